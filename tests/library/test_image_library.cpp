// The image libraries without a window: which files belong, the thumbnails' geometry, the
// cache file byte for byte and when it is damaged or lies, loading from it on a second start,
// and the file operations (scan, add, rename, move, export) on temporary folders.
#include "../common/engine_message_log.h"
#include "PModalDialogs.h"
#include "library/PImageLibrary.h"
#include "library/PImageLibraryData.h"
#include "library/PLibraryFolder.h"
#include "library/image_cache_file.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <orv/image.h>
#include <orv/message.h>

#include <memory>

namespace {

const QString environmentFilter = QStringLiteral("*.hdr;*.hdz;*.exr;*.dds");
// The repeated *.dds and the closing semicolon are part of the input: the library has to cope with
// a duplicate and an empty last pattern.
const QString imageFilter =
    QStringLiteral("*.jpg;*.jpeg;*.tif;*.tiff;*.dds;*.bmp;*.png;*.gif;*.dds;*.hdr;*.hdz;*.exr;*.tga;*.ppm;");

// CRC-16/X-25 bit by bit, as the format describes it: reflected 0x1021, start 0xFFFF,
// complemented at the end.
quint16 crc16x25(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char byte : data) {
        // char may be signed. Without the cast a byte from 0x80 up would be sign-extended and flip
        // the upper half of the checksum too.
        crc ^= quint8(byte);
        // The lowest bit goes first, which is why the polynomial 0x1021 appears mirrored as
        // 0x8408.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    // The complement is computed as an int, and the cast cuts it back to 16 bits: for empty input
    // 0xFFFF becomes 0xFFFF0000 and then 0.
    return quint16(~crc);
}

// Highest byte first, as QDataStream writes integers by default. 77 becomes 00 00 00 4D and -1
// becomes four FF bytes; the unsigned cast keeps the shift of negative values plain.
QByteArray be32(qint32 v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(quint32(v) >> (24 - 8 * i));
    return b;
}

// The upper half goes first. 1234567890123 is 0x11F71FB04CB, so the halves are 0000011F and
// 71FB04CB.
QByteArray be64(qint64 v)
{
    return be32(qint32(quint64(v) >> 32)) + be32(qint32(quint64(v) & 0xffffffffu));
}

// The layout QDataStream uses for a QString: length in bytes, not characters, then big-endian
// UTF-16. "a" becomes 00 00 00 02 00 61.
QByteArray utf16String(const QString &text)
{
    QByteArray b = be32(qint32(text.size() * 2));
    for (QChar c : text)
        b += char(c.unicode() >> 8), b += char(c.unicode() & 0xff);
    return b;
}

// Five magic bytes, then the checksum with its low byte first, although the numbers in the stream
// are big-endian. The checksum covers the stream alone, so a changed magic byte does not disturb
// it.
QByteArray withHeader(const QByteArray &stream)
{
    const quint16 crc = crc16x25(stream);
    return QByteArray("QSCF5") + char(crc & 0xff) + char(crc >> 8) + stream;
}

// A file that cannot be opened gives the same empty array as an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Creates the missing folders first, because QImage::save does not. The format follows from the
// file's suffix.
bool writePicture(const QString &path, int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

// A Radiance picture of one radiance everywhere, flat (not run-length) scanlines.
bool writeRadiance(const QString &path, int w, int h, float radiance)
{
    // Stores the radiance as three equal mantissa bytes and a shared exponent with an offset of
    // 128. For 0.5, frexp gives 0.5 and 0, so the pixel is 128 128 128 128, read back as 128 / 256
    // * 2^0 = 0.5. For 2.0 it gives 0.5 and 2, so the last byte is 130. A positive radiance has a
    // mantissa of at least 0.5, hence bytes from 128 up, which a reader cannot mistake for a
    // run-length marker.
    int exponent = 0;
    const float mantissa = std::frexp(radiance, &exponent);
    const char pixel[4] = {char(int(mantissa * 256)), char(int(mantissa * 256)), char(int(mantissa * 256)),
                           char(exponent + 128)};
    QByteArray bytes = QStringLiteral("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %1 +X %2\n").arg(h).arg(w).toLatin1();
    for (int i = 0; i < w * h; ++i)
        bytes.append(pixel, 4);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeBytes(path, bytes);
}

// The rectangle of pixels with any alpha, in stored rows (bottom row first).
QRect opaqueArea(const PImageLibraryData &item)
{
    // Starts as a null rectangle and grows by union, so the result is a bounding box: holes inside
    // are not noticed, and a fully transparent thumbnail gives an empty rectangle. The item must
    // hold four bytes per pixel.
    QRect area;
    const int w = item.thumbnailSize.width(), h = item.thumbnailSize.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (item.bytePixels[(qsizetype(y) * w + x) * 4 + 3] != 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

// B, G, R of a stored pixel.
QColor storedColour(const PImageLibraryData &item, int x, int y)
{
    // Row 0 is the bottom row, and x and y must lie inside the thumbnail. Valid for thumbnails of
    // four bytes per pixel only.
    const qsizetype at = (qsizetype(y) * item.thumbnailSize.width() + x) * 4;
    return QColor(quint8(item.bytePixels[at + 2]), quint8(item.bytePixels[at + 1]), quint8(item.bytePixels[at]));
}

// Two steps per channel leave room for the rounding of JPEG and of the scaling.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// Compares the path as text, so it has to be spelled as the library spells it. Returns null when
// no item matches; the item stays the library's.
PImageLibraryData *itemAt(PImageLibrary &library, const QString &path)
{
    for (PAbstractLibraryItem *item : library.allItems())
        if (item->path() == path)
            return qobject_cast<PImageLibraryData *>(item);
    return nullptr;
}

} // namespace

// Checks the library and its cache file against real folders. A second program start is imitated
// by building another library over the same cache path. The engine's messages serve as evidence of
// which pictures were really loaded, and the dialogs are answered by one script installed for the
// whole run.
class TestImageLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void membership_data();
    void membership();
    void thumbnailGeometry_data();
    void thumbnailGeometry();
    void environmentFillsTheBox();
    void unreadableFilesGiveNoThumbnail_data();
    void unreadableFilesGiveNoThumbnail();
    void thumbnailsDoNotStayInTheEngine();

    void crcIsX25();
    void emptyLibraryWritesElevenBytes();
    void recordLayout();
    void recordsRoundTrip();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void lyingFileIsRefused_data();
    void lyingFileIsRefused();
    void pixelsThatDoNotFitGiveNoThumbnail();
    void failedWriteKeepsTheOldFile();

    void secondStartMakesNoThumbnail();
    void damagedCacheIsRebuilt();
    void itemWithoutThumbnailIsTriedAgain();
    void movedRootKeepsItsThumbnails();
    void twoRootsKeepTheirOwnThumbnails();
    void itemForFileReturnsOnEveryCache_data();
    void itemForFileReturnsOnEveryCache();
    void itemForFileOfForeignAndUnreadableFiles();
    void itemForFileTakesOnlyItsOwnRecord();
    void cancelledLoadCountsAsLoaded();
    void linkedFolderCycleEnds();

    void scanFollowsTheDisk();
    void reloadShowsTheNewPicture();
    void addOrUpdateFile();
    void addBeforeLoadIsListedOnce();
    void rename_data();
    void rename();
    void moveItems();
    void exportItems();

private:
    // The first root is created with a false third argument and later ones with true. Libraries
    // made in the same test share cachePath(), which is what lets the second one find the first
    // one's thumbnails.
    std::unique_ptr<PImageLibrary> makeLibrary(const QStringList &roots, QSize box, const QString &filters)
    {
        QList<PLibraryFolder *> folders;
        for (const QString &root : roots)
            folders << new PLibraryFolder(root, false, !folders.isEmpty());
        return std::make_unique<PImageLibrary>(folders, box, cachePath(), filters);
    }
    // init() creates the cache folder; the file itself is absent until a test or a library writes
    // it.
    QString cachePath() const { return dir->filePath("cache/texture_image_cache"); }
    QString path(const QString &name) const { return dir->filePath(name); }
    // Counts the messages that begin with "File: " (rfind from position 0 is a prefix test). The
    // lock is needed because messages can arrive while the count runs. Call messages.clear() first
    // to count just what follows.
    int engineLoads()
    {
        std::lock_guard<std::mutex> lock(messages.mutex);
        int n = 0;
        for (const std::string &text : messages.texts)
            n += text.rfind("File: ", 0) == 0;
        return n;
    }

    // The engine holds a pointer to this log from initTestCase() to cleanupTestCase(), so it must
    // outlive the tests and is a member.
    EngineMessageLog messages;
    std::unique_ptr<QTemporaryDir> dir;
    // Requests shown since init(), in order.
    QList<PModalDialogs::Request> asked;
    // The answer to a folder question; empty stands for a user who cancels it.
    QString chosenFolder;
};

void TestImageLibrary::initTestCase()
{
    orv_register_messages_class(&messages);
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.text = chosenFolder;
        // Message boxes are confirmed in either case. Other requests count as accepted only when a
        // folder has been set.
        answer.accepted = !chosenFolder.isEmpty() || request.kind == PModalDialogs::Message;
        return answer;
    });
}

void TestImageLibrary::init()
{
    // A new folder for each test, made before path() and cachePath() are used, since both build on
    // it.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(path("cache")));
    messages.clear();
    asked.clear();
    chosenFolder.clear();
}

void TestImageLibrary::cleanup()
{
    // Read-only folders of a test must not keep the temporary folder from going.
    QDirIterator it(dir->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Deleting a folder's entries needs write and execute permission on that folder, so both are
    // given back before the removal below.
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Destroying the object deletes the folder with its contents.
    dir.reset();
}

void TestImageLibrary::cleanupTestCase()
{
    PModalDialogs::setScript({});
    // Takes the log out of the engine before this object, and the log in it, is destroyed.
    orv_register_messages_class(nullptr);
}

void TestImageLibrary::membership_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("member");
    QTest::newRow("JPG in capitals") << imageFilter << "photo.JPG" << true;
    QTest::newRow("png") << imageFilter << "photo.png" << true;
    QTest::newRow("text file") << imageFilter << "notes.txt" << false;
    QTest::newRow("no suffix") << imageFilter << "jpg" << false;
    QTest::newRow("only the last suffix counts") << imageFilter << "photo.jpg.txt" << false;
    QTest::newRow("hdr") << environmentFilter << "studio.hdr" << true;
    QTest::newRow("EXR in capitals") << environmentFilter << "studio.EXR" << true;
    // "h" and "hd" are pieces of "*.hdr". A search for the suffix as mere text within the filter
    // would accept them, so these rows demand a match on the whole extension.
    QTest::newRow("h, part of an extension") << environmentFilter << "studio.h" << false;
    QTest::newRow("hd, part of an extension") << environmentFilter << "studio.hd" << false;
    QTest::newRow("jpg is no environment") << environmentFilter << "photo.jpg" << false;
}

void TestImageLibrary::membership()
{
    QFETCH(QString, filters);
    QFETCH(QString, name);
    QFETCH(bool, member);
    // The file holds one byte and is no picture: membership goes by name and kind, not by content.
    QVERIFY(writeBytes(path(name), "x"));
    QVERIFY(QDir().mkpath(path("folder." + QFileInfo(name).suffix())));
    auto library = makeLibrary({dir->path()}, QSize(128, 128), filters);
    QCOMPARE(library->isLibraryFile(path(name)), member);
    // A folder is never an image, whatever its name.
    QVERIFY(!library->isLibraryFile(path("folder." + QFileInfo(name).suffix())));
}

void TestImageLibrary::thumbnailGeometry_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("picture"); // in stored rows
    // The width rules: 1000 * 170 / 4000 = 42.5, cut to 42 rows. The 86 free rows are split
    // evenly, so the picture starts at row 43.
    QTest::newRow("wide backplate") << QSize(4000, 1000) << QSize(170, 128) << QRect(0, 43, 170, 42);
    // The height rules: 1000 * 128 / 4000 = 32 columns, with (128 - 32) / 2 = 48 free on the left.
    QTest::newRow("tall texture") << QSize(1000, 4000) << QSize(128, 128) << QRect(48, 0, 32, 128);
    QTest::newRow("square backplate") << QSize(300, 300) << QSize(170, 128) << QRect(21, 0, 128, 128);
    // The picture is wider than high, yet fitting the width would need 161 rows. So the height
    // rules: 200 * 128 / 190 = 134.7, cut to 134 columns, starting at (170 - 134) / 2 = 18.
    QTest::newRow("wide but high for the box") << QSize(200, 190) << QSize(170, 128) << QRect(18, 0, 134, 128);
    // Far too thin for one row: still one row, not none.
    QTest::newRow("strip") << QSize(3000, 1) << QSize(170, 128) << QRect(0, 63, 170, 1);
}

void TestImageLibrary::thumbnailGeometry()
{
    QFETCH(QSize, image);
    QFETCH(QSize, box);
    QFETCH(QRect, picture);
    const QString file = path("images/picture.png");
    QVERIFY(writePicture(file, image.width(), image.height(), QColor(250, 20, 10)));
    auto library = makeLibrary({path("images")}, box, imageFilter);
    PImageLibraryData item(file, nullptr);
    QVERIFY(library->makeThumbnail(&item, false));

    QVERIFY(item.hasThumbnail);
    QCOMPARE(item.format, int(Bgra8));
    QCOMPARE(item.thumbnailSize, box);
    QCOMPARE(item.imageSize, image);
    // The whole box is stored, with its transparent border, whatever the shape of the picture.
    QCOMPARE(item.bytePixels.size(), qsizetype(box.width()) * box.height() * 4);
    QCOMPARE(opaqueArea(item), picture);
    // The resampler halves the outermost source pixels, so the colour is checked inside.
    if (picture.height() > 8)
        QVERIFY(near(storedColour(item, picture.center().x(), picture.center().y()), QColor(250, 20, 10)));
    // The picture's first pixel is fully opaque, so its edge does not fade into the border.
    QCOMPARE(quint8(item.bytePixels[((qsizetype(picture.top()) * box.width() + picture.left()) * 4) + 3]), 255);
    QCOMPARE(item.name(), QStringLiteral("picture"));
    QCOMPARE(item.fileSize, qint32(QFileInfo(file).size()));
}

void TestImageLibrary::environmentFillsTheBox()
{
    const QString file = path("environments/sky.hdr");
    // 300 x 20 is far from the 2:1 of the box. Unlike the bordered thumbnails, this one is
    // stretched to fill it: columns shrink from 300 to 256 and rows grow from 20 to 128.
    QVERIFY(writeRadiance(file, 300, 20, 0.5f));
    auto library = makeLibrary({path("environments")}, QSize(256, 128), environmentFilter);
    PImageLibraryData item(file, nullptr);
    QVERIFY(library->makeThumbnail(&item, false));
    QCOMPARE(item.format, int(FloatRgb));
    QCOMPARE(item.thumbnailSize, QSize(256, 128));
    QCOMPARE(item.imageSize, QSize(300, 20));
    // Three floats per pixel without alpha, 98304 in all.
    QCOMPARE(item.floatPixels.size(), qsizetype(256 * 128 * 3));
    QVERIFY(item.bytePixels.isEmpty());
    // A uniform picture keeps its radiance: exactly where rows are stretched (the spline's
    // weights sum to one), within 3 % where columns are narrowed. The outermost source pixels
    // count half in the resampler, so the border is left out.
    for (int y = 16; y < 112; ++y)
        for (int x = 4; x < 252; ++x)
            for (int c = 0; c < 3; ++c) {
                const float value = item.floatPixels[(y * 256 + x) * 3 + c];
                QVERIFY2(qAbs(value - 0.5f) < 0.015f, qPrintable(QStringLiteral("%1 at %2, %3").arg(value).arg(x).arg(y)));
            }
}

void TestImageLibrary::unreadableFilesGiveNoThumbnail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    // An empty file and an undecodable one give different engine messages; %1 is replaced by the
    // path in the test.
    QTest::newRow("empty") << QByteArray() << "File is empty \"%1\"\n";
    QTest::newRow("not a picture") << QByteArray("this is no PNG file at all") << "Cannot open file \"%1\"\n";
}

void TestImageLibrary::unreadableFilesGiveNoThumbnail()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    const QString file = path("broken.png");
    QVERIFY(writeBytes(file, content));
    auto library = makeLibrary({dir->path()}, QSize(128, 128), imageFilter);
    PImageLibraryData item(file, nullptr);
    QSignalSpy announced(library.get(), &PAbstractLibrary::updateImageList);
    QVERIFY(!library->makeThumbnail(&item, true));
    QVERIFY(!item.hasThumbnail);
    // A width and height of -1 is how an item, and later its cache record, says that it has no
    // thumbnail.
    QCOMPARE(item.thumbnailSize, QSize(-1, -1));
    QCOMPARE(announced.count(), 0);
    // Exactly one message: the failure is neither silent nor reported twice.
    QCOMPARE(messages.count(warning.arg(file).toStdString()), 1);
}

void TestImageLibrary::thumbnailsDoNotStayInTheEngine()
{
    const QString file = path("big.png");
    QVERIFY(writePicture(file, 64, 64, Qt::green));
    auto library = makeLibrary({dir->path()}, QSize(128, 128), imageFilter);
    PImageLibraryData item(file, nullptr);
    // Making the thumbnail has to load the picture through the engine, which could then be found
    // by its path.
    QVERIFY(library->makeThumbnail(&item, false));
    // The full picture goes once its thumbnail is made.
    QVERIFY(!orv_image_find(nullptr, file.toUtf8().constData()));
}

void TestImageLibrary::crcIsX25()
{
    // 0x906E is the published check value of CRC-16/X-25 for these nine digits. It is tested for
    // the local routine and for Qt's qChecksum, so the expected files below rest on an independent
    // calculation.
    QCOMPARE(crc16x25("123456789"), quint16(0x906E));
    QCOMPARE(qChecksum(QByteArrayView("123456789")), quint16(0x906E));
    QCOMPARE(crc16x25(QByteArray()), quint16(0x0000));
}

void TestImageLibrary::emptyLibraryWritesElevenBytes()
{
    QVERIFY(writeImageCache({}, cachePath()));
    const QByteArray bytes = readAll(cachePath());
    // Five magic bytes, two of checksum and a four-byte record count of 0.
    QCOMPARE(bytes.size(), 11);
    QCOMPARE(bytes, withHeader(be32(0)));
    // The temporary file used for writing must be gone after a successful write.
    QVERIFY(!QFileInfo::exists(cachePath() + ".tmp"));
    // The program parses the file at every start: nobody else may write it.
    QVERIFY(!(QFile::permissions(cachePath()) & QFile::WriteOther));
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QVERIFY(records.isEmpty());
}

// Fixes the record layout byte for byte: base name, path, time in milliseconds, file size,
// thumbnail width and height, picture width and height, format, pixel count, pixels. Changing the
// order or a width makes existing cache files unreadable, so a failure here means a new format.
void TestImageLibrary::recordLayout()
{
    PImageLibraryData bytes(QStringLiteral("/lib/a.jpg"), nullptr);
    bytes.baseName = QStringLiteral("a");
    bytes.modified = QDateTime::fromMSecsSinceEpoch(1234567890123LL);
    bytes.fileSize = 77;
    bytes.thumbnailSize = QSize(1, 1);
    bytes.imageSize = QSize(2, 3);
    bytes.format = Bgra8;
    bytes.bytePixels = QByteArray("\x01\x02\xff\x80", 4);
    PImageLibraryData floats(QStringLiteral("/lib/b.hdr"), nullptr);
    floats.baseName = QStringLiteral("b");
    floats.modified = QDateTime::fromMSecsSinceEpoch(0);
    floats.thumbnailSize = QSize(1, 1);
    floats.imageSize = QSize(4, 2);
    floats.format = FloatRgb;
    // Floats go to the file as doubles, eight bytes each, while the count in front of them is the
    // number of values: 3, not 24.
    floats.floatPixels = {0.5f, 1.0f, -2.0f};
    floats.bytePixels = QByteArray(3, 'x'); // the 8-bit preview is never stored

    QVERIFY(writeImageCache({&bytes, &floats}, cachePath()));
    QByteArray expected = be32(2);
    expected += utf16String("a") + utf16String("/lib/a.jpg") + be64(1234567890123LL) + be32(77) + be32(1) + be32(1) +
                be32(2) + be32(3) + be32(2) + be32(4) + QByteArray("\x01\x02\xff\x80", 4);
    expected += utf16String("b") + utf16String("/lib/b.hdr") + be64(0) + be32(0) + be32(1) + be32(1) + be32(4) +
                be32(2) + be32(1) + be32(3);
    // 0.5, 1.0 and -2.0 as big-endian IEEE doubles.
    expected += QByteArray::fromHex("3fe0000000000000" "3ff0000000000000" "c000000000000000");
    // Compared as hex, so a mismatch is printed readably.
    QCOMPARE(readAll(cachePath()).toHex(), withHeader(expected).toHex());
}

void TestImageLibrary::recordsRoundTrip()
{
    PImageLibraryData withThumbnail(QStringLiteral("/lib/a.png"), nullptr);
    withThumbnail.baseName = QStringLiteral("a");
    withThumbnail.modified = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    withThumbnail.thumbnailSize = QSize(2, 1);
    withThumbnail.imageSize = QSize(20, 10);
    withThumbnail.format = Rgb8;
    withThumbnail.bytePixels = QByteArray("\x10\x20\x30\x40\x50\x60", 6);
    PImageLibraryData floats(QStringLiteral("/lib/sky.exr"), nullptr);
    // Base name and time are left unset here, so the round trip also covers an empty name and an
    // invalid date.
    floats.thumbnailSize = QSize(1, 2);
    floats.format = FloatRgb;
    floats.floatPixels = {0.25f, 2.0f, 1e-3f, 4.0f, 0.0f, 100.0f};
    PImageLibraryData without(QStringLiteral("/lib/Sub/none.tif"), nullptr);
    without.baseName = QStringLiteral("none");

    QVERIFY(writeImageCache({&withThumbnail, &floats, &without}, cachePath()));
    const QByteArray first = readAll(cachePath());
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0]->path(), withThumbnail.path());
    QCOMPARE(records[0]->modified, withThumbnail.modified);
    QCOMPARE(records[0]->bytePixels, withThumbnail.bytePixels);
    QCOMPARE(records[0]->imageSize, QSize(20, 10));
    QCOMPARE(records[1]->floatPixels, floats.floatPixels);
    QVERIFY(records[1]->bytePixels.isEmpty());
    QCOMPARE(records[2]->thumbnailSize, QSize(-1, -1));
    // hasThumbnail is set on the records read, this one included, although it has no pixels.
    // thumbnailComplete() is what tells whether there is a picture to show.
    QVERIFY(!records[2]->thumbnailComplete());
    for (PImageLibraryData *record : records)
        QVERIFY(record->hasThumbnail);

    QVERIFY(writeImageCache({records[0], records[1], records[2]}, cachePath()));
    // Writing the records just read gives the same bytes, so nothing is lost or altered on the
    // way, not even in fields that are not compared above.
    QCOMPARE(readAll(cachePath()), first);
    // The records read belong to the caller.
    qDeleteAll(records);
}

void TestImageLibrary::damagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QByteArray valid = withHeader(be32(0));
    // One record with empty values: the 36 zero bytes are 8 for the time, 4 for the file size, 16
    // for the two sizes, 4 for the format and 4 for the pixel count.
    QByteArray changed = withHeader(be32(1) + utf16String("n") + utf16String("/p") + QByteArray(36, 0));
    // Byte 20 is the last byte of the path's length: 7 of header, 4 of count and 6 for "n" put
    // that length at 17 to 20. It turns from 4 into 5 after the checksum was computed, so the
    // checksum must refuse the file before the length is believed.
    changed[20] = char(changed[20] ^ 0x01);
    QTest::newRow("changed byte after the header") << changed << "Invalid crc checksum for cache file: %1";
    // The checksum stays right in these rows, because it does not cover the magic bytes; the
    // version check alone has to refuse them.
    for (int i = 0; i < 5; ++i) {
        QByteArray wrong = valid;
        wrong[i] = char(wrong[i] + 1);
        QTest::newRow(qPrintable(QStringLiteral("magic byte %1").arg(i))) << wrong
                                                                          << "Invalid cache file version: %1 (invalid version)";
    }
    QTest::newRow("four bytes") << QByteArray("QSCF") << "Could not load image cache file: %1 (file truncated)";
    // Six bytes: the magic is complete, but just one of the two checksum bytes is there. This is
    // reported as a wrong checksum, not as a truncated file.
    QTest::newRow("ends in the checksum") << QByteArray("QSCF5\x00", 6) << "Invalid crc checksum for cache file: %1";
    QTest::newRow("missing") << QByteArray() << "Could not load image cache file: %1 (open failed)";
}

void TestImageLibrary::damagedFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Empty content stands for the missing file, so nothing is written in that row.
    if (!content.isEmpty())
        QVERIFY(writeBytes(cachePath(), content));
    // Must come before the call. QTest also fails the test when the announced warning does not
    // appear, so this checks the text too.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message.arg(cachePath())));
    QList<PImageLibraryData *> records;
    QVERIFY(!readImageCache(records, cachePath()));
    QVERIFY(records.isEmpty());
}

// The checksum of these files is right, so the reader gets as far as the records and must measure
// counts and lengths against the bytes that are left.
void TestImageLibrary::lyingFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("stream");
    // Time, file size, a 2 x 2 thumbnail and a 4 x 4 picture. Format and pixel count follow
    // separately, because the rows vary them.
    const QByteArray fixed = be64(0) + be32(0) + be32(2) + be32(2) + be32(4) + be32(4);
    const QByteArray record = utf16String("a") + utf16String("/a.png") + fixed;
    QTest::newRow("huge count") << be32(0x7fffffff) + record + be32(2) + be32(16) + QByteArray(16, 0);
    QTest::newRow("negative count") << be32(-1) + record + be32(2) + be32(16) + QByteArray(16, 0);
    QTest::newRow("huge pixel count") << be32(1) + record + be32(2) + be32(0x7fffffff) + QByteArray(16, 0);
    // 0x10000000 doubles of eight bytes are 2147483648 bytes, one more than an int holds, so a
    // size computed in int would overflow.
    QTest::newRow("huge float count") << be32(1) + record + be32(1) + be32(0x10000000) + QByteArray(64, 0);
    QTest::newRow("negative pixel count") << be32(1) + record + be32(2) + be32(-5) + QByteArray(16, 0);
    // The length is even, as UTF-16 requires, so it can be refused only by comparing it with the
    // 40 bytes that follow.
    QTest::newRow("huge string") << be32(1) + be32(0x7ffffffe) + QByteArray(40, 0);
    // Two records are promised. The second breaks off after 30 of its bytes: 6 for the name, 16
    // for the path and 8 for the time, so the file size is missing.
    QTest::newRow("record cut short") << be32(2) + record + be32(2) + be32(16) + QByteArray(16, 0) + record.left(30);
}

void TestImageLibrary::lyingFileIsRefused()
{
    QFETCH(QByteArray, stream);
    QVERIFY(writeBytes(cachePath(), withHeader(stream)));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not load image cache file: %1 (damaged records)").arg(cachePath())));
    QList<PImageLibraryData *> records;
    QVERIFY(!readImageCache(records, cachePath()));
    // The good record before the damaged one is not handed out either: a file is taken whole or
    // not at all.
    QVERIFY(records.isEmpty());
}

// Unlike the damaged files above, a record whose lengths can be read but whose pixels do not match
// its size costs just its own thumbnail. The reader still has to step over the ten stated bytes,
// or the second record would be read from the wrong place.
void TestImageLibrary::pixelsThatDoNotFitGiveNoThumbnail()
{
    const QByteArray fixed = be64(0) + be32(0) + be32(2) + be32(2) + be32(4) + be32(4);
    // A 2 x 2 Bgra8 thumbnail needs 16 bytes; this one has 10, the next one 16.
    QByteArray stream = be32(3) + utf16String("short") + utf16String("/short.png") + fixed + be32(2) + be32(10) +
                        QByteArray(10, 7) + utf16String("fits") + utf16String("/fits.png") + fixed + be32(2) +
                        be32(16) + QByteArray(16, 9);
    // A size whose pixel count does not fit any count the file can hold.
    stream += utf16String("huge") + utf16String("/huge.hdr") + be64(0) + be32(0) + be32(0x7fffffff) +
              be32(0x7fffffff) + be32(4) + be32(4) + be32(1) + be32(0);
    QVERIFY(writeBytes(cachePath(), withHeader(stream)));
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 3);
    // The size is 2147483647 in both directions with a pixel count of 0. The product has to be
    // computed without overflowing, or the record could seem to fit.
    QCOMPARE(records[2]->thumbnailSize, QSize(-1, -1));
    QCOMPARE(records[0]->thumbnailSize, QSize(-1, -1));
    QVERIFY(records[0]->bytePixels.isEmpty());
    QVERIFY(records[1]->thumbnailComplete());
    QCOMPARE(records[1]->bytePixels, QByteArray(16, 9));
    qDeleteAll(records);
}

void TestImageLibrary::failedWriteKeepsTheOldFile()
{
    QVERIFY(writeImageCache({}, cachePath()));
    const QByteArray old = readAll(cachePath());
    // A folder where the temporary file would go: it cannot be opened for writing.
    QVERIFY(QDir().mkpath(cachePath() + ".tmp"));
    PImageLibraryData item(QStringLiteral("/a.png"), nullptr);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Could not save image cache file: .*\\.tmp\\. This will"));
    QVERIFY(!writeImageCache({&item}, cachePath()));
    QCOMPARE(readAll(cachePath()), old);
    // The failure is reported twice, through Qt's log and through the engine's.
    QVERIFY(messages.containsPart("Could not save to image cache file: "));
    QVERIFY(QDir().rmdir(cachePath() + ".tmp"));

    // A write that fails halfway (a full disk) leaves the old file and no temporary one.
    if (QFileInfo::exists("/dev/full")) {
        // /dev/full can be opened, but writing to it fails as on a full disk, so the error comes
        // after the open has succeeded.
        QVERIFY(QFile::link("/dev/full", cachePath() + ".tmp"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Could not save image cache file: "));
        QVERIFY(!writeImageCache({&item}, cachePath()));
        QCOMPARE(readAll(cachePath()), old);
        // Asks about the link itself. exists() would follow it to /dev/full, which is still there.
        QVERIFY(!QFileInfo(cachePath() + ".tmp").isSymLink());
    }

    // A read-only old file is still replaced.
    QFile::setPermissions(cachePath(), QFile::ReadOwner);
    QVERIFY(writeImageCache({&item}, cachePath()));
    // The new file holds one record where the old one held none, so equal bytes would mean it was
    // not replaced.
    QVERIFY(readAll(cachePath()) != old);
}

void TestImageLibrary::secondStartMakesNoThumbnail()
{
    // Pictures at three folder depths, in 8-bit and float form, so the second start has to restore
    // both pixel formats.
    QVERIFY(writePicture(path("lib/red.jpg"), 40, 30, Qt::red));
    QVERIFY(writePicture(path("lib/Sub/blue.png"), 30, 40, Qt::blue));
    QVERIFY(writeRadiance(path("lib/Sub/Deep/sky.hdr"), 8, 4, 2.0f));
    QVERIFY(writeBytes(path("lib/notes.txt"), "not an image"));
    QByteArray first;
    {
        // This library is gone at the end of the block, so the second one gets nothing from it but
        // the cache file.
        auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
        QSignalSpy announced(library.get(), &PAbstractLibrary::updateImageList);
        library->loadLibrary();
        QVERIFY(library->isLoaded());
        QCOMPARE(engineLoads(), 3);
        QCOMPARE(announced.count(), 3);
        QCOMPARE(library->allItems().size(), 3);
        first = readAll(cachePath());
    }
    messages.clear();
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    QSignalSpy announced(library.get(), &PAbstractLibrary::updateImageList);
    library->loadLibrary();
    // The thumbnails come from the cache, without a single load by the engine; the items must be
    // announced all the same, or a view would stay empty.
    QCOMPARE(engineLoads(), 0);
    QCOMPARE(announced.count(), 3);
    const QList<PAbstractLibraryItem *> items = library->allItems();
    QCOMPARE(items.size(), 3);
    for (PAbstractLibraryItem *item : items)
        QVERIFY2(qobject_cast<PImageLibraryData *>(item)->thumbnailComplete(), qPrintable(item->path()));
    QVERIFY(near(storedColour(*itemAt(*library, path("lib/red.jpg")), 64, 64), Qt::red));
    QVERIFY(near(storedColour(*itemAt(*library, path("lib/Sub/blue.png")), 64, 64), Qt::blue));
    QCOMPARE(itemAt(*library, path("lib/Sub/Deep/sky.hdr"))->floatPixels.size(), qsizetype(128 * 128 * 3));
    // Nothing changed, so the file was left as it was.
    QCOMPARE(readAll(cachePath()), first);
}

void TestImageLibrary::damagedCacheIsRebuilt()
{
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("lib/b.png"), 10, 10, Qt::blue));
    {
        auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    QByteArray bytes = readAll(cachePath());
    // One flipped bit in the middle lies well behind the header, so the file still looks right
    // until its checksum is computed.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
    QVERIFY(writeBytes(cachePath(), bytes));
    messages.clear();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Invalid crc checksum for cache file: %1").arg(cachePath())));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    // Both thumbnails are made anew: nothing is taken over from a file that was refused.
    QCOMPARE(engineLoads(), 2);
    QList<PImageLibraryData *> records;
    // The rebuilt cache is readable again, so the next start does not repeat the work.
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 2);
    qDeleteAll(records);
}

void TestImageLibrary::itemWithoutThumbnailIsTriedAgain()
{
    QVERIFY(writePicture(path("lib/good.png"), 10, 10, Qt::red));
    QVERIFY(writeBytes(path("lib/later.png"), "not yet a picture"));
    {
        auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
        QVERIFY(!itemAt(*library, path("lib/later.png"))->hasThumbnail);
    }
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    // The unreadable picture is recorded too, with the size -1 x -1, and that is what the next
    // start goes by.
    QCOMPARE(records.size(), 2);
    for (const PImageLibraryData *record : records)
        QCOMPARE(record->thumbnailSize, record->path().endsWith("later.png") ? QSize(-1, -1) : QSize(128, 128));
    qDeleteAll(records);

    QVERIFY(writePicture(path("lib/later.png"), 10, 10, Qt::blue));
    messages.clear();
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    // One load: good.png comes from the cache, and just the item without a thumbnail is tried
    // again.
    QCOMPARE(engineLoads(), 1);
    QVERIFY(near(storedColour(*itemAt(*library, path("lib/later.png")), 64, 64), Qt::blue));
}

void TestImageLibrary::movedRootKeepsItsThumbnails()
{
    QVERIFY(writePicture(path("old/a.png"), 10, 10, Qt::red));
    // The same file name one folder deeper, in another colour: matching by name alone after the
    // move would mix the two up.
    QVERIFY(writePicture(path("old/Sub/a.png"), 10, 10, Qt::blue));
    {
        auto library = makeLibrary({path("old")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    // Every path in the cache file is now out of date, while the place of the files below the root
    // is unchanged.
    QVERIFY(QDir().rename(path("old"), path("new")));
    messages.clear();
    auto library = makeLibrary({path("new")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    QCOMPARE(engineLoads(), 0);
    QVERIFY(near(storedColour(*itemAt(*library, path("new/a.png")), 64, 64), Qt::red));
    QVERIFY(near(storedColour(*itemAt(*library, path("new/Sub/a.png")), 64, 64), Qt::blue));
}

void TestImageLibrary::twoRootsKeepTheirOwnThumbnails()
{
    // Both files have the same path below their root. Only the root tells them apart, and the
    // colours show a mix-up.
    QVERIFY(writePicture(path("first/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("second/a.png"), 10, 10, Qt::blue));
    {
        auto library = makeLibrary({path("first"), path("second")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    messages.clear();
    auto library = makeLibrary({path("first"), path("second")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    QCOMPARE(engineLoads(), 0);
    QVERIFY(near(storedColour(*itemAt(*library, path("first/a.png")), 64, 64), Qt::red));
    QVERIFY(near(storedColour(*itemAt(*library, path("second/a.png")), 64, 64), Qt::blue));
}

void TestImageLibrary::itemForFileReturnsOnEveryCache_data()
{
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << "Could not load image cache file: %1 (open failed)";
    QTest::newRow("damaged") << QByteArray("QSCF5\x12\x34garbage") << "Invalid crc checksum for cache file: %1";
}

void TestImageLibrary::itemForFileReturnsOnEveryCache()
{
    QFETCH(QByteArray, cache);
    QFETCH(QString, message);
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    if (!cache.isEmpty())
        QVERIFY(writeBytes(cachePath(), cache));
    // Set up before the library exists, because the cache is read on a thread of its own and the
    // warning can appear as soon as that starts.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(message.arg(cachePath())));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    // Right after the start, while the cache thread may still be reading.
    std::unique_ptr<PImageLibraryData> item(library->itemForFile(path("lib/a.png")));
    QVERIFY(item);
    // By the time the item is returned the cache reading has finished, even when it failed;
    // waiting for a success would hang here.
    QVERIFY(library->isCacheLoaded());
    QVERIFY(item->thumbnailComplete());
}

void TestImageLibrary::itemForFileOfForeignAndUnreadableFiles()
{
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("elsewhere/b.png"), 10, 10, Qt::green));
    QVERIFY(writeBytes(path("elsewhere/broken.png"), "no picture"));
    {
        auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    messages.clear();
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    // Known to the cache: no engine load.
    std::unique_ptr<PImageLibraryData> cached(library->itemForFile(path("lib/a.png")));
    // The item handed out is the caller's to delete, as unique_ptr does here. It is declared after
    // the library and so goes first.
    QVERIFY(cached && cached->thumbnailComplete());
    QCOMPARE(engineLoads(), 0);

    std::unique_ptr<PImageLibraryData> foreign(library->itemForFile(path("elsewhere/b.png")));
    QVERIFY(foreign);
    // A file outside the roots gets a thumbnail but no folder, so callers must allow for a null
    // folder.
    QVERIFY(!foreign->folder);
    QVERIFY(foreign->thumbnailComplete());
    QVERIFY(near(storedColour(*foreign, 64, 64), Qt::green));
    // Null is the answer for a file without a readable picture, here one outside the library.
    QVERIFY(!library->itemForFile(path("elsewhere/broken.png")));
    // A file that is not where it is said to be is found by its name in the library's folders.
    std::unique_ptr<PImageLibraryData> moved(library->itemForFile(path("gone/a.png")));
    QVERIFY(moved);
    QCOMPARE(moved->path(), path("lib/a.png"));
}

void TestImageLibrary::itemForFileTakesOnlyItsOwnRecord()
{
    QVERIFY(writePicture(path("lib/Sub/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("work/a.png"), 10, 10, Qt::green));
    {
        auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process. It is put back before the checks, so a
    // failing check cannot leave the following tests in a folder that gets deleted.
    QVERIFY(QDir::setCurrent(path("work")));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    // The bare name is the working folder's picture, not the library's one of that name.
    std::unique_ptr<PImageLibraryData> item(library->itemForFile(QStringLiteral("a.png")));
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(item);
    // The path may be spelled in more than one way, so the test excludes the wrong one and lets
    // the colour prove the right one.
    QVERIFY(item->path() != path("lib/Sub/a.png"));
    QVERIFY(near(storedColour(*item, 64, 64), Qt::green));
}

void TestImageLibrary::cancelledLoadCountsAsLoaded()
{
    for (const char *name : {"a.png", "b.png", "c.png", "d.png"})
        QVERIFY(writePicture(path(QStringLiteral("lib/") + name), 10, 10, Qt::red));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    int read = 0;
    // The user cancels while the first item is read.
    connect(library.get(), &PAbstractLibrary::updateProgressDialog, this, [&](const QString &text, int value) {
        QVERIFY(text.startsWith("Reading "));
        QCOMPARE(value, -1);
        // The request comes while the first picture is being announced; that picture is still
        // finished, and the second is not begun.
        if (++read == 1)
            library->stopRequested = true;
    });
    library->loadLibrary();
    QVERIFY(library->isLoaded());
    QCOMPARE(read, 1);
    int withThumbnail = 0;
    for (PAbstractLibraryItem *item : library->allItems())
        withThumbnail += item->hasThumbnail;
    // Cancelling stops the thumbnails, not the listing: four items are there and one of them has a
    // picture.
    QCOMPARE(library->allItems().size(), 4);
    QCOMPARE(withThumbnail, 1);
}

void TestImageLibrary::linkedFolderCycleEnds()
{
    QVERIFY(writePicture(path("lib/Sub/a.png"), 10, 10, Qt::red));
    // The link leads back to the root, so lib/Sub/back/Sub/a.png is the same file again, and so on
    // without end. Loading and scanning must both stop at the cycle and list the picture once.
    QVERIFY(QFile::link(path("lib"), path("lib/Sub/back")));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    QCOMPARE(library->allItems().size(), 1);
    library->scanForUpdates(nullptr);
    QCOMPARE(library->allItems().size(), 1);
}

void TestImageLibrary::scanFollowsTheDisk()
{
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("lib/Gone/b.png"), 10, 10, Qt::red));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    QCOMPARE(library->allItems().size(), 2);

    QVERIFY(QDir(path("lib/Gone")).removeRecursively());
    QVERIFY(writePicture(path("lib/New/c.png"), 10, 10, Qt::blue));
    // The spies are set up after loading, so they see just the signals of the scan.
    QSignalSpy removed(library.get(), &PAbstractLibrary::removeImages);
    QSignalSpy announced(library.get(), &PAbstractLibrary::updateImageList);
    library->scanForUpdates(nullptr);

    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed[0][0].value<QList<PAbstractLibraryItem *>>().size(), 1);
    QStringList paths;
    for (PAbstractLibraryItem *item : library->allItems())
        paths << item->path();
    QCOMPARE(paths, (QStringList{path("lib/a.png"), path("lib/New/c.png")}));
    QStringList folders;
    for (PLibraryFolder *folder : library->rootFolders().first()->children)
        folders << folder->name();
    // The vanished folder leaves the tree together with its picture, and the new one has been
    // added.
    QCOMPARE(folders, QStringList{"New"});
    // a.png did not change and is not announced again.
    QCOMPARE(announced.count(), 1);
    QVERIFY(itemAt(*library, path("lib/New/c.png"))->thumbnailComplete());

    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 2);
    qDeleteAll(records);
}

void TestImageLibrary::reloadShowsTheNewPicture()
{
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    // The same path with new content: a picture kept by its name in the engine or in the cache
    // would still come out red.
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::blue));
    QSignalSpy progress(library.get(), &PAbstractLibrary::updateProgressDialog);
    library->reloadThumbnails(library->allItems());
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress[0][0].toString(), QStringLiteral("Reloading 1 out of 1 images"));
    QVERIFY(near(storedColour(*itemAt(*library, path("lib/a.png")), 64, 64), Qt::blue));
}

void TestImageLibrary::addOrUpdateFile()
{
    QVERIFY(writePicture(path("renders/Sub/old.png"), 10, 10, Qt::red));
    auto library = makeLibrary({path("renders")}, QSize(128, 128), imageFilter);
    library->loadLibrary();
    QSignalSpy announced(library.get(), &PAbstractLibrary::updateImageList);

    QVERIFY(writePicture(path("outside/x.png"), 10, 10, Qt::red));
    // A file outside the roots and a path without a file are both ignored, without a signal or a
    // new item.
    library->addOrUpdateFile(path("outside/x.png"));
    library->addOrUpdateFile(path("renders/missing.png"));
    QCOMPARE(announced.count(), 0);
    QCOMPARE(library->allItems().size(), 1);

    QVERIFY(writePicture(path("renders/Sub/new.png"), 10, 10, Qt::green));
    library->addOrUpdateFile(path("renders/Sub/new.png"));
    QCOMPARE(announced.count(), 1);
    PImageLibraryData *added = itemAt(*library, path("renders/Sub/new.png"));
    QVERIFY(added);
    // The item hangs in the folder the file lies in, not at the root.
    QCOMPARE(added->folder->name(), QStringLiteral("Sub"));
    QVERIFY(near(storedColour(*added, 64, 64), Qt::green));

    // The same file again, changed: the item is refreshed, not doubled.
    QVERIFY(writePicture(path("renders/Sub/new.png"), 10, 10, Qt::blue));
    library->addOrUpdateFile(path("renders/Sub/new.png"));
    QCOMPARE(library->allItems().size(), 2);
    QVERIFY(near(storedColour(*itemAt(*library, path("renders/Sub/new.png")), 64, 64), Qt::blue));
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 2);
    qDeleteAll(records);
}

void TestImageLibrary::addBeforeLoadIsListedOnce()
{
    QVERIFY(writePicture(path("renders/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("renders/b.png"), 10, 10, Qt::red));
    {
        auto library = makeLibrary({path("renders")}, QSize(128, 128), imageFilter);
        library->loadLibrary();
    }
    // A render saved before the renderings page was first shown.
    auto library = makeLibrary({path("renders")}, QSize(128, 128), imageFilter);
    QVERIFY(writePicture(path("renders/c.png"), 10, 10, Qt::green));
    library->addOrUpdateFile(path("renders/c.png"));
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    // The library is not loaded yet, so the two earlier records must survive. Writing a cache with
    // just the new file would throw their thumbnails away.
    QCOMPARE(records.size(), 2);
    qDeleteAll(records);
    // The pointers were deleted above; the list is used again for the next reading.
    records.clear();

    library->loadLibrary();
    QStringList paths;
    for (PAbstractLibraryItem *item : library->allItems())
        paths << item->path();
    // The order is not what is tested here: what counts is that c.png appears exactly once.
    paths.sort();
    QCOMPARE(paths, (QStringList{path("renders/a.png"), path("renders/b.png"), path("renders/c.png")}));
    QVERIFY(itemAt(*library, path("renders/c.png"))->thumbnailComplete());
    QVERIFY(readImageCache(records, cachePath()));
    QCOMPARE(records.size(), 3);
    qDeleteAll(records);
}

void TestImageLibrary::rename_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("renamed"); // empty: refused
    // The old suffix is added in its own spelling, capitals included.
    QTest::newRow("suffix appended") << "Studio.HDR" << "bright" << "bright.HDR";
    QTest::newRow("suffix typed in small letters") << "Studio.HDR" << "bright.hdr" << "bright.hdr";
    // The typed suffix differs from the real one, so it is taken as part of the name: renaming
    // does not change a file's format.
    QTest::newRow("other suffix kept and appended") << "Studio.hdr" << "bright.exr" << "bright.exr.hdr";
    QTest::newRow("name with a folder") << "Studio.hdr" << "Sub/bright" << "";
    QTest::newRow("name leading out") << "Studio.hdr" << "../bright" << "";
    QTest::newRow("empty name") << "Studio.hdr" << "  " << "";
    // "Other" becomes Other.hdr, which exists. The refusal has to look at the completed name, not
    // at the typed one.
    QTest::newRow("name of a file there") << "Studio.hdr" << "Other" << "";
}

void TestImageLibrary::rename()
{
    QFETCH(QString, file);
    QFETCH(QString, newName);
    QFETCH(QString, renamed);
    QVERIFY(writeRadiance(path("env/" + file), 4, 2, 1.0f));
    // Another radiance than the file to rename, so an accidental replacement shows in the bytes
    // compared at the end.
    QVERIFY(writeRadiance(path("env/Other.hdr"), 4, 2, 3.0f));
    // The folder has to exist, or "Sub/bright" would fail for want of a target and prove nothing
    // about names that contain a slash.
    QVERIFY(QDir().mkpath(path("env/Sub")));
    const QByteArray other = readAll(path("env/Other.hdr"));
    auto library = makeLibrary({path("env")}, QSize(256, 128), environmentFilter);
    library->loadLibrary();
    PImageLibraryData *item = itemAt(*library, path("env/" + file));
    QVERIFY(item);

    if (renamed.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^could not rename"));
    QCOMPARE(library->renameItem(item, newName), !renamed.isEmpty());
    if (renamed.isEmpty()) {
        QCOMPARE(item->path(), path("env/" + file));
        QVERIFY(QFileInfo::exists(path("env/" + file)));
        QCOMPARE(QDir(path("env/Sub")).entryList(QDir::Files).size(), 0);
    } else {
        QCOMPARE(item->path(), path("env/" + renamed));
        // The name ends at the first dot: after the rename to bright.exr.hdr the item is called
        // "bright".
        QCOMPARE(item->name(), QFileInfo(renamed).baseName());
        QVERIFY(QFileInfo::exists(path("env/" + renamed)));
        QVERIFY(!QFileInfo::exists(path("env/" + file)));
    }
    QCOMPARE(readAll(path("env/Other.hdr")), other);
}

void TestImageLibrary::moveItems()
{
    QVERIFY(writePicture(path("mine/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("mine/b.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("mine/Target/b.png"), 10, 10, Qt::blue));
    QVERIFY(writePicture(path("shared/c.png"), 10, 10, Qt::red));
    // The folders are kept in a list here, because the test needs the pointers after the library
    // has been built with them.
    QList<PLibraryFolder *> roots{new PLibraryFolder(path("mine"), false, false),
                                  new PLibraryFolder(path("shared"), true, true)};
    PImageLibrary library(roots, QSize(128, 128), cachePath(), imageFilter);
    library.loadLibrary();
    PLibraryFolder *target = roots[0]->findChild(QStringLiteral("Target"), false);
    QVERIFY(target);
    const QByteArray keptB = readAll(path("mine/Target/b.png"));

    // a.png is listed twice. By the second time it has already been moved, and that must not count
    // as a failure: the box below names only b.png and c.png.
    library.moveItems(target, {path("mine/a.png"), path("mine/b.png"), path("shared/c.png"), path("mine/a.png")});

    QVERIFY(QFileInfo::exists(path("mine/Target/a.png")));
    QCOMPARE(itemAt(library, path("mine/Target/a.png"))->folder, target);
    // b.png would replace another file, c.png lies in a read-only folder: both stay.
    QVERIFY(QFileInfo::exists(path("mine/b.png")));
    QCOMPARE(readAll(path("mine/Target/b.png")), keptB);
    QVERIFY(QFileInfo::exists(path("shared/c.png")));
    QCOMPARE(itemAt(library, path("shared/c.png"))->folder, roots[1]);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Failed to move"));
    QCOMPARE(asked[0].text, QStringLiteral("Failed to move the following files to %1:\n%2\n%3\nPlease check write "
                                           "permissions for the folder and the files.")
                                .arg(target->path(), path("mine/b.png"), path("shared/c.png")));
    QList<PImageLibraryData *> records;
    QVERIFY(readImageCache(records, cachePath()));
    QStringList recorded;
    for (PImageLibraryData *record : records)
        recorded << record->path();
    // The record carries the new path, so the moved picture is found in the cache at the next
    // start.
    QVERIFY(recorded.contains(path("mine/Target/a.png")));
    qDeleteAll(records);
}

void TestImageLibrary::exportItems()
{
    QVERIFY(writePicture(path("lib/a.png"), 10, 10, Qt::red));
    QVERIFY(writePicture(path("lib/b.png"), 10, 10, Qt::red));
    QVERIFY(QDir().mkpath(path("out")));
    // Deliberately not a picture: were it replaced by the export, its content would give that
    // away.
    QVERIFY(writeBytes(path("out/b.png"), "keep me"));
    auto library = makeLibrary({path("lib")}, QSize(128, 128), imageFilter);
    library->loadLibrary();

    // No folder chosen: nothing happens.
    QVERIFY(!library->exportItems(library->allItems(), nullptr));
    // The question for the folder and nothing more: a cancelled export shows no report.
    QCOMPARE(asked.size(), 1);
    asked.clear();

    chosenFolder = path("out");
    QList<PAbstractLibraryItem *> items{itemAt(*library, path("lib/a.png")), itemAt(*library, path("lib/b.png"))};
    QVERIFY(library->exportItems(items, nullptr));
    QCOMPARE(readAll(path("out/a.png")), readAll(path("lib/a.png")));
    QCOMPARE(readAll(path("out/b.png")), QByteArray("keep me"));
    // The folder question first, then one report for the successes and the refusals together.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, QStringLiteral("Export to folder"));
    QCOMPARE(asked[1].title, QStringLiteral("Export"));
    QCOMPARE(asked[1].text, QStringLiteral("Copied to following files:\na\nto the folder %1\n\nNot copied, because "
                                           "the folder %1 has a file of that name or the copy failed:\nb\n")
                                .arg(path("out")));
}

// No widget is shown here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestImageLibrary)
#include "test_image_library.moc"

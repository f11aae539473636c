// What the image libraries show: thumbnails as pixmaps (upright, in their colours, float ones
// through their own gamma and exposure) and tool tips; and importing files with the copy
// dialog, which brings an overwritten backplate back with its new picture.
#include "../core/running_api.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "library/PImageLibrary.h"
#include "library/PImageLibraryData.h"
#include "library/PLibraryFolder.h"

#include <orv/codes.h>
#include <orv/image.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Fills an 8 x 8 picture with one colour, creating the folder first because QImage::save does not.
// Every pixel is the same, so a test may look at any one of them whatever the row order. The
// suffix of the path picks the file format; false means the folder or the file could not be
// written.
bool writePicture(const QString &path, QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

// A file that cannot be opened reads as empty, so comparing a missing copy with a written picture
// fails instead of crashing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs the private slots in order, with init() before each test and each data row; a slot
// ending in _data supplies the rows for its namesake. Dialogs are answered by a script that init()
// installs: it logs each request in asked and answers from chosenFiles, so a test sets chosenFiles
// before importing and reads asked afterwards.
class TestImageLibraryItems : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void bytePixmapsAreUpright_data();
    void bytePixmapsAreUpright();
    void floatThumbnailThroughGammaAndExposure_data();
    void floatThumbnailThroughGammaAndExposure();
    void copiedFloatItemShowsItsPreview();
    void incompletePixelsShowNothing();
    void toolTip();
    void importCopiesIntoTheFolder();
    void importWithoutRootOrFiles();
    void importReloadsTheOverwrittenBackplate();

private:
    // Requests in the order they came; a test with two imports clears the list in between, so that
    // its checks see the second import only.
    QList<PModalDialogs::Request> asked;
    // What the file dialog returns; left empty, the dialog counts as cancelled.
    QStringList chosenFiles;
};

void TestImageLibraryItems::init()
{
    asked.clear();
    chosenFiles.clear();
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.files = chosenFiles;
        // Only a file dialog with nothing chosen is refused; every other kind of request is
        // accepted.
        answer.accepted = request.kind != PModalDialogs::OpenFiles || !chosenFiles.isEmpty();
        // The copy dialog runs: it copies once it is shown and closes itself.
        answer.execute = request.kind == PModalDialogs::Dialog;
        return answer;
    });
}

void TestImageLibraryItems::cleanupTestCase()
{
    // The script captured this object, so it is dropped before the object goes away.
    PModalDialogs::setScript({});
}

void TestImageLibraryItems::bytePixmapsAreUpright_data()
{
    // The format travels as an int, a type that Qt's meta-type system already knows.
    QTest::addColumn<int>("format");
    QTest::newRow("Rgb8") << int(Rgb8);
    QTest::newRow("Bgra8") << int(Bgra8);
}

void TestImageLibraryItems::bytePixmapsAreUpright()
{
    QFETCH(int, format);
    PImageLibraryData item(QStringLiteral("/lib/a.png"), nullptr);
    item.format = format;
    item.thumbnailSize = QSize(2, 2);
    // Stored bottom row first: red below, blue above; the right pixel of the top row clear.
    if (format == Rgb8)
        item.bytePixels = QByteArray::fromHex("ff0000" "ff0000" "0000ff" "0000ff");
    else
        item.bytePixels = QByteArray::fromHex("0000ffff" "0000ffff" "ff0000ff" "ff000000");
    // One common format lets both rows share the checks below. The first two stored pixels must
    // come out at y = 1, the last two at y = 0.
    const QImage image = item.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(2, 2));
    // QColor built from a pixel value ignores alpha, which is why the clear pixel gets its own
    // qAlpha check.
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::blue));
    QCOMPARE(QColor(image.pixel(0, 1)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(1, 1)), QColor(Qt::red));
    QCOMPARE(qAlpha(image.pixel(1, 0)), format == Bgra8 ? 0 : 255);
    // The display values mean nothing to 8-bit thumbnails.
    QCOMPARE(item.displayThumbnail(2.2f, 4.0f).toImage().convertToFormat(QImage::Format_ARGB32), image);
}

// Expected levels by row: 0.5 stays 127.5; with gamma 2.2 it becomes about 186; 2 x 0.25 gives
// 127.5 again; 0.5 x 0.3 = 0.15 becomes about 108; 3 is clamped to 255 and -1 to 0.
void TestImageLibraryItems::floatThumbnailThroughGammaAndExposure_data()
{
    QTest::addColumn<float>("gamma");
    QTest::addColumn<float>("exposure");
    QTest::addColumn<float>("radiance");
    QTest::newRow("neutral") << 1.0f << 1.0f << 0.5f;
    QTest::newRow("gamma 2.2") << 2.2f << 1.0f << 0.5f;
    QTest::newRow("exposure doubles") << 1.0f << 2.0f << 0.25f;
    QTest::newRow("both") << 2.2f << 0.5f << 0.3f;
    QTest::newRow("beyond white") << 1.0f << 1.0f << 3.0f;
    QTest::newRow("negative") << 1.0f << 1.0f << -1.0f;
}

void TestImageLibraryItems::floatThumbnailThroughGammaAndExposure()
{
    QFETCH(float, gamma);
    QFETCH(float, exposure);
    QFETCH(float, radiance);
    PImageLibraryData item(QStringLiteral("/lib/sky.hdr"), nullptr);
    item.format = FloatRgb;
    item.thumbnailSize = QSize(4, 2);
    // Three floats per pixel, all equal, so the picture is an even grey and checking red alone, in
    // any row order, is enough.
    item.floatPixels = QVector<float>(4 * 2 * 3, radiance);
    const QImage image = item.displayThumbnail(gamma, exposure).toImage();
    QCOMPARE(image.size(), QSize(4, 2));
    // Exposure multiplies first, then the clamp, then the gamma curve. Clamping before the power
    // matters: a negative base with a fractional exponent would give NaN.
    const double shown = 255.0 * std::pow(std::clamp(double(exposure) * radiance, 0.0, 1.0), 1.0 / gamma);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            QVERIFY2(qAbs(qRed(image.pixel(x, y)) - shown) <= 1.0,
                     qPrintable(QStringLiteral("%1 for %2").arg(qRed(image.pixel(x, y))).arg(shown)));
    // The preview stays for the icon list until the display values change again.
    QCOMPARE(item.pixmap().toImage(), image);
}

void TestImageLibraryItems::copiedFloatItemShowsItsPreview()
{
    PImageLibraryData record(QStringLiteral("/lib/sky.hdr"), nullptr);
    record.format = FloatRgb;
    record.thumbnailSize = QSize(2, 1);
    record.floatPixels = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    PImageLibraryData item(QStringLiteral("/other/sky.hdr"), nullptr);
    // The item keeps its own path while the pixels come from the record.
    item.copyFrom(record);
    QCOMPARE(item.path(), QStringLiteral("/other/sky.hdr"));
    // Two pixels of three bytes: the copy already carries an 8-bit preview, though
    // displayThumbnail() was never called.
    QCOMPARE(item.bytePixels.size(), 6);
    const QImage image = item.pixmap().toImage();
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    // 0.25 x 255 = 63.75, so the preview is made with neutral gamma and exposure; the margin of 1
    // allows for rounding either way.
    QVERIFY(qAbs(qBlue(image.pixel(1, 0)) - 64) <= 1);
}

void TestImageLibraryItems::incompletePixelsShowNothing()
{
    PImageLibraryData item(QStringLiteral("/lib/a.png"), nullptr);
    item.format = Bgra8;
    item.thumbnailSize = QSize(64, 64);
    // 64 x 64 pixels of four bytes need 16384 bytes, and only 100 are there; the float case below
    // has 10 of the 12288 values needed.
    item.bytePixels = QByteArray(100, 'x');
    QVERIFY(item.pixmap().isNull());
    item.format = FloatRgb;
    item.floatPixels = QVector<float>(10, 1.0f);
    item.bytePixels.clear();
    QVERIFY(item.displayThumbnail(1.0f, 1.0f).isNull());
}

void TestImageLibraryItems::toolTip()
{
    PImageLibraryData item(QStringLiteral("/lib/a.png"), nullptr);
    QCOMPARE(item.toolTip(), QStringLiteral("/lib/a.png"));
    // Until a size is set, the tool tip is the bare path.
    item.imageSize = QSize(4000, 1000);
    QCOMPARE(item.toolTip(), QStringLiteral("/lib/a.png\nSize: 4000 x 1000"));
}

void TestImageLibraryItems::importCopiesIntoTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(writePicture(dir.filePath("incoming/a.png"), Qt::red));
    QVERIFY(writePicture(dir.filePath("incoming/b.jpg"), Qt::blue));
    QVERIFY(QDir().mkpath(dir.filePath("lib/Sub")));
    QVERIFY(QDir().mkpath(dir.filePath("second")));
    QList<PLibraryFolder *> roots{new PLibraryFolder(dir.filePath("lib"), false, false),
                                  new PLibraryFolder(dir.filePath("second"), false, true)};
    PImageLibrary library(roots, QSize(128, 128), dir.filePath("cache"), QStringLiteral("*.png;*.jpg"));
    library.loadLibrary();
    auto *sub = new PLibraryFolder(dir.filePath("lib/Sub"), roots[0]);

    // Files chosen in the dialog go to the first root when no folder is given.
    chosenFiles = {dir.filePath("incoming/a.png")};
    QVERIFY(library.importFiles(nullptr, {}, nullptr));
    // Equal bytes show that the file was copied as it is, not decoded and saved again.
    QCOMPARE(readAll(dir.filePath("lib/a.png")), readAll(dir.filePath("incoming/a.png")));
    QCOMPARE(asked.first().kind, PModalDialogs::OpenFiles);
    QCOMPARE(asked.first().title, QStringLiteral("Select files to import"));
    // The library's semicolon-separated patterns reach the file dialog separated by spaces.
    QCOMPARE(asked.first().choices, QStringList{"*.png *.jpg"});
    QVERIFY(std::any_of(asked.begin(), asked.end(), [](const PModalDialogs::Request &r) {
        return r.kind == PModalDialogs::Dialog && r.title == QStringLiteral("Import");
    }));

    // Files handed over go to the given folder without a question.
    asked.clear();
    QVERIFY(library.importFiles(nullptr, {dir.filePath("incoming/b.jpg")}, sub));
    QCOMPARE(readAll(dir.filePath("lib/Sub/b.jpg")), readAll(dir.filePath("incoming/b.jpg")));
    QVERIFY(std::none_of(asked.begin(), asked.end(),
                         [](const PModalDialogs::Request &r) { return r.kind == PModalDialogs::OpenFiles; }));
}

void TestImageLibraryItems::importWithoutRootOrFiles()
{
    QTemporaryDir dir;
    QVERIFY(writePicture(dir.filePath("a.png"), Qt::red));
    PImageLibrary empty({}, QSize(128, 128), dir.filePath("cache"), QStringLiteral("*.png"));
    QVERIFY(!empty.importFiles(nullptr, {dir.filePath("a.png")}, nullptr));
    // Exactly one request: after the message neither a file dialog nor the copy dialog follows,
    // even though a file was handed over.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Root folder"));
    QCOMPARE(asked[0].text, QStringLiteral("No root folder specified?"));

    // The file dialog cancelled: nothing to import.
    asked.clear();
    PImageLibrary library({new PLibraryFolder(dir.path(), false, false)}, QSize(128, 128), dir.filePath("cache"),
                          QStringLiteral("*.png"));
    // init() left chosenFiles empty, so the script refuses the file dialog and the import returns
    // false.
    QVERIFY(!library.importFiles(nullptr, {}, nullptr));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, PModalDialogs::OpenFiles);
}

void TestImageLibraryItems::importReloadsTheOverwrittenBackplate()
{
    RunningApi running;
    QVERIFY2(running.start(), qPrintable(running.startupErrors.join('\n')));
    PRenderContext *rc = running.hub->renderContext;
    // The render thread takes commands once a scene is loaded.
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(60000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(rc->loadStatus, 0);
    QTemporaryDir dir;
    const QString backplate = dir.filePath("backplates/plate.png");
    QVERIFY(writePicture(backplate, Qt::red));
    QVERIFY(writePicture(dir.filePath("incoming/plate.png"), Qt::blue));
    QVERIFY(rc->loadBackplate(backplate));
    QVERIFY(rc->generalApi->sync());
    // The old file goes, so that the new one is copied without a conflict.
    QVERIFY(QFile::remove(backplate));

    PImageLibrary library({new PLibraryFolder(dir.filePath("backplates"), false, false)}, QSize(170, 128),
                          dir.filePath("cache"), QStringLiteral("*.png"));
    // Created after the first loadBackplate(), so it counts only reloads caused by the imports.
    QSignalSpy reloaded(rc, &PRenderContext::backplateChanged);
    QVERIFY(library.importFiles(nullptr, {dir.filePath("incoming/plate.png")}, nullptr));
    QCOMPARE(readAll(backplate), readAll(dir.filePath("incoming/plate.png")));
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(reloaded[0][0].toString(), backplate);
    QCOMPARE(QString::fromUtf8(rc->generalApi->get_backplate_image()), backplate);
    // The engine holds the new picture under that name, not the old one.
    QVERIFY(rc->generalApi->sync());
    const orvImage *image = orv_image_find(rc->generalApi->get_scene(), backplate.toUtf8().constData());
    // The pixel type is checked before the cast below, which is valid only for byte pixels.
    QVERIFY(image && image->pixel_type == ORV_PIXEL_BYTES);
    const auto *pixel = static_cast<const unsigned char *>(image->pixels);
    // PNG is lossless and the picture has one colour, so the first pixel must be exactly blue; the
    // old picture would give 255, 0, 0.
    QCOMPARE(QColor(pixel[0], pixel[1], pixel[2]), QColor(Qt::blue));

    // A file that is not the backplate leaves it alone.
    QVERIFY(writePicture(dir.filePath("incoming/other.png"), Qt::green));
    QVERIFY(library.importFiles(nullptr, {dir.filePath("incoming/other.png")}, nullptr));
    // Still the one signal from the first import.
    QCOMPARE(reloaded.count(), 1);
}

// Creates the QApplication that pixmaps need. The moc output is included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestImageLibraryItems)
#include "test_image_library_items.moc"

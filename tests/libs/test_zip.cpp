// Zip archives: round trips, folder entries, progress, exclusion, flatten, and archives
// that are damaged or try to write outside the destination folder.
#include "libs/utility/Zip.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Gives the same bytes for the same seed on each run, and bytes that hardly compress, so an
// archive of them stays about as large as its data. The multiplication wraps at 32 bits by design.
// The top byte is taken because the low bits of such a generator repeat after a short period. With
// seed 1 the first state is 1015568748, whose top byte is 60.
QByteArray patterned(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// Makes missing parent folders first. A failed check returns from this helper and marks the test
// as failed, but the calling test goes on with its next line.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A file that is missing or cannot be opened reads as empty, so the tests check absence with
// QFileInfo::exists instead.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive written with the library directly, so that entry names can be anything.
void writeRawArchive(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    QuaZip zip(path);
    QVERIFY(zip.open(QuaZip::mdCreate));
    for (const auto &[name, data] : entries) {
        QuaZipFile f(&zip);
        QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        QCOMPARE(f.write(data), qint64(data.size()));
        // The entry is closed before its error is read, since closing finishes the entry and can
        // itself fail; QuaZip also allows just one open entry per archive when writing.
        f.close();
        QCOMPARE(f.getZipError(), 0);
    }
    // Closing writes the central directory, without which the archive could not be listed; the
    // error check after it covers that step.
    zip.close();
    QCOMPARE(zip.getZipError(), 0);
}

// Keeps the order of the archive, which the tests compare literally. Folder entries are recognised
// by their trailing slash.
QStringList entryNames(Zip &zip)
{
    QStringList names;
    for (const ZipEntryInfo &e : zip.entries())
        names << e.name;
    return names;
}

} // namespace

// Exercises Zip on archives built in two ways: makePackage uses Zip itself for ordinary content,
// while writeRawArchive goes to QuaZip for names and data that Zip should refuse. Most tests share
// m_tmp, so they use archive and destination names of their own and do not depend on each other's
// order. Expected messages are announced with ignoreMessage before the call that causes them, and
// a test fails if an announced message never comes.
class TestZip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Folder of the source files, filled once by initTestCase; makePackage and several tests read
    // from it and leave it unchanged.
    QString m_src;

    // textures/a.png, textures/b.jpg, maps/wood.color.png, pngs/notes.txt, and the
    // empty folder models/.
    QString makePackage(const QString &name, const QString &comment = QString())
    {
        const QString archive = m_tmp.filePath(name);
        Zip zip(archive, false, false);
        // A null comment means that setComment is not called at all, which differs from setting an
        // empty one.
        if (!comment.isNull())
            zip.setComment(comment);
        bool ok = zip.addFile(m_src + "/a.png", "textures");
        // The call stands before "&& ok", so the remaining files are still added after a failure
        // and the failure is kept.
        ok = zip.addFile(m_src + "/b.jpg", "textures") && ok;
        ok = zip.addFile(m_src + "/wood.color.png", "maps") && ok;
        ok = zip.addFile(m_src + "/notes.txt", "pngs") && ok;
        ok = zip.addFile(m_src + "/models", QString()) && ok;
        // A null string reports failure. The Zip object is gone by the time the caller opens the
        // archive.
        return ok ? archive : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_src = m_tmp.filePath("src");
        writeFile(m_src + "/a.png", patterned(70000, 1));
        writeFile(m_src + "/b.jpg", QByteArray(5000, 'b'));
        writeFile(m_src + "/wood.color.png", patterned(1234, 2));
        writeFile(m_src + "/notes.txt", "notes");
        QVERIFY(QDir().mkpath(m_src + "/models"));
    }

    void roundTripKeepsEntriesDataAndLongestComment()
    {
        // 32756 two-byte characters and one ASCII: exactly 65513 bytes of UTF-8.
        const QString comment = QString(32756, QChar(0xE9)) + "x";
        QCOMPARE(comment.toUtf8().size(), 65513);
        const QString archive = makePackage("roundtrip.prp", comment);
        QVERIFY(!archive.isEmpty());

        // The comment is read with QuaZip, independently of Zip. The codec has to be set before
        // getComment() decodes the bytes, or the two-byte characters could come back as others.
        QuaZip raw(archive);
        raw.setCommentCodec("UTF-8");
        QVERIFY(raw.open(QuaZip::mdUnzip));
        QCOMPARE(raw.getComment(), comment);
        raw.close();

        Zip zip(archive, false, false);
        // One folder entry per folder, however many files went into it.
        QCOMPARE(entryNames(zip),
                 (QStringList{"textures/", "textures/a.png", "textures/b.jpg", "maps/",
                              "maps/wood.color.png", "pngs/", "pngs/notes.txt", "models/"}));
        QVERIFY(zip.contains("maps/wood.color.png"));
        // In an archive read from disk the folder is known as "maps/", and the name without the
        // slash does not match it.
        QVERIFY(!zip.contains("maps"));

        const QString dest = m_tmp.filePath("roundtrip");
        QVERIFY(zip.extractAll(dest, true, QString()));
        QCOMPARE(readFile(dest + "/textures/a.png"), readFile(m_src + "/a.png"));
        QCOMPARE(readFile(dest + "/textures/b.jpg"), readFile(m_src + "/b.jpg"));
        QCOMPARE(readFile(dest + "/maps/wood.color.png"), readFile(m_src + "/wood.color.png"));
        // No file lies in models, so the folder can come from nothing but its own entry.
        QVERIFY(QFileInfo(dest + "/models").isDir());
    }

    void commentTooLongLeavesArchiveUntouched()
    {
        // The limit counts bytes, not characters: 32757 characters of two bytes make 65514, one
        // more than fits.
        const QString comment = QString(32757, QChar(0xE9));
        QCOMPARE(comment.toUtf8().size(), 65514);
        const QString archive = m_tmp.filePath("nocomment.zip");
        {
            Zip zip(archive, false, false);
            QTest::ignoreMessage(QtCriticalMsg, "Can't store more than 65513 bytes as meta data!");
            zip.setComment(comment);
        }
        // Checked after the block has destroyed the Zip, so that anything written on closing would
        // show as well. A refused comment must not even create the file.
        QVERIFY(!QFileInfo::exists(archive));

        const QString existing = makePackage("existing.zip");
        const QByteArray before = readFile(existing);
        {
            Zip zip(existing, false, false);
            QTest::ignoreMessage(QtCriticalMsg, "Can't store more than 65513 bytes as meta data!");
            zip.setComment(comment);
        }
        // Compared byte for byte, again after the Zip is destroyed: reopening an archive just for
        // a refused comment must not rewrite it.
        QCOMPARE(readFile(existing), before);
    }

    void writingThenListingOnOneObject()
    {
        Zip zip(m_tmp.filePath("same.zip"), false, false);
        QVERIFY(zip.addFile(m_src + "/b.jpg", "textures"));
        // The folder entry was written by this object, not read back from the archive.
        QVERIFY(zip.contains("textures"));
        // "textures/" and "textures" mean the same folder, so no second folder entry is written.
        QVERIFY(zip.addFile(m_src + "/notes.txt", "textures/"));
        QCOMPARE(entryNames(zip), (QStringList{"textures/", "textures/b.jpg", "textures/notes.txt"}));
        // Writing again reopens the archive for adding; the earlier entries stay.
        QVERIFY(zip.addFile(m_src + "/a.png", QString()));
        // Three entries from before plus a.png; a file added at the top level brings no folder
        // entry with it.
        QCOMPARE(entryNames(zip).size(), 4);
    }

    void addFilesReportsProgressOverAllFiles()
    {
        writeFile(m_tmp.filePath("p/100.bin"), QByteArray(100, 'x'));
        writeFile(m_tmp.filePath("p/300.bin"), QByteArray(300, 'y'));
        Zip zip(m_tmp.filePath("progress.zip"), true, true);
        QSignalSpy spy(&zip, &Zip::zipProgress);
        QVERIFY(zip.addFiles({m_tmp.filePath("p/100.bin"), m_tmp.filePath("p/300.bin")}, QString()));
        // One signal per file, with the share of bytes done rather than of files: 100 of 400 bytes
        // is 25, then 400 of 400 is 100. Counting files would give 50 first.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 25);
        QCOMPARE(spy.at(1).at(0).toInt(), 100);

        // A missing file fails, the rest is still added.
        QVERIFY(!zip.addFiles({m_tmp.filePath("p/missing.bin"), m_tmp.filePath("p/100.bin")},
                              "more"));
        QVERIFY(entryNames(zip).contains("more/100.bin"));
    }

    void extractAllExcludesPattern()
    {
        const QString archive = makePackage("exclude.zip");
        Zip zip(archive, false, false);
        QSignalSpy spy(&zip, &Zip::unzipProgress);
        // The pattern is looked for anywhere in the entry's path, not just in the file extension:
        // "pngs/notes.txt" is left out because of its folder, and the folder entry "pngs/" with
        // it.
        for (const char *name : {"textures/a.png", "maps/wood.color.png", "pngs/", "pngs/notes.txt"})
            QTest::ignoreMessage(QtDebugMsg, QByteArray("Exclude ") + name);
        const QString dest = m_tmp.filePath("exclude");
        QVERIFY(zip.extractAll(dest, true, "png"));
        QVERIFY(QFileInfo::exists(dest + "/textures/b.jpg"));
        QVERIFY(!QFileInfo::exists(dest + "/textures/a.png"));
        QVERIFY(!QFileInfo::exists(dest + "/maps/wood.color.png"));
        QVERIFY(!QFileInfo::exists(dest + "/pngs"));
        // Excluded entries are not in the total, so the progress reaches 100.
        QVERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).toInt(), 100);
    }

    void extractFileFlattensAndReportsMissing()
    {
        const QString archive = makePackage("flatten.zip");
        Zip zip(archive, false, false);
        const QString dest = m_tmp.filePath("flat");
        QVERIFY(zip.extractFile("maps/wood.color.png", dest, true, true));
        QCOMPARE(readFile(dest + "/wood.color.png"), readFile(m_src + "/wood.color.png"));
        // Has to come before the next extraction, which keeps the path and so creates maps.
        QVERIFY(!QFileInfo::exists(dest + "/maps"));

        QVERIFY(zip.extractFile("maps/wood.color.png", dest, true, false));
        QVERIFY(QFileInfo::exists(dest + "/maps/wood.color.png"));

        QTest::ignoreMessage(QtWarningMsg, "Did not find file in archive: maps/none.png");
        QVERIFY(!zip.extractFile("maps/none.png", dest, true, false));
    }

    void cancelledOverwriteSkipsEntry()
    {
        const QString archive = makePackage("cancel.zip");
        const QString dest = m_tmp.filePath("cancel");
        // Stands at the flattened target, dest/b.jpg, so that the extraction below finds its file
        // name taken.
        writeFile(dest + "/b.jpg", "keep me");
        bool asked = false;
        // The question is modal; answer it from the event loop it runs.
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                asked = true;
                // Called by name because activeModalWidget() returns a QWidget, which has no
                // reject(); the slot is found on the dialog at run time.
                QMetaObject::invokeMethod(dialog, "reject");
            }
        });
        // Started before extractFile, which does not return while the question is open; the timer
        // then fires inside the dialog's own event loop.
        timer.start(20);
        QTimer::singleShot(10000, &timer, [&] { timer.stop(); });
        Zip zip(archive, false, false);
        QTest::ignoreMessage(QtCriticalMsg,
                             QByteArray("User canceled. Skipping file: ") + QFile::encodeName(dest + "/b.jpg"));
        // Skipping at the user's wish is no failure, so the result is true although nothing was
        // extracted.
        QVERIFY(zip.extractFile("textures/b.jpg", dest, false, true));
        // Without this check the test would also pass if the existing file were kept without a
        // question.
        QVERIFY(asked);
        QCOMPARE(readFile(dest + "/b.jpg"), QByteArray("keep me"));
    }

    void traversalEntriesAreRefused_data()
    {
        // The second column is where the entry would land if its path were followed from box/dest:
        // "../evil.txt" leads to box/evil.txt, "../../evil3.txt" to the root itself, and in
        // "a/../../evil2.txt" the first ".." merely undoes "a", leaving one step up.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("outside"); // relative to the temporary root
        QTest::newRow("parent") << "../evil.txt" << "box/evil.txt";
        QTest::newRow("nested parent") << "a/../../evil2.txt" << "box/evil2.txt";
        QTest::newRow("deep parent") << "../../evil3.txt" << "evil3.txt";
        QTest::newRow("backslashes") << "..\\evil4.txt" << "box/evil4.txt";
        QTest::newRow("absolute") << "@ROOT@/evil5.txt" << "evil5.txt";
        QTest::newRow("parent folder entry") << "../evildir/" << "box/evildir";
    }
    void traversalEntriesAreRefused()
    {
        QFETCH(QString, entry);
        QFETCH(QString, outside);
        // A root of its own, because the test lists the whole folder afterwards and files of other
        // tests would disturb that.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The temporary path is not known when the rows are made, so the absolute entry carries a
        // placeholder until here.
        entry.replace("@ROOT@", root.path());
        const QString archive = root.filePath("crafted.zip");
        // The refused entry sits between two good ones, so last.txt shows that the extraction went
        // on after it.
        writeRawArchive(archive, {{"good.txt", "good"}, {entry, "evil"}, {"last.txt", "last"}});
        const QString dest = root.filePath("box/dest");

        Zip zip(archive, false, false);
        // One refused entry makes the whole call return false, even though the others are
        // extracted.
        QVERIFY(!zip.extractAll(dest, true, QString()));
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(root.filePath(outside))));
        // The harmless entries around it are still extracted.
        QCOMPARE(readFile(dest + "/good.txt"), QByteArray("good"));
        QCOMPARE(readFile(dest + "/last.txt"), QByteArray("last"));
        // Nothing but the two good files appeared anywhere under the root.
        const auto filter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
        QCOMPARE(QDir(root.path()).entryList(filter), (QStringList{"box", "crafted.zip"}));
        QCOMPARE(QDir(root.filePath("box")).entryList(filter), QStringList{"dest"});
        QCOMPARE(QDir(dest).entryList(filter), (QStringList{"good.txt", "last.txt"}));

        // Extraction by name is a separate way in and has to refuse the same entry.
        QVERIFY(!zip.extractFile(entry, dest, true, false));
        QVERIFY(!QFileInfo::exists(QDir::cleanPath(root.filePath(outside))));
    }

    void damagedArchivesFailCleanly()
    {
        const QByteArray payload = patterned(20000, 7);
        const QString good = m_tmp.filePath("damage-good.zip");
        writeRawArchive(good, {{"data.bin", payload}});
        const QByteArray bytes = readFile(good);

        // Cut in half: no central directory.
        const QString truncated = m_tmp.filePath("truncated.zip");
        writeFile(truncated, bytes.left(bytes.size() / 2));
        // Each failure names the archive and says what is wrong with it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not open zipfile: \"" + QRegularExpression::escape(truncated) +
                                                              "\": not a zip archive, or a damaged one$"));
        {
            Zip zip(truncated, false, false);
            QVERIFY(zip.entries().isEmpty());
            QVERIFY(!zip.extractAll(m_tmp.filePath("truncated"), true, QString()));
            QVERIFY(!zip.extractFile("data.bin", m_tmp.filePath("truncated"), true, false));
            QVERIFY(!QFileInfo::exists(m_tmp.filePath("truncated/data.bin")));
        }

        // Compressed data flipped: the entry fails its checksum, and the file it would have
        // replaced keeps its old content.
        QByteArray flipped = bytes;
        // The local header with its eight-character name takes up the first few dozen bytes, and
        // the data hardly compresses, so bytes 200 to 259 lie inside the compressed data. The
        // central directory stays intact, which is why the entry can still be listed below.
        for (int i = 200; i < 260; ++i)
            flipped[i] = char(flipped[i] ^ 0x5a);
        const QString corrupted = m_tmp.filePath("corrupted.zip");
        writeFile(corrupted, flipped);
        const QString dest = m_tmp.filePath("corrupted");
        writeFile(dest + "/data.bin", "previous");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not read from zip: data.bin in \"" +
                                                              QRegularExpression::escape(corrupted) + "\": damaged data"));
        {
            Zip zip(corrupted, false, false);
            QCOMPARE(entryNames(zip), QStringList{"data.bin"});
            QVERIFY(!zip.extractAll(dest, true, QString()));
            // The old file may be replaced only after the whole entry has been read and its
            // checksum has matched; both ways of extracting are held to this.
            QCOMPARE(readFile(dest + "/data.bin"), QByteArray("previous"));
            QVERIFY(!zip.extractFile("data.bin", dest, true, false));
            QCOMPARE(readFile(dest + "/data.bin"), QByteArray("previous"));
            // No half-written temporary file is left beside it.
            QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{"data.bin"});
        }

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Could not open zipfile: \".*does-not-exist.zip\": no such file$"));
        Zip missing(m_tmp.filePath("does-not-exist.zip"), false, false);
        QVERIFY(!missing.extractAll(m_tmp.filePath("missing"), true, QString()));
        // Trying to read an archive that does not exist must not leave an empty one behind.
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("does-not-exist.zip")));
    }

    // An archive that unpacks to far more than its size (40 MB of zeros in some 40 kB) is
    // stopped at its limit with a message naming it, over both ways in and across several
    // extractions from one object; nothing of the entry reaches the disk.
    void bombIsStoppedAtItsLimit_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("extractAll") << true;
        QTest::newRow("extractFile") << false;
    }
    void bombIsStoppedAtItsLimit()
    {
        QFETCH(bool, all);
        const QString bomb = m_tmp.filePath("bomb.zip");
        // The archive stays in m_tmp, so the second row uses the one made by the first, and a row
        // run alone makes its own.
        if (!QFileInfo::exists(bomb))
            writeRawArchive(bomb, {{"small.txt", "fine"}, {"zeros.bin", QByteArray(40 << 20, '\0')}, {"after.txt", "late"}});
        // Makes sure the archive's size times the permitted ratio stays below the floor, so that
        // the fixed floor, not the ratio, sets the limit that the message gives as 16 MB.
        QVERIFY(QFileInfo(bomb).size() < Zip::ratioFloor / Zip::maximumRatio);
        // Separate folders, so that small.txt from one row cannot satisfy the checks of the other.
        const QString dest = m_tmp.filePath(all ? "bomb-all" : "bomb-file");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unpacks to more than 16 MB"));
        Zip zip(bomb, false, false);
        if (all) {
            QVERIFY(!zip.extractAll(dest, true, QString()));
        } else {
            QVERIFY(zip.extractFile("small.txt", dest, true, false));
            QVERIFY(!zip.extractFile("zeros.bin", dest, true, false));
            // after.txt holds four bytes and would fit by itself. It is refused because the object
            // stays stopped once its limit has been passed.
            QVERIFY(!zip.extractFile("after.txt", dest, true, false));
        }
        QVERIFY(zip.limitExceeded());
        QVERIFY2(zip.errorString().contains(QDir::toNativeSeparators(bomb)), qPrintable(zip.errorString()));
        QCOMPARE(readFile(dest + "/small.txt"), QByteArray("fine"));
        QVERIFY(!QFileInfo::exists(dest + "/zeros.bin"));
        QVERIFY(!QFileInfo::exists(dest + "/after.txt"));
        // Hidden entries are listed too, so a partly written temporary file of zeros.bin would be
        // noticed.
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"small.txt"});
    }

    void compressDataRoundTrip()
    {
        const QByteArray plain = patterned(3000, 3) + QByteArray(3000, 'z');
        const QByteArray packed = compressData(plain, 6);
        // Qt's form: the plain length big-endian, then a zlib stream.
        QCOMPARE(packed.left(4), QByteArray::fromHex("00001770"));
        QCOMPARE(quint8(packed[4]), quint8(0x78));
        QCOMPARE(uncompressData(packed), plain);
        // Empty data comes back empty, which is also the result for damaged input, so the result
        // alone does not tell the two apart.
        QCOMPARE(uncompressData(compressData(QByteArray(), 9)), QByteArray());
    }

    void uncompressDataRejectsDamage_data()
    {
        const QByteArray packed = compressData(patterned(3000, 4), 9);
        QTest::addColumn<QByteArray>("data");
        // Three bytes do not even hold the four-byte length in front of the stream.
        QTest::newRow("too short") << packed.left(3);
        // The length in front still promises 3000 bytes, but the stream ends before it can deliver
        // them.
        QTest::newRow("truncated stream") << packed.left(packed.size() / 2);
        QByteArray flipped = packed;
        // Bytes 20 and 21 lie behind the four-byte length and the two-byte zlib header, so the
        // damage is in the compressed data and both headers still read correctly.
        flipped[20] = char(flipped[20] ^ 0xff);
        flipped[21] = char(flipped[21] ^ 0xff);
        QTest::newRow("flipped bytes") << flipped;
        // The stream itself is intact and holds 3000 bytes; just the length in front is wrong,
        // claiming nearly 4 GB. Such a claim has to end in an empty result.
        QTest::newRow("huge claimed size") << QByteArray::fromHex("fffffff0") + packed.mid(4);
    }
    void uncompressDataRejectsDamage()
    {
        QFETCH(QByteArray, data);
        QVERIFY(uncompressData(data).isEmpty());
    }
};

// The overwrite question is a widget, so this test needs the full QApplication that QTEST_MAIN
// creates when Qt Widgets is in use.
QTEST_MAIN(TestZip)
#include "test_zip.moc"

// The shared Qt helper functions: names, texts, rounding, file and folder-tree copies and
// removal (links are never followed), and the recorded plug-in versions.
#include "qt_helpers.h"
#include "user_folders.h"

#include <QSettings>
#include <QtTest>

// The helpers are tested in two ways: tables of input and expected text or number for the pure
// functions, and real files, folders and links for those that copy and remove. QtTest runs
// initTestCase first, which points the user folders at a temporary home before the settings test
// writes there. The file tests each build their tree in a QTemporaryDir of their own and check
// what is left on disk, not just the returned value.
class TestQtHelpers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileName_data();
    void fileName();
    void byteSize_data();
    void byteSize();
    void duration_data();
    void duration();
    void rounding_data();
    void rounding();
    void systemDescription();
    void copyFileRules();
    void overwriteKeepsOldFileWhenCopyFails_data();
    void overwriteKeepsOldFileWhenCopyFails();
    void removeTreeKeepsHiddenAndLinkTargets();
    void copyTreeDoesNotFollowLinks();
    void pluginVersions();
    void libraryPathStartsWithProgramFolder();

private:
    // A member rather than a local, because the folder is deleted with its object and must last
    // through all the tests.
    QTemporaryDir home;
};

void TestQtHelpers::initTestCase()
{
    isolateUserFolders(home);
}

void TestQtHelpers::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withSuffix");
    QTest::addColumn<QString>("expected");
    // Without the suffix the name ends at its first dot, giving "wood" and not "wood.color". The
    // backslash counts as a separator on every platform.
    QTest::newRow("windows path, no suffix") << "C:\\maps\\wood.color.png" << false << "wood";
    QTest::newRow("windows path, suffix") << "C:\\maps\\wood.color.png" << true << "wood.color.png";
    QTest::newRow("no dot") << "/a/README" << true << "README";
}

void TestQtHelpers::fileName()
{
    QFETCH(QString, path);
    QFETCH(bool, withSuffix);
    QTEST(fileNameOf(path, withSuffix), "expected");
}

void TestQtHelpers::byteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1023") << qint64(1023) << "1023.00 B";
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    // 1572864 is 1.5 * 1024 * 1024: units step by 1024, and even plain bytes get two decimals.
    QTest::newRow("1.5 MB") << qint64(1572864) << "1.50 MB";
    // 2^31 no longer fits a signed 32-bit int, so this row needs the 64-bit parameter.
    QTest::newRow("2 GB") << qint64(2147483648) << "2.00 GB";
}

void TestQtHelpers::byteSize()
{
    QFETCH(qint64, bytes);
    QTEST(formatByteSize(bytes), "expected");
}

void TestQtHelpers::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0ms";
    // A limit still belongs to the smaller unit: 1000 stays in ms, 60000 in seconds and 3600000 in
    // minutes. Above it the rest is cut, not rounded (1500 gives 1s), and zero parts are left out
    // (60m, not 60m 0s).
    QTest::newRow("exactly a second") << qint64(1000) << "1000ms";
    QTest::newRow("1500") << qint64(1500) << "1s";
    QTest::newRow("60000") << qint64(60000) << "60s";
    QTest::newRow("61000") << qint64(61000) << "1m 1s";
    QTest::newRow("exactly an hour") << qint64(3600000) << "60m";
    QTest::newRow("1h 2m 3s") << qint64(3723000) << "1h 2m 3s";
}

void TestQtHelpers::duration()
{
    QFETCH(qint64, ms);
    QTEST(formatDuration(ms), "expected");
}

void TestQtHelpers::rounding_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("2.5") << 2.5f << 3;
    // The rows fit adding 0.5 and cutting toward zero: -2.5 becomes -2.0 and gives -2, while -1.7
    // becomes -1.2 and gives -1. std::round would give -3 and -2.
    QTest::newRow("-2.5") << -2.5f << -2;
    QTest::newRow("-1.7") << -1.7f << -1;
}

void TestQtHelpers::rounding()
{
    QFETCH(float, value);
    QTEST(roundFloat(value), "expected");
}

void TestQtHelpers::systemDescription()
{
    QCOMPARE(osDescription(OsWindows, 144, 32), QStringLiteral("Windows 7 32 bit"));
    QCOMPARE(osDescription(OsMac, 9, 64), QStringLiteral("Mac OS X Lion 64 bit"));
    // An unknown system has no version text, but the spaces on both sides of it stay, hence the
    // two in a row.
    QCOMPARE(osDescription(7, 0, 32), QStringLiteral("Unknown OS  32 bit"));
    int version = -1;
    // Expects to run on Linux; the call also takes version by reference, and its value goes into
    // the description below.
    QCOMPARE(windowsVersion(version), int(OsLinux));
    const QString here = osDescription(OsLinux, version, pointerBits());
    QVERIFY(here.startsWith("Linux "));
    QVERIFY(here.contains(QSysInfo::prettyProductName()));
    QCOMPARE(pointerBits(), int(sizeof(void *) * 8));
}

void TestQtHelpers::copyFileRules()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    // Must come before the call it covers. QtTest also fails the test if the announced warning
    // never appears, so the warning is itself checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Source file not readable:"));
    QVERIFY(!copyFile(a, b, false));

    QFile fa(a);
    QVERIFY(fa.open(QIODevice::WriteOnly));
    fa.write("new");
    fa.close();
    QFile fb(b);
    QVERIFY(fb.open(QIODevice::WriteOnly));
    fb.write("old");
    fb.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not copy .* to "));
    // Without the overwrite flag an existing destination is refused, and with it the same call
    // succeeds.
    QVERIFY(!copyFile(a, b, false));
    QVERIFY(copyFile(a, b, true));
    QVERIFY(fb.open(QIODevice::ReadOnly));
    QCOMPARE(fb.readAll(), QByteArray("new"));
}

// A failing QVERIFY here returns from this helper only: the test is marked as failed, but its
// caller runs on. The file is closed, and so flushed, when f goes out of scope.
static void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestQtHelpers::overwriteKeepsOldFileWhenCopyFails_data()
{
    QTest::addColumn<bool>("sourceIsLink");
    // Both copy the destination onto itself: deleting it first leaves nothing to copy.
    QTest::newRow("same path") << false;
    QTest::newRow("source links to the destination") << true;
}

void TestQtHelpers::overwriteKeepsOldFileWhenCopyFails()
{
    QFETCH(bool, sourceIsLink);
    QTemporaryDir dir;
    const QString old = dir.filePath("scene.bip");
    const QByteArray bytes(200000, 'k');
    writeFile(old, bytes);
    QString source = old;
    if (sourceIsLink) {
        source = dir.filePath("link.bip");
        QVERIFY(QFile::link(old, source));
    }
    const bool copied = copyFile(source, old, true);
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The content is checked before the result, so a lost file is reported as such even if the
    // copy claims success.
    QCOMPARE(f.readAll(), bytes);
    QVERIFY(copied);
    // Hidden and system entries are listed too, so a temporary file left by the copy would raise
    // the count above the scene alone, or the scene and its link.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), sourceIsLink ? 2 : 1);
}

void TestQtHelpers::removeTreeKeepsHiddenAndLinkTargets()
{
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree"), outside = dir.filePath("outside");
    QDir().mkpath(tree + "/sub/deep");
    QDir().mkpath(outside);
    writeFile(tree + "/a.txt");
    writeFile(tree + "/sub/deep/b.txt");
    writeFile(outside + "/precious.txt");
    // Following this link would delete precious.txt, and following the next one would walk the
    // tree in circles. Both must be removed as links for the tree to vanish.
    QVERIFY(QFile::link(outside, tree + "/sub/link-to-outside"));
    QVERIFY(QFile::link(tree, tree + "/sub/cycle"));

    removeDirectoryTree(tree);
    QVERIFY(!QFileInfo::exists(tree));
    QVERIFY(QFileInfo::exists(outside + "/precious.txt"));

    // A hidden file keeps its folder (and only that) in place.
    QDir().mkpath(tree + "/sub");
    writeFile(tree + "/sub/.hidden");
    writeFile(tree + "/visible");
    removeDirectoryTree(tree);
    QVERIFY(QFileInfo::exists(tree + "/sub/.hidden"));
    QVERIFY(!QFileInfo::exists(tree + "/visible"));

    // QDir takes an empty path for the current folder, so the helper has to stop at an empty
    // argument before walking it. A missing folder is no error either.
    removeDirectoryTree(QString());
    removeDirectoryTree(dir.filePath("missing"));
}

void TestQtHelpers::copyTreeDoesNotFollowLinks()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("src"), target = dir.filePath("dst");
    QDir().mkpath(source + "/sub");
    writeFile(source + "/a.txt", "a");
    writeFile(source + "/sub/b.txt", "b");
    writeFile(source + "/.hidden");
    QVERIFY(QFile::link(source, source + "/sub/cycle"));

    copyDirectory(source, target);
    QFile b(target + "/sub/b.txt");
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), QByteArray("b"));
    QVERIFY(QFileInfo::exists(target + "/a.txt"));
    // Hidden files are skipped by the copy, just as the removal leaves them in place.
    QVERIFY(!QFileInfo::exists(target + "/.hidden"));
    // The cycle is copied as the link it is, not walked.
    QVERIFY(QFileInfo(target + "/sub/cycle").isSymLink());

    // A destination inside the source is not copied into itself.
    copyDirectory(source, source + "/copy");
    QVERIFY(QFileInfo::exists(source + "/copy/a.txt"));
    QVERIFY(!QFileInfo::exists(source + "/copy/copy"));
}

void TestQtHelpers::pluginVersions()
{
    // Holds only while the user folders are the temporary ones; real settings of the program would
    // show up here.
    QCOMPARE(readPluginVersions("Prismel 4", "Orvane").size(), 0);
    {
        // QSettings takes the organization first, readPluginVersions the application first. The
        // block ends the object's life, which writes the values out before they are read back.
        QSettings settings("Orvane", "Prismel 4");
        settings.setValue("Plugins/HDR Editor/Version", "2.1");
        // A group without a Version key is not listed, nor is one under lower-case "plugins". The
        // exact map comparison below would show either.
        settings.setValue("Plugins/Broken/Other", "x");
        settings.setValue("plugins/lower/Version", "9");
    }
    const QMap<QString, QString> versions = readPluginVersions("Prismel 4", "Orvane");
    QCOMPARE(versions, (QMap<QString, QString>{{"HDR Editor", "2.1"}}));
}

void TestQtHelpers::libraryPathStartsWithProgramFolder()
{
    // Changes the library paths for the whole process, not just for this test.
    setLibraryPathToApplicationDir();
    // value(0) gives an empty string for an empty list, so that case fails the comparison instead
    // of reading out of range.
    QCOMPARE(QCoreApplication::libraryPaths().value(0), QCoreApplication::applicationDirPath());
}

QTEST_MAIN(TestQtHelpers)
#include "test_qt_helpers.moc"

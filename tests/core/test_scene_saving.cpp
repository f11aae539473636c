// Saving through the engine's own writer: numbered revisions and their pruning, the counter
// kept with the scene, the preview read back into the image cache, and a write the file
// system refuses (the old file, the modified flag and the result stay honest). Packages:
// written from a scene whose texture two materials share, opened in both modes, conflicts
// settled "for all", and crafted archives that must write nothing outside and open nothing.
#include "PConfigurationContext.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRevisionManager.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "libs/utility/Zip.h"
#include "main_window.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"

#include "../scene_camera/scene_fixture.h"
#include "../common/engine_message_log.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

#include <csignal>
#include <sys/resource.h>

namespace {

// A file that can't be opened gives an empty array, so comparing it with the non-empty texts used
// here fails as it should.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Folders are listed as well as files, so an unexpected folder makes a comparison fail. The System
// flag brings in links whose target is missing. Sorting makes two listings comparable.
QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

// The tests recognise such a picture by its size: 8x8 is the texture and 24x12 the scene icon.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A cube with two materials whose texture is the same file.
QByteArray sharedTextureScene()
{
    QByteArray material;
    for (int i = 0; i < 2; ++i) {
        // The numbers count the shaders through the whole scene. The first material has its
        // texture as #1 and its plastic as #2, the second has #3 and #4. In each, "attach" hangs
        // the texture on the plastic's diffuse, and the last line picks the plastic.
        const QByteArray n = QByteArray::number(2 * i + 1), m = QByteArray::number(2 * i + 2);
        material += "      #define material \"M" + QByteArray::number(i) +
                    "\" 1 {\n"
                    "        #define shader \"\" \"texture_rgb\" {\n"
                    "          \"texture\" text \"wood.png\"\n"
                    "        }\n"
                    "        #define shader \"\" \"orv_plastic\" {\n"
                    "          \"diffuse\" rgb 0.8 0.1 0.1\n"
                    "          attach \"diffuse\" #" + n + "\n"
                    "        }\n"
                    "        shader #" + m + "\n"
                    "      }\n";
    }
    // The 12 floats are four corners of a square and the 6 integers two triangles. "materials"
    // gives triangle 0 the first material and triangle 1 the second, so both materials, and with
    // them both uses of wood.png, are in use.
    return QByteArray("//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n"
                      "camera \"active\" {\n  \"position\" vec 0 0 5\n"
                      "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n}\n"
                      "group \"Cube\" 1 {\n"
                      "  object \"Box\" 0 {\n"
                      "    geometry \"triangles\" {\n"
                      "      \"vertices\" float[] 12 [ 0 0 0 1 0 0 1 1 0 0 1 0 ]\n"
                      "      \"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n"
                      "      \"materials\" int[] 2 [ 0 1 ]\n"
                      "    }\n") +
           material + "  }\n}\n";
}

// A zip file made by hand, so that names and checksums can be anything an attacker writes.
struct CraftedEntry
{
    // The name is written byte for byte, with no check for "..", slashes or a leading root. For a
    // link, data holds the target it points to.
    QByteArray name, data;
    // When false, both headers carry a checksum that doesn't fit the data.
    bool goodChecksum = true;
    bool symlink = false;
};

// The CRC-32 that zip uses, worked out bit by bit from the low end. Empty data gives 0, and
// "123456789" gives 0xCBF43926.
quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // char may be signed; without the cast a byte from 0x80 up would be extended with ones and
        // disturb the upper bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Zip numbers are little-endian: 0x0102 is written as 02 01. put32() builds on this with the low
// half first, so 0x04034b50 comes out as "PK" followed by 3 and 4.
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// Builds the three parts of a zip in one pass: each entry's local header and data go to out, its
// directory record is collected aside, and the directory and end record follow once all entries
// are known. Names, sizes and checksums are not checked against anything.
QByteArray craftedZip(const QList<CraftedEntry> &entries)
{
    QByteArray out, directory;
    for (const CraftedEntry &e : entries) {
        // Taken before the local header is appended, because the directory record must point at
        // that header's first byte.
        const quint32 offset = quint32(out.size());
        // XOR with a value other than zero is certain to change the checksum. The same wrong
        // number goes into both headers, so they agree with each other and only the data
        // contradicts them.
        const quint32 crc = e.goodChecksum ? crc32Of(e.data) : crc32Of(e.data) ^ 0x5A5A5A5Au;
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0); // stored
        put16(out, 0);
        // The DOS date field with month 1 and day 1: (1 << 5) | 1 = 0x21. A zero here would mean
        // month 0 and day 0, which don't exist.
        put16(out, 0x21);
        put32(out, crc);
        // The compressed and the uncompressed size are the same, since the data is stored as it
        // is.
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint16(e.name.size()));
        put16(out, 0);
        out += e.name + e.data;

        put32(directory, 0x02014b50);
        // The high byte 3 matters for links: it tells a reader that the attributes written below
        // hold a Unix file mode.
        put16(directory, (3 << 8) | 20); // made on Unix
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(e.data.size()));
        put32(directory, quint32(e.data.size()));
        put16(directory, quint16(e.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode sits in the upper 16 bits. 0120777 marks a symbolic link and 0100644 an
        // ordinary file; the local header has no place for this, so only the directory tells the
        // two apart.
        put32(directory, (e.symlink ? 0120777u : 0100644u) << 16);
        put32(directory, offset);
        directory += e.name;
    }
    // The directory begins where the entries end, so the position is read before the directory is
    // appended.
    const quint32 start = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive, which are the same
    // in a zip of one piece.
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

} // namespace

// All tests share one running engine with one loaded scene and one work folder, and Qt Test runs
// the slots in the order declared here. Tests therefore use file names of their own or compare
// listings from before and after. The test that stops the render thread has to stay the last.
class TestSceneSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void revisions_data();
    void revisions();
    void previewReachesTheCache();
    void failedWriteKeepsTheOldFile();

    void packageOfSharedTexture();
    void packageRoundTrip_data();
    void packageRoundTrip();
    void copyModeRoutesByKind();
    void skipForAll();
    void keepModeAsksForSameNamedScene_data();
    void keepModeAsksForSameNamedScene();
    void overwriteDoesNotFollowLinks();
    void craftedPackages_data();
    void craftedPackages();
    void failedPackageWriteKeepsOldPackage();
    void saveWithoutRenderThreadFails();

private:
    SceneFixture f;
    // Lives for the whole run and holds the library folders, the package sources and the target
    // folders of all tests.
    QTemporaryDir work;
    QStringList asked;
    // The compare dialog's answers in turn: the button's text, "+" in front ticks "for all".
    QStringList compareAnswers;
    // The number of dialogs the script has answered since init(). It shows whether a question was
    // asked at all, which the resulting files alone can't tell.
    int compares = 0;
    QString scenePath;
    // The fixture plug-in that records what it is told. A scene that was saved appears in its
    // "events" property as "1:" and the path.
    PPlugin *listener = nullptr;
    QStringList events() const { return listener->instance()->property("events").toStringList(); }

    QString path(const QString &name) const { return work.filePath(name); }
    // Creates missing parents too and accepts a folder that is already there, so nested names such
    // as "crafted/1/target" work.
    QString folderFor(const QString &name) const
    {
        const QString p = path(name);
        QDir().mkpath(p);
        return p;
    }
    // Saves with no callback and with plug-ins told, which is what the last bool decides.
    // makeRevision asks for a numbered copy of the file that is being replaced.
    bool save(const QString &file, bool makeRevision)
    {
        return PMainWindow::saveSceneFile(f.hub, nullptr, file, true, makeRevision, true, {});
    }
    // A package holding the given files (scene first), written through the package writer.
    QString package(const QString &name, const QStringList &files)
    {
        const QString p = path(name);
        // An empty result means that the package couldn't be written; the tests check for it
        // before they open the package.
        return PMainWindow::writePackage(p, files, nullptr) ? p : QString();
    }
    // Each file contains the prefix and its own name, for example "new a.png". Later checks can
    // tell from this which file arrived, and that it came from the package and not from an older
    // file in the target. The order of the names is kept, so the scene has to come first.
    QStringList source(const QStringList &names, const QByteArray &prefix = "new ")
    {
        const QString folder = folderFor(QStringLiteral("source"));
        QStringList files;
        for (const QString &n : names) {
            files << QDir(folder).filePath(n);
            writeBytes(files.last(), prefix + n.toUtf8());
        }
        return files;
    }
};

void TestSceneSaving::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(f.prepare());
    QVERIFY(f.start());
    scenePath = f.write(QStringLiteral("shared.bip"), sharedTextureScene());
    // The scene names its texture without a folder, so the picture must be in place before the
    // scene is loaded.
    QVERIFY(writeBytes(f.programDir.filePath("wood.png"), pngBytes(8, 8)));
    QVERIFY(f.load(scenePath));
    QCOMPARE(f.rc->loadStatus, 0);
    QVERIFY(f.rc->sceneLoaded);
    // Answers everything the program would ask a user. Compare dialogs are operated through their
    // real buttons, so their own logic runs too; plain messages are recorded in asked and answered
    // with their default button.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        if (request.kind == PModalDialogs::Dialog) {
            auto *dialog = qobject_cast<PImageCompareDialog *>(request.dialog);
            ++compares;
            // With no answer left the script chooses Skip. A test that expects just one question
            // must therefore check compares as well.
            const QString wanted = compareAnswers.isEmpty() ? QStringLiteral("Skip") : compareAnswers.takeFirst();
            // "+Skip" gives all = true and the button text "Skip".
            const bool all = wanted.startsWith(QLatin1Char('+'));
            const QString text = all ? wanted.mid(1) : wanted;
            if (dialog) {
                // Ticked before the click, because the click settles the dialog's result.
                dialog->forAllBox()->setChecked(all);
                for (QAbstractButton *b : dialog->buttonBox()->buttons())
                    if (b->text() == text)
                        b->click();
                // Read after the click, when the dialog has set it. This number stands in for the
                // return value of a dialog that was never run.
                reply.number = dialog->choice;
            }
            return reply;
        }
        asked << request.title + QLatin1Char('|') + request.text;
        reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        return reply;
    });
    const QString plugins = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    QVERIFY(QDir().mkpath(plugins));
    // The plug-in must be in the folder before loadPlugins() looks there. QFile::copy() doesn't
    // overwrite, so this also fails if an earlier copy is still present.
    QVERIFY(QFile::copy(PRISMEL_PLUGIN_FIXTURES "/fixture_v11.so", plugins + "/fixture_v11.so"));
    f.hub->pluginContext->loadPlugins();
    listener = f.hub->pluginContext->findPlugin("fixture.eleven", PPluginContext::ById);
    // events() uses the listener without checking it, so a plug-in that didn't load stops the run
    // here.
    QVERIFY(listener && listener->isEnabled() && listener->instance());
    PConfigurationContext *c = f.hub->configuration;
    c->scene = folderFor(QStringLiteral("Scenes"));
    // The lists are emptied first, so that the test's own folders are the only ones configured and
    // files opened in copy mode land where the tests look.
    c->texture_folders.clear();
    c->environment_folders.clear();
    PConfigurationContext::makeDefaultFolder(c->texture_folders, folderFor(QStringLiteral("Textures")));
    PConfigurationContext::makeDefaultFolder(c->environment_folders, folderFor(QStringLiteral("Environments")));
}

void TestSceneSaving::cleanupTestCase()
{
    PModalDialogs::setScript({});
    f.stop();
}

// Clears only what the script records and uses. The revision settings, the engine's counter and
// the files in work carry over from one test to the next.
void TestSceneSaving::init()
{
    asked.clear();
    compareAnswers.clear();
    compares = 0;
}

void TestSceneSaving::revisions_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<int>("saves");
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<int>("nextCounter");
    // The new copy gets number 7 and joins 1 to 6. Of these seven the five highest stay, 3 to 7,
    // and the counter moves on to 8.
    QTest::newRow("counter 7, five kept") << true << 5 << 7 << QList<int>{1, 2, 3, 4, 5, 6} << 1
                                         << QList<int>{3, 4, 5, 6, 7} << 8;
    // Counting starts at 0, so three saves make revisions 0, 1 and 2. Keeping two drops revision
    // 0.
    QTest::newRow("three saves, two kept") << true << 2 << 0 << QList<int>{} << 3 << QList<int>{1, 2} << 3;
    // The counter goes up with each save even if no revision is made: 4 + 2 = 6.
    QTest::newRow("revisions off") << false << 5 << 4 << QList<int>{} << 2 << QList<int>{} << 6;
    // Numbers 2 and 3 are taken, so the counter skips past them. The copy becomes 4 and the old
    // revisions aren't overwritten.
    QTest::newRow("counter behind the files") << true << 5 << 2 << QList<int>{2, 3} << 1 << QList<int>{2, 3, 4}
                                              << 5;
    // 0 is a valid revision number. A limit of 0 removes the old revision but not the one this
    // save has just made.
    QTest::newRow("none kept but the new one") << true << 0 << 1 << QList<int>{0} << 1 << QList<int>{1} << 2;
}

void TestSceneSaving::revisions()
{
    QFETCH(bool, enabled);
    QFETCH(int, keep);
    QFETCH(int, counter);
    QFETCH(QList<int>, existing);
    QFETCH(int, saves);
    QFETCH(QList<int>, left);
    QFETCH(int, nextCounter);
    QTemporaryDir folder;
    const QString car = folder.filePath("car.bip");
    QVERIFY(writeBytes(car, "the first car\n"));
    QVERIFY(writeBytes(car + ".bak", "backup\n"));
    for (int n : existing)
        QVERIFY(writeBytes(car + '.' + QString::number(n), "old revision\n"));
    // The settings and the counter are left over from the row before, so each row sets all three
    // before it saves.
    f.hub->configuration->enable_backup_versions = enabled;
    f.hub->configuration->max_revisions = keep;
    setSceneRevisionCounter(f.rc->generalApi, counter);

    for (int i = 0; i < saves; ++i)
        QVERIFY(save(car, true));

    QStringList expected;
    for (int n : left)
        expected << QStringLiteral("car.bip.%1").arg(n);
    QCOMPARE(revisionFiles(car), expected);
    QCOMPARE(sceneRevisionCounter(f.rc->generalApi), nextCounter);
    // A name without a number at the end is no revision, so pruning must leave it alone.
    QCOMPARE(readBytes(car + ".bak"), QByteArray("backup\n"));
    // The scene file is the engine's, and the first revision made keeps what was there before.
    QVERIFY(readBytes(car).startsWith("//---orvane:tvo:"));
    // Holds for the rows with existing revisions, which save once: the newest copy is the text
    // written above. In the row with three saves that text went into revision 0, which has been
    // pruned by then.
    if (enabled && !existing.isEmpty())
        QCOMPARE(readBytes(car + '.' + QString::number(left.last())), QByteArray("the first car\n"));
    QVERIFY(asked.isEmpty());
}

void TestSceneSaving::previewReachesTheCache()
{
    QTemporaryDir folder;
    const QString car = folder.filePath("icon.bip");
    // "Save as" to a new name: no revision, but the counter moves on.
    f.hub->configuration->enable_backup_versions = true;
    setSceneRevisionCounter(f.rc->generalApi, 3);
    // An uncommon size, so that the picture read back below can be recognised as this one.
    const QByteArray png = pngBytes(24, 12);
    QVERIFY(PMainWindow::saveSceneFile(f.hub, nullptr, car, true, true, true,
                                       [&] { QVERIFY(PMainWindow::setSceneIcon(f.hub, png)); }));
    // There was no file under the new name, hence nothing to keep as a revision.
    QCOMPARE(revisionFiles(car), QStringList());
    QCOMPARE(sceneRevisionCounter(f.rc->generalApi), 4);
    // The icon is read by two routes: straight from the saved file, and through the cache, which
    // must have picked up the new picture.
    QCOMPARE(revisionPreview(car).size(), QSize(24, 12));
    QCOMPARE(f.hub->pixmapCache->pixmap(car).size(), QSize(24, 12));
    // Called with (false, false) this only reads the flag, while (false, true) raises it, as the
    // failing save below does.
    QVERIFY(!f.rc->generalApi->modified_flag(false, false));
    QCOMPARE(events().count("1:" + car), 1);

    // A save that tells no plug-in (a package's own save) leaves the list as it was.
    const QStringList before = events();
    // The last bool is false here, unlike in save().
    QVERIFY(PMainWindow::saveSceneFile(f.hub, nullptr, car, true, false, false, {}));
    QCOMPARE(events(), before);
}

void TestSceneSaving::failedWriteKeepsTheOldFile()
{
    QTemporaryDir folder;
    const QString car = folder.filePath("full.bip");
    const QByteArray old = "an old scene that must survive\n";
    QVERIFY(writeBytes(car, old));
    // With a revision made first: the scene file itself must still be there afterwards.
    f.hub->configuration->enable_backup_versions = true;
    f.hub->configuration->max_revisions = 5;
    // With the counter at 1 the revision gets the name full.bip.1.
    setSceneRevisionCounter(f.rc->generalApi, 1);
    f.rc->generalApi->modified_flag(false, true);

    // The limit holds for every thread of the process, the engine's render thread too.
    std::signal(SIGXFSZ, SIG_IGN);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with EFBIG instead, and the save can report it.
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    rlimit small = before;
    // Only the soft limit is lowered, so the process may raise it again. 256 bytes leave room for
    // the revision, a copy of 31 bytes, but not for the engine's scene.
    small.rlim_cur = 256;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const QStringList told = events();
    // The result is kept and checked later. A failing QVERIFY returns at once, and the limit would
    // then stay in force for the rest of the run.
    const bool saved = save(car, true);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &before) == 0);
    // Plug-ins hear only of saves that worked.
    QCOMPARE(events(), told);

    QVERIFY(!saved);
    QCOMPARE(readBytes(car), old);
    // The flag raised before the save must still be up, because the changes are not on disk.
    QVERIFY(f.rc->generalApi->modified_flag(false, false));
    QVERIFY(f.hub->pixmapCache->pixmap(car).isNull());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QStringLiteral("could not be saved")), qPrintable(asked.first()));
    // Both names hold the old text afterwards, so making the revision didn't take the scene file
    // away.
    QCOMPARE(filesIn(folder.path()), (QStringList{"full.bip", "full.bip.1"}));
    QCOMPARE(readBytes(car + ".1"), old);
}

// Last: the engine is left without its render thread.
void TestSceneSaving::saveWithoutRenderThreadFails()
{
    QTemporaryDir folder;
    const QString car = folder.filePath("stopped.bip");
    // Nothing starts rendering again after this, so no later test could save.
    f.rc->generalApi->stop_rendering();
    QVERIFY(!save(car, false));
    QVERIFY(!QFileInfo::exists(car));
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first().contains(QStringLiteral("could not be saved")));
}

void TestSceneSaving::packageOfSharedTexture()
{
    QStringList present, missing;
    PMainWindow::packageFiles(f.hub, scenePath, present, missing);
    QVERIFY(!present.isEmpty());
    QCOMPARE(present.first(), scenePath);
    QStringList names;
    for (const QString &file : present)
        names << QFileInfo(file).fileName();
    // Both materials name wood.png, yet it goes into the package once.
    QCOMPARE(names.count(QStringLiteral("wood.png")), 1);

    const QString written = package(QStringLiteral("shared.prp"), present);
    QVERIFY(!written.isEmpty());
    const QByteArray bytes = readBytes(written);
    // A package is a zip with this mark at its very end, and it must still open as an ordinary
    // zip.
    QVERIFY(bytes.endsWith("PRISMEL.PACKAGE"));
    Zip zip(written, false, false);
    const QList<ZipEntryInfo> entries = zip.entries();
    QStringList entryNames;
    for (const ZipEntryInfo &e : entries)
        entryNames << e.name;
    // Entries carry bare file names in the order the files were given, so the scene is the first
    // entry.
    QCOMPARE(entryNames, names);

    // And back: the scene unchanged beside its one texture.
    const QString target = folderFor(QStringLiteral("shared-open"));
    QCOMPARE(PMainWindow::extractPackage(f.hub, nullptr, written, false, target), target + "/shared.bip");
    QCOMPARE(readBytes(target + "/shared.bip"), readBytes(scenePath));
    QCOMPARE(readBytes(target + "/wood.png"), readBytes(f.programDir.filePath("wood.png")));
    QCOMPARE(compares, 0);
}

void TestSceneSaving::packageRoundTrip_data()
{
    QTest::addColumn<bool>("copyMode");
    QTest::newRow("keep in one folder") << false;
    QTest::newRow("copy to the library folders") << true;
}

void TestSceneSaving::packageRoundTrip()
{
    QFETCH(bool, copyMode);
    const QString tag = copyMode ? QStringLiteral("copy") : QStringLiteral("keep");
    // The tag is part of every name, which keeps the two rows apart in the shared work folder.
    const QStringList files = source({tag + ".bip", tag + "-wood.png"});
    const QString written = package(tag + ".prp", files);
    QVERIFY(!written.isEmpty());
    // A folder of the package's name with a user's file in it is no business of the opener.
    const QString userFolder = folderFor("Scenes/" + tag);
    QVERIFY(writeBytes(userFolder + "/mine.txt", "mine"));

    const QString target = folderFor("target-" + tag);
    // Copy mode gets no target, since its destinations come from the configured library folders.
    const QString scene = PMainWindow::extractPackage(f.hub, nullptr, written, copyMode, copyMode ? QString() : target);
    const QString sceneFolder = copyMode ? path("Scenes") : target;
    const QString imageFolder = copyMode ? path("Textures") : target;
    QCOMPARE(scene, QDir(sceneFolder).filePath(tag + ".bip"));
    QCOMPARE(readBytes(scene), "new " + (tag + ".bip").toUtf8());
    QCOMPARE(readBytes(imageFolder + '/' + tag + "-wood.png"), "new " + (tag + "-wood.png").toUtf8());
    QCOMPARE(readBytes(userFolder + "/mine.txt"), QByteArray("mine"));
    QCOMPARE(filesIn(userFolder), QStringList{"mine.txt"});
    if (copyMode)
        QVERIFY(filesIn(path("Scenes")).contains(tag + ".bip"));
    QCOMPARE(compares, 0);
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
}

void TestSceneSaving::copyModeRoutesByKind()
{
    // One file for each route in copy mode: the .exr goes to the environments, .png and .ies go to
    // the textures, and the .txt has no place and is dropped.
    const QStringList files = source({"route.bip", "sky.exr", "spot.ies", "notes.txt", "decal.png"});
    const QString written = package("route.prp", files);
    QVERIFY(!written.isEmpty());
    // Earlier tests have left scenes here, so the check at the end compares against this listing.
    const QStringList scenesBefore = filesIn(path("Scenes"));
    const QString scene = PMainWindow::extractPackage(f.hub, nullptr, written, true, QString());
    QCOMPARE(scene, path("Scenes/route.bip"));
    QCOMPARE(readBytes(path("Environments/sky.exr")), QByteArray("new sky.exr"));
    QCOMPARE(readBytes(path("Textures/spot.ies")), QByteArray("new spot.ies"));
    QCOMPARE(readBytes(path("Textures/decal.png")), QByteArray("new decal.png"));
    QVERIFY(!QFileInfo::exists(path("Textures/notes.txt")));
    QVERIFY(!QFileInfo::exists(path("Environments/notes.txt")));
    // Only the scene came in: the working folder went, with the file nobody wanted.
    QStringList expected = scenesBefore;
    if (!expected.contains("route.bip"))
        expected << "route.bip";
    expected.sort();
    QCOMPARE(filesIn(path("Scenes")), expected);
}

void TestSceneSaving::skipForAll()
{
    const QString target = folderFor("skip-all");
    for (const char *n : {"a.png", "b.png", "c.png"})
        QVERIFY(writeBytes(target + '/' + n, QByteArray("mine ") + n));
    const QString written = package("skip.prp", source({"skip.bip", "a.png", "b.png", "c.png"}));
    QVERIFY(!written.isEmpty());
    compareAnswers = QStringList{"+Skip"};
    const QString scene = PMainWindow::extractPackage(f.hub, nullptr, written, false, target);
    QCOMPARE(scene, target + "/skip.bip");
    // This count is the real proof. The script falls back to Skip when it has no answers left, so
    // the files would look the same if the dialog had come up three times.
    QCOMPARE(compares, 1);
    for (const char *n : {"a.png", "b.png", "c.png"})
        QCOMPARE(readBytes(target + '/' + n), QByteArray("mine ") + n);
}

void TestSceneSaving::keepModeAsksForSameNamedScene_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("overwrite") << "Overwrite" << QByteArray("new same.bip");
    // Skipping keeps the user's scene, and that scene is then the one opened: the path returned is
    // the same for both answers, and only the content differs.
    QTest::newRow("skip") << "Skip" << QByteArray("my own scene");
}

void TestSceneSaving::keepModeAsksForSameNamedScene()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, content);
    const QString target = folderFor("same-" + answer);
    QVERIFY(writeBytes(target + "/same.bip", "my own scene"));
    const QString written = package("same.prp", source({"same.bip"}));
    QVERIFY(!written.isEmpty());
    compareAnswers = QStringList{answer};
    const QString scene = PMainWindow::extractPackage(f.hub, nullptr, written, false, target);
    QCOMPARE(compares, 1);
    QCOMPARE(scene, target + "/same.bip");
    QCOMPARE(readBytes(target + "/same.bip"), content);
}

void TestSceneSaving::overwriteDoesNotFollowLinks()
{
    const QString target = folderFor("linked");
    const QString victim = path("victim.png");
    QVERIFY(writeBytes(victim, "precious"));
    // a.png in the target is a link to a file elsewhere. Overwriting must replace the link itself;
    // writing through it would change victim.png.
    QVERIFY(QFile::link(victim, target + "/a.png"));
    const QString written = package("linked.prp", source({"linked.bip", "a.png"}));
    QVERIFY(!written.isEmpty());
    compareAnswers = QStringList{"Overwrite"};
    QVERIFY(!PMainWindow::extractPackage(f.hub, nullptr, written, false, target).isEmpty());
    QCOMPARE(readBytes(victim), QByteArray("precious"));
    QVERIFY(!QFileInfo(target + "/a.png").isSymLink());
    QCOMPARE(readBytes(target + "/a.png"), QByteArray("new a.png"));
}

void TestSceneSaving::craftedPackages_data()
{
    QTest::addColumn<QList<CraftedEntry>>("entries");
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<QString>("message"); // empty: nothing to say
    QTest::addColumn<QStringList>("extracted");
    const CraftedEntry scene{"evil.bip", "//---orvane:tvo:6---\n"};
    // Points into work/outside, a folder the test can list to see whether anything was written
    // there.
    const QByteArray absolute = QFile::encodeName(path("outside/abs.bip"));
    // Neither name may leave the target, and "../evil.bip" doesn't count as the package's scene in
    // spite of its ending.
    QTest::newRow("parent folder") << QList<CraftedEntry>{{"../outside.png", "x"}, {"../evil.bip", "x"}} << false
                                   << "holds no scene" << QStringList();
    QTest::newRow("absolute path") << QList<CraftedEntry>{{absolute, "x"}} << false << "holds no scene"
                                   << QStringList();
    QTest::newRow("no scene") << QList<CraftedEntry>{{"only.png", "x"}} << false << "holds no scene"
                              << QStringList();
    // The third value is goodChecksum. The scene is found by name but its data doesn't match, so
    // the message differs from that of a package without a scene.
    QTest::newRow("damaged scene") << QList<CraftedEntry>{{"evil.bip", "//---orvane", false}} << false
                                   << "could not be extracted" << QStringList();
    // The whole zip is 4227 bytes, so half of it, 2113, ends inside the data of wood.png. The
    // directory and the end record are gone.
    QTest::newRow("truncated") << QList<CraftedEntry>{scene, {"wood.png", QByteArray(4000, 'w')}} << true
                               << "could not be read" << QStringList();
    // A hostile entry beside a good scene is left out and the rest opens.
    QTest::newRow("folder part") << QList<CraftedEntry>{{"sub/inner.png", "x"}, scene} << false
                                 << "outside the target folder" << QStringList{"evil.bip"};
    // The entry is unpacked as an ordinary file holding the text "../outside". It is no reason for
    // a message, but no link may appear.
    QTest::newRow("link entry") << QList<CraftedEntry>{{"link.png", "../outside", true, true}, scene} << false
                                << QString() << QStringList{"evil.bip", "link.png"};
}

void TestSceneSaving::craftedPackages()
{
    QFETCH(QList<CraftedEntry>, entries);
    QFETCH(bool, truncate);
    QFETCH(QString, message);
    QFETCH(QStringList, extracted);
    // Counts the rows, giving each its own folder below crafted.
    static int run = 0;
    const QString outside = folderFor("outside");
    const QStringList outsideBefore = filesIn(outside);
    const QString folder = folderFor(QStringLiteral("crafted/%1").arg(++run));
    // The target lies inside the row's folder, so a name with "../" would land beside evil.prp,
    // where the listing of that folder shows it.
    const QString target = folderFor(QStringLiteral("crafted/%1/target").arg(run));
    QByteArray bytes = craftedZip(entries);
    if (truncate)
        bytes.truncate(bytes.size() / 2);
    const QString crafted = folder + "/evil.prp";
    QVERIFY(writeBytes(crafted, bytes));

    const QString scene = PMainWindow::extractPackage(f.hub, nullptr, crafted, false, target);
    // A path comes back exactly when the scene was extracted.
    QCOMPARE(scene.isEmpty(), !extracted.contains("evil.bip"));
    if (message.isEmpty())
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join('\n')));
    else
        QVERIFY2(asked.join('\n').contains(message), qPrintable(asked.join('\n')));
    QCOMPARE(filesIn(target), extracted);
    for (const QString &name : extracted)
        QVERIFY(!QFileInfo(target + '/' + name).isSymLink());
    QCOMPARE(filesIn(outside), outsideBefore);
    QCOMPARE(filesIn(folder), (QStringList{"evil.prp", "target"}));

    // Copy mode: nothing reaches the library folders, no working folder is left behind.
    const QStringList scenesBefore = filesIn(path("Scenes"));
    const QStringList texturesBefore = filesIn(path("Textures"));
    const QString copied = PMainWindow::extractPackage(f.hub, nullptr, crafted, true, QString());
    QCOMPARE(copied.isEmpty(), scene.isEmpty());
    // evil.bip may be in the library already from an earlier row. The listing then stays as it
    // was, and the script answers the conflict with Skip.
    QStringList scenesAfter = scenesBefore;
    if (!copied.isEmpty() && !scenesAfter.contains("evil.bip"))
        scenesAfter << "evil.bip";
    scenesAfter.sort();
    QCOMPARE(filesIn(path("Scenes")), scenesAfter);
    // Checked only for refused packages: beside a good scene, a picture from the package may
    // properly arrive among the textures.
    if (copied.isEmpty())
        QCOMPARE(filesIn(path("Textures")), texturesBefore);
    QCOMPARE(filesIn(outside), outsideBefore);
}

void TestSceneSaving::failedPackageWriteKeepsOldPackage()
{
    const QString old = path("kept.prp");
    QVERIFY(writeBytes(old, "an older package"));
    // The first file exists and the second doesn't, so the package fails as a whole even though
    // part of it could be written.
    const QStringList files{source({"kept.bip"}).first(), path("no-such-texture.png")};
    QVERIFY(!PMainWindow::writePackage(old, files, nullptr));
    // The failed attempt must leave the package that stood under this name untouched.
    QCOMPARE(readBytes(old), QByteArray("an older package"));
    QVERIFY(asked.join('\n').contains(QStringLiteral("Could not write the package")));
    for (const QString &name : filesIn(work.path()))
        QVERIFY2(!name.startsWith(".kept.prp"), qPrintable(name));
}

QTEST_MAIN(TestSceneSaving)
#include "test_scene_saving.moc"

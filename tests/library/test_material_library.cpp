// The material library on the real engine: loading files with and without stored thumbnails,
// the incompatible-files notice, renames, moves, saving scene materials, the "material:" images
// of rich text, the hand-over of the materials to the loaded scene and the load's own
// progress dialog.
#include "library_fixture.h"

#include "../common/screenshot.h"
#include "../scene_camera/scene_fixture.h"
#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "engine/orvRT_api_base.h"
#include "engine/orvRT_material_file.h"
#include "library/PChooseLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "library/PMaterialLibraryItem.h"

#include <orv/material.h>

#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMap>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <memory>

namespace {

// The materials API as the library sees it, counting what it is asked to do; reads can be
// held until the test lets them go.
class CountingApi : public orvRT_api_base
{
public:
    using orvRT_api_base::orvRT_api_base;
    // The counters are atomic because calls can come in on the library's worker thread while the
    // test reads them on the GUI thread. lastQuality starts at -1, which means that no preview has
    // begun yet.
    std::atomic<int> begins{0}, lastQuality{-1}, writes{0}, reads{0};
    std::atomic<bool> holdReads{false};
    orvRT_material_file *read_material_file(const char *path) override
    {
        // Counted before the wait, so a read that is being held already shows up in the counter.
        ++reads;
        // Polls in steps of 10 ms and gives up after a nominal 120000 ms times the scale factor,
        // then reads as usual. A test that never clears holdReads thus ends with a failed check
        // instead of hanging in the worker thread.
        for (int waited = 0; holdReads.load() && waited < 120000 * PRISMEL_TEST_TIME_SCALE; waited += 10)
            QThread::msleep(10);
        return orvRT_api_base::read_material_file(path);
    }
    bool write_material_file(const char *path, int version, const char *const *names, orvMaterial *const *materials,
                             int count, const unsigned char *icon, int size) override
    {
        // Counts attempts, not successes: the number goes up even when the base class returns
        // false. A test that expects 0 therefore proves that no write was tried at all.
        ++writes;
        return orvRT_api_base::write_material_file(path, version, names, materials, count, icon, size);
    }
    void begin_material_preview(int quality) override
    {
        // One call opens a whole batch of previews, so begins counts batches and not materials.
        // Rendering two thumbnails together gives begins 1 and writes 2.
        ++begins;
        lastQuality = quality;
        orvRT_api_base::begin_material_preview(quality);
    }
};

// Builds a version 4 material file with one block per name; each block defines a metal shader
// without parameters and points to it as #1. {"First", "Second"} gives a single file with two
// materials. Names are put between the quotes without escaping, so a name must not hold a double
// quote.
QByteArray materialText(const QStringList &names)
{
    QByteArray text("//--orv:mat:4--\n");
    for (const QString &name : names)
        text += "#define material \"" + name.toUtf8() + "\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n";
    return text;
}

// Makes a stored thumbnail in the form the library files use: the character '0' followed by a
// complete PNG. The picture has one flat colour, so a single pixel is enough to tell later which
// thumbnail is on screen or whether it was rendered anew.
QByteArray pngBlock(QRgb colour)
{
    QImage image(PMaterialLibrary::thumbnailSize, PMaterialLibrary::thumbnailSize, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The prefix is the digit character, not a zero byte. Whoever decodes the block has to drop
    // this first byte, because image loaders look for the PNG signature at the very start.
    return QByteArray("0") + bytes;
}

// Carries data both ways between a test and the dialog script: the test sets tick before the load,
// and the script fills in the other three when a dialog comes up.
struct Notice
{
    int shown = 0;
    QString text;
    bool tick = false;
    bool onGuiThread = false;
};

} // namespace

// One running engine serves the whole class, while each test row gets its own CountingApi in front
// of the real materials API. Materials read into the engine by one test can still be there in the
// next, so tests that depend on a name being unknown must pick a fresh one.
class TestMaterialLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loadRendersMissingThumbnailsAndNamesIncompatibleFiles_data();
    void loadRendersMissingThumbnailsAndNamesIncompatibleFiles();
    void readOnlyFolderAndNewerFormatKeepTheirBytes();
    void loadWithoutWorkerAndSecondUpdateListOnce();
    void rescanFindsAddedAndVanishedFiles();
    void rename_data();
    void rename();
    void renameOntoExistingFileFails();
    void moves();
    void saveSceneMaterialsNeverReplacesAFile();
    void saveWithoutFolderAsksForOne_data();
    void saveWithoutFolderAsksForOne();
    void freeFileName_data();
    void freeFileName();
    void materialImagesInRichText();
    void highQualityRendersAgain();
    void shareHappensOnce_data();
    void shareHappensOnce();
    void guiThreadLoadShowsProgress();

private:
    // A version 3 library file holding one material, with a stored thumbnail when block is
    // not empty.
    bool writeMaterialFile(const QString &path, const QString &name, const QByteArray &block);
    // Returns a library whose worker is already running. A test that needs a library without a
    // worker has to construct it directly.
    std::unique_ptr<PMaterialLibrary> libraryOver(const QList<PLibraryFolder *> &roots);
    void answerNotices(Notice &notice);
    QList<PMaterialLibraryItem *> listed(PMaterialLibrary &library);

    SceneFixture fixture;
    // Shared by all tests of the class and kept apart from the library folders, so the
    // hand-written source files never turn up in a scan.
    QTemporaryDir seeds;
    // Borrowed from the engine: kept to put it back after each test, and used by the tests for
    // reads and writes that must neither be counted nor held.
    orvRT_api *realMaterials = nullptr;
    // Owned here, while rc->materialsApi only points to it. That pointer has to be changed back
    // before this object goes.
    std::unique_ptr<CountingApi> counting;
};

void TestMaterialLibrary::initTestCase()
{
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.rc->materialsApi);
    realMaterials = fixture.rc->materialsApi;
}

// The engine has to be stopped with its own API object in place, not with one that belongs to this
// test class.
void TestMaterialLibrary::cleanupTestCase()
{
    fixture.rc->materialsApi = realMaterials;
    fixture.stop();
}

// Qt Test calls this before every data row, so the counters start at zero and holdReads starts
// false for each. The configuration flag is reset as well, because the row that ticks the notice's
// box leaves it set to true.
void TestMaterialLibrary::init()
{
    counting = std::make_unique<CountingApi>(*realMaterials);
    fixture.rc->materialsApi = counting.get();
    fixture.hub->configuration->ignore_material_library_incompatibility = false;
    // Gives a default answer to any modal dialog a test did not expect, so that it does not wait
    // for a user. Tests that care about dialogs install their own script over this one.
    PModalDialogs::setScript([](const PModalDialogs::Request &) { return PModalDialogs::Answer(); });
}

// The order matters: the engine gets its own API back first, then the counting object is
// destroyed, so rc never holds a dangling pointer. The libraries are locals of the test functions
// and are already gone by now.
void TestMaterialLibrary::cleanup()
{
    PModalDialogs::setScript({});
    fixture.rc->materialsApi = realMaterials;
    counting.reset();
}

// Returns false as soon as the seed cannot be written or holds no material. The seed is named
// after the target's base name, so a/Twin.mtl and b/Twin.mtl both go through Twin-seed.mtl one
// after the other. As a side effect the material becomes known to the loaded scene.
bool TestMaterialLibrary::writeMaterialFile(const QString &path, const QString &name, const QByteArray &block)
{
    // The material comes from a hand-written file read into the loaded scene, the library's
    // file from the engine's writer.
    const QString seed = seeds.filePath(QFileInfo(path).completeBaseName() + "-seed.mtl");
    if (!writeBytes(seed, materialText({name})))
        return false;
    // The general API is not wrapped by CountingApi, so preparing files changes no counter and is
    // not stopped by holdReads.
    orvRT_api *general = fixture.rc->generalApi;
    orvRT_material_file *file = general->read_material_file(seed.toUtf8().constData());
    if (!file || !file->first)
        return false;
    // Kept in a variable because names stores a bare pointer into it; a temporary would be
    // destroyed before the writer reads the text.
    const QByteArray utf8 = name.toUtf8();
    const char *const names[] = {utf8.constData()};
    orvMaterial *const materials[] = {file->first->material};
    return general->write_material_file(path.toUtf8().constData(), 3, names, materials, 1,
                                        block.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(block.constData()),
                                        int(block.size()));
}

// The pattern takes in *.bip next to *.mtl, which is what lets the load come across scene files
// and name them in the incompatibility notice.
std::unique_ptr<PMaterialLibrary> TestMaterialLibrary::libraryOver(const QList<PLibraryFolder *> &roots)
{
    auto library = std::make_unique<PMaterialLibrary>(roots, QStringLiteral("*.mtl *.bip"));
    library->startUpdate();
    return library;
}

// The script stays installed after this function returns and holds the notice by reference, so the
// notice must live as long as a dialog may still come. Requests of other kinds get the default
// answer and are not counted.
void TestMaterialLibrary::answerNotices(Notice &notice)
{
    PModalDialogs::setScript([&notice](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (request.kind == PModalDialogs::Dialog && request.dialog) {
            ++notice.shown;
            notice.onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            if (auto *label = request.dialog->findChild<QLabel *>())
                notice.text = label->text();
            // Only the first dialog is pictured. It is given its preferred size beforehand, so
            // that the screenshot shows the whole text.
            if (notice.shown == 1) {
                request.dialog->resize(request.dialog->sizeHint());
                saveScreenshot(request.dialog, QStringLiteral("material_library_incompatible_files"));
            }
            // The box is set before Accepted is returned, so the caller finds the final state when
            // it looks at the dialog after its answer.
            if (auto *box = request.dialog->findChild<QCheckBox *>())
                box->setChecked(notice.tick);
            answer.number = QDialog::Accepted;
        }
        return answer;
    });
}

// Items whose material pointer is null are left out, so the result counts materials that were
// really read rather than files that were found. The order is that of allItems().
QList<PMaterialLibraryItem *> TestMaterialLibrary::listed(PMaterialLibrary &library)
{
    QList<PMaterialLibraryItem *> items;
    for (PAbstractLibraryItem *item : library.allItems()) {
        auto *material = qobject_cast<PMaterialLibraryItem *>(item);
        if (material && material->material)
            items << material;
    }
    return items;
}

// The rows vary one thing at a time: whether the user ticks the box, whether the configuration
// already silences the notice, and whether the load runs on a thread other than the GUI thread.
void TestMaterialLibrary::loadRendersMissingThumbnailsAndNamesIncompatibleFiles_data()
{
    QTest::addColumn<bool>("flagSet");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("onUpdateThread");
    QTest::newRow("notice shown") << false << false << false;
    QTest::newRow("box ticked") << false << true << false;
    QTest::newRow("flag set") << true << false << false;
    QTest::newRow("loaded on the page's update thread") << false << false << true;
}

// Four files cover the cases: Stored has a thumbnail, Bare has none, Two holds two materials, and
// scene.bip is a scene. The first two must be listed, with only Bare rendered; the last two must
// be named in the notice, unless the flag suppresses it.
void TestMaterialLibrary::loadRendersMissingThumbnailsAndNamesIncompatibleFiles()
{
    QFETCH(bool, flagSet);
    QFETCH(bool, tick);
    QFETCH(bool, onUpdateThread);
    QTemporaryDir dir;
    const QByteArray stored = pngBlock(qRgb(200, 30, 30));
    QVERIFY(writeMaterialFile(dir.filePath("Stored.mtl"), "Stored", stored));
    QVERIFY(writeMaterialFile(dir.filePath("Bare.mtl"), "Bare", QByteArray()));
    QVERIFY(writeBytes(dir.filePath("Two.mtl"), materialText({"First", "Second"})));
    QVERIFY(writeBytes(dir.filePath("scene.bip"), "//---orvane:tvo:6---\n"));
    // Taken before the library exists, since a comparison made later would miss a rewrite by the
    // worker.
    const QByteArray storedBytes = readBytes(dir.filePath("Stored.mtl"));
    fixture.hub->configuration->ignore_material_library_incompatibility = flagSet;
    Notice notice;
    notice.tick = tick;
    answerNotices(notice);

    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    // A set, because the same item may be delivered by more than one signal; its size then counts
    // distinct items.
    QSet<PAbstractLibraryItem *> shown;
    // Gone before shown is: a delivery queued from the update thread never outlives the test.
    QObject receiver;
    // The receiver lives on the GUI thread, so an emission from the update thread is queued and
    // the lambda touches shown on this thread only. Without a context object it would run directly
    // on the emitting thread.
    connect(library.get(), &PAbstractLibrary::updateImageList, &receiver,
            [&](QList<PAbstractLibraryItem *> items) { shown.unite(QSet<PAbstractLibraryItem *>(items.begin(), items.end())); });
    if (onUpdateThread) {
        std::unique_ptr<QThread> page(QThread::create([&] { library->loadLibrary(); }));
        page->start();
        // This wait keeps the GUI event loop turning, so work that the load passes to the GUI
        // thread, such as the notice, can be done meanwhile. A plain QThread::wait() would block
        // that loop.
        QTRY_VERIFY_WITH_TIMEOUT(page->isFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    } else {
        library->loadLibrary();
    }
    QTRY_VERIFY_WITH_TIMEOUT(library->updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(library->isLoaded());
    // From the update thread the lists arrive as queued signals.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 60000 * PRISMEL_TEST_TIME_SCALE);

    QStringList names;
    for (PAbstractLibraryItem *item : shown)
        names << item->name();
    names.sort();
    QCOMPARE(names, (QStringList{"Bare", "Stored"}));
    for (PMaterialLibraryItem *item : listed(*library)) {
        QCOMPARE(item->thumbnail.size(), QSize(128, 128));
        QVERIFY(!item->pixmap().isNull());
    }
    // The stored thumbnail was only decoded; the missing one was rendered into its file.
    QCOMPARE(readBytes(dir.filePath("Stored.mtl")), storedBytes);
    // Just one preview batch for four files: Stored has its picture already, and the two
    // incompatible files are not rendered.
    QCOMPARE(counting->begins.load(), 1);
    // Read back through the real API, so the check looks at what is on disk and leaves the
    // counters alone.
    orvRT_material_file *bare = realMaterials->read_material_file(dir.filePath("Bare.mtl").toUtf8().constData());
    QVERIFY(bare && bare->first);
    const QByteArray block(reinterpret_cast<const char *>(bare->first->icon), bare->first->icon_size);
    // The length 5 covers '0', the byte 0x89 and the letters P, N, G. The hex escape ends at 89
    // because P is not a hex digit.
    QVERIFY(block.startsWith(QByteArray("0\x89PNG", 5)));
    QImage fromFile;
    QVERIFY(fromFile.loadFromData(block.mid(1)));
    QCOMPARE(fromFile.size(), QSize(128, 128));

    if (flagSet) {
        QCOMPARE(notice.shown, 0);
    } else {
        // The notice may come after updateFinished() has turned true, so its arrival is waited for
        // and not just read.
        QTRY_COMPARE_WITH_TIMEOUT(notice.shown, 1, 60000 * PRISMEL_TEST_TIME_SCALE);
        QVERIFY(notice.text.startsWith("Incompatible material files have been found, please use the library import "
                                       "option to convert these files to Prismel 4.\n\n"));
        QVERIFY(notice.text.contains("\t" + dir.filePath("Two.mtl") + "\n"));
        QVERIFY(notice.text.contains("\t" + dir.filePath("scene.bip") + "\n"));
        QVERIFY(!notice.text.contains("Bare.mtl"));
        // The flag started as false, so it must now equal the box: true after "box ticked", still
        // false in the other rows that show the notice.
        QCOMPARE(fixture.hub->configuration->ignore_material_library_incompatibility, tick);
        // A dialog belongs to the GUI thread, wherever the load ran.
        QVERIFY(notice.onGuiThread);
    }
}

// Both files lack a thumbnail, so both need rendering, yet neither may be written: Locked lies in
// the read-only root, and Newer is in the version 4 format. The pictures have to exist in memory
// only.
void TestMaterialLibrary::readOnlyFolderAndNewerFormatKeepTheirBytes()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("shared"));
    QDir().mkpath(dir.filePath("mine"));
    QVERIFY(writeMaterialFile(dir.filePath("shared/Locked.mtl"), "Locked", QByteArray()));
    QVERIFY(writeBytes(dir.filePath("mine/Newer.mtl"), materialText({"Newer"})));
    const QByteArray locked = readBytes(dir.filePath("shared/Locked.mtl"));
    const QByteArray newer = readBytes(dir.filePath("mine/Newer.mtl"));

    auto library = libraryOver({new PLibraryFolder(dir.filePath("mine"), false, false),
                                new PLibraryFolder(dir.filePath("shared"), true, true)});
    library->loadLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(library->updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);

    const QList<PMaterialLibraryItem *> items = listed(*library);
    QCOMPARE(items.size(), 2);
    for (PMaterialLibraryItem *item : items)
        QVERIFY2(!item->pixmap().isNull(), qPrintable(item->path()));
    QCOMPARE(readBytes(dir.filePath("shared/Locked.mtl")), locked);
    QCOMPARE(readBytes(dir.filePath("mine/Newer.mtl")), newer);
    // Unchanged bytes alone would also result from a write that failed; the zero count shows that
    // none was attempted.
    QCOMPARE(counting->writes.load(), 0);
}

// A load without a worker has to be complete when loadLibrary() returns, hence the checks without
// waiting. The worker started afterwards goes over the same folder again and must recognise the
// item and the subfolder instead of adding them a second time.
void TestMaterialLibrary::loadWithoutWorkerAndSecondUpdateListOnce()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Sub"));
    QVERIFY(writeMaterialFile(dir.filePath("Sub/Only.mtl"), "Only", pngBlock(qRgb(3, 3, 3))));
    PMaterialLibrary library({new PLibraryFolder(dir.path(), false, false)}, QStringLiteral("*.mtl *.bip"));
    // An import may need the library before anyone started the worker: it reads in place.
    library.loadLibrary();
    QVERIFY(library.isLoaded());
    QCOMPARE(library.allItems().size(), 1);
    library.startUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(library.updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(library.allItems().size(), 1);
    QCOMPARE(library.rootFolders().first()->children.size(), 1);
    QCOMPARE(listed(library).size(), 1);
}

// Starts with Keep, Gone and Old/Inside, then deletes Gone and the folder Old and adds New/Fresh.
// The rescan has to report both losses, including the one inside the vanished folder, and end with
// Keep and Fresh.
void TestMaterialLibrary::rescanFindsAddedAndVanishedFiles()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Old"));
    QVERIFY(writeMaterialFile(dir.filePath("Keep.mtl"), "Keep", pngBlock(qRgb(5, 5, 5))));
    QVERIFY(writeMaterialFile(dir.filePath("Gone.mtl"), "Gone", pngBlock(qRgb(6, 6, 6))));
    QVERIFY(writeMaterialFile(dir.filePath("Old/Inside.mtl"), "Inside", pngBlock(qRgb(7, 7, 7))));
    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    library->loadLibrary();
    QCOMPARE(listed(*library).size(), 3);
    // Connected only after the first load, so the lists start empty and hold what the rescan
    // reports.
    QList<PAbstractLibraryItem *> removed, updated;
    connect(library.get(), &PAbstractLibrary::removeImages, this,
            [&](QList<PAbstractLibraryItem *> items) { removed += items; });
    connect(library.get(), &PAbstractLibrary::updateImageList, this,
            [&](QList<PAbstractLibraryItem *> items) { updated += items; });

    QVERIFY(QFile::remove(dir.filePath("Gone.mtl")));
    QVERIFY(QDir(dir.filePath("Old")).removeRecursively());
    QDir().mkpath(dir.filePath("New"));
    // A stored thumbnail that does not decode is rendered again and written back.
    QVERIFY(writeMaterialFile(dir.filePath("New/Fresh.mtl"), "Fresh", QByteArray("0not a picture")));
    library->scanForUpdates(nullptr);

    // Gone and Inside make two. Only the number is checked; the pointers are not followed, since
    // the items have left the library.
    QCOMPARE(removed.size(), 2);
    QStringList names;
    for (PMaterialLibraryItem *item : listed(*library))
        names << item->name();
    names.sort();
    QCOMPARE(names, (QStringList{"Fresh", "Keep"}));
    PLibraryFolder *root = library->rootFolders().first();
    // The count is one before and after the rescan, so the name is compared too: Old must have
    // gone and New must have come.
    QCOMPARE(root->children.size(), 1);
    QCOMPARE(root->children.first()->name(), QStringLiteral("New"));
    // One batch and one write, both for Fresh. Keep has a thumbnail that decodes and must cause
    // neither.
    QCOMPARE(counting->begins.load(), 1);
    QCOMPARE(counting->writes.load(), 1);
    orvRT_material_file *fresh = realMaterials->read_material_file(dir.filePath("New/Fresh.mtl").toUtf8().constData());
    QVERIFY(fresh && fresh->first);
    QVERIFY(QByteArray(reinterpret_cast<const char *>(fresh->first->icon), fresh->first->icon_size).startsWith("0\x89PNG"));
    // A lower bound only, because the list adds up over all signals and an item may appear in
    // several of them.
    QVERIFY(updated.size() >= 2);
}

// An empty fileName stands for a refused rename. The other rows show that .mtl is appended unless
// the name already ends with it in any letter case.
void TestMaterialLibrary::rename_data()
{
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("suffix added") << "Gold" << "Gold.mtl";
    QTest::newRow("suffix kept as typed") << "Gold.MTL" << "Gold.MTL";
    QTest::newRow("separator refused") << "sub/Gold" << "";
    QTest::newRow("empty refused") << "" << "";
}

void TestMaterialLibrary::rename()
{
    QFETCH(QString, newName);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    // The folder sub exists, so "sub/Gold" would be a possible path. The refusal must come from
    // the separator in the name, not from a missing directory.
    QDir().mkpath(dir.filePath("sub"));
    QVERIFY(writeMaterialFile(dir.filePath("Silver.mtl"), "Silver", pngBlock(qRgb(180, 180, 190))));
    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    library->loadLibrary();
    QList<PMaterialLibraryItem *> items = listed(*library);
    QCOMPARE(items.size(), 1);
    PMaterialLibraryItem *item = items.first();

    const bool renamed = library->renameItem(item, newName);
    QCOMPARE(renamed, !fileName.isEmpty());
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (!renamed) {
        QCOMPARE(files, QStringList{"Silver.mtl"});
        QCOMPARE(item->path(), dir.filePath("Silver.mtl"));
        QCOMPARE(item->name(), QStringLiteral("Silver"));
        return;
    }
    QCOMPARE(files, QStringList{fileName});
    QCOMPARE(item->path(), dir.filePath(fileName));
    // The name is kept exactly as typed, while the suffix is added to the file name only: "Gold"
    // stays "Gold" in Gold.mtl, and "Gold.MTL" is both the item's name and the file's.
    QCOMPARE(item->name(), newName);
    // The file now holds the material under its new name, with the thumbnail.
    orvRT_material_file *file = realMaterials->read_material_file(item->path().toUtf8().constData());
    QVERIFY(file && file->first && !file->first->next);
    QCOMPARE(QString::fromUtf8(file->first->name), newName);
    QVERIFY(QByteArray(reinterpret_cast<const char *>(file->first->icon), file->first->icon_size).startsWith("0\x89PNG"));
}

// The target exists with foreign content. The rename has to fail as a whole: target and source
// keep their bytes, and the item keeps its path.
void TestMaterialLibrary::renameOntoExistingFileFails()
{
    QTemporaryDir dir;
    QVERIFY(writeMaterialFile(dir.filePath("Silver.mtl"), "Silver", pngBlock(qRgb(180, 180, 190))));
    QVERIFY(writeBytes(dir.filePath("Gold.mtl"), "someone else's gold"));
    const QByteArray silver = readBytes(dir.filePath("Silver.mtl"));
    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    library->loadLibrary();
    PMaterialLibraryItem *item = listed(*library).value(0);
    QVERIFY(item);
    // Has to come before the call that warns. Qt Test also fails the test if the announced message
    // never appears, so this line checks the warning as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not rename material file from "));
    QVERIFY(!library->renameItem(item, QStringLiteral("Gold")));
    QCOMPARE(readBytes(dir.filePath("Gold.mtl")), QByteArray("someone else's gold"));
    // The whole content is compared, because a successful rename also changes the material name
    // stored in the file; a rename stopped halfway would show here.
    QCOMPARE(readBytes(dir.filePath("Silver.mtl")), silver);
    QCOMPARE(item->path(), dir.filePath("Silver.mtl"));
}

// Sets up a plain move, a move to the same folder, a move onto an existing file and a move out of
// a read-only root. Metals starts empty and must be in the folder tree all the same.
void TestMaterialLibrary::moves()
{
    QTemporaryDir dir;
    for (const char *folder : {"mine/Metals", "mine/Woods", "shared"})
        QDir().mkpath(dir.filePath(folder));
    QVERIFY(writeMaterialFile(dir.filePath("mine/Chrome.mtl"), "Chrome", pngBlock(qRgb(200, 200, 200))));
    QVERIFY(writeMaterialFile(dir.filePath("mine/Oak.mtl"), "Oak", pngBlock(qRgb(120, 80, 30))));
    QVERIFY(writeMaterialFile(dir.filePath("shared/Brass.mtl"), "Brass", pngBlock(qRgb(180, 150, 60))));
    QVERIFY(writeBytes(dir.filePath("mine/Woods/Oak.mtl"), "another oak"));
    auto library = libraryOver({new PLibraryFolder(dir.filePath("mine"), false, false),
                                new PLibraryFolder(dir.filePath("shared"), true, true)});
    library->loadLibrary();
    PLibraryFolder *mine = library->rootFolders().first();
    PLibraryFolder *metals = mine->findChild(QStringLiteral("Metals"), false);
    PLibraryFolder *woods = mine->findChild(QStringLiteral("Woods"), false);
    QVERIFY(metals && woods);
    QMap<QString, PMaterialLibraryItem *> byName;
    for (PMaterialLibraryItem *item : listed(*library))
        byName.insert(item->name(), item);
    // Three, though four .mtl files lie on disk: the text in Woods/Oak.mtl is no material and is
    // not listed. The check also covers the lookups below, since operator[] on a missing name
    // would give a null pointer.
    QCOMPARE(byName.size(), 3);
    QList<PModalDialogs::Request> boxes;
    PModalDialogs::setScript([&boxes](const PModalDialogs::Request &request) {
        boxes << request;
        return PModalDialogs::Answer();
    });

    // Into the folder it is in: nothing at all.
    library->moveItems(mine, {byName["Chrome"]->identifier()});
    QVERIFY(boxes.isEmpty());
    QCOMPARE(byName["Chrome"]->folder, mine);

    library->moveItems(metals, {byName["Chrome"]->identifier()});
    QVERIFY(boxes.isEmpty());
    QCOMPARE(byName["Chrome"]->folder, metals);
    QCOMPARE(byName["Chrome"]->path(), dir.filePath("mine/Metals/Chrome.mtl"));
    QVERIFY(QFileInfo::exists(dir.filePath("mine/Metals/Chrome.mtl")));
    QVERIFY(!QFileInfo::exists(dir.filePath("mine/Chrome.mtl")));

    // Onto an existing file and out of a read-only folder: both reported, nothing moved.
    library->moveItems(woods, {byName["Oak"]->identifier(), byName["Brass"]->identifier()});
    // Both failures of one call share a single box, which lists the files in the order they were
    // passed: Oak, whose name is taken in Woods, then Brass from the read-only root.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Failed to move"));
    QCOMPARE(boxes.first().text, QStringLiteral("Failed to move the following files to %1:\n%2\n%3\n"
                                                "Please check write permissions for the folder and the files.")
                                     .arg(woods->path(), dir.filePath("mine/Oak.mtl"), dir.filePath("shared/Brass.mtl")));
    QCOMPARE(readBytes(dir.filePath("mine/Woods/Oak.mtl")), QByteArray("another oak"));
    QVERIFY(QFileInfo::exists(dir.filePath("mine/Oak.mtl")));
    QVERIFY(QFileInfo::exists(dir.filePath("shared/Brass.mtl")));
    QCOMPARE(byName["Oak"]->folder, mine);
}

void TestMaterialLibrary::saveWithoutFolderAsksForOne_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("folder chosen") << true;
    QTest::newRow("chooser cancelled") << false;
}

// Saves without a target folder, which makes the library ask for one. The script plays the user:
// it either picks the only root or cancels, and a cancel must leave both the folder and the list
// empty.
void TestMaterialLibrary::saveWithoutFolderAsksForOne()
{
    QFETCH(bool, accept);
    QTemporaryDir dir;
    QVERIFY(writeBytes(seeds.filePath("chosen.mtl"), materialText({"Chosen"})));
    orvRT_material_file *file =
        fixture.rc->generalApi->read_material_file(seeds.filePath("chosen.mtl").toUtf8().constData());
    QVERIFY(file && file->first);
    auto *lib = new PLibraryFolder(dir.path(), false, false);
    auto library = libraryOver({lib});
    library->loadLibrary();

    QString title;
    PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        // The cast gives null for any other dialog and for requests without one, so only the
        // folder chooser gets a special answer.
        auto *chooser = qobject_cast<PChooseLibraryFolder *>(request.dialog);
        if (chooser) {
            title = request.title;
            if (accept) {
                // The script stands in for running the dialog, so it has to bring about both
                // results: the selected row and accept() inside the chooser, and the matching code
                // in the answer.
                chooser->folderTree()->topLevelItem(0)->setSelected(true);
                chooser->accept();
            }
            answer.number = accept ? QDialog::Accepted : QDialog::Rejected;
        }
        return answer;
    });
    library->saveSceneMaterials({file->first->material->id}, nullptr, nullptr);
    // The title is set only when the chooser was seen, so this also proves, in both rows, that the
    // library did ask.
    QCOMPARE(title, QStringLiteral("Prismel 4"));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), accept ? 1 : 0);
    QCOMPARE(listed(*library).size(), accept ? 1 : 0);
}

void TestMaterialLibrary::freeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Car Paint" << "Car Paint.mtl";
    QTest::newRow("nine characters") << "a\\b/c:d*e?f\"g<h>i|j" << "abcdefghij.mtl";
    QTest::newRow("only such characters") << "\\/:*?\"<>|" << "Material.mtl";
    QTest::newRow("leading dots") << "..hidden" << "hidden.mtl";
    QTest::newRow("existing file") << "Taken" << "Taken 3.mtl";
}

void TestMaterialLibrary::freeFileName()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("Taken.mtl"), "x"));
    QVERIFY(writeBytes(dir.filePath("Taken 2.mtl"), "x"));
    QTEST(PMaterialLibrary::freeFileName(dir.path(), name), "expected");
}

// The awkward names cover forbidden characters, a name made of nothing else, a leading dot and a
// plain one. Files are placed beforehand under the very names the save would choose, which forces
// it to find another name for each of the four.
void TestMaterialLibrary::saveSceneMaterialsNeverReplacesAFile()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("lib"));
    // Scene materials with awkward names, read into the loaded scene.
    const QStringList names{"Red: <Car>/Paint|*", "???", ".Dot", "Kept"};
    QVERIFY(writeBytes(seeds.filePath("scene-materials.mtl"), materialText(names)));
    orvRT_material_file *file =
        fixture.rc->generalApi->read_material_file(seeds.filePath("scene-materials.mtl").toUtf8().constData());
    QVERIFY(file);
    QList<int> ids;
    for (orvRT_material_entry *e = file->first; e; e = e->next)
        ids << e->material->id;
    QCOMPARE(ids.size(), 4);

    auto *lib = new PLibraryFolder(dir.filePath("lib"), false, false);
    auto library = libraryOver({lib});
    library->loadLibrary();
    QList<PAbstractLibraryItem *> made;
    // Connected after the load, so made receives only the items that the save creates.
    connect(library.get(), &PAbstractLibrary::updateImageList, this,
            [&](QList<PAbstractLibraryItem *> items) { made += items; });

    // Files of the names the clones will get, already there.
    QStringList existing;
    for (int id : ids) {
        orvMaterial *m = orv_material_get(fixture.rc->generalApi->get_scene(), id);
        QVERIFY(m);
        // Works out the clone's name in advance against the scene of the materials API. The engine
        // hands over a C allocated string, which the caller has to release with free.
        char *copy = orv_material_create_unique_name_for_copy(realMaterials->get_scene(), m, ORV_MATERIALS_LIBRARY);
        QVERIFY(copy);
        // The older files are not there yet at this point, so this gives the first choice of name,
        // without a number.
        existing << PMaterialLibrary::freeFileName(lib->path(), QString::fromUtf8(copy));
        std::free(copy);
    }
    for (const QString &name : existing)
        QVERIFY(writeBytes(QDir(lib->path()).filePath(name), "older file"));

    library->saveSceneMaterials(ids, nullptr, lib);
    QCOMPARE(made.size(), 4);
    for (const QString &name : existing)
        QCOMPARE(readBytes(QDir(lib->path()).filePath(name)), QByteArray("older file"));
    QSet<QString> files;
    for (PAbstractLibraryItem *item : made) {
        const QString fileName = item->fileName();
        QVERIFY2(!fileName.contains(QRegularExpression("[\\\\/:*?\"<>|]")), qPrintable(fileName));
        QVERIFY2(!fileName.startsWith('.'), qPrintable(fileName));
        // The first choice is taken by an older file, so every new file must carry the number 2:
        // with "X.mtl" present, the save has to write "X 2.mtl".
        QVERIFY2(fileName.endsWith(" 2.mtl"), qPrintable(fileName));
        QCOMPARE(item->folder, lib);
        files << fileName;
        orvRT_material_file *written = realMaterials->read_material_file(item->path().toUtf8().constData());
        QVERIFY(written && written->first && !written->first->next);
        QCOMPARE(written->version, 3);
        QVERIFY(QByteArray(reinterpret_cast<const char *>(written->first->icon), written->first->icon_size).startsWith("0\x89PNG"));
    }
    QCOMPARE(files.size(), 4);

    // Nothing to clone: the "Failed" box and no file.
    QList<PModalDialogs::Request> boxes;
    PModalDialogs::setScript([&boxes](const PModalDialogs::Request &request) {
        boxes << request;
        return PModalDialogs::Answer();
    });
    // Counted after the successful save, so the final comparison shows that the failed one neither
    // added nor removed a file.
    const int before = int(QDir(lib->path()).entryList(QDir::Files).size());
    QTest::ignoreMessage(QtWarningMsg, "Could not find material with id: 999999");
    library->saveSceneMaterials({999999}, nullptr, lib);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Failed"));
    QCOMPARE(boxes.first().text, QStringLiteral("Failed to clone material."));
    QCOMPARE(int(QDir(lib->path()).entryList(QDir::Files).size()), before);
}

// Two roots hold a material of the same name in different colours, which shows which one a
// "material:" image picks. The third name has an apostrophe and angle brackets, which mean
// something both in a URL attribute and in HTML.
void TestMaterialLibrary::materialImagesInRichText()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a"));
    QDir().mkpath(dir.filePath("b"));
    QVERIFY(writeMaterialFile(dir.filePath("a/Twin.mtl"), "Twin", pngBlock(qRgb(250, 0, 0))));
    QVERIFY(writeMaterialFile(dir.filePath("b/Twin.mtl"), "Twin", pngBlock(qRgb(0, 0, 250))));
    QVERIFY(writeMaterialFile(dir.filePath("a/It's <b>.mtl"), "It's <b>", pngBlock(qRgb(0, 250, 0))));
    auto library = libraryOver({new PLibraryFolder(dir.filePath("a"), false, false),
                                new PLibraryFolder(dir.filePath("b"), false, true)});
    library->loadLibrary();
    QCOMPARE(listed(*library).size(), 3);

    // Draws the HTML in an ordinary QLabel that is given no reference to the library, so the image
    // has to be found through the "material:" address alone. Resizing to the size hint keeps the
    // pixel positions used below predictable.
    const auto shown = [](const QString &html) {
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(html);
        label.resize(label.sizeHint());
        return label.grab().toImage();
    };
    // The first item of that name in library order: the red one of the first root.
    const QImage twin = shown(QStringLiteral("<img src='material:Twin' />"));
    QVERIFY(twin.width() >= 128 && twin.height() >= 128);
    QCOMPARE(QColor(twin.pixel(64, 64)), QColor(250, 0, 0));
    // An unknown name must not bring up some other thumbnail, which would make the label at least
    // 128 pixels wide.
    QVERIFY(shown(QStringLiteral("<img src='material:Nobody' />")).width() < 64);

    // A tool tip names its material safely, whatever the name holds.
    PMaterialLibraryItem *odd = nullptr;
    // Keyed by name, so the two Twin items share one entry.
    QMap<QString, QString> tips;
    for (PMaterialLibraryItem *item : listed(*library)) {
        if (item->name() == QLatin1String("It's <b>"))
            odd = item;
        tips.insert(item->name(), item->toolTip());
    }
    const auto byNameTip = [&tips](const QString &name) { return tips.value(name); };
    QVERIFY(odd);
    // The name is escaped in two ways. In the address the apostrophe becomes %27, as it would
    // otherwise end the single-quoted attribute, and the brackets become %3C and %3E. In the
    // visible text the brackets become &lt; and &gt; and the apostrophe stays.
    QCOMPARE(odd->toolTip(), QStringLiteral("<center><img src='material:It%27s %3Cb%3E' /><br/><b>It's "
                                            "&lt;b&gt;</b><br/></center>"));
    QCOMPARE(byNameTip(QStringLiteral("Twin")), QStringLiteral("<center><img src='material:Twin' /><br/><b>Twin</b><br/></center>"));
    const QImage tip = shown(odd->toolTip());
    // The picture is centred, so its column is taken from the middle of the tip; row 64 lies
    // within the 128 rows of the image at the top.
    QCOMPARE(QColor(tip.pixel(tip.width() / 2, 64)), QColor(0, 250, 0));
}

void TestMaterialLibrary::highQualityRendersAgain()
{
    QTemporaryDir dir;
    const QByteArray stored = pngBlock(qRgb(10, 200, 10));
    QVERIFY(writeMaterialFile(dir.filePath("Glass.mtl"), "Glass", stored));
    QVERIFY(writeMaterialFile(dir.filePath("Steel.mtl"), "Steel", stored));
    const QByteArray before = readBytes(dir.filePath("Glass.mtl"));
    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    library->loadLibrary();
    // Both files bring a thumbnail that decodes, so the load itself renders and writes nothing.
    // Whatever is counted after this comes from updateThumbnails().
    QCOMPARE(counting->begins.load(), 0);
    QCOMPARE(counting->writes.load(), 0);

    library->updateThumbnails(library->allItems(), true, true);
    // Both items are rendered in one batch at quality 2, and each is then written to its own file.
    QCOMPARE(counting->begins.load(), 1);
    QCOMPARE(counting->lastQuality.load(), 2);
    QCOMPARE(counting->writes.load(), 2);
    QVERIFY(readBytes(dir.filePath("Glass.mtl")) != before);
    // The thumbnails in memory must be replaced too, not just the files: the centre pixel may no
    // longer have the flat colour that was stored.
    for (PMaterialLibraryItem *item : listed(*library))
        QVERIFY(QColor(item->thumbnail.pixel(64, 64)) != QColor(10, 200, 10));
}

void TestMaterialLibrary::shareHappensOnce_data()
{
    QTest::addColumn<bool>("sceneFirst");
    QTest::newRow("scene loaded before the update ends") << true;
    QTest::newRow("update ends before the scene loads") << false;
}

namespace {
// The scene's own (project) materials, in collection order.
QList<orvMaterial *> projectMaterials(orvScene *scene)
{
    // Walks the scene's collection and skips materials flagged as coming from a file. The callers
    // hold the scene lock around it, because index and count must belong to the same state.
    QList<orvMaterial *> own;
    for (int i = 0; i < orv_number_of_materials(scene); ++i)
        if (orvMaterial *m = orv_material_from_index(scene, i); !(m->flags & ORV_MATERIAL_FROM_FILE))
            own << m;
    return own;
}
}  // namespace

// The hand-over needs two events, the end of the library update and the loaded scene, which can
// come in either order. Whichever comes second has to trigger it, exactly once. Holding the reads
// lets the test decide the order.
void TestMaterialLibrary::shareHappensOnce()
{
    QFETCH(bool, sceneFirst);
    QTemporaryDir dir;
    // Set before the library and its worker exist, so the update cannot finish early. The
    // preparation below uses the real API and is not held up by it.
    counting->holdReads = true;
    // Each row has its own name, because the engine runs on between rows and may still know the
    // material of the first.
    const QByteArray name = QByteArray("Handed chrome ") + (sceneFirst ? "1" : "2");
    {
        // Written through the materials API: the loaded scene must not know the name yet.
        const QString seed = seeds.filePath(name + "-seed.mtl");
        QVERIFY(writeBytes(seed, materialText({QString::fromUtf8(name)})));
        orvRT_material_file *file = realMaterials->read_material_file(seed.toUtf8().constData());
        QVERIFY(file && file->first);
        const char *const names[] = {name.constData()};
        orvMaterial *const materials[] = {file->first->material};
        const QByteArray block = pngBlock(qRgb(1, 2, 3));
        QVERIFY(realMaterials->write_material_file(dir.filePath("Chrome.mtl").toUtf8().constData(), 3, names, materials, 1,
                                                   reinterpret_cast<const unsigned char *>(block.constData()),
                                                   int(block.size())));
    }
    // A loaded scene with a material of its own on its only part.
    QByteArray text = cubeScene("");
    // Inserts the material block ahead of the last two closing braces of the cube scene. If the
    // ending did not match, replace() would change nothing, and the check for "Own paint" below
    // would fail.
    text.replace("    }\n  }\n}\n", "    }\n    #define material \"Own paint\" 1 {\n"
                                    "      #define shader \"\" \"orv_plastic\" {\n        \"diffuse\" rgb 0.8 0.1 0.1\n      }\n"
                                    "      shader #1\n    }\n  }\n}\n");
    QVERIFY(fixture.load(fixture.write("own-paint.bip", text)));
    orvRT_api *general = fixture.rc->generalApi;
    orvScene *scene = general->get_scene();
    // Results are gathered under the lock and checked after it is released: a failing QVERIFY
    // returns from the function at once and would leave the scene locked.
    general->lock_scene();
    const QList<orvMaterial *> own = projectMaterials(scene);
    const bool seenBefore = orv_material_find(scene, name.constData(), ORV_MATERIALS_ALL) != nullptr;
    general->unlock_scene();
    QVERIFY(!own.isEmpty());
    QCOMPARE(QByteArray(own.first()->name), QByteArray("Own paint"));
    QVERIFY(!seenBefore);

    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});
    if (sceneFirst) {
        // With the reads still held the update cannot be over, so the request is only noted:
        // pending, with no share made yet.
        library->shareAfterSceneLoad();
        QVERIFY(library->sharePending());
        QCOMPARE(library->shareCount(), 0);
    }
    counting->holdReads = false;
    QTRY_VERIFY_WITH_TIMEOUT(library->updateFinished(), 60000 * PRISMEL_TEST_TIME_SCALE);
    if (!sceneFirst) {
        // The end of the update alone must not share anything; the call that follows finds the
        // library complete and does it at once.
        QCOMPARE(library->shareCount(), 0);
        library->shareAfterSceneLoad();
    }
    QCOMPARE(library->shareCount(), 1);
    QVERIFY(!library->sharePending());

    // The loaded scene sees the library's material beside its own, which it keeps.
    general->lock_scene();
    orvMaterial *handed = orv_material_find(scene, name.constData(), ORV_MATERIALS_LIBRARY);
    const QList<orvMaterial *> after = projectMaterials(scene);
    orvMaterial *byId = orv_material_get(scene, own.first()->id);
    general->unlock_scene();
    QVERIFY(handed);
    QVERIFY(handed->shader);
    // Compares pointers and order: the hand-over must leave the scene's own materials as the same
    // objects, and the lookup by id must still reach them.
    QCOMPARE(after, own);
    QCOMPARE(byId, own.first());
    // The scene must have a material library object of its own, not the one that belongs to the
    // scene of the materials API.
    QVERIFY(orv_material_library_get(scene) != orv_material_library_get(realMaterials->get_scene()));
}

// loadLibrary() runs on the GUI thread here and has to keep handling events while it waits, or
// neither the dialog nor the timer below would get a turn.
void TestMaterialLibrary::guiThreadLoadShowsProgress()
{
    QTemporaryDir dir;
    for (const char *name : {"A", "B", "C"})
        QVERIFY(writeMaterialFile(dir.filePath(QString::fromLatin1(name) + ".mtl"), name, pngBlock(qRgb(9, 9, 9))));
    // Set after the files are written and before the worker starts, so that its first read is
    // already held.
    counting->holdReads = true;
    auto library = libraryOver({new PLibraryFolder(dir.path(), false, false)});

    // The reads stay held until the dialog is up; then the test lets the worker go.
    bool pictured = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(w);
            // The timer can fire many times while the dialog is up; the flag limits the picture
            // and the release to the first time.
            if (dialog && dialog->isVisible() && !pictured) {
                pictured = true;
                QCOMPARE(dialog->labelText(), QStringLiteral("Prismel material refresh"));
                saveScreenshot(dialog, QStringLiteral("material_library_load_progress"));
                counting->holdReads = false;
            }
        }
    });
    watch.start(20);
    QElapsedTimer timer;
    timer.start();
    library->loadLibrary();
    watch.stop();
    // Released again in case no dialog appeared, so the worker is not left waiting when the
    // library is destroyed.
    counting->holdReads = false;
    QVERIFY(pictured);
    // The reads are let go only once the dialog is visible, so a shorter time would mean that it
    // had popped up in less than half a second.
    QVERIFY(timer.elapsed() >= 500);
    QVERIFY(library->isLoaded());
    QCOMPARE(listed(*library).size(), 3);
}

// Creates a QApplication, which the labels and dialogs need. The class with Q_OBJECT is defined in
// this .cpp file, so its moc output has to be included here at the end.
QTEST_MAIN(TestMaterialLibrary)
#include "test_material_library.moc"

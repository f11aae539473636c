// The library page's actions over small libraries in a temporary directory and the real
// engine: delete, rename, import, export, copy and paste of materials, the context menu of
// every page kind, opening items and the plug-in entries of the renderings page. Every box
// and menu is answered by a script.
#include "library_fixture.h"

#include "../common/screenshot.h"
#include "../scene_camera/scene_fixture.h"
#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "library/PDeleteItemsDialog.h"
#include "library/PFolderTreeWidget.h"
#include "library/PLibraryPage.h"
#include "library/PMaterialLibrary.h"
#include "library/PMaterialLibraryItem.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"

#include <orv/codes.h>
#include <orv/material.h>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QWidgetAction>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// An image as the image libraries list it: named by its base name.
class ImageItem : public TestItem
{
public:
    using TestItem::TestItem;
    // Drops the folder and the last suffix, so ".../sub/a.png" is listed as "a". The expected
    // entry texts in the tests are built by the same rule.
    QString name() const override { return QFileInfo(path()).completeBaseName(); }
};

// Records what the page asks of its library; rename and import answer as told.
class RecordingLibrary : public TestLibrary
{
public:
    using TestLibrary::TestLibrary;
    bool renameItem(PAbstractLibraryItem *item, const QString &newName) override
    {
        // The name is noted before the outcome is decided, so a test can also see what was asked
        // for when the rename fails.
        renames << newName;
        if (!renameSucceeds)
            return false;
        // The item gets a new path while the file on disk stays where it is: "b.png" renamed to
        // "z" then reports ".../sub/z.png" and the name "z". The suffix is fixed, which fits the
        // .png files made by makeImageLibrary().
        item->setPath(QFileInfo(item->path()).dir().filePath(newName + QStringLiteral(".png")));
        return true;
    }
    bool exportItems(const QList<PAbstractLibraryItem *> &items, QWidget *) override
    {
        exported << items;
        // Counted apart from the list, because a call with no items would leave "exported" empty
        // and go unnoticed.
        ++exports;
        return true;
    }
    bool importFiles(QWidget *, QStringList, PLibraryFolder *folder) override
    {
        ++imports;
        // Null here can mean that no import was asked for or that the page had no current folder.
        // The import counter tells the two apart.
        importFolder = folder;
        return importSucceeds;
    }
    void scanForUpdates(PLibraryFolder *folder) override
    {
        ++scans;
        scannedFolder = folder;
    }
    void reloadThumbnails(const QList<PAbstractLibraryItem *> &items) override { reloaded << items; }
    // What the page's progress dialog looks like while the thumbnails are made; it shows
    // the dialog and reports progress as a library does.
    void updateThumbnails(const QList<PAbstractLibraryItem *> &items, bool force, bool highQuality) override
    {
        // The call is recorded before the signals, so the record is complete by the time
        // onThumbnails looks at the page.
        thumbnailCalls << Thumbnails{items, force, highQuality};
        // The item count becomes the range of the dialog and the report below sets the value 1.
        // With the two files the test uses, that is 1 of 2, which keeps the dialog below its
        // maximum, where QProgressDialog would reset and hide itself.
        emit showProgressDialog(int(items.size()));
        emit updateProgressDialog(QStringLiteral("Rendering"), 1);
        if (onThumbnails)
            onThumbnails();
    }

    // Filled by brace initialisation in the order of the members, so reordering them would swap
    // the two flags without a compiler error.
    struct Thumbnails
    {
        QList<PAbstractLibraryItem *> items;
        bool force;
        bool highQuality;
    };
    QList<Thumbnails> thumbnailCalls;
    // Runs in the middle of updateThumbnails(), while the page's progress dialog still exists. It
    // may stay unset; calling an empty std::function would throw, hence the check before the call.
    std::function<void()> onThumbnails;

    QStringList renames;
    bool renameSucceeds = true;
    QList<PAbstractLibraryItem *> exported;
    int exports = 0;
    int imports = 0;
    bool importSucceeds = true;
    PLibraryFolder *importFolder = nullptr;
    // Atomic, so the count stays well defined if the scan is called on another thread than the one
    // that reads it.
    std::atomic<int> scans{0};
    PLibraryFolder *scannedFolder = nullptr;
    QList<PAbstractLibraryItem *> reloaded;
};

// Stands in for the desktop's file opener. QDesktopServices finds the slot by the text "open", so
// the slot's name, its QUrl parameter and the Q_OBJECT macro must stay together.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

// Builds the text of a material file: a header line, then one block with a metal shader for each
// name. Names go in unescaped, so a quotation mark inside a name would end it early. An empty list
// gives just the header.
QByteArray materialText(const QStringList &names)
{
    QByteArray text("//--orv:mat:4--\n");
    for (const QString &name : names)
        text += "#define material \"" + name.toUtf8() + "\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n";
    return text;
}

// The entries of a menu as text: "-" for a separator, "[size]" for the icon-size slider.
QStringList menuEntries(const QMenu *menu)
{
    // Each action adds exactly one entry, so a position in this list is also the position in
    // menu->actions(). installScript() relies on that when it answers a menu with an index.
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else if (qobject_cast<const QWidgetAction *>(action))
            entries << QStringLiteral("[size]");
        else
            entries << action->text();
    }
    return entries;
}

QStringList entryTexts(const QListWidget *list)
{
    // Texts come in row order, so comparing against this list checks the sorting as well as the
    // content.
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The entries' texts for files: their base names.
QStringList shown(const QStringList &files)
{
    // Keeps the order of the input, which lets deleteItems() compare it with the names in the
    // order they were selected.
    QStringList texts;
    for (const QString &file : files)
        texts << QFileInfo(file).completeBaseName();
    return texts;
}

QStringList mtlFiles(const QString &folder)
{
    // Looks at the disk and not at the library, sorted by name and without subfolders. Files the
    // library does not know about are counted too.
    return QDir(folder).entryList({QStringLiteral("*.mtl")}, QDir::Files, QDir::Name);
}

} // namespace

// The usual test builds a library in the temporary directory, puts a page over it, sets the
// scripted answers, performs one action and then compares the requests, the list entries, the
// library's folders and the disk. The page is a local variable, so it is gone before cleanup()
// destroys the library it points to.
class TestLibraryPageActions : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test gives these four names a meaning: the first two run once around the whole class,
    // init() and cleanup() around each test function and each of its data rows. A slot ending in
    // _data fills the table for the test it is named after.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void deleteItems_data();
    void deleteItems();
    void rename_data();
    void rename();
    void renameToSceneMaterialIsRefused();
    void exportSelection_data();
    void exportSelection();
    void import_data();
    void import();
    void pasteDoesNothing_data();
    void pasteDoesNothing();
    void pasteWritesNewFilesWithThumbnailBlock();
    void copiedLibraryMaterialPastesItself();
    void pasteThatCannotWriteReports();
    void contextMenu_data();
    void contextMenu();
    void readOnlyMaterialReloadChangesNothing();
    void thumbnails_data();
    void thumbnails();
    void deleteKeyAsks();
    void shiftRightClick_data();
    void shiftRightClick();
    void doubleClick_data();
    void doubleClick();
    void pluginEntries();
    void menuScreenshot();

private:
    // Root "lib" with "sub" and a read-only "locked"; files "a.png", "b.png" in sub, "c.png"
    // in locked.
    void makeImageLibrary();
    // Root "mat" with "sub" and a read-only "locked", material files as named.
    void makeMaterialLibrary(const QStringList &inSub, const QStringList &inLocked);
    std::unique_ptr<PLibraryPage> makePage(PAbstractLibrary *library, PLibraryPageKind kind);
    // Returns false when a folder has no entry in the tree, so callers wrap it in QVERIFY.
    bool selectFolders(PLibraryPage *page, const QList<PLibraryFolder *> &folders);
    void selectEntries(PLibraryPage *page, const QStringList &texts);
    void rightClick(PLibraryPage *page, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    int sceneMaterial(const QString &name);
    int count(PModalDialogs::Kind kind) const;
    PModalDialogs::Request last(PModalDialogs::Kind kind) const;
    void installScript();

    // One engine and one loaded scene serve the whole class. init() does not reload the scene, so
    // materials that one test reads into it can still be there in the next.
    SceneFixture fixture;
    std::unique_ptr<QTemporaryDir> dir;
    // At most one of the two libraries is filled by a test. Both hold paths inside "dir" and are
    // declared after it, so they are also destroyed before it.
    std::unique_ptr<RecordingLibrary> images;
    std::unique_ptr<PMaterialLibrary> materials;
    // Borrowed pointers into the folder tree of the current library. They are valid from the make
    // function until cleanup() resets the library.
    PLibraryFolder *sub = nullptr;
    PLibraryFolder *locked = nullptr;
    // Requests in the order they came. Titles, texts and icons are read from here after the
    // action; the contents of dialogs and menus are copied out while the script runs.
    QList<PModalDialogs::Request> asked;
    QStringList deleteNames;
    bool deleteAnswer = true;
    QString typed;
    bool typedAccepted = true;
    // Text of the entry to choose in the next menu. A text that the menu lacks counts as closing
    // it without a choice.
    QString menuChoice;
    // Called with the filled menu before the choice is made. The tests capture their locals by
    // reference, so init() drops the hook before the next test.
    std::function<void(QMenu *)> onMenu;
    // Runs on through the whole class and is not reset by init(), so seed file names do not repeat
    // within a directory.
    int seeds = 0;
};

void TestLibraryPageActions::initTestCase()
{
    // A check that fails here makes Qt Test skip the tests of the class, which is better than
    // running them without an engine. The order matters: prepare, then start, then load a scene
    // into the running engine.
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.rc->materialsApi);
    // A scene with a camera and an environment, as the program starts with.
    QVERIFY(fixture.load(QStringLiteral(PRISMEL_SOURCE_DIR "/res/startup.bip")));
}

void TestLibraryPageActions::cleanupTestCase()
{
    fixture.stop();
}

void TestLibraryPageActions::installScript()
{
    // The script captures this object and outlives the call, so cleanup() replaces it with an
    // empty one after each test.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        // Noted before the kind is looked at, so plain message boxes, which get the default answer
        // below, are counted as well.
        asked << request;
        PModalDialogs::Answer answer;
        if (request.kind == PModalDialogs::Dialog) {
            if (auto *dialog = qobject_cast<PDeleteItemsDialog *>(request.dialog)) {
                // The names are copied now, while the dialog exists. Other dialogs get the same
                // answer but leave deleteNames as it was.
                const QListWidget *names = dialog->findChild<QListWidget *>();
                deleteNames = entryTexts(names);
            }
            answer.number = deleteAnswer ? QDialog::Accepted : QDialog::Rejected;
        } else if (request.kind == PModalDialogs::Text) {
            answer.accepted = typedAccepted;
            answer.text = typed;
        } else if (request.kind == PModalDialogs::Menu) {
            if (onMenu)
                onMenu(request.menu);
            // With the entries "[size]", "-", "Copy" the choice "Copy" gives 2. A missing text
            // gives -1, and the next line then reports the menu as not accepted.
            answer.number = int(menuEntries(request.menu).indexOf(menuChoice));
            answer.accepted = answer.number >= 0;
        }
        return answer;
    });
}

void TestLibraryPageActions::init()
{
    dir = std::make_unique<QTemporaryDir>();
    asked.clear();
    deleteNames.clear();
    // The defaults say yes, so a test sets an answer only where it wants a refusal or needs a text
    // or a menu choice.
    deleteAnswer = true;
    typed.clear();
    typedAccepted = true;
    menuChoice.clear();
    onMenu = nullptr;
    // The hub belongs to the shared fixture, so an identifier left by an earlier test would let a
    // paste go ahead here. The value -1 stands for nothing copied.
    fixture.hub->copiedMaterialId = -1;
    installScript();
}

void TestLibraryPageActions::cleanup()
{
    PModalDialogs::setScript({});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The libraries go first, so that no library object is left with paths into the directory when
    // it is deleted below.
    materials.reset();
    images.reset();
    sub = locked = nullptr;
    // A directory without write permission cannot be emptied, and the temporary directory would
    // then stay behind. Write access is therefore given back to everything below it before the
    // QTemporaryDir is destroyed.
    if (dir)
        for (QDirIterator it(dir->path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();)
            makeWritable(it.next());
    dir.reset();
}

void TestLibraryPageActions::makeImageLibrary()
{
    const QString root = dir->filePath(QStringLiteral("lib"));
    // The directories must exist before files can be written into them. mkpath() also creates the
    // root on the way.
    QVERIFY(QDir().mkpath(root + "/sub") && QDir().mkpath(root + "/locked"));
    auto *folder = new PLibraryFolder(root, false, false);
    images = std::make_unique<RecordingLibrary>(QList<PLibraryFolder *>{folder});
    sub = folder->childFolder(QStringLiteral("sub"));
    locked = folder->childFolder(QStringLiteral("locked"));
    // Sets the library's flag and leaves the directory on disk writable. When c.png survives a
    // delete, it is because the flag was respected and not because of disk permissions.
    locked->readOnly = true;
    for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
        // One byte is enough content: the tests on these files compare names, paths and requests,
        // not pictures.
        QVERIFY(writeBytes(sub->path() + "/" + name, "x"));
        // The item joins the folder through its constructor. No other call adds it, yet the
        // folder's items() lists it later.
        new ImageItem(sub->path() + "/" + name, sub);
    }
    QVERIFY(writeBytes(locked->path() + "/c.png", "x"));
    new ImageItem(locked->path() + "/c.png", locked);
}

void TestLibraryPageActions::makeMaterialLibrary(const QStringList &inSub, const QStringList &inLocked)
{
    const QString root = dir->filePath(QStringLiteral("mat"));
    QVERIFY(QDir().mkpath(root + "/sub") && QDir().mkpath(root + "/locked"));
    // The files come from the engine's own writer, from materials read out of seed files.
    orvRT_api *general = fixture.rc->generalApi;
    // Writes one library file in three steps: a text seed, the engine's reader, the engine's
    // writer. The result has the form the program itself would save.
    auto write = [&](const QString &folder, const QString &name) {
        // The seed lies beside the "mat" folder and not in it, so loading the library does not
        // list it.
        const QString seed = dir->filePath(QStringLiteral("seed%1.mtl").arg(++seeds));
        QVERIFY(writeBytes(seed, materialText({name})));
        orvRT_material_file *file = general->read_material_file(seed.toUtf8().constData());
        QVERIFY(file && file->first);
        // Has to live until the write call returns, because the array of names below holds a
        // pointer into this buffer.
        const QByteArray utf8 = name.toUtf8();
        const char *const names[] = {utf8.constData()};
        orvMaterial *const list[] = {file->first->material};
        QVERIFY(general->write_material_file((folder + "/" + name + ".mtl").toUtf8().constData(), 3, names, list, 1,
                                             nullptr, 0));
    };
    for (const QString &name : inSub)
        write(root + "/sub", name);
    for (const QString &name : inLocked)
        write(root + "/locked", name);
    auto *folder = new PLibraryFolder(root, false, false);
    materials = std::make_unique<PMaterialLibrary>(QList<PLibraryFolder *>{folder}, QStringLiteral("*.mtl"));
    // Loading comes before the folders are looked up, and the files must already be on disk by
    // then, because this library finds its items by the "*.mtl" pattern.
    materials->loadLibrary();
    sub = folder->findChild(QStringLiteral("sub"), false);
    locked = folder->findChild(QStringLiteral("locked"), false);
    QVERIFY(sub && locked);
    // Set after the files were written and loaded. As in the image library, this is just the flag;
    // the directory stays writable.
    locked->readOnly = true;
    // Copy and paste work on the engine material behind an item. Checking it here names the file
    // that failed to load, instead of a vaguer failure later on.
    for (PAbstractLibraryItem *item : materials->allItems())
        QVERIFY2(qobject_cast<PMaterialLibraryItem *>(item)->material, qPrintable(item->path()));
}

std::unique_ptr<PLibraryPage> TestLibraryPageActions::makePage(PAbstractLibrary *library, PLibraryPageKind kind)
{
    // The kind also picks the drag types: materials have their own pair, and the other kinds,
    // textures and renderings included, share the environment pair.
    const bool isMaterials = kind == MaterialsKind;
    auto page = std::make_unique<PLibraryPage>(library, isMaterials ? PLibraryMime::materialData : PLibraryMime::hdriData,
                                               isMaterials ? PLibraryMime::multiMaterialData
                                                           : PLibraryMime::multiHdriData,
                                               1.0f, kind);
    page->resize(400, 600);
    // Laid out without being shown: a shown page would load its library itself.
    page->layout()->activate();
    // Does by hand what the tests need from a shown page: the folder tree, then the entries, then
    // the order A to Z. The list gets the items of every folder, so files from "sub" and "locked"
    // can be selected together.
    page->folderTree()->populate(nullptr, nullptr, nullptr);
    page->updateImageList(library->allItems());
    page->sortAscending();
    return page;
}

bool TestLibraryPageActions::selectFolders(PLibraryPage *page, const QList<PLibraryFolder *> &folders)
{
    QTreeWidget *tree = page->folderTree();
    tree->clearSelection();
    int found = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (folders.contains(PFolderTreeWidget::folderOf(*it))) {
            (*it)->setSelected(true);
            // Makes the folder current without touching the rest of the selection. The usual
            // command would clear the folders selected before it, and the cases with two folders
            // would end up with one.
            tree->setCurrentItem(*it, 0, QItemSelectionModel::Select);
            ++found;
        }
    // For {sub, locked} two entries must have matched. A null or unknown folder leaves the count
    // short and the result is false.
    return found == folders.size();
}

void TestLibraryPageActions::selectEntries(PLibraryPage *page, const QStringList &texts)
{
    QListWidget *list = page->iconList();
    list->clearSelection();
    for (const QString &text : texts) {
        // Takes file names as well as entry texts: "a.png" looks for "a" and "Walnut" stays as it
        // is. A text with a dot of its own would lose the part after the last one.
        const QList<QListWidgetItem *> hits = list->findItems(QFileInfo(text).completeBaseName(), Qt::MatchExactly);
        // Exactly one entry has to match. Two entries of the same name would make it unclear which
        // item the test acts on.
        QVERIFY2(hits.size() == 1, qPrintable(text));
        // Selects one by one in the given order, and the delete and export tests expect the page
        // to keep that order.
        hits.first()->setSelected(true);
    }
}

void TestLibraryPageActions::rightClick(PLibraryPage *page, Qt::KeyboardModifiers modifiers)
{
    QListWidget *list = page->iconList();
    // A point inside the icon list, given in page coordinates because the event goes to the page
    // itself. The page compares it with the area of the list.
    const QPoint inPage = list->mapTo(page, QPoint(5, 5));
    QContextMenuEvent event(QContextMenuEvent::Mouse, inPage, page->mapToGlobal(inPage), modifiers);
    // Sent and not posted, so the menu, its answer and the chosen action are finished when this
    // returns, and callers can check the result at once.
    QCoreApplication::sendEvent(page, &event);
}

int TestLibraryPageActions::sceneMaterial(const QString &name)
{
    const QString seed = dir->filePath(QStringLiteral("scene%1.mtl").arg(++seeds));
    if (!writeBytes(seed, materialText({name})))
        return -1;
    // Reading a file through the general engine also places its material in the loaded scene, and
    // the identifier returned is the one valid there. A failure gives -1, the same value the hub
    // uses for nothing copied, so tests that need a material check for 0 or more.
    orvRT_material_file *file = fixture.rc->generalApi->read_material_file(seed.toUtf8().constData());
    return file && file->first && file->first->material ? file->first->material->id : -1;
}

int TestLibraryPageActions::count(PModalDialogs::Kind kind) const
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const PModalDialogs::Request &request : asked)
        n += request.kind == kind;
    return n;
}

PModalDialogs::Request TestLibraryPageActions::last(PModalDialogs::Kind kind) const
{
    // Searches from the newest request back. With no match the result is a default request, so
    // comparing its title also shows that such a box was really opened.
    for (auto it = asked.crbegin(); it != asked.crend(); ++it)
        if (it->kind == kind)
            return *it;
    return {};
}

void TestLibraryPageActions::deleteItems_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("removeFirst"); // files gone from disk before the delete
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("message");         // "" for none; "%sub" and "%locked" stand for folders

    // The read-only file sits in the middle of the selection, so this row shows that a failure
    // does not stop the rest: a and b are deleted, c stays.
    QTest::newRow("one of three read-only")
        << QStringList{"a.png", "c.png", "b.png"} << true << QStringList() << QStringList{"c.png"}
        << "Could not delete file.\n  %locked/c.png\nCheck permissions for deleting files.";
    // a.png is already gone from disk, so deleting it fails and the page has to keep its entry.
    // The entries left are a and c while the disk holds just c.png. Two failures also switch the
    // message to the plural.
    QTest::newRow("two failures")
        << QStringList{"a.png", "b.png", "c.png"} << true << QStringList{"a.png"} << QStringList{"a.png", "c.png"}
        << "Could not delete files.\n  %sub/a.png\n  %locked/c.png\nCheck permissions for deleting files.";
    // Selected as b, a, which is not the order of the list, so the dialog must follow the
    // selection.
    QTest::newRow("all writable") << QStringList{"b.png", "a.png"} << true << QStringList() << QStringList{"c.png"}
                                  << QString();
    QTest::newRow("answered No") << QStringList{"a.png", "b.png"} << false << QStringList()
                                 << QStringList{"a.png", "b.png", "c.png"} << QString();
}

void TestLibraryPageActions::deleteItems()
{
    QFETCH(QStringList, selected);
    QFETCH(bool, answer);
    QFETCH(QStringList, removeFirst);
    QFETCH(QStringList, remaining);
    QFETCH(QString, message);

    makeImageLibrary();
    auto page = makePage(images.get(), BackplatesKind);
    // Removed after the page was filled, so the entry is still listed although its file is
    // missing.
    for (const QString &name : removeFirst)
        QVERIFY(QFile::remove(sub->path() + "/" + name));
    selectEntries(page.get(), selected);
    deleteAnswer = answer;
    const QStringList before = entryTexts(page->iconList());
    page->deleteItems();

    // The dialog lists the entries' texts in selection order.
    QCOMPARE(count(PModalDialogs::Dialog), 1);
    QCOMPARE(last(PModalDialogs::Dialog).title, QStringLiteral("Delete"));
    QCOMPARE(deleteNames, shown(selected));

    QCOMPARE(entryTexts(page->iconList()), answer ? shown(remaining) : before);
    QStringList onDisk;
    QStringList inFolders;
    // The list on the page, the files on disk and the items held by the folders are three separate
    // records, and a delete has to bring them into line.
    for (PLibraryFolder *folder : {sub, locked}) {
        for (const QString &name : QDir(folder->path()).entryList(QDir::Files))
            onDisk << name;
        for (PAbstractLibraryItem *item : folder->items())
            inFolders << item->fileName();
    }
    onDisk.sort();
    inFolders.sort();
    QStringList expectedOnDisk = answer ? remaining : QStringList{"a.png", "b.png", "c.png"};
    // For the row with two failures this turns the remaining {a.png, c.png} into {c.png}, since
    // a.png had left the disk before the delete.
    for (const QString &gone : removeFirst)
        expectedOnDisk.removeAll(gone);
    QCOMPARE(onDisk, expectedOnDisk);
    QCOMPARE(inFolders, (answer ? remaining : QStringList{"a.png", "b.png", "c.png"}));

    // The temporary path is not known when the table is written, so the placeholders are filled in
    // here, with the separators the message shows to the user.
    message.replace(QStringLiteral("%sub"), QDir::toNativeSeparators(sub->path()));
    message.replace(QStringLiteral("%locked"), QDir::toNativeSeparators(locked->path()));
    QCOMPARE(count(PModalDialogs::Message), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(last(PModalDialogs::Message).title, QStringLiteral("Remove"));
        QCOMPARE(last(PModalDialogs::Message).icon, QMessageBox::Warning);
        QCOMPARE(last(PModalDialogs::Message).text, message);
    }
}

void TestLibraryPageActions::rename_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("passed");  // what the library is asked for; "" not asked
    QTest::addColumn<QString>("message"); // "" for none

    QTest::newRow("unchanged") << "b" << true << true << "" << "";
    // Typing the full file name counts as no change too, so the library is not asked.
    QTest::newRow("unchanged with suffix") << "b.png" << true << true << "" << "";
    QTest::newRow("cancelled") << "z" << false << true << "" << "";
    QTest::newRow("only blanks") << "   " << true << true << "" << "";
    // Blanks are trimmed at the ends and runs of them shrink to one, so the library receives "new
    // name".
    QTest::newRow("blanks simplified") << "  new   name " << true << true << "new name" << "";
    // The message gives the old name with its suffix and the new one as it was passed on.
    QTest::newRow("library fails") << "z" << true << false << "z" << "Could not rename from b.png to z";
}

void TestLibraryPageActions::rename()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QFETCH(bool, succeeds);
    QFETCH(QString, passed);
    QFETCH(QString, message);

    makeImageLibrary();
    images->renameSucceeds = succeeds;
    auto page = makePage(images.get(), TexturesKind);
    selectEntries(page.get(), {"b.png"});
    typed = answer;
    typedAccepted = accepted;
    page->renameItem();

    const PModalDialogs::Request asking = last(PModalDialogs::Text);
    QCOMPARE(asking.title, QStringLiteral("Rename image"));
    QCOMPARE(asking.text, QStringLiteral("Input new name:"));
    // The box is filled in with the name without its suffix. These three checks also cover the
    // cancelled row, because the box opens before anything is decided.
    QCOMPARE(asking.value, QStringLiteral("b"));
    // An empty list here means the page settled the matter itself and left the library alone.
    QCOMPARE(images->renames, passed.isEmpty() ? QStringList() : QStringList{passed});
    QCOMPARE(count(PModalDialogs::Message), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(last(PModalDialogs::Message).title, QStringLiteral("Rename"));
        QCOMPARE(last(PModalDialogs::Message).text, message);
    }
    // A rename that went through shows the new name, sorted again.
    const QStringList texts = entryTexts(page->iconList());
    // For "new name" the entry moves from the second row to the last one, since "c" sorts before
    // it. In the other rows the list stays a, b, c.
    if (!passed.isEmpty() && succeeds)
        QCOMPARE(texts, (QStringList{"a", "c", passed}));
    else
        QCOMPARE(texts, (QStringList{"a", "b", "c"}));
}

void TestLibraryPageActions::renameToSceneMaterialIsRefused()
{
    makeMaterialLibrary({"Walnut"}, {});
    // The loaded scene holds a library material of the wanted name.
    QVERIFY(sceneMaterial(QStringLiteral("Taken Oak")) >= 0);
    // Confirms that the name counts as taken in the group of library materials. Without it the
    // rename could be refused, or let through, for some other reason.
    QVERIFY(orv_material_find(fixture.rc->generalApi->get_scene(), "Taken Oak", ORV_MATERIALS_LIBRARY));
    auto page = makePage(materials.get(), MaterialsKind);
    selectEntries(page.get(), {"Walnut"});
    typed = QStringLiteral("Taken Oak");
    page->renameItem();

    QCOMPARE(last(PModalDialogs::Text).title, QStringLiteral("Rename material"));
    QCOMPARE(count(PModalDialogs::Message), 1);
    QCOMPARE(last(PModalDialogs::Message).title, QStringLiteral("Rename material"));
    QCOMPARE(last(PModalDialogs::Message).text, QStringLiteral("Material already exists.\nPlease choose another name"));
    // Neither the file nor the entry may change, so the refusal has to come before the file is
    // touched.
    QCOMPARE(mtlFiles(sub->path()), QStringList{"Walnut.mtl"});
    QCOMPARE(entryTexts(page->iconList()), QStringList{"Walnut"});
}

void TestLibraryPageActions::exportSelection_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::newRow("nothing") << QStringList();
    // Picked against the sort order, so the last check also shows that the library receives the
    // items in selection order.
    QTest::newRow("two") << QStringList{"c.png", "a.png"};
}

void TestLibraryPageActions::exportSelection()
{
    QFETCH(QStringList, selected);
    makeImageLibrary();
    auto page = makePage(images.get(), RenderingsKind);
    selectEntries(page.get(), selected);
    page->exportClicked();

    if (selected.isEmpty()) {
        QCOMPARE(images->exports, 0);
        QCOMPARE(count(PModalDialogs::Message), 1);
        const PModalDialogs::Request box = last(PModalDialogs::Message);
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.title, QStringLiteral("Export"));
        QCOMPARE(box.text, QStringLiteral("Please select one or more items to export from the icon list."));
        return;
    }
    QCOMPARE(images->exports, 1);
    QCOMPARE(count(PModalDialogs::Message), 0);
    QStringList names;
    for (PAbstractLibraryItem *item : images->exported)
        names << item->fileName();
    QCOMPARE(names, selected);
}

void TestLibraryPageActions::import_data()
{
    QTest::addColumn<QString>("folder"); // "sub", "locked" or "" (no current folder)
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("imports");
    QTest::addColumn<int>("scans");
    // A read-only target is refused before the library is asked, hence no import and no scan.
    QTest::newRow("read-only folder") << "locked" << true << 0 << 0;
    QTest::newRow("writable folder") << "sub" << true << 1 << 1;
    // The library is asked once and reports that nothing came in, so the page leaves out the scan.
    QTest::newRow("nothing imported") << "sub" << false << 1 << 0;
    // Without a current folder the page passes null on, both to the import and to the scan.
    QTest::newRow("no folder") << "" << true << 1 << 1;
}

void TestLibraryPageActions::import()
{
    QFETCH(QString, folder);
    QFETCH(bool, succeeds);
    QFETCH(int, imports);
    QFETCH(int, scans);

    makeImageLibrary();
    images->importSucceeds = succeeds;
    auto page = makePage(images.get(), BackplatesKind);
    PLibraryFolder *target = folder == "sub" ? sub : folder == "locked" ? locked : nullptr;
    if (target)
        QVERIFY(selectFolders(page.get(), {target}));
    else
        page->folderTree()->setCurrentItem(nullptr);
    page->importClicked();

    QCOMPARE(images->imports, imports);
    QCOMPARE(images->scans.load(), scans);
    if (imports)
        QCOMPARE(images->importFolder, target);
    if (scans) {
        // Read without waiting: when importClicked() returns, the scan must be over and its
        // progress dialog gone.
        QCOMPARE(images->scannedFolder, target);
        QVERIFY(!page->currentProgressDialog());
    }
    // The tree is brought up to date after an import, and the target folder has to be the current
    // one afterwards.
    if (target && scans)
        QCOMPARE(PFolderTreeWidget::folderOf(page->folderTree()->currentItem()), target);
    if (folder == "locked") {
        QCOMPARE(count(PModalDialogs::Message), 1);
        QCOMPARE(last(PModalDialogs::Message).title, QStringLiteral("Import"));
        // The box names the folder relative to the library's root, so the temporary path does not
        // appear in it.
        QCOMPARE(last(PModalDialogs::Message).text,
                 QStringLiteral("The folder ./locked is read only.\nPlease choose another writable folder."));
    } else {
        QCOMPARE(count(PModalDialogs::Message), 0);
    }
}

void TestLibraryPageActions::pasteDoesNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("nothing copied") << "nothing copied";
    QTest::newRow("two folders") << "two folders";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("after a new scene") << "new scene";
}

void TestLibraryPageActions::pasteDoesNothing()
{
    QFETCH(QString, situation);
    makeMaterialLibrary({"Walnut"}, {"Brass"});
    auto page = makePage(materials.get(), MaterialsKind);
    const int id = sceneMaterial(QStringLiteral("Pasted"));
    QVERIFY(id >= 0);
    // Apart from the first row the identifier names a real material, so it is the situation alone
    // that stops the paste.
    fixture.hub->copiedMaterialId = situation == "nothing copied" ? -1 : id;
    // Comes after the identifier was set, because the point is that a new scene makes the hub
    // forget it. An identifier from the old scene would mean nothing in the new one.
    if (situation == "new scene")
        fixture.hub->emitNewScene();
    QVERIFY(selectFolders(page.get(), situation == "two folders"        ? QList<PLibraryFolder *>{sub, locked}
                                      : situation == "read-only folder" ? QList<PLibraryFolder *>{locked}
                                                                         : QList<PLibraryFolder *>{sub}));
    if (situation == "new scene")
        QCOMPARE(fixture.hub->copiedMaterialId, -1);
    const int entries = page->iconList()->count();
    page->pasteItem();

    // These pastes end silently, without any box or menu.
    QVERIFY(asked.isEmpty());
    QCOMPARE(mtlFiles(sub->path()), QStringList{"Walnut.mtl"});
    QCOMPARE(mtlFiles(locked->path()), QStringList{"Brass.mtl"});
    QCOMPARE(page->iconList()->count(), entries);
}

void TestLibraryPageActions::pasteWritesNewFilesWithThumbnailBlock()
{
    makeMaterialLibrary({"Walnut"}, {});
    auto page = makePage(materials.get(), MaterialsKind);
    // The name holds "/" and "?", which the page has to leave out of the file name.
    const int id = sceneMaterial(QStringLiteral("a/b?c"));
    QVERIFY(id >= 0);
    fixture.hub->copiedMaterialId = id;
    QVERIFY(selectFolders(page.get(), {sub}));

    // A file the library does not list already has the clone's cleaned name: it stays.
    orvRT_api *previews = fixture.rc->materialsApi;
    // The preview engine has its own scene and may be at work on it, so the scene is locked while
    // the name is worked out.
    previews->lock_scene();
    // Asks the engine for the name the paste is going to give its copy. The string is allocated
    // for the caller, hence the std::free() below once it has been converted.
    char *cloneName = orv_material_create_unique_name_for_copy(
        previews->get_scene(), orv_material_get(fixture.rc->generalApi->get_scene(), id), ORV_MATERIALS_LIBRARY);
    previews->unlock_scene();
    QVERIFY(cloneName);
    QString cleaned = QString::fromUtf8(cloneName);
    std::free(cloneName);
    cleaned.remove('/').remove('?');
    const QString unlisted = sub->path() + "/" + cleaned + ".mtl";
    // Written after the page was built, so the page cannot know of it from its list and has to
    // look at the disk before choosing a file name.
    QVERIFY(writeBytes(unlisted, "not a library file"));

    page->pasteItem();
    QCOMPARE(count(PModalDialogs::Message), 0);
    QCOMPARE(readBytes(unlisted), QByteArray("not a library file"));
    QStringList files = mtlFiles(sub->path());
    // Walnut.mtl, the unlisted file and the newly pasted one. Removing the first two leaves the
    // paste's own file name.
    QCOMPARE(files.size(), 3);
    files.removeAll(QStringLiteral("Walnut.mtl"));
    files.removeAll(QFileInfo(unlisted).fileName());
    QCOMPARE(files.size(), 1);
    const QString first = files.value(0);
    QVERIFY2(!first.contains('/') && !first.contains('?') && first.startsWith("ab"), qPrintable(first));

    // The thumbnail block is "0" and a 128 x 128 PNG, as the library reads it.
    const QString path = sub->path() + "/" + first;
    orvRT_material_file *file = fixture.rc->generalApi->read_material_file(path.toUtf8().constData());
    QVERIFY(file && file->first);
    // More than one byte, because a marker byte comes before the picture data and the PNG is read
    // from the second byte on.
    QVERIFY(file->first->icon && file->first->icon_size > 1);
    QCOMPARE(char(file->first->icon[0]), '0');
    QImage thumbnail;
    QVERIFY(thumbnail.loadFromData(file->first->icon + 1, file->first->icon_size - 1, "PNG"));
    QCOMPARE(thumbnail.size(), QSize(128, 128));
    // The entry and the material inside the file must carry the same name, even though the file
    // name had characters removed.
    QCOMPARE(QString::fromUtf8(file->first->material->name), QString::fromUtf8(file->first->name));

    // The page lists the new item; a second paste (Shift + right click) never replaces it.
    QCOMPARE(page->iconList()->count(), 2);
    rightClick(page.get(), Qt::ShiftModifier);
    QCOMPARE(count(PModalDialogs::Menu), 0);
    // Four files are Walnut, the unlisted one and two pastes. The page and the folder show three,
    // because the unlisted file is not part of the library.
    QCOMPARE(mtlFiles(sub->path()).size(), 4);
    QCOMPARE(page->iconList()->count(), 3);
    QCOMPARE(sub->items().size(), 3);
}

void TestLibraryPageActions::copiedLibraryMaterialPastesItself()
{
    // "Copy" on an entry, then paste: the copy is of that library material, whatever the
    // loaded scene holds under the same identifier.
    makeMaterialLibrary({"Walnut", "Zinc"}, {});
    PMaterialLibraryItem *zinc = nullptr;
    for (PAbstractLibraryItem *item : materials->allItems())
        if (item->name() == QLatin1String("Zinc"))
            zinc = qobject_cast<PMaterialLibraryItem *>(item);
    QVERIFY(zinc);
    // Identifiers are per scene: in the loaded scene that number names another material, and
    // no "Zinc" is there before the hand-over (the seed files went through that scene).
    orvRT_api *general = fixture.rc->generalApi;
    // Renaming changes the scene that the engine is rendering, so the lock is held over the whole
    // block.
    general->lock_scene();
    orvScene *scene = general->get_scene();
    // Several materials may bear the name. Each rename takes one out of the search, which ends the
    // loop when none is left.
    while (orvMaterial *seed = orv_material_find(scene, "Zinc", ORV_MATERIALS_ALL))
        orv_material_rename(scene, seed, "Zinc seed");
    // Null when the loaded scene has no material under that number. If there is one, its new name
    // gives it away: a paste that looked up the bare number would write a file starting with
    // "Unrelated".
    orvMaterial *other = orv_material_get(scene, zinc->materialId());
    if (other)
        orv_material_rename(scene, other, "Unrelated");
    general->unlock_scene();
    // The hand-over of a scene load: the loaded scene takes copies of the library's materials.
    materials->shareAfterSceneLoad();
    // Completes the hand-over started on the line above, and the count of 1 confirms that it took
    // place before the copy.
    materials->updateThreadFinished();
    QCOMPARE(materials->shareCount(), 1);
    auto page = makePage(materials.get(), MaterialsKind);
    QVERIFY(selectFolders(page.get(), {sub}));
    selectEntries(page.get(), {"Zinc"});
    menuChoice = QStringLiteral("Copy");
    rightClick(page.get());
    QVERIFY(fixture.hub->copiedMaterialId != -1);

    page->pasteItem();
    QCOMPARE(count(PModalDialogs::Message), 0);
    QStringList files = mtlFiles(sub->path());
    files.removeAll(QStringLiteral("Walnut.mtl"));
    files.removeAll(QStringLiteral("Zinc.mtl"));
    // What is left after removing the two original files is the copy, and its name has to start
    // with that of the copied entry.
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(QStringLiteral("Zinc")), qPrintable(files.first()));
}

void TestLibraryPageActions::pasteThatCannotWriteReports()
{
    makeMaterialLibrary({"Walnut"}, {});
    auto page = makePage(materials.get(), MaterialsKind);
    fixture.hub->copiedMaterialId = sceneMaterial(QStringLiteral("Unwritten"));
    QVERIFY(selectFolders(page.get(), {sub}));
    // The folder is not marked read-only, but its directory refuses new files.
    UnwritableGuard guard(sub->path());
    // Skipped and not failed: where the directory still accepts files the paste would succeed, and
    // the checks below would say nothing.
    if (!guard.made)
        QSKIP("This system cannot make an unwritable directory");
    page->pasteItem();

    QCOMPARE(count(PModalDialogs::Message), 1);
    QCOMPARE(last(PModalDialogs::Message).title, QStringLiteral("Failed"));
    // Just the beginning is compared, because the file name that follows depends on the name given
    // to the copy.
    QVERIFY(last(PModalDialogs::Message).text.startsWith(QStringLiteral("Could not write the following files:\n")));
    // A failed write must leave no trace in any of the three places: the disk, the folder's items
    // and the entries of the page.
    QCOMPARE(mtlFiles(sub->path()), QStringList{"Walnut.mtl"});
    QCOMPARE(sub->items().size(), 1);
    QCOMPARE(entryTexts(page->iconList()), QStringList{"Walnut"});
}

void TestLibraryPageActions::contextMenu_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("entries");

    // Shared first and middle parts of the menus. The middle brings its own separators, so two can
    // follow each other: with nothing selected the menu reads "[size]", "-", "-", "Sort A-Z",
    // "Sort Z-A", "-".
    const QStringList head{"[size]", "-"};
    const QStringList sort{"-", "Sort A-Z", "Sort Z-A", "-"};
    QTest::newRow("materials, one") << int(MaterialsKind) << QStringList{"Walnut"}
                                    << head + QStringList{"Copy", "-", "Delete", "Rename"} + sort +
                                           QStringList{"Render Thumbnails", "Render High Quality Thumbnails"};
    // Copy and Rename work on a single material and drop out when two are selected.
    QTest::newRow("materials, two") << int(MaterialsKind) << QStringList{"Walnut", "Zinc"}
                                    << head + QStringList{"Delete"} + sort +
                                           QStringList{"Render Thumbnails", "Render High Quality Thumbnails"};
    // A read-only material can still be copied, but not deleted or renamed, and its thumbnail can
    // be reloaded but not rendered anew.
    QTest::newRow("materials, read-only") << int(MaterialsKind) << QStringList{"Brass"}
                                          << head + QStringList{"Copy", "-"} + sort + QStringList{"Reload Thumbnail"};
    QTest::newRow("materials, none") << int(MaterialsKind) << QStringList() << head + sort;
    QTest::newRow("environments, one") << int(EnvironmentsKind) << QStringList{"a.png"}
                                       << head + QStringList{"Delete", "Rename"} + sort +
                                              QStringList{"Reload Thumbnail", "-", "Use Environment"};
    // With two entries selected Rename is gone.
    QTest::newRow("backplates, two") << int(BackplatesKind) << QStringList{"a.png", "b.png"}
                                     << head + QStringList{"Delete"} + sort + QStringList{"Reload Thumbnail"};
    QTest::newRow("textures, read-only") << int(TexturesKind) << QStringList{"c.png"}
                                         << head + sort + QStringList{"Reload Thumbnail", "-", "Open in Viewer"};
    QTest::newRow("renderings, one") << int(RenderingsKind) << QStringList{"b.png"}
                                     << head + QStringList{"Delete", "Rename"} + sort +
                                            QStringList{"Reload Thumbnail", "-", "Open in Viewer"};
}

void TestLibraryPageActions::contextMenu()
{
    QFETCH(int, kind);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, entries);

    std::unique_ptr<PLibraryPage> page;
    if (kind == MaterialsKind) {
        makeMaterialLibrary({"Walnut", "Zinc"}, {"Brass"});
        page = makePage(materials.get(), MaterialsKind);
    } else {
        makeImageLibrary();
        page = makePage(images.get(), PLibraryPageKind(kind));
    }
    // A size set beforehand, so the slider has to show the current value of the page and not one
    // of its own.
    page->onIconSize(48);
    selectEntries(page.get(), selected);
    QStringList shown;
    int slider = -1;
    int pictures = 0;
    onMenu = [&](QMenu *menu) {
        // Copied into locals while the menu is there; the comparisons follow after it has closed.
        shown = menuEntries(menu);
        if (auto *size = qobject_cast<QWidgetAction *>(menu->actions().value(0))) {
            // The result is one number: 48 when value and range are right, -2 when a slider exists
            // with other settings, and still -1 when none was found.
            if (auto *s = size->defaultWidget()->findChild<QSlider *>())
                slider = s->value() == 48 && s->minimum() == 16 && s->maximum() == 128 ? 48 : -2;
            // The small and the big magnifier on either side.
            for (const QLabel *label : size->defaultWidget()->findChildren<QLabel *>())
                pictures += !label->pixmap().isNull();
        }
        // Sorting is offered as a choice between two checked states.
        for (QAction *action : menu->actions())
            if (action->text() == "Sort A-Z")
                QVERIFY(action->isCheckable() && action->isChecked());
    };
    rightClick(page.get());
    QCOMPARE(count(PModalDialogs::Menu), 1);
    QCOMPARE(shown, entries);
    QCOMPARE(slider, 48);
    QCOMPARE(pictures, 2);
}

void TestLibraryPageActions::readOnlyMaterialReloadChangesNothing()
{
    makeMaterialLibrary({}, {"Brass"});
    auto page = makePage(materials.get(), MaterialsKind);
    selectEntries(page.get(), {"Brass"});
    const QString path = locked->path() + "/Brass.mtl";
    // The file's bytes and the drawn icon are both taken before the reload, as the test is about
    // nothing having changed in either.
    const QByteArray before = readBytes(path);
    const QImage icon = page->iconList()->item(0)->icon().pixmap(32, 32).toImage();
    menuChoice = QStringLiteral("Reload Thumbnail");
    rightClick(page.get());
    QCOMPARE(count(PModalDialogs::Menu), 1);
    QCOMPARE(readBytes(path), before);
    QCOMPARE(page->iconList()->count(), 1);
    QCOMPARE(page->iconList()->item(0)->icon().pixmap(32, 32).toImage(), icon);
}

void TestLibraryPageActions::thumbnails_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("items"); // what the library is asked for; empty: not asked
    QTest::addColumn<bool>("highQuality");
    // The first column holds the text of the menu entry or a keyword for the branches of the test.
    // The folder rows expect the same two files because "sub" holds exactly these.
    QTest::newRow("menu") << "Render Thumbnails" << QStringList{"a.png", "b.png"} << false;
    QTest::newRow("menu, high quality") << "Render High Quality Thumbnails" << QStringList{"a.png", "b.png"} << true;
    QTest::newRow("folder") << "folder" << QStringList{"a.png", "b.png"} << false;
    QTest::newRow("folder, high quality") << "folder hq" << QStringList{"a.png", "b.png"} << true;
    // The folder command needs a single selected folder, so with two of them the library is not
    // asked.
    QTest::newRow("two folders") << "two folders" << QStringList() << false;
    QTest::newRow("nothing selected") << "none" << QStringList() << false;
}

void TestLibraryPageActions::thumbnails()
{
    QFETCH(QString, how);
    QFETCH(QStringList, items);
    QFETCH(bool, highQuality);

    makeImageLibrary();
    // The menu offers rendering on the materials page only; the slots are the same there.
    auto page = makePage(images.get(), BackplatesKind);
    QVERIFY(selectFolders(page.get(), how == "two folders" ? QList<PLibraryFolder *>{sub, locked}
                                                           : QList<PLibraryFolder *>{sub}));
    if (how != "none")
        selectEntries(page.get(), {"a.png", "b.png"});
    bool childOfList = false, noCancel = false, placed = false, shown = false;
    int width = 0, maximum = -1, value = -1;
    // The dialog lives just as long as the library's call, so its state is copied out from inside
    // that call. If there is no dialog, the start values remain and the checks below fail.
    images->onThumbnails = [&] {
        QProgressDialog *dialog = page->currentProgressDialog();
        if (!dialog)
            return;
        childOfList = dialog->parentWidget() == page->iconList() && !dialog->isWindow();
        noCancel = !dialog->findChild<QPushButton *>();
        // Centred across the list for a width of 300, and 30 pixels below its top edge.
        placed = dialog->pos() == QPoint((page->iconList()->width() - 300) / 2, 30);
        shown = !dialog->isHidden(); // the page itself is not on screen here
        width = dialog->width();
        maximum = dialog->maximum();
        value = dialog->value();
    };
    // Called by name, as the slots are reached through the meta-object here. A missing slot makes
    // the call return false and fails the test.
    if (how.startsWith("Render"))
        QVERIFY(QMetaObject::invokeMethod(page.get(), how == "Render Thumbnails" ? "renderMaterials" : "renderHqMaterials"));
    else if (how == "folder hq")
        emit page->folderTree()->renderHqThumbnails();
    else if (how == "none")
        page->renderMaterials();
    else
        emit page->folderTree()->renderThumbnails();

    if (items.isEmpty()) {
        QVERIFY(images->thumbnailCalls.isEmpty());
        return;
    }
    QCOMPARE(images->thumbnailCalls.size(), 1);
    QStringList asked;
    for (PAbstractLibraryItem *item : images->thumbnailCalls.first().items)
        asked << item->fileName();
    // The order in which the library gets the files is left open, so both sides are compared
    // sorted.
    asked.sort();
    QCOMPARE(asked, items);
    QVERIFY(images->thumbnailCalls.first().force);
    QCOMPARE(images->thumbnailCalls.first().highQuality, highQuality);
    QVERIFY(childOfList);
    QVERIFY(noCancel);
    QVERIFY(placed);
    QCOMPARE(width, 300);
    // Shown by the library's request, with its range, and kept current by its reports.
    QVERIFY(shown);
    // Two files give the maximum of 2, and the single report made so far gives the value 1.
    QCOMPARE(maximum, 2);
    QCOMPARE(value, 1);
    QVERIFY(!page->currentProgressDialog());
    QVERIFY(!page->iconList()->findChild<QProgressDialog *>());
}

void TestLibraryPageActions::deleteKeyAsks()
{
    makeImageLibrary();
    images->loadLibrary(); // a loaded library: showing the page loads nothing
    auto page = makePage(images.get(), TexturesKind);
    page->show();
    page->activateWindow();
    // The key press needs a window with focus. The waiting time is multiplied by a factor from the
    // build, for slow machines.
    QVERIFY(QTest::qWaitForWindowActive(page.get(), 10000 * PRISMEL_TEST_TIME_SCALE));
    selectEntries(page.get(), {"a.png"});
    page->iconList()->setFocus();
    // Answered with No, so the three entries must still be there: the key leads to the question
    // and not straight to a delete.
    deleteAnswer = false;
    QTest::keyClick(page->iconList(), Qt::Key_Delete);
    QCOMPARE(count(PModalDialogs::Dialog), 1);
    QCOMPARE(deleteNames, QStringList{"a"});
    QCOMPARE(page->iconList()->count(), 3);
}

void TestLibraryPageActions::shiftRightClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("menus");
    QTest::addColumn<int>("pasted");
    QTest::newRow("backplates: the menu") << int(BackplatesKind) << 1 << 0;
    QTest::newRow("materials: a paste") << int(MaterialsKind) << 0 << 1;
}

void TestLibraryPageActions::shiftRightClick()
{
    QFETCH(int, kind);
    QFETCH(int, menus);
    QFETCH(int, pasted);

    std::unique_ptr<PLibraryPage> page;
    if (kind == MaterialsKind) {
        makeMaterialLibrary({"Walnut"}, {});
        page = makePage(materials.get(), MaterialsKind);
    } else {
        makeImageLibrary();
        page = makePage(images.get(), PLibraryPageKind(kind));
    }
    QVERIFY(selectFolders(page.get(), {sub}));
    // A material is ready to paste for both kinds, so on the backplates page it is the kind that
    // leads to the menu and not a lack of something to paste.
    fixture.hub->copiedMaterialId = sceneMaterial(QStringLiteral("Copied"));
    const int entries = page->iconList()->count();
    rightClick(page.get(), Qt::ShiftModifier);
    QCOMPARE(count(PModalDialogs::Menu), menus);
    // For materials 1 entry becomes 2; for backplates it stays at 3.
    QCOMPARE(page->iconList()->count(), entries + pasted);

    // A right click outside the icon list opens nothing.
    asked.clear();
    const QRect listArea(page->iconList()->mapTo(page.get(), QPoint(0, 0)), page->iconList()->size());
    // The point has to lie in the margin beside the list. If the layout ever covered it, the check
    // after it would be testing something else.
    QVERIFY(!listArea.contains(QPoint(2, 2)));
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(2, 2), page->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(page.get(), &outside);
    QCOMPARE(count(PModalDialogs::Menu), 0);
}

void TestLibraryPageActions::doubleClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("environment") << int(EnvironmentsKind);
    QTest::newRow("texture") << int(TexturesKind);
    QTest::newRow("rendering") << int(RenderingsKind);
    QTest::newRow("material") << int(MaterialsKind);
}

void TestLibraryPageActions::doubleClick()
{
    QFETCH(int, kind);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // Declared after the catcher and so run before the catcher is destroyed, also when a check
    // ends the test early. The handler therefore does not point to a dead object.
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    orvRT_api *general = fixture.rc->generalApi;
    // Copied into a byte array, because the engine may replace its own string when the environment
    // changes.
    const QByteArray environmentBefore(general->get_environment_image());

    std::unique_ptr<PLibraryPage> page;
    QString path;
    if (kind == MaterialsKind) {
        makeMaterialLibrary({"Walnut"}, {});
        page = makePage(materials.get(), MaterialsKind);
    } else {
        const QString root = dir->filePath(QStringLiteral("env"));
        QVERIFY(QDir().mkpath(root));
        path = root + "/Studio 256.hdr";
        // The same real environment file serves the three image kinds, so the kind of the page
        // alone decides what a double click does with it.
        QVERIFY(QFile::copy(QStringLiteral(PRISMEL_BINARY_DIR "/share/prismel/environments/Studio 256.hdr"), path));
        auto *folder = new PLibraryFolder(root, false, false);
        new ImageItem(path, folder);
        images = std::make_unique<RecordingLibrary>(QList<PLibraryFolder *>{folder});
        page = makePage(images.get(), PLibraryPageKind(kind));
    }
    QListWidgetItem *entry = page->iconList()->item(0);
    QVERIFY(entry);
    // Emits the list's own signal, which spares the test from showing the page and aiming the
    // mouse.
    emit page->iconList()->doubleClickItem(entry);

    if (kind == EnvironmentsKind) {
        // The render thread takes the new environment between two frames.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(general->get_environment_image()), path,
                                  60000 * PRISMEL_TEST_TIME_SCALE);
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QCOMPARE(QByteArray(general->get_environment_image()), environmentBefore);
        if (kind == MaterialsKind) {
            QVERIFY(catcher.urls.isEmpty());
        } else {
            QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        }
    }
    // A double click on a material must not act as a copy either, and none of the kinds opens a
    // box.
    QCOMPARE(fixture.hub->copiedMaterialId, -1);
    QVERIFY(asked.isEmpty());

    // "Open in Viewer" and "Use Environment" are the double click of the one selected entry.
    if (kind != MaterialsKind) {
        catcher.urls.clear();
        // The text "Studio 256" has no dot, so selectEntries() finds it unchanged.
        selectEntries(page.get(), {entry->text()});
        menuChoice = kind == EnvironmentsKind ? QStringLiteral("Use Environment") : QStringLiteral("Open in Viewer");
        rightClick(page.get());
        QCOMPARE(count(PModalDialogs::Menu), 1);
        QCOMPARE(catcher.urls.size(), kind == EnvironmentsKind ? 0 : 1);
    }
}

void TestLibraryPageActions::pluginEntries()
{
    // The plug-in lies in the "64" folder below the folder that the configuration names.
    const QString folder64 = dir->filePath(QStringLiteral("program/plugins/64"));
    QVERIFY(QDir().mkpath(folder64));
    QVERIFY(QFile::copy(QStringLiteral(PRISMEL_LIBRARY_FIXTURES "/fixture_renderings.so"),
                        folder64 + "/fixture_renderings.so"));
    fixture.hub->configuration->plugin_folder = dir->filePath(QStringLiteral("program/plugins"));
    PPluginContext plugins(fixture.hub);
    // Swallows the messages from loading; the checks that follow tell whether the plug-in arrived.
    plugins.setMessageBoxFunction([](QMessageBox::Icon, const QString &, const QString &) {});
    plugins.loadPlugins();
    PPlugin *plugin = plugins.findPlugin(QStringLiteral("fixture.renderings"), PPluginContext::ById);
    QVERIFY(plugin);
    PPluginContext *before = fixture.hub->pluginContext;
    fixture.hub->pluginContext = &plugins;
    // The hub outlives this test and the local context does not. The guard is declared later, so
    // it puts the old pointer back before the context is destroyed.
    auto restore = qScopeGuard([&] { fixture.hub->pluginContext = before; });

    makeImageLibrary();
    for (PLibraryPageKind kind : {BackplatesKind, RenderingsKind}) {
        asked.clear();
        auto page = makePage(images.get(), kind);
        // Selected as b, a, so the paths passed to the plug-in can be checked for order.
        selectEntries(page.get(), {"b.png", "a.png"});
        QStringList shown;
        onMenu = [&](QMenu *menu) { shown = menuEntries(menu); };
        menuChoice = QStringLiteral("Send to fixture");
        rightClick(page.get());
        if (kind == BackplatesKind) {
            // Plug-in entries belong to the renderings page; the backplates menu must not show
            // them even with the plug-in loaded.
            QVERIFY(!shown.contains(menuChoice));
            continue;
        }
        QCOMPARE(shown.mid(shown.size() - 2), (QStringList{"-", "Send to fixture"}));
        PPluginInterface *object = plugin->instance();
        QVERIFY(object);
        // One event for one menu choice, with both paths in selection order and a "|" between
        // them.
        QCOMPARE(object->property("events").toStringList(),
                 QStringList{"0:" + sub->path() + "/b.png|" + sub->path() + "/a.png"});
        // The entry record was not kept by the plug-in: the page deleted it after use.
        QCOMPARE(object->property("entriesMade").toInt(), 1);
        QCOMPARE(object->property("entriesDeleted").toInt(), 1);

        // A second menu connects the plug-in's action once, not twice.
        rightClick(page.get());
        // One more event makes two. Had the second menu connected the action again, its choice
        // would have added two events and made three.
        QCOMPARE(object->property("events").toStringList().size(), 2);
        QCOMPARE(object->property("entriesDeleted").toInt(), 2);
    }
}

void TestLibraryPageActions::menuScreenshot()
{
    makeMaterialLibrary({"Walnut", "Zinc"}, {});
    auto page = makePage(materials.get(), MaterialsKind);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get(), 10000 * PRISMEL_TEST_TIME_SCALE));
    selectEntries(page.get(), {"Walnut"});
    QString saved;
    // The script answers in place of a real menu, so the hook has to put the menu on screen itself
    // for the picture.
    onMenu = [&](QMenu *menu) {
        menu->popup(page->mapToGlobal(QPoint(40, 300)));
        if (QTest::qWaitForWindowExposed(menu, 10000 * PRISMEL_TEST_TIME_SCALE))
            saved = saveScreenshot(menu, QStringLiteral("library_materials_menu"));
        // Closed again by hand, since the page goes on as if the menu had never been opened on
        // screen.
        menu->hide();
    };
    rightClick(page.get());
    // Stays empty when the menu did not appear in time or the picture was not saved.
    QVERIFY(!saved.isEmpty());
}

// Supplies main() with an application object for the widgets. The include after it is needed
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestLibraryPageActions)
#include "test_library_page_actions.moc"

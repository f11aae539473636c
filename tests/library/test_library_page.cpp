// The library page and its folder tree over a small library made in a temporary directory:
// the deferred load behind the progress dialog, cancelling, rescans, search, icon sizes,
// drag payloads and adding folders.
#include "PModalDialogs.h"
#include "library/PFolderTreeWidget.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryPage.h"
#include "library_fixture.h"

#include <QDataStream>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <QTimer>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

namespace {
// In milliseconds, and an upper limit rather than a delay: the waits that use it end as soon as
// their condition holds.
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

// Loads every file of its folders as an item; when held, the load goes on until it is
// stopped or released, so a test can meet the dialog while the worker runs.
class FolderLibrary : public TestLibrary
{
public:
    using TestLibrary::TestLibrary;

    // Runs on the worker while the GUI thread shows the dialog, so it talks to the test only
    // through atomics and the queued image signal. With hold unset it goes straight through.
    void loadLibrary() override
    {
        ++loads;
        QList<PAbstractLibraryItem *> added;
        for (PLibraryFolder *root : roots)
            addFiles(root, added);
        // In the usual case the entries leave before the wait, so they are on their way however
        // the load ends.
        if (!deliverAfterStop)
            emit updateImageList(added);
        // Both loops below stop at this time at the latest, so a test that never stops or releases
        // the load fails and does not hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(longWait);
        while (hold && !release && !stopRequested && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Tells the two ways out of the wait apart: true when a stop was requested, false when the
        // test released the load or never held it.
        stoppedEarly = stopRequested.load();
        if (deliverAfterStop) {
            // The last entries leave once the dialog is gone from the screen, as on a busy
            // machine where the worker's final batch comes after the user's Cancel.
            while (!dialogHidden && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            emit updateImageList(added);
        }
        // Set last, after every signal has been sent, so a test that sees the load as finished
        // knows that no more entries will be emitted.
        loaded.store(true);
    }
    // Scans nothing and only notes the request. A null folder is allowed and is recorded as "scan
    // " with nothing after it; a folder named to gives "scan to".
    void scanForUpdates(PLibraryFolder *folder) override
    {
        ++scans;
        scannedFolder = folder;
        calls << QStringLiteral("scan ") + (folder ? folder->name() : QString());
    }
    // Records the base names only, so that expected values need not contain the temporary
    // directory. Two files give "import to:Sky.HDR,b.exr" and an empty list gives "import to:".
    bool importFiles(QWidget *, QStringList files, PLibraryFolder *folder) override
    {
        QStringList names;
        for (const QString &file : files)
            names << QFileInfo(file).fileName();
        calls << QStringLiteral("import ") + folder->name() + QLatin1Char(':') + names.join(QLatin1Char(','));
        return true;
    }
    // The flags are written as 1 or 0, so force without high quality reads "thumbnails 1 0".
    void updateThumbnails(const QList<PAbstractLibraryItem *> &, bool force, bool highQuality) override
    {
        calls << QStringLiteral("thumbnails %1 %2").arg(force).arg(highQuality);
    }
    void moveItems(PLibraryFolder *folder, QStringList identifiers) override
    {
        calls << QStringLiteral("move ") + folder->name() + QLatin1Char(':') + identifiers.join(QLatin1Char(','));
    }

    // The flags from here to dialogHidden are atomic because the worker and the GUI thread both
    // use them while the load runs.
    std::atomic<int> loads{0};
    std::atomic<int> scans{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stoppedEarly{false};
    std::atomic<bool> deliverAfterStop{false};
    std::atomic<bool> dialogHidden{false};
    PLibraryFolder *scannedFolder = nullptr;
    QStringList calls; // GUI-thread calls in order

private:
    // Goes through the files of a folder first and then through each sub-folder, both by name. It
    // makes a new item for each file on every call and does not look for ones made earlier.
    void addFiles(PLibraryFolder *folder, QList<PAbstractLibraryItem *> &added)
    {
        for (const QFileInfo &info : QDir(folder->path()).entryInfoList(QDir::Files, QDir::Name)) {
            auto *item = new TestItem(info.filePath(), folder);
            added << item;
        }
        // childFolder() returns the folder object if there is one already and makes it otherwise,
        // so the model grows along with the directories found.
        for (const QFileInfo &info : QDir(folder->path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            addFiles(folder->childFolder(info.fileName()), added);
    }
};

// The update dialog runs its own loop inside the posted load, so the test acts on it from a
// timer that fires within that loop.
class DialogWatcher : public QObject
{
public:
    // Polls every 10 ms for a visible dialog of the page and calls act once with it. It has to
    // exist before the load starts, as the caller is blocked until the dialog's loop ends.
    DialogWatcher(PLibraryPage *page, std::function<void(QProgressDialog *)> act) : page(page), act(std::move(act))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            // The explicit this-> is needed: inside the constructor the bare names mean its
            // parameters, which the lambda does not capture, and the act parameter has been moved
            // from.
            QProgressDialog *dialog = this->page->currentProgressDialog();
            if (dialog && dialog->isVisible() && !seen) {
                // Set before the call, because act may run events itself, and a timeout arriving
                // then must not start it a second time.
                seen = true;
                this->act(dialog);
            }
        });
        timer.start();
    }
    bool seen = false;

private:
    PLibraryPage *page;
    std::function<void(QProgressDialog *)> act;
    // Declared last and therefore destroyed first, so it cannot fire once the members that its
    // handler uses are gone.
    QTimer timer;
};

// Calls back when the watched widget is hidden, inside the hide itself.
class HideWatcher : public QObject
{
public:
    // Works as an event filter, so the callback runs synchronously within hide() and not at some
    // later turn of the event loop.
    explicit HideWatcher(std::function<void()> onHide) : onHide(std::move(onHide)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            onHide();
        // False passes the event on; true would keep the dialog from handling its own hide event.
        return false;
    }

private:
    std::function<void()> onHide;
};
} // namespace

// Drives the real page and tree widgets over a FolderLibrary, which loads actual files but only
// records imports, scans and moves. For each test or data row, init() makes a fresh directory and
// answers every modal dialog from a script; the test calls makeLibrary(), then either makePage()
// and loadPage() for the whole page or makeTree() for the tree alone. What happened is then read
// from asked, library->calls, the widgets and the disk. Pages and trees are locals, so they are
// gone before cleanup() deletes the library they point to.
class TestLibraryPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstShowPostsOneDeferredLoad();
    void environmentPageShowsThumbnails();
    void cancelStopsEnvironmentLoad();
    void cancelledLoadKeepsDeliveredEntries();
    void materialsDialogHasNoCancel();
    void refreshWhenVisibleWhileHidden();
    void refreshOfDeletedFolderRescansParent();
    void search_data();
    void search();
    void clearingSearchSelectsFirstRoot();
    void folderClickAfterSearch_data();
    void folderClickAfterSearch();
    void iconListResize_data();
    void iconListResize();
    void backplateIconSizes();
    void dragPayload_data();
    void dragPayload();
    void treeRoots();
    void addFolder_data();
    void addFolder();
    void readOnlyFolders_data();
    void readOnlyFolders();
    void folderDropOntoOwnChild();
    void folderDragMovesDirectory();
    void forgedFolderMove_data();
    void forgedFolderMove();
    void itemDrop_data();
    void itemDrop();
    void fileDrop_data();
    void fileDrop();
    void removeFolder_data();
    void removeFolder();
    void renameFolder_data();
    void renameFolder();

private:
    // Roots: "default" with sub-folder "sub", and optionally two shared roots.
    void makeLibrary(bool threeRoots = false);
    std::unique_ptr<PLibraryPage> makePage(PLibraryPageKind kind, const char *single = PLibraryMime::hdriData,
                                           const char *multi = PLibraryMime::multiHdriData);
    void loadPage(PLibraryPage *page);

    // A tree over the library with the root's sub-folders named made as folder objects.
    std::unique_ptr<PFolderTreeWidget> makeTree(int kind, const QStringList &subFolders = {});
    static QTreeWidgetItem *rowNamed(QTreeWidget *tree, const QString &name);
    static QMimeData *fileList(const QStringList &paths);

    // Declared before the library, so that the directory outlives it even without cleanup().
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FolderLibrary> library;
    // Every dialog request in the order it came, whatever its kind, so its size also shows that no
    // further dialog appeared.
    QList<PModalDialogs::Request> asked;
    QString typedName;
    // Answers in turn to text questions, then typedName; the button for boxes with a choice.
    QStringList typedNames;
    QMessageBox::StandardButton boxAnswer = QMessageBox::Ok;
};

void TestLibraryPage::init()
{
    dir = std::make_unique<QTemporaryDir>();
    asked.clear();
    typedName.clear();
    typedNames.clear();
    boxAnswer = QMessageBox::Ok;
    // Every modal dialog is answered here at once; a real one would wait for a user and block the
    // test.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.text = typedName;
        // Only text questions use up the list, so a message box in between does not shift the
        // answers. With "busy" and "Skies" the first question gets busy and the next Skies, even
        // if an error box comes between them.
        if (request.kind == PModalDialogs::Text && !typedNames.isEmpty())
            answer.text = typedNames.takeFirst();
        // An empty text counts as Cancel. Once the list is used up and typedName is empty, a
        // caller that keeps asking for another name is therefore brought to an end.
        answer.accepted = !(request.kind == PModalDialogs::Text && answer.text.isEmpty());
        // Only a box that offers Cancel is a real choice and gets boxAnswer; a plain message is
        // just confirmed.
        answer.button = request.buttons.testFlag(QMessageBox::Cancel) ? boxAnswer : QMessageBox::Ok;
        answer.number = -1; // menus: nothing chosen
        return answer;
    });
}

void TestLibraryPage::cleanup()
{
    // The script captures this object and must not remain in place after the test.
    PModalDialogs::setScript({});
    // The library goes before the directory that its folders and items name.
    library.reset();
    dir.reset();
}

// Writes the files and makes the root folder objects only. The sub-folder exists on disk but has
// no object until a load or childFolder() makes one, and several tree tests rely on that.
void TestLibraryPage::makeLibrary(bool threeRoots)
{
    const QString root = dir->filePath("default");
    QDir().mkpath(root + "/sub");
    // The names are picked for the searches: two contain "brick", two contain "wall", and just one
    // contains both.
    for (const char *name : {"Red Brick.hdr", "brick wall.hdr", "Wall Paint.hdr", "Studio.hdr"})
        QVERIFY(writeBytes(root + "/" + name, "x"));
    QVERIFY(writeBytes(root + "/sub/Inner.hdr", "x"));
    QList<PLibraryFolder *> roots{new PLibraryFolder(root, false, false)};
    if (threeRoots) {
        for (const char *name : {"sharedA", "sharedB"}) {
            QDir().mkpath(dir->filePath(name));
            // The last argument marks the root as shared, which puts it below the header row of
            // the tree.
            roots << new PLibraryFolder(dir->filePath(name), false, true);
        }
    }
    library = std::make_unique<FolderLibrary>(roots);
}

// The 2.0 is the ratio of icon width to height, so a height of 64 gives icons of 128 by 64. The
// page keeps a plain pointer to the library, which must outlive it.
std::unique_ptr<PLibraryPage> TestLibraryPage::makePage(PLibraryPageKind kind, const char *single, const char *multi)
{
    auto page = std::make_unique<PLibraryPage>(library.get(), QString::fromLatin1(single), QString::fromLatin1(multi),
                                               2.0f, kind);
    page->resize(400, 600);
    return page;
}

void TestLibraryPage::loadPage(PLibraryPage *page)
{
    // show() only posts the load; it runs within the event loop of the wait below.
    page->show();
    // All three conditions are needed: the worker reports the end of its load while the dialog may
    // still be open, and the tree is filled only after the load.
    QTRY_VERIFY_WITH_TIMEOUT(library->isLoaded() && !page->currentProgressDialog() &&
                                 page->folderTree()->topLevelItemCount() > 0,
                             longWait);
}

// Pins down when the load runs: not within show(), once after the first show, and not again when
// the page is hidden and shown.
void TestLibraryPage::firstShowPostsOneDeferredLoad()
{
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    page->show();
    // The load waits for the posted event: the show itself has not run it.
    QCOMPARE(library->loads.load(), 0);
    QVERIFY(!page->currentProgressDialog());
    QCOMPARE(page->folderTree()->topLevelItemCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(library->loads.load() == 1 && !page->currentProgressDialog(), longWait);
    QCOMPARE(page->folderTree()->topLevelItemCount(), 1);
    // Four files in the root and one in its sub-folder: the list holds an entry for each item of
    // the library, whether it is visible or not.
    QCOMPARE(page->iconList()->count(), 5);
    page->hide();
    page->show();
    // Gives a second load, had one been posted by mistake, the chance to run before the counter is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(library->loads.load(), 1);
}

// Uses the real image library, so it covers the way from a picture on disk to the icon in the
// list. Each picture has one flat colour that identifies it.
void TestLibraryPage::environmentPageShowsThumbnails()
{
    const QString root = dir->filePath("environments");
    const QList<QPair<const char *, QColor>> pictures{{"Sunset", QColor(230, 120, 30)},
                                                      {"Overcast", QColor(150, 150, 160)},
                                                      {"Forest", QColor(30, 140, 50)}};
    QDir().mkpath(root);
    for (const auto &[name, colour] : pictures) {
        QImage image(64, 32, QImage::Format_RGB32);
        // One flat colour makes the centre pixel of the thumbnail independent of how the picture
        // is scaled.
        image.fill(colour);
        QVERIFY(image.save(root + "/" + name + ".png"));
    }
    PImageLibrary images({new PLibraryFolder(root, false, false)}, QSize(256, 128), dir->filePath("cache"),
                         QStringLiteral("*.png"));
    // Declared after the image library it points to, so it is destroyed first.
    PLibraryPage page(&images, PLibraryMime::hdriData, PLibraryMime::multiHdriData, 2.0f, EnvironmentsKind);
    page.resize(391, 500);
    page.onIconSize(64);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(images.isLoaded() && !page.currentProgressDialog() && page.iconList()->count() == 3,
                             longWait);
    // The order of the entries is not assumed: each is matched to its colour by its text, which is
    // the file name without the extension.
    for (int i = 0; i < page.iconList()->count(); ++i) {
        QListWidgetItem *entry = page.iconList()->item(i);
        QColor expected;
        for (const auto &[name, colour] : pictures)
            if (entry->text() == QLatin1String(name))
                expected = colour;
        // A default QColor is invalid, so an entry whose text matches none of the pictures fails
        // here.
        QVERIFY2(expected.isValid(), qPrintable(entry->text()));
        // An icon height of 64 at the ratio of 2 gives 128 by 64.
        const QImage icon = entry->icon().pixmap(QSize(128, 64)).toImage();
        QVERIFY(!icon.isNull());
        const QColor centre = icon.pixelColor(icon.width() / 2, icon.height() / 2);
        // The margin of 40 per channel allows for scaling and lossy storage but cannot mix up the
        // pictures: each pair differs by more than 100 in red or blue.
        QVERIFY2(std::abs(centre.red() - expected.red()) < 40 && std::abs(centre.green() - expected.green()) < 40 &&
                     std::abs(centre.blue() - expected.blue()) < 40,
                 qPrintable(entry->text() + " " + centre.name()));
    }
    QCOMPARE(page.folderTree()->topLevelItemCount(), 1);
    QCOMPARE(page.folderTree()->topLevelItem(0)->text(0), QStringLiteral("environments"));
    // Writes a picture of the page to the working directory. The result is not checked, so a
    // failed save does not fail the test.
    page.grab().save(QDir::current().filePath("library_environment_page.png"));
}

void TestLibraryPage::cancelStopsEnvironmentLoad()
{
    makeLibrary();
    // Keeps the worker busy until a stop arrives; otherwise the load could end before the watcher
    // has seen the dialog.
    library->hold = true;
    auto page = makePage(EnvironmentsKind);
    QString title;
    bool hadCancel = false;
    DialogWatcher watcher(page.get(), [&](QProgressDialog *dialog) {
        title = dialog->windowTitle();
        // The progress dialog has no push button other than Cancel, so finding none means that it
        // cannot be cancelled.
        auto *cancel = dialog->findChild<QPushButton *>();
        hadCancel = cancel != nullptr;
        if (cancel)
            cancel->click();
        else
            library->release = true;
    });
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen && library->isLoaded() && !page->currentProgressDialog(), longWait);
    QCOMPARE(title, QStringLiteral("Updating Library"));
    QVERIFY(hadCancel);
    // Shows that the click went all the way to the worker and did not merely close the dialog.
    QVERIFY(library->stoppedEarly.load());
    QVERIFY(library->isLoaded());
}

// Covers entries that are emitted after Cancel. The click requests the stop, the worker leaves its
// first wait and stays in the second until the dialog is hidden, and only then sends its five
// entries.
void TestLibraryPage::cancelledLoadKeepsDeliveredEntries()
{
    makeLibrary();
    library->hold = true;
    library->deliverAfterStop = true;
    auto page = makePage(EnvironmentsKind);
    // Lives on the test's side and only sets the flag that the worker polls; the worker itself
    // must not touch the dialog.
    HideWatcher hidden([this] { library->dialogHidden = true; });
    DialogWatcher watcher(page.get(), [&](QProgressDialog *dialog) {
        // Installed before the click, because the click may hide the dialog at once and the worker
        // would then wait for a hide that has already passed.
        dialog->installEventFilter(&hidden);
        dialog->findChild<QPushButton *>()->click();
    });
    // Called directly and not through show(), so that the test goes on at the very moment the load
    // returns, before any posted event can make up for a missing entry.
    page->initializeData();
    // No event has been processed since the load returned: what the worker delivered before
    // it ended is in the list and the tree was built after it.
    QVERIFY(watcher.seen);
    QVERIFY(library->stoppedEarly.load());
    QCOMPARE(page->iconList()->count(), 5);
    QCOMPARE(page->folderTree()->topLevelItemCount(), 1);
}

void TestLibraryPage::materialsDialogHasNoCancel()
{
    makeLibrary();
    library->hold = true;
    auto page = makePage(MaterialsKind, PLibraryMime::materialData, PLibraryMime::multiMaterialData);
    // Starts as true, so the check below passes only if the watcher really looked at the dialog.
    bool hadCancel = true;
    DialogWatcher watcher(page.get(), [&](QProgressDialog *dialog) {
        hadCancel = dialog->findChild<QPushButton *>() != nullptr;
        // With no Cancel to click, the held load can end only by being released.
        library->release = true;
    });
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen && library->isLoaded() && !page->currentProgressDialog(), longWait);
    QVERIFY(!hadCancel);
    // The load ran to its natural end, with no stop requested.
    QVERIFY(!library->stoppedEarly.load());
}

void TestLibraryPage::refreshWhenVisibleWhileHidden()
{
    makeLibrary();
    auto page = makePage(TexturesKind, PLibraryMime::textureData, PLibraryMime::multiTextureData);
    loadPage(page.get());
    page->hide();
    // While the page is hidden the request is only remembered, so no scan may have happened yet.
    page->setRefreshWhenVisible();
    QCOMPARE(library->scans.load(), 0);
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(library->scans.load() == 1 && !page->currentProgressDialog(), longWait);
    // Null means the whole library. The pointer starts as null too, so it is the count of one scan
    // above that gives this check its meaning.
    QVERIFY(!library->scannedFolder);
    page->hide();
    page->show();
    QCoreApplication::processEvents();
    // The request is used up by the first show, so a second show must not scan again.
    QCOMPARE(library->scans.load(), 1);
}

void TestLibraryPage::refreshOfDeletedFolderRescansParent()
{
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    loadPage(page.get());
    QTreeWidgetItem *root = page->folderTree()->topLevelItem(0);
    QCOMPARE(root->childCount(), 1);
    QTreeWidgetItem *sub = root->child(0);
    // Leaves the sub-folder as the one selected row, since the refresh works on the selection.
    page->folderTree()->clearSelection();
    sub->setSelected(true);
    // The directory goes while its row and folder object remain, as when another program deletes
    // it.
    QVERIFY(QDir(dir->filePath("default/sub")).removeRecursively());
    page->refreshClicked();
    // Checked without waiting, as the scan is requested within refreshClicked(). The folder is its
    // parent, because a directory that is gone cannot be scanned.
    QCOMPARE(library->scans.load(), 1);
    QCOMPARE(library->scannedFolder, library->rootFolders().first());
}

void TestLibraryPage::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    // Every word must occur in the name, in any order and regardless of case and extra blanks.
    // "brick wall" therefore leaves out both Red Brick and Wall Paint, while "brick" alone finds
    // two entries.
    QTest::newRow("two words") << "brick wall" << QStringList{"brick wall"};
    QTest::newRow("other order and case") << "WALL Brick" << QStringList{"brick wall"};
    QTest::newRow("extra blanks") << "  brick    wall " << QStringList{"brick wall"};
    QTest::newRow("one word") << "brick" << QStringList{"brick wall", "Red Brick"};
    // The file lies in the sub-folder, so a search that looked only at the files of the root would
    // miss it.
    QTest::newRow("whole library") << "inner" << QStringList{"Inner"};
}

void TestLibraryPage::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    loadPage(page.get());
    // A sub-folder is selected, yet the search looks at every entry.
    page->folderTree()->clearSelection();
    page->folderTree()->topLevelItem(0)->child(0)->setSelected(true);
    page->searchField()->setText(text);
    QStringList visible;
    // A search hides entries and does not remove them, so the count stays the same and isHidden()
    // tells the result.
    for (int i = 0; i < page->iconList()->count(); ++i)
        if (!page->iconList()->item(i)->isHidden())
            visible << page->iconList()->item(i)->text();
    // Found and expected names are both sorted, as the order within the list is not what is
    // tested.
    visible.sort(Qt::CaseInsensitive);
    shown.sort(Qt::CaseInsensitive);
    QCOMPARE(visible, shown);
}

void TestLibraryPage::clearingSearchSelectsFirstRoot()
{
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    loadPage(page.get());
    page->folderTree()->clearSelection();
    page->searchField()->setText("studio");
    // Just one entry matches "studio", so whatever the order, at least one of the first two must
    // be hidden. This shows that the search took effect before it is cleared.
    QVERIFY(page->iconList()->item(0)->isHidden() || page->iconList()->item(1)->isHidden());
    page->searchField()->clear();
    // Nothing was selected before the search, so the first root is chosen. Its selection shows all
    // five entries, including the one in the sub-folder.
    QCOMPARE(page->folderTree()->selectedItems(), {page->folderTree()->topLevelItem(0)});
    for (int i = 0; i < page->iconList()->count(); ++i)
        QVERIFY(!page->iconList()->item(i)->isHidden());
}

void TestLibraryPage::folderClickAfterSearch_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("shown");
    const QStringList all{"brick wall", "Inner", "Red Brick", "Studio", "Wall Paint"};
    // The folder is deselected: with the search gone, nothing filters the list any more.
    QTest::newRow("ctrl+click deselects") << "sub" << "sub" << Qt::KeyboardModifiers(Qt::ControlModifier) << all;
    // An ordinary click selects the sub-folder, and the list then shows only what lies in it.
    QTest::newRow("another folder") << "default" << "sub" << Qt::KeyboardModifiers() << QStringList{"Inner"};
}

void TestLibraryPage::folderClickAfterSearch()
{
    QFETCH(QString, selected);
    QFETCH(QString, clicked);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, shown);
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    loadPage(page.get());
    QTreeWidget *tree = page->folderTree();
    // A row inside a collapsed parent has no rectangle on the screen, and the click below would
    // miss it.
    tree->expandAll();
    tree->clearSelection();
    QTreeWidgetItem *start = rowNamed(tree, selected);
    QTreeWidgetItem *row = rowNamed(tree, clicked);
    QVERIFY(start && row);
    start->setSelected(true);
    // Matches no name, so every entry is hidden, and whatever is visible later was brought back by
    // the click.
    QTest::keyClicks(page->searchField(), QStringLiteral("zzz"));
    for (int i = 0; i < page->iconList()->count(); ++i)
        QVERIFY(page->iconList()->item(i)->isHidden());

    // Goes through the viewport as real input does, with the position in viewport coordinates, so
    // the selection rules of the tree, Ctrl included, are tested too.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualItemRect(row).center());
    QCOMPARE(page->searchField()->text(), QString());
    QStringList visible;
    for (int i = 0; i < page->iconList()->count(); ++i)
        if (!page->iconList()->item(i)->isHidden())
            visible << page->iconList()->item(i)->text();
    visible.sort(Qt::CaseInsensitive);
    QCOMPARE(visible, shown);
}

void TestLibraryPage::iconListResize_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("to");
    QTest::addColumn<QListView::ViewMode>("mode");
    // A step of 120 takes 64 to 71. From 125 the same step stops at the upper limit of 128, and
    // from 20 a step of -120 stops at the lower limit of 16, where the view changes from icons to
    // a list.
    QTest::newRow("grows") << 64 << 120 << 71 << QListView::IconMode;
    QTest::newRow("capped") << 125 << 120 << 128 << QListView::IconMode;
    QTest::newRow("floor gives list") << 20 << -120 << 16 << QListView::ListMode;
}

void TestLibraryPage::iconListResize()
{
    QFETCH(int, from);
    QFETCH(int, step);
    QFETCH(int, to);
    QFETCH(QListView::ViewMode, mode);
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    page->onIconSize(from);
    // Made after the starting size is set, so that this first change is not counted.
    QSignalSpy sizes(page.get(), &PLibraryPage::iconSizeUpdated);
    // This is the signal of the list that carries a step, not QWidget::resize(); the page answers
    // it by setting a new icon size.
    emit page->iconList()->resize(step);
    // The signal below carries the height alone; the width is twice that, from the ratio given in
    // makePage().
    QCOMPARE(page->iconList()->iconSize(), QSize(2 * to, to));
    QCOMPARE(page->iconList()->viewMode(), mode);
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(sizes.first().first().toInt(), to);
}

// With a ratio of 4 to 3 the width is no whole number: 16 gives 21.33 and 64 gives 85.33, stored
// as 21 and 85. The height of 16 again switches to the list view.
void TestLibraryPage::backplateIconSizes()
{
    makeLibrary();
    PLibraryPage page(library.get(), PLibraryMime::backplateData, PLibraryMime::multiBackplateData, 4.0f / 3.0f,
                      BackplatesKind);
    page.onIconSize(16);
    QCOMPARE(page.iconList()->iconSize(), QSize(21, 16));
    QCOMPARE(page.iconList()->viewMode(), QListView::ListMode);
    page.onIconSize(64);
    QCOMPARE(page.iconList()->iconSize(), QSize(85, 64));
    QCOMPARE(page.iconList()->viewMode(), QListView::IconMode);
}

void TestLibraryPage::dragPayload_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("type");
    QTest::newRow("one") << 1 << QString::fromLatin1(PLibraryMime::hdriData);
    QTest::newRow("three") << 3 << QString::fromLatin1(PLibraryMime::multiHdriData);
}

void TestLibraryPage::dragPayload()
{
    QFETCH(int, count);
    QFETCH(QString, type);
    makeLibrary();
    auto page = makePage(EnvironmentsKind);
    loadPage(page.get());
    QList<QListWidgetItem *> entries;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        QListWidgetItem *entry = page->iconList()->item(i);
        entries << entry;
        // An entry carries its item as a QObject pointer in the user role, and the drag has to
        // transport the identifiers of these items.
        expected << qobject_cast<PAbstractLibraryItem *>(entry->data(Qt::UserRole).value<QObject *>())->identifier();
    }
    // The payload is built directly from the entries, without starting a real drag, which would
    // block in its own loop.
    std::unique_ptr<QMimeData> mime(page->iconList()->dragData(entries));
    QCOMPARE(mime->formats(), QStringList{type});
    QDataStream stream(mime->data(type));
    QStringList strings;
    // The strings follow one another without a count, so the end of the data is the only sign that
    // the last one has been read.
    while (!stream.atEnd()) {
        QString s;
        stream >> s;
        strings << s;
    }
    QCOMPARE(strings, expected);
}

void TestLibraryPage::treeRoots()
{
    makeLibrary(true);
    PFolderTreeWidget tree(library.get(), PLibraryMime::hdriData, PLibraryMime::multiHdriData, EnvironmentsKind);
    tree.populate(nullptr, nullptr, nullptr);
    // One row for the default root, one header row, and one row for each of the two shared roots.
    QCOMPARE(tree.topLevelItemCount(), 4);
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("default"));
    QVERIFY(PFolderTreeWidget::isHeaderRow(tree.topLevelItem(1)));
    // A row without flags can be neither selected nor dropped on, so the header cannot be mistaken
    // for a folder.
    QCOMPARE(tree.topLevelItem(1)->flags(), Qt::NoItemFlags);
    QCOMPARE(tree.topLevelItem(2)->text(0), QStringLiteral("sharedA"));
    QCOMPARE(tree.topLevelItem(3)->text(0), QStringLiteral("sharedB"));
    // populate() selects the first root, on which the tests of adding folders rely.
    QVERIFY(tree.topLevelItem(0)->isSelected());

    // One root: no header row.
    library.reset();
    dir = std::make_unique<QTemporaryDir>();
    makeLibrary(false);
    PFolderTreeWidget single(library.get(), PLibraryMime::hdriData, PLibraryMime::multiHdriData, EnvironmentsKind);
    single.populate(nullptr, nullptr, nullptr);
    QCOMPARE(single.topLevelItemCount(), 1);
    QVERIFY(!PFolderTreeWidget::isHeaderRow(single.topLevelItem(0)));
}

void TestLibraryPage::addFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("added");
    QTest::newRow("new name") << "Metals" << true;
    // The directory is on disk but has no folder object, as nothing has been loaded, so the
    // refusal must come from looking at the disk.
    QTest::newRow("existing directory") << "sub" << false;
    // A name must be a single path element. Both "a/b" and the two dot names would lead to
    // somewhere other than a new direct child.
    QTest::newRow("path") << "a/b" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("self") << "." << false;
}

void TestLibraryPage::addFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, added);
    makeLibrary();
    PFolderTreeWidget tree(library.get(), PLibraryMime::hdriData, PLibraryMime::multiHdriData, EnvironmentsKind);
    tree.populate(nullptr, nullptr, nullptr);
    PLibraryFolder *root = library->rootFolders().first();
    const int childrenBefore = root->children.size();
    // Lists the level above the root, so a folder that ended up beside the root would be noticed.
    const QStringList entriesBefore = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    typedName = name;
    // Works on the selected folder, which is the first root after populate(); the text of the
    // question names it.
    tree.addFolder();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.first().kind, PModalDialogs::Text);
    QCOMPARE(asked.first().text, QStringLiteral("Add folder to default"));
    if (added) {
        // On success the question for the name is the only dialog; on failure one message follows
        // it.
        QCOMPARE(asked.size(), 1);
        QVERIFY(QFileInfo(root->path() + "/" + name).isDir());
        QCOMPARE(root->children.size(), childrenBefore + 1);
        // The new folder becomes the one selected row.
        QCOMPARE(tree.selectedItems().size(), 1);
        QCOMPARE(tree.selectedItems().first()->text(0), name);
    } else {
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().kind, PModalDialogs::Message);
        QCOMPARE(asked.last().text, QStringLiteral("Failed to add folder\n%1\nto\n%2").arg(name, root->path()));
        QCOMPARE(root->children.size(), childrenBefore);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
        // For "a/b" the first part must not be left behind as a directory either.
        QVERIFY(!QFileInfo::exists(root->path() + "/a"));
    }
}

// Makes each named directory together with its folder objects under the first root, then builds
// the tree over them. A name may be a path: "outer/inner" gives two nested folders. The library
// has to exist, and no load takes place.
std::unique_ptr<PFolderTreeWidget> TestLibraryPage::makeTree(int kind, const QStringList &subFolders)
{
    PLibraryFolder *root = library->rootFolders().first();
    for (const QString &name : subFolders) {
        QDir().mkpath(root->path() + "/" + name);
        PLibraryFolder *folder = root;
        // Goes down one part at a time. childFolder() reuses what is there, so folder objects that
        // a test made beforehand keep their flags and items.
        for (const QString &part : name.split('/'))
            folder = folder->childFolder(part);
    }
    auto tree = std::make_unique<PFolderTreeWidget>(library.get(), PLibraryMime::hdriData,
                                                    PLibraryMime::multiHdriData, kind);
    tree->populate(nullptr, nullptr, nullptr);
    // Opens every level, so that nested rows are laid out like those at the top.
    tree->expandAll();
    return tree;
}

QTreeWidgetItem *TestLibraryPage::rowNamed(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> rows = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    // Null for no match and also for several, so a row that was duplicated by mistake does not
    // pass for the right one.
    return rows.size() == 1 ? rows.first() : nullptr;
}

QMimeData *TestLibraryPage::fileList(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    // The caller owns the result; the tests put it into a unique_ptr.
    auto *data = new QMimeData();
    data->setUrls(urls);
    return data;
}

void TestLibraryPage::readOnlyFolders_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder") << int(EnvironmentsKind) << "locked" << true;
    // The flag is false in this row, yet the tree has to lock the folder because of its name on a
    // page of textures.
    QTest::newRow("Surfgrain on textures") << int(TexturesKind) << "Surfgrain.v2" << false;
    QTest::newRow("writable folder") << int(EnvironmentsKind) << "open" << false;
}

void TestLibraryPage::readOnlyFolders()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(bool, readOnly);
    makeLibrary();
    QDir().mkpath(dir->filePath("default/" + name));
    // Set before makeTree(), since the rows take their flags from the folder when the tree is
    // filled.
    library->rootFolders().first()->childFolder(name)->readOnly = readOnly;
    auto tree = makeTree(kind, {"target"});
    QTreeWidgetItem *row = rowNamed(tree.get(), name);
    QVERIFY(row);
    const bool locked = readOnly || name.startsWith("Surfgrain");
    // The lock is kept in the folder object itself and not only in the flags of the row.
    QCOMPARE(PFolderTreeWidget::folderOf(row)->readOnly, locked);
    QCOMPARE(bool(row->flags() & Qt::ItemIsDropEnabled), !locked);
    QCOMPARE(bool(row->flags() & Qt::ItemIsDragEnabled), !locked);

    tree->clearSelection();
    row->setSelected(true);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), tree->mapToGlobal(QPoint(5, 5)));
    // sendEvent() returns after the menu has been handled. The script notes the request and
    // chooses nothing, so an unlocked folder gives one request and a locked one none.
    QCoreApplication::sendEvent(tree->viewport(), &menuEvent);
    QCOMPARE(asked.size(), locked ? 0 : 1);
    if (!locked)
        QCOMPARE(asked.first().choices, (QStringList{"Add", "Remove", "Rename"}));

    // Files dropped on a locked folder go nowhere.
    std::unique_ptr<QMimeData> files(fileList({dir->filePath("default/Studio.hdr")}));
    // A null source stands for a drag from outside the program. The return value says whether the
    // drop was accepted.
    QCOMPARE(tree->dropFrom(nullptr, row, files.get(), Qt::CopyAction), !locked);
    QCOMPARE(library->calls.isEmpty(), locked);
}

void TestLibraryPage::folderDropOntoOwnChild()
{
    makeLibrary();
    auto tree = makeTree(EnvironmentsKind, {"outer/inner"});
    QTreeWidgetItem *outer = rowNamed(tree.get(), "outer");
    QTreeWidgetItem *inner = rowNamed(tree.get(), "inner");
    QVERIFY(outer && inner);
    PLibraryFolder *outerFolder = PFolderTreeWidget::folderOf(outer);
    // The payload comes from the tree's own model, as in a real drag, so its format is the one
    // that dropFrom() has to read.
    std::unique_ptr<QMimeData> drag(tree->model()->mimeData({tree->indexFromItem(outer)}));
    QVERIFY(drag->hasFormat(PLibraryMime::internalFolderMove));
    QTest::ignoreMessage(QtWarningMsg, "Cannot move parent to child.");
    // Putting outer into inner would cut both off from the root. The refusal must leave disk,
    // folder paths and rows unchanged.
    QVERIFY(!tree->dropFrom(tree.get(), inner, drag.get(), Qt::MoveAction));
    QVERIFY(QFileInfo(dir->filePath("default/outer/inner")).isDir());
    QCOMPARE(outerFolder->path(), dir->filePath("default/outer"));
    QCOMPARE(inner->parent(), outer);
}

void TestLibraryPage::folderDragMovesDirectory()
{
    makeLibrary();
    QDir().mkpath(dir->filePath("default/from"));
    QVERIFY(writeBytes(dir->filePath("default/from/Sky.hdr"), "x"));
    PLibraryFolder *from = library->rootFolders().first()->childFolder("from");
    // Nothing has been loaded here, so the item is made by hand to show that the paths of items
    // follow the move.
    auto *item = new TestItem(dir->filePath("default/from/Sky.hdr"), from);
    // "from/deep" goes through the folder object made above, so from itself gets the child deep.
    auto tree = makeTree(EnvironmentsKind, {"from/deep", "to"});
    QTreeWidgetItem *fromRow = rowNamed(tree.get(), "from");
    QTreeWidgetItem *toRow = rowNamed(tree.get(), "to");
    QVERIFY(fromRow && toRow);
    std::unique_ptr<QMimeData> drag(tree->model()->mimeData({tree->indexFromItem(fromRow)}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Moving folder .*from.* to folder .*to"));
    // One drop has to change four things together: the directory, the folder paths, the paths of
    // the items and the place of the row.
    QVERIFY(tree->dropFrom(tree.get(), toRow, drag.get(), Qt::MoveAction));

    QVERIFY(!QFileInfo::exists(dir->filePath("default/from")));
    QVERIFY(QFileInfo(dir->filePath("default/to/from/deep")).isDir());
    QCOMPARE(from->path(), dir->filePath("default/to/from"));
    QCOMPARE(from->children.first()->path(), dir->filePath("default/to/from/deep"));
    QCOMPARE(item->path(), dir->filePath("default/to/from/Sky.hdr"));
    QCOMPARE(readBytes(item->path()), QByteArray("x"));
    // The same row object is moved and not replaced, so the pointer taken before the drop is still
    // valid and is now selected.
    QCOMPARE(fromRow->parent(), toRow);
    QCOMPARE(tree->selectedItems(), {fromRow});
}

// Both rows leave the folders where they are, but in different ways: the first drop is refused
// with a warning, the second is accepted and finds no row to move.
void TestLibraryPage::forgedFolderMove_data()
{
    QTest::addColumn<bool>("fromOtherWidget");
    QTest::addColumn<bool>("foreignRows");
    QTest::newRow("payload from another widget") << true << false;
    QTest::newRow("identities of no row") << false << true;
}

void TestLibraryPage::forgedFolderMove()
{
    QFETCH(bool, fromOtherWidget);
    QFETCH(bool, foreignRows);
    makeLibrary();
    auto tree = makeTree(EnvironmentsKind, {"from", "to"});
    QTreeWidgetItem *fromRow = rowNamed(tree.get(), "from");
    QTreeWidgetItem *toRow = rowNamed(tree.get(), "to");
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The payload is the address of the source tree as a 64-bit number, followed by a list of
        // row addresses.
        stream << quint64(quintptr(tree.get()));
        QList<quint64> rows;
        if (foreignRows) {
            // Addresses that are no row of the tree: a heap block of the test, and junk.
            auto block = std::make_unique<char[]>(64);
            // These numbers may only be compared with the rows that the tree has. The heap block
            // is freed at the end of this scope, so reading through its address would touch
            // released memory.
            rows << quint64(quintptr(block.get())) << quint64(0x10) << quint64(0xdeadbeefULL);
        } else {
            // Here the row is a real one and only the source widget is wrong, so the refusal can
            // be due to nothing else.
            rows << quint64(quintptr(fromRow));
        }
        stream << rows;
    }
    QMimeData forged;
    forged.setData(PLibraryMime::internalFolderMove, bytes);
    QWidget other;
    if (fromOtherWidget)
        QTest::ignoreMessage(QtWarningMsg, "Can only move folders within the same process.");
    // Both branches of the conditional need a common pointer type, hence the cast to QObject.
    const bool accepted = tree->dropFrom(fromOtherWidget ? static_cast<QObject *>(&other) : tree.get(), toRow,
                                         &forged, Qt::MoveAction);
    QCOMPARE(accepted, !fromOtherWidget);
    QVERIFY(QFileInfo(dir->filePath("default/from")).isDir());
    QVERIFY(!QFileInfo::exists(dir->filePath("default/to/from")));
    // In both cases the row stays directly below the root.
    QCOMPARE(fromRow->parent(), tree->topLevelItem(0));
}

void TestLibraryPage::itemDrop_data()
{
    QTest::addColumn<bool>("fromLibraryList");
    QTest::addColumn<bool>("multi");
    QTest::newRow("one item from a library list") << true << false;
    QTest::newRow("two items from a library list") << true << true;
    // The format and content are right in this row too; only the type of the source widget makes
    // the drop fail.
    QTest::newRow("from another widget") << false << true;
}

void TestLibraryPage::itemDrop()
{
    QFETCH(bool, fromLibraryList);
    QFETCH(bool, multi);
    makeLibrary();
    auto tree = makeTree(EnvironmentsKind, {"to"});
    PLibraryListWidget list(nullptr, PLibraryMime::hdriData, PLibraryMime::multiHdriData);
    QWidget other;
    const QStringList identifiers = multi ? QStringList{"/a/one.hdr", "/b/two.hdr"} : QStringList{"/a/one.hdr"};
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // Plain strings one after another, the same layout that the list writes for its own drags.
        for (const QString &identifier : identifiers)
            stream << identifier;
    }
    QMimeData data;
    data.setData(multi ? PLibraryMime::multiHdriData : PLibraryMime::hdriData, bytes);
    QList<QPair<PLibraryFolder *, QStringList>> moved;
    // The signal passes the list by non-const reference, so its content is copied while the
    // handler runs and not kept as a reference.
    connect(tree.get(), &PFolderTreeWidget::moveItemsTo, this,
            [&](PLibraryFolder *folder, QStringList &items) { moved.append({folder, items}); });
    QTreeWidgetItem *toRow = rowNamed(tree.get(), "to");
    const QObject *source = fromLibraryList ? static_cast<QObject *>(&list) : &other;
    QCOMPARE(tree->dropFrom(source, toRow, &data, Qt::CopyAction), fromLibraryList);
    QCOMPARE(moved.size(), fromLibraryList ? 1 : 0);
    if (fromLibraryList) {
        QCOMPARE(moved.first().first, PFolderTreeWidget::folderOf(toRow));
        QCOMPARE(moved.first().second, identifiers);
        // An accepted drop selects the folder that received the items.
        QCOMPARE(tree->selectedItems(), {toRow});
    }
}

void TestLibraryPage::fileDrop_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("calls");
    // Extensions match regardless of case and the text file is left out. The package is imported
    // before the material although it was dropped last; thumbnails and a scan of the folder
    // follow.
    QTest::newRow("package and material on materials")
        << int(MaterialsKind) << QStringList{"Chrome.MTL", "notes.txt", "Metals.pmp"}
        << QStringList{"import to:Metals.pmp", "import to:Chrome.MTL", "thumbnails 1 0", "scan to"};
    // Even when no file fits, the import is called with an empty list and the folder is scanned.
    QTest::newRow("text file on environments")
        << int(EnvironmentsKind) << QStringList{"notes.txt"} << QStringList{"import to:", "scan to"};
    // Environments take hdr and exr but not png, and the files that remain keep the order in which
    // they were dropped.
    QTest::newRow("pictures on environments")
        << int(EnvironmentsKind) << QStringList{"a.png", "Sky.HDR", "b.exr"}
        << QStringList{"import to:Sky.HDR,b.exr", "scan to"};
    QTest::newRow("pictures on backplates")
        << int(BackplatesKind) << QStringList{"a.JPG", "b.tif", "c.hdr"} << QStringList{"import to:a.JPG,b.tif", "scan to"};
    // For renderings nothing is imported; the drop only leads to a scan.
    QTest::newRow("pictures on renderings") << int(RenderingsKind) << QStringList{"a.png"} << QStringList{"scan to"};
}

void TestLibraryPage::fileDrop()
{
    QFETCH(int, kind);
    QFETCH(QStringList, files);
    QFETCH(QStringList, calls);
    makeLibrary();
    auto tree = makeTree(kind, {"to"});
    QStringList paths;
    for (const QString &file : files) {
        paths << dir->filePath(file);
        // The files lie beside the root and not in it, like files dropped from elsewhere.
        QVERIFY(writeBytes(paths.last(), "x"));
    }
    std::unique_ptr<QMimeData> data(fileList(paths));
    // Accepted in every row, even where no file fits; the recorded calls tell the cases apart.
    QVERIFY(tree->dropFrom(nullptr, rowNamed(tree.get(), "to"), data.get(), Qt::CopyAction));
    QCOMPARE(library->calls, calls);
}

void TestLibraryPage::removeFolder_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("hiddenFile");
    QTest::addColumn<bool>("removed");
    QTest::newRow("remove") << QMessageBox::Ok << false << true;
    QTest::newRow("cancel") << QMessageBox::Cancel << false << false;
    // The user agrees, but the hidden file keeps the directory from being removed, so the folder
    // has to stay in the tree and in the library.
    QTest::newRow("hidden file stays") << QMessageBox::Ok << true << false;
}

void TestLibraryPage::removeFolder()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, hiddenFile);
    QFETCH(bool, removed);
    makeLibrary();
    auto tree = makeTree(EnvironmentsKind, {"gone/deep"});
    const QString gone = dir->filePath("default/gone");
    QVERIFY(writeBytes(gone + "/deep/Sky.hdr", "x"));
    // A link to a folder outside: removed as a link, what it points to stays whole.
    const QString outside = dir->filePath("outside");
    QDir().mkpath(outside);
    QVERIFY(writeBytes(outside + "/keep.hdr", "keep"));
    QVERIFY(QFile::link(outside, gone + "/deep/link"));
    if (hiddenFile)
        QVERIFY(writeBytes(gone + "/.hidden", "x"));
    // The only folder object below the root, as nothing was loaded and makeTree() made just this
    // branch.
    PLibraryFolder *folder = library->rootFolders().first()->children.first();
    // Attached to gone itself although the file lies in deep, because the signal checked below
    // lists only the items of the folder that is removed.
    auto *item = new TestItem(gone + "/deep/Sky.hdr", folder);
    QSignalSpy dropped(library.get(), &PAbstractLibrary::removeImages);
    QTreeWidgetItem *row = rowNamed(tree.get(), "gone");
    tree->clearSelection();
    row->setSelected(true);
    boxAnswer = answer;
    tree->removeFolder();

    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.first().title, QStringLiteral("Remove folder"));
    QCOMPARE(asked.first().text, QStringLiteral("Remove folder gone from disk?"));
    // Pressing Enter without reading must not delete anything, so Cancel is the default.
    QCOMPARE(asked.first().defaultButton, QMessageBox::Cancel);
    QCOMPARE(readBytes(outside + "/keep.hdr"), QByteArray("keep"));
    // Disk, row and folder object must agree: either all three are gone or all three are still
    // there.
    QCOMPARE(QFileInfo::exists(gone), !removed);
    QCOMPARE(bool(rowNamed(tree.get(), "gone")), !removed);
    QCOMPARE(library->rootFolders().first()->children.contains(folder), !removed);
    QCOMPARE(dropped.size(), removed ? 1 : 0);
    if (removed)
        QCOMPARE(dropped.first().first().value<QList<PAbstractLibraryItem *>>(), QList<PAbstractLibraryItem *>{item});
    if (hiddenFile) {
        // The question is followed by one message about the failure; in the other rows the
        // question stands alone.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().text, QStringLiteral("Failed to remove folder %1.\nPlease check permissions.").arg(folder->relativePath()));
    } else {
        QCOMPARE(asked.size(), 1);
    }
}

void TestLibraryPage::renameFolder_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("new name") << QStringList{"Skies"} << "Skies" << QStringList{"Rename folder"};
    QTest::newRow("cancelled") << QStringList{""} << "old" << QStringList{"Rename folder"};
    // Three dialogs in turn: the question gets busy, a message reports the failure, and a second
    // question, with a new text, gets Skies.
    QTest::newRow("existing, then new")
        << QStringList{"busy", "Skies"} << "Skies"
        << QStringList{"Rename folder", "Could not rename from %1/old to %1/busy.",
                       "Failed to rename folder to busy.\nPlease choose another name"};
    // A path is refused like a name that is taken; the empty answer to the second question then
    // ends the loop, and the old name stays.
    QTest::newRow("a path, then cancelled")
        << QStringList{"a/b", ""} << "old"
        << QStringList{"Rename folder", "Could not rename from %1/old to %1/a/b.",
                       "Failed to rename folder to a/b.\nPlease choose another name"};
}

void TestLibraryPage::renameFolder()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, result);
    QFETCH(QStringList, labels);
    makeLibrary();
    auto tree = makeTree(EnvironmentsKind, {"old", "busy"});
    const QString root = dir->filePath("default");
    QTreeWidgetItem *row = rowNamed(tree.get(), "old");
    PLibraryFolder *folder = PFolderTreeWidget::folderOf(row);
    tree->clearSelection();
    row->setSelected(true);
    // Used up one by one by the text questions; the message between them takes none.
    typedNames = typed;
    tree->renameFolder();
    QStringList seen;
    for (const PModalDialogs::Request &request : asked)
        seen << request.text;
    // The data rows hold %1 because they are built before init() makes the temporary directory,
    // whose name differs for every row.
    for (QString &label : labels)
        label.replace("%1", root);
    QCOMPARE(seen, labels);
    QCOMPARE(row->text(0), result);
    // Row text, folder path and directory must all show the same final name, also when the rename
    // was given up.
    QCOMPARE(folder->path(), root + "/" + result);
    QVERIFY(QFileInfo(root + "/" + result).isDir());
    // The folder whose name was already taken must survive the attempt, and "a/b" must not leave a
    // directory a behind.
    QVERIFY(QFileInfo(root + "/busy").isDir());
    QVERIFY(!QFileInfo::exists(root + "/a"));
}

// Creates a QApplication, which widgets need, unlike the main function of a test without a GUI.
QTEST_MAIN(TestLibraryPage)
#include "test_library_page.moc"

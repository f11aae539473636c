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
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

// Loads every file of its folders as an item; when held, the load goes on until it is
// stopped or released, so a test can meet the dialog while the worker runs.
class FolderLibrary : public TestLibrary
{
public:
    using TestLibrary::TestLibrary;

    void loadLibrary() override
    {
        ++loads;
        QList<PAbstractLibraryItem *> added;
        for (PLibraryFolder *root : roots)
            addFiles(root, added);
        emit updateImageList(added);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(longWait);
        while (hold && !release && !stopRequested && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stoppedEarly = stopRequested.load();
        loaded.store(true);
    }
    void scanForUpdates(PLibraryFolder *folder) override
    {
        ++scans;
        scannedFolder = folder;
    }

    std::atomic<int> loads{0};
    std::atomic<int> scans{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stoppedEarly{false};
    PLibraryFolder *scannedFolder = nullptr;

private:
    void addFiles(PLibraryFolder *folder, QList<PAbstractLibraryItem *> &added)
    {
        for (const QFileInfo &info : QDir(folder->path()).entryInfoList(QDir::Files, QDir::Name)) {
            auto *item = new TestItem(info.filePath(), folder);
            added << item;
        }
        for (const QFileInfo &info : QDir(folder->path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            addFiles(folder->childFolder(info.fileName()), added);
    }
};

// The update dialog runs its own loop inside the posted load, so the test acts on it from a
// timer that fires within that loop.
class DialogWatcher : public QObject
{
public:
    DialogWatcher(PLibraryPage *page, std::function<void(QProgressDialog *)> act) : page(page), act(std::move(act))
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            QProgressDialog *dialog = this->page->currentProgressDialog();
            if (dialog && dialog->isVisible() && !seen) {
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
    QTimer timer;
};
} // namespace

class TestLibraryPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstShowPostsOneDeferredLoad();
    void environmentPageShowsThumbnails();
    void cancelStopsEnvironmentLoad();
    void materialsDialogHasNoCancel();
    void refreshWhenVisibleWhileHidden();
    void refreshOfDeletedFolderRescansParent();
    void search_data();
    void search();
    void clearingSearchSelectsFirstRoot();
    void iconListResize_data();
    void iconListResize();
    void backplateIconSizes();
    void dragPayload_data();
    void dragPayload();
    void treeRoots();
    void addFolder_data();
    void addFolder();

private:
    // Roots: "default" with sub-folder "sub", and optionally two shared roots.
    void makeLibrary(bool threeRoots = false);
    std::unique_ptr<PLibraryPage> makePage(PLibraryPageKind kind, const char *single = PLibraryMime::hdriData,
                                           const char *multi = PLibraryMime::multiHdriData);
    void loadPage(PLibraryPage *page);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FolderLibrary> library;
    QList<PModalDialogs::Request> asked;
    QString typedName;
};

void TestLibraryPage::init()
{
    dir = std::make_unique<QTemporaryDir>();
    asked.clear();
    typedName.clear();
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.text = typedName;
        answer.accepted = true;
        return answer;
    });
}

void TestLibraryPage::cleanup()
{
    PModalDialogs::setScript({});
    library.reset();
    dir.reset();
}

void TestLibraryPage::makeLibrary(bool threeRoots)
{
    const QString root = dir->filePath("default");
    QDir().mkpath(root + "/sub");
    for (const char *name : {"Red Brick.hdr", "brick wall.hdr", "Wall Paint.hdr", "Studio.hdr"})
        QVERIFY(writeBytes(root + "/" + name, "x"));
    QVERIFY(writeBytes(root + "/sub/Inner.hdr", "x"));
    QList<PLibraryFolder *> roots{new PLibraryFolder(root, false, false)};
    if (threeRoots) {
        for (const char *name : {"sharedA", "sharedB"}) {
            QDir().mkpath(dir->filePath(name));
            roots << new PLibraryFolder(dir->filePath(name), false, true);
        }
    }
    library = std::make_unique<FolderLibrary>(roots);
}

std::unique_ptr<PLibraryPage> TestLibraryPage::makePage(PLibraryPageKind kind, const char *single, const char *multi)
{
    auto page = std::make_unique<PLibraryPage>(library.get(), QString::fromLatin1(single), QString::fromLatin1(multi),
                                               2.0f, kind);
    page->resize(400, 600);
    return page;
}

void TestLibraryPage::loadPage(PLibraryPage *page)
{
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(library->isLoaded() && !page->currentProgressDialog() &&
                                 page->folderTree()->topLevelItemCount() > 0,
                             longWait);
}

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
    QCOMPARE(page->iconList()->count(), 5);
    page->hide();
    page->show();
    QCoreApplication::processEvents();
    QCOMPARE(library->loads.load(), 1);
}

void TestLibraryPage::environmentPageShowsThumbnails()
{
    const QString root = dir->filePath("environments");
    const QList<QPair<const char *, QColor>> pictures{{"Sunset", QColor(230, 120, 30)},
                                                      {"Overcast", QColor(150, 150, 160)},
                                                      {"Forest", QColor(30, 140, 50)}};
    QDir().mkpath(root);
    for (const auto &[name, colour] : pictures) {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(root + "/" + name + ".png"));
    }
    PImageLibrary images({new PLibraryFolder(root, false, false)}, QSize(256, 128), dir->filePath("cache"),
                         QStringLiteral("*.png"));
    PLibraryPage page(&images, PLibraryMime::hdriData, PLibraryMime::multiHdriData, 2.0f, EnvironmentsKind);
    page.resize(391, 500);
    page.onIconSize(64);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(images.isLoaded() && !page.currentProgressDialog() && page.iconList()->count() == 3,
                             longWait);
    for (int i = 0; i < page.iconList()->count(); ++i) {
        QListWidgetItem *entry = page.iconList()->item(i);
        QColor expected;
        for (const auto &[name, colour] : pictures)
            if (entry->text() == QLatin1String(name))
                expected = colour;
        QVERIFY2(expected.isValid(), qPrintable(entry->text()));
        const QImage icon = entry->icon().pixmap(QSize(128, 64)).toImage();
        QVERIFY(!icon.isNull());
        const QColor centre = icon.pixelColor(icon.width() / 2, icon.height() / 2);
        QVERIFY2(std::abs(centre.red() - expected.red()) < 40 && std::abs(centre.green() - expected.green()) < 40 &&
                     std::abs(centre.blue() - expected.blue()) < 40,
                 qPrintable(entry->text() + " " + centre.name()));
    }
    QCOMPARE(page.folderTree()->topLevelItemCount(), 1);
    QCOMPARE(page.folderTree()->topLevelItem(0)->text(0), QStringLiteral("environments"));
    page.grab().save(QDir::current().filePath("library_environment_page.png"));
}

void TestLibraryPage::cancelStopsEnvironmentLoad()
{
    makeLibrary();
    library->hold = true;
    auto page = makePage(EnvironmentsKind);
    QString title;
    bool hadCancel = false;
    DialogWatcher watcher(page.get(), [&](QProgressDialog *dialog) {
        title = dialog->windowTitle();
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
    QVERIFY(library->stoppedEarly.load());
    QVERIFY(library->isLoaded());
}

void TestLibraryPage::materialsDialogHasNoCancel()
{
    makeLibrary();
    library->hold = true;
    auto page = makePage(MaterialsKind, PLibraryMime::materialData, PLibraryMime::multiMaterialData);
    bool hadCancel = true;
    DialogWatcher watcher(page.get(), [&](QProgressDialog *dialog) {
        hadCancel = dialog->findChild<QPushButton *>() != nullptr;
        library->release = true;
    });
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.seen && library->isLoaded() && !page->currentProgressDialog(), longWait);
    QVERIFY(!hadCancel);
    QVERIFY(!library->stoppedEarly.load());
}

void TestLibraryPage::refreshWhenVisibleWhileHidden()
{
    makeLibrary();
    auto page = makePage(TexturesKind, PLibraryMime::textureData, PLibraryMime::multiTextureData);
    loadPage(page.get());
    page->hide();
    page->setRefreshWhenVisible();
    QCOMPARE(library->scans.load(), 0);
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(library->scans.load() == 1 && !page->currentProgressDialog(), longWait);
    QVERIFY(!library->scannedFolder);
    page->hide();
    page->show();
    QCoreApplication::processEvents();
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
    page->folderTree()->clearSelection();
    sub->setSelected(true);
    QVERIFY(QDir(dir->filePath("default/sub")).removeRecursively());
    page->refreshClicked();
    QCOMPARE(library->scans.load(), 1);
    QCOMPARE(library->scannedFolder, library->rootFolders().first());
}

void TestLibraryPage::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("two words") << "brick wall" << QStringList{"brick wall"};
    QTest::newRow("other order and case") << "WALL Brick" << QStringList{"brick wall"};
    QTest::newRow("extra blanks") << "  brick    wall " << QStringList{"brick wall"};
    QTest::newRow("one word") << "brick" << QStringList{"brick wall", "Red Brick"};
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
    for (int i = 0; i < page->iconList()->count(); ++i)
        if (!page->iconList()->item(i)->isHidden())
            visible << page->iconList()->item(i)->text();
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
    QVERIFY(page->iconList()->item(0)->isHidden() || page->iconList()->item(1)->isHidden());
    page->searchField()->clear();
    QCOMPARE(page->folderTree()->selectedItems(), {page->folderTree()->topLevelItem(0)});
    for (int i = 0; i < page->iconList()->count(); ++i)
        QVERIFY(!page->iconList()->item(i)->isHidden());
}

void TestLibraryPage::iconListResize_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("to");
    QTest::addColumn<QListView::ViewMode>("mode");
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
    QSignalSpy sizes(page.get(), &PLibraryPage::iconSizeUpdated);
    emit page->iconList()->resize(step);
    QCOMPARE(page->iconList()->iconSize(), QSize(2 * to, to));
    QCOMPARE(page->iconList()->viewMode(), mode);
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(sizes.first().first().toInt(), to);
}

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
        expected << qobject_cast<PAbstractLibraryItem *>(entry->data(Qt::UserRole).value<QObject *>())->identifier();
    }
    std::unique_ptr<QMimeData> mime(page->iconList()->dragData(entries));
    QCOMPARE(mime->formats(), QStringList{type});
    QDataStream stream(mime->data(type));
    QStringList strings;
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
    QCOMPARE(tree.topLevelItemCount(), 4);
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("default"));
    QVERIFY(PFolderTreeWidget::isHeaderRow(tree.topLevelItem(1)));
    QCOMPARE(tree.topLevelItem(1)->flags(), Qt::NoItemFlags);
    QCOMPARE(tree.topLevelItem(2)->text(0), QStringLiteral("sharedA"));
    QCOMPARE(tree.topLevelItem(3)->text(0), QStringLiteral("sharedB"));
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
    QTest::newRow("existing directory") << "sub" << false;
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
    const QStringList entriesBefore = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    typedName = name;
    tree.addFolder();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.first().kind, PModalDialogs::Text);
    QCOMPARE(asked.first().text, QStringLiteral("Add folder to default"));
    if (added) {
        QCOMPARE(asked.size(), 1);
        QVERIFY(QFileInfo(root->path() + "/" + name).isDir());
        QCOMPARE(root->children.size(), childrenBefore + 1);
        QCOMPARE(tree.selectedItems().size(), 1);
        QCOMPARE(tree.selectedItems().first()->text(0), name);
    } else {
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().kind, PModalDialogs::Message);
        QCOMPARE(asked.last().text, QStringLiteral("Failed to add folder\n%1\nto\n%2").arg(name, root->path()));
        QCOMPARE(root->children.size(), childrenBefore);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
        QVERIFY(!QFileInfo::exists(root->path() + "/a"));
    }
}

QTEST_MAIN(TestLibraryPage)
#include "test_library_page.moc"

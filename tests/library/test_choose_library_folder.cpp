// The library folder chooser: which folders it offers, what it preselects, and the write test
// that refuses a folder and leaves every file as it was.
#include "library_fixture.h"

#include "../common/screenshot.h"
#include "PModalDialogs.h"
#include "library/PChooseLibraryFolder.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Drives PChooseLibraryFolder over small folder trees and checks what it offers, what it selects
// and what it leaves on disk. init() installs a script that records each modal message in requests
// and answers it at once, so a refusal can be checked without anyone clicking. The tests reach a
// tree row through the PLibraryFolder stored in it, press OK through the dialog's button box, then
// read result() and selectedFolder(). One test needs two dialogs in a row, because the choice made
// in the first is expected to be preselected in the second.
class TestChooseLibraryFolder : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void offersWritableRootsOnly();
    void allRootsReadOnly();
    void firstRootSelectedByDefault();
    void lastChoicePreselectedDeepInTree();
    void unwritableFolderRefused();
    void existingFileKeepsItsBytes();
    void screenshotThreeRoots();

private:
    QList<PModalDialogs::Request> requests;
};

namespace {

// Reads the folder behind a row, kept as a QObject pointer in the user role of column 0. A null
// item, or data that is no PLibraryFolder, gives null.
PLibraryFolder *folderOf(const QTreeWidgetItem *item)
{
    return item ? qobject_cast<PLibraryFolder *>(item->data(0, Qt::UserRole).value<QObject *>()) : nullptr;
}

// Clicks the real button, so the dialog's own handling runs. QVERIFY returns from this helper
// alone: after a failure here the calling test still goes on.
void clickOk(PChooseLibraryFolder &dialog)
{
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// Searches the whole tree, collapsed rows included. Null means that the folder is not offered. The
// folder passed in must not be null, or a row without a folder would match it.
QTreeWidgetItem *itemOf(QTreeWidget *tree, const PLibraryFolder *folder)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (folderOf(*it) == folder)
            return *it;
    }
    return nullptr;
}

} // namespace

void TestChooseLibraryFolder::init()
{
    requests.clear();
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        requests << request;
        return PModalDialogs::Answer();
    });
}

void TestChooseLibraryFolder::cleanup()
{
    // The script captures this, so it must not stay installed once the test object is gone.
    PModalDialogs::setScript({});
}

void TestChooseLibraryFolder::offersWritableRootsOnly()
{
    QTemporaryDir dir;
    auto *standard = new PLibraryFolder(dir.filePath("Materials"), false, false);
    auto *sub = new PLibraryFolder(dir.filePath("Materials/Metals"), standard);
    new PLibraryFolder(dir.filePath("Materials/Metals/Gold"), sub);
    auto *shared = new PLibraryFolder(dir.filePath("Shared"), true, true);
    new PLibraryFolder(dir.filePath("Shared/Wood"), shared);
    // Differs from Shared in the first flag alone, and that flag decides: Shared is missing from
    // the tree below, while Team becomes row 1.
    auto *team = new PLibraryFolder(dir.filePath("Team"), false, true);
    TestLibrary library({standard, shared, team});

    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Prismel 4"));
    QTreeWidget *tree = dialog.folderTree();
    QVERIFY(tree->isHeaderHidden());
    QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Materials"));
    QCOMPARE(folderOf(tree->topLevelItem(0)), standard);
    QCOMPARE(folderOf(tree->topLevelItem(1)), team);
    QVERIFY(tree->topLevelItem(0)->isExpanded());
    QTreeWidgetItem *metals = tree->topLevelItem(0)->child(0);
    QCOMPARE(metals->text(0), QStringLiteral("Metals"));
    QVERIFY(!metals->isExpanded());
    QCOMPARE(metals->child(0)->text(0), QStringLiteral("Gold"));
    QVERIFY(!itemOf(tree, shared));
    // A pixmap loaded from a missing resource is merely null and raises no error, so a lost icon
    // has to be looked for.
    QVERIFY(!QPixmap(QStringLiteral(":ui/library/material_folder.png")).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":ui/library/material_folder_open.png")).isNull());
}

void TestChooseLibraryFolder::allRootsReadOnly()
{
    QTemporaryDir dir;
    TestLibrary library({new PLibraryFolder(dir.filePath("a"), true, false), new PLibraryFolder(dir.filePath("b"), true, true)});
    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    dialog.show();
    QCOMPARE(dialog.folderTree()->topLevelItemCount(), 0);
    // With no row to select, OK still accepts and no warning appears. A caller therefore has to
    // check selectedFolder() for null even after Accepted.
    clickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFolder(), nullptr);
    QVERIFY(requests.isEmpty());
}

void TestChooseLibraryFolder::firstRootSelectedByDefault()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("shared"));
    // The folder must exist on disk, because OK puts the selected folder to a write test.
    QDir().mkpath(dir.filePath("mine"));
    auto *mine = new PLibraryFolder(dir.filePath("mine"), false, false);
    TestLibrary library({new PLibraryFolder(dir.filePath("shared"), true, true), mine});
    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    dialog.show();
    QCOMPARE(dialog.folderTree()->selectedItems().size(), 1);
    // The read-only root comes first in the library, so the default is the first root offered and
    // not the first root there is.
    QCOMPARE(folderOf(dialog.folderTree()->selectedItems().first()), mine);
    clickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFolder(), mine);
    // Hidden entries are listed too, so a probe file left behind by the write test would show.
    QCOMPARE(QDir(dir.filePath("mine")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

void TestChooseLibraryFolder::lastChoicePreselectedDeepInTree()
{
    QTemporaryDir dir;
    auto *root = new PLibraryFolder(dir.filePath("Materials"), false, false);
    // Enough folders in front that the deep one lies below the tree's first screen.
    for (int i = 0; i < 60; ++i)
        new PLibraryFolder(dir.filePath(QStringLiteral("Materials/Group %1").arg(i, 2, 10, QLatin1Char('0'))), root);
    auto *metals = new PLibraryFolder(dir.filePath("Materials/Metals"), root);
    auto *gold = new PLibraryFolder(dir.filePath("Materials/Metals/Gold"), metals);
    auto *rose = new PLibraryFolder(dir.filePath("Materials/Metals/Gold/Rose"), gold);
    QVERIFY(QDir().mkpath(rose->path()));
    TestLibrary library({root});

    {
        // This dialog is destroyed at the end of the block, so the choice has to outlive it to
        // reach the second one.
        PChooseLibraryFolder first(&library, nullptr, QStringLiteral("Rose Gold.mtl"));
        first.show();
        first.folderTree()->clearSelection();
        itemOf(first.folderTree(), rose)->setSelected(true);
        clickOk(first);
        QCOMPARE(first.result(), int(QDialog::Accepted));
        QCOMPARE(first.selectedFolder(), rose);
    }

    PChooseLibraryFolder second(&library, nullptr, QStringLiteral("Silver.mtl"));
    // Too small to show sixty groups at once, so the deep row can be visible only if the tree was
    // scrolled to it.
    second.resize(300, 260);
    second.show();
    QTreeWidget *tree = second.folderTree();
    QTreeWidgetItem *item = itemOf(tree, rose);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *>{item});
    QVERIFY(item->parent()->isExpanded());
    QVERIFY(item->parent()->parent()->isExpanded());
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    // Polls instead of checking once, since the row's final position depends on the window having
    // been laid out.
    QTRY_VERIFY_WITH_TIMEOUT(tree->viewport()->rect().contains(tree->visualItemRect(item)),
                             30000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(tree->verticalScrollBar()->value() > 0);
}

void TestChooseLibraryFolder::unwritableFolderRefused()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("locked"));
    auto *locked = new PLibraryFolder(dir.filePath("locked"), false, false);
    TestLibrary library({locked});
    // Declared after dir and so destroyed before it: the permissions come back before the
    // directory is removed.
    UnwritableGuard guard(locked->path());
    if (!guard.made)
        QSKIP("this system cannot make a folder unwritable");

    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    dialog.show();
    clickOk(dialog);
    QVERIFY(dialog.isVisible());
    // Rejected is also the result a QDialog starts with. Together with isVisible() it shows that
    // the dialog is still open, not that it was cancelled.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().title, QStringLiteral("Prismel 4"));
    QCOMPARE(requests.first().icon, QMessageBox::Warning);
    QCOMPARE(requests.first().text,
             QStringLiteral("No write permissions to %1. Please change permissions or choose another folder.")
                 .arg(locked->path()));
    QCOMPARE(QDir(locked->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

void TestChooseLibraryFolder::existingFileKeepsItsBytes()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("lib"));
    // The dialog below is given this same file name, so its write test meets a file that is
    // already there and must neither empty nor remove it.
    QVERIFY(writeBytes(dir.filePath("lib/Gold.mtl"), "precious bytes"));
    auto *lib = new PLibraryFolder(dir.filePath("lib"), false, false);
    TestLibrary library({lib});
    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    dialog.show();
    clickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFolder(), lib);
    QCOMPARE(readBytes(dir.filePath("lib/Gold.mtl")), QByteArray("precious bytes"));
    QCOMPARE(QDir(lib->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Gold.mtl"});
}

void TestChooseLibraryFolder::screenshotThreeRoots()
{
    QTemporaryDir dir;
    auto *standard = new PLibraryFolder(dir.filePath("Materials"), false, false);
    auto *metals = new PLibraryFolder(dir.filePath("Materials/Metals"), standard);
    new PLibraryFolder(dir.filePath("Materials/Metals/Gold"), metals);
    new PLibraryFolder(dir.filePath("Materials/Plastics"), standard);
    auto *studio = new PLibraryFolder(dir.filePath("Studio Materials"), false, true);
    new PLibraryFolder(dir.filePath("Studio Materials/Car Paint"), studio);
    auto *project = new PLibraryFolder(dir.filePath("Project X"), false, true);
    TestLibrary library({standard, studio, project});

    // None of these folders exists on disk: the tree is built from the folder objects alone.
    PChooseLibraryFolder dialog(&library, nullptr, QStringLiteral("Gold.mtl"));
    dialog.resize(320, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.folderTree()->topLevelItemCount(), 3);
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("choose_library_folder")).isEmpty());
}

QTEST_MAIN(TestChooseLibraryFolder)
#include "test_choose_library_folder.moc"

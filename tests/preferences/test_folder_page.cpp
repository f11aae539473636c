// The Folders preferences page and its two dialogs offscreen: the mode found from the
// configured folders, a new resources folder moving every other row, the restart question
// only after a change, the default rules of "Configure Folders" and the marks of "Edit
// Folder" (the writability check is replaced: the tests may run as root).
#include "preferences_fixture.h"

#include "preferences/PConfigureFolders.h"
#include "preferences/PEditFolder.h"
#include "preferences/PFolderPage.h"
#include "preferences/PPreferencesDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
// The page's rows in creation order: Resources, Textures, Backplates, Environments,
// Materials, Renderings, Scenes, Animations, Material Templates, Colors.
enum Row { Resources, Textures, Backplates, Environments, Materials, Renderings, Scenes, Animations, Templates, Colors };
// Folder names below the resources folder, indexed by Row, so both lists must keep the same order.
// The names are those on disk: the Templates row stands for "MaterialTemplates".
const QStringList rowNames = {"Resources", "Textures", "Backplates", "Environments", "Materials",
                              "Renderings", "Scenes", "Animations", "MaterialTemplates", "Colors"};

// findChildren() returns the edits in the order they were created, which is what lets the tests
// index them by Row. Another line edit on the page would shift the rows; the count of 10 in
// modeFromConfiguredFolders() guards against that.
QList<QLineEdit *> rowEdits(QWidget *page)
{
    return page->findChildren<QLineEdit *>();
}

// Same order and indexing as rowEdits(). The two mode choices are radio buttons, not QPushButton
// objects, so they do not disturb the numbering.
QList<QPushButton *> rowButtons(QWidget *page)
{
    return page->findChildren<QPushButton *>();
}

// Finds a check box by its visible label. The result is null when the label differs, and the tests
// use it unchecked, so a changed label has to be changed here as well.
QCheckBox *checkBoxOf(QWidget *dialog, const QString &text)
{
    return buttonWithText<QCheckBox>(dialog, text);
}
} // namespace

// Each test and each data row gets its own PreferencesHome from init(), with a fresh hub and
// configuration file, so that changed folders and recorded boxes do not carry over.
class TestFolderPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void modeFromConfiguredFolders_data();
    void modeFromConfiguredFolders();
    void newResourcesFolderMovesEveryRow_data();
    void newResourcesFolderMovesEveryRow();
    void applyWithoutChangeAsksNothing();
    void emptyListIsFilledAndCountsAsChange();
    void singleFolderThatCannotBeCreated();
    void listRowOpensConfigureFolders();
    void configureFoldersDefaultRules_data();
    void configureFoldersDefaultRules();
    void configureFoldersAdd();
    void configureFoldersRemoveAsksFirst();
    void configureFoldersHoldEachFolderOnce();
    void editFolderMarks();
    void editFolderWithoutWritePermission();
    void editFolderRefusesAnEmptyPath();
    void newEntryStartsWithBothMarksFree();

private:
    QString resources() const { return run->home.filePath("resources"); }
    PModalDialogs::Answer yes() const;

    std::unique_ptr<PreferencesHome> run;
    // Folders that the replaced check reports as not writable. The check reads this list at each
    // call, so a test can add a folder after init().
    QStringList unwritable;
};

void TestFolderPage::init()
{
    run = std::make_unique<PreferencesHome>();
    QVERIFY(run->start());
    unwritable.clear();
    // The check is shared by all PEditFolder dialogs and captures this test object, so cleanup()
    // has to take it out again.
    PEditFolder::setWritableCheck([this](const QString &folder) { return !unwritable.contains(folder); });
}

void TestFolderPage::cleanup()
{
    // An empty function brings back the file system's own check.
    PEditFolder::setWritableCheck({});
    run.reset();
}

// An answer with just the button set; the other fields keep their defaults.
PModalDialogs::Answer TestFolderPage::yes() const
{
    PModalDialogs::Answer answer;
    answer.button = QMessageBox::Yes;
    return answer;
}

void TestFolderPage::modeFromConfiguredFolders_data()
{
    QTest::addColumn<bool>("secondTexture");
    QTest::addColumn<bool>("sceneElsewhere");
    QTest::addColumn<bool>("allFolders");
    // The page picks "all folders" when each folder lies at its standard place below one resources
    // folder. A second entry in a list or a single folder elsewhere is enough for "customize".
    QTest::newRow("standard places") << false << false << true;
    QTest::newRow("two texture folders") << true << false << false;
    QTest::newRow("scenes elsewhere") << false << true << false;
}

void TestFolderPage::modeFromConfiguredFolders()
{
    QFETCH(bool, secondTexture);
    QFETCH(bool, sceneElsewhere);
    QFETCH(bool, allFolders);
    PConfigurationContext *config = run->hub->configuration;
    // An entry is {folder, read only, default}. The configuration is changed before the page is
    // built, because the page reads it on construction.
    if (secondTexture)
        config->texture_folders.append({run->home.filePath("shared"), true, false});
    if (sceneElsewhere)
        config->scene = run->home.filePath("elsewhere/Scenes");
    PFolderPage page;
    QCOMPARE(buttonWithText(&page, "Specify location for all folders")->isChecked(), allFolders);
    QCOMPARE(buttonWithText(&page, "Customize each folder")->isChecked(), !allFolders);
    const QList<QLineEdit *> edits = rowEdits(&page);
    QCOMPARE(edits.size(), 10);
    QCOMPARE(edits[Resources]->text(), resources());
    // The common resources folder is still known when one folder has been moved away from it.
    QCOMPARE(config->resources_folder, resources());
    for (int row = 0; row < edits.size(); ++row) {
        // The mode decides which rows can be used: either Resources alone or the other nine. The
        // edits are read-only in both modes, so a path changes through the row's button.
        QCOMPARE(edits[row]->isEnabled(), row == Resources ? allFolders : !allFolders);
        QCOMPARE(rowButtons(&page)[row]->isEnabled(), edits[row]->isEnabled());
        QVERIFY(edits[row]->isReadOnly());
    }
    QCOMPARE(edits[Scenes]->text(), config->scene);
    // A row with several folders shows them in list order, joined by semicolons.
    QCOMPARE(edits[Textures]->text(), secondTexture ? resources() + "/Textures;" + run->home.filePath("shared")
                                                    : resources() + "/Textures");
    QCOMPARE(edits[Textures]->toolTip(), edits[Textures]->text());
}

void TestFolderPage::newResourcesFolderMovesEveryRow_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("restart now") << int(QMessageBox::Yes);
    QTest::newRow("restart later") << int(QMessageBox::No);
}

void TestFolderPage::newResourcesFolderMovesEveryRow()
{
    QFETCH(int, answer);
    PConfigurationContext *config = run->hub->configuration;
    // The second texture folder makes the page open in "customize" mode, so the click below really
    // switches modes. It also gives apply() something to drop: the entry must be gone from the
    // list at the end.
    config->texture_folders.append({run->home.filePath("shared"), true, false});
    const QString moved = run->home.filePath("moved");
    QVERIFY(QDir().mkpath(moved));
    PModalDialogs::Request question;
    // One script serves two kinds of request: the folder chooser gets the new path, anything else
    // is kept as the question and answered with this row's button.
    run->answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        if (request.kind == PModalDialogs::Directory) {
            reply.text = moved;
        } else {
            question = request;
            reply.button = QMessageBox::StandardButton(answer);
        }
        return reply;
    };
    PFolderPage page;
    buttonWithText(&page, "Specify location for all folders")->click();
    QVERIFY(rowEdits(&page)[Resources]->isEnabled());
    QVERIFY(!rowEdits(&page)[Scenes]->isEnabled());
    rowButtons(&page)[Resources]->click();
    const QList<QLineEdit *> edits = rowEdits(&page);
    QCOMPARE(edits[Resources]->text(), moved);
    // All nine other rows follow at once, before anything is applied, for example "Scenes" to
    // moved/Scenes.
    for (int row = Textures; row <= Colors; ++row)
        QCOMPARE(edits[row]->text(), moved + "/" + rowNames[row]);

    page.apply();
    QCOMPARE(question.title, QString("Folder changes"));
    QCOMPARE(question.text, QString("Changes to folder preferences are not updated until Prismel is restarted.\n"
                                    "Would you like to restart now?"));
    QCOMPARE(question.defaultButton, QMessageBox::No);
    // The answer decides about the restart alone. The checks after this one hold for "No" as well:
    // the new folders are written in both cases.
    QCOMPARE(page.restartRequired, answer == QMessageBox::Yes);
    QCOMPARE(config->scene, moved + "/Scenes");
    QCOMPARE(config->screenshot, moved + "/Renderings");
    QCOMPARE(config->animation, moved + "/Animations");
    // The test made just the empty "moved" folder, so these three must have been created by the
    // page.
    for (const char *name : {"Scenes", "Renderings", "Animations"})
        QVERIFY(QFileInfo(moved + "/" + QLatin1String(name)).isDir());
    // The list is replaced, not extended: one writable entry, marked as default, without the
    // "shared" folder added above.
    const QList<LibraryFolderEntry> textures{{moved + "/Textures", false, true}};
    QCOMPARE(config->texture_folders, textures);
    const QList<LibraryFolderEntry> colors{{moved + "/Colors", false, true}};
    QCOMPARE(config->color_folders, colors);
}

void TestFolderPage::applyWithoutChangeAsksNothing()
{
    // A new page for each mode. Switching to "Customize each folder" without touching a row is not
    // a change of folders and must not lead to the restart question.
    for (bool each : {false, true}) {
        PFolderPage page;
        if (each)
            buttonWithText(&page, "Customize each folder")->click();
        page.apply();
        QVERIFY(run->asked.isEmpty());
        QVERIFY(!page.restartRequired);
    }
}

void TestFolderPage::emptyListIsFilledAndCountsAsChange()
{
    PConfigurationContext *config = run->hub->configuration;
    config->backplate_folders.clear();
    PFolderPage page;
    // The empty list is filled as soon as the page is built, with the standard folder but without
    // the default mark.
    const QList<LibraryFolderEntry> filled{{resources() + "/Backplates", false, false}};
    QCOMPARE(config->backplate_folders, filled);
    QVERIFY(buttonWithText(&page, "Specify location for all folders")->isChecked());
    page.apply();
    QCOMPARE(run->askedCount("Folder changes|"), 1);
    // Applying in "all folders" mode writes the entry with the default mark. {Backplates, false,
    // false} becomes {Backplates, false, true}, and this difference is why the question above
    // appears although the user changed nothing.
    const QList<LibraryFolderEntry> stored{{resources() + "/Backplates", false, true}};
    QCOMPARE(config->backplate_folders, stored);
}

void TestFolderPage::singleFolderThatCannotBeCreated()
{
    // A folder below a plain file cannot be made, not even by root.
    const QString file = run->home.filePath("plain");
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The scene folder is outside the resources folder, so the page opens in "customize" mode and
    // apply() handles the folders one by one.
    run->hub->configuration->scene = file + "/Scenes";
    PFolderPage page;
    QVERIFY(buttonWithText(&page, "Customize each folder")->isChecked());
    page.apply();
    QVERIFY(run->asked.contains("Folder|Failed to create new folder: " + file + "/Scenes"));
    // The other rows were still handled, and nothing changed, so no restart is offered.
    QCOMPARE(run->askedCount("Folder changes|"), 0);
}

void TestFolderPage::listRowOpensConfigureFolders()
{
    PConfigurationContext *config = run->hub->configuration;
    const QString shared = run->home.filePath("shared");
    PPreferencesDialog dialog;
    auto *page = dialog.findChild<PFolderPage *>();
    QString title;
    run->answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        // The script runs in place of the dialog's own event loop. It gets the dialog that would
        // be shown and works on it as a user would; for a plain message box the cast gives null
        // and the default answer is returned.
        if (auto *configure = qobject_cast<PConfigureFolders *>(request.dialog)) {
            title = request.title;
            // Constructing the item with the tree as parent adds the row, and the tree owns it.
            // The columns are folder, read only and default.
            new QTreeWidgetItem(configure->tree(), {shared, "Yes", "No"});
            configure->accept();
            // The result code goes back through the answer, since the caller learns from it
            // whether the dialog was confirmed.
            answer.number = configure->result();
        }
        return answer;
    };
    buttonWithText(page, "Customize each folder")->click();
    rowButtons(page)[Materials]->click();
    QCOMPARE(title, QString("Configure Folders"));
    QCOMPARE(rowEdits(page)[Materials]->text(), resources() + "/Materials;" + shared);
    dialog.reject();
    // The list was written when "Configure Folders" was confirmed; cancelling keeps it.
    QCOMPARE(config->material_folders.size(), 2);
    QCOMPARE(config->material_folders[1], (LibraryFolderEntry{shared, true, false}));
}

void TestFolderPage::configureFoldersDefaultRules_data()
{
    QTest::addColumn<QStringList>("defaultMarks");
    QTest::addColumn<QString>("warning");
    QTest::newRow("none") << QStringList{"No", "No"} << "Please select one folder to be the default folder.";
    QTest::newRow("two") << QStringList{"Yes", "Yes"} << "Only one folder can be default.";
    QTest::newRow("one") << QStringList{"No", "Yes"} << "";
}

void TestFolderPage::configureFoldersDefaultRules()
{
    QFETCH(QStringList, defaultMarks);
    QFETCH(QString, warning);
    // "/a" starts as the default. The row "one" moves the mark to "/b", while the other two rows
    // leave no default or two, which must be refused.
    QList<LibraryFolderEntry> list{{"/a", false, true}, {"/b", true, false}};
    const QList<LibraryFolderEntry> before = list;
    PConfigureFolders dialog(&list);
    QCOMPARE(dialog.windowTitle(), QString("Configure Folders"));
    QTreeWidget *tree = dialog.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->text(1), QString("Yes"));
    for (int i = 0; i < 2; ++i)
        tree->topLevelItem(i)->setText(2, defaultMarks[i]);
    dialog.accept();
    if (warning.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // On success the marks are read back from the tree's columns into the caller's list, which
        // the dialog was given by pointer.
        QCOMPARE(list, (QList<LibraryFolderEntry>{{"/a", false, false}, {"/b", true, true}}));
        QVERIFY(run->asked.isEmpty());
    } else {
        QCOMPARE(run->asked, QStringList{"Default Folder|" + warning});
        // A dialog that was not accepted still has its initial result, Rejected, and the caller's
        // list must be untouched.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(list, before);
    }
}

void TestFolderPage::configureFoldersAdd()
{
    QList<LibraryFolderEntry> list{{"/a", false, true}};
    PConfigureFolders dialog(&list);
    const QString existing = run->home.filePath("shared");
    QVERIFY(QDir().mkpath(existing));
    QString typed;
    QString title;
    run->answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        // Just the request that carries an Edit Folder dialog is filled in. The warning about a
        // missing folder comes through the same script and gets the default answer.
        if (auto *edit = qobject_cast<PEditFolder *>(request.dialog)) {
            title = request.title;
            edit->findChild<QLineEdit *>()->setText(typed);
            checkBoxOf(edit, "Read only")->setChecked(true);
            answer.number = QDialog::Accepted;
        }
        return answer;
    };
    // Confirming the edit dialog is not enough: the path must exist, otherwise a box appears and
    // no row is added.
    typed = run->home.filePath("missing");
    dialog.addClicked();
    QCOMPARE(title, QString("Add Folder"));
    QVERIFY(run->asked.contains("Folder|The folder could not be found."));
    QCOMPARE(dialog.tree()->topLevelItemCount(), 1);
    typed = existing;
    dialog.addClicked();
    QCOMPARE(dialog.tree()->topLevelItemCount(), 2);
    QCOMPARE(dialog.tree()->topLevelItem(1)->text(0), existing);
    // "Read only" was ticked by the script, hence Yes; a new folder does not become the default by
    // itself.
    QCOMPARE(dialog.tree()->topLevelItem(1)->text(1), QString("Yes"));
    QCOMPARE(dialog.tree()->topLevelItem(1)->text(2), QString("No"));
    // Nothing reaches the list before OK.
    QCOMPARE(list.size(), 1);
    dialog.reject();
    QCOMPARE(list.size(), 1);
}

void TestFolderPage::configureFoldersRemoveAsksFirst()
{
    QList<LibraryFolderEntry> list{{"/a", false, true}, {"/b", false, false}};
    PConfigureFolders dialog(&list);
    // The dialog has to be shown, because isVisible() is false for any child of a hidden window
    // and the check after the selection would fail.
    dialog.show();
    auto *edit = buttonWithText(&dialog, "Edit");
    QVERIFY(edit && !edit->isVisible());
    dialog.tree()->topLevelItem(0)->setSelected(true);
    QVERIFY(edit->isVisible());
    dialog.removeClicked();
    QCOMPARE(run->asked, QStringList{"Remove Folder|Are you sure you want to remove the folder?"});
    // Without an answer set, the script presses the box's default button. The row stays, so the
    // default of this question is not to remove.
    QCOMPARE(dialog.tree()->topLevelItemCount(), 2);
    run->answer = [this](const PModalDialogs::Request &) { return yes(); };
    dialog.removeClicked();
    QCOMPARE(dialog.tree()->topLevelItemCount(), 1);
    // The default went with it: OK is refused and the list stays.
    dialog.accept();
    QVERIFY(run->asked.contains("Default Folder|Please select one folder to be the default folder."));
    QCOMPARE(list.size(), 2);
}

// "X" and "X/" are one folder: listed twice, the colour library loaded and saved every group
// twice and lost changes.
void TestFolderPage::configureFoldersHoldEachFolderOnce()
{
    const QString colours = run->home.filePath("colours");
    const QString other = run->home.filePath("other");
    QVERIFY(QDir().mkpath(colours) && QDir().mkpath(other));
    // The first two entries are one folder in two spellings, and the default mark is on the
    // second.
    QList<LibraryFolderEntry> list{{colours, false, false}, {colours + "/", false, true}, {other, false, false}};
    PConfigureFolders dialog(&list);
    QCOMPARE(dialog.tree()->topLevelItemCount(), 2);
    QCOMPARE(dialog.tree()->topLevelItem(0)->text(0), colours);
    // Merging keeps the first spelling but takes over the default mark of the dropped row; losing
    // it would leave the list without a default.
    QCOMPARE(dialog.tree()->topLevelItem(0)->text(2), QString("Yes"));

    QString typed;
    run->answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *edit = qobject_cast<PEditFolder *>(request.dialog)) {
            edit->findChild<QLineEdit *>()->setText(typed);
            answer.number = QDialog::Accepted;
        }
        return answer;
    };
    // A trailing slash, a "." step and a ".." step: folders are compared by their cleaned paths,
    // not by the text typed.
    for (const QString &spelling : {colours + "/", other + "/./", colours + "/../colours"}) {
        typed = spelling;
        run->asked.clear();
        dialog.addClicked();
        // The record also holds the Add Folder dialog itself, so the test filters for the message
        // and does not compare the whole list.
        QCOMPARE(run->asked.filter("already in the list"), QStringList{"Folder|The folder is already in the list."});
        QCOMPARE(dialog.tree()->topLevelItemCount(), 2);
    }
    // Editing a row into another row's folder is refused too; into its own folder it is not.
    typed = colours + "/";
    run->asked.clear();
    // Row 1 is "other", and the typed path belongs to row 0. The edit is refused and the row keeps
    // its old folder.
    dialog.itemDoubleClicked(dialog.tree()->topLevelItem(1), 0);
    QCOMPARE(run->asked.filter("already in the list"), QStringList{"Folder|The folder is already in the list."});
    QCOMPARE(dialog.tree()->topLevelItem(1)->text(0), other);
    run->asked.clear();
    // Row 0 is left out of the comparison with itself. The path is then taken over as typed, which
    // is why the trailing slash shows up in the row and in the final list.
    dialog.itemDoubleClicked(dialog.tree()->topLevelItem(0), 0);
    QVERIFY(run->asked.filter("already in the list").isEmpty());
    QCOMPARE(dialog.tree()->topLevelItem(0)->text(0), colours + "/");

    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(list, (QList<LibraryFolderEntry>{{colours + "/", false, true}, {other, false, false}}));
}

void TestFolderPage::editFolderMarks()
{
    const QString folder = run->home.filePath("resources");
    {
        // The arguments are folder, read only and default. Both marks are asked for, but a default
        // folder must be writable, so the default mark wins and "Read only" is cleared and locked.
        PEditFolder dialog(folder, true, true);
        QVERIFY(!checkBoxOf(&dialog, "Read only")->isChecked());
        QVERIFY(!checkBoxOf(&dialog, "Read only")->isEnabled());
        QVERIFY(checkBoxOf(&dialog, "Default folder")->isChecked());
        checkBoxOf(&dialog, "Default folder")->click();
        QVERIFY(checkBoxOf(&dialog, "Read only")->isEnabled());
        checkBoxOf(&dialog, "Read only")->click();
        QVERIFY(dialog.readOnly());
        // With "Read only" ticked, ticking "Default folder" clears it again. The rule has to hold
        // for clicks as well as for the starting values.
        checkBoxOf(&dialog, "Default folder")->click();
        QVERIFY(!dialog.readOnly());
        QVERIFY(!checkBoxOf(&dialog, "Read only")->isEnabled());
        QVERIFY(dialog.isDefault());
    }
    // Without the default mark the read-only mark is kept and stays free to change.
    PEditFolder dialog(folder, true, false);
    QVERIFY(checkBoxOf(&dialog, "Read only")->isChecked());
    QVERIFY(checkBoxOf(&dialog, "Read only")->isEnabled());
    QCOMPARE(dialog.minimumWidth(), 400);
}

void TestFolderPage::editFolderWithoutWritePermission()
{
    const QString locked = run->home.filePath("locked");
    unwritable << locked;
    // Asked for as writable and default, the folder comes out read only and not default. Both
    // boxes are locked, since no choice of the user can make the folder writable.
    PEditFolder dialog(locked, false, true);
    QVERIFY(checkBoxOf(&dialog, "Read only")->isChecked());
    QVERIFY(!checkBoxOf(&dialog, "Read only")->isEnabled());
    QVERIFY(!checkBoxOf(&dialog, "Default folder")->isChecked());
    QVERIFY(!checkBoxOf(&dialog, "Default folder")->isEnabled());

    // Browsing to it from a writable folder forces the same marks.
    PEditFolder other(run->home.filePath("resources"), false, true);
    QVERIFY(checkBoxOf(&other, "Default folder")->isEnabled());
    run->answer = [&](const PModalDialogs::Request &) {
        PModalDialogs::Answer answer;
        answer.text = locked;
        return answer;
    };
    // Asks for a folder, which the script answers with the locked one. The default mark set at
    // construction must then be taken away, not just be locked.
    other.editClicked();
    QCOMPARE(other.path(), locked);
    QVERIFY(other.readOnly());
    QVERIFY(!other.isDefault());
    QVERIFY(!checkBoxOf(&other, "Default folder")->isEnabled());
}

void TestFolderPage::editFolderRefusesAnEmptyPath()
{
    // Three spaces count as an empty path, so the text is trimmed before it is tested.
    PEditFolder dialog("   ", false, false);
    dialog.accept();
    QCOMPARE(run->asked, QStringList{"Folder|Folder name cannot be empty"});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A refused accept() leaves the dialog usable: the same object is accepted once a path has
    // been filled in.
    dialog.findChild<QLineEdit *>()->setText(run->home.path());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestFolderPage::newEntryStartsWithBothMarksFree()
{
    // The file system's own check: an empty path is no folder anyone can write into, yet a
    // new entry has no path until one is typed or chosen.
    PEditFolder::setWritableCheck({});
    // If the empty path were put to the check, both boxes would be locked as in
    // editFolderWithoutWritePermission().
    PEditFolder dialog(QString(), false, false);
    QVERIFY(checkBoxOf(&dialog, "Read only")->isEnabled());
    QVERIFY(checkBoxOf(&dialog, "Default folder")->isEnabled());
    // click() has no effect on a disabled box, so the mark can be set here just because the box is
    // free.
    checkBoxOf(&dialog, "Default folder")->click();
    QVERIFY(dialog.isDefault());
}

QTEST_MAIN(TestFolderPage)
#include "test_folder_page.moc"

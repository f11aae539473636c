/*
 * Keeps one list entry for each colour of the library's groups and narrows the view by hiding
 * entries, so choosing a group, searching or asking for the nearest colours does not rebuild the
 * list. Signals from the toolbar, the group tree and the list arrive in the page's slots, which
 * ask through modal dialogs, change the selected group and then bring the list into line. Entries
 * carry plain pointers to library colours, so initializeViews must run after a reload or the
 * removal of a group. The two dialogs at the end collect a name with a colour or a group, and
 * refuse to close with OK until their input passes the checks in accept. Display gamma is taken
 * off when a stored colour goes into the edit dialog and put back by the page on the result.
 */
#include "library/PColorLibraryPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "library/PColorGroupTree.h"
#include "library/PColorImportDialog.h"
#include "library/PColorLibrary.h"
#include "library/PColorLibraryGroup.h"
#include "library/PColorListWidget.h"
#include "widgets/PColorDialog.h"
#include "widgets/PSplitter.h"
#include "widgets/PToolBar.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// CustomizeWindowHint switches off the default window decorations, so only the title bar asked for
// here remains.
const Qt::WindowFlags titleBarOnly = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString importTitle()
{
    // Free functions have no tr(), so the context is spelled out. It has to stay equal to the
    // class name for the text to be looked up beside the page's own strings.
    return QCoreApplication::translate("PColorLibraryPage", "Import Color Library");
}

QString exportTitle()
{
    return QCoreApplication::translate("PColorLibraryPage", "Export Color Library");
}
} // namespace

// Builds the toolbar, the note, the tree and the list, and connects them only once all exist. The
// list stays empty here: reading the library is left to showEvent, so creating a page that is
// never shown costs no file access.
PColorLibraryPage::PColorLibraryPage(PColorLibrary *library, PConfigurationContext *configuration)
    : colorLibrary(library), config(configuration)
{
    // The hub only fills in what the caller left null, and it may itself be absent. Both members
    // can therefore still be null afterwards, which is why later methods test them before use.
    PContext *hub = PContext::existingInstance();
    if (!colorLibrary && hub)
        colorLibrary = hub->colorLibrary;
    if (!config && hub)
        config = hub->configuration;

    tools = new PToolBar(true);
    tools->setIconSize(QSize(20, 20));
    QAction *newFolder = tools->addAction(QIcon(QStringLiteral(":/ui/library/new_folder.png")), tr("New folder"));
    connect(newFolder, &QAction::triggered, this, &PColorLibraryPage::addFolder);
    QAction *refreshAction = tools->addAction(QIcon(QStringLiteral(":/ui/project/refresh.png")), tr("Refresh"));
    connect(refreshAction, &QAction::triggered, this, &PColorLibraryPage::refresh);
    auto *importButton = new QToolButton();
    importButton->setIcon(QIcon(QStringLiteral(":/ui/project/label_down.png")));
    importButton->setText(tr("Import"));
    importButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // importAction has two overloads, so its address alone would be ambiguous. The empty qOverload
    // picks the one without parameters, and the button's checked flag is dropped.
    connect(importButton, &QToolButton::clicked, this, qOverload<>(&PColorLibraryPage::importAction));
    tools->addWidget(importButton);
    auto *exportButton = new QToolButton();
    exportButton->setIcon(QIcon(QStringLiteral(":/ui/project/label_up.png")));
    exportButton->setText(tr("Export"));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(exportButton, &QToolButton::clicked, this, &PColorLibraryPage::exportAction);
    tools->addWidget(exportButton);
    tools->addWidget(new QLabel(QStringLiteral(" ") + tr("Search: ")));
    search = new QLineEdit();
    search->setObjectName(QStringLiteral("ColorSearch"));
    tools->addWidget(search);
    auto *nearest = new QToolButton();
    nearest->setIcon(QIcon(QStringLiteral(":/ui/project/crosshair.png")));
    nearest->setToolTip(tr("Find perceptual nearest colors in selected group"));
    connect(nearest, &QToolButton::clicked, this, &PColorLibraryPage::findNearestColor);
    tools->addWidget(nearest);

    note = new QLabel(tr("Color from the library will be gamma corrected in the image."));
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    QPalette palette = note->palette();
    // The colour is set for all three groups; with only the active one changed, the note would
    // switch colour whenever its window lost focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, QColor(100, 0, 0));
    note->setPalette(palette);

    colorList = new PColorListWidget(config);
    // The tree gets the same library as the page, so the groups it returns are the ones whose
    // colours the list shows.
    groupTree = new PColorGroupTree(colorLibrary);
    splitter = new PSplitter();
    splitter->addWidget(groupTree);
    auto *lower = new QWidget();
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(note, 0, Qt::AlignHCenter);
    lowerLayout->addWidget(colorList);
    splitter->addWidget(lower);

    // In the dock the page must not push the main window's view smaller.
    groupTree->setMinimumSize(10, 10);
    colorList->setMinimumSize(10, 10);
    note->setMinimumSize(0, 0);
    // With the Ignored policy the width of the sentence no longer counts, so the long text cannot
    // force a wide dock.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tools);
    layout->addWidget(splitter);

    // Selecting a row is all it takes to filter the list. Code that changes the tree's selection
    // therefore runs folderChanged as a side effect.
    connect(groupTree, &QTreeWidget::itemSelectionChanged, this, &PColorLibraryPage::folderChanged);
    connect(groupTree, &PColorGroupTree::newItem, this, &PColorLibraryPage::newItem);
    connect(groupTree, &PColorGroupTree::importFile, this,
            qOverload<const QString &, PColorLibraryGroup *>(&PColorLibraryPage::importAction));
    // A removed group took its colours with it: rebuild so no entry points to them.
    connect(groupTree, &PColorGroupTree::groupRemoved, this, &PColorLibraryPage::initializeViews);
    connect(colorList, &PColorListWidget::dropColor, this, &PColorLibraryPage::dropColor);
    connect(colorList, &PColorListWidget::addColor, this, &PColorLibraryPage::addColor);
    connect(colorList, &PColorListWidget::renameItem, this, &PColorLibraryPage::renameItem);
    connect(colorList, &PColorListWidget::editItem, this, &PColorLibraryPage::editItem);
    connect(colorList, &PColorListWidget::removeItems, this, &PColorLibraryPage::removeItems);
    connect(search, &QLineEdit::textChanged, this, &PColorLibraryPage::searchTextChanged);
    // Without a library there is nothing to listen to; the page still works, with an empty list.
    if (colorLibrary)
        connect(colorLibrary, &PColorLibrary::addColorToLibrary, this, &PColorLibraryPage::saveColorToLibrary);
}

QSize PColorLibraryPage::sizeHint() const
{
    // The dock sizes itself to its pages' hints; asking for no more height than needed keeps
    // the main window's view at the size it was given.
    return {QWidget::sizeHint().width(), minimumSizeHint().height()};
}

bool PColorLibraryPage::libraryGammaCorrection() const
{
    // Without a configuration the answer is false, and showEvent then hides the note.
    return config && config->color_library_gamma_correction;
}

void PColorLibraryPage::saveLibrary()
{
    if (colorLibrary)
        colorLibrary->save();
}

// Returns null when no row is selected and also when the selected row stands for no group, such as
// the separator. Callers have to handle both cases.
PColorLibraryGroup *PColorLibraryPage::selectedGroup() const
{
    const QList<QTreeWidgetItem *> rows = groupTree->selectedItems();
    return rows.isEmpty() ? nullptr : PColorGroupTree::groupOf(rows.first());
}

void PColorLibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reading is put off until the page is first shown, and skipped when the library has been
    // loaded by then.
    if (colorLibrary && !colorLibrary->loaded) {
        colorLibrary->load();
        // The views are filled from the event loop, after this show event has returned, rather
        // than in the middle of it.
        QTimer::singleShot(1, this, &PColorLibraryPage::initializeViews);
    }
    // Read on each show, so a changed gamma option becomes visible the next time the page appears.
    note->setVisible(libraryGammaCorrection());
}

// Rebuilds tree and list from the library and selects the first group. Call it whenever colours
// may have gone away, because old entries would keep pointing to them. The search text and the
// earlier group selection are not kept.
void PColorLibraryPage::initializeViews()
{
    // Override cursors are stacked, so this call needs the matching restore at the end; an early
    // return in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    groupTree->populate(true);
    colorList->clear();
    // With sorting on, each added entry would be placed in order one by one. Adding them unsorted
    // and sorting once afterwards is cheaper for a large library.
    colorList->setSortingEnabled(false);
    if (colorLibrary) {
        for (const PColorGroupFile &file : std::as_const(colorLibrary->groupFiles)) {
            // A file record can be without a group; it has no colours to list.
            if (!file.group)
                continue;
            const QList<PColorLibraryItem *> colours = file.group->allColors();
            for (PColorLibraryItem *colour : colours)
                colorList->addEntry(colour);
        }
    }
    colorList->setSortingEnabled(true);
    // Switching sorting on affects later insertions only, so the entries already present need this
    // explicit sort.
    colorList->sortItems(Qt::AscendingOrder);
    setUpdatesEnabled(true);
    for (int i = 0; i < groupTree->topLevelItemCount(); ++i) {
        // The separator cannot be selected; the first group row can.
        QTreeWidgetItem *row = groupTree->topLevelItem(i);
        if (PColorGroupTree::groupOf(row)) {
            // Selecting the row emits itemSelectionChanged, so the list must be complete by now:
            // folderChanged walks over its entries.
            groupTree->clearSelection();
            row->setSelected(true);
            groupTree->setCurrentItem(row);
            break;
        }
    }
    // Called directly as well, since without a selectable group row no selection change may be
    // reported, and the search field would keep its old text.
    folderChanged();
    QApplication::restoreOverrideCursor();
}

// Shows the colours of the selected group and puts the list back to its normal state: empty search
// field, no selected entries, alphabetical order. It runs on a change of group, after a rebuild
// and when the search field is emptied.
void PColorLibraryPage::folderChanged()
{
    // Has to be read before the field is cleared, because it decides further down whether a search
    // filter must be lifted when no group is selected.
    const bool searched = !search->text().isEmpty();
    {
        // Clearing the field would emit textChanged and, through searchTextChanged, enter this
        // method again. The blocker ends with the braces, so typing is noticed as usual
        // afterwards.
        const QSignalBlocker quiet(search);
        search->clear();
    }
    // Entries of the previous group would otherwise stay selected while hidden, and exportAction
    // works on whatever is selected.
    colorList->clearSelection();
    // Sorting is off only after findNearestColor has ordered the list by distance. Choosing a
    // group ends that ranking and returns to order by name.
    if (!colorList->isSortingEnabled()) {
        colorList->setSortingEnabled(true);
        colorList->sortItems(Qt::AscendingOrder);
    }
    PColorLibraryGroup *group = selectedGroup();
    if (!group) {
        // The search that hid entries is gone from the field: its filter goes with it.
        if (searched)
            for (int i = 0; i < colorList->count(); ++i)
                colorList->item(i)->setHidden(false);
        return;
    }
    const QList<PColorLibraryItem *> all = group->allColors();
    for (int i = 0; i < colorList->count(); ++i) {
        QListWidgetItem *entry = colorList->item(i);
        const PColorLibraryItem *colour = PColorListWidget::colorOf(entry);
        // For a locked group the colour's own group pointer decides; for other groups it is
        // membership in the list that allColors returned. An entry without a colour stays hidden
        // in a locked group.
        const bool shown = group->locked ? colour && colour->group() == group
                                         : all.contains(const_cast<PColorLibraryItem *>(colour));
        entry->setHidden(!shown);
    }
}

// Filters by name over the entries of all groups, not just the selected one. Every word must occur
// somewhere in the name, in any order and in any case: "red dark" finds "Dark Red" but not "Dark
// Blue".
void PColorLibraryPage::searchTextChanged(const QString &text)
{
    // An emptied field hands over to folderChanged, so with a group selected the list returns to
    // that group's colours.
    if (text.isEmpty()) {
        folderChanged();
        return;
    }
    // Empty parts are skipped, so a double or trailing space adds no word. A text of spaces alone
    // leaves no words, all_of is then true for each entry, and the whole list is shown.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < colorList->count(); ++i) {
        QListWidgetItem *entry = colorList->item(i);
        const bool shown = std::all_of(words.begin(), words.end(), [&](const QString &word) {
            return entry->text().contains(word, Qt::CaseInsensitive);
        });
        entry->setHidden(!shown);
    }
}

// Asks for a colour and puts the selected group's nearest colours at the top of the list, in the
// order nearestColors returned them, with all other entries hidden. The ranking lasts until
// folderChanged sorts the list again.
void PColorLibraryPage::findNearestColor()
{
    PColorLibraryGroup *group = selectedGroup();
    if (!group) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Colors"), tr("Please select a color group."));
        return;
    }
    PColorDialog dialog(PColor::fromQColor(Qt::black), this, true, false, false);
    if (PModalDialogs::exec(dialog) != QDialog::Accepted || !colorLibrary)
        return;
    const QList<QPair<float, PColorLibraryItem *>> nearest = colorLibrary->nearestColors(dialog.currentColor(), group);
    // Only the order of the pairs matters from here on; a colour's index in this list is its
    // target row.
    QList<PColorLibraryItem *> ranked;
    for (const auto &pair : nearest)
        ranked << pair.second;
    // With sorting on, insertItem would place entries by name and undo the ranking.
    colorList->setSortingEnabled(false);
    // One slot per rank. A slot stays null when a ranked colour has no entry in the list.
    QList<QListWidgetItem *> kept(ranked.size(), nullptr);
    // Counting down keeps the remaining indexes valid, because takeItem shifts only the rows after
    // i. With entries A, B, C, D and the ranking C, A: D is hidden, C goes to slot 0, B is hidden,
    // A goes to slot 1. The list is then B, D, and reinserting gives C, A, B, D with the last two
    // hidden.
    for (int i = colorList->count() - 1; i >= 0; --i) {
        const qsizetype rank = ranked.indexOf(PColorListWidget::colorOf(colorList->item(i)));
        // takeItem hands the entry over to this method, so each one kept must be inserted again
        // below or it would leak. A second entry for the same colour finds its slot filled and is
        // hidden instead.
        if (rank >= 0 && !kept[rank])
            kept[rank] = colorList->takeItem(i);
        else
            colorList->item(i)->setHidden(true);
    }
    int row = 0;
    for (QListWidgetItem *entry : std::as_const(kept)) {
        if (!entry)
            continue;
        // The row advances only for filled slots, so missing entries leave no gap and the row
        // never passes the end of the list.
        colorList->insertItem(row++, entry);
        entry->setHidden(false);
    }
}

void PColorLibraryPage::addFolder()
{
    // Only starts the operation. The tree does the work and reports through its own signals.
    groupTree->onNewGroup();
}

void PColorLibraryPage::addColor()
{
    PColorLibraryGroup *group = selectedGroup();
    if (!group)
        return;
    // White is just the starting value. The false means adding rather than editing, so the dialog
    // turns down a name the group already has.
    auto *dialog = new PAddColorDialog(this, group, PColor::fromQColor(Qt::white), false);
    if (PModalDialogs::exec(*dialog) == QDialog::Accepted) {
        // The dialog works on the colour without display gamma, so the gamma is applied before the
        // value is stored. editItem does the same.
        PColorLibraryItem *colour = group->addColor(dialog->colorName(), applyDisplayGamma(dialog->color()));
        colorList->addEntry(colour);
        saveLibrary();
    }
    dialog->deleteLater();
}

// Edits the value of a colour when the name is left alone. A different name adds a further colour
// to the same group and leaves the edited one as it was.
void PColorLibraryPage::editItem(QListWidgetItem *entry)
{
    PColorLibraryItem *colour = PColorListWidget::colorOf(entry);
    if (!colour)
        return;
    auto *dialog = new PAddColorDialog(this, colour->group(), colour->color(), true);
    // The field starts with the present name, so pressing OK without touching it counts as a
    // change of value.
    dialog->nameField()->setText(colour->name());
    if (PModalDialogs::exec(*dialog) == QDialog::Accepted) {
        const QString name = dialog->colorName();
        if (name == colour->name()) {
            colour->setColor(applyDisplayGamma(dialog->color()));
            entry->setToolTip(colour->toolTip());
            // The delegate reads the fill from the colour object, and the list is not told when
            // that object changes. The repaint has to be requested.
            colorList->viewport()->update();
        } else if (colour->group()) {
            PColorLibraryItem *added = colour->group()->addColor(name, applyDisplayGamma(dialog->color()));
            colorList->addEntry(added);
        }
        saveLibrary();
    }
    dialog->deleteLater();
}

// Asks again until the name is free within the group or the user gives up. Cancelling, an empty
// name and the unchanged name all end it without saving.
void PColorLibraryPage::renameItem(QListWidgetItem *entry)
{
    PColorLibraryItem *colour = PColorListWidget::colorOf(entry);
    if (!colour)
        return;
    for (;;) {
        bool ok = false;
        // simplified trims the ends and reduces inner runs of white space, so "  Deep   red "
        // becomes "Deep red" before it is compared and stored.
        const QString name =
            PModalDialogs::getText(this, tr("Rename"), tr("Rename color:"), entry->text(), &ok).simplified();
        if (!ok || name.isEmpty() || name == colour->name())
            return;
        const PColorLibraryGroup *group = colour->group();
        // The comparison is exact, so "Red" and "red" count as different names. A colour without a
        // group has no neighbours to clash with.
        const bool taken = group && std::any_of(group->colors.begin(), group->colors.end(),
                                                [&](const PColorLibraryItem *c) { return c->name() == name; });
        if (taken) {
            PModalDialogs::message(QMessageBox::Warning, this, tr("Color Name"),
                                   tr("Color name already exists.\nPlease specify another name."));
            continue;
        }
        colour->setName(name);
        // The entry holds its own copy of name and tooltip, so both must follow the colour by
        // hand.
        entry->setText(name);
        entry->setToolTip(colour->toolTip());
        saveLibrary();
        return;
    }
}

void PColorLibraryPage::removeItems(const QList<QListWidgetItem *> &entries)
{
    // No is the default button, so a stray Enter deletes nothing.
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Remove Colors"), tr("Delete the selected colors?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    for (QListWidgetItem *entry : entries) {
        // The pointer is fetched and the colour removed from its group while the entry still
        // exists, as the entry is the only way to the colour here.
        PColorLibraryItem *colour = PColorListWidget::colorOf(entry);
        if (colour && colour->group())
            colour->group()->removeColor(colour);
        // Deleting an item also takes it out of its list widget. This runs for entries without a
        // colour too, so they disappear from the view as well.
        delete entry;
    }
    saveLibrary();
}

// Receives a colour dropped on the list and stores it in the selected group under a name the user
// types. Both checks on the group come first, so nobody is asked for a name that could not be
// used.
void PColorLibraryPage::dropColor(const PColor &colour)
{
    PColorLibraryGroup *group = selectedGroup();
    if (!group) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Colors"), tr("Please select a color group."));
        return;
    }
    // A read-only group is never saved: the colour would be gone at the next start.
    if (group->readOnly) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Colors"),
                               tr("The color group %1 is read only.").arg(group->name()));
        return;
    }
    QString name;
    for (;;) {
        bool ok = false;
        name = PModalDialogs::getText(this, tr("Colors"), tr("Please input a name for the color"), name, &ok);
        // Cancel is told apart from an empty answer by this flag: the first abandons the drop, the
        // second leads to a warning and a new question.
        if (!ok)
            return;
        if (!name.isEmpty())
            break;
        PModalDialogs::message(QMessageBox::Warning, this, tr("Colors"), tr("Please specify a valid name."));
    }
    colorList->addEntry(group->addColor(name, colour));
}

// Stores a colour sent by the library's addColorToLibrary signal. The group comes from the
// dialog's own tree, so the selection in the page is neither used nor changed.
void PColorLibraryPage::saveColorToLibrary(const PColor &colour)
{
    // Goes out before the dialog opens, and therefore also when the user then cancels.
    emit showMe();
    PSaveColorToLibraryDialog dialog(this);
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;
    PColorLibraryGroup *group = dialog.selectedGroup();
    if (!group)
        return;
    // The new entry is added without running the filter, so it is visible even if its group is not
    // the selected one.
    colorList->addEntry(group->addColor(dialog.colorName(), applyDisplayGamma(colour)));
    saveLibrary();
}

void PColorLibraryPage::newItem(PColorLibraryItem *colour)
{
    // Takes in a colour the tree reports; a null one is ignored because addEntry reads the name at
    // once.
    if (colour)
        colorList->addEntry(colour);
}

void PColorLibraryPage::refresh()
{
    if (colorLibrary)
        colorLibrary->reload();
    // Must follow the reload directly, since the list still points to the colours from before it.
    initializeViews();
}

void PColorLibraryPage::importAction()
{
    PColorLibraryGroup *group = selectedGroup();
    if (!group) {
        PModalDialogs::message(QMessageBox::Warning, this, importTitle(),
                               tr("Please select a group to import into to."));
        return;
    }
    // Checked before the file dialog, so the user does not choose a file in vain.
    if (group->readOnly) {
        PModalDialogs::message(QMessageBox::Warning, this, importTitle(),
                               tr("Cannot import color library into the read only group: %1").arg(group->name()));
        return;
    }
    const QString file = PModalDialogs::getOpenFileName(
        this, importTitle(), desktopFolder(),
        PModalDialogs::nameFilter(tr("All Formats (*.pcp *.csv);;Prismel Color Library (*.pcp);;Comma Separated "
                                     "File (*.csv)")));
    if (!file.isEmpty())
        importAction(file, group);
}

void PColorLibraryPage::importAction(const QString &file, PColorLibraryGroup *group)
{
    if (!group)
        return;
    // Repeated here because the tree's importFile signal reaches this overload without passing
    // through the one above.
    if (group->readOnly) {
        PModalDialogs::message(QMessageBox::Warning, this, importTitle(),
                               tr("Cannot import color library into the read only group: %1").arg(group->name()));
        return;
    }
    qsizetype added = 0;
    // Lowering the suffix lets "Colors.CSV" take the CSV path too. Any other suffix is treated as
    // a library file.
    if (QFileInfo(file).suffix().toLower() == QLatin1String("csv")) {
        PColorImportDialog dialog(file, this);
        if (PModalDialogs::exec(dialog) != QDialog::Accepted)
            return;
        const QList<PColorImportRecord> records = dialog.importedColors();
        // Each record becomes a new item that is handed to the group; nothing here keeps or
        // deletes it.
        for (const PColorImportRecord &record : records)
            group->insertColor(new PColorLibraryItem(record.name, record.color));
        added = records.size();
        if (added > 0)
            saveLibrary();
    } else {
        added = PColorLibrary::importColors(file, group).size();
    }
    // The rebuild gives the imported colours their entries. It is skipped when nothing came in,
    // which preserves the current selection and search.
    if (added > 0)
        initializeViews();
}

// Writes the entries selected in the list. The selected group serves only to decide whether export
// is allowed.
void PColorLibraryPage::exportAction()
{
    PColorLibraryGroup *group = selectedGroup();
    if (!group)
        return;
    if (group->locked) {
        PModalDialogs::message(QMessageBox::Warning, this, exportTitle(),
                               tr("The color library of this type cannot be exported."));
        return;
    }
    const QList<QListWidgetItem *> entries = colorList->selectedItems();
    if (entries.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, exportTitle(),
                               tr("Please select colors from the list to export."));
        return;
    }
    const QString path = PModalDialogs::getSaveFileName(this, exportTitle(), desktopFolder(),
                                                        PModalDialogs::nameFilter(tr("Prismel Color Library (*.pcp)")));
    if (path.isEmpty())
        return;
    QList<PColorLibraryItem *> colours;
    for (const QListWidgetItem *entry : entries) {
        // Entries without a colour are left out rather than passed on as null.
        if (PColorLibraryItem *colour = PColorListWidget::colorOf(entry))
            colours << colour;
    }
    if (!PColorLibrary::exportColors(path, colours))
        PModalDialogs::message(QMessageBox::Warning, this, exportTitle(),
                               tr("Failed to export selected colors to file: %1").arg(QDir::toNativeSeparators(path)));
}

// The colour is expected as the library stores it, with display gamma; the constructor removes it
// for display. color() returns the value without gamma, and the caller has to apply it again.
PAddColorDialog::PAddColorDialog(QWidget *parent, PColorLibraryGroup *group, const PColor &colour, bool editMode)
    : QDialog(parent, titleBarOnly), group(group), editMode(editMode)
{
    setWindowTitle(editMode ? tr("Edit Color") : tr("Add Color"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(tr("Color name") + QStringLiteral(":")));
    name = new QLineEdit();
    row->addWidget(name);
    layout->addLayout(row);
    dialog = new PColorDialog(removeDisplayGamma(colour), nullptr, false, false, false);
    // As a plain widget the colour dialog is embedded in the layout instead of opening as a window
    // of its own.
    dialog->setWindowFlags(Qt::Widget);
    layout->addWidget(dialog, 1, Qt::AlignHCenter);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &PAddColorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PAddColorDialog::reject);
    layout->addWidget(buttons);
    // Ties the dialog to the size its contents ask for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Used by accept for its checks and by callers for the result, so the name tested is exactly the
// name stored.
QString PAddColorDialog::colorName() const
{
    return name->text().simplified();
}

PColor PAddColorDialog::color() const
{
    return dialog->currentColor();
}

// Returning without calling the base method keeps the dialog open with its input intact, and focus
// goes back to the field to correct.
void PAddColorDialog::accept()
{
    const QString text = colorName();
    if (text.isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Color Name"), tr("Please specify a color name"));
        name->setFocus();
        return;
    }
    // Skipped when editing, because the unchanged name of the edited colour would always be found
    // in its own group.
    if (!editMode && group
        && std::any_of(group->colors.begin(), group->colors.end(),
                       [&](const PColorLibraryItem *c) { return c->name() == text; })) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Color Name"),
                               tr("Color name already exists.\nPlease specify another name."));
        name->setFocus();
        return;
    }
    QDialog::accept();
}

PSaveColorToLibraryDialog::PSaveColorToLibraryDialog(PColorLibraryPage *page) : QDialog(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please select a color group") + QStringLiteral(":")));
    // The page is needed only for its library and may be null; the tree is then given a null
    // library.
    groupTree = new PColorGroupTree(page ? page->library() : nullptr);
    groupTree->populate(false);
    layout->addWidget(groupTree);
    layout->addWidget(new QLabel(tr("Color name") + QStringLiteral(":")));
    name = new QLineEdit();
    layout->addWidget(name);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &PSaveColorToLibraryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PSaveColorToLibraryDialog::reject);
    layout->addWidget(buttons);
}

PColorLibraryGroup *PSaveColorToLibraryDialog::selectedGroup() const
{
    const QList<QTreeWidgetItem *> rows = groupTree->selectedItems();
    return rows.isEmpty() ? nullptr : PColorGroupTree::groupOf(rows.first());
}

QString PSaveColorToLibraryDialog::colorName() const
{
    return name->text().simplified();
}

// Accepts only with a group selected and a name that is not blank, so after Accepted the caller
// has both.
void PSaveColorToLibraryDialog::accept()
{
    // A selected row that stands for no group is refused in the same way as no selection.
    if (!selectedGroup()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Select color group"),
                               tr("Please select a color group."));
        groupTree->setFocus();
        return;
    }
    if (colorName().isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Color name"), tr("Please give the color a name."));
        name->setFocus();
        return;
    }
    QDialog::accept();
}

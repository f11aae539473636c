// The shared folders of one library kind: add, remove and edit entries, exactly one of them
// the default. Accepting writes the list into the configuration at once.
#include "preferences/PConfigureFolders.h"

#include "PModalDialogs.h"
#include "preferences/PEditFolder.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Edits a working copy of a folder list, held as text in the rows of a tree, and replaces the
// caller's list only when the dialog is accepted. The constructor fills the rows, and adding,
// editing and removing change nothing but rows. A folder may appear only once, which is checked
// whenever a row is added or edited. That exactly one row is the default is checked only in
// accept, so several or none may be marked in between. Yes and No cells are written and read
// through one pair of helpers.
QString yesNo(bool on)
{
    return on ? PConfigureFolders::tr("Yes") : PConfigureFolders::tr("No");
}

// Reads a flag back from the cell text, so it must compare with the same translated word that
// yesNo writes. Text from anywhere else counts as No.
bool isYes(const QTreeWidgetItem *item, int column)
{
    return item->text(column) == PConfigureFolders::tr("Yes");
}

QToolButton *toolButton(const QString &text, const QString &tip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    return button;
}
} // namespace

// The list belongs to the caller and must outlive the dialog, since accept writes through this
// pointer.
PConfigureFolders::PConfigureFolders(QList<LibraryFolderEntry> *folderList, QWidget *parent)
    : QDialog(parent), folders(folderList)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(tr("Configure Folders"));
    setMinimumWidth(550);

    folderTree = new QTreeWidget;
    folderTree->setHeaderHidden(false);
    folderTree->setColumnCount(3);
    folderTree->setHeaderLabels({tr("Folder"), tr("Read only"), tr("Default")});
    folderTree->setAlternatingRowColors(true);
    folderTree->setRootIsDecorated(false);
    folderTree->setColumnWidth(0, 350);
    folderTree->setColumnWidth(1, 70);
    folderTree->setColumnWidth(2, 70);
    // A list stored with a folder twice shows it once, the default if either entry was.
    for (const LibraryFolderEntry &entry : *folders) {
        QTreeWidgetItem *same = nullptr;
        // The search stops at the first match. If a folder is stored first as read-only and then
        // as default, one row remains with Yes in both columns. The read-only flag of the later
        // entry is not used.
        for (int i = 0; i < folderTree->topLevelItemCount() && !same; ++i)
            if (canonicalFolder(folderTree->topLevelItem(i)->text(0)) == canonicalFolder(entry.path))
                same = folderTree->topLevelItem(i);
        if (!same)
            addRow(entry);
        else if (entry.isDefault)
            same->setText(2, yesNo(true));
    }

    auto *add = toolButton(QStringLiteral("+"), tr("Add folder"));
    auto *remove = toolButton(QStringLiteral("-"), tr("Remove folder"));
    editButton = toolButton(tr("Edit"), tr("Edit folder"));
    // Nothing is selected yet. itemSelectionChanged shows the button once a row is.
    editButton->hide();
    auto *tools = new QHBoxLayout;
    tools->setSpacing(0);
    tools->addWidget(add);
    tools->addWidget(remove);
    tools->addSpacing(5);
    tools->addWidget(editButton);
    tools->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(folderTree);
    layout->addLayout(tools);
    layout->addWidget(buttons);

    connect(folderTree, &QTreeWidget::itemDoubleClicked, this, &PConfigureFolders::itemDoubleClicked);
    connect(folderTree, &QTreeWidget::itemSelectionChanged, this, &PConfigureFolders::itemSelectionChanged);
    connect(editButton, &QToolButton::clicked, this, &PConfigureFolders::editClicked);
    connect(add, &QToolButton::clicked, this, &PConfigureFolders::addClicked);
    connect(remove, &QToolButton::clicked, this, &PConfigureFolders::removeClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &PConfigureFolders::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PConfigureFolders::reject);
}

// An edited row passes itself as the exception, or keeping its path would count as a duplicate. A
// new folder passes null and is compared with every row.
bool PConfigureFolders::listedElsewhere(const QString &path, const QTreeWidgetItem *except) const
{
    // Both sides go through canonicalFolder, as in the constructor, so the comparison does not
    // depend on the raw text of the cells.
    const QString wanted = canonicalFolder(path);
    for (int i = 0; i < folderTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = folderTree->topLevelItem(i);
        if (item != except && canonicalFolder(item->text(0)) == wanted)
            return true;
    }
    return false;
}

void PConfigureFolders::refuseDuplicate()
{
    PModalDialogs::message(QMessageBox::Warning, this, tr("Folder"), tr("The folder is already in the list."));
}

void PConfigureFolders::addRow(const LibraryFolderEntry &entry)
{
    // Constructing the item with the tree as parent appends it and gives the tree ownership, so
    // the pointer need not be kept.
    new QTreeWidgetItem(folderTree, {entry.path, yesNo(entry.readOnly), yesNo(entry.isDefault)});
}

// Shared by double click and the Edit button. The row is written only after the dialog was
// accepted and the duplicate test passed, so a cancelled or refused edit leaves all three cells as
// they were.
void PConfigureFolders::editRow(QTreeWidgetItem *item)
{
    PEditFolder dialog(item->text(0), isYes(item, 1), isYes(item, 2), this);
    dialog.setWindowTitle(tr("Edit Folder"));
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;
    if (listedElsewhere(dialog.path(), item)) {
        refuseDuplicate();
        return;
    }
    item->setText(0, dialog.path());
    item->setText(1, yesNo(dialog.readOnly()));
    // Marking this row as default does not clear the mark on another one. accept reports that
    // case.
    item->setText(2, yesNo(dialog.isDefault()));
}

void PConfigureFolders::itemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (item)
        editRow(item);
}

void PConfigureFolders::itemSelectionChanged()
{
    editButton->setVisible(!folderTree->selectedItems().isEmpty());
}

void PConfigureFolders::editClicked()
{
    const QList<QTreeWidgetItem *> selected = folderTree->selectedItems();
    if (!selected.isEmpty())
        editRow(selected.first());
}

// The new folder must exist as a directory and must not be listed yet. If either test fails, the
// input is dropped after a message and the tree stays unchanged.
void PConfigureFolders::addClicked()
{
    PEditFolder dialog(QString(), false, false, this);
    dialog.setWindowTitle(tr("Add Folder"));
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;
    if (!QFileInfo(dialog.path()).isDir()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Folder"), tr("The folder could not be found."));
        return;
    }
    if (listedElsewhere(dialog.path(), nullptr)) {
        refuseDuplicate();
        return;
    }
    addRow(LibraryFolderEntry{dialog.path(), dialog.readOnly(), dialog.isDefault()});
}

void PConfigureFolders::removeClicked()
{
    const QList<QTreeWidgetItem *> selected = folderTree->selectedItems();
    if (selected.isEmpty())
        return;
    // No is the preselected button, so confirming without a choice keeps the folder.
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Remove Folder"),
                               tr("Are you sure you want to remove the folder?"), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes)
        delete selected.first();
}

// Collects the rows into a local list first, so the caller's list is untouched if the check on the
// default fails.
void PConfigureFolders::accept()
{
    QList<LibraryFolderEntry> list;
    int defaults = 0;
    for (int i = 0; i < folderTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = folderTree->topLevelItem(i);
        list.append(LibraryFolderEntry{item->text(0), isYes(item, 1), isYes(item, 2)});
        if (list.last().isDefault)
            ++defaults;
    }
    // Three rows with two defaults are refused, and so is an empty tree, which counts zero
    // defaults. Returning here without calling the base class keeps the dialog open for
    // correction.
    if (defaults != 1) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Default Folder"),
                               defaults == 0 ? tr("Please select one folder to be the default folder.")
                                             : tr("Only one folder can be default."));
        return;
    }
    *folders = list;
    // Closes the dialog with the Accepted result, after the list has been handed over, so the
    // caller finds it complete.
    QDialog::accept();
}

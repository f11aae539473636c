/*
 * Offers the folders below the library's writable roots as a tree and hands the picked one to the
 * caller. The constructor fills the tree and selects the folder remembered from an earlier dialog,
 * showEvent brings it into view, and accept tries to create a file in the pick before it closes.
 * The rows hold plain folder pointers, so the folders must outlive the dialog.
 */
#include "library/PChooseLibraryFolder.h"

#include "PModalDialogs.h"
#include "library/PAbstractLibrary.h"
#include "library/PLibraryFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <QVBoxLayout>

QPointer<PLibraryFolder> PChooseLibraryFolder::lastChosen;

PChooseLibraryFolder::PChooseLibraryFolder(PAbstractLibrary *library, QWidget *parent, const QString &fileName)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint), library(library),
      fileName(fileName)
{
    setWindowTitle(QStringLiteral("Prismel 4"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please select a folder"), this));
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PChooseLibraryFolder::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PChooseLibraryFolder::reject);
    layout->addWidget(buttons);

    QIcon icon(QStringLiteral(":ui/library/material_folder.png"));
    icon.addFile(QStringLiteral(":ui/library/material_folder_open.png"), QSize(), QIcon::Normal, QIcon::On);
    if (!library)
        return;
    for (PLibraryFolder *root : library->rootFolders()) {
        // Skipping a read-only root leaves out its whole subtree; addFolder does not test the flag
        // of the folders below a writable one.
        if (root->readOnly)
            continue;
        auto *item = new QTreeWidgetItem(tree);
        addFolder(item, root, icon);
        item->setExpanded(true);
    }
}

void PChooseLibraryFolder::addFolder(QTreeWidgetItem *item, PLibraryFolder *folder, const QIcon &icon)
{
    item->setText(0, folder->name());
    // Stored as QObject *, the type accept reads back before it casts down to the folder class.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(folder)));
    item->setIcon(0, icon);
    if (folder == lastChosen)
        item->setSelected(true);
    for (PLibraryFolder *child : folder->children)
        addFolder(new QTreeWidgetItem(item), child, icon);
}

void PChooseLibraryFolder::showEvent(QShowEvent *event)
{
    // addFolder has already selected the remembered folder if it is in the tree. Otherwise the
    // first root is selected, so that pressing OK at once still names a folder.
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (!selected.isEmpty())
        tree->scrollToItem(selected.first());
    else if (tree->topLevelItemCount() > 0)
        tree->topLevelItem(0)->setSelected(true);
    QDialog::showEvent(event);
}

PLibraryFolder *PChooseLibraryFolder::selectedFolder()
{
    // The memory changes here and not in accept: a caller that never asks for the folder leaves
    // the earlier one remembered.
    lastChosen = chosen;
    return chosen;
}

bool PChooseLibraryFolder::canCreateFileIn(const QString &folder, const QString &fileName)
{
    // A file of that name may exist already and must stay as it is: the test writes a
    // uniquely named file of its own, which it removes again.
    QTemporaryFile probe(QDir(folder).filePath(fileName + QStringLiteral(".XXXXXX")));
    // Opening creates the file, with the six X replaced: "wood.mat" may be tried as
    // "wood.mat.a1B2c3". The destructor of probe deletes it on return.
    return probe.open();
}

void PChooseLibraryFolder::accept()
{
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (selected.size() != 1) {
        QDialog::accept();
        return;
    }
    chosen = qobject_cast<PLibraryFolder *>(selected.first()->data(0, Qt::UserRole).value<QObject *>());
    if (!chosen) {
        QDialog::accept();
        return;
    }
    if (canCreateFileIn(chosen->path(), fileName)) {
        QDialog::accept();
        return;
    }
    // The base accept is not called on this path, so the dialog stays open for another choice.
    PModalDialogs::message(QMessageBox::Warning, this, tr("Prismel %1").arg(4),
                           tr("No write permissions to %1. Please change permissions or choose another folder.")
                               .arg(QDir::toNativeSeparators(chosen->path())));
}

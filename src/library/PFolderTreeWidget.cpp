#include "library/PFolderTreeWidget.h"

#include "PModalDialogs.h"
#include "library/PAbstractLibrary.h"
#include "library/PLibraryFolder.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QStyle>

namespace {
constexpr int HeaderRole = Qt::UserRole + 1;
constexpr int TexturesKind = 3;

Qt::ItemFlags flagsFor(const PLibraryFolder *folder)
{
    if (folder->readOnly)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemIsEnabled;
}
} // namespace

PFolderTreeWidget::PFolderTreeWidget(PAbstractLibrary *library, const QString &singleType,
                                     const QString &multiType, int kind)
    : library(library), singleType(singleType), multiType(multiType), kind(kind)
{
    header()->hide();
    setDragDropMode(QAbstractItemView::DragDrop);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setAutoExpandDelay(200);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    readOnlyIcon = QIcon(QStringLiteral(":/ui/library/folder_locked.png"));
    if (readOnlyIcon.isNull())
        readOnlyIcon = folderIcon;
    if (library)
        connect(library, &PAbstractLibrary::rebuildFolder, this, &PFolderTreeWidget::rebuildFolder);
}

PLibraryFolder *PFolderTreeWidget::folderOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<PLibraryFolder *>(item->data(0, Qt::UserRole).value<QObject *>()) : nullptr;
}

bool PFolderTreeWidget::isHeaderRow(const QTreeWidgetItem *item)
{
    return item && item->data(0, HeaderRole).toInt() == 1;
}

bool PFolderTreeWidget::isPlainDirectoryName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

void PFolderTreeWidget::fillRow(QTreeWidgetItem *row, PLibraryFolder *folder)
{
    row->setText(0, folder->name());
    row->setData(0, Qt::UserRole, QVariant::fromValue<QObject *>(folder));
    row->setIcon(0, folder->readOnly ? readOnlyIcon : folderIcon);
    row->setFlags(flagsFor(folder));
}

void PFolderTreeWidget::populate(PLibraryFolder *select, PLibraryFolder *folder, QTreeWidgetItem *parent)
{
    if (!library)
        return;
    const bool topLevel = !folder && !parent;
    QList<PLibraryFolder *> folders = folder ? folder->children : library->rootFolders();
    if (topLevel) {
        // Sorting would put the header row among the roots; the roots keep the library's order.
        setSortingEnabled(false);
        clear();
    }
    for (int i = 0; i < folders.size(); ++i) {
        PLibraryFolder *f = folders[i];
        if (kind == TexturesKind && f->name().section(QLatin1Char('.'), 0, 0) == QLatin1String("Surfgrain"))
            f->readOnly = true;
        QTreeWidgetItem *row = nullptr;
        if (parent) {
            for (int c = 0; c < parent->childCount() && !row; ++c)
                if (parent->child(c)->text(0) == f->name())
                    row = parent->child(c);
            if (!row) {
                row = new QTreeWidgetItem();
                parent->addChild(row);
            }
        } else {
            row = new QTreeWidgetItem();
            addTopLevelItem(row);
        }
        fillRow(row, f);
        if (select == f) {
            row->setSelected(true);
            for (QTreeWidgetItem *up = row; up; up = up->parent())
                up->setExpanded(true);
            setCurrentItem(row);
        }
        populate(select, f, row);
        if (topLevel && i == 0 && folders.size() >= 2) {
            auto *headerRow = new QTreeWidgetItem();
            headerRow->setFlags(Qt::NoItemFlags);
            headerRow->setData(0, HeaderRole, 1);
            headerRow->setSizeHint(0, QSize(-1, fontMetrics().height() + 10));
            addTopLevelItem(headerRow);
        }
    }
    if (topLevel) {
        if (!select && topLevelItemCount() > 0) {
            topLevelItem(0)->setSelected(true);
            topLevelItem(0)->setExpanded(true);
        }
        for (int i = 0; i < topLevelItemCount(); ++i)
            topLevelItem(i)->sortChildren(0, Qt::AscendingOrder);
    }
}

QTreeWidgetItem *PFolderTreeWidget::findRow(QTreeWidgetItem *from, const PLibraryFolder *folder) const
{
    if (folderOf(from) == folder)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QTreeWidgetItem *found = findRow(from->child(i), folder))
            return found;
    return nullptr;
}

void PFolderTreeWidget::rebuildFolder(PLibraryFolder *folder)
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = findRow(topLevelItem(i), folder)) {
            populate(nullptr, folder, row);
            return;
        }
}

void PFolderTreeWidget::addFolder()
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    if (rows.size() != 1)
        return;
    QTreeWidgetItem *parentRow = rows.first();
    PLibraryFolder *parentFolder = folderOf(parentRow);
    if (!parentFolder)
        return;
    bool ok = false;
    const QString name = PModalDialogs::getText(this, tr("Add folder"), tr("Add folder to %1").arg(parentFolder->name()),
                                                QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // The typed text is one directory name; anything that leaves the folder is refused.
    const QString path = QDir(parentFolder->path()).filePath(name);
    if (!isPlainDirectoryName(name) || QFileInfo::exists(path) || !QDir().mkdir(path)) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Add folder"),
                               tr("Failed to add folder\n%1\nto\n%2").arg(name, parentFolder->path()));
        return;
    }
    PLibraryFolder *child = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(library->libraryLock());
        child = parentFolder->childFolder(name);
    }
    auto *row = new QTreeWidgetItem();
    row->setText(0, child->name());
    row->setData(0, Qt::UserRole, QVariant::fromValue<QObject *>(child));
    row->setIcon(0, folderIcon);
    row->setFlags(parentRow->flags());
    parentRow->addChild(row);
    parentRow->sortChildren(0, Qt::AscendingOrder);
    parentRow->setSelected(false);
    parentRow->setExpanded(true);
    row->setSelected(true);
    setCurrentItem(row);
    scrollToItem(row);
}

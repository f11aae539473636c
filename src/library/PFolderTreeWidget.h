// The folder tree of a library page: the library's roots and their sub-folders, with a header
// row before the shared roots when there are several. Folders are added, renamed, removed and
// moved here on disk; library items and outside files dropped on a folder go into it.
#pragma once

#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class PAbstractLibrary;
class PLibraryFolder;

// Paints the "Shared Folders" header row and applies in-place renames.
class PFolderItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class PFolderTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    PFolderTreeWidget(PAbstractLibrary *library, const QString &singleType, const QString &multiType, int kind);

    // Builds rows for the children of folder under parent, or the whole tree when both are null;
    // select (when given) is selected and expanded with everything above it.
    void populate(PLibraryFolder *select, PLibraryFolder *folder, QTreeWidgetItem *parent);
    // The row of folder in the subtree of row, depth first.
    QTreeWidgetItem *findItemForFolder(QTreeWidgetItem *row, const PLibraryFolder *folder) const;

    static PLibraryFolder *folderOf(const QTreeWidgetItem *item);
    static bool isHeaderRow(const QTreeWidgetItem *item);
    // A name that stays one directory inside its parent.
    static bool isPlainDirectoryName(const QString &name);
    // Deletes the directory and what it holds; links are removed as links, never followed.
    // Hidden and system entries are kept, so a directory holding one stays. False on any failure.
    static bool deleteFolderFromDisk(const QString &path);

    // A drop onto parentRow as it came from source (the drag's source widget, null from
    // outside the program); what a drop event on the view does.
    bool dropFrom(const QObject *source, QTreeWidgetItem *parentRow, const QMimeData *data, Qt::DropAction action);

    QStringList mimeTypes() const override;

public slots:
    void addFolder();
    void renameFolder();
    void removeFolder();
    void rebuildFolder(PLibraryFolder *folder);

signals:
    void renderThumbnails();
    void renderHqThumbnails();
    void moveItemsTo(PLibraryFolder *folder, QStringList &items);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override;
    void dropEvent(QDropEvent *event) override;

private:
    void fillRow(QTreeWidgetItem *row, PLibraryFolder *folder);
    bool dropFolders(QTreeWidgetItem *parentRow, PLibraryFolder *target, const QByteArray &bytes);
    bool dropItems(QTreeWidgetItem *parentRow, PLibraryFolder *target, const QMimeData *data);
    bool dropFiles(PLibraryFolder *target, const QMimeData *data);
    // The row whose address is identity, null when no row of this tree has it.
    QTreeWidgetItem *rowWithIdentity(quint64 identity) const;

    PAbstractLibrary *library;
    QString singleType;
    QString multiType;
    int kind;
    QIcon folderIcon;
    QIcon readOnlyIcon;
    // The source of the drop being handled; only a drop event sets it.
    const QObject *dropSource = nullptr;
};

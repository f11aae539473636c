// The groups of the colour library as a tree: shared groups below a "Shared Folders"
// separator, read-only groups with their own icon. It creates, renames, removes and moves
// groups, takes colours dragged from the colour list and hands dropped colour files on.
#pragma once

#include "library/PColorLibraryGroup.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>

class PColorLibrary;
class PColorLibraryGroup;
class PColorLibraryItem;

namespace PColorTreeMime {
inline constexpr char folderMove[] = "colortree/internal_folder_move";
} // namespace PColorTreeMime

class PColorGroupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PColorGroupDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class PColorGroupTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PColorGroupTree(PColorLibrary *library);

    void populate(bool includeReadOnly);
    void addGroupItems(QTreeWidgetItem *parent, const QList<PColorLibraryGroup *> &groups);
    void removeSelectedGroup();
    void renameSelectedGroup();

    static PColorLibraryGroup *groupOf(const QTreeWidgetItem *row);
    static bool isSeparator(const QTreeWidgetItem *row);
    QTreeWidgetItem *rowOf(const PColorLibraryGroup *group) const;
    // The actions the context menu would hold for this row; empty: no menu.
    QList<QAction *> menuActions(QTreeWidgetItem *row, QObject *owner);

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // A drop on a row from the widget the drag came from (the drop event's source).
    bool dropPayload(QTreeWidgetItem *row, const QMimeData *data, QObject *source);

signals:
    void newItem(PColorLibraryItem *colour);
    void importFile(const QString &file, PColorLibraryGroup *group);
    // A group and its colours were deleted: views holding its colours must let go of them.
    void groupRemoved();

public slots:
    void onNewGroup();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QTreeWidgetItem *makeRow(PColorLibraryGroup *group) const;
    bool colorInLibrary(const PColorLibraryItem *colour) const;

    PColorLibrary *library;
    QObject *dropSource = nullptr; // source of the drop being handled
};

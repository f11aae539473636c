// One row of the project window's scene tree, tied to one scene node: the name in column 0
// with the icon and, for most kinds, the visibility check box; the material name (or "-")
// in column 1. The node points back to its row, so the scene model's node edits update it.
#pragma once

#include <QIcon>
#include <QTreeWidgetItem>

class PNode;
class QTreeWidget;

class PSceneTreeWidgetItem : public QTreeWidgetItem
{
public:
    // A top-level row ("Models", "Cameras"), added to the tree; no check box.
    PSceneTreeWidgetItem(QTreeWidget *tree, const QString &text, const QIcon &icon, PNode *node);
    // A node row, added to the parent row when one is given (otherwise the caller inserts it).
    PSceneTreeWidgetItem(PSceneTreeWidgetItem *parent, PNode *node);
    explicit PSceneTreeWidgetItem(PNode *node) : PSceneTreeWidgetItem(nullptr, node) {}
    ~PSceneTreeWidgetItem() override;

    PNode *node() const { return sceneNode; }
    bool isCheckable() const { return checkable; }
    // A number that names this row while it lives and is never given to another row: drag
    // payloads carry it instead of an address.
    qint64 identity() const { return serial; }
    // The live row of that identity, or null.
    static PSceneTreeWidgetItem *fromIdentity(qint64 identity);

    // After a node change, by its undo type code: 6 delete hides the row, 7 undelete shows
    // it, 8 hide unchecks it, 9 show checks it (the last two only for a checkable row).
    void applyNodeState(int undoType);
    // The node goes before its row (a scene rebuild): the row keeps no pointer to it.
    void forgetNode() { sceneNode = nullptr; }

    static QIcon nodeIcon(const PNode *node);

private:
    PNode *sceneNode = nullptr;
    bool checkable = false;
    qint64 serial = 0;
};

// Sets the column-0 icon with the tree's signals blocked, so no itemChanged() follows.
void setTreeItemIconQuietly(QTreeWidgetItem *row, const QIcon &icon);

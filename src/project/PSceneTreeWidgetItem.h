// One row of the project window's scene tree: the name in column 0, the material name (or
// "-") in column 1, camera icons, and the row state that follows node edits.
#pragma once

#include <QTreeWidgetItem>

class PNode;

class PSceneTreeWidgetItem : public QTreeWidgetItem
{
public:
    explicit PSceneTreeWidgetItem(PNode *node);

    PNode *node() const { return sceneNode; }
    // After a node change, by its undo type code: 6 delete hides the row, 7 undelete shows
    // it, 8 hide unchecks it, 9 show checks it.
    void applyNodeState(int undoType);

private:
    PNode *sceneNode;
};

#include "PSceneTreeWidgetItem.h"

#include "PNode.h"

PSceneTreeWidgetItem::PSceneTreeWidgetItem(PNode *node) : sceneNode(node)
{
    if (!node)
        return;
    setText(0, node->name);
    const char *material = node->materialName();
    setText(1, material && node->mat_id != -1 ? QString::fromUtf8(material) : QStringLiteral("-"));
    setCheckState(0, node->hide ? Qt::Unchecked : Qt::Checked);
    setHidden(node->del || !node->shown);
}

void PSceneTreeWidgetItem::applyNodeState(int undoType)
{
    switch (undoType) {
    case 6: setHidden(true); break;
    case 7: setHidden(false); break;
    case 8: setCheckState(0, Qt::Unchecked); break;
    case 9: setCheckState(0, Qt::Checked); break;
    default: break;
    }
}

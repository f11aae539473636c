/*
 * Builds the rows of the scene tree and ties each to its node in both directions: the row holds
 * the node, and the constructor makes the node's treeItem point back to the row. Each row also
 * enters a shared table under its serial number and leaves it in the destructor, so fromIdentity()
 * finds live rows only. Later node changes reach a row through applyNodeState().
 */
#include "PSceneTreeWidgetItem.h"

#include "PNode.h"

#include <orv/orvrender.h>

#include <QHash>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

// Rows by identity. Rows live on the GUI thread only.
QHash<qint64, PSceneTreeWidgetItem *> &liveRows()
{
    static QHash<qint64, PSceneTreeWidgetItem *> rows;
    return rows;
}

qint64 nextSerial()
{
    static qint64 serial = 0;
    // Counting starts at 1, so 0 is no row's identity.
    return ++serial;
}

bool cameraIsActive(const PNode *node)
{
    const orvCamera *camera = node->item ? node->item->camera() : nullptr;
    return camera && (camera->flags & ORV_CAMERA_ACTIVE);
}

} // namespace

PSceneTreeWidgetItem::PSceneTreeWidgetItem(QTreeWidget *tree, const QString &text, const QIcon &icon, PNode *node)
    : QTreeWidgetItem(0), sceneNode(node), serial(nextSerial())
{
    liveRows().insert(serial, this);
    setText(0, text);
    if (tree)
        tree->addTopLevelItem(this);
    setTreeItemIconQuietly(this, icon);
    if (node)
        node->treeItem = this;
}

PSceneTreeWidgetItem::PSceneTreeWidgetItem(PSceneTreeWidgetItem *parent, PNode *node)
    : QTreeWidgetItem(0), sceneNode(node), serial(nextSerial())
{
    liveRows().insert(serial, this);
    if (parent)
        parent->addChild(this);
    if (!node)
        return;
    setText(0, node->name);
    const char *material = node->materialName();
    // A node with mat_id -1 shows "-" even when it still reports a material name.
    setText(1, material && *material && node->mat_id != -1 ? QString::fromUtf8(material) : QStringLiteral("-"));
    setTreeItemIconQuietly(this, nodeIcon(node));
    const int kind = node->iconKind();
    // Kind 5, the camera, has an icon but no check box.
    checkable = kind == 1 || kind == 2 || (kind >= 6 && kind <= 11);
    if (checkable) {
        // The row already sits under its parent, so treeWidget() finds the tree; for a row without
        // one it is null, which QSignalBlocker accepts.
        QTreeWidget *tree = treeWidget();
        const QSignalBlocker quiet(tree);
        setCheckState(0, node->hide ? Qt::Unchecked : Qt::Checked);
    }
    node->treeItem = this;
}

PSceneTreeWidgetItem::~PSceneTreeWidgetItem()
{
    // The test below leaves the node alone when another row has since become its treeItem.
    liveRows().remove(serial);
    // Whatever deletes the row (a rebuild's clear, a removal), the node must not update it later.
    if (sceneNode && sceneNode->treeItem == this)
        sceneNode->treeItem = nullptr;
}

PSceneTreeWidgetItem *PSceneTreeWidgetItem::fromIdentity(qint64 identity)
{
    return liveRows().value(identity, nullptr);
}

void PSceneTreeWidgetItem::applyNodeState(int undoType)
{
    switch (undoType) {
    case 6: setHidden(true); break;
    case 7: setHidden(false); break;
    case 8:
        // Signals are not blocked here as they are in the constructor, so a changed check state
        // makes the tree emit itemChanged().
        if (checkable)
            setCheckState(0, Qt::Unchecked);
        break;
    case 9:
        if (checkable)
            setCheckState(0, Qt::Checked);
        break;
    default: break;
    }
}

QIcon PSceneTreeWidgetItem::nodeIcon(const PNode *node)
{
    if (!node)
        return {};
    // Matters for kinds 8 to 11 only; the others show the same picture with or without an
    // animation.
    const bool linked = node->animationId() != -1;
    const char *path = nullptr;
    switch (node->iconKind()) {
    case 1: path = ":/ui/project/group.png"; break;
    case 2: path = ":/ui/project/geometry.png"; break;
    case 5: path = cameraIsActive(node) ? ":/ui/project/active_camera.png" : ":/ui/project/inactive_camera.png"; break;
    case 6: path = ":/ui/project/light.png"; break;
    case 7: path = ":/ui/project/model.png"; break;
    case 8: path = linked ? ":/ui/project/translation_linked.png" : ":/ui/project/tree_translation.png"; break;
    case 9: path = linked ? ":/ui/project/rotation_linked.png" : ":/ui/project/tree_rotation.png"; break;
    case 10:
    case 11: path = linked ? ":/ui/project/turntable_linked.png" : ":/ui/project/tree_turntable.png"; break;
    default: return {};
    }
    return QIcon(QString::fromLatin1(path));
}

void setTreeItemIconQuietly(QTreeWidgetItem *row, const QIcon &icon)
{
    if (!row)
        return;
    const QSignalBlocker quiet(row->treeWidget());
    row->setIcon(0, icon);
}

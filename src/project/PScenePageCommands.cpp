// The scene page's context menus and the commands behind them: visibility, materials,
// duplicating, cameras, animations, groups, and the material and colour drops the scene
// tree hands over. They change the scene only through nodes, the scene model and undo.
#include "PScenePage.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSceneTreeWidget.h"
#include "PSceneTreeWidgetItem.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "library/PAbstractLibrary.h"
#include "material_manager.h"
#include "project/PAddToGroupDialog.h"
#include "project/PMaterialEditPage.h"
#include "project/PPropertiesTab.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "timeline/PTimelineContext.h"
#include "widgets/PColor.h"

#include <orv/material.h>
#include <orv/message.h>

#include <QContextMenuEvent>
#include <QDataStream>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// dropColor looks up the dragged data under this MIME type and hands the bytes to
// readColorPayload.
const char colorFormat[] = "prismel/pcolor";
const char freeCameraName[] = "Free Camera";

// The free camera is told apart only by its kind and exact name, so the test is case-sensitive. A
// null node gives false. buildCameraMenu uses the answer to leave out the animation, lock and edit
// entries.
bool isFreeCamera(const PNode *node)
{
    return node && node->kind == PNode::Camera && node->name == QLatin1String(freeCameraName);
}

} // namespace

// ---- menus ----------------------------------------------------------------------------------

QList<PSceneTreeWidgetItem *> PScenePage::menuRows(const QPoint &viewportPosition)
{
    // An existing selection wins, even when the click lands on a row outside it. The row under the
    // cursor counts only when nothing is selected.
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.isEmpty())
        if (PSceneTreeWidgetItem *under = tree->rowAt(viewportPosition)) {
            // The row is really selected, not just returned, because several commands read the
            // tree's selection again when they run. The list is then fetched anew so that menu and
            // commands see the same rows.
            under->setSelected(true);
            rows = tree->selectedRows();
        }
    return rows;
}

// Takes ownership of the menu. The builders return null when they have nothing to offer, and that
// ends here without a popup.
void PScenePage::runMenu(QMenu *menu, QContextMenuEvent *event)
{
    if (!menu)
        return;
    // A real menu triggers the chosen entry itself; a scripted answer only names it.
    QAction *chosen = PModalDialogs::exec(*menu, event->globalPos());
    // Triggering in both cases would run the command twice for a real menu.
    if (chosen && PModalDialogs::scripted())
        chosen->trigger();
    // Deleted only now, because the chosen action belongs to the menu and has to outlive its own
    // trigger.
    delete menu;
}

void PScenePage::popupMenu(QContextMenuEvent *event)
{
    // Kept in viewport coordinates, the ones rowAt expects. It has to be stored before runMenu,
    // since the chosen command runs inside that call and the animation commands look up their row
    // from this point.
    lastMenuPosition = tree->viewport()->mapFromGlobal(event->globalPos());
    runMenu(buildPopupMenu(menuRows(lastMenuPosition)), event);
}

void PScenePage::cameraPopupMenu(QContextMenuEvent *event)
{
    runMenu(buildCameraMenu(menuRows(tree->viewport()->mapFromGlobal(event->globalPos()))), event);
}

void PScenePage::animationPopupMenu(QContextMenuEvent *event)
{
    runMenu(buildAnimationMenu(menuRows(tree->viewport()->mapFromGlobal(event->globalPos()))), event);
}

// Picks the menu by elimination: a single camera or animation row goes to its own builder, the two
// top rows get short menus, and everything else falls through to the general object menu. The
// caller owns the result, which is null for an empty list.
QMenu *PScenePage::buildPopupMenu(const QList<PSceneTreeWidgetItem *> &rows)
{
    if (rows.isEmpty())
        return nullptr;
    if (rows.size() == 1 && rows.front()->node()) {
        if (rows.front()->node()->kind == PNode::Camera)
            return buildCameraMenu(rows);
        if (rows.front()->node()->kind == PNode::Animation)
            return buildAnimationMenu(rows);
    }
    // Without a configuration the experimental entries stay out.
    const bool experimental = hub->configuration && hub->configuration->experimental;
    auto *menu = new QMenu(this);
    // Shared by all three menus built here, so the collapse entries keep the same order and
    // wording in each.
    auto addCollapse = [&] {
        menu->addAction(tr("Collapse All"), this, &PScenePage::collapseAll);
        menu->addAction(tr("Collapse"), this, &PScenePage::collapse);
        menu->addAction(tr("Expand"), this, &PScenePage::expand);
    };
    if (rows.size() == 1 && rows.front() == cameras) {
        menu->addAction(tr("Add camera"), this, &PScenePage::addNewCamera);
        menu->addSeparator();
        addCollapse();
        return menu;
    }
    if (rows.size() == 1 && rows.front() == models) {
        menu->addAction(tr("Add Turntable"), this, &PScenePage::add_turntable);
        menu->addAction(tr("Add Translation"), this, &PScenePage::add_translation);
        menu->addAction(tr("Add Rotation"), this, &PScenePage::add_rotation);
        if (experimental)
            menu->addAction(tr("PrismelVR Object"), this, &PScenePage::add_vrobject);
        menu->addSeparator();
        addCollapse();
        menu->addSeparator();
        menu->addAction(tr("Add Sub-Group"), this, &PScenePage::addNewGroup);
        return menu;
    }

    // The list is known to hold at least one row here, but the row's node may still be null, so
    // each use of firstNode below is guarded.
    PSceneTreeWidgetItem *first = rows.front();
    PNode *firstNode = first->node();
    // Turntables are offered only for direct children of the models row. The test looks at the
    // first row alone.
    const bool underModels = models && first->parent() == models;
    QMenu *animation = nullptr;
    // New animations go onto one row, as addAnimation works on the current row, so several
    // selected rows get no submenu at this point.
    if (rows.size() == 1) {
        animation = menu->addMenu(tr("Animation"));
        if (underModels)
            animation->addAction(tr("Add Turntable"), this, &PScenePage::add_turntable);
        animation->addAction(tr("Add Translation"), this, &PScenePage::add_translation);
        animation->addAction(tr("Add Rotation"), this, &PScenePage::add_rotation);
    }
    if (PNode *clip = hub->sceneModel ? hub->sceneModel->clipboardAnimation() : nullptr) {
        bool cameraKind = false, objectKind = false;
        hub->sceneModel->clipboardAnimationFlags(cameraKind, objectKind);
        const bool turntable = clip->iconKind() == 10;
        // A row without a node fails this test, as does a camera or an animation. One such row
        // among ten is enough to make it false.
        const bool allObjects = std::all_of(rows.begin(), rows.end(), [](const PSceneTreeWidgetItem *r) {
            const PNode *n = r->node();
            return n && (n->kind == PNode::Group || n->kind == PNode::Object || n->kind == PNode::Instance);
        });
        // A turntable on the clipboard needs a first row directly under models. Any other clip
        // must be flagged for objects and every selected row must be a group, object or instance.
        // A translation clip with a group and a camera selected therefore gets no paste entry.
        if ((turntable && underModels) || (!turntable && objectKind && allObjects)) {
            // With several rows selected the submenu does not exist yet, so it is created only
            // once there is something to put in it.
            if (!animation)
                animation = menu->addMenu(tr("Animation"));
            animation->addAction(tr("Paste animation"), this, qOverload<>(&PScenePage::pasteAnimation));
            animation->addAction(tr("Paste linked animation"), this, &PScenePage::pasteLinkedAnimation);
            if (firstNode && firstNode->animationId() != -1)
                animation->addAction(tr("Unlink animation"), this, &PScenePage::unlinkAnimation);
        }
    }

    QMenu *material = menu->addMenu(tr("Material"));
    // A negative mat_id means the node has no single material to edit or copy.
    const bool oneWithMaterial = rows.size() == 1 && firstNode && firstNode->mat_id >= 0;
    // The three entries appear as a block as soon as one of them can be used, and the rest are
    // greyed. With material 5 copied and two rows selected, Paste is enabled while Edit and Copy
    // are not.
    if (hub->copiedMaterialId >= 0 || oneWithMaterial) {
        material->addAction(tr("Edit material"), this, &PScenePage::editMaterialAction)->setEnabled(oneWithMaterial);
        material->addAction(tr("Copy material"), this, &PScenePage::copyAction)->setEnabled(oneWithMaterial);
        material->addAction(tr("Paste material"), this, &PScenePage::pasteAction)
            ->setEnabled(hub->copiedMaterialId >= 0);
    }
    // The first row supplies the material that linkMaterialAction gives to the others, so it must
    // have one and there must be at least one more row.
    material->addAction(tr("Link material"), this, &PScenePage::linkMaterialAction)
        ->setEnabled(rows.size() >= 2 && firstNode && firstNode->mat_id >= 0);
    material->addAction(tr("Unlink material"), this, &PScenePage::unlinkMaterialAction)->setEnabled(true);
    material->addAction(tr("Change material type"), this, &PScenePage::changeGroupShader);

    QMenu *visibility = menu->addMenu(tr("Visibility"));
    visibility->addAction(tr("Show all parts"), this, &PScenePage::showAllParts);
    visibility->addAction(tr("Show only"), this, &PScenePage::showOnlyAction);
    // The last checkable row decides, since each one overwrites the flag. Rows that are not
    // checkable leave it alone, and with none at all Hide stays greyed.
    bool lastChecked = false;
    for (PSceneTreeWidgetItem *row : rows)
        if (row->isCheckable())
            lastChecked = row->checkState(0) == Qt::Checked;
    visibility->addAction(tr("Hide"), this, &PScenePage::hideAction)->setEnabled(lastChecked);
    visibility->addAction(tr("Unhide"), this, &PScenePage::unhideAction);

    menu->addSeparator();
    // One row with objects in it is enough to enable Move. The counter starts at zero for each row
    // so that an earlier row's total cannot count for a later one.
    bool geometry = false;
    for (PSceneTreeWidgetItem *row : rows) {
        int count = 0;
        if (row->node() && row->node()->countObjects(count) != 0)
            geometry = true;
    }
    menu->addAction(tr("Move"), this, &PScenePage::moveWidgetAction)->setEnabled(geometry);

    // All rows must have one of these four icon kinds, the same ones dragColorMove accepts. A row
    // without a node yields -1 and so withdraws the entry.
    const bool duplicable = std::all_of(rows.begin(), rows.end(), [](const PSceneTreeWidgetItem *r) {
        const int kind = r->node() ? r->node()->iconKind() : -1;
        return kind == 7 || kind == 1 || kind == 2 || kind == 6;
    });
    if (duplicable) {
        menu->addSeparator();
        menu->addAction(tr("Duplicate"), this, &PScenePage::clone_object_action);
    }
    // lookAtObjectCenter does nothing unless exactly one row is selected, so the entry is offered
    // on the same condition.
    if (rows.size() == 1) {
        menu->addSeparator();
        menu->addAction(tr("Look At"), this, &PScenePage::lookAtObjectCenter);
    }
    menu->addSeparator();
    menu->addAction(tr("Delete"), this, &PScenePage::deleteAction);
    menu->addSeparator();
    addCollapse();
    menu->addSeparator();
    // The two top rows and cameras cannot go into a group. A single one among the selected rows
    // removes the entry for all of them.
    const bool structural = std::any_of(rows.begin(), rows.end(), [this](const PSceneTreeWidgetItem *r) {
        return r == cameras || r == models || (r->node() && r->node()->kind == PNode::Camera);
    });
    if (!structural)
        menu->addAction(tr("Add to Group"), this, &PScenePage::addToGroup);
    if (rows.size() == 1 && firstNode && firstNode->kind == PNode::Group)
        menu->addAction(tr("Add Sub-Group"), this, &PScenePage::addNewGroup);
    return menu;
}

// Only the first row matters. Without a node there, or without a scene model, the result is null,
// which runMenu takes as no menu.
QMenu *PScenePage::buildCameraMenu(const QList<PSceneTreeWidgetItem *> &rows)
{
    PNode *camera = rows.isEmpty() ? nullptr : rows.front()->node();
    PSceneModel *model = hub->sceneModel;
    if (!camera || !model)
        return nullptr;
    auto *menu = new QMenu(this);
    const bool active = camera == model->activeCameraNode();
    if (!active)
        menu->addAction(tr("Set as active camera"), this, &PScenePage::setActiveCamera);
    // The free camera skips this whole block, so it can be made active, pasted to or deleted, but
    // not animated, locked or edited from here.
    if (!isFreeCamera(camera)) {
        menu->addSeparator();
        menu->addAction(tr("Add Orbit"), this, &PScenePage::add_camera_orbit);
        menu->addAction(tr("Add Inclination"), this, &PScenePage::add_camera_inclination);
        menu->addAction(tr("Add Zoom"), this, &PScenePage::add_camera_zoom);
        menu->addAction(tr("Add Translation"), this, &PScenePage::add_camera_translation);
        if (hub->configuration && hub->configuration->experimental)
            menu->addAction(tr("PrismelVR Camera"), this, &PScenePage::add_vrcamera);
        menu->addSeparator();
        // Lock and edit act on the view through the active camera, so other cameras do not get
        // them.
        if (active) {
            const bool editing = model->cameraEditing();
            const bool locked = hub->cameraContext && hub->cameraContext->isLocked();
            // The lock state is captured when the menu is built, so the action always does what
            // its label says: a menu showing "Lock camera" sets the lock and never toggles it
            // back.
            QAction *lock = menu->addAction(locked ? tr("Unlock camera") : tr("Lock camera"), this, [this, camera, locked] {
                // The node's flag and the camera context's lock are set to the same value
                // together. Changing only one would let the two drift apart.
                camera->setEngineFlag0(!locked);
                if (hub->cameraContext)
                    hub->cameraContext->setLocked(!locked);
            });
            // The lock cannot be changed during a camera edit. The user has to leave the edit
            // first.
            lock->setEnabled(!editing);
            menu->addAction(editing ? tr("Exit camera edit") : tr("Edit camera"), this, [this, editing] {
                if (hub->sceneModel)
                    hub->sceneModel->editCamera(!editing, true);
            });
        }
    }
    menu->addSeparator();
    bool cameraKind = false, objectKind = false;
    // The clipboard is tested first, so the flags are only asked for when there is a clip. Clips
    // not flagged for cameras are not offered. QMenu merges neighbouring separators by default, so
    // the extra ones do not show as double lines.
    if (model->clipboardAnimation() && model->clipboardAnimationFlags(cameraKind, objectKind) && cameraKind) {
        menu->addSeparator();
        menu->addAction(tr("Paste animation"), this, qOverload<>(&PScenePage::pasteAnimation));
        menu->addAction(tr("Paste linked animation"), this, &PScenePage::pasteLinkedAnimation);
    }
    menu->addSeparator();
    menu->addAction(tr("Delete"), this, &PScenePage::deleteAction);
    return menu;
}

QMenu *PScenePage::buildAnimationMenu(const QList<PSceneTreeWidgetItem *> &rows)
{
    PNode *first = rows.isEmpty() ? nullptr : rows.front()->node();
    if (!first)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->addAction(tr("Copy animation"), this, &PScenePage::copyAnimation);
    // An animation id of -1 means the animation is not linked to others, so there is nothing to
    // unlink.
    if (first->animationId() != -1)
        menu->addAction(tr("Unlink animation"), this, &PScenePage::unlinkAnimation);
    menu->addAction(tr("Delete"), this, &PScenePage::deleteAction);
    menu->addAction(tr("Hide"), this, &PScenePage::hideAction);
    menu->addAction(tr("Unhide"), this, &PScenePage::unhideAction);
    return menu;
}

// ---- visibility -----------------------------------------------------------------------------

void PScenePage::linkGroupOf(PNode *node, std::vector<PNode *> &others) const
{
    // Clearing first lets callers reuse one vector across rows. Both early exits, no model and an
    // unlinked node, then leave it empty instead of holding the previous row's group.
    others.clear();
    if (!hub->sceneModel || node->animationId() == -1)
        return;
    hub->sceneModel->nodesWithAnimationId(others, node->animationId(), false);
    // The node itself is taken out, so callers handle it on its own and use this list just for its
    // partners.
    others.erase(std::remove(others.begin(), others.end(), node), others.end());
}

// Hides the selected nodes and, for linked animations, the other members of their link group, all
// as one undo step.
void PScenePage::hideAction()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    if (hub->undo)
        hub->undo->beginGroup();
    std::vector<PNode *> others;
    for (PSceneTreeWidgetItem *row : rows) {
        PNode *node = row->node();
        if (!node)
            continue;
        node->hideNode();
        linkGroupOf(node, others);
        for (PNode *other : others)
            other->hideNode();
    }
    if (hub->undo)
        hub->undo->endGroup();
    // Runs after the undo group is closed. The nodes just hidden do not stay selected.
    if (hub->selection)
        hub->selection->clear(true);
}

void PScenePage::unhideAction()
{
    // Each node's show is its own undo step.
    std::vector<PNode *> others;
    // Linked partners are shown along with the node, mirroring hideAction, so a link group does
    // not end up half visible through this pair of commands.
    for (PSceneTreeWidgetItem *row : items()) {
        PNode *node = row->node();
        if (!node)
            continue;
        node->show(false);
        linkGroupOf(node, others);
        for (PNode *other : others)
            other->show(false);
    }
}

void PScenePage::showOnlyAction()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    // Checked before the undo group opens, so that leaving early cannot leave a group unclosed.
    if (!models)
        return;
    if (hub->undo)
        hub->undo->beginGroup();
    // Everything directly under models is hidden first and the chosen rows are shown afterwards.
    // The other way round, the hiding would undo the showing. With A, B and C under models and B
    // selected, all three are hidden and then B comes back. Cameras are not touched.
    for (int i = 0; i < models->childCount(); ++i)
        if (PNode *node = static_cast<PSceneTreeWidgetItem *>(models->child(i))->node())
            node->hideNode();
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            row->node()->show(false);
    if (hub->undo)
        hub->undo->endGroup();
}

void PScenePage::showAllParts()
{
    if (!hub->sceneModel)
        return;
    if (hub->undo)
        hub->undo->beginGroup();
    // Works from the model's top nodes and not from rows, so the selection plays no part.
    for (PNode *top : hub->sceneModel->topNodes)
        top->show(false);
    if (hub->undo)
        hub->undo->endGroup();
}

// ---- materials ------------------------------------------------------------------------------

void PScenePage::copyAction()
{
    // Only the id is remembered; the clone is made when pasting. Edits made to the material in
    // between therefore end up in the pasted copy. If the first row has no material, the
    // previously copied id is kept.
    const QList<PSceneTreeWidgetItem *> rows = items();
    if (!rows.isEmpty() && rows.front()->node() && rows.front()->node()->mat_id >= 0)
        hub->copiedMaterialId = rows.front()->node()->mat_id;
}

void PScenePage::pasteAction()
{
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    if (hub->copiedMaterialId < 0 || !api)
        return;
    const QList<PSceneTreeWidgetItem *> rows = items();
    if (rows.isEmpty())
        return;
    // One clone serves all rows: pasting onto three parts adds one material that the three share,
    // apart from the original. It is made before the undo group opens, so a failure leaves no
    // empty group behind.
    const int clone = api->clone_material(hub->copiedMaterialId, 32);
    // A failed clone (the copied material is gone) leaves every part as it was; the engine
    // has said why in the log.
    if (clone < 0)
        return;
    if (hub->undo)
        hub->undo->beginGroup();
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            row->node()->setMaterialIdUp(clone, true, false);
    if (hub->undo)
        hub->undo->endGroup();
    // Sent after the group is closed, so listeners see all rows already changed.
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PScenePage::editMaterialAction()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    // Only the first row is edited. Its object id goes along with the material id, so the request
    // names the part as well as the material.
    PNode *node = rows.isEmpty() ? nullptr : rows.front()->node();
    if (node && node->mat_id >= 0 && hub->realtimeContext)
        hub->realtimeContext->requestEditMaterial(node->mat_id, node->objid);
}

// Gives the first selected row's material to the others without cloning it, unlike pasteAction, so
// a later edit shows on all of them. Rows with materials 4, 7 and 9 all end up with 4.
void PScenePage::linkMaterialAction()
{
    const QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    PNode *first = rows.isEmpty() ? nullptr : rows.front()->node();
    if (hub->undo)
        hub->undo->beginGroup();
    // The loop starts at 1 because row 0 is the source and already has the material. Rows without
    // a node are passed over.
    if (rows.size() >= 2 && first && first->mat_id >= 0)
        for (int i = 1; i < rows.size(); ++i)
            if (PNode *node = rows.at(i)->node())
                node->setMaterialIdUp(first->mat_id, true, false);
    if (hub->undo)
        hub->undo->endGroup();
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PScenePage::unlinkMaterialAction()
{
    const QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (hub->undo)
        hub->undo->beginGroup();
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            row->node()->copyMaterialsPerObject();
    if (hub->undo)
        hub->undo->endGroup();
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

// ---- duplicating, moving, looking, cameras ---------------------------------------------------

void PScenePage::clone_object_action()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    // Only the nodes are kept for the duplication, because the selection is cleared and the tree
    // rebuilt further down.
    std::vector<PNode *> nodes;
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            nodes.push_back(row->node());
    if (nodes.empty() || !hub->sceneModel)
        return;
    tree->clearSelection();
    showNodes({});
    // Without a configuration the flag is false, so linked materials have to be asked for
    // explicitly.
    hub->sceneModel->duplicateNodes(nodes, hub->configuration && hub->configuration->link_duplicate_materials);
    if (hub->renderContext)
        hub->renderContext->setPaused(false);
    // The rows are rebuilt at once so the copies show up, and the pending flag is dropped because
    // the tree is now current.
    buildTree();
    pendingRebuild = false;
}

void PScenePage::moveWidgetAction()
{
    if (hub->moveTool)
        hub->moveTool->moveSelection(false);
}

void PScenePage::lookAtObjectCenter()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    if (rows.size() == 1 && rows.front()->node() && hub->cameraContext)
        hub->cameraContext->lookAtNode(rows.front()->node());
}

void PScenePage::setActiveCamera()
{
    PSceneTreeWidgetItem *row = tree->currentRow();
    if (!row || !row->node() || !hub->sceneModel)
        return;
    // The tree's change handling is switched off while the model changes cameras, so updates to
    // the rows are not taken for edits by the user. Each switch-off needs its matching switch-on,
    // so no return may be placed between them.
    connectChanged(false);
    hub->sceneModel->setActiveCameraNode(row->node(), true);
    connectChanged(true);
}

void PScenePage::addNewCamera()
{
    PSceneModel *model = hub->sceneModel;
    if (!model)
        return;
    // The number is the length of the camera list plus one, so two entries give "Camera 3".
    // Entries marked deleted count as well.
    const QString name = QStringLiteral("Camera %1").arg(model->cameraNodes.size() + 1);
    // If a live camera already has that name, nothing is added. A deleted one does not block it.
    for (PNode *camera : model->cameraNodes)
        if (camera->name == name && !camera->del)
            return;
    // When no camera comes back, the active one stays as it was.
    if (PNode *camera = model->saveViewAsCamera(name.toUtf8().constData()))
        model->setActiveCameraNode(camera, true);
}

void PScenePage::collapseAll()
{
    // Either top row may be missing, hence the test for each.
    for (PSceneTreeWidgetItem *row : {models, cameras})
        if (row)
            PSceneTreeWidget::collapseRecursively(row);
}

void PScenePage::collapse()
{
    for (PSceneTreeWidgetItem *row : items())
        PSceneTreeWidget::collapseRecursively(row);
}

void PScenePage::expand()
{
    for (PSceneTreeWidgetItem *row : items())
        PSceneTreeWidget::expandRecursively(row);
}

void PScenePage::debug_object_action()
{
    orv_warning("scene_manager:\n");
    if (hub->sceneModel)
        hub->sceneModel->dump();
}

void PScenePage::deleteAnimationAction()
{
    const QList<PSceneTreeWidgetItem *> rows = items();
    if (rows.isEmpty())
        return;
    const bool one = rows.size() == 1;
    // The question comes before the undo group opens, so answering No leaves no trace. No is also
    // the default button, so a stray Enter deletes nothing.
    if (PModalDialogs::message(QMessageBox::Warning, this, one ? tr("Remove animation?") : tr("Remove animations?"),
                               one ? tr("Are you sure you want to delete the animation?")
                                   : tr("Are you sure you want to delete the animations?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (hub->undo)
        hub->undo->beginGroup();
    for (PSceneTreeWidgetItem *row : rows) {
        // The check keeps a node that is already marked deleted from being removed a second time.
        if (row->node() && !row->node()->del)
            row->node()->remove(true);
        // The row is hidden, not destroyed, so the remaining entries in the list stay valid while
        // the loop runs.
        row->setHidden(true);
    }
    if (hub->selection)
        hub->selection->clear(true);
    if (hub->undo)
        hub->undo->endGroup();
}

// ---- animations -----------------------------------------------------------------------------

void PScenePage::insertNewRow(PSceneTreeWidgetItem *parentRow, PNode *node)
{
    // Inserting the row hands its ownership to the parent row. Callers keep change handling
    // switched off around this method, since setting the check state here would otherwise look
    // like a click by the user.
    auto *row = new PSceneTreeWidgetItem(node);
    if (row->isCheckable())
        row->setCheckState(0, node->hide ? Qt::Unchecked : Qt::Checked);
    // The index is clamped to the places that exist. With four children, -1 becomes 0 and 9
    // becomes 4, which appends. insertChild ignores an index out of range, and the row would be
    // neither shown nor owned.
    parentRow->insertChild(std::min(std::max(node->visibleIndex(), 0), parentRow->childCount()), row);
}

// Common path of all the add commands: creates the animation on the current row's node, registers
// it with the timeline, then adds and selects its row. The installer string chooses the kind, and
// the pattern's %1 takes the number.
void PScenePage::addAnimation(const char *installer, const QString &pattern, int number)
{
    PSceneTreeWidgetItem *row = tree->currentRow();
    PNode *node = row ? row->node() : nullptr;
    if (!node)
        return;
    const QString name = pattern.arg(number);
    PNode *animation = node->createAnimation(installer, name.toUtf8().constData(), true, true);
    // Timeline and tree are touched only after the node exists, so a failed creation changes
    // neither of them.
    if (!animation)
        return;
    const QByteArray kind(installer);
    // The two VR kinds get a row but no place on the timeline.
    if (kind != "vr_object" && kind != "vr_camera" && hub->timelineContext)
        hub->timelineContext->addAnimation(static_cast<PNode_animation *>(animation));
    connectChanged(false);
    insertNewRow(row, animation);
    connectChanged(true);
    // The selection moves from the parent to the new animation. The parent is expanded so that the
    // new row can be seen.
    row->setSelected(false);
    row->setExpanded(true);
    if (animation->treeItem)
        animation->treeItem->setSelected(true);
}

namespace {
// Numbers the camera animations by the total over all kinds, used as it stands: with five
// animation nodes the next orbit is called "orbit 5". No model gives 0.
int allAnimations(const PSceneModel *m)
{
    return m ? m->animationNodeCount : 0;
}
} // namespace

void PScenePage::add_turntable()
{
    // Numbered by its own kind: two existing turntables give "turntable 3". The number is worked
    // out before the animation is created, so the new one is not yet counted.
    addAnimation("turntable", tr("turntable %1"), (hub->sceneModel ? hub->sceneModel->turntableCount : 0) + 1);
}

void PScenePage::add_translation()
{
    addAnimation("translation", tr("translation %1"), (hub->sceneModel ? hub->sceneModel->translationCount : 0) + 1);
}

void PScenePage::add_rotation()
{
    addAnimation("rotation", tr("rotation %1"), (hub->sceneModel ? hub->sceneModel->rotationCount : 0) + 1);
}

void PScenePage::add_vrobject()
{
    addAnimation("vr_object", tr("vr_object %1"), (hub->sceneModel ? hub->sceneModel->turntableCount : 0) + 1);
}

void PScenePage::add_vrcamera()
{
    addAnimation("vr_camera", tr("vr_camera %1"), allAnimations(hub->sceneModel));
}

void PScenePage::add_camera_orbit()
{
    addAnimation("orbit", tr("orbit %1"), allAnimations(hub->sceneModel));
}

void PScenePage::add_camera_zoom()
{
    // The engine installer is called "dolly" while the user sees "zoom". The first string must
    // stay as the engine knows it, and only the second may be translated.
    addAnimation("dolly", tr("zoom %1"), allAnimations(hub->sceneModel));
}

void PScenePage::add_camera_inclination()
{
    addAnimation("inclination", tr("inclination %1"), allAnimations(hub->sceneModel));
}

void PScenePage::add_camera_translation()
{
    addAnimation("translation", tr("translation %1"), allAnimations(hub->sceneModel));
}

void PScenePage::copyAnimation()
{
    PSceneTreeWidgetItem *row = tree->rowAt(lastMenuPosition);
    if (row && row->node() && row->node()->kind == PNode::Animation && hub->sceneModel)
        hub->sceneModel->copyAnimationToClipboard(row->node());
}

// Pastes the clipboard animation onto each selected row, or onto the row under the last menu
// position when nothing is selected. With linked set, the copy joins the link group of its source.
void PScenePage::pasteAnimation(bool linked)
{
    PSceneModel *model = hub->sceneModel;
    if (!model || !model->clipboardAnimation())
        return;
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.isEmpty())
        if (PSceneTreeWidgetItem *under = tree->rowAt(lastMenuPosition))
            rows.append(under);
    // Pasting onto several rows is undone in one step. Failures inside the loop use continue, not
    // return, so the group is closed and change handling switched on again in every case.
    if (hub->undo)
        hub->undo->beginGroup();
    connectChanged(false);
    for (PSceneTreeWidgetItem *row : rows) {
        PNode *node = row->node();
        if (!node)
            continue;
        PNode *pasted = model->pasteAnimation(node, linked, false);
        if (!pasted) {
            PModalDialogs::message(QMessageBox::Warning, this, tr("Failed"), tr("Failed to paste animation to node."),
                                   QMessageBox::Ok, QMessageBox::Ok);
            continue;
        }
        // The model may already have given the pasted node a row. Adding another would show the
        // animation twice.
        if (!pasted->treeItem)
            insertNewRow(row, pasted);
        if (linked) {
            // The rows of the group's other members now show the link.
            std::vector<PNode *> others;
            linkGroupOf(pasted, others);
            for (PNode *other : others)
                if (other->treeItem)
                    setTreeItemIconQuietly(other->treeItem, PSceneTreeWidgetItem::nodeIcon(other));
        }
        row->setExpanded(true);
        if (pasted->treeItem)
            pasted->treeItem->setSelected(true);
        // The timeline's current time is applied again, so the scene with the new animation
        // matches the moment the timeline shows.
        if (hub->timelineContext)
            model->setAnimationTime(hub->timelineContext->currentTime);
    }
    connectChanged(true);
    if (hub->undo)
        hub->undo->endGroup();
}

void PScenePage::unlinkAnimation()
{
    PSceneTreeWidgetItem *row = tree->rowAt(lastMenuPosition);
    PNode *node = row ? row->node() : nullptr;
    PSceneModel *model = hub->sceneModel;
    if (!node || !model || node->kind != PNode::Animation || node->animationId() == -1)
        return;
    std::vector<PNode *> others;
    // The partners must be collected before the node is detached. Afterwards its id is -1 and
    // linkGroupOf would find nobody.
    linkGroupOf(node, others);
    // Clearing the id, refreshing the icon and adding the node to the timeline belong together.
    // The icon is computed after the id is cleared, so it no longer shows the link.
    auto detach = [this](PNode *n) {
        n->setAnimationId(-1);
        if (n->treeItem)
            setTreeItemIconQuietly(n->treeItem, PSceneTreeWidgetItem::nodeIcon(n));
        if (hub->timelineContext)
            hub->timelineContext->addAnimation(static_cast<PNode_animation *>(n));
    };
    detach(node);
    QString name = node->name;
    // Only trailing digits are cut and the space before them stays, so "rotation 12" becomes
    // "rotation " and is ready for a new number.
    while (!name.isEmpty() && name.back().isDigit())
        name.chop(1);
    int *counter = nullptr;
    switch (node->iconKind()) {
    case 8: counter = &model->translationCount; break;
    case 9: counter = &model->rotationCount; break;
    case 10: counter = &model->turntableCount; break;
    default: break;
    }
    // Uses the counter's present value and then raises it: with a rotation count of 4 the name
    // becomes "rotation 4" and the count 5.
    if (counter)
        name += QString::number((*counter)++);
    connectChanged(false);
    // The node and its row are renamed together with change handling off, so the new text is not
    // taken for a rename typed by the user.
    node->setName(name);
    if (node->treeItem)
        node->treeItem->setText(0, name);
    connectChanged(true);
    // A link needs two members. If one partner is left it is detached as well, while two or more
    // stay linked to each other.
    if (others.size() == 1)
        detach(others.front());
}

// ---- groups ---------------------------------------------------------------------------------

void PScenePage::addNewGroup()
{
    const QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    if (rows.size() != 1 || !rows.front()->node()) {
        qDebug("can only add a group to a single node.");
        return;
    }
    PSceneTreeWidgetItem *row = rows.front();
    const QString name = PModalDialogs::getText(this, tr("New Group"), tr("Enter new group name"));
    // A name of nothing but spaces counts as empty. Otherwise the name is used as typed, without
    // trimming.
    if (name.simplified().isEmpty())
        return;
    PNode *group = row->node()->addGroup(name);
    if (!group) {
        qDebug("Could not create new group");
        return;
    }
    connectChanged(false);
    insertNewRow(row, group);
    row->setExpanded(true);
    // Selection and current row are both cleared, so the new group ends up as the only selected
    // row.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    if (group->treeItem)
        group->treeItem->setSelected(true);
    connectChanged(true);
}

void PScenePage::addToGroup()
{
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    // A row inside another selected row moves with it.
    for (int i = rows.size() - 1; i >= 0; --i) {
        // The list is walked from the end because removeAt shifts the later entries. With a group
        // and one of its parts selected, only the group is kept, and the part stays inside it
        // instead of being pulled out.
        PSceneTreeWidgetItem *row = rows.at(i);
        const bool inside = std::any_of(rows.begin(), rows.end(), [row](const PSceneTreeWidgetItem *other) {
            return other != row && PSceneTreeWidget::isBelow(row, other);
        });
        if (inside) {
            row->setSelected(false);
            rows.removeAt(i);
        }
    }
    QList<PNode *> nodes;
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            nodes.append(row->node());
    if (nodes.isEmpty())
        return;
    auto *groupRow = [&]() -> PSceneTreeWidgetItem * {
        PAddToGroupDialog dialog(this, nodes);
        if (PModalDialogs::exec(dialog) != QDialog::Accepted)
            return nullptr;
        return static_cast<PSceneTreeWidgetItem *>(dialog.selectedGroupItem());
    }();
    // Cancelling the dialog, or choosing a row without a node, ends here before anything has
    // changed.
    PNode *group = groupRow ? groupRow->node() : nullptr;
    if (!group)
        return;
    connectChanged(false);
    if (hub->undo)
        hub->undo->beginGroup();
    for (int i = nodes.size() - 1; i >= 0; --i) {
        PNode *node = nodes.at(i);
        PNode *oldParent = node->parent;
        // The undo record has to be filled before moveTo, because it stores the old parent and
        // position, and both are lost once the node has moved.
        if (hub->undo && oldParent) {
            PUndo_elem *record = hub->undo->push(PUndo::ReorganizeTree, 0, node);
            record->node = node;
            record->parent = oldParent;
            const auto &siblings = oldParent->children;
            const auto at = std::find(siblings.begin(), siblings.end(), node);
            // The position is stored as the sibling just before the node. Among children A, B and
            // C, moving B records A, while moving A records null, which stands for the first
            // place.
            record->after = at != siblings.end() && at != siblings.begin() ? *(at - 1) : nullptr;
        }
        PSceneTreeWidgetItem *row = node->treeItem;
        QTreeWidgetItem *above = row ? row->parent() : nullptr;
        // The view forgets whether a row is expanded once the row leaves the tree, so the state is
        // read first and restored after the insertion.
        const bool expanded = row && row->isExpanded();
        if (above)
            above->removeChild(row);
        node->moveTo(group, nullptr);
        if (!row)
            continue;
        // The node's parent tells whether the move took place; the tree follows the model and does
        // not assume success.
        if (node->parent != group) {
            // The model refused the move: the row stays where it was.
            if (above)
                above->addChild(row);
            continue;
        }
        // Done after the move, because visibleIndex then gives the place within the new group. It
        // is clamped in the same way as in insertNewRow.
        groupRow->insertChild(std::min(std::max(node->visibleIndex(), 0), groupRow->childCount()), row);
        row->setExpanded(expanded);
        groupRow->setExpanded(true);
        row->setSelected(true);
        PSceneTreeWidget::hideRemovedRows(row);
    }
    if (hub->undo)
        hub->undo->endGroup();
    connectChanged(true);
    // The list was checked for being empty earlier, so front() is valid here.
    if (nodes.front()->treeItem)
        tree->scrollToItem(nodes.front()->treeItem);
}

// ---- drops ----------------------------------------------------------------------------------

void PScenePage::dragMaterialMove(QDragMoveEvent *event)
{
    PSceneTreeWidgetItem *row = tree->rowAt(event->position().toPoint());
    PNode *node = row ? row->node() : nullptr;
    const int kind = node ? node->iconKind() : -1;
    // Kinds 2 and 6 take a material directly. Kinds 1 and 7 take one only when they have children
    // to pass it to. Without a node the kind is -1 and the drag is refused.
    if (kind == 2 || kind == 6 || ((kind == 1 || kind == 7) && !node->children.empty()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PScenePage::dragColorMove(QDragMoveEvent *event)
{
    PSceneTreeWidgetItem *row = tree->rowAt(event->position().toPoint());
    const int kind = row && row->node() ? row->node()->iconKind() : -1;
    // The same four kinds as for materials, but here kinds 1 and 7 are accepted without children
    // too.
    if (kind == 1 || kind == 2 || kind == 6 || kind == 7)
        event->acceptProposedAction();
    else
        event->ignore();
}

void PScenePage::dropMaterial(QDropEvent *event)
{
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    // The row under the cursor is used only when nothing is selected. Otherwise the drop goes to
    // the whole selection, wherever it lands.
    if (rows.isEmpty())
        if (PSceneTreeWidgetItem *under = tree->rowAt(event->position().toPoint()))
            rows.append(under);
    orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr;
    const QMimeData *data = event->mimeData();
    // Decides how the id is read: an in-project drag names a material of this scene, anything else
    // one from the library.
    const bool inProject = data->hasFormat(QLatin1String(PLibraryMime::inprojectMaterialData));
    const int id = PLibraryMime::droppedMaterialId(
        data, inProject ? PLibraryMime::inprojectMaterialData : PLibraryMime::materialData,
        hub->renderContext ? hub->renderContext->materialsApi : nullptr, api);
    orvScene *scene = api ? api->get_scene() : nullptr;
    // The id comes from whoever dragged it: only a material of this scene is taken.
    if (rows.isEmpty() || id < 0 || !scene || (inProject && !orv_material_get(scene, id))) {
        event->ignore();
        return;
    }
    // A scene material is assigned as it is and becomes shared. A library material is cloned into
    // the scene first and the clone's id is used, one clone for all rows. If cloning fails, the
    // drop is refused before an undo group is opened.
    int material = id;
    if (!inProject) {
        material = api->clone_material(id, 32);
        if (material < 0) {
            event->ignore();
            return;
        }
    }
    if (hub->undo)
        hub->undo->beginGroup();
    for (PSceneTreeWidgetItem *row : rows)
        if (PNode *node = row->node(); node && node->kind != PNode::Camera)
            node->setMaterialIdUp(material, true, !inProject);
    if (hub->undo)
        hub->undo->endGroup();
    event->acceptProposedAction();
    if (inProject && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PScenePage::dropColor(QDropEvent *event)
{
    QList<PSceneTreeWidgetItem *> rows = tree->selectedRows();
    // Unlike dropMaterial, the row under the cursor is added to the selection. The contains test
    // keeps it from being listed twice.
    if (PSceneTreeWidgetItem *under = tree->rowAt(event->position().toPoint()); under && !rows.contains(under))
        rows.append(under);
    // A set, so a material used by several of the parts is edited once. Three parts with materials
    // 4, 4 and 7 give two edits.
    std::set<int> materials;
    for (PSceneTreeWidgetItem *row : rows)
        if (row->node())
            row->node()->collectMaterials(materials);
    orvMaterial_manager *manager = hub->materialManager;
    PColor colour;
    QString colourName;
    // The payload is read last, only when there are materials and a manager to use it. A payload
    // that cannot be read refuses the drop with nothing changed.
    if (materials.empty() || !manager ||
        !readColorPayload(event->mimeData()->data(QLatin1String(colorFormat)), colour, colourName)) {
        event->ignore();
        return;
    }
    const PRGB rgb = colour.toRGB();
    if (hub->undo)
        hub->undo->beginGroup();
    for (int id : materials) {
        // edit_material chooses the material that the manager calls below work on, since they take
        // no id. If it fails, the material is skipped, or the colour would go to the one chosen
        // before.
        if (!manager->edit_material(id, -1))
            continue;
        // Recorded before the colour is set, so that undo has the old state.
        manager->push_undo();
        const std::vector<orvRT_param_entry *> parameters = manager->color_parameters();
        // Only the first colour parameter is set. A material without one keeps its look.
        if (!parameters.empty())
            manager->set_color_parameter(parameters.front()->name, float(rgb.r), float(rgb.g), float(rgb.b),
                                         colourName);
        manager->update_material();
    }
    if (hub->undo)
        hub->undo->endGroup();
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::MaterialEdited, manager->material());
    event->acceptProposedAction();
}

// ---- material type --------------------------------------------------------------------------

void PScenePage::changeGroupShader()
{
    // Our own copy: the edit page's table follows the configuration of its first use.
    static const QList<PMaterialEditPage::ShaderType> types = PMaterialEditPage::shaderTypes();
    QDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint);
    dialog.setWindowTitle(tr("Select Material Type"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("materialTypes"));
    // The label is what the user sees, and the shader name travels as the item's data.
    for (const PMaterialEditPage::ShaderType &type : types)
        combo->addItem(type.first, type.second);
    // Types without a shader name serve as headings and are disabled so that they cannot be
    // picked.
    if (auto *entries = qobject_cast<QStandardItemModel *>(combo->model()))
        for (int i = 0; i < types.size(); ++i)
            if (types.at(i).second.isEmpty())
                entries->item(i)->setEnabled(false);
    // The popup is made tall enough to list all types without scrolling.
    combo->setMaxVisibleItems(int(types.size()));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(combo);
    layout->addWidget(buttons);
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;
    // Kept in a named variable because apply passes its raw pointer to the manager on each call.
    const QByteArray shader = combo->currentData().toString().toLocal8Bit();
    orvMaterial_manager *manager = hub->materialManager;
    // A heading that is still current has an empty name, so accepting the dialog without a choice
    // changes nothing.
    if (shader.isEmpty() || !manager)
        return;

    // Holds the materials already switched. Objects that share one trigger a single change, and
    // selecting both a group and its child does no work twice.
    std::set<int> changed;
    // A std::function, because the lambda has to call itself to walk down the tree.
    std::function<void(PNode *)> apply = [&](PNode *node) {
        // Stops the whole branch, so nothing below a deleted node or an animation is visited.
        if (node->del || node->kind == PNode::Animation)
            return;
        // edit_material stands last because it changes which material the manager works on. It is
        // reached only for an object whose material still needs the switch.
        if (node->kind == PNode::Object && node->mat_id >= 0 && !changed.count(node->mat_id) &&
            manager->edit_material(node->mat_id, node->objid)) {
            manager->push_undo();
            // A material is recorded only when the shader was accepted. After a refusal, another
            // object with the same material tries again.
            if (manager->set_shader(shader.constData())) {
                manager->update_material();
                changed.insert(node->mat_id);
            }
        }
        for (PNode *child : node->children)
            apply(child);
    };
    if (hub->undo)
        hub->undo->beginGroup();
    for (PSceneTreeWidgetItem *row : tree->selectedRows())
        if (row->node())
            apply(row->node());
    if (hub->undo)
        hub->undo->endGroup();
    if (hub->inputContext)
        for (int id : changed)
            hub->inputContext->trigger(PInput::MaterialChanged, id);
    if (orvRT_api *api = hub->sceneModel ? hub->sceneModel->api() : nullptr)
        api->sync();
    // The set may be empty, when nothing selected could be changed, and the signal is still sent.
    emit refreshMaterialEdit(changed);
}

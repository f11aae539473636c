/*
 * Builds the right-click menu from what lies under the pixel and what is selected, and carries out
 * its commands. entries() stores the pixel and lists the commands as text with slot signatures,
 * buildMenu() turns the list into actions connected to this object, and exec() runs the menu. The
 * slots take no arguments: they pick again at the stored pixel, so entries() must have run before
 * a command can find its part. Hide and delete prefer the selection to the part under the mouse.
 * The work itself is done by the scene model, the move tool, the undo stack and the camera, all
 * reached through the hub.
 */
#include "realtime/PRealtimeContextMenu.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PRealtimeImage.h"

#include <orv/codes.h>
#include <orv/scene.h>

#include <QCursor>
#include <QMap>
#include <QMenu>

namespace {
// Shared by all menus of the program; while it is empty, exec() shows the menu at the cursor.
PRealtimeContextMenu::MenuRunner menuRunner;

orvScene *engineScene(PContext *hub)
{
    // Null while there is no render context or engine; modelBox() then reports an unknown object.
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    return api ? api->get_scene() : nullptr;
}

// The group whose list holds the object's item, searched from the root.
orvGroup *groupHolding(orvGroup *group, const orvObject *object)
{
    // Depth first in list order. A null group ends the loop at once, so items without a group need
    // no test before the recursion. The result is the group that lists the object directly, not
    // one further out.
    for (orvGroup_item *item = group ? group->items : nullptr; item; item = item->next) {
        if (item->object() == object)
            return group;
        if (orvGroup *found = groupHolding(item->group(), object))
            return found;
    }
    return nullptr;
}

// Undo groups close however the edit inside returns.
struct UndoStep
{
    PUndo *undo;
    // A null undo stack is accepted: both ends then do nothing.
    explicit UndoStep(PUndo *u) : undo(u)
    {
        if (undo)
            undo->beginGroup();
    }
    ~UndoStep()
    {
        if (undo)
            undo->endGroup();
    }
};
} // namespace

PRealtimeContextMenu::PRealtimeContextMenu(PContext *hub) : QObject(nullptr), hub(hub) {}

void PRealtimeContextMenu::setMenuRunner(MenuRunner runner)
{
    menuRunner = std::move(runner);
}

bool PRealtimeContextMenu::repick(int &objectId, int &materialId) const
{
    // Both ids are set even when there is no model, so callers may leave them uninitialised. A
    // pick that reaches the background can succeed with object -1, hence the extra test.
    objectId = materialId = -1;
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    return model && model->pickPoint(x, y, objectId, materialId, nullptr) && objectId != -1;
}

bool PRealtimeContextMenu::selectionShown() const
{
    // A selection alone is not enough: the hub's sceneSelection flag must be on too, otherwise the
    // menu speaks of the part under the mouse.
    return hub && hub->selection && hub->selection->hasSelection() && hub->sceneSelection;
}

QList<PRealtimeContextMenu::Entry> PRealtimeContextMenu::entries(QPoint point)
{
    // Kept for the commands, which run after the menu closes and pick at this pixel again.
    x = point.x();
    y = point.y();
    int objectId = -1, materialId = -1;
    const bool hit = repick(objectId, materialId);
    const bool sel = selectionShown();
    const bool sub = hub && hub->configuration && hub->configuration->enable_realtime_submenus;
    const bool paused = hub && hub->renderContext && hub->renderContext->paused;
    const bool locked = hub && hub->cameraContext && hub->cameraContext->isLocked();

    QList<Entry> list;
    auto add = [&](const QString &group, const QString &text, const char *slot) { list.append({group, text, slot}); };
    auto separator = [&] { list.append({QString(), QString(), nullptr}); };

    // Nothing to act on: only the two commands that need neither a part nor a selection are
    // offered.
    if (!hit && !sel) {
        add(QString(), tr("Undo Hide Part"), SLOT(unhideLastHide()));
        add(QString(), tr("Show All Parts"), SLOT(showAllObjects()));
        separator();
        return list;
    }
    if (hit) {
        // An empty group name puts the lines straight into the menu, which is how the submenu
        // setting is switched off.
        const QString g = sub ? tr("Material") : QString();
        add(g, tr("Edit Material"), SLOT(editMaterial()));
        add(g, tr("Select Material"), SLOT(copyMaterial()));
        add(g, tr("Unlink Material"), SLOT(unlinkMaterial()));
        add(g, tr("Add Material to Library"), SLOT(addMaterialToLibrary()));
        add(g, tr("Select Parts With Material"), SLOT(select_material()));
        // The hub needs no test here, because a hit is possible only with one. -1 means that no
        // material has been selected to apply.
        if (hub->selectedMaterial != -1) {
            add(g, tr("Apply Selected Material"), SLOT(linkMaterial()));
            add(g, tr("Apply Copy of Material"), SLOT(pasteMaterial()));
        }
    }
    const QString move = sub ? tr("Move") : QString();
    bool moveGroup = false;
    // Puts one separator ahead of the first move line in the flat menu, and none when there is no
    // move line. With a hit and a selection the second call adds nothing.
    auto openMoveGroup = [&] {
        if (!moveGroup && !sub)
            separator();
        moveGroup = true;
    };
    if (hit && !paused) {
        openMoveGroup();
        add(move, tr("Move Part"), SLOT(move_part()));
        add(move, tr("Move Model"), SLOT(move_object()));
    }
    if (sel && !paused) {
        openMoveGroup();
        add(move, tr("Move Selection"), SLOT(move_selection()));
    }
    const QString visibility = sub ? tr("Visibility") : QString();
    if (!sub)
        separator();
    // Both captions lead to the same slot, which checks the selection again when it runs.
    add(visibility, sel ? tr("Hide Selection") : tr("Hide Part"), SLOT(hideObject()));
    add(visibility, tr("Undo Hide Part"), SLOT(unhideLastHide()));
    add(visibility, tr("Show All Parts"), SLOT(showAllObjects()));
    add(visibility, tr("Show Part in Scene Tree"), SLOT(showInSceneTree()));
    add(visibility, tr("Show Only"), SLOT(showOnly()));
    separator();
    // A locked camera gets no commands that would move it.
    if (hit && !locked) {
        add(QString(), tr("Look At"), SLOT(pick_pivot()));
        add(QString(), tr("Look At Object Center"), SLOT(pick_pivot_object_center()));
        add(QString(), tr("Center and Fit Object"), SLOT(object_center_and_fit()));
        separator();
    }
    add(QString(), sel ? tr("Delete Selection") : tr("Delete Part"), SLOT(delete_object()));
    separator();
    return list;
}

void PRealtimeContextMenu::buildMenu(QMenu &menu, const QList<Entry> &list)
{
    // Keyed by caption. The lookup inserts a null pointer for a new caption, and the reference
    // lets the new submenu be stored in place, so a submenu appears where its first line stood and
    // later lines join it.
    QMap<QString, QMenu *> submenus;
    for (const Entry &e : list) {
        QMenu *target = &menu;
        if (!e.group.isEmpty()) {
            QMenu *&submenu = submenus[e.group];
            if (!submenu)
                submenu = menu.addMenu(e.group);
            target = submenu;
        }
        if (e.isSeparator()) {
            target->addSeparator();
            continue;
        }
        QAction *action = target->addAction(e.text);
        // The string form of connect is needed because the slot is carried as text. The receiver
        // is this object, which must outlive the running menu.
        connect(action, SIGNAL(triggered()), this, e.slot);
    }
}

void PRealtimeContextMenu::exec(QPoint point)
{
    // Must come before the menu runs, since it also stores the pixel that the commands use.
    const QList<Entry> list = entries(point);
    QMenu menu;
    buildMenu(menu, list);
    if (menuRunner)
        menuRunner(&menu);
    else
        menu.exec(QCursor::pos());
}

bool PRealtimeContextMenu::modelBox(PContext *hub, int objectId, orvVector &min, orvVector &max)
{
    orvScene *scene = engineScene(hub);
    orvObject *object = scene ? orv_object_from_id(scene, objectId) : nullptr;
    if (!object)
        return false;
    // Null when the hierarchy does not list the object; the loops below then find nothing and the
    // object's own bounds are used.
    orvGroup *holder = groupHolding(orv_scene_hierarchy_get(scene), object);
    orvGroup *chosen = nullptr;
    // The whole chain of parents is searched for the first flag before the second is tried, so the
    // flag counts more than nearness. For a part in a group marked 4 that sits inside a group
    // marked 0x10, the outer group's box is returned.
    for (const int flag : {ORV_GROUP_MODEL_BOX_10, ORV_GROUP_MODEL_BOX_4}) {
        for (orvGroup *g = holder; g && !chosen; g = g->parent)
            if (g->flags & flag)
                chosen = g;
        if (chosen)
            break;
    }
    double lo[3], hi[3];
    if (chosen) {
        std::copy(chosen->bbox_min, chosen->bbox_min + 3, lo);
        std::copy(chosen->bbox_max, chosen->bbox_max + 3, hi);
    } else {
        object->bounds(lo, hi);
    }
    min = orvVector(lo[0], lo[1], lo[2]);
    max = orvVector(hi[0], hi[1], hi[2]);
    return true;
}

// ---- commands -------------------------------------------------------------------------------

void PRealtimeContextMenu::editMaterial()
{
    int objectId, materialId;
    if (repick(objectId, materialId) && hub->realtimeContext)
        hub->realtimeContext->requestEditMaterial(materialId, objectId);
}

void PRealtimeContextMenu::copyMaterial()
{
    int objectId, materialId;
    // A miss clears the selected material, which also removes the two apply lines from the next
    // menu.
    hub->selectedMaterial = repick(objectId, materialId) ? materialId : -1;
}

void PRealtimeContextMenu::unlinkMaterial()
{
    int objectId, materialId;
    if (!repick(objectId, materialId))
        return;
    // Assigns the part the material it already has, with the third argument set.
    // PRealtimeImage::pasteMaterial() passes its clone flag in that place, so the part ends up
    // with a copy of its own.
    hub->sceneModel->assignMaterial(materialId, objectId, true, true, true, false);
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PRealtimeContextMenu::assignSelected(bool copy)
{
    int objectId, materialId;
    if (hub->selectedMaterial == -1 || !repick(objectId, materialId))
        return;
    PRealtimeImage::pasteMaterial(hub, x, y, copy);
}

void PRealtimeContextMenu::linkMaterial()
{
    // This can still end in a copy: PRealtimeImage::pasteMaterial() clones materials that carry a
    // certain flag.
    assignSelected(false);
}

void PRealtimeContextMenu::pasteMaterial()
{
    assignSelected(true);
}

void PRealtimeContextMenu::addMaterialToLibrary()
{
    int objectId, materialId;
    if (repick(objectId, materialId) && hub->realtimeContext)
        hub->realtimeContext->requestAddMaterial({materialId});
}

void PRealtimeContextMenu::select_material()
{
    int objectId, materialId;
    if (!repick(objectId, materialId))
        return;
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SelectObject, objectId);
    hub->sceneModel->selectByMaterial(materialId);
}

void PRealtimeContextMenu::select_object()
{
    int objectId, materialId;
    if (repick(objectId, materialId))
        hub->sceneModel->selectObject(objectId);
}

void PRealtimeContextMenu::move_part()
{
    if (hub->moveTool)
        hub->moveTool->startAtPick(QPoint(x, y));
}

void PRealtimeContextMenu::move_object()
{
    int objectId, materialId;
    if (repick(objectId, materialId))
        hub->sceneModel->selectObject(objectId);
    if (hub->moveTool)
        hub->moveTool->moveSelection();
}

void PRealtimeContextMenu::move_selection()
{
    if (hub->moveTool)
        hub->moveTool->moveSelection();
}

void PRealtimeContextMenu::hideObject()
{
    // Decided when the command runs, not when the menu was built.
    if (selectionShown()) {
        hub->sceneModel->hideSelected();
        return;
    }
    int objectId, materialId;
    if (repick(objectId, materialId))
        hub->sceneModel->hideObject(objectId);
}

void PRealtimeContextMenu::delete_object()
{
    if (selectionShown()) {
        hub->sceneModel->deleteSelected();
        return;
    }
    int objectId, materialId;
    if (repick(objectId, materialId))
        hub->sceneModel->deleteObject(objectId);
}

void PRealtimeContextMenu::unhideLastHide()
{
    PUndo *undo = hub && hub->sceneModel ? hub->sceneModel->undoStack() : nullptr;
    if (!undo)
        return;
    // Takes the newest hide step, so other kinds of step recorded after it do not stand in the
    // way.
    PNode *node = undo->takeNewest(PUndo::NodeHide);
    if (!node)
        return;
    // Showing records an undo step of its own; this one only takes the hide back.
    const bool wasLocked = undo->isLocked();
    undo->setLocked(true);
    node->show(false);
    // Put back to the earlier state and not simply unlocked, so a stack that was already locked
    // stays so.
    undo->setLocked(wasLocked);
}

void PRealtimeContextMenu::showAllObjects()
{
    PSceneModel *model = hub->sceneModel;
    // Groups the calls below, so that one undo takes them all back.
    UndoStep step(model->undoStack());
    for (PNode *n : model->topNodes)
        n->show(false);
}

void PRealtimeContextMenu::showInSceneTree()
{
    int objectId, materialId;
    if (repick(objectId, materialId) && hub->inputContext)
        hub->inputContext->trigger(PInput::SelectObject, objectId);
}

void PRealtimeContextMenu::showSelectionInSceneTree()
{
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::ShowSelectionInTree);
}

void PRealtimeContextMenu::showOnly()
{
    PSceneModel *model = hub->sceneModel;
    QList<PNode *> keep = hub->selection ? hub->selection->selected() : QList<PNode *>();
    // The selection wins over the part under the mouse. With neither, nothing is hidden.
    if (keep.isEmpty())
        if (PNode *n = model->nodeAtPixel(x, y))
            keep.append(n);
    if (keep.isEmpty())
        return;
    // Opened after the empty test, so a command that does nothing leaves no undo group behind.
    UndoStep step(model->undoStack());
    // Hiding has to come first: in the other order a kept node that is itself a top node would be
    // hidden again.
    for (PNode *n : model->topNodes)
        n->hideNode();
    for (PNode *n : std::as_const(keep))
        n->show(false);
}

void PRealtimeContextMenu::pick_pivot()
{
    if (hub->cameraContext)
        hub->cameraContext->setTargetAtPixel(x, y);
}

void PRealtimeContextMenu::pick_pivot_object_center()
{
    int objectId, materialId;
    orvVector lo, hi;
    // The tests run from left to right, so the box is computed only after a hit has set the object
    // id.
    if (!hub->cameraContext || !repick(objectId, materialId) || !modelBox(hub, objectId, lo, hi))
        return;
    // The middle of the model's box: bounds of 2 and 6 on one axis give 4.
    hub->cameraContext->setTarget((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
}

void PRealtimeContextMenu::object_center_and_fit()
{
    int objectId, materialId;
    orvVector lo, hi;
    if (!hub->cameraContext || !repick(objectId, materialId) || !modelBox(hub, objectId, lo, hi))
        return;
    hub->cameraContext->fitBox(lo, hi, true);
}

// Not offered by the menu: kept as the command table's entries for callers elsewhere.
void PRealtimeContextMenu::refresh_render() {}
void PRealtimeContextMenu::import_linked() {}
void PRealtimeContextMenu::add_object_to_render_layer() {}
void PRealtimeContextMenu::add_rounded_edges() {}
void PRealtimeContextMenu::dummy() {}

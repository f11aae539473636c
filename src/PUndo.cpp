/*
 * Keeps a bounded stack of elements, each holding the state from before one edit, and puts that
 * state back on request. Code that edits calls push() and writes the old values into the element
 * it gets; beginGroup() and endGroup() give the elements pushed between them one group number, so
 * that they are undone together. undo() takes elements from the newest end and passes them to
 * apply(), which restores general state itself and leaves node edits to applyNodeEdit(). While it
 * runs, the lock diverts new pushes to a scratch element. An applied element is dropped, so there
 * is nothing to redo from.
 */
#include "PUndo.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "project/PSceneTreeWidgetItem.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"

#include <orv/orvrender.h>

#include <QGuiApplication>
#include <QCursor>
#include <QSize>
#include <QTreeWidget>

#include <algorithm>

namespace {
// Indexed by the undo type, so the order must follow the type numbers: entry 27 is "Rotate". The
// macro just marks the texts for translation; typeName() translates them when asked. A new type
// needs an entry here and a higher upper bound there.
const char *const typeNames[33] = {
    "Unknown",
    QT_TRANSLATE_NOOP("PUndo", "Resolution change"),
    QT_TRANSLATE_NOOP("PUndo", "Settings change"),
    QT_TRANSLATE_NOOP("PUndo", "New environment"),
    QT_TRANSLATE_NOOP("PUndo", "New backplate"),
    QT_TRANSLATE_NOOP("PUndo", "Camera change"),
    QT_TRANSLATE_NOOP("PUndo", "Node delete"),
    QT_TRANSLATE_NOOP("PUndo", "Node undelete"),
    QT_TRANSLATE_NOOP("PUndo", "Node hide"),
    QT_TRANSLATE_NOOP("PUndo", "Node show"),
    QT_TRANSLATE_NOOP("PUndo", "Material change"),
    QT_TRANSLATE_NOOP("PUndo", "Material change"),
    QT_TRANSLATE_NOOP("PUndo", "Material assign"),
    QT_TRANSLATE_NOOP("PUndo", "Material link"),
    QT_TRANSLATE_NOOP("PUndo", "Material assign"),
    QT_TRANSLATE_NOOP("PUndo", "Move Model"),
    QT_TRANSLATE_NOOP("PUndo", "Reset"),
    QT_TRANSLATE_NOOP("PUndo", "Rename"),
    QT_TRANSLATE_NOOP("PUndo", "Move Model"),
    QT_TRANSLATE_NOOP("PUndo", "Move Model"),
    QT_TRANSLATE_NOOP("PUndo", "Render layer change"),
    QT_TRANSLATE_NOOP("PUndo", "Environment transformation"),
    QT_TRANSLATE_NOOP("PUndo", "Add animation"),
    QT_TRANSLATE_NOOP("PUndo", "Paste animation"),
    QT_TRANSLATE_NOOP("PUndo", "Animation change"),
    QT_TRANSLATE_NOOP("PUndo", "Animation change"),
    QT_TRANSLATE_NOOP("PUndo", "Animation change"),
    QT_TRANSLATE_NOOP("PUndo", "Rotate"),
    QT_TRANSLATE_NOOP("PUndo", "Translate"),
    QT_TRANSLATE_NOOP("PUndo", "Scale"),
    QT_TRANSLATE_NOOP("PUndo", "Depth of Field"),
    QT_TRANSLATE_NOOP("PUndo", "New Group"),
    QT_TRANSLATE_NOOP("PUndo", "Reorganize scene tree"),
};

// Types for which each push gets an element of its own, even right after one of the same type. Two
// node deletions in a row, for instance, must both stay on the stack, since each names a different
// node to bring back.
bool neverMerges(int type)
{
    switch (type) {
    case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 14: case 15: case 16: case 18: case 20: case 22: case 23: case 24: case 25:
    case 26: case 31: case 32:
        return true;
    default:
        return false;
    }
}

// Shows the wait cursor for the length of a scope. Qt stacks override cursors, so each one set
// needs exactly one restore, which the destructor gives on every way out. Without a GUI
// application, as in a console run, both halves do nothing.
struct WaitCursor
{
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
};
} // namespace

PUndo::PUndo(PContext *hub) : QObject(nullptr), hub(hub) {}

// clear() covers only the stack; the scratch element may still own what a caller wrote into it
// last.
PUndo::~PUndo()
{
    clear();
    release(scratch);
}

// Frees what an element owns: path, name, material copy and parameter snapshot. The node, parent
// and animation pointers are borrowed and left alone. Each pointer is nulled because many elements
// pass through here twice, first in apply() and then in undo().
void PUndo::release(PUndo_elem &element)
{
    delete[] element.path;
    element.path = nullptr;
    delete[] element.name;
    element.name = nullptr;
    orvRT_free_shader_params(element.material);
    element.material = nullptr;
    orvRT_free_module_params(element.snapshot);
    element.snapshot = nullptr;
}

QString PUndo::typeName(int type)
{
    if (type < 1 || type > 32)
        return tr("Unknown");
    return tr(typeNames[type]);
}

// Tells whether an edit continues the newest element. If so, push() stores nothing new and the
// older element keeps the state from before the whole run: renaming one node from A to B and then
// to C leaves one element with A. Only the top is compared, so an edit of another type in between
// ends the run.
bool PUndo::mergesWithTop(int type, int mask, const PNode *node) const
{
    if (stack.empty() || neverMerges(type))
        return false;
    const PUndo_elem &top = stack.back();
    if (top.type != type)
        return false;
    // Different masks mean different settings were touched, so these edits stay separate steps.
    if (type == SettingsChange)
        return top.mask == mask;
    // Edits of one node merge only with edits of that node: another node's edit must stay
    // undoable on its own.
    if (type == Rename || type == Rotate || type == Translate || type == Scale)
        return top.node == node;
    // The other mergeable types match on type alone; mask and node play no part.
    return true;
}

// Returns the element the caller fills with the old state, never null. When the stack is locked or
// the edit merges, that is the scratch element, so callers can write to it without checking. The
// pointer is for immediate use: the next push() wipes the scratch element and may drop old ones
// from the stack.
PUndo_elem *PUndo::push(int type, int mask, PNode *node)
{
    // Whatever a caller wrote into the scratch element last time is dropped here.
    release(scratch);
    scratch = PUndo_elem{};
    if (locked || mergesWithTop(type, mask, node))
        return &scratch;

    // The test comes before the new element is added, so the stack levels off at maxElements + 1:
    // with a limit of 10 it holds 11. The oldest element goes alone, even when others of its group
    // remain.
    if (int(stack.size()) > maxElements) {
        release(stack.front());
        stack.pop_front();
    }
    PUndo_elem element;
    element.type = type;
    element.group = currentGroup;
    element.mask = mask;
    element.node = node;
    stack.push_back(element);
    return &stack.back();
}

// Groups nest, and only the outermost call draws a number. With nextGroup at 7, the first call
// sets group 7 and a nested one keeps it; the inner endGroup() leaves 7 in place and the outer one
// returns to -1, meaning no group. During a freeze the depth is still counted, but the current
// group doesn't change.
int PUndo::beginGroup()
{
    ++groupDepth;
    if (!groupFreeze && groupDepth <= 1)
        currentGroup = nextGroup++;
    return groupDepth;
}

int PUndo::endGroup()
{
    --groupDepth;
    if (!groupFreeze && groupDepth <= 0)
        currentGroup = -1;
    return groupDepth;
}

// Undoes one step: the newest element and, if it has a group, the elements directly below it with
// the same number, newest first. With groups -1, 7, 7 from bottom to top, one call undoes both 7s
// and stops at the -1. Elements of group -1 are undone one per call, even when they are
// neighbours.
void PUndo::undo()
{
    bool first = true;
    int group = -1;
    while (!stack.empty()) {
        locked = true;
        if (first) {
            group = stack.back().group;
            first = false;
        } else if (group == -1 || stack.back().group != group) {
            break;
        }
        // Applying may push (the setters record as always): the lock keeps the stack as is,
        // so the element can be applied in place and removed afterwards.
        {
            WaitCursor waiting;
            apply(stack.back());
        }
        release(stack.back());
        stack.pop_back();
    }
    locked = false;
}

// Removes the newest element of the type without applying it and hands back its node. Null means
// that there was no such element, or that it had no node.
PNode *PUndo::takeNewest(int type)
{
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->type != type)
            continue;
        PNode *node = it->node;
        release(*it);
        // A reverse iterator's base() lies one place after the element it refers to, so the
        // iterator is advanced first to make base() name the element itself.
        stack.erase(std::next(it).base());
        return node;
    }
    return nullptr;
}

// Forgets the history without restoring anything. Group numbering, the lock and the scratch
// element stay as they are.
void PUndo::clear()
{
    for (PUndo_elem &element : stack)
        release(element);
    stack.clear();
}

int PUndo::topType() const
{
    return stack.empty() ? 0 : stack.back().type;
}

QString PUndo::topText() const
{
    return stack.empty() ? QString() : typeName(stack.back().type);
}

// Puts one element's state back. The hub, render API, input context and models may each be
// missing; the parts that need them are then skipped. Whatever a case leaves unreleased is freed
// by undo() afterwards.
void PUndo::apply(PUndo_elem &element)
{
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    orvRT_api *api = render ? render->generalApi : nullptr;
    PInputContext *bus = hub ? hub->inputContext : nullptr;

    switch (element.type) {
    case ResolutionChange:
        if (bus)
            bus->trigger(PInput::ChangeResolution, QSize(element.width, element.height));
        return;
    case SettingsChange:
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        if (api)
            api->set_realtime_settings(&element.settings, element.mask, 0);
        return;
    case NewEnvironment:
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        if (api && element.path)
            api->set_environment_image(element.path, false);
        // Released only after the trigger and the engine call, since both use the path.
        release(element);
        return;
    case NewBackplate:
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        if (api && element.path)
            api->set_backplate_image(element.path);
        release(element);
        return;
    case CameraChange:
    case DepthOfField:
        // The model also stores the view in a camera being edited; the camera context
        // sends the record to the engine as it applies it.
        if (hub && hub->sceneModel && hub->sceneModel->activeCameraNode())
            hub->sceneModel->setCamera(element.camera);
        if (hub && hub->cameraContext)
            hub->cameraContext->setRecord(element.camera);
        else if (api)
            api->set_active_camera(&element.camera);
        return;
    case MaterialChange:
        // The manager takes the copy over and commits it.
        if (hub && hub->materialManager && element.material) {
            // Read before the hand-over: afterwards the list belongs to the manager, and the id is
            // still needed for the second trigger.
            orvMaterial *material = element.material->material;
            hub->materialManager->restore_material(element.material);
            // Keeps release() from freeing a list that the manager now owns. Without a manager the
            // pointer stays set and is freed below.
            element.material = nullptr;
            if (bus) {
                bus->trigger(PInput::MaterialEdited, hub->materialManager->material());
                if (material)
                    bus->trigger(PInput::MaterialChanged, material->id);
            }
        }
        release(element);
        return;
    case MaterialAssign:
        reassignMaterial(element);
        return;
    case RenderLayerChange:
        if (api && api->get_scene()) {
            // The scene is changed between a pause and its matching resume, so that rendering
            // doesn't run during the write.
            api->pause(true, true);
            orv_object_render_layer_set(api->get_scene(), element.objectId, element.layer);
            api->pause(false, false);
        }
        return;
    case EnvironmentTransformation:
        if (api) {
            orvMatrix matrix;
            matrix.make_identity();
            // The engine gets the difference, not the stored angle: with 30 stored and 75 current,
            // it is a turn of -45 degrees about the y axis. The render context is known to exist
            // here, because api was taken from it.
            matrix.rotate_deg(0.0, double(element.rotation - render->environmentRotation()), 0.0);
            api->set_environment_transform(matrix, false);
        }
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        return;
    case AnimationParameters:
        if (api && element.snapshot)
            api->apply_module_params(element.snapshot);
        // Receivers read the restored values from the element's snapshot.
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        if (api && element.snapshot) {
            // The render thread writes the values back later; the list goes after them.
            api->free_module_params(element.snapshot);
            // Cleared so that the release() in undo() doesn't free the list while the render
            // thread may still need it. Without an API nothing was queued, and release() frees it
            // as usual.
            element.snapshot = nullptr;
        }
        return;
    case AnimationDuration:
    case AnimationStart:
        // The element only borrows the animation. Receivers are told below even if there is none.
        if (element.animation) {
            if (api)
                api->pause(true, true);
            if (element.type == AnimationDuration)
                element.animation->duration = element.seconds;
            else
                element.animation->start_time = element.seconds;
            if (api)
                api->pause(false, false);
        }
        if (bus)
            bus->trigger(PInput::UndoApplied, &element);
        return;
    case NodeDelete:
    case NodeUndelete:
    case NodeHide:
    case NodeShow:
    case NodeMaterialAssign:
    case MoveModel:
    case ResetTransform:
    case Rename:
    case AddAnimation:
    case PasteAnimation:
    case Rotate:
    case Translate:
    case Scale:
    case NewGroup:
    case ReorganizeTree:
        applyNodeEdit(element);
        return;
    case 11:
    case 13:
        orv_warning("Unknown undo type?\n");
        return;
    case 18:
    case 19:
        return;
    default:
        orv_warning("Unknown undo type?\n");
        release(element);
        return;
    }
}

// Through the model, so that the node and its row name the material again; an object
// without a node still gets its material back.
void PUndo::reassignMaterial(PUndo_elem &element)
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    orvRT_api *api = render ? render->generalApi : nullptr;
    bool hasNode = false;
    if (model && model->api()) {
        const auto known = model->nodesByObjectId.find(element.objectId);
        // An id that is listed with a null node counts as having no node, and the engine is then
        // asked directly.
        hasNode = known != model->nodesByObjectId.end() && known->second;
    }
    if (hasNode)
        model->assignMaterial(element.materialId, element.objectId, false, false, false, false);
    else if (api)
        api->assign_material(element.materialId, element.objectId);
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

// Restores a node edit by doing its opposite: a deleted node is undeleted, while one that was
// added, pasted, grouped or undeleted is removed again. The setters may try to record this as a
// new edit, which the lock held by undo() prevents. Both the early return and the normal end
// release the element.
void PUndo::applyNodeEdit(PUndo_elem &element)
{
    PNode *node = element.node;
    if (!node) {
        qWarning("Undo of \"%s\" (type %d) has no node to restore", qPrintable(typeName(element.type)),
                 element.type);
        release(element);
        return;
    }
    // The node's own model comes first; the hub's is used only for a node that has none.
    PSceneModel *model = node->sceneModel ? node->sceneModel : (hub ? hub->sceneModel : nullptr);
    PInputContext *bus = hub ? hub->inputContext : nullptr;

    switch (element.type) {
    case NodeDelete:
        node->undelete();
        break;
    case NodeUndelete:
    case AddAnimation:
    case PasteAnimation:
    case NewGroup:
        node->remove(true);
        break;
    case NodeHide:
        node->show(false);
        break;
    case NodeShow:
        node->hideNode();
        break;
    case NodeMaterialAssign:
        node->setMaterialId(element.materialId, false, false);
        if (bus)
            bus->trigger(PInput::SceneMaterialsChanged);
        break;
    case MoveModel:
    case ResetTransform:
        if (model)
            model->setNodeMatrices(node, element.world, element.local);
        break;
    case Rename:
        node->setName(element.name ? QString::fromUtf8(element.name) : QString());
        if (node->treeItem)
            node->treeItem->setSelected(false);
        break;
    case Rotate:
    case Translate:
    case Scale:
        // All three types restore scale, rotation, translation and uniform factor together, so the
        // element must hold the complete old transform even if only one part was edited.
        if (model)
            model->setNodeTransform(node, orvVector(element.scale[0], element.scale[1], element.scale[2]),
                                    element.rotate,
                                    orvVector(element.translate[0], element.translate[1], element.translate[2]),
                                    element.factor);
        if (bus)
            bus->trigger(PInput::TransformationChanged, node);
        break;
    case ReorganizeTree:
        restorePlace(element);
        break;
    default:
        break;
    }
    release(element);
}

// Moves the node back after its old predecessor under its old parent, and its row with it.
void PUndo::restorePlace(PUndo_elem &element)
{
    PNode *node = element.node;
    PNode *parent = element.parent;
    if (!parent) {
        orv_warning("Could not find: %s\n", node->name.toLocal8Bit().constData());
        return;
    }
    QTreeWidgetItem *row = node->treeItem;
    // The row has to leave its old place first, because Qt doesn't insert an item that already has
    // a parent or a tree. Neither call deletes the row, and its child rows stay with it.
    if (row) {
        if (QTreeWidgetItem *above = row->parent())
            above->removeChild(row);
        else if (QTreeWidget *tree = row->treeWidget())
            tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
    }
    node->moveTo(parent, element.after);
    // Without a scene tree there is no row to put back.
    if (!row)
        return;

    // The row stands for the highest of the row-less ancestors right above the node.
    PNode *standing = node;
    // For a row under G, with row-less groups A and B between G and the node, this climbs through
    // B to A. A is then looked up among G's children to find the place for the row. An animation
    // isn't moved up this way.
    if (node->kind != PNode::Animation)
        for (PNode *up = node->parent; up && !up->treeItem; up = up->parent)
            standing = up;
    // A node back inside a chain of row-less groups goes under the row that shows the chain.
    PNode *holder = standing->parent;
    const auto *siblings = holder ? &holder->children : nullptr;
    // The default-made iterator only fills the branch without a parent; the test below checks
    // siblings first and so never compares it.
    const auto at = siblings ? std::find(siblings->begin(), siblings->end(), standing) : decltype(siblings->begin())();
    if (!siblings || at == siblings->end() || !holder->treeItem) {
        orv_warning("Could not find: %s\n", node->name.toLocal8Bit().constData());
        // A row outside the tree would only leak; the next rebuild makes it again.
        delete row;
        return;
    }
    // Row-less siblings can make the parent's row shorter than its child list, and Qt ignores an
    // insert beyond the end. If the node is at position 2 but the parent has one child row, the
    // row goes in at 1.
    const int index = std::min(int(at - siblings->begin()), holder->treeItem->childCount());
    holder->treeItem->insertChild(index, row);
}

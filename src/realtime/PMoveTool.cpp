/*
 * Moves, rotates and scales scene nodes or a material's texture with a gizmo drawn over the view.
 * A start (moveSelection, startAtPick or moveTexture) chooses the targets, updateFrame reads their
 * matrices and centre, and drawGizmo both paints the handles and finds the one under the mouse.
 * During a drag, dragTo turns the movement since the press into one delta matrix, and applyDelta
 * sends nodes only the part not yet applied, tracked in lastApplied. close ends the session;
 * cancel first puts back what was saved at the start. node, nodes, multi and textureMode decide
 * which branch a step takes.
 */
#include "realtime/PMoveTool.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/freeglut.h>

#include "PCameraContext.h"
#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "material_manager.h"
#include "realtime/PMoveControl.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PSceneReadLock.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/scene.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double degreesPerRadian = 180.0 / M_PI;
constexpr double farBox = double(1e20f);

// A singular matrix has no inverse; identity is returned then, so callers go on with a usable
// value.
orvMatrix inverseOf(const orvMatrix &m)
{
    orvMatrix out;
    if (!m.get_inverse(out))
        out.make_identity();
    return out;
}

// The nearest owner flagged as an instance; null when the object stands alone.
orvObject *instanceRootOf(orvObject *object)
{
    // The second test ends the walk should the owner chain lead back to object itself.
    for (orvObject *o = object ? object->owner : nullptr; o && o != object; o = o->owner)
        if (o->flags & ORV_OBJECT_INSTANCE)
            return o;
    return nullptr;
}

// The rows are indexed by handle value, so their order must follow the handle constants. While one
// handle is held the others turn grey; otherwise active is NoHandle and the table decides.
void setColour(int handle, int active)
{
    static const float colours[12][4] = {
        {0, 0, 0, 0},
        {0.9f, 0.2f, 0.2f, 0.5f}, {0.2f, 0.9f, 0.2f, 0.5f}, {0.2f, 0.2f, 0.9f, 0.5f},
        {0.9f, 0.2f, 0.2f, 0.5f}, {0.2f, 0.9f, 0.2f, 0.5f}, {0.2f, 0.2f, 0.9f, 0.5f},
        {0.9f, 0.1f, 0.1f, 0.5f}, {0.1f, 0.9f, 0.1f, 0.5f}, {0.1f, 0.1f, 0.9f, 0.5f},
        {0.9f, 0.9f, 0.1f, 0.5f}, {0.6f, 0.6f, 0.1f, 0.1f},
    };
    if (active != PMoveTool::NoHandle && active != handle)
        glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    else
        glColor4fv(colours[handle]);
}

// freeglut ends the program when its solids are asked for before glutInit (main calls it on
// xcb only): without it the rings and cubes are left out until it is there.
bool glutReady()
{
    return glutGet(GLUT_INIT_STATE) != 0;
}

// Geometry is built along +Z; X handles turn +90 degrees about Y, Y handles -90 about X.
void turnToAxis(int axis)
{
    if (axis == 0)
        glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    else if (axis == 1)
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
}
} // namespace

PMoveTool::PMoveTool(PContext *hub) : QObject(nullptr), hub(hub)
{
    if (hub) {
        connect(hub, &PContext::newScene, this, &PMoveTool::new_scene);
        if (hub->renderContext)
            connect(hub->renderContext, &PRenderContext::apiShutdown, this, &PMoveTool::new_scene);
    }
}

PMoveTool::~PMoveTool()
{
    for (unsigned list : {arrowList, ringList, stickList, discFillList, discOutlineList})
        if (list)
            glDeleteLists(list, 1);
}

orvRT_api *PMoveTool::api() const
{
    return hub && hub->sceneModel ? hub->sceneModel->api() : nullptr;
}

orvScene *PMoveTool::scene() const
{
    orvRT_api *a = api();
    return a ? a->get_scene() : nullptr;
}

// ---- starting and ending ----------------------------------------------------------------

void PMoveTool::moveSelection(bool scale)
{
    startedByPick = false;
    textureMode = false;
    PSelection *selection = hub ? hub->selection : nullptr;
    if (!selection || !selection->hasSelection()) {
        mode = Inactive;
        return;
    }
    auto movable = [](const PNode *n) {
        return n->kind == PNode::Group || n->kind == PNode::Object || n->kind == PNode::Instance;
    };
    std::vector<PNode *> targets;
    for (PNode *n : selection->selected()) {
        if (!movable(n))
            continue;
        // A node is left out when a movable ancestor is selected too: moving the ancestor carries
        // it along, and it would otherwise move twice. With a group and its child both selected,
        // only the group becomes a target.
        bool ancestorSelected = false;
        for (PNode *p = n->parent; p && !ancestorSelected; p = p->parent)
            ancestorSelected = movable(p) && selection->contains(p);
        if (!ancestorSelected && std::find(targets.begin(), targets.end(), n) == targets.end())
            targets.push_back(n);
    }
    if (targets.empty()) {
        mode = Inactive;
        return;
    }
    if (targets.size() == 1) {
        node = targets.front();
        nodes.clear();
        startSingle();
    } else {
        nodes = targets;
        node = nullptr;
        mode = Translate;
        if (PMoveControl *control = hub->realtimeContext ? hub->realtimeContext->moveControl : nullptr)
            control->showMode(0, 0, 0, 0);
        handle = NoHandle;
        // Several nodes have no common local frame, so they start with global axes and the panel
        // is told so.
        globalAxes = true;
        startMulti();
        updateControl();
        if (PMoveControl *control = hub->realtimeContext ? hub->realtimeContext->moveControl : nullptr)
            control->setGlobalChecked(true);
    }
    // Both starts above set Translate, so scaling has to be chosen afterwards.
    if (scale) {
        setScaleMode();
        updateControl();
    }
}

void PMoveTool::startAtPick(QPoint point)
{
    textureMode = false;
    orvRT_pick record{};
    if (!hub || !hub->sceneModel || !hub->sceneModel->pick(point.x(), point.y(), record)) {
        mode = Inactive;
        return;
    }
    pressPoint = point;
    objectId = record.object_id;
    PNode *found = hub->sceneModel->nodeByEngineObjectId(objectId);
    if (!found)
        return;
    node = found;
    nodes.clear();
    cameraDistance = float(record.distance);
    // Set before startSingle, because updateFrame would otherwise replace the hit distance with
    // the distance to the centre. A translation then follows the depth of the clicked point.
    startedByPick = true;
    startSingle();
    updateControl();
}

void PMoveTool::moveTexture(int id, int textureSlot, bool all)
{
    objectId = id;
    PNode *found = hub && hub->sceneModel ? hub->sceneModel->nodeByEngineObjectId(id) : nullptr;
    if (!found) {
        orv_warning("Cannot find object being moved\n");
        return;
    }
    node = found;
    nodes.clear();
    slot = textureSlot;
    allSlots = all;
    textureMode = true;
    cameraDistance = 5.0f;
    startedByPick = false;
    startSingle();
    // Comes after startSingle, whose showMode call puts the node layout on the panel.
    if (PMoveControl *control = hub->realtimeContext ? hub->realtimeContext->moveControl : nullptr)
        control->showForTexture();
}

// Starts one node or one texture in Translate mode and keeps the starting matrices for cancel.
// updateFrame has to run before they are saved, as it reads textureMatrix from the material.
void PMoveTool::startSingle()
{
    mode = Translate;
    PMoveControl *control = hub && hub->realtimeContext ? hub->realtimeContext->moveControl : nullptr;
    if (control)
        control->showMode(0, 0, 0, 0);
    handle = NoHandle;
    multi = false;
    delta.make_identity();
    updateFrame();
    savedWorld.assign(1, orvMatrix());
    savedLocal.assign(1, orvMatrix());
    if (textureMode)
        savedWorld[0] = textureMatrix;
    else if (node)
        hub->sceneModel->nodeMatrices(node, savedWorld[0], savedLocal[0]);
    if (control)
        control->setGlobalChecked(globalAxes);
}

// Fills the saved matrices in the order of nodes, so index i means the same node in nodes,
// currentWorld and savedWorld. nodes must be set before the call.
void PMoveTool::startMulti()
{
    textureMode = false;
    delta.make_identity();
    multi = true;
    globalAxes = true;
    baseMatrix.make_identity();
    currentWorld.assign(nodes.size(), orvMatrix());
    currentLocal.assign(nodes.size(), orvMatrix());
    updateFrame();
    savedWorld.assign(nodes.size(), orvMatrix());
    savedLocal.assign(nodes.size(), orvMatrix());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        hub->sceneModel->nodeMatrices(nodes[i], savedWorld[i], savedLocal[i]);
}

void PMoveTool::close()
{
    // Read before the reset below. Without a running session the panel is still hidden and the
    // selection cleared, but the location update is skipped.
    const bool wasActive = mode != Inactive || handle != NoHandle;
    mode = Inactive;
    handle = NoHandle;
    if (hub && hub->realtimeContext && hub->realtimeContext->moveControl)
        hub->realtimeContext->moveControl->hideControl();
    if (hub && hub->selection)
        hub->selection->clear(true);
    if (!wasActive)
        return;
    // Moved nodes leave the animated locations stale: recompute them at time 0.
    orvRT_api *a = api();
    orvScene *s = scene();
    if (!a || !s)
        return;
    const orvOptions *options = static_cast<const orvOptions *>(orv_info(s, ORV_INFO_OPTIONS));
    const float time = options ? options->animation_time : 0.0f;
    a->set_animation_time(0.0f);
    orv_scene_hierarchy_update_locations(s);
    a->set_animation_time(time);
}

void PMoveTool::new_scene()
{
    // With mode cleared first, close skips its scene update unless a handle is still held.
    mode = Inactive;
    close();
}

void PMoveTool::cancel()
{
    if (textureMode) {
        if (!savedWorld.empty())
            textureMatrix = savedWorld[0];
    } else if (multi) {
        for (std::size_t i = 0; i < nodes.size() && i < savedWorld.size(); ++i)
            hub->sceneModel->setNodeMatrices(nodes[i], savedWorld[i], savedLocal[i]);
    } else if (node && !savedWorld.empty()) {
        hub->sceneModel->setNodeMatrices(node, savedWorld[0], savedLocal[0]);
    }
    // Both become identity so that applyDelta sends an identity step. A leftover lastApplied would
    // enter as its inverse and move the restored nodes again. The call itself is still needed: it
    // writes a restored texture matrix to its slot and passes nodes on with the fast flag off.
    lastApplied.make_identity();
    delta.make_identity();
    applyDelta(false);
    close();
}

// ---- the control panel -----------------------------------------------------------------

void PMoveTool::setTranslateMode()
{
    mode = Translate;
    // A held handle belongs to the old mode, so a new press is needed after the switch.
    handle = NoHandle;
}

void PMoveTool::setRotateMode()
{
    mode = Rotate;
    handle = NoHandle;
}

void PMoveTool::setScaleMode()
{
    mode = Scale;
    handle = NoHandle;
}

void PMoveTool::setPositionMode()
{
    mode = Position;
    handle = NoHandle;
}

void PMoveTool::setGlobalAxes(bool global)
{
    globalAxes = global;
    // Recomputes the centre and gizmo for the new axes. In texture mode updateFrame sets
    // globalAxes back to false.
    updateFrame();
}

void PMoveTool::snapToGround()
{
    if (!hub || !hub->sceneModel)
        return;
    std::vector<PNode *> targets;
    if (multi && hub->selection)
        targets.assign(hub->selection->selected().begin(), hub->selection->selected().end());
    else if (node)
        targets.push_back(node);
    if (targets.empty())
        return;
    hub->sceneModel->moveNodesToGround(targets, true, false);
    if (orvRT_api *a = api())
        a->sync();
    updateFrame();
}

void PMoveTool::refresh()
{
    if (mode != Inactive)
        updateFrame();
}

// Gives the world matrix of the nearest instance above the object, or of the object itself when it
// stands alone. out and rootOut are untouched when the id is unknown.
bool PMoveTool::placementMatrix(orvScene *s, orvMatrix &out, orvObject **rootOut) const
{
    orvObject *object = s ? orv_object_from_id(s, objectId) : nullptr;
    if (!object)
        return false;
    orvObject *root = instanceRootOf(object);
    if (!root)
        root = object;
    out = root->transform.world;
    if (rootOut)
        *rootOut = root;
    return true;
}

void PMoveTool::readTextureSlot()
{
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!manager)
        return;
    const orvMaterial_texture *record = nullptr;
    // Slots from 1000 on are labels, so 1002 is label 2; slots 0 to 3 are the material's textures.
    // A slot outside both ranges leaves the matrices as they were.
    if (slot >= 1000) {
        const std::size_t index = std::size_t(slot - 1000);
        if (index < manager->labels().size())
            record = &manager->labels()[index];
    } else if (slot >= 0 && slot < 4) {
        record = &manager->texture(slot);
    }
    if (!record)
        return;
    textureMatrix = record->transform;
    projectionKind = record->projection;
    textureMatrixCopy = textureMatrix;
}

// Replaces the stored transform, it does not multiply onto it. A label slot wins over allSlots,
// which writes the same matrix to the four textures.
void PMoveTool::writeTextureSlot(const orvMatrix &t)
{
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!manager)
        return;
    if (slot >= 1000) {
        const std::size_t index = std::size_t(slot - 1000);
        if (index < manager->labels().size())
            manager->labels()[index].transform = t;
    } else if (allSlots) {
        for (int i = 0; i < 4; ++i)
            manager->texture(i).transform = t;
    } else if (slot >= 0 && slot < 4) {
        manager->texture(slot).transform = t;
    }
    manager->update_material();
}

// Makes the current scene state the new starting point: matrices are read again, and delta, angles
// and lastApplied go back to no movement. It must not run between the moves of one drag, since
// these are measured from pressPoint and the movement so far would be applied a second time.
void PMoveTool::updateFrame()
{
    lastApplied.make_identity();
    if (!hub || !hub->sceneModel)
        return;
    PSceneReadLock lock(api());
    if (multi) {
        currentWorld.resize(nodes.size());
        currentLocal.resize(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            hub->sceneModel->nodeMatrices(nodes[i], currentWorld[i], currentLocal[i]);
        if (!nodes.empty())
            baseMatrix = currentWorld.front();
    } else if (node) {
        hub->sceneModel->nodeMatrices(node, baseMatrix, localMatrix);
    }
    // The gizmo sits in the frame of the object carrying the texture, so the placement replaces
    // the node's matrix and the axes are local.
    if (textureMode) {
        globalAxes = false;
        orvMatrix placement;
        if (placementMatrix(scene(), placement))
            baseMatrix = placement;
        readTextureSlot();
    }
    computeCentre();
    // A pick start keeps its hit distance; a texture keeps its fixed working distance.
    if (!startedByPick && !textureMode) {
        if (orvCamera *camera = scene() ? orv_camera_get(scene()) : nullptr) {
            double p[3], d[3], u[3];
            camera->get_position_direction_up(p, d, u);
            // The distance at which dragDelta places its points on the two mouse rays, so a
            // translation keeps pace with the mouse at the depth of the centre.
            const double dx = worldCentre[0] - p[0], dy = worldCentre[1] - p[1], dz = worldCentre[2] - p[2];
            cameraDistance = float(std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
}

// Finds the pivot twice: worldCentre for drawing and global axes, localCentre for local axes.
// Several nodes use the middle of their common box for both, while a single node takes its centre
// through the inverse of baseMatrix. It also clears angles and delta, which the next drag step
// sets again.
void PMoveTool::computeCentre()
{
    angles[0] = angles[1] = angles[2] = 0.0f;
    delta.make_identity();
    setGizmoFrame(baseMatrix);
    if (multi) {
        // The box starts inside out. If no node changes it, the two ends cancel and the centre is
        // the origin.
        orvVector lo(farBox, farBox, farBox), hi(-farBox, -farBox, -farBox);
        for (PNode *n : nodes)
            n->boundingBox(lo, hi);
        const double c[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        for (int k = 0; k < 3; ++k)
            worldCentre[k] = localCentre[k] = c[k];
    } else if (node) {
        orvVector centre;
        hub->sceneModel->nodeCenter(node, centre);
        if (textureMode) {
            orvMatrix placement;
            orvObject *root = nullptr;
            if (!placementMatrix(scene(), placement, &root)) {
                orv_critical("Cannot find object with id %d\n", objectId);
                updateControl();
                return;
            }
            orvMatrix m = placement * textureMatrixCopy;
            textureScale = float(m.largest_scale_factor());
            const orvMatrix inverse = inverseOf(m);
            orvVector local(0, 0, 0);
            if (projectionKind == 4 || projectionKind == 5 || projectionKind == 6) {
                // The bounding centre of the innermost item of the root's chain, in the
                // root's frame.
                double c[3] = {0, 0, 0};
                double lo[3], hi[3];
                root->bounds(lo, hi);
                for (int k = 0; k < 3; ++k)
                    c[k] = (lo[k] + hi[k]) / 2;
                local = inverseOf(placement).transform_pos(orvVector(c[0], c[1], c[2]));
                const orvVector world = inverse.transform_pos(local);
                worldCentre[0] = world.x, worldCentre[1] = world.y, worldCentre[2] = world.z;
            } else {
                const orvVector world = inverse.transform_pos(orvVector(0, 0, 0));
                worldCentre[0] = world.x, worldCentre[1] = world.y, worldCentre[2] = world.z;
            }
            localCentre[0] = local.x, localCentre[1] = local.y, localCentre[2] = local.z;
        } else {
            worldCentre[0] = centre.x, worldCentre[1] = centre.y, worldCentre[2] = centre.z;
            const orvVector local = inverseOf(baseMatrix).transform_pos(centre);
            localCentre[0] = local.x, localCentre[1] = local.y, localCentre[2] = local.z;
        }
    }
    updateControl();
}

// Reduces the frame to unit-length axes: columns are scaled to length 1 and the translation is
// dropped. axisNormaliser keeps the largest inverse length, so column lengths of 2, 1 and 4 give
// max(0.5, 1, 0.25) = 1. A column of length 0 is left as it is. frame is a copy, so the caller's
// matrix keeps its scale.
void PMoveTool::setGizmoFrame(orvMatrix frame)
{
    if (textureMode)
        frame = delta * inverseOf(baseMatrix * textureMatrix);
    axisNormaliser = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const double length =
            std::sqrt(frame[c] * frame[c] + frame[c + 4] * frame[c + 4] + frame[c + 8] * frame[c + 8]);
        const double inv = length > 0.0 ? 1.0 / length : 1.0;
        axisNormaliser = std::max(axisNormaliser, float(inv));
        frame[c] *= inv;
        frame[c + 4] *= inv;
        frame[c + 8] *= inv;
    }
    frame[12] = frame[13] = frame[14] = 0.0;
    gizmoFrame = frame;
    if (multi || textureMode)
        axisNormaliser = 1.0f;
}

void PMoveTool::updateControl()
{
    // showMode would bring back the node layout, so textures and Position stay out. The
    // subtraction below gives its kind 0, 1 or 2 and relies on Translate, Rotate and Scale being
    // consecutive.
    if (textureMode || mode < Translate || mode > Scale || !hub || !hub->realtimeContext)
        return;
    if (PMoveControl *control = hub->realtimeContext->moveControl)
        control->showMode(mode - Translate, 0, 0, 0);
}

// ---- input --------------------------------------------------------------------------------

void PMoveTool::setViewportSize(int width, int height)
{
    viewWidth = width;
    viewHeight = height;
}

bool PMoveTool::mousePress(QPoint point, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if (mode == Inactive || modifiers == Qt::AltModifier)
        return false;
    if (mode == Position) {
        if (textureMode && pickTexturePosition(point.x(), point.y())) {
            handle = TextureDrag;
            if (hub)
                hub->restartFrameTimer(5, false);
            return true;
        }
        handle = NoHandle;
        return false;
    }
    // Picking and the drag base both need the node's present matrices, not those of the last drag.
    updateFrame();
    // GL counts rows from the bottom: with a height of 600, mouse row 0 becomes 599.
    const int picked = drawGizmo(true, point.x(), viewHeight - point.y() - 1, true);
    return beginDrag(picked, point);
}

bool PMoveTool::beginDrag(int pickedHandle, QPoint point)
{
    handle = pickedHandle;
    pressPoint = point;
    if (handle == NoHandle)
        return false;
    if (hub)
        hub->dragInProgress = true;
    // The undo entry waits for the first mouse move, so a plain click leaves none.
    undoPending = true;
    // gizmoFrame changes with the object during the drag; the mouse has to be measured against the
    // axes at the press.
    pressFrame = gizmoFrame;
    conjugate.make_identity();
    conjugateInverse.make_identity();
    // For several nodes with local axes the transform is carried out in the gizmo's frame and
    // taken back; otherwise both matrices stay identity and have no effect.
    if (multi && !globalAxes) {
        conjugate = gizmoFrame;
        conjugateInverse = inverseOf(gizmoFrame);
    }
    if (hub)
        hub->restartFrameTimer(5, false);
    return true;
}

bool PMoveTool::mouseMove(QPoint point, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if ((modifiers & Qt::AltModifier) || handle == NoHandle)
        return false;
    if (mode == Position) {
        if (textureMode)
            pickTexturePosition(point.x(), point.y());
        return true;
    }
    // Pushed before the first change, while currentWorld or baseMatrix still hold the matrices
    // read at the press.
    if (undoPending) {
        pushUndo();
        undoPending = false;
    }
    if (hub)
        hub->dragInProgress = true;
    if (mode >= Translate && mode <= Scale)
        dragTo(point, modifiers, true);
    // Lets the gizmo follow the node. updateFrame would not do here, as it also resets lastApplied
    // and the base matrices the drag is measured from.
    if (mode == Translate)
        computeCentre();
    return true;
}

bool PMoveTool::mouseRelease(QPoint point, Qt::MouseButtons, Qt::KeyboardModifiers modifiers)
{
    if (hub)
        hub->dragInProgress = false;
    if (mode == Position) {
        if (handle == NoHandle)
            return false;
        handle = NoHandle;
        return true;
    }
    if (handle == NoHandle || mode == Inactive || modifiers == Qt::AltModifier)
        return false;
    // The last step is applied without the fast flag; then updateFrame makes the result the base
    // for the next drag.
    dragTo(point, modifiers, false);
    updateFrame();
    handle = NoHandle;
    return true;
}

void PMoveTool::pushUndo()
{
    PUndo *undo = hub ? hub->undo : nullptr;
    if (!undo || textureMode)
        return;
    if (multi) {
        // One group, so a single undo takes back the move of the whole set.
        undo->beginGroup();
        for (std::size_t i = 0; i < nodes.size() && i < currentWorld.size(); ++i) {
            PUndo_elem *e = undo->push(PUndo::MoveModel, 0, nodes[i]);
            e->world = currentWorld[i];
            e->local = currentLocal[i];
        }
        undo->endGroup();
    } else if (node) {
        PUndo_elem *e = undo->push(PUndo::MoveModel, 0, node);
        e->world = baseMatrix;
        e->local = localMatrix;
    }
}

bool PMoveTool::pickTexturePosition(int x, int y)
{
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!manager)
        return false;
    bool result = false;
    if (slot >= 1000) {
        const std::size_t index = std::size_t(slot - 1000);
        if (index < manager->labels().size())
            result = manager->move_texture(&manager->labels()[index], x, y);
    } else if (allSlots) {
        for (int s : {0, 2, 1, 3})
            result = manager->move_texture(&manager->texture(s), x, y);
    } else if (slot >= 0 && slot < 4) {
        result = manager->move_texture(&manager->texture(slot), x, y);
    }
    manager->update_material();
    return result;
}

// ---- drag maths ---------------------------------------------------------------------------

double PMoveTool::snapAngle(double degrees)
{
    // Rounds to the nearest multiple of 15, halves upwards: 22 gives 15, 23 gives 30, 7.5 gives 15
    // and -7.5 gives 0.
    return std::floor(degrees / 15.0 + 0.5) * 15.0;
}

double PMoveTool::stickFactor(double d, bool shrink)
{
    // Growing and shrinking are inverse: d = 2 gives 2 or 0.5. The lower limit keeps the factor
    // above 0, so the matrix can still be inverted.
    double f = 1.0 + std::fabs(d * 0.5);
    if (shrink)
        f = 1.0 / f;
    return std::fabs(f) > 1e-5 ? f : 1e-5;
}

orvVector PMoveTool::constrainTranslation(int h, const orvVector &d)
{
    switch (h) {
    case XArrow:
        return {d.x, 0, 0};
    case YArrow:
        return {0, d.y, 0};
    case ZArrow:
        return {0, 0, d.z};
    case PlaneDisc:
        return {d.x, 0, d.z};
    default:
        return d;
    }
}

// Takes a ray through the press pixel and one through the present pixel, goes cameraDistance along
// both and returns the difference. At distance 10 a change of 0.02 in a ray's x direction is a
// move of 0.2. With local axes both points go through the inverse press frame, so the result is
// along the gizmo's axes. Without an api or a ray the movement is zero.
orvVector PMoveTool::dragDelta(QPoint point)
{
    orvRT_api *a = api();
    const int dx = point.x() - pressPoint.x(), dy = point.y() - pressPoint.y();
    double o0[3], d0[3], o1[3], d1[3];
    if (!a || !a->get_primary_ray(pressPoint.x(), pressPoint.y(), o0, d0) ||
        !a->get_primary_ray(pressPoint.x() + dx, pressPoint.y() + dy, o1, d1))
        return {0, 0, 0};
    orvVector p0(o0[0] + d0[0] * cameraDistance, o0[1] + d0[1] * cameraDistance, o0[2] + d0[2] * cameraDistance);
    orvVector p1(o1[0] + d1[0] * cameraDistance, o1[1] + d1[1] * cameraDistance, o1[2] + d1[2] * cameraDistance);
    if (!globalAxes) {
        const orvMatrix inverse = inverseOf(pressFrame);
        p0 = inverse.transform_pos(p0);
        p1 = inverse.transform_pos(p1);
    }
    return {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
}

void PMoveTool::dragTranslate(QPoint point)
{
    orvVector d = constrainTranslation(handle, dragDelta(point));
    // A local delta is later multiplied by the node's own scale, which the normaliser cancels: at
    // a uniform scale of 2 it is 0.5, so a drag of 1 becomes 0.5 local units and again 1 in the
    // world. A global delta acts after that scale, so the factor is multiplied back in.
    double k = axisNormaliser;
    if (textureMode)
        k *= textureScale;
    else if (globalAxes && !multi)
        k *= baseMatrix.largest_scale_factor();
    d = orvVector(d.x * k, d.y * k, d.z * k);
    orvMatrix m;
    m = m * conjugateInverse;
    m.translate(d.x, d.y, d.z);
    delta = m * conjugate;
}

// Returns false when the angle cannot be told or, with Shift, has not changed; dragTo then leaves
// out the step while the mouse moves.
bool PMoveTool::dragRotate(QPoint point, Qt::KeyboardModifiers modifiers)
{
    double a[3] = {angles[0], angles[1], angles[2]};
    const int axis = handle - XRing;
    if (axis < 0 || axis > 2)
        return false;
    if (centrePixelValid) {
        const double cx = centrePixel[0], cy = centrePixel[1];
        auto atCentre = [&](QPoint p) { return std::fabs(p.x() - cx) < 1e-5 && std::fabs(p.y() - cy) < 1e-5; };
        if (atCentre(pressPoint) || atCentre(point))
            return false;
        const double a0 = std::atan2(pressPoint.y() - cy, pressPoint.x() - cx) * degreesPerRadian;
        const double a1 = std::atan2(point.y() - cy, point.x() - cx) * degreesPerRadian;
        orvVector direction(axis == 0, axis == 1, axis == 2);
        if (!globalAxes)
            direction = gizmoFrame.transform_dir(direction);
        // Screen y grows downwards, so atan2 grows clockwise on the screen. Going from right of
        // the centre to below it is +90 when the axis points away from the viewer, and -90 when it
        // points towards the viewer, where a positive turn looks counterclockwise.
        const double facing =
            viewToCentre[0] * direction.x + viewToCentre[1] * direction.y + viewToCentre[2] * direction.z;
        a[axis] = facing < 0 ? a0 - a1 : a1 - a0;
    } else {
        const int dx = point.x() - pressPoint.x(), dy = point.y() - pressPoint.y();
        // Without a known centre pixel the turn is half a degree per pixel, so 40 pixels give 20
        // degrees; the Y ring follows horizontal movement, the others vertical.
        a[axis] = (axis == 1 ? dx : dy) * 0.5;
    }
    if (modifiers & Qt::ShiftModifier) {
        for (double &v : a)
            v = snapAngle(v);
        if (std::fabs(a[0] - angles[0]) < 1e-5 && std::fabs(a[1] - angles[1]) < 1e-5 &&
            std::fabs(a[2] - angles[2]) < 1e-5)
            return false;
    }
    for (int k = 0; k < 3; ++k)
        angles[k] = float(a[k]);
    const double *c = globalAxes ? worldCentre : localCentre;
    orvMatrix m;
    // Pivot to the origin, turn, and back; without this the node would circle around the origin.
    m.translate(-c[0], -c[1], -c[2]);
    m = m * conjugateInverse;
    m.rotate_deg(angles[0], angles[1], angles[2]);
    m = m * conjugate;
    m.translate(c[0], c[1], c[2]);
    delta = m;
    return true;
}

void PMoveTool::dragScale(QPoint point)
{
    const orvVector d = dragDelta(point);
    double f[3] = {1.0, 1.0, 1.0};
    // A stick scales its own axis and shrinks when pulled backwards. The centre cube scales the
    // three axes alike; the length of the movement has no sign, so a mouse left of the press point
    // means shrinking.
    if (handle >= XStick && handle <= ZStick) {
        const int axis = handle - XStick;
        const double along = axis == 0 ? d.x : axis == 1 ? d.y : d.z;
        f[axis] = stickFactor(along, along < 0);
    } else if (handle == CentreCube) {
        const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        f[0] = f[1] = f[2] = stickFactor(length, point.x() < pressPoint.x());
    }
    const double *c = globalAxes ? worldCentre : localCentre;
    orvMatrix m;
    m.translate(-c[0], -c[1], -c[2]);
    m = m * conjugateInverse;
    m.scale(f[0], f[1], f[2]);
    m = m * conjugate;
    m.translate(c[0], c[1], c[2]);
    delta = m;
}

void PMoveTool::dragTo(QPoint point, Qt::KeyboardModifiers modifiers, bool fast)
{
    switch (mode) {
    case Translate:
        dragTranslate(point);
        break;
    case Rotate:
        // An unusable angle skips the step while dragging, but on release the last delta is still
        // applied, now without the fast flag.
        if (!dragRotate(point, modifiers) && fast)
            return;
        break;
    case Scale:
        dragScale(point);
        break;
    default:
        return;
    }
    applyDelta(fast);
}

// delta covers the whole drag, but the nodes have been moved already, so only the difference is
// sent: after a translation of 3, a delta of 5 gives a step of 2. A texture is written whole from
// the matrix read at the press, so it needs no such step.
void PMoveTool::applyDelta(bool fast)
{
    orvMatrix newBase = delta * baseMatrix;
    if (textureMode) {
        // The gizmo is placed through the inverse of the texture matrix, so moving it forward
        // means multiplying by the inverse delta.
        const orvMatrix t = textureMatrix * inverseOf(delta);
        textureMatrixCopy = t;
        writeTextureSlot(t);
    } else if (multi) {
        const orvMatrix step = delta * inverseOf(lastApplied);
        lastApplied = delta;
        for (std::size_t i = 0; i < nodes.size() && i < currentWorld.size(); ++i) {
            const orvMatrix &c = currentWorld[i];
            // Expresses the shared world step in the node's own frame, so the set moves as one
            // body.
            hub->sceneModel->transformNode(nodes[i], c * step * inverseOf(c), fast);
        }
        if (!globalAxes)
            newBase = step * baseMatrix;
    } else if (node && hub && hub->sceneModel) {
        orvMatrix d = delta;
        // A global delta acts in world axes; this turns it into one that gives the same result in
        // front of baseMatrix.
        if (globalAxes)
            d = baseMatrix * delta * inverseOf(baseMatrix);
        const orvMatrix step = d * inverseOf(lastApplied);
        lastApplied = d;
        hub->sceneModel->transformNode(node, step, fast);
        newBase = d * baseMatrix;
    }
    setGizmoFrame(newBase);
    if (!textureMode)
        updateControl();
    if (hub)
        hub->restartFrameTimer(5, false);
}

// ---- drawing and picking ---------------------------------------------------------------

void PMoveTool::initGL()
{
    buildLists();
}

// Can be called at each draw: a list that exists is left alone, and those that need freeglut are
// made as soon as it is ready. Until then their id is 0, which glCallList ignores.
void PMoveTool::buildLists()
{
    if (!arrowList) {
        arrowList = glGenLists(1);
        glNewList(arrowList, GL_COMPILE);
        GLUquadric *q = gluNewQuadric();
        gluQuadricDrawStyle(q, GLU_FILL);
        gluQuadricNormals(q, GLU_SMOOTH);
        gluQuadricOrientation(q, GLU_OUTSIDE);
        gluCylinder(q, 0.05, 0.05, 1.2, 50, 10);
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 1.2f);
        gluCylinder(q, 0.12, 0.0, 0.25, 50, 10);
        gluQuadricOrientation(q, GLU_INSIDE);
        gluDisk(q, 0.05, 0.12, 50, 1);
        glPopMatrix();
        gluDeleteQuadric(q);
        glEndList();
    }
    if (!ringList && glutReady()) {
        ringList = glGenLists(1);
        glNewList(ringList, GL_COMPILE);
        glutSolidTorus(0.03, 1.0, 180, 180);
        glEndList();
    }
    if (!stickList && glutReady()) {
        stickList = glGenLists(1);
        glNewList(stickList, GL_COMPILE);
        GLUquadric *q = gluNewQuadric();
        gluQuadricDrawStyle(q, GLU_FILL);
        gluCylinder(q, 0.03, 0.03, 1.0, 10, 1);
        gluDeleteQuadric(q);
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, 1.0f);
        glutSolidCube(0.1);
        glPopMatrix();
        glEndList();
    }
    if (!discFillList) {
        discFillList = glGenLists(1);
        glNewList(discFillList, GL_COMPILE);
        glBegin(GL_TRIANGLE_FAN);
        glVertex3f(0.0f, 0.0f, 0.0f);
        // Runs to 360 inclusive to close the fan; the outline below stops short, as a line loop
        // closes itself.
        for (int a = 0; a <= 360; a += 5)
            glVertex3d(0.2 * std::cos(a / degreesPerRadian), 0.2 * std::sin(a / degreesPerRadian), 0.0);
        glEnd();
        glEndList();
    }
    if (!discOutlineList) {
        discOutlineList = glGenLists(1);
        glNewList(discOutlineList, GL_COMPILE);
        glLineWidth(1.0f);
        glBegin(GL_LINE_LOOP);
        for (int a = 0; a < 360; a += 5)
            glVertex3d(0.2 * std::cos(a / degreesPerRadian), 0.2 * std::sin(a / degreesPerRadian), 0.0);
        glEnd();
        glEndList();
    }
}

// Draws the gizmo or, with pick, finds the handle under x, y (counted from the bottom left) and
// returns it, 0 for none. Handles are drawn only with draw set, so a pick needs it too. Along the
// way it stores viewToCentre and centrePixel, which dragRotate depends on.
int PMoveTool::drawGizmo(bool pick, int x, int y, bool draw)
{
    if (mode == Inactive || mode == Position)
        return 0;
    orvRT_api *a = api();
    PSceneReadLock lock(a);
    orvScene *s = a ? a->get_scene() : nullptr;
    orvCamera *camera = s ? orv_camera_get(s) : nullptr;
    if (!camera || viewWidth <= 0 || viewHeight <= 0)
        return 0;
    buildLists();

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    GLint viewport[4] = {0, 0, viewWidth, viewHeight};
    glViewport(0, 0, viewWidth, viewHeight);
    GLuint buffer[64] = {};
    // The buffer has to be set before GL_SELECT is entered. A hit with one name takes 4 words, so
    // 16 hits fit; on overflow glRenderMode returns -1 and the loop below finds nothing.
    glSelectBuffer(64, buffer);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClear(pick ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (pick) {
        glRenderMode(GL_SELECT);
        // Narrows the view to 8 x 8 pixels around the mouse, so it must come before the projection
        // is multiplied on.
        gluPickMatrix(x, y, 8, 8, viewport);
    }
    double p[3], d[3], u[3];
    camera->get_position_direction_up(p, d, u);
    const double cx = worldCentre[0] - p[0], cy = worldCentre[1] - p[1], cz = worldCentre[2] - p[2];
    const double dist = std::sqrt(cx * cx + cy * cy + cz * cz);
    double size;
    if (camera->orthographic) {
        const double *w = camera->window;
        // One gizmo unit covers 80 pixels at any zoom: a window 10 wide in 800 pixels gives size
        // 1. The perspective formula does the same with the visible width 2 * tan(half) * dist.
        size = (w[1] - w[0]) * 80.0 / viewWidth;
        glOrtho(w[0], w[1], w[2], w[3], std::max(0.1, dist - 3 * size), dist + 3 * size);
    } else {
        const double fov = hub && hub->cameraContext ? hub->cameraContext->fov() : 40.0;
        const double half = fov * 0.5 / degreesPerRadian;
        size = std::tan(half) * dist * 160.0 / viewWidth;
        // fov is horizontal while gluPerspective wants the vertical angle: 40 degrees in a view
        // twice as wide as high become about 20.6.
        const double fovy = 2.0 * std::atan(std::tan(half) * viewHeight / viewWidth) * degreesPerRadian;
        gluPerspective(fovy, double(viewWidth) / viewHeight, std::max(0.1, dist - 3 * size), dist + 3 * size);
    }
    gluLookAt(p[0], p[1], p[2], p[0] + d[0], p[1] + d[1], p[2] + d[2], u[0], u[1], u[2]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, viewWidth, viewHeight);
    viewToCentre[0] = float(cx), viewToCentre[1] = float(cy), viewToCentre[2] = float(cz);

    if (draw) {
        glTranslated(worldCentre[0], worldCentre[1], worldCentre[2]);
        double pixel[2] = {0, 0};
        centrePixelValid = orv_pixel_location(s, worldCentre, pixel);
        centrePixel[0] = int(pixel[0]);
        centrePixel[1] = int(pixel[1]);
        if (!globalAxes) {
            orvVector scale, rotation, translation;
            if (gizmoFrame.get_transformation(scale, rotation, translation)) {
                glRotated(rotation.z * degreesPerRadian, 0, 0, 1);
                glRotated(rotation.y * degreesPerRadian, 0, 1, 0);
                glRotated(rotation.x * degreesPerRadian, 1, 0, 0);
            }
        }
        glScaled(size, size, size);
        if (textureMode && !pick)
            drawTexturePreview();
        drawHandles(handle);
    }

    int picked = 0;
    if (pick) {
        const int hits = glRenderMode(GL_RENDER);
        // Records are (name count, min depth, max depth, names...), in drawing order.
        int at = 0;
        // The first record with a handle name wins, and name 0 is passed over. So the drawing
        // order in drawHandles decides between handles that overlap, whatever their depth.
        for (int i = 0; i < hits && at < 64 && picked == 0; ++i) {
            const int count = int(buffer[at]);
            for (int n = 0; n < count && at + 3 + n < 64; ++n) {
                const int name = int(buffer[at + 3 + n]);
                if (name >= XArrow && name <= PlaneDisc) {
                    picked = name;
                    break;
                }
            }
            at += 3 + count;
        }
    }
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return picked;
}

void PMoveTool::drawHandles(int active)
{
    // glLoadName replaces the top of the name stack, so one entry has to be there. In normal
    // drawing GL ignores these calls.
    glInitNames();
    glPushName(0);
    switch (mode) {
    case Translate: {
        auto disc = [&] {
            glPushMatrix();
            // The disc list lies in the XY plane; the turn puts it into XZ, the plane
            // constrainTranslation leaves free for it.
            glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
            setColour(PlaneDisc, active);
            glCallList(discFillList);
            if (active != NoHandle && active != PlaneDisc)
                glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
            else
                glColor4f(0.9f, 0.9f, 0.1f, 0.3f);
            glCallList(discOutlineList);
            glPopMatrix();
        };
        // Drawn first, so that the disc wins over the arrows where they overlap near the centre.
        glLoadName(PlaneDisc);
        disc();
        for (int axis = 0; axis < 3; ++axis) {
            glLoadName(XArrow + axis);
            setColour(XArrow + axis, active);
            glPushMatrix();
            turnToAxis(axis);
            glCallList(arrowList);
            glPopMatrix();
        }
        // Again on top, so the disc blends over the arrows; no name of its own this time.
        disc();
        break;
    }
    case Rotate:
        glLineWidth(2.0f);
        for (int axis = 0; axis < 3; ++axis) {
            setColour(XRing + axis, active);
            // The axis line is never a ring: it carries no handle's name.
            glLoadName(0);
            glBegin(GL_LINES);
            glVertex3f(0.0f, 0.0f, 0.0f);
            glVertex3f(axis == 0, axis == 1, axis == 2);
            glEnd();
            glLoadName(XRing + axis);
            glPushMatrix();
            turnToAxis(axis);
            glCallList(ringList);
            glPopMatrix();
        }
        break;
    case Scale:
        // First again, so the cube wins over the sticks that start inside it.
        glLoadName(CentreCube);
        setColour(CentreCube, active);
        if (glutReady())
            glutSolidCube(0.3);
        for (int axis = 0; axis < 3; ++axis) {
            glLoadName(XStick + axis);
            setColour(XStick + axis, active);
            glPushMatrix();
            turnToAxis(axis);
            glCallList(stickList);
            glPopMatrix();
        }
        break;
    default:
        break;
    }
}

void PMoveTool::drawTexturePreview()
{
    glColor3f(0.7f, 0.7f, 0.7f);
    glLineWidth(1.0f);
    const double k = 1.0 / degreesPerRadian;
    glBegin(GL_LINES);
    if (projectionKind == 6) {
        // Segments span 20 degrees but start every 15, so they overlap into closed circles.
        // Upright lines stand at the multiples of 45.
        for (int a = 0; a < 360; a += 15) {
            for (double h : {-1.5, 1.5}) {
                glVertex3d(std::cos(a * k), h, std::sin(a * k));
                glVertex3d(std::cos((a + 20) * k), h, std::sin((a + 20) * k));
            }
            if (a % 45 == 0) {
                glVertex3d(std::cos(a * k), -1.5, std::sin(a * k));
                glVertex3d(std::cos(a * k), 1.5, std::sin(a * k));
            }
        }
    } else if (projectionKind == 5) {
        auto at = [&](double lat, double lon) {
            glVertex3d(1.5 * std::cos(lat * k) * std::cos(lon * k), 1.5 * std::sin(lat * k),
                       1.5 * std::cos(lat * k) * std::sin(lon * k));
        };
        for (int lon = 0; lon < 360; lon += 90)
            for (int lat = -90; lat < 90; lat += 10) {
                at(lat, lon);
                at(lat + 20, lon);
            }
        for (int lat : {-45, 0, 45})
            for (int lon = 0; lon < 360; lon += 20) {
                at(lat, lon);
                at(lat, lon + 20);
                at(lat + 20, lon);
                at(lat + 20, lon + 20);
            }
    } else {
        // The two bits of i choose the signs of a and b, and each round draws one edge along x, y
        // and z: 4 x 3 = 12 edges.
        for (int i = 0; i < 4; ++i) {
            const double a = (i & 1) ? 1.5 : -1.5, b = (i & 2) ? 1.5 : -1.5;
            glVertex3d(-1.5, a, b), glVertex3d(1.5, a, b);
            glVertex3d(a, -1.5, b), glVertex3d(a, 1.5, b);
            glVertex3d(a, b, -1.5), glVertex3d(a, b, 1.5);
        }
    }
    glEnd();
}

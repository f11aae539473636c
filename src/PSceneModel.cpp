/*
 * Keeps a tree of PNode objects in step with the render engine's scene and carries edits to both
 * sides. The rebuild step throws the old tree away, reads the engine hierarchy into new nodes,
 * fills the id lookups and settles the active camera; edits that add engine objects finish by
 * running it again, so node pointers do not outlive them. Transform edits update the matrices in a
 * node first and then go through applyTransform, which sends them to the engine and refreshes the
 * nodes below. Larger engine changes run between a pause and its release, and edits that touch
 * several nodes are grouped into one undo step. The selection, timeline, camera context and undo
 * stack are reached through the hub, and most methods do without the ones that are null.
 */
#include "PSceneModel.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_render_job.h"
#include "realtime/PMoveTool.h"
#include "engine/orvRT_api.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "project/PSceneTreeWidgetItem.h"
#include "timeline/PTimelineContext.h"

#include <orv/orvrender.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

// Translates the pattern character by character into a regular expression that must match the
// whole text, ignoring case. For example "wheel_?[!0-9]*" becomes "wheel_.[^0-9].*", which matches
// "Wheel_La" but not "Wheel_L1".
QRegularExpression PWildcardExpression(const QString &pattern)
{
    QString rx;
    rx.reserve(pattern.size() * 2 + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            rx += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            rx += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // A set runs to the next "]" (a "]" right after "[" or "[!" belongs to the set);
            // without one the "[" is an ordinary character.
            qsizetype j = i + 1;
            // The scan steps over a leading "!" or "^" and then over a "]" directly after it
            // before it looks for the closing bracket. In "[]a]" the bracket at index 1 is
            // therefore a member and the one at index 3 closes the set.
            if (j < pattern.size() && (pattern.at(j) == QLatin1Char('!') || pattern.at(j) == QLatin1Char('^')))
                ++j;
            if (j < pattern.size() && pattern.at(j) == QLatin1Char(']'))
                ++j;
            while (j < pattern.size() && pattern.at(j) != QLatin1Char(']'))
                ++j;
            if (j >= pattern.size()) {
                // Only the bracket itself is consumed here; the loop goes on with the character
                // after it, so wildcards later in the pattern keep their meaning.
                rx += QStringLiteral("\\[");
                continue;
            }
            QString set = QStringLiteral("[");
            qsizetype k = i + 1;
            // Reading at k is within range, because the scan above found a closing bracket at j,
            // which lies beyond i. Both negation signs come out as "^", the one form a regular
            // expression knows.
            if (pattern.at(k) == QLatin1Char('!') || pattern.at(k) == QLatin1Char('^')) {
                set += QLatin1Char('^');
                ++k;
            }
            for (; k < j; ++k) {
                const QChar s = pattern.at(k);
                // These characters would change the meaning of the set if copied bare. The hyphen
                // is left unescaped on purpose of the syntax, so that "[a-f]" stays a range.
                if (s == QLatin1Char('\\') || s == QLatin1Char('[') || s == QLatin1Char(']') || s == QLatin1Char('^'))
                    set += QLatin1Char('\\');
                set += s;
            }
            set += QLatin1Char(']');
            rx += set;
            // The loop's own increment then moves past the closing bracket.
            i = j;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    // Anchoring is what makes "Chrome" match that name alone and not "Chrome dark"; a pattern
    // needs "*" at its ends to match part of a text.
    return QRegularExpression(QRegularExpression::anchoredPattern(rx), QRegularExpression::CaseInsensitiveOption);
}

namespace {

// Runs work as one undo step; without an undo stack it simply runs.
template<class Work>
void inOneUndoStep(PUndo *u, Work &&work)
{
    // The work is called directly between the two calls, so a return inside a caller's lambda
    // leaves only the lambda and the group is still closed. Local variables captured by reference
    // are valid for the same reason.
    if (u)
        u->beginGroup();
    work();
    if (u)
        u->endGroup();
}

} // namespace

PSceneModel::PSceneModel(PContext *hub) : QObject(nullptr), hub(hub) {}

PSceneModel::~PSceneModel()
{
    clearNodes();
}

// Null without a hub as well as with a hub that has no undo stack, so callers need a single test.
PUndo *PSceneModel::undoStack() const
{
    return hub ? hub->undo : nullptr;
}

// ---- life cycle ---------------------------------------------------------------------------

void PSceneModel::clearNodes()
{
    // Sent while the nodes still exist, so that receivers can let go of their pointers; an empty
    // model sends nothing.
    if (hub && (!topNodes.empty() || !cameraNodes.empty()))
        emit hub->sceneNodesReleased();
    // The timeline holds the active camera's animation nodes and has to drop them before they are
    // deleted below. The cast takes the children of a camera node to be animations, which is what
    // makeCameraNode gives them.
    if (activeCamera && hub && hub->timelineContext)
        for (PNode *child : activeCamera->children)
            hub->timelineContext->removeAnimation(static_cast<PNode_animation *>(child), false);
    for (PNode *n : topNodes)
        delete n;
    topNodes.clear();
    for (PNode *n : cameraNodes)
        delete n;
    cameraNodes.clear();
    // This pointed at one of the camera nodes deleted just above, and the lookups below held
    // pointers into the same trees. They are emptied together so that no lookup can return a
    // deleted node.
    activeCamera = nullptr;
    cameraEdit = false;
    nodesByObjectId.clear();
    nodesByItemId.clear();
    animationIds.clear();
    nextId = 1;
}

// Replaces the whole tree by one read afresh from the engine. Node pointers, the selection, the
// undo history and the animation clipboard are invalid afterwards. Without a render API or a scene
// the model is simply left empty.
void PSceneModel::rebuild()
{
    // The clipboard keeps a pointer to an engine item of the scene it was copied from, so it
    // cannot be used across a rebuild.
    clipboardValid = false;
    animationNodeCount = 0;
    currentModelSet.clear();
    turntableCount = rotationCount = translationCount = orbitCount = dollyCount = 0;
    // Everything that points into the old tree lets go of it first.
    if (hub && hub->selection)
        hub->selection->clear(true);
    if (hub && hub->moveTool)
        hub->moveTool->close();
    if (hub && hub->timelineContext)
        hub->timelineContext->clear();
    clearNodes();
    // Undo elements are pushed with node pointers, and those nodes have just been deleted.
    if (PUndo *u = undoStack())
        u->clear();
    triangleTotal = objectCount = 0;
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    if (!scene)
        return;

    // Has to come before the hierarchy is read: it may split meshes and give the root a new
    // acceleration structure, and the nodes must describe the result.
    setupSceneGeometry();

    orvGroup *rootGroup = orv_scene_hierarchy_get(scene);
    if (!rootGroup)
        return;
    // While this is set, setAnimationTime only records its value. The engine is locked during the
    // build, and the recorded time is sent once the lock has been released.
    rebuilding = true;
    renderApi->lock_scene();
    auto *rootNode = new PNode(this);
    rootNode->buildFromGroup(scene, rootGroup, -1, 0, false);
    rootNode->mergeParts(0);
    topNodes.push_back(rootNode);
    renderApi->unlock_scene();
    rebuilding = false;
    // The value -1 stands for no time to restore. Any other time is sent again so that the engine
    // shows the frame that was current before the rebuild.
    if (animationTime != -1.0f)
        renderApi->set_animation_time(animationTime);

    // Registering ids waits until mergeParts has given the tree its final shape, so the lookups
    // lead to nodes that are part of it.
    rootNode->registerIds();
    // If the build has already produced camera nodes the list is left alone; otherwise it is made
    // from the engine's own camera list.
    if (cameraNodes.empty())
        rebuildCameraList();
    objectCount = 0;
    // The call returns the number of triangles and counts the objects through its reference
    // argument, which is why that counter is zeroed first.
    triangleTotal = rootNode->countObjects(objectCount);
    orv_scene_hierarchy_update_locations(scene);
}

// Converts the scene's geometry for the "auto2" acceleration structure. A scene without a root
// group, with an empty one or with one already converted is left as it is, so calling this on each
// rebuild is cheap after the first time.
void PSceneModel::setupSceneGeometry()
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    if (!scene)
        return;
    auto isAuto2 = [](const orvGroup *g) { return g->accel && g->accel->name && std::strcmp(g->accel->name, "auto2") == 0; };
    renderApi->lock_scene();
    orvGroup *rootGroup = orv_scene_hierarchy_get(scene);
    // The test is made under the scene lock, and the lock is given back before the engine is
    // paused. Only the answer is carried over; the root group is fetched again later.
    const bool needed = rootGroup && !isAuto2(rootGroup) && !rootGroup->is_empty();
    renderApi->unlock_scene();
    if (!needed)
        return;

    // Rendering is stopped while the hierarchy is changed. The matching release at the end is
    // reached with or without a builder, so the engine is not left paused.
    renderApi->pause(true, true);
    orvRender *render = orv_get_scene_render(scene);
    orvScene_api *builder = render ? render->builder() : nullptr;
    if (builder) {
        // The builder's mode is set for the conversion and returned to 0 after it, also when the
        // second test of the root finds nothing left to build.
        builder->set_mode(0x20000, -1);
        // Translated once and kept for the life of the program, so the character pointer passed to
        // the engine does not dangle. A later change of language does not alter the text.
        static const QByteArray converting =
            QCoreApplication::translate("API", "Converting Prismel Geometry").toUtf8();
        orv_mode_set(scene, converting.constData());
        orv_scene_hierarchy_split_multi_material_meshes(scene);
        orv_mode_set(scene, "Setup");
        // Read again because the split has worked on the hierarchy since the first look; the test
        // for "auto2" is repeated on the current root for the same reason.
        rootGroup = orv_scene_hierarchy_get(scene);
        if (rootGroup && !isAuto2(rootGroup)) {
            // The steps depend on each other: the structure is begun, built, taken from the
            // builder and given to the root group before finish closes the builder and the render
            // is told to update.
            builder->begin_accel("auto2");
            builder->build_accel();
            rootGroup->set_accel(builder->take_accel());
            builder->finish();
            render->update(64);
        }
        builder->set_mode(0, -1);
    }
    renderApi->pause(false, false);
}

// Hands the scene to the engine for saving. True means that the save command was issued; no result
// of save_scene is looked at here, so it is no proof of a written file.
bool PSceneModel::save(const char *utf8Path)
{
    // Nothing to save to, or an engine still busy with the last command: saving now would
    // write a half-changed scene or nothing at all.
    if (!renderApi || !utf8Path || !*utf8Path || renderApi->is_busy())
        return false;
    // The render settings travel with the scene file.
    if (hub && hub->renderContext && hub->renderContext->renderJob)
        renderApi->set_render_job(hub->renderContext->renderJob);
    renderApi->save_scene(utf8Path);
    return true;
}

bool PSceneModel::renderImage(orvRT_render_job *job)
{
    if (!renderApi)
        return false;
    // The folder of the open scene is made absolute, so that what the engine looks up there does
    // not depend on the working directory of the process. A scene without a file name adds
    // nothing.
    if (hub && !hub->fileName.isEmpty())
        orv_add_path(QFileInfo(hub->fileName).absolutePath().toUtf8().constData());
    // Running out of memory during a large render is reported as a failed render instead of ending
    // the program. Other exceptions pass through to the caller.
    try {
        return renderApi->render_image(job) != 0;
    } catch (const std::bad_alloc &e) {
        qWarning() << "Exception when rendering the image." << e.what();
        return false;
    }
}

bool PSceneModel::setAnimationTime(float seconds)
{
    if (!rebuilding && renderApi)
        renderApi->set_animation_time(seconds);
    // Recorded even without a render API and during a rebuild, which is where rebuild finds the
    // time it sends to the engine afterwards.
    animationTime = seconds;
    return true;
}

void PSceneModel::dump() const
{
    for (const PNode *n : topNodes)
        n->dump(0, false);
}

// ---- lookup and picking -------------------------------------------------------------------

PNode *PSceneModel::nodeByObjectId(int objectId)
{
    // An id without a node gives null, and the callers here test for that before they use the
    // result.
    return nodesByObjectId[objectId];
}

PNode *PSceneModel::nodeByGroupId(int itemId)
{
    return nodesByItemId[itemId];
}

// Finds the node for an engine object that may lie inside an instance. The owner chain is climbed
// to the nearest instance, whose node stands for everything in it; an object outside any instance
// is looked up by its own id.
PNode *PSceneModel::nodeByEngineObjectId(int objectId)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    orvObject *object = scene ? orv_object_from_id(scene, objectId) : nullptr;
    if (!object)
        return nullptr;
    // The walk ends at the top of the chain and also when it comes back to the starting object, so
    // an object that owns itself cannot keep it running.
    for (orvObject *o = object->owner; o && o != object; o = o->owner)
        if (o->flags & ORV_OBJECT_INSTANCE)
            return nodeByObjectId(o->id);
    return nodeByObjectId(object->id);
}

bool PSceneModel::pick(int x, int y, orvRT_pick &record)
{
    if (!renderApi || !renderApi->pick(x, y, &record))
        return false;
    orvScene *scene = renderApi->get_scene();
    orvObject *hit = scene ? orv_object_from_id(scene, record.object_id) : nullptr;
    // A hit on an acceleration structure or an instance names an inner engine object. When the ray
    // knows the root of the instance, its id replaces the inner one, so that the lookup by object
    // id leads to the node that stands for the instance.
    if (hit && (hit->flags & (ORV_OBJECT_ACCEL | ORV_OBJECT_INSTANCE)) && record.ray) {
        if (record.ray->hit.instance_root)
            record.object_id = record.ray->hit.instance_root->id;
    }
    return true;
}

// The outputs are written only after a hit; on false they keep what the caller had in them.
// hitPoint may be null, otherwise it must have room for the whole point of the record.
bool PSceneModel::pickPoint(int x, int y, int &objectId, int &materialId, double *hitPoint)
{
    orvRT_pick record{};
    if (!pick(x, y, record))
        return false;
    objectId = record.object_id;
    materialId = record.material_id;
    if (hitPoint)
        std::memcpy(hitPoint, record.point, sizeof record.point);
    return true;
}

PNode *PSceneModel::nodeAtPixel(int x, int y)
{
    orvRT_pick record{};
    // A pick can succeed and still carry a negative object id. That is treated as no node, before
    // the lookup is asked.
    if (!pick(x, y, record) || record.object_id < 0)
        return nullptr;
    return nodeByObjectId(record.object_id);
}

// ---- objects ------------------------------------------------------------------------------

void PSceneModel::selectObject(int objectId)
{
    PSelection *selection = hub ? hub->selection : nullptr;
    // The old selection is cleared before the lookup, so an unknown id ends with nothing selected.
    if (selection)
        selection->clear(true);
    PNode *node = nodeByObjectId(objectId);
    // Climbs from the hit node to the nearest one marked as a model, so that a click on a part
    // selects the model it belongs to. If no ancestor is marked, nothing is selected.
    while (node && !node->model)
        node = node->parent;
    if (node && selection)
        selection->select(node, true);
}

void PSceneModel::selectByMaterial(int materialId)
{
    PSelection *selection = hub ? hub->selection : nullptr;
    if (!selection)
        return;
    // Cleared before the test for -1, so asking for "no material" works as a plain deselect.
    selection->clear(true);
    // -1 is "no material": every group, light and animation carries it.
    if (materialId == -1)
        return;
    // Held in a std::function because the walk has to call itself. It goes on below a matching
    // node, so a parent and its child can both end up selected.
    const std::function<void(PNode *)> walk = [&](PNode *n) {
        if (n->mat_id == materialId)
            selection->select(n, true);
        for (PNode *child : n->children)
            walk(child);
    };
    for (PNode *n : topNodes)
        walk(n);
}

void PSceneModel::hideSelected()
{
    PSelection *selection = hub ? hub->selection : nullptr;
    if (!selection)
        return;
    // A copy: hiding may change what the selection shows while we walk it.
    const QList<PNode *> nodes = selection->selected();
    inOneUndoStep(undoStack(), [&] {
        for (PNode *n : nodes)
            n->hideNode();
    });
}

void PSceneModel::deleteSelected()
{
    PSelection *selection = hub ? hub->selection : nullptr;
    if (!selection)
        return;
    const QList<PNode *> nodes = selection->selected();
    inOneUndoStep(undoStack(), [&] {
        for (PNode *n : nodes) {
            // The material id is read after the removal, so remove has to leave the node object
            // itself alive. The undo step depends on this too, since the node must be there to be
            // brought back.
            n->remove(true);
            if (hub->inputContext)
                hub->inputContext->trigger(PInput::MaterialDeleted, n->mat_id);
        }
    });
}

void PSceneModel::hideObject(int objectId)
{
    PNode *node = nodeByObjectId(objectId);
    if (!node)
        return;
    inOneUndoStep(undoStack(), [&] { node->hideNode(); });
}

void PSceneModel::deleteObject(int objectId)
{
    PNode *node = nodeByObjectId(objectId);
    if (!node)
        return;
    // The undo group is closed before the message goes out, so whatever the receivers do is not
    // recorded as part of the deletion.
    inOneUndoStep(undoStack(), [&] { node->remove(true); });
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::MaterialDeleted, node->mat_id);
}

namespace {

// Every object of a cloned group (for an instance of an accel, the accel's first object).
void collectClonedObjects(orvGroup *group, std::vector<orvObject *> &out)
{
    // Groups are followed recursively and do not appear in the output themselves. The same object
    // can appear twice when two instances share one acceleration structure.
    for (orvGroup_item *i = group ? group->items : nullptr; i; i = i->next) {
        if (orvGroup *g = i->group()) {
            collectClonedObjects(g, out);
        } else if (orvObject *o = i->object()) {
            // An instance of an acceleration structure does not hold the materials to be changed;
            // the object contained in the structure does, so it takes the instance's place.
            if ((o->flags & ORV_OBJECT_INSTANCE) && o->owner && (o->owner->flags & ORV_OBJECT_ACCEL) && o->owner->contained)
                o = o->owner->contained;
            out.push_back(o);
        }
    }
}

} // namespace

// Copies groups and single objects in the engine and then rebuilds the tree. The nodes passed in
// are deleted by that rebuild, so a caller must not use them afterwards. Nodes that fit neither
// branch of the loop are passed over.
void PSceneModel::duplicateNodes(const std::vector<PNode *> &nodes, bool shareMaterials)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    if (!scene || nodes.empty())
        return;
    orvRender *render = orv_get_scene_render(scene);
    orvScene_api *builder = render ? render->builder() : nullptr;
    renderApi->pause(true, true);
    bool groupCopied = false;
    std::vector<orvObject *> newObjects;
    for (PNode *node : nodes) {
        if (orvGroup *source = node->engineGroup()) {
            orvGroup *copy = source->clone(scene, true);
            if (!copy)
                continue;
            if (!shareMaterials) {
                std::vector<orvObject *> objects;
                collectClonedObjects(copy, objects);
                // The ids are gathered first, so that a material used by several objects is cloned
                // once. If two objects share material 7 and its clone gets id 12, both copies end
                // up with 12 and still share one material.
                std::map<int, orvMaterial *> copies;
                for (orvObject *o : objects)
                    for (int k = 0; k < o->material_count; ++k)
                        if (o->materials && o->materials[k])
                            copies[o->materials[k]->id] = nullptr;
                for (auto &[id, material] : copies) {
                    const int copyId = renderApi->clone_material(id, 32);
                    // A failed clone is kept as null, and the replacement loop below then leaves
                    // the original material in place.
                    material = copyId == -1 ? nullptr : orv_material_get(scene, copyId);
                }
                for (orvObject *o : objects) {
                    // An object listed twice is not harmed by the second pass: its materials now
                    // have the new ids, for which the map yields null, so nothing is replaced
                    // again.
                    for (int k = 0; k < o->material_count; ++k)
                        if (o->materials && o->materials[k] && copies[o->materials[k]->id])
                            o->materials[k] = copies[o->materials[k]->id];
                    // Parts refer to their material by id and not by pointer, so they need their
                    // own replacement. The count test keeps ids that are not in the map from being
                    // looked up as if they were.
                    for (int k = 0; k < o->part_count; ++k)
                        if (orvMaterial *m = copies.count(o->parts[k].material_id) ? copies[o->parts[k].material_id] : nullptr)
                            o->parts[k].material_id = m->id;
                    // The object's single material pointer follows the first entry of its material
                    // list and would otherwise still name the original.
                    if (o->material_count > 0 && o->materials)
                        o->material = o->materials[0];
                }
            }
            // The copy becomes a sibling of its source. A group without a parent has no such
            // place, so its copy goes under the root of the hierarchy.
            orvGroup *parentGroup = source->parent ? source->parent : orv_scene_hierarchy_get(scene);
            parentGroup->add_group(copy, -1, source->item, 0);
            groupCopied = true;
        } else if (node->kind == PNode::Object && !node->mergedGroup && !node->materialPart && node->item &&
                   node->item->object()) {
            orvGroup_item *copy = node->item->clone(scene, true);
            if (!copy)
                continue;
            copy->owner = node->item->owner;
            // The copy is linked in directly behind its source. It must take over the source's
            // successor before the source is pointed at it, or the rest of the list would be lost.
            copy->next = node->item->next;
            node->item->next = copy;
            // Engine objects are remembered instead of nodes or ids: the rebuild deletes the nodes
            // and the renumbering changes the ids, while the object can be asked for its new id
            // afterwards.
            newObjects.push_back(copy->object());
        }
    }
    if (builder)
        builder->finish();
    if (render)
        render->update(64);
    // The copies carry their sources' ids until the engine renumbers them: renumbered
    // first, so that the rebuilt maps tell copies and sources apart.
    orv_scene_hierarchy_remap_identifiers(scene, nullptr);
    rebuild();
    renderApi->pause(false, false);
    renderApi->update_scene();
    if (!newObjects.empty()) {
        if (hub)
            emit hub->sceneUpdated();
        // Single objects get their own materials only now, because copyMaterialsPerObject belongs
        // to the node and the nodes of the copies exist only after the rebuild. Groups had theirs
        // replaced on the engine side above.
        if (!shareMaterials)
            for (orvObject *o : newObjects)
                if (PNode *n = o ? nodeByObjectId(o->id) : nullptr)
                    n->copyMaterialsPerObject();
    }
    // The matrix is the identity, so nothing moves. Passing it through transformNode still runs
    // applyTransform from the root, which hands the engine the root's transform and works out the
    // matrices below it, now including the copied groups.
    if (groupCopied && root()) {
        orvMatrix same;
        same.scale(1.0, 1.0, 1.0);
        transformNode(root(), same, false);
    }
}

// Adds a square at height 0 around the origin, reaching ground_size to each side. With a size of 5
// the corners are (-5, 0, -5), (-5, 0, 5), (5, 0, 5) and (5, 0, -5), joined by two triangles.
void PSceneModel::addGroundPlane()
{
    if (!renderApi)
        return;
    orvRT_settings settings{};
    if (!renderApi->get_realtime_settings(&settings, int(ORV_RT_SET_GROUND_SIZE), 0))
        return;
    const double s = settings.ground_size;
    orvScene *scene = renderApi->get_scene();
    // Written as a negated comparison so that a size that is not a number is refused along with
    // zero and negative sizes.
    if (!(s > 0) || !scene)
        return;
    const QByteArray text = QStringLiteral(
        "group \"Ground plane\" 1 {\n"
        "  object \"Ground plane\" 0 {\n"
        "    geometry \"triangles\" {\n"
        "      \"vertices\" float[] 12 [ %1 0 %1 %1 0 %2 %2 0 %2 %2 0 %1 ]\n"
        "      \"triangles\" int[] 6 [ 0 1 2 2 3 0 ]\n"
        "    }\n"
        "    #define material \"Ground Material\" 1 {\n"
        "      #define shader \"Ground Shader\" \"orv_ground\" {\n"
        "      }\n"
        "      shader #1\n"
        "    }\n"
        "  }\n"
        "}\n").arg(-s, 0, 'g', 17).arg(s, 0, 'g', 17).toUtf8();
    renderApi->pause(true, true);
    // The scene text drives the scene builder, as a loaded scene does.
    const bool built = orv_scene_text_parse_buffer(scene, "Ground plane", text.constData(), std::size_t(text.size()),
                                                   orv_scene_api_live(scene));
    if (built) {
        // Only a scene text that was read completely is followed up. The renumbering gives the new
        // object an id of its own before the rebuild enters it in the lookups.
        orv_call_exit_shaders_position_dependent(scene);
        orv_scene_hierarchy_remap_identifiers(scene, nullptr);
        if (orvRender *render = orv_get_scene_render(scene))
            render->update(64);
    }
    // Released before the early return below, so a failed parse does not leave the engine paused.
    renderApi->pause(false, false);
    if (!built)
        return;
    renderApi->update_scene();
    rebuild();
    if (hub)
        emit hub->sceneUpdated();
}

// ---- model sets ---------------------------------------------------------------------------

void PSceneModel::collectModelSets(std::set<QString> &sets) const
{
    // Looks at the direct children of the root only. The set removes repeated names and puts the
    // rest in order; a child without a set name adds nothing.
    sets.clear();
    if (PNode *r = root())
        for (PNode *child : r->children)
            if (const char *set = child->modelSetName())
                sets.insert(QString::fromUtf8(set));
}

void PSceneModel::setModelSet(const char *utf8)
{
    // The choice is remembered even when there is no tree to apply it to. Null is taken as an
    // empty name.
    currentModelSet = QByteArray(utf8 ? utf8 : "");
    PNode *r = root();
    if (!r)
        return;
    for (PNode *child : r->children) {
        const char *set = child->modelSetName();
        // Children outside the model sets keep their visibility. With sets "A" and "B" and one
        // plain child, choosing "A" shows A, hides B and does not touch the plain child.
        if (!set)
            continue;
        if (currentModelSet == set)
            child->show(false);
        else
            child->hideNode();
    }
}

void PSceneModel::showAllModelSets()
{
    currentModelSet.clear();
    if (PNode *r = root())
        for (PNode *child : r->children)
            if (child->modelSetName())
                child->show(false);
}

// ---- render layers ------------------------------------------------------------------------

QStringList PSceneModel::renderLayerNames() const
{
    QStringList names;
    if (!renderApi)
        return names;
    orvRT_settings settings{};
    if (!renderApi->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES))
        return names;
    // The engine answers with an array of character pointers in item_value and its length in
    // second_item_value. A null entry is kept as an empty name, because an entry's position is its
    // layer number and dropping one would shift the rest.
    auto **list = static_cast<char **>(settings.item_value.p);
    for (int k = 0; list && k < settings.second_item_value; ++k)
        names << QString::fromUtf8(list[k] ? list[k] : "");
    return names;
}

void PSceneModel::setRenderLayerNames(const QStringList &names)
{
    if (!renderApi)
        return;
    std::vector<QByteArray> bytes;
    std::vector<char *> pointers;
    for (const QString &n : names)
        bytes.push_back(n.toUtf8());
    // Pointers are taken in a second pass, when the list of byte arrays no longer grows. They
    // point into the arrays' own buffers, which stay where they are when the vectors are swapped
    // below.
    for (QByteArray &b : bytes)
        pointers.push_back(b.data());
    orvRT_settings settings{};
    settings.item_value.p = pointers.empty() ? nullptr : pointers.data();
    settings.second_item_value = int(pointers.size());
    renderApi->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES);
    // The engine keeps the array: the copies live until the next list replaces them.
    layerNameBytes.swap(bytes);
    // Swapping instead of clearing first keeps the previous names alive until this method returns,
    // by which time the engine has been given the new array.
    layerNamePointers.swap(pointers);
}

// Gives the index of the new layer, or -1 when the name is taken. With three layers present the
// new one gets index 3.
int PSceneModel::addRenderLayer(const QString &layerName)
{
    QStringList names = renderLayerNames();
    if (names.contains(layerName))
        return -1;
    names << layerName;
    setRenderLayerNames(names);
    return int(names.size()) - 1;
}

bool PSceneModel::renameRenderLayer(int index, const QString &layerName)
{
    QStringList names = renderLayerNames();
    // The duplicate test covers the layer itself, so renaming a layer to its present name also
    // gives false. Objects refer to layers by index and need no change when a name does.
    if (index < 0 || index >= names.size() || names.contains(layerName))
        return false;
    names[index] = layerName;
    setRenderLayerNames(names);
    return true;
}

bool PSceneModel::removeRenderLayer(int index)
{
    QStringList names = renderLayerNames();
    // A negative index would move every object's layer down by one.
    if (index < 0 || index >= names.size())
        return false;
    // The nodes are told first and the list is shortened afterwards. Removing index 1 of three
    // layers makes the old layer 2 the new layer 1, so indices stored in the nodes have to follow.
    for (PNode *n : topNodes)
        n->removeRenderLayerIndex(index);
    names.removeAt(index);
    setRenderLayerNames(names);
    return true;
}

bool PSceneModel::anyNodeUses(int layer) const
{
    return std::any_of(topNodes.begin(), topNodes.end(), [layer](const PNode *n) { return n->usesRenderLayer(layer); });
}

// ---- cameras ------------------------------------------------------------------------------

PNode *PSceneModel::freeCameraNode() const
{
    // The node is known by the name that makeCameraNode gives it, not by a flag, so that name is a
    // key and must stay the same in both places.
    for (PNode *n : cameraNodes)
        if (n->name == QLatin1String("Free Camera"))
            return n;
    return nullptr;
}

// Wraps an engine camera in a node and enters it in cameraNodes. The parent is only noted in the
// node; this method does not add the camera to the parent's children.
PNode *PSceneModel::makeCameraNode(PNode *parent, orvGroup_item *cameraItem)
{
    orvCamera *camera = cameraItem ? cameraItem->camera() : nullptr;
    if (!camera)
        return nullptr;
    auto *node = new PNode(this);
    node->kind = PNode::Camera;
    node->name = QString::fromUtf8(camera->name);
    // The engine's camera "active" holds the current view. Its flag is cleared so that
    // rebuildCameraList does not prefer it to a named camera; it is chosen only as the fallback.
    // Only the node is renamed, so calls to the engine must go on using camera->name.
    if (node->name == QLatin1String("active")) {
        node->name = QStringLiteral("Free Camera");
        camera->flags &= ~ORV_CAMERA_ACTIVE;
    }
    node->item = cameraItem;
    node->parent = parent;
    cameraNodes.push_back(node);
    for (orvGroup_item *a = camera->animations; a; a = a->next)
        node->addAnimationNode(a);
    return node;
}

// Brings the camera nodes in line with the engine's list without recreating those that still fit.
// The set starts with the cameras that have nodes; each one met in the engine's list is struck
// out, a camera not in the set gets a new node, and nodes whose cameras remain in the set at the
// end are deleted.
void PSceneModel::rebuildCameraList(int)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    if (!scene)
        return;
    orvGroup *rootGroup = orv_scene_hierarchy_get(scene);
    std::set<orvCamera *> unseen;
    for (PNode *n : cameraNodes)
        if (n->item && n->item->camera())
            unseen.insert(n->item->camera());
    for (orvCamera *c = orv_camera_get(scene); c; c = c->next) {
        // Skipped cameras are not struck out of the set either, so a node whose camera has since
        // become internal is removed further down.
        if (!c->name[0] || (c->flags & ORV_CAMERA_INTERNAL) || std::strcmp(c->name, "last_active") == 0)
            continue;
        if (unseen.erase(c))
            continue;
        // The engine never lists these items; animation records may point at them, so
        // they stay for the run.
        orvGroup_item *cameraItem = makeItem();
        cameraItem->type = ORV_ITEM_CAMERA;
        cameraItem->owner = rootGroup;
        cameraItem->payload = c;
        cameraItem->id = -1;
        PNode *node = makeCameraNode(root(), cameraItem);
        if (node)
            node->del = c->flags & ORV_CAMERA_DELETED;
    }
    PNode *candidate = nullptr;
    for (auto it = cameraNodes.begin(); it != cameraNodes.end();) {
        PNode *n = *it;
        orvCamera *c = n->item ? n->item->camera() : nullptr;
        if (!c || unseen.count(c)) {
            // The active node goes too: its animations leave the timeline and nothing
            // may walk it afterwards.
            if (n == activeCamera) {
                if (hub && hub->timelineContext)
                    for (PNode *child : n->children)
                        hub->timelineContext->removeAnimation(static_cast<PNode_animation *>(child), false);
                activeCamera = nullptr;
            }
            delete n;
            it = cameraNodes.erase(it);
            continue;
        }
        // A deleted camera cannot become active, even if the engine still flags it. If several
        // cameras are flagged, the last one in the list is taken.
        if (!n->del && (c->flags & ORV_CAMERA_ACTIVE))
            candidate = n;
        ++it;
    }
    if (!candidate)
        candidate = freeCameraNode();
    if (candidate)
        setActiveCameraNode(candidate, false);
    if (hub && hub->cameraContext)
        hub->cameraContext->emitCameraListUpdated();
}

// Makes one camera node the active one on all sides: engine flags, icons, timeline and camera
// context. A node without an engine camera is ignored. With loadView false the current view stays
// as it is, which is what rebuildCameraList needs.
void PSceneModel::setActiveCameraNode(PNode *node, bool loadView)
{
    if (!node || node->kind != PNode::Camera || !node->item || !node->item->camera())
        return;
    cameraEdit = false;
    for (PNode *n : cameraNodes) {
        if (n->treeItem)
            n->treeItem->setIcon(0, QIcon(QStringLiteral(":/ui/project/inactive_camera.png")));
        // The flag is taken from the other cameras here and given to the new one below, so one
        // camera node carries it; rebuildCameraList reads its candidate from these flags.
        if (n != node && n->item && n->item->camera())
            n->item->camera()->flags &= ~ORV_CAMERA_ACTIVE;
    }
    orvCamera *camera = node->item->camera();
    // The camera context takes the camera too: its next change would otherwise send the
    // previous camera's view back.
    if (loadView && renderApi) {
        // The camera context is used only when this model works on the render context's general
        // API. A model with a different API switches the camera there directly and leaves the
        // context alone.
        if (hub && hub->cameraContext && hub->renderContext && hub->renderContext->generalApi == renderApi)
            hub->cameraContext->loadCamera(QString::fromUtf8(camera->name));
        else
            renderApi->use_camera(camera->name);
    }
    camera->flags |= ORV_CAMERA_ACTIVE;
    // The free camera is only the current view, so it does not keep animations taken over from
    // another camera.
    if (node->name == QLatin1String("Free Camera"))
        camera->animations = nullptr;
    PTimelineContext *timeline = hub ? hub->timelineContext : nullptr;
    // The previous camera's animations leave the timeline before activeCamera changes, while they
    // can still be reached through it. Activating the same camera again removes and re-adds them,
    // so they are not listed twice.
    if (timeline && activeCamera)
        for (PNode *child : activeCamera->children)
            timeline->removeAnimation(child->kind == PNode::Animation ? static_cast<PNode_animation *>(child) : nullptr,
                                      false);
    activeCamera = node;
    if (timeline)
        for (PNode *child : node->children)
            timeline->addAnimation(child->kind == PNode::Animation ? static_cast<PNode_animation *>(child) : nullptr);
    if (hub && hub->renderContext)
        hub->restartFrameTimer(5, false);
    if (node->treeItem)
        node->treeItem->setIcon(0, QIcon(QStringLiteral(":/ui/project/active_camera.png")));
    if (hub && hub->cameraContext)
        emit hub->cameraContext->cameraUpdated();
}

PNode *PSceneModel::saveViewAsCamera(const char *utf8Name)
{
    if (!renderApi || !utf8Name || !renderApi->save_camera(utf8Name))
        return nullptr;
    // The camera list takes the active camera from the engine's flags, and the view's own copy
    // (the Free Camera) took the flags of the camera it shows: they are made to name the
    // active camera again, so that saving the view never switches it.
    if (activeCamera)
        for (PNode *n : cameraNodes)
            if (orvCamera *c = n->item ? n->item->camera() : nullptr) {
                if (n == activeCamera)
                    c->flags |= ORV_CAMERA_ACTIVE;
                else
                    c->flags &= ~ORV_CAMERA_ACTIVE;
            }
    // The new engine camera has no node until the list is rebuilt. The search by name below then
    // also finds the node when an existing camera was overwritten.
    rebuildCameraList();
    const QString wanted = QString::fromUtf8(utf8Name);
    for (PNode *n : cameraNodes)
        if (n->name == wanted)
            return n;
    // Reached when the engine saved the view but the camera list has no node of that name.
    return nullptr;
}

bool PSceneModel::saveActiveCameraAs()
{
    if (!renderApi || !activeCamera || !activeCamera->item || !activeCamera->item->camera())
        return false;
    orvCamera *camera = activeCamera->item->camera();
    // The engine overwrites the camera with the view before it names it: the name must not
    // be read from the camera itself, or the camera ends up named like the view.
    const QByteArray name(camera->name);
    // Only the view is stored; what belongs to the camera (active, locked, its own
    // environment, its animations) stays as it was.
    constexpr int ownFlags = ORV_CAMERA_ACTIVE | ORV_CAMERA_LOCKED | ORV_CAMERA_OWN_ENVIRONMENT;
    const int flags = camera->flags & ownFlags;
    orvShader *environment = camera->environment;
    orvGroup_item *animations = camera->animations;
    if (!renderApi->save_camera(name.constData()))
        return false;
    orvScene *scene = renderApi->get_scene();
    // Looked up again by name rather than through the old pointer, since saving may have put
    // another camera record in its place.
    if (orvCamera *saved = scene ? orv_camera_get(scene, name.constData()) : nullptr) {
        // The three kept bits come from before the save and the rest from the saved camera. If the
        // camera was locked and the save cleared that bit, the first part keeps the other flags
        // and the second puts the lock back.
        saved->flags = (saved->flags & ~ownFlags) | flags;
        if (flags & ORV_CAMERA_OWN_ENVIRONMENT)
            saved->environment = environment;
        saved->animations = animations;
    }
    return true;
}

void PSceneModel::setActiveCameraLocked(bool on)
{
    // Each step down to the engine camera can be missing: no active node, a node without an item,
    // or an item that is not a camera.
    if (!activeCamera || !activeCamera->item || !activeCamera->item->camera()) {
        orv_warning("No active camera\n");
        return;
    }
    orvCamera *c = activeCamera->item->camera();
    c->flags = on ? (c->flags | ORV_CAMERA_LOCKED) : (c->flags & ~ORV_CAMERA_LOCKED);
}

static orvCamera *activeEngineCamera(PNode *node)
{
    return node && node->item ? node->item->camera() : nullptr;
}

void PSceneModel::setActiveCameraOwnEnvironment(int own)
{
    orvCamera *c = activeEngineCamera(activeCamera);
    if (!c) {
        orv_warning("No active camera\n");
        return;
    }
    // Goes through the API with the engine's name for the camera, which for the free camera
    // differs from the name of its node.
    if (renderApi)
        renderApi->set_camera_environment(c->name, own != 0);
}

void PSceneModel::setCamera(const PCameraRecord &record)
{
    orvCamera *c = activeEngineCamera(activeCamera);
    if (!c) {
        orv_warning("No active camera\n");
        return;
    }
    // A locked camera ignores changes of view, except while it is being edited.
    if ((c->flags & ORV_CAMERA_LOCKED) && !cameraEdit)
        return;
    if (!renderApi)
        return;
    PUndo *u = undoStack();
    // One element for a run of moves: the first one keeps the view to go back to.
    if (u && hub->configuration && hub->configuration->undo_camera_movements && u->topType() != PUndo::CameraChange)
        renderApi->get_camera(nullptr, &u->push(PUndo::CameraChange, -1, nullptr)->camera);
    renderApi->set_active_camera(&record);
    // While editing, the change is also written to the stored camera. Outside editing only the
    // view moves, and the free camera has no stored view of its own to update.
    if (cameraEdit && activeCamera->name != QLatin1String("Free Camera"))
        renderApi->set_camera(c->name, &record, true);
}

// Starts or ends editing of the active camera. Starting unlocks it and remembers the lock; ending
// stores the view and gives the lock back.
void PSceneModel::editCamera(bool on, bool notify)
{
    PCameraContext *cameras = hub ? hub->cameraContext : nullptr;
    PInputContext *bus = hub ? hub->inputContext : nullptr;
    if (on) {
        // Entering again while editing stores the view; the lock to give back is the one
        // from before editing began, not the unlocked state of the edit itself.
        if (cameras && !cameraEdit)
            lockBeforeEdit = cameras->isLocked();
        if (cameras)
            cameras->setLocked(false);
        if (notify && bus && activeCamera)
            bus->trigger(PInput::ShowDone, QCoreApplication::translate("MISC", "Editing %1 camera").arg(activeCamera->name));
    }
    // Skipped on the first entry, because cameraEdit is still false. On a second entry or on
    // leaving it is true, and it must still be true here: setCamera writes to the stored camera
    // only while editing, so the member is assigned after this call.
    if (cameraEdit && activeCamera && cameras)
        setCamera(cameras->record());
    cameraEdit = on;
    if (!on) {
        if (cameras) {
            // The view has just been stored, so there is no pending change left. The lock comes
            // back last, since unlocking was part of the edit.
            cameras->modified = false;
            cameras->setLocked(lockBeforeEdit);
        }
        if (notify && bus)
            bus->trigger(PInput::DoneClosed);
    }
}

void PSceneModel::reactivateActiveCamera()
{
    orvCamera *c = activeEngineCamera(activeCamera);
    if (!c)
        return;
    // Copied because the name is needed by two calls that switch cameras, and the second must not
    // depend on what the first did to the camera record.
    const QByteArray name(c->name);
    if (hub && hub->cameraContext)
        hub->cameraContext->useCamera(QString::fromUtf8(name));
    if (renderApi)
        renderApi->use_camera(name.constData());
}

// ---- transformations ----------------------------------------------------------------------

bool PSceneModel::nodeMatrices(PNode *node, orvMatrix &world, orvMatrix &local)
{
    // The matrices belong to the node that transformOwner names, which need not be the node asked
    // about; the setters go through the same owner, so reading and writing agree.
    PNode *n = node->transformOwner();
    world = n->world;
    local = n->local;
    return true;
}

// Splits the node's transform into the values a user edits: a common factor, a scale relative to
// it, angles in degrees and a translation. setNodeTransform takes the same parts back.
bool PSceneModel::nodeTransformParts(PNode *node, orvVector &scale, orvVector &rotation, orvVector &translation,
                                     float &uniform)
{
    PNode *n = node->transformOwner();
    const orvMatrix t = n->local * n->base;
    t.get_transformation(scale, rotation, translation);
    constexpr double degreesPerRadian = 57.29577951308232;
    rotation = orvVector(rotation.x * degreesPerRadian, rotation.y * degreesPerRadian, rotation.z * degreesPerRadian);
    // Rounding in the matrix products leaves tiny remainders, which are shown as a clean 0.
    constexpr double tiny = 9.999999747378752e-06;
    if (std::fabs(translation.x) < tiny)
        translation.x = 0;
    if (std::fabs(translation.y) < tiny)
        translation.y = 0;
    if (std::fabs(translation.z) < tiny)
        translation.z = 0;
    // The smallest absolute scale becomes the common factor. A scale of (-2, 4, 6) gives 2 and
    // (-1, 2, 3), so signs stay in the vector. A factor of 0 cannot be divided out, and the scale
    // is then returned unchanged.
    uniform = std::min({std::fabs(float(scale.x)), std::fabs(float(scale.y)), std::fabs(float(scale.z))});
    if (uniform != 0.0f)
        scale = orvVector(scale.x / uniform, scale.y / uniform, scale.z / uniform);
    return true;
}

bool PSceneModel::setNodeTransform(PNode *node, const orvVector &scale, const double rotation[3],
                                   const orvVector &translation, float uniform)
{
    // The target matrix is put together by scaling, rotating and translating in this order;
    // changing the order would give another matrix from the same numbers.
    orvMatrix m;
    m.scale(uniform * scale.x, uniform * scale.y, uniform * scale.z);
    m.rotate_deg(rotation[0], rotation[1], rotation[2]);
    m.translate(translation.x, translation.y, translation.z);
    PNode *n = node->transformOwner();
    orvMatrix baseInverse, localInverse;
    // Both inverses are needed before anything is stored. If one does not exist, the node is
    // unchanged and the answer is false.
    if (!n->base.get_inverse(baseInverse) || !n->local.get_inverse(localInverse))
        return false;
    // The step d is chosen so that the new local times base is exactly m: d * local * base = m *
    // inverse(base) * inverse(local) * local * base = m. The world matrix takes the same step, so
    // both stay in agreement.
    const orvMatrix d = m * baseInverse * localInverse;
    n->world = d * n->world;
    n->local = d * n->local;
    applyTransform(n, d, true, false);
    return true;
}

void PSceneModel::setNodeMatrices(PNode *node, const orvMatrix &world, const orvMatrix &local)
{
    PNode *n = node->transformOwner();
    orvMatrix oldInverse;
    if (!n->local.get_inverse(oldInverse))
        return;
    // Worked out from the old local matrix before that is overwritten. applyTransform needs this
    // step for lights and merged groups, which are moved by a difference and not set to a final
    // matrix.
    const orvMatrix d = local * oldInverse;
    n->world = world;
    n->local = local;
    applyTransform(n, d, true, false);
}

bool PSceneModel::transformNode(PNode *node, const orvMatrix &m, bool fast)
{
    PNode *n = node->transformOwner();
    // The node's own matrices are changed before applyTransform is called, since that reads them
    // as the new state.
    n->world = m * n->world;
    n->local = m * n->local;
    applyTransform(n, m, true, fast);
    return true;
}

// Carries a transform that is already stored in the node to the engine and down the tree. With
// push set, the node is the one being moved and m is the step. Without it, the node lies below a
// moved one, and objects and groups only recompute their world matrix with m as the matrix from
// above.
void PSceneModel::applyTransform(PNode *node, const orvMatrix &m, bool push, bool fast)
{
    switch (node->kind) {
    case PNode::Light:
        if (renderApi && node->item && node->item->light() && node->item->light()->object)
            renderApi->multiply_object_transform(node->item->light()->object, m, fast);
        return;
    case PNode::Group:
        // Callers have changed the merged node's own matrices but not those of its members, so
        // each member is updated here and then pushed as if it had been moved alone.
        if (node->mergedGroup) {
            // The members are the engine objects; the parent's group must not move.
            if (push)
                for (PNode *member : node->children) {
                    member->world = m * member->world;
                    member->local = m * member->local;
                    applyTransform(member, m, true, fast);
                }
            return;
        }
        if (push) {
            if (renderApi && node->engineGroup())
                renderApi->set_group_transform(node->engineGroup(), m, fast);
            node->postTransformationChanged();
        } else {
            // The engine moves the contents of a group together with the group. Here only the
            // node's stored matrix is brought up to date, from its own local and base and the
            // matrix handed down.
            node->world = node->local * node->base * m;
        }
        for (PNode *child : node->children)
            applyTransform(child, node->world, false, fast);
        return;
    case PNode::Instance:
        for (PNode *child : node->children)
            applyTransform(child, m, false, fast);
        // An instance is an engine object with an id as well, so after its children it is handled
        // like one.
        [[fallthrough]];
    case PNode::Object:
        // A material part has no transform of its own to set; it belongs to an object that is
        // moved as a whole.
        if (node->materialPart)
            return;
        if (push) {
            if (renderApi)
                renderApi->set_object_transform(node->objid, node->world, node->local, fast);
            node->postTransformationChanged();
        } else {
            node->world = node->local * node->base * m;
        }
        return;
    default:
        for (PNode *child : node->children)
            applyTransform(child, m, false, fast);
        return;
    }
}

void PSceneModel::resetNodeTransforms(const std::vector<PNode *> &nodes)
{
    PUndo *u = undoStack();
    if (u)
        u->beginGroup();
    // record is true just for the nodes asked for. The old matrices are stored before the change,
    // which is what undo needs to go back to.
    std::function<void(PNode *, bool)> reset = [&](PNode *n, bool record) {
        if (record && u) {
            PUndo_elem *e = u->push(PUndo::ResetTransform, 0, n);
            e->world = n->world;
            e->local = n->local;
        }
        if (n->kind == PNode::Group || n->kind == PNode::Object || n->kind == PNode::Instance) {
            orvMatrix r;
            // The inverse of the local matrix is the step that cancels it. With a local shift of 5
            // along x the step is -5: the local matrix becomes the identity and the world matrix
            // loses the same 5. A matrix without an inverse leaves the node as it is.
            if (!n->local.get_inverse(r))
                return;
            n->local = orvMatrix();
            n->world = r * n->world;
            applyTransform(n, r, true, false);
            return;
        }
        // Kinds without a transform to reset pass the request on to their children, under the undo
        // element already pushed for the node at the top.
        for (PNode *child : n->children)
            reset(child, false);
    };
    for (PNode *node : nodes)
        reset(node->transformOwner(), true);
    if (u)
        u->endGroup();
}

// Moves the nodes as one block: a common box gives one shift for all of them, so their distances
// stay the same. False means that none of the nodes had a box, and nothing has been moved or
// recorded.
bool PSceneModel::moveNodesToGround(const std::vector<PNode *> &nodes, bool drop, bool centre)
{
    const double big = double(1e20f);
    // Starts as an inside-out box, so that the first real box replaces both corners.
    orvVector lo(big, big, big), hi(-big, -big, -big);
    bool found = false;
    // The call stands before "|| found" for a reason: the other way round, the first hit would
    // stop the remaining boxes from being added.
    for (PNode *n : nodes)
        found = n->boundingBox(lo, hi) || found;
    if (!found)
        return false;
    // For a box from (2, 3, 4) to (6, 7, 8), centring shifts by (-4, 0, -6) and dropping by (0,
    // -3, 0). The block then reaches from -2 to 2 in x and z and stands on height 0.
    orvMatrix m;
    if (centre)
        m.translate(-(lo.x + hi.x) / 2, 0, -(lo.z + hi.z) / 2);
    if (drop)
        m.translate(0, -lo.y, 0);
    PUndo *u = undoStack();
    if (u)
        u->beginGroup();
    for (PNode *node : nodes) {
        PNode *n = node->transformOwner();
        const orvMatrix w = n->world;
        if (u) {
            PUndo_elem *e = u->push(PUndo::MoveModel, 0, n);
            e->world = n->world;
            e->local = n->local;
        }
        orvMatrix wInverse;
        if (!w.get_inverse(wInverse))
            continue;
        // The shift m is meant in world space, while the matrices are changed by multiplying from
        // the left. With d = w * m * inverse(w), d * w equals w * m, the old world matrix followed
        // by the shift.
        const orvMatrix d = w * m * wInverse;
        n->local = d * n->local;
        n->world = d * n->world;
        applyTransform(n, d, true, false);
    }
    if (u)
        u->endGroup();
    return true;
}

namespace {
// The object itself, or the nearest owner flagged as an instance.
orvObject *instanceOwner(orvObject *object)
{
    // The same climb as in nodeByEngineObjectId, but giving the engine object. Null in gives null
    // out, which the callers use for an unknown id.
    for (orvObject *o = object ? object->owner : nullptr; o && o != object; o = o->owner)
        if (o->flags & ORV_OBJECT_INSTANCE)
            return o;
    return object;
}

bool engineBounds(orvObject *o, orvVector &min, orvVector &max)
{
    // On false the two corners are left as the caller set them.
    if (!o)
        return false;
    double lo[3], hi[3];
    o->bounds(lo, hi);
    min = {lo[0], lo[1], lo[2]};
    max = {hi[0], hi[1], hi[2]};
    return true;
}
} // namespace

bool PSceneModel::objectBounds(int objectId, orvVector &min, orvVector &max)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    return engineBounds(scene ? orv_object_from_id(scene, objectId) : nullptr, min, max);
}

// Unlike objectBounds, this measures the enclosing instance when there is one, so an inner part
// answers with the extent of the whole instance.
bool PSceneModel::objectBoundsOfOwner(int objectId, orvVector &min, orvVector &max)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    return engineBounds(instanceOwner(scene ? orv_object_from_id(scene, objectId) : nullptr), min, max);
}

// Sets the given world matrix on the object or its enclosing instance and makes its local matrix
// the identity. An unknown id is not an error: the answer is true and nothing happens.
bool PSceneModel::moveObjectToGround(int objectId, const orvMatrix &world)
{
    orvScene *scene = renderApi ? renderApi->get_scene() : nullptr;
    orvObject *owner = instanceOwner(scene ? orv_object_from_id(scene, objectId) : nullptr);
    if (!owner)
        return true;
    orvMatrix local;
    local.make_identity();
    PNode *node = nodeByObjectId(owner->id);
    if (node) {
        node->world = world;
        node->local = local;
    }
    renderApi->set_object_transform(owner->id, world, local, false);
    // Sent only after the engine has the new matrices, so the node's follow-up work sees the moved
    // object. An engine object without a node is moved all the same.
    if (node)
        node->postTransformationChanged();
    return true;
}

void PSceneModel::nodeCenter(PNode *node, orvVector &centre)
{
    const double big = double(1e20f);
    orvVector lo(big, big, big), hi(-big, -big, -big);
    // If no box is added, the starting corners cancel out and the centre is the origin: (1e20 -
    // 1e20) / 2 = 0.
    node->boundingBox(lo, hi);
    centre = orvVector((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
}

// ---- materials ----------------------------------------------------------------------------

PNode *PSceneModel::assignMaterial(int materialId, int objectId, bool copy, bool mark, bool recordUndo, bool allUsers)
{
    PNode *node = nodeByObjectId(objectId);
    if (!node || !renderApi)
        return nullptr;
    // Kept before anything is assigned, since takeMaterial gives the node its new material. The
    // old id is needed twice: to find the other users and for the undo element.
    const int old = node->mat_id;
    int id = materialId;
    if (copy) {
        // The clone is made first, and from here on only its id counts. When cloning fails the
        // object keeps its material.
        id = renderApi->clone_material(materialId, 32);
        if (id == -1)
            return nullptr;
    }
    orvScene *scene = renderApi->get_scene();
    orvMaterial *m = scene ? orv_material_get(scene, id) : nullptr;
    if (!m)
        return nullptr;
    // Either each use of the old material in the tree is switched, or just this object. The second
    // way can be refused by the engine, and then neither the node nor the undo stack has changed.
    if (allUsers)
        replaceMaterial(old, id, recordUndo);
    else if (!renderApi->assign_material(id, objectId))
        return nullptr;
    node->takeMaterial(id, m, mark, hub);
    if (recordUndo)
        if (PUndo *u = undoStack()) {
            PUndo_elem *e = u->push(PUndo::MaterialAssign, 0, node);
            e->materialId = old;
            e->objectId = objectId;
        }
    return node;
}

PNode *PSceneModel::assignClonedMaterial(int materialId, int objectId, bool mark, bool recordUndo)
{
    PNode *node = nullptr;
    // With allUsers set, replaceMaterial and assignMaterial can both record undo elements; the
    // group makes them one step.
    inOneUndoStep(undoStack(), [&] { node = assignMaterial(materialId, objectId, true, mark, recordUndo, true); });
    return node;
}

int PSceneModel::callApiSlot80(int materialId, int mode)
{
    // Without an API the answer is -1, the same value callers here read as a failed clone.
    return renderApi ? renderApi->clone_material(materialId, mode) : -1;
}

bool PSceneModel::replaceMaterial(int oldId, int newId, bool recordUndo)
{
    for (PNode *n : topNodes)
        n->replaceMaterialRecursive(oldId, newId, recordUndo);
    return true;
}

void PSceneModel::collectUsedMaterials(std::set<int> &ids) const
{
    for (const PNode *n : topNodes)
        n->collectMaterials(ids);
}

bool PSceneModel::materialNameUsed(const char *utf8) const
{
    return std::any_of(topNodes.begin(), topNodes.end(), [utf8](const PNode *n) { return n->usesMaterialName(utf8); });
}

// Goes by the material id alone; the kind of a node is not passed on. Results are gathered in the
// caller's vector across the top nodes.
void PSceneModel::collectNodesByKind(std::vector<PNode *> &out, int materialId)
{
    for (PNode *n : topNodes)
        n->collectNodesWithMaterial(out, materialId);
}

void PSceneModel::applyToAll(std::set<std::pair<QString, QString>> &pairs) const
{
    // Changes nothing in the tree: it only gathers name pairs, and the set drops repeated ones.
    for (const PNode *n : topNodes)
        n->collectMaterialNamePairs(pairs);
}

void PSceneModel::applyInUndoGroup(int materialId, const std::vector<int> &ids)
{
    inOneUndoStep(undoStack(), [&] {
        // materialId is the material to assign, and ids names those whose users receive it. The
        // changes of the whole tree form one undo step.
        for (PNode *n : topNodes)
            n->assignMaterialWhereUsed(materialId, ids);
    });
}

// Finds a free material name by trying the source name and then numbered forms. The result is the
// number used, so 0 means that the name itself was free. After 4095 failed numbers the output
// holds the last name tried, which is taken, and the result is -1.
int PSceneModel::uniqueMaterialName(orvScene *scene, const char *source, QByteArray &output)
{
    const QByteArray src(source ? source : "");
    // An existing number is replaced, not extended: "Chrome" leads to "Chrome #1", and "Chrome #3"
    // also leads to "Chrome #1" when both of the names before it are taken or tried first.
    const qsizetype hash = src.lastIndexOf('#');
    QByteArray candidate;
    for (int i = 0; i <= 4095; ++i) {
        if (i == 0)
            candidate = src;
        else if (hash < 0)
            candidate = src + " #" + QByteArray::number(i);
        else
            candidate = src.left(hash + 1) + QByteArray::number(i);
        if (!orv_material_find(scene, candidate.constData(), ORV_MATERIALS_ALL)) {
            output = candidate;
            return i;
        }
    }
    output = candidate;
    orv_warning("Cannot create unique material for \"%s\"\n", src.constData());
    return -1;
}

// ---- animations ---------------------------------------------------------------------------

struct PSceneModel::MappingRun {
    // State shared by one pass over the tree. patterns[k] belongs to entries[k], so both must keep
    // the same order and length, and the rules pointed to must outlive the run.
    orvScene *scene = nullptr;
    const std::vector<PMaterialTemplateRule> *entries = nullptr;
    std::vector<QRegularExpression> patterns;
    std::map<QString, int> copies; // target name -> id of the copy made in this run
    bool recordUndo = false;
};

// The entry a node matches first, -1 for none.
int PSceneModel::matchMapping(const MappingRun &run, PNode *node) const
{
    QString materialName;
    bool hasMaterial = false;
    // Only objects with a material can match a rule by material; a rule for part names can match a
    // node of any kind.
    if (node->kind == PNode::Object && node->mat_id != -1)
        if (orvMaterial *m = orv_material_get(run.scene, node->mat_id)) {
            hasMaterial = true;
            QByteArray name(m->name ? m->name : "");
            // A material the engine put in place of another still maps as the one it replaced.
            for (std::size_t i = mappingSourceNames.size(); i-- > 0;)
                if (mappingSourceNames[i] == name && i < mappingTargetNames.size()) {
                    name = mappingTargetNames[i];
                    // The search runs from the end of the list, so if a name was put in more than
                    // once, the latest entry decides.
                    break;
                }
            materialName = QString::fromUtf8(name);
        }
    // "Chrome #3" also maps as "Chrome": numbered copies follow the entry of their original.
    QString unnumbered;
    const qsizetype hash = materialName.lastIndexOf(QLatin1Char('#'));
    if (hash >= 1) {
        const QString digits = materialName.mid(hash + 1);
        bool allDigits = !digits.isEmpty();
        for (QChar c : digits)
            allDigits = allDigits && c.isDigit();
        // For "Chrome #3" the sign is at index 7 and the first 6 characters are kept, which drops
        // the space along with the number. "Paint #2b" is not shortened, since what follows the
        // sign is not a number throughout.
        if (allDigits)
            unnumbered = materialName.left(hash - 1);
    }
    const std::vector<PMaterialTemplateRule> &entries = *run.entries;
    // The order of the rules is their priority. Within one rule the material is tried before the
    // part name.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const PMaterialTemplateRule &e = entries[k];
        const QRegularExpression &rx = run.patterns[k];
        if ((e.flag & PMaterialTemplateRule::SourceMaterial) && hasMaterial &&
            (rx.match(materialName).hasMatch() || (!unnumbered.isEmpty() && rx.match(unnumbered).hasMatch())))
            return int(k);
        // A part name is compared literally, ignoring case, and the pattern is used only if the
        // rule contains "*". A part called "Door [left]" is thus found by a rule of the same text,
        // although the brackets would form a set in a pattern.
        if ((e.flag & PMaterialTemplateRule::SourcePart) &&
            (e.src.compare(node->name, Qt::CaseInsensitive) == 0 ||
             (e.src.contains(QLatin1Char('*')) && rx.match(node->name).hasMatch())))
            return int(k);
    }
    return -1;
}

// Applies the best rule to a node and hands it down to the children. With rule 0 for "Wheel*" and
// a last rule "*", a group "Wheel L" takes rule 0; its child "Rim" matches only the last rule and
// therefore also gets rule 0.
void PSceneModel::applyMappingTo(MappingRun &run, PNode *node, int inherited)
{
    const int last = int(run.entries->size()) - 1;
    int entry = matchMapping(run, node);
    // The last entry is the catch-all: an entry inherited from above wins over it.
    if (entry == -1 || (entry == last && inherited != -1))
        entry = inherited;
    if (entry != -1 && node->kind == PNode::Object && node->mat_id != -1) {
        const QString &target = (*run.entries)[std::size_t(entry)].dst;
        const QByteArray targetUtf8 = target.toUtf8();
        // When the scene has no material of the target name, the node keeps what it has. The rule
        // is still handed to the children.
        if (orvMaterial *source = orv_material_find(run.scene, targetUtf8.constData(), ORV_MATERIALS_ALL)) {
            // One copy per target serves the whole run, so nodes with the same target share a
            // material. A failed copy is remembered as -1, which keeps the run from trying it
            // again for each node.
            auto it = run.copies.find(target);
            if (it == run.copies.end()) {
                QByteArray unique;
                uniqueMaterialName(run.scene, source->name, unique);
                orvMaterial *copy = orv_material_clone(run.scene, source, unique.constData(), 32);
                it = run.copies.emplace(target, copy ? copy->id : -1).first;
            }
            if (it->second != -1)
                node->setMaterialId(it->second, run.recordUndo, true);
        }
    }
    for (PNode *child : node->children)
        applyMappingTo(run, child, entry);
}

void PSceneModel::applyMaterialMapping(PNode *start, const PMaterialTemplate &materialTemplate, bool oneUndoGroup)
{
    if (!renderApi || !renderApi->get_scene())
        return;
    orvRT_api *general = hub && hub->renderContext && hub->renderContext->generalApi ? hub->renderContext->generalApi
                                                                                      : renderApi;
    // The template's materials have to be in the scene before the run, because the targets are
    // looked up there by name.
    PMaterialTemplate::loadMaterials(materialTemplate.path, general);
    MappingRun run;
    run.scene = renderApi->get_scene();
    const std::vector<PMaterialTemplateRule> entries = materialTemplate.rules;
    run.entries = &entries;
    // Compiled once here, since each node of the tree is tested against the rules.
    for (const PMaterialTemplateRule &e : entries)
        run.patterns.push_back(PWildcardExpression(e.src));
    // Without the undo group the material changes are not recorded at all, rather than recorded
    // one by one.
    run.recordUndo = oneUndoGroup;
    if (!start)
        start = root();
    if (!start)
        return;

    renderApi->pause(true, true);
    // The engine lists what was replaced and what replaced it; a template knows the parts
    // by what they were, so the replacement is the source and the replaced name the target.
    orvRT_name_list replaced, replacements;
    renderApi->get_material_mapping_lists(&replaced, &replacements);
    // These lists are members and still hold the names of the previous run.
    mappingSourceNames.clear();
    mappingTargetNames.clear();
    for (int i = 0; i < replaced.count; ++i)
        mappingTargetNames.emplace_back(replaced.names[i] ? replaced.names[i] : "");
    for (int i = 0; i < replacements.count; ++i)
        mappingSourceNames.emplace_back(replacements.names[i] ? replacements.names[i] : "");
    // The names were copied into the byte arrays above, so the engine's lists can be released
    // before the run.
    orvRT_name_list_clear(&replaced);
    orvRT_name_list_clear(&replacements);

    PUndo *u = oneUndoGroup ? undoStack() : nullptr;
    if (u)
        u->beginGroup();
    applyMappingTo(run, start, -1);
    if (u)
        u->endGroup();
    renderApi->pause(false, false);
    start->refreshMaterialColumns();
}

// Gives an id above the highest known one. With ids 1 and 4 and nextId at 3, the highest wins and
// the result is 5. The id is entered at once, so the next call gives another.
int PSceneModel::nextAnimationId()
{
    if (!animationIds.empty() && *animationIds.rbegin() >= nextId)
        nextId = *animationIds.rbegin() + 1;
    animationIds.insert(nextId);
    return nextId;
}

void PSceneModel::noteAnimationId(int id)
{
    animationIds.insert(id);
    // Based on the number of ids, which can be too low when there are gaps: ids 1, 2 and 7 give 4.
    // nextAnimationId corrects this against the highest id before it hands one out.
    nextId = int(animationIds.size()) + 1;
}

void PSceneModel::countInstaller(const char *installer)
{
    if (!installer)
        return;
    // The names must match exactly, and an installer of another name is not counted.
    // installerCount reads these counters back under the same names, and rebuild sets them to 0.
    const QByteArray n(installer);
    if (n == "translation")
        ++translationCount;
    else if (n == "rotation")
        ++rotationCount;
    else if (n == "turntable")
        ++turntableCount;
    else if (n == "orbit")
        ++orbitCount;
    else if (n == "dolly")
        ++dollyCount;
}

void PSceneModel::nodesWithAnimationId(std::vector<PNode *> &out, int id, bool includeDeleted)
{
    out.clear();
    for (PNode *n : topNodes)
        n->collectAnimationsWithId(out, id, includeDeleted);
    // The cameras are searched only when the tree has no node with this id, so results from the
    // two are not mixed.
    if (out.empty())
        for (PNode *n : cameraNodes)
            n->collectAnimationsWithId(out, id, includeDeleted);
}

orvGroup_item *PSceneModel::makeItem()
{
    // Each item is allocated on its own and owned by the list, so the pointer given out stays good
    // when the list grows.
    madeItems.push_back(std::make_unique<orvGroup_item>());
    orvGroup_item *made = madeItems.back().get();
    *made = orvGroup_item{};
    return made;
}

bool PSceneModel::copyAnimationToClipboard(PNode *node)
{
    if (!node || node->kind != PNode::Animation)
        return false;
    // Copies the fields pasting needs instead of the node's place in the tree, so parent, children
    // and tree item stay out. The item is still the source's engine item, not a copy of it.
    clipboard.kind = node->kind;
    clipboard.item = node->item;
    clipboard.name = node->name;
    clipboard.hide = node->hide;
    clipboard.del = node->del;
    clipboard.objid = node->objid;
    clipboard.mat_id = node->mat_id;
    clipboard.sceneModel = this;
    clipboardValid = true;
    return true;
}

bool PSceneModel::clipboardAnimationFlags(bool &cameraKind, bool &objectKind) const
{
    // Both answers are reset first, so an empty clipboard reports false for each kind.
    cameraKind = objectKind = false;
    if (clipboardValid)
        clipboard.animationFlags(cameraKind, objectKind);
    return clipboardValid;
}

namespace {

// Sets parameters by name in the installer and also in the data of an animation that already
// exists. Each pointer must lead to a value of the parameter's own type, because the bytes are
// copied as they are.
void setParameters(PNode *node, std::initializer_list<std::pair<const char *, const void *>> values)
{
    orvAnimation *record = node ? node->engineAnimation() : nullptr;
    if (!record || !record->installer)
        return;
    for (const auto &[name, value] : values) {
        record->installer->set_parameter(name, value);
        // Without a data block the installer's values are all there is to set.
        if (!record->data)
            continue;
        for (int i = 0; i < record->installer->parameter_count(); ++i) {
            const char *n = nullptr;
            int type = 0, offset = 0, size = 0;
            // Finds where the parameter lies in the data block. Only sizes from 1 to 4 bytes are
            // copied, which fits the int and float values passed in here and keeps the copy from
            // reading past them.
            if (orv_parameter_data(record->installer, i, &n, &type, &offset, &size) && n && std::strcmp(n, name) == 0 &&
                size > 0 && size <= 4) {
                std::memcpy(static_cast<unsigned char *>(record->data) + offset, value, std::size_t(size));
                break;
            }
        }
    }
}

PNode *findAnimation(PNode *start, const char *name)
{
    PNode *found = start ? start->findByName(QString::fromLatin1(name)) : nullptr;
    // The name may belong to an ordinary part of the model, which is then not taken for an
    // animation.
    return found && found->kind == PNode::Animation ? found : nullptr;
}

void revive(PNode *node)
{
    // Takes back the deleted mark in both places where hideVrHelperNodes sets it, the engine's
    // record and the node.
    if (orvAnimation *record = node->engineAnimation())
        record->flags &= ~ORV_ANIMATION_DELETED;
    node->del = false;
}

} // namespace

// Sets up a turntable from two helper animations, one turning the model and one tilting the active
// camera, and suspends the other animations. It needs exactly one top node. Without an active
// camera only the model's helper is set up.
bool PSceneModel::setVrAnimation(int hframes, int vframes, float objectBegin, float objectEnd, float cameraBegin,
                                 float cameraEnd)
{
    if (topNodes.size() != 1)
        return false;
    turntableAnimationMode = true;
    PNode *r = root();
    PNode *object = findAnimation(r, "__vro__");
    // An existing helper is reused, so repeated turntables do not pile up animations under the
    // same name.
    if (!object)
        object = r->createAnimation("vr_object", "__vro__", false, false);
    // The parameters go to a new helper as well as to one kept from the last turntable.
    if (object) {
        revive(object);
        const int centre = 2;
        setParameters(object, {{"begin_angle", &objectBegin}, {"end_angle", &objectEnd}, {"hframes", &hframes},
                               {"center_mode", &centre}});
    }
    if (activeCamera) {
        PNode *camera = findAnimation(activeCamera, "__vrc__");
        if (!camera)
            camera = activeCamera->createAnimation("vr_camera", "__vrc__", false, false);
        if (camera) {
            revive(camera);
            // The inclination of the view: the direction's downward angle.
            float inclination = 0.0f;
            if (orvCamera *view = renderApi ? renderApi->get_active_camera() : nullptr) {
                const double *d = view->direction;
                const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                if (length > 0)
                    inclination = float(std::asin(std::clamp(-d[1] / length, -1.0, 1.0)) * 57.29577951308232);
            }
            // The caller's angles are absolute, while the helper turns the camera from where it
            // is. With the view tilted down by 30 degrees, a range from 0 to 90 becomes -30 to 60.
            const float begin = cameraBegin - inclination, end = cameraEnd - inclination;
            setParameters(camera, {{"begin_angle", &begin}, {"end_angle", &end}, {"hframes", &hframes},
                                   {"vframes", &vframes}});
        }
    }
    r->suspendOtherAnimations();
    return true;
}

bool PSceneModel::hideVrHelperNodes()
{
    if (topNodes.size() != 1)
        return false;
    PNode *r = root();
    if (turntableAnimationMode)
        r->resumeAnimations();
    PTimelineContext *timeline = hub ? hub->timelineContext : nullptr;
    auto retire = [&](PNode *node) {
        // The helper is only marked as deleted and hidden, not destroyed, so that the next
        // setVrAnimation can find and revive it.
        if (orvAnimation *record = node->engineAnimation())
            record->flags |= ORV_ANIMATION_DELETED;
        node->del = true;
        if (timeline)
            timeline->removeAnimation(static_cast<PNode_animation *>(node), true);
        if (node->treeItem)
            node->treeItem->setHidden(true);
    };
    PNode *object = findAnimation(r, "__vro__");
    if (!object)
        return false;
    retire(object);
    if (activeCamera) {
        PNode *camera = findAnimation(activeCamera, "__vrc__");
        if (!camera)
            return false;
        retire(camera);
    }
    if (renderApi)
        renderApi->set_animation_time(0.0f);
    return true;
}

int PSceneModel::installerCount(const char *installer) const
{
    const QByteArray n(installer ? installer : "");
    if (n == "translation")
        return translationCount;
    if (n == "rotation")
        return rotationCount;
    if (n == "turntable")
        return turntableCount;
    if (n == "orbit")
        return orbitCount;
    if (n == "dolly")
        return dollyCount;
    return 0;
}

PNode *PSceneModel::pasteAnimation(PNode *target, bool link, bool keepName)
{
    // An empty clipboard gives null, as after a rebuild, which clears it.
    if (!clipboardValid || !target)
        return nullptr;
    return target->copyAnimation(target, &clipboard, link, false, -1, keepName);
}

namespace {

// The nodes owner by owner, each owner's in the order of its children; then grouped by
// animation id, every live node of a used id joining its group.
std::map<int, std::vector<PNode *>> animationGroups(PSceneModel &model, const std::vector<PNode *> &nodes)
{
    // Owners are listed in the order in which the given nodes first mention them. Nodes without a
    // parent drop out here.
    std::vector<PNode *> owners;
    for (PNode *n : nodes)
        if (n && n->parent && std::find(owners.begin(), owners.end(), n->parent) == owners.end())
            owners.push_back(n->parent);
    std::vector<PNode *> ordered;
    for (PNode *owner : owners)
        for (PNode *child : owner->children)
            if (std::find(nodes.begin(), nodes.end(), child) != nodes.end())
                ordered.push_back(child);
    std::map<int, std::vector<PNode *>> groups;
    for (PNode *n : ordered) {
        const int id = n->animationId();
        std::vector<PNode *> &group = groups[id];
        // An id of -1 means that an animation is linked to no other. Such nodes share one group
        // only for convenience, and no further nodes are looked up for them.
        if (id == -1) {
            group.push_back(n);
            continue;
        }
        // Linked animations are handled together even if just one of them was passed in. If A and
        // B both have id 3 and only A is given, the group holds both; the test below keeps a node
        // from entering twice when both are given.
        std::vector<PNode *> linked;
        model.nodesWithAnimationId(linked, id, false);
        for (PNode *l : linked)
            if (std::find(group.begin(), group.end(), l) == group.end())
                group.push_back(l);
    }
    return groups;
}

} // namespace

void PSceneModel::duplicateAnimations(const std::vector<PNode *> &nodes, std::vector<PNode *> *output)
{
    if (nodes.empty())
        return;
    PUndo *u = undoStack();
    if (u)
        u->beginGroup();
    for (auto &[id, group] : animationGroups(*this, nodes)) {
        // The copies of one linked group get one new id, so they are linked to each other but not
        // to their originals. Unlinked ones stay unlinked.
        const int newId = id == -1 ? -1 : nextAnimationId();
        for (PNode *n : group)
            if (PNode *copy = n->duplicateCopy(newId); copy && output)
                output->push_back(copy);
    }
    if (u)
        u->endGroup();
}

void PSceneModel::mirrorAnimations(const std::vector<PNode *> &nodes, std::vector<PNode *> *output)
{
    if (nodes.empty())
        return;
    // The groups are complete before the time range is measured, because linked nodes that were
    // not passed in count towards it too.
    const auto groups = animationGroups(*this, nodes);
    float a = 0, e = 0;
    bool first = true;
    for (const auto &[id, group] : groups)
        for (PNode *n : group) {
            const float start = n->animationStart(), end = start + n->animationDuration();
            a = first ? start : std::min(a, start);
            e = first ? end : std::max(e, end);
            first = false;
        }
    // Here a is the earliest start and e the latest end, and b is a reflected about e. With
    // animations from 2 to 5 seconds, b is 2 + 2 * 3 = 8, so the mirrored run has the 3 seconds
    // after the original to fill.
    const float b = a + 2 * (e - a);
    PUndo *u = undoStack();
    if (u)
        u->beginGroup();
    for (const auto &[id, group] : groups) {
        const int newId = id == -1 ? -1 : nextAnimationId();
        for (PNode *n : group)
            if (PNode *copy = n->mirrorCopy(a, b, newId); copy && output)
                output->push_back(copy);
    }
    if (u)
        u->endGroup();
}

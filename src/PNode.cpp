// Scene nodes: building from the engine hierarchy, and the edits that write through to the
// engine records or the render API and record their undo elements.
#include "PNode.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "material_manager.h"
#include "project/PSceneTreeWidgetItem.h"
#include "timeline/PTimelineContext.h"

#include <orv/orvrender.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The text for a node's kind in dump. The kind is used as an index, so the table has to keep the
// order of the kind values; 0 to 6 have a name, and anything else, such as 7 or -1, reads
// "unknown".
const char *kindName(int kind)
{
    static const char *const names[] = {"animation", "group", "object", "accel", "instance", "camera", "light"};
    return kind >= 0 && kind <= 6 ? names[kind] : "unknown";
}

// Names and texts in the engine's records are released with orv_free before they are replaced, so
// their replacements come from the engine's own duplicate function and not from Qt or new.
char *heapCopy(const QString &text)
{
    // The temporary byte array lives until the end of this statement, long enough for the engine
    // to copy from it.
    return orv_string_dup(text.toUtf8().constData());
}

// The nearest object up the owner links that is an instance, the object itself when none.
orvObject *transformSource(orvObject *object)
{
    // The walk starts at the owner, so an instance passed in does not find itself but an instance
    // further up, if there is one.
    for (orvObject *o = object ? object->owner : nullptr; o; o = o->owner) {
        if (o->flags & ORV_OBJECT_INSTANCE)
            return o;
        // Owner links can lead back to the object they started from; without this test such a ring
        // would keep the loop running.
        if (o == object)
            break;
    }
    return object;
}

// Visibility of one material part. A forced-visible part counts as visible even with the hidden or
// deleted flag set, while buildFromObject still reads its deleted state from the flag alone.
bool partHidden(const orvMaterial_part &part)
{
    return (part.flags & (ORV_PART_HIDDEN | ORV_PART_DELETED)) && !(part.flags & ORV_PART_FORCED_VISIBLE);
}

// The material parts of an object. The engine keeps part records only for meshes it split
// by material; an object that was never split has its materials and no parts, and stands
// for one part per material (the object's flags carry its visibility).
std::vector<orvMaterial_part> materialParts(const orvObject *object)
{
    // The result holds copies of the records, but their names still point at the strings of the
    // engine's parts or materials.
    std::vector<orvMaterial_part> parts;
    if (object->part_count > 0 && object->parts) {
        parts.assign(object->parts, object->parts + object->part_count);
        return parts;
    }
    // Empty material slots are skipped, so the list can be shorter than material_count: three
    // slots with one null give two parts, and with two nulls the object is treated as one with a
    // single material.
    if (object->material_count > 1 && object->materials) {
        for (int k = 0; k < object->material_count; ++k)
            if (const orvMaterial *m = object->materials[k])
                parts.push_back(orvMaterial_part{m->name, 0, m->id, 0, 0});
        return parts;
    }
    // An object without any material leaves the list empty, which buildFromObject handles
    // differently from a list of one.
    if (object->material)
        parts.push_back(orvMaterial_part{object->material->name, 0, object->material->id, 0, 0});
    return parts;
}

// The object an instance of an accel stands for when animations or names are written.
orvObject *instancedFirstObject(orvObject *object)
{
    // The accel has to be the direct owner of the instance. In every other case, and for an accel
    // that contains nothing, the result is null and the callers go on with the object they had.
    if (object && (object->flags & ORV_OBJECT_INSTANCE) && object->owner && (object->owner->flags & ORV_OBJECT_ACCEL))
        return object->owner->contained;
    return nullptr;
}

} // namespace

PNode::PNode(PSceneModel *model) : sceneModel(model) {}

// A node owns its children, so deleting the root frees the whole tree. Its row belongs to the tree
// widget and is only cut loose here.
PNode::~PNode()
{
    // A row that outlives its node (the tree is rebuilt after the model) must not reach back.
    if (treeItem)
        treeItem->forgetNode();
    for (PNode *child : children)
        delete child;
}

// Null for a node without a model. Scene, engine record and undo lookups all lead back to the
// model, so callers test the result before each use.
orvRT_api *PNode::api() const
{
    return sceneModel ? sceneModel->api() : nullptr;
}

orvScene *PNode::scene() const
{
    orvRT_api *a = api();
    return a ? a->get_scene() : nullptr;
}

PUndo *PNode::undoStack() const
{
    return sceneModel ? sceneModel->undoStack() : nullptr;
}

// The engine group this node may write to. A merged group answers null on purpose: it carries its
// parent's item, and a write through that would change the parent's record.
orvGroup *PNode::engineGroup() const
{
    if (kind != Group || mergedGroup)
        return nullptr;
    // Nodes from buildFromGroup and addGroup hold their record directly; the item is asked only
    // when that is not set.
    return groupRecord ? groupRecord : item ? item->group() : nullptr;
}

// The engine object behind a node, null for material parts and merged groups because those share
// an object id with other nodes. Group nodes can hold an objid as well, which the test of the kind
// keeps from being taken for an object of their own.
orvObject *PNode::engineObject() const
{
    if ((kind != Object && kind != Accel && kind != Instance) || mergedGroup || materialPart)
        return nullptr;
    // The item's object is used only when its id is the node's. Members of an accel or instance
    // are built without an item and go through the lookup by id below.
    if (item && item->object() && item->object()->id == objid)
        return item->object();
    orvScene *s = scene();
    return s && objid != -1 ? orv_object_from_id(s, objid) : nullptr;
}

// ---- tree building ------------------------------------------------------------------------

void PNode::buildFromGroup(orvScene *sc, orvGroup *group, int objectId, int depth, bool parentCollapseLock)
{
    Q_UNUSED(parentCollapseLock);
    // The lock and the expanded state live in the engine group's flags, so they survive a rebuild
    // of the node tree.
    collapseLocked = group->flags & ORV_GROUP_NO_COLLAPSE;
    expanded = group->flags & ORV_GROUP_EXPANDED;
    name = group->name ? QString::fromUtf8(group->name) : QString();
    const int marker = name.indexOf(QLatin1String(ORV_GROUP_MARKER));
    if (marker >= 0) {
        // Text after the marker can ask for a row that does not collapse. The request is turned
        // into the engine flag, since the node's name loses that text just below.
        if (name.mid(marker).contains(QLatin1String(ORV_GROUP_NOCOLLAPSE_TEXT))) {
            collapseLocked = true;
            group->flags |= ORV_GROUP_NO_COLLAPSE;
        }
        // Only the node's name is shortened here; the name in the engine group keeps the marker
        // and what follows it.
        name.truncate(marker);
    }
    kind = Group;
    item = group->item;
    groupRecord = group;
    // The root at depth 0 has a row and is a model; the groups directly below it are models too.
    // addGroup keeps the same rule by setting model on a group added to a node without a parent.
    if (depth == 0) {
        shown = true;
        model = true;
    }
    if (depth == 1)
        model = true;
    fromObject = false;
    // An unlocked group starts as hidden and turns visible with its first visible child. A locked
    // one starts as visible, so it stays so even when all the objects in it are hidden.
    hide = !collapseLocked;
    del = group->flags & ORV_GROUP_DELETED;
    if (del)
        shown = false;
    mat_id = -1;
    // The id handed in goes down unchanged to every subgroup. registerIds visits a group before
    // its children, so an object node with the same id takes over the map entry.
    objid = objectId;
    world = group->world;
    local = group->local;
    base = group->has_base ? group->base : orvMatrix();

    bool firstChild = true, allHidden = true, singleSplit = false, mixed = false;
    int common = -1;
    for (orvGroup_item *walked = group->items; walked; walked = walked->next) {
        PNode *child = nullptr;
        bool groupChild = false;
        if (walked->type == ORV_ITEM_GROUP) {
            orvGroup *childGroup = walked->group();
            if (!childGroup || !childGroup->enabled)
                continue;
            child = new PNode(sceneModel);
            child->buildFromGroup(sc, childGroup, objectId, depth + 1, collapseLocked);
            groupChild = true;
        } else if (walked->type == ORV_ITEM_OBJECT || walked->type == ORV_ITEM_INSTANCE) {
            orvObject *object = walked->object();
            // Such items get no node, so the children can be fewer than the items of the engine's
            // list.
            if (!object || (object->name && std::strcmp(object->name, "auto2") == 0))
                continue;
            child = new PNode(sceneModel);
            child->buildFromObject(sc, walked, object, depth + 1, false);
            // The group's own object was split into two or more children, which then stand for the
            // group: its row is dropped below unless it is locked.
            singleSplit = child->children.size() >= 2 && object == group->object;
            allHidden = false;
        } else if (walked->type == ORV_ITEM_LIGHT) {
            orvLight *light = walked->light();
            if (!light)
                continue;
            // Lights are finished here and skip the code after the branches, so they take no part
            // in the group's material, hidden or deleted state. Their one matrix serves as both
            // world and local.
            auto *node = new PNode(sceneModel);
            node->kind = Light;
            node->mat_id = light->material ? light->material->id : -1;
            node->name = light->name ? QString::fromUtf8(light->name) : QString();
            node->world = light->matrix;
            node->local = light->matrix;
            node->item = walked;
            node->parent = this;
            node->hide = light->flags & ORV_LIGHT_HIDDEN;
            node->del = light->flags & ORV_LIGHT_DELETED;
            children.push_back(node);
            continue;
        } else if (walked->type == ORV_ITEM_ANIMATION) {
            // addAnimationNode sets the parent and places the node among the children itself;
            // going on to the code below would add it twice.
            addAnimationNode(walked);
            continue;
        } else {
            continue;
        }
        child->item = walked;
        child->parent = this;
        // One child group or object that still exists makes the group count as not deleted,
        // whatever its own flag says.
        if (!child->del)
            del = false;
        if (!child->hide) {
            hide = false;
            if (groupChild)
                allHidden = false;
        }
        // The group shows a material only when its child groups and objects agree. Materials 4, 4
        // give 4; 4, 4, 7 give -1; a child that is itself mixed (-1) next to a 4 gives -1 too.
        if (firstChild) {
            common = child->mat_id;
            firstChild = false;
        } else if (child->mat_id != common) {
            mixed = true;
        }
        children.push_back(child);
    }
    mat_id = mixed ? -1 : common;
    // From depth 2 down, a group with a single child gives up its row and the child stands in its
    // place. Lights and animations count as children here, and a locked group keeps its row.
    if (!collapseLocked && ((children.size() == 1 && depth >= 2) || singleSplit))
        shown = false;
    // A group with no object and no visible subgroup below it counts as hidden even when it is
    // locked, for example one that holds nothing but lights.
    if (allHidden)
        hide = true;
}

// Builds the node of an object, accel or instance together with what it contains. walked is the
// group item that lists the object, null for contained members; instanceMember says that the
// object was reached through an instance. Either the contained objects or the material parts
// become children, and the early returns keep the two ways apart.
void PNode::buildFromObject(orvScene *sc, orvGroup_item *walked, orvObject *object, int depth, bool instanceMember)
{
    fromObject = true;
    objid = object->id;
    name = object->name ? QString::fromUtf8(object->name) : QString();
    mat_id = -1;
    item = walked;
    // The accel flag is tested first, so an object carrying both flags becomes an Accel.
    kind = (object->flags & ORV_OBJECT_ACCEL) ? Accel : (object->flags & ORV_OBJECT_INSTANCE) ? Instance : Object;

    // A plain object inside an instance takes the instance's matrices, because the instance places
    // it in the scene. Accels and instances use their own.
    const orvObject *source = kind == Object ? transformSource(object) : object;
    world = source->transform.world;
    local = source->transform.local;
    base = orvMatrix();

    // Adds nodes for a list of contained objects. One hidden or deleted member marks this node so
    // as well, unlike a group, where one visible child is enough to show it. The material follows
    // the same agreement rule as a group's.
    auto addContained = [&](orvObject *first, bool onlyFirst, int childDepth, bool member) {
        bool firstChild = true, mixed = false;
        int common = -1;
        for (orvObject *c = first; c; c = c->next_contained) {
            auto *child = new PNode(sceneModel);
            child->buildFromObject(sc, nullptr, c, childDepth, member);
            child->parent = this;
            hide = hide || child->hide;
            del = del || child->del;
            if (firstChild) {
                common = child->mat_id;
                firstChild = false;
            } else if (child->mat_id != common) {
                mixed = true;
            }
            children.push_back(child);
            if (onlyFirst)
                break;
        }
        mat_id = mixed ? -1 : common;
    };

    bool partsStep = kind == Object;
    // Accels and instances normally get no row of their own; their members stand for them. The
    // result is a chain of Instance, Accel and Object, which transformOwner, setName and moveTo
    // rely on when they look two parents up.
    if (kind == Accel || kind == Instance) {
        shown = false;
        if (kind == Accel) {
            // An accel outside an instance that contains nothing is treated like a plain object
            // and gets its material parts.
            if (!instanceMember && !object->contained) {
                partsStep = true;
            } else if (!instanceMember && !object->contained->next_contained) {
                addContained(object->contained, false, depth, false);
                return;
            } else {
                // Reached by an accel inside an instance or by one with two or more members. Only
                // the first member gets a node, one level deeper; an empty accel can get here only
                // inside an instance.
                if (object->contained)
                    addContained(object->contained, true, depth + 1, instanceMember);
                else
                    name = QStringLiteral("data");
                return;
            }
        } else if (object->contained) {
            // The members are marked as reached through an instance, which changes how an accel
            // among them is built.
            addContained(object->contained, false, depth, true);
            return;
        } else {
            // An instance of plain geometry has nothing below it to stand in its place:
            // it keeps its own row, with the material and visibility of the object.
            shown = true;
            mat_id = object->material ? object->material->id : -1;
            hide = object->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED);
            del = object->flags & ORV_OBJECT_DELETED;
            return;
        }
    } else if (object->contained) {
        // An object that contains others is represented by them, so its own material parts are not
        // looked at.
        addContained(object->contained, false, depth, false);
        return;
    }
    if (!partsStep)
        return;

    const std::vector<orvMaterial_part> parts = materialParts(object);
    // With exactly one part the node itself carries the material. singleMaterial marks it as a
    // candidate for mergeParts.
    if (parts.size() == 1) {
        const orvMaterial_part &part = parts.front();
        singleMaterial = true;
        mat_id = part.material_id;
        hide = partHidden(part);
        del = part.flags & ORV_PART_DELETED;
        // The object's flags come after the part's and can only hide more: a part forced visible
        // on a hidden object still ends up hidden.
        if (object->flags & ORV_OBJECT_HIDDEN)
            hide = true;
        if (object->flags & ORV_OBJECT_DELETED)
            hide = del = true;
        // Animation nodes are added on this path only; an object with several parts gets the part
        // nodes as its children.
        for (orvGroup_item *a = object->animations; a; a = a->next)
            if (a->type == ORV_ITEM_ANIMATION)
                addAnimationNode(a);
        return;
    }
    // Hidden until one visible part is found, so an object without any part stays hidden. The
    // node's own material stays -1 because each child carries its own.
    hide = true;
    for (const orvMaterial_part &part : parts) {
        auto *child = new PNode(sceneModel);
        child->kind = Object;
        // Parts share item and objid with the node above. This flag keeps them out of the id maps
        // and makes engineObject answer null, so an edit of one part does not pass for an edit of
        // the whole object.
        child->materialPart = true;
        child->parent = this;
        child->item = walked;
        child->objid = object->id;
        child->mat_id = part.material_id;
        child->name = part.name ? QString::fromUtf8(part.name) : QString();
        child->hide = partHidden(part);
        child->del = part.flags & ORV_PART_DELETED;
        child->world = world;
        child->local = local;
        if (!child->hide)
            hide = false;
        children.push_back(child);
    }
}

// Gathers sibling objects that have the same name and material under one new group node. Only the
// node tree changes; the engine's lists stay as they are. Children go first, so each level is
// merged after the ones below it.
void PNode::mergeParts(int depth)
{
    for (PNode *child : children)
        child->mergeParts(depth + 1);
    bool anyMerged = false;
    for (std::size_t start = 0; start < children.size(); ++start) {
        PNode *first = children[start];
        // A node taken into an earlier run is still in the list at this point; its merged flag
        // keeps it from starting a second group.
        if (!first->singleMaterial || first->merged)
            continue;
        std::vector<PNode *> run{first};
        for (std::size_t k = start + 1; k < children.size(); ++k) {
            PNode *other = children[k];
            if (other->singleMaterial && !other->merged && other->name == first->name && other->mat_id == first->mat_id)
                run.push_back(other);
        }
        // From depth 2 down, a run covering all children is left alone, as the node would then
        // hold nothing but the merged group. For children named a, a, b with one material, the two
        // a's are merged and the result is the new group followed by b.
        if (run.size() < 2 || (depth >= 2 && run.size() == children.size()))
            continue;
        // A container of its member objects: group operations (visibility, materials,
        // transforms) reach the members, and the parent's item is never written through it.
        auto *group = new PNode(sceneModel);
        group->kind = Group;
        group->parent = this;
        group->item = item;
        group->mergedGroup = true;
        group->objid = first->objid;
        group->name = first->name;
        group->mat_id = first->mat_id;
        group->world = world;
        // Both flags start set and are narrowed by each member: the group is hidden, or deleted,
        // only when all its members are.
        group->hide = true;
        group->del = true;
        for (PNode *member : run) {
            member->merged = true;
            member->parent = group;
            group->children.push_back(member);
            group->hide = group->hide && member->hide;
            group->del = group->del && member->del;
        }
        // The group takes the slot of the first member. The other members stay in place until the
        // loop is over, since erasing them here would shift the indexes it runs on.
        children[start] = group;
        anyMerged = true;
    }
    if (anyMerged)
        children.erase(std::remove_if(children.begin(), children.end(), [](PNode *n) { return n->merged; }),
                       children.end());
}

// Enters this subtree in the model's id maps and renews the parent and model links on the way.
// Entries are overwritten, so it can run again after a node is added; when several nodes share an
// id, the one visited last keeps it.
void PNode::registerIds()
{
    if (sceneModel) {
        if (item && !mergedGroup && !materialPart)
            sceneModel->nodesByItemId[item->id] = this;
        if (objid != -1 && !mergedGroup && !materialPart)
            sceneModel->nodesByObjectId[objid] = this;
    }
    for (PNode *child : children) {
        child->parent = this;
        child->sceneModel = sceneModel;
        child->registerIds();
    }
}

// ---- accessors ----------------------------------------------------------------------------

const char *PNode::materialName() const
{
    // The text belongs to the engine's material and is only borrowed. A mixed node (-1) has no
    // name.
    orvScene *s = scene();
    orvMaterial *m = s && mat_id != -1 ? orv_material_get(s, mat_id) : nullptr;
    return m ? m->name : nullptr;
}

// The icon number follows the kind, 0 to 6, with a few exceptions: 7 for a model, tested first,
// and 8 to 11 for animations by the record's kind, where 11 takes every kind other than 0, 1 and
// 2.
int PNode::iconKind() const
{
    if (model)
        return 7;
    if (kind == Animation) {
        const orvAnimation *a = engineAnimation();
        const int code = a ? a->kind : -1;
        return code == 0 ? 8 : code == 1 ? 9 : code == 2 ? 10 : 11;
    }
    if (kind == Object && mat_id != -1) {
        orvScene *s = scene();
        orvMaterial *m = s ? orv_material_get(s, mat_id) : nullptr;
        // An object whose material emits light gets the icon of a light, although its kind stays
        // Object.
        if (m && m->shader && orv_call_info_shader(nullptr, m->shader, ORV_SI_EMITS_LIGHT, nullptr) != 0)
            return 6;
    }
    return kind;
}

// Tells from the installer's name whether an animation fits cameras, objects or both. The names
// are compared whole, and a name not listed here leaves both answers false.
void PNode::animationFlags(bool &cameraKind, bool &objectKind) const
{
    cameraKind = objectKind = false;
    const char *installer = animationInstallerName();
    if (!installer)
        return;
    const QByteArray n(installer);
    if (n == "translation")
        cameraKind = objectKind = true;
    else if (n == "rotation" || n == "turntable")
        objectKind = true;
    else if (n == "inclination" || n == "orbit" || n == "dolly")
        cameraKind = true;
}

// The node whose transformation is edited when this one is picked: for an object two levels below
// an instance, with the accel in between, that is the instance; otherwise the node itself.
PNode *PNode::transformOwner()
{
    if (kind == Object && parent && parent->parent && parent->parent->kind == Instance)
        return parent->parent;
    return this;
}

const char *PNode::groupSourceFile() const
{
    orvGroup *g = engineGroup();
    return g ? g->source_file : nullptr;
}

const char *PNode::modelSetName() const
{
    orvGroup *g = engineGroup();
    return g ? g->model_set : nullptr;
}

// Replaces the group's string with a copy. The old one is released first, so the argument must not
// be the pointer that modelSetName returned.
void PNode::setModelSetName(const char *utf8)
{
    orvGroup *g = engineGroup();
    if (!g)
        return;
    orv_free(g->model_set);
    g->model_set = utf8 ? orv_string_dup(utf8) : nullptr;
}

// The state is also written to the engine group, where buildFromGroup reads it back. Nodes without
// an engine group keep it only in the node.
void PNode::setExpanded(bool on)
{
    expanded = on;
    if (orvGroup *g = engineGroup()) {
        if (on)
            g->flags |= ORV_GROUP_EXPANDED;
        else
            g->flags &= ~ORV_GROUP_EXPANDED;
    }
}

// Sets or clears the lowest flag bit in whichever record the item carries: the first accessor that
// does not answer null decides. Merged groups are left out because their item is the parent's.
void PNode::setEngineFlag0(bool on)
{
    if (!item || mergedGroup)
        return;
    int *flags = nullptr;
    if (orvGroup *g = item->group())
        flags = &g->flags;
    else if (orvObject *o = item->object())
        flags = &o->flags;
    else if (orvLight *l = item->light())
        flags = &l->flags;
    else if (orvCamera *c = item->camera())
        flags = &c->flags;
    else if (orvAnimation *a = item->animation())
        flags = &a->flags;
    // Only bit 0 changes: flags of 6 become 7 when switched on and 6 again when switched off.
    if (flags)
        *flags = on ? (*flags | 1) : (*flags & ~1);
}

// When there is no pivot point the result is false and out keeps its old value.
bool PNode::pivotPoint(orvVector &out) const
{
    double p[3] = {0, 0, 0};
    if (!item || !item->get_pivot_point(p, 1))
        return false;
    out = orvVector(p[0], p[1], p[2]);
    return true;
}

// Looks at the node itself, then at the children depth first, and returns the first exact match.
// With duplicate names, that is the one highest on the first branch holding one.
PNode *PNode::findByName(const QString &text)
{
    if (name == text)
        return this;
    for (PNode *child : children)
        if (PNode *found = child->findByName(text))
            return found;
    return nullptr;
}

// Position among the parent's rows: it counts the earlier siblings that have a row and are not
// deleted. With one shown sibling, one deleted and one shown before it, the result is 2.
// insertCopyRow places new rows by it.
int PNode::visibleIndex() const
{
    if (!parent)
        return 0;
    int index = 0;
    for (const PNode *sibling : parent->children) {
        if (sibling == this)
            break;
        if (sibling->shown && !sibling->del)
            ++index;
    }
    return index;
}

// Grows min and max to take in this subtree and tells whether anything was added. The values
// passed in are kept, so a caller who wants only the extent of the nodes has to start with min
// above max.
bool PNode::boundingBox(orvVector &min, orvVector &max) const
{
    bool found = false;
    auto grow = [&](const double *lo, const double *hi) {
        // A box with its low corner above its high one on any axis is empty and must not touch the
        // result.
        if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2])
            return;
        min.x = std::min(min.x, lo[0]);
        min.y = std::min(min.y, lo[1]);
        min.z = std::min(min.z, lo[2]);
        max.x = std::max(max.x, hi[0]);
        max.y = std::max(max.y, hi[1]);
        max.z = std::max(max.z, hi[2]);
        found = true;
    };
    // A merged group has no engine group, so its extent comes from its members in the loop below.
    if (orvGroup *g = engineGroup()) {
        grow(g->bbox_min, g->bbox_max);
    } else if (kind == Object && isEngineObject()) {
        double lo[3], hi[3];
        if (orvObject *o = engineObject()) {
            o->bounds(lo, hi);
            grow(lo, hi);
        }
    }
    // The child is asked before found is tested; the other way round, the first hit would skip all
    // the remaining children.
    for (const PNode *child : children)
        found = child->boundingBox(min, max) || found;
    return found;
}

// Returns the triangles and adds the number of objects to count, which is not reset here. Material
// parts are left out, or an object split into three would be counted again for each part.
int PNode::countObjects(int &count) const
{
    int triangles = 0;
    if (kind == Object && !del && !materialPart && !mergedGroup) {
        if (orvObject *o = engineObject()) {
            triangles += o->triangle_count();
            ++count;
        }
    }
    for (const PNode *child : children)
        triangles += child->countObjects(count);
    return triangles;
}

void PNode::dump(int indent, bool thisNodeOnly) const
{
    // The indent becomes the precision that cuts blanks from the fixed string below, so it has to
    // stay within that string's length.
    const int pad = std::clamp(indent, 0, 32);
    orv_info("%.*s%s: %s, mat_id %d, shown = %d, del = %d, hide = %d, objid = %d\n", pad,
             "                                ", kindName(kind), name.toLatin1().constData(), mat_id, int(shown),
             int(del), int(hide), objid);
    world.print();
    if (thisNodeOnly)
        return;
    // The indent wraps around instead of growing without end: children of a node at 30 start at 0
    // again.
    for (const PNode *child : children)
        child->dump((indent + 2) % 32, false);
}

// ---- animation records --------------------------------------------------------------------

orvAnimation *PNode::engineAnimation() const
{
    return kind == Animation && item ? item->animation() : nullptr;
}

const char *PNode::animationInstallerName() const
{
    const orvAnimation *a = engineAnimation();
    return a ? a->installer_name : nullptr;
}

int PNode::animationId() const
{
    const orvAnimation *a = engineAnimation();
    return a ? a->id : -1;
}

void PNode::setAnimationId(int id)
{
    if (orvAnimation *a = engineAnimation())
        a->id = id;
}

const char *PNode::animationText() const
{
    const orvAnimation *a = engineAnimation();
    return a ? a->text : nullptr;
}

void PNode::setAnimationText(const QString &text)
{
    if (orvAnimation *a = engineAnimation()) {
        orv_free(a->text);
        a->text = heapCopy(text);
    }
}

float PNode::animationStart() const
{
    const orvAnimation *a = engineAnimation();
    return a ? a->start_time : 0.0f;
}

void PNode::setAnimationStart(float seconds)
{
    if (orvAnimation *a = engineAnimation())
        a->start_time = seconds;
}

float PNode::animationDuration() const
{
    const orvAnimation *a = engineAnimation();
    return a ? a->duration : 0.0f;
}

void PNode::setAnimationDuration(float seconds)
{
    if (orvAnimation *a = engineAnimation())
        a->duration = seconds;
}

// Makes the node for an animation that is already in an engine list; the list itself is not
// touched. Null when the item carries no animation. Both the tree build and new or pasted
// animations come through here, so counters and timeline stay in step with the nodes.
PNode *PNode::addAnimationNode(orvGroup_item *animationItem)
{
    orvAnimation *record = animationItem ? animationItem->animation() : nullptr;
    if (!record)
        return nullptr;
    // This derived type is required: other methods cast a node of kind Animation to it without a
    // test.
    auto *node = new PNode_animation(sceneModel);
    node->kind = Animation;
    node->name = record->name ? QString::fromUtf8(record->name) : QString();
    node->item = animationItem;
    node->parent = this;
    if (sceneModel) {
        // The model keeps count per installer, which copyAnimation uses to number new names, and
        // is told about ids already in use.
        ++sceneModel->animationNodeCount;
        sceneModel->countInstaller(record->installer_name);
        if (record->id >= 0)
            sceneModel->noteAnimationId(record->id);
    }
    if (record->flags & ORV_ANIMATION_HIDDEN)
        node->hide = true;
    // A deleted animation counts as hidden as well.
    if (record->flags & ORV_ANIMATION_DELETED)
        node->hide = node->del = true;

    // Animations stay in front of all other children; relinkChildren looks only at the first child
    // to see whether an object has any. An empty list counts as animations only, so the node is
    // just appended.
    const bool onlyAnimations =
        std::all_of(children.begin(), children.end(), [](const PNode *c) { return c->kind == Animation; });
    if (onlyAnimations) {
        children.push_back(node);
    } else {
        // The new node takes the slot of the first other child, which moves to the end: with
        // animation a, groups g and h, adding b gives a, b, h, g.
        auto first = std::find_if(children.begin(), children.end(), [](const PNode *c) { return c->kind != Animation; });
        PNode *moved = *first;
        *first = node;
        children.push_back(moved);
    }
    const QByteArray installer(record->installer_name ? record->installer_name : "");
    PContext *hub = sceneModel ? sceneModel->context() : nullptr;
    // Deleted animations and the two vr installers get no bar on the timeline.
    if (!node->del && installer != "vr_object" && installer != "vr_camera" && hub && hub->timelineContext)
        hub->timelineContext->addAnimation(node);
    return node;
}

// Appends an animation item to a camera's list. Nodes are not touched; callers add theirs with
// addAnimationNode.
void PNode::attachCameraAnimation(orvScene *sc, orvGroup_item *animationItem)
{
    orvCamera *camera = item ? item->camera() : nullptr;
    if (!camera || !animationItem)
        return;
    if (sceneModel)
        sceneModel->countInstaller(animationItem->animation() ? animationItem->animation()->installer_name : nullptr);
    animationItem->owner = item->owner;
    animationItem->next = nullptr;
    // Walking a pointer to the link itself lets an empty list and a filled one be handled the same
    // way.
    orvGroup_item **tail = &camera->animations;
    while (*tail)
        tail = &(*tail)->next;
    *tail = animationItem;
    // The view renders the engine's "active" copy of the camera it shows, which took the
    // camera's flags when the view switched: the scene model knows which camera that is.
    const bool shown = (camera->flags & ORV_CAMERA_ACTIVE) || (sceneModel && sceneModel->activeCameraNode() == this);
    // The active copy gets the head of the same list. When the camera had no animation before, its
    // head has just changed from null and the copy would otherwise show none.
    if (shown)
        if (orvCamera *active = orv_camera_get(sc, "active"); active && active != camera)
            active->animations = camera->animations;
}

// Creates an engine animation through the scene builder, hangs it on this node's record and adds
// its node. Returns null when the kind cannot carry one, when there is no builder, or when the
// engine made no record; an undo element is pushed only on success.
PNode *PNode::createAnimation(const char *installer, const char *animationName, bool recordUndo, bool pause)
{
    if (kind != Group && kind != Object && kind != Instance && kind != Camera)
        return nullptr;
    orvRT_api *a = api();
    orvScene *sc = a ? a->get_scene() : nullptr;
    orvRender *render = sc ? orv_get_scene_render(sc) : nullptr;
    orvScene_api *builder = render ? render->builder() : nullptr;
    if (!builder || mergedGroup || materialPart)
        return nullptr;
    if (pause)
        a->pause(true, true);
    builder->set_mode(0x20000, -1);
    orvAnimation *record = nullptr;
    if (builder->begin_animation(installer, animationName) == 0)
        record = builder->end_animation();
    // The builder's mode goes back to 0 before anything else happens, also when no animation was
    // begun.
    builder->set_mode(0, -1);
    orvGroup_item *animationItem = nullptr;
    if (record) {
        orvRT_render_job job;
        // A new animation starts at the current still time; without a render job it keeps the
        // start it was made with.
        if (a->get_render_job(&job))
            record->start_time = job.still_time;
        void *ownerField = item;
        // Finds the list item that add_animation made by looking for the one whose payload is the
        // new record.
        auto findItem = [record](orvGroup_item *list) {
            for (orvGroup_item *i = list; i; i = i->next)
                if (i->payload == record)
                    return i;
            return static_cast<orvGroup_item *>(nullptr);
        };
        if (orvGroup *g = engineGroup()) {
            g->add_animation(record, true);
            animationItem = findItem(g->items);
        } else if (kind == Camera && sceneModel) {
            // For a camera the item is made here and filled in completely before it is linked, as
            // attachCameraAnimation reads the animation from it.
            animationItem = sceneModel->makeItem();
            animationItem->type = ORV_ITEM_ANIMATION;
            animationItem->payload = record;
            attachCameraAnimation(sc, animationItem);
            record->owner = ownerField;
        } else if (orvObject *o = engineObject()) {
            // Animations of an instance over an accel are kept on the accel's first object, so the
            // search for the item has to run on that object's list as well.
            if (orvObject *inner = instancedFirstObject(o))
                o = inner;
            o->add_animation(record, true);
            animationItem = findItem(o->animations);
            if (animationItem)
                animationItem->owner = item ? item->owner : nullptr;
            record->owner = ownerField;
        }
        // Asks for the item's id before registerIds enters the new node under it.
        if (animationItem)
            orv_group_item_get_id(sc, animationItem);
    }
    a->pause(false, false);
    // Checked after the pause is lifted, so a failed attempt does not leave rendering paused.
    if (!animationItem)
        return nullptr;
    a->modified_flag(false, true);
    PNode *node = addAnimationNode(animationItem);
    registerIds();
    const QByteArray name(installer ? installer : "");
    PContext *hub = sceneModel ? sceneModel->context() : nullptr;
    if (name != "vr_object" && name != "vr_camera" && hub)
        emit hub->openTimelineWindow();
    if (recordUndo && node)
        if (PUndo *u = undoStack())
            u->push(PUndo::AddAnimation, 0, node);
    return node;
}

// Clones source's animation onto target and adds its node. link gives both the same id, forcedId
// overrides that, and keepName leaves the clone's name as it is. mirror changes only the name
// here; mirrorCopy reverses the record itself.
PNode *PNode::copyAnimation(PNode *target, PNode *source, bool link, bool mirror, int forcedId, bool keepName)
{
    orvAnimation *original = source ? source->engineAnimation() : nullptr;
    orvRT_api *a = api();
    orvScene *sc = a ? a->get_scene() : nullptr;
    if (!target || !original || !sc || !sceneModel || target->mergedGroup || target->materialPart ||
        (target->kind != Group && target->kind != Object && target->kind != Instance && target->kind != Camera))
        return nullptr;
    a->pause(true, true);
    orvRender *render = orv_get_scene_render(sc);
    orvScene_api *builder = render ? render->builder() : nullptr;
    if (builder)
        builder->set_mode(0x20000, -1);

    int id = -1;
    // Linked animations are recognised by a common id. An original without one gets a fresh id
    // first, so that both sides end up with it.
    if (link) {
        id = original->id;
        if (id == -1) {
            id = sceneModel->nextAnimationId();
            original->id = id;
        }
    }
    if (forcedId != -1)
        id = forcedId;
    QString newName;
    // A plain copy drops the trailing digits and takes the next number for its installer: "Orbit
    // 2" with three animations of that installer becomes "Orbit 4". For linked copies, or with
    // keepName, newName stays empty and the clone's name is kept.
    if (mirror) {
        newName = source->name + QLatin1Char(' ') + QCoreApplication::translate("API", "mirror");
    } else if (!link && !keepName) {
        QString stem = source->name;
        while (!stem.isEmpty() && stem.back().isDigit())
            stem.chop(1);
        newName = stem + QString::number(sceneModel->installerCount(original->installer_name) + 1);
    }
    orvAnimation *copy = original->clone(sc);
    orvGroup_item *animationItem = nullptr;
    if (copy) {
        // Flags are cleared so that a copy of a hidden, suspended or deleted animation starts out
        // visible and present.
        copy->flags = 0;
        copy->id = id;
        auto findItem = [copy](orvGroup_item *list) {
            for (orvGroup_item *i = list; i; i = i->next)
                if (i->payload == copy)
                    return i;
            return static_cast<orvGroup_item *>(nullptr);
        };
        if (orvGroup *g = target->engineGroup()) {
            // On a group the clone keeps the owner it came with, whatever add_animation sets. On
            // cameras and objects the owner is the target's item.
            void *keptOwner = copy->owner;
            g->add_animation(copy, true);
            copy->owner = keptOwner;
            animationItem = findItem(g->items);
        } else if (target->kind == Camera) {
            animationItem = sceneModel->makeItem();
            animationItem->type = ORV_ITEM_ANIMATION;
            animationItem->payload = copy;
            target->attachCameraAnimation(sc, animationItem);
            copy->owner = target->item;
        } else if (orvObject *o = target->engineObject()) {
            if (orvObject *inner = instancedFirstObject(o))
                o = inner;
            o->add_animation(copy, true);
            animationItem = findItem(o->animations);
            if (animationItem)
                animationItem->owner = target->item ? target->item->owner : nullptr;
            copy->owner = target->item;
        }
        if (animationItem) {
            orv_group_item_get_id(sc, animationItem);
            if (!newName.isEmpty()) {
                orv_free(copy->name);
                copy->name = heapCopy(newName);
            }
        }
    }
    PNode *node = animationItem ? target->addAnimationNode(animationItem) : nullptr;
    if (builder)
        builder->set_mode(0, -1);
    a->pause(false, false);
    // By now the builder's mode and the pause have been undone on every path, so a failed copy can
    // simply return.
    if (!node)
        return nullptr;
    a->modified_flag(false, true);
    target->registerIds();
    if (PUndo *u = undoStack())
        u->push(PUndo::PasteAnimation, 0, node);
    return node;
}

namespace {

// Adds a row for a copy next to its source. Only nodes with a row count for the position, which is
// why visibleIndex is used and not the index among the children. Without a parent row no row is
// made, though the copy itself remains.
void insertCopyRow(PNode *source, PNode *copy)
{
    QTreeWidgetItem *parentRow = source->treeItem ? source->treeItem->parent() : nullptr;
    if (!parentRow || !copy)
        return;
    auto *row = new PSceneTreeWidgetItem(copy);
    copy->treeItem = row;
    parentRow->insertChild(copy->visibleIndex(), row);
    parentRow->setSelected(false);
    parentRow->setExpanded(true);
}

} // namespace

// The copy goes below the same parent. The id is passed as the forced id, so -1 leaves the copy
// without one.
PNode *PNode::duplicateCopy(int id)
{
    PNode *copy = copyAnimation(parent, this, false, false, id, false);
    insertCopyRow(this, copy);
    return copy;
}

// Makes a copy that runs backwards, placed as the mirror image of the original within the given
// span. The copy is changed only after copyAnimation has succeeded.
PNode *PNode::mirrorCopy(float spanStart, float spanEnd, int id)
{
    PNode *copy = copyAnimation(parent, this, false, true, id, false);
    if (orvAnimation *record = copy ? copy->engineAnimation() : nullptr) {
        const float duration = record->duration;
        const float oldStart = animationStart();
        // The distance from the span's start becomes the distance from its end. In a span from 0
        // to 10, an animation at 2 lasting 3 starts at (10 - 3) - (2 - 0) = 5, so 2 to 5 turns
        // into 5 to 8.
        record->start_time = float(float(spanEnd - duration) - float(oldStart - spanStart));
        record->mirror();
    }
    insertCopyRow(this, copy);
    return copy;
}

void PNode::suspendOtherAnimations()
{
    // Only animations that were still visible get the suspended mark, so resumeAnimations can tell
    // them from those already hidden. The two reserved names keep running.
    if (orvAnimation *rec = engineAnimation())
        if (name != QLatin1String("__vro__") && name != QLatin1String("__vrc__") && !(rec->flags & ORV_ANIMATION_HIDDEN))
            rec->flags |= ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED;
    for (PNode *child : children)
        child->suspendOtherAnimations();
}

void PNode::resumeAnimations()
{
    // The hidden flag is cleared only together with the suspended mark; an animation hidden for
    // another reason stays hidden.
    if (orvAnimation *rec = engineAnimation())
        if (rec->flags & ORV_ANIMATION_SUSPENDED)
            rec->flags &= ~(ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED);
    for (PNode *child : children)
        child->resumeAnimations();
}

// Appends to out without clearing it. Animations without an id all carry -1, so callers looking
// for linked ones rule out -1 first, as remove does.
void PNode::collectAnimationsWithId(std::vector<PNode *> &out, int id, bool includeDeleted)
{
    if (kind == Animation && animationId() == id && (includeDeleted || !del))
        out.push_back(this);
    for (PNode *child : children)
        child->collectAnimationsWithId(out, id, includeDeleted);
}

// ---- tree rows ----------------------------------------------------------------------------

void PNode::setRowMaterialText()
{
    if (!treeItem)
        return;
    // A node with mixed materials, or whose material has no name, shows a dash in the material
    // column.
    const char *m = materialName();
    treeItem->setText(1, m && mat_id != -1 ? QString::fromUtf8(m) : QStringLiteral("-"));
}

void PNode::setRowHidden(bool hidden)
{
    if (treeItem)
        treeItem->setHidden(hidden);
}

void PNode::applyRowState(int undoType)
{
    if (treeItem)
        treeItem->applyNodeState(undoType);
    // The timeline's row shows it too, also when an undo brings the state back.
    if (kind == Animation && (undoType == PUndo::NodeHide || undoType == PUndo::NodeShow)) {
        PContext *hub = sceneModel ? sceneModel->context() : nullptr;
        if (hub && hub->timelineContext)
            hub->timelineContext->animationChanged(static_cast<PNode_animation *>(this));
    }
}

// ---- visibility and deletion --------------------------------------------------------------

void PNode::hideNode()
{
    orvRT_api *a = api();
    // Objects are hidden through the render API, while lights and animations have their flag set
    // directly; a light then needs update_scene. Groups have nothing to write and only change
    // their node.
    if (kind == Object && isEngineObject() && a) {
        a->hide_object(objid);
    } else if (kind == Light && item && item->light()) {
        item->light()->flags |= ORV_LIGHT_HIDDEN;
        if (a)
            a->update_scene();
    } else if (orvAnimation *rec = engineAnimation()) {
        rec->flags |= ORV_ANIMATION_HIDDEN;
    }
    hide = true;
    // Every node of the subtree pushes an element of its own, the parent before its children.
    if (PUndo *u = undoStack())
        u->push(PUndo::NodeHide, 0, this);
    applyRowState(PUndo::NodeHide);
    for (PNode *child : children)
        child->hideNode();
}

// Makes the node and all its ancestors visible, since a node below a hidden one would not be seen,
// then the subtree unless ancestorsOnly is set.
void PNode::show(bool ancestorsOnly)
{
    orvRT_api *a = api();
    for (PNode *n = this; n; n = n->parent) {
        // Nodes already visible are passed over, so they get no undo element. It also lets the
        // children's calls below climb through the same ancestors without repeating any work.
        if (!n->hide)
            continue;
        if (n->kind == Object && n->isEngineObject() && a) {
            a->show_object(n->objid);
        } else if (n->kind == Light && n->item && n->item->light()) {
            n->item->light()->flags &= ~ORV_LIGHT_HIDDEN;
            if (a)
                a->update_scene();
        } else if (orvAnimation *rec = n->engineAnimation()) {
            rec->flags &= ~ORV_ANIMATION_HIDDEN;
        }
        n->hide = false;
        if (PUndo *u = undoStack())
            u->push(PUndo::NodeShow, 0, n);
        n->applyRowState(PUndo::NodeShow);
    }
    if (!ancestorsOnly)
        for (PNode *child : children)
            child->show(false);
}

// Marks the node and its subtree as deleted; nothing is freed, and undelete reverses it.
// partOfParent is true for the nodes reached from above, which keeps the material event to the
// node the call started at.
void PNode::remove(bool partOfParent)
{
    orvRT_api *a = api();
    PContext *hub = sceneModel ? sceneModel->context() : nullptr;
    PTimelineContext *timeline = hub ? hub->timelineContext : nullptr;
    switch (kind) {
    case Animation:
        if (orvAnimation *rec = engineAnimation()) {
            rec->flags |= ORV_ANIMATION_DELETED;
            del = true;
            // The other animations with the same id that are not deleted. The deleted flag and del
            // are set before this search.
            std::vector<PNode *> linked;
            if (sceneModel && rec->id != -1)
                sceneModel->nodesWithAnimationId(linked, rec->id, false);
            linked.erase(std::remove(linked.begin(), linked.end(), this), linked.end());
            if (timeline) {
                // While linked animations remain, the first of them takes over this one's place on
                // the timeline. When the whole parent goes, or none is left, there is no
                // successor.
                if (partOfParent || linked.empty()) {
                    timeline->removeAnimation(static_cast<PNode_animation *>(this), true);
                } else {
                    timeline->removeAnimation(static_cast<PNode_animation *>(this), false);
                    timeline->addAnimation(static_cast<PNode_animation *>(linked.front()));
                }
            }
        }
        setRowHidden(true);
        break;
    case Group:
        setGroupDeleted(true);
        break;
    case Object:
        if (isEngineObject()) {
            // Triangles are taken off only if the node was not deleted already; a second remove
            // would otherwise subtract them twice. undelete has the matching test.
            if (!del && sceneModel)
                if (orvObject *o = engineObject())
                    sceneModel->triangleTotal -= o->triangle_count();
            if (a)
                a->remove_object(objid);
        }
        break;
    case Camera:
        if (orvCamera *c = item ? item->camera() : nullptr) {
            c->flags |= ORV_CAMERA_DELETED;
            setRowHidden(true);
            // Deleting the camera in view switches to the free camera, unless that is the one
            // being deleted.
            if ((c->flags & ORV_CAMERA_ACTIVE) && sceneModel && sceneModel->freeCameraNode() &&
                sceneModel->freeCameraNode() != this)
                sceneModel->setActiveCameraNode(sceneModel->freeCameraNode(), true);
        }
        break;
    case Light:
        setLightDeleted(true);
        break;
    default:
        break;
    }
    // This has to come after the switch, which still reads the old del, and before the children:
    // they find their parent deleted and so skip the upward pass below.
    recordDeleted(true);
    for (PNode *child : children)
        child->remove(true);

    if (parent && !parent->del) {
        // Groups left with nothing else go as well: if A holds only B and B only this node, both
        // are marked deleted. The pass stops at a node with more children, at an object, camera or
        // light, and at the top. These ancestors push no undo element, because undelete brings
        // them back by itself.
        for (PNode *n = parent; n; n = n->parent) {
            if (n->children.size() != 1 || n->kind == Object || n->kind == Camera || n->kind == Light)
                break;
            if (n->treeItem && !n->treeItem->parent())
                break;
            // Without rows (no scene tree yet) the top node stays, as its row would.
            if (!n->treeItem && !n->parent)
                break;
            n->del = true;
            n->setGroupDeleted(true);
            n->setRowHidden(true);
        }
    }
    if (mat_id != -1 && hub && hub->inputContext && !partOfParent)
        hub->inputContext->trigger(PInput::MaterialDeleted, mat_id);
}

// Does nothing for nodes without an engine group, so callers can use it on any ancestor.
void PNode::setGroupDeleted(bool deleted)
{
    if (orvGroup *g = engineGroup()) {
        if (deleted)
            g->flags |= ORV_GROUP_DELETED;
        else
            g->flags &= ~ORV_GROUP_DELETED;
    }
}

void PNode::setLightDeleted(bool deleted)
{
    orvLight *l = item ? item->light() : nullptr;
    if (!l)
        return;
    if (deleted)
        l->flags |= ORV_LIGHT_DELETED;
    else
        l->flags &= ~ORV_LIGHT_DELETED;
    if (orvRT_api *a = api())
        a->update_scene();
}

// The common last step of remove and undelete: sets the node's state, pushes the undo element and
// updates the row with the same type code.
void PNode::recordDeleted(bool deleted)
{
    del = deleted;
    const int type = deleted ? PUndo::NodeDelete : PUndo::NodeUndelete;
    if (PUndo *u = undoStack())
        u->push(type, 0, this);
    applyRowState(type);
}

// Reverses remove for the whole subtree. The engine record is restored first, then the node's
// state, then the children.
void PNode::undelete()
{
    orvRT_api *a = api();
    PContext *hub = sceneModel ? sceneModel->context() : nullptr;
    switch (kind) {
    case Animation:
        if (orvAnimation *rec = engineAnimation()) {
            rec->flags &= ~ORV_ANIMATION_DELETED;
            // The timeline gives no bar to a deleted node: the flag goes first.
            del = false;
            if (hub && hub->timelineContext)
                hub->timelineContext->addAnimation(static_cast<PNode_animation *>(this));
        }
        break;
    case Group:
        setGroupDeleted(false);
        break;
    case Object:
        // del has to be still set here, as it tells that the triangles were taken off the total
        // before. recordDeleted clears it only after the switch.
        if (isEngineObject() && del) {
            if (sceneModel)
                if (orvObject *o = engineObject())
                    sceneModel->triangleTotal += o->triangle_count();
            if (a)
                a->restore_object(objid);
        }
        break;
    case Camera:
        if (orvCamera *c = item ? item->camera() : nullptr) {
            c->flags &= ~ORV_CAMERA_DELETED;
            setRowHidden(false);
        }
        break;
    case Light:
        setLightDeleted(false);
        break;
    default:
        break;
    }
    recordDeleted(false);
    for (PNode *child : children)
        child->undelete();
    // A restored node needs its ancestors back. Rows reappear only for nodes meant to have one.
    // Children find this node restored already, so the climb is not repeated for them.
    if (kind != Animation && parent && parent->del) {
        for (PNode *n = parent; n; n = n->parent) {
            n->del = false;
            n->setGroupDeleted(false);
            n->setRowHidden(!n->shown);
        }
    }
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

// ---- names and structure ------------------------------------------------------------------

void PNode::setName(const QString &newName)
{
    // A merged group and a material part share their engine item with another node.
    if (item && !mergedGroup && !materialPart) {
        if (orvAnimation *rec = item->animation()) {
            orv_free(rec->name);
            rec->name = heapCopy(newName);
        } else if (orvGroup *g = item->group()) {
            orv_free(g->name);
            g->name = heapCopy(newName);
        } else if (orvCamera *c = item->camera()) {
            // A camera keeps its name in an array inside the record, so it is cut to one byte less
            // than the array's size, which leaves room for the terminating zero.
            const QByteArray bytes = newName.toUtf8().left(int(sizeof c->name) - 1);
            std::memcpy(c->name, bytes.constData(), std::size_t(bytes.size()));
            c->name[bytes.size()] = 0;
        } else if (orvObject *o = item->object(); o && (kind == Object || kind == Instance)) {
            orv_free(o->name);
            o->name = heapCopy(newName);
            // The accel's first object gets a copy of its own, since each record releases its name
            // separately.
            if (orvObject *inner = instancedFirstObject(o)) {
                orv_free(inner->name);
                inner->name = heapCopy(newName);
            }
        }
    }
    // Node and row take the new name even when no engine record was written, as with a merged
    // group.
    name = newName;
    if (treeItem)
        treeItem->setText(0, newName);
}

// Moves a node below newParent, right behind after, or to the front when after is null. Rows can
// stand for nodes above them, so both ends are first translated to the nodes that are really
// moved, then the tree, the engine and the matrices follow in that order.
void PNode::moveTo(PNode *newParent, PNode *after)
{
    if (!parent || !newParent) {
        orv_critical("Cannot move root node\n");
        return;
    }
    if (after && after->kind == Object && after->parent && after->parent->parent &&
        after->parent->parent->kind == Instance)
        after = after->parent->parent;
    PNode *moving = this;
    // An object shown for an instance stands for it, so the instance moves and not the shared
    // object below it.
    if (moving->kind == Object && moving->parent && moving->parent->parent && moving->parent->parent->kind == Instance)
        moving = moving->parent->parent;
    // A node without a row is not moved by itself; the nearest ancestor with one goes instead.
    if (moving->kind != Animation)
        while (moving->parent && !moving->shown)
            moving = moving->parent;
    // The climb stops at a direct child of newParent even if that has no row, because only such a
    // child can be found in the list below.
    if (after && after->kind != Animation)
        while (after->parent && !after->shown && after->parent != newParent)
            after = after->parent;
    if (!moving->parent) {
        orv_critical("Cannot move root node\n");
        return;
    }
    // The node is taken out before the new place is looked up. Old and new parent can be the same,
    // and a position found earlier would no longer hold after the erase.
    auto &old = moving->parent->children;
    old.erase(std::remove(old.begin(), old.end(), moving), old.end());
    auto &list = newParent->children;
    if (!after)
        list.insert(list.begin(), moving);
    else if (auto at = std::find(list.begin(), list.end(), after); at != list.end())
        list.insert(at + 1, moving);
    else
        list.push_back(moving);
    moving->parent = newParent;
    // The engine gets item ids, with -1 where there is no item. It is synchronised before the
    // matrices are read back, as the move changes the parent they depend on.
    if (orvRT_api *a = api()) {
        a->move_scene_node(moving->item ? moving->item->id : -1, newParent->item ? newParent->item->id : -1,
                           after && after->item ? after->item->id : -1);
        a->sync();
    }
    moving->reloadMatrices(true);
}

// Adds an empty group in the engine and its node at the front of the children. Only a node with an
// engine group can take one, so merged groups are refused. The new node is entered in the item map
// here, without a full registerIds.
PNode *PNode::addGroup(const QString &groupName)
{
    orvGroup *g = engineGroup();
    orvRT_api *a = api();
    if (kind != Group || !g || !a) {
        orv_critical("Can only add a group to a group\n");
        return nullptr;
    }
    a->pause(true, true);
    orvGroup *created = orv_group_add(a->get_scene(), g, groupName.toUtf8().constData());
    a->pause(false, false);
    if (!created)
        return nullptr;
    auto *node = new PNode(sceneModel);
    node->kind = Group;
    node->item = created->item;
    node->groupRecord = created;
    node->parent = this;
    node->name = groupName;
    node->model = !parent;
    node->world = created->world;
    node->local = created->local;
    if (created->has_base)
        node->base = created->base;
    // Locked from the start: the group would otherwise lose its row at the next build while it
    // holds a single child.
    created->flags |= ORV_GROUP_NO_COLLAPSE | ORV_GROUP_PROGRAM_MADE;
    node->collapseLocked = true;
    children.insert(children.begin(), node);
    if (sceneModel && created->item)
        sceneModel->nodesByItemId[created->item->id] = node;
    if (PUndo *u = undoStack())
        u->push(PUndo::NewGroup, 0, node);
    return node;
}

// Rewrites the engine's item lists to follow the order of the node children, for the whole
// subtree. The engine is paused only at depth 0, so it stays paused until every list is whole
// again.
void PNode::relinkChildren(int depth)
{
    orvRT_api *a = api();
    if (depth == 0 && a)
        a->pause(true, true);
    for (PNode *child : children) {
        child->parent = this;
        child->relinkChildren(depth + 1);
    }
    // A merged group and material parts carry another node's item: their members' items
    // stay in the list of the group that owns them.
    if (!mergedGroup && kind != Object) {
        std::vector<orvGroup_item *> items;
        for (PNode *child : children) {
            // A merged group exists only in the node tree, so its members' items are put in its
            // place in the list.
            if (child->mergedGroup) {
                for (PNode *member : child->children)
                    if (member->item && member->item != item)
                        items.push_back(member->item);
            } else if (child->item && child->item != item && !child->materialPart) {
                items.push_back(child->item);
            }
        }
        // Each item is chained to the next and the last one to null. An empty list clears the
        // head, so the group does not keep pointing at items that have left it.
        if (orvGroup *g = engineGroup()) {
            for (std::size_t k = 0; k < items.size(); ++k)
                items[k]->next = k + 1 < items.size() ? items[k + 1] : nullptr;
            g->items = items.empty() ? nullptr : items.front();
        } else if (kind == Camera && item && item->camera()) {
            for (std::size_t k = 0; k < items.size(); ++k)
                items[k]->next = k + 1 < items.size() ? items[k + 1] : nullptr;
            item->camera()->animations = items.empty() ? nullptr : items.front();
        }
    } else if (kind == Object && !mergedGroup && !children.empty() && children.front()->kind == Animation) {
        // Only the animations of an object are linked anew. Testing the first child is enough,
        // because addAnimationNode keeps animations at the front.
        std::vector<orvGroup_item *> items;
        for (PNode *child : children)
            if (child->kind == Animation && child->item)
                items.push_back(child->item);
        for (std::size_t k = 0; k < items.size(); ++k)
            items[k]->next = k + 1 < items.size() ? items[k + 1] : nullptr;
        if (orvObject *o = engineObject()) {
            if (orvObject *inner = instancedFirstObject(o))
                o = inner;
            // The list has at least one item here, as the first child is an animation and those
            // nodes are made with their item.
            o->animations = items.front();
        }
    }
    if (depth == 0 && a)
        a->pause(false, false);
}

// Copies the matrices from the engine record into the node and announces the change, also for
// kinds that have no matrices to reload here.
void PNode::reloadMatrices(bool thisNodeOnly)
{
    if (orvGroup *g = engineGroup()) {
        local = g->local;
        world = g->world;
        if (g->has_base)
            base = g->base;
    } else if (orvObject *o = (kind == Object || kind == Instance) ? engineObject() : nullptr) {
        world = o->transform.world;
        local = o->transform.local;
    }
    postTransformationChanged();
    if (!thisNodeOnly)
        for (PNode *child : children)
            child->reloadMatrices(false);
}

// Tells the input context that this node has moved. For an instance the event is repeated for the
// object below its accel, as that node stands for the instance in the tree.
void PNode::postTransformationChanged()
{
    PContext *hub = sceneModel ? sceneModel->context() : nullptr;
    if (!hub || !hub->inputContext)
        return;
    hub->inputContext->trigger(PInput::TransformationChanged, this);
    if (kind == Instance && !children.empty() && !children.front()->children.empty())
        hub->inputContext->trigger(PInput::TransformationChanged, children.front()->children.front());
}

// ---- materials ----------------------------------------------------------------------------

bool PNode::setMaterialId(int id, bool recordUndo, bool mark)
{
    const int old = mat_id;
    // An id of -1 only marks the node as mixed: the engine is not called, nothing is recorded and
    // the result is false.
    if (id == -1) {
        mat_id = -1;
        if (treeItem)
            treeItem->setText(1, QStringLiteral("-"));
        return false;
    }
    orvScene *s = scene();
    orvMaterial *m = s ? orv_material_get(s, id) : nullptr;
    if (!m)
        return false;
    // The API can be used without a test because a material was found, and the scene it came from
    // is reached only through the API. Nothing in the node changes if the engine refuses.
    if (kind == Object && isEngineObject() && !api()->assign_material(id, objid))
        return false;
    takeMaterial(id, m, mark, sceneModel ? sceneModel->context() : nullptr);
    if (recordUndo)
        if (PUndo *u = undoStack()) {
            // The element keeps the material from before, read at the top of the method because
            // takeMaterial has already replaced it.
            PUndo_elem *e = u->push(PUndo::NodeMaterialAssign, 0, this);
            e->materialId = old;
        }
    return true;
}

// Updates the node and its row only; the assignment in the engine is the caller's part. mark flags
// the material as edited by the user and sends a change event.
void PNode::takeMaterial(int id, orvMaterial *m, bool mark, PContext *hub)
{
    mat_id = id;
    if (treeItem)
        treeItem->setText(1, QString::fromUtf8(m->name ? m->name : ""));
    if (mark) {
        m->flags |= ORV_MATERIAL_USER_EDITED;
        if (hub && hub->inputContext)
            hub->inputContext->trigger(PInput::MaterialChanged, id);
    }
}

// Gives the material to the whole subtree, animations excepted, and then corrects the ancestors.
void PNode::setMaterialIdUp(int id, bool recordUndo, bool mark)
{
    if (kind == Animation)
        return;
    setMaterialId(id, recordUndo, mark);
    for (PNode *child : children)
        if (child->kind != Animation)
            child->setMaterialIdUp(id, recordUndo, mark);
    // An ancestor with another material now covers more than one and shows a dash. Nodes that
    // already have the new id are left alone, so the children's own climbs do not undo what was
    // set above them.
    for (PNode *n = parent; n; n = n->parent)
        if (n->mat_id != id) {
            n->mat_id = -1;
            if (n->treeItem)
                n->treeItem->setText(1, QStringLiteral("-"));
        }
}

// Assigns the material to each engine object of the subtree that has one already. Node, row and
// undo follow only when the engine accepts it; columns of groups are not recalculated here.
void PNode::assignMaterialToObjects(int id)
{
    if (kind == Animation)
        return;
    if (kind == Object && isEngineObject() && mat_id != -1) {
        orvRT_api *a = api();
        if (a && a->assign_material(id, objid)) {
            const int old = mat_id;
            mat_id = id;
            setRowMaterialText();
            if (PUndo *u = undoStack()) {
                PUndo_elem *e = u->push(PUndo::MaterialAssign, 0, this);
                e->materialId = old;
                e->objectId = objid;
            }
        }
    }
    for (PNode *child : children)
        child->assignMaterialToObjects(id);
}

void PNode::assignMaterialWhereUsed(int id, const std::vector<int> &ids)
{
    // The topmost node that shows one of the materials takes its whole subtree, and the search
    // does not go further below it. A mixed node does not match and passes the question on to its
    // children.
    if (std::find(ids.begin(), ids.end(), mat_id) != ids.end()) {
        assignMaterialToObjects(id);
        return;
    }
    for (PNode *child : children)
        child->assignMaterialWhereUsed(id, ids);
}

void PNode::copyMaterialsPerObject()
{
    // A std::function and not a plain lambda, because the walk has to call itself.
    std::function<void(PNode *)> copy = [&](PNode *n) {
        if (n->kind == Animation)
            return;
        if (n->kind == Object && n->isEngineObject() && n->mat_id != -1 && sceneModel)
            sceneModel->assignMaterial(n->mat_id, n->objid, true, true, true, false);
        for (PNode *child : n->children)
            copy(child);
        // Group columns are recalculated after the children, once these have their new ids.
        if (n->kind == Group)
            n->refreshMaterialColumns();
    };
    copy(this);
    bool mixed = mat_id == -1;
    // The objects may now have different materials, so from the first ancestor with two or more
    // children upwards every column shows a dash. If this node is mixed itself, that starts at its
    // parent.
    for (PNode *n = parent; n; n = n->parent) {
        if (n->children.size() >= 2)
            mixed = true;
        if (mixed) {
            n->mat_id = -1;
            if (n->treeItem)
                n->treeItem->setText(1, QStringLiteral("-"));
        }
    }
}

// Recalculates the material column from the bottom up and returns this node's material. Only
// groups derive theirs, from child groups and objects; other nodes keep their own. A group with no
// such child gets -1.
int PNode::refreshMaterialColumns()
{
    if (kind == Group) {
        bool first = true, mixed = false;
        int common = -1;
        for (PNode *child : children) {
            if (child->kind != Group && child->kind != Object)
                continue;
            const int m = child->refreshMaterialColumns();
            if (first) {
                common = m;
                first = false;
            } else if (m != common) {
                mixed = true;
            }
        }
        mat_id = mixed ? -1 : common;
    } else {
        for (PNode *child : children)
            child->refreshMaterialColumns();
    }
    setRowMaterialText();
    return mat_id;
}

// Material parts are nodes of kind Object, so an object that is mixed itself still contributes the
// material of each part.
void PNode::collectMaterials(std::set<int> &ids) const
{
    if (kind == Object && mat_id != -1 && !del)
        ids.insert(mat_id);
    for (const PNode *child : children)
        child->collectMaterials(ids);
}

// Parts match here too: an object with two parts of this material is listed through the parts and
// not through its own node, whose id is -1.
void PNode::collectNodesWithMaterial(std::vector<PNode *> &out, int id)
{
    if (kind == Object && objid != -1 && !del && mat_id == id)
        out.push_back(this);
    for (PNode *child : children)
        child->collectNodesWithMaterial(out, id);
}

void PNode::collectMaterialNamePairs(std::set<std::pair<QString, QString>> &pairs) const
{
    if (kind == Object && objid != -1 && mat_id != -1 && !del)
        if (const char *m = materialName())
            pairs.insert({QString::fromUtf8(m), name});
    for (const PNode *child : children)
        child->collectMaterialNamePairs(pairs);
}

// A null name matches nothing. The search ends at the first object found.
bool PNode::usesMaterialName(const char *utf8) const
{
    if (kind == Object && objid != -1 && mat_id != -1 && !del && utf8)
        if (const char *m = materialName(); m && std::strcmp(m, utf8) == 0)
            return true;
    return std::any_of(children.begin(), children.end(), [utf8](const PNode *c) { return c->usesMaterialName(utf8); });
}

void PNode::changeShaderType(const QString &type, std::set<int> &changed)
{
    PContext *hub = PContext::instance();
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!manager)
        return;
    const QByteArray definition = type.toUtf8();
    // edit_material comes last because it selects the material that the following manager calls
    // work on. The set of changed ids keeps a material shared by several objects from being set
    // again for each.
    if (kind == Object && mat_id != -1 && !del && !changed.count(mat_id) && manager->edit_material(mat_id, objid)) {
        const char *current = manager->shader_name();
        if (!current || definition != current) {
            if (manager->set_shader(definition.constData())) {
                manager->update_material();
                changed.insert(mat_id);
            }
        }
    }
    for (PNode *child : children)
        child->changeShaderType(type, changed);
}

// Groups are matched as well as objects, so their columns change along with their contents. A
// mixed group does not match, but its children are still searched.
void PNode::replaceMaterialRecursive(int oldId, int newId, bool recordUndo)
{
    if (mat_id == oldId && kind != Animation)
        setMaterialId(newId, recordUndo, false);
    for (PNode *child : children)
        child->replaceMaterialRecursive(oldId, newId, recordUndo);
}

// ---- render layers ------------------------------------------------------------------------

int PNode::renderLayer() const
{
    // An engine object answers with its own layer, where -1 means none.
    if (kind == Object && isEngineObject() && !materialPart) {
        orvScene *s = scene();
        return s ? orv_object_render_layer_get(s, objid) : -1;
    }
    // Other nodes answer with the layer their children agree on: 3 and 3 give 3, 3 and 1 give -2.
    // With no child to ask, the answer is -2 as well.
    bool first = true;
    int common = -2;
    for (const PNode *child : children) {
        if (child->kind == Animation || child->materialPart)
            continue;
        const int layer = child->renderLayer();
        if (first) {
            common = layer;
            first = false;
        } else if (layer != common) {
            return -2;
        }
    }
    return common;
}

void PNode::setRenderLayer(int layer)
{
    if (kind == Object && isEngineObject() && !materialPart) {
        orvScene *s = scene();
        if (!s)
            return;
        const int old = orv_object_render_layer_get(s, objid);
        // The undo element is made only for a real change and keeps the layer from before the
        // engine is told.
        if (old != layer) {
            if (PUndo *u = undoStack()) {
                PUndo_elem *e = u->push(PUndo::RenderLayerChange, 0, this);
                e->objectId = objid;
                e->layer = old;
            }
            orv_object_render_layer_set(s, objid, layer);
        }
        return;
    }
    for (PNode *child : children)
        if (!child->materialPart)
            child->setRenderLayer(layer);
}

// Puts the changes of all objects into one undo group, so a single undo step takes them back
// together.
void PNode::setRenderLayerGrouped(int layer)
{
    PUndo *u = undoStack();
    if (u)
        u->beginGroup();
    setRenderLayer(layer);
    if (u)
        u->endGroup();
}

bool PNode::usesRenderLayer(int layer) const
{
    // -1 asks whether any part is on a layer at all, not whether one is on none.
    if (kind == Object && isEngineObject() && !materialPart)
        return layer == -1 ? renderLayer() >= 0 : renderLayer() == layer;
    return std::any_of(children.begin(), children.end(), [layer](const PNode *c) { return c->usesRenderLayer(layer); });
}

// Adapts the objects after the layer with this index is gone: with index 2, an object on 2 ends up
// on none (-1), one on 3 moves to 2, and one on 1 stays. No undo element is recorded here.
void PNode::removeRenderLayerIndex(int index)
{
    if (kind == Object && isEngineObject() && !materialPart) {
        orvScene *s = scene();
        const int layer = s ? orv_object_render_layer_get(s, objid) : -1;
        if (layer == index)
            orv_object_render_layer_set(s, objid, -1);
        else if (layer > index)
            orv_object_render_layer_set(s, objid, layer - 1);
        return;
    }
    for (PNode *child : children)
        if (!child->materialPart)
            child->removeRenderLayerIndex(index);
}

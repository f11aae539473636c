// Merging the parts of an import (orv_scene_hierarchy_merge): converters hand over one object
// per face set and deep group trees; the import folds sub-groups into the import group and
// joins the plain objects of a group into one multi-material object, which the later
// multi-material split turns into one part per material.
#include "scene/scene_db.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

Scene_db* database_of(const orvGroup* group)
{
    for (Scene_db* db : orv_all_databases())
        if (std::find(db->groups.begin(), db->groups.end(), group) != db->groups.end()) return db;
    return nullptr;
}

orvMatrix group_transform(const orvGroup* g)
{
    orvMatrix m = g->local;
    if (g->has_base) m = m * g->base;
    return m;
}

orvMatrix object_transform(const orvObject* o)
{
    orvMatrix m = o->transform.local;
    if (o->transform.has_additional) m = m * o->transform.additional;
    return m;
}

void unlink_item(orvGroup* g, orvGroup_item* item)
{
    for (orvGroup_item** p = &g->items; *p; p = &(*p)->next)
        if (*p == item) {
            *p = item->next;
            item->next = nullptr;
            return;
        }
}

// A sub-group folds into its parent when nothing in it depends on its own frame: no
// animation, light or camera, no texture transform, no "--nocollapse--" in its name, and
// every sub-group of its own folds too.
bool can_flatten(const orvGroup* g, int depth)
{
    if (depth > 1000 || g->has_texture_transform || g->object || g->accel) return false;
    if (g->name && std::strstr(g->name, "--nocollapse--")) return false;
    for (const orvGroup_item* i = g->items; i; i = i->next) {
        if (const orvObject* o = i->object()) {
            if (o->animations) return false;
        } else if (const orvGroup* c = i->group()) {
            if (!can_flatten(c, depth + 1)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Moves the objects of sub-group s (transform chain `frame` below the target) into target,
// after `*after`, and deletes s.
void fold_into(orvGroup* target, orvGroup* s, const orvMatrix& frame, orvGroup_item** after, int depth)
{
    orvGroup_item* i = s->items;
    s->items = nullptr;
    while (i) {
        orvGroup_item* next = i->next;
        i->next = nullptr;
        if (orvGroup* c = i->group()) {
            fold_into(target, c, group_transform(c) * frame, after, depth + 1);
        } else if (orvObject* o = i->object()) {
            o->transform.local = object_transform(o) * frame;
            o->transform.has_additional = 0;
            o->transform.additional = orvMatrix();
            i->owner = target;
            i->next = (*after)->next;
            (*after)->next = i;
            *after = i;
        }
        i = next;
    }
    s->flags |= ORV_GROUP_DELETED;
    s->parent = nullptr;
}

int flatten(orvGroup* g)
{
    int folded = 0;
    for (orvGroup_item* i = g->items; i;) {
        orvGroup* c = i->group();
        if (!c || !can_flatten(c, 0)) {
            i = i->next;
            continue;
        }
        orvGroup_item* after = i;
        fold_into(g, c, group_transform(c), &after, 0);
        orvGroup_item* resume = after == i ? i->next : after->next;
        unlink_item(g, i);
        ++folded;
        i = resume;
    }
    return folded;
}

// Plain objects join when their vertex arrays have the same layout, so that no normal or
// texture coordinate has to be invented.
bool well_formed(const orvGeometry* g)
{
    std::size_t nv = g->vertices.size() / 3;
    if (g->vertices.size() % 3 || g->triangles.size() % 3 || (!g->normals.empty() && g->normals.size() != nv * 3) ||
        (!g->uv.empty() && g->uv.size() != nv * 2) ||
        (!g->materials.empty() && g->materials.size() != g->triangles.size() / 3))
        return false;
    return std::all_of(g->triangles.begin(), g->triangles.end(), [&](unsigned v) { return v < nv; });
}

// A faulty mesh stays as it is: the check that follows the merge repairs it on its own, and
// its stray indices must not reach into a neighbour's vertices.
bool can_merge(const orvObject* o)
{
    return o->geometry && !o->owner && !o->animations && o->part_count == 0 && !(o->flags & ORV_OBJECT_DELETED) &&
           !o->geometry->vertices.empty() && o->geometry->file.empty() && well_formed(o->geometry);
}

bool same_layout(const orvObject* a, const orvObject* b)
{
    const orvGeometry* ga = a->geometry;
    const orvGeometry* gb = b->geometry;
    return a->flags == b->flags && a->render_layer == b->render_layer && ga->normals.empty() == gb->normals.empty() &&
           ga->uv.empty() == gb->uv.empty();
}

int material_slot(std::vector<orvMaterial*>& list, orvMaterial* m)
{
    auto at = std::find(list.begin(), list.end(), m);
    if (at != list.end()) return static_cast<int>(at - list.begin());
    list.push_back(m);
    return static_cast<int>(list.size() - 1);
}

// Appends source's triangles to target's geometry, in target's frame.
void append(orvObject* target, const orvMatrix& to_target, const orvObject* source, std::vector<orvMaterial*>& materials)
{
    orvGeometry* t = target->geometry;
    const orvGeometry* s = source->geometry;
    std::size_t base = t->vertices.size() / 3;
    std::size_t nv = s->vertices.size() / 3;
    for (std::size_t v = 0; v < nv; ++v) {
        orvVector p = to_target.transform_pos({s->vertices[v * 3], s->vertices[v * 3 + 1], s->vertices[v * 3 + 2]});
        for (int k = 0; k < 3; ++k) t->vertices.push_back(static_cast<float>(p[k]));
    }
    if (!s->normals.empty()) {
        for (std::size_t v = 0; v < nv; ++v) {
            orvVector n = to_target.transform_normal({s->normals[v * 3], s->normals[v * 3 + 1], s->normals[v * 3 + 2]});
            n.normalize();
            for (int k = 0; k < 3; ++k) t->normals.push_back(static_cast<float>(n[k]));
        }
    }
    t->uv.insert(t->uv.end(), s->uv.begin(), s->uv.end());
    std::size_t nt = s->triangles.size() / 3;
    for (std::size_t k = 0; k < nt * 3; ++k) t->triangles.push_back(static_cast<unsigned>(s->triangles[k] + base));
    for (std::size_t k = 0; k < nt; ++k) {
        int local = s->materials.empty() ? 0 : s->materials[k];
        orvMaterial* m = (local >= 0 && local < source->material_count) ? source->materials[local] : source->material;
        t->materials.push_back(material_slot(materials, m));
    }
}

// Joins the plain objects of g (not of its sub-groups) that share a layout. Returns how many
// objects were merged away.
int merge_objects(Scene_db* db, orvGroup* g)
{
    int merged = 0;
    for (orvGroup_item* i = g->items; i; i = i->next) {
        orvObject* target = i->type == ORV_ITEM_OBJECT ? i->object() : nullptr;
        if (!target || !can_merge(target)) continue;
        orvMatrix to_target_frame;
        if (!object_transform(target).get_inverse(to_target_frame)) continue;
        std::vector<orvMaterial*> materials;
        bool started = false;
        for (orvGroup_item* j = i->next; j;) {
            orvGroup_item* next = j->next;
            orvObject* source = j->type == ORV_ITEM_OBJECT ? j->object() : nullptr;
            if (source && can_merge(source) && same_layout(target, source)) {
                if (!started) {
                    // The target's own triangles first, with their materials as they are.
                    orvGeometry* t = target->geometry;
                    std::size_t nt = t->triangles.size() / 3;
                    std::vector<int> own(nt);
                    for (std::size_t k = 0; k < nt; ++k) {
                        int local = t->materials.empty() ? 0 : t->materials[k];
                        orvMaterial* m = (local >= 0 && local < target->material_count) ? target->materials[local]
                                                                                         : target->material;
                        own[k] = material_slot(materials, m);
                    }
                    t->materials.swap(own);
                    started = true;
                }
                append(target, object_transform(source) * to_target_frame, source, materials);
                unlink_item(g, j);
                source->flags |= ORV_OBJECT_DELETED;
                *source->geometry = orvGeometry{};
                db->render_layers.erase(source->id);
                ++merged;
            }
            j = next;
        }
        if (started) {
            orv_object_set_materials(target, materials);
            // One material needs no per-triangle list.
            if (materials.size() == 1) target->geometry->materials.clear();
        }
    }
    for (orvGroup_item* i = g->items; i; i = i->next)
        if (orvGroup* c = i->group()) merged += merge_objects(db, c);
    return merged;
}

}  // namespace

int orv_scene_hierarchy_merge(orvGroup* group, int flag1, int flag2)
{
    if (!group) return ORV_ERR_ARGUMENT;
    try {
        Scene_db* db = database_of(group);
        if (!db) {
            orv_error("orv_scene_hierarchy_merge: the group belongs to no scene\n");
            return ORV_ERR_ARGUMENT;
        }
        int folded = flag1 ? flatten(group) : 0;
        int merged = flag2 ? merge_objects(db, group) : 0;
        orv_vnote("Merged %d groups and %d objects of \"%s\"\n", folded, merged, group->name ? group->name : "");
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_error("Out of memory merging the parts of an import\n");
        return ORV_ERR_MEMORY;
    } catch (...) {
        orv_critical("orv_scene_hierarchy_merge failed\n");
        return ORV_ERR_FAILED;
    }
}

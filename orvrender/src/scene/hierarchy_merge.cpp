// Merging the parts of an import (orv_scene_hierarchy_merge): flag2 pulls the objects of
// nested groups up into the import's group, flag1 joins the plain objects of the group
// that share a material and render layer into one mesh. World placement never changes.
// Called by the import once it has loaded a file, before anything renders it.
#include "scene/scene_db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

Scene_db* databaseOf(const orvGroup* group)
{
    for (Scene_db* db : orv_all_databases())
        if (std::find(db->groups.begin(), db->groups.end(), group) != db->groups.end()) return db;
    return nullptr;
}

bool collapsible(const orvGroup* g)
{
    return !(g->flags & ORV_GROUP_DELETED) && !(g->name && std::strstr(g->name, "--nocollapse--"));
}

// The object's local matrix under a new parent of world matrix parent_world.
void reparent(orvObject* o, const orvMatrix& parent_world)
{
    orvMatrix inverse;
    if (!parent_world.get_inverse(inverse)) return;   // a singular group keeps what it has
    o->transform.local = o->transform.world * inverse;
    o->transform.has_additional = 0;
}

// Moves the objects of the nested groups of group (deepest first) into group's own list,
// each in its nested group's place; groups left empty leave the list.
void flatten(orvGroup* group, int depth)
{
    if (depth > 1000) return;
    for (orvGroup_item** link = &group->items; *link;) {
        orvGroup_item* item = *link;
        orvGroup* sub = item->group();
        if (!sub || !collapsible(sub)) {
            link = &item->next;
            continue;
        }
        flatten(sub, depth + 1);
        for (orvGroup_item** s = &sub->items; *s;) {
            orvGroup_item* moved = *s;
            orvObject* o = moved->object();
            if (!o) {
                s = &moved->next;
                continue;
            }
            *s = moved->next;
            reparent(o, group->world);
            moved->owner = group;
            moved->next = item;
            *link = moved;
            link = &moved->next;
        }
        if (sub->is_empty()) {
            *link = item->next;
            sub->flags |= ORV_GROUP_DELETED;
        } else {
            link = &item->next;
        }
    }
}

bool mergeable(const orvObject* o, const std::set<const orvObject*>& instanced)
{
    const orvGeometry* g = o->geometry;
    return g && !g->vertices.empty() && !g->triangles.empty() && g->materials.empty() && !o->owner &&
           !(o->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED | ORV_OBJECT_INSTANCE | ORV_OBJECT_ACCEL)) &&
           !o->animations && o->part_count == 0 && o->material_count <= 1 && !instanced.count(o);
}

// Appends the meshes of others to target's, placed in target's local space.
void joinMeshes(orvObject* target, const std::vector<orvObject*>& others)
{
    orvGeometry* t = target->geometry;
    bool normals = t->normals.size() == t->vertices.size();
    bool uv = t->uv.size() / 2 == t->vertices.size() / 3;
    for (const orvObject* o : others) {
        normals = normals && o->geometry->normals.size() == o->geometry->vertices.size();
        uv = uv && o->geometry->uv.size() / 2 == o->geometry->vertices.size() / 3;
    }
    if (!normals) t->normals.clear();
    if (!uv) t->uv.clear();
    orvMatrix inverse;
    if (!target->transform.world.get_inverse(inverse)) return;
    for (const orvObject* o : others) {
        const orvGeometry* g = o->geometry;
        const orvMatrix m = o->transform.world * inverse;
        const unsigned base = static_cast<unsigned>(t->vertices.size() / 3);
        for (std::size_t v = 0; v + 2 < g->vertices.size(); v += 3) {
            const orvVector p = m.transform_pos(orvVector(g->vertices[v], g->vertices[v + 1], g->vertices[v + 2]));
            t->vertices.insert(t->vertices.end(), {float(p.x), float(p.y), float(p.z)});
            if (normals) {
                orvVector n = m.transform_normal(orvVector(g->normals[v], g->normals[v + 1], g->normals[v + 2]));
                const double l = std::sqrt(n.dot(n));
                if (l > 0.0) n = orvVector(n.x / l, n.y / l, n.z / l);
                t->normals.insert(t->normals.end(), {float(n.x), float(n.y), float(n.z)});
            }
        }
        // A mirroring placement turns the triangles inside out: keep them facing out.
        const bool mirrored = m.determinant() < 0.0;
        for (std::size_t k = 0; k + 2 < g->triangles.size(); k += 3) {
            const unsigned a = g->triangles[k], b = g->triangles[k + 1], c = g->triangles[k + 2];
            if (mirrored) t->triangles.insert(t->triangles.end(), {base + a, base + c, base + b});
            else t->triangles.insert(t->triangles.end(), {base + a, base + b, base + c});
        }
        if (uv) t->uv.insert(t->uv.end(), g->uv.begin(), g->uv.end());
    }
}

// Joins the plain objects of group's own list that share material and render layer.
void mergeByMaterial(Scene_db* db, orvGroup* group)
{
    std::set<const orvObject*> instanced;
    for (const orvObject* o : db->objects)
        if (o->owner) instanced.insert(o->owner);
    std::vector<std::pair<orvGroup_item*, std::vector<orvObject*>>> buckets;
    for (orvGroup_item** link = &group->items; *link;) {
        orvGroup_item* item = *link;
        orvObject* o = item->type == ORV_ITEM_OBJECT ? item->object() : nullptr;
        if (!o || !mergeable(o, instanced)) {
            link = &item->next;
            continue;
        }
        auto same = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) {
            const orvObject* first = b.first->object();
            return first->material == o->material && first->render_layer == o->render_layer;
        });
        if (same == buckets.end()) {
            buckets.push_back({item, {}});
            link = &item->next;
        } else {
            same->second.push_back(o);
            *link = item->next;            // the item leaves the list; its object joins the first
            o->flags |= ORV_OBJECT_DELETED;
        }
    }
    for (auto& [item, others] : buckets)
        if (!others.empty()) joinMeshes(item->object(), others);
}

}  // namespace

int orv_scene_hierarchy_merge(orvGroup* group, int flag1, int flag2)
{
    if (!group) return ORV_ERR_ARGUMENT;
    Scene_db* db = databaseOf(group);
    if (!db) {
        orv_error("The group to merge belongs to no scene\n");
        return ORV_ERR_ARGUMENT;
    }
    if (!flag1 && !flag2) return ORV_OK;
    try {
        orv_scene_hierarchy_update_locations(db->scene);   // world matrices to keep
        if (flag2) flatten(group, 0);
        if (flag1) mergeByMaterial(db, group);
        orv_scene_hierarchy_update_locations(db->scene);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory merging the parts of an import\n");
        return ORV_ERR_MEMORY;
    }
}

// Post-processing of an import: merging, up axis, size, centring and grounding of the import
// group, then the mesh checks and the accelerator. Runs on the import worker.
#include "import/orvImport_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"

namespace {

// The object's local-space vertices (an instance's come from the object it refers to).
bool verticesOf(orvObject *object, orvMesh_arrays &arrays)
{
    if (object->mesh_arrays(&arrays) && arrays.vertex_count > 0)
        return true;
    return object->owner && object->owner->mesh_arrays(&arrays);
}

// Depth first with a stack of its own: the group tree comes from outside and may be deep.
template <typename Visit>
void walk(orvGroup *group, const orvMatrix &m, bool subGroups, bool asIs, Visit &&visit)
{
    if (!group)
        return;
    struct Level
    {
        orvGroup_item *next;
        orvMatrix combined;
    };
    std::vector<Level> open;
    open.push_back({group->items, asIs ? m : group->local * group->base * m});
    while (!open.empty()) {
        orvGroup_item *item = open.back().next;
        if (!item) {
            open.pop_back();
            continue;
        }
        open.back().next = item->next;
        const orvMatrix combined = open.back().combined;
        if (orvObject *object = item->object()) {
            visit(object, object->transform.local * combined);
        } else if (orvGroup *child = item->group()) {
            if (subGroups)
                open.push_back({child->items, child->local * child->base * combined});
        }
    }
}

} // namespace

void orvImport_manager::upAxisRotation(int code, orvMatrix &out)
{
    static const double angles[6][3] = {{0, 0, 90}, {0, 0, 0}, {-90, 0, 0}, {0, 0, 270}, {0, 0, 180}, {-270, 0, 0}};
    out.make_identity();
    if (code < 0 || code > 5 || code == 1)
        return;
    out.rotate_deg(angles[code][0], angles[code][1], angles[code][2]);
}

void orvImport_manager::boundsOf(orvGroup *group, const orvMatrix &m, double *min, double *max, bool subGroups, bool asIs)
{
    walk(group, m, subGroups, asIs, [&](orvObject *object, const orvMatrix &om) {
        orvMesh_arrays a;
        if (!verticesOf(object, a))
            return;
        for (int v = 0; v < a.vertex_count; ++v) {
            const orvVector p = om.transform_pos({a.vertices[3 * v], a.vertices[3 * v + 1], a.vertices[3 * v + 2]});
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], c[k]);
                max[k] = std::max(max[k], c[k]);
            }
        }
    });
}

void orvImport_manager::lowestPoint(orvGroup *group, const orvMatrix &m, double &lowest, bool subGroups, bool asIs)
{
    walk(group, m, subGroups, asIs, [&](orvObject *object, const orvMatrix &om) {
        object->flags |= 0x200000;
        orvMesh_arrays a;
        if (!verticesOf(object, a))
            return;
        for (int v = 0; v < a.vertex_count; ++v)
            lowest = std::min(lowest, om.transform_pos({a.vertices[3 * v], a.vertices[3 * v + 1], a.vertices[3 * v + 2]}).y);
    });
}

void orvImport_manager::place(orvGroup *group, double scale, bool centre, bool snap, bool replace, orvMatrix &m)
{
    double min[3] = {1e20, 1e20, 1e20}, max[3] = {-1e20, -1e20, -1e20};
    // The group's own transform is part of where its geometry lies.
    boundsOf(group, m, min, max, true, false);
    const bool anyVertex = min[0] <= max[0];

    orvMatrix t;
    if (centre && anyVertex)
        t.translate(-(min[0] + max[0]) / 2, -(min[1] + max[1]) / 2, -(min[2] + max[2]) / 2);
    double k = scale;
    if (k == 0.0) {
        // A box 6 wide, 4 high and 6 deep; an axis without extent does not decide, and
        // with none left (a point, nothing at all) the size stays.
        k = 1e300;
        const double room[3] = {6.0, 4.0, 6.0};
        for (int a = 0; a < 3; ++a) {
            const double extent = max[a] - min[a];
            if (anyVertex && extent > 0.0)
                k = std::min(k, room[a] / extent);
        }
        if (k == 1e300)
            k = 1.0;
    }
    t.scale(k, k, k);
    if (snap) {
        double lowest = 1e20;
        lowestPoint(group, m * t, lowest, true, false);
        if (lowest < 1e20)
            t.translate(0, -lowest, 0);
    }
    // World = local x base x parent; the placement acts after the group's own frame, so it
    // is conjugated by the base to land in local.
    const orvMatrix p = m * t;
    if (replace)
        m = t;
    orvMatrix baseInverse;
    if (!group->base.get_inverse(baseInverse))
        baseInverse.make_identity();
    group->local = group->local * group->base * p * baseInverse;
    group->set_texture_transform(t);
}

void orvImport_manager::postProcess(orvScene *scene, orvGroup *group, orvCamera *lastCamera)
{
    PImport_parm &p = *parm;
    orvRender *render = orv_get_scene_render(scene);
    orvScene_api *builder = render ? render->builder() : nullptr;
    orvOptions *options = render ? render->options() : nullptr;

    double f = 1.0;
    if (!p.new_scene && options && options->scene_unit > 0.0f) {
        const double u = options->scene_unit;
        double d = 0.0;
        orvRT_settings s{};
        if (p.unit_scale > 0.0f)
            d = 1.0 / p.unit_scale;
        else if (api && api->get_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE))
            d = s.item_value.f;
        if (d > 0.0 && std::fabs(u - d) > 1e-9 * u)
            f = u / d;
        if (api) {
            s.item_value.f = float(u);
            api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE_QUIET);
        }
    }
    if (type.solidworks || type.alias)
        group->flags |= 1;
    if (p.merge_flag1 || p.merge_flag2) {
        if (builder)
            builder->progress(tr("Merging Parts").toUtf8().constData(), 1.0f);
        orv_scene_hierarchy_merge(group, p.merge_flag1, p.merge_flag2);
    }
    if (builder)
        builder->progress(tr("Preparing Geometry").toUtf8().constData(), 0.0f);
    orvMatrix s;
    s.scale(f, f, f);

    if (!p.update_geometry) {
        orvMatrix placement;
        if (p.size_mode == PImport_parm::KeepOriginal) {
            orvMatrix r;
            upAxisRotation(p.up_axis, r);
            placement = r * s;
            const orvMatrix q = placement;
            place(group, 1.0, p.center, p.snap_to_ground, true, placement);
            placement = q * placement;
        } else if (p.size_mode == PImport_parm::SameScaleAsLastImport
                   && std::fabs(p.placement.largest_scale_factor()) > 0.00001) {
            placement = p.placement * s;
            orvVector scale, rotation, translation;
            placement.get_transformation(scale, rotation, translation);
            constexpr double degrees = 57.29577951308232;
            int a = 1;
            if (std::fabs(rotation.z * degrees - 90.0) < 0.00001)
                a = 0;
            else if (std::fabs(rotation.x * degrees + 90.0) < 0.00001)
                a = 2;
            if (a != p.up_axis) {
                orvMatrix from, to, fromInverse;
                upAxisRotation(a, from);
                upAxisRotation(p.up_axis, to);
                if (!from.get_inverse(fromInverse))
                    fromInverse.make_identity();
                placement = fromInverse * to * placement;
            }
            place(group, 1.0, p.center, p.snap_to_ground, false, placement);
        } else {
            orvMatrix r;
            upAxisRotation(p.up_axis, r);
            placement = r * s;
            place(group, 0.0, p.center, p.snap_to_ground, true, placement);
        }
        p.placement = placement;
    }
    orv_scene_hierarchy_update_locations(scene);

    if (builder)
        builder->progress(nullptr, 1.0f);
    if (p.import_cameras && lastCamera) {
        for (orvCamera *c = lastCamera->next; c; c = c->next) {
            c->transform = p.placement * c->transform;
            orv_camera_update_transform(c);
        }
    }
    if (builder) {
        builder->set_mode(0x20000, -1);
        builder->progress(tr("Converting Prismel Geometry").toUtf8().constData(), 0.0f);
    }
    orv_scene_hierarchy_split_multi_material_meshes(scene);
    if (builder)
        builder->progress("Checking Geometry", 0.0f);
    orv_scene_hierarchy_check_and_fix_meshes(scene);
    if (p.new_scene)
        orv_scene_hierarchy_remap_identifiers(scene, nullptr);
    else if (group->items)
        orv_group_item_remap_identifiers(group->items);
    if (builder) {
        builder->progress(tr("Processing Geometry").toUtf8().constData(), 0.0f);
        orvGroup *top = orv_scene_hierarchy_get(scene);
        if (top && (!top->accel || !top->accel->name || std::strcmp(top->accel->name, ORV_ACCEL_AUTO2) != 0)) {
            builder->begin_accel(ORV_ACCEL_AUTO2);
            builder->build_accel();
            if (orvObject *accel = builder->take_accel())
                top->set_accel(accel);
        }
    }
}

// The engine scene's Embree scene: the hierarchy walked into accel instances, kept in step
// with moves, additions, removals and hiding without rebuilding unchanged meshes.
#include "geometry/scene_geometry.h"

#include "lights/light_shaders.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Objects that take part in rendering, each with the world matrix and the visibility the
// hierarchy gives it.
struct Placed {
    orvObject* object;
    bool enabled;
};

// Appends the group's objects to out in hierarchy order. Hidden or deleted objects are listed too,
// with enabled false, so that place can switch their instances off and on instead of dropping and
// adding them again. The depth limit ends the recursion if groups nest without end.
void collect(orvGroup* group, bool enabled, std::vector<Placed>& out, int depth)
{
    if (!group || depth > 1000) return;
    // The parameter is narrowed before the loop, so one disabled or deleted group turns off
    // everything below it: a visible object inside a disabled group is listed with enabled false.
    enabled = enabled && group->enabled && !(group->flags & ORV_GROUP_DELETED);
    for (orvGroup_item* item = group->items; item; item = item->next) {
        if (orvObject* o = item->object()) {
            // The marker object that orv_scene_geometry_build creates for the root carries this
            // flag; it stands for the structure itself and is nothing to trace.
            if (o->flags & ORV_OBJECT_ACCEL) continue;
            const bool visible = enabled && !(o->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED));
            out.push_back({o, visible});
        } else if (orvGroup* g = item->group()) {
            collect(g, enabled, out, depth + 1);
        }
    }
}

// Tells whether the arrays moved or changed length since mesh_of recorded them. Addresses and
// sizes are compared, not contents, so the check costs the same for a mesh of any size.
bool stale(const orvMesh_entry& e, const orvGeometry* g)
{
    return e.vertices != g->vertices.data() || e.triangles != g->triangles.data() ||
           e.vertex_floats != g->vertices.size() || e.triangle_ints != g->triangles.size();
}

// Returns the BVH for g, building it on first use and sharing it between all instances of that
// geometry. A cached entry is returned without a staleness check, so sync must throw out changed
// meshes before it calls place. Null means empty arrays or a failed build, and nothing is cached
// then.
orvAccel_mesh* mesh_of(orvScene_geometry* sg, const orvGeometry* g)
{
    auto it = sg->meshes.find(g);
    if (it != sg->meshes.end()) return it->second.mesh;
    if (g->vertices.empty() || g->triangles.empty()) return nullptr;
    orvMesh_entry e;
    if (orv_accel_mesh_create(g->vertices.data(), static_cast<unsigned>(g->vertices.size() / 3),
                              g->triangles.data(), static_cast<unsigned>(g->triangles.size() / 3), &e.mesh) != ORV_OK)
        return nullptr;
    // These values are what stale compares against on later passes, so they must describe the
    // arrays just handed to the builder.
    e.vertices = g->vertices.data();
    e.triangles = g->triangles.data();
    e.vertex_floats = g->vertices.size();
    e.triangle_ints = g->triangles.size();
    sg->meshes[g] = e;
    return e.mesh;
}

// Removes the instance and both records of it. The by_object entry is found through
// refs[id].object, so it has to go before the ref is reset. The ref itself stays in the vector as
// an empty slot with a null object, because the positions of the others are instance ids.
void drop_instance(orvScene_geometry* sg, unsigned id)
{
    orv_accel_scene_remove_instance(sg->accel, id);
    sg->by_object.erase(sg->refs[id].object);
    sg->refs[id] = orvInstance_ref{};
}

// Adds or refreshes the instance of one placed object. Returns false on failure.
bool place(orvScene_geometry* sg, const Placed& p)
{
    const orvGeometry* g = orv_object_geometry(p.object);
    auto known = sg->by_object.find(p.object);
    if (known != sg->by_object.end()) {
        orvInstance_ref& ref = sg->refs[known->second];
        // Marks the object as still present; sync drops the instances left unmarked at the end of
        // the pass.
        ref.seen = true;
        if (ref.geometry == g) {
            // The accel scene is told about real changes only. An object that did not move then
            // costs no instance commit.
            if (ref.world != p.object->transform.world) {
                ref.world = p.object->transform.world;
                orv_accel_scene_set_transform(sg->accel, known->second, ref.world);
            }
            if (ref.enabled != p.enabled) {
                ref.enabled = p.enabled;
                orv_accel_scene_set_enabled(sg->accel, known->second, p.enabled);
            }
            return true;
        }
        // The object shows another mesh now: drop the old instance.
        drop_instance(sg, known->second);
    }
    // Reached for a new object and for one whose old instance was just dropped because its
    // geometry changed.
    if (!g) return true;   // an object without triangles has nothing to hit
    orvAccel_mesh* mesh = mesh_of(sg, g);
    // A mesh that cannot be built leaves its object out of the scene, but does not stop the rest
    // of the pass.
    if (!mesh) return true;
    unsigned id = 0;
    if (orv_accel_scene_add_instance(sg->accel, mesh, p.object->transform.world, 0, &id) != ORV_OK) return false;
    // refs is indexed by instance id, the same number a hit reports, so resolve can go straight
    // from a hit to its object.
    if (sg->refs.size() <= id) sg->refs.resize(id + 1);
    orvInstance_ref& ref = sg->refs[id];
    ref.object = p.object;
    ref.root = p.object;
    // An object with geometry of its own is its own root. Otherwise the walk climbs the owners
    // until one has geometry or there is no further owner; the limit of 64 ends a chain that
    // loops.
    for (int depth = 0; ref.root->owner && !ref.root->geometry && depth < 64; ++depth) ref.root = ref.root->owner;
    ref.geometry = g;
    ref.world = p.object->transform.world;
    ref.enabled = p.enabled;
    ref.seen = true;
    // Instances start out enabled, so only a hidden object needs the extra call.
    if (!p.enabled) orv_accel_scene_set_enabled(sg->accel, id, false);
    sg->by_object[p.object] = id;
    return true;
}

// The object's own material, else that of its direct owner, else null. It looks one level up and
// no further, which is why find_cuts tries the root afterwards.
const orvMaterial* material_of(const orvObject* o)
{
    return o->material ? o->material : (o->owner ? o->owner->material : nullptr);
}

// The plane of each shown cut-away object: the area-weighted centre and normal of its
// triangles in world space.
void find_cuts(orvScene* scene, orvScene_geometry* sg)
{
    sg->cuts.clear();
    for (unsigned id = 0; id < sg->refs.size(); ++id) {
        const orvInstance_ref& ref = sg->refs[id];
        if (!ref.object || !ref.enabled || !ref.geometry) continue;
        const orvMaterial* m = material_of(ref.object);
        if (!m && ref.root) m = material_of(ref.root);
        if (!m || !m->shader) continue;
        const orvShader_state* st = orv_shader_state(scene, m->shader);
        if (!st || st->model != ORV_MODEL_CUTAWAY) continue;
        const orvGeometry* g = ref.geometry;
        const double* w = ref.world.m;
        // Row vector times matrix: the translation sits in elements 12 to 14. Vertex (1, 0, 0)
        // therefore lands on the first row plus the fourth.
        auto world = [&](unsigned v, double* out) {
            const float* p = g->vertices.data() + 3 * std::size_t(v);
            for (int j = 0; j < 3; ++j) out[j] = p[0] * w[j] + p[1] * w[4 + j] + p[2] * w[8 + j] + w[12 + j];
        };
        double centre[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, area = 0.0;
        for (std::size_t t = 0; t + 3 <= g->triangles.size(); t += 3) {
            // Skips a triangle that names a vertex outside the array. With 9 floats, index 2
            // passes (2 * 3 + 3 = 9) and index 3 does not (12). The widening to size_t keeps the
            // product from wrapping.
            if (std::size_t(g->triangles[t + 2]) * 3 + 3 > g->vertices.size() ||
                std::size_t(g->triangles[t]) * 3 + 3 > g->vertices.size() ||
                std::size_t(g->triangles[t + 1]) * 3 + 3 > g->vertices.size())
                continue;
            double a[3], b[3], c[3];
            world(g->triangles[t], a), world(g->triangles[t + 1], b), world(g->triangles[t + 2], c);
            const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double s = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int k = 0; k < 3; ++k) {
                // Half the cross product is a vector as long as the triangle's area, so adding
                // these up weights each normal by area without a separate factor.
                normal[k] += 0.5 * n[k];
                // Weighted by area and divided by the total later: triangles of area 1 and 3
                // centred at x = 0 and x = 4 give (0 + 12) / 4 = 3.
                centre[k] += s * (a[k] + b[k] + c[k]) / 3.0;
            }
            area += s;
        }
        // For a flat sheet with consistent winding this length equals the total area; for a closed
        // surface the normals cancel. Two halves of a unit square give length 1 and area 1, while
        // the six faces of a cube sum to about 0 and fail the test below.
        const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        // A closed or degenerate cutter has no one plane: it cuts nothing.
        if (!(area > 0.0) || !(len > 1e-9 * area)) continue;
        orvCut_plane cut;
        for (int k = 0; k < 3; ++k) {
            cut.point[k] = centre[k] / area;
            cut.normal[k] = normal[k] / len;
        }
        cut.instance = id;
        sg->cuts.push_back(cut);
    }
}

// Brings sg in line with the hierarchy: gathers the objects, takes out the light carriers,
// discards changed meshes, places what remains, drops what has gone, then commits. The order
// matters, since place trusts the mesh cache and the marks set just before it. An allocation
// failure leaves as std::bad_alloc, which the callers catch.
int sync(orvScene* scene, orvScene_geometry* sg)
{
    orvScene_render* rs = orv_scene_render(scene);
    std::vector<Placed> placed;
    // A pushed preview scene is its sphere alone.
    if (orvObject* sphere = rs->preview.sphere)
        placed.push_back({sphere, !(sphere->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED))});
    else
        collect(rs->db->root, true, placed, 0);
    // Point and IES lights sit at their objects' centres; the objects themselves would only
    // shadow the light they carry.
    sg->point_lights.clear();
    // The index advances only when nothing was erased, because an erase moves the next object into
    // the current position. A disabled light is taken out as well, but not recorded as a light.
    for (std::size_t i = 0; i < placed.size();) {
        const orvObject* o = placed[i].object;
        const orvMaterial* m = o->material ? o->material : (o->owner ? o->owner->material : nullptr);
        if (m && orv_shader_is_point_light(m->shader)) {
            if (placed[i].enabled) sg->point_lights.push_back(placed[i].object);
            placed.erase(placed.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // Meshes whose arrays changed in place are built again, with every instance of them.
    std::vector<const orvGeometry*> changed;
    // A geometry shown by several instances is listed once for each. The repeats do no harm: by
    // then the loop below finds neither instances nor a cache entry for it.
    for (unsigned id = 0; id < sg->refs.size(); ++id) {
        const orvInstance_ref& ref = sg->refs[id];
        if (!ref.object) continue;
        auto it = sg->meshes.find(ref.geometry);
        if (it != sg->meshes.end() && stale(it->second, ref.geometry)) changed.push_back(ref.geometry);
    }
    for (const orvGeometry* g : changed) {
        // Instances go before the mesh they point to is freed. Their objects are still in placed,
        // so place adds them again with a newly built mesh, possibly under other ids.
        for (unsigned id = 0; id < sg->refs.size(); ++id)
            if (sg->refs[id].object && sg->refs[id].geometry == g) drop_instance(sg, id);
        auto it = sg->meshes.find(g);
        if (it != sg->meshes.end()) {
            orv_accel_mesh_free(it->second.mesh);
            sg->meshes.erase(it);
        }
    }
    // Start of a mark and sweep: place sets seen on each object it meets, and an instance still
    // unmarked afterwards belongs to an object that left.
    for (orvInstance_ref& ref : sg->refs) ref.seen = false;
    for (const Placed& p : placed)
        if (!place(sg, p)) return ORV_ERR_FAILED;
    // Objects that left the hierarchy, then meshes nothing shows any more.
    for (unsigned id = 0; id < sg->refs.size(); ++id)
        if (sg->refs[id].object && !sg->refs[id].seen) drop_instance(sg, id);
    // The status is kept until the end, so the cut planes and the mesh clean-up are brought up to
    // date even when the commit reports an error.
    const int status = orv_accel_scene_commit(sg->accel);
    find_cuts(scene, sg);
    // Unused meshes are freed last, so a mesh dropped by one object and picked up by another in
    // the same pass is reused rather than rebuilt.
    for (auto it = sg->meshes.begin(); it != sg->meshes.end();) {
        bool used = false;
        for (const orvInstance_ref& ref : sg->refs) used = used || (ref.object && ref.geometry == it->first);
        if (used) {
            ++it;
        } else {
            orv_accel_mesh_free(it->second.mesh);
            it = sg->meshes.erase(it);
        }
    }
    return status;
}

}  // namespace

void orv_scene_geometry_free(orvScene_geometry* sg)
{
    if (!sg) return;
    // The instances refer to the meshes, so the accel scene goes first; it does not own the
    // meshes, which are freed one by one after it.
    orv_accel_scene_free(sg->accel);
    for (auto& [g, entry] : sg->meshes) orv_accel_mesh_free(entry.mesh);
    delete sg;
}

// Null until the first successful build. A later full build replaces and frees the object, so the
// pointer must not be kept across one.
orvScene_geometry* orv_scene_geometry(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    return rs ? rs->geometry : nullptr;
}

// Builds a complete new structure beside the current one and swaps it in only once sync has
// succeeded; when sync fails, the previous geometry stays in place.
int orv_scene_geometry_build(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    try {
        // Must come before sync, which copies the objects' world matrices into the instances.
        orv_scene_hierarchy_update_locations(scene);
        // The root carries the accelerator object that stands for the built scene.
        orvGroup* root = rs->db->root;
        if (!root->accel) {
            orvObject* accel = orv_db_new_object(rs->db, ORV_ACCEL_AUTO2);
            accel->flags |= ORV_OBJECT_ACCEL;
            root->set_accel(accel);
        }
        auto* sg = new orvScene_geometry;
        if (orv_accel_scene_create(&sg->accel) != ORV_OK) {
            delete sg;
            return ORV_ERR_FAILED;
        }
        int status = sync(scene, sg);
        if (status != ORV_OK) {
            orv_scene_geometry_free(sg);
            orv_error("Building the scene's ray acceleration failed\n");
            return status;
        }
        // The count carries over from the structure being replaced: after three full builds the
        // new one says 4.
        sg->full_builds = (rs->geometry ? rs->geometry->full_builds : 0) + 1;
        orv_scene_geometry_free(rs->geometry);
        rs->geometry = sg;
        // Runs after the swap, so whatever it looks up through the scene is the new geometry.
        orv_scene_lights_build(scene);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory building the scene's ray acceleration\n");
        return ORV_ERR_MEMORY;
    }
}

// Builds a separate structure that is not stored in the scene; the caller owns it and releases it
// with orv_scene_geometry_free. World matrices are taken as they stand, and the scene's lights are
// not rebuilt. Null on any failure.
orvScene_geometry* orv_scene_geometry_new(orvScene* scene)
{
    auto* sg = new (std::nothrow) orvScene_geometry;
    if (!sg) return nullptr;
    try {
        if (orv_accel_scene_create(&sg->accel) != ORV_OK || sync(scene, sg) != ORV_OK) {
            orv_scene_geometry_free(sg);
            return nullptr;
        }
        return sg;
    } catch (const std::bad_alloc&) {
        orv_scene_geometry_free(sg);
        return nullptr;
    }
}

// Syncs the existing structure in place, so unchanged meshes keep their BVHs; without one it falls
// back to a full build. Unlike the build it does not refresh object locations first.
int orv_scene_geometry_update(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    if (!rs->geometry) return orv_scene_geometry_build(scene);
    try {
        const int status = sync(scene, rs->geometry);
        if (status == ORV_OK) orv_scene_lights_build(scene);
        return status;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory updating the scene's ray acceleration\n");
        return ORV_ERR_MEMORY;
    }
}

orvAccel_stats orv_scene_geometry_stats(orvScene* scene)
{
    orvScene_geometry* sg = orv_scene_geometry(scene);
    return sg ? orv_accel_scene_stats(sg->accel) : orvAccel_stats{0, 0, 0};
}

namespace {

// The shading point of a smooth-shaded facet: the hit raised, for each
// corner, to the corner's tangent plane where it lies below it, weighted by the barycentric
// coordinates. A shadow ray from the flat facet near the terminator meets the neighbouring
// facets that the smooth surface lies above; from here it does not. In world terms, for a
// corner p with mesh normal n under the instance's linear part M: (p - x)·n / |M^-T n| is
// the height of the tangent plane, along the world normal M^-T n / |M^-T n|.
void smooth_offset(const orvScene_geometry* sg, const orvAccel_hit& hit, const orvGeometry& g, const unsigned* tri,
                   bool flipped, float* out)
{
    const float w[3] = {1.0f - hit.u - hit.v, hit.u, hit.v};
    float x[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) x[k] += w[i] * g.vertices[3 * tri[i] + k];
    for (int i = 0; i < 3; ++i) {
        const float* p = &g.vertices[3 * tri[i]];
        const float* n = &g.normals[3 * tri[i]];
        // Positive when the hit lies below this corner's tangent plane. For a flipped normal the
        // sign is turned here and the direction is turned again in scale, so the offset still
        // points to the shaded side.
        float height = (p[0] - x[0]) * n[0] + (p[1] - x[1]) * n[1] + (p[2] - x[2]) * n[2];
        if (flipped) height = -height;
        if (!(height > 0.0f)) continue;
        float m[3];
        orv_accel_world_normal(sg->accel, hit.instance, n, m);
        const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (!(length > 0.0f)) continue;
        // One division by length turns the mesh-space height into a world distance, the other
        // normalises m. Under a uniform scale of 2, a unit n becomes length 0.5, and a height of 1
        // gives 1 / 0.25 * 0.5 = 2. The length of n itself cancels out.
        const float scale = (flipped ? -1.0f : 1.0f) * w[i] * height / (length * length);
        for (int k = 0; k < 3; ++k) out[k] += scale * m[k];
    }
}

}  // namespace

// Turns a raw hit into the shading data in ray->hit. hit.instance must be a real hit from this
// same sg, as it indexes refs unchecked.
void orv_scene_geometry_resolve(const orvScene_geometry* sg, orvRay* ray, const orvAccel_hit& hit)
{
    orvHit& h = ray->hit;
    const orvInstance_ref& ref = sg->refs[hit.instance];
    h.distance = hit.t;
    for (int k = 0; k < 3; ++k) h.point[k] = ray->origin[k] + ray->direction[k] * hit.t;
    h.u = hit.u;
    h.v = hit.v;
    h.triangle = static_cast<int>(hit.primitive);
    h.object = ref.object;
    h.instance_root = ref.root;
    double gl = std::sqrt(double(hit.Ng[0]) * hit.Ng[0] + double(hit.Ng[1]) * hit.Ng[1] + double(hit.Ng[2]) * hit.Ng[2]);
    // A zero-length normal is divided by 1 and stays zero instead of becoming NaN.
    if (!(gl > 0.0)) gl = 1.0;
    // N starts as the geometric normal and is replaced below only if usable vertex normals exist.
    for (int k = 0; k < 3; ++k) h.G[k] = h.N[k] = hit.Ng[k] / gl;
    h.smooth_offset[0] = h.smooth_offset[1] = h.smooth_offset[2] = 0.0f;
    const orvGeometry* g = ref.geometry;
    if (std::size_t(hit.primitive) * 3 + 3 > g->triangles.size()) {
        // Arrays changed since the last update: geometric answers only.
        h.uv[0] = h.uv[1] = 0.0f;
        h.material = ref.object->material;
        return;
    }
    const unsigned* tri = g->triangles.data() + 3 * hit.primitive;
    // Interpolates only when there is one normal per vertex; otherwise the facet keeps its flat
    // normal and a zero offset.
    if (g->normals.size() == g->vertices.size()) {
        const float w0 = 1.0f - hit.u - hit.v;
        float n[3];
        for (int k = 0; k < 3; ++k)
            n[k] = w0 * g->normals[3 * tri[0] + k] + hit.u * g->normals[3 * tri[1] + k] + hit.v * g->normals[3 * tri[2] + k];
        float w[3];
        orv_accel_world_normal(sg->accel, hit.instance, n, w);
        double l = std::sqrt(double(w[0]) * w[0] + double(w[1]) * w[1] + double(w[2]) * w[2]);
        if (l > 0.0) {
            double s[3] = {w[0] / l, w[1] / l, w[2] / l};
            // Interpolated normals point to the geometric normal's side of the mesh.
            const bool flipped = s[0] * h.G[0] + s[1] * h.G[1] + s[2] * h.G[2] < 0.0;
            if (flipped)
                for (double& c : s) c = -c;
            for (int k = 0; k < 3; ++k) h.N[k] = s[k];
            smooth_offset(sg, hit, *g, tri, flipped, h.smooth_offset);
        }
    }
    if (g->uv.size() / 2 == g->vertices.size() / 3) {
        const float w0 = 1.0f - hit.u - hit.v;
        for (int k = 0; k < 2; ++k)
            h.uv[k] = w0 * g->uv[2 * tri[0] + k] + hit.u * g->uv[2 * tri[1] + k] + hit.v * g->uv[2 * tri[2] + k];
    } else {
        h.uv[0] = h.uv[1] = 0.0f;
    }
    // Material of the triangle: its index into the object's materials, else the object's.
    orvObject* o = ref.object;
    orvMaterial* m = o->material;
    if (!g->materials.empty() && o->materials) {
        // The index is per triangle. One outside the object's list, such as -1, leaves the
        // object's own material in force.
        int index = g->materials[hit.primitive];
        if (index >= 0 && index < o->material_count) m = o->materials[index];
    }
    if (!m && ref.root != o) m = ref.root->material;
    h.material = m;
}

// Tells whether a hit is cut away: either it is on a cutter itself, or it lies behind any cutter's
// plane, which counts as unbounded. With a plane at z = 0 facing +z, a hit at z = -2 gives side -2
// and is removed, while one exactly on the plane stays.
bool orv_scene_geometry_cut(const orvScene_geometry* sg, const double* org, const double* dir, const orvAccel_hit& hit)
{
    for (const orvCut_plane& c : sg->cuts) {
        if (hit.instance == c.instance) return true;
        double side = 0.0;
        for (int k = 0; k < 3; ++k) side += (org[k] + dir[k] * hit.t - c.point[k]) * c.normal[k];
        if (side < 0.0) return true;
    }
    return false;
}

bool orv_scene_geometry_intersect(const orvScene_geometry* sg, const orvAccel_ray& ray, orvAccel_hit& hit)
{
    if (sg->cuts.empty()) return orv_accel_intersect1(sg->accel, ray, hit);
    const double org[3] = {ray.org[0], ray.org[1], ray.org[2]};
    const double dir[3] = {ray.dir[0], ray.dir[1], ray.dir[2]};
    // Only tnear moves on this copy. The origin stays put, so every hit.t is still measured from
    // the caller's origin and fits org and dir in the cut test.
    orvAccel_ray r = ray;
    // Past each hit that is cut away, on to the next; a bounded number of layers.
    for (int step = 0; step < 256; ++step) {
        if (!orv_accel_intersect1(sg->accel, r, hit)) return false;
        if (!orv_scene_geometry_cut(sg, org, dir, hit)) return true;
        // Steps just past the removed surface so that it is not found again. The relative part
        // grows with distance, about 0.001 at t = 1000, and the constant part keeps the step from
        // vanishing near t = 0.
        const float next = std::nextafter(hit.t, 3e38f) * (1.0f + 1e-6f) + 1e-7f;
        // Nothing is left of the segment, and a ray with tnear beyond tfar would not be valid.
        if (!(next < r.tfar)) break;
        r.tnear = next;
    }
    // hit still holds the last surface that was cut away, so it is marked as a miss for callers
    // that look at it rather than at the result.
    hit.instance = ORV_ACCEL_INVALID;
    hit.t = ray.tfar;
    return false;
}

bool orv_scene_geometry_occluded(const orvScene_geometry* sg, const orvAccel_ray& ray)
{
    // An any-hit query may stop at a surface that is cut away, so it can answer only when there
    // are no cutters. Otherwise the closest-hit walk looks for a blocker that remains.
    if (sg->cuts.empty()) return orv_accel_occluded1(sg->accel, ray);
    orvAccel_hit hit;
    return orv_scene_geometry_intersect(sg, ray, hit);
}

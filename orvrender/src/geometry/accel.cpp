// Bottom-level mesh BVHs, the top-level instance scene and the ray queries over them.
#include "geometry/accel.h"
#include "platform/huge_pages.h"

#include "geometry/embree_device.h"

#include <orv/codes.h>
#include <orv/message.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Embree's row-vector-free layout: three basis columns then the translation.
void toEmbreeTransform(const orvMatrix& m, float out[12])
{
    // The matrix is read as four groups of four and the last entry of each group is dropped, so
    // m.m[3], [7], [11] and [15] never reach Embree. The translation sits in entries 12 to 14:
    // out[9] = m.m[12] is its x.
    const int src[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 12; ++i) out[i] = static_cast<float>(m.m[src[i]]);
}

// Tests all entries, including the four that toEmbreeTransform drops, so a NaN there still rejects
// the matrix.
bool isFinite(const orvMatrix& m)
{
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// Inverse-transpose of the upper 3 × 3; false when singular.
bool normalMatrix(const orvMatrix& m, float out[9], bool* identity)
{
    const double a = m.m[0], b = m.m[1], c = m.m[2];
    const double d = m.m[4], e = m.m[5], f = m.m[6];
    const double g = m.m[8], h = m.m[9], k = m.m[10];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    // Written as a negated comparison so that a NaN determinant fails too. The limit is absolute:
    // a uniform scale of 1e-101 gives a determinant of about 1e-303 and counts as singular.
    if (!(std::fabs(det) > 1e-300)) return false;
    // Cofactor matrix = det × inverse-transpose; the scale of a normal does not matter, but
    // keep the true inverse-transpose so lengths stay meaningful.
    const double inv = 1.0 / det;
    // For a scale of (2, 1, 1) the determinant is 2 and the diagonal cofactors are 1, 2, 2, so the
    // result has 0.5, 1, 1 on its diagonal: normals shrink along the axis the surface was
    // stretched on.
    const double cof[9] = {(e * k - f * h), -(d * k - f * g), (d * h - e * g),
                           -(b * k - c * h), (a * k - c * g), -(a * h - b * g),
                           (b * f - c * e), -(a * f - c * d), (a * e - b * d)};
    // Compared exactly, after rounding to float; indices 0, 4 and 8 are the diagonal. The
    // translation is not looked at, so an instance that is only moved still counts as identity. A
    // −0 cofactor compares equal to 0.
    bool ident = true;
    for (int i = 0; i < 9; ++i) {
        out[i] = static_cast<float>(cof[i] * inv);
        const float expect = (i % 4 == 0) ? 1.0f : 0.0f;
        if (out[i] != expect) ident = false;
    }
    *identity = ident;
    return true;
}

// A removed instance keeps its slot with a null geometry, so its id is refused here just like one
// past the end. The pointer returned goes into the vector and is good only until an instance is
// added.
orvAccel_instance* findInstance(orvAccel_scene* scene, unsigned instance, const char* what)
{
    if (!scene || instance >= scene->instances.size() || !scene->instances[instance].geometry) {
        orv_error("%s: no instance %u\n", what, instance);
        return nullptr;
    }
    return &scene->instances[instance];
}

void initContext(RTCIntersectContext& context, bool coherent)
{
    rtcInitIntersectContext(&context);
    if (coherent) context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
}

// What the device traces natively, asked once. Embree runs a packet call it has no kernel
// for through its ray-stream filter, which ignores the valid mask; we split such calls
// ourselves instead. Its own 16-wide kernels are never used: on an AVX-512 machine its
// 16-wide occlusion query never returned on packets that the 8-wide and single-ray paths
// trace correctly, so a 16-lane packet always goes as two 8-lane ones.
int nativePacketWidth()
{
    // The static initialiser runs once, even with several threads arriving together, and its
    // answer holds for the rest of the process, including the 1 given when there is no device.
    static const int width = [] {
        RTCDevice device = orv_embree_device();
        if (!device) return 1;
        if (rtcGetDeviceProperty(device, RTC_DEVICE_PROPERTY_NATIVE_RAY8_SUPPORTED)) return 8;
        return 1;
    }();
    return width;
}

// Process-wide upper limit, 8 or 1. Relaxed order is enough because the number guards no other
// data.
std::atomic<int> g_width_cap{8};

// The cap can only narrow what the device offers: a cap of 8 on a device without 8-wide kernels
// still gives 1.
int packetWidth()
{
    const int cap = g_width_cap.load(std::memory_order_relaxed);
    const int native = nativePacketWidth();
    return cap < native ? cap : native;
}

// Embree reads 16-wide packets with aligned 64-byte loads.
static_assert(alignof(orvAccel_packet<16>) >= 64 && alignof(orvAccel_packet<8>) >= 32);
static_assert(offsetof(orvAccel_packet<16>, valid) % 64 == 0);

// Lanes [src, src + n) of one packet layout copied to [dst, dst + n) of another.
template <typename From, typename To>
void copyRays(const From& from, int src, To& to, int dst, int n)
{
    // No range check: the caller keeps src + n and dst + n within the two packet widths.
    for (int i = 0; i < n; ++i) {
        const int a = src + i, b = dst + i;
        to.org_x[b] = from.org_x[a]; to.org_y[b] = from.org_y[a]; to.org_z[b] = from.org_z[a];
        to.dir_x[b] = from.dir_x[a]; to.dir_y[b] = from.dir_y[a]; to.dir_z[b] = from.dir_z[a];
        to.tnear[b] = from.tnear[a];
        to.tfar[b] = from.tfar[a];
        to.time[b] = from.time[a];
        to.mask[b] = from.mask[a];
        to.id[b] = from.id[a];
        to.flags[b] = from.flags[a];
    }
}

// Used in both directions by traceEight: eight lanes at once on the way in, one active lane at a
// time on the way out.
template <typename From, typename To>
void copyHits(const From& from, int src, To& to, int dst, int n)
{
    for (int i = 0; i < n; ++i) {
        const int a = src + i, b = dst + i;
        to.Ng_x[b] = from.Ng_x[a]; to.Ng_y[b] = from.Ng_y[a]; to.Ng_z[b] = from.Ng_z[a];
        to.u[b] = from.u[a];
        to.v[b] = from.v[a];
        to.primID[b] = from.primID[a];
        to.geomID[b] = from.geomID[a];
        for (int l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) to.instID[l][b] = from.instID[l][a];
    }
}

// One lane through the single-ray kernels, results written back into the packet.
template <int N>
void traceLane(const orvAccel_scene* scene, orvAccel_packet<N>& packet, int i, bool occlusion)
{
    RTCIntersectContext context;
    initContext(context, false);
    auto& r = packet.rh.ray;
    RTCRayHit rh;
    rh.ray.org_x = r.org_x[i]; rh.ray.org_y = r.org_y[i]; rh.ray.org_z = r.org_z[i];
    rh.ray.dir_x = r.dir_x[i]; rh.ray.dir_y = r.dir_y[i]; rh.ray.dir_z = r.dir_z[i];
    rh.ray.tnear = r.tnear[i];
    rh.ray.tfar = r.tfar[i];
    rh.ray.time = r.time[i];
    rh.ray.mask = r.mask[i];
    rh.ray.id = r.id[i];
    rh.ray.flags = r.flags[i];
    // An occlusion query answers through tfar alone: Embree sets it to minus infinity when
    // something blocks the ray and leaves it as it was otherwise. The packet's hit fields are not
    // touched.
    if (occlusion) {
        rtcOccluded1(scene->top, &context, &rh.ray);
        r.tfar[i] = rh.ray.tfar;
        return;
    }
    // Embree writes the hit only when it finds one, so the ids must start invalid for a miss to be
    // recognised. After a miss the invalid geomID goes back into the packet, and the other hit
    // values then mean nothing.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene->top, &context, &rh);
    r.tfar[i] = rh.ray.tfar;
    auto& h = packet.rh.hit;
    h.Ng_x[i] = rh.hit.Ng_x; h.Ng_y[i] = rh.hit.Ng_y; h.Ng_z[i] = rh.hit.Ng_z;
    h.u[i] = rh.hit.u;
    h.v[i] = rh.hit.v;
    h.primID[i] = rh.hit.primID;
    h.geomID[i] = rh.hit.geomID;
    for (int l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) h.instID[l][i] = rh.hit.instID[l];
}

// Fallback when no 8-wide kernel may be used. A lane is active only if its mask is exactly -1; the
// others keep all their values.
template <int N>
void traceLanes(const orvAccel_scene* scene, orvAccel_packet<N>& packet, bool occlusion)
{
    for (int i = 0; i < N; ++i)
        if (packet.valid[i] == -1) traceLane(scene, packet, i, occlusion);
}

// Eight lanes of a wider packet through the native 8-wide kernels, in a copy of Embree's
// 8-wide layout.
template <int N>
void traceEight(const orvAccel_scene* scene, orvAccel_packet<N>& packet, int first, bool occlusion)
{
    alignas(64) orvAccel_packet<8> eight;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        // Any mask value but -1 becomes 0, the same rule as in traceLanes, so both paths trace the
        // same lanes.
        eight.valid[i] = packet.valid[first + i] == -1 ? -1 : 0;
        any = any || eight.valid[i];
    }
    // A half with no active lane, such as lanes 8 to 15 of a barely filled packet, costs neither
    // the copies nor a kernel call.
    if (!any) return;
    copyRays(packet.rh.ray, first, eight.rh.ray, 0, 8);
    // The caller's hit fields go in first because Embree leaves them alone on a miss: the invalid
    // geomID the caller set must be there to come back out.
    if (!occlusion) copyHits(packet.rh.hit, first, eight.rh.hit, 0, 8);
    RTCIntersectContext context;
    initContext(context, true);
    if (occlusion)
        rtcOccluded8(eight.valid, scene->top, &context, &eight.rh.ray);
    else
        rtcIntersect8(eight.valid, scene->top, &context, &eight.rh);
    // Only active lanes are written back. With first = 8, lane 3 of the copy returns to lane 11 of
    // the packet. Of the ray, tfar is the one field a trace changes.
    for (int i = 0; i < 8; ++i) {
        if (!eight.valid[i]) continue;
        packet.rh.ray.tfar[first + i] = eight.rh.ray.tfar[i];
        if (!occlusion) copyHits(eight.rh.hit, i, packet.rh.hit, first + i, 1);
    }
}

// Picks the path for all the packet queries: in place for 8 lanes, by eights for wider packets, or
// lane by lane. On the 8-wide paths the caller must have set geomID to invalid before an
// intersection query; only the lane path sets it itself.
template <int N>
void tracePacket(const orvAccel_scene* scene, orvAccel_packet<N>& packet, bool occlusion)
{
    // Read once, so a packet is traced by one path throughout even if another thread changes the
    // cap meanwhile.
    const int width = packetWidth();
    if (width >= 8) {
        // Decided at compile time, since only an 8-lane packet has the types the 8-wide calls
        // accept.
        if constexpr (N == 8) {
            RTCIntersectContext context;
            initContext(context, true);
            if (occlusion)
                rtcOccluded8(packet.valid, scene->top, &context, &packet.rh.ray);
            else
                rtcIntersect8(packet.valid, scene->top, &context, &packet.rh);
        } else {
            // N has to be a multiple of eight; 16 lanes give first = 0 and 8.
            for (int first = 0; first < N; first += 8) traceEight(scene, packet, first, occlusion);
        }
        return;
    }
    traceLanes(scene, packet, occlusion);
}

// A large mesh was built since the last commit: its memory is advised onto huge pages once,
// at the commit that follows, not once for every mesh of a large import.
std::atomic<bool> g_large_mesh_built{false};

}  // namespace

int orv_accel_mesh_create(const float* vertices, unsigned vertex_count,
                          const std::uint32_t* triangles, unsigned triangle_count,
                          orvAccel_mesh** out)
{
    if (!out) return ORV_ERR_ARGUMENT;
    *out = nullptr;
    // A null array is accepted when its count is zero, so an empty mesh is legal.
    if ((vertex_count && !vertices) || (triangle_count && !triangles)) {
        orv_error("Mesh without its vertex or triangle array\n");
        return ORV_ERR_ARGUMENT;
    }
    // Every index is checked before Embree sees it, because Embree would read vertices by it
    // without a range check. The product is taken in 64 bits, as three times the count can pass 32
    // bits. Index entry 7 belongs to triangle 7 / 3 = 2.
    for (std::uint64_t i = 0; i < std::uint64_t(triangle_count) * 3; ++i) {
        if (triangles[i] >= vertex_count) {
            orv_error("Mesh triangle %llu refers to vertex %u of %u\n",
                      static_cast<unsigned long long>(i / 3), triangles[i], vertex_count);
            return ORV_ERR_ARGUMENT;
        }
    }
    RTCDevice device = orv_embree_device();
    if (!device) return ORV_ERR_STATE;

    auto* mesh = new (std::nothrow) orvAccel_mesh;
    if (!mesh) return ORV_ERR_MEMORY;
    mesh->vertex_count = vertex_count;
    mesh->triangle_count = triangle_count;
    mesh->scene = rtcNewScene(device);
    if (!mesh->scene) {
        delete mesh;
        return ORV_ERR_MEMORY;
    }
    // Medium, not high: on a 1.3 M-triangle product scene the high build's spatial splits
    // made reading the scene take half as long again (1.55 s against 1.05 s on 4 cores, for
    // every opened scene and every job on a render node) and no ray measurably faster.
    rtcSetSceneBuildQuality(mesh->scene, RTC_BUILD_QUALITY_MEDIUM);
    // Without triangles the scene stays empty but is still committed below, so the mesh can be
    // instanced like any other and simply never gets hit.
    if (triangle_count) {
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // Embree pads its own buffers for its vector loads; ours come from the caller.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertex_count));
        auto* t = static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(std::uint32_t),
            triangle_count));
        // The geometry is not attached yet, so the scene does not own it and both have to be
        // released here.
        if (!v || !t) {
            rtcReleaseGeometry(geometry);
            rtcReleaseScene(mesh->scene);
            delete mesh;
            return ORV_ERR_MEMORY;
        }
        // Embree now holds its own copy, and the caller may free its arrays once this returns.
        std::memcpy(v, vertices, std::size_t(vertex_count) * 3 * sizeof(float));
        std::memcpy(t, triangles, std::size_t(triangle_count) * 3 * sizeof(std::uint32_t));
        rtcSetGeometryBuildQuality(geometry, RTC_BUILD_QUALITY_MEDIUM);
        rtcCommitGeometry(geometry);
        // Each mesh has this single geometry, so the geometry id in a hit is 0 and primID is the
        // index into the caller's triangle list.
        rtcAttachGeometryByID(mesh->scene, geometry, 0);
        // The scene keeps its own reference after the attach; this gives up ours, so releasing the
        // scene later frees the geometry as well.
        rtcReleaseGeometry(geometry);
    }
    rtcCommitScene(mesh->scene);
    ++mesh->builds;
    if (triangle_count >= 100000) g_large_mesh_built.store(true, std::memory_order_relaxed);
    // The commit calls return nothing, so a failed build shows only in the device's error code.
    // Reading the code also clears it.
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        rtcReleaseScene(mesh->scene);
        delete mesh;
        return ORV_ERR_FAILED;
    }
    *out = mesh;
    return ORV_OK;
}

// Instances hold a plain pointer to the mesh, which orv_accel_scene_stats follows, so they must be
// removed, or their scene freed, before the mesh is.
void orv_accel_mesh_free(orvAccel_mesh* mesh)
{
    if (!mesh) return;
    if (mesh->scene) rtcReleaseScene(mesh->scene);
    delete mesh;
}

int orv_accel_scene_create(orvAccel_scene** out)
{
    if (!out) return ORV_ERR_ARGUMENT;
    *out = nullptr;
    RTCDevice device = orv_embree_device();
    if (!device) return ORV_ERR_STATE;
    auto* scene = new (std::nothrow) orvAccel_scene;
    if (!scene) return ORV_ERR_MEMORY;
    scene->top = rtcNewScene(device);
    if (!scene->top) {
        delete scene;
        return ORV_ERR_MEMORY;
    }
    // The top level holds a few instances and changes on every interactive move: a fast
    // rebuild matters more than the last percent of its quality.
    rtcSetSceneFlags(scene->top, RTC_SCENE_FLAG_DYNAMIC);
    rtcSetSceneBuildQuality(scene->top, RTC_BUILD_QUALITY_LOW);
    *out = scene;
    return ORV_OK;
}

// Releases the instance geometries and the top level but not the meshes, which stay with whoever
// created them. Removed slots have no geometry left to release.
void orv_accel_scene_free(orvAccel_scene* scene)
{
    if (!scene) return;
    for (orvAccel_instance& inst : scene->instances)
        if (inst.geometry) rtcReleaseGeometry(inst.geometry);
    if (scene->top) rtcReleaseScene(scene->top);
    delete scene;
}

int orv_accel_scene_add_instance(orvAccel_scene* scene, orvAccel_mesh* mesh,
                                 const orvMatrix& world, int user, unsigned* instance_out)
{
    if (!scene || !mesh || !mesh->scene) return ORV_ERR_ARGUMENT;
    orvAccel_instance inst;
    // Checked before anything is created, so a bad matrix leaves the scene as it was.
    if (!isFinite(world) || !normalMatrix(world, inst.normal_matrix, &inst.identity)) {
        orv_error("Instance with a singular or non-finite matrix\n");
        return ORV_ERR_ARGUMENT;
    }
    try {
        // Room is made now so that the push_back below cannot fail once the geometry is attached
        // to the top level.
        scene->instances.reserve(scene->instances.size() + 1);
    } catch (const std::bad_alloc&) {
        return ORV_ERR_MEMORY;
    }
    RTCGeometry geometry = rtcNewGeometry(orv_embree_device(), RTC_GEOMETRY_TYPE_INSTANCE);
    if (!geometry) return ORV_ERR_MEMORY;
    rtcSetGeometryInstancedScene(geometry, mesh->scene);
    float xfm[12];
    toEmbreeTransform(world, xfm);
    rtcSetGeometryTransform(geometry, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, xfm);
    // The slot index doubles as the Embree geometry id, which is what lets a hit's instID[0] index
    // instances directly. Removed slots still count: after three adds and one removal the next id
    // is 3.
    const auto id = static_cast<unsigned>(scene->instances.size());
    rtcAttachGeometryByID(scene->top, geometry, id);
    inst.mesh = mesh;
    inst.geometry = geometry;
    inst.user = user;
    scene->instances.push_back(inst);
    scene->dirty = true;
    if (instance_out) *instance_out = id;
    return ORV_OK;
}

int orv_accel_scene_set_transform(orvAccel_scene* scene, unsigned instance, const orvMatrix& world)
{
    orvAccel_instance* inst = findInstance(scene, instance, "set_transform");
    if (!inst) return ORV_ERR_ARGUMENT;
    // Worked out in locals first, so that a refused matrix leaves the instance's old normal matrix
    // and identity flag in place.
    float normal[9];
    bool identity = true;
    if (!isFinite(world) || !normalMatrix(world, normal, &identity)) {
        orv_error("Instance %u: singular or non-finite matrix, transform unchanged\n", instance);
        return ORV_ERR_ARGUMENT;
    }
    float xfm[12];
    toEmbreeTransform(world, xfm);
    rtcSetGeometryTransform(inst->geometry, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, xfm);
    std::memcpy(inst->normal_matrix, normal, sizeof normal);
    inst->identity = identity;
    // Both flags are needed: the instance's makes the next commit process its geometry, and the
    // scene's keeps that commit from returning early. Queries go on seeing the old transform until
    // then.
    inst->dirty = true;
    scene->dirty = true;
    return ORV_OK;
}

int orv_accel_scene_set_enabled(orvAccel_scene* scene, unsigned instance, bool enabled)
{
    orvAccel_instance* inst = findInstance(scene, instance, "set_enabled");
    if (!inst) return ORV_ERR_ARGUMENT;
    // Asking for the state it already has must not mark the scene dirty, or the next commit would
    // rebuild the top level for nothing.
    if (inst->enabled == enabled) return ORV_OK;
    if (enabled)
        rtcEnableGeometry(inst->geometry);
    else
        rtcDisableGeometry(inst->geometry);
    inst->enabled = enabled;
    inst->dirty = true;
    scene->dirty = true;
    return ORV_OK;
}

int orv_accel_scene_remove_instance(orvAccel_scene* scene, unsigned instance)
{
    orvAccel_instance* inst = findInstance(scene, instance, "remove_instance");
    if (!inst) return ORV_ERR_ARGUMENT;
    // Works with the slot index because the geometry was attached under that same id. The detach
    // drops the scene's reference, the release below drops ours.
    rtcDetachGeometry(scene->top, instance);
    rtcReleaseGeometry(inst->geometry);
    // The slot stays, so the ids of the other instances never change.
    inst->geometry = nullptr;
    // A null mesh makes the statistics skip this slot.
    inst->mesh = nullptr;
    inst->enabled = false;
    scene->dirty = true;
    return ORV_OK;
}

// Must run after any add, move, enable or removal before queries reflect it. Changed instances are
// committed first, since the top level is built from their committed state. With nothing changed
// it returns at once and no counter moves.
int orv_accel_scene_commit(orvAccel_scene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    if (!scene->dirty) return ORV_OK;
    for (orvAccel_instance& inst : scene->instances) {
        if (!inst.geometry || !inst.dirty) continue;
        rtcCommitGeometry(inst.geometry);
        inst.dirty = false;
        ++scene->instance_commits;
    }
    rtcCommitScene(scene->top);
    ++scene->top_builds;
    scene->dirty = false;
    // The exchange takes the flag as it reads it, so of several scenes committed after a large
    // import one alone does this. The argument is 8 MiB, 8,388,608 bytes.
    if (g_large_mesh_built.exchange(false, std::memory_order_relaxed)) orv_prefer_huge_pages(std::size_t(8) << 20);
    return rtcGetDeviceError(orv_embree_device()) == RTC_ERROR_NONE ? ORV_OK : ORV_ERR_FAILED;
}

orvAccel_stats orv_accel_scene_stats(const orvAccel_scene* scene)
{
    orvAccel_stats stats{0, 0, 0};
    if (!scene) return stats;
    // Each mesh counts once even when several instances share it.
    std::vector<const orvAccel_mesh*> seen;
    for (const orvAccel_instance& inst : scene->instances) {
        if (!inst.mesh) continue;
        bool counted = false;
        // A linear search over the distinct meshes found so far. Three instances of a mesh built
        // once add 1 to mesh_builds, not 3.
        for (const orvAccel_mesh* m : seen) counted = counted || m == inst.mesh;
        if (counted) continue;
        seen.push_back(inst.mesh);
        stats.mesh_builds += inst.mesh->builds;
    }
    stats.instance_commits = scene->instance_commits;
    stats.top_builds = scene->top_builds;
    return stats;
}

bool orv_accel_scene_bounds(const orvAccel_scene* scene, float out[6])
{
    // Before the first commit the top level has no bounds to ask for.
    if (!scene || !scene->top || scene->top_builds == 0) return false;
    RTCBounds b;
    rtcGetSceneBounds(scene->top, &b);
    // An empty scene has inverted bounds, lower above upper; the negated test turns those away and
    // NaN with them. The array is left unwritten then.
    if (!(b.lower_x <= b.upper_x)) return false;
    out[0] = b.lower_x; out[1] = b.lower_y; out[2] = b.lower_z;
    out[3] = b.upper_x; out[4] = b.upper_y; out[5] = b.upper_z;
    return true;
}

bool orv_accel_intersect1(const orvAccel_scene* scene, const orvAccel_ray& ray, orvAccel_hit& hit)
{
    // Set before any early return, so on false the caller finds an invalid instance and t equal to
    // the ray's own tfar. The other hit fields keep their old contents.
    hit.instance = ORV_ACCEL_INVALID;
    hit.t = ray.tfar;
    if (!orv_accel_ray_is_valid(ray.org, ray.dir, ray.tnear, ray.tfar)) return false;
    RTCIntersectContext context;
    initContext(context, false);
    RTCRayHit rh;
    rh.ray.org_x = ray.org[0]; rh.ray.org_y = ray.org[1]; rh.ray.org_z = ray.org[2];
    rh.ray.dir_x = ray.dir[0]; rh.ray.dir_y = ray.dir[1]; rh.ray.dir_z = ray.dir[2];
    rh.ray.tnear = ray.tnear;
    rh.ray.tfar = ray.tfar;
    rh.ray.time = 0.0f;
    rh.ray.mask = ~0u;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene->top, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    hit.t = rh.ray.tfar;
    hit.u = rh.hit.u;
    hit.v = rh.hit.v;
    hit.instance = rh.hit.instID[0];
    hit.geometry = rh.hit.geomID;
    hit.primitive = rh.hit.primID;
    // Embree gives the normal in the mesh's own space, so it still has to go through the
    // instance's normal matrix to reach world space.
    const float n[3] = {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
    orv_accel_world_normal(scene, hit.instance, n, hit.Ng);
    return true;
}

// An invalid ray reports as not occluded, which matches the miss orv_accel_intersect1 gives it.
bool orv_accel_occluded1(const orvAccel_scene* scene, const orvAccel_ray& ray)
{
    if (!orv_accel_ray_is_valid(ray.org, ray.dir, ray.tnear, ray.tfar)) return false;
    RTCIntersectContext context;
    initContext(context, false);
    RTCRay r;
    r.org_x = ray.org[0]; r.org_y = ray.org[1]; r.org_z = ray.org[2];
    r.dir_x = ray.dir[0]; r.dir_y = ray.dir[1]; r.dir_z = ray.dir[2];
    r.tnear = ray.tnear;
    r.tfar = ray.tfar;
    r.time = 0.0f;
    r.mask = ~0u;
    r.id = 0;
    r.flags = 0;
    rtcOccluded1(scene->top, &context, &r);
    // Embree marks a blocked ray with a tfar of minus infinity; an unblocked one keeps the tfar it
    // came with.
    return r.tfar < 0.0f;
}

// Results replace the packet's contents in place. Unlike the single-ray queries there is no
// validity test on the rays here, so a lane that should not be traced has to be masked out in
// valid. Normals stay in the mesh's own space.
void orv_accel_intersect8(const orvAccel_scene* scene, orvAccel_packet<8>& packet)
{
    tracePacket(scene, packet, false);
}

void orv_accel_intersect16(const orvAccel_scene* scene, orvAccel_packet<16>& packet)
{
    tracePacket(scene, packet, false);
}

// Read the answer from tfar: negative in an active lane means occluded. The hit part of the packet
// is neither read nor written.
void orv_accel_occluded8(const orvAccel_scene* scene, orvAccel_packet<8>& packet)
{
    tracePacket(scene, packet, true);
}

void orv_accel_occluded16(const orvAccel_scene* scene, orvAccel_packet<16>& packet)
{
    tracePacket(scene, packet, true);
}

int orv_accel_packet_width()
{
    return packetWidth();
}

// Rounds the request down to a supported width: 16 gives 8, while 7 or 0 give 1. Returns the
// previous cap, not the width in force, so a caller can pass it back to restore it. The change
// applies to every scene in the process.
int orv_accel_limit_packet_width(int widest)
{
    const int cap = widest >= 8 ? 8 : 1;
    return g_width_cap.exchange(cap, std::memory_order_relaxed);
}

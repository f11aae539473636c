// The acceleration layer over Embree: one bottom-level BVH per triangle mesh and a
// top-level scene of instances with their world matrices. The scene module owns these and
// feeds them plain arrays; rays and shading query them. Queries are lock- and allocation-free
// and may run on any number of threads while nothing is being changed.
#pragma once

#include <embree3/rtcore.h>

#include <cstdint>
#include <vector>

#include <orv/types.h>

constexpr unsigned ORV_ACCEL_INVALID = RTC_INVALID_GEOMETRY_ID;

// One triangle mesh with its own BVH, built once with the high-quality builder.
struct orvAccel_mesh {
    RTCScene scene = nullptr;
    unsigned vertex_count = 0;
    unsigned triangle_count = 0;
    std::uint64_t builds = 0;  // how often this mesh's BVH was built
};

// Copies the arrays (x, y, z per vertex; three vertex indices per triangle) and builds the
// BVH. Every index is checked against vertex_count. 0 on success.
int orv_accel_mesh_create(const float* vertices, unsigned vertex_count,
                          const std::uint32_t* triangles, unsigned triangle_count,
                          orvAccel_mesh** out);
void orv_accel_mesh_free(orvAccel_mesh* mesh);

struct orvAccel_instance {
    orvAccel_mesh* mesh = nullptr;
    RTCGeometry geometry = nullptr;
    float normal_matrix[9];  // inverse-transpose of the upper 3 × 3, row vectors
    bool identity = true;    // no normal transform needed
    bool enabled = true;
    bool dirty = true;       // transform or visibility changed since the last commit
    int user = -1;           // the caller's id (object, instance)
};

// Counters that show what a commit did: an instance moved must cost one instance commit
// and one top-level build, never a mesh build.
struct orvAccel_stats {
    std::uint64_t mesh_builds;
    std::uint64_t instance_commits;
    std::uint64_t top_builds;
};

struct orvAccel_scene {
    RTCScene top = nullptr;
    std::vector<orvAccel_instance> instances;  // index = Embree geometry id in top
    std::uint64_t instance_commits = 0;
    std::uint64_t top_builds = 0;
    bool dirty = true;
};

int orv_accel_scene_create(orvAccel_scene** out);
// Frees the scene and its instances; the meshes stay with their owner.
void orv_accel_scene_free(orvAccel_scene* scene);
// Places mesh with the world matrix (row vectors, world = local × parent). Visible from the
// next commit. instance_out receives the id the hits report.
int orv_accel_scene_add_instance(orvAccel_scene* scene, orvAccel_mesh* mesh,
                                 const orvMatrix& world, int user, unsigned* instance_out);
int orv_accel_scene_set_transform(orvAccel_scene* scene, unsigned instance, const orvMatrix& world);
int orv_accel_scene_set_enabled(orvAccel_scene* scene, unsigned instance, bool enabled);
int orv_accel_scene_remove_instance(orvAccel_scene* scene, unsigned instance);
// Re-commits the changed instances and the top level; unchanged meshes are not touched.
int orv_accel_scene_commit(orvAccel_scene* scene);
orvAccel_stats orv_accel_scene_stats(const orvAccel_scene* scene);
// Bounds of everything enabled at the last commit (min then max); false when empty.
bool orv_accel_scene_bounds(const orvAccel_scene* scene, float out[6]);

// ---- queries ---------------------------------------------------------------------------

struct orvAccel_ray {
    float org[3];
    float tnear;
    float dir[3];
    float tfar;
};

struct orvAccel_hit {
    float t;                // distance along dir (in units of |dir|)
    float u, v;             // barycentrics: p = (1 - u - v) p0 + u p1 + v p2
    float Ng[3];            // geometric normal in world space, not normalised
    unsigned instance;      // ORV_ACCEL_INVALID: no hit
    unsigned geometry;      // geometry inside the instanced mesh (0 for one mesh)
    unsigned primitive;     // triangle index
};

// Embree's rays must be finite with 0 <= tnear <= tfar (tfar may be +inf); anything else is
// undefined input to its kernels.
inline bool orv_accel_ray_is_valid(const float org[3], const float dir[3], float tnear, float tfar)
{
    const float big = 3.4028235e38f;
    for (int k = 0; k < 3; ++k)
        if (!(org[k] >= -big && org[k] <= big) || !(dir[k] >= -big && dir[k] <= big)) return false;
    return tnear >= 0.0f && tnear <= big && tnear <= tfar;
}

// Closest hit; false when nothing is hit (also for a ray that is not valid).
bool orv_accel_intersect1(const orvAccel_scene* scene, const orvAccel_ray& ray, orvAccel_hit& hit);
// Any hit between tnear and tfar; false for a ray that is not valid.
bool orv_accel_occluded1(const orvAccel_scene* scene, const orvAccel_ray& ray);

template <int N> struct orvAccel_packet_traits;
template <> struct orvAccel_packet_traits<8> { using ray_hit = RTCRayHit8; using ray = RTCRay8; };
template <> struct orvAccel_packet_traits<16> { using ray_hit = RTCRayHit16; using ray = RTCRay16; };

// A packet of N coherent rays in Embree's own layout, so a query copies nothing. Fill with
// set_ray; lanes not set stay inactive.
template <int N>
struct alignas(64) orvAccel_packet {
    typename orvAccel_packet_traits<N>::ray_hit rh;
    alignas(64) int valid[N];

    // Every lane inactive and inert: Embree's emulated packet paths ignore the valid mask and
    // trace every lane whose tnear <= tfar, so an inactive lane must not look like a ray
    // (tnear 1 > tfar 0) nor keep a previous query's hit.
    void clear()
    {
        for (int i = 0; i < N; ++i) set_inactive(i);
    }
    void set_inactive(int i)
    {
        rh.ray.org_x[i] = rh.ray.org_y[i] = rh.ray.org_z[i] = 0.0f;
        rh.ray.dir_x[i] = rh.ray.dir_y[i] = 0.0f;
        rh.ray.dir_z[i] = 1.0f;
        rh.ray.tnear[i] = 1.0f;
        rh.ray.tfar[i] = 0.0f;
        rh.ray.time[i] = 0.0f;
        rh.ray.mask[i] = 0u;
        rh.ray.id[i] = static_cast<unsigned>(i);
        rh.ray.flags[i] = 0;
        rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
        valid[i] = 0;
    }
    // A ray with a non-finite origin or direction, or a segment that is not 0 <= tnear <=
    // tfar, is undefined input to Embree: such a lane stays inactive and reports no hit.
    void set_ray(int i, const float org[3], const float dir[3], float tnear, float tfar)
    {
        if (!orv_accel_ray_is_valid(org, dir, tnear, tfar)) {
            set_inactive(i);
            return;
        }
        rh.ray.org_x[i] = org[0]; rh.ray.org_y[i] = org[1]; rh.ray.org_z[i] = org[2];
        rh.ray.dir_x[i] = dir[0]; rh.ray.dir_y[i] = dir[1]; rh.ray.dir_z[i] = dir[2];
        rh.ray.tnear[i] = tnear;
        rh.ray.tfar[i] = tfar;
        rh.ray.time[i] = 0.0f;
        rh.ray.mask[i] = ~0u;
        rh.ray.id[i] = static_cast<unsigned>(i);
        rh.ray.flags[i] = 0;
        rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
        rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
        valid[i] = -1;
    }
    bool hit(int i) const { return rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID; }
    // The hit of lane i in the single-ray form, world-space normal included.
    void get_hit(const orvAccel_scene* scene, int i, orvAccel_hit& out) const;
};

// Closest hits of the active lanes (hits land in packet.rh.hit, distances in rh.ray.tfar;
// normals there are in the mesh's own space, get_hit gives world space). Inactive lanes are
// left as they are.
void orv_accel_intersect8(const orvAccel_scene* scene, orvAccel_packet<8>& packet);
void orv_accel_intersect16(const orvAccel_scene* scene, orvAccel_packet<16>& packet);
// Occlusion of the active lanes: an occluded lane's tfar becomes -inf.
void orv_accel_occluded8(const orvAccel_scene* scene, orvAccel_packet<8>& packet);
void orv_accel_occluded16(const orvAccel_scene* scene, orvAccel_packet<16>& packet);

// The widest packet the engine traces natively (8 or 1). A 16-lane query runs as two native
// 8-lane ones, or as single rays where 8 is not native: the engine relies neither on
// Embree's emulated packet paths nor on its 16-wide kernels.
int orv_accel_packet_width();
// Caps the width the queries use (8 or 1; never above what the device supports) and
// returns the previous cap. For tests, and for a machine whose wide path misbehaves.
int orv_accel_limit_packet_width(int widest);

// World-space normal of a mesh-space normal hit through an instance.
inline void orv_accel_world_normal(const orvAccel_scene* scene, unsigned instance, const float n[3],
                                   float out[3])
{
    const orvAccel_instance& inst = scene->instances[instance];
    if (inst.identity) {
        out[0] = n[0]; out[1] = n[1]; out[2] = n[2];
        return;
    }
    const float* m = inst.normal_matrix;
    out[0] = n[0] * m[0] + n[1] * m[3] + n[2] * m[6];
    out[1] = n[0] * m[1] + n[1] * m[4] + n[2] * m[7];
    out[2] = n[0] * m[2] + n[1] * m[5] + n[2] * m[8];
}

template <int N>
inline void orvAccel_packet<N>::get_hit(const orvAccel_scene* scene, int i, orvAccel_hit& out) const
{
    out.instance = rh.hit.instID[0][i];
    out.geometry = rh.hit.geomID[i];
    out.primitive = rh.hit.primID[i];
    out.t = rh.ray.tfar[i];
    out.u = rh.hit.u[i];
    out.v = rh.hit.v[i];
    if (out.geometry == RTC_INVALID_GEOMETRY_ID) {
        out.instance = ORV_ACCEL_INVALID;
        return;
    }
    const float n[3] = {rh.hit.Ng_x[i], rh.hit.Ng_y[i], rh.hit.Ng_z[i]};
    orv_accel_world_normal(scene, out.instance, n, out.Ng);
}

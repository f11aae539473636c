// One Embree scene per engine scene: every visible object and instance of the hierarchy
// placed with its world matrix over one BVH per mesh. Built at set-up, brought up to date
// on update 64 (moved or hidden objects are re-committed, unchanged meshes never rebuilt).
#pragma once

#include "geometry/accel.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct orvGeometry;

// What a hit on one accel instance resolves to.
struct orvInstance_ref {
    orvObject* object = nullptr;          // the object or instance in the hierarchy
    orvObject* root = nullptr;            // the object whose geometry it shows
    const orvGeometry* geometry = nullptr;
    orvMatrix world;
    bool enabled = true;
    bool seen = false;                    // scratch of an update walk
};

// A mesh built from a geometry's arrays, with what it was built from: arrays replaced or
// resized in place make it stale.
struct orvMesh_entry {
    orvAccel_mesh* mesh = nullptr;
    const float* vertices = nullptr;
    const unsigned* triangles = nullptr;
    std::size_t vertex_floats = 0, triangle_ints = 0;
};

// A cutter's plane (world space): whatever lies behind it, on the side its normal turns
// away from, is cut out of the picture, the cutter itself included.
struct orvCut_plane {
    double point[3];
    double normal[3];   // unit
    unsigned instance;  // the cutter's accel instance
};

struct orvScene_geometry {
    orvAccel_scene* accel = nullptr;
    std::unordered_map<const orvGeometry*, orvMesh_entry> meshes;
    std::vector<orvInstance_ref> refs;    // by accel instance id
    std::unordered_map<orvObject*, unsigned> by_object;
    std::uint64_t full_builds = 0;
    std::vector<orvObject*> point_lights; // shown objects that carry a point or IES light
    std::vector<orvCut_plane> cuts;       // of the shown cut-away objects; empty in most scenes
};

// Builds the scene's geometry from scratch (set-up, update 2). 0 on success.
int orv_scene_geometry_build(orvScene* scene);
// Geometry of what the scene renders now (the pushed preview sphere alone while there is
// one), apart from the scene's own; null on failure. Freed with orv_scene_geometry_free.
orvScene_geometry* orv_scene_geometry_new(orvScene* scene);
// Brings it up to date after objects moved, appeared, vanished or were hidden (update 64).
int orv_scene_geometry_update(orvScene* scene);
// The scene's geometry, or null before set-up.
orvScene_geometry* orv_scene_geometry(orvScene* scene);
// Counters of the Embree layer for this scene (zeros before set-up).
orvAccel_stats orv_scene_geometry_stats(orvScene* scene);

// True when the hit at distance t along (org, dir) is cut away: it lies on a cutter or
// behind a cutter's plane. Only asked when sg->cuts is not empty.
bool orv_scene_geometry_cut(const orvScene_geometry* sg, const double* org, const double* dir, const orvAccel_hit& hit);
// Closest hit that is not cut away, from tnear on; false when there is none.
bool orv_scene_geometry_intersect(const orvScene_geometry* sg, const orvAccel_ray& ray, orvAccel_hit& hit);
// Any hit that is not cut away between tnear and tfar.
bool orv_scene_geometry_occluded(const orvScene_geometry* sg, const orvAccel_ray& ray);

// Fills ray->hit from a closest hit of ray (point, distance, barycentrics, triangle,
// normals facing the ray's origin side untouched, object, material, instance root).
void orv_scene_geometry_resolve(const orvScene_geometry* geometry, orvRay* ray, const orvAccel_hit& hit);

// Photon maps: a flat array of photons, filled by emission (or the photon-map file),
// reordered into the leaves of a point octree once, then only searched. orvPhoton_maps holds
// the caustic, global and volume maps of a frame.
#pragma once

#include "globillum/orvPoint_octree.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class orvArena;
struct orvScene;
struct orvRay;
struct orvOptions;
struct orvGI_thread_state;

struct orvPhoton_map {
    orvPoint_octree* root = nullptr;
    float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};
    float inverse_extents[3] = {0, 0, 0};
    int estimate_variant = 0;
    orvPhoton* photons = nullptr;   // 128-byte aligned
    int count = 0;
    int estimate_size = 0;
    float search_radius2 = 0.0f;
    int splits = 0;
    orvArena* node_arena = nullptr;
    orvArena* list_arena = nullptr;
    void* allocation = nullptr;
    int capacity = 0;
    int dropped = 0;                // photons no leaf could take
    // Committed slot ranges (first, n); emission commits whole lights, compact() closes the gaps.
    std::vector<std::pair<int, int>> committed;

    orvPhoton_map(int capacity, int estimate_size, float search_radius2, int variant);
    ~orvPhoton_map();
    orvPhoton_map(const orvPhoton_map&) = delete;
    orvPhoton_map& operator=(const orvPhoton_map&) = delete;

    bool ok() const { return capacity == 0 || photons; }
    bool reserve(int n);
    orvPhoton* slot(int i) { return photons + i; }
    void commit(int first, int n, float factor);
    // Moves the committed ranges together from slot 0 in slot order; count becomes their sum.
    void compact();
    void build(orvScene* scene, const char* name);
    int locate(int k, const float* position, float* distances, const orvPhoton** found);
    // search_r2 < 0: the map's own squared search radius.
    bool estimate(float* colour, orvRay* ray, float search_r2 = -1.0f);
    bool write_section(FILE* file) const;
    // false when the section was missing or broken (reported; the map is then empty).
    bool read_section(FILE* file, const char* name, const char* path, std::uint64_t* remaining);

private:
    void release_tree();
    int locateScratch(int k, const float* position, float r2, std::vector<orvPoint_result>& results, float* final_r2);
};

struct orvPhoton_maps {
    orvPhoton_map* caustics = nullptr;
    orvPhoton_map* global = nullptr;
    orvPhoton_map* volume = nullptr;
    bool loaded = false;
    orvScene* scene = nullptr;

    explicit orvPhoton_maps(orvScene* scene);
    ~orvPhoton_maps();
    orvPhoton_maps(const orvPhoton_maps&) = delete;
    orvPhoton_maps& operator=(const orvPhoton_maps&) = delete;

    void store(const float* power, orvRay* ray);
    bool update(orvScene* scene, orvGI_thread_state* state);
    bool save(const orvOptions* options);
    bool load(const orvOptions* options, const char* path);
    void destroy_maps();
};

// Turns a hit's geometric and shading normals towards where a ray of this direction came from.
void orvPhoton_face(double* G, double* N, const double* direction);

// Writes a photon into the calling thread's current slot (nothing once its budget is spent).
void orvPhoton_store(orvRay* ray, const float* power);
// Packs a unit vector into three signed bytes (× 127, truncated).
void orvPhoton_pack(const double* v, std::int8_t* out);

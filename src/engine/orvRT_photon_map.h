// The real-time caustics photon maps: photon-tracing threads store into map A through an
// atomic slot counter while the render threads read the finished map B; the caustics
// tracer normalises and builds map A batch by batch and the maps swap between two frames.
#pragma once

#include <atomic>
#include <cstdint>

#include "globillum/orvPoint_octree.h"

class orvArena;
struct orvRay;
struct orvScene;

// What one photon-tracing thread remembers of its current path, in the engine's thread-local
// storage (264 bytes): the records it stored, so a rejected mutation can count them again.
struct orvRT_path_list {
    static constexpr int CAPACITY = 16;
    std::int32_t count;
    std::int32_t light;          // low byte goes into the records
    struct Entry {
        std::int32_t record;
        float power[3];
    } entries[CAPACITY];
};
static_assert(sizeof(orvRT_path_list) == 264, "the path list is one 264-byte thread-local block");

struct orvRT_photon_map {
    orvPoint_octree* root = nullptr;
    orvPhoton* records = nullptr;          // room for capacity + 5, 128-byte aligned
    float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};
    float inverse_extents[3] = {0, 0, 0};
    int tls_slot = -1;                     // the path lists; set by the tracer
    int tree_count = 0;                    // records in the tree
    float radius_factor = 2.0f;
    int k = 200;                           // photons per lookup at most
    float default_radius2 = 0.0f;
    int splits = 0;
    int dropped = 0;                       // of the last build
    orvArena* node_arena = nullptr;
    orvArena* leaf_arena = nullptr;
    std::atomic<std::uint8_t> built{0};
    int min_level = 0;                     // photons above this bounce level are stored
    int capacity = 0;
    int min_photons = 1;
    std::atomic<int> stored{0};
    int batch_start = 0;
    int batch_count = 0;
    float batch_scale = 1.0f;
    int last_batch = 0;                    // records of the newest batch

    orvRT_photon_map() = default;
    explicit orvRT_photon_map(int capacity) { construct(capacity); }
    ~orvRT_photon_map() { release(); }
    orvRT_photon_map(const orvRT_photon_map&) = delete;
    orvRT_photon_map& operator=(const orvRT_photon_map&) = delete;

    void construct(int capacity);
    // Room for n + 100 records (nothing for n = 0), then clear. False when out of memory
    // (reported; the map is then empty).
    bool reserve(int n);
    void clear();
    // Frees the records and both arenas.
    void release();

    // The engine's photon tracer reports a hit; stores it when the rules allow.
    void store_photon(orvRay* ray, const float* power);
    // Counts the calling thread's path again (a rejected mutation keeps the last state).
    void repeat_path();
    // Normalises the newest batch: each record's power times its light's scale, the one
    // brightest outlier brought down to the batch mean.
    void scale_batch(const float* scales, int lights);
    void build(orvScene* scene);
    // Up to k records within sqrt(r2) of point into results[1..]; results[0].d2 receives the
    // final squared radius. Returns the number found.
    int find_nearest(orvPoint_result* results, const float* point, int k, float r2) const;
    // Caustic light at the ray's hit as a white diffuse surface reflects it; false (black)
    // when the map is not built or too few photons are near.
    bool estimate(float* colour, orvRay* ray) const;

    // True when another batch like the last one would not fit: it would store only part of
    // its photons, yet count in the average as a whole batch.
    bool full() const { return stored.load(std::memory_order_acquire) + last_batch > capacity; }

    // The calling thread's path list (null without a slot).
    orvRT_path_list* path_list() const;
};

// The ambient (irradiance) cache: an octree over a cube around the scene whose cells list
// the ambient records of a matching size, per depth class (0, 1, 2 and deeper), so that a
// hit interpolates nearby records instead of gathering a new hemisphere. Render threads
// insert under a lock and look up without one. Its file keeps records between renders.
#pragma once

#include "globillum/orvAmbient_record.h"

#include <atomic>
#include <cstdint>

class orvArena;
struct orvLock;
struct orvOptions;
struct orvRay;
struct orvScene;
struct orvGI_thread_state;

struct orvAmbient_chunk {
    std::atomic<orvAmbient_record*> slot[7];
    std::atomic<orvAmbient_chunk*> next;
};

struct orvAmbient_node {
    std::atomic<orvAmbient_chunk*> list[3];
    orvAmbient_chunk* tail[3];                 // the writer's end of each list
    std::atomic<orvAmbient_node*> children;    // block of 8, made on first need
};

// What a lookup found: records accepted, total weight, nodes scanned (for diagnostics).
struct orvAmbient_lookup_stats {
    int accepted = 0;
    double weight = 0.0;
    int nodes_scanned = 0;
};

struct orvAmbient_cache {
    std::atomic<orvAmbient_node*> root{nullptr};
    float size = 0.0f;
    float inverse_size = 0.0f;
    float corner[3] = {0, 0, 0};
    float minimum_node = 0.0f;
    float box_min[3] = {0, 0, 0}, box_max[3] = {-1, -1, -1};
    orvLock* insert_lock = nullptr;
    orvLock* allocation_lock = nullptr;
    orvArena* child_arena = nullptr;
    orvArena* list_arena = nullptr;
    orvArena* record_arena = nullptr;
    int loaded = 0;
    const orvOptions* options = nullptr;
    bool failed = false;                        // an allocation of the construction failed

    // Records in the order they were filed: what save writes.
    struct Log {
        orvAmbient_record* records[126];
        int count;
        Log* next;
    };
    Log* log_head = nullptr;
    Log* log_tail = nullptr;
    std::atomic<std::int64_t> filed{0};

    // Over the scene's box grown by 0.1 % of its size per side (empty with uncached indirect light).
    orvAmbient_cache(orvScene* scene, const orvOptions* render_options);
    // Over an explicit box: minimum corner and edge length.
    orvAmbient_cache(const double* minimum, double scene_size, const orvOptions* render_options);
    ~orvAmbient_cache();
    orvAmbient_cache(const orvAmbient_cache&) = delete;
    orvAmbient_cache& operator=(const orvAmbient_cache&) = delete;

    bool ok() const { return !failed; }
    orvAmbient_record* new_record();
    // Files the record; false when it lies outside the box (dropped).
    bool insert(orvAmbient_record* record, float quality);
    bool lookup(float* colour, orvRay* ray, const orvGI_thread_state* st, float quality, int minimum_records,
                orvAmbient_lookup_stats* stats = nullptr);
    bool empty() const { return root.load(std::memory_order_acquire) == nullptr; }

    // The ambient file (path and mode from the render options).
    bool load(orvScene* scene, float quality);
    void save(orvScene* scene);

private:
    void init(const double* minimum, double scene_size);
    orvAmbient_node* new_children();
    void file(orvAmbient_node* node, const float* corner, float h, orvAmbient_record* record, int cls, float a);
    void append(orvAmbient_node* node, int cls, orvAmbient_record* record);
};

// The cross-process lock of an ambient file: a lock on a sidecar file (the ambient path with
// "l" appended) that is never removed, so every process locks the same file. -1 when another
// process holds it or it cannot be made.
int orvAmbient_file_lock(const char* ambient_path);
void orvAmbient_file_unlock(int handle);

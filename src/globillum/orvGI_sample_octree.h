// The per-frame octree of GI samples (photon-density estimates of the global map at surface
// points, each with a validity radius) that deep paths read once photon maps take over, and
// the visual-importance pre-pass that keeps photons where the camera looks.
#pragma once

#include <atomic>

class orvArena;
struct orvLock;
struct orvRay;
struct orvScene;
struct orvOptions;
struct orvPhoton_map;
struct orvAmbient_cache;
struct orvGI_thread_state;

struct orvGI_sample {
    float position[3];
    float radius;
    float normal[3];
    float colour[3];
};

struct orvGI_sample_octree {
    struct Chunk {
        std::atomic<orvGI_sample*> slot[7];
        std::atomic<Chunk*> next;
    };
    struct Node {
        std::atomic<Chunk*> list;
        Chunk* tail;
        std::atomic<Node*> children;
    };

    std::atomic<Node*> root{nullptr};
    float size = 0.0f;
    float inverse_size = 0.0f;
    float corner[3] = {0, 0, 0};
    float minimum_node = 0.0f;
    float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};
    orvLock* lock = nullptr;
    orvArena* node_arena = nullptr;
    orvArena* sample_arena = nullptr;

    orvGI_sample_octree(const double* minimum, const double* maximum);
    ~orvGI_sample_octree();
    orvGI_sample_octree(const orvGI_sample_octree&) = delete;
    orvGI_sample_octree& operator=(const orvGI_sample_octree&) = delete;

    orvGI_sample* new_sample();
    bool insert(orvGI_sample* sample);
    bool lookup(float* colour, const orvRay* ray, int minimum_count, float radius) const;

private:
    Node* new_nodes(int n);
    void file(Node* node, const float* corner, float h, orvGI_sample* sample, float a);
};

void orvGI_sample_compute(const orvRay* ray, orvPhoton_map* global, const orvGI_thread_state* st,
                          orvGI_sample* sample, float minimum_radius, float maximum_radius);
// Indirect light from the octree (a new sample on a miss); r0 is 16 footprints.
void orvGI_sample_path(float* colour, orvRay* ray, orvGI_sample_octree* octree, orvPhoton_map* global,
                       const orvGI_thread_state* st, float r0);

// The visual-importance pass: camera "photons" into a visual map, and a cache of its own
// that answers how much the camera sees of a point.
struct orvGI_visual_importance {
    orvPhoton_map* map = nullptr;
    orvAmbient_cache* cache = nullptr;
    int emitted = 0;

    ~orvGI_visual_importance();
    bool init(orvScene* scene);
    // Traces camera rays until the map is full, the emission stop count is reached or a stop
    // is requested; false when no visual map was built.
    bool run(orvScene* scene, orvGI_thread_state* st);
    float value(orvRay* ray, const orvGI_thread_state* st);
};

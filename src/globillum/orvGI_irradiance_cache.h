// The direct-light record cache of the globillum renderer: light summed at secondary hits,
// kept in an octree over the scene box and reused at nearby hits of the same shading
// context. One per frame; lookups take no lock while other threads insert.
#pragma once

#include <atomic>

class orvArena;
struct orvLock;
struct orvRay;
struct orvScene;

struct orvGI_direct_record {
    float position[3];
    float normal[3];
    float radius2;
    float colour[3];
    void* context;
    int identifier;
};

struct orvGI_irradiance_cache {
    struct Link {
        orvGI_direct_record* record;
        std::atomic<Link*> next;
    };
    struct Node {
        std::atomic<Link*> list;
        Link* tail;
        std::atomic<Node*> children;
    };

    std::atomic<Node*> root{nullptr};
    float size = 0.0f;
    float inverse_size = 0.0f;
    float box_min[3] = {0, 0, 0};
    orvLock* lock = nullptr;
    orvArena* node_arena = nullptr;
    orvArena* record_arena = nullptr;

    orvGI_irradiance_cache(const double* minimum, double scene_size);
    ~orvGI_irradiance_cache();
    orvGI_irradiance_cache(const orvGI_irradiance_cache&) = delete;
    orvGI_irradiance_cache& operator=(const orvGI_irradiance_cache&) = delete;

    // statistics: hits at depth > 0, hits at depth 0, misses, records tested (may be null).
    bool lookup(float* colour, const orvRay* ray, int identifier, float radius, int* statistics) const;
    orvGI_direct_record* new_record();
    void insert(orvGI_direct_record* record);

private:
    Node* new_node_block(int n);
    void file(Node* node, const float* corner, float h, orvGI_direct_record* record, float a);
};

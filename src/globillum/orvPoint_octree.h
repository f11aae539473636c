// The photon record and the point octree over it: nodes in blocks of eight siblings from an
// arena, leaves of at most 32 records, per-node summaries and the k-nearest search. Shared by
// the globillum photon maps and the real-time caustics maps.
#pragma once

#include <cstdint>

// 40 bytes; also the record of the photon-map file.
struct orvPhoton {
    float position[3];
    float power[3];
    std::uint8_t free_byte;
    std::uint8_t kind;          // 3
    std::int8_t direction[3];   // travel direction × 127, truncated
    std::int8_t normal[3];      // geometric normal × 127, truncated
    float projection;           // 1 / (|normal · −direction| + 0.1)
    float inverse_distance;     // 1 / length of the last flight
};
static_assert(sizeof(orvPhoton) == 40, "photon records are 40 bytes on disk");

constexpr float ORV_PHOTON_UNPACK = 0.007874015748031496f;   // 1/127

struct orvPoint_octree {
    orvPoint_octree* children;  // block of 8, null for a leaf; published with a release store
    void* points;               // leaf: index list while building, then its first record
    float centre[3];
    int count;                  // records in the subtree
    int leaf_count;             // records in the leaf
    float radius;               // the diagonal of the node's box
    float power[3];

    orvPoint_octree* children_acquire() const
    {
        return __atomic_load_n(&children, __ATOMIC_ACQUIRE);
    }
    void publish_children(orvPoint_octree* block) { __atomic_store_n(&children, block, __ATOMIC_RELEASE); }
    const orvPhoton* records() const { return static_cast<const orvPhoton*>(points); }

    // Fills centre, radius, count and power of the subtree; extents is the full box size.
    static void summarize(orvPoint_octree* node, float* power_out, float* mean_out, const float* centre,
                          const float* extents, int* count_out, float radius);
    // k-nearest search from node; first: the top level of the search.
    static int locate_nearest(struct orvPoint_query* query, const orvPoint_octree* node, bool first);
};

class orvArena;

// Building a tree over a record array: the records are inserted by their position quantised
// to 30 bits per axis, leaves split at 32 records, and the array is then permuted in place so
// that each leaf's records lie together. Records that land in a full leaf at the deepest
// level are dropped: they end up behind the kept ones, which number `kept`.
struct orvPoint_octree_build {
    orvPhoton* records = nullptr;
    int count = 0;
    float box_min[3] = {0, 0, 0}, box_max[3] = {0, 0, 0};   // from orvPoint_octree_bounds
    float inverse_extents[3] = {0, 0, 0};
    orvArena* nodes = nullptr;    // nodes, kept with the tree
    orvArena* leaves = nullptr;   // index lists, released once the records are permuted
    orvPoint_octree* root = nullptr;
    int kept = 0;
    int splits = 0;
    int dropped = 0;
};

// The box of the records' positions grown on every side by 0.1 % of its largest extent plus
// 0.00001, and the reciprocal extents.
void orvPoint_octree_bounds(orvPoint_octree_build& build);
// Builds the tree and summarises it; false when memory ran out (the tree is then unusable).
bool orvPoint_octree_build_tree(orvPoint_octree_build& build);

struct orvPoint_result {
    const orvPhoton* photon;
    float d2;
};

struct orvPoint_query {
    float position[3];
    float r2;                   // current squared radius; shrinks once k are found
    int k;
    orvPoint_result* results;   // used from element 1 to k
    int found;
    bool heap;
    float half_size[3];         // half the root box size per axis (the search needs the boxes)
};

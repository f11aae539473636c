// Point octree summaries and the k-nearest search. Children are read with acquire loads so
// a search may run beside a thread that publishes new nodes.
#include "globillum/orvPoint_octree.h"

#include "engine/orvArena.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The search descends from the root, nearest octant first, and keeps the k best records in a
// max-heap whose top sets the shrinking radius that prunes later boxes. The build inserts record
// indices by quantised position, turns leaf order into a permutation of the records, and then
// summarises the nodes. Summaries must come last because they read the permuted records, and the
// search needs their counts and centres. Insertion, summaries and search share one child
// numbering: bit 0, 1 or 2 set means the upper half in x, y or z.
void siftDown(orvPoint_result* r, int n, int i)
{
    for (;;) {
        int c = 2 * i;
        if (c > n) return;
        if (c + 1 <= n && r[c + 1].d2 > r[c].d2) ++c;
        if (r[i].d2 >= r[c].d2) return;
        std::swap(r[i], r[c]);
        i = c;
    }
}

// Starts at the last element that has a child and works up to the top, so both subtrees are
// already heaps whenever siftDown runs.
void makeHeap(orvPoint_result* r, int n)
{
    for (int i = n / 2; i >= 1; --i) siftDown(r, n, i);
}

void scanLeaf(orvPoint_query* q, const orvPoint_octree* leaf)
{
    const orvPhoton* p = leaf->records();
    if (!p) return;
    for (int i = 0; i < leaf->leaf_count; ++i) {
        const float dx = p[i].position[0] - q->position[0];
        const float dy = p[i].position[1] - q->position[1];
        const float dz = p[i].position[2] - q->position[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Strict, so a record exactly at the radius is left out, and a NaN distance fails too.
        if (!(d2 < q->r2)) continue;
        if (q->found < q->k) {
            q->results[++q->found] = {&p[i], d2};
            if (q->found == q->k) {
                // Until k records are found the order does not matter, so the heap is built once,
                // here. With k = 2 and distances 4, 1, 2, 3, the radius drops to 4, then 2
                // replaces the 4, and 3 is refused.
                makeHeap(q->results, q->k);
                q->heap = true;
                q->r2 = q->results[1].d2;
            }
        } else {
            // The record passed the radius test, so it is closer than the top, which is the
            // farthest one kept and can be overwritten.
            q->results[1] = {&p[i], d2};
            siftDown(q->results, q->k, 1);
            q->r2 = q->results[1].d2;
        }
    }
}

int locate(orvPoint_query* q, const orvPoint_octree* node, const float* half)
{
    const orvPoint_octree* children = node->children_acquire();
    if (!children) {
        scanLeaf(q, node);
        return q->found;
    }
    const int o = (q->position[0] >= node->centre[0] ? 1 : 0) | (q->position[1] >= node->centre[1] ? 2 : 0) |
                  (q->position[2] >= node->centre[2] ? 4 : 0);
    const float childHalf[3] = {half[0] * 0.5f, half[1] * 0.5f, half[2] * 0.5f};
    for (int i = 0; i < 8; ++i) {
        // Starting with the query's own octant shrinks the radius early, so more siblings are
        // pruned. From octant 5 the order is 5, 4, 7, 6, 1, 0, 3, 2.
        const orvPoint_octree* c = &children[o ^ i];
        // count is filled in by summarize; a node that has not been summarised still holds zero
        // and is passed over.
        if (c->count == 0) continue;
        // Squared distance from the query to the child's box: exact, so no record within
        // the radius is ever skipped.
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) {
            // Inside the box's span an axis adds nothing. At position 3, a child centred at 1 with
            // half size 1 is 1 away on that axis.
            const float d = std::max(0.0f, std::abs(q->position[a] - c->centre[a]) - childHalf[a]);
            d2 += d * d;
        }
        // Reads the radius afresh for each child, since the siblings before it may have shrunk it.
        if (d2 >= q->r2) continue;
        locate(q, c, childHalf);
    }
    return q->found;
}

constexpr int LEAF_SIZE = 32;
constexpr std::uint32_t QUANT_MAX = 1073741823u;   // 2^30 - 1

enum Inserted { INSERTED, DROPPED, OUT_OF_MEMORY };

// bit selects the quantised bit that picks the child at this level: 29 below the root, down to 0.
// It turns negative at a leaf 30 levels down, which cannot split further.
Inserted insert(orvPoint_octree_build& b, orvPoint_octree* node, int index, int bit)
{
    const orvPhoton& p = b.records[index];
    std::uint32_t q[3];
    for (int a = 0; a < 3; ++a) {
        // Scales the box to 0..2^30. A position three quarters along x sets bits 29 and 28, so it
        // takes the upper x half twice.
        const double t = (double(p.position[a]) - b.box_min[a]) * b.inverse_extents[a] * 1073741824.0;
        // Written so that NaN lands at 0: converting it to an integer is undefined.
        q[a] = !(t > 0.0) ? 0u : t >= double(QUANT_MAX) ? QUANT_MAX : static_cast<std::uint32_t>(t);
    }
    while (orvPoint_octree* c = node->children) {
        const int i = int((q[0] >> bit) & 1) | int((q[1] >> bit) & 1) << 1 | int((q[2] >> bit) & 1) << 2;
        node = &c[i];
        --bit;
    }
    auto* list = static_cast<int*>(node->points);
    if (node->leaf_count < LEAF_SIZE) {
        if (!list) {
            list = static_cast<int*>(b.leaves->alloc(sizeof(int) * LEAF_SIZE));
            if (!list) return OUT_OF_MEMORY;
            node->points = list;
        }
        list[node->leaf_count++] = index;
        return INSERTED;
    }
    if (bit < 0) {
        ++b.dropped;   // a full leaf at the deepest level
        return DROPPED;
    }
    auto* block = static_cast<orvPoint_octree*>(b.nodes->alloc_aligned(sizeof(orvPoint_octree) * 8));
    if (!block) return OUT_OF_MEMORY;
    // Zeroed siblings are valid empty leaves, so the block must be cleared before publish_children
    // makes it visible to an acquiring reader.
    std::memset(block, 0, sizeof(orvPoint_octree) * 8);
    ++b.splits;
    int old[LEAF_SIZE];
    std::memcpy(old, list, sizeof old);
    node->points = nullptr;
    node->leaf_count = 0;
    node->publish_children(block);
    // The node now has children, so these calls descend one level and may split again if the
    // records share an octant. Drops are already counted in b.dropped, so only running out of
    // memory needs passing up.
    if (insert(b, node, index, bit) == OUT_OF_MEMORY) return OUT_OF_MEMORY;
    for (int i : old)
        if (insert(b, node, i, bit) == OUT_OF_MEMORY) return OUT_OF_MEMORY;
    return INSERTED;
}

}  // namespace

void orvPoint_octree_bounds(orvPoint_octree_build& b)
{
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < b.count; ++i)
        for (int a = 0; a < 3; ++a) {
            // A NaN coordinate loses both comparisons and leaves the bounds as they were.
            lo[a] = std::min(lo[a], b.records[i].position[a]);
            hi[a] = std::max(hi[a], b.records[i].position[a]);
        }
    if (b.count <= 0)
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0.0f;
    const float largest = std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2]));
    // One margin serves all axes, so a flat axis gains thickness too. Records near the origin
    // spanning 10 by 10 by 0 get m = 0.01001 and a box 0.02002 high.
    const float m = 0.001f * largest + 0.00001f;
    for (int a = 0; a < 3; ++a) {
        b.box_min[a] = lo[a] - m;
        b.box_max[a] = hi[a] + m;
        b.inverse_extents[a] = 1.0f / (b.box_max[a] - b.box_min[a]);
    }
}

// Needs the box from orvPoint_octree_bounds and two arenas. On failure the records keep their
// original order, because permuting starts only after the last step that can fail.
bool orvPoint_octree_build_tree(orvPoint_octree_build& b)
{
    b.root = nullptr;
    b.kept = 0;
    b.splits = 0;
    b.dropped = 0;
    if (!b.records || b.count <= 0 || !b.nodes || !b.leaves) return false;
    b.root = static_cast<orvPoint_octree*>(b.nodes->alloc_aligned(sizeof(orvPoint_octree)));
    if (!b.root) return false;
    std::memset(b.root, 0, sizeof *b.root);
    for (int i = 0; i < b.count; ++i)
        if (insert(b, b.root, i, 29) == OUT_OF_MEMORY) return false;

    // Leaves in depth-first child order give the new record order; dropped records follow.
    std::vector<int> order;
    std::vector<unsigned char> flags;
    std::vector<orvPoint_octree*> stack;
    try {
        // Reserving the full count also covers the dropped indices appended after the try block,
        // so that append cannot allocate.
        order.reserve(std::size_t(b.count));
        flags.assign(std::size_t(b.count), 0);
        stack.reserve(256);
        stack.push_back(b.root);
        while (!stack.empty()) {
            orvPoint_octree* n = stack.back();
            stack.pop_back();
            if (n->children) {
                // Pushed in reverse so that child 0 is popped first, giving the depth-first order.
                for (int i = 7; i >= 0; --i) stack.push_back(&n->children[i]);
                continue;
            }
            const auto* list = static_cast<const int*>(n->points);
            // Points the leaf at the place its records will have after the permutation;
            // order.size() is the index of its first one. The index list was read out just before,
            // as this overwrites the pointer to it.
            n->points = list ? b.records + order.size() : nullptr;
            for (int i = 0; i < n->leaf_count; ++i) {
                order.push_back(list[i]);
                flags[std::size_t(list[i])] = 1;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.kept = static_cast<int>(order.size());
    for (int i = 0; i < b.count; ++i)
        if (!flags[std::size_t(i)]) order.push_back(i);
    // In place along the permutation's cycles: slot j receives record order[j].
    std::fill(flags.begin(), flags.end(), 0);
    for (int start = 0; start < b.count; ++start) {
        if (flags[std::size_t(start)]) continue;
        // The first record of a cycle is overwritten at once, so it waits here until the cycle
        // closes. With order 2, 0, 1: slot 0 takes record 2, slot 2 takes record 1, and slot 1
        // takes the saved record 0.
        const orvPhoton first = b.records[start];
        int j = start;
        for (;;) {
            flags[std::size_t(j)] = 1;
            const int from = order[std::size_t(j)];
            if (from == start) {
                b.records[j] = first;
                break;
            }
            b.records[j] = b.records[from];
            j = from;
        }
    }
    // From here no leaf refers to an index list any more.
    b.leaves->release();

    const float centre[3] = {(b.box_min[0] + b.box_max[0]) * 0.5f, (b.box_min[1] + b.box_max[1]) * 0.5f,
                             (b.box_min[2] + b.box_max[2]) * 0.5f};
    const float extents[3] = {b.box_max[0] - b.box_min[0], b.box_max[1] - b.box_min[1], b.box_max[2] - b.box_min[2]};
    const float diagonal = std::sqrt(extents[0] * extents[0] + extents[1] * extents[1] + extents[2] * extents[2]);
    orvPoint_octree::summarize(b.root, nullptr, nullptr, centre, extents, nullptr, diagonal);
    return true;
}

// Works bottom-up: a leaf sums its records, an inner node combines what its children return. The
// mean position is handed upwards but not stored in the node. The output pointers may be null, as
// they are for the root.
void orvPoint_octree::summarize(orvPoint_octree* node, float* power_out, float* mean_out, const float* centre,
                                const float* extents, int* count_out, float radius)
{
    for (int a = 0; a < 3; ++a) node->centre[a] = centre[a];
    node->radius = radius;
    float power[3] = {0.0f, 0.0f, 0.0f};
    double mean[3] = {0.0, 0.0, 0.0};
    int count = 0;
    orvPoint_octree* children = node->children_acquire();
    if (!children) {
        const orvPhoton* p = node->records();
        count = p ? node->leaf_count : 0;
        for (int i = 0; i < count; ++i)
            for (int a = 0; a < 3; ++a) {
                power[a] += p[i].power[a];
                mean[a] += p[i].position[a];
            }
        for (double& m : mean) m = count ? m / count : 0.0;
    } else {
        const float childExtents[3] = {extents[0] * 0.5f, extents[1] * 0.5f, extents[2] * 0.5f};
        for (int i = 0; i < 8; ++i) {
            float childCentre[3];
            for (int a = 0; a < 3; ++a)
                childCentre[a] = centre[a] + ((i >> a) & 1 ? extents[a] * 0.25f : -extents[a] * 0.25f);
            float cp[3], cm[3];
            int cc = 0;
            summarize(&children[i], cp, cm, childCentre, childExtents, &cc, radius * 0.5f);
            count += cc;
            for (int a = 0; a < 3; ++a) {
                power[a] += cp[a];
                // Weighting by count makes the merged mean exact: one record at 0 and three
                // averaging 4 give 12 / 4 = 3.
                mean[a] += double(cm[a]) * cc;
            }
        }
        for (double& m : mean) m = count ? m / count : 0.0;
    }
    node->count = count;
    for (int a = 0; a < 3; ++a) {
        node->power[a] = power[a];
        if (power_out) power_out[a] = power[a];
        if (mean_out) mean_out[a] = static_cast<float>(mean[a]);
    }
    if (count_out) *count_out = count;
}

// The caller sets position, r2, k, half_size of the root box, and results with k + 1 elements. The
// found count and heap flag are reset here, so a query can be reused, but r2 must be set again
// after a search that shrank it.
int orvPoint_octree::locate_nearest(orvPoint_query* query, const orvPoint_octree* node, bool)
{
    if (!query || !node || query->k <= 0) return 0;
    query->found = 0;
    query->heap = false;
    return locate(query, node, query->half_size);
}

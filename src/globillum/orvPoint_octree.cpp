// Point octree summaries and the k-nearest search. Children are read with acquire loads so
// a search may run beside a thread that publishes new nodes.
#include "globillum/orvPoint_octree.h"

#include <algorithm>
#include <cmath>

namespace {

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
        if (!(d2 < q->r2)) continue;
        if (q->found < q->k) {
            q->results[++q->found] = {&p[i], d2};
            if (q->found == q->k) {
                makeHeap(q->results, q->k);
                q->heap = true;
                q->r2 = q->results[1].d2;
            }
        } else {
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
        const orvPoint_octree* c = &children[o ^ i];
        if (c->count == 0) continue;
        // Squared distance from the query to the child's box: exact, so no record within
        // the radius is ever skipped.
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float d = std::max(0.0f, std::abs(q->position[a] - c->centre[a]) - childHalf[a]);
            d2 += d * d;
        }
        if (d2 >= q->r2) continue;
        locate(q, c, childHalf);
    }
    return q->found;
}

}  // namespace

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

int orvPoint_octree::locate_nearest(orvPoint_query* query, const orvPoint_octree* node, bool)
{
    if (!query || !node || query->k <= 0) return 0;
    query->found = 0;
    query->heap = false;
    return locate(query, node, query->half_size);
}

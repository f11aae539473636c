// The direct-light record cache: records filed into the cells of the first level smaller
// than their size, found by walking one root-to-leaf path of a 2^23 grid.
#include "globillum/orvGI_irradiance_cache.h"

#include "engine/orvArena.h"
#include "globillum/orvGI_octree_nodes.h"

#include <orv/message.h>
#include <orv/ray.h>
#include <orv/thread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

// Keeps light already summed at secondary hits so that a nearby hit with the same identifier and a
// similar normal can reuse it. A caller gets storage from new_record, fills it and hands it to
// insert, which links it into the octree under the lock, while lookup reads the same nodes without
// the lock. That works because nodes and links are complete before a release store makes them
// reachable. Records live in record_arena, nodes and links in node_arena, so no pointer to them
// may outlive the cache.
orvGI_irradiance_cache::orvGI_irradiance_cache(const double* minimum, double s)
{
    size = static_cast<float>(s);
    inverse_size = s > 0.0 ? static_cast<float>(1.0 / s) : 0.0f;
    for (int a = 0; a < 3; ++a) box_min[a] = static_cast<float>(minimum[a]);
    lock = orv_lock_alloc();
    node_arena = new (std::nothrow) orvArena(4096, 16);
    record_arena = new (std::nothrow) orvArena(65536, 16);
}

orvGI_irradiance_cache::~orvGI_irradiance_cache()
{
    delete node_arena;
    delete record_arena;
    if (lock) orv_lock_free(lock);
}

orvGI_irradiance_cache::Node* orvGI_irradiance_cache::new_node_block(int n)
{
    return orvGI_new_nodes<Node>(node_arena, n);
}

// No constructor runs on the storage, so the caller must set radius2 and the fields that lookup
// reads before calling insert.
orvGI_direct_record* orvGI_irradiance_cache::new_record()
{
    return orvGI_new_record<orvGI_direct_record>(lock, record_arena);
}

void orvGI_irradiance_cache::file(Node* node, const float* c, float h, orvGI_direct_record* r, float a)
{
    if (a > h) {
        void* p = node_arena->alloc_aligned(sizeof(Link));
        if (!p) return;
        Link* l = new (p) Link;
        l->record = r;
        l->next.store(nullptr, std::memory_order_relaxed);
        // Readers may be walking this list, so the finished link is appended with a release store;
        // tail itself is touched only under the lock.
        if (node->tail) node->tail->next.store(l, std::memory_order_release);
        else node->list.store(l, std::memory_order_release);
        node->tail = l;
        return;
    }
    // The record's cube of side a overlaps a child of side h/2 when their centres are closer than
    // a/2 + h/4 on each axis. Several neighbouring cells may therefore link one record, which is
    // why lookup needs only one path.
    const float reach = a * 0.5f + h * 0.25f;
    for (int i = 0; i < 8; ++i) {
        float cc[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            cc[k] = c[k] + ((i >> k) & 1 ? h * 0.5f : 0.0f);
            inside = inside && std::fabs(r->position[k] - (cc[k] + h * 0.25f)) < reach;
        }
        if (!inside) continue;
        Node* kids = node->children.load(std::memory_order_relaxed);
        if (!kids) {
            kids = new_node_block(8);
            if (!kids) return;
            node->children.store(kids, std::memory_order_release);
        }
        file(kids + i, cc, h * 0.5f, r, a);
    }
}

void orvGI_irradiance_cache::insert(orvGI_direct_record* r)
{
    if (!r || !lock || !node_arena) return;
    for (int k = 0; k < 3; ++k)
        if (!(r->position[k] >= box_min[k] && r->position[k] <= box_min[k] + size)) {
            orv_warning("Sample at <%g,%g,%g> is outside the scene??\n", r->position[0], r->position[1], r->position[2]);
            return;
        }
    // The cube reaches two radii to each side. With size 16 and radius2 0.0625, a is 1, so file
    // passes the cells of side 16 down to 1 and links the record in those of side 0.5.
    float a = 4.0f * std::sqrt(std::max(0.0f, r->radius2));
    // The lower bound ends the descent at level 23, the last that lookup's 23 bits can reach: size
    // / 2^23 is about 1.2e-7 of size, already below 2e-7.
    if (size * 2e-7f > a) a = size * 2e-7f;
    else a = std::min(a, size * 0.0625f);
    orv_lock(lock);
    Node* top = root.load(std::memory_order_relaxed);
    if (!top) {
        top = new_node_block(1);
        if (top) root.store(top, std::memory_order_release);
    }
    if (top) file(top, box_min, size, r, a);
    orv_unlock(lock);
}

bool orvGI_irradiance_cache::lookup(float* colour, const orvRay* ray, int identifier, float radius,
                                    int* statistics) const
{
    const Node* top = root.load(std::memory_order_acquire);
    if (!top) return false;
    const float p[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    const float G[3] = {float(ray->hit.G[0]), float(ray->hit.G[1]), float(ray->hit.G[2])};
    std::uint32_t q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = static_cast<std::uint32_t>(
            std::clamp((double(p[k]) - box_min[k]) * inverse_size * 8388608.0, 0.0, 8388607.0));
    const Node* path[32];
    int n = 0;
    const Node* node = top;
    for (int bit = 22;; --bit) {
        if (node->list.load(std::memory_order_acquire) && n < 32) path[n++] = node;
        const Node* kids = node->children.load(std::memory_order_acquire);
        if (!kids || bit < 0) break;
        node = kids + (((q[0] >> bit) & 1) | (((q[1] >> bit) & 1) << 1) | (((q[2] >> bit) & 1) << 2));
    }
    const orvGI_direct_record* best = nullptr;
    float best_d2 = radius * radius;
    int tested = 0;
    // A record is filed at one level only and the path has one cell per level, so a record
    // inserted once is tested at most once here.
    for (int i = n - 1; i >= 0; --i)
        for (const Link* l = path[i]->list.load(std::memory_order_acquire); l; l = l->next.load(std::memory_order_acquire)) {
            const orvGI_direct_record* r = l->record;
            ++tested;
            if (r->identifier != identifier) continue;
            const float d[3] = {p[0] - r->position[0], p[1] - r->position[1], p[2] - r->position[2]};
            const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (!(d2 < best_d2)) continue;
            if (!(r->normal[0] * G[0] + r->normal[1] * G[1] + r->normal[2] * G[2] > 0.95f)) continue;
            // The offset must lie close to the hit's tangent plane: 1 along it and 0.3 off it
            // gives 0.09 against 0.109 and passes, while 0.35 off it gives 0.1225 against 0.112
            // and fails.
            const float t = d[0] * G[0] + d[1] * G[1] + d[2] * G[2];
            // A hit on the record itself (d² = 0) lies in its plane too.
            if (!(t * t <= 0.1f * d2)) continue;
            best = r;
            best_d2 = d2;
        }
    if (statistics) statistics[3] += tested;
    // A miss leaves colour as the caller had it.
    if (!best) {
        if (statistics) ++statistics[2];
        return false;
    }
    // A hit at level 0 also returns true, but with black instead of the record's light.
    if (ray->level > 0) {
        if (statistics) ++statistics[0];
        std::memcpy(colour, best->colour, 3 * sizeof(float));
    } else {
        if (statistics) ++statistics[1];
        colour[0] = colour[1] = colour[2] = 0.0f;
    }
    return true;
}

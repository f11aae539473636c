// The ambient cache's octree: records filed redundantly into every cell of their size that
// they overlap, lists of 7-pointer chunks per depth class, and the interpolating lookup
// with its acceptance tests, weight floor and early stop.
#include "globillum/orvAmbient_cache.h"

#include "engine/orvArena.h"
#include "globillum/orvGI_sampling.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/thread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Keeps hemisphere records in an octree and blends the nearby ones into a colour for a ray's hit
// point. insert derives a cell size from the record's radius, and file hangs the record on every
// cell of about that size around it. That redundancy lets lookup walk one path from the root down
// without visiting neighbour cells. Writers hold insert_lock and publish nodes, chunks and records
// with release stores once they are filled in; lookup takes no lock and pairs them with acquire
// loads. Nothing leaves the tree before the destructor.
constexpr int BLOCK = 32768;
constexpr double QUANT = 1073741824.0;   // 2^30 cells per axis

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

orvAmbient_cache::orvAmbient_cache(orvScene* scene, const orvOptions* render_options) : options(render_options)
{
    double box[6] = {0, 0, 0, 0, 0, 0};
    orv_info(scene, ORV_INFO_SCENE_BOX, box);
    double s = 0.0;
    orv_info(scene, ORV_INFO_SCENE_SIZE, &s);
    init(box, s);
}

orvAmbient_cache::orvAmbient_cache(const double* minimum, double scene_size, const orvOptions* render_options)
    : options(render_options)
{
    init(minimum, scene_size);
}

void orvAmbient_cache::init(const double* minimum, double s)
{
    for (int a = 0; a < 3; ++a) {
        box_min[a] = static_cast<float>(minimum[a] - 0.001 * s);
        box_max[a] = static_cast<float>(minimum[a] + s + 0.001 * s);
    }
    // An inverted box contains no point, so insert drops every record, the root stays null and
    // lookup returns false at once.
    if (options && options->uncached_indirect)
        for (int a = 0; a < 3; ++a) box_min[a] = 0.0f, box_max[a] = -1.0f;
    for (int a = 0; a < 3; ++a) corner[a] = box_min[a];
    // Cells are cubes, so the longest side serves all three axes. The 0.0f turns the inverted
    // box's -1 into size 0.
    size = std::max({box_max[0] - box_min[0], box_max[1] - box_min[1], box_max[2] - box_min[2], 0.0f});
    if (size > 1e8f) orv_warning("Scenes this large may lead to inefficient ambient computations\n");
    inverse_size = size > 0.0f ? 1.0f / size : 0.0f;
    insert_lock = orv_lock_alloc();
    allocation_lock = orv_lock_alloc();
    child_arena = new (std::nothrow) orvArena(BLOCK, 16);
    list_arena = new (std::nothrow) orvArena(BLOCK, 16);
    record_arena = new (std::nothrow) orvArena(BLOCK, 16);
    failed = !insert_lock || !allocation_lock || !child_arena || !list_arena || !record_arena;
    loaded = 0;
    minimum_node = size * 2e-7f;
}

orvAmbient_cache::~orvAmbient_cache()
{
    // Nodes, chunks, log blocks and records live in these arenas and are not released one by one,
    // so no thread may still be using the cache.
    delete child_arena;
    delete list_arena;
    delete record_arena;
    if (insert_lock) orv_lock_free(insert_lock);
    if (allocation_lock) orv_lock_free(allocation_lock);
}

// Returns unfilled memory, or null, which insert turns away. The separate lock lets a thread fetch
// a record while another one is inserting.
orvAmbient_record* orvAmbient_cache::new_record()
{
    orv_lock(allocation_lock);
    void* p = record_arena->alloc_aligned(sizeof(orvAmbient_record));
    orv_unlock(allocation_lock);
    return static_cast<orvAmbient_record*>(p);
}

// Needs insert_lock held, because child_arena is used without a lock here. All eight nodes are
// cleared before file publishes the block.
orvAmbient_node* orvAmbient_cache::new_children()
{
    void* p = child_arena->alloc_aligned(8 * sizeof(orvAmbient_node));
    if (!p) return nullptr;
    auto* nodes = static_cast<orvAmbient_node*>(p);
    for (int i = 0; i < 8; ++i) {
        orvAmbient_node* n = new (nodes + i) orvAmbient_node;
        for (int c = 0; c < 3; ++c) {
            n->list[c].store(nullptr, std::memory_order_relaxed);
            n->tail[c] = nullptr;
        }
        n->children.store(nullptr, std::memory_order_relaxed);
    }
    return nodes;
}

// Slots fill from the front without gaps, and lookup relies on that when it stops at the first
// null. A cell's eighth record opens a second chunk.
void orvAmbient_cache::append(orvAmbient_node* node, int cls, orvAmbient_record* record)
{
    orvAmbient_chunk* t = node->tail[cls];
    if (t)
        for (auto& s : t->slot)
            if (!s.load(std::memory_order_relaxed)) {
                s.store(record, std::memory_order_release);
                return;
            }
    void* p = list_arena->alloc_aligned(sizeof(orvAmbient_chunk));
    if (!p) return;
    auto* chunk = new (p) orvAmbient_chunk;
    for (auto& s : chunk->slot) s.store(nullptr, std::memory_order_relaxed);
    chunk->next.store(nullptr, std::memory_order_relaxed);
    chunk->slot[0].store(record, std::memory_order_relaxed);
    // The chunk is complete before a reader can reach it.
    if (t) t->next.store(chunk, std::memory_order_release);
    else node->list[cls].store(chunk, std::memory_order_release);
    node->tail[cls] = chunk;
}

// Descends from a cell with minimum corner c and edge h until the edge is below a, so a record
// ends in cells with edges from a/2 up to just under a. With a = 3 and a root edge of 8 it passes
// 4 and stops at 2.
void orvAmbient_cache::file(orvAmbient_node* node, const float* c, float h, orvAmbient_record* record, int cls, float a)
{
    if (a > h) {
        append(node, cls, record);
        return;
    }
    // Half the record's cube plus half the child's edge: two cubes overlap when their centres are
    // closer than this on every axis. For a = 3 and h = 8 that is 1.5 + 2 = 3.5.
    const float reach = a * 0.5f + h * 0.25f;
    for (int i = 0; i < 8; ++i) {
        float cc[3], centre[3];
        for (int k = 0; k < 3; ++k) {
            // Bit 0 of i selects the upper half in x, bit 1 in y and bit 2 in z; lookup builds its
            // child index the same way.
            cc[k] = c[k] + ((i >> k) & 1 ? h * 0.5f : 0.0f);
            centre[k] = cc[k] + h * 0.25f;
        }
        if (!(std::fabs(record->position[0] - centre[0]) < reach && std::fabs(record->position[1] - centre[1]) < reach &&
              std::fabs(record->position[2] - centre[2]) < reach))
            continue;
        orvAmbient_node* kids = node->children.load(std::memory_order_relaxed);
        if (!kids) {
            kids = new_children();
            if (!kids) return;
            node->children.store(kids, std::memory_order_release);
        }
        file(kids + i, cc, h * 0.5f, record, cls, a);
    }
}

bool orvAmbient_cache::insert(orvAmbient_record* r, float v)
{
    if (!r) return false;
    // The negated test also turns away a NaN position.
    for (int k = 0; k < 3; ++k)
        if (!(r->position[k] >= box_min[k] && r->position[k] <= box_max[k])) return false;
    if (r->depth > 2) r->depth = 2;
    const int cls = std::max(0, r->depth);
    const float R = r->inverse_radius > 0.0f ? 1.0f / r->inverse_radius : 0.0f;
    // With v = 0.1 and R = 2 this is 0.8; in a cube of edge 100 the record lands seven levels
    // down, where the edge is 0.78. The clamp below keeps the depth between 5 and 23 levels,
    // within the 30 that lookup can address.
    float a = 4.0f * v * R;
    if (size * 2e-7f > a) a = size * 2e-7f;
    else a = std::min(a, size * 0.0625f);
    orv_lock(insert_lock);
    orvAmbient_node* top = root.load(std::memory_order_relaxed);
    if (!top) {
        void* p = child_arena->alloc_aligned(sizeof(orvAmbient_node));
        if (!p) {
            orv_unlock(insert_lock);
            return false;
        }
        top = new (p) orvAmbient_node;
        for (int c = 0; c < 3; ++c) {
            top->list[c].store(nullptr, std::memory_order_relaxed);
            top->tail[c] = nullptr;
        }
        top->children.store(nullptr, std::memory_order_relaxed);
        root.store(top, std::memory_order_release);
    }
    file(top, corner, size, r, cls, a);
    // A failed log allocation leaves the record usable for lookups, since it is already in the
    // tree, but save will not see it.
    if (!log_tail || log_tail->count == 126) {
        auto* l = static_cast<Log*>(list_arena->alloc_aligned(sizeof(Log)));
        if (l) {
            l->count = 0;
            l->next = nullptr;
            if (log_tail) log_tail->next = l;
            else log_head = l;
            log_tail = l;
        }
    }
    if (log_tail && log_tail->count < 126) log_tail->records[log_tail->count++] = r;
    filed.fetch_add(1, std::memory_order_relaxed);
    orv_unlock(insert_lock);
    return true;
}

bool orvAmbient_cache::lookup(float* colour, orvRay* ray, const orvGI_thread_state* st, float v, int m,
                              orvAmbient_lookup_stats* stats)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    const orvAmbient_node* top = root.load(std::memory_order_acquire);
    if (!top) return false;
    // Changes the caller's ray, not a copy.
    for (float& w : ray->weight) w = std::min(w, 1.0f);
    const float weight = std::max(ray->weight[0], std::max(ray->weight[1], ray->weight[2]));
    // Rays that contribute less get a wider tolerance: v = 0.1 at weight 0.25 gives 0.2. The lower
    // limit prevents a division by zero.
    const float x = v / std::sqrt(std::max(weight, 1e-12f));
    const int depth = std::max(0, ray->level);

    double b = 0.0;
    if (depth == 0) {
        // The primary ray's footprint: the world size of one pixel in both screen directions.
        const double pixel = ray->compute_direct_pixel_size();
        b = std::sqrt(2.0 * pixel * pixel) * (options ? options->spacing : 1.0f);
    }
    // Deeper rays, and primary rays without a usable footprint, take a length that grows with
    // distance and doubles per level.
    if (depth > 0 || !(b > 0.0))
        b = st->minimum_angle * orvGI_path_length(ray) * std::ldexp(1.0, std::min(depth, 60));
    const double maximum = st->spacing_factor * b;

    const float p[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    const float Gq[3] = {float(ray->hit.G[0]), float(ray->hit.G[1]), float(ray->hit.G[2])};
    const float Nq[3] = {float(ray->hit.N[0]), float(ray->hit.N[1]), float(ray->hit.N[2])};
    std::uint32_t q[3];
    for (int k = 0; k < 3; ++k) {
        // The 30-bit integer holds the octree path, top bit first: halfway along an axis gives
        // 2^29, so bit 29 picks the upper half. Points outside the cube are clamped to its border
        // cells.
        const double t = (double(p[k]) - corner[k]) * QUANT * inverse_size;
        q[k] = static_cast<std::uint32_t>(std::clamp(t, 0.0, QUANT - 1.0));
    }
    const int cls = std::min(depth, 2);
    const orvAmbient_node* path[32];
    int found = 0;
    const orvAmbient_node* node = top;
    // Collects the non-empty nodes from coarse to fine. The round with bit -1 only records the
    // last node and breaks before the shift, so at most 31 entries reach path.
    for (int bit = 29;; --bit) {
        if (node->list[cls].load(std::memory_order_acquire) && found < 32) path[found++] = node;
        const orvAmbient_node* kids = node->children.load(std::memory_order_acquire);
        if (!kids || bit < 0) break;
        node = kids + (((q[0] >> bit) & 1) | (((q[1] >> bit) & 1) << 1) | (((q[2] >> bit) & 1) << 2));
    }

    const float u = ray->thread ? ray->thread->random.next() : 0.5f;
    // Jitters the limit between 0.975 and 1.025 times x for u from 0 to 1, which blurs the rim of
    // a record's reach; without a thread it is exactly x.
    const float bound = (0.975f + 0.05f * u) * x;
    const float e = std::max(weight, 0.05f);
    // At full weight a record needs more than 0.56 for a primary hit and 0.28 one level deeper.
    const float floor = e / ((depth + 1) * 1.8f);
    const float x2 = x * x;
    double sum[3] = {0, 0, 0}, total = 0.0;
    int count = 0, scanned = 0;
    for (int n = found - 1; n >= 0; --n) {
        // Finest cells come first, so deeper rays can stop once the weight suffices; primary hits
        // scan the whole path.
        if (count > 0 && depth > 0 && total >= 2.0) break;
        ++scanned;
        for (const orvAmbient_chunk* ch = path[n]->list[cls].load(std::memory_order_acquire); ch;
             ch = ch->next.load(std::memory_order_acquire)) {
            for (const auto& slot : ch->slot) {
                const orvAmbient_record* r = slot.load(std::memory_order_acquire);
                if (!r) break;
                if (!(r->weight > floor)) continue;
                // The inner max keeps the upper limit from falling below b, which std::clamp
                // requires.
                const double B = std::clamp(double(r->reuse_radius), b, std::max(b, maximum));
                const float d[3] = {p[0] - r->position[0], p[1] - r->position[1], p[2] - r->position[2]};
                // The square root of D is x times distance over B, so a record at distance B uses
                // up the whole tolerance by itself.
                const double D = (x / B) * (x / B) * dot3(d, d);
                // A cheap early test that loses nothing: the final one allows at most 1.025² =
                // 1.051 times x2.
                if (D > 1.1 * x2) continue;
                const double L = std::fabs(1.0f - dot3(Gq, r->normal)) * e;
                if (L + D > 1.1 * x2) continue;
                const float GG[3] = {Gq[0] + r->normal[0], Gq[1] + r->normal[1], Gq[2] + r->normal[2]};
                // Rejects records too far off the tangent plane. With equal normals GG is twice
                // the normal, so the height limit is a quarter of x times b.
                if (std::fabs(dot3(GG, d)) > 0.5 * x * b) continue;
                const double eps = std::sqrt(D) + std::sqrt(L);
                if (!(bound > eps)) continue;
                ++count;
                // The cap meets 1 / eps at 0.01 and avoids a division by zero when the hit lies on
                // the record.
                const double wt = eps < 0.01 ? 100.0 : 1.0 / eps;
                for (int c = 0; c < 3; ++c) {
                    // Moves the irradiance to the hit along its gradient, then scales it by the
                    // cosine to the channel's light direction; 0.001 keeps a channel facing away
                    // from vanishing entirely.
                    const double value = (r->irradiance[c] + dot3(r->translational + 3 * c, d)) *
                                         (std::max(0.0f, dot3(r->direction + 3 * c, Nq)) + 0.001);
                    sum[c] += value * wt;
                }
                // Rounding can lift the dot product above 1, where acos would return NaN.
                const double alpha = std::acos(std::min(1.0f, dot3(r->normal, Nq)));
                for (int c = 0; c < 3; ++c) sum[c] += r->back_colour[c] * alpha * alpha * wt;
                total += wt;
            }
        }
    }
    // Filled in even when the lookup then fails, but not when the cache is still empty.
    if (stats) {
        stats->accepted = count;
        stats->weight = total;
        stats->nodes_scanned = scanned;
    }
    if (count < m || !(total > 0.0)) return false;
    // Gradients can push a sum below zero, hence the clamp.
    for (int c = 0; c < 3; ++c) colour[c] = sum[c] > 0.0 ? static_cast<float>(sum[c] / total) : 0.0f;
    return true;
}

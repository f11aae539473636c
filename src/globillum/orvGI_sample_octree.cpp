// GI samples: their octree (one list per cell, filed redundantly like the ambient cache),
// the density estimate that makes a sample, the indirect-light path through them, and the
// visual-importance pass.
#include "globillum/orvGI_sample_octree.h"

#include "engine/orvArena.h"
#include "globillum/orvAmbient_cache.h"
#include "globillum/orvGI_octree_nodes.h"
#include "globillum/orvGI_sampling.h"
#include "globillum/orvGI_thread_state.h"
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/thread.h>
#include <orv/types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Estimates indirect light from a photon map and keeps each estimate as a sample that later hits
// can average. orvGI_sample_path drives this: it asks the octree first and, when too few samples
// match, computes a new one, returns its colour and inserts it for others. Insertion is serialised
// by the tree's lock, while lookups run without it and rely on release stores. The
// visual-importance part fills a photon map from camera rays, and value() turns that into one
// number per hit, cached in an orvAmbient_cache; it answers 1 while the cache or the map's root is
// absent.
constexpr int BLOCK = 32768;
constexpr double PI = 3.1415925635897;
constexpr int MAX_ESTIMATE = 4096;

// Entry 0 carries the squared search radius in and out of locate, and the photons start at 1,
// hence the extra element. The next estimate on the same thread overwrites both arrays, so nothing
// may keep pointers into them.
thread_local float distances[MAX_ESTIMATE + 1];
thread_local const orvPhoton* found[MAX_ESTIMATE + 1];

double cameraDistance(const double* p, const orvGI_thread_state* st)
{
    double d = 0.0;
    for (int a = 0; a < 3; ++a) d += (p[a] - st->camera_position[a]) * (p[a] - st->camera_position[a]);
    return std::sqrt(d);
}

// The density estimate of the k nearest photons around the hit (steps shared by GI samples
// and visual records): the colour, the photon count and the inverse-distance sum.
struct Estimate {
    float colour[3] = {0, 0, 0};
    int count = 0;
    double inverse_sum = 0.0;
};

Estimate estimateAt(const orvRay* ray, orvPhoton_map* map, int k, float start_r2)
{
    Estimate e;
    if (!map || !map->root || k <= 0) return e;
    k = std::min(k, MAX_ESTIMATE);
    const float x[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    distances[0] = start_r2;
    const int n = map->locate(k, x, distances, found);
    float r2 = distances[0];
    // Fewer than three photons give no usable density, so the estimate stays black with a count of
    // 0.
    if (n < 3 || !(r2 > 0.0f)) return e;
    double G[3] = {ray->hit.G[0], ray->hit.G[1], ray->hit.G[2]};
    double N[3] = {ray->hit.N[0], ray->hit.N[1], ray->hit.N[2]};
    orvPhoton_face(G, N, ray->direction);
    bool keep[MAX_ESTIMATE + 1];
    double off[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
    int left = 0;
    // The weight falls linearly with squared distance, from 2 at the centre to 0 at the rim. Its
    // mean over the disc is 1, so dividing the sum by the disc's area later keeps the total power
    // right. radius2 must be at least distances[i], or the weight turns negative.
    auto add = [&](int i, float radius2, double* out) {
        const orvPhoton* p = found[i];
        const double dir[3] = {p->direction[0] * ORV_PHOTON_UNPACK, p->direction[1] * ORV_PHOTON_UNPACK,
                               p->direction[2] * ORV_PHOTON_UNPACK};
        const double dN = dir[0] * N[0] + dir[1] * N[1] + dir[2] * N[2];
        if (dN >= 0.0) return;   // stays in the set, adds nothing
        // dN is already unpacked: the cosine itself, not 127 times it.
        const double w = (std::fabs(dN) + 0.1) * p->projection * 2.0 * (1.0 - distances[i] / radius2);
        for (int a = 0; a < 3; ++a) out[a] += p->power[a] * w;
    };
    for (int i = 1; i <= n; ++i) {
        const orvPhoton* p = found[i];
        const double pn[3] = {double(p->normal[0]), double(p->normal[1]), double(p->normal[2])};
        const double d[3] = {p->position[0] - ray->hit.point[0], p->position[1] - ray->hit.point[1],
                             p->position[2] - ray->hit.point[2]};
        // The photon's normal is used packed here because only the sign of nG matters; the dpn
        // test below needs the 1/127 scale.
        const double nG = pn[0] * G[0] + pn[1] * G[1] + pn[2] * G[2];
        const double dG = d[0] * G[0] + d[1] * G[1] + d[2] * G[2];
        const double dpn = d[0] * pn[0] + d[1] * pn[1] + d[2] * pn[2];
        // Drops photons that belong to another surface: those whose normal opposes G, those more
        // than half the search radius off the tangent plane, and those off both planes in the same
        // sense. For r2 = 1 and offsets of 0.06 from both planes the last product is 0.0036 and
        // passes; 0.07 gives 0.0049, above 1/255, and fails.
        keep[i] = !(nG < 0.0) && !(dG * dG > r2 * 0.25) && !(dpn * (1.0 / 127.0) * dG / r2 > 1.0 / 255.0);
        if (!keep[i]) continue;
        ++left;
        add(i, r2, sum);
        for (int a = 0; a < 3; ++a) off[a] += d[a];
        // A photon exactly at the hit would add an infinite term, so it is left out of this sum
        // though it still counts in left.
        if (distances[i] > 0.0f) e.inverse_sum += 1.0 / std::sqrt(distances[i]);
    }
    // The count is set before the early return, so one or two kept photons give a nonzero count
    // with a black colour. Callers must test for at least three.
    e.count = left;
    if (left <= 2) return e;
    for (int a = 0; a < 3; ++a) e.colour[a] = static_cast<float>(sum[a] / (PI * r2));
    // Measures how one-sided the kept photons lie, as at an edge: B equals left times the square
    // of the mean offset over the radius. Fifty photons with a mean offset of 0.4 radii give 50 *
    // 0.16 = 8.
    const double B = (off[0] * off[0] + off[1] * off[1] + off[2] * off[2]) / r2 / left;
    if (B > 5.0) {
        // The factor is 1 at B = 5, so the switch makes no jump, 0.94 at B = 8, and stays at 0.1
        // from B = 50 on. It scales the squared radius, not the radius.
        const float shrunk = static_cast<float>(std::max(0.1, 1.1 - 0.02 * B)) * r2;
        double again[3] = {0, 0, 0};
        // Only the colour is redone with the smaller disc; count and inverse_sum still describe
        // the full set.
        for (int i = 1; i <= n; ++i)
            if (keep[i] && distances[i] <= shrunk) add(i, shrunk, again);
        for (int a = 0; a < 3; ++a) e.colour[a] = static_cast<float>(again[a] / (PI * shrunk));
    }
    return e;
}

// The squared radius a photon query starts from: the map's own search distance, else the
// whole scene (the k nearest are wanted wherever they are).
float startRadius2(const orvRay* ray, const orvPhoton_map* map)
{
    if (map->search_radius2 > 0.0f) return map->search_radius2;
    double s = 0.0;
    orv_info(ray->scene, ORV_INFO_SCENE_SIZE, &s);
    return s > 0.0 ? static_cast<float>(s * s) : 1e30f;
}

}  // namespace

// ---- the octree ----------------------------------------------------------------------------

orvGI_sample_octree::orvGI_sample_octree(const double* minimum, const double* maximum)
{
    for (int a = 0; a < 3; ++a) {
        box_min[a] = static_cast<float>(minimum[a]);
        box_max[a] = static_cast<float>(maximum[a]);
        corner[a] = box_min[a];
    }
    // The root cell is a cube with the box's longest side, so the other axes may reach beyond
    // box_max. The 0 keeps an inverted box from giving a negative size.
    size = std::max({box_max[0] - box_min[0], box_max[1] - box_min[1], box_max[2] - box_min[2], 0.0f});
    if (size > 1e8f) orv_warning("Scene bounding box is too large. Computations may be inaccurate\n");
    inverse_size = size > 0.0f ? 1.0f / size : 0.0f;
    minimum_node = 2e-7f * size;
    lock = orv_lock_alloc();
    node_arena = new (std::nothrow) orvArena(BLOCK, 16);
    sample_arena = new (std::nothrow) orvArena(BLOCK, 16);
}

orvGI_sample_octree::~orvGI_sample_octree()
{
    delete node_arena;
    delete sample_arena;
    if (lock) orv_lock_free(lock);
}

orvGI_sample_octree::Node* orvGI_sample_octree::new_nodes(int n)
{
    return orvGI_new_nodes<Node>(node_arena, n);
}

orvGI_sample* orvGI_sample_octree::new_sample()
{
    return orvGI_new_record<orvGI_sample>(lock, sample_arena);
}

void orvGI_sample_octree::file(Node* node, const float* c, float h, orvGI_sample* s, float a)
{
    if (a > h) {
        // Slots are filled in order and never emptied, so the first null one in the tail chunk is
        // the next free place and also marks the end for readers.
        Chunk* t = node->tail;
        if (t)
            for (auto& slot : t->slot)
                if (!slot.load(std::memory_order_relaxed)) {
                    slot.store(s, std::memory_order_release);
                    return;
                }
        // Chunks come from the sample arena, which new_sample also uses under this same lock; the
        // caller must therefore hold it.
        void* p = sample_arena->alloc_aligned(sizeof(Chunk));
        if (!p) return;
        Chunk* chunk = new (p) Chunk;
        for (auto& slot : chunk->slot) slot.store(nullptr, std::memory_order_relaxed);
        chunk->next.store(nullptr, std::memory_order_relaxed);
        // Relaxed is enough here because no reader can reach the chunk until the release store
        // that links it below.
        chunk->slot[0].store(s, std::memory_order_relaxed);
        if (t) t->next.store(chunk, std::memory_order_release);
        else node->list.store(chunk, std::memory_order_release);
        node->tail = chunk;
        return;
    }
    const float reach = a * 0.5f + h * 0.25f;
    for (int i = 0; i < 8; ++i) {
        float cc[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            cc[k] = c[k] + ((i >> k) & 1 ? h * 0.5f : 0.0f);
            inside = inside && std::fabs(s->position[k] - (cc[k] + h * 0.25f)) < reach;
        }
        if (!inside) continue;
        Node* kids = node->children.load(std::memory_order_relaxed);
        if (!kids) {
            kids = new_nodes(8);
            if (!kids) return;
            node->children.store(kids, std::memory_order_release);
        }
        file(kids + i, cc, h * 0.5f, s, a);
    }
}

// Returns false without filing when a coordinate is outside the box or NaN. The sample must be
// complete by now, since lookups can read it as soon as it is filed.
bool orvGI_sample_octree::insert(orvGI_sample* s)
{
    if (!s || !lock || !node_arena || !sample_arena) return false;
    for (int k = 0; k < 3; ++k)
        if (!(s->position[k] >= box_min[k] && s->position[k] <= box_max[k])) return false;
    // The cube reaches one radius to each side, cut to a sixteenth of size in all. With size 32, a
    // radius of 0.5 gives a = 1 and cells of side 0.5; a radius of 4 gives 8, cut to 2, and cells
    // of side 1.
    float a = 2.0f * s->radius;
    if (size * 2e-7f > a) a = size * 2e-7f;
    else a = std::min(a, size * 0.0625f);
    orv_lock(lock);
    Node* top = root.load(std::memory_order_relaxed);
    if (!top) {
        top = new_nodes(1);
        if (top) root.store(top, std::memory_order_release);
    }
    if (top) file(top, corner, size, s, a);
    orv_unlock(lock);
    return top != nullptr;
}

// Averages the matching samples and returns true when at least m of them, and at least one, were
// found. colour is filled from whatever matched even when the result is false.
bool orvGI_sample_octree::lookup(float* colour, const orvRay* ray, int m, float r) const
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    const Node* top = root.load(std::memory_order_acquire);
    if (!top) return false;
    const float p[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    const float G[3] = {float(ray->hit.G[0]), float(ray->hit.G[1]), float(ray->hit.G[2])};
    std::uint32_t q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = static_cast<std::uint32_t>(
            std::clamp((double(p[k]) - corner[k]) * 1073741824.0 * inverse_size, 0.0, 1073741823.0));
    const Node* path[32];
    int n = 0;
    const Node* node = top;
    // Thirty bits index a finer grid than filing ever reaches, so the walk normally ends at a node
    // without children. At most 31 nodes are visited, which fits in path.
    for (int bit = 29;; --bit) {
        if (node->list.load(std::memory_order_acquire) && n < 32) path[n++] = node;
        const Node* kids = node->children.load(std::memory_order_acquire);
        if (!kids || bit < 0) break;
        node = kids + (((q[0] >> bit) & 1) | (((q[1] >> bit) & 1) << 1) | (((q[2] >> bit) & 1) << 2));
    }
    double sum[3] = {0, 0, 0}, total = 0.0;
    int count = 0;
    const float r2 = r * r;
    for (int i = n - 1; i >= 0; --i)
        for (const Chunk* c = path[i]->list.load(std::memory_order_acquire); c; c = c->next.load(std::memory_order_acquire))
            for (const auto& slot : c->slot) {
                const orvGI_sample* s = slot.load(std::memory_order_acquire);
                if (!s) break;
                const float d[3] = {p[0] - s->position[0], p[1] - s->position[1], p[2] - s->position[2]};
                const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                const float cosine = s->normal[0] * G[0] + s->normal[1] * G[1] + s->normal[2] * G[2];
                // Both limits apply: the caller's search radius and the sample's own radius of
                // validity.
                if (d2 > r2 || d2 > s->radius * s->radius || cosine < 0.95f) continue;
                // The first term is the distance between the two unit normals; fabs guards against
                // a cosine rounded just above 1. With equal normals and a distance of half the
                // radius, eps is about 0.637 and the weight about 1.57.
                const double eps = std::sqrt(std::fabs(2.0 - 2.0 * cosine)) +
                                   std::sqrt(d2) * 1.2732395812108277 / std::max(s->radius, 1e-30f);
                // The cap keeps a sample lying at the hit itself from dividing by zero or drowning
                // out the others completely.
                const double wt = eps < 0.01 ? 100.0 : 1.0 / eps;
                for (int a = 0; a < 3; ++a) sum[a] += s->colour[a] * wt;
                total += wt;
                ++count;
            }
    if (total > 0.0)
        for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(sum[a] / total);
    return count >= m && count > 0;
}

// ---- samples ---------------------------------------------------------------------------------

void orvGI_sample_compute(const orvRay* ray, orvPhoton_map* global, const orvGI_thread_state* st, orvGI_sample* s,
                          float rmin, float rmax)
{
    for (int a = 0; a < 3; ++a) {
        s->position[a] = static_cast<float>(ray->hit.point[a]);
        s->normal[a] = static_cast<float>(ray->hit.G[a]);
        s->colour[a] = 0.0f;
    }
    // This radius stays, with a black colour, when there is no map or too few photons. It grows
    // with the distance from the camera and is not held to rmin and rmax.
    const float f = static_cast<float>(cameraDistance(ray->hit.point, st) * st->minimum_angle * 2.0);
    s->radius = f;
    if (!global || !global->root) return;
    const Estimate e = estimateAt(ray, global, st->global_estimate_size, startRadius2(ray, global));
    if (e.count < 3) return;
    std::memcpy(s->colour, e.colour, sizeof e.colour);
    // count / inverse_sum is the harmonic mean distance of the photons, so dense regions get small
    // samples. Distances 1, 2 and 4 give 3 / 1.75 = 1.71, which quality then scales.
    double R = e.inverse_sum > 0.0 ? st->quality * e.count / e.inverse_sum : 0.0;
    // The negated test also sends a NaN to rmin.
    if (!(R >= rmin)) R = rmin;
    if (R > rmax) R = rmax;
    s->radius = static_cast<float>(R);
}

void orvGI_sample_path(float* colour, orvRay* ray, orvGI_sample_octree* octree, orvPhoton_map* global,
                       const orvGI_thread_state* st, float r0)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!octree) return;
    // A strong ray at level 1 needs two samples to agree on a colour; others make do with one.
    const int m = (ray->level == 1 && orvGI_ray_weight(ray) > 0.1f) ? 2 : 1;
    // The search radius equals the largest radius that an estimated sample is given below.
    if (octree->lookup(colour, ray, m, 4.0f * r0)) return;
    orvGI_sample* s = octree->new_sample();
    // Without storage the colour stays as lookup left it: black, or the average of too few
    // samples.
    if (!s) return;
    orvGI_sample_compute(ray, global, st, s, r0, 4.0f * r0);
    std::memcpy(colour, s->colour, 3 * sizeof(float));
    // A non-finite sample must stay out of the octree, where it would spoil the average of each
    // later hit that matched it. Its storage remains in the arena unused.
    if (std::isfinite(s->colour[0]) && std::isfinite(s->colour[1]) && std::isfinite(s->colour[2]))
        octree->insert(s);
    else
        colour[0] = colour[1] = colour[2] = 0.0f;
}

// ---- visual importance -------------------------------------------------------------------------

namespace {

constexpr int VISUAL_PHOTONS = 100000;

}  // namespace

orvGI_visual_importance::~orvGI_visual_importance()
{
    delete map;
    delete cache;
}

bool orvGI_visual_importance::init(orvScene* scene)
{
    delete cache;
    cache = new (std::nothrow) orvAmbient_cache(scene, static_cast<const orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS)));
    return cache && cache->ok();
}

bool orvGI_visual_importance::run(orvScene* scene, orvGI_thread_state* st)
{
    const orvOptions* o = static_cast<const orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
    if (!o || !o->visual_importance) {
        orv_error("Internal error\n");
        return false;
    }
    const int W0 = o->width > 0 ? o->width : 1, H0 = o->height > 0 ? o->height : 1;
    delete map;
    map = new (std::nothrow) orvPhoton_map(VISUAL_PHOTONS, 100, 0.0f, 0);
    if (!map || !map->ok()) {
        // Clearing the pointer makes value() fall back to 1 and keeps the destructor from deleting
        // the map twice.
        delete map;
        map = nullptr;
        return false;
    }
    orv_error("NOT WORKING\n");
    orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PHOTON);
    if (!ray) return false;
    // These two fields are borrowed for the pass and restored after the loop, which a stop request
    // reaches as well. The return above comes before any change to the state.
    orvPhoton_maps* keep_maps = st->photon_maps;
    const int keep_flag = st->visual_importance;
    st->visual_importance = 0;
    st->photons_left = VISUAL_PHOTONS;
    st->photon_slot = map->slot(0);
    st->light = nullptr;
    // Inverted bounds stand for an empty box that the first point will replace.
    for (int a = 0; a < 3; ++a) {
        st->emission_bounds[a] = 1e30f;
        st->emission_bounds[3 + a] = -1e30f;
    }
    const float power[3] = {10000.0f, 10000.0f, 10000.0f};
    // The pass must end even where no camera ray ever finds a surface: at the emission stop
    // count (or the program's own limit when that is off) and at a stop request.
    const int limit = o->emission_stop > 0 ? o->emission_stop : 1000000;
    emitted = 0;
    bool warned = false;
    while (st->photons_left > 0 && emitted < limit) {
        // The stop request is polled once every 1024 rays, starting with the first.
        if ((emitted & 1023) == 0 && orv_stop_requested(scene)) break;
        const double x = ray->thread->random.next() * W0;
        const double y = ray->thread->random.next() * H0;
        ray->make_primary_ray(x, y, 0.0, 0.0);
        ray->kind = ORV_RAY_PHOTON;
        ray->flags = ORV_RAY_GLOBAL_PHOTONS;
        orvGI_set_ray_weight(ray, 1.0f);
        ++emitted;
        if (ray->intersect()) orvPhoton_store(ray, power);
        if (emitted == 10000 && st->photons_left == VISUAL_PHOTONS && !warned) {
            orv_warning("Emitted %d photons but stored none!\n", emitted);
            warned = true;
        }
    }
    orv_ray_free(ray);
    st->visual_importance = keep_flag;
    st->photon_maps = keep_maps;
    // What is left of the allowance tells how many photons were stored, so this must be read
    // before photons_left is cleared.
    const int stored = VISUAL_PHOTONS - st->photons_left;
    st->photons_left = 0;
    st->photon_slot = nullptr;
    orv_info("Emitted %d photons to generate %d visual photons\n", emitted, stored);
    if (stored <= 0) return false;
    // Power is scaled by the rays emitted, not by the photons stored, so rays that hit nothing
    // still count in the density. The photons are committed before the tree is built over them.
    map->commit(0, stored, 1.0f / float(std::max(1, emitted)));
    map->build(scene, "visual");
    return true;
}

// Gives the sum of the three channels at the hit, from the cache if possible, otherwise from a new
// estimate that it stores. 1 is the neutral answer when there is nothing to work with.
float orvGI_visual_importance::value(orvRay* ray, const orvGI_thread_state* st)
{
    if (!cache || !map || !map->root) return 1.0f;
    float c[3];
    if (cache->lookup(c, ray, st, 1.0f, 1)) return c[0] + c[1] + c[2];
    orvAmbient_record* r = cache->new_record();
    if (!r) return 1.0f;
    std::memset(r, 0, sizeof *r);
    r->weight = 1.0f;
    r->depth = 1;
    for (int a = 0; a < 3; ++a) {
        r->position[a] = static_cast<float>(ray->hit.point[a]);
        r->normal[a] = static_cast<float>(ray->hit.G[a]);
        r->shading_normal[a] = static_cast<float>(ray->hit.N[a]);
        r->direction[3 * a + 0] = r->direction[3 * a + 1] = r->direction[3 * a + 2] = 0.0f;
    }
    // With no separate direction known per channel, all three take the surface normal.
    for (int ch = 0; ch < 3; ++ch)
        for (int a = 0; a < 3; ++a) r->direction[3 * ch + a] = r->normal[a];
    const Estimate e = estimateAt(ray, map, st->global_estimate_size, startRadius2(ray, map));
    std::memcpy(r->irradiance, e.colour, sizeof e.colour);
    const double f = cameraDistance(ray->hit.point, st) * st->minimum_angle * 2.0;
    double R = f;
    // The harmonic mean distance is used only when the estimate is valid; otherwise the radius
    // starts at f.
    if (e.count >= 3 && e.inverse_sum > 0.0) R = std::clamp(e.count / e.inverse_sum, f, 64.0 * f);
    const double a = cameraDistance(ray->hit.point, st) * st->minimum_angle / st->quality;
    R = std::max(R, a) / std::sqrt(double(r->weight));
    // The cap comes last and so wins over the lower bounds. With camera distance 10, minimum_angle
    // 0.01, quality 0.5 and spacing_factor 10, f and a are both 0.2; a mean distance of 5 passes
    // the clamp to 12.8 and is then cut to 2.
    R = std::min(R, double(st->spacing_factor) * a);
    // The visual records keep their radius as ambient records do: as a reuse radius and an
    // inverse radius.
    r->reuse_radius = static_cast<float>(R);
    r->inverse_radius = R > 0.00001 ? static_cast<float>(1.0 / R) : 10000.0f;
    // A non-finite estimate counts as no importance and is not inserted, so later lookups cannot
    // pick it up.
    if (!(std::isfinite(r->irradiance[0]) && std::isfinite(r->irradiance[1]) && std::isfinite(r->irradiance[2])))
        return 0.0f;
    cache->insert(r, 1.0f);
    return r->irradiance[0] + r->irradiance[1] + r->irradiance[2];
}

// Photon map storage, the octree build, the k-nearest search, radiance estimates and the
// store decision of the photon tracer.
#include "globillum/orvPhoton_map.h"

#include "engine/orvArena.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/material.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/scene.h>
#include <orv/thread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// A map moves through a fixed order: slots are allocated, photons written, filled ranges committed
// and compacted, the tree built, and then locate or estimate may query it. Building permutes the
// photon array in place and leaves point into it, so neither is usable without the other. Both
// queries go through locateScratch and share one buffer per thread. On the storing side,
// orvPhoton_maps::store decides whether a hit counts and orvPhoton_store packs it into the
// thread's slot. Storing and estimating turn normals against the ray direction by the same rule,
// so a sign test separates the two sides of a surface.
constexpr float INV_PI = 0.318309886183790671f;

// Rounds the address up to a multiple of 128, so 0x1010 becomes 0x1080. The shift is at most 127
// bytes, covered by the 208 bytes the callers request beyond the photons. The block itself must be
// kept, because orv_free needs the original address.
orvPhoton* alignedArray(void* block)
{
    const auto p = (reinterpret_cast<std::uintptr_t>(block) + 127) & ~std::uintptr_t(127);
    return reinterpret_cast<orvPhoton*>(p);
}

float rayWeight(const orvRay* ray)
{
    return std::max(ray->weight[0], std::max(ray->weight[1], ray->weight[2]));
}

// Element 0 stays unused because the search keeps a heap that counts from 1. The buffer grows to
// the largest k its thread has asked for and is then reused, so a result is valid until that
// thread's next query.
thread_local std::vector<orvPoint_result> scratch;

}  // namespace

// ---- storage ---------------------------------------------------------------------------------

orvPhoton_map::orvPhoton_map(int a, int size, float r2, int variant)
    : estimate_variant(variant), estimate_size(size), search_radius2(r2)
{
    if (a > 0) {
        const std::uint64_t slots = std::uint64_t(a) + 100;
        // Equals 40 * (a + 100) + 208: a hundred spare slots plus alignment room. For a = 1000
        // that is 44208 bytes holding 1100 slots.
        allocation = orv_malloc2(40 * std::uint64_t(a) + 4208, 16);
        if (!allocation || slots > 0x7fffffff) {
            orv_free(allocation);
            allocation = nullptr;
            orv_error("Out of memory initializing photon map\n");
            return;
        }
        photons = alignedArray(allocation);
        capacity = static_cast<int>(slots);
    }
}

orvPhoton_map::~orvPhoton_map()
{
    release_tree();
    orv_free(allocation);
}

// The nodes live in node_arena, so root dangles once the arena is gone and has to be cleared with
// it. The photons are untouched, and a second call finds null pointers and does nothing.
void orvPhoton_map::release_tree()
{
    delete node_arena;
    delete list_arena;
    node_arena = list_arena = nullptr;
    root = nullptr;
}

// Discards the old photons, ranges and tree before allocating, so a failure leaves an empty map
// rather than the previous one. Zero or a negative n is a valid request for an empty map. Slot
// pointers taken earlier become invalid.
bool orvPhoton_map::reserve(int n)
{
    release_tree();
    orv_free(allocation);
    allocation = nullptr;
    photons = nullptr;
    capacity = 0;
    count = 0;
    committed.clear();
    if (n <= 0) return true;
    allocation = orv_malloc2(40 * std::uint64_t(n) + 208, 16);
    if (!allocation) return false;
    photons = alignedArray(allocation);
    capacity = n;
    return true;
}

// Scales power in place, so a range must be committed once, after its photons are written. A range
// that does not fit the array is ignored as a whole.
void orvPhoton_map::commit(int first, int n, float factor)
{
    if (n <= 0 || first < 0 || first + n > capacity) return;
    for (int i = first; i < first + n; ++i)
        for (float& p : photons[i].power) p *= factor;
    count += n;
    try {
        committed.emplace_back(first, n);
    } catch (...) {
    }
}

void orvPhoton_map::compact()
{
    // Sorting by first slot means data moves only downwards and never over a range still waiting
    // to move. Ranges (0,10), (50,5), (20,4) end up in slots 0-9, 14-18 and 10-13, with count 19.
    std::sort(committed.begin(), committed.end());
    int next = 0;
    for (const auto& [first, n] : committed) {
        // A range may overlap its own destination, for example when 10 photons move from slot 5 to
        // slot 2, hence memmove.
        if (first != next) std::memmove(photons + next, photons + first, sizeof(orvPhoton) * std::size_t(n));
        next += n;
    }
    count = next;
    committed.clear();
    if (count > 0) committed.emplace_back(0, count);
}

// ---- build -----------------------------------------------------------------------------------

void orvPhoton_map::build(orvScene* scene, const char* name)
{
    if (count <= 0) return;
    orv_note("Building %s map with %d photons\n", name, count);
    orvPoint_octree_build b;
    b.records = photons;
    b.count = count;
    // Bounds come first because insertion quantises positions against this box. The map keeps a
    // copy since searches derive the root's half size from it.
    orvPoint_octree_bounds(b);
    for (int a = 0; a < 3; ++a) {
        box_min[a] = b.box_min[a];
        box_max[a] = b.box_max[a];
        inverse_extents[a] = b.inverse_extents[a];
    }
    release_tree();
    node_arena = new (std::nothrow) orvArena(1048576, 16);
    list_arena = new (std::nothrow) orvArena(1048576, 16);
    b.nodes = node_arena;
    b.leaves = list_arena;
    const bool built = node_arena && list_arena && orvPoint_octree_build_tree(b);
    // The index lists serve the build alone, so their arena goes on success and failure alike; the
    // node arena stays with the tree.
    delete list_arena;
    list_arena = nullptr;
    if (!built) {
        orv_error("Out of memory building the %s photon map\n", name);
        release_tree();
        count = 0;
        return;
    }
    root = b.root;
    splits = b.splits;
    dropped = b.dropped;
    // Dropped photons were moved behind the kept ones, so lowering count is enough to exclude
    // them.
    count = b.kept;

    // A zero radius asks for a default taken from the scene size, or from 1.0 without a scene.
    // With size 20, the volume map gets d = 2 and a squared radius of 4, other maps d = 1 and 1.
    if (search_radius2 == 0.0f) {
        double size = 1.0;
        if (scene) orv_info(scene, ORV_INFO_SCENE_SIZE, &size);
        const double d = (std::strcmp(name, "volume") == 0 ? 0.1 : 0.05) * size;
        search_radius2 = static_cast<float>(d * d);
        orv_vnote("Computed search distance for %s is %f\n", name, d);
    }
}

// ---- search and estimates ---------------------------------------------------------------------

int orvPhoton_map::locateScratch(int k, const float* position, float r2, std::vector<orvPoint_result>& results,
                                 float* final_r2)
{
    *final_r2 = r2;
    if (!root || k <= 0 || count <= 0) return 0;
    if (results.size() < std::size_t(k) + 1) results.resize(std::size_t(k) + 1);
    orvPoint_query q;
    for (int a = 0; a < 3; ++a) {
        q.position[a] = position[a];
        q.half_size[a] = (box_max[a] - box_min[a]) * 0.5f;
    }
    q.r2 = r2;
    q.k = k;
    q.results = results.data();
    q.found = 0;
    q.heap = false;
    // The search lowers q.r2 to the farthest kept photon's squared distance once k are found; with
    // fewer, it stays at the value passed in. Callers need this final radius as the area their
    // photons cover.
    const int n = orvPoint_octree::locate_nearest(&q, root, true);
    *final_r2 = q.r2;
    return n;
}

// distances[0] carries the squared search radius in and the final one out. Results occupy elements
// 1 to n, so both arrays need k + 1 elements. They come in heap or scan order, not sorted by
// distance.
int orvPhoton_map::locate(int k, const float* position, float* distances, const orvPhoton** found)
{
    float r2;
    const int n = locateScratch(k, position, distances[0], scratch, &r2);
    distances[0] = r2;
    for (int i = 1; i <= n; ++i) {
        distances[i] = scratch[i].d2;
        found[i] = scratch[i].photon;
    }
    return n;
}

// False means too few photons for an estimate; true with a black colour means photons were found
// but too few passed the surface tests.
bool orvPhoton_map::estimate(float* colour, orvRay* ray, float search_r2)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!root || estimate_size <= 0) return false;
    // Faint rays search fewer photons. With estimate_size 100, a weight of 0.25 gives 50, and
    // 0.001 gives 3, raised to 10.
    const int k = std::min(estimate_size,
                           std::max(10, static_cast<int>(std::sqrt(std::max(0.0f, rayWeight(ray))) * estimate_size)));
    const float x[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    float r2;
    const int n = locateScratch(k, x, search_r2 < 0.0f ? search_radius2 : search_r2, scratch, &r2);
    if (n < 10 || r2 == 0.0f) return false;
    const orvPoint_result* r = scratch.data();
    if (estimate_variant) {
        double W[3] = {0, 0, 0}, U[3] = {0, 0, 0}, off[3] = {0, 0, 0};
        for (int i = 1; i <= n; ++i) {
            const float w = 1.0f - r[i].d2 / r2;
            for (int a = 0; a < 3; ++a) {
                W[a] += r[i].photon->power[a] * w * w;
                U[a] += r[i].photon->power[a];
                off[a] += r[i].photon->position[a] - x[a];
            }
        }
        // o is the length of the mean photon offset as a fraction of the radius; it grows when
        // photons lie to one side, as near an edge of light.
        const double o = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]) * std::sqrt(1.0 / r2) / n;
        const double l = o > 0.2 ? 1.0 : 5.0 * o;
        // Blends the plain sum U with the centre-weighted 3W. Over an evenly lit disc w * w
        // averages one third, so both agree there. At o = 0.1, l is 0.5 and the result is their
        // mean.
        for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(((3.0 * W[a] - U[a]) * l + U[a]) * INV_PI / r2);
        return true;
    }
    // Photons hold the normal turned towards the side they came from; the hit's normals are
    // turned towards the viewer alike, whether or not a shader has done it already.
    double G[3] = {ray->hit.G[0], ray->hit.G[1], ray->hit.G[2]};
    double N[3] = {ray->hit.N[0], ray->hit.N[1], ray->hit.N[2]};
    orvPhoton_face(G, N, ray->direction);
    auto sum = [&](float radius2, double* out, double* S, double* weightedTotal) {
        const float quarter = radius2 * 0.25f;
        int counted = 0;
        out[0] = out[1] = out[2] = 0.0;
        S[0] = S[1] = S[2] = 0.0;
        *weightedTotal = 0.0;
        for (int i = 1; i <= n; ++i) {
            // The strict test skips the farthest photon of a full search, whose weight would be
            // zero, and lets the second pass use a smaller radius without searching again.
            if (!(r[i].d2 < radius2)) continue;
            const orvPhoton* p = r[i].photon;
            const double pn[3] = {double(p->normal[0]), double(p->normal[1]), double(p->normal[2])};
            const double pd[3] = {double(p->direction[0]), double(p->direction[1]), double(p->direction[2])};
            const double d[3] = {p->position[0] - x[0], p->position[1] - x[1], p->position[2] - x[2]};
            const double nG = pn[0] * G[0] + pn[1] * G[1] + pn[2] * G[2];
            const double dN = pd[0] * N[0] + pd[1] * N[1] + pd[2] * N[2];
            // Rejects photons stored on the other side of the surface, and those travelling along
            // the shading normal instead of against it.
            if (!(nG > 0.0) || !(dN < 0.0)) continue;
            const double dpn = d[0] * pn[0] + d[1] * pn[1] + d[2] * pn[2];
            const double dG = d[0] * G[0] + d[1] * G[1] + d[2] * G[2];
            // Compares the offsets along both normals, relative to the radius. Offsets of 0.05
            // radius each give 0.0025 and pass; 0.1 each give 0.01 and fail.
            if (!(dpn * (1.0 / 127.0) * dG * (1.0 / radius2) < 0.003921569)) continue;
            // Limits the distance from the hit's tangent plane to half the radius, so the gather
            // volume is a flat slab.
            if (!(dG * dG < quarter)) continue;
            // projection undoes the cosine at the photon's own normal and the first factor applies
            // the one at this shading normal; they nearly cancel when the normals agree. The last
            // part falls from 2 at the centre to 0 at the rim, averaging 1 over an even disc.
            const double w = (std::fabs(dN) / 127.0 + 0.1) * p->projection * 2.0 * (1.0 - r[i].d2 / radius2);
            double total = 0.0;
            for (int a = 0; a < 3; ++a) {
                out[a] += p->power[a] * w;
                total += p->power[a] * w;
            }
            const double rgb = double(p->power[0]) + p->power[1] + p->power[2];
            for (int a = 0; a < 3; ++a) S[a] += d[a] * rgb;
            *weightedTotal += total;
            ++counted;
        }
        return counted;
    };
    double c[3], S[3], total;
    float radius2 = r2;
    if (sum(radius2, c, S, &total) < 8) return true;
    const double s2 = S[0] * S[0] + S[1] * S[1] + S[2] * S[2];
    // A large summed offset means lopsided lighting, so the sum is redone at half the radius,
    // replacing c and total.
    if (s2 / radius2 > 5.0 * total) {
        radius2 = r2 * 0.25f;
        if (sum(radius2, c, S, &total) < 8) return true;
    }
    for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(c[a] * INV_PI / radius2);
    return true;
}

// ---- storing ---------------------------------------------------------------------------------

void orvPhoton_pack(const double* v, std::int8_t* out)
{
    for (int a = 0; a < 3; ++a) {
        // The clamp keeps the conversion within a signed byte even if rounding left a component
        // slightly above 1. Truncation goes towards zero: -0.5 gives -63.
        const double t = std::clamp(v[a], -1.0, 1.0) * 127.0;
        out[a] = static_cast<std::int8_t>(t);
    }
}

void orvPhoton_face(double* G, double* N, const double* direction)
{
    // G alone decides and both normals flip together, so their relative orientation survives.
    if (G[0] * direction[0] + G[1] * direction[1] + G[2] * direction[2] <= 0.0) return;
    for (int a = 0; a < 3; ++a) {
        G[a] = -G[a];
        N[a] = -N[a];
    }
}

void orvPhoton_store(orvRay* ray, const float* power)
{
    orvGI_thread_state* st = orvGI_thread_state_of(ray);
    if (!st || st->photons_left <= 0 || !st->photon_slot) return;
    orvPhoton* p = st->photon_slot++;
    --st->photons_left;
    for (int a = 0; a < 3; ++a) {
        p->position[a] = static_cast<float>(ray->hit.point[a]);
        p->power[a] = power[a];
        st->emission_bounds[a] = std::min(st->emission_bounds[a], p->position[a]);
        st->emission_bounds[3 + a] = std::max(st->emission_bounds[3 + a], p->position[a]);
    }
    p->free_byte = 0;
    p->kind = 3;
    orvPhoton_pack(ray->direction, p->direction);
    // Surfaces are two-sided: the normal faces the side the photon arrived from, as a lookup
    // from that side turns its own.
    const double* d = ray->direction;
    double n[3] = {ray->hit.G[0], ray->hit.G[1], ray->hit.G[2]};
    if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0)
        for (double& c : n) c = -c;
    orvPhoton_pack(n, p->normal);
    // n faces the arrival side, so the cosine is the absolute value. The added 0.1 bounds the
    // result: about 0.91 for a head-on hit and 10 at grazing incidence.
    p->projection = static_cast<float>(1.0 / (std::fabs(-(n[0] * d[0] + n[1] * d[1] + n[2] * d[2])) + 0.1));
    p->inverse_distance = ray->hit.distance > 0.0 ? static_cast<float>(1.0 / ray->hit.distance) : 0.0f;
}

orvPhoton_maps::orvPhoton_maps(orvScene* s) : scene(s)
{
    orv_info("Initializing photon maps\n");
}

orvPhoton_maps::~orvPhoton_maps()
{
    destroy_maps();
}

void orvPhoton_maps::destroy_maps()
{
    delete caustics;
    delete global;
    delete volume;
    caustics = global = volume = nullptr;
}

// Filters are tried in the order volume, global, caustic, so a ray flagged both global and caustic
// follows the global rules alone. With a filter option set, a hit without a material is refused.
void orvPhoton_maps::store(const float* power, orvRay* ray)
{
    const orvOptions* o = static_cast<const orvOptions*>(orv_info(ray->scene, ORV_INFO_OPTIONS));
    const orvThread_state* t = ray->thread;
    const orvMaterial* m = ray->hit.material;
    if (ray->interaction == ORV_INTERACTION_VOLUME) {
        if (!(ray->flags & ORV_RAY_TRACING_VOLUME)) return;
    } else if (ray->flags & ORV_RAY_TRACING_GLOBAL) {
        if (t && t->gi_excluded && ray->hit.object == t->gi_excluded) return;
        if (o && o->global_filter && !(m && (m->flags & 0x800))) return;
    } else if (ray->flags & ORV_RAY_TRACING_CAUSTIC) {
        if (ray->diffuse_bounces < 1) return;
        if (t && t->caustics_excluded && ray->hit.object == t->caustics_excluded) return;
        if (o && o->caustic_filter && !(m && (m->flags & 0x200))) return;
    }
    orvPhoton_store(ray, power);
}

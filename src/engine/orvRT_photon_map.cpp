// Caustics photon maps of the real-time renderer: the store rules of the photon tracer, the
// batch normalisation, the octree build (shared with the globillum maps) and the estimate.
#include "engine/orvRT_photon_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvArena.h"

namespace {

// Photons collect in one flat record array, are scaled batch by batch and then indexed by an
// octree for lookups. Tracing threads claim slots through the atomic stored counter; scale_batch
// handles the records added since its last call, build makes the tree and sets built, and estimate
// gives up until that flag is set. Powers stay summed over the batches, and batch_scale turns them
// into an average at lookup. Scaling, building and clearing change shared state without a lock, so
// callers must keep them apart from storing threads and lookups.
constexpr float PI = 3.1415925635897f;
// Allocated beyond capacity, so store_photon never hands these records out.
constexpr int EXTRA_RECORDS = 5;

// Maps -1..1 to -127..127, cutting toward zero: 0.5 becomes 63. The clamp keeps a slightly
// overlong vector from overflowing the byte.
std::int8_t pack(double v)
{
    return static_cast<std::int8_t>(std::clamp(v, -1.0, 1.0) * 127.0);
}

float largest_weight(const orvRay* ray)
{
    return std::max(ray->weight[0], std::max(ray->weight[1], ray->weight[2]));
}

// Per render thread: the neighbours of one lookup.
thread_local std::vector<orvPoint_result> lookup_results;

}  // namespace

void orvRT_photon_map::construct(int n)
{
    release();
    min_level = 0;
    k = 200;
    min_photons = 1;
    reserve(n);
}

bool orvRT_photon_map::reserve(int n)
{
    // The present array and its photons stay in this case. A positive n discards both, even if the
    // array was already large enough.
    if (n <= 0) return true;
    orv_free(records);
    records = nullptr;
    capacity = 0;
    // For n = 1000 the capacity becomes 1100. The sum is formed in 64 bits so that a large n
    // cannot wrap before the limit check, which keeps capacity within an int.
    const std::uint64_t slots = std::uint64_t(n) + 100;
    if (slots + EXTRA_RECORDS <= 0x7fffffffu)
        records = static_cast<orvPhoton*>(orv_malloc2_aligned((slots + EXTRA_RECORDS) * sizeof(orvPhoton), 128));
    if (!records) {
        orv_critical("Out of memory initializing photon map\n");
        clear();
        return false;
    }
    capacity = static_cast<int>(slots);
    clear();
    return true;
}

void orvRT_photon_map::clear()
{
    tree_count = 0;
    // Falls before the arenas are deleted, so an estimate that starts afterwards stops at the flag
    // instead of following freed nodes. The record array itself is kept for reuse.
    built.store(0, std::memory_order_release);
    root = nullptr;
    stored.store(0, std::memory_order_release);
    batch_start = 0;
    batch_count = 0;
    batch_scale = 1.0f;
    last_batch = 0;
    delete node_arena;
    delete leaf_arena;
    node_arena = leaf_arena = nullptr;
}

void orvRT_photon_map::release()
{
    clear();
    orv_free(records);
    records = nullptr;
    capacity = 0;
}

// With no slot or no list for this thread, photons are stored under light 0 and repeat_path does
// nothing.
orvRT_path_list* orvRT_photon_map::path_list() const
{
    return tls_slot >= 0 ? static_cast<orvRT_path_list*>(orv_tls_get(tls_slot)) : nullptr;
}

// ---- storing -----------------------------------------------------------------------------------

void orvRT_photon_map::store_photon(orvRay* ray, const float* power)
{
    if (!ray || !power || !records) return;
    if (ray->level <= min_level || ray->kind == ORV_RAY_PHOTON) return;
    orvThread_state* thread = ray->thread;
    // A thread may keep one object out of its caustics (the one its light sits on).
    if (thread && thread->caustics_excluded && ray->hit.object == thread->caustics_excluded) return;
    if (const orvOptions* o = static_cast<const orvOptions*>(orv_info(ray->scene, ORV_INFO_OPTIONS)))
        if (o->restrict_caustics && !(ray->hit.material && (ray->hit.material->flags & ORV_MATERIAL_CAUSTIC_RECEIVER)))
            return;
    // Claim a slot only below the capacity, so the count never runs past the array.
    int index = stored.load(std::memory_order_relaxed);
    // A failed exchange reloads index, so the capacity test is made again before the next try. The
    // thread that succeeds owns that record alone and fills it without a lock.
    do {
        if (index >= capacity) return;
    } while (!stored.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (thread) ++thread->photon_counter;

    orvPhoton& p = records[index];
    const double* d = ray->direction;
    double n[3] = {ray->hit.N[0], ray->hit.N[1], ray->hit.N[2]};
    // Surfaces are two-sided: the stored normal faces the side the photon arrived from, as
    // the normal of a surface seen from that side does at a lookup.
    if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0)
        for (double& c : n) c = -c;
    for (int a = 0; a < 3; ++a) {
        p.position[a] = static_cast<float>(ray->hit.point[a]);
        p.power[a] = power[a];
        p.direction[a] = pack(d[a]);
        p.normal[a] = pack(n[a]);
    }
    p.kind = 3;
    p.free_byte = 0;
    // The 0.1 bounds the value: about 0.91 for a photon arriving head-on, at most 10 for a grazing
    // one.
    p.projection = static_cast<float>(1.0 / (std::fabs(-(d[0] * n[0] + d[1] * n[1] + d[2] * n[2])) + 0.1));
    p.inverse_distance = ray->hit.distance > 0.0 ? static_cast<float>(1.0 / ray->hit.distance) : 0.0f;

    if (orvRT_path_list* list = path_list()) {
        // scale_batch uses this byte as the index of the light's scale factor.
        p.free_byte = static_cast<std::uint8_t>(list->light & 0xff);
        if (list->count < orvRT_path_list::CAPACITY) {
            orvRT_path_list::Entry& e = list->entries[list->count++];
            e.record = index;
            // Remembers the power as it was before scaling, which is the amount repeat_path adds
            // again.
            std::memcpy(e.power, power, sizeof e.power);
        }
    }
}

// Strengthens the listed records instead of storing new ones: a power of 2 repeated twice ends at
// 6. It must run before scale_batch reaches these records, or unscaled power would be added to
// scaled power.
void orvRT_photon_map::repeat_path()
{
    orvRT_path_list* list = path_list();
    if (!list || !records) return;
    const int n = std::min(list->count, int(orvRT_path_list::CAPACITY));
    for (int i = 0; i < n; ++i) {
        const orvRT_path_list::Entry& e = list->entries[i];
        if (e.record < 0 || e.record >= capacity) continue;
        for (int a = 0; a < 3; ++a) records[e.record].power[a] += e.power[a];
    }
}

// ---- batches and the build -----------------------------------------------------------------------

void orvRT_photon_map::scale_batch(const float* scales, int lights)
{
    const int end = std::min(stored.load(std::memory_order_acquire), capacity);
    int brightest = -1;
    float brightest_sum = -1.0f;
    double total = 0.0;
    for (int i = batch_start; i < end; ++i) {
        orvPhoton& p = records[i];
        // A missing table or a light number outside it gives 0, which blackens the photon instead
        // of reading past the table.
        const float s = (scales && p.free_byte < lights) ? scales[p.free_byte] : 0.0f;
        for (float& c : p.power) c *= s;
        const float sum = p.power[0] + p.power[1] + p.power[2];
        total += sum;
        if (sum > brightest_sum) {
            brightest_sum = sum;
            brightest = i;
        }
    }
    const int n = end - batch_start;
    if (n > 0 && brightest >= 0) {
        const float mean = static_cast<float>(total / n);
        // One photon far brighter than the rest would show as a blotch for many frames.
        if (brightest_sum > 10.0f * mean) {
            // The photon drops to the batch mean, which still includes its old value: 99 photons
            // of 1 and one of 201 give a mean of 3, and since 201 exceeds 30 that photon ends at
            // 3.
            orvPhoton& p = records[brightest];
            const float f = mean / brightest_sum;
            for (float& c : p.power) c = std::isnan(f) ? 0.0f : c * f;
        }
    }
    // An empty batch counts too and lowers the average. After four batches batch_scale is 0.25.
    ++batch_count;
    last_batch = std::max(0, n);
    batch_start = end;
    batch_scale = 1.0f / float(batch_count);
}

void orvRT_photon_map::build(orvScene* scene)
{
    const int n = std::min(stored.load(std::memory_order_acquire), capacity);
    if (n <= 0 || !records) return;
    orvPoint_octree_build b;
    b.records = records;
    b.count = n;
    orvPoint_octree_bounds(b);
    // The old tree goes while built may still be 1 from the previous build, so no lookup may run
    // during this call.
    delete node_arena;
    delete leaf_arena;
    node_arena = new (std::nothrow) orvArena(1048576, 16);
    leaf_arena = new (std::nothrow) orvArena(1048576, 16);
    b.nodes = node_arena;
    b.leaves = leaf_arena;
    const bool ok = node_arena && leaf_arena && orvPoint_octree_build_tree(b);
    // The leaf arena serves only the build; the node arena stays because lookups follow root into
    // it.
    delete leaf_arena;
    leaf_arena = nullptr;
    if (!ok) {
        orv_critical("Out of memory building the caustics photon map\n");
        clear();
        return;
    }
    std::copy(b.box_min, b.box_min + 3, box_min);
    std::copy(b.box_max, b.box_max + 3, box_max);
    std::copy(b.inverse_extents, b.inverse_extents + 3, inverse_extents);
    root = b.root;
    splits = b.splits;
    dropped = b.dropped;
    tree_count = b.kept;
    // Dropped records were moved behind the kept ones: the store count shrinks with them.
    if (b.kept < n) {
        // Later photons then go directly behind the kept ones and overwrite the dropped records.
        stored.store(b.kept, std::memory_order_release);
        batch_start = std::min(batch_start, b.kept);
    }
    double size = 1.0;
    if (scene) orv_info(scene, ORV_INFO_SCENE_SIZE, &size);
    default_radius2 = static_cast<float>(0.05 * size);
    // Set last, with release order: an estimate that reads 1 also sees root, the box and the
    // default radius.
    built.store(1, std::memory_order_release);
}

// ---- lookups ------------------------------------------------------------------------------------

int orvRT_photon_map::find_nearest(orvPoint_result* results, const float* point, int wanted, float r2) const
{
    // Element 0 is a header, not a neighbour: its d2 holds the squared search radius, replaced at
    // the end by the one the search finished with. Neighbours start at 1, so the array needs
    // wanted + 1 elements.
    results[0].photon = nullptr;
    results[0].d2 = r2;
    if (!root || wanted <= 0 || tree_count <= 0) return 0;
    orvPoint_query q;
    for (int a = 0; a < 3; ++a) {
        q.position[a] = point[a];
        q.half_size[a] = (box_max[a] - box_min[a]) * 0.5f;
    }
    q.r2 = r2;
    q.k = wanted;
    q.results = results;
    q.found = 0;
    q.heap = false;
    const int n = orvPoint_octree::locate_nearest(&q, root, true);
    results[0].d2 = q.r2;
    return n;
}

bool orvRT_photon_map::estimate(float* colour, orvRay* ray) const
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray || !built.load(std::memory_order_acquire) || !root) return false;
    const double pixel = ray->compute_direct_pixel_size() * radius_factor;
    const float r2 = pixel > 0.0 ? static_cast<float>(pixel * pixel) : default_radius2;
    // Dim rays gather fewer photons: with k = 200, a weight of 1 asks for 200, 0.25 for 100, and
    // 0.0001 for 2, which is raised to 10. A k below 10 still wins.
    int wanted = static_cast<int>(std::sqrt(std::max(0.0f, largest_weight(ray))) * float(k));
    wanted = std::min(std::max(wanted, 10), k);
    if (lookup_results.size() < std::size_t(wanted) + 1) lookup_results.resize(std::size_t(wanted) + 1);
    const float x[3] = {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
    orvPoint_result* r = lookup_results.data();
    const int n = find_nearest(r, x, wanted, r2);
    if (n < min_photons || n <= 0) return false;
    const float R2 = r[0].d2;
    if (!(R2 > 0.0f)) return false;
    const double* N = ray->hit.N;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i <= n; ++i) {
        const orvPhoton* p = r[i].photon;
        // Only the sign matters here, so the packed direction is not divided by 127. Photons that
        // came from behind N, or lie on a surface turned away from it, are skipped.
        const double facing = p->direction[0] * N[0] + p->direction[1] * N[1] + p->direction[2] * N[2];
        const double agree = (p->normal[0] * N[0] + p->normal[1] * N[1] + p->normal[2] * N[2]) / 127.0;
        if (!(facing < 0.0) || !(agree > 1.0 / 127.0)) continue;
        // The weight falls from 1 at the centre to 0 at the edge; at half the radius t is 0.75 and
        // the weight 0.5625.
        const double t = 1.0 - r[i].d2 / R2;
        const double w = t * t;
        for (int a = 0; a < 3; ++a) sum[a] += p->power[a] * w;
    }
    // The filter (1 - d²/R²)² integrates to πR²/3 over the disc, so this is the irradiance;
    // the engine's illumination answers the light a white diffuse surface reflects: E / π.
    const double scale = 3.0 / (double(PI) * R2) * batch_scale / double(PI);
    for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(sum[a] * scale);
    // Also reached when the loop skipped all neighbours; colour is then black.
    return true;
}

// The engine's tile loop: render threads of the scene's worker pool claim tiles from the
// tile queue, trace every pixel's samples with the current renderer (trace_primary) into a
// tile element of the output stage's sample layout, and put it back; the calling thread
// collects the tiles into the outputs meanwhile. A stop makes every thread drop the tile
// it is in and take no other.
#include "illum/render_loop.h"

#include "output/output_stage.h"
#include "output/pixel_filter.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "tiles/tile_queue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Loop_shared {
    orvScene* scene = nullptr;
    orvSample_layout layout;        // where alpha, depth, normal and the passes go
    int floats = 3;                 // per sample in a tile element (the queue's)
    int samples = 1;
    int pass_channels = 0;          // what orv_pixel_buffer_get writes
    // The options' filter over the pixel's own samples, by distance from the pixel centre
    // (0 to half a pixel in FILTER_STEPS); off for a box, which weighs every sample alike.
    static constexpr int FILTER_STEPS = 64;
    bool weighted = false;
    float filter[FILTER_STEPS + 1] = {};
    float weight(double dx, double dy) const
    {
        const int ix = static_cast<int>(std::fabs(dx - 0.5) * 2.0 * FILTER_STEPS + 0.5);
        const int iy = static_cast<int>(std::fabs(dy - 0.5) * 2.0 * FILTER_STEPS + 0.5);
        return filter[std::min(ix, FILTER_STEPS)] * filter[std::min(iy, FILTER_STEPS)];
    }
    std::atomic<int> claimed{0}, delivered{0}, abandoned{0};
};

// The pixel's own random sequence, whichever thread renders it.
int pixel_seed(int x, int y)
{
    const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
    return static_cast<int>(ux * 73856093u ^ uy * 19349663u ^ 0x5bd1e995u);
}

struct Tile_task final : orvThread_task {
    Loop_shared* shared = nullptr;
    int index = 0;

    // One pixel: the filter-weighted mean of its samples on a jittered grid (the first at
    // the centre). Alpha is the weighted share of samples that hit; depth and normal the
    // mean over those.
    void pixel(orvRay* ray, int x, int y, float* out, float* extras)
    {
        const Loop_shared& s = *shared;
        const orvSample_layout& l = s.layout;
        const int n = s.samples;
        std::fill(out, out + s.floats, 0.0f);
        ray->thread->random.seed(pixel_seed(x, y));
        const int side = static_cast<int>(std::ceil(std::sqrt(double(n))));
        int hits = 0;
        float weights = 0.0f, hit_weights = 0.0f;
        double depth = 0.0, normal[3] = {0.0, 0.0, 0.0};
        const int extra_count = l.extra_offset >= 0 ? std::min(l.extras, s.floats - l.extra_offset) : 0;
        for (int k = 0; k < n; ++k) {
            double dx = 0.5, dy = 0.5;
            if (n > 1) {
                dx = (k % side + ray->thread->random.next()) / side;
                dy = ((k / side) % side + ray->thread->random.next()) / side;
            }
            const float w = s.weighted ? s.weight(dx, dy) : 1.0f;
            weights += w;
            ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
            float c[3];
            if (ray->trace_primary(c, x, y, dx, dy))
                for (int i = 0; i < 3; ++i) out[i] += std::isfinite(c[i]) ? w * c[i] : 0.0f;
            // A sample without a value counts as black.
            if (ray->hit.distance >= 0.0) {
                ++hits;
                hit_weights += w;
                depth += ray->hit.distance;
                for (int i = 0; i < 3; ++i) normal[i] += ray->hit.N[i];
            }
            if (extra_count > 0) {
                const int got = std::min(orv_pixel_buffer_get(ray, extras), extra_count);
                float* e = out + l.extra_offset;
                for (int i = 0; i < got; ++i) e[i] += w * extras[i];
            }
        }
        const float inv = weights > 0.0f ? 1.0f / weights : 0.0f;
        for (int i = 0; i < 3; ++i) out[i] *= inv;
        if (l.alpha_offset >= 0 && l.alpha_offset < s.floats) out[l.alpha_offset] = hit_weights * inv;
        if (hits > 0) {
            if (l.depth_offset >= 0 && l.depth_offset < s.floats) out[l.depth_offset] = float(depth / hits);
            if (l.normal_offset >= 0 && l.normal_offset + 2 < s.floats) {
                const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                for (int i = 0; i < 3; ++i) out[l.normal_offset + i] = len > 0.0 ? float(normal[i] / len) : 0.0f;
            }
        }
        for (int i = 0; i < extra_count; ++i) out[l.extra_offset + i] *= inv;
    }

    void run(int) override
    {
        orvScene* scene = shared->scene;
        // A parked thread of the program may hold this slot: it keeps it after the frame.
        bool own_slot;
        {
            std::lock_guard<std::mutex> lock(scene->mutex);
            own_slot = scene->threads.count(index) == 0;
        }
        if (orv_scene_thread_init(scene, index) != ORV_OK) return;
        orvRay* ray = orv_get_primary_ray(scene, index, ORV_RAY_PRIMARY);
        if (ray) {
            std::vector<float> extras(std::size_t(std::max(shared->pass_channels, 1)));
            while (orvImage_tile* tile = orv_image_tiles_get(scene)) {
                shared->claimed.fetch_add(1, std::memory_order_relaxed);
                if (!render_tile(ray, tile, extras.data())) break;
            }
            orv_ray_free(ray);
        }
        if (own_slot) orv_scene_thread_exit(scene, index);
    }

    // False when a stop came: the tile is dropped.
    bool render_tile(orvRay* ray, orvImage_tile* tile, float* extras)
    {
        orvScene* scene = shared->scene;
        const int f = shared->floats;
        if (tile->state == ORV_TILE_PREVIEW_REQUESTED) {
            // One sample standing for the whole tile, in the request record itself.
            pixel(ray, tile->x + tile->w / 2, tile->y + tile->h / 2, tile->pixels(), extras);
            tile->thread = index;
            orv_image_tiles_put(scene, tile);
            return true;
        }
        const std::uint64_t bytes = sizeof(orvImage_tile) + sizeof(float) * std::uint64_t(tile->w) * tile->h * f;
        auto* element = static_cast<orvImage_tile*>(orv_malloc2(bytes, 16));
        if (!element) {
            orv_critical("Out of memory rendering image tile %d\n", tile->id);
            shared->abandoned.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        *element = *tile;
        element->thread = index;
        element->state = ORV_TILE_FINISHED;
        float* p = element->pixels();
        for (int y = 0; y < tile->h; ++y) {
            if (orv_stop_requested(scene)) {
                orv_free(element);
                shared->abandoned.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            for (int x = 0; x < tile->w; ++x, p += f) pixel(ray, tile->x + x, tile->y + y, p, extras);
        }
        if (orv_image_tiles_put(scene, element) == ORV_OK) shared->delivered.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

}  // namespace

int orv_render_tiles(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    orvOptions& o = scene->options;
    if (o.width <= 0 || o.height <= 0) {
        orv_error("Cannot render a %d x %d image\n", o.width, o.height);
        return ORV_ERR_ARGUMENT;
    }
    if (!rs->db->cameras) {
        orv_error("Cannot render without a camera\n");
        return ORV_ERR_STATE;
    }
    try {
        Loop_shared shared;
        shared.scene = scene;
        const orvOutput_stage* stage = scene->output_stage.get();
        if (stage && stage->initialised) shared.layout = stage->layout;
        // The tile elements have the queue's floats per sample; a layout made for another
        // size (outputs not opened for this frame) is not trusted beyond the colour.
        const int status = orv_image_tiles_init(scene, o.preview_samples ? 1 : 0, false, 0, 0);
        if (status != ORV_OK) return status;
        shared.floats = scene->tile_queue->floats;
        if (shared.layout.stride != shared.floats) shared.layout = orvSample_layout{};
        shared.samples = std::clamp(o.samples, 1, 1 << 16);
        shared.pass_channels = rs->pass_buffer.channels;
        char filter_name[sizeof o.filter + 1] = {};
        std::memcpy(filter_name, o.filter, sizeof o.filter);
        orvPixel_filter filter;
        if (orv_pixel_filter_from_name(filter_name, &filter) && filter != orvPixel_filter::BOX && o.filter_width > 0.0f) {
            bool positive = true;
            for (int i = 0; i <= Loop_shared::FILTER_STEPS; ++i) {
                const double d = 0.5 * i / Loop_shared::FILTER_STEPS;
                shared.filter[i] = static_cast<float>(orv_pixel_filter_value(filter, o.filter_width, d));
                positive = positive && shared.filter[i] > 0.0f;
            }
            // A filter narrower than the pixel, or one with negative lobes inside it, would
            // leave samples unweighted or cancel them: those pixels take the plain mean.
            shared.weighted = positive;
        }

        const int threads = std::clamp(o.thread_count > 0 ? o.thread_count : orv_processor_count(), 1, 1024);
        rs->loop_stats = orvRender_loop_stats{};
        rs->loop_stats.tiles = scene->tile_queue->count;
        rs->loop_stats.threads = threads;
        o.image_done = 0;
        orv_info("Using %d rendering thread%s\n", threads, threads > 1 ? "s" : "");
        std::vector<Tile_task> tasks(static_cast<std::size_t>(threads));
        int started = 0;
        for (int i = 0; i < threads; ++i) {
            tasks[i].shared = &shared;
            tasks[i].index = i;
            if (orv_add_thread_task(scene, &tasks[i]) != ORV_OK) {
                orv_warning("Creating extra rendering thread %d failed\n", i + 1);
                break;
            }
            ++started;
        }
        if (started > 0) orv_image_tiles_collect(scene);
        // The tasks point into this frame: wait for every one before it ends.
        orv_thread_barrier(scene);
        orv_image_tiles_exit(scene);
        rs->loop_stats.claimed = shared.claimed.load();
        rs->loop_stats.delivered = shared.delivered.load();
        rs->loop_stats.abandoned = shared.abandoned.load();
        const int stopped = orv_stop_requested(scene);
        rs->loop_stats.stopped = stopped;
        o.image_done = 1;
        orv_vnote("Done rendering image\n");
        if (started == 0) return ORV_ERR_FAILED;
        return stopped ? 1 : 0;
    } catch (const std::bad_alloc&) {
        orv_thread_barrier(scene);
        orv_image_tiles_exit(scene);
        orv_critical("Out of memory rendering the image\n");
        return ORV_ERR_MEMORY;
    }
}

// The "random_progressive" sampler: the render threads, the monitor on the calling thread
// and the passes with their running means. See orvRT_progressive.h.
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_xorshift.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"

namespace {

constexpr int TILE_MODE_SIZE = 10000;   // wider or higher images never get a whole buffer
constexpr int NO_PASS_LIMIT = INT_MAX;
constexpr int STOP_NOW = -1;

// What every render thread of one render shares.
struct Shared {
    orvScene* scene = nullptr;
    orvRT_renderer* renderer = nullptr;
    orvOptions* options = nullptr;
    orvBarrier* pass_barrier = nullptr;  // ends a pass
    orvBarrier* photon_barrier = nullptr;  // between tracing a pass's photons and finishing them
    orvBarrier* map_barrier = nullptr;   // starts a pass in lockstep
    // The tracer whose photons each pass traces and shows; null without caustics.
    orvRT_caustics_target* caustics = nullptr;
    orvImage_block* buffer = nullptr;   // buffer mode only
    orvRT_pixel_layout layout;
    bool tile_mode = false;
    bool timed = false;                  // a time limit applies
    // With a time limit or caustics every pass ends at the pass barrier, so that the stop
    // pass that thread 0 sets there ends the same pass on every thread.
    bool lockstep = false;
    float time_limit = 0.0f;
    int samples = 1;
    int extra_capacity = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the region rendered (ends exclusive)
    // Threads wait for the start loop to finish: the barriers count the threads that came up.
    std::atomic<int> launched{0};
    int started = 0;
    std::atomic<int> running{0};
    std::atomic<int> stop_pass{0};       // 0 none, -1 now, else the pass that is the last
    std::atomic<std::uint8_t> all_tiles_taken{0};
    std::atomic<std::uint8_t> monitor_stop{0};
    std::atomic<int> finished{0};        // thread 0's
    std::atomic<int> last_pass{0};       // thread 0's last completed pass
    // Tile mode with caustics: the threads that hold a tile in a round of passes, by the
    // round's parity (thread 0 clears the next round's count while this one runs).
    std::atomic<int> holders[2] = {0, 0};
};

struct Thread_record {
    Shared* shared = nullptr;
    std::int64_t index = 0;              // engine thread index
    int rank = 0;                        // place among the started threads; 0 plays thread 0
    std::uint64_t handle = 0;
};

bool stop_seen(const Shared& s)
{
    return s.monitor_stop.load(std::memory_order_acquire) || orv_stop_requested(s.scene);
}

// The 256 sub-pixel offsets: the first five fixed, the rest a low-discrepancy sequence of
// the unit square, so that any run of passes covers the pixel evenly.
struct Offset_table {
    float xy[256][2];
    Offset_table()
    {
        static const float first[5][2] = {
            {0.5f, 0.5f}, {0.870171f, 0.980228f}, {0.000648f, 0.450589f}, {0.364474f, 0.000527f},
            {0.094034f, 0.745307f}};
        for (int i = 0; i < 5; ++i) {
            xy[i][0] = first[i][0];
            xy[i][1] = first[i][1];
        }
        // The R2 sequence (generalised golden ratio in two dimensions).
        const double g = 1.32471795724474602596;
        const double a1 = 1.0 / g, a2 = 1.0 / (g * g);
        for (int i = 5; i < 256; ++i) {
            xy[i][0] = static_cast<float>(std::fmod(0.5 + a1 * i, 1.0));
            xy[i][1] = static_cast<float>(std::fmod(0.5 + a2 * i, 1.0));
        }
    }
};

const Offset_table& offsets()
{
    static const Offset_table table;
    return table;
}

std::uint32_t pixel_seed(int x, int y, const std::uint32_t* r)
{
    const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    return 347u * (ux * ux * ux - uy) + r[(ux & 3u) + 4u * (uy & 3u)] + 65537u * uy * uy;
}

void normalise_normals(float* pixels, std::int64_t count, const orvRT_pixel_layout& l)
{
    if (l.normal < 0) return;
    for (std::int64_t i = 0; i < count; ++i) {
        float* n = pixels + i * l.stride + l.normal;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0.0f)
            for (int k = 0; k < 3; ++k) n[k] /= length;
    }
}

struct Pass_context {
    Shared* shared;
    orvRay* ray;
    int rank;
    float* extras;
    double start_time;
    float* progress_shown;
};

// One pass over the thread's rows of the buffer, or over every row of a tile element.
void render_pass(const Pass_context& c, int pass, double sum_of_weights, double pass_weight,
                 const std::uint32_t* random_words, orvImage_tile* tile)
{
    Shared& s = *c.shared;
    orvRay* ray = c.ray;
    const orvRT_pixel_layout& l = s.layout;
    float dx = 0.5f, dy = 0.5f;
    if (pass >= 256) {
        dx = ray->thread->random.next();
        dy = ray->thread->random.next();
    } else if (pass > 1) {
        orvRT_progressive_offset(pass, &dx, &dy);
    }
    int first_row, end_row, step, first_column, end_column;
    if (tile) {
        first_row = tile->y;
        end_row = tile->y + tile->h;
        step = 1;
        first_column = tile->x;
        end_column = tile->x + tile->w;
    } else {
        first_row = s.y0 + c.rank;
        end_row = s.y1;
        step = s.started;
        first_column = s.x0;
        end_column = s.x1;
    }
    const bool reports = !tile && c.rank == 0;
    const int height = std::max(1, s.y1 - s.y0);
    for (int y = first_row; y < end_row; y += step) {
        float* row = tile ? tile->pixels() + std::size_t(y - tile->y) * tile->w * l.stride
                          : s.buffer->samples + (std::size_t(y) * s.buffer->w + first_column) * l.stride;
        for (int x = first_column; x < end_column; ++x, row += l.stride) {
            ray->thread->random.seed(static_cast<int>(pixel_seed(x, y, random_words)));
            ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
            float colour[3] = {0.0f, 0.0f, 0.0f};
            const bool has_sample = ray->trace_primary(colour, x, y, dx, dy);
            const bool hit = ray->hit.distance >= 0.0;
            int extra_count = 0;
            if (l.extras > 0) extra_count = std::min(orv_pixel_buffer_get(ray, c.extras), l.extras);
            orvRT_progressive_fold(row, l, pass, has_sample, colour, hit, static_cast<float>(ray->hit.distance),
                                   ray->hit.N, c.extras, extra_count);
        }
        if (reports) {
            float progress;
            if (s.time_limit > 0.0f)
                progress = static_cast<float>((orv_get_time() - c.start_time) / s.time_limit);
            else
                progress = static_cast<float>((y - s.y0 + 1) * pass_weight / height + sum_of_weights);
            if (progress > *c.progress_shown && progress <= 1.0f) {
                *c.progress_shown = progress;
                orv_progress_set(s.scene, progress);
            }
        }
        if (stop_seen(s)) return;
    }
}

int progressive_thread(void* argument)
{
    Thread_record& t = *static_cast<Thread_record*>(argument);
    Shared& s = *t.shared;
    while (!s.launched.load(std::memory_order_acquire)) orv_sleep(1);
    orvScene* scene = s.scene;
    orvOptions* o = s.options;
    const int n = s.started;
    const bool master = t.rank == 0;

    orv_scene_thread_init(scene, static_cast<int>(t.index));
    orvRay* ray = orv_get_primary_ray(scene, static_cast<int>(t.index), ORV_RAY_PRIMARY);
    if (ray) {
        ray->focused_caustic = (o->focused_caustics && !o->suppress_caustics) ? 1 : 0;
        ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
    }
    std::vector<float> extras(static_cast<std::size_t>(std::max(s.extra_capacity, 1)));

    // The photons of the passes start from a tracer of their own, without its worker.
    orvRT_caustics_target* caustics = s.caustics;
    if (caustics) {
        if (master) {
            o->caustics_on = 1;
            s.renderer->restart_caustics(scene);
            caustics->clear_photon_count();
        }
        orv_barrier(s.map_barrier, n);
    }

    const double start_time = orv_get_time();
    if (master) orv_progress_set(scene, 0.0f);
    float progress_shown = 0.0f;
    const int passes = (s.samples > 0 && !s.timed) ? s.samples : NO_PASS_LIMIT;
    const double pass_weight = 1.0 / std::max(s.samples, 1);
    const Pass_context context{&s, ray, t.rank, extras.data(), start_time, &progress_shown};
    const int floats = s.layout.stride;

    int round = 0;
    for (;;) {
        orvImage_tile* element = nullptr;
        if (s.tile_mode) {
            orvImage_tile* tile = orv_image_tiles_get(scene);
            if (!tile) {
                s.all_tiles_taken.store(1, std::memory_order_release);
                if (!caustics) break;
            } else {
                const std::uint64_t bytes =
                    sizeof(orvImage_tile) + sizeof(float) * std::uint64_t(tile->w) * std::uint64_t(tile->h) * floats;
                element = static_cast<orvImage_tile*>(orv_malloc2(bytes, 16));
                if (!element) {
                    // The collector would wait for this tile for ever: the render ends.
                    orv_critical("Out of memory rendering image tile %d\n", tile->id);
                    orv_stop_request(scene);
                    if (!caustics) break;
                } else {
                    std::memcpy(static_cast<void*>(element), tile, sizeof(orvImage_tile));
                    element->thread = static_cast<int>(t.index);
                    element->state = ORV_TILE_FINISHED;
                    std::memset(element->pixels(), 0, bytes - sizeof(orvImage_tile));
                }
            }
            if (caustics) {
                // Every thread takes part in the photons of every pass, with a tile or
                // without; the rounds end when no thread holds a tile any more. The photon
                // count goes on over the rounds: it was cleared once, before the first.
                const int parity = round++ & 1;
                if (element) s.holders[parity].fetch_add(1, std::memory_order_acq_rel);
                orv_barrier(s.pass_barrier, n);
                const int holding = s.holders[parity].load(std::memory_order_acquire);
                if (master) s.holders[parity ^ 1].store(0, std::memory_order_release);
                if (holding == 0) break;
            }
        }
        orvRT_xorshift128 generator;
        double sum_of_weights = 0.0;
        int completed = 0;
        for (int p = 1; p <= passes; ++p) {
            std::uint32_t words[16];
            for (std::uint32_t& w : words) w = generator.next();
            if (ray) {
                ray->pass = p;
                // The field is an integer: the position in millionths of the whole render.
                const double position = passes > 1 && passes != NO_PASS_LIMIT ? double(p - 1) / (passes - 1) : 0.0;
                ray->pass_position = static_cast<int>(position * 1e6);
            }
            if (caustics) {
                caustics->trace_share(scene, t.rank, n, static_cast<int>(t.index));
                orv_barrier(s.photon_barrier, n);
                if (master) s.renderer->finish_caustics();
                orv_barrier(s.map_barrier, n);
                if (ray) ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
            } else if (s.timed) {
                orv_barrier(s.map_barrier, n);
            }
            if (ray && (element || !s.tile_mode)) render_pass(context, p, sum_of_weights, pass_weight, words, element);
            sum_of_weights += pass_weight;
            if (master) {
                if (s.timed) {
                    const double elapsed = orv_get_time() - start_time;
                    const float progress = static_cast<float>(elapsed / s.time_limit);
                    if (progress > progress_shown) {
                        progress_shown = progress;
                        orv_progress_set(scene, std::min(progress, 1.0f));
                    }
                    if (elapsed > s.time_limit) {
                        s.stop_pass.store(p, std::memory_order_release);
                        s.finished.store(1, std::memory_order_release);
                    }
                }
                if (s.all_tiles_taken.load(std::memory_order_acquire) && orv_network_rendering_done(scene)) {
                    s.stop_pass.store(p, std::memory_order_release);
                    s.finished.store(1, std::memory_order_release);
                }
                // In lockstep only thread 0 turns a stop into the stop pass, before the
                // barrier: every thread then leaves after the same pass.
                if (s.lockstep && stop_seen(s)) s.stop_pass.store(STOP_NOW, std::memory_order_release);
            }
            if ((!s.tile_mode && p == 1) || s.lockstep) orv_barrier(s.pass_barrier, n);
            completed = p;
            if (master) s.last_pass.store(p, std::memory_order_release);
            const int stop = s.stop_pass.load(std::memory_order_acquire);
            if (stop == p || stop == STOP_NOW) break;
            if (!s.lockstep && stop_seen(s)) break;
        }
        if (!s.tile_mode) break;
        if (element && completed > 0 && !stop_seen(s)) {
            normalise_normals(element->pixels(), std::int64_t(element->w) * element->h, s.layout);
            orv_image_tiles_put(scene, element);
        } else {
            orv_free(element);
        }
        // In lockstep the threads leave together, on the stop pass they all read after the
        // same barrier; a stop seen by one thread alone would leave the others waiting.
        if (s.stop_pass.load(std::memory_order_acquire) != 0) break;
        if (!s.lockstep && stop_seen(s)) break;
    }

    if (master) {
        if (!orv_stop_requested(scene)) s.finished.store(1, std::memory_order_release);
        if (s.finished.load(std::memory_order_acquire)) orv_progress_set(scene, 1.0f);
        if (caustics) o->caustics_on = 0;
    }
    orv_ray_free(ray);
    orv_scene_thread_exit(scene, static_cast<int>(t.index));
    s.running.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}

}  // namespace

void orvRT_progressive_offset(int index, float* dx, float* dy)
{
    const Offset_table& t = offsets();
    const int i = index & 255;
    *dx = t.xy[i][0];
    *dy = t.xy[i][1];
}

orvRT_pixel_layout orvRT_progressive_layout(const orvOptions& o)
{
    orvRT_pixel_layout l;
    l.stride = std::max(o.channel_count, 3);
    int next = 3;
    if ((o.channel_layout & ORV_CHANNELS_ALPHA) && next < l.stride) l.alpha = next++;
    if ((o.channel_layout & ORV_CHANNELS_DEPTH) && next < l.stride) l.depth = next++;
    if ((o.channel_layout & ORV_CHANNELS_NORMAL) && next + 3 <= l.stride) {
        l.normal = next;
        next += 3;
    }
    if (next < l.stride) {
        l.extra = next;
        l.extras = l.stride - next;
    }
    return l;
}

void orvRT_progressive_fold(float* px, const orvRT_pixel_layout& l, int pass, bool has_sample, const float* colour,
                            bool hit, float depth, const double* normal, const float* extras, int extra_count)
{
    float c[3] = {0.0f, 0.0f, 0.0f};
    if (has_sample)
        for (int k = 0; k < 3; ++k) c[k] = std::isfinite(colour[k]) ? colour[k] : 0.0f;
    const float coverage = hit ? 1.0f : 0.0f;
    if (pass <= 1) {
        for (int k = 0; k < 3; ++k) px[k] = c[k];
        if (l.alpha >= 0) px[l.alpha] = coverage;
        if (l.depth >= 0) px[l.depth] = hit ? depth : 0.0f;
        if (l.normal >= 0)
            for (int k = 0; k < 3; ++k) px[l.normal + k] = hit ? static_cast<float>(normal[k]) : 0.0f;
        for (int k = 0; k < l.extras; ++k) px[l.extra + k] = k < extra_count ? extras[k] : 0.0f;
        return;
    }
    const float keep = float(pass - 1) / float(pass), add = 1.0f / float(pass);
    for (int k = 0; k < 3; ++k) px[k] = px[k] * keep + c[k] * add;
    if (l.alpha >= 0) px[l.alpha] = px[l.alpha] * keep + coverage * add;
    if (hit && l.depth >= 0) {
        // A pixel that no earlier pass hit has no depth to average with.
        float& d = px[l.depth];
        d = d == 0.0f ? depth : d * keep + depth * add;
    }
    if (hit && l.normal >= 0) {
        float* n = px + l.normal;
        const bool none_yet = n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f;
        for (int k = 0; k < 3; ++k)
            n[k] = none_yet ? static_cast<float>(normal[k]) : n[k] * keep + static_cast<float>(normal[k]) * add;
    }
    for (int k = 0; k < l.extras; ++k) {
        const float v = k < extra_count ? extras[k] : 0.0f;
        px[l.extra + k] = px[l.extra + k] * keep + v * add;
    }
}

int orvRT_block_size(int width, int height)
{
    const double pixels = double(std::max(width, 0)) * double(std::max(height, 0));
    int size = 16;
    while (size < 64 && pixels / (double(size) * size) >= 65536.0) size *= 2;
    return size;
}

int orvRT_progressive_sampler::render(orvScene* scene)
{
    return orvRT_progressive_render(scene, renderer);
}

orvRT_progressive_sampler* orvRT_install_progressive_sampler(orvScene* scene, orvRT_renderer* renderer)
{
    auto* sampler = new (std::nothrow) orvRT_progressive_sampler;
    if (!sampler) return nullptr;
    sampler->renderer = renderer;
    if (orv_add_image_sampler(scene, sampler) != ORV_OK) {
        delete sampler;
        return nullptr;
    }
    return sampler;
}

int orvRT_progressive_render(orvScene* scene, orvRT_renderer* renderer)
{
    orvOptions* o = orv_options_get(scene);
    if (!o) return 1;
    Shared s;
    s.scene = scene;
    s.renderer = renderer;
    s.options = o;
    const int threads = std::clamp(o->thread_count > 0 ? o->thread_count : orv_processor_count(), 1, 1024);
    const int width = o->width, height = o->height;
    if (width <= 0 || height <= 0) {
        orv_error("Cannot render a %d x %d image\n", width, height);
        return 1;
    }
    s.tile_mode = o->tile_switch[0] || o->tile_switch[1] || width > TILE_MODE_SIZE || height > TILE_MODE_SIZE;
    s.layout = orvRT_progressive_layout(*o);
    s.extra_capacity = s.layout.extras + 3 + 4 * std::max(orv_object_render_layer_count(scene), 0);
    s.samples = o->samples;
    s.time_limit = o->time_limit > 0.0f ? o->time_limit : 0.0f;
    if (s.tile_mode && s.time_limit > 0.0f) {
        // Tiles render through all their passes one after the other: a limit for the
        // whole image would leave the later tiles unrendered.
        orv_warning("The time limit does not apply to images rendered in tiles\n");
        s.time_limit = 0.0f;
    }
    s.timed = s.time_limit > 0.0f;
    const orvRT_opt* rt = renderer ? renderer->options : nullptr;
    if (rt && rt->render_focused_caustics && renderer->caustics) s.caustics = renderer->caustics;
    s.lockstep = s.timed || s.caustics;
    s.x0 = 0;
    s.y0 = 0;
    s.x1 = width;
    s.y1 = height;
    const int* r = o->region;
    if (r[0] >= 0 && r[1] >= 0 && r[2] > r[0] && r[3] > r[1]) {
        s.x0 = std::min(r[0], width);
        s.y0 = std::min(r[1], height);
        s.x1 = std::min(r[2], width);
        s.y1 = std::min(r[3], height);
    }

    o->samples_after = 1;
    orv_render_update(scene);
    o->image_done = 0;
    orv_info("Using %d rendering thread%s\n", threads, threads > 1 ? "s" : "");

    if (s.tile_mode) {
        if (orv_image_tiles_init(scene, 0, false, 0, 0) != ORV_OK) return 1;
    } else {
        s.buffer = orv_image_block_alloc(width, height, s.layout.stride);
        if (!s.buffer) return 1;
    }
    s.pass_barrier = orv_barrier_alloc(threads);
    s.photon_barrier = orv_barrier_alloc(threads);
    s.map_barrier = orv_barrier_alloc(threads);
    if (!s.pass_barrier || !s.photon_barrier || !s.map_barrier) {
        orv_critical("Out of memory starting the rendering threads\n");
        orv_barrier_free(s.pass_barrier);
        orv_barrier_free(s.photon_barrier);
        orv_barrier_free(s.map_barrier);
        if (s.tile_mode) orv_image_tiles_exit(scene);
        orv_image_block_free(s.buffer);
        return 1;
    }

    std::vector<Thread_record> records;
    try {
        records.resize(static_cast<std::size_t>(threads));
    } catch (const std::bad_alloc&) {
        records.clear();
    }
    int started = 0;
    int candidate = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // An engine thread slot held by someone else (the API's pick ray) is skipped.
        while (candidate < 4096 && !orv_tls_base(scene, candidate)) ++candidate;
        Thread_record& t = records[i];
        t.shared = &s;
        t.index = candidate++;
        t.rank = started;
        s.running.fetch_add(1, std::memory_order_acq_rel);
        if (orv_thread_start(progressive_thread, &t, &t.handle, 0) != 0) {
            s.running.fetch_sub(1, std::memory_order_acq_rel);
            t.handle = 0;
            orv_warning("Creating extra rendering thread %d failed\n", int(i) + 1);
            continue;
        }
        orv_thread_priority(t.handle, o->thread_priority);
        ++started;
    }
    s.started = started;
    s.launched.store(1, std::memory_order_release);
    if (started == 0) orv_error("No rendering thread could be started\n");

    auto join_all = [&] {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].handle && orv_thread_join(records[i].handle) != 0)
                orv_critical("Failed terminating thread #%d\n", int(i));
    };

    if (s.tile_mode) {
        if (started > 0) orv_image_tiles_collect(scene);
        // The collector leaves on a stop; the threads see it at their next row.
        join_all();
        orv_image_tiles_exit(scene);
    } else {
        int shown = 0;
        while (!s.finished.load(std::memory_order_acquire) && s.running.load(std::memory_order_acquire) > 0) {
            const int pass = s.last_pass.load(std::memory_order_acquire);
            if (pass != shown) {
                orv_show_block(scene, s.buffer);
                shown = pass;
            }
            orvOutput_event event{ORV_EVENT_NONE, 0};
            const bool requested = orv_stop_requested(scene) != 0;
            if (requested || orv_output_check_input(scene, &event)) {
                if (event.type == ORV_EVENT_SAVE_AND_STOP) orv_save_request(scene);
                // The pipeline reads the stop from the engine: the window's one counts too.
                if (!requested) orv_stop_request(scene);
                s.monitor_stop.store(1, std::memory_order_release);
                break;
            }
            orv_sleep(100);
        }
        join_all();
        normalise_normals(s.buffer->samples, std::int64_t(width) * height, s.layout);
        orv_show_block(scene, s.buffer);
        orv_output_block(scene, s.buffer);
        orv_image_block_free(s.buffer);
        s.buffer = nullptr;
    }
    orv_barrier_free(s.pass_barrier);
    orv_barrier_free(s.photon_barrier);
    orv_barrier_free(s.map_barrier);
    o->image_done = 1;
    orv_vnote("Done rendering image\n");
    // Nothing rendered is no image: the pipeline must not save it as one.
    if (started == 0) return 1;
    return orv_stop_requested(scene);
}

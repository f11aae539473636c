// The "random_progressive" sampler: the render threads, the monitor on the calling thread
// and the passes with their running means. See orvRT_progressive.h.
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_xorshift.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_renderer.h"
#include "engine/orvRT_sample_rates.h"

#include <orv/ray_count.h>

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
    // Posted by each thread as it leaves: the monitor wakes for the end at once rather
    // than at its next look (a quick render would wait up to a tenth of a second).
    orvSemaphore* thread_left = nullptr;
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
    double start_time = 0.0;
    // The pixel filter's inverse distribution (orv_pixel_filter_inverse); empty for the plain
    // one-pixel box.
    std::vector<float> filter_inverse;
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

    // Buffer mode without caustics: rows are claimed one at a time from one counter that
    // runs over pass after pass (ticket t is row t mod rows of pass t / rows + 1), so no
    // thread waits for the slowest one at the end of a pass. A row of a pass is folded
    // only after the row's previous pass (the running means need them in order).
    bool claimed_rows = false;
    int rows = 0;
    std::int64_t ticket_limit = 0;       // passes x rows, or no limit
    alignas(64) std::atomic<std::uint64_t> tickets{0};  // the next ticket; CLOSING bit below
    alignas(64) std::atomic<int> first_pass_rows{0};  // rows of pass 1 finished
    std::unique_ptr<std::atomic<int>[]> row_passes;   // passes folded into each row
    alignas(64) std::atomic<int> tile_passes{INT_MAX};  // tile mode: fewest passes of a tile
    std::atomic<std::int64_t> tile_samples{0};

    // Samples spent where the noise is (buffer mode): after the first passes a pass gives a
    // pixel as many samples as its noise and cost ask for, on average one a pixel, and each
    // pixel stays the plain mean of its own samples. Per pixel of the region: the samples
    // taken, the running mean of their squared grey value, their mean cost (shaded hits) and
    // the samples a pass gives it. The rates are renewed once every row has finished a pass
    // that orvRT_renews_rates_after names; the next pass of a row waits for them.
    bool adaptive = false;
    int region_width = 0;
    std::vector<float> noise;
    float* count = nullptr;
    float* square_mean = nullptr;
    float* cost = nullptr;
    float* rate = nullptr;
    bool rates_valid = false;            // written only while no row renders
    std::vector<float> rate_scratch;
    alignas(64) std::atomic<int> renewal_rows{0};  // rows that finished the pass being renewed after
    std::atomic<int> renewed_after{0};   // the last pass after which the rates were renewed
    std::atomic<std::int64_t> samples_traced{0};
};

// Renews the rates from the noise of the passes so far; every row has finished pass `pass`
// and none renders. A pass as a whole costs what a pass of one sample a pixel does, so a
// render of so many passes takes about the time it took before.
void renew_rates(Shared& s, int pass)
{
    orvRT_noise_image im;
    im.width = s.region_width;
    im.height = s.rows;
    const int stride = s.layout.stride;
    im.colour = s.buffer->samples + (std::int64_t(s.y0) * s.buffer->w + s.x0) * stride;
    im.colour_stride = stride;
    im.colour_pitch = std::int64_t(s.buffer->w) * stride;
    im.count = s.count;
    im.square_mean = s.square_mean;
    im.cost = s.cost;
    im.rate = s.rate;
    im.pitch = s.region_width;
    im.budget_in_cost = true;
    im.spend_held = true;
    // Noise nowhere (a flat image): one sample a pixel, as before.
    s.rates_valid = orvRT_sample_rates(im, s.rate_scratch);
    s.renewed_after.store(pass, std::memory_order_release);
}

// Set on the ticket counter when the time runs out: the pass being handed out is handed
// out to its end, and no later pass begins.
constexpr std::uint64_t CLOSING = std::uint64_t(1) << 63;

// The next row ticket, or -1 when none is left.
std::int64_t claim_ticket(Shared& s)
{
    std::uint64_t word = s.tickets.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t t = static_cast<std::int64_t>(word & ~CLOSING);
        if (t >= s.ticket_limit) return -1;
        if ((word & CLOSING) && t > 0 && t % s.rows == 0) return -1;
        if (s.tickets.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return t;
    }
}

// Passes every row of the buffer has folded.
int whole_passes(const Shared& s)
{
    int fewest = INT_MAX;
    for (int r = 0; r < s.rows; ++r) fewest = std::min(fewest, s.row_passes[r].load(std::memory_order_acquire));
    return s.rows > 0 ? fewest : 0;
}

struct Thread_record {
    Shared* shared = nullptr;
    std::int64_t index = 0;              // engine thread index
    int rank = 0;                        // place among the started threads; 0 plays thread 0
    std::uint64_t handle = 0;
    // Made before the thread starts, so that a thread that could not have them is one that
    // never started, and the barriers count only threads that render.
    orvRay* ray = nullptr;
    std::vector<float> extras;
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

// The pixel filter as the distribution the sub-pixel offsets are drawn through; a one-pixel
// box leaves them as they are.
float through_filter(const Shared& s, float u)
{
    const std::vector<float>& t = s.filter_inverse;
    const float at = std::clamp(u, 0.0f, 1.0f) * float(t.size() - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(at), t.size() - 2);
    return t[i] + (t[i + 1] - t[i]) * (at - float(i));
}

// The sub-pixel offset of pass p, the same on every thread: the pixel centre for pass 1, the
// table for the next ones, a hash of the pass number from 256 on; drawn through the filter.
void pass_offset(const Shared& s, int pass, float* dx, float* dy)
{
    float u = 0.5f, v = 0.5f;
    if (pass >= 256) {
        std::uint64_t z = std::uint64_t(pass) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        u = float(z >> 40) * 0x1p-24f;
        v = float((z >> 16) & 0xFFFFFFu) * 0x1p-24f;
    } else if (pass > 1) {
        orvRT_progressive_offset(pass, &u, &v);
    }
    if (pass > 1 && s.filter_inverse.size() >= 2) {
        u = 0.5f + through_filter(s, u);
        v = 0.5f + through_filter(s, v);
    }
    *dx = u;
    *dy = v;
}

struct Pass_context {
    Shared* shared;
    orvRay* ray;
    int rank;
    float* extras;
    double start_time;
    float* progress_shown;
};

// Traces one sample of pixel (x, y) at the sub-pixel offset (dx, dy) with the random numbers of
// seed, and folds it into px as pass p. The sample's colour is left in colour; false when the
// pixel took no sample.
inline bool trace_and_fold(const Pass_context& c, float* px, int p, int x, int y, float dx, float dy,
                           std::uint32_t seed, float colour[3])
{
    orvRay* ray = c.ray;
    const orvRT_pixel_layout& l = c.shared->layout;
    ray->thread->random.seed(static_cast<int>(seed));
    ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
    colour[0] = colour[1] = colour[2] = 0.0f;
    const bool has_sample = ray->trace_primary(colour, x, y, dx, dy);
    const bool hit = ray->hit.distance >= 0.0;
    int extra_count = 0;
    if (l.extras > 0) extra_count = std::min(orv_pixel_buffer_get(ray, c.extras), l.extras);
    orvRT_progressive_fold(px, l, p, has_sample, colour, hit, static_cast<float>(ray->hit.distance), ray->hit.N,
                           c.extras, extra_count);
    return has_sample;
}

// The grey value of a sample, whose square the noise figures keep; black without one.
float grey(const float* c, bool has_sample)
{
    if (!has_sample) return 0.0f;
    const float g = (c[0] + c[1] + c[2]) * (1.0f / 3.0f);
    return std::isfinite(g) ? g : 0.0f;
}

// Gives the pixel at (x, y) of pass p the samples its rate asks for (one while the rates are
// unknown) and folds each into the pixel's own mean. Sample i of a pixel (counted from 1) has
// the sub-pixel offset of pass i and random numbers of its own; the first sample of a pass
// is seeded as a uniform pass seeds it, so until the rates are known the image is the
// uniform one. Returns the samples taken.
int adaptive_pixel(const Pass_context& c, int pass, const std::uint32_t* random_words, int x, int y, float* px)
{
    Shared& s = *c.shared;
    orvRay* ray = c.ray;
    const std::int64_t k = std::int64_t(y - s.y0) * s.region_width + (x - s.x0);
    const int n = pass <= 1 ? 0 : static_cast<int>(s.count[k]);
    const int m = pass > 1 && s.rates_valid ? orvRT_samples_of_rate(s.rate[k], x, y, random_words[1]) : 1;
    if (m <= 0) return 0;
    const std::uint32_t seed = pixel_seed(x, y, random_words);
    const std::uint64_t hits_before = orv_ray_hits();
    for (int j = 0; j < m; ++j) {
        const int si = n + 1 + j;
        float dx, dy;
        pass_offset(s, si, &dx, &dy);
        ray->pass = si;
        float colour[3];
        const bool has_sample = trace_and_fold(c, px, si, x, y, dx, dy, seed + std::uint32_t(j) * 0x9E3779B9u, colour);
        const float g = grey(colour, has_sample);
        float& q = s.square_mean[k];
        q = si <= 1 ? g * g : q + (g * g - q) / float(si);
    }
    ray->pass = pass;
    // The cost in shaded hits: measured on the start-up scene a sample takes about a tenth of
    // a hit's time besides its hits (a sample of the background seen directly, none).
    const float spent = float(orv_ray_hits() - hits_before) + 0.1f * float(m);
    s.cost[k] = n > 0 ? (s.cost[k] * float(n) + spent) / float(n + m) : spent / float(m);
    s.count[k] = float(n + m);
    return m;
}

// Traces and folds one row of pixels [x0, x1) of pass p.
void render_row(const Pass_context& c, int pass, float dx, float dy, const std::uint32_t* random_words, int y,
                float* row, int x0, int x1)
{
    Shared& s = *c.shared;
    const orvRT_pixel_layout& l = s.layout;
    if (s.adaptive) {
        std::int64_t taken = 0;
        for (int x = x0; x < x1; ++x, row += l.stride) taken += adaptive_pixel(c, pass, random_words, x, y, row);
        s.samples_traced.fetch_add(taken, std::memory_order_relaxed);
        return;
    }
    for (int x = x0; x < x1; ++x, row += l.stride) {
        float colour[3];
        trace_and_fold(c, row, pass, x, y, dx, dy, pixel_seed(x, y, random_words), colour);
    }
}

void show_progress(const Pass_context& c, float progress)
{
    if (progress > *c.progress_shown && progress <= 1.0f) {
        *c.progress_shown = progress;
        orv_progress_set(c.shared->scene, progress);
    }
}

// One pass over the thread's share of rows of the buffer (every n-th row), or over every row
// of a tile element.
void render_pass(const Pass_context& c, int pass, double sum_of_weights, double pass_weight,
                 const std::uint32_t* random_words, orvImage_tile* tile)
{
    Shared& s = *c.shared;
    const orvRT_pixel_layout& l = s.layout;
    float dx, dy;
    pass_offset(s, pass, &dx, &dy);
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
        render_row(c, pass, dx, dy, random_words, y, row, first_column, end_column);
        if (reports) {
            if (s.time_limit > 0.0f)
                show_progress(c, static_cast<float>((orv_get_time() - c.start_time) / s.time_limit));
            else
                show_progress(c, static_cast<float>((y - s.y0 + 1) * pass_weight / height + sum_of_weights));
        }
        if (stop_seen(s)) return;
    }
}

// Waits until row r may take pass p: its pass p - 1 is folded, for pass 2 every row has its
// first pass, and after a pass that renews the sample rates they are renewed. The holder of
// the earlier ticket is rendering, so the wait is short; a stop ends it (false).
bool wait_for_row(const Shared& s, int p, int r)
{
    for (int round = 0;; ++round) {
        if (s.row_passes[r].load(std::memory_order_acquire) >= p - 1 &&
            (p != 2 || s.first_pass_rows.load(std::memory_order_acquire) >= s.rows) &&
            (!s.adaptive || !orvRT_renews_rates_after(p - 1) ||
             s.renewed_after.load(std::memory_order_acquire) >= p - 1))
            return true;
        if (stop_seen(s)) return false;
        if (round < 64)
            continue;
        else if (round < 1024)
            std::this_thread::yield();
        else
            orv_sleep(1);
    }
}

// Buffer mode without caustics: claims rows of passes until none is left.
void render_claimed_rows(const Pass_context& c)
{
    Shared& s = *c.shared;
    orvRay* ray = c.ray;
    orvRT_xorshift128 generator;
    generator.x ^= orvRT_progressive_seed;
    std::uint32_t words[16] = {};
    int drawn = 0;   // the pass whose words are in words
    int pass = 0;    // the pass whose offset is set
    float dx = 0.5f, dy = 0.5f;
    const std::int64_t total = s.ticket_limit;
    for (;;) {
        if (stop_seen(s)) return;
        const std::int64_t ticket = claim_ticket(s);
        if (ticket < 0) return;
        const int p = static_cast<int>(ticket / s.rows) + 1, r = static_cast<int>(ticket % s.rows);
        // Every thread draws the same words for a pass: a pixel's seed is the same whichever
        // thread renders it.
        for (; drawn < p; ++drawn)
            for (std::uint32_t& w : words) w = generator.next();
        if (p != pass) {
            pass = p;
            pass_offset(s, p, &dx, &dy);
            ray->pass = p;
            const int passes = s.samples;
            const double position = !s.timed && passes > 1 ? double(p - 1) / (passes - 1) : 0.0;
            // The field is an integer: the position in millionths of the whole render.
            ray->pass_position = static_cast<int>(position * 1e6);
        }
        if (!wait_for_row(s, p, r)) return;
        const int y = s.y0 + r;
        float* row = s.buffer->samples + (std::size_t(y) * s.buffer->w + s.x0) * s.layout.stride;
        render_row(c, p, dx, dy, words, y, row, s.x0, s.x1);
        s.row_passes[r].store(p, std::memory_order_release);
        if (p == 1) s.first_pass_rows.fetch_add(1, std::memory_order_acq_rel);
        // The thread that finishes the last row of a renewing pass renews the rates; the
        // rows' next pass waits for them, so no row renders meanwhile.
        if (s.adaptive && orvRT_renews_rates_after(p) &&
            s.renewal_rows.fetch_add(1, std::memory_order_acq_rel) + 1 == s.rows) {
            s.renewal_rows.store(0, std::memory_order_relaxed);
            renew_rates(s, p);
        }
        if (s.timed) {
            const double elapsed = orv_get_time() - c.start_time;
            if (elapsed > s.time_limit) s.tickets.fetch_or(CLOSING, std::memory_order_acq_rel);
            if (c.rank == 0) show_progress(c, static_cast<float>(std::min(elapsed / s.time_limit, 1.0)));
        } else if (c.rank == 0) {
            show_progress(c, static_cast<float>(double(ticket + 1) / double(total)));
        }
    }
}

// Buffer mode with caustics (every pass in lockstep with the photons) and tile mode: each
// thread renders its own rows, or a tile through all its passes.
void render_in_lockstep_or_tiles(const Thread_record& t, const Pass_context& context)
{
    Shared& s = *t.shared;
    orvScene* scene = s.scene;
    orvRay* ray = context.ray;
    const int n = s.started;
    const bool master = t.rank == 0;
    orvRT_caustics_target* caustics = s.caustics;
    const double start_time = context.start_time;
    const int passes = (s.samples > 0 && !s.timed) ? s.samples : NO_PASS_LIMIT;
    const double pass_weight = 1.0 / std::max(s.samples, 1);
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
        generator.x ^= orvRT_progressive_seed;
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
                    if (progress > *context.progress_shown) {
                        *context.progress_shown = progress;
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
            if (s.adaptive && s.lockstep && orvRT_renews_rates_after(p)) {
                // Every thread has finished the pass: thread 0 renews the rates alone.
                if (master) renew_rates(s, p);
                orv_barrier(s.pass_barrier, n);
            }
            completed = p;
            if (master) s.last_pass.store(p, std::memory_order_release);
            const int stop = s.stop_pass.load(std::memory_order_acquire);
            if (stop == p || stop == STOP_NOW) break;
            if (!s.lockstep && stop_seen(s)) break;
        }
        if (!s.tile_mode) break;
        if (element && completed > 0 && !stop_seen(s)) {
            const std::int64_t pixels = std::int64_t(element->w) * element->h;
            normalise_normals(element->pixels(), pixels, s.layout);
            int fewest = s.tile_passes.load(std::memory_order_relaxed);
            while (completed < fewest && !s.tile_passes.compare_exchange_weak(fewest, completed)) {
            }
            s.tile_samples.fetch_add(pixels * completed, std::memory_order_relaxed);
            orv_image_tiles_put(scene, element);
        } else {
            orv_free(element);
        }
        // In lockstep the threads leave together, on the stop pass they all read after the
        // same barrier; a stop seen by one thread alone would leave the others waiting.
        if (s.stop_pass.load(std::memory_order_acquire) != 0) break;
        if (!s.lockstep && stop_seen(s)) break;
    }
}

void release_thread(orvScene* scene, Thread_record& t)
{
    orv_ray_free(t.ray);
    t.ray = nullptr;
    std::vector<float>().swap(t.extras);
    orv_scene_thread_exit(scene, static_cast<int>(t.index));
}

// The engine thread slot, the primary ray and the extra channels of one render thread;
// false (and nothing held) when any of them cannot be had.
bool prepare_thread(orvScene* scene, Thread_record& t)
{
    const int index = static_cast<int>(t.index);
    if (orv_scene_thread_init(scene, index) != ORV_OK) {
        orv_scene_thread_exit(scene, index);
        return false;
    }
    t.ray = orv_get_primary_ray(scene, index, ORV_RAY_PRIMARY);
    try {
        t.extras.assign(static_cast<std::size_t>(std::max(t.shared->extra_capacity, 1)), 0.0f);
    } catch (const std::bad_alloc&) {
        t.extras.clear();
    }
    if (t.ray && !t.extras.empty()) return true;
    release_thread(scene, t);
    return false;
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

    orvRay* ray = t.ray;
    ray->focused_caustic = (o->focused_caustics && !o->suppress_caustics) ? 1 : 0;
    ray->offset_factor[0] = ray->offset_factor[1] = 0.2f;
    std::vector<float>& extras = t.extras;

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

    const double start_time = s.start_time;
    if (master) orv_progress_set(scene, 0.0f);
    float progress_shown = 0.0f;
    const Pass_context context{&s, ray, t.rank, extras.data(), start_time, &progress_shown};

    if (s.claimed_rows) {
        render_claimed_rows(context);
    } else {
        render_in_lockstep_or_tiles(t, context);
    }

    if (master) {
        if (!orv_stop_requested(scene)) s.finished.store(1, std::memory_order_release);
        if (s.finished.load(std::memory_order_acquire)) orv_progress_set(scene, 1.0f);
        if (caustics) o->caustics_on = 0;
    }
    orv_ray_free(ray);
    t.ray = nullptr;
    orv_scene_thread_exit(scene, static_cast<int>(t.index));
    s.running.fetch_sub(1, std::memory_order_acq_rel);
    orv_semaphore_post(s.thread_left);
    return 0;
}

}  // namespace

int (*orvRT_progressive_thread_starter)(int (*)(void*), void*, std::uint64_t*, int) = orv_thread_start;
bool orvRT_progressive_adaptive = true;
std::uint32_t orvRT_progressive_seed = 0;
void (*orvRT_progressive_observer)(const orvRT_progressive_figures&) = nullptr;

int orvRT_render_thread_count(int requested)
{
    const int processors = std::max(orv_processor_count(), 1);
    if (requested <= 0) return processors;
    if (requested > processors) {
        // More threads than processors render no faster, and each costs a stack and a ray.
        orv_warning("%d rendering threads asked for, more than the %d processors of this computer: using %d\n",
                    requested, processors, processors);
        return processors;
    }
    return requested;
}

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
    const int threads = orvRT_render_thread_count(o->thread_count);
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
    s.claimed_rows = !s.tile_mode && !s.caustics;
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

    s.rows = s.y1 - s.y0;
    s.region_width = s.x1 - s.x0;
    if (orvRT_progressive_adaptive && !s.tile_mode && s.rows > 0 && s.region_width > 0) {
        // Without room for the noise figures every pixel takes one sample a pass.
        const std::size_t pixels = std::size_t(s.rows) * std::size_t(s.region_width);
        try {
            s.noise.assign(4 * pixels, 0.0f);
            s.count = s.noise.data();
            s.square_mean = s.count + pixels;
            s.cost = s.square_mean + pixels;
            s.rate = s.cost + pixels;
            s.adaptive = true;
        } catch (const std::bad_alloc&) {
            s.noise.clear();
        }
    }
    const bool pass_limit = s.samples > 0 && !s.timed;
    s.ticket_limit = pass_limit ? std::int64_t(s.samples) * s.rows : std::int64_t(CLOSING - 1);
    if (s.rows <= 0 || s.x1 <= s.x0) s.ticket_limit = 0;   // an empty region has nothing to hand out
    if (s.claimed_rows) {
        s.row_passes.reset(new (std::nothrow) std::atomic<int>[static_cast<std::size_t>(std::max(s.rows, 1))]);
        if (!s.row_passes) {
            orv_critical("Out of memory starting the rendering threads\n");
            return 1;
        }
        for (int i = 0; i < std::max(s.rows, 1); ++i) s.row_passes[i].store(0, std::memory_order_relaxed);
    }
    char filter_name[sizeof o->filter + 1] = {};
    std::memcpy(filter_name, o->filter, sizeof o->filter);
    if (strcasecmp(filter_name, "box") != 0 || o->filter_width > 1.0f) {
        try {
            s.filter_inverse.assign(1025, 0.0f);
        } catch (const std::bad_alloc&) {
            s.filter_inverse.clear();
        }
        if (!s.filter_inverse.empty() &&
            orv_pixel_filter_inverse(scene, static_cast<int>(s.filter_inverse.size()), s.filter_inverse.data()) != ORV_OK)
            s.filter_inverse.clear();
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
    s.thread_left = orv_semaphore_alloc(0);
    if (!s.pass_barrier || !s.photon_barrier || !s.map_barrier || !s.thread_left) {
        orv_critical("Out of memory starting the rendering threads\n");
        orv_barrier_free(s.pass_barrier);
        orv_barrier_free(s.photon_barrier);
        orv_barrier_free(s.map_barrier);
        if (s.thread_left) orv_semaphore_free(s.thread_left);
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
    s.start_time = orv_get_time();
    int started = 0;
    int candidate = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // An engine thread slot held by someone else (the API's pick ray) is skipped.
        while (candidate < 4096 && !orv_tls_base(scene, candidate)) ++candidate;
        Thread_record& t = records[i];
        t.shared = &s;
        t.index = candidate++;
        t.rank = started;
        if (!prepare_thread(scene, t)) {
            // Out of threads or memory: the next one would fail as well. The threads that
            // started render the whole image.
            orv_warning("Creating extra rendering thread %d failed\n", int(i) + 1);
            break;
        }
        s.running.fetch_add(1, std::memory_order_acq_rel);
        if (orvRT_progressive_thread_starter(progressive_thread, &t, &t.handle, 0) != 0) {
            s.running.fetch_sub(1, std::memory_order_acq_rel);
            t.handle = 0;
            release_thread(scene, t);
            orv_warning("Creating extra rendering thread %d failed\n", int(i) + 1);
            break;
        }
        orv_thread_priority(t.handle, o->thread_priority);
        ++started;
    }
    if (started > 0 && started < threads) orv_warning("Rendering with %d of %d threads\n", started, threads);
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
            const int pass = s.claimed_rows ? whole_passes(s) : s.last_pass.load(std::memory_order_acquire);
            if (pass != shown) {
                orv_show_block(scene, s.buffer);
                shown = pass;
            }
            orvOutput_event event{ORV_EVENT_NONE, 0};
            const bool requested = orv_stop_requested(scene) != 0;
            // A display that went away is no stop: the image is still saved.
            const bool stop = orv_output_check_input(scene, &event) &&
                              (event.type == ORV_EVENT_STOP || event.type == ORV_EVENT_SAVE_AND_STOP);
            if (requested || stop) {
                if (event.type == ORV_EVENT_SAVE_AND_STOP) orv_save_request(scene);
                // The pipeline reads the stop from the engine: the window's one counts too.
                if (!requested) orv_stop_request(scene);
                s.monitor_stop.store(1, std::memory_order_release);
                break;
            }
            orv_semaphore_wait_ms(s.thread_left, 100);
        }
        join_all();
        normalise_normals(s.buffer->samples, std::int64_t(width) * height, s.layout);
        orv_show_block(scene, s.buffer);
        orv_output_block(scene, s.buffer);
        orv_image_block_free(s.buffer);
        s.buffer = nullptr;
    }
    // How many passes the image got and how fast they came.
    const double seconds = std::max(orv_get_time() - s.start_time, 1e-9);
    int passes = 0;
    double samples = 0.0;
    if (s.adaptive) {
        passes = s.claimed_rows ? whole_passes(s) : s.last_pass.load();
        samples = double(s.samples_traced.load());
    } else if (s.claimed_rows) {
        passes = whole_passes(s);
        for (int r = 0; r < s.rows; ++r) samples += double(s.row_passes[r].load()) * (s.x1 - s.x0);
    } else if (s.tile_mode) {
        const int fewest = s.tile_passes.load();
        passes = fewest == INT_MAX ? 0 : fewest;
        samples = double(s.tile_samples.load());
    } else {
        passes = s.last_pass.load();
        samples = double(passes) * (s.x1 - s.x0) * (s.y1 - s.y0);
    }
    if (orvRT_progressive_observer && !s.tile_mode) {
        orvRT_progressive_figures f;
        f.samples = samples;
        if (s.adaptive) {
            f.width = s.region_width;
            f.height = s.rows;
            f.count = s.count;
            f.cost = s.cost;
            f.rate = s.rates_valid ? s.rate : nullptr;
        }
        orvRT_progressive_observer(f);
    }
    if (started > 0)
        orv_info("Rendered %d pass%s, %.0f samples in %.3f s (%.0f samples/s)\n", passes, passes == 1 ? "" : "es",
                 samples, seconds, samples / seconds);
    orv_barrier_free(s.pass_barrier);
    orv_barrier_free(s.photon_barrier);
    orv_barrier_free(s.map_barrier);
    orv_semaphore_free(s.thread_left);
    o->image_done = 1;
    orv_vnote("Done rendering image\n");
    // Nothing rendered is no image: the pipeline must not save it as one.
    if (started == 0) return 1;
    return orv_stop_requested(scene);
}

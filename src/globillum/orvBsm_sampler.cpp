// The "bsm" sampler's frame: tile queue, render threads (or engine tasks for several
// outputs), one block per tile, the separable filter, and the finished elements.
#include "globillum/orvBsm_sampler.h"

#include "globillum/orvBsm_block.h"
#include "globillum/orvBsm_pixel_evaluator.h"
#include "engine/orvRT_progressive.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/image.h>
#include <orv/memory.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/thread.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The single sampler object, handed out by address and shared by the render threads, which add
// their sample counts to it.
orvBsm_sampler theSampler;

const orvOptions* optionsOf(orvScene* scene)
{
    return static_cast<const orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

int subpixelsOf(const orvOptions* o) { return o->subpixels > 0 ? o->subpixels : 1; }
int marginOf(const orvOptions* o) { return o->filter_margin > 0 ? o->filter_margin : 0; }
// At most one per processor, as the final render's own sampler has them.
int threadsOf(const orvOptions* o) { return orvRT_render_thread_count(o->thread_count); }

// Everything a run shares with its threads; lives in the run's stack frame.
struct Run {
    orvScene* scene = nullptr;
    const orvOptions* options = nullptr;
    // h is subpixels per pixel, g the filter margin in subpixels on each side.
    int h = 1, g = 0, threads = 1;
    int max_w = 0, max_h = 0;          // subpixels, for each thread's buffers
    // The threads read this through a raw pointer, so a run must wait for them before its Run goes
    // out of scope.
    std::vector<float> filter;
};

// On false the tile queue is either not opened or already closed again, so the callers return
// without calling orv_image_tiles_exit.
bool prepare(orvScene* scene, Run& run)
{
    run.scene = scene;
    run.options = optionsOf(scene);
    if (!run.options) return false;
    const orvOptions* o = run.options;
    run.h = subpixelsOf(o);
    run.g = marginOf(o);
    run.threads = std::max(1, threadsOf(o));
    orv_image_tiles_init(scene, o->preview_samples, false, 0, 0);
    int tw = 0, th = 0;
    if (!orv_info(scene, ORV_INFO_MAX_TILE_SIZE, &tw, &th) || tw <= 0 || th <= 0) {
        orv_warning("Could not determine max tile size?\n");
        tw = th = o->fallback_tile_size > 0 ? o->fallback_tile_size : 32;
    }
    // Either size holds a block of h · tile + 2g subpixels. With h = 4, g = 2 and 32-pixel tiles,
    // that is 132 per side, and the doubled form reserves 260.
    if (o->doubled_blocks) {
        run.max_w = 2 * (run.h * tw + run.g);
        run.max_h = 2 * (run.h * th + run.g);
    } else {
        run.max_w = run.h * tw + 2 * run.g;
        run.max_h = run.h * th + 2 * run.g;
    }
    // The filter spans one pixel and the margin on both sides: h = 4 and g = 2 give 8 weights.
    const int fw = run.h + 2 * run.g;
    try {
        run.filter.assign(fw, 0.0f);
    } catch (...) {
        orv_critical("Out of memory allocating the pixel filter\n");
        orv_image_tiles_exit(scene);
        return false;
    }
    orv_pixel_filter_eval1d(scene, fw, run.filter.data());
    return true;
}

// One render thread: tiles until none is left or a stop is requested. Returns 1 after a
// normal end, 0 when the thread could not work.
int threadBody(orvScene* scene, int index, int max_w, int max_h, const float* filter, int fw, bool multi)
{
    const orvOptions* o = optionsOf(scene);
    orv_scene_thread_init(scene, index);
    orvRay* ray = orv_get_primary_ray(scene, index, ORV_RAY_PRIMARY);
    int result = 0;
    const int out_floats = multi ? std::max(1, o->floats_per_pixel) : 3;
    // A cell keeps at least three floats even if fewer are output, because the rgb evaluators
    // write three and the contrast test reads three.
    const int cell = std::max(3, out_floats);
    // These locals stand before the first goto because C++ forbids jumping over their
    // initialisation into the same scope.
    orvBsm_buffers buffers;
    orvBsm_pixel_evaluator* evaluator = nullptr;
    orvBsm_block block;
    std::int64_t evaluations = 0;
    if (!ray) {
        if (multi) orv_error("Cannot allocate ray for thread %u\n", unsigned(index));
        goto done;
    }
    if (!buffers.ensure(max_w, max_h, cell, multi)) goto done;
    evaluator = orvBsm_new_pixel_evaluator(ray, o);
    if (!evaluator) {
        orv_error("Out of memory allocating the pixel evaluator of thread %d\n", index);
        goto done;
    }
    // Set only once ray, buffers and evaluator exist; leaving earlier returns 0.
    result = 1;
    while (!orv_stop_requested(scene)) {
        orvImage_tile* tile = orv_image_tiles_get(scene);
        if (!tile) break;
        if (tile->state == ORV_TILE_PREVIEW_REQUESTED) {
            const int h = subpixelsOf(o), g = marginOf(o);
            // Evaluators may write three floats where the tile takes only out_floats, so the
            // sample goes through a local array. Above 64 floats, cell equals out_floats and the
            // tile can be written directly.
            float sample[64];
            evaluator->evaluate(cell <= 64 ? sample : tile->pixels(), h * tile->x - g, h * tile->y - g);
            if (cell <= 64) std::memcpy(tile->pixels(), sample, sizeof(float) * out_floats);
            ++evaluations;
            tile->state = ORV_TILE_PREVIEW_DELIVERED;
            tile->thread = index;
            orv_image_tiles_put(scene, tile);
            continue;
        }
        if (tile->w <= 0 || tile->h <= 0) {
            orv_error("Image tile %d has no pixels (%d x %d)\n", tile->id, tile->w, tile->h);
            continue;
        }
        // The casts make the product 64-bit. A 32 × 32 tile with 3 floats needs 12288 bytes after
        // the header.
        const std::uint64_t bytes =
            ORV_TILE_HEADER_SIZE + std::uint64_t(tile->w) * std::uint64_t(tile->h) * out_floats * sizeof(float);
        // The element belongs to this thread until orv_image_tiles_put; each path that does not
        // deliver it has to free it.
        auto* element = static_cast<orvImage_tile*>(orv_malloc(bytes));
        if (!element) {
            orv_error("Out of memory allocating framebuffer element\n");
            break;
        }
        const int stopped = orvBsm_sample_block(&block, &buffers, evaluator, scene, o, tile, element, filter, fw,
                                                out_floats, index);
        // Added before the result is looked at, so samples of abandoned blocks count too.
        evaluations += block.evaluations;
        if (stopped < 0) {
            orv_free(element);
            break;   // out of memory growing the buffers, reported
        }
        // A stop can also arrive while the block is being filled or filtered, so it is tested
        // again and the element is dropped rather than delivered incomplete.
        if (stopped || orv_stop_requested(scene)) {
            orv_free(element);
            continue;
        }
        // orvBsm_filter has already set position and size; the remaining fields must be set before
        // the element is handed over.
        element->state = ORV_TILE_FINISHED;
        element->id = tile->id;
        element->thread = index;
        orv_image_tiles_put(scene, element);
    }
// Shared exit for success and failure. The evaluator goes before the ray it points to, and the ray
// before the thread's scene state.
done:
    theSampler.evaluations.fetch_add(evaluations, std::memory_order_relaxed);
    delete evaluator;
    buffers.release();
    if (ray) orv_ray_free(ray);
    orv_scene_thread_exit(scene, index);
    return result;
}

// Carries one thread's arguments into the engine's task system. The number passed to run() is
// ignored; index selects the ray and the thread state.
struct Task final : orvThread_task {
    orvScene* scene = nullptr;
    const float* filter = nullptr;
    int index = 0, max_w = 0, max_h = 0, fw = 0;
    int result = 0;
    void run(int) override { result = threadBody(scene, index, max_w, max_h, filter, fw, true); }
};

// Lets a separate thread collect tiles, so that profile mode can render in the calling thread.
int collectorThread(void* argument)
{
    orv_image_tiles_collect(static_cast<orvScene*>(argument));
    return 0;
}

}  // namespace

const char* orvBsm_sampler::name() { return "bsm"; }
int orvBsm_sampler::render(orvScene* scene) { return orvBsm_render(scene); }
orvBsm_sampler* orvBsm_sampler_object() { return &theSampler; }

int orv_add_bsm_sampler(orvScene* scene)
{
    return orv_add_image_sampler(scene, &theSampler);
}

// Only a mask of exactly 1 takes the plain colour path with its own threads; any other mask uses
// engine tasks. The counter is cleared before a thread can add to it. Returns 1 if a stop was
// requested, otherwise 0, also for missing options.
int orvBsm_render(orvScene* scene)
{
    const orvOptions* o = optionsOf(scene);
    if (!o) return 0;
    theSampler.evaluations.store(0, std::memory_order_relaxed);
    return o->output_mask == 1 ? orvBsm_run(scene) : orvBsm_run_multi(scene);
}

// Thread entry point: unpacks the arguments and runs the shared body for rgb output.
int orvBsm_thread(void* argument)
{
    auto* a = static_cast<orvBsm_thread_args*>(argument);
    return threadBody(a->scene, static_cast<int>(a->thread_index), a->max_width, a->max_height, a->filter,
                      a->filter_width, false);
}

int orvBsm_run(orvScene* scene)
{
    Run run;
    if (!prepare(scene, run)) return orv_stop_requested(scene) != 0;
    const orvOptions* o = run.options;
    const int fw = run.h + 2 * run.g;
    orv_vnote("Starting %d rendering thread%s\n", run.threads, run.threads > 1 ? "s" : "");
    // Sized once, before any thread starts, because each thread keeps a pointer to its element.
    std::vector<orvBsm_thread_args> args(run.threads);
    std::vector<std::uint64_t> handles(run.threads, 0);
    // Marks which handles are valid, so that only threads that really started are joined.
    std::vector<char> started(run.threads, 0);
    if (o->profile_mode) {
        orv_warning("Profile mode\n");
        std::uint64_t collector = 0;
        const bool collecting = orv_thread_start(collectorThread, scene, &collector, 0) == 0;
        if (!collecting) orv_warning("Creating extra rendering thread %d failed\n", 1);
        // Profile mode renders with index 0 alone, whatever the thread count.
        orvBsm_thread_args a{0, run.max_w, run.max_h, scene, run.filter.data(), fw};
        if (run.threads >= 1) orvBsm_thread(&a);
        // If the collector did not start, collection runs here after rendering has ended.
        if (collecting) orv_thread_join(collector);
        else orv_image_tiles_collect(scene);
    } else {
        for (int t = 0; t < run.threads; ++t) {
            args[t] = {t, run.max_w, run.max_h, scene, run.filter.data(), fw};
            // A thread that fails to start is skipped; the others share its tiles through the
            // queue.
            if (orv_thread_start(orvBsm_thread, &args[t], &handles[t], 0) != 0) {
                orv_warning("Creating extra rendering thread %d failed\n", t + 1);
                continue;
            }
            started[t] = 1;
            orv_thread_priority(handles[t], o->thread_priority);
        }
        // The calling thread collects while the others render. They are joined before the queue is
        // closed and before args and the filter are destroyed.
        orv_image_tiles_collect(scene);
        for (int t = 0; t < run.threads; ++t)
            if (started[t]) orv_thread_join(handles[t]);
    }
    orv_image_tiles_exit(scene);
    return orv_stop_requested(scene) != 0;
}

int orvBsm_run_multi(orvScene* scene)
{
    Run run;
    if (!prepare(scene, run)) return orv_stop_requested(scene) != 0;
    const int fw = run.h + 2 * run.g;
    orv_vnote("Starting %d rendering thread%s with multiple outputs\n", run.threads, run.threads > 1 ? "s" : "");
    // The engine receives pointers into this vector, so it must not be resized, and must outlive
    // the barrier below.
    std::vector<Task> tasks(run.threads);
    for (int t = 0; t < run.threads; ++t) {
        tasks[t].scene = scene;
        tasks[t].filter = run.filter.data();
        tasks[t].index = t;
        tasks[t].max_w = run.max_w;
        tasks[t].max_h = run.max_h;
        tasks[t].fw = fw;
        orv_add_thread_task(scene, &tasks[t]);
    }
    orv_image_tiles_collect(scene);
    orv_thread_barrier(scene);
    orv_image_tiles_exit(scene);
    return orv_stop_requested(scene) != 0;
}

// ---- buffers -------------------------------------------------------------------------------

bool orvBsm_buffers::ensure(int w, int h, int cell_floats, bool multi)
{
    // Buffers that are large enough are kept. Otherwise the old ones are freed before the new are
    // allocated, so their contents are lost and pointers into them become invalid.
    if (w <= width && h <= height && cell_floats <= cell && stack) return true;
    release();
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Has to follow release(), which resets stack_ints to 0.
    stack_ints = orvBsm_stack_ints(w, h);
    stack = static_cast<int*>(orv_malloc2_aligned(stack_ints * sizeof(int), 64));
    flags = static_cast<std::uint16_t*>(orv_malloc2_aligned(std::uint64_t(w) * h * sizeof(std::uint16_t), 64));
    if (!stack || !flags) {
        if (multi) orv_error("Out of memory in image sampler (allocating %u kB)\n", unsigned(stack_ints * 4 / 1024));
        else orv_critical("Out of memory allocating image buffer\n");
        release();
        return false;
    }
    // For 132 × 132 cells of 3 floats: 16 + 133 · 132 · 12 = 210688 bytes.
    const std::uint64_t bytes = orvBsm_block_buffer_bytes(w, h, cell_floats);
    block = static_cast<float*>(orv_malloc2_aligned(bytes, 64));
    if (!block) {
        if (multi)
            orv_error("Out of memory allocating framebuffer element for thread allocating %u kB\n",
                      unsigned(bytes / 1024));
        else orv_critical("Out of memory allocating frame buffer\n");
        release();
        return false;
    }
    // Recorded only after all three allocations succeeded; after a failure the sizes stay 0 and
    // the next call tries again.
    width = w;
    height = h;
    cell = cell_floats;
    return true;
}

// Nulling the pointers and sizes makes the next ensure() allocate afresh.
void orvBsm_buffers::release()
{
    orv_free_aligned(stack);
    orv_free_aligned(flags);
    orv_free_aligned(block);
    stack = nullptr;
    flags = nullptr;
    block = nullptr;
    width = height = cell = 0;
    stack_ints = 0;
}

// ---- one block --------------------------------------------------------------------------------

int orvBsm_sample_block(orvBsm_block* block, orvBsm_buffers* buffers, orvBsm_pixel_evaluator* evaluator,
                        orvScene* scene, const orvOptions* o, const orvImage_tile* tile, orvImage_tile* element,
                        const float* filter, int fw, int out_floats, int thread_index)
{
    const int h = subpixelsOf(o), g = marginOf(o);
    // The block starts one margin before the tile. With h = 4, g = 2, a tile at x = 32 that is 32
    // wide gives x0 = 126 and W = 132; a tile at 0 starts at −2.
    const int x0 = h * tile->x - g, y0 = h * tile->y - g;
    const int W = h * tile->w + 2 * g, H = h * tile->h + 2 * g;
    const int cell = std::max(3, out_floats);
    block->evaluations = 0;
    // The queue promises tiles no larger than asked for; a larger one grows the buffers
    // rather than writing past them.
    if (W > buffers->width || H > buffers->height || cell > buffers->cell) {
        orv_vnote("[%d] Growing block buffers to %d x %d\n", thread_index, W, H);
        if (!buffers->ensure(std::max(W, buffers->width), std::max(H, buffers->height), cell, o->output_mask != 1))
            return -1;
    }
    // Grid spacing in subpixels, rounded to nearest: h = 4 and a spacing of 0.5 give 2. The lower
    // bound comes last, so that a block one cell wide, where W − 1 is 0, still gets step 1.
    int step = static_cast<int>(h * o->sample_spacing + 0.5f);
    step = std::min(step, W - 1);
    step = std::min(step, H - 1);
    step = std::max(step, 1);
    const float* preview = o->preview_samples ? const_cast<orvImage_tile*>(tile)->pixels() : nullptr;
    // Must come after any growth above, since it stores the buffer pointers. The stack limit is
    // rounded down to a multiple of four ints.
    orvBsm_block_init(block, evaluator, scene, o, buffers->block, x0, y0, x0 + W, y0 + H, step, preview,
                      buffers->stack, buffers->stack + (buffers->stack_ints / 4) * 4, buffers->flags, cell);
    orv_vnote("[%d] Sampling %d x %d block at (%d,%d)\n", thread_index, W, H, tile->x, tile->y);
    orvBsm_sample_grid(block);
    // A stop returns 1 with the element still unfilled; the caller frees it.
    if (block->stopped()) return 1;
    orvBsm_refine(block);
    if (block->stopped()) return 1;
    // Cells left open by a stack overflow are dealt with before interpolation fills the rest; the
    // filter then reads every cell of the block.
    orvBsm_fill_overflow(block);
    orvBsm_interpolate(block);
    orv_vnote("[%d] Filtering\n", thread_index);
    // Comes last because it overwrites the block's cells.
    orvBsm_filter(block, h, element, fw, filter, out_floats);
    orv_vnote("[%d] Done\n", thread_index);
    return 0;
}

// Applies the same one-dimensional table along rows, then along columns, so a pixel costs two
// passes of fw weights instead of fw · fw.
void orvBsm_filter(orvBsm_block* b, int h, orvImage_tile* element, int fw, const float* table, int out_floats)
{
    const int W = b->columns, H = b->rows, C = b->cell_size;
    // Recovers the margin and pixel counts: fw = 8 and h = 4 give g = 2, and W = 132 gives ow =
    // (132 − 4) / 4 = 32.
    const int g = (fw - h) / 2;
    const int ow = (W - 2 * g) / h, oh = (H - 2 * g) / h;
    const int n = std::min(out_floats, C);
    // Horizontal, in place: row r's result goes to row r − 1 (row −1 is the spare row).
    for (int r = 0; r < H; ++r) {
        for (int j = 0; j < ow; ++j) {
            float sum[64] = {};
            for (int k = 0; k < fw; ++k) {
                const float* c = b->cell(j * h + k, r);
                for (int f = 0; f < n && f < 64; ++f) sum[f] += table[k] * c[f];
            }
            // Row r − 1 has been read in full by now, so it can be overwritten; only its first ow
            // cells are.
            float* dst = b->cell(j, r - 1);
            for (int f = 0; f < n && f < 64; ++f) dst[f] = sum[f];
        }
    }
    // Inverts the block origin: (2 + 126) / 4 = 32, the tile's x.
    element->x = (g + b->origin_x) / h;
    element->y = (g + b->origin_y) / h;
    element->w = ow;
    element->h = oh;
    float* out = element->pixels();
    for (int i = 0; i < oh; ++i) {
        for (int j = 0; j < ow; ++j) {
            float sum[64] = {};
            for (int k = 0; k < fw; ++k) {
                // The −1 undoes the shift of the first pass: for i = 1 and h = 4, k = 0 reads row
                // 3, which holds the result of row 4.
                const float* c = b->cell(j, i * h + k - 1);
                for (int f = 0; f < n && f < 64; ++f) sum[f] += table[k] * c[f];
            }
            // Pixels are packed row by row without gaps, matching the size threadBody allocated.
            float* p = out + (static_cast<std::int64_t>(i) * ow + j) * out_floats;
            for (int f = 0; f < out_floats; ++f) p[f] = f < n && f < 64 ? sum[f] : 0.0f;
        }
    }
}

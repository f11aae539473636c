// The real-time frame buffer and its render threads: buffers, display table, tiles, the frame
// cycle with its gate, stereo and the park handshake with the renderer.
#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_xorshift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer_tiles.h"
#include "engine/orvRT_renderer.h"
#include "engine/orvRT_sample_rates.h"

namespace {

// Halton points in bases 2 and 3 are well spread for any prefix; the first entries are the
// ones the passes have always used.
struct Subpixel_table {
    // Entry i holds point i + 1 of the sequence, except that the constructor then overwrites the
    // first five. Entry 5 is therefore the first computed one in use: (0.375, 0.2222).
    float x[256], y[256];
    Subpixel_table()
    {
        for (int i = 0; i < 256; ++i) {
            x[i] = halton(i + 1, 2);
            y[i] = halton(i + 1, 3);
        }
        const float fixed[5][2] = {
            {0.5f, 0.5f}, {0.5f, 0.5f}, {0.000648f, 0.450589f}, {0.364474f, 0.000527f}, {0.094034f, 0.745307f}};
        for (int i = 0; i < 5; ++i) x[i] = fixed[i][0], y[i] = fixed[i][1];
    }
    // Mirrors the digits of i in the given base behind the point. For i = 6 in base 2 the digits
    // are 110, read from the lowest as 0, 1, 1, which gives 0/2 + 1/4 + 1/8 = 0.375.
    static float halton(int i, int base)
    {
        float f = 1.0f, r = 0.0f;
        for (; i > 0; i /= base) {
            f /= float(base);
            r += f * float(i % base);
        }
        return r;
    }
};
const Subpixel_table subpixels;

// Returns a zeroed block on a 64-byte boundary, or null when memory is short. The shared pointer
// carries the matching aligned free, so the last holder releases it correctly, be that the frame
// buffer or a frame that was fetched.
template <class T>
std::shared_ptr<T> aligned_block(std::uint64_t count)
{
    void* p = orv_malloc2_aligned(count * sizeof(T), 64);
    if (!p) return nullptr;
    std::memset(p, 0, count * sizeof(T));
    return std::shared_ptr<T>(static_cast<T*>(p), [](T* q) { orv_free_aligned(q); });
}

// Adapts the renderer's dispatch method to the plain function pointer that frame_end calls;
// context is the renderer set in orvRT_make_framebuffer.
bool dispatch_of_renderer(void* context, orvScene* scene, orvRay* ray, int pass, bool* paused)
{
    return static_cast<orvRT_renderer*>(context)->dispatch(scene, ray, pass, paused);
}

}  // namespace

void orvRT_subpixel(int s, float* dx, float* dy)
{
    // Sample numbers past the table stay on its last entry, 255, and negative ones on entry 0.
    s = std::clamp(s, 0, 255);
    *dx = subpixels.x[s];
    *dy = subpixels.y[s];
}

orvRT_frame_target* orvRT_make_framebuffer(orvRT_renderer* renderer)
{
    // No scene is known yet, so the constructor builds its table from gain and gamma 1;
    // start_threads_in supplies the scene and the real values.
    orvScene* scene = nullptr;
    auto* fb = new (std::nothrow) orvRT_framebuffer(scene, renderer);
    if (!fb) return nullptr;
    fb->between_frames = dispatch_of_renderer;
    fb->between_frames_context = renderer;
    return fb;
}

// ---- construction and the display table ------------------------------------------------------

orvRT_framebuffer::orvRT_framebuffer(orvScene* s, orvRT_renderer* r) : renderer(r), scene(s)
{
    frame_lock = orv_lock_alloc();
    const orvOptions* o = s ? orv_options_get(s) : nullptr;
    set_display_table(o ? o->gain : 1.0f, o ? o->gamma : 1.0f);
}

orvRT_framebuffer::~orvRT_framebuffer()
{
    // The threads must have ended before the tiles and the lock they use are freed below.
    if (scene) stop_threads(scene);
    free_threads();
    if (tiles) orv_free_aligned(tiles->tiles);
    delete tiles;
    if (frame_lock) orv_lock_free(frame_lock);
}

void orvRT_framebuffer::set_display_table(float b, float g)
{
    // The negated comparisons also catch NaN, which fails every ordered test. A bad gamma becomes
    // 1; a brightness that is NaN, infinite or below 0.00001 becomes 0.00001.
    if (!(g > 0.0f) || !std::isfinite(g)) g = 1.0f;
    if (!(b >= 0.00001f) || !std::isfinite(b)) b = std::isfinite(b) && b > 0.00001f ? b : 0.00001f;
    gamma = g;
    brightness = b;
    // Brightness goes into the scale and gamma into the table, so a pixel costs one multiplication
    // and one lookup per channel. An input of 1 / brightness lands on the last entry, 511.
    table_scale = b * 511.0f;
    for (int i = 0; i < 512; ++i) display_table[i] = 255.0f * std::pow(float(i) / 511.0f, 1.0f / g);
}

void orvRT_framebuffer::convert_pixel(const float* in, std::uint8_t* out) const
{
    for (int k = 0; k < 3; ++k) {
        const float v = in[k] * table_scale;
        if (!(v > 0.0f)) {           // also a NaN
            out[k] = 0;
        } else if (v >= 511.0f) {
            out[k] = 255;
        } else {
            // Interpolates between two entries. With brightness 1 and gamma 2, an input of 0.25
            // gives v = 127.75, so entries 127 and 128 are mixed 1 to 3 and the result, about
            // 127.5, is cut to 127. Since v is below 511 here, i + 1 stays inside the table.
            const int i = static_cast<int>(v);
            const float f = v - float(i);
            out[k] = static_cast<std::uint8_t>((1.0f - f) * display_table[i] + f * display_table[i + 1]);
        }
    }
    if (sepia) {
        // All three channels are taken from one luminance, computed before out is overwritten.
        const float m = 0.299f * out[0] + 0.587f * out[1] + 0.114f * out[2];
        out[0] = static_cast<std::uint8_t>(0.94f * m);
        out[1] = static_cast<std::uint8_t>(0.78f * m);
        out[2] = static_cast<std::uint8_t>(0.57f * m);
    }
}

// Rebuilds the display bytes from the accumulated floats, with no tracing, for instance after a
// change of the table. With float output there are no bytes to rebuild.
void orvRT_framebuffer::reconvert(int pass)
{
    if (float_output || !accumulation || !display) return;
    const std::int64_t n = std::int64_t(image_width) * image_height;
    // Interleaved passes visit one pixel of each 4 x 4 block at a time, so 16 passes cover the
    // image. Before that the passes so far are replayed in order, each finishing its own pixel of
    // every block; otherwise each pixel is converted directly.
    if (pass <= 0 || pass > 15) {
        for (std::int64_t i = 0; i < n; ++i) convert_pixel(accumulation + 3 * i, display + 3 * i);
        return;
    }
    for (int q = 1; q <= pass; ++q) {
        const int ox = ORV_RT_INTERLEAVE_X[q % 16], oy = ORV_RT_INTERLEAVE_Y[q % 16];
        for (int t = 0; t < tiles->count; ++t) {
            const orvRT_tile& tile = tiles->tiles[t];
            for (int by = tile.y0; by < tile.y1; by += 4)
                for (int bx = tile.x0; bx < tile.x1; bx += 4) {
                    int x, y;
                    if (orvRT_tiles::interleaved_pixel(tile, bx, by, ox, oy, 1, &x, &y))
                        orvRT_tiles::finish_interleaved_pixel(*this, tile, x, y, bx, by, q, 1, ox, oy);
                }
        }
    }
}

bool orvRT_framebuffer::pass_aborted() const
{
    // Relaxed order is enough, as the flag only cuts work short and no other data is read on the
    // strength of it.
    return abort_pass_flag.load(std::memory_order_relaxed) || (scene && orv_stop_requested(scene));
}

void orvRT_framebuffer::render_tile_interleaved(orvRay* ray, orvScene* s, orvOptions*, const orvRT_tile& tile,
                                                int thread_index, int pass, std::uint32_t seed)
{
    orvRT_tiles::render_interleaved(*this, orvRT_engine_tracer{}, ray, s, tile, thread_index, pass, seed);
}

void orvRT_framebuffer::render_tile(orvRay* ray, orvScene* s, orvOptions*, const orvRT_tile& tile, int thread_index,
                                    int pass, std::uint32_t seed)
{
    orvRT_tiles::render_plain(*this, orvRT_engine_tracer{}, ray, s, tile, thread_index, pass, seed);
}

// ---- size, buffers and tiles -----------------------------------------------------------------

void orvRT_framebuffer::resize(int w, int h)
{
    image_width = std::max(w, 0);
    image_height = std::max(h, 0);
    first_row = 0;
    row_count = image_height;
}

// Replaces both image buffers, the noise planes and the tile list, using the current size and
// stereo setting. The new image blocks and list are obtained before anything is replaced, so a
// failure leaves the old ones in place.
int orvRT_framebuffer::allocate()
{
    const int w = image_width, h = image_height;
    if (w <= 0 || h <= 0) {
        orv_warning("Frame buffer of %d x %d pixels: nothing to render\n", w, h);
        return ORV_ERR_ARGUMENT;
    }
    const std::int64_t c = components(), e = stereo ? 2 : 1;
    const std::uint64_t floats = std::uint64_t(h + 3) * e * c * w, bytes = std::uint64_t(h + 4) * e * c * w;
    // The list needs room for the finest tiling of the whole image, whatever its shape.
    const int needed = ((w + 15) / 16) * ((h + 15) / 16);
    // The first figure rounds down and can fall short for narrow shapes: 32000 x 8 pixels gives 0
    // + 1024, while tiles of 16 need 2000 x 1.
    const int capacity = std::max((w / 16) * (h / 16) + 1024, needed);

    // One block holds two whole images, a and b, so that a restarted image can be drawn into one
    // while the view still reads the other.
    std::shared_ptr<float> fblock = aligned_block<float>(2 * floats);
    std::shared_ptr<std::uint8_t> bblock = aligned_block<std::uint8_t>(2 * bytes);
    auto* list_tiles = static_cast<orvRT_tile*>(orv_malloc2_aligned(sizeof(orvRT_tile) * capacity, 64));
    if (!fblock || !bblock || !list_tiles) {
        orv_free_aligned(list_tiles);
        orv_critical("Out of memory allocating the real-time frame buffer (%d x %d)\n", w, h);
        return ORV_ERR_MEMORY;
    }
    // Without room for the noise figures every pixel takes one sample a pass.
    noise_block = aligned_block<float>(4 * std::uint64_t(w) * h);
    // One allocation is cut into four planes of w * h floats: sample count, square mean, cost and
    // rate. All four pointers are null together when it failed.
    sample_count = noise_block ? noise_block.get() : nullptr;
    square_mean = noise_block ? sample_count + std::int64_t(w) * h : nullptr;
    sample_cost = noise_block ? square_mean + std::int64_t(w) * h : nullptr;
    sample_rate = noise_block ? sample_cost + std::int64_t(w) * h : nullptr;
    rates_valid = 0;
    // A frame the view holds keeps the old blocks alive through its own references.
    float_block = std::move(fblock);
    byte_block = std::move(bblock);
    accumulation_a = accumulation = float_block.get();
    accumulation_b = accumulation_a + floats;
    display_a = display = byte_block.get();
    display_b = display_a + bytes;
    shown_accumulation = accumulation_a;
    if (!tiles) tiles = new orvRT_tile_list;
    orv_free_aligned(tiles->tiles);
    tiles->tiles = list_tiles;
    tiles->capacity = capacity;
    build_tiles(0, w, 0, h);
    return ORV_OK;
}

// Cuts the rectangle into tiles and resets the claim counter, so no thread may be claiming tiles
// meanwhile.
void orvRT_framebuffer::build_tiles(int x0, int x1, int y0, int y1)
{
    if (!tiles) return;
    const int ts = tile_size();
    int n = 0;
    for (int y = y0; y < y1; y += ts) {
        const int ye = std::min(y + ts, y1);
        for (int x = x0; x < x1; x += ts) {
            // The last tile of a row takes the rest when less than one tile would remain.
            const int xe = x1 - (x + ts) < ts ? x1 : x + ts;
            if (n < tiles->capacity) tiles->tiles[n++] = orvRT_tile{x, xe, y, ye};
            if (xe == x1) break;
        }
    }
    tiles->count = n;
    // The first static_count tiles are dealt out by rank and the rest claimed from the counter,
    // which therefore starts there. 40 tiles give 10 fixed ones, 100 give 32, and fewer than 4
    // give none.
    tiles->static_count = n <= 64 ? n / 4 : 32;
    tiles->next.store(tiles->static_count, std::memory_order_relaxed);
}

void orvRT_framebuffer::set_region(int x0, int x1, int y0, int y1)
{
    x0 = std::clamp(x0, 0, image_width);
    x1 = std::clamp(x1, 0, image_width);
    y0 = std::clamp(y0, 0, image_height);
    y1 = std::clamp(y1, 0, image_height);
    // An empty rectangle, also one that became empty by clamping, leaves the former region in
    // force.
    if (x0 >= x1 || y0 >= y1) return;
    first_row = y0;
    row_count = y1 - y0;
    build_tiles(x0, x1, y0, y1);
}

void orvRT_framebuffer::set_active_threads(int count)
{
    // Threads above the count stay alive and still pass the gates; they only render nothing. After
    // a stop thread_total is 0, so any count is refused.
    if (count >= 1 && count <= thread_total) active_threads = count;
}

// ---- stereo ----------------------------------------------------------------------------------

void orvRT_framebuffer::set_stereo(bool on)
{
    if (on == (stereo != 0)) return;
    // Set before allocate, which reads it to make room for one eye or two.
    stereo = on;
    if (image_width > 0 && image_height > 0) allocate();
    if (scene) orv_camera_shift(scene, on ? -eye_shift / 2.0 : eye_shift / 2.0);
}

// Takes back the camera shift of the old separation before applying the new one; otherwise the
// shifts would add up. A width of 1000 and a separation of 0.06 give an eye_shift of 30: the
// camera rests at -15 for the first eye and thread_main moves it by 30 to +15 for the second.
void orvRT_framebuffer::set_eye_separation(float v)
{
    if (!std::isfinite(v)) return;
    if (stereo && scene) orv_camera_shift(scene, eye_shift / 2.0);
    eye_separation = v;
    eye_shift = float(image_width) * v * 0.5f;
    if (stereo && scene) orv_camera_shift(scene, -eye_shift / 2.0);
}

// ---- publication -----------------------------------------------------------------------------

void orvRT_framebuffer::publish(int pass)
{
    // The pointers and the references that keep their blocks alive change under one lock, so
    // fetch_frame cannot copy a mixture of two frames.
    orv_lock(frame_lock);
    published.keep_bytes = byte_block;
    published.keep_floats = float_block;
    published.display = display;
    published.accumulation = accumulation;
    published.width = image_width;
    published.height = image_height;
    published.eyes = stereo ? 2 : 1;
    published.second_eye_offset = eye_offset();
    published.pass = pass;
    ++published.sequence;
    shown_accumulation = accumulation;
    orv_unlock(frame_lock);
}

bool orvRT_framebuffer::fetch_frame(orvRT_frame* frame)
{
    if (!frame) return false;
    orv_lock(frame_lock);
    *frame = published;
    orv_unlock(frame_lock);
    // The sequence is 0 until the first publish after a start, so false means that there is no
    // image yet.
    return frame->sequence != 0;
}

// ---- threads ---------------------------------------------------------------------------------

int orvRT_framebuffer::start_threads_in(orvScene* s)
{
    if (!s) return ORV_ERR_ARGUMENT;
    // A second start while the threads run changes nothing and succeeds.
    if (started.load(std::memory_order_acquire) && !stopped.load(std::memory_order_acquire)) return ORV_OK;
    scene = s;
    orvOptions* o = orv_options_get(s);
    if (!o) return ORV_ERR_FAILED;
    if (renderer && renderer->options) {
        o->trace_level[0] = renderer->options->realtime_trace_level;
        o->trace_level[1] = orvRT_realtime_indirect_depth(renderer->options);
    }
    for (int& f : o->rt_flags) f = 1;
    for (std::uint8_t& f : o->rt_byte_flags) f = 1;
    o->ray_offset = 0.2f;
    orv_options_update(s, o);
    orv_render_update(s);
    // The renderer keeps the brightness and gamma the user set; without one the options'.
    if (renderer) set_display_table(renderer->brightness, renderer->gamma);
    else set_display_table(o->gain, o->gamma);

    const int wanted = o->thread_count > 0 ? o->thread_count : orv_processor_count();
    thread_total = std::max(wanted, 1);
    active_threads = thread_total;
    resize(o->width, o->height);
    set_eye_separation(eye_separation);   // the shift follows the width, the camera with it
    if (int status = allocate()) return status;

    free_threads();
    threads = static_cast<orvRT_thread*>(orv_malloc2_aligned(sizeof(orvRT_thread) * wanted, 64));
    gate = new (std::nothrow) orvRT_frame_gate;
    barrier_a = orv_barrier_alloc(wanted);
    barrier_b = orv_barrier_alloc(wanted);
    if (!threads || !gate || !barrier_a || !barrier_b) {
        orv_critical("Out of memory starting the rendering threads\n");
        free_threads();
        return ORV_ERR_MEMORY;
    }
    quit.store(0);
    park.store(0);
    restart.store(0);
    stopping.store(0);
    launched.store(0);
    orv_lock(frame_lock);
    published = orvRT_frame{};
    orv_unlock(frame_lock);
    int count = 0;
    for (int i = 0; i < wanted; ++i) {
        // The index is the slot and is used for the scene; the rank numbers only the threads that
        // started. If the third of four fails, the ranks are 0, 1, -1, 2 and thread_total is 3,
        // with no gap for the tile shares or the gate.
        orvRT_thread* t = new (threads + i) orvRT_thread;
        t->scene = s;
        t->frame_buffer = this;
        t->barrier_a = barrier_a;
        t->barrier_b = barrier_b;
        t->gate = gate;
        t->index = i;
        // Without the master no frame would ever end: the others are not started.
        const bool attempt = i == 0 || threads[0].rank == 0;
        if (attempt && thread_starter(&orvRT_framebuffer::thread_main, t, &t->handle, 0) == ORV_OK) {
            t->rank = count++;
            running.fetch_add(1);
        } else {
            t->rank = -1;
            if (attempt) orv_warning("Creating rendering thread %d failed\n", i + 1);
        }
    }
    // The gate and the barriers count the threads that run, so a failed start costs a
    // thread, not a frame that never ends.
    thread_total = count;
    active_threads = count;
    build_tiles(0, image_width, 0, image_height);
    if (threads[0].rank != 0) quit.store(1);
    threads_count_for_join = wanted;
    // Before the launch: the last thread to end reports the end, and must come after this.
    if (renderer && threads[0].rank == 0) renderer->threads_started();
    // The release store pairs with the acquire load in thread_main: a thread that sees it also
    // sees the ranks, the final thread count and the tiles.
    launched.store(1, std::memory_order_release);
    started.store(1, std::memory_order_release);
    stopped.store(0, std::memory_order_release);
    // Comes after the stores above because stop_threads acts only when started is set and stopped
    // is clear. No thread runs here, so it joins none and just cleans up.
    if (threads[0].rank != 0) {
        stop_threads(s);
        return ORV_ERR_FAILED;
    }
    orv_info("Started %d threads\n", count);
    return ORV_OK;
}

// Raises the stop, joins every thread that was started and frees what they shared. It must be
// called from outside the render threads, as one of them would wait for itself.
void orvRT_framebuffer::stop_threads(orvScene* s)
{
    if (stopped.load(std::memory_order_acquire)) return;
    stopping.store(1, std::memory_order_release);
    orv_stop_request(s ? s : scene);
    // Gives a start still in progress up to 1.9 seconds to finish.
    for (int i = 0; i < 19 && !started.load(std::memory_order_acquire); ++i) orv_sleep(100);
    if (!started.load(std::memory_order_acquire)) {
        orv_warning("Could not stop rendering threads (not started?)\n");
        return;
    }
    for (int i = 0; i < threads_count_for_join; ++i)
        if (threads[i].rank >= 0) orv_thread_join(threads[i].handle);
    // The request was this stop's; left raised it would end the next start at once.
    orv_stop_request_clear(s ? s : scene);
    stopped.store(1, std::memory_order_release);
    started.store(0, std::memory_order_release);
    thread_total = 0;
    free_threads();
}

// Frees the gate and barriers that running threads would be waiting on, so it may run only after
// they are joined or before any has started.
void orvRT_framebuffer::free_threads()
{
    orv_free_aligned(threads);
    threads = nullptr;
    threads_count_for_join = 0;
    if (barrier_a) orv_barrier_free(barrier_a);
    if (barrier_b) orv_barrier_free(barrier_b);
    barrier_a = barrier_b = nullptr;
    delete gate;
    gate = nullptr;
}

// Called by the master alone, after pass_gate has returned. The count is cleared before the
// release, because a freed thread may reach the next gate at once and its arrival would otherwise
// be wiped out.
void orvRT_framebuffer::release_gate()
{
    gate->arrived.store(0, std::memory_order_relaxed);
    gate->release.fetch_add(1, std::memory_order_release);
    if (thread_total > 1) gate->release.notify_all();
}

// Non-masters report and block; the master spins a little, then sleeps until the last
// one has arrived.
void orvRT_framebuffer::pass_gate(const orvRT_thread& t)
{
    // When the master returns, the others are still held until release_gate. Between the two calls
    // it is the only render thread at work and may change the buffers, tiles, camera and flags
    // they share. With a single thread, others is 0 and the master passes at once.
    const int others = thread_total - 1;
    if (t.rank != 0) {
        // Read before arriving: the master cannot release this gate until we have.
        const std::uint32_t release = gate->release.load(std::memory_order_acquire);
        if (gate->arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == others) gate->arrived.notify_one();
        while (gate->release.load(std::memory_order_acquire) == release) gate->release.wait(release);
        return;
    }
    // Usually the others arrive within microseconds and a short spin saves the system call.
    // When they are still rendering their last tiles (a tile takes milliseconds), a master
    // spinning on would take a core from them whenever the machine has none to spare.
    for (int tries = 0; tries < 200; ++tries) {
        if (gate->arrived.load(std::memory_order_acquire) == others) return;
        const int pauses = tries < 10 ? 1 : 50;
        for (int i = 0; i < pauses; ++i) _mm_pause();
    }
    for (int seen; (seen = gate->arrived.load(std::memory_order_acquire)) != others;)
        gate->arrived.wait(seen, std::memory_order_acquire);
}

void orvRT_framebuffer::render_claimed_tiles(orvRay* ray, orvOptions* options, const orvRT_thread& t, int pass,
                                             std::uint32_t seed)
{
    const int active = active_threads;
    const bool inter = interleaved != 0;
    auto render = [&](int i) {
        if (inter) render_tile_interleaved(ray, scene, options, tiles->tiles[i], t.rank, pass, seed);
        else render_tile(ray, scene, options, tiles->tiles[i], t.rank, pass, seed);
    };
    // With 4 active threads and 32 fixed tiles, rank 1 takes 1, 5, 9 and so on to 29 without
    // touching the shared counter.
    for (int i = t.rank; i < tiles->static_count; i += active) {
        if (pass_aborted()) return;
        render(i);
    }
    for (;;) {
        // The plain load spares the shared counter needless increments. The test after fetch_add
        // is still needed, since several threads can pass this one while a single tile is left.
        if (tiles->next.load(std::memory_order_relaxed) >= tiles->count || pass_aborted()) return;
        const int i = tiles->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= tiles->count) return;
        render(i);
    }
}

// Runs on the master while the others are held at the gate. The finished frame is published before
// the buffers may be swapped, and the flags, tiles and sample rates for the next frame are settled
// before release_gate lets the others read them.
void orvRT_framebuffer::frame_end(orvRay* ray, int pass)
{
    if (renderer) {
        // Below 16 frames a second each frame is recorded; above that, one call stands for eight,
        // made at passes 7, 15, 23 and so on.
        if (renderer->frame_rate.load(std::memory_order_acquire) < 16.0f) renderer->record_frame(1);
        else if ((pass + 1) % 8 == 0) renderer->record_frame(8);
    }
    // The exchange clears the request as it reads it, so one request holds back one frame.
    if (renderer && renderer->suppress_next_frame.exchange(0, std::memory_order_acq_rel)) {
        // the view asked not to see this one
    } else {
        publish(pass);
        if (renderer) renderer->new_frame.store(1, std::memory_order_release);
    }
    restart.store(0, std::memory_order_relaxed);
    const int dispatch_pass = interleaved ? pass : 0;
    // While paused, the dispatch is repeated every 150 ms so that commands still get through. A
    // stop or a park request ends the wait too.
    for (;;) {
        bool paused = false;
        const bool again = between_frames && between_frames(between_frames_context, scene, ray, dispatch_pass, &paused);
        if (again) restart.store(1, std::memory_order_relaxed);
        // A pause holds until it is lifted, not only for the dispatch that brought it.
        if (renderer && renderer->paused.load(std::memory_order_acquire)) paused = true;
        if (orv_stop_requested(scene) || stopping.load(std::memory_order_acquire)) quit.store(1);
        if (renderer && renderer->park_request.load(std::memory_order_acquire)) park.store(1);
        if (!paused || quit.load() || park.load()) break;
        orv_sleep(150);
    }
    // rates_valid is cleared because the rates were worked out from the image that has just been
    // given up.
    if (restart.load(std::memory_order_relaxed) && accumulation) {
        // The finished image stays where the view reads it; the new one goes to the other buffer.
        accumulation = accumulation == accumulation_a ? accumulation_b : accumulation_a;
        display = display == display_a ? display_b : display_a;
        rates_valid = 0;
    } else if (renews_rates_after(pass, interleaved != 0)) {
        update_sample_rates();
    }
    first_frame.store(0, std::memory_order_relaxed);
    tiles->next.store(tiles->static_count, std::memory_order_relaxed);
    release_gate();
}

bool orvRT_framebuffer::update_sample_rates()
{
    // The samples of a pass follow each pixel's noise and cost; a pass as a whole costs what a
    // pass of one sample a pixel does.
    if (!adaptive() || !tiles || tiles->count <= 0) return false;
    // The bounds start inside out so that the first tile sets them. They end as the rectangle that
    // the tiles cover, which is smaller than the image when a region is set.
    int x0 = image_width, x1 = 0, y0 = image_height, y1 = 0;
    for (int t = 0; t < tiles->count; ++t) {
        const orvRT_tile& tile = tiles->tiles[t];
        x0 = std::min(x0, tile.x0), x1 = std::max(x1, tile.x1);
        y0 = std::min(y0, tile.y0), y1 = std::max(y1, tile.y1);
    }
    if (x1 <= x0 || y1 <= y0) return false;
    // Index of the rectangle's first pixel. In an image 640 wide, a region starting at x 100, y 50
    // gives 32100, or float 96300 in the three-channel colours. The pitches stay those of the
    // whole image.
    const std::int64_t w = image_width, at = std::int64_t(y0) * w + x0;
    orvRT_noise_image im;
    im.width = x1 - x0;
    im.height = y1 - y0;
    im.colour = accumulation + 3 * at;
    im.colour_stride = 3;
    im.colour_pitch = 3 * w;
    im.count = sample_count + at;
    im.square_mean = square_mean + at;
    im.cost = sample_cost + at;
    im.rate = sample_rate + at;
    im.pitch = w;
    im.budget_in_cost = true;
    rates_valid = orvRT_sample_rates(im, noise_scratch) ? 1 : 0;
    return rates_valid != 0;
}

// Every thread gives up its ray and leaves the scene before barrier_a, so the holder finds no
// render thread in it. The master then waits for the hold to end while the others stand at
// barrier_b, after which all enter the scene again. This happens on quitting too, so that
// thread_main's final cleanup finds a ray and an entered scene.
void orvRT_framebuffer::park_threads(const orvRT_thread& t, orvRay** ray)
{
    orv_ray_free(*ray);
    *ray = nullptr;
    orv_scene_thread_exit(t.scene, int(t.index));
    orv_barrier(barrier_a, thread_total);
    if (t.rank == 0) {
        if (renderer) {
            orv_lock(renderer->command_lock);
            // Tested under the command lock, so parked is not reported to a holder that has
            // already let go.
            if (renderer->hold.load(std::memory_order_acquire)) renderer->parked.store(1, std::memory_order_release);
            orv_unlock(renderer->command_lock);
            // Whoever asked for the park releases it; only the end of these threads ends the
            // wait as well. A stop of the scene meanwhile is the holder's: its render window
            // asks for one when it closes, and the real-time loop must outlive that render.
            while (renderer->hold.load(std::memory_order_acquire)) {
                if (stopping.load(std::memory_order_acquire)) {
                    quit.store(1);
                    break;
                }
                orv_sleep(100);
                renderer->park_polls.fetch_add(1, std::memory_order_acq_rel);
            }
            orv_lock(renderer->command_lock);
            renderer->park_request.store(0, std::memory_order_release);
            park.store(0);
            orv_unlock(renderer->command_lock);
        } else {
            park.store(0);
        }
        if (stopping.load(std::memory_order_acquire)) quit.store(1);
        // Only the park's own abort is cleared: a stop that came meanwhile must stand.
        if (!quit.load() && !stopping.load(std::memory_order_acquire)) orv_stop_request_clear(scene);
    }
    orv_barrier(barrier_b, thread_total);
    orv_scene_thread_init(t.scene, int(t.index));
    *ray = orv_get_primary_ray(t.scene, int(t.index), ORV_RAY_PRIMARY);
}

// Body of every render thread. Each frame renders the claimed tiles, meets at the gate, lets the
// master run frame_end and then reads quit and park. The master changes these flags only while the
// others are held, so all threads take the same branch and none is left alone at a barrier.
int orvRT_framebuffer::thread_main(void* argument)
{
    const orvRT_thread& t = *static_cast<orvRT_thread*>(argument);
    orvRT_framebuffer& fb = *t.frame_buffer;
    orvScene* scene = t.scene;
    orvRT_xorshift128 generator;
    int pass = 0;
    orv_scene_thread_init(scene, int(t.index));
    orvRay* ray = orv_get_primary_ray(scene, int(t.index), ORV_RAY_PRIMARY);
    orvOptions* options = orv_options_get(scene);
    // The ranks and the count of running threads are known once the start loop is done.
    while (!fb.launched.load(std::memory_order_acquire)) orv_sleep(1);
    const bool master = t.rank == 0;

    if (!fb.quit.load()) {
        if (master) {
            fb.tiles->next.store(fb.tiles->static_count, std::memory_order_relaxed);
            fb.park.store(0);
            fb.restart.store(0);
            bool paused = false;
            // Pending commands take effect before the first frame, while the others wait at
            // barrier_b. The result is not needed, as the count starts at pass 1 anyway.
            if (fb.between_frames) fb.between_frames(fb.between_frames_context, scene, ray, 0, &paused);
        }
        orv_barrier(fb.barrier_b, fb.thread_total);
        fb.first_frame.store(1, std::memory_order_relaxed);
    }
    while (!fb.quit.load()) {
        // A restart begins again at pass 1; otherwise the passes keep accumulating, also across a
        // park.
        pass = fb.restart.load(std::memory_order_relaxed) ? 1 : pass + 1;
        const std::uint32_t seed = generator.next();
        // Sixteen interleaved passes make up one sample of every pixel: passes 1 to 16 are sample
        // 1, pass 17 begins sample 2.
        const int sample = fb.interleaved ? (pass + 15) / 16 : pass;
        const bool active = t.rank < fb.active_threads && ray;
        if (active) {
            ray->thread->sample = sample;
            fb.render_claimed_tiles(ray, options, t, pass, seed);
        }
        // The second eye is drawn with the same pass and seed. The master moves the buffers and
        // camera and resets the tile counter between gates, when no one is rendering.
        if (fb.stereo) {
            fb.pass_gate(t);
            if (master) {
                fb.accumulation += fb.eye_offset();
                fb.display += fb.eye_offset();
                orv_camera_shift(scene, fb.eye_shift);
                fb.tiles->next.store(fb.tiles->static_count, std::memory_order_relaxed);
                fb.release_gate();
            }
            if (active) fb.render_claimed_tiles(ray, options, t, pass, seed);
            fb.pass_gate(t);
            if (master) {
                // Taken back before frame_end, which publishes these pointers and compares them
                // with the starts of buffers a and b.
                fb.accumulation -= fb.eye_offset();
                fb.display -= fb.eye_offset();
                orv_camera_shift(scene, -fb.eye_shift);
            }
        } else {
            fb.pass_gate(t);
        }
        if (master) {
            if (options) options->sample_counter = sample;
            fb.frame_end(ray, pass);
        }
        if (fb.quit.load()) break;
        if (fb.park.load()) fb.park_threads(t, &ray);
    }
    orv_ray_free(ray);
    orv_scene_thread_exit(scene, int(t.index));
    // fetch_sub returns the value before the subtraction, so exactly one thread, the last to
    // leave, sees 1 and reports the end.
    if (fb.running.fetch_sub(1) == 1 && fb.renderer) fb.renderer->threads_ended();
    return 0;
}

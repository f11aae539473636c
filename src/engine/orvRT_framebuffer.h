// The real-time frame buffer: float and 8-bit images (double-buffered, a second eye in
// stereo), the display table, the tiles and the render threads that refine them. Only the
// master thread (thread 0) changes it, between two frames; the view takes finished frames
// through fetch_frame.
//
// Row order: both images hold the bottom row first. Buffer row r is the r-th row counted
// from the bottom of the picture, so frames reach the view without a copy. The engine's
// trace_primary counts its rows from the top: pixel (x, r) is traced at engine row
// height - 1 - r. Tiles, regions and the pixel positions of this file are buffer rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <orv/thread.h>

#include "engine/orvRT_renderer_parts.h"
#include "engine/orvRT_sample_rates.h"

struct orvScene;
struct orvRay;
struct orvOptions;
struct orvBarrier;
struct orvLock;
struct orvRT_renderer;
struct orvRT_framebuffer;

struct orvRT_tile {
    int x0, x1, y0, y1;  // x1 and y1 exclusive
};

struct orvRT_tile_list {
    alignas(64) std::atomic<int> next{0};  // the next tile handed out by the counter
    int count = 0;
    int static_count = 0;                  // tiles dealt by thread index before the counter
    int capacity = 0;
    orvRT_tile* tiles = nullptr;
};

// The threads that arrive count themselves and wait for the next release. They wait for
// the release's number rather than on a counting semaphore: a fast thread released early
// could otherwise take the release meant for a slow one and leave it waiting for ever.
struct orvRT_frame_gate {
    alignas(64) std::atomic<int> arrived{0};
    alignas(64) std::atomic<std::uint32_t> release{0};
};

struct alignas(64) orvRT_thread {
    orvScene* scene = nullptr;
    orvRT_framebuffer* frame_buffer = nullptr;
    orvBarrier* barrier_a = nullptr;
    orvBarrier* barrier_b = nullptr;
    orvRT_frame_gate* gate = nullptr;
    std::uint64_t handle = 0;
    std::int64_t index = 0;   // the engine thread index; 0 is the master
    int rank = -1;            // place among the threads that started; deals the static tiles
};

// A finished frame as the view receives it. It stays valid (its buffers alive, its size
// the one it was rendered at) until the next fetch through the same record.
struct orvRT_frame {
    std::shared_ptr<const void> keep_bytes, keep_floats;
    const std::uint8_t* display = nullptr;  // three bytes per pixel, bottom row first
    const float* accumulation = nullptr;    // three floats per pixel, bottom row first
    int width = 0, height = 0;
    int eyes = 1;
    std::int64_t second_eye_offset = 0;     // components from the first eye to the second
    int pass = 0;
    std::uint64_t sequence = 0;             // 0: no frame published yet
};

// What the master runs between two frames: the renderer's command dispatch unless a test
// or benchmark sets its own. True when the accumulated image must restart; *paused set
// while rendering is paused (the master then asks again every 150 ms).
using orvRT_between_frames = bool (*)(void* context, orvScene* scene, orvRay* primary_ray, int pass,
                                      bool* paused);

// Sub-pixel position of sample s in the unit square (entry 0 is the centre).
void orvRT_subpixel(int s, float* dx, float* dy);

struct orvRT_framebuffer final : orvRT_frame_target {
    orvRT_thread* threads = nullptr;
    float* accumulation = nullptr;
    std::uint8_t* display = nullptr;
    int image_width = 0, image_height = 0;
    orvRT_tile_list* tiles = nullptr;
    orvRT_renderer* renderer = nullptr;
    int first_row = 0, row_count = 0;
    int active_threads = 0;
    std::atomic<std::uint8_t> first_frame{0};
    std::uint8_t interleaved = 0;
    std::uint8_t alpha_flag = 0;
    std::uint8_t float_output = 0;
    std::atomic<std::uint8_t> started{0};
    std::atomic<std::uint8_t> stopped{1};
    std::uint8_t sepia = 0;
    std::atomic<std::uint8_t> park{0};
    std::atomic<std::uint8_t> restart{0};
    std::atomic<std::uint8_t> abort_pass_flag{0};
    std::atomic<std::uint8_t> quit{0};
    std::uint8_t no_accumulation = 0;
    std::uint8_t stereo = 0;
    float eye_separation = 25.0f;
    float eye_shift = 0.0f;
    std::uint8_t* display_a = nullptr;
    std::uint8_t* display_b = nullptr;
    float* accumulation_a = nullptr;
    float* accumulation_b = nullptr;
    const float* shown_accumulation = nullptr;
    int thread_total = 0;     // threads started
    float table_scale = 511.0f;
    float display_table[512] = {};
    float brightness = 1.0f, gamma = 1.0f;

    // Samples spent where the noise is: after the first samples a pass of one eye (plain or
    // interleaved) gives a pixel as many samples as its noise asks for (on average one a pixel),
    // so the image's error falls faster than with one sample everywhere and converges to the
    // same picture.
    // Per pixel: the samples taken, the running mean of their squared grey value and of their
    // cost (processor cycles), and the samples a pass gives it, renewed from the noise and the
    // cost every few passes (rates_valid).
    float* sample_count = nullptr;
    float* square_mean = nullptr;
    float* sample_cost = nullptr;
    float* sample_rate = nullptr;
    std::uint8_t rates_valid = 0;
    std::uint8_t adaptive_sampling = 1;
    bool adaptive() const { return adaptive_sampling && sample_count && !stereo && !no_accumulation; }
    // Renews sample_rate from the noise the passes so far measured (the master, between two
    // passes); false when they measured none.
    bool update_sample_rates();
    // Whether the rates are renewed after pass p: after 4, 8, 16, 24 and 32 samples a pixel,
    // then every 16 (an interleaved pass samples a pixel of each 4 x 4 block: 16 make a sample).
    static bool renews_rates_after(int pass, bool interleaved)
    {
        if (interleaved) {
            if (pass % 16) return false;
            pass /= 16;
        }
        return orvRT_renews_rates_after(pass);
    }

    orvScene* scene = nullptr;
    orvRT_between_frames between_frames = nullptr;
    void* between_frames_context = nullptr;
    // How a render thread is started; a test replaces it to see a start fail.
    int (*thread_starter)(orvThread_function, void*, std::uint64_t*, int) = orv_thread_start;

    explicit orvRT_framebuffer(orvScene* scene, orvRT_renderer* renderer = nullptr);
    ~orvRT_framebuffer() override;
    orvRT_framebuffer(const orvRT_framebuffer&) = delete;
    orvRT_framebuffer& operator=(const orvRT_framebuffer&) = delete;

    void set_display_table(float brightness, float gamma);
    void convert_pixel(const float* in, std::uint8_t* out) const;
    void render_tile_interleaved(orvRay* ray, orvScene* scene, orvOptions* options, const orvRT_tile& tile,
                                 int thread_index, int pass, std::uint32_t frame_seed);
    void render_tile(orvRay* ray, orvScene* scene, orvOptions* options, const orvRT_tile& tile, int thread_index,
                     int pass, std::uint32_t frame_seed);
    // 0 on success; the buffers keep their old size when memory runs out.
    int allocate();
    // Builds the tile list over columns x0..x1 and rows y0..y1 for the current thread count.
    void build_tiles(int x0, int x1, int y0, int y1);
    int tile_size() const { return thread_total < 9 ? 32 : 16; }
    int start_threads_in(orvScene* scene);
    void stop_threads(orvScene* scene) override;
    static int thread_main(void* record);

    // Copies the newest finished frame into frame (releasing what it held); false when
    // none is published yet.
    bool fetch_frame(orvRT_frame* frame);

    // ---- what the dispatcher drives, between two frames ----
    int width() const override { return image_width; }
    int height() const override { return image_height; }
    int thread_count() const override { return thread_total; }
    void set_active_threads(int count) override;
    void set_interleaved(bool on) override { interleaved = on; }
    void toggle_sepia() override { sepia = !sepia; }
    bool alpha() const override { return alpha_flag != 0; }
    void set_alpha(bool on) override { alpha_flag = on; }
    void set_float_output(bool on) override { float_output = on; }
    void set_no_accumulation(bool on) override { no_accumulation = on; }
    void resize(int width, int height) override;
    void reallocate() override { allocate(); }
    void set_region(int x0, int x1, int y0, int y1) override;
    void set_stereo(bool on) override;
    void set_eye_separation(float separation) override;
    void build_display_table(float b, float g) override { set_display_table(b, g); }
    void reconvert(int pass) override;
    bool take_abort_pass() override { return abort_pass_flag.exchange(0, std::memory_order_acq_rel) != 0; }
    void abort_pass() override { abort_pass_flag.store(1, std::memory_order_release); }
    int start_threads(orvScene* scene) override { return start_threads_in(scene); }

    // ---- internals shared with the tile passes ----
    int components() const { return alpha_flag ? 4 : 3; }
    std::int64_t eye_offset() const { return std::int64_t(image_height) * image_width * components(); }
    bool pass_aborted() const;
    void publish(int pass);

private:
    std::shared_ptr<float> float_block;
    std::shared_ptr<float> noise_block;   // sample_count, square_mean, sample_cost and sample_rate
    std::vector<float> noise_scratch;
    std::shared_ptr<std::uint8_t> byte_block;
    orvBarrier* barrier_a = nullptr;
    orvBarrier* barrier_b = nullptr;
    orvRT_frame_gate* gate = nullptr;
    orvLock* frame_lock = nullptr;   // guards published against the view's fetch
    orvRT_frame published;
    std::atomic<int> running{0};
    std::atomic<std::uint8_t> launched{0}, stopping{0};
    int threads_count_for_join = 0;   // records in threads, started or not

    void pass_gate(const orvRT_thread& t);
    void release_gate();
    void frame_end(orvRay* ray, int pass);
    void park_threads(const orvRT_thread& t, orvRay** ray);
    void free_threads();
    void render_claimed_tiles(orvRay* ray, orvOptions* options, const orvRT_thread& t, int pass,
                              std::uint32_t seed);
};

// Binds the frame buffer to the renderer: its dispatch runs between frames.
orvRT_frame_target* orvRT_make_framebuffer(orvRT_renderer* renderer);

// The "bsm" image sampler: tiles from the engine's queue rendered on all render threads as
// adaptively sampled blocks, filtered and downsampled into the tiles' pixels. Registered by
// the globillum module; the engine calls its render operation once per frame.
#pragma once

#include <orv/render.h>

#include <atomic>
#include <cstdint>

struct orvOptions;
struct orvBsm_block;
struct orvBsm_pixel_evaluator;

struct orvBsm_sampler final : orvImage_sampler {
    const char* name() override;
    int render(orvScene* scene) override;
    // Primary samples the last frame took (all threads); a measure, not a control.
    std::atomic<std::int64_t> evaluations{0};
};

orvBsm_sampler* orvBsm_sampler_object();
int orv_add_bsm_sampler(orvScene* scene);
int orvBsm_render(orvScene* scene);
int orvBsm_run(orvScene* scene);
int orvBsm_run_multi(orvScene* scene);

struct orvBsm_thread_args {
    std::int64_t thread_index;
    int max_width, max_height;   // subpixels
    orvScene* scene;
    const float* filter;
    int filter_width;
};
int orvBsm_thread(void* args);

// A thread's buffers, sized for its largest block and grown when a tile needs more.
struct orvBsm_buffers {
    int* stack = nullptr;
    std::uint16_t* flags = nullptr;
    float* block = nullptr;
    int width = 0, height = 0, cell = 0;
    std::uint64_t stack_ints = 0;
    // False (reported) when memory runs out; multi picks the message set.
    bool ensure(int w, int h, int cell_floats, bool multi);
    void release();
    ~orvBsm_buffers() { release(); }
};

// Samples the block of tile into element (header and pixels already allocated): 0 when
// done, 1 when a stop abandoned it. out_floats: floats per pixel of the element.
int orvBsm_sample_block(orvBsm_block* block, orvBsm_buffers* buffers, orvBsm_pixel_evaluator* evaluator,
                        orvScene* scene, const orvOptions* options, const orvImage_tile* tile,
                        orvImage_tile* element, const float* filter, int filter_width, int out_floats,
                        int thread_index);
// Separable filter of a finished block into the element's pixels.
void orvBsm_filter(orvBsm_block* block, int h, orvImage_tile* element, int filter_width, const float* table,
                   int out_floats);

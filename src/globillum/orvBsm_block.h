// One supersampled block of the "bsm" sampler: a staggered coarse grid, bisection between
// neighbours that differ, edge tracing, a full-sampling fallback when the edge stack
// overflows, and interpolation of everything else. One block per render thread.
#pragma once

#include <cstdint>

struct orvScene;
struct orvOptions;
struct orvBsm_pixel_evaluator;

struct orvBsm_block {
    int step = 1;
    int half_step = 0;
    int rows = 0;               // H
    int columns = 0;            // W
    int origin_x = 0, origin_y = 0;
    int cell_size = 3;          // N floats per cell
    float weights[3] = {1.0f, 1.0f, 1.0f};
    orvBsm_pixel_evaluator* evaluator = nullptr;
    const orvOptions* options = nullptr;
    std::uint16_t* flags = nullptr;
    int* stack_base = nullptr;
    int* stack_top = nullptr;
    int* stack_limit = nullptr;
    float* colours = nullptr;   // row 0 of the block; the spare row lies before it
    orvScene* scene = nullptr;
    const float* preview = nullptr;
    bool overflow = false;
    std::int64_t evaluations = 0;   // primary samples taken for this thread

    float* cell(int x, int y) { return colours + (static_cast<std::int64_t>(y) * columns + x) * cell_size; }
    std::uint16_t& flag(int x, int y) { return flags[static_cast<std::int64_t>(y) * columns + x]; }
    bool stopped() const;
};

// Cell flags: 1 sampled or interpolated; edge direction bits from 2 up.
constexpr std::uint16_t ORV_BSM_LEFT = 2, ORV_BSM_DOWN_LEFT = 4, ORV_BSM_DOWN = 8, ORV_BSM_DOWN_RIGHT = 16,
                        ORV_BSM_RIGHT = 32, ORV_BSM_UP_RIGHT = 64, ORV_BSM_UP = 128, ORV_BSM_UP_LEFT = 256;

// Bytes of the block buffer for blocks of at most w × h cells of n floats: a 16-byte header
// {origin x, origin y, W, H}, one spare row and the rows.
inline std::uint64_t orvBsm_block_buffer_bytes(int w, int h, int n)
{
    return 16 + (static_cast<std::uint64_t>(h) + 1) * static_cast<std::uint64_t>(w) * n * 4;
}
// Ints of the pair stack for blocks of at most w × h cells.
inline std::uint64_t orvBsm_stack_ints(int w, int h)
{
    return static_cast<std::uint64_t>(w) * h * 4 + 32768;
}

// buffer: the block buffer; stack: stack_ints ints; flags: (x1−x0)·(y1−y0) values.
void orvBsm_block_init(orvBsm_block* b, orvBsm_pixel_evaluator* evaluator, orvScene* scene,
                       const orvOptions* options, void* buffer, int x0, int y0, int x1, int y1, int step,
                       const float* preview, int* stack_base, int* stack_limit, std::uint16_t* flags,
                       int cell_size = 3);

void orvBsm_sample_grid(orvBsm_block* b);
void orvBsm_refine(orvBsm_block* b);
void orvBsm_fill_overflow(orvBsm_block* b);
void orvBsm_interpolate(orvBsm_block* b);

// The contrast criterion on the first three floats of two cells.
bool orvBsm_differs(const float* a, const float* b, const float* w);

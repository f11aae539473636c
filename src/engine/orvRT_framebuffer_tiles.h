// The two tile passes of the real-time frame buffer, written once over any tracer so the
// render threads use the engine's trace_primary and the tests a tracer that records what it
// is asked. Included by orvRT_framebuffer.cpp and the frame buffer's tests only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <x86intrin.h>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"

// Interleave position of pass p within each 4×4 block: column X[p mod 16], row Y[p mod 16].
inline constexpr int ORV_RT_INTERLEAVE_X[16] = {1, 2, 0, 3, 0, 3, 2, 1, 1, 2, 2, 1, 0, 3, 0, 3};
inline constexpr int ORV_RT_INTERLEAVE_Y[16] = {1, 2, 3, 0, 0, 3, 1, 2, 0, 3, 0, 3, 1, 2, 2, 1};

struct orvRT_engine_tracer {
    bool operator()(orvRay* ray, float* out, double x, double y, double dx, double dy) const
    {
        return ray->trace_primary(out, x, y, dx, dy);
    }
};

namespace orvRT_tiles {

// Every pixel's random numbers depend only on its position and the pass.
inline void reseed(orvRay* ray, int x, int y, std::uint32_t frame_seed)
{
    const std::uint32_t ux = std::uint32_t(x), uy = std::uint32_t(y);
    const std::uint32_t v = (ux * ux * ux - uy) * 347u + uy * uy * 65537u + frame_seed;
    ray->thread->random.seed(static_cast<int>(v));
}

inline void sample_position(orvRay* ray, int s, float* dx, float* dy)
{
    if (s < 256) {
        orvRT_subpixel(s <= 1 ? 0 : s, dx, dy);
    } else {
        *dx = ray->thread->random.next();
        *dy = ray->thread->random.next();
    }
}

inline void accumulate(float* p, const float* c, bool got, int s, bool replace)
{
    if (s <= 1 || replace) {
        for (int k = 0; k < 3; ++k) p[k] = got ? c[k] : 0.0f;
        return;
    }
    const float keep = float(s - 1) / float(s), add = 1.0f / float(s);
    for (int k = 0; k < 3; ++k) p[k] = got ? p[k] * keep + c[k] * add : p[k] * keep;
}

// Copies the pixel at (px, py) over the block at (bx, by) of size n, clipped to the tile:
// tiles are disjoint, so a fill never touches another thread's pixels.
template <class T>
inline void fill_block(T* image, int width, const orvRT_tile& tile, int px, int py, int bx, int by, int n)
{
    const T* src = image + 3 * (std::int64_t(py) * width + px);
    const T v[3] = {src[0], src[1], src[2]};
    const int xe = std::min(bx + n, tile.x1), ye = std::min(by + n, tile.y1);
    for (int y = std::max(by, tile.y0); y < ye; ++y)
        for (int x = std::max(bx, tile.x0); x < xe; ++x) {
            T* d = image + 3 * (std::int64_t(y) * width + x);
            d[0] = v[0], d[1] = v[1], d[2] = v[2];
        }
}

inline void progress(orvRT_framebuffer& fb, orvScene* scene, int thread_index, int row)
{
    if (thread_index == 0 && fb.first_frame.load(std::memory_order_relaxed) && fb.row_count > 0)
        orv_progress_set(scene, float(row - fb.first_row + 1) / float(fb.row_count));
}

inline void tile_started(orvRT_framebuffer& fb, orvScene* scene, int thread_index)
{
    if (thread_index == 0 && fb.first_frame.load(std::memory_order_relaxed)) {
        orv_mode_set(scene, "Loading Data");
        orv_progress_set(scene, 0.0f);
    }
}

// The grey value of a sample, whose square the noise figures keep; black without one.
inline float grey(const float* c, bool got) { return got ? (c[0] + c[1] + c[2]) * (1.0f / 3.0f) : 0.0f; }

// Gives the pixel at (x, y) the samples its rate asks for (one while the rates are unknown)
// and converts it. Every sample of a pixel has its own number (the sub-pixel position and the
// bounce's stratum follow it) and its own random numbers; a pixel that takes none keeps its
// value. first: the pixel's first sample, which starts it afresh.
template <class Trace>
inline void adaptive_pixel(orvRT_framebuffer& fb, Trace&& trace, orvRay* ray, int x, int y, bool first,
                           std::uint32_t frame_seed)
{
    const std::int64_t k = std::int64_t(y) * fb.image_width + x;
    float* p = fb.accumulation + 3 * k;
    const int n = first ? 0 : int(fb.sample_count[k]);
    const int m = !first && fb.rates_valid ? orvRT_samples_of_rate(fb.sample_rate[k], x, y, frame_seed) : 1;
    float c[3];
    const std::uint64_t start = m > 0 ? __rdtsc() : 0;
    for (int j = 0; j < m; ++j) {
        const int si = n + 1 + j;
        reseed(ray, x, y, frame_seed + std::uint32_t(j) * 0x9E3779B9u);
        float dx, dy;
        sample_position(ray, si, &dx, &dy);
        if (ray->thread) ray->thread->sample = si;
        const bool got = trace(ray, c, double(x), double(fb.image_height - 1 - y), double(dx), double(dy));
        accumulate(p, c, got, si, false);
        const float g = grey(c, got);
        float& q = fb.square_mean[k];
        q = si <= 1 ? g * g : q + (g * g - q) / float(si);
    }
    if (m > 0) {
        const float cycles = float(__rdtsc() - start);
        fb.sample_cost[k] = n > 0 ? (fb.sample_cost[k] * float(n) + cycles) / float(n + m) : cycles / float(m);
        fb.sample_count[k] = float(n + m);
        fb.convert_pixel(p, fb.display + 3 * k);
    }
}

template <class Trace>
void render_plain(orvRT_framebuffer& fb, Trace&& trace, orvRay* ray, orvScene* scene, const orvRT_tile& tile,
                  int thread_index, int pass, std::uint32_t frame_seed)
{
    const int s = pass < 1 ? 1 : pass;
    const int w = fb.image_width, h = fb.image_height;
    tile_started(fb, scene, thread_index);
    if (fb.adaptive()) {
        for (int y = tile.y0; y < tile.y1; ++y) {
            for (int x = tile.x0; x < tile.x1; ++x) adaptive_pixel(fb, trace, ray, x, y, s <= 1, frame_seed);
            progress(fb, scene, thread_index, y);
            if (fb.pass_aborted()) return;
        }
        return;
    }
    float dx, dy;
    sample_position(ray, s, &dx, &dy);
    const bool replace = fb.no_accumulation != 0;
    float c[3];
    for (int y = tile.y0; y < tile.y1; ++y) {
        for (int x = tile.x0; x < tile.x1; ++x) {
            reseed(ray, x, y, frame_seed);
            const bool got = trace(ray, c, double(x), double(h - 1 - y), double(dx), double(dy));
            const std::int64_t i = 3 * (std::int64_t(y) * w + x);
            accumulate(fb.accumulation + i, c, got, s, replace);
            fb.convert_pixel(fb.accumulation + i, fb.display + i);
        }
        progress(fb, scene, thread_index, y);
        if (fb.pass_aborted()) return;
    }
}

// Converts the pixel at (x, y) and does the fill that pass p asks for while its sample is
// the pixel's first; shared by the pass and by the reconversion.
inline void finish_interleaved_pixel(orvRT_framebuffer& fb, const orvRT_tile& tile, int x, int y, int bx, int by,
                                     int pass, int s, int ox, int oy)
{
    const int w = fb.image_width;
    const std::int64_t i = 3 * (std::int64_t(y) * w + x);
    const bool fill = s == 1 && pass <= 4;
    if (s == 1 && fb.float_output) {
        if (fill && pass == 1) fill_block(fb.accumulation, w, tile, x, y, bx, by, 4);
        else if (fill) fill_block(fb.accumulation, w, tile, x, y, bx + (ox & ~1), by + (oy & ~1), 2);
        return;
    }
    fb.convert_pixel(fb.accumulation + i, fb.display + i);
    if (fill && pass == 1) fill_block(fb.display, w, tile, x, y, bx, by, 4);
    else if (fill) fill_block(fb.display, w, tile, x, y, bx + (ox & ~1), by + (oy & ~1), 2);
}

// The pixel of block (bx, by) that pass p samples. While the sample is the first, a block
// cut by the tile's edge samples its nearest pixel inside, so the first pass still
// covers every pixel; later passes skip the positions outside.
inline bool interleaved_pixel(const orvRT_tile& tile, int bx, int by, int ox, int oy, int s, int* x, int* y)
{
    *x = bx + ox;
    *y = by + oy;
    if (*x >= tile.x1 || *y >= tile.y1) {
        if (s != 1) return false;
        *x = std::min(*x, tile.x1 - 1);
        *y = std::min(*y, tile.y1 - 1);
    }
    return true;
}

template <class Trace>
void render_interleaved(orvRT_framebuffer& fb, Trace&& trace, orvRay* ray, orvScene* scene, const orvRT_tile& tile,
                        int thread_index, int pass, std::uint32_t frame_seed)
{
    if (pass < 1) pass = 1;
    const int s = (pass + 15) / 16;
    const int ox = ORV_RT_INTERLEAVE_X[pass % 16], oy = ORV_RT_INTERLEAVE_Y[pass % 16];
    const int w = fb.image_width, h = fb.image_height;
    float dx, dy;
    sample_position(ray, s, &dx, &dy);
    tile_started(fb, scene, thread_index);
    const bool adaptive = fb.adaptive();
    float c[3];
    for (int by = tile.y0; by < tile.y1; by += 4) {
        for (int bx = tile.x0; bx < tile.x1; bx += 4) {
            int x, y;
            if (!interleaved_pixel(tile, bx, by, ox, oy, s, &x, &y)) continue;
            if (adaptive && s > 1) {
                adaptive_pixel(fb, trace, ray, x, y, false, frame_seed);
                continue;
            }
            reseed(ray, x, y, frame_seed);
            const std::uint64_t start = adaptive ? __rdtsc() : 0;
            const bool got = trace(ray, c, double(x), double(h - 1 - y), double(dx), double(dy));
            const std::int64_t k = std::int64_t(y) * w + x;
            accumulate(fb.accumulation + 3 * k, c, got, s, false);
            if (adaptive) {
                // The first sweep: one sample a pixel, which the later ones count on.
                const float g = grey(c, got);
                fb.sample_count[k] = 1.0f;
                fb.square_mean[k] = g * g;
                fb.sample_cost[k] = float(__rdtsc() - start);
            }
            finish_interleaved_pixel(fb, tile, x, y, bx, by, pass, s, ox, oy);
        }
        progress(fb, scene, thread_index, std::min(by + 3, tile.y1 - 1));
        if (fb.pass_aborted()) return;
    }
}

}  // namespace orvRT_tiles

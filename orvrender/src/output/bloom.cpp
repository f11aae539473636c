// The "orv_bloom" output shader.
#include "output/bloom.h"

#include <orv/codes.h>
#include <orv/material.h>
#include <orv/message.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Describes the bloom driver to the engine: object size, construction in memory the engine
// supplies, and the parameter table. The table's order must match the order of the driver's
// fields, because the engine writes the values in place; a new parameter needs a field, a row and
// a higher count.
struct orvBloom_installer final : orvInstaller {
    int object_size() override { return static_cast<int>(sizeof(orvBloom_driver)); }
    void* construct_object(void*, void* memory) override { return memory ? new (memory) orvBloom_driver : nullptr; }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override
    {
        // The ORV_TYPE_NONE row ends the table and is not included in parameter_count.
        static const orvInstaller_parameter table[] = {
            {ORV_TYPE_FLOAT, "radius", "glow radius in pixels"},
            {ORV_TYPE_FLOAT, "intensity", "glow intensity"},
            {ORV_TYPE_FLOAT, "vignetting_intensity", "vignetting intensity"},
            {ORV_TYPE_NONE, "", ""},
        };
        return table;
    }
    int parameter_count() override { return 3; }
};

// One-dimensional kernel of the display's blur (k = 256 narrow, 16 wide) for radius r,
// taps -n..n, scaled to sum to 1 so that flat areas keep their value.
std::vector<float> blurKernel(float r, float k)
{
    // Rounding up gives a fractional radius a partly weighted outer tap: r = 2.5 gives n = 3, and
    // the clamp below scales the tap at 3 by 2.5 - 2 = 0.5.
    const int n = static_cast<int>(std::ceil(r));
    std::vector<float> w(2 * n + 1);
    double sum = 0.0;
    for (int x = -n; x <= n; ++x) {
        const float ax = static_cast<float>(std::abs(x));
        float v = 1.0f;
        if (x != 0) {
            const float q = ax / r;
            // A larger k falls off faster. With r = 4 the first neighbour has q = 0.25, so its
            // weight is exp(-1), about 0.37, for k = 16 but only exp(-16) for k = 256.
            v = std::exp(-q * q * k) * std::clamp(r - (ax - 1.0f), 0.0f, 1.0f);
        }
        w[x + n] = v;
        sum += v;
    }
    for (float& v : w) v = static_cast<float>(v / sum);
    return w;
}

// Separable blur of an RGB image (3 floats per pixel), edges clamped.
void blur(const std::vector<float>& src, std::vector<float>& dst, std::vector<float>& scratch, int width,
          int height, const std::vector<float>& kernel)
{
    // The kernel has 2n + 1 entries, so halving its size gives n back and kernel[n] is the centre
    // tap.
    const int n = static_cast<int>(kernel.size() / 2);
    // Rows go from src to scratch, then columns from scratch to dst. All three must already hold
    // width * height * 3 floats, and scratch must be separate from the other two because
    // neighbours are still read after a pixel is written.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float s[3] = {0, 0, 0};
            for (int t = -n; t <= n; ++t) {
                const int xx = std::clamp(x + t, 0, width - 1);
                const float* p = &src[(std::size_t(y) * width + xx) * 3];
                const float w = kernel[t + n];
                s[0] += w * p[0];
                s[1] += w * p[1];
                s[2] += w * p[2];
            }
            float* q = &scratch[(std::size_t(y) * width + x) * 3];
            q[0] = s[0];
            q[1] = s[1];
            q[2] = s[2];
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float s[3] = {0, 0, 0};
            for (int t = -n; t <= n; ++t) {
                const int yy = std::clamp(y + t, 0, height - 1);
                const float* p = &scratch[(std::size_t(yy) * width + x) * 3];
                const float w = kernel[t + n];
                s[0] += w * p[0];
                s[1] += w * p[1];
                s[2] += w * p[2];
            }
            float* q = &dst[(std::size_t(y) * width + x) * 3];
            q[0] = s[0];
            q[1] = s[1];
            q[2] = s[2];
        }
}

}  // namespace

orvInstaller* orv_bloom_installer()
{
    static orvBloom_installer installer;
    return &installer;
}

int orv_bloom_apply(float* samples, int width, int height, int stride, float radius, float intensity,
                    float vignetting_intensity)
{
    if (!samples || width <= 0 || height <= 0 || stride < 3) return ORV_ERR_ARGUMENT;
    // Written as negated comparisons so that NaN is refused along with negative values.
    if (!(radius >= 0.0f) || !(intensity >= 0.0f)) return ORV_ERR_ARGUMENT;
    try {
        const std::size_t pixels = std::size_t(width) * height;
        if (intensity > 0.0f && radius > 0.0f) {
            // The colour is copied into packed RGB first, since the blur knows no stride.
            // Everything that allocates runs before the first write to samples, so running out of
            // memory leaves the image unchanged.
            std::vector<float> colour(pixels * 3), narrow(pixels * 3), wide(pixels * 3), scratch(pixels * 3);
            for (std::size_t p = 0; p < pixels; ++p)
                for (int c = 0; c < 3; ++c) colour[p * 3 + c] = samples[p * stride + c];
            // The cap bounds the cost: at 256 each pixel takes 513 taps per pass.
            const float r = std::min(radius, 256.0f);
            blur(colour, narrow, scratch, width, height, blurKernel(r, 256.0f));
            blur(colour, wide, scratch, width, height, blurKernel(r, 16.0f));
            const float keep = 1.0f - std::min(intensity, 1.0f);
            const float mix = std::min(intensity, 1.0f);
            for (std::size_t p = 0; p < pixels; ++p)
                for (int c = 0; c < 3; ++c) {
                    // The weights of both mixes sum to 1, so a flat image keeps its value. With
                    // colour 4, narrow 2, wide 1 and intensity 0.5, glow is 1.25 and the result is
                    // 2 + 0.625 = 2.625.
                    const float glow = narrow[p * 3 + c] * 0.25f + wide[p * 3 + c] * 0.75f;
                    samples[p * stride + c] = colour[p * 3 + c] * keep + glow * mix;
                }
        }
        // Runs after the mix, so the glow is darkened too. It needs no bloom: an intensity or
        // radius of 0 still reaches this step.
        if (vignetting_intensity > 0.0f) {
            const float vw = 1.7f;  // the display's vignette width
            for (int y = 0; y < height; ++y) {
                const float t = 1.0f - (y + 0.5f) / height;
                for (int x = 0; x < width; ++x) {
                    const float s = (x + 0.5f) / width;
                    // The darkening is 0 at the centre and grows slowly before rising near the
                    // border. At intensity 1 it is about 0.67 at the middle of an edge and 0.94 in
                    // a corner; the limit of 1 keeps the factor below from turning negative.
                    const float v = std::min(
                        1.0f, std::sqrt(std::pow(std::fabs((s - 0.5f) * vw), 5.0f) +
                                        std::pow(std::fabs((t - 0.5f) * vw), 5.0f)) *
                                  vignetting_intensity);
                    float* p = samples + (std::size_t(y) * width + x) * stride;
                    p[0] *= 1.0f - v;
                    p[1] *= 1.0f - v;
                    p[2] *= 1.0f - v;
                }
            }
        }
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_warning("Not enough memory for bloom on a %d x %d image\n", width, height);
        return ORV_ERR_MEMORY;
    }
}

// Pixel evaluators of the "bsm" image sampler: each render thread turns subpixels into cell
// values through one of these, over its own primary ray. Used by orvBsm_block and orvBsm_sampler.
#pragma once

#include <cstdint>
#include <vector>

struct orvRay;
struct orvOptions;

// The per-subpixel random seed: (x³ − y)·1023 + y²·65537 in wrapping 32-bit arithmetic, so
// a subpixel evaluated again gets the same jitter.
inline int orvBsm_seed(int x, int y)
{
    const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    return static_cast<int>((ux * ux * ux - uy) * 1023u + uy * uy * 65537u);
}

struct orvBsm_pixel_evaluator {
    // x, y: absolute subpixel coordinates; out: the cell's floats. Returns the floats written.
    virtual int evaluate(float* out, int x, int y) = 0;
    virtual ~orvBsm_pixel_evaluator() = default;
};

// Converts subpixel coordinates to the image positions the engine's primary rays take.
struct orvBsm_ray_evaluator : orvBsm_pixel_evaluator {
    orvRay* ray;
    double subpixel;   // 1 / subpixels per pixel
    orvBsm_ray_evaluator(orvRay* r, const orvOptions* o);
    // Seeds the thread's generator for (x, y) and traces at offset (dx, dy) inside it.
    void begin(int x, int y);
    bool trace(float* out, int x, int y, double dx, double dy);
};

struct orvBsm_rgb_evaluator : orvBsm_ray_evaluator {
    using orvBsm_ray_evaluator::orvBsm_ray_evaluator;
    int evaluate(float* out, int x, int y) override;
};

struct orvBsm_jittered_rgb_evaluator : orvBsm_ray_evaluator {
    float jitter, jitter_offset;
    orvBsm_jittered_rgb_evaluator(orvRay* r, const orvOptions* o);
    int evaluate(float* out, int x, int y) override;
};

struct orvBsm_output_evaluator : orvBsm_ray_evaluator {
    int output_mask, floats;
    // What the pass buffer appends for a ray: the clown colour and four floats per render
    // layer, however many layers the scene has.
    std::vector<float> extra;
    float jitter = 0.0f, jitter_offset = 0.5f;
    bool jittered = false;
    orvBsm_output_evaluator(orvRay* r, const orvOptions* o, bool jitter_on);
    int evaluate(float* out, int x, int y) override;
};

struct orvBsm_jittered_output_evaluator : orvBsm_output_evaluator {
    orvBsm_jittered_output_evaluator(orvRay* r, const orvOptions* o) : orvBsm_output_evaluator(r, o, true) {}
};

// Binary max-heap from index 1 of (key, interval) pairs; a push onto a full heap overwrites
// its last entry.
struct orvBsm_time_heap {
    struct Entry {
        float key;
        float* record;
    };
    Entry* entries = nullptr;   // capacity + 1 entries, index 0 unused
    int capacity = 0;
    int count = 0;
    void push(float key, float* record);
    bool pop(float* key, float** record);
};

// Colour averaged over the shutter interval with adaptive time sampling.
struct orvBsm_motion_blur_evaluator : orvBsm_ray_evaluator {
    float jitter, jitter_offset;
    float weights[3];
    int budget;                  // n time samples per subpixel
    float t0, t1, inverse_span;
    int intervals;               // k
    float interval_length;
    orvBsm_time_heap heap;
    float* storage = nullptr;    // 2n records of 8 floats
    int used = 0;
    int samples_taken = 0;       // of the last evaluation
    orvBsm_motion_blur_evaluator(orvRay* r, const orvOptions* o);
    ~orvBsm_motion_blur_evaluator() override;
    bool ready() const { return storage && heap.entries; }
    int evaluate(float* out, int x, int y) override;

private:
    void sample_at(float* out, int x, int y, float t);
    float* new_record();
};

// The evaluator the options ask for (null when out of memory); delete with delete.
orvBsm_pixel_evaluator* orvBsm_new_pixel_evaluator(orvRay* ray);
orvBsm_pixel_evaluator* orvBsm_new_pixel_evaluator(orvRay* ray, const orvOptions* options);

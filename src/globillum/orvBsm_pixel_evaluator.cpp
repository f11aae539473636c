// Pixel evaluators: plain and jittered colour, all selected outputs, and colour with motion
// blur over the shutter interval with adaptive time sampling.
#include "globillum/orvBsm_pixel_evaluator.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/message.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

// Not every engine build carries the extra per-pixel values; bit 256 then appends nothing.
int orv_pixel_buffer_get(orvRay* ray, float* out) __attribute__((weak));

namespace {

// Null when the ray or its scene is null; the one-argument factory passes that on, and the
// two-argument one then answers with null.
const orvOptions* optionsOf(orvRay* ray)
{
    return ray && ray->scene ? static_cast<const orvOptions*>(orv_info(ray->scene, ORV_INFO_OPTIONS)) : nullptr;
}

// Without a thread the draw is 0.5, which puts a jittered sample exactly in the middle: jitter ·
// 0.5 + (1 − jitter) · 0.5 = 0.5.
float drawn(orvRay* ray)
{
    return ray->thread ? ray->thread->random.next() : 0.5f;
}

// Sum of the absolute channel differences, each times its weight. The motion blur evaluator
// multiplies it by an interval's length to rank the interval for bisection.
float weightedChange(const float* a, const float* b, const float* w)
{
    return std::fabs(b[0] - a[0]) * w[0] + std::fabs(b[1] - a[1]) * w[1] + std::fabs(b[2] - a[2]) * w[2];
}

}  // namespace

orvBsm_ray_evaluator::orvBsm_ray_evaluator(orvRay* r, const orvOptions* o)
    : ray(r), subpixel(1.0 / (o && o->subpixels > 0 ? o->subpixels : 1))
{
}

// Must run before the first drawn() of a subpixel; otherwise its jitter would depend on what the
// thread had evaluated before. trace() does not reseed, so after one begin() the time samples of a
// subpixel each draw fresh offsets.
void orvBsm_ray_evaluator::begin(int x, int y)
{
    if (ray->thread) {
        ray->thread->random.seed(orvBsm_seed(x, y));
        ray->thread->light_components = 0;
    }
}

// False means that there is no value, and the callers then write zeros themselves. With 4
// subpixels per pixel, x = 5 and dx = 0.5 become image position 1.25 and offset 0.125.
bool orvBsm_ray_evaluator::trace(float* out, int x, int y, double dx, double dy)
{
    // The engine's primary rays take image pixels; a subpixel is 1/h of one.
    const bool valued = ray->trace_primary(out, x * subpixel, y * subpixel, dx * subpixel, dy * subpixel);
    // A sample that is not finite would spread through the filter and every refinement
    // test; it counts as black.
    if (valued && !(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2])))
        out[0] = out[1] = out[2] = 0.0f;
    // A sample blackened above still returns true, so the output evaluator goes on to write its
    // hit and distance values.
    return valued;
}

int orvBsm_rgb_evaluator::evaluate(float* out, int x, int y)
{
    begin(x, y);
    if (!trace(out, x, y, 0.5, 0.5)) out[0] = out[1] = out[2] = 0.0f;
    return 3;
}

// jitter_offset is computed from jitter, so jitter has to stay declared first in the struct. A
// jitter of 0.5 gives offset 0.25: draws of 0 and 1 land at 0.25 and 0.75, centred in the
// subpixel.
orvBsm_jittered_rgb_evaluator::orvBsm_jittered_rgb_evaluator(orvRay* r, const orvOptions* o)
    : orvBsm_ray_evaluator(r, o), jitter(o ? o->jitter : 0.0f), jitter_offset((1.0f - jitter) * 0.5f)
{
}

int orvBsm_jittered_rgb_evaluator::evaluate(float* out, int x, int y)
{
    begin(x, y);
    // dx takes the first draw after the seed and dy the second; swapping them would change the
    // sample pattern.
    const double dx = jitter * drawn(ray) + jitter_offset;
    const double dy = jitter * drawn(ray) + jitter_offset;
    if (!trace(out, x, y, dx, dy)) out[0] = out[1] = out[2] = 0.0f;
    return 3;
}

orvBsm_output_evaluator::orvBsm_output_evaluator(orvRay* r, const orvOptions* o, bool jitter_on)
    : orvBsm_ray_evaluator(r, o), output_mask(o ? o->output_mask : 1), floats(o && o->floats_per_pixel > 0 ? o->floats_per_pixel : 3)
{
    // Room for 3 floats plus 4 per layer: two layers give 11.
    const int layers = r && r->scene ? orv_object_render_layer_count(r->scene) : 0;
    extra.assign(std::size_t(3 + 4 * std::max(layers, 0)), 0.0f);
    if (jitter_on && o) {
        jittered = true;
        jitter = o->jitter;
        jitter_offset = (1.0f - jitter) * 0.5f;
    }
}

int orvBsm_output_evaluator::evaluate(float* out, int x, int y)
{
    begin(x, y);
    double dx = 0.5, dy = 0.5;
    if (jittered) {
        dx = jitter * drawn(ray) + jitter_offset;
        dy = jitter * drawn(ray) + jitter_offset;
    }
    // The trace writes three floats; a cell without the colour bit may hold fewer.
    float colour[3];
    // Without a value the whole cell is zeroed, not just the colour, because later stages read all
    // its floats.
    if (!trace(colour, x, y, dx, dy)) {
        std::memset(out, 0, sizeof(float) * floats);
        return floats;
    }
    // A ray can return a colour without a hit; the distance is then negative and the geometric
    // outputs below are written as 0.
    const bool hit = ray->hit.distance >= 0.0;
    int n = 0;
    // Values past the cell's size are dropped, so a mask asking for more than floats_per_pixel is
    // cut short.
    auto put = [&](float v) {
        if (n < floats) out[n++] = v;
    };
    // Outputs are packed in the order of these tests, so a value's place depends on the lower bits
    // set: mask 5 puts the distance at index 3, mask 4 alone at index 0.
    if (output_mask & 1)
        for (float c : colour) put(c);
    if (output_mask & 2) put(hit ? 1.0f : 0.0f);
    if (output_mask & 4) put(hit ? static_cast<float>(ray->hit.distance) : 0.0f);
    if (output_mask & 8)
        for (int k = 0; k < 3; ++k) put(hit ? static_cast<float>(ray->hit.N[k]) : 0.0f);
    if (output_mask & 16)
        for (int k = 0; k < 3; ++k) put(0.0f);
    // This engine leaves no light components in the ray state: the three light outputs
    // have nothing that belongs to the ray and stay black.
    for (int bit : {32, 64, 128})
        if (output_mask & bit)
            for (int k = 0; k < 3; ++k) put(0.0f);
    if ((output_mask & 256) && orv_pixel_buffer_get && n < floats) {
        const int got = std::min(orv_pixel_buffer_get(ray, extra.data()), int(extra.size()));
        for (int k = 0; k < got; ++k) put(extra[k]);
    }
    while (n < floats) out[n++] = 0.0f;
    // n equals floats here, whatever the mask selected.
    return n;
}

// ---- time heap --------------------------------------------------------------------------------

void orvBsm_time_heap::push(float key, float* record)
{
    if (capacity <= 0) return;
    int i = count < capacity ? ++count : count;   // full: the last entry is overwritten
    entries[i] = {key, record};
    // Sift up: a parent with a smaller key changes places with the new entry. Equal keys stay put.
    while (i > 1 && entries[i / 2].key < entries[i].key) {
        const Entry t = entries[i / 2];
        entries[i / 2] = entries[i];
        entries[i] = t;
        i /= 2;
    }
}

// Takes the root, then lets the last entry sink from the hole. Keys 9, 7, 8, 3 return 9; the hole
// moves to index 3 under the larger child 8, and 3 fills it, leaving 8, 7, 3. An empty heap
// returns false and leaves the outputs untouched.
bool orvBsm_time_heap::pop(float* key, float** record)
{
    if (count <= 0) return false;
    *key = entries[1].key;
    *record = entries[1].record;
    // Copied before the sinking starts, as its slot no longer belongs to the heap once count
    // drops.
    const Entry moved = entries[count--];
    int i = 1;
    for (;;) {
        int child = 2 * i;
        if (child > count) break;
        if (child + 1 <= count && entries[child + 1].key > entries[child].key) ++child;
        if (moved.key > entries[child].key) break;
        entries[i] = entries[child];
        i = child;
    }
    if (count >= 1) entries[i] = moved;
    return true;
}

// ---- motion blur ------------------------------------------------------------------------------

orvBsm_motion_blur_evaluator::orvBsm_motion_blur_evaluator(orvRay* r, const orvOptions* o)
    : orvBsm_ray_evaluator(r, o)
{
    // The options must not be null here; the factory checks them first.
    jitter = o->jitter;
    jitter_offset = (1.0f - jitter) * 0.5f;
    weights[0] = o->time_weights[0];
    weights[1] = o->time_weights[1];
    // The record has two time weights; blue takes green's.
    weights[2] = o->time_weights[1];
    budget = o->time_samples;
    t0 = o->shutter_open;
    t1 = o->shutter_close;
    inverse_span = t1 > t0 ? 1.0f / (t1 - t0) : 0.0f;
    // Initial intervals: about span / min_time_step, but at most budget − 1, since k intervals
    // cost k + 1 samples. Span 1, step 0.25 and budget 8 give f = 3 and 4 intervals, leaving 3
    // samples for bisection. Without a minimum step the budget is spent evenly and nothing is
    // bisected.
    const int f = o->min_time_step > 0.0f ? static_cast<int>((t1 - t0) / o->min_time_step - 0.5f) : budget;
    intervals = budget < f + 2 ? budget - 1 : f + 1;
    if (intervals < 1) intervals = 1;
    interval_length = (t1 - t0) / intervals;
    // Each bisection takes one sample and two records, and the parent's record is not reused, so 2
    // · budget + 2 covers the initial intervals and all the bisections.
    const int records = 2 * (budget > 1 ? budget : 1) + 2;
    // Record layout: start time, length, colour at the start (2 to 4), colour at the end (5 to 7).
    // A failed allocation leaves a null that ready() reports.
    storage = new (std::nothrow) float[8 * static_cast<std::size_t>(records)];
    heap.entries = new (std::nothrow) orvBsm_time_heap::Entry[records + 1];
    heap.capacity = records;
}

orvBsm_motion_blur_evaluator::~orvBsm_motion_blur_evaluator()
{
    delete[] storage;
    delete[] heap.entries;
}

// Hands out records in sequence; none is returned singly, and evaluate() resets used for each
// subpixel.
float* orvBsm_motion_blur_evaluator::new_record()
{
    if (used >= heap.capacity) return nullptr;
    return storage + 8 * used++;
}

void orvBsm_motion_blur_evaluator::sample_at(float* out, int x, int y, float t)
{
    if (ray->thread) ray->thread->time = t;
    double dx = 0.5, dy = 0.5;
    if (jitter != 0.0f) {
        dx = jitter * drawn(ray) + jitter_offset;
        dy = jitter * drawn(ray) + jitter_offset;
    }
    if (!trace(out, x, y, dx, dy)) out[0] = out[1] = out[2] = 0.0f;
    ++samples_taken;
}

int orvBsm_motion_blur_evaluator::evaluate(float* out, int x, int y)
{
    samples_taken = 0;
    if (ray->thread) ray->thread->moving_objects = 0;
    begin(x, y);
    float first[3];
    sample_at(first, x, y, t0);
    // moving_objects was cleared before the first trace. If it is still zero, one sample at t0
    // stands for the whole shutter interval.
    if ((ray->thread && !ray->thread->moving_objects) || budget <= 1 || !ready()) {
        std::memcpy(out, first, sizeof first);
        return 3;
    }
    used = 0;
    heap.count = 0;
    const float* previous = first;
    for (int j = 1; j <= intervals; ++j) {
        float* r = new_record();
        r[0] = t0 + (j - 1) * interval_length;
        r[1] = interval_length;
        std::memcpy(r + 2, previous, 3 * sizeof(float));
        // The last end point is t1 itself, not a sum that rounding could shift.
        sample_at(r + 5, x, y, j == intervals ? t1 : t0 + j * interval_length);
        heap.push(weightedChange(r + 2, r + 5, weights) * r[1], r);
        previous = r + 5;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    auto add = [&](const float* r) {
        for (int k = 0; k < 3; ++k) sum[k] += (double(r[2 + k]) + r[5 + k]) * r[1];
    };
    while (samples_taken < budget) {
        float key;
        float* r;
        if (!heap.pop(&key, &r)) break;
        // The popped key is the largest, so a negative one means that no interval left is worth
        // splitting. r has already left the heap and must be added by hand.
        if (key < 0.0f) {
            add(r);
            break;
        }
        float* a = new_record();
        float* b = new_record();
        if (!a || !b) {
            add(r);
            break;
        }
        const float d = r[1] * 0.5f;
        float middle[3];
        // One sample serves as the end of the first half and the start of the second.
        sample_at(middle, x, y, r[0] + d);
        a[0] = r[0];
        a[1] = d;
        std::memcpy(a + 2, r + 2, 3 * sizeof(float));
        std::memcpy(a + 5, middle, 3 * sizeof(float));
        b[0] = r[0] + d;
        b[1] = d;
        std::memcpy(b + 2, middle, 3 * sizeof(float));
        std::memcpy(b + 5, r + 5, 3 * sizeof(float));
        heap.push(weightedChange(a + 2, a + 5, weights) * d, a);
        heap.push(weightedChange(b + 2, b + 5, weights) * d, b);
    }
    float key;
    float* r;
    while (heap.pop(&key, &r)) add(r);
    // Trapezoid rule, with the half applied once here. Colours 0, 1, 1 over two halves of a unit
    // span sum to 0.5 + 1 = 1.5, giving 0.75.
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(sum[k] * 0.5 * inverse_span);
    return 3;
}

// ---- factory ---------------------------------------------------------------------------------

orvBsm_pixel_evaluator* orvBsm_new_pixel_evaluator(orvRay* ray)
{
    return orvBsm_new_pixel_evaluator(ray, optionsOf(ray));
}

orvBsm_pixel_evaluator* orvBsm_new_pixel_evaluator(orvRay* ray, const orvOptions* o)
{
    if (!ray || !o) return nullptr;
    if (o->motion_blur) {
        if (o->output_mask != 1) orv_warning("motion blur sampling currently requires rgb output\n");
        auto* e = new (std::nothrow) orvBsm_motion_blur_evaluator(ray, o);
        // The constructor cannot return a failure, so its allocations are checked here.
        if (e && !e->ready()) {
            delete e;
            return nullptr;
        }
        return e;
    }
    const bool jittered = o->jitter > 0.0f;   // false for NaN too
    if (o->output_mask == 1) {
        if (jittered) return new (std::nothrow) orvBsm_jittered_rgb_evaluator(ray, o);
        return new (std::nothrow) orvBsm_rgb_evaluator(ray, o);
    }
    if (jittered) return new (std::nothrow) orvBsm_jittered_output_evaluator(ray, o);
    return new (std::nothrow) orvBsm_output_evaluator(ray, o, false);
}

// Pixel reconstruction filters and orv_pixel_filter_eval1d.
#include "output/pixel_filter.h"

#include "core/scene_data.h"

#include <orv/codes.h>
#include <orv/message.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <strings.h>

namespace {

// The un-normalised shapes on t = x / radius in [-1, 1].
double shape(orvPixel_filter filter, double t)
{
    const double a = std::fabs(t);
    if (a > 1.0) return 0.0;
    switch (filter) {
    case orvPixel_filter::BOX: return 1.0;
    case orvPixel_filter::TRIANGLE: return 1.0 - a;
    case orvPixel_filter::GAUSS: {
        // Standard deviation of half the radius, shifted so the edge meets zero.
        return std::exp(-2.0 * a * a) - std::exp(-2.0);
    }
    case orvPixel_filter::MITCHELL: {
        // B = C = 1/3 on [0, 2].
        const double B = 1.0 / 3.0, C = 1.0 / 3.0;
        const double s = 2.0 * a;
        if (s < 1.0)
            return ((12 - 9 * B - 6 * C) * s * s * s + (-18 + 12 * B + 6 * C) * s * s + (6 - 2 * B)) / 6.0;
        return ((-B - 6 * C) * s * s * s + (6 * B + 30 * C) * s * s + (-12 * B - 48 * C) * s +
                (8 * B + 24 * C)) / 6.0;
    }
    }
    return 0.0;
}

// Integral of the shape over t in [a, b] (composite Simpson; the shapes are piecewise
// polynomials or smooth, and 64 intervals are far below float precision for them).
double integrateShape(orvPixel_filter filter, double a, double b)
{
    if (b <= a) return 0.0;
    if (a < -1.0) a = -1.0;
    if (b > 1.0) b = 1.0;
    if (b <= a) return 0.0;
    // The kinks at 0 (triangle) and ±0.5 (Mitchell) are split at, so Simpson stays exact-ish.
    const double cuts[] = {-0.5, 0.0, 0.5};
    double sum = 0.0, lo = a;
    for (double c : cuts) {
        if (c > lo && c < b) {
            const double hi = c;
            const int n = 64;
            const double h = (hi - lo) / n;
            double s = shape(filter, lo) + shape(filter, hi);
            for (int i = 1; i < n; ++i) s += shape(filter, lo + i * h) * (i % 2 ? 4.0 : 2.0);
            sum += s * h / 3.0;
            lo = hi;
        }
    }
    const int n = 64;
    const double h = (b - lo) / n;
    double s = shape(filter, lo) + shape(filter, b);
    for (int i = 1; i < n; ++i) s += shape(filter, lo + i * h) * (i % 2 ? 4.0 : 2.0);
    sum += s * h / 3.0;
    return sum;
}

}  // namespace

bool orv_pixel_filter_from_name(const char* name, orvPixel_filter* out)
{
    if (!name) return false;
    struct { const char* name; orvPixel_filter filter; } const names[] = {
        {"box", orvPixel_filter::BOX},           {"triangle", orvPixel_filter::TRIANGLE},
        {"gauss", orvPixel_filter::GAUSS},       {"gaussian", orvPixel_filter::GAUSS},
        {"mitchell", orvPixel_filter::MITCHELL},
    };
    for (const auto& n : names)
        if (!strcasecmp(name, n.name)) {
            *out = n.filter;
            return true;
        }
    return false;
}

double orv_pixel_filter_value(orvPixel_filter filter, double width, double x)
{
    if (!(width > 0.0)) return 0.0;
    const double radius = width * 0.5;
    // ∫ f(x) dx = radius · ∫ shape(t) dt over [-1, 1].
    const double norm = radius * integrateShape(filter, -1.0, 1.0);
    return norm > 0.0 ? shape(filter, x / radius) / norm : 0.0;
}

int orv_pixel_filter_table(orvPixel_filter filter, double width, int subpixels, int n, float* table)
{
    if (n <= 0 || !table || subpixels <= 0 || !(width > 0.0)) return ORV_ERR_ARGUMENT;
    const double radius = width * 0.5;
    const double centre = n * 0.5;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        // Cell k covers [k, k + 1) subpixels, i.e. these pixels from the centre.
        const double a = (k - centre) / subpixels, b = (k + 1 - centre) / subpixels;
        const double w = integrateShape(filter, a / radius, b / radius);
        table[k] = static_cast<float>(w);
        sum += w;
    }
    if (!(sum > 0.0)) {
        // A filter narrower than the table's resolution: all weight on the middle cells.
        for (int k = 0; k < n; ++k) table[k] = 0.0f;
        if (n % 2) {
            table[n / 2] = 1.0f;
        } else {
            table[n / 2 - 1] = table[n / 2] = 0.5f;
        }
        return ORV_OK;
    }
    for (int k = 0; k < n; ++k) table[k] = static_cast<float>(table[k] / sum);
    return ORV_OK;
}

int orv_pixel_filter_eval1d(orvScene* scene, int n, float* table)
{
    if (!scene || n <= 0 || !table) return ORV_ERR_ARGUMENT;
    char name[sizeof(scene->options.filter) + 1] = {};
    std::memcpy(name, scene->options.filter, sizeof(scene->options.filter));
    orvPixel_filter filter = orvPixel_filter::GAUSS;
    if (name[0] && !orv_pixel_filter_from_name(name, &filter))
        orv_warning("Unknown pixel filter \"%s\", using \"gauss\"\n", name);
    double width = scene->options.filter_width;
    if (!(width >= 1.0)) width = 1.0;  // the narrowest filter is one pixel wide
    const int subpixels = scene->options.subpixels > 0 ? scene->options.subpixels : 1;
    return orv_pixel_filter_table(filter, width, subpixels, n, table);
}

int orv_pixel_filter_inverse(orvScene* scene, int n, float* table)
{
    if (!scene || n < 2 || !table) return ORV_ERR_ARGUMENT;
    char name[sizeof(scene->options.filter) + 1] = {};
    std::memcpy(name, scene->options.filter, sizeof(scene->options.filter));
    orvPixel_filter filter = orvPixel_filter::GAUSS;
    if (name[0] && !orv_pixel_filter_from_name(name, &filter))
        orv_warning("Unknown pixel filter \"%s\", using \"gauss\"\n", name);
    double width = scene->options.filter_width;
    if (!(width >= 1.0)) width = 1.0;
    const double radius = width * 0.5;
    // The running sum of the shape over fine cells; a negative lobe cannot be drawn from,
    // so it counts as no weight.
    constexpr int CELLS = 4096;
    std::vector<double> cdf(CELLS + 1, 0.0);
    for (int k = 0; k < CELLS; ++k) {
        const double t = -1.0 + (k + 0.5) * 2.0 / CELLS;
        cdf[k + 1] = cdf[k] + std::max(shape(filter, t), 0.0);
    }
    if (!(cdf[CELLS] > 0.0)) return ORV_ERR_ARGUMENT;
    int cell = 0;
    for (int i = 0; i < n; ++i) {
        const double target = cdf[CELLS] * i / (n - 1);
        while (cell < CELLS - 1 && cdf[cell + 1] < target) ++cell;
        const double span = cdf[cell + 1] - cdf[cell];
        const double f = span > 0.0 ? std::clamp((target - cdf[cell]) / span, 0.0, 1.0) : 0.0;
        const double t = -1.0 + (cell + f) * 2.0 / CELLS;
        table[i] = static_cast<float>(t * radius);
    }
    return ORV_OK;
}

// The coat-albedo tables, compiled in from the generator's output, and their lookups.
#include "shading/bsdf/coat_albedo.h"

#include "shading/bsdf/coat_albedo_tables.h"

#include <algorithm>

namespace {

using namespace orv_coat_tables;

#include "coat_albedo_tables.inc"   // kCoatE, kCoatAverage

// The lookups index these arrays without bounds checks, so a table generated for other grid sizes
// must stop the build.
static_assert(sizeof kCoatE / sizeof kCoatE[0] == std::size_t(kIorSlots) * kAlpha * kMu);
static_assert(sizeof kCoatAverage / sizeof kCoatAverage[0] == std::size_t(kIorSlots) * kAlpha);

struct Tables {
    const float* e = kCoatE;            // [slot][alpha][mu]
    const float* avg = kCoatAverage;    // [slot][alpha]
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// Grid position of v in [0, 1] over n points: index and fraction.
inline void locate(float v, int n, int& i, float& f)
{
    const float x = std::clamp(v, 0.0f, 1.0f) * (n - 1);
    // At v = 1, x is n - 1; capping the index at n - 2 makes the fraction 1 and keeps i + 1 inside
    // the grid.
    i = std::min(int(x), n - 2);
    f = x - i;
}

// Picks the two slots to blend: ior 1.55 gives 0.275 * 16 = 4.4, so slots 4 and 5 with f about
// 0.4.
inline void locateIor(float ior, int& s0, int& s1, float& f)
{
    // The no-Fresnel slot is never blended with its neighbour, the slot for kIorMax.
    if (ior <= 0.0f) {
        s0 = s1 = kIorSlots - 1;
        f = 0.0f;
        return;
    }
    int i;
    // A positive ior outside the range clamps to the nearest end.
    locate((ior - kIorMin) / (kIorMax - kIorMin), kIor, i, f);
    s0 = i;
    s1 = i + 1;
}

}  // namespace

float orv_coat_albedo(float mu, float alpha, float ior)
{
    const Tables& t = tables();
    int s0, s1, a, m;
    float fs, fa, fm;
    locateIor(ior, s0, s1, fs);
    locate(alpha, kAlpha, a, fa);
    locate(mu, kMu, m, fm);
    auto at = [&](int s, int ai, int mi) { return t.e[(std::size_t(s) * kAlpha + ai) * kMu + mi]; };
    auto slice = [&](int s) {
        const float e0 = at(s, a, m) * (1 - fm) + at(s, a, m + 1) * fm;
        const float e1 = at(s, a + 1, m) * (1 - fm) + at(s, a + 1, m + 1) * fm;
        return e0 * (1 - fa) + e1 * fa;
    };
    return s0 == s1 ? slice(s0) : slice(s0) * (1 - fs) + slice(s1) * fs;
}

// Interpolation is linear in alpha and ior, so blending stored averages equals averaging the
// blended E, up to rounding.
float orv_coat_albedo_average(float alpha, float ior)
{
    const Tables& t = tables();
    int s0, s1, a;
    float fs, fa;
    locateIor(ior, s0, s1, fs);
    locate(alpha, kAlpha, a, fa);
    auto at = [&](int s, int ai) { return t.avg[std::size_t(s) * kAlpha + ai]; };
    const float v0 = at(s0, a) * (1 - fa) + at(s0, a + 1) * fa;
    const float v1 = at(s1, a) * (1 - fa) + at(s1, a + 1) * fa;
    return v0 * (1 - fs) + v1 * fs;
}

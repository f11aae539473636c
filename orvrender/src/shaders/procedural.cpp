// Procedural patterns: improved gradient noise over a fixed permutation (so every machine
// and every run sees the same wood), its fractal sums, cellular noise, and the six patterns
// built on them.
#include "shaders/procedural.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The permutation, made once from a fixed seed.
const std::array<std::uint8_t, 512>& permutation()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together, so render threads can share the table without a lock.
    static const std::array<std::uint8_t, 512> p = [] {
        std::array<std::uint8_t, 512> t{};
        for (int i = 0; i < 256; ++i) t[i] = std::uint8_t(i);
        // The xorshift state must start nonzero: from zero each shift and xor gives zero again,
        // and the shuffle would lose its variety.
        std::uint32_t s = 0x2545F491u;
        // Fisher-Yates shuffle: entry i swaps with one at 0 to i, so each value from 0 to 255
        // stays in the table exactly once.
        for (int i = 255; i > 0; --i) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            std::swap(t[i], t[s % std::uint32_t(i + 1)]);
        }
        // The repeated half saves masking in orv_noise3. A table value plus a masked coordinate is
        // at most 255 + 255 = 510, and the + 1 neighbour reaches 511, the last index.
        for (int i = 0; i < 256; ++i) t[256 + i] = t[i];
        return t;
    }();
    return p;
}

// Quintic with zero first and second derivatives at 0 and 1, so neighbouring noise cells join
// without creases. fade(0.5) = 0.125 * 4 = 0.5.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float grad(int hash, float x, float y, float z)
{
    // The low four bits choose a gradient with two components of +1 or -1, and the result is its
    // dot product with the offset. Hash 0 gives x + y, hash 1 gives -x + y.
    const int h = hash & 15;
    const float u = h < 8 ? x : y, v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float lerp(float t, float a, float b) { return a + t * (b - a); }

std::uint32_t hash3(int x, int y, int z)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// 24 bits fit a float exactly, so the largest result, 16777215 / 16777216, stays below 1 and a
// feature offset stays inside its cell.
float unit(std::uint32_t h) { return float(h & 0xFFFFFFu) / float(0x1000000); }

}  // namespace

float orv_noise3(const orvV3& p)
{
    const auto& P = permutation();
    const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    // The mask also wraps negative cells: -0.25 has floor -1, cell 255 and fraction 0.75. The
    // pattern repeats every 256 units along each axis.
    const int X = int(fx) & 255, Y = int(fy) & 255, Z = int(fz) & 255;
    const float x = p.x - fx, y = p.y - fy, z = p.z - fz;
    const float u = fade(x), v = fade(y), w = fade(z);
    const int A = P[X] + Y, AA = P[A] + Z, AB = P[A + 1] + Z, B = P[X + 1] + Y, BA = P[B] + Z, BB = P[B + 1] + Z;
    const float n = lerp(w,
                         lerp(v, lerp(u, grad(P[AA], x, y, z), grad(P[BA], x - 1, y, z)),
                              lerp(u, grad(P[AB], x, y - 1, z), grad(P[BB], x - 1, y - 1, z))),
                         lerp(v, lerp(u, grad(P[AA + 1], x, y, z - 1), grad(P[BA + 1], x - 1, y, z - 1)),
                              lerp(u, grad(P[AB + 1], x, y - 1, z - 1), grad(P[BB + 1], x - 1, y - 1, z - 1))));
    return std::clamp(n, -1.0f, 1.0f);
}

float orv_fbm3(const orvV3& p, int octaves)
{
    // At least one octave keeps total above zero for the division at the end; a request for 0 is
    // treated as 1. Three octaves give total = 1.75.
    octaves = std::clamp(octaves, 1, 12);
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f, f = 1.0f;
    for (int i = 0; i < octaves; ++i) {
        // Each octave is shifted so the zeros at integer points do not line up.
        sum += amplitude * orv_noise3(p * f + orvV3(17.3f * i, 9.1f * i, 3.7f * i));
        total += amplitude;
        amplitude *= 0.5f;
        f *= 2.0f;
    }
    return sum / total;
}

void orv_cells3(const orvV3& p, float* f1, float* f2)
{
    // Each cell holds one feature point placed by its hash alone, so neighbouring sample points
    // agree on it. The home cell and its 26 neighbours are searched.
    const int cx = int(std::floor(p.x)), cy = int(std::floor(p.y)), cz = int(std::floor(p.z));
    float d1 = 1e9f, d2 = 1e9f;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, y = cy + dy, z = cz + dz;
                const std::uint32_t h = hash3(x, y, z);
                const orvV3 feature(float(x) + unit(h), float(y) + unit(h * 2654435761u), float(z) + unit(h * 40503u + 1u));
                const orvV3 d = feature - p;
                const float dist = std::sqrt(orv_dot(d, d));
                // The old nearest distance has to move to d2 before d1 is overwritten, otherwise
                // the second distance would be lost.
                if (dist < d1) d2 = d1, d1 = dist;
                else if (dist < d2) d2 = dist;
            }
    *f1 = d1;
    *f2 = d2;
}

float orv_procedural(int kind, const orvV3& p, int octaves)
{
    float t = 0.0f;
    switch (kind) {
    case ORV_PROCEDURAL_WOOD: {
        // Rings about the y axis, their radius wobbled by low noise, their edges sharpened.
        const orvV3 q = p + orvV3(orv_noise3(p * 0.7f), 0.0f, orv_noise3(p * 0.7f + orvV3(5.2f, 1.3f, 2.8f))) * 0.35f;
        // Only x and z enter the radius, so the rings run along y; the factor 6 sets six rings per
        // unit of radius.
        const float r = std::sqrt(q.x * q.x + q.z * q.z) * 6.0f + 0.15f * orv_noise3(p * 8.0f);
        const float ring = r - std::floor(r);
        // Peaks where one ring meets the next: ring 0 gives 1, 0.25 gives 0.125 and 0.5 gives 0.
        t = std::pow(std::fabs(2.0f * ring - 1.0f), 3.0f);
        break;
    }
    case ORV_PROCEDURAL_GRANITE: {
        // Speckles: high-frequency fractal noise pushed to the two colours.
        const float n = orv_fbm3(p * 12.0f, std::max(3, octaves));
        // The gain saturates early: noise of 0.2 already reaches 1 and -0.2 reaches 0, leaving
        // narrow transitions.
        t = std::clamp(0.5f + 2.5f * n, 0.0f, 1.0f);
        break;
    }
    case ORV_PROCEDURAL_MARBLE: {
        // Veins: a sine along x disturbed by turbulence.
        float turbulence = 0.0f, amplitude = 1.0f, f = 1.0f;
        for (int i = 0; i < 5; ++i, amplitude *= 0.5f, f *= 2.0f) turbulence += amplitude * std::fabs(orv_noise3(p * f * 2.0f));
        const float s = std::sin((p.x * 3.0f + 4.0f * turbulence) * ORV_PI);
        // A vein centre lies where the sine is zero and t is 1; at |s| = 0.5 it has dropped to
        // 0.0625.
        t = std::pow(1.0f - std::fabs(s), 4.0f);
        break;
    }
    case ORV_PROCEDURAL_NOISE:
        t = 0.5f + 0.5f * orv_noise3(p * 4.0f);
        break;
    case ORV_PROCEDURAL_FRACTAL:
        t = 0.5f + 0.5f * orv_fbm3(p * 4.0f, octaves);
        break;
    case ORV_PROCEDURAL_LEATHER: {
        // Cells of the grain with their grooves (second minus first distance small).
        float f1 = 0.0f, f2 = 0.0f;
        orv_cells3(p * 8.0f, &f1, &f2);
        // Full grain begins at a distance difference of 0.25. At 0 the groove gives t = 1, the
        // second colour.
        const float groove = std::clamp((f2 - f1) * 4.0f, 0.0f, 1.0f);
        t = 1.0f - groove * (0.85f + 0.15f * orv_noise3(p * 40.0f));
        break;
    }
    default: break;
    }
    // The finite test is needed besides the clamp, because std::clamp hands a NaN through
    // unchanged. An unknown kind arrives here with t still 0.
    return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

// The coat-albedo tables' builder: E(mu, alpha, ior) by stratified sampling of the visible
// normals and its exact hemispherical average over the piecewise-linear interpolant. The
// build runs the generator tool (orv_coat_tables) at build time; the engine compiles in its
// output.
#pragma once

#include "shading/bsdf/fresnel.h"
#include "shading/bsdf/ggx.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orv_coat_tables {

constexpr int kMu = 32, kAlpha = 32, kIor = 17;  // ior slot kIor - 1 ... see locateIor
constexpr float kIorMin = 1.0f, kIorMax = 3.0f;
constexpr int kIorSlots = kIor + 1;              // the last slot: no Fresnel

inline float albedo(float mu, float alpha, float ior)
{
    const orvV3 wo(std::sqrt(std::max(0.0f, 1.0f - mu * mu)), 0.0f, mu);
    if (alpha < ORV_GGX_DELTA_ALPHA) return ior > 0.0f ? orv_fresnel_dielectric(mu, ior) : 1.0f;
    constexpr int n = 16;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const orvV3 h = orv_ggx_sample_visible(wo, alpha, (i + 0.5f) / n, (j + 0.5f) / n);
            const orvV3 wi = orv_reflect(wo, h);
            if (wi.z <= 0.0f) continue;
            const float f = ior > 0.0f ? orv_fresnel_dielectric(orv_dot(wo, h), ior) : 1.0f;
            // f cos / pdf of a visible-normal sample.
            sum += f * orv_ggx_g2(wo, wi, alpha) / orv_ggx_g1(wo, alpha);
        }
    return float(sum / (n * n));
}

// e: [slot][alpha][mu]; avg: [slot][alpha].
inline void build(std::vector<float>& e, std::vector<float>& avg)
{
    e.assign(std::size_t(kIorSlots) * kAlpha * kMu, 0.0f);
    avg.assign(std::size_t(kIorSlots) * kAlpha, 0.0f);
    for (int s = 0; s < kIorSlots; ++s) {
        const float ior = s < kIor ? kIorMin + (kIorMax - kIorMin) * s / (kIor - 1) : -1.0f;
        for (int a = 0; a < kAlpha; ++a) {
            const float alpha = float(a) / (kAlpha - 1);
            float* row = &e[(std::size_t(s) * kAlpha + a) * kMu];
            for (int m = 0; m < kMu; ++m) row[m] = albedo(std::max(1e-4f, float(m) / (kMu - 1)), alpha, ior);
            // Exact integral of 2 E(mu) mu over the linear pieces.
            double sum = 0.0;
            for (int m = 0; m + 1 < kMu; ++m) {
                const double x0 = double(m) / (kMu - 1), x1 = double(m + 1) / (kMu - 1);
                sum += (x1 - x0) * (row[m] * (2 * x0 + x1) + row[m + 1] * (x0 + 2 * x1)) / 6.0;
            }
            avg[std::size_t(s) * kAlpha + a] = float(2.0 * sum);
        }
    }
}

}  // namespace orv_coat_tables

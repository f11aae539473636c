// The coat-albedo tables: E(mu, alpha, ior) by stratified sampling of the visible normals,
// and its exact hemispherical average over the piecewise-linear interpolant.
#include "shading/bsdf/coat_albedo.h"

#include "shading/bsdf/fresnel.h"
#include "shading/bsdf/ggx.h"

#include <vector>

namespace {

constexpr int kMu = 32, kAlpha = 32, kIor = 17;  // ior slot kIor - 1 ... see iorSlot
constexpr float kIorMin = 1.0f, kIorMax = 3.0f;
constexpr int kIorSlots = kIor + 1;              // the last slot: no Fresnel

struct Tables {
    std::vector<float> e;    // [slot][alpha][mu]
    std::vector<float> avg;  // [slot][alpha]
    Tables() : e(std::size_t(kIorSlots) * kAlpha * kMu), avg(std::size_t(kIorSlots) * kAlpha)
    {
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

    static float albedo(float mu, float alpha, float ior)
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
    i = std::min(int(x), n - 2);
    f = x - i;
}

inline void locateIor(float ior, int& s0, int& s1, float& f)
{
    if (ior <= 0.0f) {
        s0 = s1 = kIorSlots - 1;
        f = 0.0f;
        return;
    }
    int i;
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

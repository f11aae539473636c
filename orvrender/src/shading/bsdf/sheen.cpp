// The sheen albedo tables: E(mu, alpha) of the raw lobe by a fine midpoint rule over the
// hemisphere, then the same for the lobe bounded by the raw table, and the exact
// hemispherical average of the bounded table's piecewise-linear interpolant.
#include "shading/bsdf/sheen.h"

#include <array>

namespace {

constexpr int kMu = 32, kAlpha = 32;

struct Tables {
    std::array<float, kAlpha * kMu> raw, e;
    std::array<float, kAlpha> avg;

    Tables()
    {
        for (int a = 0; a < kAlpha; ++a) {
            float* row = &raw[std::size_t(a) * kMu];
            for (int m = 0; m < kMu; ++m) row[m] = albedo(std::max(1e-3f, float(m) / (kMu - 1)), a, false);
        }
        for (int a = 0; a < kAlpha; ++a) {
            float* row = &e[std::size_t(a) * kMu];
            for (int m = 0; m < kMu; ++m) row[m] = albedo(std::max(1e-3f, float(m) / (kMu - 1)), a, true);
            double sum = 0.0;
            for (int m = 0; m + 1 < kMu; ++m) {
                const double x0 = double(m) / (kMu - 1), x1 = double(m + 1) / (kMu - 1);
                sum += (x1 - x0) * (row[m] * (2 * x0 + x1) + row[m + 1] * (x0 + 2 * x1)) / 6.0;
            }
            avg[a] = float(2.0 * sum);
        }
    }

    static float alphaAt(int a) { return ORV_SHEEN_ALPHA_MIN + (1.0f - ORV_SHEEN_ALPHA_MIN) * a / (kAlpha - 1); }

    // The raw row of alpha slot a, interpolated in mu.
    float rawAt(int a, float mu) const
    {
        const float x = std::clamp(mu, 0.0f, 1.0f) * (kMu - 1);
        const int i = std::min(int(x), kMu - 2);
        const float f = x - i;
        return raw[std::size_t(a) * kMu + i] * (1 - f) + raw[std::size_t(a) * kMu + i + 1] * f;
    }

    float albedo(float mu, int a, bool bounded) const
    {
        const float alpha = alphaAt(a);
        const float bo = bounded ? std::max(1.0f, rawAt(a, mu)) : 1.0f;
        const orvV3 wo(std::sqrt(std::max(0.0f, 1.0f - mu * mu)), 0.0f, mu);
        // cos θ = s² crowds the points towards the horizon, where the lobe lives.
        constexpr int nt = 96, np = 96;
        double sum = 0.0;
        for (int i = 0; i < nt; ++i) {
            const double sv = (i + 0.5) / nt, ct = sv * sv;
            const double jac = 2.0 * sv, st = std::sqrt(std::max(0.0, 1.0 - ct * ct));
            // The lobe is symmetric about the plane of wo: half the azimuths suffice.
            for (int j = 0; j < np; ++j) {
                const double phi = M_PI * (j + 0.5) / np;
                const orvV3 wi(float(st * std::cos(phi)), float(st * std::sin(phi)), float(ct));
                const float bound = bounded ? std::max(bo, rawAt(a, float(ct))) : 1.0f;
                sum += orv_sheen_raw_value(wo, wi, alpha, 0.0f) / bound * ct * jac;
            }
        }
        return float(sum * 2.0 * (1.0 / nt) * (M_PI / np));
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline void locate(float v, int n, int& i, float& f)
{
    const float x = std::clamp(v, 0.0f, 1.0f) * (n - 1);
    i = std::min(int(x), n - 2);
    f = x - i;
}

inline void locateAlpha(float alpha, int& i, float& f)
{
    locate((orv_sheen_alpha(alpha) - ORV_SHEEN_ALPHA_MIN) / (1.0f - ORV_SHEEN_ALPHA_MIN), kAlpha, i, f);
}

}  // namespace

float orv_sheen_raw_albedo(float mu, float alpha)
{
    const Tables& t = tables();
    int a;
    float fa;
    locateAlpha(alpha, a, fa);
    return t.rawAt(a, mu) * (1 - fa) + t.rawAt(a + 1, mu) * fa;
}

float orv_sheen_albedo(float mu, float alpha)
{
    const Tables& t = tables();
    int a, m;
    float fa, fm;
    locateAlpha(alpha, a, fa);
    locate(mu, kMu, m, fm);
    auto at = [&](int ai, int mi) { return t.e[std::size_t(ai) * kMu + mi]; };
    const float e0 = at(a, m) * (1 - fm) + at(a, m + 1) * fm;
    const float e1 = at(a + 1, m) * (1 - fm) + at(a + 1, m + 1) * fm;
    return e0 * (1 - fa) + e1 * fa;
}

float orv_sheen_albedo_average(float alpha)
{
    const Tables& t = tables();
    int a;
    float fa;
    locateAlpha(alpha, a, fa);
    return t.avg[a] * (1 - fa) + t.avg[a + 1] * fa;
}

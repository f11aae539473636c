// Black-body chromaticity and the gloss/roughness scale of the material editor.
// Chromaticity integrates Planck's law against an analytic fit of the CIE 1931 2°
// colour-matching functions (multi-lobe Gaussians), 360..830 nm in 1 nm steps.
#include "orv/colour.h"

#include <algorithm>
#include <cmath>

namespace {
double lobe(double l, double mu, double s1, double s2)
{
    double t = (l - mu) / (l < mu ? s1 : s2);
    return std::exp(-0.5 * t * t);
}
double cie_x(double l)
{
    return 1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7) - 0.065 * lobe(l, 501.1, 20.4, 26.2);
}
double cie_y(double l)
{
    return 0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1);
}
double cie_z(double l)
{
    return 1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8);
}
}  // namespace

void orv_temperature_to_xyz(float kelvin, float* out)
{
    if (!out) return;
    double t = std::isfinite(kelvin) ? std::clamp(static_cast<double>(kelvin), 1000.0, 25000.0) : 6500.0;
    const double c2 = 1.4387769e-2;  // m·K
    double X = 0.0, Y = 0.0, Z = 0.0;
    for (int nm = 360; nm <= 830; ++nm) {
        double l = nm * 1e-9;
        // Planck's law without its constant factor, which cancels in the chromaticity.
        double b = 1.0 / (l * l * l * l * l * (std::exp(c2 / (l * t)) - 1.0));
        X += b * cie_x(nm);
        Y += b * cie_y(nm);
        Z += b * cie_z(nm);
    }
    double sum = X + Y + Z;
    double x = X / sum, y = Y / sum;
    out[0] = static_cast<float>(x);
    out[1] = static_cast<float>(y);
    out[2] = static_cast<float>(1.0 - x - y);
}

float orv_gloss_from_roughness(float roughness, float exponent)
{
    double r = std::isfinite(roughness) ? std::clamp(static_cast<double>(roughness), 0.0, 1.0) : 0.0;
    double e = exponent > 0.0f ? exponent : 1.5;
    return static_cast<float>(100.0 * (1.0 - std::pow(r, 1.0 / e)));
}

float orv_roughness_from_gloss(float gloss, float exponent)
{
    double g = std::isfinite(gloss) ? std::clamp(static_cast<double>(gloss), 0.0, 100.0) : 0.0;
    double e = exponent > 0.0f ? exponent : 1.5;
    return static_cast<float>(std::pow(1.0 - g / 100.0, e));
}

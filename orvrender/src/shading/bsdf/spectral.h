// Wavelengths for the spectral effects (dispersion, thin films): the visible range in bins,
// each bin's weight towards linear sRGB (a flat spectrum of 1 gives white exactly),
// wavelength sampling for the estimator weight / pdf, and the Cauchy index curve from n_d
// and the Abbe number. Tables are built on first use and read-only afterwards.
#pragma once

#include "shading/vec3.h"

constexpr int ORV_SPECTRAL_BINS = 80;
constexpr float ORV_LAMBDA_MIN = 380.0f, ORV_LAMBDA_MAX = 780.0f;
constexpr float ORV_LAMBDA_BIN = (ORV_LAMBDA_MAX - ORV_LAMBDA_MIN) / ORV_SPECTRAL_BINS;

// Centre of bin i, in nm.
inline float orv_spectral_bin_lambda(int i) { return ORV_LAMBDA_MIN + (i + 0.5f) * ORV_LAMBDA_BIN; }
// Linear sRGB weight of bin i; each channel sums to 1 over the bins. Some weights are
// negative (saturated spectral colours lie outside sRGB); sums of smooth spectra are not.
const orvV3& orv_spectral_bin_rgb(int i);

// The same weights as a density per nm (piecewise constant over the bins, 0 outside):
// ∫ orv_wavelength_rgb(λ) dλ = (1, 1, 1).
orvV3 orv_wavelength_rgb(float lambda_nm);
// Draws a wavelength with density *pdf (per nm) roughly following the weights' magnitude;
// a path carried at that wavelength is worth orv_wavelength_rgb(λ) / pdf in colour.
float orv_wavelength_sample(float u, float* pdf);
float orv_wavelength_pdf(float lambda_nm);

// Hero-wavelength sampling: four wavelengths evenly spaced over the range, the first drawn
// uniformly and the others rotated from it, each with its colour weight (rgb / pdf, shared
// among the four). A path carries all four until a dispersive refraction sends them
// different ways; it then keeps the hero alone, whose weight becomes 4 times its share.
constexpr int ORV_HERO_WAVELENGTHS = 4;

inline void orv_wavelength_hero(float u, float lambda[ORV_HERO_WAVELENGTHS], orvV3 weight[ORV_HERO_WAVELENGTHS])
{
    const float range = ORV_LAMBDA_MAX - ORV_LAMBDA_MIN;
    const float hero = std::clamp(u, 0.0f, 0.99999f) * range;
    for (int j = 0; j < ORV_HERO_WAVELENGTHS; ++j) {
        float offset = hero + j * range / ORV_HERO_WAVELENGTHS;
        if (offset >= range) offset -= range;
        lambda[j] = ORV_LAMBDA_MIN + offset;
        weight[j] = orv_wavelength_rgb(lambda[j]) * (range / ORV_HERO_WAVELENGTHS);
    }
}

// n(λ) = a + b / λ² (λ in nm). From n_d (587.56 nm) and the Abbe number
// V_d = (n_d − 1) / (n_F − n_C) with F = 486.13 nm and C = 656.27 nm; V_d <= 0 (or not
// finite) means no dispersion.
struct orvCauchy {
    float a = 1.5f, b = 0.0f;
};
constexpr float ORV_LAMBDA_D = 587.56f, ORV_LAMBDA_F = 486.13f, ORV_LAMBDA_C = 656.27f;

inline orvCauchy orv_cauchy_from_abbe(float n_d, float abbe)
{
    orvCauchy c;
    c.a = n_d;
    if (!(abbe > 0.0f) || !std::isfinite(abbe)) return c;
    const float k = 1.0f / (ORV_LAMBDA_F * ORV_LAMBDA_F) - 1.0f / (ORV_LAMBDA_C * ORV_LAMBDA_C);
    c.b = (n_d - 1.0f) / (abbe * k);
    c.a = n_d - c.b / (ORV_LAMBDA_D * ORV_LAMBDA_D);
    return c;
}
inline float orv_cauchy_ior(const orvCauchy& c, float lambda_nm) { return c.a + c.b / (lambda_nm * lambda_nm); }

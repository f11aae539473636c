// A rough dielectric interface (glass, gems, liquids): GGX reflection and refraction with
// the exact Fresnel term, sampled through the visible normals, both sides of the surface.
// Also the medium's Beer–Lambert absorption and the per-wavelength index for dispersion.
//
// wo.z > 0 is outside (the side the normal points to), wo.z < 0 inside. The kernel is the
// energy form: the radiance factor 1/η² of refraction is left out, since on a closed object
// it is undone on the way out, and without it reflection + transmission never exceed 1.
#pragma once

#include "shading/bsdf/bsdf.h"
#include "shading/bsdf/spectral.h"

struct orvDielectric {
    float alpha = 0.0f;  // GGX alpha; below ORV_GGX_DELTA_ALPHA a smooth interface
    float eta = 1.5f;    // index inside / index outside
};

// An interface whose sides have (almost) the same index does not bend or reflect light.
inline bool orv_dielectric_matched(const orvDielectric& m) { return std::fabs(m.eta - 1.0f) < 1e-4f; }
inline bool orv_dielectric_smooth(const orvDielectric& m)
{
    return m.alpha < ORV_GGX_DELTA_ALPHA || orv_dielectric_matched(m);
}

// The microfacet normal (on the +z side) that takes wo to wi, by reflection or refraction;
// false where no facet does (or the facet faces away from either direction).
inline bool orv_dielectric_half(const orvDielectric& m, const orvV3& wo, const orvV3& wi, orvV3& h, float& etap)
{
    if (wo.z == 0.0f || wi.z == 0.0f) return false;
    const bool reflect = wo.z * wi.z > 0.0f;
    etap = reflect ? 1.0f : (wo.z > 0.0f ? m.eta : 1.0f / m.eta);
    h = wi * etap + wo;
    const float l2 = orv_dot(h, h);
    if (!(l2 > 1e-12f)) return false;
    h = h / std::sqrt(l2);
    if (h.z < 0.0f) h = -h;
    if (h.z <= 0.0f) return false;
    return orv_dot(h, wi) * wi.z > 0.0f && orv_dot(h, wo) * wo.z > 0.0f;
}

inline orvV3 orv_bsdf_eval(const orvDielectric& m, const orvV3& wo, const orvV3& wi)
{
    if (orv_dielectric_smooth(m)) return orvV3(0.0f);
    orvV3 h;
    float etap;
    if (!orv_dielectric_half(m, wo, wi, h, etap)) return orvV3(0.0f);
    const float d = orv_ggx_d(h, m.alpha), g = orv_ggx_g2(wo, wi, m.alpha);
    const float cos_oh = orv_dot(wo, h), cos_ih = orv_dot(wi, h);
    const float fr = orv_fresnel_dielectric(cos_oh, m.eta);
    if (wo.z * wi.z > 0.0f) return orvV3(d * g * fr / std::fabs(4.0f * wo.z * wi.z));
    const float denom = cos_ih + cos_oh / etap;
    const float f = d * g * (1.0f - fr) * std::fabs(cos_ih * cos_oh / (wi.z * wo.z * denom * denom));
    return orvV3(std::isfinite(f) ? f : 0.0f);
}

inline float orv_bsdf_pdf(const orvDielectric& m, const orvV3& wo, const orvV3& wi)
{
    if (orv_dielectric_smooth(m)) return 0.0f;
    orvV3 h;
    float etap;
    if (!orv_dielectric_half(m, wo, wi, h, etap)) return 0.0f;
    const float cos_oh = orv_dot(wo, h), cos_ih = orv_dot(wi, h);
    const float fr = orv_fresnel_dielectric(cos_oh, m.eta);
    const float vis = orv_ggx_visible_pdf(wo, h, m.alpha, m.alpha);
    if (wo.z * wi.z > 0.0f) return vis * fr / (4.0f * std::fabs(cos_oh));
    const float denom = cos_ih + cos_oh / etap;
    const float p = vis * (1.0f - fr) * std::fabs(cos_ih) / (denom * denom);
    return std::isfinite(p) ? p : 0.0f;
}

inline bool orv_bsdf_sample(const orvDielectric& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z == 0.0f) return false;
    const float side = wo.z > 0.0f ? 1.0f : -1.0f;
    const float eta_t = wo.z > 0.0f ? m.eta : 1.0f / m.eta;  // index beyond / index before
    s.delta = orv_dielectric_smooth(m);
    if (orv_dielectric_matched(m)) {
        s.wi = -wo;
        s.f = orvV3(0.0f);
        s.pdf = 0.0f;
        s.weight = orvV3(1.0f);
        return true;
    }
    if (s.delta) {
        // Reflect with probability F, refract otherwise: each branch then weighs 1.
        const float fr = orv_fresnel_dielectric(wo.z, m.eta);
        if (u[0] < fr || !orv_refract(wo, orvV3(0.0f, 0.0f, side), eta_t, s.wi)) s.wi = {-wo.x, -wo.y, wo.z};
        s.f = orvV3(0.0f);
        s.pdf = 0.0f;
        s.weight = orvV3(1.0f);
        return true;
    }
    const orvV3 h = orv_ggx_sample_visible(wo * side, m.alpha, u[1], u[2]);
    const float fr = orv_fresnel_dielectric(orv_dot(wo, h), m.eta);
    if (u[0] < fr) {
        s.wi = orv_reflect(wo, h);
        if (s.wi.z * wo.z <= 0.0f) return false;
    } else {
        if (!orv_refract(wo, h * side, eta_t, s.wi)) return false;
        if (s.wi.z * wo.z >= 0.0f) return false;
    }
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (std::fabs(s.wi.z) / s.pdf);
    return true;
}

inline float orv_bsdf_albedo_hint(const orvDielectric&) { return 1.0f; }

// ---- the medium ----------------------------------------------------------------------------

// Absorption coefficient per unit length of a medium that keeps the fraction `colour` of
// each channel over a path of 1 / density: what a transmission colour and its density mean.
inline orvV3 orv_absorption_coefficient(const orvV3& colour, float density)
{
    orvV3 sigma;
    for (int c = 0; c < 3; ++c) sigma[c] = -std::log(std::clamp(colour[c], 1e-6f, 1.0f)) * std::max(0.0f, density);
    return sigma;
}
// Beer–Lambert: the fraction that survives a path of length `distance`.
inline orvV3 orv_beer_lambert(const orvV3& sigma, float distance)
{
    const float d = std::max(0.0f, distance);
    return {std::exp(-sigma.x * d), std::exp(-sigma.y * d), std::exp(-sigma.z * d)};
}

// The interface at one wavelength: inside index from the Cauchy fit over the outside index.
inline orvDielectric orv_dielectric_at_wavelength(const orvDielectric& m, const orvCauchy& inside,
                                                  float ior_outside, float lambda_nm)
{
    orvDielectric out = m;
    out.eta = orv_cauchy_ior(inside, lambda_nm) / std::max(1e-3f, ior_outside);
    return out;
}

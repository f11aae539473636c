// Cloth: the sheen lobe of fibres standing up from a surface (the "Charlie" distribution
// with the Neubelt–Pettineo visibility) and velvet, a Lambert base under that lobe. The
// lobe's directional albedo is tabulated once (sheen.cpp), so the base gets exactly the rest.
#pragma once

#include "shading/bsdf/bsdf.h"

// Alpha below this turns sin^(1/α) into a spike no table resolves; it is held here.
constexpr float ORV_SHEEN_ALPHA_MIN = 0.05f;

// The raw lobe (Charlie D times the Neubelt–Pettineo visibility) reflects more than it
// receives at grazing angles when alpha is small. It is bounded reciprocally: divided by
// max(1, E_raw(mu_o), E_raw(mu_i)), which keeps its albedo at or below 1.
float orv_sheen_raw_albedo(float mu, float alpha);
// E(mu, alpha) of the bounded unit lobe, and its hemispherical average 2 ∫ E mu dmu.
float orv_sheen_albedo(float mu, float alpha);
float orv_sheen_albedo_average(float alpha);

inline float orv_sheen_alpha(float alpha) { return std::clamp(alpha, ORV_SHEEN_ALPHA_MIN, 1.0f); }

// D(h) = (2 + 1/α) sin^(1/α) θ_h / 2π.
inline float orv_charlie_d(const orvV3& h, float alpha)
{
    const float a = orv_sheen_alpha(alpha);
    const float sin2 = std::max(0.0f, 1.0f - h.z * h.z);
    return (2.0f + 1.0f / a) * std::pow(sin2, 0.5f / a) / (2.0f * ORV_PI);
}

// The raw unit lobe. Backscatter b blends the forward form with its mirror about the normal
// plane, which lights the fibres towards the viewer; the mirror keeps every cosine, so the
// albedo does not change with b.
inline float orv_sheen_raw_value(const orvV3& wo, const orvV3& wi, float alpha, float backscatter)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float vis = 1.0f / (4.0f * (wo.z + wi.z - wo.z * wi.z));
    const float b = std::clamp(backscatter, 0.0f, 1.0f);
    float d = 0.0f;
    if (b < 1.0f) d += (1.0f - b) * orv_charlie_d(orv_normalize(wo + wi), alpha);
    if (b > 0.0f) d += b * orv_charlie_d(orv_normalize(wo + orvV3(-wi.x, -wi.y, wi.z)), alpha);
    return d * vis;
}
inline float orv_sheen_value(const orvV3& wo, const orvV3& wi, float alpha, float backscatter)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float bound = std::max(1.0f, std::max(orv_sheen_raw_albedo(wo.z, alpha), orv_sheen_raw_albedo(wi.z, alpha)));
    return orv_sheen_raw_value(wo, wi, alpha, backscatter) / bound;
}

struct orvVelvet {
    orvV3 diffuse{0.5f, 0.5f, 0.5f};
    orvV3 sheen{1.0f, 1.0f, 1.0f};
    float alpha = 0.3f;       // fibre spread
    float backscatter = 0.0f;
};

inline float orv_velvet_sheen_energy(const orvVelvet& m, float mu)
{
    return orv_max_component(m.sheen) * orv_sheen_albedo(mu, m.alpha);
}
inline float orv_velvet_diffuse_scale(const orvVelvet& m, const orvV3& wo, const orvV3& wi)
{
    const float rest = 1.0f - orv_max_component(m.sheen) * orv_sheen_albedo_average(m.alpha);
    if (rest <= 1e-6f) return 0.0f;
    return std::max(0.0f, 1.0f - orv_velvet_sheen_energy(m, wo.z)) *
           std::max(0.0f, 1.0f - orv_velvet_sheen_energy(m, wi.z)) / rest;
}
// The sheen lobe is drawn uniformly over the hemisphere (it lies mostly at grazing angles,
// where cosine sampling starves it), the base by cosine.
inline float orv_velvet_sheen_choice(const orvVelvet& m, float mu_o)
{
    const float e = std::min(1.0f, orv_velvet_sheen_energy(m, mu_o));
    const float d = (1.0f - e) * orv_luminance(m.diffuse);
    return e + d > 0.0f ? e / (e + d) : 1.0f;
}

inline orvV3 orv_bsdf_eval(const orvVelvet& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return orvV3(0.0f);
    return m.sheen * orv_sheen_value(wo, wi, m.alpha, m.backscatter) +
           m.diffuse * (ORV_INV_PI * orv_velvet_diffuse_scale(m, wo, wi));
}
inline float orv_bsdf_pdf(const orvVelvet& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float ps = orv_velvet_sheen_choice(m, wo.z);
    return ps * (0.5f * ORV_INV_PI) + (1.0f - ps) * wi.z * ORV_INV_PI;
}
inline bool orv_bsdf_sample(const orvVelvet& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    if (u[0] < orv_velvet_sheen_choice(m, wo.z)) {
        const float z = u[1], r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * ORV_PI * u[2];
        s.wi = {r * std::cos(phi), r * std::sin(phi), z};
    } else {
        s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
    }
    if (s.wi.z <= 0.0f) return false;
    s.delta = false;
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (s.wi.z / s.pdf);
    return true;
}
inline float orv_bsdf_albedo_hint(const orvVelvet& m)
{
    return std::max(orv_max_component(m.sheen) * 0.5f, orv_luminance(m.diffuse));
}

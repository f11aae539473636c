// The GGX (Trowbridge-Reitz) microfacet distribution with Smith masking-shadowing and
// sampling of the visible normals. Local frame: the surface normal is +z, the tangent +x.
// The anisotropic forms take alpha along x and y; the isotropic ones are their ax = ay case.
#pragma once

#include "shading/vec3.h"

// Roughness below this is a perfect mirror (a delta lobe): the distribution would be too
// narrow for float arithmetic and for sampling.
constexpr float ORV_GGX_DELTA_ALPHA = 1e-3f;

// Perceptual roughness r in [0, 1] to the distribution's alpha.
inline float orv_ggx_alpha_from_roughness(float roughness)
{
    const float r = std::clamp(roughness, 0.0f, 1.0f);
    return r * r;
}

inline float orv_ggx_d(const orvV3& h, float alpha)
{
    if (h.z <= 0.0f) return 0.0f;
    const float a2 = alpha * alpha;
    // sin² from x and y, not 1 − z²: for narrow lobes z² rounds to 1 in float and the
    // cancellation would cost percents of D.
    const float t = h.x * h.x + h.y * h.y + a2 * h.z * h.z;
    return a2 / (ORV_PI * t * t);
}

inline float orv_ggx_d(const orvV3& h, float ax, float ay)
{
    if (h.z <= 0.0f) return 0.0f;
    const float x = h.x / ax, y = h.y / ay;
    const float t = x * x + y * y + h.z * h.z;
    return 1.0f / (ORV_PI * ax * ay * t * t);
}

// Smith's auxiliary function for direction w.
inline float orv_ggx_lambda(const orvV3& w, float ax, float ay)
{
    const float c2 = w.z * w.z;
    if (c2 <= 0.0f) return 1e30f;
    const float s2 = ax * ax * w.x * w.x + ay * ay * w.y * w.y;
    return 0.5f * (std::sqrt(1.0f + s2 / c2) - 1.0f);
}
inline float orv_ggx_lambda(const orvV3& w, float alpha)
{
    const float c2 = w.z * w.z;
    if (c2 <= 0.0f) return 1e30f;
    const float tan2 = (w.x * w.x + w.y * w.y) / c2;
    return 0.5f * (std::sqrt(1.0f + alpha * alpha * tan2) - 1.0f);
}

inline float orv_ggx_g1(const orvV3& w, float alpha) { return 1.0f / (1.0f + orv_ggx_lambda(w, alpha)); }
inline float orv_ggx_g1(const orvV3& w, float ax, float ay) { return 1.0f / (1.0f + orv_ggx_lambda(w, ax, ay)); }

// Height-correlated masking-shadowing of the pair (symmetric in wo and wi). Both take the
// directions on either side of the surface: only |cos| matters to Lambda.
inline float orv_ggx_g2(const orvV3& wo, const orvV3& wi, float alpha)
{
    return 1.0f / (1.0f + orv_ggx_lambda(wo, alpha) + orv_ggx_lambda(wi, alpha));
}
inline float orv_ggx_g2(const orvV3& wo, const orvV3& wi, float ax, float ay)
{
    return 1.0f / (1.0f + orv_ggx_lambda(wo, ax, ay) + orv_ggx_lambda(wi, ax, ay));
}

// A microfacet normal seen from wo (wo.z > 0), distributed as D_wo(h) = G1(wo) max(0, wo·h)
// D(h) / wo.z (Heitz 2018).
inline orvV3 orv_ggx_sample_visible(const orvV3& wo, float ax, float ay, float u1, float u2)
{
    const orvV3 vh = orv_normalize(orvV3(ax * wo.x, ay * wo.y, wo.z));
    const float len2 = vh.x * vh.x + vh.y * vh.y;
    const orvV3 t1 = len2 > 0.0f ? orvV3(-vh.y, vh.x, 0.0f) / std::sqrt(len2) : orvV3(1, 0, 0);
    const orvV3 t2 = orv_cross(vh, t1);
    const float r = std::sqrt(u1);
    const float phi = 2.0f * ORV_PI * u2;
    const float p1 = r * std::cos(phi);
    float p2 = r * std::sin(phi);
    const float s = 0.5f * (1.0f + vh.z);
    p2 = (1.0f - s) * std::sqrt(std::max(0.0f, 1.0f - p1 * p1)) + s * p2;
    const orvV3 nh = t1 * p1 + t2 * p2 + vh * std::sqrt(std::max(0.0f, 1.0f - p1 * p1 - p2 * p2));
    return orv_normalize(orvV3(ax * nh.x, ay * nh.y, std::max(1e-7f, nh.z)));
}
inline orvV3 orv_ggx_sample_visible(const orvV3& wo, float alpha, float u1, float u2)
{
    return orv_ggx_sample_visible(wo, alpha, alpha, u1, u2);
}

// Density of the visible normal h seen from w (either side: the lobe of |w|).
inline float orv_ggx_visible_pdf(const orvV3& w, const orvV3& h, float ax, float ay)
{
    const float c = std::fabs(w.z);
    if (c <= 0.0f) return 0.0f;
    return orv_ggx_g1(w, ax, ay) * std::fabs(orv_dot(w, h)) * orv_ggx_d(h, ax, ay) / c;
}

// Density of wi = reflect(wo, h) when h is drawn by orv_ggx_sample_visible.
inline float orv_ggx_reflection_pdf(const orvV3& wo, const orvV3& h, float alpha)
{
    if (wo.z <= 0.0f) return 0.0f;
    return orv_ggx_g1(wo, alpha) * orv_ggx_d(h, alpha) / (4.0f * wo.z);
}

inline float orv_ggx_reflection_pdf(const orvV3& wo, const orvV3& h, float ax, float ay)
{
    if (wo.z <= 0.0f) return 0.0f;
    return orv_ggx_g1(wo, ax, ay) * orv_ggx_d(h, ax, ay) / (4.0f * wo.z);
}

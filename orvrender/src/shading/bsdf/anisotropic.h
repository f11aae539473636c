// Anisotropic GGX (brushed metal, satin): a lobe with its own alpha along the tangent (x)
// and the bitangent (y), sampled through the visible normals, and the anisotropic material:
// a Lambert base under such a lobe, coupled as the plastic is.
#pragma once

#include "shading/bsdf/bsdf.h"

// The shading frame turned about its normal by angle (radians): the tangent's direction.
inline orvFrame orv_frame_rotated(const orvFrame& f, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    orvFrame r;
    r.t = f.t * c + f.b * s;
    r.b = f.b * c - f.t * s;
    r.n = f.n;
    return r;
}

struct orvAniso_lobe {
    orvV3 tint{1.0f, 1.0f, 1.0f};
    float ax = 0.1f, ay = 0.1f;  // GGX alpha along the tangent and the bitangent
    float ior = -1.0f;           // <= 0: no Fresnel, the tint is the reflectance
};

inline bool orv_aniso_is_mirror(const orvAniso_lobe& l)
{
    return std::max(l.ax, l.ay) < ORV_GGX_DELTA_ALPHA;
}
// A lobe narrow in one direction only stays a lobe: the narrow alpha is held where float
// arithmetic still resolves it.
inline void orv_aniso_alphas(const orvAniso_lobe& l, float& ax, float& ay)
{
    ax = std::clamp(l.ax, ORV_GGX_DELTA_ALPHA, 1.0f);
    ay = std::clamp(l.ay, ORV_GGX_DELTA_ALPHA, 1.0f);
}
inline float orv_aniso_fresnel(const orvAniso_lobe& l, float cos_i)
{
    return l.ior > 0.0f ? orv_fresnel_dielectric(cos_i, l.ior) : 1.0f;
}
// A bound of the lobe's directional albedo: the anisotropic lobe reflects no more than the
// brighter of the isotropic lobes of its two alphas.
inline float orv_aniso_energy(const orvAniso_lobe& l, float mu)
{
    const float ior = l.ior > 0.0f ? l.ior : -1.0f;
    return orv_max_component(l.tint) * std::max(orv_coat_albedo(mu, l.ax, ior), orv_coat_albedo(mu, l.ay, ior));
}
inline float orv_aniso_energy_average(const orvAniso_lobe& l)
{
    const float ior = l.ior > 0.0f ? l.ior : -1.0f;
    return orv_max_component(l.tint) * std::max(orv_coat_albedo_average(l.ax, ior), orv_coat_albedo_average(l.ay, ior));
}

inline orvV3 orv_bsdf_eval(const orvAniso_lobe& l, const orvV3& wo, const orvV3& wi)
{
    if (orv_aniso_is_mirror(l) || !orv_same_upper(wo, wi)) return orvV3(0.0f);
    float ax, ay;
    orv_aniso_alphas(l, ax, ay);
    const orvV3 h = orv_normalize(wo + wi);
    const float d = orv_ggx_d(h, ax, ay), g = orv_ggx_g2(wo, wi, ax, ay);
    return l.tint * (orv_aniso_fresnel(l, orv_dot(wo, h)) * d * g / (4.0f * wo.z * wi.z));
}
inline float orv_bsdf_pdf(const orvAniso_lobe& l, const orvV3& wo, const orvV3& wi)
{
    if (orv_aniso_is_mirror(l) || !orv_same_upper(wo, wi)) return 0.0f;
    float ax, ay;
    orv_aniso_alphas(l, ax, ay);
    return orv_ggx_reflection_pdf(wo, orv_normalize(wo + wi), ax, ay);
}
inline bool orv_bsdf_sample(const orvAniso_lobe& l, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    if (orv_aniso_is_mirror(l)) {
        s.wi = {-wo.x, -wo.y, wo.z};
        s.f = orvV3(0.0f);
        s.pdf = 0.0f;
        s.weight = l.tint * orv_aniso_fresnel(l, wo.z);
        s.delta = true;
        return true;
    }
    float ax, ay;
    orv_aniso_alphas(l, ax, ay);
    const orvV3 h = orv_ggx_sample_visible(wo, ax, ay, u[1], u[2]);
    s.wi = orv_reflect(wo, h);
    if (s.wi.z <= 0.0f) return false;
    const float fr = orv_aniso_fresnel(l, orv_dot(wo, h));
    const float g2 = orv_ggx_g2(wo, s.wi, ax, ay);
    s.f = l.tint * (fr * orv_ggx_d(h, ax, ay) * g2 / (4.0f * wo.z * s.wi.z));
    s.pdf = orv_ggx_reflection_pdf(wo, h, ax, ay);
    s.weight = l.tint * (fr * g2 / orv_ggx_g1(wo, ax, ay));
    s.delta = false;
    return true;
}
inline float orv_bsdf_albedo_hint(const orvAniso_lobe& l) { return orv_max_component(l.tint); }

// ---- Lambert under an anisotropic lobe ------------------------------------------------------
// f = f_lobe + diffuse/π (1 − E(wo)) (1 − E(wi)) / (1 − E_avg) with E the bound above: the
// base receives at most what the lobe leaves.

struct orvAnisotropic {
    orvV3 diffuse;
    orvAniso_lobe specular;
};

inline float orv_anisotropic_diffuse_scale(const orvAnisotropic& m, const orvV3& wo, const orvV3& wi)
{
    const float rest = 1.0f - orv_aniso_energy_average(m.specular);
    if (rest <= 1e-6f) return 0.0f;
    return std::max(0.0f, 1.0f - orv_aniso_energy(m.specular, wo.z)) *
           std::max(0.0f, 1.0f - orv_aniso_energy(m.specular, wi.z)) / rest;
}
inline float orv_anisotropic_lobe_choice(const orvAnisotropic& m, float mu_o)
{
    const float e = std::min(1.0f, orv_aniso_energy(m.specular, mu_o));
    const float d = (1.0f - e) * orv_luminance(m.diffuse);
    return e + d > 0.0f ? e / (e + d) : 1.0f;
}

inline orvV3 orv_bsdf_eval(const orvAnisotropic& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return orvV3(0.0f);
    return orv_bsdf_eval(m.specular, wo, wi) + m.diffuse * (ORV_INV_PI * orv_anisotropic_diffuse_scale(m, wo, wi));
}
inline float orv_bsdf_pdf(const orvAnisotropic& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float pc = orv_anisotropic_lobe_choice(m, wo.z);
    return pc * orv_bsdf_pdf(m.specular, wo, wi) + (1.0f - pc) * wi.z * ORV_INV_PI;
}
inline bool orv_bsdf_sample(const orvAnisotropic& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    return orv_sample_lobe_over_diffuse(m, m.specular, orv_anisotropic_lobe_choice(m, wo.z), wo, u, s);
}
inline float orv_bsdf_albedo_hint(const orvAnisotropic& m)
{
    return std::max(orv_max_component(m.specular.tint), orv_luminance(m.diffuse));
}

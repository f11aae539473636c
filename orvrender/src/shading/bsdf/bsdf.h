// Physically based BSDF kernels as plain structs and overloaded functions, in the local
// shading frame (normal = +z, wo and wi point away from the surface). The material shaders
// build these from their parameters per hit; nothing here allocates or dispatches.
//
// For every model M:
//   orv_bsdf_eval (m, wo, wi)        BSDF value f (no cosine), delta lobes excluded
//   orv_bsdf_pdf (m, wo, wi)         solid-angle density of orv_bsdf_sample, delta excluded
//   orv_bsdf_sample (m, wo, u, s)    draws wi from u[0..2]; false when no direction
// The models here reflect only; every one is reciprocal and reflects at most what it receives.
// The other families (dielectric.h, thin_glass.h, thin_film.h, anisotropic.h, sheen.h,
// translucent.h, paint.h) build on these and keep the same three functions.
#pragma once

#include "shading/bsdf/coat_albedo.h"
#include "shading/bsdf/fresnel.h"
#include "shading/bsdf/ggx.h"
#include "shading/vec3.h"

struct orvBsdf_sample {
    orvV3 wi;
    orvV3 f;         // BSDF value; 0 for a delta lobe
    orvV3 weight;    // f cos / pdf; for a delta lobe its reflectance over its choice probability
    float pdf = 0;   // 0 for a delta lobe
    bool delta = false;
};

inline bool orv_same_upper(const orvV3& wo, const orvV3& wi) { return wo.z > 0.0f && wi.z > 0.0f; }

inline orvV3 orv_sample_cosine_hemisphere(float u1, float u2)
{
    // Concentric disk mapping keeps the strata compact.
    const float a = 2.0f * u1 - 1.0f, b = 2.0f * u2 - 1.0f;
    float r = 0.0f, phi = 0.0f;
    if (a != 0.0f || b != 0.0f) {
        if (std::fabs(a) > std::fabs(b)) {
            r = a;
            phi = (ORV_PI / 4.0f) * (b / a);
        } else {
            r = b;
            phi = ORV_PI / 2.0f - (ORV_PI / 4.0f) * (a / b);
        }
    }
    const float x = r * std::cos(phi), y = r * std::sin(phi);
    return {x, y, std::sqrt(std::max(0.0f, 1.0f - x * x - y * y))};
}

// ---- Lambert --------------------------------------------------------------------------

struct orvLambert {
    orvV3 albedo;
};

inline orvV3 orv_bsdf_eval(const orvLambert& m, const orvV3& wo, const orvV3& wi)
{
    return orv_same_upper(wo, wi) ? m.albedo * ORV_INV_PI : orvV3(0.0f);
}
inline float orv_bsdf_pdf(const orvLambert&, const orvV3& wo, const orvV3& wi)
{
    return orv_same_upper(wo, wi) ? wi.z * ORV_INV_PI : 0.0f;
}
inline bool orv_bsdf_sample(const orvLambert& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
    if (s.wi.z <= 0.0f) return false;
    s.f = m.albedo * ORV_INV_PI;
    s.pdf = s.wi.z * ORV_INV_PI;
    s.weight = m.albedo;
    s.delta = false;
    return true;
}
inline float orv_bsdf_albedo_hint(const orvLambert& m) { return orv_luminance(m.albedo); }

// ---- conductor (metal) ------------------------------------------------------------------

enum orvConductor_fresnel { ORV_FRESNEL_SCHLICK = 0, ORV_FRESNEL_COMPLEX = 1 };

struct orvConductor {
    float alpha = 0.0f;               // GGX alpha = roughness²; below ORV_GGX_DELTA_ALPHA a mirror
    int fresnel = ORV_FRESNEL_SCHLICK;
    orvV3 f0{1.0f, 1.0f, 1.0f};       // Schlick: reflectance at normal incidence (the colour)
    orvV3 eta{0.2f, 0.2f, 0.2f};      // complex: index n + i k per channel
    orvV3 k{3.9f, 3.9f, 3.9f};
};

// A conductor from a colour (reflectivity) and an edge tint, through the exact formula.
inline orvConductor orv_conductor_edge_tint(const orvV3& reflectivity, const orvV3& edge_tint, float alpha)
{
    orvConductor m;
    m.alpha = alpha;
    m.fresnel = ORV_FRESNEL_COMPLEX;
    orv_conductor_from_edge_tint(reflectivity, edge_tint, m.eta, m.k);
    return m;
}

inline orvV3 orv_conductor_reflectance(const orvConductor& m, float cos_i)
{
    return m.fresnel == ORV_FRESNEL_COMPLEX ? orv_fresnel_conductor(cos_i, m.eta, m.k)
                                            : orv_fresnel_schlick(m.f0, cos_i);
}

// Light that scatters more than once between the microfacets, which the single-scattering
// lobe loses (a white metal of roughness 0.8 kept 0.56 of the light): the compensation lobe
// (1 − E(wo)) (1 − E(wi)) / (π (1 − E_avg)), E the lobe's own directional albedo, tinted by
// what the bounces keep of the Fresnel average. Reciprocal, and for a white metal the total is
// exactly E(wo) + (1 − E(wo)) = 1.
inline orvV3 orv_conductor_multiple_tint(const orvConductor& m, float e_avg)
{
    const orvV3 f0 = orv_conductor_reflectance(m, 1.0f);
    const orvV3 f_avg = f0 + (orvV3(1.0f) - f0) * (1.0f / 21.0f);
    const orvV3 one(1.0f);
    const orvV3 kept = f_avg * f_avg * e_avg;
    const orvV3 lost = one - f_avg * (1.0f - e_avg);
    return {kept.x / lost.x, kept.y / lost.y, kept.z / lost.z};
}
// Probability of drawing the compensation lobe: the share of the light it carries.
inline float orv_conductor_multiple_choice(const orvConductor& m, float mu_o)
{
    return m.alpha < ORV_GGX_DELTA_ALPHA ? 0.0f : std::clamp(1.0f - orv_coat_albedo(mu_o, m.alpha, -1.0f), 0.0f, 0.9f);
}
// eo: the lobe's albedo for wo, when the caller has it already.
inline orvV3 orv_conductor_multiple(const orvConductor& m, const orvV3& wo, const orvV3& wi, float eo = -1.0f)
{
    const float e_avg = orv_coat_albedo_average(m.alpha, -1.0f);
    if (!(1.0f - e_avg > 1e-4f)) return orvV3(0.0f);
    if (eo < 0.0f) eo = orv_coat_albedo(wo.z, m.alpha, -1.0f);
    const float ei = orv_coat_albedo(wi.z, m.alpha, -1.0f);
    const float lobe = std::max(0.0f, 1.0f - eo) * std::max(0.0f, 1.0f - ei) / (ORV_PI * (1.0f - e_avg));
    return orv_conductor_multiple_tint(m, e_avg) * lobe;
}

inline orvV3 orv_conductor_single(const orvConductor& m, const orvV3& wo, const orvV3& wi)
{
    const orvV3 h = orv_normalize(wo + wi);
    const float d = orv_ggx_d(h, m.alpha), g = orv_ggx_g2(wo, wi, m.alpha);
    return orv_conductor_reflectance(m, orv_dot(wo, h)) * (d * g / (4.0f * wo.z * wi.z));
}
inline orvV3 orv_bsdf_eval(const orvConductor& m, const orvV3& wo, const orvV3& wi)
{
    if (m.alpha < ORV_GGX_DELTA_ALPHA || !orv_same_upper(wo, wi)) return orvV3(0.0f);
    return orv_conductor_single(m, wo, wi) + orv_conductor_multiple(m, wo, wi);
}
inline float orv_bsdf_pdf(const orvConductor& m, const orvV3& wo, const orvV3& wi)
{
    if (m.alpha < ORV_GGX_DELTA_ALPHA || !orv_same_upper(wo, wi)) return 0.0f;
    const float pm = orv_conductor_multiple_choice(m, wo.z);
    return (1.0f - pm) * orv_ggx_reflection_pdf(wo, orv_normalize(wo + wi), m.alpha) + pm * wi.z * ORV_INV_PI;
}
inline bool orv_bsdf_sample(const orvConductor& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    if (m.alpha < ORV_GGX_DELTA_ALPHA) {
        s.wi = {-wo.x, -wo.y, wo.z};
        s.f = orvV3(0.0f);
        s.pdf = 0.0f;
        s.weight = orv_conductor_reflectance(m, wo.z);
        s.delta = true;
        return true;
    }
    // One lookup of the lobe's albedo for wo serves the choice, the value and the density.
    const float eo = orv_coat_albedo(wo.z, m.alpha, -1.0f);
    const float pm = std::clamp(1.0f - eo, 0.0f, 0.9f);
    if (u[0] < pm) {
        s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
    } else {
        const orvV3 h = orv_ggx_sample_visible(wo, m.alpha, u[1], u[2]);
        s.wi = orv_reflect(wo, h);
    }
    if (s.wi.z <= 0.0f) return false;
    const orvV3 h = orv_normalize(wo + s.wi);
    const float d = orv_ggx_d(h, m.alpha), g2 = orv_ggx_g2(wo, s.wi, m.alpha);
    s.f = orv_conductor_reflectance(m, orv_dot(wo, h)) * (d * g2 / (4.0f * wo.z * s.wi.z)) +
          orv_conductor_multiple(m, wo, s.wi, eo);
    s.pdf = (1.0f - pm) * (orv_ggx_g1(wo, m.alpha) * d / (4.0f * wo.z)) + pm * s.wi.z * ORV_INV_PI;
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (s.wi.z / s.pdf);
    s.delta = false;
    return true;
}
inline float orv_bsdf_albedo_hint(const orvConductor& m)
{
    return m.fresnel == ORV_FRESNEL_COMPLEX ? orv_luminance(orv_conductor_reflectance(m, 1.0f))
                                            : orv_luminance(m.f0);
}

// ---- dielectric coat: the specular reflection of a clear layer -----------------------------

struct orvCoat {
    orvV3 tint{1.0f, 1.0f, 1.0f};  // specular colour, each channel in [0, 1]
    float alpha = 0.0f;
    float ior = 1.5f;              // <= 0: no Fresnel, the tint is the reflectance
};

inline float orv_coat_fresnel(const orvCoat& c, float cos_i)
{
    return c.ior > 0.0f ? orv_fresnel_dielectric(cos_i, c.ior) : 1.0f;
}
// The coat's directional albedo as one number that bounds every channel: what the layer
// below must give up.
inline float orv_coat_energy(const orvCoat& c, float mu)
{
    return orv_max_component(c.tint) * orv_coat_albedo(mu, c.alpha, c.ior);
}
inline float orv_coat_energy_average(const orvCoat& c)
{
    return orv_max_component(c.tint) * orv_coat_albedo_average(c.alpha, c.ior);
}

inline orvV3 orv_bsdf_eval(const orvCoat& c, const orvV3& wo, const orvV3& wi)
{
    if (c.alpha < ORV_GGX_DELTA_ALPHA || !orv_same_upper(wo, wi)) return orvV3(0.0f);
    const orvV3 h = orv_normalize(wo + wi);
    const float d = orv_ggx_d(h, c.alpha), g = orv_ggx_g2(wo, wi, c.alpha);
    return c.tint * (orv_coat_fresnel(c, orv_dot(wo, h)) * d * g / (4.0f * wo.z * wi.z));
}
inline float orv_bsdf_pdf(const orvCoat& c, const orvV3& wo, const orvV3& wi)
{
    if (c.alpha < ORV_GGX_DELTA_ALPHA || !orv_same_upper(wo, wi)) return 0.0f;
    return orv_ggx_reflection_pdf(wo, orv_normalize(wo + wi), c.alpha);
}
inline bool orv_bsdf_sample(const orvCoat& c, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    if (c.alpha < ORV_GGX_DELTA_ALPHA) {
        s.wi = {-wo.x, -wo.y, wo.z};
        s.f = orvV3(0.0f);
        s.pdf = 0.0f;
        s.weight = c.tint * orv_coat_fresnel(c, wo.z);
        s.delta = true;
        return true;
    }
    const orvV3 h = orv_ggx_sample_visible(wo, c.alpha, u[1], u[2]);
    s.wi = orv_reflect(wo, h);
    if (s.wi.z <= 0.0f) return false;
    const float fr = orv_coat_fresnel(c, orv_dot(wo, h));
    const float g2 = orv_ggx_g2(wo, s.wi, c.alpha);
    s.f = c.tint * (fr * orv_ggx_d(h, c.alpha) * g2 / (4.0f * wo.z * s.wi.z));
    s.pdf = orv_ggx_reflection_pdf(wo, h, c.alpha);
    s.weight = c.tint * (fr * g2 / orv_ggx_g1(wo, c.alpha));
    s.delta = false;
    return true;
}

// ---- plastic: Lambert base under a dielectric coat -----------------------------------------
// f = f_coat + diffuse/π · (1 − E(wo)) (1 − E(wi)) / (1 − E_avg): reciprocal, and with a
// white base the reflected total is E(wo) + (1 − E(wo)) = 1 (Kelemen-style coupling).

struct orvPlastic {
    orvV3 diffuse;
    orvCoat coat;
};

inline float orv_plastic_diffuse_scale(const orvPlastic& m, const orvV3& wo, const orvV3& wi)
{
    const float rest = 1.0f - orv_coat_energy_average(m.coat);
    if (rest <= 1e-6f) return 0.0f;
    return (1.0f - orv_coat_energy(m.coat, wo.z)) * (1.0f - orv_coat_energy(m.coat, wi.z)) / rest;
}
// Sampling of a glossy lobe over a Lambert base, drawing the lobe with probability pc: a delta
// lobe sample is returned as drawn, anything else is weighted by the whole model's pdf.
template <typename Model, typename Lobe>
inline bool orv_sample_lobe_over_diffuse(const Model& m, const Lobe& lobe, float pc, const orvV3& wo,
                                         const float u[3], orvBsdf_sample& s)
{
    if (u[0] < pc) {
        if (!orv_bsdf_sample(lobe, wo, u, s)) return false;
        if (s.delta) {
            s.weight = s.weight / pc;
            return true;
        }
    } else {
        s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
        if (s.wi.z <= 0.0f) return false;
        s.delta = false;
    }
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (s.wi.z / s.pdf);
    return true;
}

// Probability of drawing the coat rather than the base.
inline float orv_plastic_coat_choice(const orvPlastic& m, float mu_o)
{
    const float e = orv_coat_energy(m.coat, mu_o);
    const float d = (1.0f - e) * orv_luminance(m.diffuse);
    return e + d > 0.0f ? e / (e + d) : 1.0f;
}

inline orvV3 orv_bsdf_eval(const orvPlastic& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return orvV3(0.0f);
    return orv_bsdf_eval(m.coat, wo, wi) + m.diffuse * (ORV_INV_PI * orv_plastic_diffuse_scale(m, wo, wi));
}
inline float orv_bsdf_pdf(const orvPlastic& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float pc = orv_plastic_coat_choice(m, wo.z);
    return pc * orv_bsdf_pdf(m.coat, wo, wi) + (1.0f - pc) * wi.z * ORV_INV_PI;
}
inline bool orv_bsdf_sample(const orvPlastic& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    return orv_sample_lobe_over_diffuse(m, m.coat, orv_plastic_coat_choice(m, wo.z), wo, u, s);
}
inline float orv_bsdf_albedo_hint(const orvPlastic& m)
{
    return std::max(orv_max_component(m.coat.tint), orv_luminance(m.diffuse));
}

// ---- a clear coat over any base -----------------------------------------------------------
// f = w f_coat + (1 − w E(wo)) (1 − w E(wi)) f_base: reciprocal, and since the base reflects
// at most what it receives, the total never exceeds w E(wo) + (1 − w E(wo)) = 1.

template <class Base>
struct orvCoated {
    orvCoat coat;
    float amount = 1.0f;  // coat weight in [0, 1]
    Base base;
};

template <class Base>
inline float orv_coated_transmit(const orvCoated<Base>& m, float mu)
{
    return 1.0f - m.amount * orv_coat_energy(m.coat, mu);
}
template <class Base>
inline float orv_coated_coat_choice(const orvCoated<Base>& m, float mu_o)
{
    const float e = m.amount * orv_coat_energy(m.coat, mu_o);
    const float b = (1.0f - e) * orv_bsdf_albedo_hint(m.base);
    return e + b > 0.0f ? e / (e + b) : 1.0f;
}

template <class Base>
inline orvV3 orv_bsdf_eval(const orvCoated<Base>& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return orvV3(0.0f);
    return orv_bsdf_eval(m.coat, wo, wi) * m.amount +
           orv_bsdf_eval(m.base, wo, wi) * (orv_coated_transmit(m, wo.z) * orv_coated_transmit(m, wi.z));
}
template <class Base>
inline float orv_bsdf_pdf(const orvCoated<Base>& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return 0.0f;
    const float pc = orv_coated_coat_choice(m, wo.z);
    return pc * orv_bsdf_pdf(m.coat, wo, wi) + (1.0f - pc) * orv_bsdf_pdf(m.base, wo, wi);
}
template <class Base>
inline bool orv_bsdf_sample(const orvCoated<Base>& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    const float pc = orv_coated_coat_choice(m, wo.z);
    if (u[0] < pc) {
        if (!orv_bsdf_sample(m.coat, wo, u, s)) return false;
        if (s.delta) {
            s.weight = s.weight * (m.amount / pc);
            return true;
        }
    } else {
        // Reuse u[0] within the base's share so a layered base can choose its own lobe.
        const float ub[3] = {pc < 1.0f ? (u[0] - pc) / (1.0f - pc) : 0.0f, u[1], u[2]};
        if (!orv_bsdf_sample(m.base, wo, ub, s)) return false;
        if (s.delta) {
            const float t = orv_coated_transmit(m, wo.z) * orv_coated_transmit(m, s.wi.z);
            s.weight = s.weight * (t / (1.0f - pc));
            return true;
        }
    }
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (s.wi.z / s.pdf);
    return true;
}
template <class Base>
inline float orv_bsdf_albedo_hint(const orvCoated<Base>& m)
{
    return std::max(m.amount * orv_max_component(m.coat.tint), orv_bsdf_albedo_hint(m.base));
}

// ---- a mix of two models ------------------------------------------------------------------
// f = (1 − w) f_a + w f_b: the weighted sum of two models that each reflect at most what they
// receive does too, and stays reciprocal.

template <class A, class B>
struct orvMix {
    A a;
    B b;
    float w = 0.5f;  // weight of b in [0, 1]
};

template <class A, class B>
inline float orv_mix_b_choice(const orvMix<A, B>& m)
{
    const float w = std::clamp(m.w, 0.0f, 1.0f);
    const float ea = (1.0f - w) * orv_bsdf_albedo_hint(m.a), eb = w * orv_bsdf_albedo_hint(m.b);
    return ea + eb > 0.0f ? eb / (ea + eb) : w;
}

template <class A, class B>
inline orvV3 orv_bsdf_eval(const orvMix<A, B>& m, const orvV3& wo, const orvV3& wi)
{
    const float w = std::clamp(m.w, 0.0f, 1.0f);
    return orv_bsdf_eval(m.a, wo, wi) * (1.0f - w) + orv_bsdf_eval(m.b, wo, wi) * w;
}
template <class A, class B>
inline float orv_bsdf_pdf(const orvMix<A, B>& m, const orvV3& wo, const orvV3& wi)
{
    const float pb = orv_mix_b_choice(m);
    return (1.0f - pb) * orv_bsdf_pdf(m.a, wo, wi) + pb * orv_bsdf_pdf(m.b, wo, wi);
}
template <class A, class B>
inline bool orv_bsdf_sample(const orvMix<A, B>& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    const float w = std::clamp(m.w, 0.0f, 1.0f);
    const float pb = orv_mix_b_choice(m);
    const bool pickB = u[0] < pb;
    const float uc[3] = {pickB ? (pb > 0.0f ? u[0] / pb : 0.0f) : (pb < 1.0f ? (u[0] - pb) / (1.0f - pb) : 0.0f),
                         u[1], u[2]};
    if (!(pickB ? orv_bsdf_sample(m.b, wo, uc, s) : orv_bsdf_sample(m.a, wo, uc, s))) return false;
    if (s.delta) {
        s.weight = s.weight * (pickB ? w / pb : (1.0f - w) / (1.0f - pb));
        return true;
    }
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (std::fabs(s.wi.z) / s.pdf);
    return true;
}
template <class A, class B>
inline float orv_bsdf_albedo_hint(const orvMix<A, B>& m)
{
    const float w = std::clamp(m.w, 0.0f, 1.0f);
    return (1.0f - w) * orv_bsdf_albedo_hint(m.a) + w * orv_bsdf_albedo_hint(m.b);
}

// A thin translucent sheet (paper, lamp shades, leaves): diffuse reflection on the side of
// wo, diffuse transmission to the other side, both under an optional clear coat on each
// face. The sheet is the same from both sides, so wo below the surface mirrors the frame.
#pragma once

#include "shading/bsdf/bsdf.h"

struct orvTranslucent {
    orvV3 reflect{0.5f, 0.5f, 0.5f};   // diffuse reflectance
    orvV3 transmit{0.3f, 0.3f, 0.3f};  // diffuse transmittance; reflect + transmit <= 1 per channel
    orvCoat coat{orvV3(0.0f), 0.0f, 1.5f};  // tint 0: no coat
};

// A sheet cannot give out more than it gets: channels whose reflect + transmit exceed 1
// are scaled down together.
inline void orv_translucent_lobes(const orvTranslucent& m, orvV3& r, orvV3& t)
{
    for (int c = 0; c < 3; ++c) {
        const float rc = std::max(0.0f, m.reflect[c]), tc = std::max(0.0f, m.transmit[c]);
        const float s = rc + tc > 1.0f ? 1.0f / (rc + tc) : 1.0f;
        r[c] = rc * s;
        t[c] = tc * s;
    }
}
inline orvV3 orv_translucent_up(const orvV3& w, float side) { return {w.x, w.y, w.z * side}; }

inline float orv_translucent_coat_choice(const orvTranslucent& m, float mu_o, const orvV3& r, const orvV3& t)
{
    const float e = orv_coat_energy(m.coat, mu_o);
    const float d = (1.0f - e) * (orv_luminance(r) + orv_luminance(t));
    return e + d > 0.0f ? e / (e + d) : 1.0f;
}

inline orvV3 orv_bsdf_eval(const orvTranslucent& m, const orvV3& wo_, const orvV3& wi_)
{
    if (wo_.z == 0.0f || wi_.z == 0.0f) return orvV3(0.0f);
    const float side = wo_.z > 0.0f ? 1.0f : -1.0f;
    const orvV3 wo = orv_translucent_up(wo_, side), wi = orv_translucent_up(wi_, side);
    orvV3 r, t;
    orv_translucent_lobes(m, r, t);
    const float pass = (1.0f - orv_coat_energy(m.coat, wo.z)) * (1.0f - orv_coat_energy(m.coat, std::fabs(wi.z)));
    if (wi.z > 0.0f) return orv_bsdf_eval(m.coat, wo, wi) + r * (ORV_INV_PI * pass);
    return t * (ORV_INV_PI * pass);
}
inline float orv_bsdf_pdf(const orvTranslucent& m, const orvV3& wo_, const orvV3& wi_)
{
    if (wo_.z == 0.0f || wi_.z == 0.0f) return 0.0f;
    const float side = wo_.z > 0.0f ? 1.0f : -1.0f;
    const orvV3 wo = orv_translucent_up(wo_, side), wi = orv_translucent_up(wi_, side);
    orvV3 r, t;
    orv_translucent_lobes(m, r, t);
    const float pc = orv_translucent_coat_choice(m, wo.z, r, t);
    const float lr = orv_luminance(r), lt = orv_luminance(t);
    const float pt = lr + lt > 0.0f ? lt / (lr + lt) : 0.5f;
    const float diffuse = (1.0f - pc) * std::fabs(wi.z) * ORV_INV_PI;
    if (wi.z > 0.0f) return pc * orv_bsdf_pdf(m.coat, wo, wi) + diffuse * (1.0f - pt);
    return diffuse * pt;
}
inline bool orv_bsdf_sample(const orvTranslucent& m, const orvV3& wo_, const float u[3], orvBsdf_sample& s)
{
    if (wo_.z == 0.0f) return false;
    const float side = wo_.z > 0.0f ? 1.0f : -1.0f;
    const orvV3 wo = orv_translucent_up(wo_, side);
    orvV3 r, t;
    orv_translucent_lobes(m, r, t);
    const float pc = orv_translucent_coat_choice(m, wo.z, r, t);
    if (u[0] < pc) {
        if (!orv_bsdf_sample(m.coat, wo, u, s)) return false;
        if (s.delta) {
            s.wi = orv_translucent_up(s.wi, side);
            s.weight = s.weight / pc;
            return true;
        }
    } else {
        const float lr = orv_luminance(r), lt = orv_luminance(t);
        const float pt = lr + lt > 0.0f ? lt / (lr + lt) : 0.5f;
        const float v = (u[0] - pc) / (1.0f - pc);
        s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
        if (s.wi.z <= 0.0f) return false;
        if (v < pt) s.wi.z = -s.wi.z;
        s.delta = false;
    }
    s.wi = orv_translucent_up(s.wi, side);
    s.f = orv_bsdf_eval(m, wo_, s.wi);
    s.pdf = orv_bsdf_pdf(m, wo_, s.wi);
    if (!(s.pdf > 0.0f)) return false;
    s.weight = s.f * (std::fabs(s.wi.z) / s.pdf);
    return true;
}
inline float orv_bsdf_albedo_hint(const orvTranslucent& m)
{
    orvV3 r, t;
    orv_translucent_lobes(m, r, t);
    return std::max(orv_max_component(m.coat.tint), orv_luminance(r) + orv_luminance(t));
}

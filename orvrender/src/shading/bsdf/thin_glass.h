// Thin sheets: a window pane (two parallel glass interfaces) and, in thin_film.h, a film
// with interference. Both send light straight through (the sheet is thin, so the sideways
// offset of the two refractions is nothing) or mirror it; both are delta lobes only.
#pragma once

#include "shading/bsdf/bsdf.h"

// What a sheet does to light arriving at one angle: total reflectance and transmittance.
struct orvSheet_rt {
    orvV3 r, t;
};

// Mirrors with probability ~ luminance of r, passes straight through otherwise; the weight
// divides by the choice so the estimate stays r or t.
inline bool orv_sheet_sample(const orvSheet_rt& rt, const orvV3& wo, float u0, orvBsdf_sample& s)
{
    if (wo.z == 0.0f) return false;
    const float lr = orv_max_component(rt.r), lt = orv_max_component(rt.t);
    if (!(lr + lt > 0.0f)) return false;
    const float pr = lr / (lr + lt);
    if (u0 < pr) {
        s.wi = {-wo.x, -wo.y, wo.z};
        s.weight = rt.r / pr;
    } else {
        s.wi = -wo;
        s.weight = rt.t / (1.0f - pr);
    }
    s.f = orvV3(0.0f);
    s.pdf = 0.0f;
    s.delta = true;
    return true;
}

struct orvThin_glass {
    orvV3 tint{1.0f, 1.0f, 1.0f};  // fraction kept by one pass at normal incidence
    float eta = 1.5f;               // glass index over the surrounding index
};

// Two interfaces with the reflectance F each and the absorption a per pass, summed over all
// the bounces between them: R = F + (1 − F)² F a² / (1 − F² a²), T = (1 − F)² a / (1 − F² a²).
inline orvSheet_rt orv_thin_glass_rt(const orvThin_glass& m, float cos_i)
{
    const float c = std::clamp(std::fabs(cos_i), 0.0f, 1.0f);
    const float eta = std::max(1e-3f, m.eta);
    const float f = orv_fresnel_dielectric(c, eta);
    // The path through the pane grows as 1 / cos of the refracted angle.
    const float cos_t = std::sqrt(std::max(1e-6f, 1.0f - (1.0f - c * c) / (eta * eta)));
    orvSheet_rt rt;
    for (int k = 0; k < 3; ++k) {
        const float a = std::pow(std::clamp(m.tint[k], 0.0f, 1.0f), 1.0f / cos_t);
        const float den = 1.0f - f * f * a * a;
        rt.r[k] = den > 0.0f ? f + (1.0f - f) * (1.0f - f) * f * a * a / den : 1.0f;
        rt.t[k] = den > 0.0f ? (1.0f - f) * (1.0f - f) * a / den : 0.0f;
    }
    return rt;
}

inline orvV3 orv_bsdf_eval(const orvThin_glass&, const orvV3&, const orvV3&) { return orvV3(0.0f); }
inline float orv_bsdf_pdf(const orvThin_glass&, const orvV3&, const orvV3&) { return 0.0f; }
inline bool orv_bsdf_sample(const orvThin_glass& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    return orv_sheet_sample(orv_thin_glass_rt(m, wo.z), wo, u[0], s);
}
inline float orv_bsdf_albedo_hint(const orvThin_glass&) { return 1.0f; }

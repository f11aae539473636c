// Thin-film interference: the reflectance of a film a few hundred nanometres thick (soap,
// oil, a coating) summed over the visible spectrum into RGB, and a transparent film as a
// BSDF: the film between two media of the outside index (a bubble, eta = 1) passes light
// straight through; over a denser substrate (eta > 1) it refracts as the bare interface would.
#pragma once

#include "shading/bsdf/spectral.h"
#include "shading/bsdf/thin_glass.h"

// RGB reflectance of a film (index n_film relative to the outside, thickness in nm) over a
// substrate of complex relative index n_sub, seen at cos_i from the outside. Each channel
// in [0, 1]; thickness 0 gives the bare substrate's Fresnel reflectance.
inline orvV3 orv_thin_film_reflectance(float cos_i, float n_film, float thickness_nm,
                                       std::complex<float> n_sub, float n_outside = 1.0f)
{
    const orvAiry_stack st = orv_airy_stack(cos_i, n_film, n_sub, n_outside);
    orvV3 rgb(0.0f);
    for (int i = 0; i < ORV_SPECTRAL_BINS; ++i)
        rgb += orv_spectral_bin_rgb(i) * orv_airy_reflectance(st, orv_spectral_bin_lambda(i), thickness_nm);
    return {std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f)};
}

struct orvThin_film {
    float n_film = 1.33f;
    float thickness = 500.0f;  // nm
    float eta = 1.0f;          // substrate index over the outside index; 1: a free film
};

// Reflectance and transmittance from the side of wo; the film absorbs nothing, so t = 1 − r.
inline orvSheet_rt orv_thin_film_rt(const orvThin_film& m, float cos_o)
{
    const float eta = std::max(1e-3f, m.eta);
    // From inside the substrate the layers come in the opposite order.
    const bool inside = cos_o < 0.0f;
    orvSheet_rt rt;
    rt.r = inside ? orv_thin_film_reflectance(cos_o, m.n_film, m.thickness, 1.0f, eta)
                  : orv_thin_film_reflectance(cos_o, m.n_film, m.thickness, eta, 1.0f);
    rt.t = orvV3(1.0f) - rt.r;
    return rt;
}

inline orvV3 orv_bsdf_eval(const orvThin_film&, const orvV3&, const orvV3&) { return orvV3(0.0f); }
inline float orv_bsdf_pdf(const orvThin_film&, const orvV3&, const orvV3&) { return 0.0f; }
inline bool orv_bsdf_sample(const orvThin_film& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (!orv_sheet_sample(orv_thin_film_rt(m, wo.z), wo, u[0], s)) return false;
    if (s.wi.z * wo.z < 0.0f && std::fabs(m.eta - 1.0f) > 1e-4f) {
        // The film does not change n sin θ: the direction is the bare interface's.
        const float eta_t = wo.z > 0.0f ? m.eta : 1.0f / m.eta;
        if (!orv_refract(wo, orvV3(0.0f, 0.0f, wo.z > 0.0f ? 1.0f : -1.0f), eta_t, s.wi)) return false;
    }
    return true;
}
inline float orv_bsdf_albedo_hint(const orvThin_film&) { return 1.0f; }

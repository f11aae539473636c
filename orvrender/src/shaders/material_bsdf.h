// Every material model as a composition of the BSDF kernels: what a cooked shader state
// becomes at one hit (its colours after the maps), built on the stack and handed to a
// visitor. The shading, the common evaluation interface (orv_surface_eval and friends) and
// the benchmarks all go through orv_with_material_bsdf, so each model is written once.
#pragma once

#include "shaders/surface_common.h"

#include "shading/bsdf/anisotropic.h"
#include "shading/bsdf/dielectric.h"
#include "shading/bsdf/paint.h"
#include "shading/bsdf/sheen.h"
#include "shading/bsdf/thin_film.h"
#include "shading/bsdf/thin_glass.h"
#include "shading/bsdf/translucent.h"

// ---- small kernels ---------------------------------------------------------------------------

// Light passes straight on (an invisible cutter, the see-through part of a wire frame).
struct orvPass {};
inline orvV3 orv_bsdf_eval(const orvPass&, const orvV3&, const orvV3&) { return orvV3(0.0f); }
inline float orv_bsdf_pdf(const orvPass&, const orvV3&, const orvV3&) { return 0.0f; }
inline bool orv_bsdf_sample(const orvPass&, const orvV3& wo, const float*, orvBsdf_sample& s)
{
    if (wo.z == 0.0f) return false;
    s.wi = -wo;
    s.f = orvV3(0.0f);
    s.pdf = 0.0f;
    s.weight = orvV3(1.0f);
    s.delta = true;
    return true;
}
inline float orv_bsdf_albedo_hint(const orvPass&) { return 1.0f; }

// Scatters nothing (unlit and emitting surfaces).
struct orvBlack {};
inline orvV3 orv_bsdf_eval(const orvBlack&, const orvV3&, const orvV3&) { return orvV3(0.0f); }
inline float orv_bsdf_pdf(const orvBlack&, const orvV3&, const orvV3&) { return 0.0f; }
inline bool orv_bsdf_sample(const orvBlack&, const orvV3&, const float*, orvBsdf_sample&) { return false; }
inline float orv_bsdf_albedo_hint(const orvBlack&) { return 0.0f; }

// A kernel whose every value is filtered by a colour in [0, 1].
template <class K>
struct orvTinted {
    K k;
    orvV3 tint{1.0f, 1.0f, 1.0f};
};
template <class K>
inline orvV3 orv_bsdf_eval(const orvTinted<K>& m, const orvV3& wo, const orvV3& wi)
{
    return m.tint * orv_bsdf_eval(m.k, wo, wi);
}
template <class K>
inline float orv_bsdf_pdf(const orvTinted<K>& m, const orvV3& wo, const orvV3& wi)
{
    return orv_bsdf_pdf(m.k, wo, wi);
}
template <class K>
inline bool orv_bsdf_sample(const orvTinted<K>& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (!orv_bsdf_sample(m.k, wo, u, s)) return false;
    s.f = m.tint * s.f;
    s.weight = m.tint * s.weight;
    return true;
}
template <class K>
inline float orv_bsdf_albedo_hint(const orvTinted<K>& m)
{
    return orv_max_component(m.tint) * orv_bsdf_albedo_hint(m.k);
}

// ---- the models ----------------------------------------------------------------------------

// Lambert + GGX coat (plastic coupling), diffuse and rough specular transmission, and the
// share (1 − alpha) that passes as if the surface were not there.
using orvAdvanced_bsdf =
    orvMix<orvMix<orvMix<orvPlastic, orvTinted<orvTranslucent>>, orvTinted<orvDielectric>>, orvPass>;
using orvWireframe_bsdf = orvMix<orvLambert, orvTinted<orvPass>>;

// What the surface is at one hit: the parameter colours after their maps, and the few
// hit-dependent facts the models read.
struct orvMaterial_at {
    orvV3 diffuse{0.0f};      // the model's main colour (colour map applied)
    orvV3 specular{0.0f};     // its specular colour (specular map applied)
    float alpha = 1.0f;       // opacity (orv_advanced)
    bool wire = false;        // show_wireframe: on a wire
    bool back = false;        // seen from the back face
    float lambda = 0.0f;      // wavelength in nm of a dispersed path; 0: all of them
};

// The parameters' own colours, without maps: the evaluation interface's view.
inline orvMaterial_at orv_material_plain(const orvShader_state* st)
{
    orvMaterial_at at;
    at.diffuse = orv_v3(st->diffuse);
    at.specular = orv_v3(st->specular);
    if (st->model == ORV_MODEL_ADVANCED) at.alpha = std::clamp(st->value[2], 0.0f, 1.0f);
    return at;
}

inline float orv_material_alpha(float roughness, bool glossy = true)
{
    return orv_path_regularised(glossy ? orv_ggx_alpha_from_roughness(std::clamp(roughness, 0.0f, 1.0f)) : 0.0f);
}

// The clear coat of the paints and coated materials: white (or tint), the index's Fresnel.
inline orvCoat orv_material_coat(const orvV3& tint, float roughness, bool glossy, float ior)
{
    orvCoat c;
    c.tint = orv_clamp01(tint);
    c.alpha = orv_material_alpha(roughness, glossy);
    c.ior = std::clamp(ior, 1.0f, 3.0f);
    return c;
}

inline orvPaint orv_material_paint(const orvV3& base, const orvCoat& coat)
{
    orvPaint p;
    p.base.albedo = orv_clamp01(base);
    p.coat = coat;
    p.amount = 1.0f;
    return p;
}

// The dielectric interface of the glass models, at a wavelength when the path carries one.
inline orvDielectric orv_material_dielectric(const orvShader_state* st, float lambda)
{
    orvDielectric d;
    const bool glossy = st->model == ORV_MODEL_LIQUID ? false : st->glossy;
    d.alpha = orv_material_alpha(st->roughness, glossy);
    const float outside = std::max(1e-3f, st->ior_out);
    d.eta = std::max(1e-3f, st->ior) / outside;
    if (lambda > 0.0f && st->abbe > 0.0f)
        d = orv_dielectric_at_wavelength(d, orv_cauchy_from_abbe(st->ior, st->abbe), outside, lambda);
    return d;
}

inline orvAnisotropic orv_material_anisotropic(const orvShader_state* st, const orvMaterial_at& at)
{
    orvAnisotropic m;
    m.diffuse = orv_clamp01(at.diffuse);
    m.specular.tint = orv_clamp01(at.specular);
    m.specular.ax = orv_material_alpha(st->value[0]);
    m.specular.ay = orv_material_alpha(st->value[1]);
    m.specular.ior = -1.0f;
    return m;
}

inline orvAdvanced_bsdf orv_material_advanced(const orvShader_state* st, const orvMaterial_at& at)
{
    orvV3 kd = orv_clamp01(at.diffuse), kt = orv_clamp01(orv_v3(st->colour2)), kdt = orv_clamp01(orv_v3(st->colour3));
    // What the surface sends on cannot exceed what reaches it: the three shares together
    // are scaled down per channel where they add up to more than 1.
    for (int c = 0; c < 3; ++c) {
        const float sum = kd[c] + kt[c] + kdt[c];
        if (sum > 1.0f) kd[c] /= sum, kt[c] /= sum, kdt[c] /= sum;
    }
    const float ws = orv_max_component(kt), wt = std::min(orv_max_component(kdt), 1.0f - ws);
    const float wr = std::max(0.0f, 1.0f - ws - wt);
    orvAdvanced_bsdf m;
    orvCoat coat = orv_material_coat(at.specular, st->roughness, st->glossy, st->ior);
    if (!st->fresnel) coat.ior = 0.0f;
    m.a.a.a = orvPlastic{wr > 1e-6f ? orv_clamp01(kd / wr) : orvV3(0.0f), coat};
    m.a.a.b.k.reflect = orvV3(0.0f);
    m.a.a.b.k.transmit = orvV3(1.0f);
    m.a.a.b.k.coat.tint = orvV3(0.0f);
    m.a.a.b.tint = wt > 1e-6f ? orv_clamp01(kdt / wt) : orvV3(0.0f);
    m.a.a.w = (1.0f - ws) > 1e-6f ? wt / (1.0f - ws) : 0.0f;
    m.a.b.k.alpha = orv_material_alpha(st->value[0]);
    m.a.b.k.eta = std::clamp(st->ior, 1.0f, 3.0f);
    m.a.b.tint = ws > 1e-6f ? orv_clamp01(kt / ws) : orvV3(0.0f);
    m.a.w = ws;
    m.b = orvPass{};
    m.w = 1.0f - std::clamp(at.alpha, 0.0f, 1.0f);
    return m;
}

inline orvTranslucent orv_material_translucent(const orvShader_state* st, const orvMaterial_at& at)
{
    orvTranslucent m;
    const float translucency = std::clamp(st->value[0], 0.0f, 1.0f);
    m.reflect = orv_clamp01(at.diffuse * orv_v3(st->colour3)) * (1.0f - translucency);
    m.transmit = orv_clamp01(orv_v3(st->colour2)) * translucency;
    m.coat = orv_material_coat(at.specular * std::clamp(st->value[1], 0.0f, 1.0f), st->roughness, true, st->ior);
    return m;
}

inline orvVelvet orv_material_velvet(const orvShader_state* st, const orvMaterial_at& at)
{
    orvVelvet v;
    v.diffuse = orv_clamp01(at.diffuse);
    v.sheen = orv_clamp01(orv_v3(st->colour2));
    // Edginess draws the sheen towards the silhouette: a narrower fibre spread, whose Charlie
    // lobe lies ever closer to grazing.
    v.alpha = std::clamp(st->roughness, 0.0f, 1.0f) / (1.0f + 0.1f * std::clamp(st->value[1], 0.0f, 20.0f));
    v.backscatter = std::clamp(st->value[0], 0.0f, 1.0f);
    return v;
}

inline orvWireframe_bsdf orv_material_wireframe(const orvShader_state* st, const orvMaterial_at& at)
{
    orvWireframe_bsdf m;
    const orvV3 colour = at.wire ? orv_v3(at.back ? st->colour5 : st->colour2) : at.diffuse;
    const orvV3 through = at.wire ? orvV3(0.0f) : orv_clamp01(orv_v3(st->colour3));
    m.w = orv_max_component(through);
    m.a.albedo = orv_clamp01(colour);
    m.b.tint = m.w > 0.0f ? orv_clamp01(through / m.w) : orvV3(0.0f);
    return m;
}

// Calls f with the model's kernel; models without one (textures, lenses) get orvBlack.
template <class F>
void orv_with_material_bsdf(const orvShader_state* st, const orvMaterial_at& at, F&& f)
{
    switch (st->model) {
    case ORV_MODEL_DIFFUSE: f(orvLambert{orv_clamp01(at.diffuse)}); return;
    case ORV_MODEL_PLASTIC: f(orvPlastic{orv_clamp01(at.diffuse), orv_coat_of(st, at.specular, st->glossy)}); return;
    case ORV_MODEL_METAL: f(orv_metal_of(st, at.diffuse)); return;
    case ORV_MODEL_GROUND: {
        orvCoat c;
        c.tint = orv_clamp01(at.specular);
        c.alpha = orv_ggx_alpha_from_roughness(st->roughness);
        c.ior = std::clamp(st->ior, 1.0f, 3.0f);
        f(c);
        return;
    }
    case ORV_MODEL_PAINT:
        f(orv_material_paint(at.diffuse, orv_material_coat(orvV3(1.0f), st->roughness, st->glossy, st->ior)));
        return;
    case ORV_MODEL_METALLIC_PAINT: {
        orvMetallic_paint p = orv_metallic_paint(orv_clamp01(at.diffuse), orv_clamp01(orv_v3(st->colour2)), st->value[0],
                                                 std::clamp(st->value[1], 0.0f, 1.0f), st->value[3],
                                                 st->glossy ? std::clamp(st->roughness, 0.0f, 1.0f) : 0.0f,
                                                 std::clamp(st->ior, 1.0f, 3.0f));
        p.base.b.alpha = orv_path_regularised(p.base.b.alpha);
        p.coat.alpha = orv_path_regularised(p.coat.alpha);
        f(p);
        return;
    }
    case ORV_MODEL_TESSAN_PAINT: {
        orvCurve_paint_coated p;
        p.base.a = orv_v3(st->colour2);
        p.base.b = orv_v3(st->colour3);
        p.base.c = orv_v3(st->colour4);
        p.coat = orv_material_coat(orvV3(1.0f), st->roughness, true, st->ior);
        f(p);
        return;
    }
    case ORV_MODEL_GLASS:
    case ORV_MODEL_GLASS_SIMPLE:
    case ORV_MODEL_GEM:
    case ORV_MODEL_LIQUID: f(orv_material_dielectric(st, at.lambda)); return;
    case ORV_MODEL_WINDOW_GLASS: f(orvThin_glass{orv_clamp01(at.diffuse), std::max(1.0f, st->ior)}); return;
    case ORV_MODEL_THINFILM: f(orvThin_film{std::max(1.0f, st->ior), std::max(0.0f, st->value[0]), 1.0f}); return;
    case ORV_MODEL_ANISOTROPIC: f(orv_material_anisotropic(st, at)); return;
    case ORV_MODEL_ADVANCED: f(orv_material_advanced(st, at)); return;
    case ORV_MODEL_TRANSLUCENT: f(orv_material_translucent(st, at)); return;
    case ORV_MODEL_VELVET: f(orv_material_velvet(st, at)); return;
    case ORV_MODEL_LEATHER:
        f(orv_material_paint(at.diffuse, orv_material_coat(orvV3(std::clamp(st->value[0], 0.0f, 1.0f)), st->roughness,
                                                           true, 1.5f)));
        return;
    case ORV_MODEL_SURFGRAIN:
        f(orvPlastic{orv_clamp01(at.diffuse), orv_material_coat(orvV3(1.0f), st->roughness, true, st->ior)});
        return;
    case ORV_MODEL_TOON: f(orvLambert{orv_clamp01(at.diffuse)}); return;
    case ORV_MODEL_XRAY:
    case ORV_MODEL_CUTAWAY: f(orvPass{}); return;
    case ORV_MODEL_WIREFRAME: f(orv_material_wireframe(st, at)); return;
    default: f(orvBlack{}); return;
    }
}

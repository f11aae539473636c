// Helpers every surface shader shares: the shading frame at a hit, textured colours, the
// diffuse light of the illumination API and the averaging of a traced lobe. Inline: they
// run once or more per shading.
#pragma once

#include "shaders/shading.h"

#include "illum/direct_light.h"
#include "lights/light_shaders.h"
#include "rays/render_state.h"
#include "shading/bsdf/bsdf.h"

#include <algorithm>
#include <cstdint>

struct orvSurface_local {
    orvFrame frame;
    orvV3 wo;   // local
};

// Turns the hit's normals towards the viewer (surfaces are two-sided) and builds the frame.
inline orvSurface_local orv_facing_frame(orvRay* ray)
{
    double* n = ray->hit.N;
    double* g = ray->hit.G;
    const double* d = ray->direction;
    if (g[0] * d[0] + g[1] * d[1] + g[2] * d[2] > 0.0)
        for (int k = 0; k < 3; ++k) g[k] = -g[k];
    if (n[0] * g[0] + n[1] * g[1] + n[2] * g[2] < 0.0)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
    orvSurface_local l;
    l.frame = orvFrame::from_normal(orvV3(float(n[0]), float(n[1]), float(n[2])));
    l.wo = l.frame.to_local(orvV3(float(-d[0]), float(-d[1]), float(-d[2])));
    if (l.wo.z < 1e-4f) l.wo.z = 1e-4f;   // grazing views of interpolated normals
    l.wo = orv_normalize(l.wo);
    return l;
}

inline orvV3 orv_v3(const float* c) { return {c[0], c[1], c[2]}; }

inline orvV3 orv_clamp01(const orvV3& c)
{
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

inline orvV3 orv_textured(const orvShader_state* st, orvShader* map, const float* base, const orvRay* ray)
{
    float out[3];
    orv_shader_colour(st, map, base, ray, out);
    return orv_v3(out);
}

// The GGX conductor of orv_metal for a colour.
inline orvConductor orv_metal_of(const orvShader_state* st, const orvV3& colour)
{
    orvConductor m;
    m.alpha = st->glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f;
    m.fresnel = ORV_FRESNEL_SCHLICK;
    m.f0 = {std::clamp(colour.x, 0.0f, 1.0f), std::clamp(colour.y, 0.0f, 1.0f), std::clamp(colour.z, 0.0f, 1.0f)};
    return m;
}

// The clear dielectric coat of a plastic: tint, roughness (a mirror unless glossy) and Fresnel.
inline orvCoat orv_coat_of(const orvShader_state* st, const orvV3& tint, bool glossy)
{
    orvCoat c;
    c.tint = {std::clamp(tint.x, 0.0f, 1.0f), std::clamp(tint.y, 0.0f, 1.0f), std::clamp(tint.z, 0.0f, 1.0f)};
    c.alpha = glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f;
    c.ior = st->fresnel ? std::clamp(st->ior, 1.0f, 3.0f) : 0.0f;
    return c;
}

inline orvIllum_api* orv_illum_of(orvRay* ray) { return static_cast<orvRender_thread*>(ray->thread)->render->illum; }

// Light of the scene's lights reflected by the BSDF in context (the API's direct light).
inline orvV3 orv_direct_light(orvRay* ray, const orvShading_context& context)
{
    float a[3] = {0, 0, 0};
    if (!orv_illum_of(ray)->direct_light(a, ray, const_cast<orvShading_context*>(&context))) return orvV3(0.0f);
    return orv_v3(a);
}

// The API's illumination at the hit (environment light, bounces) for a white Lambertian surface.
inline orvV3 orv_indirect_light(orvRay* ray)
{
    float b[3] = {0, 0, 0};
    if (!orv_illum_of(ray)->indirect_light(b, ray)) return orvV3(0.0f);
    return orv_v3(b);
}

inline int orv_context_id(const orvShader_state* st) { return int(reinterpret_cast<std::uintptr_t>(st) >> 4); }

constexpr float ORV_LOBE_LEAST_SHARE = 0.25f;

// How many draws of a lobe a hit takes: `samples` at the camera's hit and one below it,
// times the lobe's share of what the surface sends back, so that rays go where the light
// is. A fraction is one more draw with that probability: the count's mean is the scaled
// one, and a lobe of no weight draws nothing. Returns the count; *expected gets the mean.
inline int orv_lobe_draws(orvRay* ray, int samples, float share, float* expected)
{
    share = std::clamp(share, 0.0f, 1.0f);
    *expected = 0.0f;
    if (!(share > 0.0f)) return 0;
    // The camera's hit draws a lobe at least once, and below it at least one path in
    // ORV_LOBE_LEAST_SHARE takes it: a weak lobe that mirrors a bright light must not
    // become rare, heavily weighted sparks.
    const float mean = ray->level > 0 ? std::max(share, ORV_LOBE_LEAST_SHARE)
                                      : std::max(float(std::max(samples, 1)) * share, 1.0f);
    *expected = mean;
    const int whole = int(mean);
    const float rest = mean - float(whole);
    return whole + (rest > 0.0f && orv_ray_random(ray) < rest ? 1 : 0);
}

// Averages draws of a lobe (as many as orv_lobe_draws gives for `samples` and share), each
// tracing the radiance it sends back; the path's throughput carries each draw's weight, so
// that dim paths end early. Where direct light lit the surface's reflection already,
// reflected rays do not take emitters' light again where they find them; light through the
// surface is not part of direct light.
template <class Lobe>
orvV3 orv_traced_lobe(orvRay* ray, const orvSurface_local& l, const Lobe& lobe, int samples, bool lit_directly = false,
                      float share = 1.0f)
{
    float expected = 0.0f;
    const int draws = orv_lobe_draws(ray, samples, share, &expected);
    if (!draws) return orvV3(0.0f);
    // At least one draw: their average; the chance of a single draw below one: its inverse.
    const float per_draw = expected < 1.0f ? 1.0f / expected : 1.0f / float(draws);
    const int flags = ray->flags;
    const float carried = ray->throughput > 0.0f ? ray->throughput : 1.0f;
    orvV3 sum(0.0f);
    for (int i = 0; i < draws; ++i) {
        const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
        orvBsdf_sample s;
        if (!orv_bsdf_sample(lobe, l.wo, u, s)) continue;
        const orvV3 w = l.frame.to_world(s.wi);
        const double dir[3] = {w.x, w.y, w.z};
        float c[3];
        if (lit_directly && !s.delta && s.wi.z > 0.0f) ray->flags |= ORV_RAY_EMITTERS_COUNTED;
        // A mirror gives the same answer every time: one draw stands for all of them.
        const float weight = s.delta ? (expected < 1.0f ? 1.0f / expected : 1.0f) : per_draw;
        ray->throughput = carried * orv_max_component(s.weight) * weight;
        const bool traced = orv_trace_radiance(ray, dir, c);
        ray->flags = flags;
        ray->throughput = carried;
        if (!traced) continue;
        sum += s.weight * orv_v3(c) * weight;
        if (s.delta) break;
    }
    return sum;
}

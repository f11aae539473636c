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
    m.alpha = orv_path_regularised(st->glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f);
    m.fresnel = ORV_FRESNEL_SCHLICK;
    m.f0 = {std::clamp(colour.x, 0.0f, 1.0f), std::clamp(colour.y, 0.0f, 1.0f), std::clamp(colour.z, 0.0f, 1.0f)};
    return m;
}

// The clear dielectric coat of a plastic: tint, roughness (a mirror unless glossy) and Fresnel.
inline orvCoat orv_coat_of(const orvShader_state* st, const orvV3& tint, bool glossy)
{
    orvCoat c;
    c.tint = {std::clamp(tint.x, 0.0f, 1.0f), std::clamp(tint.y, 0.0f, 1.0f), std::clamp(tint.z, 0.0f, 1.0f)};
    c.alpha = orv_path_regularised(glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f);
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

// The environment a glossy lobe at the ray's hit also samples directly, or null: none, nothing
// to sample, or the level limit stops the rays the lobe would trace.
inline orvEnvironment* orv_lobe_environment(orvRay* ray)
{
    if (ray->level + 1 > ray->scene->options.trace_level[0]) return nullptr;
    return orv_scene_environment(ray->scene);
}

// Whether a ray traced from the hit along dir would take the environment's light where it
// leaves the scene: not on a path the environment light at a diffuse hit has lit already.
inline bool orv_lobe_sees_environment(const orvRay* ray, const double* dir)
{
    if (!ray->sky_by_light) return true;
    const double* g = ray->hit.G;
    const double* pd = ray->direction;
    return (dir[0] * g[0] + dir[1] * g[1] + dir[2] * g[2]) * (pd[0] * g[0] + pd[1] * g[1] + pd[2] * g[2]) <= 0.0;
}

// The share a lobe draw of density draws × pdf along dir (world) takes of the environment
// it finds there, against the environment's light samples for the surface of normal n.
inline float orv_lobe_environment_weight(orvEnvironment* env, const orvRay* ray, const orvFrame& frame, float lobe_pdf,
                                         const double* dir)
{
    if (!env || !orv_lobe_sees_environment(ray, dir)) return 1.0f;
    const double n[3] = {frame.n.x, frame.n.y, frame.n.z};
    return orv_mis_weight(lobe_pdf, orv_environment_pdf_facing(env, n, dir));
}

// A light sample adding less than this share of a white floor's light to the pixel is
// shadow-tested by chance (see orv_lobe_environment_sample).
constexpr float ORV_LOBE_LIGHT_SMALL = 0.01f;

// The environment's light sample for a lobe drawn `draws` times (on average) from its own density:
// what it reflects from one direction drawn for the surface's normal, shadowed, under the
// power heuristic. Zero where the lobe cannot reflect that direction.
template <class Lobe>
orvV3 orv_lobe_environment_sample(orvEnvironment* env, orvRay* ray, const orvFrame& frame, const orvV3& wo,
                                  const Lobe& lobe, float draws)
{
    double dir[3];
    float radiance[3], pdf_e = 0.0f;
    const double n[3] = {frame.n.x, frame.n.y, frame.n.z};
    if (!orv_environment_sample_facing(env, ray, n, orv_ray_random(ray), orv_ray_random(ray), dir, radiance, &pdf_e))
        return orvV3(0.0f);
    const orvV3 wi = frame.to_local(orvV3(float(dir[0]), float(dir[1]), float(dir[2])));
    if (!(wi.z > 0.0f) || !orv_lobe_sees_environment(ray, dir)) return orvV3(0.0f);
    const orvV3 f = orv_bsdf_eval(lobe, wo, wi) * wi.z;
    const float pdf_b = orv_bsdf_pdf(lobe, wo, wi);
    orvV3 c = f * orv_v3(radiance) * (orv_mis_weight(pdf_e, float(draws) * pdf_b) / pdf_e);
    if (!(orv_max_component(c) > 0.0f)) return orvV3(0.0f);
    // Most draws for the normal fall outside a narrow lobe and bring next to nothing: their
    // shadow ray is traced with a probability that follows what they would add to the
    // pixel, and the ones traced are weighted up by its inverse (what is added stays the
    // same on average, and no survivor adds more than the small share it stands for).
    const float carried = ray->throughput > 0.0f ? ray->throughput : 1.0f;
    const float worth = carried * orv_max_component(c);
    const float small = ORV_LOBE_LIGHT_SMALL * orv_environment_floor_light(env);
    if (worth < small) {
        const float q = worth / small;
        if (orv_ray_random(ray) >= q) return orvV3(0.0f);
        c = c / q;
    }
    orvRay shadow;
    orv_ray_child(ray, &shadow, ORV_RAY_SHADOW, dir);
    return shadow.occluded() ? orvV3(0.0f) : c;
}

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
// The environment's light is drawn once more from the environment itself, for the side the
// surface faces, and the two strategies are weighted by the power heuristic (counting the
// lobe's mean number of draws): a small bright source such as the sun is found by the light
// sample where a glossy lobe would hit it only rarely, and then with a huge value. The light
// sample is taken whether or not the lobe drew this time, so a lobe drawn by chance stays
// unbiased.
template <class Lobe>
orvV3 orv_traced_lobe(orvRay* ray, const orvSurface_local& l, const Lobe& lobe, int samples, bool lit_directly = false,
                      float share = 1.0f)
{
    float expected = 0.0f;
    const int draws = orv_lobe_draws(ray, samples, share, &expected);
    if (!(expected > 0.0f)) return orvV3(0.0f);   // a lobe of no weight sends nothing back
    // At least one draw: their average; the chance of a single draw below one: its inverse.
    const float per_draw = expected < 1.0f ? 1.0f / expected : 1.0f / float(std::max(draws, 1));
    const int flags = ray->flags;
    const float carried = ray->throughput > 0.0f ? ray->throughput : 1.0f;
    orvEnvironment* env = orv_lobe_environment(ray);
    orvV3 sum(0.0f);
    bool mirror = false;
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
        const float env_weight =
            !s.delta && s.wi.z > 0.0f ? orv_lobe_environment_weight(env, ray, l.frame, expected * s.pdf, dir) : 1.0f;
        ray->throughput = carried * orv_max_component(s.weight) * weight;
        const orvPath_alpha_scope widened(orv_path_alpha_of_pdf(s.pdf, s.delta));
        const bool traced = orv_trace_radiance_weighted(ray, dir, env_weight, c);
        ray->flags = flags;
        ray->throughput = carried;
        if (!traced) continue;
        sum += s.weight * orv_v3(c) * weight;
        if (s.delta) {
            mirror = true;
            break;
        }
    }
    if (!env || mirror) return sum;
    return sum + orv_lobe_environment_sample(env, ray, l.frame, l.wo, lobe, expected);
}

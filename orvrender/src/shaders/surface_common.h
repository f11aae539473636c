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

// The environment's light sample for a lobe drawn `draws` times from its own density:
// what it reflects from one direction drawn for the surface's normal, shadowed, under the
// power heuristic. Zero where the lobe cannot reflect that direction.
template <class Lobe>
orvV3 orv_lobe_environment_sample(orvEnvironment* env, orvRay* ray, const orvFrame& frame, const orvV3& wo,
                                  const Lobe& lobe, int draws)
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
    const orvV3 c = f * orv_v3(radiance) * (orv_mis_weight(pdf_e, float(draws) * pdf_b) / pdf_e);
    if (!(orv_max_component(c) > 0.0f)) return orvV3(0.0f);
    orvRay shadow;
    orv_ray_child(ray, &shadow, ORV_RAY_SHADOW, dir);
    return shadow.occluded() ? orvV3(0.0f) : c;
}

// Averages `samples` draws of a lobe, each tracing the radiance it sends back. Where direct
// light lit the surface's reflection already, reflected rays do not take emitters' light
// again where they find them; light through the surface is not part of direct light.
// The environment's light is drawn once more from the environment itself, for the side the
// surface faces, and the two strategies are weighted by the power heuristic (counting the
// lobe's draws): a small bright source such as the sun is found by the light sample where a
// glossy lobe would hit it only rarely, and then with a huge value.
template <class Lobe>
orvV3 orv_traced_lobe(orvRay* ray, const orvSurface_local& l, const Lobe& lobe, int samples, bool lit_directly = false)
{
    if (ray->level > 0) samples = 1;   // branching only at the camera's hit
    samples = std::max(samples, 1);
    const int flags = ray->flags;
    orvEnvironment* env = orv_lobe_environment(ray);
    orvV3 sum(0.0f);
    int n = 0;
    bool mirror = false;
    for (int i = 0; i < samples; ++i) {
        const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
        orvBsdf_sample s;
        ++n;
        if (!orv_bsdf_sample(lobe, l.wo, u, s)) continue;
        const orvV3 w = l.frame.to_world(s.wi);
        const double dir[3] = {w.x, w.y, w.z};
        float c[3];
        if (lit_directly && !s.delta && s.wi.z > 0.0f) ray->flags |= ORV_RAY_EMITTERS_COUNTED;
        const float env_weight =
            !s.delta && s.wi.z > 0.0f ? orv_lobe_environment_weight(env, ray, l.frame, float(samples) * s.pdf, dir) : 1.0f;
        const bool traced = orv_trace_radiance_weighted(ray, dir, env_weight, c);
        ray->flags = flags;
        if (!traced) continue;
        sum += s.weight * orv_v3(c);
        if (s.delta) {
            n = 1;
            mirror = true;
            break;   // a mirror gives the same answer every time
        }
    }
    const orvV3 result = n ? sum / float(n) : sum;
    if (!env || mirror) return result;
    return result + orv_lobe_environment_sample(env, ray, l.frame, l.wo, lobe, samples);
}

// The first material shaders over the BSDF kernels: orv_diffuse (Lambert), orv_plastic
// (Lambert under a GGX dielectric coat), orv_metal (GGX conductor), orv_constant (unlit) and
// orv_ground (the shadow catcher). Light from lights comes from the current illumination
// API's direct light through each surface's BSDF, environment light and bounces from its
// illumination at the hit; glossy and mirror lobes trace their own rays for the rest.
#include "shaders/shading.h"

#include "illum/direct_light.h"
#include "lights/light_shaders.h"
#include "rays/render_state.h"
#include "shading/bsdf/bsdf.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct Local {
    orvFrame frame;
    orvV3 wo;   // local
};

// Turns the hit's normals towards the viewer (surfaces are two-sided) and builds the frame.
Local facing_frame(orvRay* ray)
{
    double* n = ray->hit.N;
    double* g = ray->hit.G;
    const double* d = ray->direction;
    if (g[0] * d[0] + g[1] * d[1] + g[2] * d[2] > 0.0)
        for (int k = 0; k < 3; ++k) g[k] = -g[k];
    if (n[0] * g[0] + n[1] * g[1] + n[2] * g[2] < 0.0)
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
    Local l;
    l.frame = orvFrame::from_normal(orvV3(float(n[0]), float(n[1]), float(n[2])));
    l.wo = l.frame.to_local(orvV3(float(-d[0]), float(-d[1]), float(-d[2])));
    if (l.wo.z < 1e-4f) l.wo.z = 1e-4f;   // grazing views of interpolated normals
    l.wo = orv_normalize(l.wo);
    return l;
}

orvV3 v3(const float* c) { return {c[0], c[1], c[2]}; }

orvV3 textured(const orvShader_state* st, orvShader* map, const float* base, const orvRay* ray)
{
    float out[3];
    orv_shader_colour(st, map, base, ray, out);
    return v3(out);
}

orvIllum_api* illum_of(orvRay* ray) { return static_cast<orvRender_thread*>(ray->thread)->render->illum; }

// Light of the scene's lights reflected by the BSDF in context (the API's direct light).
orvV3 direct_light(orvRay* ray, const orvShading_context& context)
{
    float a[3] = {0, 0, 0};
    if (!illum_of(ray)->direct_light(a, ray, const_cast<orvShading_context*>(&context))) return orvV3(0.0f);
    return v3(a);
}

// The API's illumination at the hit (environment light, bounces) for a white Lambertian surface.
orvV3 indirect_light(orvRay* ray)
{
    float b[3] = {0, 0, 0};
    if (!illum_of(ray)->indirect_light(b, ray)) return orvV3(0.0f);
    return v3(b);
}

int context_id(const orvShader_state* st) { return int(reinterpret_cast<std::uintptr_t>(st) >> 4); }

// Averages `samples` draws of a lobe, each tracing the radiance it reflects. A lobe that
// direct light lit already does not take emitters' light again where its rays find them.
template <class Lobe>
orvV3 traced_lobe(orvRay* ray, const Local& l, const Lobe& lobe, int samples, bool lit_directly = false)
{
    if (ray->level > 0) samples = 1;   // branching only at the camera's hit
    const int flags = ray->flags;
    orvV3 sum(0.0f);
    int n = 0;
    for (int i = 0; i < samples; ++i) {
        const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
        orvBsdf_sample s;
        ++n;
        if (!orv_bsdf_sample(lobe, l.wo, u, s)) continue;
        const orvV3 w = l.frame.to_world(s.wi);
        const double dir[3] = {w.x, w.y, w.z};
        float c[3];
        if (lit_directly && !s.delta) ray->flags |= ORV_RAY_EMITTERS_COUNTED;
        const bool traced = orv_trace_radiance(ray, dir, c);
        ray->flags = flags;
        if (!traced) continue;
        sum += s.weight * v3(c);
        if (s.delta) {
            n = 1;
            break;   // a mirror gives the same answer every time
        }
    }
    return n ? sum / float(n) : sum;
}

orvConductor metal_of(const orvShader_state* st, const orvV3& colour)
{
    orvConductor m;
    m.alpha = st->glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f;
    m.fresnel = ORV_FRESNEL_SCHLICK;
    m.f0 = {std::clamp(colour.x, 0.0f, 1.0f), std::clamp(colour.y, 0.0f, 1.0f), std::clamp(colour.z, 0.0f, 1.0f)};
    return m;
}

orvCoat coat_of(const orvShader_state* st, const orvV3& tint, bool glossy)
{
    orvCoat c;
    c.tint = {std::clamp(tint.x, 0.0f, 1.0f), std::clamp(tint.y, 0.0f, 1.0f), std::clamp(tint.z, 0.0f, 1.0f)};
    c.alpha = glossy ? orv_ggx_alpha_from_roughness(st->roughness) : 0.0f;
    c.ior = st->fresnel ? std::clamp(st->ior, 1.0f, 3.0f) : 0.0f;
    return c;
}

orvV3 clamp01(const orvV3& c)
{
    return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f)};
}

int shade_ground(const orvShader_state* st, orvRay* ray, float* out)
{
    orvEnvironment* env = orv_scene_environment(ray->scene);
    const Local l = facing_frame(ray);
    float caught[3] = {0, 0, 0};
    if (env) orv_environment_catch_shadows(env, ray, st->shadow_color, caught);
    orvV3 c = v3(caught);
    const orvV3 specular_colour = v3(st->specular);
    if (orv_max_component(specular_colour) > 0.0f) {
        // Reflections of the objects on the catcher, Fresnel-weighted.
        orvCoat coat;
        coat.tint = clamp01(specular_colour);
        coat.alpha = orv_ggx_alpha_from_roughness(st->roughness);
        coat.ior = std::clamp(st->ior, 1.0f, 3.0f);
        int samples = ray->level > 0 ? 1 : st->samples;
        orvV3 sum(0.0f);
        float weight = 0.0f;
        for (int i = 0; i < samples; ++i) {
            const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
            orvBsdf_sample s;
            if (!orv_bsdf_sample(coat, l.wo, u, s)) continue;
            const orvV3 w = l.frame.to_world(s.wi);
            const double dir[3] = {w.x, w.y, w.z};
            float r[3];
            if (!orv_trace_objects(ray, dir, r)) continue;   // the environment is behind already
            const float f = orv_luminance(s.weight);
            sum += v3(r) * f;
            weight += f;
            if (s.delta) {
                samples = 1;
                break;
            }
        }
        if (samples > 0) {
            const float f = std::clamp(weight / samples, 0.0f, 1.0f);
            c = c * (1.0f - f) + sum / float(samples);
        }
    }
    out[0] = c.x, out[1] = c.y, out[2] = c.z;
    return 1;
}

}  // namespace

int orv_surface_shade(const orvShader_state* st, orvRay* ray, float* out)
{
    switch (st->model) {
    case ORV_MODEL_CONSTANT: {
        const orvV3 c = textured(st, st->diffuse_map, st->diffuse, ray);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_DIFFUSE: {
        const Local l = facing_frame(ray);
        const orvV3 albedo = clamp01(textured(st, st->diffuse_map, st->diffuse, ray));
        const orvLobe_context<orvLambert> context(orvLambert{albedo}, l.frame, l.wo, context_id(st));
        const orvV3 c = direct_light(ray, context) + albedo * indirect_light(ray);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_PLASTIC: {
        const Local l = facing_frame(ray);
        const orvV3 base = clamp01(textured(st, st->diffuse_map, st->diffuse, ray));
        const orvCoat coat = coat_of(st, textured(st, st->specular_map, st->specular, ray), st->glossy);
        // Lights reach base and coat through the whole model; the rest of the coat's light
        // is traced. Under uniform light the Kelemen coupling of the kernel reduces to
        // (1 - E(wo)) for the base.
        const orvLobe_context<orvPlastic> context(orvPlastic{base, coat}, l.frame, l.wo, context_id(st));
        const float transmit = 1.0f - orv_coat_energy(coat, l.wo.z);
        orvV3 c = direct_light(ray, context) + base * indirect_light(ray) * transmit;
        c += traced_lobe(ray, l, coat, st->samples, true);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_METAL: {
        const Local l = facing_frame(ray);
        const orvConductor m = metal_of(st, textured(st, st->diffuse_map, st->diffuse, ray));
        orvV3 c = traced_lobe(ray, l, m, st->samples, m.alpha > 0.0f);
        if (m.alpha > 0.0f) c += direct_light(ray, orvLobe_context<orvConductor>(m, l.frame, l.wo, context_id(st)));
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_GROUND:
        return shade_ground(st, ray, out);
    default:
        out[0] = out[1] = out[2] = 0.0f;
        return 0;
    }
}

namespace {

template <class Lobe>
void eval_lobe(const Lobe& m, const orvV3& wo, const orvV3& wi, float* f_cos, float* pdf)
{
    const orvV3 f = orv_bsdf_eval(m, wo, wi) * std::max(0.0f, wi.z);
    f_cos[0] = f.x, f_cos[1] = f.y, f_cos[2] = f.z;
    *pdf = orv_bsdf_pdf(m, wo, wi);
}

template <class Lobe>
bool sample_lobe(const Lobe& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    return orv_bsdf_sample(m, wo, u, s);
}

}  // namespace

void orv_surface_eval(const orvShader_state* st, const float* n, const float* wo, const float* wi, float* f_cos,
                      float* pdf)
{
    const orvFrame fr = orvFrame::from_normal(orv_normalize(orvV3(n[0], n[1], n[2])));
    const orvV3 o = fr.to_local(orvV3(wo[0], wo[1], wo[2])), i = fr.to_local(orvV3(wi[0], wi[1], wi[2]));
    f_cos[0] = f_cos[1] = f_cos[2] = 0.0f;
    *pdf = 0.0f;
    switch (st->model) {
    case ORV_MODEL_DIFFUSE: eval_lobe(orvLambert{clamp01(v3(st->diffuse))}, o, i, f_cos, pdf); break;
    case ORV_MODEL_PLASTIC:
        eval_lobe(orvPlastic{clamp01(v3(st->diffuse)), coat_of(st, v3(st->specular), st->glossy)}, o, i, f_cos, pdf);
        break;
    case ORV_MODEL_METAL: eval_lobe(metal_of(st, v3(st->diffuse)), o, i, f_cos, pdf); break;
    case ORV_MODEL_GROUND: {
        orvCoat c;
        c.tint = clamp01(v3(st->specular));
        c.alpha = orv_ggx_alpha_from_roughness(st->roughness);
        c.ior = std::clamp(st->ior, 1.0f, 3.0f);
        eval_lobe(c, o, i, f_cos, pdf);
        break;
    }
    default: break;
    }
}

bool orv_surface_sample(const orvShader_state* st, const float* n, const float* wo, float u1, float u2, float u3,
                        float* wi, float* weight, float* pdf, bool* delta)
{
    const orvFrame fr = orvFrame::from_normal(orv_normalize(orvV3(n[0], n[1], n[2])));
    const orvV3 o = fr.to_local(orvV3(wo[0], wo[1], wo[2]));
    const float u[3] = {u1, u2, u3};
    orvBsdf_sample s;
    bool ok = false;
    switch (st->model) {
    case ORV_MODEL_DIFFUSE: ok = sample_lobe(orvLambert{clamp01(v3(st->diffuse))}, o, u, s); break;
    case ORV_MODEL_PLASTIC:
        ok = sample_lobe(orvPlastic{clamp01(v3(st->diffuse)), coat_of(st, v3(st->specular), st->glossy)}, o, u, s);
        break;
    case ORV_MODEL_METAL: ok = sample_lobe(metal_of(st, v3(st->diffuse)), o, u, s); break;
    case ORV_MODEL_GROUND: {
        orvCoat c;
        c.tint = clamp01(v3(st->specular));
        c.alpha = orv_ggx_alpha_from_roughness(st->roughness);
        c.ior = std::clamp(st->ior, 1.0f, 3.0f);
        ok = sample_lobe(c, o, u, s);
        break;
    }
    default: break;
    }
    if (!ok) return false;
    const orvV3 w = fr.to_world(s.wi);
    wi[0] = w.x, wi[1] = w.y, wi[2] = w.z;
    weight[0] = s.weight.x, weight[1] = s.weight.y, weight[2] = s.weight.z;
    *pdf = s.pdf;
    *delta = s.delta;
    return true;
}

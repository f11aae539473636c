// The first material shaders over the BSDF kernels: orv_diffuse (Lambert), orv_plastic
// (Lambert under a GGX dielectric coat), orv_metal (GGX conductor), orv_constant (unlit) and
// orv_ground (the shadow catcher). Light from lights comes from the current illumination
// API's direct light through each surface's BSDF, environment light and bounces from its
// illumination at the hit; glossy and mirror lobes trace their own rays for the rest.
#include "shaders/surface_common.h"

#include "lights/light_shaders.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using Local = orvSurface_local;

int shade_ground(const orvShader_state* st, orvRay* ray, float* out)
{
    orvEnvironment* env = orv_scene_environment(ray->scene);
    const Local l = orv_facing_frame(ray);
    float caught[3] = {0, 0, 0};
    if (env) orv_environment_catch_shadows(env, ray, st->shadow_color, caught);
    orvV3 c = orv_v3(caught);
    const orvV3 specular_colour = orv_v3(st->specular);
    if (orv_max_component(specular_colour) > 0.0f) {
        // Reflections of the objects on the catcher, Fresnel-weighted.
        orvCoat coat;
        coat.tint = orv_clamp01(specular_colour);
        coat.alpha = orv_ggx_alpha_from_roughness(st->roughness);
        coat.ior = std::clamp(st->ior, 1.0f, 3.0f);
        // As many reflection rays as the reflection's share of the catcher's light asks for,
        // at least one.
        const float share = orv_coat_energy(coat, l.wo.z);
        int samples = ray->level > 0 ? 1 : std::clamp(int(std::ceil(float(st->samples) * share)), 1, std::max(st->samples, 1));
        orvV3 sum(0.0f);
        float weight = 0.0f;
        for (int i = 0; i < samples; ++i) {
            const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
            orvBsdf_sample s;
            if (!orv_bsdf_sample(coat, l.wo, u, s)) continue;
            const orvV3 w = l.frame.to_world(s.wi);
            const double dir[3] = {w.x, w.y, w.z};
            float r[3];
            const orvPath_alpha_scope widened(orv_path_alpha_of_pdf(s.pdf, s.delta));
            if (!orv_trace_objects(ray, dir, r)) continue;   // the environment is behind already
            const float f = orv_luminance(s.weight);
            sum += orv_v3(r) * f;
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
        const orvV3 c = orv_textured(st, st->diffuse_map, st->diffuse, ray);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_DIFFUSE: {
        const Local l = orv_facing_frame(ray);
        const orvV3 albedo = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
        const orvLobe_context<orvLambert> context(orvLambert{albedo}, l.frame, l.wo, orv_context_id(st));
        const orvV3 c = orv_direct_light(ray, context) + albedo * orv_indirect_light(ray);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_PLASTIC: {
        const Local l = orv_facing_frame(ray);
        const orvV3 base = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
        const orvCoat coat = orv_coat_of(st, orv_textured(st, st->specular_map, st->specular, ray), st->glossy);
        // Lights reach base and coat through the whole model; the rest of the coat's light
        // is traced. Under uniform light the Kelemen coupling of the kernel reduces to
        // (1 - E(wo)) for the base.
        const orvLobe_context<orvPlastic> context(orvPlastic{base, coat}, l.frame, l.wo, orv_context_id(st));
        const float transmit = 1.0f - orv_coat_energy(coat, l.wo.z);
        orvV3 c = orv_direct_light(ray, context) + base * orv_indirect_light(ray) * transmit;
        // The coat's rays follow its share of the light the plastic sends back.
        const float coat_energy = orv_coat_energy(coat, l.wo.z);
        const float sent = coat_energy + orv_max_component(base) * transmit;
        c += orv_traced_lobe(ray, l, coat, st->samples, true, sent > 0.0f ? coat_energy / sent : 0.0f);
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_METAL: {
        const Local l = orv_facing_frame(ray);
        const orvConductor m = orv_metal_of(st, orv_textured(st, st->diffuse_map, st->diffuse, ray));
        orvV3 c = orv_traced_lobe(ray, l, m, st->samples, m.alpha > 0.0f);
        if (m.alpha > 0.0f) c += orv_direct_light(ray, orvLobe_context<orvConductor>(m, l.frame, l.wo, orv_context_id(st)));
        out[0] = c.x, out[1] = c.y, out[2] = c.z;
        return 1;
    }
    case ORV_MODEL_GROUND:
        return shade_ground(st, ray, out);
    default:
        return orv_material_shade(st, ray, out);
    }
}


// The transparent materials: orv_glass, orv_glass_simple, orv_gem and orv_liquid (a rough
// dielectric interface with Beer–Lambert absorption in the medium behind it, dispersion by
// the Abbe number with sampled wavelengths), orv_window_glass (a thin pane) and
// orv_thinfilm (a film with interference colours).
#include "shaders/material_bsdf.h"
#include "shaders/surface_models.h"

#include <cmath>
#include <cstring>

namespace {

// The wavelength a dispersed path carries below the hit that chose it (0: all of them).
// Per thread: the path is traced depth-first on one thread.
thread_local float t_lambda = 0.0f;

struct Lambda_scope {
    float saved;
    explicit Lambda_scope(float lambda) : saved(t_lambda) { t_lambda = lambda; }
    ~Lambda_scope() { t_lambda = saved; }
};

void put(const orvV3& c, float* out) { out[0] = c.x, out[1] = c.y, out[2] = c.z; }

orvV3 trace(orvRay* ray, const orvFrame& frame, const orvV3& local_dir, double* distance = nullptr)
{
    const orvV3 w = frame.to_world(local_dir);
    const double dir[3] = {w.x, w.y, w.z};
    float c[3];
    return orv_trace_radiance(ray, dir, c, distance) ? orv_v3(c) : orvV3(0.0f);
}

// The same where the environment found straight along the ray counts env_weight of its light.
orvV3 trace_weighted(orvRay* ray, const orvFrame& frame, const orvV3& local_dir, float env_weight)
{
    const orvV3 w = frame.to_world(local_dir);
    const double dir[3] = {w.x, w.y, w.z};
    float c[3];
    return orv_trace_radiance_weighted(ray, dir, env_weight, c) ? orv_v3(c) : orvV3(0.0f);
}

// Light leaving the medium into the outside one (orv_glass's transmission_out: the glass of
// a filled container) is absorbed there up to its next hit.
orvV3 trace_out(const orvShader_state* st, orvRay* ray, const orvFrame& frame, const orvV3& local_dir)
{
    const orvV3 outside = orv_clamp01(orv_v3(st->colour2));
    if (st->model != ORV_MODEL_GLASS || std::min(outside.x, std::min(outside.y, outside.z)) >= 1.0f || st->density <= 0.0f)
        return trace(ray, frame, local_dir);
    double distance = -1.0;
    const orvV3 c = trace(ray, frame, local_dir, &distance);
    if (distance <= 0.0) return c;
    return c * orv_beer_lambert(orv_absorption_coefficient(outside, st->density), float(distance));
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Whether the ray runs inside the body its hit lies on, told by the path that led there
// rather than by the face's normal: it starts outside, and each crossing of the same
// object's surface takes it to the side the crossing ray went to; a face the body culled
// (see shade_dielectric) leaves the side as it was.
bool path_inside(const orvRay* ray, int depth = 0)
{
    const orvRay* p = ray->parent;
    if (!p || depth > 256 || p->hit.distance < 0.0 || p->hit.object != ray->hit.object) return false;
    const bool p_inside = path_inside(p, depth + 1);
    const bool p_faced_inside = dot3(p->direction, p->hit.N) > 0.0;
    if (p_inside != p_faced_inside) return p_inside;
    return dot3(ray->direction, p->hit.N) < 0.0;
}

// Both branches of a smooth interface near the camera, where a random choice would be
// seen as noise; one, chosen by its share, deeper down.
constexpr int kSplitLevels = 2;

int shade_dielectric(const orvShader_state* st, orvRay* ray, float* out)
{
    // The outward side is the shading normal's: the ray comes from inside when it runs along it.
    double* n = ray->hit.N;
    double* g = ray->hit.G;
    if (n[0] * g[0] + n[1] * g[1] + n[2] * g[2] < 0.0)
        for (int k = 0; k < 3; ++k) g[k] = -g[k];
    const orvFrame frame = orvFrame::from_normal(orvV3(float(n[0]), float(n[1]), float(n[2])));
    const double* d = ray->direction;
    const orvV3 wo = orv_normalize(frame.to_local(orvV3(float(-d[0]), float(-d[1]), float(-d[2]))));
    const bool inside = wo.z < 0.0f;

    // A closed solid is only entered through faces turned towards the ray and only left
    // through faces turned away from it. A solid gem passes its other hits straight on:
    // faces inside the stone (or stray ones outside) that are no interface of the body.
    if (st->model == ORV_MODEL_GEM && st->option[0]) {
        const bool in_medium = path_inside(ray);
        if (in_medium != inside) {
            const double on[3] = {d[0], d[1], d[2]};
            float rgb[3];
            orvV3 c = orv_trace_radiance(ray, on, rgb) ? orv_v3(rgb) : orvV3(0.0f);
            if (in_medium && st->density > 0.0f && ray->hit.distance > 0.0) {
                const orvV3 tint = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
                c = c * orv_beer_lambert(orv_absorption_coefficient(tint, st->density), float(ray->hit.distance));
            }
            put(c, out);
            return 1;
        }
    }

    // The first dispersive interface of a path splits it by wavelength, at any depth (a gem
    // seen in a mirror has its fire too): each set holds four wavelengths spread over the
    // visible range, so even one set carries every colour. Near the camera the material's
    // dispersion samples are spread over sets of four; deeper down one set.
    const bool disperse = st->abbe > 0.0f && t_lambda == 0.0f;
    const int wanted = ray->level > 0 ? 1 : std::max(disperse ? st->dispersion_samples : 1, st->glossy ? st->samples : 1);
    const int per_set = disperse ? ORV_HERO_WAVELENGTHS : 1;
    const int sets = disperse ? (ray->level > 0 ? 1 : (wanted + per_set - 1) / per_set) : wanted;
    const int samples = sets * per_set;
    // A rough interface also takes the environment's light samples for the side outside it:
    // what it reflects seen from outside, what leaves through it seen from inside (where the
    // path met a diffuse bounce before, the softened interface finds the sun by them, not by
    // chance). Not on dispersed paths, whose draws each carry a colour of their own, nor where
    // the light leaving would run through an absorbing outside medium the samples ignore.
    const orvV3 outside_colour = orv_clamp01(orv_v3(st->colour2));
    const bool absorbing_outside = st->model == ORV_MODEL_GLASS && st->density > 0.0f &&
                                   std::min(outside_colour.x, std::min(outside_colour.y, outside_colour.z)) < 1.0f;
    orvEnvironment* env = !disperse && !(inside && absorbing_outside) ? orv_lobe_environment(ray) : nullptr;
    float hero_lambda[ORV_HERO_WAVELENGTHS] = {};
    orvV3 hero_weight[ORV_HERO_WAVELENGTHS];
    orvV3 sum(0.0f);
    for (int i = 0; i < samples; ++i) {
        float lambda = t_lambda;
        orvV3 colour(1.0f);
        if (disperse) {
            const int j = i % per_set;
            if (j == 0) orv_wavelength_hero((i / per_set + orv_ray_random(ray)) / sets, hero_lambda, hero_weight);
            lambda = hero_lambda[j];
            colour = hero_weight[j] * float(per_set);
        }
        const Lambda_scope scope(lambda);
        const orvDielectric m = orv_material_dielectric(st, lambda);
        if (orv_dielectric_smooth(m) && ray->level < kSplitLevels && !orv_dielectric_matched(m)) {
            const float fr = orv_fresnel_dielectric(wo.z, m.eta);
            orvV3 c = trace(ray, frame, {-wo.x, -wo.y, wo.z}) * fr;
            orvV3 t;
            if (fr < 1.0f && orv_refract(wo, orvV3(0.0f, 0.0f, inside ? -1.0f : 1.0f), inside ? 1.0f / m.eta : m.eta, t))
                c += (inside ? trace_out(st, ray, frame, t) : trace(ray, frame, t)) * (1.0f - fr);
            sum += colour * c;
            continue;
        }
        const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
        orvBsdf_sample s;
        if (!orv_bsdf_sample(m, wo, u, s)) continue;
        const bool leaves = inside && s.wi.z > 0.0f;
        // Direct light took the lights' share of the rough reflection.
        const int flags = ray->flags;
        if (!inside && !s.delta && s.wi.z > 0.0f) ray->flags |= ORV_RAY_EMITTERS_COUNTED;
        const orvPath_alpha_scope widened(orv_path_alpha_of_pdf(s.pdf, s.delta));
        orvV3 r;
        if (leaves && !(env && !s.delta)) {
            r = trace_out(st, ray, frame, s.wi);
        } else if (env && !s.delta && s.wi.z > 0.0f) {
            const orvV3 w = frame.to_world(s.wi);
            const double dir[3] = {w.x, w.y, w.z};
            r = trace_weighted(ray, frame, s.wi, orv_lobe_environment_weight(env, ray, frame, float(samples) * s.pdf, dir));
        } else {
            r = trace(ray, frame, s.wi);
        }
        ray->flags = flags;
        sum += colour * s.weight * r;
    }
    orvV3 c = sum / float(samples);
    if (env) {
        const orvDielectric m = orv_material_dielectric(st, t_lambda);
        if (!orv_dielectric_smooth(m)) c += orv_lobe_environment_sample(env, ray, frame, wo, m, samples);
    }
    // The segment that reached a hit from inside ran through the medium.
    if (inside && st->density > 0.0f && ray->hit.distance > 0.0) {
        const orvV3 tint = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
        c = c * orv_beer_lambert(orv_absorption_coefficient(tint, st->density), float(ray->hit.distance));
    }
    // Lights in the rough reflection seen from outside (a smooth one mirrors what its ray finds).
    const orvDielectric rough = orv_material_dielectric(st, t_lambda);
    if (!inside && !orv_dielectric_smooth(rough)) {
        const orvLobe_context<orvDielectric> context(rough, frame, wo, orv_context_id(st));
        c += orv_direct_light(ray, context);
    }
    put(c, out);
    return 1;
}

// A sheet: its reflectance and transmittance at the view angle, both traced.
int shade_sheet(orvRay* ray, const orvSheet_rt& rt, const orvSurface_local& l, float* out)
{
    orvV3 c(0.0f);
    const orvV3 mirror(-l.wo.x, -l.wo.y, l.wo.z);
    if (ray->level < kSplitLevels) {
        if (orv_max_component(rt.r) > 1e-4f) c += rt.r * trace(ray, l.frame, mirror);
        if (orv_max_component(rt.t) > 1e-4f) c += rt.t * trace(ray, l.frame, -l.wo);
    } else {
        orvBsdf_sample s;
        if (orv_sheet_sample(rt, l.wo, orv_ray_random(ray), s)) c = s.weight * trace(ray, l.frame, s.wi);
    }
    put(c, out);
    return 1;
}

}  // namespace

int orv_glass_shade(const orvShader_state* st, orvRay* ray, float* out)
{
    switch (st->model) {
    case ORV_MODEL_GLASS:
    case ORV_MODEL_GLASS_SIMPLE:
    case ORV_MODEL_GEM:
    case ORV_MODEL_LIQUID: return shade_dielectric(st, ray, out);
    case ORV_MODEL_WINDOW_GLASS: {
        // A one-sided pane is glass only from the side its normal faces; from behind, light
        // passes it untouched.
        const double* n = ray->hit.N;
        const double* d = ray->direction;
        if (!st->twosided && n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0) {
            const double dir[3] = {d[0], d[1], d[2]};
            float c[3];
            if (!orv_trace_radiance(ray, dir, c)) c[0] = c[1] = c[2] = 0.0f;
            std::memcpy(out, c, sizeof c);
            return 1;
        }
        const orvSurface_local l = orv_facing_frame(ray);
        const orvThin_glass m{orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray)), std::max(1.0f, st->ior)};
        return shade_sheet(ray, orv_thin_glass_rt(m, l.wo.z), l, out);
    }
    case ORV_MODEL_THINFILM: {
        const orvSurface_local l = orv_facing_frame(ray);
        const orvThin_film m{std::max(1.0f, st->ior), std::max(0.0f, st->value[0]), 1.0f};
        return shade_sheet(ray, orv_thin_film_rt(m, l.wo.z), l, out);
    }
    default: return 0;
    }
}

void orv_shadow_transmittance(const orvShader_state* st, orvRay* ray, float* rgb, bool refractive_opaque)
{
    orvV3 t(0.0f);
    // A shadow ray goes straight on: layers and interfaces are walked along one line, with
    // the share each lets through (no refraction, no dispersion).
    for (int depth = 0; st && depth < 8; ++depth) {
        if (st->model == ORV_MODEL_BUMPMAP) {
            st = st->base ? orv_shader_state(st->scene, st->base) : nullptr;
            continue;
        }
        if (st->model == ORV_MODEL_COMPOSITE) {
            const float clear = orv_layer_clear_share(st, ray);
            const orvShader_state* root = st->base ? orv_shader_state(st->scene, st->base) : nullptr;
            float below[3] = {0.0f, 0.0f, 0.0f};
            if (root && root != st && clear < 1.0f) orv_shadow_transmittance(root, ray, below, refractive_opaque);
            t = orvV3(clear) + orv_v3(below) * (1.0f - clear);
            break;
        }
        const double* n = ray->hit.N;
        const double* d = ray->direction;
        const double dn = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        const double len = std::sqrt((n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        const float cos_i = len > 0.0 ? float(std::fabs(dn) / len) : 1.0f;
        switch (st->model) {
        case ORV_MODEL_GLASS:
        case ORV_MODEL_GLASS_SIMPLE:
        case ORV_MODEL_GEM:
        case ORV_MODEL_LIQUID: {
            if (refractive_opaque) break;
            const orvDielectric m = orv_material_dielectric(st, 0.0f);
            // The Fresnel share as seen from outside at both interfaces: a straight chord
            // through a body meets them at the same angle, and total internal reflection
            // belongs to the bent path a shadow ray does not follow.
            t = orvV3(1.0f - orv_fresnel_dielectric(cos_i, m.eta));
            // Leaving the medium (running along the outward normal): the segment behind ran
            // inside it.
            if (dn > 0.0 && st->density > 0.0f && ray->hit.distance > 0.0) {
                const orvV3 tint = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
                t = t * orv_beer_lambert(orv_absorption_coefficient(tint, st->density), float(ray->hit.distance));
            }
            break;
        }
        case ORV_MODEL_WINDOW_GLASS:
            if (!st->twosided && dn > 0.0) {
                t = orvV3(1.0f);
                break;
            }
            t = orv_thin_glass_rt(orvThin_glass{orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray)), std::max(1.0f, st->ior)},
                                  cos_i).t;
            break;
        case ORV_MODEL_THINFILM:
            t = orv_thin_film_rt(orvThin_film{std::max(1.0f, st->ior), std::max(0.0f, st->value[0]), 1.0f}, cos_i).t;
            break;
        case ORV_MODEL_ADVANCED: t = orvV3(1.0f - orv_advanced_opacity(st, ray)); break;
        case ORV_MODEL_CUTAWAY: t = orvV3(1.0f); break;
        default: break;
        }
        break;
    }
    put(t, rgb);
}

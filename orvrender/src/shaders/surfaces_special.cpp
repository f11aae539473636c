// The materials that are looks rather than physics: orv_emissive (its surface: the radiance
// it sends, per kind of ray), orv_toon (flat bands and contours), orv_xray (a see-through
// rim), show_wireframe (wires over a base by the triangle's barycentric coordinates) and
// orv_cutaway (a cutter that is itself invisible). Also the dispatch of the whole library.
#include "shaders/material_bsdf.h"
#include "shaders/surface_models.h"
#include "rays/camera_frame.h"
#include "shading/bsdf/toon.h"

#include <cmath>

namespace {

void put(const orvV3& c, float* out) { out[0] = c.x, out[1] = c.y, out[2] = c.z; }

// What lies behind the hit along the ray.
orvV3 behind(orvRay* ray)
{
    const double dir[3] = {ray->direction[0], ray->direction[1], ray->direction[2]};
    float c[3];
    return orv_trace_radiance(ray, dir, c) ? orv_v3(c) : orvV3(0.0f);
}

// The viewer is on the back when the ray runs along the shading normal.
bool seen_from_back(const orvRay* ray)
{
    const double* n = ray->hit.N;
    const double* d = ray->direction;
    return n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0;
}

// A ray that went straight through a surface of the same material continues its parent's
// view: the camera's ray through a hidden emitter stays the camera's.
bool continues_through(const orvRay* ray)
{
    const orvRay* p = ray->parent;
    if (!p || p->hit.material != ray->hit.material) return false;
    const double* a = p->direction;
    const double* b = ray->direction;
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > 0.999999;
}

int shade_emissive(const orvShader_state* st, orvRay* ray, float* out)
{
    bool eye = ray->level == 0;
    for (const orvRay* r = ray; !eye && continues_through(r); r = r->parent) eye = r->parent->level == 0;
    const bool visible = eye ? st->visible_to_eye : st->visible_in_reflections;
    if (!visible) {
        put(behind(ray), out);   // hidden from this ray: it passes
        return 1;
    }
    if (seen_from_back(ray) && !st->twosided) {
        put(orvV3(0.0f), out);   // a one-sided emitter is dark behind
        return 1;
    }
    // Diffuse bounces and lobes lit through direct light took its light already.
    if (ray->kind == ORV_RAY_DIFFUSE || (ray->flags & ORV_RAY_EMITTERS_COUNTED)) {
        put(orvV3(0.0f), out);
        return 1;
    }
    const orvV3 colour = orv_textured(st, st->diffuse_map, st->diffuse, ray);
    orvV3 c = colour * st->value[0];
    // With the colour map's alpha, the emitter is cut out where the map is transparent.
    float rgb[3], alpha = 1.0f;
    if (st->option[0] && st->diffuse_map &&
        orv_texture_lookup(orv_shader_state(st->scene, st->diffuse_map), ray, rgb, &alpha) && alpha < 1.0f) {
        alpha = std::clamp(alpha, 0.0f, 1.0f);
        c = c * alpha + behind(ray) * (1.0f - alpha);
    }
    put(c, out);
    return 1;
}

// Contours of the toon look, found by probing camera rays `width` away from the hit (in
// pixels, or in hundredths of a scene unit): a probe that sees the background or an object
// behind this one draws the outline, one that sees another material the material contour,
// and one whose surface turns by more than the contour angle an interior edge.
bool toon_contour(const orvShader_state* st, orvRay* ray)
{
    const bool outline = st->option[1], interior = st->option[2], material = st->option[3];
    if (!(outline || interior || material) || ray->hit.distance <= 0.0) return false;
    const double reach =
        st->option[0] ? std::max(0.5f, st->value[1]) * ray->compute_direct_pixel_size() : std::max(0.0f, st->value[1]) * 0.01;
    if (!(reach > 0.0)) return false;
    const double* d = ray->direction;
    const double* p = ray->hit.point;
    // Two directions across the view.
    double e1[3] = {d[2], 0.0, -d[0]};
    double l = std::sqrt(e1[0] * e1[0] + e1[2] * e1[2]);
    if (l < 1e-9) e1[0] = 1.0, e1[2] = 0.0, l = 1.0;
    for (double& c : e1) c /= l;
    const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2], d[0] * e1[1] - d[1] * e1[0]};
    const double* n = ray->hit.N;
    const double facing = n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0 ? -1.0 : 1.0;
    const double cos_crease = std::cos(std::clamp(st->value[0], 0.0f, 180.0f) * M_PI / 180.0);
    const int probes = st->value[2] >= 2.0f ? 8 : 4;
    for (int k = 0; k < probes; ++k) {
        const double a = 2.0 * M_PI * k / probes, ox = std::cos(a) * reach, oy = std::sin(a) * reach;
        orvRay probe;
        orv_ray_reset(&probe, ray->thread, ray->scene, ORV_RAY_PRIMARY);
        double len = 0.0;
        for (int c = 0; c < 3; ++c) {
            probe.origin[c] = ray->origin[c];
            probe.direction[c] = p[c] + e1[c] * ox + e2[c] * oy - ray->origin[c];
            len += probe.direction[c] * probe.direction[c];
        }
        len = std::sqrt(len);
        for (double& c : probe.direction) c /= len;
        if (!probe.intersect()) {
            if (outline) return true;
            continue;
        }
        const bool behind_this = probe.hit.distance > ray->hit.distance + 4.0 * reach;
        if (probe.hit.object != ray->hit.object) {
            if (outline && behind_this) return true;
            continue;
        }
        if (material && probe.hit.material != ray->hit.material) return true;
        if (outline && behind_this) return true;   // the object's own silhouette over itself
        if (interior) {
            const double* q = probe.hit.N;
            const double qf = q[0] * probe.direction[0] + q[1] * probe.direction[1] + q[2] * probe.direction[2] > 0.0 ? -1.0 : 1.0;
            if ((n[0] * q[0] + n[1] * q[1] + n[2] * q[2]) * facing * qf < cos_crease) return true;
        }
    }
    return false;
}

int shade_toon(const orvShader_state* st, orvRay* ray, float* out)
{
    const bool contour = ray->level == 0 && toon_contour(st, ray);
    const orvSurface_local l = orv_facing_frame(ray);
    const orvV3 colour = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
    // Seen in reflections, where no neighbouring camera rays exist, the outline is the rim
    // where the view grazes the surface.
    const float rim = std::asin(std::clamp(0.2f * st->value[1], 0.0f, 1.0f)) * 180.0f / ORV_PI;
    if (contour || (ray->level > 0 && st->option[1] && orv_toon_contour(l.wo.z, rim))) {
        put(orv_v3(st->colour2), out);
        return 1;
    }
    // Three flat bands of a key light above the viewer; the light the surface gets from the
    // scene only says how dark its shadows are (environment shadows), and the darkest band
    // keeps a share that the shadow multiplier deepens.
    const orvV3 n = l.frame.n, view = l.frame.to_world(l.wo);
    const float cos_l = orv_dot(n, orv_normalize(view + orvV3(0.0f, 1.0f, 0.0f)));
    float level = orv_toon_band(cos_l, 3);
    if (st->option[4] && level > 0.0f) {
        // In the shadow of an object, one band down.
        const orvLobe_context<orvLambert> white(orvLambert{orvV3(1.0f)}, l.frame, l.wo, orv_context_id(st));
        const float lit = orv_luminance(orv_direct_light(ray, white) + orv_indirect_light(ray));
        if (lit < 0.05f) level = std::max(0.0f, level - 0.5f);
    }
    const float shadow = std::clamp(0.35f / std::max(1e-3f, st->value[3]), 0.0f, 1.0f);
    put(colour * (shadow + (1.0f - shadow) * level), out);
    return 1;
}

int shade_xray(const orvShader_state* st, orvRay* ray, float* out)
{
    const orvSurface_local l = orv_facing_frame(ray);
    const orvV3 colour = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
    put(behind(ray) + colour * (1.0f - std::fabs(l.wo.z)), out);
    return 1;
}

int shade_wireframe(const orvShader_state* st, orvRay* ray, float* out)
{
    orvMaterial_at at = orv_material_plain(st);
    at.back = seen_from_back(ray);
    const float u = ray->hit.u, v = ray->hit.v;
    at.wire = std::min(std::min(u, v), 1.0f - u - v) < 0.02f * std::max(0.0f, st->value[0]);
    at.diffuse = at.back ? orv_v3(st->colour4) : orv_textured(st, st->diffuse_map, st->diffuse, ray);
    const orvWireframe_bsdf m = orv_material_wireframe(st, at);
    orvV3 through(0.0f);
    if (m.w > 0.0f) through = behind(ray) * (m.b.tint * m.w);
    const orvSurface_local l = orv_facing_frame(ray);
    const orvV3 albedo = m.a.albedo * (1.0f - m.w);
    const orvLobe_context<orvLambert> context(orvLambert{albedo}, l.frame, l.wo, orv_context_id(st));
    put(orv_direct_light(ray, context) + albedo * orv_indirect_light(ray) + through, out);
    return 1;
}

}  // namespace

int orv_material_shade(const orvShader_state* st, orvRay* ray, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (int r = orv_layered_shade(st, ray, out)) return r;
    if (int r = orv_glass_shade(st, ray, out)) return r;
    switch (st->model) {
    case ORV_MODEL_EMISSIVE: return shade_emissive(st, ray, out);
    case ORV_MODEL_TOON: return shade_toon(st, ray, out);
    case ORV_MODEL_XRAY: return shade_xray(st, ray, out);
    case ORV_MODEL_WIREFRAME: return shade_wireframe(st, ray, out);
    // The cutter shows what lies behind it.
    case ORV_MODEL_CUTAWAY: put(behind(ray), out); return 1;
    default: return 0;
    }
}

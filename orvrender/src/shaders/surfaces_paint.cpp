// The layered reflecting materials: orv_paint, metallic_paint, tessan_paint, orv_anisotropic,
// orv_advanced / orv_general, orv_translucent, orv_velvet, orv_leather and
// orv_surfgrain_plastic. A Lambert base is lit by the illumination API (lights and the
// environment, importance-sampled there) and keeps what the layer above it leaves, 1 − E(wo);
// the glossy, sheen and transmission lobes trace their own rays.
#include "shaders/material_bsdf.h"
#include "shaders/surface_models.h"

#include <cmath>

namespace {

using Local = orvSurface_local;

// Cellular grain: distance to the nearest of one jittered point per unit cell (0 at a
// point, about 1 at most), and its gradient in cell units.
float cell_hash(int x, int y, int z, int k)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(z) * 83492791u ^
                      std::uint32_t(k) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffffu) / float(0x1000000);
}

float cellular(const orvV3& p, orvV3* gradient)
{
    const int cx = int(std::floor(p.x)), cy = int(std::floor(p.y)), cz = int(std::floor(p.z));
    float best = 1e9f;
    orvV3 nearest(0.0f);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx + dx, y = cy + dy, z = cz + dz;
                const orvV3 q(x + cell_hash(x, y, z, 0), y + cell_hash(x, y, z, 1), z + cell_hash(x, y, z, 2));
                const orvV3 d = p - q;
                const float l2 = orv_dot(d, d);
                if (l2 < best) best = l2, nearest = q;
            }
    const float dist = std::sqrt(best);
    if (gradient) *gradient = dist > 1e-6f ? (p - nearest) / dist : orvV3(0.0f);
    return std::min(1.0f, dist);
}

// The shading normal tilted by a height field's gradient (its part along the surface).
void bump(orvRay* ray, const orvV3& gradient, float amount)
{
    const orvV3 n(float(ray->hit.N[0]), float(ray->hit.N[1]), float(ray->hit.N[2]));
    const orvV3 tangential = gradient - n * orv_dot(gradient, n);
    const orvV3 b = orv_normalize(n - tangential * amount);
    ray->hit.N[0] = b.x, ray->hit.N[1] = b.y, ray->hit.N[2] = b.z;
}

orvV3 hit_point(const orvRay* ray)
{
    return {float(ray->hit.point[0]), float(ray->hit.point[1]), float(ray->hit.point[2])};
}

orvMaterial_at colours_at(const orvShader_state* st, const orvRay* ray)
{
    orvMaterial_at at = orv_material_plain(st);
    at.diffuse = orv_textured(st, st->diffuse_map, st->diffuse, ray);
    at.specular = orv_textured(st, st->specular_map, st->specular, ray);
    return at;
}

// Opacity: the alpha parameter, times what the colour map says when it is asked to
// (opacity mode 1 its alpha, 2 its colour, 3 the inverse of its colour).
float opacity(const orvShader_state* st, const orvRay* ray)
{
    float a = std::clamp(st->value[2], 0.0f, 1.0f);
    if (!st->option[0] || !st->diffuse_map) return a;
    float rgb[3], alpha = 1.0f;
    if (!orv_texture_lookup(orv_shader_state(st->scene, st->diffuse_map), ray, rgb, &alpha)) return a;
    const float lum = std::clamp(orv_luminance(orv_v3(rgb)), 0.0f, 1.0f);
    switch (int(st->value[1])) {
    case 2: return a * lum;
    case 3: return a * (1.0f - lum);
    default: return a * std::clamp(alpha, 0.0f, 1.0f);
    }
}

void put(const orvV3& c, float* out) { out[0] = c.x, out[1] = c.y, out[2] = c.z; }

// Lights through the whole model (direct light weighs them by its BSDF, the layer above
// included), and the environment and bounces on the Lambert base under what that layer
// leaves, 1 − E(wo).
template <class Model>
orvV3 lit(const orvShader_state* st, orvRay* ray, const Local& l, const Model& model, const orvV3& base, float layer_energy)
{
    const orvLobe_context<Model> context(model, l.frame, l.wo, orv_context_id(st));
    orvV3 c = orv_direct_light(ray, context);
    if (orv_max_component(base) > 0.0f) c += base * orv_indirect_light(ray) * std::max(0.0f, 1.0f - layer_energy);
    return c;
}

int shade_paint(const orvShader_state* st, orvRay* ray, float* out)
{
    const Local l = orv_facing_frame(ray);
    const orvMaterial_at at = colours_at(st, ray);
    orvPaint p = orv_material_paint(at.diffuse, orv_material_coat(orvV3(1.0f), st->roughness, st->glossy, st->ior));
    put(lit(st, ray, l, p, p.base.albedo, orv_coat_energy(p.coat, l.wo.z)) + orv_traced_lobe(ray, l, p.coat, st->samples, true),
        out);
    return 1;
}

// Pigment, metal flakes and clear coat. Each cell of the flake size holds one flake whose
// normal is tilted at random, by up to the visibility: the glints of single flakes, where
// the evaluation interface sees their spread as a wider lobe.
int shade_metallic_paint(const orvShader_state* st, orvRay* ray, float* out)
{
    const Local l = orv_facing_frame(ray);
    const orvMaterial_at at = colours_at(st, ray);
    const float coverage = std::clamp(st->value[0], 0.0f, 1.0f);
    const orvCoat coat = orv_material_coat(orvV3(1.0f), st->roughness, st->glossy, st->ior);
    const float coat_energy = orv_coat_energy(coat, l.wo.z), through = 1.0f - coat_energy;
    const orvMetallic_paint model =
        orv_metallic_paint(orv_clamp01(at.diffuse), orv_clamp01(orv_v3(st->colour2)), coverage, std::clamp(st->value[1], 0.0f, 1.0f),
                           st->value[3], st->glossy ? std::clamp(st->roughness, 0.0f, 1.0f) : 0.0f, std::clamp(st->ior, 1.0f, 3.0f));
    orvV3 c = lit(st, ray, l, model, orv_clamp01(at.diffuse) * (1.0f - coverage), coat_energy);
    // Near the camera both the coat and the flakes are traced; deeper down one of them,
    // chosen by its share, so that paths do not branch at every bounce.
    float coat_weight = 1.0f, flake_weight = coverage * through;
    if (ray->level > 0 && coverage > 0.0f) {
        const float p_coat = coat_energy / (coat_energy + flake_weight);
        if (orv_ray_random(ray) < p_coat) coat_weight = 1.0f / p_coat, flake_weight = 0.0f;
        else coat_weight = 0.0f, flake_weight /= 1.0f - p_coat;
    }
    if (coat_weight > 0.0f) c += orv_traced_lobe(ray, l, coat, st->samples, true) * coat_weight;
    if (flake_weight > 0.0f) {
        const float size = st->value[2] > 0.0f ? st->value[2] : 1.0f;
        const orvV3 p = hit_point(ray) / size;
        const int x = int(std::floor(p.x)), y = int(std::floor(p.y)), z = int(std::floor(p.z));
        const float tilt = 0.6f * std::clamp(st->value[3], 0.0f, 1.0f);
        const float a = tilt * (2.0f * cell_hash(x, y, z, 3) - 1.0f), b = tilt * (2.0f * cell_hash(x, y, z, 4) - 1.0f);
        const orvFrame flake = orvFrame::from_normal(orv_normalize(l.frame.n + l.frame.t * a + l.frame.b * b));
        const orvV3 view = l.frame.to_world(l.wo), wo = flake.to_local(view);
        orvConductor metal;
        metal.f0 = orv_clamp01(orv_v3(st->colour2));
        metal.alpha = orv_material_alpha(st->value[1]);
        const int n = ray->level > 0 ? 1 : st->samples;
        orvV3 sum(0.0f);
        for (int i = 0; i < n && wo.z > 1e-3f; ++i) {
            const float u[3] = {orv_ray_random(ray), orv_ray_random(ray), orv_ray_random(ray)};
            orvBsdf_sample s;
            if (!orv_bsdf_sample(metal, wo, u, s)) continue;
            const orvV3 w = flake.to_world(s.wi);
            // Light the tilted flake would send into the paint is lost among its neighbours.
            if (orv_dot(w, l.frame.n) <= 0.0f) continue;
            const double dir[3] = {w.x, w.y, w.z};
            float r[3];
            // Direct light took the lights' share through the flakes' statistical lobe.
            const int flags = ray->flags;
            if (!s.delta) ray->flags |= ORV_RAY_EMITTERS_COUNTED;
            const orvPath_alpha_scope widened(orv_path_alpha_of_pdf(s.pdf, s.delta));
            const bool traced = orv_trace_radiance(ray, dir, r);
            ray->flags = flags;
            if (traced) sum += s.weight * orv_v3(r);
            if (s.delta) {
                sum = sum * float(n);
                break;
            }
        }
        c += sum * (flake_weight / float(n));
    }
    put(c, out);
    return 1;
}

// The multi-angle paint's colour depends on the light's direction, which the illumination
// API does not give: the whole model is sampled and traced.
int shade_tessan_paint(const orvShader_state* st, orvRay* ray, float* out)
{
    const Local l = orv_facing_frame(ray);
    orv_with_material_bsdf(st, orv_material_plain(st), [&](const auto& m) {
        put(lit(st, ray, l, m, orvV3(0.0f), 0.0f) + orv_traced_lobe(ray, l, m, st->samples, true), out);
    });
    return 1;
}

int shade_anisotropic(const orvShader_state* st, orvRay* ray, float* out)
{
    Local l = orv_facing_frame(ray);
    const orvV3 view = l.frame.to_world(l.wo);
    l.frame = orv_anisotropic_frame(st, ray, l.frame);
    l.wo = l.frame.to_local(view);
    const orvAnisotropic m = orv_material_anisotropic(st, colours_at(st, ray));
    put(lit(st, ray, l, m, m.diffuse, orv_aniso_energy(m.specular, l.wo.z)) + orv_traced_lobe(ray, l, m.specular, st->samples, true),
        out);
    return 1;
}

int shade_advanced(const orvShader_state* st, orvRay* ray, float* out)
{
    orvMaterial_at at = colours_at(st, ray);
    at.alpha = opacity(st, ray);
    // Below the camera's hit, one of the two (what is behind, the surface) is followed,
    // chosen by the opacity, so that paths do not branch at every bounce.
    if (ray->level > 0 && at.alpha > 0.0f && at.alpha < 1.0f) at.alpha = orv_ray_random(ray) < at.alpha ? 1.0f : 0.0f;
    const double dir[3] = {ray->direction[0], ray->direction[1], ray->direction[2]};
    orvV3 behind(0.0f);
    if (at.alpha < 1.0f) {
        float c[3];
        if (orv_trace_radiance(ray, dir, c)) behind = orv_v3(c);
    }
    const Local l = orv_facing_frame(ray);
    orvV3 surface(0.0f);
    if (at.alpha > 0.0f) {
        orvMaterial_at opaque = at;
        opaque.alpha = 1.0f;
        orvAdvanced_bsdf m = orv_material_advanced(st, opaque);
        const float wr = (1.0f - m.a.w) * (1.0f - m.a.a.w);
        surface = lit(st, ray, l, m, m.a.a.a.diffuse * wr, orv_coat_energy(m.a.a.a.coat, l.wo.z));
        m.a.a.a.diffuse = orvV3(0.0f);
        surface += orv_traced_lobe(ray, l, m, st->samples, true);
    }
    put(surface * at.alpha + behind * (1.0f - at.alpha) + orv_v3(st->emission), out);
    return 1;
}

int shade_translucent(const orvShader_state* st, orvRay* ray, float* out)
{
    const Local l = orv_facing_frame(ray);
    orvTranslucent m = orv_material_translucent(st, colours_at(st, ray));
    orvV3 r, t;
    orv_translucent_lobes(m, r, t);
    orvV3 c = lit(st, ray, l, m, r, orv_coat_energy(m.coat, l.wo.z));
    m.reflect = orvV3(0.0f);
    m.transmit = st->option[0] ? t : orvV3(0.0f);   // no light through without global illumination
    c += orv_traced_lobe(ray, l, m, st->samples, true);
    put(c, out);
    return 1;
}

int shade_velvet(const orvShader_state* st, orvRay* ray, float* out)
{
    const Local l = orv_facing_frame(ray);
    orvVelvet v = orv_material_velvet(st, colours_at(st, ray));
    orvV3 c = lit(st, ray, l, v, v.diffuse, orv_velvet_sheen_energy(v, l.wo.z));
    v.diffuse = orvV3(0.0f);
    c += orv_traced_lobe(ray, l, v, st->samples, true);
    put(c, out);
    return 1;
}

int shade_leather(const orvShader_state* st, orvRay* ray, float* out)
{
    const float scale = std::max(1e-6f, st->value[2]);
    orvV3 gradient;
    const float f = cellular(hit_point(ray) / scale, &gradient);
    // Pores sit at the cell points: the second colour there, the first on the ridges.
    const float ridge = std::clamp(f * 1.4f, 0.0f, 1.0f);
    bump(ray, gradient, 0.35f * st->value[1] * (1.0f - ridge));
    const Local l = orv_facing_frame(ray);
    const orvV3 c1 = orv_textured(st, st->diffuse_map, st->diffuse, ray), c2 = orv_v3(st->colour2);
    const orvV3 base = orv_clamp01(c2 + (c1 - c2) * ridge);
    const orvCoat coat = orv_material_coat(orvV3(std::clamp(st->value[0], 0.0f, 1.0f)), st->roughness, true, 1.5f);
    put(lit(st, ray, l, orv_material_paint(base, coat), base, orv_coat_energy(coat, l.wo.z)) +
            orv_traced_lobe(ray, l, coat, st->samples, true),
        out);
    return 1;
}

int shade_surfgrain(const orvShader_state* st, orvRay* ray, float* out)
{
    // A fine moulded grain: cells of 2 mm in scene metres, gently bumped.
    orvV3 gradient;
    cellular(hit_point(ray) / 0.002f, &gradient);
    bump(ray, gradient, 0.12f);
    const Local l = orv_facing_frame(ray);
    const orvV3 base = orv_clamp01(orv_textured(st, st->diffuse_map, st->diffuse, ray));
    const orvCoat coat = orv_material_coat(orvV3(1.0f), st->roughness, true, st->ior);
    put(lit(st, ray, l, orvPlastic{base, coat}, base, orv_coat_energy(coat, l.wo.z)) + orv_traced_lobe(ray, l, coat, st->samples, true),
        out);
    return 1;
}

}  // namespace

float orv_advanced_opacity(const orvShader_state* st, const orvRay* ray)
{
    return opacity(st, ray);
}

int orv_layered_shade(const orvShader_state* st, orvRay* ray, float* out)
{
    switch (st->model) {
    case ORV_MODEL_PAINT: return shade_paint(st, ray, out);
    case ORV_MODEL_METALLIC_PAINT: return shade_metallic_paint(st, ray, out);
    case ORV_MODEL_TESSAN_PAINT: return shade_tessan_paint(st, ray, out);
    case ORV_MODEL_ANISOTROPIC: return shade_anisotropic(st, ray, out);
    case ORV_MODEL_ADVANCED: return shade_advanced(st, ray, out);
    case ORV_MODEL_TRANSLUCENT: return shade_translucent(st, ray, out);
    case ORV_MODEL_VELVET: return shade_velvet(st, ray, out);
    case ORV_MODEL_LEATHER: return shade_leather(st, ray, out);
    case ORV_MODEL_SURFGRAIN: return shade_surfgrain(st, ray, out);
    default: return 0;
    }
}

orvFrame orv_anisotropic_frame(const orvShader_state* st, const orvRay* ray, const orvFrame& facing)
{
    orvFrame f = facing;
    const orvV3 n = facing.n;
    orvV3 tangent(0.0f);
    bool found = false;
    if (st->value[3] >= 1.0f) {
        // Radial: away from the object's axis through the origin.
        const orvV3 p = hit_point(ray);
        tangent = p - n * orv_dot(p, n);
        found = orv_length(tangent) > 1e-6f;
    } else {
        // Along increasing u of the mesh's texture coordinates, in the plane of the normal.
        float dpdu[3], dpdv[3];
        if (orv_hit_uv_derivatives(ray, dpdu, dpdv)) {
            const orvV3 u(dpdu[0], dpdu[1], dpdu[2]);
            tangent = u - n * orv_dot(u, n);
            found = orv_length(tangent) > 1e-3f * orv_length(u);
        }
    }
    // Where neither gives a direction (no uv set, on the axis) the normal's own frame stands.
    if (found) {
        f.t = orv_normalize(tangent);
        f.b = orv_cross(n, f.t);
    }
    return orv_frame_rotated(f, st->value[2] * ORV_PI / 180.0f);
}

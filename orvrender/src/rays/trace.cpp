// Tracing: one primary sample through the camera, secondary rays for shaders, the diffuse
// bounce of the illumination objects, and blocks of camera rays traced in packets of 8.
#include "rays/camera_frame.h"
#include "rays/render_state.h"

#include "geometry/scene_geometry.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

orvScene_render* render_of(const orvRay* ray)
{
    return ray->thread ? static_cast<orvRender_thread*>(ray->thread)->render : orv_scene_render(ray->scene);
}

// A surface without a material shows as a neutral grey diffuse one.
const orvShader_state& default_surface()
{
    static const orvShader_state state = [] {
        orvShader_state s;
        s.model = ORV_MODEL_DIFFUSE;
        for (float& c : s.diffuse) c = 0.7f;
        return s;
    }();
    return state;
}

bool shade_hit(orvRay* ray, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    orvMaterial* m = ray->hit.material;
    if (!m || !m->shader) return orv_surface_shade(&default_surface(), ray, out) != 0;
    return orv_call_material_shader(out, ray, m->shader, 0) != 0;
}

void background(orvRay* ray, double sx, double sy, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (orvEnvironment* env = orv_scene_environment(ray->scene)) orv_environment_background(env, ray, sx, sy, out);
}

// Russian roulette on a path that carries less than `full`: it goes on with a probability
// that follows what it carries (at least 1 in 20) and its survivors are weighted up by the
// inverse, so the mean stays what it was. True when the child is to be traced; *scale is the
// survivor's weight.
bool roulette(orvRay* parent, orvRay& child, float full, float* scale)
{
    *scale = 1.0f;
    const float carried = parent->throughput;
    if (!parent->thread || !(carried > 0.0f) || carried >= full) return true;
    const float q = std::max(carried / full, 0.05f);
    if (orv_ray_random(parent) >= q) return false;
    *scale = 1.0f / q;
    child.throughput = carried * *scale;
    return true;
}

// From the second bounce on (the first two keep their noise as it was), before the ray is
// traced: the deep rays of dim paths are no longer traced.
bool survives(orvRay* parent, orvRay& child, float* scale)
{
    *scale = 1.0f;
    return parent->level < 2 || roulette(parent, child, 1.0f, scale);
}

// The first two bounces once their ray has met a surface, for paths that carry less than a
// tenth (a coat's reflection carries a few per cent): shading that surface costs what a whole
// camera sample costs, for light that hardly shows. Rays that leave the scene keep the
// environment's light whole, and highlights with it.
constexpr float ORV_FULL_THROUGHPUT_NEAR = 0.1f;

bool survives_near(orvRay* parent, orvRay& child, float* scale)
{
    *scale = 1.0f;
    return parent->level >= 2 || roulette(parent, child, ORV_FULL_THROUGHPUT_NEAR, scale);
}

}  // namespace

namespace {
std::atomic<bool> path_regularisation{true};
}

bool orv_path_regularisation() { return path_regularisation.load(std::memory_order_relaxed); }

void orv_path_regularisation_set(bool on) { path_regularisation.store(on, std::memory_order_relaxed); }

orvShader* orv_scene_environment_shader(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !rs->db->cameras) return nullptr;
    return rs->db->cameras->environment;
}

orvEnvironment* orv_scene_environment(orvScene* scene)
{
    orvShader* shader = orv_scene_environment_shader(scene);
    if (!shader) return nullptr;
    const orvShader_state* s = orv_shader_state(scene, shader);
    return s->model == ORV_MODEL_ENVIRONMENT ? s->environment : nullptr;
}

bool orvRay::trace_primary(float* out, double x, double y, double dx, double dy)
{
    if (!out) return false;
    try {
        orvScene_render* rs = render_of(this);
        if (!rs || !rs->db->cameras) return false;
        make_primary_ray(x, y, dx, dy);
        bool valued = true;
        if (intersect()) {
            valued = shade_hit(this, out);
        } else {
            const orvOptions& o = scene->options;
            background(this, (x + dx) / (o.width > 0 ? o.width : 1), (y + dy) / (o.height > 0 ? o.height : 1), out);
        }
        // The render-layer passes show the pixel's colour where the layer's objects are.
        if (thread) {
            float* keep = static_cast<orvRender_thread*>(thread)->primary_colour;
            for (int k = 0; k < 3; ++k) keep[k] = valued ? out[k] : 0.0f;
        }
        return valued;
    } catch (...) {
        orv_critical("Tracing a primary ray failed\n");
        return false;
    }
}

bool orvRay::trace_diffuse(float* out)
{
    if (!out) return false;
    out[0] = out[1] = out[2] = 0.0f;
    const int limit = scene->options.trace_level[0];
    if (level > limit) return false;
    double dir[3] = {direction[0], direction[1], direction[2]};
    double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (!(l > 0.0)) return false;
    for (double& d : dir) d /= l;
    orvRay child;
    if (hit.distance >= 0.0) {
        orv_ray_child(this, &child, ORV_RAY_DIFFUSE, dir);
        child.level = level;   // this ray is already the bounce
    } else {
        orv_ray_reset(&child, thread, scene, ORV_RAY_DIFFUSE);
        std::memcpy(child.origin, origin, sizeof(origin));
        std::memcpy(child.direction, dir, sizeof(dir));
        child.level = level;
    }
    child.diffuse_bounces = diffuse_bounces + 1;
    child.no_diffuse_yet = 0;
    child.sky_by_light = 1;
    child.parent = this;
    // The bounce carries this ray's contribution, which the illumination APIs read.
    std::memcpy(child.weight, weight, sizeof(weight));
    std::memcpy(child.bounce_weight, bounce_weight, sizeof(bounce_weight));
    // The environment's light reaches the surface through the environment light of the
    // illumination API; a diffuse bounce brings only what other surfaces send.
    if (!child.intersect()) {
        if (thread) thread->diffuse_distance = -1.0;
        return false;
    }
    const double distance = child.hit.distance;
    // What the bounce finds is shaded as seen through a diffuse bounce: its narrow lobes widened.
    const orvPath_alpha_scope widened(ORV_PATH_ALPHA_CAP);
    const bool shaded = shade_hit(&child, out);
    // Shading traces bounces of its own; the distance left behind is this bounce's.
    if (thread) thread->diffuse_distance = distance;
    return shaded;
}

namespace {

bool trace_radiance(orvRay* parent, const double* dir, float env_weight, float* out, double* distance)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (distance) *distance = -1.0;
    if (parent->level + 1 > parent->scene->options.trace_level[0]) return false;
    orvRay child;
    orv_ray_child(parent, &child, parent->kind == ORV_RAY_SHADOW ? ORV_RAY_PRIMARY : parent->kind, dir);
    float scale;
    if (!survives(parent, child, &scale)) return true;   // black, as a path that ended
    // Through the surface (on along the side the parent travelled to) the path stays one
    // the environment light's shadow rays follow; a reflection leaves it.
    const double* g = parent->hit.G;
    const double* pd = parent->direction;
    const bool through = (dir[0] * g[0] + dir[1] * g[1] + dir[2] * g[2]) * (pd[0] * g[0] + pd[1] * g[1] + pd[2] * g[2]) > 0.0;
    child.sky_by_light = parent->sky_by_light && through ? 1 : 0;
    if (child.intersect()) {
        if (distance) *distance = child.hit.distance;
        float near_scale;
        if (!survives_near(parent, child, &near_scale)) return true;
        scale *= near_scale;
        const bool shaded = shade_hit(&child, out);
        for (int k = 0; k < 3; ++k) out[k] *= scale;
        return shaded;
    }
    if (child.sky_by_light) return true;
    if (orvEnvironment* env = orv_scene_environment(parent->scene)) {
        orv_environment_radiance(env, child.origin, dir, out);
        for (int k = 0; k < 3; ++k) out[k] *= env_weight * scale;
    }
    return true;
}

}  // namespace

bool orv_trace_radiance(orvRay* parent, const double* dir, float* out, double* distance)
{
    return trace_radiance(parent, dir, 1.0f, out, distance);
}

bool orv_trace_radiance_weighted(orvRay* parent, const double* dir, float env_weight, float* out)
{
    return trace_radiance(parent, dir, env_weight, out, nullptr);
}

bool orv_trace_objects(orvRay* parent, const double* dir, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (parent->level + 1 > parent->scene->options.trace_level[0]) return false;
    orvRay child;
    orv_ray_child(parent, &child, parent->kind == ORV_RAY_SHADOW ? ORV_RAY_PRIMARY : parent->kind, dir);
    // No roulette here: the ground's reflections replace the light behind them where they
    // meet an object, which a path ended before its hit could not do.
    return child.intersect() && shade_hit(&child, out);
}

// ---- blocks in packets ----------------------------------------------------------------------

namespace {

// Rays of up to 8 pixels of a block row into a packet; returns the lane count.
int fill_packet(orvRay* ray, const orvCamera_frame& f, int x, int y, int n, double dx, double dy,
                orvAccel_packet<8>& packet, double org[8][3], double dir[8][3])
{
    packet.clear();
    for (int i = 0; i < n; ++i) {
        float u1 = 0.0f, u2 = 0.0f;
        if (f.lens_radius > 0.0) {
            u1 = orv_ray_random(ray);
            u2 = orv_ray_random(ray);
        }
        orv_camera_frame_ray(f, x + i + dx, y + dy, u1, u2, org[i], dir[i]);
        const float o[3] = {float(org[i][0]), float(org[i][1]), float(org[i][2])};
        const float d[3] = {float(dir[i][0]), float(dir[i][1]), float(dir[i][2])};
        packet.set_ray(i, o, d, 0.0f, 3e38f);
    }
    return n;
}

}  // namespace

int orv_trace_primary_block(orvRay* ray, int x0, int y0, int w, int h, double dx, double dy, float* out)
{
    orvScene_render* rs = render_of(ray);
    if (!rs || !out || w <= 0 || h <= 0) return 0;
    orvCamera_frame f;
    if (!orv_camera_frame(ray->scene, rs->db->cameras, f)) return 0;
    const orvScene_geometry* sg = rs->geometry;
    alignas(64) orvAccel_packet<8> packet;
    double org[8][3], dir[8][3];
    int done = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; x += 8) {
            const int n = std::min(8, x0 + w - x);
            fill_packet(ray, f, x, y, n, dx, dy, packet, org, dir);
            if (sg) orv_accel_intersect8(sg->accel, packet);
            for (int i = 0; i < n; ++i) {
                float* px = out + 3 * ((y - y0) * w + (x - x0) + i);
                std::memcpy(ray->origin, org[i], sizeof(ray->origin));
                std::memcpy(ray->direction, dir[i], sizeof(ray->direction));
                ray->level = 0;
                ray->min_distance = 0.0;
                ray->max_distance = 1e30;
                ray->thread->pixel_x = x + i;
                ray->thread->pixel_y = y;
                orvAccel_hit hit;
                bool found = sg && packet.hit(i);
                if (found) packet.get_hit(sg->accel, i, hit);
                // A lane that met what is cut away looks again past it, one ray at a time.
                if (found && !sg->cuts.empty() && orv_scene_geometry_cut(sg, org[i], dir[i], hit)) found = ray->intersect();
                else if (found) orv_scene_geometry_resolve(sg, ray, hit);
                if (found) {
                    if (!shade_hit(ray, px)) continue;
                } else {
                    ray->hit.distance = -1.0;
                    background(ray, (x + i + dx) / f.width, (y + dy) / f.height, px);
                }
                ++done;
            }
        }
    }
    return done;
}

int orv_intersect_primary_block(orvRay* ray, int x0, int y0, int w, int h, double dx, double dy, float* distances)
{
    orvScene_render* rs = render_of(ray);
    if (!rs || !distances || w <= 0 || h <= 0 || !rs->geometry) return 0;
    orvCamera_frame f;
    if (!orv_camera_frame(ray->scene, rs->db->cameras, f)) return 0;
    alignas(64) orvAccel_packet<8> packet;
    double org[8][3], dir[8][3];
    int hits = 0;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; x += 8) {
            const int n = std::min(8, x0 + w - x);
            fill_packet(ray, f, x, y, n, dx, dy, packet, org, dir);
            orv_accel_intersect8(rs->geometry->accel, packet);
            for (int i = 0; i < n; ++i) {
                bool hit = packet.hit(i);
                float t = packet.rh.ray.tfar[i];
                const orvScene_geometry* sg = rs->geometry;
                if (hit && !sg->cuts.empty()) {
                    orvAccel_hit h;
                    packet.get_hit(sg->accel, i, h);
                    if (orv_scene_geometry_cut(sg, org[i], dir[i], h)) {
                        orvAccel_ray r;
                        for (int k = 0; k < 3; ++k) r.org[k] = float(org[i][k]), r.dir[k] = float(dir[i][k]);
                        r.tnear = 0.0f;
                        r.tfar = 3e38f;
                        hit = orv_scene_geometry_intersect(sg, r, h);
                        t = h.t;
                    }
                }
                distances[(y - y0) * w + (x - x0) + i] = hit ? t : -1.0f;
                hits += hit;
            }
        }
    }
    return hits;
}

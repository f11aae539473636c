// The shading operations of the globillum renderer: direct light from the lights and emissive
// objects (the lights' part cached on secondary hits), and indirect light from the ambient
// cache, the GI sample octree or path samples, with the caustics estimate and the
// environment's light.
//
// Units: the engine's illumination operations answer with what a white Lambertian surface
// reflects (irradiance / π). Ambient records, gathered hemispheres, photon estimates and GI
// samples hold irradiance itself, so indirect light divides them by π on the way out; the
// ambient colour of the render options is taken as it is.
#include "globillum/orvGlobillum.h"

#include "globillum/orvAmbient_cache.h"
#include "globillum/orvGI_irradiance_cache.h"
#include "globillum/orvGI_sample_octree.h"
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/material.h>
#include <orv/options.h>
#include <orv/ray.h>
#include <orv/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double PI = 3.1415925635897;
constexpr double INV_PI = 0.3183098953027069;

bool globalMapFilled(const orvPhoton_maps* maps)
{
    return maps && maps->global && maps->global->root && maps->global->count > 0;
}

bool finite3(const float* c) { return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]); }

double footprint(const orvRay* ray, const orvGI_thread_state* st)
{
    double d = 0.0;
    for (int a = 0; a < 3; ++a) d += (ray->hit.point[a] - st->camera_position[a]) * (ray->hit.point[a] - st->camera_position[a]);
    return std::sqrt(d) * st->pixel_tangent;
}

// Radiance along dir from ray's hit, traced as a diffuse bounce; false on nothing hit.
bool traceBounce(orvRay* ray, const double* dir, float* out)
{
    orvRay g = *ray;
    g.kind = ORV_RAY_DIFFUSE;
    g.level = ray->level + 1;
    std::memcpy(g.direction, dir, sizeof g.direction);
    return g.trace_diffuse(out);
}

void discDirection(const orvRay* ray, double x, double y, double* dir)
{
    double T1[3], T2[3];
    ray->compute_basis_vectors(T1, T2);
    const double z = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
    for (int a = 0; a < 3; ++a) dir[a] = x * T1[a] + y * T2[a] + z * ray->hit.N[a];
}

void discPoint(orvRay* ray, double* x, double* y)
{
    for (int guard = 0; guard < 64; ++guard) {
        *x = 2.0 * ray->thread->random.next() - 1.0;
        *y = 2.0 * ray->thread->random.next() - 1.0;
        if (*x * *x + *y * *y <= 1.0) return;
    }
    *x = *y = 0.0;
}

// The lights' light at the hit through the surface's BSDF (shading_context; a white
// Lambertian one without it). Each light adds its part and tests its own shadows.
void sumLights(orvRay* ray, orvLight* lights, void* shading_context, bool shadows, float* out)
{
    orvRay shadow = *ray;
    const void* keep = ray->thread ? ray->thread->shading_context : nullptr;
    if (ray->thread) ray->thread->shading_context = shading_context;
    bool any = false;
    for (orvLight* l = lights; l; l = l->next) {
        if (l->flags & (ORV_LIGHT_HIDDEN | ORV_LIGHT_DELETED)) continue;
        any = l->illuminate(out, ray, &shadow) || any;
    }
    if (any && shadows) orv_evaluate_shadows(out, &shadow, ray);
    if (ray->thread) ray->thread->shading_context = keep;
}

// Emitting objects besides the light list, each asked as the ray's current light object.
void sumEmitters(orvRay* ray, orvObject* const* emitters, int count, void* shading_context, float* out)
{
    if (count <= 0) return;
    const void* keep = ray->thread ? ray->thread->shading_context : nullptr;
    if (ray->thread) ray->thread->shading_context = shading_context;
    orvObject* keep_object = ray->light_object;
    for (int i = 0; i < count; ++i) {
        orvObject* obj = emitters[i];
        orvShader* shader = obj && obj->material ? obj->material->shader : nullptr;
        if (!shader) continue;
        ray->light_object = obj;
        orvRay shadow = *ray;
        float c[3] = {0, 0, 0};
        if (orv_call_illum_shader(c, ray, &shadow, shader))
            for (int a = 0; a < 3; ++a) out[a] += c[a];
    }
    ray->light_object = keep_object;
    if (ray->thread) ray->thread->shading_context = keep;
}

// The environment's light at the hit for a white Lambertian surface (shadowed).
void addEnvironment(orvRay* ray, float* out)
{
    const orvCamera* camera = orv_camera_get(ray->scene);
    if (!camera || !camera->environment) return;
    float e[3] = {0, 0, 0};
    if (orv_call_info_shader(ray, camera->environment, ORV_ENV_LIGHT_AT_HIT, e) && finite3(e))
        for (int a = 0; a < 3; ++a) out[a] += e[a];
}

// Writes a light pass of the hit when no diffuse bounce came before it.
void notePass(const orvRay* ray, const float* colour, float* pass, int* object)
{
    if (!ray->thread || ray->diffuse_bounces != 0) return;
    std::memcpy(pass, colour, 3 * sizeof(float));
    *object = ray->hit.object ? ray->hit.object->id : -1;
}

void noteDirect(const orvRay* ray, const float* colour)
{
    if (ray->thread) notePass(ray, colour, ray->thread->direct_pass, &ray->thread->direct_pass_object);
}

void noteIndirect(const orvRay* ray, const float* colour)
{
    if (ray->thread) notePass(ray, colour, ray->thread->indirect_pass, &ray->thread->indirect_pass_object);
}

// The thread's sample source as the engine's own shaders draw from it (the pass's stratified
// sequence where the sampler has one).
float drawSample(orvRay* ray)
{
    orvThread_state* t = ray->thread;
    if (t->sampler) {
        const float v = t->sampler->next();
        return (v >= 0.0f && v < 1.0f) ? v : 0.0f;
    }
    return t->random.next();
}

// One cosine-distributed bounce from the hit, drawn as the engine's own illumination draws
// its bounce: the radiance it brings, times π (irradiance units).
void oneBounce(orvRay* ray, float* colour)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray->thread) return;
    const double u1 = drawSample(ray), u2 = drawSample(ray);
    // Concentric mapping of the square onto the disc, lifted onto the hemisphere.
    const double a = 2.0 * u1 - 1.0, b = 2.0 * u2 - 1.0;
    double r = 0.0, phi = 0.0;
    if (a != 0.0 || b != 0.0) {
        if (std::fabs(a) > std::fabs(b)) r = a, phi = (PI / 4.0) * (b / a);
        else r = b, phi = PI / 2.0 - (PI / 4.0) * (a / b);
    }
    double dir[3];
    discDirection(ray, r * std::cos(phi), r * std::sin(phi), dir);
    float c[3];
    if (!traceBounce(ray, dir, c)) return;
    for (int k = 0; k < 3; ++k) colour[k] = static_cast<float>(c[k] * PI);
}

}  // namespace

bool orvGI_one_sample(orvRay* ray, float* colour)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray->thread) return false;
    double x, y, dir[3];
    discPoint(ray, &x, &y);
    discDirection(ray, x, y, dir);
    float c[3];
    if (!traceBounce(ray, dir, c)) return false;
    for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(c[a] * PI);
    return true;
}

void orvGI_path_samples(orvRay* ray, float* colour)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray->thread) return;
    const orvOptions* o = static_cast<const orvOptions*>(orv_info(ray->scene, ORV_INFO_OPTIONS));
    const int pixel_samples = o && o->pixel_samples > 0 ? o->pixel_samples : 1;
    const float density = o ? o->density : 1.0f;
    const int n = std::max(1, static_cast<int>(std::sqrt(std::min(1.0f, orvGI_ray_weight(ray))) *
                                               std::min(1024 / pixel_samples, 16) * density));
    double sum[3] = {0, 0, 0}, x = 0.0, y = 0.0;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) discPoint(ray, &x, &y);
        else x = -x, y = -y;
        double dir[3];
        discDirection(ray, x, y, dir);
        float c[3];
        if (!traceBounce(ray, dir, c)) continue;
        for (int a = 0; a < 3; ++a) sum[a] += c[a];
    }
    for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(sum[a] * PI / n);
}

int orvGlobillum_api::direct_light(float* colour, orvRay* ray, void* shading_context)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray || ray->hit.distance < 0.0) return 1;
    noteDirect(ray, colour);
    orvGI_thread_state* st = orvGI_thread_state_of(ray);
    if (!st) return 1;
    if (direct_photons && globalMapFilled(photon_maps) && !st->full_sampling && ray->interaction != 2 &&
        (ray->hit.distance > direct_photon_distance || ray->level > 1))
        return 0;

    orvLight* lights = static_cast<orvLight*>(orv_info(ray->scene, ORV_INFO_LIGHTS));
    // The shading context starts with its identifier: surfaces of different BSDFs differ.
    const int identifier = shading_context ? *static_cast<const int*>(shading_context) : -1;
    bool done = false;
    if (direct_light_cache && direct_cache_radius_factor > 0.0f && lights && direct_cache && ray->level > 0) {
        const double r = footprint(ray, st) * footprint_factor;
        double path = 0.0;
        for (const orvRay* p = ray; p && p->level > 0; p = p->parent)
            if (p->hit.distance > 0.0) path += p->hit.distance;
        if (r <= path) {
            float cached[3];
            if (direct_light_cache->lookup(cached, ray, identifier, static_cast<float>(r), st->direct_cache_statistics)) {
                std::memcpy(colour, cached, sizeof cached);
                noteDirect(ray, colour);
                return 1;
            }
            sumLights(ray, lights, shading_context, shadows != 0, colour);
            if (finite3(colour))
                if (orvGI_direct_record* rec = direct_light_cache->new_record()) {
                    for (int a = 0; a < 3; ++a) {
                        rec->position[a] = static_cast<float>(ray->hit.point[a]);
                        rec->normal[a] = static_cast<float>(ray->hit.G[a]);
                        rec->colour[a] = colour[a];
                    }
                    rec->radius2 = static_cast<float>(r * r);
                    rec->context = shading_context;
                    rec->identifier = identifier;
                    direct_light_cache->insert(rec);
                }
            done = true;
        }
    }
    if (!done) sumLights(ray, lights, shading_context, shadows != 0, colour);
    sumEmitters(ray, emitters, emitter_count, shading_context, colour);
    if (!finite3(colour)) colour[0] = colour[1] = colour[2] = 0.0f;
    noteDirect(ray, colour);
    return 1;
}

int orvGlobillum_api::indirect_light(float* colour, orvRay* ray)
{
    colour[0] = colour[1] = colour[2] = 0.0f;
    if (!ray || ray->hit.distance < 0.0 || orv_stop_requested(ray->scene)) return 0;
    // The environment lights the hit as the engine's own illumination does (for a white
    // Lambertian surface), with global illumination or without.
    if (!gi_on) {
        addEnvironment(ray, colour);
        noteIndirect(ray, colour);
        return colour[0] > 0.0f || colour[1] > 0.0f || colour[2] > 0.0f;
    }
    orvGI_thread_state* st = orvGI_thread_state_of(ray);
    const orvOptions* o = render_options;
    if (!st || !o) return 1;
    // Photon maps take over below the level only: a flag a deeper hit of the previous path
    // left at 0 must not hand this shallower hit to them.
    if (ray->level < level) st->full_sampling = 1;
    const double b = 4.0 * footprint(ray, st);
    const orvThread_state* t = ray->thread;
    const orvObject* object = ray->hit.object;

    if (o->global_illumination && !(t && t->gi_excluded && object == t->gi_excluded)) {
        double path = 0.0;
        for (const orvRay* p = ray; p; p = p->parent) {
            if (p->hit.distance > 0.0) path += p->hit.distance;
            if (p->kind & 8) break;
        }
        // An empty global map (caustics only, or no photons asked for) takes no hits: they
        // would read black.
        if (!st->full_sampling && sample_octree && globalMapFilled(photon_maps) && (ray->level > 1 || path > b)) {
            orvGI_sample_path(colour, ray, sample_octree, photon_maps->global, st, static_cast<float>(4.0 * b));
            for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(colour[a] * INV_PI);
            if (!finite3(colour)) colour[0] = colour[1] = colour[2] = 0.0f;
            std::memcpy(st->last_result, colour, sizeof st->last_result);
            addEnvironment(ray, colour);
            noteIndirect(ray, colour);
            return 1;
        }
        const float w = orvGI_ray_weight(ray);
        if (ray->level >= o->max_depth || ray->diffuse_bounces >= o->max_diffuse_bounces) {
            std::memcpy(colour, o->ambient_color, 3 * sizeof(float));
        } else {
            float E[3] = {0, 0, 0};
            // Records serve only hits reached through a diffuse bounce. Seen from the camera,
            // directly or in a mirror, a record's error is a blotch of its own that no pass
            // averages away; behind a diffuse bounce each pixel's passes spread over many
            // records, and what they leave out is the light of the deeper bounces, which the
            // passes would otherwise have to sample path by path.
            const bool cached = ambient_cache && sampling && w >= 0.0001f && ray->level < cache_depth &&
                                ray->diffuse_bounces >= 1;
            if (!cached && ray->diffuse_bounces == 0 && !o->uncached_indirect) {
                oneBounce(ray, E);
            } else if (!cached) {
                if (ray->level == 0 && o->uncached_indirect) orvGI_path_samples(ray, E);
                else orvGI_one_sample(ray, E);
            } else {
                const int m = (ray->level == 0 && w > 0.1f && !(ray->flags & 0x20)) ? minimum_records : 1;
                if (!ambient_cache->lookup(E, ray, st, st->quality, m)) {
                    orvAmbient_record* rec = ambient_cache->new_record();
                    if (rec) {
                        orvGI_compute_record(sampling, ray, st, rec);
                        orvGI_record_to_irradiance(rec);
                        // A record that is not finite everywhere would poison every lookup near it.
                        bool sound = true;
                        for (std::size_t k = 0; k < sizeof *rec / sizeof(float); ++k) {
                            float v;
                            std::memcpy(&v, reinterpret_cast<const char*>(rec) + 4 * k, 4);
                            if (k != 1 && !std::isfinite(v)) sound = false;
                        }
                        if (sound) ambient_cache->insert(rec, st->quality);
                        std::memcpy(E, rec->irradiance, sizeof E);
                    }
                }
            }
            for (int a = 0; a < 3; ++a) colour[a] = static_cast<float>(E[a] * INV_PI);
        }
    }
    if (photon_maps && o->caustics && photon_maps->caustics && !(t && t->caustics_excluded && object == t->caustics_excluded)) {
        float c[3];
        const double r = 8.0 * b;
        if (photon_maps->caustics->estimate(c, ray, static_cast<float>(r * r)))
            for (int a = 0; a < 3; ++a) colour[a] += static_cast<float>(c[a] * INV_PI);
    }
    if (photon_maps && ray->level >= level) st->full_sampling = 0;
    else if (!st->full_sampling && ray->level < level) st->full_sampling = 1;
    if (!finite3(colour)) colour[0] = colour[1] = colour[2] = 0.0f;
    std::memcpy(st->last_result, colour, sizeof st->last_result);
    addEnvironment(ray, colour);
    noteIndirect(ray, colour);
    return 1;
}

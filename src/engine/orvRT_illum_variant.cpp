// The six illumination objects of the real-time renderer and the one-bounce estimate they
// share. The engine's illumination convention holds throughout: an answer is the light that
// a white diffuse surface at the hit reflects.
#include "engine/orvRT_illum_variant.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <orv/orvrender.h>

#include "engine/orvRT_photon_map.h"
#include "engine/orvRT_renderer.h"

namespace {

constexpr double PI = 3.1415925635897;

// 256 points in the unit disc, entry 0 at the centre; the first three after it are fixed,
// the rest turn by the golden angle at radii from the base-2 radical inverse of their
// index. Bounces take the entries in order, one a pass: the radius must not grow with the
// index, or the first passes would see only the middle of the disc (light near the normal)
// and the view would converge to a darker picture than the final render for hundreds of
// passes.
struct Disc_table {
    double a[256], b[256];
    Disc_table()
    {
        a[0] = b[0] = 0.0;
        const double fixed[3][2] = {{0.83955, 0.400592}, {-0.766137, 0.541896}, {0.061875, -0.98087}};
        for (int i = 1; i <= 3; ++i) {
            a[i] = fixed[i - 1][0];
            b[i] = fixed[i - 1][1];
        }
        const double golden = PI * (3.0 - std::sqrt(5.0));
        for (int i = 4; i < 256; ++i) {
            double inverse = 0.0;
            for (int bits = i, scale = 128; scale > 0; bits >>= 1, scale >>= 1) inverse += (bits & 1) * scale;
            const double r = std::sqrt((inverse + 0.5) / 256.0);
            const double phi = i * golden;
            a[i] = r * std::cos(phi);
            b[i] = r * std::sin(phi);
        }
    }
};
const Disc_table disc_table;

void add(float* to, const float* c)
{
    for (int k = 0; k < 3; ++k) to[k] += c[k];
}

// The ray state's generator, as the engine's shaders draw from it.
float draw(orvRay* ray)
{
    orvThread_state* t = ray->thread;
    if (!t) return 0.5f;
    if (t->sampler) {
        const float v = t->sampler->next();
        return (v >= 0.0f && v < 1.0f) ? v : 0.0f;
    }
    return t->random.next();
}

void black(float* c)
{
    c[0] = c[1] = c[2] = 0.0f;
}

}  // namespace

void orvRT_disc_point(int sample, int x, int y, double* a, double* b)
{
    const int s = sample & 255;
    const std::uint32_t ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    const std::uint32_t h = ((ux * ux * ux - uy) * 667700671u + uy * uy * 271797869u + 12345u) & 0x7fffffffu;
    const int k = static_cast<int>(100.0 * double(h) / 2147483648.0);
    const double angle = 2.0 * PI * k / 100.0;
    const double c = std::cos(angle), sn = std::sin(angle);
    *a = disc_table.a[s] * c - disc_table.b[s] * sn;
    *b = disc_table.a[s] * sn + disc_table.b[s] * c;
}

orvRT_illum_variant::orvRT_illum_variant(orvRT_renderer* owner, int k)
    : kind(k), base(owner ? owner->base_illum : nullptr), environment(nullptr), renderer(owner)
{
}

orvIllum_api* orvRT_illum_variant::behind() const
{
    orvIllum_api* frame = frame_base.load(std::memory_order_acquire);
    return frame ? frame : base;
}

bool orvRT_illum_variant::caustics_on() const
{
    return renderer && renderer->options && renderer->options->render_focused_caustics != 0;
}

bool orvRT_illum_variant::add_caustics(float* colour, orvRay* ray) const
{
    if (!caustics_on() || !renderer->map_b) return false;
    float c[3];
    if (!renderer->map_b->estimate(c, ray)) return false;
    add(colour, c);
    return true;
}

bool orvRT_illum_variant::bounce(float* colour, orvRay* ray) const
{
    black(colour);
    if (!ray || ray->hit.distance < 0.0) return false;
    // The bounce ray as orvRay::new_ray makes it, but on the stack: no allocation per hit.
    orvRay bounce_ray;
    std::memset(&bounce_ray, 0, sizeof bounce_ray);
    orvRay* next = &bounce_ray;
    next->kind = ORV_RAY_DIFFUSE;
    next->thread = ray->thread;
    next->scene = ray->scene;
    next->max_distance = 1e30;
    next->offset_factor[0] = next->offset_factor[1] = 0.2f;
    for (int k = 0; k < 3; ++k) next->weight[k] = next->bounce_weight[k] = 1.0f;
    next->parent = ray;
    next->level = ray->level + 1;
    next->diffuse_bounces = ray->diffuse_bounces;
    next->no_diffuse_yet = ray->no_diffuse_yet;
    next->flags = ray->flags;
    next->path_id = ray->path_id;
    next->pass = ray->pass;
    next->pass_position = ray->pass_position;
    std::memcpy(next->origin, ray->hit.point, sizeof next->origin);
    next->hit = ray->hit;
    double u[3], v[3];
    ray->compute_basis_vectors(u, v);
    double a = 0.0, b = 0.0;
    const int sample = ray->thread ? ray->thread->sample : 256;   // no thread: random points
    if ((ray->flags & ORV_RAY_FLAG_0x28) || sample >= 256 || sample < 0) {
        do {
            a = 2.0 * draw(ray) - 1.0;
            b = 2.0 * draw(ray) - 1.0;
        } while (a * a + b * b > 1.0);
    } else {
        orvRT_disc_point(sample, ray->thread->pixel_x, ray->thread->pixel_y, &a, &b);
    }
    const double up = std::sqrt(std::max(0.0, 1.0 - a * a - b * b));
    const double* n = ray->hit.N;
    for (int k = 0; k < 3; ++k) next->direction[k] = a * u[k] + b * v[k] + up * n[k];
    // Cosine-weighted directions: the mean radiance they bring is what a white diffuse
    // surface reflects, with no further factor.
    const bool traced = next->trace_diffuse(colour);
    if (!traced || (next->flags & 1)) black(colour);
    return traced;
}

int orvRT_illum_variant::indirect_light(float* colour, orvRay* ray)
{
    black(colour);
    if (!ray) return 0;
    auto environment_light = [&](int code) {
        float c[3] = {0.0f, 0.0f, 0.0f};
        const bool lit = environment && orv_call_info_shader(ray, environment, code, c);
        if (lit) add(colour, c);
        return lit;
    };
    const int level = ray->level;
    switch (kind) {
    case ORV_RT_ILLUM_FAST: {
        bool lit = environment_light(ORV_ENV_LIGHT_AT_HIT);
        lit = add_caustics(colour, ray) || lit;
        return lit;
    }
    case ORV_RT_ILLUM_GI: {
        bool lit = environment_light(ORV_ENV_LIGHT_AT_HIT);
        const orvOptions* o = static_cast<const orvOptions*>(orv_info(ray->scene, ORV_INFO_OPTIONS));
        if (o && level >= o->trace_level[1]) return lit;
        float c[3];
        if (bounce(c, ray)) {
            for (int k = 0; k < 3; ++k) colour[k] += c[k] * (ray->has_weight ? ray->bounce_weight[k] : 1.0f);
            lit = true;
        }
        lit = add_caustics(colour, ray) || lit;
        return lit;
    }
    case ORV_RT_ILLUM_MODE_1: {
        bool lit = environment_light(ORV_ENV_LIGHT_AT_HIT);
        if (level < 0) return lit;
        float c[3];
        if (bounce(c, ray)) {
            add(colour, c);
            lit = true;
        }
        lit = add_caustics(colour, ray) || lit;
        return lit;
    }
    case ORV_RT_ILLUM_MODE_2: {
        if (!caustics_on()) return 0;
        if (level < 0) return bounce(colour, ray) ? 1 : 0;
        add_caustics(colour, ray);
        return 1;
    }
    case ORV_RT_ILLUM_SHARP_SHADOWS: {
        orvIllum_api* const base = behind();
        if (level > 0) {
            const int lit = base ? base->indirect_light(colour, ray) : 0;
            if (!lit) black(colour);
            if (!(lit && level == 1)) return lit;
            add_caustics(colour, ray);
            return lit;
        }
        bool lit = environment_light(ORV_ENV_LIGHT_SHARP);
        float c[3] = {0.0f, 0.0f, 0.0f};
        // The base's illumination holds the environment light as well; this hit has had it.
        orvThread_state* t = ray->thread;
        const orvRay* taken = t ? t->environment_taken : nullptr;
        if (t) t->environment_taken = ray;
        const bool base_lit = base && base->indirect_light(c, ray);
        if (t) t->environment_taken = taken;
        if (base_lit) {
            add(colour, c);
            lit = true;
        }
        lit = add_caustics(colour, ray) || lit;
        return lit;
    }
    case ORV_RT_ILLUM_ADVANCED: {
        orvIllum_api* const base = behind();
        if (!base || !base->indirect_light(colour, ray)) black(colour);
        if (level > 0) return 1;
        add_caustics(colour, ray);
        return 1;
    }
    default:
        return base ? base->indirect_light(colour, ray) : 0;
    }
}

int orvRT_illum_variant::direct_light(float* colour, orvRay* ray, void* shading_context)
{
    if (base) return base->direct_light(colour, ray, shading_context);
    black(colour);
    return 0;
}

int orvRT_illum_variant::locate_photons(orvRay* ray, int type, float max_distance, int max_count, float* distances,
                                        const orvPhoton** photons)
{
    orvIllum_api* const base = behind();
    return base ? base->locate_photons(ray, type, max_distance, max_count, distances, photons) : 0;
}

void orvRT_illum_variant::store_photon(const float* power, orvRay* ray)
{
    if (renderer && renderer->map_a) renderer->map_a->store_photon(ray, power);
}

void* orvRT_illum_variant::begin_frame(orvScene* scene)
{
    // A final render that asks for global illumination takes the globillum module's ambient
    // cache for its indirect light; the choice holds until the frame ends.
    orvIllum_api* frame = nullptr;
    if (kind == ORV_RT_ILLUM_SHARP_SHADOWS || kind == ORV_RT_ILLUM_ADVANCED) {
        const orvOptions* o = static_cast<const orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
        if (o && o->global_illumination && renderer && renderer->gi_illum && renderer->gi_illum != this)
            frame = renderer->gi_illum;
    }
    frame_base.store(frame, std::memory_order_release);
    orvIllum_api* const base = behind();
    return base ? base->begin_frame(scene) : nullptr;
}

void orvRT_illum_variant::end_frame(orvScene* scene)
{
    if (orvIllum_api* const base = behind()) base->end_frame(scene);
    frame_base.store(nullptr, std::memory_order_release);
}

bool orvRT_illum_variant::preprocess(orvScene* scene)
{
    if ((kind == ORV_RT_ILLUM_SHARP_SHADOWS || kind == ORV_RT_ILLUM_ADVANCED) && caustics_on())
        renderer->prepare_final_caustics();
    orvIllum_api* const base = behind();
    return base ? base->preprocess(scene) : false;
}

void orvRT_illum_variant::remove_photon_map(orvScene* scene)
{
    if (orvIllum_api* const base = behind()) base->remove_photon_map(scene);
}

orvIllum_api* orvRT_make_illum_variant(orvRT_renderer* renderer, int kind)
{
    if (!renderer || kind < ORV_RT_ILLUM_FAST || kind > ORV_RT_ILLUM_ADVANCED) return nullptr;
    auto*& slot = renderer->owned_illum[kind];
    auto* variant = static_cast<orvRT_illum_variant*>(slot);
    if (!variant) {
        variant = new (std::nothrow) orvRT_illum_variant(renderer, kind);
        if (!variant) {
            orv_critical("Out of memory making the real-time illumination\n");
            return nullptr;
        }
        slot = variant;
    }
    orvCamera* camera = renderer->scene ? orv_camera_get(renderer->scene) : nullptr;
    variant->environment = camera ? camera->environment : nullptr;
    return variant;
}

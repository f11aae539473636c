// The environment shader "orv_environment": an HDR lat-long image as the light around the
// scene (importance-sampled), its rotation, brightness and gamma, a finite dome of "size"
// whose bottom is projected onto the ground from "height", the ground's shadows and
// reflections, and the camera's background (environment, colour or backplate). It answers
// the environment information codes; writes go to the shader's parameters and take effect
// at once, so the scene text written afterwards carries them.
#include "shaders/shading.h"

#include "environment/env_map.h"
#include "illum/direct_light.h"
#include "image/image_io.h"
#include "material/shader_registry.h"
#include "rays/camera_frame.h"
#include "rays/render_state.h"
#include "shading/bsdf/bsdf.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The generated environments put longitude 2π(x + 0.5)/W at column x, turning from +X
// towards +Z; the light map's own convention starts at -Z. A quarter turn aligns the two.
constexpr float ORV_ENV_FILE_TURN = -static_cast<float>(M_PI / 2.0);

}  // namespace

struct orvEnvironment {
    orvScene* scene = nullptr;
    orvShader* shader = nullptr;
    orvImage* image = nullptr;
    orvEnv_map map;
    bool has_map = false;
    orvImage* backplate = nullptr;
    std::string image_name, backplate_name;
    // Parameters cooked for the hot paths (refresh() after every write).
    orvMatrix rotation, inverse_rotation;
    orvMatrix preview_rotation;
    bool rotated = false;
    float size = 0.0f, height = 0.0f, brightness = 1.0f, gamma = 1.0f;
    bool visible = true, ground_shadows = true, ground_reflections = false, flatten_ground = true;
    bool sharp_shadows = false, backplate_visible = false;
    float background[3] = {1, 1, 1}, shadow_color[3] = {0, 0, 0};
    float ground_size = 0.0f, shadow_quality = 1.0f;
    int flag = 0;
    // State of the codes without a parameter.
    std::uint8_t preview = 0;
    bool previewing_rotation = false;   // 720 shows a rotation until 721 commits or 729 resets
    int preview_mode = 0;
    int sharp_final = 0;
    int dof_samples = 1;
    int clear_bracket = 0;
    std::uint8_t ground_indirect = 0;
    // The output's gamma and brightness the backplate makes up for (731, 732).
    float backplate_gamma = ORV_BACKPLATE_GAMMA, backplate_brightness = 1.0f;
    float upper_irradiance = 0.0f;   // ∫ luminance · cos over the upper hemisphere (ground normal)
    orvEnvironment_state record{};
};

namespace {

template <class T>
T* param(orvEnvironment* e, const char* name)
{
    return static_cast<T*>(orv_shader_value(e->shader, name));
}

void store_text(orvEnvironment* e, const char* name, const char* value)
{
    int i = orv_shader_value_index(e->shader, name);
    if (i >= 0) orv_shader_parameter_store(e->shader, i, ORV_TYPE_TEXT, value ? value : "");
}

const char* text_param(orvEnvironment* e, const char* name)
{
    char** v = param<char*>(e, name);
    return (v && *v) ? *v : "";
}

void refresh(orvEnvironment* e)
{
    auto f = [&](const char* n, float fallback) { float* v = param<float>(e, n); return v ? *v : fallback; };
    auto b = [&](const char* n, bool fallback) { std::uint8_t* v = param<std::uint8_t>(e, n); return v ? *v != 0 : fallback; };
    auto c = [&](const char* n, float* out) { if (float* v = param<float>(e, n)) std::memcpy(out, v, 3 * sizeof(float)); };
    e->size = f("size", 0.0f);
    e->height = f("height", 0.0f);
    e->brightness = f("brightness", 1.0f);
    e->gamma = f("gamma", 1.0f);
    if (!(e->gamma > 0.0f)) e->gamma = 1.0f;
    e->visible = b("visible", true);
    e->ground_shadows = b("ground_shadows", true);
    e->ground_reflections = b("ground_reflections", false);
    e->flatten_ground = b("flatten_ground", true);
    e->sharp_shadows = b("sharp_shadows", false);
    e->backplate_visible = b("backplate_visible", false);
    c("background_color", e->background);
    c("shadow_color", e->shadow_color);
    e->ground_size = f("ground_size", 0.0f);
    e->shadow_quality = f("shadow_quality", 1.0f);
    if (int* v = param<int>(e, "flag")) e->flag = *v;
    orvMatrix* m = param<orvMatrix>(e, "rotation");
    e->rotation = m ? *m : orvMatrix();
    const orvMatrix& active = e->previewing_rotation ? e->preview_rotation : e->rotation;
    e->rotated = !active.is_identity(0.0);
    if (!active.get_inverse(e->inverse_rotation)) e->inverse_rotation.make_identity();
}

// ∫ luminance(L) cos θ dω over the upper hemisphere, what an unshadowed ground receives.
float upper_irradiance(const orvEnvironment* e)
{
    if (!e->has_map) return ORV_PI * (0.2126f * e->background[0] + 0.7152f * e->background[1] + 0.0722f * e->background[2]);
    const int w = e->map.width, h = e->map.height;
    double sum = 0.0;
    const double dtheta = M_PI / h, dphi = 2.0 * M_PI / w;
    for (int y = 0; y < h / 2; ++y) {
        const double theta = M_PI * (y + 0.5) / h;
        const double weight = std::cos(theta) * std::sin(theta) * dtheta * dphi;
        for (int x = 0; x < w; ++x) {
            float px[4];
            orv_image_texel(e->image, x, h - 1 - y, px);
            sum += weight * (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]);
        }
    }
    return static_cast<float>(sum);
}

void release_image(orvEnvironment* e)
{
    if (e->image) orv_image_free(e->scene, e->image, false);
    e->image = nullptr;
    e->has_map = false;
    e->map = orvEnv_map{};
}

// Loads the image named by the "image" parameter (a path or an image-database name).
bool load_image(orvEnvironment* e, bool drop_cached)
{
    const std::string name = text_param(e, "image");
    // The image it shows, named again (the scene's set-up and the view's first commands each
    // name it): decoding it and building its light map once more would change nothing but
    // the start-up's time and memory. A reload asks for the file through drop_cached.
    if (!drop_cached && e->image && e->has_map && name == e->image_name) return true;
    if (drop_cached && e->image) orv_image_free(e->scene, e->image, true), e->image = nullptr;
    release_image(e);
    e->image_name = name;
    bool ok = true;
    if (!name.empty()) {
        e->image = orv_image_load(e->scene, name.c_str(), true);
        if (!e->image) {
            orv_error("Environment image \"%s\" could not be loaded\n", name.c_str());
            ok = false;
        } else if (orv_env_map_build(e->image, ORV_ENV_FILE_TURN, &e->map) == ORV_OK) {
            e->has_map = true;
        } else {
            ok = false;
        }
    }
    e->upper_irradiance = upper_irradiance(e);
    return ok;
}

bool load_backplate(orvEnvironment* e)
{
    if (e->backplate) orv_image_free(e->scene, e->backplate, false);
    e->backplate = nullptr;
    e->backplate_name = text_param(e, "backplate");
    if (e->backplate_name.empty()) return true;
    e->backplate = orv_image_load(e->scene, e->backplate_name.c_str(), true);
    if (!e->backplate) orv_error("Backplate \"%s\" could not be loaded\n", e->backplate_name.c_str());
    return e->backplate != nullptr;
}

orvV3 to_map(const orvEnvironment* e, const double* d)
{
    orvVector v(d[0], d[1], d[2]);
    if (e->rotated) v = e->inverse_rotation.transform_dir(v);
    return orv_normalize(orvV3(float(v.x), float(v.y), float(v.z)));
}

orvV3 from_map(const orvEnvironment* e, const orvV3& d)
{
    if (!e->rotated) return d;
    const orvMatrix& m = e->previewing_rotation ? e->preview_rotation : e->rotation;
    orvVector v = m.transform_dir(orvVector(d.x, d.y, d.z));
    return orv_normalize(orvV3(float(v.x), float(v.y), float(v.z)));
}

orvV3 lookup(const orvEnvironment* e, const double* dir)
{
    orvV3 c;
    if (e->has_map) c = orv_env_radiance(e->map, to_map(e, dir));
    else c = orvV3(e->background[0], e->background[1], e->background[2]);
    if (e->gamma != 1.0f) {
        const float g = 1.0f / e->gamma;
        c = {std::pow(std::max(c.x, 0.0f), g), std::pow(std::max(c.y, 0.0f), g), std::pow(std::max(c.z, 0.0f), g)};
    }
    return c * e->brightness;
}

// Direction of the environment seen from origin along dir through the dome: the sphere of
// radius size about the projection centre (height above the ground), its bottom flattened
// onto the ground plane y = 0.
void dome_direction(const orvEnvironment* e, const double* o, const double* d, double* out)
{
    std::memcpy(out, d, 3 * sizeof(double));
    if (!(e->size > 0.0f) || !(e->height > 0.0f)) return;
    const double c[3] = {0.0, e->height, 0.0};
    double p[3];
    bool found = false;
    if (e->flatten_ground && d[1] < 0.0 && o[1] > 0.0) {
        const double t = -o[1] / d[1];
        p[0] = o[0] + t * d[0], p[1] = 0.0, p[2] = o[2] + t * d[2];
        found = (p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]) <
                double(e->size) * e->size;
    }
    if (!found) {
        const double oc[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
        const double bq = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
        const double cq = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - double(e->size) * e->size;
        const double disc = bq * bq - cq;
        if (cq >= 0.0 || disc < 0.0) return;   // outside the dome: plain direction
        const double t = -bq + std::sqrt(disc);
        for (int k = 0; k < 3; ++k) p[k] = o[k] + t * d[k];
    }
    double l = 0.0;
    for (int k = 0; k < 3; ++k) out[k] = p[k] - c[k], l += out[k] * out[k];
    l = std::sqrt(l);
    if (l > 0.0)
        for (int k = 0; k < 3; ++k) out[k] /= l;
}

float luminance(const orvV3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

float env_pdf(const orvEnvironment* e, const double* dir)
{
    return e->has_map ? orv_env_pdf(e->map, to_map(e, dir)) : 0.0f;
}

bool env_sample(const orvEnvironment* e, float u1, float u2, double* dir, float* pdf)
{
    if (!e->has_map) return false;
    orvV3 d;
    if (!orv_env_sample(e->map, u1, u2, &d, pdf) || !(*pdf > 0.0f)) return false;
    d = from_map(e, d);
    dir[0] = d.x, dir[1] = d.y, dir[2] = d.z;
    return true;
}

// The environment's light as a surface of normal n receives it (cos⁺ taken into the density).
float env_pdf_facing(const orvEnvironment* e, const double* n, const double* dir)
{
    return e->has_map ? orv_env_pdf_cosine(e->map, to_map(e, n), to_map(e, dir)) : 0.0f;
}

bool env_sample_facing(const orvEnvironment* e, const double* n, float u1, float u2, double* dir, float* pdf)
{
    if (!e->has_map) return false;
    orvV3 d;
    if (!orv_env_sample_cosine(e->map, to_map(e, n), u1, u2, &d, pdf) || !(*pdf > 0.0f)) return false;
    d = from_map(e, d);
    dir[0] = d.x, dir[1] = d.y, dir[2] = d.z;
    return true;
}

// The share of the sky that reaches the hit along dir: what the surfaces in the way let
// through (opacity maps, glass, window panes), as for the lights' shadows. A diffuse bounce
// that passes such surfaces brings no sky for this reason (orvRay::sky_by_light).
orvV3 visible_from(orvRay* ray, const double* dir)
{
    float through[3];
    if (!orv_shadow_transmitted(ray, dir, 0.0, through)) return orvV3(0.0f);
    return orvV3(through[0], through[1], through[2]);
}

// Fraction of the ground's environment light that objects block at the ray's hit.
float blocked_fraction(orvEnvironment* e, orvRay* ray)
{
    if (!(e->upper_irradiance > 0.0f)) return 0.0f;
    const double* n = ray->hit.N;
    // Below the camera's hit the catcher shows only in reflections and bounced light: half
    // the samples (at least one) do there.
    const int asked = std::clamp(static_cast<int>(std::lround(e->shadow_quality * 2.0f)), 1, 16);
    const int samples = ray->level > 0 ? std::max(asked / 2, 1) : asked;
    float blocked = 0.0f;
    for (int i = 0; i < samples; ++i) {
        double d[3];
        float pdf = 0.0f;
        const float u1 = orv_ray_random(ray), u2 = orv_ray_random(ray);
        if (!e->has_map) {
            // Uniform light: cosine-distributed directions weigh every direction alike.
            const orvFrame f = orvFrame::from_normal(orvV3(float(n[0]), float(n[1]), float(n[2])));
            const orvV3 w = f.to_world(orv_sample_cosine_hemisphere(u1, u2));
            d[0] = w.x, d[1] = w.y, d[2] = w.z;
            blocked += 1.0f - luminance(visible_from(ray, d));
            continue;
        }
        if (!env_sample_facing(e, n, u1, u2, d, &pdf)) continue;
        const float cosine = float(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
        if (cosine <= 0.0f) continue;
        const float shut = 1.0f - luminance(visible_from(ray, d));
        if (shut <= 0.0f) continue;
        blocked += shut * luminance(lookup(e, d)) * cosine / pdf / (e->upper_irradiance * e->brightness);
    }
    return std::clamp(blocked / samples, 0.0f, 1.0f);
}

void backplate_colour(const orvEnvironment* e, double sx, double sy, float* out)
{
    float px[4];
    orv_image_lookup_bilinear(e->backplate, float(sx), float(1.0 - sy), ORV_WRAP_CLAMP, ORV_WRAP_CLAMP, px);
    // The light that the output's gamma g and brightness b encode back into the backplate's
    // own display value: (display value)^g / b. 8-bit pixels are display values already; a
    // float image holds light, whose display value is its encoding with the standard gamma.
    const bool bytes = e->backplate->pixel_type == ORV_PIXEL_BYTES;
    const float g = e->backplate_gamma > 0.0f ? e->backplate_gamma : ORV_BACKPLATE_GAMMA;
    const float exponent = bytes ? g : g / ORV_BACKPLATE_GAMMA;
    const float gain = e->backplate_brightness > 0.0f ? 1.0f / e->backplate_brightness : 1.0f;
    for (int k = 0; k < 3; ++k) {
        float v = std::max(px[k], 0.0f);
        if (exponent != 1.0f) v = std::pow(v, exponent);
        out[k] = v * gain;
    }
}

// Shadows and reflections on the dome's ground where the camera ray meets y = 0.
void ground_of_dome(orvEnvironment* e, orvRay* ray, float* colour)
{
    const double* o = ray->origin;
    const double* d = ray->direction;
    if (!e->flatten_ground || !(d[1] < 0.0) || !(o[1] > 0.0)) return;
    if (!e->ground_shadows && !e->ground_reflections) return;
    const double t = -o[1] / d[1];
    const double g[3] = {o[0] + t * d[0], 0.0, o[2] + t * d[2]};
    const double reach = e->ground_size > 0.0f ? e->ground_size : e->size;
    if (reach > 0.0 && g[0] * g[0] + g[2] * g[2] > reach * reach) return;
    orvRay at;
    orv_ray_reset(&at, ray->thread, ray->scene, ORV_RAY_PRIMARY);
    std::memcpy(at.origin, o, sizeof(at.origin));
    std::memcpy(at.direction, d, sizeof(at.direction));
    at.level = ray->level;
    at.hit.distance = t;
    std::memcpy(at.hit.point, g, sizeof(g));
    at.hit.N[1] = at.hit.G[1] = 1.0;
    if (e->ground_shadows) {
        const float blocked = blocked_fraction(e, &at);
        for (int k = 0; k < 3; ++k) colour[k] *= 1.0f - blocked * (1.0f - e->shadow_color[k]);
    }
    if (e->ground_reflections) {
        const double r[3] = {d[0], -d[1], d[2]};
        float c[3];
        if (orv_trace_objects(&at, r, c)) {
            const float f = orv_fresnel_dielectric(float(-d[1]), 1.5f);
            for (int k = 0; k < 3; ++k) colour[k] = colour[k] * (1.0f - f) + c[k] * f;
        }
    }
}

}  // namespace

// ---- engine-private entry points -------------------------------------------------------------

orvEnvironment* orv_environment_new(orvScene* scene, orvShader* shader)
{
    auto* e = new orvEnvironment;
    e->scene = scene;
    e->shader = shader;
    refresh(e);
    load_image(e, false);
    load_backplate(e);
    return e;
}

void orv_environment_free(orvEnvironment* e)
{
    if (!e) return;
    release_image(e);
    if (e->backplate) orv_image_free(e->scene, e->backplate, false);
    delete e;
}

void orv_environment_radiance(const orvEnvironment* e, const double* origin, const double* dir, float* out)
{
    double d[3];
    dome_direction(e, origin, dir, d);
    const orvV3 c = lookup(e, d);
    out[0] = c.x, out[1] = c.y, out[2] = c.z;
}

void orv_environment_background(const orvEnvironment* env, const orvRay* ray, double sx, double sy, float* out)
{
    auto* e = const_cast<orvEnvironment*>(env);
    if (e->backplate_visible && e->backplate) backplate_colour(e, sx, sy, out);
    else if (!e->visible) std::memcpy(out, e->background, 3 * sizeof(float));
    else orv_environment_radiance(e, ray->origin, ray->direction, out);
    ground_of_dome(e, const_cast<orvRay*>(ray), out);
}

bool orv_environment_sample(const orvEnvironment* e, float u1, float u2, double* dir, float* radiance, float* pdf)
{
    if (!env_sample(e, u1, u2, dir, pdf)) return false;
    const orvV3 c = lookup(e, dir);
    radiance[0] = c.x, radiance[1] = c.y, radiance[2] = c.z;
    return true;
}

float orv_environment_pdf(const orvEnvironment* e, const double* dir)
{
    return env_pdf(e, dir);
}

bool orv_environment_light(orvEnvironment* e, orvRay* ray, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    const double* n = ray->hit.N;
    const orvV3 nn{float(n[0]), float(n[1]), float(n[2])};
    orvV3 sum(0.0f);
    // Light sampling for the surface's normal and cosine sampling, combined by the power heuristic.
    double d[3];
    float pdf_light = 0.0f;
    if (env_sample_facing(e, n, orv_ray_random(ray), orv_ray_random(ray), d, &pdf_light)) {
        const float cosine = float(d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
        if (cosine > 0.0f) {
            const orvV3 through = visible_from(ray, d);
            const float pdf_cos = cosine * ORV_INV_PI;
            if (orv_max_component(through) > 0.0f)
                sum += lookup(e, d) * through * (cosine * ORV_INV_PI / pdf_light * orv_mis_weight(pdf_light, pdf_cos));
        }
    }
    const orvFrame f = orvFrame::from_normal(nn);
    const orvV3 wc = f.to_world(orv_sample_cosine_hemisphere(orv_ray_random(ray), orv_ray_random(ray)));
    const double dc[3] = {wc.x, wc.y, wc.z};
    const orvV3 through = visible_from(ray, dc);
    if (orv_max_component(through) > 0.0f) {
        const float pdf_cos = std::max(0.0f, orv_dot(wc, nn)) * ORV_INV_PI;
        const float pdf_l = env_pdf_facing(e, n, dc);
        if (pdf_cos > 0.0f) sum += lookup(e, dc) * through * orv_mis_weight(pdf_cos, pdf_l);
    }
    out[0] = sum.x, out[1] = sum.y, out[2] = sum.z;
    return e->has_map ? e->map.integral > 0.0f : (e->background[0] + e->background[1] + e->background[2]) > 0.0f;
}

bool orv_environment_sample_facing(const orvEnvironment* e, const orvRay* ray, const double* n, float u1, float u2,
                                   double* dir, float* radiance, float* pdf)
{
    if (!env_sample_facing(e, n, u1, u2, dir, pdf)) return false;
    orv_environment_radiance(e, ray->hit.point, dir, radiance);
    return true;
}

float orv_environment_floor_light(const orvEnvironment* e)
{
    return e->upper_irradiance * e->brightness * ORV_INV_PI;
}

float orv_environment_pdf_facing(const orvEnvironment* e, const double* n, const double* dir)
{
    return env_pdf_facing(e, n, dir);
}

void orv_environment_catch_shadows(orvEnvironment* e, orvRay* ray, const float* shadow_color, float* out)
{
    // Behind the catcher: the backplate for camera rays when one shows, else the dome.
    if (ray->level == 0 && e->backplate_visible && e->backplate && ray->thread) {
        const orvOptions& o = ray->scene->options;
        backplate_colour(e, (ray->thread->pixel_x + 0.5) / std::max(1, o.width),
                         (ray->thread->pixel_y + 0.5) / std::max(1, o.height), out);
    } else if (ray->level == 0 && !e->visible) {
        std::memcpy(out, e->background, 3 * sizeof(float));
    } else {
        orv_environment_radiance(e, ray->origin, ray->direction, out);
    }
    const float blocked = blocked_fraction(e, ray);
    for (int k = 0; k < 3; ++k) out[k] *= 1.0f - blocked * (1.0f - shadow_color[k]);
}

// ---- information codes ---------------------------------------------------------------------

namespace {

void fill_record(orvEnvironment* e)
{
    orvEnvironment_state& r = e->record;
    r.matrix = param<orvMatrix>(e, "rotation");
    r.size = e->size;
    std::memcpy(r.background_color, e->background, sizeof(r.background_color));
    std::memcpy(r.shadow_color, e->shadow_color, sizeof(r.shadow_color));
    r.env_visible = e->visible;
    r.backplate_visible = e->backplate_visible;
    r.gamma = e->gamma;
    r.brightness = e->brightness;
    r.flatten_ground = e->flatten_ground;
    r.shadow_quality = e->shadow_quality;
    r.ground_reflections = e->ground_reflections;
    r.ground_size = e->ground_size;
    r.ground_shadows = e->ground_shadows;
    r.sharp_shadows = e->sharp_shadows;
    r.flag = e->flag;
    r.height = e->height;
}

template <class T>
int set_value(orvEnvironment* e, const char* name, const void* data)
{
    if (!data) return 0;
    T* p = param<T>(e, name);
    if (!p) return 0;
    *p = *static_cast<const T*>(data);
    refresh(e);
    return 1;
}

int set_colour(orvEnvironment* e, const char* name, const void* data)
{
    if (!data) return 0;
    float* p = param<float>(e, name);
    if (!p) return 0;
    std::memcpy(p, data, 3 * sizeof(float));
    refresh(e);
    return 1;
}

}  // namespace

int orv_environment_info(orvRay* ray, orvShader* shader, int code, void* data)
{
    const orvShader_state* st = orv_shader_state(ray ? ray->scene : nullptr, shader);
    orvEnvironment* e = st->environment;
    if (!e) return 0;
    switch (code) {
    case ORV_ENV_LIGHT_SHARP:
    case ORV_ENV_LIGHT_AT_HIT:
        if (!ray || !data || ray->hit.distance < 0.0) return 0;
        if (code == ORV_ENV_LIGHT_AT_HIT && ray->thread && ray->thread->environment_taken == ray) {
            float* c = static_cast<float*>(data);
            c[0] = c[1] = c[2] = 0.0f;
            return 0;
        }
        return orv_environment_light(e, ray, static_cast<float*>(data)) ? 1 : 0;
    case ORV_ENV_IMAGE_PATH:
    case ORV_ENV_SET_IMAGE_NAME:
        store_text(e, "image", static_cast<const char*>(data));
        return load_image(e, false) ? 1 : 0;
    case ORV_ENV_RELOAD_IMAGE:
        return load_image(e, true) ? 1 : 0;
    case ORV_ENV_VISIBLE: return set_value<std::uint8_t>(e, "visible", data);
    case ORV_ENV_RESET:
    case ORV_ENV_COPIED:
        refresh(e);
        load_backplate(e);
        return load_image(e, false) ? 1 : 0;
    case ORV_ENV_GROUND_SHADOWS: return set_value<std::uint8_t>(e, "ground_shadows", data);
    case ORV_ENV_PREVIEW:
        if (!data) return 0;
        e->preview = *static_cast<const std::uint8_t*>(data);
        return 1;
    case ORV_ENV_FLATTEN_GROUND: return set_value<std::uint8_t>(e, "flatten_ground", data);
    case ORV_ENV_SHARP_SHADOWS: return set_value<std::uint8_t>(e, "sharp_shadows", data);
    case ORV_ENV_BACKGROUND_COLOR: return set_colour(e, "background_color", data);
    case ORV_ENV_GROUND_REFLECTIONS: return set_value<std::uint8_t>(e, "ground_reflections", data);
    case ORV_ENV_BACKPLATE_PATH:
    case ORV_ENV_SET_BACKPLATE_NAME:
        store_text(e, "backplate", static_cast<const char*>(data));
        return load_backplate(e) ? 1 : 0;
    case ORV_ENV_REREAD_BACKPLATE:
        // From the file again: the image cache would give back the picture it held.
        if (e->backplate) orv_image_free(e->scene, e->backplate, true);
        e->backplate = nullptr;
        return load_backplate(e) ? 1 : 0;
    case ORV_ENV_BRIGHTNESS_SET: return set_value<float>(e, "brightness", data);
    case ORV_ENV_IMAGE_SIZE:
        return 1;   // nothing of the environment depends on the output size
    case ORV_ENV_BACKPLATE_SIZE: {
        if (!data) return 0;
        int* wh = static_cast<int*>(data);
        wh[0] = e->backplate ? e->backplate->width : 0;
        wh[1] = e->backplate ? e->backplate->height : 0;
        return e->backplate ? 1 : 0;
    }
    case ORV_ENV_SHARP_FINAL:
        if (!data) return 0;
        e->sharp_final = *static_cast<const int*>(data);
        return 1;
    case ORV_ENV_PREVIEW_ROTATION:
        if (!data) return 0;
        e->preview_rotation = *static_cast<const orvMatrix*>(data);
        e->previewing_rotation = true;
        refresh(e);
        return 1;
    case ORV_ENV_ROTATION:
        e->previewing_rotation = false;
        return set_value<orvMatrix>(e, "rotation", data);
    case ORV_ENV_RESET_ROTATION: {
        const orvMatrix identity;
        e->previewing_rotation = false;
        return set_value<orvMatrix>(e, "rotation", &identity);
    }
    case ORV_ENV_BACKPLATE_VISIBLE: return set_value<std::uint8_t>(e, "backplate_visible", data);
    case ORV_ENV_GAMMA_SET:
    case ORV_ENV_VIEW_SET_A:
    case ORV_ENV_VIEW_SET_B:
        if (!data || !(*static_cast<const float*>(data) > 0.0f)) return 0;
        return set_value<float>(e, "gamma", data);
    case ORV_ENV_SHADOW_QUALITY: return set_value<float>(e, "shadow_quality", data);
    case ORV_ENV_PREVIEW_MODE: {
        if (!data) return 0;
        int* v = static_cast<int*>(data);
        const int previous = e->preview_mode;
        e->preview_mode = *v;
        *v = previous;   // the caller restores it with this value at the end
        return 1;
    }
    case ORV_ENV_STATE:
        if (!data) return 0;
        fill_record(e);
        *static_cast<orvEnvironment_state**>(data) = &e->record;
        return 1;
    case ORV_ENV_SIZE: return set_value<float>(e, "size", data);
    case ORV_ENV_GAMMA:
        if (!data || !(*static_cast<const float*>(data) > 0.0f)) return 0;
        e->backplate_gamma = *static_cast<const float*>(data);
        return 1;
    case ORV_ENV_BRIGHTNESS:
        if (!data) return 0;
        e->backplate_brightness = *static_cast<const float*>(data);
        return 1;
    case ORV_ENV_GROUND_SIZE: return set_value<float>(e, "ground_size", data);
    case ORV_ENV_HEIGHT: return set_value<float>(e, "height", data);
    case ORV_ENV_FLAG: return set_value<int>(e, "flag", data);
    case ORV_ENV_SHADOW_COLOR: return set_colour(e, "shadow_color", data);
    case ORV_ENV_CLEAR_BRACKET:
        if (!data) return 0;
        e->clear_bracket = *static_cast<const int*>(data);
        return 1;
    case ORV_ENV_REALTIME:
        return 1;   // this environment serves real-time and offline rendering alike
    case ORV_ENV_DOF_SAMPLES:
        if (!data) return 0;
        e->dof_samples = std::max(1, *static_cast<const int*>(data));
        return 1;
    case ORV_ENV_REFRESH:
        refresh(e);
        e->upper_irradiance = upper_irradiance(e);
        return 1;
    case ORV_ENV_GROUND_INDIRECT:
        if (!data) return 0;
        e->ground_indirect = *static_cast<const std::uint8_t*>(data);
        return 1;
    case ORV_ENV_8193:
    case ORV_ENV_CAUSTICS_ENDED:
        return 1;   // notices that need nothing from the environment
    case ORV_ENV_IMAGE_NAME:
        if (!data) return 0;
        *static_cast<const char**>(data) = e->image_name.c_str();
        return e->image_name.empty() ? 0 : 1;
    case ORV_ENV_BACKPLATE_NAME:
        if (!data) return 0;
        *static_cast<const char**>(data) = e->backplate_name.c_str();
        return e->backplate_name.empty() ? 0 : 1;
    default:
        return 0;
    }
}

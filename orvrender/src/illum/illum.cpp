// Illumination: the engine's default illumination API (direct light from the scene's lights
// with shadows; environment light and one diffuse bounce at a hit), shadow evaluation, and
// the registry of renderers and image samplers the program installs, with the frame
// protocol that drives the current one.
#include "illum/direct_light.h"
#include "illum/render_loop.h"
#include "lights/light_shaders.h"
#include "rays/camera_frame.h"
#include "rays/render_state.h"

#include "scene/scene_db.h"
#include "shaders/shading.h"
#include "shading/bsdf/bsdf.h"

#include <cmath>
#include <atomic>
#include <cstring>

namespace {

struct Default_illum final : orvIllum_api {
    orvScene* scene;
    explicit Default_illum(orvScene* s) : scene(s) {}

    // Light of every light and emitting object at the hit, through the surface's BSDF (a
    // white Lambertian one without a shading context), shadowed.
    int direct_light(float* colour, orvRay* ray, void* shading_context) override
    {
        colour[0] = colour[1] = colour[2] = 0.0f;
        if (!ray || ray->hit.distance < 0.0) return 0;
        orvScene_render* rs = static_cast<orvRender_thread*>(ray->thread)->render;
        // A preview sphere is lit by the environment alone, not by the scene it stands in for.
        if (rs->preview.sphere) return 0;
        return orv_lights_direct(ray, static_cast<const orvShading_context*>(shading_context), colour) ? 1 : 0;
    }

    int indirect_light(float* colour, orvRay* ray) override
    {
        colour[0] = colour[1] = colour[2] = 0.0f;
        if (!ray || ray->hit.distance < 0.0) return 0;
        int lit = 0;
        if (orvShader* env = orv_scene_environment_shader(ray->scene))
            lit = orv_call_info_shader(ray, env, ORV_ENV_LIGHT_AT_HIT, colour) ? 1 : 0;
        // One diffuse bounce while the ray is within the indirect trace level.
        if (ray->level < ray->scene->options.trace_level[1]) {
            const orvFrame f = orvFrame::from_normal(
                orvV3(float(ray->hit.N[0]), float(ray->hit.N[1]), float(ray->hit.N[2])));
            const float u1 = orv_ray_random(ray), u2 = orv_ray_random(ray);
            const orvV3 w = f.to_world(orv_sample_cosine_hemisphere(u1, u2));
            orvRay bounce;
            const double dir[3] = {w.x, w.y, w.z};
            orv_ray_child(ray, &bounce, ORV_RAY_DIFFUSE, dir);
            bounce.hit.distance = -1.0;
            bounce.level = ray->level + 1;
            float c[3];
            if (bounce.trace_diffuse(c)) {
                for (int k = 0; k < 3; ++k) colour[k] += c[k];
                lit = 1;
            }
        }
        return lit;
    }

    int locate_photons(orvRay*, int, float, int, float*, const orvPhoton**) override
    {
        return 0;   // photon maps are the program's; the base has none
    }
    void store_photon(const float*, orvRay*) override {}
    void* begin_frame(orvScene*) override { return nullptr; }
    void end_frame(orvScene*) override {}
    bool preprocess(orvScene*) override { return false; }
    void remove_photon_map(orvScene*) override {}
};

// The progressive base sampler: the engine's own tile loop over the whole image with the
// current renderer, into the outputs.
struct Progressive_sampler : orvImage_sampler {
    const char* name() override { return "progressive"; }
    int render(orvScene* scene) override { return orv_render_tiles(scene); }
};

}  // namespace

std::unique_ptr<orvIllum_api> orv_default_illum_api_new(orvScene* scene)
{
    return std::make_unique<Default_illum>(scene);
}

bool orvLight::illuminate(float* colour, orvRay* ray, orvRay* shadow_ray)
{
    if (!colour || !ray || !shadow_ray) return false;
    // Lights are called one after the other into the same colour: each adds its part.
    orv_ray_reset(shadow_ray, ray->thread, ray->scene, ORV_RAY_SHADOW);
    shadow_ray->max_distance = -1.0;
    if ((flags & (ORV_LIGHT_HIDDEN | ORV_LIGHT_DELETED)) || !material || !material->shader) return false;
    const orvLight_source* s = orv_light_source_find(ray->scene, this, nullptr, nullptr);
    if (!s) return false;
    const auto* bsdf = ray->thread ? static_cast<const orvShading_context*>(ray->thread->shading_context) : nullptr;
    return orv_light_direct(*s, ray, bsdf, colour);
}

int orv_evaluate_shadows(float* colour, orvRay* shadow_ray, orvRay*)
{
    if (!colour || !shadow_ray) return 0;
    // The lights of this engine evaluate their own shadows and leave the ray spent.
    if (shadow_ray->max_distance < 0.0) return (colour[0] > 0.0f || colour[1] > 0.0f || colour[2] > 0.0f) ? 1 : 0;
    if (shadow_ray->occluded()) {
        colour[0] = colour[1] = colour[2] = 0.0f;
        return 0;
    }
    return 1;
}

// ---- registry -------------------------------------------------------------------------------

int orv_add_renderer(orvScene* scene, const char* name, orvIllum_api* illum, orvImage_sampler* sampler)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !name || !*name) return ORV_ERR_ARGUMENT;
    try {
        std::lock_guard<std::mutex> lock(rs->mutex);
        for (orvRenderer* r : rs->renderers)
            if (std::strcmp(r->name, name) == 0) {
                // Registering a name again replaces what it renders with.
                r->illum = illum;
                r->sampler = sampler;
                return ORV_OK;
            }
        auto* r = new orvRenderer{orv_string_dup(name), illum, sampler, nullptr};
        if (!rs->renderers.empty()) rs->renderers.back()->next = r;
        rs->renderers.push_back(r);
        return ORV_OK;
    } catch (...) {
        orv_critical("Out of memory registering renderer \"%s\"\n", name);
        return ORV_ERR_MEMORY;
    }
}

orvRenderer* orv_find_renderer(orvScene* scene, const char* name)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !name) return nullptr;
    std::lock_guard<std::mutex> lock(rs->mutex);
    for (orvRenderer* r : rs->renderers)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

bool orv_use_renderer(orvScene* scene, const char* name)
{
    orvScene_render* rs = orv_scene_render(scene);
    orvRenderer* r = orv_find_renderer(scene, name);
    if (!rs || !r) return false;
    std::lock_guard<std::mutex> lock(rs->mutex);
    rs->renderer = r;
    rs->illum = r->illum ? r->illum : rs->default_illum.get();
    rs->sampler = r->sampler;
    return true;
}

int orv_add_image_sampler(orvScene* scene, orvImage_sampler* sampler)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !sampler) return ORV_ERR_ARGUMENT;
    try {
        std::lock_guard<std::mutex> lock(rs->mutex);
        for (orvImage_sampler* s : rs->samplers)
            if (s == sampler) return ORV_OK;
        rs->samplers.push_back(sampler);
        return ORV_OK;
    } catch (...) {
        orv_critical("Out of memory registering an image sampler\n");
        return ORV_ERR_MEMORY;
    }
}

orvImage_sampler* orv_find_image_sampler(orvScene* scene, const char* name)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs || !name) return nullptr;
    std::lock_guard<std::mutex> lock(rs->mutex);
    for (orvImage_sampler* s : rs->samplers) {
        const char* n = s->name();
        if (n && std::strcmp(n, name) == 0) return s;
    }
    return nullptr;
}

orvImage_sampler* orv_get_image_sampler(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return nullptr;
    std::lock_guard<std::mutex> lock(rs->mutex);
    return rs->sampler;
}

orvImage_sampler* orv_image_sampler_new(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(rs->mutex);
        rs->owned_samplers.push_back(std::make_unique<Progressive_sampler>());
        return rs->owned_samplers.back().get();
    } catch (...) {
        orv_critical("Out of memory making an image sampler\n");
        return nullptr;
    }
}

orvIllum_api* orv_get_illum_api(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    return rs ? rs->illum : nullptr;
}

int orv_install_illum_api(orvScene* scene, orvIllum_api* api)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(rs->mutex);
    // Null puts the engine's own API back.
    rs->illum = api ? api : rs->default_illum.get();
    return ORV_OK;
}

int orv_render_frame(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return ORV_ERR_ARGUMENT;
    orvIllum_api* illum;
    orvImage_sampler* sampler;
    {
        std::lock_guard<std::mutex> lock(rs->mutex);
        illum = rs->illum;
        sampler = rs->sampler;
    }
    if (!sampler) {
        orv_error("No image sampler is current; register a renderer and use it first\n");
        return ORV_ERR_STATE;
    }
    try {
        orv_pass_buffer_prepare(scene);
        illum->begin_frame(scene);
        illum->preprocess(scene);
        const int stopped = sampler->render(scene);
        illum->remove_photon_map(scene);
        illum->end_frame(scene);
        return stopped;
    } catch (...) {
        orv_critical("Rendering a frame failed\n");
        return ORV_ERR_FAILED;
    }
}

// The preview cycle: begin pushes the preview sphere and sets the preview camera and
// options, render draws one material into the "sphere_rgb" texture output, end puts the
// scene, camera and real-time options back.
#include "engine/orvRT_material_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/orvRT_renderer.h"

namespace {

// Runs a preview cycle on the live scene: begin, then render as often as needed, then end. begin
// saves some engine options and the camera in the struct, pushes the sphere and picks the sampler;
// render draws into a texture output and copies its pixels out; end writes the saved values back,
// gives several other options fixed values and pops the sphere. end relies on what begin stored,
// so the two must be paired. Small helpers turn a quality into a sample count, a subpixel grid and
// a filter margin.
void set_filter(orvOptions* o, const char* name)
{
    // Clearing the whole field and copying at most its size less one keeps the name terminated and
    // leaves no tail of a longer old one.
    std::memset(o->filter, 0, sizeof o->filter);
    std::strncpy(o->filter, name, sizeof o->filter - 1);
}

}  // namespace

orvRT_preview_quality orvRT_preview_quality_of(int quality)
{
    switch (quality) {
    case 1: return {4, "box", 2.0f, 0.1f};
    case 2: return {16, "gauss", 1.5f, 0.75f};
    default: return {9, "box", 1.5f, 0.75f};
    }
}

int orvRT_preview_subpixels(int samples)
{
    // Nine samples give a 3 by 3 grid; 10 also gives 3, since the square root 3.16 is rounded.
    return samples > 1 ? std::max(1, static_cast<int>(std::lround(std::sqrt(double(samples))))) : 1;
}

int orvRT_preview_filter_margin(int subpixels, float filter_width)
{
    if (!(filter_width > 1.0f) || subpixels < 1) return 0;
    // With 4 subpixels and width 1.5 the product is 1; the small subtraction keeps a rounding
    // error just above it from giving 2. With 3 subpixels it is 0.75, which gives 1.
    return static_cast<int>(std::ceil(subpixels * (filter_width - 1.0f) * 0.5f - 1e-4f));
}

void orvRT_material_preview::begin(orvScene* scene, int quality)
{
    orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
    sphere = orv_get_sphere(scene);
    if (sphere && sphere->init(ray) == ORV_OK) {
        sphere->flags = 0;
        sphere->attach(orv_scene_hierarchy_get(scene));
        open = orv_push_scene(sphere) == ORV_OK;
    }
    // A failed setup does not stop begin: options and camera are still saved and changed, so end
    // has to be called in either case. render then draws nothing.
    if (!open) orv_warning("Cannot set up the material preview scene\n");

    orvOptions* o = orv_options_get(scene);
    o->output_flags &= ~2;
    o->output_flags |= 4;
    width = o->width;
    height = o->height;
    texture_scale = o->texture_scale;
    cycle = o->cycle;
    subpixels = o->subpixels;
    filter_margin = o->filter_margin;
    const orvRT_preview_quality q = orvRT_preview_quality_of(quality);
    o->samples = q.samples;
    set_filter(o, q.filter);
    o->feature_size = q.feature_size;
    o->ray_offset = q.ray_offset;
    o->trace_level[0] = 4;
    o->filter_width = 1.5f;
    // Without this the sampler traces one ray per pixel whatever the quality asks for, and
    // a preview lit by a few bright lights in its environment comes out as speckle.
    o->subpixels = orvRT_preview_subpixels(q.samples);
    o->filter_margin = orvRT_preview_filter_margin(o->subpixels, o->filter_width);
    o->block_size = 16;
    o->jitter = 0.8f;
    o->sampling_before_jitter = 0.0f;
    o->contrast[0] = o->contrast[1] = o->contrast[2] = 0.05f;
    o->texture_scale = 1.0f;
    o->cycle = 10.0f;
    o->image_done = 0;
    o->suppress_caustics = 0;
    o->renderer_variant[0] = o->renderer_variant[1] = 0;

    camera = orv_camera_get(scene);
    if (camera && camera->environment) {
        // The variable goes in with the preview's value, and what the call leaves in it is handed
        // back to the environment in end.
        preview_mode = ORV_ENV_PREVIEW_MODE_VALUE;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_PREVIEW_MODE, &preview_mode);
        float grey[3] = {0.5f, 0.5f, 0.5f};
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_BACKGROUND_COLOR, grey);
        int zero = 0;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_SHARP_FINAL, &zero);
        std::uint8_t off = 0;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_SHARP_SHADOWS, &off);
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_IMAGE_SIZE, scene);
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_PREVIEW, &off);
    }
    if (camera) {
        // The whole camera is copied before its fields change; camera_saved tells end that the
        // copy is valid.
        saved_camera = *camera;
        camera_saved = true;
        const double position[3] = {0.0, 0.0, -10.0}, direction[3] = {0.0, 0.0, 1.0}, up[3] = {0.0, 1.0, 0.0};
        std::memcpy(camera->position, position, sizeof position);
        std::memcpy(camera->direction, direction, sizeof direction);
        std::memcpy(camera->up, up, sizeof up);
        for (double& a : camera->half_angle) a = 6.5;
        camera->transform = orvMatrix();
        // The lens stays the scene camera's: the copy above brings it back at the end.
        camera->lens = nullptr;
        camera->orthographic = 0;
    }
    orv_ray_free(ray);

    orvRenderer* globillum = orv_find_renderer(scene, "globillum");
    // The sampler is kept and called directly by render, although another renderer is made current
    // next.
    sampler = globillum ? globillum->sampler : nullptr;
    if (globillum)
        orv_use_renderer(scene, "rtrt_fast");
    else
        orv_warning("Cannot find global illumination renderer?\n");
}

void orvRT_material_preview::render(orvScene* scene, orvMaterial* material, int w, int h, float* pixels)
{
    if (!sampler) {
        orv_warning("No image rendering module installed\n");
        return;
    }
    if (!material) {
        orv_critical("Rendering NULL material?\n");
        return;
    }
    if (!open || w <= 0 || h <= 0 || !pixels) return;
    // Taken before the material is put on the sphere; for a material from a file it is passed to
    // orv_image_base_release at the end.
    void* image_base = orv_image_base_ptr();
    sphere->set_material(material);
    orv_stop_request_clear(scene);

    orvRender* render_object = orv_get_scene_render(scene);
    orvScene_api* api = render_object ? render_object->scene_interface() : nullptr;
    if (api && api->add_output(ORV_IMAGE_SPHERE_RGB, "texture", "rgba") == ORV_OK) {
        const bool temporary = true;
        api->parameter("temporary", ORV_TYPE_BOOL, &temporary);
    }
    if (api) api->close_output();
    orvOptions* o = orv_options_get(scene);
    o->width = w;
    o->height = h;
    orv_options_update(scene, o);
    orv_render_update(scene);
    // Noted before rendering, so that activation caused by the render itself cannot hide that the
    // material was idle.
    const bool inactive = !orv_material_active(material);

    orv_output_init(scene);
    orv_info("Begin rendering\n");
    orv_begin_timing();
    sampler->render(scene);
    orv_end_timing(false);
    orv_info("End of rendering\n");
    orv_print_timing("rendering");

    orvImage* image = orv_image_load(scene, ORV_IMAGE_SPHERE_RGB, true);
    if (!image) {
        orv_warning("Cannot find rendered sphere image?\n");
    } else if (image->pixel_type != ORV_PIXEL_FLOAT || image->channels != 4) {
        orv_warning("Incompatible texture (%d,%d)\n", image->pixel_type, image->channels);
    } else if (image->width == w && image->height == h) {
        // Four floats of 4 bytes make 16 bytes a pixel, so 64 by 64 needs 65536 bytes in the
        // caller's buffer. In the other branches the buffer is left as it was.
        std::memcpy(pixels, image->pixels, std::size_t(w) * h * 16);
    } else {
        orv_warning("Incompatible texture (%d,%d)\n", image->pixel_type, image->channels);
    }
    if (image) orv_image_free(scene, image, false);

    orv_output_exit(scene);
    orv_stop_request_clear(scene);
    const bool from_file = (material->flags & ORV_MATERIAL_FROM_FILE) != 0;
    // A scene material that was already active keeps its shaders; one that was idle, or came from
    // a file, has them shut down again.
    if (inactive || from_file) orv_call_material_exit_shaders(material);
    if (from_file) orv_image_base_release(image_base);
}

void orvRT_material_preview::end(orvScene* scene, orvRT_renderer* renderer)
{
    orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
    orvOptions* o = orv_options_get(scene);
    const orvRT_opt* rt = renderer ? renderer->options : nullptr;
    o->width = width;
    o->height = height;
    o->sampling_before_jitter = 0.0f;
    o->jitter = 0.0f;
    o->trace_level[0] = rt ? rt->realtime_trace_level : o->trace_level[0];
    o->samples = 1;
    o->ray_offset = 0.2f;
    o->cycle = cycle;
    o->texture_scale = texture_scale;
    o->subpixels = subpixels;
    o->filter_margin = filter_margin;
    o->output_flags &= ~(2 | 4);
    o->image_done = 1;
    orv_output_exit(scene);
    set_filter(o, "box");
    o->renderer_variant[0] = o->renderer_variant[1] = 1;

    if (camera && camera_saved) {
        *camera = saved_camera;
    }
    camera_saved = false;
    orv_options_update(scene, o);
    orv_render_update(scene);

    if (camera && camera->environment && renderer) {
        // Options and camera are already restored and updated here, so the environment is told of
        // the image size after the scene has its own back.
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_IMAGE_SIZE, scene);
        std::uint8_t flag = renderer->environment_flag;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_PREVIEW, &flag);
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_BACKGROUND_COLOR, renderer->background_colour);
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_PREVIEW_MODE, &preview_mode);
        std::uint8_t sharp = renderer->sharp_shadows;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_SHARP_SHADOWS, &sharp);
    }
    orv_ray_free(ray);
    // Only a sphere that was pushed is popped, so a failed begin does not take another scene off
    // the stack.
    if (open) orv_pop_scene();
    open = false;
    // Without a renderer gi is false and the first name is chosen.
    const bool gi = rt && rt->detailed_indirect_illumination;
    orv_use_renderer(scene, ORV_RT_RENDERER_NAMES[gi ? 1 : 0]);
}

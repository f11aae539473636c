// The offline render pipeline: options saved, set and restored around every image, the
// renderer and sampler chosen, outputs installed, the render timed, saved and the real-time
// state put back. See orvRT_render_offline.h.
#include "engine/orvRT_render_offline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <orv/orvrender.h>

#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"

namespace {

// Upper bound for both the width and the precision of a frame number. The 160-byte text buffer of
// orvRT_format_frame_pattern relies on it: raise one and the other must grow too.
constexpr int MAX_PATTERN_WIDTH = 64;
constexpr int WINDOW_POLLS = 3000;      // 100 ms each: five minutes

// Null when the scene has no render record. Callers must test for that, as a frame without the
// interface is rendered with no outputs installed.
orvScene_api* definition_interface(orvScene* scene)
{
    orvRender* render = orv_get_scene_render(scene);
    return render ? render->scene_interface() : nullptr;
}

void update_scene_render(orvScene* scene)
{
    if (orvRender* render = orv_get_scene_render(scene)) render->update(ORV_UPDATE_CONTENT);
}

bool add_parameter(orvScene_api* api, const char* name, float value)
{
    return api->parameter(name, ORV_TYPE_FLOAT, &value) == ORV_OK;
}

// The real-time state the pipeline changes, kept to put back after the image.
struct Saved_state {
    // Holds only what cannot be worked out again. Samples, region, jitter and the primary trace
    // level are missing here because the restore step gives them fixed real-time values or takes
    // them from the renderer's options. The initial values never reach the engine: each field is
    // filled from the live options before the first restore can run.
    int width = 0, height = 0, threads = 0, indirect_trace_level = 0, texture_filter = 3;
    std::uint8_t global_illumination = 0;
    int max_diffuse_bounces = 4;
    int max_depth = 16;
    std::string output_path;
};

}  // namespace

// ---- small helpers ---------------------------------------------------------------------------

bool orvRT_format_frame_pattern(const std::string& pattern, int number, std::string* out)
{
    // Built apart from *out, so a caller may pass the same string as pattern and result. *out is
    // written even when no number was found; it then holds the pattern unchanged and the return
    // value is false.
    std::string result;
    bool used = false;
    for (std::size_t i = 0; i < pattern.size();) {
        // Only the first valid conversion takes the number. Later percent signs are copied as they
        // stand, so "a%d_b%d" with 7 gives "a7_b%d".
        if (pattern[i] != '%' || used) {
            result += pattern[i++];
            continue;
        }
        // %[flags][width][.precision](d|i)
        std::size_t j = i + 1;
        while (j < pattern.size() && std::strchr("-+ 0#", pattern[j])) ++j;
        // Leading zeros were already taken as flags, so in "frame.%04d.jpg" the width is "4" and
        // the number 7 gives "frame.0007.jpg".
        std::size_t digits = j;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        const std::string width = pattern.substr(digits, j - digits);
        std::string precision;
        if (j < pattern.size() && pattern[j] == '.') {
            std::size_t p = ++j;
            while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
            precision = pattern.substr(p, j - p);
        }
        // The length tests come before std::stoi and the empty tests guard it, so it sees one or
        // two digits and can neither throw nor overflow. Keep this order when changing the limits.
        const bool conversion = j < pattern.size() && (pattern[j] == 'd' || pattern[j] == 'i') &&
                                width.size() <= 2 && precision.size() <= 2 &&
                                (width.empty() || std::stoi(width) <= MAX_PATTERN_WIDTH) &&
                                (precision.empty() || std::stoi(precision) <= MAX_PATTERN_WIDTH);
        // Only the percent sign is copied and scanning resumes right after it, so a valid
        // conversion may still follow: "50%%d" with 3 becomes "50%3".
        if (!conversion) {
            result += pattern[i++];
            continue;
        }
        // The conversion is rebuilt from the characters checked above: nothing of the
        // pattern reaches the formatter unchecked.
        const std::string conversion_text = pattern.substr(i, j - i) + "d";
        // An accepted "%i" is printed through "%d", which gives the same text. With width and
        // precision at 64 or less the longest result is about 65 characters.
        char text[160];
        std::snprintf(text, sizeof text, conversion_text.c_str(), number);
        result += text;
        used = true;
        i = j + 1;
    }
    *out = result;
    return used;
}

std::string orvRT_join_path(const std::string& folder, const std::string& name)
{
    // An empty folder gives the bare name; adding a slash would turn a relative name into one at
    // the root. Both kinds of separator count as an ending, so none is doubled.
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// Turns the renderer's output type into driver, channel list and extension. It returns false for a
// code outside the table, such as 4, and orvRT_install_outputs then adds no image file and no pass
// files.
bool orvRT_output_format(const orvRT_renderer* renderer, orvRT_output_format_info* out)
{
    if (!renderer || !out) return false;
    const bool alpha = renderer->render_job.alpha;
    switch (renderer->output_type) {
    // JPEG ignores the alpha switch and stays "rgb"; the other formats add the alpha channel when
    // the job asks for it.
    case Jpeg: *out = {"jpeg", "rgb", "jpg"}; return true;
    case Tiff: *out = {"tiff8", alpha ? "rgba" : "rgb", "tif"}; return true;
    case Exr: *out = {"exr", alpha ? "rgba" : "rgb", "exr"}; return true;
    case Tiff32: *out = {"tiff", alpha ? "rgba" : "rgb", "tif"}; return true;
    case Png: *out = {"png", alpha ? "rgba" : "rgb", "png"}; return true;
    default: return false;
    }
}

void orvRT_limit_resolution(orvRT_renderer*, int* width, int* height)
{
    // Each side is raised by itself, so the aspect ratio is not kept: 100 x 8 becomes 100 x 16. A
    // null pointer skips that side.
    if (width && *width < 16) *width = 16;
    if (height && *height < 16) *height = 16;
}

// Resets the environment shader after the scene time has changed. The animation loop calls it
// between evaluating the animation and updating the scene; without a camera or an environment it
// does nothing.
void orvRT_update_camera(orvScene* scene, orvRay*)
{
    orvCamera* camera = orv_camera_get(scene);
    if (camera && camera->environment) orv_call_info_shader(nullptr, camera->environment, ORV_ENV_RESET, nullptr);
}

// Makes the window title and timing label from the file name, without folder and extension. For an
// animation, "out/frame.%04d.jpg" loses ".jpg" and then ".%04d", giving "frame (Animation frame 3
// / 10)" for frame 3 of a last frame 10.
std::string orvRT_render_caption(const std::string& path, const orvRT_render_job& job, int frame, int last_frame)
{
    const bool animation = job.animation;
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    bool formatted;
    // A dot in first place belongs to the name, so ".png" is treated as a name without extension.
    if (dot != std::string::npos && dot != 0) {
        name.resize(dot);
        const std::size_t further = name.find_last_of('.');
        if (!animation) {
            formatted = false;
        } else if (further != std::string::npos) {
            // The part after the remaining dot is taken as the frame number and dropped, since the
            // suffix shows the frame already.
            name.resize(further);
            formatted = false;
        } else {
            // With no second dot the number sits inside the name, as in "img%d.jpg", so it is
            // filled in: frame 3 reads "img3".
            formatted = true;
        }
    } else {
        formatted = true;
        if (!animation) frame = -1;
    }
    // The caption starts as the plain name, which is the result whenever no formatting is wanted.
    std::string caption = name;
    if (formatted) orvRT_format_frame_pattern(name, frame, &caption);
    if (!animation) return caption;
    // For background and queued jobs the string "%d" is itself the argument, so the caption keeps
    // a literal "%d" where the frame number would stand. Other jobs get the number.
    char suffix[96];
    if (job.background || job.queue)
        std::snprintf(suffix, sizeof suffix, " (Animation frame %s / %d)", "%d", last_frame);
    else
        std::snprintf(suffix, sizeof suffix, " (Animation frame %d / %d)", frame, last_frame);
    return caption + suffix;
}

// ---- outputs ---------------------------------------------------------------------------------

bool orvRT_install_outputs(orvScene* scene, orvRT_renderer* renderer, orvOptions* o, const std::string& caption,
                           bool animation, bool last_frame)
{
    // Outputs of the previous image are closed first, since everything below adds to the scene's
    // list. The order of adding is bloom, display, image file, then pass files.
    orv_output_exit(scene);
    orvScene_api* api = definition_interface(scene);
    if (!api || !renderer) return false;
    const orvRT_opt* rt = renderer->options;
    const orvRT_render_job& job = renderer->render_job;
    // Run before the bloom output and again before the display output, so the flags are right
    // whether or not bloom is on. It changes the options record, which is why the caller updates
    // the options only after this function.
    auto set_flags = [o] {
        o->output_flags &= ~(2 | 64);
        o->output_flags |= 4 | 8;
    };
    if (rt && rt->effects && rt->bloom_intensity > 0.0f) {
        set_flags();
        if (api->add_output(caption.c_str(), "orv_bloom", "rgb") == ORV_OK) {
            add_parameter(api, "radius", rt->bloom_radius);
            add_parameter(api, "intensity", rt->bloom_intensity);
            add_parameter(api, "vignetting_intensity", rt->vignetting_intensity);
        }
        // Closes the definition whether or not add_output succeeded; the display and file outputs
        // below do the same.
        api->close_output();
    }
    set_flags();
    const std::string& driver = renderer->output_driver;
    const bool display = api->add_output(caption.c_str(), driver.c_str(), "rgb") == ORV_OK;
    // A missing display driver only costs the window: the file output is still added and the image
    // still rendered. The false result tells orvRT_render_frame that there is no window to wait
    // for.
    if (display) {
        const bool on = true;
        if (animation) api->parameter("animation_mode", ORV_TYPE_BOOL, &on);
        if (last_frame) api->parameter("animation_end", ORV_TYPE_BOOL, &on);
    } else {
        orv_warning("Cannot initialize output driver \"%s\"\n", driver.c_str());
    }
    api->close_output();
    orvRT_output_format_info format;
    if (orvRT_output_format(renderer, &format) && !renderer->output_path.empty()) {
        api->add_output(renderer->output_path.c_str(), format.driver, format.channels);
        api->close_output();
        orvRT_install_pass_outputs(scene, api, renderer, job, renderer->output_path);
    }
    return display;
}

// ---- one image -------------------------------------------------------------------------------

bool orvRT_render_frame(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer, const std::string& caption,
                        bool wait, bool animation, bool last_frame, bool first_frame)
{
    if (!scene || !renderer) return false;
    orvOptions* o = orv_options_get(scene);
    if (!o) return false;
    // A reference, not a copy: the limits put on shadow_quality below stay in the renderer's
    // record and apply to later frames as well.
    orvRT_render_job& job = renderer->render_job;
    const orvRT_opt* rt = renderer->options;
    if (job.width < 1 || job.height < 1) {
        orv_error("Cannot render a %d x %d image\n", job.width, job.height);
        return false;
    }
    if (!orv_camera_get(scene)) {
        orv_error("Cannot render without a camera\n");
        return false;
    }
    // The caller's wait flag is overruled here, so a turntable export goes on without anyone
    // closing a window.
    if (job.turntable) wait = false;
    orv_vnote("Begin render image\n");
    // Drops a save request left from an earlier image. The save step near the end asks for it and
    // must see only requests made during this one.
    orv_save_request_clear(scene);
    Saved_state saved;
    saved.output_path = renderer->output_path;
    orv_rendering_done(scene, false);
    orvScene_api* api = definition_interface(scene);
    orvCamera* camera = orv_camera_get(scene);
    orvShader* environment = camera ? camera->environment : nullptr;
    if (job.shadow_quality > 10.0f) job.shadow_quality = 10.0f;
    orv_stop_request_clear(scene);

    // Size, threads and samples.
    saved.width = o->width;
    saved.height = o->height;
    saved.threads = o->thread_count;
    o->belongs_to_animation = animation ? 1 : 0;
    o->last_frame = last_frame ? 1 : 0;
    o->width = job.width;
    o->height = job.height;
    // Zero keeps the engine's thread count; any other value is passed on as it is.
    if (job.threads != 0) o->thread_count = job.threads;
    const bool realtime = job.progressive;
    o->samples = realtime ? job.max_samples : job.samples;

    // Anti-aliasing.
    const float level = std::clamp(static_cast<float>(job.anti_aliasing), 0.01f, 10.0f);
    // A higher level means finer features: level 1 gives 2.0, level 4 gives 0.5. The clamp's lower
    // end of 0.01 keeps the division away from zero when the job says 0.
    o->feature_size = 2.0f / level;
    if (job.region_enabled) {
        o->region[0] = job.region_left;
        o->region[1] = job.region_top;
        o->region[2] = job.region_right;
        o->region[3] = job.region_bottom;
    }
    if (!realtime) {
        o->ray_offset = 1.0f;
        // Anti-aliasing also sets a floor for the sample count. Level 10 gives 5 * 5 = 25 samples
        // even if the job asks for 16, while level 1 gives 0.25, cut to 0, and leaves the job's
        // count alone.
        const float half = level / 2.0f;
        o->samples = std::max(o->samples, static_cast<int>(half * half));
    }
    // Without a sample count the render would run until stopped, also without a window.
    o->samples = std::max(o->samples, 1);

    // The pixel filter.
    float filter_size = job.pixel_blur;
    if (filter_size < 1.0f) {
        orv_warning("Cannot use a filter size smaller than 1.0 (using 1.0)\n");
        filter_size = 1.0f;
    }
    o->filter_width = filter_size;
    o->contrast[0] = o->contrast[1] = o->contrast[2] = 0.01f;
    o->gain = renderer->brightness;
    o->gamma = renderer->gamma;
    // Needs the job's size in o->width and o->height, so it must follow the lines that set them. A
    // 1920 x 1080 image has about 8100 blocks of 16 and keeps that size.
    o->block_size = orvRT_block_size(o->width, o->height);
    std::memset(o->filter, 0, sizeof o->filter);
    std::strncpy(o->filter, "gauss", sizeof o->filter - 1);
    const float gi_quality = std::max(job.gi_quality, 0.0f);
    // A quality of 4 gives precision 2 and feature size 1.5. Quality 0 takes the feature size 3
    // directly, since the formula would divide by zero.
    o->ambient_precision = o->ambient_complexity = std::sqrt(gi_quality);
    o->ambient_feature_size = gi_quality > 0.0f ? 3.0f / std::sqrt(gi_quality) : 3.0f;

    // Trace level, cache, time limit.
    o->trace_level[0] = std::clamp(job.ray_bounces, 0, 256);
    if (!job.gi_cache_off) {
        o->ambient = 1;
        // Replaces the square root set above: with the cache on, complexity follows the quality
        // itself, so quality 4 gives 4 and not 2.
        o->ambient_complexity = gi_quality;
    } else {
        o->ambient = 0;
    }
    o->time_limit = rt ? rt->max_render_time : 0.0f;

    // Jitter, caustics bytes, indirect trace level.
    o->jitter = 0.5f;
    o->sampling_before_jitter = 0.0f;
    o->suppress_caustics = 0;
    o->focused_caustics = 1;
    o->focused_caustics_follow = 1;
    saved.indirect_trace_level = o->trace_level[1];
    // The indirect level is decided by the last rule that applies: the renderer's depth plus one,
    // then 1 for progressive jobs, then 0 or 1 when detailed indirect light is off, and last the
    // job's own gi_bounces if it is not negative. Moving one of these lines changes which setting
    // wins.
    o->trace_level[1] = renderer->indirect_depth + 1;
    if (realtime) {
        o->trace_level[1] = 1;
        o->ray_offset = 0.2f;
    }
    if (rt && !rt->detailed_indirect_illumination) o->trace_level[1] = job.sharp_shadows ? 0 : 1;
    if (job.gi_bounces >= 0) o->trace_level[1] = job.gi_bounces;
    // A final render asks for global illumination when it traces indirect light with the
    // cache on; the globillum module's ambient cache then carries it (without the cache the
    // engine's own bounces do, as before).
    saved.global_illumination = o->global_illumination;
    saved.max_diffuse_bounces = o->max_diffuse_bounces;
    saved.max_depth = o->max_depth;
    // Depends on the final value of the indirect level and on the cache switch, so it has to stay
    // below both.
    o->global_illumination = (!realtime && o->ambient && o->trace_level[1] > 0) ? 1 : 0;
    // The cache keeps to the bounces the engine's own would trace: those from hits of a depth
    // below the indirect trace level, mirror bounces counted (a box top seen in a metal sphere
    // has no bounce of its own at level 1).
    if (o->global_illumination) o->max_diffuse_bounces = o->max_depth = o->trace_level[1];

    // Passes and outputs.
    bool passes_set_up = false;
    // Stays false for background jobs, which skip this block and have no outputs added here.
    bool display = false;
    if (!job.background && api) {
        if (job.clown_pass || job.render_layers) {
            orvRT_setup_pass_buffer(scene, api, job);
            if (void* buffer = api->end_pixel_buffer()) {
                api->use_pixel_buffer(buffer);
                // Remembered because the restore step frees the camera's pixel shader only when
                // this function put it there.
                passes_set_up = true;
            }
        }
        display = orvRT_install_outputs(scene, renderer, o, caption, animation, last_frame);
    }

    orv_vnote("Prepare renderer\n");
    // Comes after the outputs because installing them alters the output flags in the same record.
    orv_options_update(scene, o);
    orv_render_update(scene);

    // Depth-of-field samples.
    orvLens_record lens{};
    // The lens record is read in full, changed in one field and written back, so the other lens
    // settings survive.
    const bool has_lens = camera && camera->lens && orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_GET, &lens);
    if (has_lens) {
        const float q = job.dof_quality;
        // The sample count is the square of the quality: 3 gives 9, while 0.5 gives 0.25, cut to 0
        // and raised to 1. Progressive jobs use one lens sample whatever the quality.
        int count = static_cast<int>(q * q);
        if (count < 1 || realtime) count = 1;
        lens.samples = count;
        orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_SET, &lens);
        if (environment) orv_call_info_shader(nullptr, environment, ORV_ENV_DOF_SAMPLES, &count);
    }

    orvIllum_api* illum = nullptr;
    // Starts as true so that a way out before the render counts as stopped, and the restore step
    // then closes the outputs for good. Only the sampler's result can clear it.
    bool stopped = true;
    bool fallback = false;
    // What every way out of the image puts back.
    auto restore = [&](bool outputs_open) {
        orv_stop_request_clear(scene);
        orv_vnote("Restore realtime settings\n");
        o->jitter = 0.0f;
        o->sampling_before_jitter = 0.0f;
        o->width = saved.width;
        o->height = saved.height;
        o->thread_count = saved.threads;
        o->trace_level[1] = saved.indirect_trace_level;
        o->global_illumination = saved.global_illumination;
        o->max_diffuse_bounces = saved.max_diffuse_bounces;
        o->max_depth = saved.max_depth;
        o->samples = 1;
        o->ray_offset = 0.2f;
        // Without an options record there is no real-time level to return to, so the level of this
        // render stays.
        const int realtime_level = rt ? rt->realtime_trace_level : o->trace_level[0];
        o->trace_level[0] = o->trace_level[2] = realtime_level;
        o->suppress_caustics = 0;
        o->focused_caustics = rt && rt->render_focused_caustics ? 1 : 0;
        o->region[0] = o->region[1] = o->region[2] = o->region[3] = -1;
        o->renderer_variant[0] = o->renderer_variant[1] = 1;
        if (!job.background) {
            if (passes_set_up && camera) {
                orv_shader_free(camera->pixel);
                camera->pixel = nullptr;
            }
            o->output_flags &= ~(2 | 4 | 8);
        }
        // Between the frames of a background animation the outputs are only ended, and the next
        // frame takes them up with orv_output_begin. The last frame, a stop, a failure or any
        // other kind of job closes them completely.
        if (outputs_open && job.background && animation && !last_frame && !stopped)
            orv_output_end(scene);
        else
            orv_output_exit(scene);
        orv_options_update(scene, o);
        orv_render_update(scene);
        // A background job has no real-time view to go back to, so its renderer, photon map and
        // illumination frame are left as they are.
        if (!job.background) {
            if (environment) {
                int off = 0;
                orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_FINAL, &off);
            }
            if (illum) {
                illum->remove_photon_map(scene);
                illum->end_frame(scene);
            }
            const bool gi = rt && rt->detailed_indirect_illumination;
            orv_use_renderer(scene, ORV_RT_RENDERER_NAMES[gi ? 1 : 0]);
        }
        if (environment) {
            orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_SIZE, scene);
            // Compares with the renderer's own value, which this function never changes, so the
            // shader is told only when the job used a different quality.
            if (job.shadow_quality != renderer->shadow_quality) {
                float quality = renderer->shadow_quality;
                orv_call_info_shader(nullptr, environment, ORV_ENV_SHADOW_QUALITY, &quality);
            }
            std::uint8_t sharp = renderer->sharp_shadows;
            orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_SHADOWS, &sharp);
        }
        if (has_lens) {
            lens.samples = 1;
            orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_SET, &lens);
            int one = 1;
            if (environment) orv_call_info_shader(nullptr, environment, ORV_ENV_DOF_SAMPLES, &one);
        }
        o->texture_filter = saved.texture_filter;
        orv_stop_request_clear(scene);
        renderer->reset_frame_rate();
        // Gives back the path found on entry. During an animation that is the path of the current
        // frame; orvRT_render_animation restores the original one after its loop.
        renderer->output_path = saved.output_path;
        orv_vnote("Done rendering frame\n");
    };
    // Read after the restore step is defined but before the first call of it, which is what that
    // step needs.
    saved.texture_filter = o->texture_filter;

    // The renderer.
    orv_vnote("Install renderer\n");
    o->renderer_variant[0] = o->renderer_variant[1] = 0;
    bool installed;
    if (realtime) {
        const bool gi = rt && rt->detailed_indirect_illumination;
        installed = orv_use_renderer(scene, gi ? "rtrt_realtime_render" : "rtrt_realtime_render_direct");
        o->renderer_variant[0] = 1;
    } else {
        installed = orv_use_renderer(scene, job.sharp_shadows ? "rtrt_advanced_render_sharp_shadows"
                                                             : "rtrt_advanced_render");
    }
    if (!installed || !orv_get_image_sampler(scene)) {
        orv_warning("Could not install offline rendering module\n");
        // The fallback renderer counts as usable for the image, but it also forces the preprocess
        // step before rendering. If even "globillum" cannot be installed the image is given up.
        fallback = true;
        if (!orv_use_renderer(scene, "globillum")) {
            orv_warning("Missing default rendering module (cannot render)\n");
            restore(false);
            return false;
        }
    }

    // Illumination and environment.
    illum = orv_get_illum_api(scene);
    if (illum) {
        // Ends the real-time illumination frame before beginning one for this image; the restore
        // step ends this one in turn.
        illum->end_frame(scene);
        illum->begin_frame(scene);
    }
    if (environment) {
        orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_SIZE, scene);
        float height = renderer->environment_height;
        orv_call_info_shader(nullptr, environment, ORV_ENV_HEIGHT, &height);
        std::uint8_t ground = rt && rt->ground_indirect_illumination ? 1 : 0;
        orv_call_info_shader(nullptr, environment, ORV_ENV_GROUND_INDIRECT, &ground);
        if (job.shadow_quality != renderer->shadow_quality) {
            job.shadow_quality = std::clamp(job.shadow_quality, 1.0f, 10.0f);
            float quality = job.shadow_quality;
            orv_call_info_shader(nullptr, environment, ORV_ENV_SHADOW_QUALITY, &quality);
        }
        std::uint8_t sharp = renderer->sharp_shadows;
        orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_SHADOWS, &sharp);
        int one = 1, zero = 0;
        // The renderer's own shadow setting was sent just above; a job without sharp shadows now
        // overrides it with off. The restore step sends the renderer's value again.
        if (job.sharp_shadows) {
            orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_FINAL, &one);
        } else {
            std::uint8_t off = 0;
            orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_SHADOWS, &off);
            orv_call_info_shader(nullptr, environment, ORV_ENV_SHARP_FINAL, &zero);
        }
    }

    if (!realtime) orv_call_exit_shaders(scene);
    o->texture_filter = job.sharp_texture_filtering ? 4 : 3;

    // Sampler and outputs.
    orvImage_sampler* sampler = orv_get_image_sampler(scene);
    if (!sampler) {
        orv_warning("No image rendering module installed???\n");
        restore(false);
        return false;
    }
    orv_vnote("Render image %p\n", static_cast<void*>(sampler));
    int opened;
    // Later frames of a background animation find the outputs still set up by the first, so they
    // begin a new image instead of initialising again. Stills pass first_frame as false but are no
    // animation, so they take the other branch.
    if (job.background && animation && !first_frame)
        opened = orv_output_begin(scene);
    else
        opened = orv_output_init(scene);
    // The engine has said which file it cannot open; rendering an image that cannot be
    // written would only look like success.
    if (opened != ORV_OK && !orv_output_files_open(scene)) {
        orv_error("Cannot write the image: rendering cancelled\n");
        restore(false);
        return false;
    }

    // Caustics and the render.
    const bool caustics = rt && rt->render_focused_caustics;
    if (caustics && !renderer->caustics)
        orv_warning("Caustics are not available: the image is rendered without them\n");
    // Global illumination builds its ambient cache (and photon maps) here.
    if (caustics || fallback || o->global_illumination) {
        // Runs before timing starts, so the reported render time leaves out the caustics and cache
        // preparation.
        orv_mode_set(scene, ORV_MODE_TEXT_CAUSTICS);
        orv_progress_set(scene, 0.0f);
        if (illum) illum->preprocess(scene);
    }
    orv_mode_set(scene, ORV_MODE_TEXT_RENDERING);
    orv_progress_set(scene, 0.0f);
    orv_info("Begin rendering\n");
    orv_begin_timing();
    const double start = orv_get_time();
    // The sampler returns nonzero when it was stopped. This sets the function's result and also
    // how the outputs are closed.
    stopped = sampler->render(scene) != 0;

    // Timing.
    const double seconds = orv_get_time() - start;
    orv_end_timing(false);
    orv_set_render_time(scene, seconds);
    orv_info("End of rendering\n");
    orv_print_timing("rendering");
    // Whole minutes, rounded down: 135.5 seconds print as 2 min 15.50 secs, and anything under a
    // minute prints seconds only.
    const int minutes = static_cast<int>(seconds * 0.016666668);
    if (minutes >= 1)
        orv_important("%s: %d min %.2f secs\n", caption.c_str(), minutes, seconds - 60.0 * minutes);
    else
        orv_important("%s: %.2f secs\n", caption.c_str(), seconds);

    // Finish and save.
    if (stopped) {
        orv_mode_set(scene, ORV_MODE_TEXT_STOPPED);
        // Marks the whole rendering as done. A middle frame of an animation takes the last branch
        // instead, so that watchers do not see the job end after each frame.
        orv_rendering_done(scene, true);
    } else if (!animation || last_frame) {
        orv_mode_set(scene, ORV_MODE_TEXT_DONE);
        orv_rendering_done(scene, true);
        orv_stop_request_clear(scene);
    } else {
        orv_stop_request_clear(scene);
    }
    // A stopped image is saved only when the window asked for a save as well.
    if (orv_output_save_images(scene) != ORV_OK && (!stopped || orv_save_requested(scene))) {
        orv_error("Could not save the rendered image\n");
        // A failed save is handled like a stop: the window is not waited for, the outputs are
        // closed for good, the function returns false and an animation ends here.
        stopped = true;
    }

    // The window stays until the user closes it; no window, nothing to wait for.
    if (!stopped && wait && display && opened == ORV_OK) {
        orvOutput_event event{ORV_EVENT_NONE, 0};
        // Polls every 100 ms until the window reports input, a stop is asked for or the limit is
        // reached. A stop here only ends the wait; the finished image still counts as a success.
        for (int i = 0; i < WINDOW_POLLS && !orv_output_check_input(scene, &event); ++i) {
            if (orv_stop_requested(scene)) break;
            orv_sleep(100);
        }
    }
    restore(true);
    (void)primary_ray;
    // Must follow the restore step, which clears the stop request: from here on the return value
    // alone tells the caller that the image was stopped.
    return !stopped;
}

// ---- stills and animations -------------------------------------------------------------------

bool orvRT_render_animation(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer)
{
    orvOptions* o = orv_options_get(scene);
    if (!o || !renderer) return false;
    orvRT_render_job& job = renderer->render_job;
    // The loop overwrites the renderer's path with a file name per frame, so the original is kept
    // both for the captions and for putting back at the end.
    const std::string saved_path = renderer->output_path;
    // At least one frame, so the division below cannot be by zero.
    const int frames = std::max(job.frame_count, 1);
    // A range of 0 to 1 second with 25 frames gives 0.04 seconds a frame. The count covers the
    // whole time range, not only the frames from first_frame to last_frame.
    const float duration = (job.end_time - job.start_time) / static_cast<float>(frames);
    o->frame_duration = duration;
    o->animation_in_progress = 1;
    // Each run begins from time zero before the first frame is evaluated, whatever time the
    // real-time view had reached.
    orv_animation_eval(scene, 0.0);
    update_scene_render(scene);
    if (job.background) o->batch = 1;

    bool result = true;
    std::string name;
    // A trial run with number 0, made only for the warning. A pattern without a number is still
    // rendered, each frame replacing the one before.
    if (!orvRT_format_frame_pattern(job.frame_pattern, 0, &name))
        orv_warning("The frame file pattern \"%s\" has no frame number: every frame is written to the same file\n",
                    job.frame_pattern.c_str());
    // Both ends are included, so 0 to 10 renders eleven frames. A first frame beyond the last
    // renders nothing and the result stays true.
    for (int i = job.first_frame; i <= job.last_frame; ++i) {
        o->frame = i;
        // Time comes from the frame's own number, so rendering frames 5 to 10 alone gives the same
        // moments as a full run. With 0.04 seconds a frame, frame 5 lies 0.2 seconds after the
        // start time.
        orv_animation_eval(scene, job.start_time + i * duration);
        orvRT_update_camera(scene, primary_ray);
        orv_call_exit_shaders_position_dependent(scene);
        update_scene_render(scene);
        orvRT_format_frame_pattern(job.frame_pattern, i, &name);
        renderer->output_path = orvRT_join_path(job.output_folder, name);
        const std::string caption = orvRT_render_caption(saved_path, job, i, job.last_frame);
        const bool last = i == job.last_frame;
        // Only the last frame may wait for the window, and the outputs stay open between frames
        // only until then. The first failed or stopped frame ends the animation.
        if (!orvRT_render_frame(scene, primary_ray, renderer, caption, last, true, last, i == job.first_frame)) {
            result = false;
            break;
        }
    }
    // Also reached after a failed frame, so the scene is always brought back to the start time and
    // the animation flags are cleared.
    orv_animation_eval(scene, job.start_time);
    orvRT_update_camera(scene, primary_ray);
    update_scene_render(scene);
    o->animation_in_progress = 0;
    o->batch = 0;
    renderer->output_path = saved_path;
    return result;
}

bool orvRT_render_offline(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer)
{
    if (!scene || !renderer) return false;
    orv_set_render_time(scene, 0.0);
    orv_rendering_done(scene, false);
    bool result;
    orvRT_render_job& job = renderer->render_job;
    if (job.animation) {
        result = orvRT_render_animation(scene, primary_ray, renderer);
    } else {
        // Background stills move the scene to the wanted time in the same order as an animation
        // frame: time zero first, then the target time, camera, position-dependent shaders and
        // scene update. A still time of 0 leaves the scene as loaded.
        if (job.still_time != 0.0f && job.background) {
            orv_animation_eval(scene, 0.0);
            update_scene_render(scene);
            orv_animation_eval(scene, job.still_time);
            orvRT_update_camera(scene, primary_ray);
            orv_call_exit_shaders_position_dependent(scene);
            update_scene_render(scene);
        }
        const std::string caption = orvRT_render_caption(renderer->output_path, job, -1, -1);
        // The image's own result, whichever renderer made it: a stopped or failed image
        // is no success.
        result = orvRT_render_frame(scene, primary_ray, renderer, caption, true, false, false, false);
    }
    // Runs for stills and animations alike, also when the image failed, so it must stay after both
    // branches and not move into one of them.
    orv_call_exit_shaders(scene);
    return result;
}

// The scene file and job file writers (see the header).
#include "engine/orvRT_scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "engine/orvRT_background.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_render_offline.h"
#include "engine/orvRT_replace_file.h"

namespace {

// The put helpers hand the api the address of their own by-value argument or local, which ends
// with the call, so the value has to be taken while parameter runs. A bool goes out as one byte
// that is exactly 0 or 1.
void put_bool(orvScene_api* api, const char* key, bool value)
{
    std::uint8_t b = value ? 1 : 0;
    api->parameter(key, ORV_TYPE_BOOL, &b);
}
void put_int(orvScene_api* api, const char* key, int value) { api->parameter(key, ORV_TYPE_INT, &value); }
void put_float(orvScene_api* api, const char* key, float value) { api->parameter(key, ORV_TYPE_FLOAT, &value); }
// A null text leaves its key out of the block, while an empty text is still passed on as a value.
void put_text(orvScene_api* api, const char* key, const char* value)
{
    if (value) api->parameter(key, ORV_TYPE_TEXT, value);
}

// Trace levels: a negative value gives 1, more than 256 gives 256 (0 stays 0).
int clamp_trace(int level) { return level < 0 ? 1 : std::min(level, 256); }

// Both texts are literals, so the struct can be copied and returned freely. A null driver is the
// sign that orvRT_write_job_settings tests before it adds an image output.
struct Output_format {
    const char* driver;
    const char* extension;
};
// The file driver of an image format; null driver when the format writes no file.
Output_format output_format(int type)
{
    // The numbers are the job's image_format values. 4 has no case, so it ends in the default like
    // any unknown value: a job with format 4 gets no image file and no pass files.
    switch (type) {
    case 0: return {"jpeg", "jpg"};
    case 1: return {"tiff8", "tif"};
    case 2: return {"exr", "exr"};
    case 3: return {"tiff", "tif"};
    case 5: return {"png", "png"};
    default: return {nullptr, nullptr};
    }
}

// The text ends with its own line break, so the caller prints it without adding another.
std::string local_time_text()
{
    std::time_t now = std::time(nullptr);
    char buffer[64] = "";
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &tm);
    return buffer;
}

// Opens the file form on a temporary file beside path; the frame of both files.
struct Scene_output {
    // Declared before api, and members go only after the destructor body has run, so the file
    // object is still there when the api that writes into it is freed.
    orvRT_replace_file file;
    orvScene_api* api = nullptr;

    // False means that either the file or the api on top of it could not be made. In both cases
    // api is null, so the destructor has nothing to free and the caller can simply return.
    bool open(const char* path, orvScene* scene)
    {
        FILE* f = file.open(path);
        if (!f) return false;
        api = orv_scene_api_file(f, false, scene);
        return api != nullptr;
    }
    // A missing or empty icon writes nothing, and the file goes on without one.
    void write_icon(orvScene* scene)
    {
        int size = 0;
        const unsigned char* icon = orv_icon_get(scene, &size);
        if (icon && size >= 1) api->icon(icon, size);
    }
    // Finishes the text, frees the api, then commits. The order matters: the api writes through
    // the file's stream and must be gone before the file is committed. The commit is called after
    // a failed finish too, with false, so the file object learns that the text is incomplete.
    bool close()
    {
        bool ok = api && api->finish() == ORV_OK;
        if (api) orv_scene_api_free(api);
        // Cleared so that the destructor does not free the same api a second time.
        api = nullptr;
        return file.commit(ok);
    }
    // Covers a return between open and close: the api is freed, and nothing is committed from
    // here.
    ~Scene_output()
    {
        if (api) orv_scene_api_free(api);
    }
};

}  // namespace

// Writes plain keys into whatever module is open at the time, so the caller has to begin and end
// the module, as orvRT_write_render_settings_block does.
void orvRT_write_scene_options(const orvRT_opt* o, orvScene_api* api, bool camera_above_ground)
{
    if (!o || !api) return;
    put_int(api, "version", o->version);
    put_int(api, "revision", o->revision);
    put_bool(api, "camera_above_ground", camera_above_ground);
    put_bool(api, "detailed_indirect_illumination", o->detailed_indirect_illumination);
    // A matrix that scales everything to practically nothing is left out. A factor of 0.001
    // (millimetres to metres) is written, while 0 from an unfilled matrix is not.
    if (o->import_transform.largest_scale_factor() > 1e-10) api->parameter("import_transform", ORV_TYPE_MATRIX, o->import_transform.m);
    put_float(api, "meter_scale", o->meter_scale);
    put_bool(api, "animation_respect_ordering", o->animation_respect_ordering);
}

// Merges three sources into one module: the options record, the job (image format, frame rate,
// video and queue values) and the context. Without options it writes nothing, not even an empty
// module. Both the saved scene and the job file call it; standalone marks the job file.
void orvRT_write_render_settings_block(orvScene_api* api, const orvRT_writer_context& ctx, bool standalone)
{
    const orvRT_opt* o = ctx.options;
    if (!api || !o) return;
    // Stands in when the context has no job, so the lines below can read job fields without a null
    // test. It is shared by later calls and must stay unchanged.
    static const orvRT_render_job default_job;
    const orvRT_render_job& job = ctx.job ? *ctx.job : default_job;
    api->begin_module(ORV_MODULE_RTOPT);
    orvRT_write_scene_options(o, api, orv_camera_above_ground_get(ctx.scene));
    put_bool(api, "fast_updates", ctx.fast_updates);

    // A plain vector keeps the order in which the paths were found: the options' own, then the
    // engine's, then the working folder. A sorted container would lose that order.
    std::vector<std::string> paths;
    // Drops null and repeated paths by comparing the text. Options with /a and /b, an engine list
    // of /b and /c, and the working folder /a give /a, /b, /c.
    auto add_path = [&](const char* p) {
        if (p && std::find(paths.begin(), paths.end(), p) == paths.end()) paths.emplace_back(p);
    };
    for (int i = 0; o->paths && i < o->path_count; ++i) add_path(o->paths[i]);
    // The engine's list has no count here; the first null ends it.
    for (int i = 0; const char* p = orv_get_path(i); ++i) add_path(p);
    // One byte larger than the limit passed to orv_cwd. If the buffer is still empty afterwards,
    // no working folder is added.
    char cwd[2041] = "";
    orv_cwd(cwd, 2040);
    if (cwd[0]) add_path(cwd);
    api->begin_list("orv_paths");
    for (const std::string& p : paths) api->list_item(ORV_TYPE_TEXT, p.c_str());
    api->end_list();

    // Sources and targets are paired by index, so lists of different length are not written at
    // all. The pairs go out flat: two mappings become four items, source, target, source, target.
    if (!ctx.mapping_sources.empty() && ctx.mapping_sources.size() == ctx.mapping_targets.size()) {
        api->begin_list("material_mapping");
        for (std::size_t i = 0; i < ctx.mapping_sources.size(); ++i) {
            api->list_item(ORV_TYPE_TEXT, ctx.mapping_sources[i].c_str());
            api->list_item(ORV_TYPE_TEXT, ctx.mapping_targets[i].c_str());
        }
        api->end_list();
    }
    if (o->render_layer_names && o->render_layer_name_count > 0) {
        // Wraps the array that the options record holds without copying the names, so the record
        // has to stay valid during the call.
        orvArray_value names{o->render_layer_names, o->render_layer_name_count, o->render_layer_name_count};
        api->parameter("render_layer_names", ORV_TYPE_TEXT_ARRAY, &names);
    }
    api->begin_list("hidden");
    // The callee adds only list items, so the list must be opened before it and closed after it.
    // With no hidden material the list is written empty.
    orvRT_write_hidden_materials(ctx.scene, api);
    api->end_list();

    put_int(api, "render_samples", o->render_samples);
    if (o->render_threads != 0) put_int(api, "render_threads", o->render_threads);
    put_int(api, "render_width", o->render_width);
    put_int(api, "render_height", o->render_height);
    put_float(api, "render_anti_aliasing_level", o->render_anti_aliasing_level);
    put_float(api, "render_shadow_quality", o->render_shadow_quality);
    put_bool(api, "render_sharp_shadows", o->render_sharp_shadows);
    put_bool(api, "render_focused_caustics", o->render_focused_caustics);
    put_float(api, "render_caustics_quality", o->render_caustics_quality);
    put_bool(api, "adjust_backplate", ctx.adjust_backplate);
    put_float(api, "render_filter_size", o->render_filter_size);
    put_bool(api, "render_sharper_texture_filtering", o->render_sharper_texture_filtering);
    put_float(api, "render_gi_quality", o->render_gi_quality);
    put_bool(api, "render_gi_cache_off", o->render_gi_cache_off);
    put_float(api, "render_dof_quality", o->render_dof_quality);
    put_int(api, "render_output_type", job.image_format);
    put_int(api, "render_output_alpha", o->render_output_alpha);
    put_bool(api, "use_realtime_renderer", o->use_realtime_renderer);
    put_int(api, "realtime_trace_level", clamp_trace(o->realtime_trace_level));
    // A negative level leaves the key out, while 0 is a real value and is written.
    if (o->indirect_trace_level >= 0) put_int(api, "indirect_trace_level", o->indirect_trace_level);
    put_int(api, "max_frames", o->max_frames);
    put_float(api, "max_render_time", o->max_render_time);
    put_float(api, "fps", job.fps);
    put_float(api, "environment_height", ctx.environment_height);
    put_bool(api, "effects", o->effects);
    put_float(api, "bloom_radius", o->bloom_radius);
    put_float(api, "bloom_intensity", o->bloom_intensity);
    put_float(api, "vignetting_intensity", o->vignetting_intensity);
    put_bool(api, "keep_aspect_ratio", o->keep_aspect_ratio);
    put_bool(api, "ground_indirect_illumination", o->ground_indirect_illumination);
    put_text(api, "hdri_data", o->hdri_data);
    put_text(api, "vr_data", o->vr_data);
    if (standalone) put_bool(api, "render_standalone", true);
    put_bool(api, "lock_resolution", o->lock_resolution);
    int layer_count = 0;
    // The returned array belongs to this function and is freed below even when the count is 0. It
    // holds two ints per layer, so three layers give six list items.
    if (int* layers = orv_object_render_layers_get(ctx.scene, &layer_count)) {
        if (layer_count > 0) {
            api->begin_list("render_layers");
            for (int i = 0; i < 2 * layer_count; ++i) api->list_item(ORV_TYPE_INT, &layers[i]);
            api->end_list();
        }
        orv_free(layers);
    }
    put_bool(api, "region_rendering", o->region_rendering);
    // The corners are left, top, right, bottom, the order in which job_options fills them. They
    // are written even when region rendering is off; the switch above tells whether they count.
    put_int(api, "region_sx", o->region[0]);
    put_int(api, "region_sy", o->region[1]);
    put_int(api, "region_ex", o->region[2]);
    put_int(api, "region_ey", o->region[3]);
    put_bool(api, "no_wait", job.turntable || job.queue);
    put_bool(api, "animation_rendering", o->animation_rendering);
    put_float(api, "animation_begin_time", o->animation_begin_time);
    put_float(api, "animation_end_time", o->animation_end_time);
    put_float(api, "animation_set_time", o->animation_set_time);
    put_int(api, "animation_number_of_frames", o->animation_number_of_frames);
    put_int(api, "animation_first_frame", o->animation_first_frame);
    put_int(api, "animation_last_frame", o->animation_last_frame);
    put_text(api, "animation_filenames", o->animation_filenames);
    put_text(api, "render_folder", o->render_folder);
    // This text comes from a std::string and so is never null: the key is written even without a
    // video file, unlike the texts above, which may be left out.
    put_text(api, "video_filename", job.video_file.c_str());
    put_int(api, "video_format", job.video_format);
    put_bool(api, "video_output", job.create_video);
    put_bool(api, "frames_output", job.save_frames);
    put_bool(api, "render_depth", o->render_depth);
    put_bool(api, "render_normals", o->render_normals);
    put_bool(api, "render_render_layers", o->render_render_layers);
    put_bool(api, "render_clown", o->render_clown);
    api->end_module();
}

// Writes the job settings, then the outputs, then the engine options, each in its own block that
// is closed before the next begins. Without options it writes nothing. The caption becomes the
// name of the window output.
void orvRT_write_job_settings(const orvRT_writer_context& ctx, const char* caption, bool with_bloom, orvScene_api* api)
{
    const orvRT_opt* o = ctx.options;
    if (!o || !api) return;
    static const orvRT_render_job default_job;
    const orvRT_render_job& job = ctx.job ? *ctx.job : default_job;
    orvOptions* engine = orv_options_get(ctx.scene);

    // The job's own settings block: the engine reads it after the scene's settings.
    api->begin_job_settings();
    put_int(api, "width", o->render_width);
    put_int(api, "height", o->render_height);
    if (o->region_rendering) api->parameter("region", ORV_TYPE_INT4, o->region);
    put_int(api, "samples", o->render_samples);
    // A higher level gives a smaller feature size: level 0 gives 2, level 1 gives 1 and level 3
    // gives 0.5.
    put_float(api, "feature size", 2.0f / (o->render_anti_aliasing_level + 1.0f));
    put_float(api, "gain", ctx.gain);
    put_float(api, "gamma", ctx.gamma);
    put_text(api, "filter", "gauss");
    put_float(api, "filter width", o->render_filter_size);
    put_float(api, "jitter", 0.5f);
    float contrast[3] = {0.01f, 0.01f, 0.01f};
    api->parameter("contrast", ORV_TYPE_COLOR, contrast);
    put_bool(api, "default graphics", false);
    put_bool(api, "default pic", false);
    api->end_job_settings();

    // The image file by its whole path: the process that renders the job file has its own
    // working folder.
    const std::string output = orvRT_join_path(job.output_folder, job.output_file);
    Output_format format = output_format(job.image_format);
    // Alpha needs both the option and a format other than jpeg (0). With alpha on, png (5) gets
    // "rgba" and jpeg stays "rgb".
    const char* channels = (o->render_output_alpha > 0 && job.image_format != 0) ? "rgba" : "rgb";
    if (format.driver) {
        api->add_output(output.c_str(), format.driver, channels);
        api->close_output();
    }
    // Uses the same output name as the image file, but does not depend on the file driver: it is
    // also added when the format writes no file.
    if (with_bloom && o->effects) {
        api->add_output(output.c_str(), "orv_bloom", "rgb");
        put_float(api, "radius", o->bloom_radius);
        put_float(api, "intensity", o->bloom_intensity);
        put_float(api, "vignetting_intensity", o->vignetting_intensity);
        api->close_output();
    }
    if (format.driver) {
        // The pass files are set up from the main output path, so they are left out together with
        // the image file when there is no driver.
        const orvRT_pass_switches passes{o->render_depth != 0, o->render_normals != 0, o->render_clown != 0,
                                         o->render_render_layers != 0};
        orvRT_install_pass_files(ctx.scene, api, o, passes, output);
    }
    api->add_output(caption ? caption : "", "qtgui", "rgb");
    api->close_output();

    api->begin_options();
    put_bool(api, "ambient", true);
    // The max keeps a negative quality from giving NaN. Quality 4 gives root 2, so precision and
    // complexity are 2 and the feature size is 3 / 2 = 1.5. Quality 0 gives root 0, and the
    // feature size falls back to 3 instead of dividing by zero.
    float root = std::sqrt(std::max(o->render_gi_quality, 0.0f));
    put_float(api, "ambient precision", root);
    put_float(api, "ambient complexity", root);
    put_float(api, "ambient feature size", root > 0.0f ? 3.0f / root : 3.0f);
    // One more than the indirect depth, so a depth of 0 still gives level 1.
    put_int(api, "ambient trace level", ctx.indirect_depth + 1);
    put_float(api, "texture scale", engine ? engine->texture_scale : 1.0f);
    put_int(api, "trace level", clamp_trace(job.ray_bounces));
    put_int(api, "texture filter", o->render_sharper_texture_filtering ? 4 : 3);
    api->end_options();
}

void orvRT_add_search_paths(const orvRT_opt* o)
{
    if (!o) return;
    for (int i = 0; o->paths && i < o->path_count; ++i) {
        const char* p = o->paths[i];
        struct stat st{};
        // stat follows symbolic links, so a link to a folder is accepted. A null entry, a missing
        // path or a plain file is only noted in the log, and the loop goes on.
        if (p && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode)) orv_add_path(p);
        else orv_vnote("Ignore path \"%s\"\n", p ? p : "");
    }
}

// Everything goes through Scene_output, so the text is built first and committed at the end. Both
// failures are reported with the path and give false.
bool orvRT_save_scene_file(const orvRT_writer_context& ctx, const char* path)
{
    if (!ctx.scene || !path || !*path) return false;
    Scene_output out;
    if (!out.open(path, ctx.scene)) {
        orv_critical("Cannot open \"%s\"\n", path);
        return false;
    }
    orvScene_api* api = out.api;
    api->print("%s%d---\n", ORV_SCENE_MAGIC, ORV_SCENE_VERSION);
    api->print("// Prismel Scene File - %s\n", ctx.version_text ? ctx.version_text : "");
    // No line break in this format: local_time_text brings its own.
    api->print("// Created %s", local_time_text().c_str());
    out.write_icon(ctx.scene);
    api->sections(26, -1);
    orvRT_write_render_settings_block(api, ctx, false);
    orvRT_write_scene_content(api, ctx, false);
    // The api is freed inside close, so the local pointer must not be used after this line.
    if (!out.close()) {
        orv_critical("Cannot write \"%s\"\n", path);
        return false;
    }
    return true;
}

namespace {
// The options a job file carries: the scene's, with every value the job sets taken from the
// job, so the process that renders the file renders the job that was handed over. The texts
// point into the job, which outlives the writing.
orvRT_opt job_options(const orvRT_opt& scene, const orvRT_render_job& job)
{
    // Starts from the whole scene record, so a field that is not assigned below, such as
    // meter_scale or bloom_radius, keeps the scene's value. A new job setting needs its own line
    // here to reach the job file through the options.
    orvRT_opt o = scene;
    o.render_samples = job.samples;
    o.render_anti_aliasing_level = static_cast<float>(job.anti_aliasing);
    o.render_threads = job.threads;
    o.render_width = job.width;
    o.render_height = job.height;
    o.render_shadow_quality = job.shadow_quality;
    o.render_sharp_shadows = job.sharp_shadows;
    o.render_caustics_quality = job.caustics_quality;
    o.region_rendering = job.region_enabled;
    o.region[0] = job.region_left;
    o.region[1] = job.region_top;
    o.region[2] = job.region_right;
    o.region[3] = job.region_bottom;
    o.render_filter_size = job.pixel_blur;
    o.render_gi_quality = job.gi_quality;
    o.render_gi_cache_off = job.gi_cache_off;
    o.render_dof_quality = job.dof_quality;
    o.max_render_time = job.max_time;
    o.max_frames = job.max_samples;
    o.fps = job.fps;
    o.render_sharper_texture_filtering = job.sharp_texture_filtering;
    // A negative value here makes the settings block leave out indirect_trace_level.
    o.indirect_trace_level = job.gi_bounces;
    o.use_realtime_renderer = job.progressive;
    o.render_output_type = job.image_format;
    o.render_output_alpha = job.alpha;
    o.animation_rendering = job.animation;
    o.animation_begin_time = job.start_time;
    o.animation_end_time = job.end_time;
    o.animation_set_time = job.still_time;
    o.animation_number_of_frames = job.frame_count;
    o.animation_first_frame = job.first_frame;
    o.animation_last_frame = job.last_frame;
    // The casts only fit the record's char* fields. The strings still belong to the job, so
    // nothing may change or free them through this record.
    o.animation_filenames = const_cast<char*>(job.frame_pattern.c_str());
    o.render_folder = const_cast<char*>(job.output_folder.c_str());
    o.video_filename = const_cast<char*>(job.video_file.c_str());
    o.video_format = job.video_format;
    o.video_output = job.create_video;
    o.frames_output = job.save_frames;
    o.render_depth = job.depth_pass;
    o.render_normals = job.normal_pass;
    o.render_render_layers = job.render_layers;
    o.render_clown = job.clown_pass;
    return o;
}
}  // namespace

// Writes the file, with the lens changed for the time of the writing, then restores the lens and
// hands the file on. The result covers both steps: true means the file was written and the launch
// or the queueing reported success.
bool orvRT_write_job_file(const orvRT_writer_context& given, const char* path, bool background)
{
    if (!given.scene || !path || !*path) return false;
    // A copy, so that its options can point to the merged record below without touching the
    // caller's context. That record is a local of this function and must outlive every use of ctx.
    orvRT_writer_context ctx = given;
    orvRT_opt options{};
    // Merging needs both records. Without a job the scene's options go out as they are, and the
    // default job supplies the rest.
    if (given.options && given.job) {
        options = job_options(*given.options, *given.job);
        ctx.options = &options;
    }
    Scene_output out;
    if (!out.open(path, ctx.scene)) {
        orv_critical("Cannot open temporary file \"%s\"\n", path);
        return false;
    }
    orvScene_api* api = out.api;
    api->print("%s%d---\n", ORV_SCENE_MAGIC, ORV_JOB_VERSION);
    api->print("// Prismel Scene File - %s\n\n", ctx.version_text ? ctx.version_text : "");
    out.write_icon(ctx.scene);
    api->sections(26, -1);
    orvRT_write_render_settings_block(api, ctx, true);
    if (ctx.network_rendering) {
        api->begin_module(ORV_MODULE_MULTIHOST);
        put_bool(api, "autohost", true);
        if (ctx.master_without_threads) put_int(api, "master_threads", 0);
        api->end_module();
    }

    // The render-only process takes the depth-of-field samples from the lens; the live
    // camera goes back to one sample afterwards.
    orvCamera* camera = orv_camera_get(ctx.scene);
    orvShader* lens = camera ? camera->lens : nullptr;
    orvLens_record lens_record{};
    bool lens_changed = false;
    // The whole record is read first because the set call sends it back whole; only the sample
    // count is meant to change.
    if (lens && orv_call_info_shader(ctx.primary_ray, lens, ORV_SI_LENS_GET, &lens_record)) {
        float dof = ctx.options ? ctx.options->render_dof_quality : 1.0f;
        // The square is cut to a whole number and held at 1 or more: quality 0.5 gives 0.25 and so
        // 1 sample, 1.5 gives 2.25 and so 2, and 3 gives 9.
        lens_record.samples = std::max(1, static_cast<int>(dof * dof));
        lens_changed = orv_call_info_shader(ctx.primary_ray, lens, ORV_SI_LENS_SET, &lens_record) != 0;
    }
    // Has to run between the lens change and its reset, because orvRT_write_cameras writes the
    // lens shader out as it stands at that moment.
    orvRT_write_scene_content(api, ctx, true);

    static const orvRT_render_job default_job;
    const orvRT_render_job& job = ctx.job ? *ctx.job : default_job;
    bool animation = ctx.options && ctx.options->animation_rendering;
    std::string caption = orvRT_render_caption(job.output_file, job, animation ? 0 : -1,
                                               animation && ctx.options ? ctx.options->animation_last_frame : -1);
    orvRT_write_job_settings(ctx, caption.c_str(), true, api);
    api->print("\n// End Prismel\n");
    // The result is only kept here and tested after the lens is back, so a failed write does not
    // leave the live camera with the job's sample count.
    bool written = out.close();

    if (lens_changed && orv_call_info_shader(ctx.primary_ray, lens, ORV_SI_LENS_GET, &lens_record)) {
        lens_record.samples = 1;
        orv_call_info_shader(ctx.primary_ray, lens, ORV_SI_LENS_SET, &lens_record);
    }
    if (!written) {
        orv_critical("Cannot write temporary file \"%s\"\n", path);
        return false;
    }
    // An empty program path is passed as null rather than as an empty text.
    if (background) return orvRT_launch_background_render(path, ctx.program_path.empty() ? nullptr : ctx.program_path.c_str());
    return orvRT_queue_job_file(ctx.scene_files_folder.c_str(), path);
}

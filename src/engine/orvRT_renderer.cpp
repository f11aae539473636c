// The real-time renderer's life: creation per render API instance, the options copy and the
// engine registration at scene setup, posting, the waits of the API caller, the frame-rate
// average and the shutdown.
#include "engine/orvRT_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/orvRT_preferences.h"
#include "engine/orvRT_progressive.h"

// Owns the state of one real-time renderer and connects it to the engine. create_renderer builds
// the object with its helpers, begin copies the scene's option record into renderer fields and the
// render job, and register_modules then enters named pairs of illumination and sampler with the
// engine. Other threads reach the render threads through two command lists that share
// command_lock, with an atomic flag per list so that has_work can look without locking. Waiting
// calls queue an acknowledge command that points at a word on their own stack, so that pointer has
// to be cleared before the waiter leaves early or the threads end. Teardown stops the caustics
// worker, then empties the lists, then frees the helpers.
const char* const ORV_RT_RENDERER_NAMES[6] = {
    "rtrt_fast", "rtrt_gi", "rtrt_advanced_render_sharp_shadows", "rtrt_advanced_render",
    "rtrt_realtime_render", "rtrt_realtime_render_direct"};

namespace {

// The result can be null, so callers test it before they read or write through it.
orvOptions* engine_options(orvScene* scene)
{
    return static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
}

// The renderer's illumination object of a kind; the engine's own illumination when memory
// ran out, so the renderers still render.
orvIllum_api* make_illum(orvRT_renderer* renderer, int kind)
{
    if (orvIllum_api* made = orvRT_make_illum_variant(renderer, kind)) return made;
    return renderer->base_illum;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

orvRT_renderer::orvRT_renderer()
{
    command_lock = orv_lock_alloc();
    scene_lock = orv_lock_alloc();
}

// The order matters: emptying the lists still uses cameras, params and command_lock, so those go
// afterwards.
orvRT_renderer::~orvRT_renderer()
{
    // The caustics worker posts to the lists below and reads the renderer: it ends first.
    if (owned_caustics) owned_caustics->shutdown();
    discard_queued();
    orv_free(backplate_path);
    delete owned_caustics;
    // Kinds share objects only through the renderer's own fields, never in this array.
    for (orvIllum_api*& illum : owned_illum) {
        delete illum;
        illum = nullptr;
    }
    delete owned_cameras;
    delete owned_writers;
    delete owned_params;
    // Either lock can be null here, because create_renderer deletes a renderer whose lock
    // allocation failed.
    if (command_lock) orv_lock_free(command_lock);
    if (scene_lock) orv_lock_free(scene_lock);
}

// Returns null without a scene, an option repository, memory or either lock. The options and
// preferences are kept as pointers and are not freed by the destructor; preferences may be null,
// which begin allows for.
orvRT_renderer* create_renderer(orvScene* scene, orvRT_preferences* preferences, int major, int minor,
                                int patch)
{
    if (!scene) return nullptr;
    // The scene's "orvRT_opt" repository, given the defaults when the scene has none.
    orvRT_opt* options = orv_rt_opt_get(scene);
    if (!options) return nullptr;

    auto* renderer = new (std::nothrow) orvRT_renderer;
    if (!renderer) return nullptr;
    if (!renderer->command_lock || !renderer->scene_lock) {
        delete renderer;
        return nullptr;
    }
    // Packs the version into one number that begin can store in an option record: 2.3.4 gives 2 *
    // 16777216 + 3 * 4096 + 4 = 33566724.
    renderer->version_code = (std::uint32_t(major) << 24) + ((std::uint32_t(minor) & 0xFFFFFu) << 12) +
                             std::uint32_t(patch);
    renderer->options = options;
    renderer->preferences = preferences;
    // Taken before register_modules switches renderers, so this is the illumination that was
    // active at creation. make_illum falls back to it.
    renderer->base_illum = orv_get_illum_api(scene);
    renderer->scene = scene;
    // The factories receive the renderer itself, so options, scene and base_illum are filled in
    // first. The owned_ pointers are the ones the destructor deletes; the plain ones are what the
    // rest of the code calls through.
    renderer->cameras = renderer->owned_cameras = orvRT_make_cameras(renderer);
    renderer->writers = renderer->owned_writers = orvRT_make_scene_writers(renderer);
    renderer->params = renderer->owned_params = orvRT_make_param_target(renderer);
    return renderer;
}

void set_engine_flags(orvScene* scene)
{
    orvOptions* options = engine_options(scene);
    if (!options) return;
    options->flags &= ~(ORV_OPTFLAG_2 | ORV_OPTFLAG_8);
    options->flags |= ORV_OPTFLAG_INTERACTIVE;
}

// A negative level means unset and gives 1, as does a missing record. An explicit 0 stays 0 and is
// not treated as unset.
int orvRT_realtime_indirect_depth(const orvRT_opt* options)
{
    return options && options->indirect_trace_level >= 0 ? options->indirect_trace_level : 1;
}

// Fails before changing anything when the renderer, its options or the engine options are missing.
// Some values flow from engine to renderer and others from record to engine, so the order of reads
// and writes below counts.
int begin(orvRT_renderer* r, orvScene* scene)
{
    if (!r || !r->options) return ORV_ERR_ARGUMENT;
    orvOptions* engine = engine_options(scene);
    if (!engine) return ORV_ERR_ARGUMENT;
    const orvRT_opt& o = *r->options;
    orvRT_render_job& job = r->render_job;

    r->brightness = engine->gain;
    r->gamma = engine->gamma;
    r->fast_updates = 0;
    if (orvRender* render = orv_get_scene_render(scene)) r->scene_interface = render->scene_interface();
    // Created once and kept if begin runs again. A caustics object already set in r->caustics
    // stays the active one, while the new one is still owned here.
    if (!r->owned_caustics) {
        r->owned_caustics = orvRT_make_caustics(r, 100000);
        if (!r->caustics) r->caustics = r->owned_caustics;
    }

    job.gi_quality = o.render_gi_quality;
    job.gi_cache_off = o.render_gi_cache_off != 0;
    engine->ground = o.ground_indirect_illumination != 0;
    engine->engine_display = o.animation_respect_ordering != 0;
    // A negative type means unset and becomes 0, which the extension choice below turns into
    // ".jpg".
    r->output_type = o.render_output_type < 0 ? 0 : o.render_output_type;
    // Unset (-1) is off: only a job that asks for alpha gets it.
    job.alpha = o.render_output_alpha > 0;
    job.gi_bounces = o.indirect_trace_level;

    // A file may hold chains or opposite pairs; adding the pairs one by one collapses them.
    r->mappings.create_mapping_lists();
    // The array is a flat list of name pairs. The test i + 1 < count drops an odd last entry: a
    // count of 5 reads pairs 0-1 and 2-3 and ignores entry 4. Pairs with a null name are skipped.
    if (o.material_mapping)
        for (int i = 0; i + 1 < o.material_mapping_count; i += 2)
            if (o.material_mapping[i] && o.material_mapping[i + 1])
                r->mappings.add_mapping(o.material_mapping[i], o.material_mapping[i + 1]);

    // Types 1 and 3 share ".tif", 2 is ".exr", and any other value falls through to ".jpg".
    const char* extension = (r->output_type == 1 || r->output_type == 3) ? ".tif"
                            : r->output_type == 2                         ? ".exr"
                                                                          : ".jpg";
    // Folder and scene name are the user's text: they are joined, never used as a format.
    const int number = r->preferences ? r->preferences->screenshotnumber : 0;
    const char* folder = r->preferences && r->preferences->screenshotsfolder ? r->preferences->screenshotsfolder : "";
    // The name sits in a fixed array that may be filled to its last byte, so the length search is
    // bounded by the array size rather than relying on a terminator.
    const std::size_t name_length = strnlen(engine->name, sizeof engine->name);
    // With folder "C:\shots", scene name "car", number 7 and output type 2 this gives
    // "C:\shots\car.7.exr".
    r->screenshot_name = std::string(folder) + "\\" + std::string(engine->name, name_length) + "." +
                         std::to_string(number) + extension;

    // The lower limits hold whatever the record says: a request for 1 sample becomes 4, and an
    // anti-aliasing level of 0 or -1 becomes 1.
    job.samples = std::max(o.render_samples, 4);
    job.anti_aliasing = std::max(static_cast<int>(o.render_anti_aliasing_level), 1);
    job.pixel_blur = o.render_filter_size;
    // Must be read before trace_level[0] is overwritten further down. Read later, the final render
    // would get the real-time bounce count instead of the engine's own.
    job.ray_bounces = engine->trace_level[0];
    job.threads = o.render_threads < 1 ? 0 : o.render_threads;
    // A size below 1 counts as unset and takes the engine's, separately for each side: a record of
    // 800 x 0 on a 640 x 480 engine gives 800 x 480.
    job.width = o.render_width < 1 ? engine->width : o.render_width;
    job.height = o.render_height < 1 ? engine->height : o.render_height;
    job.shadow_quality = o.render_shadow_quality;
    r->adjust_backplate = o.adjust_backplate != 0;
    job.sharp_texture_filtering = o.render_sharper_texture_filtering != 0;
    // From here on the engine itself traces at the real-time level; the former value of entry 0
    // lives on in job.ray_bounces. start_caustics and restart_caustics later copy entry 0 into
    // entry 2 again.
    engine->trace_level[0] = o.realtime_trace_level;
    engine->trace_level[2] = o.realtime_trace_level;
    job.progressive = o.use_realtime_renderer != 0;
    job.max_samples = o.max_frames;
    job.max_time = o.max_render_time;
    job.fps = o.fps;
    r->renderer_flag_61 = o.renderer_flag_61 != 0;
    job.region_enabled = o.region_rendering != 0;
    job.region_left = o.region[0];
    job.region_top = o.region[1];
    job.region_right = o.region[2];
    job.region_bottom = o.region[3];
    job.sharp_shadows = o.render_sharp_shadows != 0;
    job.depth_pass = o.render_depth != 0;
    job.normal_pass = o.render_normals != 0;
    job.render_layers = o.render_render_layers != 0;
    job.clown_pass = o.render_clown != 0;
    // A record without a unit (0) keeps the engine's: a zero unit would scale the scene away.
    if (o.meter_scale != 0.0f) engine->scene_unit = o.meter_scale;

    // Stamps a record that has no version yet. One that already carries a version keeps it.
    if (r->options->version == 0) r->options->version = static_cast<int>(r->version_code);

    // Also a flat list of pairs, here of integers handed to the engine two at a time. An odd last
    // value is ignored.
    if (o.render_layers)
        for (int i = 0; i + 1 < o.render_layer_int_count; i += 2)
            orv_object_render_layer_set(scene, o.render_layers[i], o.render_layers[i + 1]);

    job.turntable = o.no_wait != 0;
    job.animation = o.animation_rendering != 0;
    // Null strings in the record leave the job's present pattern, folder or video name alone
    // instead of clearing it.
    if (o.animation_filenames) job.frame_pattern = o.animation_filenames;
    job.start_time = o.animation_begin_time;
    job.end_time = o.animation_end_time;
    job.still_time = o.animation_set_time;
    job.frame_count = o.animation_number_of_frames;
    job.first_frame = o.animation_first_frame;
    job.last_frame = o.animation_last_frame;
    if (o.render_folder) job.output_folder = o.render_folder;
    job.caustics_quality = o.render_caustics_quality;
    if (o.video_filename) job.video_file = o.video_filename;
    job.video_format = o.video_format;
    job.create_video = o.video_output != 0;
    job.save_frames = o.frames_output != 0;

    // A height outside -1 to 1 is dropped to 0, not clamped: 1.5 becomes 0, while 1.0 and -1.0 are
    // kept.
    r->environment_height = (o.environment_height > 1.0f || o.environment_height < -1.0f) ? 0.0f
                                                                                          : o.environment_height;
    if (r->preferences) {
        // Zero or a negative number of seconds sets no deadline, and an earlier pause_deadline is
        // left as it was. The deadline is absolute, measured on the renderer's clock.
        int seconds = r->preferences->pauseafterseconds.load(std::memory_order_acquire);
        if (seconds > 0) r->pause_deadline = r->clock() + seconds;
    }
    r->environment_image = "none";
    return ORV_OK;
}

// Needs a camera and an installed "globillum" renderer and fails without them. With synchronous
// set, no real-time renderer is selected at the end, so "globillum" stays the one in use.
int register_modules(orvRT_renderer* r, orvScene* scene, bool synchronous)
{
    if (!r || !scene) return ORV_ERR_ARGUMENT;
    // Done before the camera is fetched, so that the environment check below looks at the restored
    // camera.
    if (r->cameras) r->cameras->restore_last_active();
    orvCamera* camera = orv_camera_get(scene);
    if (!camera) {
        orv_critical("No camera available?\n");
        return ORV_ERR_FAILED;
    }
    int answer = 0;
    // A missing or unsuitable environment shader is only reported; registration goes on.
    if (!camera->environment || !orv_call_info_shader(nullptr, camera->environment, ORV_ENV_REALTIME, &answer))
        orv_critical("Environment shader is not optimized for realtime\n");

    r->fast = make_illum(r, ORV_RT_ILLUM_FAST);
    r->gi = make_illum(r, ORV_RT_ILLUM_GI);

    // Built and added to the engine once. Later calls reuse it, and with it the frame buffer it
    // holds.
    if (!r->sampler) {
        r->sampler = new (std::nothrow) orvRT_image_sampler;
        if (!r->sampler) return ORV_ERR_MEMORY;
        r->sampler->renderer = r;
        r->sampler->frame = orvRT_make_framebuffer(r);
        orv_add_image_sampler(scene, r->sampler);
    }
    // The name index fixes the pairing: 0 is the fast illumination and 1 the GI one, both on the
    // real-time sampler. The selection at the end of this method relies on the same two indices.
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[0], r->fast, r->sampler);
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[1], r->gi, r->sampler);

    // Selecting this renderer is what makes the next two queries return its illumination and
    // sampler. Moved after the real-time selection below, they would no longer describe
    // "globillum".
    if (!orv_use_renderer(scene, "globillum")) {
        orv_warning("No illumination api installed\n");
        return ORV_ERR_FAILED;
    }
    r->gi_illum = orv_get_illum_api(scene);
    orvImage_sampler* engine_sampler = orv_get_image_sampler(scene);
    if (!engine_sampler) orv_warning("No image rendering module installed???\n");
    r->mode_1 = make_illum(r, ORV_RT_ILLUM_MODE_1);
    r->mode_2 = make_illum(r, ORV_RT_ILLUM_MODE_2);
    if (!r->progressive_sampler) r->progressive_sampler = orvRT_install_progressive_sampler(scene, r);

    r->sharp_shadows_illum = make_illum(r, ORV_RT_ILLUM_SHARP_SHADOWS);
    // Final renders take their passes from the progressive sampler (time limit, stop after
    // any pass, running means of the passes); the engine's sampler stands in without it.
    orvImage_sampler* final_sampler = r->progressive_sampler ? r->progressive_sampler : engine_sampler;
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[2], r->sharp_shadows_illum, final_sampler);
    r->advanced = make_illum(r, ORV_RT_ILLUM_ADVANCED);
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[3], r->advanced, final_sampler);
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[4], r->gi, r->progressive_sampler);
    orv_add_renderer(scene, ORV_RT_RENDERER_NAMES[5], r->fast, r->progressive_sampler);

    if (!synchronous) {
        // detailed_indirect, current and the engine's selected renderer have to agree, so all
        // three are derived from this one option.
        bool gi = r->options && r->options->detailed_indirect_illumination != 0;
        r->detailed_indirect = gi;
        r->current = gi ? r->gi : r->fast;
        orv_use_renderer(scene, ORV_RT_RENDERER_NAMES[gi ? 1 : 0]);
    }
    return ORV_OK;
}

// The destructor does not delete the samplers, so they are released here. Both pointers are reset,
// which makes a second call harmless and lets register_modules build them anew.
void free_sampler(orvRT_renderer* r)
{
    if (!r) return;
    delete r->progressive_sampler;
    r->progressive_sampler = nullptr;
    if (!r->sampler) return;
    delete r->sampler->frame;
    if (r->frame_buffer == r->sampler->frame) r->frame_buffer = nullptr;
    delete r->sampler;
    r->sampler = nullptr;
}

void destroy(orvRT_renderer* r)
{
    delete r;
}

// ---- the "rtrt" image sampler ----------------------------------------------------------------

int orvRT_image_sampler::render(orvScene* scene)
{
    if (!renderer || !frame) {
        orv_critical("The real-time frame buffer is not part of this build\n");
        return ORV_ERR_UNSUPPORTED;
    }
    renderer->attach_frame_buffer(frame);
    return frame->start_threads(scene);
}

// Null detaches the frame buffer and leaves fast_updates unchanged. A later change of brightness
// or gamma reaches the display table only when it is built again.
void orvRT_renderer::attach_frame_buffer(orvRT_frame_target* frame)
{
    frame_buffer = frame;
    if (!frame) return;
    bool interleaved = options && options->fast_updates != 0;
    frame->set_interleaved(interleaved);
    fast_updates = interleaved;
    frame->build_display_table(brightness, gamma);
}

// ---- caustics --------------------------------------------------------------------------------

void orvRT_renderer::start_caustics(orvScene* scene)
{
    if (!caustics || caustics->running()) return;
    if (orvOptions* o = engine_options(scene)) o->trace_level[2] = o->trace_level[0];
    caustics->start(true);
}

void orvRT_renderer::restart_caustics(orvScene* scene)
{
    if (!caustics) return;
    if (caustics->running()) caustics->request_stop();
    if (orvOptions* o = engine_options(scene)) o->trace_level[2] = o->trace_level[0];
    caustics->start(false);
}

// Acts only on a run in progress, so it never starts caustics that were off. Unlike the two
// methods above, it leaves the trace levels alone.
void orvRT_renderer::rebuild_caustics()
{
    if (!caustics || !caustics->running()) return;
    caustics->request_stop();
    caustics->start(true);
}

// Unlike rebuild_caustics this also shuts the worker down, and it does so without asking whether a
// run is in progress.
void orvRT_renderer::stop_caustics()
{
    if (!caustics) return;
    caustics->request_stop();
    caustics->shutdown();
}

void orvRT_renderer::discard(orvRT_command* c)
{
    // What a command owns depends on its code, so a new command with an owned payload needs a case
    // here, or the payload leaks when it is dropped. Codes that are not listed free only the
    // command itself.
    switch (c->code) {
    case ORV_CMD_SET_ACTIVE_CAMERA:
        if (cameras) cameras->free_record(static_cast<PCameraRecord*>(c->as<orvRT_payload_pointers>().first));
        break;
    // This payload owns two things, a camera record and a text, and both have to be freed.
    case ORV_CMD_SET_CAMERA:
        if (cameras) cameras->free_record(static_cast<PCameraRecord*>(c->as<orvRT_payload_text>().record));
        orv_free(c->as<orvRT_payload_text>().text);
        break;
    case ORV_CMD_USE_CAMERA: case ORV_CMD_REMOVE_CAMERA: case ORV_CMD_SET_CAMERA_ENVIRONMENT:
    case ORV_CMD_BACKGROUND_RENDER: case ORV_CMD_QUEUE_RENDER: case ORV_CMD_SAVE_SCENE: case ORV_CMD_EXPORT_OBJ:
    case ORV_CMD_MARK_MATERIALS_BY_NAME: case ORV_CMD_UNMARK_MATERIALS_BY_NAME: case ORV_CMD_SET_BACKPLATE:
    case ORV_CMD_SET_ENVIRONMENT_IMAGE:
        orv_free(c->as<orvRT_payload_text>().text);
        break;
    // The parameter list belongs to the command in both cases, whether it was queued to be applied
    // or to be freed.
    case ORV_CMD_APPLY_MODULE_PARAMS: case ORV_CMD_FREE_MODULE_PARAMS:
        if (params && c->as<orvRT_payload_pointers>().first)
            params->free_list(static_cast<orvRT_param_list*>(c->as<orvRT_payload_pointers>().first));
        break;
    case ORV_CMD_FREE_MATERIAL_PARAMS:
        // An applied tree stays its sender's, who frees it with a command of its own.
        if (params && c->as<orvRT_payload_pointers>().first)
            params->free_tree(static_cast<orvRT_param_tree*>(c->as<orvRT_payload_pointers>().first));
        break;
    default:
        break;
    }
    orvRT_command_free(c);
}

// Has an effect only when focused caustics are enabled for final renders. The maps are prepared
// first and exchanged second.
void orvRT_renderer::prepare_final_caustics()
{
    if (!caustics || !options || !options->render_focused_caustics) return;
    caustics->prepare_final();
    caustics->exchange_maps();
}

void orvRT_renderer::finish_caustics()
{
    if (!caustics || !caustics->running()) return;
    caustics->finish_batch();
    // Asked again because the run may have ended while the batch was finishing; the maps are
    // swapped only if it is still going.
    if (caustics->running()) caustics->swap_maps();
}

// ---- posting ---------------------------------------------------------------------------------

void orvRT_renderer::post(orvRT_command* command, bool caller_holds_lock)
{
    if (!command) return;
    if (!caller_holds_lock) orv_lock(command_lock);
    list_a.append(command);
    // Set after the append and inside the lock, so that a thread which sees the flag and then
    // takes the lock finds the command in the list.
    list_a_queued.store(1, std::memory_order_release);
    if (!caller_holds_lock) orv_unlock(command_lock);
}

// The caller must hold command_lock. That also lets it fill in the payload after this returns,
// since the command is already queued but list readers under the lock cannot see it yet. Returns
// null, with nothing queued, when no command could be allocated.
orvRT_command* orvRT_renderer::post_locked(int code)
{
    orvRT_command* command = orvRT_command_alloc();
    if (!command) return nullptr;
    command->code = code;
    list_a.append(command);
    list_a_queued.store(1, std::memory_order_release);
    return command;
}

void orvRT_renderer::post_worker(orvRT_command* command, bool lock)
{
    if (!command) return;
    if (lock) orv_lock(command_lock);
    list_b.append(command);
    list_b_queued.store(1, std::memory_order_release);
    if (lock) orv_unlock(command_lock);
}

bool orvRT_renderer::has_work() const
{
    return pending_settings.load(std::memory_order_acquire) != 0 ||
           list_a_queued.load(std::memory_order_acquire) || list_b_queued.load(std::memory_order_acquire);
}

// ---- threads and waits -----------------------------------------------------------------------

void orvRT_renderer::threads_started()
{
    threads_running.store(1, std::memory_order_release);
}

// Walks the lists without the lock, so no other thread may be posting or dispatching by now. The
// destructor calls it once the caustics worker has ended.
void orvRT_renderer::discard_queued()
{
    // Commands that never ran still own their texts; their acknowledgements are given so
    // that no waiter is left behind.
    threads_ended();
    for (orvRT_command_list* list : {&list_a, &list_b}) {
        for (orvRT_command* c = list->head; c;) {
            // Read before discard, which frees the command.
            orvRT_command* next = c->next;
            discard(c);
            c = next;
        }
        list->head = list->tail = nullptr;
    }
}

void orvRT_renderer::threads_ended()
{
    threads_running.store(0, std::memory_order_release);
    // Whoever waits for an acknowledgement gets it now: no dispatch will give it any more.
    // The commands stay queued and run when the threads start again.
    if (!command_lock) return;
    orv_lock(command_lock);
    for (orvRT_command_list* list : {&list_a, &list_b})
        for (orvRT_command* c = list->head; c; c = c->next)
            if (c->code == ORV_CMD_ACKNOWLEDGE || c->code == ORV_CMD_SWAP_PHOTON_MAPS_QUIET)
                if (std::atomic<int>* word = c->as<orvRT_payload_acknowledge>().word) {
                    // The command stays queued while the waiter returns and its stack word
                    // disappears. Without this reset, a later dispatch would write into dead
                    // memory.
                    c->as<orvRT_payload_acknowledge>().word = nullptr;
                    word->store(1, std::memory_order_release);
                }
    orv_unlock(command_lock);
}

// Returns at once when nothing is pending. Otherwise it queues an acknowledgement behind the
// waiting commands, so that a waiter learns when list A has been worked through up to that point.
// The caller is not told whether the wait succeeded.
void orvRT_renderer::refresh(bool wait)
{
    std::atomic<int> acknowledged{0};
    orv_lock(command_lock);
    if (!has_work()) {
        orv_unlock(command_lock);
        return;
    }
    // Without a wait nobody reads the word, and it would not outlive this call: the command
    // carries none.
    orvRT_command* command = post_locked(ORV_CMD_ACKNOWLEDGE);
    // The word is set after queueing but under the same lock, so the command cannot be run without
    // it.
    if (command && wait) command->as<orvRT_payload_acknowledge>().word = &acknowledged;
    orv_unlock(command_lock);
    if (frame_buffer) frame_buffer->abort_pass();
    suppress_next_frame.store(1, std::memory_order_release);
    if (!command || !wait) return;
    wait_for([&] { return acknowledged.load(std::memory_order_acquire) != 0; }, 5, "refresh");
    if (!acknowledged.load(std::memory_order_acquire)) {
        // The word lives on this stack: the command must not write it after we return.
        orv_lock(command_lock);
        for (orvRT_command* c = list_a.head; c; c = c->next)
            if (c->code == ORV_CMD_ACKNOWLEDGE && c->as<orvRT_payload_acknowledge>().word == &acknowledged)
                c->as<orvRT_payload_acknowledge>().word = nullptr;
        orv_unlock(command_lock);
    }
}

// Returns the state from before the call; with both arguments false it is a plain query. If both
// are true, set wins: a flag of 0 returns false, ends as 1, and the change counter rises by one,
// not two. The mutex keeps the read and the write together as one step between callers.
bool orvRT_renderer::change_modified(bool clear, bool set)
{
    std::lock_guard<std::mutex> hold(modified_lock);
    const bool was = modified.load(std::memory_order_acquire) != 0;
    if (clear || set) modified_changes.fetch_add(1, std::memory_order_acq_rel);
    if (clear) modified.store(0, std::memory_order_release);
    if (set) modified.store(1, std::memory_order_release);
    return was;
}

// Unlike refresh, this waits even when nothing else is queued and reports whether the
// acknowledgement came. It also leaves the running pass and the next frame alone.
bool orvRT_renderer::sync()
{
    std::atomic<int> acknowledged{0};
    // Without a running render thread nobody would give the acknowledgement, so the call returns
    // instead of waiting.
    if (!threads_running.load(std::memory_order_acquire)) {
        orv_warning("sync: no render thread runs, not waiting\n");
        return false;
    }
    orvRT_command* command = orvRT_command_alloc();
    if (!command) return false;
    command->code = ORV_CMD_ACKNOWLEDGE;
    command->as<orvRT_payload_acknowledge>().word = &acknowledged;
    post(command);
    bool given = wait_for([&] { return acknowledged.load(std::memory_order_acquire) != 0; }, 5, "sync");
    if (!given) {
        orv_lock(command_lock);
        for (orvRT_command* c = list_a.head; c; c = c->next)
            if (c->code == ORV_CMD_ACKNOWLEDGE && c->as<orvRT_payload_acknowledge>().word == &acknowledged)
                c->as<orvRT_payload_acknowledge>().word = nullptr;
        orv_unlock(command_lock);
    }
    return given;
}

bool orvRT_renderer::park(int interval_ms, const char* what)
{
    orv_lock(command_lock);
    // Cleared before the command is queued, so that a 1 left from an earlier park is not taken for
    // the answer to this one.
    parked.store(0, std::memory_order_release);
    orvRT_command* command = post_locked(ORV_CMD_PARK);
    orv_unlock(command_lock);
    if (!command) return false;
    return wait_for([this] { return parked.load(std::memory_order_acquire) != 0; }, interval_ms, what);
}

// ---- frame rate ------------------------------------------------------------------------------

void orvRT_renderer::record_frame(int passes)
{
    double now = clock();
    int n = measurements;
    if (n > 0) {
        double dt = now - last_measurement;
        if (n < 16)
            mean_frame_time = (dt + (n - 1) * mean_frame_time) / n;
        else
            mean_frame_time = 0.0625 * dt + 0.9375 * mean_frame_time;
        // Skips the division when the clock has not advanced; the last published rate then stays.
        if (mean_frame_time > 0.0)
            frame_rate.store(static_cast<float>(passes / mean_frame_time), std::memory_order_release);
    }
    last_measurement = now;
    measurements = n + 1;
}

void orvRT_renderer::reset_frame_rate()
{
    // The next record_frame starts a new average and ignores the gap since the last one.
    // frame_rate keeps its old value until the call after that.
    measurements = 0;
}

// ---- environment -----------------------------------------------------------------------------

void orvRT_renderer::read_environment_state(orvShader* shader)
{
    if (!shader) return;
    orvEnvironment_state* state = nullptr;
    // A failed call or a null state leaves the previous values untouched, so the fields are not
    // half updated.
    if (!orv_call_info_shader(nullptr, shader, ORV_ENV_STATE, &state) || !state) return;
    // The matrix is optional; without one the renderer keeps the matrix it had while the other
    // fields are still refreshed.
    if (state->matrix) matrix = *state->matrix;
    environment_size = state->size;
    std::copy(state->background_color, state->background_color + 3, background_colour);
    std::copy(state->shadow_color, state->shadow_color + 3, shadow_colour);
    environment_visible = state->env_visible != 0;
    backplate_visible = state->backplate_visible != 0;
    environment_gamma = state->gamma;
    environment_brightness = state->brightness;
    flatten_ground = state->flatten_ground != 0;
    shadow_quality = state->shadow_quality;
    ground_reflections = state->ground_reflections != 0;
    ground_size = state->ground_size;
    ground_shadows = state->ground_shadows != 0;
    sharp_shadows = state->sharp_shadows != 0;
    environment_flag = static_cast<std::uint8_t>(state->flag);
    environment_height = state->height;
}

// Per-scene state of the core: options, repositories, status, progress, mode, stop and
// save requests, icons, the no-load list and the orv_info queries.
#include "scene_data.h"
#include "tiles/tile_queue.h"

#include <cstring>

namespace {
// Runs f and turns any exception into a log line and the given failure value, so none leaves the
// public functions. The failure parameter has f's return type, which cannot be void; that is why
// lambdas with nothing to report return 0.
template <typename F>
auto guarded(const char* what, F f, decltype(f()) failure) -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception& e) {
        orv_critical("%s: %s\n", what, e.what());
    } catch (...) {
        orv_critical("%s failed\n", what);
    }
    return failure;
}
}  // namespace


void orv_options_defaults(orvOptions* o)
{
    if (!o) return;
    // Everything not set below starts as 0 and the character arrays as empty strings. This must
    // come first, as it would wipe any default set before it.
    std::memset(o, 0, sizeof(*o));
    o->width = 640;
    o->height = 480;
    o->samples = 4;
    o->samples_after = 1;
    o->jitter = 0.5f;
    o->feature_size = 1.0f;
    o->filter_width = 1.5f;
    for (float& c : o->contrast) c = 0.01f;
    o->gain = 1.0f;
    o->gamma = 1.0f;
    o->block_size = 32;
    for (int& r : o->region) r = -1;
    // One render thread per processor; the worker pool in engine.cpp asks for the processor count
    // itself and does not follow this option.
    o->thread_count = orv_processor_count();
    o->texture_filter = 3;
    o->texture_scale = 1.0f;
    o->channel_count = 3;
    o->preview_cell_size = 8;
    o->sample_stride = 3;
    o->display_exposure = 1.0f;
    o->floats_per_pixel = 3;
    o->scene_scale = 1.0f;
    o->subpixels = 1;
    o->fallback_tile_size = 32;
    for (float& w : o->contrast_weights) w = 1.0f;
    o->time_samples = 1;
    o->shutter_close = 1.0f;
    o->trace_level[0] = 6;
    o->trace_level[1] = 1;
    o->trace_level[2] = 6;
    o->ray_offset = 1.0f;
    o->sampling_word = 1;
    o->sampling_factor = 1.0f;
    o->unit_scale = 1.0f;
    o->ambient_precision = 0.15f;
    o->ambient_complexity = 1.0f;
    o->ambient_feature_size = 1.0f;
    o->cycle = 1.0f;
    // 0.04 seconds, one frame at 25 frames per second.
    o->frame_duration = 1.0f / 25.0f;
    o->max_diffuse_bounces = 4;
    o->max_depth = 16;
    o->caustic_estimate = 50;
    o->global_estimate = 200;
    o->volume_estimate = 50;
    o->accuracy = 0.2f;
    o->density = 1.0f;
    o->spacing = 1.0f;
    o->max_spacing = 100.0f;
    o->emission_stop = 1000000;
    for (int& n : o->photon_count) n = -1;
    o->direct_cache_scale = 1.0f;
    o->pixel_samples = 1;
    o->visual_resolution = 0.5f;
    o->scene_unit = 1.0f;
    o->shadow_mode = 's';
    std::strcpy(o->filter, "gauss");
}

orvOptions* orv_options_get(orvScene* scene)
{
    return scene ? &scene->options : nullptr;
}

// Takes over a whole record, then repairs it in place. Values out of range are raised, not
// refused: a width of 0 or -5 becomes 1 and the call still returns ORV_OK.
int orv_options_update(orvScene* scene, const orvOptions* record)
{
    if (!scene || !record) return ORV_ERR_ARGUMENT;
    // The scene's own record is a valid argument and needs no copy; memcpy onto itself would be
    // undefined behaviour.
    if (record != &scene->options) std::memcpy(&scene->options, record, sizeof(orvOptions));
    orvOptions& o = scene->options;
    // Keep the values later stages divide by or size buffers with in their domain.
    if (o.width < 1) o.width = 1;
    if (o.height < 1) o.height = 1;
    if (o.thread_count < 1) o.thread_count = 1;
    if (o.sample_stride < 1) o.sample_stride = 1;
    // A caller's record may fill these arrays to the last byte. Ending them here keeps later
    // string reads inside the array, at the cost of the last character.
    o.filter[sizeof(o.filter) - 1] = '\0';
    o.name[sizeof(o.name) - 1] = '\0';
    o.photon_map_file[sizeof(o.photon_map_file) - 1] = '\0';
    o.ambient_file[sizeof(o.ambient_file) - 1] = '\0';
    return ORV_OK;
}

// For callers that edited the options in place through the pointer from orv_options_get: it copies
// nothing and only applies the limits of orv_options_update.
int orv_render_update(orvScene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    return orv_options_update(scene, &scene->options);
}

// Returns pointers into the live scene, not copies, so they show later changes and end with the
// scene. The code decides the type behind the pointer: int for the thread count, image size and
// frame, double for scene size, position and box.
void* orv_info(orvScene* scene, int code)
{
    if (!scene) return nullptr;
    switch (code) {
    case ORV_INFO_CAMERA_POSITION: return scene->camera_position;
    case ORV_INFO_THREAD_COUNT: return &scene->options.thread_count;
    case ORV_INFO_IMAGE_WIDTH: return &scene->options.width;
    case ORV_INFO_IMAGE_HEIGHT: return &scene->options.height;
    case ORV_INFO_SCENE_SIZE: return &scene->scene_size;
    case ORV_INFO_FRAME: return &scene->options.frame;
    // The list's head itself, not the address of the member, so a scene without lights gives null
    // just as an unknown code does.
    case ORV_INFO_LIGHTS: return scene->lights;
    case ORV_INFO_OPTIONS: return &scene->options;
    case ORV_INFO_CAMERA_MATRIX: return &scene->camera_matrix;
    case ORV_INFO_SCENE_BOX: return scene->scene_box;
    default: return nullptr;
    }
}

// Copies the answer into out and returns 1, or returns 0 and leaves out untouched. The caller must
// supply room for the code's type: 3 doubles for the camera position, 6 for the scene box, one
// pointer for lights or options.
int orv_info(orvScene* scene, int code, void* out)
{
    if (!scene || !out) return 0;
    switch (code) {
    case ORV_INFO_CAMERA_POSITION: std::memcpy(out, scene->camera_position, sizeof(scene->camera_position)); return 1;
    case ORV_INFO_THREAD_COUNT:
    case ORV_INFO_IMAGE_WIDTH:
    case ORV_INFO_IMAGE_HEIGHT:
    // The call with two arguments picks the overload returning a pointer, so this is no recursion.
    // All four codes refer to an int there, which makes the cast right; a code of another type
    // must not join this group.
    case ORV_INFO_FRAME: *static_cast<int*>(out) = *static_cast<int*>(orv_info(scene, code)); return 1;
    case ORV_INFO_SCENE_SIZE: *static_cast<double*>(out) = scene->scene_size; return 1;
    case ORV_INFO_LIGHTS: *static_cast<orvLight**>(out) = scene->lights; return 1;
    case ORV_INFO_OPTIONS: *static_cast<orvOptions**>(out) = &scene->options; return 1;
    case ORV_INFO_CAMERA_MATRIX: *static_cast<orvMatrix*>(out) = scene->camera_matrix; return 1;
    case ORV_INFO_SCENE_BOX: std::memcpy(out, scene->scene_box, sizeof(scene->scene_box)); return 1;
    default: return 0;
    }
}

// Answers a single code, the one whose result is a pair of ints; any other code gives 0.
int orv_info(orvScene* scene, int code, int* first, int* second)
{
    if (!scene || !first || !second || code != ORV_INFO_MAX_TILE_SIZE) return 0;
    return orv_tiles_size(scene, first, second) ? 1 : 0;
}

void* orv_info(orvRay* ray, int code)
{
    if (!ray || !ray->scene) return nullptr;
    // Shading asks for lights on a ray and adds the emitting objects itself
    // (orv_get_emissive_objects), so a ray's list leaves out the lights on objects.
    if (code == ORV_INFO_LIGHTS) return ray->scene->ray_lights;
    // Apart from the lights, a ray gives the same answers as its scene.
    return orv_info(ray->scene, code);
}

// Finds or creates: every open of the same name on a scene returns the same record, which is how
// callers share data by name. The map holds unique_ptrs, so the address stays the same as more
// names are added.
orvRepository* orv_repository_open(orvScene* scene, const char* name)
{
    if (!scene || !name) return nullptr;
    return guarded("orv_repository_open", [&]() -> orvRepository* {
        std::lock_guard<std::mutex> lock(scene->mutex);
        auto& slot = scene->repositories[name];
        // Indexing the map inserts an empty slot first. If creating the record then fails, the
        // empty slot stays behind and the next open fills it.
        if (!slot) {
            slot = std::make_unique<orvRepository>();
            slot->scene = scene;
            slot->name = name;
        }
        return slot.get();
    }, nullptr);
}

void* orv_repository_get_pointer(orvRepository* repository)
{
    return repository ? repository->pointer : nullptr;
}

void orv_repository_set_pointer(orvRepository* repository, void* pointer)
{
    // Storing the pointer already held changes nothing, so a record made by the engine keeps its
    // release function and is still freed with the scene.
    if (!repository || repository->pointer == pointer) return;
    // The caller takes the slot over, and with it the record it replaces (it may still hold
    // that record; freeing it here could pull it from under its feet).
    repository->release = nullptr;
    repository->pointer = pointer;
}

void orv_repository_set_owned(orvRepository* repository, void* pointer, void (*release)(void*))
{
    if (!repository) return;
    // The old record is freed only if the engine owned it and it is really being replaced. Without
    // the last test, registering the same pointer again would free the record about to be kept.
    if (repository->release && repository->pointer && repository->pointer != pointer)
        repository->release(repository->pointer);
    repository->pointer = pointer;
    repository->release = release;
}

void orv_repository_close(orvRepository*)
{
    // The scene owns its repositories; they live until the scene ends.
}

int orv_get_status(orvScene* scene, orvStatus_info* out)
{
    if (!scene || !out) return ORV_ERR_ARGUMENT;
    // Clearing first also terminates the text: the strncpy below writes at most size - 1
    // characters.
    std::memset(out, 0, sizeof(*out));
    out->memory = orv_memory_in_use();
    out->fraction = scene->progress.load();
    {
        // mode is a string and render_time a plain double, so both are read under the lock;
        // progress is atomic and needs none.
        std::lock_guard<std::mutex> lock(scene->mutex);
        std::strncpy(out->text, scene->mode.c_str(), sizeof(out->text) - 1);
        out->time = scene->render_time;
    }
    out->threads = scene->options.thread_count;
    const double now = orv_get_time();
    out->elapsed = now - scene->start_time;
    // The estimate follows the rate measured over this piece of work; before any of it is
    // done there is no rate, and no estimate.
    out->remaining = -1.0;
    const double since = scene->progress_since.load(std::memory_order_acquire);
    const double f = out->fraction;
    // Time spent times the ratio of work left to work done. Begun at 100 s, now 130 s, at 0.25: 30
    // * 0.75 / 0.25 = 90 s left. At 0 this would divide by zero, and at 1 nothing is left, so in
    // both cases -1 stands for no estimate.
    if (since > 0.0 && f > 0.0 && f < 1.0 && now > since) out->remaining = (now - since) * (1.0 - f) / f;
    return ORV_OK;
}

void orv_progress_set(orvScene* scene, float fraction)
{
    if (!scene) return;
    // Written as a negated test so that NaN, for which every comparison is false, becomes 0 as
    // well; "fraction < 0" would let it through.
    if (!(fraction >= 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    // Every piece of work (a phase, a frame) starts its progress at 0: the rate is measured
    // from there.
    if (fraction == 0.0f) scene->progress_since.store(orv_get_time(), std::memory_order_release);
    scene->progress.store(fraction);
}

float orv_progress_get(orvScene* scene)
{
    return scene ? scene->progress.load() : 0.0f;
}

// Null and the empty string both mean no mode, and orv_mode_get reports either as null.
void orv_mode_set(orvScene* scene, const char* mode)
{
    if (!scene) return;
    guarded("orv_mode_set", [&] {
        std::lock_guard<std::mutex> lock(scene->mutex);
        scene->mode = mode ? mode : "";
        return 0;
    }, 0);
}

const char* orv_mode_get(orvScene* scene)
{
    if (!scene) return nullptr;
    std::lock_guard<std::mutex> lock(scene->mutex);
    // The text stays valid until the next orv_mode_set.
    return scene->mode.empty() ? nullptr : scene->mode.c_str();
}

// Only raises a flag; work ends when the code doing it next asks orv_stop_requested. The flag
// stays up until cleared, so it must be cleared before new work starts. Release here and acquire
// there make what the requester wrote beforehand visible to whoever sees the flag.
void orv_stop_request(orvScene* scene)
{
    if (scene) scene->stop.store(1, std::memory_order_release);
}
int orv_stop_requested(orvScene* scene)
{
    return scene ? scene->stop.load(std::memory_order_acquire) : 0;
}
void orv_stop_request_clear(orvScene* scene)
{
    if (scene) scene->stop.store(0, std::memory_order_release);
}
// Works like the stop flag: reading it does not reset it, so whoever serves the request has to
// clear it or it will be seen again.
void orv_save_request(orvScene* scene)
{
    if (scene) scene->save.store(true, std::memory_order_release);
}
void orv_save_request_clear(orvScene* scene)
{
    if (scene) scene->save.store(false, std::memory_order_release);
}
bool orv_save_requested(orvScene* scene)
{
    return scene && scene->save.load(std::memory_order_acquire);
}
void orv_rendering_done(orvScene* scene, bool done)
{
    if (scene) scene->done.store(done, std::memory_order_release);
}
bool orv_rendering_is_done(orvScene* scene)
{
    return scene && scene->done.load(std::memory_order_acquire);
}
// A plain double, not an atomic, hence the lock here and in the getter.
void orv_set_render_time(orvScene* scene, double seconds)
{
    if (!scene) return;
    std::lock_guard<std::mutex> lock(scene->mutex);
    scene->render_time = seconds;
}
double orv_get_render_time(orvScene* scene)
{
    if (!scene) return 0.0;
    std::lock_guard<std::mutex> lock(scene->mutex);
    return scene->render_time;
}
bool orv_network_rendering_done(orvScene* scene)
{
    return scene && scene->network_done.load(std::memory_order_acquire);
}

// Names go into a set and are matched exactly, with no change of case or path: "a/b" does not
// block "b". Adding a name twice stores it once, so a single removal lifts the block.
void orv_no_load_shared_library(orvScene* scene, const char* module)
{
    if (!scene || !module) return;
    guarded("orv_no_load_shared_library", [&] {
        std::lock_guard<std::mutex> lock(scene->mutex);
        scene->no_load.insert(module);
        return 0;
    }, 0);
}

void orv_remove_no_load_shared_library(orvScene* scene, const char* module)
{
    if (!scene || !module) return;
    std::lock_guard<std::mutex> lock(scene->mutex);
    scene->no_load.erase(module);
}

bool orv_shared_library_blocked(orvScene* scene, const char* module)
{
    if (!scene || !module) return false;
    std::lock_guard<std::mutex> lock(scene->mutex);
    return scene->no_load.count(module) != 0;
}

void orv_application_path_set(orvScene* scene, const char* home_folder)
{
    if (!scene || !home_folder) return;
    guarded("orv_application_path_set", [&] {
        std::lock_guard<std::mutex> lock(scene->mutex);
        scene->application_path = home_folder;
        return 0;
    }, 0);
}

// Until a path is set this gives ".", the scene's initial value. The pointer refers to the scene's
// own string and is good until the next orv_application_path_set.
const char* orv_application_path_get(orvScene* scene)
{
    if (!scene) return nullptr;
    std::lock_guard<std::mutex> lock(scene->mutex);
    return scene->application_path.c_str();
}

// Copies the bytes, so the caller may free its buffer afterwards. A size of 0 is valid, even with
// null data, and removes the icon.
int orv_icon_set(orvScene* scene, const unsigned char* data, int size)
{
    if (!scene || (size > 0 && !data) || size < 0) return ORV_ERR_ARGUMENT;
    return guarded("orv_icon_set", [&] {
        std::lock_guard<std::mutex> lock(scene->mutex);
        scene->icon.assign(data, data + size);
        return ORV_OK;
    }, ORV_ERR_MEMORY);
}

const unsigned char* orv_icon_get(orvScene* scene, int* size)
{
    // Zeroed before any check, so a null scene or a missing icon leaves the caller with a size of
    // 0 to go with the null pointer.
    if (size) *size = 0;
    if (!scene) return nullptr;
    std::lock_guard<std::mutex> lock(scene->mutex);
    if (scene->icon.empty()) return nullptr;
    if (size) *size = static_cast<int>(scene->icon.size());
    // Points into the scene's own buffer, which the next orv_icon_set may move or overwrite.
    return scene->icon.data();
}

// Reading does not clear the error; it stays until it is replaced or cleared. The pointer is good
// until then.
const char* orv_error_get(orvScene* scene)
{
    if (!scene) return nullptr;
    std::lock_guard<std::mutex> lock(scene->mutex);
    return scene->error.empty() ? nullptr : scene->error.c_str();
}

void orv_error_set(orvScene* scene, const char* text)
{
    if (!scene) return;
    guarded("orv_error_set", [&] {
        std::lock_guard<std::mutex> lock(scene->mutex);
        scene->error = text ? text : "";
        return 0;
    }, 0);
}

void orv_error_clear(orvScene* scene)
{
    // A null text is stored as the empty string, which orv_error_get reports as no error.
    orv_error_set(scene, nullptr);
}

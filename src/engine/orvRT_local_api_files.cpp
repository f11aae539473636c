// File operations of the local render API: saving the scene and exporting OBJ through the
// render thread, screenshots, material files, the stored render job, and the environment
// and backplate images with their transform.
#include "engine/orvRT_local_api.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <orv/orvrender.h>

#include "engine/orvRT_background.h"
#include "engine/orvRT_cameras.h"
#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_material_file.h"
#include "engine/orvRT_preferences.h"
#include "engine/orvRT_render_offline.h"
#include "engine/orvRT_renderer.h"

namespace {

// Longer paths than the system takes are refused, never cut.
constexpr std::size_t MAX_PATH_LENGTH = 4095;

// Returns null when no command could be allocated. post ignores null, so a request without a
// payload can be posted in one line, while callers that fill a payload must check first.
orvRT_command* command(int code)
{
    orvRT_command* c = orvRT_command_alloc();
    if (c) c->code = code;
    return c;
}

// Accepts only a dot followed by exactly three characters, in upper or lower case: "shot.JPG" has
// size 8 and its dot at 4, so the difference is 4 and it passes, while "shot.jpeg" gives 5 and
// fails.
bool ends_with_jpg(const std::string& path)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4) return false;
    const char* e = path.c_str() + dot + 1;
    // tolower is defined only for unsigned char values and EOF, so the cast keeps bytes above 127
    // from reaching it as negative numbers.
    return std::tolower(static_cast<unsigned char>(e[0])) == 'j' &&
           std::tolower(static_cast<unsigned char>(e[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(e[2])) == 'g';
}

// Both kinds of slash count as separators, whatever the platform. A path without one comes back
// whole, and a path that ends in one gives an empty string.
std::string file_name_part(const std::string& path)
{
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Two sources count as busy: the renderer's saving flag, raised by write_scene_through_queue, and
// the API's own flag from set_busy. Without a renderer the answer is false.
bool orvRT_local_api::is_busy()
{
    if (!queue_ready("is_busy")) return false;
    return renderer->saving.load(std::memory_order_acquire) != 0 || busy != 0;
}

// Returns the state from before the call, so that a caller can put it back afterwards instead of
// clearing a flag that somebody else had raised.
bool orvRT_local_api::set_busy(bool on)
{
    bool previous = busy != 0;
    busy = on ? 1 : 0;
    return previous;
}

// Shared path of save_scene and export_obj, which differ only in the command code. The call
// returns once the command is queued, so the file is not necessarily written by then, and refusals
// are reported through the log alone.
void orvRT_local_api::write_scene_through_queue(const char* operation, const char* path, int code)
{
    if (!queue_ready(operation)) return;
    if (is_busy()) {
        orv_warning("Busy\n");
        return;
    }
    if (!path) {
        orv_warning("Missing filename\n");
        return;
    }
    orvRT_command* c = command(code);
    char* text = c ? orvRT_command_text(path) : nullptr;
    // One test covers both allocations, because text stays null when c is null. A command that was
    // never posted still belongs to this method and has to be freed here.
    if (!text) {
        if (c) orvRT_command_free(c);
        orv_error("Out of memory\n");
        return;
    }
    c->as<orvRT_payload_text>() = {text, nullptr, 0};
    // The flags go up before the command is queued. From this point is_busy answers true, so a
    // second save, an export or clear_scene is refused while this one waits.
    renderer->saving.store(1, std::memory_order_release);
    renderer->long_operation.store(1, std::memory_order_release);
    post(c);
}

void orvRT_local_api::save_scene(const char* path) { write_scene_through_queue("save_scene", path, ORV_CMD_SAVE_SCENE); }

void orvRT_local_api::export_obj(const char* path) { write_scene_through_queue("export_obj", path, ORV_CMD_EXPORT_OBJ); }

// ---- screenshots -----------------------------------------------------------------------------

bool orvRT_local_api::save_screenshot(const char* name, bool add_camera, const unsigned char* pixels)
{
    // Pixels passed in by the caller are taken to have the size in the engine options; without
    // them the newest finished frame supplies both bytes and size.
    if (!queue_ready("save_screenshot")) return false;
    // False means that this thread already holds the lock through lock_scene. Handing the value to
    // release_command_lock keeps the lock with lock_scene in that case, and no early return may
    // skip that call.
    bool taken = take_command_lock();
    bool written = false;
    try {
        orvOptions* engine_options = render->options();
        int width = engine_options ? engine_options->width : 0, height = engine_options ? engine_options->height : 0;
        // The newest finished frame is written at the size it was rendered at, which may lag
        // behind a resize of the view; the record keeps its bytes alive until we are done.
        orvRT_frame newest;
        orvRT_frame_target* target = renderer->frame_buffer;
        // With no frame buffer of its own the renderer falls back to the sampler's target. The
        // cast below gives null for a missing target or one of another type, and then no frame is
        // fetched.
        if (!target && renderer->sampler) target = renderer->sampler->frame;
        auto* frame_buffer = dynamic_cast<orvRT_framebuffer*>(target);
        if (!pixels && frame_buffer && frame_buffer->fetch_frame(&newest) && newest.display) {
            pixels = newest.display;
            width = newest.width;
            height = newest.height;
        }
        std::string base = name ? name : "default";
        std::string path;
        // A name with a folder in it is the whole path; a plain name goes into the
        // screenshot folder with the running number.
        if (base.find_first_of("\\/") != std::string::npos) {
            path = base;
        } else {
            const char* folder = preferences && preferences->screenshotsfolder ? preferences->screenshotsfolder : ".";
            int number = preferences ? preferences->screenshotnumber : 0;
            // With folder "shots", name "view" and number 7 the path is "shots/view.7.jpg", so a
            // plain name always leads to a JPEG.
            path = std::string(folder) + "/" + base + "." + std::to_string(number) + ".jpg";
        }
        if (!pixels) {
            orv_warning("No frame to save as a screenshot\n");
        } else if (!engine_options) {
            orv_warning("API not initialized\n");
        } else if (path.size() > MAX_PATH_LENGTH) {
            orv_warning("Screenshot path too long (%d characters)\n", static_cast<int>(path.size()));
        } else {
            // A path given with a folder keeps the caller's ending, and every ending other than
            // .jpg is written as TIFF.
            written = ends_with_jpg(path) ? orvRT_write_jpeg(path.c_str(), width, height, pixels)
                                          : orvRT_write_tiff_rgba(path.c_str(), width, height, pixels);
            if (preferences) preferences->screenshotnumber++;
            if (add_camera) {
                std::string camera = "Screenshot: " + file_name_part(path);
                // The array must also hold the terminating zero, so a name as long as the array is
                // already refused. The prefix alone takes 12 characters. The image has been
                // handled by now, and a refused camera does not change the result.
                if (camera.size() >= sizeof(orvCamera::name)) {
                    orv_warning("Camera name too long (at most %d characters)\n", int(sizeof(orvCamera::name)) - 1);
                } else if (orv_camera_get(scene)) {
                    orvRT_cameras manager;
                    manager.save_active_as(scene, camera.c_str());
                    // The current view is first stored under the screenshot's name, then the
                    // camera called "active" is selected, so that later view changes are not made
                    // on the stored one.
                    orv_camera_use(scene, "active");
                } else {
                    orv_error("No active camera?\n");
                }
            }
        }
    } catch (...) {
        // Building the strings can throw. Catching everything here lets control reach the release
        // below; otherwise the command lock would stay held and block other threads that post.
        orv_critical("Critical error saving screenshot\n");
        written = false;
    }
    release_command_lock(taken);
    return written;
}

// ---- material files --------------------------------------------------------------------------

orvRT_material_file* orvRT_local_api::read_material_file(const char* path)
{
    // The checks come before the lock, because take_command_lock reaches through renderer and must
    // not run without one.
    if (!queue_ready("read_material_file") || !path) return nullptr;
    bool taken = take_command_lock();
    orvRT_material_file* file = orvRT_read_material_file(scene, &material_files, path);
    release_command_lock(taken);
    return file;
}

bool orvRT_local_api::write_material_file(const char* path, int version, const char* const* names,
                                          orvMaterial* const* materials, int count, const unsigned char* icon,
                                          int icon_size)
{
    // At least one material is required. Names and icon are passed on unchecked.
    if (!queue_ready("write_material_file") || !path || !materials || count <= 0) return false;
    bool taken = take_command_lock();
    bool written = orvRT_write_material_file(version_text_buffer, path, version, names, materials, count, icon,
                                             icon_size, scene);
    release_command_lock(taken);
    return written;
}

// ---- the stored render job -------------------------------------------------------------------

bool orvRT_local_api::get_render_job(orvRT_render_job* job)
{
    if (!queue_ready("get_render_job") || !job) return false;
    *job = renderer->render_job;
    // The format is read from the renderer's output_type, which store_render_job sets along with
    // the job, so the answer follows the value the renderer holds.
    job->image_format = renderer->output_type;
    return true;
}

bool orvRT_local_api::set_render_job(const orvRT_render_job* job)
{
    if (!queue_ready("set_render_job") || !job) return false;
    store_render_job(*job);
    return true;
}

// Spreads one job over three places: the stored copy, the renderer's output fields and the engine
// options. It checks nothing itself, so callers need a renderer; set_render_job makes sure of that
// through queue_ready.
void orvRT_local_api::store_render_job(const orvRT_render_job& job)
{
    orvRT_render_job& stored = renderer->render_job;
    stored = job;
    renderer->output_type = job.image_format;
    // An animation is stored under its frame pattern, a still under its file name, both joined to
    // the same output folder.
    renderer->output_path = orvRT_join_path(job.output_folder, job.animation ? job.frame_pattern : job.output_file);
    if (options) {
        options->max_render_time = job.max_time;
        options->use_realtime_renderer = job.progressive ? 1 : 0;
        options->render_caustics_quality = job.caustics_quality;
    }
    // A job for network render hosts runs as a batch, like one in a background process.
    if (job.multihost) stored.background = true;
    // A null or empty driver name means no choice was made, and the renderer keeps the driver it
    // has.
    if (job.output_driver && job.output_driver[0]) renderer->output_driver = job.output_driver;
}

// ---- environment and backplate ---------------------------------------------------------------

bool orvRT_local_api::set_environment_image(const char* path, bool reload)
{
    if (!queue_ready("set_environment_image") || !path) return false;
    // Named between the parse and the set-up, the image is the one the set-up decodes and
    // builds its light for: the one the scene file named is never read.
    if (!reload && !render_thread) {
        // Without a camera or an environment, or when the naming fails, control falls through to
        // the queue, and the command waits there for the render thread.
        orvCamera* camera = orv_camera_get(scene);
        if (camera && camera->environment && orv_environment_name_image(camera->environment, path) == ORV_OK)
            return true;
    }
    orvRT_command* c = command(ORV_CMD_SET_ENVIRONMENT_IMAGE);
    char* text = c ? orvRT_command_text(path) : nullptr;
    if (!text) {
        if (c) orvRT_command_free(c);
        return false;
    }
    c->as<orvRT_payload_text>() = {text, nullptr, 0};
    post(c);
    // The reload is posted second so that it follows the change of image. If its command cannot be
    // allocated, post drops it and the call still returns true.
    if (reload) post(command(ORV_CMD_RELOAD_ENVIRONMENT));
    return true;
}

const char* orvRT_local_api::get_environment_image()
{
    if (!queue_ready("get_environment_image")) return nullptr;
    // The render thread renames the image between frames: the caller gets a copy of its own,
    // which lasts until this thread asks again.
    thread_local std::string copy;
    bool taken = take_command_lock();
    copy = renderer->environment_image;
    release_command_lock(taken);
    return copy.c_str();
}

void orvRT_local_api::set_environment_transform(const orvMatrix& matrix, bool preview)
{
    if (!queue_ready("set_environment_transform")) return;
    // Preview and final changes carry the same payload and differ only in the code. Only the first
    // matrix is filled, as an environment has no separate local one.
    orvRT_command* c = command(preview ? ORV_CMD_ENVIRONMENT_TRANSFORM_PREVIEW : ORV_CMD_ENVIRONMENT_TRANSFORM);
    if (!c) return;
    for (int k = 0; k < 16; ++k) c->as<orvRT_payload_transform>().first[k] = matrix.m[k];
    post(c);
}

bool orvRT_local_api::get_environment_transform(orvMatrix* matrix)
{
    if (!queue_ready("get_environment_transform") || !matrix) return false;
    // The caller gets a usable matrix even when the environment reports none. The result tells
    // whether there is a camera, so true with an identity matrix is a normal answer.
    matrix->make_identity();
    bool taken = take_command_lock();
    bool found = false;
    if (orvCamera* camera = orv_camera_get(scene)) {
        found = true;
        orvEnvironment_state* state = nullptr;
        if (camera->environment && orv_call_info_shader(nullptr, camera->environment, ORV_ENV_STATE, &state) &&
            state && state->matrix)
            *matrix = *state->matrix;
    }
    release_command_lock(taken);
    return found;
}

// A command that could not be allocated is dropped silently by post; the same holds for
// refresh_environment and clear_backplate.
void orvRT_local_api::reload_environment()
{
    if (queue_ready("reload_environment")) post(command(ORV_CMD_RELOAD_ENVIRONMENT));
}

void orvRT_local_api::refresh_environment()
{
    if (queue_ready("refresh_environment")) post(command(ORV_CMD_REFRESH_ENVIRONMENT));
}

bool orvRT_local_api::set_backplate_image(const char* path)
{
    if (!queue_ready("set_backplate_image")) return false;
    orvRT_command* c = command(ORV_CMD_SET_BACKPLATE);
    if (!c) return false;
    char* text = path ? orvRT_command_text(path) : nullptr;
    // A null path is a valid request and travels as null text, so only a null text for a path that
    // was given counts as a failed allocation.
    if (path && !text) {
        orvRT_command_free(c);
        return false;
    }
    c->as<orvRT_payload_text>() = {text, nullptr, 0};
    post(c);
    return true;
}

const char* orvRT_local_api::get_backplate_image()
{
    if (!queue_ready("get_backplate_image") || !primary_ray) return nullptr;
    bool taken = take_command_lock();
    const char* name = nullptr;
    orvCamera* camera = orv_camera_get(scene);
    // The query needs the primary ray, hence the check at the top. When it reports failure, the
    // name is reset so that nothing it may have stored is returned.
    if (camera && camera->environment &&
        !orv_call_info_shader(primary_ray, camera->environment, ORV_ENV_BACKPLATE_NAME, &name))
        name = nullptr;
    release_command_lock(taken);
    return name;
}

void orvRT_local_api::clear_backplate()
{
    if (queue_ready("clear_backplate")) post(command(ORV_CMD_CLEAR_BACKPLATE));
}

// The local render API's life cycle: engine start, version check, preferences, scene
// reading and setup, start and stop of rendering, shutdown. No exception leaves any of
// these operations: each catches, reports through the engine's messages and fails.
#include "engine/orvRT_local_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <orv/orvrender.h>

#include <string>
#include <vector>

#include "engine/orvRT_material_file.h"
#include "engine/orvRT_material_preview.h"
#include "engine/orvRT_render_offline.h"
#include "engine/orvRT_renderer.h"
#include "globillum/orvGlobillum.h"

#include "engine/orvRT_preferences.h"

namespace {

constexpr int HOME_SIZE = 1024;
constexpr int HEADER_BYTES = 200;
constexpr const char* ACCEL_NAME = "auto2";

// Engine modules the program supplies itself (real-time renderer, Qt outputs) or that
// belong to another product line.
const char* const NO_LOAD_MODULES[] = {ORV_MODULE_RTRT, ORV_MODULE_OUTPUT_WX, ORV_MODULE_OUTPUT_QT,
                                       ORV_MODULE_PRODUCT_A, ORV_MODULE_PRODUCT_B};

// The number between the second ':' and the following '-' of a header, -1 when the bytes
// hold none.
int header_version(const char* bytes, std::size_t count)
{
    std::size_t i = 0;
    for (int colons = 0; i < count && colons < 2; ++i)
        if (bytes[i] == ':') ++colons;
    std::size_t start = i;
    while (i < count && bytes[i] != '-') ++i;
    if (i >= count || i == start) return -1;
    int version = 0;
    for (std::size_t k = start; k < i; ++k) {
        if (bytes[k] < '0' || bytes[k] > '9') return -1;
        version = version * 10 + (bytes[k] - '0');
        if (version > 1000000) return version;  // anything this long is newer than we read
    }
    return version;
}

// Objects whose material the scene's options list as hidden start hidden.
void hide_objects_of_listed_materials(orvScene* scene)
{
    std::vector<orvMaterial*> listed;
    for (int i = 0, n = orv_number_of_hidden_materials(scene); i < n; ++i)
        if (orvMaterial* m = orv_material_find(scene, orv_hidden_material_get(scene, i), ORV_MATERIALS_ALL))
            listed.push_back(m);
    if (listed.empty()) return;
    auto is_listed = [&](const orvMaterial* m) {
        for (const orvMaterial* l : listed)
            if (l == m) return true;
        return false;
    };
    auto walk = [&](auto&& self, orvGroup* group, int depth) -> void {
        if (!group || depth > 256) return;
        for (orvGroup_item* i = group->items; i; i = i->next) {
            if (orvGroup* g = i->group()) {
                self(self, g, depth + 1);
            } else if (orvObject* o = i->object()) {
                orvMaterial* m = o->material ? o->material
                                             : (o->materials && o->material_count > 0 ? o->materials[0] : nullptr);
                if (m && is_listed(m)) o->flags |= ORV_OBJECT_HIDDEN;
            }
        }
    };
    walk(walk, orv_scene_hierarchy_get(scene), 0);
}

// Reads up to HEADER_BYTES bytes of the file; -1 when it cannot be opened.
long read_header(const char* path, char* buffer)
{
    FILE* file = path ? orv_fopen(path, "rb") : nullptr;
    if (!file) return -1;
    std::size_t n = orv_fread(buffer, 1, HEADER_BYTES, file);
    orv_fclose(file);
    return static_cast<long>(n);
}

bool is_auto2(const orvGroup* root)
{
    return root->accel && root->accel->name && std::strcmp(root->accel->name, ACCEL_NAME) == 0;
}

}  // namespace

// ---- creation --------------------------------------------------------------------------------

orvRT_local_api* orvRT_create_local_api()
{
    return new (std::nothrow) orvRT_local_api;
}

orvRT_local_api::orvRT_local_api()
{
    set_version(4, 1, 0);
}

orvRT_local_api::~orvRT_local_api()
{
    // An owner that forgot the shutdown must not leave an engine instance and its threads.
    if (render_thread) stop_rendering();
    if (engine) cleanup();
    free_frames();
    delete preview;
}

void orvRT_local_api::set_version(int major, int minor, int patch)
{
    version_major = major;
    version_minor = minor;
    version_patch = patch;
    std::snprintf(version_text_buffer, sizeof version_text_buffer, "Prismel %sv%d.%d.%d", "", major,
                  minor, patch);
}

bool orvRT_local_api::cpu_has_sse2() const { return orv_cpu_has_sse2(); }
int orvRT_local_api::expected_version_code() const { return ORV_VERSION_CODE; }
const char* orvRT_local_api::expected_banner() const { return ORV_BANNER; }

bool orvRT_local_api::initialised(const char* operation) const
{
    if (engine && render) return true;
    (void)operation;
    orv_warning("API not initialized\n");
    return false;
}

void orvRT_local_api::not_available(const char* operation) const
{
    orv_warning("%s is not available yet\n", operation);
}

// ---- init ------------------------------------------------------------------------------------

void orvRT_local_api::copy_init_args(const orvRT_init_args* given)
{
    args = *given;
    auto keep = [](std::string& store, const char*& text) {
        if (!text) return;
        store = text;
        text = store.c_str();
    };
    keep(program_path_copy, args.program_path);
    keep(home_fallback_copy, args.home_fallback);
    keep(scene_file_copy, args.scene_file);
    keep(preferences_folder_copy, args.preferences_folder);
    keep(client_version_copy, args.client_version);
}

int orvRT_local_api::start_engine(const orvRT_init_args* given)
{
    if (!cpu_has_sse2()) return ORV_RT_NO_SSE2;
    copy_init_args(given);
    render_thread = 0;
    primary_ray = nullptr;

    engine = orv_init(0);
    if (!engine) return ORV_RT_ENGINE_FAILED;

    char variable[4096];
    const char* value = orv_getenv("PRISMEL", variable, sizeof variable);
    if (value && value[0]) orv_add_path(value);

    home = static_cast<char*>(orv_malloc(HOME_SIZE));
    if (!home) return ORV_RT_ENGINE_FAILED;
    std::strcpy(home, ".");
    if (args.program_path && orv_find_directory_of_executable(args.program_path, home, HOME_SIZE)) {
        // found beside the program
    } else if (args.home_fallback) {
        std::strncpy(home, args.home_fallback, HOME_SIZE - 1);
        home[HOME_SIZE - 1] = '\0';
    } else {
        std::strcpy(home, ".");
        orv_warning("Assuming . is the home directory\n");
        return ORV_RT_OK;
    }
    orv_add_path(home);
    return ORV_RT_OK;
}

void orvRT_local_api::hand_over_scene_name(const char* path)
{
    if (scene_name_handed_over || !path || !render) return;
    std::string name = path;
    for (const char* ext : {".bip", ".tvo", ".tolvo"}) {
        std::size_t n = std::strlen(ext);
        if (name.size() >= n && name.compare(name.size() - n, n, ext) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    if (args.name_handoff) render->set_name(name.c_str());
    render->set_scene_name(name.c_str());
    scene_name_handed_over = true;
}

int orvRT_local_api::init(const orvRT_init_args* given, orvRT_preferences* given_preferences)
{
    try {
        if (!given) {
            orv_critical("Missing initialisation arguments\n");
            return ORV_RT_ENGINE_FAILED;
        }
        if (engine) {
            // A second start would orphan the running engine instance.
            orv_error("The render API is already initialised\n");
            return ORV_RT_ENGINE_FAILED;
        }

        int status = ORV_RT_OK;
        if (given_preferences) {
            preferences = given_preferences;
            owns_preferences = 0;
            status = start_engine(given);
            if (args.preferences_folder) preferences->set_xml_path(args.preferences_folder);
            if (status != ORV_RT_OK) return status;
        } else {
            status = start_engine(given);
            if (status != ORV_RT_OK) return status;
            preferences = new orvRT_preferences(home);
            owns_preferences = 1;
            if (args.preferences_folder) preferences->set_xml_path(args.preferences_folder);
            if (!preferences->read()) return ORV_RT_NO_PREFERENCES;
        }

        render = orv_get_render(engine);
        primary_ray = nullptr;
        if (!render) return ORV_RT_ENGINE_FAILED;
        const char* refusal = nullptr;
        if (!render->check_version(expected_version_code(), expected_banner(), &refusal)) {
            orv_error("The engine refused the version check: %s\n", refusal ? refusal : "no reason given");
            render = nullptr;  // the instance is usable only for cleanup
            if (refusal && (std::strcmp(refusal, ORV_ERROR_INCORRECT_VERSION) == 0 ||
                            std::strcmp(refusal, ORV_ERROR_INCOMPATIBLE_VERSION) == 0))
                return ORV_RT_VERSION_MISMATCH;
            return ORV_RT_ENGINE_FAILED;
        }

        orv_set_verbosity(args.verbosity);
        orv_info("%s\n", version_text_buffer);

        scene = render->scene();
        orv_application_path_set(scene, home);
        for (const char* folder : {preferences->texturesfolder, preferences->backplatesfolder,
                                   preferences->environmentimagesfolder})
            if (folder) orv_add_path(folder);

        orv_install_globillum(scene);

        renderer = create_renderer(scene, preferences, version_major, version_minor, version_patch);
        if (!renderer) {
            orv_critical("Cannot create the real-time renderer\n");
            return ORV_RT_ENGINE_FAILED;
        }
        options = renderer->options;
        if (args.program_path) renderer->program_path = args.program_path;
        if (!args.batch) {
            set_engine_flags(scene);
            renderer->api = this;
            renderer->version_text = version_text_buffer;
        }
        orvOptions* engine_options = render->options();
        if (engine_options) engine_options->samples_after = 1;

        for (const char* module : NO_LOAD_MODULES) orv_no_load_shared_library(scene, module);

        render->set_file_name(args.scene_file);

        if (engine_options) {
            if (args.render_threads > 0) {
                engine_options->thread_count = args.render_threads;
            }
            else if (preferences->renderthreads > 0) {
                engine_options->thread_count = preferences->renderthreads;
            }
        }

        hand_over_scene_name(args.scene_file);

        orv_set_verbosity(args.verbosity);
        if (render->initialise()) return ORV_RT_OK;
        orv_warning("Initialization failed...\n");
        return ORV_RT_INIT_FAILED;
    } catch (const std::exception& e) {
        orv_critical("Render API initialisation failed: %s\n", e.what());
    } catch (...) {
        orv_critical("Render API initialisation failed\n");
    }
    return ORV_RT_ENGINE_FAILED;
}

// ---- parse_scene -----------------------------------------------------------------------------

int orvRT_local_api::parse_scene(const char* path)
{
    if (!initialised("parse_scene")) return ORV_RT_PARSE_FAILED;
    // The render threads read the scene the parse replaces: they end first, and the next
    // start_rendering brings them back.
    if (render_thread && !args.batch) stop_rendering();
    bool timing = false;
    try {
        if (path) {
            scene_file_copy = path;
            args.scene_file = scene_file_copy.c_str();
        }
        const char* file = args.scene_file;
        if (!file) {
            orv_critical("Cannot open \"%s\"\n", "");
            return ORV_RT_CANNOT_OPEN;
        }
        // A bare name such as "startup.bip" is found on the engine's search paths.
        std::vector<char> found(4096);
        if (orv_fpath(file, found.data(), static_cast<int>(found.size()))) {
            scene_file_copy = std::string(found.data());
            args.scene_file = scene_file_copy.c_str();
            file = args.scene_file;
        }
        render->set_file_name(file);
        hand_over_scene_name(file);

        FILE* probe = orv_fopen(file, "rb");
        if (!probe) {
            orv_critical("Cannot open \"%s\"\n", file);
            return ORV_RT_CANNOT_OPEN;
        }
        orv_fclose(probe);

        orvOptions* engine_options = render->options();
        if (options && options->meter_scale != 0.0f && engine_options)
            engine_options->scene_unit = options->meter_scale;

        const char* engine_path = render->file_name();
        char header[HEADER_BYTES];
        long n = read_header(engine_path && engine_path[0] ? engine_path : file, header);
        if (n < 0) return ORV_RT_CANNOT_OPEN;
        if (n < 8) {
            const char* named = engine_path && engine_path[0] ? engine_path : file;
            if (n == 0) orv_error("\"%s\" is empty\n", named);
            else orv_error("\"%s\" is too short to be a scene file (%ld bytes)\n", named, n);
            return ORV_RT_FILE_TOO_SHORT;
        }
        if (header_version(header, static_cast<std::size_t>(n)) > ORV_SCENE_VERSION_MAX)
            return ORV_RT_VERSION_TOO_NEW;

        if (orvScene_api* api = render->scene_interface()) api->mode = ORV_MODE_PARSE;
        // The result must say what this parse did, not what an earlier step reported.
        orv_error_clear(scene);
        orv_info("Begin parsing\n");
        orv_begin_timing();
        timing = true;
        bool parsed = render->parse();
        timing = false;
        orv_end_timing(true);
        orv_info("End of parsing\n");
        orv_print_timing("parsing");
        if (orv_error_get(scene)) return ORV_RT_PARSE_ERRORS;
        return parsed ? ORV_RT_OK : ORV_RT_PARSE_FAILED;
    } catch (...) {
        orv_critical("Critical parse errors\n");
        if (timing) {
            orv_end_timing(true);
            orv_info("End of parsing\n");
            orv_print_timing("parsing");
        }
        return orv_error_get(scene) ? ORV_RT_PARSE_ERRORS : ORV_RT_PARSE_FAILED;
    }
}

// ---- setup -----------------------------------------------------------------------------------

int orvRT_local_api::setup(bool build_accel)
{
    if (!initialised("setup")) return ORV_RT_SETUP_FAILED;
    try {
        orvOptions* engine_options = render->options();
        if (!engine_options) return ORV_RT_SETUP_FAILED;

        if (build_accel) {
            orvGroup* root = orv_scene_hierarchy_get(scene);
            orvScene_api* api = render->scene_interface();
            // A root that already has its accelerator, or has nothing in it, is left alone:
            // building twice would only cost the time of a full build.
            if (root && api && !is_auto2(root) && root->items) {
                api->mode = ORV_MODE_BUILD;
                api->begin_accel(ACCEL_NAME);
                api->build_accel();
                root->set_accel(api->take_accel());
                api->finish();
                api->mode = ORV_MODE_NONE;
            }
        }

        orv_mode_set(scene, ORV_MODE_TEXT_SETUP);
        engine_options->flags &= args.batch ? ~(ORV_OPTFLAG_1 | ORV_OPTFLAG_2)
                                            : ~(ORV_OPTFLAG_1 | ORV_OPTFLAG_2 | ORV_OPTFLAG_4 | ORV_OPTFLAG_8);
        hide_objects_of_listed_materials(scene);

        orv_options_update(scene, engine_options);
        orv_render_update(scene);

        if (!render->setup()) return ORV_RT_SETUP_FAILED;

        // The options of the scene just read go into the renderer, then its renderers are
        // registered; a failed registration is reported and leaves the view without a start.
        if (renderer) {
            begin(renderer, scene);
            register_modules(renderer, scene, args.batch != 0);
        }

        if (!primary_ray) {
            primary_ray_thread = engine_options->thread_count + 1;
            orv_scene_thread_init(scene, primary_ray_thread);
            primary_ray = orv_get_primary_ray(scene, primary_ray_thread, ORV_RAY_PRIMARY);
        }

        orvCamera* camera = orv_camera_get(scene);
        if (camera && camera->environment) {
            if (args.batch) {
                if (!options || !options->adjust_backplate) {
                    float gamma = engine_options->gamma, brightness = engine_options->gain;
                    orv_call_info_shader(nullptr, camera->environment, ORV_ENV_GAMMA, &gamma);
                    orv_call_info_shader(nullptr, camera->environment, ORV_ENV_BRIGHTNESS, &brightness);
                }
            } else {
                int sharp_final = 0;
                orv_call_info_shader(nullptr, camera->environment, ORV_ENV_SHARP_FINAL, &sharp_final);
            }
        }
        if (!camera) {
            orv_critical("No camera available\n");
            return ORV_RT_OK;
        }
        if (camera->environment && options) {
            orvShader* environment = camera->environment;
            if (options->environment_image)
                orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_PATH, options->environment_image);
            if (options->backplate_image)
                orv_call_info_shader(nullptr, environment, ORV_ENV_BACKPLATE_PATH, options->backplate_image);
            if (!options->adjust_backplate) {
                float gamma = engine_options->gamma, brightness = engine_options->gain;
                orv_call_info_shader(nullptr, environment, ORV_ENV_GAMMA, &gamma);
                orv_call_info_shader(nullptr, environment, ORV_ENV_BRIGHTNESS, &brightness);
            }
            if (renderer) {
                const char* name = nullptr;
                const bool named = orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_NAME, &name) && name;
                bool taken = take_command_lock();
                renderer->environment_image = named ? name : "none";
                release_command_lock(taken);
            }
            // The renderer's height is the options' one brought into range.
            float height = renderer ? renderer->environment_height : options->environment_height;
            orv_call_info_shader(nullptr, environment, ORV_ENV_HEIGHT, &height);
            // The settings pages and undo read the environment through the renderer.
            if (renderer) renderer->read_environment_state(environment);
        }
        return ORV_RT_OK;
    } catch (...) {
        orv_critical("Critical error in scene setup\n");
        return ORV_RT_SETUP_FAILED;
    }
}

// ---- rendering -------------------------------------------------------------------------------

int orvRT_local_api::render_thread_body(void* self_pointer)
{
    auto* self = static_cast<orvRT_local_api*>(self_pointer);
    try {
        orvScene* scene = self->scene;
        orvImage_sampler* sampler = orv_get_image_sampler(scene);
        orvIllum_api* illum = orv_get_illum_api(scene);
        if (!sampler || !illum) {
            orv_critical("Could not initialize rendering engine\n");
            if (self->renderer) self->renderer->threads_ended();
            return -1;
        }
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_BEFORE);
        illum->begin_frame(scene);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_AFTER);
        orv_mode_set(scene, ORV_MODE_TEXT_RENDERING);
        const int status = sampler->render(scene);
        // No render thread came up: whoever waits for one must not wait any longer.
        if (status != 0 && self->renderer) self->renderer->threads_ended();
        return status;
    } catch (...) {
        orv_critical("Critical error rendering frame\n");
        if (self->renderer) self->renderer->threads_ended();
        return -1;
    }
}

bool orvRT_local_api::start_rendering()
{
    if (!initialised("start_rendering")) return false;
    if (args.batch) {
        try {
            if (!renderer) return false;
            if (renderer->render_job.direct_render) return true;
            return orvRT_render_offline(scene, primary_ray, renderer);
        } catch (...) {
            orv_critical("Critical error rendering image\n");
            return false;
        }
    }
    if (!renderer || !renderer->sampler || !renderer->sampler->frame) {
        // The real-time renderer and its frame buffer drive the render thread; without them
        // nothing can start.
        orv_critical("Could not initialize rendering engine\n");
        return false;
    }
    // One render thread at a time: a second start would set up the frame buffer's threads
    // again while the first still does.
    if (render_thread) stop_rendering();
    // A scene whose options have caustics on gets them with its first frames.
    if (options && options->render_focused_caustics && renderer->caustics && !renderer->caustics->running()) {
        orv_lock(renderer->command_lock);
        if (orvRT_command* c = renderer->post_locked(ORV_CMD_FOCUSED_CAUSTICS)) c->as<orvRT_payload_values>().byte = 1;
        orv_unlock(renderer->command_lock);
    }
    // The threads come up on the render thread a moment later; a wait for a dispatch made
    // right after this start must wait for them rather than find none running.
    renderer->threads_started();
    if (orv_thread_start(&orvRT_local_api::render_thread_body, this, &render_thread, 0) != 0) {
        render_thread = 0;
        renderer->threads_ended();
        orv_critical("Could not initialize rendering engine\n");
        return false;
    }
    return true;
}

void orvRT_local_api::stop_rendering()
{
    try {
        if (args.batch) return;  // a batch render holds the thread it was called on
        if (!render_thread) {
            orv_error("Cannot stop rendering (not started yet)\n");
            return;
        }
        if (scene) orv_stop_request(scene);
        orv_thread_join(render_thread);
        render_thread = 0;
        // The render thread only starts the frame buffer's threads; they run on until
        // stopped, paused or parked as they may be.
        stop_frame_threads();
        // The caustics worker traces the scene too: it ends after the render threads (which
        // may start it), and a new start brings it back with them.
        if (renderer) renderer->stop_caustics();
        // With the maps gone, shadow rays let refractive bodies' light through again.
        if (orvOptions* o = scene ? orv_options_get(scene) : nullptr) o->caustics_on = 0;
        // The request was this stop's; left raised it would end the next start at once.
        if (scene) orv_stop_request_clear(scene);
    } catch (...) {
        orv_critical("Critical error stopping rendering\n");
    }
}

void orvRT_local_api::stop_frame_threads()
{
    if (renderer && renderer->sampler && renderer->sampler->frame && scene)
        renderer->sampler->frame->stop_threads(scene);
}

void orvRT_local_api::stop_request()
{
    if (renderer && scene) orv_stop_request(scene);
}

bool orvRT_local_api::stop_requested()
{
    return renderer && scene && orv_stop_requested(scene) != 0;
}

void orvRT_local_api::stop_request_clear()
{
    if (renderer && scene) orv_stop_request_clear(scene);
}

orvRT_preferences* orvRT_local_api::get_preferences() { return preferences; }
orvScene* orvRT_local_api::get_scene() { return scene; }

// ---- cleanup ---------------------------------------------------------------------------------

int orvRT_local_api::cleanup()
{
    try {
        if (primary_ray) {
            orv_scene_thread_exit(scene, primary_ray_thread);
            orv_ray_free(primary_ray);
            primary_ray = nullptr;
        }
        if (renderer) renderer->preferences = nullptr;  // freed below when owned
        if (owns_preferences && preferences && !args.batch) preferences->write();
        if (owns_preferences) delete preferences;
        preferences = nullptr;
        owns_preferences = 0;

        orv_free(home);
        home = nullptr;
        orv_vnote("Cleanup\n");

        if (renderer && lock_held) unlock_scene();
        orvRT_free_material_files(material_files);
        material_files = nullptr;
        free_frames();
        // The render threads and the caustics worker use the scene until they end: they
        // must end before the engine.
        stop_frame_threads();
        if (renderer && !args.batch) renderer->stop_caustics();
        if (renderer) renderer->discard_queued();
        int result = ORV_RT_OK;
        if (engine) {
            if (orvRender* object = orv_get_render(engine)) {
                object->shutdown(ORV_SHUTDOWN_CODE);
                orv_free_render(object);
            }
            result = orv_exit(engine, 0);
        }
        engine = nullptr;
        render = nullptr;
        scene = nullptr;
        options = nullptr;
        // After the engine's end: its registry held the renderer's sampler until then.
        if (renderer) {
            free_sampler(renderer);
            destroy(renderer);
            renderer = nullptr;
        }
        scene_name_handed_over = false;
        return result;
    } catch (...) {
        std::fputs("Critical error in exit!\n", stderr);
        return ORV_ERR_FAILED;
    }
}

// ---- header probe ----------------------------------------------------------------------------

int orvRT_check_scene_file(const char* path)
{
    // A bare name such as "startup.bip" is looked for on the search paths, as the parse
    // looks for it: the program need not be started from its own folder.
    std::vector<char> found(4096);
    if (path && orv_fpath(path, found.data(), static_cast<int>(found.size()))) path = found.data();
    char header[HEADER_BYTES];
    long n = read_header(path, header);
    if (n < 0) return ORV_RT_CANNOT_OPEN;
    if (n < 16) return ORV_RT_FILE_TOO_SHORT;
    if (std::memcmp(header, ORV_SCENE_MAGIC, 16) != 0) return ORV_RT_NOT_A_SCENE;

    bool import = false;
    for (long i = 0; i + 1 < n; ++i) {
        if ((header[i] == '\r' || header[i] == '\n') && header[i + 1] == '/') {
            std::size_t magic = std::strlen(ORV_IMPORT_MAGIC);
            import = static_cast<std::size_t>(n - (i + 1)) >= magic &&
                     std::memcmp(header + i + 1, ORV_IMPORT_MAGIC, magic) == 0;
            break;
        }
    }
    if (header_version(header, static_cast<std::size_t>(n)) > ORV_SCENE_VERSION_MAX)
        return ORV_RT_VERSION_TOO_NEW;
    return import ? ORV_RT_IMPORT_FILE : ORV_RT_OK;
}

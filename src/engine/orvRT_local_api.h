// The render API that runs the engine in this process: creation, engine start, scene
// reading, setup, the start and stop of rendering and the shutdown. The render context
// makes a "general" instance for the real-time view and one for material previews; the
// windowless renderer makes batch instances that render a stored job at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/orvRT_api.h"

struct orvRT_opt;
struct orvRT_renderer;
struct orvRT_command;
struct orvRT_frame;
struct orvRT_material_preview;

// What the caller hands to init; init keeps its own copy (texts included).
struct orvRT_init_args {
    const char* program_path = nullptr;      // its folder becomes the home directory
    const char* home_fallback = nullptr;     // home when the program path gives none
    const char* scene_file = nullptr;        // read by parse_scene when it gets no path
    const char* preferences_folder = nullptr;  // looked in first for the preferences file
    std::int32_t reserved = 0;
    const char* client_version = nullptr;    // e.g. "4.0"; not read here
    std::int32_t unused_word_1 = 0, unused_word_2 = 0;
    std::int32_t render_threads = 0;         // > 0 overrides the preferences' thread count
    std::int32_t generation = 4;             // not read here
    std::int32_t verbosity = 0;              // 0 normal, 2 verbose
    std::uint8_t batch = 0;                  // no real-time thread; start_rendering renders the job
    std::uint8_t name_handoff = 0;           // also give the scene name to the first name operation
    std::uint8_t unused_bytes[6] = {};
};

// The renderer's view of the application version.
constexpr std::uint32_t orvRT_packed_version(int major, int minor, int patch)
{
    return (std::uint32_t(major) << 24) + ((std::uint32_t(minor) & 0xFFFFFu) << 12) + std::uint32_t(patch);
}

class orvRT_local_api : public orvRT_api {
public:
    orvRT_local_api();
    virtual ~orvRT_local_api();
    orvRT_local_api(const orvRT_local_api&) = delete;
    orvRT_local_api& operator=(const orvRT_local_api&) = delete;

    int init(const orvRT_init_args* args, orvRT_preferences* preferences) override;
    void set_version(int major, int minor, int patch) override;
    int parse_scene(const char* path) override;
    int setup(bool build_accel) override;
    bool start_rendering() override;
    void stop_rendering() override;
    int cleanup() override;
    void stop_request() override;
    bool stop_requested() override;
    void stop_request_clear() override;
    bool is_busy() override;
    bool set_busy(bool on) override;
    bool sync() override;
    void refresh(bool wait) override;
    void update_scene() override;
    void post_callback(orvRT_callback function, void* data) override;
    void pause(bool on, bool wait) override;
    bool is_paused() override;
    void lock_scene() override;
    void unlock_scene() override;
    unsigned char* get_display_frame(bool consume) override;
    float* get_float_frame(bool consume) override;
    float get_fps() override;
    int render_image(orvRT_render_job* job) override;
    bool get_render_job(orvRT_render_job* job) override;
    bool set_render_job(const orvRT_render_job* job) override;
    orvRT_preferences* get_preferences() override;
    orvScene* get_scene() override;
    void save_scene(const char* path) override;
    void clear_scene() override;
    bool modified_flag(bool clear, bool set) override;
    void export_obj(const char* path) override;
    bool save_screenshot(const char* name, bool add_camera, const unsigned char* pixels) override;
    bool set_environment_image(const char* path, bool reload) override;
    const char* get_environment_image() override;
    void set_environment_transform(const orvMatrix& matrix, bool preview) override;
    bool get_environment_transform(orvMatrix* matrix) override;
    void reload_environment() override;
    void refresh_environment() override;
    bool set_backplate_image(const char* path) override;
    const char* get_backplate_image() override;
    void clear_backplate() override;
    bool get_realtime_settings(orvRT_settings* settings, int mask, int item) override;
    bool set_realtime_settings(const orvRT_settings* settings, int mask, int item) override;
    void get_resolution(int* width, int* height) override;
    void set_resolution(int width, int height) override;
    bool get_camera(const char* name, PCameraRecord* record) override;
    void set_camera(const char* name, const PCameraRecord* record, int copy_environment) override;
    bool set_active_camera(const PCameraRecord* record) override;
    bool use_camera(const char* name) override;
    bool save_camera(const char* name) override;
    bool remove_camera(const char* name) override;
    orvCamera* get_active_camera() override;
    bool set_camera_environment(const char* name, bool own) override;
    bool pick(int x, int y, orvRT_pick* record) override;
    bool get_primary_ray(int x, int y, double* origin, double* direction) override;
    bool hide_object(int object_id) override;
    bool show_object(int object_id) override;
    bool remove_object(int object_id) override;
    bool restore_object(int object_id) override;
    bool get_object_center(int object_id, double* centre) override;
    bool get_object_bounds(int object_id, double* minimum, double* maximum) override;
    bool set_object_value(int object_id, int key, float value) override;
    bool get_object_values(int object_id, float* first, float* second) override;
    bool set_object_transform(int object_id, const orvMatrix& world, const orvMatrix& local, bool fast) override;
    bool set_group_transform(orvGroup* group, const orvMatrix& matrix, bool fast) override;
    bool multiply_object_transform(orvObject* target, const orvMatrix& matrix, bool fast) override;
    bool set_animation_time(float seconds) override;
    orvRT_param_list* get_module_params(void* module) override;
    bool apply_module_params(orvRT_param_list* list) override;
    void free_module_params(orvRT_param_list* list) override;
    bool assign_material(int material_id, int object_id) override;
    bool mark_material(int material_id, bool both) override;
    bool unmark_material(int material_id, bool both) override;
    bool mark_materials_by_name(const char* pattern) override;
    bool unmark_materials_by_name(const char* pattern) override;
    int get_hidden_material_names(char*** names) override;
    char** get_material_mapping(int* count) override;
    void get_material_mapping_lists(orvRT_name_list* sources, orvRT_name_list* targets) override;
    bool add_material_mapping(const char* source, const char* target) override;
    int clone_material(int material_id, int mode) override;
    orvRT_param_tree* get_material_params(int material_id, orvShader* shader) override;
    bool apply_material_shader(orvRT_param_tree* tree) override;
    void free_material_params(orvRT_param_tree* tree) override;
    bool get_material_list(std::vector<int>* ids) override;
    orvRT_material_file* read_material_file(const char* path) override;
    bool write_material_file(const char* path, int version, const char* const* names, orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size) override;
    void begin_material_preview(int quality) override;
    void render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba) override;
    void end_material_preview() override;
    void collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names, const char* texture_name) override;
    int get_texture_list(orvRT_name_list* names, bool include_lights) override;
    bool reload_texture(const char* file_name) override;
    void move_scene_node(int node_id, int parent_id, int sibling_id) override;
    bool get_frame_size(int* width, int* height) override;
    const char* version_text() const { return version_text_buffer; }
    const char* home_directory() const { return home; }
    bool engine_running() const { return engine != nullptr && render != nullptr; }
    orvRT_renderer* realtime_renderer() const { return renderer; }

protected:
    // Seams for tests: the processor check and the version the program was built for.
    virtual bool cpu_has_sse2() const;
    virtual int expected_version_code() const;
    virtual const char* expected_banner() const;

private:
    int start_engine(const orvRT_init_args* args);
    void copy_init_args(const orvRT_init_args* args);
    void hand_over_scene_name(const char* path);
    bool initialised(const char* operation) const;
    // initialised and the real-time renderer made; warns otherwise.
    bool queue_ready(const char* operation) const;
    void post(orvRT_command* command);
    // Takes the command lock unless this thread holds it through lock_scene; true when taken.
    bool take_command_lock();
    void release_command_lock(bool taken);
    // The object with the id, or null with the warning "Cannot find object with id %d".
    orvObject* find_object(int object_id) const;
    orvMaterial* find_material(int material_id) const;
    // Fetches the newest finished frame into record (made when null); false without one.
    bool fetch_frame(orvRT_frame*& record, bool consume);
    void free_frames();
    // Queues a save or an export of the scene to path (a copy), unless a save is pending.
    void write_scene_through_queue(const char* operation, const char* path, int code);
    // Steps of a render job hand-off: the stored copy, output type and path, options.
    void store_render_job(const orvRT_render_job& job);
    // Queues a hide, show, remove or restore of the object.
    bool flag_object(const char* operation, int object_id, int code);
    void not_available(const char* operation) const;
    static int render_thread_body(void* self);
    // Ends the frame buffer's render threads, wherever they wait.
    void stop_frame_threads();

    orvEngine* engine = nullptr;
    orvRT_preferences* preferences = nullptr;
    orvRender* render = nullptr;
    orvScene* scene = nullptr;
    orvRT_opt* options = nullptr;
    orvRT_renderer* renderer = nullptr;
    orvRay* primary_ray = nullptr;
    std::int32_t primary_ray_thread = 0;
    orvRT_init_args args{};
    std::uint64_t render_thread = 0;
    char* home = nullptr;                    // 1024 bytes from orv_malloc
    std::uint8_t owns_preferences = 0;
    std::uint8_t lock_held = 0;
    std::atomic<std::uint64_t> lock_holder{0};  // the thread that holds it through lock_scene
    // The last pause state asked for: the renderer's flag lags behind it until the dispatch.
    std::atomic<int> pause_posted{0};
    std::atomic<std::uint32_t> pauses_posted{0};
    std::uint8_t busy = 0;
    std::int32_t version_major = 0, version_minor = 0, version_patch = 0;
    char version_text_buffer[64] = {};

    // Owned copies of the texts of the init arguments and of the current scene file.
    std::string program_path_copy, home_fallback_copy, scene_file_copy, preferences_folder_copy,
        client_version_copy;
    bool scene_name_handed_over = false;

    // Frame-buffer settings as last set through this API (the frame buffer applies them
    // between frames and has no read-back), and import value 2, which has no options word.
    std::int32_t region_rows[2] = {0, 0};
    std::uint8_t stereo_requested = 0, float_output_requested = 0, no_accumulation_requested = 0;
    float eye_separation_requested = 0.0f;
    std::int32_t active_threads_requested = 0;
    float import_value2 = 0.0f;

    // The hidden-material names last handed out, kept until the next call.
    std::vector<std::string> hidden_names;
    std::vector<char*> hidden_pointers;

    orvRT_material_preview* preview = nullptr;    // the open preview cycle's state
    orvRT_material_file* material_files = nullptr;  // files read into the scene
    // The frames last handed out, kept alive until the next read of their kind.
    orvRT_frame* display_frame = nullptr;
    orvRT_frame* float_frame = nullptr;
    orvRT_frame* last_frame = nullptr;  // whichever of the two was handed out last
};

// A power of ten near a scene's box diagonal (the scene scale of the real-time settings).
float orvRT_scene_scale_of_diagonal(double diagonal);

// Allocates and constructs a local render API; null when out of memory.
orvRT_local_api* orvRT_create_local_api();

// Header probe of a scene file before loading: 0 scene, 15 import file, 4 cannot open,
// 5 too short, 11 newer than version 6, 12 not a scene file.
int orvRT_check_scene_file(const char* path);

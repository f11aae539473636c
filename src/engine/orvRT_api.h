// The render API: the one interface through which the user interface drives the engine
// (life cycle, real-time loop, scene files, environment, settings, cameras, picking,
// objects, materials, previews, textures, final renders). The local implementation runs
// the engine in this process; the network one mirrors part of it to render slaves.
// The operations are virtual and keep this order; every implementation overrides them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <orv/types.h>

struct orvRT_render_job;
struct orvRT_preferences;
struct orvRT_init_args;
struct orvRT_param_list;
struct orvRT_param_tree;
struct orvRT_material_file;
struct PCameraRecord;

// ---- status codes of the life-cycle operations (0 is success) -------------------------------
constexpr int ORV_RT_OK = 0;
constexpr int ORV_RT_ENGINE_FAILED = 2;       // no engine, no render object, or refused otherwise
constexpr int ORV_RT_VERSION_MISMATCH = 3;    // engine library of another version
constexpr int ORV_RT_CANNOT_OPEN = 4;         // scene file cannot be opened
constexpr int ORV_RT_FILE_TOO_SHORT = 5;      // scene file too short to hold a header
constexpr int ORV_RT_SETUP_FAILED = 5;        // engine setup failed
constexpr int ORV_RT_NO_SSE2 = 6;
constexpr int ORV_RT_INIT_FAILED = 7;         // the render object did not initialise
constexpr int ORV_RT_PARSE_FAILED = 9;
constexpr int ORV_RT_PARSE_ERRORS = 10;       // parsed, but the engine reported errors
constexpr int ORV_RT_VERSION_TOO_NEW = 11;    // scene file newer than version 6
constexpr int ORV_RT_NOT_A_SCENE = 12;        // no header line
constexpr int ORV_RT_NO_PREFERENCES = 14;     // preferences file missing or unreadable
constexpr int ORV_RT_IMPORT_FILE = 15;        // the file carries the import header

// The render thread calls this between two passes (post_callback).
using orvRT_callback = int (*)(void* data);

// The result of a pick.
struct orvRT_pick {
    orvRay* ray;            // the primary ray used for the pick
    double point[3];        // world coordinates
    double distance;        // along the ray
    std::int32_t object_id;
    std::int32_t material_id;
    std::int32_t object_info;  // the hit object's answer to object information 113
};
static_assert(sizeof(void*) == 8, "the render API records are laid out for 64-bit pointers");
static_assert(offsetof(orvRT_pick, point) == 8 && offsetof(orvRT_pick, object_id) == 40 &&
              sizeof(orvRT_pick) == 56, "orvRT_pick layout");

// ---- change mask of orvRT_settings: bits select fields; bit 31 set selects one item -------
constexpr std::uint32_t ORV_RT_SET_SIZE = 0x1;
constexpr std::uint32_t ORV_RT_SET_DISPLAY = 0x2;             // brightness, gamma
constexpr std::uint32_t ORV_RT_SET_BACKGROUND = 0x4;
constexpr std::uint32_t ORV_RT_SET_RAY_BOUNCES = 0x8;
constexpr std::uint32_t ORV_RT_SET_GROUND_SHADOWS = 0x10;
constexpr std::uint32_t ORV_RT_SET_GROUND_REFLECTIONS = 0x20;
constexpr std::uint32_t ORV_RT_SET_FLATTEN_GROUND = 0x40;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_VISIBLE = 0x80;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_SIZE = 0x100;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_BRIGHTNESS = 0x200;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_GAMMA = 0x400;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_HEIGHT = 0x800;
constexpr std::uint32_t ORV_RT_SET_SHADOW_QUALITY = 0x1000;
constexpr std::uint32_t ORV_RT_SET_SHARP_SHADOWS = 0x2000;
constexpr std::uint32_t ORV_RT_SET_DETAILED_INDIRECT = 0x4000;
constexpr std::uint32_t ORV_RT_SET_FAST_UPDATES = 0x8000;
constexpr std::uint32_t ORV_RT_SET_SEPIA = 0x10000;
constexpr std::uint32_t ORV_RT_SET_ADJUST_BACKPLATE = 0x20000;
constexpr std::uint32_t ORV_RT_SET_GROUND_INDIRECT = 0x40000;
constexpr std::uint32_t ORV_RT_SET_ENVIRONMENT_FLAG = 0x80000;
constexpr std::uint32_t ORV_RT_SET_ALPHA_CHANNEL = 0x100000;
constexpr std::uint32_t ORV_RT_SET_FLOAT_OUTPUT = 0x200000;
constexpr std::uint32_t ORV_RT_SET_KEEP_ASPECT_RATIO = 0x400000;
constexpr std::uint32_t ORV_RT_SET_BACKPLATE_VISIBLE = 0x800000;
constexpr std::uint32_t ORV_RT_SET_OPTIONS_FLAG = 0x1000000;
constexpr std::uint32_t ORV_RT_SET_EFFECTS = 0x2000000;       // effects byte, bloom, vignetting
constexpr std::uint32_t ORV_RT_SET_SHADOW_COLOUR = 0x4000000;
constexpr std::uint32_t ORV_RT_SET_GROUND_SIZE = 0x8000000;
constexpr std::uint32_t ORV_RT_SET_IMPORT_TRANSFORM = 0x10000000;
constexpr std::uint32_t ORV_RT_SET_HDRI_DATA = 0x20000000;
constexpr std::uint32_t ORV_RT_SET_FRAME_RATE = 0x40000000;
constexpr std::uint32_t ORV_RT_SET_ITEM = 0x80000000;         // mask negative: the item selects

// Items, used when the mask is negative.
enum orvRT_settings_item : int {
    // Stored import parameters (read only): import_flags[0] the scene carries a record,
    // [1] and [2] the merge flags, [3] the original size was kept, [4] centre, [5] snap to
    // the ground; import_value4 the up axis, import_value5 and 6 the image width and height
    // (-1 none), import_value3 the gamma (0 none), frame_rate the frame rate (0 none) and
    // item_value.p the camera name (null none).
    ORV_RT_ITEM_IMPORT_PARAMETERS = 1,
    ORV_RT_ITEM_REGION_ROWS = 2,
    ORV_RT_ITEM_TURNTABLE_DATA = 3,      // pointer
    ORV_RT_ITEM_STEREO = 4,
    ORV_RT_ITEM_EYE_SEPARATION = 5,
    ORV_RT_ITEM_LOCK_RESOLUTION = 6,
    ORV_RT_ITEM_ACTIVE_THREADS = 7,
    ORV_RT_ITEM_UNIT_SCALE = 8,          // applied with a refresh
    ORV_RT_ITEM_UNIT_SCALE_QUIET = 9,    // stored quietly (set only)
    ORV_RT_ITEM_REGION = 10,             // rectangle (set only)
    ORV_RT_ITEM_FOCUSED_CAUSTICS = 11,
    ORV_RT_ITEM_CAUSTICS_QUALITY = 12,
    ORV_RT_ITEM_NO_ACCUMULATION = 13,
    ORV_RT_ITEM_FRAME_NUMBER = 14,       // read only
    ORV_RT_ITEM_RENDER_LAYER_NAMES = 15, // pointer to the names, count in second_item_value
    ORV_RT_ITEM_ENGINE_DISPLAY = 16,
    ORV_RT_ITEM_SCENE_SCALE = 17,        // read only
    ORV_RT_ITEM_ILLUMINATION_MODE = 18,  // set only
    ORV_RT_ITEM_RESET_IMPORT = 19,       // set only
    ORV_RT_ITEM_REVISION = 20,
    ORV_RT_ITEM_INDIRECT_BOUNCES = 21
};

// Real-time render and environment settings, exchanged under a change mask. The item value
// holds an integer, a float, a pointer or a byte by item; it is pointer-sized.
struct orvRT_settings {
    orvMatrix import_transform;
    char* hdri_data;
    std::int32_t import_value1;
    std::int32_t width, height;
    float brightness, gamma;
    std::int32_t region_first_row, region_end_row;
    std::int32_t region_first_column, region_end_column;
    float background_colour[3];
    float shadow_colour[3];
    std::int32_t ray_bounces;
    float environment_size;
    float environment_brightness;
    float environment_gamma;
    float environment_height;
    float ground_size;
    float shadow_quality;
    float bloom_radius, bloom_intensity, vignetting_intensity;
    float frame_rate;            // item 1: import value 2
    float import_value3;
    std::int32_t import_value4;
    std::uint8_t ground_shadows, ground_reflections, flatten_ground;
    std::uint8_t backplate_visible;
    std::uint8_t environment_visible;
    std::uint8_t sharp_shadows;
    std::uint8_t detailed_indirect;
    std::uint8_t fast_updates;
    std::uint8_t sepia;
    std::uint8_t adjust_backplate;
    std::uint8_t ground_indirect;
    std::uint8_t environment_flag;
    std::uint8_t alpha_channel;
    std::uint8_t float_output;
    std::uint8_t keep_aspect_ratio;
    std::uint8_t options_flag;
    std::uint8_t effects;
    std::uint8_t stereo;
    std::uint8_t lock_resolution;
    std::uint8_t import_flags[6];
    std::int32_t import_value5, import_value6;
    std::uint8_t import_flag7;
    union {
        std::int32_t i;
        float f;
        void* p;
        std::uint8_t b;
    } item_value;
    std::int32_t second_item_value;
};
static_assert(offsetof(orvRT_settings, hdri_data) == 128 &&
              offsetof(orvRT_settings, item_value) % 8 == 0 &&
              sizeof(orvRT_settings::item_value) == 8, "orvRT_settings layout");

// A growable list of texts owned by the list (collect_textures, get_texture_list).
struct orvRT_name_list {
    char** names = nullptr;
    int count = 0;
    int capacity = 0;
};
// Frees every text and the array; the list is empty afterwards.
void orvRT_name_list_clear(orvRT_name_list* list);

class orvRT_api {
public:
    // ---- life cycle
    virtual int init(const orvRT_init_args* args, orvRT_preferences* preferences) = 0;
    virtual void set_version(int major, int minor, int patch) = 0;
    virtual int parse_scene(const char* path) = 0;
    virtual int setup(bool build_accel) = 0;
    virtual bool start_rendering() = 0;
    virtual void stop_rendering() = 0;
    virtual int cleanup() = 0;
    virtual void stop_request() = 0;
    virtual bool stop_requested() = 0;
    virtual void stop_request_clear() = 0;
    // ---- the real-time loop
    virtual bool is_busy() = 0;
    virtual bool set_busy(bool on) = 0;
    virtual bool sync() = 0;
    virtual void refresh(bool wait) = 0;
    virtual void update_scene() = 0;
    virtual void post_callback(orvRT_callback function, void* data) = 0;
    virtual void pause(bool on, bool wait) = 0;
    virtual bool is_paused() = 0;
    virtual void lock_scene() = 0;
    virtual void unlock_scene() = 0;
    virtual unsigned char* get_display_frame(bool consume) = 0;
    virtual float* get_float_frame(bool consume) = 0;
    virtual float get_fps() = 0;
    // ---- final renders, preferences, scene files
    virtual int render_image(orvRT_render_job* job) = 0;
    virtual bool get_render_job(orvRT_render_job* job) = 0;
    virtual bool set_render_job(const orvRT_render_job* job) = 0;
    virtual orvRT_preferences* get_preferences() = 0;
    virtual orvScene* get_scene() = 0;
    virtual void save_scene(const char* path) = 0;
    virtual void clear_scene() = 0;
    virtual bool modified_flag(bool clear, bool set) = 0;
    virtual void export_obj(const char* path) = 0;
    virtual bool save_screenshot(const char* name, bool add_camera, const unsigned char* pixels) = 0;
    // ---- environment and backplate
    virtual bool set_environment_image(const char* path, bool reload) = 0;
    // The text lasts until the calling thread asks again.
    virtual const char* get_environment_image() = 0;
    virtual void set_environment_transform(const orvMatrix& matrix, bool preview) = 0;
    virtual bool get_environment_transform(orvMatrix* matrix) = 0;
    virtual void reload_environment() = 0;
    virtual void refresh_environment() = 0;
    virtual bool set_backplate_image(const char* path) = 0;
    virtual const char* get_backplate_image() = 0;
    virtual void clear_backplate() = 0;
    // ---- settings
    virtual bool get_realtime_settings(orvRT_settings* settings, int mask, int item) = 0;
    virtual bool set_realtime_settings(const orvRT_settings* settings, int mask, int item) = 0;
    virtual void get_resolution(int* width, int* height) = 0;
    virtual void set_resolution(int width, int height) = 0;
    // ---- cameras
    virtual bool get_camera(const char* name, PCameraRecord* record) = 0;
    virtual void set_camera(const char* name, const PCameraRecord* record, int copy_environment) = 0;
    virtual bool set_active_camera(const PCameraRecord* record) = 0;
    virtual bool use_camera(const char* name) = 0;
    virtual bool save_camera(const char* name) = 0;
    virtual bool remove_camera(const char* name) = 0;
    virtual orvCamera* get_active_camera() = 0;
    virtual bool set_camera_environment(const char* name, bool own) = 0;
    // ---- picking
    virtual bool pick(int x, int y, orvRT_pick* record) = 0;
    virtual bool get_primary_ray(int x, int y, double* origin, double* direction) = 0;
    // ---- objects and transforms
    virtual bool hide_object(int object_id) = 0;
    virtual bool show_object(int object_id) = 0;
    virtual bool remove_object(int object_id) = 0;
    virtual bool restore_object(int object_id) = 0;
    virtual bool get_object_center(int object_id, double* centre) = 0;
    virtual bool get_object_bounds(int object_id, double* minimum, double* maximum) = 0;
    virtual bool set_object_value(int object_id, int key, float value) = 0;
    virtual bool get_object_values(int object_id, float* first, float* second) = 0;
    virtual bool set_object_transform(int object_id, const orvMatrix& world, const orvMatrix& local,
                                      bool fast) = 0;
    virtual bool set_group_transform(orvGroup* group, const orvMatrix& matrix, bool fast) = 0;
    virtual bool multiply_object_transform(orvObject* target, const orvMatrix& matrix, bool fast) = 0;
    virtual bool set_animation_time(float seconds) = 0;
    // ---- parameter snapshots of engine modules (an animation, an options node)
    virtual orvRT_param_list* get_module_params(void* module) = 0;
    virtual bool apply_module_params(orvRT_param_list* list) = 0;
    virtual void free_module_params(orvRT_param_list* list) = 0;
    // ---- materials
    virtual bool assign_material(int material_id, int object_id) = 0;
    virtual bool mark_material(int material_id, bool both) = 0;
    virtual bool unmark_material(int material_id, bool both) = 0;
    virtual bool mark_materials_by_name(const char* pattern) = 0;
    virtual bool unmark_materials_by_name(const char* pattern) = 0;
    // The names (null-terminated array) last until the next call on this API.
    virtual int get_hidden_material_names(char*** names) = 0;
    virtual char** get_material_mapping(int* count) = 0;
    virtual void get_material_mapping_lists(orvRT_name_list* sources, orvRT_name_list* targets) = 0;
    // Records that the material source became target (an imported material renamed to a free
    // name, or a part given another material); false only when memory ran out.
    virtual bool add_material_mapping(const char* source, const char* target) = 0;
    virtual int clone_material(int material_id, int mode) = 0;
    virtual orvRT_param_tree* get_material_params(int material_id, orvShader* shader) = 0;
    virtual bool apply_material_shader(orvRT_param_tree* tree) = 0;
    virtual void free_material_params(orvRT_param_tree* tree) = 0;
    virtual bool get_material_list(std::vector<int>* ids) = 0;
    virtual orvRT_material_file* read_material_file(const char* path) = 0;
    virtual bool write_material_file(const char* path, int version, const char* const* names,
                                     orvMaterial* const* materials, int count,
                                     const unsigned char* icon, int icon_size) = 0;
    // ---- material previews
    virtual void begin_material_preview(int quality) = 0;
    virtual void render_material_preview(orvMaterial* material, int width, int height,
                                         unsigned char* rgba) = 0;
    virtual void end_material_preview() = 0;
    // ---- textures and the hierarchy
    virtual void collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names,
                                  const char* texture_name) = 0;
    virtual int get_texture_list(orvRT_name_list* names, bool include_lights) = 0;
    virtual bool reload_texture(const char* file_name) = 0;
    virtual void move_scene_node(int node_id, int parent_id, int sibling_id) = 0;
    // ---- after the operations above, so that their order stays
    // The size of the frame that get_display_frame or get_float_frame returned last (both
    // eyes in stereo, one above the other); false when none was returned yet.
    virtual bool get_frame_size(int* width, int* height) = 0;

protected:
    orvRT_api() = default;
    // Owners delete through the concrete type; the interface itself holds nothing.
    ~orvRT_api() = default;
};

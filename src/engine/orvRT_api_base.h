// A render API that forwards every operation to a wrapped one. The network session builds
// on it and replaces the operations it mirrors to the render slaves; commands posted for the
// render thread do not run here, and there is nothing to wait for.
#pragma once

#include "engine/orvRT_api.h"

// Declares an override for the operations of orvRT_api, so that a subclass writes only the ones it
// changes and inherits the rest. The constructor stores the address of an existing orvRT_api, and
// that protected pointer is the only state held here. A subclass therefore reaches the same target
// through it and can do its own work before, after or instead of the wrapped call. Only the
// interface type is required, so the wrapped object may itself be another forwarder.
class orvRT_api_base : public orvRT_api {
public:
    // The wrapped API is not owned and must outlive this object.
    explicit orvRT_api_base(orvRT_api& wrapped_api) : wrapped(&wrapped_api) {}
    // Virtual, so deleting a subclass object through a pointer to this class runs the subclass
    // destructor first. The pointer to the wrapped API is a plain one, so destroying this object
    // does not by itself destroy its target.
    virtual ~orvRT_api_base();
    // Copying is ruled out: a copy would be a second object driving the same wrapped API, and a
    // subclass copied by value would be sliced down to this class.
    orvRT_api_base(const orvRT_api_base&) = delete;
    orvRT_api_base& operator=(const orvRT_api_base&) = delete;

    // The override keyword on these declarations ties them to orvRT_api: when a signature changes
    // there, the matching line stops compiling here instead of silently becoming a new, unrelated
    // function.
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
    // The frame getters return a bare pointer without a size, so the caller has to obtain the
    // dimensions separately.
    unsigned char* get_display_frame(bool consume) override;
    float* get_float_frame(bool consume) override;
    float get_fps() override;
    // The job pointer is writable here and in get_render_job, so the callee may change the
    // caller's record; set_render_job takes it const.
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
    // A subclass that replaces one of these three list functions should look at the other two as
    // well, or a list obtained from one API object could end up being applied or freed by another.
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
    // The same pairing holds for the parameter tree: get, apply and free should reach the same API
    // object.
    orvRT_param_tree* get_material_params(int material_id, orvShader* shader) override;
    bool apply_material_shader(orvRT_param_tree* tree) override;
    void free_material_params(orvRT_param_tree* tree) override;
    bool get_material_list(std::vector<int>* ids) override;
    orvRT_material_file* read_material_file(const char* path) override;
    // The pointers carry no lengths of their own. The only sizes passed along are count and
    // icon_size, so a subclass that copies or transmits the arguments has to rely on those two.
    bool write_material_file(const char* path, int version, const char* const* names, orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size) override;
    void begin_material_preview(int quality) override;
    void render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba) override;
    void end_material_preview() override;
    void collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names, const char* texture_name) override;
    int get_texture_list(orvRT_name_list* names, bool include_lights) override;
    bool reload_texture(const char* file_name) override;
    void move_scene_node(int node_id, int parent_id, int sibling_id) override;
    bool get_frame_size(int* width, int* height) override;
protected:
    // Set from a reference, so it starts out non-null. It is protected rather than private because
    // a subclass override needs it to reach the wrapped operation; calling its own virtual
    // function instead would recurse.
    orvRT_api* wrapped;
};

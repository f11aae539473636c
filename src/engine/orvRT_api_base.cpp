// Pure forwarding to the wrapped render API, except post_callback (nothing) and sync
// (done at once).
#include "engine/orvRT_api_base.h"

// Supplies default behaviour for the render API by handing calls to one other API object, so a
// class derived from this one need override just the operations it treats differently. Arguments,
// output pointers and results pass through unchanged, with no copy, lock or check on the way, so
// the wrapped object's rules on threads, null and lifetime bind callers here too. No state is kept
// between calls. The pointer wrapped is used without a test, so it must refer to a live API before
// the first forwarded call.
orvRT_api_base::~orvRT_api_base() = default;

// The status reaches the caller untranslated: a version mismatch reported as 3 by the wrapped
// engine is still 3 here, and 0 remains the one success value.
int orvRT_api_base::init(const orvRT_init_args* args, orvRT_preferences* preferences)
{
    return wrapped->init(args, preferences);
}

void orvRT_api_base::set_version(int major, int minor, int patch)
{
    wrapped->set_version(major, minor, patch);
}

int orvRT_api_base::parse_scene(const char* path)
{
    return wrapped->parse_scene(path);
}

// Status 5 has two meanings in this API: ORV_RT_SETUP_FAILED from this call, ORV_RT_FILE_TOO_SHORT
// from parse_scene. As the number is passed on as it is, a caller must remember which call
// produced it.
int orvRT_api_base::setup(bool build_accel)
{
    return wrapped->setup(build_accel);
}

bool orvRT_api_base::start_rendering()
{
    return wrapped->start_rendering();
}

void orvRT_api_base::stop_rendering()
{
    wrapped->stop_rendering();
}

int orvRT_api_base::cleanup()
{
    return wrapped->cleanup();
}

// No stop flag is held here. This call, stop_requested and stop_request_clear must go to the same
// object, so a derived class that overrides one of the three has to consider the other two.
void orvRT_api_base::stop_request()
{
    wrapped->stop_request();
}

bool orvRT_api_base::stop_requested()
{
    return wrapped->stop_requested();
}

void orvRT_api_base::stop_request_clear()
{
    wrapped->stop_request_clear();
}

bool orvRT_api_base::is_busy()
{
    return wrapped->is_busy();
}

// The result is whatever the wrapped object answers, not an echo of the argument.
bool orvRT_api_base::set_busy(bool on)
{
    return wrapped->set_busy(on);
}

// The result is a constant and the wrapped engine is not asked, so true says nothing about how far
// its rendering has come. The wait flags of refresh and pause, by contrast, are passed on.
bool orvRT_api_base::sync()
{
    return true;
}

void orvRT_api_base::refresh(bool wait)
{
    wrapped->refresh(wait);
}

void orvRT_api_base::update_scene()
{
    wrapped->update_scene();
}

// The function is never called and data is never touched, here or in the wrapped API. A caller
// that relies on the callback to release data or to wake a waiting thread gets neither unless a
// derived class overrides this. The casts to void just keep the unused parameters from raising
// warnings.
void orvRT_api_base::post_callback(orvRT_callback function, void* data)
{
    // Commands of a mirrored session are applied on the slaves; nothing runs here.
    (void)function;
    (void)data;
}

void orvRT_api_base::pause(bool on, bool wait)
{
    wrapped->pause(on, wait);
}

bool orvRT_api_base::is_paused()
{
    return wrapped->is_paused();
}

// Adds no lock or nesting count of its own; unlock_scene must reach the same wrapped object to
// balance this call.
void orvRT_api_base::lock_scene()
{
    wrapped->lock_scene();
}

void orvRT_api_base::unlock_scene()
{
    wrapped->unlock_scene();
}

// The pixels stay in the wrapped API's buffer and the caller gets its address, not a copy. The
// consume flag acts on the wrapped object, so callers on either side share its effect.
unsigned char* orvRT_api_base::get_display_frame(bool consume)
{
    return wrapped->get_display_frame(consume);
}

float* orvRT_api_base::get_float_frame(bool consume)
{
    return wrapped->get_float_frame(consume);
}

float orvRT_api_base::get_fps()
{
    return wrapped->get_fps();
}

int orvRT_api_base::render_image(orvRT_render_job* job)
{
    return wrapped->render_image(job);
}

bool orvRT_api_base::get_render_job(orvRT_render_job* job)
{
    return wrapped->get_render_job(job);
}

bool orvRT_api_base::set_render_job(const orvRT_render_job* job)
{
    return wrapped->set_render_job(job);
}

orvRT_preferences* orvRT_api_base::get_preferences()
{
    return wrapped->get_preferences();
}

// Hands out the wrapped engine's own scene. Changes made through this pointer bypass the class, so
// an override of, say, remove_object does not see them.
orvScene* orvRT_api_base::get_scene()
{
    return wrapped->get_scene();
}

void orvRT_api_base::save_scene(const char* path)
{
    wrapped->save_scene(path);
}

void orvRT_api_base::clear_scene()
{
    wrapped->clear_scene();
}

// Both flags are bool and clear comes first, so swapped arguments would compile unnoticed.
bool orvRT_api_base::modified_flag(bool clear, bool set)
{
    return wrapped->modified_flag(clear, set);
}

void orvRT_api_base::export_obj(const char* path)
{
    wrapped->export_obj(path);
}

bool orvRT_api_base::save_screenshot(const char* name, bool add_camera, const unsigned char* pixels)
{
    return wrapped->save_screenshot(name, add_camera, pixels);
}

bool orvRT_api_base::set_environment_image(const char* path, bool reload)
{
    return wrapped->set_environment_image(path, reload);
}

// A call here counts as the calling thread asking again, so it also ends the life of a text that
// thread got straight from the wrapped object.
const char* orvRT_api_base::get_environment_image()
{
    return wrapped->get_environment_image();
}

void orvRT_api_base::set_environment_transform(const orvMatrix& matrix, bool preview)
{
    wrapped->set_environment_transform(matrix, preview);
}

bool orvRT_api_base::get_environment_transform(orvMatrix* matrix)
{
    return wrapped->get_environment_transform(matrix);
}

void orvRT_api_base::reload_environment()
{
    wrapped->reload_environment();
}

void orvRT_api_base::refresh_environment()
{
    wrapped->refresh_environment();
}

bool orvRT_api_base::set_backplate_image(const char* path)
{
    return wrapped->set_backplate_image(path);
}

const char* orvRT_api_base::get_backplate_image()
{
    return wrapped->get_backplate_image();
}

void orvRT_api_base::clear_backplate()
{
    wrapped->clear_backplate();
}

// The mask is a signed int although the ORV_RT_SET constants are unsigned. For example, 0x3
// selects size and display fields, while ORV_RT_SET_ITEM becomes negative as an int and makes item
// decide, such as 7 for the active threads.
bool orvRT_api_base::get_realtime_settings(orvRT_settings* settings, int mask, int item)
{
    return wrapped->get_realtime_settings(settings, mask, item);
}

// The record is passed by address, and so are the pointers inside it (hdri_data, item_value.p);
// they must be valid for the wrapped object, not just for this call's caller.
bool orvRT_api_base::set_realtime_settings(const orvRT_settings* settings, int mask, int item)
{
    return wrapped->set_realtime_settings(settings, mask, item);
}

void orvRT_api_base::get_resolution(int* width, int* height)
{
    wrapped->get_resolution(width, height);
}

void orvRT_api_base::set_resolution(int width, int height)
{
    wrapped->set_resolution(width, height);
}

bool orvRT_api_base::get_camera(const char* name, PCameraRecord* record)
{
    return wrapped->get_camera(name, record);
}

void orvRT_api_base::set_camera(const char* name, const PCameraRecord* record, int copy_environment)
{
    wrapped->set_camera(name, record, copy_environment);
}

bool orvRT_api_base::set_active_camera(const PCameraRecord* record)
{
    return wrapped->set_active_camera(record);
}

bool orvRT_api_base::use_camera(const char* name)
{
    return wrapped->use_camera(name);
}

bool orvRT_api_base::save_camera(const char* name)
{
    return wrapped->save_camera(name);
}

bool orvRT_api_base::remove_camera(const char* name)
{
    return wrapped->remove_camera(name);
}

orvCamera* orvRT_api_base::get_active_camera()
{
    return wrapped->get_active_camera();
}

bool orvRT_api_base::set_camera_environment(const char* name, bool own)
{
    return wrapped->set_camera_environment(name, own);
}

bool orvRT_api_base::pick(int x, int y, orvRT_pick* record)
{
    return wrapped->pick(x, y, record);
}

bool orvRT_api_base::get_primary_ray(int x, int y, double* origin, double* direction)
{
    return wrapped->get_primary_ray(x, y, origin, direction);
}

bool orvRT_api_base::hide_object(int object_id)
{
    return wrapped->hide_object(object_id);
}

bool orvRT_api_base::show_object(int object_id)
{
    return wrapped->show_object(object_id);
}

bool orvRT_api_base::remove_object(int object_id)
{
    return wrapped->remove_object(object_id);
}

bool orvRT_api_base::restore_object(int object_id)
{
    return wrapped->restore_object(object_id);
}

bool orvRT_api_base::get_object_center(int object_id, double* centre)
{
    return wrapped->get_object_center(object_id, centre);
}

bool orvRT_api_base::get_object_bounds(int object_id, double* minimum, double* maximum)
{
    return wrapped->get_object_bounds(object_id, minimum, maximum);
}

bool orvRT_api_base::set_object_value(int object_id, int key, float value)
{
    return wrapped->set_object_value(object_id, key, value);
}

bool orvRT_api_base::get_object_values(int object_id, float* first, float* second)
{
    return wrapped->get_object_values(object_id, first, second);
}

// World comes before local; both have the same type, so the compiler cannot catch an exchange.
bool orvRT_api_base::set_object_transform(int object_id, const orvMatrix& world, const orvMatrix& local, bool fast)
{
    return wrapped->set_object_transform(object_id, world, local, fast);
}

bool orvRT_api_base::set_group_transform(orvGroup* group, const orvMatrix& matrix, bool fast)
{
    return wrapped->set_group_transform(group, matrix, fast);
}

bool orvRT_api_base::multiply_object_transform(orvObject* target, const orvMatrix& matrix, bool fast)
{
    return wrapped->multiply_object_transform(target, matrix, fast);
}

bool orvRT_api_base::set_animation_time(float seconds)
{
    return wrapped->set_animation_time(seconds);
}

// The list comes from the wrapped object and has to go back through free_module_params on that
// same object. The pair get_material_params and free_material_params follows the same rule.
orvRT_param_list* orvRT_api_base::get_module_params(void* module)
{
    return wrapped->get_module_params(module);
}

bool orvRT_api_base::apply_module_params(orvRT_param_list* list)
{
    return wrapped->apply_module_params(list);
}

void orvRT_api_base::free_module_params(orvRT_param_list* list)
{
    wrapped->free_module_params(list);
}

bool orvRT_api_base::assign_material(int material_id, int object_id)
{
    return wrapped->assign_material(material_id, object_id);
}

bool orvRT_api_base::mark_material(int material_id, bool both)
{
    return wrapped->mark_material(material_id, both);
}

bool orvRT_api_base::unmark_material(int material_id, bool both)
{
    return wrapped->unmark_material(material_id, both);
}

bool orvRT_api_base::mark_materials_by_name(const char* pattern)
{
    return wrapped->mark_materials_by_name(pattern);
}

bool orvRT_api_base::unmark_materials_by_name(const char* pattern)
{
    return wrapped->unmark_materials_by_name(pattern);
}

// The array expires at the next call on the API, and nearly every method here makes one, even a
// plain is_busy. Copy the names before calling anything else.
int orvRT_api_base::get_hidden_material_names(char*** names)
{
    return wrapped->get_hidden_material_names(names);
}

char** orvRT_api_base::get_material_mapping(int* count)
{
    return wrapped->get_material_mapping(count);
}

void orvRT_api_base::get_material_mapping_lists(orvRT_name_list* sources, orvRT_name_list* targets)
{
    wrapped->get_material_mapping_lists(sources, targets);
}

bool orvRT_api_base::add_material_mapping(const char* source, const char* target)
{
    return wrapped->add_material_mapping(source, target);
}

int orvRT_api_base::clone_material(int material_id, int mode)
{
    return wrapped->clone_material(material_id, mode);
}

orvRT_param_tree* orvRT_api_base::get_material_params(int material_id, orvShader* shader)
{
    return wrapped->get_material_params(material_id, shader);
}

bool orvRT_api_base::apply_material_shader(orvRT_param_tree* tree)
{
    return wrapped->apply_material_shader(tree);
}

void orvRT_api_base::free_material_params(orvRT_param_tree* tree)
{
    wrapped->free_material_params(tree);
}

bool orvRT_api_base::get_material_list(std::vector<int>* ids)
{
    return wrapped->get_material_list(ids);
}

orvRT_material_file* orvRT_api_base::read_material_file(const char* path)
{
    return wrapped->read_material_file(path);
}

bool orvRT_api_base::write_material_file(const char* path, int version, const char* const* names, orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size)
{
    return wrapped->write_material_file(path, version, names, materials, count, icon, icon_size);
}

// Begin, render and end reach the same wrapped object in the caller's order; overriding just one
// of them would split the sequence between two objects.
void orvRT_api_base::begin_material_preview(int quality)
{
    wrapped->begin_material_preview(quality);
}

void orvRT_api_base::render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba)
{
    wrapped->render_material_preview(material, width, height, rgba);
}

void orvRT_api_base::end_material_preview()
{
    wrapped->end_material_preview();
}

void orvRT_api_base::collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names, const char* texture_name)
{
    wrapped->collect_textures(count, materials, names, texture_name);
}

// The caller owns the filled list and empties it with orvRT_name_list_clear, which uses std::free,
// so the texts and the array must come from the malloc family.
int orvRT_api_base::get_texture_list(orvRT_name_list* names, bool include_lights)
{
    return wrapped->get_texture_list(names, include_lights);
}

bool orvRT_api_base::reload_texture(const char* file_name)
{
    return wrapped->reload_texture(file_name);
}

void orvRT_api_base::move_scene_node(int node_id, int parent_id, int sibling_id)
{
    wrapped->move_scene_node(node_id, parent_id, sibling_id);
}

// Describes the last frame the wrapped object returned, including one fetched from it directly. An
// override of get_display_frame or get_float_frame that supplies its own pixels therefore needs a
// matching override here.
bool orvRT_api_base::get_frame_size(int* width, int* height)
{
    return wrapped->get_frame_size(width, height);
}

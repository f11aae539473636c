// Operations of the local render API that the command queue, the real-time renderer, the
// parameter snapshots, material files and previews bring. Until those are part of the render
// layer, each checks that the engine runs, says that it is not available, and returns its
// neutral result; none of them touches the engine.
#include "engine/orvRT_local_api.h"

#include <orv/orvrender.h>

bool orvRT_local_api::is_busy()
{
    // Nothing saves or exports without the real-time renderer: only the caller's flag counts.
    if (!initialised("is_busy")) return false;
    return busy != 0;
}

bool orvRT_local_api::set_busy(bool on)
{
    bool previous = busy != 0;
    busy = on ? 1 : 0;
    return previous;
}

unsigned char* orvRT_local_api::get_display_frame(bool consume)
{
    (void)consume;
    if (initialised("get_display_frame")) not_available("get_display_frame");
    return nullptr;
}

float* orvRT_local_api::get_float_frame(bool consume)
{
    (void)consume;
    if (initialised("get_float_frame")) not_available("get_float_frame");
    return nullptr;
}

int orvRT_local_api::render_image(orvRT_render_job* job)
{
    (void)job;
    if (initialised("render_image")) not_available("render_image");
    return 0;
}

bool orvRT_local_api::get_render_job(orvRT_render_job* job)
{
    (void)job;
    if (initialised("get_render_job")) not_available("get_render_job");
    return false;
}

bool orvRT_local_api::set_render_job(const orvRT_render_job* job)
{
    (void)job;
    if (initialised("set_render_job")) not_available("set_render_job");
    return false;
}

void orvRT_local_api::save_scene(const char* path)
{
    (void)path;
    if (initialised("save_scene")) not_available("save_scene");
}

void orvRT_local_api::export_obj(const char* path)
{
    (void)path;
    if (initialised("export_obj")) not_available("export_obj");
}

bool orvRT_local_api::save_screenshot(const char* name, bool add_camera, const unsigned char* pixels)
{
    (void)name; (void)add_camera; (void)pixels;
    if (initialised("save_screenshot")) not_available("save_screenshot");
    return false;
}

bool orvRT_local_api::set_environment_image(const char* path, bool reload)
{
    (void)path; (void)reload;
    if (initialised("set_environment_image")) not_available("set_environment_image");
    return false;
}

const char* orvRT_local_api::get_environment_image()
{
    if (initialised("get_environment_image")) not_available("get_environment_image");
    return nullptr;
}

void orvRT_local_api::set_environment_transform(const orvMatrix& matrix, bool preview)
{
    (void)matrix; (void)preview;
    if (initialised("set_environment_transform")) not_available("set_environment_transform");
}

bool orvRT_local_api::get_environment_transform(orvMatrix* matrix)
{
    (void)matrix;
    if (initialised("get_environment_transform")) not_available("get_environment_transform");
    return false;
}

void orvRT_local_api::reload_environment()
{
    if (initialised("reload_environment")) not_available("reload_environment");
}

void orvRT_local_api::refresh_environment()
{
    if (initialised("refresh_environment")) not_available("refresh_environment");
}

bool orvRT_local_api::set_backplate_image(const char* path)
{
    (void)path;
    if (initialised("set_backplate_image")) not_available("set_backplate_image");
    return false;
}

const char* orvRT_local_api::get_backplate_image()
{
    if (initialised("get_backplate_image")) not_available("get_backplate_image");
    return nullptr;
}

void orvRT_local_api::clear_backplate()
{
    if (initialised("clear_backplate")) not_available("clear_backplate");
}



























orvRT_param_list* orvRT_local_api::get_module_params(void* module)
{
    (void)module;
    if (initialised("get_module_params")) not_available("get_module_params");
    return nullptr;
}

bool orvRT_local_api::apply_module_params(orvRT_param_list* list)
{
    (void)list;
    if (initialised("apply_module_params")) not_available("apply_module_params");
    return false;
}

void orvRT_local_api::free_module_params(orvRT_param_list* list)
{
    (void)list;
    if (initialised("free_module_params")) not_available("free_module_params");
}

bool orvRT_local_api::assign_material(int material_id, int object_id)
{
    (void)material_id; (void)object_id;
    if (initialised("assign_material")) not_available("assign_material");
    return false;
}

bool orvRT_local_api::mark_material(int material_id, bool both)
{
    (void)material_id; (void)both;
    if (initialised("mark_material")) not_available("mark_material");
    return false;
}

bool orvRT_local_api::unmark_material(int material_id, bool both)
{
    (void)material_id; (void)both;
    if (initialised("unmark_material")) not_available("unmark_material");
    return false;
}

bool orvRT_local_api::mark_materials_by_name(const char* pattern)
{
    (void)pattern;
    if (initialised("mark_materials_by_name")) not_available("mark_materials_by_name");
    return false;
}

bool orvRT_local_api::unmark_materials_by_name(const char* pattern)
{
    (void)pattern;
    if (initialised("unmark_materials_by_name")) not_available("unmark_materials_by_name");
    return false;
}

int orvRT_local_api::get_hidden_material_names(char*** names)
{
    if (names) *names = nullptr;
    (void)names;
    if (initialised("get_hidden_material_names")) not_available("get_hidden_material_names");
    return 0;
}

char** orvRT_local_api::get_material_mapping(int* count)
{
    if (count) *count = 0;
    (void)count;
    if (initialised("get_material_mapping")) not_available("get_material_mapping");
    return nullptr;
}

void orvRT_local_api::get_material_mapping_lists(orvRT_name_list* sources, orvRT_name_list* targets)
{
    (void)sources; (void)targets;
    if (initialised("get_material_mapping_lists")) not_available("get_material_mapping_lists");
}

int orvRT_local_api::clone_material(int material_id, int mode)
{
    (void)material_id; (void)mode;
    if (initialised("clone_material")) not_available("clone_material");
    return -1;
}

orvRT_param_tree* orvRT_local_api::get_material_params(int material_id, orvShader* shader)
{
    (void)material_id; (void)shader;
    if (initialised("get_material_params")) not_available("get_material_params");
    return nullptr;
}

bool orvRT_local_api::apply_material_shader(orvRT_param_tree* tree)
{
    (void)tree;
    if (initialised("apply_material_shader")) not_available("apply_material_shader");
    return false;
}

void orvRT_local_api::free_material_params(orvRT_param_tree* tree)
{
    (void)tree;
    if (initialised("free_material_params")) not_available("free_material_params");
}

bool orvRT_local_api::get_material_list(std::vector<int>* ids)
{
    (void)ids;
    if (initialised("get_material_list")) not_available("get_material_list");
    return false;
}

orvRT_material_file* orvRT_local_api::read_material_file(const char* path)
{
    (void)path;
    if (initialised("read_material_file")) not_available("read_material_file");
    return nullptr;
}

bool orvRT_local_api::write_material_file(const char* path, int version, const char* const* names, orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size)
{
    (void)path; (void)version; (void)names; (void)materials; (void)count; (void)icon; (void)icon_size;
    if (initialised("write_material_file")) not_available("write_material_file");
    return false;
}

void orvRT_local_api::begin_material_preview(int quality)
{
    (void)quality;
    if (initialised("begin_material_preview")) not_available("begin_material_preview");
}

void orvRT_local_api::render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba)
{
    (void)material; (void)width; (void)height; (void)rgba;
    if (initialised("render_material_preview")) not_available("render_material_preview");
}

void orvRT_local_api::end_material_preview()
{
    if (initialised("end_material_preview")) not_available("end_material_preview");
}

void orvRT_local_api::collect_textures(int count, orvMaterial* const* materials, orvRT_name_list* names, const char* texture_name)
{
    (void)count; (void)materials; (void)names; (void)texture_name;
    if (initialised("collect_textures")) not_available("collect_textures");
}

int orvRT_local_api::get_texture_list(orvRT_name_list* names, bool include_lights)
{
    (void)names; (void)include_lights;
    if (initialised("get_texture_list")) not_available("get_texture_list");
    return 0;
}

bool orvRT_local_api::reload_texture(const char* file_name)
{
    (void)file_name;
    if (initialised("reload_texture")) not_available("reload_texture");
    return false;
}

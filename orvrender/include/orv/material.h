// Materials, shaders, shader definitions, parameter descriptions and installers (the
// engine's module objects: animation installers, output drivers, the options module).
#pragma once

#include <cstdint>
#include "types.h"

struct orvMaterial {
    int id;
    char* name;
    int flags;                  // ORV_MATERIAL_*
    orvShader* shader;
    orvShader* second_shader;   // second shader slot
    unsigned char* icon;        // '0' + PNG, or null
    int icon_size;
    int version;                // material file version it came from
    orvMaterial_library* library;
};

// A shader instance: its definition and its parameter block (values at the offsets
// orv_shader_parameter_data reports, counted from the shader's address).
struct orvShader {
    orvShader_definition* definition;
    char* name;
    char* attributes;           // ";;;"-joined "key=value" entries
    orvShader* sub_shaders[100];
    void* state;                // engine-private state built from the parameters
    int refcount;
    int parameter_size;
    alignas(16) unsigned char parameters[1];  // block of parameter_size bytes follows
};

struct orvParameter_description {
    int type;                   // ORV_TYPE_*
    const char* name;
    const char* help;           // with tags "-tex-", "-color-", ...
    int offset;                 // from the shader's address
    int size;
    bool subshader;             // can carry a sub-shader
};

struct orvShader_definition {
    const char* name;           // first member
    const char* label;
    int kind;                   // material, texture, light, lens, environment, pixel ...
    const orvParameter_description* parameters;
    int parameter_count;
    int block_size;
};

// Materials.
orvMaterial* orv_material_get(orvScene* scene, int id);
orvMaterial* orv_material_find(orvScene* scene, const char* name, int collections);
orvMaterial* orv_material_use(orvScene* scene, const char* name);
orvMaterial* orv_material_clone(orvScene* scene, orvMaterial* material, const char* name, int collection);
char* orv_material_create_unique_name_for_copy(orvScene* scene, orvMaterial* material, int collection);  // free()
int orv_material_rename(orvScene* scene, orvMaterial* material, const char* name);
int orv_material_add(orvScene* scene, orvMaterial* material);
int orv_number_of_materials(orvScene* scene);
orvMaterial* orv_material_from_index(orvScene* scene, int index);
bool orv_material_active(orvMaterial* material);
orvMaterial_library* orv_material_library_get(orvScene* scene);
int orv_material_library_set(orvScene* scene, orvMaterial_library* library);
// Copies the library materials of library (another scene's collection) into the scene's own
// collection, beside the materials it has: nothing of the scene is replaced or freed. A name
// the scene's library collection already holds is skipped, so handing the same library over
// again adds nothing; of two library materials with one name the first is taken. The caller
// holds the scene locks of both scenes. ORV_ERR_MEMORY when a copy failed (the others stay).
int orv_material_library_add(orvScene* scene, orvMaterial_library* library);
orvMaterial** orv_extra_materials_get(orvScene* scene, int* count);
void orv_extra_materials_clear(orvScene* scene);
orvMaterial* orv_extra_material_find(orvScene* scene, const char* name);
int orv_material_mapping_add(orvScene* scene, const char* source, const char* target);
void orv_material_mapping_clear(orvScene* scene);
int orv_material_remove_project_materials(orvScene* scene);

// Shaders.
orvShader_definition* orv_shader_definition(orvShader* shader);
orvShader_definition* orv_shader_definition_lookup(orvScene* scene, const char* name);
int orv_shader_definition_count(orvScene* scene);
orvShader_definition* orv_shader_definition_from_index(orvScene* scene, int index);
orvShader* orv_shader_new(orvScene* scene, orvShader_definition* definition);
void orv_shader_free(orvShader* shader);
// One more reference to shader, dropped again by orv_shader_free.
orvShader* orv_shader_ref(orvShader* shader);
// i = 0, 1, ... until false.
bool orv_shader_parameter_data(orvShader* shader, int i, const char** name, int* type,
                               int* offset, int* size, bool* subshader);
const char* orv_shader_parameter_help(orvShader* shader, int i);
orvShader* orv_shader_parameter_get_subshader(orvShader* shader, int i);
orvShader* orv_get_subshader(orvShader* shader, int i);  // 0..99
int orv_set_sub_shader(orvShader* shader, int i, orvShader* sub);
int orv_clear_sub_shader(orvShader* shader, int i);
const char* orv_shader_attributes_get(orvShader* shader);
int orv_shader_attributes_set(orvShader* shader, const char* text);
orvShader* orv_shader_clone(orvShader* shader);
int orv_shader_copy(orvShader* source, orvShader* target);

// Installers: the base part holds a null pointer and the version code; the virtual
// operations are in this slot order.
struct orvInstaller_parameter {
    int type;                   // ORV_TYPE_*; 0 ends the table
    const char* name;
    const char* description;
};

struct orvInstaller {
    void* reserved = nullptr;
    int version_code = 0x20005;

    virtual ~orvInstaller() = default;                                   // 1
    virtual int version() { return version_code; }                       // 2
    virtual int return_type() { return 0; }                              // 3
    virtual int object_size() = 0;                                       // 4
    virtual void* construct_object(void* ignored, void* memory) = 0;     // 5
    virtual void* initialize_object(void* ignored, void* object) = 0;    // 6
    virtual const orvInstaller_parameter* parameter_table() = 0;         // 7
    virtual int parameter_count() = 0;                                   // 8
    virtual bool has_object_specific_data() { return false; }            // 9
    virtual int flags() { return 0; }                                    // 10
    // Sets a named parameter of what the installer builds next; 0 on success.
    virtual int set_parameter(const char*, const void*) { return -6; }
};

bool orv_parameter_data(orvInstaller* installer, int i, const char** name, int* type,
                        int* offset, int* size);
const char* orv_parameter_help(orvInstaller* installer, int i);
// Animation installers by name ("translation", "rotation", ...).
orvInstaller* orv_installer_find(orvScene* scene, const char* name);
int orv_installer_register(orvScene* scene, const char* name, orvInstaller* installer);

// Shader calls.
int orv_call_info_shader(orvRay* ray, orvShader* shader, int code, void* data);
// Names the image of an environment shader that has not been used yet, so that its first use
// decodes that image and never the one the scene named. ORV_ERR_STATE once the shader is in
// use (ORV_ENV_SET_IMAGE_NAME then loads it), ORV_ERR_ARGUMENT for another kind of shader.
int orv_environment_name_image(orvShader* shader, const char* name);
int orv_call_exit_shader(orvScene* scene, orvShader* shader);
int orv_call_exit_shaders(orvScene* scene);
int orv_call_exit_shaders_position_dependent(orvScene* scene);
int orv_call_material_exit_shaders(orvMaterial* material);
int orv_call_init_shaders(orvScene* scene, int phase);
int orv_call_material_shader(float* colour, orvRay* ray, orvShader* shader, int type);
int orv_call_photon_shader(float* colour, orvRay* ray, orvShader* light_shader);
int orv_call_illum_shader(float* colour, orvRay* ray, orvRay* shadow_ray, orvShader* shader);
int orv_evaluate_shadows(float* colour, orvRay* shadow_ray, orvRay* ray);
int orv_init_medium(orvRay* ray, orvMaterial* material, float density);

// Lens record of info codes 5888/5889.
struct orvLens_record {
    float fstop;
    float focus_distance;
    float focal_length_mm;
    int samples;
    std::uint8_t valid;
    std::uint8_t flag;
};

// State record of the environment shader (info code 726).
struct orvEnvironment_state {
    orvMatrix* matrix;          // first member
    float size;
    float background_color[3];
    float shadow_color[3];
    std::uint8_t env_visible;
    std::uint8_t backplate_visible;
    float gamma;
    float brightness;
    std::uint8_t flatten_ground;
    float shadow_quality;
    std::uint8_t ground_reflections;
    float ground_size;
    std::uint8_t ground_shadows;
    std::uint8_t sharp_shadows;
    int flag;
    float height;
};

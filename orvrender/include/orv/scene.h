// The scene database records that the program reads in place (groups, items, objects,
// material parts, lights, cameras, animations) and the hierarchy and camera functions.
#pragma once

#include <cstdint>
#include "types.h"

struct orvGeometry;   // engine-private geometry of an object

struct orvMaterial_part {
    char* name;
    int flags;         // ORV_PART_*
    int material_id;
    int first_triangle;
    int triangle_count;
};

// Plain arrays of a triangle mesh (world or local space as the call says). Owned by the
// caller after a tessellation; freed with orv_mesh_arrays_free.
struct orvMesh_arrays {
    float* vertices = nullptr;         // 3 floats each
    unsigned* triangles = nullptr;     // 3 vertex indices each
    int* shader_index = nullptr;       // one per triangle
    float* normals = nullptr;          // 3 floats per vertex, or null
    float* uv = nullptr;               // 2 floats per vertex, or null
    int vertex_count = 0;
    int triangle_count = 0;
};
void orv_mesh_arrays_free(orvMesh_arrays* arrays);

struct orvGroup_item {
    orvGroup_item* next;
    orvGroup* owner;
    void* payload;    // orvObject*, orvAnimation*, orvGroup*, orvLight*, orvCamera* by type
    int id;
    int type;         // ORV_ITEM_*

    orvObject* object() const { return (type == 0 || type == 2) ? static_cast<orvObject*>(payload) : nullptr; }
    orvGroup* group() const { return type == 4 ? static_cast<orvGroup*>(payload) : nullptr; }
    orvAnimation* animation() const { return type == 1 ? static_cast<orvAnimation*>(payload) : nullptr; }
    orvLight* light() const { return type == 5 ? static_cast<orvLight*>(payload) : nullptr; }
    orvCamera* camera() const { return type == 6 ? static_cast<orvCamera*>(payload) : nullptr; }

    orvGroup_item* clone(orvScene* scene, bool deep) const;
    // Pivot in world coordinates; mode 1 = the centre of the bounds.
    bool get_pivot_point(double* out, int mode) const;
    bool get_local_center(double* out) const;
};

struct orvGroup {
    char* name;                  // may carry ":--orv--" and "--nocollapse--"
    orvGroup_item* items;        // first item
    orvGroup_item* item;         // own item in the parent's list
    orvObject* accel;            // accelerator object
    orvObject* object;           // own-object field
    orvGroup* parent;
    orvMatrix base;
    orvMatrix local;
    orvMatrix world;
    orvMatrix texture_transform;
    double bbox_min[3];
    double bbox_max[3];
    int flags;                   // ORV_GROUP_*
    int index;
    char* source_file;           // heap copies or null
    char* model_set;
    std::uint8_t has_base;
    std::uint8_t enabled;
    std::uint8_t save;
    std::uint8_t inline_transform;
    std::uint8_t has_texture_transform;

    void set_accel(orvObject* accel_object);
    bool is_empty() const;
    orvGroup* clone(orvScene* scene, bool deep) const;
    // Puts group into this group's list at position (-1 = after `after`, or at the end).
    int add_group(orvGroup* group, int position, orvGroup_item* after, int flags);
    int add_animation(orvAnimation* animation, bool append);
    void apply_local_transform(const orvMatrix& m);
    void set_texture_transform(const orvMatrix& m);
};

struct orvObject_transform {
    orvMatrix world;
    orvMatrix local;
    orvMatrix additional;        // "additional matrix" applied after the local one
    std::uint8_t has_additional;
};

struct orvObject {
    char* name;
    int id;
    int flags;                        // ORV_OBJECT_*
    orvObject_transform transform;
    orvObject* owner;                 // the object an instance refers to
    orvObject* contained;             // chain of contained objects
    orvObject* next_contained;
    orvGroup_item* animations;        // animation items
    orvMaterial* material;            // single material (also materials[0])
    orvMaterial** materials;
    int material_count;
    orvMaterial_part* parts;
    int part_count;
    int index;
    int render_layer;                 // -1 none
    orvGeometry* geometry;
    float edge_radius;                // rounded edges (information 114/115): radius, 0 = none
    float min_edge_angle;             // and the smallest angle (degrees) an edge rounds at

    int add_animation(orvAnimation* animation, bool append);
    void set_local_transform(const orvMatrix& m);
    void set_transform(const orvMatrix& m);
    void set_additional_transform(const orvMatrix& m);
    void bounds(double* min, double* max) const;
    int triangle_count() const;
    // Triangles of the object in its own (local) space with normals and uv when it has them;
    // the caller places them with the world transform and frees them (orv_mesh_arrays_free).
    bool tessellate(orvRay* ray, int mode, orvMesh_arrays* out) const;
    // Local-space arrays kept by the engine (valid until the geometry changes).
    bool mesh_arrays(orvMesh_arrays* out) const;
    // Kind of the material at part i (ORV_MATERIAL_QUERY_LIGHT with its shader), 0 otherwise.
    int material_kind(int part, orvShader** shader) const;
    // Requests ORV_OBJECT_INFO_*: 113 (→ int), 114 (key, float value), 115 (→ two floats).
    int information(int code, void* data, float value = 0.0f);
    // Writes the geometry through builder; returns ORV_WRITE_PARENT_TRANSFORM when the
    // parent transform must follow, 0 when not, negative on failure.
    int write(orvScene_api* builder, int mode);
};

struct orvLight {
    char* name;
    orvMaterial* material;
    orvMatrix matrix;
    int flags;                  // ORV_LIGHT_*
    orvLight* next;
    int photons_caustic;        // -1 auto
    int photons_global;
    int photons_volume;
    void* medium;               // volume pointer for volume lights, else null
    orvObject* object;          // emitting object when the light is a mesh/emissive object

    // Light arriving along shadow_ray at the ray's hit, shadowed; false when none.
    bool illuminate(float* colour, orvRay* ray, orvRay* shadow_ray);
};

// A camera is a fixed-size block the program copies whole.
struct orvCamera {
    int word;                   // the word before the name
    char name[128];
    orvCamera* next;
    double position[3];
    double direction[3];
    double up[3];
    double target[3];
    std::uint8_t target_set;
    std::uint8_t orthographic;
    int flags;                  // ORV_CAMERA_*
    double half_angle[4];       // left, right, bottom, top half-angles (degrees; fov = two of them)
    double window[4];           // l, r, b, t of the orthographic window
    orvMatrix transform;
    orvShader* lens;
    orvShader* environment;     // "reflection map"
    orvShader* pixel;
    orvGroup_item* animations;

    orvCamera();
    orvCamera(const orvCamera&) = default;
    orvCamera& operator=(const orvCamera&) = default;
    void get_position_direction_up(double* position, double* direction, double* up) const;
};

struct orvInstaller;
struct orvAnimation {
    char* name;
    orvInstaller* installer;
    const char* installer_name;  // "translation", "rotation", ...
    int kind;                    // installer kind code 0/1/2...
    int flags;                   // ORV_ANIMATION_*
    float start_time;            // seconds
    float duration;              // seconds
    void* owner;                 // first field of the owner's item
    int id;                      // -1 none
    char* text;                  // the program's own text (the timeline keeps its folder here)
    void* data;                  // the installer's parameter block
    int order = -1;              // the timeline's row order; -1 none

    orvAnimation* clone(orvScene* scene) const;
    void mirror();
};

// Hierarchy.
orvGroup* orv_scene_hierarchy_get(orvScene* scene);
int orv_scene_hierarchy_check_and_fix_meshes(orvScene* scene);
int orv_scene_hierarchy_split_multi_material_meshes(orvScene* scene);
int orv_scene_hierarchy_remap_identifiers(orvScene* scene, orvGroup* group);
int orv_group_item_remap_identifiers(orvGroup_item* first);
int orv_scene_hierarchy_update_locations(orvScene* scene);
orvGroup* orv_scene_hierarchy_last_import(orvScene* scene);
// Merges the parts of an import group: flag1 folds its sub-groups into it (those whose content
// does not depend on their own frame), flag2 joins the plain objects of each group into one
// multi-material object. Every triangle keeps its world position and material.
int orv_scene_hierarchy_merge(orvGroup* group, int flag1, int flag2);
orvGroup* orv_group_add(orvScene* scene, orvGroup* parent, const char* name);
int orv_group_item_get_id(orvScene* scene, orvGroup_item* item);
orvGroup_item* orv_group_item_find(orvScene* scene, int id);
orvObject* orv_object_from_id(orvScene* scene, int id);
orvObject* orv_make_instance(orvScene* scene, orvObject* object);
int orv_object_render_layer_get(orvScene* scene, int object_id);
int orv_object_render_layer_set(orvScene* scene, int object_id, int layer);
int orv_object_render_layer_count(orvScene* scene);
int orv_object_render_layer_active(orvScene* scene, int index);
// Pairs (object id, layer), 2 × count ints, freed with orv_free.
int* orv_object_render_layers_get(orvScene* scene, int* count);
// Objects whose material emits light; the array stays engine-owned.
orvObject** orv_get_emissive_objects(orvScene* scene, int* count);
bool orv_scene_has_geometry(orvScene* scene);
// The options block's "camera_above_ground", as the engine keeps it.
bool orv_camera_above_ground_get(orvScene* scene);
// The options block's "hidden" list: names of the materials whose objects start hidden. The
// texts stay the engine's until the next scene is read or the scene is cleared.
int orv_number_of_hidden_materials(orvScene* scene);
const char* orv_hidden_material_get(orvScene* scene, int index);  // null out of range
int orv_clear_scene(orvScene* scene, int what);
// A clearing that can be taken back, for an import that replaces the scene: the hierarchy
// goes as with orv_clear_scene (and with remove_project_materials the materials that
// orv_material_remove_project_materials would remove), but it is kept aside until
// orv_clear_scene_confirm frees it or orv_clear_scene_undo puts it back in place of whatever
// the hierarchy holds by then. Cameras stay, as with orv_clear_scene.
int orv_clear_scene_tentatively(orvScene* scene, int remove_project_materials);
int orv_clear_scene_confirm(orvScene* scene);
int orv_clear_scene_undo(orvScene* scene);
orvObject* orv_geometry_find_instance(orvScene* scene, orvObject* after = nullptr);
// The material-preview sphere of a scene (radius 1 about the origin), made on first use and
// kept apart from the scene's hierarchy. It starts hidden; the caller initialises it with
// a ray (init, its first operation), clears its flags, attaches the scene's root, gives it
// the material and pushes it. Between orv_push_scene and orv_pop_scene the scene renders
// the sphere alone; the scene's own geometry, lights and materials wait untouched.
struct orvPreview_sphere : orvObject {
    orvScene* scene;
    orvGroup* root;                   // the hierarchy the preview stands in for
    int init(orvRay* ray);
    void attach(orvGroup* scene_root);
    void set_material(orvMaterial* material);
};
orvPreview_sphere* orv_get_sphere(orvScene* scene);
int orv_push_scene(orvObject* sphere);
// Ends the preview pushed last.
int orv_pop_scene();
int orv_animation_eval(orvScene* scene, double time);

// Cameras: the current camera is the head of the list.
orvCamera* orv_camera_get(orvScene* scene);
orvCamera* orv_camera_get(orvScene* scene, const char* name);
int orv_camera_use(orvScene* scene, const char* name);
int orv_camera_add(orvScene* scene, orvCamera* camera, bool make_current);
int orv_camera_remove(orvScene* scene, orvCamera* camera);
// Camera records own no shader (they are copied whole): a shader made for one (a lens, an
// environment of its own) is handed to the scene with the caller's reference, and the
// scene frees it when it ends.
int orv_camera_keep_shader(orvScene* scene, orvShader* shader);
int orv_camera_shift(orvScene* scene, double amount);
int orv_camera_update_transform(orvCamera* camera);
bool orv_pixel_location(orvScene* scene, const double* world_point, double* pixel);

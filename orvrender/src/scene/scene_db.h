// The scene database behind an orvScene: owner of every group, item, object, geometry,
// light, camera and animation record, the id table, the material collections and the
// per-scene lists (render layers, emissive objects, mapping). Engine-private.
#pragma once

#include "core/scene_data.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Triangle mesh of an object or of a named geometry definition (local space).
struct orvGeometry {
    std::string name;
    int kind = 0;                      // 0 "triangles"
    int flags = 0;                     // ORV_OBJECT_HIDDEN for hidden definitions
    std::vector<float> vertices;       // 3 per vertex
    std::vector<unsigned> triangles;   // 3 per triangle
    std::vector<float> normals;        // 3 per vertex or empty
    std::vector<float> uv;             // 2 per vertex or empty
    std::vector<int> materials;        // per triangle: index into the object's materials, or empty
    std::string file;                  // mesh file named by "file" (not loaded yet)
};

// Parameter block of the built-in animation installers (bools are 32-bit words here).
struct orvAnimation_params {
    float translation[3];
    float degrees;
    float distance;
    float start_time;
    float duration;
    int ease;
    int axis;          // 0 x, 1 y, 2 z
    int pivot_id;
    int pivot_mode;
    int center_mode;
    int world_space;
    float begin_angle;
    float end_angle;
    int hframes;
    int vframes;
};

struct orvMaterial_library {
    std::vector<orvMaterial*> materials;
    // Held while the list changes and while a render thread copies it: the library's own
    // materials join a scene while its render thread collects the shaders to prepare.
    std::mutex list_lock;
    int next_id = 1;
    int users = 0;                     // scenes using it
};

// Rest transform of something an animation moves, taken before the first evaluation.
struct Animation_rest {
    orvMatrix local;
    double position[3], direction[3], up[3];
};

// The records of a hierarchy taken out of a database, to be freed or put back.
struct Scene_db_records {
    std::vector<orvGroup*> groups;
    std::vector<orvGroup_item*> items;
    std::vector<orvObject*> objects;
    std::vector<orvLight*> lights;
    std::vector<orvAnimation*> animations;
};

// A clearing that can still be undone: the database as it was before it, and what it took
// out (kept alive until the clearing is confirmed).
struct Scene_db_cleared {
    Scene_db_records before, taken;
    std::vector<orvObject*> geometry_list, emissive;
    std::map<int, int> render_layers;
    std::map<const void*, Animation_rest> rest;
    std::vector<std::string> hidden_materials;
    orvGroup* root = nullptr;
    orvGroup* last_import = nullptr;
    std::vector<orvMaterial*> materials;       // the collection as it was, in its order
    std::vector<orvMaterial*> removed;         // the project materials taken out of it
};

struct Scene_db {
    std::shared_ptr<orvScene_api> live;        // the live builder of this scene
    orvScene* scene = nullptr;
    orvGroup* root = nullptr;
    std::vector<orvGroup*> groups;
    std::vector<orvGroup_item*> items;
    std::vector<orvObject*> objects;          // every object incl. instances and definitions
    std::vector<orvObject*> geometry_list;    // named geometry definitions, in order
    std::vector<orvLight*> lights;
    std::vector<orvAnimation*> animations;
    std::vector<orvCamera*> camera_store;     // owned cameras (the list is linked by next)
    // Camera records are plain blocks the program copies whole, so they own no shader: the
    // lens, environment and pixel shaders the builder attaches are kept alive here instead.
    std::vector<orvShader*> camera_shaders;
    orvCamera* cameras = nullptr;             // current camera first
    orvGroup* last_import = nullptr;
    int next_id = 1;
    std::map<int, int> render_layers;         // object id → layer
    std::vector<int> active_layers;
    std::vector<orvObject*> emissive;
    std::vector<std::string> hidden_materials; // the options block's "hidden" list
    bool camera_above_ground = false;
    bool render_standalone = false;
    std::map<const void*, Animation_rest> rest; // keyed by the moved record
    std::map<std::string, orvInstaller*> installers; // registered by the program

    // Materials.
    orvMaterial_library* library = nullptr;    // shared; this scene is one of its users
    std::vector<orvMaterial*> extra;           // parsed but not yet in the scene
    std::vector<std::pair<std::string, std::string>> mapping;

    std::unique_ptr<Scene_db_cleared> cleared; // a clearing not yet confirmed or undone

    Scene_db();
    ~Scene_db();
};

// What the database held when an import began, so that a failed or cancelled import can
// take back everything it added: the records made since, the materials it brought into the
// collection, the cameras it appended or overwrote and the geometry it swapped into earlier
// objects.
struct Scene_db_mark {
    std::size_t groups = 0, items = 0, objects = 0, geometry = 0, lights = 0, animations = 0;
    std::vector<orvMaterial*> materials;
    std::vector<orvCamera*> camera_list;
    std::vector<std::pair<orvCamera*, orvCamera>> overwritten;   // cameras as they were
    std::vector<std::pair<orvObject*, orvObject*>> swapped;      // earlier object, new one
    orvGroup* last_import = nullptr;
};
Scene_db_mark orv_db_mark(Scene_db* db);
// Frees every record made since the mark and restores what the mark remembers.
void orv_db_roll_back(orvScene* scene, Scene_db* db, const Scene_db_mark& mark);

// The database of scene, made on first use. Never null for a valid scene.
Scene_db* orv_scene_db(orvScene* scene);

// Record factories: the database owns what they return.
orvGroup* orv_db_new_group(Scene_db* db, const char* name);
orvGroup_item* orv_db_new_item(Scene_db* db, orvGroup* owner, int type, void* payload);
orvObject* orv_db_new_object(Scene_db* db, const char* name);
orvLight* orv_db_new_light(Scene_db* db, const char* name);
orvCamera* orv_db_new_camera(Scene_db* db, const char* name);
orvAnimation* orv_db_new_animation(Scene_db* db, const char* installer, const char* name);
// Appends item at the end of group's list.
void orv_db_append_item(orvGroup* group, orvGroup_item* item);
// Geometry of object, following an instance to the object it refers to.
const orvGeometry* orv_object_geometry(const orvObject* object);
void orv_object_set_materials(orvObject* object, const std::vector<orvMaterial*>& materials);
orvMatrix orv_group_world(const orvGroup* group);

// Materials module, for the database's own lifetime.
void orv_material_library_release(orvMaterial_library* library);
void orv_material_free(orvMaterial* material);
orvMaterial* orv_material_new(const char* name);

// Every live database (items and animations find their scene through it).
std::vector<Scene_db*> orv_all_databases();
// Forgets the scene's placed lights (they are placed again with the geometry).
void orv_scene_lights_drop(orvScene* scene);
// True for shaders whose definition emits light.
bool orv_shader_is_emitter(const orvShader* shader);

// Animation installers (parameter descriptions module).
void orv_animation_defaults(orvAnimation* animation);
void orv_animation_free_data(orvAnimation* animation);

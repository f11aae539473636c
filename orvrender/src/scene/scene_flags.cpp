// Scene-level switches the engine keeps from the options block, for the program's writers.
#include "scene/scene_db.h"

// A null scene reads as false, and so does a database just made by this query.
bool orv_camera_above_ground_get(orvScene* scene)
{
    Scene_db* db = scene ? orv_scene_db(scene) : nullptr;
    return db && db->camera_above_ground;
}

int orv_number_of_hidden_materials(orvScene* scene)
{
    Scene_db* db = scene ? orv_scene_db(scene) : nullptr;
    return db ? static_cast<int>(db->hidden_materials.size()) : 0;
}

// The text stays owned by the database: the pointer dangles once that list entry is changed or
// destroyed. With two names, index 2 gives null.
const char* orv_hidden_material_get(orvScene* scene, int index)
{
    Scene_db* db = scene ? orv_scene_db(scene) : nullptr;
    if (!db || index < 0 || index >= static_cast<int>(db->hidden_materials.size())) return nullptr;
    return db->hidden_materials[static_cast<std::size_t>(index)].c_str();
}

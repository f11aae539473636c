// Scene-level switches the engine keeps from the options block, for the program's writers.
#include "scene/scene_db.h"

bool orv_camera_above_ground_get(orvScene* scene)
{
    Scene_db* db = scene ? orv_scene_db(scene) : nullptr;
    return db && db->camera_above_ground;
}

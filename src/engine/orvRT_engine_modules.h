// Engine functions of the modules an engine build may not carry yet (scene database,
// shading, rays, image samplers). The render layer binds them weakly: it links and loads
// against any build of the engine and reports a missing module instead of failing to load.
// Include only from render-layer sources, never from a public header.
#pragma once

#include <orv/orvrender.h>

orvGroup* orv_scene_hierarchy_get(orvScene* scene) __attribute__((weak));
orvMaterial* orv_material_find(orvScene* scene, const char* name, int collections) __attribute__((weak));
orvCamera* orv_camera_get(orvScene* scene) __attribute__((weak));
int orv_call_info_shader(orvRay* ray, orvShader* shader, int code, void* data) __attribute__((weak));
int orv_call_init_shaders(orvScene* scene, int phase) __attribute__((weak));
int orv_call_exit_shaders(orvScene* scene) __attribute__((weak));
orvRay* orv_get_primary_ray(orvScene* scene, int thread_index, int kind) __attribute__((weak));
void orv_ray_free(orvRay* ray) __attribute__((weak));
orvImage_sampler* orv_find_image_sampler(orvScene* scene, const char* name) __attribute__((weak));
orvImage_sampler* orv_get_image_sampler(orvScene* scene) __attribute__((weak));
orvIllum_api* orv_get_illum_api(orvScene* scene) __attribute__((weak));
int orv_add_renderer(orvScene* scene, const char* name, orvIllum_api* illum, orvImage_sampler* sampler) __attribute__((weak));

// The hierarchy's accelerator hand-over is a member of the scene database's group record.
asm(".weak _ZN8orvGroup9set_accelEP9orvObject");

// The scene database: hierarchy, materials and cameras.
inline bool orvRT_engine_has_scene_database()
{
    orvCamera* (*current_camera)(orvScene*) = orv_camera_get;  // the overload without a name
    return orv_scene_hierarchy_get && orv_material_find && current_camera;
}

// Shaders and primary rays, which setup and rendering need besides the scene database.
inline bool orvRT_engine_has_shading()
{
    return orv_call_info_shader && orv_call_init_shaders && orv_call_exit_shaders &&
           orv_get_primary_ray && orv_ray_free;
}

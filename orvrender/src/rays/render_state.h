// What rendering keeps per scene: the Embree scene of the geometry module, the per-thread
// ray states, the renderer and image-sampler registry with the current illumination API,
// and the image database. Engine-private; rays reach it through their thread state, so the
// hot paths take no lock.
#pragma once

#include "core/scene_data.h"

#include <memory>
#include <mutex>
#include <vector>

struct Scene_db;
struct orvScene_geometry;
struct orvImage_db;

// The engine's thread state of one thread slot.
struct orvRender_thread : orvThread_state {
    orvScene_render* render = nullptr;
};

struct orvScene_render {
    orvScene* scene = nullptr;
    Scene_db* db = nullptr;                   // the scene database, fixed for the scene's life
    orvScene_geometry* geometry = nullptr;    // built at set-up, null before
    std::mutex mutex;                         // registry and thread slots (cold paths only)
    std::vector<orvRenderer*> renderers;
    std::vector<orvImage_sampler*> samplers;
    std::vector<std::unique_ptr<orvImage_sampler>> owned_samplers;
    std::unique_ptr<orvIllum_api> default_illum;
    orvIllum_api* illum = nullptr;            // current; never null
    orvImage_sampler* sampler = nullptr;      // current or null
    orvRenderer* renderer = nullptr;          // current or null
    std::vector<std::unique_ptr<orvRender_thread>> threads;
    double camera_shift = 0.0;                // stereo shift, thousandths of a pixel
    orvImage_db* images = nullptr;

    ~orvScene_render();
};

// Made on first use; null only for a null scene or when memory runs out (reported).
orvScene_render* orv_scene_render(orvScene* scene);
// The state of thread slot index, made on first use.
orvRender_thread* orv_render_thread(orvScene* scene, int index);

// Parts the other render modules contribute to the per-scene state.
std::unique_ptr<orvIllum_api> orv_default_illum_api_new(orvScene* scene);
void orv_scene_geometry_free(orvScene_geometry* geometry);
void orv_image_db_free(orvImage_db* db);

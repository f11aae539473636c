// What rendering keeps per scene: the Embree scene of the geometry module, the per-thread
// ray states, the renderer and image-sampler registry with the current illumination API,
// and the image database. Engine-private; rays reach it through their thread state, so the
// hot paths take no lock.
#pragma once

#include "core/scene_data.h"
#include "output/channels.h"

#include <memory>
#include <mutex>
#include <vector>

struct Scene_db;
struct orvScene_geometry;
struct orvImage_db;
struct orvLight_set;

// The engine's thread state of one thread slot.
struct orvRender_thread : orvThread_state {
    orvScene_render* render = nullptr;
    float primary_colour[3] = {0.0f, 0.0f, 0.0f};  // of the last trace_primary (render layers)
    float medium_density = 1.0f;                   // of the medium orv_init_medium set
};

// What the engine's tile loop did in its last frame (tests and diagnostics).
struct orvRender_loop_stats {
    int tiles = 0;          // in the frame
    int claimed = 0;        // handed to render threads
    int delivered = 0;      // put back finished
    int abandoned = 0;      // dropped part-way by a stop
    int threads = 0;
    int stopped = 0;
};

// The preview scene of orv_push_scene: the sphere alone, in geometry of its own; the
// scene's own geometry waits untouched until orv_pop_scene.
struct orvPreview_state {
    orvPreview_sphere* made = nullptr;        // the scene's sphere, once asked for
    orvObject* sphere = nullptr;              // pushed: the sphere that renders
    orvScene_geometry* saved_geometry = nullptr;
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
    // The pass pixel buffer of the current camera, read once per frame so that pixels
    // never look up shader parameters; layer_values[i] is the layer of channel group i.
    orvPass_buffer pass_buffer;
    std::vector<int> layer_values;
    orvRender_loop_stats loop_stats;
    orvPreview_state preview;
    orvLight_set* lights = nullptr;           // placed with the geometry; null before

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
// Reads the current camera's pixel buffer ("pixel_buffer": "clown", "render_layers") into
// the scene's pass buffer. Call before rendering a frame.
void orv_pass_buffer_prepare(orvScene* scene);
void orv_preview_sphere_free(orvPreview_sphere* sphere);
void orv_light_set_free(orvLight_set* set);

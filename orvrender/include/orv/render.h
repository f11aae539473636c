// Renderers: illumination APIs and image samplers that the program registers and the
// engine drives (begin_frame → preprocess → sampler render → remove_photon_map → end_frame).
#pragma once

#include "types.h"

struct orvIllum_api {
    virtual int direct_light(float* colour, orvRay* ray, void* shading_context) = 0;     // 0
    virtual int indirect_light(float* colour, orvRay* ray) = 0;                           // 1
    virtual int locate_photons(orvRay* ray, int type, float max_distance, int max_count,
                               float* distances, const orvPhoton** photons) = 0;          // 2
    virtual void store_photon(const float* power, orvRay* ray) = 0;                       // 3
    virtual void* begin_frame(orvScene* scene) = 0;                                       // 4
    virtual void end_frame(orvScene* scene) = 0;                                          // 5
    virtual bool preprocess(orvScene* scene) = 0;                                         // 6
    virtual void remove_photon_map(orvScene* scene) = 0;                                  // 7
    virtual ~orvIllum_api() = default;                                                    // 8
};

struct orvImage_sampler {
    virtual const char* name() = 0;                 // 0
    virtual int render(orvScene* scene) = 0;        // 1 nonzero = stopped
    virtual ~orvImage_sampler() = default;
};

struct orvRenderer {
    char* name;
    orvIllum_api* illum;
    orvImage_sampler* sampler;
    orvRenderer* next;
};

int orv_add_renderer(orvScene* scene, const char* name, orvIllum_api* illum, orvImage_sampler* sampler);
bool orv_use_renderer(orvScene* scene, const char* name);
orvRenderer* orv_find_renderer(orvScene* scene, const char* name);
int orv_add_image_sampler(orvScene* scene, orvImage_sampler* sampler);
orvImage_sampler* orv_find_image_sampler(orvScene* scene, const char* name);
orvImage_sampler* orv_get_image_sampler(orvScene* scene);
// A new progressive base sampler ("random_progressive" builds on it); freed by the scene.
orvImage_sampler* orv_image_sampler_new(orvScene* scene);
orvIllum_api* orv_get_illum_api(orvScene* scene);
int orv_install_illum_api(orvScene* scene, orvIllum_api* api);
// Runs one frame of the current renderer on the scene's threads.
int orv_render_frame(orvScene* scene);

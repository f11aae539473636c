// The globillum module: its options, the static illumination-API object the engine drives
// (begin frame, preprocess, photon operations, remove photon map, end frame) and the
// registration of the "globillum" renderer with the "bsm" sampler.
#pragma once

#include "globillum/orvGI_sampling.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/render.h>

#include <cstdint>

struct orvOptions;
struct orvPhoton_maps;
struct orvAmbient_cache;
struct orvGI_irradiance_cache;
struct orvGI_sample_octree;
struct orvGI_visual_importance;

struct orvGlobillum_options {
    int direct_photons = 0;     // 1
    int level = 0;              // 2
    int direct_cache = 0;       // 3
    int unused_4_7[4] = {0, 0, 0, 0};
    int level_copy = 1;         // 8
    float unused_9 = 0.0f;
    int refinement = 1;         // 10
    float refinement_error = 0.0f;
    float unused_12 = 16.0f;
    int no_gradients = 0;       // 13
    int cache_depth = 3;        // 14
    int unused_15 = 0;
    const char* sampling_mode = nullptr;   // 16
    int minimum_records = 2;    // 17
    int copied[2] = {0, 0};     // 18, 19
};

struct orvGlobillum_api final : orvIllum_api {
    orvAmbient_cache* ambient_cache = nullptr;
    orvGI_sampling* sampling = nullptr;
    orvPhoton_maps* photon_maps = nullptr;
    orvOptions* render_options = nullptr;
    orvGI_sample_octree* sample_octree = nullptr;
    orvGI_visual_importance* visual_importance = nullptr;
    int level = 1;
    int direct_cache = 0;
    int shadows = 0;
    int gi_on = 0;
    int direct_photons = 0;
    float direct_photon_distance = 0.0f;
    int cache_depth = 0;
    float direct_cache_radius_factor = 0.0f;
    int minimum_records = 2;
    orvGlobillum_options* options = nullptr;
    orvGI_irradiance_cache* direct_light_cache = nullptr;
    int light_count = 0;
    std::uint8_t preprocessed = 0;
    float footprint_factor = 0.0f;

    // Emitting objects that the light list does not carry, collected once per frame (the
    // engine's list of them is rebuilt on every call and is not for render threads).
    orvObject** emitters = nullptr;
    int emitter_count = 0;

    // One state per render thread; thread i's engine state points at states[i].
    orvGI_thread_state* states = nullptr;
    int state_count = 0;

    int direct_light(float* colour, orvRay* ray, void* shading_context) override;
    int indirect_light(float* colour, orvRay* ray) override;
    int locate_photons(orvRay* ray, int type, float max_distance, int max_count, float* distances,
                       const orvPhoton** photons) override;
    void store_photon(const float* power, orvRay* ray) override;
    void* begin_frame(orvScene* scene) override;
    void end_frame(orvScene* scene) override;
    bool preprocess(orvScene* scene) override;
    void remove_photon_map(orvScene* scene) override;
    ~orvGlobillum_api() override;

    // Set-up of the calling thread's state for a frame.
    void setup(orvScene* scene, orvGI_thread_state* state);
    // Frees everything of the frame (caches, octree, strategy, visual pass, photon maps).
    void free_frame();
};

// Indirect light without a cache: one cosine-distributed bounce, or the path samples of an
// uncached primary hit; both give irradiance (π × radiance).
bool orvGI_one_sample(orvRay* ray, float* colour);
void orvGI_path_samples(orvRay* ray, float* colour);

orvGlobillum_api* orvGlobillum_object();
orvGlobillum_options* orvGlobillum_options_record();
// Registration, once per engine start: "bsm" and, when the engine then finds it, "globillum".
void orv_install_globillum(orvScene* scene);

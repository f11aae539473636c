// Per-render-thread state of the globillum renderer, kept by the engine in each thread's
// local storage under slot 768 and reached from a ray through its thread data.
#pragma once

#include <cstdint>

struct orvPhoton;
struct orvPhoton_maps;
struct orvLight;
struct orvRay;

struct orvGI_thread_state {
    float last_result[3];
    float quality;              // v
    float inverse_quality;
    float minimum_angle;
    float spacing_factor;
    int full_sampling;
    orvPhoton_maps* photon_maps;
    int no_gradients;
    int visual_importance;
    orvPhoton* photon_slot;     // next free record of the map being filled
    int photons_left;
    float emission_bounds[6];
    int photons_emitted;
    orvLight* light;
    float footprint_scale;
    float maximum_angle;
    float pixel_tangent;
    float camera_position[3];
    float record_marker;
    float refinement_error;
    int sample_budget;
    int refinement_budget;
    int constant_one;
    float world_pixel;
    float minimum_spacing;
    int global_estimate_size;
    int direct_cache_statistics[4];
};

// The calling thread's state (the ray's thread data first, else the thread's slot 768).
orvGI_thread_state* orvGI_thread_state_of(orvRay* ray);
orvGI_thread_state* orvGI_thread_state_current();

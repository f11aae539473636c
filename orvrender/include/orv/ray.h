// Rays and per-thread state. A ray belongs to one thread; nothing here locks.
#pragma once

#include <cstdint>
#include "types.h"

struct orvHit {
    double point[3];
    double distance;
    float u, v;
    int triangle;
    double N[3];                  // shading normal
    double G[3];                  // geometric normal
    orvObject* object;
    orvMaterial* material;
    orvObject* instance_root;
    float uv[2];                  // texture coordinates at the hit (0, 0 without a uv set)
    // From the point on the flat facet to the smooth surface its vertex normals describe;
    // zero without vertex normals. Shadow rays leaving the front start there.
    float smooth_offset[3];
};

// xorshift generator seeded with one int; draws in [0, 1).
struct orvRandom {
    std::uint32_t state = 2463534242u;
    void seed(int value);
    float next();
};

// Replaceable source of random numbers (the caustics chain sampler).
struct orvSampler_source {
    virtual float next() = 0;
    virtual void restart() = 0;
    virtual void seed(int value) = 0;
    virtual ~orvSampler_source() = default;
};

struct orvThread_state {
    int thread_index;
    orvRandom random;
    orvSampler_source* sampler;   // null: random
    int sample;
    int pixel_x, pixel_y;
    float time;
    std::uint8_t moving_objects;
    std::uint8_t photon_counter;
    std::uint8_t environment;
    int light_components;
    orvObject* gi_excluded;
    orvObject* caustics_excluded;
    void* user;                   // the program's thread data (TLS slot 768)
    const void* shading_context;  // BSDF of the surface light shaders shade for (direct light)
    orvScene* scene;
    double diffuse_distance = -1.0;   // hit distance of the last trace_diffuse, -1 when it missed
    // The ray whose hit has had its environment light already (the sharp request, code 702):
    // the request at a hit (703) gives that hit none, so the light is counted once.
    const orvRay* environment_taken = nullptr;
    // The light passes of the last hit without a diffuse bounce before it: the illumination's
    // direct and indirect light there (white Lambertian units), each tagged with the hit
    // object's identifier (-1: none yet).
    float direct_pass[3] = {0.0f, 0.0f, 0.0f};
    int direct_pass_object = -1;
    float indirect_pass[3] = {0.0f, 0.0f, 0.0f};
    int indirect_pass_object = -1;
};

struct orvRay {
    double origin[3];
    double direction[3];
    double max_distance;
    double min_distance;
    int kind;                     // ORV_RAY_*
    int tests;                    // intersection test counter
    int level;                    // depth
    int diffuse_bounces;
    int flags;
    float weight[3];
    float bounce_weight[3];
    std::uint8_t has_weight;
    std::uint8_t no_diffuse_yet;
    std::uint8_t focused_caustic;
    // Set on a diffuse bounce and kept while the path only passes through surfaces: the sky
    // it would reach is the environment light's, whose shadow rays pass the same surfaces.
    std::uint8_t sky_by_light;
    int interaction;              // interaction kind
    std::uint32_t path_id;
    orvRay* parent;
    orvLight* light;
    orvObject* light_object;      // the emitting object being asked (light shaders, photons)
    void* volume;
    int light_cursor;
    float offset_factor[2];       // 0.2
    int pass;
    int pass_position;
    orvHit hit;
    orvThread_state* thread;
    orvScene* scene;
    // The share of the path's light that reaches the camera from here (1 at the camera; 0 for
    // a ray set up without it, which counts as 1): where it is small the path ends at random.
    float throughput;

    // Colour of one primary sample into out[0..2]; false when the sample has no value.
    // y = 0 is the top row.
    bool trace_primary(float* out, double x, double y, double dx, double dy);
    bool intersect_primary(double x, double y, double dx, double dy);
    void make_primary_ray(double x, double y, double dx, double dy);
    orvRay* new_ray(int kind);
    void delete_ray(orvRay* ray);
    void compute_basis_vectors(double* u, double* v) const;
    double compute_direct_pixel_size() const;
    bool trace_diffuse(float* out);
    bool intersect();
    bool occluded();
};

orvRay* orv_get_primary_ray(orvScene* scene, int thread_index, int kind);
void orv_ray_free(orvRay* ray);
// Extra pass floats of the pixel buffer for this ray; returns the new float count.
int orv_pixel_buffer_get(orvRay* ray, float* out);

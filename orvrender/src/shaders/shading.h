// Engine-private interface between rays, the shader framework, the first shaders and the
// environment: each shader's parameters cooked once into a plain record that the hot paths
// read without lookups, and the tracing helpers shaders use for their secondary rays.
#pragma once

#include "orv/orvrender.h"

#include <cstdint>

struct orvEnvironment;
struct orvLight_state;

enum orvShader_model {
    ORV_MODEL_UNKNOWN = 0,
    ORV_MODEL_DIFFUSE,
    ORV_MODEL_PLASTIC,
    ORV_MODEL_METAL,
    ORV_MODEL_CONSTANT,
    ORV_MODEL_GROUND,
    ORV_MODEL_TEXTURE,
    ORV_MODEL_LIGHT,          // point, IES and mesh lights (orvShader_state::light)
    ORV_MODEL_LENS,
    ORV_MODEL_ENVIRONMENT,
};

// Projections of texture_rgb / texture_rgba ("project").
enum orvTexture_projection {
    ORV_PROJECT_PLANAR_X = 0,
    ORV_PROJECT_PLANAR_Y = 1,
    ORV_PROJECT_PLANAR_Z = 2,
    ORV_PROJECT_UV = 3,
};

struct orvTexture_state {
    orvImage* image = nullptr;      // engine image, cached per scene
    bool alpha = false;             // texture_rgba
    float scale[2] = {1.0f, 1.0f};
    float shift[2] = {0.0f, 0.0f};
    float cos_angle = 1.0f, sin_angle = 0.0f;
    bool wrap = true;
    int project = ORV_PROJECT_UV;
    bool modulate = false;
    float color_scale[3] = {1.0f, 1.0f, 1.0f};
    float contrast = 1.0f;
    bool disabled = false;
    float default_color[3] = {0.5f, 0.5f, 0.5f};
    bool has_matrix = false;        // transform_obj_to_uv set (not identity)
    orvMatrix obj_to_uv;
};

struct orvShader_state {
    int model = ORV_MODEL_UNKNOWN;
    orvScene* scene = nullptr;
    // Surface models.
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    float ior = 1.5f;
    bool fresnel = true;
    bool glossy = true;
    int samples = 1;
    float shadow_color[3] = {0.0f, 0.0f, 0.0f};
    orvShader* diffuse_map = nullptr;     // texture sub-shader of the colour parameter
    orvShader* specular_map = nullptr;
    // Textures.
    orvTexture_state texture;
    // Lens.
    orvLens_record lens{};
    // Environment (its own record, kept across parameter writes of the info codes).
    orvEnvironment* environment = nullptr;
    // Light shaders (orv_point_light, orv_ies_light, orv_mesh_light, orv_emissive), else null.
    orvLight_state* light = nullptr;
};

// The cooked state of shader, made on first use; never null for a non-null shader (an
// unknown model cooks to ORV_MODEL_UNKNOWN). scene resolves image files.
const orvShader_state* orv_shader_state(orvScene* scene, orvShader* shader);
// Drops the cooked state so the next use re-reads the parameters and images.
void orv_shader_state_release(orvShader* shader);

// Parameter values by name (cold paths: cooking and the info codes).
void* orv_shader_value(orvShader* shader, const char* name, int* type = nullptr);
int orv_shader_value_index(orvShader* shader, const char* name);

// Texture colour (and alpha) of a texture shader at the ray's hit; false when it has none.
bool orv_texture_lookup(const orvShader_state* texture, const orvRay* ray, float* rgb, float* alpha);
// A colour parameter with its texture applied.
void orv_shader_colour(const orvShader_state* state, orvShader* map, const float* base, const orvRay* ray, float* out);

// ---- tracing helpers (rays/trace.cpp) --------------------------------------------------
// Draw in [0, 1) from the ray's thread state (its replaceable sampler when set).
float orv_ray_random(orvRay* ray);
// Starts child as a secondary ray of parent from parent's hit point along dir.
void orv_ray_child(const orvRay* parent, orvRay* child, int kind, const double* dir);
// Radiance arriving at parent's hit from dir: geometry shaded at level + 1, the environment
// where nothing is hit. false when the level limit stops the ray.
bool orv_trace_radiance(orvRay* parent, const double* dir, float* out);
// The same, but only for what objects send: false when the ray leaves to the environment.
bool orv_trace_objects(orvRay* parent, const double* dir, float* out);
// The current camera's environment shader and its cooked environment, or null.
orvShader* orv_scene_environment_shader(orvScene* scene);
orvEnvironment* orv_scene_environment(orvScene* scene);

// ---- environment (shaders/environment.cpp) --------------------------------------------
// Radiance of the environment seen along dir from origin (dome and ground projection
// applied when camera_view; the plain infinite lookup otherwise).
void orv_environment_radiance(const orvEnvironment* env, const double* origin, const double* dir, float* out);
// What the camera sees where it hits nothing: environment, background colour or backplate.
void orv_environment_background(const orvEnvironment* env, const orvRay* ray, double sx, double sy, float* out);
// Light of the environment at the ray's hit for a white Lambertian surface (shadowed).
bool orv_environment_light(orvEnvironment* env, orvRay* ray, float* out);
// Importance sample of the environment: direction, radiance and solid-angle pdf.
bool orv_environment_sample(const orvEnvironment* env, float u1, float u2, double* dir, float* radiance, float* pdf);
float orv_environment_pdf(const orvEnvironment* env, const double* dir);
int orv_environment_info(orvRay* ray, orvShader* shader, int code, void* data);
void orv_environment_free(orvEnvironment* env);
orvEnvironment* orv_environment_new(orvScene* scene, orvShader* shader);
// Shadow catcher at the ray's hit (normal facing up): what lies behind along the ray,
// darkened towards shadow_color where objects block the environment's light.
void orv_environment_catch_shadows(orvEnvironment* env, orvRay* ray, const float* shadow_color, float* out);

// ---- surface shaders (shaders/surfaces.cpp) -------------------------------------------
int orv_surface_shade(const orvShader_state* state, orvRay* ray, float* out);
// BSDF × cos of the surface for unit directions wo (to the viewer) and wi around normal n,
// and the pdf its sampler would pick wi with (tests and light sampling).
void orv_surface_eval(const orvShader_state* state, const float* n, const float* wo, const float* wi,
                      float* f_cos, float* pdf);
// Samples wi; returns false when the sample is absorbed; weight = f·cos/pdf.
bool orv_surface_sample(const orvShader_state* state, const float* n, const float* wo, float u1, float u2, float u3,
                        float* wi, float* weight, float* pdf, bool* delta);

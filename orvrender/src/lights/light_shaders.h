// The light shaders (orv_point_light, orv_ies_light, orv_mesh_light, and orv_emissive as an
// area light) and the scene's light set: every light placed in the world, sampled for
// direct light with shadows and multiple importance sampling, asked for power and
// intensity, and emitting photons. Rays reach the set through their thread state.
#pragma once

#include "lights/ies.h"
#include "lights/mesh_light.h"
#include "shading/vec3.h"

#include <orv/orvrender.h>

#include <memory>
#include <vector>

struct orvShading_context;

// Set on rays whose emitter hits the direct light of their origin already counted (glossy
// lobes lit through direct_light): light surfaces look black to them.
constexpr int ORV_RAY_EMITTERS_COUNTED = 0x40000000;

// Point and IES lights: the object only places the light and is not rendered.
bool orv_shader_is_point_light(const orvShader* shader);

enum orvLight_kind {
    ORV_LIGHT_KIND_POINT = 1,
    ORV_LIGHT_KIND_IES,
    ORV_LIGHT_KIND_MESH,
    ORV_LIGHT_KIND_EMISSIVE,
};

// A light shader's parameters, cooked once with the shader.
struct orvLight_state {
    int kind = 0;
    orvV3 colour{1.0f, 1.0f, 1.0f};
    float watts = 0.0f;          // point and mesh lights: radiant power (lumen converted)
    float intensity = 0.0f;      // emissive: radiance scale
    float multiplier = 1.0f;     // IES
    bool front = true, back = false;
    bool visible_eye = true, visible_reflections = true, visible_shadows = true, visible_caustics = true;
    int samples = 1;
    std::shared_ptr<orvIes_profile> ies;   // null when the file is missing or broken (reported)
    float ies_watts = 0.0f;      // the profile's radiant power before colour
};

// Null for shaders that are not lights.
orvLight_state* orv_light_state_cook(orvScene* scene, orvShader* shader);
void orv_light_state_free(orvLight_state* state);

// One light placed in the world.
struct orvLight_source {
    orvLight* light = nullptr;            // its entry in the scene's light list
    orvObject* object = nullptr;          // the object carrying the light shader, or null
    orvShader* shader = nullptr;       // compared only: it may go before the set is rebuilt
    // The shader's parameters as the set was built: a copy, since an exit pass may drop the
    // shader's cooked state between two builds.
    orvLight_state parameters;
    const orvLight_state* state = &parameters;
    orvV3 position;                       // point and IES lights
    orvMatrix to_local;                   // world → luminaire frame (IES)
    orvMesh_light_sampler mesh;           // area lights, world space
    orvV3 radiance;                       // area lights: emitted radiance per side
    orvV3 power;                          // RGB radiant power

    bool delta() const { return state->kind == ORV_LIGHT_KIND_POINT || state->kind == ORV_LIGHT_KIND_IES; }

    orvLight_source() = default;
    orvLight_source(const orvLight_source&) = delete;   // state points into itself
    orvLight_source& operator=(const orvLight_source&) = delete;
};

struct orvLight_set {
    std::vector<std::unique_ptr<orvLight_source>> sources;
    std::vector<std::unique_ptr<orvLight>> made;   // list entries of lights on objects
    bool shadowless = false;                        // some emitter casts no shadows
};

// Rebuilds the scene's light set and its light list (orv_info code 9) from the light items
// and the objects whose materials emit; called whenever the geometry is built or updated.
void orv_scene_lights_build(orvScene* scene);
void orv_light_set_free(orvLight_set* set);
// The source standing for a list entry, an emitting object or a shader (first match).
const orvLight_source* orv_light_source_find(orvScene* scene, const orvLight* light, const orvObject* object,
                                             const orvShader* shader);

// Light of one source reflected towards the viewer at the ray's hit by the surface's BSDF
// (a white Lambertian surface without one), shadows included; added to colour. Area lights
// combine light and BSDF samples by multiple importance sampling. True when light arrived.
bool orv_light_direct(const orvLight_source& source, orvRay* ray, const orvShading_context* bsdf, float* colour);
// The sum over every source of the scene.
bool orv_lights_direct(orvRay* ray, const orvShading_context* bsdf, float* colour);

// Information codes of light shaders (power, intensity, emits, prepare); 0 when unanswered.
// scene: the ray's, or the one the shader was cooked for when asked without a ray.
int orv_light_info(orvScene* scene, orvRay* ray, orvShader* shader, const orvLight_state* state, int code, void* data);
// What a ray sees where it hits a light's surface (mesh lights): its radiance on an emitting
// side, respecting the visibility switches. rays that direct light already lit see black.
int orv_light_surface(const orvLight_state* state, orvRay* ray, float* out);
// Emits one photon from the source along a path through the scene, storing it through the
// current illumination API at each diffuse interaction. Draws from the ray's generator.
int orv_light_emit_photon(const orvLight_source& source, orvRay* ray);
// The environment shader as the scene's outermost light: its power through the disc that
// faces the scene's bounds (information 6), and photons from that disc.
int orv_environment_light_info(orvScene* scene, orvShader* shader, int code, void* data);
int orv_environment_emit_photon(orvRay* ray, orvShader* shader);

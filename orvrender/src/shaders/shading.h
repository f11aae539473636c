// Engine-private interface between rays, the shader framework, the first shaders and the
// environment: each shader's parameters cooked once into a plain record that the hot paths
// read without lookups, and the tracing helpers shaders use for their secondary rays.
#pragma once

#include "orv/orvrender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct orvEnvironment;
struct orvLight_state;

// One entry of a composite: the shader, the texture its coverage comes from and how.
struct orvLabel {
    orvShader* shader = nullptr;
    orvShader* texture = nullptr;
    int opacity_mode = 0;     // 1 alpha, 2 colour, 3 inverse colour; 0 the texture's alpha
};

enum orvShader_model {
    ORV_MODEL_UNKNOWN = 0,
    ORV_MODEL_DIFFUSE,
    ORV_MODEL_PLASTIC,
    ORV_MODEL_METAL,
    ORV_MODEL_CONSTANT,
    ORV_MODEL_GROUND,
    ORV_MODEL_TEXTURE,
    ORV_MODEL_LIGHT,          // point, IES and mesh lights (orvShader_state::light)
    ORV_MODEL_COMPOSITE,      // labels over a root material
    ORV_MODEL_BUMPMAP,        // a bump texture over a material
    ORV_MODEL_LENS,
    ORV_MODEL_ENVIRONMENT,
    // The rest of the material library (surfaces_paint.cpp, surfaces_glass.cpp,
    // surfaces_special.cpp).
    ORV_MODEL_PAINT,
    ORV_MODEL_METALLIC_PAINT,
    ORV_MODEL_TESSAN_PAINT,
    ORV_MODEL_GLASS,
    ORV_MODEL_WINDOW_GLASS,
    ORV_MODEL_GLASS_SIMPLE,
    ORV_MODEL_GEM,
    ORV_MODEL_LIQUID,
    ORV_MODEL_THINFILM,
    ORV_MODEL_ANISOTROPIC,
    ORV_MODEL_ADVANCED,      // orv_advanced and orv_general
    ORV_MODEL_TRANSLUCENT,
    ORV_MODEL_VELVET,
    ORV_MODEL_LEATHER,
    ORV_MODEL_SURFGRAIN,
    ORV_MODEL_EMISSIVE,
    ORV_MODEL_TOON,
    ORV_MODEL_XRAY,
    ORV_MODEL_WIREFRAME,
    ORV_MODEL_CUTAWAY,
};

// Projections of the texture shaders ("project").
enum orvTexture_projection {
    ORV_PROJECT_PLANAR_X = 0,
    ORV_PROJECT_PLANAR_Y = 1,
    ORV_PROJECT_PLANAR_Z = 2,
    ORV_PROJECT_UV = 3,
    ORV_PROJECT_BOX = 4,
    ORV_PROJECT_SPHERICAL = 5,
    ORV_PROJECT_CYLINDRICAL = 6,
    ORV_PROJECT_CAMERA = 7,
    ORV_PROJECT_PLANAR = 8,          // placed at a picked point (labels)
    ORV_PROJECT_MATCAP = 9,
    ORV_PROJECT_MATCAP_VCOL = 10,
    ORV_PROJECT_MATCAP_TEX = 11,
};

// What a texture shader gives: a colour from an image or a pattern, or a normal from a
// height or normal map.
enum orvTexture_role {
    ORV_TEXTURE_IMAGE = 0,           // texture_rgb, texture_rgba
    ORV_TEXTURE_BUMP,                // texture_bumpmap_normal
    ORV_TEXTURE_NORMAL,              // texture_normalmap_normal
    ORV_TEXTURE_PROCEDURAL,          // orv_wood, orv_granite, ...
};

struct orvTexture_state {
    int role = ORV_TEXTURE_IMAGE;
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
    bool two_sided = true;          // planar projections: also on faces turned away
    float dpi = 0.0f;               // > 0: one image spans its pixels at this resolution
    float depth = 1.0f;             // projection 8: reach along the normal
    float bump_scale = 1.0f;
    int procedural = 0;             // orvProcedural_kind
    int octaves = 4;
    float pattern_scale = 1.0f;
    float colour1[3] = {0.8f, 0.8f, 0.8f}, colour2[3] = {0.0f, 0.0f, 0.0f};
    // Box-filtered halvings of the image (linear floats) for trilinear filtering.
    orvImage** levels = nullptr;
    int level_count = 0;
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
    // Further colours and values of the other material models; what each holds is said
    // where the model is cooked (orv_material_cook).
    float colour2[3] = {0.0f, 0.0f, 0.0f};
    float colour3[3] = {0.0f, 0.0f, 0.0f};
    float colour4[3] = {0.0f, 0.0f, 0.0f};
    float colour5[3] = {0.0f, 0.0f, 0.0f};
    float value[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool option[6] = {false, false, false, false, false, false};
    float ior_out = 1.0f;
    float density = 0.0f;        // absorption density of a dielectric's medium (Color Density)
    float abbe = 0.0f;           // Abbe number; 0: no dispersion
    int dispersion_samples = 1;
    // Radiance the surface sends by itself (orv_emissive: intensity × colour; orv_advanced:
    // its ambient colour), for the shading and for the light module's emitters.
    float emission[3] = {0.0f, 0.0f, 0.0f};
    bool twosided = false;       // emits from both faces
    bool visible_to_eye = true, visible_in_reflections = true, visible_in_shadows = true;
    // Textures.
    orvTexture_state texture;
    // Lens.
    orvLens_record lens{};
    // Environment (its own record, kept across parameter writes of the info codes).
    orvEnvironment* environment = nullptr;
    // Light shaders (orv_point_light, orv_ies_light, orv_mesh_light, orv_emissive), else null.
    orvLight_state* light = nullptr;
    // Layers: the composite's labels with the root last (the opacity map first when set), or
    // the bump layer's texture and material.
    orvLabel* layers = nullptr;
    int layer_count = 0;
    bool opacity_map = false;
    orvShader* bump = nullptr;
    orvShader* base = nullptr;
    // A digest of the shader's parameters and sub-shaders as this state last took them in
    // (environments only): the scene-wide exit keeps a state whose shader has not changed.
    std::uint64_t inputs = 0;
};

// The cooked state of shader, made on first use; never null for a non-null shader (an
// unknown model cooks to ORV_MODEL_UNKNOWN). scene resolves image files.
const orvShader_state* orv_shader_state(orvScene* scene, orvShader* shader);
// Drops the cooked state so the next use re-reads the parameters and images.
void orv_shader_state_release(orvShader* shader);

// Parameter values by name (cold paths: cooking and the info codes).
void* orv_shader_value(orvShader* shader, const char* name, int* type = nullptr);
int orv_shader_value_index(orvShader* shader, const char* name);

// ---- textures (shaders/textures.cpp) --------------------------------------------------
// Cooking and release of the texture shaders' state (images, filter levels, patterns).
void orv_texture_cook(orvScene* scene, orvShader* shader, orvShader_state& state);
void orv_texture_release(orvShader_state& state);
bool orv_model_is_texture(int model);
// Texture colour (and alpha) of a texture shader at the ray's hit; false when it has none.
bool orv_texture_lookup(const orvShader_state* texture, const orvRay* ray, float* rgb, float* alpha);
// The texture coordinates the shader reads at the ray's hit (information 8).
bool orv_texture_coordinates(const orvShader_state* texture, const orvRay* ray, float* uv);
// The shading normal a bump, normal or pattern texture makes of the hit's normal n (world,
// facing the viewer); false when it leaves it alone.
bool orv_texture_normal(const orvShader_state* texture, const orvRay* ray, const double* n, double* out);
// How the hit point moves per unit of the mesh's u and v coordinates on the hit triangle
// (world); false without texture coordinates or where they do not span the triangle.
bool orv_hit_uv_derivatives(const orvRay* ray, float* dpdu, float* dpdv);
// A colour parameter with its texture applied.
void orv_shader_colour(const orvShader_state* state, orvShader* map, const float* base, const orvRay* ray, float* out);

// ---- tracing helpers (rays/trace.cpp) --------------------------------------------------
// Draw in [0, 1) from the ray's thread state (its replaceable sampler when set).
float orv_ray_random(orvRay* ray);
// Starts child as a secondary ray of parent from parent's hit point along dir.
void orv_ray_child(const orvRay* parent, orvRay* child, int kind, const double* dir);
// Radiance arriving at parent's hit from dir: geometry shaded at level + 1, the environment
// where nothing is hit. false when the level limit stops the ray. distance, when given,
// receives how far the ray ran to its hit (-1 where it hit nothing).
bool orv_trace_radiance(orvRay* parent, const double* dir, float* out, double* distance = nullptr);
// The same for a lobe sample that the environment's own light samples also reach: the
// environment seen directly along dir counts env_weight of its radiance (the lobe's share
// under multiple importance sampling).
bool orv_trace_radiance_weighted(orvRay* parent, const double* dir, float env_weight, float* out);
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
// Environment light for a lobe at the ray's hit on a surface of unit normal n: a direction
// drawn in proportion to the light such a surface receives, the radiance arriving along it
// (through the dome, as a ray traced that way finds it) and its solid-angle pdf. false where
// the environment has nothing to sample on that side.
bool orv_environment_sample_facing(const orvEnvironment* env, const orvRay* ray, const double* n, float u1, float u2,
                                   double* dir, float* radiance, float* pdf);
float orv_environment_pdf_facing(const orvEnvironment* env, const double* n, const double* dir);
// The light a white Lambertian floor under the open sky reflects: the scale against which a
// light sample's share counts as small.
float orv_environment_floor_light(const orvEnvironment* env);
int orv_environment_info(orvRay* ray, orvShader* shader, int code, void* data);
void orv_environment_free(orvEnvironment* env);
orvEnvironment* orv_environment_new(orvScene* scene, orvShader* shader);
// Shadow catcher at the ray's hit (normal facing up): what lies behind along the ray,
// darkened towards shadow_color where objects block the environment's light.
void orv_environment_catch_shadows(orvEnvironment* env, orvRay* ray, const float* shadow_color, float* out);

// ---- layers (shaders/layers.cpp) ------------------------------------------------------
// orv_composite (labels and an opacity map over a root) and orv_bumpmap (a bump texture
// over a material): their sub-shaders, and the shading that composes them.
void orv_layer_cook(orvShader* shader, orvShader_state& state);
int orv_layer_shade(const orvShader_state* state, orvRay* ray, float* out);
// What share of light (RGB) the surface at ray's hit lets through along the ray's line,
// for shadow rays: what an opacity map leaves clear, the Fresnel transmission of a
// dielectric interface and, where the ray leaves its medium, the absorption of the segment
// inside. Zeros for an opaque surface. With refractive_opaque, glass, gems and liquids let
// nothing through: their light comes by the caustic photon maps. Allocation-free.
void orv_shadow_transmittance(const orvShader_state* state, orvRay* ray, float* rgb, bool refractive_opaque = false);
// The share of light (RGB) that reaches ray's hit from unit direction dir over distance
// (unbounded when not positive and finite): the surfaces in the way walked with
// orv_shadow_transmittance; emitters that show in shadows block. False when none reaches.
bool orv_shadow_transmitted(orvRay* ray, const double* dir, double distance, float* rgb);
// The opacity-map part of a layered material: its clear share at the hit and its root.
float orv_layer_clear_share(const orvShader_state* state, orvRay* ray);
// The opacity of orv_advanced at the hit (its alpha times its map).
float orv_advanced_opacity(const orvShader_state* state, const orvRay* ray);

// ---- surface shaders (shaders/surfaces*.cpp) ------------------------------------------
int orv_surface_shade(const orvShader_state* state, orvRay* ray, float* out);
// The models beyond the first five (surfaces_*.cpp); 0 when the model is none of them.
int orv_material_shade(const orvShader_state* state, orvRay* ray, float* out);
// Reads the parameters of those models into state; false when the model is none of them.
bool orv_material_cook(orvShader* shader, orvShader_state& state);

// One evaluation interface over every material model, at its parameters' colours (no
// textures): BSDF × |cos| for unit directions wo (to the viewer) and wi around the outward
// normal n, and the pdf its sampler would pick wi with (tests and light sampling). Light
// below the surface (wi·n < 0) is transmission.
void orv_surface_eval(const orvShader_state* state, const float* n, const float* wo, const float* wi,
                      float* f_cos, float* pdf);
// Samples wi; returns false when the sample is absorbed; weight = f·|cos|/pdf.
bool orv_surface_sample(const orvShader_state* state, const float* n, const float* wo, float u1, float u2, float u3,
                        float* wi, float* weight, float* pdf, bool* delta);
// Directional albedo for wo: the mean sample weight over `samples` stratified draws.
void orv_surface_albedo(const orvShader_state* state, const float* n, const float* wo, int samples, float* out);
// What the model's BSDF can do, as ORV_LOBE_* bits.
constexpr int ORV_LOBE_REFLECT = 1, ORV_LOBE_TRANSMIT = 2, ORV_LOBE_DELTA_ONLY = 4;
int orv_surface_lobes(const orvShader_state* state);

// Parameter readers of the cooking (cold paths): the value converted to the asked type,
// fallback when the shader has no such parameter.
void orv_shader_read_colour(orvShader* shader, const char* name, float* out);
float orv_shader_read_float(orvShader* shader, const char* name, float fallback);
int orv_shader_read_int(orvShader* shader, const char* name, int fallback);
bool orv_shader_read_bool(orvShader* shader, const char* name, bool fallback);
// The texture sub-shader attached to a parameter, or null.
orvShader* orv_shader_read_map(orvShader* shader, const char* name);

// ---- path regularisation -------------------------------------------------------------------
// A mirror or a narrow lobe that a path meets after a diffuse or rough bounce brings a small
// bright light (the sun of a sky, a small lamp) into the picture only when the path happens to
// hit it, and then with a huge value: specks that never average out. Below such a bounce
// every lobe is made at least about as wide as the bounce was (a diffuse bounce counts as
// ORV_PATH_ALPHA_CAP), so the light is found by the lobe's light samples instead; the light's
// total stays where it was, only its focus is softened. Every renderer shades through the
// same surfaces, so the view and the stills soften alike.

// The widest floor a lobe gets (GGX alpha), the one below a diffuse bounce.
constexpr float ORV_PATH_ALPHA_CAP = 0.25f;
// Below a rough bounce the floor is this multiple of the bounce's own width.
constexpr float ORV_PATH_ALPHA_SPREAD = 1.5f;

// The width (an equivalent GGX alpha) of the bounces the path on this thread came through;
// 0 up to the first one. Paths are traced depth-first on one thread.
inline thread_local float t_orv_path_alpha = 0.0f;

// Whether paths are regularised (on unless switched off): off, every lobe keeps its own
// width, for comparisons with the unsoftened light.
bool orv_path_regularisation();
void orv_path_regularisation_set(bool on);

// Keeps the path's width at least `alpha` while the rays below one bounce are traced.
struct orvPath_alpha_scope {
    float saved;
    explicit orvPath_alpha_scope(float alpha) : saved(t_orv_path_alpha)
    {
        if (alpha > t_orv_path_alpha && orv_path_regularisation()) t_orv_path_alpha = alpha;
    }
    ~orvPath_alpha_scope() { t_orv_path_alpha = saved; }
    orvPath_alpha_scope(const orvPath_alpha_scope&) = delete;
};

// The width of a bounce drawn with solid-angle density pdf: a GGX lobe of alpha a peaks at
// about 1 / (4 pi a^2), so a = sqrt(1 / (4 pi pdf)); a Lambertian bounce (pdf <= 1/pi) comes
// out at 0.5 and is capped. A mirror (delta) does not widen the path.
inline float orv_path_alpha_of_pdf(float pdf, bool delta)
{
    if (delta) return 0.0f;
    if (!(pdf > 0.0f)) return ORV_PATH_ALPHA_CAP;
    return std::min(std::sqrt(1.0f / (4.0f * 3.14159265f * pdf)), ORV_PATH_ALPHA_CAP);
}

// A lobe's alpha (0 for a mirror) as the path met so far lets it be.
inline float orv_path_regularised(float alpha)
{
    const float least = std::min(ORV_PATH_ALPHA_SPREAD * t_orv_path_alpha, ORV_PATH_ALPHA_CAP);
    return std::max(alpha, least);
}

// The shader framework: each shader's parameters cooked once into its engine state, the
// orv_call_* entry points that dispatch on the cooked model, the init and exit passes over
// a scene's shaders, and the information codes of material, texture and lens shaders.
#include "shaders/shading.h"

#include "illum/direct_light.h"
#include "lights/light_shaders.h"
#include "material/shader_registry.h"
#include "rays/camera_frame.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// This mutex is not recursive. Code running under it must not call orv_shader_state_release, nor
// orv_shader_state for a shader that is still uncooked, since both lock it again.
std::mutex g_cook_mutex;   // cooking is rare; rays only read cooked states

// The result is not null even for a missing shader, definition or name, so it can go straight to
// strcmp and into messages.
const char* definition_name(const orvShader* s)
{
    return (s && s->definition && s->definition->name) ? s->definition->name : "";
}

// Several names may share one model, as the file textures and the procedural patterns do. The
// search compares strings one by one, so per-ray code should dispatch on the cooked state's model
// instead.
int model_of(const char* name)
{
    static const struct { const char* name; int model; } table[] = {
        {"orv_diffuse", ORV_MODEL_DIFFUSE},   {"orv_plastic", ORV_MODEL_PLASTIC},
        {"orv_metal", ORV_MODEL_METAL},       {"orv_constant", ORV_MODEL_CONSTANT},
        {"orv_ground", ORV_MODEL_GROUND},     {"texture_rgb", ORV_MODEL_TEXTURE},
        {"texture_rgba", ORV_MODEL_TEXTURE},  {"texture_bumpmap_normal", ORV_MODEL_TEXTURE},
        {"texture_normalmap_normal", ORV_MODEL_TEXTURE}, {"orv_wood", ORV_MODEL_TEXTURE},
        {"orv_granite", ORV_MODEL_TEXTURE},   {"orv_marble", ORV_MODEL_TEXTURE},
        {"orv_noise", ORV_MODEL_TEXTURE},     {"orv_fractal_noise", ORV_MODEL_TEXTURE},
        {"orv_leather_tex", ORV_MODEL_TEXTURE}, {"orv_composite", ORV_MODEL_COMPOSITE},
        {"orv_bumpmap", ORV_MODEL_BUMPMAP},   {"orv_point_light", ORV_MODEL_LIGHT},
        {"orv_ies_light", ORV_MODEL_LIGHT},   {"orv_mesh_light", ORV_MODEL_LIGHT},
        {"rtrt_dof_effect", ORV_MODEL_LENS},
        {"orv_environment", ORV_MODEL_ENVIRONMENT},
        {"orv_paint", ORV_MODEL_PAINT},       {"metallic_paint", ORV_MODEL_METALLIC_PAINT},
        {"tessan_paint", ORV_MODEL_TESSAN_PAINT}, {"orv_glass", ORV_MODEL_GLASS},
        {"orv_window_glass", ORV_MODEL_WINDOW_GLASS}, {"orv_glass_simple", ORV_MODEL_GLASS_SIMPLE},
        {"orv_gem", ORV_MODEL_GEM},           {"orv_liquid", ORV_MODEL_LIQUID},
        {"orv_thinfilm", ORV_MODEL_THINFILM}, {"orv_anisotropic", ORV_MODEL_ANISOTROPIC},
        {"orv_advanced", ORV_MODEL_ADVANCED}, {"orv_general", ORV_MODEL_ADVANCED},
        {"orv_translucent", ORV_MODEL_TRANSLUCENT}, {"orv_velvet", ORV_MODEL_VELVET},
        {"orv_leather", ORV_MODEL_LEATHER},   {"orv_surfgrain_plastic", ORV_MODEL_SURFGRAIN},
        {"orv_emissive", ORV_MODEL_EMISSIVE}, {"orv_toon", ORV_MODEL_TOON},
        {"orv_xray", ORV_MODEL_XRAY},         {"show_wireframe", ORV_MODEL_WIREFRAME},
        {"orv_cutaway", ORV_MODEL_CUTAWAY},
    };
    for (const auto& e : table)
        if (std::strcmp(e.name, name) == 0) return e.model;
    return ORV_MODEL_UNKNOWN;
}

// A missing parameter or one of another type leaves out untouched, so the default already in the
// state survives. A single float spreads to all three channels: 0.3 becomes 0.3, 0.3, 0.3. From a
// four-component value the first three are taken.
void read_colour(orvShader* s, const char* name, float* out)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (!v) return;
    if (type == ORV_TYPE_COLOR || type == ORV_TYPE_QUAD) std::memcpy(out, v, 3 * sizeof(float));
    else if (type == ORV_TYPE_FLOAT) out[0] = out[1] = out[2] = *static_cast<const float*>(v);
}

// Integers are converted, so a scene may give 1 where 1.0 is expected; any type other than float
// or int yields the fallback.
float read_float(orvShader* s, const char* name, float fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (!v) return fallback;
    if (type == ORV_TYPE_FLOAT) return *static_cast<const float*>(v);
    if (type == ORV_TYPE_INT) return static_cast<float>(*static_cast<const int*>(v));
    return fallback;
}

// Booleans are stored as one byte and must be read as such, not as an int. Floats are cut towards
// zero: 2.9 reads as 2.
int read_int(orvShader* s, const char* name, int fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (!v) return fallback;
    if (type == ORV_TYPE_INT) return *static_cast<const int*>(v);
    if (type == ORV_TYPE_BOOL) return *static_cast<const std::uint8_t*>(v);
    if (type == ORV_TYPE_FLOAT) return static_cast<int>(*static_cast<const float*>(v));
    return fallback;
}

bool read_bool(orvShader* s, const char* name, bool fallback)
{
    return read_int(s, name, fallback ? 1 : 0) != 0;
}

// The parameter slot holds a pointer to the text, hence the extra dereference. The text still
// belongs to the shader; null means the parameter is absent, of another type or unset.
const char* read_text(orvShader* s, const char* name)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    return (v && type == ORV_TYPE_TEXT) ? *static_cast<char* const*>(v) : nullptr;
}

// The texture attached to a parameter: its sub-shader slot, or a shader-valued parameter.
orvShader* map_of(orvShader* s, const char* name)
{
    // Sub-shader slots are numbered like the parameters, so the index of the name also finds the
    // attached shader. The bound check keeps a definition with more parameters from reading past
    // the slots, and a sub-shader that is not a texture is ignored.
    int i = orv_shader_value_index(s, name);
    if (i < 0 || i >= 100) return nullptr;
    orvShader* sub = s->sub_shaders[i];
    return (sub && model_of(definition_name(sub)) == ORV_MODEL_TEXTURE) ? sub : nullptr;
}

// A digest of what a shader's parameters hold: numbers as their bytes, texts by content,
// shader references and other lists by identity, and the sub-shader slots.
std::uint64_t parameter_digest(const orvShader* s)
{
    std::uint64_t h = 1469598103934665603ull;   // FNV-1a
    auto mix = [&h](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    auto mix_text = [&](const char* t) {
        // The terminating zero is mixed in too, so the texts "ab" and "c" digest differently from
        // "a" and "bc".
        if (t) mix(t, std::strlen(t) + 1);
        else mix("\xff", 1);
    };
    const orvShader_definition* d = s->definition;
    // The definition's address goes in first, so a shader switched to another definition gets a
    // new digest even if its parameter bytes agree.
    mix(&d, sizeof d);
    for (int i = 0; d && i < d->parameter_count; ++i) {
        const orvParameter_description& p = d->parameters[i];
        const unsigned char* v = reinterpret_cast<const unsigned char*>(s) + p.offset;
        // Texts are tested before the general case because their slot holds just a pointer: new
        // words written into the same buffer would go unnoticed if only the bytes of the slot were
        // mixed.
        if (p.type == ORV_TYPE_TEXT) {
            mix_text(*reinterpret_cast<const char* const*>(v));
        } else if (p.type & ORV_TYPE_ARRAY) {
            const auto* a = reinterpret_cast<const orvArray_value*>(v);
            mix(&a->count, sizeof a->count);
            mix(&a->buffer, sizeof a->buffer);
            if ((p.type & ORV_TYPE_MASK) == ORV_TYPE_TEXT && a->buffer)
                for (int k = 0; k < a->count; ++k) mix_text(static_cast<char* const*>(a->buffer)[k]);
        } else if (p.size > 0) {
            mix(v, static_cast<std::size_t>(p.size));
        }
    }
    // Attached shaders count by address alone; a change to a parameter inside one of them does not
    // alter this digest.
    mix(s->sub_shaders, sizeof s->sub_shaders);
    return h;
}

// Runs under g_cook_mutex, taken by orv_shader_state. Fields that a model does not read keep the
// defaults of orvShader_state, and the caller publishes the result once it is complete.
orvShader_state* cook(orvScene* scene, orvShader* s)
{
    auto* st = new orvShader_state;
    st->scene = scene;
    st->model = model_of(definition_name(s));
    switch (st->model) {
    case ORV_MODEL_DIFFUSE:
        read_colour(s, "diffuse", st->diffuse);
        st->diffuse_map = map_of(s, "diffuse");
        break;
    case ORV_MODEL_PLASTIC:
        read_colour(s, "diffuse", st->diffuse);
        read_colour(s, "specular", st->specular);
        st->roughness = read_float(s, "roughness", 0.1f);
        st->samples = read_int(s, "glossy_samples", 8);
        st->glossy = read_bool(s, "glossy", true);
        st->ior = read_float(s, "ior", 1.5f);
        st->fresnel = read_bool(s, "fresnel", true);
        st->diffuse_map = map_of(s, "diffuse");
        st->specular_map = map_of(s, "specular");
        break;
    case ORV_MODEL_METAL:
        // The metal colour goes into the diffuse field, which is why material_info reports that
        // field as the specular colour of a metal as well.
        read_colour(s, "color", st->diffuse);
        st->roughness = read_float(s, "roughness", 0.1f);
        st->glossy = read_bool(s, "glossy", true);
        st->samples = read_int(s, "glossy_samples", 8);
        st->diffuse_map = map_of(s, "color");
        break;
    case ORV_MODEL_CONSTANT:
        read_colour(s, "color", st->diffuse);
        st->diffuse_map = map_of(s, "color");
        break;
    case ORV_MODEL_GROUND:
        read_colour(s, "shadow_color", st->shadow_color);
        read_colour(s, "specular", st->specular);
        st->roughness = read_float(s, "roughness", 0.0f);
        st->samples = read_int(s, "samples", 8);
        st->ior = read_float(s, "ior", 1.5f);
        // The ground has no glossy switch of its own: any positive roughness turns it on, and the
        // default of 0 leaves it off.
        st->glossy = st->roughness > 0.0f;
        break;
    case ORV_MODEL_TEXTURE:
        orv_texture_cook(scene, s, *st);
        break;
    case ORV_MODEL_COMPOSITE:
    case ORV_MODEL_BUMPMAP:
        orv_layer_cook(s, *st);
        break;
    case ORV_MODEL_LENS:
        st->lens.focus_distance = read_float(s, "focal_dist", 1.0f);
        // The parameter is scaled by 1000 to give millimetres, so the default 0.05 becomes 50.
        // lens_info applies the inverse factor when it writes a record back.
        st->lens.focal_length_mm = read_float(s, "focal_length", 0.05f) * 1000.0f;
        st->lens.fstop = read_float(s, "fstop", 8.0f);
        st->lens.samples = 1;
        st->lens.valid = 1;
        st->lens.flag = 1;
        break;
    case ORV_MODEL_ENVIRONMENT:
        st->environment = orv_environment_new(scene, s);
        // The digest records which parameters the environment was built from. release_changed
        // compares it later to decide whether the costly state can stay.
        st->inputs = parameter_digest(s);
        break;
    default: {
        // Models without a case above are offered to the material code first; the warning is only
        // for those it turns down.
        if (orv_material_cook(s, *st)) break;
        static std::set<std::string> told;   // under g_cook_mutex
        // insert reports true only for a name not yet in the set, so a scene with a thousand such
        // materials logs one line per shader name.
        if (s->definition && s->definition->kind == 1 && told.insert(definition_name(s)).second)
            orv_warning("Shader \"%s\" cannot be rendered yet; it shows as grey\n", definition_name(s));
        break;
    }
    }
    // Applied after the switch so that it covers every model: a request for 0 samples becomes 1
    // and one for 1000 becomes 256.
    if (st->samples < 1) st->samples = 1;
    if (st->samples > 256) st->samples = 256;
    // Asked for every model, not just the light ones, because a surface with a look of its own may
    // also emit. Later code tests st->light to learn whether this shader is a light.
    st->light = orv_light_state_cook(scene, s);
    return st;
}

// Takes null, so releasing a shader that was not cooked needs no test by the caller. The parts the
// state owns go first, since they are reached through it.
void free_state(orvShader_state* st)
{
    if (!st) return;
    orv_environment_free(st->environment);
    orv_light_state_free(st->light);
    orv_texture_release(*st);
    delete[] st->layers;
    delete st;
}

}  // namespace

void orv_shader_read_colour(orvShader* shader, const char* name, float* out) { read_colour(shader, name, out); }
float orv_shader_read_float(orvShader* shader, const char* name, float fallback)
{
    return read_float(shader, name, fallback);
}
int orv_shader_read_int(orvShader* shader, const char* name, int fallback) { return read_int(shader, name, fallback); }
bool orv_shader_read_bool(orvShader* shader, const char* name, bool fallback)
{
    return read_bool(shader, name, fallback);
}
orvShader* orv_shader_read_map(orvShader* shader, const char* name) { return map_of(shader, name); }

// The index serves two tables, the definition's parameters and the shader's sub-shader slots. A
// null shader, definition or name gives -1, as does an unknown name.
int orv_shader_value_index(orvShader* shader, const char* name)
{
    if (!shader || !shader->definition || !name) return -1;
    const orvShader_definition* d = shader->definition;
    for (int i = 0; i < d->parameter_count; ++i)
        if (d->parameters[i].name && std::strcmp(d->parameters[i].name, name) == 0) return i;
    return -1;
}

// Parameters live inside the shader's own memory at the offset its definition gives, so the
// pointer is good only as long as the shader. Writing through it does not touch a state already
// cooked; the state must be released before the new value counts. When the name is not found, type
// is left as it was.
void* orv_shader_value(orvShader* shader, const char* name, int* type)
{
    int i = orv_shader_value_index(shader, name);
    if (i < 0) return nullptr;
    const orvParameter_description& p = shader->definition->parameters[i];
    if (type) *type = p.type;
    return reinterpret_cast<unsigned char*>(shader) + p.offset;
}

const orvShader_state* orv_shader_state(orvScene* scene, orvShader* shader)
{
    // A shared default state stands in for a null shader or a failed cook, so callers can
    // dereference the result without a test. It belongs to no shader and must not be freed.
    static const orvShader_state unknown;
    if (!shader) return &unknown;
    // The usual path takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees all the fields cook wrote.
    if (void* p = __atomic_load_n(&shader->state, __ATOMIC_ACQUIRE)) return static_cast<orvShader_state*>(p);
    try {
        std::lock_guard<std::mutex> lock(g_cook_mutex);
        // Another thread may have cooked the shader while this one waited for the lock. Without
        // the second look both would cook, and the later store would lose the earlier state.
        if (void* p = __atomic_load_n(&shader->state, __ATOMIC_ACQUIRE)) return static_cast<orvShader_state*>(p);
        orvShader_state* st = cook(scene, shader);
        __atomic_store_n(&shader->state, static_cast<void*>(st), __ATOMIC_RELEASE);
        return st;
    } catch (...) {
        // The shader's state pointer is still null here, so the next call tries to cook again.
        orv_critical("Preparing a \"%s\" shader failed\n", definition_name(shader));
        return &unknown;
    }
}

// Readers hold no lock while they use a state, so this may run only when no thread still works
// with the pointer it got from orv_shader_state. The next use cooks afresh from the current
// parameters.
void orv_shader_state_release(orvShader* shader)
{
    if (!shader) return;
    std::lock_guard<std::mutex> lock(g_cook_mutex);
    // Exchanging the pointer for null before freeing means a later lookup cooks a new state
    // instead of finding a freed one. An uncooked shader yields null, which free_state accepts.
    auto* st = static_cast<orvShader_state*>(__atomic_exchange_n(&shader->state, nullptr, __ATOMIC_ACQ_REL));
    free_state(st);
}

// ---- calls --------------------------------------------------------------------------------------

int orv_call_material_shader(float* colour, orvRay* ray, orvShader* shader, int type)
{
    // Returning 0 tells the caller that nothing was shaded, and colour is left as it was.
    if (!colour || !ray || !shader) return 0;
    const orvShader_state* st = orv_shader_state(ray->scene, shader);
    if (type == ORV_SHADER_EMISSION) {
        // A light's shader traces one photon from it.
        colour[0] = colour[1] = colour[2] = 0.0f;
        // The cooked state only says that the shader is a light; which light in the scene emits is
        // found from the light and object named in the ray. If none matches, no photon leaves and
        // the answer is 0.
        const orvLight_source* s = st->light ? orv_light_source_find(ray->scene, ray->light, ray->light_object, shader) : nullptr;
        return s ? orv_light_emit_photon(*s, ray) : 0;
    }
    // Layered models leave before the emitter tests below, so the ray still carries its
    // ORV_RAY_EMITTERS_COUNTED mark when orv_layer_shade receives it.
    if (st->model == ORV_MODEL_COMPOSITE || st->model == ORV_MODEL_BUMPMAP) return orv_layer_shade(st, ray, colour);
    // An emitter found by a diffuse bounce or by a lobe lit through direct light gave its
    // light there already (through the light set), whatever its look.
    if (st->light && (ray->kind == ORV_RAY_DIFFUSE || (ray->flags & ORV_RAY_EMITTERS_COUNTED)) &&
        (st->light->kind == ORV_LIGHT_KIND_MESH || st->light->kind == ORV_LIGHT_KIND_EMISSIVE)) {
        // Black with a result of 1 is a valid answer, not a failure. If the emitter returned its
        // radiance here, light of 5 already gathered by direct lighting would count as 10.
        colour[0] = colour[1] = colour[2] = 0.0f;
        return 1;
    }
    // The mark is for this hit only: what the surface reflects sees emitters again.
    ray->flags &= ~ORV_RAY_EMITTERS_COUNTED;
    // Light surfaces show their radiance; orv_emissive's own look takes over where it has one.
    if (st->light && (st->model == ORV_MODEL_LIGHT || st->model == ORV_MODEL_UNKNOWN))
        return orv_light_surface(st->light, ray, colour);
    if (st->model == ORV_MODEL_UNKNOWN || st->model == ORV_MODEL_TEXTURE || st->model == ORV_MODEL_LENS ||
        st->model == ORV_MODEL_ENVIRONMENT) {
        // A material whose model this engine cannot shade yet shows as neutral grey, so
        // scenes stay readable (cooking said so once per shader type).
        static const orvShader_state grey = [] {
            // Built once on first use and then shared by all threads as a constant. Only the model
            // and the diffuse colour are set; the rest stays at the defaults.
            orvShader_state s;
            s.model = ORV_MODEL_DIFFUSE;
            for (float& c : s.diffuse) c = 0.5f;
            return s;
        }();
        return orv_surface_shade(&grey, ray, colour);
    }
    return orv_surface_shade(st, ray, colour);
}

int orv_call_photon_shader(float* colour, orvRay* ray, orvShader* light_shader)
{
    if (!ray || !light_shader) return 0;
    // Unlike in the material call, colour is optional here, because the photon's result travels in
    // the ray.
    if (colour) colour[0] = colour[1] = colour[2] = 0.0f;
    try {
        const orvShader_state* st = orv_shader_state(ray->scene, light_shader);
        // An environment is handled before the light lookup, as it emits by its own routine and
        // needs no entry among the light sources.
        if (st->model == ORV_MODEL_ENVIRONMENT) return orv_environment_emit_photon(ray, light_shader);
        // The caustics tracer names an emitting object in the ray's hit.
        const orvObject* object = ray->light_object ? ray->light_object : ray->hit.object;
        const orvLight_source* s = st->light ? orv_light_source_find(ray->scene, ray->light, object, light_shader) : nullptr;
        // Lights draw their first numbers from the ray's generator, so a chain sampler that
        // replaces it steers the whole path.
        return s ? orv_light_emit_photon(*s, ray) : 0;
    } catch (...) {
        orv_critical("Emitting a photon failed\n");
        return 0;
    }
}

int orv_call_illum_shader(float* colour, orvRay* ray, orvRay* shadow_ray, orvShader* shader)
{
    if (!colour || !ray || !shadow_ray || !shader) return 0;
    // Cleared before any lookup, so a caller that adds the colour without checking the result adds
    // nothing when no light is found.
    colour[0] = colour[1] = colour[2] = 0.0f;
    const orvShader_state* st = orv_shader_state(ray->scene, shader);
    const orvLight_source* s = st->light ? orv_light_source_find(ray->scene, ray->light, ray->light_object, shader) : nullptr;
    // Lights test their own shadows (an area light takes several samples), so the shadow
    // ray comes back already evaluated.
    orv_ray_reset(shadow_ray, ray->thread, ray->scene, ORV_RAY_SHADOW);
    // The negative distance marks the shadow ray as already evaluated. It has to follow the reset,
    // and both come before the early return so that the caller gets a defined ray even without a
    // light.
    shadow_ray->max_distance = -1.0;
    if (!s) return 0;
    // The surface being shaded is taken from the thread's shading context. Without a thread it is
    // null, and orv_light_direct is then called without one.
    const auto* bsdf = ray->thread ? static_cast<const orvShading_context*>(ray->thread->shading_context) : nullptr;
    return orv_light_direct(*s, ray, bsdf, colour) ? 1 : 0;
}

namespace {

// A texture shader names at most one file, so the count is 0 or 1. A procedural pattern without a
// file name counts as 0.
int count_textures(orvShader* s)
{
    const char* file = model_of(definition_name(s)) == ORV_MODEL_TEXTURE ? read_text(s, "texture") : nullptr;
    return (file && *file) ? 1 : 0;
}

int material_info(orvRay* ray, orvShader* shader, const orvShader_state* st, int code, void* data)
{
    switch (code) {
    case ORV_SI_APPROX_COLOR: {
        if (!data) return 0;
        float* out = static_cast<float*>(data);
        // Cooking a ground reads no diffuse colour, so its shadow colour is reported as the
        // approximate one.
        if (st->model == ORV_MODEL_GROUND) std::memcpy(out, st->shadow_color, 3 * sizeof(float));
        else std::memcpy(out, st->diffuse, 3 * sizeof(float));
        return 1;
    }
    case ORV_SI_COLOR_RECORD: {
        if (!data) return 0;
        float* out = static_cast<float*>(data);
        // The record is eight floats: the diffuse colour in 0 to 2 and the specular colour in 4 to
        // 6. Clearing it first leaves elements 3 and 7 at zero.
        std::memset(out, 0, 8 * sizeof(float));
        std::memcpy(out, st->diffuse, 3 * sizeof(float));
        if (st->model == ORV_MODEL_METAL) std::memcpy(out + 4, st->diffuse, 3 * sizeof(float));
        else std::memcpy(out + 4, st->specular, 3 * sizeof(float));
        return 1;
    }
    case ORV_SI_TEXTURE_UV:
        // A negative hit distance means the ray hit nothing, so there are no coordinates to
        // report. Otherwise data must have room for two floats.
        if (!data || !ray || ray->hit.distance < 0.0) return 0;
        if (st->model == ORV_MODEL_TEXTURE) return orv_texture_coordinates(st, ray, static_cast<float*>(data)) ? 1 : 0;
        std::memcpy(data, ray->hit.uv, 2 * sizeof(float));
        return 1;
    case ORV_SI_TEXTURE_COUNT:
        if (!data) return 0;
        *static_cast<int*>(data) = count_textures(shader);
        return 1;
    case ORV_SI_TEXTURE_NAMES: {
        if (!data) return 0;
        const char* file = read_text(shader, "texture");
        if (model_of(definition_name(shader)) != ORV_MODEL_TEXTURE || !file || !*file) return 0;
        // Only the first entry is written, in line with a count of at most 1. The text remains the
        // shader's and must not be freed by the caller.
        static_cast<const char**>(data)[0] = file;
        return 1;
    }
    case ORV_SI_EMITS_LIGHT:
    case ORV_SI_EMITTED_POWER:
    case ORV_SI_INTENSITY:
    case ORV_SI_PREPARE_LIGHT:
    case ORV_SI_NEEDS_SECOND_SHADER:
        return 0;   // no first shader emits light or needs the second slot
    default:
        return 0;
    }
}

int lens_info(orvShader* shader, int code, void* data)
{
    if (!data) return 0;
    if (code == ORV_SI_LENS_GET) {
        // No scene is needed here, because orv_call_info_shader has cooked the shader before it
        // dispatches to this function.
        const orvShader_state* st = orv_shader_state(nullptr, shader);
        *static_cast<orvLens_record*>(data) = st->lens;
        return 1;
    }
    if (code == ORV_SI_LENS_SET) {
        const auto* r = static_cast<const orvLens_record*>(data);
        // Written as negated comparisons so that NaN is refused too: NaN > 0 is false, whereas a
        // plain test for <= 0 would let it through. All three values are checked before any is
        // stored, so a refused record changes nothing.
        if (!(r->fstop > 0.0f) || !(r->focus_distance > 0.0f) || !(r->focal_length_mm > 0.0f)) {
            orv_warning("Lens record with a non-positive f-stop, focus distance or focal length ignored\n");
            return 0;
        }
        // The values go into the shader's parameters, not just into the state, so that a later
        // cook arrives at the same lens. A parameter that the definition lacks is skipped.
        if (float* v = static_cast<float*>(orv_shader_value(shader, "focal_dist"))) *v = r->focus_distance;
        if (float* v = static_cast<float*>(orv_shader_value(shader, "focal_length"))) *v = r->focal_length_mm * 0.001f;
        if (float* v = static_cast<float*>(orv_shader_value(shader, "fstop"))) *v = r->fstop;
        // The sample count has no parameter of its own; the cooked state keeps it.
        orv_shader_state_release(shader);
        auto* st = const_cast<orvShader_state*>(orv_shader_state(nullptr, shader));
        // Set after the new cook, which resets the count to 1. Zero or a negative count also
        // becomes 1.
        st->lens.samples = r->samples > 0 ? r->samples : 1;
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

// The scene whose camera uses shader as its environment or lens (calls without a ray).
orvScene* scene_of(orvShader* shader)
{
    // The first camera that matches decides, even if cameras of several scenes share the shader.
    // Null means no camera uses it.
    for (Scene_db* db : orv_all_databases())
        for (orvCamera* c = db->cameras; c; c = c->next)
            if (c->environment == shader || c->lens == shader) return db->scene;
    return nullptr;
}

}  // namespace

int orv_environment_name_image(orvShader* shader, const char* name)
{
    if (!shader || !name || !shader->definition || !shader->definition->name ||
        std::strcmp(shader->definition->name, "orv_environment") != 0)
        return ORV_ERR_ARGUMENT;
    // Under the cook lock: a first use on another thread either has cooked it already or
    // cooks it with this name.
    std::lock_guard<std::mutex> lock(g_cook_mutex);
    // A cooked environment has already taken in its image name, so a new name would have no effect
    // on it; the caller gets a state error and the parameter stays as it was.
    if (__atomic_load_n(&shader->state, __ATOMIC_ACQUIRE)) return ORV_ERR_STATE;
    const int i = orv_shader_value_index(shader, "image");
    if (i < 0) return ORV_ERR_ARGUMENT;
    return orv_shader_parameter_store(shader, i, ORV_TYPE_TEXT, name) == ORV_OK ? ORV_OK : ORV_ERR_FAILED;
}

int orv_call_info_shader(orvRay* ray, orvShader* shader, int code, void* data)
{
    if (!shader) return 0;
    try {
        orvScene* scene = ray ? ray->scene : nullptr;
        // The search through all databases is made only for a shader not yet cooked, since a
        // cooked state remembers its scene. An environment cooked without one could not load its
        // images.
        if (!scene && !__atomic_load_n(&shader->state, __ATOMIC_ACQUIRE)) scene = scene_of(shader);
        // Dispatch on the cooked model: environment light at a hit is asked once per
        // shading, so no names are compared here.
        const orvShader_state* st = orv_shader_state(scene, shader);
        if (st->model == ORV_MODEL_ENVIRONMENT) {
            if (code == ORV_SI_EMITTED_POWER || code == ORV_SI_PREPARE_LIGHT)
                return orv_environment_light_info(scene ? scene : st->scene, shader, code, data);
            // These codes return before the two digests below, which would walk all the parameters
            // each time a surface is shaded.
            if (code == ORV_ENV_LIGHT_SHARP || code == ORV_ENV_LIGHT_AT_HIT)
                return orv_environment_info(ray, shader, code, data);   // changes nothing
            // The codes write the parameters they change and the state takes them in at
            // once: a state that was up to date stays so. One that a parameter written
            // behind its back had left behind stays behind, for the exit to drop.
            const bool current = st->inputs == parameter_digest(shader);
            const int answer = orv_environment_info(ray, shader, code, data);
            // Without this the next scene-wide exit would find a differing digest and rebuild an
            // environment that is already up to date.
            if (current) const_cast<orvShader_state*>(st)->inputs = parameter_digest(shader);
            return answer;
        }
        if (st->model == ORV_MODEL_LENS) return lens_info(shader, code, data);
        if (st->light)
            if (const int answered = orv_light_info(ray ? ray->scene : st->scene, ray, shader, st->light, code, data))
                return answered;
        return material_info(ray, shader, st, code, data);
    } catch (...) {
        orv_critical("Shader information %d failed\n", code);
        return 0;
    }
}

// ---- init and exit passes -----------------------------------------------------------------------

namespace {

void collect_tree(orvShader* s, std::vector<orvShader*>& out, int depth)
{
    // The depth limit ends the walk if shaders refer to each other in a circle. A shader reached
    // by two paths is listed twice, which does no harm: a second cook finds the state ready and a
    // second release finds none.
    if (!s || depth > 32) return;
    out.push_back(s);
    for (orvShader* sub : s->sub_shaders) collect_tree(sub, out, depth + 1);
    const orvShader_definition* d = s->definition;
    for (int i = 0; d && i < d->parameter_count; ++i) {
        const orvParameter_description& p = d->parameters[i];
        const unsigned char* v = reinterpret_cast<const unsigned char*>(s) + p.offset;
        // The slot holds a pointer to another shader, so it is read through one more level; null
        // is dropped by the test at the top.
        if (p.type == ORV_TYPE_SHADER) {
            collect_tree(*reinterpret_cast<orvShader* const*>(v), out, depth + 1);
        } else if (p.type == ORV_TYPE_SHADER_LIST) {
            const auto* a = reinterpret_cast<const orvArray_value*>(v);
            auto* list = static_cast<orvShader**>(a->buffer);
            // The list pointer is tested along with the count, so a list without a buffer adds
            // nothing.
            for (int k = 0; list && k < a->count; ++k) collect_tree(list[k], out, depth + 1);
        }
    }
}

// Every shader the scene renders with: materials (and their second slots), camera lens and
// environment shaders.
std::vector<orvShader*> scene_shaders(orvScene* scene, bool position_dependent_only)
{
    std::vector<orvShader*> all;
    Scene_db* db = orv_scene_db(scene);
    // A scene without a database gives an empty list, so the passes over it have nothing to do and
    // still report success.
    if (!db) return all;
    if (!position_dependent_only && db->library) {
        std::vector<orvMaterial*> materials;
        {
            // The list is copied under its lock and walked after the lock is gone, so it is not
            // held while shader trees are followed.
            std::lock_guard<std::mutex> hold(db->library->list_lock);
            materials = db->library->materials;
        }
        for (orvMaterial* m : materials)
            if (m) {
                collect_tree(m->shader, all, 0);
                collect_tree(m->second_shader, all, 0);
            }
    }
    for (orvCamera* c = db->cameras; c; c = c->next) {
        collect_tree(c->lens, all, 0);
        collect_tree(c->environment, all, 0);
    }
    return all;
}

}  // namespace

int orv_call_exit_shader(orvScene*, orvShader* shader)
{
    if (!shader) return ORV_ERR_ARGUMENT;
    std::vector<orvShader*> tree;
    collect_tree(shader, tree, 0);
    // Drops every state in the tree without comparing digests, so even an unchanged environment is
    // rebuilt at its next use. The scene-wide passes use release_changed instead.
    for (orvShader* s : tree) orv_shader_state_release(s);
    return ORV_OK;
}

// The scene-wide exits keep an environment whose shader has not changed since it was built
// (its map and light tables are the costly part of a render's set-up); any other state,
// and an environment made without a scene to load its images from, is dropped.
static void release_changed(orvShader* s)
{
    // The lock covers the comparison and the freeing together, so no thread can cook the shader in
    // between. For the same reason the state is freed directly: orv_shader_state_release would
    // lock the same mutex again.
    std::lock_guard<std::mutex> lock(g_cook_mutex);
    auto* st = static_cast<orvShader_state*>(__atomic_load_n(&s->state, __ATOMIC_ACQUIRE));
    if (!st) return;
    // Only environments record a digest when cooked, so the model is tested first. All four
    // conditions must hold, or the state is dropped.
    if (st->model == ORV_MODEL_ENVIRONMENT && st->environment && st->scene && st->inputs == parameter_digest(s))
        return;
    __atomic_store_n(&s->state, nullptr, __ATOMIC_RELEASE);
    free_state(st);
}

int orv_call_exit_shaders(orvScene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    try {
        // Shared shaders may come up more than once; the later visits find no state and return at
        // once.
        for (orvShader* s : scene_shaders(scene, false)) release_changed(s);
        return ORV_OK;
    } catch (...) {
        orv_critical("Resetting the scene's shaders failed\n");
        return ORV_ERR_FAILED;
    }
}

int orv_call_exit_shaders_position_dependent(orvScene* scene)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    try {
        // Camera-bound shaders (lens, environment with its ground and backplate) depend on
        // where things are; material shaders of this engine do not.
        for (orvShader* s : scene_shaders(scene, true)) release_changed(s);
        return ORV_OK;
    } catch (...) {
        orv_critical("Resetting the position-dependent shaders failed\n");
        return ORV_ERR_FAILED;
    }
}

int orv_call_material_exit_shaders(orvMaterial* material)
{
    if (!material) return ORV_ERR_ARGUMENT;
    // A material without a first shader makes this call return an argument error, which is
    // ignored, so the second shader is still released.
    orv_call_exit_shader(nullptr, material->shader);
    if (material->second_shader) orv_call_exit_shader(nullptr, material->second_shader);
    return ORV_OK;
}

int orv_call_init_shaders(orvScene* scene, int phase)
{
    if (!scene) return ORV_ERR_ARGUMENT;
    // Both phases run the same pass. In the second one, shaders that are already cooked cost one
    // atomic load each, and only those whose state was dropped in the meantime are cooked.
    if (phase != ORV_INIT_SHADERS_BEFORE && phase != ORV_INIT_SHADERS_AFTER) return ORV_ERR_ARGUMENT;
    try {
        // Cook every shader before the render threads start, so no ray ever waits for it.
        for (orvShader* s : scene_shaders(scene, false)) orv_shader_state(scene, s);
        return ORV_OK;
    } catch (...) {
        orv_critical("Preparing the scene's shaders failed\n");
        return ORV_ERR_FAILED;
    }
}

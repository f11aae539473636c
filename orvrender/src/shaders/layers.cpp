// Layered materials: orv_composite stacks labels over a root material (each label shows
// where its texture covers the surface) with an optional opacity map that lets the scene
// behind show through; orv_bumpmap bends the shading normal by a bump, normal or pattern
// texture and shades the material under it.
#include "shaders/shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int int_of(orvShader* s, const char* name, int fallback)
{
    int type = 0;
    const void* v = orv_shader_value(s, name, &type);
    if (v && type == ORV_TYPE_INT) return *static_cast<const int*>(v);
    if (v && type == ORV_TYPE_BOOL) return *static_cast<const std::uint8_t*>(v);
    return fallback;
}

orvShader* shader_of(orvShader* s, const char* name)
{
    int type = 0;
    void* v = orv_shader_value(s, name, &type);
    if (v && type == ORV_TYPE_SHADER) return *static_cast<orvShader**>(v);
    const int i = orv_shader_value_index(s, name);
    return (i >= 0 && i < 100) ? s->sub_shaders[i] : nullptr;
}

// The colour-map texture of a label: its "diffuse" sub-shader or shader value.
orvShader* texture_of(orvShader* label)
{
    orvShader* t = shader_of(label, "diffuse");
    if (!t) t = shader_of(label, "color");
    return t;
}

// How much of the surface an entry covers at the hit (0 where its texture puts nothing).
float coverage(orvScene* scene, const orvLabel& label, const orvRay* ray, float* rgb)
{
    if (!label.texture) return 0.0f;
    const orvShader_state* t = orv_shader_state(scene, label.texture);
    float alpha = 1.0f;
    if (!orv_texture_lookup(t, ray, rgb, &alpha)) return 0.0f;
    const float luminance = std::clamp(0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2], 0.0f, 1.0f);
    switch (label.opacity_mode) {
    case 2: return luminance;
    case 3: return 1.0f - luminance;
    default: return alpha;
    }
}

int shade(orvShader* shader, orvRay* ray, float* out)
{
    return orv_call_material_shader(out, ray, shader, 0);
}

}  // namespace

void orv_layer_cook(orvShader* s, orvShader_state& st)
{
    if (st.model == ORV_MODEL_BUMPMAP) {
        st.bump = shader_of(s, "bumpmap");
        st.base = shader_of(s, "shader");
        return;
    }
    st.opacity_map = int_of(s, "opacity_map", 0) != 0;
    int type = 0;
    const void* v = orv_shader_value(s, "shaders", &type);
    if (!v || type != ORV_TYPE_SHADER_LIST) return;
    const auto* list = static_cast<const orvArray_value*>(v);
    auto** shaders = static_cast<orvShader**>(list->buffer);
    if (!shaders || list->count <= 0) return;
    st.layers = new orvLabel[list->count];
    for (int i = 0; i < list->count; ++i) {
        orvShader* entry = shaders[i];
        if (!entry) continue;
        orvLabel& l = st.layers[st.layer_count++];
        l.shader = entry;
        l.texture = texture_of(entry);
        const int mode = int_of(entry, "opacity_mode", 0);
        l.opacity_mode = (mode >= 1 && mode <= 3) ? mode : 0;
    }
    // The root is the last entry that is there.
    st.base = st.layer_count ? st.layers[st.layer_count - 1].shader : nullptr;
}

float orv_layer_clear_share(const orvShader_state* st, orvRay* ray)
{
    if (st->model != ORV_MODEL_COMPOSITE || !st->opacity_map || st->layer_count < 2) return 0.0f;
    float rgb[3];
    return 1.0f - std::clamp(coverage(st->scene, st->layers[0], ray, rgb), 0.0f, 1.0f);
}

int orv_layer_shade(const orvShader_state* st, orvRay* ray, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (st->model == ORV_MODEL_BUMPMAP) {
        if (!st->base) return 0;
        double* n = ray->hit.N;
        const double saved[3] = {n[0], n[1], n[2]};
        if (n[0] * ray->direction[0] + n[1] * ray->direction[1] + n[2] * ray->direction[2] > 0.0)
            for (int k = 0; k < 3; ++k) n[k] = -n[k];
        double bent[3];
        if (st->bump && orv_texture_normal(orv_shader_state(st->scene, st->bump), ray, n, bent)) std::memcpy(n, bent, sizeof bent);
        const int r = shade(st->base, ray, out);
        std::memcpy(n, saved, sizeof saved);
        return r;
    }
    if (!st->base) return 0;
    // The root, and each label over it where its texture covers the surface.
    const orvHit hit = ray->hit;
    int r = shade(st->base, ray, out);
    const int first = st->opacity_map ? 1 : 0;
    for (int i = first; i < st->layer_count - 1; ++i) {
        const orvLabel& label = st->layers[i];
        ray->hit = hit;
        float rgb[3];
        const float a = coverage(st->scene, label, ray, rgb);
        if (!(a > 0.0f)) continue;
        float c[3] = {0, 0, 0};
        const orvShader_state* ls = orv_shader_state(st->scene, label.shader);
        if (ls->model == ORV_MODEL_UNKNOWN) {
            // A label type this build cannot shade still shows its picture, lit diffusely.
            orvShader_state plain;
            plain.model = ORV_MODEL_DIFFUSE;
            plain.scene = st->scene;
            std::memcpy(plain.diffuse, rgb, sizeof rgb);
            orv_surface_shade(&plain, ray, c);
        } else {
            shade(label.shader, ray, c);
        }
        for (int k = 0; k < 3; ++k) out[k] += a * (c[k] - out[k]);
        r = 1;
    }
    ray->hit = hit;
    if (st->opacity_map && st->layer_count > 1) {
        // Where the opacity map is clear the ray goes on through the surface.
        float rgb[3];
        const float a = std::clamp(coverage(st->scene, st->layers[0], ray, rgb), 0.0f, 1.0f);
        if (a < 1.0f) {
            float behind[3] = {0, 0, 0};
            orv_trace_radiance(ray, ray->direction, behind);
            for (int k = 0; k < 3; ++k) out[k] = a * out[k] + (1.0f - a) * behind[k];
            r = 1;
        }
    }
    return r;
}

// texture_rgb / texture_rgba: image lookups with UV and planar projections, scale, shift,
// rotation, wrap, contrast and colour scale.
#include "shaders/shading.h"

#include "image/image_io.h"

#include <cmath>
#include <cstring>

namespace {

float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

bool orv_texture_lookup(const orvShader_state* st, const orvRay* ray, float* rgb, float* alpha)
{
    const orvTexture_state& t = st->texture;
    if (t.disabled || !ray || ray->hit.distance < 0.0) return false;
    if (!t.image) {
        std::memcpy(rgb, t.default_color, 3 * sizeof(float));
        if (alpha) *alpha = 1.0f;
        return true;
    }
    float u = 0.0f, v = 0.0f;
    if (t.project == ORV_PROJECT_UV || t.project > ORV_PROJECT_UV) {
        // Box, spherical, cylindrical, camera and matcap projections come with the texture
        // module; until then they read the mesh's own coordinates.
        u = ray->hit.uv[0];
        v = ray->hit.uv[1];
    } else {
        // Planar projections work in object space (or the texture space the matrix gives).
        orvVector p(ray->hit.point[0], ray->hit.point[1], ray->hit.point[2]);
        if (t.has_matrix) {
            p = t.obj_to_uv.transform_pos(p);
        } else if (const orvObject* o = ray->hit.object) {
            orvMatrix inverse;
            if (o->transform.world.get_inverse(inverse)) p = inverse.transform_pos(p);
        }
        switch (t.project) {
        case ORV_PROJECT_PLANAR_X: u = float(p.z), v = float(p.y); break;
        case ORV_PROJECT_PLANAR_Y: u = float(p.x), v = float(p.z); break;
        default: u = float(p.x), v = float(p.y); break;
        }
    }
    // Rotate about the texture's centre, then scale (negative flips) and shift.
    const float cu = u - 0.5f, cv = v - 0.5f;
    u = 0.5f + cu * t.cos_angle - cv * t.sin_angle;
    v = 0.5f + cu * t.sin_angle + cv * t.cos_angle;
    u = u * t.scale[0] + t.shift[0];
    v = v * t.scale[1] + t.shift[1];
    if (!t.wrap && (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)) return false;
    float rgba[4];
    const int wrap = t.wrap ? ORV_WRAP_REPEAT : ORV_WRAP_CLAMP;
    orv_image_lookup_bilinear(t.image, u, v, wrap, wrap, rgba);
    // 8-bit images hold display values; shading works in linear light.
    if (t.image->pixel_type == ORV_PIXEL_BYTES)
        for (int k = 0; k < 3; ++k) rgba[k] = srgb_to_linear(rgba[k]);
    for (int k = 0; k < 3; ++k) {
        float c = (rgba[k] - 0.5f) * t.contrast + 0.5f;
        rgb[k] = std::max(0.0f, c) * t.color_scale[k];
    }
    if (alpha) *alpha = t.alpha ? rgba[3] : 1.0f;
    return true;
}

void orv_shader_colour(const orvShader_state* st, orvShader* map, const float* base, const orvRay* ray, float* out)
{
    std::memcpy(out, base, 3 * sizeof(float));
    if (!map) return;
    const orvShader_state* tex = orv_shader_state(st->scene, map);
    float rgb[3], alpha = 1.0f;
    if (tex->model != ORV_MODEL_TEXTURE || !orv_texture_lookup(tex, ray, rgb, &alpha)) return;
    for (int k = 0; k < 3; ++k) {
        const float c = tex->texture.modulate ? base[k] * rgb[k] : rgb[k];
        // An RGBA texture lets the base colour through where it is transparent.
        out[k] = c * alpha + base[k] * (1.0f - alpha);
    }
}

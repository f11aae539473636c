// texture_rgb / texture_rgba: image lookups with UV and planar projections, scale, shift,
// rotation, wrap, contrast and colour scale; and bilinear reads of engine images of any
// pixel type (8-bit, float, RGBE).
#include "shaders/shading.h"

#include <cmath>
#include <cstring>

namespace {

float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Decoding table of 8-bit texture values, built once.
const float* byte_table()
{
    static const auto table = [] {
        static float t[256];
        for (int i = 0; i < 256; ++i) t[i] = srgb_to_linear(i / 255.0f);
        return t;
    }();
    return table;
}

void fetch(const orvImage* im, int x, int y, float* rgba)
{
    const std::size_t i = std::size_t(y) * im->width + x;
    rgba[3] = 1.0f;
    switch (im->pixel_type) {
    case ORV_PIXEL_FLOAT: {
        const float* p = static_cast<const float*>(im->pixels) + i * im->channels;
        rgba[0] = p[0], rgba[1] = p[1], rgba[2] = p[2];
        if (im->channels == 4) rgba[3] = p[3];
        return;
    }
    case ORV_PIXEL_RGBE: {
        const unsigned char* p = static_cast<const unsigned char*>(im->pixels) + i * 4;
        const float f = p[3] ? std::ldexp(1.0f, int(p[3]) - 136) : 0.0f;
        rgba[0] = p[0] * f, rgba[1] = p[1] * f, rgba[2] = p[2] * f;
        return;
    }
    default: {
        const unsigned char* p = static_cast<const unsigned char*>(im->pixels) + i * im->channels;
        const float* t = byte_table();
        rgba[0] = t[p[0]], rgba[1] = t[p[1]], rgba[2] = t[p[2]];
        if (im->channels == 4) rgba[3] = p[3] / 255.0f;
        return;
    }
    }
}

int wrap_index(int i, int n, bool wrap)
{
    if (wrap) {
        i %= n;
        return i < 0 ? i + n : i;
    }
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

}  // namespace

void orv_image_sample(const orvImage* im, float s, float t, bool wrap, float* rgba)
{
    if (!im || !im->pixels || im->width <= 0 || im->height <= 0) {
        rgba[0] = rgba[1] = rgba[2] = 0.0f;
        rgba[3] = 1.0f;
        return;
    }
    const float fx = s * im->width - 0.5f, fy = t * im->height - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    float a[4], b[4], c[4], d[4];
    fetch(im, wrap_index(x0, im->width, wrap), wrap_index(y0, im->height, wrap), a);
    fetch(im, wrap_index(x0 + 1, im->width, wrap), wrap_index(y0, im->height, wrap), b);
    fetch(im, wrap_index(x0, im->width, wrap), wrap_index(y0 + 1, im->height, wrap), c);
    fetch(im, wrap_index(x0 + 1, im->width, wrap), wrap_index(y0 + 1, im->height, wrap), d);
    for (int k = 0; k < 4; ++k)
        rgba[k] = (a[k] * (1 - ax) + b[k] * ax) * (1 - ay) + (c[k] * (1 - ax) + d[k] * ax) * ay;
}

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
    orv_image_sample(t.image, u, v, t.wrap, rgba);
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

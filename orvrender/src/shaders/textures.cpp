// The texture shaders: texture_rgb / texture_rgba (images through projections 0–11 with
// scale, shift, rotation, wrap, contrast, brightness and bilinear or trilinear filtering),
// texture_bumpmap_normal and texture_normalmap_normal (normals from height and normal maps)
// and the solid procedurals, which the colour maps and the bump layer read at a hit.
#include "shaders/shading.h"

#include "image/image_io.h"
#include "rays/camera_frame.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "shaders/procedural.h"
#include "shading/vec3.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char* definition_name(const orvShader* s)
{
    return (s && s->definition && s->definition->name) ? s->definition->name : "";
}

float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

const void* value(orvShader* s, const char* name, int type)
{
    int t = 0;
    const void* v = orv_shader_value(s, name, &t);
    return v && t == type ? v : nullptr;
}
float get_float(orvShader* s, const char* name, float fallback)
{
    const void* v = value(s, name, ORV_TYPE_FLOAT);
    return v ? *static_cast<const float*>(v) : fallback;
}
int get_int(orvShader* s, const char* name, int fallback)
{
    if (const void* v = value(s, name, ORV_TYPE_INT)) return *static_cast<const int*>(v);
    if (const void* v = value(s, name, ORV_TYPE_BOOL)) return *static_cast<const std::uint8_t*>(v);
    return fallback;
}
void get_colour(orvShader* s, const char* name, float* out)
{
    int t = 0;
    const void* v = orv_shader_value(s, name, &t);
    if (v && (t == ORV_TYPE_COLOR || t == ORV_TYPE_QUAD)) std::memcpy(out, v, 3 * sizeof(float));
    else if (v && t == ORV_TYPE_FLOAT) out[0] = out[1] = out[2] = *static_cast<const float*>(v);
}

int procedural_of(const char* name)
{
    static const struct { const char* name; int kind; } table[] = {
        {"orv_wood", ORV_PROCEDURAL_WOOD},     {"orv_granite", ORV_PROCEDURAL_GRANITE},
        {"orv_marble", ORV_PROCEDURAL_MARBLE}, {"orv_noise", ORV_PROCEDURAL_NOISE},
        {"orv_fractal_noise", ORV_PROCEDURAL_FRACTAL}, {"orv_leather_tex", ORV_PROCEDURAL_LEATHER},
    };
    for (const auto& e : table)
        if (!std::strcmp(e.name, name)) return e.kind;
    return ORV_PROCEDURAL_NONE;
}

// Halves the image until one side is a single texel, averaging 2 × 2 blocks in linear light.
void build_levels(orvTexture_state& t)
{
    const orvImage* base = t.image;
    if (!base || (base->width < 2 && base->height < 2)) return;
    std::vector<orvImage*> levels;
    const orvImage* src = base;
    while (src->width > 1 || src->height > 1) {
        const int w = std::max(1, src->width / 2), h = std::max(1, src->height / 2);
        orvImage* dst = orv_image_create(w, h, 4, ORV_PIXEL_FLOAT);
        if (!dst) break;
        float* out = static_cast<float*>(dst->pixels);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const int sx = std::min(src->width - 1, 2 * x + (k & 1)), sy = std::min(src->height - 1, 2 * y + (k >> 1));
                    float texel[4];
                    orv_image_texel(src, sx, sy, texel);
                    if (src == base && base->pixel_type == ORV_PIXEL_BYTES)
                        for (int c = 0; c < 3; ++c) texel[c] = srgb_to_linear(texel[c]);
                    for (int c = 0; c < 4; ++c) sum[c] += texel[c];
                }
                for (int c = 0; c < 4; ++c) out[4 * (std::size_t(y) * w + x) + c] = 0.25f * sum[c];
            }
        levels.push_back(dst);
        src = dst;
    }
    t.level_count = int(levels.size());
    t.levels = new orvImage*[levels.size()];
    std::copy(levels.begin(), levels.end(), t.levels);
}

}  // namespace

bool orv_model_is_texture(int model) { return model == ORV_MODEL_TEXTURE; }

void orv_texture_cook(orvScene* scene, orvShader* s, orvShader_state& st)
{
    orvTexture_state& t = st.texture;
    const char* name = definition_name(s);
    t.alpha = !std::strcmp(name, "texture_rgba");
    t.procedural = procedural_of(name);
    t.role = t.procedural ? ORV_TEXTURE_PROCEDURAL
             : !std::strcmp(name, "texture_bumpmap_normal")   ? ORV_TEXTURE_BUMP
             : !std::strcmp(name, "texture_normalmap_normal") ? ORV_TEXTURE_NORMAL
                                                              : ORV_TEXTURE_IMAGE;
    t.scale[0] = get_float(s, "scale_u", 1.0f);
    t.scale[1] = get_float(s, "scale_v", 1.0f);
    for (float& k : t.scale)
        if (!std::isfinite(k) || std::fabs(k) < 1e-6f) k = k < 0.0f ? -1e-6f : 1e-6f;
    t.shift[0] = get_float(s, "shift_u", 0.0f);
    t.shift[1] = get_float(s, "shift_v", 0.0f);
    const float angle = get_float(s, "angle", 0.0f) * float(M_PI / 180.0);
    t.cos_angle = std::cos(angle);
    t.sin_angle = std::sin(angle);
    t.wrap = get_int(s, "wrap", 1) != 0;
    t.project = std::clamp(get_int(s, "project", t.procedural ? ORV_PROJECT_PLANAR_Z : ORV_PROJECT_UV), 0, 11);
    t.modulate = get_int(s, "modulate", 0) != 0;
    float brightness[3] = {1.0f, 1.0f, 1.0f};
    get_colour(s, "color_scale", brightness);
    std::memcpy(t.color_scale, brightness, sizeof brightness);
    t.contrast = get_float(s, "contrast", 1.0f);
    t.disabled = get_int(s, "disabled", 0) != 0;
    get_colour(s, "default_color", t.default_color);
    t.two_sided = get_int(s, "two_sided", 1) != 0;
    t.dpi = std::max(0.0f, get_float(s, "dpi", 0.0f));
    t.depth = std::max(0.0f, get_float(s, "texture_depth", 1.0f));
    t.bump_scale = get_float(s, "bump_scale", 1.0f);
    if (const void* m = value(s, "transform_obj_to_uv", ORV_TYPE_MATRIX)) {
        std::memcpy(&t.obj_to_uv, m, sizeof(orvMatrix));
        t.has_matrix = !t.obj_to_uv.is_identity(0.0);
    }
    if (t.procedural) {
        get_colour(s, "color1", t.colour1);
        get_colour(s, "color2", t.colour2);
        t.pattern_scale = std::fabs(get_float(s, "scale", 1.0f));
        if (!(t.pattern_scale > 1e-9f)) t.pattern_scale = 1.0f;
        t.octaves = std::clamp(get_int(s, "octaves", 4), 1, 12);
        return;
    }
    int type = 0;
    const void* file = orv_shader_value(s, "texture", &type);
    const char* path = (file && type == ORV_TYPE_TEXT) ? *static_cast<char* const*>(file) : nullptr;
    if (path && *path && !t.disabled) {
        t.image = orv_image_load(scene, path, true);
        if (!t.image) orv_warning("Texture \"%s\" could not be loaded\n", path);
        else build_levels(t);
    }
}

void orv_texture_release(orvShader_state& st)
{
    orvTexture_state& t = st.texture;
    for (int i = 0; i < t.level_count; ++i) orv_image_destroy(t.levels[i]);
    delete[] t.levels;
    t.levels = nullptr;
    t.level_count = 0;
    if (t.image) orv_image_free(st.scene, t.image, false);
    t.image = nullptr;
}

// ---- where a hit lies in texture space -------------------------------------------------------

namespace {

orvV3 to_v3(const orvVector& v) { return {float(v.x), float(v.y), float(v.z)}; }

// A surface point as the projections see it.
struct Point {
    orvV3 world, tex;      // the hit, and the same point in texture space
    orvV3 n_world, n_tex;  // shading normal (unit)
    float uv[2];           // the mesh's coordinates
    orvV3 dpdu, dpdv;      // world change of the mesh coordinates, when known
    bool has_uv_frame = false;
};

const orvMatrix* world_inverse(const orvObject* o, orvMatrix& storage)
{
    if (!o || o->transform.world.is_identity(0.0)) return nullptr;
    return o->transform.world.get_inverse(storage) ? &storage : nullptr;
}

Point point_of(const orvTexture_state& t, const orvRay* ray, const double* normal)
{
    Point q;
    const orvHit& h = ray->hit;
    q.world = {float(h.point[0]), float(h.point[1]), float(h.point[2])};
    q.n_world = orv_normalize(orvV3(float(normal[0]), float(normal[1]), float(normal[2])));
    q.uv[0] = h.uv[0], q.uv[1] = h.uv[1];
    orvMatrix inverse_storage;
    const orvMatrix* inverse = world_inverse(h.object, inverse_storage);
    orvVector p(h.point[0], h.point[1], h.point[2]), n(normal[0], normal[1], normal[2]);
    if (inverse) {
        p = inverse->transform_pos(p);
        n = inverse->transform_normal(n);
    }
    if (t.has_matrix) {
        p = t.obj_to_uv.transform_pos(p);
        n = t.obj_to_uv.transform_normal(n);
    }
    q.tex = to_v3(p);
    q.n_tex = orv_normalize(to_v3(n));
    // The mesh coordinates' frame on the hit triangle.
    float dpdu[3], dpdv[3];
    if (orv_hit_uv_derivatives(ray, dpdu, dpdv)) {
        q.dpdu = orvV3(dpdu[0], dpdu[1], dpdu[2]);
        q.dpdv = orvV3(dpdv[0], dpdv[1], dpdv[2]);
        q.has_uv_frame = true;
    }
    return q;
}

// The current camera's frame, for the camera and matcap projections.
bool camera_of(const orvRay* ray, orvCamera_frame& f)
{
    orvScene_render* rs = ray->thread ? static_cast<orvRender_thread*>(ray->thread)->render : orv_scene_render(ray->scene);
    return rs && rs->db->cameras && orv_camera_frame(ray->scene, rs->db->cameras, f);
}

double dot3(const double* a, const orvV3& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

// Projected coordinates before scale, rotation and shift; false where the projection puts
// nothing (the back of a one-sided planar map, beyond a label's depth).
bool project(const orvTexture_state& t, const orvRay* ray, const Point& q, int projection, float* uv)
{
    const orvV3 p = q.tex, n = q.n_tex;
    switch (projection) {
    case ORV_PROJECT_PLANAR_X: uv[0] = p.z, uv[1] = p.y; return t.two_sided || n.x >= 0.0f;
    case ORV_PROJECT_PLANAR_Y: uv[0] = p.x, uv[1] = p.z; return t.two_sided || n.y >= 0.0f;
    case ORV_PROJECT_PLANAR_Z: uv[0] = p.x, uv[1] = p.y; return t.two_sided || n.z >= 0.0f;
    case ORV_PROJECT_UV: uv[0] = q.uv[0], uv[1] = q.uv[1]; return true;
    case ORV_PROJECT_BOX: {
        // The planar map of the axis the surface faces most, turned so that no face reads
        // its image mirrored.
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (ax >= ay && ax >= az) uv[0] = n.x >= 0.0f ? -p.z : p.z, uv[1] = p.y;
        else if (ay >= az) uv[0] = p.x, uv[1] = n.y >= 0.0f ? -p.z : p.z;
        else uv[0] = n.z >= 0.0f ? p.x : -p.x, uv[1] = p.y;
        return true;
    }
    case ORV_PROJECT_SPHERICAL: {
        const float r = orv_length(p);
        if (!(r > 0.0f)) return false;
        uv[0] = 0.5f + std::atan2(p.x, p.z) / (2.0f * ORV_PI);
        uv[1] = 0.5f + std::asin(std::clamp(p.y / r, -1.0f, 1.0f)) / ORV_PI;
        return true;
    }
    case ORV_PROJECT_CYLINDRICAL:
        // Turns around the y axis, and height.
        uv[0] = std::atan2(p.x, p.z) / (2.0f * ORV_PI);
        uv[1] = p.y;
        return true;
    case ORV_PROJECT_CAMERA: {
        double pixel[2];
        const double w[3] = {q.world.x, q.world.y, q.world.z};
        orvCamera_frame f;
        if (!camera_of(ray, f)) return false;
        orv_pixel_location(ray->scene, w, pixel);
        uv[0] = float(pixel[0] / f.width);
        uv[1] = float(1.0 - pixel[1] / f.height);
        return true;
    }
    case ORV_PROJECT_PLANAR:
        // Along the normal the label was placed with (texture x), onto its y-z plane.
        uv[0] = p.y, uv[1] = p.z;
        if (std::fabs(p.x) > t.depth) return false;
        return t.two_sided || n.x >= 0.0f;
    case ORV_PROJECT_MATCAP:
    case ORV_PROJECT_MATCAP_VCOL:
    case ORV_PROJECT_MATCAP_TEX: {
        // The normal as the camera sees it: its right and up parts pick the texel.
        orvCamera_frame f;
        if (!camera_of(ray, f)) return false;
        uv[0] = float(0.5 + 0.5 * dot3(f.right, q.n_world));
        uv[1] = float(0.5 + 0.5 * dot3(f.up, q.n_world));
        return true;
    }
    default: return false;
    }
}

// Size of one image in the projection's units at the texture's dpi (scene units in metres).
void tile_size(const orvTexture_state& t, int projection, float* size)
{
    size[0] = t.scale[0], size[1] = t.scale[1];
    const bool spatial = projection <= ORV_PROJECT_PLANAR_Z || projection == ORV_PROJECT_BOX || projection == ORV_PROJECT_PLANAR;
    if (t.dpi > 0.0f && t.image && spatial) {
        size[0] *= t.image->width / t.dpi * 0.0254f;
        size[1] *= t.image->height / t.dpi * 0.0254f;
    }
}

// Lookup coordinates of a point: rotated about the projection's centre, divided by the
// tile size (negative flips) and shifted.
bool coordinates(const orvTexture_state& t, const orvRay* ray, const Point& q, int projection, float* out)
{
    float uv[2];
    if (!project(t, ray, q, projection, uv)) return false;
    // Mesh coordinates and labels have their centre at (0.5, 0.5); the spatial maps at the
    // origin of texture space, which fitting puts at the object's centre.
    const bool centred = projection == ORV_PROJECT_UV || projection == ORV_PROJECT_PLANAR || projection >= ORV_PROJECT_MATCAP;
    const float c = centred ? 0.5f : 0.0f;
    const float a = uv[0] - c, b = uv[1] - c;
    float size[2];
    tile_size(t, projection, size);
    out[0] = (a * t.cos_angle - b * t.sin_angle) / size[0] + c - t.shift[0];
    out[1] = (a * t.sin_angle + b * t.cos_angle) / size[1] + c - t.shift[1];
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// World-space width of the pixel at the hit, in lookup coordinates (for the filter level).
float footprint(const orvTexture_state& t, const orvRay* ray, const Point& q)
{
    const double world = ray->compute_direct_pixel_size();
    if (!(world > 0.0)) return 0.0f;
    float size[2];
    tile_size(t, t.project, size);
    if (t.project == ORV_PROJECT_UV) {
        if (!q.has_uv_frame) return 0.0f;
        const float lu = orv_length(q.dpdu), lv = orv_length(q.dpdv);
        if (!(lu > 0.0f) || !(lv > 0.0f)) return 0.0f;
        return float(world) * std::max(1.0f / (lu * std::fabs(size[0])), 1.0f / (lv * std::fabs(size[1])));
    }
    if (t.project >= ORV_PROJECT_CAMERA && t.project != ORV_PROJECT_PLANAR) return 0.0f;
    return float(world) / std::min(std::fabs(size[0]), std::fabs(size[1]));
}

void sample_image(const orvTexture_state& t, const orvRay* ray, const float* uv, float width, float* rgba)
{
    const int wrap = t.wrap ? ORV_WRAP_REPEAT : ORV_WRAP_CLAMP;
    float level = 0.0f;
    if (width > 0.0f && t.level_count > 0 && ray->scene->options.texture_filter == 4)
        level = std::clamp(std::log2(width * float(std::max(t.image->width, t.image->height))), 0.0f, float(t.level_count));
    auto at = [&](int l, float* out) {
        if (l == 0) {
            orv_image_lookup_bilinear(t.image, uv[0], uv[1], wrap, wrap, out);
            // 8-bit images hold display values; shading works in linear light.
            if (t.image->pixel_type == ORV_PIXEL_BYTES)
                for (int k = 0; k < 3; ++k) out[k] = srgb_to_linear(out[k]);
        } else {
            orv_image_lookup_bilinear(t.levels[l - 1], uv[0], uv[1], wrap, wrap, out);
        }
    };
    const int l0 = int(level);
    at(l0, rgba);
    const float f = level - float(l0);
    if (f > 0.0f && l0 < t.level_count) {
        float next[4];
        at(l0 + 1, next);
        for (int k = 0; k < 4; ++k) rgba[k] += f * (next[k] - rgba[k]);
    }
    if (t.image->channels < 4) rgba[3] = 1.0f;
}

bool inside(const orvTexture_state& t, const float* uv)
{
    return t.wrap || (uv[0] >= 0.0f && uv[0] <= 1.0f && uv[1] >= 0.0f && uv[1] <= 1.0f);
}

// Pattern value of a procedural at a point of texture space.
float pattern(const orvTexture_state& t, const orvV3& p) { return orv_procedural(t.procedural, p / t.pattern_scale, t.octaves); }

// Colour of the texture at a point (no contrast or brightness yet); false where it has none.
bool raw_colour(const orvTexture_state& t, const orvRay* ray, const Point& q, float* rgba)
{
    if (t.procedural) {
        const float v = pattern(t, q.tex);
        for (int k = 0; k < 3; ++k) rgba[k] = t.colour1[k] + v * (t.colour2[k] - t.colour1[k]);
        rgba[3] = 1.0f;
        return true;
    }
    if (!t.image) {
        std::memcpy(rgba, t.default_color, 3 * sizeof(float));
        rgba[3] = 1.0f;
        return true;
    }
    const int projection = t.project == ORV_PROJECT_MATCAP_TEX ? ORV_PROJECT_MATCAP : t.project;
    float uv[2];
    if (!coordinates(t, ray, q, projection, uv) || !inside(t, uv)) return false;
    sample_image(t, ray, uv, footprint(t, ray, q), rgba);
    if (t.project == ORV_PROJECT_MATCAP_TEX) {
        // The matcap's shading over the same image laid on the mesh's coordinates.
        float base[4], uv2[2];
        if (!coordinates(t, ray, q, ORV_PROJECT_UV, uv2)) return false;
        sample_image(t, ray, uv2, 0.0f, base);
        for (int k = 0; k < 3; ++k) rgba[k] *= base[k];
    }
    // MatCap + VCol adds the mesh's vertex colours; meshes here carry none.
    return true;
}

// Height (0..1) a texture gives at a point: the luminance of its colour, or the pattern.
float height(const orvTexture_state& t, const orvRay* ray, const Point& q)
{
    if (t.procedural) return pattern(t, q.tex);
    float rgba[4];
    if (!t.image || !raw_colour(t, ray, q, rgba)) return 0.0f;
    return 0.2126f * rgba[0] + 0.7152f * rgba[1] + 0.0722f * rgba[2];
}

// The point moved by d (world) along the surface: texture space and mesh coordinates follow.
Point moved(const Point& q, const orvV3& d, const orvRay* ray, const orvTexture_state& t)
{
    Point m = q;
    m.world = q.world + d;
    orvVector dt(d.x, d.y, d.z);
    orvMatrix inverse_storage;
    if (const orvMatrix* inverse = world_inverse(ray->hit.object, inverse_storage)) dt = inverse->transform_dir(dt);
    if (t.has_matrix) dt = t.obj_to_uv.transform_dir(dt);
    m.tex = q.tex + to_v3(dt);
    if (q.has_uv_frame) {
        // Offsets in the tangent plane in mesh coordinates: solve d = du dpdu + dv dpdv.
        const float a = orv_dot(q.dpdu, q.dpdu), b = orv_dot(q.dpdu, q.dpdv), c = orv_dot(q.dpdv, q.dpdv);
        const float r1 = orv_dot(d, q.dpdu), r2 = orv_dot(d, q.dpdv), det = a * c - b * b;
        if (std::fabs(det) > 1e-20f) {
            m.uv[0] += (c * r1 - b * r2) / det;
            m.uv[1] += (a * r2 - b * r1) / det;
        }
    }
    return m;
}

// A small step across the surface: a texel of the image, or a thousandth of a pattern.
float step_of(const orvTexture_state& t, const Point& q)
{
    float size[2];
    tile_size(t, t.project, size);
    float tile = std::min(std::fabs(size[0]), std::fabs(size[1]));
    if (t.project == ORV_PROJECT_UV && q.has_uv_frame)
        tile *= std::min(orv_length(q.dpdu), orv_length(q.dpdv));
    if (t.procedural) return 1e-3f * t.pattern_scale;
    const int texels = t.image ? std::max(t.image->width, t.image->height) : 1000;
    return std::max(tile / float(texels), 1e-7f);
}

}  // namespace

bool orv_hit_uv_derivatives(const orvRay* ray, float* dpdu, float* dpdv)
{
    const orvHit& h = ray->hit;
    const orvGeometry* g = h.object ? orv_object_geometry(h.object) : nullptr;
    if (!g || h.triangle < 0 || std::size_t(h.triangle) * 3 + 3 > g->triangles.size() ||
        g->uv.size() / 2 != g->vertices.size() / 3)
        return false;
    // The hit object is the instance that was hit: its world matrix places the shared mesh,
    // and the triangle's edges turn with it.
    const unsigned* tri = g->triangles.data() + 3 * h.triangle;
    const float* P[3];
    float U[3], V[3];
    for (int k = 0; k < 3; ++k) {
        if (std::size_t(tri[k]) * 3 + 3 > g->vertices.size()) return false;
        P[k] = &g->vertices[3 * tri[k]];
        U[k] = g->uv[2 * tri[k]], V[k] = g->uv[2 * tri[k] + 1];
    }
    const orvMatrix& world = h.object->transform.world;
    const orvV3 e1 = to_v3(world.transform_dir({double(P[1][0]) - P[0][0], double(P[1][1]) - P[0][1], double(P[1][2]) - P[0][2]}));
    const orvV3 e2 = to_v3(world.transform_dir({double(P[2][0]) - P[0][0], double(P[2][1]) - P[0][1], double(P[2][2]) - P[0][2]}));
    const float du1 = U[1] - U[0], du2 = U[2] - U[0], dv1 = V[1] - V[0], dv2 = V[2] - V[0];
    const float det = du1 * dv2 - du2 * dv1;
    if (!(std::fabs(det) > 1e-12f)) return false;
    const orvV3 a = (e1 * dv2 - e2 * dv1) / det, b = (e2 * du1 - e1 * du2) / det;
    dpdu[0] = a.x, dpdu[1] = a.y, dpdu[2] = a.z;
    dpdv[0] = b.x, dpdv[1] = b.y, dpdv[2] = b.z;
    return true;
}

bool orv_texture_lookup(const orvShader_state* st, const orvRay* ray, float* rgb, float* alpha)
{
    const orvTexture_state& t = st->texture;
    if (t.disabled || !ray || ray->hit.distance < 0.0 || st->model != ORV_MODEL_TEXTURE) return false;
    const Point q = point_of(t, ray, ray->hit.N);
    float rgba[4];
    if (!raw_colour(t, ray, q, rgba)) return false;
    const bool image = t.image && !t.procedural;
    for (int k = 0; k < 3; ++k) {
        const float c = image ? (rgba[k] - 0.5f) * t.contrast + 0.5f : rgba[k];
        rgb[k] = std::max(0.0f, c) * t.color_scale[k];
    }
    if (alpha) *alpha = t.alpha ? std::clamp(rgba[3], 0.0f, 1.0f) : 1.0f;
    return true;
}

bool orv_texture_coordinates(const orvShader_state* st, const orvRay* ray, float* uv)
{
    const orvTexture_state& t = st->texture;
    if (!ray || ray->hit.distance < 0.0 || st->model != ORV_MODEL_TEXTURE) return false;
    const Point q = point_of(t, ray, ray->hit.N);
    if (!coordinates(t, ray, q, t.project, uv)) return false;
    // Placement sets shift = value - 0.5 so the picked point is centred; around a cylinder
    // it adds the value to the shift it has, so that value comes with the shift removed.
    if (t.project != ORV_PROJECT_CYLINDRICAL) uv[0] += t.shift[0];
    uv[1] += t.shift[1];
    return true;
}

void orv_shader_colour(const orvShader_state* st, orvShader* map, const float* base, const orvRay* ray, float* out)
{
    std::memcpy(out, base, 3 * sizeof(float));
    if (!map) return;
    const orvShader_state* tex = orv_shader_state(st->scene, map);
    float rgb[3], alpha = 1.0f;
    if (tex->model != ORV_MODEL_TEXTURE || tex->texture.role == ORV_TEXTURE_BUMP || tex->texture.role == ORV_TEXTURE_NORMAL ||
        !orv_texture_lookup(tex, ray, rgb, &alpha))
        return;
    for (int k = 0; k < 3; ++k) {
        const float c = tex->texture.modulate ? base[k] * rgb[k] : rgb[k];
        // An RGBA texture lets the base colour through where it is transparent.
        out[k] = c * alpha + base[k] * (1.0f - alpha);
    }
}

bool orv_texture_normal(const orvShader_state* st, const orvRay* ray, const double* n, double* out)
{
    const orvTexture_state& t = st->texture;
    if (t.disabled || !ray || ray->hit.distance < 0.0 || st->model != ORV_MODEL_TEXTURE) return false;
    if (!t.procedural && !t.image) return false;
    const Point q = point_of(t, ray, n);
    const orvFrame f = orvFrame::from_normal(q.n_world);
    orvV3 result;
    const float h = step_of(t, q);
    if (t.role == ORV_TEXTURE_NORMAL) {
        // Tangent space: x along increasing u, y along increasing v, z the normal.
        float rgba[4];
        if (!raw_colour(t, ray, q, rgba)) return false;
        float c0[2], cu[2], cv[2];
        if (!coordinates(t, ray, q, t.project, c0)) return false;
        const Point pu = moved(q, f.t * h, ray, t), pv = moved(q, f.b * h, ray, t);
        coordinates(t, ray, pu, t.project, cu);
        coordinates(t, ray, pv, t.project, cv);
        orvV3 tangent = f.t * (cu[0] - c0[0]) + f.b * (cv[0] - c0[0]);
        if (!(orv_length(tangent) > 0.0f)) tangent = f.t;
        tangent = orv_normalize(tangent);
        orvV3 bitangent = orv_cross(q.n_world, tangent);
        if (orv_dot(bitangent, f.t * (cu[1] - c0[1]) + f.b * (cv[1] - c0[1])) < 0.0f) bitangent = bitangent * -1.0f;
        // Normal maps hold data, not display colours: undo the display decoding of 8-bit maps.
        float m[3];
        for (int k = 0; k < 3; ++k) {
            float v = rgba[k];
            if (t.image->pixel_type == ORV_PIXEL_BYTES)
                v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
            m[k] = 2.0f * v - 1.0f;
        }
        result = tangent * (m[0] * t.bump_scale) + bitangent * (m[1] * t.bump_scale) + q.n_world * std::max(m[2], 1e-3f);
    } else {
        // Height field: the gradient from differences along two tangents; the map's full
        // range rises bump_scale hundredths of a tile.
        float size[2];
        tile_size(t, t.project, size);
        // Patterns have no height parameter of their own: a twentieth of their scale.
        const float tile = t.procedural ? 5.0f * t.pattern_scale : std::min(std::fabs(size[0]), std::fabs(size[1]));
        const float amplitude = t.bump_scale * 0.01f * tile;
        const float h0 = height(t, ray, q);
        const float g1 = (height(t, ray, moved(q, f.t * h, ray, t)) - h0) / h;
        const float g2 = (height(t, ray, moved(q, f.b * h, ray, t)) - h0) / h;
        result = q.n_world - (f.t * g1 + f.b * g2) * amplitude;
    }
    if (!(orv_length(result) > 0.0f)) return false;
    result = orv_normalize(result);
    // Never turn the normal away from the viewer's side of the surface.
    if (orv_dot(result, q.n_world) < 0.05f) result = orv_normalize(result + q.n_world * (0.05f - orv_dot(result, q.n_world)));
    out[0] = result.x, out[1] = result.y, out[2] = result.z;
    return true;
}

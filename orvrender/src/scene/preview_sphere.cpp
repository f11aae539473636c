// The material-preview sphere and the preview scene: orv_get_sphere makes a scene's sphere
// (outside its hierarchy, ids and lists), orv_push_scene swaps the scene's render geometry
// for one holding the sphere alone and orv_pop_scene puts the scene's own back untouched.
// Used by the program's material previews, on the caller's thread while rendering waits.
#include "geometry/scene_geometry.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int RINGS = 64, SEGMENTS = 128;

// Pushed previews, last on top; orv_pop_scene has no argument to say which.
std::mutex& stackMutex()
{
    static std::mutex m;
    return m;
}
std::vector<orvPreview_sphere*>& pushed()
{
    static std::vector<orvPreview_sphere*> v;
    return v;
}

// A UV sphere of radius 1 with normals and texture coordinates (u around, v up).
void buildSphere(orvGeometry* g)
{
    g->vertices.clear();
    g->normals.clear();
    g->uv.clear();
    g->triangles.clear();
    for (int i = 0; i <= RINGS; ++i) {
        const double theta = M_PI * i / RINGS;
        for (int j = 0; j <= SEGMENTS; ++j) {
            const double phi = 2.0 * M_PI * j / SEGMENTS;
            const float d[3] = {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                                float(std::sin(theta) * std::sin(phi))};
            g->vertices.insert(g->vertices.end(), d, d + 3);
            g->normals.insert(g->normals.end(), d, d + 3);
            g->uv.push_back(float(j) / SEGMENTS);
            g->uv.push_back(1.0f - float(i) / RINGS);
        }
    }
    for (unsigned i = 0; i < RINGS; ++i)
        for (unsigned j = 0; j < SEGMENTS; ++j) {
            const unsigned a = i * (SEGMENTS + 1) + j, b = a + SEGMENTS + 1;
            const unsigned t[6] = {a, a + 1, b, a + 1, b + 1, b};
            g->triangles.insert(g->triangles.end(), t, t + 6);
        }
}

}  // namespace

int orvPreview_sphere::init(orvRay* ray)
{
    if (ray && ray->scene && ray->scene != scene) {
        orv_error("The preview sphere belongs to another scene than the ray\n");
        return ORV_ERR_ARGUMENT;
    }
    try {
        if (!geometry) geometry = new orvGeometry;
        if (geometry->triangles.empty()) buildSphere(geometry);
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory making the preview sphere\n");
        return ORV_ERR_MEMORY;
    }
    transform.world = transform.local = orvMatrix();
    transform.has_additional = 0;
    return ORV_OK;
}

void orvPreview_sphere::attach(orvGroup* scene_root) { root = scene_root; }

void orvPreview_sphere::set_material(orvMaterial* m)
{
    material = m;
    if (materials && material_count > 0) materials[0] = m;
}

orvPreview_sphere* orv_get_sphere(orvScene* scene)
{
    orvScene_render* rs = orv_scene_render(scene);
    if (!rs) return nullptr;
    if (rs->preview.made) return rs->preview.made;
    auto* s = new (std::nothrow) orvPreview_sphere{};
    if (!s) {
        orv_critical("Out of memory making the preview sphere\n");
        return nullptr;
    }
    s->name = orv_string_dup("preview sphere");
    s->id = -1;                       // no id: nothing finds it in the scene
    s->flags = ORV_OBJECT_HIDDEN;     // shows only once the caller clears its flags
    s->index = -1;
    s->render_layer = ORV_RENDER_LAYER_NONE;
    s->min_edge_angle = 30.0f;
    s->scene = scene;
    rs->preview.made = s;
    return s;
}

void orv_preview_sphere_free(orvPreview_sphere* s)
{
    if (!s) return;
    {
        std::lock_guard<std::mutex> lock(stackMutex());
        auto& v = pushed();
        v.erase(std::remove(v.begin(), v.end(), s), v.end());
    }
    orv_free(s->name);
    delete s->geometry;
    delete s;
}

int orv_push_scene(orvObject* object)
{
    if (!object) return ORV_ERR_ARGUMENT;
    // Only a scene's own sphere can be pushed: find whose it is.
    orvPreview_sphere* sphere = nullptr;
    for (Scene_db* db : orv_all_databases()) {
        orvScene_render* rs = db->scene ? db->scene->render_state.get() : nullptr;
        if (rs && rs->preview.made == object) sphere = rs->preview.made;
    }
    if (!sphere) {
        orv_error("Only the preview sphere can be pushed as the scene to render\n");
        return ORV_ERR_ARGUMENT;
    }
    orvScene* scene = sphere->scene;
    orvScene_render* rs = orv_scene_render(scene);
    if (!sphere->geometry || sphere->geometry->triangles.empty()) {
        orv_error("The preview sphere was not initialised\n");
        return ORV_ERR_STATE;
    }
    if (sphere->root && sphere->root != rs->db->root) {
        orv_error("The preview sphere is attached to another scene's hierarchy\n");
        return ORV_ERR_ARGUMENT;
    }
    if (rs->preview.sphere) {
        orv_error("A preview scene is pushed already\n");
        return ORV_ERR_STATE;
    }
    try {
        std::lock_guard<std::mutex> lock(stackMutex());
        pushed().reserve(pushed().size() + 1);
        rs->preview.sphere = sphere;
        orvScene_geometry* own = orv_scene_geometry_new(scene);
        if (!own) {
            rs->preview.sphere = nullptr;
            orv_error("Building the preview scene failed\n");
            return ORV_ERR_FAILED;
        }
        rs->preview.saved_geometry = rs->geometry;
        rs->geometry = own;
        pushed().push_back(sphere);
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        rs->preview.sphere = nullptr;
        orv_critical("Out of memory pushing the preview scene\n");
        return ORV_ERR_MEMORY;
    }
}

int orv_pop_scene()
{
    orvPreview_sphere* sphere;
    {
        std::lock_guard<std::mutex> lock(stackMutex());
        if (pushed().empty()) {
            orv_warning("No preview scene to pop\n");
            return ORV_ERR_STATE;
        }
        sphere = pushed().back();
        pushed().pop_back();
    }
    orvScene_render* rs = orv_scene_render(sphere->scene);
    orv_scene_geometry_free(rs->geometry);
    rs->geometry = rs->preview.saved_geometry;
    rs->preview.saved_geometry = nullptr;
    rs->preview.sphere = nullptr;
    // The material is the caller's, and may go before the next push (an import removes the
    // scene's unused materials): the next push must not build its scene around it.
    sphere->set_material(nullptr);
    return ORV_OK;
}

// An object's own output: its geometry as scene text through a builder (the program's scene
// writer calls it with mode 108) and its tessellation into plain arrays (the OBJ export).
#include "scene/scene_db.h"

#include <cstring>

namespace {

template <typename T>
void write_array(orvScene_api* api, const char* name, int type, const std::vector<T>& values)
{
    if (values.empty()) return;
    orvArray_value a{const_cast<T*>(values.data()), static_cast<int>(values.size()), static_cast<int>(values.size())};
    api->parameter(name, type | ORV_TYPE_ARRAY, &a);
}

template <typename T>
T* copy_array(const std::vector<T>& values)
{
    if (values.empty()) return nullptr;
    auto* out = static_cast<T*>(orv_malloc(values.size() * sizeof(T)));
    if (out) std::memcpy(out, values.data(), values.size() * sizeof(T));
    return out;
}

}  // namespace

int orvObject::write(orvScene_api* builder, int)
{
    if (!builder) return ORV_ERR_ARGUMENT;
    // An instance refers to its geometry by name; the caller writes that reference.
    if (owner) return owner->name ? ORV_OK : ORV_ERR_NOT_FOUND;
    if (!geometry) return ORV_ERR_NOT_FOUND;
    const orvGeometry* g = geometry;
    // Inside an object the name is dropped; at the top level it names a definition.
    builder->begin_geometry(name, 0);
    if (g->flags & ORV_OBJECT_HIDDEN) {
        std::uint8_t on = 1;
        builder->parameter("hidden", ORV_TYPE_BOOL, &on);
    }
    if (!g->file.empty()) builder->parameter("file", ORV_TYPE_TEXT, g->file.c_str());
    write_array(builder, "vertices", ORV_TYPE_FLOAT, g->vertices);
    write_array(builder, "triangles", ORV_TYPE_INT, g->triangles);
    write_array(builder, "normals", ORV_TYPE_FLOAT, g->normals);
    write_array(builder, "uv", ORV_TYPE_FLOAT, g->uv);
    write_array(builder, "materials", ORV_TYPE_INT, g->materials);
    builder->end_geometry();
    // The object's own transform places the geometry: it must follow.
    return ORV_WRITE_PARENT_TRANSFORM;
}

bool orvObject::tessellate(orvRay*, int, orvMesh_arrays* out) const
{
    if (!out) return false;
    *out = orvMesh_arrays{};
    const orvGeometry* g = orv_object_geometry(this);
    if (!g || g->vertices.empty() || g->triangles.empty()) return false;
    out->vertices = copy_array(g->vertices);
    out->triangles = copy_array(g->triangles);
    out->shader_index = copy_array(g->materials);
    out->normals = g->normals.size() == g->vertices.size() ? copy_array(g->normals) : nullptr;
    out->uv = g->uv.size() / 2 == g->vertices.size() / 3 ? copy_array(g->uv) : nullptr;
    out->vertex_count = static_cast<int>(g->vertices.size() / 3);
    out->triangle_count = static_cast<int>(g->triangles.size() / 3);
    if (!out->vertices || !out->triangles) {
        orv_mesh_arrays_free(out);
        return false;
    }
    return true;
}

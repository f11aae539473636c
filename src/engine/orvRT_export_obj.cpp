// OBJ/MTL export (see the header). Indices are relative (negative), counted back from each
// object's own last vertex, so objects can be written one after the other.
#include "engine/orvRT_export_obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/orvRT_replace_file.h"
#include "engine/orvTrimesh.h"

namespace {

// Moves a tessellation's arrays into the mesh (both use the engine heap).
void take_arrays(orvTrimesh& mesh, orvMesh_arrays& arrays)
{
    // The mesh takes over the vertex, triangle, normal and uv arrays as they are, without copying.
    // Normals and uvs come one per vertex, so their counts equal vertex_count, or 0 when the array
    // is absent.
    mesh.vertices = arrays.vertices;
    mesh.triangles = reinterpret_cast<std::int32_t*>(arrays.triangles);
    mesh.vertex_count = arrays.vertex_count;
    mesh.triangle_count = arrays.triangle_count;
    mesh.normals = arrays.normals;
    mesh.normal_count = arrays.normals ? arrays.vertex_count : 0;
    mesh.textures = arrays.uv;
    mesh.texture_floats = arrays.uv ? 2 : 0;
    mesh.texture_count = arrays.uv ? arrays.vertex_count : 0;
    // The mesh has no place for shader_index, so it is freed here. Clearing arrays afterwards
    // leaves the mesh as the one holder of the other pointers.
    orv_free(arrays.shader_index);
    arrays = orvMesh_arrays{};
}

// Climbs the owner chain until an object has a material; at each level the first entry of the
// material list goes before the single material. The limit of 64 levels ends the walk even if
// owners form a loop.
orvMaterial* first_material(orvObject* o)
{
    for (int depth = 0; o && depth < 64; ++depth, o = o->owner) {
        if (o->materials && o->material_count > 0 && o->materials[0]) return o->materials[0];
        if (o->material) return o->material;
    }
    return nullptr;
}

}  // namespace

// The match is case-sensitive and needs something before the suffix: "a.obj" gives "a.mtl", but
// "a.OBJ" gives "a.OBJ.mtl" and a bare ".obj" gives ".obj.mtl". A null path counts as empty.
std::string orvRT_obj_material_path(const char* path)
{
    std::string p = path ? path : "";
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".obj") == 0) return p.substr(0, p.size() - 4) + ".mtl";
    return p + ".mtl";
}

// Supplies the total for the progress figure, so it must walk the tree by the same rules as
// orvRT_export_obj_group. Hidden objects count too, because the export advances its counter for
// them; a group with save unset is skipped with all it contains.
int orvRT_count_obj_objects(orvGroup* group)
{
    int n = 0;
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (i->type == ORV_ITEM_OBJECT || i->type == ORV_ITEM_INSTANCE) ++n;
        else if (orvGroup* g = i->group(); g && g->save) n += orvRT_count_obj_objects(g);
    }
    return n;
}

// Writes one object in a fixed order: material, positions, normals, texture coordinates, then
// faces. The faces must come last and directly after this object's own lists, because their
// negative indices count back from the latest entries in the file.
void orvRT_export_obj_object(FILE* obj, FILE* mtl, orvRay* ray, orvObject* object, const orvMatrix& world)
{
    if (!object || (object->flags & (ORV_OBJECT_HIDDEN | ORV_OBJECT_DELETED))) return;
    orvMesh_arrays arrays;
    if (!object->tessellate(ray, 3, &arrays)) return;
    orvTrimesh mesh;
    take_arrays(mesh, arrays);

    if (orvMaterial* m = first_material(object)) {
        const char* name = m->name ? m->name : "";
        std::fprintf(obj, "usemtl %s\n", name);
        std::fprintf(mtl, "\nnewmtl %s\n", name);
        float record[8] = {};
        // The colour record supplies diffuse from floats 0 to 2 and specular from 4 to 6. A shader
        // that cannot give one is asked for a single approximate colour, written as diffuse only;
        // with no shader, or if that call fails too, the colour is black.
        if (m->shader && orv_call_info_shader(ray, m->shader, ORV_SI_COLOR_RECORD, record)) {
            std::fprintf(mtl, "Kd %g %g %g\n", record[0], record[1], record[2]);
            std::fprintf(mtl, "Ks %g %g %g\n", record[4], record[5], record[6]);
        } else {
            float colour[3] = {};
            if (!m->shader || !orv_call_info_shader(ray, m->shader, ORV_SI_APPROX_COLOR, colour)) colour[0] = colour[1] = colour[2] = 0.0f;
            std::fprintf(mtl, "Kd %g %g %g\n", colour[0], colour[1], colour[2]);
        }
    }

    for (int v = 0; v < mesh.vertex_count; ++v) {
        const float* p = mesh.vertices + 3 * v;
        orvVector w = world.transform_pos({p[0], p[1], p[2]});
        std::fprintf(obj, "v %g %g %g\n", w.x, w.y, w.z);
    }
    const bool normals = mesh.normals && mesh.normal_count > 0;
    if (normals)
        for (int k = 0; k < mesh.normal_count; ++k) {
            const float* n = mesh.normals + 3 * k;
            orvVector d = world.transform_normal({n[0], n[1], n[2]});
            // The world matrix may scale, so the length is restored after the transform.
            d.normalize();
            std::fprintf(obj, "vn %g %g %g\n", d.x, d.y, d.z);
        }
    // A mesh without separate index lists uses the vertex index of each corner for its texture
    // coordinate and normal as well.
    const std::int32_t* tex_index = mesh.texture_indices ? mesh.texture_indices : mesh.triangles;
    const std::int32_t* normal_index = mesh.normal_indices ? mesh.normal_indices : mesh.triangles;
    int texture_count = 0;
    const bool textures = mesh.textures && mesh.texture_floats >= 2;
    if (textures) {
        int largest = -1;
        // Only coordinates up to the largest index in use are written: if the triangles refer to 0
        // through 7, that is at most 8 lines.
        for (int k = 0; k < 3 * mesh.triangle_count; ++k) largest = std::max(largest, tex_index[k]);
        // A texture index past the coordinates the mesh holds would read outside them.
        texture_count = std::min(largest + 1, mesh.texture_count > 0 ? mesh.texture_count : mesh.vertex_count);
        for (int k = 0; k < texture_count; ++k) {
            const float* t = mesh.textures + static_cast<std::size_t>(k) * mesh.texture_floats;
            // A NaN would be printed as text that is not a number, so it becomes 0.
            float u = std::isnan(t[0]) ? 0.0f : t[0], w = std::isnan(t[1]) ? 0.0f : t[1];
            std::fprintf(obj, "vt %g %g\n", u, w);
        }
    }
    // Subtracting the count turns a zero-based index into a relative one: with 8 vertices, index 0
    // becomes -8 and index 7 becomes -1, the last vertex written. Each list has its own count.
    const int nv = mesh.vertex_count, nn = mesh.normal_count, nt = texture_count;
    for (int f = 0; f < mesh.triangle_count; ++f) {
        const std::int32_t* t = mesh.triangles + 3 * f;
        const std::int32_t* ti = tex_index + 3 * f;
        const std::int32_t* ni = normal_index + 3 * f;
        if (normals && textures)
            std::fprintf(obj, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", t[0] - nv, ti[0] - nt, ni[0] - nn, t[1] - nv,
                         ti[1] - nt, ni[1] - nn, t[2] - nv, ti[2] - nt, ni[2] - nn);
        else if (normals)
            std::fprintf(obj, "f %d//%d %d//%d %d//%d\n", t[0] - nv, ni[0] - nn, t[1] - nv, ni[1] - nn, t[2] - nv, ni[2] - nn);
        else if (textures)
            std::fprintf(obj, "f %d/%d %d/%d %d/%d\n", t[0] - nv, ti[0] - nt, t[1] - nv, ti[1] - nt, t[2] - nv, ti[2] - nt);
        else
            std::fprintf(obj, "f %d %d %d\n", t[0] - nv, t[1] - nv, t[2] - nv);
    }
}

void orvRT_export_obj_group(FILE* obj, FILE* mtl, orvRay* ray, orvScene* scene, orvGroup* group, int* counter, int total)
{
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (i->type == ORV_ITEM_OBJECT || i->type == ORV_ITEM_INSTANCE) {
            // An instance's world transform places its source object's geometry.
            if (orvObject* o = i->object()) orvRT_export_obj_object(obj, mtl, ray, o, o->transform.world);
            // Counts the item even when it has no object or nothing was written, so that the
            // fraction still reaches 1 at the last item.
            ++*counter;
        } else if (orvGroup* g = i->group(); g && g->save) {
            orvRT_export_obj_group(obj, mtl, ray, scene, g, counter, total);
        }
        orv_progress_set(scene, total > 0 ? float(*counter) / float(total) : 1.0f);
    }
}

bool orvRT_export_obj(orvScene* scene, orvRay* ray, const char* path)
{
    if (!path || !*path) {
        orv_critical("Missing filename for obj export\n");
        return false;
    }
    if (!scene) return false;
    std::string mtl_path = orvRT_obj_material_path(path);
    orvRT_replace_file obj_file, mtl_file;
    FILE* obj = obj_file.open(path);
    if (!obj) {
        orv_critical("Cannot open \"%s\" for writing\n", path);
        return false;
    }
    FILE* mtl = mtl_file.open(mtl_path.c_str());
    if (!mtl) {
        orv_critical("Cannot open \"%s\" for writing\n", mtl_path.c_str());
        return false;
    }
    // The OBJ names its library without the directory, "/tmp/a.mtl" as "a.mtl", so the two files
    // can be moved together.
    std::size_t slash = mtl_path.find_last_of('/');
    std::string mtl_name = slash == std::string::npos ? mtl_path : mtl_path.substr(slash + 1);
    std::fprintf(obj, "# OBJ Export by Orvane Prismel\n\n");
    std::fprintf(mtl, "# OBJ Material Export by Orvane Prismel\n");
    std::fprintf(obj, "mtllib %s\n\n", mtl_name.c_str());
    // World transforms follow the latest moves of objects and groups.
    orv_scene_hierarchy_update_locations(scene);
    orvGroup* root = orv_scene_hierarchy_get(scene);
    int counter = 0;
    orvRT_export_obj_group(obj, mtl, ray, scene, root, &counter, orvRT_count_obj_objects(root));
    std::fprintf(obj, "\n");
    // The MTL is committed first, before the OBJ that refers to it. The OBJ commit stands to the
    // left of the && so that it runs even when the first one failed.
    bool ok = mtl_file.commit();
    ok = obj_file.commit() && ok;
    if (!ok) orv_critical("Cannot write \"%s\"\n", path);
    return ok;
}

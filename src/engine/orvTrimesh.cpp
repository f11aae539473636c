// orvTrimesh: the mesh operations, its four text forms and its mesh-file load and save.
#include "engine/orvTrimesh.h"

#include "engine/triangle_bsp.h"

#include <orv/codes.h>
#include <orv/memory.h>
#include <orv/mesh_file.h>
#include <orv/message.h>
#include <orv/types.h>

#include <cmath>
#include <cstring>

namespace {

// Builds, joins, edits, loads, saves and prints a triangle mesh held as flat arrays: three floats
// per vertex and three vertex numbers per triangle, with optional arrays beside them. The shared
// flag decides ownership: a mesh made by assignment borrows its arrays, and free_arrays then
// leaves them alone. texture_indices may be the same pointer as triangles, which the copying,
// editing and freeing code has to test for. neighbors and triangle_normals are derived on request
// and kept, so methods that change what they were computed from drop them.
// compact_reduced_vertices does the renumbering for remove_unconnected_vertices, and clone
// supplies the arrays when append starts from an empty mesh.
template <typename T>
T* copy_of(const T* source, std::int64_t count)
{
    if (!source) return nullptr;
    // At least one element is allocated, so an array that exists but is empty stays distinct from
    // a missing one, which is null.
    auto* out = static_cast<T*>(orv_malloc((count > 0 ? count : 1) * sizeof(T)));
    if (out && count > 0) std::memcpy(out, source, count * sizeof(T));
    return out;
}

// a followed by b; a missing part is filled with zeros.
template <typename T>
T* joined(const T* a, std::int64_t a_count, const T* b, std::int64_t b_count)
{
    std::int64_t total = a_count + b_count;
    // Zeroed memory supplies the fill for a missing part. With a null, a_count 3 and b of 2
    // elements, the result is 0, 0, 0, b[0], b[1], so b's elements keep their places. Counts are
    // elements, not bytes.
    auto* out = static_cast<T*>(orv_calloc(total > 0 ? total : 1, sizeof(T)));
    if (!out) return nullptr;
    if (a && a_count > 0) std::memcpy(out, a, a_count * sizeof(T));
    if (b && b_count > 0) std::memcpy(out + a_count, b, b_count * sizeof(T));
    return out;
}

// Used for neighbors, which a mesh owns even while shared is set, because assignment does not pass
// it on. Arrays that may be borrowed go through drop or free_arrays instead.
template <typename T>
void free_and_clear(T*& p)
{
    orv_free(p);
    p = nullptr;
}

// Returns the highest material number plus one, not the number of different materials: {0, 4, 4}
// gives 5. No array or no triangles gives 0.
int material_slots(const std::uint16_t* materials, int triangles)
{
    if (!materials) return 0;
    int highest = -1;
    for (int i = 0; i < triangles; ++i)
        if (materials[i] > highest) highest = materials[i];
    return highest + 1;
}

}  // namespace

orvTrimesh::orvTrimesh()
    : vertices(nullptr), triangles(nullptr), texture_indices(nullptr), normal_indices(nullptr),
      materials(nullptr), smoothing_groups(nullptr), normals(nullptr), motion_vectors(nullptr),
      colors(nullptr), textures(nullptr), material_names(nullptr), material_name_count(0),
      vertex_count(0), triangle_count(0), normal_count(0), texture_floats(0), texture_count(0),
      shared(0), neighbors(nullptr), triangle_normals(nullptr)
{
}

orvTrimesh::~orvTrimesh()
{
    // free_arrays does nothing for a borrowed set, while neighbors is this mesh's own in either
    // case and is freed separately.
    free_arrays();
    orv_free(neighbors);
}

// Releases the owned arrays and nulls their pointers, but leaves the counts, so a caller has to
// install new arrays and counts together. smoothing_groups and the material names are not released
// here.
void orvTrimesh::free_arrays()
{
    if (shared) return;
    orv_free(vertices);
    orv_free(triangles);
    orv_free(materials);
    // When the texture indices are the triangle array itself, a second free of the same block
    // would corrupt the heap.
    if (texture_indices != triangles) orv_free(texture_indices);
    orv_free(normal_indices);
    orv_free(normals);
    orv_free(textures);
    orv_free(motion_vectors);
    orv_free(colors);
    orv_free(triangle_normals);
    vertices = textures = normals = motion_vectors = colors = triangle_normals = nullptr;
    triangles = texture_indices = normal_indices = nullptr;
    materials = nullptr;
}

// A shared mesh only lets go of the pointer; the owner frees it.
void orvTrimesh::drop(float*& array)
{
    if (!shared) orv_free(array);
    array = nullptr;
}

// Number of normals, each of three floats. Without indices there is one per vertex; with them the
// array has its own length, normal_count. The answer changes when normal_indices or the counts
// change, so take it before altering them.
std::int64_t orvTrimesh::normal_entries() const
{
    return normal_indices ? normal_count : vertex_count;
}

// Number of floats in textures. Indexed coordinates are pairs, so 150 pairs give 300. Otherwise
// the larger of two measures counts: 10 vertices with 4 floats each give 40, even where
// texture_count says 10 pairs, that is 20 floats.
std::int64_t orvTrimesh::texture_float_entries() const
{
    std::int64_t pairs = static_cast<std::int64_t>(texture_count) * 2;
    if (texture_indices) return pairs;
    std::int64_t per_vertex = static_cast<std::int64_t>(texture_floats) * vertex_count;
    return per_vertex > pairs ? per_vertex : pairs;
}

// A shallow copy: other must outlive this mesh, and edits made in place show in both. The arrays
// held before are not freed here, so append calls free_arrays first. neighbors and
// triangle_normals are not taken over.
orvTrimesh& orvTrimesh::operator=(const orvTrimesh& other)
{
    if (this == &other) return *this;
    vertices = other.vertices;
    triangles = other.triangles;
    texture_indices = other.texture_indices;
    normal_indices = other.normal_indices;
    materials = other.materials;
    smoothing_groups = other.smoothing_groups;
    normals = other.normals;
    motion_vectors = other.motion_vectors;
    colors = other.colors;
    textures = other.textures;
    material_names = other.material_names;
    material_name_count = other.material_name_count;
    vertex_count = other.vertex_count;
    triangle_count = other.triangle_count;
    normal_count = other.normal_count;
    texture_floats = other.texture_floats;
    texture_count = other.texture_count;
    // The arrays stay with other: this copy must never free them.
    shared = 1;
    return *this;
}

void orvTrimesh::build_bsp_tree(int max_depth, int leaf_size)
{
    triangle_bsp tree(max_depth, leaf_size, 3);
    tree.build(this);
}

// Lists for each vertex the triangles that use it, in rising order. All lists lie in one block,
// and lists[v] points into it. For triangles (0,1,2) and (2,1,3) the counts are 1, 2, 2, 1 and the
// lists start at 0, 1, 3 and 5. The caller frees counts, lists[0] (the whole block) and lists;
// when memory runs out both results are null.
void orvTrimesh::build_vertex_triangle_list(int*& counts, int**& lists) const
{
    orv_vnote("Building vertex-triangle list\n");
    const std::int64_t corners = 3 * static_cast<std::int64_t>(triangle_count);
    counts = static_cast<int*>(orv_calloc(vertex_count > 0 ? vertex_count : 1, sizeof(int)));
    lists = static_cast<int**>(orv_calloc(vertex_count > 0 ? vertex_count : 1, sizeof(int*)));
    int* all = static_cast<int*>(orv_malloc((corners > 0 ? corners : 1) * sizeof(int)));
    if (!counts || !lists || !all) {
        orv_free(counts);
        orv_free(lists);
        orv_free(all);
        counts = nullptr;
        lists = nullptr;
        return;
    }
    // First pass: each corner adds one to its vertex, so a triangle that names a vertex twice is
    // counted, and later listed, twice.
    for (std::int64_t c = 0; c < corners; ++c) ++counts[triangles[c]];
    std::int64_t start = 0;
    for (int v = 0; v < vertex_count; ++v) {
        lists[v] = all + start;
        start += counts[v];
    }
    // Without vertices the loop sets no pointer, yet the caller still frees the block through
    // lists[0].
    if (vertex_count == 0) lists[0] = all;
    int* fill = static_cast<int*>(orv_calloc(vertex_count > 0 ? vertex_count : 1, sizeof(int)));
    if (!fill) {
        orv_free(counts);
        orv_free(lists);
        orv_free(all);
        counts = nullptr;
        lists = nullptr;
        return;
    }
    // Second pass: fill[v] is the next free place in the list of v. Corner c belongs to triangle c
    // / 3, so corners 3, 4 and 5 all enter triangle 1.
    for (std::int64_t c = 0; c < corners; ++c) {
        int v = triangles[c];
        lists[v][fill[v]++] = static_cast<int>(c / 3);
    }
    orv_free(fill);
}

// Stores for edge k of triangle j, which runs from corner k to the next one, the entry 4 * e + m:
// e is the triangle across the edge and m the corner of e that holds the edge's end vertex. Divide
// by 4 for e and take the remainder for m; -1 means no neighbour. For triangles (0,1,2) and
// (2,1,3), edge 1 of the first runs from 1 to 2, vertex 2 is corner 0 of triangle 1, and
// neighbors[1] becomes 4.
void orvTrimesh::build_neighbor_array()
{
    // The array is kept between calls, so code that reorders triangles or their corners has to
    // free it, or old entries are returned.
    if (neighbors) return;
    const std::int64_t corners = 3 * static_cast<std::int64_t>(triangle_count);
    neighbors = static_cast<std::int32_t*>(orv_malloc((corners > 0 ? corners : 1) * 4));
    if (!neighbors) return;
    for (std::int64_t c = 0; c < corners; ++c) neighbors[c] = -1;
    int* counts = nullptr;
    int** lists = nullptr;
    build_vertex_triangle_list(counts, lists);
    if (!counts) {
        // Freed again so that a later call starts anew and does not take an array full of -1 for a
        // finished one.
        free_and_clear(neighbors);
        return;
    }
    for (int j = 0; j < triangle_count; ++j) {
        const std::int32_t* tj = triangles + 3 * j;
        for (int k = 0; k < 3; ++k) {
            int k1 = (k + 1) % 3;
            int a = tj[k], b = tj[k1];
            // A triangle across the edge must use vertex a, so searching the list of a is enough.
            // If more than two triangles share the edge, the last one found stays.
            for (int i = 0; i < counts[a]; ++i) {
                int e = lists[a][i];
                if (e == j) continue;
                const std::int32_t* te = triangles + 3 * e;
                int m = te[0] == b ? 0 : te[1] == b ? 1 : te[2] == b ? 2 : -1;
                if (m < 0) continue;
                neighbors[3 * j + k] = 4 * e + m;
                // e came from the list of a, so it holds a. With a and b different, a sits at one
                // of the two other corners; the warning can therefore appear just for an edge
                // whose two ends are the same vertex.
                if (te[(m + 1) % 3] != a && te[(m + 2) % 3] != a) {
                    orv_warning("Current triangle #%d (v: %d %d %d)\n", j, tj[0], tj[1], tj[2]);
                    orv_warning("Edge = <%d,%d>[%d,%d] tfound = <%d,%d,%d> [%d]\n", a, b, k, k1,
                                te[0], te[1], te[2], m);
                }
            }
        }
    }
    orv_free(counts);
    // lists[0] is the start of the common block, so this one call frees the lists of all vertices.
    orv_free(lists[0]);
    orv_free(lists);
}

// A deep copy that owns its arrays and can outlive this mesh. Material names, neighbors and
// triangle_normals are not carried over; the last two can be built again on the copy.
orvTrimesh* orvTrimesh::clone() const
{
    if (vertex_count == 0) orv_warning("Cloning 0 vertices??\n");
    auto* out = new orvTrimesh;
    const std::int64_t n = vertex_count, t = triangle_count;
    out->vertex_count = vertex_count;
    out->triangle_count = triangle_count;
    out->texture_floats = texture_floats;
    out->texture_count = texture_count;
    out->normal_count = normal_count;
    out->vertices = copy_of(vertices, 3 * n);
    out->triangles = copy_of(triangles, 3 * t);
    // normal_entries gives the true length; with indexed normals it can differ from the vertex
    // count.
    out->normals = copy_of(normals, 3 * normal_entries());
    out->motion_vectors = copy_of(motion_vectors, 3 * n);
    out->colors = copy_of(colors, 3 * n);
    if (texture_floats > 0 || texture_indices) out->textures = copy_of(textures, texture_float_entries());
    out->materials = copy_of(materials, t);
    out->smoothing_groups = copy_of(smoothing_groups, t);
    // If the two index arrays are one here, they must be one in the copy too, because free_arrays
    // and the editing methods recognise the case by comparing pointers.
    out->texture_indices =
        texture_indices == triangles ? out->triangles : copy_of(texture_indices, 3 * t);
    out->normal_indices = copy_of(normal_indices, 3 * t);
    return out;
}

// Adds other's vertices and triangles behind this mesh's own and leaves other as it is. Optional
// arrays must, apart from smoothing groups, be present in both meshes or in neither. Those tests
// come before the first change, so a refused mesh stays as it was.
void orvTrimesh::append(orvTrimesh* const other)
{
    if (!other) return;
    orv_note("Appending meshes with (%d triangles & %d triangles)\n", other->triangle_count,
             triangle_count);
    if (vertex_count == 0 || !vertices) {
        orv_warning("CLONE\n");
        // The copy is made before this mesh's own arrays are released.
        orvTrimesh* copy = other->clone();
        free_arrays();
        free_and_clear(neighbors);
        // Assignment would replace the names with those of the clone, which has none, so they are
        // set aside and put back.
        char** names = material_names;
        int name_count = material_name_count;
        *this = *copy;
        // Assignment marked this mesh as a borrower, but it is to own the arrays; the copy takes
        // the mark instead, so that its destructor leaves them alone.
        shared = 0;
        material_names = names;
        material_name_count = name_count;
        copy->shared = 1;  // its arrays now belong to this mesh
        delete copy;
        return;
    }
    // joined would fill the missing part with zeros, and a zero normal points nowhere.
    if ((normals == nullptr) != (other->normals == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has normals\n");
        return;
    }
    if (texture_floats != other->texture_floats) {
        orv_warning("Cannot append meshes with different number of textures\n");
        return;
    }
    if ((motion_vectors == nullptr) != (other->motion_vectors == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has motion vectors\n");
        return;
    }
    if ((colors == nullptr) != (other->colors == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has vertex colors\n");
        return;
    }
    if ((materials == nullptr) != (other->materials == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has triangle materials\n");
        return;
    }
    if ((texture_indices == nullptr) != (other->texture_indices == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has texture indices\n");
        return;
    }
    if ((normal_indices == nullptr) != (other->normal_indices == nullptr)) {
        orv_warning("Cannot append meshes when only one mesh has normal indices\n");
        return;
    }
    // Both were computed for the old triangle list and would lack the added triangles.
    free_and_clear(neighbors);
    drop(triangle_normals);
    orv_vnote("Copying triangle information\n");

    const std::int64_t n = vertex_count, t = triangle_count;
    const std::int64_t on = other->vertex_count, ot = other->triangle_count;
    auto* new_vertices = joined(vertices, 3 * n, other->vertices, 3 * on);
    auto* new_triangles = joined(triangles, 3 * t, other->triangles, 3 * ot);
    if (!new_vertices || !new_triangles) {
        orv_free(new_vertices);
        orv_free(new_triangles);
        return;
    }
    // other's vertices now start behind this mesh's, so its corner numbers move up: with 100
    // vertices here, its vertex 5 becomes 105.
    for (std::int64_t c = 3 * t; c < 3 * (t + ot); ++c) new_triangles[c] += vertex_count;

    std::uint16_t* new_materials = materials ? joined(materials, t, other->materials, ot) : nullptr;
    // Lengths are taken while the counts and index pointers still describe the two separate
    // meshes.
    std::int64_t normals_here = normal_entries(), normals_there = other->normal_entries();
    float* new_normals = normals ? joined(normals, 3 * normals_here, other->normals, 3 * normals_there) : nullptr;
    std::int64_t tex_here = texture_float_entries(), tex_there = other->texture_float_entries();
    float* new_textures = (textures || other->textures)
                              ? joined(textures, tex_here, other->textures, tex_there) : nullptr;
    float* new_motion = motion_vectors ? joined(motion_vectors, 3 * n, other->motion_vectors, 3 * on) : nullptr;
    float* new_colors = colors ? joined(colors, 3 * n, other->colors, 3 * on) : nullptr;
    // Smoothing groups are the exception: one mesh may lack them, and its triangles then get group
    // 0.
    std::int32_t* new_smoothing = (smoothing_groups || other->smoothing_groups)
        ? joined(smoothing_groups, t, other->smoothing_groups, ot) : nullptr;
    std::int32_t* new_texture_indices = nullptr;
    if (texture_indices) {
        // Texture indices count pairs, not floats, hence the half: 300 floats here move other's
        // indices up by 150.
        new_texture_indices = joined(texture_indices, 3 * t, other->texture_indices, 3 * ot);
        if (new_texture_indices)
            for (std::int64_t c = 3 * t; c < 3 * (t + ot); ++c)
                new_texture_indices[c] += static_cast<std::int32_t>(tex_here / 2);
    }
    std::int32_t* new_normal_indices = nullptr;
    if (normal_indices) {
        // Normal indices move up by the number of normals here, which need not equal the number of
        // vertices.
        new_normal_indices = joined(normal_indices, 3 * t, other->normal_indices, 3 * ot);
        if (new_normal_indices)
            for (std::int64_t c = 3 * t; c < 3 * (t + ot); ++c)
                new_normal_indices[c] += static_cast<std::int32_t>(normals_here);
    }
    // Has to be asked before free_arrays, which sets both pointers to null.
    bool texture_alias = texture_indices && texture_indices == triangles;
    std::int32_t* keep_smoothing = smoothing_groups;
    // The old arrays may go now, because every joined copy has been made from them.
    free_arrays();
    (void)keep_smoothing;  // smoothing groups are not the mesh's to free
    vertices = new_vertices;
    triangles = new_triangles;
    materials = new_materials;
    normals = new_normals;
    textures = new_textures;
    motion_vectors = new_motion;
    colors = new_colors;
    smoothing_groups = new_smoothing;
    // The joined triangle array serves as both again, so the separate index array built above is
    // not needed.
    if (texture_alias) {
        orv_free(new_texture_indices);
        texture_indices = triangles;
    } else {
        texture_indices = new_texture_indices;
    }
    normal_indices = new_normal_indices;
    // Even a mesh that borrowed its arrays owns the new ones from here on.
    shared = 0;

    vertex_count += other->vertex_count;
    triangle_count += other->triangle_count;
    texture_count += other->texture_count;
    // Comes after vertex_count has been raised, since unindexed normals number one per vertex of
    // the combined mesh.
    if (normals) normal_count = normal_indices ? static_cast<int>(normals_here + normals_there) : vertex_count;
    orv_info("Combined mesh has %d triangles\n", triangle_count);
}

// Computes one unit normal per triangle and keeps it until a change of shape or corner order drops
// it. The product is taken as (r - p) x (q - p), so for corners (0,0,0), (1,0,0), (0,1,0) the
// normal is (0,0,-1), opposite to the right-hand rule. Code that compares directions has to count
// on this sign.
void orvTrimesh::compute_triangle_normals()
{
    if (triangle_normals) return;
    triangle_normals = static_cast<float*>(orv_malloc((triangle_count > 0 ? triangle_count : 1) * 12));
    if (!triangle_normals) return;
    for (int i = 0; i < triangle_count; ++i) {
        const float* p = vertices + 3 * triangles[3 * i];
        const float* q = vertices + 3 * triangles[3 * i + 1];
        const float* r = vertices + 3 * triangles[3 * i + 2];
        float e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        float f[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        float n[3] = {f[1] * e[2] - f[2] * e[1], f[2] * e[0] - f[0] * e[2], f[0] * e[1] - f[1] * e[0]};
        float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float scale = length > 0.0f ? 1.0f / length : 0.0f;  // a degenerate triangle keeps 0
        for (int a = 0; a < 3; ++a) triangle_normals[3 * i + a] = n[a] * scale;
    }
}

// Half the length of the cross product of two edges. With legs of 3 and 4 at a right angle the
// product has length 12 and the area is 6. A number out of range gives a warning and 0.
float orvTrimesh::triangle_area(int triangle) const
{
    if (triangle < 0 || triangle >= triangle_count) {
        orv_warning("Triangle #%d is not in the valid range [0,%d]\n", triangle, triangle_count - 1);
        return 0.0f;
    }
    const float* p = vertices + 3 * triangles[3 * triangle];
    const float* q = vertices + 3 * triangles[3 * triangle + 1];
    const float* r = vertices + 3 * triangles[3 * triangle + 2];
    float e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    float f[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    return 0.5f * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Moves each vertex j to place new_index[j], rewrites the corners and closes the gaps left by
// collapsed triangles. It returns the number of triangles kept but stores neither count, so the
// caller must set triangle_count and vertex_count. new_index needs an entry for every vertex, and
// no target may lie above its source: the copying is in place and upward, so a higher slot would
// be overwritten before it was read.
int orvTrimesh::compact_reduced_vertices(int* new_index, int /*unused*/)
{
    orv_vnote("Compacting vertices\n");
    // Data that is stored per vertex has to move with the vertices. Normals or texture coordinates
    // with an index array of their own stay put, as their indices do not name vertices.
    const bool move_normals = normals && !normal_indices;
    const bool move_textures =
        textures && texture_floats > 0 && (!texture_indices || texture_indices == triangles);
    const int f = texture_floats;
    for (int j = 0; j < vertex_count; ++j) {
        int k = new_index[j];
        // Targets outside the array and vertices that keep their place need no copy.
        if (k < 0 || k >= vertex_count || k == j) continue;
        std::memcpy(vertices + 3 * k, vertices + 3 * j, 12);
        if (move_normals) std::memcpy(normals + 3 * k, normals + 3 * j, 12);
        if (colors) std::memcpy(colors + 3 * k, colors + 3 * j, 12);
        if (motion_vectors) std::memcpy(motion_vectors + 3 * k, motion_vectors + 3 * j, 12);
        if (move_textures)
            std::memcpy(textures + static_cast<std::int64_t>(f) * k,
                        textures + static_cast<std::int64_t>(f) * j, f * sizeof(float));
    }
    orv_vnote("Compacting triangles\n");
    // Indices that are the triangle array itself were already rewritten through triangles.
    const bool own_texture_indices = texture_indices && texture_indices != triangles;
    int kept = 0;
    for (int i = 0; i < triangle_count; ++i) {
        int a = new_index[triangles[3 * i]];
        int b = new_index[triangles[3 * i + 1]];
        int c = new_index[triangles[3 * i + 2]];
        // Two corners merged into one vertex leave a triangle without area, so it is dropped. With
        // new_index sending 4 and 7 both to 4, triangle (4,7,9) becomes (4,4,9) and goes.
        if (a == b || b == c || a == c) continue;
        triangles[3 * kept] = a;
        triangles[3 * kept + 1] = b;
        triangles[3 * kept + 2] = c;
        // Everything per triangle closes up with its triangle.
        if (materials) materials[kept] = materials[i];
        if (smoothing_groups) smoothing_groups[kept] = smoothing_groups[i];
        // As long as nothing has been dropped, kept equals i and source and target are the same
        // bytes, which memmove allows.
        if (own_texture_indices) std::memmove(texture_indices + 3 * kept, texture_indices + 3 * i, 12);
        if (normal_indices) std::memmove(normal_indices + 3 * kept, normal_indices + 3 * i, 12);
        if (triangle_normals) std::memmove(triangle_normals + 3 * kept, triangle_normals + 3 * i, 12);
        ++kept;
    }
    // neighbors holds triangle and corner numbers, not vertex numbers, so it stays valid as long
    // as no triangle has moved.
    if (kept != triangle_count) {
        orv_vnote("Collapsed %d triangles\n", triangle_count - kept);
        free_and_clear(neighbors);  // it names triangles by their old positions
    }
    return kept;
}

// Drops vertices that no triangle uses. The array first holds a used flag per vertex and is then
// turned into new numbers by a running count: flags 1, 0, 1, 1 become 0, 1, 1, 2 with 3 vertices
// used. Triangles that name a vertex twice disappear as well, in the compacting step.
void orvTrimesh::remove_unconnected_vertices()
{
    int* new_index = static_cast<int*>(orv_calloc(vertex_count > 0 ? vertex_count : 1, sizeof(int)));
    if (!new_index) return;
    for (std::int64_t c = 0; c < 3 * static_cast<std::int64_t>(triangle_count); ++c)
        new_index[triangles[c]] = 1;
    int used = 0;
    for (int v = 0; v < vertex_count; ++v) {
        // The flag is read before its slot is overwritten with the new number.
        int is_used = new_index[v];
        // An unused vertex gets the number of the next used one. That does no harm: the used
        // vertex comes later in the upward copy and overwrites it, or the slot lies beyond the new
        // count.
        new_index[v] = used;
        used += is_used;
    }
    orv_note("Found %d unconnected vertices\n", vertex_count - used);
    // vertex_count must still be the old count here, since the compacting loop and its range test
    // run over the old vertices.
    triangle_count = compact_reduced_vertices(new_index, 0);
    vertex_count = used;
    orv_free(new_index);
}

// Removes the triangles of one material by moving the last triangle into each gap, so the order of
// the remaining ones changes. Their vertices stay in the mesh; remove_unconnected_vertices can
// drop them afterwards. Without a material array nothing is removed.
void orvTrimesh::delete_material(int material)
{
    int removed = 0;
    if (materials) {
        const bool own_texture_indices = texture_indices && texture_indices != triangles;
        int i = 0;
        while (i < triangle_count) {
            if (materials[i] != material) {
                ++i;
                continue;
            }
            // i does not advance after the move, because the triangle brought in may have the same
            // material. Deleting 2 from materials {2, 5, 2} first brings in another 2, then the 5,
            // and ends with {5}.
            int last = triangle_count - 1;
            std::memcpy(triangles + 3 * i, triangles + 3 * last, 12);
            materials[i] = materials[last];
            if (smoothing_groups) smoothing_groups[i] = smoothing_groups[last];
            if (own_texture_indices) std::memcpy(texture_indices + 3 * i, texture_indices + 3 * last, 12);
            if (normal_indices) std::memcpy(normal_indices + 3 * i, normal_indices + 3 * last, 12);
            if (triangle_normals) std::memcpy(triangle_normals + 3 * i, triangle_normals + 3 * last, 12);
            --triangle_count;
            ++removed;
        }
    }
    // Moved triangles have new numbers, which the stored neighbour entries do not follow.
    if (removed) free_and_clear(neighbors);
    orv_note("Removed %d triangles with material #%d\n", removed, material);
}

void orvTrimesh::flip_normals()
{
    orv_note("Flipping vertex normals\n");
    if (!normals) {
        orv_warning("No normals to flip\n");
        return;
    }
    // Goes through the stored normals, not the corners, so a normal that several corners share
    // through the indices is negated once.
    for (std::int64_t i = 0; i < 3 * normal_entries(); ++i) normals[i] = -normals[i];
}

// Swaps the second and third corner of each triangle: (a,b,c) becomes (a,c,b), which reverses the
// winding and keeps the first corner. Vertex normals keep their direction; flip_normals turns
// those.
void orvTrimesh::flip_triangle_orientation()
{
    orv_note("Flipping triangle orientation\n");
    // Computed from the corner order, so each of these normals would now point the wrong way.
    drop(triangle_normals);
    free_and_clear(neighbors);  // its corner numbers change
    auto swap12 = [this](std::int32_t* corners) {
        if (!corners) return;
        for (int i = 0; i < triangle_count; ++i) {
            std::int32_t keep = corners[3 * i + 1];
            corners[3 * i + 1] = corners[3 * i + 2];
            corners[3 * i + 2] = keep;
        }
    };
    swap12(triangles);
    // The index triples follow their corners, or uv and normals land on the wrong corner.
    if (texture_indices != triangles) swap12(texture_indices);
    swap12(normal_indices);
}

// Normals and their indices go together: with the indices left behind, normal_entries would go on
// answering from normal_count.
void orvTrimesh::remove_normals()
{
    drop(normals);
    if (!shared) orv_free(normal_indices);
    normal_indices = nullptr;
}

// Unequal factors tilt surfaces: doubling x alone changes the direction of every slanted normal.
// Both kinds of normals are therefore dropped. Triangle normals can be computed again, but vertex
// normals have to be supplied anew. neighbors stays, as no corner number changes.
void orvTrimesh::scale_geometry(float sx, float sy, float sz)
{
    drop(triangle_normals);
    remove_normals();
    for (int v = 0; v < vertex_count; ++v) {
        vertices[3 * v] *= sx;
        vertices[3 * v + 1] *= sy;
        vertices[3 * v + 2] *= sz;
    }
}

void orvTrimesh::test()
{
    orvMatrix matrix;
    matrix.make_identity();
    matrix.scale(0.01, 0.01, 0.01);
    matrix.rotate(0.7853981408974249, 0.7853981408974249, 0);
    matrix.translate(0.02, 0.15, 0);
    for (int v = 0; v < vertex_count; ++v) {
        float* p = vertices + 3 * v;
        orvVector moved = matrix.transform_pos(orvVector(p[0], p[1], p[2]));
        p[0] = static_cast<float>(moved.x);
        p[1] = static_cast<float>(moved.y);
        p[2] = static_cast<float>(moved.z);
    }
}

void orvTrimesh::transform(orvMatrix& /*matrix*/)
{
    orv_error("FATAL TRANSFORM\n");
}

int orvTrimesh::load_orv(char* const file_name)
{
    orvMesh_file file;
    // Returns before anything is released, so a file that cannot be loaded leaves the mesh as it
    // was.
    if (orv_mesh_file_load(file_name, &file) != ORV_OK) return 0;
    free_arrays();
    free_and_clear(neighbors);
    // The arrays pass from the file record to this mesh, which frees them later through
    // free_arrays.
    vertices = file.vertices;
    triangles = file.triangles;
    texture_indices = file.texture_indices;
    normal_indices = file.normal_indices;
    materials = file.materials;
    smoothing_groups = file.smoothing_groups;
    normals = file.normals;
    motion_vectors = file.motion_vectors;
    colors = file.colours;
    textures = file.texture_coordinates;
    material_names = file.material_names;
    material_name_count = file.material_name_count;
    vertex_count = file.vertex_count;
    triangle_count = file.triangle_count;
    normal_count = file.normal_count;
    texture_count = file.texture_count;
    // Indexed coordinates are pairs, hence 2 floats. Without indices the number per vertex follows
    // from the pair count: 200 pairs for 100 vertices are 400 floats, so 4 per vertex. The product
    // is formed in 64 bits to keep large meshes from overflowing.
    if (texture_indices)
        texture_floats = textures ? 2 : 0;
    else
        texture_floats = (textures && vertex_count > 0)
                             ? static_cast<int>(static_cast<std::int64_t>(texture_count) * 2 / vertex_count)
                             : 0;
    shared = 0;
    return 1;
}

// Lends the mesh's pointers to a file record for the length of the call and gives up none of them.
// For unindexed coordinates without a pair count, 4 floats for each of 100 vertices are written as
// 200 pairs, from which load_orv gets back the 4.
void orvTrimesh::save_orv(char* const file_name)
{
    orvMesh_file file;
    file.vertices = vertices;
    file.triangles = triangles;
    file.texture_indices = texture_indices;
    file.normal_indices = normal_indices;
    file.materials = materials;
    file.smoothing_groups = smoothing_groups;
    file.normals = normals;
    file.motion_vectors = motion_vectors;
    file.colours = colors;
    file.texture_coordinates = textures;
    file.material_names = material_names;
    file.material_name_count = material_name_count;
    file.vertex_count = vertex_count;
    file.triangle_count = triangle_count;
    file.normal_count = normal_count;
    // Per-vertex texture floats without a pair count still reach the file.
    file.texture_count = texture_count > 0 || texture_indices
                             ? texture_count
                             : static_cast<int>(static_cast<std::int64_t>(texture_floats) * vertex_count / 2);
    orv_mesh_file_save(file_name, &file);
}

namespace {
// Returns null when there are no names or the number is outside the list, so each caller picks its
// own substitute text.
const char* name_of(char** names, int count, int index)
{
    return (names && index >= 0 && index < count) ? names[index] : nullptr;
}
}  // namespace

void orvTrimesh::print_info()
{
    orv_note("Mesh information:\n");
    orv_note("Triangles: %d\n", triangle_count);
    orv_note("Vertices: %d\n", vertex_count);
    orv_note("Textures: %s (%d) %s\n", textures ? "yes" : "no", texture_floats,
             texture_indices ? "(indexed)" : "");
    orv_note("Motion vectors: %s\n", motion_vectors ? "yes" : "no");
    orv_note("Vertex normals: %s %s\n", normals ? "yes" : "no", normal_indices ? "(indexed)" : "");
    orv_note("Vertex colors: %s\n", colors ? "yes" : "no");
    orv_note("Smoothing groups: %s\n", smoothing_groups ? "yes" : "no");
    int slots = material_slots(materials, triangle_count);
    orv_note("Materials: %d\n", slots);
    // Material numbers without a name are passed over. Each named one scans all triangles, so the
    // cost grows with names times triangles.
    for (int m = 0; m < slots; ++m) {
        const char* name = name_of(material_names, material_name_count, m);
        if (!name) continue;
        int count = 0;
        for (int i = 0; i < triangle_count; ++i) count += materials[i] == m;
        orv_note("material #%d = \"%s\" (%d triangles)\n", m, name, count);
    }
    float box[6] = {0, 0, 0, 0, 0, 0};
    for (int v = 0; v < vertex_count; ++v) {
        for (int a = 0; a < 3; ++a) {
            float c = vertices[3 * v + a];
            // The first vertex sets both ends of the box. Starting from the zeros alone would pull
            // the origin into the box of a mesh that lies away from it; a mesh without vertices
            // prints zeros.
            if (v == 0 || c < box[a]) box[a] = c;
            if (v == 0 || c > box[3 + a]) box[3 + a] = c;
        }
    }
    orv_note("Bounding box: <%f,%f,%f> x <%f,%f,%f>\n", box[0], box[1], box[2], box[3], box[4], box[5]);
}

void orvTrimesh::print_ascii()
{
    orv_note("Mesh information:\n");
    orv_note("Vertices:\n");
    for (int v = 0; v < vertex_count; ++v)
        orv_note("v[%d] = <%f,%f,%f>\n", v, vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]);
    orv_note("Triangles:\n");
    for (int i = 0; i < triangle_count; ++i)
        orv_note("t[%d] = <%d,%d,%d>\n", i, triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]);
    if (normals) {
        orv_note("Normals:\n");
        std::int64_t count = normal_entries();
        // Bounded by both counts, since indexed normals may be fewer than the vertices.
        for (std::int64_t v = 0; v < count && v < vertex_count; ++v)
            orv_note("n[%d] = <%f,%f,%f>\n", static_cast<int>(v), normals[3 * v], normals[3 * v + 1],
                     normals[3 * v + 2]);
    }
    if (textures) {
        orv_note("Textures:\n");
        std::int64_t pairs = texture_float_entries() / 2;
        for (std::int64_t v = 0; v < vertex_count && v < pairs; ++v)
            orv_note("tex[%d] = <%f,%f>\n", static_cast<int>(v), textures[2 * v], textures[2 * v + 1]);
    }
}

// Prints the mesh as OBJ text through the message output, not to a file. A "g" line opens each run
// of triangles with the same material, so materials 0, 0, 1, 0 give three groups, with material 0
// named twice.
void orvTrimesh::print_obj()
{
    orv_note("# Obj \n");
    orv_note("# vertices: %d\n", vertex_count);
    orv_note("# faces: %d\n", triangle_count);
    for (int v = 0; v < vertex_count; ++v)
        orv_note("v %f %f %f\n", vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]);
    // Without normal indices the "vn" lines pair with the vertices one to one.
    const bool with_normals = normals && normal_entries() >= vertex_count;
    if (with_normals)
        for (int v = 0; v < vertex_count; ++v)
            orv_note("vn %f %f %f\n", normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]);
    int previous = -1;
    for (int i = 0; i < triangle_count; ++i) {
        int material = materials ? materials[i] : 0;
        // The first triangle opens a group in any case. Without a material array the number is 0
        // throughout, which gives a single group.
        if (i == 0 || material != previous) {
            const char* name = name_of(material_names, material_name_count, material);
            if (name)
                orv_note("g %s\n", name);
            else
                orv_note("g mat%d\n", material);
            previous = material;
        }
        // OBJ counts vertices from 1, so triangle (0,1,2) is printed as "f 1 2 3".
        int a = triangles[3 * i] + 1, b = triangles[3 * i + 1] + 1, c = triangles[3 * i + 2] + 1;
        if (with_normals)
            orv_note("f %d//%d %d//%d %d//%d\n", a, a, b, b, c, c);
        else
            orv_note("f %d %d %d\n", a, b, c);
    }
}

// Prints an object block for a scene text, with one material line per number up to the highest in
// use. The geometry file name is fixed text; the mesh itself is not written here.
void orvTrimesh::print_tvo()
{
    orv_note("object obj1 {\n");
    orv_note("  geometry \"triangles\" {\n");
    orv_note("    \"file\" \"obj.orv\"\n");
    orv_note("  }\n");
    int counts[256] = {};
    int slots = 0;
    if (materials) {
        for (int i = 0; i < triangle_count; ++i) {
            // The table has 256 places, so triangles with a higher material number are left out of
            // both the counts and the number of lines.
            if (materials[i] > 255) continue;
            ++counts[materials[i]];
            // Numbers in between count as well: materials {0, 2} give 3 lines, so the position of
            // a line still matches its material number.
            if (materials[i] + 1 > slots) slots = materials[i] + 1;
        }
    }
    orv_note("  // Materials: %d\n", slots);
    for (int m = 0; m < slots; ++m) {
        const char* name = name_of(material_names, material_name_count, m);
        if (name)
            orv_note("  material \"%s\" // (%d triangles)\n", name, counts[m]);
        else
            orv_note("  material \"noname\"\n");
    }
    orv_note("}\n");
}

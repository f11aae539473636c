// An indexed triangle mesh with optional per-vertex and per-triangle arrays, in the
// engine's style (orv_malloc arrays, integer counts, messages instead of errors). Used by
// the OBJ export and the triangle BSP tree, and exported to libraries the engine loads.
#pragma once

#include <cstdint>

struct orvMatrix;

class orvTrimesh {
public:
    orvTrimesh();
    ~orvTrimesh();
    // A shallow copy of the arrays and counts; the copy is marked shared and frees nothing.
    orvTrimesh& operator=(const orvTrimesh& other);
    orvTrimesh(const orvTrimesh&) = delete;

    void append(orvTrimesh* const other);
    void build_bsp_tree(int max_depth, int leaf_size);
    void build_neighbor_array();
    orvTrimesh* clone() const;
    void compute_triangle_normals();
    void delete_material(int material);
    void flip_normals();
    void flip_triangle_orientation();
    // 1 when the file was read, 0 when not (the mesh is then unchanged).
    int load_orv(char* const file_name);
    void print_ascii();
    void print_tvo();
    void print_info();
    void print_obj();
    void remove_normals();
    void remove_unconnected_vertices();
    void save_orv(char* const file_name);
    void scale_geometry(float sx, float sy, float sz);
    void test();
    void transform(orvMatrix& matrix);
    float triangle_area(int triangle) const;

    float* vertices;                 // 3 per vertex
    std::int32_t* triangles;         // 3 vertex indices per triangle
    std::int32_t* texture_indices;   // 3 per triangle, or null
    std::int32_t* normal_indices;    // 3 per triangle, or null
    std::uint16_t* materials;        // per triangle, or null
    std::int32_t* smoothing_groups;  // per triangle, or null (not freed by the mesh)
    float* normals;                  // 3 per vertex, or per normal when indexed
    float* motion_vectors;           // 3 per vertex, or null
    float* colors;                   // 3 per vertex, or null
    float* textures;                 // texture floats, or null
    char** material_names;           // per material index, or null (not freed by the mesh)
    std::int32_t material_name_count;
    std::int32_t vertex_count;
    std::int32_t triangle_count;
    std::int32_t normal_count;       // entries of normals when indexed; 0 when unset
    std::int32_t texture_floats;     // texture floats per vertex
    std::int32_t texture_count;      // pairs in textures
    std::int32_t shared;             // non-zero: the arrays belong to another mesh
    std::int32_t* neighbors;         // 3 per triangle: 4 × triangle + corner, or -1
    float* triangle_normals;         // 3 per triangle

protected:
    void build_vertex_triangle_list(int*& counts, int**& lists) const;
    int compact_reduced_vertices(int* new_index, int unused);

private:
    // Entries of the normal and texture arrays, as their indexing says.
    std::int64_t normal_entries() const;
    std::int64_t texture_float_entries() const;
    void free_arrays();
    void drop(float*& array);
};

// The "orvT" mesh file: one reader and one writer, used by the engine for geometry that
// names a "file" and by the program's orvTrimesh load and save.
#pragma once

#include <cstdint>
#include <cstdio>

struct orvMesh_arrays;

// Every chunk of a mesh file. Arrays come from orv_malloc; null when the file has none.
struct orvMesh_file {
    float* vertices = nullptr;                 // 3 floats × vertex_count
    std::int32_t* triangles = nullptr;         // 3 vertex indices × triangle_count
    std::int32_t* texture_indices = nullptr;   // 3 × triangle_count, into texture_coordinates
    std::int32_t* normal_indices = nullptr;    // 3 × triangle_count, into normals
    std::uint16_t* materials = nullptr;        // triangle_count
    std::int32_t* smoothing_groups = nullptr;  // triangle_count
    float* normals = nullptr;                  // 3 floats × normal_count
    float* motion_vectors = nullptr;           // 3 floats × vertex_count
    float* colours = nullptr;                  // 3 floats × vertex_count
    float* texture_coordinates = nullptr;      // 2 floats × texture_count
    // material_name_count entries (null where a material has no name). On reading, the
    // table and its texts are one block: orv_free(material_names) releases both.
    char** material_names = nullptr;
    int material_name_count = 0;
    int vertex_count = 0;
    int triangle_count = 0;
    int normal_count = 0;
    int texture_count = 0;                     // (u, v) pairs
};

// Reads the file at path; ORV_OK, or a status after a message. out is filled only on
// success (its old contents are not freed).
int orv_mesh_file_load(const char* path, orvMesh_file* out);
// The same from an open stream (positioned at the magic); name is used in messages.
int orv_mesh_file_read_stream(std::FILE* file, const char* name, orvMesh_file* out);
// Frees every array and the name table and clears the record.
void orv_mesh_file_free(orvMesh_file* mesh);

// Writes version 2, little-endian. Missing vertices or triangles write nothing. The mesh's
// normal_count of 0 means one normal per vertex. Returns ORV_OK or a status.
int orv_mesh_file_save(const char* path, const orvMesh_file* mesh);

// For the scene: the file's mesh as plain per-vertex arrays. Meshes with texture or normal
// indices come out with three vertices per triangle. Freed with orv_mesh_arrays_free.
int orv_mesh_file_read(const char* path, orvMesh_arrays* out);

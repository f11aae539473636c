// Area lights made of a mesh's triangles: points drawn uniformly by area (an alias table
// over the triangles, then a uniform point in the one drawn), and the radiance that spreads
// a power evenly over the emitting area. Built once per light; sampling allocates nothing.
#pragma once

#include "shading/vec3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct orvMesh_light_sampler {
    std::vector<float> corners;     // 9 floats per triangle: its three corners
    std::vector<float> area;        // per triangle
    std::vector<float> keep;        // alias table: probability of keeping the drawn column
    std::vector<uint32_t> alias;    // ... and the triangle taken otherwise
    double total_area = 0.0;
};

struct orvArea_sample {
    orvV3 p, n;             // point and the triangle's unit normal (by its winding)
    uint32_t triangle = 0;
    float pdf_area = 0.0f;  // density per unit area: 1 / total area
};

// Builds the sampler from vertex positions (xyz) and triangle indices. 0 on success; 1 for
// an index beyond the vertices (error names it), 2 when the triangles have no area.
int orv_mesh_light_build(const float* vertices, size_t vertex_count, const uint32_t* indices,
                         size_t triangle_count, orvMesh_light_sampler* out, char* error, size_t error_size);

bool orv_mesh_light_sample(const orvMesh_light_sampler& m, float u0, float u1, float u2, orvArea_sample* s);

// Radiance of a diffuse emitter of `watts` spread over `area`, emitting from one face or
// both: Φ / (π A · faces).
inline float orv_mesh_light_radiance(float watts, double area, bool two_sided)
{
    if (!(area > 0.0)) return 0.0f;
    return float(std::max(0.0f, watts) / (ORV_PI * area * (two_sided ? 2.0 : 1.0)));
}

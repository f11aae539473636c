// The mesh-light sampler: per-triangle areas and Vose's alias table, so drawing a triangle
// in proportion to its area costs one lookup.
#include "lights/mesh_light.h"

#include <cstdio>

namespace {

// Turns an indexed triangle mesh into a sampler that is drawn from by area. The build checks every
// index before reading a vertex, copies the corners so the input arrays are not needed afterwards,
// and folds the areas into alias columns. Sampling spends one random number on the column and two
// on the point inside the chosen triangle. A mesh that is refused leaves the sampler empty, and
// sampling an empty one returns false.
orvV3 corner(const float* v, uint32_t i) { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }

}  // namespace

int orv_mesh_light_build(const float* vertices, size_t vertex_count, const uint32_t* indices,
                         size_t triangle_count, orvMesh_light_sampler* out, char* error, size_t error_size)
{
    auto fail = [&](int code, const char* text) {
        if (error && error_size) std::snprintf(error, error_size, "%s", text);
        return code;
    };
    if (!out) return fail(1, "mesh light: no sampler given");
    *out = orvMesh_light_sampler();
    if (triangle_count == 0 || !vertices || !indices) return fail(2, "mesh light: no triangles");
    for (size_t t = 0; t < triangle_count; ++t)
        for (int k = 0; k < 3; ++k)
            if (indices[3 * t + k] >= vertex_count) {
                if (error && error_size)
                    std::snprintf(error, error_size, "mesh light: triangle %zu uses vertex %u, beyond the %zu vertices",
                                  t, unsigned(indices[3 * t + k]), vertex_count);
                return 1;
            }
    const size_t n = triangle_count;
    out->corners.resize(9 * n);
    out->area.resize(n);
    double total = 0.0;
    for (size_t t = 0; t < n; ++t) {
        const orvV3 a = corner(vertices, indices[3 * t]), b = corner(vertices, indices[3 * t + 1]),
                    c = corner(vertices, indices[3 * t + 2]);
        const float ar = 0.5f * orv_length(orv_cross(b - a, c - a));
        // A corner that is infinite or not a number gives its triangle area 0, so one bad vertex
        // cannot spoil the total that all the probabilities divide by.
        out->area[t] = std::isfinite(ar) ? ar : 0.0f;
        total += out->area[t];
        for (int k = 0; k < 3; ++k) {
            out->corners[9 * t + k] = a[k];
            out->corners[9 * t + 3 + k] = b[k];
            out->corners[9 * t + 6 + k] = c[k];
        }
    }
    if (!(total > 0.0)) {
        *out = orvMesh_light_sampler();
        return fail(2, "mesh light: the triangles have no area");
    }
    out->total_area = total;
    // Vose: columns below the mean are topped up from one above it.
    out->keep.resize(n);
    out->alias.resize(n);
    std::vector<double> scaled(n);
    std::vector<uint32_t> small, large;
    small.reserve(n);
    large.reserve(n);
    for (size_t t = 0; t < n; ++t) {
        // Scaled so that the mean is 1: areas 1 and 3 become 0.5 and 1.5. Column 0 then keeps
        // itself with 0.5 and otherwise yields triangle 1, whose remainder is exactly 1. Triangle
        // 0 is drawn with 0.5 / 2 = 0.25, its share of the area.
        scaled[t] = out->area[t] * double(n) / total;
        (scaled[t] < 1.0 ? small : large).push_back(uint32_t(t));
    }
    while (!small.empty() && !large.empty()) {
        const uint32_t s = small.back(), l = large.back();
        small.pop_back();
        out->keep[s] = float(scaled[s]);
        out->alias[s] = l;
        // The donor gives away just what column s lacked, and moves to the small list once it
        // falls below the mean itself.
        scaled[l] -= 1.0 - scaled[s];
        if (scaled[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What is left is full up to rounding.
    for (uint32_t t : large) { out->keep[t] = 1.0f; out->alias[t] = t; }
    for (uint32_t t : small) { out->keep[t] = 1.0f; out->alias[t] = t; }
    return 0;
}

bool orv_mesh_light_sample(const orvMesh_light_sampler& m, float u0, float u1, float u2, orvArea_sample* s)
{
    const size_t n = m.area.size();
    if (n == 0 || !(m.total_area > 0.0) || !s) return false;
    const float x = std::clamp(u0, 0.0f, 1.0f) * float(n);
    // u0 = 1 gives x = n, one past the last column, hence the clamp. frac is then 1 and the alias
    // is taken, which is why full columns name themselves as alias.
    const size_t col = std::min(n - 1, size_t(x));
    const float frac = x - float(col);
    const uint32_t t = frac < m.keep[col] ? uint32_t(col) : m.alias[col];
    const float* c = &m.corners[9 * size_t(t)];
    const orvV3 a(c[0], c[1], c[2]), b(c[3], c[4], c[5]), d(c[6], c[7], c[8]);
    // Uniform over the triangle: the square-root warp of the unit square.
    const float su = std::sqrt(std::clamp(u1, 0.0f, 1.0f));
    const float b0 = 1.0f - su, b1 = std::clamp(u2, 0.0f, 1.0f) * su;
    s->p = a * b0 + b * b1 + d * (1.0f - b0 - b1);
    s->n = orv_normalize(orv_cross(b - a, d - a));
    s->triangle = t;
    // The same for every triangle: drawn with area / total, then uniform with 1 / area, so the
    // triangle's own area cancels.
    s->pdf_area = float(1.0 / m.total_area);
    return true;
}

// A triangle sphere as scene text, for test scenes that need a smooth ball.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace sphere_mesh {

struct Sphere {
    double r = 1.0;
    double cx = 0.0, cy = 0.0, cz = 0.0;
    int rings = 48, segments = 96;
    double theta0 = 0.0;   // the rings run from this polar angle to pi
    bool poleZ = false;    // rings about the z axis instead of the y axis
};

// The sphere's "geometry" block, with vertex normals pointing out.
inline std::string geometry(const Sphere& s)
{
    std::string v, n, t;
    int vertices = 0, indices = 0;
    char buffer[160];
    for (int i = 0; i <= s.rings; ++i) {
        const double theta = s.theta0 + (M_PI - s.theta0) * i / s.rings;
        for (int j = 0; j <= s.segments; ++j) {
            const double phi = 2.0 * M_PI * j / s.segments;
            const double x = std::sin(theta) * std::cos(phi);
            const double y = s.poleZ ? std::sin(theta) * std::sin(phi) : std::cos(theta);
            const double z = s.poleZ ? std::cos(theta) : std::sin(theta) * std::sin(phi);
            std::snprintf(buffer, sizeof buffer, "%.7f %.7f %.7f ", s.cx + s.r * x, s.cy + s.r * y, s.cz + s.r * z);
            v += buffer;
            std::snprintf(buffer, sizeof buffer, "%.7f %.7f %.7f ", x, y, z);
            n += buffer;
            vertices += 3;
        }
    }
    for (int i = 0; i < s.rings; ++i)
        for (int j = 0; j < s.segments; ++j) {
            const int a = i * (s.segments + 1) + j, b = a + s.segments + 1;
            std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d %d ", a, a + 1, b, a + 1, b + 1, b);
            t += buffer;
            indices += 6;
        }
    return "geometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(vertices) + " [ " + v +
           "]\n\"normals\" float[] " + std::to_string(vertices) + " [ " + n + "]\n\"triangles\" int[] " +
           std::to_string(indices) + " [ " + t + "]\n}\n";
}

}  // namespace sphere_mesh

// prismel_scenegen: writes the product scene of the benchmarks at build time.
//   prismel_scenegen <output folder>
// The folder receives "product_scene.bip" and the mesh files it names: a rounded box, a
// chrome sphere and a brushed-aluminium torus knot on a shadow-catching ground under the
// studio environment, about 1.3 million triangles. Everything is computed from fixed
// parameters, so every build writes the same files.
#include <orv/codes.h>
#include <orv/mesh_file.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using V3 = std::array<double, 3>;

// Builds three meshes as vertex grids, saves each to its own file and then writes a fixed scene
// text that refers to those files by name. The generators place points and normals through
// Mesh::vertex and join them with Mesh::grid, whose flip argument has to suit the direction in
// which rows and columns run for the triangles to face outwards. save hands the finished arrays to
// the mesh library. The mesh file names in main and in kScene have to agree.
V3 operator+(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 operator*(double s, V3 a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
V3 normalised(V3 a)
{
    const double l = std::sqrt(dot(a, a));
    // A zero vector has no direction; it gives straight up instead of a division by zero.
    return l > 0.0 ? (1.0 / l) * a : V3{0.0, 1.0, 0.0};
}

struct Mesh {
    // Parallel arrays: a vertex owns three floats in vertices, three in normals and two in uv. Add
    // vertices only through vertex(), which extends all of them together, because save uses one
    // count for the three.
    std::vector<float> vertices, normals, uv;
    std::vector<std::int32_t> triangles;

    int vertex(V3 p, V3 n, double u, double v)
    {
        for (int k = 0; k < 3; ++k) {
            vertices.push_back(float(p[k]));
            normals.push_back(float(n[k]));
        }
        uv.push_back(float(u));
        uv.push_back(float(v));
        return int(vertices.size() / 3) - 1;
    }
    // A (rows + 1) × (columns + 1) vertex grid, row-major from first, as two triangles a cell;
    // flip turns the winding over.
    void grid(int first, int rows, int columns, bool flip)
    {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                // With first 0 and 2 columns, the first cell has a = 0, b = 1, c = 3, d = 4. It
                // becomes 0 3 1 and 1 3 4, or 0 1 3 and 1 4 3 when flipped.
                const int a = first + i * (columns + 1) + j, b = a + 1, c = a + columns + 1, d = c + 1;
                if (flip) triangles.insert(triangles.end(), {a, b, c, b, d, c});
                else triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
    }
    std::size_t triangle_count() const { return triangles.size() / 3; }
};

// A box of half sizes h with edges rounded to radius r, each face an n × n grid pushed
// onto the rounded surface.
Mesh roundedBox(V3 centre, V3 h, double r, int n)
{
    Mesh m;
    // The box left inside the rounding, for the scene's box with half sizes 0.41, 0.26 and 0.31. r
    // must not exceed the smallest half size, since std::clamp below needs ordered bounds.
    const V3 inner = {h[0] - r, h[1] - r, h[2] - r};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            // Taken cyclically so that ua, va and axis form a right-handed set; this lets side
            // alone decide the winding.
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            const int first = int(m.vertices.size() / 3);
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    V3 p{};
                    p[axis] = side * h[axis];
                    p[ua] = h[ua] * (2.0 * j / n - 1.0);
                    p[va] = h[va] * (2.0 * i / n - 1.0);
                    V3 core{};
                    // The nearest point of the inner box. On the flat part of a face p - core is r
                    // along the axis, so the point stays put. At p = (0.45, 0.3, 0) the core is
                    // (0.41, 0.26, 0) and the normal diagonal, which pulls the point in to about
                    // (0.438, 0.288, 0).
                    for (int k = 0; k < 3; ++k) core[k] = std::clamp(p[k], -inner[k], inner[k]);
                    const V3 normal = normalised(p - core);
                    m.vertex(centre + core + r * normal, normal, double(j) / n, double(i) / n);
                }
            // Counter-clockwise seen from outside on both sides of each axis.
            m.grid(first, n, n, side > 0);
        }
    return m;
}

Mesh sphere(V3 centre, double radius, int rings, int segments)
{
    Mesh m;
    // The first and last rows collapse onto the poles. The first and last columns share positions
    // but carry u = 0 and u = 1, so the texture does not run backwards across the seam.
    for (int i = 0; i <= rings; ++i) {
        const double theta = M_PI * i / rings;
        for (int j = 0; j <= segments; ++j) {
            const double phi = 2.0 * M_PI * j / segments;
            const V3 n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            m.vertex(centre + radius * n, n, double(j) / segments, double(i) / rings);
        }
    }
    m.grid(0, rings, segments, true);
    return m;
}

// The (p, q) torus knot of major radius R, its tube of radius t swept along the curve with
// a frame from the curve's derivatives; u runs along the knot, which is the brushing direction.
Mesh torusKnot(V3 centre, double R, double t, int p, int q, int steps, int sides)
{
    auto curve = [&](double s) {
        const double phi = 2.0 * M_PI * s, r = R * (0.5 * (2.0 + std::cos(q * phi)));
        return V3{r * std::cos(p * phi), R * 0.5 * std::sin(q * phi), r * std::sin(p * phi)};
    };
    Mesh m;
    for (int i = 0; i <= steps; ++i) {
        // The last ring takes s = 0 again and so closes exactly on the first, while its u goes on
        // to 8.
        const double s = double(i % steps) / steps, ds = 1e-4;
        const V3 c = curve(s);
        const V3 tangent = normalised(curve(s + ds) - curve(s - ds));
        // The second difference points to the inside of the bend; taking away its part along the
        // tangent leaves the normal. The curve has to bend everywhere, as a straight stretch would
        // give no direction.
        const V3 bend = curve(s + ds) + curve(s - ds) - 2.0 * c;
        V3 normal = normalised(bend - dot(bend, tangent) * tangent);
        const V3 binormal = normalised(cross(tangent, normal));
        normal = cross(binormal, tangent);
        for (int j = 0; j <= sides; ++j) {
            const double a = 2.0 * M_PI * (j % sides) / sides;
            const V3 n = std::cos(a) * normal + std::sin(a) * binormal;
            m.vertex(centre + c + t * n, n, 8.0 * i / steps, double(j) / sides);
        }
    }
    m.grid(0, steps, sides, true);
    return m;
}

bool save(const Mesh& m, const std::string& path)
{
    orvMesh_file f;
    // The library's fields are not const, hence the casts. f only points into m, which has to
    // outlive the save call.
    f.vertices = const_cast<float*>(m.vertices.data());
    f.triangles = const_cast<std::int32_t*>(m.triangles.data());
    f.normals = const_cast<float*>(m.normals.data());
    f.texture_coordinates = const_cast<float*>(m.uv.data());
    f.vertex_count = int(m.vertices.size() / 3);
    f.normal_count = f.vertex_count;
    f.texture_count = f.vertex_count;
    f.triangle_count = int(m.triangle_count());
    if (orv_mesh_file_save(path.c_str(), &f) != ORV_OK) {
        std::fprintf(stderr, "prismel_scenegen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Shaders are numbered from 1 through the whole text: environment #1, ground #2, plastic #3, metal
// #4, anisotropic #5. Inserting one shifts the later numbers and the references to them.
const char* const kScene = R"(//---orvane:tvo:6---
// Prismel Scene File - 4.0
// The product scene of the benchmarks, written by prismel_scenegen.

module "orvrtopt.so" {
  "version" int 4
  "revision" int 1
  "meter_scale" float 1
  "realtime_trace_level" int 6
  "indirect_trace_level" int 1
  "render_width" int 960
  "render_height" int 540
  "render_samples" int 64
  "fps" float 25
  "environment_height" float 0
}
settings {
  "width" int 960
  "height" int 540
  "samples" int 16
  "feature size" float 1
  "gain" float 1
  "gamma" float 2.2
  "block size" int 32
}
options {
  "trace level" int 6
  "texture scale" float 1
}
#define shader "Studio" "orv_environment" {
  "image" text "Studio 2k.hdr"
  "size" float 25
  "brightness" float 1
  "gamma" float 1
  "ground_size" float 12.5
  "ground_shadows" bool true
}
camera "last_active" {
  "position" vec 2.4 1.3 2.9
  "direction" vec -0.6201 -0.2325 -0.7493
  "up" vec 0 1 0
  "fov" float 36
  "pivot" vec 0 0.4 0
  "reflection map" ref #1
}
group "Ground plane" 1 {
  object "Ground" 0 {
    geometry "triangles" {
      "vertices" float[] 12 [ -6 0 -6 6 0 -6 6 0 6 -6 0 6 ]
      "triangles" int[] 6 [ 0 2 1 0 3 2 ]
    }
    #define material "Shadow catcher" 1 {
      #define shader "" "orv_ground" {
        "shadow_color" rgb 0 0 0
        "specular" rgb 0.04 0.04 0.04
        "roughness" float 0.2
      }
      shader #2
    }
  }
}
group "Product" 1 {
  object "Rounded box" 0 {
    geometry "triangles" {
      "file" text "product_box.orvt"
    }
    #define material "White plastic" 1 {
      #define shader "" "orv_plastic" {
        "diffuse" rgb 0.85 0.85 0.82
        "specular" rgb 0.25 0.25 0.25
        "roughness" float 0.15
        "ior" float 1.5
      }
      shader #3
    }
  }
  object "Chrome sphere" 0 {
    geometry "triangles" {
      "file" text "product_sphere.orvt"
    }
    #define material "Chrome" 1 {
      #define shader "" "orv_metal" {
        "color" rgb 0.95 0.95 0.96
        "roughness" float 0
      }
      shader #4
    }
  }
  object "Torus knot" 0 {
    geometry "triangles" {
      "file" text "product_knot.orvt"
    }
    #define material "Brushed aluminium" 1 {
      #define shader "" "orv_anisotropic" {
        "diffuse" rgb 0.03 0.03 0.03
        "specular" rgb 0.91 0.92 0.92
        "roughness_x" float 0.05
        "roughness_y" float 0.35
      }
      shader #5
    }
  }
}
)";

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: prismel_scenegen <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Box and sphere stand on the ground at y = 0 (0.3 - 0.3 and 0.32 - 0.32); the knot's lowest
    // point is 0.32 - 0.21 - 0.08 = 0.03.
    const Mesh box = roundedBox({-0.75, 0.3, 0.15}, {0.45, 0.3, 0.35}, 0.04, 160);
    const Mesh ball = sphere({0.55, 0.32, 0.45}, 0.32, 300, 600);
    const Mesh knot = torusKnot({0.05, 0.32, -0.75}, 0.42, 0.08, 2, 3, 2000, 160);
    if (!save(box, folder + "/product_box.orvt") || !save(ball, folder + "/product_sphere.orvt") ||
        !save(knot, folder + "/product_knot.orvt"))
        return 1;
    const std::string scene = folder + "/product_scene.bip";
    std::FILE* f = std::fopen(scene.c_str(), "w");
    // fclose is checked as well, because a failure to write buffered text may show only when it is
    // flushed.
    if (!f || std::fputs(kScene, f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "prismel_scenegen: cannot write %s\n", scene.c_str());
        return 1;
    }
    // The 2 are the ground's triangles, which stand in the scene text: 307200 + 360000 + 640000 +
    // 2 = 1307202.
    std::printf("product scene: %zu triangles\n", box.triangle_count() + ball.triangle_count() + knot.triangle_count() + 2);
    return 0;
}

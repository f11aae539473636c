// Scenes in which light reaches a diffuse floor through a mirror or a glass ball from a small
// bright source: the sky's sun (Sky 2k.hdr) or a sun of a few degrees in an environment image
// written here. Seen from straight above, so the floor around the ball, where its caustics
// fall, fills the picture. Scene texts for the render API (a job's scene file).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "sphere_mesh.h"

namespace caustic_scenes {

// A triangle sphere of radius r about (cx, r, cz), standing on the floor, with vertex normals.
inline std::string ball(const char* name, double r, double cx, double cz)
{
    sphere_mesh::Sphere s;
    s.r = r;
    s.cx = cx;
    s.cy = r;
    s.cz = cz;
    return "object \"" + std::string(name) + "\" 0 {\n" + sphere_mesh::geometry(s);
}

// A material block that closes the object opened before it. Shaders are numbered in the
// order the file defines them: the environment is #1, the floor's #2, the first object's #3.
inline std::string material(const char* name, const std::string& shader, int number = 3)
{
    return "#define material \"" + std::string(name) + "\" 1 {\n" + shader + "\nshader #" + std::to_string(number) +
           "\n}\n}\n";
}

// The floor's albedo: what a white diffuse floor would show is this times its light.
constexpr double FLOOR_ALBEDO = 0.8;

inline std::string floor()
{
    return "object \"floor\" 0 {\ngeometry \"triangles\" {\n"
           "\"vertices\" float[] 12 [ -8 0 -8 8 0 -8 8 0 8 -8 0 8 ]\n"
           "\"normals\" float[] 12 [ 0 1 0 0 1 0 0 1 0 0 1 0 ]\n"
           "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n" +
           material("floor", "#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.8 0.8 0.8 }", 2);
}

inline const char* const CHROME = "#define shader \"\" \"orv_metal\" { \"color\" rgb 0.9 0.9 0.9 \"glossy\" bool false }";
inline const char* const GLASS = "#define shader \"\" \"orv_glass\" { \"ior\" float 1.5 }";
// A red plastic of the start-up box's coat.
inline const char* const RED_PLASTIC = "#define shader \"\" \"orv_plastic\" { \"diffuse\" rgb 0.6 0.02 0.03 \"specular\" "
                                       "rgb 0.25 0.25 0.25 \"roughness\" float 0.15 \"ior\" float 1.5 }";
// Brushed aluminium as the starter library has it: narrow along the brush, wide across it.
inline const char* const BRUSHED =
    "#define shader \"\" \"orv_anisotropic\" { \"diffuse\" rgb 0 0 0 \"specular\" rgb 0.91 0.92 0.92 "
    "\"roughness_x\" float 0.08 \"roughness_y\" float 0.45 \"glossy_samples\" int 16 }";

// The environment of the image file, seen from straight above the origin at the given height,
// with the start-up scene's light settings (a diffuse bounce in the view and the stills).
inline std::string scene(const std::string& environmentImage, const std::string& objects, double height = 5.0)
{
    return "//---orvane:tvo:6---\n"
           "module \"orvrtopt.so\" {\n\"realtime_trace_level\" int 6\n\"indirect_trace_level\" int 1\n"
           "\"detailed_indirect_illumination\" bool true\n}\n"
           "options {\n\"trace level\" int 6\n}\n"
           "#define shader \"Sky\" \"orv_environment\" {\n\"image\" text \"" +
           environmentImage +
           "\"\n\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n\"ground_size\" float 0\n}\n"
           "camera \"last_active\" {\n\"position\" vec 0 " +
           std::to_string(height) +
           " 0\n\"direction\" vec 0 -1 0\n\"up\" vec 0 0 -1\n\"fov\" float 40\n\"reflection map\" ref #1\n}\n" + floor() +
           objects;
}

// The start-up scene (the file at `path`) in the environment image named, its box's and its
// ball's shaders replaced by the ones given (empty: kept). Empty when the file cannot be read.
inline std::string startupVariant(const std::string& path, const std::string& environment, const std::string& box,
                                  const std::string& ball)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    auto replaceBlock = [&text](const std::string& opening, const std::string& with) {
        const std::size_t at = text.find(opening);
        if (at == std::string::npos || with.empty()) return;
        const std::size_t end = text.find('}', at);
        text.replace(at, end + 1 - at, with);
    };
    const std::string studio = "\"Studio 2k.hdr\"";
    const std::size_t image = text.find(studio);
    if (image != std::string::npos) text.replace(image, studio.size(), "\"" + environment + "\"");
    replaceBlock("#define shader \"\" \"orv_plastic\"", box);
    replaceBlock("#define shader \"\" \"orv_metal\"", ball);
    return text;
}

// Writes a latitude-longitude Radiance image (width 2h x h, flat RGBE) of a sky of radiance
// `sky` with a disc of radius `radiusDeg` and radiance `sun` at the elevation given (and the
// image's middle column), and a black lower half. False when the file cannot be written.
inline bool writeSunImage(const std::string& path, int h, double elevationDeg, double radiusDeg, float sun, float sky)
{
    const int w = 2 * h;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", h, w);
    const double e = elevationDeg * M_PI / 180.0, cosRadius = std::cos(radiusDeg * M_PI / 180.0);
    const double sx = std::cos(e), sy = std::sin(e);   // the disc's direction in the middle column
    std::vector<unsigned char> row(std::size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        const double theta = M_PI * (y + 0.5) / h;
        for (int x = 0; x < w; ++x) {
            const double phi = 2.0 * M_PI * (x + 0.5) / w - M_PI;   // 0 in the middle column
            const double dx = std::sin(theta) * std::cos(phi), dy = std::cos(theta);
            float v = theta < M_PI / 2 ? sky : 0.0f;
            if (dx * sx + dy * sy > cosRadius) v = sun;
            unsigned char* p = &row[std::size_t(x) * 4];
            if (v <= 1e-32f) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            int exponent;
            const double m = std::frexp(double(v), &exponent) * 256.0 / double(v);
            p[0] = p[1] = p[2] = static_cast<unsigned char>(v * m);
            p[3] = static_cast<unsigned char>(exponent + 128);
        }
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

// Pixel figures of the floor in a float RGB(A) picture of the scene: the largest channel
// value, how many pixels have a channel above `above`, and the mean of all channels. The ball
// in the middle (it mirrors the sun itself, which may be as bright as the sun) is left out:
// a disc of BALL_DISC times the picture's width about its centre, with a margin (disc 0: the
// whole picture).
constexpr double BALL_DISC = 0.18;

struct Figures {
    double largest = 0.0, mean = 0.0;
    int over = 0;
    // Specks: pixels above SPECK_LEAST that stand alone, brighter than SPECK_RATIO times the
    // median of their eight neighbours (a mirrored light covers its neighbours too).
    int specks = 0;
};
constexpr double SPECK_LEAST = 0.5, SPECK_RATIO = 4.0;

inline Figures figures(const float* pixels, int width, int height, int channels, double above, double disc = BALL_DISC)
{
    Figures f;
    double sum = 0.0;
    int counted = 0;
    const double r = disc * width, cx = 0.5 * width, cy = 0.5 * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) < r * r) continue;
            const float* p = pixels + (std::size_t(y) * width + x) * channels;
            double m = 0.0;
            for (int k = 0; k < 3; ++k) {
                m = std::max(m, double(p[k]));
                sum += p[k];
            }
            f.largest = std::max(f.largest, m);
            if (m > above) ++f.over;
            if (m > SPECK_LEAST && x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
                double around[8];
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const float* q = pixels + (std::size_t(y + dy) * width + x + dx) * channels;
                        around[n++] = std::max(double(q[0]), std::max(double(q[1]), double(q[2])));
                    }
                std::sort(around, around + 8);
                if (m > SPECK_RATIO * 0.5 * (around[3] + around[4])) ++f.specks;
            }
            ++counted;
        }
    f.mean = counted ? sum / (3.0 * counted) : 0.0;
    return f;
}

}  // namespace caustic_scenes

// The environments the program ships, described in one place: the generator renders them
// and its tests check the rendered files against the same figures.
//
// Images are equirectangular, twice as wide as high. Row 0 looks straight up and the last
// row straight down; column x covers longitude phi = 2*pi*(x + 0.5)/width. Directions are
// right-handed with +Y up: d = (sin(theta) cos(phi), cos(theta), sin(theta) sin(phi)),
// theta measured from +Y.
#pragma once

#include <array>
#include <vector>

namespace hdrgen {

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

// A rectangular soft box seen from the centre of the studio: its centre direction, its
// angular half sizes, radiance on its face, and the angular width over which its edge fades.
struct SoftBox
{
    const char *name;
    double azimuthDeg;
    double elevationDeg;
    double halfWidthDeg;
    double halfHeightDeg;
    Rgb radiance;
    double edgeDeg;
};

inline constexpr std::array<SoftBox, 4> studioSoftBoxes{{
    {"key", 45.0, 30.0, 16.0, 11.0, {40.0, 39.2, 38.0}, 2.5},
    {"fill", -70.0, 12.0, 20.0, 14.0, {9.0, 9.0, 9.2}, 3.0},
    {"rim", 165.0, 40.0, 5.0, 24.0, {28.0, 28.0, 28.0}, 1.5},
    {"top", -20.0, 72.0, 10.0, 10.0, {12.0, 12.0, 12.0}, 3.0},
}};

// Walls and floor of the studio: radiance at the horizon, at the ceiling and at the nadir.
inline constexpr double studioWallHorizon = 0.10;
inline constexpr double studioCeiling = 0.04;
inline constexpr double studioFloorNadir = 0.03;

// Clear sky: turbidity of the analytic model, the sun's place and its angular radius.
inline constexpr double skyTurbidity = 3.0;
inline constexpr double sunElevationDeg = 35.0;
inline constexpr double sunAzimuthDeg = 120.0;
inline constexpr double sunAngularRadiusDeg = 0.2665;
// Diffuse reflectance of the ground below the horizon.
inline constexpr double groundAlbedo = 0.2;
// The sky image is scaled so that a white diffuse horizontal surface under sky and sun has
// a luminance of exactly 1: the ground then shows groundAlbedo times the illumination.

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // row-major, row 0 at the top
};

Image renderStudio(int width);
Image renderSky(int width);

} // namespace hdrgen

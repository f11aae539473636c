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

// Calibrated for the start-up scene at gain 1 and gamma 2.2: a white diffuse surface facing up
// reflects about 0.72, one facing the key (+X) about 0.55 and one facing the fill (+Z) about
// 0.23, so the three faces of a box seen from between +X and +Z differ and none of them clips.
// The key and top boxes are small and bright, so that their mirror images on a metal product
// (which clip) stay small; the fill is dim enough not to clip in a mirror.
inline constexpr std::array<SoftBox, 4> studioSoftBoxes{{
    {"key", 5.0, 35.0, 12.0, 8.0, {16.5, 16.2, 15.7}, 2.5},
    {"fill", 105.0, 15.0, 20.0, 14.0, {1.25, 1.25, 1.28}, 3.0},
    {"rim", 215.0, 40.0, 5.0, 24.0, {8.0, 8.0, 8.0}, 1.5},
    {"top", -20.0, 72.0, 9.0, 9.0, {9.0, 9.0, 9.0}, 3.0},
}};

// Walls and floor of the studio: radiance at the horizon, at the ceiling and at the nadir. The
// walls are dark, the floor light: a ground that catches shadows shows them, and it fades into
// the walls at the horizon with no edge.
inline constexpr double studioWallHorizon = 0.024;
inline constexpr double studioCeiling = 0.012;
inline constexpr double studioFloorNadir = 0.4;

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

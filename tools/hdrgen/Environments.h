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

// A studio's lighting: its soft boxes and the radiance of its walls and floor, as above.
struct Studio
{
    const SoftBox *boxes;
    int boxCount;
    double wallHorizon, ceiling, floorNadir;
};

// Soft light: a wide box overhead and two broad side boxes in front of light grey walls, so
// that shadows are open and mirror images large and gentle. A white surface facing up
// reflects about 0.74.
inline constexpr std::array<SoftBox, 3> softStudioBoxes{{
    {"overhead", 0.0, 80.0, 30.0, 30.0, {1.95, 1.95, 1.97}, 8.0},
    {"left", 60.0, 20.0, 15.0, 25.0, {1.5, 1.48, 1.45}, 5.0},
    {"right", 240.0, 20.0, 15.0, 25.0, {1.5, 1.5, 1.55}, 5.0},
}};
inline constexpr Studio softStudio{softStudioBoxes.data(), int(softStudioBoxes.size()), 0.12, 0.09, 0.5};

// Low key: one tall strip as the key and a narrow rim strip behind, over near-black walls and
// a dark floor: long highlights on a product that stands out of the dark. A white surface
// facing up reflects about 0.67, one facing the key a little more.
inline constexpr std::array<SoftBox, 2> lowKeyStudioBoxes{{
    {"key strip", 30.0, 30.0, 6.0, 25.0, {20.0, 19.6, 19.0}, 1.5},
    {"rim strip", 200.0, 25.0, 4.0, 25.0, {10.0, 10.0, 10.4}, 1.0},
}};
inline constexpr Studio lowKeyStudio{lowKeyStudioBoxes.data(), int(lowKeyStudioBoxes.size()), 0.006, 0.003,
                                     0.05};

// The material preview's studio: a wide soft box overhead on the camera's side (the preview
// looks along +Z from -Z, so the camera's side is azimuth 270), a key to the camera's upper
// left, a dim fill to its right and a strip behind the sphere, over mid-grey walls that
// lighten towards the ceiling. A polished metal sphere mirrors the overhead box in its upper
// half and the light floor in its lower half, as a product does in a photo studio; glass and
// gems show the strip behind them. A white diffuse surface facing up reflects about 0.76, one
// facing the camera about 0.53, none clips.
inline constexpr std::array<SoftBox, 4> previewStudioBoxes{{
    {"overhead", 270.0, 70.0, 50.0, 28.0, {1.3, 1.3, 1.3}, 10.0},
    {"key", 320.0, 25.0, 16.0, 16.0, {3.5, 3.45, 3.4}, 4.0},
    {"fill", 200.0, 20.0, 18.0, 18.0, {1.0, 1.0, 1.02}, 4.0},
    {"back", 70.0, 8.0, 14.0, 20.0, {3.0, 3.0, 3.0}, 4.0},
}};
inline constexpr Studio previewStudio{previewStudioBoxes.data(), int(previewStudioBoxes.size()), 0.1, 0.2, 0.4};

// Overcast sky: the CIE standard overcast distribution, L(theta) = Lz (1 + 2 cos theta) / 3,
// three times as bright at the zenith as at the horizon. Scaled like the clear sky: a white
// horizontal surface under it has a luminance of exactly 1. The tint is a cool daylight white.
inline constexpr Rgb overcastTint{0.95, 1.0, 1.07};

// Interior: the eye in a room (metres, +Y up) with a window in the +X wall and two ceiling
// panels; walls and floor lit more strongly towards the window. A white surface facing up
// reflects about 0.5, one facing the window about 0.7.
struct Interior
{
    double halfX = 3.0, halfZ = 4.0, floorY = -1.2, ceilingY = 1.6;
    double windowHalfZ = 2.5, windowBottom = -0.4, windowTop = 1.2;
    Rgb window{3.4, 3.6, 4.0};
    Rgb panel{6.4, 6.0, 5.4};
    double panelHalfX = 0.6, panelHalfZ = 0.3, panelZ = 1.6; // at x = 0, z = +-panelZ
    Rgb wall{0.16, 0.15, 0.135};
    Rgb ceiling{0.2, 0.2, 0.19};
    Rgb floor{0.10, 0.065, 0.04};
};
inline constexpr Interior interior{};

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
Image renderStudio(int width, const Studio &studio);
Image renderSky(int width);
Image renderOvercast(int width);
Image renderInterior(int width);

} // namespace hdrgen

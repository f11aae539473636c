// A lat-long environment image as a light: the direction ↔ texel mapping, radiance lookup,
// and importance sampling from piecewise-constant distributions over the texels, with
// densities in solid angle. The environment shader owns one per loaded image.
//
// Two distributions share one set of tables. The plain one draws texels in proportion to
// their weight (luminance × sin θ); the cosine one, for a surface of normal n, also weighs
// them by the mean cos⁺ of n's direction bin over each cell (a tenth of a bound at least), so
// a surface that sees a bright light from behind spends no samples on it. Both draw a coarse
// cell of the map first, then a block of texels inside it: a draw reads one entry of a cell
// table and one of the block table.
//
// Convention (Y is up, the ground plane is Y = 0): θ from +Y, φ = atan2(x, −z); u = φ / 2π
// (u = 0 looks along −Z, u = 0.25 along +X), v_top = θ / π (0 = zenith, the image's top
// row). The rotation turns the environment about +Y (radians, counter-clockwise seen from
// above): world = R_y(rotation) × environment.
#pragma once

#include "shading/vec3.h"

#include <cstdint>
#include <vector>

struct orvImage;

// Normal directions the cosine distribution tells apart: an octahedral grid of this side.
constexpr int ORV_ENV_NORMAL_BINS = 16;

struct orvEnv_map {
    const orvImage* image = nullptr;  // not owned; must outlive the map
    int width = 0, height = 0;
    float rotation = 0.0f;
    float cos_r = 1.0f, sin_r = 0.0f;
    // One entry of an alias table: index i is kept with probability `keep`, else its alias is
    // taken; both weights ride along so a draw touches one entry (16 bytes, a cache line
    // holds four).
    struct Alias {
        float keep;
        std::int32_t alias;
        float weight, alias_weight;
    };
    // A block of texels; its texels' alias table is texels[offset, offset + w h), row-major
    // inside the block, its weight the sum of theirs.
    struct Cell {
        std::int32_t x0, y0, w, h, offset;
        float weight;
    };
    // The sampling grid's blocks are step × step texels (a power of two dividing the size), so
    // that a large map's texel tables stay small enough for the cache; cells, column_cell,
    // row_cell and texels count in blocks.
    int step = 1;
    int cells_x = 0, cells_y = 0;
    std::vector<Cell> cells;               // cells_y × cells_x, row from the top
    std::vector<std::int32_t> column_cell;  // block column → cell column
    std::vector<std::int32_t> row_cell;     // block row → cell row
    // Block weights (the sum over its texels of the max luminance of the bilinear support ×
    // sin θ) in alias tables, one per cell.
    std::vector<Alias> texels;
    // Cell tables whose weights are the cells' probabilities: the plain one, then one per
    // normal bin (ORV_ENV_NORMAL_BINS² of them, cells_x × cells_y entries each).
    std::vector<Alias> plain;
    std::vector<Alias> cosine;
    std::vector<std::uint8_t> cosine_empty;  // per normal bin: nothing in the map lights that side
    float integral = 0.0f;           // mean texel weight; 0 = black, nothing to sample
};

// Builds the distributions (O(w h), no per-sample work). 0 on success.
int orv_env_map_build(const orvImage* image, float rotation, orvEnv_map* map);
void orv_env_map_set_rotation(orvEnv_map* map, float rotation);
// How many maps this process has built (the render set-up's cost shows in it).
std::uint64_t orv_env_map_build_count();

orvV3 orv_env_uv_to_direction(float u, float v_top);
void orv_env_direction_to_uv(const orvV3& d, float* u, float* v_top);
// Between world and environment space.
orvV3 orv_env_to_world(const orvEnv_map& map, const orvV3& d);
orvV3 orv_env_from_world(const orvEnv_map& map, const orvV3& d);
// The weight the distributions give texel (x, y_top).
float orv_env_texel_weight(const orvEnv_map& map, int x, int y_top);

// Radiance arriving from world direction d (unit), bilinear, wrapping around in u.
orvV3 orv_env_radiance(const orvEnv_map& map, const orvV3& d);
// Draws a world direction with density pdf (per steradian); false for a black image.
bool orv_env_sample(const orvEnv_map& map, float u1, float u2, orvV3* direction, float* pdf);
// Density of orv_env_sample for world direction d (unit).
float orv_env_pdf(const orvEnv_map& map, const orvV3& d);
// The same for a surface of world normal n (unit): directions are drawn in proportion to
// weight × a bound of cos⁺ against n; false where nothing in the map lights that side.
bool orv_env_sample_cosine(const orvEnv_map& map, const orvV3& n, float u1, float u2, orvV3* direction, float* pdf);
float orv_env_pdf_cosine(const orvEnv_map& map, const orvV3& n, const orvV3& d);

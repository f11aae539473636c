// A lat-long environment image as a light: the direction ↔ texel mapping, radiance lookup,
// and importance sampling from a piecewise-constant distribution over the texels weighted by
// sin θ, with densities in solid angle. The environment shader owns one per loaded image.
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

struct orvEnv_map {
    const orvImage* image = nullptr;  // not owned; must outlive the map
    int width = 0, height = 0;
    float rotation = 0.0f;
    float cos_r = 1.0f, sin_r = 0.0f;
    // A texel of a row's alias table: kept with probability `keep`, else its alias is taken;
    // both weights ride along so a draw touches one entry.
    struct Alias {
        float keep;
        std::int32_t alias;
        float weight, alias_weight;
    };
    std::vector<float> weight;       // w × h, row from the top: max luminance of the bilinear support × sin θ
    std::vector<Alias> conditional;  // h × w alias tables, one per row
    std::vector<float> marginal;     // h + 1 cumulative over rows, normalised
    float integral = 0.0f;           // mean of weight; 0 = black, nothing to sample
};

// Builds the distribution (O(w h), no per-sample work). 0 on success.
int orv_env_map_build(const orvImage* image, float rotation, orvEnv_map* map);
void orv_env_map_set_rotation(orvEnv_map* map, float rotation);
// How many maps this process has built (the render set-up's cost shows in it).
std::uint64_t orv_env_map_build_count();

orvV3 orv_env_uv_to_direction(float u, float v_top);
void orv_env_direction_to_uv(const orvV3& d, float* u, float* v_top);
// Between world and environment space.
orvV3 orv_env_to_world(const orvEnv_map& map, const orvV3& d);
orvV3 orv_env_from_world(const orvEnv_map& map, const orvV3& d);

// Radiance arriving from world direction d (unit), bilinear, wrapping around in u.
orvV3 orv_env_radiance(const orvEnv_map& map, const orvV3& d);
// Draws a world direction with density pdf (per steradian); false for a black image.
bool orv_env_sample(const orvEnv_map& map, float u1, float u2, orvV3* direction, float* pdf);
// Density of orv_env_sample for world direction d (unit).
float orv_env_pdf(const orvEnv_map& map, const orvV3& d);

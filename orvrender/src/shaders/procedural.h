// Solid procedural patterns of the procedural textures (orv_wood, orv_granite, orv_marble,
// orv_noise, orv_fractal_noise, orv_leather_tex): pure functions of a point in texture
// space, the same everywhere for the same point, each in [0, 1].
#pragma once

#include "shading/vec3.h"

enum orvProcedural_kind {
    ORV_PROCEDURAL_NONE = 0,
    ORV_PROCEDURAL_WOOD,
    ORV_PROCEDURAL_GRANITE,
    ORV_PROCEDURAL_MARBLE,
    ORV_PROCEDURAL_NOISE,
    ORV_PROCEDURAL_FRACTAL,
    ORV_PROCEDURAL_LEATHER,
};

// Gradient noise in [-1, 1] (0 at integer points).
float orv_noise3(const orvV3& p);
// Sum of `octaves` noise octaves, each of half the amplitude and twice the frequency,
// normalised to [-1, 1].
float orv_fbm3(const orvV3& p, int octaves);
// Cellular distances to the nearest and second nearest feature point.
void orv_cells3(const orvV3& p, float* f1, float* f2);
// The pattern of kind at p, in [0, 1]: 0 shows the first colour, 1 the second.
float orv_procedural(int kind, const orvV3& p, int octaves);

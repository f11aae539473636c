// Photometric profiles of lamps in the LM-63 ("IES") text format: the reader, and the
// candela lookup by (vertical, horizontal) angle with bilinear interpolation over the
// file's grid and its symmetry (one plane, a quadrant, a half or the full circle).
// The IES light shader loads one per file; lookups allocate nothing.
#pragma once

#include "lights/point_light.h"
#include "shading/vec3.h"

#include <cstddef>
#include <string>
#include <vector>

enum orvIes_symmetry {
    ORV_IES_ROTATIONAL = 0,  // one horizontal plane serves every azimuth
    ORV_IES_QUADRANT = 1,    // 0–90°, mirrored into the other three quadrants
    ORV_IES_BILATERAL = 2,   // 0–180°, mirrored about the 0–180° plane
    ORV_IES_BILATERAL_90 = 3,  // 90–270°, mirrored about the 90–270° plane
    ORV_IES_FULL = 4,        // 0–360°
    ORV_IES_PARTIAL = 5      // any other span: azimuths outside it take its nearest edge
};

struct orvIes_profile {
    int lamps = 1;
    float lumens_per_lamp = 0.0f;
    float multiplier = 1.0f;       // already applied to candela
    int photometric_type = 1;      // 1: type C (vertical angle 0 = straight down)
    int units = 1;                 // 1 feet, 2 metres
    float width = 0.0f, length = 0.0f, height = 0.0f;
    float input_watts = 0.0f;
    std::vector<float> vertical;   // degrees, ascending
    std::vector<float> horizontal; // degrees, ascending
    std::vector<float> candela;    // per horizontal angle, one value per vertical angle
    float max_candela = 0.0f;
    int symmetry = ORV_IES_ROTATIONAL;
};

// Reads the profile from text; name is used in messages only. 0 on success; otherwise
// *error holds "<name>:<line>: <what went wrong>" and *out is left empty.
int orv_ies_parse(const char* data, size_t size, const char* name, orvIes_profile* out, std::string* error);
// The same from a file (at most 32 MB).
int orv_ies_read(const char* path, orvIes_profile* out, std::string* error);

// Candela towards (vertical, horizontal) in degrees; 0 outside the measured cone.
float orv_ies_candela(const orvIes_profile& p, float vertical_deg, float horizontal_deg);
// ... towards a unit direction in the luminaire's frame: −z straight down (vertical 0),
// +x horizontal 0°, +y horizontal 90°.
float orv_ies_candela(const orvIes_profile& p, const orvV3& d);

// Candela are lumens per steradian: the radiant intensity in W/sr the renderer carries.
inline float orv_ies_watts_per_sr(float candela) { return candela / ORV_LUMEN_PER_WATT; }

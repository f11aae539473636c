// Toon shading: diffuse light quantised into flat bands and a contour where the surface
// turns away from the viewer. Not a BSDF: the toon shader colours the hit with it directly.
#pragma once

#include "shading/vec3.h"

// Light level for cos(normal, light) in `bands` flat steps from 0 (unlit) to 1.
inline float orv_toon_band(float cos_l, int bands)
{
    const float c = std::clamp(cos_l, 0.0f, 1.0f);
    if (bands <= 1) return c > 0.0f ? 1.0f : 0.0f;
    const int level = std::min(bands - 1, int(c * bands));
    return float(level) / float(bands - 1);
}

// True where the view grazes the surface within contour_angle (degrees) of its silhouette.
inline bool orv_toon_contour(float cos_v, float contour_angle_deg)
{
    const float a = std::clamp(contour_angle_deg, 0.0f, 90.0f) * ORV_PI / 180.0f;
    return std::fabs(cos_v) < std::sin(a);
}

// The shaded colour: the contour colour on the rim, else the colour lit by its band, where
// the darkest band keeps the fraction `shadow` of the colour.
inline orvV3 orv_toon_shade(const orvV3& colour, const orvV3& contour_colour, float cos_l, float cos_v,
                            int bands, float contour_angle_deg, float shadow)
{
    if (orv_toon_contour(cos_v, contour_angle_deg)) return contour_colour;
    const float s = std::clamp(shadow, 0.0f, 1.0f);
    return colour * (s + (1.0f - s) * orv_toon_band(cos_l, bands));
}

// The point light: an isotropic emitter of a radiant power in watts, or of a luminous flux
// in lumens (683 lm per watt), and what it delivers to a surface point.
#pragma once

#include "shading/vec3.h"

constexpr float ORV_LUMEN_PER_WATT = 683.0f;

struct orvPoint_light {
    orvV3 position;
    orvV3 colour{1.0f, 1.0f, 1.0f};
    float power = 100.0f;  // W, or lm when lumen is set
    bool lumen = false;
};

inline float orv_point_light_watts(const orvPoint_light& l)
{
    return std::max(0.0f, l.lumen ? l.power / ORV_LUMEN_PER_WATT : l.power);
}
// Radiant intensity (W/sr): the power spread evenly over the sphere.
inline orvV3 orv_point_light_intensity(const orvPoint_light& l)
{
    return l.colour * (orv_point_light_watts(l) / (4.0f * ORV_PI));
}

// What a shading point sees of a delta light: the unit direction towards it, the distance,
// and the irradiance on a surface facing it (intensity / d²); the cosine is the caller's.
struct orvLight_sample {
    orvV3 wi;
    float distance = 0.0f;
    orvV3 irradiance;
};

inline bool orv_point_light_sample(const orvPoint_light& l, const orvV3& p, orvLight_sample& s)
{
    const orvV3 d = l.position - p;
    const float d2 = orv_dot(d, d);
    if (!(d2 > 0.0f)) return false;
    s.distance = std::sqrt(d2);
    s.wi = d / s.distance;
    s.irradiance = orv_point_light_intensity(l) / d2;
    return true;
}

// Irradiance on a surface at p with normal n: I cos θ / d².
inline orvV3 orv_point_light_irradiance(const orvPoint_light& l, const orvV3& p, const orvV3& n)
{
    orvLight_sample s;
    if (!orv_point_light_sample(l, p, s)) return orvV3(0.0f);
    return s.irradiance * std::max(0.0f, orv_dot(n, s.wi));
}

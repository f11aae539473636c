// Fresnel reflectance: exact dielectric and conductor forms, Schlick's approximation, and
// the artist-friendly conductor (reflectivity and edge tint mapped to n, k).
#pragma once

#include "shading/vec3.h"

// Unpolarised reflectance at a dielectric interface. cos_i is the cosine on the incident
// side (negative: arriving from inside); eta = n_inside / n_outside. 1 under total
// internal reflection.
inline float orv_fresnel_dielectric(float cos_i, float eta)
{
    cos_i = std::clamp(cos_i, -1.0f, 1.0f);
    if (cos_i < 0.0f) {
        eta = 1.0f / eta;
        cos_i = -cos_i;
    }
    const float sin2_t = (1.0f - cos_i * cos_i) / (eta * eta);
    if (sin2_t >= 1.0f) return 1.0f;
    const float cos_t = std::sqrt(std::max(0.0f, 1.0f - sin2_t));
    const float rs = (cos_i - eta * cos_t) / (cos_i + eta * cos_t);
    const float rp = (eta * cos_i - cos_t) / (eta * cos_i + cos_t);
    return 0.5f * (rs * rs + rp * rp);
}

// Unpolarised reflectance of a conductor with complex index eta + i k, one channel.
inline float orv_fresnel_conductor1(float cos_i, float eta, float k)
{
    cos_i = std::clamp(cos_i, 0.0f, 1.0f);
    const float c2 = cos_i * cos_i, s2 = 1.0f - c2;
    const float e2 = eta * eta, k2 = k * k;
    const float t0 = e2 - k2 - s2;
    const float a2b2 = std::sqrt(std::max(0.0f, t0 * t0 + 4.0f * e2 * k2));
    const float a = std::sqrt(std::max(0.0f, 0.5f * (a2b2 + t0)));
    const float t1 = a2b2 + c2, t2 = 2.0f * a * cos_i;
    const float rs = (t1 - t2) / std::max(t1 + t2, 1e-12f);
    const float t3 = c2 * a2b2 + s2 * s2, t4 = t2 * s2;
    const float rp = rs * (t3 - t4) / std::max(t3 + t4, 1e-12f);
    return std::clamp(0.5f * (rs + rp), 0.0f, 1.0f);
}

inline orvV3 orv_fresnel_conductor(float cos_i, const orvV3& eta, const orvV3& k)
{
    return {orv_fresnel_conductor1(cos_i, eta.x, k.x), orv_fresnel_conductor1(cos_i, eta.y, k.y),
            orv_fresnel_conductor1(cos_i, eta.z, k.z)};
}

inline orvV3 orv_fresnel_schlick(const orvV3& f0, float cos_i)
{
    const float m = std::clamp(1.0f - cos_i, 0.0f, 1.0f);
    const float m5 = (m * m) * (m * m) * m;
    return f0 + (orvV3(1.0f) - f0) * m5;
}

// Reflectivity r (normal incidence) and edge tint g, both in [0, 1), to the conductor's n
// and k (Gulbrandsen 2014): the exact conductor formula then gives r at 0° and a colour
// that turns towards g near grazing.
inline void orv_conductor_from_edge_tint(const orvV3& reflectivity, const orvV3& edge_tint,
                                         orvV3& eta, orvV3& k)
{
    for (int c = 0; c < 3; ++c) {
        const float r = std::clamp(reflectivity[c], 0.0f, 0.99f);
        const float g = std::clamp(edge_tint[c], 0.0f, 1.0f);
        const float sr = std::sqrt(r);
        const float n_min = (1.0f - r) / (1.0f + r);
        const float n_max = (1.0f + sr) / (1.0f - sr);
        const float n = n_min * g + (1.0f - g) * n_max;
        const float k2 = ((n + 1.0f) * (n + 1.0f) * r - (n - 1.0f) * (n - 1.0f)) / (1.0f - r);
        eta[c] = n;
        k[c] = std::sqrt(std::max(0.0f, k2));
    }
}

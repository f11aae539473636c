// Float vectors and orthonormal frames for shading: directions, normals and RGB colours.
// Header-only so the shading inner loops inline them.
#pragma once

#include <algorithm>
#include <cmath>

// Gives the shading code a three-float vector with componentwise arithmetic and an orthonormal
// frame built from one normal. A direction goes into the frame with to_local, where z is its
// cosine to the normal, and comes back with to_world.
constexpr float ORV_PI = 3.14159265358979323846f;
constexpr float ORV_INV_PI = 0.31830988618379067154f;

struct orvV3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    orvV3() = default;
    constexpr orvV3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr explicit orvV3(float s) : x(s), y(s), z(s) {}
    // Indexing steps from x, so the three floats must stay adjacent and in this order; i is not
    // checked and must be 0, 1 or 2.
    float operator[](int i) const { return (&x)[i]; }
    float& operator[](int i) { return (&x)[i]; }
    orvV3 operator+(const orvV3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    orvV3 operator-(const orvV3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    orvV3 operator*(const orvV3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    orvV3 operator/(const orvV3& o) const { return {x / o.x, y / o.y, z / o.z}; }
    orvV3 operator*(float s) const { return {x * s, y * s, z * s}; }
    orvV3 operator/(float s) const { return *this * (1.0f / s); }
    orvV3 operator-() const { return {-x, -y, -z}; }
    orvV3& operator+=(const orvV3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    orvV3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
};

inline orvV3 operator*(float s, const orvV3& v) { return v * s; }
inline float orv_dot(const orvV3& a, const orvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline orvV3 orv_cross(const orvV3& a, const orvV3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float orv_length(const orvV3& v) { return std::sqrt(orv_dot(v, v)); }
inline orvV3 orv_normalize(const orvV3& v)
{
    const float l = orv_length(v);
    // A zero vector comes back unchanged instead of as NaN, so the result is not unit length in
    // every case.
    return l > 0.0f ? v / l : v;
}
inline float orv_max_component(const orvV3& v) { return std::max(v.x, std::max(v.y, v.z)); }
// Rec. 709 luminance of a linear colour.
inline float orv_luminance(const orvV3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
// Both w and the result point away from the surface, and n must be unit: with n = (0, 0, 1), (x,
// y, z) becomes (-x, -y, z).
inline orvV3 orv_reflect(const orvV3& w, const orvV3& n) { return n * (2.0f * orv_dot(w, n)) - w; }

// Right-handed frame with n as its z axis (Duff et al., branchless).
struct orvFrame {
    orvV3 t, b, n;

    static orvFrame from_normal(const orvV3& nn)
    {
        // Taking the sign of nn.z keeps the divisor below at magnitude 1 or more; nn.z = -1 gives
        // a = 0.5, not a division by zero.
        const float sign = std::copysign(1.0f, nn.z);
        const float a = -1.0f / (sign + nn.z);
        const float c = nn.x * nn.y * a;
        orvFrame f;
        f.t = {1.0f + sign * nn.x * nn.x * a, sign * c, -sign * nn.x};
        f.b = {c, sign + nn.y * nn.y * a, -nn.y};
        f.n = nn;
        return f;
    }
    // Dot products undo to_world only while t, b and n are orthonormal, so from_normal needs a
    // unit normal.
    orvV3 to_local(const orvV3& v) const { return {orv_dot(v, t), orv_dot(v, b), orv_dot(v, n)}; }
    orvV3 to_world(const orvV3& v) const { return t * v.x + b * v.y + n * v.z; }
};

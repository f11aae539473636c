// Fresnel reflectance: exact dielectric and conductor forms, Schlick's approximation, the
// artist-friendly conductor (reflectivity and edge tint mapped to n, k), refraction, and the
// reflectance of a thin film over a substrate (one wavelength; thin_film.h makes RGB of it).
#pragma once

#include "shading/vec3.h"

#include <complex>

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

// Refracts w (pointing away from the surface, on the side of n) through an interface with
// relative index eta = n_transmitted / n_incident. False under total internal reflection.
inline bool orv_refract(const orvV3& w, const orvV3& n, float eta, orvV3& wt)
{
    const float cos_i = orv_dot(n, w);
    const float sin2_t = std::max(0.0f, 1.0f - cos_i * cos_i) / (eta * eta);
    if (sin2_t >= 1.0f) return false;
    const float cos_t = std::sqrt(1.0f - sin2_t);
    wt = -w / eta + n * (cos_i / eta - cos_t);
    return true;
}

// Reflectance of a film (index n_film, thickness in nm) between an outer medium n_outside
// and a substrate of complex index n_sub (k > 0: a metal), seen at cos_i in the outer
// medium: the Airy sum of all the inner bounces in closed form, (r12 + r23 e^iδ) /
// (1 + r12 r23 e^iδ) per polarisation; complex cosines carry total internal reflection. A
// film of thickness 0 gives the bare interface exactly. The stack holds what does not
// depend on the wavelength, so a spectrum costs one phase per wavelength.
struct orvAiry_stack {
    std::complex<float> r12s, r23s, r12p, r23p;
    std::complex<float> n2c2;  // the film's n cos θ, which sets the phase
};

inline orvAiry_stack orv_airy_stack(float cos_i, float n_film, std::complex<float> n_sub, float n_outside = 1.0f)
{
    using C = std::complex<float>;
    cos_i = std::clamp(std::fabs(cos_i), 0.0f, 1.0f);
    const float sin_i = std::sqrt(std::max(0.0f, 1.0f - cos_i * cos_i));
    const C n1(n_outside), n2(n_film), n3 = n_sub;
    // Snell's invariant n sin θ fixes each layer's cosine.
    auto cosine = [&](C n) { const C s = n1 * sin_i / n; return std::sqrt(C(1.0f) - s * s); };
    const C c1(cos_i), c2 = cosine(n2), c3 = cosine(n3);
    auto rs = [](C na, C ca, C nb, C cb) {
        const C d = na * ca + nb * cb;
        return std::abs(d) > 0.0f ? (na * ca - nb * cb) / d : C(1.0f);
    };
    auto rp = [](C na, C ca, C nb, C cb) {
        const C d = nb * ca + na * cb;
        return std::abs(d) > 0.0f ? (nb * ca - na * cb) / d : C(1.0f);
    };
    return {rs(n1, c1, n2, c2), rs(n2, c2, n3, c3), rp(n1, c1, n2, c2), rp(n2, c2, n3, c3), n2 * c2};
}

inline float orv_airy_reflectance(const orvAiry_stack& st, float lambda_nm, float thickness_nm)
{
    // e^iδ with δ = 4π t n2 cos θ2 / λ, written out: the library's complex product guards
    // against infinities at a cost this loop over wavelengths does not need.
    const float k = 4.0f * ORV_PI * thickness_nm / lambda_nm;
    const float decay = st.n2c2.imag() == 0.0f ? 1.0f : std::exp(-k * st.n2c2.imag()), arg = k * st.n2c2.real();
    const float er = decay * std::cos(arg), ei = decay * std::sin(arg);
    auto one = [&](std::complex<float> r12, std::complex<float> r23) {
        const float pr = r23.real() * er - r23.imag() * ei, pi = r23.real() * ei + r23.imag() * er;  // r23 e^iδ
        const float nr = r12.real() + pr, ni = r12.imag() + pi;
        const float dr = 1.0f + r12.real() * pr - r12.imag() * pi, di = r12.real() * pi + r12.imag() * pr;
        const float den = dr * dr + di * di;
        return den > 0.0f ? (nr * nr + ni * ni) / den : 1.0f;
    };
    const float r = 0.5f * (one(st.r12s, st.r23s) + one(st.r12p, st.r23p));
    return std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 1.0f;
}

inline float orv_fresnel_airy(float cos_i, float lambda_nm, float n_film, float thickness_nm,
                              std::complex<float> n_sub, float n_outside = 1.0f)
{
    return orv_airy_reflectance(orv_airy_stack(cos_i, n_film, n_sub, n_outside), lambda_nm, thickness_nm);
}

// Paints: the plain paint (a Lambert pigment under a clear coat), the multi-angle paint whose
// colour follows A·exp(−B·x) + C per CIE XYZ component of the aspecular angle, and the
// metallic paint (pigment and metal flakes under a clear coat). All are compositions of the
// coat and mix rules of bsdf.h.
#pragma once

#include "shading/bsdf/bsdf.h"

using orvPaint = orvCoated<orvLambert>;

// ---- the multi-angle colour curve ------------------------------------------------------------

// Reference white of the curve's XYZ values; it maps to RGB (1, 1, 1).
constexpr float ORV_PAINT_WHITE_X = 94.811f, ORV_PAINT_WHITE_Y = 100.0f, ORV_PAINT_WHITE_Z = 107.304f;

// XYZ (white Y = 100) of the curve at x; a, b, c hold the X, Y, Z coefficients in x, y, z.
inline orvV3 orv_paint_curve(const orvV3& a, const orvV3& b, const orvV3& c, float x)
{
    return {a.x * std::exp(-b.x * x) + c.x, a.y * std::exp(-b.y * x) + c.y, a.z * std::exp(-b.z * x) + c.z};
}

// XYZ to linear sRGB primaries, with the curve's white balanced to (1, 1, 1).
inline orvV3 orv_paint_xyz_to_rgb(const orvV3& xyz)
{
    auto toRgb = [](const orvV3& v) {
        return orvV3(3.2404542f * v.x - 1.5371385f * v.y - 0.4985314f * v.z,
                     -0.9692660f * v.x + 1.8760108f * v.y + 0.0415560f * v.z,
                     0.0556434f * v.x - 0.2040259f * v.y + 1.0572252f * v.z);
    };
    const orvV3 white = toRgb(orvV3(ORV_PAINT_WHITE_X, ORV_PAINT_WHITE_Y, ORV_PAINT_WHITE_Z));
    return toRgb(xyz) / white;
}

// x = aspecular angle / 180°: the angle between the view direction and the mirror direction
// of the light. Symmetric in wo and wi (the mirror is its own inverse).
inline float orv_paint_aspecular_x(const orvV3& wo, const orvV3& wi)
{
    const float c = std::clamp(-wo.x * wi.x - wo.y * wi.y + wo.z * wi.z, -1.0f, 1.0f);
    return std::acos(c) * ORV_INV_PI;
}

// The pigment whose colour follows the curve; each channel held in [0, 1] so it never
// reflects more than it receives.
struct orvCurve_paint {
    orvV3 a, b{10.0f, 10.0f, 10.0f}, c{50.0f, 50.0f, 50.0f};
};

inline orvV3 orv_curve_paint_colour(const orvCurve_paint& m, float x)
{
    const orvV3 rgb = orv_paint_xyz_to_rgb(orv_paint_curve(m.a, m.b, m.c, x));
    return {std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f)};
}

inline orvV3 orv_bsdf_eval(const orvCurve_paint& m, const orvV3& wo, const orvV3& wi)
{
    if (!orv_same_upper(wo, wi)) return orvV3(0.0f);
    return orv_curve_paint_colour(m, orv_paint_aspecular_x(wo, wi)) * ORV_INV_PI;
}
inline float orv_bsdf_pdf(const orvCurve_paint&, const orvV3& wo, const orvV3& wi)
{
    return orv_same_upper(wo, wi) ? wi.z * ORV_INV_PI : 0.0f;
}
inline bool orv_bsdf_sample(const orvCurve_paint& m, const orvV3& wo, const float u[3], orvBsdf_sample& s)
{
    if (wo.z <= 0.0f) return false;
    s.wi = orv_sample_cosine_hemisphere(u[1], u[2]);
    if (s.wi.z <= 0.0f) return false;
    s.f = orv_bsdf_eval(m, wo, s.wi);
    s.pdf = s.wi.z * ORV_INV_PI;
    s.weight = s.f * ORV_PI;
    s.delta = false;
    return true;
}
// The colour face-on (x of the "Face" geometry).
inline float orv_bsdf_albedo_hint(const orvCurve_paint& m) { return orv_luminance(orv_curve_paint_colour(m, 0.24119f)); }

template <>
struct orvDiffuse_base<orvCurve_paint> {
    static constexpr bool value = true;
};
using orvCurve_paint_coated = orvCoated<orvCurve_paint>;

// ---- metallic paint ----------------------------------------------------------------------------
// Flakes are a narrow GGX conductor lobe mixed into the pigment by coverage; the flakes'
// tilt (visibility) widens that lobe. Glints of single flakes need the hit position and are
// the shader's business.

using orvMetallic_paint = orvCoated<orvMix<orvLambert, orvConductor>>;

inline orvMetallic_paint orv_metallic_paint(const orvV3& base, const orvV3& metal, float coverage,
                                            float metal_roughness, float flake_visibility,
                                            float coat_roughness, float ior)
{
    orvMetallic_paint m;
    m.base.a.albedo = base;
    m.base.b.f0 = metal;
    const float am = orv_ggx_alpha_from_roughness(metal_roughness);
    const float tilt = 0.3f * std::clamp(flake_visibility, 0.0f, 1.0f);
    m.base.b.alpha = std::min(1.0f, std::sqrt(am * am + tilt * tilt));
    m.base.w = std::clamp(coverage, 0.0f, 1.0f);
    m.coat.alpha = orv_ggx_alpha_from_roughness(coat_roughness);
    m.coat.ior = ior;
    return m;
}

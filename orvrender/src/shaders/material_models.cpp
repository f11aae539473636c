// The material models beyond the first five: their parameters cooked into the shader
// state, and the one evaluation interface (eval, sample, albedo, lobes) over every model,
// built on the kernel compositions of material_bsdf.h.
#include "shaders/material_bsdf.h"

#include <cmath>

namespace {

// The colour and its map stay apart: out receives the parameter's own colour and the map's shader
// goes to its own slot, so the evaluation interface, which works from the plain colours, never
// sees the texture.
void colour_with_map(orvShader* s, const char* name, float* out, orvShader** map)
{
    orv_shader_read_colour(s, name, out);
    if (map) *map = orv_shader_read_map(s, name);
}

// Roughness, glossy and samples are all overwritten here. The sample count goes by a different
// parameter name from model to model, and the roughness default differs too. A model that needs
// another rule for glossy has to set it after this call.
void glossy_lobe(orvShader* s, orvShader_state& st, const char* samples, float roughness)
{
    st.roughness = orv_shader_read_float(s, "roughness", roughness);
    st.glossy = orv_shader_read_bool(s, "glossy", true);
    st.samples = orv_shader_read_int(s, samples, 8);
}

}  // namespace

// The slots value[], colour2 to colour5 and option[] are shared, and their meaning depends on
// st.model. The builders in material_bsdf.h, model_frame and orv_surface_lobes read the same
// indices, so a slot moved here must move there too. False means the model has no case here and
// the state is left as it came.
bool orv_material_cook(orvShader* s, orvShader_state& st)
{
    switch (st.model) {
    case ORV_MODEL_PAINT:
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        glossy_lobe(s, st, "samples", 0.05f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        return true;
    case ORV_MODEL_METALLIC_PAINT:
        // colour2 metal; value: coverage, metal roughness, flake size, flake visibility.
        colour_with_map(s, "base", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "metal", st.colour2);
        st.value[0] = orv_shader_read_float(s, "metal_coverage", 0.5f);
        st.value[1] = orv_shader_read_float(s, "metal_roughness", 0.3f);
        st.value[2] = orv_shader_read_float(s, "metal_flake_size", 0.001f);
        st.value[3] = orv_shader_read_float(s, "metal_flake_visibility", 0.5f);
        glossy_lobe(s, st, "metal_samples", 0.0f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        return true;
    case ORV_MODEL_TESSAN_PAINT: {
        // colour2..4: the curve's A, B, C (X, Y, Z in red, green, blue).
        orv_shader_read_colour(s, "_A", st.colour2);
        orv_shader_read_colour(s, "_B", st.colour3);
        orv_shader_read_colour(s, "_C", st.colour4);
        glossy_lobe(s, st, "glossy_samples", 0.0f);
        // This must follow glossy_lobe, which has just stored the "glossy" parameter: the coat of
        // this paint is built as glossy whatever the scene says.
        st.glossy = true;
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        // The approximate colour is the face-on one.
        const orvCurve_paint curve{orv_v3(st.colour2), orv_v3(st.colour3), orv_v3(st.colour4)};
        const orvV3 face = orv_curve_paint_colour(curve, 0.24119f);
        // The kernel works from colour2 to colour4 and takes nothing from diffuse, so this colour
        // is only a stand-alone approximation and changing it does not alter the evaluated paint.
        st.diffuse[0] = face.x, st.diffuse[1] = face.y, st.diffuse[2] = face.z;
        return true;
    }
    case ORV_MODEL_GLASS:
        // colour2 the outside medium's transmission.
        colour_with_map(s, "transmission", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "transmission_out", st.colour2);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        // orv_material_dielectric divides ior by ior_out to get the relative index: 1.5 over 1.0
        // gives 1.5. GLASS_SIMPLE and GEM do not read ior_out, so for them the value already in
        // the state is the divisor.
        st.ior_out = orv_shader_read_float(s, "ior_out", 1.0f);
        // The density slot holds "thickness" for this model, but "transparency" for the other
        // three dielectrics.
        st.density = orv_shader_read_float(s, "thickness", 1.0f);
        glossy_lobe(s, st, "glossy_samples", 0.0f);
        // Zero switches dispersion off: the index is shifted only when both the Abbe number and
        // the path's wavelength are above 0.
        st.abbe = orv_shader_read_float(s, "abbe_number", 0.0f);
        st.dispersion_samples = orv_shader_read_int(s, "dispersion_samples", 8);
        // The four dielectrics break instead of returning, so that they reach the clamp after the
        // switch, which keeps dispersion_samples between 1 and 256; a scene value of 0 becomes 1.
        break;
    case ORV_MODEL_GLASS_SIMPLE:
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        st.density = orv_shader_read_float(s, "transparency", 1.0f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        glossy_lobe(s, st, "glossy_samples", 0.0f);
        break;
    case ORV_MODEL_GEM:
        // option[0]: internal culling ("solid").
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        st.ior = orv_shader_read_float(s, "ior", 2.4f);
        st.density = orv_shader_read_float(s, "transparency", 1.0f);
        glossy_lobe(s, st, "glossy_samples", 0.0f);
        st.abbe = orv_shader_read_float(s, "abbe_number", 55.0f);
        st.dispersion_samples = orv_shader_read_int(s, "dispersion_samples", 8);
        st.option[0] = orv_shader_read_bool(s, "solid", true);
        break;
    case ORV_MODEL_LIQUID:
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        st.ior = orv_shader_read_float(s, "ior", 1.33f);
        // With the defaults the relative index is 1.33 / 1.5, about 0.887. It lies below 1 because
        // the liquid is taken to sit against a denser medium such as its glass.
        st.ior_out = orv_shader_read_float(s, "ior_out", 1.5f);
        st.density = orv_shader_read_float(s, "transparency", 1.0f);
        // Liquids have no roughness parameter, and orv_material_dielectric ignores both roughness
        // and glossy for this model.
        st.glossy = false;
        break;
    case ORV_MODEL_WINDOW_GLASS:
        colour_with_map(s, "transmission", st.diffuse, &st.diffuse_map);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        st.twosided = orv_shader_read_bool(s, "two sided", true);
        return true;
    case ORV_MODEL_THINFILM:
        // value[0]: thickness in nm.
        st.ior = orv_shader_read_float(s, "ior", 1.4f);
        st.value[0] = orv_shader_read_float(s, "thickness", 500.0f);
        // The film's kernel is built from the index and the thickness alone; white is just the
        // colour reported for it.
        st.diffuse[0] = st.diffuse[1] = st.diffuse[2] = 1.0f;
        return true;
    case ORV_MODEL_ANISOTROPIC:
        // value: roughness x, roughness y, angle (degrees), tangent mode.
        colour_with_map(s, "diffuse", st.diffuse, &st.diffuse_map);
        colour_with_map(s, "specular", st.specular, &st.specular_map);
        st.value[0] = orv_shader_read_float(s, "roughness_x", 0.1f);
        st.value[1] = orv_shader_read_float(s, "roughness_y", 0.4f);
        st.value[2] = orv_shader_read_float(s, "angle", 0.0f);
        // The value array holds floats, so the integer mode is converted; small integers survive
        // this exactly.
        st.value[3] = float(orv_shader_read_int(s, "mode", 0));
        // glossy_lobe is not used because there are two roughnesses and no glossy switch;
        // orv_material_anisotropic treats both axes as glossy.
        st.samples = orv_shader_read_int(s, "glossy_samples", 8);
        return true;
    case ORV_MODEL_ADVANCED:
        // colour2 specular transmission, colour3 diffuse transmission; value: transmission
        // roughness, opacity mode, alpha; option[0]: alpha from the colour map.
        colour_with_map(s, "diffuse", st.diffuse, &st.diffuse_map);
        colour_with_map(s, "specular", st.specular, &st.specular_map);
        orv_shader_read_colour(s, "specular_transmission", st.colour2);
        orv_shader_read_colour(s, "diffuse_transmission", st.colour3);
        orv_shader_read_colour(s, "ambient", st.emission);
        glossy_lobe(s, st, "glossy_samples", 0.0f);
        // Read a second time because glossy_lobe defaults to true, while this model is not glossy
        // unless the scene asks for it. Moving this above the call would lose the false default.
        st.glossy = orv_shader_read_bool(s, "glossy", false);
        st.value[0] = orv_shader_read_float(s, "roughness_transmission", 0.0f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        // When false, orv_material_advanced sets the coat's index to 0 after building it, in place
        // of the clamped ior.
        st.fresnel = orv_shader_read_bool(s, "fresnel", true);
        st.option[0] = orv_shader_read_bool(s, "use_diffuse_map_alpha", false);
        st.value[1] = float(orv_shader_read_int(s, "opacity_mode", 0));
        // Alpha becomes the weight of the pass-through kernel: 0.25 lets 75 percent of the light
        // go straight on. It is clamped to [0, 1] where it is used, not here.
        st.value[2] = orv_shader_read_float(s, "alpha", 1.0f);
        return true;
    case ORV_MODEL_TRANSLUCENT:
        // colour2 transmission, colour3 texture colour; value: translucency, specularity.
        colour_with_map(s, "diffuse", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "transmission", st.colour2);
        orv_shader_read_colour(s, "texture_color", st.colour3);
        colour_with_map(s, "specular_color", st.specular, &st.specular_map);
        // Translucency shares the light between the two sides: at 0.5, half of diffuse times
        // colour3 is reflected and half of colour2 is transmitted.
        st.value[0] = orv_shader_read_float(s, "translucency", 0.5f);
        st.value[1] = orv_shader_read_float(s, "specularity", 0.5f);
        glossy_lobe(s, st, "samples", 0.1f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        st.option[0] = orv_shader_read_bool(s, "global illumination", true);
        return true;
    case ORV_MODEL_VELVET:
        // colour2 sheen; value: backscatter, edginess.
        colour_with_map(s, "diffuse", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "sheen", st.colour2);
        glossy_lobe(s, st, "glossy_samples", 0.5f);
        st.value[0] = orv_shader_read_float(s, "backscatter", 0.5f);
        // Edginess divides the sheen's roughness by 1 + 0.1 × edginess, so the defaults give 0.5 /
        // 1.5, about 0.33. Values above 20 have no further effect.
        st.value[1] = orv_shader_read_float(s, "edginess", 5.0f);
        return true;
    case ORV_MODEL_LEATHER:
        // colour2 second colour; value: specularity, bumpiness, grain scale.
        colour_with_map(s, "color1", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "color2", st.colour2);
        // Used as a grey coat tint, clamped to [0, 1]. The coat's index is fixed at 1.5 in
        // orv_with_material_bsdf, which is why no "ior" is read.
        st.value[0] = orv_shader_read_float(s, "specularity", 0.3f);
        glossy_lobe(s, st, "glossy_samples", 0.4f);
        st.value[1] = orv_shader_read_float(s, "bumpiness", 1.0f);
        st.value[2] = orv_shader_read_float(s, "scale", 0.01f);
        return true;
    case ORV_MODEL_SURFGRAIN:
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        glossy_lobe(s, st, "samples", 0.2f);
        st.ior = orv_shader_read_float(s, "ior", 1.5f);
        return true;
    case ORV_MODEL_EMISSIVE: {
        // value[0] intensity; option[0] alpha from the colour map.
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        st.value[0] = std::max(0.0f, orv_shader_read_float(s, "intensity", 1.0f));
        // Negative channels are cut to 0 but bright ones are kept: intensity 2 with colour (0.5,
        // -0.1, 1.5) emits (1, 0, 3). The map is not applied to this value.
        for (int k = 0; k < 3; ++k) st.emission[k] = st.value[0] * std::max(0.0f, st.diffuse[k]);
        st.twosided = orv_shader_read_bool(s, "twosided", false);
        st.visible_to_eye = orv_shader_read_bool(s, "visible to the eye", true);
        st.visible_in_reflections = orv_shader_read_bool(s, "visible in reflections", true);
        st.visible_in_shadows = orv_shader_read_bool(s, "visible in shadows", true);
        st.option[0] = orv_shader_read_bool(s, "use_color_map_alpha", false);
        st.samples = orv_shader_read_int(s, "samples", 8);
        return true;
    }
    case ORV_MODEL_TOON:
        // colour2 contour colour; value: contour angle, contour width, contour quality,
        // shadow multiplier; option: width in pixels, outline, interior edges, material
        // contour, environment shadows.
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        // To the evaluation interface a toon surface is a plain Lambert of the main colour; none
        // of the contour settings enter its kernel.
        orv_shader_read_colour(s, "contour color", st.colour2);
        st.value[0] = orv_shader_read_float(s, "contour angle", 60.0f);
        st.value[1] = orv_shader_read_float(s, "contour width", 1.0f);
        st.value[2] = float(orv_shader_read_int(s, "contour quality", 1));
        st.value[3] = orv_shader_read_float(s, "shadow multiplier", 1.0f);
        st.option[0] = orv_shader_read_bool(s, "contour width is in pixels", true);
        st.option[1] = orv_shader_read_bool(s, "outline contour", true);
        st.option[2] = orv_shader_read_bool(s, "interior edge contour", true);
        st.option[3] = orv_shader_read_bool(s, "material contour", true);
        st.option[4] = orv_shader_read_bool(s, "environment shadows", true);
        return true;
    case ORV_MODEL_XRAY:
        colour_with_map(s, "color", st.diffuse, &st.diffuse_map);
        return true;
    case ORV_MODEL_WIREFRAME:
        // value[0] width; colour2 wire, colour3 base transmission, colour4 back base,
        // colour5 back wire.
        st.value[0] = orv_shader_read_float(s, "width", 1.0f);
        // The interface's plain material is never on a wire and never seen from the back, so
        // orv_surface_eval and orv_surface_sample see the base colour and base transmission, not
        // the wire colours.
        orv_shader_read_colour(s, "wire_color", st.colour2);
        colour_with_map(s, "base_color", st.diffuse, &st.diffuse_map);
        orv_shader_read_colour(s, "base_transmission", st.colour3);
        orv_shader_read_colour(s, "backside_base_color", st.colour4);
        orv_shader_read_colour(s, "backside_wire_color", st.colour5);
        return true;
    case ORV_MODEL_CUTAWAY:
        // There is nothing to read, but true still marks the model as one handled here.
        return true;
    default:
        return false;
    }
    // The dielectrics: their approximate colour is that of the light they let through.
    st.dispersion_samples = std::clamp(st.dispersion_samples, 1, 256);
    return true;
}

// ---- the evaluation interface ------------------------------------------------------------------

namespace {

// Local directions have z along the normal, which need not arrive with unit length.
orvFrame model_frame(const orvShader_state* st, const float* n)
{
    orvFrame f = orvFrame::from_normal(orv_normalize(orvV3(n[0], n[1], n[2])));
    // The test on the model is essential: value[2] is an angle in degrees only here, while
    // ORV_MODEL_ADVANCED, for one, keeps its alpha in that slot.
    if (st->model == ORV_MODEL_ANISOTROPIC) f = orv_frame_rotated(f, st->value[2] * ORV_PI / 180.0f);
    return f;
}

}  // namespace

// Both directions point away from the surface, so a transmitted wi lies on the far side from wo.
// The colours are unmapped and no wavelength is set, so dispersion plays no part. f_cos already
// includes the cosine, and pdf is returned separately.
void orv_surface_eval(const orvShader_state* st, const float* n, const float* wo, const float* wi, float* f_cos,
                      float* pdf)
{
    const orvFrame fr = model_frame(st, n);
    const orvV3 o = fr.to_local(orvV3(wo[0], wo[1], wo[2])), i = fr.to_local(orvV3(wi[0], wi[1], wi[2]));
    orvV3 f(0.0f);
    float p = 0.0f;
    // Each model has its own kernel type, so the generic lambda is instantiated for every one and
    // hands its results back through captured variables.
    orv_with_material_bsdf(st, orv_material_plain(st), [&](const auto& m) {
        // Transmitted directions have a negative z, so the absolute value is needed: z = -0.5
        // scales by 0.5.
        f = orv_bsdf_eval(m, o, i) * std::fabs(i.z);
        p = orv_bsdf_pdf(m, o, i);
    });
    f_cos[0] = f.x, f_cos[1] = f.y, f_cos[2] = f.z;
    *pdf = p;
}

// Use weight as it stands rather than dividing by pdf: the pass-through kernel, for example,
// returns weight 1 with pdf 0 and delta set. When the result is false, none of the outputs has
// been written.
bool orv_surface_sample(const orvShader_state* st, const float* n, const float* wo, float u1, float u2, float u3,
                        float* wi, float* weight, float* pdf, bool* delta)
{
    const orvFrame fr = model_frame(st, n);
    const orvV3 o = fr.to_local(orvV3(wo[0], wo[1], wo[2]));
    const float u[3] = {u1, u2, u3};
    orvBsdf_sample s;
    bool ok = false;
    orv_with_material_bsdf(st, orv_material_plain(st), [&](const auto& m) { ok = orv_bsdf_sample(m, o, u, s); });
    if (!ok) return false;
    const orvV3 w = fr.to_world(s.wi);
    wi[0] = w.x, wi[1] = w.y, wi[2] = w.z;
    weight[0] = s.weight.x, weight[1] = s.weight.y, weight[2] = s.weight.z;
    *pdf = s.pdf;
    *delta = s.delta;
    return true;
}

void orv_surface_albedo(const orvShader_state* st, const float* n, const float* wo, int samples, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (samples < 1) return;
    // Stratified in the two direction numbers, the lobe choice scrambled by a fixed sequence.
    const int side = std::max(1, int(std::sqrt(double(samples))));
    // The count is rounded down to a square grid: 8 samples give a side of 2 and 4 draws, 10 give
    // 9. The side is at least 1, so the division at the end is never by zero.
    const int total = side * side;
    double sum[3] = {0, 0, 0};
    for (int a = 0; a < side; ++a)
        for (int b = 0; b < side; ++b) {
            // Fractional parts of golden-ratio multiples: 0, 0.618, 0.236 and so on. Nothing is
            // random, so the same arguments repeat the same estimate.
            const float u0 = std::fmod((a * side + b) * 0.6180339887f, 1.0f);
            float wi[3], w[3], pdf;
            bool delta;
            // A failed draw adds nothing but still counts in total, as light that is absorbed:
            // three weights of 1 and one failure average 0.75.
            if (!orv_surface_sample(st, n, wo, u0, (a + 0.5f) / side, (b + 0.5f) / side, wi, w, &pdf, &delta)) continue;
            for (int k = 0; k < 3; ++k) sum[k] += w[k];
        }
    for (int k = 0; k < 3; ++k) out[k] = float(sum[k] / total);
}

// The mask comes from the cooked parameters without a hit, and has to agree with the kernels
// chosen in orv_with_material_bsdf. A model added there but not here would report no lobes at all.
int orv_surface_lobes(const orvShader_state* st)
{
    switch (st->model) {
    case ORV_MODEL_DIFFUSE:
    case ORV_MODEL_PLASTIC:
    case ORV_MODEL_METAL:
    case ORV_MODEL_GROUND:
    case ORV_MODEL_PAINT:
    case ORV_MODEL_METALLIC_PAINT:
    case ORV_MODEL_TESSAN_PAINT:
    case ORV_MODEL_ANISOTROPIC:
    case ORV_MODEL_VELVET:
    case ORV_MODEL_LEATHER:
    case ORV_MODEL_SURFGRAIN:
    case ORV_MODEL_TOON: return ORV_LOBE_REFLECT;
    case ORV_MODEL_GLASS:
    case ORV_MODEL_GLASS_SIMPLE:
    case ORV_MODEL_GEM:
    case ORV_MODEL_LIQUID: {
        // Whether the interface is smooth depends on the cooked roughness, so rough glass reports
        // the same two sides without the delta-only flag.
        const orvDielectric d = orv_material_dielectric(st, 0.0f);
        return ORV_LOBE_REFLECT | ORV_LOBE_TRANSMIT | (orv_dielectric_smooth(d) ? ORV_LOBE_DELTA_ONLY : 0);
    }
    case ORV_MODEL_WINDOW_GLASS:
    case ORV_MODEL_THINFILM: return ORV_LOBE_REFLECT | ORV_LOBE_TRANSMIT | ORV_LOBE_DELTA_ONLY;
    case ORV_MODEL_TRANSLUCENT: return ORV_LOBE_REFLECT | ORV_LOBE_TRANSMIT;
    case ORV_MODEL_ADVANCED: {
        // Any one source of transmission is enough: with both colours black, an alpha of 0.9 still
        // sets the flag, because a tenth of the light passes straight through.
        const bool through = orv_max_component(orv_v3(st->colour2)) > 0.0f ||
                             orv_max_component(orv_v3(st->colour3)) > 0.0f || st->value[2] < 1.0f;
        return ORV_LOBE_REFLECT | (through ? ORV_LOBE_TRANSMIT : 0);
    }
    case ORV_MODEL_WIREFRAME:
        return ORV_LOBE_REFLECT | (orv_max_component(orv_v3(st->colour3)) > 0.0f ? ORV_LOBE_TRANSMIT : 0);
    case ORV_MODEL_XRAY:
    case ORV_MODEL_CUTAWAY: return ORV_LOBE_TRANSMIT | ORV_LOBE_DELTA_ONLY;
    default: return 0;
    }
}

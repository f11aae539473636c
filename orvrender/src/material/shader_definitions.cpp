// The built-in shader definitions (names, labels and parameter tables with defaults and
// help tags) and the registry that lays their parameter blocks out. Rendering of these
// shaders lives in the shading modules; parsing, writing and the material editor need only
// what is here.
#include "material/shader_registry.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Short names keep the tables below readable. FA is a float element type with the array bit added,
// and type_size tests that bit before it looks at the element type.
constexpr int C = ORV_TYPE_COLOR, F = ORV_TYPE_FLOAT, I = ORV_TYPE_INT, B = ORV_TYPE_BOOL, T = ORV_TYPE_TEXT,
              S = ORV_TYPE_SHADER, M = ORV_TYPE_MATRIX, SL = ORV_TYPE_SHADER_LIST,
              FA = ORV_TYPE_ARRAY | ORV_TYPE_FLOAT;

// One row of a parameter table. The rows are written as brace lists in this member order, and most
// of them stop after help, so alias and role fall back to a value with storage of its own. A new
// member belongs at the end, or the existing lists would fill the wrong fields.
struct Par {
    int type;
    const char* name;
    const char* value;   // default as text: numbers separated by blanks, or the text
    // Not only display text: registry() searches it for the texture and bump tags to decide
    // whether the parameter takes a sub-shader, and add_common_parameters searches it for the
    // colour and specular tags. Editing a tag here therefore changes behaviour as well as the
    // wording.
    const char* help;
    // The index must be smaller than that of the row itself, because registry() copies the
    // description of the shared parameter out of the table it is still filling. -1 means the row
    // gets storage of its own.
    int alias = -1;      // index of the parameter whose storage this one shares
    int role = ORV_PARAMETER_OWN;
};

// A definition before layout. The position of a row in params is the parameter index used
// throughout: the description table, the default texts and the roles are filled in the same order.
struct Def {
    const char* name;
    const char* label;
    // Holds an orvShader_kind value. MATERIAL makes registry() append the common colour, specular
    // and roughness names, and orv_shader_is_emitter tests for LIGHT.
    int kind;
    std::vector<Par> params;
};

// Help texts shared by many rows. The -color- and -specular- tags mark the main colour and the
// specular colour of a material, so a definition should carry each of them on one colour only: the
// search takes the first match.
const char* colour_help = "Colour -color- -tex-";
const char* specular_help = "Specular colour -specular- -tex-";
const char* rough_help = "Roughness -tex- -limits,0,1-";
const char* samples_help = "Glossy samples -spin,1,256,1- -adv-";

// Builds the rows for image textures. Both variants begin with the same placement rows, so those
// have equal indices in colour and bump textures; only the tail differs.
std::vector<Par> texture_params(bool with_colour)
{
    // The matrix row has no default text because apply_defaults fills matrices without reading
    // one. The booleans are written as 0 or 1 since their defaults go through the same number
    // parser as the floats.
    std::vector<Par> p = {
        {T, "texture", "", "Image file"},
        {F, "scale_u", "1", "Horizontal scale (negative flips) -spin,-1000,1000,0.01-"},
        {F, "scale_v", "1", "Vertical scale (negative flips) -spin,-1000,1000,0.01-"},
        {F, "shift_u", "0", "Horizontal shift"},
        {F, "shift_v", "0", "Vertical shift"},
        {F, "angle", "0", "Rotation in degrees -spin,-360,360,1-"},
        {B, "wrap", "1", "Repeat the image"},
        {F, "dpi", "0", "Dots per inch -adv-"},
        {I, "project", "3", "Projection -limits,0,11-"},
        {M, "transform_obj_to_uv", "", "Object to texture space -noshow-"},
        {B, "sync", "0", "Keep in step with the colour map -adv-"},
    };
    // A colour texture gets rows that adjust the image and a fallback colour. A bump or normal map
    // gets just a height, whose help carries the bump tag.
    if (with_colour) {
        p.push_back({B, "modulate", "0", "Multiply by the material colour"});
        p.push_back({F, "color_scale", "1", "Brightness -noshow-"});
        p.push_back({F, "texture_depth", "1", "Depth -adv-"});
        p.push_back({F, "contrast", "1", "Contrast -limits,0,10-"});
        p.push_back({B, "two_sided", "0", "Both sides -adv-"});
        p.push_back({B, "disabled", "0", "Disabled -noshow-"});
        p.push_back({C, "default_color", "0.5 0.5 0.5", "Colour without an image -noshow-"});
    } else {
        p.push_back({F, "bump_scale", "1", "Bump height -spin,-100,100,0.01- -bump-"});
    }
    return p;
}

// Puts the rows shared by the procedural textures in front of the ones the caller passes. The
// transform, sync and first colour are thus parameters 0, 1 and 2, and the caller's rows start at
// 3: in orv_wood, color2 is 3 and scale is 4.
std::vector<Par> procedural(std::vector<Par> own)
{
    std::vector<Par> p = {
        {M, "transform_obj_to_uv", "", "Object to texture space -noshow-"},
        {B, "sync", "0", "Keep in step with the colour map -adv-"},
        {C, "color1", "0.8 0.8 0.8", "First colour -color-"},
    };
    p.insert(p.end(), own.begin(), own.end());
    return p;
}

// A change of material type carries the diffuse colour ("diffuse", "base" and "color"), the
// specular colour and, except on glass, the roughness over to the new shader. Every material
// shader takes all of them: a missing name shares the storage of the shader's own colour map or
// specular colour, and where the model has no such value it is kept (hidden, never written)
// so that changing the type back restores it within the session.
void add_common_parameters(Def& d)
{
    // Returns the index of the first row that satisfies match, or -1. It looks at d.params afresh
    // on each call, so it also sees the rows that add() has appended in the meantime.
    auto find = [&](auto&& match) -> int {
        for (std::size_t i = 0; i < d.params.size(); ++i)
            if (match(d.params[i])) return static_cast<int>(i);
        return -1;
    };
    // Exact comparison, so "base_color" does not count as "base" and show_wireframe still gets a
    // "base" entry that shares the storage of its base_color.
    auto named = [&](const char* name) { return find([&](const Par& p) { return !std::strcmp(p.name, name); }); };
    // Finds the main colour by its help tag rather than by name, since the name differs between
    // shaders: "transmission" in orv_glass, "base" in metallic_paint. Rows that are aliases
    // themselves are skipped, so an alias points directly at a row with storage.
    auto tagged = [&](const char* tag) {
        return find([&](const Par& p) { return p.type == C && p.alias < 0 && std::strstr(p.help, tag); });
    };
    // Makes sure the material has a parameter of this name. An existing one is left alone;
    // otherwise the name becomes an alias of primary, or, when primary is -1, a kept value with
    // storage of its own and the given default.
    auto add = [&](int type, const char* name, int primary, const char* value) {
        // Without this test a second row of the same name would be appended which lookup by name,
        // stopping at the first match, could not reach.
        if (named(name) >= 0) return;
        // The alias repeats the default text of its primary. This matters because apply_defaults
        // walks through the aliases too and writes the shared storage once more; a different text
        // here would replace the primary's default.
        if (primary >= 0)
            d.params.push_back({type, name, d.params[primary].value, "Shared with another name -hide-", primary,
                                ORV_PARAMETER_ALIAS});
        else
            d.params.push_back({type, name, value, "Kept for a change of material type -hide-", -1, ORV_PARAMETER_KEPT});
    };
    // In orv_plastic this finds "diffuse" at index 0. Its nine own rows are then followed by
    // "base" at 9 and "color" at 10, both aliases of 0, while specular and roughness are already
    // there and add nothing.
    int colour = tagged(ORV_TAG_COLOR);
    // The order counts when there is no tagged colour: the first name that has to be added,
    // normally "diffuse", becomes the storage for the ones after it.
    for (const char* name : {"diffuse", "base", "color"}) {
        add(C, name, colour, "0.8 0.8 0.8");
        // After a kept colour has been added, the remaining names share it instead of getting
        // separate values. orv_thinfilm has two rows of its own, so "diffuse" is kept at index 2,
        // and "base" at 3 and "color" at 4 are aliases of 2.
        if (colour < 0) colour = named(name);
    }
    // The tagged colour may have another name: in orv_velvet "specular" shares the storage of
    // "sheen", in orv_translucent that of "specular_color". Metal has no such colour and keeps a
    // black one.
    add(C, "specular", tagged(ORV_TAG_SPECULAR), "0 0 0");
    // The test is on the name, so it matches orv_glass, orv_window_glass and orv_glass_simple. Two
    // of these list a roughness themselves; only orv_window_glass ends up without one. orv_liquid
    // does not match and receives a kept roughness. The primary is -1 because roughness is not
    // looked up by tag.
    if (!std::strstr(d.name, "glass")) add(F, "roughness", -1, "0");
}

// Returns the tables as written, before the common names are appended to the materials. The order
// of the entries becomes the index accepted by orv_builtin_definition_at, and the order of the
// rows the parameter index, so inserting in the middle shifts the numbers behind it.
std::vector<Def> build_definitions()
{
    using K = orvShader_kind;
    // Definition and parameter names are lookup keys compared character by character, so blanks
    // and underscores count: "two sided" and "twosided" are different names. The strings are
    // literals, which lets the registry keep plain pointers to them.
    return {
        {"orv_diffuse", "Diffuse", K::MATERIAL, {{C, "diffuse", "0.8 0.8 0.8", colour_help}}},
        {"orv_plastic", "Plastic", K::MATERIAL,
         {{C, "diffuse", "0.8 0.8 0.8", colour_help}, {C, "specular", "0.2 0.2 0.2", specular_help},
          {F, "roughness", "0.1", rough_help}, {I, "glossy_samples", "8", samples_help},
          {B, "glossy", "1", "Glossy reflection"}, {C, "diffuse_transmission", "0 0 0", "Diffuse transmission -adv-"},
          {C, "specular_transmission", "0 0 0", "Specular transmission -adv-"}, {F, "ior", "1.5", "Refractive index -limits,1,4-"},
          {B, "fresnel", "1", "Fresnel reflection"}}},
        {"orv_metal", "Metal", K::MATERIAL,
         {{C, "color", "0.9 0.9 0.9", colour_help}, {F, "roughness", "0.1", rough_help},
          {B, "glossy", "1", "Glossy reflection"}, {I, "glossy_samples", "8", samples_help}}},
        {"orv_paint", "Paint", K::MATERIAL,
         {{C, "color", "0.8 0.1 0.1", colour_help}, {F, "roughness", "0.05", rough_help},
          {I, "samples", "8", samples_help}, {B, "glossy", "0", "Glossy coat"}, {F, "ior", "1.5", "Refractive index -limits,1,4-"}}},
        {"metallic_paint", "Metallic Paint", K::MATERIAL,
         {{C, "base", "0.1 0.2 0.6", colour_help}, {C, "metal", "0.9 0.9 0.9", "Flake colour"},
          {F, "metal_coverage", "0.5", "Flake coverage -limits,0,1-"}, {F, "metal_roughness", "0.3", "Flake roughness -limits,0,1-"},
          {I, "metal_samples", "8", samples_help}, {F, "roughness", "0", rough_help}, {B, "glossy", "0", "Glossy coat"},
          {F, "ior", "1.5", "Coat refractive index -limits,1,4-"}, {F, "metal_flake_size", "0.001", "Flake size -adv-"},
          {F, "metal_flake_visibility", "0.5", "Flake visibility -limits,0,1-"}}},
        {"tessan_paint", "Pendrel Paint", K::MATERIAL,
         {{C, "_A", "0 0 0", "Curve amplitude (X, Y, Z)"}, {C, "_B", "0 0 0", "Curve decay (X, Y, Z)"},
          {C, "_C", "0.2 0.2 0.2", "Curve offset (X, Y, Z)"}, {B, "_set", "0", "Coefficients set by the colour tweaker"},
          {F, "roughness", "0", rough_help}, {F, "ior", "1.5", "Coat refractive index -limits,1,4-"},
          {I, "glossy_samples", "8", samples_help}}},
        {"orv_glass", "Dielectric", K::MATERIAL,
         {{C, "transmission", "1 1 1", "Transmission colour -color- -tex-"}, {F, "ior", "1.5", "Refractive index -limits,1,4-"},
          {C, "transmission_out", "1 1 1", "Outside transmission -adv-"}, {F, "ior_out", "1", "Outside refractive index -adv-"},
          {F, "thickness", "1", "Color Density"}, {F, "roughness", "0", rough_help}, {I, "glossy_samples", "8", samples_help},
          {B, "glossy", "0", "Glossy refraction"}, {F, "abbe_number", "0", "Abbe number (0 = no dispersion) -adv-"},
          {I, "dispersion_samples", "8", "Dispersion samples -adv-"}}},
        {"orv_window_glass", "Glass", K::MATERIAL,
         {{C, "transmission", "1 1 1", "Transmission colour -color- -tex-"}, {F, "ior", "1.5", "Refractive index -limits,1,4-"},
          {B, "two sided", "1", "Both sides"}}},
        {"orv_glass_simple", "Solid Glass", K::MATERIAL,
         {{C, "color", "1 1 1", "Colour -color- -tex-"}, {F, "transparency", "1", "Color Density"},
          {F, "ior", "1.5", "Refractive index -limits,1,4-"}, {F, "roughness", "0", rough_help},
          {I, "glossy_samples", "8", samples_help}, {B, "glossy", "0", "Glossy refraction"}}},
        {"orv_gem", "Gem", K::MATERIAL,
         {{C, "color", "1 1 1", "Colour -color- -tex-"}, {F, "ior", "2.4", "Refractive index -limits,1,4-"},
          {F, "transparency", "1", "Color Density"}, {F, "roughness", "0", rough_help}, {I, "glossy_samples", "8", samples_help},
          {B, "glossy", "0", "Glossy refraction"}, {F, "abbe_number", "55", "Abbe number -adv-"},
          {I, "dispersion_samples", "8", "Dispersion samples -adv-"}, {B, "solid", "1", "Internal Culling"}}},
        {"orv_liquid", "Liquid", K::MATERIAL,
         {{C, "color", "1 1 1", "Colour -color- -tex-"}, {F, "ior", "1.33", "Refractive index -limits,1,4-"},
          {F, "ior_out", "1.5", "Container refractive index"}, {F, "transparency", "1", "Color Density"}}},
        {"orv_thinfilm", "Thin Film", K::MATERIAL,
         {{F, "ior", "1.4", "Film refractive index -limits,1,4-"}, {F, "thickness", "500", "Thickness in nm -spin,0,5000,1-"}}},
        {"orv_anisotropic", "Anisotropic", K::MATERIAL,
         {{C, "diffuse", "0.2 0.2 0.2", colour_help}, {C, "specular", "0.8 0.8 0.8", specular_help},
          {F, "roughness_x", "0.1", "Roughness along the tangent -limits,0,1-"},
          {F, "roughness_y", "0.4", "Roughness across the tangent -limits,0,1-"}, {F, "angle", "0", "Tangent angle -spin,-360,360,1-"},
          {I, "mode", "0", "Tangent source (0 uv, 1 radial)"}, {I, "glossy_samples", "8", samples_help}}},
        {"orv_advanced", "Advanced", K::MATERIAL,
         {{C, "diffuse", "0.8 0.8 0.8", colour_help}, {C, "specular", "0 0 0", specular_help},
          {C, "specular_transmission", "0 0 0", "Specular transmission -adv-"},
          {C, "diffuse_transmission", "0 0 0", "Diffuse transmission -adv-"}, {C, "ambient", "0 0 0", "Ambient -adv-"},
          {F, "roughness", "0", rough_help}, {F, "roughness_transmission", "0", "Transmission roughness -adv-"},
          {F, "ior", "1.5", "Refractive index -limits,1,4-"}, {B, "fresnel", "1", "Fresnel reflection"},
          {B, "glossy", "0", "Glossy reflection"}, {I, "glossy_samples", "8", samples_help},
          {B, "use_diffuse_map_alpha", "0", "Alpha from the colour map"}, {I, "opacity_mode", "0", "Opacity mode -adv-"},
          {F, "alpha", "1", "Opacity -limits,0,1-"}}},
        {"orv_general", "General", K::MATERIAL,
         {{C, "diffuse", "0.8 0.8 0.8", colour_help}, {C, "specular", "0 0 0", specular_help},
          {C, "specular_transmission", "0 0 0", "Specular transmission"},
          {C, "diffuse_transmission", "0 0 0", "Diffuse transmission"}, {C, "ambient", "0 0 0", "Ambient"},
          {F, "roughness", "0", rough_help}, {F, "roughness_transmission", "0", "Transmission roughness"},
          {F, "ior", "1.5", "Refractive index -limits,1,4-"}, {B, "fresnel", "1", "Fresnel reflection"},
          {B, "glossy", "0", "Glossy reflection"}, {I, "glossy_samples", "8", samples_help},
          {B, "use_diffuse_map_alpha", "0", "Alpha from the colour map"}, {I, "opacity_mode", "0", "Opacity mode"},
          {F, "alpha", "1", "Opacity -limits,0,1-"}}},
        {"orv_translucent", "Translucent", K::MATERIAL,
         {{C, "diffuse", "0.8 0.8 0.8", colour_help}, {C, "transmission", "0.5 0.5 0.5", "Transmission -tex-"},
          {F, "translucency", "0.5", "Translucency -limits,0,1-"}, {F, "specularity", "0.5", "Specularity -limits,0,1-"},
          {C, "texture_color", "1 1 1", "Texture colour -adv-"}, {C, "specular_color", "1 1 1", specular_help},
          {F, "roughness", "0.1", rough_help}, {F, "ior", "1.5", "Refractive index -limits,1,4-"},
          {I, "samples", "8", samples_help}, {B, "global illumination", "1", "Global illumination -adv-"}}},
        {"orv_velvet", "Velvet", K::MATERIAL,
         {{C, "diffuse", "0.5 0.1 0.1", colour_help}, {C, "sheen", "1 1 1", "Sheen colour -specular-"},
          {F, "roughness", "0.5", rough_help}, {F, "backscatter", "0.5", "Backscatter -limits,0,1-"},
          {F, "edginess", "5", "Edginess -spin,0,20,0.1-"}, {I, "glossy_samples", "8", samples_help}}},
        {"orv_leather", "Leather", K::MATERIAL,
         {{C, "color1", "0.3 0.15 0.05", "First colour -color- -tex-"}, {C, "color2", "0.2 0.1 0.03", "Second colour"},
          {F, "specularity", "0.3", "Specularity -limits,0,1-"}, {F, "roughness", "0.4", rough_help},
          {I, "glossy_samples", "8", samples_help}, {F, "bumpiness", "1", "Bumpiness -bump-"}, {F, "scale", "0.01", "Grain scale"}}},
        {"orv_surfgrain_plastic", "Surfgrain Plastic", K::MATERIAL,
         {{C, "color", "0.8 0.8 0.8", colour_help}, {F, "roughness", "0.2", rough_help},
          {F, "ior", "1.5", "Refractive index -limits,1,4-"}, {I, "samples", "8", samples_help}}},
        {"orv_emissive", "Emissive", K::LIGHT,
         {{F, "intensity", "1", "Intensity -spin,0,100000,0.1-"}, {C, "color", "1 1 1", "Colour -color- -tex- -kelvin-"},
          {B, "twosided", "0", "Both sides"}, {B, "visible to the eye", "1", "Seen by the camera"},
          {B, "visible in reflections", "1", "Seen in reflections"}, {B, "visible in shadows", "1", "Casts shadows"},
          {B, "use_color_map_alpha", "0", "Alpha from the colour map"}, {I, "samples", "8", "Samples -adv-"}}},
        {"orv_constant", "Flat", K::MATERIAL, {{C, "color", "0.8 0.8 0.8", colour_help}}},
        {"orv_toon", "Toon", K::MATERIAL,
         {{C, "color", "0.8 0.8 0.8", colour_help}, {C, "contour color", "0 0 0", "Contour colour"},
          {F, "contour angle", "60", "Contour angle"}, {F, "contour width", "1", "Contour width"},
          {I, "contour quality", "1", "Contour quality"}, {B, "contour width is in pixels", "1", "Width in pixels"},
          {B, "outline contour", "1", "Outline contour"}, {B, "interior edge contour", "1", "Interior edges"},
          {B, "material contour", "1", "Material contour"}, {B, "environment shadows", "1", "Environment shadows"},
          {F, "shadow multiplier", "1", "Shadow multiplier"}}},
        {"orv_xray", "Xray", K::MATERIAL, {{C, "color", "0.2 0.5 1", colour_help}}},
        {"show_wireframe", "Wireframe", K::MATERIAL,
         {{F, "width", "1", "Wire width"}, {C, "wire_color", "0 0 0", "Wire colour"}, {C, "base_color", "1 1 1", colour_help},
          {C, "base_transmission", "0 0 0", "Base transmission colour"}, {C, "backside_base_color", "0.8 0.8 0.8", "Back base colour"},
          {C, "backside_wire_color", "0.2 0.2 0.2", "Back wire colour"}}},
        {"orv_ground", "Ground", K::MATERIAL,
         {{C, "shadow_color", "0 0 0", "Shadow colour"}, {C, "specular", "0 0 0", specular_help},
          {F, "roughness", "0", rough_help}, {I, "samples", "8", samples_help}, {B, "clip", "0", "Hide geometry below the ground"},
          {F, "ior", "1.5", "Refractive index -limits,1,4-"}}},
        {"orv_cutaway", "Cut Away", K::MATERIAL, {}},
        {"orv_point_light", "Point Light Diffuse", K::LIGHT,
         {{C, "color", "1 1 1", "Colour -kelvin-"}, {F, "power", "100", "Power in watts"}, {B, "lumen", "0", "Power is luminous flux"}}},
        {"orv_ies_light", "Point Light IES Profile", K::LIGHT,
         {{T, "file", "", "IES file"}, {C, "color", "1 1 1", "Colour -kelvin-"}, {F, "multiplier", "1", "Multiplier"}}},
        {"orv_mesh_light", "Area Light Diffuse", K::LIGHT,
         {{C, "color", "1 1 1", "Colour -kelvin-"}, {F, "power", "100", "Power in watts"}, {B, "lumen", "0", "Power is luminous flux"},
          {B, "apply to front of geometry", "1", "Emit from the front faces"},
          {B, "apply to back of geometry", "0", "Emit from the back faces"},
          {B, "visible to the eye", "1", "Seen by the camera"}, {B, "visible in reflections", "1", "Seen in reflections"},
          {B, "visible in shadows", "1", "Casts shadows"}, {B, "visible in caustics", "1", "Seen in caustics"},
          {I, "samples", "8", "Samples -adv-"}}},
        {"orv_composite", "Composite", K::MATERIAL,
         {{SL, "shaders", "", "Labels, root last -noshow-"}, {B, "opacity_map", "0", "First entry is an opacity map"}}},
        {"orv_bumpmap", "Bump Map", K::MATERIAL,
         {{S, "bumpmap", "", "Bump texture -bump-"}, {S, "shader", "", "Material under the bump"}}},
        {"texture_rgb", "Texture", K::TEXTURE, texture_params(true)},
        {"texture_rgba", "Texture with Alpha", K::TEXTURE, texture_params(true)},
        {"texture_bumpmap_normal", "Bump Map Texture", K::TEXTURE, texture_params(false)},
        {"texture_normalmap_normal", "Normal Map Texture", K::TEXTURE, texture_params(false)},
        {"orv_wood", "Wood", K::TEXTURE, procedural({{C, "color2", "0.4 0.2 0.1", "Ring colour"}, {F, "scale", "1", "Scale"}})},
        {"orv_granite", "Granite", K::TEXTURE, procedural({{C, "color2", "0.2 0.2 0.2", "Second colour"}, {F, "scale", "1", "Scale"}})},
        {"orv_marble", "Marble", K::TEXTURE, procedural({{C, "color2", "0.3 0.3 0.3", "Vein colour"}, {F, "scale", "1", "Scale"}})},
        {"orv_noise", "Noise", K::TEXTURE, procedural({{C, "color2", "0 0 0", "Second colour"}, {F, "scale", "1", "Scale"}})},
        {"orv_fractal_noise", "Fractal Noise", K::TEXTURE,
         procedural({{C, "color2", "0 0 0", "Second colour"}, {F, "scale", "1", "Scale"}, {I, "octaves", "4", "Octaves"}})},
        {"orv_leather_tex", "Leather Texture", K::TEXTURE,
         procedural({{C, "color2", "0.2 0.1 0.03", "Second colour"}, {F, "scale", "0.01", "Grain scale"}})},
        {"rtrt_dof_effect", "Depth of Field", K::LENS,
         {{F, "focal_dist", "1", "Focus distance"}, {F, "focal_length", "0.05", "Focal length in metres"},
          {F, "fstop", "8", "F-stop"}}},
        {"orv_environment", "Environment", K::ENVIRONMENT,
         {{T, "image", "", "HDR image"}, {M, "rotation", "", "Rotation"}, {F, "size", "25", "Dome size"},
          {F, "height", "0", "Dome height"}, {F, "brightness", "1", "Brightness"}, {F, "gamma", "1", "Gamma"},
          {B, "visible", "1", "Environment visible"}, {C, "background_color", "1 1 1", "Background colour"},
          {F, "ground_size", "12.5", "Ground size"}, {B, "ground_shadows", "1", "Ground shadows"},
          {B, "ground_reflections", "0", "Ground reflections"}, {B, "flatten_ground", "1", "Flatten ground"},
          {C, "shadow_color", "0 0 0", "Shadow colour"}, {F, "shadow_quality", "1", "Shadow quality"},
          {B, "sharp_shadows", "0", "Sharp shadows"}, {T, "backplate", "", "Backplate image"},
          {B, "backplate_visible", "0", "Backplate visible"}, {I, "flag", "0", "Environment flag"}}},
        {"pixel_buffer", "Pixel Buffer", K::PIXEL,
         {{B, "depth", "0", "Depth pass"}, {B, "normals", "0", "Normal pass"}, {B, "render_layers", "0", "Render layer passes"},
          {B, "clown", "0", "Clown pass"}, {FA, "layers", "", "Layer ids -hide-"}}},
    };
}

// The finished definitions and the data behind them. Entry k of definitions, tables, defaults and
// roles belongs to the same shader, and the lookups below depend on that. They are deques because
// appending to a deque leaves references to its elements valid, and pointers into these containers
// are handed out.
struct Registry {
    std::deque<orvShader_definition> definitions;
    // Each definition points at the data of one of these vectors, so a table must not grow once
    // its definition has been made.
    std::deque<std::vector<orvParameter_description>> tables;
    // Owns the text that orv_builtin_default returns, so those pointers stay good for as long as
    // the registry exists.
    std::deque<std::vector<std::string>> defaults;
    std::deque<std::vector<int>> roles;
    std::vector<Def> sources;
};

// Returns the bytes a value occupies in the parameter block and sets its alignment. The sizes must
// agree with how shaders.cpp reads and writes the same types: a colour is three floats, a vector
// three doubles, a matrix sixteen doubles and a boolean one byte.
std::size_t type_size(int type, std::size_t* align)
{
    // Tested first because an array type also carries the bits of its element type. The block
    // holds just the array header; the elements live in a separate buffer.
    if (type & ORV_TYPE_ARRAY) {
        *align = alignof(orvArray_value);
        return sizeof(orvArray_value);
    }
    switch (type) {
    case ORV_TYPE_COLOR: *align = 4; return 12;
    case ORV_TYPE_FLOAT: *align = 4; return 4;
    case ORV_TYPE_VECTOR: *align = 8; return 24;
    case ORV_TYPE_INT: *align = 4; return 4;
    case ORV_TYPE_BOOL: *align = 1; return 1;
    case ORV_TYPE_MATRIX: *align = 8; return 128;
    case ORV_TYPE_TEXT: *align = alignof(char*); return sizeof(char*);
    case ORV_TYPE_SHADER: *align = alignof(orvShader*); return sizeof(orvShader*);
    case ORV_TYPE_QUAD: *align = 4; return 16;
    case ORV_TYPE_INT4: *align = 4; return 16;
    // A type not listed gets eight bytes, aligned to eight.
    default: *align = 8; return 8;
    }
}

// Builds the definitions on first use and returns the same registry from then on. The build runs
// in three steps: collect the tables, complete the materials, then lay out the blocks. The
// accessors below only read the result.
Registry& registry()
{
    static Registry r;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the lambda is done, so none of
    // them sees a half-filled registry.
    std::call_once(once, [] {
        r.sources = build_definitions();
        // Has to be complete before the layout starts, since it appends rows that need an offset
        // or an alias entry. Textures, lights and the other kinds keep the rows they were written
        // with.
        for (Def& d : r.sources)
            if (d.kind == MATERIAL) add_common_parameters(d);
        for (const Def& d : r.sources) {
            auto& table = r.tables.emplace_back();
            auto& defaults = r.defaults.emplace_back();
            auto& roles = r.roles.emplace_back();
            // Counts bytes from the start of the parameter block, and only rows with storage of
            // their own move it forward.
            std::size_t offset = 0;
            for (const Par& p : d.params) {
                // Recorded before the alias branch, which leaves the loop body early; otherwise
                // the roles would fall out of step with the parameter indices.
                roles.push_back(p.role);
                if (p.alias >= 0) {
                    // The copy takes over type, offset and size from the primary, so both names
                    // lead to the same bytes. A value stored under "base" in orv_plastic is read
                    // back under "diffuse".
                    orvParameter_description desc = table[p.alias];
                    desc.name = p.name;
                    desc.help = p.help;
                    // A map is attached under the index of the primary alone. Left at the copied
                    // value, the alias would offer a second sub-shader slot for the same colour.
                    desc.subshader = false;
                    table.push_back(desc);
                    defaults.emplace_back(p.value);
                    continue;
                }
                std::size_t align = 1, size = type_size(p.type, &align);
                // Rounds up to the next multiple of align. In orv_plastic the boolean "glossy"
                // ends at 33, so the colour after it starts at (33 + 3) / 4 * 4 = 36.
                offset = (offset + align - 1) / align * align;
                orvParameter_description desc{};
                desc.type = p.type;
                desc.name = p.name;
                desc.help = p.help;
                // Stored relative to the start of the shader object, not of the block, so users
                // add it straight to the orvShader pointer. The rounding above is relative to the
                // block, so the parameters member must itself be suitably aligned.
                desc.offset = static_cast<int>(offsetof(orvShader, parameters) + offset);
                // copy_value uses this as the byte count when it copies a numeric parameter.
                desc.size = static_cast<int>(size);
                // Colours and floats that take a map, and plain shader slots, carry sub-shaders.
                desc.subshader = std::strstr(p.help, ORV_TAG_TEX) || std::strstr(p.help, ORV_TAG_BUMP);
                table.push_back(desc);
                defaults.emplace_back(p.value);
                // Advances by the bare size; padding is added only when the next row asks for it.
                offset += size;
            }
            orvShader_definition def{};
            def.name = d.name;
            def.label = d.label;
            def.kind = d.kind;
            // Taken after the last push_back, because a growing vector may move its elements and
            // leave the pointer dangling.
            def.parameters = table.data();
            def.parameter_count = static_cast<int>(table.size());
            // Rounds the block up to a multiple of 16. orv_plastic uses 65 bytes, which gives (65
            // + 15) / 16 * 16 = 80; its two aliases add nothing.
            def.block_size = static_cast<int>((offset + 15) / 16 * 16);
            // The address of this element identifies the definition from now on: the lookups below
            // and orv_shader_copy compare pointers, not names.
            r.definitions.push_back(def);
        }
    });
    return r;
}

}  // namespace

// Searches in table order for an exact name and returns null for an unknown one. Repeated calls
// with the same name return the same pointer, which stays valid until the program ends.
const orvShader_definition* orv_builtin_definition(const char* name)
{
    if (!name) return nullptr;
    for (const auto& d : registry().definitions)
        if (std::strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

// The default texts are not part of the public definition, so the definition is found by its
// address and the same position is used in defaults. A row without a default yields an empty
// string; null means that the definition is not from this registry or that i is out of range.
const char* orv_builtin_default(const orvShader_definition* def, int i)
{
    Registry& r = registry();
    for (std::size_t k = 0; k < r.definitions.size(); ++k)
        if (&r.definitions[k] == def) return (i >= 0 && i < def->parameter_count) ? r.defaults[k][i].c_str() : nullptr;
    return nullptr;
}

// Same search by address as for the defaults, but with a neutral answer in place of null: a
// foreign definition or an index out of range counts as an ordinary value.
int orv_builtin_parameter_role(const orvShader_definition* def, int i)
{
    Registry& r = registry();
    for (std::size_t k = 0; k < r.definitions.size(); ++k)
        if (&r.definitions[k] == def) return (i >= 0 && i < def->parameter_count) ? r.roles[k][i] : ORV_PARAMETER_OWN;
    return ORV_PARAMETER_OWN;
}

int orv_builtin_definition_count()
{
    return static_cast<int>(registry().definitions.size());
}

// Accepts 0 up to orv_builtin_definition_count() - 1 and returns null outside that range, so a
// caller may also loop until it gets null.
const orvShader_definition* orv_builtin_definition_at(int i)
{
    Registry& r = registry();
    return (i >= 0 && i < static_cast<int>(r.definitions.size())) ? &r.definitions[i] : nullptr;
}

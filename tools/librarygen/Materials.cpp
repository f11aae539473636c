// The starter materials and template, and the preview run that gives each material its thumbnail.
// Metal colours are the normal-incidence reflectances (F0) measured for the pure metals, in
// linear Rec. 709; plastics, paints, ceramics and rubber are dielectrics of index 1.5 over
// their diffuse colour; glass and gems carry their own indices.
#include "Materials.h"

#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_material_file.h"
#include "materialtemplates/PMaterialTemplate.h"

#include <orv/file.h>
#include <orv/message.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace librarygen {
namespace {

// Small helpers build the text of shader definitions, and starterMaterials gathers them into a
// table of folder, name and definition. writeMaterials prepares a temporary folder and a message
// filter, then renderAll starts the engine, has it read each definition back as a material,
// renders its thumbnail and writes the library file. A thumbnail whose measured grain is over the
// limit gets a second, finer render mixed in. writeMaterialTemplate copies some of the finished
// files beside a template, so it has to run after writeMaterials. Both return false with the
// reason in error when they fail.
struct Rgb
{
    double r, g, b;
};

// Four significant digits, so 0.550 becomes "0.55" and 2.418 stays whole. QByteArray::number
// writes a decimal point whatever the locale, which the engine's text relies on.
QByteArray number(double v) { return QByteArray::number(v, 'g', 4); }
QByteArray colour(const Rgb &c) { return number(c.r) + ' ' + number(c.g) + ' ' + number(c.b); }

// One shader definition; the shaders of a material are numbered from 1 in file order.
QByteArray shader(const char *type, const QByteArray &parameters)
{
    // The parameters have to arrive as complete lines, each with its line end, because the closing
    // brace follows them directly. The shader's own name stays empty; others refer to it by
    // number.
    return "  #define shader \"\" \"" + QByteArray(type) + "\" {\n" + parameters + "  }\n";
}
QByteArray rgbParameter(const char *name, const Rgb &c) { return "    \"" + QByteArray(name) + "\" rgb " + colour(c) + '\n'; }
QByteArray floatParameter(const char *name, double v) { return "    \"" + QByteArray(name) + "\" float " + number(v) + '\n'; }
QByteArray intParameter(const char *name, int v) { return "    \"" + QByteArray(name) + "\" int " + QByteArray::number(v) + '\n'; }
QByteArray boolParameter(const char *name, bool v) { return "    \"" + QByteArray(name) + "\" bool " + (v ? "true" : "false") + '\n'; }
// Names the shader the material is drawn with. The index is the position in the text, so a shader
// inserted ahead of it means raising the index here and in the references.
QByteArray root(int index) { return "  shader #" + QByteArray::number(index) + '\n'; }

// Measured F0 of the metals.
constexpr Rgb chrome{0.550, 0.556, 0.554};
constexpr Rgb steel{0.560, 0.570, 0.580};
constexpr Rgb aluminium{0.913, 0.922, 0.924};
constexpr Rgb gold{1.000, 0.766, 0.336};
constexpr Rgb copper{0.955, 0.638, 0.538};
constexpr Rgb brass{0.910, 0.778, 0.423};
constexpr Rgb titanium{0.542, 0.497, 0.449};
constexpr Rgb silver{0.972, 0.960, 0.915};

QByteArray metal(const Rgb &f0, double roughness)
{
    return shader("orv_metal", rgbParameter("color", f0) + floatParameter("roughness", roughness) +
                                   boolParameter("glossy", true) + intParameter("glossy_samples", 16)) +
           root(1);
}

// Brushed: the highlight drawn out across the brushing, which runs along the surface's u.
QByteArray brushed(const Rgb &f0)
{
    // The black diffuse leaves the specular as the only colour. The two roughnesses have to
    // differ, here 0.08 against 0.45, for the highlight to stretch; equal values would give a
    // round one.
    return shader("orv_anisotropic", rgbParameter("diffuse", {0, 0, 0}) + rgbParameter("specular", f0) +
                                         floatParameter("roughness_x", 0.08) + floatParameter("roughness_y", 0.45) +
                                         intParameter("glossy_samples", 16)) +
           root(1);
}

// Also serves rubber and ceramic, which differ from plastic only in colour and roughness: 0.02 for
// glazed ceramic, 0.55 and 0.7 for rubber, 0.8 for terracotta.
QByteArray plastic(const Rgb &diffuse, double roughness)
{
    return shader("orv_plastic", rgbParameter("diffuse", diffuse) + rgbParameter("specular", {1, 1, 1}) +
                                     floatParameter("roughness", roughness) + floatParameter("ior", 1.5) +
                                     boolParameter("glossy", true) + boolParameter("fresnel", true) +
                                     intParameter("glossy_samples", 16)) +
           root(1);
}

QByteArray solidPaint(const Rgb &base)
{
    return shader("orv_paint", rgbParameter("color", base) + floatParameter("ior", 1.5)) + root(1);
}

QByteArray metallicPaint(const Rgb &base, const Rgb &flakes, double coverage)
{
    return shader("metallic_paint", rgbParameter("base", base) + rgbParameter("metal", flakes) +
                                        floatParameter("metal_coverage", coverage) +
                                        floatParameter("metal_roughness", 0.3) +
                                        floatParameter("metal_flake_visibility", 0.6) + floatParameter("ior", 1.5)) +
           root(1);
}

QByteArray flatPaint(const Rgb &base)
{
    // No flakes and no mirror coat: a satin finish.
    return shader("orv_paint", rgbParameter("color", base) + floatParameter("roughness", 0.2) +
                                   boolParameter("glossy", true) + floatParameter("ior", 1.5)) +
           root(1);
}

QByteArray glass(const Rgb &transmission, double roughness)
{
    QByteArray p = rgbParameter("transmission", transmission) + floatParameter("ior", 1.5) +
                   floatParameter("thickness", 1.0);
    // Clear glass leaves these parameters out altogether instead of writing a roughness of 0, so
    // only the frosted glass (0.3) asks for glossy samples.
    if (roughness > 0)
        p += floatParameter("roughness", roughness) + boolParameter("glossy", true) + intParameter("glossy_samples", 16);
    return shader("orv_glass", p) + root(1);
}

// The lower the Abbe number, the more the index changes with wavelength and the stronger the
// colour fringes. Ruby and sapphire are both corundum, so they share 1.77 and 72 and differ only
// in colour.
QByteArray gem(const Rgb &c, double ior, double abbe)
{
    return shader("orv_gem", rgbParameter("color", c) + floatParameter("ior", ior) + floatParameter("abbe_number", abbe)) +
           root(1);
}

// Returns a shader without a root, since a texture only feeds other shaders. file is a bare name,
// found through the texture folder that renderAll adds to the search path. more carries extra
// parameter lines, such as the bump scale.
QByteArray texture(const char *type, const char *file, double scale, const QByteArray &more = {})
{
    return shader(type, "    \"texture\" text \"" + QByteArray(file) + "\"\n" + intParameter("project", 3) +
                            floatParameter("scale_u", scale) + floatParameter("scale_v", scale) + more);
}

// A material whose colour (colourParameter of the shader) is read from an image.
QByteArray mapped(const char *file, double scale, const char *type, const char *colourParameter,
                  const QByteArray &parameters)
{
    // The texture comes first and so is #1, which the attach line names; the shader that reads it
    // is #2 and becomes the root.
    return texture("texture_rgb", file, scale) +
           shader(type, parameters + "    attach \"" + QByteArray(colourParameter) + "\" #1\n") + root(2);
}

// A material under a bump map from an image.
QByteArray bumped(const char *file, double scale, double height, const QByteArray &material)
{
    // The material has to be exactly one shader without a root: the texture is #1, the material #2
    // and the bump shader joining them #3. The result of metal() would not do, as it ends in a
    // root line of its own.
    return texture("texture_bumpmap_normal", file, scale, floatParameter("bump_scale", height)) + material +
           shader("orv_bumpmap", "    \"bumpmap\" ref #1\n    \"shader\" ref #2\n") + root(3);
}

// The settings of plastic() except for the fresnel flag, without the shader around them or a root,
// so that callers can add an attach line and give the shader any number.
QByteArray plasticParameters(const Rgb &diffuse, double roughness)
{
    return rgbParameter("diffuse", diffuse) + rgbParameter("specular", {1, 1, 1}) + floatParameter("roughness", roughness) +
           floatParameter("ior", 1.5) + boolParameter("glossy", true) + intParameter("glossy_samples", 16);
}

// The engine's notes and timings would fill the build's log: only what went wrong is shown.
struct ProblemsOnly : orvMessages
{
    void vnote(const char *) override {}
    void note(const char *) override {}
    void important(const char *) override {}
    void info(const char *) override {}
    // The text is an argument of "%s" and not the format itself, so a percent sign in an engine
    // message prints as it is.
    void warning(const char *text) override { std::fprintf(stderr, "prismel_librarygen: %s", text); }
    void error(const char *text) override { std::fprintf(stderr, "prismel_librarygen: %s", text); }
    void critical(const char *text) override { std::fprintf(stderr, "prismel_librarygen: %s", text); }
    void fatal(const char *text) override { std::fprintf(stderr, "prismel_librarygen: %s", text); }
    void debug(const char *) override {}
    void progress(const char *) override {}
};

// The preview rendered larger and averaged down: its noise falls with the square root of the
// pixels averaged, where the preview's own sample counts are made for speed. Kept in 16 bits
// a channel so that two such images can be mixed without rounding twice.
QImage averagedDown(const unsigned char *rgba, int size, int factor)
{
    const int big = size * factor;
    // The inner QImage only wraps the caller's buffer. Converting it to another format makes a
    // copy, so the buffer can be reused for the next render.
    const QImage image = QImage(rgba, big, big, QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGBA64_Premultiplied);
    QImage small(size, size, QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            quint64 r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const QRgba64 p = image.pixelColor(x * factor + i, y * factor + j).rgba64();
                    r += p.red(), g += p.green(), b += p.blue(), a += p.alpha();
                }
            // At factor 2 each thumbnail pixel is the mean of 4 rendered ones, at factor 4 of 16.
            // The division drops the remainder, which costs less than one step in 65535.
            const quint64 n = quint64(factor) * factor;
            small.setPixelColor(x, y, QColor(QRgba64::fromRgba64(quint16(r / n), quint16(g / n), quint16(b / n), quint16(a / n))));
        }
    return small;
}

// Two renders of the same thumbnail mixed by their sample counts (weights wa and wb).
QImage mixed(const QImage &a, int wa, const QImage &b, int wb)
{
    QImage out(a.size(), QImage::Format_RGBA64_Premultiplied);
    // Weights 4 and 16 turn the values 1000 and 2000 into (4000 + 32000) / 20 = 1800. Apart from
    // rounding, this equals averaging all 20 rendered pixels at once. Both images must have the
    // same size, and the weights must not add up to 0.
    const auto mix = [wa, wb](int u, int v) { return quint16((quint64(u) * wa + quint64(v) * wb) / quint64(wa + wb)); };
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgba64 p = a.pixelColor(x, y).rgba64(), q = b.pixelColor(x, y).rgba64();
            out.setPixelColor(x, y, QColor(QRgba64::fromRgba64(mix(p.red(), q.red()), mix(p.green(), q.green()),
                                                                mix(p.blue(), q.blue()), mix(p.alpha(), q.alpha()))));
        }
    return out;
}

} // namespace

// The grain of a thumbnail in 8-bit levels: each opaque pixel's luminance against the mean of
// its eight neighbours, whose spread is the noise's (times the square root of 9/8) where the
// shading is smooth. The median of the differences ignores the few pixels on highlight edges.
double thumbnailGrain(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA64);
    const auto luminance = [&rgba](int x, int y) {
        const QRgba64 p = rgba.pixelColor(x, y).rgba64();
        // Rec. 709 luminance weights; dividing by 257 turns 16-bit values into 8-bit levels, as
        // 65535 / 257 = 255.
        return (0.2126 * p.red() + 0.7152 * p.green() + 0.0722 * p.blue()) / 257.0;
    };
    std::vector<double> differences;
    for (int y = 1; y + 1 < rgba.height(); ++y)
        for (int x = 1; x + 1 < rgba.width(); ++x) {
            bool opaque = true;
            double around = 0;
            // The centre is tested along with its neighbours, so a pixel counts only when its
            // whole 3 by 3 block is opaque. This keeps the object's outline against a transparent
            // background out of the measure.
            for (int j = -1; j <= 1 && opaque; ++j)
                for (int i = -1; i <= 1; ++i) {
                    opaque = opaque && rgba.pixelColor(x + i, y + j).rgba64().alpha() == 65535;
                    if (i || j)
                        around += luminance(x + i, y + j);
                }
            if (opaque)
                differences.push_back(std::abs(luminance(x, y) - around / 8));
        }
    // Without a single opaque block, as in an empty image or one under 3 pixels on a side, there
    // is no median to take. The grain then counts as 0, so renderAll asks for no finer render.
    if (differences.empty())
        return 0;
    // nth_element puts only the middle value in place, which is cheaper than a full sort; with an
    // even count it is the upper of the two middle ones. A median of 1.0 then gives 1.0 / 0.6745 *
    // 0.943, a grain of about 1.40 levels.
    const auto middle = differences.begin() + std::ptrdiff_t(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    // The median of |d| of a normal spread is 0.6745 of its deviation.
    return *middle / 0.6745 * std::sqrt(8.0 / 9.0);
}

namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Folder and name become the path of the library file and the name also goes unescaped into the
// definition, so they must hold no slashes or quotes and each pair must be unique.
// writeMaterialTemplate finds its targets here by exact name: renaming one that a rule uses makes
// it fail.
std::vector<StarterMaterial> starterMaterials()
{
    const QString metals = QStringLiteral("Metals"), plastics = QStringLiteral("Plastics"),
                  rubber = QStringLiteral("Rubber"), paint = QStringLiteral("Car Paint"),
                  glasses = QStringLiteral("Glass"), gems = QStringLiteral("Gems"),
                  ceramic = QStringLiteral("Ceramic"), textured = QStringLiteral("Textured");
    // Written out instead of calling metal(), because bumped() needs a shader without a root.
    const QByteArray steelUnderBump =
        shader("orv_metal", rgbParameter("color", steel) + floatParameter("roughness", 0.2) +
                                boolParameter("glossy", true) + intParameter("glossy_samples", 16));
    const QByteArray castAluminium =
        shader("orv_metal", rgbParameter("color", aluminium) + floatParameter("roughness", 0.35) +
                                boolParameter("glossy", true) + intParameter("glossy_samples", 16));
    // Colour and bump from the same grain: the creases are dark and sunk.
    const QByteArray leather =
        texture("texture_rgb", "Leather Grain.png", 0.2) +
        shader("orv_plastic", plasticParameters({0.3, 0.15, 0.08}, 0.5) + "    attach \"diffuse\" #1\n") +
        texture("texture_bumpmap_normal", "Leather Grain.png", 0.2, floatParameter("bump_scale", 0.5)) +
        shader("orv_bumpmap", "    \"bumpmap\" ref #3\n    \"shader\" ref #2\n") + root(4);
    // Leather is the one entry with four shaders: colour image #1, plastic #2, bump image #3 and
    // the bump shader #4, which joins #3 and #2 and is the root.
    return {
        {metals, "Polished Chrome", metal(chrome, 0.02)},
        {metals, "Satin Chrome", metal(chrome, 0.18)},
        {metals, "Polished Steel", metal(steel, 0.04)},
        {metals, "Brushed Steel", brushed(steel)},
        {metals, "Rough Steel", metal(steel, 0.45)},
        {metals, "Polished Aluminium", metal(aluminium, 0.03)},
        {metals, "Brushed Aluminium", brushed(aluminium)},
        {metals, "Bead Blasted Aluminium", metal(aluminium, 0.5)},
        {metals, "Polished Gold", metal(gold, 0.03)},
        {metals, "Brushed Gold", brushed(gold)},
        {metals, "Polished Copper", metal(copper, 0.04)},
        {metals, "Rough Copper", metal(copper, 0.4)},
        {metals, "Polished Brass", metal(brass, 0.04)},
        {metals, "Brushed Brass", brushed(brass)},
        {metals, "Polished Titanium", metal(titanium, 0.05)},
        {metals, "Brushed Titanium", brushed(titanium)},
        {metals, "Polished Silver", metal(silver, 0.02)},

        {plastics, "Glossy White Plastic", plastic({0.8, 0.8, 0.8}, 0.05)},
        {plastics, "Glossy Black Plastic", plastic({0.02, 0.02, 0.02}, 0.05)},
        {plastics, "Glossy Red Plastic", plastic({0.6, 0.04, 0.03}, 0.05)},
        {plastics, "Glossy Blue Plastic", plastic({0.03, 0.12, 0.55}, 0.05)},
        {plastics, "Satin Grey Plastic", plastic({0.25, 0.25, 0.25}, 0.25)},
        {plastics, "Satin Yellow Plastic", plastic({0.75, 0.55, 0.03}, 0.25)},
        {plastics, "Satin Green Plastic", plastic({0.05, 0.35, 0.1}, 0.25)},
        {plastics, "Matte White Plastic", plastic({0.8, 0.8, 0.8}, 0.6)},
        {plastics, "Matte Black Plastic", plastic({0.03, 0.03, 0.03}, 0.6)},
        {plastics, "Matte Orange Plastic", plastic({0.8, 0.25, 0.02}, 0.6)},

        {rubber, "Black Rubber", plastic({0.025, 0.025, 0.025}, 0.55)},
        {rubber, "Grey Rubber", plastic({0.12, 0.12, 0.12}, 0.7)},

        {paint, "Red Car Paint", solidPaint({0.55, 0.02, 0.02})},
        {paint, "White Car Paint", solidPaint({0.75, 0.75, 0.74})},
        {paint, "Black Car Paint", solidPaint({0.01, 0.01, 0.01})},
        {paint, "Satin Grey Car Paint", flatPaint({0.12, 0.12, 0.125})},
        {paint, "Metallic Silver Car Paint", metallicPaint({0.3, 0.3, 0.32}, {0.9, 0.9, 0.9}, 0.6)},
        {paint, "Metallic Blue Car Paint", metallicPaint({0.02, 0.06, 0.3}, {0.6, 0.7, 0.9}, 0.5)},
        {paint, "Metallic Red Car Paint", metallicPaint({0.35, 0.01, 0.01}, {0.9, 0.5, 0.4}, 0.5)},
        {paint, "Metallic Graphite Car Paint", metallicPaint({0.04, 0.04, 0.045}, {0.7, 0.7, 0.7}, 0.5)},

        {glasses, "Clear Glass", glass({1, 1, 1}, 0)},
        {glasses, "Frosted Glass", glass({1, 1, 1}, 0.3)},
        {glasses, "Green Tinted Glass", glass({0.6, 0.85, 0.65}, 0)},
        {glasses, "Smoked Glass", glass({0.45, 0.45, 0.47}, 0)},
        {glasses, "Blue Tinted Glass", glass({0.6, 0.75, 0.95}, 0)},

        {gems, "Diamond", gem({1, 1, 1}, 2.418, 55)},
        {gems, "Ruby", gem({0.85, 0.1, 0.15}, 1.77, 72)},
        {gems, "Sapphire", gem({0.15, 0.3, 0.9}, 1.77, 72)},
        {gems, "Emerald", gem({0.15, 0.75, 0.35}, 1.58, 55)},

        {ceramic, "White Ceramic", plastic({0.8, 0.8, 0.78}, 0.02)},
        {ceramic, "Black Glazed Ceramic", plastic({0.02, 0.02, 0.02}, 0.02)},
        {ceramic, "Terracotta", plastic({0.45, 0.18, 0.09}, 0.8)},

        {textured, "Carbon Fibre", mapped("Carbon Weave.png", 0.125, "orv_plastic", "diffuse", plasticParameters({0.05, 0.05, 0.05}, 0.03))},
        {textured, "Walnut Wood", mapped("Wood.png", 0.5, "orv_plastic", "diffuse", plasticParameters({0.4, 0.25, 0.12}, 0.35))},
        {textured, "Brushed Metal Plate", mapped("Brushed Metal.png", 0.5, "orv_metal", "color",
                                                 floatParameter("roughness", 0.12) + boolParameter("glossy", true) +
                                                     intParameter("glossy_samples", 16))},
        {textured, "Brown Leather", leather},
        {textured, "Knurled Steel", bumped("Knurl.png", 0.25, 1.0, steelUnderBump)},
        {textured, "Cast Aluminium", bumped("Noise.png", 0.5, 0.5, castAluminium)},
    };
}

namespace {

// Starts a materials API as the program does and renders, reads and writes every material.
bool renderAll(const QString &libraryFolder, const RenderSetup &setup, int thumbnailSize, QTemporaryDir &work,
               QString &error)
{
    const QString programPath = work.filePath(QStringLiteral("prismel"));
    // args holds plain pointers into these arrays, so they are named variables that outlive its
    // use; temporaries would leave the pointers dangling.
    const QByteArray programUtf8 = QFile::encodeName(programPath), workUtf8 = QFile::encodeName(work.path()),
                     sceneUtf8 = QFile::encodeName(setup.startupScene);
    orvRT_init_args args;
    args.program_path = programUtf8.constData();
    args.preferences_folder = workUtf8.constData();
    args.scene_file = sceneUtf8.constData();
    auto api = std::make_unique<orvRT_local_api>();
    api->set_version(PRISMEL_VERSION_MAJOR, PRISMEL_VERSION_MINOR, PRISMEL_VERSION_PATCH);
    if (api->init(&args, nullptr) != ORV_RT_OK) {
        error = QStringLiteral("the render API did not start");
        return false;
    }
    // The start-up scene names the shipped environments by file name, as the program finds them.
    const QString environments = QFileInfo(setup.environment).absolutePath();
    orv_add_path(QFile::encodeName(QDir::toNativeSeparators(environments)).constData());
    // Parse, set up, then start: the first failure ends the chain, so no step runs after one that
    // failed.
    if (api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK || !api->start_rendering()) {
        error = QStringLiteral("the render API did not start on %1").arg(setup.startupScene);
        return false;
    }
    api->pause(true, false);
    // The texture shaders name their images without a folder, so this path has to be added before
    // the first material is read.
    orv_add_path(QFile::encodeName(QDir::toNativeSeparators(setup.textureFolder)).constData());
    if (!api->set_environment_image(QFile::encodeName(setup.environment).constData(), false)) {
        error = QStringLiteral("could not load the environment %1").arg(setup.environment);
        return false;
    }

    const std::vector<StarterMaterial> materials = starterMaterials();
    // A supersampling of 0 or less counts as 1. A thumbnail of 128 pixels at factor 2 is rendered
    // at 256 pixels a side.
    const int factor = std::max(1, setup.supersampling), rendered = thumbnailSize * factor;
    // The cast comes first so that the whole product is computed in size_t instead of int. big
    // stays empty until the first grainy material needs it.
    std::vector<unsigned char> rgba(std::size_t(rendered) * rendered * 4), big;
    bool ok = true;
    // Paired with end_material_preview below. From here on an error clears ok and leaves the loop
    // by break, since a return would skip the shut-down calls.
    api->begin_material_preview(2);
    int index = 0;
    for (const StarterMaterial &m : materials) {
        const QString source = work.filePath(QStringLiteral("%1.mtl").arg(index++));
        const QByteArray text = "//--orv:mat:4--\n#define material \"" + m.name.toUtf8() + "\" 0 {\n" + m.shaders + "}\n";
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            error = QStringLiteral("could not write %1").arg(source);
            ok = false;
            break;
        }
        // Closing flushes the buffered text; the reader opens the file by name and could otherwise
        // find it incomplete.
        file.close();
        const orvRT_material_file *read = api->read_material_file(QFile::encodeName(source).constData());
        // Exactly one material has to come back. A second entry is refused too, because the code
        // below uses only the first.
        if (!read || !read->first || !read->first->material || read->first->next) {
            error = QStringLiteral("the material reader refused \"%1\"").arg(m.name);
            ok = false;
            break;
        }
        orvMaterial *material = read->first->material;
        api->render_material_preview(material, rendered, rendered, rgba.data());
        QImage thumbnail = averagedDown(rgba.data(), thumbnailSize, factor);
        // Diffuse and rough materials and metallic flakes stay grainy at the first rate: they
        // get a render at twice the size on each side (four times the samples) mixed in.
        if (thumbnailGrain(thumbnail) > setup.grainLimit) {
            // At factor 2 the finer render uses 4, that is 512 pixels a side for a thumbnail of
            // 128. There is at most one such pass: the grain is not measured again.
            const int finer = factor * 2, finerSize = thumbnailSize * finer;
            big.resize(std::size_t(finerSize) * finerSize * 4);
            api->render_material_preview(material, finerSize, finerSize, big.data());
            // The weights are the rendered pixels behind each thumbnail pixel, 4 and 16 at factor
            // 2, so the first render still contributes a fifth.
            thumbnail = mixed(thumbnail, factor * factor, averagedDown(big.data(), thumbnailSize, finer), finer * finer);
        }
        // Reduced to 8 bits a channel first, because Qt saves a 16-bit image as a 16-bit PNG. In
        // the block the PNG bytes follow the single character "0".
        const QByteArray block = QByteArray("0") + pngOf(thumbnail.convertToFormat(QImage::Format_ARGB32));

        const QString folder = QDir(libraryFolder).filePath(QStringLiteral("Materials/") + m.folder);
        const QString target = QDir(folder).filePath(m.name + QStringLiteral(".mtl"));
        const QByteArray name = m.name.toUtf8();
        const char *const names[] = {name.constData()};
        orvMaterial *const list[] = {material};
        if (!QDir().mkpath(folder) ||
            !api->write_material_file(QFile::encodeName(QDir::toNativeSeparators(target)).constData(), 3, names, list,
                                      1, reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()))) {
            error = QStringLiteral("could not write %1").arg(target);
            ok = false;
            break;
        }
    }
    // Reached after a break as well as after the last material. The calls run in the reverse order
    // of begin_material_preview, start_rendering and init.
    api->end_material_preview();
    api->stop_rendering();
    api->cleanup();
    return ok;
}

} // namespace

bool writeMaterials(const QString &libraryFolder, const RenderSetup &setup, int thumbnailSize, QString &error)
{
    // Removed with its contents when this function returns, on failure too. renderAll also puts
    // its temporary material files here.
    QTemporaryDir work;
    if (!work.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    // The API wants a program file and a preferences folder of its own, as the program gives it.
    const QString programPath = work.filePath(QStringLiteral("prismel"));
    QFile program(programPath);
    QFile preferences(work.filePath(QStringLiteral("prismel.xml")));
    const QByteArray xml = "<renderthreads>" + QByteArray::number(setup.threads) + "</renderthreads>\n";
    // Opening the program file for writing is enough to create it, and it stays empty; only the
    // preferences get content.
    if (!program.open(QIODevice::WriteOnly) || !preferences.open(QIODevice::WriteOnly) ||
        preferences.write(xml) != xml.size()) {
        error = QStringLiteral("could not prepare %1").arg(work.path());
        return false;
    }
    program.close();
    preferences.close();

    ProblemsOnly messages;
    // messages lives on the stack, so the earlier receiver has to be registered again before this
    // function returns, whether or not renderAll succeeded. renderAll destroys its API object
    // before returning, so messages from the shut-down still pass through the filter.
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&messages);
    const bool ok = renderAll(libraryFolder, setup, thumbnailSize, work, error);
    orv_register_messages_class(previous);
    return ok;
}

bool writeMaterialTemplate(const QString &libraryFolder, QString &error)
{
    const QString name = QStringLiteral("Product Parts");
    const QString folder = QDir(libraryFolder).filePath(QStringLiteral("MaterialTemplates/") + name);
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("could not make %1").arg(folder);
        return false;
    }
    // Imported material names, as modelling programs commonly give them, to starter materials.
    PMaterialTemplate product;
    product.path = QDir(folder).filePath(name + QStringLiteral(".pmt"));
    product.setDefaultMapping(PMaterialTemplateRule::SourceMaterial);
    // Eleven patterns for ten materials, as "*rubber*" and "*tyre*" share Black Rubber. The
    // catch-all "*" stands last, behind the specific patterns, and the rules are added in this
    // order.
    const std::vector<std::pair<QString, QString>> rules = {
        {"*chrome*", "Polished Chrome"}, {"*steel*", "Brushed Steel"},   {"*alu*", "Brushed Aluminium"},
        {"*glass*", "Clear Glass"},      {"*rubber*", "Black Rubber"},   {"*tyre*", "Black Rubber"},
        {"*paint*", "Red Car Paint"},    {"*wood*", "Walnut Wood"},      {"*leather*", "Brown Leather"},
        {"*carbon*", "Carbon Fibre"},    {"*", "Glossy White Plastic"},
    };
    QStringList copied;
    for (const auto &[src, dst] : rules) {
        product.addRule(src, dst);
        // A repeated target has had its rule added above; only the second copy of its file is
        // skipped.
        if (copied.contains(dst))
            continue;
        copied << dst;
        const QString copy = QDir(folder).filePath(dst + QStringLiteral(".mtl"));
        // QFile::copy does not overwrite, so a copy left from an earlier run would make it fail.
        QFile::remove(copy);
        QString original;
        // A rule holds only the material's name, so the table is searched for the folder that
        // completes the path. Without a match original stays empty and the check below reports it.
        for (const StarterMaterial &m : starterMaterials())
            if (m.name == dst)
                original = QDir(libraryFolder).filePath(QStringLiteral("Materials/%1/%2.mtl").arg(m.folder, m.name));
        if (original.isEmpty() || !QFile::copy(original, copy)) {
            error = QStringLiteral("could not copy the material \"%1\" into %2").arg(dst, folder);
            return false;
        }
    }
    // Saved last, so that the template is written only once each material it names has its copy
    // beside it.
    if (!product.save(nullptr)) {
        error = QStringLiteral("could not write %1").arg(product.path);
        return false;
    }
    return true;
}

} // namespace librarygen

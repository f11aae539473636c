/*
 * Turns a path into format and capability flags by looking at the text from its last dot.
 * classify() clears the flags, walks a constant table of rules and sets the flags of the first
 * rule with a matching pattern. When no rule matches and a digit follows the dot, it looks one
 * extension further in. The file is never opened, and nothing is kept between calls but the flags.
 */
#include "import/PImportFileType.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The extension begins with the pattern, compared in lower case (".ma" also takes ".max").
bool extensionBeginsWith(const char *extension, const char *pattern)
{
    // Only the extension is lowered, so a pattern written with a capital would never match. An
    // extension that ends first fails: ".st" does not match ".stl".
    for (; *pattern; ++pattern, ++extension) {
        // std::tolower is undefined for negative values, which a plain char of a UTF-8 name can
        // have; hence the cast.
        if (!*extension || std::tolower(static_cast<unsigned char>(*extension)) != *pattern)
            return false;
    }
    return true;
}

// One table row. Entries left out are null, which ends the pattern loop and is skipped among the
// flags; a longer row needs larger arrays.
struct Rule
{
    const char *patterns[8];
    // Pointers to members name a field without an object; classify() applies them to its own.
    bool PImportFileType::*flags[4];
};

using T = PImportFileType;

// Tried in order; the first match decides.
const Rule rules[] = {
    {{".iges", ".igs"}, {&T::iges, &T::tessellated, &T::has_parts}},
    {{".wire"}, {&T::alias, &T::tessellated, &T::has_parts}},
    {{".3dm"}, {&T::rhino}},
    {{".bip", ".tvo"}, {&T::scene, &T::has_cameras}},
    {{".stp", ".step"}, {&T::step, &T::tessellated}},
    {{".sld"}, {&T::solidworks, &T::tessellated, &T::importer_choice}},
    {{".fbx"}, {&T::fbx, &T::has_cameras}},
    {{".skp"}, {&T::sketchup, &T::has_parts}},
    {{".ipt", ".iam"}, {&T::inventor, &T::tessellated}},
    {{".dae"}, {&T::collada}},
    {{".asm"}, {&T::creo, &T::solidedge, &T::tessellated, &T::importer_choice}},
    {{".psm"}, {&T::solidedge, &T::importer_choice}},
    {{".model", ".dlv", ".session", ".cgr", ".catpart", ".catproduct", ".catdrawing"}, {&T::catia, &T::tessellated}},
    {{".par"}, {&T::solidedge, &T::importer_choice}},
    {{".prt"}, {&T::creo, &T::tessellated}},
    {{".3ds"}, {&T::max3ds}},
    {{".pdf"}, {&T::pdf}},
    {{".dwg"}, {&T::dwg, &T::has_parts}},
    {{".dxf"}, {&T::dxf, &T::has_parts}},
    {{".3dxml"}, {&T::xml3d}},
    {{".obj"}, {&T::obj, &T::has_parts}},
    {{".x_t"}, {&T::parasolid, &T::tessellated}},
    {{".jt"}, {&T::jt}},
    {{".ma", ".mb"}, {&T::maya, &T::tessellated}},
    {{".stl"}, {&T::stl}},
    {{".abc"}, {&T::alembic}},
    {{".sat"}, {&T::acis}},
};

} // namespace

bool PImportFileType::classify(const char *path)
{
    // Comes before the early returns, so a reused object keeps no flags from its previous path,
    // even for a null one.
    clear();
    if (!path)
        return false;
    const char *dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    for (const Rule &rule : rules) {
        for (const char *pattern : rule.patterns) {
            if (!pattern)
                break;
            if (!extensionBeginsWith(dot, pattern))
                continue;
            for (bool PImportFileType::*flag : rule.flags) {
                if (flag)
                    this->*flag = true;
            }
            // Stops at the first match, so flags of two rules never mix.
            return true;
        }
    }
    // Numbered versions of Creo files: "part.prt.3".
    if (std::isdigit(static_cast<unsigned char>(dot[1]))) {
        // "gear.prt.12" leaves "gear.prt" here, whose own last dot gives ".prt". Names such as
        // "a.3dm" never get this far, as the table has taken them.
        const std::string rest(path, dot);
        const std::size_t inner = rest.rfind('.');
        if (inner != std::string::npos
            && (extensionBeginsWith(rest.c_str() + inner, ".prt") || extensionBeginsWith(rest.c_str() + inner, ".asm"))) {
            // A numbered ".asm" is taken as Creo alone, without the solidedge and importer_choice
            // flags that the table gives a plain ".asm".
            creo = tessellated = true;
            return true;
        }
    }
    return false;
}

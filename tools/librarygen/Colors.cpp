// The colours are display (sRGB) values, as the colour page stores what the user picks.
#include "Colors.h"

#include "library/PColorLibrary.h"
#include "library/PColorLibraryGroup.h"

#include <QColor>
#include <QDir>

#include <initializer_list>

namespace librarygen {
namespace {

// Holds the starter colours as a constant table of groups and turns it into one colour library
// file. writeColorLibrary walks the table in order, adds a sub-group to a root group for each
// entry, fills it with the parsed colours and hands the finished tree to the library's writer.
// Nothing is written until the whole tree stands, so a failure while building it leaves the disk
// untouched.
struct Named
{
    const char *name;
    // Must be a form that QColor parses, here "#rrggbb": "#c8102e" is red 200, green 16, blue 46.
    const char *hex;
};

struct Group
{
    const char *name;
    // An initializer_list only refers to its entries and does not own them. They stay valid
    // because the table below has static storage; a Group filled from a braced list inside a
    // function must not outlive that list.
    std::initializer_list<Named> colours;
};

const std::initializer_list<Group> groups = {
    {"Neutrals",
     {{"Snow", "#f4f4f2"}, {"Chalk", "#e6e4df"}, {"Ivory", "#efe8d6"}, {"Pebble", "#bdbab3"},
      {"Warm Grey", "#8e8780"}, {"Cool Grey", "#8a9096"}, {"Slate", "#6e7072"}, {"Graphite", "#3c3e40"},
      {"Soot", "#1c1c1e"}, {"Sand", "#d2c3a5"}, {"Taupe", "#8b7d6b"}}},
    {"Reds and Pinks",
     {{"Signal Red", "#c8102e"}, {"Vermilion", "#e34234"}, {"Cherry", "#9b1b30"}, {"Brick", "#a0442c"},
      {"Coral", "#f26b5b"}, {"Salmon", "#f09a83"}, {"Rose", "#d9557a"}, {"Raspberry", "#b0244f"},
      {"Blush", "#f2c2c8"}, {"Wine", "#5e1a2a"}}},
    {"Oranges and Yellows",
     {{"Tangerine", "#f28c28"}, {"Amber", "#f2a900"}, {"Saffron", "#f4c430"}, {"Lemon", "#f7e04b"},
      {"Mustard", "#c9a227"}, {"Ochre", "#c27c2c"}, {"Apricot", "#f7b27a"}, {"Butter", "#f5e6a3"},
      {"Honey", "#e0a94a"}, {"Rust", "#9a4a21"}}},
    {"Greens",
     {{"Racing Green", "#0f4d32"}, {"Pine", "#2a4b3c"}, {"Emerald", "#1e8c5a"}, {"Jade", "#3fa37f"},
      {"Teal", "#127a7a"}, {"Fern", "#4f7942"}, {"Moss", "#5b6b2f"}, {"Olive", "#7a7a3a"}, {"Sage", "#9caf88"},
      {"Mint", "#a8dcc0"}, {"Lime", "#a6ce39"}}},
    {"Blues",
     {{"Navy", "#1b2a4a"}, {"Ultramarine", "#2a3fa0"}, {"Cobalt", "#1f4e9c"}, {"Denim", "#3b5b82"},
      {"Steel Blue", "#4a6c8c"}, {"Azure", "#2f7fd0"}, {"Cyan", "#1fa7c9"}, {"Petrol", "#1f4f5f"},
      {"Sky", "#8cc4e8"}, {"Powder", "#b5cce0"}, {"Ice", "#d6eaf5"}}},
    {"Purples",
     {{"Indigo", "#3a2f7a"}, {"Violet", "#6b3fa0"}, {"Orchid", "#a45ba1"}, {"Lavender", "#b7a4d6"},
      {"Lilac", "#c8a2c8"}, {"Mauve", "#9b7a8f"}, {"Plum", "#6e2f5a"}, {"Aubergine", "#3d1f3a"}}},
    {"Browns",
     {{"Chocolate", "#4a2c1d"}, {"Coffee", "#6b4a35"}, {"Chestnut", "#7b3f22"}, {"Caramel", "#b5773a"},
      {"Tan", "#c9a27a"}}},
};

} // namespace

bool writeColorLibrary(const QString &folder, QString &error)
{
    // Serves both as the root group's name and as the file's base name, so changing it renames
    // both.
    const QString name = QStringLiteral("Prismel Colours");
    PColorLibraryGroup top(name);
    for (const Group &group : groups) {
        PColorLibraryGroup *sub = top.addGroup(QString::fromUtf8(group.name));
        // Checked before the loop below uses the pointer; the error names the group that failed.
        if (!sub) {
            error = QStringLiteral("could not add the colour group %1").arg(QString::fromUtf8(group.name));
            return false;
        }
        for (const Named &colour : group.colours)
            sub->addColor(QString::fromUtf8(colour.name), PColor::fromQColor(QColor(QString::fromLatin1(colour.hex))));
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".pcl"));
    if (!PColorLibrary::writeGroupFile(path, &top)) {
        error = QStringLiteral("could not write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace librarygen

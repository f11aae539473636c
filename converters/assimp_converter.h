// The converters built on Assimp: one core that reads the file, walks its nodes and writes
// groups, objects, materials and cameras; each program's main names its format.
#pragma once

#include <utility>
#include <vector>

namespace conv {

struct AssimpFormat {
    const char *program;                 // the converter's own name, written into the header
    std::vector<const char *> extensions; // lower case with the dot
    bool obj = false;                    // takes group-by, compute normals and keep parts
    // Extensions of files it is handed but cannot read, with what to do instead.
    std::vector<std::pair<const char *, const char *>> refused = {};
    bool embeddedTextures = false; // takes the folder for the file's embedded textures
};

int runAssimpConverter(int argc, char **argv, const AssimpFormat &format);

} // namespace conv

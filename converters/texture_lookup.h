// Texture files as model files name them, and the textures a model file carries inside.
// Many models were made on Windows: their names differ in case from the files on disk, use
// backslashes and point into the folders of the machine that made them. Used by the
// converters built on Assimp; links nothing but the C++ library.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace conv {

class TextureLookup
{
public:
    // modelPath: the file being converted; embeddedFolder: where its embedded textures are
    // written (empty: they are not written).
    TextureLookup(const std::string &modelPath, std::string embeddedFolder);

    // The file that a texture name means: the name as given, then with backslashes as
    // separators, then its file name in the model's folder and below, each time matching
    // case-insensitively. Empty when none is found; the name is then reported once per
    // material on standard error, which the import keeps in its log.
    std::string find(const std::string &name, const std::string &material);

    // Writes an embedded texture's bytes (a complete image file of the given extension,
    // without the dot) into the embedded folder under a name that no other texture there can
    // have, and returns its path; the same bytes give the same file. Empty on failure, which
    // is reported on standard error. The caller keeps what it has written.
    std::string writeEmbedded(const std::string &nameHint, const std::string &extension,
                              const unsigned char *data, std::size_t size, const std::string &material);

private:
    std::string resolve(const std::string &base, const std::string &relative) const;
    const std::vector<std::string> &filesBelow();
    void notFound(const std::string &name, const std::string &material, const std::string &why);

    std::string folder; // the model's, absolute
    std::string embeddedFolder;
    std::map<std::string, std::string> found;
    std::set<std::pair<std::string, std::string>> reported;
    std::vector<std::string> tree; // files below the model's folder, shallow ones first
    bool listed = false;
};

} // namespace conv

#include "texture_lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace conv {

namespace {

// A model in a large folder (a home, a drive) must not make the import walk all of it.
constexpr std::size_t largestWalk = 20000;
constexpr int deepestWalk = 8;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameCaseless(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

bool isFile(const std::string &path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string fileNameOf(const std::string &name)
{
    const std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Windows names: "C:\..." and "\..." are rooted on the machine that made the model, which
// says nothing about this one; what follows the root is tried from the model's folder.
bool windowsRooted(const std::string &name, std::string &rest)
{
    std::size_t at = 0;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        at = 2;
    if (at == 0 && (name.empty() || name[0] != '\\'))
        return false;
    while (at < name.size() && (name[at] == '\\' || name[at] == '/'))
        ++at;
    rest = name.substr(at);
    return true;
}

std::uint64_t fnv1a(const unsigned char *data, std::size_t size)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

bool sameBytes(const std::string &path, const unsigned char *data, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data, [](char a, unsigned char b) {
               return static_cast<unsigned char>(a) == b;
           });
}

// Letters, digits, "-" and "_" of a file name's stem: a name from a model file can hold
// anything, a separator or ".." among it.
std::string safeStem(const std::string &hint)
{
    std::string stem = fileNameOf(hint);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.resize(dot);
    std::string safe;
    for (char c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += plain ? c : '_';
        if (safe.size() >= 48)
            break;
    }
    return safe.empty() ? std::string("embedded") : safe;
}

} // namespace

TextureLookup::TextureLookup(const std::string &modelPath, std::string embeddedFolder)
    : embeddedFolder(std::move(embeddedFolder))
{
    std::error_code error;
    fs::path model = fs::absolute(fs::path(modelPath), error);
    if (error)
        model = fs::path(modelPath);
    folder = model.parent_path().lexically_normal().string();
    if (folder.empty())
        folder = ".";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
}

// Follows the relative path from base one part at a time, taking the entry of the same
// name in any case where the exact one is missing.
std::string TextureLookup::resolve(const std::string &base, const std::string &relative) const
{
    std::string at = base;
    const std::vector<std::string> parts = split(relative);
    if (parts.empty())
        return {};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        if (part == ".")
            continue;
        if (part == "..") {
            at = fs::path(at).parent_path().string();
            if (at.empty())
                at = "/";
            continue;
        }
        const std::string exact = at == "/" ? "/" + part : at + "/" + part;
        std::error_code error;
        if (fs::exists(exact, error)) {
            at = exact;
            continue;
        }
        std::string match;
        for (fs::directory_iterator it(at, error), end; !error && it != end; it.increment(error)) {
            const std::string entry = it->path().filename().string();
            if (sameCaseless(entry, part) && (match.empty() || entry < match))
                match = entry;
        }
        if (match.empty())
            return {};
        at = at == "/" ? "/" + match : at + "/" + match;
    }
    return isFile(at) ? at : std::string();
}

const std::vector<std::string> &TextureLookup::filesBelow()
{
    if (listed)
        return tree;
    listed = true;
    // Breadth first, each folder's entries in name order: a texture beside the model wins
    // over one of the same name deeper down, and every run picks the same file.
    std::deque<std::pair<std::string, int>> folders{{folder, 0}};
    std::size_t seen = 0;
    while (!folders.empty() && seen < largestWalk) {
        const auto [here, depth] = folders.front();
        folders.pop_front();
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(here, error), end; !error && it != end && seen < largestWalk;
             it.increment(error), ++seen)
            entries.push_back(*it);
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry &a, const fs::directory_entry &b) { return a.path() < b.path(); });
        for (const fs::directory_entry &entry : entries) {
            std::error_code kind;
            // Links to folders are not followed: one pointing up the tree would never end.
            if (entry.is_directory(kind) && !entry.is_symlink(kind)) {
                if (depth + 1 <= deepestWalk)
                    folders.emplace_back(entry.path().string(), depth + 1);
            } else if (entry.is_regular_file(kind)) {
                tree.push_back(entry.path().string());
            }
        }
    }
    return tree;
}

void TextureLookup::notFound(const std::string &name, const std::string &material, const std::string &why)
{
    if (!reported.insert({name, material}).second)
        return;
    std::fprintf(stderr, "Texture \"%s\" of material \"%s\" %s\n", name.c_str(), material.c_str(), why.c_str());
    std::fflush(stderr);
}

std::string TextureLookup::find(const std::string &given, const std::string &material)
{
    if (given.empty())
        return {};
    if (auto known = found.find(given); known != found.end()) {
        if (known->second.empty())
            notFound(given, material, "not found");
        return known->second;
    }
    std::string name = given;
    // A URI as Collada files write them.
    if (name.compare(0, 7, "file://") == 0)
        name.erase(0, 7);
    else if (name.compare(0, 5, "file:") == 0)
        name.erase(0, 5);

    std::string result;
    // As given: an absolute path as it stands, a relative one from the model's folder.
    if (!name.empty())
        result = name[0] == '/' ? resolve("/", name) : resolve(folder, name);
    // With backslashes as separators; a Windows root is taken as the model's folder.
    if (result.empty() && name.find('\\') != std::string::npos) {
        std::string rest;
        std::string slashed = windowsRooted(name, rest) ? rest : name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        result = resolve(folder, slashed);
    }
    // By its file name anywhere below the model's folder.
    if (result.empty()) {
        const std::string file = fileNameOf(name);
        for (const std::string &candidate : filesBelow()) {
            if (sameCaseless(fileNameOf(candidate), file)) {
                result = candidate;
                break;
            }
        }
    }
    found.emplace(given, result);
    if (result.empty())
        notFound(given, material, "not found");
    return result;
}

std::string TextureLookup::writeEmbedded(const std::string &nameHint, const std::string &extension,
                                         const unsigned char *data, std::size_t size, const std::string &material)
{
    if (!data || size == 0)
        return {};
    if (embeddedFolder.empty()) {
        notFound(nameHint.empty() ? std::string("(embedded)") : nameHint, material,
                 "is embedded in the file, and no folder was given to write it to");
        return {};
    }
    std::string ext;
    for (char c : extension)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            ext += lower(c);
    if (ext.empty() || ext.size() > 8)
        ext = "bin";
    if (ext == "jpeg")
        ext = "jpg";
    std::error_code error;
    fs::create_directories(embeddedFolder, error);
    // Named after the bytes: another model's texture of the same name cannot take its place,
    // and importing the model again finds the file already there.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(data, size)));
    const std::string stem = embeddedFolder + "/" + safeStem(nameHint) + "_" + hash;
    std::string path;
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = stem + (n > 1 ? "_" + std::to_string(n) : std::string()) + "." + ext;
        if (!fs::exists(candidate, error)) {
            path = candidate;
            break;
        }
        if (sameBytes(candidate, data, size))
            return candidate;
    }
    bool ok = !path.empty();
    if (ok) {
        // Written beside and renamed: a reader never sees half a texture.
        const std::string temporary = path + ".part";
        std::FILE *out = std::fopen(temporary.c_str(), "wb");
        ok = out && std::fwrite(data, 1, size, out) == size;
        ok = out && std::fclose(out) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok)
            std::remove(temporary.c_str());
    }
    if (!ok) {
        notFound(nameHint.empty() ? std::string("(embedded)") : nameHint, material,
                 "is embedded in the file and could not be written to \"" + embeddedFolder + "\"");
        path.clear();
    }
    return path;
}

} // namespace conv

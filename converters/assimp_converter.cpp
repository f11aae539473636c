#include "assimp_converter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>
#include <string>

#include "converter_main.h"
#include "scene_writer.h"
#include "texture_lookup.h"

namespace conv {

namespace {

// The run's texture lookup and the embedded textures written so far: one file is converted
// per run, and its materials are asked for again for every part that uses them.
TextureLookup *textures = nullptr;
std::map<const aiTexture *, std::string> writtenTextures;

// An embedded texture as an image file: its own bytes when it is a compressed image, else its
// texels as an uncompressed 32-bit TGA.
std::string writeEmbedded(const aiTexture *t, const std::string &material)
{
    if (auto known = writtenTextures.find(t); known != writtenTextures.end())
        return known->second;
    std::string path;
    if (t->pcData && t->mWidth > 0 && t->mHeight == 0) {
        path = textures->writeEmbedded(t->mFilename.C_Str(), t->achFormatHint,
                                       reinterpret_cast<const unsigned char *>(t->pcData), t->mWidth, material);
    } else if (t->pcData && t->mWidth > 0 && t->mHeight > 0 && t->mWidth <= 65535 && t->mHeight <= 65535) {
        std::vector<unsigned char> tga(18, 0);
        tga[2] = 2; // true colour, uncompressed
        tga[12] = static_cast<unsigned char>(t->mWidth & 0xFF);
        tga[13] = static_cast<unsigned char>(t->mWidth >> 8);
        tga[14] = static_cast<unsigned char>(t->mHeight & 0xFF);
        tga[15] = static_cast<unsigned char>(t->mHeight >> 8);
        tga[16] = 32;
        tga[17] = 0x28; // 8 bits of alpha, first row at the top
        const std::size_t texels = std::size_t(t->mWidth) * t->mHeight;
        tga.reserve(18 + 4 * texels);
        for (std::size_t i = 0; i < texels; ++i) {
            const aiTexel &p = t->pcData[i];
            tga.insert(tga.end(), {p.b, p.g, p.r, p.a});
        }
        path = textures->writeEmbedded(t->mFilename.C_Str(), "tga", tga.data(), tga.size(), material);
    }
    writtenTextures.emplace(t, path);
    return path;
}

// The file a material's texture is in: an embedded one written out, a named one looked for
// as Windows-made files name theirs. A name that is not found stays as the file gives it.
std::string textureFile(const aiScene *scene, const aiString &map, const std::string &material)
{
    if (!textures)
        return map.C_Str()[0] == '*' ? std::string() : std::string(map.C_Str());
    if (const aiTexture *embedded = scene->GetEmbeddedTexture(map.C_Str()))
        return writeEmbedded(embedded, material);
    // "*n" names a texture inside the file that the file does not hold.
    if (map.C_Str()[0] == '*')
        return {};
    const std::string found = textures->find(map.C_Str(), material);
    return found.empty() ? std::string(map.C_Str()) : found;
}

Material materialOf(const aiScene *scene, unsigned index)
{
    Material m;
    const aiMaterial *a = scene->mMaterials && index < scene->mNumMaterials ? scene->mMaterials[index] : nullptr;
    aiString name;
    if (a && a->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0)
        m.name = name.C_Str();
    else
        m.name = "Material " + std::to_string(index + 1);
    aiColor3D diffuse;
    if (a && a->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
        m.diffuse[0] = std::clamp(diffuse.r, 0.0f, 1.0f);
        m.diffuse[1] = std::clamp(diffuse.g, 0.0f, 1.0f);
        m.diffuse[2] = std::clamp(diffuse.b, 0.0f, 1.0f);
    }
    aiString map;
    if (a && a->GetTexture(aiTextureType_DIFFUSE, 0, &map) == AI_SUCCESS && map.length > 0)
        m.diffuseMap = textureFile(scene, map, m.name);
    return m;
}

// A vertex as the file gives it: position, normal and uv, compared bit for bit.
struct VertexKey {
    float values[8];
    bool operator==(const VertexKey &o) const { return std::memcmp(values, o.values, sizeof values) == 0; }
};

std::uint64_t hashOf(const VertexKey &k)
{
    std::uint64_t w[4];
    std::memcpy(w, k.values, sizeof w);
    std::uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    for (int i = 1; i < 4; ++i)
        h = (h ^ (h >> 31) ^ w[i]) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// Appends the meshes to one object, in the node's world coordinates.
class ObjectBuilder
{
public:
    ObjectBuilder(const aiScene *scene, std::string name) : scene(scene) { mesh.name = std::move(name); }

    void add(const aiMesh *m, const aiMatrix4x4 &world)
    {
        if (!m || !m->mVertices || m->mNumVertices == 0 || !m->mFaces)
            return;
        aiMatrix3x3 normalMatrix(world);
        normalMatrix.Inverse().Transpose();
        // Normals and uv go out only when every mesh of the object has them.
        if (!m->mNormals)
            normalsComplete = false;
        if (!m->mTextureCoords[0])
            uvComplete = false;
        if (!normalsComplete)
            mesh.normals.clear();
        if (!uvComplete)
            mesh.uv.clear();
        // The readers give every corner of every face its own vertex; corners that agree in
        // position, normal and uv become one vertex again.
        auto keyOf = [&](unsigned v) {
            VertexKey key{};
            std::memcpy(key.values, &m->mVertices[v], sizeof(float) * 3);
            if (normalsComplete)
                std::memcpy(key.values + 3, &m->mNormals[v], sizeof(float) * 3);
            if (uvComplete)
                std::memcpy(key.values + 6, &m->mTextureCoords[0][v], sizeof(float) * 2);
            return key;
        };
        // Open addressing, at most half full: a slot holds 1 + the first corner with its key.
        // A node-based map spent more on allocating its nodes than on the file's numbers.
        std::size_t capacity = 16;
        while (capacity < 2 * std::size_t(m->mNumVertices))
            capacity <<= 1;
        std::vector<unsigned> slots(capacity, 0u);
        std::vector<unsigned> index(m->mNumVertices);
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const VertexKey key = keyOf(v);
            std::size_t at = std::size_t(hashOf(key)) & (capacity - 1);
            bool found = false;
            for (; slots[at] != 0; at = (at + 1) & (capacity - 1)) {
                const unsigned first = slots[at] - 1;
                if (keyOf(first) == key) {
                    index[v] = index[first];
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
            slots[at] = v + 1;
            index[v] = unsigned(mesh.vertices.size() / 3);
            const aiVector3D p = world * m->mVertices[v];
            mesh.vertices.insert(mesh.vertices.end(), {p.x, p.y, p.z});
            if (normalsComplete) {
                aiVector3D n = normalMatrix * m->mNormals[v];
                const float l = n.Length();
                if (l > 0.0f && std::isfinite(l))
                    n /= l;
                mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
            }
            if (uvComplete) {
                const aiVector3D t = m->mTextureCoords[0][v];
                mesh.uv.insert(mesh.uv.end(), {t.x, t.y});
            }
        }
        const int local = localMaterial(m->mMaterialIndex);
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace &face = m->mFaces[f];
            if (face.mNumIndices != 3 || !face.mIndices)
                continue;
            bool inside = true;
            for (unsigned k = 0; k < 3; ++k)
                inside = inside && face.mIndices[k] < m->mNumVertices;
            if (!inside)
                continue;
            for (unsigned k = 0; k < 3; ++k)
                mesh.triangles.push_back(index[face.mIndices[k]]);
            mesh.triangleMaterials.push_back(local);
        }
    }

    bool empty() const { return mesh.triangles.empty(); }
    const Mesh &result() const { return mesh; }

private:
    int localMaterial(unsigned index)
    {
        auto found = locals.find(index);
        if (found != locals.end())
            return found->second;
        const int local = int(mesh.materials.size());
        mesh.materials.push_back(materialOf(scene, index));
        locals.emplace(index, local);
        return local;
    }

    const aiScene *scene;
    Mesh mesh;
    std::map<unsigned, int> locals;
    bool normalsComplete = true;
    bool uvComplete = true;
};

std::string nodeName(const aiNode *node, int &unnamed)
{
    if (node->mName.length > 0)
        return node->mName.C_Str();
    return "Object " + std::to_string(++unnamed);
}

// Every node with meshes becomes a sub-group holding one object: the parts stay apart and
// each part keeps its materials per triangle.
void writeNodes(SceneWriter &out, const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent, int &unnamed,
                int depth)
{
    if (!node || depth > 256)
        return;
    const aiMatrix4x4 world = parent * node->mTransformation;
    if (node->mNumMeshes > 0 && node->mMeshes && scene->mMeshes) {
        ObjectBuilder object(scene, nodeName(node, unnamed));
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned m = node->mMeshes[i];
            if (m < scene->mNumMeshes)
                object.add(scene->mMeshes[m], world);
        }
        if (!object.empty()) {
            out.beginGroup(object.result().name);
            out.object(object.result());
            out.endGroup();
        }
    }
    for (unsigned c = 0; node->mChildren && c < node->mNumChildren; ++c)
        writeNodes(out, scene, node->mChildren[c], world, unnamed, depth + 1);
}

struct Part {
    const aiNode *node;
    aiMatrix4x4 world;
    std::string name;
};

void collectParts(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent, std::vector<Part> &parts,
                  int &unnamed, int depth)
{
    if (!node || depth > 256)
        return;
    const aiMatrix4x4 world = parent * node->mTransformation;
    if (node->mNumMeshes > 0 && node->mMeshes && scene->mMeshes)
        parts.push_back({node, world, nodeName(node, unnamed)});
    for (unsigned c = 0; node->mChildren && c < node->mNumChildren; ++c)
        collectParts(scene, node->mChildren[c], world, parts, unnamed, depth + 1);
}

// A group only for what has triangles.
void writeGroup(SceneWriter &out, const std::string &name, const std::vector<ObjectBuilder> &objects)
{
    if (std::all_of(objects.begin(), objects.end(), [](const ObjectBuilder &o) { return o.empty(); }))
        return;
    out.beginGroup(name);
    for (const ObjectBuilder &o : objects)
        if (!o.empty())
            out.object(o.result());
    out.endGroup();
}

// The reader makes a part of every "g" line that changes the group, as well as of every "o"
// line, and names it after that line. A part made by a "g" inside an "o" object belongs to
// the object: the parts' names in file order become those of their "o" lines where there are.
std::vector<std::string> objectNamesOf(const std::string &path, const std::vector<Part> &parts)
{
    struct Made {
        std::string name, object;
    };
    std::vector<Made> made;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::string object, group, line;
        bool objects = false;
        std::vector<char> chunk(1 << 20);
        std::size_t got;
        auto take = [&](const std::string &l) {
            if (l.size() < 2 || (l[0] != 'o' && l[0] != 'g') || (l[1] != ' ' && l[1] != '\t'))
                return;
            std::size_t b = l.find_first_not_of(" \t", 1), e = l.find_last_not_of(" \t\r");
            const std::string name = b == std::string::npos ? std::string() : l.substr(b, e - b + 1);
            if (l[0] == 'o') {
                object = name;
                objects = true;
                made.push_back({name, name});
            } else if (name != group) {
                group = name;
                made.push_back({name, objects ? object : name});
            }
        };
        bool atStart = true, keep = false;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
            for (std::size_t i = 0; i < got;) {
                if (atStart) {
                    keep = chunk[i] == 'o' || chunk[i] == 'g';
                    line.clear();
                    atStart = false;
                }
                const char *end = static_cast<const char *>(std::memchr(chunk.data() + i, '\n', got - i));
                const std::size_t stop = end ? std::size_t(end - chunk.data()) : got;
                // Only "o" and "g" lines are kept, and of long lines no more than a name needs.
                if (keep && line.size() < 4096)
                    line.append(chunk.data() + i, std::min(stop - i, 4096 - line.size()));
                i = stop;
                if (end) {
                    if (keep)
                        take(line);
                    atStart = true;
                    ++i;
                }
            }
        }
        if (!atStart && keep)
            take(line);
        std::fclose(f);
    }
    std::vector<std::string> names;
    std::size_t next = 0;
    for (const Part &p : parts) {
        std::size_t k = next;
        while (k < made.size() && made[k].name != p.name)
            ++k;
        if (k < made.size()) {
            names.push_back(made[k].object.empty() ? p.name : made[k].object);
            next = k + 1;
        } else {
            names.push_back(p.name);
        }
    }
    return names;
}

// OBJ: with keep parts, sub-groups per object or per material holding one object per OBJ
// object (by objects) or per object and material (by materials). Without, every "g" and "o"
// part is one object of the model with its materials per triangle: the import does not merge
// OBJ parts, so a file of two groups is a model of two parts.
void writeObj(SceneWriter &out, const aiScene *scene, const std::string &path, bool byObjects, bool keepParts)
{
    std::vector<Part> parts;
    int unnamed = 0;
    collectParts(scene, scene->mRootNode, aiMatrix4x4(), parts, unnamed, 0);
    auto meshOf = [&](const Part &p, unsigned i) -> const aiMesh * {
        const unsigned m = p.node->mMeshes[i];
        return m < scene->mNumMeshes ? scene->mMeshes[m] : nullptr;
    };
    if (!keepParts) {
        for (const Part &p : parts) {
            ObjectBuilder object(scene, p.name);
            for (unsigned i = 0; i < p.node->mNumMeshes; ++i)
                object.add(meshOf(p, i), p.world);
            if (!object.empty())
                out.object(object.result());
        }
        return;
    }
    if (byObjects) {
        // One group per object: the parts of one "o" object, one after the other, share it.
        const std::vector<std::string> names = objectNamesOf(path, parts);
        for (std::size_t first = 0; first < parts.size();) {
            std::size_t last = first + 1;
            while (last < parts.size() && names[last] == names[first])
                ++last;
            std::vector<ObjectBuilder> objects;
            for (std::size_t k = first; k < last; ++k) {
                const Part &p = parts[k];
                objects.emplace_back(scene, p.name);
                for (unsigned i = 0; i < p.node->mNumMeshes; ++i)
                    objects.back().add(meshOf(p, i), p.world);
            }
            writeGroup(out, names[first], objects);
            first = last;
        }
        return;
    }
    std::vector<unsigned> used;
    for (const Part &p : parts)
        for (unsigned i = 0; i < p.node->mNumMeshes; ++i)
            if (const aiMesh *m = meshOf(p, i))
                if (std::find(used.begin(), used.end(), m->mMaterialIndex) == used.end())
                    used.push_back(m->mMaterialIndex);
    for (unsigned material : used) {
        std::vector<ObjectBuilder> objects;
        for (const Part &p : parts) {
            objects.emplace_back(scene, p.name);
            for (unsigned i = 0; i < p.node->mNumMeshes; ++i)
                if (const aiMesh *m = meshOf(p, i); m && m->mMaterialIndex == material)
                    objects.back().add(m, p.world);
        }
        writeGroup(out, materialOf(scene, material).name, objects);
    }
}

// Ear clipping takes time in the square of a face's corners: a face beyond this many is cut
// as a fan instead, in time proportional to its size.
constexpr unsigned largestClippedFace = 1024;

void fanLargeFaces(aiScene *scene)
{
    for (unsigned m = 0; scene->mMeshes && m < scene->mNumMeshes; ++m) {
        aiMesh *mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mFaces)
            continue;
        std::size_t count = 0;
        bool large = false;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned n = mesh->mFaces[f].mNumIndices;
            large = large || n > largestClippedFace;
            count += n > largestClippedFace ? n - 2 : 1;
        }
        if (!large || count > std::numeric_limits<unsigned>::max())
            continue;
        auto *faces = new aiFace[count];
        std::size_t out = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            aiFace &face = mesh->mFaces[f];
            if (face.mNumIndices <= largestClippedFace || !face.mIndices) {
                std::swap(faces[out].mNumIndices, face.mNumIndices);
                std::swap(faces[out].mIndices, face.mIndices);
                ++out;
                continue;
            }
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k, ++out) {
                faces[out].mNumIndices = 3;
                faces[out].mIndices = new unsigned[3]{face.mIndices[0], face.mIndices[k], face.mIndices[k + 1]};
            }
        }
        delete[] mesh->mFaces;
        mesh->mFaces = faces;
        mesh->mNumFaces = unsigned(out);
        // The triangulation runs only on meshes that say they hold polygons.
        unsigned types = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned n = mesh->mFaces[f].mNumIndices;
            types |= n == 1 ? aiPrimitiveType_POINT : n == 2 ? aiPrimitiveType_LINE
                   : n == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
        }
        mesh->mPrimitiveTypes = types;
    }
}

// Whether anything the walk writes exists: a mesh with one whole triangle.
bool hasTriangles(const aiScene *scene)
{
    for (unsigned m = 0; scene->mMeshes && m < scene->mNumMeshes; ++m) {
        const aiMesh *mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mVertices || !mesh->mFaces)
            continue;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace &face = mesh->mFaces[f];
            if (face.mNumIndices == 3 && face.mIndices && face.mIndices[0] < mesh->mNumVertices
                && face.mIndices[1] < mesh->mNumVertices && face.mIndices[2] < mesh->mNumVertices)
                return true;
        }
    }
    return false;
}

const aiNode *findNode(const aiNode *node, const aiString &name, aiMatrix4x4 &world, const aiMatrix4x4 &parent,
                       int depth)
{
    if (!node || depth > 256)
        return nullptr;
    const aiMatrix4x4 here = parent * node->mTransformation;
    if (node->mName == name) {
        world = here;
        return node;
    }
    for (unsigned c = 0; node->mChildren && c < node->mNumChildren; ++c)
        if (const aiNode *n = findNode(node->mChildren[c], name, world, here, depth + 1))
            return n;
    return nullptr;
}

void writeCameras(SceneWriter &out, const aiScene *scene)
{
    for (unsigned i = 0; scene->mCameras && i < scene->mNumCameras; ++i) {
        const aiCamera *a = scene->mCameras[i];
        if (!a)
            continue;
        aiMatrix4x4 world;
        findNode(scene->mRootNode, a->mName, world, aiMatrix4x4(), 0);
        aiMatrix3x3 turn(world);
        const aiVector3D position = world * a->mPosition;
        aiVector3D direction = turn * a->mLookAt;
        aiVector3D up = turn * a->mUp;
        if (direction.Length() <= 0.0f || up.Length() <= 0.0f)
            continue;
        direction.Normalize();
        up.Normalize();
        Camera c;
        c.name = a->mName.length > 0 ? a->mName.C_Str() : "Camera " + std::to_string(i + 1);
        const aiVector3D v[3] = {position, direction, up};
        double *slots[3] = {c.position, c.direction, c.up};
        for (int k = 0; k < 3; ++k) {
            slots[k][0] = v[k].x;
            slots[k][1] = v[k].y;
            slots[k][2] = v[k].z;
        }
        // The file gives half the horizontal angle in radians.
        const double fov = 2.0 * a->mHorizontalFOV * 180.0 / M_PI;
        c.fovDegrees = fov > 0.0 && fov < 180.0 ? fov : 45.0;
        out.camera(c);
    }
}

} // namespace

namespace {

// Degrees between two faces' normals beyond which computed normals keep a hard edge.
constexpr float creaseAngle = 60.0f;

bool isBinaryFbx(const std::string &path)
{
    static const char magic[] = "Kaydara FBX Binary";
    char head[sizeof magic - 1] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool binary = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, magic, sizeof head) == 0;
    std::fclose(f);
    return binary;
}

int convert(const Arguments &args, const AssimpFormat &format)
{
    const std::string ext = extension(args.input);
    for (const auto &[refused, advice] : format.refused)
        if (ext == refused)
            failInput("Cannot read \"" + args.input + "\": " + advice);
    if (std::none_of(format.extensions.begin(), format.extensions.end(), [&](const char *e) { return ext == e; }))
        failInput("Cannot read \"" + args.input + "\": " + format.program + " does not convert \"" + ext + "\" files");
    if (std::FILE *probe = std::fopen(args.input.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        failInput("Cannot open \"" + args.input + "\": " + std::strerror(errno));
    }

    const bool byObjects = format.obj && args.fourth == "1";
    const bool computeNormals = format.obj && flagOn(args, 0);
    const bool keepParts = format.obj && flagOn(args, 1);

    Output output(args.output);
    if (!output.stream())
        return exitOutputFailed;

    guardReader(args.input);
    Assimp::Importer importer;
    // Neither validation nor removing points and lines: both refuse a file that has no faces,
    // which is a file without geometry (the import says so), not a damaged one. The walk
    // below checks every count and index itself and takes triangles only.
    unsigned flags = aiProcess_Triangulate;
    if (computeNormals) {
        // The file's own normals are dropped so that every vertex gets a computed one.
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);
        // Faces meeting at more than the crease angle keep their edge: a box stays a box,
        // while a coarse sphere (22.5 to 45 degrees between facets) still shades round.
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, creaseAngle);
        flags |= aiProcess_RemoveComponent | aiProcess_GenSmoothNormals;
    }
    const aiScene *read = importer.ReadFile(args.input, 0);
    if (!read || !read->mRootNode) {
        std::string reason = "Cannot read \"" + args.input + "\": " + importer.GetErrorString();
        if (ext == ".fbx" && isBinaryFbx(args.input))
            reason += "\nBinary FBX files are not always readable by this converter: export the model as ASCII FBX, "
                      "OBJ or Collada (.dae) and import that file.";
        failInput(reason);
    }
    // The scene is the importer's to change until it is handed to the post-processing.
    fanLargeFaces(const_cast<aiScene *>(read));
    const aiScene *scene = importer.ApplyPostProcessing(flags);
    if (!scene || !scene->mRootNode)
        failInput("Cannot read \"" + args.input + "\": " + importer.GetErrorString());
    if (!hasTriangles(scene))
        failNoGeometry("Cannot read \"" + args.input + "\": the file holds no faces to import");

    // Embedded textures go to the folder the import names; other converters get none.
    TextureLookup lookup(args.input, format.embeddedTextures && !args.flags.empty() ? args.flags[0] : std::string());
    textures = &lookup;
    struct Forget {
        ~Forget()
        {
            textures = nullptr;
            writtenTextures.clear();
        }
    } forget;
    SceneWriter out(output.stream(), format.program);
    ImportRecord record;
    // OBJ parts are joined here, never by the import's merge.
    record.mergeFlag1 = record.mergeFlag2 = false;
    out.header(record);
    writeCameras(out, scene);
    out.beginGroup(baseName(args.input));
    if (format.obj) {
        writeObj(out, scene, args.input, byObjects, keepParts);
    } else {
        int unnamed = 0;
        writeNodes(out, scene, scene->mRootNode, aiMatrix4x4(), unnamed, 0);
    }
    out.endGroup();
    if (!out.finish() || !output.commit()) {
        std::fprintf(stderr, "Cannot write the converted scene\n");
        return exitOutputFailed;
    }
    return exitOk;
}

} // namespace

int runAssimpConverter(int argc, char **argv, const AssimpFormat &format)
{
    Arguments args;
    if (!parseArguments(argc, argv, args, format.obj ? 2 : format.embeddedTextures ? 1 : 0))
        return exitUsage;
    struct Job {
        const Arguments &args;
        const AssimpFormat &format;
    } job{args, format};
    return reportFailures(
        args.input, [](const void *j) {
            const Job &job = *static_cast<const Job *>(j);
            return convert(job.args, job.format);
        },
        &job);
}

} // namespace conv

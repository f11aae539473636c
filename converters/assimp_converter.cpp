#include "assimp_converter.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>

#include "converter_main.h"
#include "scene_writer.h"

namespace conv {

namespace {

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
    // "*n" names a texture inside the file: there is no file to point at.
    if (a && a->GetTexture(aiTextureType_DIFFUSE, 0, &map) == AI_SUCCESS && map.length > 0 && map.C_Str()[0] != '*')
        m.diffuseMap = map.C_Str();
    return m;
}

// A vertex as the file gives it: position, normal and uv, compared bit for bit.
struct VertexKey {
    float values[8];
    bool operator==(const VertexKey &o) const { return std::memcmp(values, o.values, sizeof values) == 0; }
};

struct VertexKeyHash {
    std::size_t operator()(const VertexKey &k) const
    {
        std::uint64_t h = 1469598103934665603ull;
        const auto *b = reinterpret_cast<const unsigned char *>(k.values);
        for (std::size_t i = 0; i < sizeof k.values; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
        return std::size_t(h);
    }
};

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
        std::unordered_map<VertexKey, unsigned, VertexKeyHash> seen;
        seen.reserve(m->mNumVertices);
        std::vector<unsigned> index(m->mNumVertices);
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            VertexKey key{};
            std::memcpy(key.values, &m->mVertices[v], sizeof(float) * 3);
            if (normalsComplete)
                std::memcpy(key.values + 3, &m->mNormals[v], sizeof(float) * 3);
            if (uvComplete)
                std::memcpy(key.values + 6, &m->mTextureCoords[0][v], sizeof(float) * 2);
            const auto [at, added] = seen.try_emplace(key, unsigned(mesh.vertices.size() / 3));
            index[v] = at->second;
            if (!added)
                continue;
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

// OBJ: sub-groups per object or per material; with keep parts one object per OBJ object,
// otherwise one per object and material.
void writeObj(SceneWriter &out, const aiScene *scene, bool byObjects, bool keepParts)
{
    std::vector<Part> parts;
    int unnamed = 0;
    collectParts(scene, scene->mRootNode, aiMatrix4x4(), parts, unnamed, 0);
    auto meshOf = [&](const Part &p, unsigned i) -> const aiMesh * {
        const unsigned m = p.node->mMeshes[i];
        return m < scene->mNumMeshes ? scene->mMeshes[m] : nullptr;
    };
    if (byObjects) {
        for (const Part &p : parts) {
            std::vector<ObjectBuilder> objects;
            if (keepParts) {
                objects.emplace_back(scene, p.name);
                for (unsigned i = 0; i < p.node->mNumMeshes; ++i)
                    objects.back().add(meshOf(p, i), p.world);
            } else {
                for (unsigned i = 0; i < p.node->mNumMeshes; ++i) {
                    objects.emplace_back(scene, p.name);
                    objects.back().add(meshOf(p, i), p.world);
                }
            }
            writeGroup(out, p.name, objects);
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

int convert(const Arguments &args, const AssimpFormat &format)
{
    const std::string ext = extension(args.input);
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
        flags |= aiProcess_RemoveComponent | aiProcess_GenSmoothNormals;
    }
    const aiScene *scene = importer.ReadFile(args.input, flags);
    if (!scene || !scene->mRootNode)
        failInput("Cannot read \"" + args.input + "\": " + importer.GetErrorString());

    SceneWriter out(output.stream(), format.program);
    ImportRecord record;
    // The same merge the import asks for when parts are not kept.
    record.mergeFlag1 = record.mergeFlag2 = format.obj && !keepParts;
    out.header(record);
    writeCameras(out, scene);
    out.beginGroup(baseName(args.input));
    if (format.obj) {
        writeObj(out, scene, byObjects, keepParts);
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
    if (!parseArguments(argc, argv, args, format.obj ? 2 : 0))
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

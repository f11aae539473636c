// Scene text as the converter programs write it: the import header, the stored import
// record, groups, objects with their meshes and materials, and cameras. Every object is
// flushed as soon as it is written, so the program reading a pipe can parse while the
// converter still works. Used by every converter; links nothing but the C++ library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace conv {

struct Material {
    std::string name;
    float diffuse[3] = {0.8f, 0.8f, 0.8f};
    std::string diffuseMap; // as the file names it; empty when none
};

// One mesh in the coordinates it is written in: 3 floats per vertex, 3 indices per
// triangle, optional normals (3 per vertex) and uv (2 per vertex), and per triangle an
// index into materials.
struct Mesh {
    std::string name;
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    std::vector<float> normals;
    std::vector<float> uv;
    std::vector<int> triangleMaterials;
    std::vector<Material> materials;
};

struct Camera {
    std::string name;
    double position[3] = {0, 0, 0};
    double direction[3] = {0, 0, -1};
    double up[3] = {0, 1, 0};
    double fovDegrees = 45.0;
};

// What the scene remembers of how it was made: read back when the written file is imported
// as a scene file.
struct ImportRecord {
    bool mergeFlag1 = false;
    bool mergeFlag2 = false;
    int upAxis = 1;
};

class SceneWriter
{
public:
    // The stream stays the caller's.
    SceneWriter(std::FILE *out, const char *converterName);

    void header(const ImportRecord &record);
    void beginGroup(const std::string &name);
    void endGroup();
    void camera(const Camera &camera);
    // Writes the object and flushes it out.
    void object(const Mesh &mesh);
    // Writes out whatever is still buffered; false when a write failed.
    bool finish();
    // False once a write failed (a full disk, or a reader that went away).
    bool good() const { return ok; }
    int objectCount() const { return objects; }

private:
    void line(const std::string &text);
    void quoted(std::string &out, const std::string &text) const;
    void floats(const char *name, const std::vector<float> &values, int perLine);
    void ints(const char *name, const std::vector<unsigned> &values);
    void ints(const char *name, const std::vector<int> &values);
    void material(const Material &m);

    std::FILE *out;
    std::string converter;
    std::string buffer;
    int indent = 0;
    int definitions = 0; // "#define shader" numbers handed out so far, as the reader counts them
    int objects = 0;
    bool ok = true;
};

} // namespace conv

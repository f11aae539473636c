// Engine handles, vectors and the 4×4 matrix. Every public engine header starts here;
// the program reads these records in place, so their layouts are part of the contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Opaque or forward-declared engine types.
struct orvEngine;          // what orv_init hands out: one engine instance
struct orvScene;           // one scene and everything it owns
struct orvGroup;
struct orvGroup_item;
struct orvObject;
struct orvMaterial_part;
struct orvLight;
struct orvCamera;
struct orvAnimation;
struct orvMaterial;
struct orvMaterial_library;  // a collection of materials that several scenes may share
struct orvShader;
struct orvShader_definition;
struct orvRay;
struct orvHit;
struct orvThread_state;
struct orvImage;
struct orvImage_tile;
struct orvImage_block;
struct orvInstaller;
struct orvOutput_driver;
struct orvOutput_event;
struct orvIllum_api;
struct orvImage_sampler;
struct orvRenderer;
struct orvScene_api;
struct orvRender;
struct orvMessages;
struct orvOptions;
struct orvStatus_info;
struct orvRepository;
struct orvLock;
struct orvBarrier;
struct orvSemaphore;
struct orvQueue;
struct orvThread_task;
struct orvMesh_arrays;
struct orvLens_record;
struct orvEnvironment_state;
// Program-owned types the engine only passes through.
struct orvPhoton;

using orvThread_handle = std::uint64_t;

// Three doubles; positions, directions, scales.
struct orvVector {
    double x = 0.0, y = 0.0, z = 0.0;

    orvVector() = default;
    constexpr orvVector(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    double& operator[](int i) { return (&x)[i]; }
    double operator[](int i) const { return (&x)[i]; }
    orvVector operator+(const orvVector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    orvVector operator-(const orvVector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    orvVector operator*(double s) const { return {x * s, y * s, z * s}; }
    orvVector operator-() const { return {-x, -y, -z}; }
    orvVector& operator+=(const orvVector& o) { x += o.x; y += o.y; z += o.z; return *this; }
    orvVector& operator-=(const orvVector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    orvVector& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const orvVector& o) const { return x == o.x && y == o.y && z == o.z; }
    double dot(const orvVector& o) const { return x * o.x + y * o.y + z * o.z; }
    orvVector cross(const orvVector& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const;
    // Scales to unit length; a zero vector stays zero. Returns the old length.
    double normalize();
};

// Three floats; colours and compact geometry.
struct orvVectorf {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    orvVectorf() = default;
    constexpr orvVectorf(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
};

// 16 doubles, row-major (element r*4 + c). Points are row vectors: p' = p × M, the
// translation sits in elements 12..14, and world = local × base × parent world.
// translate / scale / rotate* post-multiply: M := M × op.
struct orvMatrix {
    double m[16];

    orvMatrix();  // identity
    explicit orvMatrix(const double v[16]);

    double& operator[](int i) { return m[i]; }
    double operator[](int i) const { return m[i]; }
    double& at(int r, int c) { return m[r * 4 + c]; }
    double at(int r, int c) const { return m[r * 4 + c]; }

    void make_identity();
    bool is_identity(double tolerance = 0.0) const;
    // False (and the matrix unchanged) when singular.
    bool invert();
    bool get_inverse(orvMatrix& out) const;
    void transpose();
    double determinant() const;

    void scale(double sx, double sy, double sz);
    // Radians, about X then Y then Z.
    void rotate(double rx, double ry, double rz);
    // Degrees, about X then Y then Z.
    void rotate_deg(double x, double y, double z);
    void rotate_around_axis(const orvVector& axis, double angle);
    void translate(double tx, double ty, double tz);
    void translate(const orvVector& t) { translate(t.x, t.y, t.z); }
    // Rows 0..2 become a, b, c; the translation is kept.
    void set_basis(const orvVector& a, const orvVector& b, const orvVector& c);

    orvVector transform_pos(const orvVector& p) const;
    orvVector transform_dir(const orvVector& d) const;
    // Inverse-transpose: keeps normals perpendicular under non-uniform scale. Not normalised.
    orvVector transform_normal(const orvVector& n) const;

    // Decomposes into scale, rotation (radians, X then Y then Z as rotate uses them) and
    // translation; false when the matrix has no such decomposition (singular).
    bool get_transformation(orvVector& scale, orvVector& rotation, orvVector& translation) const;
    double largest_scale_factor() const;

    orvMatrix operator*(const orvMatrix& o) const;
    orvMatrix& operator*=(const orvMatrix& o);
    bool operator==(const orvMatrix& o) const;
    bool operator!=(const orvMatrix& o) const { return !(*this == o); }

    // Through the engine's information messages, one row a line.
    void print(const char* title = nullptr) const;
};
static_assert(sizeof(orvMatrix) == 128, "orvMatrix is read as 16 doubles");

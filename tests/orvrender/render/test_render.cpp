// Rendering checked against physics and against the engine's own contracts: the furnace,
// a mirror, energy that never grows, environment light sampled two ways, instances moved
// without rebuilding, the environment's information codes, cameras and pixels, the
// renderer registry and the image database.
#include <QtTest>

#include <orv/orvrender.h>

#include "geometry/scene_geometry.h"
#include "image/image_io.h"
#include "rays/camera_frame.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"
#include "shaders/surface_common.h"
#include "shaders/surface_models.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A UV sphere as scene text: radius r about the origin, with vertex normals.
std::string sphere_geometry(double r, int rings = 48, int segments = 96)
{
    std::string v, n, t;
    int nv = 0, nt = 0;
    for (int i = 0; i <= rings; ++i) {
        const double theta = M_PI * i / rings;
        for (int j = 0; j <= segments; ++j) {
            const double phi = 2.0 * M_PI * j / segments;
            const double d[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            for (double c : d) {
                v += std::to_string(c * r) + " ";
                n += std::to_string(c) + " ";
            }
            ++nv;
        }
    }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * (segments + 1) + j, b = a + segments + 1;
            t += std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(b) + " ";
            t += std::to_string(a + 1) + " " + std::to_string(b + 1) + " " + std::to_string(b) + " ";
            nt += 2;
        }
    return "geometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(3 * nv) + " [ " + v + "]\n" +
           "\"normals\" float[] " + std::to_string(3 * nv) + " [ " + n + "]\n" + "\"triangles\" int[] " +
           std::to_string(3 * nt) + " [ " + t + "]\n}\n";
}

// A UV sphere of radius r with a square face of half-width half through its middle (z = 0,
// turned towards +z when facing_plus_z), one mesh: a body with a face inside it.
std::string sphere_with_inner_face(double r, double half, bool facing_plus_z)
{
    const int rings = 48, segments = 96;
    std::vector<double> v, n;
    std::vector<int> t;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double theta = M_PI * i / rings, phi = 2.0 * M_PI * j / segments;
            const double d[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            for (double c : d) v.push_back(c * r), n.push_back(c);
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * (segments + 1) + j, b = a + segments + 1;
            t.insert(t.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    const int first = int(v.size() / 3);
    const double corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (const auto& c : corners) v.insert(v.end(), {c[0], c[1], 0.0}), n.insert(n.end(), {0.0, 0.0, facing_plus_z ? 1.0 : -1.0});
    if (facing_plus_z) t.insert(t.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    else t.insert(t.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
    auto list = [](const auto& values) {
        std::string text;
        for (auto x : values) text += std::to_string(x) + " ";
        return text;
    };
    return "geometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(v.size()) + " [ " + list(v) + "]\n" +
           "\"normals\" float[] " + std::to_string(n.size()) + " [ " + list(n) + "]\n\"triangles\" int[] " +
           std::to_string(t.size()) + " [ " + list(t) + "]\n}\n";
}

// A square of half-width 1 in the plane z = 0 with texture coordinates whose u runs along
// the direction at u_degrees from +x (v a quarter turn on), or sheared: u = x, v = x + y.
std::string uv_card_geometry(double u_degrees, bool sheared)
{
    const double xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    const double c = std::cos(u_degrees * M_PI / 180.0), s = std::sin(u_degrees * M_PI / 180.0);
    std::string uv;
    for (int i = 0; i < 4; ++i) {
        const double u = sheared ? xs[i] : xs[i] * c + ys[i] * s;
        const double v = sheared ? xs[i] + ys[i] : -xs[i] * s + ys[i] * c;
        uv += std::to_string(u) + " " + std::to_string(v) + " ";
    }
    return "{\n\"vertices\" float[] 12 [ -1 -1 0 1 -1 0 1 1 0 -1 1 0 ]\n\"uv\" float[] 8 [ " + uv +
           "]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n";
}

std::string quad_geometry(double x, double y, double z, double half)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "geometry \"triangles\" {\n\"vertices\" float[] 12 [ %g %g %g %g %g %g %g %g %g %g %g %g ]\n"
                  "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n",
                  x - half, y - half, z, x + half, y - half, z, x + half, y + half, z, x - half, y + half, z);
    return text;
}

std::string camera_text(const char* extra = "")
{
    return std::string("camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
                       "\"fov\" float 30\n") + extra + "\"reflection map\" ref #1\n}\n";
}

std::string environment_text(const char* image, const char* extra = "")
{
    return std::string("#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"") + image +
           "\"\n\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n" + extra + "}\n";
}

std::string object_text(const char* name, const std::string& geometry, const char* shader_body)
{
    return std::string("object \"") + name + "\" 0 {\n" + geometry + "#define material \"" + name +
           " material\" 1 {\n#define shader \"\" " + shader_body + "\nshader #2\n}\n}\n";
}

// The same for an object after the first: its shader is the scene's third.
std::string second_object_text(const char* name, const std::string& geometry, const char* shader_body)
{
    std::string text = object_text(name, geometry, shader_body);
    const std::size_t at = text.rfind("shader #2");
    return text.replace(at, 9, "shader #3");
}

// An engine with a scene read from text, set up and ready to trace.
struct Engine {
    orvEngine* engine = nullptr;
    orvRender* render = nullptr;
    orvScene* scene = nullptr;

    Engine() : engine(orv_init(0)), render(orv_get_render(engine)), scene(render->scene()) {}
    ~Engine() { orv_exit(engine, 0); }
    bool load(const std::string& text, int width = 64, int height = 64)
    {
        const std::string full = "//---orvane:tvo:6---\n" + text;
        if (!orv_scene_text_parse_buffer(scene, "test.bip", full.data(), full.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = width;
        o->height = height;
        orv_options_update(scene, o);
        return render->setup() && render->initialise();
    }
};

// A float image of constant radiance, registered under name.
void add_uniform_image(orvScene* scene, const char* name, float value)
{
    orvImage* image = orv_image_create_rgb_float(16, 8);
    float* p = static_cast<float*>(image->pixels);
    for (int i = 0; i < 16 * 8 * 3; ++i) p[i] = value;
    orv_image_db_add(scene, name, image);
    orv_image_free(scene, image, false);
}

// Red = longitude fraction, green = polar fraction, in the lat-long layout of the
// generated environments (row 0 straight up, column x at longitude 2π(x + 0.5)/W turning
// from +X towards +Z).
void add_gradient_image(orvScene* scene, const char* name, int w, int h)
{
    orvImage* image = orv_image_create_rgb_float(w, h);
    float* p = static_cast<float*>(image->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + 3 * (std::size_t(h - 1 - y) * w + x);   // bottom row first
            px[0] = (x + 0.5f) / w;
            px[1] = (y + 0.5f) / h;
            px[2] = 0.25f;
        }
    orv_image_db_add(scene, name, image);
    orv_image_free(scene, image, false);
}

// A dim sky of radiance base with a bright disc of radiance value and the given angular
// radius about the direction dir, in the same lat-long layout (+y up).
void add_spot_image(orvScene* scene, const char* name, int w, int h, const double* dir, double radius_degrees,
                    float value, float base)
{
    orvImage* image = orv_image_create_rgb_float(w, h);
    float* p = static_cast<float*>(image->pixels);
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const double cos_radius = std::cos(radius_degrees * M_PI / 180.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double theta = M_PI * (y + 0.5) / h, phi = 2.0 * M_PI * (x + 0.5) / w;
            const double d[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            const double c = (d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2]) / length;
            float* px = p + 3 * (std::size_t(h - 1 - y) * w + x);   // bottom row first
            px[0] = px[1] = px[2] = c >= cos_radius ? value : base;
        }
    orv_image_db_add(scene, name, image);
    orv_image_free(scene, image, false);
}

// ∫ f(ω) dω over the sphere by the midpoint rule on a lat-long grid of rows × 2 rows cells.
template <class F>
double sphere_integral(int rows, F f)
{
    const int columns = 2 * rows;
    const double dt = M_PI / rows, dp = 2.0 * M_PI / columns;
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) {
        const double theta = (i + 0.5) * dt, st = std::sin(theta), ct = std::cos(theta);
        double row = 0.0;
        for (int j = 0; j < columns; ++j) {
            const double phi = (j + 0.5) * dp;
            const double d[3] = {st * std::cos(phi), ct, st * std::sin(phi)};
            row += f(d);
        }
        sum += row * st * dt * dp;
    }
    return sum;
}

// The environment's brightest direction (its sun, or its brightest soft box), found among
// many of its light samples.
std::array<double, 3> brightest_direction(orvEnvironment* env)
{
    orvRandom random;
    random.seed(5);
    std::array<double, 3> best{0, 1, 0};
    float most = -1.0f;
    for (int i = 0; i < 20000; ++i) {
        double d[3];
        float L[3], pdf;
        if (!orv_environment_sample(env, random.next(), random.next(), d, L, &pdf)) continue;
        const float y = L[0] + L[1] + L[2];
        if (y > most) most = y, best = {d[0], d[1], d[2]};
    }
    return best;
}

// The "rotation" parameter that turns image's brightest direction to target (unit), or ""
// when the engine cannot read the image. Checked against the turned environment itself.
std::string rotation_bringing_light_to(const char* image, const std::array<double, 3>& t)
{
    std::array<double, 3> s;
    {
        Engine e;
        if (!e.load(environment_text(image) + camera_text())) return "";
        s = brightest_direction(orv_scene_environment(e.scene));
    }
    // Rodrigues: about axis s × t by the angle between them.
    double k[3] = {s[1] * t[2] - s[2] * t[1], s[2] * t[0] - s[0] * t[2], s[0] * t[1] - s[1] * t[0]};
    const double sin_a = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]), cos_a = s[0] * t[0] + s[1] * t[1] + s[2] * t[2];
    if (sin_a > 1e-9)
        for (double& c : k) c /= sin_a;
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double K[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
            double kk = 0.0;
            for (int m = 0; m < 3; ++m) kk += K[i][m] * K[m][j];
            r[i][j] = (i == j ? 1.0 : 0.0) + sin_a * K[i][j] + (1.0 - cos_a) * kk;
        }
    // Row-major with the translation in the last row: rows hold the images of the axes.
    for (bool transposed : {false, true}) {
        char text[400];
        auto at = [&](int i, int j) { return transposed ? r[i][j] : r[j][i]; };
        std::snprintf(text, sizeof text, "\"rotation\" matrix %.9f %.9f %.9f 0 %.9f %.9f %.9f 0 %.9f %.9f %.9f 0 0 0 0 1\n",
                      at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(1, 2), at(2, 0), at(2, 1), at(2, 2));
        Engine e;
        if (!e.load(environment_text(image, text) + camera_text())) return "";
        const std::array<double, 3> now = brightest_direction(orv_scene_environment(e.scene));
        if (now[0] * t[0] + now[1] * t[1] + now[2] * t[2] > std::cos(2.0 * M_PI / 180.0)) return text;
    }
    return "";
}

// A cube of half-width half standing on y = 0 about the y axis, faces pointing out.
std::string box_geometry(double half)
{
    const double x0 = -half, x1 = half, y0 = 0.0, y1 = 2.0 * half, z0 = -half, z1 = half;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "geometry \"triangles\" {\n\"vertices\" float[] 24 [ %g %g %g %g %g %g %g %g %g %g %g %g "
                  "%g %g %g %g %g %g %g %g %g %g %g %g ]\n"
                  "\"triangles\" int[] 36 [ 0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 3 7 6 3 6 2 0 4 7 0 7 3 1 2 6 1 6 5 ]\n}\n",
                  x0, y0, z0, x1, y0, z0, x1, y1, z0, x0, y1, z0, x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1);
    return text;
}

// A square ground of half-width half in the plane y = 0, facing up.
std::string ground_geometry(double half)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "geometry \"triangles\" {\n\"vertices\" float[] 12 [ %g 0 %g %g 0 %g %g 0 %g %g 0 %g ]\n"
                  "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n",
                  -half, -half, half, -half, half, half, -half, half);
    return text;
}

orvShader* environment_of(orvScene* scene)
{
    return orv_camera_get(scene)->environment;
}

// The mean of `samples` camera samples at each pixel of a coarse grid whose camera ray meets
// a surface no farther than reach, seen at no grazing angle (the silhouette, where the mesh's
// facets part from its normals, is left out). False when a sample has no value.
bool facing_pixel_means(orvRay* ray, int samples, double reach, std::vector<double>& means)
{
    means.clear();
    for (int y = 8; y < 56; y += 4)
        for (int x = 8; x < 56; x += 4) {
            if (!ray->intersect_primary(x, y, 0.5, 0.5) || ray->hit.distance > reach) continue;
            const double* n = ray->hit.N;
            const double* d = ray->direction;
            if (-(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) < 0.3) continue;
            double pixel = 0.0;
            for (int s = 0; s < samples; ++s) {
                float c[3];
                if (!ray->trace_primary(c, x, y, 0.5, 0.5)) return false;
                pixel += (c[0] + c[1] + c[2]) / 3.0;
            }
            means.push_back(pixel / samples);
        }
    return true;
}

}  // namespace

class TestRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments"); }

    // A white sphere in a uniform environment of radiance L looks exactly L (furnace).
    void furnace_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("diffuse") << "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }" << 0.02;
        QTest::newRow("plastic, rough coat")
            << "\"orv_plastic\" { \"diffuse\" rgb 1 1 1 \"specular\" rgb 1 1 1 \"roughness\" float 0.4 }" << 0.02;
        QTest::newRow("plastic, mirror coat")
            << "\"orv_plastic\" { \"diffuse\" rgb 1 1 1 \"specular\" rgb 1 1 1 \"glossy\" bool false }" << 0.02;
        QTest::newRow("mirror metal") << "\"orv_metal\" { \"color\" rgb 1 1 1 \"glossy\" bool false }" << 0.01;
        // Single-scattering microfacets lose what bounces between facets: a little below L.
        QTest::newRow("rough metal") << "\"orv_metal\" { \"color\" rgb 1 1 1 \"roughness\" float 0.3 }" << 0.04;
        // The rest of the library: lossless ones give L back, through or off the surface.
        QTest::newRow("paint") << "\"orv_paint\" { \"color\" rgb 1 1 1 \"glossy\" bool true \"roughness\" float 0.3 }" << 0.03;
        QTest::newRow("smooth glass") << "\"orv_glass\" { \"ior\" float 1.5 }" << 0.03;
        // Each interface a path crosses loses the rough lobe's share of inter-facet bounces.
        QTest::newRow("rough glass") << "\"orv_glass\" { \"ior\" float 1.5 \"roughness\" float 0.2 \"glossy\" bool true }" << 0.08;
        QTest::newRow("dispersing gem") << "\"orv_gem\" { \"abbe_number\" float 20 }" << 0.05;
        QTest::newRow("window glass") << "\"orv_window_glass\" { \"ior\" float 1.5 }" << 0.02;
        QTest::newRow("thin film") << "\"orv_thinfilm\" { \"thickness\" float 400 }" << 0.02;
        // Transmission only: the inside of a closed shell gets light only through the shell
        // itself without global illumination, so a reflecting share would read dark there.
        QTest::newRow("translucent") << "\"orv_translucent\" { \"transmission\" rgb 1 1 1 "
                                        "\"translucency\" float 1 \"specularity\" float 0 }" << 0.03;
        QTest::newRow("advanced, rough transmission")
            << "\"orv_advanced\" { \"diffuse\" rgb 0 0 0 \"specular_transmission\" rgb 1 1 1 "
               "\"roughness_transmission\" float 0.2 }" << 0.08;
        QTest::newRow("advanced, clear") << "\"orv_advanced\" { \"diffuse\" rgb 1 1 1 \"alpha\" float 0 }" << 0.01;
    }
    void furnace()
    {
        QFETCH(QString, shader);
        QFETCH(double, tolerance);
        const float L = 0.7f;
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", L);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0), shader.toUtf8().constData())));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        std::vector<double> means;
        const bool valued = facing_pixel_means(ray, 256, 1e30, means);
        orv_ray_free(ray);
        QVERIFY(valued);
        QVERIFY(means.size() > 40);
        double sum = 0.0, worst = 0.0;
        for (double pixel : means) {
            sum += pixel;
            worst = std::max(worst, std::fabs(pixel - L) / L);
        }
        const double mean = sum / double(means.size());
        QVERIFY2(std::fabs(mean - L) / L < tolerance, qPrintable(QString("mean %1, expected %2").arg(mean).arg(L)));
        QVERIFY2(worst < 3 * tolerance, qPrintable(QString("worst pixel off by %1").arg(worst)));
    }

    // A ball inside a closed shell that glows L all round: every reflection meets a surface,
    // and a draw of a lobe drawn many times carries little, so most of those surfaces go
    // unshaded at random (the shaded ones weighted up); the ball still gives back what it
    // gives back in the open furnace, L but for a rough conductor's inter-facet loss.
    void reflectionsMeetingSurfacesKeepTheFurnaceMean_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("rough metal, 16 draws")
            << "\"orv_metal\" { \"color\" rgb 1 1 1 \"roughness\" float 0.3 \"glossy_samples\" int 16 }" << 0.04;
        QTest::newRow("mirror metal") << "\"orv_metal\" { \"color\" rgb 1 1 1 \"glossy\" bool false }" << 0.01;
    }
    void reflectionsMeetingSurfacesKeepTheFurnaceMean()
    {
        QFETCH(QString, shader);
        QFETCH(double, tolerance);
        const float L = 0.7f;
        Engine e;
        // The environment outside is black: all light comes from the shell.
        add_uniform_image(e.scene, "black.hdr", 0.0f);
        QVERIFY(e.load(environment_text("black.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0), shader.toUtf8().constData()) +
                       second_object_text("shell", sphere_geometry(8.0, 24, 48), "\"orv_constant\" { \"color\" rgb 0.7 0.7 0.7 }")));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        ray->thread->random.seed(77);
        std::vector<double> means;
        // The ball's pixels only: the shell lies far beyond it.
        const bool valued = facing_pixel_means(ray, 64, 6.0, means);
        orv_ray_free(ray);
        QVERIFY(valued);
        QVERIFY(means.size() > 40);
        double sum = 0.0;
        for (double pixel : means) sum += pixel;
        const double mean = sum / double(means.size());
        QVERIFY2(std::fabs(mean - L) / L < tolerance, qPrintable(QString("mean %1, expected %2").arg(mean).arg(L)));
    }

    // Deep in a path a lossless surface in the furnace still gives back L on average: its
    // weak coat is drawn only now and then (weighted up when it is), and a path that carries
    // little ends at random, its survivors weighted up. The surface is shaded as if the
    // hit lay `level` bounces below the camera on a path that carries `throughput`.
    void deepHitsKeepTheFurnaceMean_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("throughput");
        const QString rough = "\"orv_plastic\" { \"diffuse\" rgb 1 1 1 \"specular\" rgb 1 1 1 \"roughness\" float 0.4 }";
        const QString mirror = "\"orv_plastic\" { \"diffuse\" rgb 1 1 1 \"specular\" rgb 1 1 1 \"glossy\" bool false }";
        const QString paint = "\"orv_paint\" { \"color\" rgb 1 1 1 \"glossy\" bool true \"roughness\" float 0.3 }";
        QTest::newRow("rough coat, camera hit") << rough << 0 << 1.0;
        QTest::newRow("rough coat, one bounce down") << rough << 1 << 1.0;
        QTest::newRow("rough coat, dim path") << rough << 2 << 0.1;
        QTest::newRow("rough coat, dimmest path") << rough << 3 << 0.01;
        QTest::newRow("mirror coat, dim path") << mirror << 2 << 0.1;
        QTest::newRow("paint, dim path") << paint << 2 << 0.1;
    }
    void deepHitsKeepTheFurnaceMean()
    {
        QFETCH(QString, shader);
        QFETCH(int, level);
        QFETCH(double, throughput);
        const float L = 0.7f;
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", L);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0), shader.toUtf8().constData())));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        ray->thread->random.seed(1234);
        double sum = 0.0;
        int pixels = 0;
        for (int y = 8; y < 56; y += 4)
            for (int x = 8; x < 56; x += 4) {
                if (!ray->intersect_primary(x, y, 0.5, 0.5)) continue;
                const double* n = ray->hit.N;
                const double* d = ray->direction;
                if (-(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) < 0.3) continue;
                const orvHit hit = ray->hit;
                double pixel = 0.0;
                const int samples = 512;
                for (int s = 0; s < samples; ++s) {
                    ray->hit = hit;
                    ray->level = level;
                    ray->throughput = float(throughput);
                    float c[3] = {0, 0, 0};
                    QVERIFY(orv_call_material_shader(c, ray, hit.material->shader, 0));
                    pixel += (c[0] + c[1] + c[2]) / 3.0;
                }
                sum += pixel / samples;
                ++pixels;
            }
        orv_ray_free(ray);
        QVERIFY(pixels > 40);
        const double mean = sum / pixels;
        QVERIFY2(std::fabs(mean - L) / L < 0.02, qPrintable(QString("mean %1, expected %2").arg(mean).arg(L)));
    }

    // What the camera sees through the middle of a sphere of radius 1 in a uniform
    // environment of radiance 1: media absorb by Beer–Lambert over the chord of 2, emitters
    // send their radiance, and see-through looks show what is behind.
    void materials_seen_through_the_middle_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<QVector<float>>("expected");
        QTest::newRow("glass of matched index") << "\"orv_glass\" { \"ior\" float 1 \"transmission\" rgb 0.5 0.8 1 }"
                                                << QVector<float>{0.25f, 0.64f, 1.0f};
        QTest::newRow("solid glass, denser colour") << "\"orv_glass_simple\" { \"ior\" float 1 \"color\" rgb 0.5 0.5 0.5 \"transparency\" float 2 }"
                                                    << QVector<float>{0.0625f, 0.0625f, 0.0625f};
        QTest::newRow("liquid in its own index") << "\"orv_liquid\" { \"ior\" float 1.33 \"ior_out\" float 1.33 \"color\" rgb 0.8 1 1 }"
                                                 << QVector<float>{0.64f, 1.0f, 1.0f};
        QTest::newRow("window glass, two panes") << "\"orv_window_glass\" { \"ior\" float 1 \"transmission\" rgb 0.5 1 1 }"
                                                 << QVector<float>{0.25f, 1.0f, 1.0f};
        // One-sided: glass where the camera meets the front, nothing at the back face.
        QTest::newRow("one-sided window glass") << "\"orv_window_glass\" { \"ior\" float 1 \"transmission\" rgb 0.5 1 1 \"two sided\" bool false }"
                                                << QVector<float>{0.5f, 1.0f, 1.0f};
        QTest::newRow("emissive") << "\"orv_emissive\" { \"intensity\" float 2 \"color\" rgb 1 0.5 0.25 }"
                                  << QVector<float>{2.0f, 1.0f, 0.5f};
        QTest::newRow("emissive hidden from the camera")
            << "\"orv_emissive\" { \"intensity\" float 2 \"visible to the eye\" bool false }" << QVector<float>{1.0f, 1.0f, 1.0f};
        QTest::newRow("cutter") << "\"orv_cutaway\" { }" << QVector<float>{1.0f, 1.0f, 1.0f};
        QTest::newRow("x-ray face-on") << "\"orv_xray\" { \"color\" rgb 1 1 1 }" << QVector<float>{1.0f, 1.0f, 1.0f};
        QTest::newRow("opaque x-ray rim is added")
            << "\"orv_xray\" { \"color\" rgb 1 1 1 }" << QVector<float>{-1.0f, -1.0f, -1.0f};
    }
    void materials_seen_through_the_middle()
    {
        QFETCH(QString, shader);
        QFETCH(QVector<float>, expected);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0), shader.toUtf8().constData())));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        // expected -1: off the middle, where the x-ray's rim adds to what is behind.
        const int x = expected[0] < 0.0f ? 43 : 32, y = 32;
        float c[3];
        QVERIFY(ray->intersect_primary(x, y, 0.5, 0.5));
        QVERIFY(ray->trace_primary(c, x, y, 0.5, 0.5));
        orv_ray_free(ray);
        for (int k = 0; k < 3; ++k) {
            if (expected[0] < 0.0f) QVERIFY2(c[k] > 1.05f, qPrintable(QString::number(c[k])));
            else QVERIFY2(std::fabs(c[k] - expected[k]) < 2e-3f, qPrintable(QString("channel %1: %2, expected %3").arg(k).arg(c[k]).arg(expected[k])));
        }
    }

    // Light leaving a glass into its outside medium (a filled container) is absorbed there up
    // to its next hit: through a clear sphere of matched index to a white wall 2 behind it.
    void glass_absorbs_in_its_outside_medium()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        const std::string wall = "object \"wall\" 0 {\n" + quad_geometry(0, 0, -3, 5) +
                                 "#define material \"wall material\" 1 {\n#define shader \"\" \"orv_constant\" { \"color\" rgb 1 1 1 }\n"
                                 "shader #3\n}\n}\n";
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0),
                                   "\"orv_glass\" { \"ior\" float 1 \"transmission_out\" rgb 0.5 1 1 \"thickness\" float 1 }") +
                       wall));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        float c[3];
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        orv_ray_free(ray);
        QVERIFY2(std::fabs(c[0] - 0.25f) < 2e-3f, qPrintable(QString::number(c[0])));
        QVERIFY2(std::fabs(c[1] - 1.0f) < 2e-3f, qPrintable(QString::number(c[1])));
    }

    // A toon sphere's outline: the last pixel on the sphere takes the contour colour when the
    // outline is on, and the middle never does.
    void toon_draws_its_outline_data()
    {
        QTest::addColumn<bool>("outline");
        QTest::newRow("outline") << true;
        QTest::newRow("no outline") << false;
    }
    void toon_draws_its_outline()
    {
        QFETCH(bool, outline);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        const std::string toon = std::string("\"orv_toon\" { \"color\" rgb 1 1 1 \"contour color\" rgb 0 0 1 "
                                             "\"contour width\" float 1.5 \"outline contour\" bool ") +
                                 (outline ? "true" : "false") + " }";
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + object_text("ball", sphere_geometry(1.0), toon.c_str())));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        int edge = 32;
        while (edge < 63 && ray->intersect_primary(edge + 1, 32, 0.5, 0.5)) ++edge;
        QVERIFY(edge > 40 && edge < 63);
        auto is_contour = [&](int x) {
            float c[3];
            return ray->trace_primary(c, x, 32, 0.5, 0.5) && c[0] == 0.0f && c[1] == 0.0f && c[2] == 1.0f;
        };
        QCOMPARE(is_contour(edge), outline);
        QVERIFY(!is_contour(32));
        orv_ray_free(ray);
    }

    // A mirror reflects the environment in the reflected direction, and the environment's
    // lat-long layout is the generated files' own.
    void mirror_reflects_the_environment()
    {
        Engine e;
        const int w = 128, h = 64;
        add_gradient_image(e.scene, "gradient.hdr", w, h);
        QVERIFY(e.load(environment_text("gradient.hdr") + camera_text() +
                       object_text("mirror", sphere_geometry(1.0, 96, 192), "\"orv_metal\" { \"color\" rgb 1 1 1 \"glossy\" bool false }")));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        int checked = 0;
        for (int y = 10; y < 54; y += 3)
            for (int x = 10; x < 54; x += 3) {
                if (!ray->intersect_primary(x, y, 0.5, 0.5)) continue;
                const double* d = ray->direction;
                const double* n = ray->hit.N;
                const double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
                const double r[3] = {d[0] - 2 * dn * n[0], d[1] - 2 * dn * n[1], d[2] - 2 * dn * n[2]};
                double phi = std::atan2(r[2], r[0]);
                if (phi < 0) phi += 2 * M_PI;
                const double u = phi / (2 * M_PI), v = std::acos(std::clamp(r[1], -1.0, 1.0)) / M_PI;
                // Away from the seam and the poles, where the expected value jumps.
                if (u < 0.05 || u > 0.95 || v < 0.08 || v > 0.92) continue;
                // The hit's basis is orthonormal around its normal, and a pixel there is as
                // wide as the view's tangent span per pixel times the distance.
                double bu[3], bv[3];
                ray->compute_basis_vectors(bu, bv);
                auto dot3 = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
                QVERIFY(std::fabs(dot3(bu, bu) - 1) < 1e-9 && std::fabs(dot3(bv, bv) - 1) < 1e-9);
                QVERIFY(std::fabs(dot3(bu, bv)) < 1e-9 && std::fabs(dot3(bu, n)) < 1e-9 && std::fabs(dot3(bv, n)) < 1e-9);
                const double expected_size = 2.0 * std::tan(15.0 * M_PI / 180.0) / 64.0 * ray->hit.distance;
                QVERIFY(std::fabs(ray->compute_direct_pixel_size() - expected_size) < 1e-9);
                float c[3];
                QVERIFY(ray->trace_primary(c, x, y, 0.5, 0.5));
                QVERIFY2(std::fabs(c[0] - u) < 1.5 / w && std::fabs(c[1] - v) < 1.5 / h,
                         qPrintable(QString("pixel %1,%2: got %3 %4, expected %5 %6").arg(x).arg(y).arg(c[0]).arg(c[1]).arg(u).arg(v)));
                QCOMPARE(c[2], 0.25f);
                ++checked;
            }
        orv_ray_free(ray);
        QVERIFY(checked > 40);
    }

    // No first shader's BSDF reflects more than it receives: the sampled white-furnace
    // integral of f·cos is at most 1 for every view angle.
    void energy_never_grows_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<float>("floor");
        QTest::newRow("diffuse") << "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }" << 0.99f;
        for (const char* r : {"0.05", "0.3", "0.8"}) {
            QTest::addRow("plastic %s", r) << QString("\"orv_plastic\" { \"diffuse\" rgb 1 1 1 \"specular\" rgb 1 1 1 \"roughness\" float %1 }").arg(r) << 0.9f;
            QTest::addRow("metal %s", r) << QString("\"orv_metal\" { \"color\" rgb 1 1 1 \"roughness\" float %1 }").arg(r) << 0.5f;
            QTest::addRow("ground %s", r) << QString("\"orv_ground\" { \"specular\" rgb 1 1 1 \"roughness\" float %1 }").arg(r) << 0.0f;
        }
    }
    void energy_never_grows()
    {
        QFETCH(QString, shader);
        QFETCH(float, floor);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + object_text("o", quad_geometry(0, 0, 0, 1), shader.toUtf8().constData())));
        orvMaterial* m = orv_material_find(e.scene, "o material", ORV_MATERIALS_ALL);
        QVERIFY(m && m->shader);
        const orvShader_state* st = orv_shader_state(e.scene, m->shader);
        const float n[3] = {0, 0, 1};
        orvRandom random;
        random.seed(7);
        for (float degrees : {0.0f, 45.0f, 80.0f}) {
            const float a = degrees * float(M_PI) / 180.0f;
            const float wo[3] = {std::sin(a), 0.0f, std::cos(a)};
            const int samples = 40000;
            double total[3] = {0, 0, 0};
            for (int i = 0; i < samples; ++i) {
                float wi[3], weight[3], pdf;
                bool delta;
                if (!orv_surface_sample(st, n, wo, random.next(), random.next(), random.next(), wi, weight, &pdf, &delta)) continue;
                for (int k = 0; k < 3; ++k) total[k] += weight[k];
            }
            for (double& t : total) t /= samples;
            const double most = std::max({total[0], total[1], total[2]});
            QVERIFY2(most <= 1.01, qPrintable(QString("%1° reflects %2").arg(degrees).arg(most)));
            // And the lossless ones do not lose much either (a sampling bug would).
            if (degrees < 50.0f) QVERIFY2(most >= floor, qPrintable(QString("%1° reflects only %2").arg(degrees).arg(most)));
        }
    }

    // Importance-sampled and uniformly sampled environment light give the same irradiance.
    void importance_and_uniform_sampling_agree_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("rotation");
        QTest::newRow("studio") << "Studio 256.hdr" << "";
        QTest::newRow("studio turned") << "Studio 256.hdr" << "\"rotation\" matrix 0 0 -1 0 0 1 0 0 1 0 0 0 0 0 0 1\n";
        QTest::newRow("materials") << "Materials 2k.hdr" << "";
    }
    void importance_and_uniform_sampling_agree()
    {
        QFETCH(QString, image);
        QFETCH(QString, rotation);
        Engine e;
        QVERIFY(e.load(environment_text(image.toUtf8().constData(), rotation.toUtf8().constData()) + camera_text()));
        orvEnvironment* env = orv_scene_environment(e.scene);
        QVERIFY(env);
        orvRandom random;
        random.seed(11);
        const double n[3] = {0.3, 0.9, 0.316};   // an arbitrary normal, about unit length
        const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const int samples = 400000;
        double importance = 0.0, uniform = 0.0;
        int pdf_mismatches = 0;
        for (int i = 0; i < samples; ++i) {
            double d[3];
            float L[3], pdf;
            if (orv_environment_sample(env, random.next(), random.next(), d, L, &pdf)) {
                const double c = (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]) / nl;
                if (c > 0) importance += (L[0] + L[1] + L[2]) / 3.0 * c / pdf;
                // The density of a drawn direction is the density the sampler reports (up
                // to directions on a texel border).
                if (std::fabs(orv_environment_pdf(env, d) - pdf) > 1e-2f * pdf + 1e-6f) ++pdf_mismatches;
            }
            const double z = 1.0 - 2.0 * random.next(), phi = 2.0 * M_PI * random.next();
            const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
            const double u[3] = {s * std::cos(phi), z, s * std::sin(phi)};
            const double c = (u[0] * n[0] + u[1] * n[1] + u[2] * n[2]) / nl;
            if (c > 0) {
                float radiance[3];
                const double origin[3] = {0, 0, 0};
                orv_environment_radiance(env, origin, u, radiance);
                uniform += (radiance[0] + radiance[1] + radiance[2]) / 3.0 * c * 4.0 * M_PI;
            }
        }
        importance /= samples;
        uniform /= samples;
        QVERIFY2(pdf_mismatches < samples / 100, qPrintable(QString("%1 densities differ").arg(pdf_mismatches)));
        QVERIFY(importance > 0.0);
        QVERIFY2(std::fabs(importance - uniform) / uniform < 0.03,
                 qPrintable(QString("importance %1, uniform %2").arg(importance).arg(uniform)));
    }

    // The environment light at a hit (a light sample for the surface's normal and a cosine
    // sample under multiple importance sampling) is unbiased: its mean over many calls is
    // the irradiance integral ∫ L cos⁺ dω / π, summed on a grid finer than the image.
    void environment_light_is_the_irradiance_integral_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("rotation");
        QTest::newRow("studio") << "Studio 256.hdr" << "";
        QTest::newRow("studio turned") << "Studio 256.hdr" << "\"rotation\" matrix 0 0.8 -0.6 0 0 0.6 0.8 0 1 0 0 0 0 0 0 1\n";
        QTest::newRow("sky with its sun") << "Sky 2k.hdr" << "\"rotation\" matrix 0.8 0.6 0 0 -0.6 0.8 0 0 0 0 1 0 0 0 0 1\n";
    }
    void environment_light_is_the_irradiance_integral()
    {
        QFETCH(QString, image);
        QFETCH(QString, rotation);
        Engine e;
        QVERIFY(e.load(environment_text(image.toUtf8().constData(), rotation.toUtf8().constData()) + camera_text() +
                       object_text("card", quad_geometry(0, 0, 0, 1), "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }")));
        orvEnvironment* env = orv_scene_environment(e.scene);
        QVERIFY(env);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray->intersect_primary(32, 32, 0.5, 0.5));
        const double n[3] = {ray->hit.N[0], ray->hit.N[1], ray->hit.N[2]};
        const double origin[3] = {0, 0, 0};
        const double exact = sphere_integral(4096, [&](const double* d) {
            const double c = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            if (c <= 0.0) return 0.0;
            float L[3];
            orv_environment_radiance(env, origin, d, L);
            return (L[0] + L[1] + L[2]) / 3.0 * c / M_PI;
        });
        const int calls = 200000;
        double sum = 0.0, sq = 0.0;
        for (int i = 0; i < calls; ++i) {
            float c[3];
            orv_environment_light(env, ray, c);
            const double v = (c[0] + c[1] + c[2]) / 3.0;
            sum += v;
            sq += v * v;
        }
        orv_ray_free(ray);
        const double mean = sum / calls, error = std::sqrt(std::max(0.0, sq / calls - mean * mean) / calls);
        QVERIFY(exact > 0.0);
        QVERIFY2(std::fabs(mean - exact) < std::max(4.0 * error, 1e-3 * exact) && std::fabs(mean - exact) < 0.01 * exact,
                 qPrintable(QString("mean %1 ± %2, integral %3").arg(mean).arg(error).arg(exact)));
    }

    // A glossy lobe reflects the environment as the integral of its BSDF says, also where it
    // reflects a small, very bright sun: the lobe's own draws and the environment's light
    // samples add up, without bias, to ∫ f |cos| L dω summed on a fine grid (for the glass
    // card the light through it as well). Drawn from the lobe alone, the sun 25° off the
    // mirror direction is hit too rarely to be counted in 40000 samples.
    void glossy_lobe_reflects_the_environment_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("shader");
        QTest::newRow("rough metal, studio") << "Studio 256.hdr" << "\"orv_metal\" { \"color\" rgb 0.9 0.8 0.7 \"roughness\" float 0.4 }";
        QTest::newRow("glossy metal, studio") << "Studio 256.hdr" << "\"orv_metal\" { \"color\" rgb 0.9 0.9 0.9 \"roughness\" float 0.15 }";
        QTest::newRow("rough metal, sky") << "Sky 2k.hdr" << "\"orv_metal\" { \"color\" rgb 0.8 0.8 0.82 \"roughness\" float 0.5 }";
        QTest::newRow("rough glass, sky") << "Sky 2k.hdr" << "\"orv_glass\" { \"ior\" float 1.5 \"roughness\" float 0.3 \"glossy\" bool true }";
    }
    void glossy_lobe_reflects_the_environment()
    {
        QFETCH(QString, image);
        QFETCH(QString, shader);
        // The brightest light turned to 25° off the card's mirror direction, inside the lobe.
        const std::string turn = rotation_bringing_light_to(image.toUtf8().constData(), {0.0, std::sin(0.436), std::cos(0.436)});
        QVERIFY(!turn.empty());
        Engine e;
        QVERIFY(e.load(environment_text(image.toUtf8().constData(), turn.c_str()) + camera_text() +
                       object_text("card", quad_geometry(0, 0, 0, 1), shader.toUtf8().constData())));
        orvEnvironment* env = orv_scene_environment(e.scene);
        orvMaterial* m = orv_material_find(e.scene, "card material", ORV_MATERIALS_ALL);
        QVERIFY(env && m && m->shader);
        const orvShader_state* st = orv_shader_state(e.scene, m->shader);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray->intersect_primary(32, 32, 0.5, 0.5));
        const double* d = ray->direction;
        const float wo[3] = {float(-d[0]), float(-d[1]), float(-d[2])};
        float n[3] = {float(ray->hit.N[0]), float(ray->hit.N[1]), float(ray->hit.N[2])};
        if (n[0] * wo[0] + n[1] * wo[1] + n[2] * wo[2] < 0.0f) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        const double origin[3] = {0, 0, 0};
        const double exact = sphere_integral(4096, [&](const double* w) {
            const float wi[3] = {float(w[0]), float(w[1]), float(w[2])};
            float f[3], pdf, L[3];
            orv_surface_eval(st, n, wo, wi, f, &pdf);
            if (f[0] + f[1] + f[2] <= 0.0f) return 0.0;
            orv_environment_radiance(env, origin, w, L);
            return (f[0] * L[0] + f[1] * L[1] + f[2] * L[2]) / 3.0;
        });
        const int samples = 40000;
        double sum = 0.0, sq = 0.0;
        for (int i = 0; i < samples; ++i) {
            float c[3];
            QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
            const double v = (c[0] + c[1] + c[2]) / 3.0;
            sum += v;
            sq += v * v;
        }
        orv_ray_free(ray);
        const double mean = sum / samples, error = std::sqrt(std::max(0.0, sq / samples - mean * mean) / samples);
        QVERIFY(exact > 0.0);
        QVERIFY2(std::fabs(mean - exact) < 4.0 * error + 2e-3 * exact && error < 0.01 * exact,
                 qPrintable(QString("mean %1 ± %2, integral %3").arg(mean).arg(error).arg(exact)));
    }

    // A steel box on a glossy ground under the sky, seen where the ground mirrors the box's
    // face and the face mirrors the sun: the ground → steel → sun paths are found by the
    // sun's light samples, not by the rare lobe draw that hits it with a radiance of tens of
    // thousands, so no pixel lights up far above its neighbourhood's converged value. The
    // figure printed: the largest pixel against the mean as samples are added.
    void steel_box_in_the_sky_has_no_fireflies()
    {
        const double elevation = 35.0 * M_PI / 180.0;
        const std::array<double, 3> sun{0.0, std::sin(elevation), std::cos(elevation)};
        const std::string turn = rotation_bringing_light_to("Sky 2k.hdr", sun);
        QVERIFY(!turn.empty());
        // The camera looks at the ground before the box's sunlit face, from the sun's side.
        const double g[3] = {0.0, 0.0, 1.1}, distance = 6.0;
        char camera[400];
        std::snprintf(camera, sizeof camera,
                      "camera \"active\" {\n\"position\" vec %.6f %.6f %.6f\n\"direction\" vec %.6f %.6f %.6f\n"
                      "\"up\" vec 0 1 0\n\"fov\" float 20\n\"reflection map\" ref #1\n}\n",
                      g[0] + distance * sun[0], g[1] + distance * sun[1], g[2] + distance * sun[2], -sun[0], -sun[1], -sun[2]);
        const int w = 40, h = 30;
        Engine e;
        QVERIFY(e.load(environment_text("Sky 2k.hdr", turn.c_str()) + camera +
                           object_text("ground", ground_geometry(8.0),
                                       "\"orv_ground\" { \"shadow_color\" rgb 0 0 0 \"specular\" rgb 0.05 0.05 0.05 \"roughness\" float 0.2 }") +
                           second_object_text("box", box_geometry(0.5), "\"orv_metal\" { \"color\" rgb 0.8 0.8 0.82 \"roughness\" float 0.2 }"),
                       w, h));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        // The box and its reflection are in view.
        int on_box = 0, on_ground = 0;
        const orvMaterial* steel = orv_material_find(e.scene, "box material", ORV_MATERIALS_ALL);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (ray->intersect_primary(x, y, 0.5, 0.5)) ++(ray->hit.material == steel ? on_box : on_ground);
        QVERIFY2(on_box > w * h / 8 && on_ground > w * h / 4, qPrintable(QString("%1 pixels on the box, %2 on the ground").arg(on_box).arg(on_ground)));
        const int passes[] = {4, 16, 64, 256};
        std::vector<double> sum(std::size_t(w) * h, 0.0);
        std::vector<double> largest;
        int done = 0;
        for (int target : passes) {
            for (; done < target; ++done)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        float c[3];
                        if (ray->trace_primary(c, x, y, 0.5, 0.5)) sum[std::size_t(y) * w + x] += (c[0] + c[1] + c[2]) / 3.0;
                    }
            double most = 0.0, all = 0.0;
            for (double s : sum) most = std::max(most, s / done), all += s / done;
            largest.push_back(most);
            qInfo("%4d samples: largest pixel %9.3f, mean %7.4f", done, most, all / sum.size());
        }
        orv_ray_free(ray);
        // The neighbourhoods' converged values: 3 × 3 pixel means at the most samples.
        double block = 0.0;
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                double s = 0.0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) s += sum[std::size_t(y + dy) * w + x + dx];
                block = std::max(block, s / (9.0 * done));
            }
        QVERIFY(block > 0.0);
        // A firefly is a single lobe draw worth thousands: at 16 samples it stands far above
        // any neighbourhood, and the largest pixel falls only as 1/samples.
        QVERIFY2(largest[1] < 2.0 * block, qPrintable(QString("largest pixel at 16 samples %1, brightest neighbourhood %2")
                                                          .arg(largest[1]).arg(block)));
        QVERIFY2(largest[3] < 1.25 * block, qPrintable(QString("largest pixel at 256 samples %1, brightest neighbourhood %2")
                                                          .arg(largest[3]).arg(block)));
    }

    // An instance moved with set_transform is hit at its new place after update 64, and
    // nothing else is rebuilt.
    void moved_instance_is_hit_at_its_new_place()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        // Two objects placed by their matrices over one shared geometry: one mesh, two
        // instances of it.
        auto placed = [](const char* name, double x) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "object \"%s\" 0 {\nref \"card\"\nmatrix 1 0 0 0 0 1 0 0 0 0 1 0 %g 0 0 1\n"
                          "#define material \"%s material\" 1 {\n#define shader \"\" \"orv_diffuse\" { }\nshader #%d\n}\n}\n",
                          name, x, name, x < 0 ? 2 : 3);
            return std::string(text);
        };
        const std::string card = quad_geometry(0, 0, 0, 0.3);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + "geometry \"card\" \"triangles\" " +
                       card.substr(card.find('{')) + placed("left", -1) + placed("right", 1)));
        QCOMPARE(orv_scene_geometry(e.scene)->meshes.size(), std::size_t(1));
        QCOMPARE(orv_scene_geometry(e.scene)->by_object.size(), std::size_t(2));
        orvScene_geometry* sg = orv_scene_geometry(e.scene);
        QVERIFY(sg);
        orvObject* left = nullptr;
        for (orvGroup_item* i = orv_scene_hierarchy_get(e.scene)->items; i; i = i->next)
            if (i->object() && std::strcmp(i->object()->name, "left") == 0) left = i->object();
        QVERIFY(left);
        const orvAccel_stats before = orv_scene_geometry_stats(e.scene);
        const std::uint64_t full_builds = sg->full_builds;

        auto hit_at = [&](double x, double y) -> orvObject* {
            const double p[3] = {x, y, 0.0};
            double pixel[2];
            if (!orv_pixel_location(e.scene, p, pixel)) return nullptr;
            orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
            const bool hit = ray->intersect_primary(pixel[0], pixel[1], 0.0, 0.0);
            orvObject* o = hit ? ray->hit.object : nullptr;
            orv_ray_free(ray);
            return o;
        };
        QCOMPARE(hit_at(-1, 0), left);
        QVERIFY(!hit_at(0, 1));

        orvMatrix moved = left->transform.world;
        moved.translate(1.0, 1.0, 0.0);   // (-1, 0) → (0, 1)
        left->set_transform(moved);
        QCOMPARE(e.render->update(ORV_UPDATE_CONTENT), 0);

        QCOMPARE(hit_at(0, 1), left);
        QVERIFY(!hit_at(-1, 0));
        QVERIFY(hit_at(1, 0) && hit_at(1, 0) != left);
        const orvAccel_stats after = orv_scene_geometry_stats(e.scene);
        QCOMPARE(after.mesh_builds, before.mesh_builds);              // no mesh rebuilt
        QCOMPARE(after.instance_commits, before.instance_commits + 1); // only the moved one
        QCOMPARE(after.top_builds, before.top_builds + 1);
        QCOMPARE(sg->full_builds, full_builds);
        QCOMPARE(orv_scene_geometry(e.scene), sg);                    // same scene, updated

        // Hidden: gone from the rays, back when shown again.
        left->flags |= ORV_OBJECT_HIDDEN;
        QCOMPARE(e.render->update(ORV_UPDATE_CONTENT), 0);
        QVERIFY(!hit_at(0, 1));
        left->flags &= ~ORV_OBJECT_HIDDEN;
        QCOMPARE(e.render->update(ORV_UPDATE_CONTENT), 0);
        QCOMPARE(hit_at(0, 1), left);
        QCOMPARE(orv_scene_geometry_stats(e.scene).mesh_builds, before.mesh_builds);

        // Arrays replaced in place: that mesh is built again, and both objects show it.
        auto* shared = const_cast<orvGeometry*>(orv_object_geometry(left));
        std::vector<float> wider = shared->vertices;
        for (std::size_t i = 0; i < wider.size(); i += 3) wider[i] *= 2.0f;   // x: ±0.6
        shared->vertices = std::move(wider);   // new arrays; values edited in place need update 2
        QCOMPARE(e.render->update(ORV_UPDATE_CONTENT), 0);
        QCOMPARE(hit_at(0.5, 1), left);
        QCOMPARE(orv_scene_geometry(e.scene)->meshes.size(), std::size_t(1));
    }

    // The record of code 726 reflects what codes 704, 714, 727, 733 and 721 wrote.
    void environment_state_reflects_writes()
    {
        Engine e;
        add_uniform_image(e.scene, "first.hdr", 0.5f);
        add_uniform_image(e.scene, "second.hdr", 2.0f);
        QVERIFY(e.load(environment_text("first.hdr") + camera_text()));
        orvShader* env = environment_of(e.scene);
        QVERIFY(env);
        orvEnvironment_state* state = nullptr;
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_STATE, &state));
        QVERIFY(state && state->matrix);
        QVERIFY(state->matrix->is_identity());

        float brightness = 3.0f, size = 40.0f, ground = 7.5f;
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_BRIGHTNESS_SET, &brightness));
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_SIZE, &size));
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_GROUND_SIZE, &ground));
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_IMAGE_PATH, const_cast<char*>("second.hdr")));
        orvMatrix turn;
        turn.rotate_deg(0, 90, 0);
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_ROTATION, &turn));

        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_STATE, &state));
        QCOMPARE(state->brightness, 3.0f);
        QCOMPARE(state->size, 40.0f);
        orvMatrix preview;
        preview.rotate_deg(0, 45, 0);
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_PREVIEW_ROTATION, &preview));
        QVERIFY(*state->matrix == turn);   // a preview leaves the committed rotation alone
        QCOMPARE(state->ground_size, 7.5f);
        QVERIFY(*state->matrix == turn);
        const char* name = nullptr;
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_IMAGE_NAME, &name));
        QCOMPARE(QByteArray(name), QByteArray("second.hdr"));
        // The light follows: the new image times the new brightness.
        float radiance[3];
        const double origin[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        orv_environment_radiance(orv_scene_environment(e.scene), origin, up, radiance);
        QCOMPARE(radiance[0], 6.0f);

        // A missing image is refused and said so; the rest stays.
        QVERIFY(!orv_call_info_shader(nullptr, env, ORV_ENV_IMAGE_PATH, const_cast<char*>("no such image.hdr")));
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_STATE, &state));
        QCOMPARE(state->brightness, 3.0f);
        // The code the real-time path needs answered is answered.
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_REALTIME, nullptr));
        // The preview mode code hands back the previous mode for restoring.
        int mode = ORV_ENV_PREVIEW_MODE_VALUE;
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_PREVIEW_MODE, &mode));
        QCOMPARE(mode, 0);
        QVERIFY(orv_call_info_shader(nullptr, env, ORV_ENV_PREVIEW_MODE, &mode));
        QCOMPARE(mode, ORV_ENV_PREVIEW_MODE_VALUE);
    }

    // Pixels and rays agree for both projections, and a stereo shift there and back leaves
    // every ray where it was.
    void pixels_and_rays_agree_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::newRow("perspective") << "";
        QTest::newRow("orthographic") << "\"projection\" text \"orthographic\"\n\"window\" quad -2 2 -1.5 1.5\n";
    }
    void pixels_and_rays_agree()
    {
        QFETCH(QString, extra);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text(extra.toUtf8().constData()), 80, 60));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        for (double y : {0.5, 17.25, 59.5})
            for (double x : {0.5, 40.0, 79.5}) {
                ray->make_primary_ray(x, y, 0.0, 0.0);
                const double p[3] = {ray->origin[0] + 3 * ray->direction[0], ray->origin[1] + 3 * ray->direction[1],
                                     ray->origin[2] + 3 * ray->direction[2]};
                double pixel[2];
                QVERIFY(orv_pixel_location(e.scene, p, pixel));
                QVERIFY(std::fabs(pixel[0] - x) < 1e-6 && std::fabs(pixel[1] - y) < 1e-6);
            }
        // Row 0 is the top of the image.
        ray->make_primary_ray(40, 0, 0.5, 0.5);
        const double top = ray->direction[1] + ray->origin[1];
        ray->make_primary_ray(40, 59, 0.5, 0.5);
        QVERIFY(top > ray->direction[1] + ray->origin[1]);
        const double behind[3] = {0, 0, 10};
        double pixel[2];
        QVERIFY(!orv_pixel_location(e.scene, behind, pixel) || !extra.isEmpty());

        ray->make_primary_ray(13, 21, 0.5, 0.5);
        double o[3], d[3];
        std::memcpy(o, ray->origin, sizeof o);
        std::memcpy(d, ray->direction, sizeof d);
        QCOMPARE(orv_camera_shift(e.scene, 10000.0), 0);
        ray->make_primary_ray(13, 21, 0.5, 0.5);
        QVERIFY(ray->origin[0] != o[0]);
        QCOMPARE(orv_camera_shift(e.scene, -10000.0), 0);
        ray->make_primary_ray(13, 21, 0.5, 0.5);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(ray->origin[k], o[k]);
            QCOMPARE(ray->direction[k], d[k]);
        }
        orv_ray_free(ray);
    }

    // Depth of field: every lens sample of a pixel meets on the focus plane, and the lens
    // record goes in and out through codes 5888/5889.
    void lens_focuses_on_its_plane()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        const std::string text = environment_text("uniform.hdr") +
            "#define shader \"Lens\" \"rtrt_dof_effect\" {\n\"focal_dist\" float 4\n\"focal_length\" float 0.05\n\"fstop\" float 2\n}\n" +
            "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n\"fov\" float 30\n"
            "\"reflection map\" ref #1\n\"lens\" ref #2\n}\n";
        QVERIFY(e.load(text));
        orvCamera* camera = orv_camera_get(e.scene);
        QVERIFY(camera->lens);
        orvLens_record lens{};
        QVERIFY(orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_GET, &lens));
        QCOMPARE(lens.focus_distance, 4.0f);
        QCOMPARE(lens.focal_length_mm, 50.0f);
        QCOMPARE(lens.fstop, 2.0f);
        QVERIFY(lens.valid);

        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        double first[3] = {0, 0, 0};
        double spread = 0.0;
        for (int s = 0; s < 16; ++s) {
            ray->make_primary_ray(20, 30, 0.5, 0.5);
            const double t = 4.0 / -ray->direction[2];   // the focus plane z = 1
            const double p[3] = {ray->origin[0] + t * ray->direction[0], ray->origin[1] + t * ray->direction[1], 1.0};
            if (s == 0) std::memcpy(first, p, sizeof p);
            QVERIFY(std::fabs(p[0] - first[0]) < 1e-6 && std::fabs(p[1] - first[1]) < 1e-6);
            spread = std::max(spread, std::fabs(ray->origin[0]) + std::fabs(ray->origin[1]));
        }
        QVERIFY(spread > 1e-3);   // the lens really is open (aperture radius 12.5 mm)
        QVERIFY(spread <= 0.0125 * std::sqrt(2.0) + 1e-9);

        lens.fstop = 8.0f;
        lens.samples = 9;
        QVERIFY(orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_SET, &lens));
        orvLens_record back{};
        QVERIFY(orv_call_info_shader(nullptr, camera->lens, ORV_SI_LENS_GET, &back));
        QCOMPARE(back.fstop, 8.0f);
        QCOMPARE(back.samples, 9);
        orv_ray_free(ray);
    }

    // The registry: renderers make their API and sampler current; the base sampler renders
    // a frame on the scene's threads.
    void renderers_and_samplers()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("ball", sphere_geometry(1.0, 12, 24), "\"orv_diffuse\" { }"), 16, 16));
        orvIllum_api* base = orv_get_illum_api(e.scene);
        QVERIFY(base);
        QVERIFY(!orv_use_renderer(e.scene, "rtrt_fast"));
        QVERIFY(!orv_find_renderer(e.scene, "rtrt_fast"));
        QCOMPARE(orv_render_frame(e.scene), ORV_ERR_STATE);   // nothing to render with yet

        orvImage_sampler* sampler = orv_image_sampler_new(e.scene);
        QVERIFY(sampler);
        QCOMPARE(orv_add_image_sampler(e.scene, sampler), 0);
        QCOMPARE(orv_find_image_sampler(e.scene, sampler->name()), sampler);
        QCOMPARE(orv_add_renderer(e.scene, "rtrt_fast", base, sampler), 0);
        QVERIFY(orv_find_renderer(e.scene, "rtrt_fast"));
        QVERIFY(orv_use_renderer(e.scene, "rtrt_fast"));
        QCOMPARE(orv_get_image_sampler(e.scene), sampler);
        QCOMPARE(orv_get_illum_api(e.scene), base);
        QCOMPARE(orv_render_frame(e.scene), 0);
        orv_stop_request(e.scene);
        QCOMPARE(orv_render_frame(e.scene), 1);   // a stopped frame says so
        orv_stop_request_clear(e.scene);
        QCOMPARE(orv_install_illum_api(e.scene, nullptr), 0);
        QCOMPARE(orv_get_illum_api(e.scene), base);
    }

    // Images are shared by name, dropped from the cache on request unless locked.
    void image_database()
    {
        Engine e;
        orvImage* a = orv_image_load(e.scene, "Studio 256.hdr", true);
        QVERIFY(a);
        QCOMPARE(a->channels, 3);
        orvImage* b = orv_image_load(e.scene, "Studio 256.hdr", true);
        QCOMPARE(b, a);
        QCOMPARE(orv_image_find(e.scene, "Studio 256.hdr"), a);
        QCOMPARE(orv_image_lock(e.scene, "Studio 256.hdr"), 0);
        orv_image_free(e.scene, b, true);          // locked: stays cached
        QCOMPARE(orv_image_find(e.scene, "Studio 256.hdr"), a);
        QCOMPARE(orv_image_unlock(e.scene, "Studio 256.hdr"), 0);
        orv_image_free(e.scene, a, true);
        QVERIFY(!orv_image_find(e.scene, "Studio 256.hdr"));
        QVERIFY(!orv_image_load(e.scene, "no such image.png", true));

        // Deferred release keeps an image alive until release is allowed again.
        orvImage* c = orv_image_load(e.scene, "Studio 256.hdr", false);
        QVERIFY(c);
        orv_image_free_mode(e.scene, true, false);
        orv_image_free(e.scene, c, false);
        QCOMPARE(c->width, 256);                    // still there
        orv_image_free_mode(e.scene, false, true);

        // What a preview loaded goes with the preview.
        void* base = orv_image_base_ptr();
        orvImage* d = orv_image_load(e.scene, "Studio 256.hdr", true);
        orv_image_free(e.scene, d, false);
        QVERIFY(orv_image_find(e.scene, "Studio 256.hdr"));
        orv_image_base_release(base);
        QVERIFY(!orv_image_find(e.scene, "Studio 256.hdr"));
    }

    // texture_rgb through a constant material shows the texel colours where the
    // projection puts them: mesh coordinates, or the object's XY plane.
    void textures_follow_their_projection_data()
    {
        QTest::addColumn<QString>("mapping");
        QTest::newRow("uv") << "\"project\" int 3\n";
        // One image spans 2 × 2 units, shifted so that the card's corner meets the image's.
        QTest::newRow("planar z") << "\"project\" int 2\n\"scale_u\" float 2\n\"scale_v\" float 2\n"
                                     "\"shift_u\" float -0.5\n\"shift_v\" float -0.5\n";
    }
    void textures_follow_their_projection()
    {
        QFETCH(QString, mapping);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        orvImage* checker = orv_image_create_rgb_float(2, 2);
        const float texels[12] = {1, 0, 0, 0, 1, 0,    // bottom row: red, green
                                  0, 0, 1, 1, 1, 1};   // top row: blue, white
        std::memcpy(checker->pixels, texels, sizeof texels);
        orv_image_db_add(e.scene, "checker", checker);
        orv_image_free(e.scene, checker, false);
        const std::string object =
            "object \"card\" 0 {\ngeometry \"triangles\" {\n"
            "\"vertices\" float[] 12 [ -1 -1 0 1 -1 0 1 1 0 -1 1 0 ]\n"
            "\"uv\" float[] 8 [ 0 0 1 0 1 1 0 1 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n"
            "#define material \"card\" 1 {\n#define shader \"\" \"texture_rgb\" {\n\"texture\" text \"checker\"\n"
            "\"wrap\" bool false\n" + mapping.toStdString() + "}\n"
            "#define shader \"\" \"orv_constant\" {\n\"color\" rgb 0 0 0\nattach \"color\" #2\n}\nshader #3\n}\n}\n";
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + object, 64, 64));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        struct Probe { double x, y; float rgb[3]; };
        const Probe probes[] = {{-0.5, -0.5, {1, 0, 0}}, {0.5, -0.5, {0, 1, 0}}, {-0.5, 0.5, {0, 0, 1}}, {0.5, 0.5, {1, 1, 1}}};
        for (const Probe& p : probes) {
            const double world[3] = {p.x, p.y, 0.0};
            double pixel[2];
            QVERIFY(orv_pixel_location(e.scene, world, pixel));
            float c[3];
            QVERIFY(ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0));
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(c[k] - p.rgb[k]) < 0.02f,
                         qPrintable(QString("at %1,%2 channel %3: %4").arg(p.x).arg(p.y).arg(k).arg(c[k])));
            float uv[2];
            QVERIFY(ray->intersect_primary(pixel[0], pixel[1], 0.0, 0.0));
            QVERIFY(orv_call_info_shader(ray, ray->hit.material->shader, ORV_SI_TEXTURE_UV, uv));
            QVERIFY(std::fabs(uv[0] - (p.x + 1) / 2) < 1e-3 && std::fabs(uv[1] - (p.y + 1) / 2) < 1e-3);
        }
        orv_ray_free(ray);
        int count = 0;
        orvShader* texture = orv_material_find(e.scene, "card", ORV_MATERIALS_ALL)->shader->sub_shaders[0];
        QVERIFY(texture);
        QVERIFY(orv_call_info_shader(nullptr, texture, ORV_SI_TEXTURE_COUNT, &count));
        QCOMPARE(count, 1);
        const char* names[1] = {nullptr};
        QVERIFY(orv_call_info_shader(nullptr, texture, ORV_SI_TEXTURE_NAMES, names));
        QCOMPARE(QByteArray(names[0]), QByteArray("checker"));
    }

    // A solid gem is a closed body: a ray that entered it meets the inside of its surface
    // only, so a face inside the stone that turns towards the ray is passed, and the whole
    // chord of 2 through the middle absorbs by Beer-Lambert (colour 0.5, density 1: 0.5^2).
    // Without "solid" every face is an interface as its normal says: the ray counts itself
    // outside from the inner face on, and only the far half absorbs.
    void solid_gem_passes_faces_inside_it_data()
    {
        QTest::addColumn<bool>("solid");
        QTest::addColumn<bool>("innerFace");
        QTest::addColumn<double>("expected");
        QTest::newRow("solid, plain sphere") << true << false << 0.25;
        QTest::newRow("solid, face inside") << true << true << 0.25;
        QTest::newRow("not solid, plain sphere") << false << false << 0.25;
        QTest::newRow("not solid, face inside") << false << true << 0.5;
    }
    void solid_gem_passes_faces_inside_it()
    {
        QFETCH(bool, solid);
        QFETCH(bool, innerFace);
        QFETCH(double, expected);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        const std::string shader = std::string("\"orv_gem\" { \"ior\" float 1 \"abbe_number\" float 0 \"color\" rgb 0.5 0.5 0.5 "
                                               "\"transparency\" float 1 \"solid\" bool ") + (solid ? "true" : "false") + " }";
        const std::string body = innerFace ? sphere_with_inner_face(1.0, 0.5, true) : sphere_geometry(1.0);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + object_text("stone", body, shader.c_str())));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        float c[3];
        QVERIFY(ray->intersect_primary(32, 32, 0.5, 0.5));
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        orv_ray_free(ray);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(c[k] - expected) < 5e-3, qPrintable(QString("channel %1: %2, expected %3").arg(k).arg(c[k]).arg(expected)));
    }

    // The anisotropic material's tangent (mode 0) runs along dP/du of the surface, in world
    // space: turned with the instance that places the mesh and then by the material's angle.
    void anisotropic_tangent_follows_the_texture_coordinates_data()
    {
        QTest::addColumn<double>("uDegrees");
        QTest::addColumn<bool>("sheared");
        QTest::addColumn<double>("instanceDegrees");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("expectedDegrees");
        QTest::newRow("u along x") << 0.0 << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("u at 30 degrees") << 30.0 << false << 0.0 << 0.0 << 30.0;
        QTest::newRow("u along y") << 90.0 << false << 0.0 << 0.0 << 90.0;
        QTest::newRow("u at 30, instance turned 45") << 30.0 << false << 45.0 << 0.0 << 75.0;
        QTest::newRow("u at 30, angle 20") << 30.0 << false << 0.0 << 20.0 << 50.0;
        // u = x, v = x + y: moving along u with v held is the direction (1, -1).
        QTest::newRow("sheared coordinates") << 0.0 << true << 0.0 << 0.0 << -45.0;
    }
    void anisotropic_tangent_follows_the_texture_coordinates()
    {
        QFETCH(double, uDegrees);
        QFETCH(bool, sheared);
        QFETCH(double, instanceDegrees);
        QFETCH(double, angle);
        QFETCH(double, expectedDegrees);
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        const double c = std::cos(instanceDegrees * M_PI / 180.0), s = std::sin(instanceDegrees * M_PI / 180.0);
        char placed[512];
        std::snprintf(placed, sizeof placed,
                      "object \"brushed\" 0 {\nref \"card\"\nmatrix %.17g %.17g 0 0 %.17g %.17g 0 0 0 0 1 0 0 0 0 1\n"
                      "#define material \"brushed material\" 1 {\n#define shader \"\" \"orv_anisotropic\" { \"mode\" int 0 "
                      "\"angle\" float %g }\nshader #2\n}\n}\n",
                      c, s, -s, c, angle);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() + "geometry \"card\" \"triangles\" " +
                       uv_card_geometry(uDegrees, sheared) + placed));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray->intersect_primary(36, 30, 0.5, 0.5));
        const orvShader_state* st = orv_shader_state(e.scene, ray->hit.material->shader);
        const orvFrame f = orv_anisotropic_frame(st, ray, orv_facing_frame(ray).frame);
        orv_ray_free(ray);
        const double ex = std::cos(expectedDegrees * M_PI / 180.0), ey = std::sin(expectedDegrees * M_PI / 180.0);
        QVERIFY2(std::fabs(f.t.x - ex) < 1e-4 && std::fabs(f.t.y - ey) < 1e-4 && std::fabs(f.t.z) < 1e-4,
                 qPrintable(QString("tangent %1 %2 %3, expected %4 %5 0").arg(f.t.x).arg(f.t.y).arg(f.t.z).arg(ex).arg(ey)));
        // A right-handed frame about the normal turned towards the camera (+z).
        QVERIFY(std::fabs(f.n.z - 1.0f) < 1e-4f);
        QVERIFY(std::fabs(f.b.x + ey) < 1e-4 && std::fabs(f.b.y - ex) < 1e-4);
    }

    // The brushed look depends only on where the tangent points in the world. A rough-across
    // lobe spreads the reflection across the tangent: a bright spot of sky beside the mirror
    // direction, on that side, shows in the highlight. u turned by 30 degrees with angle 0,
    // u along x with angle 30, and the radial tangent (mode 1) at a point where it points at
    // 30 degrees all shade the pixel alike; a tangent a quarter turn away misses the spot.
    void anisotropic_look_follows_the_world_tangent()
    {
        const double point[3] = {0.5 * std::cos(M_PI / 6), 0.5 * std::sin(M_PI / 6), 0.0};
        // The camera at (0, 0, 5) seen in the card (normal +z) at the point.
        double mirror[3] = {point[0], point[1], 5.0};
        const double length = std::sqrt(mirror[0] * mirror[0] + mirror[1] * mirror[1] + mirror[2] * mirror[2]);
        for (double& c : mirror) c /= length;
        // 20 degrees off the mirror direction, across a tangent at 30 degrees.
        const double off = std::tan(20.0 * M_PI / 180.0);
        const double spot[3] = {mirror[0] + off * std::cos(2 * M_PI / 3), mirror[1] + off * std::sin(2 * M_PI / 3), mirror[2]};
        auto shade = [&](double u_degrees, int mode, double angle) {
            Engine e;
            add_spot_image(e.scene, "spot.hdr", 256, 128, spot, 8.0, 20.0f, 0.05f);
            char placed[512];
            std::snprintf(placed, sizeof placed,
                          "object \"brushed\" 0 {\nref \"card\"\n"
                          "#define material \"brushed material\" 1 {\n#define shader \"\" \"orv_anisotropic\" { "
                          "\"mode\" int %d \"angle\" float %g \"roughness_x\" float 0.02 \"roughness_y\" float 0.5 "
                          "\"diffuse\" rgb 0 0 0 \"specular\" rgb 1 1 1 }\nshader #2\n}\n}\n",
                          mode, angle);
            if (!e.load(environment_text("spot.hdr") + camera_text() + "geometry \"card\" \"triangles\" " +
                        uv_card_geometry(u_degrees, false) + placed))
                return -1.0;
            double pixel[2];
            if (!orv_pixel_location(e.scene, point, pixel)) return -1.0;
            orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
            double sum = 0.0;
            const int samples = 4000;
            for (int i = 0; i < samples; ++i) {
                float c[3];
                if (ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0)) sum += c[0] + c[1] + c[2];
            }
            orv_ray_free(ray);
            return sum / samples;
        };
        const double turned_uv = shade(30.0, 0, 0.0), turned_angle = shade(0.0, 0, 30.0), radial = shade(0.0, 1, 0.0);
        const double across = shade(120.0, 0, 0.0);
        QVERIFY(turned_uv > 0.0 && across > 0.0);
        QVERIFY2(across < 0.5 * turned_uv, qPrintable(QString("uv %1, across %2").arg(turned_uv).arg(across)));
        QVERIFY2(std::fabs(turned_angle - turned_uv) < 0.02 * turned_uv,
                 qPrintable(QString("uv %1, angle %2").arg(turned_uv).arg(turned_angle)));
        QVERIFY2(std::fabs(radial - turned_uv) < 0.02 * turned_uv, qPrintable(QString("uv %1, radial %2").arg(turned_uv).arg(radial)));
    }

    // The shadow catcher shows what lies behind it, darkened where an object blocks the
    // environment's light, and untouched in the open.
    void ground_catches_shadows()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 0.8f);
        const std::string ground =
            "object \"ground\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -20 0 -20 20 0 -20 20 0 20 -20 0 20 ]\n"
            "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"Ground Material\" 1 {\n"
            "#define shader \"Ground Shader\" \"orv_ground\" { \"shadow_color\" rgb 0 0 0 }\nshader #2\n}\n}\n";
        const std::string roof =
            "object \"roof\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -1 0.3 -1 1 0.3 -1 1 0.3 1 -1 0.3 1 ]\n"
            "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"roof\" 1 {\n"
            "#define shader \"\" \"orv_diffuse\" { }\nshader #3\n}\n}\n";
        const std::string camera = "camera \"active\" {\n\"position\" vec 0 6 6\n\"direction\" vec 0 -0.7071 -0.7071\n"
                                   "\"up\" vec 0 1 0\n\"fov\" float 60\n\"reflection map\" ref #1\n}\n";
        QVERIFY(e.load(environment_text("uniform.hdr") + camera + ground + roof, 96, 96));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        auto seen = [&](double x, double z) {
            const double p[3] = {x, 0.0, z};
            double pixel[2];
            if (!orv_pixel_location(e.scene, p, pixel)) return -1.0;
            double sum = 0.0;
            for (int s = 0; s < 400; ++s) {
                float c[3];
                if (!ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0)) return -1.0;
                sum += c[1];
            }
            return sum / 400;
        };
        const double open = seen(3.5, 2.5), under = seen(0.0, 1.05);   // just in front of the roof
        QVERIFY(open > 0.0 && under > 0.0);
        QVERIFY2(std::fabs(open - 0.8) < 0.03, qPrintable(QString("open ground %1").arg(open)));
        QVERIFY2(under < 0.85 * open, qPrintable(QString("under %1, open %2").arg(under).arg(open)));
        orv_ray_free(ray);
    }

    // Shaders render with their cooked parameters until an exit pass makes them re-read.
    void exit_pass_rereads_parameters()
    {
        Engine e;
        add_uniform_image(e.scene, "uniform.hdr", 1.0f);
        QVERIFY(e.load(environment_text("uniform.hdr") + camera_text() +
                       object_text("flat", quad_geometry(0, 0, 0, 1), "\"orv_constant\" { \"color\" rgb 0.2 0.4 0.6 }")));
        orvMaterial* m = orv_material_find(e.scene, "flat material", ORV_MATERIALS_ALL);
        QVERIFY(m);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        float c[3];
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        QCOMPARE(c[1], 0.4f);
        float* colour = static_cast<float*>(orv_shader_value(m->shader, "color"));
        colour[1] = 0.9f;
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        QCOMPARE(c[1], 0.4f);                      // still the cooked value
        QCOMPARE(orv_call_material_exit_shaders(m), 0);
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        QCOMPARE(c[1], 0.9f);
        float approx[3];
        QVERIFY(orv_call_info_shader(ray, m->shader, ORV_SI_APPROX_COLOR, approx));
        QCOMPARE(approx[2], 0.6f);
        // A copy from another shader takes effect at once.
        orvShader* other = orv_shader_clone(m->shader);
        static_cast<float*>(orv_shader_value(other, "color"))[0] = 1.0f;
        QCOMPARE(orv_shader_copy(other, m->shader), 0);
        QVERIFY(ray->trace_primary(c, 32, 32, 0.5, 0.5));
        QCOMPARE(c[0], 1.0f);
        orv_shader_free(other);
        QCOMPARE(orv_call_exit_shaders(e.scene), 0);
        QCOMPARE(orv_call_init_shaders(e.scene, ORV_INIT_SHADERS_AFTER), 0);
        QVERIFY(orv_call_init_shaders(e.scene, 3) != 0);
        orv_ray_free(ray);
    }

    // The start-up scene renders: lit by the environment, the product on the ground.
    void startup_scene_renders()
    {
        Engine e;
        QVERIFY(e.render->read(PRISMEL_SOURCE_DIR "/res/startup.bip", nullptr));
        QVERIFY(e.render->setup());
        QVERIFY(e.render->initialise());
        orvOptions* o = orv_options_get(e.scene);
        o->width = 64;
        o->height = 48;
        orv_options_update(e.scene, o);
        std::vector<float> block(64 * 48 * 3);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QCOMPARE(orv_trace_primary_block(ray, 0, 0, 64, 48, 0.5, 0.5, block.data()), 64 * 48);
        std::vector<float> depth(64 * 48);
        const int hits = orv_intersect_primary_block(ray, 0, 0, 64, 48, 0.5, 0.5, depth.data());
        QVERIFY(hits > 64 * 48 / 4);
        double sum = 0.0;
        for (float v : block) {
            QVERIFY(std::isfinite(v) && v >= 0.0f);
            sum += v;
        }
        QVERIFY(sum > 0.0);
        // Packets and single rays see the same first hit.
        for (int i = 0; i < 64 * 48; i += 37) {
            const bool hit = ray->intersect_primary(i % 64, i / 64, 0.5, 0.5);
            QCOMPARE(hit, depth[i] >= 0.0f);
            if (hit) QVERIFY(std::fabs(ray->hit.distance - depth[i]) < 1e-3 * (1.0 + depth[i]));
        }
        orv_ray_free(ray);
    }
};

QTEST_GUILESS_MAIN(TestRender)
#include "test_render.moc"

// Lights through the real shading path: a white diffuse floor under a point light shows
// P / (4π d²) / π; an IES profile is brightest where its file says, turned into the world
// the way the luminaire hangs; a broken profile is refused with a message naming it; a
// square area light gives the irradiance of its form factor (lights and BSDF sampled
// together); the light list carries every light with its power, and photons leave each
// light, and the environment, with that power and land where physics says.
#include <QtTest>

#include <orv/orvrender.h>

#include "image/image_io.h"
#include "lights/light_shaders.h"
#include "rays/camera_frame.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Messages : orvMessages {
    std::mutex mutex;
    std::vector<std::string> errors, warnings;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { std::lock_guard<std::mutex> l(mutex); warnings.push_back(t); }
    void error(const char* t) override { std::lock_guard<std::mutex> l(mutex); errors.push_back(t); }
    void critical(const char* t) override { error(t); }
    void fatal(const char* t) override { error(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
    Messages() { orv_register_messages_class(this); }
    ~Messages() override { orv_register_messages_class(nullptr); }
};

std::string floor_object(const char* shader = "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }")
{
    return std::string("object \"floor\" 0 {\ngeometry \"triangles\" {\n"
                       "\"vertices\" float[] 12 [ -50 0 -50 50 0 -50 50 0 50 -50 0 50 ]\n"
                       "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"floor\" 1 {\n#define shader \"\" ") +
           shader + "\nshader #2\n}\n}\n";
}

// A small triangle centred on (x, y, z) that carries a light shader.
std::string light_object(const char* name, double x, double y, double z, const std::string& shader, int ref = 3)
{
    char v[256];
    const double e = 0.01;
    std::snprintf(v, sizeof v, "%g %g %g %g %g %g %g %g %g", x - e, y - e, z - e, x + e, y - e, z - e, x, y + e, z + e);
    return std::string("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ " + v +
           " ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"" + name + "\" 1 {\n#define shader \"\" " +
           shader + "\nshader #" + std::to_string(ref) + "\n}\n}\n";
}

// A square emitter of side a at height h facing down.
std::string square_light(double a, double h, const char* shader, int ref = 3)
{
    char text[512];
    const double s = a / 2;
    std::snprintf(text, sizeof text,
                  "object \"panel\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ %g %g %g %g %g %g %g %g %g %g %g %g ]\n"
                  "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"panel\" 1 {\n#define shader \"\" %s\nshader #%d\n}\n}\n",
                  -s, h, -s, s, h, -s, s, h, s, -s, h, s, shader, ref);
    return text;
}

const char* black_environment = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"black.hdr\"\n"
                                "\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";

std::string camera_above(double height)
{
    return "camera \"active\" {\n\"position\" vec 0 " + std::to_string(height) +
           " 0\n\"direction\" vec 0 -1 0\n\"up\" vec 0 0 -1\n\"fov\" float 90\n\"reflection map\" ref #1\n}\n";
}

// An axis-aligned box of half sizes (hx, hy, hz) about (cx, cy, cz), faces wound outwards.
std::string box_object(const char* name, double cx, double cy, double cz, double hx, double hy, double hz,
                       const std::string& shader, int ref)
{
    std::string v;
    char n[64];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(n, sizeof n, "%g %g %g ", cx + (i & 1 ? hx : -hx), cy + (i & 2 ? hy : -hy), cz + (i & 4 ? hz : -hz));
        v += n;
    }
    const char* t = "0 4 6 0 6 2 1 3 7 1 7 5 0 1 5 0 5 4 2 6 7 2 7 3 0 2 3 0 3 1 4 5 7 4 7 6";
    return std::string("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 24 [ " + v +
           "]\n\"triangles\" int[] 36 [ " + t + " ]\n}\n#define material \"" + name + "\" 1 {\n#define shader \"\" " +
           shader + "\nshader #" + std::to_string(ref) + "\n}\n}\n";
}

// A level square of half size h at height y about the vertical axis, its normal up.
std::string card_object(const char* name, double h, double y, const std::string& shader, int ref)
{
    char v[256];
    std::snprintf(v, sizeof v, "%g %g %g %g %g %g %g %g %g %g %g %g", -h, y, -h, -h, y, h, h, y, h, h, y, -h);
    return std::string("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ " + v +
           " ]\n\"uv\" float[] 8 [ 0 0 0 1 1 1 1 0 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"" + name +
           "\" 1 {\n" + (shader.rfind("#define", 0) == 0 ? shader : "#define shader \"\" " + shader) + "\nshader #" +
           std::to_string(ref) + "\n}\n}\n";
}

// A white card whose opacity map (an image of the engine's image list) says how much of it
// is there.
std::string opacity_mapped_shaders(const char* image)
{
    return std::string("#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\n"
                       "#define shader \"\" \"texture_rgba\" { \"texture\" text \"") + image + "\" \"project\" int 3 }\n"
           "#define shader \"\" \"orv_advanced\" { \"diffuse\" rgb 0 0 0 \"use_diffuse_map_alpha\" bool true "
           "\"opacity_mode\" int 1\nattach \"diffuse\" #4\n}\n"
           "#define shader \"\" \"orv_composite\" { \"shaders\" ref[] 2 [ #5 #3 ] \"opacity_map\" bool true }";
}

// A coarse sphere (rings x segments facets) of radius r about the origin with unit vertex
// normals: smooth-shaded, its facets up to 360 / segments degrees apart.
std::string coarse_sphere(const char* name, double r, int rings, int segments, const std::string& shader, int ref)
{
    std::string v, n, t;
    char b[160];
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double theta = M_PI * i / rings, phi = 2.0 * M_PI * j / segments;
            const double x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            std::snprintf(b, sizeof b, "%.7f %.7f %.7f ", r * x, r * y, r * z);
            v += b;
            std::snprintf(b, sizeof b, "%.7f %.7f %.7f ", x, y, z);
            n += b;
        }
    int indices = 0;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * (segments + 1) + j, c = a + segments + 1;
            std::snprintf(b, sizeof b, "%d %d %d %d %d %d ", a, a + 1, c, a + 1, c + 1, c);
            t += b;
            indices += 6;
        }
    const int floats = 3 * (rings + 1) * (segments + 1);
    return std::string("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] " +
           std::to_string(floats) + " [ " + v + "]\n\"normals\" float[] " + std::to_string(floats) + " [ " + n +
           "]\n\"triangles\" int[] " + std::to_string(indices) + " [ " + t + "]\n}\n#define material \"" + name +
           "\" 1 {\n#define shader \"\" " + shader + "\nshader #" + std::to_string(ref) + "\n}\n}\n";
}

// Low beside the floor's centre, so that what hangs over the centre stays out of its view.
std::string camera_beside()
{
    return "camera \"active\" {\n\"position\" vec 3 0.5 0\n\"direction\" vec -3 -0.5 0\n\"up\" vec 0 1 0\n"
           "\"fov\" float 90\n\"reflection map\" ref #1\n}\n";
}

struct Engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();

    Engine()
    {
        orvImage* image = orv_image_create_rgb_float(8, 4);
        orv_image_db_add(scene, "black.hdr", image);   // zero-filled: no light but the lights
        orv_image_free(scene, image, false);
    }
    ~Engine() { orv_exit(engine, 0); }
    bool load(const std::string& text)
    {
        const std::string full = "//---orvane:tvo:6---\n" + text;
        if (!orv_scene_text_parse_buffer(scene, "test.bip", full.data(), full.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = o->height = 64;
        orv_options_update(scene, o);
        return render->setup() && render->initialise();
    }
    // Mean radiance seen at a world point over n primary samples.
    double radiance_at(double x, double y, double z, int n = 1)
    {
        orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
        const double p[3] = {x, y, z};
        double pixel[2], sum = 0.0;
        if (!orv_pixel_location(scene, p, pixel)) return -1.0;
        for (int i = 0; i < n; ++i) {
            ray->thread->random.seed(1234 + 7919 * i);
            float c[3];
            if (!ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0)) return -1.0;
            sum += c[0];
        }
        orv_ray_free(ray);
        return sum / n;
    }
};

// Records every photon the engine stores: where it lands, its power and its light.
struct Photon_recorder final : orvIllum_api {
    struct Stored { double p[3]; float power; const orvLight* light; };
    std::vector<Stored> stored;
    int direct_light(float* c, orvRay*, void*) override { c[0] = c[1] = c[2] = 0; return 0; }
    int indirect_light(float* c, orvRay*) override { c[0] = c[1] = c[2] = 0; return 0; }
    int locate_photons(orvRay*, int, float, int, float*, const orvPhoton**) override { return 0; }
    void store_photon(const float* power, orvRay* ray) override
    {
        stored.push_back({{ray->hit.point[0], ray->hit.point[1], ray->hit.point[2]}, power[0], ray->light});
    }
    void* begin_frame(orvScene*) override { return nullptr; }
    void end_frame(orvScene*) override {}
    bool preprocess(orvScene*) override { return false; }
    void remove_photon_map(orvScene*) override {}
};

}  // namespace

class TestLightsRender : public QObject {
    Q_OBJECT

private slots:
    // Rays along the x axis through a box cut by a cutter in the plane x = 0 whose normal
    // points to +x: the part behind it (x < 0), a box wholly behind and the cutter itself
    // are gone; a box in front stays. A plain card in the same place cuts nothing.
    void cut_away_removes_what_lies_behind_its_plane_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<double>("from_behind");     // distance of the first hit from x = −5
        QTest::addColumn<bool>("behind_blocked");    // is the segment x = −5 … −1 blocked?
        QTest::newRow("cut-away") << "\"orv_cutaway\" { }" << 5.5 << false;
        QTest::newRow("plain card") << "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }" << 1.5 << true;
    }
    void cut_away_removes_what_lies_behind_its_plane()
    {
        QFETCH(QString, shader);
        QFETCH(double, from_behind);
        QFETCH(bool, behind_blocked);
        const std::string white = "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }";
        // The cutter: a square in x = 0, wound so that its normal is +x.
        const std::string cutter =
            "object \"cutter\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ 0 -1 -1 0 2 -1 0 2 1 0 -1 1 ]\n"
            "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"cutter\" 1 {\n#define shader \"\" " +
            shader.toStdString() + "\nshader #5\n}\n}\n";
        const std::string camera = "camera \"active\" {\n\"position\" vec -5 0.5 0\n\"direction\" vec 1 0 0\n\"up\" vec 0 1 0\n"
                                   "\"fov\" float 10\n\"reflection map\" ref #1\n}\n";
        Engine e;
        QVERIFY(e.load(std::string(black_environment) + camera + box_object("cut", 0, 0.5, 0, 0.5, 0.5, 0.5, white, 2) +
                       box_object("front", 3, 0.5, 0, 0.5, 0.5, 0.5, white, 3) +
                       box_object("behind", -3, 0.5, 0, 0.5, 0.5, 0.5, white, 4) + cutter));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        auto shoot = [&](double x, double dx, double max) {
            ray->origin[0] = x, ray->origin[1] = 0.5, ray->origin[2] = 0.1;
            ray->direction[0] = dx, ray->direction[1] = 0.0, ray->direction[2] = 0.0;
            ray->min_distance = 0.0;
            ray->max_distance = max;
        };
        shoot(-5.0, 1.0, 1e30);
        QVERIFY(ray->intersect());
        QVERIFY2(std::fabs(ray->hit.distance - from_behind) < 1e-3, qPrintable(QString::number(ray->hit.distance)));
        shoot(5.0, -1.0, 1e30);
        QVERIFY(ray->intersect());
        QVERIFY2(std::fabs(ray->hit.distance - 1.5) < 1e-3, qPrintable(QString::number(ray->hit.distance)));
        shoot(-5.0, 1.0, 4.0);
        QCOMPARE(ray->occluded(), behind_blocked);
        shoot(5.0, -1.0, 4.0);
        QVERIFY(ray->occluded());
        // The camera's packets see the same: the middle of the view meets the far inside face.
        std::vector<float> distances(64 * 64, -2.0f);
        QVERIFY(orv_intersect_primary_block(ray, 0, 0, 64, 64, 0.5, 0.5, distances.data()) > 0);
        const float middle = distances[32 * 64 + 32];
        QVERIFY2(std::fabs(middle - from_behind) < 0.01 * from_behind, qPrintable(QString::number(middle)));
        orv_ray_free(ray);
    }

    // The floor's centre under a point light, seen with and without a body hung between
    // them: the ratio is the share of light the body lets through along the shadow ray.
    void shadows_through_transparent_bodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        // Normal incidence on n = 1.5: R = ((n − 1) / (n + 1))² = 0.04 at each face.
        const double R = 0.04;
        // A thin pane: T = (1 − R)² Σ R^2k = (1 − R)² / (1 − R²) = (1 − R) / (1 + R).
        const double pane = (1 - R) / (1 + R);
        QTest::newRow("clear window glass")
            << card_object("pane", 0.1, 1.0, "\"orv_window_glass\" { \"transmission\" rgb 1 1 1 \"ior\" float 1.5 }", 3).c_str()
            << pane << pane;
        // A tinted pane keeps a = 0.5 of the red on each crossing: (1 − R)² a / (1 − R² a²).
        QTest::newRow("red-absorbing window glass")
            << card_object("pane", 0.1, 1.0, "\"orv_window_glass\" { \"transmission\" rgb 0.5 1 1 \"ior\" float 1.5 }", 3).c_str()
            << (1 - R) * (1 - R) * 0.5 / (1 - R * R * 0.25) << pane;
        // A card that lets half through and a card that lets none.
        QTest::newRow("half-transparent card")
            << card_object("card", 0.1, 1.0, "\"orv_advanced\" { \"diffuse\" rgb 1 1 1 \"alpha\" float 0.5 }", 3).c_str() << 0.5 << 0.5;
        QTest::newRow("opacity map a quarter clear")
            << card_object("card", 0.1, 1.0, opacity_mapped_shaders("quarter"), 6).c_str() << 0.25 << 0.25;
        QTest::newRow("opacity map half clear")
            << card_object("card", 0.1, 1.0, opacity_mapped_shaders("half"), 6).c_str() << 0.5 << 0.5;
        QTest::newRow("opaque card")
            << card_object("card", 0.1, 1.0, "\"orv_advanced\" { \"diffuse\" rgb 1 1 1 \"alpha\" float 1 }", 3).c_str() << 0.0 << 0.0;
        // A slab 0.1 thick whose colour is what one unit of "thickness" leaves: red keeps
        // 0.5^(10 × 0.1) = 0.5 inside, green all; each face lets 1 − R through, and the
        // light bouncing between the faces adds the factor 1 / (1 − R² a²).
        const double a = 0.5;
        QTest::newRow("red-absorbing glass slab")
            << box_object("slab", 0, 1.0, 0, 0.1, 0.05, 0.1,
                          "\"orv_glass\" { \"transmission\" rgb 0.5 1 1 \"thickness\" float 10 \"ior\" float 1.5 }", 3).c_str()
            << (1 - R) * (1 - R) * a / (1 - R * R * a * a) << (1 - R) * (1 - R) / (1 - R * R);
    }
    // The sky through a card that lets half of it pass: the floor under a wide black card
    // (nothing comes back from its underside) in a sky of radiance 1 gets half of what the
    // open floor gets, 0.5, with the engine's diffuse bounce on or off. The environment
    // light's shadow rays carry that half; a bounce through the card must not add it again.
    void sky_through_half_clear_card_counts_once_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("shaderRef");
        QTest::addColumn<int>("bounces");
        const std::string mapped =
            "#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0 0 0 }\n"
            "#define shader \"\" \"texture_rgba\" { \"texture\" text \"half\" \"project\" int 3 }\n"
            "#define shader \"\" \"orv_advanced\" { \"diffuse\" rgb 0 0 0 \"use_diffuse_map_alpha\" bool true "
            "\"opacity_mode\" int 1\nattach \"diffuse\" #4\n}\n"
            "#define shader \"\" \"orv_composite\" { \"shaders\" ref[] 2 [ #5 #3 ] \"opacity_map\" bool true }";
        const QString alpha = "\"orv_advanced\" { \"diffuse\" rgb 0 0 0 \"alpha\" float 0.5 }";
        for (int bounces : {0, 1}) {
            const char* b = bounces ? ", one bounce" : ", no bounce";
            QTest::newRow(qPrintable(QString("half-transparent card") + b)) << alpha << 3 << bounces;
            QTest::newRow(qPrintable(QString("opacity map half clear") + b)) << QString::fromStdString(mapped) << 6 << bounces;
        }
    }
    void sky_through_half_clear_card_counts_once()
    {
        QFETCH(QString, card);
        QFETCH(int, shaderRef);
        QFETCH(int, bounces);
        auto floor_under = [&](bool with_card) {
            Engine e;
            orvImage* sky = orv_image_create_rgb_float(16, 8);
            float* px = static_cast<float*>(sky->pixels);
            for (int i = 0; i < 16 * 8 * 3; ++i) px[i] = 1.0f;
            orv_image_db_add(e.scene, "sky.hdr", sky);
            orv_image_free(e.scene, sky, false);
            orvImage* map = orv_image_create(2, 2, 4, ORV_PIXEL_FLOAT);
            float* m = static_cast<float*>(map->pixels);
            for (int i = 0; i < 4; ++i) m[4 * i] = m[4 * i + 1] = m[4 * i + 2] = 0.0f, m[4 * i + 3] = 0.5f;
            orv_image_db_add(e.scene, "half", map);
            orv_image_free(e.scene, map, false);
            const std::string env = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n"
                                    "\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
            const std::string camera = "camera \"active\" {\n\"position\" vec 0 0.5 0\n\"direction\" vec 0 -1 0\n"
                                       "\"up\" vec 0 0 -1\n\"fov\" float 40\n\"reflection map\" ref #1\n}\n";
            const std::string text =
                env + camera + floor_object() + (with_card ? card_object("card", 100.0, 1.0, card.toStdString(), shaderRef) : "");
            if (!e.load(text)) return -1.0;
            orvOptions* o = orv_options_get(e.scene);
            o->trace_level[1] = bounces;
            orv_options_update(e.scene, o);
            return e.radiance_at(0.1, 0.0, 0.1, 400);
        };
        const double open = floor_under(false), covered = floor_under(true);
        QVERIFY2(std::fabs(open - 1.0) < 0.02, qPrintable(QString::number(open)));
        QVERIFY2(std::fabs(covered / open - 0.5) < 0.02, qPrintable(QString("%1 of %2").arg(covered).arg(open)));
    }

    void shadows_through_transparent_bodies()
    {
        QFETCH(QString, body);
        QFETCH(double, red);
        QFETCH(double, green);
        auto floor_rgb = [&](const std::string& extra, double* rgb) {
            Engine e;
            // Opacity maps: a quarter and a half of the light through every texel.
            for (const float alpha : {0.75f, 0.5f}) {
                orvImage* map = orv_image_create(2, 2, 4, ORV_PIXEL_FLOAT);
                float* px = static_cast<float*>(map->pixels);
                for (int i = 0; i < 4; ++i) px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = 1.0f, px[4 * i + 3] = alpha;
                orv_image_db_add(e.scene, alpha == 0.5f ? "half" : "quarter", map);
                orv_image_free(e.scene, map, false);
            }
            // Shaders are referred to by their place in the file: the light's comes last.
            int shaders = 3;
            for (std::size_t at = extra.find("#define shader"); at != std::string::npos; at = extra.find("#define shader", at + 1))
                ++shaders;
            const std::string light = light_object("bulb", 0.0, 2.0, 0.0, "\"orv_point_light\" { \"power\" float 100 }", shaders);
            if (!e.load(std::string(black_environment) + camera_beside() + floor_object() + extra + light)) return false;
            orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
            const double p[3] = {0.0, 0.0, 0.0};
            double pixel[2];
            const bool seen = orv_pixel_location(e.scene, p, pixel);
            float c[3] = {0, 0, 0};
            const bool traced = seen && ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0);
            orv_ray_free(ray);
            for (int k = 0; k < 3; ++k) rgb[k] = c[k];
            return traced;
        };
        double open[3], shaded[3];
        QVERIFY(floor_rgb("", open));
        QVERIFY(floor_rgb(body.toStdString(), shaded));
        // E = P / (4π d²) under the light; the white floor sends back E / π.
        const double expected = 100.0 / (4.0 * M_PI * 4.0) / M_PI;
        QVERIFY2(std::fabs(open[0] - expected) < 0.01 * expected, qPrintable(QString::number(open[0])));
        const double r = shaded[0] / open[0], g = shaded[1] / open[1];
        QVERIFY2(std::fabs(r - red) < 0.01 && std::fabs(g - green) < 0.01,
                 qPrintable(QString("red %1 vs %2, green %3 vs %4").arg(r).arg(red).arg(g).arg(green)));
    }
    void point_light_lights_a_white_floor_data()
    {
        QTest::addColumn<double>("power");
        QTest::addColumn<bool>("lumen");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("offset");   // of the floor point from the foot of the light
        QTest::addColumn<double>("watts");
        QTest::addColumn<bool>("item");       // a light item of the scene instead of an object
        QTest::newRow("100 W, 1 m, foot") << 100.0 << false << 1.0 << 0.0 << 100.0 << false;
        QTest::newRow("100 W, 2.5 m, foot") << 100.0 << false << 2.5 << 0.0 << 100.0 << false;
        QTest::newRow("60 W, 1 m, 45°") << 60.0 << false << 1.0 << 1.0 << 60.0 << false;
        QTest::newRow("6830 lm, 2 m, foot") << 6830.0 << true << 2.0 << 0.0 << 10.0 << false;
        QTest::newRow("light item, 60 W, 1 m, 45°") << 60.0 << false << 1.0 << 1.0 << 60.0 << true;
    }
    void point_light_lights_a_white_floor()
    {
        QFETCH(double, power);
        QFETCH(bool, lumen);
        QFETCH(double, height);
        QFETCH(double, offset);
        QFETCH(double, watts);
        QFETCH(bool, item);
        Engine e;
        const std::string shader = "\"orv_point_light\" { \"power\" float " + std::to_string(power) +
                                   " \"lumen\" bool " + (lumen ? "true" : "false") + " }";
        const std::string light =
            item ? "light \"bulb\" {\n#define material \"bulb\" 1 {\n#define shader \"\" " + shader +
                       "\nshader #3\n}\nmatrix 1 0 0 0 0 1 0 0 0 0 1 0 0 " + std::to_string(height) + " 0 1\n}\n"
                 : light_object("bulb", 0.0, height, 0.0, shader);
        QVERIFY(e.load(std::string(black_environment) + camera_above(height + 3.0) + floor_object() + light));
        // E = P cos θ / (4π d²); a white Lambertian floor sends back E / π.
        const double d2 = height * height + offset * offset, cosine = height / std::sqrt(d2);
        const double expected = watts * cosine / (4.0 * M_PI * d2) / M_PI;
        const double seen = e.radiance_at(offset, 0.0, 0.0);
        QVERIFY2(std::fabs(seen - expected) < 0.01 * expected, qPrintable(QString("%1 vs %2").arg(seen).arg(expected)));
        // The bulb's object only places the light: it is not seen and casts no shadow.
        QCOMPARE(e.radiance_at(0.0, height, 0.0) > 0.0, true);
        orvLight* list = static_cast<orvLight*>(orv_info(e.scene, ORV_INFO_LIGHTS));
        QVERIFY(list && !list->next);
        float p = 0.0f;
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PHOTON);
        // A ray's list leaves the lights on objects to orv_get_emissive_objects.
        QCOMPARE(static_cast<orvLight*>(orv_info(ray, ORV_INFO_LIGHTS)), item ? list : nullptr);
        int emitting = 0;
        orv_get_emissive_objects(e.scene, &emitting);
        QCOMPARE(emitting, item ? 0 : 1);
        ray->light = list;
        QVERIFY(orv_call_info_shader(ray, list->material->shader, ORV_SI_EMITTED_POWER, &p));
        QVERIFY(std::fabs(p - watts) < 1e-3 * watts);
        int emits = 0;
        QVERIFY(orv_call_info_shader(ray, list->material->shader, ORV_SI_EMITS_LIGHT, &emits) && emits);
        orv_ray_free(ray);
        // An exit pass drops the shader's cooked state; the placed light keeps lighting.
        QCOMPARE(orv_call_exit_shader(e.scene, list->material->shader), 0);
        QVERIFY(std::fabs(e.radiance_at(offset, 0.0, 0.0) - seen) < 1e-6 * seen);
    }

    void ies_profile_is_brightest_towards_its_peak()
    {
        Engine e;
        const std::string file = std::string(PRISMEL_TEST_DATA) + "/ies/peak.ies";
        const std::string shader = "\"orv_ies_light\" { \"file\" text \"" + file + "\" \"multiplier\" float 2 }";
        const double h = 1.0;
        QVERIFY(e.load(std::string(black_environment) + camera_above(4.0) + floor_object() +
                       light_object("lamp", 0.0, h, 0.0, shader)));
        orvLight* lamp = static_cast<orvLight*>(orv_info(e.scene, ORV_INFO_LIGHTS));
        QVERIFY(lamp);
        orvShader* shader_of_lamp = lamp->material->shader;
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        ray->light_object = lamp->object;
        // Intensity towards directions in the x-y plane, by the angle from straight down.
        float best = 0.0f;
        int best_angle = -1;
        for (int a = 0; a <= 90; a += 5) {
            const double t = a * M_PI / 180.0;
            ray->direction[0] = std::sin(t), ray->direction[1] = -std::cos(t), ray->direction[2] = 0.0;
            float i = 0.0f;
            QVERIFY(orv_call_info_shader(ray, shader_of_lamp, ORV_SI_INTENSITY, &i));
            QVERIFY(std::isfinite(i) && i >= 0.0f);
            if (i > best) best = i, best_angle = a;
        }
        orv_ray_free(ray);
        QCOMPARE(best_angle, 30);
        QVERIFY(std::fabs(best - 1500.0f / 683.0f * 2.0f) < 1e-3f);
        // The floor where the peak lands shows I cos³θ / h² / π; straight below is darker.
        const double x = std::tan(30.0 * M_PI / 180.0) * h, c = std::cos(30.0 * M_PI / 180.0);
        const double peak = e.radiance_at(x, 0.0, 0.0);
        const double expected = 1500.0 / 683.0 * 2.0 * c * c * c / (h * h) / M_PI;
        QVERIFY2(std::fabs(peak - expected) < 0.01 * expected, qPrintable(QString("%1 vs %2").arg(peak).arg(expected)));
        QVERIFY(e.radiance_at(0.0, 0.0, 0.0) < peak);
    }

    void broken_ies_file_fails_with_a_message_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("this is not a photometric file\n");
        QTest::newRow("truncated") << QByteArray("IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 100\n0 45\n");
        QTest::newRow("missing") << QByteArray();
    }
    void broken_ies_file_fails_with_a_message()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.path() + "/broken.ies";
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        Messages messages;
        Engine e;
        const std::string shader = "\"orv_ies_light\" { \"file\" text \"" + path.toStdString() + "\" }";
        QVERIFY(e.load(std::string(black_environment) + camera_above(4.0) + floor_object() +
                       light_object("lamp", 0.0, 1.0, 0.0, shader)));
        bool told = false;
        for (const std::string& m : messages.errors)
            told = told || (m.find("IES profile") != std::string::npos && m.find("broken.ies") != std::string::npos);
        QVERIFY2(told, messages.errors.empty() ? "no error" : messages.errors.front().c_str());
        // The scene still renders, without the light.
        QCOMPARE(e.radiance_at(0.0, 0.0, 0.0), 0.0);
    }

    // Irradiance under the centre of a square: four corner rectangles of the form factor
    // F = (1/2π)[X/√(1+X²) atan(Y/√(1+X²)) + Y/√(1+Y²) atan(X/√(1+Y²))], E = π L F.
    void area_light_gives_its_form_factor_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<double>("radiance");
        QTest::newRow("mesh light 40 W") << "\"orv_mesh_light\" { \"power\" float 40 \"samples\" int 16 }" << 40.0 / M_PI;
        QTest::newRow("emissive 3") << "\"orv_emissive\" { \"intensity\" float 3 }" << 3.0;
    }
    void area_light_gives_its_form_factor()
    {
        QFETCH(QString, shader);
        QFETCH(double, radiance);
        Engine e;
        const double a = 1.0, h = 1.0;
        // The panel faces down: its winding's normal points to −y.
        QVERIFY(e.load(std::string(black_environment) + camera_above(0.5) + floor_object() +
                       square_light(a, h, shader.toUtf8().constData())));
        const double X = a / 2 / h, Y = X;
        const double F = 4.0 / (2 * M_PI) *
                         (X / std::sqrt(1 + X * X) * std::atan(Y / std::sqrt(1 + X * X)) +
                          Y / std::sqrt(1 + Y * Y) * std::atan(X / std::sqrt(1 + Y * Y)));
        const double expected = M_PI * radiance * F / M_PI;   // floor radiance E / π
        const double seen = e.radiance_at(0.0, 0.0, 0.0, 400);
        QVERIFY2(std::fabs(seen - expected) < 0.03 * expected, qPrintable(QString("%1 vs %2").arg(seen).arg(expected)));
        // Seen from below, the panel shows its radiance.
        Engine below;
        const std::string camera = "camera \"active\" {\n\"position\" vec 0 0.2 0\n\"direction\" vec 0 1 0\n"
                                   "\"up\" vec 0 0 1\n\"fov\" float 60\n\"reflection map\" ref #1\n}\n";
        QVERIFY(below.load(std::string(black_environment) + camera + square_light(a, h, shader.toUtf8().constData(), 2)));
        const double l = below.radiance_at(0.0, h, 0.0);
        QVERIFY2(std::fabs(l - radiance) < 1e-3 * radiance, qPrintable(QString("%1 vs %2").arg(l).arg(radiance)));
    }

    // A mesh light hidden from the camera shows what lies behind it, and still lights.
    void hidden_mesh_light_shows_what_is_behind_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::newRow("visible") << true;
        QTest::newRow("hidden") << false;
    }
    void hidden_mesh_light_shows_what_is_behind()
    {
        QFETCH(bool, visible);
        Engine e;
        orvImage* sky = orv_image_create_rgb_float(16, 8);
        float* px = static_cast<float*>(sky->pixels);
        for (int i = 0; i < 16 * 8 * 3; ++i) px[i] = 0.25f;
        orv_image_db_add(e.scene, "sky.hdr", sky);
        orv_image_free(e.scene, sky, false);
        const std::string env = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n\"size\" float 0\n"
                                "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
        const std::string camera = "camera \"active\" {\n\"position\" vec 0 0.2 0\n\"direction\" vec 0 1 0\n"
                                   "\"up\" vec 0 0 1\n\"fov\" float 60\n\"reflection map\" ref #1\n}\n";
        const std::string shader = std::string("\"orv_mesh_light\" { \"power\" float 40 \"visible to the eye\" bool ") +
                                   (visible ? "true" : "false") + " }";
        QVERIFY(e.load(env + camera + square_light(1.0, 1.0, shader.c_str(), 2)));
        const double seen = e.radiance_at(0.0, 1.0, 0.0);
        const double expected = visible ? 40.0 / M_PI : 0.25;
        QVERIFY2(std::fabs(seen - expected) < 1e-3 * expected, qPrintable(QString("%1 vs %2").arg(seen).arg(expected)));
    }

    // A panel between a point light and the floor shadows it, unless it is an emitter that
    // is not "visible in shadows". The panel emits upwards only, so the floor gets nothing
    // from it.
    void emitter_hidden_in_shadows_lets_light_through_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("shadowed");
        QTest::newRow("diffuse panel") << "\"orv_diffuse\" { }" << true;
        QTest::newRow("emitter in shadows") << "\"orv_emissive\" { \"intensity\" float 1 }" << true;
        QTest::newRow("emitter not in shadows")
            << "\"orv_emissive\" { \"intensity\" float 1 \"visible in shadows\" bool false }" << false;
        QTest::newRow("mesh light not in shadows")
            << "\"orv_mesh_light\" { \"power\" float 10 \"visible in shadows\" bool false }" << false;
    }
    void emitter_hidden_in_shadows_lets_light_through()
    {
        QFETCH(QString, panel);
        QFETCH(bool, shadowed);
        Engine e;
        const std::string up_panel =
            "object \"panel\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -0.3 1 -0.3 -0.3 1 0.3 0.3 1 0.3 0.3 1 -0.3 ]\n"
            "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"panel\" 1 {\n#define shader \"\" " +
            panel.toStdString() + "\nshader #4\n}\n}\n";
        QVERIFY(e.load(std::string(black_environment) + camera_above(5.0) + floor_object() +
                       light_object("bulb", 0.0, 2.0, 0.0, "\"orv_point_light\" { \"power\" float 100 }") + up_panel));
        // A floor point the camera sees past the panel, in the panel's shadow.
        const double x = 0.45, d2 = 4.0 + x * x;
        const double open = 100.0 * (2.0 / std::sqrt(d2)) / (4.0 * M_PI * d2) / M_PI;
        const double seen = e.radiance_at(x, 0.0, 0.0);
        if (shadowed) QVERIFY2(seen < 1e-6, qPrintable(QString::number(seen)));
        else QVERIFY2(std::fabs(seen - open) < 0.01 * open, qPrintable(QString("%1 vs %2").arg(seen).arg(open)));
    }

    // Each light's photons leave with its power: half of a point light's photons reach an
    // infinite floor below it, each carrying the light's power.
    // The shadow terminator of a smooth-shaded coarse sphere (8 x 16 facets) under a distant
    // point light: every white diffuse point whose interpolated normal faces the light shows
    // E cos / pi with that normal's cosine. By the terminator a facet turns from the light
    // while its normals still face it; shadow rays that left the flat facet went into the
    // mesh, and the lit side ended in a staircase along the facets' edges (59 of 985 lit
    // pixels black, up to a cosine of 0.2).
    void smooth_sphere_terminator_has_no_dark_steps()
    {
        Engine e;
        const double distance = 100.0;
        const double watts = 4.0 * M_PI * distance * distance * M_PI;   // E / pi = 1 facing the light
        // Off the facets' edges and above the equator, so that the terminator crosses facets.
        const double a = 7.0 * M_PI / 180.0, b = 20.0 * M_PI / 180.0;
        const double sun[3] = {distance * std::cos(a) * std::cos(b), distance * std::sin(b), distance * std::sin(a) * std::cos(b)};
        const std::string light = light_object("sun", sun[0], sun[1], sun[2], "\"orv_point_light\" { \"power\" float " +
                                                                                 std::to_string(watts) + " }", 3);
        const std::string camera = "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n"
                                   "\"up\" vec 0 1 0\n\"fov\" float 30\n\"reflection map\" ref #1\n}\n";
        QVERIFY(e.load(std::string(black_environment) + camera +
                       coarse_sphere("ball", 1.0, 8, 16, "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }", 2) + light));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray);
        int checked = 0, nearTerminator = 0, turnedAway = 0, dark = 0;
        QString worst;
        double worstRatio = 1.0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (!ray->intersect_primary(x, y, 0.5, 0.5)) continue;
                const double* p = ray->hit.point;
                const double* n = ray->hit.N;
                const double* g = ray->hit.G;
                double l[3] = {sun[0] - p[0], sun[1] - p[1], sun[2] - p[2]};
                const double d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                for (double& c : l) c /= d;
                const double cosine = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
                const double facing = g[0] * l[0] + g[1] * l[1] + g[2] * l[2];
                if (!(cosine > 0.02)) continue;
                if (facing < 0.0) ++turnedAway;
                const double expected = watts * cosine / (4.0 * M_PI * d * d) / M_PI;
                float c[3];
                QVERIFY(ray->trace_primary(c, x, y, 0.5, 0.5));
                ++checked;
                if (cosine < 0.4) ++nearTerminator;
                const double ratio = c[0] / expected;
                if (ratio < 0.95) ++dark;
                if (ratio < worstRatio) {
                    worstRatio = ratio;
                    worst = QString("(%1, %2): %3 of %4 at cos %5").arg(x).arg(y).arg(c[0]).arg(expected).arg(cosine);
                }
                QVERIFY2(ratio < 1.05, qPrintable(QString("(%1, %2): %3 of %4").arg(x).arg(y).arg(c[0]).arg(expected)));
            }
        orv_ray_free(ray);
        QVERIFY2(checked > 500 && nearTerminator > 40 && turnedAway > 20,
                 qPrintable(QString("%1 lit, %2 near the terminator, %3 on facets turned away")
                                .arg(checked).arg(nearTerminator).arg(turnedAway)));
        QVERIFY2(dark == 0, qPrintable(QString("%1 of %2 lit pixels dark; worst %3").arg(dark).arg(checked).arg(worst)));
    }

    void photons_leave_every_light_with_its_power()
    {
        Engine e;
        QVERIFY(e.load(std::string(black_environment) + camera_above(4.0) + floor_object() +
                       light_object("weak", -1.0, 1.0, 0.0, "\"orv_point_light\" { \"power\" float 100 }") +
                       light_object("strong", 1.0, 1.0, 0.0, "\"orv_point_light\" { \"power\" float 300 }", 4)));
        Photon_recorder recorder;
        QCOMPARE(orv_install_illum_api(e.scene, &recorder), 0);
        std::vector<orvLight*> lights;
        for (orvLight* l = static_cast<orvLight*>(orv_info(e.scene, ORV_INFO_LIGHTS)); l; l = l->next) lights.push_back(l);
        QCOMPARE(int(lights.size()), 2);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PHOTON);
        const int n = 20000;
        for (orvLight* l : lights) {
            float p = 0.0f;
            QVERIFY(orv_call_info_shader(ray, l->material->shader, ORV_SI_EMITTED_POWER, &p));
            recorder.stored.clear();
            for (int i = 0; i < n; ++i) {
                orv_ray_reset(ray, ray->thread, e.scene, ORV_RAY_PHOTON);
                ray->flags = ORV_RAY_GLOBAL_PHOTONS;
                ray->light = l;
                float colour[3];
                orv_call_material_shader(colour, ray, l->material->shader, ORV_SHADER_EMISSION);
            }
            // The floor is white: every photon that reaches it is stored first there, and some again after bouncing.
            int first = 0;
            double power = 0.0;
            for (const auto& s : recorder.stored) {
                QCOMPARE(s.light, l);
                QVERIFY(std::fabs(s.p[1]) < 1e-3);
                if (s.power >= p * 0.999f) ++first, power += s.power;
            }
            const double half = 0.5 * n;
            QVERIFY2(std::fabs(first - half) < 4 * std::sqrt(half), qPrintable(QString("%1 of %2").arg(first).arg(n)));
            QVERIFY2(std::fabs(power / n - 0.5 * p) < 0.02 * p, qPrintable(QString("%1 of %2, %3 stored").arg(power / n).arg(p).arg(recorder.stored.size())));
            QVERIFY(std::fabs(p - (l->object && std::string(l->name) == "weak" ? 100.0f : 300.0f)) < 1e-3f);
        }
        orv_ray_free(ray);
        orv_install_illum_api(e.scene, nullptr);
    }

    // A mesh light over a white floor: global and caustic photons land on the floor, but
    // none of the caustic ones when the light is kept out of caustics.
    void mesh_light_kept_out_of_caustics_data()
    {
        QTest::addColumn<bool>("caustics");
        QTest::newRow("in caustics") << true;
        QTest::newRow("out of caustics") << false;
    }
    void mesh_light_kept_out_of_caustics()
    {
        QFETCH(bool, caustics);
        Engine e;
        const std::string shader = std::string("\"orv_mesh_light\" { \"power\" float 10 \"visible in caustics\" bool ") +
                                   (caustics ? "true" : "false") + " }";
        QVERIFY(e.load(std::string(black_environment) + camera_above(4.0) + floor_object() + square_light(1.0, 1.0, shader.c_str())));
        Photon_recorder recorder;
        QCOMPARE(orv_install_illum_api(e.scene, &recorder), 0);
        orvLight* light = static_cast<orvLight*>(orv_info(e.scene, ORV_INFO_LIGHTS));
        QVERIFY(light);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PHOTON);
        int stored[2] = {0, 0};
        const int kinds[2] = {ORV_RAY_GLOBAL_PHOTONS, ORV_RAY_CAUSTIC_PHOTONS};
        for (int k = 0; k < 2; ++k) {
            recorder.stored.clear();
            for (int i = 0; i < 1000; ++i) {
                orv_ray_reset(ray, ray->thread, e.scene, ORV_RAY_PHOTON);
                ray->flags = kinds[k];
                ray->light = light;
                float colour[3];
                orv_call_material_shader(colour, ray, light->material->shader, ORV_SHADER_EMISSION);
            }
            stored[k] = int(recorder.stored.size());
        }
        orv_ray_free(ray);
        orv_install_illum_api(e.scene, nullptr);
        // The panel faces down: all but the most grazing photons meet the floor.
        QVERIFY2(stored[0] > 990, qPrintable(QString::number(stored[0])));
        if (caustics) QVERIFY2(stored[1] > 990, qPrintable(QString::number(stored[1])));
        else QCOMPARE(stored[1], 0);
    }

    // Photons scatter off a layered floor as off the material under the layer: between a
    // white floor and a white ceiling each photon is stored again at every bounce.
    void photons_scatter_off_layers_as_their_material_data()
    {
        QTest::addColumn<QString>("floor");
        QTest::newRow("diffuse") << "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\nshader #2";
        QTest::newRow("bump layer") << "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\n"
                                       "#define shader \"\" \"orv_bumpmap\" { \"shader\" ref #2 }\nshader #3";
    }
    void photons_scatter_off_layers_as_their_material()
    {
        QFETCH(QString, floor);
        Engine e;
        const std::string floor_text = "object \"floor\" 0 {\ngeometry \"triangles\" {\n"
                                       "\"vertices\" float[] 12 [ -50 0 -50 50 0 -50 50 0 50 -50 0 50 ]\n"
                                       "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"floor\" 1 {\n#define shader \"\" " +
                                       floor.toStdString() + "\n}\n}\n";
        const int ceiling_ref = floor.contains("bumpmap") ? 4 : 3;
        const std::string ceiling = "object \"ceiling\" 0 {\ngeometry \"triangles\" {\n"
                                    "\"vertices\" float[] 12 [ -50 2 -50 50 2 -50 50 2 50 -50 2 50 ]\n"
                                    "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"ceiling\" 1 {\n#define shader \"\" "
                                    "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\nshader #" + std::to_string(ceiling_ref) + "\n}\n}\n";
        QVERIFY(e.load(std::string(black_environment) + camera_above(1.5) + floor_text + ceiling +
                       light_object("bulb", 0.0, 1.0, 0.0, "\"orv_point_light\" { \"power\" float 10 }", ceiling_ref + 1)));
        Photon_recorder recorder;
        QCOMPARE(orv_install_illum_api(e.scene, &recorder), 0);
        orvLight* light = static_cast<orvLight*>(orv_info(e.scene, ORV_INFO_LIGHTS));
        QVERIFY(light);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PHOTON);
        const int n = 500;
        for (int i = 0; i < n; ++i) {
            orv_ray_reset(ray, ray->thread, e.scene, ORV_RAY_PHOTON);
            ray->flags = ORV_RAY_GLOBAL_PHOTONS;
            ray->light = light;
            float colour[3];
            orv_call_material_shader(colour, ray, light->material->shader, ORV_SHADER_EMISSION);
        }
        orv_ray_free(ray);
        orv_install_illum_api(e.scene, nullptr);
        int on_floor = 0;
        for (const auto& p : recorder.stored) on_floor += std::fabs(p.p[1]) < 1e-3;
        QVERIFY2(int(recorder.stored.size()) > 5 * n, qPrintable(QString::number(recorder.stored.size())));
        QVERIFY(on_floor > 2 * n);
    }

    // The environment as a light: a uniform sky of radiance 1 sends π per unit area onto
    // each face of a floor card, so photons from it bring 8π onto a 2 × 2 card (both
    // faces); its power is ∫ L dω over the disc around the scene, 4π · πR².
    void environment_photons_bring_its_irradiance()
    {
        Engine e;
        orvImage* sky = orv_image_create_rgb_float(16, 8);
        float* px = static_cast<float*>(sky->pixels);
        for (int i = 0; i < 16 * 8 * 3; ++i) px[i] = 1.0f;
        orv_image_db_add(e.scene, "sky.hdr", sky);
        orv_image_free(e.scene, sky, false);
        const std::string env = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n\"size\" float 0\n"
                                "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
        const std::string card = "object \"card\" 0 {\ngeometry \"triangles\" {\n"
                                 "\"vertices\" float[] 12 [ -1 0 -1 1 0 -1 1 0 1 -1 0 1 ]\n\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n"
                                 "#define material \"card\" 1 {\n#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0 0 0 }\n"
                                 "shader #2\n}\n}\n";
        QVERIFY(e.load(env + camera_above(4.0) + card));
        orvShader* shader = orv_camera_get(e.scene)->environment;
        float power = 0.0f;
        QVERIFY(orv_call_info_shader(nullptr, shader, ORV_SI_EMITTED_POWER, &power));
        const double radius = std::sqrt(2.0);
        QVERIFY2(std::fabs(power - 4 * M_PI * M_PI * radius * radius) < 0.01 * power, qPrintable(QString::number(power)));
        Photon_recorder recorder;
        QCOMPARE(orv_install_illum_api(e.scene, &recorder), 0);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PHOTON);
        const int n = 40000;
        for (int i = 0; i < n; ++i) {
            orv_ray_reset(ray, ray->thread, e.scene, ORV_RAY_PHOTON);
            ray->flags = ORV_RAY_GLOBAL_PHOTONS;
            orv_call_photon_shader(nullptr, ray, shader);
        }
        orv_ray_free(ray);
        orv_install_illum_api(e.scene, nullptr);
        double flux = 0.0;
        for (const auto& p : recorder.stored) flux += p.power;
        flux /= n;
        QVERIFY2(std::fabs(flux - 8 * M_PI) < 0.03 * 8 * M_PI, qPrintable(QString("%1 vs %2").arg(flux).arg(8 * M_PI)));
    }
};

QTEST_GUILESS_MAIN(TestLightsRender)
#include "test_lights_render.moc"

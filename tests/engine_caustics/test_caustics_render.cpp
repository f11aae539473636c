// The illumination objects and the caustics tracer on real scenes: each object renders the
// start-up scene without NaN and lights it, "fast" for the least (frame costs are reported); the caustics
// worker starts with the render threads and ends on quit, on a scene change and at cleanup;
// a glass ball focuses a lamp's light on the floor below it, and a final render's passes
// trace the photons of that caustic, with the power Snell and Fresnel give.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../common/sphere_mesh.h"
#include "engine/orvRT_caustics_tracer.h"
#include "engine/orvRT_illum_variant.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"

namespace {

double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

const char* const KIND_NAMES[6] = {"fast", "gi", "mode 1", "mode 2", "sharp shadows", "advanced"};

// Traces frames of primary samples on one engine thread slot; counts values that are not
// finite and returns the CPU seconds of the median frame.
struct Frame_tracer {
    orvScene* scene;
    int slot;
    orvRay* ray = nullptr;
    Frame_tracer(orvScene* s, int index) : scene(s), slot(index)
    {
        orv_scene_thread_init(scene, slot);
        ray = orv_get_primary_ray(scene, slot, ORV_RAY_PRIMARY);
    }
    ~Frame_tracer()
    {
        orv_ray_free(ray);
        orv_scene_thread_exit(scene, slot);
    }
    double frames(int x0, int y0, int width, int height, int count, int* not_finite, double* mean)
    {
        std::vector<double> times;
        double sum = 0.0;
        long values = 0;
        for (int f = 0; f < count; ++f) {
            ray->thread->sample = f;
            ray->thread->random.seed(977 * f + 1);
            const double start = thread_seconds();
            for (int y = y0; y < y0 + height; ++y)
                for (int x = x0; x < x0 + width; ++x) {
                    float c[3] = {0, 0, 0};
                    if (!ray->trace_primary(c, x, y, 0.5, 0.5)) continue;
                    for (float v : c) {
                        if (!std::isfinite(v)) ++*not_finite;
                        sum += v;
                        ++values;
                    }
                }
            times.push_back(thread_seconds() - start);
        }
        *mean = values ? sum / double(values) : 0.0;
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};


// A glass ball of radius r about (0, cy, 0) as a smooth triangle mesh, outward normals.
std::string glass_ball(double r, double cy)
{
    sphere_mesh::Sphere s;
    s.r = r;
    s.cy = cy;
    s.rings = 32;
    s.segments = 64;
    return "object \"ball\" 0 {\n" + sphere_mesh::geometry(s) +
           "#define material \"glass\" 1 {\n#define shader \"\" \"orv_glass\" { \"ior\" float 1.5 }\nshader #3\n}\n}\n";
}

// A glass ball on a white diffuse floor under a point light straight above it, seen from the
// side; the environment is black, so all light is the lamp's. The ball (f = nR / 2(n - 1)
// = 0.75) images the lamp 3 above its centre onto the floor 1 below it.
std::string glass_scene(bool lamp)
{
    return std::string("//---orvane:tvo:6---\n"
                       "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"black.hdr\"\n\"size\" float 0\n"
                       "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
                       "camera \"active\" {\n\"position\" vec 3 1.5 0\n\"direction\" vec -0.894427 -0.447214 0\n"
                       "\"up\" vec 0 1 0\n\"fov\" float 40\n\"reflection map\" ref #1\n}\n"
                       "object \"floor\" 0 {\ngeometry \"triangles\" {\n"
                       "\"vertices\" float[] 12 [ -20 0 -20 20 0 -20 20 0 20 -20 0 20 ]\n"
                       "\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"floor\" 1 {\n"
                       "#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.8 0.8 0.8 }\nshader #2\n}\n}\n") +
           glass_ball(0.5, 1.0) +
           (lamp ? "object \"lamp\" 0 {\ngeometry \"triangles\" {\n"
                   "\"vertices\" float[] 9 [ -0.01 3.99 -0.01 0.01 3.99 -0.01 0 4.01 0.01 ]\n"
                   "\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"lamp\" 1 {\n"
                   "#define shader \"\" \"orv_point_light\" { \"power\" float 100 }\nshader #4\n}\n}\n"
                 : "");
}


// An engine with one scene text, a real-time renderer, its caustics tracer and the "fast"
// illumination installed; everything goes in the right order at the end.
struct Glass_engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    orvRT_renderer* r = nullptr;
    orvRT_caustics_tracer* tracer = nullptr;

    bool load(const std::string& text)
    {
        orvImage* black = orv_image_create_rgb_float(8, 4);
        orv_image_db_add(scene, "black.hdr", black);   // zero-filled: the lamp is the only light
        orv_image_free(scene, black, false);
        if (!orv_scene_text_parse_buffer(scene, "glass.bip", text.data(), text.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = 96;
        o->height = 72;
        o->thread_count = 4;
        orv_options_update(scene, o);
        if (!render->setup() || !render->initialise()) return false;
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_BEFORE);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_AFTER);
        r = create_renderer(scene, nullptr, 4, 0, 0);
        if (!r || !r->options) return false;
        tracer = new orvRT_caustics_tracer(r, 100000);
        r->caustics = tracer;
        orvIllum_api* fast = orvRT_make_illum_variant(r, ORV_RT_ILLUM_FAST);
        return fast && orv_install_illum_api(scene, fast) == ORV_OK;
    }
    ~Glass_engine()
    {
        delete tracer;
        if (r) {
            r->caustics = nullptr;
            orv_install_illum_api(scene, nullptr);
            destroy(r);
        }
        orv_exit(engine, 0);
    }
};

// Mean and standard error of what the camera sees over a block of pixels around a point.
struct Patch {
    double mean = 0.0, error = 0.0;
};
Patch look_at(orvScene* scene, orvRay* ray, const double* point, int half)
{
    double pixel[2];
    Patch p;
    if (!orv_pixel_location(scene, point, pixel)) return p;
    std::vector<double> values;
    for (int y = -half; y <= half; ++y)
        for (int x = -half; x <= half; ++x) {
            double sum = 0.0;
            for (int s = 0; s < 4; ++s) {
                ray->thread->random.seed(7919 * s + 31 * x + y + 1000);
                float c[3] = {0, 0, 0};
                ray->trace_primary(c, std::floor(pixel[0]) + x, std::floor(pixel[1]) + y, 0.25 + 0.5 * (s & 1),
                                   0.25 + 0.5 * (s >> 1));
                sum += (double(c[0]) + c[1] + c[2]) / 3.0;
            }
            values.push_back(sum / 4.0);
        }
    double total = 0.0, squares = 0.0;
    for (double v : values) total += v;
    p.mean = total / double(values.size());
    for (double v : values) squares += (v - p.mean) * (v - p.mean);
    p.error = std::sqrt(squares / double(values.size() - 1) / double(values.size()));
    return p;
}

// The power that the floor receives within radius R of the point under a glass ball (centre
// height cy, radius a, index n) from an isotropic point lamp of power P at height h above the
// floor, straight above the ball: lamp rays followed through the ball by Snell's law and the
// unpolarised Fresnel equations, reflected and refracted parts alike. A ray from a point on
// the axis stays in its plane through the axis, so the trace is two-dimensional.
double power_under_ball(double P, double h, double cy, double a, double n, double R)
{
    double landed = 0.0;
    // (x, y): x across the axis, y up; w the share of the ray's power still followed.
    std::function<void(double, double, double, double, double, bool, int)> follow =
        [&](double x, double y, double dx, double dy, double w, bool inside, int depth) {
            if (w < 1e-6 || depth > 12) return;
            // Where the ray meets the sphere next (from inside: the far root).
            const double ox = x, oy = y - cy;
            const double b = ox * dx + oy * dy, c = ox * ox + oy * oy - a * a, disc = b * b - c;
            double t = -1.0;
            if (disc > 0.0) {
                const double r = std::sqrt(disc);
                t = inside ? -b + r : (-b - r > 1e-9 ? -b - r : -1.0);
            }
            if (t <= 1e-9) {
                if (inside || dy >= 0.0) return;
                const double ground = x + dx * (-y / dy);
                if (std::fabs(ground) < R) landed += w;
                return;
            }
            const double px = x + t * dx, py = y + t * dy;
            double nx = px / a, ny = (py - cy) / a;
            if (inside) nx = -nx, ny = -ny;   // the normal against the ray
            const double eta = inside ? n : 1.0 / n;
            const double ci = -(dx * nx + dy * ny);
            const double s2 = eta * eta * (1.0 - ci * ci);
            double F = 1.0;
            if (s2 < 1.0) {
                const double ct = std::sqrt(1.0 - s2);
                const double n1 = inside ? n : 1.0, n2 = inside ? 1.0 : n;
                const double rs = (n1 * ci - n2 * ct) / (n1 * ci + n2 * ct), rp = (n1 * ct - n2 * ci) / (n1 * ct + n2 * ci);
                F = 0.5 * (rs * rs + rp * rp);
                follow(px, py, eta * dx + (eta * ci - ct) * nx, eta * dy + (eta * ci - ct) * ny, w * (1.0 - F), !inside,
                       depth + 1);
            }
            follow(px, py, dx + 2.0 * ci * nx, dy + 2.0 * ci * ny, w * F, inside, depth + 1);
        };
    // Directions uniform in solid angle over the cone that holds the ball, stratified.
    const double cos_cone = std::sqrt(1.0 - (a / (h - cy)) * (a / (h - cy)));
    const int rays = 200000;
    for (int i = 0; i < rays; ++i) {
        const double cos_theta = 1.0 - (i + 0.5) / rays * (1.0 - cos_cone);
        follow(0.0, h, std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta)), -cos_theta, 1.0, false, 0);
    }
    // The cone holds (1 - cos) / 2 of the lamp's power.
    return P * 0.5 * (1.0 - cos_cone) * landed / rays;
}

// A black Radiance picture of 4 x 2 texels (short scanlines are stored flat).
bool write_black_hdr(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n");
    f.write(QByteArray(4 * 2 * 4, '\0'));
    return f.flush();
}

// The mean colour of a float image's pixel (x, y counted from the top as the picture is seen).
double grey(const orvImage* image, int x, int y)
{
    if (x < 0 || y < 0 || x >= image->width || y >= image->height || image->pixel_type != ORV_PIXEL_FLOAT) return 0.0;
    const float* p = static_cast<const float*>(image->pixels) +
                     (std::size_t(image->height - 1 - y) * image->width + x) * image->channels;
    return (double(p[0]) + p[1] + p[2]) / 3.0;
}

}  // namespace

class TestCausticsRender : public QObject, private ApiStartupFolders {
    Q_OBJECT

    EngineMessageLog log;

    void makeArgs(orvRT_init_args& a)
    {
        a.program_path = programPath.constData();
        a.preferences_folder = preferencesPath.constData();
        a.scene_file = startupScene.constData();
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(prepare("<renderthreads>2</renderthreads>\n"));
    }

    // Each light of a scene is collected once with its power: lights on objects come as
    // emissive objects, not again from the light list.
    void lightsAreCollectedOnceWithTheirPower()
    {
        orvEngine* engine = orv_init(0);
        orvRender* render = orv_get_render(engine);
        orvScene* scene = render->scene();
        const std::string text =
            "//---orvane:tvo:6---\ncamera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n"
            "\"up\" vec 0 1 0\n\"fov\" float 40\n}\n"
            "object \"bulb\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ 0 2 0 0.1 2 0 0 2.1 0 ]\n"
            "\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"bulb\" 1 {\n#define shader \"\" "
            "\"orv_point_light\" { \"power\" float 100 }\nshader #1\n}\n}\n"
            "object \"panel\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -1 3 -1 1 3 -1 1 3 1 -1 3 1 ]\n"
            "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"panel\" 1 {\n#define shader \"\" "
            "\"orv_emissive\" { \"intensity\" float 2 }\nshader #2\n}\n}\n";
        QVERIFY(orv_scene_text_parse_buffer(scene, "lights.bip", text.data(), text.size(), orv_scene_api_live(scene)));
        QVERIFY(render->setup() && render->initialise());
        orvRT_caustics_tracer tracer(nullptr, 1000);
        tracer.collect_lights(scene);
        QCOMPARE(int(tracer.lights.size()), 2);
        float bulb = 0.0f, panel = 0.0f;
        for (const auto& l : tracer.lights) {
            QVERIFY(l.object && !l.volume);
            (std::string(l.object->name) == "bulb" ? bulb : panel) = l.power;
        }
        QVERIFY(std::fabs(bulb - 100.0f) < 1e-3f);
        // Radiance 2 over 4 m² from one side: π L A watts.
        QVERIFY2(std::fabs(panel - float(M_PI * 2.0 * 4.0)) < 1e-3f, qPrintable(QString::number(panel)));
        orv_exit(engine, 0);
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void variantsRenderTheStartUpScene()
    {
        orvRT_local_api api;
        orvRT_init_args a;
        makeArgs(a);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r && r->options);
        orvOptions* o = orv_options_get(scene);
        const int width = 48, height = 32;
        o->width = width;
        o->height = height;
        orv_options_update(scene, o);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_BEFORE);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_AFTER);
        // The lookups run too: caustics on, over a map that nothing has filled.
        r->options->render_focused_caustics = 1;

        double cost[6] = {};
        {
            // A window on the product, where the surfaces ask for their light (the ground
            // catches shadows by itself).
            const double product[3] = {0.0, 0.3, 0.0};
            double pixel[2];
            QVERIFY(orv_pixel_location(scene, product, pixel));
            const int w = 16, h = 12;
            const int x0 = std::clamp(int(pixel[0]) - w / 2, 0, width - w);
            const int y0 = std::clamp(int(pixel[1]) - h / 2, 0, height - h);
            Frame_tracer tracer(scene, 60);
            for (int kind = ORV_RT_ILLUM_FAST; kind <= ORV_RT_ILLUM_ADVANCED; ++kind) {
                orvIllum_api* illum = r->owned_illum[kind];
                QVERIFY2(illum && illum != r->base_illum, KIND_NAMES[kind]);
                QCOMPARE(static_cast<orvRT_illum_variant*>(illum)->kind, kind);
                QCOMPARE(orv_install_illum_api(scene, illum), ORV_OK);
                int not_finite = 0;
                double mean = 0.0;
                tracer.frames(0, 0, width, height, 2, &not_finite, &mean);   // the whole image
                QCOMPARE(not_finite, 0);
                if (kind != ORV_RT_ILLUM_MODE_2) QVERIFY2(mean > 0.01, KIND_NAMES[kind]);   // it lights the scene
            }
            // Frame costs in alternating rounds; the least of each counts.
            std::fill(cost, cost + 6, 1e30);
            for (int round = 0; round < 3; ++round)
                for (int kind = ORV_RT_ILLUM_FAST; kind <= ORV_RT_ILLUM_ADVANCED; ++kind) {
                    orv_install_illum_api(scene, r->owned_illum[kind]);
                    int not_finite = 0;
                    double mean = 0.0;
                    cost[kind] = std::min(cost[kind], tracer.frames(x0, y0, w, h, 3, &not_finite, &mean));
                    QCOMPARE(not_finite, 0);
                }
            for (int kind = ORV_RT_ILLUM_FAST; kind <= ORV_RT_ILLUM_ADVANCED; ++kind)
                qInfo("%-14s %7.3f ms per frame of %dx%d samples on the product", KIND_NAMES[kind], 1000.0 * cost[kind],
                      w, h);
        }
        // What each object itself costs: its light at the same hits of the image, timed in
        // alternating rounds (the least of them counts, so the load of a shared machine does
        // not decide). Mode 2 answers the caustics alone; every other object computes the
        // environment light that "fast" does, and a bounce or the engine's light on top.
        std::vector<orvRay> hits;
        {
            Frame_tracer probe(scene, 61);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    if (!probe.ray->intersect_primary(x, y, 0.5, 0.5)) continue;
                    orvRay hit = *probe.ray;
                    const double* d = hit.direction;
                    double* n = hit.hit.N;
                    if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0.0)
                        for (int k = 0; k < 3; ++k) n[k] = -n[k];
                    hits.push_back(hit);
                }
            QVERIFY(hits.size() > 100);
            double least[6];
            std::fill(least, least + 6, 1e30);
            int not_finite = 0;
            // At least 5 rounds; on a loaded machine more, until the least times settle (a
            // sanitizer build beside other tests once inflated all 5 rounds of "fast" by 80 %).
            const int checked[] = {ORV_RT_ILLUM_GI, ORV_RT_ILLUM_MODE_1, ORV_RT_ILLUM_SHARP_SHADOWS,
                                   ORV_RT_ILLUM_ADVANCED};
            auto fastIsLeast = [&] {
                for (int kind : checked)
                    if (!(least[ORV_RT_ILLUM_FAST] < least[kind])) return false;
                return true;
            };
            for (int round = 0; round < 40 && (round < 5 || !fastIsLeast()); ++round)
                for (int kind = ORV_RT_ILLUM_FAST; kind <= ORV_RT_ILLUM_ADVANCED; ++kind) {
                    orvIllum_api* illum = r->owned_illum[kind];
                    const double start = thread_seconds();
                    for (const orvRay& h : hits) {
                        orvRay ray = h;
                        ray.thread = probe.ray->thread;
                        float c[3];
                        illum->indirect_light(c, &ray);
                        for (float v : c) not_finite += !std::isfinite(v);
                    }
                    least[kind] = std::min(least[kind], thread_seconds() - start);
                }
            QCOMPARE(not_finite, 0);
            for (int kind = ORV_RT_ILLUM_FAST; kind <= ORV_RT_ILLUM_ADVANCED; ++kind)
                qInfo("%-14s %7.3f ms for its light at %d hits", KIND_NAMES[kind], 1000.0 * least[kind],
                      int(hits.size()));
            for (int kind : checked)
                QVERIFY2(least[ORV_RT_ILLUM_FAST] < least[kind], KIND_NAMES[kind]);
        }
        orv_install_illum_api(scene, r->fast);
        QCOMPARE(api.cleanup(), ORV_OK);
    }

    void workerEndsOnQuitSceneChangeAndCleanup()
    {
        orvRT_local_api api;
        orvRT_init_args a;
        makeArgs(a);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();
        orvOptions* o = orv_options_get(scene);
        o->width = 64;
        o->height = 48;
        orv_options_update(scene, o);
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r && r->caustics);
        auto* tracer = static_cast<orvRT_caustics_tracer*>(r->caustics);

        // Options with caustics on: the worker comes up with the render threads and runs
        // batches, each acknowledged by a dispatch.
        r->options->render_focused_caustics = 1;
        QVERIFY(api.start_rendering());
        QTRY_VERIFY_WITH_TIMEOUT(r->caustics->running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tracer->batch_count.load() >= 3, 20000);

        // Switched off: the worker ends by itself.
        auto post_caustics = [&](std::uint8_t on) {
            orv_lock(r->command_lock);
            if (orvRT_command* c = r->post_locked(ORV_CMD_FOCUSED_CAUSTICS)) c->as<orvRT_payload_values>().byte = on;
            orv_unlock(r->command_lock);
        };
        // The engine's shadow rays learn of it through its options, which the same dispatch sets.
        QCOMPARE(int(orv_options_get(scene)->caustics_on), 1);
        post_caustics(0);
        QTRY_VERIFY_WITH_TIMEOUT(!r->caustics->running(), 20000);
        QVERIFY(!r->options->render_focused_caustics);
        QCOMPARE(int(orv_options_get(scene)->caustics_on), 0);
        post_caustics(1);
        QTRY_VERIFY_WITH_TIMEOUT(r->caustics->running(), 20000);
        QCOMPARE(int(orv_options_get(scene)->caustics_on), 1);

        // A scene change ends it before the scene is read again; the new scene's start
        // brings it back.
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QVERIFY(!r->caustics->running());
        QCOMPARE(tracer->worker, std::uint64_t(0));
        QCOMPARE(int(orv_options_get(api.get_scene())->caustics_on), 0);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        r->options->render_focused_caustics = 1;
        QVERIFY(api.start_rendering());
        QTRY_VERIFY_WITH_TIMEOUT(r->caustics->running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tracer->batch_count.load() >= 2, 20000);

        // Cleanup ends it before the engine: nothing is left running (the dev preset's
        // leak checker sees the rest).
        QCOMPARE(api.cleanup(), ORV_OK);
        QCOMPARE(api.realtime_renderer(), static_cast<orvRT_renderer*>(nullptr));
        QCOMPARE(log.count("Could not start the caustics thread\n"), 0);
    }

    void discPatternAndRotation()
    {
        // Sample 0 is the centre of the disc (straight along the normal) for every pixel;
        // the pattern stays inside the disc, and a pixel's rotation only turns it.
        double a = 1.0, b = 1.0;
        orvRT_disc_point(0, 17, 5, &a, &b);
        QCOMPARE(a, 0.0);
        QCOMPARE(b, 0.0);
        for (int sample = 1; sample < 256; ++sample) {
            double a0, b0, a1, b1;
            orvRT_disc_point(sample, 0, 0, &a0, &b0);
            orvRT_disc_point(sample, 123, 45, &a1, &b1);
            QVERIFY(a0 * a0 + b0 * b0 <= 1.0 + 1e-12);
            QVERIFY(std::fabs(std::hypot(a0, b0) - std::hypot(a1, b1)) < 1e-12);
        }
        // Pixel (0, 0) hashes to 12345, below one hundredth of 2^31: no rotation, so entry 1
        // is the table's own point.
        orvRT_disc_point(1, 0, 0, &a, &b);
        QVERIFY(std::fabs(a - 0.83955) < 1e-12 && std::fabs(b - 0.400592) < 1e-12);
        // Pixels whose hashes fall into different hundredths see entry 1 turned differently.
        int turned = 0;
        for (int x = 1; x < 40; ++x) {
            double ax, bx;
            orvRT_disc_point(1, x, 7, &ax, &bx);
            turned += std::fabs(ax - a) > 1e-6 || std::fabs(bx - b) > 1e-6;
        }
        QVERIFY(turned > 30);
    }

    // The bounce takes one entry a pass, so every prefix of the pattern must already send
    // its rays as a cosine lobe does: the mean cosine to the normal is 2/3 and half of the
    // rays fall on each side of any line through the centre (within what the three fixed
    // entries near the rim allow). A pattern whose radius grows
    // with the index lit the first passes from the normal alone.
    void discPrefixesSpreadLikeACosineLobe_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("16 passes") << 16;
        QTest::newRow("32 passes") << 32;
        QTest::newRow("64 passes") << 64;
        QTest::newRow("the whole pattern") << 256;
    }
    void discPrefixesSpreadLikeACosineLobe()
    {
        QFETCH(int, count);
        double cosine = 0.0, lower = 0.0;
        for (int sample = 0; sample < count; ++sample) {
            double a, b;
            orvRT_disc_point(sample, 31, 9, &a, &b);
            cosine += std::sqrt(std::max(0.0, 1.0 - a * a - b * b));
            lower += b < 0.0 ? 1.0 : 0.0;
        }
        cosine /= count;
        lower /= count;
        QVERIFY2(std::fabs(cosine - 2.0 / 3.0) < 0.06, qPrintable(QString::number(cosine)));
        QVERIFY2(std::fabs(lower - 0.5) < 0.15, qPrintable(QString::number(lower)));
    }

    void illuminationRules()
    {
        orvRT_local_api api;
        orvRT_init_args a;
        makeArgs(a);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r && r->map_b);
        orvOptions* o = orv_options_get(scene);
        o->width = 32;
        o->height = 24;
        orv_options_update(scene, o);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_BEFORE);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_AFTER);
        // Photons all over the floor of the start-up scene, arriving from above.
        orvRT_photon_map& b = *r->map_b;
        for (int i = -20; i <= 20; ++i)
            for (int j = -20; j <= 20; ++j) {
                orvRay photon;
                std::memset(&photon, 0, sizeof photon);
                photon.kind = ORV_RAY_DIFFUSE;
                photon.level = 1;
                photon.direction[1] = -1.0;
                photon.hit.point[0] = 0.1 * i;
                photon.hit.point[2] = 0.1 * j;
                photon.hit.N[1] = 1.0;
                photon.hit.distance = 1.0;
                const float power[3] = {0.01f, 0.01f, 0.01f};
                b.store_photon(&photon, power);
            }
        const float one = 1.0f;
        b.scale_batch(&one, 1);
        b.build(scene);
        QVERIFY(b.built.load());

        // A floor hit among the photons, beside the product.
        Frame_tracer probe(scene, 62);
        bool found = false;
        for (int y = o->height - 1; y >= 0 && !found; --y)
            for (int x = 0; x < o->width && !found; ++x) {
                if (!probe.ray->intersect_primary(x, y, 0.5, 0.5)) continue;
                const double* p = probe.ray->hit.point;
                found = std::fabs(p[1]) < 1e-3 && std::fabs(p[0]) < 1.8 && std::fabs(p[2]) < 1.8 &&
                        (std::fabs(p[0]) > 0.7 || std::fabs(p[2]) > 0.6);
            }
        QVERIFY(found);
        orvRay hit = *probe.ray;
        hit.hit.N[0] = hit.hit.N[2] = 0.0;
        hit.hit.N[1] = 1.0;
        auto light = [&](int kind, int level, float* c) {
            orvRay ray = hit;
            ray.level = level;
            probe.ray->thread->random.seed(4242);
            probe.ray->thread->sample = 300;
            return r->owned_illum[kind]->indirect_light(c, &ray);
        };
        float off[3], on[3], gi_deep[3], fast[3], mode2[3];

        r->options->render_focused_caustics = 0;
        light(ORV_RT_ILLUM_FAST, 0, off);
        QCOMPARE(light(ORV_RT_ILLUM_MODE_2, 0, mode2), 0);
        QCOMPARE(mode2[0] + mode2[1] + mode2[2], 0.0f);
        r->options->render_focused_caustics = 1;
        light(ORV_RT_ILLUM_FAST, 0, on);
        float caustic[3];
        QVERIFY(b.estimate(caustic, &hit));
        QVERIFY(caustic[0] > 0.0f);
        // The same environment sample plus the caustics of map B.
        QVERIFY(std::fabs(on[0] - off[0] - caustic[0]) < 1e-5f * (1.0f + on[0]));
        QCOMPARE(light(ORV_RT_ILLUM_MODE_2, 0, mode2), 1);
        QVERIFY(std::fabs(mode2[0] - caustic[0]) < 1e-6f);

        // At the indirect trace depth gi stops after the environment light: no bounce, no
        // caustics, which is fast's answer without its caustics.
        const int depth = o->trace_level[1];
        QVERIFY(depth >= 1);
        light(ORV_RT_ILLUM_GI, depth, gi_deep);
        r->options->render_focused_caustics = 0;
        light(ORV_RT_ILLUM_FAST, depth, fast);
        for (int k = 0; k < 3; ++k) QCOMPARE(gi_deep[k], fast[k]);
    }

    void sceneWithoutLightsBuildsNoMap()
    {
        Glass_engine e;
        QVERIFY(e.load(glass_scene(false)));
        e.tracer->start(e.scene, false);
        for (const orvRT_caustics_tracer::Light& l : e.tracer->lights) QCOMPARE(l.power, 0.0f);
        QVERIFY(e.tracer->chains.empty());
        e.tracer->trace_batch(e.scene, true);
        e.tracer->swap_maps();
        QVERIFY(!e.tracer->map_a()->built.load() && !e.tracer->map_b()->built.load());
        e.r->options->render_focused_caustics = 1;
        Frame_tracer camera(e.scene, 70);
        QVERIFY(camera.ray->intersect_primary(48, 60, 0.5, 0.5));
        float c[3] = {1, 1, 1};
        QVERIFY(!e.tracer->map_b()->estimate(c, camera.ray));
        QCOMPARE(c[0] + c[1] + c[2], 0.0f);
    }

    void glassBallFocusesTheLampOnTheFloor()
    {
        Glass_engine e;
        QVERIFY(e.load(glass_scene(true)));
        orvScene* scene = e.scene;
        orvRT_renderer* r = e.r;
        orvRT_caustics_tracer* tracer = e.tracer;
        tracer->start(scene, false);
        bool lamp = false;
        for (const orvRT_caustics_tracer::Light& l : tracer->lights) lamp = lamp || (l.object && l.power > 0.0f);
        int batches = 0;
        if (lamp) {
            QCOMPARE(tracer->lights.size(), std::size_t(2));   // the environment and the lamp, once
            for (; batches < 6; ++batches) {
                tracer->trace_batch(scene, true);
                tracer->swap_maps();
            }
        }

        const double spot[3] = {0.0, 0.0, 0.0}, lit[3] = {0.8, 0.0, 0.6};
        Patch spot_off, lit_off, spot_on, lit_on;
        {
            Frame_tracer camera(scene, 70);
            r->options->render_focused_caustics = 0;
            spot_off = look_at(scene, camera.ray, spot, 2);
            lit_off = look_at(scene, camera.ray, lit, 2);
            r->options->render_focused_caustics = 1;
            spot_on = look_at(scene, camera.ray, spot, 2);
            lit_on = look_at(scene, camera.ray, lit, 2);
        }
        const int photons = tracer->map_b()->tree_count;
        const bool grey_glass = log.count("Shader \"orv_glass\" cannot be rendered yet; it shows as grey\n") > 0;

        if (!lamp) QSKIP("Point lights send no photons in this engine build");
        if (grey_glass) QSKIP("Glass is not shaded in this engine build");
        qInfo("%d photons in the map after %d batches", photons, batches);
        qInfo("under the ball: %.4f +- %.4f without caustics, %.4f +- %.4f with", spot_off.mean, spot_off.error,
              spot_on.mean, spot_on.error);
        qInfo("beside it:      %.4f +- %.4f without caustics, %.4f +- %.4f with", lit_off.mean, lit_off.error,
              lit_on.mean, lit_on.error);
        QVERIFY(photons > 100);
        // Under the ball the floor lies in the ball's shadow: only the focused light reaches it.
        // The spread over the patch is mostly the focused spot's own shape, not noise.
        const double margin = std::sqrt(spot_off.error * spot_off.error + spot_on.error * spot_on.error);
        QVERIFY(spot_on.mean - spot_off.mean > 3.0 * margin);
        QVERIFY(spot_on.mean > 2.0 * spot_off.mean + 1e-3);
        // Beside it the lamp lights the floor directly; the caustics add nothing there.
        QVERIFY(lit_off.mean > 0.0);
        QVERIFY(std::fabs(lit_on.mean - lit_off.mean) < 0.1 * lit_off.mean + 3.0 * lit_off.error);
    }

    // While the caustics run, the light through the ball reaches the floor by the maps alone:
    // shadow rays find the ball opaque. Without them the lamp shines straight through, less
    // what the two faces reflect at normal incidence, R = ((n − 1) / (n + 1))² each.
    void refractiveBodiesShadowWhileCausticsRun()
    {
        Glass_engine e;
        QVERIFY(e.load(glass_scene(true)));
        orvScene* scene = e.scene;
        orvOptions* o = orv_options_get(scene);
        const double spot[3] = {0.0, 0.0, 0.0};
        Frame_tracer camera(scene, 71);
        e.r->options->render_focused_caustics = 0;
        o->caustics_on = 0;
        const Patch through = look_at(scene, camera.ray, spot, 0);
        // E = P / (4π d²) from the lamp 4 above; the floor of albedo 0.8 sends back 0.8 E / π.
        const double R = 0.04, expected = 0.8 * 100.0 / (4.0 * M_PI * 16.0) / M_PI * (1 - R) * (1 - R);
        QVERIFY2(std::fabs(through.mean - expected) < 0.03 * expected,
                 qPrintable(QString("%1 vs %2").arg(through.mean).arg(expected)));
        // Caustics on over maps that nothing has filled yet: no light under the ball.
        e.r->options->render_focused_caustics = 1;
        o->caustics_on = 1;
        const Patch shadowed = look_at(scene, camera.ray, spot, 0);
        QVERIFY2(shadowed.mean < 1e-6, qPrintable(QString::number(shadowed.mean)));
        // Beside the ball the lamp still lights the floor directly.
        const double beside[3] = {0.8, 0.0, 0.6};
        QVERIFY(look_at(scene, camera.ray, beside, 0).mean > 0.5 * expected);
        o->caustics_on = 0;
    }

    void finalRenderTracesPhotonsInEveryPass_data()
    {
        QTest::addColumn<bool>("realtimeModule");
        QTest::newRow("final-quality renderer") << false;
        QTest::newRow("real-time renderer") << true;
    }
    // A final render with caustics traces new photons in every pass: the caustic appears
    // under the glass ball with the power that the ball focuses there, and its noise falls
    // against a long render as the passes add photons.
    void finalRenderTracesPhotonsInEveryPass()
    {
        QFETCH(bool, realtimeModule);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString scenePath = folder.filePath("glass.bip");
        {
            QFile f(scenePath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const std::string text = glass_scene(true);
            f.write(text.data(), qint64(text.size()));
        }
        QVERIFY(write_black_hdr(folder.filePath("black.hdr")));
        const QByteArray sceneFile = QFile::encodeName(scenePath);

        orvRT_local_api api;
        orvRT_init_args a;
        makeArgs(a);
        a.scene_file = sceneFile.constData();
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orv_add_path(QFile::encodeName(folder.path()).constData());
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r && r->options && r->caustics);
        const int width = 96, height = 72;

        std::int64_t photons = 0;
        float time_limit = 0.0f;
        auto render = [&](int passes, bool caustics) -> orvImage* {
            r->options->render_focused_caustics = caustics ? 1 : 0;
            const std::string file = "c" + std::to_string(passes) + (caustics ? "on" : "off") + ".exr";
            orvRT_render_job job;
            job.output_folder = QFile::encodeName(folder.path()).toStdString();
            job.output_file = file;
            job.image_format = Exr;
            job.width = width;
            job.height = height;
            job.samples = passes;
            job.max_samples = passes;
            job.progressive = realtimeModule;
            job.anti_aliasing = 1;
            job.turntable = true;
            job.threads = 4;
            job.max_time = time_limit;
            // Stored first, then rendered directly: nothing restarts the tracer afterwards,
            // so its maps still hold the photons of the last pass.
            job.settings_only = true;
            if (api.render_image(&job) != 1) return nullptr;
            job.settings_only = false;
            job.direct_render = true;
            if (api.render_image(&job) != 1) return nullptr;
            photons = r->caustics->photon_count();
            return orv_image_load(scene, QFile::encodeName(folder.filePath(QString::fromStdString(file))).constData(),
                                  false);
        };
        std::unique_ptr<orvImage, std::function<void(orvImage*)>> off(render(4, false),
                                                                      [&](orvImage* i) { orv_image_free(scene, i, true); });
        QVERIFY(off);
        QCOMPARE(photons, std::int64_t(0));
        const bool grey_glass = log.count("Shader \"orv_glass\" cannot be rendered yet; it shows as grey\n") > 0;
        if (grey_glass) QSKIP("Glass is not shaded in this engine build");

        // The caustic's power: what the caustic adds to the floor within a disc under the
        // ball, which lies in the ball's shadow and in full view of the camera. Radiance of
        // the white-0.8 floor is 0.8 E / π.
        orvOptions* o = orv_options_get(scene);
        o->width = width;
        o->height = height;
        orv_options_update(scene, o);
        const double disc = 0.6, cell = 0.01;
        auto pixel_of = [&](double x, double z, int* px, int* py) {
            *px = *py = -1;
            const double point[3] = {x, 0.0, z};
            double at[2];
            if (!orv_pixel_location(scene, point, at)) return false;
            *px = int(std::floor(at[0]));
            *py = int(std::floor(at[1]));
            return true;
        };
        auto focused = [&](const orvImage* on) {
            double sum = 0.0;
            for (double x = -disc + cell / 2; x < disc; x += cell)
                for (double z = -disc + cell / 2; z < disc; z += cell) {
                    int px, py;
                    if (x * x + z * z >= disc * disc || !pixel_of(x, z, &px, &py)) continue;
                    // The disc lies in the ball's shadow: with caustics on, all its light comes
                    // by the maps (the image without them has the lamp straight through instead).
                    sum += grey(on, px, py) * cell * cell;
                }
            return sum * M_PI / 0.8;
        };
        // Beside the ball the lamp lights the floor directly: I cos θ / d² with I = P / 4π.
        {
            int px, py;
            QVERIFY(pixel_of(0.8, 0.6, &px, &py));
            const double d2 = 1.0 + 16.0, direct = 100.0 / (4.0 * M_PI) * (4.0 / std::sqrt(d2)) / d2 * 0.8 / M_PI;
            qInfo("direct light beside the ball %.4f, physics %.4f", grey(off.get(), px, py), direct);
            QVERIFY(std::fabs(grey(off.get(), px, py) - direct) < 0.05 * direct);
        }
        const double physics = power_under_ball(100.0, 4.0, 1.0, 0.5, 1.5, disc);

        // The caustic of a few passes against a long render, pixel by pixel where it lies.
        const int long_run = realtimeModule ? 32 : 64;
        std::unique_ptr<orvImage, std::function<void(orvImage*)>> reference(render(long_run, true), off.get_deleter());
        QVERIFY(reference);
        const std::int64_t reference_photons = photons;
        const std::int64_t per_pass = reference_photons / long_run;
        auto deviation = [&](const orvImage* on) {
            double sum = 0.0;
            int n = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double base = grey(off.get(), x, y), long_run = grey(reference.get(), x, y) - base;
                    if (long_run < 0.02) continue;   // outside the caustic
                    const double d = grey(on, x, y) - base - long_run;
                    sum += d * d;
                    ++n;
                }
            return n > 20 ? std::sqrt(sum / n) : -1.0;
        };
        // The map of the last pass holds the power that the lamp sends through the ball, as
        // an average over the batches it took in.
        const orvRT_photon_map* map = r->map_b;
        QVERIFY(map && map->built.load());
        double in_map = 0.0;
        for (int i = 0; i < std::min(map->stored.load(), map->capacity); ++i) {
            const orvPhoton& p = map->records[i];
            if (double(p.position[0]) * p.position[0] + double(p.position[2]) * p.position[2] < disc * disc)
                in_map += (double(p.power[0]) + p.power[1] + p.power[2]) / 3.0;
        }
        in_map *= map->batch_scale;
        const double focused_reference = focused(reference.get());
        qInfo("%lld photon paths in %d passes; power under the ball: physics %.4f W, photon map %.4f W, image %.4f W",
              static_cast<long long>(reference_photons), long_run, physics, in_map, focused_reference);
        QVERIFY(per_pass > 0);
        QCOMPARE(reference_photons % per_pass, std::int64_t(0));
        QVERIFY(std::fabs(in_map - physics) < 0.05 * physics);
        // The image shows it too, brighter: the lookup of the k nearest photons reads a
        // sharply focused spot too bright (by about a quarter here).
        QVERIFY(focused_reference > 0.9 * physics && focused_reference < 1.4 * physics);

        // The passes run the same way with either module: the rest is shown once.
        if (realtimeModule) {
            reference.reset();
            off.reset();
            QCOMPARE(api.cleanup(), ORV_OK);
            return;
        }
        double first = -1.0, last = 1e30;
        for (int passes : {1, 4, 16}) {
            std::unique_ptr<orvImage, std::function<void(orvImage*)>> on(render(passes, true), off.get_deleter());
            QVERIFY(on);
            const double noise = deviation(on.get());
            qInfo("%2d passes: %lld photon paths, power %.4f W, deviation from 64 passes %.4f", passes,
                  static_cast<long long>(photons), focused(on.get()), noise);
            // Each pass traces a batch of its own.
            QCOMPARE(photons, per_pass * passes);
            QVERIFY(noise > 0.0);
            QVERIFY2(noise < 0.85 * last, qPrintable(QString::number(noise)));
            if (first < 0.0) first = noise;
            last = noise;
        }
        QVERIFY(last < 0.6 * first);

        // In tiles every thread takes part in the photons of every pass, also once it has
        // no tile left, and the render ends when the last tile is done.
        o->tile_switch[0] = 1;
        {
            std::unique_ptr<orvImage, std::function<void(orvImage*)>> tiled(render(4, true), off.get_deleter());
            o->tile_switch[0] = 0;
            QVERIFY(tiled);
            const double power = focused(tiled.get());
            qInfo("in tiles, 4 passes: %lld photon paths, power %.4f W", static_cast<long long>(photons), power);
            // More than one round of tiles, each round four passes of photons.
            QVERIFY(photons > per_pass * 4);
            QCOMPARE(photons % (per_pass * 4), std::int64_t(0));
            QVERIFY(power > 0.9 * physics && power < 1.4 * physics);
        }
        // With a time limit the passes run in step until it is reached, each with its photons.
        time_limit = 0.5f;
        {
            std::unique_ptr<orvImage, std::function<void(orvImage*)>> timed(render(256, true), off.get_deleter());
            time_limit = 0.0f;
            QVERIFY(timed);
            qInfo("in 0.5 s: %lld passes of photons", static_cast<long long>(photons / per_pass));
            QVERIFY(photons >= per_pass);
            QCOMPARE(photons % per_pass, std::int64_t(0));
        }
        // The images belong to the scene that the cleanup ends.
        reference.reset();
        off.reset();
        QCOMPARE(api.cleanup(), ORV_OK);
    }
};

QTEST_GUILESS_MAIN(TestCausticsRender)
#include "test_caustics_render.moc"

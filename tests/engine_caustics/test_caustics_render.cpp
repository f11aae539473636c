// The illumination objects and the caustics tracer on real scenes: each object renders the
// start-up scene without NaN and lights it, "fast" for the least (frame costs are reported); the caustics
// worker starts with the render threads and ends on quit, on a scene change and at cleanup.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "../common/engine_message_log.h"
#include "engine/orvRT_caustics_tracer.h"
#include "engine/orvRT_illum_variant.h"
#include "engine/orvRT_local_api.h"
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

}  // namespace

class TestCausticsRender : public QObject {
    Q_OBJECT

    EngineMessageLog log;
    QTemporaryDir programFolder, preferencesFolder;
    QByteArray programPath, preferencesPath, startupScene;

    void makeArgs(orvRT_init_args& a)
    {
        a.program_path = programPath.constData();
        a.preferences_folder = preferencesPath.constData();
        a.scene_file = startupScene.constData();
    }

private slots:
    void initTestCase()
    {
        qunsetenv("PRISMEL");
        orv_register_messages_class(&log);
        QVERIFY(programFolder.isValid() && preferencesFolder.isValid());
        QFile program(programFolder.filePath("prismel"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        QFile xml(preferencesFolder.filePath("prismel.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<renderthreads>2</renderthreads>\n");
        xml.close();
        programPath = QFile::encodeName(program.fileName());
        preferencesPath = QFile::encodeName(preferencesFolder.path());
        startupScene = QFile::encodeName(QStringLiteral(PRISMEL_SOURCE_DIR "/res/startup.bip"));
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
            for (int round = 0; round < 5; ++round)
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
            for (int kind : {ORV_RT_ILLUM_GI, ORV_RT_ILLUM_MODE_1, ORV_RT_ILLUM_SHARP_SHADOWS, ORV_RT_ILLUM_ADVANCED})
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
        post_caustics(0);
        QTRY_VERIFY_WITH_TIMEOUT(!r->caustics->running(), 20000);
        QVERIFY(!r->options->render_focused_caustics);
        post_caustics(1);
        QTRY_VERIFY_WITH_TIMEOUT(r->caustics->running(), 20000);

        // A scene change ends it before the scene is read again; the new scene's start
        // brings it back.
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QVERIFY(!r->caustics->running());
        QCOMPARE(tracer->worker, std::uint64_t(0));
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
};

QTEST_GUILESS_MAIN(TestCausticsRender)
#include "test_caustics_render.moc"

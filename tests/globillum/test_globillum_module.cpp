// The globillum module: registration per engine instance, the options it resets, set-up of
// a frame, the sampling strategy by name, and the photon operations' edge cases.
#include <QtTest>

#include "globillum/orvGlobillum.h"
#include "message_log.h"

#include "globillum/orvAmbient_cache.h"

#include <orv/orvrender.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A grey floor of 4 × 4 at y = 0 and a camera above it looking along look_y.
struct Floor_engine {
    // Members are initialised in declaration order, so the engine exists before its render and
    // scene are asked for. The destructor shuts the engine down, which ends render and scene too,
    // so a test must free its rays and end its frame before this object goes out of scope.
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    ~Floor_engine() { orv_exit(engine, 0); }
    // The camera sits at (0, 1, 0), so the sign of look_y decides whether the floor is in view: -1
    // looks down at it, 1 looks away. With light set, a point light hangs at about (0, 2, 0), 2
    // above the floor. Returns false at the first step that fails.
    bool load(double look_y, bool light = false)
    {
        // The shader references count the shader blocks in the order they stand in the text: the
        // floor's is #1 and the bulb's #2. The bulb therefore has to be appended after the floor.
        const std::string bulb =
            light ? "object \"bulb\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ -0.01 1.99 0 0.01 1.99 0 0 "
                    "2.01 0.01 ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"bulb\" 1 {\n#define shader \"\" "
                    "\"orv_point_light\" { \"power\" float 100 }\nshader #2\n}\n}\n"
                  : "";
        // The winding makes the floor face up: for triangle 0 2 1 the edges (4, 0, 4) and (4, 0,
        // 0) have the cross product (0, 16, 0). The up vector is z because the view runs almost
        // along y.
        const std::string text =
            "//---orvane:tvo:6---\ncamera \"active\" {\n\"position\" vec 0 1 0\n\"direction\" vec 0 " +
            std::to_string(look_y) +
            " 0.01\n\"up\" vec 0 0 1\n\"fov\" float 40\n}\n"
            "object \"floor\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -2 0 -2 2 0 -2 2 0 2 -2 0 2 "
            "]\n\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"grey\" 1 {\n#define shader \"\" "
            "\"orv_diffuse\" { }\nshader #1\n}\n}\n" +
            bulb;
        if (!orv_scene_text_parse_buffer(scene, "floor.bip", text.data(), text.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = 32;
        o->height = 24;
        orv_options_update(scene, o);
        // The || chain runs initialise only when setup succeeded, and the module is installed only
        // once both have.
        if (!render->setup() || !render->initialise()) return false;
        orv_install_globillum(scene);
        return true;
    }
};

// Shared with the tests because constantGather ignores its context argument. The value outlives a
// test, so whoever plugs in constantGather sets it before the first gather.
float gatheredValue = 1.0f;
// Stands in for tracing a gathering ray: every direction reports a hit at distance 1 with the same
// radiance. That lets a test feed in NaN or infinity, which no scene text here would produce.
bool constantGather(void*, orvRay*, const double*, const double*, bool, float* radiance, double* d, double* dp)
{
    radiance[0] = radiance[1] = radiance[2] = gatheredValue;
    *d = *dp = 1.0;
    return true;
}

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot named x_data supplies the rows
// x reads with QFETCH. The module object and its option record are fetched without an engine and
// are shared by all these tests. Installing the module resets the record, which is why tests
// change it only after orv_install_globillum or load, and several put their changes back at the
// end.
class TestGlobillumModule : public QObject {
    Q_OBJECT
private slots:
    // The light passes of a camera hit: the direct pass holds the lights' light and the
    // indirect pass the rest, so on a white floor (albedo 1) the two add up to the pixel, and
    // each is what physics gives: a 100 W point light 2 above the floor sends
    // P / (4 pi d^2) / pi = 0.633 straight down, a uniform sky of radiance 1 gives 1.
    void lightPassesAddUpToThePixel()
    {
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        // Three shader blocks here: sky #1, floor #2, bulb #3. The view is narrow and starts 1
        // above the floor, so the pixels read below land within a few hundredths of the point
        // under the light. At that offset the light's falloff is far below the 2 % tolerance, and
        // one expected value serves them all.
        const std::string text =
            "//---orvane:tvo:6---\n"
            "#define shader \"Sky\" \"orv_environment\" {\n\"background_color\" rgb 1 1 1\n\"size\" float 0\n"
            "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n\"ground_size\" float 0\n}\n"
            "camera \"active\" {\n\"position\" vec 0 1 0\n\"direction\" vec 0 -1 0.01\n\"up\" vec 0 0 1\n"
            "\"fov\" float 10\n\"reflection map\" ref #1\n}\n"
            "object \"floor\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -20 0 -20 20 0 -20 20 0 20 -20 0 20 "
            "]\n\"triangles\" int[] 6 [ 0 2 1 0 3 2 ]\n}\n#define material \"white\" 1 {\n#define shader \"\" "
            "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\nshader #2\n}\n}\n"
            "object \"bulb\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ -0.01 1.99 0 0.01 1.99 0 0 "
            "2.01 0.01 ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"bulb\" 1 {\n#define shader \"\" "
            "\"orv_point_light\" { \"power\" float 100 }\nshader #3\n}\n}\n";
        orvRender* render = orv_get_render(engine);
        QVERIFY(orv_scene_text_parse_buffer(scene, "floor.bip", text.data(), text.size(), orv_scene_api_live(scene)));
        orvOptions* o = orv_options_get(scene);
        o->width = o->height = 32;
        o->global_illumination = 1;
        o->photon_maps = 0;
        o->visual_importance = 0;
        orv_options_update(scene, o);
        QVERIFY(render->setup() && render->initialise());
        orv_install_globillum(scene);
        orvGlobillum_api* m = orvGlobillum_object();
        // The frame's steps are called by hand: begin_frame, then preprocess, and then the module
        // becomes the scene's illumination so that trace_primary shades with it. preprocess's
        // result is not checked because it is false whenever photon maps are off, as setup()
        // shows.
        QVERIFY(m->begin_frame(scene));
        m->preprocess(scene);
        QCOMPARE(orv_install_illum_api(scene, m), ORV_OK);

        orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
        orvThread_state* t = ray->thread;
        QVERIFY(t);
        // The passes report object ids, so the floor's id is looked up by name instead of being
        // assumed. The && chain skips ids without an object and objects without a name, and the
        // loop stops at the first match.
        int floor = -1;
        for (int id = 0; id < 64 && floor < 0; ++id)
            if (orvObject* obj = orv_object_from_id(scene, id); obj && obj->name && QByteArray(obj->name) == "floor")
                floor = id;
        QVERIFY(floor >= 0);
        double direct = 0.0, indirect = 0.0;
        int n = 0;
        // The middle 8 x 8 pixels of the 32 x 32 image, 64 samples in all.
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x) {
                // Resetting both ids to -1 means the floor's id found afterwards was written by
                // this pixel's trace and is not left over from the one before.
                t->direct_pass_object = t->indirect_pass_object = -1;
                float c[3] = {0, 0, 0};
                QVERIFY(ray->trace_primary(c, x, y, 0.5, 0.5));
                QCOMPARE(t->direct_pass_object, floor);
                QCOMPARE(t->indirect_pass_object, floor);
                // The tolerance scales with the pixel and the comparison is strict, so an
                // all-black pixel fails as well: 0 < 0 is false.
                for (int a = 0; a < 3; ++a)
                    QVERIFY2(std::fabs(t->direct_pass[a] + t->indirect_pass[a] - c[a]) < 1e-4f * c[a],
                             qPrintable(QString("%1 + %2 against %3").arg(t->direct_pass[a]).arg(t->indirect_pass[a]).arg(c[a])));
                // One channel is enough, since sky, floor and light have no colour.
                direct += t->direct_pass[1];
                indirect += t->indirect_pass[1];
                ++n;
            }
        // Taken down in reverse: the ray goes first, then the module is detached from the scene,
        // and only then are the frame's maps and data released and the engine shut down.
        orv_ray_free(ray);
        orv_install_illum_api(scene, nullptr);
        m->remove_photon_map(scene);
        m->end_frame(scene);
        orv_exit(engine, 0);
        direct /= n;
        indirect /= n;
        // The inner 4.0 is the squared distance of 2 from light to floor: 100 / 50.27 gives an
        // irradiance of 1.989, and dividing by pi turns it into the radiance a white diffuse
        // surface sends out.
        const double expectDirect = 100.0 / (4.0 * M_PI * 4.0) / M_PI;
        QVERIFY2(std::fabs(direct - expectDirect) < 0.02 * expectDirect, qPrintable(QString::number(direct)));
        QVERIFY2(std::fabs(indirect - 1.0) < 0.02, qPrintable(QString::number(indirect)));
    }

    // Each engine start registers "globillum" with the "bsm" sampler and resets the options.
    void registration()
    {
        Message_log log;
        // Both engines are alive at once, which shows that the renderer is registered per scene
        // while the option record and the module object are common to them.
        orvEngine* a = orv_init(0);
        orvEngine* b = orv_init(0);
        for (orvEngine* e : {a, b}) {
            orvScene* scene = orv_engine_scene(e);
            // A value that differs from the default, written again for the second engine, so each
            // install has something to reset.
            orvGlobillum_options_record()->level = 7;
            orv_install_globillum(scene);
            QCOMPARE(orvGlobillum_options_record()->level, 0);
            QCOMPARE(orvGlobillum_options_record()->cache_depth, 3);
            QCOMPARE(orvGlobillum_object()->options, orvGlobillum_options_record());
            orvRenderer* r = orv_find_renderer(scene, "globillum");
            QVERIFY(r);
            QCOMPARE(r->illum, static_cast<orvIllum_api*>(orvGlobillum_object()));
            QCOMPARE(QByteArray(r->sampler->name()), QByteArray("bsm"));
            QCOMPARE(orv_find_image_sampler(scene, "bsm"), r->sampler);
        }
        QCOMPARE(log.count("Failed installing global illumination module\n"), 0);
        orv_exit(a, 0);
        orv_exit(b, 0);
    }

    // The strategy is held as an int, which Qt Test can store and print without registering the
    // enum. Two rows end in ADAPTIVE as a fallback: "importance" without photon maps does so
    // silently, "test" does so with a message.
    void sampling_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("photonMaps");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("error");
        using K = orvGI_sampling_kind;
        QTest::newRow("none") << QByteArray() << false << int(K::ADAPTIVE) << false;
        QTest::newRow("adaptive") << QByteArray("adaptive") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("letter case differs") << QByteArray("Adaptive") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("adaptive1") << QByteArray("adaptive1") << false << int(K::ADAPTIVE1) << false;
        QTest::newRow("approximate") << QByteArray("approximate") << false << int(K::APPROXIMATE) << false;
        QTest::newRow("regular") << QByteArray("regular") << false << int(K::REGULAR) << false;
        QTest::newRow("regular2") << QByteArray("regular2") << false << int(K::REGULAR2) << false;
        QTest::newRow("importance with maps") << QByteArray("importance") << true << int(K::IMPORTANCE) << false;
        QTest::newRow("importance without maps") << QByteArray("importance") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("test") << QByteArray("test") << false << int(K::ADAPTIVE) << true;
    }
    void sampling()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, photonMaps);
        QFETCH(int, kind);
        QFETCH(bool, error);
        Message_log log;
        // constData() of a null QByteArray still returns a valid pointer, so the "none" row has to
        // pass nullptr explicitly to test an unset mode.
        QCOMPARE(int(orvGI_select_sampling(mode.isNull() ? nullptr : mode.constData(), photonMaps)), kind);
        QCOMPARE(log.count("No test mode\n"), error ? 1 : 0);
    }

    // The level is held to 1 to 3: 0 is raised to 1, 5 is lowered to 3, and 2 stays.
    void setup_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("refinement");
        QTest::addColumn<int>("expectedLevel");
        QTest::addColumn<bool>("refinementBudget");
        QTest::newRow("level 0") << 0 << 1 << 1 << true;
        QTest::newRow("level 5") << 5 << 1 << 3 << true;
        QTest::newRow("level 2, no refinement") << 2 << 0 << 2 << false;
    }
    // begin_frame's set-up: clamped level, the budgets, a strategy even for "test".
    void setup()
    {
        QFETCH(int, level);
        QFETCH(int, refinement);
        QFETCH(int, expectedLevel);
        QFETCH(bool, refinementBudget);
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        orv_install_globillum(scene);
        orvGlobillum_options_record()->level = level;
        orvGlobillum_options_record()->refinement = refinement;
        // Set after the install, which would otherwise reset it. The record keeps a bare pointer
        // to the literal.
        orvGlobillum_options_record()->sampling_mode = "test";
        orvOptions* o = orv_options_get(scene);
        // With A = 0.2, D = 2 and S = 4 the sample budget is 2 · 0.2 · 1000 = 400, the refinement
        // budget half as much again, 600, and the spacing factor 8 / (4 · 0.2) = 10. The expected
        // quality comes to about 0.295.
        o->accuracy = 0.2f;
        o->density = 2.0f;
        o->spacing = 4.0f;
        o->photon_maps = 0;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(scene);
        QCOMPARE(m->level, expectedLevel);
        QCOMPARE(orvGlobillum_options_record()->level_copy, expectedLevel);
        QVERIFY(m->sampling);   // "test" still leaves one to sample with
        QCOMPARE(int(m->sampling->kind), int(orvGI_sampling_kind::ADAPTIVE));
        const orvGI_thread_state& st = m->states[0];
        QCOMPARE(st.sample_budget, 400);   // trunc(D·A·1000)
        QCOMPARE(st.refinement_budget, refinementBudget ? 600 : 0);
        QCOMPARE(st.spacing_factor, 10.0f);   // max(1, 8 / (S·A))
        QVERIFY(std::fabs(st.quality - float(1.0 - 0.6366197906054138 * std::atan(2.0))) < 1e-6f);
        QCOMPARE(st.full_sampling, 1);

        // preprocess runs once per set-up; remove_photon_map only after it.
        QVERIFY(!m->preprocess(scene));
        QCOMPARE(int(m->preprocessed), 1);
        // Clearing the log makes silence the evidence: a second pass through the work would be
        // expected to leave messages. The same check is made for the second remove_photon_map
        // below.
        log.clear();
        QVERIFY(!m->preprocess(scene));
        QVERIFY(log.texts.isEmpty());
        m->remove_photon_map(scene);
        QCOMPARE(int(m->preprocessed), 0);
        log.clear();
        m->remove_photon_map(scene);
        QVERIFY(log.texts.isEmpty());
        m->end_frame(scene);
        QVERIFY(!m->sampling && !m->photon_maps);
        // The record outlives this engine, so the mode is put back for whatever runs next.
        orvGlobillum_options_record()->sampling_mode = nullptr;
        orv_exit(engine, 0);
    }

    // Photon mapping on, but this engine has no lights: the frame disables it and goes on.
    void photonMappingWithoutLights()
    {
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        orv_install_globillum(scene);
        orvOptions* o = orv_options_get(scene);
        o->photon_maps = 1;
        o->global_illumination = 1;
        o->photon_map_file[0] = 0;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(scene);
        m->preprocess(scene);
        QCOMPARE(log.count("Begin photon tracing\n"), 1);
        QCOMPARE(log.count("No photons emitted\n"), 1);
        QCOMPARE(log.count("Disabling photon mapping\n"), 1);
        // The fallback has to reach the thread states as well as the module, because both hold
        // photon maps. full_sampling ends at 1, the value setup() finds with photon mapping
        // switched off from the start.
        QVERIFY(!m->photon_maps);
        QVERIFY(!m->states[0].photon_maps);
        QCOMPARE(m->states[0].full_sampling, 1);
        m->remove_photon_map(scene);
        m->end_frame(scene);
        orv_exit(engine, 0);
    }

    // Light that is not finite is black at the hit and never enters the ambient cache; the
    // frame's caches are made at its start and freed at its end, the cache saved on the way.
    void nonFiniteLightAndTheFrame()
    {
        Message_log log;
        Floor_engine e;
        QVERIFY(e.load(-1.0));
        orvOptions* o = orv_options_get(e.scene);
        o->global_illumination = 1;
        o->photon_maps = 0;
        o->visual_importance = 0;
        // The directory is deleted with this object, so the saved file is examined before the test
        // returns.
        const QTemporaryDir dir;
        const QByteArray file = dir.filePath("floor.amb").toUtf8();
        std::strcpy(o->ambient_file, file.constData());
        o->ambient_file_mode = 'c';
        orvGlobillum_api* m = orvGlobillum_object();
        QVERIFY(m->begin_frame(e.scene));
        // begin_frame makes these three; the ambient cache is checked only after preprocess.
        QVERIFY(m->sample_octree && m->direct_light_cache && m->sampling);
        m->preprocess(e.scene);
        QVERIFY(m->ambient_cache);
        // Replaced after begin_frame, because that is what creates the sampling object, and the
        // replacement disappears with it in end_frame. Only the gathering rays are faked; the hit
        // they start from is a real intersection with the floor.
        m->sampling->gather = constantGather;

        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        // Shoots straight down from height 1 at the given x, with the ray dressed up as one that
        // has already bounced diffusely once and carries full weight.
        auto aimAtFloor = [&](double x) {
            const double from[3] = {x, 1.0, 0.0}, down[3] = {0.0, -1.0, 0.0};
            std::memcpy(ray->origin, from, sizeof from);
            std::memcpy(ray->direction, down, sizeof down);
            ray->min_distance = 0.0;
            ray->max_distance = 1e30;
            // Records serve hits behind a diffuse bounce.
            ray->level = 1;
            ray->diffuse_bounces = 1;
            for (float& w : ray->weight) w = 1.0f;
            return ray->intersect();
        };
        QVERIFY(aimAtFloor(0.0));
        // Turns both normals towards the ray's origin so that the hemisphere gathered over is the
        // one above the floor. The geometric normal decides, and the shading normal is flipped
        // along with it to keep the two on one side.
        if (ray->hit.G[1] < 0.0)
            for (int a = 0; a < 3; ++a) ray->hit.G[a] = -ray->hit.G[a], ray->hit.N[a] = -ray->hit.N[a];
        // Starts at 9 so that a zero afterwards must have been written by indirect_light.
        float c[3] = {9, 9, 9};
        gatheredValue = std::nanf("");
        // The call still returns 1: a non-finite result counts as handled, with black as its
        // value. The copy in the thread state must be black too, or the NaN would live on there,
        // and the count of filed records must stay at 0.
        QCOMPARE(m->indirect_light(c, ray), 1);
        QCOMPARE(c[0], 0.0f);
        QCOMPARE(c[1], 0.0f);
        QCOMPARE(m->states[0].last_result[2], 0.0f);
        QCOMPARE(m->ambient_cache->filed.load(), std::int64_t(0));
        gatheredValue = INFINITY;
        QCOMPARE(m->indirect_light(c, ray), 1);
        QCOMPARE(c[0], 0.0f);
        QCOMPARE(m->ambient_cache->filed.load(), std::int64_t(0));
        // Finite light is gathered once and then interpolated: radiance 0.5 everywhere is
        // what a white surface reflects, 0.5.
        gatheredValue = 0.5f;
        // The hit is the same as in the two calls before, so a black record filed by either of
        // them would be picked up here and pull the result away from 0.5.
        QCOMPARE(m->indirect_light(c, ray), 1);
        QVERIFY2(std::fabs(c[0] - 0.5f) < 1e-3f, qPrintable(QString::number(c[0])));
        QCOMPARE(m->ambient_cache->filed.load(), std::int64_t(1));
        orv_ray_free(ray);

        // Removing the maps also writes the ambient cache to its file and then drops it, so the
        // file can be checked from here on.
        m->remove_photon_map(e.scene);
        QVERIFY(!m->ambient_cache);
        QCOMPARE(log.count(QString("Saved ambient cache to \"%1\"\n").arg(QString::fromUtf8(file))), 1);
        // 208 bytes exactly: the check depends on a single record having been filed, and a change
        // to the saved layout means changing these numbers.
        QCOMPARE(QFileInfo(QString::fromUtf8(file)).size(), qint64(8 + 12 + 188));
        m->end_frame(e.scene);
        QVERIFY(!m->sample_octree && !m->direct_light_cache && !m->sampling && !m->visual_importance);
        // dir is declared after e and is therefore destroyed first. Clearing the name keeps the
        // engine from shutting down with a path into a directory that is already gone.
        o->ambient_file[0] = 0;
    }

    // Direct light is kept in records on secondary hits whose footprint is shorter than the
    // path that led there; a shorter path passes the cache by.
    void directLightRecords_data()
    {
        QTest::addColumn<double>("parentDistance");
        QTest::addColumn<bool>("cached");
        QTest::newRow("long path") << 1.0 << true;
        QTest::newRow("path shorter than the footprint") << 0.001 << false;
    }
    void directLightRecords()
    {
        QFETCH(double, parentDistance);
        QFETCH(bool, cached);
        Message_log log;
        Floor_engine e;
        QVERIFY(e.load(-1.0, true));
        orvOptions* o = orv_options_get(e.scene);
        o->global_illumination = 1;
        o->photon_maps = 0;
        o->direct_cache_scale = 1.0f;
        // load() installs the module and so resets the record, which is why the cache is switched
        // on after it.
        orvGlobillum_options_record()->direct_cache = 1;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(e.scene);
        m->preprocess(e.scene);
        QVERIFY(m->light_count == 1);
        orvRay* camera = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        // With the camera's distance at zero, the row's parentDistance, written into the ray's own
        // hit below, is the only length along the chain.
        camera->hit.distance = 0.0;
        // A copy of the camera ray, so it shares the camera's thread state without owning
        // anything. It also points back to camera as its parent, so camera is freed only after the
        // last direct_light call.
        orvRay ray = *camera;
        const double from[3] = {0.3, 1.0, 0.2}, down[3] = {0.0, -1.0, 0.0};
        std::memcpy(ray.origin, from, sizeof from);
        std::memcpy(ray.direction, down, sizeof down);
        ray.min_distance = 0.0;
        ray.max_distance = 1e30;
        QVERIFY(ray.intersect());
        if (ray.hit.G[1] < 0.0)
            for (int a = 0; a < 3; ++a) ray.hit.G[a] = -ray.hit.G[a], ray.hit.N[a] = -ray.hit.N[a];
        ray.level = 1;
        ray.parent = camera;
        // Written after intersect(), which fills in the hit with the true distance of 1. The point
        // on the floor stays real while the path length is the row's.
        ray.hit.distance = parentDistance;
        int* stats = m->states[0].direct_cache_statistics;
        float first[3], second[3];
        // Without a shading context the light is that of a white Lambertian surface.
        QCOMPARE(m->direct_light(first, &ray, nullptr), 1);
        QCOMPARE(m->direct_light(second, &ray, nullptr), 1);
        QVERIFY(first[0] > 0.0f);
        QCOMPARE(stats[2], 0);                // the first call found an empty cache (not counted)
        QCOMPARE(stats[0], cached ? 1 : 0);   // the second found the record the first made
        if (cached) QCOMPARE(second[0], first[0]);
        orv_ray_free(camera);
        m->remove_photon_map(e.scene);
        m->end_frame(e.scene);
        orvGlobillum_options_record()->direct_cache = 0;
    }

    // The visual-importance pass ends at the emission stop count when the camera sees
    // nothing, and at once on a stop request; its map and cache go with the frame.
    void visualImportanceIsBounded_data()
    {
        // Neither row stores a visual photon; they differ in what ends the pass. The first runs to
        // emission_stop = 20000, the second stops before emitting anything.
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("summary");
        QTest::newRow("nothing in view") << false << "Emitted 20000 photons to generate 0 visual photons\n";
        QTest::newRow("stop requested") << true << "Emitted 0 photons to generate 0 visual photons\n";
    }
    void visualImportanceIsBounded()
    {
        QFETCH(bool, stop);
        QFETCH(QString, summary);
        Message_log log;
        Floor_engine e;
        QVERIFY(e.load(1.0));   // looking up, away from the floor
        orvOptions* o = orv_options_get(e.scene);
        o->global_illumination = 1;
        o->photon_maps = 1;
        o->visual_importance = 1;
        o->emission_stop = 20000;
        o->photon_map_file[0] = 0;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(e.scene);
        // Requested between begin_frame and preprocess, so preprocess is the step that has to
        // notice it. It is cleared right afterwards so that it does not reach the teardown.
        if (stop) orv_stop_request(e.scene);
        m->preprocess(e.scene);
        orv_stop_request_clear(e.scene);
        QCOMPARE(log.count("NOT WORKING\n"), 1);
        QCOMPARE(log.count(summary), 1);
        // The warning appears once in a run of 20000 photons, so it is not repeated when the count
        // doubles, and a stopped run never gets as far as 10000.
        QCOMPARE(log.count("Emitted 10000 photons but stored none!\n"), stop ? 0 : 1);
        QVERIFY(!m->visual_importance);   // nothing to weigh photons with
        m->remove_photon_map(e.scene);
        m->end_frame(e.scene);
        QVERIFY(!m->visual_importance && !m->photon_maps);
        o->visual_importance = 0;
        o->photon_maps = 0;
    }

    void locateUnknownType()
    {
        Message_log log;
        // An empty ray with no engine behind it is enough, since both calls return before they
        // would need a scene. The second call relies on earlier tests having ended their frames,
        // which leaves the module without photon maps.
        orvRay ray{};
        // One slot more than the 3 photons asked for, because d[0] holds the squared search
        // radius.
        float d[4] = {};
        const orvPhoton* p[4] = {};
        QCOMPARE(orvGlobillum_object()->locate_photons(&ray, 3, 1.0f, 3, d, p), 0);
        QCOMPARE(log.count("Unknown photon type (3) in orv_locate_photons\n"), 1);
        QCOMPARE(d[0], 1.0f);
        // A known type without photon maps finds nothing and says nothing.
        log.clear();
        QCOMPARE(orvGlobillum_object()->locate_photons(&ray, 0, 2.0f, 3, d, p), 0);
        // Radius 2 gives 4, which shows the squaring; the radius of 1 above could not tell the two
        // apart.
        QCOMPARE(d[0], 4.0f);
        QVERIFY(log.texts.isEmpty());
    }
};

// Runs without a GUI, so no display is needed. The moc include follows the class because the
// generated code needs its full definition.
QTEST_GUILESS_MAIN(TestGlobillumModule)
#include "test_globillum_module.moc"

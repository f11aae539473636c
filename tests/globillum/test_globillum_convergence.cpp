// The globillum renderer against an uncached path-traced reference of the same closed box:
// a Cornell-like room (red and green side walls, a block on the floor) lit by a point light
// under its ceiling. The renderer converges to the reference within a stated RMSE with the
// ambient cache on and off and with photon maps (emitted from the light) on and off.
#include <QtTest>

#include "globillum/orvGlobillum.h"
#include "../common/engine_frame.h"
#include "message_log.h"
#include "output/output_stage.h"

#include <orv/orvrender.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Mesh {
    std::string v, t;
    int nv = 0;
    // A quad from corner p along edges a and b, facing a × b.
    void quad(const double* p, const double* a, const double* b)
    {
        for (int k = 0; k < 4; ++k) {
            const double s = (k == 1 || k == 2) ? 1.0 : 0.0, u = (k >= 2) ? 1.0 : 0.0;
            for (int i = 0; i < 3; ++i) v += std::to_string(p[i] + s * a[i] + u * b[i]) + " ";
        }
        t += std::to_string(nv) + " " + std::to_string(nv + 1) + " " + std::to_string(nv + 2) + " " +
             std::to_string(nv) + " " + std::to_string(nv + 2) + " " + std::to_string(nv + 3) + " ";
        nv += 4;
    }
    std::string object(const std::string& name, int id, const char* colour) const
    {
        const int triangles = nv / 2;
        return "object \"" + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(3 * nv) +
               " [ " + v + "]\n\"triangles\" int[] " + std::to_string(3 * triangles) + " [ " + t + "]\n}\n" +
               "#define material \"" + name + " material\" 1 {\n#define shader \"\" \"orv_diffuse\" {\n\"diffuse\" rgb " +
               colour + "\n}\nshader #" + std::to_string(id) + "\n}\n}\n";
    }
};

// The closed room [-1, 1]³ with a 100 W point light under its ceiling.
std::string roomScene()
{
    Mesh white, red, green, block;
    const double x2[3] = {2, 0, 0}, y2[3] = {0, 2, 0}, z2[3] = {0, 0, 2};
    const double floor_p[3] = {-1, -1, -1}, ceiling_p[3] = {-1, 1, -1}, front_p[3] = {-1, -1, 1};
    white.quad(floor_p, z2, x2);
    white.quad(ceiling_p, x2, z2);
    white.quad(floor_p, x2, y2);    // back wall
    white.quad(front_p, y2, x2);    // front wall behind the camera
    red.quad(floor_p, y2, z2);
    const double right_p[3] = {1, -1, -1};
    green.quad(right_p, z2, y2);
    // A block on the floor.
    const double b0[3] = {-0.5, -1, -0.6}, bx[3] = {0.6, 0, 0}, by[3] = {0, 0.8, 0}, bz[3] = {0, 0, 0.6};
    const double b1[3] = {-0.5, -0.2, -0.6}, b2[3] = {-0.5, -1, 0.0}, b3[3] = {0.1, -1, -0.6};
    block.quad(b1, bz, bx);
    block.quad(b2, bx, by);
    block.quad(b0, by, bx);
    block.quad(b0, bz, by);
    block.quad(b3, by, bz);
    // The light's object only places it (a speck at its position).
    const std::string light =
        "object \"bulb\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ 0.29 0.69 0.09 0.31 0.69 0.09 0.3 "
        "0.71 0.11 ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"bulb\" 1 {\n#define shader \"\" "
        "\"orv_point_light\" { \"power\" float 100 }\nshader #5\n}\n}\n";
    return "//---orvane:tvo:6---\n"
           "camera \"active\" {\n\"position\" vec 0 0 0.95\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
           "\"fov\" float 70\n}\n" +
           white.object("white", 1, "0.6 0.6 0.6") + red.object("red", 2, "0.6 0.08 0.08") +
           green.object("green", 3, "0.08 0.6 0.08") + block.object("block", 4, "0.6 0.6 0.6") + light;
}

struct Room {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    int width = 40, height = 32;
    ~Room() { orv_exit(engine, 0); }

    bool load()
    {
        const std::string text = roomScene();
        if (!parseSceneText(scene, "room.bip", text, width, height)) return false;
        if (!render->setup() || !render->initialise()) return false;
        orvIllum_api* path_tracer = orv_get_illum_api(scene);
        orv_install_globillum(scene);
        orvImage_sampler* bsm = orv_find_image_sampler(scene, "bsm");
        return bsm && orv_add_renderer(scene, "reference", path_tracer, bsm) == 0;
    }

    std::vector<float> frame(const char* renderer, int subpixels)
    {
        if (!orv_use_renderer(scene, renderer)) return {};
        orvOptions* o = orv_options_get(scene);
        o->thread_count = 6;
        o->subpixels = subpixels;
        o->filter_margin = 0;
        o->sample_spacing = 1.0f / float(subpixels);   // every subpixel sampled
        o->output_mask = 1;
        o->floats_per_pixel = 3;
        o->block_size = 16;
        o->preview_samples = 0;
        o->motion_blur = 0;
        std::strcpy(o->filter, "box");
        o->filter_width = 1.0f;
        // The same number of bounces for both: five diffuse bounces after the camera's hit.
        o->trace_level[0] = 5;
        o->trace_level[1] = 5;
        o->max_depth = 16;
        o->max_diffuse_bounces = 16;
        for (float& c : o->ambient_color) c = 0.0f;
        o->global_illumination = 1;
        o->caustics = 0;
        return renderStageFrame(scene, width, height);
    }
};

double rmse(const std::vector<float>& a, const std::vector<float>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(s / double(a.size()));
}

double mean(const std::vector<float>& a)
{
    double m = 0.0;
    for (float v : a) m += v;
    return m / double(a.size());
}

struct Run {
    double seconds = 0.0;
    double error = 0.0;
    double bias = 0.0;   // relative difference of the means
};

}  // namespace

class TestGlobillumConvergence : public QObject {
    Q_OBJECT
private slots:
    void convergesToPathTracedReference()
    {
        Message_log log;
        Room room;
        QVERIFY(room.load());
        orvOptions* o = orv_options_get(room.scene);
        auto render = [&](const char* renderer, int h, std::vector<float>* out = nullptr) {
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<float> img = room.frame(renderer, h);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (out) *out = img;
            return std::make_pair(img, s);
        };
        std::vector<float> ref;
        const double refSeconds = render("reference", 48, &ref).second;
        const double refMean = mean(ref);
        qInfo("reference: path traced, 2304 samples per pixel, %.2f s, mean %.4f", refSeconds, refMean);
        QVERIFY(refMean > 0.01);

        // Global photons only, emitted from the light by the engine in each frame.
        o->photon_count[0] = 0;
        o->photon_count[1] = 300000;
        o->photon_count[2] = 0;
        o->photon_map_file[0] = 0;
        auto measure = [&](bool cache, bool maps, int h) {
            o->uncached_indirect = cache ? 0 : 1;
            o->photon_maps = maps ? 1 : 0;
            const auto [img, s] = render("globillum", h);
            Run r;
            r.seconds = s;
            r.error = rmse(img, ref);
            r.bias = (mean(img) - refMean) / refMean;
            qInfo("globillum, ambient cache %s, photon maps %s, %2d samples per pixel: %.2f s, RMSE %.4f (%.1f %% of "
                  "the mean), mean off by %+.1f %%",
                  cache ? "on " : "off", maps ? "on " : "off", h * h, r.seconds, r.error, 100.0 * r.error / refMean,
                  100.0 * r.bias);
            return r;
        };
        // Every combination converges to the reference: within 4 % RMSE of the mean brightness
        // and 3 % in the mean at 144 samples per pixel. Without the cache the noise falls
        // with the samples; with it, 9 samples per pixel are as good as 144 without.
        Run cached9, uncached144;
        for (bool maps : {false, true})
            for (bool cache : {true, false}) {
                const Run coarse = measure(cache, maps, 3);
                const Run fine = measure(cache, maps, 12);
                QVERIFY2(fine.error < 0.04 * refMean, qPrintable(QString::number(fine.error / refMean)));
                QVERIFY2(std::fabs(fine.bias) < 0.03, qPrintable(QString::number(fine.bias)));
                if (!cache)
                    QVERIFY2(fine.error < 0.5 * coarse.error,
                             qPrintable(QString("%1 against %2").arg(fine.error).arg(coarse.error)));
                if (cache && !maps) cached9 = coarse;
                if (!cache && !maps) uncached144 = fine;
            }
        // The "importance" strategy aims the records' rays by the global photons.
        orvGlobillum_options_record()->sampling_mode = "importance";
        const Run importance = measure(true, true, 12);
        orvGlobillum_options_record()->sampling_mode = nullptr;
        QVERIFY2(importance.error < 0.04 * refMean, qPrintable(QString::number(importance.error / refMean)));
        QVERIFY2(std::fabs(importance.bias) < 0.03, qPrintable(QString::number(importance.bias)));
        QVERIFY(!log.contains("Disabling photon mapping"));
        QVERIFY(log.contains("Building global map with"));
        QVERIFY2(uncached144.error <= 1.05 * cached9.error,
                 qPrintable(QString("%1 against %2").arg(uncached144.error).arg(cached9.error)));
        qInfo("equal RMSE (%.4f cached, %.4f uncached): cached %.2f s at 9 samples per pixel, uncached %.2f s at "
              "144; the cache is %.0f times faster",
              cached9.error, uncached144.error, cached9.seconds, uncached144.seconds,
              uncached144.seconds / cached9.seconds);
        o->photon_maps = 0;
        o->uncached_indirect = 0;
    }

    // Photon maps whose global map stays empty (caustics only, or no global count asked for)
    // leave the light as it is without them: the deeper hits are not handed to the empty map.
    void emptyGlobalMapTakesNoHits_data()
    {
        QTest::addColumn<int>("globalCount");
        QTest::newRow("caustics only") << 0;
        QTest::newRow("default count") << -1;
    }
    void emptyGlobalMapTakesNoHits()
    {
        QFETCH(int, globalCount);
        Message_log log;
        Room room;
        QVERIFY(room.load());
        orvOptions* o = orv_options_get(room.scene);
        o->uncached_indirect = 0;
        o->photon_maps = 0;
        const double without = mean(room.frame("globillum", 3));
        o->photon_count[0] = 20000;
        o->photon_count[1] = globalCount;
        o->photon_count[2] = 0;
        o->photon_map_file[0] = 0;
        o->photon_maps = 1;
        const double with = mean(room.frame("globillum", 3));
        o->photon_maps = 0;
        qInfo("mean %.4f with the maps, %.4f without", with, without);
        QVERIFY(without > 0.01);
        QVERIFY2(std::fabs(with - without) < 0.03 * without,
                 qPrintable(QString("%1 against %2").arg(with).arg(without)));
    }

    // The direct-light cache takes records on the walls of a closed room, which are the faces
    // of the scene's box.
    void directLightCacheHoldsTheWalls()
    {
        Message_log log;
        Room room;
        QVERIFY(room.load());
        orvOptions* o = orv_options_get(room.scene);
        o->uncached_indirect = 0;
        o->photon_maps = 0;
        if (!(o->direct_cache_scale > 0.0f)) o->direct_cache_scale = 1.0f;
        orvGlobillum_options_record()->direct_cache = 1;
        const double lit = mean(room.frame("globillum", 2));
        orvGlobillum_options_record()->direct_cache = 0;
        QVERIFY(lit > 0.01);
        QVERIFY(!log.contains("is outside the scene??"));
    }
};

QTEST_GUILESS_MAIN(TestGlobillumConvergence)
#include "test_globillum_convergence.moc"

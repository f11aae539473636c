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

// Means of the square blocks of side k of an image of w x h RGB pixels, row by row.
std::vector<double> blockMeans(const std::vector<float>& img, int w, int h, int k)
{
    std::vector<double> out;
    for (int by = 0; by + k <= h; by += k)
        for (int bx = 0; bx + k <= w; bx += k) {
            double sum = 0.0;
            for (int y = by; y < by + k; ++y)
                for (int x = bx; x < bx + k; ++x)
                    for (int c = 0; c < 3; ++c) sum += img[(std::size_t(y) * w + x) * 3 + c];
            out.push_back(sum / (3.0 * k * k));
        }
    return out;
}

// The largest relative difference of a block mean of a from b's (blocks darker than a tenth
// of b's mean count against that tenth); where tells which block.
double worstBlock(const std::vector<double>& a, const std::vector<double>& b, double mean, int* where = nullptr)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::fabs(a[i] - b[i]) / std::max(b[i], 0.1 * mean);
        if (d > worst) {
            worst = d;
            if (where) *where = int(i);
        }
    }
    return worst;
}

struct Run {
    double seconds = 0.0;
    double error = 0.0;
    double bias = 0.0;   // relative difference of the means
};

}  // namespace

class TestGlobillumConvergence : public QObject {
    Q_OBJECT
    std::vector<float> referenceImage;   // the room path-traced with 2304 samples per pixel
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
        referenceImage = ref;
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
            // With the cache a camera hit traces one bounce where it traces a fan of path
            // samples without it: six times the samples cost about as much.
            if (cache) h = h * 5 / 2;
            const auto [img, s] = render("globillum", h);
            Run r;
            r.seconds = s;
            r.error = rmse(img, ref);
            r.bias = (mean(img) - refMean) / refMean;
            qInfo("globillum, ambient cache %s, photon maps %s, %3d samples per pixel: %.2f s, RMSE %.4f (%.1f %% of "
                  "the mean), mean off by %+.1f %%",
                  cache ? "on " : "off", maps ? "on " : "off", h * h, r.seconds, r.error, 100.0 * r.error / refMean,
                  100.0 * r.bias);
            return r;
        };
        // Every combination converges to the reference: within 4 % RMSE of the mean brightness
        // and 3 % in the mean at the finer sample count, and the noise falls with the samples
        // with the cache too: its records serve only the bounces behind the first, so what
        // they leave is no pattern of their own that stays.
        Run cachedFine, uncachedFine;
        for (bool maps : {false, true})
            for (bool cache : {true, false}) {
                const Run coarse = measure(cache, maps, 3);
                const Run fine = measure(cache, maps, 12);
                QVERIFY2(fine.error < 0.04 * refMean, qPrintable(QString::number(fine.error / refMean)));
                QVERIFY2(std::fabs(fine.bias) < 0.03, qPrintable(QString::number(fine.bias)));
                QVERIFY2(fine.error < 0.5 * coarse.error,
                         qPrintable(QString("%1 against %2").arg(fine.error).arg(coarse.error)));
                if (cache && !maps) cachedFine = fine;
                if (!cache && !maps) uncachedFine = fine;
            }
        // The "importance" strategy aims the records' rays by the global photons.
        orvGlobillum_options_record()->sampling_mode = "importance";
        const Run importance = measure(true, true, 12);
        orvGlobillum_options_record()->sampling_mode = nullptr;
        QVERIFY2(importance.error < 0.04 * refMean, qPrintable(QString::number(importance.error / refMean)));
        QVERIFY2(std::fabs(importance.bias) < 0.03, qPrintable(QString::number(importance.bias)));
        QVERIFY(!log.contains("Disabling photon mapping"));
        QVERIFY(log.contains("Building global map with"));
        qInfo("cached: RMSE %.4f in %.2f s (900 samples per pixel); uncached: RMSE %.4f in %.2f s (144)",
              cachedFine.error, cachedFine.seconds, uncachedFine.error, uncachedFine.seconds);
        o->photon_maps = 0;
        o->uncached_indirect = 0;
    }

    // Behind a diffuse bounce the records carry the light of the deeper bounces, and the room
    // has what makes them overestimate: the block's contact with the floor and the room's
    // corners. Against the path-traced reference no 8 x 8-pixel block's mean is off by more
    // than 2 %, the whole by more than 0.5 %, and two cached renders' blocks agree within 1 %:
    // the records' own error must not show as a pattern that stays. (The reference's own noise
    // is about 0.5 % on such a block.)
    void cachedRoomKeepsToTheReference()
    {
        Message_log log;
        Room room;
        QVERIFY(room.load());
        orvOptions* o = orv_options_get(room.scene);
        // The first test's reference when it ran (the same room): it takes the most time.
        if (referenceImage.empty()) referenceImage = room.frame("reference", 48);
        const std::vector<float> ref = referenceImage;
        const double refMean = mean(ref);
        QVERIFY(refMean > 0.01);
        o->uncached_indirect = 0;
        o->photon_maps = 0;
        const std::vector<float> a = room.frame("globillum", 24), b = room.frame("globillum", 24);
        QCOMPARE(a.size(), ref.size());
        const int k = 8;
        const auto refBlocks = blockMeans(ref, room.width, room.height, k);
        const auto aBlocks = blockMeans(a, room.width, room.height, k), bBlocks = blockMeans(b, room.width, room.height, k);
        int where = -1;
        const double off = worstBlock(aBlocks, refBlocks, refMean, &where);
        const double apart = worstBlock(aBlocks, bBlocks, refMean);
        const double bias = (mean(a) - refMean) / refMean;
        qInfo("cached against the reference: mean off by %+.2f %%, worst block %.2f %% (block %d of %d per row), two "
              "renders' blocks %.2f %% apart, RMSE %.4f (two renders %.4f)",
              100.0 * bias, 100.0 * off, where, room.width / k, 100.0 * apart, rmse(a, ref), rmse(a, b));
        QVERIFY2(std::fabs(bias) < 0.005, qPrintable(QString::number(bias)));
        QVERIFY2(off < 0.02, qPrintable(QString::number(off)));
        QVERIFY2(apart < 0.01, qPrintable(QString::number(apart)));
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

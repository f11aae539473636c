// Whole frames through the "bsm" sampler on the engine's tile queue and render threads:
// with a step of one it is plain per-pixel sampling; with a coarser step it matches within a
// tolerance using fewer primary samples; a stop request delivers no block.
#include <QtTest>

#include "globillum/orvBsm_pixel_evaluator.h"
#include "globillum/orvBsm_sampler.h"
#include "../common/engine_frame.h"
#include "message_log.h"
#include "output/output_stage.h"
#include "rays/render_state.h"

#include <orv/orvrender.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string sphere(double r, int rings = 24, int segments = 48)
{
    std::string v, t;
    int nv = 0, nt = 0;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const double th = M_PI * i / rings, ph = 2.0 * M_PI * j / segments;
            v += std::to_string(std::sin(th) * std::cos(ph) * r) + " " + std::to_string(std::cos(th) * r) + " " +
                 std::to_string(std::sin(th) * std::sin(ph) * r) + " ";
            ++nv;
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * (segments + 1) + j, b = a + segments + 1;
            t += std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(b) + " " +
                 std::to_string(a + 1) + " " + std::to_string(b + 1) + " " + std::to_string(b) + " ";
            nt += 2;
        }
    return "geometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(3 * nv) + " [ " + v + "]\n" +
           "\"triangles\" int[] " + std::to_string(3 * nt) + " [ " + t + "]\n}\n";
}

// A gradient environment (structure everywhere) behind a diffuse sphere (hard silhouettes).
void addGradient(orvScene* scene)
{
    const int w = 64, h = 32;
    orvImage* image = orv_image_create_rgb_float(w, h);
    auto* p = static_cast<float*>(image->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* px = p + 3 * (std::size_t(y) * w + x);
            px[0] = (x + 0.5f) / w;
            px[1] = (y + 0.5f) / h;
            px[2] = 0.25f;
        }
    orv_image_db_add(scene, "gradient.hdr", image);
    orv_image_free(scene, image, false);
}

struct Frame_engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    int width = 48, height = 40;
    ~Frame_engine() { orv_exit(engine, 0); }

    bool load()
    {
        addGradient(scene);
        const std::string text =
            "//---orvane:tvo:6---\n"
            "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"gradient.hdr\"\n\"size\" float 0\n"
            "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
            "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
            "\"fov\" float 30\n\"reflection map\" ref #1\n}\n"
            "object \"ball\" 0 {\n" +
            sphere(1.0) +
            "#define material \"ball material\" 1 {\n#define shader \"\" \"orv_diffuse\" { }\nshader #2\n}\n}\n";
        if (!parseSceneText(scene, "frame.bip", text, width, height)) return false;
        if (!render->setup() || !render->initialise()) return false;
        orv_add_bsm_sampler(scene);
        orvImage_sampler* bsm = orv_find_image_sampler(scene, "bsm");
        return bsm && orv_add_renderer(scene, "bsm frame", orv_get_illum_api(scene), bsm) == 0 &&
               orv_use_renderer(scene, "bsm frame");
    }

    // Renders one frame with the sampler; the output stage keeps what the tiles delivered
    // (pixels never delivered stay at -1).
    std::vector<float> frame(int threads, float spacing, int subpixels = 1, int margin = 0, bool depth = false)
    {
        orvOptions* o = orv_options_get(scene);
        o->thread_count = threads;
        o->subpixels = subpixels;
        o->filter_margin = margin;
        o->sample_spacing = spacing;
        // With depth the sampler runs its several-outputs variant on the engine's tasks.
        o->output_mask = depth ? 1 | 4 : 1;
        o->floats_per_pixel = depth ? 4 : 3;
        o->block_size = 16;
        o->preview_samples = 0;
        o->jitter = 0.0f;   // centred samples, as the reference takes them
        o->motion_blur = 0;
        for (float& w : o->contrast_weights) w = 0.05f;
        std::strcpy(o->filter, "box");
        o->filter_width = 1.0f;
        return renderStageFrame(scene, width, height);
    }

    // The same image from primary samples at subpixel centres, seeded as the sampler seeds,
    // each pixel the mean of its own h × h subpixels (a box filter one pixel wide).
    std::vector<float> reference(int h = 1)
    {
        std::vector<float> out(std::size_t(width) * height * 3, 0.0f);
        orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
        const double sub = 1.0 / h;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float* p = &out[3 * (std::size_t(y) * width + x)];
                for (int sy = 0; sy < h; ++sy)
                    for (int sx = 0; sx < h; ++sx) {
                        float c[3];
                        ray->thread->random.seed(orvBsm_seed(h * x + sx, h * y + sy));
                        ray->thread->light_components = 0;
                        if (!ray->trace_primary(c, (h * x + sx) * sub, (h * y + sy) * sub, 0.5 * sub, 0.5 * sub))
                            c[0] = c[1] = c[2] = 0.0f;
                        for (int k = 0; k < 3; ++k) p[k] += c[k] / float(h * h);
                    }
            }
        orv_ray_free(ray);
        return out;
    }
};

// Light that is not a number, as a broken shader might give.
struct Nan_illum final : orvIllum_api {
    int direct_light(float* c, orvRay*, void*) override
    {
        c[0] = c[1] = c[2] = std::nanf("");
        return 1;
    }
    int indirect_light(float* c, orvRay*) override
    {
        c[0] = c[1] = c[2] = INFINITY;
        return 1;
    }
    int locate_photons(orvRay*, int, float, int, float*, const orvPhoton**) override { return 0; }
    void store_photon(const float*, orvRay*) override {}
    void* begin_frame(orvScene*) override { return nullptr; }
    void end_frame(orvScene*) override {}
    bool preprocess(orvScene*) override { return false; }
    void remove_photon_map(orvScene*) override {}
};

// A flat card of one constant colour facing the camera, and `others` specks behind the camera:
// each object goes into a render layer of its own, the card into the last one.
std::string layeredScene(int others, const float* card)
{
    std::string text =
        "//---orvane:tvo:6---\n"
        "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"gradient.hdr\"\n\"size\" float 0\n"
        "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
        "#define shader \"\" \"pixel_buffer\" {\n\"clown\" bool true\n\"render_layers\" bool true\n}\n"
        "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
        "\"fov\" float 30\n\"reflection map\" ref #1\n\"pixel\" ref #2\n}\n";
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "object \"card\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -2 -2 0 2 -2 0 2 2 0 -2 2 0 ]\n"
                  "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"card\" 1 {\n#define shader \"\" "
                  "\"orv_constant\" { \"color\" rgb %g %g %g }\nshader #3\n}\n}\n",
                  card[0], card[1], card[2]);
    text += buffer;
    for (int i = 0; i < others; ++i) {
        std::snprintf(buffer, sizeof buffer,
                      "object \"speck %d\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ %d 0 10 %d.1 0 10 %d "
                      "0.1 10 ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n}\n",
                      i, i, i, i);
        text += buffer;
    }
    return text;
}

}  // namespace

class TestBsmFrame : public QObject {
    Q_OBJECT
private slots:
    void stepOneIsPerPixelSampling_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("depth");
        QTest::newRow("1 thread") << 1 << false;
        QTest::newRow("4 threads") << 4 << false;
        QTest::newRow("4 threads, colour and depth") << 4 << true;
    }
    void stepOneIsPerPixelSampling()
    {
        QFETCH(int, threads);
        QFETCH(bool, depth);
        Message_log log;
        Frame_engine e;
        QVERIFY(e.load());
        const int verbosity = orv_get_verbosity();
        orv_set_verbosity(2);
        const std::vector<float> frame = e.frame(threads, 1.0f, 1, 0, depth);
        orv_set_verbosity(verbosity);
        const std::vector<float> ref = e.reference();
        for (std::size_t i = 0; i < ref.size(); ++i)
            QVERIFY2(frame[i] == ref[i], qPrintable(QString("float %1: %2 against %3").arg(i).arg(frame[i]).arg(ref[i])));
        QCOMPARE(orvBsm_sampler_object()->evaluations.load(), std::int64_t(e.width) * e.height);
        QCOMPARE(log.count(QString("Starting %1 rendering thread%2%3\n")
                               .arg(threads)
                               .arg(threads > 1 ? "s" : "")
                               .arg(depth ? " with multiple outputs" : "")),
                 1);
        QVERIFY(!log.contains("never delivered"));
    }

    // A sample whose light is not finite is black at its pixel; its neighbours keep theirs.
    void nonFiniteSamplesAreBlack()
    {
        Frame_engine e;
        QVERIFY(e.load());
        Nan_illum broken;
        orvImage_sampler* bsm = orv_find_image_sampler(e.scene, "bsm");
        QVERIFY(orv_add_renderer(e.scene, "broken", &broken, bsm) == 0 && orv_use_renderer(e.scene, "broken"));
        const std::vector<float> frame = e.frame(2, 2.0f);
        int black = 0, lit = 0;
        for (std::size_t i = 0; i < frame.size(); i += 3) {
            for (int k = 0; k < 3; ++k) QVERIFY(std::isfinite(frame[i + k]) && frame[i + k] >= 0.0f);
            if (frame[i] == 0.0f && frame[i + 1] == 0.0f && frame[i + 2] == 0.0f) ++black;
            else ++lit;
        }
        QVERIFY(black > 0);   // the ball
        QVERIFY(lit > 0);     // the environment around it
        orv_use_renderer(e.scene, "bsm frame");
    }

    // A coarser grid: the same picture within a tolerance, for fewer primary samples.
    void coarserStepUsesFewerRays()
    {
        Frame_engine e;
        QVERIFY(e.load());
        const std::vector<float> ref = e.reference();
        const std::vector<float> frame = e.frame(4, 4.0f);
        const std::int64_t rays = orvBsm_sampler_object()->evaluations.load();
        double diff = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            QVERIFY(frame[i] >= 0.0f);   // every pixel delivered
            diff += std::fabs(frame[i] - ref[i]);
            sum += std::fabs(ref[i]);
        }
        const double relative = diff / sum;
        qInfo("step 4: %lld primary samples against %d per-pixel, mean relative difference %.4f",
              static_cast<long long>(rays), e.width * e.height, relative);
        QVERIFY(rays < std::int64_t(e.width) * e.height * 3 / 4);
        QVERIFY2(relative < 0.03, qPrintable(QString::number(relative)));
    }

    // Supersampled with a filter margin: tiles come back whole and in place, each pixel the
    // filtered sum of its own subpixels.
    void supersampledFrameIsFiltered()
    {
        Frame_engine e;
        QVERIFY(e.load());
        const std::vector<float> ref = e.reference(2);
        const std::vector<float> frame = e.frame(3, 0.5f, 2, 1);
        // Every subpixel of every block once, margins included (16-pixel tiles).
        std::int64_t expected = 0;
        for (int y = 0; y < e.height; y += 16)
            for (int x = 0; x < e.width; x += 16)
                expected += std::int64_t(2 * std::min(16, e.width - x) + 2) * (2 * std::min(16, e.height - y) + 2);
        QCOMPARE(orvBsm_sampler_object()->evaluations.load(), expected);
        for (std::size_t i = 0; i < ref.size(); ++i)
            QVERIFY2(std::fabs(frame[i] - ref[i]) <= 1e-5f * std::max(1.0f, ref[i]),
                     qPrintable(QString("float %1: %2 against %3").arg(i).arg(frame[i]).arg(ref[i])));
    }

    // This engine moves nothing: motion blur costs one sample, taken at shutter open, and
    // gives what a plain sample gives; colour is all it produces.
    void motionBlurOnStaticScene()
    {
        Message_log log;
        Frame_engine e;
        QVERIFY(e.load());
        orvOptions o = *orv_options_get(e.scene);
        o.motion_blur = 1;
        o.output_mask = 1 | 4;
        o.time_samples = 8;
        o.shutter_open = 0.25f;
        o.shutter_close = 0.75f;
        o.min_time_step = 0.05f;
        o.jitter = 0.0f;
        o.subpixels = 1;
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        std::unique_ptr<orvBsm_pixel_evaluator> ev(orvBsm_new_pixel_evaluator(ray, &o));
        QCOMPARE(log.count("motion blur sampling currently requires rgb output\n"), 1);
        auto* blur = dynamic_cast<orvBsm_motion_blur_evaluator*>(ev.get());
        QVERIFY(blur);
        QCOMPARE(blur->intervals, 7);   // n − 1 when n < f + 2 (f = 9)
        float c[3], ref[3];
        QCOMPARE(blur->evaluate(c, 20, 17), 3);
        QCOMPARE(blur->samples_taken, 1);
        QCOMPARE(ray->thread->time, 0.25f);
        ray->thread->random.seed(orvBsm_seed(20, 17));
        QVERIFY(ray->trace_primary(ref, 20, 17, 0.5, 0.5));
        for (int k = 0; k < 3; ++k) QCOMPARE(c[k], ref[k]);
        ev.reset();
        orv_ray_free(ray);
    }

    // Sixteen render layers and the clown pass append 67 floats for a ray; all of them reach
    // the cell, the last layer's colour and alpha included.
    void sixteenRenderLayersReachTheCell()
    {
        Message_log log;
        Frame_engine e;
        addGradient(e.scene);
        const float card[3] = {0.25f, 0.5f, 0.75f};
        const std::string text = layeredScene(15, card);
        QVERIFY(orv_scene_text_parse_buffer(e.scene, "layers.bip", text.data(), text.size(),
                                            orv_scene_api_live(e.scene)));
        orvOptions* o = orv_options_get(e.scene);
        o->width = e.width;
        o->height = e.height;
        orv_options_update(e.scene, o);
        QVERIFY(e.render->setup() && e.render->initialise());
        int layer = 1;
        for (int id = 0; id < 100; ++id)
            if (orvObject* object = orv_object_from_id(e.scene, id))
                if (object->name && std::string(object->name).rfind("speck ", 0) == 0)
                    QCOMPARE(orv_object_render_layer_set(e.scene, id, layer++), 0);
        QCOMPARE(layer, 16);
        for (int id = 0; id < 100; ++id)
            if (orvObject* object = orv_object_from_id(e.scene, id))
                if (object->name && std::string(object->name) == "card")
                    QCOMPARE(orv_object_render_layer_set(e.scene, id, 99), 0);
        QCOMPARE(orv_object_render_layer_count(e.scene), 16);
        orv_pass_buffer_prepare(e.scene);
        const int extras = 3 + 4 * 16;
        QCOMPARE(orv_scene_render(e.scene)->pass_buffer.channels, extras);

        o->output_mask = 1 | 256;
        o->floats_per_pixel = 3 + extras;
        o->jitter = 0.0f;
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray);
        auto ev = std::make_unique<orvBsm_output_evaluator>(ray, o, false);
        std::vector<float> cell(std::size_t(3 + extras) + 8, -1.0f);
        QCOMPARE(ev->evaluate(cell.data(), e.width / 2, e.height / 2), 3 + extras);
        for (int k = 0; k < 3; ++k) QCOMPARE(cell[k], card[k]);
        // The card's layer is the last: its colour and alpha are the cell's last four floats.
        for (int k = 0; k < 3; ++k) QCOMPARE(cell[std::size_t(3 + extras - 4 + k)], card[k]);
        QCOMPARE(cell[std::size_t(3 + extras - 1)], 1.0f);
        // Nothing beyond the cell is written.
        for (std::size_t k = std::size_t(3 + extras); k < cell.size(); ++k) QCOMPARE(cell[k], -1.0f);
        ev.reset();
        orv_ray_free(ray);
    }

    void stopDeliversNoBlock()
    {
        Frame_engine e;
        QVERIFY(e.load());
        orv_stop_request(e.scene);
        const std::vector<float> frame = e.frame(4, 2.0f);
        for (float v : frame) QCOMPARE(v, -1.0f);
        orv_stop_request_clear(e.scene);
    }
};

QTEST_GUILESS_MAIN(TestBsmFrame)
#include "test_bsm_frame.moc"

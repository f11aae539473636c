// Furnaces: a white-ish diffuse ball (albedo 0.8) inside an environment of radiance 1 from
// every direction reflects exactly 0.8, and so must every illumination object and every
// final renderer; an open box of the same albedo (a concave furnace) has a value of its own
// that the globillum module's ambient-cache strategies must reach. Each row prints value,
// exact value and difference, so the table shows where the light does not add up.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../common/engine_frame.h"
#include "../common/sphere_mesh.h"
#include "engine/orvRT_illum_variant.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_sample_rates.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"
#include "globillum/orvGlobillum.h"
#include "output/output_stage.h"

namespace {

constexpr double ALBEDO = 0.8;

// A triangle sphere of radius r about (0, cy, 0) with vertex normals pointing out, its
// rings from polar angle theta0 to pi about the y axis, or the z axis with poleZ.
std::string sphereObject(const char* name, double r, double cy, double theta0, bool poleZ)
{
    sphere_mesh::Sphere s;
    s.r = r;
    s.cy = cy;
    s.theta0 = theta0;
    s.poleZ = poleZ;
    return "object \"" + std::string(name) + "\" 0 {\n" + sphere_mesh::geometry(s);
}

// A smooth ball of radius r about (0, cy, 0): enough segments and vertex normals that its
// facets do not change what it reflects.
std::string ball(double r, double cy) { return sphereObject("ball", r, cy, 0.0, false); }

// A spherical cavity of radius r about (0, cy, 0), open towards +z: the cap within opening
// (radians) of the +z pole is cut away. Normals point out of the sphere.
std::string cavity(double r, double cy, double opening) { return sphereObject("cavity", r, cy, opening, true); }

const char* const DIFFUSE_08 =
    "#define material \"white\" 1 {\n#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.8 0.8 0.8 }\nshader #2\n}\n}\n";

// The environment of radiance 1 everywhere (no image, a white background, no ground), and a
// camera on the ball from the side.
std::string furnaceScene()
{
    return "//---orvane:tvo:6---\n"
           "#define shader \"Furnace\" \"orv_environment\" {\n\"background_color\" rgb 1 1 1\n\"size\" float 0\n"
           "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n\"ground_size\" float 0\n}\n"
           "camera \"last_active\" {\n\"position\" vec 0 2 4\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
           "\"fov\" float 20\n\"reflection map\" ref #1\n}\n" +
           ball(0.5, 2.0) + DIFFUSE_08;
}

// The concave furnace: the cavity, opened by a cap of the given angle, seen through its
// opening. Inside a sphere every surface element sees any other of area dA with the same form
// factor dA / (4 pi r^2), so each point of the wall sees the opening with
// f = (1 - cos opening) / 2 and the wall with 1 - f, and the wall's radiance is the same
// everywhere: L = albedo (f + (1 - f) L), L = albedo f / (1 - albedo (1 - f)); at 60 degrees
// f = 1/4 and L = 0.2 / 0.4 = 0.5. The narrower the opening, the more of L has bounced often.
constexpr double CAVITY_OPENING = M_PI / 3.0;
double cavityExact(double opening = CAVITY_OPENING)
{
    const double f = 0.5 * (1.0 - std::cos(opening));
    return ALBEDO * f / (1.0 - ALBEDO * (1.0 - f));
}

std::string cavityScene(double opening = CAVITY_OPENING)
{
    return "//---orvane:tvo:6---\n"
           "#define shader \"Furnace\" \"orv_environment\" {\n\"background_color\" rgb 1 1 1\n\"size\" float 0\n"
           "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n\"ground_size\" float 0\n}\n"
           "camera \"last_active\" {\n\"position\" vec 0 2 4\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
           "\"fov\" float 4\n\"reflection map\" ref #1\n}\n" +
           cavity(0.5, 2.0, opening) + DIFFUSE_08;
}

// An engine with the furnace, the program's real-time renderer and its illumination objects.
struct Furnace_engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    orvRT_renderer* r = nullptr;
    int width = 64, height = 64;

    bool load(const std::string& text)
    {
        if (!orv_scene_text_parse_buffer(scene, "furnace.bip", text.data(), text.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = width;
        o->height = height;
        o->thread_count = 4;
        o->trace_level[0] = 6;
        o->trace_level[1] = 1;
        orv_options_update(scene, o);
        if (!render->setup() || !render->initialise()) return false;
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_BEFORE);
        orv_call_init_shaders(scene, ORV_INIT_SHADERS_AFTER);
        r = create_renderer(scene, nullptr, 4, 0, 0);
        if (!r || !r->options) return false;
        r->options->render_focused_caustics = 0;
        return true;
    }
    ~Furnace_engine()
    {
        if (r) {
            orv_install_illum_api(scene, nullptr);
            destroy(r);
        }
        orv_exit(engine, 0);
    }

    // The mean of what the camera sees over a square of pixels about the image centre, many
    // samples a pixel (each with its own sample number, as the render threads count them).
    double centre(int half, int samples)
    {
        orv_scene_thread_init(scene, 50);
        orvRay* ray = orv_get_primary_ray(scene, 50, ORV_RAY_PRIMARY);
        double sum = 0.0;
        long n = 0;
        for (int s = 0; s < samples; ++s) {
            ray->thread->sample = s;
            for (int y = height / 2 - half; y < height / 2 + half; ++y)
                for (int x = width / 2 - half; x < width / 2 + half; ++x) {
                    ray->thread->pixel_x = x;
                    ray->thread->pixel_y = y;
                    ray->thread->random.seed(7919 * s + 131 * x + y + 1);
                    float c[3] = {0, 0, 0};
                    if (!ray->trace_primary(c, x, y, 0.5, 0.5)) c[0] = c[1] = c[2] = 0.0f;
                    sum += (double(c[0]) + c[1] + c[2]) / 3.0;
                    ++n;
                }
        }
        orv_ray_free(ray);
        orv_scene_thread_exit(scene, 50);
        return n ? sum / double(n) : 0.0;
    }
};

// The globillum module alone, over the "bsm" sampler, as the convergence test drives it.
struct Globillum_frame {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    int width = 32, height = 32;
    ~Globillum_frame() { orv_exit(engine, 0); }

    bool load(const std::string& text)
    {
        if (!parseSceneText(scene, "furnace.bip", text, width, height)) return false;
        if (!render->setup() || !render->initialise()) return false;
        orv_install_globillum(scene);
        return orv_use_renderer(scene, "globillum");
    }

    // The mean of the centre square of a frame with global illumination on or off.
    double frame(bool global, int subpixels, int half)
    {
        orvOptions* o = orv_options_get(scene);
        o->thread_count = 4;
        o->subpixels = subpixels;
        o->filter_margin = 0;
        o->sample_spacing = 1.0f / float(subpixels);
        o->output_mask = 1;
        o->floats_per_pixel = 3;
        o->block_size = 16;
        o->preview_samples = 0;
        o->motion_blur = 0;
        std::strcpy(o->filter, "box");
        o->filter_width = 1.0f;
        o->trace_level[0] = 8;
        o->trace_level[1] = 8;
        o->max_depth = 16;
        o->max_diffuse_bounces = 16;
        for (float& c : o->ambient_color) c = 0.0f;
        o->global_illumination = global ? 1 : 0;
        o->caustics = 0;
        o->photon_maps = 0;
        o->uncached_indirect = 0;
        const std::vector<float>& frame = renderStageFrame(scene, width, height);
        double sum = 0.0;
        int n = 0;
        for (int y = height / 2 - half; y < height / 2 + half; ++y)
            for (int x = width / 2 - half; x < width / 2 + half; ++x) {
                const float* p = &frame[3 * (std::size_t(y) * width + x)];
                sum += (double(p[0]) + p[1] + p[2]) / 3.0;
                ++n;
            }
        return sum / n;
    }
};

void row(const char* what, double value, double exact)
{
    qInfo("%-48s value %.4f  exact %.4f  difference %+6.2f %%", what, value, exact, 100.0 * (value - exact) / exact);
}

const char* const KIND_NAMES[6] = {"fast", "gi", "mode 1", "mode 2", "sharp shadows", "advanced"};

}  // namespace

class TestFurnace : public QObject, private ApiStartupFolders {
    Q_OBJECT

    EngineMessageLog log;
    QTemporaryDir out;

    // Renders the scene text through the render API (the first lines of a job set here, the
    // rest from `job`, `prepare` on the engine before the render) and gives the mean linear
    // value of the picture's centre, and in grey every pixel's grey value, the top row first.
    bool finalRender(const std::string& text, orvRT_render_job job, const std::function<void(orvScene*)>& prepare,
                     double* value, std::vector<float>* grey = nullptr, int samples = 32)
    {
        const QString scenePath = out.filePath("furnace.bip");
        {
            QFile f(scenePath);
            if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()))
                return false;
        }
        const QByteArray sceneFile = QFile::encodeName(scenePath);
        orvRT_local_api api;
        orvRT_init_args a = initArgs(sceneFile);
        if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK || api.setup(true) != ORV_RT_OK)
            return false;
        job.output_folder = QFile::encodeName(out.path()).toStdString();
        job.image_format = Exr;
        job.width = 48;
        job.height = 48;
        job.samples = samples;
        job.anti_aliasing = 1;
        job.turntable = true;
        if (prepare) prepare(api.get_scene());
        const bool rendered = api.render_image(&job) == 1;
        const QByteArray path = QFile::encodeName(out.filePath(QString::fromStdString(job.output_file)));
        orvImage* image = rendered ? orv_image_load(api.get_scene(), path.constData(), false) : nullptr;
        const bool ok = image && image->pixel_type == ORV_PIXEL_FLOAT;
        if (ok) {
            const float* p = static_cast<const float*>(image->pixels);
            double sum = 0.0;
            int n = 0;
            for (int y = 18; y < 30; ++y)
                for (int x = 18; x < 30; ++x) {
                    const float* px = p + (std::size_t(y) * image->width + x) * image->channels;
                    sum += (double(px[0]) + px[1] + px[2]) / 3.0;
                    ++n;
                }
            *value = sum / n;
            if (grey) {
                // Row by row from the top, as the sampler counts its rows.
                grey->clear();
                for (int y = image->height - 1; y >= 0; --y)
                    for (int x = 0; x < image->width; ++x) {
                        const float* px = p + (std::size_t(y) * image->width + x) * image->channels;
                        grey->push_back((px[0] + px[1] + px[2]) / 3.0f);
                    }
            }
        }
        if (image) orv_image_free(api.get_scene(), image, true);
        api.cleanup();
        return ok;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(prepare("<renderthreads>4</renderthreads>\n"));
        QVERIFY(out.isValid());
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    // Every illumination object that lights surfaces (mode 2 gives caustics alone), with
    // the sharp environment light of a final render on and off.
    void illuminationObjects_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("sharpFinal");
        for (int kind : {ORV_RT_ILLUM_FAST, ORV_RT_ILLUM_GI, ORV_RT_ILLUM_MODE_1, ORV_RT_ILLUM_SHARP_SHADOWS,
                         ORV_RT_ILLUM_ADVANCED})
            for (bool sharp : {false, true})
                QTest::newRow(qPrintable(QString("%1%2").arg(KIND_NAMES[kind], sharp ? ", sharp final" : "")))
                    << kind << sharp;
    }
    void illuminationObjects()
    {
        QFETCH(int, kind);
        QFETCH(bool, sharpFinal);
        Furnace_engine e;
        QVERIFY(e.load(furnaceScene()));
        orvIllum_api* illum = orvRT_make_illum_variant(e.r, kind);
        QVERIFY(illum);
        QCOMPARE(orv_install_illum_api(e.scene, illum), ORV_OK);
        orvCamera* camera = orv_camera_get(e.scene);
        QVERIFY(camera && camera->environment);
        int sharp = sharpFinal ? 1 : 0;
        orv_call_info_shader(nullptr, camera->environment, ORV_ENV_SHARP_FINAL, &sharp);
        const double value = e.centre(8, 24);
        row(qPrintable(QString("illumination object ") + QTest::currentDataTag()), value, ALBEDO);
        QVERIFY2(std::fabs(value - ALBEDO) < 0.01 * ALBEDO, qPrintable(QString::number(value)));
    }

    // Final renders through the render API, with sharp shadows (the scene file's default) and
    // without: the picture's linear values on the ball.
    void finalRenderers_data()
    {
        QTest::addColumn<bool>("sharp");
        QTest::newRow("rtrt_advanced_render_sharp_shadows") << true;
        QTest::newRow("rtrt_advanced_render") << false;
    }
    void finalRenderers()
    {
        QFETCH(bool, sharp);
        orvRT_render_job job;
        job.output_file = sharp ? "sharp.exr" : "advanced.exr";
        job.sharp_shadows = sharp;
        double value = 0.0;
        QVERIFY(finalRender(furnaceScene(), job, nullptr, &value));
        row(qPrintable(QString("final renderer ") + QTest::currentDataTag()), value, ALBEDO);
        QVERIFY2(std::fabs(value - ALBEDO) < 0.01 * ALBEDO, qPrintable(QString::number(value)));
    }

    // A final render spends its samples where the noise is and stays the plain mean of each
    // pixel's own samples: the environment around the ball has radiance 1, so every sample
    // of a background pixel is 1 and so is any mean of them, however many a pixel took; the
    // ball reads its albedo; the pixels on its outline, which see ball and environment by
    // turns, took more samples than the background, which kept its floor. With the cache on
    // and off, and for a region.
    void adaptiveStillIsThePlainMean_data()
    {
        QTest::addColumn<bool>("cacheOff");
        QTest::addColumn<bool>("region");
        QTest::newRow("without the cache") << true << false;
        QTest::newRow("with the cache") << false << false;
        QTest::newRow("region, without the cache") << true << true;
    }
    void adaptiveStillIsThePlainMean()
    {
        QFETCH(bool, cacheOff);
        QFETCH(bool, region);
        static std::vector<float> counts, costs, rates;
        static int figuresWidth = 0, figuresHeight = 0;
        static double reported = 0.0;
        counts.clear();
        rates.clear();
        orvRT_progressive_observer = [](const orvRT_progressive_figures& f) {
            const std::size_t n = std::size_t(f.width) * f.height;
            figuresWidth = f.width;
            figuresHeight = f.height;
            reported = f.samples;
            if (f.count) counts.assign(f.count, f.count + n);
            if (f.cost) costs.assign(f.cost, f.cost + n);
            if (f.rate) rates.assign(f.rate, f.rate + n);
        };
        orvRT_render_job job;
        job.output_file = "adaptive.exr";
        job.gi_cache_off = cacheOff;
        // The region: the right half but two columns and rows, off the ball's centre.
        const int x0 = region ? 24 : 0, y0 = region ? 2 : 0, x1 = region ? 46 : 48, y1 = region ? 46 : 48;
        if (region) {
            job.region_enabled = true;
            job.region_left = x0;
            job.region_top = y0;
            job.region_right = x1;
            job.region_bottom = y1;
        }
        const int passes = 64;
        double value = 0.0;
        std::vector<float> grey;
        const bool rendered = finalRender(furnaceScene(), job, nullptr, &value, &grey, passes);
        orvRT_progressive_observer = nullptr;
        QVERIFY(rendered);
        QCOMPARE(int(grey.size()), 48 * 48);
        QCOMPARE(figuresWidth, x1 - x0);
        QCOMPARE(figuresHeight, y1 - y0);
        const int w = x1 - x0;
        QVERIFY2(!rates.empty(), "no rates: every pixel took one sample a pass");
        double total = 0.0, spent = 0.0, uniform = 0.0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            total += counts[i];
            QVERIFY2(rates[i] >= ORV_RT_RATE_FLOOR && rates[i] <= ORV_RT_RATE_MOST, qPrintable(QString::number(rates[i])));
            spent += double(rates[i]) * costs[i];
            uniform += costs[i];
        }
        // The render reports the samples it took; a pass costs (in shaded hits) what a uniform one
        // does (the rates follow costs averaged over 5 x 5 pixels, hence the margin).
        QCOMPARE(reported, total);
        QVERIFY2(std::fabs(spent / uniform - 1.0) < 0.05, qPrintable(QString::number(spent / uniform)));
        double flatCount = 0.0, edgeCount = 0.0;
        int flat = 0, edge = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const float v = grey[std::size_t(y) * 48 + x];
                const float count = counts[std::size_t(y - y0) * w + (x - x0)];
                // The first four passes give every pixel a sample, and the floor keeps it in
                // the later ones.
                QVERIFY2(count >= 4.0f, qPrintable(QString("(%1, %2): %3 samples").arg(x).arg(y).arg(count)));
                const double fromCentre = std::hypot(x + 0.5 - 24.0, y + 0.5 - 24.0);
                if (fromCentre > 21.0) {
                    // The corners lie well outside the ball.
                    QVERIFY2(std::fabs(v - 1.0f) < 1e-5f, qPrintable(QString("(%1, %2): %3").arg(x).arg(y).arg(v)));
                    flatCount += count;
                    ++flat;
                } else if (v > ALBEDO + 0.03 && v < 1.0 - 0.03) {
                    edgeCount += count;
                    ++edge;
                }
            }
        QVERIFY(flat >= 10 && edge >= 10);
        flatCount /= flat;
        edgeCount /= edge;
        qInfo("%s: outline pixels took %.1f samples, the background %.1f (uniform: %d)", QTest::currentDataTag(),
              edgeCount, flatCount, passes);
        QVERIFY2(edgeCount > 2.0 * flatCount, qPrintable(QString("%1 against %2").arg(edgeCount).arg(flatCount)));
        if (!region) {
            row(qPrintable(QString("adaptive still, ") + QTest::currentDataTag()), value, ALBEDO);
            QVERIFY2(std::fabs(value - ALBEDO) < 0.01 * ALBEDO, qPrintable(QString::number(value)));
            // The outline's pixels, where the samples went, in sum: the picture's mean is the
            // environment less (1 - albedo) times the share of the picture the ball covers.
            // The ball's outline is a circle of angular radius asin(r / d) = asin(0.5 / 4); the
            // 20-degree field spans the picture's 48 pixels, so its radius in pixels is
            // 24 tan(asin(1 / 8)) / tan(10 degrees). The pixel filter keeps the sum.
            const double radius = 24.0 * std::tan(std::asin(0.125)) / std::tan(10.0 * M_PI / 180.0);
            const double exact = 1.0 - (1.0 - ALBEDO) * M_PI * radius * radius / (48.0 * 48.0);
            double sum = 0.0;
            for (float v : grey) sum += v;
            const double mean = sum / double(grey.size());
            row(qPrintable(QString("adaptive still, whole picture, ") + QTest::currentDataTag()), mean, exact);
            QVERIFY2(std::fabs(mean - exact) < 5e-4, qPrintable(QString("%1 against %2").arg(mean, 0, 'f', 5).arg(exact, 0, 'f', 5)));
        }
    }

    // Final renders of the concave furnace: a default job traces no indirect light (the wall
    // shows only the opening's light, albedo f); n bounces of indirect light give
    // albedo f (1 + q + ... + q^n), q = albedo (1 - f), through the engine's own bounces
    // without the cache and through the globillum module's ambient cache with it (which then
    // writes its records); 12 bounces leave 0.6^13 = 0.1 % of the exact value out. The
    // environment's shadowed light at a wall point reads 2 % under f in this cavity whichever
    // renderer asks, and a little more with each bounce, hence 5 %: the rows with and without
    // the cache still lie 13 % apart.
    void finalGlobalIllumination_data()
    {
        QTest::addColumn<bool>("sharp");
        QTest::addColumn<int>("bounces");
        QTest::addColumn<bool>("cacheOff");
        QTest::addColumn<double>("exact");
        QTest::addColumn<bool>("cacheUsed");
        const double f = 0.5 * (1.0 - std::cos(CAVITY_OPENING)), q = ALBEDO * (1.0 - f);
        QTest::newRow("default job, no indirect light") << true << -1 << false << ALBEDO * f << false;
        QTest::newRow("3 bounces without the cache")
            << true << 3 << true << ALBEDO * f * (1.0 + q + q * q + q * q * q) << false;
        QTest::newRow("3 bounces with the cache, sharp shadows")
            << true << 3 << false << ALBEDO * f * (1.0 + q + q * q + q * q * q) << true;
        QTest::newRow("12 bounces with the cache") << false << 12 << false << cavityExact() << true;
    }
    void finalGlobalIllumination()
    {
        QFETCH(bool, sharp);
        QFETCH(int, bounces);
        QFETCH(bool, cacheOff);
        QFETCH(double, exact);
        QFETCH(bool, cacheUsed);
        const QString records = out.filePath("records.amb");
        QFile::remove(records);
        orvRT_render_job job;
        job.output_file = "cavity.exr";
        job.sharp_shadows = sharp;
        job.gi_bounces = bounces;
        job.gi_cache_off = cacheOff;
        job.ray_bounces = 12;
        const QByteArray recordFile = QFile::encodeName(records);
        auto recordsToFile = [&](orvScene* scene) {
            orvOptions* o = orv_options_get(scene);
            o->ambient_file_mode = 'w';
            std::snprintf(o->ambient_file, sizeof o->ambient_file, "%s", recordFile.constData());
        };
        double value = 0.0;
        QVERIFY(finalRender(cavityScene(), job, recordsToFile, &value));
        row(qPrintable(QString("final render, concave furnace, ") + QTest::currentDataTag()), value, exact);
        QVERIFY2(std::fabs(value - exact) < 0.05 * exact, qPrintable(QString::number(value)));
        QCOMPARE(QFileInfo(records).size() > 0, cacheUsed);
    }

    // The globillum module as a final renderer: the environment alone, and with global
    // illumination on (ambient cache, default strategy).
    void globillumRenderer_data()
    {
        QTest::addColumn<bool>("global");
        QTest::newRow("globillum, environment light") << false;
        QTest::newRow("globillum, global illumination") << true;
    }
    void globillumRenderer()
    {
        QFETCH(bool, global);
        Globillum_frame g;
        QVERIFY(g.load(furnaceScene()));
        const double value = g.frame(global, 4, 4);
        row(qPrintable(QString("final renderer ") + QTest::currentDataTag()), value, ALBEDO);
        QVERIFY2(std::fabs(value - ALBEDO) < 0.01 * ALBEDO, qPrintable(QString::number(value)));
    }

    // Every ambient-cache strategy of the globillum module in the concave furnace, where the
    // light that comes back from the walls is most of the picture (a path keeps 0.6 of its
    // light per bounce, so 8 bounces leave 0.6^9 = 1 % out). "approximate" takes the
    // approximate colours of the surfaces its rays meet instead of their light, so it only has
    // to land between the light straight from the opening and the exact value.
    void ambientStrategies_data()
    {
        QTest::addColumn<QByteArray>("mode");
        for (const char* m : {"adaptive", "adaptive1", "approximate", "regular", "regular2", "importance"})
            QTest::newRow(m) << QByteArray(m);
    }
    void ambientStrategies()
    {
        QFETCH(QByteArray, mode);
        Globillum_frame g;
        QVERIFY(g.load(cavityScene()));
        // The module's options are reset when it registers, which load() does: the mode
        // is set after it.
        orvGlobillum_options* opt = orvGlobillum_options_record();
        const char* keep = opt->sampling_mode;
        opt->sampling_mode = mode.constData();
        // The whole picture looks through the opening at the wall.
        const double value = g.frame(true, 4, 16);
        opt->sampling_mode = keep;
        const double exact = cavityExact();
        row(qPrintable(QString("ambient cache, concave furnace, ") + QTest::currentDataTag()), value, exact);
        if (mode == "approximate") {
            const double direct = ALBEDO * 0.5 * (1.0 - std::cos(CAVITY_OPENING));
            QVERIFY2(value > direct && value < 1.03 * exact, qPrintable(QString::number(value)));
            return;
        }
        QVERIFY2(std::fabs(value - exact) < 0.03 * exact, qPrintable(QString::number(value)));
    }
};

QTEST_GUILESS_MAIN(TestFurnace)
#include "test_furnace.moc"

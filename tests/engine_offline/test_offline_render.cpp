// Final renders of the start-up scene through the render API: stills in every file format at
// the size asked for, animation frame ranges, the pass files and what they hold, the time
// limit, hostile file patterns, and the material-preview cycle beside the real-time loop.
#include <QtTest>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <orv/orvrender.h>

#include "../engine_ops/ops_fixture.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_render_offline.h"
#include "environment/env_map.h"
#include "material/shader_registry.h"
#include "shaders/shading.h"

namespace {

// A still job into folder: small, few samples, no window to wait for.
orvRT_render_job still_job(const QString& folder, const QString& file, int format, int width = 96,
                           int height = 64)
{
    orvRT_render_job job;
    job.output_folder = QFile::encodeName(folder).toStdString();
    job.output_file = QFile::encodeName(file).toStdString();
    job.image_format = format;
    job.width = width;
    job.height = height;
    job.samples = 4;
    job.anti_aliasing = 1;
    job.turntable = true;
    return job;
}

// A pixel of an engine image as floats (bytes scaled to 0..1); y counts from the top as
// the picture is seen.
struct Pixel {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float& operator[](int k) const { return v[k]; }
    bool operator==(const Pixel& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};
Pixel pixel(const orvImage* image, int x, int y)
{
    const std::size_t at = (std::size_t(image->height - 1 - y) * image->width + x) * image->channels;
    Pixel p;
    for (int k = 0; k < image->channels && k < 4; ++k)
        p.v[k] = image->pixel_type == ORV_PIXEL_FLOAT ? static_cast<const float*>(image->pixels)[at + k]
                                                      : static_cast<const unsigned char*>(image->pixels)[at + k] / 255.0f;
    return p;
}

bool wait_for_frame(orvRT_renderer* r, int ms)
{
    r->new_frame.store(0);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms * PRISMEL_TEST_TIME_SCALE) {
        if (r->new_frame.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The last "Rendered N passes, M samples in S s (R samples/s)" line of the log; passes -1
// when there is none.
struct Pass_line {
    int passes = -1;
    double samples = 0.0, seconds = 0.0, rate = 0.0;
};
Pass_line last_pass_line(EngineMessageLog& log)
{
    std::lock_guard<std::mutex> lock(log.mutex);
    Pass_line line;
    for (const std::string& t : log.texts) {
        Pass_line l;
        char word[16] = {};
        if (std::sscanf(t.c_str(), "Rendered %d %15[a-z], %lf samples in %lf s (%lf samples/s)", &l.passes, word,
                        &l.samples, &l.seconds, &l.rate) == 5 &&
            (std::strcmp(word, "pass") == 0 || std::strcmp(word, "passes") == 0))
            line = l;
    }
    return line;
}

// The samples the last render gave its pixels, as the sampler reports them at its end.
struct Sample_watch {
    static inline double total = 0.0;       // the sum of the pixels' samples
    static inline double reported = -1.0;   // the render's own count
    static inline float fewest = 0.0f;      // the fewest a pixel took
    static inline bool rates = false;       // whether the samples followed the noise
    Sample_watch()
    {
        total = 0.0;
        reported = -1.0;
        fewest = 0.0f;
        rates = false;
        orvRT_progressive_observer = [](const orvRT_progressive_figures& f) {
            reported = f.samples;
            rates = f.rate != nullptr;
            total = 0.0;
            fewest = f.count ? f.count[0] : 0.0f;
            for (std::size_t i = 0; f.count && i < std::size_t(f.width) * f.height; ++i) {
                total += f.count[i];
                fewest = std::min(fewest, f.count[i]);
            }
        };
    }
    ~Sample_watch() { orvRT_progressive_observer = nullptr; }
};

// The fraction of a pixel's filter weight that lies left of d pixels from its centre, for
// the "gauss" filter of the given width: the shape exp(-2 t^2) - exp(-2) on t = x / radius,
// integrated here on its own.
double gauss_filter_cdf(double width, double d)
{
    const double radius = width / 2.0;
    auto integral = [&](double a, double b) {
        a = std::max(a, -radius);
        b = std::min(b, radius);
        if (b <= a) return 0.0;
        const int n = 2000;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = (a + (i + 0.5) * (b - a) / n) / radius;
            sum += std::exp(-2.0 * t * t) - std::exp(-2.0);
        }
        return sum * (b - a) / n;
    };
    return integral(-radius, d) / integral(-radius, radius);
}

}  // namespace

class TestOfflineRender : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    OpsStartup startup;
    QTemporaryDir out;

    orvImage* load(orvRT_local_api& api, const QString& name)
    {
        const QByteArray path = QFile::encodeName(out.filePath(name));
        return orv_image_load(api.get_scene(), path.constData(), false);
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
        QVERIFY(out.isValid());
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void stillFormats_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expectedWidth");
        QTest::addColumn<int>("expectedHeight");
        QTest::newRow("png") << "still.png" << int(Png) << 96 << 64 << 96 << 64;
        QTest::newRow("jpeg") << "still.jpg" << int(Jpeg) << 80 << 60 << 80 << 60;
        QTest::newRow("exr") << "still.exr" << int(Exr) << 64 << 96 << 64 << 96;
        QTest::newRow("10 x 8 renders 16 x 16") << "tiny.png" << int(Png) << 10 << 8 << 16 << 16;
    }
    // The real-time loop runs: the render parks it, renders the file at the job's size, and
    // the loop takes up its frames again afterwards.
    void stillFormats()
    {
        QFETCH(QString, file);
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, expectedWidth);
        QFETCH(int, expectedHeight);
        auto api = startup.start();
        QVERIFY(api);
        orvRT_renderer* r = api->realtime_renderer();
        QVERIFY(api->start_rendering());
        QVERIFY(wait_for_frame(r, 10000));
        int rtWidth = 0, rtHeight = 0;
        api->get_resolution(&rtWidth, &rtHeight);

        QFile::remove(out.filePath(file));
        orvRT_render_job job = still_job(out.path(), file, format, width, height);
        QCOMPARE(api->render_image(&job), 1);
        QVERIFY(QFile::exists(out.filePath(file)));
        orvImage* image = load(*api, file);
        QVERIFY(image);
        QCOMPARE(image->width, expectedWidth);
        QCOMPARE(image->height, expectedHeight);
        // The scene is lit: the image is not black, and every value is a number.
        double sum = 0.0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const Pixel p = pixel(image, x, y);
                for (int k = 0; k < 3; ++k) {
                    QVERIFY(std::isfinite(p[k]));
                    sum += p[k];
                }
            }
        QVERIFY(sum / (3.0 * image->width * image->height) > 0.02);
        orv_image_free(api->get_scene(), image, true);

        // The real-time state is back and the loop renders again at its own size.
        QCOMPARE(int(r->hold.load()), 0);
        QVERIFY(wait_for_frame(r, 10000));
        int afterWidth = 0, afterHeight = 0;
        api->get_resolution(&afterWidth, &afterHeight);
        QCOMPARE(afterWidth, rtWidth);
        QCOMPARE(afterHeight, rtHeight);
        api->stop_rendering();
    }

    // Frames 3 to 5 of the pattern f%d.png, and nothing else. The last frame would wait for
    // the render window, but there is none here: the render must not wait for it.
    void animationFrameRange()
    {
        auto api = startup.start();
        QVERIFY(api);
        QDir folder(out.filePath("animation"));
        folder.removeRecursively();
        QVERIFY(QDir().mkpath(folder.path()));
        orvRT_render_job job = still_job(folder.path(), "unused.png", Png, 32, 24);
        job.samples = 1;
        job.animation = true;
        job.frame_pattern = "f%d.png";
        job.frame_count = 10;
        job.first_frame = 3;
        job.last_frame = 5;
        job.start_time = 0.0f;
        job.end_time = 1.0f;
        job.turntable = false;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(api->render_image(&job), 1);
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        QStringList files = folder.entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"f3.png", "f4.png", "f5.png"}));
        orvOptions* o = orv_options_get(api->get_scene());
        QCOMPARE(int(o->animation_in_progress), 0);
    }

    // Passes beside a still: depth grows away from the camera, normals are unit vectors, the
    // clown colour is one colour per object.
    void passFiles()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvRT_render_job job = still_job(out.path(), "passes.png", Png, 120, 90);
        job.depth_pass = job.normal_pass = job.clown_pass = true;
        QCOMPARE(api->render_image(&job), 1);
        for (const char* name : {"passes.png", "passes_depth.exr", "passes_normals.exr", "passes_clown.png"})
            QVERIFY2(QFile::exists(out.filePath(name)), name);
        orvImage* depth = load(*api, "passes_depth.exr");
        orvImage* normals = load(*api, "passes_normals.exr");
        orvImage* clown = load(*api, "passes_clown.png");
        QVERIFY(depth && normals && clown);
        QCOMPARE(depth->width, 120);
        QCOMPARE(normals->height, 90);

        // Pixels that hit something have a depth and a unit normal.
        int hits = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                const float d = pixel(depth, x, y)[0];
                if (!(d > 0.0f)) continue;
                ++hits;
                const Pixel n = pixel(normals, x, y);
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                QVERIFY2(std::fabs(length - 1.0f) < 1e-3f, qPrintable(QString("%1 at %2,%3").arg(length).arg(x).arg(y)));
            }
        QVERIFY(hits > 120 * 90 / 4);

        // Down the bottom centre the ground comes nearer row by row: its depth falls.
        const Pixel ground = pixel(clown, 60, 88);
        float previous = 0.0f;
        int steps = 0;
        for (int y = 70; y < 90; y += 2) {
            if (!(pixel(clown, 60, y) == ground)) continue;
            const float d = pixel(depth, 60, y)[0];
            if (steps++ > 0) QVERIFY2(d < previous, qPrintable(QString("row %1: %2 after %3").arg(y).arg(d).arg(previous)));
            previous = d;
        }
        QVERIFY(steps >= 3);
        // One clown colour over the inside of the ground, another on the object at the centre.
        for (int y = 84; y < 90; ++y)
            for (int x = 55; x < 65; ++x) QVERIFY(pixel(clown, x, y) == ground);
        QVERIFY(!(pixel(clown, 60, 45) == ground));
        for (orvImage* image : {depth, normals, clown}) orv_image_free(api->get_scene(), image, true);
    }

    // One file per render layer: named after the layer (made safe for a file name) or
    // numbered, opaque where the layer's objects are and clear elsewhere.
    void renderLayerFiles()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvScene* scene = api->get_scene();
        orvGroup_item* sphere = ops_find_item(orv_scene_hierarchy_get(scene), "Sphere");
        orvGroup_item* ground = ops_find_item(orv_scene_hierarchy_get(scene), "Ground");
        QVERIFY(sphere && sphere->object() && ground && ground->object());
        QCOMPARE(orv_object_render_layer_set(scene, sphere->object()->id, 3), 0);
        QCOMPARE(orv_object_render_layer_set(scene, ground->object()->id, 7), 0);
        const char* names[] = {"../Sphere"};
        QCOMPARE(orv_rt_opt_store(api->realtime_renderer()->options, orv_rt_opt_key_find("render_layer_names"), names, 1), 0);
        QDir folder(out.filePath("layers"));
        QVERIFY(QDir().mkpath(folder.path()));
        orvRT_render_job job = still_job(folder.path(), "car.png", Png, 80, 60);
        job.render_layers = job.clown_pass = true;
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
                 QStringList({"car.png", "car___Sphere.png", "car_clown.png", "car_layer1.png"}));
        orvImage* sphereLayer = load(*api, "layers/car___Sphere.png");
        orvImage* groundLayer = load(*api, "layers/car_layer1.png");
        orvImage* clown = load(*api, "layers/car_clown.png");
        QVERIFY(sphereLayer && groundLayer && clown);
        QCOMPARE(sphereLayer->channels, 4);
        int sphereCover = 0, groundCover = 0, both = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool a = pixel(sphereLayer, x, y)[3] > 0.99f, b = pixel(groundLayer, x, y)[3] > 0.99f;
                sphereCover += a;
                groundCover += b;
                both += a && b;
            }
        QVERIFY(sphereCover > 20);
        QVERIFY(groundCover > 20);
        QCOMPARE(both, 0);
        for (orvImage* image : {sphereLayer, groundLayer, clown}) orv_image_free(scene, image, true);
    }

    // A time limit ends the render at the first pass past it, whatever the sample count.
    // A loaded machine makes every pass slower, so "one pass past the limit" is measured in
    // passes of this render: the processor time of a pass (which the load does not change;
    // the threads wait at their barriers without spinning) tells how many passes the limited
    // render made, and so how long each of them took.
    void timeLimit()
    {
        auto api = startup.start();
        QVERIFY(api);
        const auto processorSeconds = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
        };
        orvRT_render_job job = still_job(out.path(), "limit.png", Png, 200, 150);
        // Renders of 1 and 5 passes: the difference is four passes without the set-up.
        const auto processorTimeOf = [&](int samples, float limit) {
            job.samples = samples;
            job.max_time = limit;
            const double start = processorSeconds();
            const int rendered = api->render_image(&job);
            return rendered == 1 ? processorSeconds() - start : -1.0;
        };
        const double one = processorTimeOf(1, 0.0f), five = processorTimeOf(5, 0.0f);
        QVERIFY(one > 0.0 && five > 0.0);
        const double perPass = std::max((five - one) / 4.0, 1e-6), setUp = std::max(one - perPass, 0.0);

        QElapsedTimer timer;
        timer.start();
        Sample_watch watch;
        const double limited = processorTimeOf(256, 1.0f);
        const double elapsed = timer.elapsed() / 1000.0;
        QVERIFY(limited > 0.0);
        const double passes = std::max(1.0, (limited - setUp) / perPass);
        qInfo("time limit: %.2f s in about %.1f passes", elapsed, passes);
        QVERIFY2(elapsed >= 1.0, qPrintable(QString::number(elapsed)));
        QVERIFY2(passes < 255.0, qPrintable(QString("%1 passes").arg(passes)));
        QVERIFY(QFile::exists(out.filePath("limit.png")));
        // The log tells the passes the limited render made, whole ones only.
        const Pass_line line = last_pass_line(log);
        QVERIFY2(line.passes >= 1 && line.passes < 256, qPrintable(QString::number(line.passes)));
        // It counts the samples every pixel took; once the noise is known they follow it.
        QCOMPARE(watch.reported, watch.total);
        QCOMPARE(line.samples, watch.total);
        if (!watch.rates) QCOMPARE(line.samples, 200.0 * 150.0 * line.passes);
        // The pass before the last one ended before the limit (one more pass of slack, and
        // the monitor's look every 100 ms). The sampler's own time counts, from its first
        // pass: on a loaded machine the scene's set-up alone can take longer than the slack.
        const double secondsPerPass = line.seconds / line.passes;
        qInfo("the sampler: %.2f s in %d passes", line.seconds, line.passes);
        QVERIFY2(line.seconds - 2.0 * secondsPerPass < 1.0 + 0.35,
                 qPrintable(QString("%1 s in %2 passes").arg(line.seconds).arg(line.passes)));
    }

    // Every positive sample count is rendered as that many passes (no cap), and the log
    // says how many passes were made, how many samples they took and how fast.
    void passesAsAsked_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("1") << 1;
        QTest::newRow("257") << 257;
        QTest::newRow("1000") << 1000;
    }
    void passesAsAsked()
    {
        QFETCH(int, samples);
        auto api = startup.start();
        QVERIFY(api);
        orvRT_render_job job = still_job(out.path(), "passes.png", Png, 16, 16);
        job.samples = samples;
        log.clear();
        Sample_watch watch;
        QCOMPARE(api->render_image(&job), 1);
        const Pass_line line = last_pass_line(log);
        QCOMPARE(line.passes, samples);
        // The first passes trace each of the 256 pixels once; then the samples follow the
        // noise, and the log counts what every pixel took.
        QCOMPARE(line.samples, watch.total);
        if (samples == 1) QCOMPARE(line.samples, 256.0);
        else QVERIFY(watch.rates);
        QVERIFY2(watch.fewest >= float(std::min(samples, 4)), qPrintable(QString::number(watch.fewest)));
        QVERIFY(line.rate > 0.0);
    }

    // Rows go to whichever thread is free, so a pixel's samples must not depend on the
    // thread that traces them: one thread and several make the same image, bit for bit.
    void threadsDoNotChangeThePicture()
    {
        auto api = startup.start();
        QVERIFY(api);
        const auto render = [&](int threads, const QString& name) -> std::vector<float> {
            orvRT_render_job job = still_job(out.path(), name, Exr, 48, 32);
            job.samples = 260;   // past the offset table's 256 entries too
            job.threads = threads;
            job.gi_cache_off = true;
            if (api->render_image(&job) != 1) return {};
            orvImage* image = load(*api, name);
            if (!image) return {};
            std::vector<float> v;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    for (int k = 0; k < 3; ++k) v.push_back(pixel(image, x, y)[k]);
            orv_image_free(api->get_scene(), image, true);
            return v;
        };
        const std::vector<float> one = render(1, "one.exr"), several = render(4, "several.exr");
        QVERIFY(!one.empty());
        QCOMPARE(several.size(), one.size());
        int differing = 0;
        for (std::size_t i = 0; i < one.size(); ++i) differing += one[i] != several[i];
        QCOMPARE(differing, 0);
        // Not a blank picture that would match whatever the threads did.
        QVERIFY(*std::max_element(one.begin(), one.end()) > *std::min_element(one.begin(), one.end()));
    }

    // A render thread that cannot start leaves the image to those that did: one warning, and
    // the picture of a render with one thread, bit for bit. A count above the processors is
    // lowered to them, with a warning.
    void threadThatCannotStartLeavesTheImageToTheOthers()
    {
        const int processors = orv_processor_count();
        if (processors < 2) QSKIP("one processor: a single render thread is all there is");
        auto api = startup.start();
        QVERIFY(api);
        const auto render = [&](int threads, const QString& name) -> std::vector<float> {
            orvRT_render_job job = still_job(out.path(), name, Exr, 48, 32);
            job.samples = 6;
            job.threads = threads;
            job.gi_cache_off = true;
            if (api->render_image(&job) != 1) return {};
            orvImage* image = load(*api, name);
            if (!image) return {};
            std::vector<float> v;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    for (int k = 0; k < 3; ++k) v.push_back(pixel(image, x, y)[k]);
            orv_image_free(api->get_scene(), image, true);
            return v;
        };
        const std::vector<float> one = render(1, "alone.exr");
        QVERIFY(!one.empty());

        static std::atomic<int> starts{0};
        starts = 0;
        orvRT_progressive_thread_starter = [](int (*function)(void*), void* argument, std::uint64_t* handle, int flags) {
            if (++starts == 3) return int(ORV_ERR_FAILED);
            return orv_thread_start(function, argument, handle, flags);
        };
        log.clear();
        const std::vector<float> fewer = render(processors * 1000, "fewer.exr");
        orvRT_progressive_thread_starter = orv_thread_start;
        QCOMPARE(starts.load(), processors >= 3 ? 3 : processors);
        const QString lowered = QString("%1 rendering threads asked for, more than the %2 processors of this "
                                        "computer: using %2\n").arg(processors * 1000).arg(processors);
        QCOMPARE(log.count(lowered.toStdString()), 1);
        if (processors >= 3) {
            QCOMPARE(log.count("Creating extra rendering thread 3 failed\n"), 1);
            QCOMPARE(log.count(QString("Rendering with 2 of %1 threads\n").arg(processors).toStdString()), 1);
        }
        QCOMPARE(fewer.size(), one.size());
        QVERIFY(fewer == one);
    }

    // A vertical edge between a white card and a black background, rendered in many passes,
    // takes the profile of the pixel filter: each pixel is the share of its filter's weight
    // that falls on the card. A wider filter spreads the edge over more pixels, as the
    // filter's own distribution says.
    void filterShapesAnEdge_data()
    {
        QTest::addColumn<float>("width");
        QTest::newRow("1.5 pixels") << 1.5f;
        QTest::newRow("3 pixels") << 3.0f;
                QTest::newRow("7 pixels") << 7.0f;
    }
    void filterShapesAnEdge()
    {
        QFETCH(float, width);
        auto api = startup.start(QByteArray(PRISMEL_SOURCE_DIR "/tests/engine_offline/edge.bip"));
        QVERIFY(api);
        orvRT_render_job job = still_job(out.path(), "edge.exr", Exr, 64, 8);
        job.samples = 255;
        job.pixel_blur = width;
        QCOMPARE(api->render_image(&job), 1);
        orvImage* image = load(*api, "edge.exr");
        QVERIFY(image);
        const int y = 4;
        std::vector<double> profile;
        for (int x = 0; x < image->width; ++x) profile.push_back(pixel(image, x, y)[0]);
        orv_image_free(api->get_scene(), image, true);
        // Where the profile crosses one half is near the edge; the edge is then placed where
        // the filter's profile fits best (the card's edge need not fall on a pixel's side).
        double guess = -1.0;
        for (int x = 0; x + 1 < int(profile.size()); ++x)
            if (profile[x] >= 0.5 && profile[x + 1] < 0.5) guess = x + 0.5 + (profile[x] - 0.5) / (profile[x] - profile[x + 1]);
        QVERIFY2(guess > 16.0 && guess < 48.0, qPrintable(QString::number(guess)));
        // The pixel's centre at x + 0.5 sees the card wherever its filter reaches left of
        // the edge.
        const auto misfit = [&](double edge) {
            double worst = 0.0;
            for (int x = 0; x < int(profile.size()); ++x)
                worst = std::max(worst, std::fabs(profile[x] - gauss_filter_cdf(width, edge - (x + 0.5))));
            return worst;
        };
        double worst = 1.0;
        for (double edge = guess - 1.0; edge <= guess + 1.0; edge += 0.005) worst = std::min(worst, misfit(edge));
        QVERIFY2(worst < 0.03, qPrintable(QString("profile off by %1 at width %2").arg(worst).arg(width)));
    }

    // The environment's light map is built when the environment changes, not for every
    // final render: what the set-up built is what the render's passes use.
    void environmentBuiltOncePerChange()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvScene* scene = api->get_scene();
        orvCamera* camera = orv_camera_get(scene);
        QVERIFY(camera && camera->environment);
        orvShader* environment = camera->environment;
        orvRT_render_job job = still_job(out.path(), "env.png", Png, 32, 24);
        job.samples = 2;
        // The first render may have to build the map the start-up left unbuilt: once.
        std::uint64_t before = orv_env_map_build_count();
        QCOMPARE(api->render_image(&job), 1);
        QVERIFY(orv_env_map_build_count() - before <= 1);
        before = orv_env_map_build_count();
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(0));

        // A new image through the environment's own code: one build, and the renders after
        // it use that map.
        before = orv_env_map_build_count();
        const QByteArray sky = PRISMEL_BINARY_DIR "/share/prismel/environments/Sky 2k.hdr";
        const QByteArray studio = PRISMEL_BINARY_DIR "/share/prismel/environments/Studio 256.hdr";
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_SET_IMAGE_NAME, const_cast<char*>(sky.constData())), 1);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(1));
        const char* name = nullptr;
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_NAME, &name), 1);
        QCOMPARE(QByteArray(name), sky);

        // A parameter written behind the environment's back (as a scene file would): the
        // next render's exit finds the change and the map is built once more.
        before = orv_env_map_build_count();
        const int image = orv_shader_value_index(environment, "image");
        QVERIFY(image >= 0);
        QCOMPARE(orv_shader_parameter_store(environment, image, ORV_TYPE_TEXT, studio.constData()), 0);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(1));
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_NAME, &name), 1);
        QCOMPARE(QByteArray(name), studio);

        // The image it shows, named again (the set-up and the view's first commands each do):
        // nothing is read or built, and the renders still see it.
        before = orv_env_map_build_count();
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_SET_IMAGE_NAME, const_cast<char*>(studio.constData())), 1);
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_PATH, const_cast<char*>(studio.constData())), 1);
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(0));
        // Read again on request: from the file, built once.
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_RELOAD_IMAGE, nullptr), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(1));
        // Another image after it is taken as before.
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_SET_IMAGE_NAME, const_cast<char*>(sky.constData())), 1);
        QCOMPARE(orv_env_map_build_count() - before, std::uint64_t(2));
        QCOMPARE(orv_call_info_shader(nullptr, environment, ORV_ENV_IMAGE_NAME, &name), 1);
        QCOMPARE(QByteArray(name), sky);
    }

    // Images wider than 10000 pixels render in engine tiles: every tile reaches the file.
    // The time limit, which cannot end tiles that have not started, is refused with a word.
    void wideImageRendersInTiles()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvRT_render_job job = still_job(out.path(), "wide.png", Png, 10016, 16);
        job.samples = 1;
        job.max_time = 30.0f;
        log.texts.clear();
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(log.count("The time limit does not apply to images rendered in tiles\n"), 1);
        orvImage* image = load(*api, "wide.png");
        QVERIFY(image);
        QCOMPARE(image->width, 10016);
        QCOMPARE(image->height, 16);
        for (int x0 = 0; x0 < image->width; x0 += 16) {
            double sum = 0.0;
            for (int y = 0; y < 16; ++y)
                for (int x = x0; x < x0 + 16; ++x) sum += pixel(image, x, y)[0] + pixel(image, x, y)[1];
            QVERIFY2(sum > 0.0, qPrintable(QString("tile at column %1 is black").arg(x0)));
        }
        orv_image_free(api->get_scene(), image, true);
    }

    // Patterns and names from scene files are never formats: a still takes the name as it
    // is, an animation without a number writes one file and says so.
    void hostileNames_data()
    {
        QTest::addColumn<bool>("animation");
        QTest::newRow("still") << false;
        QTest::newRow("animation") << true;
    }
    void hostileNames()
    {
        QFETCH(bool, animation);
        auto api = startup.start();
        QVERIFY(api);
        QDir folder(out.filePath(animation ? "hostile_animation" : "hostile_still"));
        QVERIFY(QDir().mkpath(folder.path()));
        orvRT_render_job job = still_job(folder.path(), "%s%n.png", Png, 24, 16);
        job.samples = 1;
        if (animation) {
            job.animation = true;
            job.frame_pattern = "%s%n.png";
            job.first_frame = 0;
            job.last_frame = 1;
        }
        log.texts.clear();
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(folder.entryList(QDir::Files), QStringList({"%s%n.png"}));
        if (animation)
            QCOMPARE(log.count("The frame file pattern \"%s%n.png\" has no frame number: every frame is written to "
                               "the same file\n"),
                     1);
    }

    // The preview cycle beside the running loop: a sphere in the material fills the middle
    // of the RGBA buffer, the sky its corners; afterwards the loop renders the scene as before.
    void materialPreview()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvScene* scene = api->get_scene();
        orvRT_renderer* r = api->realtime_renderer();
        QVERIFY(api->start_rendering());
        QVERIFY(wait_for_frame(r, 10000));
        orvRT_pick before{};
        QVERIFY(api->pick(400, 300, &before));
        const orvCamera* camera = orv_camera_get(scene);
        double position[3];
        std::memcpy(position, camera->position, sizeof position);
        orvOptions* o = orv_options_get(scene);
        const int width = o->width, height = o->height;
        const int subpixels = o->subpixels, margin = o->filter_margin;

        api->begin_material_preview(1);
        QCOMPARE(int(r->parked.load()), 1);
        QCOMPARE(o->samples, 4);
        QCOMPARE(QByteArray(o->filter), QByteArray("box"));
        // The preview's sampler takes one ray per subpixel: four samples are 2 x 2 of them,
        // with one subpixel of margin for the filter 1.5 pixels wide.
        QCOMPARE(o->subpixels, 2);
        QCOMPARE(o->filter_margin, 1);
        orvMaterial* material = orv_material_from_index(scene, 0);
        QVERIFY(material);
        std::vector<unsigned char> rgba(32 * 32 * 4, 7);
        api->render_material_preview(material, 32, 32, rgba.data());
        api->end_material_preview();

        auto at = [&](int x, int y) { return &rgba[(std::size_t(y) * 32 + x) * 4]; };
        QCOMPARE(int(at(16, 16)[3]), 255);
        QVERIFY(at(16, 16)[0] + at(16, 16)[1] + at(16, 16)[2] > 0);
        for (int corner : {0, 31}) QCOMPARE(int(at(corner, corner)[3]), 0);

        QCOMPARE(int(r->hold.load()), 0);
        QVERIFY(wait_for_frame(r, 10000));
        QCOMPARE(o->width, width);
        QCOMPARE(o->height, height);
        QCOMPARE(o->subpixels, subpixels);
        QCOMPARE(o->filter_margin, margin);
        for (int k = 0; k < 3; ++k) QCOMPARE(camera->position[k], position[k]);
        orvRT_pick after{};
        QVERIFY(api->pick(400, 300, &after));
        QCOMPARE(after.object_id, before.object_id);
        QVERIFY(std::fabs(after.distance - before.distance) < 1e-6);
        api->stop_rendering();
    }
};

QTEST_GUILESS_MAIN(TestOfflineRender)
#include "test_offline_render.moc"

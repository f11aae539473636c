// The offline pipeline's rules, seen from a probe sampler put in place of the final-render
// sampler: what the engine options hold while an image renders, what comes back afterwards,
// the fallback when the final renderer is missing, and a stop in the middle of an animation.
#include <QtTest>

#include <cstring>
#include <vector>

#include <orv/orvrender.h>

#include "../engine_ops/ops_fixture.h"
#include "engine/orvRT_render_job.h"

namespace {

// Notes the options of every image it is asked for; stops at one frame when told to.
struct Probe final : orvImage_sampler {
    // A copy by value of the option fields the tests check. The engine puts its real-time values
    // back after a render, so reading the options later would show those instead.
    struct Seen {
        int width, height, samples, block_size, frame, region[4];
        float feature_size, filter_width, ray_offset, time_limit;
        int trace_level, indirect_level;
        char filter[16];
    };
    // One entry per call of render, in call order: its size is the number of images rendered, and
    // its last entry is the image rendered last.
    std::vector<Seen> seen;
    // The default of -1 matches none of the frames 0 to 9 that the animation here renders.
    int stop_at_frame = -1;
    const char* name() override { return "probe"; }
    // Draws nothing: it only copies the options as they stand at the moment of the call. It
    // returns 0 for a finished image and 1 after asking for a stop.
    int render(orvScene* scene) override
    {
        const orvOptions* o = orv_options_get(scene);
        Seen s{};
        s.width = o->width;
        s.height = o->height;
        s.samples = o->samples;
        s.block_size = o->block_size;
        s.frame = o->frame;
        // The size is that of the copy, so the array in Seen must not be longer than the one in
        // the options.
        std::memcpy(s.region, o->region, sizeof s.region);
        s.feature_size = o->feature_size;
        s.filter_width = o->filter_width;
        s.ray_offset = o->ray_offset;
        s.time_limit = o->time_limit;
        s.trace_level = o->trace_level[0];
        s.indirect_level = o->trace_level[1];
        std::memcpy(s.filter, o->filter, sizeof s.filter);
        // Stored before the stop is considered, so the frame that stops is counted too: a stop at
        // frame 4 leaves five entries, 0 to 4.
        seen.push_back(s);
        if (o->animation_in_progress && o->frame == stop_at_frame) {
            orv_stop_request(scene);
            return 1;
        }
        return 0;
    }
};

constexpr int NO_FILE = 4;   // an image format without a file driver

// The job the tests start from: a 40 x 30 still with 4 samples. Tests that look for files on disk
// must replace the image format and set a folder.
orvRT_render_job probe_job()
{
    orvRT_render_job job;
    job.output_file = "probe";
    job.image_format = NO_FILE;
    job.width = 40;
    job.height = 30;
    job.samples = 4;
    job.turntable = true;
    return job;
}

}  // namespace

// Each test starts its own engine, but the message log is shared by all of them, so a test that
// counts messages empties it just before its render.
class TestOfflinePipeline : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    OpsStartup startup;

    // The probe renders whatever final renderer the pipeline picks.
    static void install(orvRT_local_api& api, Probe* probe)
    {
        orvRT_renderer* r = api.realtime_renderer();
        // The probe goes in under every one of these names, so a test sees the image whichever of
        // them the job's settings lead to. The real-time renderer's own fast part is passed along
        // with it.
        for (const char* name : {"rtrt_advanced_render", "rtrt_advanced_render_sharp_shadows", "rtrt_realtime_render",
                                 "rtrt_realtime_render_direct"})
            orv_add_renderer(api.get_scene(), name, r->fast, probe);
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
    }
    // The log is a member of this object, so the engine must let go of it before the object is
    // destroyed.
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    // The feature size in these rows is 2.0 divided by the anti-aliasing in effect: 2.0 at 1, and
    // 0.2 at 10.
    void optionsWhileRendering_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("antiAliasing");
        QTest::addColumn<float>("filterSize");
        QTest::addColumn<bool>("realtime");
        QTest::addColumn<int>("maxFrames");
        QTest::addColumn<int>("expectedSamples");
        QTest::addColumn<float>("expectedFeatureSize");
        QTest::addColumn<float>("expectedFilterWidth");
        QTest::addColumn<float>("expectedRayOffset");
        QTest::newRow("plain") << 4 << 1 << 1.5f << false << 0 << 4 << 2.0f << 1.5f << 1.0f;
        QTest::newRow("1000 samples stay 1000") << 1000 << 1 << 1.5f << false << 0 << 1000 << 2.0f << 1.5f << 1.0f;
        // Without the limit of 10 the feature size would be 2.0 / 40 = 0.05. The 4 samples asked
        // for are too few at this level and become 25.
        QTest::newRow("anti-aliasing 40 is 10 and raises samples to 25")
            << 4 << 40 << 1.5f << false << 0 << 25 << 0.2f << 1.5f << 1.0f;
        QTest::newRow("filter 0.5 is 1.0") << 4 << 1 << 0.5f << false << 0 << 4 << 2.0f << 1.0f << 1.0f;
        // The 1000 samples are ignored in favour of max_samples, 12, and the ray offset is 0.2,
        // the value the real-time settings have, not the 1.0 of the other rows.
        QTest::newRow("real-time renderer takes its frame count")
            << 1000 << 1 << 1.5f << true << 12 << 12 << 2.0f << 1.5f << 0.2f;
    }
    void optionsWhileRendering()
    {
        QFETCH(int, samples);
        QFETCH(int, antiAliasing);
        QFETCH(float, filterSize);
        QFETCH(bool, realtime);
        QFETCH(int, maxFrames);
        QFETCH(int, expectedSamples);
        QFETCH(float, expectedFeatureSize);
        QFETCH(float, expectedFilterWidth);
        QFETCH(float, expectedRayOffset);
        auto api = startup.start();
        QVERIFY(api);
        Probe probe;
        install(*api, &probe);
        orvOptions* o = orv_options_get(api->get_scene());
        // Kept from before the render, to be compared once it has returned.
        const int width = o->width, height = o->height, threads = o->thread_count;

        orvRT_render_job job = probe_job();
        job.samples = samples;
        job.anti_aliasing = antiAliasing;
        job.pixel_blur = filterSize;
        job.progressive = realtime;
        job.max_samples = maxFrames;
        job.region_enabled = true;
        job.region_left = 2;
        job.region_top = 3;
        job.region_right = 20;
        job.region_bottom = 25;
        log.texts.clear();
        QCOMPARE(api->render_image(&job), 1);
        // A failed QCOMPARE leaves the function, so front() below is not reached on an empty list.
        QCOMPARE(int(probe.seen.size()), 1);
        const Probe::Seen& s = probe.seen.front();
        QCOMPARE(s.width, 40);
        QCOMPARE(s.height, 30);
        QCOMPARE(s.samples, expectedSamples);
        QCOMPARE(s.feature_size, expectedFeatureSize);
        QCOMPARE(s.filter_width, expectedFilterWidth);
        QCOMPARE(s.ray_offset, expectedRayOffset);
        QCOMPARE(QByteArray(s.filter), QByteArray("gauss"));
        QCOMPARE(s.block_size, 16);
        // The region is held as left, top, right, bottom: the first and last sides, 2 and 25, are
        // checked.
        QCOMPARE(s.region[0], 2);
        QCOMPARE(s.region[3], 25);
        QCOMPARE(log.count("Cannot use a filter size smaller than 1.0 (using 1.0)\n"), filterSize < 1.0f ? 1 : 0);

        // The real-time settings are back, and so is the real-time renderer.
        QCOMPARE(o->width, width);
        QCOMPARE(o->height, height);
        QCOMPARE(o->thread_count, threads);
        QCOMPARE(o->samples, 1);
        QCOMPARE(o->ray_offset, 0.2f);
        // The job's region must not outlast the render: -1 on all four sides is the state without
        // one.
        for (int side : o->region) QCOMPARE(side, -1);
        QVERIFY(orv_get_image_sampler(api->get_scene()) == api->realtime_renderer()->sampler);
    }

    // Background and queue jobs are handed over to the render thread, which writes the job
    // file; a store-only job is only kept. None of them renders here.
    void handOver_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("queue");
        QTest::addColumn<bool>("storeOnly");
        QTest::addColumn<QString>("jobFile");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("path");
        QTest::newRow("background, no scene path") << true << false << false << "" << int(ORV_CMD_BACKGROUND_RENDER)
                                                    << "/renders/car.jpg.ext";
        QTest::newRow("queue with its own scene path")
            << false << true << false << "/jobs/car.bip" << int(ORV_CMD_QUEUE_RENDER) << "/jobs/car.bip";
        // Code 0 stands for no queued command; the path of this row is not compared.
        QTest::newRow("store only") << true << false << true << "" << 0 << "";
    }
    void handOver()
    {
        QFETCH(bool, background);
        QFETCH(bool, queue);
        QFETCH(bool, storeOnly);
        QFETCH(QString, jobFile);
        QFETCH(int, code);
        QFETCH(QString, path);
        auto api = startup.start();
        QVERIFY(api);
        Probe probe;
        install(*api, &probe);
        orvRT_renderer* r = api->realtime_renderer();
        orvRT_render_job job = probe_job();
        job.output_folder = "/renders";
        job.output_file = "car.jpg";
        job.background = background;
        job.queue = queue;
        job.settings_only = storeOnly;
        job.job_file = jobFile.toStdString();
        QCOMPARE(api->render_image(&job), 1);
        QVERIFY(probe.seen.empty());
        // The output path is built from folder and file in all three rows, also when the job is
        // only stored.
        QCOMPARE(QByteArray(r->output_path.c_str()), QByteArray("/renders/car.jpg"));
        // Both kinds are added up, so a job queued twice, or once as each kind, fails as well.
        QCOMPARE(ops_queued(r, ORV_CMD_BACKGROUND_RENDER) + ops_queued(r, ORV_CMD_QUEUE_RENDER), code ? 1 : 0);
        // With nothing queued by this job, the end of the list holds no command of its own to look
        // at.
        if (!code) return;
        QCOMPARE(r->list_a.tail->code, code);
        QCOMPARE(QString(r->list_a.tail->as<orvRT_payload_text>().text), path);
        QCOMPARE(int(r->saving.load()), 1);
    }

    // A direct render renders at once into the output it was set up with: the record it
    // comes with does not rebuild the output path.
    void directRenderKeepsItsOutput()
    {
        auto api = startup.start();
        QVERIFY(api);
        Probe probe;
        install(*api, &probe);
        QTemporaryDir folder;
        orvRT_render_job stored = probe_job();
        stored.image_format = Png;
        stored.output_folder = QFile::encodeName(folder.path()).toStdString();
        stored.output_file = "kept.png";
        QVERIFY(api->set_render_job(&stored));
        // Differs from the stored job in the file name and the direct flag only, so the file found
        // in the folder tells which record set the output path.
        orvRT_render_job direct = stored;
        direct.output_file = "other.png";
        direct.direct_render = true;
        QCOMPARE(api->render_image(&direct), 1);
        QCOMPARE(int(probe.seen.size()), 1);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"kept.png"}));
    }

    // Without the final renderer the image falls back to the global-illumination module.
    void missingRendererFallsBack()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvRT_renderer* r = api->realtime_renderer();
        // A null sampler under this name makes the final renderer unavailable for this job. No
        // probe is installed, so the fallback really renders.
        orv_add_renderer(api->get_scene(), "rtrt_advanced_render_sharp_shadows", r->fast, nullptr);
        orvRT_render_job job = probe_job();
        job.samples = 1;
        log.texts.clear();
        QCOMPARE(api->render_image(&job), 1);
        QCOMPARE(log.count("Could not install offline rendering module\n"), 1);
        // This message would mean that the fallback was missing too.
        QCOMPARE(log.count("Missing default rendering module (cannot render)\n"), 0);
    }

    // A stop in frame 4 ends the animation there: no later frame renders, frame 4 is not
    // saved, and the render says it did not finish.
    void stopInTheMiddleOfAnAnimation()
    {
        auto api = startup.start();
        QVERIFY(api);
        Probe probe;
        probe.stop_at_frame = 4;
        install(*api, &probe);
        QTemporaryDir folder;
        orvRT_render_job job = probe_job();
        job.image_format = Png;
        job.output_folder = QFile::encodeName(folder.path()).toStdString();
        job.animation = true;
        job.frame_pattern = "f%d.png";
        job.frame_count = 10;
        job.first_frame = 0;
        job.last_frame = 9;
        QCOMPARE(api->render_image(&job), 0);
        QCOMPARE(int(probe.seen.size()), 5);
        QCOMPARE(probe.seen.back().frame, 4);
        // Sorted by name, since the comparison depends on order. Frame 4 was rendered but has no
        // file.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
                 QStringList({"f0.png", "f1.png", "f2.png", "f3.png"}));
        // The stop request is used up by the render it ended and does not stay set on the scene.
        QVERIFY(!orv_stop_requested(api->get_scene()));
    }
};

QTEST_GUILESS_MAIN(TestOfflinePipeline)
#include "test_offline_pipeline.moc"

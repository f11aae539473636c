// The real-time render threads over the start-up scene: frames converge, the gate and the
// barriers hold with any number of threads, park and unpark through the renderer's
// handshake, stereo shifts the camera and back, and stopping is idempotent.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <string>
#include <cmath>
#include <mutex>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_renderer.h"

namespace {

// Between frames: counts them and keeps copies of the accumulation at the passes wanted.
struct Frame_probe {
    orvRT_framebuffer* fb = nullptr;
    // Written on a render thread inside between() and polled from the test's thread, hence
    // atomics.
    std::atomic<int> frames{0}, last_pass{0};
    std::vector<int> wanted;
    std::mutex mutex;
    // One slot per entry of wanted, in the same order; an empty slot means that pass has not been
    // seen yet.
    std::vector<std::vector<float>> kept;
    // restart_once is a one-shot request set by the test. first_passes counts frames that finished
    // as pass 1, so it tells how many accumulations have begun.
    std::atomic<int> restart_once{0}, first_passes{0};

    // Installed as the framebuffer's between_frames hook, with the probe as context. The return
    // value asks for a restart of the accumulation: true makes the next frame pass 1 again.
    static bool between(void* context, orvScene*, orvRay*, int pass, bool*)
    {
        auto* p = static_cast<Frame_probe*>(context);
        orvRT_framebuffer& fb = *p->fb;
        (void)pass;
        // The first call comes before any frame: nothing is published then.
        orvRT_frame frame;
        // This early return comes before the exchange below, so a restart asked for before the
        // first frame stays pending instead of being lost.
        if (!fb.fetch_frame(&frame)) return false;
        const int finished = frame.pass;
        if (finished == 1) p->first_passes.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            // Only the first frame that finishes a wanted pass is copied: a filled slot is left
            // alone, even if a restart brings the same pass number round again. The copy is 3
            // floats per pixel.
            for (std::size_t i = 0; i < p->wanted.size(); ++i)
                if (p->wanted[i] == finished && p->kept[i].empty())
                    p->kept[i].assign(fb.accumulation, fb.accumulation + 3 * fb.image_width * fb.image_height);
        }
        // Stored after the copies and before the frame count, so a test that sees the count rise
        // also finds the copies and the pass of that frame.
        p->last_pass.store(finished);
        p->frames.fetch_add(1);
        // The exchange clears the request as it reads it, so one store(1) causes one restart
        // rather than one after each frame.
        return p->restart_once.exchange(0) != 0;
    }
    // Takes no lock, so it has to be called before the threads start. It also drops copies kept
    // earlier.
    void want(std::vector<int> passes)
    {
        wanted = std::move(passes);
        kept.assign(wanted.size(), {});
    }
    // Takes the mutex because the render threads may be filling a slot while the test polls. With
    // nothing wanted it is true at once.
    bool all_kept()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& k : kept)
            if (k.empty()) return false;
        return true;
    }
};

// Keeps the engine's warnings and information lines.
struct Message_log final : orvMessages {
    std::mutex mutex;
    std::vector<std::string> texts;
    // Locked because messages may arrive from render threads while the test thread counts them.
    void add(const char* text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.emplace_back(text);
    }
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char* t) override { add(t); }
    void info(const char* t) override { add(t); }
    void warning(const char* t) override { add(t); }
    void error(const char* t) override { add(t); }
    void critical(const char* t) override { add(t); }
    void fatal(const char* t) override { add(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
    // Matches whole texts, so the trailing newline belongs to the search. The log is not emptied
    // between tests: a count covers the whole run so far.
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(texts.begin(), texts.end(), text));
    }
};

// Fails to start the render thread whose index is failing_index.
std::int64_t failing_index = -1;
// Stands in for the framebuffer's thread_starter. It refuses before anything is created, so the
// failed index leaves no thread and no handle behind; other indices go to the real start.
int failing_starter(orvThread_function function, void* record, std::uint64_t* handle, int flags)
{
    if (static_cast<orvRT_thread*>(record)->index == failing_index) return ORV_ERR_FAILED;
    return orv_thread_start(function, record, handle, flags);
}

// Mean absolute difference per float. b must be at least as long as a, and a must not be empty, or
// the division is 0 / 0.
double mean_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

}  // namespace

// One engine, scene and message log serve all the tests, so each test sets its own size and thread
// count first, and has to leave the scene without running threads, a pending stop or a shifted
// camera.
class TestRenderThreads : public QObject {
    Q_OBJECT

    orvEngine* engine = nullptr;
    orvScene* scene = nullptr;
    Message_log log;

    // Called before the framebuffer is built and started, while no render thread is using the
    // options.
    void setSize(int w, int h, int threads)
    {
        orvOptions* o = orv_options_get(scene);
        o->width = w;
        o->height = h;
        o->thread_count = threads;
        orv_options_update(scene, o);
    }

    // The camera's eye point as the engine places it now, through a ray of its own.
    QVector<double> eyePoint()
    {
        // Well above the highest thread count used here (9), so this ray does not share a thread
        // slot with a render thread.
        const int index = 40;
        orv_scene_thread_init(scene, index);
        orvRay* ray = orv_get_primary_ray(scene, index, ORV_RAY_PRIMARY);
        ray->make_primary_ray(10, 10, 0.5, 0.5);
        // The origin is copied out before the ray is freed; the ray in turn goes before the thread
        // state it was taken from.
        QVector<double> p{ray->origin[0], ray->origin[1], ray->origin[2]};
        orv_ray_free(ray);
        orv_scene_thread_exit(scene, index);
        return p;
    }

private slots:
    void initTestCase()
    {
        // Registered before the engine starts, so that messages from its start and from loading
        // the scene are logged too.
        orv_register_messages_class(&log);
        engine = orv_init(0);
        QVERIFY(engine);
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
        orvRender* render = orv_get_render(engine);
        scene = render->scene();
        QVERIFY(render->read(PRISMEL_SOURCE_DIR "/res/startup.bip", nullptr));
        QVERIFY(render->setup());
        QVERIFY(render->initialise());
    }
    void cleanupTestCase()
    {
        // The engine ends while the log is still registered; the log is taken away only when
        // nothing is left to write to it.
        QCOMPARE(orv_exit(engine, 0), 0);
        orv_register_messages_class(nullptr);
    }

    void framesConverge_data()
    {
        QTest::addColumn<bool>("interleaved");
        QTest::addColumn<int>("threads");
        QTest::newRow("plain, 3 threads") << false << 3;
        QTest::newRow("interleaved, 9 threads") << true << 9;
    }
    void framesConverge()
    {
        QFETCH(bool, interleaved);
        QFETCH(int, threads);
        setSize(96, 64, threads);
        orvRT_framebuffer fb(scene);
        Frame_probe probe;
        probe.fb = &fb;
        // Both cases compare the same amounts of sampling: plain keeps passes 4, 8, 16 and 32;
        // interleaved keeps 64, 128, 256 and 512, which at 16 passes per sample are again 4, 8, 16
        // and 32 samples.
        const int n = interleaved ? 64 : 4;   // interleaved: 16 passes per sample
        probe.want({n, 2 * n, 4 * n, 8 * n});
        fb.between_frames = &Frame_probe::between;
        fb.between_frames_context = &probe;
        fb.set_interleaved(interleaved);
        QCOMPARE(fb.start_threads(scene), 0);
        QCOMPARE(fb.thread_count(), threads);
        QTRY_VERIFY_WITH_TIMEOUT(probe.all_kept(), 60000);
        // With the threads stopped, the kept copies can be read below without the probe's mutex.
        fb.stop_threads(scene);
        QVERIFY(fb.stopped.load());
        // Each doubling of the samples should change the image less than the one before, so the
        // step from 4n to 8n has to be smaller than the step from n to 2n.
        const double first = mean_difference(probe.kept[0], probe.kept[1]);
        const double later = mean_difference(probe.kept[2], probe.kept[3]);
        qInfo("mean difference n..2n %.5f, 4n..8n %.5f", first, later);
        QVERIFY(first > 0.0);
        QVERIFY(later < first);
        // The published frame carries the size it was rendered at.
        orvRT_frame frame;
        QVERIFY(fb.fetch_frame(&frame));
        QCOMPARE(frame.width, 96);
        QCOMPARE(frame.height, 64);
        QVERIFY(frame.display);
    }

    void restartBeginsANewAccumulation()
    {
        setSize(64, 32, 2);
        orvRT_framebuffer fb(scene);
        Frame_probe probe;
        probe.fb = &fb;
        fb.between_frames = &Frame_probe::between;
        fb.between_frames_context = &probe;
        fb.set_interleaved(true);
        QCOMPARE(fb.start_threads(scene), 0);
        // Waits until the accumulation is well under way, so that a later pass 1 can only come
        // from a restart.
        QTRY_VERIFY_WITH_TIMEOUT(probe.last_pass.load() >= 20, 30000);
        const float* before = fb.accumulation;
        probe.restart_once.store(1);
        // The start gives the first pass 1 and the restart the second. As the request is used up
        // once, the count stays at 2 and polling for equality cannot miss it.
        QTRY_VERIFY_WITH_TIMEOUT(probe.first_passes.load() == 2, 30000);
        fb.stop_threads(scene);
        QVERIFY(fb.accumulation != before);   // the finished image stays where it was shown
    }

    void parkAndUnpark()
    {
        setSize(64, 32, 4);
        // Declared before the framebuffer that points to it, so it is destroyed after it.
        orvRT_renderer renderer;
        orvRT_framebuffer fb(scene, &renderer);
        Frame_probe probe;
        probe.fb = &fb;
        fb.between_frames = &Frame_probe::between;
        fb.between_frames_context = &probe;
        QCOMPARE(fb.start_threads(scene), 0);
        QVERIFY(renderer.threads_running.load());
        QTRY_VERIFY_WITH_TIMEOUT(probe.frames.load() >= 2, 30000);

        // What the dispatcher does for a park command, then what the holder waits for.
        orv_lock(renderer.command_lock);
        // Both flags are set under one hold of the command lock, so code that takes the same lock
        // sees the request and the hold together.
        renderer.park_request.store(1);
        renderer.hold.store(1);
        orv_unlock(renderer.command_lock);
        QTRY_VERIFY_WITH_TIMEOUT(renderer.parked.load() != 0, 30000);
        // Taken once the threads are parked; the comparison after the loop shows that no further
        // frame finished meanwhile.
        const int frames = probe.frames.load();
        // Parked threads have left their engine thread state: the holder may use the engine.
        for (int i = 0; i < 4; ++i) QVERIFY(orv_tls_base(scene, i));
        QCOMPARE(probe.frames.load(), frames);

        renderer.hold.store(0);
        // Asks for at least two new frames, so the loop must go round again after the release and
        // not merely finish one frame.
        QTRY_VERIFY_WITH_TIMEOUT(probe.frames.load() > frames + 1, 30000);
        // The test never clears the request itself: the render side has to do so, or the threads
        // would park again.
        QCOMPARE(renderer.park_request.load(), std::uint8_t(0));
        QVERIFY(!fb.park.load());
        fb.stop_threads(scene);
        QVERIFY(!renderer.threads_running.load());
    }

    // The threads trace indirect light as deep as the options say; an unset level (-1) is 1,
    // so the view's indirect illumination bounces once.
    void threadsTakeTheIndirectDepth_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("depth");
        QTest::newRow("not set") << -1 << 1;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("three") << 3 << 3;
    }
    void threadsTakeTheIndirectDepth()
    {
        QFETCH(int, level);
        QFETCH(int, depth);
        setSize(32, 32, 2);
        orvRT_opt options;
        orv_rt_opt_defaults(&options);
        options.indirect_trace_level = level;
        orvRT_renderer renderer;
        renderer.options = &options;
        orvRT_framebuffer fb(scene, &renderer);
        // A value that none of the cases expects, so a match proves that the start wrote the
        // level, including the case where the depth is 0.
        orv_options_get(scene)->trace_level[1] = 77;
        QCOMPARE(fb.start_threads(scene), 0);
        // Read as soon as start_threads returns: the level must be in the options by then, not at
        // some later frame.
        const int got = orv_options_get(scene)->trace_level[1];
        fb.stop_threads(scene);
        // Released only after the stop, since running threads may still read the options through
        // the renderer.
        orv_rt_opt_release(&options);
        QCOMPARE(got, depth);
    }

    void stopWhileParkedEnds()
    {
        setSize(32, 32, 2);
        orvRT_renderer renderer;
        orvRT_framebuffer fb(scene, &renderer);
        QCOMPARE(fb.start_threads(scene), 0);
        renderer.park_request.store(1);
        renderer.hold.store(1);
        QTRY_VERIFY_WITH_TIMEOUT(renderer.parked.load() != 0, 30000);
        fb.stop_threads(scene);   // the hold is never released: the stop is the way out
        QVERIFY(fb.stopped.load());
        // The scene is shared, so a stop request left set here would reach the tests that follow.
        QVERIFY(!orv_stop_requested(scene));
    }

    void failedStartCostsAThreadNotAFrame()
    {
        // Thread 3 of 4 does not start: the gate counts the three that run, and their tiles
        // still cover the image.
        setSize(64, 64, 4);
        orvRT_framebuffer fb(scene);
        Frame_probe probe;
        probe.fb = &fb;
        probe.want({2});
        fb.between_frames = &Frame_probe::between;
        fb.between_frames_context = &probe;
        // Indices count from 0 and the messages from 1: index 2 is reported as thread 3.
        failing_index = 2;
        fb.thread_starter = failing_starter;
        QCOMPARE(fb.start_threads(scene), 0);
        QCOMPARE(fb.thread_count(), 3);
        QCOMPARE(log.count("Creating rendering thread 3 failed\n"), 1);
        // At least one rather than exactly one, because another test that runs three threads may
        // have logged the same line already.
        QVERIFY(log.count("Started 3 threads\n") >= 1);
        // Going on to four frames, beyond the kept pass 2, shows that the gate does not wait for
        // the missing thread at a later frame.
        QTRY_VERIFY_WITH_TIMEOUT(probe.frames.load() >= 4 && probe.all_kept(), 30000);
        fb.stop_threads(scene);
        std::lock_guard<std::mutex> lock(probe.mutex);
        // A tile nobody rendered stays black as a whole; a single sample may be black in a
        // deep shadow of one frame.
        const std::vector<float>& frame = probe.kept[0];
        // The 64 × 64 image is checked as 8 × 8 blocks, 64 in all. A block counts as black only if
        // all its pixels are; the first lit pixel ends both inner loops.
        int blackBlocks = 0;
        for (int by = 0; by < 64; by += 8)
            for (int bx = 0; bx < 64; bx += 8) {
                bool black = true;
                for (int y = by; y < by + 8 && black; ++y)
                    for (int x = bx; x < bx + 8 && black; ++x) {
                        // Rows follow each other with 3 floats per pixel: x = 8, y = 1 starts at 3
                        // × (64 + 8) = 216.
                        const float* p = &frame[3 * (std::size_t(y) * 64 + x)];
                        black = p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f;
                    }
                blackBlocks += black;
            }
        QCOMPARE(blackBlocks, 0);
    }

    void failedMasterStartEndsTheStart()
    {
        setSize(32, 32, 3);
        orvRT_framebuffer fb(scene);
        // Index 0 is the master. Unlike the loss of another thread, its failure makes
        // start_threads return an error and leaves the framebuffer stopped.
        failing_index = 0;
        fb.thread_starter = failing_starter;
        QVERIFY(fb.start_threads(scene) != 0);
        QVERIFY(fb.stopped.load());
        QCOMPARE(log.count("Creating rendering thread 1 failed\n"), 1);
        QCOMPARE(log.count("Creating rendering thread 2 failed\n"), 0);   // never tried
        // A stop after a failed start must return as well, although no thread is there to end.
        fb.stop_threads(scene);
    }

    void renderersDispatchRunsBetweenFrames()
    {
        setSize(32, 32, 2);
        orvRT_renderer* renderer = create_renderer(scene, nullptr, 4, 0, 0);
        QVERIFY(renderer);
        auto* fb = static_cast<orvRT_framebuffer*>(orvRT_make_framebuffer(renderer));
        QVERIFY(fb);
        // Attached before the start, so the renderer's own dispatch is in place when the master
        // reaches its first gap between frames.
        renderer->attach_frame_buffer(fb);
        QCOMPARE(fb->start_threads(scene), 0);
        QTRY_VERIFY_WITH_TIMEOUT(renderer->new_frame.load() != 0, 30000);
        QVERIFY(renderer->sync());   // answered by a dispatch on the master between two frames
        fb->stop_threads(scene);
        QVERIFY(!renderer->threads_running.load());
        // The test deletes the framebuffer itself, so the renderer's pointer is cleared first and
        // destroy() finds no freed object.
        renderer->frame_buffer = nullptr;
        delete fb;
        destroy(renderer);
    }

    void stoppingTwiceIsHarmless()
    {
        setSize(32, 16, 2);
        orvRT_framebuffer fb(scene);
        QCOMPARE(fb.start_threads(scene), 0);
        fb.stop_threads(scene);
        QVERIFY(fb.stopped.load());
        // The stop resets the count, which the second stop and the new start below rely on.
        QCOMPARE(fb.thread_count(), 0);
        fb.stop_threads(scene);
        QVERIFY(fb.stopped.load());
        // And it starts again after a stop.
        QCOMPARE(fb.start_threads(scene), 0);
        QCOMPARE(fb.thread_count(), 2);
        fb.stop_threads(scene);
    }

    void stereoShiftsAndReturns()
    {
        setSize(200, 100, 1);
        orvRT_framebuffer fb(scene);
        // No threads are started in this test, so the size is given directly; the eye shift is
        // derived from the width and needs it first.
        fb.resize(200, 100);
        fb.set_eye_separation(0.01f);     // eye shift = 200 × 0.01 × 0.5 = 1
        QCOMPARE(fb.eye_shift, 1.0f);
        const QVector<double> base = eyePoint();
        fb.set_stereo(true);
        const QVector<double> on = eyePoint();
        // The distance the camera moved for an eye shift of 1, used below as the unit of length
        // and direction.
        const double d1 = std::hypot(on[0] - base[0], on[1] - base[1], on[2] - base[2]);
        QVERIFY(d1 > 0.0);
        fb.set_eye_separation(0.03f);           // while on: the camera follows the new shift
        QCOMPARE(fb.eye_shift, 3.0f);
        const QVector<double> wider = eyePoint();
        double along = 0.0;
        // Projects the wider offset onto the direction of the first one. Divided by d1 again, it
        // gives the ratio of the shifts, 3 / 1 = 3. Had the new shift been added to the old one,
        // the ratio would be 4.
        for (int k = 0; k < 3; ++k) along += (wider[k] - base[k]) * (on[k] - base[k]) / d1;
        QVERIFY(std::fabs(along / d1 - 3.0) < 1e-6);   // still -eye shift / 2, of the new shift
        fb.set_stereo(false);
        const QVector<double> off = eyePoint();
        // Turning stereo off must undo the current shift of 3, not the shift of 1 that was in
        // force when it was turned on.
        for (int k = 0; k < 3; ++k) QCOMPARE(off[k], base[k]);
        QCOMPARE(fb.stereo, std::uint8_t(0));
    }

    void stereoFramesRenderBothEyes()
    {
        setSize(48, 32, 3);
        orvRT_framebuffer fb(scene);
        Frame_probe probe;
        probe.fb = &fb;
        fb.between_frames = &Frame_probe::between;
        fb.between_frames_context = &probe;
        fb.resize(48, 32);
        fb.set_eye_separation(0.02f);
        fb.set_stereo(true);
        // Taken with stereo already on, so it is the shifted position, not the plain one, that has
        // to be found again after the frames.
        const QVector<double> shifted = eyePoint();
        QCOMPARE(fb.start_threads(scene), 0);
        QTRY_VERIFY_WITH_TIMEOUT(probe.frames.load() >= 3, 30000);
        fb.stop_threads(scene);
        orvRT_frame frame;
        QVERIFY(fb.fetch_frame(&frame));
        QCOMPARE(frame.eyes, 2);
        // Both eyes hold an image, and they differ; the camera is back where the frames began.
        const std::int64_t n = 3 * 48 * 32;
        double first = 0.0, second = 0.0, apart = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            first += frame.accumulation[i];
            second += frame.accumulation[frame.second_eye_offset + i];
            // Absolute values, so that differences of opposite sign between the eyes cannot cancel
            // out.
            apart += std::fabs(frame.accumulation[i] - frame.accumulation[frame.second_eye_offset + i]);
        }
        QVERIFY(first > 0.0 && second > 0.0 && apart > 0.0);
        QCOMPARE(eyePoint(), shifted);
        // Puts the camera of the shared scene back to its plain position before the framebuffer
        // goes.
        fb.set_stereo(false);
    }
};

// Runs the slots in the order they are declared, without needing a display.
QTEST_GUILESS_MAIN(TestRenderThreads)
#include "test_render_threads.moc"

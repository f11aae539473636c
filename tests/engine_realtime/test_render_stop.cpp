// Stopping the real-time renderer through the local API on the start-up scene: whether the
// render threads run, are paused or parked, stop_rendering and cleanup end them and return,
// cleanup never ends the engine under threads that still use its scene, and a wait made
// right after the start waits for the threads instead of finding none. A scene loaded
// again while it renders stops the threads before the parse.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"

namespace {

// Waits end as soon as what they wait for has happened; the time-outs only tell a hang from
// a machine that is slow or loaded, so they are generous rather than tight.
constexpr int kFirstFrameMs = 120000;
constexpr int kStepMs = 120000;

bool wait_until(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs step on its own thread; a step that does not return in time would hang the test
// for ever, so the process ends with the step's name instead.
void bounded(const char* what, const std::function<void()>& step, int ms = kStepMs)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([step, done] {
        step();
        done->store(true);
    }).detach();
    if (!wait_until([&] { return done->load(); }, ms)) qFatal("%s did not return: a render thread never ended", what);
}

}  // namespace

class TestRenderStop : public QObject, private ApiStartupFolders {
    Q_OBJECT

    EngineQuietLog log;

    // The start-up scene loaded, set up and rendering with its first frame finished; null
    // (with the test failed) when any step fails.
    orvRT_renderer* startRendering(orvRT_local_api& api)
    {
        orvRT_init_args a = initArgs(startupScene);
        orvRT_renderer* r = nullptr;
        [&] {
            QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
            QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
            QCOMPARE(api.setup(true), ORV_RT_OK);
            QVERIFY(api.realtime_renderer());
            QVERIFY(api.start_rendering());
            // The threads come up a moment after the start; a wait made at once still waits for them.
            QVERIFY(api.sync());
            QVERIFY(wait_until([&] { return api.realtime_renderer()->new_frame.load() != 0; }, kFirstFrameMs));
            r = api.realtime_renderer();
        }();
        return r;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(prepare("<renderthreads>3</renderthreads>\n"));
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void stopEndsTheThreads_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("stopFirst");
        for (const char* state : {"rendering", "paused", "parked"}) {
            QTest::addRow("%s, stop then cleanup", state) << QString(state) << true;
            QTest::addRow("%s, cleanup alone", state) << QString(state) << false;
        }
    }
    void stopEndsTheThreads()
    {
        QFETCH(QString, state);
        QFETCH(bool, stopFirst);
        for (int round = 0; round < 3; ++round) {
            orvRT_local_api api;
            orvRT_renderer* r = startRendering(api);
            if (!r) return;

            if (state == "paused") {
                api.pause(true, true);
                QVERIFY(r->paused.load() != 0);
                // The pause holds: no frame is finished while it lasts.
                r->new_frame.store(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                QCOMPARE(int(r->new_frame.load()), 0);
                QVERIFY(r->threads_running.load() != 0);
            } else if (state == "parked") {
                QVERIFY(r->park(20, "park"));
                QVERIFY(r->hold.load() != 0);
            }

            if (stopFirst) {
                bounded("stop_rendering", [&] { api.stop_rendering(); });
                QCOMPARE(int(r->threads_running.load()), 0);
            }
            // The engine and its scene end here; the render threads must have ended before.
            int result = -1;
            bounded("cleanup", [&] { result = api.cleanup(); });
            QCOMPARE(result, int(ORV_RT_OK));
        }
    }

    // An in-process render parks the loop, and its window asks the scene to stop when it is
    // closed. That stop ends the render, not the real-time loop: once the holder clears it
    // and lets go, the loop renders and takes commands (a background hand-off) again.
    void parkedLoopOutlivesTheHoldersStop()
    {
        orvRT_local_api api;
        orvRT_renderer* r = startRendering(api);
        if (!r) return;
        orvScene* scene = api.get_scene();
        QVERIFY(scene);

        for (int round = 0; round < 2; ++round) {
            QVERIFY(r->park(20, "park"));
            orv_stop_request(scene);
            // Two rounds of the parked wait after the stop: the loop has seen it.
            const std::uint32_t polls = r->park_polls.load();
            QVERIFY(wait_until([&] { return r->park_polls.load() >= polls + 2 || !r->threads_running.load(); },
                               kStepMs));
            QVERIFY2(r->threads_running.load() != 0, "the holder's stop ended the real-time loop");
            orv_stop_request_clear(scene);
            r->hold.store(0);
            QVERIFY(api.sync());
            r->new_frame.store(0);
            QVERIFY(wait_until([&] { return r->new_frame.load() != 0; }, kFirstFrameMs));
        }
        int result = -1;
        bounded("cleanup", [&] { result = api.cleanup(); });
        QCOMPARE(result, int(ORV_RT_OK));
    }

    // A pause asked for while the unpause before it still waits in the queue: the pause must
    // hold once it returns, or the threads render under the changes its caller makes next.
    void pauseAfterQueuedUnpauseHolds()
    {
        orvRT_local_api api;
        orvRT_renderer* r = startRendering(api);
        if (!r) return;
        for (int round = 0; round < 3; ++round) {
            api.pause(true, true);
            QVERIFY(r->paused.load() != 0);
            api.pause(false, false);
            api.pause(true, true);
            r->new_frame.store(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            QCOMPARE(int(r->new_frame.load()), 0);
            QVERIFY(r->paused.load() != 0);
            // Lifted, it renders again.
            api.pause(false, false);
            QVERIFY(wait_until([&] { return r->new_frame.load() != 0; }, kFirstFrameMs));
        }
        int result = -1;
        bounded("cleanup", [&] { result = api.cleanup(); });
        QCOMPARE(result, int(ORV_RT_OK));
    }

    // Loading a scene again while it renders: the parse must not run under the render
    // threads, and the new start must not set up the threads while the old start does.
    void reloadWhileRendering()
    {
        orvRT_local_api api;
        orvRT_init_args a = initArgs(startupScene);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r);
        for (int load = 0; load < 4; ++load) {
            QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
            QCOMPARE(api.setup(true), ORV_RT_OK);
            QVERIFY(api.start_rendering());
            // Every other load comes before the threads finished their first frame.
            if (load % 2) {
                r->new_frame.store(0);
                QVERIFY(wait_until([&] { return r->new_frame.load() != 0; }, kFirstFrameMs));
            }
        }
        QVERIFY(api.sync());
        int result = -1;
        bounded("cleanup", [&] { result = api.cleanup(); });
        QCOMPARE(result, int(ORV_RT_OK));
    }
};

QTEST_GUILESS_MAIN(TestRenderStop)
#include "test_render_stop.moc"

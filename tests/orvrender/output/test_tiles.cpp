// The tile queue under contention: every tile is claimed and delivered exactly once by up to
// 64 threads, with and without preview samples and regions; a stop ends every thread's loop
// within the tile it holds; wrong or repeated elements are refused; a frame whose threads
// dropped tiles still ends.
#include <QtTest>

#include "engine_fixture.h"
#include "output/output_stage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct Worker {
    orvScene* scene = nullptr;
    int index = 0;
    std::atomic<int>* claimed = nullptr;      // per tile id: full requests handed out
    std::atomic<int>* previews = nullptr;     // per tile id: preview requests handed out
    std::atomic<bool>* stop_issued = nullptr;
    std::atomic<int>* finished_all = nullptr; // tiles finished by all workers
    int stop_after = -1;                      // the worker finishing this many tiles in all stops
    int drop_every = 0;                       // claims and never delivers every tile whose id % n == n - 1
    int after_stop = 0;                       // tiles handed out to calls begun after the stop
    int done = 0;
    int floats = 3;
};

int workerBody(void* arg)
{
    auto* w = static_cast<Worker*>(arg);
    orv_scene_thread_init(w->scene, w->index);
    for (;;) {
        const bool stopped_before = w->stop_issued->load(std::memory_order_acquire);
        orvImage_tile* t = orv_image_tiles_get(w->scene);
        if (!t) break;
        if (stopped_before) ++w->after_stop;
        if (t->state == ORV_TILE_PREVIEW_REQUESTED) {
            ++w->previews[t->id];
            for (int c = 0; c < w->floats; ++c) t->pixels()[c] = 0.5f;
            t->state = ORV_TILE_PREVIEW_DELIVERED;
            t->thread = w->index;
            orv_image_tiles_put(w->scene, t);
            continue;
        }
        ++w->claimed[t->id];
        ++w->done;
        // By tile id, not by this thread's count: which thread claims which tile is up to the
        // scheduler, and the drop must happen on every run.
        if (w->drop_every > 0 && t->id % w->drop_every == w->drop_every - 1) continue;
        const std::size_t bytes = ORV_TILE_HEADER_SIZE + sizeof(float) * std::size_t(t->w) * t->h * w->floats;
        auto* e = static_cast<orvImage_tile*>(orv_malloc2(bytes, 4));
        std::memcpy(e, t, ORV_TILE_HEADER_SIZE);
        e->state = ORV_TILE_FINISHED;
        e->thread = w->index;
        for (int i = 0; i < t->w * t->h * w->floats; ++i) e->pixels()[i] = float(t->id);
        orv_image_tiles_put(w->scene, e);
        if (w->stop_after > 0 && w->finished_all->fetch_add(1) + 1 == w->stop_after) {
            orv_stop_request(w->scene);
            w->stop_issued->store(true, std::memory_order_release);
        }
    }
    orv_scene_thread_exit(w->scene, w->index);
    return 0;
}

struct Frame {
    std::vector<Worker> workers;
    std::vector<std::uint64_t> handles;
    std::unique_ptr<std::atomic<int>[]> claimed, previews;
    std::atomic<bool> stop_issued{false};
    std::atomic<int> finished_all{0};

    void start(orvScene* scene, int threads, int tiles, int floats, int stop_after = -1, int drop_every = 0)
    {
        claimed.reset(new std::atomic<int>[tiles]());
        previews.reset(new std::atomic<int>[tiles]());
        workers.resize(threads);
        handles.resize(threads);
        for (int i = 0; i < threads; ++i) {
            Worker& w = workers[i];
            w.scene = scene;
            w.index = i;
            w.claimed = claimed.get();
            w.previews = previews.get();
            w.stop_issued = &stop_issued;
            w.finished_all = &finished_all;
            w.stop_after = stop_after;
            w.drop_every = drop_every;
            w.floats = floats;
        }
        // Registered before they start, as a sampler's threads are by the time it collects;
        // each worker gives its slot up when it leaves, never before.
        for (int i = 0; i < threads; ++i) orv_scene_thread_init(scene, i);
        for (int i = 0; i < threads; ++i) QCOMPARE(orv_thread_start(workerBody, &workers[i], &handles[i], 0), 0);
    }
    void join()
    {
        std::vector<std::uint64_t> running;
        running.swap(handles);
        for (auto h : running) QCOMPARE(orv_thread_join(h), 0);
    }
    // A failed check returns early: the workers must be gone before the scene is.
    ~Frame()
    {
        for (auto h : handles) orv_thread_join(h);
    }
};

// A 1000 x 700 image in tiles of 16: 63 × 44 = 2772 tiles, the last column and row cut.
void setImage(orvScene* scene, int w = 1000, int h = 700, int block = 16)
{
    orvOptions* o = orv_options_get(scene);
    o->width = w;
    o->height = h;
    o->block_size = block;
    for (int& r : o->region) r = -1;
}

}  // namespace

class TestTiles : public QObject {
    Q_OBJECT

private slots:
    void everyTileOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("region");
        QTest::newRow("64 threads") << 64 << false << false;
        QTest::newRow("64 threads, previews") << 64 << true << false;
        QTest::newRow("64 threads, region") << 64 << false << true;
        QTest::newRow("one thread, previews") << 1 << true << false;
    }
    void everyTileOnce()
    {
        QFETCH(int, threads);
        QFETCH(bool, preview);
        QFETCH(bool, region);
        EngineScene e;
        RecordingInstaller installer;
        QCOMPARE(orv_register_output(e.scene, "recorder", &installer), 0);
        setImage(e.scene);
        orvOptions* o = orv_options_get(e.scene);
        int x0 = 0, y0 = 0, x1 = 1000, y1 = 700;
        if (region) {
            x0 = 101; y0 = 7; x1 = 650; y1 = 333;
            o->region[0] = x0; o->region[1] = y0; o->region[2] = x1; o->region[3] = y1;
        }
        QCOMPARE(orv_output_add(e.scene, "window", "recorder", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_image_tiles_init(e.scene, preview ? 1 : 0, false, 0, 0), 0);
        const int tiles = ((x1 - x0 + 15) / 16) * ((y1 - y0 + 15) / 16);

        Frame f;
        f.start(e.scene, threads, tiles, 3);
        QCOMPARE(orv_image_tiles_collect(e.scene), 0);
        f.join();

        int total = 0;
        for (int i = 0; i < tiles; ++i) {
            QCOMPARE(f.claimed[i].load(), 1);
            QCOMPARE(f.previews[i].load(), preview ? 1 : 0);
        }
        for (const Worker& w : f.workers) total += w.done;
        QCOMPARE(total, tiles);
        // Every pixel of the area reached the display once, nothing outside it.
        RecordingDriver* d = installer.last;
        for (int y = 0; y < 700; ++y)
            for (int x = 0; x < 1000; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                QCOMPARE(d->put[std::size_t(y) * 1000 + x], inside ? 1 : 0);
                QCOMPARE(d->coarse[std::size_t(y) * 1000 + x], inside && preview ? 1 : 0);
            }
        // A finished tile names the preview cell its coarse block filled, or none.
        std::vector<int> put_cells = d->put_cells, coarse_cells = d->coarse_cells;
        std::sort(put_cells.begin(), put_cells.end());
        std::sort(coarse_cells.begin(), coarse_cells.end());
        if (preview) QCOMPARE(put_cells, coarse_cells);
        else QVERIFY(std::all_of(put_cells.begin(), put_cells.end(), [](int c) { return c == -1; }));
        QCOMPARE(orv_progress_get(e.scene), 1.0f);
        QCOMPARE(orv_image_tiles_exit(e.scene), 0);
    }

    void stopEndsWithinOneTile()
    {
        EngineScene e;
        setImage(e.scene, 2000, 2000, 16);  // 15625 tiles: far more than are rendered before the stop
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 0, 0), 0);
        const int tiles = 125 * 125;
        Frame f;
        f.start(e.scene, 64, tiles, 3, /*stop_after*/ 200);
        QCOMPARE(orv_image_tiles_collect(e.scene), ORV_ERR_STATE);  // ended before every tile came
        f.join();
        QVERIFY(orv_stop_requested(e.scene));
        int total = 0;
        for (const Worker& w : f.workers) {
            QCOMPARE(w.after_stop, 0);  // no tile for a request made after the stop
            total += w.done;
        }
        // Each thread finished at most the tile it held when the stop came.
        QVERIFY2(total <= 200 + 64, qPrintable(QString::number(total)));
        QVERIFY(total < tiles);
        QVERIFY(orv_image_tiles_get(e.scene) == nullptr);
        orv_stop_request_clear(e.scene);
    }

    void stopFromDisplay_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("save");
        QTest::newRow("stop") << int(ORV_EVENT_STOP) << false;
        QTest::newRow("save and stop") << int(ORV_EVENT_SAVE_AND_STOP) << true;
    }
    void stopFromDisplay()
    {
        QFETCH(int, event);
        QFETCH(bool, save);
        EngineScene e;
        RecordingInstaller installer;
        orv_register_output(e.scene, "recorder", &installer);
        setImage(e.scene, 64, 64, 16);
        QCOMPARE(orv_output_add(e.scene, "window", "recorder", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        installer.last->event_after = 0;
        installer.last->event_type = event;
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 0, 0), 0);
        // No render thread at all: only the display's answer can end the wait.
        orv_scene_thread_init(e.scene, 0);
        QCOMPARE(orv_image_tiles_collect(e.scene), ORV_ERR_STATE);
        orv_scene_thread_exit(e.scene, 0);
        QVERIFY(orv_stop_requested(e.scene));
        QCOMPARE(orv_save_requested(e.scene), save);
    }

    void droppedTilesEndTheFrame()
    {
        MessageRecorder messages;
        EngineScene e;
        setImage(e.scene, 256, 256, 16);
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 0, 0), 0);
        Frame f;
        f.start(e.scene, 8, 256, 3, -1, /*drop_every*/ 5);
        QCOMPARE(orv_image_tiles_collect(e.scene), ORV_ERR_STATE);
        f.join();
        bool warned = false;
        for (const auto& w : messages.warnings) warned = warned || w.find("never delivered") != std::string::npos;
        QVERIFY(warned);
    }

    void wrongElementsAreRefused()
    {
        MessageRecorder messages;
        EngineScene e;
        setImage(e.scene, 40, 20, 16);  // 3 × 2 tiles
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 0, 0), 0);
        orvImage_tile* t = orv_image_tiles_get(e.scene);
        QVERIFY(t);
        QCOMPARE(t->id, 0);
        QCOMPARE(t->w, 16);
        auto element = [&](int id, int x, int w) {
            auto* el = static_cast<orvImage_tile*>(orv_malloc2(ORV_TILE_HEADER_SIZE + 4 * 16 * 16 * 3, 4));
            std::memset(el, 0, ORV_TILE_HEADER_SIZE);
            el->id = id; el->x = x; el->y = 0; el->w = w; el->h = 16;
            return el;
        };
        QCOMPARE(orv_image_tiles_put(e.scene, element(7, 0, 16)), ORV_ERR_ARGUMENT);   // no such tile
        QCOMPARE(orv_image_tiles_put(e.scene, element(0, 3, 16)), ORV_ERR_ARGUMENT);   // not where it was
        QCOMPARE(orv_image_tiles_put(e.scene, element(0, 0, 16)), ORV_OK);
        QCOMPARE(orv_image_tiles_put(e.scene, element(0, 0, 16)), ORV_ERR_STATE);      // twice
        QCOMPARE(orv_image_tiles_put(e.scene, nullptr), ORV_ERR_ARGUMENT);
        // The last column is cut to what is left of the image.
        orvImage_tile* t1 = orv_image_tiles_get(e.scene);
        orvImage_tile* t2 = orv_image_tiles_get(e.scene);
        QVERIFY(t1 && t2);
        QCOMPARE(t2->x, 32);
        QCOMPARE(t2->w, 8);
        QCOMPARE(messages.errors.size(), std::size_t(2));
    }

    void tileSizeQuery()
    {
        EngineScene e;
        setImage(e.scene, 300, 200, 32);
        int w = 0, h = 0;
        QCOMPARE(orv_info(e.scene, ORV_INFO_MAX_TILE_SIZE, &w, &h), 1);
        QCOMPARE(w, 32);
        // A caller that sized its buffers for less never gets more.
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 24, 20), 0);
        QCOMPARE(orv_info(e.scene, ORV_INFO_MAX_TILE_SIZE, &w, &h), 1);
        QCOMPARE(w, 24);
        QCOMPARE(h, 20);
        for (orvImage_tile* t; (t = orv_image_tiles_get(e.scene));) {
            QVERIFY(t->w <= 24);
            QVERIFY(t->h <= 20);
        }
        // Without an image there is nothing to tile.
        orv_options_get(e.scene)->width = 0;
        QVERIFY(orv_image_tiles_init(e.scene, 0, false, 0, 0) != 0);
        QVERIFY(orv_image_tiles_get(e.scene) == nullptr);
    }
};

QTEST_APPLESS_MAIN(TestTiles)
#include "test_tiles.moc"

// The local render API over the real-time renderer on the start-up scene: init makes the
// renderer, setup copies the options and registers the real-time renderers, and the queue
// operations reach the engine scene through a dispatch.
#include <QtTest>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"

namespace {

using MessageLog = EngineMessageLog;

orvGroup_item* find_item(orvGroup* group, const char* name)
{
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (orvGroup* g = i->group()) {
            if (g->name && std::strcmp(g->name, name) == 0) return i;
            if (orvGroup_item* found = find_item(g, name)) return found;
        } else if (orvObject* o = i->object()) {
            if (o->name && std::strcmp(o->name, name) == 0) return i;
        }
    }
    return nullptr;
}

}  // namespace

class TestApiRoad : public QObject, private ApiStartupFolders {
    Q_OBJECT

    MessageLog log;

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(prepare("<renderthreads>2</renderthreads>\n"));
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    // The scene is cleared when clear_scene returns: by the render thread when one runs, at
    // once without one, and nothing is left queued to empty the next scene; a pending save
    // or the caller's busy flag refuses the clear.
    void clearScene_data()
    {
        QTest::addColumn<bool>("rendering");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("saving");
        QTest::newRow("no render thread") << false << false << false;
        QTest::newRow("render thread") << true << false << false;
        QTest::newRow("caller busy") << false << true << false;
        QTest::newRow("save pending") << false << false << true;
    }
    void clearScene()
    {
        QFETCH(bool, rendering);
        QFETCH(bool, busy);
        QFETCH(bool, saving);
        orvRT_local_api api;
        orvRT_init_args a = initArgs(startupScene);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(orv_scene_has_geometry(scene));
        api.set_busy(busy);
        r->saving = saving ? 1 : 0;
        const int busyBefore = log.count("Busy\n");
        if (rendering) {
            if (orv_get_image_sampler(scene) != r->sampler) QVERIFY(orv_use_renderer(scene, "rtrt_fast"));
            QVERIFY(api.start_rendering());
            QTRY_VERIFY_WITH_TIMEOUT(r->threads_running.load() != 0, 20000);
        }

        api.clear_scene();
        if (rendering) {
            QVERIFY(!orv_scene_has_geometry(scene));
            api.stop_rendering();
        }
        bool paused = false;
        if (busy || saving) {
            QCOMPARE(log.count("Busy\n"), busyBefore + 1);
            QVERIFY(r->list_a.empty());
            QVERIFY(orv_scene_has_geometry(scene));
            QCOMPARE(int(r->long_operation), 0);
            r->saving = 0;
            return;
        }
        QVERIFY(!orv_scene_has_geometry(scene));
        QVERIFY(r->list_a.empty());
        QCOMPARE(int(r->long_operation), 0);
        QVERIFY(api.modified_flag(true, false));

        // The next scene survives its first dispatch.
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QVERIFY(orv_scene_has_geometry(scene));
        api.update_scene();
        r->dispatch(scene, nullptr, 0, &paused);
        QVERIFY(orv_scene_has_geometry(scene));
    }

    void setupRegistersAndQueueReachesTheScene()
    {
        orvRT_local_api api;
        orvRT_init_args a = initArgs(startupScene);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        orvRT_renderer* r = api.realtime_renderer();
        QVERIFY(r && r->options);
        QCOMPARE(r->api, static_cast<orvRT_api*>(&api));
        QCOMPARE(QByteArray(r->version_text.c_str()), QByteArray(api.version_text()));
        orvOptions* engine = api.get_scene() ? orv_options_get(api.get_scene()) : nullptr;
        QVERIFY(engine && (engine->flags & ORV_OPTFLAG_INTERACTIVE));
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvScene* scene = api.get_scene();

        // With the global-illumination module installed at init, all six renderers register.
        for (const char* name : ORV_RT_RENDERER_NAMES)
            QVERIFY2(orv_find_renderer(scene, name), name);
        QVERIFY(orv_find_image_sampler(scene, "rtrt") == r->sampler);
        QCOMPARE(log.count("No illumination api installed\n"), 0);
        // Setup names the image the scene's environment shader holds.
        QCOMPARE(QByteArray(r->environment_image.c_str()), QByteArray("Studio 2k.hdr"));
        // The frame buffer comes with the renderer: the render thread starts and stops; the
        // rest runs the dispatches itself.
        QVERIFY(api.start_rendering());
        api.stop_rendering();

        // A move posted through the API runs at the next dispatch and keeps the placement.
        orvGroup* root = orv_scene_hierarchy_get(scene);
        orvGroup_item* sphere = find_item(root, "Sphere");
        orvGroup_item* ground = find_item(root, "Ground plane");
        QVERIFY(sphere && ground && ground->group());
        ground->group()->local.translate(0, -1, 0);
        ground->group()->local.scale(2, 1, 2);
        orv_scene_hierarchy_update_locations(scene);
        const orvMatrix before = sphere->object()->transform.world;
        QVERIFY(!api.modified_flag(false, false));
        api.move_scene_node(sphere->id, ground->id, -1);
        api.update_scene();
        bool paused = false;
        QVERIFY(r->dispatch(scene, nullptr, 0, &paused));
        QVERIFY(sphere->owner == ground->group());
        for (int k = 0; k < 16; ++k) QVERIFY(std::fabs(before.m[k] - sphere->object()->transform.world.m[k]) < 1e-9);
        QVERIFY(api.modified_flag(true, false));
        QVERIFY(!api.modified_flag(false, false));

        // No render thread: the waits come back at once.
        QVERIFY(!api.sync());
        api.pause(true, true);
        QCOMPARE(log.count("sync: no render thread runs, not waiting\n"), 1);
        QCOMPARE(log.count("pause: no render thread runs, not waiting\n"), 1);
        QVERIFY(!api.is_paused());
        r->dispatch(scene, nullptr, 0, &paused);
        QVERIFY(api.is_paused() && paused);

        // A callback may take the caller's scene lock: the dispatcher released it.
        static orvRT_local_api* caller = nullptr;
        caller = &api;
        api.post_callback([](void*) {
            caller->lock_scene();
            caller->update_scene();
            caller->unlock_scene();
            return 0;
        }, nullptr);
        r->dispatch(scene, nullptr, 0, &paused);
        QVERIFY(!r->list_a.empty());
        QCOMPARE(r->list_a.head->code, int(ORV_CMD_UPDATE_SCENE));
        r->dispatch(scene, nullptr, 0, &paused);

        // While one thread holds the scene lock, another thread's post waits for it instead
        // of appending beside the holder.
        api.lock_scene();
        std::atomic<bool> posted{false};
        std::thread other([&] {
            api.update_scene();
            posted = true;
        });
        QTest::qWait(50);
        QVERIFY(!posted);
        api.update_scene();
        api.unlock_scene();
        other.join();
        QVERIFY(posted);
        int queued = 0;
        for (orvRT_command* c = r->list_a.head; c; c = c->next) ++queued;
        QCOMPARE(queued, 2);
        QCOMPARE(api.cleanup(), ORV_OK);
        QVERIFY(!api.realtime_renderer());
    }
};

QTEST_GUILESS_MAIN(TestApiRoad)
#include "test_api_road.moc"

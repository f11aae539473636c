// Camera and object operations on the start-up scene: a camera record goes through the API
// and comes back, views are saved and protected, and hiding an object changes what a ray
// through a pixel hits until the object is restored.
#include "ops_fixture.h"

#include <cmath>

// Drives camera and object calls against a single API instance that initTestCase starts and the
// test functions share in declaration order. No render loop is started, so changes wait in the
// renderer's command list until ops_dispatch applies them on the test's own thread; a check placed
// before the dispatch sees the old state. The first two tests leave the camera where they moved
// it, so the later ones pick through that view, not the start-up one. The picking tests put back
// the object they hide, remove or move.
class TestCamerasObjects : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    // Declared before api, so its folders outlive the API instance when members are destroyed in
    // reverse order.
    OpsStartup startup;
    std::unique_ptr<orvRT_local_api> api;

    orvRT_renderer* r() { return api->realtime_renderer(); }
    // Integer halves give the middle pixel, for example (320, 180) at 640 by 360. The resolution
    // is read on each call, and the result is false when the ray hits nothing.
    bool pickCentre(orvRT_pick* pick)
    {
        int width = 0, height = 0;
        api->get_resolution(&width, &height);
        return api->pick(width / 2, height / 2, pick);
    }

private slots:
    void initTestCase()
    {
        // Registered before start-up so that messages from init, parsing and setup reach the log
        // as well.
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
        api = startup.start();
        QVERIFY(api);
        // Applies whatever start-up queued, so that later checks for exactly one queued command
        // begin with an empty list.
        ops_dispatch(*api);
    }
    void cleanupTestCase()
    {
        // Qt Test runs this even when initTestCase failed, and api can then be null. The log is
        // unregistered last, after the engine's final messages.
        if (api) QCOMPARE(api->cleanup(), ORV_OK);
        api.reset();
        orv_register_messages_class(nullptr);
    }

    void cameraRecordRoundTrip()
    {
        PCameraRecord record;
        record.target_distance = 7.5f;
        QVERIFY(api->get_camera(nullptr, &record));
        QCOMPARE(record.target_distance, 7.5f);  // the reader leaves it to the caller
        // Position and target shift by the same (1, 0.5), so the viewing direction is unchanged
        // and the record's direction and up vectors still fit it.
        PCameraRecord moved = record;
        moved.position[0] += 1.0f;
        moved.position[1] += 0.5f;
        moved.target[0] += 1.0f;
        moved.target[1] += 0.5f;
        moved.field_of_view = 30.0f;
        QVERIFY(api->set_active_camera(&moved));
        // The call has only queued the change; the camera moves at the dispatch below.
        QCOMPARE(ops_queued(r(), ORV_CMD_SET_ACTIVE_CAMERA), 1);
        ops_dispatch(*api);

        PCameraRecord back;
        QVERIFY(api->get_camera(nullptr, &back));
        for (int k = 0; k < 3; ++k) {
            QVERIFY(std::fabs(back.position[k] - moved.position[k]) < 1e-4f);
            QVERIFY(std::fabs(back.direction[k] - moved.direction[k]) < 1e-4f);
            QVERIFY(std::fabs(back.up[k] - moved.up[k]) < 1e-4f);
        }
        QVERIFY(std::fabs(back.field_of_view - 30.0f) < 1e-3f);
        QCOMPARE(back.orthographic, moved.orthographic);
        QVERIFY(api->get_active_camera());
    }

    // save_camera takes effect without a dispatch: the view can be read back straight away, and
    // the empty command list checked further down covers it too.
    void savedViewsAndTheirProtection()
    {
        PCameraRecord active;
        QVERIFY(api->get_camera(nullptr, &active));
        QVERIFY(api->save_camera("Front"));
        PCameraRecord saved;
        QVERIFY(api->get_camera("Front", &saved));
        for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(saved.position[k] - active.position[k]) < 1e-4f);

        QVERIFY(!api->get_camera("No such view", &saved));
        const std::string tooLong(200, 'v');
        // The log is never reset between tests, so the count is compared with its value before the
        // call. 200 characters exceed the limit of 127 and add one message.
        int warned = log.count("Camera name too long (at most 127 characters)\n");
        QVERIFY(!api->save_camera(tooLong.c_str()));
        QCOMPARE(log.count("Camera name too long (at most 127 characters)\n"), warned + 1);
        QVERIFY(!api->use_camera("No such view"));
        QVERIFY(!api->remove_camera("No such view"));
        QVERIFY(!api->remove_camera(nullptr));
        QVERIFY(!api->remove_camera("active"));
        QVERIFY(!api->set_camera_environment("No such view", true));
        // Each refused call must fail at once and leave nothing for the render thread to run.
        QVERIFY(r()->list_a.empty());

        // A stored view changed through the API becomes the rendered one.
        PCameraRecord side = saved;
        side.position[2] += 2.0f;
        side.target[2] += 2.0f;
        api->set_camera("Front", &side, 0);
        QCOMPARE(ops_queued(r(), ORV_CMD_SET_CAMERA), 1);
        ops_dispatch(*api);
        PCameraRecord now;
        QVERIFY(api->get_camera(nullptr, &now));
        QVERIFY(std::fabs(now.position[2] - side.position[2]) < 1e-4f);

        QVERIFY(api->use_camera("Front"));
        // Both calls come before one dispatch: the view is selected and then removed, yet an
        // active camera must still be readable afterwards.
        QVERIFY(api->remove_camera("Front"));
        ops_dispatch(*api);
        QVERIFY(!api->get_camera("Front", &now));
        QVERIFY(api->get_camera("active", &now));
    }

    void hidingChangesWhatARayHits()
    {
        orvRT_pick first{};
        QVERIFY(pickCentre(&first));
        QVERIFY(first.ray);
        QVERIFY(first.distance > 0.0);
        int hitId = first.object_id;

        QVERIFY(api->hide_object(hitId));
        QCOMPARE(ops_queued(r(), ORV_CMD_HIDE_OBJECT), 1);
        ops_dispatch(*api);
        orvRT_pick hidden{};
        bool hit = pickCentre(&hidden);
        // With the first object hidden the ray may leave the scene or hit something else. Anything
        // it does hit must lie farther away, since the first pick returned the nearest surface.
        QVERIFY(!hit || hidden.object_id != hitId);
        if (hit) QVERIFY(hidden.distance > first.distance);

        QVERIFY(api->show_object(hitId));
        ops_dispatch(*api);
        orvRT_pick again{};
        QVERIFY(pickCentre(&again));
        QCOMPARE(again.object_id, hitId);
        // The same pixel and camera give the same ray, so the distance must return almost exactly.
        QVERIFY(std::fabs(again.distance - first.distance) < 1e-9);

        // A removed object is gone for rays as well, and comes back with restore.
        QVERIFY(api->remove_object(hitId));
        ops_dispatch(*api);
        orvRT_pick removed{};
        QVERIFY(!pickCentre(&removed) || removed.object_id != hitId);
        QVERIFY(api->restore_object(hitId));
        ops_dispatch(*api);
        QVERIFY(pickCentre(&again) && again.object_id == hitId);
    }

    void boundsAndCentreOfAnObject()
    {
        orvRT_pick hit{};
        QVERIFY(pickCentre(&hit));
        double mn[3], mx[3], centre[3];
        QVERIFY(api->get_object_bounds(hit.object_id, mn, mx));
        QVERIFY(api->get_object_center(hit.object_id, centre));
        for (int k = 0; k < 3; ++k) {
            QVERIFY(mn[k] <= mx[k]);
            // The centre is the middle of the box on each axis: bounds of -1 and 3 give 1.
            QCOMPARE(centre[k], (mn[k] + mx[k]) * 0.5);
            // The hit point lies on the object, so inside its box.
            QVERIFY(hit.point[k] >= mn[k] - 1e-6 && hit.point[k] <= mx[k] + 1e-6);
        }
        // No object has this id. Both calls below log the same text, hence the rise of two.
        int before = log.count("Cannot find object with id 999999\n");
        QVERIFY(!api->get_object_bounds(999999, mn, mx));
        QVERIFY(!api->hide_object(999999));
        QCOMPARE(log.count("Cannot find object with id 999999\n"), before + 2);
    }

    void transformMovesTheObject()
    {
        orvRT_pick hit{};
        QVERIFY(pickCentre(&hit));
        double before[3];
        QVERIFY(api->get_object_center(hit.object_id, before));
        orvObject* object = orv_object_from_id(api->get_scene(), hit.object_id);
        QVERIFY(object);
        // A copy of the matrix, not a reference, so it still holds the original placement after
        // the object has moved and can be used to put it back.
        orvMatrix world = object->transform.world;
        orvMatrix moved = world;
        moved.translate(0, 10, 0);
        QVERIFY(api->set_object_transform(hit.object_id, moved, moved, false));
        ops_dispatch(*api);
        double after[3];
        QVERIFY(api->get_object_center(hit.object_id, after));
        // Only y is translated, by 10, so a centre at y = 1 must end at y = 11.
        QVERIFY(std::fabs(after[1] - before[1] - 10.0) < 1e-6);
        QVERIFY(api->set_object_transform(hit.object_id, world, world, true));
        ops_dispatch(*api);
    }
};

// The guiless main creates no GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCamerasObjects)
#include "test_cameras_objects.moc"

// The real-time settings exchange on the start-up scene: where each selected value lands,
// what is clamped, which commands a set queues, the early forms and the items.
#include "ops_fixture.h"

// The cases share one started API, its renderer and one log, and Qt Test runs the slots in the
// order they are declared. State therefore carries over from case to case: a set that queues
// commands is followed by a dispatch, log counts are compared with a count taken just before, and
// the cases that hand in texts or scale the scene undo that at their end. A new case has to keep
// to the same habit, or the checks for an empty list and for exactly one queued command stop
// holding.
class TestSettings : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    // Declared ahead of the API so that it is destroyed after it. This matters when a failed check
    // leaves cleanupTestCase before its reset.
    OpsStartup startup;
    std::unique_ptr<orvRT_local_api> api;

    // Usable only once initTestCase has filled the pointer.
    orvRT_renderer* r() { return api->realtime_renderer(); }

private slots:
    void initTestCase()
    {
        // Registered before the start-up so that messages from setup reach the log too. A failed
        // check in this function makes Qt Test skip the cases, so none of them has to test the API
        // for null.
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
        api = startup.start();
        QVERIFY(api);
        ops_dispatch(*api);  // whatever setup queued
    }
    void cleanupTestCase()
    {
        // The API is null here when the start failed, hence the guard. The log is unregistered
        // last, since the API may still report while it shuts down, and it must be unregistered at
        // all because it is a member that dies with this object.
        if (api) QCOMPARE(api->cleanup(), ORV_OK);
        api.reset();
        orv_register_messages_class(nullptr);
    }

    void withoutEngineWarns()
    {
        // An object that was never started. Both calls must return false and log the message once
        // each, which gives the two extra entries counted below.
        orvRT_local_api idle;
        orvRT_settings s{};
        int before = log.count("API not initialized\n");
        QVERIFY(!idle.get_realtime_settings(&s, ORV_RT_SET_DISPLAY, 0));
        QVERIFY(!idle.set_realtime_settings(&s, ORV_RT_SET_DISPLAY, 0));
        QCOMPARE(log.count("API not initialized\n"), before + 2);
    }

    // A set clamps, queues its command, the dispatch hands the value to the environment,
    // and the environment's own state (what setup and a camera switch mirror) agrees.
    void clampedValuesReachTheEnvironment_data()
    {
        // The mask picks the field and the command is the one expected in the queue. The rows fix
        // the ranges at 5 to 100000 for the size and 0.5 to 5 for the shadow quality: 2 is stored
        // as 5, 200000 as 100000, while 40 passes unchanged.
        QTest::addColumn<int>("mask");
        QTest::addColumn<float>("given");
        QTest::addColumn<float>("stored");
        QTest::addColumn<int>("command");
        QTest::newRow("size below") << int(ORV_RT_SET_ENVIRONMENT_SIZE) << 2.0f << 5.0f << int(ORV_CMD_ENVIRONMENT_SIZE);
        QTest::newRow("size above") << int(ORV_RT_SET_ENVIRONMENT_SIZE) << 200000.0f << 100000.0f
                                    << int(ORV_CMD_ENVIRONMENT_SIZE);
        QTest::newRow("size inside") << int(ORV_RT_SET_ENVIRONMENT_SIZE) << 40.0f << 40.0f << int(ORV_CMD_ENVIRONMENT_SIZE);
        QTest::newRow("shadow quality above") << int(ORV_RT_SET_SHADOW_QUALITY) << 9.0f << 5.0f
                                              << int(ORV_CMD_SHADOW_QUALITY);
        QTest::newRow("shadow quality below") << int(ORV_RT_SET_SHADOW_QUALITY) << 0.1f << 0.5f
                                              << int(ORV_CMD_SHADOW_QUALITY);
        QTest::newRow("shadow quality inside") << int(ORV_RT_SET_SHADOW_QUALITY) << 2.0f << 2.0f
                                               << int(ORV_CMD_SHADOW_QUALITY);
    }
    void clampedValuesReachTheEnvironment()
    {
        QFETCH(int, mask);
        QFETCH(float, given);
        QFETCH(float, stored);
        QFETCH(int, command);
        orvRT_settings s{};
        // Both fields get the same number so that one column can drive either row kind; the mask
        // alone decides which of them is taken.
        s.environment_size = s.shadow_quality = given;
        QVERIFY(api->set_realtime_settings(&s, mask, 0));
        QCOMPARE(ops_queued(r(), command), 1);
        // The clamp comes before the queueing, so the payload already holds the stored value: 9
        // given is queued as 5.
        if (command == ORV_CMD_SHADOW_QUALITY)
            QCOMPARE(r()->list_a.head->as<orvRT_payload_values>().real[0], stored);
        ops_dispatch(*api);
        QCOMPARE(ops_queued(r(), command), 0);

        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, mask, 0));
        QCOMPARE(mask == int(ORV_RT_SET_ENVIRONMENT_SIZE) ? out.environment_size : out.shadow_quality, stored);

        // The mirror reads the environment shader's state back over the stored values.
        orvCamera* camera = orv_camera_get(api->get_scene());
        QVERIFY(camera && camera->environment);
        // -1 lies outside both ranges, so the final comparison can pass only if the read has
        // really replaced the stored values with those of the environment.
        r()->environment_size = r()->shadow_quality = -1.0f;
        r()->read_environment_state(camera->environment);
        QVERIFY(api->get_realtime_settings(&out, mask, 0));
        QCOMPARE(mask == int(ORV_RT_SET_ENVIRONMENT_SIZE) ? out.environment_size : out.shadow_quality, stored);
    }

    void displayQueuesNothingButMarksTheTable()
    {
        // Starts with an empty list and cleared bits, so that the two checks after the set see the
        // work of that set alone.
        ops_dispatch(*api);
        r()->pending_settings.store(0);
        orvRT_settings s{};
        s.brightness = 1.5f;
        s.gamma = 2.2f;
        QVERIFY(api->set_realtime_settings(&s, ORV_RT_SET_DISPLAY, 0));
        QVERIFY(r()->list_a.empty());
        QVERIFY(r()->pending_settings.load() & 1u);
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, ORV_RT_SET_DISPLAY, 0));
        QCOMPARE(out.brightness, 1.5f);
        QCOMPARE(out.gamma, 2.2f);
        ops_dispatch(*api);
    }

    // With the frame rate bit present the set takes the rate and passes over the background bit
    // beside it, and nothing is queued. The colour must read back as it was before, not 0.25
    // higher.
    void frameRateAloneIsTheEarlyForm()
    {
        orvRT_settings before{};
        QVERIFY(api->get_realtime_settings(&before, ORV_RT_SET_BACKGROUND, 0));
        orvRT_settings s{};
        s.frame_rate = 24.0f;
        s.background_colour[0] = before.background_colour[0] + 0.25f;
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_FRAME_RATE | ORV_RT_SET_BACKGROUND), 0));
        QVERIFY(r()->list_a.empty());
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_FRAME_RATE | ORV_RT_SET_BACKGROUND), 0));
        QCOMPARE(out.frame_rate, 24.0f);
        QCOMPARE(out.background_colour[0], before.background_colour[0]);
    }

    // The record frees its texts with itself, so what a caller hands in is copied: the
    // caller's buffers may go at once, and the record never frees memory it does not own.
    void handedTextsAreCopied()
    {
        {
            // The buffers belong to this inner block and are gone before the reads below. The
            // count of names travels in the second item value, next to the pointer to the array.
            QByteArray a("front"), b("back"), hdri("hdri text"), vr("turntable text");
            char* names[] = {a.data(), b.data()};
            orvRT_settings s{};
            s.item_value.p = names;
            s.second_item_value = 2;
            QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES));
            // The same item value field serves both items, so the record is emptied between sets
            // to keep the earlier pointer and count from going along.
            s = orvRT_settings{};
            s.item_value.p = vr.data();
            QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA));
            s = orvRT_settings{};
            s.hdri_data = hdri.data();
            QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_HDRI_DATA), 0));
            // Overwriting while the buffers still live makes a kept pointer show up as a run of x,
            // instead of leaving the outcome to whatever freed memory happens to hold.
            a.fill('x');
            b.fill('x');
            hdri.fill('x');
            vr.fill('x');
        }
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES));
        QCOMPARE(out.second_item_value, 2);
        char** names = static_cast<char**>(out.item_value.p);
        QVERIFY(names);
        QCOMPARE(QByteArray(names[0]), QByteArray("front"));
        QCOMPARE(QByteArray(names[1]), QByteArray("back"));
        out = orvRT_settings{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA));
        QCOMPARE(QByteArray(static_cast<const char*>(out.item_value.p)), QByteArray("turntable text"));
        out = orvRT_settings{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_HDRI_DATA), 0));
        QCOMPARE(QByteArray(out.hdri_data), QByteArray("hdri text"));
        // Cleared again, so the later cases and the record's release see no texts of ours.
        orvRT_settings none{};
        QVERIFY(api->set_realtime_settings(&none, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES));
        QVERIFY(api->set_realtime_settings(&none, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA));
        QVERIFY(api->set_realtime_settings(&none, int(ORV_RT_SET_HDRI_DATA), 0));
        out = orvRT_settings{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_HDRI_DATA), 0));
        // A null text handed in reads back as null, not as an empty string.
        QVERIFY(!out.hdri_data);
    }

    // The item is refused with a warning, yet the call returns true and the other bits of the mask
    // still take effect, so the size is stored and its command queued. Reading the same item is
    // allowed and gives the frame held in the scene's options.
    void frameNumberItemWarnsAndAppliesTheBits()
    {
        int before = log.count("Cannot set frame number\n");
        orvRT_settings s{};
        s.environment_size = 60.0f;
        s.item_value.i = 12;
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM | ORV_RT_SET_ENVIRONMENT_SIZE),
                                           ORV_RT_ITEM_FRAME_NUMBER));
        QCOMPARE(log.count("Cannot set frame number\n"), before + 1);
        QCOMPARE(ops_queued(r(), ORV_CMD_ENVIRONMENT_SIZE), 1);
        ops_dispatch(*api);
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM | ORV_RT_SET_ENVIRONMENT_SIZE),
                                           ORV_RT_ITEM_FRAME_NUMBER));
        QCOMPARE(out.environment_size, 60.0f);
        QCOMPARE(out.item_value.i, orv_options_get(api->get_scene())->frame);
        QVERIFY(out.item_value.i != 12);
    }

    // The rows fit a power of ten whose exponent is the base-10 logarithm cut off towards zero.
    // 350 has 2.54 and gives 100; 0.05 has -1.30 and gives 0.1, not 0.01. Below one the result is
    // thus larger than the diagonal, above one it is not.
    void sceneScaleOfADiagonal_data()
    {
        QTest::addColumn<double>("diagonal");
        QTest::addColumn<float>("scale");
        QTest::newRow("350") << 350.0 << 100.0f;
        QTest::newRow("0.05") << 0.05 << 0.1f;
        QTest::newRow("5") << 5.0 << 1.0f;
        QTest::newRow("10") << 10.0 << 10.0f;
        QTest::newRow("100.5") << 100.5 << 100.0f;
        QTest::newRow("0.002") << 0.002 << 0.01f;
    }
    void sceneScaleOfADiagonal()
    {
        QFETCH(double, diagonal);
        QFETCH(float, scale);
        QVERIFY(qFuzzyCompare(orvRT_scene_scale_of_diagonal(diagonal), scale));
    }

    // Through the API the scale follows the scene's own box: scaling every object by 100
    // moves it up by two powers of ten.
    void sceneScaleFollowsTheScene()
    {
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_SCENE_SCALE));
        float original = out.item_value.f;
        QVERIFY(original > 0.0f);
        orvGroup* root = orv_scene_hierarchy_get(api->get_scene());
        // Scaling the root reaches the objects through the hierarchy, and the locations have to be
        // updated before the box is measured again.
        root->local.scale(100, 100, 100);
        orv_scene_hierarchy_update_locations(api->get_scene());
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_SCENE_SCALE));
        // The factor is exactly 100 for a diagonal of 1 or more: 3.5 would give 1 and 350 gives
        // 100. Below 1 the cut towards zero can break it, which matters if the start-up scene is
        // changed.
        QVERIFY(qFuzzyCompare(out.item_value.f, original * 100.0f));
        // The inverse scale and a second update give the later cases the scene at its former size.
        root->local.scale(0.01, 0.01, 0.01);
        orv_scene_hierarchy_update_locations(api->get_scene());
    }

    void importParametersResetToTheirDefaults()
    {
        // Flags 4 and 5 go in with the values expected back. The other flags go in as zero, yet 1
        // and 2 return as one, so those come from the defaults and not from this record.
        orvRT_settings s{};
        s.import_flags[4] = 0;
        s.import_flags[5] = 1;
        // Leaves a stale byte and a camera name behind, so that the reset has something to clear.
        // The old name is freed first because the options own it.
        options()->import_record[0] = 7;
        orv_free(options()->import_camera);
        options()->import_camera = orv_string_dup("Old view");
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RESET_IMPORT));
        QVERIFY(r()->list_a.empty());
        orvRT_settings out{};
        // 55 matches neither expected value, so a field the read fails to fill is noticed.
        out.import_value1 = out.import_value4 = 55;
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_IMPORT_PARAMETERS));
        const std::uint8_t flags[6] = {0, 1, 1, 0, 0, 1};
        for (int k = 0; k < 6; ++k) QCOMPARE(int(out.import_flags[k]), int(flags[k]));
        QCOMPARE(int(out.import_flag7), 0);
        QCOMPARE(out.import_value1, 0);
        QCOMPARE(out.import_value4, 1);
        QCOMPARE(out.import_value5, -1);
        QCOMPARE(out.import_value6, -1);
        QCOMPARE(out.import_value3, 0.0f);
        QCOMPARE(out.item_value.p, nullptr);  // no camera name left from the record before
    }

    void itemsRoundTrip_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("value");
        QTest::newRow("revision") << int(ORV_RT_ITEM_REVISION) << 42;
        QTest::newRow("indirect bounces") << int(ORV_RT_ITEM_INDIRECT_BOUNCES) << 3;
        QTest::newRow("active threads") << int(ORV_RT_ITEM_ACTIVE_THREADS) << 1;
    }
    void itemsRoundTrip()
    {
        QFETCH(int, item);
        QFETCH(int, value);
        orvRT_settings s{};
        s.item_value.i = value;
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), item));
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_ITEM), item));
        QCOMPARE(out.item_value.i, value);
        // Drains whatever the item queued, so that nothing carries over into the next row.
        ops_dispatch(*api);
    }

    void flagsFromTheOptionsAreNormalised()
    {
        // Written straight into the options to get a value other than 0 or 1 in there. The read
        // must turn 7 into 1, and the set further down must land in the same options field.
        options()->keep_aspect_ratio = 7;
        orvRT_settings out{};
        QVERIFY(api->get_realtime_settings(&out, int(ORV_RT_SET_KEEP_ASPECT_RATIO), 0));
        QCOMPARE(int(out.keep_aspect_ratio), 1);
        orvRT_settings s{};
        s.keep_aspect_ratio = 0;
        QVERIFY(api->set_realtime_settings(&s, int(ORV_RT_SET_KEEP_ASPECT_RATIO), 0));
        QCOMPARE(options()->keep_aspect_ratio, 0);
    }

private:
    // The renderer's live options and not a copy, so what a case writes here is what the API
    // reads.
    orvRT_opt* options() { return r()->options; }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

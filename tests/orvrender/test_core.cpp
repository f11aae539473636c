// Engine instances, the render object, options and orv_info, repositories, requests and
// the options module's key table.
#include <QtTest>

#include <orv/orvrender.h>

#include <cstring>

// Exercises the engine's C-style interface from outside. Each test makes its own engine or its own
// options record inside the slot, so no test relies on what another one left behind.
class TestCore : public QObject {
    Q_OBJECT
private slots:
    void instances_are_independent()
    {
        orvEngine* a = orv_init(0);
        orvEngine* b = orv_init(0);
        QVERIFY(a && b);
        orvRender* ra = orv_get_render(a);
        orvRender* rb = orv_get_render(b);
        QVERIFY(ra && rb && ra != rb);
        orvScene* sa = ra->scene();
        orvScene* sb = rb->scene();
        QVERIFY(sa != sb);
        // The lookup also works backwards: from a scene it must lead to the very render object
        // that handed the scene out.
        QCOMPARE(orv_get_scene_render(sa), ra);
        orv_stop_request(sa);
        QVERIFY(orv_stop_requested(sa));
        QVERIFY(!orv_stop_requested(sb));
        orv_stop_request_clear(sa);
        QVERIFY(!orv_stop_requested(sa));
        orv_mode_set(sa, ORV_MODE_TEXT_SETUP);
        QCOMPARE(QByteArray(orv_mode_get(sa)), QByteArray("Setup"));
        QVERIFY(!orv_mode_get(sb));
        orv_progress_set(sa, 2.0f);
        // Progress is a fraction, so a value past the end is held at 1: setting 2.0 reads back as
        // 1.0.
        QCOMPARE(orv_progress_get(sa), 1.0f);

        // The render object is ended in steps: shut down, freed, and only then the engine. After
        // the free, orv_get_render must answer null instead of the old pointer.
        QCOMPARE(ra->shutdown(ORV_SHUTDOWN_CODE), 0);
        orv_free_render(ra);
        QVERIFY(!orv_get_render(a));
        QCOMPARE(orv_exit(a, 0), 0);
        // Engine b still has its render object here, so orv_exit also has to succeed without a
        // shutdown and free before it.
        QCOMPARE(orv_exit(b, 0), 0);
        // Repeated start and end in one process.
        for (int i = 0; i < 5; ++i) {
            orvEngine* e = orv_init(0);
            QVERIFY(e);
            QCOMPARE(orv_exit(e, 0), 0);
        }
    }

    // The status's estimate is the time still to go at the rate measured since the progress
    // began at 0: a quarter done after t seconds leaves 3t. Before any progress, and once the
    // work is done, there is no estimate.
    void status_estimates_the_time_left_from_the_measured_rate()
    {
        orvEngine* e = orv_init(0);
        QVERIFY(e);
        orvRender* r = orv_get_render(e);
        QVERIFY(r);
        orvScene* scene = r->scene();
        orvStatus_info status{};

        // The moment the engine notes as its start can't be read from here, so it is bracketed: it
        // lies between before and started. The status call further down is bracketed in the same
        // way by quarter and after.
        const double before = orv_get_time();
        orv_progress_set(scene, 0.0f);
        const double started = orv_get_time();
        QCOMPARE(orv_get_status(scene, &status), 0);
        // A negative remaining stands for "no estimate"; code that shows the time has to test the
        // sign first.
        QVERIFY(status.remaining < 0.0);

        // Let the engine's clock move on by 50 ms (it is the clock the estimate is made with).
        while (orv_get_time() - started < 0.05) {
        }
        const double quarter = orv_get_time();
        orv_progress_set(scene, 0.25f);
        QCOMPARE(orv_get_status(scene, &status), 0);
        const double after = orv_get_time();
        // At a quarter done the time left is t * 0.75 / 0.25 = 3t. The true t is at least quarter
        // - started and at most after - before, so the check allows for a slow machine without a
        // fixed tolerance. With the 50 ms wait the lower bound is at least 0.15 s.
        QVERIFY2(status.remaining >= 3.0 * (quarter - started) && status.remaining <= 3.0 * (after - before),
                 qPrintable(QString::number(status.remaining)));

        orv_progress_set(scene, 1.0f);
        QCOMPARE(orv_get_status(scene, &status), 0);
        QVERIFY(status.remaining < 0.0);

        QCOMPARE(r->shutdown(ORV_SHUTDOWN_CODE), 0);
        orv_free_render(r);
        QCOMPARE(orv_exit(e, 0), 0);
    }

    void render_object_checks_version_and_names()
    {
        orvEngine* e = orv_init(0);
        orvRender* r = orv_get_render(e);
        // Starts as a non-null text so that the check after the successful call proves that
        // success resets the reason to null, not merely that nothing was written.
        const char* why = "unset";
        QVERIFY(r->check_version(ORV_VERSION_CODE, ORV_BANNER, &why));
        QVERIFY(!why);
        // Number and banner are both compared, and each mismatch has its own message. Callers can
        // see these texts, so their exact wording is part of the test.
        QVERIFY(!r->check_version(0x20004, ORV_BANNER, &why));
        QCOMPARE(QByteArray(why), QByteArray("Incorrect orvrender version"));
        QVERIFY(!r->check_version(ORV_VERSION_CODE, "other engine", &why));
        QCOMPARE(QByteArray(why), QByteArray("Incompatible version"));
        // Setting a name drops the file extension but keeps the directory: "/scenes/car.bip"
        // becomes "/scenes/car".
        r->set_scene_name("/scenes/car.bip");
        QCOMPARE(QByteArray(r->scene_name()), QByteArray("/scenes/car"));
        r->set_name("watch.tolvo");
        QCOMPARE(QByteArray(r->name()), QByteArray("watch"));
        // The options follow the scene name, not the render's own name: set_name("watch.tolvo")
        // came later and must not have changed this field.
        QCOMPARE(QByteArray(r->options()->name), QByteArray("/scenes/car"));
        QCOMPARE(orv_exit(e, 0), 0);
    }

    void options_record_keeps_its_fixed_words()
    {
        orvEngine* e = orv_init(0);
        orvScene* s = orv_engine_scene(e);
        auto* o = static_cast<orvOptions*>(orv_info(s, ORV_INFO_OPTIONS));
        QVERIFY(o);
        QCOMPARE(o, orv_options_get(s));
        o->scene_scale = 0.25f;
        o->scene_unit = 0.001f;
        // Views the record as an array of 4-byte words. scene_scale has to stay at word 32 (byte
        // 128) and scene_unit at word 91 (byte 364); a field inserted or resized ahead of them
        // would shift both and fail here.
        const float* words = reinterpret_cast<const float*>(o);
        QCOMPARE(words[32], 0.25f);
        QCOMPARE(words[91], 0.001f);
        o->width = 800;
        o->height = 0;  // would divide by zero later
        // The update corrects the size as it takes it over: width 800 stays, while height 0 is
        // raised to 1, as the queries below show.
        QCOMPARE(orv_options_update(s, o), 0);
        int w = 0, h = 0;
        QVERIFY(orv_info(s, ORV_INFO_IMAGE_WIDTH, &w));
        QVERIFY(orv_info(s, ORV_INFO_IMAGE_HEIGHT, &h));
        QCOMPARE(w, 800);
        QCOMPARE(h, 1);
        QVERIFY(orv_info(s, ORV_INFO_MAX_TILE_SIZE, &w, &h));
        QVERIFY(w > 0 && h > 0);
        // An unknown code yields a null or false result whether or not the caller passes somewhere
        // to put the answer.
        QVERIFY(!orv_info(s, 9999));
        QVERIFY(!orv_info(s, 9999, &w));
        QCOMPARE(orv_exit(e, 0), 0);
    }

    void repositories_keep_named_pointers_per_scene()
    {
        orvEngine* a = orv_init(0);
        orvEngine* b = orv_init(0);
        int value = 5;
        orvRepository* r = orv_repository_open(orv_engine_scene(a), "output_qt_window_1_2");
        // Opening a name for the first time gives a usable repository whose pointer is still null,
        // which is how a caller can tell that nothing has been stored yet.
        QVERIFY(!orv_repository_get_pointer(r));
        // The stored address is that of a local variable, so the repository must only keep it:
        // orv_exit may not try to free it.
        orv_repository_set_pointer(r, &value);
        QCOMPARE(orv_repository_get_pointer(orv_repository_open(orv_engine_scene(a), "output_qt_window_1_2")),
                 static_cast<void*>(&value));
        QVERIFY(!orv_repository_get_pointer(orv_repository_open(orv_engine_scene(b), "output_qt_window_1_2")));
        QCOMPARE(orv_exit(a, 0), 0);
        QCOMPARE(orv_exit(b, 0), 0);
    }

    void no_load_list_gates_modules()
    {
        orvEngine* e = orv_init(0);
        orvScene* s = orv_engine_scene(e);
        QVERIFY(!orv_shared_library_blocked(s, ORV_MODULE_RTOPT));
        orv_no_load_shared_library(s, ORV_MODULE_RTOPT);
        // The block was set through ORV_MODULE_RTOPT and is asked for here by the literal file
        // name, so both have to lead to the same module.
        QVERIFY(orv_shared_library_blocked(s, "orvrtopt.so"));
        orv_remove_no_load_shared_library(s, ORV_MODULE_RTOPT);
        QVERIFY(!orv_shared_library_blocked(s, ORV_MODULE_RTOPT));
        QCOMPARE(orv_exit(e, 0), 0);
    }

    void option_keys_fill_their_words_data()
    {
        // Each row gives a key, the index of its word in the record, the value handed in and the
        // value expected afterwards. Out-of-range input is either clamped (999 becomes 256, -3
        // becomes 1) or ignored, which leaves the default: -5 for indirect_trace_level still reads
        // -1.
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("stored");
        QTest::newRow("version") << QByteArray("version") << 125 << 40300 << 40300;
        QTest::newRow("fast updates") << QByteArray("fast_updates") << 3 << 0 << 0;
        QTest::newRow("bool is 0 or 1") << QByteArray("keep_aspect_ratio") << 14 << 7 << 1;
        QTest::newRow("samples") << QByteArray("render_samples") << 52 << 64 << 64;
        QTest::newRow("trace level negative") << QByteArray("realtime_trace_level") << 76 << -3 << 1;
        QTest::newRow("trace level high") << QByteArray("realtime_trace_level") << 76 << 999 << 256;
        QTest::newRow("indirect negative ignored") << QByteArray("indirect_trace_level") << 77 << -5 << -1;
        QTest::newRow("threads zero ignored") << QByteArray("render_threads") << 54 << 0 << 0;
        QTest::newRow("region ey") << QByteArray("region_ey") << 68 << 480 << 480;
        QTest::newRow("last frame") << QByteArray("animation_last_frame") << 114 << 250 << 250;
        QTest::newRow("alpha") << QByteArray("render_output_alpha") << 80 << 1 << 1;
        QTest::newRow("cache off") << QByteArray("render_gi_cache_off") << 131 << 1 << 1;
    }
    void option_keys_fill_their_words()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, word);
        QFETCH(int, in);
        QFETCH(int, stored);
        orvRT_opt record;
        orv_rt_opt_defaults(&record);
        const orvRT_opt_key* k = orv_rt_opt_key_find(key.constData());
        QVERIFY(k);
        QCOMPARE(k->word, word);
        // The store returns 0 for clamped and ignored values too, so the return code doesn't tell
        // a caller that its value was changed.
        QCOMPARE(orv_rt_opt_store(&record, k, &in, 1), 0);
        QCOMPARE(*static_cast<int*>(orv_rt_opt_word_address(&record, word)), stored);
        orv_rt_opt_release(&record);
    }

    void option_record_has_its_defaults_and_owns_its_texts()
    {
        orvRT_opt record;
        orv_rt_opt_defaults(&record);
        // The two readers reinterpret the same raw words and nothing checks the type, so a float
        // word read through word_i would give its bit pattern. Pick the reader by the field's
        // type.
        auto word_f = [&](int w) { return *static_cast<float*>(orv_rt_opt_word_address(&record, w)); };
        auto word_i = [&](int w) { return *static_cast<int*>(orv_rt_opt_word_address(&record, w)); };
        QCOMPARE(word_i(52), 16);
        QCOMPARE(word_f(53), 1.0f);
        QCOMPARE(word_i(55), -1);
        QCOMPARE(word_f(69), 1.5f);
        QCOMPARE(word_f(74), 25.0f);
        QCOMPARE(word_i(76), 6);
        QCOMPARE(word_i(77), -1);
        QCOMPARE(word_f(84), 4.0f);
        QCOMPARE(word_i(94), -1);
        QCOMPARE(word_i(112), 10);
        QCOMPARE(word_i(126), 1);
        QCOMPARE(word_i(130), 16777215);
        QCOMPARE(QByteArray(record.video_filename), QByteArray("default.mp4"));
        // Word 131 is the last one a key in these tests uses; 132 and -1 lie just outside the
        // record and must give null instead of an address beyond it.
        QVERIFY(!orv_rt_opt_word_address(&record, 132));
        QVERIFY(!orv_rt_opt_word_address(&record, -1));
        // The matrix spans words 16..47.
        QCOMPARE(static_cast<char*>(orv_rt_opt_word_address(&record, 47)) -
                 static_cast<char*>(orv_rt_opt_word_address(&record, 16)), 31 * 4);

        const char* paths[] = {"/textures", "/hdr"};
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("orv_paths"), paths, 2), 0);
        QCOMPARE(record.path_count, 2);
        QCOMPARE(QByteArray(record.paths[1]), QByteArray("/hdr"));
        QVERIFY(record.paths[1] != paths[1]);  // a copy
        const char* folder = "/renders";
        // Text keys take an array of char pointers even for a single text, hence &folder with a
        // count of 1.
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("render_folder"), &folder, 1), 0);
        QCOMPARE(QByteArray(record.render_folder), QByteArray("/renders"));
        int pairs[] = {3, 1, 7, 2};
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("render_layers"), pairs, 4), 0);
        // The count is in ints, not pairs: two pairs give 4. An odd count can't be split into
        // pairs and is refused with a non-zero result.
        QCOMPARE(record.render_layer_int_count, 4);
        QVERIFY(orv_rt_opt_store(&record, orv_rt_opt_key_find("render_layers"), pairs, 3) != 0);  // not pairs
        const double zeros[16] = {};
        orvMatrix collapsed(zeros);
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("import_transform"), &collapsed, 1), 0);
        orvMatrix half;
        half.scale(0.5, 0.5, 0.5);
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("import_transform"), &half, 1), 0);
        QCOMPARE(record.import_transform[0], 0.5);
        QVERIFY(!orv_rt_opt_key_find("no_such_key"));
        QVERIFY(orv_rt_opt_store(&record, orv_rt_opt_key_find("hidden"), paths, 2) != 0);  // engine-kept
        orv_rt_opt_release(&record);
        // Release frees the copied texts and also nulls their pointers, so the record doesn't keep
        // dangling addresses.
        QVERIFY(!record.paths && !record.render_folder);
    }

    // Converters write the stored import record; a saved scene never does.
    void import_record_keys_are_read_but_not_written()
    {
        int count = 0;
        const orvRT_opt_key* keys = orv_rt_opt_keys(&count);
        for (int i = 0; i < count; ++i) {
            const QByteArray key = keys[i].key;
            // The listed keys are fewer than those orv_rt_opt_key_find knows: import_camera and
            // its like are found by name below, yet must not turn up in this list. A new import_
            // key added to the list fails here.
            QVERIFY2(!key.startsWith("import_") || key == "import_transform", key.constData());
        }
        orvRT_opt record;
        orv_rt_opt_defaults(&record);
        const char* camera = "Front view";
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("import_camera"), &camera, 1), 0);
        const int on = 1, axis = 2;
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("import_record"), &on, 1), 0);
        QCOMPARE(orv_rt_opt_store(&record, orv_rt_opt_key_find("import_up_axis"), &axis, 1), 0);
        QCOMPARE(QByteArray(record.import_camera), QByteArray("Front view"));
        QCOMPARE(*static_cast<int*>(orv_rt_opt_word_address(&record, 90)), 1);
        QCOMPARE(*static_cast<int*>(orv_rt_opt_word_address(&record, 96)), 2);
        orv_rt_opt_release(&record);
        QCOMPARE(record.import_camera, nullptr);
    }

    void every_key_names_a_word_of_the_record()
    {
        int count = 0;
        const orvRT_opt_key* keys = orv_rt_opt_keys(&count);
        QVERIFY(count > 60);
        // No defaults are filled in because only the addresses of words are taken and their
        // contents are never read.
        orvRT_opt record;
        QSet<QByteArray> names;
        for (int i = 0; i < count; ++i) {
            // The name goes in before engine-kept keys are skipped, so those count in the
            // duplicate check as well; they are spared only the word lookup.
            names.insert(keys[i].key);
            if (keys[i].kind == ORV_OPT_ENGINE) continue;
            QVERIFY2(orv_rt_opt_word_address(&record, keys[i].word), keys[i].key);
        }
        // A set holds a repeated name once, so its size equals count only if all names differ.
        QCOMPARE(names.size(), count);  // no key twice
    }

    void scene_repository_gets_one_options_record()
    {
        orvEngine* e = orv_init(0);
        orvScene* s = orv_engine_scene(e);
        // The first call makes the record with its defaults and files it in the scene's repository
        // under "orvRT_opt"; later calls must return that same record, not a fresh one.
        orvRT_opt* first = orv_rt_opt_get(s);
        QVERIFY(first);
        QCOMPARE(orv_rt_opt_get(s), first);
        QCOMPARE(orv_repository_get_pointer(orv_repository_open(s, "orvRT_opt")), static_cast<void*>(first));
        QCOMPARE(first->render_samples, 16);
        // Texts in the record go with it: the scene frees both (the leak check sees to it).
        const char* paths[] = {"/textures", "/hdr"};
        QCOMPARE(orv_rt_opt_store(first, orv_rt_opt_key_find("orv_paths"), paths, 2), 0);
        const char* folder = "/renders";
        QCOMPARE(orv_rt_opt_store(first, orv_rt_opt_key_find("render_folder"), &folder, 1), 0);
        // No orv_rt_opt_release here, unlike for the local records above: this record belongs to
        // the scene and ends with the engine.
        QCOMPARE(orv_exit(e, 0), 0);
    }
};

// Runs the slots without creating an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestCore)
#include "test_core.moc"

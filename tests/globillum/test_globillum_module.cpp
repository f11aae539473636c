// The globillum module: registration per engine instance, the options it resets, set-up of
// a frame, the sampling strategy by name, and the photon operations' edge cases.
#include <QtTest>

#include "globillum/orvGlobillum.h"
#include "message_log.h"

#include <orv/orvrender.h>

class TestGlobillumModule : public QObject {
    Q_OBJECT
private slots:
    // Each engine start registers "globillum" with the "bsm" sampler and resets the options.
    void registration()
    {
        Message_log log;
        orvEngine* a = orv_init(0);
        orvEngine* b = orv_init(0);
        for (orvEngine* e : {a, b}) {
            orvScene* scene = orv_engine_scene(e);
            orvGlobillum_options_record()->level = 7;
            orv_install_globillum(scene);
            QCOMPARE(orvGlobillum_options_record()->level, 0);
            QCOMPARE(orvGlobillum_options_record()->cache_depth, 3);
            QCOMPARE(orvGlobillum_object()->options, orvGlobillum_options_record());
            orvRenderer* r = orv_find_renderer(scene, "globillum");
            QVERIFY(r);
            QCOMPARE(r->illum, static_cast<orvIllum_api*>(orvGlobillum_object()));
            QCOMPARE(QByteArray(r->sampler->name()), QByteArray("bsm"));
            QCOMPARE(orv_find_image_sampler(scene, "bsm"), r->sampler);
        }
        QCOMPARE(log.count("Failed installing global illumination module\n"), 0);
        orv_exit(a, 0);
        orv_exit(b, 0);
    }

    void sampling_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("photonMaps");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("error");
        using K = orvGI_sampling_kind;
        QTest::newRow("none") << QByteArray() << false << int(K::ADAPTIVE) << false;
        QTest::newRow("adaptive") << QByteArray("adaptive") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("letter case differs") << QByteArray("Adaptive") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("adaptive1") << QByteArray("adaptive1") << false << int(K::ADAPTIVE1) << false;
        QTest::newRow("approximate") << QByteArray("approximate") << false << int(K::APPROXIMATE) << false;
        QTest::newRow("regular") << QByteArray("regular") << false << int(K::REGULAR) << false;
        QTest::newRow("regular2") << QByteArray("regular2") << false << int(K::REGULAR2) << false;
        QTest::newRow("importance with maps") << QByteArray("importance") << true << int(K::IMPORTANCE) << false;
        QTest::newRow("importance without maps") << QByteArray("importance") << false << int(K::ADAPTIVE) << false;
        QTest::newRow("test") << QByteArray("test") << false << int(K::ADAPTIVE) << true;
    }
    void sampling()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, photonMaps);
        QFETCH(int, kind);
        QFETCH(bool, error);
        Message_log log;
        QCOMPARE(int(orvGI_select_sampling(mode.isNull() ? nullptr : mode.constData(), photonMaps)), kind);
        QCOMPARE(log.count("No test mode\n"), error ? 1 : 0);
    }

    void setup_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("refinement");
        QTest::addColumn<int>("expectedLevel");
        QTest::addColumn<bool>("refinementBudget");
        QTest::newRow("level 0") << 0 << 1 << 1 << true;
        QTest::newRow("level 5") << 5 << 1 << 3 << true;
        QTest::newRow("level 2, no refinement") << 2 << 0 << 2 << false;
    }
    // begin_frame's set-up: clamped level, the budgets, a strategy even for "test".
    void setup()
    {
        QFETCH(int, level);
        QFETCH(int, refinement);
        QFETCH(int, expectedLevel);
        QFETCH(bool, refinementBudget);
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        orv_install_globillum(scene);
        orvGlobillum_options_record()->level = level;
        orvGlobillum_options_record()->refinement = refinement;
        orvGlobillum_options_record()->sampling_mode = "test";
        orvOptions* o = orv_options_get(scene);
        o->accuracy = 0.2f;
        o->density = 2.0f;
        o->spacing = 4.0f;
        o->photon_maps = 0;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(scene);
        QCOMPARE(m->level, expectedLevel);
        QCOMPARE(orvGlobillum_options_record()->level_copy, expectedLevel);
        QVERIFY(m->sampling);   // "test" still leaves one to sample with
        QCOMPARE(int(m->sampling->kind), int(orvGI_sampling_kind::ADAPTIVE));
        const orvGI_thread_state& st = m->states[0];
        QCOMPARE(st.sample_budget, 400);   // trunc(D·A·1000)
        QCOMPARE(st.refinement_budget, refinementBudget ? 600 : 0);
        QCOMPARE(st.spacing_factor, 10.0f);   // max(1, 8 / (S·A))
        QVERIFY(std::fabs(st.quality - float(1.0 - 0.6366197906054138 * std::atan(2.0))) < 1e-6f);
        QCOMPARE(st.full_sampling, 1);

        // preprocess runs once per set-up; remove_photon_map only after it.
        QVERIFY(!m->preprocess(scene));
        QCOMPARE(int(m->preprocessed), 1);
        log.clear();
        QVERIFY(!m->preprocess(scene));
        QVERIFY(log.texts.isEmpty());
        m->remove_photon_map(scene);
        QCOMPARE(int(m->preprocessed), 0);
        log.clear();
        m->remove_photon_map(scene);
        QVERIFY(log.texts.isEmpty());
        m->end_frame(scene);
        QVERIFY(!m->sampling && !m->photon_maps);
        orvGlobillum_options_record()->sampling_mode = nullptr;
        orv_exit(engine, 0);
    }

    // Photon mapping on, but this engine has no lights: the frame disables it and goes on.
    void photonMappingWithoutLights()
    {
        Message_log log;
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        orv_install_globillum(scene);
        orvOptions* o = orv_options_get(scene);
        o->photon_maps = 1;
        o->global_illumination = 1;
        o->photon_map_file[0] = 0;
        orvGlobillum_api* m = orvGlobillum_object();
        m->begin_frame(scene);
        m->preprocess(scene);
        QCOMPARE(log.count("Begin photon tracing\n"), 1);
        QCOMPARE(log.count("No photons emitted\n"), 1);
        QCOMPARE(log.count("Disabling photon mapping\n"), 1);
        QVERIFY(!m->photon_maps);
        QVERIFY(!m->states[0].photon_maps);
        QCOMPARE(m->states[0].full_sampling, 1);
        m->remove_photon_map(scene);
        m->end_frame(scene);
        orv_exit(engine, 0);
    }

    void locateUnknownType()
    {
        Message_log log;
        orvRay ray{};
        float d[4] = {};
        const orvPhoton* p[4] = {};
        QCOMPARE(orvGlobillum_object()->locate_photons(&ray, 3, 1.0f, 3, d, p), 0);
        QCOMPARE(log.count("Unknown photon type (3) in orv_locate_photons\n"), 1);
        QCOMPARE(d[0], 1.0f);
        // A known type without photon maps finds nothing and says nothing.
        log.clear();
        QCOMPARE(orvGlobillum_object()->locate_photons(&ray, 0, 2.0f, 3, d, p), 0);
        QCOMPARE(d[0], 4.0f);
        QVERIFY(log.texts.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGlobillumModule)
#include "test_globillum_module.moc"

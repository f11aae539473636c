// The local render API's life cycle against our engine: the status of every failing start
// and scene probe, repeated engine starts in one process, two API objects at once, and the
// full start → scene → setup → shutdown road.
#include <QtTest>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_api_base.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_param_tree.h"
#include "engine/orvRT_preferences.h"

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"

namespace {

// The processor check and the version the program expects, replaceable for the tests.
class SeamApi : public orvRT_local_api {
public:
    bool sse2 = true;
    int code = ORV_VERSION_CODE;
    const char* banner = ORV_BANNER;

protected:
    bool cpu_has_sse2() const override { return sse2; }
    int expected_version_code() const override { return code; }
    const char* expected_banner() const override { return banner; }
};

QString fixture(const char* name)
{
    return QStringLiteral(PRISMEL_TEST_DATA "/engine_api/") + QString::fromUtf8(name);
}

}  // namespace

class TestLocalApi : public QObject, private ApiStartupFolders {
    Q_OBJECT

    EngineMessageLog log;

    orvRT_init_args argsWith(const QByteArray& folder, const char* sceneFile = nullptr) const
    {
        orvRT_init_args a;
        a.program_path = programPath.constData();
        a.preferences_folder = folder.constData();
        a.scene_file = sceneFile;
        return a;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(prepare("<renderthreads>3</renderthreads>\n<width>640</width>\n"));
    }

    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void initStatus_data()
    {
        QTest::addColumn<bool>("sse2");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<bool>("preferencesFile");
        QTest::addColumn<int>("status");
        QTest::newRow("no SSE2") << false << ORV_VERSION_CODE << QByteArray(ORV_BANNER) << true << ORV_RT_NO_SSE2;
        QTest::newRow("other version code") << true << 0x20004 << QByteArray(ORV_BANNER) << true
                                            << ORV_RT_VERSION_MISMATCH;
        QTest::newRow("other banner") << true << ORV_VERSION_CODE << QByteArray("orvrender 1.9.9") << true
                                      << ORV_RT_VERSION_MISMATCH;
        QTest::newRow("missing preferences") << true << ORV_VERSION_CODE << QByteArray(ORV_BANNER) << false
                                             << ORV_RT_NO_PREFERENCES;
    }

    void initStatus()
    {
        QFETCH(bool, sse2);
        QFETCH(int, code);
        QFETCH(QByteArray, banner);
        QFETCH(bool, preferencesFile);
        QFETCH(int, status);
        QTemporaryDir nothingHere;  // fresh: a cleanup writes an owned record back
        const QByteArray noPreferences = QFile::encodeName(nothingHere.path());
        SeamApi api;
        api.sse2 = sse2;
        api.code = code;
        api.banner = banner.constData();
        orvRT_init_args a = argsWith(preferencesFile ? preferencesPath : noPreferences);
        QCOMPARE(api.init(&a, nullptr), status);
        if (!sse2) {
            // Refused before the engine was touched.
            QVERIFY(!api.engine_running());
            QVERIFY(api.get_scene() == nullptr);
            QVERIFY(api.get_preferences() == nullptr);
        }
        if (status == ORV_RT_NO_PREFERENCES) QVERIFY(log.containsPart("prismel.xml"));
        // A failed start is still cleaned up without a fault, and only once.
        QCOMPARE(api.cleanup(), ORV_OK);
        QVERIFY(api.get_preferences() == nullptr);
    }

    void operationsBeforeInitWarn()
    {
        orvRT_local_api api;
        log.clear();
        orvRT_settings settings{};
        orvMatrix m;
        QVERIFY(!api.is_busy());
        QVERIFY(!api.get_realtime_settings(&settings, 0, 0));
        QVERIFY(!api.get_environment_transform(&m));
        QCOMPARE(api.clone_material(1, 16), -1);
        QVERIFY(api.get_display_frame(true) == nullptr);
        int w = 7, h = 7;
        api.get_resolution(&w, &h);
        QCOMPARE(w, 0);
        QCOMPARE(h, 0);
        QVERIFY(!api.start_rendering());
        QCOMPARE(api.setup(true), ORV_RT_SETUP_FAILED);
        QCOMPARE(api.parse_scene(fixture("version6.bip").toUtf8().constData()), ORV_RT_PARSE_FAILED);
        // Every operation above but the frame read, which is null without a word.
        QCOMPARE(log.count("API not initialized\n"), 8);
        QVERIFY(!log.containsPart("not available yet"));
        // Stop requests without an engine do nothing and report nothing stopped.
        api.stop_request();
        QVERIFY(!api.stop_requested());
    }

    void forwardingBase()
    {
        SeamApi inner;
        inner.sse2 = false;
        orvRT_api_base outer(inner);
        orvRT_init_args a = argsWith(preferencesPath);
        // Forwarded: the wrapped object answers.
        QCOMPARE(outer.init(&a, nullptr), ORV_RT_NO_SSE2);
        QCOMPARE(outer.set_busy(true), false);
        QCOMPARE(inner.set_busy(false), true);
        // Not forwarded: commands have nowhere to run, and there is nothing to wait for.
        log.clear();
        outer.post_callback([](void*) { return 0; }, nullptr);
        QVERIFY(outer.sync());
        QVERIFY(log.texts.empty());
    }

    void headerProbe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("scene") << fixture("version6.bip") << ORV_RT_OK;
        QTest::newRow("5 bytes") << fixture("five_bytes.bip") << ORV_RT_FILE_TOO_SHORT;
        QTest::newRow("version 7") << fixture("version7.bip") << ORV_RT_VERSION_TOO_NEW;
        QTest::newRow("import header") << fixture("import.bip") << ORV_RT_IMPORT_FILE;
        QTest::newRow("import header, CR LF") << fixture("import_crlf.bip") << ORV_RT_IMPORT_FILE;
        QTest::newRow("no header") << fixture("no_header.txt") << ORV_RT_NOT_A_SCENE;
        QTest::newRow("missing") << fixture("does_not_exist.bip") << ORV_RT_CANNOT_OPEN;
    }

    void headerProbe()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        QCOMPARE(orvRT_check_scene_file(QFile::encodeName(file).constData()), status);
    }

    // The start-up scene is named bare and lies beside the program, not in the working folder.
    void bareNameFoundOnSearchPaths()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(fixture("version6.bip"), folder.filePath("beside_the_program.bip")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("beside_the_program.bip")));
        QCOMPARE(orvRT_check_scene_file("beside_the_program.bip"), ORV_RT_CANNOT_OPEN);
        std::vector<std::string> kept;
        for (int i = 0; orv_get_path(i); ++i)
            kept.emplace_back(orv_get_path(i));
        orv_add_path(QFile::encodeName(folder.path()).constData());
        const int status = orvRT_check_scene_file("beside_the_program.bip");
        orv_clear_paths();
        for (const std::string& path : kept)
            orv_add_path(path.c_str());
        QCOMPARE(status, ORV_RT_OK);
    }

    void initAndCleanupTwiceWithTwoApis()
    {
        for (int round = 0; round < 2; ++round) {
            orvRT_local_api* general = orvRT_create_local_api();
            orvRT_local_api* materials = orvRT_create_local_api();
            QVERIFY(general && materials);
            orvRT_init_args a = argsWith(preferencesPath);
            log.clear();
            QCOMPARE(general->init(&a, nullptr), ORV_RT_OK);
            QCOMPARE(materials->init(&a, nullptr), ORV_RT_OK);
            // Each object has its own engine instance and scene, and read the same file.
            QVERIFY(general->get_scene() && materials->get_scene());
            QVERIFY(general->get_scene() != materials->get_scene());
            QVERIFY(general->get_preferences() != materials->get_preferences());
            QCOMPARE(general->get_preferences()->renderthreads, 3);
            QCOMPARE(orv_options_get(general->get_scene())->thread_count, 3);
            QCOMPARE(QByteArray(general->home_directory()), QFile::encodeName(programFolder.path()));
            QCOMPARE(log.count("Prismel v4.1.0\n"), 2);
            // Each instance registers the global-illumination renderer with its sampler.
            QCOMPARE(log.count("Failed installing global illumination module\n"), 0);
            for (orvRT_local_api* api : {general, materials}) {
                orvRenderer* gi = orv_find_renderer(api->get_scene(), "globillum");
                QVERIFY(gi && gi->sampler);
                QCOMPARE(QByteArray(gi->sampler->name()), QByteArray("bsm"));
            }
            // The program supplies the real-time renderer and Qt outputs itself.
            QVERIFY(orv_shared_library_blocked(general->get_scene(), ORV_MODULE_RTRT));
            QVERIFY(orv_shared_library_blocked(general->get_scene(), ORV_MODULE_OUTPUT_QT));
            QVERIFY(!orv_shared_library_blocked(general->get_scene(), ORV_MODULE_RTOPT));
            QCOMPARE(materials->cleanup(), ORV_OK);
            QVERIFY(general->get_scene() != nullptr);  // the other instance is untouched
            QCOMPARE(general->cleanup(), ORV_OK);
            QVERIFY(general->get_scene() == nullptr && general->get_preferences() == nullptr);
            delete materials;
            delete general;
        }
    }

    void homeFallsBackToCurrentFolder()
    {
        SeamApi api;
        orvRT_init_args a;
        a.program_path = nullptr;
        a.preferences_folder = preferencesPath.constData();
        log.clear();
        int status = api.init(&a, nullptr);
        QVERIFY(status == ORV_RT_OK || status == ORV_RT_INIT_FAILED);
        QCOMPARE(QByteArray(api.home_directory()), QByteArray("."));
        QCOMPARE(log.count("Assuming . is the home directory\n"), 1);
        QCOMPARE(api.cleanup(), ORV_OK);
    }

    void borrowedPreferencesAreLeftAlone()
    {
        QTemporaryDir own;
        const QByteArray folder = QFile::encodeName(own.path());
        orvRT_preferences preferences(folder.constData());
        preferences.renderthreads = 5;
        orvRT_local_api api;
        orvRT_init_args a = argsWith(QByteArray());
        a.preferences_folder = nullptr;
        a.render_threads = 2;  // the caller's count wins over the preferences
        int status = api.init(&a, &preferences);
        QVERIFY(status == ORV_RT_OK || status == ORV_RT_INIT_FAILED);
        QVERIFY(api.get_preferences() == &preferences);
        QCOMPARE(orv_options_get(api.get_scene())->thread_count, 2);
        QCOMPARE(api.cleanup(), ORV_OK);
        QVERIFY(api.get_preferences() == nullptr);
        QCOMPARE(preferences.renderthreads, 5);  // still alive and unchanged
        QVERIFY(!QFile::exists(own.filePath("prismel.xml")));  // never written
    }

    void stopWithoutStart()
    {
        orvRT_local_api api;
        orvRT_init_args a = argsWith(preferencesPath);
        int status = api.init(&a, nullptr);
        QVERIFY(status == ORV_RT_OK || status == ORV_RT_INIT_FAILED);
        log.clear();
        api.stop_rendering();
        api.stop_rendering();
        QCOMPARE(log.count("Cannot stop rendering (not started yet)\n"), 2);
        // Without the real-time renderer a start must fail, never pretend.
        QVERIFY(!api.start_rendering());
        QCOMPARE(log.count("Could not initialize rendering engine\n"), 1);
        QCOMPARE(api.cleanup(), ORV_OK);
    }

    // A batch start renders the stored job at once: without a scene read and set up there is
    // nothing to render, and the start must say so.
    void batchStartFailsWithoutAScene()
    {
        QTemporaryDir own;
        QFile xml(own.filePath("prismel.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<width>640</width>\n");
        xml.close();
        const QByteArray folder = QFile::encodeName(own.path());
        orvRT_local_api api;
        orvRT_init_args a = argsWith(folder);
        a.batch = 1;
        int status = api.init(&a, nullptr);
        QVERIFY(status == ORV_RT_OK || status == ORV_RT_INIT_FAILED);
        QVERIFY(!api.start_rendering());
        QCOMPARE(api.cleanup(), ORV_OK);
        // A batch instance never writes an owned preferences file back.
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QCOMPARE(xml.readAll(), QByteArray("<width>640</width>\n"));
    }

    void parseStatus_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("status");
        QTest::newRow("5 bytes") << fixture("five_bytes.bip") << ORV_RT_FILE_TOO_SHORT;
        QTest::newRow("version 7") << fixture("version7.bip") << ORV_RT_VERSION_TOO_NEW;
        QTest::newRow("missing") << fixture("does_not_exist.bip") << ORV_RT_CANNOT_OPEN;
    }

    void parseStatus()
    {
        QFETCH(QString, file);
        QFETCH(int, status);
        orvRT_local_api api;
        orvRT_init_args a = argsWith(preferencesPath);
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        log.clear();
        QCOMPARE(api.parse_scene(QFile::encodeName(file).constData()), status);
        if (status == ORV_RT_CANNOT_OPEN) QVERIFY(log.containsPart("Cannot open \""));
        QCOMPARE(api.cleanup(), ORV_OK);
    }

    void startupSceneRoad()
    {
        QCOMPARE(orvRT_check_scene_file(startupScene.constData()), ORV_RT_OK);
        for (int round = 0; round < 2; ++round) {
            orvRT_local_api general, materials;
            orvRT_init_args a = argsWith(preferencesPath, startupScene.constData());
            QCOMPARE(general.init(&a, nullptr), ORV_RT_OK);
            QCOMPARE(materials.init(&a, nullptr), ORV_RT_OK);
            QCOMPARE(general.parse_scene(nullptr), ORV_RT_OK);
            QCOMPARE(materials.parse_scene(nullptr), ORV_RT_OK);
            QCOMPARE(general.setup(true), ORV_RT_OK);
            QCOMPARE(materials.setup(true), ORV_RT_OK);
            // A root that already has its accelerator is not built again.
            orvGroup* root = orv_scene_hierarchy_get(general.get_scene());
            QVERIFY(root && root->accel);
            orvObject* accel = root->accel;
            QCOMPARE(general.setup(true), ORV_RT_OK);
            QVERIFY(root->accel == accel);
            QCOMPARE(materials.cleanup(), ORV_OK);
            QCOMPARE(general.cleanup(), ORV_OK);
        }
    }

    // A material edit still queued when the program ends (no frame ran after it) is freed
    // while the engine that defines its shaders is still there.
    void queuedMaterialEditAtCleanup()
    {
        orvRT_local_api api;
        orvRT_init_args a = argsWith(preferencesPath, startupScene.constData());
        QCOMPARE(api.init(&a, nullptr), ORV_RT_OK);
        QCOMPARE(api.parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(api.setup(true), ORV_RT_OK);
        orvRT_param_tree* tree = nullptr;
        for (int id = 0; id < 16 && !tree; ++id)
            tree = api.get_material_params(id, nullptr);
        QVERIFY(tree);
        // The editor's order: apply, then hand the tree back through the queue.
        QVERIFY(api.apply_material_shader(tree));
        api.free_material_params(tree);
        QCOMPARE(api.cleanup(), ORV_OK);
    }
};

QTEST_GUILESS_MAIN(TestLocalApi)
#include "test_local_api.moc"

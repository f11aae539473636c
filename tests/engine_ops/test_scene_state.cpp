// What a loaded scene brings back on the start-up scene: the materials whose objects start
// hidden, the environment as its shader holds it (name, sizes, texture list), and the
// material mappings that a save writes, through save → reload.
#include "ops_fixture.h"

#include <cstring>

// Checks state that has to survive a load, a setup or a save followed by a reload. Every test
// starts its own API and cleans it up, so scene changes do not carry over; the message log, the
// start-up folders and the output folder are shared. Changes are queued and applied by
// ops_dispatch on the test's thread, and save() dispatches for itself, so its file can be read or
// loaded on return.
class TestSceneState : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    OpsStartup startup;
    QTemporaryDir output;

    // Null when the scene has no item of that name. The pointer belongs to the scene of the API
    // passed in and must not be used after that API's cleanup.
    static orvObject* object(orvRT_local_api& api, const char* name)
    {
        orvGroup_item* item = ops_find_item(orv_scene_hierarchy_get(api.get_scene()), name);
        return item ? item->object() : nullptr;
    }

    // The dispatch runs everything queued, not just the save. The path is returned whether or not
    // the file was written, so callers find out by reading or loading it.
    QByteArray save(orvRT_local_api& api, const char* file)
    {
        const QByteArray path = QFile::encodeName(output.filePath(QString::fromUtf8(file)));
        api.save_scene(path.constData());
        ops_dispatch(api);
        return path;
    }

    // A file that cannot be opened gives an empty array, the same as an empty file; a test for
    // absent text must therefore check for content first.
    QByteArray readAll(const QByteArray& path)
    {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // init and parse_scene on the start-up scene, without setup.
    std::unique_ptr<orvRT_local_api> parsed()
    {
        // Stopping before setup leaves room to change the scene's options while setup can still
        // act on them.
        auto api = std::make_unique<orvRT_local_api>();
        orvRT_init_args a;
        // These are pointers into startup's byte arrays, which therefore have to stay alive and
        // unchanged during init.
        a.program_path = startup.programPath.constData();
        a.preferences_folder = startup.preferencesPath.constData();
        a.scene_file = startup.startupScene.constData();
        if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK) return nullptr;
        return api;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(output.isValid());
        QVERIFY(startup.prepare());
        // Done before any scene is loaded, so that environment images named without a folder can
        // be found.
        orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void hiddenMaterialsSurviveSaveAndReload()
    {
        auto api = startup.start();
        QVERIFY(api);
        char** names = nullptr;
        QCOMPARE(api->get_hidden_material_names(&names), 0);
        orvObject* sphere = object(*api, "Sphere");
        QVERIFY(sphere && sphere->material && sphere->material->name);
        // A deep copy of the characters: the material and its name go away with the first API, and
        // the comparison comes after the reload.
        const QByteArray name = sphere->material->name;
        QVERIFY(api->mark_material(sphere->material->id, false));
        ops_dispatch(*api);
        const QByteArray path = save(*api, "hidden.bip");
        QCOMPARE(api->cleanup(), ORV_OK);
        api.reset();

        auto again = startup.start(path);
        QVERIFY2(again, "the saved scene parses and sets up");
        // Two objects with different materials are compared after the reload: exactly one material
        // is listed as hidden, the sphere carries the flag and the box does not.
        QCOMPARE(again->get_hidden_material_names(&names), 1);
        QVERIFY(names && names[0]);
        QCOMPARE(QByteArray(names[0]), name);
        QVERIFY(object(*again, "Sphere")->flags & ORV_OBJECT_HIDDEN);
        QVERIFY(!(object(*again, "Rounded box")->flags & ORV_OBJECT_HIDDEN));
        QCOMPARE(again->cleanup(), ORV_OK);
    }

    // The settings pages and their undo records read these right after a load.
    void environmentStateAfterLoad()
    {
        auto api = startup.start();
        QVERIFY(api);
        QCOMPARE(QByteArray(api->get_environment_image()), QByteArray("Studio 2k.hdr"));
        orvRT_settings settings{};
        // The two flags are combined, so one call fills both size fields.
        QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_ENVIRONMENT_SIZE | ORV_RT_SET_GROUND_SIZE), 0));
        QCOMPARE(settings.environment_size, 25.0f);
        QCOMPARE(settings.ground_size, 12.5f);

        orvRT_name_list textures;
        api->get_texture_list(&textures, false);
        QStringList listed;
        for (int i = 0; i < textures.count; ++i) listed << QString::fromUtf8(textures.names[i]);
        orvRT_name_list_clear(&textures);
        // filter matches substrings, so an entry that carries a folder in front of the file name
        // counts too. The image must be listed exactly once.
        QVERIFY2(listed.filter(QStringLiteral("Studio 2k.hdr")).size() == 1, qPrintable(listed.join(", ")));
        QCOMPARE(api->cleanup(), ORV_OK);
    }

    // Images the options name replace the shader's own at setup.
    void optionsImagesReachTheEnvironment()
    {
        auto api = parsed();
        QVERIFY(api);
        orvRT_opt* options = orv_rt_opt_get(api->get_scene());
        QVERIFY(options);
        // Both images are set between parsing and setup, because setup is what carries them from
        // the options to the environment.
        options->environment_image = orv_string_dup("Sky 2k.hdr");
        options->backplate_image = orv_string_dup("Studio 256.hdr");
        QCOMPARE(api->setup(true), ORV_RT_OK);
        QCOMPARE(QByteArray(api->get_environment_image()), QByteArray("Sky 2k.hdr"));
        QCOMPARE(QByteArray(api->get_backplate_image()), QByteArray("Studio 256.hdr"));
        QCOMPARE(api->cleanup(), ORV_OK);
    }

    // Steel over plastic and back again is no replacement: nothing goes into the file.
    void reassignedMaterialLeavesNoMapping()
    {
        auto api = startup.start();
        QVERIFY(api);
        orvObject* sphere = object(*api, "Sphere");
        orvObject* box = object(*api, "Rounded box");
        QVERIFY(sphere && box && sphere->material && box->material && sphere->material != box->material);
        // The ids are noted first because sphere->material changes with the assignment; own is
        // needed later to go back.
        const int own = sphere->material->id, other = box->material->id;

        QVERIFY(api->assign_material(other, sphere->id));
        ops_dispatch(*api);
        orvRT_name_list sources, targets;
        api->get_material_mapping_lists(&sources, &targets);
        // The lists run in parallel, a replaced material in one and its replacement in the other,
        // so their counts must agree.
        QCOMPARE(sources.count, 1);
        QCOMPARE(targets.count, 1);
        // Both lists are filled again further down, so their names are released first.
        orvRT_name_list_clear(&sources);
        orvRT_name_list_clear(&targets);
        QVERIFY(readAll(save(*api, "mapped.bip")).contains("\"material_mapping\""));

        // Giving the sphere its own material back must remove the entry, not add a second one that
        // maps in the other direction.
        QVERIFY(api->assign_material(own, sphere->id));
        ops_dispatch(*api);
        api->get_material_mapping_lists(&sources, &targets);
        QCOMPARE(sources.count, 0);
        QCOMPARE(targets.count, 0);
        const QByteArray text = readAll(save(*api, "unmapped.bip"));
        // Without this check a file that was never written would read as empty text and pass the
        // test below.
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains("\"material_mapping\""));
        QCOMPARE(api->cleanup(), ORV_OK);
    }
};

QTEST_GUILESS_MAIN(TestSceneState)
#include "test_scene_state.moc"

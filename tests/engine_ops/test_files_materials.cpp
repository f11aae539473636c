// Material snapshots and file operations on the start-up scene: a parameter edited in a
// snapshot reaches the material through the render thread; the scene saved through the
// queue parses back; screenshots take their names from the folder and the counter.
#include "ops_fixture.h"

#include <cstring>

#include "engine/orvRT_param_tree.h"
#include "engine/orvRT_preferences.h"

// Exercises material snapshots, scene and OBJ output, screenshots, texture lists and the
// environment on one shared API instance. Saves, exports, snapshot edits and environment changes
// are queued and take effect when ops_dispatch runs them on the test's thread, while cloning a
// material and writing a screenshot are checked without a dispatch. Tests run in declaration order
// and share the scene, so the material cloned early is still there when the scene is saved. Two
// tests start a second API beside the shared one and clean it up themselves.
class TestFilesMaterials : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    OpsStartup startup;
    std::unique_ptr<orvRT_local_api> api;
    // Holds the written files; the folder and its contents are deleted together with the test
    // object.
    QTemporaryDir output;

    orvRT_renderer* r() { return api->realtime_renderer(); }

    // Gives -1 when the item, its object or the object's material is absent, so a caller can test
    // for id >= 0.
    int sphereMaterial()
    {
        orvGroup_item* item = ops_find_item(orv_scene_hierarchy_get(api->get_scene()), "Sphere");
        return item && item->object() && item->object()->material ? item->object()->material->id : -1;
    }

    // The result points into the tree's own entries and is valid only as long as that snapshot.
    // Snapshots of the same material are compared by calling this on each, which relies on their
    // entries coming in the same order.
    static orvRT_param_entry* firstFloat(orvRT_param_tree* tree)
    {
        for (orvRT_param_entry& e : tree->entries)
            if (e.type == ORV_TYPE_FLOAT) return &e;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(output.isValid());
        QVERIFY(startup.prepare());
        api = startup.start();
        QVERIFY(api);
        ops_dispatch(*api);
    }
    void cleanupTestCase()
    {
        if (api) QCOMPARE(api->cleanup(), ORV_OK);
        api.reset();
        orv_register_messages_class(nullptr);
    }

    void snapshotEditChangesTheMaterial()
    {
        int id = sphereMaterial();
        QVERIFY(id >= 0);
        // The tree is a snapshot: writing through an entry changes the tree alone, until
        // apply_material_shader queues it and a dispatch copies it into the shader.
        orvRT_param_tree* tree = api->get_material_params(id, nullptr);
        QVERIFY(tree);
        orvRT_param_entry* entry = firstFloat(tree);
        QVERIFY2(entry, "the sphere's shader has a float parameter");
        float original = *entry->as<float>();
        float edited = original + 0.25f;
        *entry->as<float>() = edited;
        // The parameter's byte offset inside the shader, used below to read the live value
        // directly instead of through another snapshot.
        const int offset = entry->offset;

        orvShader* shader = orv_material_get(api->get_scene(), id)->shader;
        // Nothing reaches the engine before the render thread applies the snapshot.
        QVERIFY(api->apply_material_shader(tree));
        // The apply is still queued, so the live field holds the original: if that was 0.5, the
        // snapshot says 0.75 here and the shader 0.5.
        QCOMPARE(*reinterpret_cast<float*>(reinterpret_cast<char*>(shader) + offset), original);
        ops_dispatch(*api);
        orvRT_param_tree* after = api->get_material_params(id, nullptr);
        QVERIFY(after);
        QCOMPARE(*firstFloat(after)->as<float>(), edited);

        // The untouched copy puts the value back.
        *entry->as<float>() = original;
        // The first tree is applied a second time, so applying a snapshot must not consume it; it
        // stays usable until it is freed.
        QVERIFY(api->apply_material_shader(tree));
        ops_dispatch(*api);
        orvRT_param_tree* restored = api->get_material_params(id, nullptr);
        QCOMPARE(*firstFloat(restored)->as<float>(), original);

        // Freeing is queued too, one command per tree. None of the trees, nor entry, which points
        // into the first, may be used from here on.
        for (orvRT_param_tree* t : {tree, after, restored}) api->free_material_params(t);
        QCOMPARE(ops_queued(r(), ORV_CMD_FREE_MATERIAL_PARAMS), 3);
        ops_dispatch(*api);
        QVERIFY(r()->list_a.empty());

        int before = log.count("Cannot find material with id 999999\n");
        QVERIFY(!api->get_material_params(999999, nullptr));
        QCOMPARE(log.count("Cannot find material with id 999999\n"), before + 1);
    }

    // The copy is in the scene as soon as the call returns, with an id of its own and the material
    // count one higher. An unknown id gives -1.
    void clonedMaterialIsListedInTheScene()
    {
        int id = sphereMaterial();
        int count = orv_number_of_materials(api->get_scene());
        int copy = api->clone_material(id, 0);
        QVERIFY(copy >= 0 && copy != id);
        QCOMPARE(orv_number_of_materials(api->get_scene()), count + 1);
        QVERIFY(orv_material_get(api->get_scene(), copy));
        QCOMPARE(api->clone_material(999999, 0), -1);
    }

    void savedSceneParsesBack()
    {
        QByteArray path = QFile::encodeName(output.filePath("saved.bip"));
        api->save_scene(path.constData());
        // The API counts as busy from the moment the save is queued until the dispatch has written
        // the file.
        QVERIFY(api->is_busy());
        QCOMPARE(ops_queued(r(), ORV_CMD_SAVE_SCENE), 1);
        // A second save while the first is pending is refused.
        int busy = log.count("Busy\n");
        api->save_scene(path.constData());
        QCOMPARE(log.count("Busy\n"), busy + 1);
        QCOMPARE(ops_queued(r(), ORV_CMD_SAVE_SCENE), 1);
        // The flag is raised before the dispatch, so that finding it down afterwards shows that
        // the save lowered it.
        api->modified_flag(false, true);
        ops_dispatch(*api);
        QVERIFY(!api->is_busy());
        QVERIFY(!api->modified_flag(false, false));  // a written file clears it
        QVERIFY(QFileInfo(output.filePath("saved.bip")).size() > 0);

        int missing = log.count("Missing filename\n");
        api->save_scene(nullptr);
        QCOMPARE(log.count("Missing filename\n"), missing + 1);

        // Loads the file into a separate API instance with its own scene, so the objects found
        // below come from the file and not from the scene still in memory.
        auto again = startup.start(path);
        QVERIFY2(again, "the saved scene parses and sets up");
        orvGroup* root = orv_scene_hierarchy_get(again->get_scene());
        QVERIFY(ops_find_item(root, "Sphere"));
        QVERIFY(ops_find_item(root, "Rounded box"));
        QCOMPARE(again->cleanup(), ORV_OK);
    }

    void exportedObjHasTheGeometry()
    {
        QByteArray path = QFile::encodeName(output.filePath("scene.obj"));
        api->export_obj(path.constData());
        ops_dispatch(*api);
        QFile obj(output.filePath("scene.obj"));
        QVERIFY(obj.open(QIODevice::ReadOnly));
        QByteArray text = obj.readAll();
        // The leading newline ties the match to the start of a line, and the space after v keeps
        // normals (vn) and texture coordinates (vt) from counting as vertices.
        QVERIFY(text.contains("\nv ") && text.contains("\nf "));
    }

    void screenshotsAreNumberedInTheirFolder()
    {
        int width = 0, height = 0;
        api->get_resolution(&width, &height);
        QVERIFY(width > 0 && height > 0);
        // Three bytes per pixel, all mid-grey. The width is widened to size_t first, so the
        // product is not computed in int.
        std::vector<unsigned char> pixels(std::size_t(width) * height * 3, 128);
        orvRT_preferences* preferences = api->get_preferences();
        QVERIFY(preferences && preferences->screenshotsfolder);
        QDir folder(QFile::decodeName(preferences->screenshotsfolder));
        int number = preferences->screenshotnumber;
        // The name becomes base, counter, extension, and each save advances the counter. Starting
        // at 7, this call writes shot.7.jpg and the next one shot.8.jpg; the next also passes
        // true, which stores a camera named "Screenshot: shot.8.jpg".
        QVERIFY(api->save_screenshot("shot", false, pixels.data()));
        QVERIFY(folder.exists(QStringLiteral("shot.%1.jpg").arg(number)));
        QVERIFY(api->save_screenshot("shot", true, pixels.data()));
        QVERIFY(folder.exists(QStringLiteral("shot.%1.jpg").arg(number + 1)));
        QByteArray camera = QStringLiteral("Screenshot: shot.%1.jpg").arg(number + 1).toUtf8();
        QVERIFY(orv_camera_get(api->get_scene(), camera.constData()));

        // A full path is written there, in the format its extension names.
        QByteArray tiff = QFile::encodeName(output.filePath("full.TIF"));
        QVERIFY(api->save_screenshot(tiff.constData(), false, pixels.data()));
        QFile written(output.filePath("full.TIF"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QByteArray head = written.read(4);
        // A TIFF file begins with its byte order mark, II for little endian or MM for big endian.
        // Either shows that the upper-case extension selected the format.
        QVERIFY(head.startsWith("II") || head.startsWith("MM"));
        // The save to a full path advances the counter as well, though the number is not part of
        // its name: three saves, three steps.
        QCOMPARE(preferences->screenshotnumber, number + 3);

        // A name longer than a path can be is refused, not cut.
        const std::string tooLong(5000, 'n');
        QVERIFY(!api->save_screenshot(tooLong.c_str(), false, pixels.data()));
        // The length is folder, slash, name, dot, counter digits and the four characters of
        // ".jpg". A 20-byte folder and counter 7 give 20 + 1 + 5000 + 1 + 1 + 4 = 5027.
        const std::string expected = "Screenshot path too long (" +
                                     std::to_string(QFile::encodeName(folder.path()).size() + 1 + 5000 + 1 +
                                                    std::to_string(preferences->screenshotnumber).size() + 4) +
                                     " characters)\n";
        QCOMPARE(log.count(expected), 1);

        // No frame yet and no pixels given: nothing is written and that is said.
        QVERIFY(!api->save_screenshot("empty", false, nullptr));
    }

    // Every texture file of the scene is listed once per use; a file that is not on the
    // search paths stays as named and is reported.
    void textureListOfAScene()
    {
        auto textured = startup.start(QFile::encodeName(QStringLiteral(PRISMEL_SOURCE_DIR "/tests/data/scene/nested.bip")));
        QVERIFY(textured);
        orvRT_name_list names;
        int count = textured->get_texture_list(&names, false);
        QCOMPARE(count, names.count);
        QStringList listed;
        for (int i = 0; i < names.count; ++i) listed << QString::fromUtf8(names.names[i]);
        QVERIFY2(listed.contains(QStringLiteral("wood.png")), qPrintable(listed.join(", ")));
        // At least one, because the number of times the engine looks for the file is not fixed
        // here.
        QVERIFY(log.count("Could not find texture wood.png\n") >= 1);
        // The caller releases the names the list was filled with; listed holds its own copies.
        orvRT_name_list_clear(&names);
        QVERIFY(textured->reload_texture("wood.png"));
        QCOMPARE(textured->cleanup(), ORV_OK);
    }

    void environmentTransformAndImage()
    {
        orvMatrix m;
        QVERIFY(api->get_environment_transform(&m));
        orvMatrix rotation;
        rotation.make_identity();
        rotation.rotate(0.0, 0.5, 0.0);
        api->set_environment_transform(rotation, false);
        ops_dispatch(*api);
        orvMatrix after;
        QVERIFY(api->get_environment_transform(&after));
        // The rotation is combined with the transform already there, not put in its place. Matrix
        // products depend on order: the current transform stands on the left.
        orvMatrix expected = m * rotation;
        for (int k = 0; k < 16; ++k) QVERIFY(std::fabs(after.m[k] - expected.m[k]) < 1e-9);
        QVERIFY(api->get_environment_image());
    }
};

QTEST_GUILESS_MAIN(TestFilesMaterials)
#include "test_files_materials.moc"

// The reader of material drags: a library drag's number belongs to the materials scene and is
// turned into the loaded scene's copy of that material by its name; a scene material's number
// is taken as it stands; payloads that name nothing are refused without changing a scene.
#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../common/library_material.h"
#include "library/PAbstractLibrary.h"

#include <orv/orvrender.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Sets up two engine instances from one scene file, materials standing for the library's scene and
// general for the loaded one, and asks PLibraryMime::droppedMaterialId which material of general a
// payload means. initTestCase has to start both first, as the data functions already read their
// scenes. The tests wrap a payload in mime data, mostly through drop(), and compare the returned
// id, with -1 for a refusal. Both scenes live as long as the test run, so materials added by one
// row are still there for the next; names are therefore numbered and material counts compared with
// one taken just before the drop.
class TestMaterialPayload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void libraryDropNamesTheScenesCopy_data();
    void libraryDropNamesTheScenesCopy();
    void unusablePayloadsNameNothing_data();
    void unusablePayloadsNameNothing();
    void sceneMaterialIdPassesAsItStands();

private:
    std::unique_ptr<orvRT_local_api> start();
    int drop(const QByteArray &payload, orvRT_api *materials);

    ApiStartupFolders folders;
    EngineMessageLog log;
    QTemporaryDir files;
    QByteArray sceneFile;
    // Declared after folders and log, so that both engines are destroyed before them even if
    // cleanupTestCase has not reset them.
    std::unique_ptr<orvRT_local_api> materials, general;
    // Numbers the material names, "Payload green 1", "Payload green 2" and so on, so that a row
    // cannot find the material of an earlier one.
    int made = 0;
};

// Reads sceneFile, which must be set before the call. The steps run in the order init, parse,
// setup and stop at the first failure, which gives a null pointer.
std::unique_ptr<orvRT_local_api> TestMaterialPayload::start()
{
    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args args = folders.initArgs(sceneFile);
    if (api->init(&args, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK)
        return nullptr;
    return api;
}

void TestMaterialPayload::initTestCase()
{
    QVERIFY(folders.prepare("<renderthreads>1</renderthreads>\n"));
    // Registered before the engines start, so that messages from their start-up reach the log too.
    orv_register_messages_class(&log);
    sceneFile = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/realtime/move.bip"));
    materials = start();
    general = start();
    QVERIFY(materials && general);
}

void TestMaterialPayload::cleanupTestCase()
{
    general.reset();
    materials.reset();
    // The engine holds the address of a member; it is taken back once both instances are gone and
    // before log is destroyed.
    orv_register_messages_class(nullptr);
}

// A null materialsApi stands for having no materials scene; the loaded scene is general in either
// case.
int TestMaterialPayload::drop(const QByteArray &payload, orvRT_api *materialsApi)
{
    QMimeData data;
    data.setData(QLatin1String(PLibraryMime::materialData), payload);
    return PLibraryMime::droppedMaterialId(&data, PLibraryMime::materialData, materialsApi, general.get());
}

void TestMaterialPayload::libraryDropNamesTheScenesCopy_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<bool>("sceneOwnsTheName");
    QTest::newRow("copy handed over at the load") << true << false;
    QTest::newRow("scene material of the same name") << true << true;
    QTest::newRow("library material newer than the load") << false << false;
}

void TestMaterialPayload::libraryDropNamesTheScenesCopy()
{
    QFETCH(bool, handedOver);
    QFETCH(bool, sceneOwnsTheName);
    const QString name = QStringLiteral("Payload green %1").arg(++made);
    const float green[3] = {0.125f, 0.75f, 0.25f};
    orvScene *scene = general->get_scene();
    if (sceneOwnsTheName) {
        // The loaded scene's own material, not the library's, under that name.
        QVERIFY(orv_material_clone(scene, orv_material_from_index(scene, 0), name.toUtf8().constData(),
                                   ORV_MATERIALS_PROJECT));
    }
    const LibraryMaterial library = addLibraryMaterial(materials.get(), general.get(), files.path(), name, green, handedOver);
    QVERIFY(library.libraryId >= 0);
    QCOMPARE(library.sceneCopy >= 0, handedOver);
    // The payload's number read as the loaded scene's would give another material.
    QVERIFY(!isLibraryCopy(orv_material_get(scene, library.libraryId), name, green));

    // Counted after the set-up, so a copy handed over is already included. In the "newer than the
    // load" row the first drop has to add one material, and the second drop must leave it at count
    // + 1.
    const int count = orv_number_of_materials(scene);
    const int id = drop(libraryPayload(library.libraryId), materials.get());
    QVERIFY(id >= 0);
    if (handedOver)
        QCOMPARE(id, library.sceneCopy);
    orvMaterial *found = orv_material_get(scene, id);
    QVERIFY(isLibraryCopy(found, name, green));
    // The flag tells the library's copy from the scene's own material of the same name, which was
    // cloned without coming from a file.
    QVERIFY(found->flags & ORV_MATERIAL_FROM_FILE);
    QCOMPARE(orv_number_of_materials(scene), count + (handedOver ? 0 : 1));
    // A second drop of the same material finds the same copy.
    QCOMPARE(drop(libraryPayload(library.libraryId), materials.get()), id);
    QCOMPARE(orv_number_of_materials(scene), count + (handedOver ? 0 : 1));
}

void TestMaterialPayload::unusablePayloadsNameNothing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("withMaterialsScene");
    orvScene *previews = materials->get_scene();
    // The materials scene's own material of its preview scene is no library material.
    const orvMaterial *own = orv_material_find(previews, "solo", ORV_MATERIALS_PROJECT);
    // Ends the data function before own->id is read through a null pointer.
    QVERIFY(own);
    QTest::newRow("unknown number") << libraryPayload(90000) << true;
    QTest::newRow("not a library material") << libraryPayload(own->id) << true;
    QTest::newRow("negative") << libraryPayload(-3) << true;
    // "solo" is the name of a material in the scene, so the refusal is due to the identifier not
    // being a number.
    QTest::newRow("no number") << PLibraryMime::encodeIdentifiers({QStringLiteral("solo")}) << true;
    // The length is given because the literal starts with a zero byte; without it the array would
    // be empty and repeat the next row.
    QTest::newRow("truncated") << QByteArray("\x00\x00\x00\x08\x00", 5) << true;
    QTest::newRow("empty") << QByteArray() << true;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    const LibraryMaterial library = addLibraryMaterial(materials.get(), general.get(), files.path(),
                                                       QStringLiteral("Payload grey"), grey);
    // The loaded scene does hold a copy here, so the refusal in this row comes from the missing
    // materials scene alone.
    QVERIFY(library.sceneCopy >= 0);
    QTest::newRow("no materials scene") << libraryPayload(library.libraryId) << false;
}

void TestMaterialPayload::unusablePayloadsNameNothing()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, withMaterialsScene);
    const int count = orv_number_of_materials(general->get_scene());
    QCOMPARE(drop(payload, withMaterialsScene ? materials.get() : nullptr), -1);
    QCOMPARE(orv_number_of_materials(general->get_scene()), count);
}

void TestMaterialPayload::sceneMaterialIdPassesAsItStands()
{
    const orvMaterial *solo = orv_material_find(general->get_scene(), "solo", ORV_MATERIALS_PROJECT);
    QVERIFY(solo);
    QMimeData data;
    // The payload is encoded just as for a library material; the mime format alone decides that
    // the number belongs to the loaded scene.
    data.setData(QLatin1String(PLibraryMime::inprojectMaterialData), libraryPayload(solo->id));
    QCOMPARE(PLibraryMime::droppedMaterialId(&data, PLibraryMime::inprojectMaterialData, materials.get(), general.get()),
             solo->id);
    // The library's format is absent: nothing to read there.
    QCOMPARE(PLibraryMime::droppedMaterialId(&data, PLibraryMime::materialData, materials.get(), general.get()), -1);
}

// A QCoreApplication is enough, as QMimeData belongs to Qt Core and no widget is shown.
QTEST_GUILESS_MAIN(TestMaterialPayload)
#include "test_material_payload.moc"

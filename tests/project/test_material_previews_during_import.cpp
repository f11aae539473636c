// Material thumbnails and imports over one engine scene: a batch of previews that is under
// way when an import starts ends before the import changes the scene, none starts while the
// import runs, and the ones asked for meanwhile are rendered afterwards. Many rounds of
// importing while previews render, so that a preview tracing a cleared scene would show.
#include "project_material_fixture.h"

#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"

#include <QTemporaryDir>

#include <orv/orvrender.h>

namespace {

QSet<int> sceneMaterials(orvScene *scene)
{
    QSet<int> ids;
    for (int i = 0; i < orv_number_of_materials(scene); ++i)
        if (orvMaterial *m = orv_material_from_index(scene, i))
            ids.insert(m->id);
    return ids;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestMaterialPreviewsDuringImport : public QObject
{
    Q_OBJECT

    ProjectMaterialFixture p;
    QTemporaryDir work;
    QByteArray model;

private slots:
    void initTestCase()
    {
        QVERIFY(p.start());
        QVERIFY(work.isValid());
        QVERIFY(p.f.hub->importManager);
        p.f.hub->importManager->setProgramFolder(QStringLiteral(PRISMEL_BINARY_DIR "/bin"));
        QVERIFY(write(work.filePath(QStringLiteral("part.mtl")),
                      "newmtl knot_red\nKd 0.8 0.1 0.1\n\nnewmtl base_grey\nKd 0.5 0.5 0.5\n"));
        QVERIFY(write(work.filePath(QStringLiteral("part.obj")),
                      "mtllib part.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                      "g Knot\nusemtl knot_red\nf 1 2 3\ng Base\nusemtl base_grey\nf 1 3 4\n"));
        model = work.filePath(QStringLiteral("part.obj")).toUtf8();
    }

    void cleanupTestCase() { p.stop(); }

    void importsWhilePreviewsRender()
    {
        PProjectMaterialModel materials(p.f.hub);
        QSignalSpy spheres(&materials, &PProjectMaterialModel::materialUpdated);
        orvImport_manager *manager = p.f.hub->importManager;
        for (int round = 0; round < 200; ++round) {
            const QString at = QStringLiteral("round %1").arg(round);
            const QSet<int> before = sceneMaterials(p.f.scene());
            QVERIFY2(!before.isEmpty(), qPrintable(at));
            const int shown = int(spheres.count());
            materials.startRendering(before);
            QVERIFY2(materials.isRendering(), qPrintable(at));
            // One sphere done: the batch is between two materials, with its preview scene
            // set up on the scene as it is now.
            QVERIFY2(QTest::qWaitFor([&] { return spheres.count() > shown; }, 60000 * PRISMEL_TEST_TIME_SCALE),
                     qPrintable(at));

            PImport_parm parameters;
            parameters.setDefaults();
            parameters.path = model.constData();
            parameters.adjust_camera = false;
            QVERIFY2(manager->startImport(parameters), qPrintable(at));
            QVERIFY2(!materials.isRendering(), qPrintable(at));
            // Asked for while the import runs: kept for later.
            materials.startRendering(before);
            QVERIFY2(!materials.isRendering(), qPrintable(at));
            QVERIFY2(QTest::qWaitFor([&] { return !parameters.busy.load(); }, 60000 * PRISMEL_TEST_TIME_SCALE),
                     qPrintable(at));
            QString error;
            QVERIFY2(!manager->errorText(error), qPrintable(at + QStringLiteral(": ") + error));
            QVERIFY2(!materials.pendingIds().isEmpty(), qPrintable(at));

            emit p.f.hub->sceneUpdated();
            QVERIFY2(QTest::qWaitFor([&] { return materials.isRendering() || materials.pendingIds().isEmpty(); }, 10000),
                     qPrintable(at));
            QVERIFY2(ProjectMaterialFixture::waitIdle(materials), qPrintable(at));
            p.f.dispatch();
        }
        // The last import's materials get their thumbnails.
        materials.startRendering(sceneMaterials(p.f.scene()));
        QVERIFY(ProjectMaterialFixture::waitIdle(materials));
        for (const char *name : {"knot_red", "base_grey"}) {
            const int id = p.materialId(name);
            QVERIFY2(id >= 0, name);
            bool rendered = false;
            for (const QList<QVariant> &args : spheres)
                rendered = rendered || args.at(0).toInt() == id;
            QVERIFY2(rendered, name);
        }
    }
};

QTEST_MAIN(TestMaterialPreviewsDuringImport)
#include "test_material_previews_during_import.moc"

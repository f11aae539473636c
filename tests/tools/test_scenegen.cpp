// The generated product scene of the benchmarks: its size, surfaces whose winding and normals
// face outwards, and files that are the same on every run; the scene loads in the engine.
#include <orv/codes.h>
#include <orv/mesh_file.h>
#include <orv/orvrender.h>

#include "engine_message_log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const char* const kMeshes[] = {"product_box.orvt", "product_sphere.orvt", "product_knot.orvt"};

bool generate(const QString& folder)
{
    QProcess p;
    p.start(PRISMEL_SCENEGEN, {folder});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class TestScenegen : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(generate(dir.path()));
    }

    // Each triangle's winding (counter-clockwise seen from outside) agrees with its vertex
    // normals, which are unit length; on the sphere the normals point away from the centre.
    void surfacesFaceOutwards_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* m : kMeshes) QTest::newRow(m) << QString(m);
    }
    void surfacesFaceOutwards()
    {
        QFETCH(QString, file);
        orvMesh_file m;
        QCOMPARE(orv_mesh_file_load(QFile::encodeName(dir.filePath(file)).constData(), &m), ORV_OK);
        QVERIFY(m.normals && m.normal_count == m.vertex_count && !m.normal_indices);
        int against = 0, degenerate = 0, badLength = 0;
        for (int i = 0; i < m.vertex_count; ++i) {
            const float* n = m.normals + 3 * i;
            if (std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1.0f) > 1e-4f) ++badLength;
        }
        for (int t = 0; t < m.triangle_count; ++t) {
            const std::int32_t* k = m.triangles + 3 * t;
            const float* a = m.vertices + 3 * k[0];
            const float* b = m.vertices + 3 * k[1];
            const float* c = m.vertices + 3 * k[2];
            const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double g[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            double dot = 0.0, area = 0.0;
            for (int j = 0; j < 3; ++j) {
                dot += g[j] * (m.normals[3 * k[0] + j] + m.normals[3 * k[1] + j] + m.normals[3 * k[2] + j]);
                area += g[j] * g[j];
            }
            // The poles of the sphere and the seams close with zero-area triangles.
            if (area < 1e-24) ++degenerate;
            else if (dot <= 0.0) ++against;
        }
        QCOMPARE(badLength, 0);
        QCOMPARE(against, 0);
        QVERIFY(degenerate < m.triangle_count / 100);
        if (file == "product_sphere.orvt") {
            int inward = 0;
            double cx = 0, cy = 0, cz = 0;
            for (int i = 0; i < m.vertex_count; ++i) {
                cx += m.vertices[3 * i];
                cy += m.vertices[3 * i + 1];
                cz += m.vertices[3 * i + 2];
            }
            cx /= m.vertex_count, cy /= m.vertex_count, cz /= m.vertex_count;
            for (int i = 0; i < m.vertex_count; ++i) {
                const float* p = m.vertices + 3 * i;
                const float* n = m.normals + 3 * i;
                if ((p[0] - cx) * n[0] + (p[1] - cy) * n[1] + (p[2] - cz) * n[2] <= 0.0) ++inward;
            }
            QCOMPARE(inward, 0);
        }
        orv_mesh_file_free(&m);
    }

    // The scene is of the size it is for and every run writes the same bytes.
    void sizeAndRepeatable()
    {
        long long triangles = 0;
        for (const char* name : kMeshes) {
            orvMesh_file m;
            QCOMPARE(orv_mesh_file_load(QFile::encodeName(dir.filePath(name)).constData(), &m), ORV_OK);
            triangles += m.triangle_count;
            orv_mesh_file_free(&m);
        }
        QVERIFY2(triangles > 1200000 && triangles < 1400000, qPrintable(QString::number(triangles)));
        QTemporaryDir again;
        QVERIFY(again.isValid() && generate(again.path()));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 4);
        for (const QString& f : files) {
            QFile a(dir.filePath(f)), b(again.filePath(f));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(f));
        }
    }

    // The engine reads the scene and its meshes without an error.
    void loads()
    {
        EngineMessageLog log;
        orv_register_messages_class(&log);
        orv_add_path(QFile::encodeName(dir.path()).constData());
        orvEngine* engine = orv_init(0);
        QVERIFY(engine);
        orvRender* render = orv_get_render(engine);
        const QByteArray scene = QFile::encodeName(dir.filePath("product_scene.bip"));
        const bool read = render->read(scene.constData(), nullptr);
        orv_exit(engine, 0);
        orv_register_messages_class(nullptr);
        QVERIFY(read);
        QVERIFY(!log.containsPart("Mesh file"));
    }
};

QTEST_GUILESS_MAIN(TestScenegen)
#include "test_scenegen.moc"

// OBJ/MTL export: relative indices, the MTL path rule, one material entry per object, the
// face forms, and a re-import with Assimp that gives back the vertices and the bounds.
#include <QtTest>

#include <QTemporaryDir>

#include <orv/orvrender.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string>

#include "engine/orvRT_export_obj.h"

namespace {

// The bounds checked later follow from these matrices, whose last row is the translation. Cube is
// scaled by 2 and moved 10 along x, so it spans 10 to 12 in x and 0 to 2 in y and z. Second is
// moved to z = -3 and takes its shader by number from the definition inside Cube. The two have 8 +
// 3 vertices, and Hidden holds three more that must not reach the file.
const char* const scene_text = R"(//---orvane:tvo:6---
group "Parts" 1 {
  object "Cube" 0 {
    geometry "triangles" {
      "vertices" float[] 24 [ 0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1 ]
      "triangles" int[] 36 [ 0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 2 3 7 2 7 6 1 2 6 1 6 5 0 4 7 0 7 3 ]
    }
    #define material "Red" 1 {
      #define shader "" "orv_plastic" {
        "diffuse" rgb 0.8 0.1 0.1
        "specular" rgb 0.25 0.25 0.25
      }
      shader #1
    }
    matrix 2 0 0 0 0 2 0 0 0 0 2 0 10 0 0 1
  }
  object "Second" 0 {
    geometry "triangles" {
      "vertices" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]
      "triangles" int[] 3 [ 0 1 2 ]
      "normals" float[] 9 [ 0 0 1 0 0 1 0 0 1 ]
      "uv" float[] 6 [ 0 0 1 0 0 1 ]
    }
    #define material "Red" 1 {
      shader #1
    }
    matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -3 1
  }
  object "Hidden" 0 {
    "hidden" bool true
    geometry "triangles" {
      "vertices" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]
      "triangles" int[] 3 [ 0 1 2 ]
    }
  }
}
)";

// Members are initialised in the order they are declared, so engine has to stay above scene, which
// is fetched from it.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// A file that can't be opened gives an empty list. The callers read lines with value(), which then
// returns an empty string, so a comparison fails and no index runs out of range.
QStringList lines_of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n');
}

}  // namespace

class TestObjExport : public QObject {
    Q_OBJECT
private slots:
    // Only a lower-case ".obj" with a name before it is replaced. In the other cases ".mtl" is
    // appended to the whole path, so "scene.OBJ" becomes "scene.OBJ.mtl" and a bare ".obj" becomes
    // ".obj.mtl".
    void material_path_data()
    {
        QTest::addColumn<QString>("obj");
        QTest::addColumn<QString>("mtl");
        QTest::newRow("lower case") << "/out/scene.obj" << "/out/scene.mtl";
        QTest::newRow("upper case") << "/out/scene.OBJ" << "/out/scene.OBJ.mtl";
        QTest::newRow("no extension") << "/out/scene" << "/out/scene.mtl";
        QTest::newRow("only .obj") << ".obj" << ".obj.mtl";
    }
    void material_path()
    {
        QFETCH(QString, obj);
        QFETCH(QString, mtl);
        QCOMPARE(QString::fromStdString(orvRT_obj_material_path(obj.toUtf8().constData())), mtl);
    }

    void export_and_reimport()
    {
        Engine e;
        QVERIFY(orv_scene_text_parse_buffer(e.scene, "obj.bip", scene_text, std::strlen(scene_text), orv_scene_api_live(e.scene)));
        QTemporaryDir dir;
        const QString path = dir.filePath("scene.OBJ");
        QVERIFY(orvRT_export_obj(e.scene, nullptr, path.toUtf8().constData()));
        QStringList obj = lines_of(path);
        QCOMPARE(obj.value(0), QString("# OBJ Export by Orvane Prismel"));
        // The library is named without its folder, and the upper-case extension of the path takes
        // the appending branch of the path rule.
        QCOMPARE(obj.value(2), QString("mtllib scene.OBJ.mtl"));

        // The cube's faces come first: 12 of them, indices -8 ... -1, both ends used.
        QStringList faces = obj.filter(QRegularExpression("^f "));
        QCOMPARE(faces.size(), 13);
        // Both start outside the expected range of -8 to -1, so each must be replaced by an index
        // really read from the file.
        int lowest = 0, highest = -100;
        for (int k = 0; k < 12; ++k)
            for (const QString& index : faces[k].mid(2).split(' ')) {
                // mid(2) has cut off "f ". An index with slashes would make toInt() return 0,
                // which would lift highest to 0 and fail the check below.
                lowest = std::min(lowest, index.toInt());
                highest = std::max(highest, index.toInt());
            }
        QCOMPARE(lowest, -8);
        QCOMPARE(highest, -1);
        // The triangle with normals and uv uses the full form, counted back from its own ends.
        QCOMPARE(faces[12], QString("f -3/-3/-3 -2/-2/-2 -1/-1/-1"));
        // 8 cube vertices and 3 of the second object; the hidden triangle would make it 14.
        QCOMPARE(obj.filter(QRegularExpression("^v ")).size(), 11);
        QCOMPARE(obj.filter(QRegularExpression("^vn ")).size(), 3);
        QCOMPARE(obj.filter(QRegularExpression("^vt ")).size(), 3);
        // The cube corner 1 1 1 after its matrix: 1 * 2 + 10 = 12 in x, and 1 * 2 = 2 in y and z.
        QVERIFY(obj.contains("v 12 2 2"));
        QCOMPARE(obj.filter("usemtl Red").size(), 2);

        QStringList mtl = lines_of(dir.filePath("scene.OBJ.mtl"));
        QCOMPARE(mtl.value(0), QString("# OBJ Material Export by Orvane Prismel"));
        // Both objects use a material called "Red", and each still gets its own entry, so equal
        // names are not merged.
        QCOMPARE(mtl.filter("newmtl Red").size(), 2);
        QCOMPARE(mtl.filter(QRegularExpression("^Kd ")).size(), 2);

        // Assimp's OBJ reader makes one vertex for each face corner, 39 here. Joining identical
        // ones brings that back to the 8 + 3 that were exported.
        const aiScene* imported = aiImportFile(path.toUtf8().constData(), aiProcess_JoinIdenticalVertices);
        QVERIFY2(imported, aiGetErrorString());
        unsigned vertices = 0;
        // The bounds start inside out, so the first vertex sets both corners.
        aiVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (unsigned m = 0; m < imported->mNumMeshes; ++m) {
            const aiMesh* mesh = imported->mMeshes[m];
            vertices += mesh->mNumVertices;
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D& p = mesh->mVertices[v];
                lo = aiVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = aiVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
        }
        // The import is released before the comparisons because a failing QCOMPARE leaves the
        // function at once. The count and the bounds are already copies.
        aiReleaseImport(imported);
        QCOMPARE(vertices, 11u);
        QCOMPARE(lo.x, 0.0f);
        QCOMPARE(lo.y, 0.0f);
        // The lowest z comes from the second object and the highest x, 12, from the cube, so both
        // object matrices must have been applied.
        QCOMPARE(lo.z, -3.0f);
        QCOMPARE(hi.x, 12.0f);
        QCOMPARE(hi.y, 2.0f);
        QCOMPARE(hi.z, 2.0f);
    }

    void refused_paths()
    {
        Engine e;
        // Neither an empty path nor a folder that doesn't exist may be reported as a success.
        QVERIFY(!orvRT_export_obj(e.scene, nullptr, ""));
        QVERIFY(!orvRT_export_obj(e.scene, nullptr, "/no/such/folder/scene.obj"));
    }
};

QTEST_GUILESS_MAIN(TestObjExport)
#include "test_obj_export.moc"

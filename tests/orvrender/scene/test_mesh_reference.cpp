// Geometry that names a mesh file: the triangles come from the file, the reference survives a
// write, and a missing file leaves an empty geometry without failing the scene.
#include <QtTest>

#include <orv/orvrender.h>

#include <string>

namespace {
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

std::string scene_naming(const std::string& file)
{
    return "object \"part\" 0 { geometry \"triangles\" {\n \"file\" \"" + file + "\"\n } }\n";
}

bool parse_text(orvScene* scene, const std::string& text)
{
    return orv_scene_text_parse_buffer(scene, "test.bip", text.data(), text.size(), orv_scene_api_live(scene));
}
} // namespace

class TestMeshReference : public QObject {
    Q_OBJECT
private slots:
    void triangles_come_from_the_file()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("quad.orv").toStdString();
        float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::int32_t triangles[] = {0, 1, 2, 0, 2, 3};
        orvMesh_file mesh;
        mesh.vertices = vertices;
        mesh.triangles = triangles;
        mesh.vertex_count = 4;
        mesh.triangle_count = 2;
        QCOMPARE(orv_mesh_file_save(path.c_str(), &mesh), ORV_OK);

        Engine e;
        QVERIFY(parse_text(e.scene, scene_naming(path)));
        orvObject* o = orv_scene_hierarchy_get(e.scene)->items->object();
        QVERIFY(o);
        QCOMPARE(o->triangle_count(), 2);
        double lo[3], hi[3];
        o->bounds(lo, hi);
        QCOMPARE(hi[0] - lo[0], 1.0);
        QCOMPARE(hi[1] - lo[1], 1.0);
    }

    void missing_file_keeps_the_reference()
    {
        Engine e;
        QVERIFY(parse_text(e.scene, scene_naming("/nonexistent/part.orv")));
        orvObject* o = orv_scene_hierarchy_get(e.scene)->items->object();
        QVERIFY(o);
        QCOMPARE(o->triangle_count(), 0);

        char* buffer = nullptr;
        std::size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        orvScene_api* api = orv_scene_api_file(f, false, e.scene);
        orv_scene_write(e.scene, api, 6, "4.0");
        orv_scene_api_free(api);
        std::fclose(f);
        const std::string text(buffer, size);
        std::free(buffer);
        QVERIFY(text.find("/nonexistent/part.orv") != std::string::npos);
    }
};

QTEST_APPLESS_MAIN(TestMeshReference)
#include "test_mesh_reference.moc"

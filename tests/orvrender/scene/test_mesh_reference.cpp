// Geometry that names a mesh file: the triangles come from the file, the reference survives a
// write, and a missing file leaves an empty geometry without failing the scene.
#include <QtTest>

#include <orv/orvrender.h>

#include <limits>
#include <string>
#include <vector>

namespace {
// Ends its engine when the scope closes, and the scene with it. The engine is declared first
// because the scene is read from it.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// The path goes between the quotes as it is, so it must hold no quote or backslash.
std::string scene_naming(const std::string& file)
{
    return "object \"part\" 0 { geometry \"triangles\" {\n \"file\" \"" + file + "\"\n } }\n";
}

// Takes the engine's messages for the length of a scope by registering itself, and unregisters
// before it is gone. It must exist before the call whose messages are wanted. Warnings and worse
// are kept as copies; notes, debug and progress texts are dropped.
struct Warnings final : orvMessages {
    std::vector<std::string> texts;
    Warnings() { orv_register_messages_class(this); }
    ~Warnings() override { orv_register_messages_class(nullptr); }
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { texts.emplace_back(t); }
    void error(const char* t) override { texts.emplace_back(t); }
    void critical(const char* t) override { texts.emplace_back(t); }
    void fatal(const char* t) override { texts.emplace_back(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
    // Matches a part of the text, so a test can leave out the temporary directory in front of the
    // file name.
    bool any(const std::string& part) const
    {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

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
        // The directory and the file in it are removed at the end of the scope, so the scene has
        // to be parsed before that.
        QTemporaryDir dir;
        const std::string path = dir.filePath("quad.orv").toStdString();
        float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::int32_t triangles[] = {0, 1, 2, 0, 2, 3};
        orvMesh_file mesh;
        // The mesh points at arrays on the stack, which must stay alive until the save has
        // returned. It is not handed to orv_mesh_file_free.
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
        // The square runs from (0,0) to (1,1), so both extents are 1 if all four vertices arrived.
        QCOMPARE(hi[0] - lo[0], 1.0);
        QCOMPARE(hi[1] - lo[1], 1.0);
    }

    // A vertex that is not a finite number cannot be placed: the triangles that use it are
    // left out with a warning naming the file; a mesh with nothing left fails to load.
    void non_finite_vertices_are_left_out_data()
    {
        // Besides the bad value, a row gives the number of vertices that receive it and the number
        // of triangles expected to remain.
        QTest::addColumn<float>("bad");
        QTest::addColumn<int>("badVertices");
        QTest::addColumn<int>("triangles");
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        QTest::newRow("NaN in one vertex") << nan << 1 << 1;
        QTest::newRow("infinity in one vertex") << inf << 1 << 1;
        QTest::newRow("minus infinity in one vertex") << -inf << 1 << 1;
        QTest::newRow("every vertex") << nan << 4 << 0;
    }
    void non_finite_vertices_are_left_out()
    {
        QFETCH(float, bad);
        QFETCH(int, badVertices);
        QFETCH(int, triangles);
        QTemporaryDir dir;
        const std::string path = dir.filePath("broken.orv").toStdString();
        // Two triangles; vertex 1 is used only by the first.
        float vertices[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::int32_t corners[] = {0, 1, 2, 0, 2, 3};
        // The two triangles carry different materials, so the test can tell which one is left.
        std::uint16_t materials[] = {5, 6};
        // Spoils the y of vertex 1, at index 4. One bad coordinate is enough to rule out the
        // vertex.
        vertices[3 * 1 + 1] = bad;
        // With badVertices at 1 the loop does not run. With 4 it takes v = 1, 2, 3 to vertices 2,
        // 3 and 0, so every vertex is spoiled.
        for (int v = 1; v < badVertices; ++v) vertices[3 * ((v + 1) % 4)] = bad;
        orvMesh_file mesh;
        mesh.vertices = vertices;
        mesh.triangles = corners;
        mesh.materials = materials;
        mesh.vertex_count = 4;
        mesh.triangle_count = 2;
        QCOMPARE(orv_mesh_file_save(path.c_str(), &mesh), ORV_OK);

        // Registered ahead of the load, as the warning is sent during it.
        Warnings warnings;
        orvMesh_file read;
        const int status = orv_mesh_file_load(path.c_str(), &read);
        // The warning is expected in both outcomes, also where no triangle is left and the load
        // fails.
        QVERIFY(warnings.any("broken.orv\" has " + std::to_string(badVertices) + " vertices that are not finite numbers"));
        if (triangles == 0) {
            QVERIFY(status != ORV_OK);
            return;
        }
        QCOMPARE(status, ORV_OK);
        QCOMPARE(read.triangle_count, triangles);
        QCOMPARE(read.triangles[0], 0);   // the second triangle moved up, with its material
        QCOMPARE(read.triangles[1], 2);
        QCOMPARE(read.triangles[2], 3);
        QCOMPARE(int(read.materials[0]), 6);
        // The load allocated these arrays, so they are released through the library's own call.
        orv_mesh_file_free(&read);
    }

    void missing_file_keeps_the_reference()
    {
        Engine e;
        // The parse must succeed although the file can't be opened; the object is then there with
        // no triangles.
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
        // Closing the stream flushes it and settles buffer and size, so they are read after this.
        // The writer is freed first because it holds the stream. The buffer then belongs to the
        // caller and is released with free.
        std::fclose(f);
        const std::string text(buffer, size);
        std::free(buffer);
        QVERIFY(text.find("/nonexistent/part.orv") != std::string::npos);
    }
};

// The tests need no application object, so the main made here creates none.
QTEST_APPLESS_MAIN(TestMeshReference)
#include "test_mesh_reference.moc"

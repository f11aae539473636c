// The orvT mesh file (sizes, round trips, the other byte order, the fixed layout, broken
// files) and the operations of orvTrimesh.
#include <QtTest>

#include "engine/orvTrimesh.h"

#include <orv/orvrender.h>

#include <cstring>

namespace {

// Sorts engine messages into two lists so that tests can search them afterwards. warning, error
// and critical all land in warnings, so a match there does not tell the level. important, fatal,
// debug and progress are dropped, so a test can never find their text.
struct Recorder : orvMessages {
    QStringList notes, warnings;
    void vnote(const char* t) override { notes << QString::fromUtf8(t); }
    void note(const char* t) override { notes << QString::fromUtf8(t); }
    void important(const char*) override {}
    void info(const char* t) override { notes << QString::fromUtf8(t); }
    void warning(const char* t) override { warnings << QString::fromUtf8(t); }
    void error(const char* t) override { warnings << QString::fromUtf8(t); }
    void critical(const char* t) override { warnings << QString::fromUtf8(t); }
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// Fills engine-allocated memory, because the mesh members are raw pointers. An empty list still
// allocates room for one element, so the request is never zero bytes. Elements are copied into raw
// memory without being constructed, which suits only plain types such as the numbers used here.
template <typename T>
T* array_of(std::initializer_list<T> values)
{
    auto* out = static_cast<T*>(orv_malloc(sizeof(T) * (values.size() ? values.size() : 1)));
    std::copy(values.begin(), values.end(), out);
    return out;
}

void one_triangle(orvTrimesh& m)
{
    m.vertex_count = 3;
    m.triangle_count = 1;
    m.vertices = array_of<float>({0, 0, 0, 1, 0, 0, 0, 1, 0});
    m.triangles = array_of<std::int32_t>({0, 1, 2});
}

// Two quads (four triangles), every optional array filled.
void full_mesh(orvTrimesh& m, char** names)
{
    // Triangles use vertices 0 to 4 only; vertex 5 belongs to none, yet it still has to survive a
    // round trip.
    m.vertex_count = 6;
    // Three triangles of 16-bit materials take 6 bytes, which makes the writer pad that chunk.
    m.triangle_count = 3;
    m.vertices = array_of<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0});
    m.triangles = array_of<std::int32_t>({0, 1, 2, 1, 3, 2, 1, 4, 3});
    m.materials = array_of<std::uint16_t>({0, 2, 2});
    m.normals = array_of<float>({0, 0, 1, 0, 0, -1});
    m.normal_count = 2;
    // Normals and texture pairs have one index per triangle corner, independent of the vertex
    // index: corner 1 of triangle 1 is vertex 3, but normal 1 and texture pair 3.
    m.normal_indices = array_of<std::int32_t>({0, 0, 0, 0, 1, 0, 1, 1, 1});
    m.textures = array_of<float>({0, 0, 1, 0, 0, 1, 1, 1});
    m.texture_count = 4;
    m.texture_floats = 2;
    m.texture_indices = array_of<std::int32_t>({0, 1, 2, 1, 3, 2, 1, 0, 3});
    m.colors = array_of<float>({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1});
    m.motion_vectors = array_of<float>({.1f, 0, 0, .2f, 0, 0, .3f, 0, 0, .4f, 0, 0, .5f, 0, 0, .6f, 0, 0});
    m.smoothing_groups = array_of<std::int32_t>({1, 1, 2});
    // The table is borrowed from the caller and needs three entries, null ones included. Callers
    // set material_names back to nullptr before the mesh goes, since their tables live on the
    // stack.
    m.material_names = names;
    m.material_name_count = 3;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // On failure QVERIFY returns from this helper only. The calling test is marked failed but runs
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reverses the bytes inside each of count groups of width bytes, so 01 02 03 04 becomes 04 03 02
// 01 for width 4. The order of the groups stays.
void swap_words(char* p, int count, int width)
{
    for (int i = 0; i < count; ++i) std::reverse(p + i * width, p + (i + 1) * width);
}

// The same file as a machine of the other byte order writes it.
QByteArray byte_swapped(QByteArray file)
{
    char* p = file.data();
    // Byte 4 of the header names the byte order: 0 as saved here, 1 for the other one. It is a
    // single byte, like the magic and the version, so these first eight bytes need no swapping.
    p[4] = 1;
    // The two counts and six more 4-byte values fill bytes 8 to 39; the first chunk starts at 40.
    swap_words(p + 8, 8, 4);
    int at = 40;
    while (at + 8 <= file.size()) {
        // Tag and size are read before they are swapped, because the walk needs them in this
        // machine's order to pick the element width and find the next chunk.
        std::int32_t tag, size;
        std::memcpy(&tag, p + at, 4);
        std::memcpy(&size, p + at + 4, 4);
        swap_words(p + at, 2, 4);
        char* data = p + at + 8;
        // Materials are 16-bit, so they swap in pairs of bytes. Swapping them as 4-byte words
        // would also exchange neighbouring triangles' materials.
        if (tag == 13) {
            swap_words(data, size / 2, 2);
        } else if (tag == 8) {
            // A name chunk holds a count k, then k pairs of integers, then the text. Only the 1 +
            // 2k integers are swapped, and k must be read first. With k = 3 that is 7 words, or 28
            // bytes, and the characters after them stay as they are.
            std::int32_t k;
            std::memcpy(&k, data, 4);
            swap_words(data, 1 + 2 * k, 4);
        } else if (tag != 7) {
            swap_words(data, size / 4, 4);
        }
        at += 8 + size;
    }
    return file;
}

QByteArray le32(std::int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
QByteArray lef(float v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

// Qt Test runs each private slot as a test, apart from init() and cleanup(), which surround every
// test and every data row, and the _data functions, which supply the rows.
class TestTrimesh : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The recorder outlives a single test, so its lists are emptied here; otherwise a message
        // from an earlier row could satisfy a later check.
        orv_register_messages_class(&log_);
        log_.notes.clear();
        log_.warnings.clear();
        QVERIFY(dir_.isValid());
    }
    // Runs after failed tests too, so the engine does not keep a pointer to log_ once the test
    // object is gone.
    void cleanup() { orv_register_messages_class(nullptr); }

    void one_triangle_is_104_bytes()
    {
        orvTrimesh m;
        one_triangle(m);
        QByteArray path = dir_.filePath("one.orv").toUtf8();
        m.save_orv(path.data());
        QByteArray bytes = read_all(path);
        // 40 bytes of header, 8 + 36 for the vertex chunk and 8 + 12 for the triangle chunk make
        // 104.
        QCOMPARE(bytes.size(), 104);
        // The explicit length is needed because the expected bytes contain zeros, which would end
        // a plain C string. Byte 5 is the version, 2 for the chunked layout.
        QCOMPARE(bytes.left(8), QByteArray("orvT\0\2\0\0", 8));
        orvTrimesh back;
        QCOMPARE(back.load_orv(path.data()), 1);
        QCOMPARE(back.vertex_count, 3);
        QCOMPARE(back.triangle_count, 1);
        QCOMPARE(std::memcmp(back.vertices, m.vertices, 36), 0);
        QCOMPARE(std::memcmp(back.triangles, m.triangles, 12), 0);
        QVERIFY(!back.normals && !back.materials && !back.textures);
    }

    void every_chunk_survives_save_load_save()
    {
        // The middle name is null on purpose: a material without a name must come back as null in
        // its own slot, so that "rubber" stays number 2.
        char name0[] = "steel", name2[] = "rubber";
        char* names[] = {name0, nullptr, name2};
        orvTrimesh m;
        full_mesh(m, names);
        QByteArray first = dir_.filePath("full.orv").toUtf8(), second = dir_.filePath("again.orv").toUtf8();
        m.save_orv(first.data());
        orvTrimesh back;
        QCOMPARE(back.load_orv(first.data()), 1);
        QCOMPARE(back.vertex_count, 6);
        QCOMPARE(back.triangle_count, 3);
        QCOMPARE(back.normal_count, 2);
        QCOMPARE(back.texture_count, 4);
        QCOMPARE(back.texture_floats, 2);
        QCOMPARE(std::memcmp(back.materials, m.materials, 6), 0);
        QCOMPARE(std::memcmp(back.normal_indices, m.normal_indices, 36), 0);
        QCOMPARE(std::memcmp(back.texture_indices, m.texture_indices, 36), 0);
        QCOMPARE(std::memcmp(back.smoothing_groups, m.smoothing_groups, 12), 0);
        QCOMPARE(std::memcmp(back.motion_vectors, m.motion_vectors, 72), 0);
        QCOMPARE(std::memcmp(back.colors, m.colors, 72), 0);
        QCOMPARE(back.material_name_count, 3);
        QCOMPARE(QByteArray(back.material_names[0]), QByteArray("steel"));
        QVERIFY(!back.material_names[1]);
        QCOMPARE(QByteArray(back.material_names[2]), QByteArray("rubber"));
        back.save_orv(second.data());
        // Comparing whole files also covers what the checks above leave out, such as the vertices,
        // normals and texture pairs.
        QCOMPARE(read_all(second), read_all(first));
        // An odd triangle count pads the 16-bit materials to a multiple of four.
        QByteArray bytes = read_all(first);
        // Skips the header (40), the vertex chunk (8 + 6 * 12 = 80) and the triangle chunk (8 + 3
        // * 12 = 44), which gives 164, where the material chunk must start.
        int at = 40 + 8 + 72 + 8 + 36;
        std::int32_t tag, size;
        std::memcpy(&tag, bytes.constData() + at, 4);
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        QCOMPARE(tag, 13);
        // 3 * 2 = 6 bytes of materials, rounded up to 8.
        QCOMPARE(size, 8);
        std::free(back.material_names);  // the table is the loader's, not the mesh's
        std::free(back.smoothing_groups);
        std::free(m.smoothing_groups);
        m.material_names = nullptr;
    }

    void byte_swapped_twin_loads_equal()
    {
        char name0[] = "glass";
        char* names[] = {name0, nullptr, nullptr};
        orvTrimesh m;
        full_mesh(m, names);
        QByteArray le = dir_.filePath("le.orv").toUtf8(), be = dir_.filePath("be.orv").toUtf8();
        QByteArray resaved = dir_.filePath("resaved.orv").toUtf8();
        m.save_orv(le.data());
        write_all(be, byte_swapped(read_all(le)));
        // Makes sure the twin really differs; with equal files the rest of the test would prove
        // nothing about swapping.
        QVERIFY(read_all(be) != read_all(le));
        orvTrimesh twin;
        QCOMPARE(twin.load_orv(be.data()), 1);
        QVERIFY(log_.notes.contains(QString("Byte-swapping triangle data in \"%1\"\n").arg(QString(be))));
        twin.save_orv(resaved.data());
        // Saving writes this machine's order again, so equal bytes mean that every chunk was
        // swapped back with the right element width.
        QCOMPARE(read_all(resaved), read_all(le));
        std::free(twin.material_names);
        std::free(twin.smoothing_groups);
        std::free(m.smoothing_groups);
        m.material_names = nullptr;
    }

    void fixed_layout_loads_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("pairs");
        QTest::addColumn<bool>("with_normals");
        QTest::addColumn<bool>("with_motion");
        QTest::newRow("v0 plain") << 0 << 0 << false << false;
        QTest::newRow("v1 one pair, normals") << 1 << 1 << true << false;
        QTest::newRow("v1 two pairs, motion") << 1 << 2 << false << true;
        QTest::newRow("v0 everything") << 0 << 1 << true << true;
    }
    void fixed_layout_loads()
    {
        QFETCH(int, version);
        QFETCH(int, pairs);
        QFETCH(bool, with_normals);
        QFETCH(bool, with_motion);
        // Versions 0 and 1 have no chunks: a 48-byte header is followed by the arrays in a fixed
        // order. Bytes 6 and 7 say whether normals and motion vectors follow, and the header ends
        // with the vertex, triangle and texture pair counts.
        QByteArray f("orvT", 4);
        f += char(0);
        f += char(version);
        f += char(with_normals ? 1 : 0);
        f += char(with_motion ? 1 : 0);
        f += le32(0);
        for (int i = 0; i < 6; ++i) f += lef(0);
        f += le32(3) + le32(1) + le32(pairs);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) f += lef(v);
        f += le32(0) + le32(1) + le32(2);
        // The material takes one byte per triangle in this layout, and the loader widens it to the
        // 16-bit array.
        f += char(7);
        // All pairs of one vertex lie together. With two pairs, vertex 1 holds 10, 10.5, 11, 11.5,
        // so every value tells which vertex and pair it came from.
        for (int v = 0; v < 3; ++v)
            for (int p = 0; p < pairs; ++p) f += lef(10.f * v + p) + lef(10.f * v + p + 0.5f);
        if (with_normals)
            for (int v = 0; v < 3; ++v) f += lef(0) + lef(0) + lef(1);
        if (with_motion)
            for (int v = 0; v < 3; ++v) f += lef(v) + lef(0) + lef(0);
        QByteArray path = dir_.filePath("fixed.orv").toUtf8();
        write_all(path, f);
        orvTrimesh m;
        QCOMPARE(m.load_orv(path.data()), 1);
        QCOMPARE(m.vertex_count, 3);
        QCOMPARE(m.triangle_count, 1);
        QCOMPARE(m.vertices[3], 1.0f);
        QCOMPARE(m.triangles[2], 2);
        QCOMPARE(int(m.materials[0]), 7);
        // The count stays 0 even when normals were loaded; here they come one per vertex, without
        // indices.
        QCOMPARE(m.normal_count, 0);
        QCOMPARE(m.normals != nullptr, with_normals);
        QCOMPARE(m.motion_vectors != nullptr, with_motion);
        if (pairs > 0) {
            QCOMPARE(m.texture_count, 3);
            QCOMPARE(m.texture_floats, 2);
            // Only the first pair of each vertex is kept.
            QCOMPARE(m.textures[2], 10.0f);
            QCOMPARE(m.textures[5], 20.5f);
        } else {
            QVERIFY(!m.textures);
        }
        // Checked both ways: the warning must appear with two pairs and must be absent with none
        // or one.
        QCOMPARE(log_.warnings.contains("Number of texture pairs beyond 1 is not supported anymore\n"), pairs > 1);
    }

    void broken_files_fail_with_a_message_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Qt Test calls this function before init(), so the recorder is not registered while the
        // good file is saved.
        orvTrimesh m;
        one_triangle(m);
        QByteArray path = dir_.filePath("good.orv").toUtf8();
        m.save_orv(path.data());
        const QByteArray good = read_all(path);
        // Overwrites bytes in place, so the file stays 104 bytes long and only the patched field
        // is wrong. Useful offsets are 8 and 12 for the counts, 40 for the vertex chunk and 84 for
        // the triangle chunk.
        auto with = [&good](int at, const QByteArray& replacement) {
            QByteArray b = good;
            b.replace(at, replacement.size(), replacement);
            return b;
        };
        QTest::newRow("short header") << good.left(6) << "Failed reading header from";
        QTest::newRow("wrong magic") << with(0, "orvX") << "is not a orvT triangle mesh file";
        QTest::newRow("header cut") << good.left(20) << "Failed reading header data from";
        QTest::newRow("vertices cut") << good.left(70) << "is truncated!?!";
        QTest::newRow("triangles cut") << good.left(100) << "is truncated!?!";
        QTest::newRow("vertex count lies") << with(8, le32(1000000)) << "is truncated!?!";
        // Two triangles need 2 * 3 * 4 = 24 bytes, while the chunk still says 12.
        QTest::newRow("triangle count lies") << with(12, le32(2)) << "holds 12 bytes where 24 belong";
        QTest::newRow("negative count") << with(8, le32(-3)) << "negative vertex or triangle count";
        QTest::newRow("chunk size lies") << with(44, le32(24)) << "holds 24 bytes where 36 belong";
        // The offset is 100, the third index of the triangle. Three vertices allow indices 0 to 2,
        // so 3 is the smallest one that must be refused.
        QTest::newRow("index beyond vertices") << with(40 + 8 + 36 + 8 + 8, le32(3)) << "vertex indices beyond its 3 vertices";
        // An unknown chunk fails the load even when it is empty and follows complete data; it is
        // not skipped.
        QTest::newRow("unknown tag") << good + le32(9) + le32(0) << "Unknown TAG '9' !?!";
        QTest::newRow("unknown version") << with(5, QByteArray(1, 3)) << "unknown mesh-file version 3";
        // The size covers the count (4), one pair of integers (8) and three characters with no
        // terminator.
        QTest::newRow("names without NUL")
            << good + le32(8) + le32(4 + 8 + 3) + le32(1) + le32(0) + le32(0) + QByteArray("abc")
            << "without its final NUL";
        QTest::newRow("normals too few") << good + le32(3) + le32(12) + lef(0) + lef(0) + lef(1)
                                         << "has 1 normals for 3 vertices";
        // The 28 zero bytes stand for the header fields before the counts. Three vertices need 36
        // bytes, but only 20 follow.
        QTest::newRow("fixed layout, vertices cut")
            << QByteArray("orvT\0\1\0\0", 8) + QByteArray(28, 0) + le32(3) + le32(1) + le32(0) + QByteArray(20, 0)
            << "is truncated (reading vertices)";
    }
    void broken_files_fail_with_a_message()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QByteArray path = dir_.filePath("broken.orv").toUtf8();
        write_all(path, bytes);
        orvTrimesh m;
        // The mesh is filled before the load, so the test can tell that a failed load neither
        // empties nor replaces what was there.
        one_triangle(m);
        float* vertices = m.vertices;
        QCOMPARE(m.load_orv(path.data()), 0);
        QCOMPARE(m.vertices, vertices);  // unchanged
        QCOMPARE(m.vertex_count, 3);
        const QString all = log_.warnings.join("");
        QVERIFY2(all.contains(message), qPrintable(all));
        QVERIFY(all.contains(QString("Failed loading \"%1\"\n").arg(QString(path))));
    }

    void a_truncated_optional_chunk_keeps_the_rest()
    {
        orvTrimesh m;
        one_triangle(m);
        m.normals = array_of<float>({0, 0, 1, 0, 0, 1, 0, 0, 1});
        m.normal_count = 3;
        QByteArray path = dir_.filePath("normals.orv").toUtf8();
        m.save_orv(path.data());
        // The saved file has 104 + 8 + 36 = 148 bytes. Cutting 10 leaves the vertices and
        // triangles whole and 26 of the 36 normal bytes, so the load succeeds with a warning and
        // without normals.
        write_all(path, read_all(path).chopped(10));
        orvTrimesh back;
        QCOMPARE(back.load_orv(path.data()), 1);
        QCOMPARE(back.triangle_count, 1);
        QVERIFY(!back.normals);
        QVERIFY(log_.warnings.contains(QString("\"%1\" is truncated!?!\n").arg(QString(path))));
    }

    void name_tables_up_to_256_are_written_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("written");
        QTest::newRow("256") << 256 << true;
        QTest::newRow("257") << 257 << false;
    }
    void name_tables_up_to_256_are_written()
    {
        QFETCH(int, count);
        QFETCH(bool, written);
        // texts owns the characters that names points to. Both vectors get their full size first,
        // since growing texts later could leave the pointers dangling.
        std::vector<QByteArray> texts(count);
        std::vector<char*> names(count);
        for (int i = 0; i < count; ++i) {
            texts[i] = QByteArray("m") + QByteArray::number(i);
            names[i] = texts[i].data();
        }
        orvTrimesh m;
        one_triangle(m);
        m.material_names = names.data();
        m.material_name_count = count;
        QByteArray path = dir_.filePath("names.orv").toUtf8();
        m.save_orv(path.data());
        m.material_names = nullptr;
        orvTrimesh back;
        QCOMPARE(back.load_orv(path.data()), 1);
        // Past the limit the whole table is left out, not cut to 256 names, and the mesh itself is
        // still saved and loads.
        QCOMPARE(back.material_names != nullptr, written);
        if (written) {
            QCOMPARE(back.material_name_count, 256);
            QCOMPARE(QByteArray(back.material_names[255]), QByteArray("m255"));
        } else {
            QVERIFY(log_.warnings.contains("Cannot save 257 material names (max is 256)\n"));
        }
        std::free(back.material_names);
    }

    void engine_arrays_expand_indexed_meshes()
    {
        char* names[] = {nullptr, nullptr, nullptr};
        orvTrimesh m;
        full_mesh(m, names);
        m.material_names = nullptr;
        QByteArray path = dir_.filePath("engine.orv").toUtf8();
        m.save_orv(path.data());
        orvMesh_arrays arrays;
        QCOMPARE(orv_mesh_file_read(path.constData(), &arrays), ORV_OK);
        QCOMPARE(arrays.triangle_count, 3);
        // Every corner becomes a vertex of its own, 3 * 3 = 9, because a corner may combine
        // position, normal and texture pair in its own way.
        QCOMPARE(arrays.vertex_count, 9);
        QCOMPARE(arrays.shader_index[1], 2);
        // Corner 1 of triangle 1 is vertex 3 with normal 1 and texture pair 3.
        QCOMPARE(arrays.vertices[3 * 4], 1.0f);
        QCOMPARE(arrays.vertices[3 * 4 + 1], 1.0f);
        QCOMPARE(arrays.normals[3 * 4 + 2], -1.0f);
        QCOMPARE(arrays.uv[2 * 4], 1.0f);
        QCOMPARE(arrays.uv[2 * 4 + 1], 1.0f);
        // The arrays belong to the caller after a successful read and are released one by one.
        for (void* p : {(void*)arrays.vertices, (void*)arrays.triangles, (void*)arrays.shader_index,
                        (void*)arrays.normals, (void*)arrays.uv})
            orv_free(p);
        std::free(m.smoothing_groups);
        QCOMPARE(orv_mesh_file_read(dir_.filePath("missing.orv").toUtf8().constData(), &arrays), ORV_ERR_NOT_FOUND);
    }

    void unconnected_vertices_go_and_collapsed_triangles_drop()
    {
        orvTrimesh m;
        m.vertex_count = 5;
        m.triangle_count = 3;
        m.vertices = array_of<float>({0, 0, 0, 9, 9, 9, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        // Vertex 1 is used by no triangle, and triangle 1 names vertex 2 twice, so it has no area.
        m.triangles = array_of<std::int32_t>({0, 2, 3, 2, 2, 4, 2, 4, 3});
        m.materials = array_of<std::uint16_t>({5, 6, 7});
        m.normal_indices = array_of<std::int32_t>({0, 0, 0, 1, 1, 1, 2, 2, 2});
        m.normals = array_of<float>({0, 0, 1, 0, 1, 0, 1, 0, 0});
        m.normal_count = 3;
        // Raised for this one call. No check stands between the two settings, so a failing test
        // cannot leave the level at 2 for the tests after it.
        orv_set_verbosity(2);
        m.remove_unconnected_vertices();
        orv_set_verbosity(0);
        QVERIFY(log_.notes.contains("Found 1 unconnected vertices\n"));
        QVERIFY(log_.notes.contains("Collapsed 1 triangles\n"));
        QCOMPARE(m.vertex_count, 4);
        QCOMPARE(m.triangle_count, 2);
        QCOMPARE(m.vertices[3], 1.0f);  // old vertex 2 is now vertex 1
        // With vertex 1 gone, 2, 3 and 4 become 1, 2 and 3. So 0 2 3 turns into 0 1 2, and 2 4 3
        // into 1 3 2.
        const std::int32_t expected[] = {0, 1, 2, 1, 3, 2};
        QCOMPARE(std::memcmp(m.triangles, expected, sizeof expected), 0);
        // The kept triangles keep their own material and normal indices.
        QCOMPARE(int(m.materials[1]), 7);
        QCOMPARE(m.normal_indices[3], 2);
    }

    void neighbours_name_the_triangle_across_each_edge()
    {
        orvTrimesh m;
        m.vertex_count = 4;
        m.triangle_count = 2;
        m.vertices = array_of<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        m.triangles = array_of<std::int32_t>({0, 1, 2, 1, 3, 2});
        m.build_neighbor_array();
        // Edge 1->2 of triangle 0 is edge 2->1 of triangle 1 (corner 2 holds vertex 2).
        QCOMPARE(m.neighbors[1], 4 * 1 + 2);
        QCOMPARE(m.neighbors[3 + 2], 4 * 0 + 1);
        QCOMPARE(m.neighbors[0], -1);
        QVERIFY(log_.warnings.isEmpty());
    }

    void deleting_a_material_moves_everything_per_triangle()
    {
        orvTrimesh m;
        m.vertex_count = 4;
        m.triangle_count = 3;
        m.vertices = array_of<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        m.triangles = array_of<std::int32_t>({0, 1, 2, 1, 3, 2, 0, 3, 2});
        m.materials = array_of<std::uint16_t>({1, 0, 2});
        m.texture_indices = array_of<std::int32_t>({0, 0, 0, 1, 1, 1, 2, 2, 2});
        m.textures = array_of<float>({0, 0, 1, 1, 2, 2});
        m.texture_count = 3;
        m.texture_floats = 2;
        m.delete_material(1);
        QVERIFY(log_.notes.contains("Removed 1 triangles with material #1\n"));
        QCOMPARE(m.triangle_count, 2);
        // The last triangle fills the gap, so triangle order is not kept: slot 0 now holds the old
        // triangle 2. Material numbers are not shifted down either; 2 stays 2.
        QCOMPARE(int(m.materials[0]), 2);
        QCOMPARE(m.triangles[1], 3);
        QCOMPARE(m.texture_indices[0], 2);  // moved with its triangle
        m.delete_material(2);
        m.delete_material(0);
        QCOMPARE(m.triangle_count, 0);
    }

    void append_joins_or_refuses_data()
    {
        QTest::addColumn<bool>("empty_target");
        QTest::addColumn<bool>("target_normals");
        QTest::addColumn<QString>("warning");
        QTest::newRow("into an empty mesh") << true << false << "CLONE\n";
        QTest::newRow("normals on one side only") << false << true
                                                  << "Cannot append meshes when only one mesh has normals\n";
        QTest::newRow("matching meshes") << false << false << "";
    }
    void append_joins_or_refuses()
    {
        QFETCH(bool, empty_target);
        QFETCH(bool, target_normals);
        QFETCH(QString, warning);
        orvTrimesh a, b;
        one_triangle(b);
        b.materials = array_of<std::uint16_t>({4});
        if (!empty_target) {
            one_triangle(a);
            a.materials = array_of<std::uint16_t>({1});
            if (target_normals) a.normals = array_of<float>({0, 0, 1, 0, 0, 1, 0, 0, 1});
        }
        a.append(&b);
        if (!warning.isEmpty()) QVERIFY(log_.warnings.contains(warning));
        if (empty_target) {
            QCOMPARE(a.triangle_count, 1);
            // The copy must have its own arrays, as both meshes live on independently.
            QVERIFY(a.vertices != b.vertices);
            QCOMPARE(int(a.materials[0]), 4);
        } else if (target_normals) {
            // A refused append leaves the target as it was.
            QCOMPARE(a.triangle_count, 1);
        } else {
            QCOMPARE(a.triangle_count, 2);
            QCOMPARE(a.vertex_count, 6);
            // The appended indices are raised by the target's 3 vertices, so index 0 of b becomes
            // 3.
            QCOMPARE(a.triangles[3], 3);
            QCOMPARE(int(a.materials[1]), 4);
            QVERIFY(log_.notes.contains("Combined mesh has 2 triangles\n"));
        }
    }

    void clone_copies_indexed_arrays_and_assignment_shares()
    {
        char* names[] = {nullptr, nullptr, nullptr};
        orvTrimesh m;
        full_mesh(m, names);
        m.material_names = nullptr;
        orvTrimesh* c = m.clone();
        QCOMPARE(c->normal_count, 2);
        QVERIFY(c->normal_indices && c->normal_indices != m.normal_indices);
        QCOMPARE(std::memcmp(c->texture_indices, m.texture_indices, 36), 0);
        QCOMPARE(std::memcmp(c->textures, m.textures, 32), 0);
        QCOMPARE(c->shared, 0);
        {
            // The inner scope ends the view's life before c is checked.
            orvTrimesh view;
            view = *c;
            QCOMPARE(view.shared, 1);
            QCOMPARE(view.vertices, c->vertices);
        }  // the view frees nothing: c stays whole
        QCOMPARE(c->vertices[3], 1.0f);
        // Both this array and the one in m are freed, so clone() has to give c its own copy; a
        // shared pointer would be freed twice.
        std::free(c->smoothing_groups);
        delete c;
        std::free(m.smoothing_groups);
    }

    void small_operations()
    {
        orvTrimesh m;
        one_triangle(m);
        QCOMPARE(m.triangle_area(0), 0.5f);
        QCOMPARE(m.triangle_area(-1), 0.0f);
        QCOMPARE(m.triangle_area(1), 0.0f);
        QVERIFY(log_.warnings.contains("Triangle #1 is not in the valid range [0,0]\n"));
        m.compute_triangle_normals();
        // With E = (1,0,0) and F = (0,1,0), F x E is (0,0,-1).
        QCOMPARE(m.triangle_normals[2], -1.0f);  // F x E for a counter-clockwise triangle
        m.flip_triangle_orientation();
        QCOMPARE(m.triangles[1], 2);
        // Triangle normals depend on the corner order, so flipping drops them instead of leaving
        // stale ones.
        QVERIFY(!m.triangle_normals);
        m.flip_normals();
        QVERIFY(log_.warnings.contains("No normals to flip\n"));
        m.scale_geometry(2, 3, 4);
        QCOMPARE(m.vertices[3], 2.0f);
        QCOMPARE(m.vertices[7], 3.0f);
        log_.notes.clear();
        m.print_obj();
        QCOMPARE(log_.notes.count("g mat0\n"), 1);
        // OBJ indices start at 1, and the earlier flip left the corners as 0 2 1, hence 1 3 2.
        // Moving the flip after the print would change this line.
        QVERIFY(log_.notes.contains("f 1 3 2\n"));
        orvMatrix identity;
        m.transform(identity);
        QVERIFY(log_.warnings.contains("FATAL TRANSFORM\n"));
    }

private:
    Recorder log_;
    // One folder serves the whole run, so tests that reuse a file name overwrite it; the folder is
    // removed with the test object.
    QTemporaryDir dir_;
};

QTEST_APPLESS_MAIN(TestTrimesh)
#include "test_trimesh.moc"

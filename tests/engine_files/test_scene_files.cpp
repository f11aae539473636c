// Scene files (save → parse → save), job files and their hand-off (background process, the
// queue list "q.ext"), material files with their version table and icons, screenshot files,
// and the safe replacement of files whose writing fails.
#include <QtTest>

#include <QImage>
#include <QTemporaryDir>

#include <orv/orvrender.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "engine/orvRT_background.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_material_file.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_scene_file.h"
#include "engine/orvRT_scene_writer.h"

namespace {

// The geometry has no name, so it can stand inside an object as it is. The fixture also derives a
// named variant from it.
const char* const cube_geometry = R"(geometry "triangles" {
      "vertices" float[] 24 [ 0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1 ]
      "triangles" int[] 36 [ 0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 2 3 7 2 7 6 1 2 6 1 6 5 0 4 7 0 7 3 ]
    })";

// Cameras with and without shaders, a geometry defined twice under one name, instances,
// nested groups with block, local and inline transforms, a hidden object, shared materials.
std::string fixture()
{
    std::string g = cube_geometry;
    std::string named = g;
    // Only the leading keyword is replaced, which turns geometry "triangles" { into geometry "box"
    // "triangles" { and leaves the data alone.
    named.replace(0, std::strlen("geometry"), "geometry \"box\"");
    // Shader numbers follow the order of the shader definitions: Env is #1, the plastic of Red is
    // #2 and the metal of Blue is #3. Material definitions take no number. A shader added further
    // up would shift every later reference. The tests below also rely on names and places here,
    // such as the group Inline being moved 3 along x and the group Sub having both transform
    // blocks.
    return std::string(R"(//---orvane:tvo:6---
// Prismel Scene File - fixture
module "orvrtopt.so" {
  "render_width" int 640
  "render_height" int 480
  "render_samples" int 32
}
#define shader "Env" "orv_environment" {
  "size" float 30
  "brightness" float 1.5
}
camera "studio" {
  "position" vec 1 2 3
  "direction" vec 0 0 -1
  "up" vec 0 1 0
  "fov" float 40
  "flags" int 2
  "pivot" vec 0 0.5 0
  "reflection map" ref #1
  matrix 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1
}
camera "side" {
  "projection" text "orthographic"
  "window" quad -1 1 -1 1
  "position" vec 5 0 0
  "direction" vec -1 0 0
  "up" vec 0 1 0
  "fov" float 30
}
)") + named + "\n" + named + R"(
group "Product" 1 {
  index 7
  attribute "source file" "car.obj"
  object "Cube" 0 {
    index 3
    )" + g + R"(
    #define material "Red" 1 {
      #define shader "" "orv_plastic" {
        "diffuse" rgb 0.8 0.1 0.1
        "roughness" float 0.3
      }
      shader #2
    }
    matrix 1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1
  }
  object "Copy" 0 {
    ref "box"
    #define material "Blue" 1 {
      #define shader "" "orv_metal" {
        "color" rgb 0.1 0.1 0.9
      }
      shader #3
    }
    matrix 2 0 0 0 0 2 0 0 0 0 2 0 0 1 0 1
  }
  group "Sub" 1 {
    object "Hidden cube" 0 {
      "hidden" bool true
      )" + g + R"(
      #define material "Red" 1 {
        shader #2
      }
    }
    module "group_transform" {
      matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 5 1
    }
    module "group_local_transform" {
      matrix 3 0 0 0 0 3 0 0 0 0 3 0 0 0 0 1
    }
  }
  group "Inline" 1 {
    object "Plain" 0 {
      )" + g + R"(
      #define material "Blue" 1 {
        shader #3
      }
    }
    matrix 1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1
  }
}
)";
}

// One engine with its scene for the length of a test. Tests that compare two scenes create two of
// these, so nothing parsed into the first can be found in the second by accident.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
    bool parse(const std::string& text)
    {
        // The length is passed along with the text, and "fixture.bip" is only a name for it; no
        // such file is opened.
        return orv_scene_text_parse_buffer(scene, "fixture.bip", text.data(), text.size(), orv_scene_api_live(scene));
    }
    bool parse_file(const QString& path)
    {
        return orv_scene_text_parse(scene, path.toUtf8().constData(), nullptr, orv_scene_api_live(scene));
    }
};

// Collects warnings and critical messages.
struct Messages final : orvMessages {
    // Errors, critical and fatal messages share one list, so a test that looks at criticals
    // doesn't tell these three levels apart.
    QStringList warnings, criticals;
    // The object registers itself for as long as it lives. Its destructor registers a null pointer
    // and not the previous receiver, so two of these must not overlap: the end of the inner one
    // would also silence the outer one.
    Messages() { orv_register_messages_class(this); }
    ~Messages() override { orv_register_messages_class(nullptr); }
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { warnings << QString::fromUtf8(t); }
    void error(const char* t) override { criticals << QString::fromUtf8(t); }
    void critical(const char* t) override { criticals << QString::fromUtf8(t); }
    void fatal(const char* t) override { criticals << QString::fromUtf8(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// Builds the input the writers share. The job is handed over by address and has to outlive the
// context, which is why the tests declare it as a local variable first. The version text reappears
// in the file heads that are compared below.
orvRT_writer_context context(orvScene* scene, const orvRT_render_job* job)
{
    orvRT_writer_context ctx;
    ctx.scene = scene;
    ctx.options = orv_rt_opt_get(scene);
    ctx.job = job;
    ctx.version_text = "4.0 test";
    return ctx;
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    // A file that can't be opened reads as empty, so the checks on its content fail and nothing
    // crashes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The saved text without its "// Created" line, which holds the time.
QByteArray without_time(QByteArray text)
{
    int at = text.indexOf("// Created");
    // The line is cut together with its line break, hence the + 1. With the mark at 50 and the
    // break at 80, 31 bytes go and the next line moves up to 50.
    if (at >= 0) text.remove(at, text.indexOf('\n', at) + 1 - at);
    return text;
}

// Leaves out the camera named "default" and keeps the order of the scene's list, so the cameras of
// two scenes can be compared index by index.
std::vector<orvCamera*> cameras(orvScene* scene)
{
    std::vector<orvCamera*> list;
    for (orvCamera* c = orv_camera_get(scene); c; c = c->next)
        if (std::strcmp(c->name, "default") != 0) list.push_back(c);
    return list;
}

// The value bytes of a shader's plain parameters, for comparing two shaders.
QByteArray shader_values(orvShader* s)
{
    QByteArray out;
    // A missing shader gives an empty array. Two cameras without an environment therefore compare
    // equal, while one with and one without do not, because the definition's name always comes
    // first.
    if (!s) return out;
    out += orv_shader_definition(s)->name;
    const char* name = nullptr;
    int type = 0, offset = 0, size = 0;
    bool sub = false;
    // The parameter count isn't asked for beforehand; the loop ends at the first index for which
    // the call returns false.
    for (int i = 0; orv_shader_parameter_data(s, i, &name, &type, &offset, &size, &sub); ++i) {
        // Text, shader and array parameters are passed over, as are types 8 and 19. A difference
        // in one of those is not noticed by the comparisons built on this function.
        if (type == ORV_TYPE_TEXT || type == ORV_TYPE_SHADER || (type & ORV_TYPE_ARRAY) || type == 8 || type == 19) continue;
        out += name;
        // The offset counts bytes from the start of the shader object itself, so the value is
        // copied raw and must match bit for bit.
        out += QByteArray(reinterpret_cast<const char*>(s) + offset, size);
    }
    return out;
}

// Matrices are compared by their bytes, without a tolerance, so even 0 and -0 count as different.
QByteArray matrix_bytes(const orvMatrix& m) { return QByteArray(reinterpret_cast<const char*>(m.m), sizeof m.m); }

// A text description of the hierarchy: groups with their transforms, objects with their
// flags, transforms, geometry and materials. Two scenes compare equal when it is equal.
void describe(orvGroup* g, QByteArray& out, int depth)
{
    // A null group gives no output, which covers a scene without a hierarchy. Items are written in
    // list order, so two scenes with the same objects in another order compare as different.
    for (orvGroup_item* i = g ? g->items : nullptr; i; i = i->next) {
        out += QByteArray(depth * 2, ' ') + QByteArray::number(i->type) + " ";
        if (orvGroup* c = i->group()) {
            // Base and local transforms are written separately, along with the flags that say
            // whether a base exists and whether the transform was inline. A save that merged them
            // into one matrix would place the objects correctly and still fail the comparison.
            out += QByteArray("group ") + c->name + " index " + QByteArray::number(c->index) + " base " +
                   QByteArray::number(c->has_base) + matrix_bytes(c->base).toHex() + " local " + matrix_bytes(c->local).toHex() +
                   " inline " + QByteArray::number(c->inline_transform) + " source " + (c->source_file ? c->source_file : "") + "\n";
            // The greater depth only indents the lines of the child group by two more blanks,
            // which makes the nesting part of the compared text.
            describe(c, out, depth + 1);
        } else if (orvObject* o = i->object()) {
            orvMesh_arrays mesh;
            o->mesh_arrays(&mesh);
            // 12 bytes a vertex are three floats. The vertices are compared in full but the
            // triangles only by their number, so changed triangle indices would not show up here.
            out += QByteArray("object ") + o->name + " flags " + QByteArray::number(o->flags) + " index " +
                   QByteArray::number(o->index) + " local " + matrix_bytes(o->transform.local).toHex() + " owner " +
                   (o->owner ? o->owner->name : "-") + " vertices " +
                   QByteArray(reinterpret_cast<const char*>(mesh.vertices), mesh.vertex_count * 12).toHex() + " triangles " +
                   QByteArray::number(mesh.triangle_count);
            for (int k = 0; k < o->material_count; ++k)
                out += QByteArray(" material ") + o->materials[k]->name + " " + shader_values(o->materials[k]->shader).toHex();
            out += "\n";
        }
    }
}

QByteArray describe(orvScene* scene)
{
    QByteArray out;
    describe(orv_scene_hierarchy_get(scene), out, 0);
    return out;
}

// Dropping empty parts removes the one after the final line break, so the result can be compared
// with a plain list of expected lines. Blank lines in the file go unnoticed.
QStringList read_lines(const QString& path)
{
    QString text = QString::fromUtf8(read_all(path));
    return text.split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its partner. A failing QVERIFY or QCOMPARE returns from the slot at once, so anything that
// has to be undone by hand must be undone before the checks.
class TestSceneFiles : public QObject {
    Q_OBJECT
private slots:
    // Scene a is parsed from the fixture and saved, b is parsed from that file, and b is saved
    // again. Comparing the scenes shows what got lost on the way, and comparing the two files
    // shows whether a second save still changes anything.
    void save_scene_round_trip()
    {
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        // The zero byte is the character '0', not a terminator. The icon is checked only by its
        // size after the round trip.
        const unsigned char icon[] = {'0', 0x89, 'P', 'N', 'G'};
        orv_icon_set(a.scene, icon, sizeof icon);
        orvRT_render_job job;
        const QString first = dir.filePath("first.bip"), second = dir.filePath("second.bip");
        QVERIFY(orvRT_save_scene_file(context(a.scene, &job), first.toUtf8().constData()));

        QByteArray text = read_all(first);
        QVERIFY(text.startsWith("//---orvane:tvo:6---\n// Prismel Scene File - 4.0 test\n// Created "));
        int version = -1;
        // The probe returns 0 for a scene file and fills in the version from the head, here the 6
        // of "tvo:6". Starting at -1 makes sure that the value was really set.
        QCOMPARE(orv_scene_file_probe(first.toUtf8().constData(), &version), 0);
        QCOMPARE(version, 6);
        QCOMPARE(orvRT_check_scene_file(first.toUtf8().constData()), 0);
        // The geometry defined twice under one name is written once.
        QCOMPARE(text.count("geometry \"box\""), 1);
        QVERIFY(text.contains("module \"orvrtopt.so\""));
        // This setting belongs to job files; the job test below expects it there.
        QVERIFY(!text.contains("render_standalone"));

        Engine b;
        QVERIFY(b.parse_file(first));
        QCOMPARE(describe(b.scene), describe(a.scene));
        std::vector<orvCamera*> ca = cameras(a.scene), cb = cameras(b.scene);
        // The sizes are compared first because the loop uses the index of ca for both lists.
        QCOMPARE(cb.size(), ca.size());
        for (std::size_t k = 0; k < ca.size(); ++k) {
            QCOMPARE(QString(cb[k]->name), QString(ca[k]->name));
            // Compares 72 bytes in one go, starting at position. This reaches into the fields that
            // follow it, so it depends on their order in orvCamera: a field inserted there changes
            // what is covered.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(cb[k]->position), 72),
                     QByteArray(reinterpret_cast<const char*>(ca[k]->position), 72));
            QCOMPARE(cb[k]->half_angle[0], ca[k]->half_angle[0]);
            QCOMPARE(cb[k]->flags, ca[k]->flags);
            QCOMPARE(cb[k]->orthographic, ca[k]->orthographic);
            QCOMPARE(matrix_bytes(cb[k]->transform), matrix_bytes(ca[k]->transform));
            QCOMPARE(shader_values(cb[k]->environment), shader_values(ca[k]->environment));
        }
        QCOMPARE(orv_number_of_materials(b.scene), orv_number_of_materials(a.scene));
        // The fixture's 640 reaches b only through the settings block of the saved file.
        QCOMPARE(orv_rt_opt_get(b.scene)->render_width, 640);
        int size = 0;
        orv_icon_get(b.scene, &size);
        QCOMPARE(size, int(sizeof icon));

        QVERIFY(orvRT_save_scene_file(context(b.scene, &job), second.toUtf8().constData()));
        // Everything but the time has to match, including the order of the definitions and their
        // numbers.
        QCOMPARE(without_time(read_all(second)), without_time(text));
    }

    // The start-up scene every project begins with survives save → parse → save.
    void startup_scene_round_trip()
    {
        QTemporaryDir dir;
        Engine a;
        // PRISMEL_SOURCE_DIR is joined to the path as a string literal, so the build has to define
        // it as a quoted string.
        QVERIFY(a.parse_file(QStringLiteral(PRISMEL_SOURCE_DIR "/res/startup.bip")));
        orvRT_render_job job;
        const QString first = dir.filePath("first.bip"), second = dir.filePath("second.bip");
        QVERIFY(orvRT_save_scene_file(context(a.scene, &job), first.toUtf8().constData()));
        Engine b;
        QVERIFY(b.parse_file(first));
        QCOMPARE(describe(b.scene), describe(a.scene));
        QVERIFY(orvRT_save_scene_file(context(b.scene, &job), second.toUtf8().constData()));
        QCOMPARE(without_time(read_all(second)), without_time(read_all(first)));
    }

    // The display caption of an animation rendered elsewhere keeps "%d" for the frame.
    void job_caption_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("animation");
        QTest::addColumn<QString>("caption");
        // A still uses the bare file name. For an animation the caption names the frame by a
        // literal "%d", to be filled in later, and the last frame, which the test sets to 10.
        QTest::newRow("still") << "/out/car.jpg" << false << "car";
        QTest::newRow("animation") << "/out/frame.%d.jpg" << true << "frame (Animation frame %d / 10)";
        // Without a dot before it, the frame pattern stays in the name and is filled with frame 0:
        // "%d" gives "shot0" and "%04d" gives "shot0000".
        QTest::newRow("pattern without dot") << "/out/shot%d" << true << "shot0 (Animation frame %d / 10)";
        QTest::newRow("padded pattern") << "/out/shot%04d" << true << "shot0000 (Animation frame %d / 10)";
        // The "%s" must survive as plain text while the "%d" after it becomes 0. Used as an
        // ordinary format string, the name would look for a text argument that nobody passes.
        QTest::newRow("percent that is no number") << "/out/50%s off%d" << true
                                                    << "50%s off0 (Animation frame %d / 10)";
    }
    void job_caption()
    {
        QFETCH(QString, output);
        QFETCH(bool, animation);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        orvRT_render_job job;
        job.output_file = output.toStdString();
        job.animation = animation;
        job.queue = true;
        // The animation is switched on in both the job and the scene options; the last frame is
        // set only in the options.
        orvRT_opt* o = orv_rt_opt_get(a.scene);
        o->animation_rendering = animation;
        o->animation_last_frame = 10;
        orvRT_writer_context ctx = context(a.scene, &job);
        ctx.scene_files_folder = dir.path().toStdString();
        const QString path = dir.filePath("job.bip");
        QVERIFY(orvRT_write_job_file(ctx, path.toUtf8().constData(), false));
        // The search text runs from the opening quote to the closing one, so the caption has to
        // match completely.
        QVERIFY(read_all(path).contains("output \"" + caption.toUtf8() + "\" \"qtgui\" \"rgb\""));
    }

    // The camera rules of a saved file and of a job file.
    void camera_selection()
    {
        Engine a;
        // The fixture has no camera called "active", so one is appended. With "studio" and "side"
        // there are now three to choose from, plus any default camera of the engine.
        QVERIFY(a.parse(fixture() + R"(camera "active" {
  "position" vec 9 9 9
  "direction" vec 0 0 -1
  "up" vec 0 1 0
  "fov" float 50
  "flags" int 1
}
)"));
        orvRT_render_job job;
        char* buffer = nullptr;
        std::size_t size = 0;
        // open_memstream allocates the buffer itself and guarantees buffer and size only after a
        // flush or a close. Hence the order in this and the other memory tests: free the writer,
        // close the stream, copy the text, and only then free the buffer.
        FILE* f = open_memstream(&buffer, &size);
        orvScene_api* api = orv_scene_api_file(f, false, a.scene);
        orvRT_write_cameras(context(a.scene, &job), api, false);
        orv_scene_api_free(api);
        std::fclose(f);
        QString saved = QString::fromUtf8(buffer, int(size));
        std::free(buffer);
        // The active camera is saved under another name, so a saved scene never holds a camera
        // that is literally called "active".
        QVERIFY(saved.contains("camera \"last_active\""));
        QVERIFY(saved.contains("camera \"studio\""));
        QVERIFY(!saved.contains("camera \"active\""));
        QVERIFY(!saved.contains("camera \"default\""));

        f = open_memstream(&buffer, &size);
        api = orv_scene_api_file(f, false, a.scene);
        // The last argument selects the job form, which writes a single camera. The same scene
        // gave at least two in the form before.
        orvRT_write_cameras(context(a.scene, &job), api, true);
        orv_scene_api_free(api);
        std::fclose(f);
        QString job_text = QString::fromUtf8(buffer, int(size));
        std::free(buffer);
        QCOMPARE(job_text.count("camera \""), 1);
    }

    // Objects whose materials are all unsaved are left out (instances stay), marked materials are listed as
    // hidden, and group transforms go in their blocks or inline.
    void content_rules()
    {
        Engine a;
        QVERIFY(a.parse(fixture()));
        // Blue is used by Copy, which refers to "box", and by Plain, which has its own geometry.
        // One flag therefore tests both cases: Copy must stay and Plain must go.
        orv_material_find(a.scene, "Blue", ORV_MATERIALS_ALL)->flags |= ORV_MATERIAL_NOT_SAVED;
        orv_material_find(a.scene, "Red", ORV_MATERIALS_ALL)->flags |= ORV_MATERIAL_MARKED;
        orvRT_render_job job;
        char* buffer = nullptr;
        std::size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        orvScene_api* api = orv_scene_api_file(f, false, a.scene);
        orvRT_writer_context ctx = context(a.scene, &job);
        // Content and settings go through the same writer one after the other, as parts of one
        // text; the list of marked materials is then searched for in the whole of it.
        orvRT_write_scene_content(api, ctx, false);
        orvRT_write_render_settings_block(api, ctx, false);
        orv_scene_api_free(api);
        std::fclose(f);
        QString text = QString::fromUtf8(buffer, int(size));
        std::free(buffer);
        QVERIFY(text.contains("object \"Cube\""));
        QVERIFY(text.contains("object \"Hidden cube\""));
        // An instance is written; its unsaved material is not.
        QVERIFY(text.contains("object \"Copy\""));
        QVERIFY(!text.contains("object \"Plain\""));
        QVERIFY(!text.contains("material \"Blue\""));
        // Once for each object that uses the marked material.
        QString hidden = text.split('\n').filter("\"hidden\" [").value(0);
        QCOMPARE(hidden.count("\"Red\""), 2);
        // Only the group Sub has transform blocks in the fixture. A second one would mean that the
        // inline matrix of the other group was turned into a block.
        QCOMPARE(text.count("module \"group_transform\""), 1);
        QCOMPARE(text.count("module \"group_local_transform\""), 1);
        // The inline matrix must be the last entry of its group: four blanks before it, and the
        // closing brace of the group at two right after it.
        QVERIFY(text.contains("    matrix 1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1\n  }"));
    }

    void job_file()
    {
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        orvRT_render_job job;
        job.output_file = dir.filePath("out/car.png").toStdString();
        job.image_format = Png;
        // Above the limit on purpose: the file must hold 256, which is checked both in the text
        // and in the engine options after parsing.
        job.ray_bounces = 300;
        job.queue = true;
        // The file carries the job handed over, whatever the scene's own settings say.
        job.width = 320;
        job.height = 200;
        job.samples = 48;
        // Zero threads and the -1 for gi_bounces below mean that the line is left out, although
        // the scene's own options ask for 3 threads.
        job.threads = 0;
        job.alpha = false;
        job.clown_pass = true;
        job.gi_bounces = -1;
        job.gi_cache_off = true;
        job.region_enabled = true;
        job.region_left = 10, job.region_top = 20, job.region_right = 110, job.region_bottom = 120;
        // The scene options get values that differ from the job's, such as width 1000 against 320
        // and 7 samples against 48. A value taken from the wrong side then shows up in the parsed
        // file.
        orvRT_opt* o = orv_rt_opt_get(a.scene);
        o->render_width = 1000;
        o->render_samples = 7;
        o->render_threads = 3;
        o->render_clown = 0;
        o->region_rendering = 0;
        o->realtime_trace_level = -3;
        orvRT_writer_context ctx = context(a.scene, &job);
        ctx.scene_files_folder = dir.path().toStdString();
        // This is what makes the "orvmultihost.so" module appear in the file.
        ctx.network_rendering = true;
        const QString path = dir.filePath("job one.bip");
        // The last argument is false, so the file is written without starting a background render;
        // the hand-off test passes true.
        QVERIFY(orvRT_write_job_file(ctx, path.toUtf8().constData(), false));
        // The scene's own settings stay as they were.
        QCOMPARE(o->render_width, 1000);
        QCOMPARE(o->render_threads, 3);

        QByteArray text = read_all(path);
        // Job files carry version 4 in their head, where saved scenes carry 6, and have no
        // "Created" line. That is why the text goes straight from the version line to a blank one.
        QVERIFY(text.startsWith("//---orvane:tvo:4---\n// Prismel Scene File - 4.0 test\n\n"));
        QVERIFY(text.endsWith("\n// End Prismel\n"));
        QVERIFY(text.contains("\"render_standalone\" bool true"));
        QVERIFY(text.contains("module \"orvmultihost.so\""));
        QVERIFY(!text.contains("\"render_threads\""));
        QVERIFY(!text.contains("\"indirect_trace_level\""));
        QVERIFY(text.contains("\"realtime_trace_level\" int 1"));
        QVERIFY(text.contains("\"render_gi_cache_off\" bool true"));
        QVERIFY(text.contains("output \"" + job.output_file + "\" \"png\" \"rgb\""));
        // The same job has two outputs: the image file with its full path, and a display output
        // whose name is only the caption "car".
        QVERIFY(text.contains("output \"car\" \"qtgui\" \"rgb\""));
        QVERIFY(text.contains("\"trace level\" int 256"));
        // The clown pass: a pass pixel buffer on the camera and its file beside the image.
        QVERIFY(text.contains("\"pixel_buffer\" {"));
        QVERIFY(text.contains("\"pixel\" ref #"));
        // The clown file takes its name from the image with "_clown" put before the extension, and
        // reads channels 1 to 3 of the pass buffer.
        QVERIFY(text.contains("out/car_clown.png\" \"png\" \"f1-3\""));
        QCOMPARE(text.count("camera \""), 1);
        // The environment is named by a text here, where the fixture refers to its shader by
        // number.
        QVERIFY(text.contains("\"reflection map\" text \"environment_shader\""));

        Engine b;
        QVERIFY(b.parse_file(path));
        const orvRT_opt* r = orv_rt_opt_get(b.scene);
        QCOMPARE(r->render_width, 320);
        QCOMPARE(r->render_height, 200);
        QCOMPARE(r->render_samples, 48);
        QCOMPARE(r->region_rendering, 1);
        // The region is stored as left, top, right, bottom, so index 2 is the right edge, 110, and
        // index 1 below is the top edge, 20.
        QCOMPARE(r->region[2], 110);
        QCOMPARE(r->render_output_type, int(Png));
        QCOMPARE(r->no_wait, 1);
        QCOMPARE(r->render_gi_cache_off, 1);
        const orvOptions* e = orv_options_get(b.scene);
        QCOMPARE(e->width, 320);
        QCOMPARE(e->height, 200);
        QCOMPARE(e->samples, 48);
        QCOMPARE(e->region[1], 20);
        QCOMPARE(e->trace_level[0], 256);
        // The job settings and the added passes must leave groups, objects and materials as they
        // were in the source scene.
        QCOMPARE(describe(b.scene), describe(a.scene));

        // A render of the parsed job puts its own pass buffer on the camera and clears it
        // afterwards; the pixel shader parsed from the file keeps its references, to be freed
        // once when the engine ends.
        orvCamera* camera = orv_camera_get(b.scene);
        QVERIFY(camera && camera->pixel);
        orvShader* parsed = camera->pixel;
        // Taken before the render buffer replaces the shader on the camera, so that the comparison
        // below notices a reference dropped in the exchange.
        const int references = parsed->refcount;
        orvScene_api* live = orv_scene_api_live(b.scene);
        orvRT_setup_pass_buffer(b.scene, live, job);
        void* buffer = live->end_pixel_buffer();
        QVERIFY(buffer);
        // Ending the buffer only returns it; this call puts it on the camera, and 0 means success.
        QCOMPARE(live->use_pixel_buffer(buffer), 0);
        QCOMPARE(camera->pixel, static_cast<orvShader*>(buffer));
        QCOMPARE(parsed->refcount, references);
        // The test plays the part of the clean-up after a render. The pointer is cleared along
        // with the free, so that the engine, which ends with this function, doesn't meet a freed
        // shader on its camera.
        orv_shader_free(camera->pixel);
        camera->pixel = nullptr;
    }

    // The job file's pass files are those a render in the program writes: every active
    // layer from layer 0 on, names that cannot leave the image's folder, channels counted
    // from the first free one.
    void job_pass_files()
    {
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        // Looks only at the direct children of the top-level groups. That finds Cube and Copy
        // inside Product but would not find "Hidden cube" one level deeper; a name not found gives
        // -1.
        auto object_id = [&](const char* name) {
            for (orvGroup_item* i = orv_scene_hierarchy_get(a.scene)->items; i; i = i->next)
                if (orvGroup* g = i->group())
                    for (orvGroup_item* k = g->items; k; k = k->next)
                        if (orvObject* o = k->object(); o && std::strcmp(o->name, name) == 0) return o->id;
            return -1;
        };
        const int cube = object_id("Cube"), copy = object_id("Copy");
        QVERIFY(cube >= 0 && copy >= 0);
        QCOMPARE(orv_object_render_layer_set(a.scene, cube, 0), 0);
        // Layers 0 and 5 leave a gap on purpose. It shows whether files and channels are counted
        // by layer number or by the layers in use.
        QCOMPARE(orv_object_render_layer_set(a.scene, copy, 5), 0);
        orvRT_opt* o = orv_rt_opt_get(a.scene);
        // A single name that tries to climb out of the image's folder. It belongs to the first
        // layer; the second has no name and falls back to a generated one.
        const char* names[] = {"shot_../../escaped"};
        QCOMPARE(orv_rt_opt_store(o, orv_rt_opt_key_find("render_layer_names"), names, 1), 0);
        orvRT_render_job job;
        job.output_file = dir.filePath("out/car.png").toStdString();
        job.image_format = Png;
        job.queue = true;
        job.render_layers = true;
        orvRT_writer_context ctx = context(a.scene, &job);
        ctx.scene_files_folder = dir.path().toStdString();
        const QString path = dir.filePath("layers job.bip");
        QVERIFY(orvRT_write_job_file(ctx, path.toUtf8().constData(), false));
        const QByteArray text = read_all(path);
        // Every pass file name starts with the image path without its extension and an underscore,
        // so this prefix picks out the pass lines and skips the image itself.
        const QByteArray base = QFile::encodeName(dir.filePath("out/car_"));
        QList<QByteArray> passes;
        for (const QByteArray& line : text.split('\n'))
            if (line.trimmed().startsWith("output \"" + base)) passes << line.trimmed().mid(8 + base.size());
        QCOMPARE(passes.size(), 2);
        // The first layer's file lies beside the image under a name without a way out.
        QVERIFY2(passes[0].contains("escaped.png\" \"png\" \"f1-4\""), passes[0].constData());
        // Everything before the next quote is the rest of the file name, where neither ".." nor a
        // slash may remain.
        const QByteArray name = passes[0].left(passes[0].indexOf('"'));
        QVERIFY2(name.startsWith("shot_") && !name.contains("..") && !name.contains('/'), name.constData());
        // Layer 5 is the second one in use, so it is called "layer1" and gets channels 5 to 8,
        // right after the four of the first layer.
        QVERIFY2(passes[1].startsWith("layer1.png\" \"png\" \"f5-8\""), passes[1].constData());
    }

    // Values the render settings block writes, leaves out or limits.
    void render_settings_rules_data()
    {
        QTest::addColumn<int>("realtime");
        QTest::addColumn<int>("indirect");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Ordinary values pass through unchanged.
        QTest::newRow("defaults") << 6 << 2 << 4
            << QStringList{"\"realtime_trace_level\" int 6", "\"indirect_trace_level\" int 2", "\"render_threads\" int 4"}
            << QStringList{};
        // Zero is a real value for both trace levels and is written. For threads it means that no
        // line is written.
        QTest::newRow("zero stays") << 0 << 0 << 0
            << QStringList{"\"realtime_trace_level\" int 0", "\"indirect_trace_level\" int 0"}
            << QStringList{"\"render_threads\""};
        // A negative realtime level is raised to 1, whereas a negative indirect level drops its
        // line altogether.
        QTest::newRow("negative") << -3 << -1 << 0
            << QStringList{"\"realtime_trace_level\" int 1"} << QStringList{"\"indirect_trace_level\"", "\"render_threads\""};
        // The realtime level is capped, so 300 becomes 256.
        QTest::newRow("too deep") << 300 << 5 << 0 << QStringList{"\"realtime_trace_level\" int 256"} << QStringList{};
    }
    void render_settings_rules()
    {
        QFETCH(int, realtime);
        QFETCH(int, indirect);
        QFETCH(int, threads);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Engine a;
        orvRT_opt* o = orv_rt_opt_get(a.scene);
        o->realtime_trace_level = realtime;
        o->indirect_trace_level = indirect;
        o->render_threads = threads;
        // A path twice in the options and again among the engine's paths is listed once.
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        // The same folder reaches the writer three times: twice through the options and once
        // through the engine's path list.
        const char* paths[] = {folder.c_str(), folder.c_str()};
        QCOMPARE(orv_rt_opt_store(o, orv_rt_opt_key_find("orv_paths"), paths, 2), 0);
        orv_add_path(folder.c_str());
        orvRT_render_job job;
        char* buffer = nullptr;
        std::size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        orvScene_api* api = orv_scene_api_file(f, false, a.scene);
        orvRT_write_render_settings_block(api, context(a.scene, &job), false);
        orv_scene_api_free(api);
        std::fclose(f);
        QString text = QString::fromUtf8(buffer, int(size));
        std::free(buffer);
        for (const QString& p : present) QVERIFY2(text.contains(p), qPrintable(p));
        for (const QString& p : absent) QVERIFY2(!text.contains(p), qPrintable(p));
        // The quotes are part of the search, so a longer path that merely begins with this folder
        // doesn't count.
        QCOMPARE(text.count("\"" + dir.path() + "\""), 1);
    }

    void queue_lines()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        const QString first = dir.filePath("job 1.bip"), second = dir.filePath("job 2.bip");
        // Each call adds a line to the list; the second must not replace the first. The blank in
        // the name stays as it is, without quotes.
        QVERIFY(orvRT_queue_job_file(folder.c_str(), first.toUtf8().constData()));
        QVERIFY(orvRT_queue_job_file(folder.c_str(), second.toUtf8().constData()));
        Messages messages;
        // A line break in the path would put a second "name:" entry into the list. Such a path is
        // refused as a whole with one critical message, and the comparison below shows that no
        // part of it was written.
        QVERIFY(!orvRT_queue_job_file(folder.c_str(), "/tmp/forged.bip\nname: /tmp/evil.bip"));
        QCOMPARE(messages.criticals.size(), 1);
        QCOMPARE(read_lines(dir.filePath("q.ext")), (QStringList{"name: " + first, "name: " + second}));
        // The folder for the list isn't created when it is missing; the call fails with a message.
        QVERIFY(!orvRT_queue_job_file(dir.filePath("missing").toUtf8().constData(), first.toUtf8().constData()));
        QVERIFY(messages.criticals.last().startsWith("Cannot not open \""));
    }

    // The process gets exactly three arguments, blanks and quotes in the paths intact, also
    // when it lives in a folder with blanks; the job file hand-off starts it the same way.
    void background_hand_off()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("my programs"));
        const QString program = dir.filePath("my programs/prismel \"copy\"");
        // The recorder is copied under a name with quotes, in a folder with a blank, so that the
        // program path is tested as well as the argument. It leaves the arguments it received in
        // the file named by the environment variable set below.
        QVERIFY(QFile::copy(ARGV_RECORDER, program));
        QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        const QString record = dir.filePath("argv.txt");
        // Set before the launch because the child process gets its environment when it starts.
        qputenv("ARGV_RECORDER_OUT", record.toUtf8());
        // If a shell took part in the launch, it would split this name at the blanks and run the
        // touch command. The missing file "x" shows that this didn't happen.
        const QString job = dir.filePath("a job \"file\" $(touch x).bip");
        QVERIFY(orvRT_launch_background_render(job.toUtf8().constData(), program.toUtf8().constData()));
        // The launch returns without waiting for the program, so the test polls for the record for
        // up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QCOMPARE(read_lines(record), (QStringList{"-render", "-remove", job}));
        QVERIFY(!QFile::exists(dir.filePath("x")));

        // Without this the second wait would succeed at once on the record of the first launch.
        QFile::remove(record);
        Engine a;
        QVERIFY(a.parse(fixture()));
        orvRT_render_job render_job;
        orvRT_writer_context ctx = context(a.scene, &render_job);
        ctx.program_path = program.toStdString();
        const QString path = dir.filePath("background.bip");
        // Here true asks for the hand-off: the file is written and the program from the context is
        // started with it.
        QVERIFY(orvRT_write_job_file(ctx, path.toUtf8().constData(), true));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QCOMPARE(read_lines(record), (QStringList{"-render", "-remove", path}));
        // A program that can't be started has to be reported by the return value, not just be
        // missing later on.
        QVERIFY(!orvRT_launch_background_render(path.toUtf8().constData(), dir.filePath("no such program").toUtf8().constData()));
    }

    // A file whose writing fails leaves the old file as it was and no temporary file behind.
    void failed_write_keeps_old_file()
    {
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        orvRT_render_job job;
        const QString path = dir.filePath("scene.bip");
        {
            // The inner block closes the file, so the old content is on disk before the save
            // begins.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content\n");
        }
        // The file size limit makes a write fail part of the way through.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without special rights.
        small.rlim_cur = 2000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        Messages messages;
        bool scene_written = orvRT_save_scene_file(context(a.scene, &job), path.toUtf8().constData());
        orvRT_writer_context ctx = context(a.scene, &job);
        ctx.scene_files_folder = dir.path().toStdString();
        bool job_written = orvRT_write_job_file(ctx, dir.filePath("job.bip").toUtf8().constData(), false);
        orvMaterial* red = orv_material_find(a.scene, "Red", ORV_MATERIALS_ALL);
        // One short material would fit into 2000 bytes. An icon of 4000 bytes pushes its file over
        // the limit too.
        std::vector<unsigned char> big(4000, 'x');
        bool material_written = orvRT_write_material_file("4.0", dir.filePath("m.mtl").toUtf8().constData(), 3, nullptr,
                                                          &red, 1, big.data(), int(big.size()), a.scene);
        // Restored before the first check, since a failing one would leave the limit in place for
        // all the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!scene_written);
        QVERIFY(!job_written);
        QVERIFY(!material_written);
        QCOMPARE(read_all(path), QByteArray("old content\n"));
        // The one entry is the old scene. Neither job.bip nor m.mtl may exist half written, and no
        // temporary file may remain.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"scene.bip"});
        QVERIFY(!messages.criticals.isEmpty());

        // A missing folder fails already at the opening, with a different message from a write
        // that breaks off.
        QVERIFY(!orvRT_save_scene_file(context(a.scene, &job), dir.filePath("no/such/folder/x.bip").toUtf8().constData()));
        QVERIFY(messages.criticals.last().startsWith("Cannot open \""));
    }

    void material_file_versions_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("version");   // 0 not a material file, -1 unsupported
        // Heads 0 and 1 are both treated as version 1.
        QTest::newRow("0") << QByteArray("//--orv:mat:0--\n// x\n") << 1;
        QTest::newRow("1") << QByteArray("//--orv:mat:1--\n// x\n") << 1;
        QTest::newRow("2") << QByteArray("//--orv:mat:2--\n// x\n") << 2;
        QTest::newRow("3") << QByteArray("//--orv:mat:3--\n// x\n") << 3;
        QTest::newRow("4") << QByteArray("//--orv:mat:4--\n// x\n") << 4;
        QTest::newRow("5") << QByteArray("//--orv:mat:5--\n// x\n") << -1;
        // Two digits must be read as 12 and not as a 1 followed by something else, which would
        // pass for a supported version.
        QTest::newRow("12") << QByteArray("//--orv:mat:12--\n// x\n") << -1;
        // The head breaks off in the middle of its mark. The length is passed separately, so the
        // check must not look past these 10 bytes.
        QTest::newRow("10 bytes") << QByteArray("//--orv:ma") << 0;
        QTest::newRow("scene file") << QByteArray("//---orvane:tvo:6---\n") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void material_file_versions()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, version);
        QCOMPARE(orvRT_material_file_version(head.constData(), int(head.size())), version);

        QTemporaryDir dir;
        const QString path = dir.filePath("m.mtl");
        QByteArray text = head;
        // Only the supported heads get a material after them; for the others the refusal must come
        // from the head alone.
        if (version > 0) text += "#define material \"Gold\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        Engine e;
        int before = orv_number_of_materials(e.scene);
        orvRT_material_file* list = nullptr;
        // Created after the engine, so messages from its start are not in the lists. The count of
        // exactly one warning below depends on that.
        Messages messages;
        orvRT_material_file* record = orvRT_read_material_file(e.scene, &list, path.toUtf8().constData());
        if (version > 0) {
            QVERIFY(record);
            QCOMPARE(record->version, version);
            // Exactly one entry: a first one and none after it.
            QVERIFY(record->first && !record->first->next);
            QCOMPARE(QString(record->first->name), QString("Gold"));
            QCOMPARE(record->first->material->version, version);
            QVERIFY(record->first->material->flags & ORV_MATERIAL_FROM_FILE);
            QCOMPARE(orv_number_of_materials(e.scene), before + 1);
            // The first record read becomes the head of the caller's list. After a refusal the
            // list is still null, and it is handed to the freeing call below in that state.
            QCOMPARE(list, record);
        } else {
            QVERIFY(!record);
            QVERIFY(!list);
            QCOMPARE(orv_number_of_materials(e.scene), before);
            QCOMPARE(messages.warnings.size(), 1);
            QVERIFY(messages.warnings[0].contains(version == 0 ? "is not a material file" : "Unsupported version in material file"));
        }
        orvRT_free_material_files(list);
    }

    // A material file with a valid head and no material in it is refused with a warning
    // that names it, and leaves no record behind.
    void material_file_without_materials()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.mtl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The head is a supported one, so the refusal can come only from the missing material.
        f.write("//--orv:mat:4--\n// Prismel material file - 4.0\n");
        f.close();
        Engine e;
        orvRT_material_file* list = nullptr;
        Messages messages;
        QVERIFY(!orvRT_read_material_file(e.scene, &list, path.toUtf8().constData()));
        QVERIFY(!list);
        QVERIFY2(!messages.warnings.filter("empty.mtl\" holds no material").isEmpty(),
                 qPrintable(messages.warnings.join("|")));
    }

    // Definition numbers count from the start of each material file: "shader #1" names neither
    // a shader that a scene text left in the builder nor one of an earlier file, and a file that
    // fails inside its material does not refuse the materials of the files after it.
    void material_files_in_a_row_keep_their_own_shaders()
    {
        QTemporaryDir dir;
        Engine e;
        // Leaves a shader numbered 1 behind. If the numbers went on from there, "shader #1" in the
        // first material file would find this plastic and not its own metal.
        QVERIFY(e.parse("#define shader \"Left\" \"orv_plastic\" {\n}\n"));
        // Puts a supported head before the body. The file is flushed and closed when f goes out of
        // scope, so it can be read as soon as the path is returned.
        const auto write = [&](const char* name, const QByteArray& body) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return QString();
            f.write("//--orv:mat:4--\n" + body);
            return path;
        };
        const QByteArray metal = "  #define shader \"\" \"orv_metal\" {\n    \"color\" rgb 0.9 0.5 0.3\n  }\n";
        const QString copper = write("copper.mtl", "#define material \"Copper\" 0 {\n" + metal + "  shader #1\n}\n");
        // Two definitions in one file: the texture is #1 and is attached to #2, which the material
        // uses as its root. If the numbers carried on from copper.mtl, both references would miss.
        const QString oak = write("oak.mtl", "#define material \"Oak\" 0 {\n"
                                             "  #define shader \"\" \"texture_rgb\" {\n    \"texture\" text \"oak.png\"\n  }\n"
                                             "  #define shader \"\" \"orv_advanced\" {\n    attach \"diffuse\" #1\n  }\n"
                                             "  shader #2\n}\n");
        // There is no definition 7, so the material fails after its block has been opened.
        const QString broken = write("broken.mtl", "#define material \"Broken\" 0 {\n  shader #7\n}\n");
        const QString zinc = write("zinc.mtl", "#define material \"Zinc\" 0 {\n" + metal + "  shader #1\n}\n");
        orvRT_material_file* list = nullptr;
        // All files go into one list, as in a running program. Every kind of failure gives
        // "unread", which no shader in this test is called.
        const auto rootShader = [&](const QString& path) -> QByteArray {
            orvRT_material_file* file = orvRT_read_material_file(e.scene, &list, path.toUtf8().constData());
            if (!file || !file->first || !file->first->material->shader) return "unread";
            return file->first->material->shader->definition->name;
        };
        {
            Messages quiet;
            QCOMPARE(rootShader(copper), QByteArray("orv_metal"));
            QCOMPARE(rootShader(oak), QByteArray("orv_advanced"));
            // The order counts: zinc.mtl has to follow the broken file to show that its open
            // material block was given up.
            QCOMPARE(rootShader(broken), QByteArray("unread"));
            QCOMPARE(rootShader(zinc), QByteArray("orv_metal"));
        }
        orvRT_free_material_files(list);
    }

    // Lines of 3 MB in a material file, three times the reader's window: an icon, a material
    // name, a comment and a number of 3 MB digits are read; one too large for a number is
    // refused with the file and its line.
    void material_file_long_lines_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");   // empty: the file is read
        const int n = 3000000;
        const QByteArray shader = "  #define shader \"\" \"orv_metal\" {\n    \"color\" rgb 0.9 0.5 0.3\n  }\n  shader #1\n}\n";
        // The icon is written in hexadecimal, two digits to a byte, so 3,000,000 digits become the
        // 1,500,000 bytes checked below.
        QTest::newRow("icon") << "#define material \"Gold\" 0 {\n  icon b" + QByteArray(n, 'c') + "\n" + shader << "";
        QTest::newRow("name") << "#define material \"" + QByteArray(n, 'G') + "\" 0 {\n" + shader << "";
        QTest::newRow("comment") << "// " + QByteArray(n, '-') + "\n#define material \"Gold\" 0 {\n" + shader << "";
        const QByteArray colour = "#define material \"Gold\" 0 {\n  #define shader \"\" \"orv_metal\" {\n    \"color\" rgb ";
        const QByteArray rest = " 0.5 0.3\n  }\n  shader #1\n}\n";
        // Three million digits after the point are only a long way to write a number below 1. As
        // many nines before the point are larger than a number can hold.
        QTest::newRow("number") << colour + "0." + QByteArray(n, '5') + rest << "";
        QTest::newRow("number out of range") << colour + QByteArray(n, '9') + rest << ":5: number out of range";
    }
    void material_file_long_lines()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("long.mtl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("//--orv:mat:4--\n// Prismel material file - 4.0\n" + body);
        f.close();
        Engine e;
        const int before = orv_number_of_materials(e.scene);
        orvRT_material_file* list = nullptr;
        Messages messages;
        orvRT_material_file* record = orvRT_read_material_file(e.scene, &list, path.toUtf8().constData());
        if (error.isEmpty()) {
            QVERIFY2(record && record->first, qPrintable(messages.criticals.join("|")));
            QVERIFY(record->first->material->shader);
            if (body.contains("icon b")) QCOMPARE(record->first->icon_size, 1500000);
            // Read whole, kept to the length a name has.
            if (body.contains("GGG")) QVERIFY(QByteArray(record->first->name).startsWith("GGGGGGGG"));
            QCOMPARE(orv_number_of_materials(e.scene), before + 1);
        } else {
            QVERIFY(!record);
            QCOMPARE(orv_number_of_materials(e.scene), before);
            // The path is joined directly to the expected text, so file, line and reason must
            // follow one another in a single message.
            QVERIFY2(!messages.criticals.filter(path + error).isEmpty(), qPrintable(messages.criticals.join("|")));
        }
        orvRT_free_material_files(list);
    }

    // Version 4 keeps each material's own icon, version 3 one icon for the file; an empty
    // caller name keeps the material's own name; a material without shader is skipped.
    void material_file_round_trip()
    {
        QTemporaryDir dir;
        Engine a;
        QVERIFY(a.parse(fixture()));
        orvMaterial* red = orv_material_find(a.scene, "Red", ORV_MATERIALS_ALL);
        orvMaterial* blue = orv_material_find(a.scene, "Blue", ORV_MATERIALS_ALL);
        QVERIFY(red && blue);
        const unsigned char own[] = {'0', 1, 2, 3};
        const unsigned char file_icon[] = {'0', 9, 8};
        orv_icon_set(red, own, sizeof own);
        // The third entry is null while the first call below passes a count of 3. It must lead to
        // a critical message and be skipped, and the call still returns true for the other two.
        orvMaterial* const materials[] = {red, blue, nullptr};
        const char* const names[] = {"", "Deep blue", nullptr};
        const QString v4 = dir.filePath("v4.mtl"), v3 = dir.filePath("v3.mtl");
        Messages messages;
        // Version 0 leaves the choice to the writer, which writes head 4. The file icon is passed
        // here as well, but this version doesn't use it: Blue comes back without an icon.
        QVERIFY(orvRT_write_material_file("4.0", v4.toUtf8().constData(), 0, names, materials, 3, file_icon, sizeof file_icon, a.scene));
        QVERIFY(messages.criticals.contains("Trying to save non existing material?\n"));
        QVERIFY(read_all(v4).startsWith("//--orv:mat:4--\n// Prismel material file - 4.0\n"));
        QVERIFY(orvRT_write_material_file("4.0", v3.toUtf8().constData(), 3, names, materials, 2, file_icon, sizeof file_icon, a.scene));
        QVERIFY(read_all(v3).startsWith("//--orv:mat:3--\n"));

        Engine b;
        const unsigned char scene_icon[] = {'0', 7};
        // The scene that reads the files has an icon of its own. The later comparison shows
        // whether the icon of a material file overwrites it.
        orv_icon_set(b.scene, scene_icon, sizeof scene_icon);
        orvRT_material_file* list = nullptr;
        orvRT_material_file* r4 = orvRT_read_material_file(b.scene, &list, v4.toUtf8().constData());
        QVERIFY(r4 && r4->first && r4->first->next && !r4->first->next->next);
        QCOMPARE(QString(r4->first->name), QString("Red"));
        QCOMPARE(QString(r4->first->next->name), QString("Deep blue"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r4->first->icon), r4->first->icon_size),
                 QByteArray(reinterpret_cast<const char*>(own), sizeof own));
        QCOMPARE(r4->first->next->icon_size, 0);
        // The shaders are compared by value with those of scene a, since b holds copies of its
        // own.
        QCOMPARE(shader_values(r4->first->material->shader), shader_values(red->shader));
        QCOMPARE(shader_values(r4->first->next->material->shader), shader_values(blue->shader));

        orvRT_material_file* r3 = orvRT_read_material_file(b.scene, &list, v3.toUtf8().constData());
        QVERIFY(r3 && r3->first && r3->first->next);
        // New records go to the end: the list still starts with the first file, and the second
        // follows it.
        QCOMPARE(list, r4);
        QCOMPARE(r4->next, r3);
        // The file icon goes to the materials; the scene keeps its own.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r3->first->next->icon), r3->first->next->icon_size),
                 QByteArray(reinterpret_cast<const char*>(file_icon), sizeof file_icon));
        int size = 0;
        const unsigned char* kept = orv_icon_get(b.scene, &size);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(kept), size), QByteArray(reinterpret_cast<const char*>(scene_icon), sizeof scene_icon));

        // A material without a shader is skipped, the others of the file load.
        const QString bad = dir.filePath("bad.mtl");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("//--orv:mat:4--\n#define material \"Empty\" 0 {\n}\n#define material \"Gold\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n");
        f.close();
        // Reading succeeds although one material was refused: the record holds only Gold, and the
        // refusal shows up as a message.
        orvRT_material_file* rb = orvRT_read_material_file(b.scene, &list, bad.toUtf8().constData());
        QVERIFY(rb && rb->first && !rb->first->next);
        QCOMPARE(QString(rb->first->name), QString("Gold"));
        QVERIFY(messages.criticals.last().startsWith("Bad material in file"));
        // A broken file is refused without a record.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text ends inside the shader block. Unlike a material without a shader, this refuses
        // the whole file, and the number of materials must not have grown.
        f.write("//--orv:mat:4--\n#define material \"Half\" 0 {\n  #define shader \"\" \"orv_metal\" {\n");
        f.close();
        int before = orv_number_of_materials(b.scene);
        QVERIFY(!orvRT_read_material_file(b.scene, &list, bad.toUtf8().constData()));
        QCOMPARE(orv_number_of_materials(b.scene), before);
        // Frees the records of all three files that were read; the refused one added nothing to
        // the list.
        orvRT_free_material_files(list);
    }

    void tiff_file()
    {
        QTemporaryDir dir;
        // 3 × 2, bottom row first: the file's first pixel is the buffer's last row.
        const unsigned char pixels[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        const QString path = dir.filePath("shot.tif");
        QVERIFY(orvRT_write_tiff_rgba(path.toUtf8().constData(), 3, 2, pixels));
        QByteArray data = read_all(path);
        // The pixels take 3 * 2 * 4 = 24 bytes, three colours and an added alpha, so they begin at
        // 184 - 24 = 160.
        QCOMPARE(data.size(), 184);
        // "II" stands for little-endian order, 0x2a is the TIFF mark, and the next four bytes
        // place the directory at offset 10.
        QVERIFY(data.startsWith(QByteArray("II\x2a\x00\x0a\x00\x00\x00", 8)));
        // The cast to quint8 keeps bytes above 127 from turning negative before they are put
        // together.
        auto u16 = [&](int at) { return int(quint8(data[at])) | int(quint8(data[at + 1])) << 8; };
        // The directory starts with its number of entries. Each entry has 12 bytes with the value
        // 8 bytes in, so the width (tag 256) is read at 20 and the height at 32.
        QCOMPARE(u16(10), 11);
        QCOMPARE(u16(12), 256);
        QCOMPARE(u16(12 + 8), 3);
        QCOMPARE(u16(12 + 12 + 8), 2);
        // The second row of the buffer begins with the value 10, and it has to come first in the
        // file. A row takes 12 bytes, so the row that starts with 1 follows at 172. Alpha is
        // always 255.
        QCOMPARE(data.mid(160, 4), QByteArray("\x0a\x0b\x0c\xff", 4));
        QCOMPARE(data.mid(172, 4), QByteArray("\x01\x02\x03\xff", 4));
        Messages messages;
        QVERIFY(!orvRT_write_tiff_rgba(dir.filePath("no/such/x.tif").toUtf8().constData(), 3, 2, pixels));
        QVERIFY(messages.warnings.last().startsWith("Cannot open \""));
        // A width of zero is refused even though the path can be written.
        QVERIFY(!orvRT_write_tiff_rgba(path.toUtf8().constData(), 0, 2, pixels));
    }

    void jpeg_file()
    {
        QTemporaryDir dir;
        const int w = 64, h = 32;
        std::vector<unsigned char> pixels(w * h * 3);
        // Bottom rows (first in the buffer) blue, top rows red.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &pixels[(y * w + x) * 3];
                // Two flat halves of clearly different colours: an image written upside down would
                // swap them.
                if (y < h / 2) p[0] = 20, p[1] = 40, p[2] = 200;
                else p[0] = 200, p[1] = 30, p[2] = 30;
            }
        const QString path = dir.filePath("shot.jpg");
        QVERIFY(orvRT_write_jpeg(path.toUtf8().constData(), w, h, pixels.data()));
        QImage image(path);
        QCOMPARE(image.size(), QSize(w, h));
        // Averages the image rows from y0 up to but not including y1. n counts the pixels in the
        // inner loop, so the caller needs at least one row.
        auto mean = [&](int y0, int y1) {
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x, ++n) {
                    QRgb c = image.pixel(x, y);
                    r += qRed(c), g += qGreen(c), b += qBlue(c);
                }
            return std::array<double, 3>{r / n, g / n, b / n};
        };
        // Away from the seam, quality 99 keeps the colours within a few steps.
        auto top = mean(0, h / 2 - 4), bottom = mean(h / 2 + 4, h);
        QVERIFY(std::abs(top[0] - 200) < 4 && std::abs(top[1] - 30) < 4 && std::abs(top[2] - 30) < 4);
        QVERIFY(std::abs(bottom[0] - 20) < 4 && std::abs(bottom[1] - 40) < 4 && std::abs(bottom[2] - 200) < 4);
        Messages messages;
        // Only the path is wrong in this call, so the failure must come from opening the file.
        QVERIFY(!orvRT_write_jpeg(dir.filePath("no/such/x.jpg").toUtf8().constData(), w, h, pixels.data()));
        QVERIFY(messages.warnings.last().startsWith("Can't open \""));
    }
};

// Runs the tests with a core application and no display; QImage can load files without one.
QTEST_GUILESS_MAIN(TestSceneFiles)
#include "test_scene_files.moc"

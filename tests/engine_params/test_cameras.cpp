// The real-time camera operations over the engine's camera list: records in and out,
// orthographic windows, the depth-of-field lens, "active" and stored views, view sets and
// the camera restored at setup.
#include <QtTest>

#include <orv/orvrender.h>

#include "engine/orvRT_cameras.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Bound the way the camera code binds it: null while the engine build has no shading module.
int orv_call_info_shader(orvRay* ray, orvShader* shader, int code, void* data) __attribute__((weak));

namespace {

// The members are initialised in the order they stand, so the scene is fetched from an engine that
// already exists. The cases declare the engine before their camera object, which is therefore
// destroyed while the engine is still alive. Camera and shader pointers taken from the scene must
// not be used beyond this object's scope.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// Two cameras that refer to the same environment. Their positions tell them apart in the checks: a
// view with z at 5 came from "last_active", one with x at 5 from "Side".
const char* views_scene = R"(//---orvane:tvo:6---
// Prismel Scene File - 4.0
#define shader "Env" "orv_environment" {
  "image" text "Studio 2k.hdr"
}
camera "last_active" {
  "position" vec 0 1 5
  "direction" vec 0 0 -1
  "up" vec 0 1 0
  "reflection map" ref #1
}
camera "Side" {
  "position" vec 5 1 0
  "direction" vec -1 0 0
  "up" vec 0 1 0
  "reflection map" ref #1
}
)";

// The finish step runs only after a successful parse and reports success as zero, so true means
// that both went through.
bool parse(orvScene* scene, const std::string& text)
{
    orvScene_api* api = orv_scene_api_live(scene);
    return orv_scene_text_parse_buffer(scene, "test.bip", text.data(), text.size(), api) && api->finish() == 0;
}

// Changes the live options of the scene, so it has to run before a record is applied. It returns
// void because a failing QVERIFY leaves the function with a bare return.
void set_image_size(orvScene* scene, int width, int height)
{
    auto* options = static_cast<orvOptions*>(orv_info(scene, ORV_INFO_OPTIONS));
    QVERIFY(options);
    options->width = width;
    options->height = height;
}

PCameraRecord sample_record()
{
    PCameraRecord r;
    const float p[3] = {1.5f, 2.0f, -3.25f}, d[3] = {0.0f, -0.6f, 0.8f}, u[3] = {0.0f, 0.8f, 0.6f},
                t[3] = {1.5f, -1.0f, 0.75f};
    std::memcpy(r.position, p, sizeof p);
    std::memcpy(r.direction, d, sizeof d);
    std::memcpy(r.up, u, sizeof u);
    std::memcpy(r.target, t, sizeof t);
    r.target_set = 1;
    r.field_of_view = 38.5f;
    r.target_distance = 5.0f;
    // The angle divided by 360 and multiplied by pi is half the field of view in radians. 38.5
    // degrees give a half angle of 19.25 and a focal length of about 51.5.
    r.focal_length = 18.0f / std::tan(38.5f * float(M_PI) / 360.0f);
    // Two bits with different fates: 0x100 has to survive the round trip, the lock has to be
    // dropped.
    r.flags = 0x100 | P_CAMERA_LOCKED;
    return r;
}

// Walks the parameters by index until the engine reports no more, and reads the value at its
// offset from the start of the shader object. The type is checked before the bytes are taken as a
// float. An unknown name gives NaN, which equals no expected number, so the comparison fails
// instead of passing by chance.
float shader_float(orvShader* s, const char* wanted)
{
    const char* name = nullptr;
    int type = 0, offset = 0;
    for (int i = 0; orv_shader_parameter_data(s, i, &name, &type, &offset, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted) && type == ORV_TYPE_FLOAT)
            return *reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(s) + offset);
    return NAN;
}

// Keeps the order of the list, which matters because its first entry is the rendered camera.
QStringList camera_names(orvScene* scene)
{
    QStringList names;
    for (orvCamera* c = orv_camera_get(scene); c; c = c->next) names << c->name;
    return names;
}

}  // namespace

// Each case builds its own engine, so nothing carries over between them. The usual course is to
// parse the scene, call restore_last_active, which puts a camera named "active" at the head of the
// list, and then work on that head or on a stored view. Asking for a camera without a name gives
// the head; asking with a name searches the list.
class TestCameras : public QObject {
    Q_OBJECT
private slots:
    void record_round_trip()
    {
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        const PCameraRecord in = sample_record();
        cameras.apply_active(e.scene, in);

        PCameraRecord out;
        out.target_distance = -1.0f;  // not the reader's to fill
        // A null name reads the rendered camera. A name that is not in the list makes the read
        // fail further down; it does not fall back to "active".
        QVERIFY(orvRT_read_camera(e.scene, nullptr, &out));
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(out.position[k], in.position[k]);
            QCOMPARE(out.direction[k], in.direction[k]);
            QCOMPARE(out.up[k], in.up[k]);
            QCOMPARE(out.target[k], in.target[k]);
        }
        QCOMPARE(out.field_of_view, in.field_of_view);
        QCOMPARE(out.target_set, std::uint8_t(1));
        QCOMPARE(out.orthographic, std::uint8_t(0));
        QCOMPARE(out.depth_of_field, std::uint8_t(0));
        QCOMPARE(out.target_distance, -1.0f);
        // Carried bits come back; "active" is unlocked whenever it becomes the rendered camera.
        QCOMPARE(out.flags & 0x100u, 0x100u);
        QCOMPARE(out.flags & P_CAMERA_LOCKED, 0u);
        QCOMPARE(QByteArray(orv_camera_get(e.scene)->name), QByteArray("active"));
        // The record's vectors stand in the camera as they are, with no matrix on top of them.
        QVERIFY(orv_camera_get(e.scene)->transform.is_identity());

        QVERIFY(orvRT_read_camera(e.scene, "Side", &out));
        QCOMPARE(out.position[0], 5.0f);
        QVERIFY(!orvRT_read_camera(e.scene, "Nowhere", &out));
    }

    void orthographic_window_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("resized_width");
        QTest::addColumn<int>("resized_height");
        QTest::newRow("square, then wide") << 800 << 800 << 1600 << 800;
        QTest::newRow("4:3, then tall") << 800 << 600 << 600 << 900;
    }
    void orthographic_window()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, resized_width);
        QFETCH(int, resized_height);
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        // The size must be in place before the record is applied, because the vertical extent of
        // the window is worked out from it.
        set_image_size(e.scene, width, height);
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        PCameraRecord r = sample_record();
        r.orthographic = 1;
        // Half the window width is the target distance times the tangent of half the angle: 10 *
        // tan(45) = 10, so the window runs from -10 to 10. The vertical half is that times height
        // over width. 800 by 600 gives 7.5, and the resize to 600 by 900 gives 15.
        r.field_of_view = 90.0f;
        r.target_distance = 10.0f;
        cameras.apply_active(e.scene, r);
        orvCamera* c = orv_camera_get(e.scene);
        QCOMPARE(c->orthographic, std::uint8_t(1));
        const double aspect = double(height) / width;
        QVERIFY(std::fabs(c->window[0] + 10.0) < 1e-4 && std::fabs(c->window[1] - 10.0) < 1e-4);
        QVERIFY(std::fabs(c->window[2] + 10.0 * aspect) < 1e-4 && std::fabs(c->window[3] - 10.0 * aspect) < 1e-4);

        // A resize changes only the vertical extent.
        orvRT_cameras::update_aspect(e.scene, resized_width, resized_height);
        const double resized = double(resized_height) / resized_width;
        QVERIFY(std::fabs(c->window[0] + 10.0) < 1e-4 && std::fabs(c->window[1] - 10.0) < 1e-4);
        QVERIFY(std::fabs(c->window[2] + 10.0 * resized) < 1e-4 && std::fabs(c->window[3] - 10.0 * resized) < 1e-4);

        // Back to perspective: the camera is no longer orthographic, and a resize leaves it alone.
        r.orthographic = 0;
        cameras.apply_active(e.scene, r);
        QCOMPARE(c->orthographic, std::uint8_t(0));
        // The shape tried here is ten times as high as wide, so a resize that did touch the
        // perspective camera would change this value clearly.
        const double top = c->window[3];
        orvRT_cameras::update_aspect(e.scene, 100, 1000);
        QCOMPARE(c->window[3], top);
    }

    void depth_of_field_creates_lens()
    {
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        // Without a lens the record is marked not valid but still filled with usable defaults, and
        // reset_lens returns null.
        orvLens_record lens;
        orvRT_cameras::get_lens(e.scene, &lens);
        QCOMPARE(lens.valid, std::uint8_t(0));
        QCOMPARE(lens.fstop, 1.4f);
        QCOMPARE(lens.focus_distance, 5.0f);
        QVERIFY(!orvRT_cameras::reset_lens(e.scene));

        PCameraRecord r = sample_record();
        r.depth_of_field = 1;
        r.fstop = 2.8f;
        r.focus_distance = 3.5f;
        // The lens shader gets this value divided by 1000, so 50 becomes 0.05, while the focus
        // distance and the f-stop go through unchanged.
        r.focal_length = 50.0f;
        cameras.apply_active(e.scene, r);
        orvCamera* active = orv_camera_get(e.scene);
        QVERIFY(active->lens);
        QCOMPARE(QByteArray(orv_shader_definition(active->lens)->name), QByteArray("rtrt_dof_effect"));
        QCOMPARE(shader_float(active->lens, "focal_dist"), 3.5f);
        QCOMPARE(shader_float(active->lens, "focal_length"), 0.05f);
        QCOMPARE(shader_float(active->lens, "fstop"), 2.8f);
        QCOMPARE(orvRT_cameras::reset_lens(e.scene), active->lens);

        // The lens object stays with "active"; a second record reuses it.
        orvShader* first_lens = active->lens;
        r.fstop = 5.6f;
        cameras.apply_active(e.scene, r);
        QCOMPARE(active->lens, first_lens);
        // The function is a weak symbol, so its address is null when no shading module is linked
        // in. Reading lens values back is checked only when it is there; the checks above look
        // into the shader's parameters directly and need no such condition.
        if (orv_call_info_shader) {
            orvRT_cameras::get_lens(e.scene, &lens);
            QCOMPARE(lens.valid, std::uint8_t(1));
            QCOMPARE(lens.fstop, 5.6f);
            PCameraRecord out;
            QVERIFY(orvRT_read_camera(e.scene, nullptr, &out));
            QCOMPARE(out.depth_of_field, std::uint8_t(1));
            QCOMPARE(out.fstop, 5.6f);
            QCOMPARE(out.focus_distance, 3.5f);
        }

        // Depth of field off takes the lens away.
        r.depth_of_field = 0;
        cameras.apply_active(e.scene, r);
        QVERIFY(!active->lens);
        orvRT_cameras::get_lens(e.scene, &lens);
        QCOMPARE(lens.valid, std::uint8_t(0));

        // Nothing is built from a record that is not valid.
        orvShader* slot = nullptr;
        // Zero initialisation leaves the valid mark at 0, so the f-stop set next must not be
        // enough to create a shader in the empty slot.
        orvLens_record invalid{};
        invalid.fstop = 2.0f;
        orvRT_cameras::set_lens(e.scene, &slot, invalid);
        QVERIFY(!slot);
    }

    void active_cannot_be_removed()
    {
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        // Removal answers false for "active", for a null name and for a name not in the list, and
        // leaves the cameras alone. Removing "Side" a second time fails for that last reason.
        QVERIFY(!orvRT_cameras::remove_camera(e.scene, "active"));
        QVERIFY(orv_camera_get(e.scene, "active"));
        QCOMPARE(QByteArray(orv_camera_get(e.scene)->name), QByteArray("active"));
        QVERIFY(!orvRT_cameras::remove_camera(e.scene, nullptr));
        QVERIFY(!orvRT_cameras::remove_camera(e.scene, "Nowhere"));
        QVERIFY(orvRT_cameras::remove_camera(e.scene, "Side"));
        QVERIFY(!orv_camera_get(e.scene, "Side"));
        QVERIFY(!orvRT_cameras::remove_camera(e.scene, "Side"));
        QCOMPARE(camera_names(e.scene), (QStringList{"active", "last_active"}));
    }

    void last_active_saved_and_restored()
    {
        // Kept outside the block, since the saved text is all that passes from the first engine to
        // the second. The first engine is shut down before the second one starts.
        std::string saved_text;
        const PCameraRecord moved = sample_record();
        {
            Engine e;
            QVERIFY(parse(e.scene, views_scene));
            orvRT_cameras cameras;
            QVERIFY(cameras.restore_last_active(e.scene));
            orvCamera* active = orv_camera_get(e.scene);
            QCOMPARE(QByteArray(active->name), QByteArray("active"));
            // The z of 5 shows that the view came from the "last_active" of the scene text.
            QCOMPARE(active->position[2], 5.0);
            QVERIFY(cameras.environment && active->environment == cameras.environment);
            QVERIFY(!(active->flags & ORV_CAMERA_LOCKED));

            cameras.apply_active(e.scene, moved);
            const QStringList order = camera_names(e.scene);
            // Saving over an existing camera keeps its place in the list and creates nothing.
            QVERIFY(!cameras.save_active_as(e.scene, "last_active"));
            QCOMPARE(camera_names(e.scene), order);
            orvCamera* last = orv_camera_get(e.scene, "last_active");
            // The camera stores doubles. A float converts to double without loss, so an exact
            // comparison is right here.
            QCOMPARE(last->position[0], double(moved.position[0]));
            QVERIFY(!(last->flags & (ORV_CAMERA_LOCKED | ORV_CAMERA_ACTIVE | ORV_CAMERA_OWN_ENVIRONMENT)));
            QCOMPARE(last->environment, active->environment);
            // A new name makes a new camera at the end of the list.
            QVERIFY(cameras.save_active_as(e.scene, "Front"));
            QCOMPARE(camera_names(e.scene).last(), QString("Front"));

            char* buffer = nullptr;
            std::size_t size = 0;
            // The stream sets the buffer and its size reliably only on a flush or close, so the
            // text is copied after fclose. The scene writer is released before that, while its
            // file is still open. The buffer comes from malloc and is freed by hand.
            FILE* f = open_memstream(&buffer, &size);
            orvScene_api* api = orv_scene_api_file(f, false, e.scene);
            QCOMPARE(orv_scene_write(e.scene, api, 6, "4.0"), 0);
            orv_scene_api_free(api);
            std::fclose(f);
            saved_text.assign(buffer, size);
            std::free(buffer);
        }
        // The next session starts from the stored "last_active".
        Engine e;
        QVERIFY(parse(e.scene, saved_text));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        PCameraRecord out;
        QVERIFY(orvRT_read_camera(e.scene, nullptr, &out));
        QCOMPARE(QByteArray(orv_camera_get(e.scene)->name), QByteArray("active"));
        // The values went through text, so they are compared with a tolerance and not exactly as
        // in the first session.
        for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(out.position[k] - moved.position[k]) < 1e-4f);
        QVERIFY(std::fabs(out.field_of_view - moved.field_of_view) < 1e-3f);
    }

    void no_camera_is_reported()
    {
        Engine e;
        orvRT_cameras cameras;
        QVERIFY(!cameras.restore_last_active(e.scene));
        QVERIFY(!cameras.save_active_as(e.scene, "Front"));
        QVERIFY(!cameras.use_camera(e.scene, "Front"));
        QVERIFY(!cameras.use_camera(e.scene, nullptr));
        // With an empty list there is no camera to write to, and applying a record must not create
        // one.
        cameras.apply_active(e.scene, sample_record());
        QVERIFY(!orv_camera_get(e.scene));
    }

    void stored_view_becomes_active()
    {
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        orvCamera* active = orv_camera_get(e.scene);
        QVERIFY(cameras.use_camera(e.scene, "Side"));
        // The head is still the same object after the switch. The stored view is copied into
        // "active" and not moved to the front, which is why the list keeps its three cameras.
        QCOMPARE(orv_camera_get(e.scene), active);
        QCOMPARE(QByteArray(active->name), QByteArray("active"));
        QCOMPARE(active->position[0], 5.0);
        QCOMPARE(camera_names(e.scene).size(), 3);

        // Setting a named camera from a record also makes it the rendered view.
        PCameraRecord r = sample_record();
        cameras.apply_named(e.scene, nullptr, "Side", r, false);
        QCOMPARE(orv_camera_get(e.scene, "Side")->position[1], double(r.position[1]));
        QCOMPARE(active->position[1], double(r.position[1]));
        QCOMPARE(QByteArray(orv_camera_get(e.scene)->name), QByteArray("active"));
        // A missing name changes nothing.
        r.position[1] = 99.0f;
        cameras.apply_named(e.scene, nullptr, "Nowhere", r, false);
        QVERIFY(active->position[1] != 99.0);
    }

    void view_sets()
    {
        Engine e;
        QVERIFY(parse(e.scene, views_scene));
        orvRT_cameras cameras;
        QVERIFY(cameras.restore_last_active(e.scene));
        // Both pointers are kept for the whole case: the shared environment to compare against,
        // and the camera because it is changed in place and never replaced.
        orvShader* shared = cameras.environment;
        orvCamera* side = orv_camera_get(e.scene, "Side");

        // A record cannot give a plain camera its own environment.
        PCameraRecord r = sample_record();
        r.flags |= P_CAMERA_OWN_ENVIRONMENT;
        cameras.apply_named(e.scene, nullptr, "Side", r, true);
        QVERIFY(!(side->flags & ORV_CAMERA_OWN_ENVIRONMENT));
        QCOMPARE(side->environment, shared);

        // Switched on: a clone of the shared environment; the shared one stays with "active".
        cameras.set_own_environment(e.scene, "Side", true);
        QVERIFY(side->flags & ORV_CAMERA_OWN_ENVIRONMENT);
        orvShader* own = side->environment;
        QVERIFY(own && own != shared);
        // The clone has the same definition but is an object of its own. Switching on a second
        // time must keep that clone and not make another.
        QCOMPARE(orv_shader_definition(own), orv_shader_definition(shared));
        cameras.set_own_environment(e.scene, "Side", true);
        QCOMPARE(side->environment, own);
        cameras.set_own_environment(e.scene, "Nowhere", true);

        // A record without bit 4 clears it but leaves the environment shader in place.
        r.flags &= ~P_CAMERA_OWN_ENVIRONMENT;
        cameras.apply_named(e.scene, nullptr, "Side", r, false);
        QVERIFY(!(side->flags & ORV_CAMERA_OWN_ENVIRONMENT));
        QCOMPARE(side->environment, own);
        QCOMPARE(orv_camera_get(e.scene)->environment, shared);

        // Off: back to the shared environment.
        cameras.set_own_environment(e.scene, "Side", false);
        // The flag was already cleared by the record before, while the camera still held its
        // clone. Switching off must therefore put the shared shader back without relying on the
        // flag.
        QVERIFY(!(side->flags & ORV_CAMERA_OWN_ENVIRONMENT));
        QCOMPARE(side->environment, shared);
    }
};

QTEST_APPLESS_MAIN(TestCameras)
#include "test_cameras.moc"

// The material-preview scene: the sphere renders alone between orv_push_scene and
// orv_pop_scene, with the preview's material, and the main scene comes back exactly as it
// was (same acceleration, no rebuild, same objects and materials); object information
// requests; wrong uses of push and pop fail cleanly.
#include <QtTest>

#include <orv/orvrender.h>

#include "geometry/scene_geometry.h"
#include "rays/render_state.h"
#include "scene/scene_db.h"
#include "shaders/shading.h"

#include <cmath>
#include <string>

namespace {

// A wide red wall at z = 0 seen by the preview camera from z = -10: around the sphere
// only the wall, and the sky nowhere.
const char* SCENE =
    "//---orvane:tvo:6---\n"
    "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n\"size\" float 0\n"
    "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
    "camera \"active\" {\n\"position\" vec 0 0 -10\n\"direction\" vec 0 0 1\n\"up\" vec 0 1 0\n"
    "\"fov\" float 13\n\"reflection map\" ref #1\n}\n"
    "object \"wall\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -50 -50 0 50 -50 0 50 50 0 -50 50 0 ]\n"
    "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n"
    "#define material \"wall material\" 1 {\n#define shader \"\" \"orv_constant\" { \"color\" rgb 1 0 0 }\nshader #2\n}\n}\n";

struct Engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    ~Engine() { orv_exit(engine, 0); }
    bool load()
    {
        orvImage* sky = orv_image_create_rgb_float(16, 8);
        float* p = static_cast<float*>(sky->pixels);
        for (int i = 0; i < 16 * 8 * 3; ++i) p[i] = 0.25f;
        orv_image_db_add(scene, "sky.hdr", sky);
        orv_image_free(scene, sky, false);
        if (!orv_scene_text_parse_buffer(scene, "test.bip", SCENE, std::strlen(SCENE), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = 32;
        o->height = 32;
        orv_options_update(scene, o);
        return render->setup() && render->initialise();
    }
};

// A green constant material of the preview, kept apart from the scene's.
orvMaterial* previewMaterial(orvScene* scene)
{
    orvMaterial* m = orv_material_new("preview green");
    m->shader = orv_shader_new(scene, orv_shader_definition_lookup(scene, "orv_constant"));
    float* c = static_cast<float*>(orv_shader_value(m->shader, "color"));
    c[0] = 0.0f;
    c[1] = 1.0f;
    c[2] = 0.0f;
    return m;
}

}  // namespace

class TestPreviewScene : public QObject {
    Q_OBJECT
private slots:
    void sphereRendersAloneAndTheSceneComesBack()
    {
        Engine e;
        QVERIFY(e.load());
        Scene_db* db = orv_scene_db(e.scene);
        orvObject* wall = db->objects.front();
        orvMaterial* wallMaterial = wall->material;
        QVERIFY(wallMaterial);
        const std::size_t objects = db->objects.size();
        orvScene_render* rs = orv_scene_render(e.scene);
        orvScene_geometry* own = rs->geometry;
        const orvAccel_stats before = orv_scene_geometry_stats(e.scene);

        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        float c[3];
        QVERIFY(ray->trace_primary(c, 16, 16, 0.5, 0.5));
        QCOMPARE(c[0], 1.0f);   // the wall

        // The preview's steps: init with the ray, clear the flags, attach the root, the
        // material, push.
        orvPreview_sphere* sphere = orv_get_sphere(e.scene);
        QVERIFY(sphere);
        QCOMPARE(orv_get_sphere(e.scene), sphere);   // one per scene
        QCOMPARE(sphere->init(ray), 0);
        sphere->flags = 0;
        sphere->attach(orv_scene_hierarchy_get(e.scene));
        orvMaterial* green = previewMaterial(e.scene);
        sphere->set_material(green);
        QCOMPARE(orv_push_scene(sphere), 0);
        QVERIFY(rs->geometry != own);

        // The centre is the sphere in its material, the corners the sky: no wall.
        QVERIFY(ray->trace_primary(c, 16, 16, 0.5, 0.5));
        QCOMPARE(c[0], 0.0f);
        QCOMPARE(c[1], 1.0f);
        QCOMPARE(ray->hit.object, static_cast<orvObject*>(sphere));
        QVERIFY(std::fabs(ray->hit.distance - 9.0) < 0.01);
        QVERIFY(ray->trace_primary(c, 0, 0, 0.5, 0.5));
        QCOMPARE(c[0], 0.25f);
        QCOMPARE(c[1], 0.25f);
        QVERIFY(!ray->hit.object);
        // A render update inside the cycle keeps the sphere alone.
        QCOMPARE(e.render->update(ORV_UPDATE_FULL), 0);
        QVERIFY(ray->trace_primary(c, 0, 0, 0.5, 0.5));
        QCOMPARE(c[0], 0.25f);

        QCOMPARE(orv_pop_scene(), 0);
        QCOMPARE(rs->geometry, own);
        const orvAccel_stats after = orv_scene_geometry_stats(e.scene);
        QCOMPARE(after.mesh_builds, before.mesh_builds);
        QCOMPARE(after.instance_commits, before.instance_commits);
        QCOMPARE(after.top_builds, before.top_builds);
        QCOMPARE(db->objects.size(), objects);
        QCOMPARE(wall->material, wallMaterial);
        QCOMPARE(static_cast<float*>(orv_shader_value(wallMaterial->shader, "color"))[0], 1.0f);
        QVERIFY(!orv_material_find(e.scene, "preview green", ORV_MATERIALS_ALL));
        QVERIFY(ray->trace_primary(c, 16, 16, 0.5, 0.5));
        QCOMPARE(c[0], 1.0f);
        QCOMPARE(ray->hit.object, wall);
        QVERIFY(ray->trace_primary(c, 0, 0, 0.5, 0.5));
        QCOMPARE(c[0], 1.0f);

        orv_ray_free(ray);
        orv_material_free(green);
    }

    // The preview cycle through the engine's own loop: the sphere rendered into the
    // "sphere_rgb" texture at the requested size, covering the centre and leaving the
    // corners to the sky (alpha 0); the wall never shows.
    void previewRendersToTheSphereTexture()
    {
        Engine e;
        QVERIFY(e.load());
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        orvPreview_sphere* sphere = orv_get_sphere(e.scene);
        QCOMPARE(sphere->init(ray), 0);
        sphere->flags = 0;
        sphere->attach(orv_scene_hierarchy_get(e.scene));
        orvMaterial* green = previewMaterial(e.scene);
        sphere->set_material(green);
        QCOMPARE(orv_push_scene(sphere), 0);
        orv_ray_free(ray);

        orvScene_api* api = orv_scene_api_live(e.scene);
        QCOMPARE(api->add_output(ORV_IMAGE_SPHERE_RGB, "texture", "rgba"), 0);
        const unsigned char temporary = 1;
        api->parameter("temporary", ORV_TYPE_BOOL, &temporary);
        api->close_output();
        orvOptions* o = orv_options_get(e.scene);
        o->width = 24;
        o->height = 24;
        o->samples = 4;
        orv_options_update(e.scene, o);
        orv_render_update(e.scene);
        QCOMPARE(orv_add_renderer(e.scene, "engine", nullptr, orv_image_sampler_new(e.scene)), 0);
        QVERIFY(orv_use_renderer(e.scene, "engine"));
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_render_frame(e.scene), 0);
        orvImage* image = orv_image_load(e.scene, ORV_IMAGE_SPHERE_RGB, true);
        QVERIFY(image);
        QCOMPARE(image->width, 24);
        QCOMPARE(image->height, 24);
        QCOMPARE(image->channels, 4);
        const float* px = static_cast<const float*>(image->pixels);
        auto at = [&](int x, int y, int c) { return px[(std::size_t(y) * 24 + x) * 4 + c]; };
        QCOMPARE(at(12, 12, 0), 0.0f);
        QCOMPARE(at(12, 12, 1), 1.0f);
        QCOMPARE(at(12, 12, 3), 1.0f);
        for (int corner : {0, 23})
            for (int c : {0, 3}) QCOMPARE(at(corner, corner, c), c == 0 ? 0.25f : 0.0f);
        orv_image_free(e.scene, image, false);
        orv_output_exit(e.scene);
        QCOMPARE(orv_pop_scene(), 0);
        orv_material_free(green);
    }

    void wrongPushesAndPopsFail()
    {
        Engine e;
        QVERIFY(e.load());
        QVERIFY(orv_pop_scene() != 0);                          // nothing pushed
        Scene_db* db = orv_scene_db(e.scene);
        QVERIFY(orv_push_scene(db->objects.front()) != 0);      // not a preview sphere
        QVERIFY(orv_push_scene(nullptr) != 0);
        orvPreview_sphere* sphere = orv_get_sphere(e.scene);
        QVERIFY(orv_push_scene(sphere) != 0);                   // not initialised
        QCOMPARE(sphere->init(nullptr), 0);
        QCOMPARE(orv_push_scene(sphere), 0);
        QVERIFY(orv_push_scene(sphere) != 0);                   // pushed already
        QCOMPARE(orv_pop_scene(), 0);
        QVERIFY(orv_pop_scene() != 0);
        // A scene that ends with its preview pushed takes it along.
        QCOMPARE(orv_push_scene(sphere), 0);
    }

    void objectInformation()
    {
        Engine e;
        QVERIFY(e.load());
        orvObject* wall = orv_scene_db(e.scene)->objects.front();
        float two[2] = {-1.0f, -1.0f};
        QCOMPARE(wall->information(ORV_OBJECT_INFO_TWO_FLOATS, two), 1);
        QCOMPARE(two[0], 0.0f);
        QCOMPARE(two[1], 30.0f);
        int key = ORV_OBJECT_VALUE_EDGE_RADIUS;
        QCOMPARE(wall->information(ORV_OBJECT_INFO_KEY_VALUE, &key, 0.05f), 1);
        key = ORV_OBJECT_VALUE_MIN_EDGE_ANGLE;
        QCOMPARE(wall->information(ORV_OBJECT_INFO_KEY_VALUE, &key, 45.0f), 1);
        QCOMPARE(wall->information(ORV_OBJECT_INFO_KEY_VALUE, &key, 400.0f), 0);   // not an angle
        key = 7;
        QCOMPARE(wall->information(ORV_OBJECT_INFO_KEY_VALUE, &key, 1.0f), 0);
        QCOMPARE(wall->information(ORV_OBJECT_INFO_TWO_FLOATS, two), 1);
        QCOMPARE(two[0], 0.05f);
        QCOMPARE(two[1], 45.0f);
        // A copy of the object keeps them.
        orvGroup* root = orv_scene_hierarchy_get(e.scene);
        orvGroup_item* item = root->items;
        while (item && item->object() != wall) item = item->next;
        QVERIFY(item);
        orvGroup_item* copy = item->clone(e.scene, true);
        QVERIFY(copy && copy->object());
        QCOMPARE(copy->object()->information(ORV_OBJECT_INFO_TWO_FLOATS, two), 1);
        QCOMPARE(two[0], 0.05f);
        int pick = -1;
        wall->flags |= ORV_OBJECT_INSTANCE;
        QCOMPARE(wall->information(ORV_OBJECT_INFO_PICK, &pick), 1);
        QVERIFY(pick & ORV_OBJECT_INSTANCE);
        QCOMPARE(wall->information(99, &pick), 0);
    }
};

QTEST_GUILESS_MAIN(TestPreviewScene)
#include "test_preview_scene.moc"

// An update import: objects named like one of an earlier import give it their new geometry and
// keep its placement and material; new names are added; an update that only replaced
// geometry leaves no empty import group behind.
#include <QtTest>

#include <orv/orvrender.h>

#include <string>

namespace {

struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// One object with n triangles fanned around the origin, scaled by size.
std::string object(const char* name, int n, double size, const char* extra = "")
{
    std::string v, t;
    v += "0 0 0";
    for (int k = 0; k <= n; ++k) v += " " + std::to_string(size * (k + 1)) + " " + std::to_string(size * k) + " 0";
    for (int k = 0; k < n; ++k) t += " 0 " + std::to_string(k + 1) + " " + std::to_string(k + 2);
    return std::string("object \"") + name + "\" 0 {\n geometry \"triangles\" {\n  \"vertices\" float[] " +
           std::to_string(3 * (n + 2)) + " [ " + v + " ]\n  \"triangles\" int[] " + std::to_string(3 * n) + " [" + t +
           " ]\n }\n" + extra + "}\n";
}

bool import(orvScene* scene, int bits, const std::string& text)
{
    orvScene_api* builder = orv_scene_api_live(scene);
    builder->set_mode(bits, -1);
    const bool ok = orv_scene_text_parse_buffer(scene, "update.bip", text.data(), text.size(), builder);
    builder->finish();
    builder->set_mode(0, -1);
    return ok;
}

void collect(orvGroup* g, std::vector<orvObject*>& out)
{
    for (orvGroup_item* i = g->items; i; i = i->next) {
        if (orvGroup* c = i->group()) collect(c, out);
        else if (orvObject* o = i->object()) out.push_back(o);
    }
}

std::vector<orvObject*> objects_named(orvScene* scene, const char* name)
{
    std::vector<orvObject*> all, named;
    collect(orv_scene_hierarchy_get(scene), all);
    for (orvObject* o : all)
        if (o->name && std::string(o->name) == name) named.push_back(o);
    return named;
}

int top_groups(orvScene* scene)
{
    int n = 0;
    for (orvGroup_item* i = orv_scene_hierarchy_get(scene)->items; i; i = i->next) n += i->group() != nullptr;
    return n;
}

const char* k_shift = " matrix 1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1\n #define material \"Red\" 1 { }\n";

}  // namespace

class TestUpdateGeometry : public QObject {
    Q_OBJECT
private slots:
    void update_replaces_same_named_geometry_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("update") << ORV_MODE_IMPORT_B << true;
        QTest::newRow("update with merging") << ORV_MODE_IMPORT_C << true;
        QTest::newRow("ordinary import adds") << ORV_MODE_IMPORT_A << false;
    }
    void update_replaces_same_named_geometry()
    {
        QFETCH(int, bits);
        QFETCH(bool, replaced);
        Engine e;
        const std::string first = "group \"Part\" 1 {\n" + object("Body", 4, 1.0, k_shift) + "}\n";
        QVERIFY2(import(e.scene, ORV_MODE_IMPORT_A, first), orv_error_get(e.scene));
        QCOMPARE(top_groups(e.scene), 1);
        orvObject* body = objects_named(e.scene, "Body").at(0);
        const orvMatrix placed = body->transform.local;
        orvMaterial* material = body->material;
        QVERIFY(material);
        // The accelerator holds the geometry as built; after the update it must find the new
        // arrays where it left the old ones.
        orvRender* render = orv_get_scene_render(e.scene);
        QVERIFY(render);
        QCOMPARE(render->update(ORV_UPDATE_FULL), 0);

        const std::string second = "group \"Part\" 1 {\n" + object("Body", 2, 3.0) + "}\n";
        QVERIFY2(import(e.scene, bits, second), orv_error_get(e.scene));
        QCOMPARE(render->update(ORV_UPDATE_CONTENT), 0);
        const std::vector<orvObject*> bodies = objects_named(e.scene, "Body");
        if (!replaced) {
            QCOMPARE(int(bodies.size()), 2);
            QCOMPARE(top_groups(e.scene), 2);
            return;
        }
        QCOMPARE(int(bodies.size()), 1);
        QCOMPARE(bodies[0], body);
        QCOMPARE(body->triangle_count(), 2);
        double min[3], max[3];
        body->bounds(min, max);
        QCOMPARE(max[0], 19.0);  // the new fan reaches 3 × 3, moved by the kept 10 along x
        QVERIFY(std::memcmp(&body->transform.local, &placed, sizeof placed) == 0);
        QCOMPARE(body->material, material);
        // Nothing new arrived, so no second import group stays.
        QCOMPARE(top_groups(e.scene), 1);
    }

    void update_adds_objects_of_new_names()
    {
        Engine e;
        QVERIFY(import(e.scene, ORV_MODE_IMPORT_A, "group \"Part\" 1 {\n" + object("Body", 4, 1.0) + "}\n"));
        const std::string second = "group \"Part\" 1 {\n" + object("Body", 1, 1.0) + object("Lid", 3, 1.0) + "}\n";
        QVERIFY2(import(e.scene, ORV_MODE_IMPORT_B, second), orv_error_get(e.scene));
        QCOMPARE(int(objects_named(e.scene, "Body").size()), 1);
        QCOMPARE(objects_named(e.scene, "Body")[0]->triangle_count(), 1);
        const std::vector<orvObject*> lids = objects_named(e.scene, "Lid");
        QCOMPARE(int(lids.size()), 1);
        QCOMPARE(lids[0]->triangle_count(), 3);
        // The lid came in a group of this import; the group that only held Body is gone.
        QCOMPARE(top_groups(e.scene), 2);
        orvGroup* last = orv_scene_hierarchy_last_import(e.scene);
        QVERIFY(last);
        std::vector<orvObject*> inLast;
        collect(last, inLast);
        QCOMPARE(int(inLast.size()), 1);
        QCOMPARE(inLast[0], lids[0]);
    }
};

QTEST_APPLESS_MAIN(TestUpdateGeometry)
#include "test_update_geometry.moc"

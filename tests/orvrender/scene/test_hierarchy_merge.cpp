// Merging the parts of an import: nested groups give up their objects to the import's
// group (flag2), plain objects of one material become one mesh (flag1), every triangle
// stays where it was in the world, and what must stay apart (a "--nocollapse--" group, a
// hidden object, another material) stays apart.
#include <QtTest>

#include <orv/orvrender.h>

#include "scene/scene_db.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A unit quad facing +z with its own material.
std::string quad(const char* name)
{
    static int shaders = 0;
    return std::string("object \"") + name + "\" 0 {\n" +
           "geometry \"triangles\" {\n\"vertices\" float[] 12 [ 0 0 0 1 0 0 1 1 0 0 1 0 ]\n"
           "\"normals\" float[] 12 [ 0 0 1 0 0 1 0 0 1 0 0 1 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n" +
           "#define material \"" + name + " material\" 1 {\n#define shader \"\" \"orv_constant\" { }\nshader #" +
           std::to_string(++shaders) + "\n}\n}\n";
}

orvGroup_item* find(orvGroup* group, const char* name)
{
    for (orvGroup_item* i = group->items; i; i = i->next) {
        const char* n = i->object() ? i->object()->name : i->group() ? i->group()->name : nullptr;
        if (n && std::strcmp(n, name) == 0) return i;
    }
    return nullptr;
}

int itemCount(orvGroup* group)
{
    int n = 0;
    for (orvGroup_item* i = group->items; i; i = i->next) ++n;
    return n;
}

// World positions of every vertex of the visible objects under group.
void worldPoints(orvGroup* group, std::vector<double>* out)
{
    for (orvGroup_item* i = group->items; i; i = i->next) {
        if (orvGroup* g = i->group()) {
            worldPoints(g, out);
        } else if (orvObject* o = i->object()) {
            const orvGeometry* geo = orv_object_geometry(o);
            for (std::size_t v = 0; v < geo->triangles.size(); ++v) {
                const unsigned k = geo->triangles[v];
                const orvVector p = o->transform.world.transform_pos(
                    orvVector(geo->vertices[3 * k], geo->vertices[3 * k + 1], geo->vertices[3 * k + 2]));
                out->insert(out->end(), {p.x, p.y, p.z});
            }
        }
    }
}

}  // namespace

class TestHierarchyMerge : public QObject {
    Q_OBJECT
private slots:
    void mergeKeepsTheWorldAndWhatMustStayApart()
    {
        orvEngine* engine = orv_init(0);
        orvScene* scene = orv_engine_scene(engine);
        // Built in order: the shader numbers count up through the text.
        std::string text = "//---orvane:tvo:6---\ngroup \"Import\" 1 {\ngroup \"A\" 1 {\n";
        text += quad("a1");
        text += quad("a2");
        text += "}\ngroup \"B--nocollapse--\" 1 {\n";
        text += quad("b1");
        text += "}\n";
        text += quad("c1");
        text += quad("c2");
        text += quad("d1");
        text += "}\n";
        QVERIFY(orv_scene_text_parse_buffer(scene, "merge.bip", text.data(), text.size(), orv_scene_api_live(scene)));
        orvGroup* root = orv_scene_hierarchy_get(scene);
        orvGroup* import = find(root, "Import")->group();
        orvGroup* a = find(import, "A")->group();
        orvGroup* b = find(import, "B--nocollapse--")->group();
        QVERIFY(import && a && b);
        // Placements: a moved group, a scaled and mirrored object inside it.
        a->local.translate(1.0, 0.0, 0.0);
        orvObject* a2 = find(a, "a2")->object();
        a2->transform.local.scale(-2.0, 1.0, 1.0);
        orvObject* c2 = find(import, "c2")->object();
        c2->flags |= ORV_OBJECT_HIDDEN;
        // One material for all but d1.
        orvMaterial* shared = find(a, "a1")->object()->material;
        QVERIFY(shared && shared != find(import, "d1")->object()->material);
        for (const char* n : {"a2", "c1", "c2"}) {
            orvGroup_item* i = find(a, n) ? find(a, n) : find(import, n);
            orv_object_set_materials(i->object(), {shared});
        }
        orv_object_set_materials(find(b, "b1")->object(), {shared});
        orv_scene_hierarchy_update_locations(scene);
        std::vector<double> before;
        worldPoints(import, &before);

        QCOMPARE(orv_scene_hierarchy_merge(import, 0, 0), 0);   // nothing asked: nothing changes
        QCOMPARE(itemCount(import), 5);
        QCOMPARE(orv_scene_hierarchy_merge(import, 1, 1), 0);

        // a1 took a2 and c1; B, the hidden c2 and d1 of another material stay.
        QVERIFY(!find(import, "A"));
        QVERIFY(a->flags & ORV_GROUP_DELETED);
        orvGroup_item* merged = find(import, "a1");
        QVERIFY(merged);
        QCOMPARE(merged->object()->triangle_count(), 6);
        QCOMPARE(merged->object()->geometry->normals.size(), merged->object()->geometry->vertices.size());
        QVERIFY(find(import, "B--nocollapse--"));
        QVERIFY(find(b, "b1"));
        QVERIFY(find(import, "c2"));
        QVERIFY(find(import, "d1"));
        QVERIFY(!find(import, "c1"));
        QCOMPARE(itemCount(import), 4);
        QVERIFY(a2->flags & ORV_OBJECT_DELETED);

        // The same triangles in the world, corner for corner (mirrored ones rewound).
        std::vector<double> after;
        worldPoints(import, &after);
        QCOMPARE(after.size(), before.size());
        auto key = [](const std::vector<double>& v) {
            std::vector<std::vector<long>> points;
            for (std::size_t i = 0; i < v.size(); i += 3)
                points.push_back({std::lround(v[i] * 1e4), std::lround(v[i + 1] * 1e4), std::lround(v[i + 2] * 1e4)});
            std::sort(points.begin(), points.end());
            return points;
        };
        QCOMPARE(key(after), key(before));
        // The mirrored quad still faces +z: every merged triangle's normal agrees with its
        // vertex normals.
        const orvGeometry* g = merged->object()->geometry;
        for (std::size_t t = 0; t < g->triangles.size(); t += 3) {
            const float* p0 = &g->vertices[3 * g->triangles[t]];
            const float* p1 = &g->vertices[3 * g->triangles[t + 1]];
            const float* p2 = &g->vertices[3 * g->triangles[t + 2]];
            const double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const double nz = e1[0] * e2[1] - e1[1] * e2[0];
            QVERIFY2(nz * g->normals[3 * g->triangles[t] + 2] > 0.0, qPrintable(QString("triangle %1").arg(t / 3)));
        }
        QVERIFY(orv_scene_hierarchy_merge(nullptr, 1, 1) != 0);
        orv_exit(engine, 0);
    }
};

QTEST_GUILESS_MAIN(TestHierarchyMerge)
#include "test_hierarchy_merge.moc"

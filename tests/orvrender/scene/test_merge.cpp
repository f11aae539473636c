// Merging the parts of an import: sub-groups fold into the import group and plain objects
// join, while every triangle keeps its place in the world and its material.
#include <QtTest>

#include <orv/orvrender.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Holds one engine for the length of a scope. Members are set in the order they are declared, so
// the scene is taken from an engine that already exists. The destructor ends the engine, so
// groups, objects and meshes read from the scene must not be used past that scope.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// World-space triangles with the name of their material, rounded and sorted, so that two
// hierarchies holding the same surfaces compare equal however they are split up.
std::vector<std::string> world_triangles(orvGroup* g)
{
    // Walks the tree depth first and collects the triangles of nested groups through recursion.
    // Positions go through the world matrix stored in the object, so
    // orv_scene_hierarchy_update_locations must have run since the last change to the tree.
    std::vector<std::string> out;
    for (orvGroup_item* i = g->items; i; i = i->next) {
        if (orvGroup* c = i->group()) {
            std::vector<std::string> inner = world_triangles(c);
            out.insert(out.end(), inner.begin(), inner.end());
            continue;
        }
        orvObject* o = i->object();
        orvMesh_arrays a;
        // An item that is neither a group nor an object, or an object without mesh arrays, adds
        // nothing.
        if (!o || !o->mesh_arrays(&a)) continue;
        for (int t = 0; t < a.triangle_count; ++t) {
            // A mesh without per-triangle indices uses slot 0. A slot at or past material_count
            // falls back to the object's single material, so an object with a count of 0 still
            // reports its material's name.
            int slot = a.shader_index ? a.shader_index[t] : 0;
            orvMaterial* m = slot < o->material_count ? o->materials[slot] : o->material;
            std::string text = m && m->name ? m->name : "-";
            std::vector<std::string> corners;
            for (int k = 0; k < 3; ++k) {
                const float* v = a.vertices + 3 * a.triangles[3 * t + k];
                orvVector p = o->transform.world.transform_pos({v[0], v[1], v[2]});
                char corner[96];
                // Adding 0.0 turns a negative zero into a positive one. Otherwise the same point
                // could print as -0.000 in one hierarchy and 0.000 in the other and compare
                // unequal.
                std::snprintf(corner, sizeof corner, "(%.3f %.3f %.3f)", p.x + 0.0, p.y + 0.0, p.z + 0.0);
                corners.push_back(corner);
            }
            // The corner order may rotate; the winding must not.
            std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
            // The material name leads the text, so a triangle that kept its place but changed its
            // material no longer matches.
            for (const std::string& c : corners) text += c;
            out.push_back(text);
        }
    }
    // Merging changes the order in which triangles are met, so the lists are compared in sorted
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

int count_items(orvGroup* g, bool groups)
{
    // Looks at direct children and does not descend. A group inside a sub-group is therefore not
    // in the count.
    int n = 0;
    for (orvGroup_item* i = g->items; i; i = i->next) n += groups ? i->group() != nullptr : i->object() != nullptr;
    return n;
}

std::string object(const char* name, const char* matrix, const char* material, const char* extra = "")
{
    // Gives an object one triangle with corners (0,0,0), (1,0,0) and (0,1,0). The extra text lands
    // inside the geometry block, while matrix and material follow at object level and are left out
    // when empty.
    std::string text = std::string("object \"") + name + "\" 0 {\n geometry \"triangles\" {\n"
                       "  \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n  \"triangles\" int[] 3 [ 0 1 2 ]\n" +
                       extra + " }\n";
    if (*matrix) text += std::string(" matrix ") + matrix + "\n";
    if (*material) text += std::string(" #define material \"") + material + "\" 1 { }\n";
    return text + "}\n";
}

// The last four numbers hold the translation, and points multiply from the left. The third matrix
// takes (0,1,0) to (0,0,1) by its turn and then to (0,5,1) by its shift.
const char* k_shift = "1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1";
const char* k_scale = "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1";
const char* k_lift = "1 0 0 0 0 0 1 0 0 -1 0 0 0 5 0 1";   // quarter turn about X, up by 5

}  // namespace

class TestMerge : public QObject {
    Q_OBJECT
private slots:
    void merge_keeps_every_triangle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flag1");
        QTest::addColumn<int>("flag2");
        QTest::addColumn<int>("objects");    // directly in the import group afterwards
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("materials");  // of the first object afterwards

        // Each row gives the scene text, the two merge flags and the counts expected afterwards.
        // The places of the triangles need no column, since the test compares them before and
        // after the merge.
        std::string two = object("a", k_shift, "A") + object("b", "", "B");
        QTest::newRow("no flags") << QString::fromStdString(two) << 0 << 0 << 2 << 0 << 1;
        QTest::newRow("objects join") << QString::fromStdString(two) << 0 << 1 << 1 << 0 << 2;
        // Two objects with the same material join into one object that lists it once, so the count
        // is 1 and not 2.
        std::string same = object("a", k_shift, "A") + object("b", k_scale, "A");
        QTest::newRow("one shared material") << QString::fromStdString(same) << 0 << 1 << 1 << 0 << 1;
        // Only b has texture coordinates. The two vertex layouts differ, so both objects stay
        // although joining is on.
        std::string uv = object("a", "", "A") + object("b", "", "B", "  \"uv\" float[] 6 [ 0 0 1 0 0 1 ]\n");
        QTest::newRow("other layout stays apart") << QString::fromStdString(uv) << 0 << 1 << 2 << 0 << 1;
        std::string normals = object("a", k_lift, "A", "  \"normals\" float[] 9 [ 0 0 1 0 0 1 0 0 1 ]\n") +
                              object("b", k_scale, "B", "  \"normals\" float[] 9 [ 0 0 1 0 0 1 0 0 1 ]\n");
        QTest::newRow("with normals") << QString::fromStdString(normals) << 0 << 1 << 1 << 0 << 2;
        // Group s holds group t and object d, t holds c, and a lies beside s. c therefore passes
        // through three matrices (shift, scale, lift) on its way to the import group, which
        // exposes a fold that multiplies in the wrong order.
        std::string nested = "group \"s\" 1 {\n matrix " + std::string(k_lift) + "\n group \"t\" 1 {\n matrix " +
                             k_scale + "\n" + object("c", k_shift, "C") + " }\n" + object("d", "", "D") + "}\n" +
                             object("a", "", "A");
        QTest::newRow("sub-groups fold") << QString::fromStdString(nested) << 1 << 0 << 3 << 0 << 1;
        QTest::newRow("fold and join") << QString::fromStdString(nested) << 1 << 1 << 1 << 0 << 3;
        // With folding off, a is the one object directly in the import group and s the one group.
        // t does not count, as it lies inside s.
        QTest::newRow("join inside sub-groups") << QString::fromStdString(nested) << 0 << 1 << 1 << 1 << 1;
        // The marker in the group's name keeps the group in place even with both flags on.
        std::string kept = "group \"k--nocollapse--\" 1 {\n matrix " + std::string(k_shift) + "\n" +
                           object("c", "", "C") + "}\n" + object("a", "", "A");
        QTest::newRow("nocollapse stays") << QString::fromStdString(kept) << 1 << 1 << 1 << 1 << 1;
        // The group has no matrix, but the node inside it is enough to keep it from folding.
        std::string animated = "group \"s\" 1 {\n" + object("c", "", "C") + " node \"dolly\" 0 { }\n}\n" +
                               object("a", "", "A");
        QTest::newRow("animated group stays") << QString::fromStdString(animated) << 1 << 0 << 1 << 1 << 1;
    }
    void merge_keeps_every_triangle()
    {
        QFETCH(QString, text);
        QFETCH(int, flag1);
        QFETCH(int, flag2);
        QFETCH(int, objects);
        QFETCH(int, groups);
        QFETCH(int, materials);
        Engine e;
        // The parts are wrapped in a group of their own because the merge is called on that group
        // and not on the scene's root.
        std::string scene = "group \"import\" 1 {\n" + text.toStdString() + "}\n";
        QVERIFY2(orv_scene_text_parse_buffer(e.scene, "merge.bip", scene.data(), scene.size(), orv_scene_api_live(e.scene)),
                 orv_error_get(e.scene));
        orvGroup* import = orv_scene_hierarchy_get(e.scene)->items->group();
        QVERIFY(import);
        // world_triangles reads stored world matrices, so they are brought up to date before the
        // first reading and again after the merge.
        QCOMPARE(orv_scene_hierarchy_update_locations(e.scene), 0);
        std::vector<std::string> before = world_triangles(import);

        QCOMPARE(orv_scene_hierarchy_merge(import, flag1, flag2), 0);
        QCOMPARE(orv_scene_hierarchy_update_locations(e.scene), 0);
        QCOMPARE(count_items(import, false), objects);
        QCOMPARE(count_items(import, true), groups);
        std::vector<std::string> after = world_triangles(import);
        // A failed QCOMPARE leaves the test function, so the loop below can't index past the end
        // of the shorter list.
        QCOMPARE(after.size(), before.size());
        for (std::size_t k = 0; k < before.size(); ++k) QCOMPARE(QString::fromStdString(after[k]), QString::fromStdString(before[k]));
        orvObject* first = nullptr;
        // The first item may be a group, so the search goes on to the first item that holds an
        // object.
        for (orvGroup_item* i = import->items; i && !first; i = i->next) first = i->object();
        QVERIFY(first);
        // An object with one material may keep it in the single field with a count of 0; the
        // maximum makes that count as 1.
        QCOMPARE(std::max(first->material_count, first->material ? 1 : 0), materials);

        // The split that follows in an import makes one part per material of the joined object.
        QCOMPARE(orv_scene_hierarchy_split_multi_material_meshes(e.scene), 0);
        // An object that was not split may have no parts at all, which counts as one.
        QCOMPARE(first->part_count > 0 ? first->part_count : 1, materials);
    }

    void merged_normals_follow_the_rotation()
    {
        Engine e;
        std::string scene = "group \"import\" 1 {\n" +
                            object("a", "", "A", "  \"normals\" float[] 9 [ 0 0 1 0 0 1 0 0 1 ]\n") +
                            object("b", k_lift, "B", "  \"normals\" float[] 9 [ 0 0 1 0 0 1 0 0 1 ]\n") + "}\n";
        QVERIFY(orv_scene_text_parse_buffer(e.scene, "merge.bip", scene.data(), scene.size(), orv_scene_api_live(e.scene)));
        orvGroup* import = orv_scene_hierarchy_get(e.scene)->items->group();
        QCOMPARE(orv_scene_hierarchy_merge(import, 0, 1), 0);
        orvMesh_arrays a;
        QVERIFY(import->items->object()->mesh_arrays(&a));
        // The vertices of both triangles are kept side by side: 3 + 3 = 6, with none shared.
        QCOMPARE(a.vertex_count, 6);
        QVERIFY(a.normals);
        // b's +Z normals turn with b's quarter turn about X to -Y; a's stay +Z.
        const float expected[2][3] = {{0, 0, 1}, {0, -1, 0}};
        // v / 3 gives 0 for vertices 0 to 2, which come from a, and 1 for vertices 3 to 5, which
        // come from b. The check relies on the join keeping the order of the objects.
        for (int v = 0; v < 6; ++v)
            for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(a.normals[3 * v + k] - expected[v / 3][k]) < 1e-6f);
    }

    void faulty_mesh_is_not_joined()
    {
        Engine e;
        // The live builder refuses a stray index itself; the fault is made after the parse.
        std::string scene = "group \"import\" 1 {\n" + object("a", "", "A") + object("b", "", "") + "}\n";
        QVERIFY(orv_scene_text_parse_buffer(e.scene, "merge.bip", scene.data(), scene.size(), orv_scene_api_live(e.scene)));
        orvGroup* import = orv_scene_hierarchy_get(e.scene)->items->group();
        orvObject* b = import->items->next->object();
        orvMesh_arrays a;
        QVERIFY(b->mesh_arrays(&a));
        a.triangles[2] = 7;   // engine-owned arrays: a converter's broken index
        // b's triangle now reads 0 1 7 in a mesh of three vertices. The merge still reports
        // success, leaves b as an object of its own and adds nothing to a.
        QCOMPARE(orv_scene_hierarchy_merge(import, 0, 1), 0);
        QCOMPARE(count_items(import, false), 2);
        QCOMPARE(import->items->object()->triangle_count(), 1);
    }

    void bad_arguments()
    {
        // A null group is reported as an error, while the root of an empty scene with both flags
        // off is a valid call that does nothing.
        QCOMPARE(orv_scene_hierarchy_merge(nullptr, 1, 1), ORV_ERR_ARGUMENT);
        Engine e;
        QCOMPARE(orv_scene_hierarchy_merge(orv_scene_hierarchy_get(e.scene), 0, 0), 0);
    }
};

// Supplies a main that runs the slots without creating an application object. The moc output has
// to be included here because the test class is declared in a source file.
QTEST_APPLESS_MAIN(TestMerge)
#include "test_merge.moc"

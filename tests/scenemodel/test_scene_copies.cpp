// Copies of objects and groups, picking the copies, saving, and the tree after the render
// API changes for a network session.
#include "scene_fixture.h"

#include "PRenderContext.h"
#include "engine/orvRT_api_base.h"

#include <cstring>

// The scene is loaded once and there is no init(), so the tests build on one another in the order
// declared. The copy made by objectsGetOwnMaterials() is the one pickedCopyIsItsOwnNode() looks
// for, and the plane from groundPlane() is used again in modelSets(). A test that needs a current
// tree rebuilds it itself. Changes go to the engine through f.dispatch(), which must run before
// engine objects are read.
class TestSceneCopies : public QObject
{
    Q_OBJECT
    SceneFixture f;

private slots:
    void initTestCase() { QVERIFY(f.start("tree.bip")); }
    void cleanupTestCase() { f.stop(); }

    void objectsGetOwnMaterials();
    void pickedCopyIsItsOwnNode();
    void groupCopyGetsOwnMaterials();
    void saveRefusesWhatCannotBeSaved();
    void groundPlane();
    void modelSets();
    void assignMaterials();
    void networkSessionSwapsTheApi();
};

void TestSceneCopies::objectsGetOwnMaterials()
{
    f.model->rebuild();
    PNode *knob = f.node("Knob"), *pin = f.node("Pin");
    const int chrome = knob->mat_id;
    QCOMPARE(pin->mat_id, chrome); // both start on the one "Chrome"
    const int objectsBefore = f.model->objectCount;
    // Two sources that share a material are copied in one call, the case where their copies could
    // wrongly end up sharing one as well.
    f.model->duplicateNodes({knob, pin}, false);
    f.dispatch();
    QCOMPARE(f.model->objectCount, objectsBefore + 2);

    std::vector<PNode *> knobs, pins;
    // The map also holds empty entries, nodes of other kinds and material parts, none of which may
    // be counted as copies.
    for (auto &[id, node] : f.model->nodesByObjectId) {
        if (!node || node->kind != PNode::Object || node->materialPart)
            continue;
        if (node->name == QLatin1String("Knob"))
            knobs.push_back(node);
        else if (node->name == QLatin1String("Pin"))
            pins.push_back(node);
    }
    QCOMPARE(int(knobs.size()), 2);
    QCOMPARE(int(pins.size()), 2);
    std::set<int> materials;
    for (PNode *n : {knobs[0], knobs[1], pins[0], pins[1]}) {
        // The engine object carries the material its node shows.
        orvObject *o = orv_object_from_id(f.scene(), n->objid);
        QVERIFY(o && o->material);
        QCOMPARE(o->material->id, n->mat_id);
        materials.insert(n->mat_id);
    }
    // The sources keep "Chrome"; each copy has a material of its own, with its own name.
    QVERIFY(materials.count(chrome));
    // Four nodes, three materials: both sources on "Chrome", plus one for each of the two copies.
    QCOMPARE(int(materials.size()), 3);
    // QByteArray makes the set compare the text of the names; plain char pointers would differ
    // even for equal names.
    std::set<QByteArray> names;
    for (int id : materials)
        names.insert(orv_material_get(f.scene(), id)->name);
    QCOMPARE(int(names.size()), 3);
}

void TestSceneCopies::pickedCopyIsItsOwnNode()
{
    f.model->rebuild();
    // This needs the copy left by the test before. It is told from its source by material, because
    // "Pin" still has the "Chrome" that the source "Knob" uses.
    PNode *knob = nullptr;
    for (auto &[id, node] : f.model->nodesByObjectId)
        if (node && node->name == QLatin1String("Knob") && node->mat_id != f.node("Pin")->mat_id)
            knob = node; // a copy: its material is not the source's
    QVERIFY(knob);
    // Only the copy stays visible, placed so that the view's centre ray meets it.
    f.root()->hideNode();
    // The order matters: hiding the root hides everything below it, so the copy has to be shown
    // afterwards.
    knob->show(false);
    orvMatrix place;
    place.translate(-0.25, 0.75, 0);
    f.model->transformNode(knob, place, false);
    // Picking asks the engine, so the new visibility and placement must have reached it first.
    f.dispatch();
    int w = 0, h = 0;
    f.api->get_resolution(&w, &h);
    QVERIFY(w > 0 && h > 0);
    QCOMPARE(f.model->nodeAtPixel(w / 2, h / 2), knob);
    int objectId = -1, materialId = -1;
    double point[3];
    QVERIFY(f.model->pickPoint(w / 2, h / 2, objectId, materialId, point));
    QCOMPARE(objectId, knob->objid);
    QCOMPARE(materialId, knob->mat_id);
    // The placement has no shift along z, so the point hit lies in the plane z = 0.
    QVERIFY(std::fabs(point[2]) < 1e-6);
    // Later tests expect the whole tree to be visible again.
    f.root()->show(false);
    f.dispatch();
}

void TestSceneCopies::groupCopyGetsOwnMaterials()
{
    f.model->rebuild();
    PNode *single = f.node("Single");
    const int paint = f.node("Cube")->mat_id;
    f.model->duplicateNodes({single}, false);
    f.dispatch();
    std::vector<PNode *> cubes;
    for (auto &[id, node] : f.model->nodesByObjectId)
        if (node && node->name == QLatin1String("Cube"))
            cubes.push_back(node);
    QCOMPARE(int(cubes.size()), 2);
    QVERIFY(cubes[0]->mat_id != cubes[1]->mat_id);
    // Together with the check above, this means that exactly one of the two cubes keeps the
    // original material.
    QVERIFY(cubes[0]->mat_id == paint || cubes[1]->mat_id == paint);
    for (PNode *c : cubes)
        QCOMPARE(orv_object_from_id(f.scene(), c->objid)->material->id, c->mat_id);
    // The copy stands right after its source among the models.
    const auto &models = f.root()->children;
    auto at = std::find(models.begin(), models.end(), f.node("Single"));
    // The second condition keeps at + 1 from being dereferenced past the last model.
    QVERIFY(at != models.end() && at + 1 != models.end());
    QCOMPARE((*(at + 1))->name, QStringLiteral("Single"));
}

void TestSceneCopies::saveRefusesWhatCannotBeSaved()
{
    QVERIFY(!f.model->save(""));
    QVERIFY(!f.model->save(nullptr));
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("saved.bip"));
    QVERIFY(f.model->save(path.constData()));
    f.dispatch();
    QVERIFY(QFileInfo::exists(dir.filePath("saved.bip")));
    // A busy engine refuses even a path that has just worked. The flag is taken back because later
    // tests use the same engine.
    f.api->set_busy(true);
    QVERIFY(!f.model->save(path.constData()));
    f.api->set_busy(false);
}

void TestSceneCopies::groundPlane()
{
    orvRT_settings settings{};
    // The size is the distance from the centre to each edge: 10 gives a plane from -10 to 10 along
    // x and z, two triangles lying flat at y = 0.
    settings.ground_size = 10.0f;
    QVERIFY(f.api->set_realtime_settings(&settings, int(ORV_RT_SET_GROUND_SIZE), 0));
    f.dispatch();
    f.log.clear();
    f.model->addGroundPlane();
    f.dispatch();
    PNode *plane = f.node("Ground plane");
    QVERIFY(plane);
    QCOMPARE(plane->kind, int(PNode::Group));
    // The group must be the first match for its own name; its first child then holds the geometry.
    // Any other match gives null, which the next check reports.
    PNode *object = plane->findByName(QStringLiteral("Ground plane")) == plane ? plane->children.front() : nullptr;
    QVERIFY(object);
    orvObject *o = orv_object_from_id(f.scene(), object->objid);
    QVERIFY(o);
    QCOMPARE(o->triangle_count(), 2);
    double lo[3], hi[3];
    o->bounds(lo, hi);
    QCOMPARE(lo[0], -10.0);
    QCOMPARE(hi[0], 10.0);
    QCOMPARE(lo[2], -10.0);
    QCOMPARE(hi[2], 10.0);
    QCOMPARE(lo[1], 0.0);
    QCOMPARE(hi[1], 0.0);
    QCOMPARE(QByteArray(orv_material_get(f.scene(), object->mat_id)->name), QByteArray("Ground Material"));

    // Without a ground size nothing is added.
    settings.ground_size = 0.0f;
    QVERIFY(f.api->set_realtime_settings(&settings, int(ORV_RT_SET_GROUND_SIZE), 0));
    f.dispatch();
    // The count is taken once the size of 0 has reached the engine, so only the call below could
    // change it.
    const int models = int(f.root()->children.size());
    f.model->addGroundPlane();
    QCOMPARE(int(f.root()->children.size()), models);
}

void TestSceneCopies::modelSets()
{
    f.model->rebuild();
    PNode *studio = f.node("Studio"), *single = f.node("Single");
    studio->setModelSetName("A");
    single->setModelSetName("B");
    std::set<QString> sets;
    f.model->collectModelSets(sets);
    QCOMPARE(sets, (std::set<QString>{"A", "B"}));
    // Choosing "B" shows its models and hides those of "A". The flag checked on "Knob" shows that
    // hiding the group "Studio" reaches the engine objects below it.
    f.model->setModelSet("B");
    f.dispatch();
    QCOMPARE(f.model->modelSetName(), QStringLiteral("B"));
    QVERIFY(studio->hide);
    QVERIFY(!single->hide);
    QVERIFY(orv_object_from_id(f.scene(), f.node("Knob")->objid)->flags & ORV_OBJECT_HIDDEN);
    // No model carries this one: every model with a set goes, the others stay.
    PNode *plane = f.node("Ground plane");
    f.model->setModelSet("none");
    f.dispatch();
    QVERIFY(studio->hide && single->hide);
    // The plane exists only if groundPlane() ran, so this test also works alone.
    if (plane)
        QVERIFY(!plane->hide);
    f.model->showAllModelSets();
    f.dispatch();
    QVERIFY(!studio->hide && !single->hide);
    QVERIFY(f.model->modelSetName().isEmpty());
    QVERIFY(!(orv_object_from_id(f.scene(), f.node("Knob")->objid)->flags & ORV_OBJECT_HIDDEN));
    // Both models lose their set again, so later tests see none.
    studio->setModelSetName(nullptr);
    single->setModelSetName(nullptr);
}

void TestSceneCopies::assignMaterials()
{
    f.model->rebuild();
    PNode *knob = f.node("Knob");
    const int chrome = knob->mat_id;
    const int paint = f.node("Cube")->mat_id;
    // A plain assignment, recorded for undo.
    QCOMPARE(f.model->assignMaterial(paint, knob->objid, false, true, true, false), knob);
    f.dispatch();
    QCOMPARE(knob->mat_id, paint);
    QCOMPARE(orv_object_from_id(f.scene(), knob->objid)->material->id, paint);
    QVERIFY(orv_material_get(f.scene(), paint)->flags & ORV_MATERIAL_USER_EDITED);
    QCOMPARE(f.hub->undo->topType(), int(PUndo::MaterialAssign));
    // The undo element holds the material from before the assignment, the one an undo has to bring
    // back.
    QCOMPARE(f.hub->undo->top()->materialId, chrome);
    // A copy: a new material, under a name of its own.
    PNode *copied = f.model->assignMaterial(chrome, knob->objid, true, false, false, false);
    QCOMPARE(copied, knob);
    QVERIFY(knob->mat_id != chrome && knob->mat_id != paint);
    QVERIFY(std::strcmp(orv_material_get(f.scene(), knob->mat_id)->name, "Chrome") != 0);
    // Absent things assign nothing.
    QCOMPARE(f.model->assignMaterial(paint, 987654, false, false, false, false), nullptr);
    QCOMPARE(f.model->assignMaterial(987654, knob->objid, false, false, false, false), nullptr);
    // Asking for a copy makes no difference when there is no material to copy.
    QCOMPARE(f.model->assignMaterial(987654, knob->objid, true, false, false, false), nullptr);
}

// Forwards to the local API but renders nothing of its own.
class QuietNetworkApi : public orvRT_api_base
{
public:
    using orvRT_api_base::orvRT_api_base;
    // Reporting success lets the caller go on as if rendering had begun.
    bool start_rendering() override { return true; }
};

void TestSceneCopies::networkSessionSwapsTheApi()
{
    PRenderContext *rc = f.hub->renderContext;
    // This is the API the context returns to when the session ends, so it has to be set before the
    // session starts.
    rc->generalApi = f.api.get();
    // The network API lives in this function's frame, so the session must end before the function
    // returns.
    QuietNetworkApi network(*f.api);
    f.model->rebuild();
    // The wrong name serves as a marker: only a newly built root is called "root" again, so
    // finding that name proves the tree was rebuilt. The same is done before the session ends.
    f.root()->name = QStringLiteral("stale");

    rc->onNetworkRTSessionStarted(&network);
    QCOMPARE(f.model->api(), static_cast<orvRT_api *>(&network));
    QCOMPARE(f.root()->name, QStringLiteral("root"));
    QVERIFY(f.node("Studio"));
    f.root()->name = QStringLiteral("stale");

    rc->onNetworkRTSessionEnded();
    QCOMPARE(f.model->api(), static_cast<orvRT_api *>(f.api.get()));
    QCOMPARE(f.root()->name, QStringLiteral("root"));
    QVERIFY(f.node("Studio"));
    // The context must not keep a pointer to the fixture's API beyond this test.
    rc->generalApi = nullptr;
}

QTEST_MAIN(TestSceneCopies)
#include "test_scene_copies.moc"

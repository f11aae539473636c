// What the scene model does with the selection and with whole sets of nodes: selecting by
// object or material, hiding and deleting the selection, and the material-wide walks.
#include "scene_fixture.h"

#include "PInputContext.h"
#include "PSelection.h"
#include "project/PSceneTreeWidgetItem.h"

#include <QTreeWidget>

#include <set>

namespace {
// Records every material id the bus reports as deleted.
class MaterialDeletedRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> ids;
public slots:
    void onDeleted(PInput::Action, int id) { ids << id; }
};

QStringList selectedNames(PSelection *s)
{
    QStringList names;
    for (PNode *n : s->selected())
        names << QStringLiteral("%1:%2").arg(n->kind).arg(n->name);
    return names;
}
} // namespace

class TestSceneSelection : public QObject
{
    Q_OBJECT
    SceneFixture f;

private slots:
    // Hiding and deleting change the engine: every test starts from the file again.
    void init() { QVERIFY(f.start("tree.bip")); }
    void cleanup()
    {
        f.hub->selection->clear(false);
        f.stop();
    }

    void selectObject_data();
    void selectObject();
    void selectByMaterial();
    void hideSelected();
    void deleteSelected();
    void materialWalks();
    void applyInUndoGroup();
    void rowsFollowTheEdits();
};

void TestSceneSelection::selectObject_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QStringList>("expected");
    // Objects below a model select the model; a chain's part selects its top group too.
    QTest::newRow("part of a model") << "Pin" << QStringList{"1:Studio"};
    QTest::newRow("deep in a chain") << "Knob" << QStringList{"1:Studio"};
    QTest::newRow("other model") << "Cube" << QStringList{"1:Single"};
    QTest::newRow("no such object") << QString() << QStringList{};
}

void TestSceneSelection::selectObject()
{
    QFETCH(QString, object);
    QFETCH(QStringList, expected);
    // Something selected beforehand is dropped in every case.
    f.hub->selection->select(f.node("Lamp"), false);
    const int id = object.isEmpty() ? 987654 : f.node(object.toUtf8().constData())->objid;
    QSignalSpy cleared(f.hub->selection, &PSelection::nodesClear);
    f.model->selectObject(id);
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(selectedNames(f.hub->selection), expected);
    QVERIFY(!f.node("Lamp")->selected);
    for (PNode *n : f.hub->selection->selected())
        QVERIFY(n->selected);
}

void TestSceneSelection::selectByMaterial()
{
    PNode *cube = f.node("Cube");
    const int paint = cube->mat_id;
    f.hub->selection->select(f.node("Pin"), false);
    f.model->selectByMaterial(paint);
    // Every node on "Paint": the group that shows it, the object, and the multi-material
    // object's part; the object that only holds the part is not on it.
    QStringList names = selectedNames(f.hub->selection);
    names.sort();
    QCOMPARE(names, (QStringList{"1:Single", "2:Cube", "2:Paint"}));
    QVERIFY(!f.node("Pin")->selected);

    // An unknown material selects nothing; neither does "no material", which the root,
    // the groups of mixed materials, lights and animations all carry.
    for (int id : {-12345, -1}) {
        f.hub->selection->select(f.node("Pin"), false);
        f.model->selectByMaterial(id);
        QVERIFY(!f.hub->selection->hasSelection());
    }
}

void TestSceneSelection::hideSelected()
{
    PNode *pin = f.node("Pin"), *cube = f.node("Cube"), *lamp = f.node("Lamp");
    for (PNode *n : {pin, cube, lamp})
        f.hub->selection->select(n, false);
    const int before = f.hub->undo->size();
    f.model->hideSelected();
    f.dispatch();
    for (PNode *n : {pin, cube, lamp})
        QVERIFY2(n->hide, qPrintable(n->name));
    QVERIFY(orv_object_from_id(f.scene(), pin->objid)->flags & ORV_OBJECT_HIDDEN);
    QVERIFY(orv_object_from_id(f.scene(), cube->objid)->flags & ORV_OBJECT_HIDDEN);
    QVERIFY(lamp->item->light()->flags & ORV_LIGHT_HIDDEN);
    // Not selected: untouched.
    QVERIFY(!(orv_object_from_id(f.scene(), f.node("Knob")->objid)->flags & ORV_OBJECT_HIDDEN));
    // The cube's animation is hidden with it; all of it is one step.
    QVERIFY(f.hub->undo->size() - before >= 4);
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Node hide"));
    f.hub->undo->undo();
    QCOMPARE(f.hub->undo->size(), before);

    // Nothing selected: nothing recorded.
    f.hub->selection->clear(false);
    f.model->hideSelected();
    QCOMPARE(f.hub->undo->size(), before);
}

void TestSceneSelection::deleteSelected()
{
    MaterialDeletedRecorder recorder;
    f.hub->inputContext->connectAction(PInput::MaterialDeleted, &recorder, "onDeleted");
    PNode *pin = f.node("Pin"), *cube = f.node("Cube"), *lamp = f.node("Lamp");
    const int triangles = f.model->triangleTotal;
    for (PNode *n : {cube, lamp, pin})
        f.hub->selection->select(n, false);
    const int before = f.hub->undo->size();
    f.model->deleteSelected();
    f.dispatch();
    f.hub->inputContext->disconnectAction(PInput::MaterialDeleted, &recorder, "onDeleted");

    for (PNode *n : {pin, cube, lamp})
        QVERIFY2(n->del, qPrintable(n->name));
    QVERIFY(lamp->item->light()->flags & ORV_LIGHT_DELETED);
    QVERIFY(!f.node("Knob")->del);
    QCOMPARE(f.model->triangleTotal, triangles - 2);
    // One report per selected node, in selection order, with that node's material.
    QCOMPARE(recorder.ids, (QList<int>{cube->mat_id, -1, pin->mat_id}));
    QVERIFY(f.hub->undo->size() > before);
    f.hub->undo->undo();
    QCOMPARE(f.hub->undo->size(), before);
}

void TestSceneSelection::materialWalks()
{
    PNode *knob = f.node("Knob"), *pin = f.node("Pin");
    const int chrome = knob->mat_id;
    std::vector<PNode *> users{f.node("Cube")}; // appended to, never cleared
    f.model->collectNodesByKind(users, chrome);
    QCOMPARE(users.size(), std::size_t(3));
    QCOMPARE(users[0], f.node("Cube"));
    QCOMPARE(std::set<PNode *>(users.begin() + 1, users.end()), (std::set<PNode *>{knob, pin}));

    // A deleted object is no user, neither there nor in the name pairs.
    pin->remove(false);
    users.clear();
    f.model->collectNodesByKind(users, chrome);
    QCOMPARE(users, std::vector<PNode *>{knob});

    std::set<std::pair<QString, QString>> pairs;
    f.model->applyToAll(pairs);
    const std::set<std::pair<QString, QString>> expected{
        {"Chrome", "Knob"}, {"Steel", "Bolt"}, {"Paint", "Paint"}, {"Steel", "Steel"}, {"Paint", "Cube"}};
    QCOMPARE(pairs, expected);
}

void TestSceneSelection::applyInUndoGroup()
{
    PNode *knob = f.node("Knob"), *pin = f.node("Pin"), *cube = f.node("Cube");
    const int chrome = knob->mat_id, paint = cube->mat_id;
    const int steel = f.node("Bolt")->mat_id;
    const int before = f.hub->undo->size();
    // Every subtree on "Chrome" or "Paint" takes "Steel": the chain, "Keep" and "Single".
    f.model->applyInUndoGroup(steel, {chrome, paint});
    f.dispatch();
    for (PNode *n : {knob, pin, cube}) {
        QCOMPARE(n->mat_id, steel);
        QCOMPARE(orv_object_from_id(f.scene(), n->objid)->material->id, steel);
    }
    // The multi-material panel holds no material itself: its "Paint" part is the root of
    // a subtree on "Paint" and takes the material too; its "Steel" part is left alone.
    PNode *panel = f.node("Panel");
    QCOMPARE(panel->children[0]->name, QStringLiteral("Paint"));
    QCOMPARE(panel->children[0]->mat_id, steel);
    QCOMPARE(panel->mat_id, -1);
    // One element per object: pin, knob, panel part, cube.
    QCOMPARE(f.hub->undo->size() - before, 4);
    f.hub->undo->undo();
    QCOMPARE(f.hub->undo->size(), before);
}

// The scene tree's rows show what the node operations did: check state for hiding, hidden
// rows for deletions, the material's name.
void TestSceneSelection::rowsFollowTheEdits()
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    auto row = [&](PNode *n) {
        auto *item = new PSceneTreeWidgetItem(n);
        tree.addTopLevelItem(item);
        n->treeItem = item;
        return item;
    };
    PNode *pin = f.node("Pin"), *cube = f.node("Cube"), *bolt = f.node("Bolt");
    PSceneTreeWidgetItem *pinRow = row(pin), *cubeRow = row(cube), *boltRow = row(bolt);
    QCOMPARE(pinRow->text(0), QStringLiteral("Pin"));
    QCOMPARE(pinRow->text(1), QStringLiteral("Chrome"));
    QCOMPARE(pinRow->checkState(0), Qt::Checked);

    f.hub->selection->select(pin, false);
    f.model->hideSelected();
    QCOMPARE(pinRow->checkState(0), Qt::Unchecked);
    pin->show(false);
    QCOMPARE(pinRow->checkState(0), Qt::Checked);

    f.hub->selection->clear(false);
    f.hub->selection->select(cube, false);
    f.model->deleteSelected();
    QVERIFY(cubeRow->isHidden());
    QVERIFY(!pinRow->isHidden());

    // A material assigned to the merged "Bolt" group's object shows in that object's row.
    PNode *firstBolt = bolt->children.front();
    PSceneTreeWidgetItem *firstBoltRow = row(firstBolt);
    QVERIFY(f.model->assignMaterial(pin->mat_id, firstBolt->objid, false, false, false, false));
    QCOMPARE(firstBoltRow->text(1), QStringLiteral("Chrome"));
    QCOMPARE(boltRow->text(1), QStringLiteral("Steel"));

    // The rows go with the tree; the nodes must not point at them afterwards.
    for (auto &[id, n] : f.model->nodesByObjectId)
        if (n)
            n->treeItem = nullptr;
    for (PNode *n : {pin, cube, bolt, firstBolt})
        n->treeItem = nullptr;
}

QTEST_MAIN(TestSceneSelection)
#include "test_scene_selection.moc"

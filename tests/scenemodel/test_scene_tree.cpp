// The tree the scene model builds from a scene with groups, chains, merged parts, a
// multi-material object, an instance, a light, cameras and linked animations.
#include "scene_fixture.h"

#include "timeline/PTimelineContext.h"

#include <cmath>
#include <functional>

// The scene is loaded once and shared by the whole class. Before each test only the model is
// rebuilt, so whatever a test writes into the engine is still there for the next one. Tests
// therefore put back names, hidden flags and positions that later ones rely on, and look their
// nodes up by name again instead of keeping pointers. Most checks come in pairs: the node's own
// state, then the engine object, group, light or camera behind it.
class TestSceneTree : public QObject
{
    Q_OBJECT
    SceneFixture f;

private slots:
    void initTestCase() { QVERIFY(f.start("tree.bip")); }
    void cleanupTestCase() { f.stop(); }
    void init() { f.model->rebuild(); }

    // Qt Test runs the slots in the order declared here. The dump is compared with a stored text,
    // so it comes first, before any other test has edited the engine.
    void dump();
    void groupMarker();
    void idMaps();
    void cameras();
    void hideGroup();
    void showPart();
    void deleteChain();
    void mergedGroup();
    void linkedAnimationDelete();
    void renameWritesEngine();
    void addGroupUnderTop();
    void renderLayers_data();
    void renderLayers();
    void wildcards_data();
    void wildcards();
    void uniqueNames_data();
    void uniqueNames();
    void uniqueNamesExhausted();
    void moveNode();
    void decompose_data();
    void decompose();
    void groundAndCentre();
};

// QTest::addColumn and QFETCH carry values in a QVariant, which needs this for orvVector. It has
// to stand at global scope, ahead of the first use in decompose_data().
Q_DECLARE_METATYPE(orvVector)

// Chains of single children below depth 1 fold away, the marked group stays, same-named
// parts of one material merge, the two-material object lists its parts, and the group's
// animation takes the place of its first child (which moves to the end).
void TestSceneTree::dump()
{
    f.log.clear();
    f.model->dump();
    QString nodes, matrices;
    // The log is split by content: texts with "mat_id" are node lines, everything else counts as
    // matrix rows. Any other message logged during the dump would end up among the matrices and
    // upset the row count below.
    for (const std::string &t : f.log.texts)
        (t.find("mat_id") != std::string::npos ? nodes : matrices) += QString::fromStdString(t);
    QFile expected(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/tree.dump"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(nodes, QString::fromUtf8(expected.readAll()));
    // Every node prints its world matrix: 19 nodes, four rows each.
    QCOMPARE(matrices.count(QLatin1Char('\n')), 19 * 4);
    // Translation sits in the last matrix row, as at(3, 1) does in mergedGroup(), so this row
    // belongs to a node lifted to height 3.
    QVERIFY(matrices.contains(QStringLiteral("    0.000000     3.000000     0.000000     1.000000\n")));
}

void TestSceneTree::groupMarker()
{
    // The node is found as plain "Keep", while the engine group's name still carries the marker
    // text. Both the marker and the flag have to survive the build, since they are what tells the
    // model not to fold the group.
    PNode *keep = f.node("Keep");
    QVERIFY(keep);
    QVERIFY(keep->collapseLocked);
    QVERIFY(keep->shown);
    orvGroup *g = keep->engineGroup();
    QVERIFY(g);
    QCOMPARE(QByteArray(g->name), QByteArray("Keep:--orv-- --nocollapse--"));
    QVERIFY(g->flags & ORV_GROUP_NO_COLLAPSE);
}

void TestSceneTree::idMaps()
{
    for (const char *name : {"Knob", "Pin", "Panel", "Cube"}) {
        PNode *n = f.node(name);
        QVERIFY2(n, name);
        QCOMPARE(f.model->nodeByObjectId(n->objid), n);
        QCOMPARE(f.model->nodeByGroupId(n->item->id), n);
        QCOMPARE(f.model->nodeByEngineObjectId(n->objid), n);
    }
    // An absent id finds nothing and leaves a null entry that walks skip.
    const std::size_t before = f.model->nodesByObjectId.size();
    QCOMPARE(f.model->nodeByObjectId(987654), nullptr);
    QCOMPARE(f.model->nodesByObjectId.size(), before + 1);
    QCOMPARE(f.model->nodeByEngineObjectId(987654), nullptr);
}

void TestSceneTree::cameras()
{
    QStringList names;
    for (PNode *c : f.model->cameraNodes)
        names << c->name;
    // "active" is listed once, as the free camera; "last_active" and internal ones never.
    QCOMPARE(names, (QStringList{"Free Camera", "Front"}));
    PNode *freeCamera = f.model->freeCameraNode();
    QCOMPARE(f.model->activeCameraNode(), freeCamera);
    PNode *front = f.model->cameraNodes.back();
    QCOMPARE(int(front->children.size()), 1);
    QCOMPARE(front->children.front()->kind, int(PNode::Animation));
    QCOMPARE(f.model->dollyCount, 1);

    // A named camera carrying the active flag becomes the active node; its animation joins
    // the timeline.
    front->item->camera()->flags |= ORV_CAMERA_ACTIVE;
    f.model->rebuildCameraList();
    QCOMPARE(f.model->activeCameraNode(), front);
    QVERIFY(!(freeCamera->item->camera()->flags & ORV_CAMERA_ACTIVE));
    const auto &entries = f.hub->timelineContext->animations;
    const PNode *dolly = front->children.front();
    // Holds the list by reference, so each call sees the timeline as it is then. It compares
    // pointers only and does not read through them, which matters for the last call, made after
    // the dolly's camera node has gone.
    auto shown = [&entries](const PNode *n) {
        return std::any_of(entries.begin(), entries.end(), [n](const auto &entry) { return entry.first == n; });
    };
    QVERIFY(shown(dolly));

    // The active camera leaves the engine: its node goes, the free camera takes over and
    // the timeline no longer holds the gone node's animation.
    orvCamera *gone = orv_camera_get(f.scene(), "Front");
    QVERIFY(gone);
    // Copied by value before the removal, so that the camera can be put back at the end of the
    // test whatever becomes of the engine's own record.
    orvCamera saved = *gone;
    QCOMPARE(orv_camera_remove(f.scene(), gone), 0);
    f.model->rebuildCameraList();
    QCOMPARE(int(f.model->cameraNodes.size()), 1);
    QCOMPARE(f.model->activeCameraNode(), freeCamera);
    QVERIFY(!shown(dolly));
    // The copy still has the link to its old neighbour in the engine's list and the active flag
    // set above. Both are cleared before it is added again, so the next rebuild does not find
    // "Front" active.
    saved.next = nullptr;
    saved.flags &= ~ORV_CAMERA_ACTIVE;
    QCOMPARE(orv_camera_add(f.scene(), &saved, false), 0);
}

void TestSceneTree::hideGroup()
{
    PNode *studio = f.node("Studio");
    QVERIFY(studio);
    int nodes = 0;
    // A std::function, because the lambda has to call itself by name to reach the whole subtree.
    // The total includes "Studio" itself, its groups, lights and animations.
    std::function<void(PNode *)> count = [&](PNode *n) {
        ++nodes;
        for (PNode *c : n->children)
            count(c);
    };
    count(studio);
    const int before = f.hub->undo->size();
    f.hub->undo->beginGroup();
    studio->hideNode();
    f.hub->undo->endGroup();
    f.dispatch();
    // The undo size counts single elements even inside a group: hiding records one for each node
    // of the subtree, not one for the whole call.
    QCOMPARE(f.hub->undo->size() - before, nodes);
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Node hide"));
    std::function<void(PNode *)> check = [&](PNode *n) {
        QVERIFY2(n->hide, qPrintable(n->name));
        for (PNode *c : n->children)
            check(c);
    };
    check(studio);
    // Objects, lights and animations each have their own hidden flag in the engine, so one of
    // every kind is checked along with the nodes.
    for (const char *name : {"Knob", "Pin"}) {
        orvObject *o = orv_object_from_id(f.scene(), f.node(name)->objid);
        QVERIFY2(o->flags & ORV_OBJECT_HIDDEN, name);
    }
    QVERIFY(f.node("Lamp")->item->light()->flags & ORV_LIGHT_HIDDEN);
    QVERIFY(f.node("translation")->engineAnimation()->flags & ORV_ANIMATION_HIDDEN);
    // The other model is untouched.
    QVERIFY(!f.node("Cube")->hide);
    QVERIFY(!(orv_object_from_id(f.scene(), f.node("Cube")->objid)->flags & ORV_OBJECT_HIDDEN));
    // A rebuild does not clear engine flags, so the model is shown again for the tests that
    // follow.
    studio->show(false);
    f.dispatch();
    QVERIFY(!(orv_object_from_id(f.scene(), f.node("Knob")->objid)->flags & ORV_OBJECT_HIDDEN));
}

void TestSceneTree::showPart()
{
    PNode *studio = f.node("Studio");
    studio->hideNode();
    PNode *knob = f.node("Knob");
    knob->show(false);
    f.dispatch();
    QVERIFY(!knob->hide);
    // Showing a part must open the path above it, or it would stay invisible inside a hidden
    // group. The walk goes up to the top node, whose parent is null. Siblings keep their state,
    // which the checks on "Pin" confirm.
    for (PNode *n = knob->parent; n; n = n->parent)
        QVERIFY2(!n->hide, qPrintable(n->name));
    QVERIFY(f.node("Pin")->hide);
    QVERIFY(orv_object_from_id(f.scene(), f.node("Pin")->objid)->flags & ORV_OBJECT_HIDDEN);
    QVERIFY(!(orv_object_from_id(f.scene(), knob->objid)->flags & ORV_OBJECT_HIDDEN));
    studio->show(false);
    f.dispatch();
}

void TestSceneTree::deleteChain()
{
    PNode *knob = f.node("Knob");
    PNode *link = knob->parent, *chain = link->parent, *studio = chain->parent;
    QCOMPARE(link->name, QStringLiteral("Link"));
    QCOMPARE(chain->name, QStringLiteral("Chain"));
    const int triangles = f.model->triangleTotal;
    // Deleting "Knob" leaves "Link" empty and then "Chain", so the deletion climbs through both.
    // It stops at "Studio", which still has live parts such as "Pin" below it. The total drops by
    // one triangle.
    f.model->deleteObject(knob->objid);
    f.dispatch();
    QVERIFY(knob->del);
    QVERIFY(link->del);
    QVERIFY(chain->del);
    QVERIFY(!studio->del);
    QVERIFY(link->engineGroup()->flags & ORV_GROUP_DELETED);
    QVERIFY(chain->engineGroup()->flags & ORV_GROUP_DELETED);
    QVERIFY(!(studio->engineGroup()->flags & ORV_GROUP_DELETED));
    QVERIFY(orv_object_from_id(f.scene(), knob->objid)->flags & ORV_OBJECT_DELETED);
    QCOMPARE(f.model->triangleTotal, triangles - 1);

    // Undeleting takes the same path upwards: an object brought back under deleted groups would
    // not be seen, so both groups lose their deleted flag too and the triangle is counted again.
    knob->undelete();
    f.dispatch();
    QVERIFY(!knob->del && !link->del && !chain->del);
    QVERIFY(!(chain->engineGroup()->flags & ORV_GROUP_DELETED));
    QVERIFY(!(orv_object_from_id(f.scene(), knob->objid)->flags & ORV_OBJECT_DELETED));
    QCOMPARE(f.model->triangleTotal, triangles);
}

void TestSceneTree::mergedGroup()
{
    PNode *studio = f.node("Studio");
    PNode *bolts = nullptr;
    for (PNode *c : studio->children)
        if (c->mergedGroup)
            bolts = c;
    QVERIFY(bolts);
    QCOMPARE(bolts->name, QStringLiteral("Bolt"));
    QCOMPARE(int(bolts->children.size()), 2);
    // A merged group exists only in the model. Its item is that of "Studio", so anything written
    // through it would hit the whole model; every operation has to go to the members instead. The
    // parent's flags, matrices and name are saved here to prove that it is left alone.
    QCOMPARE(bolts->item, studio->item);
    orvGroup *parentGroup = studio->engineGroup();
    const int flags = parentGroup->flags;
    const orvMatrix world = parentGroup->world, local = parentGroup->local;
    const char *parentName = parentGroup->name;

    bolts->hideNode();
    f.dispatch();
    for (PNode *m : bolts->children)
        QVERIFY(orv_object_from_id(f.scene(), m->objid)->flags & ORV_OBJECT_HIDDEN);
    bolts->show(false);
    f.dispatch();
    for (PNode *m : bolts->children)
        QVERIFY(!(orv_object_from_id(f.scene(), m->objid)->flags & ORV_OBJECT_HIDDEN));

    orvMatrix lift;
    lift.translate(0, 2, 0);
    f.model->transformNode(bolts, lift, false);
    f.dispatch();
    for (PNode *m : bolts->children) {
        orvObject *o = orv_object_from_id(f.scene(), m->objid);
        // Row 3, column 1 is the height. The lift of 2 has to arrive both in the engine object and
        // in the member's node, as the two hold separate matrices.
        QCOMPARE(o->transform.world.at(3, 1), 2.0);
        QCOMPARE(m->world.at(3, 1), 2.0);
    }

    // Only the node takes the new name. The engine group behind the shared item is still "Studio".
    bolts->setName(QStringLiteral("Bolts"));
    QCOMPARE(bolts->name, QStringLiteral("Bolts"));
    QCOMPARE(parentGroup->name, parentName);
    QCOMPARE(QByteArray(parentGroup->name), QByteArray("Studio"));

    // The bolts are not brought back, so the tests after this one do without them.
    bolts->remove(false);
    f.dispatch();
    for (PNode *m : bolts->children) {
        QVERIFY(m->del);
        QVERIFY(orv_object_from_id(f.scene(), m->objid)->flags & ORV_OBJECT_DELETED);
    }
    QCOMPARE(parentGroup->flags, flags);
    QVERIFY(!studio->del);
    for (int k = 0; k < 16; ++k) {
        QCOMPARE(parentGroup->world.m[k], world.m[k]);
        QCOMPARE(parentGroup->local.m[k], local.m[k]);
    }
}

void TestSceneTree::linkedAnimationDelete()
{
    std::vector<PNode *> linked;
    f.model->nodesWithAnimationId(linked, 5, false);
    QCOMPARE(int(linked.size()), 2);
    PTimelineContext *timeline = f.hub->timelineContext;
    // Reads the timeline afresh on each call, since the bar moves from one copy to the other
    // between the checks.
    auto onTimeline = [timeline](PNode *n) {
        const auto &a = timeline->animations;
        return std::any_of(a.begin(), a.end(), [n](const auto &entry) { return entry.first == n; });
    };
    // Linked copies share one bar; when the copy that has it goes, the other takes it.
    QVERIFY(onTimeline(linked[0]) && !onTimeline(linked[1]));
    linked[0]->remove(false);
    QVERIFY(linked[0]->engineAnimation()->flags & ORV_ANIMATION_DELETED);
    QVERIFY(!onTimeline(linked[0]));
    QVERIFY(onTimeline(linked[1]));
    // A deleted copy no longer counts as linked: the same query that gave two nodes now gives one.
    std::vector<PNode *> left;
    f.model->nodesWithAnimationId(left, 5, false);
    QCOMPARE(int(left.size()), 1);
    linked[0]->undelete();
    QVERIFY(!(linked[0]->engineAnimation()->flags & ORV_ANIMATION_DELETED));
}

void TestSceneTree::renameWritesEngine()
{
    PNode *keep = f.node("Keep");
    keep->setName(QStringLiteral("Holder"));
    QCOMPARE(QByteArray(keep->engineGroup()->name), QByteArray("Holder"));
    PNode *pin = f.node("Pin");
    // The engine keeps names as UTF-8: the single character after the space is the two bytes c3
    // a4, and they must come through unchanged.
    pin->setName(QString::fromUtf8("Stift \xc3\xa4"));
    QCOMPARE(QByteArray(orv_object_from_id(f.scene(), pin->objid)->name), QByteArray("Stift \xc3\xa4"));
    PNode *front = f.model->activeCameraNode();
    front->setName(QStringLiteral("Front view"));
    QCOMPARE(QByteArray(front->item->camera()->name), QByteArray("Front view"));
    front->setName(QStringLiteral("Front"));
    pin->setName(QStringLiteral("Pin"));
    // setName() writes the text to the engine as given, so the marker has to be part of it. With
    // "Keep" alone the group's engine name would have lost it for the later tests.
    keep->setName(QStringLiteral("Keep:--orv-- --nocollapse--"));
}

void TestSceneTree::addGroupUnderTop()
{
    PNode *top = f.root();
    const orvMatrix world = top->world, local = top->local;
    PNode *added = top->addGroup(QStringLiteral("Parts"));
    QVERIFY(added);
    QVERIFY(added->model);
    QCOMPARE(top->children.front(), added);
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("New Group"));
    orvGroup *g = added->engineGroup();
    QVERIFY(g);
    QCOMPARE(QByteArray(g->name), QByteArray("Parts"));
    // Both bits of the mask must be set; other flags may be there as well.
    QCOMPARE(g->flags & 0x201, 0x201);
    // Adding a child must not disturb the top node, so all 16 elements of both matrices are
    // compared.
    for (int k = 0; k < 16; ++k) {
        QCOMPARE(top->world.m[k], world.m[k]);
        QCOMPARE(top->local.m[k], local.m[k]);
    }
    // A group cannot be added below an object.
    f.log.clear();
    QCOMPARE(f.node("Pin")->addGroup(QStringLiteral("No")), nullptr);
    QCOMPARE(f.log.count("Can only add a group to a group\n"), 1);
}

void TestSceneTree::renderLayers_data()
{
    // "index" is ignored by add and "name" by remove. Adding returns the new layer's index, 4
    // after four names, or -1 if the name exists. Renaming and removing return 1 when something
    // changed and 0 otherwise, also for a bad index or an unchanged name.
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("after");
    const QStringList four{"a", "b", "c", "d"};
    QTest::newRow("add new") << four << "add" << 0 << "e" << 4 << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("add existing") << four << "add" << 0 << "b" << -1 << four;
    QTest::newRow("rename") << four << "rename" << 1 << "x" << 1 << QStringList{"a", "x", "c", "d"};
    QTest::newRow("rename to own name") << four << "rename" << 1 << "b" << 0 << four;
    QTest::newRow("rename out of range") << four << "rename" << 4 << "x" << 0 << four;
    QTest::newRow("remove") << four << "remove" << 2 << "" << 1 << QStringList{"a", "b", "d"};
    QTest::newRow("remove out of range") << four << "remove" << 4 << "" << 0 << four;
    QTest::newRow("remove negative") << four << "remove" << -1 << "" << 0 << four;
}

void TestSceneTree::renderLayers()
{
    QFETCH(QStringList, start);
    QFETCH(QString, op);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QStringList, after);
    // Each row sets its own list first, as the rows share one scene.
    f.model->setRenderLayerNames(start);
    QCOMPARE(f.model->renderLayerNames(), start);
    // Objects on layers 2 and 3, one without a layer, and the multi-material object.
    const int pin = f.node("Pin")->objid, cube = f.node("Cube")->objid, knob = f.node("Knob")->objid;
    f.node("Pin")->setRenderLayer(2);
    f.node("Cube")->setRenderLayer(3);
    f.node("Knob")->setRenderLayer(-1);
    f.node("Panel")->setRenderLayer(1);
    int got = 0;
    if (op == "add")
        got = f.model->addRenderLayer(name);
    else if (op == "rename")
        got = f.model->renameRenderLayer(index, name);
    else
        got = f.model->removeRenderLayer(index);
    QCOMPARE(got, result);
    QCOMPARE(f.model->renderLayerNames(), after);
    // The operation is tested too, because a successful rename also returns 1 but moves no object
    // to another layer.
    const bool removed = op == "remove" && result == 1;
    // Removing layer 2 leaves its object "Pin" without a layer, and the indices above close up, so
    // "Cube" goes from 3 to 2 and nothing is left on 3. "Knob" had no layer and stays at -1. In
    // the other rows all three keep their values.
    QCOMPARE(orv_object_render_layer_get(f.scene(), pin), removed ? -1 : 2);
    QCOMPARE(orv_object_render_layer_get(f.scene(), cube), removed ? 2 : 3);
    QCOMPARE(orv_object_render_layer_get(f.scene(), knob), -1);
    QCOMPARE(f.model->anyNodeUses(3), !removed);
    QVERIFY(f.model->anyNodeUses(-1));
}

void TestSceneTree::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    const QString chrome = QStringLiteral("Chrome #3");
    QTest::newRow("prefix") << "Ch*" << chrome << true;
    QTest::newRow("star ends in /x") << "*/x" << chrome << false;
    QTest::newRow("star runs over slashes") << "*/x" << "a/b/x" << true;
    QTest::newRow("one character") << "a?c" << "abc" << true;
    QTest::newRow("one character, not two") << "a?c" << "abbc" << false;
    QTest::newRow("one character on chrome") << "a?c" << chrome << false;
    QTest::newRow("set") << "[ab]*" << chrome << false;
    QTest::newRow("set, any case") << "[cd]*" << chrome << true;
    QTest::newRow("whole name only") << "chrome" << chrome << false;
    QTest::newRow("any case") << "chrome #3" << chrome << true;
    QTest::newRow("unterminated set") << "Chrome [3" << chrome << false;
    QTest::newRow("unterminated set is literal") << "Chrome [3" << "chrome [3" << true;
    QTest::newRow("regex characters are literal") << "a.b(c)+" << "a.b(c)+" << true;
    QTest::newRow("dot is no wildcard") << "a.b" << "axb" << false;
}

void TestSceneTree::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    const QRegularExpression rx = PWildcardExpression(pattern);
    // Checked before matching, because an invalid expression matches nothing and the rows that
    // expect no match would pass for the wrong reason.
    QVERIFY2(rx.isValid(), qPrintable(rx.errorString()));
    QCOMPARE(rx.match(text).hasMatch(), matches);
}

void TestSceneTree::uniqueNames_data()
{
    // "number" is the one appended, or 0 if the name was free and is returned as it is. "Paint #7"
    // is taken, so its number is dropped and counting starts at 1: "Paint #1" is taken too, which
    // gives "Paint #2". A name that ends in a hash gets the number directly, without a space.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("free") << "Glass" << 0 << "Glass";
    QTest::newRow("taken, then the first number taken") << "Paint" << 2 << "Paint #2";
    QTest::newRow("numbered name: numbers from 1") << "Paint #7" << 2 << "Paint #2";
    QTest::newRow("hash last, taken") << "Mark#" << 1 << "Mark#1";
    QTest::newRow("hash last, free") << "Free#" << 0 << "Free#";
}

void TestSceneTree::uniqueNames()
{
    QFETCH(QString, source);
    QFETCH(int, number);
    QFETCH(QString, name);
    orvMaterial *paint = orv_material_find(f.scene(), "Paint", ORV_MATERIALS_ALL);
    QVERIFY(paint);
    // The clones stay in the scene from one row to the next, so each is made only if it is not
    // there yet.
    for (const char *taken : {"Paint #1", "Paint #7", "Mark#"})
        if (!orv_material_find(f.scene(), taken, ORV_MATERIALS_ALL))
            QVERIFY(orv_material_clone(f.scene(), paint, taken, ORV_MATERIALS_PROJECT));
    QByteArray out;
    QCOMPARE(PSceneModel::uniqueMaterialName(f.scene(), source.toUtf8().constData(), out), number);
    QCOMPARE(QString::fromUtf8(out), name);
}

void TestSceneTree::uniqueNamesExhausted()
{
    orvMaterial *paint = orv_material_find(f.scene(), "Paint", ORV_MATERIALS_ALL);
    QVERIFY(orv_material_clone(f.scene(), paint, "Full", ORV_MATERIALS_PROJECT));
    // With "Full" itself and the numbers 1 to 4095 taken, every candidate is used up. The call
    // then returns -1, logs once and leaves the last name it tried in the output.
    for (int i = 1; i <= 4095; ++i)
        QVERIFY(orv_material_clone(f.scene(), paint, QByteArray("Full #" + QByteArray::number(i)).constData(),
                                   ORV_MATERIALS_PROJECT));
    f.log.clear();
    QByteArray out;
    QCOMPARE(PSceneModel::uniqueMaterialName(f.scene(), "Full", out), -1);
    QCOMPARE(out, QByteArray("Full #4095"));
    QCOMPARE(f.log.count("Cannot create unique material for \"Full\"\n"), 1);
}

void TestSceneTree::moveNode()
{
    PNode *pin = f.node("Pin"), *single = f.node("Single"), *cube = f.node("Cube");
    // Kept from before the move, to show that the same engine item is relinked and not replaced.
    // It has a single next pointer, so it must have left the list of "Keep" when it appears in
    // that of "Single".
    orvGroup_item *pinItem = pin->item;
    pin->moveTo(single, cube);
    f.dispatch();
    QCOMPARE(pin->parent, single);
    QCOMPARE(single->children.back(), pin);
    QCOMPARE(pinItem->owner, single->engineGroup());
    bool listed = false;
    for (orvGroup_item *i = single->engineGroup()->items; i; i = i->next)
        listed = listed || i == pinItem;
    QVERIFY(listed);
    for (orvGroup_item *i = f.node("Keep")->engineGroup()->items; i; i = i->next)
        QVERIFY(i != pinItem);
    // The top node stays where it is.
    f.log.clear();
    f.root()->moveTo(single, nullptr);
    QCOMPARE(f.log.count("Cannot move root node\n"), 1);
    QCOMPARE(f.root()->parent, nullptr);
    // Goes back under "Keep", since the following tests transform "Pin" again.
    pin->moveTo(f.node("Keep"), nullptr);
    f.dispatch();
}

void TestSceneTree::decompose_data()
{
    QTest::addColumn<orvVector>("scale");
    QTest::addColumn<float>("uniform");
    QTest::addColumn<orvVector>("translation");
    QTest::addColumn<orvVector>("expectedScale");
    QTest::addColumn<float>("expectedUniform");
    QTest::addColumn<orvVector>("expectedTranslation");
    // The factor common to the three scales moves into the uniform part: (2, 4, 8) times 1 comes
    // back as (1, 2, 4) times 2, the same product. In the second row, offsets of a millionth come
    // back as plain 0.
    QTest::newRow("non-uniform") << orvVector(2, 4, 8) << 1.0f << orvVector(1, 2, 3) << orvVector(1, 2, 4) << 2.0f
                                 << orvVector(1, 2, 3);
    QTest::newRow("tiny translation") << orvVector(1, 1, 1) << 3.0f << orvVector(0.000001, 5, -0.000001)
                                      << orvVector(1, 1, 1) << 3.0f << orvVector(0, 5, 0);
}

void TestSceneTree::decompose()
{
    QFETCH(orvVector, scale);
    QFETCH(float, uniform);
    QFETCH(orvVector, translation);
    QFETCH(orvVector, expectedScale);
    QFETCH(float, expectedUniform);
    QFETCH(orvVector, expectedTranslation);
    PNode *cube = f.node("Pin");
    const double rotation[3] = {30, 0, 0};
    QVERIFY(f.model->setNodeTransform(cube, scale, rotation, translation, uniform));
    f.dispatch();
    orvVector s, r, t;
    float u = 0;
    QVERIFY(f.model->nodeTransformParts(cube, s, r, t, u));
    QCOMPARE(u, expectedUniform);
    QVERIFY(std::fabs(s.x - expectedScale.x) < 1e-9 && std::fabs(s.y - expectedScale.y) < 1e-9 &&
            std::fabs(s.z - expectedScale.z) < 1e-9);
    QVERIFY(std::fabs(r.x - 30) < 1e-9 && std::fabs(r.y) < 1e-9 && std::fabs(r.z) < 1e-9);
    // QCOMPARE allows a relative error only, which is nothing at all when 0 is expected. The tiny
    // offsets must therefore have become exactly 0, while the height is given an absolute
    // tolerance.
    QCOMPARE(t.x, expectedTranslation.x);
    QCOMPARE(t.z, expectedTranslation.z);
    QVERIFY(std::fabs(t.y - expectedTranslation.y) < 1e-12);
    // The engine object carries the same local matrix.
    const orvMatrix &engineLocal = orv_object_from_id(f.scene(), cube->objid)->transform.local;
    for (int k = 0; k < 16; ++k)
        QVERIFY2(std::fabs(engineLocal.m[k] - cube->local.m[k]) < 1e-12, qPrintable(QString("%1: %2 %3").arg(k).arg(engineLocal.m[k]).arg(cube->local.m[k])));
    // Back to identity, in the node and in the engine, so the next row and the next test start
    // from an untransformed "Pin".
    f.model->resetNodeTransforms({cube});
    f.dispatch();
    QVERIFY(cube->local.is_identity(1e-12));
    QVERIFY(orv_object_from_id(f.scene(), cube->objid)->transform.local.is_identity(1e-12));
}

void TestSceneTree::groundAndCentre()
{
    // Two triangles at different places: the box of both lands on height 0, centred.
    PNode *knob = f.node("Knob"), *cube = f.node("Pin");
    orvMatrix up;
    up.translate(3, 2, -1);
    f.model->transformNode(cube, up, false);
    f.dispatch();
    // Read after the shift above, so that its own undo element is not counted.
    const int before = f.hub->undo->size();
    std::vector<PNode *> nodes{knob, cube};
    QVERIFY(f.model->moveNodesToGround(nodes, true, true));
    f.dispatch();
    QCOMPARE(f.hub->undo->size() - before, 2);
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Move Model"));
    // The limits start inside out, so the first box replaces them whatever its values are.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (PNode *n : nodes) {
        double a[3], b[3];
        orv_object_from_id(f.scene(), n->objid)->bounds(a, b);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], a[k]);
            hi[k] = std::max(hi[k], b[k]);
        }
    }
    QVERIFY(std::fabs(lo[1]) < 1e-9);
    // The two limits add up to 0 only if the middle is at 0: -2 and 2 do, 1 and 3 give 4. It is
    // the common box that is centred, so neither triangle has to be centred by itself.
    QVERIFY(std::fabs(lo[0] + hi[0]) < 1e-9);
    QVERIFY(std::fabs(lo[2] + hi[2]) < 1e-9);
    // Both moves undo in one step.
    f.hub->undo->undo();
    QCOMPARE(f.hub->undo->size(), before);
}

// The class with Q_OBJECT is defined in a .cpp, so moc's output has to be included below it.
QTEST_MAIN(TestSceneTree)
#include "test_scene_tree.moc"

// Undo steps applied against the real engine: each restores the state before its edit,
// posts what the pages follow, and records nothing while it applies.
#include "PCameraContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "project/PSceneTreeWidgetItem.h"
#include "scene_fixture.h"
#include "../common/engine_message_log.h"

#include <orv/orvrender.h>

#include <QTreeWidget>

#include <cmath>
#include <functional>

namespace {
// Probes ids 0 to 255 in turn, since ids need not start at 0 or be contiguous. Returns -1 if none
// of them resolves, which the caller has to check before using the id.
int firstObjectId(orvScene *scene)
{
    for (int id = 0; id < 256; ++id)
        if (orv_object_from_id(scene, id))
            return id;
    return -1;
}

// Scales each element by 10000 and rounds to an integer, so 1.00004 and 1.0 both print as 10000.
// Going through an integer also removes negative zero, which would otherwise make two equal
// matrices differ as text.
QString matrixText(const orvMatrix &m)
{
    QStringList parts;
    // Four decimals: a transform undone through its decomposed parts comes back rounded.
    for (double v : m.m)
        parts << QString::number(qRound64(v * 1e4));
    return parts.join(QLatin1Char(' '));
}

QString indent(int depth)
{
    return QString(depth * 2, QLatin1Char(' '));
}

// The mirror tree as text, without deleted nodes: an edit and its undo must give it back.
void describeNodes(const PNode *n, int depth, QStringList &out)
{
    // Returning here leaves out the whole subtree, so children of a deleted node vanish from the
    // text even when their own flag is not set.
    if (n->del)
        return;
    out << QStringLiteral("%1%2 kind %3 hide %4 material %5 world %6 local %7")
               .arg(indent(depth), n->name)
               .arg(n->kind)
               .arg(int(n->hide))
               .arg(n->mat_id)
               .arg(matrixText(n->world), matrixText(n->local));
    for (const PNode *c : n->children)
        describeNodes(c, depth + 1, out);
}

// The engine's hierarchy as text, in list order, without what is flagged deleted.
void describeItems(const orvGroup_item *first, int depth, QStringList &out)
{
    // Siblings are printed in list order and children one level deeper, so a node put back under
    // the right parent but in the wrong place still shows up as a difference.
    for (const orvGroup_item *item = first; item; item = item->next) {
        if (const orvGroup *g = item->group()) {
            if (g->flags & ORV_GROUP_DELETED)
                continue;
            out << QStringLiteral("%1group %2 flags %3 world %4 local %5")
                       .arg(indent(depth), QString::fromUtf8(g->name))
                       .arg(g->flags)
                       .arg(matrixText(g->world), matrixText(g->local));
            describeItems(g->items, depth + 1, out);
        } else if (const orvObject *o = item->object()) {
            if (o->flags & ORV_OBJECT_DELETED)
                continue;
            QStringList materials;
            // An empty slot is kept as "-" so that slot positions count: materials 4, none and 7
            // give "4,-,7". The object's single material is printed only when it has no slots at
            // all.
            for (int k = 0; k < o->material_count; ++k)
                materials << (o->materials[k] ? QString::number(o->materials[k]->id) : QStringLiteral("-"));
            if (o->material_count == 0 && o->material)
                materials << QString::number(o->material->id);
            out << QStringLiteral("%1object %2 hidden %3 materials %4 world %5 local %6")
                       .arg(indent(depth), QString::fromUtf8(o->name))
                       .arg(int((o->flags & ORV_OBJECT_HIDDEN) != 0))
                       .arg(materials.join(QLatin1Char(',')), matrixText(o->transform.world),
                            matrixText(o->transform.local));
            describeItems(o->animations, depth + 1, out);
        } else if (const orvLight *l = item->light()) {
            if (l->flags & ORV_LIGHT_DELETED)
                continue;
            out << QStringLiteral("%1light %2 hidden %3")
                       .arg(indent(depth), QString::fromUtf8(l->name))
                       .arg(int((l->flags & ORV_LIGHT_HIDDEN) != 0));
        } else if (const orvAnimation *a = item->animation()) {
            if (a->flags & ORV_ANIMATION_DELETED)
                continue;
            // An animation may have no name; the empty string keeps a null pointer out of
            // fromUtf8.
            out << QStringLiteral("%1animation %2 hidden %3")
                       .arg(indent(depth), QString::fromUtf8(a->name ? a->name : ""))
                       .arg(int((a->flags & ORV_ANIMATION_HIDDEN) != 0));
        }
    }
}

// Connected through the input context by slot name, given as a string, so renaming a slot here
// compiles but no longer matches the connectAction calls. Each slot appends the action it
// receives, which lets a test check both which actions were posted and how many.
class ActionRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> actions;
    QSize size;
public slots:
    void onElement(PInput::Action a, PUndo_elem *element)
    {
        actions << int(a);
        elements << element;
    }
public:
    QList<PUndo_elem *> elements;
public slots:
    void onAction(PInput::Action a) { actions << int(a); }
    void onSize(PInput::Action a, const QSize &s)
    {
        actions << int(a);
        size = s;
    }
};
} // namespace

class TestUndoApply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void resolutionPostsTheOldSize();
    void environmentRotationComesBack();
    void renderLayerComesBack();
    void animationTimesComeBack_data();
    void animationTimesComeBack();
    void cameraComesBack_data();
    void cameraComesBack();
    void unknownTypesOnlyWarn_data();
    void unknownTypesOnlyWarn();
    void nodeEditsComeBack_data();
    void nodeEditsComeBack();
    void reorganizePutsTheRowBack();
    void materialAssignNamesTheRow();
    void renameRestoresTheRow();

private:
    SceneFixture fixture;
    PUndo *undo() const { return fixture.hub->undo; }
    PSceneModel *model() const { return fixture.hub->sceneModel; }
    PNode *node(const char *name) const
    {
        return model()->topNodes.empty() ? nullptr : model()->topNodes.front()->findByName(QString::fromUtf8(name));
    }
    QStringList state() const;
    void makeRows(QTreeWidget &tree);
    void dropRows();
};

static const int waitMs = 30000 * PRISMEL_TEST_TIME_SCALE;

// Joins the mirror tree and the engine's hierarchy into one list of lines. Comparing two such
// lists checks both sides at once, so an undo that repairs only the mirror, or only the engine, is
// noticed.
QStringList TestUndoApply::state() const
{
    QStringList out;
    for (const PNode *n : model()->topNodes)
        describeNodes(n, 0, out);
    orvRT_api *api = fixture.rc->generalApi;
    // The renderer is running while the tests do, so the hierarchy is walked under the scene lock.
    // Nothing between lock and unlock may return early, or the lock would stay held.
    api->lock_scene();
    if (const orvGroup *root = orv_scene_hierarchy_get(api->get_scene())) {
        out << QStringLiteral("root world %1 local %2").arg(matrixText(root->world), matrixText(root->local));
        describeItems(root->items, 1, out);
    }
    api->unlock_scene();
    return out;
}

// Rows for every node below the top one, as the scene page builds them.
void TestUndoApply::makeRows(QTreeWidget &tree)
{
    PNode *top = model()->topNodes.front();
    auto *topRow = new PSceneTreeWidgetItem(top);
    top->treeItem = topRow;
    tree.addTopLevelItem(topRow);
    std::function<void(PNode *)> add = [&](PNode *n) {
        for (PNode *c : n->children) {
            auto *row = new PSceneTreeWidgetItem(c);
            // The row must be stored before add(c) recurses, because the nested call attaches its
            // rows to n->treeItem.
            c->treeItem = row;
            n->treeItem->addChild(row);
            add(c);
        }
    };
    add(top);
}

// The nodes belong to the model and outlive the tree widget, which is local to a test and deletes
// its rows with it. Tests call this at their end, while the widget still exists, so no node keeps
// a pointer to a deleted row.
void TestUndoApply::dropRows()
{
    std::function<void(PNode *)> drop = [&](PNode *n) {
        n->treeItem = nullptr;
        for (PNode *c : n->children)
            drop(c);
    };
    for (PNode *n : model()->topNodes)
        drop(n);
}

void TestUndoApply::initTestCase()
{
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    // Groups, a chain, a merged pair, a multi-material object, an instance, a light and
    // animations: every kind of node an edit can reach.
    QVERIFY(fixture.load(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/tree.bip")));
    QCOMPARE(fixture.rc->loadStatus, 0);
    model()->rebuild();
    // The later tests fetch these nodes by name and mostly use them unchecked, so a scene lacking
    // one of them stops the run here.
    QVERIFY(node("Pin") && node("Cube") && node("Single") && node("Studio") && node("Copy"));
}

void TestUndoApply::cleanupTestCase()
{
    fixture.stop();
}

// Qt Test runs this before each test function and each data row, so the checks on the stack's size
// and top type start from an empty stack.
void TestUndoApply::init()
{
    undo()->clear();
}

void TestUndoApply::resolutionPostsTheOldSize()
{
    ActionRecorder recorder;
    fixture.hub->inputContext->connectAction(PInput::ChangeResolution, &recorder, "onSize");
    // push returns the element already on the stack, and the caller then fills in the old values.
    // Here 640 by 480 is simply recorded, without changing the resolution first; the undo has to
    // post that size with the action.
    PUndo_elem *e = undo()->push(PUndo::ResolutionChange, -1, nullptr);
    e->width = 640;
    e->height = 480;
    undo()->undo();
    QCOMPARE(recorder.actions, QList<int>{int(PInput::ChangeResolution)});
    QCOMPARE(recorder.size, QSize(640, 480));
    fixture.hub->inputContext->disconnectAction(PInput::ChangeResolution, &recorder, "onSize");
}

void TestUndoApply::environmentRotationComesBack()
{
    const float before = fixture.rc->environmentRotation();
    // Each turn adds to the committed rotation.
    fixture.rc->setEnvironmentRotation(45.0f, false, true);
    QCOMPARE(undo()->topType(), int(PUndo::EnvironmentTransformation));
    fixture.rc->setEnvironmentRotation(60.0f, false, true);
    // The two turns share one undo step. They add up to 45 + 60 = 105 degrees, and the single undo
    // below has to take back all of it, not just the last 60.
    QCOMPARE(undo()->size(), 1);
    // The engine turns the environment between two passes.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(fixture.rc->environmentRotation() - (before + 105.0f)) < 1e-3f, 30000);
    undo()->undo();
    QCOMPARE(undo()->size(), 0);
    // The rotation returns with a delay as well, so it is polled; the stack, in contrast, is
    // already empty when undo returns.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(fixture.rc->environmentRotation() - before) < 1e-3f, 30000);
}

void TestUndoApply::renderLayerComesBack()
{
    orvScene *scene = fixture.rc->generalApi->get_scene();
    const int id = firstObjectId(scene);
    QVERIFY(id >= 0);
    const int before = orv_object_render_layer_get(scene, id);
    PUndo_elem *e = undo()->push(PUndo::RenderLayerChange, -1, nullptr);
    e->objectId = id;
    e->layer = before;
    // The offset of 2 guarantees a layer other than the recorded one, whatever the scene starts
    // with, so the last check cannot pass without the undo.
    orv_object_render_layer_set(scene, id, before + 2);
    QCOMPARE(orv_object_render_layer_get(scene, id), before + 2);
    undo()->undo();
    QCOMPARE(orv_object_render_layer_get(scene, id), before);
}

void TestUndoApply::animationTimesComeBack_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("duration") << int(PUndo::AnimationDuration);
    QTest::newRow("start time") << int(PUndo::AnimationStart);
}

void TestUndoApply::animationTimesComeBack()
{
    QFETCH(int, type);
    // The animation is a local object outside the scene. The undo step reaches it only through the
    // pointer in the element, so it must live until undo has run.
    orvAnimation animation{};
    animation.duration = 4.0f;
    animation.start_time = 1.0f;
    ActionRecorder recorder;
    fixture.hub->inputContext->connectAction(PInput::UndoApplied, &recorder, "onElement");
    PUndo_elem *e = undo()->push(type, -1, nullptr);
    e->animation = &animation;
    // Both types keep their old value in the same field, seconds, and the element's type decides
    // where it goes back.
    e->seconds = type == PUndo::AnimationDuration ? animation.duration : animation.start_time;
    animation.duration = 9.0f;
    animation.start_time = 3.0f;
    undo()->undo();
    // Both times were changed after recording, but only the recorded one may return. For the
    // duration row that means 9 goes back to 4 while the start time stays at 3.
    if (type == PUndo::AnimationDuration) {
        QCOMPARE(animation.duration, 4.0f);
        QCOMPARE(animation.start_time, 3.0f);
    } else {
        QCOMPARE(animation.start_time, 1.0f);
        QCOMPARE(animation.duration, 9.0f);
    }
    QCOMPARE(recorder.actions, QList<int>{int(PInput::UndoApplied)});
    fixture.hub->inputContext->disconnectAction(PInput::UndoApplied, &recorder, "onElement");
}

void TestUndoApply::cameraComesBack_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("camera change") << int(PUndo::CameraChange);
    QTest::newRow("depth of field") << int(PUndo::DepthOfField);
}

// The element holds the whole camera record, and both types are expected to restore position and
// depth of field alike. The last check shows that applying the step did not push a new one.
void TestUndoApply::cameraComesBack()
{
    QFETCH(int, type);
    orvRT_api *api = fixture.rc->generalApi;
    PCameraRecord before{};
    QVERIFY(api->get_camera(nullptr, &before));
    PUndo_elem *e = undo()->push(type, -1, nullptr);
    e->camera = before;
    PCameraRecord moved = before;
    // Position and depth of field are altered together, so a step that restored just one of them
    // would fail in either row.
    moved.position[1] += 2.0f;
    moved.depth_of_field = 1;
    moved.focus_distance = 2.5f;
    fixture.hub->cameraContext->setRecord(moved);
    undo()->undo();
    PCameraRecord after{};
    QVERIFY(api->get_camera(nullptr, &after));
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::fabs(after.position[i] - before.position[i]) < 1e-4f);
    QCOMPARE(after.depth_of_field, before.depth_of_field);
    QCOMPARE(fixture.hub->cameraContext->dofEnabled(), before.depth_of_field != 0);
    QCOMPARE(undo()->size(), 0);
}

void TestUndoApply::unknownTypesOnlyWarn_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("11") << 11;
    QTest::newRow("13") << 13;
    QTest::newRow("40") << 40;
}

void TestUndoApply::unknownTypesOnlyWarn()
{
    QFETCH(int, type);
    EngineMessageLog log;
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    undo()->push(type, -1, nullptr);
    undo()->undo();
    // The previous receiver goes back before the first check. A failing QCOMPARE returns from the
    // function at once, and the engine would be left with a pointer to the local log.
    orv_register_messages_class(previous);
    QCOMPARE(log.count("Unknown undo type?\n"), 1);
    // A step of unknown type is still taken off the stack, so it cannot block the steps below it.
    QCOMPARE(undo()->size(), 0);
}

void TestUndoApply::nodeEditsComeBack_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("6 delete") << int(PUndo::NodeDelete);
    QTest::newRow("7 undelete") << int(PUndo::NodeUndelete);
    QTest::newRow("8 hide") << int(PUndo::NodeHide);
    QTest::newRow("9 show") << int(PUndo::NodeShow);
    QTest::newRow("12 material assign") << int(PUndo::MaterialAssign);
    QTest::newRow("14 node material") << int(PUndo::NodeMaterialAssign);
    QTest::newRow("15 move to ground") << int(PUndo::MoveModel);
    QTest::newRow("16 reset") << int(PUndo::ResetTransform);
    QTest::newRow("17 rename") << int(PUndo::Rename);
    QTest::newRow("22 add animation") << int(PUndo::AddAnimation);
    QTest::newRow("23 paste animation") << int(PUndo::PasteAnimation);
    QTest::newRow("27 rotate") << int(PUndo::Rotate);
    QTest::newRow("28 translate") << int(PUndo::Translate);
    QTest::newRow("29 scale") << int(PUndo::Scale);
    QTest::newRow("31 new group") << int(PUndo::NewGroup);
    QTest::newRow("32 reorganize") << int(PUndo::ReorganizeTree);
}

// Each edit goes through the operation that records it (or, where the recorder is a page,
// is recorded as that page does); one undo gives back the mirror and the engine's
// hierarchy exactly as they were.
void TestUndoApply::nodeEditsComeBack()
{
    QFETCH(int, type);
    PNode *pin = node("Pin"), *cube = node("Cube"), *studio = node("Studio");
    QVERIFY(pin && cube && studio);
    // The opposite state first, for the edits that undo a delete or a hide.
    if (type == PUndo::NodeUndelete)
        pin->remove(false);
    if (type == PUndo::NodeShow)
        studio->hideNode();
    // Discards whatever the preparation above recorded, so the one undo later on meets only the
    // edit under test. The reference state is taken after the preparation too: for the undelete
    // row, "before" is the scene with Pin deleted.
    undo()->clear();
    const QStringList before = state();

    // Records every part of the old transform whichever kind is tested, then changes one of them.
    // The copies into the element have to come before translation and uniform are altered, or the
    // step would hold the new values. Rotate adds 30 to the second angle, Translate moves by 1.5
    // and -0.5 on x and z, and Scale doubles the uniform factor while leaving the per-axis scale
    // alone.
    auto transformEdit = [&](PNode *n, int kind) {
        orvVector scale, rotation, translation;
        float uniform = 1.0f;
        QVERIFY(model()->nodeTransformParts(n, scale, rotation, translation, uniform));
        PUndo_elem *e = undo()->push(kind, -1, n);
        const double r[3] = {rotation.x, rotation.y, rotation.z};
        for (int k = 0; k < 3; ++k) {
            e->rotate[k] = r[k];
            e->translate[k] = translation[k];
            e->scale[k] = scale[k];
        }
        e->factor = uniform;
        double turned[3] = {r[0], r[1] + 30.0, r[2]};
        if (kind == PUndo::Translate)
            translation = orvVector(translation.x + 1.5, translation.y, translation.z - 0.5);
        else if (kind == PUndo::Scale)
            uniform *= 2.0f;
        QVERIFY(model()->setNodeTransform(n, scale, kind == PUndo::Rotate ? turned : r, translation, uniform));
    };

    // The group ties together whatever the edit records until endGroup, so one undo must take all
    // of it back and leave the stack empty, even if an operation pushes more than one element.
    undo()->beginGroup();
    switch (type) {
    case PUndo::NodeDelete:
        pin->remove(false);
        break;
    case PUndo::NodeUndelete:
        pin->undelete();
        break;
    case PUndo::NodeHide:
        studio->hideNode();
        break;
    case PUndo::NodeShow:
        studio->show(false);
        break;
    case PUndo::MaterialAssign:
        // Borrowing the material of Cube guarantees an id that exists in the scene. The row
        // depends on Pin having a different one, otherwise the wait for a changed state would time
        // out.
        QVERIFY(model()->assignMaterial(cube->mat_id, pin->objid, false, false, true, false));
        break;
    case PUndo::NodeMaterialAssign:
        QVERIFY(pin->setMaterialId(cube->mat_id, true, false));
        break;
    case PUndo::MoveModel:
        QVERIFY(model()->moveNodesToGround({cube}, true, true));
        break;
    case PUndo::ResetTransform:
        model()->resetNodeTransforms({node("Copy")});
        break;
    case PUndo::Rename: {
        PUndo_elem *e = undo()->push(PUndo::Rename, -1, pin);
        // toUtf8 returns a temporary that is gone after this statement, so the element needs its
        // own copy of the name. It is taken before setName replaces the old one.
        e->name = qstrdup(pin->name.toUtf8().constData());
        pin->setName(QStringLiteral("Stift"));
        break;
    }
    case PUndo::AddAnimation:
        QVERIFY(cube->createAnimation("rotation", "Spin", true, true));
        break;
    case PUndo::PasteAnimation: {
        PNode *translation = nullptr;
        // The loop has no break, so with several animations under Cube the last one is copied.
        for (PNode *c : cube->children)
            if (c->kind == PNode::Animation)
                translation = c;
        QVERIFY(translation);
        QVERIFY(model()->copyAnimationToClipboard(translation));
        QVERIFY(model()->pasteAnimation(pin, false, false));
        break;
    }
    case PUndo::Rotate:
    case PUndo::Translate:
    case PUndo::Scale:
        transformEdit(cube, type);
        break;
    case PUndo::NewGroup:
        QVERIFY(model()->topNodes.front()->addGroup(QStringLiteral("Parts")));
        break;
    case PUndo::ReorganizeTree: {
        // The scene tree records the old parent and predecessor, then moves.
        PUndo_elem *e = undo()->push(PUndo::ReorganizeTree, -1, pin);
        e->parent = pin->parent;
        e->after = nullptr;
        // A null predecessor stands for the first place under the parent. This check confirms that
        // Pin really is the first child, so the recorded step describes its true position.
        QCOMPARE(pin->parent->children.front(), pin);
        pin->moveTo(node("Single"), cube);
        break;
    }
    }
    undo()->endGroup();
    QCOMPARE(undo()->topType(), type);
    // Some edits reach the engine only between two passes. Waiting for a visible change proves
    // that the edit has arrived; without it, the undo could run first and the final comparison
    // would succeed with nothing tested.
    QTRY_VERIFY_WITH_TIMEOUT(state() != before, waitMs);

    EngineMessageLog log;
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    undo()->undo();
    orv_register_messages_class(previous);
    QCOMPARE(undo()->size(), 0);
    // Without a scene tree a move has no row to look for.
    QCOMPARE(log.count("Could not find: Pin\n"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(state(), before, waitMs);

    // Back to the scene as loaded for the next row.
    if (type == PUndo::NodeUndelete)
        pin->undelete();
    if (type == PUndo::NodeShow)
        studio->show(false);
    undo()->clear();
}

void TestUndoApply::reorganizePutsTheRowBack()
{
    QTreeWidget tree;
    makeRows(tree);
    PNode *pin = node("Pin"), *keep = pin->parent, *single = node("Single"), *cube = node("Cube");
    // The row is remembered by pointer, so the checks below show that the same item returns, not a
    // new one built in its place.
    QTreeWidgetItem *row = pin->treeItem;
    const int keepRows = keep->treeItem->childCount();
    // A drop: recorded, then the node and its row move under "Single" after "Cube".
    PUndo_elem *e = undo()->push(PUndo::ReorganizeTree, -1, pin);
    e->parent = keep;
    e->after = nullptr;
    pin->moveTo(single, cube);
    // removeChild detaches the row without deleting it, which is why the same pointer can be added
    // under the new parent. The test moves it by hand, as moveTo is called on the node alone.
    keep->treeItem->removeChild(row);
    single->treeItem->addChild(row);

    undo()->undo();
    QCOMPARE(pin->parent, keep);
    QCOMPARE(keep->children.front(), pin);
    QCOMPARE(row->parent(), keep->treeItem);
    // The recorded predecessor was null, so the row has to return to index 0, matching the node at
    // the front of its parent's children.
    QCOMPARE(keep->treeItem->indexOfChild(row), 0);
    QCOMPARE(keep->treeItem->childCount(), keepRows);
    QCOMPARE(single->treeItem->indexOfChild(row), -1);

    // Without an old parent there is nowhere to put it back: said, and nothing moves.
    EngineMessageLog log;
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    // Pin is back in its old place by now, so the unchanged parent and row below show that the
    // step without a parent touched neither the mirror nor the widget.
    e = undo()->push(PUndo::ReorganizeTree, -1, pin);
    e->parent = nullptr;
    undo()->undo();
    orv_register_messages_class(previous);
    QCOMPARE(log.count("Could not find: Pin\n"), 1);
    QCOMPARE(pin->parent, keep);
    QCOMPARE(row->parent(), keep->treeItem);
    dropRows();
}

void TestUndoApply::materialAssignNamesTheRow()
{
    QTreeWidget tree;
    makeRows(tree);
    PNode *pin = node("Pin"), *cube = node("Cube");
    const QString before = pin->treeItem->text(1);
    const int material = pin->mat_id;
    QVERIFY(model()->assignMaterial(cube->mat_id, pin->objid, false, false, true, false));
    // Column 1 has to change with the assignment; otherwise finding the old text after the undo
    // would prove nothing.
    QVERIFY(pin->treeItem->text(1) != before);
    ActionRecorder recorder;
    // Connected only after the assignment, so the single action expected below was posted by the
    // undo.
    fixture.hub->inputContext->connectAction(PInput::SceneMaterialsChanged, &recorder, "onAction");
    undo()->undo();
    fixture.hub->inputContext->disconnectAction(PInput::SceneMaterialsChanged, &recorder, "onAction");
    QCOMPARE(pin->mat_id, material);
    QCOMPARE(pin->treeItem->text(1), before);
    QCOMPARE(recorder.actions, QList<int>{int(PInput::SceneMaterialsChanged)});
    dropRows();
}

void TestUndoApply::renameRestoresTheRow()
{
    QTreeWidget tree;
    makeRows(tree);
    PNode *pin = node("Pin");
    PUndo_elem *e = undo()->push(PUndo::Rename, -1, pin);
    e->name = qstrdup("Pin");
    pin->setName(QString::fromUtf8("Stift \xc3\xa4"));
    // The row is selected on purpose: undoing the rename is expected to leave it deselected, which
    // the last check looks for.
    pin->treeItem->setSelected(true);
    QCOMPARE(pin->treeItem->text(0), QString::fromUtf8("Stift \xc3\xa4"));
    undo()->undo();
    QCOMPARE(pin->name, QStringLiteral("Pin"));
    // The engine's own copy of the name is checked next to the mirror and the row, since the undo
    // has to restore all three. Wrapping both sides in QByteArray compares the characters, not the
    // pointers.
    QCOMPARE(QByteArray(orv_object_from_id(fixture.rc->generalApi->get_scene(), pin->objid)->name), QByteArray("Pin"));
    QCOMPARE(pin->treeItem->text(0), QStringLiteral("Pin"));
    QVERIFY(!pin->treeItem->isSelected());
    dropRows();
}

QTEST_MAIN(TestUndoApply)
#include "test_undo_apply.moc"

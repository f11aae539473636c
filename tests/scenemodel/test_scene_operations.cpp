// Cameras and their edit mode, object bounds and placement, template mappings and cloned
// materials, and what a rebuild, a save and a final render do around the engine.
#include "scene_fixture.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "PSelection.h"
#include "engine/orvRT_render_job.h"
#include "material_manager.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "realtime/PMoveTool.h"
#include "timeline/PTimelineContext.h"

#include <cmath>
#include <cstring>

namespace {
// Collects what the input context reports about the Done prompt. The slots are connected by name,
// as "onShow" and "onClosed", so they need Q_OBJECT, and renaming one means changing those strings
// too.
class DoneRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList shown;
    int closed = 0;
public slots:
    void onShow(PInput::Action, const QString &text) { shown << text; }
    void onClosed(PInput::Action) { ++closed; }
};

// Only the position varies between the tests' records. The field of view is fixed at 40, and the
// other fields keep the defaults of PCameraRecord.
PCameraRecord recordAt(float x, float y, float z)
{
    PCameraRecord r;
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    r.field_of_view = 40.0f;
    return r;
}

// Camera positions are floats, hence the wide tolerance of 1e-4; the overload below compares
// double vectors to 1e-9.
bool near(const float *p, float x, float y, float z)
{
    return std::fabs(p[0] - x) < 1e-4f && std::fabs(p[1] - y) < 1e-4f && std::fabs(p[2] - z) < 1e-4f;
}

bool near(const orvVector &v, double x, double y, double z)
{
    return std::fabs(v.x - x) < 1e-9 && std::fabs(v.y - y) < 1e-9 && std::fabs(v.z - z) < 1e-9;
}
} // namespace

// Unlike a suite that shares one scene, init() and cleanup() load and drop the scene around every
// test and every data row, so each starts from the file and the order does not matter. Most tests
// call the model, then f.dispatch() so that the engine applies the change, and then compare the
// node with the engine's record. A new test that reads the engine without that dispatch may see
// the old state.
class TestSceneOperations : public QObject
{
    Q_OBJECT
    SceneFixture f;

    // Returns null when the list has no camera of that name, so a test that goes on to use the
    // node should check it first.
    PNode *camera(const char *name)
    {
        for (PNode *c : f.model->cameraNodes)
            if (c->name == QLatin1String(name))
                return c;
        return nullptr;
    }

private slots:
    void init() { QVERIFY(f.start("tree.bip")); }
    void cleanup()
    {
        // Edit mode ends and the selection is cleared while the model and its nodes still exist;
        // f.stop() has to come last.
        if (f.model->cameraEditing())
            f.model->editCamera(false, false);
        f.hub->configuration->undo_camera_movements = false;
        f.hub->selection->clear(false);
        f.stop();
    }

    void cameraSignals();
    void setCamera_data();
    void setCamera();
    void cameraMovesLeaveOneUndoStep();
    void withoutActiveCamera();
    void editModeRestoresTheLock();
    void reactivateActiveCamera();
    void savedViewKeepsTheActiveCamera();
    void cameraAnimationMovesTheView();
    void ownEnvironment();
    void objectBounds();
    void moveObjectToGround();
    void materialMapping_data();
    void materialMapping();
    void mappingSharesOneCopyPerTarget();
    void mappingFollowsReplacedMaterials();
    void mappingLoadsTemplateMaterials();
    void assignClonedMaterial();
    void changeShaderType();
    void rebuildLetsGoOfTheOldTree();
    void preparationOnlyWhenNeeded();
    void saveCarriesRenderSettings();
    void renderImageWithoutEngine();
};

void TestSceneOperations::cameraSignals()
{
    // The camera pages follow these: a new list, a new active camera.
    QSignalSpy list(f.hub->cameraContext, &PCameraContext::cameraListUpdated);
    QSignalSpy active(f.hub->cameraContext, &PCameraContext::cameraUpdated);
    f.model->rebuildCameraList();
    QCOMPARE(list.count(), 1);
    // Rebuilding the list may announce the active camera as well, so the count starts from here
    // and not from 0.
    const int before = active.count();
    f.model->setActiveCameraNode(camera("Front"), false);
    QCOMPARE(active.count(), before + 1);
    QCOMPARE(f.model->activeCameraNode(), camera("Front"));
}

void TestSceneOperations::setCamera_data()
{
    QTest::addColumn<QString>("cameraName");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("viewMoves");
    QTest::addColumn<bool>("storedMoves");
    // Without a lock the view moves, but the stored "Front" keeps its position, because only edit
    // mode writes a move through to the camera.
    QTest::newRow("named, free to move") << "Front" << false << false << true << false;
    QTest::newRow("named, locked") << "Front" << true << false << false << false;
    // Editing overrides the lock, and the move lands both in the view and in the stored camera.
    QTest::newRow("named, locked, editing") << "Front" << true << true << true << true;
    // The last column always speaks of "Front", which must stay as it was while the free camera is
    // being edited.
    QTest::newRow("free camera, editing") << "Free Camera" << false << true << true << false;
}

void TestSceneOperations::setCamera()
{
    QFETCH(QString, cameraName);
    QFETCH(bool, locked);
    QFETCH(bool, editing);
    QFETCH(bool, viewMoves);
    QFETCH(bool, storedMoves);
    f.hub->configuration->undo_camera_movements = true;
    PNode *node = camera(cameraName.toUtf8().constData());
    QVERIFY(node);
    f.model->setActiveCameraNode(node, true);
    f.dispatch();
    // The lock is set before edit mode starts, because entering edit mode lifts it.
    f.model->setActiveCameraLocked(locked);
    if (editing)
        f.model->editCamera(true, false);
    // Read after all the preparation, so that any later difference comes from setCamera() alone.
    PCameraRecord front{};
    QVERIFY(f.api->get_camera("Front", &front));
    const int before = f.hub->undo->size();

    f.model->setCamera(recordAt(3.0f, 4.0f, 5.0f));
    f.dispatch();
    PCameraRecord view{}, stored{};
    // A null name reads the current view; a camera's name reads what is stored for it.
    QVERIFY(f.api->get_camera(nullptr, &view));
    QVERIFY(f.api->get_camera("Front", &stored));
    QCOMPARE(near(view.position, 3.0f, 4.0f, 5.0f), viewMoves);
    QCOMPARE(near(stored.position, 3.0f, 4.0f, 5.0f), storedMoves);
    if (!storedMoves)
        QVERIFY(near(stored.position, front.position[0], front.position[1], front.position[2]));
    // A move that was refused leaves no step behind.
    QCOMPARE(f.hub->undo->size() - before, viewMoves ? 1 : 0);
}

void TestSceneOperations::cameraMovesLeaveOneUndoStep()
{
    f.hub->configuration->undo_camera_movements = true;
    PCameraRecord start{};
    QVERIFY(f.api->get_camera(nullptr, &start));
    const int before = f.hub->undo->size();
    // Ten moves in a row, each one applied by the engine, must still merge into a single undo
    // step.
    for (int i = 1; i <= 10; ++i) {
        f.model->setCamera(recordAt(float(i), 1.0f, 9.0f));
        f.dispatch();
    }
    QCOMPARE(f.hub->undo->size(), before + 1);
    QCOMPARE(f.hub->undo->topType(), int(PUndo::CameraChange));
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Camera change"));
    // The element holds the view before the first move.
    QVERIFY(near(f.hub->undo->top()->camera.position, start.position[0], start.position[1], start.position[2]));

    // Without the setting nothing is recorded.
    f.hub->undo->clear();
    f.hub->configuration->undo_camera_movements = false;
    f.model->setCamera(recordAt(7.0f, 1.0f, 9.0f));
    QCOMPARE(f.hub->undo->size(), 0);
}

void TestSceneOperations::withoutActiveCamera()
{
    // Dropping the nodes leaves the model with no active camera, while the engine still has a view
    // to compare against.
    f.model->clearNodes();
    QCOMPARE(f.model->activeCameraNode(), nullptr);
    PCameraRecord view{};
    QVERIFY(f.api->get_camera(nullptr, &view));
    f.log.clear();
    f.model->setCamera(recordAt(3.0f, 4.0f, 5.0f));
    f.model->setActiveCameraOwnEnvironment(1);
    f.model->reactivateActiveCamera();
    f.dispatch();
    int warnings = 0;
    // Only an exact match counts, line break included. The comparison adds 1 or 0 to the sum.
    for (const std::string &t : f.log.texts)
        warnings += t == "No active camera\n";
    // Three calls were made but two messages are expected, so one of the calls does nothing
    // without a message.
    QCOMPARE(warnings, 2);
    PCameraRecord after{};
    QVERIFY(f.api->get_camera(nullptr, &after));
    QVERIFY(near(after.position, view.position[0], view.position[1], view.position[2]));
}

void TestSceneOperations::editModeRestoresTheLock()
{
    DoneRecorder done;
    f.hub->inputContext->connectAction(PInput::ShowDone, &done, "onShow");
    f.hub->inputContext->connectAction(PInput::DoneClosed, &done, "onClosed");
    PNode *front = camera("Front");
    f.model->setActiveCameraNode(front, true);
    f.dispatch();
    PCameraContext *cameras = f.hub->cameraContext;
    // Locked beforehand, so that both the release on entering edit mode and the return of the lock
    // on leaving can be seen.
    cameras->setLocked(true);

    f.model->editCamera(true, true);
    QVERIFY(f.model->cameraEditing());
    QVERIFY(!cameras->isLocked());
    QCOMPARE(done.shown, QStringList{"Editing Front camera"});

    // Entering again while editing stores the camera context's view in the camera.
    PCameraRecord edited = cameras->record();
    edited.position[0] = 6.0f;
    edited.position[1] = 2.0f;
    edited.position[2] = 1.0f;
    // The new view goes into the camera context only. The stored camera gets it through the
    // editCamera() call that follows, not through setCamera().
    cameras->setRecord(edited);
    // With false as the second argument no further Done prompt is shown, which is why the list
    // still has one entry at the end.
    f.model->editCamera(true, false);
    f.dispatch();
    PCameraRecord stored{};
    QVERIFY(f.api->get_camera("Front", &stored));
    QVERIFY(near(stored.position, 6.0f, 2.0f, 1.0f));

    // Set by hand, to show that leaving edit mode clears the mark.
    cameras->modified = true;
    f.model->editCamera(false, true);
    QVERIFY(!f.model->cameraEditing());
    QVERIFY(cameras->isLocked());
    QVERIFY(!cameras->modified);
    QCOMPARE(done.closed, 1);
    QCOMPARE(done.shown.size(), 1);
    // The recorder is a local object, so its connections are taken back before it goes out of
    // scope.
    f.hub->inputContext->disconnectAction(PInput::ShowDone, &done, "onShow");
    f.hub->inputContext->disconnectAction(PInput::DoneClosed, &done, "onClosed");
    cameras->setLocked(false);
}

void TestSceneOperations::reactivateActiveCamera()
{
    PNode *front = camera("Front");
    f.model->setActiveCameraNode(front, true);
    f.dispatch();
    PCameraRecord stored{};
    QVERIFY(f.api->get_camera("Front", &stored));
    // Looking around moves the view, not the stored camera; coming back shows it again.
    f.model->setCamera(recordAt(-4.0f, 3.0f, 2.0f));
    f.dispatch();
    PCameraRecord view{};
    QVERIFY(f.api->get_camera(nullptr, &view));
    QVERIFY(near(view.position, -4.0f, 3.0f, 2.0f));
    // Copies the stored camera back into the view, dropping the move made since.
    f.model->reactivateActiveCamera();
    f.dispatch();
    QVERIFY(f.api->get_camera(nullptr, &view));
    QVERIFY(near(view.position, stored.position[0], stored.position[1], stored.position[2]));
}

// A screenshot saves the view as a camera; the camera the user made active stays active, with
// its animations on the timeline, whatever the engine's flags say after the view switched.
void TestSceneOperations::savedViewKeepsTheActiveCamera()
{
    PNode *front = camera("Front");
    QVERIFY(front);
    PNode *orbit = front->createAnimation("orbit", "orbit", false, true);
    QVERIFY(orbit);
    f.model->setActiveCameraNode(front, true);
    f.dispatch();
    QCOMPARE(f.model->activeCameraNode(), front);
    // The node comes from createAnimation(), so the static cast holds. The lambda looks the item
    // up afresh each time, since saving the view may have rebuilt the timeline.
    auto onTimeline = [&] { return f.hub->timelineContext->itemOf(static_cast<PNode_animation *>(orbit)) != nullptr; };
    QVERIFY(onTimeline());

    PNode *saved = f.model->saveViewAsCamera("shot.1");
    f.dispatch();
    QVERIFY(saved);
    QCOMPARE(f.model->activeCameraNode(), front);
    // The engine's flags are checked as well as the model's node: exactly one of these two cameras
    // may be marked active.
    QVERIFY(front->item->camera()->flags & ORV_CAMERA_ACTIVE);
    QVERIFY(!(saved->item->camera()->flags & ORV_CAMERA_ACTIVE));
    QVERIFY(onTimeline());
    // Again, once the engine has applied the switch.
    QVERIFY(f.model->saveViewAsCamera("shot.2"));
    QCOMPARE(f.model->activeCameraNode(), front);
    QVERIFY(onTimeline());
}

// An orbit on the camera the view shows turns the view as the time moves, also on a camera
// that was made from the view and then made active.
void TestSceneOperations::cameraAnimationMovesTheView()
{
    PNode *made = f.model->saveViewAsCamera("Orbiting");
    QVERIFY(made);
    // The orbit moves the view only through the camera being shown, so this camera is made active
    // before the animation is added.
    f.model->setActiveCameraNode(made, true);
    f.dispatch();
    PNode *orbit = made->createAnimation("orbit", "orbit", false, true);
    QVERIFY(orbit);
    // A full turn about the vertical axis over the animation.
    orvAnimation *record = orbit->engineAnimation();
    QVERIFY(record && record->installer && record->data);
    bool turned = false;
    const char *name = nullptr;
    int type = 0, offset = 0, size = 0;
    for (int i = 0; orv_parameter_data(record->installer, i, &name, &type, &offset, &size); ++i)
        if (!std::strcmp(name, "degrees")) {
            // With a full turn of 360 degrees, a quarter of the duration stands for 90 degrees,
            // far enough to tell from the start.
            const float full = 360.0f;
            std::memcpy(static_cast<unsigned char *>(record->data) + offset, &full, sizeof full);
            turned = true;
        }
    // If no parameter is called "degrees", nothing was written and the checks below would test
    // some other motion.
    QVERIFY(turned);
    f.dispatch();
    // Success is returned next to the record because QVERIFY contains a plain return and cannot be
    // used in a lambda that returns a value.
    auto viewAt = [&](float t) {
        f.model->setAnimationTime(t);
        f.dispatch();
        PCameraRecord view{};
        const bool read = f.api->get_camera(nullptr, &view);
        return std::make_pair(read, view);
    };
    const auto [readStart, start] = viewAt(0.0f);
    QVERIFY(readStart);
    const float end = orbit->animationStart() + orbit->animationDuration();
    // A quarter of the way and not the end, because after a full turn the view is back where it
    // began and no motion would show.
    const auto [readQuarter, quarter] = viewAt(orbit->animationStart() + 0.25f * orbit->animationDuration());
    QVERIFY(readQuarter);
    QVERIFY2(!near(quarter.position, start.position[0], start.position[1], start.position[2]),
             qPrintable(QString("%1 %2 %3").arg(quarter.position[0]).arg(quarter.position[1]).arg(quarter.position[2])));
    // The distance to the orbit's centre stays; back at the start the view is where it was.
    const auto [readBack, back] = viewAt(0.0f);
    QVERIFY(readBack);
    QVERIFY(near(back.position, start.position[0], start.position[1], start.position[2]));
    QVERIFY(end > 0.0f);
}

void TestSceneOperations::ownEnvironment()
{
    PNode *front = camera("Front");
    f.model->setActiveCameraNode(front, false);
    orvCamera *c = front->item->camera();
    f.model->setActiveCameraOwnEnvironment(1);
    // The flag is read from the engine's camera, so each change has to be dispatched before the
    // check.
    f.dispatch();
    QVERIFY(c->flags & ORV_CAMERA_OWN_ENVIRONMENT);
    f.model->setActiveCameraOwnEnvironment(0);
    f.dispatch();
    QVERIFY(!(c->flags & ORV_CAMERA_OWN_ENVIRONMENT));
}

void TestSceneOperations::objectBounds()
{
    orvVector lo, hi;
    // "Pin": the unit triangle where it was modelled.
    const int pin = f.node("Pin")->objid;
    QVERIFY(f.model->objectBounds(pin, lo, hi));
    QVERIFY(near(lo, 0, 0, 0) && near(hi, 1, 1, 0));
    // For an object with geometry of its own, both calls give the same box.
    QVERIFY(f.model->objectBoundsOfOwner(pin, lo, hi));
    QVERIFY(near(lo, 0, 0, 0) && near(hi, 1, 1, 0));
    // "Copy": the shared triangle scaled by 2 and moved by 1 along x.
    const int copy = f.node("Copy")->objid;
    QVERIFY(f.model->objectBoundsOfOwner(copy, lo, hi));
    // Along x, 0 * 2 + 1 = 1 and 1 * 2 + 1 = 3; along y there is no shift, so 0 to 2.
    QVERIFY(near(lo, 1, 0, 0) && near(hi, 3, 2, 0));
    // Recognisable values show that a failed call leaves both results untouched.
    lo = hi = {7, 7, 7};
    QVERIFY(!f.model->objectBounds(987654, lo, hi));
    QVERIFY(!f.model->objectBoundsOfOwner(987654, lo, hi));
    QVERIFY(near(lo, 7, 7, 7) && near(hi, 7, 7, 7));
}

void TestSceneOperations::moveObjectToGround()
{
    PNode *pin = f.node("Pin");
    orvMatrix lifted;
    // Raised by 5 first, so that the test can tell whether the old transform is really dropped.
    lifted.translate(0, 5, 0);
    f.model->transformNode(pin, lifted, false);
    f.dispatch();
    orvMatrix world;
    world.translate(2, 0, -3);
    QVERIFY(f.model->moveObjectToGround(pin->objid, world));
    f.dispatch();
    orvMatrix identity;
    identity.make_identity();
    for (int k = 0; k < 16; ++k) {
        // The given matrix replaces the world transform and the local one becomes the identity.
        // Nothing of the lift by 5 remains.
        QCOMPARE(pin->world.m[k], world.m[k]);
        QCOMPARE(pin->local.m[k], identity.m[k]);
    }
    orvVector lo, hi;
    QVERIFY(f.model->objectBounds(pin->objid, lo, hi));
    // The unit triangle shifted by (2, 0, -3): x from 2 to 3, y from 0 to 1, z at -3.
    QVERIFY(near(lo, 2, 0, -3) && near(hi, 3, 1, -3));
    // No such object: nothing changes.
    QVERIFY(f.model->moveObjectToGround(987654, identity));
    QCOMPARE(pin->world.m[12], 2.0);
}

void TestSceneOperations::materialMapping_data()
{
    QTest::addColumn<QString>("pattern");
    // In these rows 2 compares the pattern with material names, 1 with node names, and 3 with
    // both.
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("mapped"); // nodes that get the copy of "Paint"
    // Matching ignores case: "chrome" finds the material "Chrome". The expected names are in
    // sorted order because the test sorts what it finds.
    QTest::newRow("material name") << "chrome" << 2 << QStringList{"Knob", "Pin"};
    // The star matches any ending, so "Steel" is found through each of the three nodes that use
    // it.
    QTest::newRow("material wildcard") << "St*" << 2 << QStringList{"Bolt", "Bolt", "Steel"};
    QTest::newRow("node name, any case") << "KNOB" << 1 << QStringList{"Knob"};
    // A question mark is no wildcard here: the pattern is taken literally and no node has that
    // name. In the next row, "b*" does find both bolts.
    QTest::newRow("node name wildcard") << "B?lt" << 1 << QStringList{};
    QTest::newRow("node wildcard with star") << "b*" << 1 << QStringList{"Bolt", "Bolt"};
    QTest::newRow("no match") << "Glass" << 3 << QStringList{};
}

void TestSceneOperations::materialMapping()
{
    QFETCH(QString, pattern);
    QFETCH(int, flags);
    QFETCH(QStringList, mapped);
    PMaterialTemplate t;
    t.rules.push_back({pattern, QStringLiteral("Paint"), flags});
    const int paint = f.node("Cube")->mat_id;
    std::map<PNode *, int> before;
    // A std::function, because the lambda calls itself by name to walk down the tree.
    std::function<void(PNode *)> note = [&](PNode *n) {
        if (n->kind == PNode::Object)
            before[n] = n->mat_id;
        for (PNode *c : n->children)
            note(c);
    };
    note(f.root());
    const int undoBefore = f.hub->undo->size();
    // The last argument asks for undo recording in one group.
    f.model->applyMaterialMapping(nullptr, t, true);
    f.dispatch();

    QStringList got;
    int copy = -1;
    std::function<void(PNode *)> walk = [&](PNode *n) {
        // count() comes first, since before[n] would insert an entry of 0 for a node not seen
        // earlier.
        if (n->kind == PNode::Object && before.count(n) && n->mat_id != before[n]) {
            got << n->name;
            // All the matched objects must share a single copy. On a failure the macro leaves only
            // this call of walk, but the test is still marked as failed.
            QVERIFY(copy == -1 || copy == n->mat_id);
            copy = n->mat_id;
        }
        for (PNode *c : n->children)
            walk(c);
    };
    walk(f.root());
    got.sort();
    QCOMPARE(got, mapped);
    if (!mapped.isEmpty()) {
        // A copy of the target with a name of its own, marked as the user's edit.
        QVERIFY(copy != paint);
        orvMaterial *m = orv_material_get(f.scene(), copy);
        QVERIFY(m);
        QCOMPARE(QByteArray(m->name), QByteArray("Paint #1"));
        QVERIFY(m->flags & 0x20);
        // Each object adds its own element, for example three for "Bolt", "Bolt" and "Steel", yet
        // the single undo below takes the whole group back.
        QCOMPARE(f.hub->undo->size() - undoBefore, mapped.size());
        f.hub->undo->undo();
        QCOMPARE(f.hub->undo->size(), undoBefore);
    } else {
        QCOMPARE(f.hub->undo->size(), undoBefore);
    }
}

void TestSceneOperations::mappingSharesOneCopyPerTarget()
{
    // Two entries naming the same target: one copy serves both, and a template naming a
    // material the scene lacks changes nothing. The last entry is the catch-all: below a
    // group that matched another entry, the inherited entry wins over it.
    PMaterialTemplate t;
    // The rule matches a node name, and "Single" is a group, so "Cube" gets the target by
    // inheriting it from above.
    t.rules.push_back({QStringLiteral("Single"), QStringLiteral("Steel"), 1});
    t.rules.push_back({QStringLiteral("Chrome"), QStringLiteral("Steel"), 2});
    t.rules.push_back({QStringLiteral("No such material"), QStringLiteral("Nowhere"), 2});
    // "Knob" and "Pin" match this rule too, but their "Chrome" rule must win.
    t.rules.push_back({QStringLiteral("*"), QStringLiteral("Chrome"), 1});
    const int steel = f.node("Bolt")->mat_id;
    f.model->applyMaterialMapping(nullptr, t, false);
    f.dispatch();
    PNode *knob = f.node("Knob"), *pin = f.node("Pin"), *cube = f.node("Cube");
    QVERIFY(knob->mat_id != steel);
    // "Pin" comes in through its material and "Cube" through its group, and both end on the same
    // copy.
    QCOMPARE(pin->mat_id, knob->mat_id);
    QCOMPARE(cube->mat_id, knob->mat_id);
    QCOMPARE(QByteArray(orv_material_get(f.scene(), cube->mat_id)->name), QByteArray("Steel #1"));
    // Everything else takes the catch-all's copy of "Chrome".
    PNode *bolt = f.node("Bolt");
    QVERIFY(bolt->mat_id != steel);
    QCOMPARE(QByteArray(orv_material_get(f.scene(), bolt->mat_id)->name), QByteArray("Chrome #1"));
    // Without one undo group nothing is recorded.
    QCOMPARE(f.hub->undo->size(), 0);
    // The engine carries the assignments.
    QCOMPARE(orv_object_from_id(f.scene(), cube->objid)->material->id, cube->mat_id);
}

void TestSceneOperations::mappingFollowsReplacedMaterials()
{
    // "Pin" was given "Steel" in place of "Chrome": a mapping of "Chrome" still reaches it,
    // and numbered names ("Chrome #1") map as their original.
    PNode *pin = f.node("Pin"), *knob = f.node("Knob");
    const int steel = f.node("Bolt")->mat_id;
    // Replacing the material also leaves a record in the engine of which name stood there before;
    // the mapping below relies on it.
    QVERIFY(f.model->assignMaterial(steel, pin->objid, false, false, false, false));
    // The call makes a numbered copy of the material and returns its id, or -1 when it fails.
    const int chromeCopy = f.model->callApiSlot80(knob->mat_id, 32);
    QVERIFY(chromeCopy != -1);
    QCOMPARE(QByteArray(orv_material_get(f.scene(), chromeCopy)->name), QByteArray("Chrome #1"));
    QVERIFY(f.model->assignMaterial(chromeCopy, knob->objid, false, false, false, false));
    f.dispatch();
    PMaterialTemplate t;
    t.rules.push_back({QStringLiteral("CHROME"), QStringLiteral("Paint"), 2});
    f.model->applyMaterialMapping(nullptr, t, false);
    f.dispatch();
    // The names read from the engine's record are kept in this member. It must be filled here, and
    // empty once the record has been cleared below.
    QVERIFY(!f.model->mappingSourceNames.empty());
    for (PNode *n : {pin, knob})
        QCOMPARE(QByteArray(orv_material_get(f.scene(), n->mat_id)->name), QByteArray("Paint #1"));
    // The record is by name: every user of "Steel" now counts as a replaced "Chrome".
    QCOMPARE(QByteArray(orv_material_get(f.scene(), f.node("Bolt")->mat_id)->name), QByteArray("Paint #1"));
    QVERIFY(f.node("Bolt")->mat_id != steel);

    // Without the engine's record, "Chrome #1" still maps as "Chrome" by its name.
    QVERIFY(f.model->assignMaterial(chromeCopy, knob->objid, false, false, false, false));
    f.dispatch();
    f.api->realtime_renderer()->mappings.free_mapping_lists();
    // The lists are created again at once, so the mapping finds an empty record and not a missing
    // one.
    f.api->realtime_renderer()->mappings.create_mapping_lists();
    f.model->applyMaterialMapping(nullptr, t, false);
    f.dispatch();
    QVERIFY(f.model->mappingSourceNames.empty());
    // "Paint #1" is taken by the first mapping, so this copy gets the next number.
    QCOMPARE(QByteArray(orv_material_get(f.scene(), knob->mat_id)->name), QByteArray("Paint #2"));
}

void TestSceneOperations::mappingLoadsTemplateMaterials()
{
    // A template folder with a material file written from the scene's own "Paint" under a
    // new name: the mapping can name that material.
    QTemporaryDir folder;
    const QByteArray file = QFile::encodeName(folder.filePath(QStringLiteral("Lacquer.mtl")));
    orvMaterial *paint = orv_material_get(f.scene(), f.node("Cube")->mat_id);
    // The names run parallel to the materials passed with them: one name, one material, hence the
    // count of 1.
    const char *names[] = {"Lacquer"};
    QVERIFY(f.api->write_material_file(file.constData(), 0, names, &paint, 1, nullptr, 0));
    // A file of another kind in the same folder, which loading has to pass over.
    QFile notMaterial(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notMaterial.open(QIODevice::WriteOnly));
    notMaterial.write("not a material");
    notMaterial.close();

    PMaterialTemplate t;
    // The template file itself is never written; its path only tells which folder to search for
    // materials.
    t.path = folder.filePath(QStringLiteral("cars.template"));
    t.rules.push_back({QStringLiteral("Pin"), QStringLiteral("Lacquer"), 1});
    // Makes sure that finding "Lacquer" afterwards can only be the work of the mapping.
    QVERIFY(!orv_material_find(f.scene(), "Lacquer", ORV_MATERIALS_ALL));
    f.model->applyMaterialMapping(nullptr, t, false);
    f.dispatch();
    QVERIFY(orv_material_find(f.scene(), "Lacquer", ORV_MATERIALS_ALL));
    // As with materials already in the scene, the object gets a numbered copy and the loaded
    // material stays as it is.
    QCOMPARE(QByteArray(orv_material_get(f.scene(), f.node("Pin")->mat_id)->name), QByteArray("Lacquer #1"));
    // An empty path names no folder, so nothing is loaded and the count is 0.
    QCOMPARE(PMaterialTemplate::loadMaterials(QString(), f.api.get()), 0);
}

void TestSceneOperations::assignClonedMaterial()
{
    PNode *knob = f.node("Knob"), *pin = f.node("Pin"), *cube = f.node("Cube");
    const int chrome = knob->mat_id, paint = cube->mat_id;
    const int before = f.hub->undo->size();
    // Only "Knob" is named, but "Pin" shares its material and has to change with it.
    PNode *n = f.model->assignClonedMaterial(paint, knob->objid, true, true);
    f.dispatch();
    QCOMPARE(n, knob);
    // Every user of "Chrome" takes one new copy of "Paint"; "Paint" itself stays on the cube.
    QVERIFY(knob->mat_id != paint && knob->mat_id != chrome);
    QCOMPARE(pin->mat_id, knob->mat_id);
    QCOMPARE(cube->mat_id, paint);
    orvMaterial *copy = orv_material_get(f.scene(), knob->mat_id);
    QCOMPARE(QByteArray(copy->name), QByteArray("Paint #1"));
    QVERIFY(copy->flags & 0x20);
    // The pointers are equal, so the engine has one copy for both objects and not two alike.
    QCOMPARE(orv_object_from_id(f.scene(), pin->objid)->material, copy);
    QVERIFY(f.hub->undo->size() > before);
    f.hub->undo->undo();
    QCOMPARE(f.hub->undo->size(), before);

    QCOMPARE(f.model->assignClonedMaterial(paint, 987654, true, true), nullptr);
    QCOMPARE(f.model->assignClonedMaterial(-5, knob->objid, true, true), nullptr);
    // Neither refused call may leave an undo step that undoes nothing.
    QCOMPARE(f.hub->undo->size(), before);
}

void TestSceneOperations::changeShaderType()
{
    f.hub->createMaterialManager(f.api.get());
    // The hub keeps a bare pointer, so this takes ownership and frees the manager when the test
    // ends.
    std::unique_ptr<orvMaterial_manager> manager(f.hub->materialManager);
    // Gives an empty name when the material, its shader or the definition is missing, which then
    // matches no expected type.
    auto definitionOf = [&](int id) {
        orvMaterial *m = orv_material_get(f.scene(), id);
        return m && m->shader && m->shader->definition ? QByteArray(m->shader->definition->name) : QByteArray();
    };
    PNode *studio = f.node("Studio");
    std::set<int> inside, changed;
    studio->collectMaterials(inside);
    const int cube = f.node("Cube")->mat_id;
    std::set<int> wasPlastic;
    for (int id : inside)
        if (definitionOf(id) == "orv_plastic")
            wasPlastic.insert(id);
    // The group must hold both plastic and other materials; otherwise one half of the checks below
    // would prove nothing.
    QVERIFY(!wasPlastic.empty() && wasPlastic.size() < inside.size());

    studio->changeShaderType(QStringLiteral("orv_plastic"), changed);
    f.dispatch();
    // Every metal below the group is plastic now and listed; what was plastic is not listed,
    // and the cube outside the group keeps its material.
    for (int id : inside) {
        QCOMPARE(definitionOf(id), QByteArray("orv_plastic"));
        QCOMPARE(changed.count(id) == 1, wasPlastic.count(id) == 0);
    }
    // With the check of each id above, equal sizes rule out any listed material from outside the
    // group.
    QCOMPARE(changed.size(), inside.size() - wasPlastic.size());
    QCOMPARE(changed.count(cube), size_t(0));
    QCOMPARE(definitionOf(cube), QByteArray("orv_plastic"));

    // A type the engine does not know changes nothing.
    std::set<int> none;
    studio->changeShaderType(QStringLiteral("no_such_shader"), none);
    f.dispatch();
    QVERIFY(none.empty());
    for (int id : inside)
        QCOMPARE(definitionOf(id), QByteArray("orv_plastic"));

    // The order matters: rendering stops before the manager is deleted, and the hub's pointer is
    // cleared so that nothing reaches the deleted manager.
    f.api->stop_rendering();
    manager.reset();
    f.hub->materialManager = nullptr;
    f.dispatch();
}

void TestSceneOperations::rebuildLetsGoOfTheOldTree()
{
    // The selection and the move tool both refer to the old tree, so each is given a state that
    // the rebuild must take away.
    f.hub->selection->select(f.node("Pin"), false);
    f.hub->moveTool->mode = PMoveTool::Rotate;
    f.hub->moveTool->handle = 2;
    QSignalSpy cleared(f.hub->selection, &PSelection::nodesClear);
    f.model->rebuild();
    QVERIFY(!f.hub->selection->hasSelection());
    // At least one signal is enough; the rebuild may clear the selection more than once.
    QVERIFY(cleared.count() >= 1);
    QCOMPARE(f.hub->moveTool->mode, int(PMoveTool::Inactive));
    QCOMPARE(f.hub->moveTool->handle, 0);
}

void TestSceneOperations::preparationOnlyWhenNeeded()
{
    orvGroup *rootGroup = orv_scene_hierarchy_get(f.scene());
    QVERIFY(rootGroup);
    orvObject *before = rootGroup->accel;
    // A root that already carries the "auto2" structure is left as it is: no conversion
    // runs, so the engine's mode text stays what it was.
    orvObject built{};
    char name[] = "auto2";
    built.name = name;
    rootGroup->set_accel(&built);
    // A conversion would overwrite this text with "Setup", so the text shows whether one ran.
    orv_mode_set(f.scene(), "marker");
    f.model->rebuild();
    // Copied at once, since the second rebuild changes the mode text. A null mode becomes an empty
    // string.
    const QByteArray untouched(orv_mode_get(f.scene()) ? orv_mode_get(f.scene()) : "");
    QCOMPARE(rootGroup->accel, &built);
    // A structure under another name does not count.
    char other[] = "auto1";
    built.name = other;
    f.model->rebuild();
    const QByteArray converted(orv_mode_get(f.scene()) ? orv_mode_get(f.scene()) : "");
    // Put back before the two texts are compared: a failing QCOMPARE returns at once and would
    // leave the root pointing at a local object.
    rootGroup->set_accel(before);
    QCOMPARE(untouched, QByteArray("marker"));
    QCOMPARE(converted, QByteArray("Setup"));
    QVERIFY(f.root());
}

void TestSceneOperations::saveCarriesRenderSettings()
{
    PRenderContext *rc = f.hub->renderContext;
    QVERIFY(rc);
    orvRT_render_job job;
    // Starting from the engine's own job leaves the width and the height as the only differences.
    QVERIFY(f.api->get_render_job(&job));
    job.width = 1234;
    job.height = 567;
    rc->renderJob = &job;
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("saved.bip")));
    const bool saved = f.model->save(path.constData());
    // The context points at a local job, so the pointer is cleared before any check can leave the
    // function; the result waits in saved until then.
    rc->renderJob = nullptr;
    QVERIFY(saved);
    f.dispatch();
    orvRT_render_job after;
    QVERIFY(f.api->get_render_job(&after));
    // The engine now holds the size set in the context's job, which shows that saving passed it
    // on.
    QCOMPARE(after.width, 1234);
    QCOMPARE(after.height, 567);
}

void TestSceneOperations::renderImageWithoutEngine()
{
    orvRT_render_job job;
    // Without an API the model must report failure and not use the missing engine.
    f.model->setRenderApi(nullptr);
    QVERIFY(!f.model->renderImage(&job));
    // The engine is put back so that the next refusal comes from the job and not from a missing
    // API.
    f.model->setRenderApi(f.api.get());
    // A job the engine refuses (no output) is a failure, never reported as success.
    QVERIFY(!f.model->renderImage(nullptr));
}

QTEST_MAIN(TestSceneOperations)
#include "test_scene_operations.moc"

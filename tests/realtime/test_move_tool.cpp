// The move tool without GL: what a drag does to the nodes through the engine's primary rays
// (the part follows the pointer along the handle's axis, rotation snaps, scale sticks),
// which nodes a start takes, the distances motion converts at, undo per drag, cancel and
// close, and the scene lock around its engine reads.
#include "PContext.h"
#include "PSelection.h"
#include "PUndo.h"
#include "realtime/PMoveTool.h"

#include "move_fixture.h"

#include <QtTest>

#include <cmath>

// Unlike the click mode tests, every test here gets a freshly loaded scene from init(), because
// drags change the engine's objects. The hub and its tool are kept, so their settings are reset by
// hand.
class TestMoveTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void snapAngle_data();
    void snapAngle();
    void stickFactor_data();
    void stickFactor();
    void constrainTranslation_data();
    void constrainTranslation();
    void arrowFollowsPointerAlongItsAxis_data();
    void arrowFollowsPointerAlongItsAxis();
    void localAxesMoveAlongTheNodesOwnAxis();
    void shiftRotationSnapsFrom7point5Degrees();
    void negativeStickShrinksByInverse();
    void startDistances();
    void groupWithSelectedChildMovesGroup();
    void twoTargetsStartGlobal();
    void altAlwaysNavigates();
    void cancelReturnsToStartOfTool();
    void twoDragsUndoInTwoSteps();
    void closingClearsSelection();
    void frameUpdateReadsUnderSceneLock();

private:
    // One whole drag of the active handle from `from` by `by` pixels.
    void drag(int handle, QPoint from, QPoint by, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QPoint pixelOfCentre(PNode *n);
    // Reads the matrix the engine holds, as opposed to PNode::world, so that tests can check that
    // the two agree.
    orvMatrix engineWorld(PNode *n);

    MoveFixture f;
    // Belongs to the hub and is fetched once. The hub is a single instance that outlives stop()
    // and start(), so the pointer stays usable after each reload.
    PMoveTool *tool = nullptr;
};

void TestMoveTool::initTestCase()
{
    QVERIFY(f.start());
    tool = f.hub->moveTool;
    const QSize size = f.imageSize();
    // The drags below move by tens of pixels and one circles at a radius of 100, so a tiny image
    // would leave them no room.
    QVERIFY(size.width() > 100 && size.height() > 100);
    // With the viewport as large as the rendered image, a mouse position and an image pixel are
    // the same thing, and pixelOf() results can be used as mouse positions.
    tool->setViewportSize(size.width(), size.height());
}

void TestMoveTool::cleanupTestCase()
{
    f.stop();
}

void TestMoveTool::init()
{
    // Every test starts from the scene file: moves stay in the engine otherwise.
    f.stop();
    QVERIFY(f.start());
    // Undo entries from an earlier test belong to nodes of a scene that has just been thrown away.
    f.hub->undo->clear();
    // A start with several targets switches this on, and it would carry over into the next test.
    tool->globalAxes = false;
}

void TestMoveTool::cleanup()
{
    // Qt Test calls cleanup() after a failed test as well, so a drag or mode that was cut short
    // does not reach the next one.
    tool->close();
    tool->textureMode = false;
}

QPoint TestMoveTool::pixelOfCentre(PNode *n)
{
    const orvVector c = f.centreOf(n);
    const double world[3] = {c.x, c.y, c.z};
    return f.pixelOf(world).toPoint();
}

// Moves reach the engine as queued commands, so the result is current only after f.dispatch(). An
// object the engine does not know gives a default matrix.
orvMatrix TestMoveTool::engineWorld(PNode *n)
{
    orvObject *o = orv_object_from_id(f.api->get_scene(), n->objid);
    return o ? o->transform.world : orvMatrix();
}

// Goes by way of the halfway point, so a drag has to come out right over more than one move event.
// A failed QVERIFY in here leaves only this helper; the calling test carries on.
void TestMoveTool::drag(int handle, QPoint from, QPoint by, Qt::KeyboardModifiers modifiers)
{
    tool->updateFrame();
    QVERIFY(tool->beginDrag(handle, from));
    QVERIFY(f.hub->dragInProgress);
    QVERIFY(tool->mouseMove(from + by / 2, Qt::LeftButton, modifiers));
    QVERIFY(tool->mouseMove(from + by, Qt::LeftButton, modifiers));
    QVERIFY(tool->mouseRelease(from + by, Qt::NoButton, modifiers));
    QVERIFY(!f.hub->dragInProgress);
    // Zero means that no handle is held, so the release has let go of it.
    QCOMPARE(tool->handle, 0);
    // Hands the queued transforms to the engine; without it, engineWorld() would still return the
    // old matrix.
    f.dispatch();
}

void TestMoveTool::snapAngle_data()
{
    // Angles round to the nearest multiple of 15, with an exact half going up: 7.5 / 15 = 0.5
    // gives 15, and 22.6 / 15 = 1.51 gives 30.
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("snapped");
    QTest::newRow("below half a step") << 7.4 << 0.0;
    QTest::newRow("half a step") << 7.5 << 15.0;
    QTest::newRow("second step") << 22.6 << 30.0;
    QTest::newRow("negative") << -7.6 << -15.0;
    // Negative angles mirror the positive ones. QCOMPARE has no tolerance around an expected 0, so
    // the result must be exactly zero.
    QTest::newRow("negative below half") << -7.4 << 0.0;
}

void TestMoveTool::snapAngle()
{
    QFETCH(double, angle);
    QFETCH(double, snapped);
    QCOMPARE(PMoveTool::snapAngle(angle), snapped);
}

void TestMoveTool::stickFactor_data()
{
    QTest::addColumn<double>("d");
    QTest::addColumn<bool>("shrink");
    QTest::addColumn<double>("factor");
    // No motion has to give 1; a factor of 0 would flatten the part as soon as its handle is
    // touched.
    QTest::newRow("no motion") << 0.0 << false << 1.0;
    QTest::newRow("grow") << 2.0 << false << 2.0;
    QTest::newRow("shrink is the inverse") << -2.0 << true << 0.5;
    // The plain inverse would be 1e-9. The lower limit keeps the scale above zero, so the matrix
    // can still be inverted.
    QTest::newRow("far shrink stops at 1e-5") << -1e9 << true << 1e-5;
}

void TestMoveTool::stickFactor()
{
    QFETCH(double, d);
    QFETCH(bool, shrink);
    QFETCH(double, factor);
    QVERIFY(std::fabs(PMoveTool::stickFactor(d, shrink) - factor) < 1e-12);
}

void TestMoveTool::constrainTranslation_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::newRow("X arrow") << int(PMoveTool::XArrow) << 1.0 << 0.0 << 0.0;
    QTest::newRow("Y arrow") << int(PMoveTool::YArrow) << 0.0 << 2.0 << 0.0;
    QTest::newRow("Z arrow") << int(PMoveTool::ZArrow) << 0.0 << 0.0 << 3.0;
    // The disc moves the part in the X-Z plane: of (1, 2, 3) it keeps 1 and 3 and drops the 2.
    QTest::newRow("X-Z disc") << int(PMoveTool::PlaneDisc) << 1.0 << 0.0 << 3.0;
}

void TestMoveTool::constrainTranslation()
{
    QFETCH(int, handle);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    // The three components differ, so a swapped or wrongly kept axis cannot go unnoticed.
    const orvVector d = PMoveTool::constrainTranslation(handle, orvVector(1, 2, 3));
    QCOMPARE(d.x, x);
    QCOMPARE(d.y, y);
    QCOMPARE(d.z, z);
}

void TestMoveTool::arrowFollowsPointerAlongItsAxis_data()
{
    QTest::addColumn<int>("handle");
    QTest::newRow("X arrow") << int(PMoveTool::XArrow);
    QTest::newRow("X-Z disc") << int(PMoveTool::PlaneDisc);
}

void TestMoveTool::arrowFollowsPointerAlongItsAxis()
{
    QFETCH(int, handle);
    PNode *left = f.node("Left");
    QVERIFY(left);
    f.hub->selection->select(left, false);
    tool->moveSelection();
    QCOMPARE(tool->mode, int(PMoveTool::Translate));
    QCOMPARE(tool->node, left);
    const orvVector before = f.centreOf(left);
    const QPoint p = pixelOfCentre(left);
    // The 24 pixels sideways should move the part; the 18 vertical ones test that motion off the
    // handle's axis or plane is dropped.
    drag(handle, p, QPoint(24, 18));
    const orvVector after = f.centreOf(left);
    // Upward pointer motion never lifts the part off its axis or plane.
    QCOMPARE(after.y, before.y);
    // Checked for the arrow only, because the disc is free to move the part in depth.
    if (handle == PMoveTool::XArrow)
        QCOMPARE(after.z, before.z);
    QVERIFY(after.x > before.x);
    // The part stays under the pointer along X: its centre lands 24 pixels to the right.
    const double world[3] = {after.x, after.y, after.z};
    QVERIFY2(std::fabs(f.pixelOf(world).x() - (p.x() + 24)) < 1.5, qPrintable(QString::number(f.pixelOf(world).x())));
    // The engine's own object moved with the node.
    QVERIFY(std::fabs(engineWorld(left)[12] - (after.x - before.x)) < 1e-9);
}

void TestMoveTool::localAxesMoveAlongTheNodesOwnAxis()
{
    PNode *solo = f.node("Solo");
    orvMatrix turn;
    turn.rotate_deg(0, 90, 0); // local X becomes world -Z or +Z; the centre stays on the Y axis
    f.model->transformNode(solo, turn, false);
    // The engine has to know about the turn before the drag starts.
    f.dispatch();
    const orvVector before = f.centreOf(solo);
    f.hub->selection->select(solo, false);
    tool->moveSelection();
    tool->setGlobalAxes(false);
    drag(PMoveTool::XArrow, pixelOfCentre(solo), QPoint(30, 0));
    orvVector after = f.centreOf(solo);
    // Local X now points along world Z, so a sideways drag moves the box in depth. A tolerance is
    // needed because a turn by 90 degrees leaves tiny remainders in the matrix.
    QVERIFY(std::fabs(after.x - before.x) < 1e-6);
    QCOMPARE(after.y, before.y);

    tool->setGlobalAxes(true);
    // The same gesture, but the start pixel is worked out again since the first drag moved the
    // box. Positions are compared with the end of that drag, not with the start of the test.
    drag(PMoveTool::XArrow, pixelOfCentre(solo), QPoint(30, 0));
    const orvVector global = f.centreOf(solo);
    QVERIFY(global.x - after.x > 0.1);
    QVERIFY(std::fabs(global.z - after.z) < 1e-6);
}

void TestMoveTool::shiftRotationSnapsFrom7point5Degrees()
{
    PNode *solo = f.node("Solo");
    f.hub->selection->select(solo, false);
    tool->moveSelection();
    tool->setRotateMode();
    tool->updateFrame();
    const QPoint c = pixelOfCentre(solo);
    // What a paint of the gizmo leaves behind: the centre's pixel and the view ray to it.
    tool->centrePixel[0] = c.x();
    tool->centrePixel[1] = c.y();
    tool->centrePixelValid = true;
    const orvVector centre = f.centreOf(solo);
    // The vector from the camera at (0, 0, 10) to the centre, which is why only Z has 10 taken
    // off.
    tool->viewToCentre[0] = float(centre.x);
    tool->viewToCentre[1] = float(centre.y);
    tool->viewToCentre[2] = float(centre.z - 10.0);
    const orvMatrix start = solo->world;
    const QPoint press = c + QPoint(100, 0);
    QVERIFY(tool->beginDrag(PMoveTool::ZRing, press));
    // Gives the pixel on a circle of radius 100 around the centre, with 0 degrees at the press
    // point. Rounding shifts the angle slightly: 7 degrees becomes (99, 12), or 6.9, and 8.5
    // becomes (99, 15), or 8.6, so the two stay on either side of 7.5.
    auto at = [&](double degrees) {
        const double a = degrees * M_PI / 180.0;
        return c + QPoint(int(std::lround(100 * std::cos(a))), int(std::lround(100 * std::sin(a))));
    };
    QVERIFY(tool->mouseMove(at(7.0), Qt::LeftButton, Qt::ShiftModifier));
    // Below half a step the snapped angle is 0, and the node must have exactly its starting
    // matrix.
    QCOMPARE(solo->world, start);
    QVERIFY(tool->mouseMove(at(8.5), Qt::LeftButton, Qt::ShiftModifier));
    QVERIFY(tool->mouseRelease(at(8.5), Qt::NoButton, Qt::ShiftModifier));
    // The first three elements are the image of the local X axis. The box starts unturned, so that
    // axis gives the rotation about Z. The check takes the absolute value and accepts either
    // direction.
    const double turned = std::atan2(solo->world[1], solo->world[0]) * 180.0 / M_PI;
    QVERIFY2(std::fabs(std::fabs(turned) - 15.0) < 1e-6, qPrintable(QString::number(turned)));
    // About the part's own centre: the centre stays where it was.
    f.dispatch();
    const orvVector after = f.centreOf(solo);
    QVERIFY(std::fabs(after.x - centre.x) < 1e-6 && std::fabs(after.y - centre.y) < 1e-6);
}

void TestMoveTool::negativeStickShrinksByInverse()
{
    PNode *solo = f.node("Solo");
    f.hub->selection->select(solo, false);
    tool->moveSelection();
    tool->setScaleMode();
    const QPoint c = pixelOfCentre(solo);
    drag(PMoveTool::XStick, c, QPoint(40, 0));
    // The length of the local X axis in world space, which is the scale along X.
    const double grown = std::hypot(solo->world[0], solo->world[1], solo->world[2]);
    QVERIFY(grown > 1.0);
    // The Y axis keeps length 1, so the stick scales along its own axis and not evenly.
    QCOMPARE(std::hypot(solo->world[4], solo->world[5], solo->world[6]), 1.0);
    tool->cancel();
    f.dispatch();

    // cancel() ended the tool, so the node has to be selected and the mode set again. The pixel c
    // is still right because the box is back where it was.
    f.hub->selection->select(solo, false);
    tool->moveSelection();
    tool->setScaleMode();
    drag(PMoveTool::XStick, c, QPoint(-40, 0));
    const double shrunk = std::hypot(solo->world[0], solo->world[1], solo->world[2]);
    // Equal drags in opposite directions must give factors whose product is 1; growth by 1.25 has
    // to be matched by shrinking to 0.8.
    QVERIFY2(std::fabs(shrunk * grown - 1.0) < 1e-3, qPrintable(QString("%1 %2").arg(grown).arg(shrunk)));
}

// The distance decides how far one pixel of motion moves the part. A start from the selection
// measures to the box centre, here sqrt(2 * 2 + 10 * 10), about 10.2; a start by picking measures
// to the surface that was hit.
void TestMoveTool::startDistances()
{
    PNode *right = f.node("Right");
    f.hub->selection->select(right, false);
    tool->moveSelection();
    // From the camera at (0, 0, 10) to the box centre at (2, 0, 0).
    QVERIFY(std::fabs(tool->cameraDistance - std::sqrt(104.0)) < 1e-4);
    tool->close();

    const QPoint p = pixelOfCentre(right);
    tool->startAtPick(p);
    QCOMPARE(tool->node, right);
    QVERIFY(tool->startedByPick);
    // The hit is rebuilt as origin plus direction times distance, which tests the distance without
    // assuming where on the face the ray lands.
    double o[3], d[3];
    QVERIFY(f.api->get_primary_ray(p.x(), p.y(), o, d));
    // The hit lies on the box's front face, z = 0.5.
    QVERIFY(std::fabs(o[2] + d[2] * tool->cameraDistance - 0.5) < 1e-2);
    // A frame update must keep the distance of the pick and not replace it with the one to the
    // centre.
    tool->updateFrame();
    QVERIFY(std::fabs(o[2] + d[2] * tool->cameraDistance - 0.5) < 1e-2);
    tool->close();

    // A pick that hits nothing must not start the tool.
    tool->startAtPick(QPoint(1, 1));
    QCOMPARE(tool->mode, int(PMoveTool::Inactive));

    tool->moveTexture(right->objid, 0, false);
    QVERIFY(tool->textureMode);
    // A texture start uses the fixed distance 5 instead of one measured to the object.
    QCOMPARE(tool->cameraDistance, 5.0f);
    tool->close();
    tool->textureMode = false;
}

void TestMoveTool::groupWithSelectedChildMovesGroup()
{
    PNode *pair = f.node("Pair");
    PNode *left = f.node("Left");
    QVERIFY(pair && left && left->parent == pair);
    // Passing false adds to the selection, so after both calls the child and its group are
    // selected.
    f.hub->selection->select(left, false);
    f.hub->selection->select(pair, false);
    tool->moveSelection();
    // The child is dropped as a target because it already moves with its group; kept, it would
    // move twice.
    QVERIFY(!tool->multi);
    QCOMPARE(tool->node, pair);
}

void TestMoveTool::twoTargetsStartGlobal()
{
    f.hub->selection->select(f.node("Left"), false);
    f.hub->selection->select(f.node("Solo"), false);
    // Set to false on purpose, so that the check below proves that the start switched it on.
    tool->globalAxes = false;
    tool->moveSelection();
    QVERIFY(tool->multi);
    QVERIFY(tool->globalAxes);
    QCOMPARE(tool->mode, int(PMoveTool::Translate));
    QCOMPARE(int(tool->nodes.size()), 2);
    // The gizmo sits in the middle of both boxes.
    QVERIFY(std::fabs(tool->worldCentre[0] + 1.0) < 1e-9);
    // The midpoint of Left at (-2, 0, 0) and Solo at (0, 2, 0) has X = -1 and Y = 1.
    QVERIFY(std::fabs(tool->worldCentre[1] - 1.0) < 1e-9);
}

void TestMoveTool::altAlwaysNavigates()
{
    PNode *left = f.node("Left");
    f.hub->selection->select(left, false);
    tool->moveSelection();
    QVERIFY(!tool->mousePress(pixelOfCentre(left), Qt::LeftButton, Qt::AltModifier));
    const orvMatrix start = left->world;
    // Starts the drag directly, so the Alt events below meet a drag in progress. They must be
    // refused, leaving them to navigation, and must not move the node.
    QVERIFY(tool->beginDrag(PMoveTool::XArrow, pixelOfCentre(left)));
    QVERIFY(!tool->mouseMove(pixelOfCentre(left) + QPoint(30, 0), Qt::LeftButton, Qt::AltModifier));
    QVERIFY(!tool->mouseRelease(pixelOfCentre(left) + QPoint(30, 0), Qt::NoButton, Qt::AltModifier));
    QCOMPARE(left->world, start);
}

void TestMoveTool::cancelReturnsToStartOfTool()
{
    PNode *left = f.node("Left");
    PNode *solo = f.node("Solo");
    const orvMatrix leftStart = left->world, soloStart = solo->world, engineStart = engineWorld(left);
    f.hub->selection->select(left, false);
    f.hub->selection->select(solo, false);
    tool->moveSelection();
    drag(PMoveTool::XArrow, pixelOfCentre(left), QPoint(20, 0));
    // The second drag uses another axis, so returning only to the start of the last drag would
    // leave an offset in X and fail. The pixel is worked out anew because Left has moved.
    drag(PMoveTool::YArrow, pixelOfCentre(left), QPoint(0, -20));
    QVERIFY(left->world != leftStart);
    QVERIFY(solo->world != soloStart);
    tool->cancel();
    f.dispatch();
    QCOMPARE(tool->mode, int(PMoveTool::Inactive));
    // Compared with a tolerance, since a matrix that was moved and brought back may differ in its
    // last digits.
    for (int i = 0; i < 16; ++i) {
        QVERIFY(std::fabs(left->world[i] - leftStart[i]) < 1e-9);
        QVERIFY(std::fabs(solo->world[i] - soloStart[i]) < 1e-9);
        QVERIFY(std::fabs(engineWorld(left)[i] - engineStart[i]) < 1e-9);
    }
    // The drags stay undoable.
    QCOMPARE(f.hub->undo->topType(), int(PUndo::MoveModel));
}

void TestMoveTool::twoDragsUndoInTwoSteps()
{
    PNode *left = f.node("Left");
    // Left sits inside a group, so its world and local matrices are stored separately and undo has
    // to restore both.
    const orvMatrix start = left->world, startLocal = left->local;
    f.hub->selection->select(left, false);
    tool->moveSelection();
    drag(PMoveTool::XArrow, pixelOfCentre(left), QPoint(20, 0));
    const orvMatrix afterFirst = left->world, afterFirstLocal = left->local, engineFirst = engineWorld(left);
    drag(PMoveTool::XArrow, pixelOfCentre(left), QPoint(20, 0));
    // Element 12 is the X translation. This makes sure the second drag moved the part; otherwise
    // the first undo would prove nothing.
    QVERIFY(left->world[12] > afterFirst[12]);
    tool->close();

    // One undo takes back one whole drag, however many move events it had: drag() sends two.
    f.hub->undo->undo();
    f.dispatch();
    for (int i = 0; i < 16; ++i) {
        QVERIFY(std::fabs(left->world[i] - afterFirst[i]) < 1e-9);
        QVERIFY(std::fabs(left->local[i] - afterFirstLocal[i]) < 1e-9);
        QVERIFY(std::fabs(engineWorld(left)[i] - engineFirst[i]) < 1e-9);
    }
    f.hub->undo->undo();
    f.dispatch();
    for (int i = 0; i < 16; ++i) {
        QVERIFY(std::fabs(left->world[i] - start[i]) < 1e-9);
        QVERIFY(std::fabs(left->local[i] - startLocal[i]) < 1e-9);
        QVERIFY(std::fabs(engineWorld(left)[i] - start[i]) < 1e-9);
    }
}

void TestMoveTool::closingClearsSelection()
{
    f.hub->selection->select(f.node("Solo"), false);
    tool->moveSelection();
    QVERIFY(tool->mode != PMoveTool::Inactive);
    tool->close();
    QCOMPARE(tool->mode, int(PMoveTool::Inactive));
    // Closing by code empties the selection in the same way as the panel's Done button.
    QVERIFY(!f.hub->selection->hasSelection());
}

void TestMoveTool::frameUpdateReadsUnderSceneLock()
{
    f.hub->selection->select(f.node("Solo"), false);
    tool->moveSelection();
    // The counters are zeroed after the start, because selecting and starting may use the scene
    // too and only the frame update is measured.
    f.api->unlockedSceneReads = 0;
    f.api->locks = 0;
    tool->updateFrame();
    QCOMPARE(f.api->unlockedSceneReads, 0);
    // One lock has to cover the whole update. Several short ones would let the scene change
    // between two reads of the same frame.
    QCOMPARE(f.api->locks, 1);
    // Back to zero, so the lock was released as often as it was taken.
    QCOMPARE(f.api->lockDepth, 0);
}

QTEST_MAIN(TestMoveTool)
#include "test_move_tool.moc"

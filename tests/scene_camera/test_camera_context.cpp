// The camera context on the real engine: drags, the stepped orbit, the wheel and the lens,
// the standard views, six-axis navigation, its undo steps and the cameras a scene starts
// with. Values are those the camera geometry gives, not what the code happened to produce.
#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "scene_fixture.h"
#include "../common/engine_message_log.h"
#include "../common/view_framing.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

// Positions and directions are computed in double here, but the record stores floats. Checks on
// values read back from a record therefore need tolerances around 1e-4 rather than exact equality.
// The orbit point is left as the braces initialise it; toTarget or levelRecord sets it afterwards.
PCameraRecord makeRecord(orvVector position, orvVector direction, orvVector up, float fov)
{
    PCameraRecord r{};
    for (int i = 0; i < 3; ++i) {
        r.position[i] = float(position[i]);
        r.direction[i] = float(direction[i]);
        r.up[i] = float(up[i]);
    }
    r.field_of_view = fov;
    return r;
}

// Sets the orbit point and raises target_set with it, so the two change together. The record's
// direction is left alone, so the point may lie off the view axis, as it does in the "bottle
// panned" rows.
void toTarget(PCameraRecord &r, const orvVector &target)
{
    r.target[0] = float(target.x);
    r.target[1] = float(target.y);
    r.target[2] = float(target.z);
    r.target_set = 1;
}

// Level, 10 units from the origin on +z, looking at it.
PCameraRecord levelRecord(double height = 1.0)
{
    PCameraRecord r = makeRecord({0.0, height, 10.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 40.0f);
    // The orbit point rises with the camera, which keeps the view horizontal and the distance at
    // 10. With height 0.2 the camera is at (0, 0.2, 10) and turns around (0, 0.2, 0).
    r.target[1] = float(height);
    r.target_set = 1;
    return r;
}

// Compares the straight-line distance with an inclusive tolerance. A NaN component makes the
// result false.
bool near(const orvVector &a, const orvVector &b, double tolerance)
{
    return (a - b).length() <= tolerance;
}

QByteArray describe(const orvVector &v)
{
    return QByteArray::number(v.x) + " " + QByteArray::number(v.y) + " " + QByteArray::number(v.z);
}
} // namespace

class TestCameraContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void firstMoveReanchors_data();
    void firstMoveReanchors();
    void stayAboveGroundRefusesMoves_data();
    void stayAboveGroundRefusesMoves();
    void steppedOrbitTurnsInTenDegrees();
    void steppedOrbitKeepsInclinationInBounds();
    void dragZoomStaysWithinFocalBounds();
    void wheelZoomStopsAtSmallestFocalLength();
    void focalLengthAndFieldOfView();
    void azimuthCrossesTheBackWithoutJump_data();
    void azimuthCrossesTheBackWithoutJump();
    void navigateAtHalfSensitivity();
    void lockedOrPausedCameraIgnoresDrags();
    void cameraMovesUndoOnlyWithTheOption_data();
    void cameraMovesUndoOnlyWithTheOption();
    void undoRestoresTheCameraBeforeTheDrag();
    void depthOfFieldAlwaysRecorded();
    void startupSceneStartsAtLastActive();
    void startupViewShowsTheWholeProduct_data();
    void startupViewShowsTheWholeProduct();
    void fitBoxShowsTheWholeBox_data();
    void fitBoxShowsTheWholeBox();
    void topViewOfUnitCube();
    void sceneCameraAdopted_data();
    void sceneCameraAdopted();
    void savedViewComesBackAndReset();
    void lookAtNodeOrbitsItsCentre();
    void lockAndOwnEnvironmentReachTheActiveCamera();

private:
    PCameraContext *camera() const { return fixture.hub->cameraContext; }
    // Asks the engine itself, not the camera context, and compares the position alone. A failed
    // get_camera gives false, so the function can be polled with QTRY_VERIFY until the engine has
    // caught up.
    bool engineCameraAt(const orvVector &p) const
    {
        PCameraRecord engine{};
        return fixture.rc->generalApi->get_camera(nullptr, &engine) &&
               near(orvVector{engine.position[0], engine.position[1], engine.position[2]}, p, 1e-4);
    }
    // A fresh engine, as opening a scene file makes one.
    bool loadFresh(const QString &file)
    {
        // The old engine goes first, then a new one is made and the file is loaded into it. True
        // means that an outcome arrived in time, not that the scene is good, so callers check
        // loadStatus as well.
        fixture.rc->shutdownApi();
        return fixture.rc->initGeneralApi() && fixture.load(file);
    }
    SceneFixture fixture;
};

void TestCameraContext::initTestCase()
{
    // The order matters: prepare() writes the program path that start() hands to the render
    // context, and makes the program folder current so that the bare scene name below resolves.
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(fixture.rc->loadStatus, 0);
}

void TestCameraContext::cleanupTestCase()
{
    // Also works when the set-up stopped early: with no render context the shutdown is skipped,
    // and deleting a null hub does nothing.
    fixture.stop();
}

void TestCameraContext::init()
{
    // Runs before each test row. A failed check returns from its test at once and can leave a drag
    // open or the pause on, so both are cleared here. The lock and the ground limit are not reset
    // here; the tests that turn them on turn them off themselves.
    if (camera()->isDragging())
        camera()->endDrag();
    fixture.rc->paused = false;
    fixture.hub->configuration->undo_camera_movements = false;
    // The undo tests count steps from zero, so nothing may remain from the row before.
    fixture.hub->undo->clear();
    camera()->setRotationSteps(false, false, 0, 0);
    // The expected pan, orbit and navigation values divide by 1024 and 768. The fitBox rows set
    // other sizes, so the size is put back for each row.
    camera()->setReferenceSize(1024, 768);
    camera()->setRecord(levelRecord());
}

void TestCameraContext::firstMoveReanchors_data()
{
    // The two rows bracket the limit for the first move of a drag: 20 pixels count as a movement,
    // 40 are taken as a new starting point. Other tests keep their first move short for this
    // reason.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("moves");
    QTest::newRow("40 px: re-anchored") << 40 << false;
    QTest::newRow("20 px: kept") << 20 << true;
}

void TestCameraContext::firstMoveReanchors()
{
    QFETCH(int, offset);
    QFETCH(bool, moves);
    const orvVector before = camera()->position();
    camera()->beginDrag(300, 300);
    // This is the first move after beginDrag, the one that may be swallowed. Mode 2 pans.
    camera()->mouseMove(300 + offset, 300, 2);
    const orvVector during = camera()->position();
    camera()->endDrag();
    // The same comparison serves both rows: the camera must have moved in the 20 pixel row and
    // must stand still in the 40 pixel row.
    QCOMPARE(!near(before, during, 1e-6), moves);
    if (moves) {
        // Pan: dx · fx · distance · tan(fov / 2) to the left of the view.
        const double expected = 20.0 / 1024.0 * 10.0 * std::tan(20.0 * pi / 180.0);
        QVERIFY2(near(during, before + orvVector{-expected, 0.0, 0.0}, 1e-4), describe(during));
    }
}

void TestCameraContext::stayAboveGroundRefusesMoves_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    // The camera starts 0.2 above the ground at distance 10 from an orbit point of the same
    // height. Sinking by more than asin(0.2 / 10), about 1.15°, already takes it below zero, so
    // even the small orbit row has to be refused.
    QTest::newRow("pan down") << 2 << 0 << -3000;
    QTest::newRow("orbit a little under") << 1 << 0 << -100;
    QTest::newRow("orbit far under") << 1 << 0 << -700;
}

void TestCameraContext::stayAboveGroundRefusesMoves()
{
    QFETCH(int, mode);
    QFETCH(int, dx);
    QFETCH(int, dy);
    // The low height is set before the limit is switched on, so the drag starts from a position
    // that the limit allows.
    camera()->setRecord(levelRecord(0.2));
    camera()->setStayAboveGround(true);
    camera()->beginDrag(500, 400);
    // One pixel first, so that the drag has its anchor. If the long move came first it would be
    // taken as a new starting point, and the test would pass without the ground limit doing
    // anything.
    camera()->mouseMove(501, 400, mode);
    // Where the drag was before the move that would take the camera below the ground.
    const orvVector before = camera()->position();
    camera()->mouseMove(500 + dx, 400 + dy, mode);
    camera()->endDrag();
    // Switched off before the checks: a failed QVERIFY leaves the function at once, and init()
    // does not clear this setting for the tests that follow.
    camera()->setStayAboveGround(false);
    const orvVector after = camera()->position();
    QVERIFY2(after.y > 0.0, describe(after));
    // The camera has to be exactly where it was before the long move. A move cut short at the
    // ground would keep y positive but fail here.
    QVERIFY2(near(before, after, 1e-6), describe(after));
}

void TestCameraContext::steppedOrbitTurnsInTenDegrees()
{
    // Steps are on for the horizontal turn and off for the inclination, with 36 steps to a full
    // circle, so one step is 10 degrees.
    camera()->setRotationSteps(true, false, 0, 36);
    const float start = camera()->azimuth();
    camera()->beginDrag(100, 300);
    // A first move without any offset sets the anchor. The 100 pixels of the next move are far
    // enough that, coming first, they would only have re-anchored the drag.
    camera()->mouseMove(100, 300, 1);
    // A = π/1024 · 100; A · 4 / 2π · 36 = 7.03: seven steps of 2π / 36.
    camera()->mouseMove(200, 300, 1);
    camera()->endDrag();
    // The size of the turn is checked, not its sense, so the sign is dropped. A smooth orbit would
    // give 70.3 degrees here, which the tolerance of 0.001 tells apart from seven whole steps.
    const double turned = std::fabs(double(camera()->azimuth() - start));
    QVERIFY2(std::fabs(turned - 70.0) < 1e-3, QByteArray::number(turned));
    // Pan, dolly and zoom do nothing while stepping.
    const orvVector before = camera()->position();
    // Stepping is still on from above. The same kind of short pan moves the camera in
    // firstMoveReanchors, so standing still here comes from the stepping and not from the length
    // of the moves.
    camera()->beginDrag(100, 300);
    camera()->mouseMove(100, 300, 2);
    camera()->mouseMove(120, 310, 2);
    camera()->endDrag();
    QVERIFY(near(before, camera()->position(), 1e-6));
}

void TestCameraContext::steppedOrbitKeepsInclinationInBounds()
{
    // The bound is an angle in radians, and inclination() answers in degrees. It comes to 0.18
    // degrees, so the allowed range is 0.18 to 89.82.
    const double margin = 0.003141592802807437 * 180.0 / pi;
    QList<double> reached;
    for (int dy : {3000, -3000}) {
        // Each pass starts again from the level camera. Without this the second drag would begin
        // at the bound where the first one ended.
        camera()->setRecord(levelRecord(2.0));
        camera()->setRotationSteps(true, true, 10, 36);
        camera()->beginDrag(500, 400);
        camera()->mouseMove(500, 400, 1);
        camera()->mouseMove(500, 400 + dy, 1);
        camera()->endDrag();
        const double inclination = camera()->inclination();
        // The camera may not go past either bound, whichever way it was dragged. The small
        // allowance covers the float angle.
        QVERIFY2(inclination >= margin - 1e-3 && inclination <= 90.0 - margin + 1e-3,
                 QByteArray::number(inclination));
        reached << inclination;
    }
    // The two results are sorted because the test does not say which drag direction leads to which
    // bound. It asks that one of them ends at 0.18 and the other at 89.82.
    std::sort(reached.begin(), reached.end());
    // Being inside the range is not enough. The orbit has to arrive at the bound itself and not
    // halt on the last whole step before it.
    QVERIFY2(std::fabs(reached[0] - margin) < 1e-2, QByteArray::number(reached[0]));
    QVERIFY2(std::fabs(reached[1] - (90.0 - margin)) < 1e-2, QByteArray::number(reached[1]));
}

void TestCameraContext::dragZoomStaysWithinFocalBounds()
{
    // The drag is far longer than any screen, so the result is the bound and not a value that
    // depends on the zoom speed.
    for (int dx : {100000, -100000}) {
        camera()->setRecord(levelRecord());
        camera()->beginDrag(500, 400);
        // Mode 4 zooms. The single pixel sets the anchor, as otherwise the long move would be
        // taken for a new starting point.
        camera()->mouseMove(501, 400, 4);
        camera()->mouseMove(500 + dx, 400, 4);
        camera()->endDrag();
        const float expected = dx > 0 ? 500.0f : 5.0f;
        // The tolerance follows the value: 0.05 at a focal length of 500 and 0.0005 at 5.
        QVERIFY2(std::fabs(camera()->focalLength() - expected) < expected * 1e-4f,
                 QByteArray::number(camera()->focalLength()));
    }
}

void TestCameraContext::wheelZoomStopsAtSmallestFocalLength()
{
    // The start lies below 5, the shortest focal length a drag can reach, so this test meets the
    // wheel's own lower limit.
    camera()->setFocalLength(0.5f);
    float last = camera()->focalLength();
    for (int i = 0; i < 200; ++i)
        camera()->zoom(1);
    // 200 steps run well past the stop. The check is a band because the last step taken lands
    // somewhere above 0.001, depending on where the steps began.
    const float stopped = camera()->focalLength();
    QVERIFY2(stopped > 0.001f && stopped <= 0.002f * 1.001f, QByteArray::number(stopped));
    QVERIFY(stopped < last);
    camera()->zoom(1);
    // One more step in at the stop must leave the value alone instead of creeping further down.
    QCOMPARE(camera()->focalLength(), stopped);
    // Zooming out comes back from there.
    camera()->zoom(-1);
    QVERIFY(camera()->focalLength() > stopped);
    last = camera()->focalLength();
    // One step out multiplies the focal length by 1.5, so a stop at 0.0015 would come back to
    // 0.00225.
    QVERIFY2(std::fabs(last - stopped * 1.5f) < stopped * 1e-3f, QByteArray::number(last));
}

void TestCameraContext::focalLengthAndFieldOfView()
{
    camera()->setFocalLength(50.0f);
    // The pair fits fov = 2 · atan(18 / f): 18 / 50 = 0.36, whose arc tangent is 19.7989 degrees,
    // doubled 39.5978.
    QVERIFY2(std::fabs(camera()->fov() - 39.5978f) < 1e-3f, QByteArray::number(camera()->fov()));
    QVERIFY(std::fabs(camera()->focalLength() - 50.0f) < 50.0f * 1e-5f);
    // The record carries both the angle and the focal length, and a change of one has to reach the
    // other as well as the getters.
    QCOMPARE(camera()->record().field_of_view, camera()->fov());
    QVERIFY(std::fabs(camera()->record().focal_length - 50.0f) < 50.0f * 1e-5f);
}

void TestCameraContext::azimuthCrossesTheBackWithoutJump_data()
{
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("second");
    // Each row stops just short of the back and then steps a tenth of a degree over it, to 180.05
    // or to -180.05.
    QTest::newRow("up across +180") << 179.95f << 180.05f;
    QTest::newRow("down across -180") << -179.95f << -180.05f;
}

void TestCameraContext::azimuthCrossesTheBackWithoutJump()
{
    QFETCH(float, first);
    QFETCH(float, second);
    camera()->setAzimuth(first);
    QVERIFY(std::fabs(camera()->azimuth() - first) < 1e-3f);
    camera()->setAzimuth(second);
    // The angle must read back as it was set. 180.05 and -179.95 are the same direction, but a
    // reading of -179.95 would be a jump of 360 degrees for whoever shows the value.
    QVERIFY2(std::fabs(camera()->azimuth() - second) < 1e-3f, QByteArray::number(camera()->azimuth()));
    // The view direction is the one the angle gives, whichever way it is written.
    const orvVector d = camera()->direction();
    const double a = double(second) * pi / 180.0;
    // At 180.05 degrees the direction's z is -0.00087, while at 179.95 it is +0.00087. The
    // tolerance of 1e-4 is fine enough to tell the two sides apart.
    QVERIFY2(near(d, orvVector{std::cos(a), 0.0, std::sin(a)}, 1e-4), describe(d));
}

void TestCameraContext::navigateAtHalfSensitivity()
{
    PConfigurationContext *config = fixture.hub->configuration;
    config->space_navigator_sensitivity = 0.5f;
    config->space_navigator_model_mode = false;
    config->space_navigator_major_axis = true;
    // The speed grows with the cube of the sensitivity on top of a fixed part: 0.125 · 3.9 + 0.1 =
    // 0.5875.
    const double g = 0.5 * 0.5 * 0.5 * 3.9 + 0.1;
    const double tau = std::tan(20.0 * pi / 180.0);
    const double distance = camera()->distance();
    // The distance is a factor in both expected movements, so it is pinned down before they are
    // worked out.
    QVERIFY(std::fabs(distance - 10.0) < 1e-4);

    // The dominant axis alone: trans_x wins over trans_y.
    orvVector before = camera()->position();
    camera()->navigate(0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f);
    orvVector moved = camera()->position() - before;
    // With g = 0.5875, a distance of 10 and tan 20° this is about 1.671 along x. The y part must
    // be zero although 0.5 was passed for trans_y.
    const double px = 10.0 * g * 0.1 * 100.0 / 1024.0 * distance * 8.0 * tau;
    QVERIFY2(near(moved, orvVector{px, 0.0, 0.0}, 1e-4), describe(moved));

    // Without the dominant axis both translations act; trans_y is negated outside model mode.
    config->space_navigator_major_axis = false;
    // The first call moved the camera, so the level record is set again to give both calls the
    // same start.
    camera()->setRecord(levelRecord());
    before = camera()->position();
    camera()->navigate(0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f);
    moved = camera()->position() - before;
    // Half the input, divided by the view's height of 768 instead of its width, gives about
    // -1.114. The x part stays at 1.671.
    const double py = -10.0 * g * 0.5 * 0.1 * 100.0 / 768.0 * distance * 8.0 * tau;
    QVERIFY2(near(moved, orvVector{px, py, 0.0}, 1e-4), describe(moved));
    config->space_navigator_major_axis = true;
}

void TestCameraContext::lockedOrPausedCameraIgnoresDrags()
{
    const orvVector before = camera()->position();
    fixture.rc->paused = true;
    camera()->beginDrag(100, 100);
    // 20 pixels is a first move that pans an unlocked camera by 0.0711, so standing still here is
    // due to the pause and not to re-anchoring.
    camera()->mouseMove(120, 100, 2);
    camera()->endDrag();
    camera()->navigate(0, 0, 0, 1, 0, 0);
    fixture.rc->paused = false;
    QVERIFY(near(before, camera()->position(), 1e-9));
    // A refused drag must not leave the hub believing that one is going on.
    QVERIFY(!fixture.hub->dragInProgress);

    camera()->setLocked(true);
    camera()->beginDrag(100, 100);
    camera()->mouseMove(120, 100, 2);
    camera()->endDrag();
    QVERIFY(near(before, camera()->position(), 1e-9));
    // The numeric setters still work on a locked camera.
    camera()->setFov(30.0f);
    QCOMPARE(camera()->fov(), 30.0f);
    // init() does not release the lock, so it has to be off again before the next test drags the
    // camera.
    camera()->setLocked(false);
}

void TestCameraContext::cameraMovesUndoOnlyWithTheOption_data()
{
    QTest::addColumn<bool>("option");
    QTest::newRow("undo_camera_movements set") << true;
    QTest::newRow("undo_camera_movements clear") << false;
}

void TestCameraContext::cameraMovesUndoOnlyWithTheOption()
{
    QFETCH(bool, option);
    fixture.hub->configuration->undo_camera_movements = option;
    PUndo *undo = fixture.hub->undo;
    // Two whole drags and a numeric change follow each other. With the option set they join into
    // one undo step; with it clear nothing is recorded and the top text is empty.
    for (int i = 0; i < 2; ++i) {
        camera()->beginDrag(300, 300);
        camera()->mouseMove(310, 305, 1);
        camera()->mouseMove(330, 310, 1);
        camera()->endDrag();
    }
    camera()->setAzimuth(12.0f);
    QCOMPARE(undo->size(), option ? 1 : 0);
    QCOMPARE(undo->topText(), option ? QStringLiteral("Camera change") : QString());
}

void TestCameraContext::undoRestoresTheCameraBeforeTheDrag()
{
    fixture.hub->configuration->undo_camera_movements = true;
    const orvVector before = camera()->position();
    camera()->beginDrag(300, 300);
    camera()->mouseMove(310, 300, 1);
    camera()->mouseMove(400, 350, 1);
    camera()->endDrag();
    // A numeric change after the drag falls into the same step, so the single undo below has to go
    // back past both.
    camera()->setDistance(4.0f, false);
    QVERIFY(!near(before, camera()->position(), 1e-3));
    fixture.hub->undo->undo();
    QCOMPARE(fixture.hub->undo->size(), 0); // applying recorded nothing
    QVERIFY2(near(before, camera()->position(), 1e-4), describe(camera()->position()));
    // The engine takes the camera between two passes.
    QTRY_VERIFY_WITH_TIMEOUT(engineCameraAt(before), 30000);
}

void TestCameraContext::depthOfFieldAlwaysRecorded()
{
    QSignalSpy dof(camera(), &PCameraContext::enableDOF);
    camera()->setDofEnabled(true);
    // The signal is counted straight after the switch, before the focus distance and the f-stop
    // are changed.
    QCOMPARE(dof.count(), 1);
    camera()->setFocusDistance(3.0f);
    camera()->setFStop(8.0f);
    // init() cleared the undo option for camera movements, so this step is recorded regardless of
    // it. The three lens changes share the one step.
    QCOMPARE(fixture.hub->undo->size(), 1);
    QCOMPARE(fixture.hub->undo->topText(), QStringLiteral("Depth of Field"));
    // The step holds the camera as it was before the first change, with depth of field still off.
    QVERIFY(!fixture.hub->undo->top()->camera.depth_of_field);
    QCOMPARE(camera()->focusDistance(), 3.0f);
    fixture.hub->undo->undo();
    QVERIFY(!camera()->dofEnabled());
    // Without depth of field the model keeps the neutral lens values.
    QCOMPARE(camera()->focusDistance(), 5.0f);
    QCOMPARE(camera()->fStop(), 1.0f);
}

void TestCameraContext::startupSceneStartsAtLastActive()
{
    // init() has just placed the camera at (0, 1, 10), so the position checked below can only come
    // from loading the scene again.
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    // The start-up scene's "last_active" camera.
    QVERIFY2(near(camera()->position(), orvVector{3.29, 1.87, 3.62}, 1e-4), describe(camera()->position()));
    // Taking over the scene's own camera does not count as a change by the user.
    QVERIFY(!camera()->modified);
}

// The view sizes a designer meets: wide screens, the old 4:3, square and portrait.
static void viewSizes()
{
    // The columns and rows go into the table of the test whose _data function calls this. The
    // width to height ratios run from about 2.1 down to 0.56.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const QSize &size : {QSize(1280, 610), QSize(1280, 720), QSize(1280, 800), QSize(1024, 768), QSize(800, 800),
                              QSize(768, 1024), QSize(720, 1280)})
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())))
            << size.width() << size.height();
}

void TestCameraContext::startupViewShowsTheWholeProduct_data()
{
    viewSizes();
}

void TestCameraContext::startupViewShowsTheWholeProduct()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    PSceneModel *model = fixture.hub->sceneModel;
    // The node tree is rebuilt from the scene just loaded before topNodes is searched. The search
    // ends at the first match.
    model->rebuild();
    PNode *product = nullptr;
    for (PNode *top : model->topNodes)
        if (!product)
            product = top->findByName(QStringLiteral("Product"));
    QVERIFY(product);
    // The box starts inside out, with its minimum above its maximum, so that the first point added
    // to it sets both corners.
    orvVector min(1e20, 1e20, 1e20), max(-1e20, -1e20, -1e20);
    QVERIFY(product->boundingBox(min, max));
    // The box and the sphere on it, whole, with room around them.
    const ViewExtent extent = boxInView(camera()->record(), min, max, width, height);
    QVERIFY2(!extent.behind && extent.reach < 0.92, extent.text());
    // The lower limit guards the opposite mistake: a camera so far away that the product is whole
    // but tiny.
    QVERIFY2(extent.reach > 0.4, extent.text());
}

void TestCameraContext::fitBoxShowsTheWholeBox_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<double>>("box");
    QTest::addColumn<QVector<double>>("eye");
    // Each box is six numbers, the minimum corner and then the maximum. The shapes are tall and
    // thin, wide and flat, and one well away from the orbit point.
    const QVector<double> bottle{-0.15, 0.0, -0.15, 0.15, 2.0, 0.15};
    const QVector<double> plate{-2.0, 0.0, -1.0, 2.0, 0.2, 1.0};
    const QVector<double> cube{4.5, 4.5, -0.5, 5.5, 5.5, 0.5};
    // Camera positions around the orbit point (0, 1, 0) of the level record.
    const QVector<double> level{0.0, 1.0, 10.0}, above{0.0, 7.0, 8.0}, panned{0.8, 1.5, 10.0};
    const struct
    {
        const char *name;
        QVector<double> box, eye;
    } cases[] = {{"bottle level", bottle, level},  {"bottle from above", bottle, above},
                 {"plate from above", plate, above}, {"cube elsewhere", cube, level},
                 {"bottle panned", bottle, panned}};
    for (const QSize &size : {QSize(1920, 1080), QSize(1024, 768), QSize(768, 1024), QSize(2400, 1000)})
        for (const auto &c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2x%3").arg(QLatin1String(c.name)).arg(size.width())
                                         .arg(size.height())))
                << size.width() << size.height() << c.box << c.eye;
}

void TestCameraContext::fitBoxShowsTheWholeBox()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<double>, box);
    QFETCH(QVector<double>, eye);
    const orvVector target{0.0, 1.0, 0.0}, position{eye[0], eye[1], eye[2]};
    orvVector direction = target - position;
    // Only the panned eye has an x other than zero. Its orbit point then lies off the view axis,
    // so fitBox cannot get by with moving the camera along its direction.
    if (eye[0] != 0.0) // panned: looks along -z past the orbit point
        direction = orvVector{0.0, 0.0, -1.0};
    direction.normalize();
    PCameraRecord r = makeRecord(position, direction, {0.0, 1.0, 0.0}, 40.0f);
    toTarget(r, target);
    // The shape of the view decides how far away the camera must be, so the size is set before the
    // box is fitted.
    camera()->setReferenceSize(width, height);
    camera()->setRecord(r);
    const orvVector min{box[0], box[1], box[2]}, max{box[3], box[4], box[5]};
    camera()->fitBox(min, max, true);

    // The view direction stays, the box's centre is the orbit point, and the whole box shows
    // with a margin while still filling a good part of the view.
    QVERIFY2(near(camera()->target(), (min + max) * 0.5, 1e-9), describe(camera()->target()));
    QVERIFY2(near(camera()->direction(), direction, 1e-5), describe(camera()->direction()));
    const ViewExtent extent = boxInView(camera()->record(), min, max, width, height);
    QVERIFY2(!extent.behind && extent.reach < 1.0 / 1.05, extent.text());
    // Together with the line above, the reach has to fall between 0.85 and 1 / 1.05, about 0.952,
    // in wide and in tall views alike.
    QVERIFY2(extent.reach > 0.85, extent.text());
    // The engine got the framed camera.
    QTRY_VERIFY_WITH_TIMEOUT(engineCameraAt(camera()->position()), 30000);
}

void TestCameraContext::topViewOfUnitCube()
{
    const QString file = fixture.write("cube.bip", cubeScene("camera \"active\" {\n  \"position\" vec 0 0 5\n"
                                                             "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n}\n"));
    QVERIFY(loadFresh(file));
    QCOMPARE(fixture.rc->loadStatus, 0);
    camera()->setStandardView(5);
    const PCameraRecord &r = camera()->record();
    // The unit cube's diagonal is √3, and the camera stands one and a half diagonals above its
    // centre: 2.598.
    QVERIFY2(near(camera()->position(), orvVector{0.0, 1.5 * std::sqrt(3.0), 0.0}, 1e-5),
             describe(camera()->position()));
    QVERIFY(near(camera()->direction(), orvVector{0.0, -1.0, 0.0}, 1e-6));
    // Looking straight down, the usual up vector (0, 1, 0) is parallel to the view direction and
    // cannot say which way is up, so the view uses -z.
    QVERIFY(near(camera()->up(), orvVector{0.0, 0.0, -1.0}, 1e-6));
    // This is 2 · atan(18 / 35) in degrees, the relation focalLengthAndFieldOfView checks for 50.
    // The scene's camera gives no angle of its own.
    QCOMPARE(r.field_of_view, 54.4322f);
    QVERIFY(camera()->modified);
    camera()->setStandardView(7); // not a view: nothing changes
    QVERIFY(near(camera()->position(), orvVector{0.0, 1.5 * std::sqrt(3.0), 0.0}, 1e-5));
}

void TestCameraContext::sceneCameraAdopted_data()
{
    QTest::addColumn<QByteArray>("cameras");
    QTest::addColumn<QVector<double>>("position");
    QTest::addColumn<bool>("noCameraLine");
    const QByteArray lastActive = "camera \"last_active\" {\n  \"position\" vec 0 2 7\n  \"direction\" vec 0 0 -1\n"
                                  "  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n";
    const QByteArray active = "camera \"active\" {\n  \"position\" vec 3 1 6\n  \"direction\" vec 0 0 -1\n"
                              "  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n";
    // "active" stands first in the file, so simply taking the first camera found would fail this
    // row.
    QTest::newRow("last_active before active") << (active + lastActive) << QVector<double>{0, 2, 7} << false;
    QTest::newRow("active") << active << QVector<double>{3, 1, 6} << false;
    QTest::newRow("no camera: the box corner") << QByteArray() << QVector<double>{0.5, 0.5, 0.5} << true;
}

void TestCameraContext::sceneCameraAdopted()
{
    QFETCH(QByteArray, cameras);
    QFETCH(QVector<double>, position);
    QFETCH(bool, noCameraLine);
    EngineMessageLog log;
    const QString file = fixture.write("cameras.bip", cubeScene(cameras));
    // The steps of loadFresh are written out here so that the log can be put in place after the
    // engine exists and before the scene is read.
    fixture.rc->shutdownApi();
    QVERIFY(fixture.rc->initGeneralApi());
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    const bool loaded = fixture.load(file);
    // The previous receiver goes back before any check that may leave the function. The log is a
    // local object, and the engine must not keep a pointer to it once it is gone.
    orv_register_messages_class(previous);
    QVERIFY(loaded);
    // Without any camera the engine cannot start rendering; the scene still comes.
    QCOMPARE(fixture.rc->loadStatus, noCameraLine ? 10 : 0);
    const orvVector expected{position[0], position[1], position[2]};
    QVERIFY2(near(camera()->position(), expected, 1e-4), describe(camera()->position()));
    QCOMPARE(log.count("No camera in input file?\n") == 1, noCameraLine);
    if (noCameraLine) {
        // Looking from the corner towards the other one.
        const double third = 1.0 / std::sqrt(3.0);
        // From (0.5, 0.5, 0.5) to (-0.5, -0.5, -0.5) is (-1, -1, -1), which has length √3, so each
        // component is about -0.577.
        QVERIFY(near(camera()->direction(), orvVector{-third, -third, -third}, 1e-5));
        QCOMPARE(camera()->fov(), 30.0f);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(engineCameraAt(expected), 30000);
    }
}

void TestCameraContext::savedViewComesBackAndReset()
{
    QVERIFY(loadFresh(QStringLiteral("untitled.bip")));
    camera()->setAzimuth(30.0f);
    camera()->setDistance(6.0f, false);
    const orvVector saved = camera()->position();
    const QString file = fixture.programDir.filePath("navigated.bip");
    fixture.rc->generalApi->save_scene(file.toUtf8().constData());
    // The engine writes the file from its own queue.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 30000);
    // A file exists as soon as it is created, possibly before all its text is in it, so the engine
    // is brought to rest before the file is read back.
    QVERIFY(fixture.rc->generalApi->sync());

    QVERIFY(loadFresh(file));
    QCOMPARE(fixture.rc->loadStatus, 0);
    QVERIFY2(near(camera()->position(), saved, 1e-3), describe(camera()->position()));
    // The saved view is the engine's "last_active"; the camera list never offers it.
    PCameraRecord stored{};
    // Asking by name shows that the engine does hold this camera, so its absence from the list
    // below is a choice of the list.
    QVERIFY(fixture.rc->generalApi->get_camera("last_active", &stored));
    PSceneModel *model = fixture.hub->sceneModel;
    model->rebuild();
    model->rebuildCameraList();
    // Without this check an empty list would let the loop pass without looking at anything.
    QVERIFY(!model->cameraNodes.empty());
    for (const PNode *n : model->cameraNodes)
        QVERIFY2(n->name != QLatin1String("last_active"), qPrintable(n->name));

    camera()->setAzimuth(100.0f);
    QVERIFY(!near(camera()->position(), saved, 1e-2));
    camera()->reset();
    QVERIFY2(near(camera()->position(), saved, 1e-3), describe(camera()->position()));
    QVERIFY(!camera()->modified);

    // The camera is moved away again, as otherwise useCamera would have nothing to bring back.
    camera()->setAzimuth(100.0f);
    QSignalSpy newCamera(camera(), &PCameraContext::newCamera);
    camera()->useCamera(QStringLiteral("Last Saved"));
    QCOMPARE(newCamera.count(), 1);
    QVERIFY2(near(camera()->position(), saved, 1e-3), describe(camera()->position()));
}

void TestCameraContext::lookAtNodeOrbitsItsCentre()
{
    // The box sits one unit up and two along x, off the camera's current target.
    QByteArray scene = cubeScene("camera \"active\" {\n  \"position\" vec 0 0 5\n"
                                 "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n}\n");
    // The last row of the matrix moves the group by (2, 1, 0). The replacement relies on the exact
    // group line in cubeScene; if that text changes, nothing is inserted and the bounds check
    // below fails.
    scene.replace("group \"Cube\" 1 {\n", "group \"Cube\" 1 {\n  matrix 1 0 0 0 0 1 0 0 0 0 1 0 2 1 0 1\n");
    QVERIFY(loadFresh(fixture.write("lookat.bip", scene)));
    QCOMPARE(fixture.rc->loadStatus, 0);
    PSceneModel *model = fixture.hub->sceneModel;
    model->rebuild();
    PNode *box = model->topNodes.front()->findByName(QStringLiteral("Box"));
    QVERIFY(box);
    orvVector min(1e20, 1e20, 1e20), max(-1e20, -1e20, -1e20);
    QVERIFY(box->boundingBox(min, max));
    // The bounds have to include the parent group's matrix: x runs from -0.5 + 2 to 0.5 + 2.
    QVERIFY2(near(min, orvVector{1.5, 0.5, -0.5}, 1e-6) && near(max, orvVector{2.5, 1.5, 0.5}, 1e-6),
             describe(min) + " / " + describe(max));

    // Level on +z at distance 10 from (0, 1, 0): the view direction and the distance stay,
    // the camera moves to look at the box centre (2, 1, 0).
    camera()->setRecord(levelRecord());
    camera()->lookAtNode(box);
    QVERIFY2(near(camera()->target(), orvVector{2.0, 1.0, 0.0}, 1e-6), describe(camera()->target()));
    QVERIFY2(near(camera()->position(), orvVector{2.0, 1.0, 10.0}, 1e-4), describe(camera()->position()));
    QVERIFY(near(camera()->direction(), orvVector{0.0, 0.0, -1.0}, 1e-6));
    QTRY_VERIFY_WITH_TIMEOUT(engineCameraAt(orvVector{2.0, 1.0, 10.0}), 30000);

    // A camera node has no bounds of its own: nothing moves.
    QVERIFY(!model->cameraNodes.empty());
    camera()->lookAtNode(model->cameraNodes.front());
    camera()->lookAtNode(nullptr);
    QVERIFY(near(camera()->target(), orvVector{2.0, 1.0, 0.0}, 1e-6));
    QVERIFY(near(camera()->position(), orvVector{2.0, 1.0, 10.0}, 1e-4));
}

void TestCameraContext::lockAndOwnEnvironmentReachTheActiveCamera()
{
    QVERIFY(loadFresh(fixture.write("lock.bip", cubeScene("camera \"active\" {\n  \"position\" vec 0 0 5\n"
                                                            "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n}\n"))));
    QCOMPARE(fixture.rc->loadStatus, 0);
    PSceneModel *model = fixture.hub->sceneModel;
    model->rebuild();
    PNode *active = model->activeCameraNode();
    QVERIFY(active && active->item && active->item->camera());
    orvCamera *engine = active->item->camera();
    // The flag is clear at the start, so finding it set later shows that setLocked reached the
    // engine's own camera.
    QVERIFY(!(engine->flags & ORV_CAMERA_LOCKED));

    QSignalSpy updated(camera(), &PCameraContext::cameraUpdated);
    camera()->setLocked(true);
    QVERIFY(camera()->isLocked());
    // The lock is expected in the engine straight after the call, while the environment flag
    // further down has to be waited for.
    QVERIFY(engine->flags & ORV_CAMERA_LOCKED);
    camera()->setLocked(false);
    QVERIFY(!(engine->flags & ORV_CAMERA_LOCKED));

    // The engine gives the camera its own copy of the environment between two passes.
    camera()->setViewset(true);
    // The context answers with the new state at once, though the engine may not have followed yet.
    QVERIFY(camera()->isViewset());
    QTRY_VERIFY_WITH_TIMEOUT(engine->flags & ORV_CAMERA_OWN_ENVIRONMENT, 30000);
    camera()->setViewset(false);
    QTRY_VERIFY_WITH_TIMEOUT(!(engine->flags & ORV_CAMERA_OWN_ENVIRONMENT), 30000);
    QVERIFY(!camera()->isViewset());
    // There were four setter calls, each of which should announce itself. Waiting runs the event
    // loop, where further updates may arrive, so the count has no upper limit.
    QVERIFY(updated.count() >= 4);
}

QTEST_MAIN(TestCameraContext)
#include "test_camera_context.moc"

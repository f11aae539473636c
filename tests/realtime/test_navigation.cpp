// Navigation input of the real-time view on a loaded scene: the (buttons, modifiers) table
// through real drags, Ctrl-click toggling, the Shift rubber band, material pick and paste,
// the wheel, the pan and pinch gestures, the 3D mouse, camera plug-ins and the context menu
// with its commands.
#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PRealtimeContextMenu.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/space_navigator_device.h"

#include "../common/screenshot.h"
#include "../common/view_framing.h"
#include "../scene_camera/scene_fixture.h"

#include <orv/material.h>
#include <orv/scene.h>

#include <QMenu>
#include <QPanGesture>
#include <QPinchGesture>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <deque>

namespace {
// Gives the scene text of a unit cube centred on (cx, cy, cz) with a material of its own, both
// called `name`. `shader` has to be the number under which this very cube's shader ends up in the
// finished file, because the material refers to it as "shader #N" and nothing here counts shaders.
QByteArray box(const char *name, int shader, double cx, double cy, double cz)
{
    // The bits of i choose the corner: 4 is the x side, 2 the y side, 1 the z side. For i = 5 the
    // corner is (cx + 0.5, cy - 0.5, cz + 0.5). The index list below relies on this order, so
    // changing the bits would turn the faces inside out or tear them.
    QByteArray v;
    for (int i = 0; i < 8; ++i)
        v += QByteArray::number(cx + ((i & 4) ? 0.5 : -0.5)) + ' ' + QByteArray::number(cy + ((i & 2) ? 0.5 : -0.5)) +
             ' ' + QByteArray::number(cz + ((i & 1) ? 0.5 : -0.5)) + ' ';
    return QByteArray("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 24 [ " + v +
           "]\n\"triangles\" int[] 36 [ 0 1 3 0 3 2 4 6 7 4 7 5 0 4 5 0 5 1 2 3 7 2 7 6 0 2 6 0 6 4 1 5 7 1 7 3 ]\n}\n"
           "#define material \"" + name + "\" 1 {\n#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.7 0.7 0.7 }\n"
           "shader #" + QByteArray::number(shader) + "\n}\n}\n";
}

// Shaders are numbered in the order the file defines them.
// A camera on the z axis looking at the origin; A inside a 4-group inside a 0x10-group that
// also holds Low, B beside B2 in a 4-group, Solo on its own.
QByteArray navigationScene()
{
    // The sky is shader 1 and each box defines one more, so A to Solo take 2 to 6 in the order
    // they are joined here. A box put in between shifts the numbers after it. Flags 17 is 0x10 | 1
    // and flags 5 is 4 | 1, the two kinds of group that the model box test tells apart. The boxes
    // stand apart in x and y and share z = 0, so from the camera none covers another.
    return QByteArray("//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n"
                      "#define shader \"Sky\" \"orv_environment\" {\n\"background_color\" rgb 0.2 0.2 0.22\n"
                      "\"size\" float 0\n}\n"
                      "camera \"last_active\" {\n\"position\" vec 0 0 10\n\"direction\" vec 0 0 -1\n"
                      "\"up\" vec 0 1 0\n\"fov\" float 40\n\"reflection map\" ref #1\n}\n"
                      "group \"Outer:--orv-- --nocollapse--\" 1 {\nflags 17\n"
                      "group \"Inner:--orv-- --nocollapse--\" 1 {\nflags 5\n") +
           box("A", 2, -2, 0, 0) + "}\n" + box("Low", 3, -2, -2.5, 0) + "}\n" +
           "group \"Four:--orv-- --nocollapse--\" 1 {\nflags 5\n" + box("B", 4, 2, 0, 0) + box("B2", 5, 2, -2.5, 0) +
           "}\n" + box("Solo", 6, 0, 2, 0);
}

// A feed of device events for the 3D mouse, as the daemon's connection would give them.
class FeedSource : public space_navigator_device::EventSource
{
public:
    // The product number is fixed at construction because the device maps its buttons by it; see
    // spaceMouseFitOnRelease_data().
    explicit FeedSource(unsigned product) : product(product) {}
    // Borrowed from the test, which goes on pushing events after the source itself has moved into
    // the device. The deque therefore has to be declared before the device, so that it outlives
    // it.
    std::deque<space_navigator_device::Event> *queue = nullptr;
    bool isOpen() const override { return true; }
    // There is no file descriptor to watch, so the tests call readEvents() by hand after they have
    // queued something.
    int descriptor() const override { return -1; }
    unsigned productId() const override { return product; }
    // Hands out the oldest event and removes it, so one push is read once. A null or empty queue
    // gives false and leaves `event` untouched.
    bool next(space_navigator_device::Event &event) override
    {
        if (!queue || queue->empty())
            return false;
        event = queue->front();
        queue->pop_front();
        return true;
    }
    unsigned product;
};

// A camera plug-in's proxy as a plug-in would hand it out.
class TestProxy : public PPluginCameraProxy
{
    Q_OBJECT
public:
    // One list of nine values for each call, oldest first: the position, the direction, then the
    // last three as they came. The test clears it before the step it wants to look at.
    QList<QList<float>> views;
    void absoluteViewChanged(float a, float b, float c, float d, float e, float f, float g, float h, float i) override
    {
        views.append({a, b, c, d, e, f, g, h, i});
    }
};

// Compares each component by itself with a strict bound, so with tol = 0.1 a point 0.09 off on all
// three axes still counts as near. Tests of the form !near(...) need just one component to differ.
bool near(const orvVector &a, const orvVector &b, double tol)
{
    return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
}
// Text for the failure messages. QByteArray converts to the const char * that QVERIFY2 takes, and
// pieces can be joined with + in the call.
QByteArray describe(const orvVector &v)
{
    return QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", " + QByteArray::number(v.z);
}
double length(const orvVector &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once, then init()
// before each test and before each row of a _data() table. All tests share one loaded scene and
// one view. init() resets the camera, selection, settings and click mode, but not the scene's
// contents, so a test that changes materials or hides parts has to take that back itself.
class TestNavigation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void modeTable_data();
    void modeTable();
    void dragMovesCameraByMode_data();
    void dragMovesCameraByMode();
    void rightClickOpensMenuOnlyWithoutModifiers_data();
    void rightClickOpensMenuOnlyWithoutModifiers();
    void ctrlClickTogglesWithScenePage();
    void plainClickSelectsOnlyWithScenePage();
    void rubberBandAddsPartAndReportsBox();
    void ctrlDragRotatesEnvironment();
    void clickModeTakesLeftDrag();
    void shiftClickTakesAndPastesMaterial_data();
    void shiftClickTakesAndPastesMaterial();
    void newSceneForgetsSelectedMaterial();
    void wheel_data();
    void wheel();
    void wheelDoesNothingWhilePaused();
    void panGestureMovesSideways();
    void pinchSetsRollAndFocalLength();
    void spaceMouseMotionScaling();
    void spaceMouseFitOnRelease_data();
    void spaceMouseFitOnRelease();
    void noDaemonNoDevice();
    void cameraPluginDrivesCamera();

    void menuEntries_data();
    void menuEntries();
    void submenusGroupEntries();
    void menuPictureWithSubmenus();
    void unhideLastHide();
    void applySelectedMaterialClonesFlaggedMaterial();
    void unlinkGivesUniqueCopy();
    void centerAndFitUsesModelBox_data();
    void centerAndFitUsesModelBox();
    void menuCommandsActOnClickedPart();

private:
    // Owns the running renderer and the scene; hub and camera below are borrowed from it and are
    // valid between initTestCase() and cleanupTestCase().
    SceneFixture fixture;
    PContext *hub = nullptr;
    PCameraContext *camera = nullptr;
    // The view under test, fed by direct calls to its mouse, wheel and gesture methods. It is
    // built on the hub and so has to go before the fixture stops.
    std::unique_ptr<PRealtimeImage> image;
    // The top-level texts of each context menu opened since init(), one list per menu, with "-"
    // for a separator. Its size is thus the number of menus that a test caused.
    QList<QStringList> menus;
    QPoint pixelOf(double x, double y, double z) const;
    QPoint at(const char *name) const;
    PNode *node(const char *name) const;
    QStringList runMenu(QPoint p, bool submenus);
};

// Projects a world point through the scene's current camera, so the result is good only until the
// camera moves. The fractions are cut off, as the mouse calls take whole pixels.
QPoint TestNavigation::pixelOf(double x, double y, double z) const
{
    const double world[3] = {x, y, z};
    double pixel[2] = {-1, -1};
    orv_pixel_location(fixture.rc->generalApi->get_scene(), world, pixel);
    return QPoint(int(pixel[0]), int(pixel[1]));
}

// Searches under the first top node only and gives null while the tree is empty. Callers read
// members from the result straight away, so the name has to be one from navigationScene().
PNode *TestNavigation::node(const char *name) const
{
    PSceneModel *m = hub->sceneModel;
    return m->topNodes.empty() ? nullptr : m->topNodes.front()->findByName(QString::fromUtf8(name));
}

// The pixel to click for hitting a part. The centre of A is (-2, 0, 0), so the point projected is
// (-2, 0, 0.5), the middle of its front face. Tests take these pixels before they move the camera,
// while the view is still the one that init() set.
QPoint TestNavigation::at(const char *name) const
{
    orvVector c;
    hub->sceneModel->nodeCenter(node(name), c);
    // The front face, towards the camera.
    return pixelOf(c.x, c.y, c.z + 0.5);
}

// The order matters: the renderer has to run before a scene can load, and the tree has to be
// rebuilt from the loaded scene before node() can find anything in it. If a QVERIFY fails here, Qt
// Test skips the tests.
void TestNavigation::initTestCase()
{
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    const QString file = fixture.write("navigation.bip", navigationScene());
    QVERIFY(fixture.load(file));
    QCOMPARE(fixture.rc->loadStatus, 0);
    hub = fixture.hub;
    camera = hub->cameraContext;
    hub->sceneModel->rebuild();
    QVERIFY(node("A") && node("B") && node("Solo") && node("Low"));
    image = std::make_unique<PRealtimeImage>(hub, nullptr);
    // Stands in for showing the menu, which would wait for a user. It notes the entries and
    // returns null, meaning that nothing was chosen, so no command runs.
    PRealtimeContextMenu::setMenuRunner([this](QMenu *menu) -> QAction * {
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menus << texts;
        return nullptr;
    });
}

// The runner goes first because it captures this object, then the view, which uses the hub, and
// last the fixture that holds the hub.
void TestNavigation::cleanupTestCase()
{
    PRealtimeContextMenu::setMenuRunner(nullptr);
    image.reset();
    fixture.stop();
}

// Runs before each data row too, so a value set by one row does not reach the next.
void TestNavigation::init()
{
    menus.clear();
    // wheelDoesNothingWhilePaused() ends with the camera locked; this frees it for the test that
    // follows.
    camera->setLocked(false);
    fixture.rc->paused = false;
    // Back to the view of the scene file, at (0, 0, 10) looking along -z. The expected numbers in
    // the tests start from there.
    camera->reset();
    hub->selection->clear(false);
    hub->sceneSelection = true;
    // -1 stands for no material taken. With an id left over here, a Shift right click would paste
    // and the menu would gain its two Apply entries.
    hub->selectedMaterial = -1;
    hub->configuration->old_style_material_paste = false;
    hub->configuration->reverse_scrolling_camera_distance = false;
    hub->configuration->enable_realtime_submenus = false;
    hub->realtimeContext->clearClickMode();
    // Set again each time because menuPictureWithSubmenus() installs a runner that refers to its
    // own local variables, which are gone once that test returns.
    PRealtimeContextMenu::setMenuRunner([this](QMenu *menu) -> QAction * {
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menus << texts;
        return nullptr;
    });
}

// Modes are 1 orbit, 2 pan, 3 dolly, 4 focal length and 0 for no camera motion. The rows cover the
// edges of the table: which modifiers a button puts up with, and which one turns its motion off.
void TestNavigation::modeTable_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("mode");
    const int L = Qt::LeftButton, M = Qt::MiddleButton, R = Qt::RightButton;
    const int S = Qt::ShiftModifier, A = Qt::AltModifier, W = Qt::MetaModifier, C = Qt::ControlModifier,
              K = Qt::KeypadModifier;
    QTest::newRow("left") << L << 0 << 1;
    // Shift, Alt and Meta leave the left button's mode at 1, while Ctrl or the keypad flag makes
    // it 0. The mode alone does not decide what a drag does: a Shift left drag draws the rubber
    // band instead.
    QTest::newRow("left shift alt meta") << L << (S | A | W) << 1;
    QTest::newRow("left ctrl") << L << C << 0;
    QTest::newRow("left keypad") << L << K << 0;
    QTest::newRow("middle") << M << 0 << 2;
    QTest::newRow("middle alt") << M << A << 2;
    QTest::newRow("middle ctrl") << M << C << 0;
    QTest::newRow("right") << R << 0 << 0;
    QTest::newRow("right shift") << R << S << 0;
    QTest::newRow("right alt") << R << A << 3;
    QTest::newRow("right meta") << R << W << 3;
    QTest::newRow("right shift alt") << R << (S | A) << 4;
    // Shift with Alt gives 4, but Meta on top of them leads back to the dolly, so the focal length
    // needs exactly that pair.
    QTest::newRow("right shift alt meta") << R << (S | A | W) << 3;
    QTest::newRow("right alt keypad") << R << (A | K) << 0;
    // Two buttons held together match no entry, even though each has a mode of its own.
    QTest::newRow("left and middle") << (L | M) << 0 << 0;
}

void TestNavigation::modeTable()
{
    QFETCH(int, buttons);
    QFETCH(int, modifiers);
    QFETCH(int, mode);
    QCOMPARE(PRealtimeImage::navigationMode(Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers)), mode);
}

void TestNavigation::dragMovesCameraByMode_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("mode");
    QTest::newRow("orbit") << int(Qt::LeftButton) << 0 << 1;
    QTest::newRow("pan") << int(Qt::MiddleButton) << 0 << 2;
    QTest::newRow("dolly") << int(Qt::RightButton) << int(Qt::AltModifier) << 3;
    QTest::newRow("focal length") << int(Qt::RightButton) << int(Qt::ShiftModifier | Qt::AltModifier) << 4;
    // Uses the middle button because Ctrl with the left button is not idle: it turns the
    // environment, see ctrlDragRotatesEnvironment().
    QTest::newRow("ctrl: none") << int(Qt::MiddleButton) << int(Qt::ControlModifier) << 0;
}

// Each mode's motion keeps what it must: the orbit the distance to the target, the pan the
// direction and the depth, the dolly the line of sight, the focal change the position.
void TestNavigation::dragMovesCameraByMode()
{
    // Drives one whole drag of 60 pixels right and 40 down through the view, then checks what the
    // mode may change and what it has to keep.
    QFETCH(int, buttons);
    QFETCH(int, modifiers);
    QFETCH(int, mode);
    const auto B = Qt::MouseButtons(buttons);
    const auto M = Qt::KeyboardModifiers(modifiers);
    // The target is read before the drag, so the orbit is measured about the point it started
    // from.
    const orvVector p0 = camera->position(), d0 = camera->direction(), t0 = camera->target();
    const float fov0 = camera->fov();
    // Makes sure that init() really brought back the file's camera; the checks below use its depth
    // of 10 as a plain number.
    QVERIFY2(near(p0, orvVector(0, 0, 10), 1e-4), describe(p0));
    // The return value says whether the view took the event for navigation. In mode 0 both the
    // press and the move have to be declined.
    QCOMPARE(image->mousePress(100, 100, B, M), mode != 0);
    QCOMPARE(image->mouseMove(130, 120, B, M), mode != 0);
    image->mouseMove(160, 140, B, M);
    // After a release the button is no longer held, so the view gets NoButton, as Qt's own
    // buttons() would report it. The view has to remember by itself which button started the drag.
    image->mouseRelease(160, 140, Qt::NoButton, M);
    const orvVector p = camera->position(), d = camera->direction();
    switch (mode) {
    case 0:
        QVERIFY(near(p, p0, 1e-6));
        QVERIFY(near(d, d0, 1e-6));
        break;
    case 1:
        QVERIFY2(!near(p, p0, 1e-3), describe(p));
    {
        // Offsets from the old target before and after. Equal lengths with a changed position mean
        // that the camera moved on a sphere about the target.
        const orvVector r0(p0.x - t0.x, p0.y - t0.y, p0.z - t0.z), r(p.x - t0.x, p.y - t0.y, p.z - t0.z);
        QVERIFY2(std::fabs(length(r) - length(r0)) < 1e-3, describe(p) + " about " + describe(t0));
    }
        break;
    case 2:
        QVERIFY2(!near(p, p0, 1e-3), describe(p));
        QVERIFY(near(d, d0, 1e-5));
        QVERIFY2(std::fabs(p.z - 10.0) < 1e-4, describe(p));
        break;
    case 3:
        QVERIFY(near(d, d0, 1e-5));
        // The line of sight runs along the z axis, so a dolly may change z alone; x and y have to
        // stay at 0.
        QVERIFY2(std::fabs(p.x) < 1e-4 && std::fabs(p.y) < 1e-4 && std::fabs(p.z - 10.0) > 1e-3, describe(p));
        break;
    case 4:
        QVERIFY(near(d, d0, 1e-5));
        QVERIFY(std::fabs(camera->fov() - fov0) > 1e-3f);
        break;
    }
    // Holds for each mode, including 0, where no drag may have been started in the first place.
    QVERIFY(!camera->isDragging());
}

// Alt, Shift and Ctrl keep the menu away, but Meta does not, although a right drag with Meta is a
// dolly. As the pointer stays put in this test, such a press still counts as a click.
void TestNavigation::rightClickOpensMenuOnlyWithoutModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::newRow("none") << 0 << true;
    QTest::newRow("meta") << int(Qt::MetaModifier) << true;
    QTest::newRow("alt") << int(Qt::AltModifier) << false;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl alt") << int(Qt::ControlModifier | Qt::AltModifier) << false;
}

void TestNavigation::rightClickOpensMenuOnlyWithoutModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(bool, menu);
    const auto M = Qt::KeyboardModifiers(modifiers);
    // Pixel (5, 5) is background, and press and release share it, so no motion can be taken for a
    // drag.
    image->mousePress(5, 5, Qt::RightButton, M);
    image->mouseRelease(5, 5, Qt::NoButton, M);
    QCOMPARE(menus.size(), menu ? 1 : 0);
}

// Ctrl click toggles one part and leaves the others: A and B are selected, the second click on A
// removes it, and B remains.
void TestNavigation::ctrlClickTogglesWithScenePage()
{
    PSelection *sel = hub->selection;
    const QPoint a = at("A"), b = at("B");
    auto click = [&](QPoint p) {
        image->mousePress(p.x(), p.y(), Qt::LeftButton, Qt::ControlModifier);
        image->mouseRelease(p.x(), p.y(), Qt::NoButton, Qt::ControlModifier);
    };
    click(a);
    click(b);
    QCOMPARE(sel->selected().size(), 2);
    // Asks the model for the node at the clicked pixel instead of going by name, so the check uses
    // the same kind of pick as a click.
    QVERIFY(sel->contains(hub->sceneModel->nodeAtPixel(a.x(), a.y())));
    click(a);
    QCOMPARE(sel->selected().size(), 1);
    QVERIFY(sel->contains(hub->sceneModel->nodeAtPixel(b.x(), b.y())));
    // The background clears.
    click(QPoint(2, 2));
    QVERIFY(!sel->hasSelection());
    // Without the Scene page a Ctrl-click selects nothing.
    hub->sceneSelection = false;
    click(a);
    QVERIFY(!sel->hasSelection());
}

void TestNavigation::plainClickSelectsOnlyWithScenePage()
{
    // The left button also orbits, so a press and release on one pixel has to be told from a drag
    // and treated as a selection.
    const QPoint a = at("A"), b = at("B");
    image->mousePress(a.x(), a.y(), Qt::LeftButton, Qt::NoModifier);
    image->mouseRelease(a.x(), a.y(), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(hub->selection->selected().size(), 1);
    // A plain click replaces the selection.
    image->mousePress(b.x(), b.y(), Qt::LeftButton, Qt::NoModifier);
    image->mouseRelease(b.x(), b.y(), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(hub->selection->selected().size(), 1);
    QVERIFY(hub->selection->contains(hub->sceneModel->nodeAtPixel(b.x(), b.y())));
    // Starts the second half from an empty selection; otherwise B from the click before would
    // still be there and hide the result.
    hub->selection->clear(false);
    hub->sceneSelection = false;
    image->mousePress(a.x(), a.y(), Qt::LeftButton, Qt::NoModifier);
    image->mouseRelease(a.x(), a.y(), Qt::NoButton, Qt::NoModifier);
    QVERIFY(!hub->selection->hasSelection());
}

void TestNavigation::rubberBandAddsPartAndReportsBox()
{
    PSelection *sel = hub->selection;
    const QPoint a = at("A"), b = at("B");
    PNode *nodeA = hub->sceneModel->nodeAtPixel(a.x(), a.y());
    PNode *nodeB = hub->sceneModel->nodeAtPixel(b.x(), b.y());
    // A is selected beforehand so that the test can tell adding from replacing: after the band,
    // both A and B have to be in the selection.
    sel->select(nodeA, false);
    QSignalSpy boxes(image.get(), &PRealtimeImage::box_select);
    const orvVector p0 = camera->position();
    // From the right of B to the left of it: the reported box is ordered.
    image->mousePress(b.x() + 40, b.y() + 30, Qt::LeftButton, Qt::ShiftModifier);
    // The press only arms the band; it becomes Dragging when the pointer has gone far enough. The
    // first move covers 20 pixels each way, which is beyond the start-drag distance.
    QCOMPARE(hub->realtimeContext->boxSelect.state, int(PBoxSelect::Armed));
    image->mouseMove(b.x() + 20, b.y() + 10, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(hub->realtimeContext->boxSelect.state, int(PBoxSelect::Dragging));
    image->mouseMove(b.x(), b.y(), Qt::LeftButton, Qt::ShiftModifier);
    image->mouseRelease(b.x(), b.y(), Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(boxes.size(), 1);
    // The drag ran from (x + 40, y + 30) to (x, y), yet the signal gives the smaller corner first:
    // x, y, x + 40, y + 30.
    QCOMPARE(boxes[0][0].toInt(), b.x());
    QCOMPARE(boxes[0][1].toInt(), b.y());
    QCOMPARE(boxes[0][2].toInt(), b.x() + 40);
    QCOMPARE(boxes[0][3].toInt(), b.y() + 30);
    // Nothing cleared, the part under the release added, the camera still.
    QCOMPARE(sel->selected().size(), 2);
    QVERIFY(sel->contains(nodeA) && sel->contains(nodeB));
    QVERIFY(near(camera->position(), p0, 1e-6));
    // The release has to end the band; a state left at Dragging would make the next press go on
    // with the old box.
    QCOMPARE(hub->realtimeContext->boxSelect.state, int(PBoxSelect::None));
    // A band that never left the start-drag distance is a click.
    image->mousePress(b.x(), b.y(), Qt::LeftButton, Qt::ShiftModifier);
    // One pixel is too little for a band, so no second box is reported and the count stays at 1.
    image->mouseMove(b.x() + 1, b.y(), Qt::LeftButton, Qt::ShiftModifier);
    image->mouseRelease(b.x() + 1, b.y(), Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(boxes.size(), 1);
}

void TestNavigation::ctrlDragRotatesEnvironment()
{
    PRenderContext *rc = fixture.rc;
    // The rotation takes effect with a delay, so the test waits until it reads 30. A drag begun
    // earlier could start from another angle and miss the expected 10.
    rc->setEnvironmentRotation(30.0f, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(rc->environmentRotation() - 30.0f) < 1e-3f, 30000);
    const orvVector p0 = camera->position();
    image->mousePress(100, 100, Qt::LeftButton, Qt::ControlModifier);
    // The move covers 40 pixels and the release at 180 brings the other 40, so the release
    // position has to count as well. At a quarter of a degree per pixel, 80 pixels make 20
    // degrees, and 30 - 20 = 10.
    image->mouseMove(140, 100, Qt::LeftButton, Qt::ControlModifier);
    image->mouseRelease(180, 100, Qt::NoButton, Qt::ControlModifier);
    // 80 pixels to the right: 20 degrees back from where it stood.
    QTRY_VERIFY2_WITH_TIMEOUT(std::fabs(rc->environmentRotation() - 10.0f) < 1e-3f,
                              QByteArray::number(rc->environmentRotation()), 30000);
    QVERIFY(near(camera->position(), p0, 1e-6));
}

void TestNavigation::clickModeTakesLeftDrag()
{
    int clicks = 0;
    // The connection is kept so that it can be cut at the end; the lambda counts into a local
    // variable of this function.
    auto c = connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this,
                     [&](RealtimeImageClickMode, PRealtimeImageClickData &) { ++clicks; });
    const orvVector p0 = camera->position();
    hub->realtimeContext->setClickMode(RealtimeClickTexture);
    // The press itself reports no click. Two moves and the release make the three counted below.
    image->mousePress(100, 100, Qt::LeftButton, Qt::NoModifier);
    image->mouseMove(110, 100, Qt::LeftButton, Qt::NoModifier);
    image->mouseMove(120, 100, Qt::LeftButton, Qt::NoModifier);
    image->mouseRelease(120, 100, Qt::NoButton, Qt::NoModifier);
    // Each move, then the release (the drag was the click mode's, not the camera's).
    QCOMPARE(clicks, 3);
    QVERIFY2(near(camera->position(), p0, 1e-6), describe(camera->position()));
    // Ctrl drags in the highlight mode belong to the highlight, not to the click record.
    clicks = 0;
    hub->realtimeContext->setClickMode(RealtimeClickHighlight);
    image->mousePress(100, 100, Qt::LeftButton, Qt::ControlModifier);
    image->mouseMove(110, 100, Qt::LeftButton, Qt::ControlModifier);
    image->mouseRelease(110, 100, Qt::NoButton, Qt::ControlModifier);
    QCOMPARE(clicks, 0);
    // Needed because the view and its context live on, while `clicks` ends with this function.
    disconnect(c);
}

// Ctrl and the old style setting each swap link and copy, so the two together cancel out: a copy
// is made when exactly one of them is on. A link gives B2 the id of Solo's material, a copy gives
// it a new id.
void TestNavigation::shiftClickTakesAndPastesMaterial_data()
{
    QTest::addColumn<bool>("oldStyle");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("copy");
    QTest::newRow("shift links") << false << int(Qt::ShiftModifier) << false;
    QTest::newRow("shift copies, old style") << true << int(Qt::ShiftModifier) << true;
    QTest::newRow("shift ctrl copies") << false << int(Qt::ShiftModifier | Qt::ControlModifier) << true;
    QTest::newRow("shift ctrl links, old style") << true << int(Qt::ShiftModifier | Qt::ControlModifier) << false;
}

void TestNavigation::shiftClickTakesAndPastesMaterial()
{
    QFETCH(bool, oldStyle);
    QFETCH(int, modifiers);
    QFETCH(bool, copy);
    hub->configuration->old_style_material_paste = oldStyle;
    // Both pixels are worked out before the clicks, while the camera stands at the file's view.
    const QPoint solo = at("Solo"), b2 = at("B2");
    const int soloMaterial = node("Solo")->mat_id;
    // Shift with a left click takes the material of the part under the pointer into
    // selectedMaterial. The right click below pastes that id.
    image->mousePress(solo.x(), solo.y(), Qt::LeftButton, Qt::ShiftModifier);
    image->mouseRelease(solo.x(), solo.y(), Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(hub->selectedMaterial, soloMaterial);
    const auto M = Qt::KeyboardModifiers(modifiers);
    // The paste has to be one undo step, copy or link, so that the single undo at the end takes it
    // back completely.
    const int undoBefore = hub->sceneModel->undoStack()->size();
    image->mousePress(b2.x(), b2.y(), Qt::RightButton, M);
    image->mouseRelease(b2.x(), b2.y(), Qt::NoButton, M);
    // A right click with Shift pastes instead of opening the menu.
    QVERIFY(menus.isEmpty());
    const int got = node("B2")->mat_id;
    if (copy)
        QVERIFY2(got != soloMaterial && got != -1, QByteArray::number(got));
    else
        QCOMPARE(got, soloMaterial);
    QCOMPARE(hub->sceneModel->undoStack()->size(), undoBefore + 1);
    // Only the part under the click changed: B beside it keeps its own.
    QVERIFY(node("B")->mat_id != got);
    // Gives B2 its own material again. Without it the next row would start with the result of this
    // one.
    hub->sceneModel->undoStack()->undo();
}

// A material id counts only within its own scene, so the picked one has to be dropped when a new
// scene is announced. Kept, it could point at an unrelated material there.
void TestNavigation::newSceneForgetsSelectedMaterial()
{
    const QPoint solo = at("Solo"), b2 = at("B2");
    image->mousePress(solo.x(), solo.y(), Qt::LeftButton, Qt::ShiftModifier);
    image->mouseRelease(solo.x(), solo.y(), Qt::NoButton, Qt::ShiftModifier);
    QVERIFY(hub->selectedMaterial != -1);
    const int before = node("B2")->mat_id;
    // Sends the signal alone; the loaded tree stays, so node("B2") can still be read afterwards.
    hub->emitNewScene();
    QCOMPARE(hub->selectedMaterial, -1);
    // With selectedMaterial at -1 the paste has to leave B2 alone instead of writing -1 into it.
    image->mousePress(b2.x(), b2.y(), Qt::RightButton, Qt::ShiftModifier);
    image->mouseRelease(b2.x(), b2.y(), Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(node("B2")->mat_id, before);
    // Nor does the menu offer to apply it.
    PRealtimeContextMenu menu(hub);
    for (const auto &e : menu.entries(b2))
        QVERIFY(e.text != QStringLiteral("Apply Selected Material"));
}

void TestNavigation::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<float>("startRoll");
    QTest::addColumn<float>("distanceFactor");
    QTest::addColumn<float>("roll");
    QTest::addColumn<bool>("zoomed");
    const int A = Qt::AltModifier, CA = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("distance out") << 120 << 0 << false << 0.0f << 1.12f << 0.0f << false;
    QTest::newRow("distance in") << -120 << 0 << false << 0.0f << float(1 / 1.12) << 0.0f << false;
    QTest::newRow("reversed") << 120 << 0 << true << 0.0f << float(1 / 1.12) << 0.0f << false;
    QTest::newRow("alt 59: no zoom") << 59 << A << false << 0.0f << 1.0f << 0.0f << false;
    QTest::newRow("alt 120: zoom") << 120 << A << false << 0.0f << 1.0f << 0.0f << true;
    QTest::newRow("roll 355 by 120") << 120 << CA << false << 355.0f << 1.0f << 357.0f << false;
    // 60 is half a notch, so 359 + 1 = 360, which is still in range and is kept. The next row goes
    // to 361 and wraps to 1, and the one after goes from 1 - 2 = -1 to 359.
    QTest::newRow("roll 359 by 60 kept at 360") << 60 << CA << false << 359.0f << 1.0f << 360.0f << false;
    QTest::newRow("roll 359 by 120 wraps") << 120 << CA << false << 359.0f << 1.0f << 1.0f << false;
    QTest::newRow("roll 1 by -120 wraps") << -120 << CA << false << 1.0f << 1.0f << 359.0f << false;
    QTest::newRow("shift: nothing") << 120 << int(Qt::ShiftModifier) << false << 0.0f << 1.0f << 0.0f << false;
}

void TestNavigation::wheel()
{
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(bool, reversed);
    QFETCH(float, startRoll);
    QFETCH(float, distanceFactor);
    QFETCH(float, roll);
    QFETCH(bool, zoomed);
    hub->configuration->reverse_scrolling_camera_distance = reversed;
    camera->setRoll(startRoll);
    // Read after setRoll(), so the comparison starts from the state that the wheel itself sees.
    const float d0 = camera->distance(), fov0 = camera->fov();
    image->wheel(delta, Qt::KeyboardModifiers(modifiers));
    QVERIFY2(std::fabs(camera->distance() - d0 * distanceFactor) < 1e-4f, QByteArray::number(camera->distance()));
    // The camera keeps its roll in its own range: compare as angles.
    const float off = std::fmod(std::fabs(camera->roll() - roll), 360.0f);
    QVERIFY2(std::min(off, 360.0f - off) < 1e-3f, QByteArray::number(camera->roll()));
    // Compared as a yes or no, so the rows without zoom also fail if the field of view changes by
    // accident.
    QCOMPARE(std::fabs(camera->fov() - fov0) > 1e-4f, zoomed);
}

void TestNavigation::wheelDoesNothingWhilePaused()
{
    fixture.rc->paused = true;
    const float d0 = camera->distance();
    // False means that the wheel event was not used.
    QVERIFY(!image->wheel(120, Qt::NoModifier));
    QCOMPARE(camera->distance(), d0);
    // The pause is lifted before the lock is set, so that each of the two is shown to stop the
    // wheel by itself.
    fixture.rc->paused = false;
    camera->setLocked(true);
    QVERIFY(!image->wheel(120, Qt::NoModifier));
    QCOMPARE(camera->distance(), d0);
}

void TestNavigation::panGestureMovesSideways()
{
    QPanGesture pan;
    pan.setLastOffset(QPointF(0, 0));
    // The gesture's delta is the offset less the last offset, here 25.7 pixels across and none
    // down. With the camera looking along -z and y up, a sideways pan may change x alone.
    pan.setOffset(QPointF(25.7, 0));
    const orvVector p0 = camera->position(), d0 = camera->direction();
    QVERIFY(image->panGesture(&pan));
    const orvVector p = camera->position();
    QVERIFY2(std::fabs(p.x - p0.x) > 1e-3 && std::fabs(p.y - p0.y) < 1e-5 && std::fabs(p.z - p0.z) < 1e-5, describe(p));
    QVERIFY(near(camera->direction(), d0, 1e-5));
    // One gesture event has to begin and end its own camera drag, as no release follows that could
    // end it.
    QVERIFY(!camera->isDragging());
    // No delta, no move.
    QPanGesture still;
    // A fresh gesture has a zero delta, so the view has to report it as unused.
    QVERIFY(!image->panGesture(&still));
}

void TestNavigation::pinchSetsRollAndFocalLength()
{
    // 31 degrees hold two whole steps of 15, so the roll goes from 10 to 40 and the odd degree is
    // left out.
    camera->setRoll(10.0f);
    const float f0 = camera->focalLength();
    QPinchGesture gesture;
    gesture.setRotationAngle(31.0);
    gesture.setChangeFlags(QPinchGesture::RotationAngleChanged);
    QVERIFY(image->pinchGesture(&gesture));
    // Two whole steps of 15 degrees from the roll at the first event.
    QVERIFY2(std::fabs(camera->roll() - 40.0f) < 1e-4f, QByteArray::number(camera->roll()));
    const auto both = QPinchGesture::RotationAngleChanged | QPinchGesture::ScaleFactorChanged;
    // Under one step: the roll stays.
    image->pinch(both, 14.0, 2.0, Qt::GestureUpdated);
    QVERIFY2(std::fabs(camera->roll() - 40.0f) < 1e-4f, QByteArray::number(camera->roll()));
    QVERIFY2(std::fabs(camera->focalLength() - 2.0f * f0) < 1e-2f * f0, QByteArray::number(camera->focalLength()));
    // Still measured from the first event's focal length, until the gesture ends.
    image->pinch(QPinchGesture::ScaleFactorChanged, 0.0, 3.0, Qt::GestureFinished);
    QVERIFY2(std::fabs(camera->focalLength() - 3.0f * f0) < 1e-2f * f0, QByteArray::number(camera->focalLength()));
    const float f1 = camera->focalLength();
    // A new gesture measures from where the last one ended: f1 is 3 * f0, so a factor of 0.5 gives
    // 1.5 * f0.
    image->pinch(QPinchGesture::ScaleFactorChanged, 0.0, 0.5, Qt::GestureStarted);
    QVERIFY2(std::fabs(camera->focalLength() - 0.5f * f1) < 1e-2f * f1, QByteArray::number(camera->focalLength()));
    // Ends the second gesture too, since the view is shared and a base kept here would be used by
    // a later pinch.
    image->pinch(QPinchGesture::ScaleFactorChanged, 0.0, 1.0, Qt::GestureFinished);
}

// Translations are divided by 4096 and rotations by 512, and the axes are turned to the view's:
// the signal carries x, -z, -y, rx, rz, -ry. So y = 4096 arrives third as -1.0, and z = -2048
// second as 0.5.
void TestNavigation::spaceMouseMotionScaling()
{
    std::deque<space_navigator_device::Event> queue;
    auto source = std::make_unique<FeedSource>(0xC625);
    // Has to be set before the move below, after which `source` is null.
    source->queue = &queue;
    space_navigator_device device(nullptr, nullptr, std::move(source));
    QVERIFY(space_navigator_device::isDeviceConnected());
    QSignalSpy sensor(&device, &space_navigator_device::sensor_update);
    space_navigator_device::Event e;
    e.type = space_navigator_device::Event::Motion;
    // The six values differ in size or sign after scaling, so a swapped axis or a lost sign shows
    // up in the comparison.
    e.x = 8192;
    e.y = 4096;
    e.z = -2048;
    e.rx = 512;
    e.ry = 256;
    e.rz = -128;
    queue.push_back(e);
    device.readEvents();
    QCOMPARE(sensor.size(), 1);
    const QList<double> expected = {2.0, 0.5, -1.0, 1.0, -0.25, -0.5};
    for (int k = 0; k < 6; ++k)
        QCOMPARE(sensor[0][k].toDouble(), expected[k]);

    // Through the view: the camera moves, and not while locked.
    connect(&device, &space_navigator_device::sensor_update, image.get(), &PRealtimeImage::space_navigator_input);
    const orvVector p0 = camera->position();
    queue.push_back(e);
    camera->setLocked(true);
    // The event is read and used up while the camera is locked, so the same motion has to be
    // queued again after unlocking.
    device.readEvents();
    QVERIFY(near(camera->position(), p0, 1e-9));
    camera->setLocked(false);
    queue.push_back(e);
    device.readEvents();
    QVERIFY2(!near(camera->position(), p0, 1e-4), describe(camera->position()));
}

// Which button means "fit" depends on the product: 16 on C625, 12 on C627 and 1 on others. Number
// 21 goes past the end of the C625 row and has to give nothing.
void TestNavigation::spaceMouseFitOnRelease_data()
{
    QTest::addColumn<unsigned>("product");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("fits");
    QTest::newRow("C625 button 16") << 0xC625u << 16 << true;
    QTest::newRow("C625 button 15") << 0xC625u << 15 << false;
    QTest::newRow("C625 beyond the row") << 0xC625u << 21 << false;
    QTest::newRow("C627 button 12") << 0xC627u << 12 << true;
    QTest::newRow("C627 button 16") << 0xC627u << 16 << false;
    QTest::newRow("other product button 1") << 0xC626u << 1 << true;
    QTest::newRow("other product button 16") << 0xC626u << 16 << false;
}

void TestNavigation::spaceMouseFitOnRelease()
{
    QFETCH(unsigned, product);
    QFETCH(int, button);
    QFETCH(bool, fits);
    std::deque<space_navigator_device::Event> queue;
    auto source = std::make_unique<FeedSource>(product);
    source->queue = &queue;
    space_navigator_device device(nullptr, nullptr, std::move(source));
    QSignalSpy fit(&device, &space_navigator_device::fit);
    space_navigator_device::Event e;
    e.type = space_navigator_device::Event::Button;
    e.button = button;
    e.press = true;
    queue.push_back(e);
    device.readEvents();
    // The press alone must not fit; the signal comes with the release of the same button.
    QCOMPARE(fit.size(), 0);
    e.press = false;
    queue.push_back(e);
    device.readEvents();
    QCOMPARE(fit.size(), fits ? 1 : 0);
}

void TestNavigation::noDaemonNoDevice()
{
    // The test machine runs no device daemon: the view's own device has no connection.
    space_navigator_device device(nullptr);
    // The connected state is static, shared by all devices. It was true for the fed devices of the
    // tests before, and has to read false again for one that found no connection.
    QVERIFY(!space_navigator_device::isDeviceConnected());
    QSignalSpy fit(&device, &space_navigator_device::fit);
    // Reading without a connection has to return quietly and emit nothing.
    device.readEvents();
    QCOMPARE(fit.size(), 0);
}

void TestNavigation::cameraPluginDrivesCamera()
{
    // A view of its own, so that the proxy goes when the view goes.
    PRealtimeImage view(hub, nullptr);
    // Declared after the view and so destroyed before it; its signal connections to the view end
    // with it.
    TestProxy proxy;
    view.addCameraProxy(&proxy);
    // The plug-in's signs: x rotation kept, y and z rotations and x translation turned over.
    camera->saveState();
    // Works out the expected position with the camera itself. The plug-in's (0.1, 0.2, 0.3, 0.4,
    // 0.5, 0.6) corresponds to these signs, rotations first and translations after.
    camera->navigate(0.1f, -0.2f, -0.3f, -0.4f, 0.5f, 0.6f);
    const orvVector expected = camera->position();
    // Puts the camera back at the scene's view, so that the plug-in's motion below starts from the
    // same place as the direct one.
    camera->restoreState();
    camera->reset();
    const orvVector start = camera->position();
    // Guards the comparison that follows: if the motion led nowhere, the check would pass even
    // with an unconnected proxy.
    QVERIFY(!near(start, expected, 1e-4));
    emit proxy.rotationTranslation(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
    QVERIFY2(near(camera->position(), expected, 1e-5), describe(camera->position()) + " / " + describe(expected));
    // Locked cameras stay.
    camera->setLocked(true);
    const orvVector here = camera->position();
    emit proxy.rotationTranslation(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f);
    QVERIFY(near(camera->position(), here, 1e-9));
    camera->setLocked(false);

    // The motions above were reported to the proxy as well; dropping them makes sure that a view
    // found below stems from the absolute one.
    proxy.views.clear();
    emit proxy.absoluteView(1, 2, 9, 0, 0, -1, 0, 1, 0);
    QVERIFY2(near(camera->position(), orvVector(1, 2, 9), 1e-4), describe(camera->position()));
    QVERIFY(near(camera->direction(), orvVector(0, 0, -1), 1e-4));
    // Every camera change went back with the nine values; the last one is the new view.
    QVERIFY(!proxy.views.isEmpty());
    const QList<float> last = proxy.views.last();
    const QList<float> want = {1, 2, 9, 0, 0, -1, 0, 1, 0};
    for (int k = 0; k < 9; ++k)
        QVERIFY2(std::fabs(last[k] - want[k]) < 1e-4f, qPrintable(QString::number(k)));

    // The proxy's reset is the fit of the 3D mouse: back to the scene's view.
    emit proxy.reset();
    QVERIFY2(near(camera->position(), start, 1e-4), describe(camera->position()));
}

// ---- the context menu ---------------------------------------------------------------------------

void TestNavigation::menuEntries_data()
{
    // The lists give the entries in menu order, with "-" for separators. Pausing takes the Move
    // entries away, a taken material adds the two Apply entries, and a selection swaps the part
    // commands for those on the selection.
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("selectedMaterial");
    QTest::addColumn<QStringList>("entries");
    const QStringList visibility = {"-", "Hide Part", "Undo Hide Part", "Show All Parts", "Show Part in Scene Tree",
                                    "Show Only", "-"};
    const QStringList material = {"Edit Material", "Select Material", "Unlink Material", "Add Material to Library",
                                  "Select Parts With Material"};
    const QStringList camera = {"Look At", "Look At Object Center", "Center and Fit Object", "-"};
    QTest::newRow("background") << "background" << false << false << false
                                << QStringList{"Undo Hide Part", "Show All Parts", "-"};
    QTest::newRow("background, selection")
        << "background" << true << false << false
        << QStringList{"-", "Move Selection", "-", "Hide Selection", "Undo Hide Part", "Show All Parts",
                       "Show Part in Scene Tree", "Show Only", "-", "Delete Selection", "-"};
    QTest::newRow("part") << "part" << false << false << false
                          << material + QStringList{"-", "Move Part", "Move Model"} + visibility + camera +
                                 QStringList{"Delete Part", "-"};
    QTest::newRow("part, paused") << "part" << false << true << false
                                  << material + visibility + camera + QStringList{"Delete Part", "-"};
    QTest::newRow("part, selected material")
        << "part" << false << false << true
        << material + QStringList{"Apply Selected Material", "Apply Copy of Material", "-", "Move Part", "Move Model"} +
               visibility + camera + QStringList{"Delete Part", "-"};
    QTest::newRow("background, selection, paused")
        << "background" << true << true << false
        << QStringList{"-", "Hide Selection", "Undo Hide Part", "Show All Parts", "Show Part in Scene Tree",
                       "Show Only", "-", "Delete Selection", "-"};
}

void TestNavigation::menuEntries()
{
    QFETCH(QString, where);
    QFETCH(bool, selection);
    QFETCH(bool, paused);
    QFETCH(bool, selectedMaterial);
    QFETCH(QStringList, entries);
    // The selection is Solo while the click goes to the background, so the rows also show that a
    // right click there does not clear it.
    if (selection)
        hub->selection->select(node("Solo"), false);
    fixture.rc->paused = paused;
    if (selectedMaterial)
        hub->selectedMaterial = node("Solo")->mat_id;
    // Works out B's pixel from the current camera; (2, 2) lies in the background.
    const QPoint p = where == "part" ? at("B") : QPoint(2, 2);
    image->mousePress(p.x(), p.y(), Qt::RightButton, Qt::NoModifier);
    image->mouseRelease(p.x(), p.y(), Qt::NoButton, Qt::NoModifier);
    // Set back before the checks, since a failing QCOMPARE leaves the function at once.
    fixture.rc->paused = false;
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus[0], entries);
    // Without submenus every entry sits in the menu itself.
    PRealtimeContextMenu menu(hub);
    for (const auto &e : menu.entries(p))
        QVERIFY(e.group.isEmpty());
}

void TestNavigation::submenusGroupEntries()
{
    hub->configuration->enable_realtime_submenus = true;
    const QPoint b = at("B");
    image->mousePress(b.x(), b.y(), Qt::RightButton, Qt::NoModifier);
    image->mouseRelease(b.x(), b.y(), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(menus.size(), 1);
    // The runner notes only the top level, so a submenu appears as its title. Entries without a
    // group stay in the menu itself, in their usual order.
    QCOMPARE(menus[0], (QStringList{"Material", "Move", "Visibility", "-", "Look At", "Look At Object Center",
                                    "Center and Fit Object", "-", "Delete Part", "-"}));
    PRealtimeContextMenu menu(hub);
    QStringList moveGroup;
    // entries() gives the flat list with each entry's group, which shows what a submenu holds
    // without opening it.
    for (const auto &e : menu.entries(b))
        if (e.group == "Move")
            moveGroup << e.text;
    QCOMPARE(moveGroup, (QStringList{"Move Part", "Move Model"}));
}

// The menu on a part as the user sees it, its material submenu open.
void TestNavigation::menuPictureWithSubmenus()
{
    hub->configuration->enable_realtime_submenus = true;
    QStringList shown, material;
    QString picture;
    // Replaces the runner from init() for this test, and runs while the right click below is being
    // handled. The early returns leave the lists short, which the comparisons after the click
    // report.
    PRealtimeContextMenu::setMenuRunner([&](QMenu *menu) -> QAction * {
        // popup() returns at once, unlike exec(), so the runner can go on to open the submenu and
        // take the pictures.
        menu->popup(QPoint(40, 40));
        if (!QTest::qWaitForWindowExposed(menu))
            return nullptr;
        // value(0) gives null on an empty menu, where an index would stop the program.
        QMenu *sub = menu->actions().value(0) ? menu->actions().value(0)->menu() : nullptr;
        if (!sub)
            return nullptr;
        for (QAction *a : sub->actions())
            material << a->text();
        // Marks the entry as chosen, so that the picture shows which one the open submenu belongs
        // to.
        menu->setActiveAction(menu->actions().value(0));
        sub->popup(menu->geometry().topRight());
        if (!QTest::qWaitForWindowExposed(sub))
            return nullptr;
        shown << saveScreenshot(menu, QStringLiteral("realtime_context_menu"))
              << saveScreenshot(sub, QStringLiteral("realtime_context_menu_material"));
        sub->close();
        menu->close();
        return nullptr;
    });
    const QPoint b = at("B");
    image->mousePress(b.x(), b.y(), Qt::RightButton, Qt::NoModifier);
    image->mouseRelease(b.x(), b.y(), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(material, (QStringList{"Edit Material", "Select Material", "Unlink Material", "Add Material to Library",
                                    "Select Parts With Material"}));
    QCOMPARE(shown.size(), 2);
    for (const QString &path : shown) {
        QVERIFY2(!path.isEmpty(), "picture not written");
        // Reads the file back, as a path alone does not prove that a picture was written.
        QVERIFY(!QImage(path).isNull());
    }
}

void TestNavigation::unhideLastHide()
{
    PSceneModel *model = hub->sceneModel;
    PUndo *undo = model->undoStack();
    PRealtimeContextMenu menu(hub);
    menu.entries(QPoint(2, 2));
    // With no hide to take back, the command must not undo some other step; an unchanged stack
    // size shows that.
    const int before = undo->size();
    menu.unhideLastHide();
    QCOMPARE(undo->size(), before);

    // Two hides in a row, so the order can be seen: the first call brings back Solo, the later
    // hide, and the second brings back B.
    model->hideObject(node("B")->objid);
    model->hideObject(node("Solo")->objid);
    QVERIFY(node("B")->hide && node("Solo")->hide);
    // Two more than `before`. Each call takes one step off, so the last check finds the stack at
    // its first size.
    const int hidden = undo->size();
    menu.unhideLastHide();
    QVERIFY(!node("Solo")->hide);
    QVERIFY(node("B")->hide);
    // The hide is taken back, not answered by a new step.
    QCOMPARE(undo->size(), hidden - 1);
    menu.unhideLastHide();
    QVERIFY(!node("B")->hide);
    QCOMPARE(undo->size(), before);
}

void TestNavigation::applySelectedMaterialClonesFlaggedMaterial()
{
    orvScene *scene = fixture.rc->generalApi->get_scene();
    const int solo = node("Solo")->mat_id;
    orvMaterial *m = orv_material_get(scene, solo);
    QVERIFY(m);
    hub->selectedMaterial = solo;
    PRealtimeContextMenu menu(hub);
    // entries() fixes the part that the later commands act on, so linkMaterial() can be called
    // twice without another click.
    menu.entries(at("B2"));
    menu.linkMaterial();
    QCOMPARE(node("B2")->mat_id, solo);
    // B2 gets its own material back; otherwise the second call would start from a part that
    // already has Solo's.
    hub->sceneModel->undoStack()->undo();
    const int oldFlags = m->flags;
    // Sets the flag on the live material. With 0x10 set, linking has to clone the material, so B2
    // ends up with a new id instead of Solo's.
    m->flags |= 0x10;
    menu.linkMaterial();
    // Restored before the check, so that a failure does not leave Solo's material flagged for the
    // tests after it.
    m->flags = oldFlags;
    QVERIFY(node("B2")->mat_id != solo && node("B2")->mat_id != -1);
    hub->sceneModel->undoStack()->undo();
    // No selected material: nothing.
    hub->selectedMaterial = -1;
    const int before = node("B2")->mat_id;
    menu.pasteMaterial();
    QCOMPARE(node("B2")->mat_id, before);
}

void TestNavigation::unlinkGivesUniqueCopy()
{
    // Give B and B2 one material, then make B's its own.
    hub->selectedMaterial = node("B2")->mat_id;
    PRealtimeContextMenu menu(hub);
    menu.entries(at("B"));
    // B takes the id of B2's material, so both parts now share one material.
    menu.linkMaterial();
    const int shared = node("B2")->mat_id;
    QCOMPARE(node("B")->mat_id, shared);
    // Unlinking gives the clicked part a copy and leaves the other part's id alone.
    menu.unlinkMaterial();
    QVERIFY(node("B")->mat_id != shared && node("B")->mat_id != -1);
    QCOMPARE(node("B2")->mat_id, shared);
    QVERIFY(orv_material_get(fixture.rc->generalApi->get_scene(), node("B")->mat_id));
    // Two steps were made, the link and the unlink; undoing both gives B the material from the
    // file.
    hub->sceneModel->undoStack()->undo();
    hub->sceneModel->undoStack()->undo();
}

void TestNavigation::centerAndFitUsesModelBox_data()
{
    // A and Low together span 1 in x, 3.5 in y (from -3 to 0.5) and 1 in z: the centre is at y =
    // -1.25 and the diagonal is the root of 1 + 12.25 + 1 = 14.25. B and B2 form the same box at x
    // = 2. Solo is a unit cube with the root of 3.
    QTest::addColumn<QString>("part");
    QTest::addColumn<double>("cx");
    QTest::addColumn<double>("cy");
    QTest::addColumn<double>("diagonal");
    // A sits in a 4-group inside a 0x10-group: the 0x10 group (A with Low) wins.
    QTest::newRow("0x10 before 4") << "A" << -2.0 << -1.25 << std::sqrt(14.25);
    QTest::newRow("4 group") << "B" << 2.0 << -1.25 << std::sqrt(14.25);
    QTest::newRow("own box") << "Solo" << 0.0 << 2.0 << std::sqrt(3.0);
}

void TestNavigation::centerAndFitUsesModelBox()
{
    QFETCH(QString, part);
    QFETCH(double, cx);
    QFETCH(double, cy);
    QFETCH(double, diagonal);
    const QByteArray name = part.toUtf8();
    orvVector lo, hi;
    // The box is looked up by object id, without a menu, and gives the corners that the camera
    // checks below are held against.
    QVERIFY(PRealtimeContextMenu::modelBox(hub, node(name.constData())->objid, lo, hi));
    QVERIFY2(near(orvVector((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2), orvVector(cx, cy, 0), 1e-4),
             describe(lo) + " / " + describe(hi));

    PRealtimeContextMenu menu(hub);
    menu.entries(at(name.constData()));
    // Moves the target alone to the centre of the box; the next part tests the centre together
    // with the fit.
    menu.pick_pivot_object_center();
    QVERIFY2(near(camera->target(), orvVector(cx, cy, 0), 1e-3), describe(camera->target()));
    // Starts the fit from the file's view, so that the target found below is not simply the one
    // set by the command before.
    camera->reset();
    // The fit depends on the picture's shape, so the camera gets the same 1280 x 720 that
    // boxInView() measures with.
    camera->setReferenceSize(1280, 720);
    menu.object_center_and_fit();
    // Framed: the box's centre is the target, and the whole box fills the view but for a margin.
    QVERIFY2(near(camera->target(), orvVector(cx, cy, 0), 1e-3), describe(camera->target()));
    QVERIFY(std::fabs((hi - lo).length() - diagonal) < 1e-4);
    const ViewExtent extent = boxInView(camera->record(), lo, hi, 1280, 720);
    // The box has to reach between 0.85 and about 0.952 of the view: closer and the margin is
    // lost, further away and the part is not really fitted.
    QVERIFY2(!extent.behind && extent.reach > 0.85 && extent.reach < 1.0 / 1.05, extent.text());
}

void TestNavigation::menuCommandsActOnClickedPart()
{
    PRealtimeContextMenu menu(hub);
    // The commands below are called directly and act on B, the part under this pixel.
    menu.entries(at("B"));
    QSignalSpy edit(hub->realtimeContext, &PRealtimeContext::editMaterial);
    QSignalSpy library(hub->realtimeContext, &PRealtimeContext::addMaterial);
    menu.editMaterial();
    menu.addMaterialToLibrary();
    QCOMPARE(edit.size(), 1);
    // The edit signal carries the material first and the clicked object second; the library signal
    // carries a list, here with one id.
    QCOMPARE(edit[0][0].toInt(), node("B")->mat_id);
    QCOMPARE(edit[0][1].toInt(), node("B")->objid);
    QCOMPARE(library.size(), 1);
    QCOMPARE(library[0][0].value<QList<int>>(), QList<int>{node("B")->mat_id});
    menu.copyMaterial();
    QCOMPARE(hub->selectedMaterial, node("B")->mat_id);

    menu.hideObject();
    QVERIFY(node("B")->hide);
    menu.showAllObjects();
    QVERIFY(!node("B")->hide);

    // Hides the other parts and leaves B, which has to be visible for the second check to mean
    // anything.
    menu.showOnly();
    QVERIFY(!node("B")->hide);
    QVERIFY(node("Solo")->hide && node("A")->hide);
    // Brings all parts back, since hidden ones would be missing for any test that runs after this
    // one.
    menu.showAllObjects();
    QVERIFY(!node("Solo")->hide && !node("A")->hide);

    // A miss does nothing, and "Select Material" forgets the selected one.
    PRealtimeContextMenu miss(hub);
    miss.entries(QPoint(2, 2));
    miss.editMaterial();
    QCOMPARE(edit.size(), 1);
    // selectedMaterial holds B's id from the copy above, so -1 here shows that a miss clears it
    // and does not just leave it alone.
    miss.copyMaterial();
    QCOMPARE(hub->selectedMaterial, -1);
}

// The .moc include has to follow because the classes with Q_OBJECT are defined in this source
// file; without it their signals and slots would have no code to link to.
QTEST_MAIN(TestNavigation)
#include "test_navigation.moc"

// Click modes of the real-time view: the prompts each mode posts, the click record a pick
// fills in, clearing, the double click that opens a material, and the two floating panels
// (the Done panel and the move tool's panel) on the action bus.
#include "PContext.h"
#include "PInputContext.h"
#include "PSelection.h"
#include "realtime/PMoveControl.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"

#include "move_fixture.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Records what the action bus delivers for the Done panel's three actions.
class BusListener : public QObject
{
    Q_OBJECT
public:
    // Holds titles in order of arrival, so a test can compare the whole list and catch an extra or
    // repeated prompt as well as a wrong one.
    QStringList shown;
    // Counts each HideDone delivered, including those posted while no mode was set;
    // clearingTwiceKeepsZero relies on that.
    int hidden = 0;
    int doneClosed = 0;

public slots:
    // initTestCase registers these slots by name as strings, so a renamed slot needs the same
    // change there; the compiler cannot connect the two.
    void showDone(PInput::Action, QString title) { shown << title; }
    void hideDone(PInput::Action) { ++hidden; }
    void closedDone(PInput::Action) { ++doneClosed; }
};

// A copy of one imageClicked emission. The signal hands out its data by reference, so the values
// are taken while the handler runs and can be compared afterwards.
struct ClickRecord {
    // Starts at -1, which is no mode, so a record that was never filled in cannot pass for a real
    // click.
    int mode = -1;
    int x = 0, y = 0, objectId = 0, materialId = 0;
    Qt::KeyboardModifiers modifiers;
    float world[3] = {0, 0, 0};
};

// The tests share one loaded scene and one hub. init() resets only the click mode and the
// recorders, so a test that starts the move tool or selects a node has to leave both idle again
// before it ends.
class TestClickModes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void modePostsItsPrompt_data();
    void modePostsItsPrompt();
    void clickFillsRecordFromPick();
    void backgroundClickKeepsPointAndGivesNoIds();
    void noModeLeavesClickToSelection();
    void clearingTwiceKeepsZero();
    void doubleClickOpensMaterialUnderPointer();
    void donePanelEndsModeOnce();
    void secondShowDoneOnlyRetitles();
    void rotateShowsHintOthersHide();
    void textureLayoutDropsSnapAndAxes();
    void panelButtonsDriveTool();

private:
    QList<ClickRecord> clicks;
    MoveFixture f;
    // Borrowed from the hub and set in initTestCase; it is not owned here.
    PRealtimeContext *rt = nullptr;
    BusListener bus;
    QPoint centreOf(const char *name);
};

void TestClickModes::initTestCase()
{
    // If this fails, Qt Test runs none of the test functions, so they can use the fixture without
    // checking it again.
    QVERIFY(f.start());
    rt = f.hub->realtimeContext;
    // Sender and receiver live in the same thread, so the handler runs inside imageClick() and a
    // test can read clicks as soon as that call returns.
    connect(rt, &PRealtimeContext::imageClicked, this, [this](RealtimeImageClickMode mode, PRealtimeImageClickData &d) {
        ClickRecord r;
        r.mode = mode;
        r.x = d.x, r.y = d.y, r.objectId = d.objectId, r.materialId = d.materialId, r.modifiers = d.modifiers;
        std::copy(d.worldPoint, d.worldPoint + 3, r.world);
        clicks << r;
    });
    PInputContext *input = f.hub->inputContext;
    input->connectAction(PInput::ShowDone, &bus, "showDone");
    input->connectAction(PInput::HideDone, &bus, "hideDone");
    input->connectAction(PInput::DoneClosed, &bus, "closedDone");
}

void TestClickModes::cleanupTestCase()
{
    f.stop();
}

void TestClickModes::init()
{
    // The clear comes before the counters are reset because it posts a HideDone of its own. In the
    // other order every test would start with hidden at 1.
    rt->clearClickMode();
    clicks.clear();
    bus.shown.clear();
    bus.hidden = bus.doneClosed = 0;
}

// Turns a node's centre into the whole pixel a mouse event would carry. Rounding moves the point
// by up to half a pixel each way, which is why hit positions are compared with a tolerance. The
// name must exist in the scene.
QPoint TestClickModes::centreOf(const char *name)
{
    const orvVector c = f.centreOf(f.node(name));
    const double world[3] = {c.x, c.y, c.z};
    return f.pixelOf(world).toPoint();
}

void TestClickModes::modePostsItsPrompt_data()
{
    // The mode travels as an int so that a row can hold a value without an enumerator, such as 8.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("look at") << 1 << "Click to select the camera \"look at\" point";
    QTest::newRow("focus") << 2 << "Click to select the depth of field focus point";
    QTest::newRow("label") << 3 << "Click to position the label";
    QTest::newRow("texture") << 4 << "Click to position texture";
    QTest::newRow("highlight") << 5 << "Ctrl+Click adds highlight, click drag to position";
    QTest::newRow("diffuse") << 6 << "Click and drag to position diffuse highlight. (Ctrl+click for new)";
    QTest::newRow("helper") << 7 << "Click to select helper object";
    // An unknown mode posts no title at all, not an empty one: the expected list is empty. The
    // click below is still delivered with mode 8.
    QTest::newRow("unknown 8") << 8 << QString();
}

void TestClickModes::modePostsItsPrompt()
{
    QFETCH(int, mode);
    QFETCH(QString, prompt);
    // init() has emptied bus.shown, so the list compared below holds only what this one call
    // posted.
    rt->setClickMode(RealtimeImageClickMode(mode));
    QCOMPARE(int(rt->clickMode()), mode);
    QCOMPARE(bus.shown, prompt.isEmpty() ? QStringList() : QStringList{prompt});
    // Every mode, the silent one included, turns the click into a pick for its requester.
    QVERIFY(rt->imageClick(QPoint(3, 4), Qt::LeftButton, Qt::ControlModifier));
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks[0].mode, mode);
    QCOMPARE(clicks[0].x, 3);
    QCOMPARE(clicks[0].y, 4);
    QCOMPARE(clicks[0].modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    // The requester ends the mode, not the click.
    QCOMPARE(int(rt->clickMode()), mode);
}

void TestClickModes::clickFillsRecordFromPick()
{
    rt->setClickMode(RealtimeClickLookAt);
    const QPoint p = centreOf("Solo");
    QVERIFY(rt->imageClick(p, Qt::LeftButton, Qt::NoModifier));
    QCOMPARE(clicks.size(), 1);
    PNode *solo = f.node("Solo");
    // The ids are compared with those of the scene model's node rather than with constants, so the
    // scene file can be renumbered without touching the test.
    QCOMPARE(clicks[0].objectId, solo->objid);
    QCOMPARE(clicks[0].materialId, solo->mat_id);
    // The ray from the camera at (0, 0, 10) towards the box centre (0, 2, 0) meets the box's
    // front face z = 0.5 at 0.95 of the way.
    QVERIFY(std::fabs(clicks[0].world[2] - 0.5f) < 1e-3f);
    // X and Y get a wider tolerance than Z. The clicked pixel is rounded, which shifts the hit
    // sideways, but any hit on the front face has the same depth.
    QVERIFY(std::fabs(clicks[0].world[0]) < 0.02f);
    QVERIFY2(std::fabs(clicks[0].world[1] - 1.9f) < 0.02f, qPrintable(QString::number(clicks[0].world[1])));
}

void TestClickModes::backgroundClickKeepsPointAndGivesNoIds()
{
    rt->setClickMode(RealtimeClickFocus);
    // This first click on the box gives the record a known world point. The second, on an empty
    // corner of the image, must set both ids to -1 and still carry that point.
    QVERIFY(rt->imageClick(centreOf("Solo"), Qt::LeftButton, Qt::NoModifier));
    QVERIFY(rt->imageClick(QPoint(1, 1), Qt::LeftButton, Qt::NoModifier));
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(clicks[1].mode, int(RealtimeClickFocus));
    QCOMPARE(clicks[1].objectId, -1);
    QCOMPARE(clicks[1].materialId, -1);
    for (int k = 0; k < 3; ++k)
        QCOMPARE(clicks[1].world[k], clicks[0].world[k]);
}

void TestClickModes::noModeLeavesClickToSelection()
{
    // Relies on init() having cleared the mode. The false result tells the caller that the click
    // was not used up as a pick.
    QVERIFY(!rt->imageClick(centreOf("Solo"), Qt::LeftButton, Qt::NoModifier));
    QVERIFY(clicks.isEmpty());
}

void TestClickModes::clearingTwiceKeepsZero()
{
    rt->setClickMode(RealtimeClickLabel);
    rt->clearClickMode();
    QCOMPARE(int(rt->clickMode()), 0);
    // Each clear moves the current mode into lastClickMode. The pair (current, last) goes from
    // label to (0, label) after the first clear, and to (0, 0) after the second, because by then
    // the current mode is already 0.
    QCOMPARE(int(rt->lastClickMode()), int(RealtimeClickLabel));
    rt->clearClickMode();
    QCOMPARE(int(rt->lastClickMode()), 0);
    // The second clear posts HideDone too, although no mode was active.
    QCOMPARE(bus.hidden, 2);
}

void TestClickModes::doubleClickOpensMaterialUnderPointer()
{
    QSignalSpy edit(rt, &PRealtimeContext::editMaterial);
    // A double click on the background returns false and emits nothing. No click mode is set here,
    // so opening a material does not depend on one.
    QVERIFY(!rt->imageDoubleClick(QPoint(1, 1)));
    QCOMPARE(edit.count(), 0);
    QVERIFY(rt->imageDoubleClick(centreOf("Right")));
    QCOMPARE(edit.count(), 1);
    PNode *right = f.node("Right");
    // The signal carries the material id first and the object id second. Both are ints, so swapped
    // arguments would still compile.
    QCOMPARE(edit[0][0].toInt(), right->mat_id);
    QCOMPARE(edit[0][1].toInt(), right->objid);
}

void TestClickModes::donePanelEndsModeOnce()
{
    // The panel gets only the hub. It hears of the mode through the action bus, so it has to exist
    // before setClickMode() posts the prompt.
    PDoneControl panel(f.hub);
    rt->setClickMode(RealtimeClickFocus);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.titleLabel->text(), QStringLiteral("Click to select the depth of field focus point"));
    panel.doneButton->click();
    QVERIFY(!panel.isVisible());
    QCOMPARE(int(rt->clickMode()), 0);
    // This also shows that the mode was cleared only once. A second clear would have overwritten
    // the last mode with 0, as clearingTwiceKeepsZero shows.
    QCOMPARE(int(rt->lastClickMode()), int(RealtimeClickFocus));
    QCOMPARE(bus.doneClosed, 1);
}

void TestClickModes::secondShowDoneOnlyRetitles()
{
    PDoneControl panel(f.hub);
    // Attached before the first mode is set, so the two signals expected below are one for the
    // first prompt and one for the changed title.
    QSignalSpy resized(&panel, &PDoneControl::resized);
    rt->setClickMode(RealtimeClickLabel);
    rt->setClickMode(RealtimeClickHelperObject);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.titleLabel->text(), QStringLiteral("Click to select helper object"));
    QCOMPARE(resized.count(), 2);
    // Replacing one mode by another is not a Done: the panel stays open and nobody is told that it
    // closed.
    QCOMPARE(bus.doneClosed, 0);
    // A panel gone takes its registrations with it.
    const int receivers = f.hub->inputContext->receiverCount(PInput::ShowDone);
    {
        // The inner scope destroys this second panel while the first stays alive. Counts are
        // compared with the value taken before it, since the listener and the first panel are
        // registered too.
        PDoneControl other(f.hub);
        QCOMPARE(f.hub->inputContext->receiverCount(PInput::ShowDone), receivers + 1);
    }
    QCOMPARE(f.hub->inputContext->receiverCount(PInput::ShowDone), receivers);
}

void TestClickModes::rotateShowsHintOthersHide()
{
    PMoveControl panel(f.hub);
    panel.showMode(0, 0, 0, 0);
    QSignalSpy resized(&panel, &PMoveControl::resized);
    // isHidden() reports the label's own state, whatever its parents do, so the check says whether
    // the panel itself hid the hint.
    QVERIFY(panel.rotationHint->isHidden());
    panel.rotateButton->click();
    QVERIFY(!panel.rotationHint->isHidden());
    QCOMPARE(panel.rotationHint->text(), QStringLiteral("Shift+LMB drag to rotate by 15 degree increments"));
    QVERIFY(panel.rotateButton->isChecked());
    QVERIFY(!panel.translateButton->isChecked());
    // The button reaches the hub's tool although nothing is selected.
    QCOMPARE(f.hub->moveTool->mode, int(PMoveTool::Rotate));
    // The number of resizes per click is not fixed by this test. It is stored, and the later
    // checks ask only whether it stayed the same or grew.
    const int afterRotate = resized.count();
    QVERIFY(afterRotate >= 1);
    panel.rotateButton->click(); // already shown: no new size
    QCOMPARE(resized.count(), afterRotate);
    panel.scaleButton->click();
    QVERIFY(panel.rotationHint->isHidden());
    QVERIFY(panel.scaleButton->isChecked());
    QVERIFY(!panel.rotateButton->isChecked());
    QVERIFY(resized.count() > afterRotate);
    // The tool belongs to the shared hub and would otherwise stay active in the tests that follow.
    f.hub->moveTool->close();
}

void TestClickModes::textureLayoutDropsSnapAndAxes()
{
    PMoveControl panel(f.hub);
    panel.showForTexture();
    QVERIFY(panel.isVisible());
    QVERIFY(panel.textureLayoutActive());
    QVERIFY(panel.snapButton->isHidden());
    // isVisibleTo(&panel) also covers a button hidden through a container between it and the
    // panel, where the button's own hidden flag stays unset.
    QVERIFY(panel.localButton->isHidden() || !panel.localButton->isVisibleTo(&panel));
    QVERIFY(!panel.globalButton->isVisibleTo(&panel));
    QVERIFY(!panel.axisLabel->isVisibleTo(&panel));
    QVERIFY(panel.positionButton->isVisibleTo(&panel));
    QVERIFY(panel.translateButton->isChecked());
    // One row: every visible button shares the translate button's height band.
    const int row = panel.translateButton->geometry().center().y();
    for (QToolButton *b : {panel.rotateButton, panel.scaleButton, panel.positionButton, panel.cancelButton,
                           panel.doneButton})
        QVERIFY(std::abs(b->geometry().center().y() - row) < b->height() / 2 + 1);
    // The same panel goes back to the normal layout, so every change made for textures has to be
    // undone. The first argument, 1, selects rotation.
    panel.showMode(1, 0, 0, 0);
    QVERIFY(!panel.textureLayoutActive());
    QVERIFY(panel.snapButton->isVisibleTo(&panel));
    QVERIFY(panel.globalButton->isVisibleTo(&panel));
    QVERIFY(!panel.positionButton->isVisibleTo(&panel));
    QVERIFY(panel.rotateButton->isChecked());
}

void TestClickModes::panelButtonsDriveTool()
{
    PMoveControl panel(f.hub);
    // The tool finds its panel through this pointer. The panel is a local object, so the last line
    // of the test resets the pointer before the panel is destroyed.
    f.hub->realtimeContext->moveControl = &panel;
    PMoveTool *tool = f.hub->moveTool;
    f.hub->selection->select(f.node("Solo"), false);
    tool->moveSelection(true); // the scale start
    // The test never shows the panel itself; the tool's start does.
    QVERIFY(panel.isVisible());
    QCOMPARE(tool->mode, int(PMoveTool::Scale));
    QVERIFY(panel.scaleButton->isChecked());
    QVERIFY(!panel.translateButton->isChecked());
    QSignalSpy closed(&panel, &PMoveControl::closed);
    panel.globalButton->click();
    QVERIFY(tool->globalAxes);
    panel.localButton->click();
    QVERIFY(!tool->globalAxes);
    // One click has to run through panel, tool and selection: the tool goes inactive, the
    // selection is emptied, and closed arrives exactly once.
    panel.doneButton->click();
    QCOMPARE(tool->mode, int(PMoveTool::Inactive));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!panel.isVisible());
    QVERIFY(!f.hub->selection->hasSelection());
    f.hub->realtimeContext->moveControl = nullptr;
}

// QTEST_MAIN creates the application object that the panels, being widgets, need. The moc file is
// included below because classes with Q_OBJECT are declared in this source file.
QTEST_MAIN(TestClickModes)
#include "test_click_modes.moc"

// The thumb wheel: the projection of a drag onto the wheel's half-turn, wrap-around, the
// mouse wheel and keys, and what an empty range or a wheel without width does.
//
// The wheels here are 101 px wide with ratio 2 over 0 to 720, so a pointer at x stands for
// the angle acos(1 - x / 50) in degrees: 50 px is 90, 75 px is 120, the right edge 180.
#include "widgets/QtThumbWheel.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A drag test depends on three settings agreeing: ratio 2, a range 720 long and a length of 101
// px. Together they make a full turn worth 720 / 2 = 360 units and the visible half-turn 180, so
// on this range one unit is one degree. Changing any of them invalidates the expected values in
// the position and drag rows.
struct Wheel
{
    explicit Wheel(int min = 0, int max = 720, int value = 0, Qt::Orientation orientation = Qt::Horizontal)
        : widget(min, max, 1, value, orientation)
    {
        widget.setTransmissionRatio(2.0);
        // The long side follows the orientation, so one set of pixel positions serves horizontal
        // and vertical wheels alike. With 101 px the positions run from 0 to 100 and 50 is the
        // exact middle.
        if (orientation == Qt::Horizontal)
            widget.resize(101, 20);
        else
            widget.resize(20, 101);
        widget.show();
    }
    // Maps a distance along the wheel to a widget point, with 10 as the middle of the 20 px cross
    // axis. The distance isn't clamped, so tests can pass points beyond either edge, such as -20
    // or 300.
    QPoint at(int x) const { return widget.orientation() == Qt::Horizontal ? QPoint(x, 10) : QPoint(10, x); }
    void drag(int from, int to, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(&widget, button, Qt::NoModifier, at(from));
        QTest::mouseMove(&widget, at(to));
        // Releasing where the move ended adds no further travel, so the final value comes from the
        // single step between the two positions.
        QTest::mouseRelease(&widget, button, Qt::NoModifier, at(to));
    }
    QtThumbWheel widget;
};

// Sends one wheel event straight to the widget. The angle delta is always vertical, even for a
// horizontal wheel, and 120 is one notch.
void sendWheel(QWidget *widget, int delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
    // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
    // still runs its remaining lines.
    QVERIFY(wheel.isAccepted());
}
} // namespace

// QtTest runs the private slots as tests and calls a slot ending in _data first to fill the rows
// for its namesake. Every test builds its own wheels, so no value or setting carries over from one
// row to the next.
class TestThumbWheel : public QObject
{
    Q_OBJECT
private slots:
    void positionToValue_data();
    void positionToValue();
    void drag_data();
    void drag();
    void otherButtonsChangeNothing();
    void mouseWheel_data();
    void mouseWheel();
    void keys_data();
    void keys();
    void cogCountIgnoresNonPositive();
    void emptyRangeOrNoWidthDoesNothing_data();
    void emptyRangeOrNoWidthDoesNothing();
    void paintingFollowsValuePaletteAndCogs();
};

void TestThumbWheel::positionToValue_data()
{
    QTest::addColumn<bool>("limited");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("value");
    QTest::newRow("left edge") << true << 0 << 0 << 0;
    QTest::newRow("quarter turn") << true << 0 << 50 << 90;
    QTest::newRow("120 degrees") << true << 0 << 75 << 120;
    QTest::newRow("right edge") << true << 0 << 100 << 180;
    // A limited drag holds the pointer at the nearer edge, so -20 counts as 0 and 300 as 100.
    QTest::newRow("limited, left of the wheel") << true << 0 << -20 << 0;
    QTest::newRow("limited, right of the wheel") << true << 0 << 300 << 180;
    // 100 px stand for 180 units, so each pixel beyond the wheel is worth 1.8.
    QTest::newRow("unlimited, left of the wheel") << false << 0 << -20 << -36;
    // 101 * 1.8 is 181.8, which rounds to 182. The edge pixel itself gives 180, so the straight
    // continuation joins the projected part without a jump.
    QTest::newRow("unlimited, just right of the wheel") << false << 0 << 101 << 182;
    QTest::newRow("unlimited, far right") << false << 0 << 300 << 540;
    QTest::newRow("unlimited, inside the wheel") << false << 0 << 50 << 90;
    // A range that does not start at 0 continues from its value at the edge.
    QTest::newRow("offset range, right edge") << false << 100 << 100 << 280;
    QTest::newRow("offset range, just right") << false << 100 << 101 << 282;
    // 100 - 36 is 64, which lies below the minimum of 100: the conversion itself doesn't clamp to
    // the range. Wrapping or stopping is checked separately in the drag rows.
    QTest::newRow("offset range, left of the wheel") << false << 100 << -20 << 64;
}

void TestThumbWheel::positionToValue()
{
    QFETCH(bool, limited);
    QFETCH(int, min);
    QFETCH(int, x);
    QFETCH(int, value);
    // The maximum moves along with the minimum, which keeps the range 720 long and the scale at
    // 1.8 units per pixel for the offset rows too.
    Wheel wheel(min, min + 720, min);
    wheel.widget.setLimitedDrag(limited);
    QCOMPARE(wheel.widget.positionToValue(wheel.at(x)), value);
}

void TestThumbWheel::drag_data()
{
    QTest::addColumn<bool>("wraps");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("value");
    QTest::addColumn<Qt::Orientation>("orientation");
    // From 50 to 75 px the angle goes from 90 to 120, a step of 30. 700 + 30 = 730 passes the
    // maximum, and taking off the range length of 720 leaves 10.
    QTest::newRow("wraps past the maximum") << true << true << 700 << 50 << 75 << 10 << Qt::Horizontal;
    QTest::newRow("vertical, down the wheel") << true << true << 700 << 50 << 75 << 10 << Qt::Vertical;
    QTest::newRow("stops at the maximum") << false << true << 700 << 50 << 75 << 720 << Qt::Horizontal;
    // The same step backwards: 10 - 30 = -20, and adding 720 gives 700.
    QTest::newRow("wraps below the minimum") << true << true << 10 << 75 << 50 << 700 << Qt::Horizontal;
    QTest::newRow("stops at the minimum") << false << true << 10 << 75 << 50 << 0 << Qt::Horizontal;
    // 690 + 30 lands on 720, which must stay 720. Wrapping starts only beyond the maximum,
    // although 0 and 720 are a whole range apart.
    QTest::newRow("reaches the maximum exactly") << true << true << 690 << 50 << 75 << 720 << Qt::Horizontal;
    QTest::newRow("limited drag stops at the edge") << false << true << 0 << 0 << 400 << 180 << Qt::Horizontal;
    QTest::newRow("unlimited drag runs on") << false << false << 0 << 0 << 300 << 540 << Qt::Horizontal;
    QTest::newRow("a click without a move") << true << true << 333 << 40 << 40 << 333 << Qt::Horizontal;
}

void TestThumbWheel::drag()
{
    QFETCH(bool, wraps);
    QFETCH(bool, limited);
    QFETCH(int, start);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, value);
    QFETCH(Qt::Orientation, orientation);
    Wheel wheel(0, 720, start, orientation);
    wheel.widget.setWrapsAround(wraps);
    wheel.widget.setLimitedDrag(limited);
    QSignalSpy released(&wheel.widget, &QAbstractSlider::sliderReleased);
    wheel.drag(from, to);
    QCOMPARE(wheel.widget.value(), value);
    // One release is expected per drag, including the row where the pointer never moves.
    QCOMPARE(released.count(), 1);
}

void TestThumbWheel::otherButtonsChangeNothing()
{
    Wheel wheel(0, 720, 100);
    QSignalSpy released(&wheel.widget, &QAbstractSlider::sliderReleased);
    // With the left button this drag would cross the full half-turn and add 180. The value must
    // stay at 100, yet the release is still signalled once.
    wheel.drag(0, 100, Qt::RightButton);
    QCOMPARE(wheel.widget.value(), 100);
    QCOMPARE(released.count(), 1);
    wheel.drag(0, 100, Qt::MiddleButton);
    QCOMPARE(wheel.widget.value(), 100);
    QCOMPARE(released.count(), 2);
}

void TestThumbWheel::mouseWheel_data()
{
    QTest::addColumn<int>("pageStep");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("value");
    // The rows follow delta * step / 600, subtracted from the value, so a notch is worth a fifth
    // of the step. With step 1 that is 0.2 and nothing moves, while five notches make a whole
    // unit.
    QTest::newRow("a notch with page step 1") << 1 << 120 << false << 100 << 100;
    QTest::newRow("five notches with page step 1") << 1 << 600 << false << 100 << 99;
    QTest::newRow("five notches back") << 1 << -600 << false << 100 << 101;
    // 120 * 60 / 600 = 12, so 100 becomes 88.
    QTest::newRow("a notch with page step 60") << 60 << 120 << false << 100 << 88;
    QTest::newRow("Ctrl takes the single step") << 60 << 120 << true << 100 << 100;
    QTest::newRow("Ctrl, five notches") << 60 << 600 << true << 100 << 99;
    // 1200 * 60 / 600 = 120 would lead to -70, which stops at 0.
    QTest::newRow("clamped, never wrapped") << 60 << 1200 << false << 50 << 0;
}

void TestThumbWheel::mouseWheel()
{
    QFETCH(int, pageStep);
    QFETCH(int, delta);
    QFETCH(bool, ctrl);
    QFETCH(int, start);
    QFETCH(int, value);
    Wheel wheel(0, 720, start);
    // Wrapping is on for every row, so that the clamped row shows the mouse wheel ignoring it.
    wheel.widget.setWrapsAround(true);
    wheel.widget.setPageStep(pageStep);
    QSignalSpy released(&wheel.widget, &QAbstractSlider::sliderReleased);
    sendWheel(&wheel.widget, delta, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(wheel.widget.value(), value);
    QCOMPARE(released.count(), 0);
}

void TestThumbWheel::keys_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("releases");
    const Qt::Orientation h = Qt::Horizontal, v = Qt::Vertical;
    // Starting at 100 with page step 30.
    QTest::newRow("Home") << h << int(Qt::Key_Home) << 0 << 1;
    QTest::newRow("End") << h << int(Qt::Key_End) << 720 << 1;
    QTest::newRow("Left") << h << int(Qt::Key_Left) << 99 << 1;
    QTest::newRow("Right") << h << int(Qt::Key_Right) << 101 << 1;
    // Arrow keys across the wheel's axis leave the value alone and signal no release, just like a
    // key with no meaning here.
    QTest::newRow("Up on a horizontal wheel") << h << int(Qt::Key_Up) << 100 << 0;
    QTest::newRow("Page Up") << h << int(Qt::Key_PageUp) << 70 << 1;
    QTest::newRow("Page Down") << h << int(Qt::Key_PageDown) << 130 << 1;
    QTest::newRow("Up") << v << int(Qt::Key_Up) << 99 << 1;
    QTest::newRow("Down") << v << int(Qt::Key_Down) << 101 << 1;
    QTest::newRow("Left on a vertical wheel") << v << int(Qt::Key_Left) << 100 << 0;
    QTest::newRow("a letter") << h << int(Qt::Key_A) << 100 << 0;
}

void TestThumbWheel::keys()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(int, releases);
    Wheel wheel(0, 720, 100, orientation);
    wheel.widget.setPageStep(30);
    QSignalSpy released(&wheel.widget, &QAbstractSlider::sliderReleased);
    QTest::keyClick(&wheel.widget, Qt::Key(key));
    QCOMPARE(wheel.widget.value(), value);
    QCOMPARE(released.count(), releases);
}

void TestThumbWheel::cogCountIgnoresNonPositive()
{
    Wheel wheel;
    QCOMPARE(wheel.widget.cogCount(), 17);
    wheel.widget.setCogCount(0);
    QCOMPARE(wheel.widget.cogCount(), 17);
    wheel.widget.setCogCount(-4);
    QCOMPARE(wheel.widget.cogCount(), 17);
    wheel.widget.setCogCount(5);
    QCOMPARE(wheel.widget.cogCount(), 5);
    QCOMPARE(wheel.widget.property("cogCount").toInt(), 5);
    // setProperty returns true only for a property declared with Q_PROPERTY, so this also checks
    // the declaration and not just the setter.
    QVERIFY(wheel.widget.setProperty("wrapsAround", true));
    QVERIFY(wheel.widget.wrapsAround());
    QCOMPARE(wheel.widget.sizeHint(), QSize(150, 20));
    QCOMPARE(QtThumbWheel(0, 1, 1, 0, Qt::Vertical).sizeHint(), QSize(20, 150));
}

void TestThumbWheel::emptyRangeOrNoWidthDoesNothing_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("width");
    // The minimum is 5 in both rows, so a maximum of 5 leaves a range of length 0. The other row
    // keeps a real range and takes away the width instead.
    QTest::newRow("empty range") << 5 << 101;
    QTest::newRow("one pixel wide") << 720 << 1;
}

void TestThumbWheel::emptyRangeOrNoWidthDoesNothing()
{
    QFETCH(int, max);
    QFETCH(int, width);
    Wheel wheel(5, max, 5);
    wheel.widget.setWrapsAround(true);
    wheel.widget.setLimitedDrag(false);
    // This must come after construction, because the Wheel constructor sets its own size.
    wheel.widget.resize(width, 20);
    wheel.drag(0, 300);
    QCOMPARE(wheel.widget.value(), 5);
    // The value starts at the minimum, so a change is visible only upwards. A negative delta
    // raises the value, as would the drag to the right and the three keys below.
    sendWheel(&wheel.widget, -1200, Qt::NoModifier);
    QCOMPARE(wheel.widget.value(), 5);
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Right, Qt::Key_PageDown})
        QTest::keyClick(&wheel.widget, key);
    QCOMPARE(wheel.widget.value(), 5);
    QVERIFY(!wheel.widget.grab().isNull());
}

void TestThumbWheel::paintingFollowsValuePaletteAndCogs()
{
    Wheel wheel(0, 720, 0);
    wheel.widget.resize(150, 20);
    const QImage first = wheel.widget.grab().toImage();
    wheel.widget.setValue(7);
    QVERIFY(wheel.widget.grab().toImage() != first); // the cogs rolled
    wheel.widget.setCogCount(5);
    QVERIFY(wheel.widget.grab().toImage() != first);

    // Without a range there are no cogs to count.
    Wheel empty(3, 3, 3);
    empty.widget.resize(150, 20);
    const QImage plain = empty.widget.grab().toImage();
    empty.widget.setCogCount(5);
    QCOMPARE(empty.widget.grab().toImage(), plain);

    // The cylinder is shaded from the palette's window colour, and repainted when it changes.
    QPalette palette = wheel.widget.palette();
    palette.setColor(QPalette::Window, QColor(200, 20, 20));
    wheel.widget.setPalette(palette);
    const QColor middle = wheel.widget.grab().toImage().pixelColor(75, 10);
    // The window colour has ten times as much red as green. Asking for a factor of three leaves
    // room for the shading at the middle of the 150 x 20 picture.
    QVERIFY2(middle.red() > 3 * middle.green(), qPrintable(middle.name()));
}

// The moc include has to follow the class, since Q_OBJECT is used in a source file and not in a
// header.
QTEST_MAIN(TestThumbWheel)
#include "test_thumb_wheel.moc"

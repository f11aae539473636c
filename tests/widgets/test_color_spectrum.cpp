// The spectrum views: the saturation-value square and its hue bar, and the hue ring with its
// triangle, driven by mouse and keys.
#include "widgets/PColorDialog.h"
#include "widgets/PColorTriangle.h"
#include "widgets/PSpectrumDisplay.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// QTest takes the point (0, 0) for the widget's centre; this presses exactly there.
void pressAt(QWidget *widget, QPoint position)
{
    // Both the button and the set of held buttons are the left one, as in a real press. sendEvent
    // runs the handler before it returns, so the caller can check the result on its next line, and
    // the event can live on the stack because sendEvent does not take it over.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(position), widget->mapToGlobal(QPointF(position)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

} // namespace

// Views are driven by hand-built events, by QTest or by their own setters, and the tests then
// compare signals, widget state and image pixels. Gamma is static state in PColorDialog, shared by
// the tests, so init and cleanup frame each one.
class TestColorSpectrum : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. With correction off, the pixel checks can name
    // plain values such as 255, 0, 0.
    void init() { PColorDialog::setGammaCorrection(false); }
    void cleanup()
    {
        // QTest calls cleanup after a failed check as well, so the gamma of 2.2 set in squareImage
        // cannot reach a later test.
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(1.0f);
    }

    void squarePicksAndClamps()
    {
        PRGBSpectrum square(PColor::fromRGB(1, 0, 0));
        square.resize(200, 200);
        square.show();
        QSignalSpy spy(&square, &PRGBSpectrum::colorChanged);
        pressAt(&square, QPoint(0, 0));
        // The press itself reports a colour, before any move or release. The signal carries
        // saturation first and value second: the left edge is saturation 0 and the top edge is
        // value 1.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toFloat(), 0.0f);
        QCOMPARE(spy.last().at(1).toFloat(), 1.0f);
        // Dragging beyond the square keeps to its edge.
        QMouseEvent move(QEvent::MouseMove, QPointF(350, -40), square.mapToGlobal(QPointF(350, -40)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // x = 350 is 150 pixels past the right edge and y = -40 lies above the top. Both
        // coordinates are held to the square, which gives saturation 1 and value 1. The event
        // names no button as its cause but still lists the left one as held, which makes it a
        // drag.
        QCoreApplication::sendEvent(&square, &move);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toFloat(), 1.0f);
        QCOMPARE(spy.last().at(1).toFloat(), 1.0f);
        // QTest's own release will do here, though it lands on the centre: the check that follows
        // reads the tracking state, not a position.
        QTest::mouseRelease(&square, Qt::LeftButton, {}, QPoint(0, 0));
        QVERIFY(!square.hasMouseTracking());
    }

    void squareImage()
    {
        // Columns carry saturation and rows carry value from the top down. So (255, 0) is the pure
        // hue, (0, 0) is white, and the row at 255 is black whatever the column.
        const QImage red = PRGBSpectrum::makeSquare(0.0f);
        QCOMPARE(red.pixelColor(255, 0), QColor(255, 0, 0));
        QCOMPARE(red.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(red.pixelColor(128, 255), QColor(0, 0, 0));
        QCOMPARE(PRGBSpectrum::makeSquare(120.0f).pixelColor(255, 0), QColor(0, 255, 0));
        // Gamma has to be set before makeSquare is called, since it goes into the pixels of the
        // image that call returns.
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(2.2f);
        // Value 127/255 in the left column: a grey through the inverse gamma.
        const int expected = int(std::pow(int(128 / 255.0f * 255.0f) / 255.0f, 1 / 2.2f) * 255.0f);
        // Row 127 counts from the top, so the value there is 255 - 127 = 128 steps. 128/255 to the
        // power 1/2.2 is about 0.731, and times 255 that truncates to 186. The expected number is
        // cut to an int, not rounded, at the same places, so a change of rounding would show.
        QCOMPARE(PRGBSpectrum::makeSquare(0.0f).pixelColor(0, 127).red(), expected);
    }

    void hueChangeRegeneratesTheSquare()
    {
        PRGBSpectrum square(PColor::fromRGB(1, 0, 0));
        square.setHue(240.0f);
        square.setHue(120.0f);
        // Neither setHue call redraws at once. Until the event loop runs, the square still shows
        // the red it was built with, which the next check pins down.
        QVERIFY(square.regenerationPending());
        QCOMPARE(square.square().toImage().pixelColor(255, 0), QColor(255, 0, 0));
        // QTRY_VERIFY runs the event loop while it waits, which lets the postponed work happen.
        // The result is green and not blue: of several hues set in a row, the last one counts.
        QTRY_VERIFY(!square.regenerationPending());
        QCOMPARE(square.square().toImage().pixelColor(255, 0), QColor(0, 255, 0));
    }

    // The bar is 360 pixels high, one per degree, with hue growing upwards. The rows fit 360 - y
    // held to at most 359: y = 0 would give 360 and becomes 359, y = 180 gives 180, y = 359 gives
    // 1.
    void barTopAndBottom_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("hue");
        QTest::newRow("top") << 0 << 359;
        QTest::newRow("middle") << 180 << 180;
        QTest::newRow("bottom") << 359 << 1;
    }
    void barTopAndBottom()
    {
        QFETCH(int, y);
        QFETCH(int, hue);
        PHueSlider bar;
        bar.resize(20, 360);
        bar.show();
        pressAt(&bar, QPoint(10, y));
        // Read while the button is still down: the press moves the value to the pointer at once,
        // rather than by a page step or on release.
        QCOMPARE(bar.value(), hue);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(10, y));
    }

    void displayFollowsTheBarAndSquare()
    {
        PRGBSpectrumDisplay display(PColor::fromRGB(0, 1, 0));
        display.resize(220, 200);
        display.show();
        QCOMPARE(display.hueSlider()->value(), 120);
        QSignalSpy spy(&display, &PSpectrumDisplay::colorChanged);
        // Moving the bar keeps saturation and value at 1, so green turns into pure blue, and the
        // display passes the change on exactly once.
        display.hueSlider()->setValue(240);
        QCOMPARE(spy.count(), 1);
        const PRGB blue = spy.last().at(0).value<PColor>().toRGB();
        // Compared with a tolerance because the colour is converted from HSV to PColor and back to
        // RGB in floating point.
        QVERIFY(blue.r < 1e-4f && blue.g < 1e-4f && std::fabs(blue.b - 1.0f) < 1e-4f);

        // Emitting the square's signal directly stands for a mouse pick. The display has to join
        // the 0.5 and 0.5 with the hue of its bar, 240, since the signal carries no hue.
        emit display.spectrum()->colorChanged(0.5f, 0.5f);
        QCOMPARE(spy.count(), 2);
        const PHSV hsv = spy.last().at(0).value<PColor>().toHSV();
        QVERIFY(std::fabs(hsv.h - 240.0f) < 0.1f && std::fabs(hsv.s - 0.5f) < 1e-3f && std::fabs(hsv.v - 0.5f) < 1e-3f);

        // Setting a colour from outside moves the bar without a signal.
        display.setColor(PColor::fromRGB(1, 1, 0));
        // Yellow is hue 60. The signal count stays at 2, which keeps a listener that answers
        // colorChanged with setColor from going round in circles.
        QCOMPARE(display.hueSlider()->value(), 60);
        QCOMPARE(spy.count(), 2);
    }

    // A grey has no hue, so the display takes the new colour while its views stay where they were.
    // The display's colour and the colour marked in the square may therefore differ, and code that
    // wants the current colour must ask the display.
    void greyLeavesBarAndMarker()
    {
        PRGBSpectrumDisplay display(PColor::fromRGB(0, 1, 0));
        display.show();
        // Copied before the change, so that the later comparison is with the old marker colour.
        const PColor green = display.spectrum()->color();
        display.setColor(PColor::fromRGB(0.3f, 0.3f, 0.3f));
        QCOMPARE(display.hueSlider()->value(), 120);
        QVERIFY(display.spectrum()->color() == green);
        QCOMPARE(display.spectrum()->hue(), 120.0f);
        QVERIFY(display.color() == PColor::fromRGB(0.3f, 0.3f, 0.3f));
    }

    void hiddenDisplayCatchesUp()
    {
        PRGBSpectrumDisplay display(PColor::fromRGB(0, 1, 0));
        display.show();
        display.hide();
        display.setColor(PColor::fromRGB(0, 0, 1));
        // While hidden, the display takes the colour but leaves its bar at the old 120. Showing it
        // moves the bar to 240 within the show call, with no event loop needed in between.
        QCOMPARE(display.hueSlider()->value(), 120);
        display.show();
        QCOMPARE(display.hueSlider()->value(), 240);
    }

    // Triangle.

    void drawTriangleCorners_data()
    {
        // The three sets of corners differ in which channels rise and fall along each edge, so a
        // swapped corner or channel shows in at least one row. The grey row has the same value in
        // its three channels.
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<QColor>("c");
        QTest::newRow("red green blue") << QColor(255, 0, 0) << QColor(0, 255, 0) << QColor(0, 0, 255);
        QTest::newRow("white black grey") << QColor(255, 255, 255) << QColor(0, 0, 0) << QColor(100, 100, 100);
        QTest::newRow("blue red green") << QColor(0, 0, 255) << QColor(255, 0, 0) << QColor(0, 255, 0);
    }
    void drawTriangleCorners()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(QColor, c);
        // The image is 20 pixels larger than the triangle each way and filled with a colour that
        // no corner uses, so a pixel painted outside the triangle stands out.
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        // Corner a at the top left, b along the top, c down the left edge.
        PColorTriangle::drawTriangle(image, QPointF(0, 0), a, QPointF(100, 0), b, QPointF(0, 100), c);
        QCOMPARE(image.pixelColor(0, 0), a);
        // The mean is truncated: between 255 and 0 it is 127.5, which becomes 127. The expected
        // pixels rely on drawTriangle cutting in the same way.
        auto halfway = [](const QColor &p, const QColor &q) {
            return QColor(int((p.red() + q.red()) / 2.0), int((p.green() + q.green()) / 2.0),
                          int((p.blue() + q.blue()) / 2.0));
        };
        QCOMPARE(image.pixelColor(50, 0), halfway(a, b));
        // The long edge runs where x + y = 100. The point (60, 60) sums to 120 and is outside,
        // although it lies within the triangle's bounding box.
        QCOMPARE(image.pixelColor(0, 50), halfway(a, c));
        // Nothing beyond the long edge.
        QCOMPARE(image.pixelColor(60, 60), QColor(Qt::magenta));
        QCOMPARE(image.pixelColor(110, 0), QColor(Qt::magenta));
        // The far corners are reached within one step of the edge.
        const QColor nearB = image.pixelColor(99, 0), nearC = image.pixelColor(0, 99);
        // At 99 of 100 steps the far corner has a weight of 0.99. A channel that runs the full 255
        // is then 2.55 short, hence the limit of 3.
        QVERIFY(std::abs(nearB.red() - b.red()) <= 3 && std::abs(nearB.green() - b.green()) <= 3);
        QVERIFY(std::abs(nearC.blue() - c.blue()) <= 3 && std::abs(nearC.red() - c.red()) <= 3);
    }

    void triangleKeys_data()
    {
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("endHue");
        QTest::addColumn<int>("endSaturation");
        QTest::addColumn<int>("endValue");
        // Start colours whose 8-bit HSV survives the trip through XYZ exactly.
        QTest::newRow("value down to 0") << 0 << 255 << 20 << int(Qt::Key_Up) << false << 5 << 0 << 255 << 0;
        // Shift turns the same keys to saturation. A full step from 253 would give 258, so it is
        // held at 255.
        QTest::newRow("saturation up to 255") << 0 << 253 << 255 << int(Qt::Key_Down) << true << 1 << 0 << 255 << 255;
        QTest::newRow("saturation down") << 120 << 255 << 255 << int(Qt::Key_Up) << true << 2 << 120 << 245 << 255;
        QTest::newRow("value up") << 240 << 255 << 100 << int(Qt::Key_Down) << false << 2 << 240 << 255 << 110;
        // Hue goes round instead of stopping: one step of 1 down from 0 gives 359, and one up from
        // 359 gives 0.
        QTest::newRow("hue wraps below 0") << 0 << 255 << 255 << int(Qt::Key_Left) << false << 1 << 359 << 255 << 255;
        QTest::newRow("hue wraps above 359") << 359 << 255 << 255 << int(Qt::Key_Right) << false << 1 << 0 << 255 << 255;
    }
    void triangleKeys()
    {
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(int, value);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(int, presses);
        QFETCH(int, endHue);
        QFETCH(int, endSaturation);
        QFETCH(int, endValue);
        PColorTriangle triangle(PColor::fromQColor(QColor::fromHsv(hue, saturation, value)));
        triangle.resize(200, 200);
        triangle.show();
        // The start is checked first, so a loss in converting the start colour fails here and is
        // not mistaken for a wrong key step.
        QCOMPARE(triangle.hue(), hue);
        QCOMPARE(triangle.currentColor().hsvSaturation(), saturation);
        QCOMPARE(triangle.currentColor().value(), value);
        QSignalSpy spy(&triangle, &PSpectrumDisplay::colorChanged);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(&triangle, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(triangle.hue(), endHue);
        QCOMPARE(triangle.currentColor().hsvSaturation(), endSaturation);
        QCOMPARE(triangle.currentColor().value(), endValue);
        // One signal for each press, including a press that changes nothing because the value is
        // already at its limit.
        QCOMPARE(spy.count(), presses);
        // The colour sent out and the colour kept must agree to the 8-bit channel, or listeners
        // would drift away from the triangle.
        QCOMPARE(spy.last().at(0).value<PColor>().toQColor().rgb(), triangle.currentColor().rgb());
    }

    void ringClickAtTheHueCorner()
    {
        const PColor orange = PColor::fromQColor(QColor::fromHsv(30, 200, 220));
        PColorTriangle triangle(orange);
        triangle.resize(200, 200);
        triangle.show();
        QSignalSpy spy(&triangle, &PSpectrumDisplay::colorChanged);
        // Straight out from the centre through the hue corner, onto the ring.
        const QPointF centre = triangle.centre();
        const QPointF direction = triangle.huePoint() - centre;
        const double length = std::hypot(direction.x(), direction.y());
        const double ringMiddle = (triangle.outerRadius() + triangle.innerRadius()) / 2.0;
        // Dividing by the length makes the direction a unit vector, and ringMiddle then puts the
        // point halfway between the inner and outer radius, well clear of both edges.
        const QPointF onRing = centre + direction * (ringMiddle / length);
        QTest::mousePress(&triangle, Qt::LeftButton, {}, onRing.toPoint());
        // The click hits the angle the hue already has, so hue, saturation and value stay, yet the
        // signal is still sent once.
        QCOMPARE(triangle.hue(), 30);
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.last().at(0).value<PColor>().deltaE(orange) < 0.5f);
        QTest::mouseRelease(&triangle, Qt::LeftButton, {}, onRing.toPoint());

        // The opposite side of the ring is the opposite hue.
        QTest::mousePress(&triangle, Qt::LeftButton, {}, (centre - direction * (ringMiddle / length)).toPoint());
        // 30 + 180 = 210. toPoint moves the click to a whole pixel, which turns its angle
        // slightly, so one degree either way is allowed. The count of 2 also shows that the
        // release before it sent nothing.
        QVERIFY2(std::abs(triangle.hue() - 210) <= 1, qPrintable(QString::number(triangle.hue())));
        QCOMPARE(spy.count(), 2);
    }

    void clickInTheHoleSnapsToTheEdge()
    {
        PColorTriangle triangle(PColor::fromRGB(1, 0, 0));
        triangle.resize(200, 200);
        triangle.show();
        QSignalSpy spy(&triangle, &PSpectrumDisplay::colorChanged);
        // Opposite the hue corner, between the black-white edge and the ring: the nearest
        // boundary is that edge, so the picked colour is a grey.
        const QPointF centre = triangle.centre();
        const QPointF away = centre - (triangle.huePoint() - centre) * 0.9;
        QTest::mousePress(&triangle, Qt::LeftButton, {}, away.toPoint());
        QCOMPARE(spy.count(), 1);
        const QColor picked = triangle.currentColor();
        QVERIFY(std::abs(picked.red() - picked.green()) <= 1 && std::abs(picked.green() - picked.blue()) <= 1);
        // The click is opposite the hue corner, so it snaps near the middle of the edge between
        // black and white, around 127. The range leaves room for pixel rounding.
        QVERIFY(picked.red() > 100 && picked.red() < 155);
        // The selector lies on the edge, not where the click was.
        const QPointF b = triangle.blackPoint(), c = triangle.whitePoint(), s = triangle.selector();
        // The cross product of the edge and the vector to the selector, divided by the edge's
        // length, is the signed distance from the line. With b = (0, 0), c = (10, 0) and s = (4,
        // 3) it is 30 / 10 = 3 pixels.
        const double offEdge = ((c.x() - b.x()) * (s.y() - b.y()) - (c.y() - b.y()) * (s.x() - b.x()))
                             / std::hypot(c.x() - b.x(), c.y() - b.y());
        QVERIFY(std::fabs(offEdge) < 1.0);
    }

    void cornersPickTheirColours()
    {
        PColorTriangle triangle(PColor::fromRGB(1, 0, 0));
        triangle.resize(200, 200);
        triangle.show();
        QTest::mousePress(&triangle, Qt::LeftButton, {}, triangle.whitePoint().toPoint());
        // The limits are loose because a corner lies between pixels, and toPoint may move the
        // click a little away from it.
        QVERIFY(triangle.currentColor().lightness() > 245);
        QTest::mouseRelease(&triangle, Qt::LeftButton);
        QTest::mousePress(&triangle, Qt::LeftButton, {}, triangle.blackPoint().toPoint());
        QVERIFY(triangle.currentColor().value() < 10);
        QTest::mouseRelease(&triangle, Qt::LeftButton);
        // Dragging keeps the hue while it picks saturation and value.
        QTest::mousePress(&triangle, Qt::LeftButton, {}, triangle.centre().toPoint());
        QTest::mouseMove(&triangle, triangle.huePoint().toPoint());
        QCOMPARE(triangle.hue(), 0);
        QVERIFY(triangle.currentColor().hsvSaturation() > 240 && triangle.currentColor().value() > 240);
    }

    void selectorFollowsTheColour()
    {
        PColorTriangle triangle(PColor::fromRGB(0, 0, 0));
        triangle.resize(200, 200);
        // The triangle is never shown in this test, so its corner points and selector must be
        // right for a hidden widget too.
        QCOMPARE(triangle.selector(), triangle.blackPoint());
        triangle.setColor(PColor::fromRGB(1, 1, 1));
        QCOMPARE(triangle.selector(), triangle.whitePoint());
        triangle.setColor(PColor::fromRGB(0, 1, 0));
        QCOMPARE(triangle.hue(), 120);
        QVERIFY(std::hypot(triangle.selector().x() - triangle.huePoint().x(),
                           triangle.selector().y() - triangle.huePoint().y()) < 0.5);
        // A grey keeps the hue it had.
        triangle.setColor(PColor::fromRGB(0.5f, 0.5f, 0.5f));
        QCOMPARE(triangle.hue(), 120);
    }

    void smallTriangleHasACosmeticPen()
    {
        PColorTriangle triangle(PColor::fromRGB(1, 0, 0));
        triangle.resize(200, 200);
        triangle.show();
        QCOMPARE(triangle.markerPenWidth(), 1);
        triangle.resize(30, 30);
        // Width 0 is Qt's cosmetic pen, drawn one pixel wide under any transform. grab then paints
        // the widget at this size, so the small case runs through the drawing code as well.
        QCOMPARE(triangle.markerPenWidth(), 0);
        QVERIFY(!triangle.grab().isNull());
    }
};

// Makes a main that creates the QApplication widgets need. The .moc file is included below because
// a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestColorSpectrum)
#include "test_color_spectrum.moc"

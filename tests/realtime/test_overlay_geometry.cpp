// The real-time overlay's painter side and region editing, without GL: the region's handle
// table, a region dragged against an edge, the banner's placement, the HUD rows, the guide
// positions and the popup's single wait.
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PRealtimeOverlay.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

// Runs the overlay's painter drawing and its region, banner, HUD and guide arithmetic against
// fixed numbers, with no window or GL context. Tests either call static functions of the overlay
// directly or set fields on the one shared hub, paint into an image through paint() and probe the
// alpha or colour of chosen pixels. Qt Test pairs each function with its _data table of the same
// name and runs it once per row. The hub outlives every test, so a test that changes it has to put
// it back for those that follow.
class TestOverlayGeometry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void regionHandleAt_data();
    void regionHandleAt();
    void regionPastRightEdgeKeepsWidth();
    void pressInRegionNeverReachesMoveTool();
    void handleDragsSetTheirEdges_data();
    void handleDragsSetTheirEdges();
    void pausedBannerPlacement_data();
    void pausedBannerPlacement();
    void bannerIsCentred();
    void hudRows();
    void guidePositions_data();
    void guidePositions();
    void popupWaitsOnceFromFirstPaint();
    void boxSelectBandOnlyWhileDragging();

private:
    QImage paint(PRealtimeOverlay &overlay, int w, int h);
    PContext *hub = nullptr;
};

void TestOverlayGeometry::initTestCase()
{
    hub = PContext::instance();
    // A failure here makes Qt Test skip the remaining tests, so none of them dereferences a null
    // hub.
    QVERIFY(hub);
}

QImage TestOverlayGeometry::paint(PRealtimeOverlay &overlay, int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. The tests take an alpha above 0 to mean that the
    // overlay drew there, which only holds from a fully transparent start.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    overlay.drawPainter(&painter, w, h);
    painter.end();
    return image;
}

void TestOverlayGeometry::regionHandleAt_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("handle");
    // The region (100, 100)-(199, 149): its frame runs to 200 and 150.
    QTest::newRow("top left") << QPoint(100, 100) << 2;
    QTest::newRow("top right") << QPoint(200, 100) << 3;
    QTest::newRow("bottom right") << QPoint(200, 150) << 5;
    QTest::newRow("bottom left") << QPoint(100, 150) << 4;
    QTest::newRow("top middle") << QPoint(150, 100) << 6;
    QTest::newRow("bottom middle") << QPoint(150, 150) << 7;
    QTest::newRow("left middle") << QPoint(100, 125) << 8;
    QTest::newRow("right middle") << QPoint(200, 125) << 9;
    // Offsets of 3 and 1 add up to 4 and still take the corner. In the next row 4 and 1 add up to
    // 5, and the press counts as inside, handle 1.
    QTest::newRow("near a corner") << QPoint(103, 101) << 2;
    QTest::newRow("five away is inside") << QPoint(104, 101) << 1;
    QTest::newRow("inside") << QPoint(130, 120) << 1;
    QTest::newRow("outside") << QPoint(50, 50) << 0;
}

void TestOverlayGeometry::regionHandleAt()
{
    QFETCH(QPoint, point);
    QFETCH(int, handle);
    const int rect[4] = {100, 100, 199, 149};
    QCOMPARE(PRealtimeOverlay::regionHandleAt(rect, point), handle);
}

void TestOverlayGeometry::regionPastRightEdgeKeepsWidth()
{
    PRealtimeOverlay overlay(hub);
    overlay.setViewSize(300, 200);
    overlay.setRegionRendering(true, QRect(QPoint(100, 100), QPoint(199, 149)));
    // Connected after the region is set, so the count of 1 below covers just the press and the
    // move.
    QSignalSpy changed(hub->renderContext, &PRenderContext::realtimeRegionChanged);
    QVERIFY(overlay.mousePress(150, 125, Qt::LeftButton, Qt::NoModifier));
    QVERIFY(overlay.mouseMove(400, 125, Qt::LeftButton, Qt::NoModifier));
    // The pointer moved 250 to the right, which would put the region at 350 to 449. It stops at
    // the last column, 299, and its left edge becomes 200, so it stays 100 wide instead of being
    // cut off.
    QCOMPARE(overlay.regionRect(), QRect(QPoint(200, 100), QPoint(299, 149)));
    QCOMPARE(changed.count(), 1);
    overlay.mouseRelease(400, 125, Qt::NoButton, Qt::NoModifier);
    QCOMPARE(overlay.draggedHandle(), 0);
    overlay.setRegionRendering(false, QRect());
}

void TestOverlayGeometry::pressInRegionNeverReachesMoveTool()
{
    PRealtimeOverlay overlay(hub);
    overlay.setViewSize(300, 200);
    hub->moveTool->mode = PMoveTool::Translate; // a tool that would take any press it sees
    overlay.setRegionRendering(true, QRect(QPoint(10, 10), QPoint(109, 99)));
    QVERIFY(overlay.mousePress(50, 50, Qt::LeftButton, Qt::NoModifier));
    QCOMPARE(overlay.draggedHandle(), 1);
    // The overlay took the press as a drag of the whole region, handle 1, while the move tool
    // holds no handle and no scene drag has begun.
    QCOMPARE(hub->moveTool->handle, 0);
    QVERIFY(!hub->dragInProgress);
    overlay.mouseRelease(50, 50, Qt::NoButton, Qt::NoModifier);
    hub->moveTool->mode = PMoveTool::Inactive;
    overlay.setRegionRendering(false, QRect());
}

void TestOverlayGeometry::handleDragsSetTheirEdges_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QRect>("result");
    const QPoint p(60, 40);
    Q_UNUSED(p);
    QTest::newRow("top left") << 2 << QRect(QPoint(60, 40), QPoint(199, 149));
    QTest::newRow("top right") << 3 << QRect(QPoint(100, 40), QPoint(100, 149)); // x2 < x1 collapses
    // The pointer's y of 40 lies above the fixed top edge at 100, so the bottom edge stops at 100.
    // Both edges are inclusive, which leaves a region one pixel high.
    QTest::newRow("bottom left") << 4 << QRect(QPoint(60, 100), QPoint(199, 100));
    QTest::newRow("top") << 6 << QRect(QPoint(100, 40), QPoint(199, 149));
    QTest::newRow("left") << 8 << QRect(QPoint(60, 100), QPoint(199, 149));
    QTest::newRow("right") << 9 << QRect(QPoint(100, 100), QPoint(100, 149));
}

void TestOverlayGeometry::handleDragsSetTheirEdges()
{
    QFETCH(int, handle);
    QFETCH(QRect, result);
    int rect[4] = {100, 100, 199, 149};
    // The pointer is at (60, 40), having moved by (-40, -60). Edges follow the position, not the
    // movement: for handle 9 the movement would give 199 - 40 = 159, but the expected 100 comes
    // from 60 being held at the left edge.
    PRealtimeOverlay::dragRegionRect(rect, handle, QPoint(60, 40), QPoint(-40, -60), 300, 200);
    QCOMPARE(QRect(QPoint(rect[0], rect[1]), QPoint(rect[2], rect[3])), result);
}

void TestOverlayGeometry::pausedBannerPlacement_data()
{
    QTest::addColumn<bool>("presentation");
    QTest::newRow("presentation mode: top") << true;
    QTest::newRow("window: centred") << false;
}

void TestOverlayGeometry::pausedBannerPlacement()
{
    QFETCH(bool, presentation);
    PRealtimeOverlay overlay(hub);
    overlay.setViewSize(400, 300);
    hub->renderContext->paused = true;
    hub->presentationMode = presentation;
    const QImage image = paint(overlay, 400, 300);
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the shared hub paused for later tests.
    hub->renderContext->paused = false;
    hub->presentationMode = false;
    // The top banner starts at row 10, so row 12 lies just within it. Row 150 is the middle of the
    // 300 high view.
    const bool atTop = qAlpha(image.pixel(200, 12)) > 0;
    const bool atMiddle = qAlpha(image.pixel(200, 150)) > 0;
    QCOMPARE(atTop, presentation);
    QCOMPARE(atMiddle, !presentation);
}

void TestOverlayGeometry::bannerIsCentred()
{
    const QRect text(0, -30, 100, 40);
    const QRect top = PRealtimeOverlay::bannerBox(text, 800, 600, true);
    // Ten pixels of margin each side of the text, the box centred across the view.
    QCOMPARE(top.width(), text.width() + 20);
    // QRect::right() is left + width - 1. The 120 wide box runs from 340 to 459, and 799 - 459 is
    // 340 again.
    QCOMPARE(top.left(), 800 - 1 - top.right());
    QCOMPARE(top.top(), 10);
    QCOMPARE(top.height(), text.height());
    const QRect middle = PRealtimeOverlay::bannerBox(text, 800, 600, false);
    // Half the view's height less half the text's 40 gives 280. The text's own top of -30 has no
    // part in it.
    QCOMPARE(middle.top(), 300 - 20);
}

void TestOverlayGeometry::hudRows()
{
    PRealtimeOverlay overlay(hub);
    const int saved = hub->sceneModel->triangleTotal;
    hub->sceneModel->triangleTotal = 1234567;
    const QStringList labels = overlay.hudLabels(), values = overlay.hudValues();
    hub->sceneModel->triangleTotal = saved;
    QCOMPARE(labels, (QStringList{"FPS:", "Triangles:", "Res:", "Focal Length:"}));
    QCOMPARE(values.size(), 4);
    QCOMPARE(values[0], QStringLiteral("0.0")); // no render API
    // Digit grouping depends on the machine's locale, so the expected text is built with the same
    // locale instead of being written out.
    QCOMPARE(values[1], QLocale::system().toString(1234567));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+ x \\d+$")).match(values[2]).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d{3}$")).match(values[3]).hasMatch());
}

void TestOverlayGeometry::guidePositions_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<int>>("positions");
    QTest::newRow("quarters") << 800 << 1 << QVector<int>{200, 400, 600};
    // The step is the whole number 800 / 3 = 266 and the second guide is twice that, 532, not 1600
    // / 3 = 533. A third at 798 would be two pixels from the edge and is left out.
    QTest::newRow("thirds") << 800 << 2 << QVector<int>{266, 532};
    QTest::newRow("halves") << 800 << 3 << QVector<int>{400};
    QTest::newRow("none within four of the edge") << 601 << 2 << QVector<int>{200, 400};
    // 3 / 4 is 0 in whole numbers, and a step of 0 has to give an empty list.
    QTest::newRow("tiny view") << 3 << 1 << QVector<int>{};
}

void TestOverlayGeometry::guidePositions()
{
    QFETCH(int, size);
    QFETCH(int, mode);
    QFETCH(QVector<int>, positions);
    QCOMPARE(PRealtimeOverlay::guidePositions(size, mode), positions);
}

void TestOverlayGeometry::popupWaitsOnceFromFirstPaint()
{
    PRealtimeOverlay overlay(hub);
    QList<int> waits;
    // The scheduler only records the requested wait, so no timer runs and the test ends the popup
    // itself with removePopupMessage().
    overlay.setPopupScheduler([&](int ms) { waits << ms; });
    hub->statusTextDuration = 2500;
    hub->statusText = QStringLiteral("Saved");
    const QImage first = paint(overlay, 400, 300);
    QVERIFY(qAlpha(first.pixel(398, 290)) > 0); // bottom right corner box
    paint(overlay, 400, 300);
    QCOMPARE(waits, QList<int>{2500});
    QVERIFY(overlay.popupArmed());
    // A new text while armed goes with the old wait.
    hub->statusText = QStringLiteral("Saved again");
    paint(overlay, 400, 300);
    QCOMPARE(waits.size(), 1);
    // Plays the part of the wait running out: it clears the hub's text as well as the armed state,
    // so the next paint leaves the corner empty.
    overlay.removePopupMessage();
    QVERIFY(hub->statusText.isEmpty());
    QVERIFY(!overlay.popupArmed());
    QCOMPARE(qAlpha(paint(overlay, 400, 300).pixel(398, 290)), 0);
    hub->statusTextDuration = 4000;
}

void TestOverlayGeometry::boxSelectBandOnlyWhileDragging()
{
    PRealtimeOverlay overlay(hub);
    // A reference into the shared context, so assigning to it changes what the next paint shows.
    PBoxSelect &box = hub->realtimeContext->boxSelect;
    // Dragged up and to the left: the band still spans both corners.
    box = PBoxSelect{PBoxSelect::Dragging, 150, 90, 50, 40};
    auto bandPixels = [&](const QImage &painted) {
        // Premultiplied pixels have their colour scaled by alpha: a red of 255 at half alpha is
        // stored as about 128 and would miss the limit of 200. Plain ARGB gives the full colour
        // back.
        const QImage image = painted.convertToFormat(QImage::Format_ARGB32);
        int n = 0;
        for (int x = 50; x <= 150; ++x)
            for (int y : {39, 40, 41, 89, 90, 91}) {
                const QRgb p = image.pixel(x, y);
                // Counts orange pixels on the rows at and beside y = 40 and y = 90, which leaves a
                // pixel of play for where the line falls.
                n += qAlpha(p) > 0 && qRed(p) > 200 && qGreen(p) > 90 && qGreen(p) < 170 && qBlue(p) < 110;
            }
        return n;
    };
    const QImage dragging = paint(overlay, 300, 200);
    QVERIFY(bandPixels(dragging) > 20);
    QCOMPARE(qAlpha(dragging.pixel(100, 65)), 0); // inside stays clear
    // The corners stay as they were and only the state changes, so it is the state that decides
    // whether a band is drawn.
    box.state = PBoxSelect::Armed;
    QCOMPARE(bandPixels(paint(overlay, 300, 200)), 0);
    box = PBoxSelect{};
}

// Supplies main() with the application object that Qt needs before text can be painted, even into
// an image.
QTEST_MAIN(TestOverlayGeometry)
#include "test_overlay_geometry.moc"

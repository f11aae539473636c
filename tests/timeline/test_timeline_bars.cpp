// The timeline ruler and the bar editors over a real scene: ruler ticks and labels at three
// zooms read back from the painted header, clicks and marker drags in the ruler, edge and bar
// drags of one bar and of a selection, presses beside a bar, a folder bar's double click, and
// the painted bars, which appear only once the render API is up.
#include "timeline_fixture.h"

#include "../common/screenshot.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "startup_scene.h"
#include "timeline/PTimelineEditor.h"
#include "timeline/PTimelineTree.h"
#include "timeline/PTimelineTreeHeaderView.h"

#include <QtTest>

namespace {

// Milliseconds, as an upper bound: the waiting macro returns as soon as its condition holds.
constexpr int kWait = 10000 * PRISMEL_TEST_TIME_SCALE;

// The tolerance absorbs float rounding but is far below one frame, which is 0.04 s at 25 frames
// per second, so a bar one frame off still fails.
bool near(float a, float b)
{
    return qAbs(a - b) < 1e-4f;
}

// Delivers the event synchronously at the widget's mid-height. Here button is the one that changed
// and buttons those held afterwards, so a drag's move has NoButton with LeftButton held. The
// position is not clipped, and tests may use an x outside the widget, as happens in a real drag
// while the mouse is grabbed.
void send(QWidget *w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF p(x, w->height() / 2);
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, modifiers);
    QCoreApplication::sendEvent(w, &e);
}

// Hover, press, move and release, as a hand does.
void dragBy(QWidget *w, int from, int to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // One move covers the whole distance, so the result cannot depend on many small steps. The
    // modifier comes with the move and the release, not with the press.
    send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

// The columns of one pixel row in [from, to) whose colour is exactly c.
QList<int> columnsOf(const QImage &image, int y, int from, int to, QColor c)
{
    // The match is exact, so blended or antialiased pixels do not count, and rgb() leaves
    // transparency out of the comparison.
    QList<int> xs;
    for (int x = from; x < to && x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == c.rgb())
            xs << x;
    return xs;
}

QList<int> gaps(const QList<int> &xs)
{
    // n positions give n - 1 distances, and fewer than two give an empty list. Callers pass
    // ascending positions and check the count first, as a loop over an empty list would check
    // nothing.
    QList<int> d;
    for (int k = 1; k < xs.size(); ++k)
        d << xs.at(k) - xs.at(k - 1);
    return d;
}

} // namespace

// Records the node of each ShowAnimation action in order of arrival, null pointers included. The
// slot is connected by the string "onShow", so renaming it would not be caught at compile time.
class ShowLog : public QObject
{
    Q_OBJECT
public:
    QList<PNode_animation *> shown;
public slots:
    void onShow(PInput::Action, PNode_animation *node) { shown << node; }
};

// The slots share one fixture and one tree, built in initTestCase and brought back to a known
// state by init before each row. Mouse events go straight to the editors or the ruler, and results
// are read from the bars, the timeline context or grabbed pixels. QtTest runs slots in the order
// of declaration, and the last one starts the render API, which stays up until cleanupTestCase.
class TestTimelineBars : public QObject
{
    Q_OBJECT
    TimelineFixture f;
    PTimelineTree *tree = nullptr;
    QTemporaryDir programFolder;
    // Taken at construction, before startRenderApi moves the process into the temporary folder.
    QString previousFolder = QDir::currentPath();

    PTimelineContext *t() const { return f.timeline; }
    PTimelineEditor *editor(PTimeline *item) const
    {
        // Column 1 holds the bar editors. The result is null when the item has no row or its
        // widget is of another type.
        QTreeWidgetItem *row = tree->rowOf(item);
        return row ? qobject_cast<PTimelineEditor *>(tree->itemWidget(row, 1)) : nullptr;
    }
    PTimelineEditor *editor(const char *owner) const { return editor(f.bar(owner)); }
    // The editor's x of a time, as the bar maps it.
    int x(float time) const
    {
        // The 10 is the editor's left margin in pixels. With the zoom and view that init sets, 1 s
        // is at 1 / 0.005 + 10 = 210 and 2 s at 410.
        return int((double(time) - double(t()->viewPosition)) / double(t()->secondsPerPixel) + 10);
    }
    PTimelineTreeHeaderView *header() const { return static_cast<PTimelineTreeHeaderView *>(tree->header()); }
    // The header spans both columns, so column 0's width comes on top: 1 s is at 200 + 210 = 410.
    int rulerX(float time) const { return tree->header()->sectionSize(0) + x(time); }

    void sendHeader(QEvent::Type type, int hx, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // A header view is a scroll area and gets its mouse events through the viewport, so both
        // the target and the mapping to global coordinates use that.
        QWidget *v = header()->viewport();
        const QPointF p(hx, v->height() / 2);
        QMouseEvent e(type, p, v->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &e);
    }

    // The render API started as the program starts it, beside the fixture's own engine.
    bool startRenderApi()
    {
        // An empty file serves as the program, so that its folder is the temporary one that
        // receives the startup scene.
        const QString program = programFolder.filePath("prismel");
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        if (installStartupScene(programFolder.path(), f.home.filePath("data")) != programFolder.path() ||
            !QDir::setCurrent(programFolder.path()))
            return false;
        PRenderContext *rc = f.hub->renderContext;
        rc->setProgramPath(program);
        // The handlers do nothing, which leaves the return value of initGeneralApi as the test's
        // measure of success.
        rc->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
        const bool ok = rc->initGeneralApi();
        // The model is given the fixture's own API after the start and before reset runs. A failed
        // start skips the reset.
        f.model->setRenderApi(f.api.get());
        return ok && f.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
        // The tree is built on the fixture's timeline, so f.start() has to come first.
        tree = new PTimelineTree(f.timeline);
        tree->resize(1000, 300);
        tree->setColumnWidth(0, 200);
        tree->show();
    }

    void cleanupTestCase()
    {
        // The tree goes first because it works on the fixture's timeline. The render API is then
        // shut down while the hub that holds its context still exists, and the hub is deleted
        // last.
        delete tree;
        // The general API is absent if barsPaintOnceTheRenderApiIsUp did not run, for example when
        // a single slot was chosen on the command line.
        if (f.hub->renderContext->generalApi)
            f.hub->renderContext->shutdownApi();
        f.stop();
        // The hub ends the materials API that the render context started with the general one.
        delete f.hub;
        // Leaves the temporary folder before the QTemporaryDir member removes it.
        QDir::setCurrent(previousFolder);
    }

    void init()
    {
        // At 25 frames per second and 0.005 s per pixel a frame is 8 pixels wide. The pixel
        // distances in the tests below rest on these two values.
        t()->setFps(25);
        t()->setSecondsPerPixel(0.005f);
        t()->setViewPosition(0.0f);
        QVERIFY(f.reset());
        t()->clearSelection();
        t()->unit = 0;
        t()->playStart = 0.0f;
        // With -1 the play range ends where the animation does: playRangeMarkersDrag finds the end
        // marker at 10 s after giving Door a duration of 10.
        t()->playEnd = -1.0f;
        // Lays the rows out at once, so that the editors have their geometry before events are
        // sent to them.
        tree->doItemsLayout();
    }

    void rulerTicksAndLabels_data()
    {
        QTest::addColumn<float>("secondsPerPixel");
        QTest::addColumn<int>("tickGap");  // pixels between ticks
        QTest::addColumn<int>("labelGap"); // pixels between labels
        // 25 frames per second: a frame is 0.04 s.
        QTest::newRow("0.005: every frame, label every second") << 0.005f << 8 << 200;
        // A tick per frame would be 0.04 / 0.02 = 2 pixels apart here, so ticks move to whole
        // seconds at 1 / 0.02 = 50 pixels. At 0.05 a second is 20 pixels and a label gap of 6 s is
        // 120.
        QTest::newRow("0.02: every second, label every 2 s") << 0.02f << 50 << 100;
        QTest::newRow("0.05: every second, label every 6 s") << 0.05f << 20 << 120;
    }

    void rulerTicksAndLabels()
    {
        QFETCH(float, secondsPerPixel);
        QFETCH(int, tickGap);
        QFETCH(int, labelGap);
        // Markers and the current time out of the way: left of the view and far right.
        f.animation("Door")->setAnimationDuration(200);
        t()->setSecondsPerPixel(secondsPerPixel);
        // Starting between two seconds puts the first whole second inside the view: at 0.005 it is
        // 0.5 / 0.005 + 10 = 110 pixels into the column.
        t()->setViewPosition(0.5f);
        const QImage image = header()->grab().toImage();
        const int from = header()->sectionSize(0);
        const int to = from + header()->sectionSize(1) - 30;
        // Row 16 crosses every tick (15-18) and every label line (13-18), below the texts.
        const QList<int> ticks = columnsOf(image, 16, from, to, Qt::gray);
        const QList<int> labels = columnsOf(image, 16, from, to, Qt::darkGray);
        // With fewer than two labels the gap loop would pass without checking anything.
        QVERIFY2(labels.size() >= 2, qPrintable(QStringLiteral("%1 labels").arg(labels.size())));
        for (int d : gaps(labels))
            QCOMPARE(d, labelGap);
        // A label line takes the place of the tick at its time, so the ticks' own list has holes
        // there. The two lists are merged before the spacing is measured.
        QList<int> all = ticks + labels;
        std::sort(all.begin(), all.end());
        QVERIFY(all.size() > labels.size());
        // Ticks are painted on whole pixels, so one pixel of rounding either way is allowed.
        for (int d : gaps(all))
            QVERIFY2(d == tickGap || d == tickGap - 1 || d == tickGap + 1, qPrintable(QString::number(d)));
        // The first label is the first whole second in view, 1 s: at x(1).
        QCOMPARE(labels.first(), from + x(1.0f));
    }

    void clickInRulerSetsSnappedTime()
    {
        f.animation("Door")->setAnimationDuration(10);
        // Truncation to a pixel already shifts the time a little: 1.013 s lands on 200 + int(202.6
        // + 10) = 412, which reads back as 1.01 s, still in frame 25.
        const int hx = rulerX(1.013f);
        sendHeader(QEvent::MouseButtonPress, hx, Qt::LeftButton, Qt::LeftButton);
        sendHeader(QEvent::MouseButtonRelease, hx, Qt::LeftButton, Qt::NoButton);
        // 1.013 s is frame 25.3 at 25 frames per second: frame 25.
        QVERIFY(near(t()->currentTime, 1.0f));
        QCOMPARE(header()->dragMode(), int(PTimelineTreeHeaderView::CurrentTime));
    }

    void playRangeMarkersDrag_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<bool>("endMarker");
        QTest::addColumn<QString>("tip");
        // The pointer stops at 0.53 s, which is frame 13.25, so the marker settles on 13 * 0.04 =
        // 0.52 s. The end marker's 2.49 s is frame 62.25 and gives 62 * 0.04 = 2.48 s.
        QTest::newRow("start, seconds") << 0 << false << "Start: 0.520 s\nEnd: 10.000 s";
        QTest::newRow("start, frames") << 1 << false << "Start: 13\nEnd: 250";
        QTest::newRow("end, seconds") << 0 << true << "Start: 0.000 s\nEnd: 2.480 s";
        QTest::newRow("end, frames") << 1 << true << "Start: 0\nEnd: 62";
    }

    void playRangeMarkersDrag()
    {
        QFETCH(int, unit);
        QFETCH(bool, endMarker);
        QFETCH(QString, tip);
        f.animation("Door")->setAnimationStart(0);
        f.animation("Door")->setAnimationDuration(10);
        t()->unit = unit;
        // Moves 0 s from 10 to 50 pixels into the column, so the grab left of the start marker
        // stays well clear of the column's edge.
        t()->setViewPosition(-0.2f);
        // Each marker is grabbed 4 pixels on its outer side. At this zoom 10 s lies beyond the
        // tree's right edge, which works because the event is sent directly.
        const int grab = endMarker ? rulerX(10.0f) + 4 : rulerX(0.0f) - 4;
        const int to = endMarker ? rulerX(2.49f) : rulerX(0.53f);
        sendHeader(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(header()->dragMode(), endMarker ? 2 : 1);
        // The tip has to appear on the press already, before any movement.
        QVERIFY(header()->toolTipWindow()->isVisible());
        sendHeader(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(header()->toolTipText(), tip);
        sendHeader(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!header()->toolTipWindow()->isVisible());
        if (endMarker)
            QVERIFY(near(t()->playEnd, 2.48f));
        else
            QVERIFY(near(t()->playStart, 0.52f));
    }

    void startEdgeDrag_data()
    {
        QTest::addColumn<float>("to");
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("end");
        // Door runs from 1 to 3 s.
        QTest::newRow("inside") << 1.52f << 1.52f << 3.0f;
        // Past the end: end - 0.001 s, snapped to the frame at 3 s; the bar keeps a frame.
        QTest::newRow("past the end") << 5.0f << 3.0f << 3.04f;
        // The pointer ends left of the editor at a negative x. The start stops at 0 and the end
        // keeps its place.
        QTest::newRow("below 0") << -1.0f << 0.0f << 3.0f;
    }

    void startEdgeDrag()
    {
        QFETCH(float, to);
        QFETCH(float, start);
        QFETCH(float, end);
        PTimelineEditor *e = editor("Door");
        QVERIFY(e);
        dragBy(e, x(1.0f), x(to));
        QVERIFY2(near(f.bar("Door")->start(), start), qPrintable(QString::number(f.bar("Door")->start())));
        QVERIFY2(near(f.bar("Door")->end(), end), qPrintable(QString::number(f.bar("Door")->end())));
        // Dragging an edge also selects the bar, and nothing else.
        QCOMPARE(t()->selection, QList<PTimeline *>{f.bar("Door")});
    }

    void wholeBarDrag_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<float>("door");
        QTest::addColumn<float>("lid");
        // 64 pixels are 64 * 0.005 = 0.32 s, or 8 whole frames. With Shift the start goes to a
        // whole second: 1.32 becomes 1, while 120 pixels reach 1.6 and become 2.
        QTest::newRow("single") << false << false << 64 << 1.32f << 0.0f;
        QTest::newRow("single, Shift rounds down") << false << true << 64 << 1.0f << 0.0f;
        QTest::newRow("single, Shift rounds up") << false << true << 120 << 2.0f << 0.0f;
        QTest::newRow("group") << true << false << 64 << 1.32f << 0.32f;
        QTest::newRow("group, Shift changes nothing") << true << true << 64 << 1.32f << 0.32f;
        // Lid already starts at 0 and cannot go further left, so Door must stay at 1 s as well;
        // otherwise the distance between them would change.
        QTest::newRow("group left, one member at 0") << true << false << -96 << 1.0f << 0.0f;
    }

    void wholeBarDrag()
    {
        QFETCH(bool, group);
        QFETCH(bool, shift);
        QFETCH(int, pixels);
        QFETCH(float, door);
        QFETCH(float, lid);
        if (group)
            t()->setSelection({f.bar("Door"), f.bar("Lid")}, true);
        // 2 s is the middle of Door's bar, well away from both edges, so the press takes the whole
        // bar.
        const int from = x(2.0f);
        dragBy(editor("Door"), from, from + pixels, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QVERIFY2(near(f.bar("Door")->start(), door), qPrintable(QString::number(f.bar("Door")->start())));
        QVERIFY2(near(f.bar("Lid")->start(), lid), qPrintable(QString::number(f.bar("Lid")->start())));
        QVERIFY(near(f.bar("Door")->end() - f.bar("Door")->start(), 2.0f));
    }

    void groupStopsAtZero_data()
    {
        QTest::addColumn<float>("doorStart");
        QTest::addColumn<float>("lidStart");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<float>("door");
        QTest::addColumn<float>("lid");
        // The pointer asks for -0.8 s, but Lid has just 0.48 s of room. Both bars move by -0.48 s,
        // which leaves Door at 0.52.
        QTest::newRow("earlier would pass 0") << 1.0f << 0.48f << -160 << 0.52f << 0.0f;
        // Both within the first second: the earlier one still decides, nothing goes below 0.
        QTest::newRow("same whole second") << 0.8f << 0.48f << -200 << 0.32f << 0.0f;
    }

    void groupStopsAtZero()
    {
        QFETCH(float, doorStart);
        QFETCH(float, lidStart);
        QFETCH(int, pixels);
        QFETCH(float, door);
        QFETCH(float, lid);
        f.bar("Door")->setStart(doorStart);
        f.bar("Lid")->setStart(lidStart);
        // Lid comes first here, while wholeBarDrag lists Door first: the limit must not depend on
        // the order of the selection or on which bar is dragged.
        t()->setSelection({f.bar("Lid"), f.bar("Door")}, true);
        const int from = x(doorStart + 1.0f);
        dragBy(editor("Door"), from, from + pixels);
        QVERIFY2(near(f.bar("Door")->start(), door), qPrintable(QString::number(f.bar("Door")->start())));
        QVERIFY2(near(f.bar("Lid")->start(), lid), qPrintable(QString::number(f.bar("Lid")->start())));
    }

    void pressBesideABar_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("taken");
        QTest::newRow("3 px left of the start") << -3 << false;
        QTest::newRow("2 px left of the start") << -2 << true;
        // Door's 2 s are 400 pixels wide, so an offset of 402 lies 2 pixels past its end. The bar
        // can be taken up to 2 pixels outside on either side.
        QTest::newRow("2 px right of the end") << 402 << true;
        QTest::newRow("3 px right of the end") << 403 << false;
    }

    void pressBesideABar()
    {
        QFETCH(int, offset);
        QFETCH(bool, taken);
        PTimelineEditor *e = editor("Door");
        const int at = x(1.0f) + offset;
        send(e, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        send(e, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(e, QEvent::MouseMove, at - 100, Qt::NoButton, Qt::LeftButton);
        send(e, QEvent::MouseButtonRelease, at - 100, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(t()->selection.contains(f.bar("Door")), taken);
        // Near an edge the drag may move just that edge, so both ends have to be compared to know
        // that the bar stayed put.
        QCOMPARE(near(f.bar("Door")->start(), 1.0f) && near(f.bar("Door")->end(), 3.0f), !taken);
    }

    void folderBarActsLikeABar()
    {
        auto *folder = new PFolderTimeline(QStringLiteral("Doors"), t(), nullptr);
        t()->root->addChild(folder);
        // Door now belongs to the folder, so dragging the folder's bar by 64 pixels must carry it
        // along by 0.32 s.
        folder->adopt(f.bar("Door"));
        // Not a row of the tree: an editor of its own, as the tree gives each row.
        PTimelineEditor e(nullptr, folder, t());
        // An editor outside the tree gets no size from a row, and the height decides where the
        // simulated mouse lands.
        e.resize(800, 20);
        t()->clearSelection();
        const int from = x(2.0f);
        dragBy(&e, from, from + 64);
        QVERIFY(near(f.bar("Door")->start(), 1.32f));

        ShowLog log;
        f.hub->inputContext->connectAction(PInput::ShowAnimation, &log, "onShow");
        const QPointF p(from, 10);
        QMouseEvent twice(QEvent::MouseButtonDblClick, p, e.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&e, &twice);
        // A folder has no animation of its own, so the action is sent once with a null node.
        QCOMPARE(log.shown, QList<PNode_animation *>{nullptr});
        // The same position still hits Door, which after the drag runs from 1.32 to 3.32 s.
        QMouseEvent onBar(QEvent::MouseButtonDblClick, p, editor("Door")->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor("Door"), &onBar);
        QCOMPARE(log.shown.last(), f.animation("Door"));
    }

    void barsPaintOnceTheRenderApiIsUp()
    {
        PTimelineEditor *e = editor("Door");
        const QColor bar = f.bar("Door")->color();
        const int y = e->height() / 2;
        const int inside = x(2.0f);
        // The first half needs the API to be down, so a slot that starts it must not run earlier
        // in this process.
        QVERIFY(!f.hub->renderContext->apiReady());
        const QImage before = e->grab().toImage();
        QVERIFY(before.pixelColor(inside, y) != bar);
        // Pixel 5 lies in the margin left of time 0, where no bar can reach, so it gives the plain
        // background colour.
        QVERIFY(before.pixelColor(inside, y).rgb() == before.pixelColor(5, y).rgb()); // the background only

        QVERIFY(startRenderApi());
        QVERIFY(f.hub->renderContext->apiReady());
        // Looked up again because startRenderApi resets the scene, and the earlier pointer need
        // not belong to the current row.
        e = editor("Door");
        const QImage after = e->grab().toImage();
        // Mid-height of the gradient is the item's own colour; outside the bar the background.
        const QColor mid = after.pixelColor(inside, PTimelineEditor::barHeight() / 2);
        QVERIFY2(qAbs(mid.red() - bar.red()) < 30 && qAbs(mid.green() - bar.green()) < 30 &&
                     qAbs(mid.blue() - bar.blue()) < 30,
                 qPrintable(mid.name()));
        QVERIFY(after.pixelColor(x(0.5f), y).rgb() != mid.rgb());

        // The picture the developer looks at: two folders and four bars, two of them selected.
        QStringList names{QStringLiteral("Doors"), QStringLiteral("Cameras")};
        // Text requests are answered with the two names in turn; other requests, and those after
        // the names run out, are declined. The script holds names by reference, so it is cleared
        // further down before names goes out of scope.
        PModalDialogs::setScript([&names](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            a.accepted = r.kind == PModalDialogs::Text && !names.isEmpty();
            a.text = a.accepted ? names.takeFirst() : QString();
            return a;
        });
        t()->setSelection({f.bar("Door"), f.bar("Lid")}, true);
        tree->addToFolder();
        t()->setSelection({f.bar("Front")}, true);
        tree->addToFolder();
        PModalDialogs::setScript({});
        QVERIFY(tree->folder(QStringLiteral("Doors")) && tree->folder(QStringLiteral("Cameras")));
        tree->expandAll();
        t()->setCurrentTime(1.5f);
        t()->setSelection({f.bar("Door"), f.bar("Lid")}, true);
        // The tree may take over the timeline's selection only after events have been processed,
        // which this macro does while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(tree->selectedItems().size(), 2, kWait);
        QVERIFY(!saveScreenshot(tree, QStringLiteral("timeline_tree_bars")).isEmpty());
    }
};

// Widgets need a full QApplication, so the variant without a GUI that the other two tests use
// would not do here.
QTEST_MAIN(TestTimelineBars)
#include "test_timeline_bars.moc"

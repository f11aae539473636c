// The timeline window over a scene with animations: zoom, the scroll range of the visible
// time, the preview's refusal without an enabled animation, the settings dialog's unit key,
// the window's keys, the transport buttons and the wizard closed by a new scene.
#include "timeline_fixture.h"

#include "PModalDialogs.h"
#include "animation/PAnimationWizard.h"
#include "animation/PPreviewWindow.h"
#include "timeline/PTimelineSettings.h"
#include "timeline/PTimelineTree.h"
#include "timeline/PTimelineWindow.h"
#include "widgets/PToolButton.h"

#include "../common/screenshot.h"
#include "PRenderContext.h"
#include "startup_scene.h"

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QHeaderView>
#include <QtTest>

#include <memory>

// Drives a real PTimelineWindow against the fixture's scene and checks what reaches the timeline,
// the settings and the dialogs. Qt Test calls init() and cleanup() around every test, so each
// begins with a reset scene, cleared settings and a new window. Modal dialogs are answered by a
// script installed once in initTestCase(), which logs the request and then defers to a reply the
// running test may supply. Tests run in the order their slots are declared, not the order of the
// bodies below.
class ActionCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    // Connected by its name as a string, so renaming this slot means changing the "onAction"
    // arguments too.
    void onAction(PInput::Action) { ++count; }
};

class TestTimelineWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void zoomSetsSecondsPerPixel_data();
    void zoomSetsSecondsPerPixel();
    void zoomButtonsStepByTwo();
    void scrollRangeFollowsTheRootEnd();
    void previewNeedsAnEnabledAnimation();
    void settingsDialogWritesTheUnit();
    void keysWrittenAndRestored();
    void transportButtons();
    void newSceneClosesTheWizard();
    // Last: it starts the general render API, which the fixture's scene does not use.
    void treeShowsTheBarsAndSizesTheScrollBar();

private:
    TimelineFixture f;
    // Destroying the window writes its settings keys, so when it is reset or replaced matters to
    // the tests that read them.
    std::unique_ptr<PTimelineWindow> window;
    // One "title|text" entry for each modal request, in the order they came.
    QStringList asked;
    // Per-test reply to a modal request; while it is empty, the script rejects the dialog with
    // number 0.
    std::function<PModalDialogs::Answer(const PModalDialogs::Request &)> answer;
};

void TestTimelineWindow::initTestCase()
{
    QVERIFY(f.start());
    // The script captures this, so cleanupTestCase() takes it out again before the test object
    // goes away.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        if (answer)
            return answer(request);
        PModalDialogs::Answer reply;
        reply.accepted = false;
        reply.number = 0;
        return reply;
    });
}

void TestTimelineWindow::init()
{
    QVERIFY(f.reset());
    // Must come before the window is built, because the constructor already reads the stored unit.
    QSettings().clear();
    window = std::make_unique<PTimelineWindow>(f.hub, nullptr);
    asked.clear();
    answer = nullptr;
}

void TestTimelineWindow::cleanup()
{
    window.reset();
    f.timeline->stopPlayback();
}

void TestTimelineWindow::cleanupTestCase()
{
    PModalDialogs::setScript({});
    f.stop();
    // The render context started the materials API beside the general one; the hub ends it.
    delete f.hub;
}

void TestTimelineWindow::zoomSetsSecondsPerPixel_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("secondsPerPixel");
    QTest::addColumn<float>("tolerance");
    // The tolerance follows how far the expected value is rounded: 0.157 with 5e-4 accepts 0.1565
    // to 0.1575, while 0.002 is held to 1e-7.
    QTest::newRow("100") << 100 << 0.002f << 1e-7f;
    QTest::newRow("70") << 70 << 0.01321f << 1e-5f;
    QTest::newRow("1") << 1 << 0.157f << 5e-4f;
}

void TestTimelineWindow::zoomSetsSecondsPerPixel()
{
    QFETCH(int, value);
    QFETCH(float, secondsPerPixel);
    QFETCH(float, tolerance);
    // QSlider signals a change only when the value differs, and a new window already stands at 70.
    // Moving to another value first makes the second call a real change in every row, the 70 row
    // included.
    window->zoomControl()->setValue(value == 70 ? 71 : 70);
    window->zoomControl()->setValue(value);
    QVERIFY2(qAbs(f.timeline->secondsPerPixel - secondsPerPixel) <= tolerance,
             qPrintable(QString::number(f.timeline->secondsPerPixel, 'g', 8)));
}

void TestTimelineWindow::zoomButtonsStepByTwo()
{
    QSlider *zoom = window->zoomControl();
    QCOMPARE(zoom->value(), 70);
    zoom->setValue(96);
    window->onZoomIn();
    QCOMPARE(zoom->value(), 98);
    window->onZoomIn();
    QCOMPARE(zoom->value(), 100);
    QCOMPARE(f.timeline->secondsPerPixel, 0.002f);
    // Already at the top, so the step of two is clamped and the slider stays at 100.
    window->onZoomIn();
    QCOMPARE(zoom->value(), 100);
    // From 2 a full step would give 0; the slider stops at its minimum of 1 instead.
    zoom->setValue(2);
    window->onZoomOut();
    QCOMPARE(zoom->value(), 1);
}

void TestTimelineWindow::scrollRangeFollowsTheRootEnd()
{
    PNode_animation *door = f.animation("Door");
    door->setAnimationStart(0);
    door->setAnimationDuration(10);
    // The fields were set directly on the node, so the timeline has to be told before the root's
    // end follows them.
    f.timeline->animationChanged(door);
    QCOMPARE(f.timeline->root->end(), 10.0f);
    f.timeline->setSecondsPerPixel(0.01f);
    // Stands in for the bar area reporting a width of 500 pixels, as the window is not shown here.
    f.hub->inputContext->trigger(PInput::TimelineWidthChanged, 500);
    QScrollBar *bar = window->timeScrollBar();
    QCOMPARE(bar->minimum(), 0);
    // Ten seconds at 0.01 s per pixel is 1000 pixels; less the 500 visible, plus a margin of 40,
    // gives 540.
    QCOMPARE(bar->maximum(), 540);
    QCOMPARE(bar->pageStep(), 500);
    QCOMPARE(bar->maximumWidth(), 500);
    QCOMPARE(bar->minimumWidth(), 500);

    // A finer scale shows less at once: the range grows with it.
    f.timeline->setSecondsPerPixel(0.005f);
    // Now ten seconds take 2000 pixels: 2000 - 500 + 40 = 1540.
    QCOMPARE(bar->maximum(), 1540);
    bar->setValue(200);
    // The bar counts pixels and the view position seconds: 200 * 0.005 = 1.0.
    QCOMPARE(f.timeline->viewPosition, 1.0f);
}

void TestTimelineWindow::previewNeedsAnEnabledAnimation()
{
    QStringList dialogs;
    answer = [&dialogs](const PModalDialogs::Request &request) {
        if (request.kind == PModalDialogs::Dialog && request.dialog)
            dialogs << QString::fromLatin1(request.dialog->metaObject()->className());
        PModalDialogs::Answer reply;
        reply.number = 0;
        return reply;
    };
    const QString warning = "Animation Preview|No animation is applied.\nPlease create or activate an animation to "
                            "use this feature.";
    // Hidden animations count as none; playback stops either way.
    for (const auto &[node, item] : f.timeline->animations)
        node->hide = true;
    f.timeline->beginPlayback();
    QVERIFY(f.timeline->playing);
    window->onBeginPreview();
    QVERIFY(!f.timeline->playing);
    QCOMPARE(asked, QStringList{warning});
    QVERIFY(dialogs.isEmpty());

    asked.clear();
    // One animation that is not hidden is enough for the preview to open.
    f.animation("Lid")->hide = false;
    window->onBeginPreview();
    QCOMPARE(dialogs, QStringList{"PPreviewWindow"});
    QVERIFY(!asked.contains(warning));
}

void TestTimelineWindow::settingsDialogWritesTheUnit()
{
    answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        if (auto *dialog = qobject_cast<PTimelineSettings *>(request.dialog)) {
            dialog->unitBox()->setCurrentIndex(1);
            dialog->accept();
            // The script's reply carries the dialog's own result, so the window sees the accept()
            // made just above.
            reply.number = dialog->result();
        }
        return reply;
    };
    ActionCounter times;
    // Connected just around the settings call, so the count holds no time changes from elsewhere.
    f.hub->inputContext->connectAction(PInput::CurrentTimeChanged, &times, "onAction");
    window->onShowSettings();
    f.hub->inputContext->disconnectAction(PInput::CurrentTimeChanged, &times, "onAction");
    QCOMPARE(f.timeline->unit, 1);
    QCOMPARE(QSettings().value("PTimelineWindow.unit").toInt(), 1);
    // Time displays are told to redraw in the new unit.
    QCOMPARE(times.count, 1);

    // The next window starts in that unit.
    f.timeline->unit = 0;
    window = std::make_unique<PTimelineWindow>(f.hub, nullptr);
    QCOMPARE(f.timeline->unit, 1);
}

void TestTimelineWindow::keysWrittenAndRestored()
{
    // With the settings empty this applies the defaults, 800 by 200 and a first column of 100.
    window->restoreSettings();
    QCOMPARE(window->size(), QSize(800, 200));
    QCOMPARE(window->timelineTree()->columnWidth(0), 100);
    window->timelineTree()->setColumnWidth(0, 150);
    window->resize(640, 180);
    // Destroyed before the keys are read, since the destructor is what writes them.
    window.reset();
    QSettings settings;
    QCOMPARE(settings.value("PTimelineWindow.columnWidth").toInt(), 150);
    QVERIFY(!settings.value("PTimelineWindow.geometry").toByteArray().isEmpty());

    window = std::make_unique<PTimelineWindow>(f.hub, nullptr);
    window->restoreSettings();
    QCOMPARE(window->timelineTree()->columnWidth(0), 150);
    QCOMPARE(window->size(), QSize(640, 180));
}

void TestTimelineWindow::transportButtons()
{
    // Loop is on once the window is built.
    QVERIFY(window->loopAction()->isChecked());
    QVERIFY(f.timeline->loop);
    PToolButton *play = window->playButton();
    QCOMPARE(play->toolTip(), QStringLiteral("Play"));
    QCOMPARE(play->postedAction(), int(PInput::PlayRequested));
    play->click();
    QVERIFY(f.timeline->playing);
    QCOMPARE(play->toolTip(), QStringLiteral("Pause"));
    play->click();
    QVERIFY(!f.timeline->playing);
    QCOMPARE(play->toolTip(), QStringLiteral("Play"));
    window->loopAction()->trigger();
    QVERIFY(!f.timeline->loop);

    // Switches loop back on, the state the test started from.
    window->loopAction()->trigger();
}

void TestTimelineWindow::treeShowsTheBarsAndSizesTheScrollBar()
{
    // The bars are painted once the general render API is up.
    QTemporaryDir programFolder;
    const QString program = programFolder.filePath("prismel");
    // An empty file is enough to serve as the program path.
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(installStartupScene(programFolder.path(), f.home.filePath("data")), programFolder.path());
    // Remembered because the test moves into a temporary folder that is deleted when it returns.
    const QString folder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(programFolder.path()));
    PRenderContext *rc = f.hub->renderContext;
    rc->setProgramPath(program);
    // The handlers do nothing, so a failed start shows up as a false result from initGeneralApi().
    rc->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
    QVERIFY(rc->initGeneralApi());
    f.model->setRenderApi(f.api.get());
    QVERIFY(f.reset());
    // Built anew after the second reset, so the window and its tree start from the reset scene.
    window = std::make_unique<PTimelineWindow>(f.hub, nullptr);
    f.timeline->setViewPosition(0);
    f.timeline->setCurrentTime(1.5f);

    PTimelineTree *tree = window->timelineTree();
    for (const char *owner : {"Door", "Lid", "Left", "Front"})
        QVERIFY2(tree->rowOf(f.bar(owner)), owner);
    window->restoreSettings();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The bar area tells the window its width: the scroll bar spans it exactly.
    QTRY_VERIFY2_WITH_TIMEOUT(window->timeScrollBar()->pageStep() == tree->header()->sectionSize(1),
                              qPrintable(QStringLiteral("%1 %2 %3").arg(window->timeScrollBar()->pageStep())
                                             .arg(tree->header()->sectionSize(1)).arg(window->width())),
                              10000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(window->timeScrollBar()->width(), tree->header()->sectionSize(1));
    QVERIFY(tree->header()->sectionSize(1) > 300);
    QVERIFY(!saveScreenshot(window.get(), "timeline_dock").isEmpty());
    // The window goes before the render API is shut down, so nothing is left to paint with it.
    window.reset();
    rc->shutdownApi();
    QDir::setCurrent(folder);
}

void TestTimelineWindow::newSceneClosesTheWizard()
{
    window->onAnimationWizard();
    QPointer<PAnimationWizard> wizard = window->animationWizard();
    QVERIFY(wizard);
    QVERIFY(wizard->isVisible());
    // Asking again shows the same wizard.
    window->onAnimationWizard();
    QCOMPARE(window->animationWizard(), wizard.data());
    // The window lets go of the wizard at once, but the object itself may be deleted later; the
    // QPointer turns null when that happens, hence the wait that keeps events running.
    emit f.hub->sceneUpdated();
    QVERIFY(!window->animationWizard());
    QTRY_VERIFY_WITH_TIMEOUT(wizard.isNull(), 10000 * PRISMEL_TEST_TIME_SCALE);
    // The next request makes a fresh one.
    window->onAnimationWizard();
    QVERIFY(window->animationWizard());
    QCOMPARE(window->animationWizard()->currentPage(), int(PAnimationWizard::TypePage));
}

// The moc include after this line supplies the meta-object code for the Q_OBJECT classes declared
// in this source file.
QTEST_MAIN(TestTimelineWindow)
#include "test_timeline_window.moc"

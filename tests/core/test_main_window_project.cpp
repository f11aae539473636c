// The main window with its project dock on the start-up scene, on an X server: the main
// window's edit commands open the dock's pages, and pictures of the window with the Scene page
// and of the dock on each of its tabs land in the build's screenshots folder.
#include "PContext.h"
#include "PRenderContext.h"
#include "main_window.h"
#include "project/PProjectWindow.h"
#include "project/PScenePage.h"
#include "project/PSceneTreeWidgetItem.h"
#include "realtime/PCentralWidget.h"
#include "widgets/PResizableTabWidget.h"

#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QScreen>
#include <QSettings>
#include <QtTest>

#include <algorithm>

class TestMainWindowProject : public QObject
{
    Q_OBJECT

private slots:
    void dockShowsPages();
};

// Both dark and light in the area: a page drawn with its controls, not a blank.
static bool hasContent(const QImage &image)
{
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const int grey = qGray(image.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    return high - low > 80;
}

void TestMainWindowProject::dockShowsPages()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    {
        QSettings settings;
        settings.setValue("ProjectDockState", 2);
        settings.setValue("ProjectDockHidden", true);
        settings.setValue("LibraryDockHidden", true);
        settings.setValue("TimelineDockHidden", true);
    }
    PCommandLineOptions options;
    options.file = run.startupScene();
    options.noFile = false;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    PProjectWindow *dock = window->projectDock();
    QVERIFY(dock->isHidden());

    // The Edit menu's commands each bring the dock up on their page.
    const struct {
        void (PMainWindow::*command)();
        int page;
    } commands[] = {{&PMainWindow::editMaterial, PProjectWindow::MaterialPage},
                    {&PMainWindow::editEnvironment, PProjectWindow::EnvironmentPage},
                    {&PMainWindow::editCamera, PProjectWindow::CameraPage},
                    {&PMainWindow::editSettings, PProjectWindow::SettingsPage},
                    {&PMainWindow::editScene, PProjectWindow::ScenePage}};
    for (const auto &c : commands) {
        (window->*c.command)();
        QCOMPARE(dock->currentPage(), c.page);
        QVERIFY(dock->isVisible());
    }
    QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);

    // The Scene page lists the start-up scene's models once it has read the scene.
    PScenePage *scene = dock->scenePage();
    QTRY_VERIFY_WITH_TIMEOUT(scene->modelsRow() && scene->modelsRow()->childCount() > 0,
                             60000 * PRISMEL_TEST_TIME_SCALE);
    PContext *hub = PContext::existingInstance();
    QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter > 0, 60000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    // The view has a frame of the scene to show, not a blank.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QByteArray png;
            if (!window->centralView()->grabFrame(png, QSize(-1, -1), "PNG"))
                return false;
            const QImage frame = QImage::fromData(png, "PNG");
            return !frame.isNull() && hasContent(frame);
        }(),
        60000 * PRISMEL_TEST_TIME_SCALE);

    // The window as the X server shows it, the dock drawn.
    QImage onScreen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QCoreApplication::processEvents();
            onScreen = window->screen()->grabWindow(window->winId()).toImage();
            const QRect area(dock->mapTo(window, QPoint(0, 0)), dock->size());
            return !onScreen.isNull() && hasContent(onScreen.copy(area));
        }(),
        20000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(QDir().mkpath(screenshotFolder()));
    QVERIFY(onScreen.save(QDir(screenshotFolder()).filePath("main_window_scene_page.png"), "PNG"));

    const char *const names[] = {"scene", "material", "environment", "camera", "settings"};
    for (int page = PProjectWindow::ScenePage; page <= PProjectWindow::SettingsPage; ++page) {
        dock->open(page);
        QCoreApplication::processEvents();
        const QString path =
            saveScreenshot(dock, QStringLiteral("project_dock_%1").arg(QString::fromLatin1(names[page - 1])));
        QVERIFY(!path.isEmpty());
        QCOMPARE(QImage(path).size(), dock->size() * dock->devicePixelRatio());
    }
}

QTEST_MAIN(TestMainWindowProject)
#include "test_main_window_project.moc"

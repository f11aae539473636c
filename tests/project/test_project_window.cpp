// The project dock over a scene on a local render API: opening it on a page, the requests
// the pages and the hub send it, and its floating geometry between runs.
#include "../scenemodel/scene_fixture.h"

#include "PCameraContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSelection.h"
#include "project/PCameraPage.h"
#include "project/PEnvironmentPage.h"
#include "project/PMaterialEditPage.h"
#include "project/PProjectMaterialModel.h"
#include "project/PProjectWindow.h"
#include "project/PScenePage.h"
#include "project/PSettingsPage.h"
#include "widgets/PComboBox.h"
#include "widgets/PResizableTabWidget.h"

#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

// The scene in f is shared by all tests, while init() and cleanup() give each test a dock of its
// own. A test that changes the active camera must therefore put it back, whereas changes to the
// dock vanish with it.
class TestProjectWindow : public QObject
{
    Q_OBJECT
    SceneFixture f;
    // Owns the dock through the Qt parent relation, which is why dock itself is a plain pointer
    // and must be cleared whenever this window is destroyed.
    std::unique_ptr<QMainWindow> main;
    PProjectWindow *dock = nullptr;

    void makeDock()
    {
        main = std::make_unique<QMainWindow>();
        dock = new PProjectWindow(f.hub, main.get());
        main->addDockWidget(Qt::RightDockWidgetArea, dock);
        main->resize(900, 760);
        main->show();
    }

    // The dock leaves its material model behind, as the program keeps it to the end.
    void dropDock()
    {
        // The model has to be fetched while the dock still exists and deleted after it, as the
        // pages may use it until they are gone. A second call finds no dock and deletes nothing,
        // so cleanupTestCase() may follow cleanup().
        PProjectMaterialModel *model = dock ? dock->materialModel() : nullptr;
        main.reset();
        dock = nullptr;
        delete model;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start("../project/scenepage.bip"));
        // Lent to the hub; cleanupTestCase() clears it before the fixture stops and the API goes
        // away.
        f.hub->renderContext->generalApi = f.api.get();
        f.hub->undo->clear();
    }
    void cleanupTestCase()
    {
        dropDock();
        PModalDialogs::setScript({});
        f.hub->renderContext->generalApi = nullptr;
        f.stop();
    }
    void init()
    {
        // Destroying a dock stores its geometry, so without this the size left by one test would
        // reach the next. It must come before the dock is made.
        QSettings().remove(QStringLiteral("PProjectWindow.geometry"));
        makeDock();
    }
    void cleanup() { dropDock(); }

    void pagesInTabs();
    void openWithoutPageKeepsTab_data();
    void openWithoutPageKeepsTab();
    void openOnHiddenDock();
    void pageRequestsSelectTheirTab();
    void editCameraShowsCameraTab();
    void editCameraSelectsTheCamera();
    void nextCameraLeavesTheDockAlone();
    void firstFloatingRunHasDefaultSize();
    void geometryKeptBetweenRuns();
    void unreadableGeometryFallsBack();
};

void TestProjectWindow::pagesInTabs()
{
    PResizableTabWidget *tabs = dock->tabs();
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->widget(0), static_cast<QWidget *>(dock->scenePage()));
    QCOMPARE(tabs->widget(1), static_cast<QWidget *>(dock->materialPage()));
    QCOMPARE(tabs->widget(2), static_cast<QWidget *>(dock->environmentPage()));
    QCOMPARE(tabs->widget(3), static_cast<QWidget *>(dock->cameraPage()));
    QCOMPARE(tabs->widget(4), static_cast<QWidget *>(dock->settingsPage()));
    const QStringList labels{"Scene", "Material", "Environment", "Camera", "Settings"};
    const QStringList tips{"Scene Tree", "Material Editing", "Environment and Background", "Camera Settings", "Settings"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->tabText(i), labels[i]);
        QCOMPARE(tabs->tabToolTip(i), tips[i]);
    }
    // The pages die with the dock; the shared material model outlives it.
    QPointer<QWidget> scene(dock->scenePage());
    // The test takes the model over before the window goes, in place of dropDock(). With dock set
    // to null, the cleanup() that follows does not delete it a second time.
    std::unique_ptr<PProjectMaterialModel> model(dock->materialModel());
    QPointer<PProjectMaterialModel> alive(model.get());
    main.reset();
    dock = nullptr;
    QVERIFY(scene.isNull());
    QVERIFY(!alive.isNull());
}

// The five pages are numbered from 1 to 5, so 0, 6 and -1 are the nearest values that name no
// page.
void TestProjectWindow::openWithoutPageKeepsTab_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("none") << 0;
    QTest::newRow("past the last") << 6;
    QTest::newRow("negative") << -1;
}

void TestProjectWindow::openWithoutPageKeepsTab()
{
    QFETCH(int, page);
    // The environment page lies in the middle, so forcing a wrong number into range would be
    // noticed: 0 or -1 would end on the scene page and 6 on the settings page.
    dock->open(PProjectWindow::EnvironmentPage);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::EnvironmentPage));
    dock->hide();
    QSignalSpy opened(dock, &PProjectWindow::opened);
    dock->open(page);
    QVERIFY(dock->isVisible());
    QCOMPARE(dock->currentPage(), int(PProjectWindow::EnvironmentPage));
    // The signal comes from the dock becoming visible as well as from open(), so here only a lower
    // bound is checked.
    QVERIFY(opened.count() >= 1);
    // Shown already: only the explicit signal.
    opened.clear();
    dock->open(page);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::EnvironmentPage));
}

void TestProjectWindow::openOnHiddenDock()
{
    dock->open(PProjectWindow::ScenePage);
    dock->hide();
    QSignalSpy opened(dock, &PProjectWindow::opened);
    dock->open(PProjectWindow::MaterialPage);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::MaterialPage));
    QVERIFY(dock->isVisible());
    // Once from the show, once from the open itself.
    QCOMPARE(opened.count(), 2);
}

// The test emits the signals in place of the pages and the model. The last one arrives while the
// dock is hidden and must show it as well as change the tab.
void TestProjectWindow::pageRequestsSelectTheirTab()
{
    dock->open(PProjectWindow::SettingsPage);
    emit dock->materialPage()->showPage();
    QCOMPARE(dock->currentPage(), int(PProjectWindow::MaterialPage));
    emit dock->scenePage()->showPage();
    QCOMPARE(dock->currentPage(), int(PProjectWindow::ScenePage));
    dock->open(PProjectWindow::CameraPage);
    dock->hide();
    emit dock->materialModel()->showSceneTree();
    QCOMPARE(dock->currentPage(), int(PProjectWindow::ScenePage));
    QVERIFY(dock->isVisible());
}

void TestProjectWindow::editCameraShowsCameraTab()
{
    dock->open(PProjectWindow::EnvironmentPage);
    dock->hide();
    QSignalSpy opened(dock, &PProjectWindow::opened);
    PNode *active = f.model->activeCameraNode();
    const QString shown = dock->cameraPage()->cameraList()->currentText();
    // A node that is not in the scene. It may live on the stack because the signal is handled
    // before emit returns.
    PNode stranger;
    emit f.hub->cameraContext->editCamera(&stranger);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::CameraPage));
    QVERIFY(dock->isVisible());
    QCOMPARE(opened.count(), 2);
    // A camera the list does not hold changes nothing else.
    QCOMPARE(f.model->activeCameraNode(), active);
    QCOMPARE(dock->cameraPage()->cameraList()->currentText(), shown);
}

void TestProjectWindow::editCameraSelectsTheCamera()
{
    emit f.hub->sceneUpdated();
    PNode *front = nullptr;
    for (PNode *n : f.model->cameraNodes)
        if (n->name == QLatin1String("Front"))
            front = n;
    QVERIFY(front);
    // If Front were active already, the check after the request would prove nothing.
    QVERIFY(f.model->activeCameraNode() != front);
    dock->open(PProjectWindow::ScenePage);
    emit f.hub->cameraContext->editCamera(front);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::CameraPage));
    QCOMPARE(f.model->activeCameraNode(), front);
    QCOMPARE(dock->cameraPage()->cameraList()->currentText(), QStringLiteral("Front"));
    // The scene outlives this dock, and the test for the next camera counts on starting from the
    // free camera, from which the next one is Front.
    f.model->setActiveCameraNode(f.model->freeCameraNode(), true);
}

void TestProjectWindow::nextCameraLeavesTheDockAlone()
{
    emit f.hub->sceneUpdated();
    dock->open(PProjectWindow::SettingsPage);
    dock->hide();
    QSignalSpy opened(dock, &PProjectWindow::opened);
    PNode *before = f.model->activeCameraNode();
    dock->nextCamera();
    QVERIFY(f.model->activeCameraNode() != before);
    QCOMPARE(f.model->activeCameraNode()->name, QStringLiteral("Front"));
    QVERIFY(dock->isHidden());
    // Stepping to the next camera must neither show the dock nor announce it nor change its tab,
    // unlike a request to edit a camera.
    QCOMPARE(opened.count(), 0);
    QCOMPARE(dock->currentPage(), int(PProjectWindow::SettingsPage));
    f.model->setActiveCameraNode(f.model->freeCameraNode(), true);
}

void TestProjectWindow::firstFloatingRunHasDefaultSize()
{
    dock->hide();
    // Made floating first, since the main window decides the size of a docked widget. init() has
    // removed the stored geometry, so restoreSettings() has to use the default size.
    dock->setFloating(true);
    dock->restoreSettings();
    QCOMPARE(dock->size(), QSize(339, 700));
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    // Narrowing the dock never squeezes its pages below 300 pixels.
    dock->resize(120, 600);
    // The window system may deliver the new size later, hence the wait. The check is on the inner
    // widget, as the limit protects the pages and not the outer frame.
    QTRY_VERIFY_WITH_TIMEOUT(dock->widget()->width() >= 300, 5000 * PRISMEL_TEST_TIME_SCALE);
}

void TestProjectWindow::geometryKeptBetweenRuns()
{
    dock->setFloating(true);
    dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    dock->resize(410, 640);
    // The new size must have arrived before the dock is destroyed, because that is when the
    // geometry is stored.
    QTRY_COMPARE_WITH_TIMEOUT(dock->size(), QSize(410, 640), 5000 * PRISMEL_TEST_TIME_SCALE);
    dropDock();
    QVERIFY(!QSettings().value(QStringLiteral("PProjectWindow.geometry")).toByteArray().isEmpty());

    // Makes the second dock directly and not through init(), which would remove the geometry just
    // stored.
    makeDock();
    dock->hide();
    dock->setFloating(true);
    dock->restoreSettings();
    QCOMPARE(dock->size(), QSize(410, 640));
}

void TestProjectWindow::unreadableGeometryFallsBack()
{
    // These bytes do not have the form that Qt writes for a geometry, so restoring from them fails
    // and the default must be used.
    QSettings().setValue(QStringLiteral("PProjectWindow.geometry"), QByteArray("not a geometry"));
    dock->hide();
    dock->setFloating(true);
    // A size unlike the default, so the check fails if restoreSettings() simply leaves the dock as
    // it was.
    dock->resize(500, 500);
    dock->restoreSettings();
    QCOMPARE(dock->size(), QSize(339, 700));
}

QTEST_MAIN(TestProjectWindow)
#include "test_project_window.moc"

// Pictures of the project dock on each of its five tabs over the start-up scene, loaded as
// the program loads it, on the X server.
#include "../scene_camera/scene_fixture.h"
#include "../common/screenshot.h"

#include "PNode.h"
#include "material_manager.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "project/PCameraPage.h"
#include "project/PEnvironmentPage.h"
#include "project/PMaterialEditPage.h"
#include "project/PProjectMaterialModel.h"
#include "project/PProjectWindow.h"
#include "project/PSettingsPage.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PComboBox.h"
#include "widgets/PResizableTabWidget.h"

#include <QLineEdit>
#include <QMainWindow>

#include <memory>

// One fixture serves the whole class: initTestCase starts the engine and loads the scene once,
// eachTab then only reads it through a dock of its own, and cleanupTestCase ends the engine. A
// further test here would see the same scene, with any change an earlier test left in it.
class TestProjectWindowPictures : public QObject
{
    Q_OBJECT
    SceneFixture fixture;

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.prepare());
        QVERIFY(fixture.start());
        QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
        QCOMPARE(fixture.rc->loadStatus, 0);
        // eachTab looks up the sphere in the scene model's topNodes, so the model is built from
        // the loaded scene before any dock exists.
        fixture.hub->sceneModel->rebuild();
        // The main window makes the material manager once the engine is up.
        if (!fixture.hub->materialManager)
            fixture.hub->createMaterialManager(fixture.rc->generalApi);
    }
    void cleanupTestCase()
    {
        // The manager's handles belong to the engine, which the fixture ends first.
        delete fixture.hub->materialManager;
        // The hub outlives the manager, so its pointer is emptied before stop() runs with the same
        // hub.
        fixture.hub->materialManager = nullptr;
        fixture.stop();
    }

    void eachTab();
};

void TestProjectWindowPictures::eachTab()
{
    QMainWindow main;
    auto *dock = new PProjectWindow(fixture.hub, &main);
    // The test owns the material model, while the dock belongs to the main window. Locals go in
    // reverse order, so the model is deleted first and the dock after it, with the window.
    std::unique_ptr<PProjectMaterialModel> model(dock->materialModel());
    main.setCentralWidget(new QWidget);
    main.addDockWidget(Qt::RightDockWidgetArea, dock);
    main.resize(720, 820);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The scene was loaded before the dock was made, so the signal is sent by hand for the dock to
    // hear it.
    emit fixture.hub->sceneUpdated();

    PNode *sphere = fixture.hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Sphere"));
    QVERIFY(sphere && sphere->mat_id >= 0);
    struct Tab
    {
        int page;
        const char *name;
    };
    const Tab tabs[] = {{PProjectWindow::ScenePage, "project_dock_scene"},
                        {PProjectWindow::MaterialPage, "project_dock_material"},
                        {PProjectWindow::EnvironmentPage, "project_dock_environment"},
                        {PProjectWindow::CameraPage, "project_dock_camera"},
                        {PProjectWindow::SettingsPage, "project_dock_settings"}};
    for (const Tab &tab : tabs) {
        dock->open(tab.page);
        // The page is opened before the material is asked for, and the comparison below then also
        // shows that the request leaves this page current.
        if (tab.page == PProjectWindow::MaterialPage)
            fixture.hub->realtimeContext->requestEditMaterial(sphere->mat_id, sphere->objid);
        QCOMPARE(dock->currentPage(), tab.page);
        // The environment's name may arrive later than the page, so the picture waits until the
        // field has text.
        if (tab.page == PProjectWindow::EnvironmentPage)
            QTRY_VERIFY_WITH_TIMEOUT(!dock->environmentPage()->environmentNameEdit()->text().isEmpty(),
                                     10000 * PRISMEL_TEST_TIME_SCALE);
        QTRY_VERIFY_WITH_TIMEOUT(dock->tabs()->currentWidget()->isVisible(), 10000 * PRISMEL_TEST_TIME_SCALE);
        QVERIFY(!saveScreenshot(dock, QString::fromLatin1(tab.name)).isEmpty());
    }
    // The material was requested on the second tab; three more tabs have been opened since, and
    // the page must still hold it.
    QCOMPARE(dock->materialPage()->materialId(), sphere->mat_id);
    // What the Camera and Settings tabs showed is the loaded scene's.
    QCOMPARE(dock->cameraPage()->cameraList()->currentText(), QStringLiteral("Free Camera"));
    QVERIFY(dock->settingsPage()->widthEdit()->text().toInt() > 0);
}

QTEST_MAIN(TestProjectWindowPictures)
#include "test_project_window_pictures.moc"

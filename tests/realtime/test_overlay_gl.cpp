// The real-time overlay and the move tool's gizmo on a real OpenGL context (Mesa under
// Xvfb) with the engine rendering a small scene: the selection outline on the shader and
// the stencil path and the flags that ask for it, picking the gizmo's handles, box
// selection, the ground grid, and the scene lock around a paint's engine reads. Leaves
// pictures of the outline, the three gizmos, a light gizmo, the region frame and the grid.
#include <GL/gl.h>

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PMoveControl.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeOverlay.h"
#include "realtime/PRealtimeScene.h"
#include "timeline/PTimelineContext.h"

#include "../common/screenshot.h"
#include "../core/running_api.h"
#include "move_fixture.h"

#include <QOpenGLWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <GL/freeglut.h>

#include <memory>

namespace {
constexpr int viewWidth = 320;
constexpr int viewHeight = 240;

bool isOrange(QRgb c)
{
    return qRed(c) > 120 && qGreen(c) > qRed(c) / 4 && qGreen(c) < qRed(c) * 3 / 4 && qBlue(c) < qRed(c) / 4;
}
} // namespace

class TestOverlayGl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void outlineAroundSilhouette_data();
    void outlineAroundSilhouette();
    void outlineOnlyWhenAsked_data();
    void outlineOnlyWhenAsked();
    void paintReadsUnderSceneLock();
    void pickingFindsHandlesAlongTheirAxes();
    void boxSelectsPartsNeverModels();
    void groundGridFollowsFlag();
    void pictures();
    void newSceneFollowsRenderContextsFloatFlag();

private:
    // The overlay alone over black, read back from the view's own framebuffer.
    QImage drawOverlay();
    QPoint pixelOfCentre(PNode *n);
    PNode *findNode(const char *name) const
    {
        return hub->sceneModel->topNodes.empty() ? nullptr
                                                 : hub->sceneModel->topNodes.front()->findByName(QString::fromUtf8(name));
    }
    bool savePicture(const QString &name);

    QTemporaryDir home;
    RunningApi running;
    PContext *hub = nullptr;
    LockWatchingApi *api = nullptr;
    std::unique_ptr<PCentralWidget> view;
};

void TestOverlayGl::initTestCase()
{
    isolateUserFolders(home);
    PContext::instance()->renderContext->setApiFactory([this]() -> orvRT_local_api * {
        auto *made = new LockWatchingApi;
        if (!api)
            api = made;
        return made;
    });
    QVERIFY(running.start());
    hub = running.hub;
    hub->renderContext->resolutionReady = true;
    hub->keepAspectRatio = false;
    hub->configuration->show_welcome_window = false;
    hub->configuration->enable_color_management = false;
    // The lamp's profile by its full path: the engine does not look beside the scene.
    QFile source(QStringLiteral(PRISMEL_TEST_DATA "/realtime/move.bip"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.replace("../ies/peak.ies", PRISMEL_TEST_DATA "/ies/peak.ies");
    QFile scene(home.filePath(QStringLiteral("move.bip")));
    QVERIFY(scene.open(QIODevice::WriteOnly) && scene.write(text) == text.size());
    scene.close();
    QSignalSpy loaded(hub->renderContext, &PRenderContext::activateWindow);
    hub->renderContext->loadScene(scene.fileName());
    QVERIFY(loaded.wait(60000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(hub->renderContext->loadStatus, 0);
    hub->sceneModel->rebuild();
    QVERIFY(findNode("Solo") && findNode("Left") && findNode("Right"));

    hub->configuration->enable_gpu = true;
    view = std::make_unique<PCentralWidget>(hub);
    view->resize(viewWidth, viewHeight);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // Frames of the view's size: the engine's pixels are the view's.
    QTRY_VERIFY_WITH_TIMEOUT(view->scene()->image()->heldFloatFrame() || view->scene()->image()->heldByteFrame(),
                             60000 * PRISMEL_TEST_TIME_SCALE);
    auto frameOfViewSize = [&] {
        int w = 0, h = 0;
        return hub->sceneModel->api()->get_frame_size(&w, &h) && w == viewWidth && h == viewHeight;
    };
    QTRY_VERIFY_WITH_TIMEOUT(frameOfViewSize(), 60000 * PRISMEL_TEST_TIME_SCALE);
}

void TestOverlayGl::init()
{
    hub->selection->clear(false);
    hub->sceneSelection = hub->selectionDisplayRequested = hub->elementPicking = false;
    hub->dragInProgress = false;
    hub->showGroundGrid = false;
    hub->timelineContext->playing = false;
    hub->configuration->use_slow_object_highlight = false;
    hub->configuration->show_opengl_preview = true;
    hub->configuration->show_light_sources = false;
    hub->moveTool->close();
}

void TestOverlayGl::cleanupTestCase()
{
    hub->moveTool->close();
    view.reset();
}

QImage TestOverlayGl::drawOverlay()
{
    QOpenGLWidget *gl = view->glWidget();
    gl->makeCurrent();
    PRealtimeOverlay *overlay = view->scene()->realtimeOverlay();
    overlay->setViewSize(viewWidth, viewHeight);
    glViewport(0, 0, viewWidth, viewHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    overlay->drawGL();
    glPopAttrib();
    glFinish();
    QImage image(viewWidth, viewHeight, QImage::Format_RGB888);
    for (int y = 0; y < viewHeight; ++y)
        glReadPixels(0, viewHeight - 1 - y, viewWidth, 1, GL_RGB, GL_UNSIGNED_BYTE, image.scanLine(y));
    gl->doneCurrent();
    return image;
}

QPoint TestOverlayGl::pixelOfCentre(PNode *n)
{
    orvVector c;
    hub->sceneModel->nodeCenter(n, c);
    const double world[3] = {c.x, c.y, c.z};
    double pixel[2] = {-1, -1};
    orv_pixel_location(hub->sceneModel->api()->get_scene(), world, pixel);
    return QPoint(int(pixel[0]), int(pixel[1]));
}

bool TestOverlayGl::savePicture(const QString &name)
{
    view->scene()->update();
    QTest::qWait(200); // only the picture waits for the swap to reach the screen
    const QImage image = view->screen()->grabWindow(view->winId()).toImage();
    return !image.isNull() && QDir().mkpath(screenshotFolder()) &&
           image.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png")), "PNG");
}

void TestOverlayGl::outlineAroundSilhouette_data()
{
    QTest::addColumn<bool>("slow");
    QTest::newRow("shader path") << false;
    QTest::newRow("stencil path") << true;
}

void TestOverlayGl::outlineAroundSilhouette()
{
    QFETCH(bool, slow);
    QVERIFY(hub->floatDisplay);
    hub->configuration->use_slow_object_highlight = slow;
    PNode *solo = findNode("Solo");
    QVERIFY(solo);
    hub->selection->select(solo, false);
    hub->sceneSelection = true;
    const QImage image = drawOverlay();
    if (!slow)
        QVERIFY(view->scene()->realtimeOverlay()->highlightProgramsCompiled());
    // The box spans x and y in [-0.5, 0.5] about (0, 2) on its front face z = 0.5; find its
    // left edge on the centre row by walking out from the centre.
    const QPoint c = pixelOfCentre(solo);
    QVERIFY(c.x() > 20 && c.x() < viewWidth - 20);
    QVERIFY(!isOrange(image.pixel(c)));
    int orangeLeft = 0;
    for (int x = c.x(); x > 0; --x)
        if (isOrange(image.pixel(x, c.y()))) {
            orangeLeft = x;
            break;
        }
    QVERIFY2(orangeLeft > 0, "no outline left of the part");
    // Orange around the silhouette, not inside it: a band of a few pixels, then black.
    int band = 0;
    while (orangeLeft - band > 0 && isOrange(image.pixel(orangeLeft - band, c.y())))
        ++band;
    QVERIFY2(band >= 1 && band <= 4, qPrintable(QString::number(band)));
    QCOMPARE(qRed(image.pixel(orangeLeft - band - 2, c.y())), 0);
    for (int x = orangeLeft + 2; x <= c.x(); ++x)
        QVERIFY2(!isOrange(image.pixel(x, c.y())), qPrintable(QString::number(x)));
    // Nothing far from the part.
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 0));
    if (slow)
        QVERIFY(savePicture(QStringLiteral("overlay_outline_stencil")));
    else
        QVERIFY(savePicture(QStringLiteral("overlay_outline_shader")));
}

void TestOverlayGl::outlineOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("outlined");
    QTest::newRow("scene page") << "sceneSelection" << true;
    QTest::newRow("element picking alone") << "elementPicking" << true;
    QTest::newRow("display requested alone") << "selectionDisplayRequested" << true;
    QTest::newRow("no window asks") << "" << false;
    QTest::newRow("while dragging") << "dragging" << false;
    QTest::newRow("while playing") << "playing" << false;
    QTest::newRow("nothing selected") << "empty" << false;
}

void TestOverlayGl::outlineOnlyWhenAsked()
{
    QFETCH(QString, state);
    QFETCH(bool, outlined);
    if (state != QLatin1String("empty"))
        hub->selection->select(findNode("Solo"), false);
    hub->sceneSelection = state == QLatin1String("sceneSelection") || state == QLatin1String("dragging") ||
                          state == QLatin1String("playing") || state == QLatin1String("empty");
    hub->elementPicking = state == QLatin1String("elementPicking");
    hub->selectionDisplayRequested = state == QLatin1String("selectionDisplayRequested");
    hub->dragInProgress = state == QLatin1String("dragging");
    hub->timelineContext->playing = state == QLatin1String("playing");
    const QImage image = drawOverlay();
    int orange = 0;
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < viewWidth; ++x)
            orange += isOrange(image.pixel(x, y));
    QCOMPARE(orange > 20, outlined);
}

void TestOverlayGl::paintReadsUnderSceneLock()
{
    hub->selection->select(findNode("Solo"), false);
    hub->sceneSelection = true;
    hub->showGroundGrid = true;
    hub->configuration->show_light_sources = true;
    hub->moveTool->moveSelection();
    api->unlockedSceneReads = 0;
    api->locks = 0;
    drawOverlay();
    QCOMPARE(api->unlockedSceneReads, 0);
    QCOMPARE(api->locks, 1);
    QCOMPARE(api->lockDepth, 0);
}

void TestOverlayGl::pickingFindsHandlesAlongTheirAxes()
{
    PNode *solo = findNode("Solo");
    hub->selection->select(solo, false);
    PMoveTool *tool = hub->moveTool;
    tool->moveSelection();
    tool->setViewportSize(viewWidth, viewHeight);
    const QPoint c = pixelOfCentre(solo);
    view->glWidget()->makeCurrent();
    tool->updateFrame();
    tool->drawGizmo(false, 0, 0, true); // a paint first: the centre's pixel
    // Walking in towards the centre from the right meets the X arrow's tip first, from above
    // the Y arrow's.
    auto firstAlong = [&](QPoint step) {
        for (int i = 150; i > 3; --i) {
            const QPoint p = c + step * i;
            const int h = tool->drawGizmo(true, p.x(), viewHeight - p.y() - 1, true);
            if (h != 0)
                return h;
        }
        return 0;
    };
    QCOMPARE(firstAlong(QPoint(1, 0)), int(PMoveTool::XArrow));
    QCOMPARE(firstAlong(QPoint(0, -1)), int(PMoveTool::YArrow));
    QCOMPARE(tool->drawGizmo(true, 2, 2, true), 0);
    tool->setRotateMode();
    QCOMPARE(firstAlong(QPoint(1, 1)), int(PMoveTool::ZRing));
    tool->setScaleMode();
    QCOMPARE(tool->drawGizmo(true, c.x(), viewHeight - c.y() - 1, true), int(PMoveTool::CentreCube));
    view->glWidget()->doneCurrent();
}

void TestOverlayGl::boxSelectsPartsNeverModels()
{
    PNode *left = findNode("Left");
    PNode *right = findNode("Right");
    PNode *solo = findNode("Solo");
    const QPoint l = pixelOfCentre(left), r = pixelOfCentre(right);
    // A band across both boxes of the pair, under the one above them.
    view->scene()->realtimeOverlay()->box_select(l.x() - 5, l.y() - 5, r.x() + 5, r.y() + 5);
    const QList<PNode *> selected = hub->selection->selected();
    QVERIFY(selected.contains(left));
    QVERIFY(selected.contains(right));
    QVERIFY(!selected.contains(solo));
    for (PNode *n : selected)
        QVERIFY(n->iconKind() != 7);
}

void TestOverlayGl::groundGridFollowsFlag()
{
    // The camera looks along the ground: the grid is one line across the middle.
    auto greyRows = [&](const QImage &image) {
        int rows = 0;
        for (int y = 0; y < viewHeight; ++y) {
            const QRgb p = image.pixel(viewWidth / 2, y);
            rows += qRed(p) > 60 && qAbs(qRed(p) - qGreen(p)) < 10 && qAbs(qRed(p) - qBlue(p)) < 10;
        }
        return rows;
    };
    QCOMPARE(greyRows(drawOverlay()), 0);
    hub->showGroundGrid = true;
    QVERIFY(greyRows(drawOverlay()) >= 1);
    hub->showGroundGrid = false;
    QCOMPARE(greyRows(drawOverlay()), 0);
}

void TestOverlayGl::pictures()
{
    hub->selection->select(findNode("Left"), false);
    hub->moveTool->moveSelection();
    PMoveControl *panel = hub->realtimeContext->moveControl;
    QVERIFY(panel);
    QVERIFY(savePicture(QStringLiteral("overlay_gizmo_translate")));
    panel->rotateClicked();
    QVERIFY(savePicture(QStringLiteral("overlay_gizmo_rotate")));
    panel->scaleClicked();
    QVERIFY(savePicture(QStringLiteral("overlay_gizmo_scale")));
    hub->moveTool->close();

    hub->configuration->show_light_sources = true;
    QVERIFY(savePicture(QStringLiteral("overlay_light_gizmo")));
    hub->configuration->show_light_sources = false;

    PRealtimeOverlay *overlay = view->scene()->realtimeOverlay();
    overlay->setRegionRendering(true, QRect(QPoint(80, 60), QPoint(239, 179)));
    QVERIFY(savePicture(QStringLiteral("overlay_region_frame")));
    overlay->setRegionRendering(false, QRect());

    // The grid from above the ground: the scene's own camera looks along it.
    orvRT_api *general = hub->sceneModel->api();
    PCameraRecord level{}, above{};
    QVERIFY(general->get_camera(nullptr, &level));
    above = level;
    const float position[3] = {0.0f, 5.0f, 10.0f}, direction[3] = {0.0f, -0.4472136f, -0.8944272f},
                up[3] = {0.0f, 0.8944272f, -0.4472136f};
    std::copy(position, position + 3, above.position);
    std::copy(direction, direction + 3, above.direction);
    std::copy(up, up + 3, above.up);
    QVERIFY(general->set_active_camera(&above));
    QVERIFY(general->sync());
    hub->showGroundGrid = true;
    QVERIFY(savePicture(QStringLiteral("overlay_ground_grid")));
    hub->showGroundGrid = false;
    QVERIFY(general->set_active_camera(&level));
    QVERIFY(general->sync());
}

void TestOverlayGl::newSceneFollowsRenderContextsFloatFlag()
{
    orvRT_api *general = hub->renderContext->generalApi;
    auto floatOutput = [&] {
        orvRT_settings s{};
        general->get_realtime_settings(&s, int(ORV_RT_SET_FLOAT_OUTPUT), 0);
        return int(s.float_output);
    };
    const bool wasFloat = hub->renderContext->floatFrames;
    // The hub's display flag alone (set by the preferences) never stops the byte frames.
    hub->floatDisplay = true;
    hub->renderContext->setFloatFrames(false);
    QVERIFY(general->sync());
    hub->emitNewScene();
    QVERIFY(general->sync());
    QCOMPARE(floatOutput(), 0);
    // With float frames in use, a new scene asks for them again.
    hub->renderContext->floatFrames = true;
    hub->emitNewScene();
    QVERIFY(general->sync());
    QCOMPARE(floatOutput(), 1);
    hub->renderContext->setFloatFrames(wasFloat);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The legend's letters and the gizmo's solids come from GLUT, as in the program.
    glutInit(&argc, argv);
    TestOverlayGl test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_overlay_gl.moc"

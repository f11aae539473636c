// The real-time view on a real OpenGL context with the engine rendering the start-up scene:
// the byte path shows the display frame as it is, the float path the float frame within one
// level, a resize never draws a frame of the old size, and a restarted API leaves no stale
// frame behind. Also leaves pictures of both paths and of the welcome bubble.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PFramePresenter.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeScene.h"

#include "../common/screenshot.h"
#include "../core/running_api.h"

#include <algorithm>
#include <QBuffer>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QScreen>
#include <QImageReader>
#include <QOpenGLWidget>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr int viewWidth = 320;
constexpr int viewHeight = 240;

// The real API, except that it can hand out one display frame of a stale size, as the
// render layer does for a while after a resolution change.
class StaleFrameApi : public orvRT_local_api
{
public:
    bool staleNext = false;
    bool staleHandedOut = false;
    std::vector<unsigned char> stale = std::vector<unsigned char>(std::size_t(viewWidth) * viewHeight * 3, 255);

    unsigned char *get_display_frame(bool consume) override
    {
        if (!staleNext)
            return orvRT_local_api::get_display_frame(consume);
        staleNext = false;
        staleHandedOut = true;
        return stale.data();
    }
    bool get_frame_size(int *width, int *height) override
    {
        if (!staleHandedOut)
            return orvRT_local_api::get_frame_size(width, height);
        *width = viewWidth;
        *height = viewHeight;
        return true;
    }
};

// A widget grab leaves GL content out: the picture is what the X server shows.
bool saveViewPicture(PCentralWidget *view, const QString &name)
{
    QTest::qWait(100); // the next swap reaches the screen; only the picture depends on it
    QScreen *screen = view->screen();
    if (!screen)
        return false;
    const QImage image = screen->grabWindow(view->winId()).toImage();
    return !image.isNull() && QDir().mkpath(screenshotFolder()) &&
           image.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png")), "PNG");
}
} // namespace

class TestRealtimeGl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void bytePathShowsDisplayFrame();
    void floatPathShowsFloatFrame();
    void networkSessionDrawsDisplayFrames();
    void resizeDrawsNoFrameOfOldSize();
    void restartedApiLeavesNoStaleFrame();
    void scaledGrabKeepsAspect();
    void welcomeBubblePicture();

private:
    std::unique_ptr<PCentralWidget> makeView(bool gpu);
    PRealtimeImage *imageOf(PCentralWidget *view) { return view->scene()->image(); }
    bool waitForFrame(PCentralWidget *view, bool floats);
    bool loadStartupScene();

    QTemporaryDir home;
    RunningApi running;
    PContext *hub = nullptr;
    StaleFrameApi *api = nullptr;
};

void TestRealtimeGl::initTestCase()
{
    isolateUserFolders(home);
    PContext::instance()->renderContext->setApiFactory([this]() -> orvRT_local_api * {
        auto *made = new StaleFrameApi;
        if (!api)
            api = made;
        return made;
    });
    QVERIFY(running.start());
    hub = running.hub;
    // Frames follow the view's size only once the window allows resolution changes.
    hub->renderContext->resolutionReady = true;
    hub->keepAspectRatio = false;
    QVERIFY(loadStartupScene());
}

bool TestRealtimeGl::loadStartupScene()
{
    QSignalSpy loaded(hub->renderContext, &PRenderContext::activateWindow);
    hub->renderContext->loadScene(QStringLiteral("startup.bip"));
    return loaded.wait(60000 * PRISMEL_TEST_TIME_SCALE) && hub->renderContext->loadStatus == 0 &&
           hub->renderContext->rendering;
}

void TestRealtimeGl::cleanupTestCase() {}

void TestRealtimeGl::init()
{
    PConfigurationContext *config = hub->configuration;
    config->enable_color_management = false;
    config->show_welcome_window = false;
    config->stereo_mode_enable = false;
    hub->sceneBusy = false;
}

std::unique_ptr<PCentralWidget> TestRealtimeGl::makeView(bool gpu)
{
    hub->configuration->enable_gpu = gpu;
    auto view = std::make_unique<PCentralWidget>(hub);
    view->resize(viewWidth, viewHeight);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Dark and light bytes both: the start-up scene has a dark backdrop and a white box.
static bool showsPicture(const unsigned char *bytes, int count)
{
    if (!bytes)
        return false;
    int low = 255, high = 0;
    for (int i = 0; i < count; ++i) {
        low = std::min(low, int(bytes[i]));
        high = std::max(high, int(bytes[i]));
    }
    return high - low > 100;
}

bool TestRealtimeGl::waitForFrame(PCentralWidget *view, bool floats)
{
    PRealtimeImage *image = imageOf(view);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 * PRISMEL_TEST_TIME_SCALE) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (floats ? image->heldFloatFrame() != nullptr : image->heldByteFrame() != nullptr)
            return true;
    }
    return false;
}

void TestRealtimeGl::bytePathShowsDisplayFrame()
{
    // Float-only output left on from before: the byte view's first paint switches it off, or
    // no display frame would ever come.
    hub->renderContext->setFloatFrames(true);
    auto view = makeView(false);
    QVERIFY(view);
    PRealtimeImage *image = imageOf(view.get());
    QVERIFY(waitForFrame(view.get(), false));
    QVERIFY(!image->floatDisplayOn());
    QVERIFY(!hub->renderContext->floatFrames);
    orvRT_api *api = hub->renderContext->generalApi;
    QVERIFY(api->sync());
    orvRT_settings output{};
    QVERIFY(api->get_realtime_settings(&output, int(ORV_RT_SET_FLOAT_OUTPUT), 0));
    QCOMPARE(int(output.float_output), 0);
    QCOMPARE(image->viewWidth(), viewWidth);
    QCOMPARE(image->viewHeight(), viewHeight);

    // A frame handed out before the first pass is blank, and a blank grab equals it trivially:
    // wait until the scene is in the frame.
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(image->heldByteFrame(), viewWidth * viewHeight * 3),
                             60000 * PRISMEL_TEST_TIME_SCALE);

    // Colour management is switched on but the grab shows the frame uncorrected.
    hub->configuration->enable_color_management = true;
    // Refinement goes on in the frame's memory; paused, the newest frame stays as it is.
    api->pause(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(api->is_paused(), 20000);
    QVERIFY(waitForFrame(view.get(), false));
    const QByteArray before(reinterpret_cast<const char *>(image->heldByteFrame()), viewWidth * viewHeight * 3);
    QByteArray png;
    QVERIFY(view->grabFrame(png, QSize(-1, -1), "PNG"));
    QVERIFY(hub->configuration->enable_color_management);
    const unsigned char *frame = image->heldByteFrame();
    QVERIFY(frame);
    api->pause(false, true);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame), viewWidth * viewHeight * 3), before);
    QVERIFY(showsPicture(frame, viewWidth * viewHeight * 3));
    QImage grabbed = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grabbed.size(), QSize(viewWidth, viewHeight));
    int differing = 0;
    for (int y = 0; y < viewHeight; ++y) {
        const unsigned char *row = frame + std::size_t(viewHeight - 1 - y) * viewWidth * 3;
        if (memcmp(grabbed.constScanLine(y), row, std::size_t(viewWidth) * 3) != 0) {
            if (!differing)
                for (int i = 0; i < viewWidth * 3; ++i)
                    if (grabbed.constScanLine(y)[i] != row[i]) {
                        qInfo() << "row" << y << "byte" << i << grabbed.constScanLine(y)[i] << row[i];
                        break;
                    }
            ++differing;
        }
    }
    QCOMPARE(differing, 0);
    QVERIFY(saveViewPicture(view.get(), "realtime_view_byte_path"));
}

void TestRealtimeGl::floatPathShowsFloatFrame()
{
    auto view = makeView(true);
    QVERIFY(view);
    PRealtimeImage *image = imageOf(view.get());
    // Mesa's software renderer has every capability the presenter needs.
    QTRY_VERIFY_WITH_TIMEOUT(image->glIsReady(), 20000);
    QVERIFY(gpuDisplaySupported());
    QVERIFY(image->floatDisplayOn());
    QVERIFY(hub->floatDisplay);
    QVERIFY(hub->renderContext->floatFrames);

    orvRT_api *api = hub->renderContext->generalApi;
    QVERIFY(api->sync());
    orvRT_settings output{};
    QVERIFY(api->get_realtime_settings(&output, int(ORV_RT_SET_FLOAT_OUTPUT), 0));
    QCOMPARE(int(output.float_output), 1);
    orvRT_settings settings{};
    settings.brightness = 1.0f;
    settings.gamma = 1.0f;
    QVERIFY(api->set_realtime_settings(&settings, int(ORV_RT_SET_DISPLAY), 0));
    orvRT_settings effects{};
    QVERIFY(api->get_realtime_settings(&effects, int(ORV_RT_SET_EFFECTS), 0));
    effects.effects = 0;
    effects.bloom_intensity = 0.0f;
    QVERIFY(api->set_realtime_settings(&effects, int(ORV_RT_SET_EFFECTS), 0));
    QVERIFY(api->sync());

    // The presenter drops the first frame after its resize and draws the second.
    QTRY_VERIFY_WITH_TIMEOUT(image->framePresenter() && image->framePresenter()->resizeState == 0 &&
                                 image->framePresenter()->currentWidth == viewWidth && image->heldFloatFrame(),
                             60000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(image->framePresenter()->currentHeight, viewHeight);
    api->pause(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(api->is_paused(), 20000);
    const int shown = hub->frameCounter;
    QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter > shown, 20000);

    QByteArray png;
    QVERIFY(view->grabFrame(png, QSize(-1, -1), "PNG"));
    const float *frame = image->heldFloatFrame();
    QVERIFY(frame);
    const QImage grabbed = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grabbed.size(), QSize(viewWidth, viewHeight));
    int worst = 0;
    for (int y = 0; y < viewHeight; ++y) {
        const float *row = frame + std::size_t(viewHeight - 1 - y) * viewWidth * 3;
        const unsigned char *shownRow = grabbed.constScanLine(y);
        for (int i = 0; i < viewWidth * 3; ++i) {
            const float expected = std::clamp(row[i], 0.0f, 1.0f) * 255.0f;
            const int off = int(std::ceil(std::abs(shownRow[i] - expected) - 0.5f));
            if (off > worst && off > 1)
                qInfo() << y << i << shownRow[i] << row[i];
            worst = std::max(worst, off);
        }
    }
    api->pause(false, true);
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    // Without bloom no pass went through the framebuffer object.
    QCOMPARE(image->framePresenter()->framebufferPasses, 0);
    QVERIFY(saveViewPicture(view.get(), "realtime_view_float_path"));
}

void TestRealtimeGl::networkSessionDrawsDisplayFrames()
{
    auto view = makeView(true);
    QVERIFY(view);
    PRealtimeImage *image = imageOf(view.get());
    QTRY_VERIFY_WITH_TIMEOUT(image->glIsReady(), 20000);
    QVERIFY(image->floatDisplayOn());
    // A network session's API hands out no float frames, only display frames; the local
    // API stands in for it with float-only output off.
    PRenderContext *render = hub->renderContext;
    render->networkSessionActive = true;
    orvRT_settings settings{};
    settings.float_output = 0;
    QVERIFY(render->generalApi->set_realtime_settings(&settings, int(ORV_RT_SET_FLOAT_OUTPUT), 0));
    QVERIFY(!image->floatPath());
    const bool arrived = waitForFrame(view.get(), false);
    render->networkSessionActive = false;
    render->setFloatFrames(true);
    QVERIFY(arrived);
}

void TestRealtimeGl::resizeDrawsNoFrameOfOldSize()
{
    auto view = makeView(false);
    QVERIFY(view);
    PRealtimeImage *image = imageOf(view.get());
    QVERIFY(waitForFrame(view.get(), false));
    orvRT_api *api = hub->renderContext->generalApi;
    // The layer hands out frames of the old size for a while after each resize: every frame
    // the view takes must have the view's size all the same.
    for (int round = 0; round < 4; ++round) {
        const QSize next = round % 2 ? QSize(viewWidth, viewHeight) : QSize(viewWidth / 2, viewHeight / 2);
        view->resize(next);
        QTRY_COMPARE_WITH_TIMEOUT(QSize(image->viewWidth(), image->viewHeight()), next, 20000);
        for (int taken = 0; taken < 3;) {
            const int counter = hub->frameCounter;
            QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter > counter, 60000 * PRISMEL_TEST_TIME_SCALE);
            int w = 0, h = 0;
            QVERIFY(image->heldByteFrame());
            QVERIFY(api->get_frame_size(&w, &h));
            QCOMPARE(QSize(w, h), next);
            ++taken;
        }
    }
    // At half size, one frame of the full size comes: it is not held, so never drawn.
    view->resize(viewWidth / 2, viewHeight / 2);
    QTRY_COMPARE_WITH_TIMEOUT(image->viewWidth(), viewWidth / 2, 20000);
    auto *stale = dynamic_cast<StaleFrameApi *>(hub->renderContext->generalApi);
    QVERIFY(stale);
    stale->staleNext = true;
    QTRY_VERIFY_WITH_TIMEOUT(stale->staleHandedOut, 20000);
    QVERIFY(image->heldByteFrame() != stale->stale.data());
    stale->staleHandedOut = false;
}

void TestRealtimeGl::restartedApiLeavesNoStaleFrame()
{
    auto view = makeView(false);
    QVERIFY(view);
    PRealtimeImage *image = imageOf(view.get());
    QVERIFY(waitForFrame(view.get(), false));
    PRenderContext *render = hub->renderContext;
    render->shutdownApi();
    QCOMPARE(image->heldByteFrame(), nullptr);
    QCOMPARE(image->heldFloatFrame(), nullptr);
    // Painting now draws nothing held from the freed API.
    QByteArray png;
    QVERIFY(view->grabFrame(png, QSize(-1, -1), "PNG"));
    QVERIFY(render->initGeneralApi());
    render->resolutionReady = true;
    QCOMPARE(image->heldByteFrame(), nullptr);
    QVERIFY(loadStartupScene());
    view->resize(viewWidth, viewHeight + 2);
    QVERIFY(waitForFrame(view.get(), false));
}

void TestRealtimeGl::scaledGrabKeepsAspect()
{
    auto view = makeView(false);
    QVERIFY(view);
    QVERIFY(waitForFrame(view.get(), false));
    QByteArray small;
    QVERIFY(view->grabFrame(small, QSize(160, 160), "PNG"));
    QCOMPARE(QImage::fromData(small, "PNG").size(), QSize(160, 120));
    QByteArray jpeg;
    QVERIFY(view->grabFrame(jpeg, QSize(-1, -1), "JPG"));
    QCOMPARE(QImage::fromData(jpeg, "JPG").size(), QSize(viewWidth, viewHeight));
}

void TestRealtimeGl::welcomeBubblePicture()
{
    hub->configuration->show_welcome_window = true;
    auto view = makeView(false);
    QVERIFY(view);
    view->resize(800, 500);
    QTRY_COMPARE_WITH_TIMEOUT(imageOf(view.get())->viewWidth(), 800, 20000);
    // Centred, 100 pixels below the top.
    QGraphicsProxyWidget *bubble = view->scene()->welcomeItem();
    QTRY_COMPARE(bubble->pos(), QPointF(qRound((800 - bubble->size().width()) * 0.5), 100));
    QVERIFY(view->scene()->welcomeItem());
    QVERIFY(waitForFrame(view.get(), false));
    view->view()->viewport()->update();
    QTest::qWait(50);
    QVERIFY(saveViewPicture(view.get(), "realtime_view_welcome"));
}

QTEST_MAIN(TestRealtimeGl)
#include "test_realtime_gl.moc"

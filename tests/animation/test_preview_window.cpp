// The animation preview over the start-up scene with a 2 s animation, its engine running:
// frame and player sizes, the conversion of float frames, how long each frame waits, Stop
// with what it restores, the encoder's and the renderer's failures, and closing with or
// without saving. A frame source in front of the render API can serve frames of its own,
// or none, so counts do not depend on the machine's speed.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "animation/PPreviewWindow.h"
#include "engine/orvRT_api_base.h"
#include "timeline/PTimelineContext.h"

#include "../common/screenshot.h"
#include "../core/running_api.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <vector>

namespace {
// Serves a frame of its own on every read (fake), nothing at all (none), or passes through.
class FrameSource : public orvRT_api_base
{
public:
    enum Mode { Real, Fake, None };
    using orvRT_api_base::orvRT_api_base;
    Mode mode = Real;
    float value = 0.5f;
    int width = 0, height = 0;
    int served = 0;
    std::vector<float> pixels;

    void set_resolution(int w, int h) override
    {
        width = w;
        height = h;
        orvRT_api_base::set_resolution(w, h);
    }
    float *get_float_frame(bool consume) override
    {
        if (mode == Real)
            return orvRT_api_base::get_float_frame(consume);
        if (mode == None)
            return nullptr;
        pixels.assign(std::size_t(width) * height * 3, value);
        ++served;
        return pixels.data();
    }
    bool get_frame_size(int *w, int *h) override
    {
        if (mode == Real)
            return orvRT_api_base::get_frame_size(w, h);
        *w = width;
        *h = height;
        return mode == Fake;
    }
};

// Frames ffprobe counts in the video, -1 when it cannot tell.
int videoFrames(const QString &path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000 * PRISMEL_TEST_TIME_SCALE) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const int n = probe.readAll().trimmed().toInt(&ok);
    return ok ? n : -1;
}
} // namespace

class TestPreviewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sizes_data();
    void sizes();
    void convertsFrames_data();
    void convertsFrames();
    void framesAreBottomRowFirst();
    void samplesModeWaitsForTheNinthFrame();
    void stopEncodesWhatWasRenderedAndRestores();
    void failuresEndWithAnError_data();
    void failuresEndWithAnError();
    void stopEndsTheEncoder();
    void closingAsksToSave();

private:
    // Runs a preview until its frames are rendered and encoded.
    bool runPreview(PPreviewWindow &window, bool &ok);

    RunningApi running;
    PContext *hub = nullptr;
    orvRT_api *realApi = nullptr;
    std::unique_ptr<FrameSource> source;
    PNode *animation = nullptr;
    QStringList asked;
    std::function<PModalDialogs::Answer(const PModalDialogs::Request &)> answer;
    QList<QUrl> openedFolders;
};

void TestPreviewWindow::initTestCase()
{
    QVERIFY(running.start());
    hub = running.hub;
    PRenderContext *render = hub->renderContext;
    QSignalSpy loaded(render, &PRenderContext::activateWindow);
    render->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(loaded.wait(120000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(render->loadStatus, 0);
    realApi = render->generalApi;
    hub->sceneModel->setRenderApi(realApi);
    hub->sceneModel->rebuild();
    // The view would say so once it has its size; there is no view here.
    render->resolutionReady = true;
    render->setResolution(320, 240);

    // A 2 s turntable on the product.
    PNode *product = hub->sceneModel->topNodes.front()->findByName("Product");
    QVERIFY(product);
    animation = product->createAnimation("turntable", "turntable 1", false, true);
    QVERIFY(animation);
    animation->setAnimationStart(0);
    animation->setAnimationDuration(2);
    hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));
    QCOMPARE(hub->timelineContext->playEndFrame(), 60);

    source = std::make_unique<FrameSource>(*realApi);
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        if (answer)
            return answer(request);
        PModalDialogs::Answer reply;
        reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        reply.accepted = request.kind == PModalDialogs::Message;
        return reply;
    });
    PPreviewWindow::setFolderOpener([this](const QUrl &url) { openedFolders << url; });
}

void TestPreviewWindow::init()
{
    asked.clear();
    answer = nullptr;
    openedFolders.clear();
    source->mode = FrameSource::Real;
    source->served = 0;
    hub->renderContext->generalApi = source.get();
    hub->configuration->max_preview_mode = 1;
    hub->configuration->max_preview_frames = 0;
    hub->timelineContext->setFps(30.0);
    animation->setAnimationDuration(2);
    hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));
    PPreviewWindow::setFrameWaitLimit(60000 * PRISMEL_TEST_TIME_SCALE);
}

void TestPreviewWindow::cleanup()
{
    hub->renderContext->generalApi = realApi;
    QFile::remove(running.programFolder.filePath("ffmpeg"));
}

void TestPreviewWindow::cleanupTestCase()
{
    PModalDialogs::setScript({});
    PPreviewWindow::setFolderOpener({});
    hub->renderContext->generalApi = realApi;
    hub->sceneModel->clearNodes();
}

bool TestPreviewWindow::runPreview(PPreviewWindow &window, bool &ok)
{
    QSignalSpy finished(&window, &PPreviewWindow::finishedProcessing);
    window.show();
    if (!finished.wait(300000 * PRISMEL_TEST_TIME_SCALE))
        return false;
    ok = finished.at(0).at(0).toBool();
    return true;
}

void TestPreviewWindow::sizes_data()
{
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("player");
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QSize(600, 336) << QSize(640, 360);
    QTest::newRow("800 x 600") << QSize(800, 600) << QSize(600, 450) << QSize(640, 480);
    QTest::newRow("odd, tall") << QSize(1000, 1001) << QSize(478, 480) << QSize(479, 480);
    QTest::newRow("none yet") << QSize(0, 0) << QSize(600, 450) << QSize(640, 480);
}

void TestPreviewWindow::sizes()
{
    QFETCH(QSize, resolution);
    QFETCH(QSize, frame);
    QFETCH(QSize, player);
    QCOMPARE(PPreviewWindow::previewFrameSize(resolution.width(), resolution.height()), frame);
    PRenderContext *render = hub->renderContext;
    const int w = render->width, h = render->height;
    render->width = resolution.width();
    render->height = resolution.height();
    {
        // Never shown: its posted start goes with it.
        PPreviewWindow window(hub, nullptr);
        QCOMPARE(window.playerSize(), player);
        QCOMPARE(window.currentPage(), 0);
    }
    render->width = w;
    render->height = h;
}

void TestPreviewWindow::convertsFrames_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("brightness");
    QTest::addColumn<float>("gamma");
    QTest::addColumn<int>("byte");
    // 255 * v^(1/gamma), truncated, clamped at white.
    QTest::newRow("over white") << 2.0f << 1.0f << 2.2f << 255;
    QTest::newRow("half") << 0.5f << 1.0f << 2.2f << 186;
    QTest::newRow("quarter, doubled") << 0.25f << 2.0f << 2.2f << 186;
    QTest::newRow("linear half") << 0.5f << 1.0f << 1.0f << 127;
    QTest::newRow("below black") << -0.3f << 1.0f << 2.2f << 0;
    QTest::newRow("white") << 1.0f << 1.0f << 2.2f << 255;
}

void TestPreviewWindow::convertsFrames()
{
    QFETCH(float, value);
    QFETCH(float, brightness);
    QFETCH(float, gamma);
    QFETCH(int, byte);
    const std::vector<float> pixels(2 * 2 * 3, value);
    QImage image;
    PPreviewWindow::convertFrame(pixels.data(), 2, 2, brightness, float(1.0 / gamma), image);
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixel(1, 1), qRgb(byte, byte, byte));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
}

void TestPreviewWindow::framesAreBottomRowFirst()
{
    // Two rows: the first in the frame is the bottom one; red, green and blue keep their places.
    const float pixels[] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1};
    QImage image;
    PPreviewWindow::convertFrame(pixels, 2, 2, 1.0f, 1.0f, image);
    QCOMPARE(image.pixel(0, 1), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 255));
}

void TestPreviewWindow::samplesModeWaitsForTheNinthFrame()
{
    source->mode = FrameSource::Fake;
    hub->configuration->max_preview_frames = 8;
    animation->setAnimationDuration(0.1f);
    hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));
    QCOMPARE(hub->timelineContext->playEndFrame(), 3);
    const int counter = hub->frameCounter;
    PPreviewWindow window(hub, nullptr);
    QList<int> perFrame;
    int before = 0;
    connect(&window, &PPreviewWindow::frameRendered, this, [&](int) {
        perFrame << source->served - before;
        before = source->served;
    });
    bool ok = false;
    QVERIFY(runPreview(window, ok));
    QVERIFY2(ok, qPrintable(asked.join('\n')));
    QCOMPARE(perFrame, (QList<int>{9, 9, 9}));
    QCOMPARE(hub->frameCounter - counter, 27);
    QCOMPARE(window.renderedFrames(), 3);
    QCOMPARE(window.frameSize(), QSize(600, 450));
    QCOMPARE(videoFrames(window.videoFile()), 3);
}

void TestPreviewWindow::stopEncodesWhatWasRenderedAndRestores()
{
    PRenderContext *render = hub->renderContext;
    PTimelineContext *timeline = hub->timelineContext;
    render->setPaused(true);
    QVERIFY(realApi->is_paused());
    timeline->setCurrentFrame(5);
    const bool fast = render->fastUpdates;

    PPreviewWindow window(hub, nullptr);
    QStringList frameFiles;
    connect(&window, &PPreviewWindow::frameRendered, this, [&](int k) {
        frameFiles = QDir(window.framesFolder()).entryList({"*.jpg"});
        QVERIFY(hub->sceneBusy);
        // The preview renders although rendering was paused, at its own size.
        QVERIFY(!realApi->is_paused());
        QCOMPARE(QSize(render->width, render->height), QSize(600, 450));
        if (k == 2) {
            // The last frame shows while the next renders.
            QVERIFY(!saveScreenshot(&window, "preview_window_frames").isEmpty());
            window.progressDialog()->cancel();
        }
    });
    bool ok = false;
    QVERIFY(runPreview(window, ok));
    QVERIFY2(ok, qPrintable(asked.join('\n')));
    QCOMPARE(frameFiles, (QStringList{"img_0.jpg", "img_1.jpg", "img_2.jpg"}));
    QCOMPARE(window.renderedFrames(), 3);
    QCOMPARE(videoFrames(window.videoFile()), 3);
    // The frames go, the video stays while the window is open.
    QVERIFY(QDir(window.framesFolder()).entryList({"*.jpg"}).isEmpty());
    QVERIFY(QFileInfo(window.videoFile()).size() > 0);
    QCOMPARE(window.currentPage(), 1);
    QVERIFY(window.videoReady());

    QCOMPARE(QSize(render->width, render->height), QSize(320, 240));
    QVERIFY(render->paused);
    QVERIFY(realApi->is_paused());
    QCOMPARE(render->fastUpdates, fast);
    QCOMPARE(timeline->currentFrame(), 5);
    QVERIFY(!hub->sceneBusy);
    QVERIFY(!saveScreenshot(&window, "preview_window").isEmpty());

    const QString folder = window.framesFolder();
    answer = [](const PModalDialogs::Request &) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Yes;
        return reply;
    };
    window.close();
    render->setPaused(false);
    QVERIFY(!window.isVisible());
}

void TestPreviewWindow::failuresEndWithAnError_data()
{
    QTest::addColumn<bool>("failingEncoder");
    QTest::addColumn<QString>("message");
    QTest::newRow("encoder exits 1") << true << "Animation Preview|The preview video could not be encoded (exit code 1).";
    QTest::newRow("renderer sends nothing") << false << "Animation Preview|No preview frame could be rendered.";
}

void TestPreviewWindow::failuresEndWithAnError()
{
    QFETCH(bool, failingEncoder);
    QFETCH(QString, message);
    if (failingEncoder) {
        source->mode = FrameSource::Fake;
        QFile script(running.programFolder.filePath("ffmpeg"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        animation->setAnimationDuration(0.1f);
        hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));
    } else {
        source->mode = FrameSource::None;
        PPreviewWindow::setFrameWaitLimit(300);
    }
    PPreviewWindow window(hub, nullptr);
    bool ok = true;
    QVERIFY(runPreview(window, ok));
    QVERIFY(!ok);
    QVERIFY2(asked.contains(message), qPrintable(asked.join('\n')));
    QVERIFY(!window.videoReady());
    QCOMPARE(window.currentPage(), 0);
    QCOMPARE(QSize(hub->renderContext->width, hub->renderContext->height), QSize(320, 240));
    QVERIFY(!hub->sceneBusy);
    QVERIFY(!QFile::exists(window.videoFile()));
    // Nothing to save: closing asks nothing more.
    asked.clear();
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(asked.isEmpty());
}

void TestPreviewWindow::stopEndsTheEncoder()
{
    // An encoder that would take a minute.
    source->mode = FrameSource::Fake;
    QFile script(running.programFolder.filePath("ffmpeg"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    animation->setAnimationDuration(0.05f);
    hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));

    PPreviewWindow window(hub, nullptr);
    bool stopPressed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        QProgressDialog *progress = window.progressDialog();
        if (!stopPressed && progress && progress->labelText() == QLatin1String("Generating movie file") &&
            progress->isVisible()) {
            stopPressed = true;
            progress->cancel();
        }
    });
    watch.start(20);
    QElapsedTimer took;
    took.start();
    bool ok = true;
    QVERIFY(runPreview(window, ok));
    QVERIFY(stopPressed);
    QVERIFY(!ok);
    QVERIFY(took.elapsed() < 50000);
    // Stopped by the user: no video and no complaint.
    QVERIFY(!window.videoReady());
    QVERIFY(asked.isEmpty());
    QCOMPARE(window.currentPage(), 0);
}

void TestPreviewWindow::closingAsksToSave()
{
    source->mode = FrameSource::Fake;
    animation->setAnimationDuration(0.05f);
    hub->timelineContext->animationChanged(static_cast<PNode_animation *>(animation));
    PPreviewWindow window(hub, nullptr);
    bool ok = false;
    QVERIFY(runPreview(window, ok));
    QVERIFY(ok);

    // No, then no file name: the window stays open.
    const QString question = "Close Preview|Are you sure you want to close the preview window without saving the "
                             "animation?";
    QTemporaryDir target;
    QString fileName;
    answer = [&fileName](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::No;
        reply.text = fileName;
        reply.accepted = !fileName.isEmpty() || request.kind == PModalDialogs::Message;
        return reply;
    };
    asked.clear();
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(asked.first(), question);
    QVERIFY(asked.last().startsWith("Save video to|"));
    QVERIFY(!window.isSaved());

    // A save that fails says so and keeps the file that was there.
    fileName = target.filePath("Prismel Animation.avi");
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString video = window.videoFile();
    QVERIFY(QFile::rename(video, video + ".away"));
    asked.clear();
    window.onSaveVideo();
    QVERIFY2(asked.contains("Save video to|Could not save the video to " + fileName + "."), qPrintable(asked.join('\n')));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    old.close();
    QVERIFY(!window.isSaved());
    QVERIFY(QFile::rename(video + ".away", video));

    // No, then a file name: saved beside the old one and renamed over it, the folder shown.
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(window.isSaved());
    QFile copy(fileName), original(video);
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    QCOMPARE(openedFolders, QList<QUrl>{QUrl("file:///" + QFileInfo(fileName).absolutePath())});
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{"Prismel Animation.avi"});
}

QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"

/*
 * Renders the play range of the timeline to numbered pictures in a temporary folder, has ffmpeg
 * join them into an AVI there and plays it in the dialog. The constructor only builds the widgets
 * and posts a start event; handling that event runs rendering, encoding and playback in turn on
 * the GUI thread, which pumps events so that Stop and repainting work. While this runs, a flag
 * blocks a second run and closing. The temporary folder belongs to the window and holds the only
 * copy of the video until the user saves it, so closing asks first.
 */
#include "animation/PPreviewWindow.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "render/video_encoding.h"
#include "timeline/PTimelineContext.h"

#include <orv/thread.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <cmath>
#include <vector>

namespace {
// Longest wait in milliseconds without a usable frame before renderFrames gives up on the current
// picture; one value for all preview windows.
int waitLimitMs = 30000;

// Hook that onSaveVideo calls with the folder of the saved video. It is empty until
// setFolderOpener fills it, and then the desktop's own service is used. As a static inside the
// function it is constructed on first use, whatever the order of static initialisation.
std::function<void(const QUrl &)> &folderOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// Lies in the same temporary folder as the pictures; its ending keeps it out of the "*.jpg"
// clean-up after encoding.
const char *const videoName = "PrismelPreviewVideo.avi";

// Restores what the preview changed in the render context, however the rendering ends.
struct RenderState
{
    int width = 0, height = 0;
    bool fastUpdates = false;
    bool apiChanged = false;
    bool paused = false;
};
} // namespace

PPreviewWindow::PPreviewWindow(PContext *hub, QWidget *parent) : QDialog(parent), hub(hub)
{
    setWindowTitle(tr("Preview"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *menus = new QMenuBar(this);
    QMenu *file = menus->addMenu(tr("File"));
    file->addAction(tr("Save video"), this, &PPreviewWindow::onSaveVideo);
    layout->setMenuBar(menus);

    player = new QMediaPlayer(this);
    // Created without a parent, like the tool bar and the label: adding them to the stack or the
    // layout hands over ownership.
    videoWidget = new QVideoWidget;
    player->setVideoOutput(videoWidget);

    auto *tools = new QToolBar;
    tools->addAction(QIcon(QStringLiteral(":/ui/timeline/play.png")), tr("Play"), this,
                     &PPreviewWindow::onPlaybackPressed);
    tools->addSeparator();
    seekBar = new QSlider(Qt::Horizontal);
    const double fps = hub->timelineContext->fps;
    // One slider step is one animation frame in milliseconds: 25 fps gives 40, 30 fps gives 33.
    // Without a frame rate it is 1, which avoids dividing by zero.
    const int step = fps > 0.0 ? int(1000.0 / fps) : 1;
    seekBar->setSingleStep(step);
    seekBar->setPageStep(step);
    tools->addWidget(seekBar);
    connect(player, &QMediaPlayer::durationChanged, seekBar, [this](qint64 ms) { seekBar->setRange(0, int(ms)); });
    // Playback moves the slider except while the user holds its handle, which would otherwise be
    // pulled away from the mouse.
    connect(player, &QMediaPlayer::positionChanged, seekBar, [this](qint64 ms) {
        if (!seekBar->isSliderDown())
            seekBar->setValue(int(ms));
    });
    // sliderMoved comes only from dragging, not from setValue, so the position updates above do
    // not turn into seeks.
    connect(seekBar, &QSlider::sliderMoved, player, [this](int ms) { player->setPosition(ms); });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            onPlaybackFinished();
    });

    // Page 0 is the black label that shows each picture as it is rendered, page 1 the video;
    // processFrames switches to page 1 once a video exists.
    stack = new QStackedWidget;
    label = new QLabel;
    QPalette black = label->palette();
    black.setColor(QPalette::All, QPalette::Window, Qt::black);
    label->setPalette(black);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    stack->addWidget(label);
    stack->addWidget(videoWidget);
    stack->setCurrentIndex(0);
    layout->addWidget(stack);
    layout->addWidget(tools);

    const PRenderContext *render = hub->renderContext;
    const QSize shown = fitInto(render->width, render->height, 640, 480);
    videoWidget->setMinimumSize(shown);
    label->setMinimumSize(shown);
    videoWidget->resize(shown);

    // Posted instead of called, so the work starts from the event loop after construction has
    // ended, when callers can have connected to the signals. The event queue owns and deletes the
    // event.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(startEventType)));
}

// The player is a child object and is deleted only after the members, the temporary folder among
// them. Clearing its source first releases the video file, which some platforms refuse to delete
// while it is open.
PPreviewWindow::~PPreviewWindow()
{
    player->stop();
    player->setSource(QUrl());
}

void PPreviewWindow::setFrameWaitLimit(int milliseconds)
{
    waitLimitMs = milliseconds;
}

int PPreviewWindow::frameWaitLimit()
{
    return waitLimitMs;
}

// Passing an empty function brings back the desktop's own service.
void PPreviewWindow::setFolderOpener(std::function<void(const QUrl &)> opener)
{
    folderOpener() = std::move(opener);
}

// Largest size with the given proportions inside the limits; smaller sizes are enlarged too.
// 1920x1080 in 640x480 gives 640x360.
QSize PPreviewWindow::fitInto(int width, int height, int maxWidth, int maxHeight)
{
    // Without a resolution yet the preview keeps the usual 4:3.
    if (width <= 0 || height <= 0) {
        width = 4;
        height = 3;
    }
    return QSize(width, height).scaled(maxWidth, maxHeight, Qt::KeepAspectRatio);
}

// Size at which the pictures are rendered. 1920x1080 fits 600x480 as 600x337, and the odd height
// drops to 336. The minimum of 2 matters for extreme proportions, where a side could round down to
// 0.
QSize PPreviewWindow::previewFrameSize(int width, int height)
{
    QSize s = fitInto(width, height, 600, 480);
    // The encoder takes even sizes only.
    s.setWidth(std::max(2, s.width() - s.width() % 2));
    s.setHeight(std::max(2, s.height() - s.height() % 2));
    return s;
}

// Turns linear RGB floats, three per pixel without row padding, into 8-bit RGB. Each value is
// multiplied by the brightness, raised to invGamma, cut at 1 and scaled: 0.25 with brightness 1
// and gamma 2 becomes 0.5 and is stored as 127.
void PPreviewWindow::convertFrame(const float *pixels, int width, int height, float brightness, float invGamma,
                                  QImage &image)
{
    image = QImage(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes: a row
        // 3 pixels wide has 9 bytes of colour but takes 12.
        uchar *line = image.scanLine(y);
        const float *source = pixels + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width * 3; ++x) {
            const float v = float(source[x] * brightness);
            float p = std::pow(v, invGamma);
            if (p > 1.0f)
                p = 1.0f;
            // Below 0 (and no number) is black.
            line[x] = p > 0.0f ? uchar(p * 255.0f) : 0;
        }
    }
    // The frame's first row is its bottom one.
    image.mirror(false, true);
}

// Empty until rendering has made the folder, and again after a run that could not start.
QString PPreviewWindow::framesFolder() const
{
    return folder ? folder->path() : QString();
}

QSize PPreviewWindow::playerSize() const
{
    return videoWidget->minimumSize();
}

int PPreviewWindow::currentPage() const
{
    return stack->currentIndex();
}

bool PPreviewWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Type(startEventType)) {
        processFrames();
        return true;
    }
    return QDialog::event(event);
}

// Does nothing without a folder. A file that cannot be removed is only logged, as the temporary
// folder tries to remove its contents again when it is destroyed.
void PPreviewWindow::deleteFiles(const QStringList &patterns)
{
    if (!folder)
        return;
    const QDir dir(folder->path());
    for (const QString &name : dir.entryList(patterns, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (!QFile::remove(path))
            qWarning().noquote() << QStringLiteral("Could not delete file:") << path;
    }
}

// Runs one whole preview. The nested event processing could deliver another start event, so the
// processing flag turns away a second call, and mayClose refuses to close while it is set.
void PPreviewWindow::processFrames()
{
    if (processing)
        return;
    processing = true;
    PTimelineContext *timeline = hub->timelineContext;
    const int first = timeline->playStartFrame();
    const int last = timeline->playEndFrame();

    // The last frame is excluded, here and in renderFrames: a range from 10 to 20 renders frames
    // 10 to 19 as pictures 0 to 9.
    QProgressDialog dialog(tr("Rendering preview frames"), tr("Stop"), 0, std::max(0, last - first), this);
    dialog.setWindowTitle(tr("Prismel 4"));
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    dialog.show();
    // The dialog lives on this function's stack; renderFrames and encodeVideo reach it through
    // this pointer, which must be null again before the function returns.
    progress = &dialog;

    // A Stop during rendering still returns the pictures finished so far, and those are encoded
    // into a shorter video.
    const int count = renderFrames();

    QString failure;
    bool ok = false;
    if (count == 0) {
        failure = tr("No preview frame could be rendered.");
    } else {
        // The rendering's Stop is answered; the encoding has its own.
        dialog.reset();
        // An empty range makes the bar show activity without a percentage. The reset before it
        // also clears the cancelled state, without which encodeVideo would see the old Stop and
        // end at once.
        dialog.setRange(0, 0);
        dialog.setLabelText(tr("Generating movie file"));
        // A Stop while rendering hid the dialog; the encoding can be stopped too.
        dialog.show();
        QCoreApplication::processEvents();
        ok = encodeVideo(failure);
    }
    deleteFiles({QStringLiteral("*.jpg")});
    progress = nullptr;
    dialog.hide();

    haveVideo = ok;
    if (ok) {
        player->setSource(QUrl::fromLocalFile(videoPath));
        player->play();
        stack->setCurrentIndex(1);
    } else if (!failure.isEmpty()) {
        // An empty failure text means that the user stopped the encoding, so nothing is shown. The
        // message appears while processing is still set, which keeps the window from closing
        // beneath it.
        PModalDialogs::message(QMessageBox::Warning, this, tr("Animation Preview"), failure, QMessageBox::Ok);
    }
    processing = false;
    emit finishedProcessing(ok);
}

// Renders each frame of the play range at preview size and writes it as img_0.jpg, img_1.jpg and
// so on. Returns how many were written, 0 if none. Once sceneBusy is set, every way out of the
// loop must reach the restoring code at the end, so leave it with break, not return.
int PPreviewWindow::renderFrames()
{
    PTimelineContext *timeline = hub->timelineContext;
    PRenderContext *render = hub->renderContext;
    PConfigurationContext *config = hub->configuration;
    orvRT_api *api = render->generalApi;
    const int first = timeline->playStartFrame();
    const int last = timeline->playEndFrame();
    rendered = 0;

    folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("PrismelPreviewFrames-XXXXXX")));
    if (!folder->isValid() || !api) {
        qWarning().noquote() << QStringLiteral("The preview cannot render: no render engine or no temporary folder");
        folder.reset();
        return 0;
    }
    qDebug().noquote() << QStringLiteral("Preview frames in") << QDir(folder->path()).absolutePath();
    videoPath = QDir(folder->path()).absoluteFilePath(QLatin1String(videoName));

    hub->sceneBusy = true;
    frame = previewFrameSize(render->width, render->height);

    // This local hides the member of the same name, which records whether the user has saved the
    // video. It has to be filled before the setters below change the context.
    RenderState saved;
    saved.width = render->width;
    saved.height = render->height;
    saved.fastUpdates = render->fastUpdates;
    saved.apiChanged = render->apiChanged;
    saved.paused = render->paused;
    // The preview renders also while the user paused rendering, without telling anyone.
    if (saved.paused)
        api->pause(false, false);
    render->setResolution(frame.width(), frame.height());
    render->setFastUpdates(false);
    render->setApiChanged(true);

    orvRT_settings display{};
    float brightness = 1.0f, gamma = 1.0f;
    if (api->get_realtime_settings(&display, int(ORV_RT_SET_DISPLAY), 0)) {
        brightness = display.brightness;
        gamma = display.gamma;
    }
    // Written as a negation so that a gamma that is not a number is replaced as well as zero and
    // negative ones, before the division.
    if (!(gamma > 0.0f))
        gamma = 1.0f;
    const float invGamma = float(1.0 / gamma);
    // Mode 0 gives each picture a time in seconds, any other mode a number of received frames.
    const bool byTime = config->max_preview_mode == 0;
    const float maxTime = config->max_preview_time;
    const int maxSamples = config->max_preview_frames;

    const int savedFrame = timeline->currentFrame();
    QElapsedTimer started;
    started.start();
    if (hub->sceneModel)
        hub->sceneModel->saveActiveCameraAs();

    const std::size_t floats = std::size_t(frame.width()) * std::size_t(frame.height()) * 3;
    std::vector<float> pixels(floats);
    QImage image;
    int remaining = last - first;
    bool stopped = false;
    // i is the timeline frame and k the picture number from 0; remaining counts the frames left,
    // the current one included.
    for (int i = first, k = 0; i < last && !stopped; ++i, ++k, --remaining) {
        timeline->setCurrentFrame(i);
        // The timeline evaluates the scene only once a frame came since its last evaluation;
        // the first frame's time must reach the scene all the same.
        if (k == 0 && hub->sceneModel)
            hub->sceneModel->setAnimationTime(timeline->currentTime);
        QElapsedTimer frameStart, sinceLastFrame;
        frameStart.start();
        sinceLastFrame.start();
        int samples = 0;
        // Collects frames for one picture. Each usable one overwrites pixels, so the last received
        // is kept. The normal end is tested only when a frame has just arrived: with a maxTime of
        // 0.5, the first frame at or after 500 ms ends the wait.
        for (;;) {
            const float *received = api->get_float_frame(true);
            int w = 0, h = 0;
            // A frame of another size was rendered before the new size was taken.
            if (received && api->get_frame_size(&w, &h) && w == frame.width() && h >= frame.height()) {
                std::copy(received, received + floats, pixels.begin());
                ++samples;
                ++hub->frameCounter;
                sinceLastFrame.restart();
            } else {
                received = nullptr;
            }
            // The short sleep keeps the polling from taking a whole core; the event processing
            // lets the Stop button work.
            orv_sleep(5);
            QCoreApplication::processEvents();
            if (progress && progress->wasCanceled()) {
                stopped = true;
                break;
            }
            if (received && (byTime ? frameStart.elapsed() >= qint64(maxTime * 1000.0f) : samples > maxSamples))
                break;
            // Measured from the last usable frame, not from the start of the picture. If some
            // frames did arrive, the picture is made from the latest and rendering goes on.
            if (sinceLastFrame.elapsed() >= waitLimitMs) {
                qWarning().noquote() << QStringLiteral("The renderer sent no preview frame for %1 ms").arg(waitLimitMs);
                // Without any frame there is nothing to keep, and no reason to expect the next.
                if (samples == 0)
                    stopped = true;
                break;
            }
        }
        // Nothing was received, so pixels still holds the previous picture or zeros. After a Stop
        // with at least one frame, the picture is still written before the loop ends.
        if (samples == 0)
            break;

        convertFrame(pixels.data(), frame.width(), frame.height(), brightness, invGamma, image);
        const QString name = QDir(folder->path()).filePath(QStringLiteral("img_%1.jpg").arg(k));
        // A failed write ends the rendering, which keeps the numbering without gaps; the pictures
        // before it still count.
        if (!image.save(name, "JPG", 100)) {
            qWarning().noquote() << QStringLiteral("Could not write the preview frame") << name;
            break;
        }
        rendered = k + 1;
        label->setPixmap(QPixmap::fromImage(image));
        if (progress) {
            if (k == 0) {
                progress->setLabelText(tr("Calculating seconds remaining"));
            } else {
                // Average time per picture times those left: at k = 4 with 8000 ms gone and 6
                // remaining, 2000 ms times 6 shows 12 seconds. Picture 0 has its own text because
                // k would divide by zero.
                const double seconds = remaining * (double(started.elapsed()) / k) / 1000.0;
                progress->setLabelText(tr("%1 seconds remaining").arg(qRound64(seconds)));
            }
            progress->setValue(k);
        }
        emit frameRendered(k);
        if (progress && progress->wasCanceled())
            stopped = true;
        QCoreApplication::processEvents();
    }

    render->setResolution(saved.width, saved.height);
    render->setFastUpdates(saved.fastUpdates);
    render->setApiChanged(saved.apiChanged);
    // The context still counts itself paused: the engine is paused again directly.
    if (saved.paused && render->generalApi)
        render->generalApi->pause(true, true);
    // Puts the timeline back where the user had it. The scene gets the time directly as well, for
    // the same reason as at the first frame.
    timeline->setCurrentFrame(savedFrame);
    if (hub->sceneModel)
        hub->sceneModel->setAnimationTime(timeline->currentTime);
    hub->sceneBusy = false;
    return rendered;
}

// Runs ffmpeg on the pictures. False with a text in failure is an error to report; false with
// failure left empty means that the user stopped it.
bool PPreviewWindow::encodeVideo(QString &failure)
{
    const QString programFolder = QFileInfo(hub->renderContext->getProgramPath()).absolutePath();
    const QString encoder = findVideoEncoder(programFolder);
    if (encoder.isEmpty()) {
        failure = tr("The video encoder \"ffmpeg\" was not found.");
        return false;
    }
    // Removed beforehand so that a file found after the run can only come from this run.
    if (QFile::exists(videoPath) && !QFile::remove(videoPath)) {
        failure = tr("Could not delete file: %1").arg(videoPath);
        return false;
    }
    const QString frames = QDir(folder->path()).absolutePath() + QStringLiteral("/img_%d.jpg");
    // The rate stands before the input, so it applies to the pictures: each lasts one timeline
    // frame. QString::number writes a point whatever the locale, as in 29.97.
    const QStringList arguments = {QStringLiteral("-r"), QString::number(hub->timelineContext->fps, 'g', 6),
                                   QStringLiteral("-i"), frames,
                                   QStringLiteral("-vcodec"), QStringLiteral("mpeg4"),
                                   QStringLiteral("-b"), QStringLiteral("2000000"),
                                   QStringLiteral("-f"), QStringLiteral("avi"),
                                   QStringLiteral("-y"), videoPath};
    QProcess process;
    // ffmpeg logs to standard error; merging the channels brings that text into the output logged
    // on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(encoder, arguments);
    if (!process.waitForStarted(30000)) {
        failure = tr("The video encoder %1 could not be started.").arg(encoder);
        return false;
    }
    // Waits in slices of 50 ms so that the window stays alive and Stop is noticed.
    while (!process.waitForFinished(50)) {
        QCoreApplication::processEvents();
        // The event processing may itself have handled the end of the process. waitForFinished
        // then returns false each time, and without this test the loop would not end.
        if (process.state() == QProcess::NotRunning)
            break;
        if (progress && progress->wasCanceled()) {
            // Killed and waited for before the removal, so that the encoder no longer holds the
            // unfinished file open.
            process.kill();
            process.waitForFinished(30000);
            QFile::remove(videoPath);
            // The user stopped it: no video, and nothing to report.
            return false;
        }
    }
    const QByteArray output = process.readAll();
    const QFileInfo video(videoPath);
    // An exit code of 0 is not enough: the video must also exist and not be empty.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !video.isFile() ||
        video.size() == 0) {
        qWarning().noquote() << QStringLiteral("The video encoder failed (exit code %1):").arg(process.exitCode())
                             << QString::fromLocal8Bit(output.right(2000));
        failure = tr("The preview video could not be encoded (exit code %1).").arg(process.exitCode());
        QFile::remove(videoPath);
        return false;
    }
    return true;
}

// Starts from the beginning, also in the middle of playback; it does not pause or resume.
void PPreviewWindow::onPlaybackPressed()
{
    player->setPosition(0);
    player->play();
    player->setPosition(0);
}

// Sets the position to the full duration, so that the slider rests at its right end.
void PPreviewWindow::onPlaybackFinished()
{
    player->setPosition(player->duration());
}

// Copies the video out of the temporary folder to a place the user picks. The saved flag is set
// only after a complete copy; a cancelled file dialog or an error leaves it alone, and mayClose
// relies on that.
void PPreviewWindow::onSaveVideo()
{
    if (!haveVideo) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Save video to"), tr("There is no video to save."),
                               QMessageBox::Ok);
        return;
    }
    const QString start = QDir(hub->configuration->resources_folder).filePath(QStringLiteral("Prismel Animation.avi"));
    const QString target = PModalDialogs::getSaveFileName(this, tr("Save video to"), start, tr(".avi (*.avi)"));
    if (target.isEmpty())
        return;
    // Copied beside the target and renamed over it: a failed copy keeps the old file.
    QFile source(videoPath);
    QSaveFile out(target);
    bool ok = source.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    // Copies in pieces of 1 MiB, so a long video is not held in memory whole. An empty read before
    // the end or a short write counts as failure.
    while (ok && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.commit();
    if (!ok) {
        out.cancelWriting();
        PModalDialogs::message(QMessageBox::Warning, this, tr("Save video to"),
                               tr("Could not save the video to %1.").arg(target), QMessageBox::Ok);
        return;
    }
    const QUrl url(QStringLiteral("file:///") + QFileInfo(target).absolutePath());
    if (folderOpener())
        folderOpener()(url);
    else
        QDesktopServices::openUrl(url);
    saved = true;
}

// Decides whether the window may close: not while processing, and at once if there is no video or
// it has been saved. Otherwise Yes discards the video, while No opens the save dialog and closes
// only if saving succeeds; cancelling there keeps the window open.
bool PPreviewWindow::mayClose()
{
    if (processing)
        return false;
    if (!haveVideo || saved)
        return true;
    const auto answer = PModalDialogs::message(
        QMessageBox::Warning, this, tr("Close Preview"),
        tr("Are you sure you want to close the preview window without saving the animation?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        return true;
    onSaveVideo();
    return saved;
}

// Escape arrives here, so it asks the same question as the close button.
void PPreviewWindow::reject()
{
    if (mayClose())
        QDialog::reject();
}

void PPreviewWindow::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Calls the base class directly; this class's own reject would ask the user a second time.
    QDialog::reject();
}

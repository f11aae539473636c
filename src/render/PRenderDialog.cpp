// The "Render options" window from which every offline render starts: the page list, the
// Output page and the action button; it completes and checks the render context's job
// before each render, names the rendered files and renders now or in a background process.
#include "render/PRenderDialog.h"

#include "LogEntry.h"
#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "library/PImageLibrary.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "qt_helpers.h"
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"
#include "preferences/PDarkListWidget.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderMovieDialog.h"
#include "render/PQueueProgressDialog.h"
#include "render/PRenderNetworkTab.h"
#include "render/PRenderPassesTab.h"
#include "render/PRenderQualityTab.h"
#include "render/PRenderRegionTab.h"
#include "render/PRenderQueueTab.h"
#include "render/video_encoding.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRFtp.h"
#include "vr/PVRIBooksWidget.h"
#include "vr/PVRSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <orv/orvrender.h>

#include <cmath>

namespace {
// The constructor reads the window geometry under this key and the destructor writes it, so a
// changed key loses the position stored so far.
const char geometryKey[] = "PRenderDialog.geometry";
// A hand-off writes the scene into the job file; even a large scene is done well before this.
constexpr int busyTimeoutMs = 5 * 60 * 1000;

// An absolute name wins over the folder, and an empty folder leaves the name relative. Otherwise
// exactly one slash joins them: "/out" and "/out/" with "a.png" both give "/out/a.png".
QString joinPath(const QString &folder, const QString &name)
{
    if (QFileInfo(name).isAbsolute() || folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
} // namespace

// The job has to exist and be completed before the pages are built, and the signals have to be
// connected before the first row is selected. The code below keeps to that order.
PRenderDialog::PRenderDialog(QWidget *parent) : QDialog(parent), hub(PContext::instance())
{
    setWindowTitle(tr("Render options"));
    setWindowFlags(windowFlags() | Qt::Tool);
    // renderSettings() is given the chance to supply the job first. The pointer is tested again
    // afterwards, because the call can leave it null.
    if (hub->renderContext && !hub->renderContext->renderJob)
        hub->renderContext->renderSettings();
    if (hub->renderContext && !hub->renderContext->renderJob) {
        // Without an engine there are no stored settings to start from.
        hub->renderContext->renderJob = new orvRT_render_job;
        hub->renderContext->renderJob->width = 800;
        hub->renderContext->renderJob->height = 600;
    }
    // Runs on each construction, so a new dialog starts with fresh output names, time range and
    // frame defaults even when the context's job is an older one.
    prepareJob();

    pageList = new PDarkListWidget;
    pageList->setFixedWidth(100);
    pageList->setFrameShape(QFrame::Panel);
    pageList->setFrameShadow(QFrame::Raised);
    pageList->setSpacing(3);

    // The list row doubles as the index into the stack. Each page is added to both in the same
    // order, and a page added to just one of them would shift the pages after it.
    pages = new QStackedWidget;
    mainTab = new PRenderMainTab;
    connect(mainTab, &PRenderMainTab::renderingAction, this, &PRenderDialog::renderingAction);
    pages->addWidget(mainTab);
    pageList->addItem(tr("Output"));
    // The page gets the address of the flag, not its value, so it can see later changes that
    // renderingAction() makes.
    qualityTab = new PRenderQualityTab(&rendering);
    pages->addWidget(qualityTab);
    pageList->addItem(tr("Quality"));
    regionTab = new PRenderRegionTab;
    connect(mainTab, &PRenderMainTab::refreshRegion, regionTab, &PRenderRegionTab::valuesUpdated);
    pages->addWidget(regionTab);
    pageList->addItem(tr("Region"));
    passesTab = new PRenderPassesTab;
    pages->addWidget(passesTab);
    pageList->addItem(tr("Passes"));
    queueTab = new PRenderQueueTab;
    connect(queueTab, &PRenderQueueTab::addJob, this, &PRenderDialog::addToQueue);
    pages->addWidget(queueTab);
    pageList->addItem(tr("Queue"));
    // The overload without arguments is meant here: it sends the jobs already selected in the
    // queue and does not add the current scene first.
    connect(queueTab, &PRenderQueueTab::addNetworkJob, this, qOverload<>(&PRenderDialog::addNetworkJob));
    networkTab = new PRenderNetworkTab;
    connect(networkTab, &PRenderNetworkTab::newConnection, this, &PRenderDialog::onNewConnection);
    pages->addWidget(networkTab);
    pageList->addItem(tr("Network"));
    for (int row = 0; row < pageList->count(); ++row)
        pageList->item(row)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

    actionButton = new QPushButton(tr("Render"));
    actionButton->setObjectName(QStringLiteral("actionButton"));
    // Connected after the button exists, since renderMode() writes the button's text without
    // testing the pointer.
    connect(mainTab, qOverload<int, int>(&PRenderMainTab::renderMode), this, &PRenderDialog::renderMode);

    auto *pageBox = new QVBoxLayout;
    pageBox->setContentsMargins(5, 5, 5, 5);
    pageBox->addWidget(pages);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(actionButton);
    pageBox->addLayout(buttonRow);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageList);
    outer->addLayout(pageBox);

    connect(actionButton, &QPushButton::clicked, this, &PRenderDialog::actionClicked);
    connect(pageList, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    connect(pageList, &QListWidget::currentRowChanged, this, &PRenderDialog::setCurrentWidget);
    // The list starts without a current row, so this emits currentRowChanged. That shows the first
    // page and lets setCurrentWidget() set the button text for the stored render mode.
    pageList->setCurrentRow(0);

    const QByteArray geometry = QSettings().value(QLatin1String(geometryKey)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

// Settings are written back first, then the keep-awake lock is let go, and last the child
// processes are waited for. The wait has to come after stopKeepAwake(), because the lock does not
// end while its input is open.
PRenderDialog::~PRenderDialog()
{
    if (hub->renderContext)
        hub->renderContext->turntableSettings.writeXml(hub->renderContext->generalApi);
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
    stopKeepAwake();
    // Deleted directly and not with deleteLater(), as nothing is left here that would use the
    // link.
    delete trayConnection.data();
    // A lock whose input was just closed ends at once; only one that hangs is killed.
    for (QProcess *process : findChildren<QProcess *>())
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(2000))
            process->kill();
}

// Null without a render context. The job belongs to that context and not to the dialog, so changes
// made through this pointer are seen by the pages as well and outlive the window.
orvRT_render_job *PRenderDialog::job() const
{
    return hub->renderContext ? hub->renderContext->renderJob : nullptr;
}

// Fills the fields a fresh job lacks and resets those that depend on the scene. Sizes and region
// edges are replaced when they are unset, while folder, time range, frame numbers and names are
// overwritten each time.
void PRenderDialog::prepareJob()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    if (hub->configuration)
        j->output_folder = hub->configuration->screenshot.toStdString();
    // One missing side replaces both, so a job of 1920 by 0 becomes 800 by 600 and not 1920 by
    // 600.
    if (j->width == 0 || j->height == 0) {
        j->width = 800;
        j->height = 600;
    }
    if (hub->timelineContext) {
        j->start_time = hub->timelineContext->startTime();
        j->end_time = hub->timelineContext->endTime();
    }
    // The three values belong together: frames 0 to 9 are ten frames, both ends included.
    j->frame_count = 10;
    j->first_frame = 0;
    j->last_frame = 9;
    // baseName() stops at the first dot, so a scene "car.v2.x" gives the pattern "car.%d.jpg". The
    // %d is where the frame number goes.
    j->frame_pattern = (QFileInfo(hub->fileName).baseName() + QStringLiteral(".%d.jpg")).toStdString();
    // A single negative edge marks the region as unset and replaces all four. The default keeps 20
    // pixels from each side of the view, not of the output: a view of 800 by 600 gives 20, 20,
    // 780, 580.
    if (j->region_left < 0 || j->region_top < 0 || j->region_right < 0 || j->region_bottom < 0) {
        j->region_left = 20;
        j->region_top = 20;
        j->region_right = hub->renderContext->width - 20;
        j->region_bottom = hub->renderContext->height - 20;
    }
    // The scene's path is stored first because numberedOutputName() builds the new name from
    // whatever output_file holds. Without this line the name would follow the previous output and
    // not the scene.
    j->output_file = hub->fileName.toStdString();
    j->output_file = numberedOutputName(true).toStdString();

    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    // The real-time view can raise these two qualities but not lower them. With 6 bounces in the
    // job, a view at 8 makes it 8 and a view at 4 leaves it at 6.
    if (api && api->get_realtime_settings(&settings, int(ORV_RT_SET_RAY_BOUNCES | ORV_RT_SET_SHADOW_QUALITY), 0)) {
        if (settings.ray_bounces > j->ray_bounces)
            j->ray_bounces = settings.ray_bounces;
        if (settings.shadow_quality > j->shadow_quality)
            j->shadow_quality = settings.shadow_quality;
    }
}

// ---- naming ---------------------------------------------------------------------------------

QString PRenderDialog::numberedName(const QString &outputFile, int imageFormat, int number)
{
    const QString base = QFileInfo(outputFile).fileName().section(QLatin1Char('.'), 0, 0);
    return base + QLatin1Char('.') + QString::number(number) + QLatin1String(imageFormatExtension(imageFormat));
}

// The search ignores case, so a name typed with the extension in capitals is left as it is and
// does not get a second one.
QString PRenderDialog::withFormatExtension(const QString &outputFile, int imageFormat)
{
    const QString extension = QLatin1String(imageFormatExtension(imageFormat));
    return outputFile.contains(extension, Qt::CaseInsensitive) ? outputFile : outputFile + extension;
}

// With advance the shared screenshot counter goes up before it is read, so a counter at 11 yields
// number 12. Without advance the current number is used again. The result is not stored: callers
// assign it to output_file themselves. Without a configuration the number is 0.
QString PRenderDialog::numberedOutputName(bool advance)
{
    orvRT_render_job *j = job();
    int number = 0;
    if (hub->configuration) {
        if (advance)
            ++hub->configuration->screenshot_number;
        number = hub->configuration->screenshot_number;
    }
    return j ? numberedName(QString::fromStdString(j->output_file), j->image_format, number) : QString();
}

// Needs a job, which validateJob() has tested before it calls this. The result is true in each
// case.
bool PRenderDialog::ensureOutputExtension()
{
    orvRT_render_job *j = job();
    j->output_file = withFormatExtension(QString::fromStdString(j->output_file), j->image_format).toStdString();
    return true;
}

QString PRenderDialog::freeJobFilePath(const QString &folder, const QString &fileName)
{
    QStringList queued;
    QFile list(joinPath(folder, QStringLiteral("q.ext")));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!list.atEnd()) {
            const QString line = QString::fromUtf8(list.readLine()).trimmed();
            if (line.startsWith(QLatin1String("name:")))
                queued << QDir::cleanPath(line.mid(5).trimmed());
        }
    }
    // A path counts as taken when it exists on disk or is listed. Both sides go through
    // cleanPath(), so "a//b" and "a/b" compare as the same path.
    auto taken = [&queued](const QString &path) {
        return QFileInfo::exists(path) || queued.contains(QDir::cleanPath(path));
    };
    // The first choice has no number and the search then starts at 2: with "car.ext" and
    // "car_2.ext" taken, the result is "car_3.ext". The file is not created here, so the name
    // stays free until someone writes it.
    QString path = joinPath(folder, fileName + QStringLiteral(".ext"));
    for (int n = 2; taken(path); ++n)
        path = joinPath(folder, fileName + QStringLiteral("_%1.ext").arg(n));
    return path;
}

// Relies on validateJob() having set output_file and outputPath. The job file's extension is added
// to the whole output name, so "car.12.jpg" leads to "car.12.jpg.ext", and outputPath's file name
// steps in when output_file is empty.
QString PRenderDialog::jobFileFor(const QString &sceneFolder)
{
    // Named after the output file: an animation's video name, not its frames folder.
    const orvRT_render_job *j = job();
    const QString outputFile = QFileInfo(QString::fromStdString(j->output_file)).fileName();
    return freeJobFilePath(sceneFolder, outputFile.isEmpty() ? QFileInfo(outputPath).fileName() : outputFile);
}

// Goes back to the scene's own name, so a name the user typed earlier is dropped. It also uses up
// one number of the screenshot counter.
void PRenderDialog::resetOutputName()
{
    orvRT_render_job *j = job();
    if (!j)
        return;
    j->output_file = hub->fileName.toStdString();
    j->output_file = numberedOutputName(true).toStdString();
    // The name edit is what the next render reads; it must show the new name.
    mainTab->advanceOutputNames();
}

// ---- validation -----------------------------------------------------------------------------

bool PRenderDialog::validateJob()
{
    orvRT_render_job *j = job();
    if (!j)
        return false;
    // A line edit reports that editing is finished when it loses the focus. Moving the focus to
    // the button therefore commits a half-typed value before the job is read below.
    actionButton->setFocus(Qt::OtherFocusReason);

    // An active environment plugin may still be in its editing mode, so it is told to stop before
    // the job is put together.
    if (hub->pluginContext) {
        for (PPlugin *plugin : hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true)) {
            if (!plugin->hasObject() || !plugin->isActive())
                continue;
            auto *environment = qobject_cast<PHDRPluginInterface *>(plugin->instance());
            if (environment && environment->isActive())
                environment->stopEditing();
        }
    }

    // These fields describe a single hand-off. They are cleared so that nothing from an earlier
    // use of the same job carries over; callers that need a job file set it on their own copy.
    j->job_file.clear();
    j->master_idle = false;
    j->settings_only = false;
    // Mode 3 sends the job to the network, so this machine's thread count does not apply and 0 is
    // stored instead.
    j->threads = mainTab->renderMode() == 3 ? 0 : hub->renderContext->renderThreadCount();

    // Must come before the extension and the path are worked out, as both start from output_file.
    mainTab->applyOutputName();
    const bool turntable = hub->renderContext->turntableSettings.vr_enabled;
    // An animation's output name is its video's: a still's extension does not belong on it.
    if (!j->animation || turntable)
        ensureOutputExtension();
    // This is the path of a still. The animation branch below replaces it with the video or the
    // frames folder.
    outputPath = joinPath(QString::fromStdString(j->output_folder), QString::fromStdString(j->output_file));

    // The turntable is tested before the animation flag and so takes precedence.
    // validateTurntable() also clears that flag, which makes the method end before the animation
    // checks further down.
    if (turntable) {
        if (!validateTurntable())
            return false;
    } else if (!j->animation) {
        const QString folder = QString::fromStdString(j->output_folder);
        if (!QDir().mkpath(folder)) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel"),
                                   tr("Cannot create output folder %1").arg(folder));
            return false;
        }
        // No is the default button, so pressing Enter without reading keeps the existing file.
        if (QFileInfo::exists(outputPath) &&
            PModalDialogs::message(QMessageBox::Warning, this, tr("Overwrite"),
                                   tr("%1 already exists.\nDo you want you to overwrite?").arg(outputPath),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::No)
            return false;
    } else {
        // The video is looked for first. If it is not there, outputPath becomes the frames folder,
        // so the question below names the thing that may be overwritten: with no "car.mp4" but an
        // existing "car_frames", it asks about the latter.
        outputPath = joinPath(mainTab->videoFolder(), mainTab->videoName());
        const QString framesFolder = mainTab->framesFolder();
        bool exists = QFileInfo::exists(outputPath);
        if (!exists) {
            exists = QFileInfo::exists(framesFolder);
            outputPath = QFileInfo(framesFolder).absoluteFilePath();
        }
        // Created only after the test for existence above. The other way round, the new folder
        // would itself count as existing output and the question would come up each time.
        if (!QDir().mkpath(framesFolder)) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                                   tr("Cannot create movie output folder: %1!").arg(framesFolder));
            return false;
        }
        if (exists &&
            PModalDialogs::message(QMessageBox::Warning, this, tr("Overwrite"),
                                   tr("%1 already exists.\nDo you want you to overwrite?").arg(outputPath),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::No)
            return false;
    }

    // Time and samples exclude each other, so choosing one sets the other limit to 0. In mode 0 a
    // missing time becomes 1.0; in mode 1 both sample fields get the page's value. Other modes
    // leave the job's limits alone.
    switch (qualityTab->mode()) {
    case 0:
        if (j->max_time <= 0.0f)
            j->max_time = 1.0f;
        j->max_samples = 0;
        break;
    case 1:
        j->max_samples = qualityTab->samples();
        j->samples = qualityTab->samples();
        j->max_time = 0.0f;
        break;
    default:
        break;
    }
    // A progressive job takes over the view's values as they are, lower ones included, whereas
    // prepareJob() can only raise them.
    if (j->progressive) {
        orvRT_settings settings{};
        orvRT_api *api = hub->renderContext->generalApi;
        if (api && api->get_realtime_settings(&settings,
                                              int(ORV_RT_SET_SHARP_SHADOWS | ORV_RT_SET_SHADOW_QUALITY |
                                                  ORV_RT_SET_RAY_BOUNCES),
                                              0)) {
            j->ray_bounces = settings.ray_bounces;
            j->sharp_shadows = settings.sharp_shadows != 0;
            j->shadow_quality = settings.shadow_quality;
        }
    }
    // Stills and turntables are complete here. What follows concerns animations alone.
    if (!j->animation)
        return true;

    if (hub->sceneModel)
        hub->sceneModel->saveActiveCameraAs();
    // From here on output_folder means the frames folder and no longer the image folder.
    // encodeMovie() depends on this: it looks for the frames in output_folder under frame_pattern.
    j->frame_pattern = mainTab->framePattern().toStdString();
    j->output_folder = mainTab->framesFolder().toStdString();
    j->video_file = joinPath(mainTab->videoFolder(), mainTab->videoName()).toStdString();
    j->video_format = mainTab->videoFormat();
    // The float formats are refused because the encoder would have to read the frames. An
    // animation that keeps its frames and makes no video may use them.
    if (j->create_video) {
        if (imageFormatIsFloat(j->image_format)) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                                   tr("You cannot use EXR or TIFF 32 for the frames when encoding a movie!"));
            return false;
        }
        return true;
    }
    // Reached when no video is wanted. Without kept frames either, the render would leave nothing
    // behind, so it is refused.
    if (j->save_frames)
        return true;
    PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                           tr("You have to choose to encode video, create frames or both!"));
    return false;
}

// ---- the actions ----------------------------------------------------------------------------

QString PRenderDialog::modeText(int mode)
{
    switch (mode) {
    case 1:
        return tr("Render in background");
    case 2:
        return tr("Add to queue");
    case 3:
        return tr("Send to network");
    default:
        return tr("Render");
    }
}

void PRenderDialog::setCurrentWidget(int index)
{
    // On the Queue page the button runs the queue instead of rendering.
    if (pages->widget(index) == queueTab)
        actionButton->setText(tr("&Process queue"));
    else
        actionButton->setText(modeText(mainTab->renderMode()));
}

// Network rendering cannot be combined with the maximum time quality. Going from mode 0 to 3 while
// that quality is set first shows "Send to network", then warns, and setRenderMode(0) calls this
// method again and puts "Render" back. Modes 0 to 2 make the time setting available again.
void PRenderDialog::renderMode(int mode, int oldMode)
{
    if (mode < 0 || mode > 3)
        return;
    actionButton->setText(modeText(mode));
    if (mode < 3) {
        qualityTab->setMaximumTimeEnabled(true);
        return;
    }
    if (qualityTab->mode() == 0) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Change Quality Settings"),
                               tr("The maximum time quality setting is not supported with network rendering.\n"
                                  "Please go to the quality tab and change it before using the \"send to network\" "
                                  "render mode."));
        // Signals the change again, which restores the button text of the old mode.
        mainTab->setRenderMode(oldMode);
        return;
    }
    qualityTab->setMaximumTimeEnabled(false);
}

void PRenderDialog::actionClicked()
{
    renderAction();
}

// The Queue page uses the same button, so it is handled first and returns before the turntable
// settings are written or a job is checked.
void PRenderDialog::renderAction()
{
    if (pages->currentWidget() == queueTab) {
        queueTab->processAction();
        return;
    }
    // Background, queued and command-line renders read the turntable settings from the scene.
    hub->renderContext->turntableSettings.writeXml(hub->renderContext->generalApi);
    switch (mainTab->renderMode()) {
    case 0:
        renderNow();
        break;
    case 1:
        renderInBackground();
        break;
    case 2:
        addToQueue();
        break;
    case 3:
        addNetworkJob(true);
        break;
    default:
        break;
    }
}

// Switches the window between normal use and a running render. The flag is set first because
// hiding and showing run the window's event handlers. The same call with false ends the render and
// carries out a deletion that was asked for meanwhile.
void PRenderDialog::renderingAction(bool on)
{
    rendering = on;
    // Qt applies a changed modality when a window is shown, so the window has to be hidden before
    // and shown after. This also runs hideEvent() and showEvent(), which turn the region display
    // off and on.
    hide();
    setWindowModality(on ? Qt::WindowModal : Qt::NonModal);
    show();
    setEnabled(!on);
    if (!on && deleteAfterRender) {
        // Deferred: the render's callers still run in this dialog and the wizard.
        hide();
        if (deleteAlongWith)
            deleteAlongWith->deleteLater();
        deleteLater();
    }
}

// During a render this just records the wish, and renderingAction(false) acts on it at the end.
// When nothing renders, that call is made right here, so both cases share one way out. The
// companion may be null.
void PRenderDialog::deleteWhenRendered(QObject *companion)
{
    deleteAfterRender = true;
    deleteAlongWith = companion;
    if (!rendering)
        renderingAction(false);
}

// Locks the window, keeps the machine awake, renders, and undoes both whether or not the render
// worked. The call does not return before the render ends. After a success the output name moves
// on, so "car.12" is followed by "car.13"; after a failure the name stays for another try.
bool PRenderDialog::renderNow()
{
    if (!validateJob())
        return false;
    job()->background = false;
    renderingAction(true);

    // Each 25 seconds timerEvent() checks that the keep-awake lock is still held and starts a new
    // one if its process has ended.
    keepAwakeTimer = new QTimer(this);
    keepAwakeTimer->setInterval(25000);
    connect(keepAwakeTimer, &QTimer::timeout, this, qOverload<>(&PRenderDialog::timerEvent));
    keepAwakeTimer->start();
    startKeepAwake();

    const PVRSettings &turntable = hub->renderContext->turntableSettings;
    bool ok = false;
    // Turntable type 6 is made from the scene's animation and goes through renderMovie(); the
    // other types go through renderVR(). The turntable test comes first because it outranks a
    // plain animation.
    if (turntable.vr_enabled && turntable.vrType != 6)
        ok = renderVR();
    else if (job()->animation || turntable.vr_enabled)
        ok = renderMovie();
    else
        ok = renderStill();

    // The timer goes before the lock. stopKeepAwake() leaves no lock behind, and a later timeout
    // would take that as a reason to start a new one.
    delete keepAwakeTimer;
    keepAwakeTimer = nullptr;
    stopKeepAwake();
    // Done before the result is looked at, so a failed render also gives the window back. If
    // deletion was requested it is merely scheduled here, and the lines below can still use the
    // pages.
    renderingAction(false);

    if (!ok)
        return false;
    job()->output_file = numberedOutputName(true).toStdString();
    mainTab->advanceOutputNames();
    return true;
}

// Relies on outputPath as validateJob() left it. The image is logged and added to the rendering
// library after a successful render, not before.
bool PRenderDialog::renderStill()
{
    if (!hub->sceneModel || !hub->sceneModel->renderImage(job()))
        return false;
    if (hub->logContext)
        hub->logContext->log(tr("Saved render to %1").arg(outputPath), LogEntry::Information,
                             QDateTime::currentDateTime());
    if (hub->renderingLibrary)
        hub->renderingLibrary->addOrUpdateFile(outputPath);
    return true;
}

// Has two routes: an animated turntable, which renders a changed copy of the job and exports its
// frames, and a plain animation, which renders the job itself and may encode a video. Both put the
// timeline back to 0 after the frames have moved it.
bool PRenderDialog::renderMovie()
{
    PVRSettings &turntable = hub->renderContext->turntableSettings;
    if (turntable.vr_enabled && turntable.vrType == 6) {
        // A copy: the frames go to a temporary folder in their own format, which the user's
        // animation settings must not take over.
        orvRT_render_job copy = *job();
        if (!turntable.fillAnimationRenderJob(copy)) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                                   tr("Could not create a folder for the turntable frames."));
            return false;
        }
        copy.turntable = true;
        const bool rendered = hub->sceneModel && hub->sceneModel->renderImage(&copy);
        job()->animation = false;
        if (hub->timelineContext)
            hub->timelineContext->setCurrentTime(0.0f);
        orvRT_api *api = hub->renderContext->generalApi;
        orvScene *scene = api ? api->get_scene() : nullptr;
        // A render that did not complete but has a save requested goes on to the export, so the
        // frames it has are used. Without that request there is nothing more to do.
        if (!rendered && !(scene && orv_save_requested(scene)))
            return false;
        // The export stands first in the condition so that it runs even when rendered is false.
        // The method still reports false in that case.
        return exportAnimationTurntable(copy) && rendered;
    }

    orvRT_render_job *j = job();
    // The video is made as soon as the last frame is written: the window does not wait
    // to be closed first.
    const bool waitedBefore = j->turntable;
    // This is set on the shared job and not on a copy, so the old value is put back right after
    // the render. Otherwise later renders would inherit it.
    if (j->create_video)
        j->turntable = true;
    const bool rendered = hub->sceneModel && hub->sceneModel->renderImage(j);
    j->turntable = waitedBefore;
    if (hub->timelineContext)
        hub->timelineContext->setCurrentTime(0.0f);
    orvRT_api *api = hub->renderContext->generalApi;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!rendered && !(scene && orv_save_requested(scene)))
        return false;
    // Without a video the frames are the result, so the render alone decides.
    if (!j->create_video)
        return rendered;
    // Encoding also runs for a render that was stopped with a save requested. The result is then
    // false even if the video was written, and renderNow() keeps the output name.
    const bool encoded = encodeMovie();
    return rendered && encoded;
}

// Copies the rendered frames into the export, then shows the widget notice and starts the upload
// if they apply. Only a failed copy makes the result false; the upload's outcome does not enter
// into it.
bool PRenderDialog::exportAnimationTurntable(const orvRT_render_job &rendered)
{
    PVRSettings &turntable = hub->renderContext->turntableSettings;
    bool widgetWritten = false;
    const QString frames = QString::fromUtf8(rendered.output_folder.c_str());
    if (!turntable.copyFrames(frames, &widgetWritten)) {
        PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                               tr("Could not write the PrismelVR export \"%1\" to %2.")
                                   .arg(turntable.name, QDir::toNativeSeparators(turntable.folder)));
        return false;
    }
    if (widgetWritten && turntable.iBooksShowDialog) {
        PVRIBooksWidgetDialog notice(turntable, this);
        PModalDialogs::exec(notice);
    }
    PVRFtp ftp(turntable, this);
    if (ftp.isConfigured())
        ftp.deploy();
    return true;
}

// Animates the scene for the turntable, renders a copy of the job into a temporary folder,
// restores the scene and then writes the export from those frames. Once the folder exists there is
// no early return, so the cleanup at the end is reached after failures too.
bool PRenderDialog::renderVR()
{
    PVRSettings &turntable = hub->renderContext->turntableSettings;
    QString frames;
    if (!turntable.makeTempFolder(&frames)) {
        PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                               tr("Could not create a folder for the turntable frames in %1.")
                                   .arg(QDir::toNativeSeparators(turntable.folder)));
        return false;
    }
    // Frame settings and folder are changed on the copy, so the user's own job keeps its values.
    orvRT_render_job copy = *job();
    if (hub->sceneModel) {
        // Called before the new animation is set up, so nothing from an earlier turntable is still
        // showing.
        hub->sceneModel->hideVrHelperNodes();
        hub->sceneModel->setVrAnimation(turntable.hFrames, turntable.vFrames, turntable.uAngleBegin,
                                        turntable.uAngleEnd, turntable.vAngleBegin, turntable.vAngleEnd);
    }
    const bool filled = turntable.fillRenderJob(copy, frames);
    // Nobody waits at the render window: the export follows at once.
    copy.turntable = true;
    // The conditions are tested from left to right, so nothing is rendered when the copy could not
    // be filled.
    const bool rendered = filled && hub->sceneModel && hub->sceneModel->renderImage(&copy);
    job()->animation = false;
    // The scene and the timeline are restored before the result is examined, which covers the
    // failed cases as well.
    removeTurntableAnimations();
    if (hub->timelineContext)
        hub->timelineContext->setCurrentTime(0.0f);

    // Stays false when the render itself fails. That case shows no message here, unlike a copy
    // that could not be filled or an export that could not be written.
    bool written = false;
    if (!filled) {
        PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                               tr("The PrismelVR export cannot be rendered: it needs a name, an output folder and "
                                  "a frame size."));
    } else if (rendered) {
        orvRT_settings colour{};
        orvRT_api *api = hub->renderContext->generalApi;
        if (api && api->get_realtime_settings(&colour, int(ORV_RT_SET_BACKGROUND), 0)) {
            // The record keeps blue, green, red.
            turntable.backgroundColor[0] = colour.background_colour[2];
            turntable.backgroundColor[1] = colour.background_colour[1];
            turntable.backgroundColor[2] = colour.background_colour[0];
        }
        // The export knows two kinds of image here: Png gives "png" and each other format gives
        // "jpg".
        turntable.imageExtension = job()->image_format == Png ? QStringLiteral("png") : QStringLiteral("jpg");
        // The present camera angles go into the export; without a camera context both are 0.
        const float azimuth = hub->cameraContext ? hub->cameraContext->azimuth() : 0.0f;
        const float inclination = hub->cameraContext ? hub->cameraContext->inclination() : 0.0f;
        bool widgetWritten = false;
        written = turntable.writeWebOutput(frames, true, azimuth, inclination, &widgetWritten, false, false);
        if (!written) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                                   tr("Could not write the PrismelVR export \"%1\" to %2.")
                                       .arg(turntable.name, QDir::toNativeSeparators(turntable.folder)));
        } else {
            if (hub->logContext)
                hub->logContext->log(tr("Saved PrismelVR export to %1")
                                         .arg(QDir(turntable.folder).filePath(turntable.name)),
                                     LogEntry::Information, QDateTime::currentDateTime());
            if (widgetWritten && turntable.iBooksShowDialog) {
                PVRIBooksWidgetDialog notice(turntable, this);
                PModalDialogs::exec(notice);
            }
            PVRFtp ftp(turntable, this);
            if (ftp.isConfigured())
                ftp.deploy();
        }
    }
    // The emptied folder goes too: its name is one of only a hundred.
    removeFilesInFolder(frames);
    return written;
}

// Undoes what renderVR() and fillTurntableCopy() set up in the scene. Without a scene model there
// is nothing to undo.
void PRenderDialog::removeTurntableAnimations()
{
    if (hub->sceneModel)
        hub->sceneModel->hideVrHelperNodes();
}

// Prepares a copy for a background or queued render. For types other than 6 it also animates the
// scene, so the caller has to call removeTurntableAnimations() afterwards, even when the result is
// false. For a background or queued job this must wait until the scene has been handed off.
bool PRenderDialog::fillTurntableCopy(orvRT_render_job &copy)
{
    PVRSettings &turntable = hub->renderContext->turntableSettings;
    if (turntable.vrType == 6)
        return turntable.fillAnimationRenderJob(copy);
    if (hub->sceneModel) {
        hub->sceneModel->hideVrHelperNodes();
        hub->sceneModel->setVrAnimation(turntable.hFrames, turntable.vFrames, turntable.uAngleBegin,
                                        turntable.uAngleEnd, turntable.vAngleBegin, turntable.vAngleEnd);
    }
    return turntable.fillRenderJob(copy);
}

// Renders the turntable without the user pressing the button. The Output page is selected and set
// to the turntable before renderNow(), because validateJob() reads its values from that page. The
// window is hidden again whatever the result.
bool PRenderDialog::renderVRNow()
{
    pageList->setCurrentRow(0);
    show();
    mainTab->selectVROutput();
    const bool ok = renderNow();
    hide();
    mainTab->advanceOutputNames();
    return ok;
}

void PRenderDialog::showVROutput()
{
    pageList->setCurrentRow(0);
    mainTab->selectVROutput();
    show();
}

void PRenderDialog::refreshVROutput()
{
    mainTab->refreshVROutput();
}

// Looks for the start page of an earlier export, which lies in a folder of its own name:
// "car.3.jpg" leads to "car.3/car.3.html" below the turntable folder. True means that nothing is
// in the way or that the user agreed to replace it.
bool PRenderDialog::confirmVROverwrite()
{
    const PVRSettings &turntable = hub->renderContext->turntableSettings;
    QString name = QFileInfo(QString::fromStdString(job()->output_file)).fileName();
    // The last occurrence is taken, and ".png" is tried only when ".jpg" is not found. Both are
    // four characters long, which is the count removed below.
    qsizetype at = name.lastIndexOf(QLatin1String(".jpg"), -1, Qt::CaseInsensitive);
    if (at < 0)
        at = name.lastIndexOf(QLatin1String(".png"), -1, Qt::CaseInsensitive);
    if (at >= 0)
        name.remove(at, 4);
    const QString page = QDir(turntable.folder).filePath(name) + QDir::separator() + name + QStringLiteral(".html");
    if (!QFileInfo::exists(page))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Prismel 4"), tr("Overwrite"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("%1 already exists.\nDo you want you to overwrite?").arg(name));
    box.button(QMessageBox::Yes)->setText(tr("Overwrite"));
    if (PModalDialogs::exec(box) == QMessageBox::No)
        return false;
    // Runs as soon as the user agrees, before the new frames are rendered.
    turntable.removeWebOutput();
    return true;
}

// Checks what a turntable needs: a name, consent to overwrite, angles and an output folder. Angles
// that are too wide are a question and not an error, while a missing name or folder stops the
// render.
bool PRenderDialog::validateTurntable()
{
    orvRT_render_job *j = job();
    const PVRSettings &turntable = hub->renderContext->turntableSettings;
    // Clearing this lets validateJob() return before its animation checks, so a turntable needs
    // neither a video nor kept frames.
    j->animation = false;
    if (turntable.name.simplified().isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Render"), tr("Please specify a name for PrismelVR."));
        return false;
    }
    if (!confirmVROverwrite())
        return false;
    // A turntable is rendered without a region. The page is told as well, so that its switch
    // matches the job.
    if (j->region_enabled) {
        j->region_enabled = false;
        regionTab->syncEnabled();
    }
    // The sign of the difference does not matter, and the small margins absorb float rounding.
    // From 0 to 360 gives -0.00001 and passes; from -180 to 200 gives 19.99999 and asks.
    auto tooWide = [](float begin, float end) { return std::fabs(end - begin) - 360.00001f > 0.00001f; };
    if (tooWide(turntable.uAngleBegin, turntable.uAngleEnd) &&
        PModalDialogs::message(QMessageBox::Warning, this, QStringLiteral("Prismel 4"),
                               tr("The delta between the horizontal angles is larger than 360.0 degrees.\nDo you "
                                  "wish to continue?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::No)
        return false;
    if (tooWide(turntable.vAngleBegin, turntable.vAngleEnd) &&
        PModalDialogs::message(QMessageBox::Warning, this, QStringLiteral("Prismel 4"),
                               tr("The delta between the vertical angles is larger than 360.0 degrees.\nDo you "
                                  "wish to continue?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::No)
        return false;
    if (!QFileInfo(turntable.folder).isDir()) {
        if (PModalDialogs::message(QMessageBox::Warning, this, QStringLiteral("Prismel 4"),
                                   tr("The output folder does not exist.\nDo you wish to create the output folder at "
                                      "\"%1?\"")
                                       .arg(turntable.folder),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::No)
            return false;
        if (!QDir().mkpath(turntable.folder)) {
            PModalDialogs::message(QMessageBox::Warning, this, QStringLiteral("Prismel 4"),
                                   tr("Unable to create the output folder."));
            return false;
        }
    }
    return true;
}

// Runs after the frames are on disk and reads their folder and pattern from the job as
// validateJob() left them. It prepares the encoder's command line, runs it in a dialog, checks the
// file and then tidies up. The temporary folder goes in each case where one was made.
bool PRenderDialog::encodeMovie()
{
    orvRT_render_job *j = job();
    const QString videoFolder = mainTab->videoFolder();
    QString encoder, tempFolder, error;
    QStringList arguments;
    // The last four arguments are results. When the preparation does not end with VideoReady,
    // error holds the text to show and the encoder is not started.
    const int prepared = prepareVideoEncoding(
        videoFolder, mainTab->videoName(), QCoreApplication::applicationDirPath(),
        QStringLiteral("prismel%1-video-files").arg(4), QString::fromUtf8(j->output_folder.c_str()),
        QString::fromUtf8(j->frame_pattern.c_str()), float(mainTab->timelineFps()),
        PVideoFormat(mainTab->videoFormat()), encoder, arguments, tempFolder, error);

    bool written = false;
    if (prepared != VideoReady) {
        PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"), error);
    } else {
        PRenderMovieDialog dialog(encoder, arguments, this);
        // A failed or cancelled encoder has told the user itself.
        const bool accepted = PModalDialogs::exec(dialog) == QDialog::Accepted;
        // An encoder may end with 0 and still leave nothing behind.
        const QFileInfo video(arguments.last());
        written = accepted && video.isFile() && video.size() > 0;
        if (accepted && !written) {
            PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                                   tr("The video encoder wrote no video to %1.")
                                       .arg(QDir::toNativeSeparators(video.absoluteFilePath())));
        } else if (written) {
            const QString shown = QDir::toNativeSeparators(videoFolder);
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Prismel 4"), tr("Saved movie to %1").arg(shown),
                            QMessageBox::Ok, this);
            // The added button is not a standard one and has no fixed result value, so the test
            // below treats everything other than Ok as a wish to open the folder.
            box.addButton(tr("Open directory"), QMessageBox::RejectRole);
            if (PModalDialogs::exec(box) != QMessageBox::Ok)
                QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(videoFolder).absolutePath()));
        }
    }
    if (!tempFolder.isEmpty())
        removeFolderAndFiles({}, tempFolder);
    // The frames go only once the video holds them.
    if (written && !j->save_frames)
        removeJobFrames(*j);
    return written;
}

// Blocks the caller until the engine is idle, by asking it each pollMs milliseconds inside a local
// event loop. After five minutes it logs a warning and gives up. It has no result, so a caller
// that needs certainty must check for itself, as addToQueue() does. User input is held back
// meanwhile, so no click can start a second render.
void PRenderDialog::waitWhileBusy(int pollMs)
{
    orvRT_api *api = hub->renderContext->generalApi;
    if (!api)
        return;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!api->is_busy())
            loop.quit();
        else if (waited.elapsed() > busyTimeoutMs) {
            hub->logContext->log(tr("The render engine is still busy handing off the job"), LogEntry::Warning,
                                 QDateTime::currentDateTime());
            loop.quit();
        }
    });
    // An idle engine needs no waiting. Without this test the loop would run for at least one poll
    // interval.
    if (!api->is_busy())
        return;
    poll.start();
    // The dialog stays responsive while the engine writes the job file.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Writes the scene and the job to a file for a separate process and returns without waiting for
// the image. All changes for the hand-off are made on a copy, so the user's job is not turned into
// a background job.
void PRenderDialog::renderInBackground()
{
    if (!validateJob())
        return;
    orvRT_render_job copy = *job();
    const bool turntable = hub->renderContext->turntableSettings.vr_enabled;
    if (turntable && !fillTurntableCopy(copy)) {
        // The failed call may already have animated the scene, so that is undone before the
        // message appears.
        removeTurntableAnimations();
        PModalDialogs::message(QMessageBox::Critical, this, QStringLiteral("Prismel 4"),
                               tr("The PrismelVR export cannot be rendered: it needs a name, an output folder and "
                                  "a frame size."));
        return;
    }
    copy.background = true;
    const QString sceneFolder = hub->configuration ? hub->configuration->scene : QString();
    // The job file goes there; without the folder no child would ever start.
    QDir().mkpath(sceneFolder);
    copy.job_file = jobFileFor(sceneFolder).toStdString();
    // The Queue page learns of the file before the engine gets the job, so it already knows the
    // file when it appears.
    PRenderQueueTab::noteBackgroundJobFile(QString::fromStdString(copy.job_file));
    // The child makes the video once its last frame is written, not once its window closes.
    if (copy.animation && copy.create_video)
        copy.turntable = true;

    hub->renderContext->setPaused(true);

    // A file written after this moment is the child's new image, not the one to replace.
    const QDateTime handOffStart = QDateTime::currentDateTime();
    const bool handedOff = hub->sceneModel && hub->sceneModel->renderImage(&copy);
    // The hand-off goes on after renderImage() has returned. The turntable's animation must still
    // be in the scene while it is written, so it is removed after this wait and not before.
    if (handedOff)
        waitWhileBusy(50);
    if (turntable)
        removeTurntableAnimations();

    // Without a child nothing replaces the old image: it stays.
    orvRT_api *api = hub->renderContext->generalApi;
    orvScene *scene = api ? api->get_scene() : nullptr;
    // The old image is removed only if it dates from before the hand-off. With a hand-off at
    // 10:05, a file from 10:00 goes, while one written by the child at 10:06 stays.
    const QFileInfo output(outputPath);
    // A turntable writes its export elsewhere; a file of that name here is no output of it
    // and nobody agreed to replace it.
    if (handedOff && !turntable && !(scene && orv_save_requested(scene)) && output.exists() &&
        output.lastModified() < handOffStart)
        QFile::remove(outputPath);

    job()->output_file = numberedOutputName(true).toStdString();
    mainTab->advanceOutputNames();
}

// Writes the scene and its job to a file in the scene folder and lets the Queue page read it in.
// The result is true only if that file exists afterwards, and addNetworkJob() relies on this
// before it sends the new job.
bool PRenderDialog::addToQueue()
{
    if (!validateJob())
        return false;
    orvRT_render_job copy = *job();
    copy.background = false;
    const QString sceneFolder = hub->configuration ? hub->configuration->scene : QString();
    const QString queueFile = QDir(sceneFolder).filePath(QStringLiteral("q.xml"));
    const QString failure = tr("Failed to update the queue.\nPlease make sure there is write permissions to\n%1")
                                .arg(QDir::toNativeSeparators(queueFile));
    // A queue file that cannot be written is reported before the scene is touched. One that does
    // not exist yet is no obstacle.
    const QFileInfo queueInfo(queueFile);
    if (queueInfo.exists() && !queueInfo.isWritable()) {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Failed add to queue"), failure);
        return false;
    }
    // Stays in force until restoreOverrideCursor() below. A return added in between would leave
    // the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDir().mkpath(sceneFolder);
    copy.job_file = jobFileFor(sceneFolder).toStdString();
    // The scene's preview, which the job file carries for the Queue page.
    emit saveIconData();
    orvRT_api *api = hub->renderContext->generalApi;
    // Read before the hand-off, which may change it, so the end of the method can restore it.
    const bool wasPaused = api && api->is_paused();
    const bool turntable = hub->renderContext->turntableSettings.vr_enabled;
    // Jobs other than turntables need no filling and count as filled, so the message about name,
    // folder and frame size can appear for turntables alone.
    bool filled = !turntable || fillTurntableCopy(copy);
    // The engine may still be busy with an earlier hand-off, so the new one waits for it. A second
    // wait follows after the job has been taken.
    waitWhileBusy(100);
    copy.queue = true;
    bool handedOff = filled && hub->sceneModel && hub->sceneModel->renderImage(&copy);
    if (handedOff) {
        waitWhileBusy(100);
        // The render thread writes the job file after the hand-off was taken; a write that
        // failed only shows in the log, so the file itself is the proof.
        handedOff = QFileInfo::exists(QString::fromStdString(copy.job_file));
    }
    QApplication::restoreOverrideCursor();
    job()->queue = false;
    if (handedOff) {
        // The list and the output name move on after success only, so a failed attempt can be
        // repeated under the same name.
        queueTab->refreshList(true);
        job()->output_file = numberedOutputName(true).toStdString();
        mainTab->advanceOutputNames();
    } else if (!filled) {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Failed add to queue"),
                               tr("The PrismelVR export cannot be rendered: it needs a name, an output folder and "
                                  "a frame size."));
    } else {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Failed add to queue"), failure);
    }
    // Comes after the second wait, when the scene has been written with its animation.
    if (turntable)
        removeTurntableAnimations();
    // Writing the job file may have paused the real-time view; it goes back to how it was.
    if (api) {
        if (wasPaused) {
            api->sync();
            api->pause(true, false);
        } else {
            api->pause(false, false);
            api->sync();
        }
    }
    return handedOff;
}

// ---- the network queue ----------------------------------------------------------------------

void PRenderDialog::addNetworkJob()
{
    // False sends the jobs selected on the Queue page and leaves the current scene out.
    addNetworkJob(false);
}

// Makes sure there is a live link to the network queue, adds the current scene if asked to, and
// sends the selected jobs in one packet. Each step that fails ends the method, and jobs stay in
// the local queue until they have been sent.
void PRenderDialog::addNetworkJob(bool addAndSendCurrent)
{
    if (qualityTab->mode() == 0) {
        PModalDialogs::message(QMessageBox::Warning, this, QStringLiteral("Prismel 4"),
                               tr("Maximum time quality setting cannot be used with network rendering.\n"
                                  "Please select another quality mode."));
        return;
    }
    if (!trayConnection || trayConnection->state() != LocalConnection::Connected) {
        // A link that never connected or was lost is not used again.
        if (trayConnection) {
            // Cutting the signals first keeps onTrayDisconnected() from reporting the end of a
            // link that is being replaced on purpose.
            trayConnection->disconnect(this);
            trayConnection->deleteLater();
        }
        trayConnection = nullptr;
        auto *connection = new LocalConnection;
        PQueueProgressDialog dialog(connection, PRenderNetworkTab::findQueueExecutable(), this);
        if (!dialog.connectToQueue()) {
            if (LocalConnection *failed = dialog.connection())
                failed->deleteLater();
            networkTab->setConnection(nullptr);
            return;
        }
        // The dialog is asked for the connection again, and a null one is treated like a failed
        // attempt.
        trayConnection = dialog.connection();
        if (!trayConnection) {
            networkTab->setConnection(nullptr);
            return;
        }
        connect(trayConnection, &LocalConnection::disconnected, this, &PRenderDialog::onTrayDisconnected);
        networkTab->setConnection(trayConnection);
    }
    if (addAndSendCurrent) {
        if (!addToQueue())
            return;
        // The jobs to send are read from the selection, so the job just added has to be selected
        // first or it would not be sent.
        queueTab->selectLastJob();
    }
    const QList<QueueJobExtended> jobs = queueTab->networkJobsFromSelection();
    if (jobs.isEmpty())
        return;
    auto *packet = new XMLPacket(27);
    QVariantList list;
    for (const QueueJobExtended &description : jobs)
        list << QVariant::fromValue(description);
    (*packet)[QStringLiteral("jobs")] = list;
    (*packet)[QStringLiteral("extendedJob")] = true;
    PQueueProgressDialog dialog(trayConnection, PRenderNetworkTab::findQueueExecutable(), this);
    // Jobs leave the local queue only after they were sent, so a failed or cancelled transfer can
    // be tried again.
    if (dialog.sendJob(packet)) {
        queueTab->removeSelectedJobs();
        queueTab->refreshList(false);
    }
}

// Takes over a link made on the Network page and lets go of the previous one if it is a different
// object. Null just drops the old link. The same connection may arrive again without being
// deleted.
void PRenderDialog::onNewConnection(LocalConnection *conn)
{
    if (trayConnection && trayConnection != conn) {
        trayConnection->disconnect(this);
        trayConnection->deleteLater();
    }
    trayConnection = conn;
    if (!conn)
        return;
    // Unique: the Network page may hand over a connection this dialog already follows.
    connect(conn, &LocalConnection::disconnected, this, &PRenderDialog::onTrayDisconnected, Qt::UniqueConnection);
    mainTab->setSendToNetworkEnabled(true);
    queueTab->setSendToNetworkEnabled(true);
}

void PRenderDialog::onTrayDisconnected(LocalConnection *conn)
{
    // A link this dialog has already let go of may still report its end.
    if (conn != trayConnection)
        return;
    showTrayMessage(QStringLiteral("Prismel"), tr("Network Queue went offline"), 1, 10000);
    // Deleted later: the connection is still inside the signal that brought us here.
    if (trayConnection)
        trayConnection->deleteLater();
    trayConnection = nullptr;
    // The Network page is told after the pointer has been cleared, so both agree that there is no
    // link.
    networkTab->setConnection(nullptr);
}

// ---- keeping the machine awake --------------------------------------------------------------

void PRenderDialog::timerEvent()
{
    if (!inhibitor)
        startKeepAwake();
}

// systemd-inhibit holds its lock for as long as the command it runs. That command is "cat", which
// waits on the pipe to this process, so the lock also ends when the application does. Calling this
// while a lock is held changes nothing.
void PRenderDialog::startKeepAwake()
{
    if (inhibitor)
        return;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemd-inhibit"));
    if (program.isEmpty()) {
        if (hub->logContext)
            hub->logContext->log(tr("No systemd-inhibit: the system may sleep while rendering"),
                                 LogEntry::Warning, QDateTime::currentDateTime());
        return;
    }
    inhibitor = new QProcess(this);
    inhibitor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    inhibitor->setStandardOutputFile(QProcess::nullDevice());
    // The handlers compare with this pointer because an old process can end after a new lock was
    // started. They then delete the old process and leave the new one in place.
    QProcess *started = inhibitor;
    // The lock lasts as long as its child reads our open standard input.
    connect(inhibitor, &QProcess::finished, this, [this, started] {
        if (inhibitor == started)
            inhibitor = nullptr;
        started->deleteLater();
    });
    // QProcess does not emit finished() for a program that failed to start, so that case is tidied
    // up here. Other errors are left to the handler above, which avoids handling the same process
    // twice.
    connect(inhibitor, &QProcess::errorOccurred, this, [this, started](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (inhibitor == started)
            inhibitor = nullptr;
        started->deleteLater();
    });
    inhibitor->start(program, {QStringLiteral("--what=idle:sleep"), QStringLiteral("--who=Prismel 4"),
                               QStringLiteral("--why=Rendering"), QStringLiteral("cat")});
}

// Closing the input makes "cat" see the end of its input and exit, and the lock goes with it. The
// member is cleared at once, so a new render can take a new lock while the old process is still
// ending; its finished() handler then deletes it.
void PRenderDialog::stopKeepAwake()
{
    if (!inhibitor)
        return;
    QProcess *ending = inhibitor;
    inhibitor = nullptr;
    // The lock ends with its child; one that lingers ends with the dialog, its parent.
    ending->closeWriteChannel();
}

// ---- showing and closing --------------------------------------------------------------------

void PRenderDialog::closeEvent(QCloseEvent *event)
{
    // A running render uses the window and its pages, so closing is refused until
    // renderingAction(false) has cleared the flag.
    if (rendering) {
        event->ignore();
        return;
    }
    hide();
    event->accept();
}

// The region is displayed only while the window is visible. Showing takes the state from the job,
// and hideEvent() turns the display off without changing the job, so the setting is back the next
// time.
void PRenderDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (job())
        regionTab->emitRegion(job()->region_enabled);
    // The turntable settings can change while the window is hidden, so the page is brought up to
    // date each time it appears.
    mainTab->refreshVROutput();
}

void PRenderDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    regionTab->emitRegion(false);
}

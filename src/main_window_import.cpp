// The main window's import: the one entry every import runs through (file import, drops,
// command line, the batch import test and the live link). It starts the import manager,
// shows the progress dialog while the worker holds the engine, reports failures and then
// brings the scene model, the material template and the timeline up to date.
#include "main_window.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "import/PImportDialog.h"
#include "import/PImportProgressDialog.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "timeline/PTimelineContext.h"

#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <orv/core.h>
#include <orv/file.h>
#include <orv/image.h>
#include <orv/message.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Clears the hub's import flag on every way out of an import.
struct ClearImportFlag
{
    PContext *hub;
    ~ClearImportFlag() { hub->sceneOpening = false; }
};

// Keeps the environment image loaded while the import may clear the scene around it.
class EnvironmentImageLock
{
public:
    explicit EnvironmentImageLock(orvRT_api *api)
    {
        scene = api ? api->get_scene() : nullptr;
        const char *image = api ? api->get_environment_image() : nullptr;
        if (scene && image && *image) {
            name = image;
            locked = orv_image_lock(scene, name.constData()) == 0;
        }
    }
    ~EnvironmentImageLock() { release(); }
    void release()
    {
        if (locked)
            orv_image_unlock(scene, name.constData());
        locked = false;
    }

private:
    orvScene *scene = nullptr;
    QByteArray name;
    bool locked = false;
};

// Runs the event loop until the worker has let go of the engine and the scene. It always
// ends: the converter is gone or ending, and the parser then sees the end of its stream.
// whileWaiting runs at every poll.
void waitForWorker(const PImport_parm &parameters, const std::function<void()> &whileWaiting = {})
{
    if (!parameters.busy.load(std::memory_order_acquire))
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!parameters.busy.load(std::memory_order_acquire))
            loop.quit();
        else if (whileWaiting)
            whileWaiting();
    });
    poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

bool PMainWindow::runImportDialog(PImport_parm &parameters)
{
    PImportDialog dialog(hub, parameters, freshScene, this);
    return PModalDialogs::exec(dialog) == 1;
}

bool PMainWindow::import(PImport_parm &parameters)
{
    if (const ImportSteps &steps = importSteps(); steps.run)
        return steps.run(parameters);

    hub->sceneOpening = true;
    ClearImportFlag clearImportFlag{hub};
    lastImportError.clear();
    const bool wasFresh = freshScene;
    orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvImport_manager *manager = hub->importManager;
    const QString path = QString::fromUtf8(parameters.path ? parameters.path : "");
    const QString errorTitle = tr("Prismel %1 Import Error").arg(4);

    EnvironmentImageLock environment(api);
    if (!api || !manager || !manager->startImport(parameters)) {
        // Nothing was started that would clear it.
        parameters.busy.store(false, std::memory_order_release);
        lastImportError = tr("Unknown file format");
        if (!suppressMessages)
            PModalDialogs::message(QMessageBox::Critical, this, errorTitle, lastImportError);
        return false;
    }

    hub->selection->clear(true);
    auto progress = std::make_unique<PImportProgressDialog>(api, this);
    PModalDialogs::exec(*progress);
    environment.release();

    const bool cancelled = progress->cancelled();
    QString error;
    bool failed = false;
    if (cancelled) {
        api->stop_request();
        // The link's worker blocks in a read of the socket until it is closed.
        if (parameters.live_link)
            manager->closeLiveLink();
        manager->cancel();
        // The worker may still hold the scene: the model is rebuilt only once it is done.
        progress->label()->setText(tr("Cancelling import"));
        progress->cancelButton()->setEnabled(false);
        progress->show();
        // Closed again while waiting: a link still waiting for its peer may have opened its
        // socket after the first close.
        std::function<void()> closeAgain;
        if (parameters.live_link)
            closeAgain = [manager] { manager->closeLiveLink(); };
        waitForWorker(parameters, closeAgain);
        api->stop_request_clear();
    } else {
        // The dialog closes when the render API is idle; the worker clears its own flag last.
        waitForWorker(parameters);
        failed = manager->errorText(error);
        if (failed && error.isEmpty())
            error = tr("Unknown error");
        if (!failed) {
            orvRT_settings settings{};
            settings.import_transform = parameters.placement;
            api->set_realtime_settings(&settings, int(ORV_RT_SET_IMPORT_TRANSFORM), 0);
            api->modified_flag(false, true);
            if (manager->storedImageGamma() > 0.0f) {
                orvRT_settings display{};
                if (api->get_realtime_settings(&display, int(ORV_RT_SET_DISPLAY), 0)) {
                    display.gamma = manager->storedImageGamma();
                    api->set_realtime_settings(&display, int(ORV_RT_SET_DISPLAY), 0);
                }
            }
            if (manager->storedImageWidth() > 0 && manager->storedImageHeight() > 0)
                setResolution(manager->storedImageWidth(), manager->storedImageHeight(), false);
            freshScene = false;
        }
    }
    progress.reset();

    // Rebuilt after every started import, failed ones too: the worker may have cleared the
    // scene, and the tree must never hold nodes whose engine items are gone.
    PSceneModel *model = hub->sceneModel;
    int before = -1;
    if (model->topNodes.size() == 1)
        before = int(model->topNodes.front()->children.size());
    model->rebuild();
    PNode *root = model->topNodes.empty() ? nullptr : model->topNodes.front();
    if (root && !root->children.empty()) {
        orvMatrix identity;
        identity.make_identity();
        model->transformNode(root, identity, false);
    }
    if (PNode *camera = model->activeCameraNode(); camera && hub->cameraContext)
        hub->cameraContext->saveCameraAs(camera->name);

    PMaterialTemplateManager *templates = hub->materialTemplateManager;
    if (!failed && manager->usesMaterialTemplate() && templates && templates->current) {
        if (before < 0) {
            model->applyMaterialMapping(nullptr, *templates->current, false);
        } else if (root) {
            // Only the models this import added: those after the ones that were there.
            const std::vector<PNode *> added(root->children.begin() + qMin<std::size_t>(before, root->children.size()),
                                             root->children.end());
            for (PNode *child : added)
                model->applyMaterialMapping(child, *templates->current, false);
        }
    }
    emit hub->sceneUpdated();

    if (failed) {
        lastImportError = error;
        // A box would hold the live link closed until someone comes by to press OK: its
        // failures go to the log, and the link listens on.
        if (parameters.live_link)
            orv_warning("%s: %s\n", qPrintable(errorTitle), qPrintable(error));
        else if (!suppressMessages)
            PModalDialogs::message(QMessageBox::Critical, this, errorTitle, error);
        return false;
    }
    if (QFileInfo(path).suffix().toLower() == QLatin1String("bip") && hub->pendingSceneName && wasFresh) {
        hub->setFileName(path);
        hub->pendingSceneName = false;
    }
    return true;
}

bool PMainWindow::importLiveLink()
{
    PImport_parm &record = *hub->liveLinkParameters;
    record.path = "link.bip";
    record.live_link = true;
    record.merge_flag1 = false;
    record.merge_flag2 = false;
    record.import_cameras = true;
    record.retain_materials = true;
    record.keep_parts = false;
    record.size_mode = PImport_parm::KeepOriginal;
    const bool fresh = freshScene;
    record.add_to_scene = !fresh;
    record.update_geometry = !fresh;
    record.center = fresh;
    record.snap_to_ground = fresh;
    record.adjust_camera = fresh;
    record.adjust_environment = fresh;

    if (orvRT_api *api = hub->renderContext->generalApi; api && api->get_scene()) {
        orv_progress_set(api->get_scene(), 0.0f);
        orv_mode_set(api->get_scene(), "Connected. Receiving Data.");
    }
    PTimelineContext *timeline = hub->timelineContext;
    const bool wasPlaying = timeline && timeline->playing;
    if (wasPlaying)
        timeline->stopPlayback();
    const bool imported = import(record);
    if (wasPlaying)
        timeline->beginPlayback();
    freshScene = false;
    // As after any import: the model is there, the welcome bubble has said its piece.
    if (imported)
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
    return imported;
}

int PMainWindow::perform_test(int)
{
    orv_note("Importing files from current directory\n");
    std::vector<char> names(65536);
    const int count = orv_directory_files(".", names.data(), int(names.size()));
    if (count < 1)
        return -1;
    FILE *report = std::fopen("report1.txt", "w");
    if (!report)
        orv_warning("Could not generate report1.txt\n");
    // Nobody sits at a batch: a failure goes to the report and the log, never into a box
    // that waits for a click.
    const bool wasSuppressed = suppressMessages;
    suppressMessages = true;
    const char *name = names.data();
    for (int i = 0; i < count; ++i, name += std::strlen(name) + 1) {
        // The report of an earlier run is listed with the models, but is none.
        if (std::strcmp(name, "report1.txt") == 0)
            continue;
        PImport_parm parameters;
        parameters.setDefaults();
        parameters.path = name;
        parameters.placement.make_identity();
        parameters.size_mode = PImport_parm::Automatic;
        if (import(parameters)) {
            if (report)
                std::fprintf(report, "Imported file \"%s\" with %d triangles\n", name, hub->sceneModel->triangleTotal);
        } else {
            // The reason the box would have given, on one line of the report.
            const QString reason = lastImportError.isEmpty() ? tr("Unknown error") : lastImportError;
            QStringList lines;
            for (const QString &line : reason.split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty())
                    lines << line.trimmed();
            const QByteArray oneLine = lines.join(QLatin1Char(' ')).toUtf8();
            orv_warning("Failed importing file \"%s\": %s\n", name, reason.toUtf8().constData());
            // The engine's warnings stay out of the program's log: the reason goes there too.
            qWarning().noquote() << QStringLiteral("Failed importing file \"%1\": %2").arg(QString::fromUtf8(name), reason);
            if (report)
                std::fprintf(report, "Failed Importing file \"%s\": %s\n", name, oneLine.constData());
        }
    }
    suppressMessages = wasSuppressed;
    if (report)
        std::fclose(report);
    return 0;
}

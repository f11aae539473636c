// The main window's scene saving: Save and Save as, numbered revisions beside the scene file
// with their pruning, the preview icon, the progress of the engine's write, and reverting to
// an earlier revision through the revision manager.
#include "main_window.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PRevisionManager.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "qt_helpers.h"
#include "realtime/PCentralWidget.h"
#include "render/PRenderDialog.h"

#include <orv/orvrender.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>

#include <sys/stat.h>

namespace {

const QString untitledScene = QStringLiteral("untitled.bip");

bool hasSceneName(const QString &name)
{
    return !name.isEmpty() && name != untitledScene;
}

// The file at a path as the file system knows it, to tell a replaced file from the old one.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 seconds = 0, nanoseconds = 0;
    qint64 size = 0;

    static FileIdentity of(const QString &path)
    {
        FileIdentity id;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return id;
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.seconds = st.st_mtim.tv_sec;
        id.nanoseconds = st.st_mtim.tv_nsec;
        id.size = st.st_size;
        return id;
    }
    bool operator==(const FileIdentity &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && seconds == o.seconds &&
               nanoseconds == o.nanoseconds && size == o.size;
    }
};

// False only when the engine is known to have no render thread left to run its commands.
bool renderThreadRuns(orvRT_api *api)
{
    auto *local = dynamic_cast<orvRT_local_api *>(api);
    if (!local)
        return true;
    orvRT_renderer *renderer = local->realtime_renderer();
    return renderer && renderer->threads_running.load(std::memory_order_acquire) != 0;
}

} // namespace

bool PMainWindow::setSceneIcon(PContext *hub, const QByteArray &png)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!scene || png.isEmpty())
        return false;
    const QByteArray data = QByteArray("0") + png;
    return orv_icon_set(scene, reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) == 0;
}

void PMainWindow::setIconData()
{
    if (!centralView_)
        return;
    const int compression = hub->configuration->screenshot_compression;
    hub->configuration->screenshot_compression = 70;
    QByteArray png;
    const bool grabbed = centralView_->grabFrame(png, QSize(256, 256), "PNG");
    hub->configuration->screenshot_compression = compression;
    // A failed grab keeps the icon the scene had.
    if (grabbed)
        setSceneIcon(hub, png);
}

void PMainWindow::saveEnvironmentPluginImages()
{
    PPluginContext *plugins = hub->pluginContext;
    orvRT_api *api = hub->renderContext->generalApi;
    if (!plugins)
        return;
    for (PPlugin *plugin : plugins->pluginsOfType(15, true)) {
        if (plugin->pluginType() != PPluginTypeEnvironment || !plugin->hasObject())
            continue;
        auto *editor = qobject_cast<PHDRPluginInterface *>(plugin->instance());
        QString name;
        if (!editor || !editor->saveImage(&name) || name.isEmpty() || !api)
            continue;
        QByteArray latin1 = name.toLatin1();
        orvRT_settings settings{};
        settings.hdri_data = latin1.data();
        api->set_realtime_settings(&settings, int(ORV_RT_SET_HDRI_DATA), 0);
    }
}

bool PMainWindow::saveFile(bool makeRevision)
{
    saveEnvironmentPluginImages();
    if (hub->pluginContext)
        hub->pluginContext->storePluginSettings();
    if (hasSceneName(hub->fileName))
        return saveScene(hub->fileName, true, makeRevision);
    return saveSceneAs();
}

void PMainWindow::saveasFile()
{
    saveSceneAs();
}

bool PMainWindow::saveSceneAs()
{
    // As the open dialog does: without a folder of its own the dialog starts in the scenes folder.
    if (hub->configuration->last_open.isEmpty() || !QFileInfo(hub->configuration->last_open).isDir())
        hub->configuration->last_open = hub->configuration->scene;
    const QString chosen = PModalDialogs::getSaveFileName(this, tr("Save BIP file as"), hub->configuration->last_open,
                                                          tr("BIP files (*.bip)"));
    if (chosen.isEmpty())
        return false;
    hub->configuration->last_open = QFileInfo(chosen).absolutePath();
    const QString previous = hub->fileName;
    hub->setFileName(chosen);
    if (!saveScene(chosen, true, true)) {
        // Nothing was written under the new name: the scene keeps the one it had.
        hub->setFileName(previous);
        return false;
    }
    addRecentFile(chosen);
    adjustTitle();
    // The next render's output is named after the scene's new name.
    if (renderDialog)
        renderDialog->resetOutputName();
    return true;
}

bool PMainWindow::saveScene(const QString &path, bool prune, bool makeRevision)
{
    return saveSceneFile(hub, this, path, prune, makeRevision, !suppressSavePluginEvent,
                         [this] { setIconData(); });
}

bool PMainWindow::saveSceneFile(PContext *hub, QWidget *parent, const QString &path, bool prune, bool makeRevision,
                                bool notifyPlugins, const std::function<void()> &refreshPreview)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!api || !hub->sceneModel || path.isEmpty())
        return false;
    PConfigurationContext *configuration = hub->configuration;
    if (configuration)
        configuration->save();
    if (makeRevision && refreshPreview)
        refreshPreview();
    PRenderContext *render = hub->renderContext;
    const bool performance = render->performanceMode;
    if (performance)
        render->setPerformanceMode(false);

    int next = sceneRevisionCounter(api);
    if (makeRevision && configuration && configuration->enable_backup_versions && QFileInfo(path).isFile()) {
        QString revision = path + QLatin1Char('.') + QString::number(next);
        // A counter behind the files on disk must not overwrite an existing revision.
        if (QFileInfo::exists(revision)) {
            const QStringList existing = revisionFiles(path);
            next = qMax(next, revisionNumber(path, existing.isEmpty() ? QString() : existing.last()) + 1);
            revision = path + QLatin1Char('.') + QString::number(next);
        }
        // A copy, not a rename: the scene file stays in place until the new one replaces it.
        const bool kept = copyFile(path, revision, false);
        if (!kept)
            qWarning().noquote() << "Failed to keep revision: " + QDir::toNativeSeparators(revision);
        if (prune)
            pruneRevisions(path, configuration->max_revisions, kept ? revision : QString());
    }
    if (makeRevision)
        setSceneRevisionCounter(api, next + 1);

    const FileIdentity before = FileIdentity::of(path);
    bool saved = hub->sceneModel->save(path.toUtf8().constData()) && showSaveProgress(hub, parent);
    // The engine leaves the modified flag set when its write failed. A change that arrives
    // after a good write sets it too, so a file that was replaced counts as written.
    if (saved && api->modified_flag(false, false) && FileIdentity::of(path) == before)
        saved = false;
    if (saved && !QFileInfo(path).isFile())
        saved = false;

    if (saved) {
        const QPixmap preview = revisionPreview(path);
        if (!preview.isNull() && hub->pixmapCache)
            hub->pixmapCache->insert(path, preview);
    }
    if (performance)
        render->setPerformanceMode(true);
    if (!saved) {
        PModalDialogs::message(QMessageBox::Warning, parent, QStringLiteral("Prismel 4"),
                               QCoreApplication::translate("PMainWindow",
                                                           "The scene could not be saved to %1.\n"
                                                           "The file there was left as it was; the log says why.")
                                   .arg(QDir::toNativeSeparators(path)));
        return false;
    }

    if (notifyPlugins && hub->pluginContext) {
        const QList<PPlugin *> listeners = hub->pluginContext->pluginsWithCapability(PostSceneSave, true);
        if (!listeners.isEmpty()) {
            QString savedPath = path;
            auto *event = new PPluginEvent(PPluginEvent::SceneSaved, &savedPath);
            for (PPlugin *plugin : listeners)
                if (PPluginInterface *object = plugin->instance())
                    object->pluginEvent(event);
            delete event;
        }
    }
    return true;
}

bool PMainWindow::showSaveProgress(PContext *hub, QWidget *parent)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!api)
        return false;
    orvScene *scene = api->get_scene();
    auto *dialog = new QProgressDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    dialog->setRange(0, 100);
    dialog->setCancelButton(nullptr);
    dialog->setWindowTitle(QStringLiteral("Prismel 4"));
    dialog->setLabelText(QCoreApplication::translate("PMainWindow", "Saving file"));
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    orv_sleep(500);
    bool finished = true;
    while (api->is_busy()) {
        // Nobody is left to take the command: waiting on would never end.
        if (!renderThreadRuns(api)) {
            finished = false;
            break;
        }
        if (scene) {
            dialog->setValue(int(100.0f * orv_progress_get(scene)));
            const char *mode = orv_mode_get(scene);
            dialog->setLabelText(QString::fromUtf8(mode ? mode : ""));
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        orv_sleep(200);
    }
    dialog->setValue(100);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    dialog->close();
    delete dialog;
    return finished;
}

void PMainWindow::revisionManager()
{
    PRevisionManager manager(this, hub);
    if (PModalDialogs::exec(manager) != QDialog::Accepted)
        return;
    if (!saveFile(false))
        return;
    const int next = manager.revertToSelected();
    if (next == -1) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Revisions"),
                               tr("Could not revert to the selected revision; the scene file was left as it was."));
        return;
    }
    const QString scene = hub->fileName;
    // A revision the engine cannot read is not loaded: openScene says why, and saving again
    // would write the unchanged scene over the restored file.
    const bool readable = orvRT_check_scene_file(scene.toUtf8().constData()) == 0;
    openScene(scene);
    if (!readable)
        return;
    setSceneRevisionCounter(hub->renderContext->generalApi, next);
    saveFile(false);
    pruneRevisions(scene, hub->configuration->max_revisions);
}

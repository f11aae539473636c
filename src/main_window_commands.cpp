// The main window's small commands behind its menus, shortcuts and toolbar: dock pages and
// toggles, display options, the dialogs made on first use, environment and backplate images,
// the development shortcuts; importing a file, exporting OBJ, start-up imports through
// plug-ins and the interface language.
#include "main_window.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PHotkeyDialog.h"
#include "PInputContext.h"
#include "PLogWindow.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PStereoscopicDialog.h"
#include "PUndo.h"
#include "about_dialog.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "library/PLibraryWindow.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "project/PProjectWindow.h"
#include "realtime/PMoveTool.h"
#include "render/PRenderDialog.h"
#include "render/PRenderQueueTab.h"
#include "rtnr/PRealtimeNetworkDialog.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRRenderTarget.h"
#include "vr/PVRWizard.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTemporaryDir>

#include <orv/core.h>
#include <orv/message.h>

#include <cstring>

namespace {
// One real-time option, read or written on its own.
bool readItem(orvRT_api *api, int item, orvRT_settings &settings)
{
    return api && api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), item);
}

bool writeItem(orvRT_api *api, int item, const orvRT_settings &settings)
{
    return api && api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), item);
}

// 1, 2, 0, 1, ... for the whole process.
int interiorCounter = 1;
} // namespace

PMainWindow::ImportSteps &PMainWindow::importSteps()
{
    static ImportSteps steps;
    return steps;
}

void PMainWindow::setImportSteps(ImportSteps steps)
{
    importSteps() = std::move(steps);
}

// ---- dock pages ----------------------------------------------------------------------------

void PMainWindow::editScene() { projectWindow->open(PProjectWindow::ScenePage); }
void PMainWindow::editMaterial() { projectWindow->open(PProjectWindow::MaterialPage); }
void PMainWindow::editEnvironment() { projectWindow->open(PProjectWindow::EnvironmentPage); }
void PMainWindow::editCamera() { projectWindow->open(PProjectWindow::CameraPage); }
void PMainWindow::editSettings() { projectWindow->open(PProjectWindow::SettingsPage); }
void PMainWindow::nextCamera() { projectWindow->nextCamera(); }
void PMainWindow::showLibraryRenderings() { libraryWindow->open(PLibraryWindow::RenderingsPage); }

void PMainWindow::toggleProject()
{
    // A dock behind another tab of its group comes to the front instead of going away.
    if (projectWindow->isVisible() && isDockOnTop(projectWindow))
        projectWindow->hide();
    else
        projectWindow->open(0);
}

void PMainWindow::toggleLibrary()
{
    if (libraryWindow->isVisible() && isDockOnTop(libraryWindow))
        libraryWindow->hide();
    else
        libraryWindow->open(0);
}

void PMainWindow::toggleMaterials()
{
    if (libraryWindow->isVisible() && isDockOnTop(libraryWindow) &&
        libraryWindow->currentPage() == PLibraryWindow::MaterialsPage)
        libraryWindow->hide();
    else
        libraryWindow->open(PLibraryWindow::MaterialsPage);
}

// ---- display options -----------------------------------------------------------------------

void PMainWindow::showHeadupDisplay()
{
    hub->configuration->enable_headsup_display = !hub->configuration->enable_headsup_display;
    hub->renderContext->updateDisplay();
}

void PMainWindow::showCoordinateLegend()
{
    hub->configuration->enable_coordinate_legend = !hub->configuration->enable_coordinate_legend;
    hub->renderContext->updateDisplay();
}

void PMainWindow::showLightSources()
{
    if (lightSourcesAction)
        hub->configuration->show_light_sources = lightSourcesAction->isChecked();
}

void PMainWindow::showLog()
{
    hub->inputContext->trigger(logWindow && logWindow->isHidden() ? PInput::ShowLogWindow : PInput::HideLogWindow);
}

void PMainWindow::pauseRealtimeRender()
{
    PRenderContext *render = hub->renderContext;
    render->setPaused(!render->paused);
    if (render->paused && hub->timelineContext && hub->timelineContext->playing)
        hub->timelineContext->stopPlayback();
    hub->moveTool->close();
}

void PMainWindow::togglePerformanceMode()
{
    hub->renderContext->setPerformanceMode(!hub->renderContext->performanceMode);
}

void PMainWindow::toggle_stereo()
{
    hub->renderContext->toggleStereo();
}

// ---- windows and dialogs -------------------------------------------------------------------

void PMainWindow::aboutDialog()
{
    PAboutDialog dialog(this, hub);
    PModalDialogs::exec(dialog);
}

void PMainWindow::hotkeys()
{
    if (!hotkeyDialog) {
        hotkeyHolder = new QWidget(this);
        hotkeyHolder->hide();
        hotkeyDialog = new PHotkeyDialog(hotkeyHolder);
        return;
    }
    if (hotkeyDialog->isHidden()) {
        hotkeyDialog->show();
        hotkeyDialog->raise();
    } else {
        hotkeyDialog->hide();
    }
}

void PMainWindow::createRenderDialog()
{
    if (renderDialog)
        return;
    renderDialog = new PRenderDialog(this);
    connect(renderDialog, &PRenderDialog::saveIconData, this, &PMainWindow::setIconData);
    connect(renderDialog->queueTab, &PRenderQueueTab::processingFinished, this,
            &PMainWindow::queueProcessingFinished);
    vrRenderTarget = dynamic_cast<PVRRenderTarget *>(renderDialog);
    if (realtimeNetworkDialog)
        realtimeNetworkDialog->setRenderDialog(renderDialog);
}

void PMainWindow::render()
{
    createRenderDialog();
    renderDialog->show();
    renderDialog->activateWindow();
}

void PMainWindow::vr()
{
    createRenderDialog();
    if (!vrWizard)
        vrWizard = new PVRWizard(this, vrRenderTarget, hub);
    vrWizard->restart();
    vrWizard->show();
    vrWizard->activateWindow();
}

void PMainWindow::realtimeNetworkRendering()
{
    createRenderDialog();
    if (!realtimeNetworkDialog) {
        realtimeNetworkDialog = new PRealtimeNetworkDialog(this, renderDialog);
        connect(realtimeNetworkDialog, &PRealtimeNetworkDialog::networkRTSessionStarted, hub->renderContext,
                &PRenderContext::onNetworkRTSessionStarted);
        connect(realtimeNetworkDialog, &PRealtimeNetworkDialog::networkRTSessionEnded, hub->renderContext,
                &PRenderContext::onNetworkRTSessionEnded);
    }
    realtimeNetworkDialog->show();
    realtimeNetworkDialog->activateWindow();
    realtimeNetworkDialog->sendSlaveClusterRequest();
}

void PMainWindow::endRealtimeNetworkSession()
{
    if (!realtimeNetworkDialog)
        return;
    realtimeNetworkDialog->endSession();
    delete realtimeNetworkDialog;
    realtimeNetworkDialog = nullptr;
}

void PMainWindow::stereoscopicSettings()
{
    PStereoscopicDialog dialog(this);
    PModalDialogs::exec(dialog);
}

// ---- images --------------------------------------------------------------------------------

void PMainWindow::loadEnvironment()
{
    PConfigurationContext *config = hub->configuration;
    const QString chosen =
        PModalDialogs::getOpenFileName(this, tr("Open Environment"), config->last_environment, hub->environmentFilter);
    if (chosen.isEmpty())
        return;
    config->last_environment = QFileInfo(chosen).absolutePath();
    hub->renderContext->loadEnvironment(chosen, false);
}

void PMainWindow::loadBackplate()
{
    PConfigurationContext *config = hub->configuration;
    const QString chosen =
        PModalDialogs::getOpenFileName(this, tr("Open Backplate"), config->last_backplate, hub->imageFilter);
    if (chosen.isEmpty())
        return;
    config->last_backplate = QFileInfo(chosen).absolutePath();
    hub->renderContext->loadBackplate(chosen);
}

// ---- development shortcuts -----------------------------------------------------------------

void PMainWindow::enable_motion()
{
    orvRT_api *api = hub->renderContext->generalApi;
    orvStatus_info status{};
    if (!api || orv_get_status(api->get_scene(), &status) != 0)
        return;
    orv_critical("Memory usage %d MB \n", int(status.memory >> 20));
}

void PMainWindow::toggle_caustics()
{
    orvRT_settings settings{};
    if (readItem(hub->renderContext->generalApi, ORV_RT_ITEM_FRAME_NUMBER, settings))
        orv_info("Frame number = %d\n", settings.item_value.i);
}

void PMainWindow::toggle_interior()
{
    orvRT_api *api = hub->renderContext->generalApi;
    if (!api)
        return;
    orv_critical("Set interior = %d\n", interiorCounter);
    orvRT_settings settings{};
    settings.item_value.i = interiorCounter;
    writeItem(api, ORV_RT_ITEM_ILLUMINATION_MODE, settings);
    interiorCounter = (interiorCounter + 1) % 3;
}

void PMainWindow::increase_indirect_bounces()
{
    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    if (!readItem(api, ORV_RT_ITEM_INDIRECT_BOUNCES, settings))
        return;
    settings.item_value.i += 1;
    orv_critical("Set indirect bounces = %d\n", settings.item_value.i);
    writeItem(api, ORV_RT_ITEM_INDIRECT_BOUNCES, settings);
}

// ---- import and export ---------------------------------------------------------------------

QString PMainWindow::importFolder() const
{
    // Never the program's working folder: before the first import, or when the folder of the
    // last one has gone, the chooser starts in the home folder.
    const QString last = hub->configuration ? hub->configuration->last_import : QString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void PMainWindow::importFile()
{
    PConfigurationContext *config = hub->configuration;
    const QString chosen = PModalDialogs::getOpenFileName(this, tr("Import file"), importFolder(), fileFilter);
    if (chosen.isEmpty())
        return;
    config->last_import = QFileInfo(chosen).absolutePath();
    importFile(chosen);
}

void PMainWindow::importFile(const QString &path)
{
    PConfigurationContext *config = hub->configuration;
    config->save();

    PImport_parm &record = *hub->importParameters;
    record.setDefaults();
    importPathUtf8 = path.toUtf8();
    record.path = importPathUtf8.constData();
    record.add_to_scene = true;
    record.keep_parts = false;
    record.use_new_importer = true;
    record.import_cameras = true;
    record.open_as_scene = false;
    record.size_mode = config->geometry_scale;

    if (path.toLower().endsWith(QLatin1String(".prp"))) {
        openBundle(path);
        return;
    }

    const ImportSteps &steps = importSteps();
    if (!(steps.dialog ? steps.dialog(record) : runImportDialog(record)))
        return;

    if (record.open_as_scene) {
        openScene(path);
        return;
    }

    const bool keepPlacement = record.size_mode == PImport_parm::SameScaleAsLastImport;
    if (keepPlacement)
        record.reuse_last_placement = true;

    if (sceneUnsaved() && !record.add_to_scene) {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Prismel 4"));
        box.setText(tr("Save changes"));
        box.setInformativeText(tr("Do you want to save your changes to the current scene?"));
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                          0, 1, grid->columnCount());
        const QMessageBox::StandardButton answer = PModalDialogs::exec(box);
        if (answer == QMessageBox::Cancel)
            return;
        // The import replaces the scene: it goes on only once the changes are safe.
        if (answer == QMessageBox::Save && !saveFile(true))
            return;
    }

    hub->moveTool->close();
    const QString nameBefore = hub->fileName;
    if (!record.add_to_scene) {
        hub->fileName = QStringLiteral("untitled.bip");
        adjustTitle();
    }
    hub->inputContext->trigger(PInput::StopRequested);
    hub->renderContext->setPaused(false);

    if (keepPlacement) {
        orvRT_settings settings{};
        if (orvRT_api *api = hub->renderContext->generalApi;
            api && api->get_realtime_settings(&settings, int(ORV_RT_SET_IMPORT_TRANSFORM), 0))
            std::memcpy(static_cast<void *>(&record.placement), &settings.import_transform, sizeof(orvMatrix));
    }

    record.busy = true;
    const bool imported = import(record);
    if (imported) {
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
        hub->undo->clear();
    }
    // A failed or cancelled import left the scene as it was, and so its name; a cancel that
    // came once the import had loaded does not undo it.
    QString error;
    if (!record.add_to_scene && (!imported || hub->importManager->errorText(error))) {
        hub->fileName = nameBefore;
        adjustTitle();
    }
}

void PMainWindow::exportToOBJ()
{
    PConfigurationContext *config = hub->configuration;
    const QString chosen =
        PModalDialogs::getSaveFileName(this, tr("Export to OBJ File"), importFolder(), QStringLiteral("OBJ (*.obj)"));
    if (chosen.isEmpty())
        return;
    config->last_import = QFileInfo(chosen).absolutePath();
    orvRT_api *api = hub->renderContext->generalApi;
    if (!api)
        return;
    api->export_obj(chosen.toUtf8().constData());
    showSaveProgress(hub, this);
}

void PMainWindow::importWithPlugins()
{
    bool converted = false;
    for (PPlugin *plugin : hub->pluginContext->pluginsWithCapability(ImportUri, true)) {
        PPluginInterface *object = plugin->instance();
        if (!object)
            continue;
        PPluginUriImporter *importer = nullptr;
        object->getData(PPluginDataKind::UriImporter, &importer);
        if (!importer)
            continue;
        // Another local user must not be able to place or swap the file before we read it.
        if (!pluginImportFolder)
            pluginImportFolder = std::make_unique<QTemporaryDir>();
        if (!pluginImportFolder->isValid()) {
            qWarning() << "No private folder for the import:" << pluginImportFolder->errorString();
            delete importer;
            break;
        }
        qDebug() << "Plugin:" << object->name();
        QString output;
        const bool ok = importer->import(options.importFile, pluginImportFolder->path(), &output);
        // The importer was made for this one request.
        delete importer;
        if (ok) {
            qDebug() << "Imported to" << output;
            options.importFile = output;
            converted = true;
            break;
        }
        qDebug() << "Could not import";
    }
    if (!converted)
        options.importUriRequested = false;
}

// ---- language ------------------------------------------------------------------------------

QString PMainWindow::languageForLocale(QLocale::Language language)
{
    switch (language) {
    case QLocale::Chinese: return QStringLiteral("chinese");
    case QLocale::French: return QStringLiteral("french");
    case QLocale::German: return QStringLiteral("german");
    case QLocale::Italian: return QStringLiteral("italian");
    case QLocale::Japanese: return QStringLiteral("japanese");
    case QLocale::Korean: return QStringLiteral("korean");
    case QLocale::Polish: return QStringLiteral("polish");
    case QLocale::Spanish: return QStringLiteral("spanish");
    default: return QStringLiteral("english");
    }
}

void PMainWindow::initLanguage()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    PConfigurationContext *config = hub->configuration;
    if (config->language.isEmpty())
        config->language = languageForLocale(QLocale().language());
    setLanguage(PInput::SetLanguage, config->language);
}

void PMainWindow::setLanguage(PInput::Action, const QString &name)
{
    PConfigurationContext *config = hub->configuration;
    config->language = name;

    QString qtPath, appPath;
    if (!name.isEmpty()) {
        for (const PLanguageEntry &row : std::as_const(hub->languages)) {
            if (row.key != name)
                continue;
            if (!row.qtTranslation.isEmpty())
                qtPath = QStringLiteral(":/language/") + row.qtTranslation;
            if (!row.programTranslation.isEmpty()) {
                appPath = QStringLiteral(":/language/") + row.programTranslation;
                // A translation beside the program replaces the compiled-in one.
                const QString folder = config->program_folder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                        : config->program_folder;
                const QString beside = folder + QLatin1Char('/') + row.programTranslation;
                if (QFileInfo::exists(beside))
                    appPath = beside;
            }
            break;
        }
    }

    // A file that does not load still leaves an installed, empty translator: no change.
    const auto apply = [](QTranslator &translator, const QString &path) {
        if (path.isEmpty()) {
            QCoreApplication::removeTranslator(&translator);
            return;
        }
        if (!translator.load(path))
            qDebug() << "Cannot load the translation" << path;
        QCoreApplication::installTranslator(&translator);
    };
    apply(qtTranslator, qtPath);
    apply(appTranslator, appPath);
}

/*
 * Drives the render engine for the rest of the program: it starts and stops the engine objects,
 * loads scenes on a loader thread, switches to a network session and back, and turns settings
 * changes into engine calls, undo records and signals. generalApi is the engine in use,
 * ownedGeneralApi the one to delete, and savedLocalApi the local one while a session runs. Most
 * setters read the current values under a bit mask, record them for undo, write the new value
 * under the same mask and announce it. initGeneralApi comes before the first load, and shutdownApi
 * before destruction.
 */
#include "PRenderContext.h"

#include "PBipLoaderThread.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "TolvoMessages.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"
#include "library/PImageLibrary.h"
#include "widgets/PColorDialog.h"

#include <orv/orvrender.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include "PModalDialogs.h"

#include <QMessageBox>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int slowestTickMs = 512;
constexpr int versionMajor = 4, versionMinor = 3, versionPatch = 18;
constexpr int programGeneration = 4;
constexpr const char *startupScene = "startup.bip";
constexpr int itemMask = int(ORV_RT_SET_ITEM);
// Every field that the performance mode swaps, with focused caustics as the extra item.
constexpr int performanceMask = int(ORV_RT_SET_ITEM | ORV_RT_SET_RAY_BOUNCES | ORV_RT_SET_GROUND_SHADOWS |
                                    ORV_RT_SET_GROUND_REFLECTIONS | ORV_RT_SET_SHARP_SHADOWS |
                                    ORV_RT_SET_DETAILED_INDIRECT | ORV_RT_SET_GROUND_INDIRECT);

char *utf8Copy(const char *text)
{
    // Null becomes an empty string. Each call returns a new array from new[], so the undo element
    // gets text of its own.
    return qstrdup(text ? text : "");
}

void swapFlag(std::uint8_t &field, bool &saved)
{
    // Exchanges the two values, so a second call with the same pair restores both: field 1 with
    // saved false becomes field 0 with saved true, and then back.
    const bool current = field != 0;
    field = saved ? 1 : 0;
    saved = current;
}
} // namespace

PRenderContext::PRenderContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    // hub and its members may be null, here and in the methods below, so each is checked before
    // use.
    if (hub && hub->configuration)
        stereo = hub->configuration->stereo_rendering;

    frameTimer = new QTimer;
    connect(frameTimer, &QTimer::timeout, this, &PRenderContext::onNewFrameTimeout);
    frameTimer->setInterval(20);
    frameTimer->start();

    // Made and connected here, but registered with the engine library only after a successful
    // start in initGeneralApi.
    messageSink = new TolvoMessages;
    if (hub && hub->logContext)
        connect(messageSink, &TolvoMessages::newLogEntry, hub->logContext, &PLogContext::onExternalEntry);

    loaderThread = new PBipLoaderThread(hub);
    // The thread's signal comes from the loader thread; the result is read on this one.
    connect(loaderThread, &QThread::finished, this, &PRenderContext::bip_loader_finished, Qt::QueuedConnection);

    initArgs = new orvRT_init_args{};
    // Start failures are shown to the user until the first start succeeds.
    reportErrors = true;

    // The default handlers: a message box, and the end of the process. setStartupErrorHandlers can
    // replace either one.
    showStartupError = [](const QString &title, const QString &text) {
        PModalDialogs::message(QMessageBox::Critical, nullptr, title, text);
    };
    quitAfterStartupError = [](int code) { std::exit(code); };
}

PRenderContext::~PRenderContext()
{
    // A QThread must not be destroyed while it runs, and the engine it may be working with is
    // deleted below as well.
    if (loaderThread->isRunning())
        loaderThread->wait();
    // The owner should have shut the general API down; an engine must not outlive us anyway.
    delete renderJob;
    renderJob = nullptr;
    if (generalApi || ownedGeneralApi) {
        // Taken back only while it is still the registered one, so that a sink registered by
        // someone else stays in place.
        if (orv_get_messages_class() == messageSink)
            orv_register_messages_class(nullptr);
        destroyGeneralApi();
    }
    if (ownedMaterialsApi) {
        delete ownedMaterialsApi;
        ownedMaterialsApi = nullptr;
        materialsApi = nullptr;
    }
    // Covers the case where no general API was left and the block above was skipped; the sink is
    // deleted just below.
    if (orv_get_messages_class() == messageSink)
        orv_register_messages_class(nullptr);
    // The argument records go after both engines, which were given pointers to them at init.
    delete initArgs;
    delete materialsInitArgs;
    delete messageSink;
    delete loaderThread;
    delete frameTimer;
}

void PRenderContext::setProgramPath(const QString &path)
{
    programPath = path;
}

void PRenderContext::setStartupErrorHandlers(std::function<void(const QString &, const QString &)> show,
                                             std::function<void(int)> quit)
{
    // An empty function leaves the present handler in place, so a caller can replace just one of
    // the two.
    if (show)
        showStartupError = std::move(show);
    if (quit)
        quitAfterStartupError = std::move(quit);
}

orvRT_local_api *PRenderContext::createApi()
{
    // A factory, when set, supplies the engine objects for both the general and the materials API.
    return apiFactory ? apiFactory() : orvRT_create_local_api();
}

void PRenderContext::destroyGeneralApi()
{
    // The deletion goes through ownedGeneralApi and not generalApi, because during a network
    // session generalApi points to the session's object, which does not belong to this class.
    generalApiReady = false;
    // The object stops its render thread, if one runs, and cleans the engine up as it goes.
    delete ownedGeneralApi;
    ownedGeneralApi = nullptr;
    generalApi = nullptr;
    // Nothing may hand out the freed object afterwards.
    savedLocalApi = nullptr;
    networkApi = nullptr;
    networkSessionActive = false;
    // The scene model keeps a pointer of its own to the engine and has to let go of it too.
    if (hub && hub->sceneModel && hub->sceneModel->api())
        hub->sceneModel->setRenderApi(nullptr);
}

// ---- life cycle ---------------------------------------------------------------------------

int PRenderContext::renderThreadCount() const
{
    // A count set on this object wins over the configuration; 0 means that neither gives one.
    if (threads > 0)
        return threads;
    return hub && hub->configuration ? hub->configuration->cores_to_use : 0;
}

bool PRenderContext::initGeneralApi()
{
    qDebug("Init General RT API");
    // A load still in progress has to end before the engine is replaced.
    if (loaderThread->isRunning())
        loaderThread->wait();
    // A failed earlier start (or one never shut down) goes before the new object comes.
    if (ownedGeneralApi || generalApi) {
        if (orv_get_messages_class() == messageSink)
            orv_register_messages_class(nullptr);
        destroyGeneralApi();
    }

    ownedGeneralApi = createApi();
    generalApi = ownedGeneralApi;
    rendering = true;
    if (!generalApi) {
        loadStatus = ORV_RT_ENGINE_FAILED;
        emit apiInitialized();
        if (reportErrors)
            reportStartupError(loadStatus);
        return false;
    }
    generalApi->set_version(versionMajor, versionMinor, versionPatch);

    orvRT_preferences *preferences = hub && hub->configuration ? hub->configuration->enginePreferences() : nullptr;

    // initArgs holds bare pointers into these byte arrays, so they are members and must not change
    // while the engine may still read them.
    programPathUtf8 = programPath.toUtf8();
    // With versionMajor at 4 this gives "4.0"; the minor and patch numbers go to the engine
    // through set_version only.
    versionText = QStringLiteral("%1.0").arg(versionMajor).toUtf8();
    *initArgs = orvRT_init_args{};
    initArgs->program_path = programPathUtf8.constData();
    initArgs->home_fallback = nullptr;
    initArgs->scene_file = startupScene;
    initArgs->client_version = versionText.constData();
    // A count below 1 is passed as 0. The configuration's cores_to_use is not read here, unlike in
    // renderThreadCount().
    initArgs->render_threads = threads >= 1 ? threads : 0;
    initArgs->generation = programGeneration;
    initArgs->verbosity = hub && hub->verbose ? ORV_VERBOSITY_VERBOSE : ORV_VERBOSITY_NORMAL;

    loadStatus = generalApi->init(initArgs, preferences);
    if (loadStatus != ORV_RT_OK) {
        // An engine that refused to start is not kept: nothing may reach it afterwards.
        destroyGeneralApi();
        emit apiInitialized(); // announced whether or not the start worked
        if (reportErrors)
            reportStartupError(loadStatus);
        return false;
    }
    // Registered only once the engine has started, so the failure path above has no sink to take
    // back.
    orv_register_messages_class(messageSink);
    emit apiInitialized();

    if (hub) {
        for (PImageLibrary *library : {hub->textureLibrary, hub->environmentLibrary, hub->backplateLibrary}) {
            if (library)
                library->registerSearchPaths();
        }
    }
    // The environments that come with the program, which the start-up scene names.
    const QString shipped = shippedEnvironmentFolder();
    if (!shipped.isEmpty())
        orv_add_path(QDir::toNativeSeparators(shipped).toUtf8().constData());

    generalApiReady = true;
    // From now on a failed restart is announced by its signal and return value, without a message
    // to the user. Failed scene loads are still reported.
    reportErrors = false;
    if (hub && hub->sceneModel)
        hub->sceneModel->setRenderApi(generalApi);
    // The materials engine is not made anew when the general one restarts, and its outcome does
    // not change the value returned here.
    if (!materialsApi)
        initMaterialsApi();
    return renderSettings();
}

QString PRenderContext::shippedEnvironmentFolder() const
{
    // The configured program folder comes first; without one the folder of the program path is
    // used.
    QString programFolder = hub && hub->configuration ? hub->configuration->program_folder : QString();
    if (programFolder.isEmpty() && !programPath.isEmpty())
        programFolder = QFileInfo(programPath).absolutePath();
    return shippedEnvironmentFolderOf(programFolder);
}

QString PRenderContext::shippedEnvironmentFolderOf(const QString &programFolder)
{
    // An empty path would make QDir mean the current directory, so it gives an empty result
    // instead.
    if (programFolder.isEmpty())
        return {};
    // A program folder of /opt/app/bin gives /opt/app/share/prismel/environments. Whether the
    // folder exists is not checked.
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/prismel/environments")));
}

QString PRenderContext::materialEnvironmentPath()
{
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config)
        return {};
    if (!QFileInfo::exists(config->material_hdr_image))
        config->material_hdr_image = config->findInFolders(config->material_hdr_image);
    if (QFileInfo::exists(config->material_hdr_image))
        return config->material_hdr_image;

    // The generated environments sit in share/prismel/environments beside the program's
    // bin folder, in the build tree and when installed.
    const QString name = QFileInfo(config->material_hdr_image).fileName();
    // Searched in this order, and the first folder that holds the file wins: resources, program,
    // shipped environments.
    QStringList folders;
    if (!config->resources_folder.isEmpty())
        folders << config->resources_folder;
    if (!config->program_folder.isEmpty())
        folders << config->program_folder;
    const QString shipped = shippedEnvironmentFolder();
    if (!shipped.isEmpty())
        folders << shipped;
    for (const QString &folder : folders) {
        const QString candidate = QDir::cleanPath(QDir(folder).filePath(name));
        if (QFileInfo::exists(candidate)) {
            // Stored in the configuration, so the next call finds the file at its first check and
            // does not search.
            config->material_hdr_image = candidate;
            return candidate;
        }
    }
    // An empty path makes initMaterialsApi leave out its environment call.
    return {};
}

bool PRenderContext::initMaterialsApi()
{
    qDebug("Init Materials RT API");
    ownedMaterialsApi = createApi();
    materialsApi = ownedMaterialsApi;
    if (!materialsApi)
        return false;
    materialsApi->set_version(versionMajor, versionMinor, versionPatch);

    // Its own copy: the general API's text is replaced at every initGeneralApi.
    materialsProgramPathUtf8 = programPath.toUtf8();
    delete materialsInitArgs;
    materialsInitArgs = new orvRT_init_args{};
    materialsInitArgs->program_path = materialsProgramPathUtf8.constData();
    materialsInitArgs->home_fallback = nullptr;
    materialsInitArgs->scene_file = startupScene;
    materialsInitArgs->render_threads = 0;
    materialsInitArgs->generation = programGeneration;
    materialsInitArgs->verbosity = ORV_VERBOSITY_NORMAL;

    orvRT_preferences *preferences = hub && hub->configuration ? hub->configuration->enginePreferences() : nullptr;
    materialsApi->init(materialsInitArgs, preferences);
    // The stages follow in a fixed order: parse, environment, set-up, start. A failure returns
    // false but keeps the object, which the destructor deletes.
    if (materialsApi->parse_scene(nullptr) != ORV_RT_OK)
        return false;
    // Before the set-up, so that it reads the previews' environment and not the start-up
    // scene's, which the previews never show.
    const QString environment = materialEnvironmentPath();
    if (!environment.isEmpty())
        materialsApi->set_environment_image(environment.toUtf8().constData(), false);
    if (materialsApi->setup(true) != ORV_RT_OK)
        return false;
    if (!materialsApi->start_rendering())
        return false;
    // Stays paused until a preview is rendered.
    materialsApi->pause(true, false);
    return true;
}

void PRenderContext::shutdownApi()
{
    delete renderJob;
    renderJob = nullptr;
    // The frame timer keeps ticking, but with this flag off it asks nobody for a frame while
    // events are processed below.
    rendering = false;
    emit apiShutdown();
    // Receivers drop what they hold from the engine.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (loaderThread->isRunning())
        loaderThread->wait();
    if (orv_get_messages_class() == messageSink)
        orv_register_messages_class(nullptr);
    destroyGeneralApi();
}

void PRenderContext::reportStartupError(int status)
{
    if (status == 0)
        return;
    const QString title = tr("Prismel Startup Error");
    // A null scene file counts as an empty name.
    const QString sceneFile = QString::fromUtf8(initArgs->scene_file ? initArgs->scene_file : "");

    // A start-up scene that cannot be read ends the program. The same status for another file only
    // shows a message.
    if ((status == ORV_RT_CANNOT_OPEN || status == ORV_RT_PARSE_ERRORS) && sceneFile == QLatin1String(startupScene)) {
        showStartupError(title, tr("Could not initialize Prismel.\nThe startup file, startup.bip, is missing or "
                                   "unreadable.\nPlease reinstall Prismel to correct this issue."));
        quitAfterStartupError(-1);
        // Needed because the quit handler can be replaced by one that returns.
        return;
    }

    QString text;
    // Statuses without a case of their own, such as 5 and 8, get the general text. None of the
    // cases quits the program.
    switch (status) {
    case 1:
        text = tr("Cannot start Prismel (already installed?)");
        break;
    case 2:
        text = tr("Failed initializing Prismel");
        break;
    case 3:
        text = tr("Failed initializing Prismel. Incompatible render version.");
        break;
    case 4:
        text = tr("Cannot open file %1").arg(sceneFile);
        break;
    case 6:
        text = tr("Prismel requires a CPU that contains the SSE2 instruction set or better. You will not be "
                  "able to run Prismel on this machine.")
               + QLatin1Char(' ') + tr("Please send your questions to support@prismel.example.");
        break;
    case 7:
        text = tr("Failed initializing Prismel API");
        break;
    case 9:
    case 10:
        text = tr("%1 is broken and contains invalid data. Loading blank scene instead.").arg(sceneFile);
        break;
    case 11:
        text = tr("Unsupported version. You need a newer release of Prismel to open this file.");
        break;
    default:
        text = tr("Could not initialize Prismel");
        break;
    }
    showStartupError(title, text);
}

void PRenderContext::loadScene(const QString &fileName)
{
    loadStatus = 0;
    // A running load has to finish first, because the scene name in initArgs and the bytes behind
    // it are about to change.
    if (loaderThread->isRunning())
        loaderThread->wait();
    // The name of a new scene, which opens the start-up scene. Only the bare name matches:
    // "/tmp/untitled.bip" is loaded as a file.
    if (fileName == QLatin1String("untitled.bip")) {
        initArgs->scene_file = startupScene;
    } else {
        // Kept in a member because scene_file is a bare pointer that must stay good while the
        // thread runs.
        sceneFileUtf8 = fileName.toUtf8();
        initArgs->scene_file = sceneFileUtf8.constData();
    }
    // Returns at once; the result arrives in bip_loader_finished through the queued finished
    // signal.
    loaderThread->start(QThread::InheritPriority);
}

void PRenderContext::bip_loader_finished()
{
    // Runs on this object's thread after each load, whether it worked or not.
    const int status = loaderThread->status();
    if (status != 0)
        reportStartupError(status);
    loadStatus = status;
    // A stage can fail while the status is 0. Turning that into an error code makes a loadStatus
    // of 0 mean that every stage worked; such a failure shows no message here.
    if (loaderThread->parsingFailed() || loaderThread->setupFailed() || loaderThread->renderingFailed())
        loadStatus = ORV_RT_PARSE_ERRORS;

    // What the loader found belongs to this thread's objects: it is applied here.
    if (status == 0 && !loaderThread->parsingFailed() && !loaderThread->setupFailed()) {
        if (!renderJob) {
            renderJob = new orvRT_render_job;
            renderJob->width = 800;
            renderJob->height = 600;
        }
        if (hub) {
            // Without a render job from the loader the scene's time starts at 0.
            hub->animationTime = loaderThread->hasRenderJob() ? loaderThread->animationTime() : 0.0f;
            // The model keeps the scene's time for its next rebuild.
            if (loaderThread->hasRenderJob() && hub->sceneModel)
                hub->sceneModel->setAnimationTime(loaderThread->animationTime());
        }
    }

    writeStereo();
    // The flag is already on, so this setStereo call skips the switch and only writes the eye
    // distance, 0.1 without a configuration.
    if (stereo) {
        const float eye = hub && hub->configuration ? hub->configuration->stereo_eye_distance : 0.1f;
        setStereo(true, eye);
    }

    if (loadStatus == 0) {
        sceneLoaded = true;
        // Sent for the first good load only, until resetFirstFrame() arms it again.
        if (!firstFrameSignalled) {
            firstFrameSignalled = true;
            emit firstFrameRendered();
        }
    }
    emit activateWindow();
}

bool PRenderContext::waitForSceneLoader()
{
    // Returns at once when no load is running. bip_loader_finished is still queued at this point,
    // so loadStatus and sceneLoaded may not show the result yet.
    loaderThread->wait();
    return renderSettings();
}

bool PRenderContext::renderSettings()
{
    if (!generalApi)
        return false;
    // An existing record is refreshed, and the engine's answer decides the result; making a new
    // record always returns true.
    if (renderJob)
        return generalApi->get_render_job(renderJob);
    renderJob = new orvRT_render_job;
    // A fresh record keeps its defaults where the engine has no job to give yet.
    generalApi->get_render_job(renderJob);
    // Written after the engine's answer, so a new record is 800 x 600 whatever size the engine
    // gave.
    renderJob->width = 800;
    renderJob->height = 600;
    return true;
}

orvRT_api *PRenderContext::localApi()
{
    // Outside a session the saved pointer may be stale: the general API is the local one.
    return networkSessionActive && savedLocalApi ? savedLocalApi : generalApi;
}

void PRenderContext::onNetworkRTSessionStarted(orvRT_api *network_api)
{
    // A second start during a session would save the network API as the local one and lose the way
    // back.
    if (!network_api || !generalApi || networkSessionActive)
        return;
    // ownedGeneralApi still points to the local engine, so the session changes nothing about who
    // deletes what.
    savedLocalApi = generalApi;
    networkApi = network_api;
    generalApi = network_api;
    apiChanged = true;

    savedPaused = savedLocalApi->is_paused();
    // The session's engine takes over the local resolution, so the picture keeps its size across
    // the switch.
    int w = 0, h = 0;
    savedLocalApi->get_resolution(&w, &h);
    if (hub && hub->sceneModel) {
        // The model is pointed at the new engine before it rebuilds, so that the rebuild goes
        // there.
        hub->sceneModel->setRenderApi(networkApi);
        hub->sceneModel->rebuild();
    }
    qDebug("Setting resolution to %dx%d", w, h);
    networkApi->set_resolution(w, h);
    if (savedPaused)
        savedLocalApi->pause(false, true);
    networkApi->start_rendering();
    networkSessionActive = true;
    emit rtApiChanged();
}

void PRenderContext::onNetworkRTSessionEnded()
{
    if (!networkSessionActive)
        return;
    generalApi = savedLocalApi;
    networkApi = nullptr;
    apiChanged = true;
    if (hub && hub->sceneModel) {
        hub->sceneModel->setRenderApi(generalApi);
        hub->sceneModel->rebuild();
    }
    // The local engine gets back the pause state noted when the session began.
    if (generalApi)
        generalApi->pause(savedPaused, true);
    networkSessionActive = false;
    emit rtApiChanged();
}

// ---- settings -----------------------------------------------------------------------------

bool PRenderContext::readSettings(orvRT_settings &settings, int mask, int item)
{
    // The record is cleared first, so fields outside the mask are 0 and not leftovers. False means
    // there is no engine or it gave no answer, and callers then change nothing.
    settings = orvRT_settings{};
    return generalApi && generalApi->get_realtime_settings(&settings, mask, item);
}

void PRenderContext::recordSettings(const orvRT_settings &before, int mask)
{
    if (!hub || !hub->undo)
        return;
    PUndo_elem *element = hub->undo->push(PUndo::SettingsChange, mask, nullptr);
    // Only the fields under mask were read from the engine, so the mask is stored along with them.
    element->settings = before;
    element->mask = mask;
}

bool PRenderContext::loadEnvironment(const QString &path, bool reload)
{
    if (!generalApi)
        return false;
    const QString native = QDir::toNativeSeparators(path);
    // Copied before the next call replaces the environment; the undo element needs the old path.
    const QByteArray previous = QByteArray(generalApi->get_environment_image());
    if (!generalApi->set_environment_image(native.toUtf8().constData(), reload))
        return false;
    // Recorded only after the load worked, so a failed one leaves the undo list alone.
    if (hub && hub->undo) {
        PUndo_elem *element = hub->undo->push(PUndo::NewEnvironment, -1, nullptr);
        element->path = utf8Copy(previous.constData());
    }
    emit environmentImageChanged(native);
    emit environmentSettingsUpdated();
    return true;
}

float PRenderContext::environmentBrightness()
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_ENVIRONMENT_BRIGHTNESS))
        return 0.0f;
    return settings.environment_brightness;
}

void PRenderContext::setEnvironmentBrightness(float value)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_ENVIRONMENT_BRIGHTNESS))
        return;
    // Recorded before the field is overwritten, as the same record then carries the new value. The
    // mask limits the write to this one field.
    recordSettings(settings, ORV_RT_SET_ENVIRONMENT_BRIGHTNESS);
    settings.environment_brightness = value;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_ENVIRONMENT_BRIGHTNESS, 0);
    emit environmentImageBrightnessChanged(value);
    emit environmentSettingsUpdated();
}

void PRenderContext::setEnvironmentVisible(bool visible)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_ENVIRONMENT_VISIBLE))
        return;
    // Undo gets a step only when the value really changes; the engine call and the signals follow
    // either way.
    if ((settings.environment_visible != 0) != visible)
        recordSettings(settings, ORV_RT_SET_ENVIRONMENT_VISIBLE);
    settings.environment_visible = visible ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_ENVIRONMENT_VISIBLE, 0);
    emit environmentImageVisibilityChanged(visible);
    emit environmentSettingsUpdated();
}

namespace {

// The rotation about the vertical axis that an environment transform holds, in [0, 360).
float rotationDegrees(const orvMatrix &transform)
{
    // Turns the x axis by the transform and measures where it ends up in the x-z plane: (0, 0, -1)
    // gives 90, and (0, 0, 1) gives -90, which becomes 270.
    const orvVector direction = transform.transform_dir(orvVector(1.0, 0.0, 0.0));
    double degrees = -std::atan2(direction.z, direction.x) * 57.29577951308232;
    if (degrees < 0.0)
        degrees += 360.0;
    float result = float(degrees);
    // Rounding to float can land exactly on 360.
    if (result >= 360.0f)
        result = 0.0f;
    return result;
}

} // namespace

float PRenderContext::environmentRotation()
{
    orvMatrix transform;
    if (!generalApi || !generalApi->get_environment_transform(&transform))
        return 0.0f;
    return rotationDegrees(transform);
}

void PRenderContext::setEnvironmentRotation(float degrees, bool preview, bool announce)
{
    if (!generalApi)
        return;
    orvMatrix before;
    const bool known = generalApi->get_environment_transform(&before);
    if (hub && hub->undo)
        hub->undo->push(PUndo::EnvironmentTransformation, -1, nullptr)->rotation = known ? rotationDegrees(before) : 0.0f;
    // degrees is a turn on top of the current rotation, not a target: at 30, a call with 15 ends
    // at 45.
    orvMatrix matrix;
    matrix.make_identity();
    matrix.rotate_deg(0.0, double(degrees), 0.0);
    generalApi->set_environment_transform(matrix, preview);
    if (announce) {
        // The render thread applies the rotation between two frames: the announcement waits
        // for it. Without a render thread the engine will end at what the command makes of
        // the committed rotation (a preview commits nothing).
        float after = 0.0f;
        if (generalApi->sync())
            after = environmentRotation();
        else if (known)
            after = rotationDegrees(preview ? before : before * matrix);
        emit environmentRotationUpdated(after);
        emit environmentSettingsUpdated();
    }
    // Restarts the slowed-down timer at 8 ms, so that the turn shows soon.
    frameTimer->start(8);
}

void PRenderContext::resetEnvironmentRotation()
{
    // Rotations are applied on top of the current one: turn back by the current angle.
    if (generalApi)
        setEnvironmentRotation(-environmentRotation(), false, true);
}

void PRenderContext::emitEnvironmentSettingsUpdated()
{
    emit environmentSettingsUpdated();
}

bool PRenderContext::loadBackplate(const QString &path)
{
    if (!generalApi)
        return false;
    orvRT_settings settings;
    QByteArray previous;
    // A hidden backplate counts as none: previous stays empty, and undo will then hide the new
    // picture instead of bringing the old one back.
    if (readSettings(settings, ORV_RT_SET_BACKPLATE_VISIBLE) && settings.backplate_visible)
        previous = QByteArray(generalApi->get_backplate_image());
    if (!generalApi->set_backplate_image(path.toUtf8().constData()))
        return false;
    if (hub && hub->undo) {
        if (!previous.isEmpty()) {
            hub->undo->push(PUndo::NewBackplate, -1, nullptr)->path = utf8Copy(previous.constData());
        } else {
            // Undoing the first backplate hides it and shows the environment again.
            constexpr int mask = int(ORV_RT_SET_BACKPLATE_VISIBLE | ORV_RT_SET_ENVIRONMENT_VISIBLE);
            orvRT_settings before;
            before = orvRT_settings{};
            before.backplate_visible = 0;
            before.environment_visible = 1;
            recordSettings(before, mask);
        }
    }
    emit backplateChanged(path);
    return true;
}

void PRenderContext::setBackplateVisible(bool visible)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_BACKPLATE_VISIBLE))
        return;
    if ((settings.backplate_visible != 0) != visible)
        recordSettings(settings, ORV_RT_SET_BACKPLATE_VISIBLE);
    settings.backplate_visible = visible ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_BACKPLATE_VISIBLE, 0);
    emit backplateVisibilityChanged(visible);
}

void PRenderContext::realtimeImageIntensity(float &gamma, float &brightness)
{
    orvRT_settings settings;
    // On failure both arguments keep the caller's values.
    if (!readSettings(settings, ORV_RT_SET_DISPLAY))
        return;
    gamma = settings.gamma;
    brightness = settings.brightness;
}

void PRenderContext::setRealtimeImageIntensity(float gamma, float brightness)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_DISPLAY))
        return;
    recordSettings(settings, ORV_RT_SET_DISPLAY);
    settings.gamma = gamma;
    settings.brightness = brightness;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_DISPLAY, 0);
    // Told at once here, without waiting for the next tick of followDisplayGamma().
    PColorDialog::setDisplayGamma(gamma);
    emit realtimeImageIntensityChanged(gamma, brightness);
}

void PRenderContext::followDisplayGamma()
{
    // The local engine's record: a network session's API would ask its peer on every tick.
    orvRT_api *api = localApi();
    // Runs on the ticks of the frame timer, so the dialog is told only when the gamma differs. A
    // zero, negative or non-finite gamma is passed over.
    orvRT_settings settings{};
    if (!api || !api->get_realtime_settings(&settings, ORV_RT_SET_DISPLAY, 0))
        return;
    // Library colours and swatches are display values, made linear with this gamma when they
    // go into a material: with another gamma than the view's they render lighter or darker
    // than they show.
    if (settings.gamma > 0.0f && std::isfinite(settings.gamma) && settings.gamma != PColorDialog::displayGamma())
        PColorDialog::setDisplayGamma(settings.gamma);
}

bool PRenderContext::sharpShadows()
{
    orvRT_settings settings;
    // False also when there is no engine to ask.
    return readSettings(settings, ORV_RT_SET_SHARP_SHADOWS) && settings.sharp_shadows;
}

void PRenderContext::setSharpShadows(bool on)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_SHARP_SHADOWS))
        return;
    recordSettings(settings, ORV_RT_SET_SHARP_SHADOWS);
    settings.sharp_shadows = on ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_SHARP_SHADOWS, 0);
    emit sharpShadowsChanged(on);
}

bool PRenderContext::flattenGround()
{
    orvRT_settings settings;
    return readSettings(settings, ORV_RT_SET_FLATTEN_GROUND) && settings.flatten_ground;
}

void PRenderContext::setFlattenGround(bool on)
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_FLATTEN_GROUND))
        return;
    recordSettings(settings, ORV_RT_SET_FLATTEN_GROUND);
    settings.flatten_ground = on ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_FLATTEN_GROUND, 0);
    emit flattenGroundChanged(on);
}

void PRenderContext::toggleDetailedIndirectIllumination()
{
    orvRT_settings settings;
    if (!readSettings(settings, ORV_RT_SET_DETAILED_INDIRECT))
        return;
    recordSettings(settings, ORV_RT_SET_DETAILED_INDIRECT);
    // The new value comes from the engine's current one and not from a flag kept here, so it
    // follows changes made elsewhere.
    const bool on = !settings.detailed_indirect;
    settings.detailed_indirect = on ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_DETAILED_INDIRECT, 0);
    emit detailedIndirectIlluminationChanged(on);
}

void PRenderContext::setFastUpdates(bool on)
{
    // Remembered before the engine check, so the choice is kept without an engine. Only the masked
    // field is written, so nothing has to be read first, and no undo step is made.
    fastUpdates = on;
    if (!generalApi)
        return;
    orvRT_settings settings;
    settings = orvRT_settings{};
    settings.fast_updates = on ? 1 : 0;
    generalApi->set_realtime_settings(&settings, ORV_RT_SET_FAST_UPDATES, 0);
}

void PRenderContext::setPerformanceMode(bool on)
{
    // Each call swaps the current and the saved values, so repeating the same state would swap
    // them the wrong way round.
    if (on == performanceMode || !generalApi)
        return;
    orvRT_settings settings;
    // Without the user's current values there is nothing to keep for the way back.
    if (!readSettings(settings, performanceMask, ORV_RT_ITEM_FOCUSED_CAUSTICS))
        return;
    performanceMode = on;

    // With 6 bounces set and 2 saved, switching on gives the engine 2 and saves 6; switching off
    // swaps them back. Changes made during performance mode are saved the same way for its next
    // use.
    const int bounces = settings.ray_bounces;
    settings.ray_bounces = savedRayBounces;
    savedRayBounces = bounces;
    swapFlag(settings.ground_shadows, savedGroundShadows);
    swapFlag(settings.ground_reflections, savedGroundReflections);
    swapFlag(settings.sharp_shadows, savedSharpShadows);
    swapFlag(settings.detailed_indirect, savedDetailedIndirect);
    swapFlag(settings.ground_indirect, savedGroundIndirect);
    // Focused caustics travel in the item value, as an int, so swapFlag cannot be used on them.
    const bool caustics = settings.item_value.i != 0;
    settings.item_value.i = savedFocusedCaustics ? 1 : 0;
    savedFocusedCaustics = caustics;

    generalApi->set_realtime_settings(&settings, performanceMask, ORV_RT_ITEM_FOCUSED_CAUSTICS);
    // Comes before the signals, so that receivers who read the settings back find the new values.
    generalApi->sync();
    emit performanceModeChanged(on);
    // True marks this swap; emitRayBounceUpdated() sends false with the same signal.
    emit rayBounceUpdated(settings.ray_bounces, true);
}

void PRenderContext::resetPerformanceFlags()
{
    // Resets only the values kept here and does not write to the engine. The next switch to
    // performance mode then uses 2 bounces with the other swapped effects off.
    performanceMode = false;
    savedRayBounces = 2;
    savedGroundShadows = savedGroundReflections = savedSharpShadows = false;
    savedDetailedIndirect = savedGroundIndirect = savedFocusedCaustics = false;
}

void PRenderContext::writeStereo()
{
    if (!generalApi)
        return;
    orvRT_settings settings;
    settings = orvRT_settings{};
    // The flag travels in its own byte and, for readers of the single item, in the item value.
    settings.stereo = stereo ? 1 : 0;
    settings.item_value.i = stereo ? 1 : 0;
    // The mask says that a single item is written, and the last argument says which one.
    generalApi->set_realtime_settings(&settings, itemMask, ORV_RT_ITEM_STEREO);
}

void PRenderContext::writeEyeDistance(float distance)
{
    if (!generalApi)
        return;
    orvRT_settings settings;
    settings = orvRT_settings{};
    // This item is a float, while the stereo item is an int; the member filled in has to match the
    // item.
    settings.item_value.f = distance;
    generalApi->set_realtime_settings(&settings, itemMask, ORV_RT_ITEM_EYE_SEPARATION);
}

void PRenderContext::toggleStereo()
{
    // Without an engine the flag waits for the next scene load, which writes it.
    stereo = !stereo;
    writeStereo();
}

void PRenderContext::setStereo(bool on, float eyeDistance)
{
    // The engine's flag is written only on a change, but the eye distance each time stereo is on.
    // With stereo off the distance passed in is neither written nor kept.
    if (on != stereo) {
        stereo = !stereo;
        writeStereo();
    }
    if (stereo)
        writeEyeDistance(eyeDistance);
}

void PRenderContext::setResolution(int w, int h)
{
    // Kept even when the engine cannot take the size yet.
    width = w;
    height = h;
    if (!rendering || (w == 0 && h == 0))
        return;
    if (resolutionReady && generalApi) {
        // The view's size follows its window, which the window manager sizes too (late, and
        // again when docks come and go); the size is kept in the configuration. On a scene
        // nobody has changed yet it is no change; a change made before stays.
        const bool ownPlacing = !generalApi->modified_flag(false, false);
        generalApi->set_resolution(w, h);
        if (ownPlacing) {
            // Resizing marks the scene as modified once the engine has taken it, so the mark is
            // cleared after sync() and not before. While settling, the count is also taken anew,
            // or this resize would look like a user's change.
            generalApi->sync();
            generalApi->modified_flag(true, false);
            if (settling)
                settleMarks = modifiedMarks();
        }
        if (hub && hub->configuration) {
            hub->configuration->default_width = w;
            hub->configuration->default_height = h;
        }
    }
    // Sent even when there was no engine ready to take the size.
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::ResolutionChanged);
}

void PRenderContext::settleView()
{
    // Called again while settling, after a new clear: the count starts from there.
    settleMarks = modifiedMarks();
    if (settling)
        return;
    settling = true;
    // Installed on the application, so input to any window is seen. The settling flag keeps it
    // from being installed twice.
    qApp->installEventFilter(this);
}

long long PRenderContext::modifiedMarks() const
{
    // The cast gives null for an API that is not a local engine, and for no API at all. The result
    // is then -1, for unknown.
    auto *local = dynamic_cast<orvRT_local_api *>(generalApi);
    orvRT_renderer *renderer = local ? local->realtime_renderer() : nullptr;
    return renderer ? (long long)renderer->modified_changes.load(std::memory_order_acquire) : -1;
}

bool PRenderContext::settledUnchanged() const
{
    // An unknown count never passes as unchanged. A mark of 7 and a count of 7 mean nothing was
    // changed; a count of 8 means something was.
    return settling && generalApi && settleMarks >= 0 && modifiedMarks() == settleMarks;
}

bool PRenderContext::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::Drop:
        // Seen before it is delivered: what the engine was given until now was the program's.
        if (settledUnchanged()) {
            // Changes still on their way to the render thread are taken in first, or they would
            // set the flag again after it is cleared.
            generalApi->sync();
            generalApi->modified_flag(true, false);
        }
        // The first input of these kinds ends the settling, whether or not the scene had changed.
        settling = false;
        qApp->removeEventFilter(this);
        break;
    default:
        break;
    }
    // The event is only watched, never swallowed: the base class returns false and it goes on to
    // its receiver.
    return QObject::eventFilter(watched, event);
}

void PRenderContext::setFloatFrames(bool on)
{
    // Kept even when the engine is not ready to be told.
    floatFrames = on;
    if (!generalApi || !generalApiReady)
        return;
    orvRT_settings settings{};
    settings.float_output = on ? 1 : 0;
    generalApi->set_realtime_settings(&settings, int(ORV_RT_SET_FLOAT_OUTPUT), 0);
}

void PRenderContext::setPaused(bool pause)
{
    if (pause == paused)
        return;
    // Kept without an engine as well.
    paused = pause;
    if (generalApi) {
        // The engine may already be in the wanted state, so it is asked first and called only when
        // the two differ.
        const bool enginePaused = generalApi->is_paused();
        if (enginePaused && !paused)
            generalApi->pause(false, true);
        else if (!enginePaused && paused)
            generalApi->pause(true, true);
    }
    // Sent for pausing and for resuming alike; receivers have to ask which it was.
    emit renderPaused();
}

void PRenderContext::resetFirstFrame()
{
    // The next successful load sends firstFrameRendered again. Until then ticks leave the display
    // gamma alone, as that needs sceneLoaded.
    firstFrameSignalled = false;
    sceneLoaded = false;
}

// The one-line methods here let other classes raise this object's signals; they touch neither the
// engine nor the undo list.
void PRenderContext::updateDisplay() { emit update_display(); }
void PRenderContext::emitCausticsChanged(bool on) { emit causticsChanged(on); }
void PRenderContext::emitRegionRendering(bool enable, const QRect &rect) { emit regionRendering(enable, rect); }
void PRenderContext::emitRealtimeRegionChanged(const QRect &rect) { emit realtimeRegionChanged(rect); }
void PRenderContext::emitRayBounceUpdated(int value) { emit rayBounceUpdated(value, false); }
void PRenderContext::emitShadowQualityUpdated(float value) { emit shadowQualityUpdated(value); }

// ---- frame timer --------------------------------------------------------------------------

void PRenderContext::onNewFrameTimeout()
{
    // Read before the signal, so that the slowdown below starts from the interval that has just
    // run out, even if a receiver restarts the timer.
    const int interval = frameTimer->interval();
    if (rendering && sceneLoaded)
        followDisplayGamma();
    if (rendering)
        emit check_for_new_frame(interval);
    // Ticks slow down while nothing restarts the timer. From 8 ms the interval doubles up to 512;
    // from 20 ms it goes 40, 80, 160, 320 and stops at 640.
    if (interval < slowestTickMs)
        frameTimer->setInterval(2 * interval);
}

void PRenderContext::restartFrameTimer(int intervalMs, bool tickNow)
{
    // The extra tick reports the old interval, as the timer is restarted only afterwards.
    if (tickNow && rendering)
        emit check_for_new_frame(frameTimer->interval());
    frameTimer->start(intervalMs);
}

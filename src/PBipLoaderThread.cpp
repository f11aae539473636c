#include "PBipLoaderThread.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_local_api.h"
#include "library/PMaterialLibrary.h"
#include "output/orvOutput_qt.h"

#include <orv/orvrender.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>

PBipLoaderThread::PBipLoaderThread(PContext *hub) : QThread(nullptr), hub(hub)
{
    // Parsing recurses through nested groups.
    setStackSize(0x400000);
}

void PBipLoaderThread::run()
{
    loadStatus.store(0, std::memory_order_release);
    parseFailed.store(false, std::memory_order_release);
    setupWentWrong.store(false, std::memory_order_release);
    startFailed.store(false, std::memory_order_release);
    sceneTime = 0.0f;
    jobRead = false;
    job = orvRT_render_job{};

    PRenderContext *render = hub ? hub->renderContext : nullptr;
    orvRT_api *api = render ? render->generalApi : nullptr;
    const char *file = render ? render->initArgs->scene_file : nullptr;
    if (!api) {
        loadStatus.store(ORV_RT_INIT_FAILED, std::memory_order_release);
        return;
    }

    orvScene *scene = api->get_scene();
    if (orvRender *renderer = scene ? orv_get_scene_render(scene) : nullptr)
        if (orvScene_api *builder = renderer->builder())
            builder->set_mode(0x2000, -1);

    // A file that is not a scene (or of a newer version) must not reach the parser; one
    // that cannot be opened fails as its parse would.
    int parsed = ORV_RT_OK;
    if (file) {
        const int check = orvRT_check_scene_file(file);
        if (check == ORV_RT_CANNOT_OPEN) {
            parsed = check;
        } else if (check != ORV_RT_OK && check != ORV_RT_IMPORT_FILE) {
            loadStatus.store(check, std::memory_order_release);
            return;
        }
    }
    // The API keeps its own copy of the init arguments: the name goes with the call.
    if (parsed == ORV_RT_OK)
        parsed = api->parse_scene(file);
    if (parsed != ORV_RT_OK) {
        orv_warning("Parse failed\n");
        loadStatus.store(parsed, std::memory_order_release);
        parseFailed.store(true, std::memory_order_release);
        return;
    }

    scene = api->get_scene();
    if (scene) {
        orv_scene_hierarchy_check_and_fix_meshes(scene);
        orv_scene_hierarchy_remap_identifiers(scene, nullptr);
    }

    QElapsedTimer timer;
    timer.start();
    const int ready = api->setup(true);
    if (ready != ORV_RT_OK) {
        orv_warning("Setup failed\n");
        loadStatus.store(ready, std::memory_order_release);
        setupWentWrong.store(true, std::memory_order_release);
        return;
    }
    qDebug().nospace() << "Setup time: " << timer.elapsed() << " ms";

    scene = api->get_scene();
    if (scene)
        orv_register_qt_output(scene);

    if (render->floatFrames) {
        orvRT_settings settings{};
        settings.float_output = 1;
        api->set_realtime_settings(&settings, int(ORV_RT_SET_FLOAT_OUTPUT), 0);
    }
    const PConfigurationContext *config = hub->configuration;
    if (config && config->cores_to_use != QThread::idealThreadCount()) {
        orvRT_settings settings{};
        settings.item_value.i = config->cores_to_use;
        api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_ACTIVE_THREADS);
    }

    jobRead = api->get_render_job(&job);
    if (jobRead) {
        sceneTime = job.still_time;
        api->set_animation_time(sceneTime);
    }

    if (!api->start_rendering())
        startFailed.store(true, std::memory_order_release);
    // The hub's state belongs to the GUI thread: announce the scene there, before finished().
    QMetaObject::invokeMethod(hub, &PContext::emitNewScene, Qt::QueuedConnection);

    // The material previews and the scene share one material library.
    if (PMaterialLibrary *library = hub->materialLibrary)
        library->shareAfterSceneLoad();
}

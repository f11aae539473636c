#include "PBipLoaderThread.h"

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_local_api.h"

#include <QMetaObject>

PBipLoaderThread::PBipLoaderThread(PContext *hub) : QThread(nullptr), hub(hub)
{
    // Parsing recurses through nested groups.
    setStackSize(4 * 1024 * 1024);
}

void PBipLoaderThread::run()
{
    loadStatus.store(0, std::memory_order_release);
    parseFailed.store(false, std::memory_order_release);
    setupWentWrong.store(false, std::memory_order_release);
    startFailed.store(false, std::memory_order_release);

    PRenderContext *render = hub ? hub->renderContext : nullptr;
    orvRT_api *api = render ? render->generalApi : nullptr;
    const char *file = render ? render->initArgs->scene_file : nullptr;
    if (!api) {
        loadStatus.store(ORV_RT_INIT_FAILED, std::memory_order_release);
        return;
    }

    // A file that is not a scene must not reach the parser.
    if (file) {
        const int check = orvRT_check_scene_file(file);
        if (check != ORV_RT_OK && check != ORV_RT_IMPORT_FILE) {
            loadStatus.store(check, std::memory_order_release);
            return;
        }
    }

    // The API keeps its own copy of the init arguments: the name goes with the call.
    const int parsed = api->parse_scene(file);
    if (parsed != ORV_RT_OK) {
        loadStatus.store(parsed, std::memory_order_release);
        if (parsed == ORV_RT_PARSE_FAILED || parsed == ORV_RT_PARSE_ERRORS)
            parseFailed.store(true, std::memory_order_release);
        return;
    }
    const int ready = api->setup(true);
    if (ready != ORV_RT_OK) {
        loadStatus.store(ready, std::memory_order_release);
        setupWentWrong.store(true, std::memory_order_release);
        return;
    }
    // The hub's state belongs to the GUI thread: announce the scene there, before finished().
    QMetaObject::invokeMethod(hub, &PContext::emitNewScene, Qt::QueuedConnection);
    if (!api->start_rendering())
        startFailed.store(true, std::memory_order_release);
}

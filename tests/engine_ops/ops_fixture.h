// A local render API started on the start-up scene, as the view starts it, for the tests of
// the render API operations; and a message log that counts the engine's texts.
#pragma once

#include <QtTest>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "engine/PCameraRecord.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"

using OpsMessageLog = EngineMessageLog;

// Program and preferences folders for init, and the path of the start-up scene.
class OpsStartup : public ApiStartupFolders {
public:
    bool prepare()
    {
        return ApiStartupFolders::prepare("<renderthreads>2</renderthreads>\n<screenshotsfolder>" +
                                          QFile::encodeName(programFolder.path()) + "</screenshotsfolder>\n");
    }

    // init, parse_scene and setup on the start-up scene; null when a step fails.
    std::unique_ptr<orvRT_local_api> start(const QByteArray& scene = {})
    {
        auto api = std::make_unique<orvRT_local_api>();
        orvRT_init_args a;
        a.program_path = programPath.constData();
        a.preferences_folder = preferencesPath.constData();
        a.scene_file = scene.isEmpty() ? startupScene.constData() : scene.constData();
        if (api->init(&a, nullptr) != ORV_RT_OK) return nullptr;
        if (api->parse_scene(nullptr) != ORV_RT_OK) return nullptr;
        if (api->setup(true) != ORV_RT_OK) return nullptr;
        if (!api->realtime_renderer()) return nullptr;
        return api;
    }
};

// Runs the queued commands as render thread 0 would between two frames.
inline bool ops_dispatch(orvRT_local_api& api)
{
    bool paused = false;
    return api.realtime_renderer()->dispatch(api.get_scene(), nullptr, 0, &paused);
}

inline int ops_queued(orvRT_renderer* r, int code)
{
    int n = 0;
    orv_lock(r->command_lock);
    for (orvRT_command* c = r->list_a.head; c; c = c->next) n += c->code == code;
    orv_unlock(r->command_lock);
    return n;
}

inline orvGroup_item* ops_find_item(orvGroup* group, const char* name)
{
    for (orvGroup_item* i = group ? group->items : nullptr; i; i = i->next) {
        if (orvGroup* g = i->group()) {
            if (g->name && std::strcmp(g->name, name) == 0) return i;
            if (orvGroup_item* found = ops_find_item(g, name)) return found;
        } else if (orvObject* o = i->object()) {
            if (o->name && std::strcmp(o->name, name) == 0) return i;
        }
    }
    return nullptr;
}

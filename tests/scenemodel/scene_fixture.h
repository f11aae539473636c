// A local render API started on a test scene, the hub's scene model pointed at it, and a
// log of the engine's texts.
#pragma once

#include <QtTest>

#include <memory>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../core/user_folders.h"
#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"

struct SceneFixture {
    QTemporaryDir home;
    ApiStartupFolders folders;
    EngineMessageLog log;
    std::unique_ptr<orvRT_local_api> api;
    PContext *hub = nullptr;
    PSceneModel *model = nullptr;

    bool start(const char *sceneFile)
    {
        isolateUserFolders(home);
        if (!folders.prepare("<renderthreads>2</renderthreads>\n"))
            return false;
        orv_register_messages_class(&log);
        api = std::make_unique<orvRT_local_api>();
        const QByteArray scene = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/") + sceneFile);
        orvRT_init_args a;
        a.program_path = folders.programPath.constData();
        a.preferences_folder = folders.preferencesPath.constData();
        a.scene_file = scene.constData();
        if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK)
            return false;
        hub = PContext::instance();
        model = hub->sceneModel;
        model->setRenderApi(api.get());
        model->rebuild();
        return true;
    }

    void stop()
    {
        if (model) {
            model->clearNodes();
            model->setRenderApi(nullptr);
        }
        api.reset();
        orv_register_messages_class(nullptr);
    }

    // Runs the commands the render API queued, as the render thread does between frames.
    void dispatch()
    {
        bool paused = false;
        if (api->realtime_renderer())
            api->realtime_renderer()->dispatch(api->get_scene(), nullptr, 0, &paused);
    }

    orvScene *scene() const { return api->get_scene(); }
    PNode *root() const { return model->topNodes.empty() ? nullptr : model->topNodes.front(); }

    // The first node of that name in pre-order below the root.
    PNode *node(const char *name) const { return root() ? root()->findByName(QString::fromUtf8(name)) : nullptr; }
};

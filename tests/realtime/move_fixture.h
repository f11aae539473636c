// A local render API on a small scene of the real-time tests (two boxes in a group, one
// box alone, an IES lamp, the camera on the z axis looking at the origin), the hub's scene
// model pointed at it. No render threads: commands run when the test dispatches them.
#pragma once

#include <QtTest>

#include <memory>

#include <orv/orvrender.h>
#include <orv/scene.h>

#include "../common/api_startup_folders.h"
#include "../common/engine_message_log.h"
#include "../core/user_folders.h"
#include "PContext.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"

// Counts engine scene reads made without the scene lock, the way a render-thread clear
// would race them.
class LockWatchingApi : public orvRT_local_api
{
public:
    int lockDepth = 0;
    int unlockedSceneReads = 0;
    int locks = 0;

    void lock_scene() override
    {
        orvRT_local_api::lock_scene();
        ++lockDepth;
        ++locks;
    }
    void unlock_scene() override
    {
        --lockDepth;
        orvRT_local_api::unlock_scene();
    }
    orvScene *get_scene() override
    {
        if (lockDepth == 0)
            ++unlockedSceneReads;
        return orvRT_local_api::get_scene();
    }
};

struct MoveFixture {
    QTemporaryDir home;
    ApiStartupFolders folders;
    EngineMessageLog log;
    std::unique_ptr<LockWatchingApi> api;
    PContext *hub = nullptr;
    PSceneModel *model = nullptr;

    bool start()
    {
        isolateUserFolders(home);
        if (!folders.prepare("<renderthreads>2</renderthreads>\n"))
            return false;
        orv_register_messages_class(&log);
        api = std::make_unique<LockWatchingApi>();
        const QByteArray scene = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/realtime/move.bip"));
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

    PNode *root() const { return model->topNodes.empty() ? nullptr : model->topNodes.front(); }
    PNode *node(const char *name) const { return root() ? root()->findByName(QString::fromUtf8(name)) : nullptr; }
    QSize imageSize() const
    {
        int w = 0, h = 0;
        api->get_resolution(&w, &h);
        return QSize(w, h);
    }
    // The pixel a world point lands on, as the engine projects it.
    QPointF pixelOf(const double *world) const
    {
        double pixel[2] = {-1, -1};
        if (!orv_pixel_location(api->get_scene(), world, pixel))
            return QPointF(-1, -1);
        return QPointF(pixel[0], pixel[1]);
    }
    // The centre of a node's bounds in world coordinates.
    orvVector centreOf(PNode *n) const
    {
        orvVector c;
        model->nodeCenter(n, c);
        return c;
    }
};

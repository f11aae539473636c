// The start-up scene on a local render API with the hub's render context, material manager
// and scene model pointed at it, for the tests of the scene material model and its views.
#pragma once

#include "../scenemodel/scene_fixture.h"

#include "PRenderContext.h"
#include "material_manager.h"
#include "project/PProjectMaterialModel.h"

#include <QFileInfo>
#include <QPixmap>
#include <QSet>
#include <QSignalSpy>

#include <orv/material.h>

struct ProjectMaterialFixture {
    SceneFixture f;

    bool start()
    {
        // The start-up scene's environment, found where the program finds it: without it the
        // previews are lit by a flat grey and show no shading.
        const QByteArray environments = PRISMEL_BINARY_DIR "/share/prismel/environments";
        if (!QFileInfo::exists(QFile::decodeName(environments) + QStringLiteral("/Studio 2k.hdr")))
            return false;
        orv_add_path(environments.constData());
        if (!f.start("../../../res/startup.bip"))
            return false;
        f.hub->renderContext->generalApi = f.api.get();
        f.hub->createMaterialManager(f.api.get());
        return f.hub->materialManager != nullptr;
    }

    void stop()
    {
        delete f.hub->materialManager;
        f.hub->materialManager = nullptr;
        f.hub->renderContext->generalApi = nullptr;
        f.dispatch();
        f.stop();
    }

    int materialId(const char *name) const
    {
        orvMaterial *m = orv_material_find(f.scene(), name, ORV_MATERIALS_ALL);
        return m ? m->id : -1;
    }

    QString materialName(int id) const
    {
        orvMaterial *m = orv_material_get(f.scene(), id);
        return m && m->name ? QString::fromUtf8(m->name) : QString();
    }

    // A copy of the white plastic with this diffuse colour, applied to the engine.
    int plasticCopy(float r, float g, float b)
    {
        const int id = f.api->clone_material(materialId("White plastic"), 32);
        orvMaterial_manager *manager = f.hub->materialManager;
        if (id < 0 || !manager->edit_material(id, -1) || !manager->set_color_parameter("diffuse", r, g, b, QString()))
            return -1;
        manager->update_material();
        f.dispatch();
        return id;
    }

    // Runs the event loop until the model has no batch left. A batch takes as long as the
    // machine makes it take (minutes when it is loaded many times over): the limit is for a
    // worker that stopped, and starts again with every preview that arrives.
    static bool waitIdle(PProjectMaterialModel &model)
    {
        int arrived = 0, seen = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&model, &PProjectMaterialModel::materialUpdated, [&arrived] { ++arrived; });
        const int stalled = 300000 * PRISMEL_TEST_TIME_SCALE;
        while (QTest::qWaitFor([&] { return !model.isRendering() || arrived != seen; }, stalled) && model.isRendering())
            seen = arrived;
        QObject::disconnect(counting);
        return !model.isRendering();
    }
};

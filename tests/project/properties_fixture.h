// A scene on a local render API with the hub's render context pointed at it, for the tests of
// the properties tab and its pages; made afresh for each test, so edits never carry over.
#pragma once

#include "../scenemodel/scene_fixture.h"

#include "PRenderContext.h"
#include "PSelection.h"

struct PropertiesFixture : SceneFixture {
    bool start(const char *sceneFile = "../project/properties.bip")
    {
        if (!SceneFixture::start(sceneFile))
            return false;
        hub->renderContext->generalApi = api.get();
        hub->renderContext->paused = false;
        hub->undo->clear();
        hub->selection->clear(false);
        return true;
    }

    void stop()
    {
        if (!api)
            return;
        dispatch();
        hub->selection->clear(false);
        hub->undo->clear();
        hub->renderContext->generalApi = nullptr;
        SceneFixture::stop();
    }

    PNode *camera(const char *name) const
    {
        for (PNode *n : model->cameraNodes)
            if (n->name == QString::fromUtf8(name))
                return n;
        return nullptr;
    }
};

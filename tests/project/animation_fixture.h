// The start-up scene on a local render API with the hub's render context pointed at it, and
// the values of an animation's parameter block as the engine holds them.
#pragma once

#include "../scenemodel/scene_fixture.h"

#include "PRenderContext.h"

#include <cstring>

struct AnimationFixture : SceneFixture {
    bool start()
    {
        if (!SceneFixture::start("../../../res/startup.bip"))
            return false;
        hub->renderContext->generalApi = api.get();
        return true;
    }

    void stop()
    {
        dispatch();
        hub->renderContext->generalApi = nullptr;
        SceneFixture::stop();
    }

    // The address of a parameter in the animation's block, null when it has none.
    static unsigned char *parameter(PNode *animation, const char *name)
    {
        orvAnimation *record = animation ? animation->engineAnimation() : nullptr;
        if (!record || !record->installer || !record->data)
            return nullptr;
        const char *n = nullptr;
        int type = 0, offset = 0, size = 0;
        for (int i = 0; orv_parameter_data(record->installer, i, &n, &type, &offset, &size); ++i)
            if (!std::strcmp(n, name))
                return static_cast<unsigned char *>(record->data) + offset;
        return nullptr;
    }
    template <typename T> static T value(PNode *animation, const char *name, int index = 0)
    {
        unsigned char *at = parameter(animation, name);
        T v{};
        if (at)
            std::memcpy(&v, at + index * sizeof(T), sizeof v);
        return at ? v : T(-12345);
    }
    template <typename T> static void setValue(PNode *animation, const char *name, T v)
    {
        if (unsigned char *at = parameter(animation, name))
            std::memcpy(at, &v, sizeof v);
    }

    PNode *camera() const
    {
        PNode *active = model->activeCameraNode();
        return active ? active : (model->cameraNodes.empty() ? nullptr : model->cameraNodes.front());
    }
};

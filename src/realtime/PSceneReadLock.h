// Holds the render API's scene lock for a block of direct engine reads (camera, objects,
// bounds, meshes), so a clear or a duplication on the render thread cannot free what is
// being read. Commands posted meanwhile are queued as usual; never wait for the render
// thread (sync) while one is held.
#pragma once

#include "engine/orvRT_api.h"

class PSceneReadLock
{
public:
    explicit PSceneReadLock(orvRT_api *api) : api(api)
    {
        if (api)
            api->lock_scene();
    }
    ~PSceneReadLock()
    {
        if (api)
            api->unlock_scene();
    }
    PSceneReadLock(const PSceneReadLock &) = delete;
    PSceneReadLock &operator=(const PSceneReadLock &) = delete;

private:
    orvRT_api *api;
};

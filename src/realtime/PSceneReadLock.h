// Holds the render API's scene lock for a block of direct engine reads (camera, objects,
// bounds, meshes), so a clear or a duplication on the render thread cannot free what is
// being read. Blocks nest (a paint draws the gizmo, which locks for its own picks too):
// only the outermost takes the lock, which is not recursive. Commands posted meanwhile are
// queued as usual; never wait for the render thread (sync) while one is held.
#pragma once

#include "engine/orvRT_api.h"

class PSceneReadLock
{
public:
    explicit PSceneReadLock(orvRT_api *api) : api(api)
    {
        if (!api)
            return;
        if (held == api) {
            ++depth;
            return;
        }
        outermost = true;
        previous = held;
        previousDepth = depth;
        api->lock_scene();
        held = api;
        depth = 1;
    }
    ~PSceneReadLock()
    {
        if (!api)
            return;
        if (!outermost) {
            --depth;
            return;
        }
        api->unlock_scene();
        held = previous;
        depth = previousDepth;
    }
    PSceneReadLock(const PSceneReadLock &) = delete;
    PSceneReadLock &operator=(const PSceneReadLock &) = delete;

private:
    // The GUI thread's lock in force; other threads never take these.
    static inline thread_local orvRT_api *held = nullptr;
    static inline thread_local int depth = 0;
    orvRT_api *api;
    orvRT_api *previous = nullptr;
    int previousDepth = 0;
    bool outermost = false;
};

// Engine functions that an engine build may not carry yet. The render layer binds them
// weakly: it links and loads against any build of the engine and reports a missing one
// instead of failing to load. Include only from render-layer sources, never from a public
// header.
#pragma once

#include <orv/orvrender.h>

// orvObject::information, bound by its symbol so that a build without it still links.
int orvRT_object_information(orvObject* object, int code, void* data, float value) asm(
    "_ZN9orvObject11informationEiPvf") __attribute__((weak));

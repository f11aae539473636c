// The one Embree device of the process: every scene of every engine instance builds on it,
// so Embree's thread pool and memory are shared instead of multiplied.
#pragma once

#include <embree3/rtcore.h>

// The process-wide device, created on first use; null when Embree cannot start (reported
// once through the engine's messages).
RTCDevice orv_embree_device();

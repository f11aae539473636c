// The engine's own frame loop, which the progressive base sampler renders with: the image
// in tiles on the scene's worker threads, every pixel traced with the current renderer and
// its pass channels filled, the tiles collected into the outputs on the calling thread.
#pragma once

#include "core/scene_data.h"

// Renders one frame at the options' size and sample count. Nonzero when a stop ended it
// (each thread drops the tile it is in and takes no other), negative on failure.
int orv_render_tiles(orvScene* scene);

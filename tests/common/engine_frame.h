// Scaffolding for tests that drive the engine's frame loop directly: scene text parsed into
// a live scene of a given frame size, and one frame rendered into the output stage. Needs
// orvrender/src on the include path.
#pragma once

#include "output/output_stage.h"

#include <orv/orvrender.h>

#include <cstddef>
#include <string>
#include <vector>

// False when the text does not parse.
inline bool parseSceneText(orvScene* scene, const char* name, const std::string& text, int width, int height)
{
    if (!orv_scene_text_parse_buffer(scene, name, text.data(), text.size(), orv_scene_api_live(scene)))
        return false;
    orvOptions* o = orv_options_get(scene);
    o->width = width;
    o->height = height;
    orv_options_update(scene, o);
    return true;
}

// Pixels no tile delivered stay at -1.
inline const std::vector<float>& renderStageFrame(orvScene* scene, int width, int height)
{
    orvOutput_stage* stage = orv_output_stage(scene);
    stage->width = width;
    stage->height = height;
    stage->layout = orvSample_layout{};
    stage->initialised = true;
    stage->frame.assign(std::size_t(width) * height * 3, -1.0f);
    orv_render_frame(scene);
    return stage->frame;
}

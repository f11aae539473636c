// The output stage of a scene: the drivers registered by name, the list of outputs of the
// image being rendered (name, driver, channel types, driver object), the layout of one
// sample, and the kept frame that output shaders ("orv_bloom") work on before saving.
// The builder adds outputs through orv_output_add / orv_output_set_parameter; the render
// pipeline drives them through the orv_output_* calls of orv/output.h. Every driver
// operation is called from the thread that drives the outputs (the GUI thread for displays).
#pragma once

#include "output/channels.h"
#include "core/scene_data.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct orvOutput_entry {
    std::string name;           // file path or window caption
    std::string driver_name;
    std::string channel_text;
    orvInstaller* installer = nullptr;
    void* memory = nullptr;     // object_size bytes, 64-byte aligned
    orvOutput_driver* driver = nullptr;
    std::vector<orvChannel_range> ranges;
    std::vector<char*> texts;   // copies of text parameters the driver points to
    bool open = false;
    bool resolved = false;      // ranges placed in the current sample layout
    bool engine_file = false;   // one of the engine's own file drivers
    bool bloom = false;         // the "orv_bloom" output shader
};

struct orvOutput_stage {
    std::map<std::string, orvInstaller*> installers;
    std::vector<std::unique_ptr<orvOutput_entry>> outputs;
    orvSample_layout layout;
    int width = 0, height = 0;
    bool initialised = false;
    // The whole frame, stride floats per pixel, top row first; kept only while an output
    // shader needs it.
    std::vector<float> frame;

    ~orvOutput_stage();
};

// Made on first use; null only for a null scene or without memory.
orvOutput_stage* orv_output_stage(orvScene* scene);

// Adds an output of the named driver; ORV_ERR_NOT_FOUND when no such driver exists,
// ORV_ERR_ARGUMENT for an unknown channel type (both reported).
int orv_output_add(orvScene* scene, const char* name, const char* driver, const char* channels);
// Sets a parameter of the output added last: type ORV_TYPE_FLOAT, _INT, _BOOL (value points
// to a float, int or bool) or _TEXT (value is the text). Unknown names are warned about.
int orv_output_set_parameter(orvScene* scene, const char* name, int type, const void* value);
int orv_output_count(orvScene* scene);

// Block hand-over from the tile collector: a finished tile (add mode) and a preview sample
// standing for its tile (coarse block).
void orv_output_put_block(orvScene* scene, orvImage_block* block);
void orv_output_put_coarse_block(orvScene* scene, orvImage_block* block);

// The engine's own drivers, found by name when neither the scene nor the program
// registered one of that name: "jpeg", "tiff8", "tiff", "exr", "png", "texture",
// "orv_bloom".
orvInstaller* orv_builtin_output(const char* name);

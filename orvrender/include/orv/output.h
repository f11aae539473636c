// Output drivers and the output stage of a render. Drivers are installers registered
// by name; the engine allocates object_size bytes per driver and calls the driver's
// operations from one thread.
#pragma once

#include "types.h"

struct orvOutput_event {
    int type;                   // ORV_EVENT_*
    int value;
};

struct orvOutput_driver {
    virtual bool open(orvScene* scene, int width, int height, float gamma, const char* title,
                      int channel_offset, int channel_count) = 0;             // 1
    virtual bool save_image() { return false; }                              // 2
    virtual void close(orvScene* scene) = 0;                                 // 3
    virtual void put_block(orvImage_block* block) = 0;                       // 4
    virtual void put_coarse_block(orvImage_block* block) = 0;                // 5
    virtual int check_input(orvOutput_event* event) = 0;                     // 6
    virtual void replace_block(orvImage_block* block) = 0;                   // 7
    virtual void put_preview_block(orvImage_block*) {}                       // 8
    virtual ~orvOutput_driver() = default;                                   // 9
};

int orv_register_output(orvScene* scene, const char* name, orvInstaller* installer);
orvInstaller* orv_find_output(orvScene* scene, const char* name);
int orv_output_init(orvScene* scene);
int orv_output_begin(orvScene* scene);
int orv_output_end(orvScene* scene);
int orv_output_exit(orvScene* scene);
int orv_output_save_images(orvScene* scene);
// The path of the index-th output that writes an image file (the engine's file drivers), in
// the order the scene added them; null past the last. A job file names its image so.
const char* orv_output_file(orvScene* scene, int index);
// 1 when every output that writes an image file is open (or there is none), else 0: a
// render whose file cannot be written need not run.
int orv_output_files_open(orvScene* scene);
// 1 with an event (ORV_EVENT_STOP, ORV_EVENT_SAVE_AND_STOP), 0 without.
int orv_output_check_input(orvScene* scene, orvOutput_event* event, int mark = -1, int total = 100);

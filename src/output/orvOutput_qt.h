// The program's output driver "qtgui": shows an image in a render output window while the
// engine renders it, down-sampled when it is larger than the screen, and hands the user's stop
// back to the engine. Registered by the command-line render, the scene loader and network
// rendering; the engine creates the driver objects through outqt_installer.
#pragma once

#include <orv/material.h>
#include <orv/output.h>

#include <string>

struct orvQt_buffer;
struct orvScene;

// The driver's parameters, in the order of its parameter table; each a 32-bit integer.
struct orvQt_parameters {
    int full_screen = 0;
    int full_size = 0;
    int down_sample = 1;
    int progress_bar = 1;
    int animation_mode = 0;
    int animation_end = 0;
    int max_height = 0;
    int max_width = 0;
};

// How an image of width × height is shown on a screen of the given size.
struct orvQt_layout {
    int limit_width;
    int limit_height;
    int down_sampled;
    int factor;             // 1 when not down-sampling
    int display_width;
    int display_height;
};
orvQt_layout orvQt_display_layout(const orvQt_parameters& parameters, int width, int height,
                                  int screen_width, int screen_height);
// The window title: the title in quotation marks (or "Graphics output: "), the image size and,
// when down-sampled, the size it is shown at.
std::string orvQt_window_title(const char* title, int width, int height, const orvQt_layout& layout);

struct orvOutput_qt : orvOutput_driver {
    orvQt_parameters parameters;
    int channel_offset = 0;
    int stride = 0;
    int channel_count = 0;
    int down_sampled = 0;
    int coarse_memory_on = 0;
    int display_width = 0;
    int factor = 1;
    float weight = 1.0f;
    int* column_map = nullptr;
    int* row_map = nullptr;
    float* coarse_memory = nullptr;
    orvQt_buffer* display = nullptr;
    int stopped = 0;
    int is_open = 0;
    int clear_before_block = 0;
    // Kept to check the blocks the engine hands in against the image they belong to.
    int image_width = 0;
    int image_height = 0;
    long long coarse_floats = 0;

    bool open(orvScene* scene, int width, int height, float gamma, const char* title,
              int channel_offset, int channel_count) override;
    void close(orvScene* scene) override;
    void put_block(orvImage_block* block) override;
    void put_coarse_block(orvImage_block* block) override;
    int check_input(orvOutput_event* event) override;
    void replace_block(orvImage_block* block) override;

private:
    void draw_block(orvImage_block* block, int replace);
    bool block_fits(const orvImage_block* block) const;
    void read_sample(const float* sample, int sample_stride, float* out) const;
    void show_display_rect(int x, int y, int w, int h);
    void free_maps();
};

class outqt_installer : public orvInstaller {
public:
    int object_size() override;
    void* construct_object(void* ignored, void* memory) override;
    void* initialize_object(void* ignored, void* object) override;
    const orvInstaller_parameter* parameter_table() override;
    int parameter_count() override;
};

// The entries of the driver as a loadable output module.
extern "C" {
void orv_initialize(orvScene* scene);
void shader_init();
}
bool orvQt_create_application();
void orv_register_qt_output(orvScene* scene);

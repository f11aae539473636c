// The engine's image file drivers "jpeg", "tiff8", "tiff", "exr" and "png": each keeps the
// channels of its output for the whole image and writes the file on save_image, through
// OpenImageIO, beside the target first and renamed over it. An "exr" output whose channel
// type joins several ("rgba+z+n+f1-3") holds them as layers of one file.
#pragma once

#include "output/channels.h"

#include <orv/output.h>

#include <string>
#include <vector>

enum class orvFile_format { JPEG, TIFF8, TIFF, EXR, PNG };

struct orvFile_driver : orvOutput_driver {
    explicit orvFile_driver(orvFile_format format) : format(format) {}

    bool open(orvScene* scene, int width, int height, float gamma, const char* title,
              int channel_offset, int channel_count) override;
    bool save_image() override;
    void close(orvScene* scene) override;
    void put_block(orvImage_block* block) override;
    void put_coarse_block(orvImage_block*) override {}
    int check_input(orvOutput_event*) override { return 0; }
    void replace_block(orvImage_block* block) override;
    ~orvFile_driver() override;

    // Set by the output stage before open: every channel range the file holds (the first is
    // what open's offset and count say). Without it the file holds open's channels only.
    void set_ranges(const std::vector<orvChannel_range>& r) { ranges = r; }

    // Channel names in the file, in order.
    std::vector<std::string> channel_names() const;

    orvFile_format format;
    std::vector<orvChannel_range> ranges;
    std::string path;
    int width = 0, height = 0;
    float gamma = 1.0f;
    int channels = 0;           // floats per pixel kept
    float* pixels = nullptr;    // width × height × channels, top row first
    bool is_open = false;

private:
    void store(const orvImage_block* block);
};

// The installer of a format's driver (static objects, live for the whole process).
orvInstaller* orv_file_driver_installer(orvFile_format format);

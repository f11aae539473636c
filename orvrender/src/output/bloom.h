// The "orv_bloom" output shader: a glow of the bright parts of the finished image and a
// darkening of its corners, made the way the real-time display makes them (a narrow and a
// wide separable blur mixed in by the intensity; vignette over the image's corners), so
// that an offline image looks like the view it was rendered from.
#pragma once

#include <orv/output.h>

struct orvBloom_driver : orvOutput_driver {
    // Parameters, in the order of the installer's table (the engine writes them in place).
    float radius = 4.0f;                // pixels
    float intensity = 0.5f;
    float vignetting_intensity = 0.0f;

    bool open(orvScene*, int, int, float, const char*, int, int) override { return true; }
    void close(orvScene*) override {}
    void put_block(orvImage_block*) override {}
    void put_coarse_block(orvImage_block*) override {}
    int check_input(orvOutput_event*) override { return 0; }
    void replace_block(orvImage_block*) override {}
};

orvInstaller* orv_bloom_installer();

// Applies bloom and vignette to the red, green and blue of an image of width × height
// samples of stride floats (top row first), in place. A constant image without vignette
// stays constant. 0 on success.
int orv_bloom_apply(float* samples, int width, int height, int stride, float radius, float intensity,
                    float vignetting_intensity);

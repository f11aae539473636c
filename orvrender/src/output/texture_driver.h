// The "texture" output driver: renders straight into a float RGBA image of the scene's image
// database under the output's name (the material preview's "sphere_rgb"), so the caller
// finds the result with orv_image_load once the sampler returns. With "temporary" set the
// image leaves the database when the output closes.
#pragma once

#include <orv/output.h>

struct orvTexture_driver : orvOutput_driver {
    int temporary = 0;          // the one parameter (a bool stored as 32 bits)

    bool open(orvScene* scene, int width, int height, float gamma, const char* title, int channel_offset,
              int channel_count) override;
    void close(orvScene* scene) override;
    void put_block(orvImage_block* block) override { store(block); }
    void put_coarse_block(orvImage_block*) override {}
    int check_input(orvOutput_event*) override { return 0; }
    void replace_block(orvImage_block* block) override { store(block); }
    ~orvTexture_driver() override { close(scene); }

    orvScene* scene = nullptr;
    orvImage* image = nullptr;  // our reference; the database holds another
    int offset = 0, count = 0;

private:
    void store(const orvImage_block* block);
};

orvInstaller* orv_texture_installer();

// Material previews: a sphere that stands in for the scene for one preview cycle, rendered
// in the chosen material by the global-illumination module's sampler into a float RGBA image.
// The render API opens a cycle (begin), renders any number of materials and closes it (end)
// while the real-time loop is parked.
#pragma once

#include <orv/orvrender.h>

struct orvRT_renderer;

struct orvRT_material_preview {
    orvPreview_sphere* sphere = nullptr;
    int width = 0, height = 0;              // the engine options' size before the cycle
    int preview_mode = 0;                   // what the environment reported for its preview mode
    float texture_scale = 1.0f, cycle = 0.0f;
    int subpixels = 1, filter_margin = 0;   // the engine options' sampling grid before the cycle
    bool camera_saved = false;
    orvCamera saved_camera;
    orvCamera* camera = nullptr;
    orvImage_sampler* sampler = nullptr;    // the "globillum" renderer's
    bool open = false;

    // Quality 1 and 2 choose their own settings, anything else those of quality 0.
    void begin(orvScene* scene, int quality);
    // width × height pixels of four floats (red, green, blue, alpha), bottom row first as the
    // engine keeps its images.
    void render(orvScene* scene, orvMaterial* material, int width, int height, float* pixels);
    void end(orvScene* scene, orvRT_renderer* renderer);
};

// The engine options a preview quality sets. The preview's sampler takes one ray per subpixel,
// so the sample count becomes a grid of subpixels per pixel.
struct orvRT_preview_quality {
    int samples;
    const char* filter;
    float feature_size;
    float ray_offset;
};
orvRT_preview_quality orvRT_preview_quality_of(int quality);
// Subpixels per pixel axis for a sample count (its rounded square root, at least 1) and the
// margin, in subpixels, that a reconstruction filter of this width needs beyond the pixel.
int orvRT_preview_subpixels(int samples);
int orvRT_preview_filter_margin(int subpixels, float filter_width);

// The "random_progressive" image sampler of final renders: passes folded into running means,
// spread over the render threads (rows of a whole-image buffer claimed one by one, or engine
// tiles for very large images), with a time limit that ends on a whole pass and a stop after
// any pass. In a whole-image buffer, after the first passes a pass gives each pixel as many
// samples as its noise and cost ask for (on average one a pixel), each pixel the plain mean
// of its own samples. The sub-pixel offsets follow the pixel filter. With caustics every pass
// first traces a batch of photons of its own. Also the helpers that prepare its pass outputs
// (block size, the pass pixel buffer, the pass files). The offline pipeline runs it; the
// real-time renderer registers it.
#pragma once

#include <cstdint>
#include <string>

#include <orv/render.h>

struct orvScene;
struct orvScene_api;
struct orvRay;
struct orvOptions;
struct orvImage_block;
struct orvImage_tile;
struct orvRT_renderer;
struct orvRT_render_job;
struct orvRT_opt;

struct orvRT_progressive_sampler final : orvImage_sampler {
    orvRT_renderer* renderer = nullptr;
    const char* name() override { return "random_progressive"; }
    // True (nonzero) when the render was stopped.
    int render(orvScene* scene) override;
};

// Creates the sampler for renderer and registers it with the engine; the renderer frees it
// after the engine has ended (free_sampler). Null when out of memory.
orvRT_progressive_sampler* orvRT_install_progressive_sampler(orvScene* scene, orvRT_renderer* renderer);

// Thread set-up, monitor and join of one render; returns orv_stop_requested.
int orvRT_progressive_render(orvScene* scene, orvRT_renderer* renderer);

// Starts one render thread (orv_thread_start); tests put a starter that fails in its place.
extern int (*orvRT_progressive_thread_starter)(int (*function)(void*), void* argument, std::uint64_t* handle,
                                               int flags);

// Whether final renders in a whole-image buffer spend their samples where the noise is (on
// unless a test or benchmark compares them with uniform passes).
extern bool orvRT_progressive_adaptive;
// What the samples of a render went to, per pixel of its region (row by row, the top row
// first): the samples taken, their mean cost in shaded hits and the last rates a pass gave
// (all ORV_RT_RATE_FLOOR or more; empty when every pixel took one sample a pass).
struct orvRT_progressive_figures {
    int width = 0, height = 0;
    const float* count = nullptr;
    const float* cost = nullptr;
    const float* rate = nullptr;   // null while no rates were known
    double samples = 0.0;          // the samples the render reports
};
// Called, when set, at the end of every render with a whole-image buffer; tests watch it.
extern void (*orvRT_progressive_observer)(const orvRT_progressive_figures& figures);
// Mixed into the pass seeds (0 as shipped): a benchmark's reference made with another seed
// is independent of the renders it measures.
extern std::uint32_t orvRT_progressive_seed;

// The number of render threads for a requested count (0 or less: one per processor), at
// most one per processor of this computer; a larger request is lowered with a warning.
int orvRT_render_thread_count(int requested);

// Sub-pixel offset of pass p (entry 0 is the centre); 256 entries.
void orvRT_progressive_offset(int index, float* dx, float* dy);

// Where the channels of one pixel lie (from the options' channel count and layout word).
struct orvRT_pixel_layout {
    int stride = 3;
    int alpha = -1, depth = -1, normal = -1, extra = -1;  // offsets, -1 when absent
    int extras = 0;
};
orvRT_pixel_layout orvRT_progressive_layout(const orvOptions& options);

// Folds the sample of pass p into a pixel's running means: pass 1 stores, later passes
// weigh the new sample 1 / p. A ray without a sample counts as black; depth and normal only
// change where the ray hit something.
void orvRT_progressive_fold(float* pixel, const orvRT_pixel_layout& layout, int pass, bool has_sample,
                            const float* colour, bool hit, float depth, const double* normal,
                            const float* extras, int extra_count);

// The engine option block size for an image: 16, doubled while the image holds 65536 blocks
// or more, at most 64.
int orvRT_block_size(int width, int height);

// Defines the pass pixel buffer (clown pass, render layers) on the definition interface; the
// caller ends the definition and makes it the camera's pixel shader.
void orvRT_setup_pass_buffer(orvScene* scene, orvScene_api* api, const orvRT_render_job& job);
// Adds the pass file outputs (depth, normals, clown pass, render layers) beside the image.
void orvRT_install_pass_outputs(orvScene* scene, orvScene_api* api, orvRT_renderer* renderer,
                                const orvRT_render_job& job, const std::string& output_path);
// The same for any caller that has the switches but no job (the job file writer): layer
// names from options (may be null).
struct orvRT_pass_switches {
    bool depth = false, normals = false, clown = false, render_layers = false;
};
void orvRT_install_pass_files(orvScene* scene, orvScene_api* api, const orvRT_opt* options,
                              const orvRT_pass_switches& passes, const std::string& output_path);

// The file name of a pass: the image path with the extension of its file name replaced by
// suffix (appended when the file name has none; a dot in a folder name is not an extension).
std::string orvRT_pass_file_name(const std::string& path, const std::string& suffix);
// A render-layer name made safe as part of a file name: no folder separators, no "..", no
// control characters, at most 120 characters.
std::string orvRT_sanitise_layer_name(const char* name);

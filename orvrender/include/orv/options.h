// orvOptions: the engine's render-options record of a scene (orv_info code 12). The program
// reads and writes it in place and applies changes with orv_options_update / orv_render_update.
// Read as a float array, word 32 is the scene scale and word 91 the scene unit; the first
// 92 words are therefore all 4-byte fields.
#pragma once

#include <cstddef>
#include <cstdint>

struct orvOptions {
    // ---- words 0..91 (4 bytes each) ----
    int width;                    // 0
    int height;                   // 1
    int samples;                  // 2
    int samples_after;            // 3  value after samples (the program sets 1)
    float sampling_before_jitter; // 4
    float jitter;                 // 5  "jitter"
    float feature_size;           // 6  "feature size"
    float filter_width;           // 7  "filter width"
    float contrast[3];            // 8..10 "contrast"
    float gain;                   // 11
    float gamma;                  // 12
    int block_size;               // 13
    int region[4];                // 14..17 sx, sy, ex, ey; -1 = none
    int thread_count;             // 18
    int thread_priority;          // 19
    float time_limit;             // 20 seconds, 0 = none
    int texture_filter;           // 21 3 bilinear, 4 trilinear
    float texture_scale;          // 22
    int sample_counter;           // 23 copied each real-time frame
    int channel_count;            // 24
    int channel_layout;           // 25 ORV_CHANNELS_* bits
    int preview_cell_size;        // 26
    int sample_stride;            // 27 floats per sample in an output block
    float display_exposure;       // 28
    int output_mask;              // 29
    int floats_per_pixel;         // 30
    float sample_spacing;         // 31
    float scene_scale;            // 32 fixed
    int filter_margin;            // 33
    int subpixels;                // 34 subpixels per pixel
    int fallback_tile_size;       // 35
    float contrast_weights[3];    // 36..38
    int profile_mode;             // 39
    int time_samples;             // 40 time-sample budget
    float time_weights[2];        // 41..42
    float min_time_step;          // 43
    float shutter_open;           // 44
    float shutter_close;          // 45
    int trace_level[3];           // 46..48 "trace level", "ambient trace level", third value
    float ray_offset;             // 49 0.2 real-time, 1.0 offline
    int sampling_word;            // 50 1 or 8
    float sampling_factor;        // 51
    float unit_scale;             // 52
    float ambient_precision;      // 53 "ambient precision"
    float ambient_complexity;     // 54 "ambient complexity"
    float ambient_feature_size;   // 55 "ambient feature size"
    float cycle;                  // 56 10.0 in previews
    int flags;                    // 57 ORV_OPTFLAG_*
    int output_flags;             // 58 bits 2, 4, 8, 64
    int frame;                    // 59 frame number
    float frame_duration;         // 60
    float animation_time;         // 61 current animation time, seconds
    int max_diffuse_bounces;      // 62
    int max_depth;                // 63
    int caustic_estimate;         // 64
    int global_estimate;          // 65
    int volume_estimate;          // 66
    int photon_random;            // 67
    int estimate_variant;         // 68
    float ambient_color[3];       // 69..71
    float accuracy;               // 72
    float density;                // 73
    float spacing;                // 74
    float max_spacing;            // 75
    float search_distance[3];     // 76..78
    int emission_stop;            // 79
    int photon_count[3];          // 80..82 caustic, global, volume
    float direct_cache_scale;     // 83
    int pixel_samples;            // 84
    float visual_resolution;      // 85
    int random_base;              // 86
    int rt_flags[3];              // 87..89 three real-time flags
    int reserved_90;              // 90
    float scene_unit;             // 91 fixed

    // ---- bytes ----
    std::uint8_t image_done;
    std::uint8_t tile_switch[2];
    std::uint8_t coarse_memory;
    std::uint8_t clear_before_block;
    std::uint8_t preview_samples;
    std::uint8_t doubled_blocks;
    std::uint8_t motion_blur;
    std::uint8_t ground;
    std::uint8_t interior;           // "interior"
    std::uint8_t rt_byte_flags[4];   // two pairs of real-time byte flags
    std::uint8_t engine_display;
    std::uint8_t focused_caustics;
    std::uint8_t focused_caustics_follow;
    std::uint8_t suppress_caustics;
    std::uint8_t caustics_on;
    std::uint8_t restrict_caustics;  // "restrict caustics to marked materials"
    std::uint8_t renderer_variant[2];
    std::uint8_t ambient;            // "ambient"
    std::uint8_t batch;
    std::uint8_t animation_in_progress;
    std::uint8_t belongs_to_animation;
    std::uint8_t last_frame;
    std::uint8_t animation_mode;     // "animation_mode"
    std::uint8_t animation_end;      // "animation_end"
    char shadow_mode;                // 's'
    std::uint8_t caustics;
    std::uint8_t global_illumination;
    std::uint8_t visual_importance;
    std::uint8_t caustic_filter;
    std::uint8_t global_filter;
    std::uint8_t photon_maps;
    std::uint8_t uncached_indirect;
    std::uint8_t skip_ambient_load;
    char photon_map_mode;            // 'r', 'w', 'c', 'a' or 0
    char ambient_file_mode;

    // ---- texts ----
    char filter[16];                 // "gauss" or "box"
    char name[1024];                 // scene name
    char photon_map_file[1024];
    char ambient_file[1024];
};

static_assert(offsetof(orvOptions, scene_scale) == 32 * sizeof(float), "scene scale is word 32");
static_assert(offsetof(orvOptions, scene_unit) == 91 * sizeof(float), "scene unit is word 91");

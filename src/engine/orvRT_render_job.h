// The description of one final render: image, quality, output files, animation and passes.
// The render context keeps one, the render API stores a copy, and the real-time renderer
// takes it whole and hands it back.
#pragma once

#include <cstdint>
#include <string>

// Image formats of a final render.
constexpr int ORV_RT_FORMAT_JPEG = 0;
constexpr int ORV_RT_FORMAT_TIFF = 1;
constexpr int ORV_RT_FORMAT_EXR = 2;
constexpr int ORV_RT_FORMAT_TIFF32 = 3;
constexpr int ORV_RT_FORMAT_PNG = 5;

struct orvRT_render_job {
    std::string output_driver = "qtgui";
    std::string render_folder;
    std::string output_file;
    std::string job_file;                 // a hand-over needs at least 2 characters
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t samples = 16;            // per pixel
    std::int32_t trace_level = 6;
    std::int32_t indirect_trace_level = -1;  // -1: the real-time value
    std::int32_t anti_aliasing_level = 1;    // at least 1
    float shadow_quality = 1.0f;
    float gi_quality = 1.0f;
    float caustics_quality = 1.0f;
    float filter_size = 1.5f;
    float dof_quality = 1.0f;
    std::int32_t image_format = ORV_RT_FORMAT_JPEG;
    bool background_start = false;
    std::int32_t region_x0 = -1, region_y0 = -1, region_x1 = -1, region_y1 = -1;  // -1 unset
    bool region = false;
    bool sharp_shadows = true;
    bool sharper_texture_filtering = false;
    bool output_alpha = false;
    bool use_realtime_renderer = false;
    float max_render_time = 0.0f;         // seconds, 0 = none
    std::int32_t max_frames = 0;
    float fps = 25.0f;
    std::int32_t video_format = 0;
    bool video_output = false;
    bool frames_output = false;
    std::string video_file = "default.mp4";
    bool animation = false;
    float animation_begin = 0.0f;
    float animation_end = 1.0f;
    float animation_set_time = 0.0f;
    std::int32_t number_of_frames = 10;
    std::int32_t first_frame = 0;
    std::int32_t last_frame = 10;
    std::string frame_file_pattern = "frame.%d.jpg";
    bool background = false;
    bool queue = false;
    bool render_without_pausing = false;
    bool store_only = false;
    bool no_wait = false;
    bool gi_cache = false;
    bool depth_pass = false;
    bool normals_pass = false;
    bool clown_pass = false;
    bool render_layer_pass = false;
    std::int32_t render_threads = 0;      // 0 = default

    orvRT_render_job();
    ~orvRT_render_job();
};

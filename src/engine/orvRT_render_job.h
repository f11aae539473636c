// The description of one offline render: output driver and files, image format and size,
// quality, region, passes, the time range and frames of an animation and the video made from
// them. The render context keeps the program's record, the render API stores a copy, the
// windowless render fills one from the file it renders. A plain value record.
#pragma once

#include <cstdint>
#include <string>

// Image formats of a still or of the frames (the value 4 is not used).
enum PImageFormat : std::int32_t { Jpeg = 0, Tiff = 1, Exr = 2, Tiff32 = 3, Png = 5 };

// Container and codec of the video made from the frames.
enum PVideoFormat : std::int32_t { AviMpeg4 = 0, AviUncompressed = 1, Mp4 = 2, Mov = 3, Flv = 4 };

// Texts of the format lists and the extensions of the file names; codes outside the
// tables read as JPEG and as AVI (MPEG4).
const char* imageFormatText(std::int32_t format);
const char* imageFormatExtension(std::int32_t format);  // ".jpg"
bool imageFormatIsFloat(std::int32_t format);           // no video can be made of such frames
const char* videoFormatText(std::int32_t format);
const char* videoFormatExtension(std::int32_t format);  // ".avi"

struct orvRT_render_job {
    const char* output_driver = "qtgui";  // not owned: always constant text
    std::string output_folder;            // a still's folder, an animation's frames folder
    std::string output_file;
    std::string job_file;                 // used when at least 2 characters long
    std::int32_t width = 0;               // whoever creates a record sets the size
    std::int32_t height = 0;
    std::int32_t samples = 16;            // per pixel
    std::int32_t ray_bounces = 6;
    std::int32_t gi_bounces = -1;         // -1: the value the real-time renderer uses
    std::int32_t anti_aliasing = 1;
    float shadow_quality = 1.0f;
    float gi_quality = 1.0f;
    float caustics_quality = 1.0f;
    float pixel_blur = 1.5f;              // width of the Gaussian pixel filter
    float dof_quality = 1.0f;
    std::int32_t image_format = Jpeg;     // PImageFormat
    bool multihost = false;               // network render hosts; the job then runs as a batch
    bool master_idle = false;             // with multihost: no render threads on the master
    std::int32_t region_left = -1;        // -1: no region
    std::int32_t region_top = -1;
    std::int32_t region_right = -1;
    std::int32_t region_bottom = -1;
    bool region_enabled = false;
    bool sharp_shadows = true;
    bool sharp_texture_filtering = false;
    bool alpha = false;
    bool progressive = false;             // bounces and shadows come from the real-time settings
    float max_time = 0.0f;                // seconds per frame, 0 = none
    std::int32_t max_samples = 0;
    float fps = 25.0f;
    std::int32_t video_format = AviMpeg4; // PVideoFormat
    bool create_video = false;
    bool save_frames = false;             // keep the frames once the video is made
    std::string video_file = "default.mp4";
    bool animation = false;
    bool single_frame = false;            // with animation: stop after the first frame
    float start_time = 0.0f;              // seconds
    float end_time = 1.0f;
    float still_time = 0.0f;              // the scene's animation time for a still
    std::int32_t frame_count = 10;        // frames of the whole time range
    std::int32_t first_frame = 0;
    std::int32_t last_frame = 10;         // inclusive
    std::string frame_pattern = "frame.%d.jpg";  // "%d" or "%0<digit>d" is the frame number
    bool background = false;              // the engine writes the job file and starts a child
    bool queue = false;                   // the engine writes the job file and lists it in "q.ext"
    bool direct_render = false;           // render at once, without pausing the real-time view
    bool settings_only = false;           // store the record, render nothing
    bool turntable = false;               // a turntable export: nothing waits for the window
    bool gi_cache_off = false;
    bool depth_pass = false;
    bool normal_pass = false;
    bool clown_pass = false;
    bool render_layers = false;
    std::int32_t threads = 0;             // 0 keeps the engine's count

    orvRT_render_job();
    orvRT_render_job(const orvRT_render_job&);
    orvRT_render_job& operator=(const orvRT_render_job&);
    ~orvRT_render_job();
};

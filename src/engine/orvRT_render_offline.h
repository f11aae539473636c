// The offline render pipeline: still images and animation frames of the loaded scene,
// rendered by the "random_progressive" sampler into the display and file outputs with their
// pass files. It runs on the caller's thread while the real-time loop is parked, and puts the
// real-time settings back before it returns. The render API's render_image calls it.
#pragma once

#include <string>

struct orvScene;
struct orvRay;
struct orvOptions;
struct orvRT_renderer;
struct orvRT_render_job;

// Renders the renderer's stored job: its animation, or one still. True when every image was
// rendered to its end; false when one was stopped or could not start.
bool orvRT_render_offline(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer);
bool orvRT_render_animation(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer);
// One image. wait: wait for the display window to be closed after the image (skipped with
// the job's no_wait and when no window is open).
bool orvRT_render_frame(orvScene* scene, orvRay* primary_ray, orvRT_renderer* renderer, const std::string& caption,
                        bool wait, bool animation, bool last_frame, bool first_frame);
// Installs the display, bloom and file outputs of one image (and the pass files); true when
// the display driver exists.
bool orvRT_install_outputs(orvScene* scene, orvRT_renderer* renderer, orvOptions* options,
                           const std::string& caption, bool animation, bool last_frame);
std::string orvRT_render_caption(const std::string& path, const orvRT_render_job& job, int frame, int last_frame);

// The file driver of the renderer's image format; false when the format has none.
struct orvRT_output_format_info {
    const char* driver;
    const char* channels;
    const char* extension;
};
bool orvRT_output_format(const orvRT_renderer* renderer, orvRT_output_format_info* out);
// Raises a width or height below 16 to 16.
void orvRT_limit_resolution(orvRT_renderer* renderer, int* width, int* height);
// Tells the camera's environment shader that the view was reset.
void orvRT_update_camera(orvScene* scene, orvRay* primary_ray);

// Formats a frame-file pattern or caption that came from a scene or job file: the first
// integer conversion ("%d" or "%i" with flags and a width of at most 64) takes number, and
// every other '%' is literal text. True when the pattern held such a conversion.
bool orvRT_format_frame_pattern(const std::string& pattern, int number, std::string* out);
// Joins a folder and a file name; an empty folder leaves the name as it is.
std::string orvRT_join_path(const std::string& folder, const std::string& name);

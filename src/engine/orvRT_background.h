// Files the render layer writes outside the scene model: the hand-off of a job file to a
// background render process or to the render queue's "q.ext", and the screenshot files
// (uncompressed 8-bit RGBA TIFF, JPEG). Pixels are three bytes per pixel, bottom row first.
#pragma once

// Starts the render-only process on path ("-render", "-remove", path) without a shell and
// without waiting. program: the executable to start; null starts this program itself.
bool orvRT_launch_background_render(const char* path, const char* program = nullptr);
// Appends "name: <path>" to "q.ext" in folder. False when the path cannot be listed (a line
// break would forge a second entry) or the file cannot be written.
bool orvRT_queue_job_file(const char* folder, const char* path);
bool orvRT_write_tiff_rgba(const char* path, int width, int height, const unsigned char* pixels);
bool orvRT_write_jpeg(const char* path, int width, int height, const unsigned char* pixels);

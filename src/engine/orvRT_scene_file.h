// The scene file frame: the saved scene (version 6) and the temporary job file of a
// background or queued render (version 4) with its render settings block "orvrtopt.so",
// job settings and outputs, and the hand-off of a job file. The render thread runs them
// when the command dispatcher executes the save, background and queue commands.
#pragma once

#include "engine/orvRT_scene_writer.h"

// Writes the saved scene; false (the old file untouched) when it could not be written.
bool orvRT_save_scene_file(const orvRT_writer_context& ctx, const char* path);
// Writes the job file and hands it on: a background render process, or a "q.ext" line.
// False when the file could not be written or handed on.
bool orvRT_write_job_file(const orvRT_writer_context& ctx, const char* path, bool background);
void orvRT_write_render_settings_block(orvScene_api* api, const orvRT_writer_context& ctx, bool standalone);
// camera_above_ground: the engine keeps it, not the options record.
void orvRT_write_scene_options(const orvRT_opt* options, orvScene_api* api, bool camera_above_ground);
void orvRT_write_job_settings(const orvRT_writer_context& ctx, const char* caption, bool with_bloom, orvScene_api* api);
// Hands the options' search paths that name existing folders to the engine.
void orvRT_add_search_paths(const orvRT_opt* options);

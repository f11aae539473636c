// What the real-time renderer needs from its collaborators that live in their own modules:
// the frame buffer and its threads, the camera manager, the caustics tracer with its photon
// maps, the scene writers and the parameter snapshots. The renderer holds them by these
// interfaces, a missing one (null) means that its commands find no target and do nothing.
#pragma once

#include <cstdint>

struct orvScene;
struct orvIllum_api;
struct orvRT_renderer;
struct orvRT_param_list;
struct orvRT_param_tree;
struct PCameraRecord;

// The real-time frame buffer as the dispatcher drives it, between two frames only.
struct orvRT_frame_target {
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int thread_count() const = 0;
    virtual void set_active_threads(int count) = 0;
    virtual void set_interleaved(bool on) = 0;
    virtual void toggle_sepia() = 0;
    virtual bool alpha() const = 0;
    virtual void set_alpha(bool on) = 0;
    virtual void set_float_output(bool on) = 0;
    virtual void set_no_accumulation(bool on) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void reallocate() = 0;
    // Columns x0 to x1 and rows y0 to y1 of the image.
    virtual void set_region(int x0, int x1, int y0, int y1) = 0;
    virtual void set_stereo(bool on) = 0;
    virtual void set_eye_separation(float separation) = 0;
    virtual void build_display_table(float brightness, float gamma) = 0;
    virtual void reconvert(int pass) = 0;
    // Set by refresh from the API caller's thread (so an atomic flag): the current pass is
    // abandoned and the image restarts. take_abort_pass reads and clears it.
    virtual bool take_abort_pass() = 0;
    virtual void abort_pass() = 0;
    // Starts the render threads that call the dispatcher; 0 on success.
    virtual int start_threads(orvScene* scene) = 0;
    // Ends the render threads and waits for them; nothing when none runs. Must come before
    // the scene they render goes away.
    virtual void stop_threads(orvScene*) {}
    virtual ~orvRT_frame_target() = default;
};

// The camera manager of the renderer.
struct orvRT_camera_target {
    virtual void set_active(const PCameraRecord* record) = 0;
    virtual void set(const char* name, const PCameraRecord* record, int copy_environment) = 0;
    virtual bool use(const char* name) = 0;
    virtual bool has_own_environment(const char* name) = 0;
    virtual void remove(const char* name) = 0;
    virtual void set_environment(const char* name, bool own) = 0;
    virtual void update() = 0;
    virtual void resize(int width, int height) = 0;
    virtual bool restore_last_active() = 0;
    // Frees a camera record that a command carried.
    virtual void free_record(PCameraRecord* record) = 0;
    virtual ~orvRT_camera_target() = default;
};

// The caustics tracer and its two photon maps.
struct orvRT_caustics_target {
    virtual bool running() const = 0;
    virtual void start(bool with_worker) = 0;
    virtual void request_stop() = 0;
    virtual void reset() = 0;
    virtual void swap_maps() = 0;
    virtual void set_batch_count(int count) = 0;
    virtual void set_visualise(bool on) = 0;
    virtual void clear_maps() = 0;
    virtual void set_min_bounce_level(int level) = 0;
    // Final-quality maps before a final render; the end of a batch on offline threads.
    virtual void prepare_final() = 0;
    virtual void finish_batch() = 0;
    // The two photon maps change places.
    virtual void exchange_maps() = 0;
    // The photons of one final-render pass: trace_share(scene, first, step, slot) traces the
    // chains first, first + step, ... on a render thread's own slot; the count of photon
    // paths traced since it was cleared.
    virtual void trace_share(orvScene*, int, int, int) {}
    virtual void clear_photon_count() {}
    virtual std::int64_t photon_count() const { return 0; }
    // Stops the tracer and waits until its worker has ended; before the scene goes away.
    virtual void shutdown() { request_stop(); }
    virtual ~orvRT_caustics_target() = default;
};

// The scene writers and the hand-over of render jobs. Each returns 0 on success.
struct orvRT_scene_writers {
    virtual int save_scene_file(orvScene* scene, const char* path) = 0;
    virtual int export_obj(orvScene* scene, const char* path) = 0;
    virtual int write_job_file(orvScene* scene, const char* path, bool background) = 0;
    virtual ~orvRT_scene_writers() = default;
};

// Parameter snapshots of modules and materials.
struct orvRT_param_target {
    virtual void apply_list(orvRT_param_list* list) = 0;
    virtual void free_list(orvRT_param_list* list) = 0;
    // Applies the tree to its material: bit 1 of the result when it made a light, bit 2 when
    // it replaced a light shader.
    virtual int apply_tree(orvRT_param_tree* tree) = 0;
    virtual void free_tree(orvRT_param_tree* tree) = 0;
    virtual ~orvRT_param_target() = default;
};
constexpr int ORV_RT_TREE_MADE_LIGHT = 1;
constexpr int ORV_RT_TREE_REPLACED_LIGHT = 2;

// Kinds of the renderer's illumination objects.
enum orvRT_illum_kind { ORV_RT_ILLUM_FAST, ORV_RT_ILLUM_GI, ORV_RT_ILLUM_MODE_1, ORV_RT_ILLUM_MODE_2,
                        ORV_RT_ILLUM_SHARP_SHADOWS, ORV_RT_ILLUM_ADVANCED };

// The frame buffer (orvRT_framebuffer.cpp) and the camera operations (orvRT_renderer_parts.cpp).
orvRT_frame_target* orvRT_make_framebuffer(orvRT_renderer* renderer);
orvRT_camera_target* orvRT_make_cameras(orvRT_renderer* renderer);
// The illumination variants (orvRT_illum_variant.cpp); null when out of memory. The renderer
// owns what it makes: a variant is made once per renderer and kind, and made again it is the
// same object with the current camera's environment.
orvIllum_api* orvRT_make_illum_variant(orvRT_renderer* renderer, int kind);
// The scene writers and the snapshot target over this program's writer and snapshot modules
// (orvRT_renderer_parts.cpp); null when out of memory.
orvRT_scene_writers* orvRT_make_scene_writers(orvRT_renderer* renderer);
orvRT_param_target* orvRT_make_param_target(orvRT_renderer* renderer);
// The caustics tracer with its two photon maps of capacity photons each
// (orvRT_caustics_tracer.cpp); null when out of memory.
orvRT_caustics_target* orvRT_make_caustics(orvRT_renderer* renderer, int capacity);

// The real-time renderer "rtrt": its state per render API instance, the command queue that
// the render API posts to, and the dispatcher that render thread 0 calls between two passes
// to apply the queued commands. Creation, options copy and engine registration are here too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <orv/orvrender.h>

#include "engine/orvRT_command.h"
#include "engine/orvRT_mapping_list.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer_parts.h"

class orvRT_api;
struct orvRT_photon_map;
struct orvRT_preferences;
struct orvRT_renderer;

// The "rtrt" image sampler: starting it attaches its frame buffer and starts the threads.
struct orvRT_image_sampler final : orvImage_sampler {
    orvRT_renderer* renderer = nullptr;
    orvRT_frame_target* frame = nullptr;
    const char* name() override { return "rtrt"; }
    int render(orvScene* scene) override;
};

// What one dispatch did, for the render loop's statistics and for tests.
struct orvRT_dispatch_stats {
    std::int64_t dispatches = 0;        // dispatches that executed commands
    std::int64_t render_updates = 0;    // scene render updates sent
    int last_render_update = 0;         // the value of the last one
    std::int64_t illum_reinits = 0;
    std::int64_t display_rebuilds = 0;
    std::int64_t commands_run = 0;
};

struct orvRT_renderer {
    orvRT_opt* options = nullptr;
    orvRT_frame_target* frame_buffer = nullptr;
    orvRT_api* api = nullptr;
    orvRT_camera_target* cameras = nullptr;
    orvIllum_api* fast = nullptr;
    orvIllum_api* gi = nullptr;
    orvIllum_api* mode_1 = nullptr;
    orvIllum_api* mode_2 = nullptr;
    orvIllum_api* current = nullptr;
    orvIllum_api* sharp_shadows_illum = nullptr;
    orvIllum_api* advanced = nullptr;
    orvIllum_api* base_illum = nullptr;     // the engine's, behind every variant
    orvIllum_api* gi_illum = nullptr;       // the globillum module's, for final global illumination
    // The variants this renderer made, by orvRT_illum_kind; freed with it.
    orvIllum_api* owned_illum[6] = {};
    orvRT_preferences* preferences = nullptr;
    orvLock* command_lock = nullptr;
    orvLock* scene_lock = nullptr;
    orvRT_command_list list_a;              // posted by the render API
    orvRT_command_list list_b;              // posted by the caustics worker
    // Whether each list holds a command, for the dispatcher's look without the lock.
    std::atomic<std::uint8_t> list_a_queued{0}, list_b_queued{0};
    std::string version_text = "Prismel 4";
    std::string program_path;               // the program a background render starts; empty: this one
    std::atomic<int> frames_taken{0};
    std::uint32_t version_code = 0;
    double last_measurement = 0.0;
    double pause_deadline = 1e10;
    std::atomic<float> frame_rate{0.0f};
    double mean_frame_time = 0.0;
    int measurements = 0;
    float brightness = 1.0f, gamma = 1.0f;
    std::atomic<std::uint32_t> pending_settings{0};  // bit 1: display table
    float environment_height = 0.1f;
    float background_colour[3] = {1.0f, 1.0f, 1.0f};
    float shadow_colour[3] = {0.0f, 0.0f, 0.0f};
    int countdown = 0;

    // Frame-cycle flags polled across threads.
    std::atomic<std::uint8_t> new_frame{0}, suppress_next_frame{0};
    std::uint8_t fast_updates = 0, adjust_backplate = 1;
    std::uint8_t backplate_visible = 0, one_byte = 0, sepia = 0, environment_visible = 1,
                 ground_shadows = 1, flatten_ground = 1, ground_reflections = 0;
    std::atomic<std::uint8_t> park_request{0}, in_dispatcher{0}, pause_requested{0}, paused{0},
        stopped_when_idle{0}, hold{0}, parked{0}, long_operation{0}, saving{0}, modified{0};
    std::uint8_t environment_flag = 0;
    std::atomic<std::uint8_t> dispatcher_holds_lock{0};
    std::uint8_t sharp_shadows = 1;
    // Set by the render threads while they run; waits end when it drops.
    std::atomic<std::uint8_t> threads_running{0};
    // Rounds of the parked loop's wait for its release: whoever must know that the loop has
    // looked at its flags since a change waits for two more.
    std::atomic<std::uint32_t> park_polls{0};
    // The number the last dispatched pause command carried: a pause that waits knows its own
    // has run, where the paused byte may still stand from an earlier one.
    std::atomic<std::uint32_t> pauses_run{0};
    // Changes of the modified flag from outside the dispatcher (a clear after a load, an edit
    // that sets it). A command that does not count puts the flag back as it found it only
    // when none came while it ran: a clear made meanwhile must stand.
    std::mutex modified_lock;
    std::atomic<std::uint32_t> modified_changes{0};
    int output_type = 0;
    std::string output_driver = "qtgui";
    orvRT_caustics_target* caustics = nullptr;
    // Photon map A (being filled by the caustics tracer) and map B (read by the illumination
    // objects); they change roles between two frames. Owned by the tracer.
    orvRT_photon_map* map_a = nullptr;
    orvRT_photon_map* map_b = nullptr;
    // Parts this renderer made itself and frees with itself.
    orvRT_camera_target* owned_cameras = nullptr;
    orvRT_caustics_target* owned_caustics = nullptr;
    orvRT_scene_writers* owned_writers = nullptr;
    orvRT_param_target* owned_params = nullptr;
    orvScene* scene = nullptr;              // the engine scene this renderer was made for
    float ground_size = 0.0f, one_float = 1.0f;
    std::uint8_t one_more_byte = 1;
    orvRT_render_job render_job;
    orvMatrix matrix;                       // stored environment rotation
    float environment_gamma = 1.0f, second_float = 1.0f, environment_brightness = 1.0f,
          environment_size = 0.0f, shadow_quality = 1.0f;
    std::string environment_image;
    std::string screenshot_name;
    // Which material names were replaced by which; every change goes through add_mapping.
    orvRT_mapping_lists mappings;
    orvScene_api* scene_interface = nullptr;
    float animation_time = 0.0f;
    std::uint8_t renderer_flag_61 = 0;
    std::uint8_t detailed_indirect = 0;
    // Bounces of indirect light in final renders beyond the first.
    std::uint8_t indirect_depth = 0;
    // The image file of the stored job: the render folder and its file name or frame pattern.
    std::string output_path;

    orvRT_scene_writers* writers = nullptr;
    orvRT_param_target* params = nullptr;
    orvRT_image_sampler* sampler = nullptr;
    orvImage_sampler* progressive_sampler = nullptr;  // "random_progressive", owned
    char* backplate_path = nullptr;         // the pending backplate of a dispatch
    // The clock of the idle pause and the frame rate; tests set their own.
    double (*clock)() = orv_get_time;
    orvRT_dispatch_stats stats;

    orvRT_renderer();
    ~orvRT_renderer();
    orvRT_renderer(const orvRT_renderer&) = delete;
    orvRT_renderer& operator=(const orvRT_renderer&) = delete;

    // ---- posting (any thread) ----
    // Appends to list A; locks unless the caller holds the command lock (lock_scene).
    void post(orvRT_command* command, bool caller_holds_lock = false);
    // Allocates a command with code and appends it; the caller holds the command lock and
    // fills the command before releasing it. Null when out of memory.
    orvRT_command* post_locked(int code);
    // The caustics worker's list.
    void post_worker(orvRT_command* command, bool lock = true);
    bool has_work() const;
    // Frees a command that will not run, with what its payload owns.
    void discard(orvRT_command* command);

    // ---- render thread 0 ----
    // Applies every queued command; true when the accumulated image must be discarded.
    // pass counts passes since the last restart in interleaved mode, 0 otherwise.
    bool dispatch(orvScene* scene, orvRay* primary_ray, int pass, bool* paused_out);
    void record_frame(int passes);
    void reset_frame_rate();
    // Called by the render threads when they start, and once the last one has ended (no
    // dispatch runs any more): every pending acknowledgement is given then, so no waiter
    // waits for a dispatch that will never come.
    void threads_started();
    void threads_ended();
    // Frees every command that never ran. Material commands hold shaders: this must run
    // while the engine that defines them is still there.
    void discard_queued();

    // ---- waits (API caller's thread) ----
    // Posts an acknowledgement and, with wait, waits until the dispatcher gave it. Does
    // nothing when no refresh is due.
    void refresh(bool wait);
    // Posts command 83 and waits for it; false when no render thread runs.
    bool sync();
    // Reads the modified flag, then clears and/or sets it (set wins); the flag as it was.
    bool change_modified(bool clear, bool set);
    // Asks the render loop to park for exclusive use of the engine (command 7 with the parked
    // byte cleared) and polls every interval ms until it has; false when no render thread
    // runs. The user of the engine releases the loop by clearing the hold byte.
    bool park(int interval_ms, const char* what);
    // Polls condition every interval ms while the render threads run; false (with a warning
    // naming what) when they do not run or stop before it holds.
    template <class Condition>
    bool wait_for(Condition condition, int interval_ms, const char* what);

    // ---- frame buffer and caustics helpers ----
    void attach_frame_buffer(orvRT_frame_target* frame);
    void start_caustics(orvScene* scene);
    void restart_caustics(orvScene* scene);
    void rebuild_caustics();
    void prepare_final_caustics();
    void finish_caustics();
    // Stops the caustics tracer and waits for its worker: before the scene it traces goes.
    void stop_caustics();

    // ---- environment ----
    // Copies the environment shader's state into the stored settings.
    void read_environment_state(orvShader* shader);
};

// Creates the renderer of an API instance: the options record of the scene (made with its
// defaults when absent), the locks, the settings at their initial values.
orvRT_renderer* create_renderer(orvScene* scene, orvRT_preferences* preferences, int version_major,
                                int version_minor, int version_patch);
// Interactive engine flags: clears bits 1 and 3 of the options' flags and sets bit 6.
void set_engine_flags(orvScene* scene);
// Copies the options record into the renderer and the stored render job at scene setup.
int begin(orvRT_renderer* renderer, orvScene* scene);
// Registers the "rtrt" image sampler and the six renderers; 0 on success.
int register_modules(orvRT_renderer* renderer, orvScene* scene, bool synchronous);
void destroy(orvRT_renderer* renderer);
void free_sampler(orvRT_renderer* renderer);

// The indirect trace depth of real-time rendering: the options' "indirect_trace_level", or 1
// while it is not set (negative) or there are no options.
int orvRT_realtime_indirect_depth(const orvRT_opt* options);

// The renderer names registered by register_modules.
extern const char* const ORV_RT_RENDERER_NAMES[6];

template <class Condition>
bool orvRT_renderer::wait_for(Condition condition, int interval_ms, const char* what)
{
    while (!condition()) {
        if (!threads_running.load(std::memory_order_acquire)) {
            if (condition()) return true;
            orv_warning("%s: no render thread runs, not waiting\n", what);
            return false;
        }
        orv_sleep(interval_ms);
    }
    return true;
}

// The real-time frame buffer on the start-up scene: frames per second, the time from a
// camera change to the first complete (interleaved pass 1) frame, and the speed-up over one
// thread. One line per figure, each the median of several runs.
#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "bench_common.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Measures a running frame buffer from inside: run starts its threads with a Probe hooked in
// between frames, sleeps until the probe reports enough time, stops the threads and works out the
// figures. The probe's done flag is what ends a normal run. median_run repeats this with a new
// frame buffer each time, and main calls it for two image sizes and then for rising thread counts.
int repetitions = 5;
constexpr double kSeconds = 1.0;   // measured time per run

// Runs on the master between frames: stamps every frame end and, when asked, moves the
// camera a little every few passes and restarts, as a user's drag does.
struct Probe {
    // This and done are atomic; the plain fields are written by the callback and read by run only
    // after stop_threads.
    std::atomic<int> frames{0};
    double first_time = 0.0, last_time = 0.0;
    int counted = 0;
    bool move_camera = false;
    int since_move = 0;
    // Time of a camera move still waiting for its first frame; 0 means none is waiting.
    double moved_at = 0.0;
    double sign = 1.0;
    std::vector<double> first_frame_times;
    std::atomic<bool> done{false};

    // Returning true asks for a restart, which happens only after a camera move.
    static bool between(void* context, orvScene* scene, orvRay*, int pass, bool*)
    {
        auto* p = static_cast<Probe*>(context);
        const double now = orv_get_time();
        const int n = p->frames.fetch_add(1);
        if (n < 3) return false;   // the start-up frames
        if (p->counted++ == 0) p->first_time = now;
        p->last_time = now;
        if (p->move_camera) {
            // Pass 1 is the first frame of the restarted image. Clearing the stamp gives one
            // sample per move, however many passes follow.
            if (pass == 1 && p->moved_at > 0.0) {
                p->first_frame_times.push_back(now - p->moved_at);
                p->moved_at = 0.0;
            }
            if (++p->since_move >= 4) {
                p->since_move = 0;
                // The shift alternates between +50 and -50, so the camera returns to its place on
                // every second move and the view does not drift.
                orv_camera_shift(scene, p->sign * 50.0);
                p->sign = -p->sign;
                // Stamped after the shift, so the time taken by the call itself is left out.
                p->moved_at = orv_get_time();
                return true;
            }
        }
        // Frames may still arrive until the threads stop; they raise counted and last_time
        // together, so the rate stays right.
        if (now - p->first_time > kSeconds) p->done.store(true);
        return false;
    }
};

struct Result {
    double fps, first_frame_ms;
};

Result run(orvScene* scene, int w, int h, int threads, bool interleaved, bool move_camera)
{
    // Size and thread count go into the scene's options before the frame buffer is made from that
    // scene.
    orvOptions* o = orv_options_get(scene);
    o->width = w;
    o->height = h;
    o->thread_count = threads;
    orv_options_update(scene, o);
    orvRT_framebuffer fb(scene);
    Probe probe;
    probe.move_camera = move_camera;
    fb.between_frames = &Probe::between;
    fb.between_frames_context = &probe;
    fb.set_interleaved(interleaved);
    if (fb.start_threads(scene) != 0) return {0.0, 0.0};
    // Gives up after 30 s, so a renderer that delivers no frames cannot hang the benchmark.
    const double deadline = orv_get_time() + 30.0 * kSeconds;
    while (!probe.done.load() && orv_get_time() < deadline) orv_sleep(10);
    // Must come before the probe is read and before it goes out of scope, since the callback
    // writes to it.
    fb.stop_threads(scene);
    const double span = probe.last_time - probe.first_time;
    Result r;
    // There is one interval fewer than frames: 61 frames over 1 s is 60 per second. With no frame
    // or just one the span is 0 and so is the rate.
    r.fps = span > 0.0 ? (probe.counted - 1) / span : 0.0;
    r.first_frame_ms = 1000.0 * median(probe.first_frame_times);
    return r;
}

Result median_run(orvScene* scene, int w, int h, int threads, bool interleaved, bool move_camera)
{
    std::vector<double> fps, first;
    for (int i = 0; i < repetitions; ++i) {
        const Result r = run(scene, w, h, threads, interleaved, move_camera);
        fps.push_back(r.fps);
        first.push_back(r.first_frame_ms);
    }
    return {median(fps), median(first)};
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    orvEngine* engine = orv_init(0);
    if (!engine) return 2;
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    if (!render->read(PRISMEL_SOURCE_DIR "/res/startup.bip", nullptr) || !render->setup() || !render->initialise()) {
        std::printf("cannot prepare the start-up scene\n");
        orv_exit(engine, 0);
        return 3;
    }
    const int all = orv_processor_count();
    const int sizes[2][2] = {{640, 360}, {1280, 720}};
    for (const auto& s : sizes) {
        const Result plain = median_run(scene, s[0], s[1], all, false, false);
        std::printf("real-time frames/s, start-up scene %dx%d, %d threads, one sample per pixel: %.1f\n", s[0], s[1],
                    all, plain.fps);
        // One set of runs with a moving camera gives both the pass rate and the delay to the first
        // frame.
        const Result inter = median_run(scene, s[0], s[1], all, true, true);
        std::printf("real-time interleaved passes/s, start-up scene %dx%d, %d threads: %.1f\n", s[0], s[1], all,
                    inter.fps);
        std::printf("first complete frame after a camera change, start-up scene %dx%d, %d threads: %.2f ms\n", s[0],
                    s[1], all, inter.first_frame_ms);
    }
    // With 16 processors the counts are 1, 2, 4, 8, 16; with 6 they are 1, 2, 4, as larger ones
    // are skipped. One thread must stay first, because the later speed-ups divide by its rate.
    std::vector<int> counts = {1, 2, 4, 8};
    if (all > 8) counts.push_back(all);
    double one = 0.0;
    for (int n : counts) {
        if (n > all) continue;
        const Result r = median_run(scene, 640, 360, n, false, false);
        if (n == 1) one = r.fps;
        std::printf("real-time frames/s, start-up scene 640x360, %d thread%s: %.1f (speed-up %.2f)\n", n,
                    n == 1 ? "" : "s", r.fps, one > 0.0 ? r.fps / one : 0.0);
    }
    orv_exit(engine, 0);
    return 0;
}

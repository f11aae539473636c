// How the render threads scale on the product scene (generated at build time into
// bench/product) and on the studio scene (1.3 M triangles of short frames, made here at the
// first run by the scripts of bench/scenes/shared into bench/shared): for the real-time
// renderer's plain passes, the progressive sampler's
// passes and the "bsm" sampler at 960x540 on 1, 2, 4, 8 and all cores, the rate and the efficiency
// (speed-up over one thread divided by the threads); the engine's single rays
// against raw rtcIntersect1 on the same scene and rays; and the first complete coarse
// real-time frame after a camera change on 8 threads; a final render of 1 pass against one
// of 64 (how much of a quick render is set-up), and the CPU a time-limited final render gets
// while another program keeps half the cores busy. Each figure is the median of several
// runs with their spread (lowest to highest); the machine's load is printed with them.
#include <orv/mesh_file.h>
#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "geometry/accel.h"
#include "geometry/embree_device.h"
#include "globillum/orvBsm_sampler.h"
#include "output/output_stage.h"
#include "bench_common.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

int repetitions = 5;
// --only=rays|realtime|first|bsm|progressive|final runs one part, --threads=N one thread count,
// --scene=product|studio the figures of one scene (for profiling).
std::string only, only_scene;
int only_threads = 0;
bool runs(const char* part) { return only.empty() || only == part; }
constexpr int kWidth = 960, kHeight = 540;

const std::string kFolder = PRISMEL_BINARY_DIR "/bench/product";
const std::string kScene = kFolder + "/product_scene.bip";
const std::string kStudioFolder = PRISMEL_BINARY_DIR "/bench/shared";
const std::string kStudioScene = kStudioFolder + "/job.bip";
const char* scene_name = "product scene";  // the scene the tables below are of

bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs a program with its arguments (no shell between); true when it ended with status 0.
bool run_program(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The studio scene is made once per build folder; it takes about a minute and 160 MB, so
// it is not part of the build.
bool make_studio_scene()
{
    if (file_exists(kStudioScene)) return true;
    const std::string scripts = PRISMEL_SOURCE_DIR "/bench/scenes/shared";
    std::printf("making the studio scene in %s ...\n", kStudioFolder.c_str());
    std::fflush(stdout);
    const std::string partial = kStudioFolder + "/job.bip.part";
    if (!run_program({"python3", scripts + "/make_scene.py", "--out", kStudioFolder}) ||
        !run_program({"python3", scripts + "/to_bip.py", "--scene", kStudioFolder + "/scene.json", "--out", partial,
                      "--image", kStudioFolder + "/out.exr", "--width", std::to_string(kWidth), "--height",
                      std::to_string(kHeight), "--samples", "64"}) ||
        std::rename(partial.c_str(), kStudioScene.c_str()) != 0) {
        std::printf("studio scene: cannot make it with the scripts in %s\n", scripts.c_str());
        return false;
    }
    return true;
}

struct Figure {
    double median = 0.0, low = 0.0, high = 0.0;
};

Figure figure(std::vector<double> v)
{
    Figure f;
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    f.median = v[v.size() / 2];
    f.low = v.front();
    f.high = v.back();
    return f;
}

// The process's CPU time: against the wall time and the threads it says how much of the
// time the threads were working rather than waiting (at the frame's end, for a core).
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
double last_busy = -1.0;  // the last run's CPU time ÷ (wall time × threads), < 0 unknown
double last_queued = -1.0;  // its time runnable but waiting for a core, the same way

// The CPU time and the time spent runnable but waiting for a core, summed over the
// process's threads alive now, from the scheduler's per-thread figures (nanoseconds).
bool scheduler_times(double* cpu, double* queued)
{
    *cpu = *queued = 0.0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/schedstat";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
                *cpu += 1e-9 * double(run);
                *queued += 1e-9 * double(wait);
                any = true;
            }
            std::fclose(f);
        }
    }
    closedir(d);
    return any;
}

double load_average()
{
    double l[1] = {0.0};
    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

std::vector<int> thread_counts()
{
    const int all = orv_processor_count();
    std::vector<int> counts;
    if (only_threads > 0) return {only_threads};
    for (int n : {1, 2, 4, 8})
        if (n < all) counts.push_back(n);
    counts.push_back(all);
    return counts;
}

// One renderer's table: rate per thread count, and the efficiency against one thread. Every
// row renders the whole picture: a smaller picture's pixels do not cost what the whole one's
// do on the same threads (fewer tiles to share, the same work per frame), so scaling one up
// by a ratio taken on all cores overstated the one-thread rate and understated every
// efficiency. The one- and two-thread rows, the slowest, are run three times.
// rate(threads) is in pictures per second.
void table(const char* what, const char* unit, const std::function<double(int)>& rate)
{
    const double load = load_average();
    const std::vector<int> counts = thread_counts();
    double one = 0.0;
    for (int n : counts) {
        const int runs = n <= 2 ? std::min(repetitions, 3) : repetitions;
        std::vector<double> v, busy, queued;
        for (int i = 0; i < runs; ++i) {
            last_busy = last_queued = -1.0;
            v.push_back(rate(n));
            if (last_busy >= 0.0) busy.push_back(last_busy);
            if (last_queued >= 0.0) queued.push_back(last_queued);
        }
        const Figure f = figure(v);
        if (n == 1) one = f.median;
        std::printf("%s, %s %dx%d, %2d thread%s: %.3f %s (%.3f to %.3f), efficiency %.2f", what, scene_name, kWidth,
                    kHeight, n, n == 1 ? " " : "s", f.median, unit, f.low, f.high,
                    one > 0.0 ? f.median / one / n : 0.0);
        if (!busy.empty()) std::printf(", threads busy %.2f", figure(busy).median);
        if (!queued.empty()) std::printf(", waiting for a core %.2f", figure(queued).median);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("%s: load average %.1f at the start\n", what, load);
}

// ---- the real-time renderer ----------------------------------------------------------------

// Runs on the master between frames: stamps every frame end and, when asked, moves the
// camera every few passes and restarts, as a user's drag does.
struct Probe {
    int frames = 0, counted = 0;
    double first_time = 0.0, last_time = 0.0, previous = 0.0;
    double first_cpu = 0.0, last_cpu = 0.0, first_queued = 0.0, last_queued = 0.0;
    double min_seconds = 1.0;
    int min_frames = 2;   // frames timed after the first counted one, at least
    bool move_camera = false;
    int since_move = 0;
    double moved_at = 0.0, sign = 1.0;
    std::vector<double> first_frame_times, frame_times;
    std::atomic<bool> done{false};

    static bool between(void* context, orvScene* scene, orvRay*, int pass, bool*)
    {
        auto* p = static_cast<Probe*>(context);
        // The stop that follows cuts the next pass short; that pass is not a frame.
        if (p->done.load()) return false;
        const double now = orv_get_time();
        if (p->frames++ < 1) {  // the start-up frame
            p->previous = now;
            return false;
        }
        if (p->counted++ == 0) {
            p->first_time = now;
            scheduler_times(&p->first_cpu, &p->first_queued);
        } else {
            p->frame_times.push_back(now - p->previous);
        }
        p->previous = now;
        p->last_time = now;
        if (p->move_camera) {
            if (pass == 1 && p->moved_at > 0.0) {
                p->first_frame_times.push_back(now - p->moved_at);
                p->moved_at = 0.0;
            }
            if (++p->since_move >= 4) {
                p->since_move = 0;
                orv_camera_shift(scene, p->sign * 50.0);
                p->sign = -p->sign;
                p->moved_at = orv_get_time();
                return true;
            }
        }
        // Every thread's figures cost a file read per thread: taken at the two ends of the
        // measurement only, not in the serial part of every frame.
        if (now - p->first_time > p->min_seconds && p->counted > p->min_frames) {
            scheduler_times(&p->last_cpu, &p->last_queued);
            p->done.store(true);
        }
        return false;
    }
};

void set_size(orvScene* scene, int threads)
{
    orvOptions* o = orv_options_get(scene);
    o->width = kWidth;
    o->height = kHeight;
    o->thread_count = threads;
    orv_options_update(scene, o);
}

bool run_realtime(orvScene* scene, int threads, bool interleaved, Probe& probe)
{
    set_size(scene, threads);
    orvRT_framebuffer fb(scene);
    fb.between_frames = &Probe::between;
    fb.between_frames_context = &probe;
    fb.set_interleaved(interleaved);
    if (fb.start_threads(scene) != 0) return false;
    const double deadline = orv_get_time() + 120.0;
    while (!probe.done.load() && orv_get_time() < deadline) orv_sleep(5);
    fb.stop_threads(scene);
    return probe.counted > 1;
}

double realtime_fps(orvScene* scene, int threads)
{
    Probe probe;
    if (!run_realtime(scene, threads, false, probe)) return 0.0;
    const double wall = probe.last_time - probe.first_time;
    // The master's spin at the frame's end counts as busy; the main thread's waits are
    // not the renderer's and count for little.
    last_busy = (probe.last_cpu - probe.first_cpu) / (wall * threads);
    last_queued = (probe.last_queued - probe.first_queued) / (wall * threads);
    return (probe.counted - 1) / wall;
}

// ---- the "bsm" sampler ---------------------------------------------------------------------

bool use_bsm(orvScene* scene)
{
    orv_add_bsm_sampler(scene);
    orvImage_sampler* bsm = orv_find_image_sampler(scene, "bsm");
    return bsm && orv_add_renderer(scene, "bsm bench", orv_get_illum_api(scene), bsm) == 0 &&
           orv_use_renderer(scene, "bsm bench");
}

// Frames per second of whole frames, one sample per pixel.
double bsm_fps(orvScene* scene, int threads)
{
    set_size(scene, threads);
    orvOptions* o = orv_options_get(scene);
    o->subpixels = 1;
    o->filter_margin = 0;
    o->sample_spacing = 1.0f;
    o->output_mask = 1;
    o->floats_per_pixel = 3;
    o->block_size = 16;
    o->preview_samples = 0;
    o->motion_blur = 0;
    orv_options_update(scene, o);
    orvOutput_stage* stage = orv_output_stage(scene);
    stage->width = kWidth;
    stage->height = kHeight;
    stage->layout = orvSample_layout{};
    stage->initialised = true;
    stage->frame.assign(std::size_t(kWidth) * kHeight * 3, 0.0f);
    const double start = orv_get_time(), cpu = cpu_seconds();
    if (orv_render_frame(scene) != 0) return 0.0;
    const double wall = orv_get_time() - start;
    last_busy = (cpu_seconds() - cpu) / (wall * threads);
    return 1.0 / wall;
}

// ---- single rays against raw Embree ----------------------------------------------------------

struct Rays {
    RTCScene raw = nullptr;
    orvAccel_scene* scene = nullptr;
    std::vector<orvAccel_mesh*> meshes;
    bool ok = false;

    Rays()
    {
        RTCDevice device = orv_embree_device();
        raw = rtcNewScene(device);
        orv_accel_scene_create(&scene);
        ok = true;
        for (const char* name : {"product_box.orvt", "product_sphere.orvt", "product_knot.orvt"}) {
            orvMesh_file m;
            if (orv_mesh_file_load((kFolder + "/" + name).c_str(), &m) != ORV_OK) {
                ok = false;
                continue;
            }
            const unsigned nv = unsigned(m.vertex_count), nt = unsigned(m.triangle_count);
            RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, nv), m.vertices,
                        12 * std::size_t(nv));
            std::memcpy(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, nt), m.triangles,
                        12 * std::size_t(nt));
            rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
            rtcCommitGeometry(g);
            rtcAttachGeometry(raw, g);
            rtcReleaseGeometry(g);
            orvAccel_mesh* mesh = nullptr;
            if (orv_accel_mesh_create(m.vertices, nv, reinterpret_cast<const std::uint32_t*>(m.triangles), nt, &mesh) ==
                0) {
                meshes.push_back(mesh);
                orv_accel_scene_add_instance(scene, mesh, orvMatrix(), 0, nullptr);
            } else {
                ok = false;
            }
            orv_mesh_file_free(&m);
        }
        rtcSetSceneBuildQuality(raw, RTC_BUILD_QUALITY_MEDIUM);
        rtcCommitScene(raw);
        orv_accel_scene_commit(scene);
    }
    ~Rays()
    {
        orv_accel_scene_free(scene);
        for (orvAccel_mesh* m : meshes) orv_accel_mesh_free(m);
        rtcReleaseScene(raw);
    }

    // The scene file's camera: a pinhole at the position, 36 degrees across the width.
    static void camera_ray(int x, int y, float org[3], float dir[3])
    {
        static const double p[3] = {2.4, 1.3, 2.9}, d[3] = {-0.6201, -0.2325, -0.7493};
        static const double right[3] = {d[2], 0.0, -d[0]};  // d × up, then normalised below
        const double rl = std::hypot(right[0], right[2]);
        const double r[3] = {-right[0] / rl, 0.0, -right[2] / rl};
        const double u[3] = {r[1] * d[2] - r[2] * d[1], r[2] * d[0] - r[0] * d[2], r[0] * d[1] - r[1] * d[0]};
        const double half = std::tan(18.0 * M_PI / 180.0);
        const double sx = ((x + 0.5) / kWidth * 2.0 - 1.0) * half;
        const double sy = (1.0 - (y + 0.5) / kHeight * 2.0) * half * kHeight / kWidth;
        for (int k = 0; k < 3; ++k) {
            org[k] = float(p[k]);
            dir[k] = float(d[k] + sx * r[k] + sy * u[k]);
        }
    }

    // Rays per second over all cores, 16 × 16 tiles claimed from a shared counter.
    template <class Body>
    double over_tiles(Body body, long long& hits)
    {
        constexpr int tile = 16, tx = (kWidth + tile - 1) / tile, ty = (kHeight + tile - 1) / tile;
        constexpr int passes = 8;
        std::atomic<int> next{0};
        std::atomic<long long> total{0};
        std::vector<std::thread> pool;
        const double start = orv_get_time();
        for (int t = 0; t < orv_processor_count(); ++t)
            pool.emplace_back([&] {
                long long local = 0;
                for (int k; (k = next.fetch_add(1, std::memory_order_relaxed)) < tx * ty * passes;) {
                    const int x0 = (k % tx) * tile, y0 = (k / tx % ty) * tile;
                    for (int y = y0; y < std::min(y0 + tile, kHeight); ++y)
                        for (int x = x0; x < std::min(x0 + tile, kWidth); ++x) local += body(x, y);
                }
                total.fetch_add(local);
            });
        for (auto& th : pool) th.join();
        hits = total.load();
        return double(passes) * kWidth * kHeight / (orv_get_time() - start);
    }

    double raw_rate(long long& hits) { return raw_rate_on(raw, hits); }

    double raw_rate_on(RTCScene target, long long& hits)
    {
        return over_tiles(
            [&](int x, int y) {
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                float org[3], dir[3];
                camera_ray(x, y, org, dir);
                RTCRayHit rh;
                rh.ray.org_x = org[0]; rh.ray.org_y = org[1]; rh.ray.org_z = org[2];
                rh.ray.dir_x = dir[0]; rh.ray.dir_y = dir[1]; rh.ray.dir_z = dir[2];
                rh.ray.tnear = 0.0f; rh.ray.tfar = 1e30f; rh.ray.time = 0.0f;
                rh.ray.mask = ~0u; rh.ray.id = 0; rh.ray.flags = 0;
                rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(target, &context, &rh);
                return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
            },
            hits);
    }

    double engine_rate(long long& hits)
    {
        return over_tiles(
            [&](int x, int y) {
                orvAccel_ray ray;
                camera_ray(x, y, ray.org, ray.dir);
                ray.tnear = 0.0f;
                ray.tfar = 1e30f;
                orvAccel_hit hit;
                return orv_accel_intersect1(scene, ray, hit) ? 1 : 0;
            },
            hits);
    }
};

void rays()
{
    Rays r;
    if (!r.ok) {
        std::printf("single rays: cannot read the product scene's meshes in %s\n", kFolder.c_str());
        return;
    }
    long long raw_hits = 0, engine_hits = 0, two_level_hits = 0;
    // Alternating runs, so a change of the machine's load falls on all. The engine keeps
    // each mesh in a BVH of its own under a level of instances; raw rtcIntersect1 on that
    // same two-level scene tells the query's own cost from that of the scene's form.
    std::vector<double> raw, engine, ratio, two_level, wrapper;
    for (int i = 0; i < repetitions; ++i) {
        raw.push_back(r.raw_rate(raw_hits) / 1e6);
        engine.push_back(r.engine_rate(engine_hits) / 1e6);
        two_level.push_back(r.raw_rate_on(r.scene->top, two_level_hits) / 1e6);
        ratio.push_back(engine.back() / raw.back());
        wrapper.push_back(engine.back() / two_level.back());
    }
    const Figure a = figure(raw), b = figure(engine), c = figure(ratio), d = figure(two_level), e = figure(wrapper);
    std::printf("primary rays/s, product scene %dx%d, %d threads, raw Embree rtcIntersect1: %.1f M (%.1f to %.1f)\n",
                kWidth, kHeight, orv_processor_count(), a.median, a.low, a.high);
    std::printf("primary rays/s, product scene %dx%d, %d threads, engine single rays: %.1f M (%.1f to %.1f), ratio "
                "%.3f (%.3f to %.3f)\n",
                kWidth, kHeight, orv_processor_count(), b.median, b.low, b.high, c.median, c.low, c.high);
    std::printf("primary rays/s, product scene %dx%d, %d threads, raw rtcIntersect1 on the engine's two-level scene: "
                "%.1f M (%.1f to %.1f); engine single rays against it: ratio %.3f (%.3f to %.3f)\n",
                kWidth, kHeight, orv_processor_count(), d.median, d.low, d.high, e.median, e.low, e.high);
    if (raw_hits != engine_hits || two_level_hits != engine_hits) std::printf("WARNING: hit counts differ: %lld %lld\n", raw_hits, engine_hits);
}

// ---- the progressive sampler through the render API ------------------------------------------

using Folders = Bench_folders;

// Loads the product scene with every processor; says so and returns false when it cannot.
bool open_product_scene(orvRT_local_api& api, const Folders& folders, const char* what)
{
    orvRT_init_args a;
    a.program_path = folders.program.c_str();
    a.preferences_folder = folders.root.c_str();
    a.scene_file = kScene.c_str();
    a.render_threads = orv_processor_count();
    if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK || api.setup(true) != ORV_RT_OK) {
        std::printf("%s: cannot prepare the product scene\n", what);
        return false;
    }
    return true;
}

// A turntable still written over the same EXR each time.
orvRT_render_job pass_job(const Folders& folders, int width, int height, int samples, int threads)
{
    orvRT_render_job job;
    job.output_folder = folders.root;
    job.output_file = "pass.exr";
    job.image_format = Exr;
    job.width = width;
    job.height = height;
    job.samples = samples;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.threads = threads;
    return job;
}

void progressive()
{
    Folders folders;
    if (!folders.make("prismel-bench-scaling", "pass.exr")) return;
    auto api = std::make_unique<orvRT_local_api>();
    if (!open_product_scene(*api, folders, "progressive sampler")) return;
    table("progressive sampler passes/s", "passes/s", [&](int threads) {
        // The same passes at every thread count: the first fills the ambient cache and costs
        // more than the others, so more passes on more threads overstated their speed-up.
        const int passes = 2;
        orvRT_render_job job = pass_job(folders, kWidth, kHeight, passes, threads);
        if (api->render_image(&job) != 1) return 0.0;
        const double seconds = orv_get_render_time(api->get_scene());
        return seconds > 0.0 ? job.samples / seconds : 0.0;
    });
    api->cleanup();
}

// ---- final renders: set-up against passes, and a loaded machine ------------------------------

constexpr int kFinalWidth = 640, kFinalHeight = 360;

orvRT_render_job final_job(const Folders& folders, int samples, int threads)
{
    return pass_job(folders, kFinalWidth, kFinalHeight, samples, threads);
}

// Processes that keep cores busy until they are ended (or a minute has passed, should this
// program die first).
struct Spinners {
    std::vector<pid_t> pids;
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(60);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Spinners()
    {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

void final_renders()
{
    Folders folders;
    if (!folders.make("prismel-bench-scaling", "pass.exr")) return;
    auto api = std::make_unique<orvRT_local_api>();
    if (!open_product_scene(*api, folders, "final renders")) return;
    const int all = only_threads > 0 ? only_threads : orv_processor_count();
    // The whole render as the user waits for it, set-up included.
    auto seconds_of = [&](int samples) {
        orvRT_render_job job = final_job(folders, samples, all);
        const double start = orv_get_time();
        if (api->render_image(&job) != 1) return 0.0;
        return orv_get_time() - start;
    };
    seconds_of(1);  // the first render loads what every later one finds ready
    double load = load_average();
    std::vector<double> one, sixty_four, ratio;
    // A 64-pass render takes a while: three of them give the median and the spread.
    for (int i = 0; i < std::min(repetitions, 3); ++i) {
        const double t1 = seconds_of(1), t64 = seconds_of(64);
        one.push_back(t1);
        sixty_four.push_back(t64);
        const double later = (t64 - t1) / 63.0;
        ratio.push_back(later > 0.0 ? t1 / later : 0.0);
    }
    const Figure f1 = figure(one), f64 = figure(sixty_four), fr = figure(ratio);
    std::printf("final render, product scene %dx%d, %d threads: 1 pass %.3f s (%.3f to %.3f), 64 passes %.3f s "
                "(%.3f to %.3f); 1-pass render %.2f x a later pass (%.2f to %.2f); load %.1f\n",
                kFinalWidth, kFinalHeight, all, f1.median, f1.low, f1.high, f64.median, f64.low, f64.high, fr.median,
                fr.low, fr.high, load);

    // A time-limited render beside a program that keeps half the cores busy: the cores it
    // uses against those left to it.
    const int busy = all / 2, left = all - busy;
    load = load_average();
    std::vector<double> share, used;
    {
        Spinners spinners(busy);
        for (int i = 0; i < std::min(repetitions, 3); ++i) {
            orvRT_render_job job = final_job(folders, 100000, all);
            job.max_time = 5.0f;
            const double start = orv_get_time(), cpu = cpu_seconds();
            if (api->render_image(&job) != 1) continue;
            const double cores = (cpu_seconds() - cpu) / (orv_get_time() - start);
            used.push_back(cores);
            share.push_back(cores / left);
        }
    }
    const Figure fs = figure(share), fu = figure(used);
    std::printf("time-limited final render (5 s), product scene %dx%d, %d threads, %d cores kept busy by another "
                "program: %.0f %% CPU (%.0f to %.0f), %.2f of the %d cores left (%.2f to %.2f); load %.1f at the "
                "start\n",
                kFinalWidth, kFinalHeight, all, busy, 100.0 * fu.median, 100.0 * fu.low, 100.0 * fu.high, fs.median,
                left, fs.low, fs.high, load);
    api->cleanup();
}

// The real-time renderer's plain frames and its first coarse frame after a camera change,
// on the scene loaded in scene.
void realtime_figures(orvScene* scene)
{
    if (runs("realtime")) table("real-time plain passes frames/s", "frames/s", [&](int n) { return realtime_fps(scene, n); });

    // The first complete coarse frame after each camera change, and how even the frames
    // are while the camera moves.
    if (runs("first")) {
        const int threads = only_threads > 0 ? only_threads : std::min(8, orv_processor_count());
        std::vector<double> first, worst;
        for (int i = 0; i < repetitions; ++i) {
            Probe probe;
            probe.move_camera = true;
            probe.min_seconds = 2.0;
            if (!run_realtime(scene, threads, true, probe)) continue;
            const Figure f = figure(probe.first_frame_times), t = figure(probe.frame_times);
            first.push_back(1000.0 * f.median);
            worst.push_back(t.median > 0.0 ? t.high / t.median : 0.0);
        }
        const Figure f = figure(first), w = figure(worst);
        std::printf("first complete coarse frame after a camera change, %s %dx%d, %d threads: %.2f ms "
                    "(%.2f to %.2f); longest frame while moving %.2f x the median (%.2f to %.2f); load %.1f\n",
                    scene_name, kWidth, kHeight, threads, f.median, f.low, f.high, w.median, w.low, w.high,
                    load_average());
    }
}

// The studio scene in an engine of its own, for the real-time figures.
void studio_figures()
{
    if (!runs("realtime") && !runs("first")) return;
    if (!make_studio_scene()) return;
    orvEngine* engine = orv_init(0);
    if (!engine) return;
    orvRender* render = orv_get_render(engine);
    orv_add_path(kStudioFolder.c_str());
    if (!render->read(kStudioScene.c_str(), nullptr) || !render->setup() || !render->initialise()) {
        std::printf("cannot prepare the studio scene %s\n", kStudioScene.c_str());
    } else {
        scene_name = "studio scene";
        realtime_figures(render->scene());
        scene_name = "product scene";
    }
    orv_exit(engine, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
        else if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--threads=", 10) == 0) only_threads = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--scene=", 8) == 0) only_scene = argv[i] + 8;
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    orv_add_path(kFolder.c_str());
    std::printf("product scene: %s, %d cores\n", kScene.c_str(), orv_processor_count());

    const bool product = only_scene != "studio";
    if (product && runs("rays")) rays();

    if (product) {
        orvEngine* engine = orv_init(0);
        if (!engine) return 2;
        orvRender* render = orv_get_render(engine);
        orvScene* scene = render->scene();
        if (!render->read(kScene.c_str(), nullptr) || !render->setup() || !render->initialise()) {
            std::printf("cannot prepare the product scene\n");
            orv_exit(engine, 0);
            return 3;
        }
        realtime_figures(scene);

        if (!runs("bsm")) {
        } else if (use_bsm(scene)) table("bsm frames/s", "frames/s", [&](int n) { return bsm_fps(scene, n); });
        else std::printf("bsm: cannot install the sampler\n");
        orv_exit(engine, 0);
    }

    if (only_scene != "product") studio_figures();

    if (product && runs("progressive")) progressive();
    if (product && runs("final")) final_renders();
    orv_register_messages_class(nullptr);
    return 0;
}

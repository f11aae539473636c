// Rays through the whole engine: primary visibility along the engine's own camera path (ray
// generation from the scene's camera, closest hits in packets of 8 through the scene's
// Embree scene, no shading) against raw Embree rtcIntersect1 with the same rays, mesh and
// threads; the time to build the scene for that mesh; and full trace_primary (shading and
// shadow rays) on the start-up scene on all cores and on one. One line per figure (medians).
// --threads=N runs the camera path on N threads (one is the figure to compare with a
// one-thread viewer); --only=visibility leaves out the full trace.
#include <orv/orvrender.h>

#include "geometry/embree_device.h"
#include "geometry/scene_geometry.h"
#include "rays/camera_frame.h"
#include "bench_common.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs two measurements, each in its own engine. The first generates a mesh both as arrays and as
// scene text, so that the engine and a hand-built Embree scene hold the same triangles, and sends
// both through the same image tiles with timed_on_threads; their hit counts check each other. The
// second reads a scene file and shares out image rows to a set of threads, then to one. In both,
// every worker uses the orvRay made for its own thread number. main reads the options into the two
// globals before either starts.
constexpr int kImage = 1024;   // kImage² camera rays per pass
constexpr int kRings = 512;    // 4 kRings² = 1,048,576 triangles
// kImage must be a multiple of this, or the right and bottom edges would be left out: 1024 / 16
// gives 64 tiles a side, 4096 in all.
constexpr int kTile = 16;
constexpr int kRepeats = 5;
unsigned only_threads = 0;  // --threads=N: the camera path on N threads only (for profiling)
bool visibility_only = false;  // --only=visibility: without the start-up scene's full trace

// A bumpy sphere as scene text, seen from z = -3 so that it fills most of the image.
std::string mesh_scene(std::vector<float>& vertices, std::vector<unsigned>& triangles)
{
    const int n = kRings;
    // Both poles are included, which makes 513 rings of 1024 points. The points of a pole ring
    // coincide, so one triangle of each quad there has no area; the triangle count includes these.
    for (int i = 0; i <= n; ++i) {
        const double theta = M_PI * i / n;
        for (int j = 0; j < 2 * n; ++j) {
            const double phi = M_PI * j / n;
            // The radius stays between 0.97 and 1.03. Whole-number factors make the bumps meet
            // where phi wraps round, and bring them to zero at the poles.
            const double r = 1.0 + 0.03 * std::sin(23 * theta) * std::cos(17 * phi);
            vertices.push_back(float(r * std::sin(theta) * std::cos(phi)));
            vertices.push_back(float(r * std::cos(theta)));
            vertices.push_back(float(r * std::sin(theta) * std::sin(phi)));
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            // The modulo closes the ring: for i = 0 and j = 1023, a is 1023, b is 0, c is 2047 and
            // d is 1024. Without it the last quad would reach into the next ring.
            const unsigned a = i * 2 * n + j, b = i * 2 * n + (j + 1) % (2 * n), c = a + 2 * n, d = b + 2 * n;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    std::string text = "//---orvane:tvo:6---\ncamera \"active\" {\n\"position\" vec 0 0 -3\n\"direction\" vec 0 0 1\n"
                       "\"up\" vec 0 1 0\n\"fov\" float 45\n}\nobject \"mesh\" 0 {\ngeometry \"triangles\" {\n";
    text.reserve(vertices.size() * 12 + triangles.size() * 9);
    text += "\"vertices\" float[] " + std::to_string(vertices.size()) + " [";
    char number[32];
    for (float v : vertices) {
        // Nine significant digits are enough to give back the same float, so the parsed mesh can
        // match the arrays handed to Embree.
        std::snprintf(number, sizeof number, " %.9g", v);
        text += number;
    }
    text += " ]\n\"triangles\" int[] " + std::to_string(triangles.size()) + " [";
    for (unsigned t : triangles) {
        text += ' ';
        text += std::to_string(t);
    }
    text += " ]\n}\n}\n";
    return text;
}

// Calls work(thread, x0, y0) once for each tile and returns the seconds taken, with the starting
// and joining of the threads included. Tiles go to whichever thread is free, so work must cope
// with any order and with calls running at the same time.
template <class F>
double timed_on_threads(unsigned threads, F work)
{
    std::atomic<int> next{0};
    const int tiles = (kImage / kTile) * (kImage / kTile);
    const double start = orv_get_time();
    std::vector<std::thread> pool;
    // t is captured by value because the loop goes on changing it while the threads start.
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread stops when it draws a number past the last tile. Tile 65 starts at x =
            // (65 % 64) * 16 = 16 and y = (65 / 64) * 16 = 16.
            for (int i; (i = next.fetch_add(1)) < tiles;) work(t, (i % (kImage / kTile)) * kTile, (i / (kImage / kTile)) * kTile);
        });
    for (auto& th : pool) th.join();
    return orv_get_time() - start;
}

void primary_visibility()
{
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    const std::string text = mesh_scene(vertices, triangles);
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    if (!orv_scene_text_parse_buffer(scene, "mesh.bip", text.data(), text.size(), orv_scene_api_live(scene))) {
        std::printf("cannot read the benchmark mesh\n");
        return;
    }
    orvOptions* o = orv_options_get(scene);
    o->width = o->height = kImage;
    orv_options_update(scene, o);
    const double build_start = orv_get_time();
    // The timed span is the whole of setup, while the raw figure below covers only filling the
    // buffers and committing.
    render->setup();
    const double engine_build = orv_get_time() - build_start;

    // Raw Embree: the same arrays, the same camera rays.
    RTCDevice device = orv_embree_device();
    std::vector<double> raw_builds;
    RTCScene raw = nullptr;
    for (int r = 0; r < 3; ++r) {
        // The previous scene is released before the clock starts, so its cost is not counted. The
        // last of the three builds is kept for tracing.
        if (raw) rtcReleaseScene(raw);
        const double t0 = orv_get_time();
        raw = rtcNewScene(device);
        rtcSetSceneBuildQuality(raw, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
        // Embree allocates the buffer and the geometry owns it; an item is three floats, 12 bytes.
        float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, vertices.size() / 3));
        std::copy(vertices.begin(), vertices.end(), vb);
        unsigned* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles.size() / 3));
        std::copy(triangles.begin(), triangles.end(), ib);
        rtcCommitGeometry(g);
        rtcAttachGeometry(raw, g);
        // The scene holds its own reference after the attach, so this gives up only the local one.
        rtcReleaseGeometry(g);
        rtcCommitScene(raw);
        raw_builds.push_back(orv_get_time() - t0);
    }
    orvCamera_frame frame;
    orv_camera_frame(scene, orv_camera_get(scene), frame);

    // hardware_concurrency may return 0 when the number is unknown, hence the lower limit of 1.
    const unsigned threads = only_threads > 0 ? only_threads : std::max(1u, std::thread::hardware_concurrency());
    std::vector<orvRay*> rays(threads);
    for (unsigned t = 0; t < threads; ++t) {
        // Thread numbers are prepared and their rays made here, ahead of the timed passes.
        orv_scene_thread_init(scene, int(t));
        rays[t] = orv_get_primary_ray(scene, int(t), ORV_RAY_PRIMARY);
    }
    std::atomic<long long> engine_hits{0}, raw_hits{0};
    std::vector<double> engine_times, raw_times;
    // Engine and raw passes take turns, so a slow drift in the machine's speed touches both. The
    // hit counters are cleared each time and end up holding the last pass.
    for (int r = 0; r < kRepeats; ++r) {
        engine_hits = 0;
        engine_times.push_back(timed_on_threads(threads, [&](unsigned t, int x0, int y0) {
            float distances[kTile * kTile];
            // The offsets of 0.5 aim at pixel centres, as x + 0.5 and y + 0.5 do on the raw side.
            // The shared counter is touched once per tile, not once per ray.
            engine_hits += orv_intersect_primary_block(rays[t], x0, y0, kTile, kTile, 0.5, 0.5, distances);
        }));
        raw_hits = 0;
        raw_times.push_back(timed_on_threads(threads, [&](unsigned, int x0, int y0) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            long long hits = 0;
            for (int y = y0; y < y0 + kTile; ++y)
                for (int x = x0; x < x0 + kTile; ++x) {
                    double org[3], dir[3];
                    orv_camera_frame_ray(frame, x + 0.5, y + 0.5, 0.0f, 0.0f, org, dir);
                    RTCRayHit rh;
                    rh.ray.org_x = float(org[0]), rh.ray.org_y = float(org[1]), rh.ray.org_z = float(org[2]);
                    rh.ray.dir_x = float(dir[0]), rh.ray.dir_y = float(dir[1]), rh.ray.dir_z = float(dir[2]);
                    rh.ray.tnear = 0.0f;
                    // Close to the largest float, so the ray has no practical end.
                    rh.ray.tfar = 3e38f;
                    // All bits set, so no geometry is left out by its mask.
                    rh.ray.mask = ~0u;
                    rh.ray.flags = 0;
                    rh.ray.time = 0.0f;
                    // Embree writes the hit only when there is one, so this must be reset for
                    // every ray; the count below relies on it.
                    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(raw, &context, &rh);
                    hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                }
            raw_hits += hits;
        }));
    }
    const double rays_per_pass = double(kImage) * kImage;
    const double e = median(engine_times), w = median(raw_times);
    std::printf("mesh: %zu triangles, %d x %d camera rays, %u threads\n", triangles.size() / 3, kImage, kImage, threads);
    std::printf("primary visibility rays/s, raw Embree rtcIntersect1: %.1f M\n", rays_per_pass / w / 1e6);
    // The ratio is engine speed over raw speed: 0.10 s raw against 0.08 s for the engine gives
    // 1.25, and above 1 the engine is faster.
    std::printf("primary visibility rays/s, engine camera path (packets of 8): %.1f M (ratio %.3f)\n",
                rays_per_pass / e / 1e6, w / e);
    std::printf("scene set-up with its Embree build, %zu triangles: %.1f ms (raw Embree build %.1f ms)\n",
                triangles.size() / 3, engine_build * 1e3, median(raw_builds) * 1e3);
    if (engine_hits != raw_hits)
        std::printf("WARNING: hit counts differ: engine %lld, raw %lld\n", engine_hits.load(), raw_hits.load());
    // Rays and the raw scene go before the engine. The device came from orv_embree_device and is
    // not released here.
    for (orvRay* r : rays) orv_ray_free(r);
    rtcReleaseScene(raw);
    orv_exit(engine, 0);
}

void full_trace(const char* scene_path)
{
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    if (!render->read(scene_path, nullptr) || !render->setup() || !render->initialise()) {
        std::printf("cannot prepare %s\n", scene_path);
        orv_exit(engine, 0);
        return;
    }
    const int w = 640, h = 480;
    orvOptions* o = orv_options_get(scene);
    o->width = w;
    o->height = h;
    orv_options_update(scene, o);
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    // With a single hardware thread both rounds are the same measurement.
    for (unsigned threads : {all, 1u}) {
        std::vector<orvRay*> rays(threads);
        for (unsigned t = 0; t < threads; ++t) {
            orv_scene_thread_init(scene, int(t));
            rays[t] = orv_get_primary_ray(scene, int(t), ORV_RAY_PRIMARY);
        }
        std::vector<double> times;
        // Fewer passes on one thread, where each pass takes longest.
        const int repeats = threads == 1 ? 3 : kRepeats;
        for (int r = 0; r < repeats; ++r) {
            std::atomic<int> next{0};
            const double start = orv_get_time();
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threads; ++t)
                pool.emplace_back([&, t] {
                    float c[3];
                    // Rows are drawn from a shared counter, so a thread with cheap rows simply
                    // takes more of them. The colour in c is overwritten by each sample and not
                    // used.
                    for (int y; (y = next.fetch_add(1)) < h;)
                        for (int x = 0; x < w; ++x) rays[t]->trace_primary(c, x, y, 0.5, 0.5);
                });
            for (auto& th : pool) th.join();
            times.push_back(orv_get_time() - start);
        }
        // A pass is 640 * 480 = 307,200 samples, so a median of 0.1 s prints as 3.07 M.
        std::printf("trace_primary samples/s, start-up scene %dx%d, %u thread%s: %.2f M\n", w, h, threads,
                    threads == 1 ? "" : "s", double(w) * h / median(times) / 1e6);
        // The next round makes new rays for the same thread numbers, so these are freed first.
        for (orvRay* r : rays) orv_ray_free(r);
    }
    orv_exit(engine, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    // A value of 0 or plain text becomes one thread, not all of them; for all, leave the option
    // out. Other arguments are ignored.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--threads=", 10) == 0) only_threads = unsigned(std::max(1, std::atoi(argv[i] + 10)));
        else if (std::strcmp(argv[i], "--only=visibility") == 0) visibility_only = true;
    // Takes no engine or scene, and comes before the first engine is created.
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    primary_visibility();
    if (!visibility_only) full_trace(PRISMEL_SOURCE_DIR "/res/startup.bip");
    return 0;
}

// Primary visibility throughput: the engine's geometry layer (single rays and 8/16-wide
// packets through the instance scene) against raw Embree rtcIntersect1 on the same
// generated mesh of about a million triangles, the same camera rays and the same threads,
// in one run; plus the time to build that mesh's BVH. Prints one line per figure (medians).
#include <benchmark/benchmark.h>

#include "geometry/accel.h"
#include "geometry/embree_device.h"

#include <orv/codes.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares several ways of tracing one image of one mesh. All of them take their data from a
// single Fixture, and the ray benchmarks share overTiles to spread the image over threads, so they
// differ in the intersection calls and the ray set-up these need. Each leaves its hit count in
// g_hits, and Collector keeps the timings by benchmark name. After the runs main turns the medians
// into rates and ratios and checks that the hit counts agree.
constexpr int kImage = 1024;   // kImage² camera rays per pass
constexpr int kRings = 512;    // 4 kRings² = 1,048,576 triangles
// Must divide kImage, and be a multiple of the packet blocks' width 4 and heights 2 and 4, or
// pixels would be lost or traced twice. Here 1024 / 16 gives 64 tiles a side, 4096 in all.
constexpr int kTile = 16;

// v holds x, y, z in turn for each vertex; t holds three vertex numbers for each triangle.
struct Mesh {
    std::vector<float> v;
    std::vector<std::uint32_t> t;
};

// A sphere with a bumpy surface, so the BVH has real depth and rays real work.
Mesh makeMesh()
{
    Mesh m;
    const int n = kRings;
    // Rows run from pole to pole with both ends included, 513 in all. Each has 1024 vertices and
    // no duplicate at the seam, because the indices wrap round instead.
    for (int i = 0; i <= n; ++i) {
        const double theta = M_PI * i / n;
        for (int j = 0; j < 2 * n; ++j) {
            const double phi = M_PI * j / n;
            // The radius stays between 0.97 and 1.03.
            const double r = 1.0 + 0.03 * std::sin(23 * theta) * std::cos(17 * phi);
            m.v.push_back(float(r * std::sin(theta) * std::cos(phi)));
            m.v.push_back(float(r * std::cos(theta)));
            m.v.push_back(float(r * std::sin(theta) * std::sin(phi)));
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            // The modulo closes the ring: for i = 0, j = 1023 the corners are a = 1023, b = 0, c =
            // 2047 and d = 1024. In the first strip a and b are both the pole, so the triangle a,
            // c, b has no area but still counts towards the total.
            const std::uint32_t a = i * 2 * n + j, b = i * 2 * n + (j + 1) % (2 * n);
            const std::uint32_t c = a + 2 * n, d = b + 2 * n;
            m.t.insert(m.t.end(), {a, c, b, b, c, d});
        }
    return m;
}

// Pinhole camera at z = -3 looking at the sphere, which fills most of the image.
inline void cameraRay(int x, int y, float org[3], float dir[3])
{
    // With s = 0.8 / 1024, pixel centres run from about -0.3996 to 0.3996, and y is flipped so
    // that row 0 is at the top. The direction is not normalised. A unit sphere seen from distance
    // 3 ends at a slope of 1 / sqrt(8) = 0.354, inside the 0.4 half-width, so some rays miss.
    org[0] = 0.0f; org[1] = 0.0f; org[2] = -3.0f;
    const float s = 0.8f / kImage;
    dir[0] = (x + 0.5f) * s - 0.4f;
    dir[1] = 0.4f - (y + 0.5f) * s;
    dir[2] = 1.0f;
}

struct Fixture {
    Mesh mesh = makeMesh();
    RTCScene raw = nullptr;
    orvAccel_mesh* accelMesh = nullptr;
    orvAccel_scene* scene = nullptr;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    // Builds two scenes from the same arrays. The raw one holds the triangles directly, while the
    // engine's holds one instance of a mesh, so the printed ratios include the cost of going
    // through an instance.
    Fixture()
    {
        RTCDevice device = orv_embree_device();
        raw = rtcNewScene(device);
        rtcSetSceneBuildQuality(raw, RTC_BUILD_QUALITY_MEDIUM);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const unsigned nv = unsigned(mesh.v.size() / 3), nt = unsigned(mesh.t.size() / 3);
        // Embree allocates these buffers and the mesh is copied in; 12 bytes is the stride of
        // three floats or three indices.
        std::copy(mesh.v.begin(), mesh.v.end(), static_cast<float*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, nv)));
        std::copy(mesh.t.begin(), mesh.t.end(), static_cast<std::uint32_t*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, nt)));
        rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_MEDIUM);
        rtcCommitGeometry(g);
        // The scene takes its own reference when the geometry is attached, so releasing ours
        // leaves it alive.
        rtcAttachGeometry(raw, g);
        rtcReleaseGeometry(g);
        // The commit builds the BVH; rays may be traced only after it.
        rtcCommitScene(raw);

        orv_accel_mesh_create(mesh.v.data(), nv, mesh.t.data(), nt, &accelMesh);
        orv_accel_scene_create(&scene);
        orv_accel_scene_add_instance(scene, accelMesh, orvMatrix(), 0, nullptr);
        orv_accel_scene_commit(scene);
    }
};

Fixture& fixture()
{
    // Built on the first call and shared from then on; main makes that call before the benchmarks,
    // so building is not timed with the rays.
    static Fixture f;
    return f;
}

// Runs body(tile x, tile y) over all tiles on all threads; returns the hits counted.
template <class Body>
long long overTiles(Body body)
{
    Fixture& f = fixture();
    // Threads take the next free tile rather than a fixed share, so a thread with cheap background
    // tiles goes on to others.
    std::atomic<int> next{0};
    std::atomic<long long> hits{0};
    const int tilesX = kImage / kTile, tiles = tilesX * tilesX;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < f.threads; ++t)
        pool.emplace_back([&] {
            long long local = 0;
            // Relaxed order is enough, since the counter only hands out distinct numbers. With 64
            // tiles a row, k = 65 is column 1, row 1, and body gets (16, 16). A number past the
            // end stops the thread.
            for (int k; (k = next.fetch_add(1, std::memory_order_relaxed)) < tiles;)
                local += body((k % tilesX) * kTile, (k / tilesX) * kTile);
            hits.fetch_add(local);
        });
    // The threads use locals of this function by reference, so they must finish before the total
    // is read and the function returns.
    for (auto& th : pool) th.join();
    return hits.load();
}

// By slot: raw Embree, single rays, packets of 8, packets of 16. Each pass overwrites its slot,
// and a benchmark that did not run leaves 0.
long long g_hits[4];

void BM_raw_embree_intersect1(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        g_hits[0] = overTiles([&](int x0, int y0) {
            long long n = 0;
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            for (int y = y0; y < y0 + kTile; ++y)
                for (int x = x0; x < x0 + kTile; ++x) {
                    float org[3], dir[3];
                    cameraRay(x, y, org, dir);
                    RTCRayHit rh;
                    rh.ray.org_x = org[0]; rh.ray.org_y = org[1]; rh.ray.org_z = org[2];
                    rh.ray.dir_x = dir[0]; rh.ray.dir_y = dir[1]; rh.ray.dir_z = dir[2];
                    // Embree shortens tfar to the hit distance, so the range is set afresh for
                    // every ray.
                    rh.ray.tnear = 0.0f; rh.ray.tfar = 1e30f; rh.ray.time = 0.0f;
                    rh.ray.mask = ~0u; rh.ray.id = 0; rh.ray.flags = 0;
                    // Embree leaves the ID untouched on a miss, so it must start invalid for the
                    // test after the call to tell hit from miss.
                    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                    rtcIntersect1(f.raw, &context, &rh);
                    n += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                }
            return n;
        });
    }
    state.SetItemsProcessed(state.iterations() * kImage * kImage);
}

void BM_engine_single(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        g_hits[1] = overTiles([&](int x0, int y0) {
            long long n = 0;
            for (int y = y0; y < y0 + kTile; ++y)
                for (int x = x0; x < x0 + kTile; ++x) {
                    orvAccel_ray ray;
                    cameraRay(x, y, ray.org, ray.dir);
                    ray.tnear = 0.0f;
                    ray.tfar = 1e30f;
                    orvAccel_hit hit;
                    // Adds the return value itself, so the comparison with the raw count relies on
                    // it being 1 for a hit and 0 for a miss.
                    n += orv_accel_intersect1(f.scene, ray, hit);
                }
            return n;
        });
    }
    state.SetItemsProcessed(state.iterations() * kImage * kImage);
}

template <int N>
void BM_engine_packet(benchmark::State& state)
{
    Fixture& f = fixture();
    constexpr int pw = N == 16 ? 4 : 4, ph = N / pw;  // 4 × 4 or 4 × 2 pixel blocks
    for (auto _ : state) {
        g_hits[N == 16 ? 3 : 2] = overTiles([&](int x0, int y0) {
            long long n = 0;
            orvAccel_packet<N> packet;
            for (int by = y0; by < y0 + kTile; by += ph)
                for (int bx = x0; bx < x0 + kTile; bx += pw) {
                    for (int i = 0; i < N; ++i) {
                        float org[3], dir[3];
                        // Lanes fill the block row by row: lane 5 is the pixel one right and one
                        // down from (bx, by). Neighbouring rays share a packet, and every lane is
                        // filled.
                        cameraRay(bx + i % pw, by + i / pw, org, dir);
                        packet.set_ray(i, org, dir, 0.0f, 1e30f);
                    }
                    // The choice is made at compile time, so each packet size is compiled only
                    // with its own intersect call.
                    if constexpr (N == 16) orv_accel_intersect16(f.scene, packet);
                    else orv_accel_intersect8(f.scene, packet);
                    for (int i = 0; i < N; ++i) n += packet.hit(i);
                }
            return n;
        });
    }
    state.SetItemsProcessed(state.iterations() * kImage * kImage);
}

void BM_mesh_build(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        orvAccel_mesh* m = nullptr;
        orv_accel_mesh_create(f.mesh.v.data(), unsigned(f.mesh.v.size() / 3), f.mesh.t.data(),
                              unsigned(f.mesh.t.size() / 3), &m);
        // Freed in every iteration so that meshes do not pile up; the timed loop therefore
        // includes the release as well as the build.
        orv_accel_mesh_free(m);
    }
}

// Wall time is needed because the rays are traced on other threads, whose work the main thread's
// CPU time would not show.
BENCHMARK(BM_raw_embree_intersect1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_single)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_packet<8>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engine_packet<16>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_build)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the seconds per iteration of every repetition, for medians at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Takes measured runs only, not the mean or median rows the library adds for repetitions.
        // The accumulated time covers all iterations: 2 s over 50 iterations is stored as 0.04 s.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name].push_back(r.real_accumulated_time / double(r.iterations));
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const
    {
        // Returns 0 for a benchmark that was filtered out, which main takes as no figure to print.
        // The values are sorted in a copy; for an even number the upper middle one is taken, so 1,
        // 2, 3, 4 gives 3.
        auto it = seconds.find(name);
        if (it == seconds.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    // The table goes to stderr; stdout carries only the figures below.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    std::fprintf(stderr, "building the %zu-triangle mesh...\n", fixture().mesh.t.size() / 3);
    benchmark::RunSpecifiedBenchmarks(&collector);
    const double rays = double(kImage) * kImage;
    // These names must match the text given to BENCHMARK, template argument included, or the
    // lookup finds nothing.
    const double raw = collector.median("BM_raw_embree_intersect1");
    const double single = collector.median("BM_engine_single");
    const double p8 = collector.median("BM_engine_packet<8>");
    const double p16 = collector.median("BM_engine_packet<16>");
    const double build = collector.median("BM_mesh_build");
    const Fixture& f = fixture();
    std::printf("mesh: %zu triangles, %d x %d primary rays, %u threads\n", f.mesh.t.size() / 3,
                kImage, kImage, f.threads);
    if (raw > 0) std::printf("primary rays/s, raw Embree rtcIntersect1: %.1f M\n", rays / raw / 1e6);
    // The ratio is raw time over engine time: 10 ms against 12.5 ms gives 0.8, the engine tracing
    // at 80 % of Embree's rate.
    if (single > 0) std::printf("primary rays/s, engine single rays: %.1f M (ratio %.3f)\n", rays / single / 1e6, raw / single);
    if (p8 > 0) std::printf("primary rays/s, engine packets of 8: %.1f M (ratio %.3f)\n", rays / p8 / 1e6, raw / p8);
    if (p16 > 0) std::printf("primary rays/s, engine packets of 16: %.1f M (ratio %.3f)\n", rays / p16 / 1e6, raw / p16);
    if (build > 0) std::printf("Embree BVH build (medium quality), %zu triangles: %.1f ms\n", f.mesh.t.size() / 3, build * 1e3);
    // Packet counts are compared only if their benchmark ran, as a slot left at 0 would raise a
    // false warning.
    if (raw > 0 && single > 0 && (g_hits[0] != g_hits[1] || (p8 > 0 && g_hits[1] != g_hits[2]) ||
                                  (p16 > 0 && g_hits[1] != g_hits[3])))
        std::printf("WARNING: hit counts differ: %lld %lld %lld %lld\n", g_hits[0], g_hits[1], g_hits[2], g_hits[3]);
    benchmark::Shutdown();
    return 0;
}

// Photon maps: photons emitted and stored per second by the emission machinery over every
// thread (lights that drop photons on a disc, so the figure is the machinery's, not a
// shader's), octree build time, and k-nearest queries per second on one thread. One line per
// figure (medians).
#include <orv/orvrender.h>

#include "globillum/orvGI_thread_state.h"
#include "globillum/orvGlobillum.h"
#include "globillum/orvPhoton_emit.h"
#include "globillum/orvPhoton_map.h"
#include "bench_common.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// Measures three stages that feed each other in each of five rounds: orvPhoton_emit fills the
// global map through this emitter, build turns the stored photons into a searchable tree, and
// locate queries it. The emitter traces nothing; it writes a finished hit into the ray and stores
// a photon of unit power straight away. Its one light is a local of main, so it must outlive the
// emission.
struct Disc_emitter final : orvPhoton_emitter {
    orvLight* light;
    orvLight* lights(orvScene*) override { return light; }
    float power(orvRay*, orvLight*) override { return 1.0f; }
    void emit_photon(orvRay* ray, orvLight*) override
    {
        const float u = ray->thread->random.next(), v = ray->thread->random.next();
        // The square root spreads the points evenly over the unit disc: a quarter of the photons
        // have u < 0.25 and land within r = 0.5, which holds a quarter of the area.
        const double r = std::sqrt(u), a = 6.283185307179586 * v;
        ray->hit.point[0] = r * std::cos(a);
        ray->hit.point[1] = r * std::sin(a);
        ray->hit.point[2] = 0.0;
        ray->direction[2] = -1.0;
        ray->hit.G[2] = 1.0;
        ray->hit.distance = 1.0;
        ray->diffuse_bounces = 1;
        ray->kind = 8;
        const float power[3] = {1.0f, 1.0f, 1.0f};
        orvGlobillum_object()->store_photon(power, ray);
    }
};

// Uses the steady clock, which changes to the system time do not move.
double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int, char**)
{
    Quiet quiet;
    orv_register_messages_class(&quiet);
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is used
    // then.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const int photons = 2000000;
    orvOptions* o = orv_options_get(scene);
    o->thread_count = static_cast<int>(threads);
    o->caustics = 0;
    o->global_illumination = 1;
    o->photon_maps = 1;
    o->photon_count[1] = photons;
    o->emission_stop = 20000;
    o->global_estimate = 100;
    static char name[] = "bench";
    orvLight light;
    light.name = name;
    light.material = nullptr;
    light.flags = 0;
    light.next = nullptr;
    light.photons_caustic = light.photons_global = light.photons_volume = -1;
    light.medium = nullptr;
    light.object = nullptr;
    Disc_emitter emitter;
    emitter.light = &light;

    std::vector<double> emit, build, query;
    orvPhoton_maps maps(scene);
    for (int rep = 0; rep < 5; ++rep) {
        orvGI_thread_state st{};
        st.photon_maps = &maps;
        auto t0 = std::chrono::steady_clock::now();
        // The count must match exactly in every round, so photons left over from the round before
        // would end the run as well.
        if (!orvPhoton_emit(scene, &st, &emitter) || maps.global->count != photons) {
            std::printf("photon emission failed\n");
            return 1;
        }
        emit.push_back(photons / seconds(t0));
        t0 = std::chrono::steady_clock::now();
        // Comes after the emission and before the queries, which search the tree it makes.
        maps.global->build(scene, "global");
        build.push_back(seconds(t0) * 1000.0);

        std::mt19937 rng(rep);
        // The corners of this square lie 0.7 * sqrt(2) = 0.99 from the centre, so every query
        // point falls inside the disc of photons.
        std::uniform_real_distribution<float> u(-0.7f, 0.7f);
        // Room for the 50 neighbours asked for plus element 0, which carries the search limit in.
        std::vector<float> d(51);
        std::vector<const orvPhoton*> found(51);
        const int queries = 200000;
        t0 = std::chrono::steady_clock::now();
        long long total = 0;
        for (int q = 0; q < queries; ++q) {
            const float x[3] = {u(rng), u(rng), 0.0f};
            // The array is handed over writable, so the limit is set again for each query.
            d[0] = 0.01f;
            // The sum keeps the results in use and lets an empty search show up as a warning.
            total += maps.global->locate(50, x, d.data(), found.data());
        }
        query.push_back(queries / seconds(t0));
        if (total == 0) std::printf("WARNING: queries found nothing\n");
    }
    std::printf("photons emitted and stored/s, %u threads: %.2f M\n", threads, median(emit) / 1e6);
    std::printf("photon map build, %d photons: %.1f ms\n", photons, median(build));
    std::printf("k-nearest queries/s (k = 50, %d photons, 1 thread): %.0f k\n", photons, median(query) / 1e3);
    // The maps were made for this scene, so they go before the engine does.
    maps.destroy_maps();
    orv_exit(engine, 0);
    orv_register_messages_class(nullptr);
    return 0;
}

// Shading cost per material: for every material type of the library, nanoseconds per BSDF
// sample plus one evaluation through the engine's common evaluation interface (the work a
// path vertex does), and nanoseconds per shade call (orv_call_material_shader at hits on the
// material's sphere in the material grid, secondary rays and light included), on one thread.
#include <orv/orvrender.h>

#include "material/shader_registry.h"
#include "shaders/shading.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Must stay a power of two: bsdf() wraps its index with & (kInputs - 1), so call 4096 gives 4096 &
// 4095 = 0 and starts over. Another count would skip entries.
constexpr int kInputs = 4096;

struct Input {
    float wo[3], wi[3];
    float u[3];
};

const std::vector<Input>& inputs()
{
    // Filled once, on the first call, from a fixed seed, so every material is timed on the same
    // directions and random numbers.
    static const std::vector<Input> in = [] {
        std::vector<Input> v(kInputs);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        // Drawing z uniformly spreads the directions evenly over the upper hemisphere's area; r
        // then keeps the length at 1, as z = 0.6 gives r = 0.8.
        auto upper = [&](float* w) {
            const float z = uni(rng), r = std::sqrt(1.0f - z * z), phi = 6.2831853f * uni(rng);
            w[0] = r * std::cos(phi), w[1] = r * std::sin(phi), w[2] = z;
        };
        for (Input& i : v) {
            upper(i.wo);
            upper(i.wi);
            for (float& x : i.u) x = uni(rng);
        }
        return v;
    }();
    return in;
}

bool is_surface_material(const orvShader_definition* d)
{
    if (d->kind == LIGHT) return std::strcmp(d->name, "orv_emissive") == 0;
    return d->kind == MATERIAL && std::strcmp(d->name, "orv_composite") != 0 && std::strcmp(d->name, "orv_bumpmap") != 0;
}

void bsdf(benchmark::State& state, const orvShader_state* st)
{
    const std::vector<Input>& in = inputs();
    const float n[3] = {0.0f, 0.0f, 1.0f};
    size_t k = 0;
    for (auto _ : state) {
        const Input& i = in[k++ & (kInputs - 1)];
        // The sampled wi is not passed on: the evaluation takes the stored i.wi and runs even when
        // sampling returns false, so each iteration does both calls.
        float wi[3], weight[3], pdf, f[3], p;
        bool delta;
        const bool ok = orv_surface_sample(st, n, i.wo, i.u[0], i.u[1], i.u[2], wi, weight, &pdf, &delta);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(weight);
        orv_surface_eval(st, n, i.wo, i.wi, f, &p);
        benchmark::DoNotOptimize(f);
    }
}

// Hits on one material's sphere, kept so that each shade call starts from the same state.
struct Hits {
    orvMaterial* material = nullptr;
    std::vector<orvRay> rays;
};

// The ray is overwritten from a stored hit before every call, and that copy is part of the
// measured time. The stored hits must not be empty, since their count is the divisor of the index;
// with 10 hits, call 10 returns to hit 0.
void shade(benchmark::State& state, orvRay* ray, const Hits* hits)
{
    size_t k = 0;
    float c[3];
    for (auto _ : state) {
        *ray = hits->rays[k++ % hits->rays.size()];
        benchmark::DoNotOptimize(orv_call_material_shader(c, ray, hits->material->shader, 0));
        benchmark::DoNotOptimize(c);
    }
}

// Prints the usual console table and also keeps the seconds per iteration of each repetition, from
// which main takes medians. The map sorts by name, so order remembers the sequence in which the
// names first reported.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::vector<std::string> order;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregate rows are passed over, as they would count as extra repetitions, and so are
        // runs without iterations, which would divide by zero.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const std::string name = r.run_name.function_name;
                if (!seconds.count(name)) order.push_back(name);
                // The accumulated time covers the whole run: 2 s over 1,000,000 iterations is
                // stored as 2e-6.
                seconds[name].push_back(r.real_accumulated_time / double(r.iterations));
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const
    {
        std::vector<double> v = seconds.at(name);
        std::sort(v.begin(), v.end());
        // The upper middle of an even count: four values give index 2. The name must have been
        // reported, or at() above throws.
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // The BSDFs at their default parameters.
    std::vector<orvShader*> shaders;
    for (int i = 0; i < orv_builtin_definition_count(); ++i) {
        const orvShader_definition* d = orv_builtin_definition_at(i);
        if (!is_surface_material(d)) continue;
        orvShader* s = orv_shader_new(nullptr, const_cast<orvShader_definition*>(d));
        if (!s) continue;
        shaders.push_back(s);
        // The registered lambda keeps only this pointer, so the state is released after the
        // benchmarks have run.
        const orvShader_state* st = orv_shader_state(nullptr, s);
        // Builds the lazily made tables (coat and sheen albedos, spectra) before timing.
        const float n[3] = {0, 0, 1}, wo[3] = {0.6f, 0, 0.8f};
        float albedo[3];
        orv_surface_albedo(st, n, wo, 16, albedo);
        benchmark::RegisterBenchmark((std::string("bsdf ") + d->name).c_str(), [st](benchmark::State& s) { bsdf(s, st); });
    }

    // Whole shade calls in the material grid.
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    // Lambdas below hold pointers to the entries. Map entries do not move on insertion, and the
    // map outlives the run.
    std::map<std::string, Hits> hits;
    orvRay* ray = nullptr;
    const char* grid = PRISMEL_SOURCE_DIR "/bench/scenes/material_grid.bip";
    if (render->read(grid, nullptr) && render->setup() && render->initialise()) {
        const int w = 280, h = 160;
        orvOptions* o = orv_options_get(scene);
        o->width = w;
        o->height = h;
        orv_options_update(scene, o);
        orv_scene_thread_init(scene, 0);
        ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                // The material is read only after a hit, so a Hits entry always gets a ray along
                // with its material.
                if (!ray->intersect_primary(x, y, 0.5, 0.5) || !ray->hit.material) continue;
                Hits& hs = hits[ray->hit.material->name];
                hs.material = ray->hit.material;
                if (hs.rays.size() < 64) hs.rays.push_back(*ray);
            }
        for (auto& [name, hs] : hits) {
            // rfind from position 0 tests the prefix only.
            if (name.rfind("stripe", 0) == 0) continue;
            const Hits* p = &hs;
            benchmark::RegisterBenchmark(("shade " + name).c_str(), [ray, p](benchmark::State& s) { shade(s, ray, p); });
        }
    } else {
        std::printf("cannot prepare %s\n", grid);
    }

    benchmark::Initialize(&argc, argv);
    Collector collector;
    // Table and errors go to stderr, which leaves stdout to the figure lines below.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const std::string& name : collector.order) {
        // The offsets 5 and 6 cut off "bsdf " and "shade "; 1e9 turns seconds into nanoseconds,
        // 2.5e-8 into 25.0.
        if (name.rfind("bsdf ", 0) == 0)
            std::printf("shading, %s: %.1f ns per sample + eval\n", name.c_str() + 5, collector.median(name) * 1e9);
        else
            std::printf("shading, %s: %.0f ns per shade call\n", name.c_str() + 6, collector.median(name) * 1e9);
    }
    benchmark::Shutdown();
    // Still null when the grid could not be prepared; the BSDF figures are printed even then.
    if (ray) orv_ray_free(ray);
    orv_exit(engine, 0);
    for (orvShader* s : shaders) {
        orv_shader_state_release(s);
        orv_shader_free(s);
    }
    return 0;
}

// Shading cost of the BSDF kernels: nanoseconds per sample plus one evaluation, the work a
// path vertex does, for each model of the material library, on one thread.
#include "shading/bsdf/anisotropic.h"
#include "shading/bsdf/dielectric.h"
#include "shading/bsdf/paint.h"
#include "shading/bsdf/sheen.h"
#include "shading/bsdf/thin_film.h"
#include "shading/bsdf/thin_glass.h"
#include "shading/bsdf/translucent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kInputs = 4096;

struct Input {
    orvV3 wo, wi;
    float u[3];
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> in = [] {
        std::vector<Input> v(kInputs);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (Input& i : v) {
            i.wo = orv_sample_cosine_hemisphere(uni(rng), uni(rng));
            i.wi = orv_sample_cosine_hemisphere(uni(rng), uni(rng));
            for (float& x : i.u) x = uni(rng);
        }
        return v;
    }();
    return in;
}

template <class M>
void shade(benchmark::State& state, M m)
{
    const std::vector<Input>& in = inputs();
    size_t k = 0;
    for (auto _ : state) {
        const Input& i = in[k++ & (kInputs - 1)];
        orvBsdf_sample s;
        const bool ok = orv_bsdf_sample(m, i.wo, i.u, s);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(orv_bsdf_eval(m, i.wo, i.wi));
    }
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::vector<std::string> order;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const std::string name = r.run_name.function_name;
                if (!seconds.count(name)) order.push_back(name);
                seconds[name].push_back(r.real_accumulated_time / double(r.iterations));
            }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const
    {
        std::vector<double> v = seconds.at(name);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

}  // namespace

int main(int argc, char** argv)
{
    orvDielectric glass;
    glass.alpha = 0.09f;
    orvAnisotropic aniso;
    aniso.diffuse = orvV3(0.5f);
    aniso.specular.ax = 0.05f;
    aniso.specular.ay = 0.3f;
    aniso.specular.ior = 1.5f;
    orvVelvet velvet;
    orvTranslucent translucent;
    translucent.coat.tint = orvV3(1.0f);
    translucent.coat.alpha = 0.1f;
    orvPaint paint;
    paint.base.albedo = orvV3(0.7f, 0.1f, 0.1f);
    paint.coat.alpha = 0.04f;
    orvCurve_paint_coated curve;
    curve.base.a = orvV3(60, 62, 80);
    curve.base.b = orvV3(6, 6.5f, 5);
    curve.base.c = orvV3(4, 4.2f, 8);
    curve.coat.alpha = 0.04f;
    // Build the lazily made tables before timing.
    (void)orv_coat_albedo(0.5f, 0.1f, 1.5f);
    (void)orv_sheen_albedo(0.5f, 0.3f);
    benchmark::RegisterBenchmark("rough glass", [=](benchmark::State& s) { shade(s, glass); });
    benchmark::RegisterBenchmark("window glass", [=](benchmark::State& s) { shade(s, orvThin_glass{}); });
    benchmark::RegisterBenchmark("thin film", [=](benchmark::State& s) { shade(s, orvThin_film{}); });
    benchmark::RegisterBenchmark("anisotropic", [=](benchmark::State& s) { shade(s, aniso); });
    benchmark::RegisterBenchmark("velvet", [=](benchmark::State& s) { shade(s, velvet); });
    benchmark::RegisterBenchmark("translucent", [=](benchmark::State& s) { shade(s, translucent); });
    benchmark::RegisterBenchmark("paint", [=](benchmark::State& s) { shade(s, paint); });
    benchmark::RegisterBenchmark("multi-angle paint", [=](benchmark::State& s) { shade(s, curve); });
    benchmark::RegisterBenchmark("metallic paint", [=](benchmark::State& s) {
        shade(s, orv_metallic_paint({0.1f, 0.2f, 0.6f}, orvV3(0.9f), 0.4f, 0.3f, 0.5f, 0.2f, 1.5f));
    });
    benchmark::Initialize(&argc, argv);
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const std::string& name : collector.order)
        std::printf("shading, %s: %.1f ns per sample + eval\n", name.c_str(), collector.median(name) * 1e9);
    benchmark::Shutdown();
    return 0;
}

// Final renders through the render API on the benchmark scene (bench/offline_scene.bip):
// samples per pixel per second at 1280x720, and the time until the image is within a stated
// RMSE of a long reference render; the same time for the start-up scene (res/startup.bip),
// measured on the picture as shown (gain, gamma, clipped), as a user judges it clean
// (--startup-only measures that alone). A reference is rendered by this program when it is
// missing and kept beside it; render it again with --make-reference after a change of what
// the engine computes (not of how fast). One line per figure, each the median of several runs.
#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int repetitions = 5;
constexpr int REFERENCE_WIDTH = 320, REFERENCE_HEIGHT = 180;
// A job renders at most 256 samples per pixel; a time limit lifts the limit, so the reference
// takes as many passes as fit into this time (several hundred on a desktop machine).
constexpr float REFERENCE_SECONDS = 120.0f;
constexpr double TARGET_RMSE = 0.1;    // linear radiance; the studio lights reach several units
const char* const REFERENCE_FILE = PRISMEL_BINARY_DIR "/bench/offline_reference_320x180.exr";
constexpr float STARTUP_REFERENCE_SECONDS = 60.0f;
constexpr double STARTUP_TARGET_RMSE = 0.02;   // display values 0..1
const char* const STARTUP_REFERENCE_FILE = PRISMEL_BINARY_DIR "/bench/startup_reference_320x180.exr";

struct Folders {
    std::string root, program, preferences;
    bool make()
    {
        char pattern[] = "/tmp/prismel-bench-offline-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        root = pattern;
        program = root + "/prismel";
        if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
        preferences = root;
        if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
        return true;
    }
};

std::unique_ptr<orvRT_local_api> start(const Folders& folders, const char* scene_file)
{
    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = folders.program.c_str();
    a.preferences_folder = folders.preferences.c_str();
    a.scene_file = scene_file;
    a.render_threads = orv_processor_count();
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK)
        return nullptr;
    return api;
}

// Renders an EXR of the scene; the render time (the sampler alone) in seconds, < 0 on failure.
double render(orvRT_local_api& api, const std::string& folder, const std::string& file, int width, int height,
              int samples, float time_limit = 0.0f)
{
    orvRT_render_job job;
    job.output_folder = folder;
    job.output_file = file;
    job.image_format = Exr;
    job.width = width;
    job.height = height;
    job.samples = samples;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.threads = orv_processor_count();
    job.max_time = time_limit;
    if (api.render_image(&job) != 1) return -1.0;
    return orv_get_render_time(api.get_scene());
}

// A linear value as the picture shows it at the scene's default gain 1 and gamma 2.2.
double shown(double v)
{
    return std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.2);
}

double rmse(orvScene* scene, const std::string& path, const orvImage* reference, bool displayed = false)
{
    orvImage* image = orv_image_load(scene, path.c_str(), false);
    if (!image || image->pixel_type != ORV_PIXEL_FLOAT || image->width != reference->width ||
        image->height != reference->height) {
        if (image) orv_image_free(scene, image, true);
        return 1e9;
    }
    const float* a = static_cast<const float*>(image->pixels);
    const float* b = static_cast<const float*>(reference->pixels);
    double sum = 0.0;
    const std::size_t n = std::size_t(image->width) * image->height;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            double va = a[i * image->channels + k], vb = b[i * reference->channels + k];
            if (displayed) va = shown(va), vb = shown(vb);
            const double d = va - vb;
            sum += d * d;
        }
    orv_image_free(scene, image, true);
    return std::sqrt(sum / (3.0 * n));
}

struct Clean_time {
    int samples = 0;       // 0: not reached within 256 samples per pixel
    double seconds = 0.0;  // median render time at that sample count
};

// The sample count that reaches the target, found by doubling; then its render time. The
// reference is rendered first when it is missing or asked for. Passes are seeded the same in
// every render: the first passes of the reference are those of the image measured, which the
// reference's length makes a small share.
Clean_time time_to_clean(orvRT_local_api& api, const Folders& folders, const char* reference_file,
                         float reference_seconds, double target, bool displayed, bool make_reference)
{
    Clean_time result;
    orvScene* scene = api.get_scene();
    if (make_reference || access(reference_file, R_OK) != 0) {
        const std::string path = reference_file;
        const std::size_t slash = path.rfind('/');
        const double seconds = render(api, path.substr(0, slash), path.substr(slash + 1), REFERENCE_WIDTH,
                                      REFERENCE_HEIGHT, 256, reference_seconds);
        std::fprintf(stderr, "reference render %s: %.1f s\n", reference_file, seconds);
    }
    orvImage* reference = orv_image_load(scene, reference_file, false);
    if (!reference || reference->pixel_type != ORV_PIXEL_FLOAT) {
        std::printf("cannot read the reference render %s\n", reference_file);
        if (reference) orv_image_free(scene, reference, true);
        return result;
    }
    for (int samples = 1; samples <= 256 && !result.samples; samples *= 2) {
        if (render(api, folders.root, "rmse.exr", REFERENCE_WIDTH, REFERENCE_HEIGHT, samples) < 0.0) break;
        const double error = rmse(scene, folders.root + "/rmse.exr", reference, displayed);
        std::fprintf(stderr, "%d samples per pixel: RMSE %.4f\n", samples, error);
        if (error <= target) result.samples = samples;
    }
    std::vector<double> times;
    for (int i = 0; i < repetitions && result.samples; ++i) {
        const double seconds = render(api, folders.root, "rmse.exr", REFERENCE_WIDTH, REFERENCE_HEIGHT, result.samples);
        if (seconds > 0.0) times.push_back(seconds);
    }
    result.seconds = median(times);
    orv_image_free(scene, reference, true);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    bool make_reference = false, startup_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
        if (std::strcmp(argv[i], "--make-reference") == 0) make_reference = true;
        if (std::strcmp(argv[i], "--startup-only") == 0) startup_only = true;
    }
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    Folders folders;
    if (!folders.make()) return 2;
    auto api = start(folders, PRISMEL_SOURCE_DIR "/bench/offline_scene.bip");
    if (!api) {
        std::printf("cannot prepare the benchmark scene\n");
        return 3;
    }
    const int threads = orv_processor_count();

    std::vector<double> rates;
    for (int i = 0; i < repetitions && !startup_only; ++i) {
        const int samples = 8;
        const double seconds = render(*api, folders.root, "rate.exr", 1280, 720, samples);
        if (seconds > 0.0) rates.push_back(samples / seconds);
    }
    if (!startup_only) {
        std::printf("offline samples per pixel per second, benchmark scene 1280x720, %d threads: %.2f\n", threads,
                    median(rates));
        const Clean_time clean = time_to_clean(*api, folders, REFERENCE_FILE, REFERENCE_SECONDS, TARGET_RMSE, false,
                                               make_reference);
        if (clean.samples)
            std::printf("offline time to RMSE %.3f against a %.0f s reference, benchmark scene %dx%d, %d threads: "
                        "%.3f s (%d samples per pixel)\n",
                        TARGET_RMSE, double(REFERENCE_SECONDS), REFERENCE_WIDTH, REFERENCE_HEIGHT, threads,
                        clean.seconds, clean.samples);
        else
            std::printf("offline time to RMSE %.3f, benchmark scene %dx%d: not reached with 256 samples per pixel\n",
                        TARGET_RMSE, REFERENCE_WIDTH, REFERENCE_HEIGHT);
    }
    api->cleanup();
    api.reset();

    auto startup = start(folders, PRISMEL_SOURCE_DIR "/res/startup.bip");
    if (!startup) {
        std::printf("cannot prepare the start-up scene\n");
        return 3;
    }
    const Clean_time shown_clean = time_to_clean(*startup, folders, STARTUP_REFERENCE_FILE, STARTUP_REFERENCE_SECONDS,
                                                 STARTUP_TARGET_RMSE, true, make_reference);
    if (shown_clean.samples)
        std::printf("offline time to a clean image (displayed RMSE %.3f against a %.0f s reference), start-up scene "
                    "%dx%d, %d threads: %.3f s (%d samples per pixel)\n",
                    STARTUP_TARGET_RMSE, double(STARTUP_REFERENCE_SECONDS), REFERENCE_WIDTH, REFERENCE_HEIGHT, threads,
                    shown_clean.seconds, shown_clean.samples);
    else
        std::printf("offline time to a clean image (displayed RMSE %.3f), start-up scene %dx%d: not reached with 256 "
                    "samples per pixel\n",
                    STARTUP_TARGET_RMSE, REFERENCE_WIDTH, REFERENCE_HEIGHT);
    startup->cleanup();
    std::remove((folders.root + "/rate.exr").c_str());
    std::remove((folders.root + "/rmse.exr").c_str());
    std::remove((folders.root + "/prismel.xml").c_str());
    std::remove(folders.program.c_str());
    rmdir(folders.root.c_str());
    orv_register_messages_class(nullptr);
    return 0;
}

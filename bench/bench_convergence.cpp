// How fast the pictures clear: for the start-up scene and the generated product scene, the
// time the real-time view and the final renderer take to come within a linear RMSE of 0.05,
// 0.02 and 0.01 of a long reference of the same renderer, and the noise per sample on the
// start-up box's front and side faces. 960x540 on 8 threads, medians of 3 runs; --quick
// measures at 480x270 against shorter references with one run, --only=realtime|final one
// renderer, --scene=startup|product one scene, --reference-seconds=S the references' length;
// --verbose prints each error on the way.
//
// References are rendered when missing and kept in the build folder (bench/convergence, or
// --reference-folder=DIR); --make-reference renders them again, as it must after a change of
// what the engine computes. The real-time view's passes are seeded the same in every run, so
// an image of N passes is the first N passes of a reference of M: its expected squared error
// against the reference is the true one times (M - N) / M, which the figures undo. The view
// shares its samples out by each pixel's measured noise and time, so after its first passes
// its images are no longer a prefix of its reference: the correction then counts slightly
// against it (by about N / M). The final render's reference is two uniform renders of half
// its length each, seeded apart from the measured renders and from each other: their mean is
// the reference, and a quarter of their squared difference is the reference's own squared
// error, which the figures take off. A final render with the GI cache holds a pattern of its
// own records, which differs between renders and does not fall with the passes; the figures
// print how far two renders of the same passes lie apart. Final renders take the GI cache as
// the scene's job does (the start-up job renders without it, the product scene with the
// Quality tab's default, on) unless --cache=on|off says otherwise; --uniform renders the
// final stills with one sample a pixel and pass, as before the samples followed the noise;
// --passes=N times renders of N passes and gives their error instead of the search.
//
// --region-check adds, per figure, the largest relative error of a 9x9-pixel block's mean
// against the reference, and (with the GI cache on) a converged comparison after the
// figures: a render of twice the last figure's passes against the reference and against a
// second render of as many. --converged=N renders only that comparison, with N passes (with
// the cache off too). --size=WxH renders at another size; --startup-file=PATH renders another
// scene in the start-up scene's place (a copy with more bounces, say; its references are
// named apart, and --make-reference renders them again for another such file). With
// --verbose the converged comparison also writes PPM pictures for looking at next to the
// references: the render, the reference and the differences (times 10 around grey).
#include <orv/orvrender.h>

#include "engine/orvRT_framebuffer.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_progressive.h"
#include "engine/orvRT_render_job.h"
#include "engine/orvRT_renderer.h"
#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int repetitions = 3;
int width = 960, height = 540;
int threads = 8;
bool quick = false, make_reference = false, verbose = false;
std::string only, only_scene;
int cache_choice = -1;   // -1 as the scene's job, 0 off, 1 on
int fixed_passes = 0;    // --passes=N: only renders of N passes, their times and errors
bool region_check = false;
int converged_passes = 0;   // --converged=N: only the converged comparison, with N passes
std::string startup_file;   // --startup-file=PATH: another scene in the start-up scene's place
// Reference lengths and the longest a measured run may take, in seconds.
double realtime_reference_seconds = 900.0, final_reference_seconds = 900.0, run_limit = 240.0;
constexpr double kTargets[3] = {0.05, 0.02, 0.01};

std::string kReferenceFolder = PRISMEL_BINARY_DIR "/bench/convergence";
const std::string kProductFolder = PRISMEL_BINARY_DIR "/bench/product";

struct Scene_file {
    const char* name;
    std::string path;
    std::string still_path;   // the job of its final renders
    bool has_box;   // the start-up box whose faces the noise figures measure
    bool cache_off; // the GI cache as the scene's job has it
};

struct Image {
    int width = 0, height = 0;
    long passes = 0;
    double seconds = 0.0;    // how long it took to render
    std::vector<float> rgb;  // bottom row first
    double own_mse = 0.0;    // a final reference's own squared error
};

double load_average()
{
    double l[1] = {0.0};
    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

// ---- the reference cache: a small header and the floats ------------------------------------

std::string reference_path(const Scene_file& scene, const char* renderer)
{
    return kReferenceFolder + "/" + scene.name + "_" + renderer + "_" + std::to_string(width) + "x" +
           std::to_string(height) + ".ref";
}

bool save(const Image& image, const std::string& path)
{
    mkdir(kReferenceFolder.c_str(), 0755);
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    const std::int64_t header[4] = {image.width, image.height, image.passes, std::int64_t(image.seconds * 1000.0)};
    bool ok = std::fwrite("PRCV", 1, 4, f) == 4 && std::fwrite(header, sizeof header, 1, f) == 1 &&
              std::fwrite(image.rgb.data(), sizeof(float), image.rgb.size(), f) == image.rgb.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool load(Image& image, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[4];
    std::int64_t header[4];
    bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "PRCV", 4) == 0 &&
              std::fread(header, sizeof header, 1, f) == 1 && header[0] == width && header[1] == height &&
              header[2] > 0;
    if (ok) {
        image.width = width;
        image.height = height;
        image.passes = header[2];
        image.seconds = header[3] / 1000.0;
        image.rgb.resize(std::size_t(width) * height * 3);
        ok = std::fread(image.rgb.data(), sizeof(float), image.rgb.size(), f) == image.rgb.size();
    }
    std::fclose(f);
    return ok;
}

// ---- errors ----------------------------------------------------------------------------------

// The squared error of an image of `passes` against the reference, over the pixels that mask
// selects (all when empty), corrected for the reference's share of the same passes; < 0 when
// the image holds too large a part of the reference to say.
double corrected_mse(const float* image, long passes, const Image& reference, const std::vector<std::uint8_t>& mask)
{
    if (passes <= 0 || 2 * passes > reference.passes) return -1.0;
    double sum = 0.0;
    std::size_t count = 0;
    const std::size_t n = std::size_t(reference.width) * reference.height;
    for (std::size_t i = 0; i < n; ++i) {
        if (!mask.empty() && !mask[i]) continue;
        for (int k = 0; k < 3; ++k) {
            const double d = double(image[3 * i + k]) - reference.rgb[3 * i + k];
            sum += d * d;
        }
        ++count;
    }
    if (!count) return -1.0;
    const double m = double(reference.passes);
    return sum / (3.0 * count) * m / (m - double(passes));
}

// The squared error of a final render against an independent reference, less the
// reference's own.
double still_mse(const float* image, const Image& reference)
{
    double sum = 0.0;
    const std::size_t n = std::size_t(reference.width) * reference.height * 3;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(image[i]) - reference.rgb[i];
        sum += d * d;
    }
    return n ? std::max(0.0, sum / double(n) - reference.own_mse) : -1.0;
}

double mean_squared_difference(const Image& a, const Image& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    return a.rgb.empty() ? 0.0 : sum / double(a.rgb.size());
}

double mean_of(const Image& image, const std::vector<std::uint8_t>& mask)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) {
            sum += (image.rgb[3 * i] + image.rgb[3 * i + 1] + image.rgb[3 * i + 2]) / 3.0;
            ++count;
        }
    return count ? sum / count : 0.0;
}

// Relative standard deviation of one sample on the masked pixels.
double noise_per_sample(const float* image, long passes, const Image& reference, const std::vector<std::uint8_t>& mask)
{
    const double mse = corrected_mse(image, passes, reference, mask);
    const double mean = mean_of(reference, mask);
    return mse >= 0.0 && mean > 0.0 ? std::sqrt(mse * passes) / mean : -1.0;
}

double luminance(const Image& image, std::size_t i)
{
    return (double(image.rgb[3 * i]) + image.rgb[3 * i + 1] + image.rgb[3 * i + 2]) / 3.0;
}

double mean_luminance(const Image& image)
{
    double sum = 0.0;
    for (float v : image.rgb) sum += v;
    return image.rgb.empty() ? 0.0 : sum / double(image.rgb.size());
}

// The largest relative difference of a 9x9-pixel block's mean from the reference's, over
// blocks every 3 pixels; blocks whose reference mean is below 0.02 count their difference
// over 0.02, so that dark corners' noise does not rule the figure.
double worst_block(const Image& image, const Image& reference)
{
    const int w = reference.width, h = reference.height, k = 9;
    const std::size_t W = std::size_t(w) + 1;
    // Summed-area tables of both images, one row and column of zeros in front.
    std::vector<double> a(W * (h + 1), 0.0), r(a.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x, o = (y + 1) * W + x + 1;
            a[o] = luminance(image, i) + a[o - 1] + a[o - W] - a[o - W - 1];
            r[o] = luminance(reference, i) + r[o - 1] + r[o - W] - r[o - W - 1];
        }
    const auto box = [&](const std::vector<double>& t, int x, int y) {
        return (t[(y + k) * W + x + k] - t[y * W + x + k] - t[(y + k) * W + x] + t[y * W + x]) / (k * k);
    };
    double worst = 0.0;
    for (int y = 0; y + k <= h; y += 3)
        for (int x = 0; x + k <= w; x += 3) {
            const double m = box(r, x, y);
            worst = std::max(worst, std::fabs(box(a, x, y) - m) / std::max(m, 0.02));
        }
    return worst;
}

// An 8-bit picture for looking at (display gamma 2.2, top row first): the image itself, or,
// with against given, the difference times 10 around grey.
bool write_ppm(const std::string& path, const Image& image, const Image* against = nullptr)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (std::size_t(y) * image.width + x) * 3 + k;
                const double v = against ? 0.5 + 10.0 * (double(image.rgb[i]) - against->rgb[i])
                                         : std::pow(std::clamp(double(image.rgb[i]), 0.0, 1.0), 1.0 / 2.2);
                std::fputc(int(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5), f);
            }
    return std::fclose(f) == 0;
}

// ---- the start-up box's faces ----------------------------------------------------------------

// Pixels (bottom row first) whose camera ray meets a flat part of the box's face at z = 0.4
// (front) or x = 0.5 (side), away from the rounded edges.
void box_faces(orvRT_api& api, std::vector<std::uint8_t>& front, std::vector<std::uint8_t>& side)
{
    front.assign(std::size_t(width) * height, 0);
    side.assign(std::size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double o[3], d[3];
            if (!api.get_primary_ray(x, y, o, d)) continue;
            const std::size_t i = std::size_t(height - 1 - y) * width + x;
            auto face = [&](int axis, double at, int a, double ha, int b, double lo, double hi) {
                if (std::fabs(d[axis]) < 1e-9) return false;
                const double t = (at - o[axis]) / d[axis];
                if (t <= 0.0) return false;
                const double pa = o[a] + t * d[a], pb = o[b] + t * d[b];
                return std::fabs(pa) < ha && pb > lo && pb < hi;
            };
            if (face(2, 0.4, 0, 0.42, 1, 0.06, 0.54)) front[i] = 1;
            else if (face(0, 0.5, 2, 0.32, 1, 0.06, 0.54)) side[i] = 1;
        }
}

// ---- the engine ------------------------------------------------------------------------------

using Folders = Bench_folders;

std::unique_ptr<orvRT_local_api> open_scene(const Folders& folders, const Scene_file& scene, bool still = false)
{
    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = folders.program.c_str();
    a.preferences_folder = folders.root.c_str();
    a.scene_file = still ? scene.still_path.c_str() : scene.path.c_str();
    a.render_threads = threads;
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK)
        return nullptr;
    return api;
}

// Runs the real-time view from its start and hands every new frame of the wanted size, with
// its pass count and the seconds since the start, to look; it stops when look says so or
// after limit seconds. The last frame seen lands in last.
template <class Look>
bool run_view(orvRT_local_api& api, double limit, Look look, Image* last = nullptr)
{
    api.set_resolution(width, height);
    const double start = orv_get_time();
    if (!api.start_rendering()) return false;
    orvRT_frame frame;
    orvRT_framebuffer* fb = nullptr;
    std::uint64_t seen = 0;
    bool any = false;
    std::vector<float> copy(std::size_t(width) * height * 3);
    while (orv_get_time() - start < limit) {
        orv_sleep(20);
        if (!fb) {
            if (!api.get_float_frame(false)) continue;
            fb = dynamic_cast<orvRT_framebuffer*>(api.realtime_renderer()->frame_buffer);
            if (!fb) continue;
        }
        if (!fb->fetch_frame(&frame) || frame.sequence == seen) continue;
        seen = frame.sequence;
        if (frame.width != width || frame.height != height || frame.eyes != 1 || !frame.accumulation) continue;
        const double now = orv_get_time() - start;
        std::memcpy(copy.data(), frame.accumulation, copy.size() * sizeof(float));
        any = true;
        if (last) {
            last->width = width;
            last->height = height;
            last->passes = frame.pass;
            last->seconds = now;
            last->rgb = copy;
        }
        if (!look(copy.data(), long(frame.pass), now)) break;
    }
    api.stop_rendering();
    return any;
}

orvRT_render_job still_job(const Folders& folders, int samples, bool cache_off)
{
    orvRT_render_job job;
    job.output_folder = folders.root;
    job.output_file = "still.exr";
    job.image_format = Exr;
    job.width = width;
    job.height = height;
    job.samples = samples;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.threads = threads;
    job.gi_cache_off = cache_off;
    return job;
}

// A still of `samples` passes; the wall time the user waits for it, set-up included.
bool render_still(orvRT_local_api& api, const Folders& folders, int samples, bool cache_off, Image& out)
{
    orvRT_render_job job = still_job(folders, samples, cache_off);
    const double start = orv_get_time();
    if (api.render_image(&job) != 1) return false;
    out.seconds = orv_get_time() - start;
    orvImage* image = orv_image_load(api.get_scene(), (folders.root + "/still.exr").c_str(), false);
    if (!image || image->pixel_type != ORV_PIXEL_FLOAT || image->width != width || image->height != height) {
        if (image) orv_image_free(api.get_scene(), image, true);
        return false;
    }
    out.width = width;
    out.height = height;
    out.passes = samples;
    out.rgb.resize(std::size_t(width) * height * 3);
    const float* p = static_cast<const float*>(image->pixels);
    for (std::size_t i = 0, n = std::size_t(width) * height; i < n; ++i)
        for (int k = 0; k < 3; ++k) out.rgb[3 * i + k] = p[i * image->channels + k];
    orv_image_free(api.get_scene(), image, true);
    return true;
}

// ---- the figures -----------------------------------------------------------------------------

struct Faces {
    std::vector<std::uint8_t> front, side;
};

void print_times(const Scene_file& scene, const char* renderer, const std::vector<std::vector<double>>& times,
                 const Image& reference)
{
    std::printf("%s, %s scene %dx%d, %d threads, against a %ld-pass reference (%.0f s):", renderer, scene.name, width,
                height, threads, reference.passes, reference.seconds);
    for (int t = 0; t < 3; ++t) {
        const bool reached = times[t].size() == std::size_t(repetitions);
        if (reached) std::printf(" RMSE %.2f in %.2f s;", kTargets[t], median(times[t]));
        else std::printf(" RMSE %.2f not reached;", kTargets[t]);
    }
    std::printf(" load %.1f\n", load_average());
}

void print_noise(const Scene_file& scene, const char* renderer, const float* image, long passes,
                 const Image& reference, const Faces& faces)
{
    if (!scene.has_box) return;
    std::printf("%s noise per sample on the start-up box (relative standard deviation, %ld passes): front %.2f "
                "(mean %.3f), side %.2f (mean %.3f)\n",
                renderer, passes, noise_per_sample(image, passes, reference, faces.front),
                mean_of(reference, faces.front), noise_per_sample(image, passes, reference, faces.side),
                mean_of(reference, faces.side));
}

void measure_view(const Folders& folders, const Scene_file& scene)
{
    auto api = open_scene(folders, scene);
    if (!api) {
        std::printf("real-time view, %s scene: cannot prepare the scene\n", scene.name);
        return;
    }
    const std::string path = reference_path(scene, "view");
    Image reference;
    if (make_reference || !load(reference, path)) {
        if (!run_view(*api, realtime_reference_seconds, [](const float*, long, double) { return true; }, &reference) ||
            !save(reference, path)) {
            std::printf("real-time view, %s scene: cannot make the reference\n", scene.name);
            return;
        }
        std::fprintf(stderr, "real-time reference %s: %ld passes in %.0f s\n", path.c_str(), reference.passes,
                     reference.seconds);
    }
    Faces faces;
    if (scene.has_box) box_faces(*api, faces.front, faces.side);
    std::vector<std::vector<double>> times(3);
    Image noisy;
    for (int r = 0; r < repetitions; ++r) {
        int next = 0;
        run_view(*api, run_limit, [&](const float* image, long passes, double seconds) {
            const double mse = corrected_mse(image, passes, reference, {});
            if (verbose)
                std::fprintf(stderr, "%.2f s, %ld passes: RMSE %.4f, box front noise %.2f\n", seconds, passes,
                             mse >= 0.0 ? std::sqrt(mse) : -1.0,
                             scene.has_box ? noise_per_sample(image, passes, reference, faces.front) : 0.0);
            if (mse < 0.0) return false;
            while (next < 3 && mse <= kTargets[next] * kTargets[next]) times[next++].push_back(seconds);
            if (r == 0 && passes >= 64 && noisy.passes == 0) {
                noisy.passes = passes;
                noisy.rgb.assign(image, image + std::size_t(width) * height * 3);
            }
            return next < 3;
        });
    }
    print_times(scene, "real-time view", times, reference);
    if (noisy.passes) print_noise(scene, "real-time view", noisy.rgb.data(), noisy.passes, reference, faces);
    api->cleanup();
}

void measure_still(const Folders& folders, const Scene_file& scene)
{
    auto api = open_scene(folders, scene, true);
    if (!api) {
        std::printf("final render, %s scene: cannot prepare the scene\n", scene.name);
        return;
    }
    const bool cache_off = cache_choice < 0 ? scene.cache_off : cache_choice == 0;
    // The reference is the physics without the cache's records, whatever the renders measured.
    const std::string path_a = reference_path(scene, "still_a"), path_b = reference_path(scene, "still_b");
    Image reference, half, image;
    if (make_reference || !load(reference, path_a) || !load(half, path_b)) {
        // As many passes as fit into the reference's time at the rate of later passes (the
        // difference of two short renders: set-up and the first pass cost more), uniform and
        // seeded apart from the renders measured.
        const bool adaptive = orvRT_progressive_adaptive;
        orvRT_progressive_adaptive = false;
        Image shorter;
        if (!render_still(*api, folders, 1, true, shorter) || !render_still(*api, folders, 5, true, image)) {
            orvRT_progressive_adaptive = adaptive;
            std::printf("final render, %s scene: cannot render\n", scene.name);
            return;
        }
        const double per_pass = std::max(1e-3, (image.seconds - shorter.seconds) / 4.0);
        const int passes = std::max(16, int(final_reference_seconds / 2.0 / per_pass));
        bool ok = true;
        for (int k = 0; k < 2 && ok; ++k) {
            orvRT_progressive_seed = k == 0 ? 0x5EED0001u : 0x5EED0002u;
            Image& into = k == 0 ? reference : half;
            ok = render_still(*api, folders, passes, true, into) && save(into, k == 0 ? path_a : path_b);
        }
        orvRT_progressive_seed = 0;
        orvRT_progressive_adaptive = adaptive;
        if (!ok) {
            std::printf("final render, %s scene: cannot make the reference\n", scene.name);
            return;
        }
        std::fprintf(stderr, "final reference %s: 2 x %ld passes in %.0f s\n", path_a.c_str(), reference.passes,
                     reference.seconds + half.seconds);
    }
    reference.own_mse = mean_squared_difference(reference, half) / 4.0;
    for (std::size_t i = 0; i < reference.rgb.size(); ++i) reference.rgb[i] = 0.5f * (reference.rgb[i] + half.rgb[i]);
    reference.passes += half.passes;
    reference.seconds += half.seconds;
    std::printf("final render, %s scene: the GI cache %s; the reference (%ld uniform passes without the cache) is "
                "off by an RMSE of %.4f itself\n",
                scene.name, cache_off ? "off" : "on", reference.passes, std::sqrt(reference.own_mse));
    // Within the figures only the still's own error counts.
    const auto error_of = [&](const Image& im) { return still_mse(im.rgb.data(), reference); };
    // The converged picture: its error and worst block against the reference, its mean, and
    // how far two renders of as many passes lie apart (the GI cache's records differ).
    const auto converged = [&](int passes) {
        Image a, b;
        if (!render_still(*api, folders, passes, cache_off, a) || !render_still(*api, folders, passes, cache_off, b)) {
            std::printf("final render, %s scene: cannot render the converged comparison\n", scene.name);
            return;
        }
        const double mse = error_of(a);
        std::printf("final render, %s scene %dx%d, the GI cache %s, %d passes: RMSE %.4f against the reference, worst "
                    "9x9 block %.3f, mean %.5f (reference %.5f), two renders differ by an RMSE of %.4f; load %.1f\n",
                    scene.name, width, height, cache_off ? "off" : "on", passes, std::sqrt(mse),
                    worst_block(a, reference), mean_luminance(a), mean_luminance(reference),
                    std::sqrt(mean_squared_difference(a, b)), load_average());
        if (verbose) {
            const std::string stem = kReferenceFolder + "/" + scene.name + "_" + std::to_string(width) + "x" +
                                     std::to_string(height) + "_";
            const std::string mine = cache_off ? "uncached" : "cached";
            const bool ok = write_ppm(stem + mine + ".ppm", a) && write_ppm(stem + "reference.ppm", reference) &&
                            write_ppm(stem + mine + "_minus_reference.ppm", a, &reference) &&
                            write_ppm(stem + mine + "_minus_" + mine + ".ppm", a, &b);
            std::fprintf(stderr, ok ? "pictures: %s*.ppm\n" : "cannot write the pictures %s*.ppm\n", stem.c_str());
        }
    };
    if (converged_passes > 0) {
        converged(converged_passes);
        api->cleanup();
        return;
    }
    if (fixed_passes > 0) {
        std::vector<double> seconds;
        double mse = -1.0, block = -1.0;
        for (int r = 0; r < repetitions; ++r)
            if (render_still(*api, folders, fixed_passes, cache_off, image)) {
                seconds.push_back(image.seconds);
                mse = error_of(image);
                if (region_check) block = worst_block(image, reference);
            }
        std::printf("final render, %s scene %dx%d, %d threads, %s, %d passes: %.2f s (median of %zu), RMSE %.4f",
                    scene.name, width, height, threads, orvRT_progressive_adaptive ? "adaptive" : "uniform",
                    fixed_passes, median(seconds), seconds.size(), mse >= 0.0 ? std::sqrt(mse) : -1.0);
        if (block >= 0.0) std::printf(", worst 9x9 block %.3f", block);
        std::printf("; load %.1f\n", load_average());
        api->cleanup();
        return;
    }
    Faces faces;
    if (scene.has_box) {
        // The camera's rays at the still's size: the size reaches the camera between frames.
        api->set_resolution(width, height);
        bool paused = false;
        api->realtime_renderer()->dispatch(api->get_scene(), nullptr, 0, &paused);
        box_faces(*api, faces.front, faces.side);
    }
    // The pass counts that reach each target, found by doubling and then narrowed with the
    // error's fall as 1 / passes; then the median time of renders of that many passes.
    std::vector<std::vector<double>> times(3);
    double blocks[3] = {-1.0, -1.0, -1.0};   // --region-check: each figure's worst 9x9 block
    int reached_passes[3] = {0, 0, 0};
    double floor_rmse = -1.0;
    int low = 0;
    double low_mse = 0.0;
    int samples = 1;
    bool noise_done = false;
    for (int t = 0; t < 3; ++t) {
        const double target = kTargets[t] * kTargets[t];
        int reached = 0;
        while (!reached) {
            if (!render_still(*api, folders, samples, cache_off, image)) break;
            const double mse = error_of(image);
            if (verbose)
                std::fprintf(stderr, "%.2f s, %d passes: RMSE %.4f, worst 9x9 block %.3f, mean %.4f (reference %.4f)\n",
                             image.seconds, samples, mse >= 0.0 ? std::sqrt(mse) : -1.0,
                             worst_block(image, reference), mean_luminance(image), mean_luminance(reference));
            if (mse < 0.0 || image.seconds > run_limit) break;
            if (!noise_done && samples >= 16) {
                print_noise(scene, "final render", image.rgb.data(), samples, reference, faces);
                noise_done = true;
            }
            if (mse <= target) {
                reached = samples;
                break;
            }
            low = samples;
            low_mse = mse;
            samples *= 2;
        }
        if (!reached) break;
        if (low > 0) {
            const int guess = std::clamp(int(std::ceil(low * low_mse / target)), low + 1, reached);
            if (guess < reached && render_still(*api, folders, guess, cache_off, image)) {
                const double mse = error_of(image);
                if (mse >= 0.0 && mse <= target) reached = guess;
            }
        }
        Image first;
        for (int r = 0; r < repetitions; ++r)
            if (render_still(*api, folders, reached, cache_off, r == 0 ? first : image)) {
                times[t].push_back(r == 0 ? first.seconds : image.seconds);
                if (r == 0 && region_check) blocks[t] = worst_block(first, reference);
                // Two renders of the same passes differ only where the GI cache's records do
                // (a pattern fixed for the render, which its passes do not average away).
                if (r == 1) floor_rmse = std::sqrt(mean_squared_difference(first, image));
            }
        reached_passes[t] = reached;
        samples = reached;
    }
    print_times(scene, "final render", times, reference);
    if (region_check) {
        std::printf("final render, %s scene, worst 9x9 block against the reference:", scene.name);
        for (int t = 0; t < 3; ++t)
            if (blocks[t] >= 0.0) std::printf(" at RMSE %.2f (%d passes) %.3f;", kTargets[t], reached_passes[t], blocks[t]);
            else std::printf(" at RMSE %.2f not reached;", kTargets[t]);
        std::printf("\n");
    }
    if (floor_rmse >= 0.0)
        std::printf("final render, %s scene: two renders of the last figure's passes (%d) differ by an RMSE of %.4f\n",
                    scene.name, samples, floor_rmse);
    if (region_check && !cache_off) converged(std::max(16, 2 * samples));
    api->cleanup();
}

}  // namespace

int main(int argc, char** argv)
{
    bool repetitions_given = false;
    int size_w = 0, size_h = 0;
    double reference_seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
            repetitions = std::max(1, std::atoi(argv[i] + 24));
            repetitions_given = true;
        } else if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--make-reference") == 0) make_reference = true;
        else if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else if (std::strncmp(argv[i], "--reference-seconds=", 20) == 0) reference_seconds = std::atof(argv[i] + 20);
        else if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--scene=", 8) == 0) only_scene = argv[i] + 8;
        else if (std::strncmp(argv[i], "--reference-folder=", 19) == 0) kReferenceFolder = argv[i] + 19;
        else if (std::strcmp(argv[i], "--cache=on") == 0) cache_choice = 1;
        else if (std::strcmp(argv[i], "--cache=off") == 0) cache_choice = 0;
        else if (std::strcmp(argv[i], "--uniform") == 0) orvRT_progressive_adaptive = false;
        else if (std::strncmp(argv[i], "--passes=", 9) == 0) fixed_passes = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--threads=", 10) == 0) threads = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strcmp(argv[i], "--region-check") == 0) region_check = true;
        else if (std::strncmp(argv[i], "--converged=", 12) == 0) {
            converged_passes = std::atoi(argv[i] + 12);
            if (converged_passes <= 0) {
                std::fprintf(stderr, "bench_convergence: --converged wants a number of passes above 0, not \"%s\"\n",
                             argv[i] + 12);
                return 2;
            }
        } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
            char rest = 0;
            if (std::sscanf(argv[i] + 7, "%dx%d%c", &size_w, &size_h, &rest) != 2 || size_w <= 0 || size_h <= 0) {
                std::fprintf(stderr, "bench_convergence: --size wants WIDTHxHEIGHT, not \"%s\"\n", argv[i] + 7);
                return 2;
            }
        } else if (std::strncmp(argv[i], "--startup-file=", 15) == 0) startup_file = argv[i] + 15;
    }
    // scripts/bench asks every program for five repetitions; three renders to a target are
    // the figure here.
    repetitions = std::min(repetitions, 3);
    if (quick) {
        width = 480;
        height = 270;
        realtime_reference_seconds = final_reference_seconds = 120.0;
        run_limit = 60.0;
        if (!repetitions_given) repetitions = 1;
    }
    if (size_w > 0) width = size_w, height = size_h;
    if (!startup_file.empty() && access(startup_file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "bench_convergence: cannot read the scene %s\n", startup_file.c_str());
        return 2;
    }
    if (reference_seconds > 0.0) realtime_reference_seconds = final_reference_seconds = reference_seconds;
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    orv_add_path(kProductFolder.c_str());
    Folders folders;
    if (!folders.make("prismel-bench-convergence", "still.exr")) return 2;
    // Another start-up file is both the view's scene and the final renders' job; its
    // references are named apart from the start-up scene's.
    const Scene_file scenes[2] = {
        startup_file.empty()
            ? Scene_file{"start-up", PRISMEL_SOURCE_DIR "/res/startup.bip", PRISMEL_SOURCE_DIR "/res/startup_job.bip",
                         true, true}
            : Scene_file{"start-up-file", startup_file, startup_file, true, true},
        {"product", kProductFolder + "/product_scene.bip", kProductFolder + "/product_scene.bip", false, false}};
    std::printf("convergence: %dx%d, %d threads, %d run%s per figure, load %.1f\n", width, height, threads, repetitions,
                repetitions == 1 ? "" : "s", load_average());
    for (const Scene_file& scene : scenes) {
        if (!only_scene.empty() && only_scene != (scene.has_box ? "startup" : "product")) continue;
        if (only.empty() || only == "realtime") measure_view(folders, scene);
        if (only.empty() || only == "final") measure_still(folders, scene);
    }
    orv_register_messages_class(nullptr);
    return 0;
}

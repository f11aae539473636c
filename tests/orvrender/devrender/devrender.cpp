// Development renderer: traces a whole image of a scene through orvRay::trace_primary on
// every core and writes it as a PNG, so the engine can be seen working before the
// program's renderers exist. Not part of the program.
//
//   orv_devrender [scene.bip [out.png [width height [samples]]]]
#include <orv/orvrender.h>

#include "image/image_io.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Job {
    orvScene* scene;
    int index, threads, width, height, samples;
    std::vector<float>* pixels;
    std::atomic<long long>* rays;
};

int trace_band(void* argument)
{
    Job& job = *static_cast<Job*>(argument);
    orv_scene_thread_init(job.scene, job.index);
    orvRay* ray = orv_get_primary_ray(job.scene, job.index, ORV_RAY_PRIMARY);
    if (!ray) return 1;
    long long traced = 0;
    float c[3];
    for (int y = job.index; y < job.height; y += job.threads) {
        for (int x = 0; x < job.width; ++x) {
            ray->thread->random.seed(x * 7919 + y * 104729);
            float sum[3] = {0, 0, 0};
            for (int s = 0; s < job.samples; ++s) {
                // Stratified sub-pixel positions on a jittered grid.
                const int side = static_cast<int>(std::ceil(std::sqrt(double(job.samples))));
                const double dx = (s % side + ray->thread->random.next()) / side;
                const double dy = (s / side + ray->thread->random.next()) / side;
                if (ray->trace_primary(c, x, y, dx, dy))
                    for (int k = 0; k < 3; ++k) sum[k] += std::isfinite(c[k]) ? c[k] : 0.0f;
                ++traced;
            }
            float* p = job.pixels->data() + 3 * (std::size_t(y) * job.width + x);
            for (int k = 0; k < 3; ++k) p[k] = sum[k] / job.samples;
        }
    }
    job.rays->fetch_add(traced);
    orv_ray_free(ray);
    orv_scene_thread_exit(job.scene, job.index);
    return 0;
}

// sRGB encoding of a linear value in [0, 1].
float encode(float v)
{
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Exposure from the image's log-average luminance (key 0.18), then Reinhard's curve with a
// white point, so that studio light and dark walls both read; the program's own display
// pipeline comes with the render layer.
void tone_map(std::vector<float>& pixels)
{
    auto lum = [](const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; };
    const std::size_t n = pixels.size() / 3;
    double log_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) log_sum += std::log(1e-4 + lum(&pixels[3 * i]));
    const float scale = 0.18f / static_cast<float>(std::exp(log_sum / double(n)));
    const float white = 6.0f;
    for (std::size_t i = 0; i < n; ++i) {
        float* p = &pixels[3 * i];
        const float l = lum(p) * scale;
        const float mapped = l * (1.0f + l / (white * white)) / (1.0f + l);
        const float k = l > 0.0f ? mapped / l * scale : 0.0f;
        for (int c = 0; c < 3; ++c) p[c] = encode(p[c] * k);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string scene_path = argc > 1 ? argv[1] : PRISMEL_SOURCE_DIR "/res/startup.bip";
    const std::string out_path = argc > 2 ? argv[2] : "startup.png";
    orvEngine* engine = orv_init(0);
    if (!engine) return 2;
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    if (!render->read(scene_path.c_str(), nullptr) || !render->setup() || !render->initialise()) {
        std::fprintf(stderr, "orv_devrender: cannot prepare %s\n", scene_path.c_str());
        orv_exit(engine, 0);
        return 3;
    }
    orvOptions* o = orv_options_get(scene);
    if (argc > 4) {
        o->width = std::atoi(argv[3]);
        o->height = std::atoi(argv[4]);
    }
    orv_options_update(scene, o);
    const int samples = argc > 5 ? std::max(1, std::atoi(argv[5])) : 16;
    const int threads = orv_processor_count();
    std::vector<float> pixels(std::size_t(o->width) * o->height * 3);
    std::atomic<long long> rays{0};
    std::vector<Job> jobs(threads);
    std::vector<std::uint64_t> handles(threads);
    const double start = orv_get_time();
    for (int i = 0; i < threads; ++i) {
        jobs[i] = Job{scene, i, threads, o->width, o->height, samples, &pixels, &rays};
        orv_thread_start(trace_band, &jobs[i], &handles[i], 0);
    }
    for (std::uint64_t h : handles) orv_thread_join(h);
    const double seconds = orv_get_time() - start;
    tone_map(pixels);

    orvImage* image = orv_image_create(o->width, o->height, 3, ORV_PIXEL_FLOAT);
    if (!image) return 4;
    float* dst = static_cast<float*>(image->pixels);
    for (int y = 0; y < o->height; ++y)   // engine images keep the bottom row first
        for (int x = 0; x < o->width; ++x)
            for (int k = 0; k < 3; ++k)
                dst[3 * (std::size_t(o->height - 1 - y) * o->width + x) + k] =
                    pixels[3 * (std::size_t(y) * o->width + x) + k];
    const int saved = orv_image_save(image, out_path.c_str(), 8);
    orv_image_destroy(image);
    std::printf("%s: %d x %d, %d samples, %d threads, %.2f s, %.0f primary samples/s\n", out_path.c_str(),
                o->width, o->height, samples, threads, seconds, rays.load() / seconds);
    orv_exit(engine, 0);
    return saved == ORV_OK ? 0 : 5;
}

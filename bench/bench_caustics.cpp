// Caustic specks: stills of a diffuse floor under a chrome ball, a glass ball and a brushed
// ball in the sky environment (its sun is a disc of half a degree), with the paths below a
// diffuse or rough bounce softened and without: per pass count the largest pixel, the pixels
// above 5 and the mean, so that one sees whether the largest falls as the mean settles.
// Also the mean of a floor under a chrome ball lit by a sun of 4 degrees, which the unsoftened
// paths find often enough to converge: the softened mean must stay close to it.
#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "shaders/shading.h"
#include "bench_common.h"
#include "caustic_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int WIDTH = 160, HEIGHT = 120;

struct Folders {
    std::string root, program;
    bool make()
    {
        char pattern[] = "/tmp/prismel-bench-caustics-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        root = pattern;
        program = root + "/prismel";
        if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
        if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
        return true;
    }
};

bool still(const Folders& folders, const std::string& text, int passes, bool cache_off, caustic_scenes::Figures* out,
           double* seconds)
{
    const std::string scene = folders.root + "/scene.bip";
    if (FILE* f = std::fopen(scene.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    orvRT_local_api api;
    orvRT_init_args a;
    a.program_path = folders.program.c_str();
    a.preferences_folder = folders.root.c_str();
    a.scene_file = scene.c_str();
    a.render_threads = orv_processor_count();
    if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK || api.setup(true) != ORV_RT_OK)
        return false;
    orvRT_render_job job;
    job.output_folder = folders.root;
    job.output_file = "still.exr";
    job.image_format = Exr;
    job.width = WIDTH;
    job.height = HEIGHT;
    job.samples = passes;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.threads = orv_processor_count();
    job.gi_cache_off = cache_off;
    if (api.render_image(&job) != 1) return false;
    *seconds = orv_get_render_time(api.get_scene());
    orvImage* i = orv_image_load(api.get_scene(), (folders.root + "/still.exr").c_str(), false);
    const bool ok = i && i->pixel_type == ORV_PIXEL_FLOAT;
    if (ok) *out = caustic_scenes::figures(static_cast<const float*>(i->pixels), i->width, i->height, i->channels, 5.0);
    if (i) orv_image_free(api.get_scene(), i, true);
    // The picture as the user sees it, beside the figures, when a folder for it is given.
    if (const char* keep = std::getenv("PRISMEL_BENCH_CAUSTICS_PICTURES")) {
        static int number = 0;
        job.output_folder = keep;
        job.output_file = "caustics-" + std::to_string(++number) + ".png";
        job.image_format = Png;
        api.render_image(&job);
    }
    api.cleanup();
    return ok;
}

}  // namespace

int main()
{
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    Folders folders;
    if (!folders.make()) return 2;
    using namespace caustic_scenes;
    const std::string sunImage = folders.root + "/sun4.hdr";
    if (!writeSunImage(sunImage, 256, 50.0, 4.0, 200.0f, 0.3f)) return 2;
    struct Scene {
        const char* name;
        std::string text;
    } scenes[] = {
        {"sky, chrome ball", scene("Sky 2k.hdr", ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME))},
        {"sky, glass ball", scene("Sky 2k.hdr", ball("glass", 0.5, 0.0, 0.0) + material("glass", GLASS))},
        {"sky, chrome and glass balls",
         scene("Sky 2k.hdr", ball("chrome", 0.5, -0.6, 0.0) + material("chrome", CHROME) + ball("glass", 0.5, 0.6, 0.0) +
                                 material("glass", GLASS, 4))},
        {"sky, brushed ball", scene("Sky 2k.hdr", ball("brushed", 0.5, 0.0, 0.0) + material("brushed", BRUSHED))},
        {"4-degree sun, chrome ball", scene(sunImage, ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME))},
    };
    for (const Scene& s : scenes)
        for (int cache_off = 1; cache_off >= 0; --cache_off)
            for (int on = 0; on <= 1; ++on) {
                orv_path_regularisation_set(on != 0);
                for (int passes : {16, 64, 256}) {
                    Figures f;
                    double seconds = 0.0;
                    if (!still(folders, s.text, passes, cache_off != 0, &f, &seconds)) {
                        std::printf("%s: render failed\n", s.name);
                        continue;
                    }
                    std::printf("%-30s %-9s %-11s %3d passes: mean %.4f, largest %8.2f, pixels above 5: %4d  (%.1f s)\n",
                                s.name, cache_off ? "no cache" : "cache", on ? "softened" : "unsoftened", passes, f.mean,
                                f.largest, f.over, seconds);
                    std::fflush(stdout);
                }
            }
    return 0;
}

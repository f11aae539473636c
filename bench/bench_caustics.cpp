// Caustic specks: stills of the start-up scene with a chrome ball over a red plastic box, and
// in the sky environment (its sun a disc of half a degree) with a chrome box and a glass ball
// and with a brushed-aluminium ball, rendered with the paths below a diffuse or rough bounce
// softened and without: per pass count the largest pixel, the pixels above 5 and the mean, so
// that one sees whether the largest falls as the mean settles (a mirrored sun is as bright as
// it is at every pass count; a speck falls as 1 / passes). Then the floor of a small scene
// under a chrome ball and a 4-degree sun, which the unsoftened paths find often enough to
// converge: the softened mean must stay close to it.
// PRISMEL_BENCH_CAUSTICS_PICTURES=folder also writes each still as a PNG there.
#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "shaders/shading.h"
#include "bench_common.h"
#include "caustic_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Half the 960x540 each way: the counts are a quarter of a full-size still's, the
// largest pixel is the same.
constexpr int WIDTH = 480, HEIGHT = 270;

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

bool still(const Folders& folders, const std::string& text, int passes, bool cache_off, double disc,
           caustic_scenes::Figures* out, double* seconds, int width = WIDTH, int height = HEIGHT)
{
    // A file of its own for every scene: the engine knows a scene file it read by its name.
    static int scenes = 0;
    const std::string scene = folders.root + "/scene-" + std::to_string(++scenes) + ".bip";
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
    job.width = width;
    job.height = height;
    job.samples = passes;
    job.anti_aliasing = 1;
    job.turntable = true;
    job.threads = orv_processor_count();
    job.gi_cache_off = cache_off;
    if (api.render_image(&job) != 1) return false;
    *seconds = orv_get_render_time(api.get_scene());
    orvImage* i = orv_image_load(api.get_scene(), (folders.root + "/still.exr").c_str(), false);
    const bool ok = i && i->pixel_type == ORV_PIXEL_FLOAT;
    if (ok) *out = caustic_scenes::figures(static_cast<const float*>(i->pixels), i->width, i->height, i->channels, 5.0, disc);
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

void report(const Folders& folders, const char* name, const std::string& text, bool cache_off, double disc,
            int width = WIDTH, int height = HEIGHT)
{
    for (int on = 0; on <= 1; ++on) {
        orv_path_regularisation_set(on != 0);
        for (int passes : {16, 64, 256}) {
            if (!cache_off && passes != 64) continue;
            caustic_scenes::Figures f;
            double seconds = 0.0;
            if (!still(folders, text, passes, cache_off, disc, &f, &seconds, width, height)) {
                std::printf("%s: render failed\n", name);
                continue;
            }
            std::printf("%-32s %-8s %-10s %3d passes: mean %.4f, largest %8.2f, above 5: %5d, specks: %5d  (%.1f s)\n",
                        name, cache_off ? "no cache" : "cache", on ? "softened" : "unsoftened", passes, f.mean, f.largest,
                        f.over, f.specks, seconds);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // --fixtures: only the floor scenes of the tests (a 3-degree sun), at 160x120.
    const bool fixtures_only = argc > 1 && std::strcmp(argv[1], "--fixtures") == 0;
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    Folders folders;
    if (!folders.make()) return 2;
    using namespace caustic_scenes;
    const std::string sun3 = folders.root + "/sun3.hdr";
    if (!writeSunImage(sun3, 512, 50.0, 3.0, 450.0f, 0.3f)) return 2;
    const struct {
        const char* name;
        std::string objects;
    } floors[] = {
        {"3-degree sun, floor by chrome", ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME)},
        {"3-degree sun, floor by glass", ball("glass", 0.5, 0.0, 0.0) + material("glass", GLASS)},
        {"3-degree sun, floor by brushed", ball("brushed", 0.5, 0.0, 0.0) + material("brushed", BRUSHED)},
    };
    for (const auto& f : floors) report(folders, f.name, scene(sun3, f.objects), true, BALL_DISC, 160, 120);
    if (fixtures_only) return 0;
    const std::string startup = PRISMEL_SOURCE_DIR "/res/startup.bip";
    const std::string startupRed = startupVariant(startup, "Studio 2k.hdr", RED_PLASTIC, CHROME);
    const std::string skyChromeGlass = startupVariant(startup, "Sky 2k.hdr", CHROME, GLASS);
    const std::string skyBrushed = startupVariant(startup, "Sky 2k.hdr", "", BRUSHED);
    report(folders, "start-up, red box, chrome ball", startupRed, true, 0.0);
    report(folders, "sky, chrome box, glass ball", skyChromeGlass, true, 0.0);
    report(folders, "sky, brushed aluminium ball", skyBrushed, true, 0.0);
    report(folders, "sky, chrome box, glass ball", skyChromeGlass, false, 0.0);
    const std::string sunImage = folders.root + "/sun4.hdr";
    if (!writeSunImage(sunImage, 256, 50.0, 4.0, 200.0f, 0.3f)) return 2;
    for (int on = 0; on <= 1; ++on) {
        orv_path_regularisation_set(on != 0);
        Figures f;
        double seconds = 0.0;
        if (still(folders, scene(sunImage, ball("chrome", 0.5, 0.0, 0.0) + material("chrome", CHROME)), 256, true,
                  BALL_DISC, &f, &seconds, 160, 120))
            std::printf("4-degree sun, floor by a chrome ball %-10s 256 passes: mean %.4f, largest %.2f\n",
                        on ? "softened" : "unsoftened", f.mean, f.largest);
    }
    return 0;
}

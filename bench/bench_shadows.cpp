// What a shadow ray costs by what stands in its way: a white floor's point under a point
// light, traced from the camera on one thread, with the light's path open, blocked by an
// opaque card, through a window pane, a half-clear card and a glass slab. Each sample is one
// camera ray and the floor's shading with its shadow ray; the difference to the open path is
// what the blocker adds. One line per figure (medians).
#include <orv/orvrender.h>

#include "rays/camera_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Assembles small scenes as text and times one fixed camera ray in each. object writes a mesh with
// its material, card and slab use it to make blockers, and ns_per_sample puts a blocker between
// floor and light in an engine of its own. main measures the empty case first and subtracts it
// from the others. Shaders are referred to by their position in the text, counted from 1, so the
// order in which the pieces are joined and the numbers passed as ref must agree.
std::string object(const char* name, const std::string& vertices, int nv, const std::string& triangles, int nt,
                   const std::string& shader, int ref)
{
    return std::string("object \"") + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(nv) +
           " [ " + vertices + " ]\n\"triangles\" int[] " + std::to_string(nt) + " [ " + triangles +
           " ]\n}\n#define material \"" + name + "\" 1 {\n#define shader \"\" " + shader + "\nshader #" + std::to_string(ref) +
           "\n}\n}\n";
}

std::string card(const std::string& shader)
{
    // A square at y = 1, halfway between the floor at 0 and the light at about 2. The camera ray
    // falls from height 0.5 to the origin and passes beneath it, so only the shadow ray meets it.
    return object("card", "-0.1 1 -0.1 -0.1 1 0.1 0.1 1 0.1 0.1 1 -0.1", 12, "0 1 2 0 2 3", 6, shader, 3);
}

std::string slab(const std::string& shader)
{
    std::string v;
    char n[64];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 is x, bit 1 is y and bit 2 is z, so i = 6 gives
        // (-0.1, 1.05, 0.1). The triangle indices below depend on this numbering. The slab is 0.1
        // thick and has two faces in the shadow ray's way, where the card has one.
        std::snprintf(n, sizeof n, "%g %g %g ", i & 1 ? 0.1 : -0.1, i & 2 ? 1.05 : 0.95, i & 4 ? 0.1 : -0.1);
        v += n;
    }
    return object("slab", v, 24, "0 4 6 0 6 2 1 3 7 1 7 5 0 1 5 0 5 4 2 6 7 2 7 3 0 2 3 0 3 1 4 5 7 4 7 6", 36, shader, 3);
}

double ns_per_sample(const std::string& body)
{
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    orvImage* black = orv_image_create_rgb_float(8, 4);
    // The environment shader asks for "black.hdr" by name and no such file is written, so the
    // image has to be in the scene before the text is parsed.
    orv_image_db_add(scene, "black.hdr", black);
    orv_image_free(scene, black, false);
    // Shader numbers in order: environment 1, floor 2, blocker 3. The bulb comes last and is 4, or
    // 3 when body is empty.
    const std::string text =
        std::string("//---orvane:tvo:6---\n#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"black.hdr\"\n"
                    "\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
                    "camera \"active\" {\n\"position\" vec 3 0.5 0\n\"direction\" vec -3 -0.5 0\n\"up\" vec 0 1 0\n"
                    "\"fov\" float 90\n\"reflection map\" ref #1\n}\n") +
        object("floor", "-50 0 -50 50 0 -50 50 0 50 -50 0 50", 12, "0 2 1 0 3 2", 6, "\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }", 2) +
        body +
        object("bulb", "-0.01 1.99 -0.01 0.01 1.99 -0.01 0 2.01 0.01", 9, "0 1 2", 3, "\"orv_point_light\" { \"power\" float 100 }",
               body.empty() ? 3 : 4);
    // Stays -1 if parsing, set-up or the pixel lookup fails. Despite its name it receives the
    // median, not the fastest run.
    double best = -1.0;
    if (orv_scene_text_parse_buffer(scene, "bench.bip", text.data(), text.size(), orv_scene_api_live(scene))) {
        orvOptions* o = orv_options_get(scene);
        o->width = o->height = 64;
        orv_options_update(scene, o);
        if (render->setup() && render->initialise()) {
            orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
            const double p[3] = {0.0, 0.0, 0.0};
            double pixel[2];
            // Finds the pixel position where the world origin appears, the floor point straight
            // below the bulb; every sample is shot through it.
            if (orv_pixel_location(scene, p, pixel)) {
                constexpr int kSamples = 200000;
                std::vector<double> runs;
                for (int run = 0; run < 7; ++run) {
                    float c[3];
                    const auto t0 = std::chrono::steady_clock::now();
                    for (int i = 0; i < kSamples; ++i) ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0);
                    const auto t1 = std::chrono::steady_clock::now();
                    runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kSamples);
                }
                std::sort(runs.begin(), runs.end());
                // Seven sorted runs, index 7 / 2 = 3: the middle one.
                best = runs[runs.size() / 2];
            }
            orv_ray_free(ray);
        }
    }
    orv_exit(engine, 0);
    return best;
}

}  // namespace

int main()
{
    const double open = ns_per_sample("");
    std::printf("floor sample, light open: %.0f ns\n", open);
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"opaque card", card("\"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }")},
        {"half-clear card", card("\"orv_advanced\" { \"diffuse\" rgb 1 1 1 \"alpha\" float 0.5 }")},
        {"window pane", card("\"orv_window_glass\" { \"transmission\" rgb 1 1 1 }")},
        {"glass slab", slab("\"orv_glass\" { \"transmission\" rgb 0.5 1 1 \"thickness\" float 10 }")},
    };
    for (const auto& c : cases) {
        // With 400 ns for the open path, a case of 550 ns prints as +150 ns.
        const double t = ns_per_sample(c.body);
        std::printf("floor sample, shadow ray through %s: %.0f ns (+%.0f ns)\n", c.what, t, t - open);
    }
    return 0;
}

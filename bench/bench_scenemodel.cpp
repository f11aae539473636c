// The scene model's rebuild of its node tree on a generated scene of 10,000 objects in
// 100 groups: milliseconds per rebuild, the median of several runs.
#include <orv/orvrender.h>

#include "PNode.h"
#include "PSceneModel.h"
#include "engine/orvRT_local_api.h"
#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Generates a text scene in a fresh temporary folder, loads it through an orvRT_local_api and
// times PSceneModel::rebuild on the result. The model works on a borrowed pointer to that api, so
// main attaches it after the scene is set up and detaches it before the api is destroyed. One
// untimed rebuild goes before the timed ones, which then all start from an existing tree.
int repetitions = 5;
constexpr int kGroups = 100, kObjectsPerGroup = 100;

bool writeScene(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n");
    std::fprintf(f, "camera \"last_active\" {\n  \"position\" vec 0 1 50\n  \"direction\" vec 0 0 -1\n"
                    "  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n");
    for (int g = 0; g < kGroups; ++g) {
        std::fprintf(f, "group \"Group %d\" 1 {\n", g);
        for (int o = 0; o < kObjectsPerGroup; ++o) {
            const double x = o, y = g;
            // The number after "shader #" is the shader's position in the file, counted from 1.
            // Each object defines one shader, so object 5 of group 2 refers to 2 * 100 + 5 + 1 =
            // 206. A second shader per object would break this sum.
            std::fprintf(f,
                         "  object \"Part %d\" 0 {\n    geometry \"triangles\" {\n"
                         "      \"vertices\" float[] 9 [ %g %g 0 %g %g 0 %g %g 0 ]\n"
                         "      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n"
                         "    #define material \"Material %d\" 1 {\n"
                         "      #define shader \"\" \"orv_plastic\" {\n        \"diffuse\" rgb 0.5 0.5 0.5\n      }\n"
                         "      shader #%d\n    }\n  }\n",
                         o, x, y, x + 0.5, y, x, y + 0.5, o % 10, g * kObjectsPerGroup + o + 1);
        }
        std::fprintf(f, "}\n");
    }
    // Buffered text may reach the disk only here, so a write that fails at the end shows up as a
    // failed fclose.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // 24 is the length of the option's prefix. Text that is no number reads as 0 and is raised to
    // 1, so the median has at least one sample.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
    Quiet quiet;
    orv_register_messages_class(&quiet);
    char pattern[] = "/tmp/prismel-bench-scenemodel-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern, program = root + "/prismel", scene = root + "/objects.bip";
    if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
    if (!writeScene(scene)) return 2;

    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = program.c_str();
    a.preferences_folder = root.c_str();
    a.scene_file = scene.c_str();
    // The calls run left to right and stop at the first failure: init, then parse_scene, then
    // setup.
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK) {
        std::printf("cannot prepare the scene model benchmark scene\n");
        return 3;
    }
    PSceneModel model(nullptr);
    model.setRenderApi(api.get());
    model.rebuild();  // the first build also sets the scene up
    std::vector<double> ms;
    for (int r = 0; r < repetitions; ++r) {
        const double start = orv_get_time();
        model.rebuild();
        ms.push_back((orv_get_time() - start) * 1000.0);
    }
    std::printf("scene model rebuild, generated scene of %d objects (%d found): %.1f ms\n", kGroups * kObjectsPerGroup,
                model.objectCount, median(ms));
    model.clearNodes();
    model.setRenderApi(nullptr);
    api.reset();
    std::remove(scene.c_str());
    std::remove(program.c_str());
    std::remove((root + "/prismel.xml").c_str());
    // rmdir removes only an empty folder, so the files go first.
    rmdir(root.c_str());
    return 0;
}

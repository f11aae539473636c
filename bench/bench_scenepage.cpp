// The Scene page on a generated scene of 20,000 parts in 500 groups: the time to build its
// tree from the scene model, and the time of a two-word filter over it; medians of several runs.
#include <orv/orvrender.h>

#include "PContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_local_api.h"
#include "project/PScenePage.h"
#include "widgets/PSearchLineEdit.h"
#include "bench_common.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Builds a scene file, loads it through an orvRT_local_api and hangs that on the scene model of
// the shared PContext, then drives a PScenePage through the hub's signal and its own search field.
// Qt's environment variables are set before the objects that read them, and the page lives in an
// inner block so that it is gone before the model and the api are taken down. The page gets its
// data from the hub, so the model must be rebuilt before the first sceneUpdated.
int repetitions = 5;
constexpr int kGroups = 500, kPartsPerGroup = 40;

bool writeScene(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n");
    std::fprintf(f, "camera \"last_active\" {\n  \"position\" vec 0 1 50\n  \"direction\" vec 0 0 -1\n"
                    "  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n");
    int shader = 0;
    for (int g = 0; g < kGroups; ++g) {
        std::fprintf(f, "group \"Group %d\" 1 {\n", g);
        for (int o = 0; o < kPartsPerGroup; ++o) {
            const double x = o, y = g;
            // Part names and shader numbers run on across the groups: part 5 of group 2 is "Part
            // 85" with its corner at (5, 2, 0) and refers to shader #86, because shader numbers
            // count from 1 in file order.
            std::fprintf(f,
                         "  object \"Part %d\" 0 {\n    geometry \"triangles\" {\n"
                         "      \"vertices\" float[] 9 [ %g %g 0 %g %g 0 %g %g 0 ]\n"
                         "      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n"
                         "    #define material \"Material %d\" 1 {\n"
                         "      #define shader \"\" \"orv_plastic\" {\n        \"diffuse\" rgb 0.5 0.5 0.5\n      }\n"
                         "      shader #%d\n    }\n  }\n",
                         g * kPartsPerGroup + o, x, y, x + 0.5, y, x, y + 0.5, o % 10, ++shader);
        }
        std::fprintf(f, "}\n");
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to the count and the array, so both must outlive app. Passing
    // only the program name keeps the benchmark's option away from Qt.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    Quiet quiet;
    orv_register_messages_class(&quiet);
    char pattern[] = "/tmp/prismel-bench-scenepage-XXXXXX";
    if (!mkdtemp(pattern))
        return 2;
    const std::string root = pattern, program = root + "/prismel", scene = root + "/parts.bip";
    // Settings looked up through these variables land in the temporary folder instead of the
    // user's own; they are set before PContext is created.
    qputenv("HOME", QByteArray(pattern));
    qputenv("XDG_CONFIG_HOME", QByteArray(pattern) + "/config");
    if (FILE *f = std::fopen(program.c_str(), "w"))
        std::fclose(f);
    if (FILE *f = std::fopen((root + "/prismel.xml").c_str(), "w"))
        std::fclose(f);
    if (!writeScene(scene))
        return 2;

    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = program.c_str();
    a.preferences_folder = root.c_str();
    a.scene_file = scene.c_str();
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK) {
        std::printf("cannot prepare the scene page benchmark scene\n");
        return 3;
    }
    PContext *hub = PContext::instance();
    PSceneModel *model = hub->sceneModel;
    model->setRenderApi(api.get());
    model->rebuild();
    int rows = 0;
    {
        // The page is destroyed at the end of this block, while the model's nodes and the api
        // still exist.
        PScenePage page(nullptr);
        page.show();
        std::vector<double> build, filter;
        for (int r = 0; r < repetitions; ++r) {
            double start = orv_get_time();
            // Directly connected slots run inside the emit, so their work is within the timed
            // span. The loop processes no events itself, and work posted for later is not counted.
            emit hub->sceneUpdated();
            build.push_back((orv_get_time() - start) * 1000.0);
            start = orv_get_time();
            page.searchField()->setText(QStringLiteral("part 1"));
            filter.push_back((orv_get_time() - start) * 1000.0);
        }
        rows = model->objectCount;
        std::printf("scene page tree build, %d parts in %d groups (%d found): %.1f ms\n", kGroups * kPartsPerGroup,
                    kGroups, rows, median(build));
        std::printf("scene page two-word filter over %d parts: %.1f ms\n", kGroups * kPartsPerGroup, median(filter));
    }
    // Nodes first, then the model's pointer, then the api itself: in this order the model is never
    // left pointing at a destroyed api.
    model->clearNodes();
    model->setRenderApi(nullptr);
    api.reset();
    std::remove(scene.c_str());
    std::remove(program.c_str());
    std::remove((root + "/prismel.xml").c_str());
    return 0;
}

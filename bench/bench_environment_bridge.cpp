// Live environment images from a plug-in through the image bridge while the start-up scene
// renders: same-size rewrites of a 2048 x 1024 float image per second; median of several runs.
#include <orv/orvrender.h>

#include "engine/orvRT_local_api.h"
#include "project/PHdrImageBridge.h"
#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// Times how fast a float image held by a PHdrImageBridge can be rewritten while a local render API
// is rendering. A temporary folder with an empty program file and an empty prismel.xml serves as
// the installation, and the API then goes through init, parse_scene, setup and start_rendering in
// that order. After one setImage call, each run pushes 20 rewrites from the same buffer and stores
// a rate, and the median rate is printed.
int main(int argc, char **argv)
{
    int repetitions = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    Quiet quiet(true);
    orv_register_messages_class(&quiet);
    // mkdtemp replaces the six X characters in place, so this must be a writable array; afterwards
    // it holds the real folder name.
    char pattern[] = "/tmp/prismel-bench-bridge-XXXXXX";
    if (!mkdtemp(pattern))
        return 2;
    const std::string root = pattern, program = root + "/prismel";
    if (FILE *f = std::fopen(program.c_str(), "w"))
        std::fclose(f);
    if (FILE *f = std::fopen((root + "/prismel.xml").c_str(), "w"))
        std::fclose(f);
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");

    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = program.c_str();
    a.preferences_folder = root.c_str();
    a.scene_file = PRISMEL_SOURCE_DIR "/res/startup.bip";
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK) {
        std::printf("cannot prepare the environment bridge benchmark scene\n");
        return 3;
    }
    api->set_resolution(640, 360);
    if (!api->start_rendering()) {
        std::printf("cannot start rendering for the environment bridge benchmark\n");
        return 3;
    }
    constexpr int w = 2048, h = 1024, updates = 20;
    // 2048 x 1024 x 3 gives 6,291,456 floats, so one update hands over about 25 MB.
    std::vector<float> pixels(std::size_t(w) * h * 3, 0.5f);
    int counter = 1;
    std::vector<double> rates;
    {
        // The bridge is built on the raw API pointer, so this block ends its life before the API
        // is stopped and destroyed.
        PHdrImageBridge bridge(api.get());
        if (bridge.setImage(&counter, pixels.data(), w, h) != 0) {
            std::printf("cannot make the bridge image\n");
            return 3;
        }
        api->sync();
        for (int r = 0; r < repetitions; ++r) {
            const double start = orv_get_time();
            for (int u = 0; u < updates; ++u) {
                // u runs from 0 to 19 in each run, so two successive updates differ in at least
                // this one float.
                pixels[0] = float(u);
                bridge.updatePixels(pixels.data());
            }
            rates.push_back(updates / (orv_get_time() - start));
        }
    }
    std::printf("environment bridge same-size live updates, %d x %d, start-up scene rendering: %.1f per second\n", w,
                h, median(rates));
    api->stop_rendering();
    api.reset();
    std::remove(program.c_str());
    std::remove((root + "/prismel.xml").c_str());
    rmdir(pattern);
    return 0;
}

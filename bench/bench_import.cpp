// Import throughput: 200 MB of scene text brought in through a converter whose standard
// output is piped into the engine's parser, beside the same text read in process from the
// file (a scene-file import). MB/s, the median of several runs; both include loading and
// placement.
#include <QApplication>
#include <QDir>
#include <QFile>

#include <orv/orvrender.h>

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_local_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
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

int repetitions = 3;

// Scene text of about `bytes` bytes: objects whose long vertex lists carry most of the text.
long writeSceneText(const std::string& path, long bytes)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return -1;
    std::fprintf(f, "//---orvane:tvo:6---\n//---import:tvo:1\ngroup \"Bench\" 1 {\n");
    constexpr int kVertices = 50000;
    // The size is checked only between objects, so the last object is always complete and the text
    // passes the wanted size by about one object at most, roughly 1.4 MB.
    for (int o = 0; std::ftell(f) < bytes; ++o) {
        std::fprintf(f, "  object \"Part %d\" 0 {\n    geometry \"triangles\" {\n      \"vertices\" float[] %d [", o,
                     3 * kVertices);
        // Each part is shifted by 1 along x: vertex 1000 of part 2 is written as 3.000000 0.300000
        // 1.200000. The single triangle that follows keeps nearly all of the text in the vertex
        // list.
        for (int v = 0; v < kVertices; ++v)
            std::fprintf(f, " %.6f %.6f %.6f", v * 0.001 + o, (v % 97) * 0.01, (v % 13) * 0.1);
        std::fprintf(f, " ]\n      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n  }\n");
    }
    std::fprintf(f, "}\n");
    // The size is read while the file is open, but it is returned only if fclose succeeds, because
    // buffered text may be written out, and fail, only then.
    const long size = std::ftell(f);
    return std::fclose(f) == 0 ? size : -1;
}

// One import to its end; seconds, or a negative value when it failed.
double timedImport(orvImport_manager& manager, const std::string& path)
{
    // p has to outlive the import, as its busy flag is polled until the work ends. The path
    // pointer belongs to the caller's string.
    PImport_parm p;
    p.path = path.c_str();
    p.adjust_camera = p.adjust_environment = false;
    const double start = orv_get_time();
    if (!manager.startImport(p)) return -1.0;
    while (p.busy.load()) {
        // The import may need this thread's events, so they are processed while waiting. The 1 ms
        // sleep keeps the loop from spinning and adds only about that much to the measured time.
        QCoreApplication::processEvents();
        usleep(1000);
    }
    QString error;
    return manager.errorText(error) ? -1.0 : orv_get_time() - start;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count is held between 1 and 3, as each repetition imports the 200 MB twice: 10 becomes
    // 3, and text that is no number becomes 1.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::clamp(std::atoi(argv[i] + 24), 1, 3);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);
    Quiet quiet;
    orv_register_messages_class(&quiet);
    char pattern[] = "/tmp/prismel-bench-import-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern, program = root + "/prismel", start_scene = root + "/start.bip";
    const std::string piped = root + "/scene.stl", direct = root + "/scene.bip";
    if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen(start_scene.c_str(), "w")) {
        std::fprintf(f, "//---orvane:tvo:6---\ncamera \"last_active\" {\n  \"position\" vec 0 1 50\n"
                        "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n");
        std::fclose(f);
    }
    const long bytes = writeSceneText(piped, 200L * 1000 * 1000);
    // Both names lead to the same bytes, so the routes differ only in how the text reaches the
    // parser. The converter is linked into root, the folder later given to the manager as its
    // program folder.
    if (bytes <= 0 || symlink(piped.c_str(), direct.c_str()) != 0 ||
        symlink(PRISMEL_BENCH_CONVERTER, (root + "/orvane_geometry_stl").c_str()) != 0) {
        std::printf("cannot prepare the import benchmark files\n");
        return 3;
    }

    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = program.c_str();
    a.preferences_folder = root.c_str();
    a.scene_file = start_scene.c_str();
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK) {
        std::printf("cannot prepare the import benchmark scene\n");
        return 3;
    }
    PContext* hub = PContext::instance();
    orvRT_api* saved = hub->renderContext->generalApi;
    hub->renderContext->generalApi = api.get();
    {
        // The manager lives in this block, so it is gone before the hub gets its former API back.
        orvImport_manager manager(hub);
        manager.setProgramFolder(QString::fromStdString(root));
        std::vector<double> pipe_rates, file_rates;
        for (int r = 0; r < repetitions; ++r) {
            const double tp = timedImport(manager, piped);
            const double tf = timedImport(manager, direct);
            if (tp <= 0.0 || tf <= 0.0) {
                std::printf("import benchmark: an import failed\n");
                return 4;
            }
            // Megabytes are decimal: 200 MB imported in 4 s gives 50 MB/s.
            pipe_rates.push_back(bytes / 1e6 / tp);
            file_rates.push_back(bytes / 1e6 / tf);
        }
        std::printf("import of %.0f MB scene text through the converter pipe: %.1f MB/s\n", bytes / 1e6,
                    median(pipe_rates));
        std::printf("import of %.0f MB scene text parsed from the file: %.1f MB/s\n", bytes / 1e6, median(file_rates));
    }
    // Restored before the local API is destroyed, so that the hub is not left with a dangling
    // pointer.
    hub->renderContext->generalApi = saved;
    api.reset();
    // Removing a symbolic link leaves its target alone, so the converter itself stays. A name that
    // does not exist just makes remove fail, and the result is ignored. rmdir needs an empty
    // folder, hence the order.
    for (const std::string& f : {piped, direct, piped + ".argv", piped + ".pid", root + "/orvane_geometry_stl", program, start_scene, root + "/prismel.xml"})
        std::remove(f.c_str());
    rmdir(root.c_str());
    return 0;
}

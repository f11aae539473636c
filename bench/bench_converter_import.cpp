// Imports of a generated mesh (4 M triangles, or --triangles=N) through our OBJ and STL
// converters: each converter alone (seconds and its peak memory), the import from its start
// to its end and to the first real-time frame of the imported scene with the program's peak
// memory meanwhile, beside Embree's static build of the same mesh. The median of the runs
// (--benchmark_repetitions, at most 5). Each import goes into the start-up scene; with
// --replace it replaces the scene the import before made.
#include <QApplication>

#include <embree3/rtcore.h>
#include <orv/orvrender.h>

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int kSide = 1416;  // vertices per side: 2 × 1415² ≈ 4.0 M triangles

// A wavy sheet: the vertex grid and its triangles.
void makeGrid(std::vector<float>& v, std::vector<unsigned>& t)
{
    v.clear();
    t.clear();
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const float x = float(i) / (kSide - 1), z = float(j) / (kSide - 1);
            v.insert(v.end(), {x, 0.05f * std::sin(20.0f * x) * std::cos(17.0f * z), z});
        }
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            const unsigned a = unsigned(j * kSide + i), b = a + 1, c = a + kSide, d = c + 1;
            t.insert(t.end(), {a, c, b, b, c, d});
        }
}

bool writeObj(const std::string& path, const std::vector<float>& v, const std::vector<unsigned>& t)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "o Sheet\n");
    for (std::size_t i = 0; i < v.size(); i += 3) std::fprintf(f, "v %.6f %.6f %.6f\n", v[i], v[i + 1], v[i + 2]);
    for (std::size_t i = 0; i < t.size(); i += 3) std::fprintf(f, "f %u %u %u\n", t[i] + 1, t[i + 1] + 1, t[i + 2] + 1);
    return std::fclose(f) == 0;
}

// Binary STL: an 80-byte header, the count, then per triangle a normal, three corners and
// two spare bytes.
bool writeStl(const std::string& path, const std::vector<float>& v, const std::vector<unsigned>& t)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    char header[80] = "bench sheet";
    const std::uint32_t count = std::uint32_t(t.size() / 3);
    bool ok = std::fwrite(header, 1, 80, f) == 80 && std::fwrite(&count, 4, 1, f) == 1;
    for (std::size_t i = 0; ok && i < t.size(); i += 3) {
        float record[12] = {0, 1, 0};
        for (int k = 0; k < 3; ++k) std::copy_n(&v[3 * std::size_t(t[i + k])], 3, record + 3 + 3 * k);
        const std::uint16_t spare = 0;
        ok = std::fwrite(record, 4, 12, f) == 12 && std::fwrite(&spare, 2, 1, f) == 1;
    }
    return std::fclose(f) == 0 && ok;
}

// The converter run as the import runs it, its scene text on standard output (to
// /dev/null): seconds and its peak resident memory in MB, or a negative time when it failed.
// The peak is read from the converter's own memory map while it runs: a spawned child's
// rusage starts from the spawning process's peak.
double converterAlone(const std::string& converter, const std::vector<std::string>& args, double& peakMb)
{
    std::vector<std::string> text{converter};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const double start = orv_get_time();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, converter.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    const std::string status_file = "/proc/" + std::to_string(child) + "/status";
    peakMb = 0.0;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) break;
        if (FILE* f = std::fopen(status_file.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "VmHWM:", 6) == 0) peakMb = std::max(peakMb, std::atof(line + 6) / 1024.0);
            std::fclose(f);
        }
        usleep(2000);
    }
    const double seconds = orv_get_time() - start;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return seconds;
}

// The program's peak resident memory since the last reset, in MB.
void resetPeakMemory()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A line of /proc/self/status ("VmHWM:" the peak, "VmRSS:" now), in MB.
double memoryMb(const char* key)
{
    double mb = 0.0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, std::strlen(key)) == 0) mb = std::atof(line + std::strlen(key)) / 1024.0;
        std::fclose(f);
    }
    return mb;
}

double embreeStaticBuild(const std::vector<float>& v, const std::vector<unsigned>& t)
{
    RTCDevice device = rtcNewDevice(nullptr);
    const double start = orv_get_time();
    RTCScene scene = rtcNewScene(device);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    std::copy(v.begin(), v.end(), static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                               RTC_FORMAT_FLOAT3, 12, v.size() / 3)));
    std::copy(t.begin(), t.end(), static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0,
                                                                                 RTC_FORMAT_UINT3, 12, t.size() / 3)));
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    const double seconds = orv_get_time() - start;
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    int repetitions = 3;
    bool replace = false;  // each import replaces the one before instead of the start-up scene
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replace") == 0) replace = true;
        else if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::clamp(std::atoi(argv[i] + 24), 1, 5);
        else if (std::strncmp(argv[i], "--triangles=", 12) == 0)
            kSide = 1 + int(std::ceil(std::sqrt(std::clamp(std::atof(argv[i] + 12), 2.0, 2e8) / 2.0)));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);
    Quiet quiet;
    orv_register_messages_class(&quiet);
    char pattern[] = "/tmp/prismel-bench-converter-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern, program = root + "/prismel", start_scene = root + "/start.bip";
    const std::string obj = root + "/sheet.obj", stl = root + "/sheet.stl";
    if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
    if (FILE* f = std::fopen(start_scene.c_str(), "w")) {
        std::fprintf(f, "//---orvane:tvo:6---\ncamera \"last_active\" {\n  \"position\" vec 0 1 50\n"
                        "  \"direction\" vec 0 0 -1\n  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n");
        std::fclose(f);
    }
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    makeGrid(vertices, triangles);
    if (!writeObj(obj, vertices, triangles) || !writeStl(stl, vertices, triangles)) {
        std::printf("cannot prepare the converter benchmark file\n");
        return 3;
    }

    auto api = std::make_unique<orvRT_local_api>();
    orvRT_init_args a;
    a.program_path = program.c_str();
    a.preferences_folder = root.c_str();
    a.scene_file = start_scene.c_str();
    if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK || api->setup(true) != ORV_RT_OK) {
        std::printf("cannot prepare the converter benchmark scene\n");
        return 3;
    }
    if (orv_get_image_sampler(api->get_scene()) != api->realtime_renderer()->sampler)
        orv_use_renderer(api->get_scene(), "rtrt_fast");
    api->set_resolution(320, 240);
    if (!api->start_rendering()) {
        std::printf("cannot start the real-time renderer\n");
        return 3;
    }
    PContext* hub = PContext::instance();
    orvRT_api* saved = hub->renderContext->generalApi;
    hub->renderContext->generalApi = api.get();
    orvRT_renderer* renderer = api->realtime_renderer();
    struct Converter {
        const char *program, *format;
        std::string input;
        std::vector<std::string> args;  // after the marker, input and output
        std::vector<double> alone, aloneMb, toFrame, imported, importMb, residentMb;
    };
    // The arguments the imports below give them (the import record's defaults).
    std::vector<Converter> converters = {{"orvane_geometry_obj", "OBJ", obj, {"1", "0", "1"}, {}, {}, {}, {}, {}, {}},
                                         {"orvane_geometry_stl", "STL", stl, {"0.200000"}, {}, {}, {}, {}, {}, {}}};
    std::vector<double> embree;
    {
        orvImport_manager manager(hub);
        const std::string bin = PRISMEL_BINARY_DIR "/bin/";
        manager.setProgramFolder(QString::fromStdString(bin));
        for (int r = 0; r < repetitions; ++r) {
            for (Converter& c : converters) {
                std::vector<std::string> args{"-OrvaneBIP *\\n", c.input, "-"};
                args.insert(args.end(), c.args.begin(), c.args.end());
                double mb = 0.0;
                const double alone = converterAlone(bin + c.program, args, mb);
                if (alone < 0.0) {
                    std::printf("converter import benchmark: %s failed on its own\n", c.program);
                    return 4;
                }
                c.alone.push_back(alone);
                c.aloneMb.push_back(mb);

                // Each import goes into the start-up scene, as a first import does, or (--replace)
                // replaces the scene the one before made, which it holds until it has arrived.
                if (!replace) {
                    api->clear_scene();
                    api->sync();
                }
                // Nothing of the scene before may count as the first frame.
                api->pause(true, true);
                api->get_display_frame(true);
                renderer->new_frame.store(0);
                PImport_parm p;
                p.path = c.input.c_str();
                resetPeakMemory();
                c.residentMb.push_back(memoryMb("VmRSS:"));
                const double start = orv_get_time();
                if (!manager.startImport(p)) {
                    std::printf("converter import benchmark: the import did not start\n");
                    return 4;
                }
                while (p.busy.load()) {
                    QCoreApplication::processEvents();
                    usleep(1000);
                }
                const double ended = orv_get_time();
                QString error;
                if (manager.errorText(error)) {
                    std::printf("converter import benchmark: %s\n", qPrintable(error));
                    return 4;
                }
                while (renderer->new_frame.load() == 0 && orv_get_time() - ended < 300.0) {
                    QCoreApplication::processEvents();
                    usleep(1000);
                }
                if (renderer->new_frame.load() == 0) {
                    std::printf("converter import benchmark: no frame after the import\n");
                    return 4;
                }
                c.toFrame.push_back(orv_get_time() - start);
                c.imported.push_back(ended - start);
                c.importMb.push_back(memoryMb("VmHWM:"));
            }
            embree.push_back(embreeStaticBuild(vertices, triangles));
        }
    }
    const double millions = triangles.size() / 3 / 1e6;
    for (const Converter& c : converters) {
        std::printf("%s alone on a %.2f M-triangle %s: %.2f s, peak %.0f MB\n", c.program, millions, c.format,
                    median(c.alone), median(c.aloneMb));
        std::printf("import of a %.2f M-triangle %s through %s: %.2f s to its end, %.2f s to the first real-time "
                    "frame, program peak %.0f MB (%.0f MB resident before)\n",
                    millions, c.format, c.program, median(c.imported), median(c.toFrame), median(c.importMb),
                    median(c.residentMb));
    }
    std::printf("Embree static build of the same %.2f M triangles: %.2f s\n", millions, median(embree));
    api->stop_rendering();
    hub->renderContext->generalApi = saved;
    api.reset();
    for (const std::string& f : {obj, stl, program, start_scene, root + "/prismel.xml"}) std::remove(f.c_str());
    rmdir(root.c_str());
    return 0;
}

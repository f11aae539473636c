// Import of a generated 4 M-triangle OBJ through our OBJ converter: seconds from starting the
// import to the first real-time frame of the imported scene, beside Embree's static build of
// the same mesh in the same run. The median of the runs (at most 3).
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

#include <unistd.h>

namespace {

constexpr int kSide = 1416;  // vertices per side: 2 × 1415² ≈ 4.0 M triangles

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
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::clamp(std::atoi(argv[i] + 24), 1, 3);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);
    Quiet quiet;
    orv_register_messages_class(&quiet);
    char pattern[] = "/tmp/prismel-bench-converter-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string root = pattern, program = root + "/prismel", start_scene = root + "/start.bip";
    const std::string obj = root + "/sheet.obj";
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
    if (!writeObj(obj, vertices, triangles)) {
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
    std::vector<double> toFrame, imported, embree;
    {
        orvImport_manager manager(hub);
        manager.setProgramFolder(QStringLiteral(PRISMEL_BINARY_DIR "/bin"));
        for (int r = 0; r < repetitions; ++r) {
            // Nothing of the scene before may count as the first frame.
            api->pause(true, true);
            api->get_display_frame(true);
            renderer->new_frame.store(0);
            PImport_parm p;
            p.path = obj.c_str();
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
            toFrame.push_back(orv_get_time() - start);
            imported.push_back(ended - start);
            embree.push_back(embreeStaticBuild(vertices, triangles));
        }
    }
    const double millions = triangles.size() / 3 / 1e6;
    std::printf("import of a %.1f M-triangle OBJ through orvane_geometry_obj to the first real-time frame: %.2f s "
                "(import ended after %.2f s)\n", millions, median(toFrame), median(imported));
    std::printf("Embree static build of the same %.1f M triangles: %.2f s\n", millions, median(embree));
    api->stop_rendering();
    hub->renderContext->generalApi = saved;
    api.reset();
    for (const std::string& f : {obj, program, start_scene, root + "/prismel.xml"}) std::remove(f.c_str());
    rmdir(root.c_str());
    return 0;
}

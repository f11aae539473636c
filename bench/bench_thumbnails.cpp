// The scene material model's thumbnails while the real-time view renders the start-up scene:
// 128 x 128 previews at quality 1 per second over a batch of 32 materials, and the longest
// gap between two real-time frames during a batch. Medians of several runs.
#include <orv/orvrender.h>

#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"
#include "project/PProjectMaterialModel.h"
#include "bench_common.h"
#include "bench_home.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int repetitions = 5;
constexpr int kMaterials = 32;

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    QTemporaryDir home;
    use_private_home(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Quiet quiet;
    orv_register_messages_class(&quiet);

    // The start-up scene's environment, where the program finds it: previews under a flat
    // grey would cost less than the ones users get.
    orv_add_path(PRISMEL_BINARY_DIR "/share/prismel/environments");
    auto api = std::make_unique<orvRT_local_api>();
    if (!open_bench_scene(*api, home, PRISMEL_SOURCE_DIR "/res/startup.bip")) {
        std::printf("cannot prepare the thumbnail benchmark scene\n");
        return 3;
    }
    PContext *hub = PContext::instance();
    hub->sceneModel->setRenderApi(api.get());
    hub->sceneModel->rebuild();
    hub->renderContext->generalApi = api.get();

    orvMaterial *white = orv_material_find(api->get_scene(), "White plastic", ORV_MATERIALS_ALL);
    if (!white)
        return 3;
    QSet<int> ids{white->id};
    while (ids.size() < kMaterials)
        ids.insert(api->clone_material(white->id, 32));

    orvRT_renderer *loop = api->realtime_renderer();
    if (orv_get_image_sampler(api->get_scene()) != loop->sampler)
        orv_use_renderer(api->get_scene(), "rtrt_fast");
    api->set_resolution(640, 360);
    if (!api->start_rendering())
        return 3;
    // A few frames first, so the loop is warm when the batch starts.
    for (int frames = 0; frames < 3;) {
        if (loop->new_frame.load() != 0) {
            api->get_display_frame(true);
            ++frames;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::vector<double> rates, gaps;
    for (int r = 0; r < repetitions; ++r) {
        PProjectMaterialModel model(hub);
        int received = 0;
        QObject::connect(&model, &PProjectMaterialModel::materialUpdated, [&received] { ++received; });
        double lastFrame = orv_get_time(), longestGap = 0.0;
        const double start = lastFrame;
        model.startRendering(ids);
        while (model.isRendering()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (loop->new_frame.load() != 0 && api->get_display_frame(true)) {
                const double now = orv_get_time();
                longestGap = std::max(longestGap, now - lastFrame);
                lastFrame = now;
            }
        }
        const double seconds = orv_get_time() - start;
        longestGap = std::max(longestGap, orv_get_time() - lastFrame);
        rates.push_back(received / seconds);
        gaps.push_back(longestGap * 1000.0);
    }
    std::printf("material thumbnails, 128 x 128 quality 1, real-time view running: %.1f per second\n", median(rates));
    std::printf("material thumbnails, longest real-time frame gap during a batch of %d: %.0f ms\n", kMaterials,
                median(gaps));
    api->stop_rendering();
    hub->renderContext->generalApi = nullptr;
    hub->sceneModel->clearNodes();
    hub->sceneModel->setRenderApi(nullptr);
    api.reset();
    orv_register_messages_class(nullptr);
    return 0;
}

// Opening the material edit page: the median time to rebuild the page for a plastic with a
// colour, a specular and a bump texture and three labels, the previews served from the image
// cache as on every open after the first.
#include <orv/orvrender.h>

#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_local_api.h"
#include "material_manager.h"
#include "project/PMaterialEditPage.h"
#include "project/PProjectMaterialModel.h"
#include "bench_common.h"
#include "bench_home.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times PMaterialEditPage::editMaterial alone: main loads a scene, wires the shared PContext to
// the render API, makes two clones of one plastic and switches a single page back and forth
// between them. Both clones go through dress, so either opening rebuilds the same set of controls.
// The API belongs to main and the hub holds plain pointers to it, so they are set before the page
// exists and cleared before the API is destroyed.
int repetitions = 21;

// Writes a plain 256x128 PNG and returns its path, which stays valid as long as the directory
// object. A second call with the same name overwrites the file, so both clones end up naming the
// same pictures.
QString picture(const QTemporaryDir &dir, const char *name, QColor colour)
{
    QImage image(256, 128, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(QString::fromLatin1(name));
    image.save(path, "PNG");
    return path;
}

// Three texture slots and three labels on the material, committed.
bool dress(orvMaterial_manager *manager, orvRT_api *api, int id, const QTemporaryDir &dir)
{
    // The calls below address the manager rather than the id, so the material has to be taken up
    // for editing first.
    if (!manager->edit_material(id, -1))
        return false;
    const std::pair<int, const char *> maps[] = {
        {orvMaterial_manager::ColorSlot, "colour.png"}, {orvMaterial_manager::SpecularSlot, "specular.png"},
        {orvMaterial_manager::BumpSlot, "bump.png"}};
    for (const auto &[slot, name] : maps) {
        orvMaterial_texture &t = manager->texture(slot);
        t.set_image_file(api, picture(dir, name, Qt::gray), true);
        t.enabled = true;
    }
    for (const char *name : {"label1.png", "label2.png", "label3.png"}) {
        orvMaterial_texture label;
        label.projection = 8;
        label.enabled = true;
        label.set_image_file(api, picture(dir, name, Qt::red), false);
        manager->labels().push_back(label);
    }
    manager->update_material();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The prefix is 24 characters long, so argv[i] + 24 is the number itself. Text that is not a
    // number gives 0 from atoi, which is raised to 1.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    QTemporaryDir home;
    use_private_home(home.path());
    // Qt picks its platform plugin while QApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name. QApplication keeps a reference to this variable, so it must
    // live as long as app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Quiet quiet;
    orv_register_messages_class(&quiet);

    auto api = std::make_unique<orvRT_local_api>();
    if (!open_bench_scene(*api, home, PRISMEL_SOURCE_DIR "/res/startup.bip")) {
        std::printf("cannot prepare the material page benchmark scene\n");
        return 3;
    }
    PContext *hub = PContext::instance();
    hub->sceneModel->setRenderApi(api.get());
    hub->sceneModel->rebuild();
    hub->renderContext->generalApi = api.get();
    hub->createMaterialManager(api.get());
    orvMaterial_manager *manager = hub->materialManager;
    orvMaterial *white = orv_material_find(api->get_scene(), "White plastic", ORV_MATERIALS_ALL);
    if (!white || !manager)
        return 3;
    QTemporaryDir pictures;
    const int first = api->clone_material(white->id, 32), second = api->clone_material(white->id, 32);
    if (!dress(manager, api.get(), first, pictures) || !dress(manager, api.get(), second, pictures))
        return 3;

    std::vector<double> times;
    {
        // The inner block destroys the page first, then the model it points to, both before the
        // hub is taken apart below.
        PProjectMaterialModel model(hub);
        PMaterialEditPage page(&model);
        page.resize(420, 900);
        page.show();
        page.editMaterial(second, -1); // fills the image cache
        for (int r = 0; r < repetitions; ++r) {
            QElapsedTimer clock;
            clock.start();
            // The page starts on second, so r = 0 opens first, r = 1 second and so on: no call
            // reopens the material already shown.
            page.editMaterial(r % 2 ? second : first, -1);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Runs after the clock has been read, so pending events and repaints are not part of
            // the figure.
            QCoreApplication::processEvents();
        }
        model.stopRendering();
    }
    std::printf("material edit page, open a plastic with 3 texture slots and 3 labels: %.1f ms\n", median(times));
    // The manager was created with the API and goes while that still exists.
    delete hub->materialManager;
    hub->materialManager = nullptr;
    hub->renderContext->generalApi = nullptr;
    hub->sceneModel->clearNodes();
    hub->sceneModel->setRenderApi(nullptr);
    api.reset();
    orv_register_messages_class(nullptr);
    return 0;
}

// The real-time view's selection outline of one selected part of about a million triangles,
// 1280 x 720, on the shader path (mask, then the outline pass) and on the stencil path.
// Milliseconds per paint, the median of several runs.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "realtime/PRealtimeOverlay.h"
#include "startup_scene.h"
#include "bench_home.h"

#include <GL/gl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Measures what it costs to draw the selection highlight of one large mesh, without a window. main
// writes the mesh as a scene file, loads it through the hub's render context, selects its node and
// lets a PRealtimeOverlay paint into a framebuffer object, first on the shader path and then on
// the stencil path. Both paths use the same overlay and are timed by medianMs, which reads the run
// count that main takes from the command line. Exit codes 2 to 6 tell which preparation step
// failed.
int repetitions = 5;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kGrid = 708; // 708 x 708 quads: 1 002 528 triangles

// Each run times a batch of paints and stores the mean, so three paints in 12 ms count as 4.0 ms.
// The result is the median of these means: with five runs, index 2 of the sorted list. At least
// one run is needed for that element to exist, which main ensures by raising the count to 1.
double medianMs(int frames, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i)
            run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6 / frames);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A wavy sheet facing the camera, in front of the start-up camera's view.
bool writeSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray out = "//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n"
                     "camera \"last_active\" {\n\"position\" vec 0 0 4\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
                     "\"fov\" float 40\n}\nobject \"Sheet\" 0 {\ngeometry \"triangles\" {\n";
    // 708 quads in a row need 709 vertices, so the sheet has 709 x 709 = 502,681 vertices and
    // 1,508,043 floats. The number written before the bracket counts floats, not vertices.
    const int n = kGrid + 1;
    out += "\"vertices\" float[] " + QByteArray::number(n * n * 3) + " [";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Maps the grid to -1..1 on both axes: i = 0 gives -1, i = 354 gives 0 and i = 708
            // gives 1. The 2.0 comes first so that the division is done in floating point.
            const double x = -1.0 + 2.0 * i / kGrid, y = -1.0 + 2.0 * j / kGrid;
            out += ' ' + QByteArray::number(x, 'g', 6) + ' ' + QByteArray::number(y, 'g', 6) + ' ' +
                   QByteArray::number(0.05 * std::sin(9 * x) * std::cos(7 * y), 'g', 4);
        }
    out += " ]\n\"triangles\" int[] " + QByteArray::number(kGrid * kGrid * 6) + " [";
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Vertices were written row by row, so one step in j is n indices. The first quad has
            // a = 0, b = 1, c = 709 and d = 710, which gives the triangles 0 1 710 and 0 710 709.
            // They share the diagonal a-d and both wind counter-clockwise as seen from the camera
            // at z = 4.
            const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            for (int v : {a, b, d, a, d, c})
                out += ' ' + QByteArray::number(v);
        }
    out += " ]\n}\n#define material \"grey\" 1 {\n#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.6 0.6 0.6 }\n"
           "shader #1\n}\n}\n";
    // A write that takes fewer bytes than the text has makes the function return false.
    return file.write(out) == out.size();
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    QTemporaryDir home, programFolder;
    use_private_home(home.path());
    qunsetenv("PRISMEL");
    // This has to come before QApplication, which picks its platform plug-in when it is
    // constructed. A display or a platform named by the caller is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, not the benchmark's option. QApplication keeps a
    // reference to this count, so the variable has to live as long as app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    // The engine starts as the program starts it: a program file beside the start-up scene.
    const QString program = programFolder.filePath("prismel");
    QFile(program).open(QIODevice::WriteOnly);
    if (installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path() ||
        !QDir::setCurrent(programFolder.path()))
        return 2;
    PContext *hub = PContext::instance();
    hub->renderContext->setProgramPath(program);
    hub->renderContext->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
    if (!hub->renderContext->initGeneralApi())
        return 3;
    const QString scene = home.filePath("sheet.bip");
    if (!writeSheet(scene))
        return 4;
    QEventLoop wait;
    QObject::connect(hub->renderContext, &PRenderContext::activateWindow, &wait, &QEventLoop::quit);
    // Ends the wait after ten minutes if activateWindow never comes; loadStatus is looked at in
    // either case.
    QTimer::singleShot(600000, &wait, &QEventLoop::quit);
    hub->renderContext->loadScene(scene);
    wait.exec();
    if (hub->renderContext->loadStatus != 0)
        return 5;
    orvRT_api *api = hub->renderContext->generalApi;
    api->pause(true, true); // the render threads would share the cores with the paint
    hub->sceneModel->rebuild();
    // The tree is searched just after rebuild, so it reflects the loaded scene. An empty tree
    // gives a null node, handled like a sheet that was not found.
    PNode *sheet = hub->sceneModel->topNodes.empty()
                       ? nullptr
                       : hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Sheet"));
    if (!sheet)
        return 6;
    hub->selection->select(sheet, false);
    hub->sceneSelection = true;
    hub->configuration->show_light_sources = false;
    hub->configuration->show_opengl_preview = true;

    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setStencilBufferSize(8);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    // A machine without OpenGL ends with 0, so it does not count as a failed benchmark.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("highlight: no OpenGL context here\n");
        return 0;
    }
    // Painting goes to this object and not to the offscreen surface, so it needs a stencil
    // attachment of its own; the 8 bits asked for in the format concern the surface.
    QOpenGLFramebufferObject target(kWidth, kHeight, QOpenGLFramebufferObject::CombinedDepthStencil);
    target.bind();
    {
        // The overlay goes away at the end of this block, while the context is still current, so
        // GL objects it may free still have their context.
        PRealtimeOverlay overlay(hub);
        overlay.setViewSize(kWidth, kHeight);
        for (bool slow : {false, true}) {
            // The two switches move in opposite directions: the shader path runs with floatDisplay
            // on, the stencil path with it off.
            hub->floatDisplay = !slow;
            hub->configuration->use_slow_object_highlight = slow;
            auto paint = [&] {
                glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                overlay.drawGL();
                // Waits until the GPU has finished. Without it the timer could measure little more
                // than the queuing of commands.
                glFinish();
            };
            paint(); // uploads the part's buffers and builds the programs
            std::printf("highlight: 1 M-triangle part 1280x720, %s path: %.3f ms/paint\n", slow ? "stencil" : "shader",
                        medianMs(3, paint));
        }
        hub->floatDisplay = false;
    }
    target.release();
    context.doneCurrent();
    api->pause(false, true);
    hub->renderContext->shutdownApi();
    return 0;
}

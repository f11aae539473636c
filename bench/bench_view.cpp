// The real-time view's per-frame costs at 1280 x 720: a byte frame through the display colour
// management (and glDrawPixels when a GL context can be made), a float frame uploaded and
// drawn by the frame presenter with bloom off and on, and the colour lookup table's fill.
// Milliseconds, the median of several runs.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "realtime/PColorManagement.h"
#include "realtime/PFramePresenter.h"
#include "bench_home.h"

#include <GL/gl.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QTemporaryDir>

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

int repetitions = 5;
constexpr int kWidth = 1280, kHeight = 720;

// Each repetition times a batch of frames calls and keeps the batch's average, so one slow call is
// spread over its batch. With 5 repetitions of 5 frames, run is called 25 times and the third
// smallest average is returned. An even count gives the upper of the two middle values.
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

} // namespace

int main(int argc, char **argv)
{
    // The prefix is 24 characters long. Text that is not a number reads as 0 and is raised to 1,
    // so medianMs has at least one time to index.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    // The hub reads the user's settings: point it at a folder of its own.
    QTemporaryDir home;
    use_private_home(home.path());
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, not the benchmark options. QApplication keeps a reference to
    // this count, so it must outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    PContext *hub = PContext::instance();
    const QByteArray profilePath = QFile::encodeName(home.filePath("srgb.icc"));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSaveProfileToFile(srgb, profilePath.constData());
    cmsCloseProfile(srgb);
    PColorManagement *cm = hub->colorManagement;
    if (!cm->loadProfile(profilePath.constData()))
        return 2;
    hub->configuration->enable_color_management = true;

    std::vector<unsigned char> bytes(std::size_t(kWidth) * kHeight * 3);
    // A repeatable pattern, cut to a byte: i = 100 gives 3700 >> 3 = 462, stored as 206.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (unsigned char)((i * 37) >> 3);
    std::printf("view: byte frame 1280x720 colour managed (transform): %.3f ms/frame\n",
                medianMs(5, [&] { cm->transformImage(bytes.data(), kWidth, kHeight); }));

    std::vector<float> table(PColorManagement::lookupFloats);
    std::printf("view: colour lookup table fill: %.3f ms\n", medianMs(1, [&] { cm->fillLookupTable(table.data()); }));

    QSurfaceFormat format;
    // glRasterPos2i and glDrawPixels do not exist in a core profile.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    // Having no context counts as success: the processor figures are already printed.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("view: float upload and draw: no OpenGL context here\n");
        return 0;
    }
    QOpenGLFramebufferObject target(kWidth, kHeight);
    target.bind();
    glViewport(0, 0, kWidth, kHeight);
    // Rows are tightly packed. At 1280 pixels a row is 3840 bytes, which the default alignment of
    // 4 also accepts, but a width such as 1279 (3837 bytes) would be read skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::printf("view: byte frame 1280x720 colour managed (transform and draw): %.3f ms/frame\n", medianMs(5, [&] {
                    glRasterPos2i(-1, -1);
                    glDrawPixels(kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE,
                                 cm->transformImage(bytes.data(), kWidth, kHeight));
                    // GL may only queue the commands; without this wait the timer would miss
                    // drawing still pending.
                    glFinish();
                }));

    if (!hasFloatDisplaySupport()) {
        std::printf("view: float upload and draw: this OpenGL has no float display\n");
        return 0;
    }
    auto presenter = std::make_unique<PFramePresenter>();
    if (!presenter->initialize() || !presenter->resize(kWidth, kHeight))
        return 3;
    std::vector<float> floats(std::size_t(kWidth) * kHeight * 3);
    // A ramp from 0 to exactly 1 that restarts every 1021 floats.
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(i % 1021) / 1020.0f;
    for (int i = 0; i < 2; ++i)
        presenter->draw(floats.data()); // through the resize states
    for (float bloom : {0.0f, 0.5f}) {
        presenter->bloomIntensity = bloom;
        std::printf("view: float frame 1280x720 upload and draw, bloom %s: %.3f ms/frame\n", bloom > 0 ? "on" : "off",
                    medianMs(5, [&] {
                        presenter->draw(floats.data());
                        glFinish();
                    }));
    }
    // The presenter is released and destroyed while the context is still current, since GL objects
    // can only be deleted then.
    presenter->release();
    presenter.reset();
    target.release();
    context.doneCurrent();
    return 0;
}

// Program start to the first frame of the start-up scene in the real-time view: the main
// window brought up as main brings it up (no splash), timed until the view has fetched its
// first frame of the scene. The first run counts from the start of the process; the others,
// in the same process, from the window's construction. Milliseconds. Needs an X display.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "bench_home.h"
#include "PModalDialogs.h"
#include "main_window.h"
#include "startup_scene.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
QElapsedTimer sinceProcessStart;

// -1 when no frame arrived within two minutes.
double firstFrameMs(const QString &program, const QElapsedTimer &from)
{
    PCommandLineOptions options;
    options.showSplash = false;
    PContext::instance();
    auto *window = new PMainWindow(program, options);
    PContext *hub = PContext::existingInstance();
    double ms = -1.0;
    while (from.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (hub && hub->frameCounter > 0) {
            ms = double(from.nsecsElapsed()) / 1e6;
            break;
        }
    }
    delete window;
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    sinceProcessStart.start();
    int repetitions = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("startup: program start to first frame of the start-up scene: no X display here\n");
        return 0;
    }

    QTemporaryDir home, programFolder;
    use_private_program_home(home.path());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel 4"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Nobody answers: the update check and any box take their defaults.
    PModalDialogs::setUnattended(true);
    PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });

    const QString program = programFolder.filePath("prismel");
    QFile(program).open(QIODevice::WriteOnly);
    if (installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path() ||
        !QDir::setCurrent(programFolder.path()))
        return 2;

    const double cold = firstFrameMs(program, sinceProcessStart);
    std::vector<double> warm;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        warm.push_back(firstFrameMs(program, timer));
    }
    std::sort(warm.begin(), warm.end());
    std::printf("startup: program start to first frame of the start-up scene: %.0f ms\n", cold);
    std::printf("startup: main window construction to first frame of the start-up scene (median): %.0f ms\n",
                warm[warm.size() / 2]);
    return cold < 0 ? 1 : 0;
}

// The live link's latency for a large model: a plug-in (a thread over loopback) sends a
// 1 M-triangle object to the main window brought up as main brings it up; seconds from the
// handshake to the first real-time frame after the transfer's import, the median of several
// runs, each into a fresh scene. Needs an X display.
#include "PContext.h"
#include "bench_home.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "main_window.h"
#include "startup_scene.h"
#include "../tests/import/live_link_peer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the handshake to the first frame the view fetched after the import; -1 when
// the transfer failed or no frame came within five minutes.
double oneTransfer(PMainWindow *window, PContext *hub, int port, const std::string &scene)
{
    orvRT_api *api = hub->renderContext->generalApi;
    api->clear_scene();
    api->sync();
    hub->sceneModel->rebuild();
    window->freshScene = true;

    std::atomic<bool> sent{false};
    Clock::time_point handshake{};
    // The plug-in runs on a thread of its own: the GUI thread runs the import meanwhile.
    std::thread plugin([&] {
        livelink::Peer peer;
        if (peer.connect(port)) {
            handshake = Clock::now();
            if (peer.send(livelink::handshake()) && peer.receivePacket().size() == 64 && peer.send(scene))
                peer.finishSending();
        }
        sent = true;
    });
    bool imported = false;
    int framesAfterImport = -1;
    double seconds = -1.0;
    const auto limit = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (!imported && sent && !hub->sceneOpening && hub->sceneModel->triangleTotal > 0) {
            imported = true;
            framesAfterImport = hub->frameCounter;
        }
        if (imported && hub->frameCounter > framesAfterImport) {
            seconds = std::chrono::duration<double>(Clock::now() - handshake).count();
            break;
        }
    }
    plugin.join();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    int repetitions = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("live link: handshake to first real-time frame of a 1 M-triangle scene: no X display here\n");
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
    PModalDialogs::setUnattended(true);
    PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });

    int port = 0;
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            port = probe.serverPort();
    }
    QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4")).setValue(QStringLiteral("LiveLinkPort"), port);
    // No daemon: the program folder has none, so the query server only warns.
    const QString program = programFolder.filePath("prismel");
    QFile(program).open(QIODevice::WriteOnly);
    if (port <= 0 || installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path()
        || !QDir::setCurrent(programFolder.path()))
        return 2;

    PCommandLineOptions options;
    options.showSplash = false;
    PContext *hub = PContext::instance();
    auto *window = new PMainWindow(program, options);
    while (hub->frameCounter == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const std::string scene = livelink::gridScene(1000000).bytes();
    std::vector<double> seconds;
    for (int r = 0; r < repetitions; ++r) {
        const double s = oneTransfer(window, hub, port, scene);
        if (s < 0.0) {
            std::printf("live link: a transfer did not reach the view\n");
            return 1;
        }
        seconds.push_back(s);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("live link: handshake to first real-time frame of a 1 M-triangle scene over loopback (median): %.2f s\n",
                seconds[seconds.size() / 2]);
    delete window;
    return 0;
}

// The real-time network session master assembling 1280 x 720 frames from four test slaves
// on loopback, each on a thread of its own sending its band as fast as the link takes it:
// complete frames per second, and the master's CPU time per frame (the whole process less
// the slaves' threads), medians of several runs.
// With --scene=<job.bip> (and as root), render nodes of 4 CPUs each in network namespaces of
// their own, fed by the network queue: the real-time view's frames per second on 1, 2 and 3
// nodes with the speed-up per node, and an animation's frames per minute on 1 and 3 nodes,
// medians of 3 runs (or --benchmark_repetitions).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTSlaveLink.h"
#include "rtnetwork_common/RTWire.h"
#include "rtnetwork_bench_nodes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int width = 1280, height = 720, slaveCount = 4, framesPerRun = 200;

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A slave that renders nothing: it answers loading at once and sends its band, stamped with
// the newest frame id, whenever the previous one is out.
class BenchSlave : public QObject {
public:
    BenchSlave(qint64 id, quint64 token, quint16 port) : id(id), token(token), port(port) {}
    std::atomic<double> cpu{0.0};

    void start()
    {
        link = new RTSlaveLink(id, token, this);
        connect(link, &RTSlaveLink::statePacketAvailable, this, [this](const RTStatePacket* p) {
            if (p->values.contains("rt_frame_id"))
                frameId = p->value("rt_frame_id").toUInt();
            if (p->type == 1)
                link->sendState(new RTStatePacket(13));
            if (p->type == 2) {
                first = p->value("y_min").toInt();
                end = p->value("y_max").toInt();
                pixels = QByteArray(qsizetype(width) * (end - first) * 3, char(id * 40));
            }
        });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (end > first && link->isReady() && link->framesWaiting() == 0) {
                rtwire::FrameHeader h;
                h.width = width;
                h.firstRow = first;
                h.endRow = end;
                h.frames = ++frames;
                h.frameId = frameId;
                link->sendFrame(rtwire::encodeFramePayload(h, pixels.constData(), pixels.size()));
            }
            cpu.store(cpuSeconds(CLOCK_THREAD_CPUTIME_ID));
        });
        timer->start(1);
        link->connectTo(QStringLiteral("127.0.0.1"), port);
    }

private:
    qint64 id;
    quint64 token;
    quint16 port;
    RTSlaveLink* link = nullptr;
    quint32 frameId = 0, frames = 0;
    qint32 first = 0, end = 0;
    QByteArray pixels;
};

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 0;
    QString scene;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) repetitions = std::max(1, std::atoi(argv[i] + 24));
        if (std::strncmp(argv[i], "--scene=", 8) == 0) scene = QString::fromLocal8Bit(argv[i] + 8);
    }
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (!scene.isEmpty())
        return benchRenderNodes(scene, repetitions > 0 ? repetitions : 3);
    repetitions = repetitions > 0 ? repetitions : 5;

    std::vector<double> rates, cpuPerFrame;
    for (int run = 0; run < repetitions; ++run) {
        RTNetwork master;
        if (!master.listen(0)) {
            std::printf("network assembly: cannot listen\n");
            return 2;
        }
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<BenchSlave*> slaves;
        for (int i = 0; i < slaveCount; ++i) {
            auto* slave = new BenchSlave(i + 1, master.sessionToken(), master.serverPort());
            threads.push_back(std::make_unique<QThread>());
            slave->moveToThread(threads.back().get());
            QObject::connect(threads.back().get(), &QThread::finished, slave, &QObject::deleteLater);
            threads.back()->start();
            QMetaObject::invokeMethod(slave, [slave] { slave->start(); });
            slaves.push_back(slave);
        }
        int complete = 0;
        QObject::connect(master.frameBuffer(), &FrameBuffer::newCompleteFrame, [&] { ++complete; });
        bool initialized = false;
        QObject::connect(&master, &RTNetwork::slavesInitialized, [&] { initialized = true; });
        const bool ready = waitFor([&] {
            if (int(master.slaves().size()) != slaveCount)
                return false;
            for (RTSlave* s : master.slaves())
                if (!s->hasFrameConnection())
                    return false;
            return true;
        }, 30000);
        if (ready) {
            master.loadScene(QStringLiteral("bench.bip"));
            waitFor([&] { return initialized; }, 30000);
            master.setResolution(width, height);
            master.start();
            waitFor([&] { return complete >= 20; }, 60000);
            double slaveCpu = 0.0;
            for (BenchSlave* s : slaves)
                slaveCpu -= s->cpu.load();
            const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const int first = complete;
            QElapsedTimer clock;
            clock.start();
            if (waitFor([&] { return complete >= first + framesPerRun; }, 120000)) {
                const double seconds = double(clock.nsecsElapsed()) * 1e-9;
                const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
                for (BenchSlave* s : slaves)
                    slaveCpu += s->cpu.load();
                rates.push_back(framesPerRun / seconds);
                cpuPerFrame.push_back((process - slaveCpu) * 1000.0 / framesPerRun);
            }
        }
        for (auto& t : threads) {
            t->quit();
            t->wait();
        }
    }
    if (rates.empty()) {
        std::printf("network assembly: no frames assembled\n");
        return 3;
    }
    std::printf("network frame assembly, %d x %d from %d loopback slaves: %.1f frames/s\n", width, height,
                slaveCount, median(rates));
    std::printf("network frame assembly, master CPU time per frame: %.2f ms\n", median(cpuPerFrame));
    return 0;
}

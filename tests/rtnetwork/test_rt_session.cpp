// Real sessions over loopback: slave processes render the start-up scene with their local
// render APIs, the master assembles their bands, and the frame equals a local render of the
// same view. A slave that dies mid-session is dropped and the other renders on; the last one
// going ends the session.
#include <QtTest>
#include <QProcess>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../common/frame_compare.h"
#include "../engine_ops/ops_fixture.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"

namespace {

constexpr int timeout = 120000 * PRISMEL_TEST_TIME_SCALE;
constexpr int width = 160, height = 120;
constexpr int threadsPerRenderer = 3;
// Passes accumulated before the frames are compared.
constexpr int passes = 64;

struct Session {
    RTNetwork master;
    std::vector<std::unique_ptr<QProcess>> processes;
    int completeFrames = 0;

    Session() { QObject::connect(&master, &RTNetwork::slavesInitialized, &master, [] {}); }
    ~Session()
    {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Listens, starts the slaves, loads the scene and starts rendering with the camera.
    bool begin(int slaves, const PCameraRecord& camera)
    {
        QObject::connect(master.frameBuffer(), &FrameBuffer::newCompleteFrame, &master, [this] { ++completeFrames; });
        if (!master.listen(0))
            return false;
        for (int i = 0; i < slaves; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral(PRISMEL_BINARY_DIR "/tests/rt_test_slave"),
                     {"127.0.0.1", QString::number(master.serverPort()), QString::number(master.sessionToken()),
                      QString::number(1000 + i), QStringLiteral(PRISMEL_SOURCE_DIR "/res"),
                      QString::number(threadsPerRenderer)});
            if (!p->waitForStarted(timeout))
                return false;
            processes.push_back(std::move(p));
        }
        QSignalSpy initialized(&master, &RTNetwork::slavesInitialized);
        if (!QTest::qWaitFor([&] {
                if (int(master.slaves().size()) != slaves)
                    return false;
                for (RTSlave* s : master.slaves())
                    if (!s->hasFrameConnection())
                        return false;
                return true;
            }, timeout))
            return false;
        master.loadScene(QStringLiteral("startup.bip"));
        if (!QTest::qWaitFor([&] { return initialized.count() == 1; }, timeout))
            return false;
        master.setResolution(width, height);
        master.setCamera(camera);
        return master.start();
    }

    // Waits for `count` more complete frames.
    bool frames(int count)
    {
        const int target = completeFrames + count;
        return QTest::qWaitFor([&] { return completeFrames >= target; }, timeout);
    }
};


} // namespace

class TestRTSession : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    ApiStartupFolders folders;
    std::vector<unsigned char> localFrame;
    PCameraRecord camera;
    double localFps = 0.0;

    std::unique_ptr<orvRT_local_api> startLocal()
    {
        auto api = std::make_unique<orvRT_local_api>();
        orvRT_init_args a = folders.initArgs(folders.startupScene);
        if (api->init(&a, nullptr) != ORV_RT_OK || api->parse_scene(nullptr) != ORV_RT_OK ||
            api->setup(true) != ORV_RT_OK || !api->realtime_renderer())
            return nullptr;
        if (orv_get_image_sampler(api->get_scene()) != api->realtime_renderer()->sampler &&
            !orv_use_renderer(api->get_scene(), "rtrt_fast"))
            return nullptr;
        return api;
    }

private slots:
    void initTestCase()
    {
        orv_register_messages_class(&log);
        QVERIFY(folders.prepare("<renderthreads>" + QByteArray::number(threadsPerRenderer) + "</renderthreads>\n"));
        QVERIFY(QFile::exists(PRISMEL_BINARY_DIR "/tests/rt_test_slave"));

        // The reference: the same view rendered here with the local render API.
        auto api = startLocal();
        QVERIFY(api);
        api->set_resolution(width, height);
        QVERIFY(api->get_camera(nullptr, &camera));
        // A view of its own, so that the slaves only match when the camera reached them.
        camera.position[0] += 0.3f * camera.direction[2];
        camera.position[2] -= 0.3f * camera.direction[0];
        QVERIFY(api->set_active_camera(&camera));
        QVERIFY(api->start_rendering());
        orvRT_renderer* r = api->realtime_renderer();
        QVERIFY(api->sync());
        api->get_display_frame(true);
        int taken = 0;
        QElapsedTimer clock;
        const unsigned char* frame = nullptr;
        // Read in a tight loop, so that no frame goes by unseen; the rate is counted from
        // the first frame on, as the session's is.
        QDeadlineTimer deadline(timeout);
        while (taken <= passes && !deadline.hasExpired()) {
            if (r->new_frame.load() != 0)
                if (const unsigned char* f = api->get_display_frame(true)) {
                    frame = f;
                    if (taken++ == 0)
                        clock.start();
                    continue;
                }
            std::this_thread::yield();
        }
        QVERIFY(taken > passes);
        localFps = passes * 1000.0 / double(qMax<qint64>(1, clock.elapsed()));
        int fw = 0, fh = 0;
        QVERIFY(api->get_frame_size(&fw, &fh));
        QCOMPARE(fw, width);
        QCOMPARE(fh, height);
        localFrame = copyFrame(frame, width, height);
        api->stop_rendering();
        api->cleanup();
        // Not a blank image: a blank network frame could not pass as this one.
        QVERIFY2(meanLevel(localFrame) > 10.0, qPrintable(QString::number(meanLevel(localFrame))));
        qInfo("Local real-time: %.1f frames per second at %d x %d, %d threads", localFps, width, height,
              threadsPerRenderer);
    }
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void assembledFrameMatchesLocalRender_data()
    {
        QTest::addColumn<int>("slaves");
        QTest::newRow("one slave") << 1;
        QTest::newRow("two slaves") << 2;
    }
    void assembledFrameMatchesLocalRender()
    {
        QFETCH(int, slaves);
        Session session;
        QVERIFY(session.begin(slaves, camera));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(session.frames(passes));
        const double fps = passes * 1000.0 / double(qMax<qint64>(1, clock.elapsed()));
        QVERIFY(session.master.frontFrame());
        const auto network = copyFrame(session.master.frontFrame(), width, height);
        const double difference = meanDifference(network, localFrame, width, height);
        qInfo("%d loopback slave(s): %.1f assembled frames per second; mean difference to the local render %.2f",
              slaves, fps, difference);
        // Both are progressive estimates of one image after the same number of passes.
        QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
        // The slaves split the image between them.
        const QList<RTSlave*> list = session.master.slaves();
        QCOMPARE(int(list.size()), slaves);
        QCOMPARE(list.first()->yMin, 0);
        QCOMPARE(list.last()->yMax, height);
    }

    void slaveLostMidSession()
    {
        Session session;
        QVERIFY(session.begin(2, camera));
        QVERIFY(session.frames(2));
        QSignalSpy aborted(&session.master, &RTNetwork::sessionAborted);
        session.processes[0]->kill();
        QTRY_COMPARE_WITH_TIMEOUT(int(session.master.slaves().size()), 1, timeout);
        QCOMPARE(aborted.count(), 0);
        RTSlave* left = session.master.slaves().first();
        QCOMPARE(left->yMin, 0);
        QCOMPARE(left->yMax, height);
        // The one left renders whole frames on its own.
        QVERIFY(session.frames(passes));
        const double difference = meanDifference(copyFrame(session.master.frontFrame(), width, height),
                                                 localFrame, width, height);
        QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));

        session.processes[1]->kill();
        QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, timeout);
        QCOMPARE(aborted.at(0).at(0).toString(),
                 QString("The Network API have no more slaves available and is shutting down."));
    }

    // The master going away ends its slaves.
    void slavesEndWithTheMaster()
    {
        auto session = std::make_unique<Session>();
        QVERIFY(session->begin(1, camera));
        QVERIFY(session->frames(1));
        std::unique_ptr<QProcess> p = std::move(session->processes[0]);
        session->processes.clear();
        session.reset();
        QVERIFY(p->waitForFinished(timeout));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(TestRTSession)
#include "test_rt_session.moc"

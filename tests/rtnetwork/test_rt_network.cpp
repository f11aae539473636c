// The session master over real loopback sockets, with test slaves written against the
// protocol: hellos and the session token, slaves joining and leaving, the camera flow,
// load balancing, region marks and loading; and the network render API over a local one.
#include <QtTest>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include "../engine_ops/ops_fixture.h"
#include "engine/orvRT_api_base.h"
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"
#include "rtnetwork_api/RTSlaveManager.h"
#include "rtnetwork_api/orvRT_network_api.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTSlaveLink.h"
#include "rtnetwork_common/RTWire.h"

namespace {

// Upper limit in milliseconds for the waits below, stretched by the build's time scale. The waits
// poll and return as soon as their condition holds, so a passing test rarely spends it.
constexpr int timeout = 10000 * PRISMEL_TEST_TIME_SCALE;

// A slave of the test: its link and every state packet it received.
struct TestSlave {
    // The handler connected in the constructor captures this, so a TestSlave must stay at its
    // address. The tests therefore keep slaves as unique_ptr in their vectors, where growth moves
    // the pointers and not the objects.
    std::unique_ptr<RTSlaveLink> link;
    std::vector<std::pair<int, QVariantMap>> received;

    // The handler is connected before connectTo, so even the first packet from the master is
    // recorded.
    TestSlave(RTNetwork& master, qint64 id, quint64 token)
        : link(std::make_unique<RTSlaveLink>(id, token))
    {
        // The link is also the context object, so the connection ends with it. Type and values are
        // copied out, and the packet pointer is not kept after the handler returns.
        QObject::connect(link.get(), &RTSlaveLink::statePacketAvailable, link.get(),
                         [this](const RTStatePacket* p) { received.emplace_back(p->type, p->values); });
        link->connectTo(QStringLiteral("127.0.0.1"), master.serverPort());
    }
    // Counts since the link was made and is never reset, so a test waits for the previous total
    // plus the packets it expects, and an unexpected extra packet shows as a wrong total.
    int count(int type) const
    {
        int n = 0;
        for (const auto& r : received)
            n += r.first == type;
        return n;
    }
    // Searches from the newest packet back. With no packet of the type the map is empty and a
    // lookup such as toInt() gives 0, so callers first wait for count() to reach what they need.
    QVariantMap last(int type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->first == type)
                return it->second;
        return {};
    }
    // The packet is allocated here and handed to sendState; it is neither freed nor touched
    // afterwards.
    void send(int type, const QVariantMap& values = {})
    {
        auto* p = new RTStatePacket(type);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            (*p)[it.key()] = it.value();
        link->sendState(p);
    }
    // Sends rows first up to but not including end, each byte set to value. The checks inside
    // return only from this helper, so after a failure the calling test goes on until its own next
    // check.
    void sendBand(int width, int first, int end, quint32 frameId, unsigned char value = 0)
    {
        rtwire::FrameHeader h;
        h.width = width;
        h.firstRow = first;
        h.endRow = end;
        h.frames = 1;
        h.frameId = frameId;
        // Three bytes a pixel: width 8 and rows 0 to 8 give 8 * 8 * 3 = 192 bytes.
        const QByteArray pixels(qsizetype(width) * (end - first) * 3, char(value));
        // Lets the link hand on an earlier band first, so that bands are sent one by one and
        // sendFrame must accept this one.
        QTRY_COMPARE_WITH_TIMEOUT(link->framesWaiting(), 0, timeout);
        QVERIFY(link->sendFrame(rtwire::encodeFramePayload(h, pixels.constData(), pixels.size())));
    }
};

// Everything a raw peer received until the master closed the connection (or the wait ended).
QByteArray readUntilClosed(QTcpSocket& peer, bool* closed)
{
    QByteArray all;
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        all += peer.readAll();
        if (peer.state() == QAbstractSocket::UnconnectedState)
            break;
        // The master is created in this same thread, so the wait has to run the event loop; a
        // plain sleep would keep the master from answering or closing.
        QTest::qWait(5);
    }
    // When the deadline ends the loop, the last qWait may have brought bytes that no pass has read
    // yet.
    all += peer.readAll();
    *closed = peer.state() == QAbstractSocket::UnconnectedState;
    return all;
}

// Records when the local API sees a change, to tell whether the slaves had it first.
class OrderSpy : public orvRT_api_base {
public:
    // Sits between the network API and the real local one. It notes the master's frame number and
    // then forwards the call, so the local renderer still does the work.
    OrderSpy(orvRT_api& local, RTNetwork& n) : orvRT_api_base(local), network(n) {}
    bool hide_object(int id) override
    {
        // Must be read before forwarding. If the slaves were told first, the master has already
        // numbered a new frame and this is one more than before the call.
        frameIdAtLocal = network.currentFrameId();
        return orvRT_api_base::hide_object(id);
    }
    void refresh_environment() override
    {
        frameIdAtLocal = network.currentFrameId();
        orvRT_api_base::refresh_environment();
    }
    RTNetwork& network;
    // Stays 0 until one of the two overridden calls arrives.
    quint32 frameIdAtLocal = 0;
};

// A peer that speaks the hello and then writes whatever bytes the test gives it.
struct RawPeer {
    QTcpSocket socket;
    // Returns true only after the twelve-byte reply has come and matches. Kind 0 opens the state
    // connection, which makes the slave, and kind 1 the frame connection, which joins the slave of
    // the same id; the kind 0 peer therefore has to be opened first.
    bool open(RTNetwork& master, qint32 kind, qint64 id)
    {
        socket.connectToHost(QHostAddress::LocalHost, master.serverPort());
        if (!socket.waitForConnected(timeout))
            return false;
        rtwire::Hello h;
        h.kind = kind;
        h.slaveId = id;
        h.token = master.sessionToken();
        socket.write(rtwire::encodeHello(h));
        // Waiting with qWaitFor runs the master's side too. Exactly 12 bytes are taken, so
        // anything the master sends after the reply stays in the socket.
        return QTest::qWaitFor([&] { return socket.bytesAvailable() >= 12; }, timeout) &&
               socket.read(12) == rtwire::helloReply();
    }
    // Writes a four-byte big-endian length and then the payload. The length counts the payload
    // alone, so an empty payload goes out as four zero bytes. Nothing is checked here, which lets
    // a test send content RTSlaveLink would not build.
    void frame(const QByteArray& payload)
    {
        QByteArray length(4, '\0');
        qToBigEndian(qint32(payload.size()), length.data());
        socket.write(length + payload);
        socket.flush();
    }
};

} // namespace

// Each test makes its own master on a port the system picks, and waits by running the event loop
// that serves both ends. Packet types appear as plain numbers. To the slaves: 1 scene, 2 region, 3
// camera, 4 settings, 5 start, 7 pause, 15 hide object, 21 camera by name, 22 environment refresh.
// From them: 13 loaded, 14 error.
class TestRTNetwork : public QObject {
    Q_OBJECT

    OpsMessageLog log;
    // Supplies the local render APIs for the last two tests; prepared once, before the first test.
    OpsStartup startup;

    // Slaves connected and known to the master.
    void join(RTNetwork& master, int count, std::vector<std::unique_ptr<TestSlave>>& slaves)
    {
        // Slaves join one by one, with ids 100, 101 and so on, so slaves[i] and master.slaves()[i]
        // are the same slave; later tests index both lists that way. The master must have no
        // slaves at the call. A failed wait leaves only this helper, which is why callers ask
        // currentTestFailed() next.
        for (int i = 0; i < count; ++i) {
            slaves.push_back(std::make_unique<TestSlave>(master, 100 + i, master.sessionToken()));
            QTRY_VERIFY_WITH_TIMEOUT(slaves.back()->link->isReady(), timeout);
            QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().size()), i + 1, timeout);
        }
        // The state connection alone already lists the slave. Bands need the second connection, so
        // a test that went on earlier could send them before the master can attach them.
        for (RTSlave* s : master.slaves())
            QTRY_VERIFY_WITH_TIMEOUT(s->hasFrameConnection(), timeout);
    }

private slots:
    void initTestCase()
    {
        // Registered before prepare(), so that messages from the preparation already reach the
        // log.
        orv_register_messages_class(&log);
        QVERIFY(startup.prepare());
    }
    // The log is a member of this object, so its registration is withdrawn before the object goes
    // away.
    void cleanupTestCase() { orv_register_messages_class(nullptr); }

    void hellos_data()
    {
        // The first column is only a tag. The real bytes are built in hellos(), because a valid
        // hello needs the token of the master made there.
        QTest::addColumn<QByteArray>("hello");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("slaves");
        QTest::newRow("state hello") << QByteArray("good") << true << false << 1;
        QTest::newRow("short") << QByteArray("short") << false << true << 0;
        QTest::newRow("nothing within the time") << QByteArray() << false << true << 0;
        QTest::newRow("wrong magic") << QByteArray("magic") << false << true << 0;
        // The one row that is answered and then closed: magic and token are right, so the reply
        // goes out, but the kind makes no slave.
        QTest::newRow("kind 5") << QByteArray("kind5") << true << true << 0;
        QTest::newRow("no token") << QByteArray("notoken") << false << true << 0;
        QTest::newRow("wrong token") << QByteArray("wrongtoken") << false << true << 0;
    }
    void hellos()
    {
        QFETCH(QByteArray, hello);
        QFETCH(bool, answered);
        QFETCH(bool, closed);
        QFETCH(int, slaves);
        RTNetwork master;
        QVERIFY(master.listen(0));
        rtwire::Hello h;
        h.kind = 0;
        h.slaveId = 7;
        h.token = master.sessionToken();
        QByteArray bytes;
        // The tag of the row that sends nothing matches no branch, so bytes stays empty and the
        // master has to give up waiting by itself, within the test's timeout.
        if (hello == "good")
            bytes = rtwire::encodeHello(h);
        else if (hello == "short")
            bytes = rtwire::encodeHello(h).left(23);
        else if (hello == "magic")
            bytes = "PRRX" + rtwire::encodeHello(h).mid(4);
        else if (hello == "kind5")
            h.kind = 5, bytes = rtwire::encodeHello(h);
        else if (hello == "notoken")
            h.token = 0, bytes = rtwire::encodeHello(h);
        else if (hello == "wrongtoken")
            h.token ^= 1, bytes = rtwire::encodeHello(h);
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, master.serverPort());
        QVERIFY(peer.waitForConnected(timeout));
        peer.write(bytes);
        peer.flush();
        // Rows that end in a close read until the close, so a reply sent just before it is not
        // missed. The accepted hello keeps its connection open and is waited for by its twelve
        // bytes instead.
        bool wasClosed = false;
        QByteArray reply;
        if (closed) {
            reply = readUntilClosed(peer, &wasClosed);
            QVERIFY(wasClosed);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(peer.bytesAvailable() >= 12, timeout);
            reply = peer.readAll();
            // The reply can reach the peer before the slave is listed, so the list is polled as
            // well.
            QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().size()), slaves, timeout);
            QCOMPARE(master.slaves().first()->id, qint64(7));
        }
        // The whole of what arrived is compared, so a refused hello must get no byte at all and an
        // answered one nothing beyond the reply.
        QCOMPARE(reply, answered ? rtwire::helloReply() : QByteArray());
        QCOMPARE(int(master.slaves().size()), slaves);
    }

    void bothConnectionsMakeOneSlave()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 1, slaves);
        if (QTest::currentTestFailed())
            return;
        // join() has seen the frame connection arrive by now, so a count still at 1 shows that the
        // second connection was matched by id and not listed as another slave.
        QCOMPARE(int(master.slaves().size()), 1);
        QVERIFY(master.slaves().first()->hasFrameConnection());
        // A frame hello for an id no slave has is answered but attached to nothing.
        QTcpSocket stray;
        stray.connectToHost(QHostAddress::LocalHost, master.serverPort());
        QVERIFY(stray.waitForConnected(timeout));
        rtwire::Hello h;
        h.kind = 1;
        h.slaveId = 999;
        h.token = master.sessionToken();
        stray.write(rtwire::encodeHello(h));
        QTRY_VERIFY_WITH_TIMEOUT(stray.bytesAvailable() >= 12, timeout);
        QCOMPARE(int(master.slaves().size()), 1);
        QCOMPARE(master.slaves().first()->id, qint64(100));
    }

    void helloAfterStartIsRefused()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        master.start();
        TestSlave late(master, 5, master.sessionToken());
        // The constructor has already called connectTo, but the master can refuse only once the
        // event loop runs, so a spy made here still sees the disconnect.
        QSignalSpy gone(late.link.get(), &RTSlaveLink::disconnected);
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, timeout);
        QVERIFY(master.slaves().isEmpty());
    }

    // setCamera returns true when the camera goes out at once and false when it is held because
    // one is in flight. Only the newest held camera survives: of 10, 20 and 30 the slave gets 10
    // and then 30, never 20.
    void camerasGoOneAtATime()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 1, slaves);
        if (QTest::currentTestFailed())
            return;
        master.setResolution(8, 8);
        PCameraRecord first, second, third;
        first.field_of_view = 10.0f;
        second.field_of_view = 20.0f;
        third.field_of_view = 30.0f;
        QVERIFY(master.setCamera(first));
        QVERIFY(!master.setCamera(second));
        QVERIFY(!master.setCamera(third));
        // lastCamera() is the newest camera given, even while it is still held.
        QCOMPARE(master.lastCamera().field_of_view, 30.0f);
        TestSlave& s = *slaves[0];
        QTRY_COMPARE_WITH_TIMEOUT(s.count(3), 1, timeout);
        PCameraRecord got;
        QVERIFY(rtwire::decodeCamera(s.last(3).value("rt_cam").toByteArray(), &got));
        QCOMPARE(got.field_of_view, 10.0f);
        // The refresh tick (100 ms after the camera) sends the held one: the third.
        QTRY_COMPARE_WITH_TIMEOUT(s.count(3), 2, timeout);
        QVERIFY(rtwire::decodeCamera(s.last(3).value("rt_cam").toByteArray(), &got));
        QCOMPARE(got.field_of_view, 30.0f);
        QCOMPARE(s.last(3).value("rt_frame_id").toUInt(), master.currentFrameId());
        // No camera is sent twice.
        QTest::qWait(300);
        // Three refresh ticks have passed with nothing held, and the count has not moved.
        QCOMPARE(s.count(3), 2);

        // A band of the current frame lets the next camera go at once.
        s.sendBand(8, 0, 8, master.currentFrameId());
        // The wait matters: the master must have taken the band before the next setCamera, or that
        // camera would be held and the call would return false.
        QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() != nullptr, timeout);
        QVERIFY(master.setCamera(first));
        // A complete frame also sends a held camera.
        QVERIFY(!master.setCamera(second));
        s.sendBand(8, 0, 8, master.currentFrameId(), 1);
        // Four camera packets in all: 10, 30, then 10 sent at once and 20 after the complete
        // frame.
        QTRY_COMPARE_WITH_TIMEOUT(s.count(3), 4, timeout);
        QVERIFY(rtwire::decodeCamera(s.last(3).value("rt_cam").toByteArray(), &got));
        QCOMPARE(got.field_of_view, 20.0f);
    }

    void staleBandsAreDropped()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 1, slaves);
        if (QTest::currentTestFailed())
            return;
        master.setResolution(4, 4);
        const quint32 id = master.currentFrameId();
        // This band covers the whole image, so if it counted it would complete a frame by itself
        // and the front frame would no longer be null.
        slaves[0]->sendBand(4, 0, 4, id - 1, 9);
        // A band of the current frame after it shows the stale one never counted.
        slaves[0]->sendBand(4, 0, 2, id, 5);
        // Both bands use one connection and arrive in order, so once the second is noted the stale
        // one has been dealt with. Only then does a null front frame prove anything.
        QTRY_COMPARE_WITH_TIMEOUT(master.slaves().first()->lastFrameId, id, timeout);
        QCOMPARE(master.frontFrame(), nullptr);
        slaves[0]->sendBand(4, 2, 4, id, 5);
        QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() != nullptr, timeout);
        // 5 and not 9: no pixel of the stale band reached the top left corner.
        QCOMPARE(int(master.frontFrame()[0]), 5);
    }

    // A boundary between bands is a multiple of 4 here, or the image height itself; 4 is also the
    // block size by which quarter-resolution bands expand. The last band takes what is left, so
    // the bands always end at the height.
    void balancing_data()
    {
        QTest::addColumn<bool>("byFps");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("cores");
        QTest::addColumn<QList<float>>("fps");
        QTest::addColumn<QList<int>>("bands");   // start of each band, then the height
        // 8 of 12 cores get 600 * 8 / 12 = 400 rows, and the other slave the remaining 200.
        QTest::newRow("600 rows, 8 and 4 cores") << false << 600 << QList<int>{8, 4} << QList<float>{0, 0}
                                                 << QList<int>{0, 400, 600};
        // Half of 601 is 300.5; the first band gets 300 rows and the last 301.
        QTest::newRow("601 rows, 3 and 3 cores") << false << 601 << QList<int>{3, 3} << QList<float>{0, 0}
                                                 << QList<int>{0, 300, 601};
        // The bands start at 300 rows each. A split in proportion to the rates would give the
        // first 400; one balance moves it only to 332.
        QTest::newRow("frame rates 10 and 5") << true << 600 << QList<int>{1, 1} << QList<float>{10, 5}
                                              << QList<int>{0, 332, 600};
        // A core total of zero must not end in a division by zero: the rows are shared equally.
        QTest::newRow("no cores reported") << false << 600 << QList<int>{0, 0} << QList<float>{0, 0}
                                           << QList<int>{0, 300, 600};
        // The negative count is treated like a single core, so the split is even and no band gets
        // negative rows.
        QTest::newRow("negative cores") << false << 600 << QList<int>{-3, 1} << QList<float>{0, 0}
                                        << QList<int>{0, 300, 600};
        // Half would be 2.5 rows; the boundary falls on 4, leaving one row for the second slave.
        QTest::newRow("5 rows, two slaves") << false << 5 << QList<int>{1, 1} << QList<float>{0, 0}
                                            << QList<int>{0, 4, 5};
        // More slaves than rows can serve: the first takes all 5 and the others get empty bands
        // from 5 to 5, which must be valid and not reach past the image.
        QTest::newRow("5 rows, three slaves by fps") << true << 5 << QList<int>{1, 1, 1}
                                                     << QList<float>{10, 1, 1} << QList<int>{0, 5, 5, 5};
    }
    void balancing()
    {
        QFETCH(bool, byFps);
        QFETCH(int, height);
        QFETCH(QList<int>, cores);
        QFETCH(QList<float>, fps);
        QFETCH(QList<int>, bands);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, int(cores.size()), slaves);
        if (QTest::currentTestFailed())
            return;
        const QList<RTSlave*> list = master.slaves();
        // Cores and frame rates are written straight into the master's records, since the test
        // slaves report neither. This must come before setResolution, which already balances by
        // cores.
        for (int i = 0; i < list.size(); ++i) {
            list[i]->cores = byFps ? 1 : cores[i];
            list[i]->fps = fps[i];
        }
        // Sizing balances by cores: the frame-rate balance starts from those bands.
        master.setResolution(640, quint32(height));
        if (byFps)
            master.refresh_loadbalance(true);
        // Each band must end where the table says the next one starts, so the bands cover the
        // image without gap or overlap.
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i]->yMin, bands[i]);
            QCOMPARE(list[i]->yMax, bands[i + 1]);
            QVERIFY(list[i]->yMin >= 0 && list[i]->yMin <= list[i]->yMax && list[i]->yMax <= height);
        }
        // The slave receives its band with exclusive maxima and the image size.
        TestSlave& last = *slaves.back();
        QTRY_VERIFY_WITH_TIMEOUT(last.count(2) >= 1, timeout);
        // The newest region at this moment, perhaps one from before the frame-rate balance. Only
        // values a balance does not change are read from it, while y_max is polled from the latest
        // packet.
        const QVariantMap region = last.last(2);
        QTRY_COMPARE_WITH_TIMEOUT(last.last(2).value("y_max").toInt(), height, timeout);
        QCOMPARE(region.value("x_min").toInt(), 0);
        QCOMPARE(region.value("x_max").toInt(), 640);
        QCOMPARE(region.value("screen_x").toUInt(), 640u);
        QCOMPARE(region.value("screen_y").toUInt(), quint32(height));
    }

    void lastBandGetsTheRest()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        master.slaves()[0]->cores = 3;
        master.slaves()[1]->cores = 3;
        // Has to stand before the call that logs. The plus in the pattern repeats the space before
        // it and is not part of the message; the 1 is the row left over from 601 - 2 * 300. The
        // test fails if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Adding rows to last slave: +1$"));
        master.setResolution(640, 601);
    }

    // A balance numbers a new frame; a slave whose band it leaves as it was must still learn
    // the number, or its bands are dropped as stale and the view stops until the camera moves.
    void balanceLeavingBandsKeepsTheViewGoing_data()
    {
        QTest::addColumn<bool>("byFps");
        QTest::addColumn<QList<float>>("fps");
        QTest::newRow("one slave, by frame rate") << true << QList<float>{12};
        QTest::newRow("one slave, by cores") << false << QList<float>{12};
        // With no rate measured there is nothing to compare, so even a balance by frame rate keeps
        // the bands.
        QTest::newRow("two slaves, no frame rates yet") << true << QList<float>{0, 0};
        // Rates of 3 and 9 would shift the bands, but a balance by cores ignores them.
        QTest::newRow("two slaves, by cores again") << false << QList<float>{3, 9};
    }
    void balanceLeavingBandsKeepsTheViewGoing()
    {
        QFETCH(bool, byFps);
        QFETCH(QList<float>, fps);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, int(fps.size()), slaves);
        if (QTest::currentTestFailed())
            return;
        constexpr int width = 16, height = 16;
        master.setResolution(width, height);
        const QList<RTSlave*> list = master.slaves();
        QList<QPair<int, int>> bands;
        for (int i = 0; i < list.size(); ++i) {
            list[i]->fps = fps[i];
            bands.append({list[i]->yMin, list[i]->yMax});
        }
        // The regions from setResolution must have arrived first, so that the second one each
        // slave gets is known to come from the balance.
        for (auto& s : slaves)
            QTRY_COMPARE_WITH_TIMEOUT(s->count(2), 1, timeout);
        const quint32 before = master.currentFrameId();
        master.refresh_loadbalance(byFps);
        const quint32 id = master.currentFrameId();
        QVERIFY(id > before);
        // The extra parentheses keep the commas in the braces from being read as macro argument
        // separators.
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE((QPair<int, int>{list[i]->yMin, list[i]->yMax}), bands[i]);
        // Each slave hears the new number with the band it has, and its bands of it count.
        for (auto& s : slaves) {
            QTRY_COMPARE_WITH_TIMEOUT(s->count(2), 2, timeout);
            QCOMPARE(s->last(2).value("rt_frame_id").toUInt(), id);
            QCOMPARE(s->last(2).value("screen_y").toUInt(), quint32(height));
        }
        QCOMPARE(master.frontFrame(), nullptr);
        // Each slave answers with the band and number it was told, as a real one would. A complete
        // frame therefore needs every slave to have learned the new number.
        for (auto& s : slaves) {
            const QVariantMap band = s->last(2);
            s->sendBand(width, band.value("y_min").toInt(), band.value("y_max").toInt(), id, 7);
        }
        QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() != nullptr, timeout);
        QCOMPARE(int(master.frontFrame()[0]), 7);
        // Byte (16 * 16 - 1) * 3 = 765 starts the last pixel, so the last band is checked as well
        // as the first.
        QCOMPARE(int(master.frontFrame()[(height * width - 1) * 3]), 7);
    }

    // The slaves render their scene's camera until the program gives one, and a camera of the
    // scene chosen by name: a balance by frame rate then must not send the master's own camera
    // (empty, or the one before the name), which would show nothing or jump back.
    void balanceKeepsTheSlavesCamera_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("no camera given yet") << false;
        QTest::newRow("a camera chosen by name") << true;
    }
    void balanceKeepsTheSlavesCamera()
    {
        QFETCH(bool, named);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        constexpr int width = 16, height = 32;
        master.setResolution(width, height);
        for (auto& s : slaves)
            QTRY_COMPARE_WITH_TIMEOUT(s->count(2), 1, timeout);
        // Every slave's band stamped with the current frame: a complete frame of that value.
        auto completeFrame = [&](unsigned char value) {
            // Uses the last region each slave received, so the caller must have waited for the
            // current one; older bands might not cover the image.
            for (auto& s : slaves) {
                const QVariantMap band = s->last(2);
                s->sendBand(width, band.value("y_min").toInt(), band.value("y_max").toInt(), master.currentFrameId(),
                            value);
            }
            // The front frame of an earlier call stays in place until the new one is complete, so
            // the value is polled too. Each call passes a different one.
            QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() && master.frontFrame()[0] == value, timeout);
        };
        // Brings the master to a state where its own last camera (20) is older than the one chosen
        // by name, with no camera in flight because a frame was completed after each.
        if (named) {
            PCameraRecord before;
            before.field_of_view = 20.0f;
            QVERIFY(master.setCamera(before));
            completeFrame(1);
            master.setCameraByName(QStringLiteral("Camera 2"));
            for (auto& s : slaves)
                QTRY_COMPARE_WITH_TIMEOUT(s->count(21), 1, timeout);
            completeFrame(2);
        }
        const int cameras = named ? 1 : 0;
        for (auto& s : slaves)
            QCOMPARE(s->count(3), cameras);
        // Unequal rates make this balance move the bands, so new regions go out to both slaves.
        master.slaves()[0]->fps = 10.0f;
        master.slaves()[1]->fps = 5.0f;
        master.refresh_loadbalance(true);
        for (auto& s : slaves)
            QTRY_COMPARE_WITH_TIMEOUT(s->count(2), 2, timeout);
        // A complete frame is where a camera held by the balance would go out.
        completeFrame(3);
        // The program's next camera is the next the slaves hear, and it goes out at once: none
        // was in flight.
        PCameraRecord view;
        view.field_of_view = 35.0f;
        QVERIFY(master.setCamera(view));
        for (auto& s : slaves) {
            // The total must be exactly one more than before the balance, with 35 as its content.
            // A camera sent by the balance would make the count too high.
            QTRY_COMPARE_WITH_TIMEOUT(s->count(3), cameras + 1, timeout);
            PCameraRecord got;
            QVERIFY(rtwire::decodeCamera(s->last(3).value("rt_cam").toByteArray(), &got));
            QCOMPARE(got.field_of_view, 35.0f);
        }
    }

    void regionMarks()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        master.setResolution(640, 8);
        // Set before any band arrives. The bands are sent black, so every coloured pixel counted
        // below comes from the master.
        master.setShowRegions(true);
        const quint32 id = master.currentFrameId();
        slaves[0]->sendBand(640, 0, 4, id);
        slaves[1]->sendBand(640, 4, 8, id);
        QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() != nullptr, timeout);
        const unsigned char* image = master.frontFrame();
        // Rows 0 and 4 are the first rows of the two bands of this 8-row image.
        for (int row : {0, 4}) {
            int marked = 0;
            for (int x = 0; x < 640; ++x) {
                const unsigned char* p = image + (std::size_t(row) * 640 + x) * 3;
                marked += p[0] == 255 && p[1] == 80 && p[2] == 60;
            }
            // A fifth of the width: 640 / 5 = 128 pixels.
            QCOMPARE(marked, 128);
        }
        QCOMPARE(int(image[(1 * 640) * 3]), 0);
    }

    void lastSlaveLeavingEndsTheSession()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        master.setResolution(64, 64);
        QSignalSpy aborted(&master, &RTNetwork::sessionAborted);
        slaves[0]->link->close();
        QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().size()), 1, timeout);
        QCOMPARE(aborted.count(), 0);
        // The one left renders the whole image.
        QCOMPARE(master.slaves().first()->yMin, 0);
        QCOMPARE(master.slaves().first()->yMax, 64);
        slaves[1]->link->close();
        QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, timeout);
        QCOMPARE(aborted.at(0).at(0).toString(),
                 QString("The Network API have no more slaves available and is shutting down."));
    }

    void loading_data()
    {
        QTest::addColumn<QList<int>>("answers");   // 13 loaded, 14 error, per slave
        QTest::addColumn<QString>("outcome");
        QTest::newRow("all load") << QList<int>{13, 13} << QString("initialized");
        QTest::newRow("one errs, the other starts") << QList<int>{14, 13} << QString("initialized");
        // Here the error arrives last, so the session must also be declared ready when a failing
        // slave leaves the others all loaded, not only on a loaded answer.
        QTest::newRow("the last errs") << QList<int>{13, 14} << QString("initialized");
        QTest::newRow("all err") << QList<int>{14, 14} << QString("All slaves failed to load the scene");
    }
    void loading()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QString, outcome);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, int(answers.size()), slaves);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy initialized(&master, &RTNetwork::slavesInitialized);
        QSignalSpy aborted(&master, &RTNetwork::sessionAborted);
        master.loadScene("scene.bip");
        for (auto& s : slaves)
            QTRY_COMPARE_WITH_TIMEOUT(s->count(1), 1, timeout);
        QCOMPARE(slaves[0]->last(1).value("filename").toString(), QString("scene.bip"));
        for (int i = 0; i < answers.size(); ++i) {
            slaves[i]->send(12);
            slaves[i]->send(answers[i], answers[i] == 14 ? QVariantMap{{"error", "no file"}, {"code", "4"}}
                                                          : QVariantMap{});
        }
        // Waiting for the sum ends the wait on either outcome, so the wrong one fails in the
        // checks below at once and not after the full timeout.
        QTRY_COMPARE_WITH_TIMEOUT(initialized.count() + aborted.count(), 1, timeout);
        if (outcome == "initialized") {
            QCOMPARE(initialized.count(), 1);
            // Only the slaves that answered 13 may remain in the master's list.
            const int loaded = int(answers.count(13));
            QCOMPARE(int(master.slaves().size()), loaded);
            master.setResolution(16, 16);
            master.start();
            for (RTSlave* s : master.slaves())
                QCOMPARE(s->loadState, int(RTSlave::Rendering));
            // The erring slave's connection was closed.
            for (int i = 0; i < answers.size(); ++i)
                if (answers[i] == 14)
                    QTRY_VERIFY_WITH_TIMEOUT(!slaves[i]->link->isReady(), timeout);
        } else {
            QCOMPARE(aborted.at(0).at(0).toString(), outcome);
            QVERIFY(master.slaves().isEmpty());
        }
    }

    // The second slave never answers. start() has to drop it and give its rows to the loaded one,
    // or its half of the image would never be filled.
    void slaveNotLoadedAtStartLeaves()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        master.loadScene("scene.bip");
        slaves[0]->send(13);
        QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().first()->loadState), int(RTSlave::Loaded), timeout);
        master.setResolution(16, 16);
        master.start();
        // Checked without a wait: the slave is out of the list by the time start() returns.
        QCOMPARE(int(master.slaves().size()), 1);
        QCOMPARE(master.slaves().first()->yMax, 16);
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(5), 1, timeout);
    }

    void garbageFromAPeer()
    {
        RTNetwork master;
        QVERIFY(master.listen(0));
        RawPeer state, frames;
        QVERIFY(state.open(master, 0, 41));
        QVERIFY(frames.open(master, 1, 41));
        QTRY_VERIFY_WITH_TIMEOUT(!master.slaves().isEmpty() && master.slaves().first()->hasFrameConnection(),
                                 timeout);
        master.setResolution(8, 8);
        QSignalSpy aborted(&master, &RTNetwork::sessionAborted);
        // State payloads that decode to nothing are logged and change nothing.
        state.frame(QByteArray("\x00\x00\x00\x09not zlib!", 13));
        // A zero length is within bounds and must not cost the slave its connection.
        state.frame(QByteArray());
        // Frames that lie about their header or their band are dropped.
        const quint32 id = master.currentFrameId();
        // The first word claims a header of 0x7ffffff0 bytes in a payload of 4 + 21 + 192 = 217.
        QByteArray lyingHeader(4 + 21 + 8 * 8 * 3, '\0');
        qToBigEndian(qint32(0x7ffffff0), lyingHeader.data());
        frames.frame(lyingHeader);
        // Its first four bytes read as 0x01010101, far more than the ten bytes that are there.
        frames.frame(QByteArray(10, '\x01'));
        rtwire::FrameHeader h;
        h.width = 8;
        // Rows 6 to 0x7fffffff, with only 192 bytes of pixels behind them.
        h.firstRow = 6;
        h.endRow = 0x7fffffff;
        h.frameId = id;
        const QByteArray pixels(8 * 8 * 3, '\x02');
        frames.frame(rtwire::encodeFramePayload(h, pixels.constData(), pixels.size()));
        // Now the rows fit, but the width of 4 does not match the 8-pixel image.
        h.firstRow = 0;
        h.endRow = 8;
        h.width = 4;
        frames.frame(rtwire::encodeFramePayload(h, pixels.constData(), pixels.size()));
        // The slave is still there, and a good band after all that is shown.
        h.width = 8;
        // Sent on the same connection as the bad frames, so it is read after them and would not
        // arrive if one had ended the slave.
        frames.frame(rtwire::encodeFramePayload(h, pixels.constData(), pixels.size()));
        QTRY_VERIFY_WITH_TIMEOUT(master.frontFrame() != nullptr, timeout);
        QCOMPARE(int(master.frontFrame()[0]), 2);
        QCOMPARE(int(master.slaves().size()), 1);
        QCOMPARE(aborted.count(), 0);

        // A frame longer than any band of this image ends the slave.
        QByteArray huge(4, '\0');
        // Only the length is sent, claiming 64 MiB for an image whose full frame is 192 bytes of
        // pixels. The master must decide on the prefix alone, without waiting for the rest.
        qToBigEndian(qint32(64 * 1024 * 1024), huge.data());
        frames.socket.write(huge);
        // This was the only slave, so losing it also ends the session.
        QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, timeout);
        QVERIFY(master.slaves().isEmpty());
    }

    void stateLengthOutOfBoundsDropsTheSlave_data()
    {
        QTest::addColumn<qint32>("length");
        QTest::newRow("negative") << qint32(-8);
        // One byte over the limit: 16777217.
        QTest::newRow("above 16 MiB") << qint32(16 * 1024 * 1024 + 1);
    }
    void stateLengthOutOfBoundsDropsTheSlave()
    {
        QFETCH(qint32, length);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 2, slaves);
        if (QTest::currentTestFailed())
            return;
        // Joins as a third slave beside two good ones, so the test can tell dropping one slave
        // from ending the session.
        RawPeer bad;
        QVERIFY(bad.open(master, 0, 77));
        QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().size()), 3, timeout);
        QByteArray prefix(4, '\0');
        qToBigEndian(length, prefix.data());
        bad.socket.write(prefix);
        QTRY_COMPARE_WITH_TIMEOUT(int(master.slaves().size()), 2, timeout);
        for (RTSlave* s : master.slaves())
            QVERIFY(s->id != 77);
    }

    void notListeningApiIsTheLocalOne()
    {
        auto local = startup.start();
        QVERIFY(local);
        RTNetwork master;
        orvRT_network_api api(&master, local.get());
        orvRT_init_args args;
        args.scene_file = "/some/where/scene.bip";
        args.render_threads = 2;
        QCOMPARE(api.init(&args, nullptr), 0);
        // The caller's record is the caller's: the session's thread count is in its own copy.
        QCOMPARE(args.render_threads, 2);
        // The local API is given 2 threads by the caller while the session's own arguments say 8,
        // so a write into the caller's record would show in the check above.
        QCOMPARE(api.sessionArgs().render_threads, 8);
        QCOMPARE(QByteArray(api.sessionArgs().scene_file), QByteArray("/some/where/scene.bip"));
        // The text is equal but the pointer differs: the session holds its own copy of the path.
        QVERIFY(api.sessionArgs().scene_file != args.scene_file);
        // pause is not forwarded: the local renderer keeps its state.
        QVERIFY(!local->is_paused());
        api.pause(true, true);
        QVERIFY(!local->is_paused());
        QVERIFY(!api.is_paused());
        PCameraRecord c;
        // With no session listening the camera is refused, the object centre is left as it was,
        // and sync() has nothing to wait for and succeeds.
        QVERIFY(!api.set_active_camera(&c));
        double centre[3] = {1, 2, 3};
        QVERIFY(!api.get_object_center(0, centre));
        QCOMPARE(centre[0], 1.0);
        QVERIFY(api.sync());
        QCOMPARE(local->cleanup(), ORV_OK);
    }

    void listeningApiTellsTheSlavesFirst()
    {
        auto local = startup.start();
        QVERIFY(local);
        RTNetwork master;
        QVERIFY(master.listen(0));
        std::vector<std::unique_ptr<TestSlave>> slaves;
        join(master, 1, slaves);
        if (QTest::currentTestFailed())
            return;
        // The network API gets the spy as its local API, so every call it forwards passes through
        // it.
        OrderSpy spy(*local, master);
        orvRT_network_api api(&master, &spy);
        orvRT_init_args args;
        args.scene_file = "/some/where/scène.bip";
        QCOMPARE(api.init(&args, nullptr), 0);
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(1), 1, timeout);
        // The slaves are sent the file name without its folder, and the accented letter has to
        // survive the trip.
        QCOMPARE(slaves[0]->last(1).value("filename").toString(), QString::fromUtf8("scène.bip"));

        api.set_resolution(32, 16);
        PCameraRecord one, two;
        one.field_of_view = 33.0f;
        two.field_of_view = 44.0f;
        QVERIFY(api.set_active_camera(&one));
        QVERIFY(!api.set_active_camera(&two));
        PCameraRecord asked;
        QVERIFY(api.get_camera("active", &asked));
        // The second camera is held, yet the active camera asked for is already that one.
        QCOMPARE(asked.field_of_view, 44.0f);

        // Nothing waits from here to the second comparison, so no refresh tick can send the held
        // camera and raise the number in between. The two changes alone account for + 1 and + 2.
        const quint32 before = master.currentFrameId();
        api.hide_object(3);
        QCOMPARE(spy.frameIdAtLocal, before + 1);
        api.refresh_environment();
        QCOMPARE(spy.frameIdAtLocal, before + 2);
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(15), 1, timeout);
        QCOMPARE(slaves[0]->last(15).value("obj_id").toInt(), 3);
        // The packet carries the same number the local API saw, so bands rendered before the
        // change can be told from those after it.
        QCOMPARE(slaves[0]->last(15).value("rt_frame_id").toUInt(), before + 1);
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(22), 1, timeout);

        orvRT_settings s{};
        s.brightness = 2.0f;
        QVERIFY(api.set_realtime_settings(&s, int(ORV_RT_SET_DISPLAY), 0));
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(4), 1, timeout);
        const QVariantMap settings = slaves[0]->last(4);
        // Settings travel without a frame number, unlike the changes above, and so does the pause
        // further down.
        QVERIFY(!settings.contains("rt_frame_id"));
        orvRT_settings back{};
        QVERIFY(rtwire::decodeSettings(settings.value("settings").toByteArray(), &back));
        QCOMPARE(back.brightness, 2.0f);
        QCOMPARE(settings.value("flags").toByteArray(), rtwire::encodeWord(int(ORV_RT_SET_DISPLAY)));

        api.pause(true, false);
        QVERIFY(api.is_paused());
        QTRY_COMPARE_WITH_TIMEOUT(slaves[0]->count(7), 1, timeout);
        QVERIFY(!slaves[0]->last(7).contains("rt_frame_id"));
        // The test slave has sent no band, so there is no frame to hand out.
        QCOMPARE(api.get_float_frame(false), nullptr);
        QCOMPARE(api.get_display_frame(true), nullptr);
        QCOMPARE(local->cleanup(), ORV_OK);
    }
};

// Supplies main() with the application object whose event loop the sockets need. The moc file is
// included after the class because Q_OBJECT stands in a source file.
QTEST_MAIN(TestRTNetwork)
#include "test_rt_network.moc"

// orvSocket on the loopback interface: partial reads, a peer that has gone, connect and
// accept time-outs, host texts with a port. Timing comes from the object's own time-outs.
#include <QtTest>

#include "engine/orvSocket.h"

#include <orv/orvrender.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Warnings, errors and criticals land in one list, so a test that finds the list empty has ruled
// out all three. The other levels, fatal included, are dropped.
struct Recorder : orvMessages {
    QStringList warnings;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* t) override { warnings << QString::fromUtf8(t); }
    void error(const char* t) override { warnings << QString::fromUtf8(t); }
    void critical(const char* t) override { warnings << QString::fromUtf8(t); }
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// A free loopback port with a listener on it.
int listen_somewhere(orvSocket& server)
{
    // The process id spreads test processes over starting ports 20000 to 39999: id 123456 gives
    // 23456, and the loop then tries up to 23955. The highest port it can reach is 40498, well
    // inside the valid range.
    const int base = 20000 + static_cast<int>(getpid() % 20000);
    for (int port = base; port < base + 500; ++port)
        if (server.listen_to(port, false, orvSocket::live_link_address)) return port;
    // Callers must check for a port above 0 before connecting.
    return -1;
}

}  // namespace

class TestSocket : public QObject {
    Q_OBJECT
private slots:
    // Runs before each data row, so a row sees only its own messages although log_ lives as long
    // as the test object.
    void init()
    {
        orv_register_messages_class(&log_);
        log_.warnings.clear();
    }
    void cleanup() { orv_register_messages_class(nullptr); }

    void a_peer_that_closes_early_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("result");
        // A short read is no error: read_n hands back the count that arrived before the stream
        // ended. Only an end with no byte at all gives -1.
        QTest::newRow("10 of 64") << 10 << 10;
        QTest::newRow("nothing") << 0 << -1;
    }
    void a_peer_that_closes_early()
    {
        QFETCH(int, sent);
        QFETCH(int, result);
        orvSocket server, client;
        const int port = listen_somewhere(server);
        QVERIFY(port > 0);
        // One thread can play both ends because the kernel completes a connection to a listening
        // socket by itself; accept_connection picks it up afterwards.
        QVERIFY(client.connect_to("127.0.0.1", port));
        QVERIFY(server.accept_connection(false, 2000));
        const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        if (sent) QCOMPARE(client.write_n(data, sent), sent);
        // Closing before the read puts the end of the stream right behind the data, so read_n asks
        // for 64 bytes and cannot get them.
        client.close(false);
        char buffer[64] = {};
        QCOMPARE(server.read_n(buffer, 64), result);
        if (sent) QCOMPARE(buffer[9], char(10));
        server.close(false);
        QVERIFY(log_.warnings.isEmpty());
    }

    // The peer is a plain socket so that it can either close in order (the next sends meet a
    // broken pipe) or abort with a reset (linger 0).
    void writing_to_a_peer_that_has_gone_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("lost_warning");
        // After an orderly close the first data sent is answered with a reset, and later sends
        // fail with a broken pipe: -2, without the warning. An abort reaches the client as a
        // connection reset: -1, with the warning.
        QTest::newRow("closed: broken pipe") << false << -2 << false;
        QTest::newRow("reset") << true << -1 << true;
    }
    void writing_to_a_peer_that_has_gone()
    {
        QFETCH(bool, reset);
        QFETCH(int, result);
        QFETCH(bool, lost_warning);
        const int peer_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(peer_listener >= 0);
        // The port stays 0, so bind lets the system choose a free one; getsockname then writes the
        // chosen port back into the same structure for connect_to.
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof where;
        QCOMPARE(::bind(peer_listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        QCOMPARE(::listen(peer_listener, 1), 0);
        QCOMPARE(::getsockname(peer_listener, reinterpret_cast<sockaddr*>(&where), &length), 0);
        orvSocket client;
        QVERIFY(client.connect_to("127.0.0.1", ntohs(where.sin_port)));
        const int peer = ::accept(peer_listener, nullptr, nullptr);
        ::close(peer_listener);
        QVERIFY(peer >= 0);
        if (reset) {
            // Linger switched on with a time of 0 makes close send a reset instead of the normal
            // end of stream.
            const linger abort_now{1, 0};
            QCOMPARE(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now), 0);
        }
        ::close(peer);
        // The first writes may still be buffered before the peer's answer ends the stream.
        // Without MSG_NOSIGNAL this would kill the test with SIGPIPE.
        QByteArray block(65536, 'x');
        // Starting at 0 lets the loop run at least once. It ends at the first negative result; if
        // none comes within 10 seconds, got stays at 0 or above and the comparison below fails.
        int got = 0;
        QElapsedTimer clock;
        clock.start();
        while (got >= 0 && clock.elapsed() < 10000) got = client.write_n(block.constData(), block.size());
        QCOMPARE(got, result);
        bool lost = false;
        // Only the start of the text is compared, and other warnings do not count either way.
        for (const QString& w : log_.warnings) lost = lost || w.startsWith("Remote connection is lost (reset)?");
        QCOMPARE(lost, lost_warning);
        client.close(false);
    }

    void connecting_to_a_closed_port_fails_quickly_and_quietly()
    {
        orvSocket probe;
        // Listening first and then closing yields a port number that was free a moment ago, which
        // a fixed number could not promise.
        const int port = listen_somewhere(probe);
        QVERIFY(port > 0);
        probe.close(false);  // nothing listens there now
        orvSocket client;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!client.connect_to("127.0.0.1", port));
        QVERIFY2(clock.elapsed() < 1500, "connect_to waits at most 500 ms");
        QVERIFY(log_.warnings.isEmpty());
    }

    void accept_times_out_and_keeps_listening()
    {
        orvSocket server;
        const int port = listen_somewhere(server);
        QVERIFY(port > 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!server.accept_connection(true, 2000));
        const qint64 waited = clock.elapsed();
        // The lower bound shows that the call really waited for about the 2000 ms asked; the wide
        // upper bound leaves room for a loaded machine.
        QVERIFY2(waited >= 1900 && waited < 6000, qPrintable(QString::number(waited)));
        QVERIFY(log_.warnings.isEmpty());
        // The listener is still there for the next round.
        orvSocket client;
        QVERIFY(client.connect_to("127.0.0.1", port));
        // Succeeds only if the time-out above left the listening socket open, since listen_to is
        // not called again.
        QVERIFY(server.accept_connection(true, 2000));
        QCOMPARE(client.write_n("ping", 4), 4);
        char got[4];
        QCOMPARE(server.read_n(got, 4), 4);
        // The four bytes carry no terminating zero, so the length is given explicitly.
        QCOMPARE(QByteArray(got, 4), QByteArray("ping"));
        client.close(false);
        server.close(false);
    }

    void a_port_in_the_host_text_wins_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("use_port_argument");
        QTest::newRow("colon") << "127.0.0.1:%1" << false;
        QTest::newRow("leading blanks") << "   127.0.0.1:%1" << false;
        // This text has no %1, so arg() leaves it unchanged and the port can reach connect_to only
        // through its argument.
        QTest::newRow("no colon") << "127.0.0.1" << true;
        QTest::newRow("name") << "localhost:%1" << false;
    }
    void a_port_in_the_host_text_wins()
    {
        QFETCH(QString, host);
        QFETCH(bool, use_port_argument);
        orvSocket server, client;
        const int port = listen_somewhere(server);
        QVERIFY(port > 0);
        const QByteArray text = host.arg(port).toUtf8();
        // Where the text names the port, the argument is a decoy of 1: the server is reached only
        // if the port in the text wins.
        QVERIFY(client.connect_to(text.constData(), use_port_argument ? port : 1));
        QVERIFY(server.accept_connection(false, 2000));
        client.close(false);
        server.close(false);
    }

    void a_busy_port_without_reuse_fails_quietly()
    {
        orvSocket first, second;
        const int port = listen_somewhere(first);
        QVERIFY(port > 0);
        // The first socket still holds the port. listen_somewhere relies on this quiet failure, as
        // it may step over several busy ports before a test checks that nothing was logged.
        QVERIFY(!second.listen_to(port, false, orvSocket::live_link_address));
        QVERIFY(log_.warnings.isEmpty());
        // Stands after the check for warnings, so whatever a bad address logs is not judged; only
        // the failure is.
        QVERIFY(!second.listen_to(port, true, "not an address"));
        first.close(false);
    }

private:
    Recorder log_;
};

QTEST_APPLESS_MAIN(TestSocket)
#include "test_socket.moc"

// orvSocket on the loopback interface: partial reads, a peer that has gone, connect and
// accept time-outs, host texts with a port. Timing comes from the object's own time-outs.
#include <QtTest>

#include "engine/orvSocket.h"

#include <orv/orvrender.h>

#include <unistd.h>

namespace {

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
    const int base = 20000 + static_cast<int>(getpid() % 20000);
    for (int port = base; port < base + 500; ++port)
        if (server.listen_to(port, false, orvSocket::live_link_address)) return port;
    return -1;
}

}  // namespace

class TestSocket : public QObject {
    Q_OBJECT
private slots:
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
        QVERIFY(client.connect_to("127.0.0.1", port));
        QVERIFY(server.accept_connection(false, 2000));
        const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        if (sent) QCOMPARE(client.write_n(data, sent), sent);
        client.close(false);
        char buffer[64] = {};
        QCOMPARE(server.read_n(buffer, 64), result);
        if (sent) QCOMPARE(buffer[9], char(10));
        server.close(false);
        QVERIFY(log_.warnings.isEmpty());
    }

    void writing_to_a_peer_that_has_gone_gives_minus_two()
    {
        orvSocket server, client;
        const int port = listen_somewhere(server);
        QVERIFY(port > 0);
        QVERIFY(client.connect_to("127.0.0.1", port));
        QVERIFY(server.accept_connection(false, 2000));
        server.close(false);
        // The first writes may still be buffered; the peer's reset then ends the stream.
        // Without MSG_NOSIGNAL this would kill the test with SIGPIPE.
        QByteArray block(65536, 'x');
        int result = 0;
        QElapsedTimer clock;
        clock.start();
        while (result >= 0 && clock.elapsed() < 10000) result = client.write_n(block.constData(), block.size());
        QCOMPARE(result, -2);
        client.close(false);
    }

    void connecting_to_a_closed_port_fails_quickly_and_quietly()
    {
        orvSocket probe;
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
        QVERIFY2(waited >= 1900 && waited < 6000, qPrintable(QString::number(waited)));
        QVERIFY(log_.warnings.isEmpty());
        // The listener is still there for the next round.
        orvSocket client;
        QVERIFY(client.connect_to("127.0.0.1", port));
        QVERIFY(server.accept_connection(true, 2000));
        QCOMPARE(client.write_n("ping", 4), 4);
        char got[4];
        QCOMPARE(server.read_n(got, 4), 4);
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
        QVERIFY(!second.listen_to(port, false, orvSocket::live_link_address));
        QVERIFY(log_.warnings.isEmpty());
        QVERIFY(!second.listen_to(port, true, "not an address"));
        first.close(false);
    }

private:
    Recorder log_;
};

QTEST_APPLESS_MAIN(TestSocket)
#include "test_socket.moc"

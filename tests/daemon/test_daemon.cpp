// The daemon program over real loopback sockets: which instance records it keeps and lists,
// how it writes them back, and a client that asks without reading; and its record reader.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "PDaemonRecord.h"
#include "import/PDaemonProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const int wait = int(30000 * PRISMEL_TEST_TIME_SCALE);

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray recordXml(const QString &title, qint64 pid, int queryPort, int liveLinkPort = -1)
{
    PDaemonRecord record;
    record.title = title;
    record.versionMajor = 4;
    record.versionMinor = 3;
    record.versionBuild = 18;
    record.processId = pid;
    record.queryPort = queryPort;
    record.liveLinkPort = liveLinkPort;
    return record.xml();
}

QByteArray framed(const QByteArray &xml)
{
    return QByteArray(PDaemonProtocol::recordMagic) + littleEndian32(quint32(xml.size())) + xml;
}

// A resident set in kB from /proc, or -1.
qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return -1;
}

} // namespace

class TestDaemon : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QProcess daemon;
    // A pipe whose write end the daemon inherits, as a "prismel ... | cat" hands its pipe on.
    int inherited[2] = {-1, -1};
    quint16 daemonPort = 0;

    QByteArray list()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, daemonPort);
        if (!socket.waitForConnected(wait))
            return "no connection";
        socket.write("LIST");
        QByteArray all;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < wait) {
            all += socket.readAll();
            if (all.size() >= 4) {
                const quint32 length = quint32(quint8(all[0])) | quint32(quint8(all[1])) << 8
                                       | quint32(quint8(all[2])) << 16 | quint32(quint8(all[3])) << 24;
                if (all.size() >= qsizetype(4 + length))
                    return all.mid(4, length);
            }
            socket.waitForReadyRead(100);
        }
        return "no answer";
    }

    // Connects as an instance and shakes hands; null when the daemon does not answer.
    std::unique_ptr<QTcpSocket> instance()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, daemonPort);
        if (!socket->waitForConnected(wait))
            return nullptr;
        socket->write(PDaemonProtocol::handshake);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (answer.size() < PDaemonProtocol::answerLength && timer.elapsed() < wait) {
            socket->waitForReadyRead(100);
            answer += socket->readAll();
        }
        if (answer != QByteArray(PDaemonProtocol::handshake) + PDaemonProtocol::answerSuffix)
            return nullptr;
        return socket;
    }

    static bool droppedByDaemon(QTcpSocket &socket, int waitMs = wait)
    {
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < waitMs)
            socket.waitForDisconnected(100);
        return socket.state() != QAbstractSocket::ConnectedState;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        daemonPort = probe.serverPort();
        probe.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon")).setValue(QStringLiteral("daemon port"), daemonPort);
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon")).sync();
        daemon.setProgram(QStringLiteral(DAEMON_PROGRAM));
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer holds freed memory back (up to 256 MB) to catch its use: without that
        // the daemon's resident size is its own. A flood arriving in small pieces on a loaded
        // machine frees many answers, and held back they came to 180 MB.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=0"));
        daemon.setProcessEnvironment(environment);
#endif
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QVERIFY(::pipe(inherited) == 0);
        daemon.start();
        ::close(inherited[1]);
        QVERIFY(daemon.waitForStarted(wait));
        QTRY_VERIFY_WITH_TIMEOUT(list().startsWith("<instances>"), wait);
    }

    void cleanupTestCase()
    {
        daemon.terminate();
        if (!daemon.waitForFinished(wait))
            daemon.kill();
        daemon.waitForFinished(wait);
        // Ended by its signal, as before it let go of its starter.
        QCOMPARE(daemon.state(), QProcess::NotRunning);
        ::close(inherited[0]);
    }

    // The running daemon holds nothing its starter gave it: the inherited pipe has reached its
    // end, standard input is /dev/null, standard output and error are its own log, and no
    // pipe of QProcess's is held either.
    void daemonLetsGoOfItsStarter()
    {
        QCOMPARE(daemon.state(), QProcess::Running);
        pollfd end{inherited[0], POLLIN, 0};
        QCOMPARE(::poll(&end, 1, wait), 1);
        char byte;
        QCOMPARE(::read(inherited[0], &byte, 1), ssize_t(0));
        const QString fds = QStringLiteral("/proc/%1/fd/").arg(daemon.processId());
        const QString log = home.filePath(QStringLiteral("data/Orvane/Prismel Daemon/prismel_daemon.log"));
        QCOMPARE(QFile::symLinkTarget(fds + QStringLiteral("0")), QStringLiteral("/dev/null"));
        QCOMPARE(QFile::symLinkTarget(fds + QStringLiteral("1")), log);
        QCOMPARE(QFile::symLinkTarget(fds + QStringLiteral("2")), log);
        QFile text(log);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().contains("prismel_daemon: started"));
        for (const QString &name : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(!QFile::symLinkTarget(fds + name).contains(QLatin1String("pipe:")), qPrintable(name));
    }

    // The reader takes one well-formed element with a process and a query port, nothing else.
    void recordReader_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("read");
        const QByteArray good = recordXml(QStringLiteral("Scene"), 42, 5000, 3141);
        QTest::newRow("as the program writes it") << good << true;
        QTest::newRow("carriage return in the title")
            << QByteArray(good).replace("<title>Scene</title>", "<title>Two&#13;lines</title>") << true;
        QTest::newRow("unknown field") << QByteArray(good).replace("</prismel_instance>", "<colour>red</colour></prismel_instance>") << true;
        QTest::newRow("second element behind")
            << good + "<prismel_instance><process_id>7</process_id><query_port>1</query_port></prismel_instance>" << false;
        QTest::newRow("markup inside a field") << QByteArray(good).replace("<title>Scene</title>", "<title>S<b>x</b></title>") << false;
        QTest::newRow("cut short") << good.left(good.size() - 5) << false;
        QTest::newRow("other element") << QByteArray("<instances/>") << false;
        QTest::newRow("no process") << QByteArray("<prismel_instance><query_port>5000</query_port></prismel_instance>") << false;
        QTest::newRow("process 0") << recordXml(QStringLiteral("x"), 0, 5000) << false;
        QTest::newRow("query port 0") << recordXml(QStringLiteral("x"), 42, 0) << false;
        QTest::newRow("query port too large") << recordXml(QStringLiteral("x"), 42, 70000) << false;
        QTest::newRow("live link port not a number")
            << QByteArray(good).replace("<livelink_port>3141<", "<livelink_port>31x1<") << false;
        QTest::newRow("not XML") << QByteArray("\x01\x02 hello") << false;
    }
    void recordReader()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, read);
        PDaemonRecord record;
        QString error;
        QCOMPARE(PDaemonRecord::parse(xml, record, &error), read);
        QCOMPARE(error.isEmpty(), read);
        if (!read)
            return;
        // Written back, it reads as the same record.
        PDaemonRecord again;
        QVERIFY(PDaemonRecord::parse(record.xml(), again));
        QVERIFY(again == record);
    }

    // The test is the instance: a record naming this process and a port it listens on is
    // listed, its title escaped; it stops being listed when the port is let go, and a newer
    // record replaces it.
    void recordIsListedWhileItsProcessHoldsThePort()
    {
        QTcpServer query;
        QVERIFY(query.listen(QHostAddress::LocalHost, 0));
        auto socket = instance();
        QVERIFY(socket);
        const QString title = QStringLiteral("Chair <v2> & co");
        socket->write(framed(recordXml(title, QCoreApplication::applicationPid(), query.serverPort())));
        const QByteArray escaped = "<title>Chair &lt;v2&gt; &amp; co</title>";
        QTRY_VERIFY_WITH_TIMEOUT(list().contains(escaped), wait);
        const QByteArray all = list();
        QVERIFY2(all.startsWith("<instances><prismel_instance>") && all.endsWith("</prismel_instance></instances>"),
                 all.constData());
        QVERIFY(all.contains("<query_port>" + QByteArray::number(query.serverPort()) + "</query_port>"));

        query.close();
        QTRY_VERIFY_WITH_TIMEOUT(!list().contains(escaped), wait);
        QVERIFY(query.listen(QHostAddress::LocalHost, 0));
        socket->write(framed(recordXml(QStringLiteral("Newer"), QCoreApplication::applicationPid(), query.serverPort())));
        QTRY_VERIFY_WITH_TIMEOUT(list().contains("<title>Newer</title>"), wait);
        // A live-link port the process does not hold hides it as well.
        socket->write(framed(recordXml(QStringLiteral("Newer"), QCoreApplication::applicationPid(), query.serverPort(),
                                       daemonPort == 65535 ? 65534 : daemonPort + 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!list().contains("<title>Newer</title>"), wait);
        socket->close();
    }

    // Records that are not what they say drop their sender and are never listed.
    void falseRecordDropsItsSender_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const qint64 self = QCoreApplication::applicationPid();
        QTest::newRow("injected second instance")
            << framed("<prismel_instance><title>x</title><process_id>" + QByteArray::number(self)
                      + "</process_id><query_port>1</query_port></prismel_instance><prismel_instance><title>Spoof</title>"
                        "<process_id>1</process_id><query_port>1</query_port></prismel_instance>");
        QTest::newRow("another process's id") << framed(recordXml(QStringLiteral("Spoof"), 1, 1));
        QTest::newRow("the daemon's own id") << framed(recordXml(QStringLiteral("Spoof"), 0, 1));
        QTest::newRow("not XML") << framed("Spoof <<<");
        QTest::newRow("wrong magic") << QByteArray("XXXXX") + littleEndian32(4) + "Spoo";
        QTest::newRow("too long") << QByteArray(PDaemonProtocol::recordMagic) + littleEndian32(1 << 20);
    }
    void falseRecordDropsItsSender()
    {
        QFETCH(QByteArray, bytes);
        if (QTest::currentDataTag() == QByteArray("the daemon's own id"))
            bytes = framed(recordXml(QStringLiteral("Spoof"), daemon.processId(), daemonPort));
        auto socket = instance();
        QVERIFY(socket);
        socket->write(bytes);
        QVERIFY(droppedByDaemon(*socket));
        QVERIFY(!list().contains("Spoof"));
    }

    // 20,000 requests never read: the daemon drops the client instead of queueing its
    // replies, stays small and answers the next client.
    void clientThatDoesNotReadIsDropped()
    {
        QTcpServer query;
        QVERIFY(query.listen(QHostAddress::LocalHost, 0));
        auto registered = instance();
        QVERIFY(registered);
        // Large replies: the system's socket buffers fill after a few hundred of them.
        registered->write(framed(recordXml(QString(30000, QLatin1Char('t')), QCoreApplication::applicationPid(),
                                           query.serverPort())));
        QTRY_VERIFY_WITH_TIMEOUT(list().contains("<title>tttt"), wait);

        QTcpSocket flood;
        flood.connectToHost(QHostAddress::LocalHost, daemonPort);
        QVERIFY(flood.waitForConnected(wait));
        // Only written, never read: the replies pile up at the daemon.
        flood.setReadBufferSize(1);
        const QByteArray requests = QByteArray("LIST").repeated(20000);
        flood.write(requests);
        QVERIFY(droppedByDaemon(flood, 4 * wait));
        const qint64 resident = residentKb(daemon.processId());
        QVERIFY2(resident > 0 && resident < 100 * 1024, qPrintable(QString::number(resident)));
        QVERIFY(list().contains("<title>tttt"));
    }
};

QTEST_GUILESS_MAIN(TestDaemon)
#include "test_daemon.moc"

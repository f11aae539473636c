// Our queue program's real-time jobs, spoken to over its pipe as the program would: jobs it
// must refuse, a master address that makes no sense, slaves that cannot start or connect,
// and the scene and textures copied for each slave. The slave program here is a script that
// records its arguments and prints what a slave prints, so no render runs.
#include "queue/LocalConnection.h"
#include "queue/LocalSocket.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Upper limit in milliseconds for a single wait, stretched by the build's time scale.
// QTest::qWaitFor() returns as soon as its condition holds, so the full 30 seconds pass when
// something has gone wrong.
constexpr int waitMs = 30000 * PRISMEL_TEST_TIME_SCALE;

// A copy of what a packet carried, taken while its signal is handled, so the tests can look at it
// later without holding the packet. Type 0 means that nothing was received.
struct Received
{
    int type = 0;
    QMap<QString, QVariant> values;
};

// Fails on a short write as well as on a file that can't be opened. With executable set, the owner
// gets read, write and execute rights, which the queue process needs to run the script.
bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing comes before the rights are set: it flushes the buffered bytes, and the system may
    // refuse to run a script or program that is still open for writing.
    file.close();
    return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

// Plays the program's side of the pipe. 27 offers a job and 28 answers it; 43 asks for the
// master's address and 44 gives it; 45 says the slaves are connected, 48 carries an error, 46 asks
// for the end and 47 confirms it.
class TestQueueRealtimeJobs : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<QProcess> queue;
    // Belongs to the process in queue: startQueue() makes both, and stopQueue() drops the link
    // first.
    std::unique_ptr<LocalConnection> link;
    // Filled by the handler that startQueue() connects, in order of arrival, and emptied by init()
    // before each test row.
    QList<Received> received;
    QString pipe, scene, texture;

    // The queue with a slave program of the test's choosing.
    bool startQueue(const QString &slaveProgram, int slaveTimeoutSeconds = 60)
    {
        // The new process gets the same pipe name and data folder, so an earlier one has to be
        // gone first.
        stopQueue();
        queue = std::make_unique<QProcess>();
        queue->setProcessChannelMode(QProcess::ForwardedChannels);
        queue->start(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel_network_queue"),
                     {"--pipe", pipe, "--clusters", folder.filePath("clusters.json"), "--data", folder.filePath("data"),
                      "--slave", slaveProgram, "--slave-timeout", QString::number(slaveTimeoutSeconds)});
        if (!queue->waitForStarted(waitMs))
            return false;
        link = std::make_unique<LocalConnection>();
        // Connected before the link is opened, so that no early packet is missed.
        connect(link.get(), &LocalConnection::xmlPacket, this,
                [this](LocalConnection *, const XMLPacket *p) { received << Received{p->type, p->values}; });
        // The queue listens a moment after it started.
        if (!QTest::qWaitFor(
                [&] {
                    // A fresh socket for each attempt, dropped when the attempt ends. The real
                    // link is opened once a probe has got through, so it doesn't meet a pipe
                    // nobody listens on yet.
                    QLocalSocket probe;
                    probe.connectToServer(LocalSocket::localServerName(pipe));
                    return probe.waitForConnected(100);
                },
                waitMs))
            return false;
        link->connectToServer(pipe, false);
        return QTest::qWaitFor([&] { return link->state() == LocalConnection::Connected; }, waitMs);
    }

    // Can be called with nothing running, as the first startQueue() does. A process that outlasts
    // the wait after terminate() is killed by the QProcess destructor.
    void stopQueue()
    {
        link.reset();
        if (queue && queue->state() != QProcess::NotRunning) {
            queue->terminate();
            queue->waitForFinished(waitMs);
        }
        queue.reset();
    }

    // The packet is handed over to sendXMLPacket() and not touched here afterwards.
    void send(int type, const QMap<QString, QVariant> &values = {})
    {
        auto *packet = new XMLPacket(type);
        for (auto i = values.cbegin(); i != values.cend(); ++i)
            (*packet)[i.key()] = i.value();
        link->sendXMLPacket(packet);
    }

    // Sends a list of one job, since a second real-time job in the same packet gets the whole
    // packet refused.
    void sendJob(const QString &cluster, const QString &file, const QStringList &textures = {})
    {
        QueueJobExtended job;
        job.realtime = true;
        job.cluster = cluster;
        job.file = file;
        job.textures = textures;
        send(27, {{"jobs", QVariantList{QVariant::fromValue(job)}}, {"extendedJob", true}});
    }

    // The event loop runs during the wait, which is what lets packets arrive. A packet received
    // earlier in the same row counts too, so this can't be used to wait for a second one of the
    // same type.
    bool waitFor(int type)
    {
        return QTest::qWaitFor(
            [&] {
                for (const Received &r : received)
                    if (r.type == type)
                        return true;
                return false;
            },
            waitMs);
    }

    // The oldest packet of that type. Without one, the result has type 0 and no values, so
    // !first(45).type reads as "no 45 came".
    Received first(int type) const
    {
        for (const Received &r : received)
            if (r.type == type)
                return r;
        return {};
    }

    QString recorder() const { return folder.filePath("slave"); }
    // One line for each slave script that ran: its arguments, " token ", the token from standard
    // input, " | " and the names in its folder. A missing file gives an empty list, which the
    // tests take as "no slave was started".
    QStringList recordedRuns() const
    {
        QFile file(folder.filePath("runs.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        // Needed before a QueueJobExtended travels inside a QVariant.
        registerQueueJobTypes();
        QVERIFY(folder.isValid());
        pipe = folder.filePath("pipe");
        scene = folder.filePath("session.bip");
        texture = folder.filePath("wood.png");
        QVERIFY(writeFile(scene, "scene"));
        QVERIFY(writeFile(texture, "texture"));
        // The core counts of "pair" differ so that the thread counts can be told apart in the
        // recorded lines.
        QVERIFY(writeFile(folder.filePath("clusters.json"),
                          R"({"clusters": [{"name": "pair", "slaves": [{"cores": 2}, {"cores": 3}]},
                                          {"name": "empty", "slaves": []}]})"));
        // A slave that records its arguments and the files in its folder, says it connected
        // and then waits until it is stopped.
        QVERIFY(writeFile(recorder(),
                          "#!/bin/sh\n"
                          "folder=\"\"; prev=\"\"\n"
                          "for a in \"$@\"; do [ \"$prev\" = --folder ] && folder=\"$a\"; prev=\"$a\"; done\n"
                          "read token\n"
                          "echo \"$* token $token | $(ls \"$folder\" | tr '\\n' ' ')\" >> '" +
                              QFile::encodeName(folder.filePath("runs.txt")) +
                              "'\n"
                              "echo connected\n"
                              "exec sleep 600\n",
                          true));
    }

    // Without this, waitFor(28) in one row would be satisfied by the answer to the row before.
    void init() { received.clear(); }
    void cleanupTestCase() { stopQueue(); }

    // refusedJobs() replaces the words SCENE and FOLDER with the real paths in the temporary
    // folder.
    void refusedJobs_data()
    {
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown cluster") << "nowhere" << "SCENE" << "there is no cluster \"nowhere\"";
        QTest::newRow("cluster without slaves") << "empty" << "SCENE" << "the cluster \"empty\" has no slaves";
        QTest::newRow("missing scene") << "pair" << "/nonexistent/scene.bip"
                                       << "the job file \"/nonexistent/scene.bip\" does not exist";
        QTest::newRow("a folder as scene") << "pair" << "FOLDER" << "does not exist";
    }
    void refusedJobs()
    {
        QFETCH(QString, cluster);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // Started by the first row and kept. The tests from here to
        // slavesStartInTheirFoldersAndStop() share this process and link without starting their
        // own, so this one has to run before them.
        if (!queue)
            QVERIFY(startQueue(recorder()));
        if (file == "SCENE")
            file = scene;
        else if (file == "FOLDER")
            file = folder.path();
        sendJob(cluster, file);
        QVERIFY(waitFor(28));
        QCOMPARE(first(28).values.value("accepted").toBool(), false);
        // A part of the reason is enough, because the folder row can't name its temporary path.
        QVERIFY2(first(28).values.value("reason").toString().contains(reason),
                 qPrintable(first(28).values.value("reason").toString()));
        QVERIFY(recordedRuns().isEmpty());
    }

    void twoRealtimeJobsInOnePacketRefused()
    {
        QueueJobExtended job;
        job.realtime = true;
        job.cluster = "pair";
        job.file = scene;
        // The same job on its own is accepted in badMasterAddress(), so it is the count of two
        // that gets this packet refused.
        send(27, {{"jobs", QVariantList{QVariant::fromValue(job), QVariant::fromValue(job)}}, {"extendedJob", true}});
        QVERIFY(waitFor(28));
        QCOMPARE(first(28).values.value("accepted").toBool(), false);
    }

    void badMasterAddress_data()
    {
        QTest::addColumn<QVariant>("port");
        QTest::addColumn<QVariant>("token");
        QTest::newRow("port 0") << QVariant(0) << QVariant("12345");
        QTest::newRow("negative port") << QVariant(-5) << QVariant("12345");
        // Beyond the 16 bits of a port. Cut down to 16 bits it would become 70000 - 65536 = 4464
        // and look usable, so the range has to be checked before any narrowing.
        QTest::newRow("port too large") << QVariant(70000) << QVariant("12345");
        QTest::newRow("port as text") << QVariant("many") << QVariant("12345");
        QTest::newRow("token not a number") << QVariant(4000) << QVariant("12x45");
        // An invalid QVariant makes badMasterAddress() leave the key out of the packet altogether.
        QTest::newRow("no token") << QVariant(4000) << QVariant();
    }
    void badMasterAddress()
    {
        QFETCH(QVariant, port);
        QFETCH(QVariant, token);
        sendJob("pair", scene);
        // The address is sent once the queue has asked for it. The answer 28 is read right after
        // this wait, so it has to come before 43. Each row offers a new job on the same link, so
        // the error must also have freed the queue for the next one.
        QVERIFY(waitFor(43));
        QCOMPARE(first(28).values.value("accepted").toBool(), true);
        QMap<QString, QVariant> values{{"host", "192.0.2.7"}, {"port", port}};
        if (token.isValid())
            values.insert("token", token);
        send(44, values);
        QVERIFY(waitFor(48));
        QCOMPARE(first(48).values.value("error").toString(),
                 QString("The session master sent no usable port and token"));
        QVERIFY(recordedRuns().isEmpty());
        QVERIFY(!first(45).type);
    }

    void slavesStartInTheirFoldersAndStop()
    {
        // This file is not created; the job must still run, with the texture left out.
        const QString missing = folder.filePath("missing.png");
        sendJob("pair", scene, {texture, missing});
        QVERIFY(waitFor(43));
        // The token is 2^64 - 1, the largest unsigned 64-bit number. It travels as text and would
        // not survive a signed integer or a double on the way.
        send(44, {{"host", "192.0.2.7"}, {"port", 4567}, {"token", "18446744073709551615"}});
        QVERIFY(waitFor(45));
        // The script writes its line before it prints "connected", so the lines are there when 45
        // arrives.
        const QStringList runs = recordedRuns();
        QCOMPARE(runs.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString run = runs.at(i);
            // Slaves on this machine reach the master at the loopback address and its port; the
            // token comes on their standard input, never on the command line.
            QVERIFY2(run.contains("--host 127.0.0.1 --port 4567 "), qPrintable(run));
            QVERIFY2(run.contains(" token 18446744073709551615 |"), qPrintable(run));
            // The part before " token " is the script's argument list.
            QVERIFY2(!run.section(" token ", 0, 0).contains("18446744073709551615"), qPrintable(run));
            // The two scripts append in whichever order they get there, so the line number doesn't
            // tell which slave wrote it.
            QVERIFY2(run.contains(QString("--threads %1").arg(i == 0 ? 2 : 3)) ||
                         run.contains(QString("--threads %1").arg(i == 0 ? 3 : 2)),
                     qPrintable(run));
            // The scene and the texture that exists, nothing else.
            QVERIFY2(run.endsWith("| session.bip wood.png "), qPrintable(run));
        }
        const QString realtime = folder.filePath("data/realtime");
        // One folder for the whole job, and none left from the jobs that badMasterAddress() ended.
        QCOMPARE(QDir(realtime).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        send(46);
        QVERIFY(waitFor(47));
        // The slaves are stopped and their folders go.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(realtime).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), waitMs);
        // Leaves recordedRuns() empty again for whatever runs next.
        QFile::remove(folder.filePath("runs.txt"));
    }

    void slaveProgramMissing()
    {
        // Replaces the running queue. The job is still accepted, as the slave program is first
        // needed when 44 brings the address.
        QVERIFY(startQueue(folder.filePath("no-such-slave")));
        sendJob("pair", scene);
        QVERIFY(waitFor(43));
        send(44, {{"host", "192.0.2.7"}, {"port", 4567}, {"token", "1"}});
        QVERIFY(waitFor(48));
        QVERIFY2(first(48).values.value("error").toString().startsWith("A render slave could not be started"),
                 qPrintable(first(48).values.value("error").toString()));
        QVERIFY(!first(45).type);
    }

    void slavesThatNeverConnect()
    {
        const QString silent = folder.filePath("silent");
        QVERIFY(writeFile(silent, "#!/bin/sh\nexec sleep 600\n", true));
        // This slave runs but prints nothing, so the queue has to give up by its own timeout, here
        // 1 second in place of the default 60.
        QVERIFY(startQueue(silent, 1));
        sendJob("pair", scene);
        QVERIFY(waitFor(43));
        send(44, {{"host", "192.0.2.7"}, {"port", 4567}, {"token", "1"}});
        QVERIFY(waitFor(48));
        QCOMPARE(first(48).values.value("error").toString(),
                 QString("The render slaves did not connect to the session master"));
        QVERIFY(!first(45).type);
    }
};

// QTEST_MAIN provides the application object and event loop that the waits need. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestQueueRealtimeJobs)
#include "test_queue_realtime_jobs.moc"

// Our network queue program, run as a separate process on a pipe of its own: login and
// cluster answers (the cores this machine has, shared by the slaves it starts), a job accepted and rendered by the program's windowless render, jobs it
// refuses and says why, and jobs waiting from an earlier run.
#include "../render/command_line_fixture.h"

#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"

#include <QSignalSpy>
#include <QThread>

#include <memory>

namespace {
// Both limits are upper bounds in milliseconds. The waits return as soon as their condition holds,
// so a larger PRISMEL_TEST_TIME_SCALE costs time only where something fails to happen.
constexpr int waitMs = 20000 * PRISMEL_TEST_TIME_SCALE;
constexpr int renderMs = 180000 * PRISMEL_TEST_TIME_SCALE;
}

// Each test starts its own queue process and talks to it through one LocalConnection; cleanup()
// ends both. The home folder is prepared once for the whole class, so files written there, the
// queue's data folder included, carry over from one test to the next.
class TestNetworkQueue : public CommandLineFixture
{
    Q_OBJECT
    std::unique_ptr<QProcess> queue;
    // Standard error of the current queue process, emptied by startQueue(). It tells when the
    // queue is ready, when a render is done, and what to print when a check fails.
    QByteArray queueLog;
    std::unique_ptr<LocalConnection> connection;
    // Type and values of each packet received since connectToQueue(), in order of arrival. They
    // are copied out in the signal handler, so ask() can return them without holding on to the
    // packet.
    QList<QPair<int, QVariantMap>> replies;

    QString pipe() const { return home.filePath("pipe"); }

    // Returns true only once the process has logged that it listens. After false the QProcess
    // object stays in the queue member, which lets damagedQueueFileIsKept() read its exit code.
    bool startQueue(const QStringList &extra = {})
    {
        queueLog.clear();
        queue = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. The variables after it point home, data,
        // settings and resources into the test folder, so the account's own files stay out of the
        // result.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("PRISMEL4", home.filePath("resources"));
        queue->setProcessEnvironment(environment);
        queue->setWorkingDirectory(home.path());
        // Connected before start(), so the first log lines are collected too.
        connect(queue.get(), &QProcess::readyReadStandardError, this,
                [this] { queueLog += queue->readAllStandardError(); });
        queue->start(PRISMEL_BINARY_DIR "/bin/prismel_network_queue",
                     QStringList{"-pipe", pipe(), "-data", home.filePath("queue")} + extra);
        if (!queue->waitForStarted(waitMs))
            return false;
        // The end of the process also ends this wait, so a queue that gives up at once doesn't
        // cost the full time limit. That is why the log is checked once more afterwards.
        return QTest::qWaitFor([this] { return queueLog.contains("listens on") || queue->state() == QProcess::NotRunning; },
                               waitMs)
               && queueLog.contains("listens on");
    }

    // Starts with an empty reply list and a new connection, so answers from an earlier connection
    // can't be taken for new ones.
    bool connectToQueue()
    {
        replies.clear();
        connection = std::make_unique<LocalConnection>();
        connect(connection.get(), &LocalConnection::xmlPacket, this,
                [this](LocalConnection *, const XMLPacket *p) { replies.append({p->type, p->values}); });
        // The spy has to exist before connectToServer(), because the signal may come during that
        // call. In that case wait() would wait for a second signal, so the count is looked at
        // first.
        QSignalSpy connected(connection.get(), &LocalConnection::connected);
        connection->connectToServer(pipe(), false);
        return connected.size() == 1 || connected.wait(waitMs);
    }

    // Sends the packet and waits for one reply.
    QPair<int, QVariantMap> ask(XMLPacket *packet)
    {
        // The reply is whatever arrives next after this count, so only one question may be open at
        // a time. On a time-out the caller gets type 0, which no test here expects, and its
        // comparison fails.
        const qsizetype before = replies.size();
        connection->sendXMLPacket(packet);
        if (!QTest::qWaitFor([&] { return replies.size() > before; }, waitMs))
            return {0, {}};
        return replies.at(before);
    }

    // The flag decides the record type as well: 1u and true send a QueueJobExtended, false sends
    // only the QueueJob part of the job. The variant goes into the packet as given, so the queue
    // sees an unsigned number or a bool.
    XMLPacket *jobsPacket(const QueueJobExtended &job, const QVariant &extendedJob = 1u)
    {
        auto *packet = new XMLPacket(27);
        (*packet)["jobs"] = QVariantList{extendedJob.toBool() ? QVariant::fromValue(job)
                                                              : QVariant::fromValue<QueueJob>(job)};
        (*packet)["extendedJob"] = extendedJob;
        return packet;
    }

    // May be called twice: once the queue pointer is empty, the process part is skipped.
    // refusesAndSaysWhy() relies on this, as cleanup() calls it again.
    void stopQueue()
    {
        connection.reset();
        if (queue && queue->state() != QProcess::NotRunning) {
            // The process is first asked to end, and killed only if it is still there after
            // waitMs.
            queue->terminate();
            if (!queue->waitForFinished(waitMs)) {
                queue->kill();
                queue->waitForFinished();
            }
        }
        queue.reset();
    }

private slots:
    // The job types must be registered before the first job is streamed. Checking that the binary
    // exists gives one clear failure here instead of one in each test that starts it.
    void initTestCase()
    {
        registerQueueJobTypes();
        QVERIFY(prepareHome());
        QVERIFY(QFileInfo::exists(PRISMEL_BINARY_DIR "/bin/prismel_network_queue"));
    }

    // QtTest calls this after each test function and each data row, also after a failed one, so
    // the pipe is free for the next queue.
    void cleanup() { stopQueue(); }

    void answersLoginAndClusters()
    {
        QVERIFY2(startQueue(), queueLog.constData());
        QVERIFY(connectToQueue());
        const auto login = ask(new XMLPacket(29));
        QCOMPARE(login.first, 30);
        QCOMPARE(login.second.value("protocol_version").toInt(), 5);
        QCOMPARE(login.second.value("has_master").toBool(), true);

        const auto clusters = ask(new XMLPacket(51));
        QCOMPARE(clusters.first, 52);
        QCOMPARE(clusters.second.value("clusters").toStringList(), QStringList{"local"});
        // Two slaves on this machine share its cores: the cluster has those, not twice them.
        QCOMPARE(clusters.second.value("clusterCores").toStringList(), QStringList{QString::number(machineCores())});
    }

    // QtTest runs only slots that return void, so this one is a plain helper although it stands
    // among the tests. It is static and used for both the data rows and the expected values.
    static int machineCores() { return qMax(1, QThread::idealThreadCount()); }

    // The farm asks for 16 + 8 = 24 cores and the desk for 4. On a machine with 8 cores the
    // expected answers are 8 and 4, in the order of the file.
    void clustersFromItsFile()
    {
        const QString file = home.filePath("clusters.json");
        writeFile(file, R"({"clusters": [
            {"name": "farm", "slaves": [{"host": "a", "cores": 16}, {"host": "b", "cores": 8}]},
            {"name": "desk", "slaves": [{"host": "c", "cores": 4}]}]})");
        QVERIFY2(startQueue({"-clusters", file}), queueLog.constData());
        QVERIFY(connectToQueue());
        const auto clusters = ask(new XMLPacket(51));
        QCOMPARE(clusters.second.value("clusters").toStringList(), (QStringList{"farm", "desk"}));
        // Its slaves run on this machine: a cluster asking for more than it has gets what it has.
        QCOMPARE(clusters.second.value("clusterCores").toStringList(),
                 (QStringList{QString::number(qMin(24, machineCores())), QString::number(qMin(4, machineCores()))}));
    }

    // The slaves of a session are started with thread counts that together take no more
    // than the machine's cores (none of them "0", every core), and that add up to what the
    // cluster list said the cluster has.
    void slavesShareTheMachinesCores_data()
    {
        QTest::addColumn<QByteArray>("clusterFile");
        QTest::addColumn<int>("slaves");
        // An empty cluster file means that the queue is started without "-clusters". Two slaves
        // need at least two cores, so one is expected on a single-core machine.
        QTest::newRow("the local cluster") << QByteArray() << (machineCores() > 1 ? 2 : 1);
        QTest::newRow("slaves asking for more than the machine has")
            << QByteArray(R"({"clusters": [{"name": "local", "slaves": [{"cores": 1000}, {"cores": 8}, {"cores": 0}]}]})")
            << 3;
    }

    // The fake slave appends its arguments as one line to a record file. The test counts the lines
    // to see how many slaves were started, then adds up the numbers after "--threads".
    void slavesShareTheMachinesCores()
    {
        QFETCH(QByteArray, clusterFile);
        QFETCH(int, slaves);
        const QString record = home.filePath("slaves.txt");
        // The script appends, so lines left by the previous data row would be counted as slaves of
        // this one.
        QFile::remove(record);
        const QString script = home.filePath("fake_slave.sh");
        // A slave that ended at once would end the session and stop the others before they
        // start; this one waits for the queue to stop it (a minute at most).
        writeFile(script, "#!/bin/sh\necho \"$@\" >> '" + record.toUtf8() + "'\nexec sleep 60\n");
        // The queue starts the script as a program, which needs the execute permission.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The fake slave doesn't read the scene, so any content will do, but a job whose file is
        // missing would be refused.
        writeFile(home.filePath("session.bip"), "scene");
        QStringList extra{"-slave", script};
        if (!clusterFile.isEmpty()) {
            writeFile(home.filePath("cores.json"), clusterFile);
            extra << "-clusters" << home.filePath("cores.json");
        }
        QVERIFY2(startQueue(extra), queueLog.constData());
        QVERIFY(connectToQueue());
        const auto list = ask(new XMLPacket(51));
        QCOMPARE(list.second.value("clusters").toStringList(), QStringList{"local"});
        // An empty list gives 0 here. That can't pass the last comparison, as each slave must have
        // at least one thread.
        const int advertised = list.second.value("clusterCores").toStringList().value(0).toInt();

        QueueJobExtended job;
        job.file = home.filePath("session.bip");
        job.realtime = true;
        job.cluster = "local";
        const auto reply = ask(jobsPacket(job));
        QCOMPARE(reply.first, 28);
        QVERIFY2(reply.second.value("accepted").toBool(), qPrintable(reply.second.value("reason").toString()));
        // The slaves are expected only after this packet. It is sent without ask(), because the
        // test looks at the record file and not at a reply. The fake slave never connects to the
        // address.
        auto *address = new XMLPacket(44);
        (*address)["host"] = "127.0.0.1";
        (*address)["port"] = 40000;
        (*address)["token"] = "7";
        connection->sendXMLPacket(address);
        // Counting line ends rather than looking for the file makes sure that each slave has
        // written its whole line.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(record).count('\n'), qsizetype(slaves), waitMs);

        int total = 0;
        for (const QByteArray &line : readFile(record).split('\n')) {
            // The text ends with a line break, so split() leaves an empty last piece.
            if (line.isEmpty())
                continue;
            const QList<QByteArray> args = line.split(' ');
            const qsizetype at = args.indexOf("--threads");
            QVERIFY2(at >= 0 && at + 1 < args.size(), line.constData());
            const int threads = args.at(at + 1).toInt();
            // toInt() gives 0 for text that isn't a number, so this rejects that as well as a
            // plain "0".
            QVERIFY2(threads >= 1, line.constData());
            total += threads;
        }
        QVERIFY2(total <= machineCores(), qPrintable(QString::number(total)));
        // Only the sum is fixed, not how it is divided: with 8 cores advertised, 4 + 4 passes and
        // so does 3 + 5.
        QCOMPARE(total, advertised);
    }

    // The same job is sent with the flag as an unsigned number, as a bool, and as false with the
    // plain record.
    void acceptsAndRendersAJob_data()
    {
        QTest::addColumn<QVariant>("extendedJob");
        QTest::newRow("extendedJob 1") << QVariant(1u);
        QTest::newRow("extendedJob true") << QVariant(true);
        QTest::newRow("plain record") << QVariant(false);
    }

    void acceptsAndRendersAJob()
    {
        QFETCH(QVariant, extendedJob);
        // Each data row gets a folder named after it, so an image from an earlier row can't
        // satisfy the size check.
        const QString folder = home.filePath(QString("renders/") + QTest::currentDataTag()).replace(' ', '_');
        QVERIFY(QDir().mkpath(folder));
        const QString image = folder + "/queued.png";
        const QString jobFile = folder + "/job.bip";
        // A small image and two samples keep the render short. The scene names the same output
        // path as the job, and the size given here is compared with the finished image.
        writeFile(jobFile, startupSceneWith("  \"render_width\" int 48\n  \"render_height\" int 32\n"
                                            "  \"render_samples\" int 2\n  \"render_output_type\" int 5\n"
                                            "  \"render_standalone\" bool true\n",
                                            "output \"" + image.toUtf8() + "\" \"png\" \"rgb\" { }\n"));
        QVERIFY2(startQueue(), queueLog.constData());
        QVERIFY(connectToQueue());
        QueueJobExtended job;
        job.file = jobFile;
        job.output = image;
        job.type = 1;
        job.version = "4.3.18";
        const auto reply = ask(jobsPacket(job, extendedJob));
        QCOMPARE(reply.first, 28);
        QCOMPARE(reply.second.value("accepted").toBool(), true);
        // Waiting for the log line and not for the image file avoids reading an image that is
        // still being written.
        QTRY_VERIFY2_WITH_TIMEOUT(queueLog.contains("Rendered " + jobFile.toUtf8()), queueLog.constData(), renderMs);
        QCOMPARE(imageSize(image), QSize(48, 32));
        // Done jobs have left the queue file: a magic number and a count of 0.
        QCOMPARE(QFileInfo(home.filePath("queue/queue.dat")).size(), qint64(8));
    }

    void refusesAndSaysWhy_data()
    {
        QTest::addColumn<bool>("realtime");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("real-time job for a cluster nobody has") << true << "job.bip" << "there is no cluster \"nowhere\"";
        QTest::newRow("missing job file") << false << "missing.bip" << "does not exist";
    }

    // Only a part of the reason is compared, so the rest of the message is free to change.
    void refusesAndSaysWhy()
    {
        QFETCH(bool, realtime);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // This file exists so that the real-time row can only be refused for its cluster. The
        // other row names a file that is never written.
        writeFile(home.filePath("job.bip"), "scene");
        QVERIFY2(startQueue(), queueLog.constData());
        QVERIFY(connectToQueue());
        QueueJobExtended job;
        job.file = home.filePath(file);
        job.realtime = realtime;
        job.cluster = realtime ? "nowhere" : "";
        const auto reply = ask(jobsPacket(job));
        QCOMPARE(reply.first, 28);
        // A reply without this key would also read as false in the next check, so its presence is
        // tested first.
        QVERIFY(reply.second.contains("accepted"));
        QCOMPARE(reply.second.value("accepted").toBool(), false);
        QVERIFY2(reply.second.value("reason").toString().contains(reason),
                 qPrintable(reply.second.value("reason").toString()));
        // Nothing was queued for a later run either.
        stopQueue();
        // The queue has been stopped, so the file no longer changes. It may exist from an earlier
        // test; 8 bytes are the two 4-byte numbers at its start with no job after them.
        QVERIFY(!QFileInfo::exists(home.filePath("queue/queue.dat"))
                || QFileInfo(home.filePath("queue/queue.dat")).size() == 8);
    }

    // Jobs accepted in an earlier run and not yet rendered are rendered at the next start,
    // each by "-render <job file>", and leave the queue file once done.
    void rendersJobsWaitingFromEarlierRun()
    {
        const QString record = home.filePath("calls.txt");
        const QString script = home.filePath("fake_render.sh");
        // Stands in for the render program: it notes its arguments and ends at once, so the calls
        // can be compared as text.
        writeFile(script, "#!/bin/sh\necho \"$@\" >> '" + record.toUtf8() + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir().mkpath(home.filePath("queue")));
        {
            // The inner block closes the file before the queue is started, so everything written
            // has reached the disk.
            QFile file(home.filePath("queue/queue.dat"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream out(&file);
            out.setVersion(QDataStream::Qt_4_8);
            // The second number is the count of jobs and has to match the records that follow.
            out << quint32(0x504e5131) << quint32(2);
            QueueJobExtended a, b;
            a.file = "/jobs/a.bip";
            b.file = "/jobs/b.bip";
            out << a << b;
        }
        QVERIFY2(startQueue({"-program", script}), queueLog.constData());
        // Comparing the whole text shows the order of the jobs and that each was started exactly
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(record), QByteArray("-render /jobs/a.bip\n-render /jobs/b.bip\n"), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(home.filePath("queue/queue.dat")).size(), qint64(8), waitMs);
    }

    // A second queue on the same pipe leaves the running one alone and says why it stops.
    void secondQueueOnThePipeStops()
    {
        QVERIFY2(startQueue(), queueLog.constData());
        QProcess second;
        // The second queue gets the same environment and pipe but a data folder of its own, so the
        // pipe is the only thing the two share on the command line.
        second.setProcessEnvironment(queue->processEnvironment());
        second.start(PRISMEL_BINARY_DIR "/bin/prismel_network_queue",
                     {"-pipe", pipe(), "-data", home.filePath("second")});
        QVERIFY(second.waitForFinished(waitMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("already listens"));
        // The first queue must still accept a connection and answer a login after the second has
        // gone.
        QVERIFY(connectToQueue());
        QCOMPARE(ask(new XMLPacket(29)).first, 30);
    }

    // A file the queue can't read must stop it at the start with exit code 1 and stay unchanged
    // byte for byte, so that its content isn't lost to a new, empty queue.
    void damagedQueueFileIsKept()
    {
        QVERIFY(QDir().mkpath(home.filePath("queue")));
        writeFile(home.filePath("queue/queue.dat"), "not a queue");
        QVERIFY(!startQueue());
        // The state is checked first because waitForFinished() returns false for a process that
        // has already ended.
        QVERIFY(queue->state() == QProcess::NotRunning || queue->waitForFinished(waitMs));
        QCOMPARE(queue->exitCode(), 1);
        QVERIFY2(queueLog.contains("damaged"), queueLog.constData());
        QCOMPARE(readFile(home.filePath("queue/queue.dat")), QByteArray("not a queue"));
        // The data folder is shared by the tests, and a queue started on this file would stop
        // again.
        QFile::remove(home.filePath("queue/queue.dat"));
    }
};

// QProcess, the connection and the timed waits need an event loop, which a QCoreApplication
// provides without a display.
QTEST_GUILESS_MAIN(TestNetworkQueue)
#include "test_network_queue.moc"

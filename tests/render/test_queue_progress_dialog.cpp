// The network queue's connection dialog against a stand-in service in the test process:
// the login and its version check, the time-out, a service that goes away, starting the
// queue program and retrying, sending a job packet, and a service of another user refused.
// The waits are shortened; the dialog's questions and its end are scripted.
#include "PModalDialogs.h"
#include "queue/LocalConnection.h"
#include "queue/LocalSocket.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"
#include "queue/QueueVersion.h"
#include "queue_test_server.h"
#include "render/PQueueProgressDialog.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {
// Upper bound for a single wait in milliseconds, stretched by the build's time scale: 20000 at a
// scale of 1. It also serves as the dialog's reply time-out in init(), and follow() allows four
// times as much.
constexpr int waitMs = 20000 * PRISMEL_TEST_TIME_SCALE;

// These texts are compared word for word with what statusChanged delivers, so a change of wording
// in the dialog has to be made here too.
const QString connecting = QStringLiteral("Connecting to Prismel Network Queue");
const QString validating = QStringLiteral("Validating Prismel Queue Connection");
const QString retrying = QStringLiteral("Retry connecting to Prismel Network Queue");
const QString starting =
    QStringLiteral("Could not connect to the Prismel Network Queue.\nTrying to start Queue and reconnect.");
const QString disconnectedText = QStringLiteral("Disconnected from the Prismel Network Queue");
// The text names 30 seconds whatever delay is set: loginWithoutReplyTimesOut expects it after 200
// ms.
const QString timeoutText = QStringLiteral("Failed to finished within 30 sec timeout period.");
const QString connectFailed =
    QStringLiteral("Failed to connect to the Prismel Network Queue.\nPlease check if the Queue is installed and running.");
const QString sendFailed =
    QStringLiteral("Failed to send job to the Prismel Network Queue.\nPlease check if the Queue is installed and running.");
const QString notAccepted =
    QStringLiteral("Could not send job to Prismel Network Queue.\nCheck if Queue is connected to the Network Master.");
// Only the fixed part. loginReply appends queueProgramVersionText() to get the full message, so a
// new version number needs no change here.
const QString oldQueuePrefix = QStringLiteral("Could not connect to Prismel Network Queue.\nCheck if Queue is connected "
                                              "to the Network Master.\nAlso check if Queue version is newer than ");

// Counts newline characters, so a last line without its newline doesn't count. A file that can't
// be opened gives 0, which lets failedConnection treat a start log that was never written as zero
// starts.
int linesIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count('\n'));
}
} // namespace

class TestQueueProgressDialog : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test. sendJob() puts a QueueJobExtended into a packet as a
    // QVariant and reads it back on the server side.
    void initTestCase() { registerQueueJobTypes(); }
    void init();
    void cleanup();

    void loginReply_data();
    void loginReply();
    void loginWithoutReplyTimesOut();
    void serviceClosingAfterLoginShowsDisconnectedThenTimeOut();
    void unknownPacketStopsTheTimeOut();
    void failedConnection_data();
    void failedConnection();
    void retryReachesTheStartedServiceWithANewConnection();
    void sendJob_data();
    void sendJob();
    void sendWithoutAConnectedLinkFails();
    void serviceClosingWhileSendingFails();
    void serviceOfAnotherUserIsRefusedBeforeAnyPacket();

private:
    // The path lies inside the temporary directory made by init(), so every test row has a pipe
    // name of its own and can't meet a leftover from an earlier row.
    QString pipe() const { return home->filePath("pipe"); }
    // Follows the dialog's status texts and presses Close once endOn shows (or, so that
    // nothing can hang, long after).
    void follow(PQueueProgressDialog &dialog, const QString &endOn);
    // A connection that has reached the test server.
    LocalConnection *connectedLink();

    std::unique_ptr<QTemporaryDir> home;
    QueueTestServer server;
    // Every text the dialog reported, in order and with repeats. failedConnection counts the
    // repeats to find the number of retries.
    QStringList statuses;
    bool closeWasVisible = false;
    // Run when the dialog starts its modal loop.
    std::function<void(PQueueProgressDialog *)> onExec;
    // Owns what connectedLink() made. A test that lets the dialog delete the connection and then
    // waits for that must release it first, as serviceClosingWhileSendingFails does.
    std::unique_ptr<LocalConnection> link;
};

void TestQueueProgressDialog::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    PQueueProgressDialog::setPipeName(pipe());
    // The middle value is the reply time-out. At the full waitMs it stays out of the way of tests
    // that expect an answer; the two time-out tests set a shorter one.
    PQueueProgressDialog::setDelays({10, waitMs, 20});
    statuses.clear();
    closeWasVisible = false;
    // unknownPacketStopsTheTimeOut stores a lambda here that refers to its own local variables, so
    // it must not be called from a later test.
    onExec = {};
    // Without this the previous test's reply would still be given. loginWithoutReplyTimesOut sets
    // no answer and depends on the empty one.
    server.answer = {};
    server.received.clear();
    // Requests of kind Dialog are told to execute, so the dialog really runs its modal loop;
    // others get the default answer. onExec is called before the answer is returned, which gives a
    // test a last chance to hook into the dialog.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (request.kind == PModalDialogs::Dialog) {
            answer.execute = true;
            if (onExec)
                onExec(qobject_cast<PQueueProgressDialog *>(request.dialog));
        }
        return answer;
    });
}

void TestQueueProgressDialog::cleanup()
{
    PModalDialogs::setScript({});
    PQueueProgressDialog::setPipeName({});
    PQueueProgressDialog::setDelays({});
    // The setting is static and would carry over from the test with the foreign user to any
    // connection made later in this process.
    LocalSocket::setExpectedPeerUser(-1);
    // Has to come before the deferred deletes below. In the refused row of sendJob() the dialog
    // can have scheduled this same connection for deletion. Deleting it here also drops its
    // pending event, while the other order would leave link pointing to a deleted object.
    link.reset();
    server.close();
    server.raw = false;
    server.rawBytes.clear();
    qDeleteAll(server.rawPeers);
    server.rawPeers.clear();
    // The const view keeps the loop from detaching the list.
    for (const auto &peer : std::as_const(server.peers))
        delete peer.data();
    server.peers.clear();
    // What rejected dialogs handed to the event loop goes now, not at the end of the run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Last, because it removes the directory that holds the pipe, the script and the start log.
    home.reset();
}

void TestQueueProgressDialog::follow(PQueueProgressDialog &dialog, const QString &endOn)
{
    // The dialog is also the context object, so the connection ends with it. endOn is captured by
    // value because the lambda outlives this call.
    connect(&dialog, &PQueueProgressDialog::statusChanged, &dialog, [this, &dialog, endOn](const QString &text) {
        statuses << text;
        if (text == endOn) {
            // Also before the dialog is shown: a pipe nobody listens on fails at once.
            closeWasVisible = dialog.closeButton()->isVisibleTo(&dialog);
            // Queued, because the text can arrive from within the dialog's own code or before its
            // modal loop runs. The click is then delivered once that code has returned and the
            // loop is turning.
            QMetaObject::invokeMethod(dialog.closeButton(), &QPushButton::click, Qt::QueuedConnection);
        }
    });
    // With a time scale of 1 this is 80 seconds, well above the 20 of a single wait. With the
    // dialog as context, the timer does nothing if the dialog is gone by then.
    QTimer::singleShot(4 * waitMs, &dialog, &QDialog::reject);
}

// The server must be listening already. The returned pointer doesn't pass on ownership: link keeps
// the object, also when the wait fails and nullptr is returned.
LocalConnection *TestQueueProgressDialog::connectedLink()
{
    link = std::make_unique<LocalConnection>();
    link->connectToServer(pipe(), false);
    // The wait keeps processing events, which the server in this same process needs to take the
    // connection.
    if (!QTest::qWaitFor([this] { return link->state() == LocalConnection::Connected; }, waitMs))
        return nullptr;
    return link.get();
}

// Both conditions are needed: version 5 is the lowest accepted, and only with a master. So 5 with
// a master passes, while 5 without one and 4 with one are refused with the same text.
void TestQueueProgressDialog::loginReply_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("master");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("version 4 with master") << 4 << true << false;
    QTest::newRow("version 4 without master") << 4 << false << false;
    QTest::newRow("version 5 without master") << 5 << false << false;
    QTest::newRow("version 5 with master") << 5 << true << true;
    QTest::newRow("newer version with master") << 6 << true << true;
}

void TestQueueProgressDialog::loginReply()
{
    QFETCH(int, version);
    QFETCH(bool, master);
    QFETCH(bool, accepted);
    QVERIFY(server.start(pipe()));
    server.answer = [version, master](LocalStateConnection *socket, const ReceivedPacket &packet) {
        if (packet.type == 29)
            QueueTestServer::loginReply(socket, version, master);
    };
    // A plain pointer, because its owner depends on the outcome: a rejected dialog deletes the
    // connection, an accepted one leaves it to the caller, hence the delete in the accepted
    // branch.
    auto *given = new LocalConnection;
    QPointer<LocalConnection> guard = given;
    PQueueProgressDialog dialog(given, QString());
    const QString oldQueue = oldQueuePrefix + queueProgramVersionText();
    follow(dialog, oldQueue);

    QCOMPARE(dialog.connectToQueue(), accepted);
    QCOMPARE(dialog.attempts(), 1);
    // One packet of type 29 without values is the whole login request.
    QCOMPARE(server.received.size(), 1);
    QCOMPARE(server.received[0].type, 29);
    QVERIFY(server.received[0].values.isEmpty());
    // Only the first two texts are common to all rows; refused rows add the version message after
    // them.
    QCOMPARE(statuses.mid(0, 2), (QStringList{connecting, validating}));
    if (accepted) {
        QCOMPARE(dialog.connection(), given);
        QCOMPARE(given->state(), int(LocalConnection::Connected));
        delete given;
        return;
    }
    QCOMPARE(statuses.last(), oldQueue);
    QVERIFY(closeWasVisible);
    // Three numbers and the release date in brackets.
    QVERIFY(QRegularExpression(QStringLiteral("newer than \\d+\\.\\d+\\.\\d+ \\[\\d{4}-\\d\\d-\\d\\d\\]$"))
                .match(statuses.last())
                .hasMatch());
    // A rejected dialog takes its connection with it.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), waitMs);
}

void TestQueueProgressDialog::loginWithoutReplyTimesOut()
{
    // 200 ms for the reply. The server has no answer set, so it receives the login and stays
    // silent.
    PQueueProgressDialog::setDelays({10, 200, 20});
    QVERIFY(server.start(pipe()));
    auto *given = new LocalConnection;
    PQueueProgressDialog dialog(given, QString());
    follow(dialog, timeoutText);
    QVERIFY(!dialog.connectToQueue());
    QCOMPARE(statuses, (QStringList{connecting, validating, timeoutText}));
    QCOMPARE(server.received.size(), 1);
    QVERIFY(closeWasVisible);
}

void TestQueueProgressDialog::serviceClosingAfterLoginShowsDisconnectedThenTimeOut()
{
    // Long enough that the close always arrives first.
    PQueueProgressDialog::setDelays({10, 3000 * PRISMEL_TEST_TIME_SCALE, 20});
    QVERIFY(server.start(pipe()));
    server.answer = [](LocalStateConnection *socket, const ReceivedPacket &) { socket->disconnectFromServer(); };
    // A program that could be started is given on purpose: an unwanted restart would show up as
    // extra texts and a second attempt.
    PQueueProgressDialog dialog(new LocalConnection, QStringLiteral("/bin/true"));
    follow(dialog, timeoutText);
    QVERIFY(!dialog.connectToQueue());
    // The loss is no reason to start the queue program again.
    QCOMPARE(statuses, (QStringList{connecting, validating, disconnectedText, timeoutText}));
    QCOMPARE(dialog.attempts(), 1);
}

void TestQueueProgressDialog::unknownPacketStopsTheTimeOut()
{
    QVERIFY(server.start(pipe()));
    server.answer = [](LocalStateConnection *socket, const ReceivedPacket &packet) {
        if (packet.type == 29)
            socket->send(new XMLPacket(99));
    };
    PQueueProgressDialog dialog(new LocalConnection, QString());
    follow(dialog, QString());
    // Starts as true, and seen as false, so the test can't pass if the packet never arrives.
    bool timerRunning = true;
    bool seen = false;
    onExec = [&](PQueueProgressDialog *shown) {
        QVERIFY(shown == &dialog);
        // Connected after the dialog's own slot, so it sees the state that slot left.
        connect(dialog.connection(), &LocalConnection::xmlPacket, &dialog,
                [&](LocalConnection *, const XMLPacket *packet) {
                    if (packet->type != 99)
                        return;
                    seen = true;
                    // The timer is found by its object name, so the dialog has to keep that name.
                    timerRunning = dialog.findChild<QTimer *>(QStringLiteral("replyTimeout"))->isActive();
                    // Queued, so the dialog isn't torn down while its connection is still
                    // delivering this signal.
                    QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
                });
    };
    QVERIFY(!dialog.connectToQueue());
    QVERIFY(seen);
    QVERIFY(!timerRunning);
    QCOMPARE(statuses.last(), validating);
}

// A program that can't be started earns no retry. One that starts but never listens gets two
// starts, each followed by a new attempt: 1 + 2 = 3 attempts.
void TestQueueProgressDialog::failedConnection_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("starts");
    QTest::newRow("no service, no queue program") << QString() << 1 << 0;
    QTest::newRow("queue program cannot start") << QStringLiteral("missing/prismel_network_queue") << 1 << 0;
    QTest::newRow("queue program starts but never listens") << QStringLiteral("never-listens") << 3 << 2;
}

void TestQueueProgressDialog::failedConnection()
{
    QFETCH(QString, program);
    QFETCH(int, attempts);
    QFETCH(int, starts);
    const QString startLog = home->filePath("starts");
    if (program == QLatin1String("never-listens")) {
        program = home->filePath("prismel_network_queue");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each start appends one line and the script ends at once without creating the pipe, so
        // the lines in the log are the number of starts.
        script.write("#!/bin/sh\necho started >> '" + startLog.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (!program.isEmpty()) {
        // Becomes a full path inside the temporary directory, where no such file exists. An empty
        // program stays empty and stands for having none to start.
        program = home->filePath(program);
    }
    QPointer<LocalConnection> given = new LocalConnection;
    PQueueProgressDialog dialog(given, program);
    follow(dialog, connectFailed);
    QVERIFY(!dialog.connectToQueue());
    QCOMPARE(dialog.attempts(), attempts);
    QCOMPARE(statuses.first(), connecting);
    QCOMPARE(statuses.last(), connectFailed);
    QCOMPARE(statuses.count(retrying), starts);
    QVERIFY(closeWasVisible);
    // Polled, because the script is a process of its own and may write its line after the dialog
    // has closed.
    QTRY_COMPARE_WITH_TIMEOUT(linesIn(startLog), starts, waitMs);
    // The first connection and every replacement are gone once the dialog was closed.
    QTRY_VERIFY_WITH_TIMEOUT(given.isNull() && !dialog.connection(), waitMs);
}

void TestQueueProgressDialog::retryReachesTheStartedServiceWithANewConnection()
{
    server.answer = [](LocalStateConnection *socket, const ReceivedPacket &packet) {
        if (packet.type == 29)
            QueueTestServer::loginReply(socket, 5, true);
    };
    // The server isn't listening yet, so this first connection must fail; the guard shows later
    // that the dialog deleted it.
    QPointer<LocalConnection> given = new LocalConnection;
    PQueueProgressDialog dialog(given, QStringLiteral("/bin/true"));
    follow(dialog, QString());
    // The service comes up while the dialog waits to retry, as a started queue program would.
    connect(&dialog, &PQueueProgressDialog::statusChanged, this, [this](const QString &text) {
        if (text == retrying)
            QVERIFY(server.start(pipe()));
    });
    QVERIFY(dialog.connectToQueue());
    QCOMPARE(dialog.attempts(), 2);
    // The connecting text appears only once: the second attempt is announced by the retry text
    // instead.
    QCOMPARE(statuses, (QStringList{connecting, starting, retrying, validating}));
    LocalConnection *current = dialog.connection();
    QVERIFY(current);
    QVERIFY(current != given.data());
    QCOMPARE(current->state(), int(LocalConnection::Connected));
    QTRY_VERIFY_WITH_TIMEOUT(given.isNull(), waitMs);
    // Accepted: the current connection is the caller's now and stays.
    QVERIFY(dialog.connection());
    delete current;
}

void TestQueueProgressDialog::sendJob_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestQueueProgressDialog::sendJob()
{
    QFETCH(bool, accepted);
    QVERIFY(server.start(pipe()));
    server.answer = [accepted](LocalStateConnection *socket, const ReceivedPacket &packet) {
        if (packet.type == 27)
            QueueTestServer::jobsReply(socket, accepted);
    };
    LocalConnection *connection = connectedLink();
    QVERIFY(connection);
    PQueueProgressDialog dialog(connection, QString());
    follow(dialog, notAccepted);
    auto *packet = new XMLPacket(27);
    QueueJobExtended job;
    job.file = QStringLiteral("/scenes/bottle.jpg.ext");
    (*packet)["jobs"] = QVariantList{QVariant::fromValue(job)};
    (*packet)["extendedJob"] = true;
    QCOMPARE(dialog.sendJob(packet), accepted);
    QCOMPARE(statuses.first(), QStringLiteral("Sending job to Prismel Network Queue"));
    QCOMPARE(server.received.size(), 1);
    const QVariantList jobs = server.received[0].values.value("jobs").toList();
    QCOMPARE(jobs.size(), 1);
    // The job has passed through the socket and back into an object, so this checks that its
    // fields survive sending.
    QCOMPARE(jobs[0].value<QueueJobExtended>(), job);
    if (accepted) {
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(connection->state(), int(LocalConnection::Connected));
    } else {
        QCOMPARE(statuses.last(), notAccepted);
        QVERIFY(closeWasVisible);
    }
}

void TestQueueProgressDialog::sendWithoutAConnectedLinkFails()
{
    {
        // Without a connection the failure is the only text; nothing announces that a job is being
        // sent.
        PQueueProgressDialog dialog(nullptr, QString());
        follow(dialog, connectFailed);
        QVERIFY(!dialog.sendJob(new XMLPacket(27)));
        QCOMPARE(statuses, QStringList{connectFailed});
    }
    // Never connected: the packet would wait forever.
    statuses.clear();
    // Not deleted here: the rejected dialog takes it over, as it does in the login tests.
    LocalConnection *idle = new LocalConnection;
    PQueueProgressDialog dialog(idle, QString());
    follow(dialog, connectFailed);
    QVERIFY(!dialog.sendJob(new XMLPacket(27)));
    QCOMPARE(statuses, QStringList{connectFailed});
}

void TestQueueProgressDialog::serviceClosingWhileSendingFails()
{
    QVERIFY(server.start(pipe()));
    server.answer = [](LocalStateConnection *socket, const ReceivedPacket &) { socket->disconnectFromServer(); };
    LocalConnection *connection = connectedLink();
    QVERIFY(connection);
    QPointer<LocalConnection> guard = connection;
    // The rejected dialog deletes the connection, and the wait at the end checks this. If link
    // still owned it, cleanup() would delete it a second time.
    link.release();
    PQueueProgressDialog dialog(connection, QString());
    follow(dialog, disconnectedText);
    QVERIFY(!dialog.sendJob(new XMLPacket(27)));
    QVERIFY(statuses.contains(disconnectedText));
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), waitMs);
}

void TestQueueProgressDialog::serviceOfAnotherUserIsRefusedBeforeAnyPacket()
{
    // The server end reads raw bytes and checks nobody, so anything the program wrote shows.
    server.raw = true;
    QVERIFY(server.start(pipe()));
    // The server runs under this process's own user, so one more can't match: with user 1000 the
    // dialog expects 1001. The wider type keeps the addition from wrapping round.
    LocalSocket::setExpectedPeerUser(qint64(getuid()) + 1);
    PQueueProgressDialog dialog(new LocalConnection, QString());
    follow(dialog, connectFailed);
    QVERIFY(!dialog.connectToQueue());
    // The validating text is missing between these two, so the dialog gave up before the login
    // step.
    QCOMPARE(statuses.mid(0, 2), (QStringList{connecting, connectFailed}));
    // The server may take the connection only after the program has already refused it.
    QTRY_COMPARE_WITH_TIMEOUT(server.rawPeers.size(), 1, waitMs);
    // Waits for the end of the connection, by which time anything written would have arrived.
    // Checking for empty bytes earlier could pass too soon.
    QTRY_VERIFY_WITH_TIMEOUT(!server.rawPeers[0] || server.rawPeers[0]->state() == QLocalSocket::UnconnectedState,
                             waitMs);
    QVERIFY(server.rawBytes.isEmpty());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestQueueProgressDialog)
#include "test_queue_progress_dialog.moc"

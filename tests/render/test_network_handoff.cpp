// Handing queued jobs to the network queue from the render dialog: the job descriptions and
// their flags, jobs refused in the maximum time mode, what leaves the local queue, the
// connection kept and dropped, the Network page's status and queue location, and a send
// through our own queue program started by the dialog. The service is a stand-in in the
// test or our queue program on a pipe of the test's own; every question is scripted.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PCredentialStore.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "qt_helpers.h"
#include "queue/LocalConnection.h"
#include "queue/QueueJob.h"
#include "queue_test_server.h"
#include "render/PQueueProgressDialog.h"
#include "render/PRenderDialog.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderNetworkTab.h"
#include "render/PRenderQualityTab.h"
#include "render/PRenderQueueEntry.h"
#include "render/PRenderQueueTab.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <orv/codes.h>

#include <memory>

#include <signal.h>

namespace {
constexpr int waitMs = 20000 * PRISMEL_TEST_TIME_SCALE;
const QString password = QStringLiteral("ftp-pass-7731");

QStringList logged;

// The platform's credential storage, in memory.
class MemoryStore : public PCredentialStore::Backend
{
public:
    QMap<QString, QString> entries;
    void read(const QString &, const QString &key, PCredentialStore::ReadDone done) override
    {
        if (entries.contains(key))
            done(PCredentialStore::Ok, entries.value(key), QString());
        else
            done(PCredentialStore::NotFound, QString(), "not found");
    }
    void write(const QString &, const QString &key, const QString &secret, PCredentialStore::WriteDone done) override
    {
        entries.insert(key, secret);
        if (done)
            done(PCredentialStore::Ok, QString());
    }
};

void collectMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logged << text;
}

// A process that ended but was not reaped (nobody may reap a detached one here) is gone.
// How many colours a picture holds: a page that drew its texts holds more than a couple.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Kept for a look when PRISMEL_SCREENSHOTS names a folder.
void keepScreenshot(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("PRISMEL_SCREENSHOTS");
    if (!folder.isEmpty())
        QVERIFY(image.save(QDir(folder).filePath(name)));
}

bool processAlive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The user presses Close once the dialog shows a failure, also one it showed before its
// modal loop began.
void closeOnFailure(PQueueProgressDialog *dialog)
{
    auto closeIfFailed = [dialog] {
        if (dialog->closeButton()->isVisibleTo(dialog))
            QMetaObject::invokeMethod(dialog->closeButton(), &QPushButton::click, Qt::QueuedConnection);
    };
    QObject::connect(dialog, &PQueueProgressDialog::statusChanged, dialog, closeIfFailed);
    closeIfFailed();
}

void writeJobFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(ORV_SCENE_MAGIC) + "7---\n// Prismel Scene File - test\n\n// End Prismel\n");
}

void writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}
} // namespace

class TestNetworkHandoff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerQueueJobTypes();
        PCredentialStore::setBackend(&store);
    }
    void cleanupTestCase() { PCredentialStore::setBackend(nullptr); }
    void init();
    void cleanup();

    void sendsTheSelectedJobs_data();
    void sendsTheSelectedJobs();
    void loadingIconTravelsOnlyAsAPicture_data();
    void loadingIconTravelsOnlyAsAPicture();
    void maximumTimeIsRefusedBeforeConnecting();
    void failedAddSendsNothing();
    void sendToNetworkModeWithMaximumTime_data();
    void sendToNetworkModeWithMaximumTime();
    void failedConnectionLeavesNoConnection();
    void serviceGoingAwayDropsTheConnection();
    void closedSendDialogTakesTheConnectionAlong();
    void networkPageOpensAndSharesTheConnection();
    void networkPageStatus_data();
    void networkPageStatus();
    void queueLocationIsChosenByFileName_data();
    void queueLocationIsChosenByFileName();
    void queueProgramIsFound_data();
    void queueProgramIsFound();
    void ourQueueProgramIsStartedAndTakesTheJobs();
    void dialogAndPageAreDrawn();

private:
    QString scenes() const { return home->filePath("scenes"); }
    QString pipe() const { return home->filePath("pipe"); }
    PRenderQueueEntry *queued(const QString &name, int type);
    void writeQueue();
    void serveLoginAndJobs(bool accepted);
    std::unique_ptr<PRenderDialog> makeDialog(bool maximumTime = false);
    void selectAll(PRenderQueueTab *tab);
    QStringList queuedFiles();
    QList<PModalDialogs::Request> messages() const;

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    MemoryStore store;
    QueueTestServer server;
    QList<PModalDialogs::Request> asked;
    QList<PRenderQueueEntry *> entries;
    QStringList trayMessages;
    QString chosenFile;
    QList<qint64> queuePids;
};

void TestNetworkHandoff::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->scene = scenes();
    hub->configuration->screenshot = home->filePath("renderings");
    hub->configuration->network_queue_location.clear();
    hub->fileName = home->filePath("scenes/bottle.bip");
    QDir().mkpath(scenes());
    QDir().mkpath(home->filePath("nothing-here"));
    // Nothing beside the test program can be taken for the queue program.
    PRenderNetworkTab::setProgramFolder(home->filePath("nothing-here"));
    PQueueProgressDialog::setPipeName(pipe());
    PQueueProgressDialog::setDelays({10, waitMs, 20});
    asked.clear();
    store.entries.clear();
    trayMessages.clear();
    chosenFile.clear();
    server.answer = {};
    server.received.clear();
    setTrayMessageSink([this](const QString &title, const QString &text, int icon, int duration) {
        trayMessages << QStringLiteral("%1|%2|%3|%4").arg(title, text).arg(icon).arg(duration);
    });
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = request.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : request.defaultButton;
        if (request.kind == PModalDialogs::OpenFile) {
            answer.text = chosenFile;
            answer.accepted = !chosenFile.isEmpty();
        }
        if (auto *dialog = qobject_cast<PQueueProgressDialog *>(request.dialog)) {
            // The user closes the dialog once it shows a failure.
            answer.execute = true;
            closeOnFailure(dialog);
        }
        return answer;
    });
}

void TestNetworkHandoff::cleanup()
{
    PModalDialogs::setScript({});
    setTrayMessageSink({});
    PQueueProgressDialog::setPipeName({});
    PQueueProgressDialog::setDelays({});
    PRenderNetworkTab::setProgramFolder({});
    qDeleteAll(entries);
    entries.clear();
    server.close();
    for (const auto &peer : std::as_const(server.peers))
        delete peer.data();
    server.peers.clear();
    // Our queue program, and a second start of it that may still be on its way out.
    for (qint64 pid : std::as_const(queuePids))
        ::kill(pid_t(pid), SIGTERM);
    for (qint64 pid : std::as_const(queuePids))
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), waitMs);
    queuePids.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete hub;
    hub = nullptr;
    home.reset();
}

PRenderQueueEntry *TestNetworkHandoff::queued(const QString &name, int type)
{
    auto *entry = new PRenderQueueEntry(QDir(scenes()).filePath(name));
    entry->type = type;
    entry->output = "/renders/" + name.section('.', 0, 1);
    writeJobFile(entry->file);
    entries << entry;
    return entry;
}

void TestNetworkHandoff::writeQueue()
{
    QFile file(QDir(scenes()).filePath("q.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(queueFileXml(entries));
}

void TestNetworkHandoff::serveLoginAndJobs(bool accepted)
{
    server.answer = [accepted](LocalStateConnection *socket, const ReceivedPacket &packet) {
        if (packet.type == 29)
            QueueTestServer::loginReply(socket, 5, true);
        else if (packet.type == 27)
            QueueTestServer::jobsReply(socket, accepted);
    };
}

std::unique_ptr<PRenderDialog> TestNetworkHandoff::makeDialog(bool maximumTime)
{
    auto dialog = std::make_unique<PRenderDialog>();
    const QString wanted = maximumTime ? QStringLiteral("Maximum time") : QStringLiteral("Maximum samples");
    for (QRadioButton *radio : dialog->qualityTab->findChildren<QRadioButton *>())
        if (radio->text() == wanted)
            radio->click();
    dialog->queueTab->refreshList(false);
    return dialog;
}

void TestNetworkHandoff::selectAll(PRenderQueueTab *tab)
{
    tab->tree()->selectAll();
}

QStringList TestNetworkHandoff::queuedFiles()
{
    PRenderQueueTab reader;
    reader.readQueue();
    QStringList files;
    for (const PRenderQueueEntry *entry : reader.entries())
        files << entry->file;
    return files;
}

QList<PModalDialogs::Request> TestNetworkHandoff::messages() const
{
    QList<PModalDialogs::Request> boxes;
    for (const PModalDialogs::Request &request : asked)
        if (request.kind == PModalDialogs::Message)
            boxes << request;
    return boxes;
}

void TestNetworkHandoff::sendsTheSelectedJobs_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted: the sent jobs leave the queue") << true;
    QTest::newRow("refused: every job stays") << false;
}

void TestNetworkHandoff::sendsTheSelectedJobs()
{
    QFETCH(bool, accepted);
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(accepted);
    queued("still.1.jpg.ext", Image);
    PRenderQueueEntry *movie = queued("movie.2.mp4.ext", Animation);
    movie->create_video = true;
    movie->save_frames = true;
    movie->video_output = "/renders/movie.mp4";
    movie->total_frames = 48;
    PRenderQueueEntry *turntable = queued("turn.3.ext", VR);
    turntable->vrFTPHost = "ftp.example.test";
    turntable->vrFTPUsername = "web";
    // The queue file holds no password; the queue page reads it from the credential store.
    store.entries.insert(turntable->ftpCredentialKey(), password);
    turntable->textures = QStringList{"/textures/wood.png"};
    PRenderQueueEntry *slow = queued("slow.4.jpg.ext", Image);
    slow->use_max_time = true;
    writeQueue();
    auto dialog = makeDialog();
    QCOMPARE(dialog->queueTab->tree()->topLevelItemCount(), 4);
    selectAll(dialog->queueTab);

    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    dialog->addNetworkJob();
    qInstallMessageHandler(previous);

    // The job in the maximum time mode is refused by name and left out.
    const QList<PModalDialogs::Request> boxes = messages();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Incompatible Mode"));
    QCOMPARE(boxes[0].text, QStringLiteral("Job \"/renders/slow.4\" cannot be sent to network rendering because it is in "
                                           "maximum time mode and maximum time mode can only be rendered locally."));

    QCOMPARE(server.received.size(), 2);
    QCOMPARE(server.received[0].type, 29);
    const ReceivedPacket &packet = server.received[1];
    QCOMPARE(packet.type, 27);
    QCOMPARE(packet.values.value("extendedJob").toBool(), true);
    QMap<QString, QueueJobExtended> sent;
    for (const QVariant &item : packet.values.value("jobs").toList()) {
        QCOMPARE(item.userType(), qMetaTypeId<QueueJobExtended>());
        const QueueJobExtended job = item.value<QueueJobExtended>();
        sent.insert(QFileInfo(job.file).fileName(), job);
    }
    QCOMPARE(sent.keys(), (QStringList{"movie.2.mp4.ext", "still.1.jpg.ext", "turn.3.ext"}));
    QCOMPARE(sent["still.1.jpg.ext"].type, 1);
    QCOMPARE(sent["movie.2.mp4.ext"].type, 14);
    QCOMPARE(sent["turn.3.ext"].type, 24);
    QCOMPARE(sent["movie.2.mp4.ext"].video_output, QStringLiteral("/renders/movie.mp4"));
    QCOMPARE(sent["movie.2.mp4.ext"].total_frames, 48);
    QCOMPARE(sent["still.1.jpg.ext"].output, QStringLiteral("/renders/still.1"));
    QCOMPARE(sent["turn.3.ext"].textures, QStringList{"/textures/wood.png"});
    QCOMPARE(sent["turn.3.ext"].vrFTPHost, QStringLiteral("ftp.example.test"));
    // The render the queue program starts reads the password from the credential store: the
    // job carries the login without it.
    QCOMPARE(sent["turn.3.ext"].vrFTPUsername, QStringLiteral("web"));
    for (const QueueJobExtended &job : std::as_const(sent))
        QVERIFY(job.vrFTPPassword.isEmpty());
    for (const QueueJobExtended &job : std::as_const(sent)) {
        QCOMPARE(job.version, QStringLiteral("4.%1.%2").arg(PRISMEL_VERSION_MINOR).arg(PRISMEL_VERSION_PATCH));
        QVERIFY(!job.realtime);
        QVERIFY(job.cluster.isEmpty());
    }
    for (const QString &line : std::as_const(logged))
        QVERIFY2(!line.contains(password), qPrintable(line));

    QVERIFY(dialog->trayConnection);
    QCOMPARE(dialog->networkTab->connection(), dialog->trayConnection.data());
    const QString slowFile = slow->file;
    if (accepted) {
        QCOMPARE(queuedFiles(), QStringList{slowFile});
        QCOMPARE(dialog->queueTab->tree()->topLevelItemCount(), 1);
        // The job files stay until the page clears out orphans.
        QVERIFY(QFileInfo::exists(movie->file));
    } else {
        QCOMPARE(queuedFiles().size(), 4);
        QCOMPARE(dialog->queueTab->tree()->topLevelItemCount(), 4);
    }
}

void TestNetworkHandoff::loadingIconTravelsOnlyAsAPicture_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("appended");
    QTest::newRow("png") << "png" << true;
    QTest::newRow("jpeg named .png") << "jpeg" << true;
    QTest::newRow("text named .png") << "text" << false;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("none chosen") << "none" << false;
    QTest::newRow("the default icon, compiled in") << "default" << false;
}

void TestNetworkHandoff::loadingIconTravelsOnlyAsAPicture()
{
    QFETCH(QString, kind);
    QFETCH(bool, appended);
    const QString icon = kind == QLatin1String("none")      ? QString()
                         : kind == QLatin1String("default") ? QStringLiteral(":/res/VR/pr_logo.png")
                                                            : home->filePath("loading.png");
    if (kind == QLatin1String("default"))
        QVERIFY(!QImage(icon).isNull());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    if (kind == QLatin1String("png"))
        QVERIFY(picture.save(icon, "PNG"));
    else if (kind == QLatin1String("jpeg"))
        QVERIFY(picture.save(icon, "JPEG"));
    else if (kind == QLatin1String("text")) {
        QFile file(icon);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
    }
    hub->renderContext->turntableSettings.loadingIcon = icon;
    queued("turn.1.ext", VR)->textures = QStringList{"/textures/wood.png"};
    queued("still.2.jpg.ext", Image);
    writeQueue();
    PRenderQueueTab tab;
    tab.refreshList(false);
    selectAll(&tab);
    const QList<QueueJobExtended> jobs = tab.networkJobsFromSelection();
    QCOMPARE(jobs.size(), 2);
    for (const QueueJobExtended &job : jobs) {
        if (job.type == Image) {
            QVERIFY(job.textures.isEmpty());
            continue;
        }
        QStringList expected{"/textures/wood.png"};
        if (appended)
            expected << icon;
        QCOMPARE(job.textures, expected);
    }
}

void TestNetworkHandoff::maximumTimeIsRefusedBeforeConnecting()
{
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(true);
    queued("still.1.jpg.ext", Image);
    writeQueue();
    auto dialog = makeDialog(true);
    QCOMPARE(dialog->qualityTab->mode(), 0);
    selectAll(dialog->queueTab);
    dialog->addNetworkJob(true);
    const QList<PModalDialogs::Request> boxes = messages();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Prismel 4"));
    QCOMPARE(boxes[0].text, QStringLiteral("Maximum time quality setting cannot be used with network rendering.\n"
                                           "Please select another quality mode."));
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QVERIFY(server.peers.isEmpty());
    QVERIFY(!dialog->trayConnection);
    QCOMPARE(queuedFiles().size(), 1);
}

void TestNetworkHandoff::failedAddSendsNothing()
{
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(true);
    queued("earlier.1.jpg.ext", Image);
    writeQueue();
    auto dialog = makeDialog();
    // Selected before: only the current job may go out with it, and that could not be queued.
    selectAll(dialog->queueTab);
    dialog->addNetworkJob(true);
    QCOMPARE(server.received.size(), 1);
    QCOMPARE(server.received[0].type, 29);
    QCOMPARE(queuedFiles().size(), 1);
    QVERIFY(!messages().isEmpty());
}

void TestNetworkHandoff::sendToNetworkModeWithMaximumTime_data()
{
    QTest::addColumn<bool>("maximumTime");
    QTest::newRow("maximum time: warned, back to the old mode") << true;
    QTest::newRow("maximum samples: the mode is taken") << false;
}

void TestNetworkHandoff::sendToNetworkModeWithMaximumTime()
{
    QFETCH(bool, maximumTime);
    auto dialog = makeDialog(maximumTime);
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("actionButton"));
    QVERIFY(button);
    dialog->mainTab->setRenderMode(2);
    asked.clear();
    dialog->mainTab->setRenderMode(3);
    QRadioButton *maximumTimeRadio = nullptr;
    for (QRadioButton *radio : dialog->qualityTab->findChildren<QRadioButton *>())
        if (radio->text() == QLatin1String("Maximum time"))
            maximumTimeRadio = radio;
    QVERIFY(maximumTimeRadio);
    if (maximumTime) {
        const QList<PModalDialogs::Request> boxes = messages();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Change Quality Settings"));
        QCOMPARE(boxes[0].text,
                 QStringLiteral("The maximum time quality setting is not supported with network rendering.\nPlease go "
                                "to the quality tab and change it before using the \"send to network\" render mode."));
        QCOMPARE(dialog->mainTab->renderMode(), 2);
        QCOMPARE(button->text(), QStringLiteral("Add to queue"));
        QVERIFY(maximumTimeRadio->isEnabled());
    } else {
        QVERIFY(messages().isEmpty());
        QCOMPARE(dialog->mainTab->renderMode(), 3);
        QCOMPARE(button->text(), QStringLiteral("Send to network"));
        QVERIFY(!maximumTimeRadio->isEnabled());
    }
}

void TestNetworkHandoff::failedConnectionLeavesNoConnection()
{
    queued("still.1.jpg.ext", Image);
    writeQueue();
    auto dialog = makeDialog();
    selectAll(dialog->queueTab);
    dialog->addNetworkJob();
    QVERIFY(!dialog->trayConnection);
    QVERIFY(!dialog->networkTab->connection());
    QCOMPARE(queuedFiles().size(), 1);
    // Closed by the user at its failure text, nothing else was asked.
    QVERIFY(messages().isEmpty());
}

void TestNetworkHandoff::serviceGoingAwayDropsTheConnection()
{
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(true);
    auto dialog = makeDialog();
    // Nothing selected: it connects and sends nothing.
    dialog->addNetworkJob();
    QVERIFY(dialog->trayConnection);
    QCOMPARE(server.received.size(), 1);
    QPointer<LocalConnection> first = dialog->trayConnection.data();

    for (const auto &peer : std::as_const(server.peers))
        peer->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(trayMessages, QStringList{"Prismel|Network Queue went offline|1|10000"}, waitMs);
    QVERIFY(!dialog->trayConnection);
    QVERIFY(!dialog->networkTab->connection());
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), waitMs);

    // The next send connects anew.
    queued("still.1.jpg.ext", Image);
    writeQueue();
    dialog->queueTab->refreshList(false);
    selectAll(dialog->queueTab);
    dialog->addNetworkJob();
    QCOMPARE(server.peers.size(), 2);
    QVERIFY(dialog->trayConnection);
    QCOMPARE(dialog->trayConnection->state(), int(LocalConnection::Connected));
    QVERIFY(queuedFiles().isEmpty());
}

void TestNetworkHandoff::closedSendDialogTakesTheConnectionAlong()
{
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(false);
    queued("still.1.jpg.ext", Image);
    writeQueue();
    auto dialog = makeDialog();
    selectAll(dialog->queueTab);
    dialog->addNetworkJob();
    QCOMPARE(server.received.size(), 2);
    // The refusal was closed: that link is gone, and neither the dialog nor its page keeps it.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->trayConnection, waitMs);
    QVERIFY(!dialog->networkTab->connection());
    QCOMPARE(queuedFiles().size(), 1);

    serveLoginAndJobs(true);
    selectAll(dialog->queueTab);
    dialog->addNetworkJob();
    QCOMPARE(server.peers.size(), 2);
    QCOMPARE(server.received.size(), 4);
    QVERIFY(queuedFiles().isEmpty());
}

void TestNetworkHandoff::networkPageOpensAndSharesTheConnection()
{
    QVERIFY(server.start(pipe()));
    serveLoginAndJobs(true);
    // No queue program installed: the sends start switched off, and the connection turns
    // them on.
    auto dialog = makeDialog();
    auto *sendButton = dialog->queueTab->sendToNetworkButton();
    auto *sendMode = dialog->mainTab->findChild<QRadioButton *>(QStringLiteral("renderMode3"));
    QVERIFY(!sendButton->isEnabled());
    QVERIFY(!sendMode->isEnabled());
    QSignalSpy announced(dialog->networkTab, &PRenderNetworkTab::newConnection);
    dialog->networkTab->openQueue();
    QCOMPARE(announced.size(), 1);
    LocalConnection *made = dialog->networkTab->connection();
    QVERIFY(made);
    QCOMPARE(dialog->trayConnection.data(), made);
    QCOMPARE(dialog->networkTab->statusLabel()->text(), QStringLiteral("Status: Connected"));
    QVERIFY(!dialog->networkTab->openButton()->isEnabled());
    QVERIFY(sendButton->isEnabled());
    QVERIFY(sendMode->isEnabled());
    // A send over the page's connection needs no second login.
    queued("still.1.jpg.ext", Image);
    writeQueue();
    dialog->queueTab->refreshList(false);
    selectAll(dialog->queueTab);
    dialog->addNetworkJob();
    QCOMPARE(server.peers.size(), 1);
    QCOMPARE(server.received.size(), 2);
    QCOMPARE(server.received[1].type, 27);
}

void TestNetworkHandoff::networkPageStatus_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("openShown");
    QTest::addColumn<bool>("openEnabled");
    QTest::addColumn<bool>("locationShown");
    QTest::newRow("installed, connected") << true << true << "Status: Connected" << true << false << false;
    QTest::newRow("installed, no connection") << true << false << "Status: Installed" << true << true << false;
    QTest::newRow("not installed") << false << false << "Status: Not Found" << false << false << true;
    QTest::newRow("not installed, connected") << false << true << "Status: Not Found" << false << false << true;
}

void TestNetworkHandoff::networkPageStatus()
{
    QFETCH(bool, installed);
    QFETCH(bool, connected);
    QFETCH(QString, status);
    QFETCH(bool, openShown);
    QFETCH(bool, openEnabled);
    QFETCH(bool, locationShown);
    if (installed) {
        hub->configuration->network_queue_location = home->filePath("prismel_network_queue");
        writeExecutable(hub->configuration->network_queue_location, "#!/bin/sh\n");
    }
    LocalConnection link;
    if (connected) {
        QVERIFY(server.start(pipe()));
        link.connectToServer(pipe(), false);
        QTRY_COMPARE_WITH_TIMEOUT(link.state(), int(LocalConnection::Connected), waitMs);
    }
    PRenderNetworkTab tab;
    tab.setConnection(&link);
    tab.show();
    QCOMPARE(tab.statusLabel()->text(), status);
    QCOMPARE(tab.openButton()->isVisible(), openShown);
    if (openShown)
        QCOMPARE(tab.openButton()->isEnabled(), openEnabled);
    QCOMPARE(tab.locationButton()->isVisible(), locationShown);
    tab.setConnection(nullptr);
    QCOMPARE(tab.statusLabel()->text(), installed ? QStringLiteral("Status: Installed") : status);
}

void TestNetworkHandoff::queueLocationIsChosenByFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("warned");
    QTest::newRow("standard name") << "bin/prismel_network_queue" << true << false;
    QTest::newRow("Queue with a capital") << "bin/Prismel Network Queue" << true << false;
    QTest::newRow("no queue in the name") << "bin/prismel_render" << false << true;
    QTest::newRow("only its folder says queue") << "queue/prismel_render" << false << true;
    QTest::newRow("missing file") << "bin/missing_queue" << false << false;
    QTest::newRow("cancelled") << "" << false << false;
}

void TestNetworkHandoff::queueLocationIsChosenByFileName()
{
    QFETCH(QString, chosen);
    QFETCH(bool, stored);
    QFETCH(bool, warned);
    if (!chosen.isEmpty()) {
        chosenFile = home->filePath(chosen);
        QDir().mkpath(QFileInfo(chosenFile).path());
        if (!chosen.contains("missing"))
            writeExecutable(chosenFile, "#!/bin/sh\n");
    }
    PRenderNetworkTab tab;
    tab.show();
    QCOMPARE(tab.statusLabel()->text(), QStringLiteral("Status: Not Found"));
    tab.findQueue();
    QCOMPARE(asked.first().kind, PModalDialogs::OpenFile);
    QCOMPARE(asked.first().text, QStringLiteral("Find Prismel Network Queue"));
    QCOMPARE(asked.first().value, QStringLiteral("."));
    const QList<PModalDialogs::Request> boxes = messages();
    QCOMPARE(boxes.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(boxes[0].title, QStringLiteral("Error in filename"));
        QCOMPARE(boxes[0].text, QStringLiteral("Please select the network rendering queue program."));
    }
    QCOMPARE(hub->configuration->network_queue_location, stored ? chosenFile : QString());
    QCOMPARE(tab.statusLabel()->text(), stored ? QStringLiteral("Status: Installed") : QStringLiteral("Status: Not Found"));
    QFile saved(hub->configuration->configuration_file);
    const bool savedThere = !chosenFile.isEmpty() && saved.open(QIODevice::ReadOnly) && saved.readAll().contains(chosenFile.toUtf8());
    QCOMPARE(savedThere, stored);
}

void TestNetworkHandoff::queueProgramIsFound_data()
{
    QTest::addColumn<QString>("beside");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("installed");
    QTest::newRow("beside the program wins") << "exec" << "conf/queue" << "beside" << true;
    QTest::newRow("beside but not executable") << "plain" << "conf/queue" << "conf/queue" << true;
    QTest::newRow("configured file missing") << "" << "conf/missing_queue" << "conf/missing_queue" << false;
    QTest::newRow("nothing") << "" << "" << "" << false;
}

void TestNetworkHandoff::queueProgramIsFound()
{
    QFETCH(QString, beside);
    QFETCH(QString, configured);
    QFETCH(QString, found);
    QFETCH(bool, installed);
    const QString folder = home->filePath("program");
    QDir().mkpath(folder);
    QDir().mkpath(home->filePath("conf"));
    PRenderNetworkTab::setProgramFolder(folder);
    const QString besidePath = QDir(folder).filePath("prismel_network_queue");
    if (beside == QLatin1String("exec"))
        writeExecutable(besidePath, "#!/bin/sh\n");
    else if (beside == QLatin1String("plain")) {
        QFile file(besidePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!configured.isEmpty()) {
        hub->configuration->network_queue_location = home->filePath(configured);
        if (!configured.contains("missing"))
            writeExecutable(home->filePath(configured), "#!/bin/sh\n");
    }
    const QString expected = found.isEmpty()  ? QString()
                             : found == "beside" ? besidePath
                                                 : home->filePath(found);
    QCOMPARE(PRenderNetworkTab::findQueueExecutable(), expected);
    QCOMPARE(PRenderNetworkTab::isQueueInstalled(), installed);
    // The queue page offers the send only with a queue program to send to.
    PRenderQueueTab tab;
    QCOMPARE(tab.sendToNetworkButton()->isEnabled(), installed);
}

void TestNetworkHandoff::ourQueueProgramIsStartedAndTakesTheJobs()
{
    // The installed program starts our queue on the test's pipe, rendering with a stand-in.
    const QString pids = home->filePath("queue.pids");
    const QString program = home->filePath("bin/prismel_network_queue");
    QDir().mkpath(home->filePath("bin"));
    writeExecutable(program, "#!/bin/sh\necho $$ >> '" + pids.toUtf8() + "'\nexec '" NETWORK_QUEUE_PROGRAM "' -pipe '"
                                 + pipe().toUtf8() + "' -data '" + home->filePath("queue-data").toUtf8()
                                 + "' -clusters '" + home->filePath("no-clusters.json").toUtf8()
                                 + "' -program /bin/true\n");
    hub->configuration->network_queue_location = program;
    // The queue gets a while to come up: a second start of it would find the first.
    PQueueProgressDialog::setDelays({10, waitMs, 2000 * PRISMEL_TEST_TIME_SCALE});
    const QString first = queued("first.1.jpg.ext", Image)->file;
    const QString second = queued("second.2.jpg.ext", Image)->file;
    queued("kept.3.jpg.ext", Image);
    writeQueue();
    auto dialog = makeDialog();
    dialog->queueTab->tree()->topLevelItem(0)->setSelected(true);
    dialog->queueTab->tree()->topLevelItem(1)->setSelected(true);

    QStringList statuses;
    auto script = [&statuses, this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        if (auto *progress = qobject_cast<PQueueProgressDialog *>(request.dialog)) {
            answer.execute = true;
            statuses << progress->statusText();
            connect(progress, &PQueueProgressDialog::statusChanged, progress,
                    [&statuses](const QString &text) { statuses << text; });
            closeOnFailure(progress);
        }
        return answer;
    };
    PModalDialogs::setScript(script);
    dialog->addNetworkJob();
    QFile pidFile(pids);
    if (pidFile.open(QIODevice::ReadOnly))
        for (const QByteArray &line : pidFile.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                queuePids << line.trimmed().toLongLong();

    // The first attempt fails at once, before the dialog's loop, and starts the program.
    QCOMPARE(statuses.first(), QStringLiteral("Retry connecting to Prismel Network Queue"));
    QCOMPARE(statuses.mid(statuses.size() - 2),
             (QStringList{"Validating Prismel Queue Connection", "Sending job to Prismel Network Queue"}));
    QVERIFY(!queuePids.isEmpty());
    QVERIFY(dialog->trayConnection);
    const QStringList left = queuedFiles();
    QCOMPARE(left.size(), 1);
    QVERIFY(!left.contains(first) && !left.contains(second));
    // Accepted only once the queue had them on disk.
    QVERIFY(QFileInfo(home->filePath("queue-data/queue.dat")).size() > 0);
}

void TestNetworkHandoff::dialogAndPageAreDrawn()
{
    // Waiting to retry after starting the queue program.
    PQueueProgressDialog::setDelays({10, waitMs, 4 * waitMs});
    QImage retrying;
    QString shownStatus;
    PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        if (auto *progress = qobject_cast<PQueueProgressDialog *>(request.dialog)) {
            answer.execute = true;
            QTimer::singleShot(0, progress, [&, progress] {
                shownStatus = progress->statusText();
                retrying = progress->grab().toImage();
                progress->reject();
            });
        }
        return answer;
    });
    PQueueProgressDialog dialog(new LocalConnection, QStringLiteral("/bin/true"));
    QVERIFY(!dialog.connectToQueue());
    QCOMPARE(shownStatus, QStringLiteral("Retry connecting to Prismel Network Queue"));
    QVERIFY(!dialog.closeButton()->isVisibleTo(&dialog));
    QVERIFY(!retrying.isNull());
    QVERIFY(colourCount(retrying) > 4);
    keepScreenshot(retrying, "queue_dialog_retrying.png");

    hub->configuration->network_queue_location = home->filePath("prismel_network_queue");
    writeExecutable(hub->configuration->network_queue_location, "#!/bin/sh\n");
    auto render = makeDialog();
    render->resize(640, 420);
    render->show();
    auto *pageList = render->findChild<QListWidget *>();
    QVERIFY(pageList);
    const QList<QListWidgetItem *> network = pageList->findItems("Network", Qt::MatchExactly);
    QCOMPARE(network.size(), 1);
    pageList->setCurrentItem(network[0]);
    QTRY_VERIFY_WITH_TIMEOUT(render->networkTab->isVisible(), waitMs);
    QCOMPARE(render->networkTab->statusLabel()->text(), QStringLiteral("Status: Installed"));
    const QImage page = render->grab().toImage();
    QVERIFY(colourCount(page) > 4);
    keepScreenshot(page, "network_page.png");
}

QTEST_MAIN(TestNetworkHandoff)
#include "test_network_handoff.moc"

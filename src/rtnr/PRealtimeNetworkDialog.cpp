// The session flow of real-time network rendering: the queue's packets in order, the
// session master and the network render API they bring, and the one clean-up they all end in.
#include "rtnr/PRealtimeNetworkDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_preferences.h"
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"
#include "render/PQueueProgressDialog.h"
#include "render/PRenderDialog.h"
#include "render/PRenderNetworkTab.h"
#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/orvRT_network_api.h"
#include "rtnr/PRealtimeNetworkDiagnosticsDialog.h"
#include "widgets/PIntegerEdit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkInterface>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <orv/orvrender.h>

namespace {
// Numbers on the wire between this window and the queue, so they must match on both sides. A
// session normally runs ClusterRequest 51, ClusterList 52, AddJobs 27, AddJobsReply 28,
// SlavesConnecting 43, answered here with MasterAddress 44, then SlavesLoading 45.
enum PacketType {
    AddJobs = 27,
    AddJobsReply = 28,
    SlavesConnecting = 43,
    MasterAddress = 44,
    SlavesLoading = 45,
    EndSession = 46,
    SessionEnded = 47,
    SessionError = 48,
    ClusterRequest = 51,
    ClusterList = 52,
};

// The version of the program that a real-time job names.
constexpr int jobVersionMajor = 4, jobVersionMinor = 3, jobVersionPatch = 18;
} // namespace

// Only builds the widgets; nothing is asked of the queue until sendSlaveClusterRequest runs. Start
// stays disabled until the cluster selection changes.
PRealtimeNetworkDialog::PRealtimeNetworkDialog(QWidget *mainWindow, PRenderDialog *dialog)
    : QDialog(mainWindow, Qt::Tool), renderDialog(dialog)
{
    setWindowTitle(tr("Realtime Network Rendering"));

    status = new QLabel(this);
    status->setWordWrap(true);
    clusters = new QListWidget(this);
    start = new QPushButton(tr("Start Session"), this);
    start->setEnabled(false);
    refresh = new QPushButton(tr("Refresh"), this);
    // The edit gets the address of portValue itself, so code that changes the member must also
    // call updateValue, as setPort does after finding the edit by its object name.
    auto *portEdit = new PIntegerEdit(this, 0, 65535, &portValue);
    portEdit->setObjectName(QStringLiteral("port"));
    diagnostics = new QPushButton(tr("Enable diagnostics"), this);
    diagnostics->setEnabled(false);

    auto *grid = new QGridLayout(this);
    grid->setColumnStretch(0, 1);
    grid->addWidget(new QLabel(tr("Network Clusters:"), this), 0, 0, 1, 2);
    grid->addWidget(refresh, 0, 2);
    grid->addWidget(clusters, 1, 0, 2, 3);
    grid->addWidget(new QLabel(tr("Port:"), this), 3, 0);
    grid->addWidget(portEdit, 3, 1);
    grid->addWidget(start, 3, 2);
    grid->addWidget(status, 4, 0, 2, 3);
    grid->addWidget(diagnostics, 6, 0, 1, 3);

    // Parented to the main window rather than to this dialog, so either may go first: the
    // destructor deletes it, and the QPointer turns null if the main window already has.
    diagnosticsWindow = new PRealtimeNetworkDiagnosticsDialog(mainWindow);

    connect(refresh, &QPushButton::clicked, this, &PRealtimeNetworkDialog::sendSlaveClusterRequest);
    connect(clusters, &QListWidget::itemSelectionChanged, this, &PRealtimeNetworkDialog::onItemSelectionChanged);
    connect(clusters, &QListWidget::itemDoubleClicked, this, &PRealtimeNetworkDialog::onItemDoubleClicked);
    connect(start, &QPushButton::clicked, this, &PRealtimeNetworkDialog::onRTSessionButton);
    connect(diagnostics, &QPushButton::clicked, this, &PRealtimeNetworkDialog::showDiagnostics);
}

// Follows the order of endSession without touching the buttons or the status text. The ended
// signal goes out while the API still exists, so that a receiver can let go of the pointer it got
// at the start; then the API goes before the master it was built on.
PRealtimeNetworkDialog::~PRealtimeNetworkDialog()
{
    if (sessionRunning) {
        sessionRunning = false;
        emit networkRTSessionEnded();
    }
    if (diagnosticsWindow) {
        diagnosticsWindow->setNetwork(nullptr);
        // The next window of this kind makes its own.
        delete diagnosticsWindow;
    }
    delete api;
    api = nullptr;
    dropConnection();
    delete network;
    network = nullptr;
    if (!scenePath.isEmpty())
        QFile::remove(scenePath);
}

QString PRealtimeNetworkDialog::statusText() const
{
    return status->text();
}

void PRealtimeNetworkDialog::setStatus(const QString &text)
{
    status->setText(text);
}

// Out-of-range values are clamped: 70000 becomes 65535 and -1 becomes 0, which leaves the choice
// to the system. A master already listening keeps its port; the new value counts from the next
// SlavesConnecting packet.
void PRealtimeNetworkDialog::setPort(int value)
{
    portValue = qBound(0, value, 65535);
    if (auto *edit = findChild<PIntegerEdit *>(QStringLiteral("port")))
        edit->updateValue();
}

// Signals are cut first, so nothing from the old connection reaches this window any more.
// deleteLater is needed because this also runs from disconnected, inside a signal of that very
// object.
void PRealtimeNetworkDialog::dropConnection()
{
    if (!connection)
        return;
    connection->disconnect(this);
    connection->deleteLater();
    connection = nullptr;
}

// Reuses a live connection, otherwise makes a new one through the progress dialog. On false the
// member is null; on true it is connected to the three handlers of this window.
bool PRealtimeNetworkDialog::ensureQueueConnection()
{
    if (connection && connection->state() == LocalConnection::Connected)
        return true;
    dropConnection();
    QPointer<LocalConnection> made = new LocalConnection;
    bool usable = false;
    // The dialog may hand back another connection than the one it was given, and either may be
    // deleted during the exchange. The QPointers are therefore read only after the inner block has
    // destroyed the dialog, and a surplus object is disposed of below.
    QPointer<LocalConnection> taken;
    {
        PQueueProgressDialog progress(made, PRenderNetworkTab::findQueueExecutable(), this);
        usable = progress.connectToQueue();
        taken = progress.connection();
    }
    if (!usable || !taken || taken->state() != LocalConnection::Connected) {
        // Whatever the exchange left behind goes; the next try starts from scratch.
        if (taken)
            taken->deleteLater();
        if (made && made != taken)
            made->deleteLater();
        return false;
    }
    if (made && made != taken)
        made->deleteLater();
    connection = taken;
    connect(connection, &LocalConnection::disconnected, this, &PRealtimeNetworkDialog::disconnected);
    connect(connection, &LocalConnection::errorString, this, &PRealtimeNetworkDialog::errorString);
    connect(connection, &LocalConnection::xmlPacket, this, &PRealtimeNetworkDialog::xmlPacket);
    return true;
}

void PRealtimeNetworkDialog::sendSlaveClusterRequest()
{
    if (!ensureQueueConnection()) {
        close();
        return;
    }
    // The answer is not awaited here; it comes later as a ClusterList packet to xmlPacket, which
    // fills the list.
    connection->sendXMLPacket(new XMLPacket(ClusterRequest));
}

void PRealtimeNetworkDialog::onItemSelectionChanged()
{
    // Runs on any change of the selection, also to an empty one, so an enabled button does not
    // prove that a cluster is chosen. onRTSessionButton counts the selected items itself.
    start->setEnabled(true);
}

void PRealtimeNetworkDialog::onItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // Leaves exactly the clicked item selected, which onRTSessionButton demands. That method is a
    // toggle, so with a session running a double click stops it.
    clusters->clearSelection();
    item->setSelected(true);
    onRTSessionButton();
}

// Drives the session from the queue's side: each packet type moves it one step or ends it. Packets
// from a connection that is no longer the current one are dropped, so a late message cannot
// disturb a newer session.
void PRealtimeNetworkDialog::xmlPacket(LocalConnection *from, const XMLPacket *packet)
{
    if (!packet || from != connection)
        return;
    switch (packet->type) {
    case ClusterList: {
        const QStringList names = packet->value(QStringLiteral("clusters")).toStringList();
        const QStringList cores = packet->value(QStringLiteral("clusterCores")).toStringList();
        qDebug().noquote() << QStringLiteral("RT cluster list received, with %1 clusters").arg(names.size());
        if (names.isEmpty())
            setStatus(tr("No clusters returned, please make sure to configure the clusers in the Queue"));
        clusters->clear();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // A count the queue left out reads as unknown rather than as nothing.
            const QString count = i < cores.size() ? cores.at(i) : QStringLiteral("?");
            auto *item = new QListWidgetItem(tr("%1 (%2 cores)").arg(names.at(i), count), clusters);
            // The shown text carries the core count, for instance "farm (64 cores)", while the job
            // needs the bare name "farm"; onRTSessionButton reads it back from this role.
            item->setData(Qt::UserRole, names.at(i));
        }
        return;
    }
    case AddJobsReply:
        if (packet->value(QStringLiteral("accepted")).toBool()) {
            qDebug() << "Job add success";
            setStatus(tr("Sending job to slaves"));
        } else {
            qDebug() << "Job add failed";
            // A refused job leaves nothing at the queue to be ended. The text is set after
            // endSession, here and in the other handlers, because endSession clears the status
            // label.
            jobSent = false;
            endSession();
            setStatus(tr("Failed to start Realtime Network"));
        }
        return;
    case SlavesConnecting: {
        setStatus(tr("Realtime Network Rendering slaves connecting"));
        delete network;
        network = new RTNetwork;
        network->listen(portValue);
        connect(network, &RTNetwork::slavesInitialized, this, &PRealtimeNetworkDialog::onSlavesInitialized);
        // Queued: the clean-up deletes the master, which must not happen inside its own signal.
        connect(
            network, &RTNetwork::sessionAborted, this,
            [this, master = QPointer<RTNetwork>(network)](const QString &cause) {
                // A queued call can still arrive after its master was deleted or replaced by that
                // of a later session. The first test catches the deleted one, the second the
                // replaced one; without them an old abort would end the new session.
                if (master && master == network)
                    onSessionAborted(cause);
            },
            Qt::QueuedConnection);
        auto *reply = new XMLPacket(MasterAddress);
        (*reply)["host"] = localIPv4Address();
        // Port 0 lets the system choose; the slaves need the port it chose.
        (*reply)["port"] = qint32(network->isListening() ? network->serverPort() : portValue);
        (*reply)["token"] = QString::number(network->sessionToken());
        from->sendXMLPacket(reply);
        return;
    }
    case SlavesLoading:
        setStatus(tr("Realtime Network Rendering loading scene"));
        createNetworkApi();
        // Enabled before the slaves are ready, so that a start that hangs can be abandoned: as
        // jobSent is still set, a click now sends EndSession, cleans up and begins a new session
        // with the selected cluster.
        start->setEnabled(true);
        if (!sessionRunning)
            start->setText(tr("Start Session"));
        return;
    case SessionEnded:
        // The end of a session already ended here (a stop, then a new start) must not touch
        // the scene being written for the next one.
        if (!jobSent && !network && !api && !sessionRunning)
            return;
        jobSent = false;
        endSession();
        return;
    case SessionError: {
        const QString error = packet->value(QStringLiteral("error")).toString();
        qDebug().noquote() << "An RT error occured: " + error;
        // With nothing of a session left, the error is only shown. Cleaning up here would remove a
        // scene file that is just being written for the next start.
        if (!jobSent && !network && !api && !sessionRunning) {
            setStatus(tr("An error occured: %1").arg(error));
            return;
        }
        jobSent = false;
        endSession();
        setStatus(tr("An error occured: %1").arg(error));
        return;
    }
    default:
        qDebug() << "Unknown packet received";
        return;
    }
}

void PRealtimeNetworkDialog::disconnected(LocalConnection *from)
{
    if (from != connection)
        return;
    // Cleared because there is no longer a queue to tell. The connection is dropped only after the
    // session is down, and the text comes last so that endSession does not wipe it.
    jobSent = false;
    endSession();
    dropConnection();
    setStatus(tr("Disconnected from Queue"));
}

// Ends the session but keeps the connection object. The next ensureQueueConnection looks at its
// state and replaces it if it is no longer connected.
void PRealtimeNetworkDialog::errorString(const QString &text)
{
    qWarning().noquote() << "PRealtimeNetworkDialog - An error occured on the local connection: " + text;
    jobSent = false;
    endSession();
    setStatus(tr("Unable to connect to the Network Queue."));
}

QString PRealtimeNetworkDialog::localIPv4Address()
{
    bool loopback = false;
    // On a machine with several networks the order of this list decides which address the slaves
    // are given. An interface with only IPv6 addresses is passed over and the search goes on.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!interface.isValid() || !(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        // Remote slaves cannot reach the master at the loopback address.
        if (flags & QNetworkInterface::IsLoopBack) {
            loopback = true;
            continue;
        }
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return address.toString();
        }
    }
    if (loopback)
        return QStringLiteral("127.0.0.1");
    qDebug() << "No IP detected";
    return {};
}

// Stops a running session, otherwise starts one: clear leftovers, check the selection, write the
// scene, collect the textures, send the job. It returns once the job is handed over; the rest of
// the start happens in xmlPacket, createNetworkApi and onSlavesInitialized.
void PRealtimeNetworkDialog::onRTSessionButton()
{
    if (sessionRunning) {
        // May open a new connection just to deliver the message. If that fails, the local side is
        // cleaned up all the same.
        if (ensureQueueConnection())
            connection->sendXMLPacket(new XMLPacket(EndSession));
        jobSent = false;
        endSession();
        return;
    }
    // A session still starting is ended at the queue too, so that no slave is left running.
    if (jobSent && connection && connection->state() == LocalConnection::Connected)
        connection->sendXMLPacket(new XMLPacket(EndSession));
    jobSent = false;
    // Must come before exportSessionScene: it deletes the file named by scenePath and clears the
    // path, which would destroy a scene exported earlier in this method.
    endSession();

    const QList<QListWidgetItem *> selected = clusters->selectedItems();
    if (selected.size() != 1) {
        qDebug() << "More than 1 cluster selected";
        PModalDialogs::message(QMessageBox::Information, this, tr("Select a cluster"), tr("Please select a cluster"));
        return;
    }
    const QString cluster = selected.first()->data(Qt::UserRole).toString();
    qDebug().noquote() << cluster;
    if (!exportSessionScene()) {
        setStatus(tr("The session scene could not be written."));
        return;
    }

    QueueJobExtended job;
    job.realtime = true;
    job.cluster = cluster;
    job.version = QStringLiteral("%1.%2.%3").arg(jobVersionMajor).arg(jobVersionMinor).arg(jobVersionPatch);
    job.file = scenePath;
    PContext *hub = PContext::instance();
    orvRT_api *general = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (general) {
        // Each name enters the job once: a.png, b.png, a.png gives two entries. The QStrings are
        // copies, so the job does not depend on the list after it is cleared. Without a general
        // API the job simply lists no textures.
        orvRT_name_list names;
        general->get_texture_list(&names, true);
        for (int i = 0; i < names.count; ++i) {
            const QString name = QString::fromUtf8(names.names[i]);
            if (!job.textures.contains(name))
                job.textures << name;
        }
        orvRT_name_list_clear(&names);
    }

    if (!ensureQueueConnection()) {
        // The scene is already on disk at this point; endSession removes it again.
        endSession();
        return;
    }
    auto *packet = new XMLPacket(AddJobs);
    (*packet)["jobs"] = QVariantList{QVariant::fromValue(job)};
    (*packet)["extendedJob"] = true;
    // Disabled before the exchange: the queue's next packets may arrive while it runs.
    start->setEnabled(false);
    // Set before the exchange because packet handlers may run inside sendJob and clear it. If it
    // is still set after a failure, no handler has cleaned up yet.
    jobSent = true;
    PQueueProgressDialog progress(connection, PRenderNetworkTab::findQueueExecutable(), this);
    // A refusal or a lost queue seen by the packet handlers has ended the session already,
    // with its text in the status, which a second clean-up would clear.
    if (!progress.sendJob(packet) && jobSent) {
        jobSent = false;
        endSession();
    }
}

void PRealtimeNetworkDialog::setRenderDialog(PRenderDialog *dialog)
{
    renderDialog = dialog;
}

PRenderDialog *PRealtimeNetworkDialog::namingDialog() const
{
    return renderDialog;
}

// Writes the current scene and waits until the engine is idle. On success scenePath names an
// existing file that the session must remove later; on failure it is false and the caller gives up
// the start.
bool PRealtimeNetworkDialog::exportSessionScene()
{
    PContext *hub = PContext::instance();
    if (!hub || !hub->sceneModel || !hub->renderContext || !hub->renderContext->generalApi)
        return false;
    // The render dialog is held by a QPointer and may be gone; the file is then called
    // realtime.bip. Without a configured scene folder it goes to the system's temporary one.
    const QString name = (renderDialog ? renderDialog->numberedOutputName(true) : QStringLiteral("realtime"))
                         + QStringLiteral(".bip");
    const QString folder = hub->configuration && !hub->configuration->scene.isEmpty() ? hub->configuration->scene
                                                                                      : QDir::tempPath();
    if (!QDir().mkpath(folder))
        return false;
    scenePath = QDir(folder).absoluteFilePath(name);
    if (!hub->sceneModel->save(scenePath.toUtf8().constData())) {
        scenePath.clear();
        return false;
    }
    orvRT_api *general = hub->renderContext->generalApi;
    QProgressDialog progress(tr("Generating scene"), QString(), 0, 100, this);
    progress.setWindowTitle(tr("Prismel 4"));
    progress.setWindowFlags((progress.windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    progress.setWindowModality(Qt::ApplicationModal);
    // Without cancel and close buttons the user has no control to dismiss the wait, which ends
    // only when the engine is no longer busy.
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();
    while (general->is_busy()) {
        orv_sleep(200);
        orvScene *scene = general->get_scene();
        // The engine's progress is taken as a fraction and cut to whole percent: 0.5 shows 50,
        // 0.999 shows 99.
        progress.setValue(int(orv_progress_get(scene) * 100.0f));
        if (const char *mode = orv_mode_get(scene))
            progress.setLabelText(QString::fromUtf8(mode));
        // Keeps the window painted while clicks and keys are held back. Other events still run, so
        // queue packets can reach xmlPacket in the middle of the export.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    progress.setValue(100);
    progress.close();
    // A successful return from save is not enough: the start goes on only if the file is there
    // once the engine has finished.
    if (!QFileInfo(scenePath).isFile()) {
        scenePath.clear();
        return false;
    }
    return true;
}

// Joins the session master and the local API into the network API and initialises it with the
// exported scene. It needs the master made on SlavesConnecting. The session does not count as
// running yet; that waits for onSlavesInitialized, which does nothing without this API.
void PRealtimeNetworkDialog::createNetworkApi()
{
    if (!network) {
        // The queue skipped the connecting step: there is no master to load the scene with.
        qWarning() << "PRealtimeNetworkDialog - the slaves load before a session master exists";
        return;
    }
    PContext *hub = PContext::instance();
    orvRT_api *local = hub && hub->renderContext ? hub->renderContext->localApi() : nullptr;
    if (!local)
        return;
    delete api;
    api = new orvRT_network_api(network, local);

    initArgs = orvRT_init_args{};
    // The init arguments hold bare pointers into these two byte arrays. They are members so that
    // the text outlives this call; temporaries would leave the pointers dangling.
    programPathUtf8 = QCoreApplication::applicationFilePath().toUtf8();
    scenePathUtf8 = scenePath.toUtf8();
    initArgs.program_path = programPathUtf8.constData();
    initArgs.scene_file = scenePathUtf8.constData();
    const int threads = QThread::idealThreadCount();
    if (threads > 0)
        initArgs.render_threads = threads;
    initArgs.unused_word_1 = 3;
    initArgs.unused_word_2 = 2;
    initArgs.batch = 0;
    orvRT_preferences preferences;
    const int result = api->init(&initArgs, &preferences);
    // Results 0 and 13 both let the session go on. Any other undoes the step, with the API deleted
    // before the master it points to.
    if (result != 0 && result != 13) {
        qCritical() << "Failed to initialize tolvo. Error:" << result;
        delete api;
        api = nullptr;
        delete network;
        network = nullptr;
        QFile::remove(scenePath);
        scenePath.clear();
    }
}

// Turns a starting session into a running one. The guard ignores a repeated signal, so
// networkRTSessionStarted is sent once per session, and one that comes before an API exists.
void PRealtimeNetworkDialog::onSlavesInitialized()
{
    if (sessionRunning || !api)
        return;
    sessionRunning = true;
    diagnostics->setEnabled(true);
    if (diagnosticsWindow)
        diagnosticsWindow->setNetwork(network);
    // The file is removed as soon as the slaves are initialised rather than at the end of the
    // session; with the path cleared, endSession finds nothing to remove.
    if (!scenePath.isEmpty())
        QFile::remove(scenePath);
    scenePath.clear();
    setStatus(tr("RT Session running"));
    start->setText(tr("Stop Session"));
    start->setEnabled(true);
    // Receivers borrow the API: this window keeps ownership and announces its deletion with
    // networkRTSessionEnded.
    emit networkRTSessionStarted(api);
}

void PRealtimeNetworkDialog::onSessionAborted(const QString &cause)
{
    // The queue still runs the session's slaves; it is told, so none is left behind.
    if (jobSent && connection && connection->state() == LocalConnection::Connected)
        connection->sendXMLPacket(new XMLPacket(EndSession));
    jobSent = false;
    endSession();
    // Shown last because the box runs its own event loop: packets that arrive while it is open
    // find the session already cleaned up.
    PModalDialogs::message(QMessageBox::Information, this, tr("Realtime Network Session Ended"), cause);
}

void PRealtimeNetworkDialog::showDiagnostics()
{
    if (!diagnosticsWindow) {
        qCritical() << "Diagnostics window not created";
        return;
    }
    diagnosticsWindow->show();
    diagnosticsWindow->raise();
}

// Takes the session down in a fixed order: users of the master and the API first, then the API,
// the master, the scene file and the buttons. Each step checks for its object, so it also works
// half way through a start or with no session. It neither tells the queue nor clears jobSent; the
// callers here do that beforehand.
void PRealtimeNetworkDialog::endSession()
{
    PContext *hub = PContext::instance();
    // Stays set during the whole teardown and is cleared in the last step, so an early return
    // added in between would leave it set.
    if (hub)
        hub->sceneBusy = true;
    diagnostics->setEnabled(false);
    if (diagnosticsWindow) {
        // The diagnostics window reads the master on a timer, so it must lose the pointer before
        // the master is deleted.
        diagnosticsWindow->setNetwork(nullptr);
        if (diagnosticsWindow->isVisible())
            diagnosticsWindow->close();
    }
    if (sessionRunning) {
        // Cleared before the signal, so a receiver that calls back into endSession does not set
        // off a second one. The API is still alive while the signal is handled.
        sessionRunning = false;
        emit networkRTSessionEnded();
    }
    if (network) {
        qDebug() << "Delete rt network";
        // The API may still point at it: it goes first.
        RTNetwork *master = network;
        network = nullptr;
        if (api) {
            qDebug() << "Delete network rt api";
            delete api;
            api = nullptr;
        }
        delete master;
    }
    // Covers an API that is left without a master; after the block above it is already null.
    if (api) {
        qDebug() << "Delete network rt api";
        delete api;
        api = nullptr;
    }
    if (!scenePath.isEmpty() && QFile::exists(scenePath) && !QFile::remove(scenePath))
        qDebug().noquote() << "Could not remove " + scenePath + " after usage";
    scenePath.clear();
    start->setText(tr("Start Session"));
    start->setEnabled(true);
    refresh->setEnabled(true);
    status->clear();
    if (hub)
        hub->sceneBusy = false;
}

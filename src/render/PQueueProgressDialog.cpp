// Connecting to the network queue's service, its login and the hand-over of a job packet.
// Everything arrives through the connection's signals inside the dialog's own event loop,
// so the dialog stays responsive; every failure names its reason and offers Close.
#include "render/PQueueProgressDialog.h"

#include "PModalDialogs.h"
#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueVersion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The numbers are compared with the type field of arriving packets, so they must agree with the
// service. Login is the one type built here; the two replies are handled in xmlPacket.
enum PacketType { AddJobsReply = 28, Login = 29, LoginReply = 30 };

// Held in a function-local static, so the waits are shared by all dialogs and created on first
// use. They are read when a wait starts: a change affects the next wait, not one already running.
PQueueProgressDialog::Delays &currentDelays()
{
    static PQueueProgressDialog::Delays delays;
    return delays;
}

QString &pipeOverride()
{
    static QString name;
    return name;
}
} // namespace

// The connection is held through a QPointer and not parented to the dialog. If it is destroyed
// elsewhere the pointer turns null, which is why later steps test it again.
PQueueProgressDialog::PQueueProgressDialog(LocalConnection *connection, const QString &queueProgram,
                                           QWidget *parent)
    : QDialog(parent), m_connection(connection), m_program(queueProgram)
{
    setWindowTitle(tr("Prismel Network Queue"));
    setModal(true);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("replyTimeout"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &PQueueProgressDialog::timeout);

    m_status = new QLabel;
    m_status->setMinimumWidth(360);
    m_status->setAlignment(Qt::AlignCenter);
    m_close = new QPushButton(tr("Close"));
    m_close->setVisible(false);
    // Close rejects the dialog. That ends the event loop, makes connectToQueue or sendJob return
    // false, and triggers the disposal of the connection set up below.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    // A rejected exchange leaves no half-open link behind: the next one starts from scratch.
    if (connection)
        connect(this, &QDialog::rejected, connection, &QObject::deleteLater);
}

PQueueProgressDialog::~PQueueProgressDialog() = default;

void PQueueProgressDialog::setDelays(const Delays &delays)
{
    currentDelays() = delays;
}

PQueueProgressDialog::Delays PQueueProgressDialog::delays()
{
    return currentDelays();
}

void PQueueProgressDialog::setPipeName(const QString &name)
{
    pipeOverride() = name;
}

QString PQueueProgressDialog::pipeName()
{
    return pipeOverride().isEmpty() ? QString::fromLatin1(queuePipeName) : pipeOverride();
}

QString PQueueProgressDialog::statusText() const
{
    return m_status->text();
}

// The label changes before the signal goes out, so a listener that asks for statusText gets the
// same text.
void PQueueProgressDialog::setStatus(const QString &text)
{
    m_status->setText(text);
    emit statusChanged(text);
}

// Failing does not end the dialog; it stays open with the reason until the user closes it. The
// button is shown before the status is sent, so a listener on statusChanged can already click it.
void PQueueProgressDialog::fail(const QString &text)
{
    m_close->setVisible(true);
    setStatus(text);
}

bool PQueueProgressDialog::running() const
{
    // Timers and late socket reports must not start anything once the exchange has ended.
    return isVisible();
}

// Subscribes this dialog to one connection. A job goes over a link that is already up, so sendJob
// leaves out the connected signal, whose handler would start a login.
void PQueueProgressDialog::watch(LocalConnection *connection, bool withConnected)
{
    if (withConnected)
        connect(connection, &LocalConnection::connected, this, &PQueueProgressDialog::connected);
    connect(connection, &LocalConnection::disconnected, this, &PQueueProgressDialog::disconnected);
    connect(connection, &LocalConnection::errorString, this, &PQueueProgressDialog::errorString);
    connect(connection, &LocalConnection::xmlPacket, this, &PQueueProgressDialog::xmlPacket);
}

// Runs the login exchange, mode 0. It starts the connection and then blocks in the dialog's event
// loop, where the slots below carry it on until accept or reject.
bool PQueueProgressDialog::connectToQueue()
{
    ++m_attempts;
    m_mode = 0;
    m_reached = false;
    if (!m_connection) {
        // Failing before the loop starts is fine: the dialog opens with the reason and Close
        // already in place, and closing it gives false.
        fail(tr("Failed to connect to the Prismel Network Queue.\nPlease check if the Queue is installed and running."));
        return PModalDialogs::exec(*this) == QDialog::Accepted;
    }
    // Signals and status are set up before connectToServer, so a report sent during that call is
    // not lost or overwritten.
    watch(m_connection, true);
    setStatus(tr("Connecting to Prismel Network Queue"));
    m_connection->connectToServer(pipeName(), false);
    return PModalDialogs::exec(*this) == QDialog::Accepted;
}

// Runs the job exchange, mode 1, in which errorString reports a failure without starting the queue
// program or retrying. The packet is used up either way, so the caller must not touch it
// afterwards.
bool PQueueProgressDialog::sendJob(XMLPacket *packet)
{
    m_mode = 1;
    if (!m_connection || m_connection->state() != LocalConnection::Connected) {
        // A link that is gone would swallow the packet and leave the dialog waiting.
        delete packet;
        fail(tr("Failed to connect to the Prismel Network Queue.\nPlease check if the Queue is installed and running."));
        return PModalDialogs::exec(*this) == QDialog::Accepted;
    }
    m_reached = true;
    setStatus(tr("Sending job to Prismel Network Queue"));
    watch(m_connection, false);
    // The reply timer covers logins, not jobs. This wait ends with the service's answer, or with
    // Close once an error or a disconnection has been reported.
    m_connection->sendXMLPacket(packet);
    return PModalDialogs::exec(*this) == QDialog::Accepted;
}

void PQueueProgressDialog::connected()
{
    // The signal carries no connection, so sender() tells whether it comes from the current link
    // or from one a retry has replaced.
    if (sender() != m_connection)
        return;
    m_timer->stop();
    m_reached = true;
    setStatus(tr("Validating Prismel Queue Connection"));
    // The login follows after a pause, during which the user may close the dialog or the
    // connection may go away; sendQueueLogin checks both again.
    QTimer::singleShot(currentDelays().loginMs, this, &PQueueProgressDialog::sendQueueLogin);
}

void PQueueProgressDialog::sendQueueLogin()
{
    if (!m_connection || !running())
        return;
    m_connection->sendXMLPacket(new XMLPacket(Login));
    // Started with the login itself, so the time allowed for the reply does not include the pause
    // before it.
    m_timer->start(currentDelays().replyTimeoutMs);
}

void PQueueProgressDialog::xmlPacket(LocalConnection *connection, const XMLPacket *packet)
{
    if (connection != m_connection || !packet)
        return;
    m_timer->stop();
    switch (packet->type) {
    case LoginReply:
        // Both conditions must hold: version 5 with a master is accepted, while version 4, or
        // version 5 without a master, ends in the message below.
        if (packet->value(QStringLiteral("protocol_version")).toInt() >= lowestProtocolVersion
            && packet->value(QStringLiteral("has_master")).toBool()) {
            // Accepting does not emit rejected, so the link survives and the caller can go on
            // using it through connection().
            accept();
            return;
        }
        fail(tr("Could not connect to Prismel Network Queue.\nCheck if Queue is connected to the Network Master.\n"
                "Also check if Queue version is newer than %1")
                 .arg(queueProgramVersionText()));
        return;
    case AddJobsReply:
        if (packet->value(QStringLiteral("accepted")).toBool()) {
            accept();
            return;
        }
        fail(tr("Could not send job to Prismel Network Queue.\nCheck if Queue is connected to the Network Master."));
        return;
    default:
        return;
    }
}

// Decides what a socket error means. Errors from replaced links, or while a retry is waiting, are
// ignored; an unreached service in mode 0 leads to a retry or the final message; in mode 1 sending
// has failed.
void PQueueProgressDialog::errorString(const QString &)
{
    if (sender() != m_connection || m_retryPending)
        return;
    // A service that closes the pipe reports an error and then the disconnection; once it
    // was reached, the disconnection tells the user (and the login time-out keeps running).
    if (m_mode == 0 && m_reached)
        return;
    m_timer->stop();
    if (m_mode == 0) {
        // With three attempts allowed, failures one and two start the program and try again, and
        // the third goes to the final message. An empty program path means no retry at all.
        if (!m_program.isEmpty() && m_attempts < maxAttempts) {
            setStatus(tr("Could not connect to the Prismel Network Queue.\nTrying to start Queue and reconnect."));
            // If the program cannot be started, waiting would be pointless, so control drops
            // through to the final message.
            if (QProcess::startDetached(m_program, {})) {
                setStatus(tr("Retry connecting to Prismel Network Queue"));
                // Further errors from the old link are ignored until retryConnect clears this,
                // otherwise one failure could start several retries.
                m_retryPending = true;
                QTimer::singleShot(currentDelays().retryMs, this, &PQueueProgressDialog::retryConnect);
                return;
            }
        }
        fail(tr("Failed to connect to the Prismel Network Queue.\nPlease check if the Queue is installed and running."));
        return;
    }
    fail(tr("Failed to send job to the Prismel Network Queue.\nPlease check if the Queue is installed and running."));
}

void PQueueProgressDialog::retryConnect()
{
    m_retryPending = false;
    // The dialog may have been closed during the wait; no new connection is made then.
    if (!running())
        return;
    ++m_attempts;
    if (m_connection) {
        // The old link must not report into this exchange any more.
        m_connection->disconnect(this);
        m_connection->deleteLater();
    }
    // The new connection has no parent. A rejected dialog disposes of it through the connect
    // below; after an accepted one it is reached through connection().
    auto *connection = new LocalConnection;
    m_connection = connection;
    // The new link has reached nothing yet, so its errors must count as failed attempts again.
    m_reached = false;
    watch(connection, true);
    connect(this, &QDialog::rejected, connection, &QObject::deleteLater);
    connection->connectToServer(pipeName(), false);
}

void PQueueProgressDialog::disconnected(LocalConnection *connection)
{
    // A replaced link may still report its end; that must not overwrite the status of the current
    // one.
    if (connection != m_connection)
        return;
    m_close->setVisible(true);
    setStatus(tr("Disconnected from the Prismel Network Queue"));
}

void PQueueProgressDialog::timeout()
{
    m_timer->stop();
    fail(tr("Failed to finished within 30 sec timeout period."));
}

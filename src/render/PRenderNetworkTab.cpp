// The Network page: status of the queue program and its service, connecting on request and
// choosing the queue program's location.
#include "render/PRenderNetworkTab.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "queue/LocalConnection.h"
#include "render/PQueueProgressDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The override lives in a function-local static, so one value serves the whole process. It is
// handed out by reference: setProgramFolder assigns through it and findQueueExecutable reads it.
QString &programFolder()
{
    static QString folder;
    return folder;
}
} // namespace

PRenderNetworkTab::PRenderNetworkTab()
{
    auto *group = new QGroupBox(tr("Network Rendering"));
    auto *box = new QVBoxLayout(group);
    status = new QLabel;
    openQueueButton = new QPushButton(tr("Open network queue"));
    setLocationButton = new QPushButton(tr("Set Network Queue Location"));
    box->addWidget(status);
    box->addWidget(openQueueButton, 0, Qt::AlignLeft);
    box->addWidget(setLocationButton, 0, Qt::AlignLeft);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();

    connect(openQueueButton, &QPushButton::clicked, this, &PRenderNetworkTab::openQueue);
    connect(setLocationButton, &QPushButton::clicked, this, &PRenderNetworkTab::findQueue);
}

void PRenderNetworkTab::setProgramFolder(const QString &folder)
{
    programFolder() = folder;
}

QString PRenderNetworkTab::findQueueExecutable()
{
    // An empty override means the application's own directory, looked up again on each call, so
    // setting an empty folder restores the default search.
    const QString folder = programFolder().isEmpty() ? QCoreApplication::applicationDirPath() : programFolder();
    const QFileInfo beside(QDir(folder).filePath(QStringLiteral("prismel_network_queue")));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    // The configured path is returned without a look at the disk, and a missing configuration
    // gives an empty string. Callers that need a real file go through isQueueInstalled.
    const PConfigurationContext *configuration = PContext::instance()->configuration;
    return configuration ? configuration->network_queue_location : QString();
}

bool PRenderNetworkTab::isQueueInstalled()
{
    const QString path = findQueueExecutable();
    // The configured location may be out of date or name a folder, hence the second check on
    // whatever findQueueExecutable returned.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void PRenderNetworkTab::setConnection(LocalConnection *connection)
{
    // Held through a QPointer, so the tab sees null once the connection is destroyed elsewhere.
    m_connection = connection;
    if (!connection)
        updateStatus();
}

void PRenderNetworkTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateStatus();
}

void PRenderNetworkTab::updateStatus()
{
    // A missing program outranks a live connection: the page then offers only the location button,
    // whatever m_connection says.
    if (!isQueueInstalled()) {
        openQueueButton->setVisible(false);
        setLocationButton->setVisible(true);
        status->setText(tr("Status: Not Found"));
        return;
    }
    const bool connected = m_connection && m_connection->state() == LocalConnection::Connected;
    openQueueButton->setVisible(true);
    openQueueButton->setEnabled(!connected);
    setLocationButton->setVisible(false);
    status->setText(connected ? tr("Status: Connected") : tr("Status: Installed"));
}

void PRenderNetworkTab::openQueue()
{
    // Guarded: a retry may destroy the connection the tab held, and a new one could take its
    // address.
    const QPointer<LocalConnection> before = m_connection;
    // Created after before was taken, so a fresh connection differs from the null held there and
    // is announced below.
    if (!m_connection)
        m_connection = new LocalConnection;
    PQueueProgressDialog dialog(m_connection, findQueueExecutable(), this);
    if (dialog.connectToQueue()) {
        // A retry can leave the dialog with another connection than the one passed in, so the tab
        // takes over the dialog's.
        m_connection = dialog.connection();
        openQueueButton->setEnabled(false);
        status->setText(tr("Status: Connected"));
        // Reconnecting the connection already held emits nothing. With none held before, before is
        // null and the signal goes out.
        if (m_connection && m_connection.data() != before.data())
            emit newConnection(m_connection);
        return;
    }
    // Deletion waits for the event loop, so the object is not destroyed while its own events or
    // signals may still be under way.
    if (LocalConnection *failed = dialog.connection())
        failed->deleteLater();
    // deleteLater leaves the object alive for now, so the QPointer would not clear itself yet and
    // the next openQueue would pick up the failed connection.
    m_connection = nullptr;
}

void PRenderNetworkTab::findQueue()
{
    const QString path = PModalDialogs::getOpenFileName(this, tr("Find Prismel Network Queue"), QStringLiteral("."),
                                                        tr("All files (*.*)"));
    // A cancelled file dialog gives an empty path, which skips both saving and the warning.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Only the file's own name counts, not the folder it lies in.
        if (QFileInfo(path).fileName().contains(QLatin1String("queue"), Qt::CaseInsensitive)) {
            if (PConfigurationContext *configuration = PContext::instance()->configuration) {
                configuration->network_queue_location = path;
                configuration->save();
            }
        } else {
            PModalDialogs::message(QMessageBox::Warning, this, tr("Error in filename"),
                                   tr("Please select the network rendering queue program."));
        }
    }
    // Looked up afresh, because a program found in the first folder still wins over the path just
    // saved. While nothing is found the page keeps its present state.
    if (isQueueInstalled())
        updateStatus();
}

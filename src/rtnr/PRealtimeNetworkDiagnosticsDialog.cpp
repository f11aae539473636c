// The diagnostics window's refresh and switches; each does nothing outside a session.
#include "rtnr/PRealtimeNetworkDiagnosticsDialog.h"

#include "rtnetwork_api/RTNetwork.h"
#include "rtnetwork_api/RTSlave.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

// Shows the frame rate of a network rendering session with a table of its slaves, and passes four
// controls on to it. Showing the window starts a timer whose ticks refill the label and the table
// from the network object; closing it stops the timer. The network is a plain pointer that is not
// owned here, and the slots test it for null first. It must therefore be set to null before the
// session object goes away.
PRealtimeNetworkDiagnosticsDialog::PRealtimeNetworkDiagnosticsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Realtime Network Diagnostics"));
    // One refresh a second; the timer is only configured here and starts in showEvent().
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &PRealtimeNetworkDiagnosticsDialog::onStatisticsTimeout);

    syncFrames = new QCheckBox(tr("Syncronize frames"), this);
    showRegions = new QCheckBox(tr("Show Regions"), this);
    autoBalance = new QCheckBox(tr("Auto load balance"), this);
    autoBalance->setChecked(true);
    balance = new QPushButton(tr("Load balance"), this);
    fps = new QLabel(this);
    // Wide enough for the rate at once: the layout only catches up after the next event.
    fps->setMinimumWidth(fps->fontMetrics().horizontalAdvance(tr("FPS: %1").arg(QStringLiteral("0000.00"))));
    table = new QTreeWidget(this);
    table->setRootIsDecorated(false);
    table->setSortingEnabled(true);
    table->setHeaderLabels({tr("IP"), tr("Cores"), tr("FPS"), tr("Frame #"), tr("Y-start"), tr("Y-end"), tr("Latency")});

    auto *grid = new QGridLayout(this);
    grid->setColumnStretch(0, 1);
    grid->addWidget(syncFrames, 0, 0, 1, 3);
    grid->addWidget(showRegions, 1, 0, 1, 2);
    grid->addWidget(fps, 1, 2);
    grid->addWidget(autoBalance, 2, 0, 1, 3);
    grid->addWidget(balance, 3, 0, 1, 3);
    grid->addWidget(table, 4, 0, 3, 3);
    // Room for every column and the frame rate.
    resize(640, 360);

    // The clicked signal, unlike toggled, is not raised by setChecked(), so setting a box from
    // code changes nothing in the network.
    connect(showRegions, &QCheckBox::clicked, this, &PRealtimeNetworkDiagnosticsDialog::onSlaveRegionsClicked);
    connect(syncFrames, &QCheckBox::clicked, this, &PRealtimeNetworkDiagnosticsDialog::onSyncFramesClicked);
    connect(balance, &QPushButton::clicked, this, &PRealtimeNetworkDiagnosticsDialog::onLoadBalance);
    connect(autoBalance, &QCheckBox::clicked, this, &PRealtimeNetworkDiagnosticsDialog::onEnableLoadBalancingClicked);
}

void PRealtimeNetworkDiagnosticsDialog::setNetwork(RTNetwork *master)
{
    network = master;
    // Without a session the old figures are wiped at once, even if the window is closed and its
    // timer stopped. A new session shows up with the next tick or when the window is shown.
    if (!network)
        onStatisticsTimeout();
}

QString PRealtimeNetworkDiagnosticsDialog::fpsText() const
{
    return fps->text();
}

void PRealtimeNetworkDiagnosticsDialog::onStatisticsTimeout()
{
    if (!network) {
        fps->clear();
        table->clear();
        return;
    }
    // Padded to six characters with two decimals, so 59.94 gets one leading space and the text
    // shifts less as the rate changes.
    fps->setText(tr("FPS: %1").arg(double(network->meanFps()), 6, 'f', 2, QLatin1Char(' ')));
    // Sorting is off while the rows are rebuilt, so they are not reordered during filling;
    // restoring it at the end sorts them once by the column the user chose.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->clear();
    QList<QTreeWidgetItem *> rows;
    for (const RTSlave *slave : network->slaves()) {
        auto *row = new QTreeWidgetItem;
        // A slave reached over IPv4 is shown as such, not as its mapped IPv6 form.
        const QHostAddress address(slave->peerAddress());
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        // An address that does not convert to IPv4 is shown just as the slave reports it.
        row->setText(0, isIPv4 ? QHostAddress(ipv4).toString() : slave->peerAddress());
        // Stored as a value and not as text, so numbers sort by size: 16 comes after 8, where text
        // would put it first.
        row->setData(1, Qt::DisplayRole, slave->cores);
        row->setText(2, QString::number(double(slave->fps), 'f', 2));
        row->setData(3, Qt::DisplayRole, slave->frames);
        row->setData(4, Qt::DisplayRole, slave->yMin);
        row->setData(5, Qt::DisplayRole, slave->yMax);
        row->setText(6, QString::number(double(slave->latency), 'f', 1));
        rows << row;
    }
    // The tree takes ownership of the rows and deletes them at the next clear(). They hold copies
    // of the figures, so a slave may vanish between two refreshes.
    table->addTopLevelItems(rows);
    table->setSortingEnabled(sorting);
}

void PRealtimeNetworkDiagnosticsDialog::onSlaveRegionsClicked()
{
    if (network)
        network->setShowRegions(showRegions->isChecked());
}

void PRealtimeNetworkDiagnosticsDialog::onSyncFramesClicked()
{
    if (network)
        network->setSyncFrames(syncFrames->isChecked());
}

void PRealtimeNetworkDiagnosticsDialog::onLoadBalance()
{
    if (network)
        network->refresh_loadbalance(true);
}

void PRealtimeNetworkDiagnosticsDialog::onEnableLoadBalancingClicked()
{
    if (network)
        network->autoLoadBalance = autoBalance->isChecked();
}

void PRealtimeNetworkDiagnosticsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    timer.start();
    // Fills the window right away; the first tick comes only a second later.
    onStatisticsTimeout();
}

void PRealtimeNetworkDiagnosticsDialog::closeEvent(QCloseEvent *event)
{
    // A closed window no longer polls the network; showEvent() starts the timer again.
    timer.stop();
    hide();
    event->accept();
}

void PRealtimeNetworkDiagnosticsDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through close() so that closeEvent() stops the timer; QDialog's own handling
    // would call reject().
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

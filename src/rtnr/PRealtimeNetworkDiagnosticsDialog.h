// Once a second while it is shown: the frame rate of the running real-time network session
// and a table of its slaves, with switches for frame synchronisation, band marks and
// automatic load balancing. The session dialog hands it the session master and takes it back.
#pragma once

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class RTNetwork;

class PRealtimeNetworkDiagnosticsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PRealtimeNetworkDiagnosticsDialog(QWidget *parent = nullptr);

    // Not owned; null outside a session.
    void setNetwork(RTNetwork *master);
    RTNetwork *sessionMaster() const { return network; }

    QString fpsText() const;
    QTreeWidget *slaveTable() const { return table; }
    QCheckBox *syncFramesBox() const { return syncFrames; }
    QCheckBox *showRegionsBox() const { return showRegions; }
    QCheckBox *autoLoadBalanceBox() const { return autoBalance; }
    QPushButton *loadBalanceButton() const { return balance; }
    const QTimer &statisticsTimer() const { return timer; }

public slots:
    void onStatisticsTimeout();
    void onSlaveRegionsClicked();
    void onSyncFramesClicked();
    void onLoadBalance();
    void onEnableLoadBalancingClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RTNetwork *network = nullptr;
    QTimer timer;
    QCheckBox *syncFrames = nullptr;
    QCheckBox *showRegions = nullptr;
    QCheckBox *autoBalance = nullptr;
    QPushButton *balance = nullptr;
    QLabel *fps = nullptr;
    QTreeWidget *table = nullptr;
};

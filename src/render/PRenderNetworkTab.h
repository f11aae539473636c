// The "Network" page of the render dialog: whether the network queue program is installed
// and connected to its service, a button that connects, and one that points the program to
// the queue program when it was not found. findQueueExecutable is the one place that looks
// for the queue program.
#pragma once

#include "queue/LocalConnection.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

class PRenderNetworkTab : public QWidget
{
    Q_OBJECT
public:
    PRenderNetworkTab();

    // Our queue program next to this one when it is there and executable, else the
    // configured location as it stands (possibly empty).
    static QString findQueueExecutable();
    static bool isQueueInstalled();
    // The folder findQueueExecutable looks in first; empty means this program's folder.
    static void setProgramFolder(const QString &folder);

    // Given by the render dialog; with none the status is refreshed.
    void setConnection(LocalConnection *connection);
    LocalConnection *connection() const { return m_connection; }

    QLabel *statusLabel() const { return status; }
    QPushButton *openButton() const { return openQueueButton; }
    QPushButton *locationButton() const { return setLocationButton; }

signals:
    void newConnection(LocalConnection *connection);

public slots:
    void openQueue();
    void findQueue();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateStatus();

    QPointer<LocalConnection> m_connection;
    QLabel *status = nullptr;
    QPushButton *openQueueButton = nullptr;
    QPushButton *setLocationButton = nullptr;
};

// The live link's listener: a thread that waits, in 2 s rounds, for one modelling-program
// plug-in to connect and shake hands and then tells the import manager, which runs the
// transfer as an import. One thread per transfer; the import manager starts the next one
// after it.
#pragma once

#include <QThread>

class PLiveLinkConnection;

class PLiveLinkListenerThread : public QThread
{
    Q_OBJECT
public:
    // port: where to listen, already resolved from the settings by the caller.
    PLiveLinkListenerThread(PLiveLinkConnection *connection, int port, QObject *parent = nullptr);

    int port() const { return listenPort; }
    // True once a peer was accepted; read after the thread has ended.
    bool accepted() const { return peerAccepted; }

signals:
    void incomingLiveLinkData();

protected:
    void run() override;

private:
    PLiveLinkConnection *connection;
    const int listenPort;
    bool peerAccepted = false;
};

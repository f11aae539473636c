#include "import/PLiveLinkListenerThread.h"

#include "import/PLiveLinkConnection.h"

#include <QDebug>

#include <string>

PLiveLinkListenerThread::PLiveLinkListenerThread(PLiveLinkConnection *connection, int port, QObject *parent)
    : QThread(parent), connection(connection), listenPort(port)
{
}

void PLiveLinkListenerThread::run()
{
    // A peer that closes, stays silent or fails its handshake is let go here and the next one
    // is awaited: only a transfer that has begun reaches the scene. The accepted socket stays
    // in the connection: the import worker reads it next.
    // listenAndAccept clears the stop flag of an earlier listener; a close() after that ends
    // the loop.
    do {
        if (!connection->listenAndAccept(listenPort))
            return;
        std::string refusal;
        if (connection->openTransfer(&refusal)) {
            peerAccepted = true;
            emit incomingLiveLinkData();
            return;
        }
        // No box waits for anyone here: the log says why the peer was let go (Qt's warnings
        // reach it from any thread).
        if (!refusal.empty())
            qWarning().noquote() << QStringLiteral("Live link peer refused: %1").arg(QString::fromStdString(refusal));
    } while (!connection->stop.load(std::memory_order_acquire));
}

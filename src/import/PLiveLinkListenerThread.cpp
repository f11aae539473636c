#include "import/PLiveLinkListenerThread.h"

#include "import/PLiveLinkConnection.h"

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
        // A refused handshake is in the log already; no box waits for anyone here.
        if (connection->openTransfer(nullptr)) {
            peerAccepted = true;
            emit incomingLiveLinkData();
            return;
        }
    } while (!connection->stop.load(std::memory_order_acquire));
}

#include "import/PLiveLinkListenerThread.h"

#include "import/PLiveLinkConnection.h"

PLiveLinkListenerThread::PLiveLinkListenerThread(PLiveLinkConnection *connection, int port, QObject *parent)
    : QThread(parent), connection(connection), listenPort(port)
{
}

void PLiveLinkListenerThread::run()
{
    // The accepted socket stays in the connection: the import worker reads it next.
    peerAccepted = connection->listenAndAccept(listenPort);
    if (peerAccepted)
        emit incomingLiveLinkData();
}

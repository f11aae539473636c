// The live link's connection: listening, the packets and their dispatch into the scene
// interface.
#include "import/PLiveLinkConnection.h"

#include "engine/orvSocket.h"

#include <orv/scene_api.h>

PLiveLinkConnection::PLiveLinkConnection() = default;

PLiveLinkConnection::~PLiveLinkConnection()
{
    destroySocket();
}

bool PLiveLinkConnection::listenAndAccept(int)
{
    return false;
}

char *PLiveLinkConnection::receive()
{
    return nullptr;
}

bool PLiveLinkConnection::send(int, const void *, int)
{
    return false;
}

bool PLiveLinkConnection::dispatch(orvScene_api *, std::string *)
{
    return false;
}

void PLiveLinkConnection::close()
{
    stop.store(true, std::memory_order_release);
}

void PLiveLinkConnection::destroySocket()
{
    std::lock_guard<std::mutex> guard(socketMutex);
    delete socket;
    socket = nullptr;
}

#include "import/PQueryServer.h"

PQueryServer::PQueryServer() : QObject(nullptr) {}

void PQueryServer::stop()
{
    // Nothing is listening or connected until the server is started.
}

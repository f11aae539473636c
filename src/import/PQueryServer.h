// The local query server through which modelling-program plug-ins ask the running program.
#pragma once

#include <QObject>

class PQueryServer : public QObject
{
    Q_OBJECT
public:
    PQueryServer();

    // Closes the daemon socket, the server and every client socket.
    void stop();
};

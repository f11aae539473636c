// The local query server through which modelling-program plug-ins ask the running program.
#pragma once

#include <QObject>
#include <QString>

class PQueryServer : public QObject
{
    Q_OBJECT
public:
    PQueryServer();

    // Closes the daemon socket, the server and every client socket.
    void stop();
    // The instance title announced to the queue daemon (the main window's title).
    void setTitle(const QString &text) { instanceTitle = text; }
    QString title() const { return instanceTitle; }

private:
    QString instanceTitle;
};

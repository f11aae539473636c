// The program's end of the link to the network queue program: a state socket carrying
// XMLPackets and an optional binary socket carrying BinaryPackets, on the GUI thread.
#pragma once

#include "queue/LocalSocket.h"

#include <QObject>
#include <QPointer>
#include <QString>

class BinaryPacket;
class XMLPacket;

class LocalConnection : public QObject
{
    Q_OBJECT
public:
    enum State { Connecting = 0, Disconnected = 1, Connected = 2 };

    explicit LocalConnection(QObject *parent = nullptr);
    ~LocalConnection() override;

    void connectToServer(const QString &statePipe, const QString &binaryPipe, bool wait);
    void connectToServer(const QString &statePipe, bool wait);
    // Takes the packet over. Only after a connect has made the state socket.
    void sendXMLPacket(XMLPacket *packet);
    // False when a socket of that kind is already attached.
    bool addSocket(LocalSocket *socket);

    int state() const { return m_state; }
    bool stateOnly() const { return m_stateOnly; }
    QString mac() const { return m_mac; }
    LocalStateConnection *stateSocket() const { return m_stateSocket; }
    LocalBinaryConnection *binarySocket() const { return m_binarySocket; }

signals:
    void errorString(const QString &text);
    void xmlPacket(LocalConnection *connection, const XMLPacket *packet);
    void binaryPacket(LocalConnection *connection, const BinaryPacket *packet);
    void connected();
    void connecting();
    void disconnected(LocalConnection *connection);
    void macSet(LocalConnection *connection);

public slots:
    void stateChanged(LocalSocket::SocketState socketState);
    void onErrorString(const QString &text);
    void onXMLPacket(const XMLPacket *packet);
    void onBinaryPacket(const BinaryPacket *packet);

private:
    void dropSockets();

    int m_state = Connecting;
    QPointer<LocalStateConnection> m_stateSocket;
    QPointer<LocalBinaryConnection> m_binarySocket;
    QString m_mac;
    bool m_stateOnly = false;
};

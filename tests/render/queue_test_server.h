// A stand-in for the network queue's service, in the test process: it listens on a pipe of
// its own, records every packet it receives and answers through a function the test sets.
#pragma once

#include "queue/LocalSocket.h"
#include "queue/Packet.h"

#include <QLocalServer>
#include <QPointer>

#include <functional>

struct ReceivedPacket
{
    qint32 type = 0;
    QMap<QString, QVariant> values;
};

class QueueTestServer : public QLocalServer
{
public:
    // Called for each packet; the socket answers with send().
    std::function<void(LocalStateConnection *, const ReceivedPacket &)> answer;
    QList<ReceivedPacket> received;
    QList<QPointer<LocalStateConnection>> peers;
    // Accepts without any check and only collects the bytes that arrive.
    bool raw = false;
    QByteArray rawBytes;
    QList<QPointer<QLocalSocket>> rawPeers;

    bool start(const QString &name)
    {
        setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(name);
        return listen(name);
    }

    // Sends a login reply.
    static void loginReply(LocalStateConnection *socket, int version, bool master)
    {
        auto *reply = new XMLPacket(30);
        (*reply)["protocol_version"] = version;
        (*reply)["has_master"] = master;
        socket->send(reply);
    }

    static void jobsReply(LocalStateConnection *socket, bool accepted)
    {
        auto *reply = new XMLPacket(28);
        (*reply)["accepted"] = accepted;
        socket->send(reply);
    }

    int livePeers() const
    {
        int n = 0;
        for (const auto &peer : peers)
            if (peer && peer->state() == QLocalSocket::ConnectedState)
                ++n;
        return n;
    }

protected:
    void incomingConnection(quintptr descriptor) override
    {
        if (raw) {
            auto *socket = new QLocalSocket(this);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { rawBytes += socket->readAll(); });
            socket->setSocketDescriptor(qintptr(descriptor));
            rawPeers << socket;
            return;
        }
        auto *socket = new LocalStateConnection(this);
        QObject::connect(socket, &LocalStateConnection::xmlPacket, this, [this, socket](const XMLPacket *packet) {
            ReceivedPacket copy{packet->type, packet->values};
            received << copy;
            if (answer)
                answer(socket, copy);
        });
        if (socket->adoptDescriptor(descriptor))
            peers << socket;
        else
            socket->deleteLater();
    }
};

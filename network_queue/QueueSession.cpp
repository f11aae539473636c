/*
 * Takes the program's packets for a session, checks the master's address and passes it to the
 * subclass, which runs the slaves. fail() and end() both lead to finish(), which stops the slaves,
 * sends one last packet and emits ended(). The over flag makes that happen once.
 */
#include "QueueSession.h"

#include "queue/Packet.h"

#include <QDebug>

QueueSession::QueueSession(LocalStateConnection *program, QObject *parent) : QObject(parent), socket(program)
{
    connectTimer.setSingleShot(true);
}

bool QueueSession::handle(const XMLPacket *packet)
{
    // A finished session still claims its own packets, so late ones are not reported as unknown.
    if (over)
        return packet->type == MasterAddress || packet->type == EndSession;
    switch (packet->type) {
    case MasterAddress: {
        if (masterKnown)
            return true;
        bool portOk = false, tokenOk = false;
        const int port = packet->value(QStringLiteral("port")).toInt(&portOk);
        const QString token = packet->value(QStringLiteral("token")).toString();
        token.toULongLong(&tokenOk);
        if (!portOk || port <= 0 || port > 65535 || !tokenOk) {
            fail(QStringLiteral("The session master sent no usable port and token"));
            return true;
        }
        masterKnown = true;
        onMasterAddress(quint16(port), token, packet);
        return true;
    }
    case EndSession:
        end();
        return true;
    default:
        return false;
    }
}

void QueueSession::send(int type)
{
    if (socket)
        socket->send(new XMLPacket(type));
}

void QueueSession::fail(const QString &reason)
{
    if (over)
        return;
    qWarning().noquote() << "Real-time session failed:" << reason;
    auto *packet = new XMLPacket(SessionError);
    (*packet)["error"] = reason;
    finish(packet);
}

void QueueSession::end()
{
    if (over)
        return;
    finish(new XMLPacket(SessionEnded));
}

void QueueSession::finish(XMLPacket *last)
{
    // Set before stopSlaves(), so a loss reported while the slaves stop cannot finish the session
    // again.
    over = true;
    connectTimer.stop();
    stopSlaves();
    if (socket)
        socket->send(last);
    else
        delete last;
    emit ended();
}

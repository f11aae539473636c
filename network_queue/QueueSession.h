// What every real-time session of the queue shares, whoever runs its slaves: the packets that
// lead the program through the session, the master's address it hands on, the time the
// slaves have to connect and the one way a session ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "queue/LocalSocket.h"
class XMLPacket;

class QueueSession : public QObject
{
    Q_OBJECT
public:
    QueueSession(LocalStateConnection *program, QObject *parent = nullptr);

    // The program's packets for this session (44 and 46); false for any other.
    bool handle(const XMLPacket *packet);
    LocalStateConnection *program() const { return socket; }
    bool isOver() const { return over; }
    // Stops the slaves and tells the program the session has ended.
    void end();

signals:
    void ended();

protected:
    enum PacketType {
        SlavesConnecting = 43,
        MasterAddress = 44,
        SlavesLoading = 45,
        EndSession = 46,
        SessionEnded = 47,
        SessionError = 48,
    };

    // The master's first usable port and token, once; token as the program wrote it.
    virtual void onMasterAddress(quint16 port, const QString &token, const XMLPacket *packet) = 0;
    // Stops and lets go of every slave; called once as the session finishes.
    virtual void stopSlaves() = 0;
    // Tells the program its slaves are connecting, or that they are loading.
    void send(int type);
    void fail(const QString &reason);

    QPointer<LocalStateConnection> socket;
    bool over = false;
    QTimer connectTimer;

private:
    void finish(XMLPacket *last);

    bool masterKnown = false;
};

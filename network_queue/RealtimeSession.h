// One real-time network session run by the queue: the slaves of the chosen cluster started
// on this machine, each in a work folder holding a copy of the session scene and its
// textures, and the packets that lead the program through the session.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "queue/LocalSocket.h"
class XMLPacket;

struct RealtimeSessionOptions
{
    QString slaveProgram;   // the render slave program
    QString workRoot;       // the session's work folders are made below it
    QList<int> slaveCores;  // one entry per slave: its render threads (0 all cores)
    int connectTimeoutMs = 60000;
};

// A real-time session as the queue's server sees it, whoever runs its slaves.
class QueueSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The program's packets for this session (44 and 46); false for any other.
    virtual bool handle(const XMLPacket *packet) = 0;
    virtual LocalStateConnection *program() const = 0;
    // Stops the slaves and tells the program the session has ended.
    virtual void end() = 0;

signals:
    void ended();
};

// A session whose slaves run on this machine.
class RealtimeSession : public QueueSession
{
    Q_OBJECT
public:
    RealtimeSession(LocalStateConnection *program, const RealtimeSessionOptions &options, QObject *parent = nullptr);
    ~RealtimeSession() override;

    // Copies the scene and textures into one work folder per slave and tells the program
    // the slaves are connecting; false with a reason when the folders cannot be made.
    bool prepare(const QString &sceneFile, const QStringList &textures, QString &reason);
    bool handle(const XMLPacket *packet) override;
    LocalStateConnection *program() const override { return socket; }
    bool isOver() const { return over; }
    void end() override;

private:
    void startSlaves(quint16 port, quint64 token);
    void onSlaveOutput(QProcess *slave);
    void onSlaveFinished(QProcess *slave);
    void fail(const QString &reason);
    void stopSlaves();
    void finish(XMLPacket *last);

    QPointer<LocalStateConnection> socket;
    RealtimeSessionOptions options;
    QString root;
    QStringList folders;
    QList<QProcess *> slaves;
    int connected = 0;
    bool loadingSent = false;
    bool started = false;
    bool over = false;
    QTimer connectTimer;
};

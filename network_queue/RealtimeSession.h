// One real-time network session run by the queue: the slaves of the chosen cluster started
// on this machine, each in a work folder holding a copy of the session scene and its
// textures, and the packets that lead the program through the session.
#pragma once

#include "QueueSession.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

struct RealtimeSessionOptions
{
    QString slaveProgram;   // the render slave program
    QString workRoot;       // the session's work folders are made below it
    QList<int> slaveCores;  // one entry per slave: its render threads (0 all cores)
    int connectTimeoutMs = 60000;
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

private:
    void onMasterAddress(quint16 port, const QString &token, const XMLPacket *packet) override;
    void startSlaves(quint16 port, quint64 token);
    void onSlaveOutput(QProcess *slave);
    void onSlaveFinished(QProcess *slave);
    void stopSlaves() override;

    RealtimeSessionOptions options;
    QString root;
    QStringList folders;
    QList<QProcess *> slaves;
    int connected = 0;
    bool loadingSent = false;
    bool started = false;
};

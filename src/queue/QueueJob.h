// A render job handed to the network queue program, and its extension for a target cluster
// and real-time sessions. Both travel inside packet values as registered meta types, so
// their data-stream forms are part of the pipe protocol.
#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QStringList>

struct QueueJob
{
    QString file;
    QString output;
    QString video_output;
    QStringList textures;
    qint32 type = 0;
    qint32 total_frames = 0;
    QString version;
    QString vrFTPHost;
    QString vrFTPPort;
    QString vrFTPRemoteRoot;
    QString vrFTPUsername;
    QString vrFTPPassword;

    bool operator==(const QueueJob &) const = default;
};

struct QueueJobExtended : QueueJob
{
    QString cluster;
    bool realtime = false;

    bool operator==(const QueueJobExtended &) const = default;
};

Q_DECLARE_METATYPE(QueueJob)
Q_DECLARE_METATYPE(QueueJobExtended)

// Registers "QueueJob" and "QueueJobExtended" with their stream operators; once per process,
// before any packet carries them.
void registerQueueJobTypes();

// Reading a QueueJob also accepts the older record that ended after its type.
QDataStream &operator<<(QDataStream &stream, const QueueJob &job);
QDataStream &operator>>(QDataStream &stream, QueueJob &job);
QDataStream &operator<<(QDataStream &stream, const QueueJobExtended &job);
QDataStream &operator>>(QDataStream &stream, QueueJobExtended &job);

// The queue jobs' stream forms, including the older QueueJob layout that some queue
// programs still send inside job lists.
#include "queue/QueueJob.h"
#include "queue/LegacyStream.h"

#include <QIODevice>

namespace {

void writeFields(QDataStream &stream, const QueueJob &job)
{
    writeLegacyString(stream, job.file);
    writeLegacyString(stream, job.output);
    writeLegacyString(stream, job.video_output);
    writeLegacyStringList(stream, job.textures);
    stream << job.type << job.total_frames;
    for (const QString *text : {&job.version, &job.vrFTPHost, &job.vrFTPPort, &job.vrFTPRemoteRoot,
                                &job.vrFTPUsername, &job.vrFTPPassword})
        writeLegacyString(stream, *text);
}

void readHead(QDataStream &stream, QueueJob &job)
{
    job.file = readLegacyString(stream);
    job.output = readLegacyString(stream);
    job.video_output = readLegacyString(stream);
    job.textures = readLegacyStringList(stream);
    stream >> job.type;
}

void readTail(QDataStream &stream, QueueJob &job)
{
    stream >> job.total_frames;
    for (QString *text : {&job.version, &job.vrFTPHost, &job.vrFTPPort, &job.vrFTPRemoteRoot,
                          &job.vrFTPUsername, &job.vrFTPPassword})
        *text = readLegacyString(stream);
}

// The next bytes open a streamed QueueJob variant: the record being read is an older one
// and has already ended.
bool nextIsQueueJobVariant(QDataStream &stream)
{
    QIODevice *device = stream.device();
    if (!device || device->bytesAvailable() < 18)
        return false;
    const QByteArray next = device->peek(18);
    return next.size() == 18 && next.left(4) == QByteArrayLiteral("\x00\x00\x00\x7f")
           && next.mid(5, 4) == QByteArrayLiteral("\x00\x00\x00\x09")
           && next.mid(9) == QByteArrayLiteral("QueueJob\0");
}

} // namespace

void registerQueueJobTypes()
{
    qRegisterMetaType<QueueJob>("QueueJob");
    qRegisterMetaType<QueueJobExtended>("QueueJobExtended");
}

QDataStream &operator<<(QDataStream &stream, const QueueJob &job)
{
    writeFields(stream, job);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, QueueJob &job)
{
    job = QueueJob();
    readHead(stream, job);
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (stream.atEnd()) {
        job.version = QStringLiteral("0.0.0");
        return stream;
    }
    if (nextIsQueueJobVariant(stream))
        return stream;
    readTail(stream, job);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QueueJobExtended &job)
{
    stream << qint32(0);
    writeFields(stream, job);
    // The flag goes first although the record holds it last: the queue program reads it so.
    stream << qint8(job.realtime ? 1 : 0);
    writeLegacyString(stream, job.cluster);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, QueueJobExtended &job)
{
    job = QueueJobExtended();
    qint32 version = 0;
    stream >> version;
    readHead(stream, job);
    readTail(stream, job);
    qint8 realtime = 0;
    stream >> realtime;
    job.realtime = realtime != 0;
    job.cluster = readLegacyString(stream);
    return stream;
}

// One job of the local render queue, and the files the queue lives in: the queue file
// "q.xml", the job list "q.ext" the render layer appends to, and the preview a job file
// carries in its first lines.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QXmlStreamReader;

// Job kinds, and option bits of the jobs sent to the network queue.
enum PQueueJobFlags {
    Image = 1,
    Animation = 2,
    CreateVideo = 4,
    SaveFrames = 8,
    VR = 16,
};

class PRenderQueueEntry
{
public:
    explicit PRenderQueueEntry(const QString &jobFile);

    QString file;
    QString output;
    QString video_output;
    QStringList textures;
    int turntable_frames = -1;
    int type = Image;
    bool enabled = true;
    bool create_video = false;
    bool save_frames = false;
    bool use_max_time = false;
    int total_frames = -1;
    QString vrFTPHost;
    QString vrFTPPort;
    QString vrFTPRemoteRoot;
    QString vrFTPUsername;
    QString vrFTPPassword;

    // The credential-store key of the entry's FTP login; empty without a host.
    QString ftpCredentialKey() const;
};

// Reads the "model" element the reader stands on, up to its end element; false when it has
// no "file" attribute. The reader's error state tells whether the document broke inside.
bool readQueueModel(PRenderQueueEntry &entry, QXmlStreamReader &xml);
// The whole queue file for entries, in order; never a password.
QByteArray queueFileXml(const QList<PRenderQueueEntry *> &entries);
// The job file paths of a job list, in order.
QStringList readJobListPaths(const QString &path);
// The preview embedded in a job file's first lines, or a null image.
QImage readJobIcon(const QString &path);

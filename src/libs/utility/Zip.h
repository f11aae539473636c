// Zip archives: the one way the program makes and unpacks its scene, material and
// template packages, plus the byte-array compression the compressed packets use.
#pragma once

#include "queue/QueueCompression.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QuaZip;

// What Zip::entries reports about one entry; callers use the name alone.
struct ZipEntryInfo
{
    QString name;
    QString comment;
    quint16 versionCreated = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 diskNumberStart = 0;
    quint16 internalAttr = 0;
    QDateTime dateTime;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 externalAttr = 0;
    QByteArray extra;
};

class Zip : public QObject
{
    Q_OBJECT
public:
    Zip(const QString &archivePath, bool processEvents, bool excludeUserInput);
    ~Zip() override;

    void close();
    void setComment(const QString &comment);

    bool addFile(const QString &path, const QString &folder);
    bool addFiles(const QStringList &paths, const QString &folder);

    // Both refuse entries whose names lead outside the destination, and return true only
    // when every entry they were meant to write was written (an entry the user chose to
    // skip at the overwrite question is not a failure).
    bool extractAll(const QString &destination, bool overwrite, const QString &excludePattern);
    bool extractFile(const QString &name, const QString &destination, bool overwrite,
                     bool flatten);

    QList<ZipEntryInfo> entries();
    bool contains(const QString &name);

    // What one archive may unpack to, counted over every extraction from this object as the
    // bytes come out (the sizes an archive declares may lie): at most maximumExtracted in all,
    // and past ratioFloor no more than maximumRatio times the archive's own size. Past either,
    // the entry is not written, nothing more is extracted and errorString() says why.
    static constexpr qint64 maximumExtracted = qint64(8) << 30;
    static constexpr qint64 maximumRatio = 100;
    static constexpr qint64 ratioFloor = qint64(16) << 20;
    bool limitExceeded() const { return !m_limitError.isEmpty(); }
    QString errorString() const { return m_limitError; }

    QMap<QString, bool> folderEntries;

signals:
    void zipProgress(int percent);
    void unzipProgress(int percent);

private:
    enum class CopyResult { Written, Skipped, Failed };

    bool openForWriting();
    bool openForReading();
    bool addFileWithProgress(const QString &path, qint64 &written, qint64 total,
                             const QString &folder);
    CopyResult extractCurrentEntry(const QString &entryName, QString target, bool overwrite,
                                   qint64 &written, qint64 total, int &lastPercent);
    void reportProgress(bool zipping, qint64 done, qint64 total, int &lastPercent);

    bool withinLimits(qint64 more);

    std::unique_ptr<QuaZip> m_archive;
    qint64 m_extracted = 0;
    QString m_limitError;
    bool m_processEvents;
    bool m_excludeUserInput;
};

// Asks the user for another place for an extracted file that already exists. Without a
// graphical application it keeps the path (the file is overwritten) and returns true;
// false when the user cancels.
bool askNewDestination(QString &path);

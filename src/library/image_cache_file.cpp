/*
 * Loads and saves the thumbnail cache as one checksummed block. Reading takes the whole file into
 * memory, checks its mark and checksum, and hands records over only after every one has parsed.
 * Writing builds the same layout in memory, puts it in a temporary file and renames that over the
 * old cache. Both sides must keep the same header byte order, stream version and record order, or
 * existing caches are rejected.
 */
#include "library/image_cache_file.h"

#include "library/PImageLibraryData.h"

#include <orv/message.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QFile>

#include <cstdio>

namespace {

constexpr char magic[] = "QSCF5";
// The array also holds a terminating zero, which is not part of the file.
constexpr int magicSize = 5;
constexpr int headerSize = magicSize + 2;
// Two empty strings and the fixed fields: no record can be shorter.
constexpr qint64 smallestRecord = 4 + 4 + 8 + 4 + 8 + 8 + 4 + 4;

void reportSaveFailure(const QString &temporary)
{
    orv_warning("Could not save to image cache file: %s\n", temporary.toUtf8().constData());
    qCritical().noquote() << QCoreApplication::translate("PImageLibrary",
                                                         "Could not save image cache file: %1. This will slow "
                                                         "down your library reload when Prismel is restarted.")
                                 .arg(temporary);
}

} // namespace

bool readImageCache(QList<PImageLibraryData *> &records, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Could not load image cache file: %1 (open failed)").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() < magicSize) {
        qWarning().noquote() << QStringLiteral("Could not load image cache file: %1 (file truncated)").arg(path);
        return false;
    }
    if (!bytes.startsWith(QByteArrayView(magic, magicSize))) {
        qWarning().noquote() << QStringLiteral("Invalid cache file version: %1 (invalid version)").arg(path);
        return false;
    }
    // For a file shorter than the header this is just empty; checksumThere rejects such a file
    // below.
    const QByteArray data = bytes.mid(headerSize);
    const bool checksumThere = bytes.size() >= headerSize;
    // Low byte first: 0x34 then 0x12 gives 0x1234. The quint8 casts keep bytes above 0x7f from
    // turning negative.
    const quint16 stored = checksumThere ? quint16(quint8(bytes[5]) | (quint8(bytes[6]) << 8)) : 0;
    if (!checksumThere || stored != qChecksum(data)) {
        qWarning().noquote() << QStringLiteral("Invalid crc checksum for cache file: %1").arg(path);
        return false;
    }

    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_4_8);
    qint32 count = 0;
    stream >> count;
    QList<PImageLibraryData *> read;
    // The count is checked against the bytes left before any record is made: at 44 bytes for the
    // smallest record, 440 remaining bytes allow at most 10.
    bool intact = stream.status() == QDataStream::Ok && count >= 0 &&
                  qint64(count) <= stream.device()->bytesAvailable() / smallestRecord;
    for (qint32 i = 0; intact && i < count; ++i) {
        auto *record = new PImageLibraryData(QString(), nullptr);
        // Listed before it is read, so a record that fails halfway is deleted with the others.
        read.append(record);
        intact = record->read(stream);
        record->hasThumbnail = true;
    }
    if (!intact) {
        qDeleteAll(read);
        qWarning().noquote() << QStringLiteral("Could not load image cache file: %1 (damaged records)").arg(path);
        return false;
    }
    // Ownership passes to the caller here; every earlier return leaves the caller's list as it
    // was.
    records += read;
    return true;
}

bool writeImageCache(const QList<PAbstractLibraryItem *> &items, const QString &path)
{
    QByteArray data;
    {
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_8);
        // Collected first because the count goes into the stream ahead of the records and must
        // match them exactly.
        QList<const PImageLibraryData *> images;
        for (PAbstractLibraryItem *item : items)
            if (auto *image = qobject_cast<const PImageLibraryData *>(item))
                images.append(image);
        stream << qint32(images.size());
        for (const PImageLibraryData *image : images)
            image->write(stream);
    }
    const quint16 checksum = qChecksum(data);
    const char header[headerSize] = {magic[0], magic[1], magic[2], magic[3], magic[4], char(checksum & 0xff),
                                     char(checksum >> 8)};

    const QString temporary = path + ".tmp";
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportSaveFailure(temporary);
        return false;
    }
    // The flush makes a refused write show up here, while the old cache is still in place.
    const bool written = file.write(header, headerSize) == headerSize && file.write(data) == data.size() &&
                         file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        reportSaveFailure(temporary);
        return false;
    }
    // rename() replaces the old file in one step: a reader sees the old cache or the new one.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        qWarning().noquote() << "Could not rename cache file from " + temporary + " to " + path;
        QFile::remove(temporary);
        return false;
    }
    return true;
}

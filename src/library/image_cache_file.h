// The thumbnail cache file of an image library: "QSCF5", a CRC-16 of the rest, then a Qt 4.8
// data stream with the count and one record per image. Read once per run by the library's
// cache thread, written whole after every change of the library's thumbnails.
#pragma once

#include <QList>
#include <QString>

class PAbstractLibraryItem;
class PImageLibraryData;

// Appends the file's records to records (new objects without a folder, owned by the caller).
// False, appending nothing, when the file is missing, damaged or lies about its contents.
bool readImageCache(QList<PImageLibraryData *> &records, const QString &path);
// Writes the image items through path + ".tmp", renamed over path once complete, so a
// failed write leaves the old file as it was. Items that are not images are left out.
bool writeImageCache(const QList<PAbstractLibraryItem *> &items, const QString &path);

// Qt's compressed byte-array form, shared by the compressed packets of the queue link and
// by the program's own packages.
#pragma once

#include <QByteArray>

// Qt's compressed form: a 4-byte big-endian length of the plain data, then a zlib stream.
QByteArray compressData(const QByteArray &data, int level);
// The plain bytes, or empty when the data is damaged.
QByteArray uncompressData(const QByteArray &data);

// The Qt 4.8 data-stream forms the queue link carries, written and read by hand: the queue
// program at the other end reads them as Qt 4.8 wrote them, and the readers must never
// reserve memory for a count or a length that the bytes have not backed yet.
#pragma once

#include <QDataStream>
#include <QString>
#include <QStringList>
#include <QVariant>

// A string: 32-bit byte length (0xffffffff for a null string), then UTF-16 big-endian.
void writeLegacyString(QDataStream &stream, const QString &text);
QString readLegacyString(QDataStream &stream);

// A string list: 32-bit count, then the strings. The reader stops early at the end of the
// stream, keeping the strings read so far.
void writeLegacyStringList(QDataStream &stream, const QStringList &list);
QStringList readLegacyStringList(QDataStream &stream);

// One variant: 32-bit type number, a null-flag byte, for a user type (127) its name as a
// NUL-terminated byte string, then the value. Carried natively: invalid, bool, int,
// unsigned, double, float, byte array, string, string list, variant list and the two queue
// jobs; any other type is
// written as Qt writes it and is not read back (the reader reports corrupt data).
void writeLegacyVariant(QDataStream &stream, const QVariant &value);
QVariant readLegacyVariant(QDataStream &stream);

// Qt 4.8's type number of a user type in a streamed variant.
inline constexpr quint32 legacyUserType = 127;
// Qt 4.8's type number of a float (Qt 6 numbers it differently).
inline constexpr quint32 legacyFloatType = 135;

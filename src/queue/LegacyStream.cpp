// Hand-written Qt 4.8 variant forms. Qt 6 reserves containers from the count it reads, and
// writes maps in a different order, so the queue link does not rely on its operators.
#include "queue/LegacyStream.h"
#include "queue/QueueJob.h"

#include <QIODevice>

namespace {

// Deep nesting costs a few bytes per level: without a limit a small input could exhaust
// the stack.
constexpr int maxVariantDepth = 64;

bool canRead(QDataStream &stream, qint64 bytes)
{
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!stream.device() || stream.device()->bytesAvailable() < bytes) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

void writeName(QDataStream &stream, const char *name)
{
    const quint32 length = quint32(qstrlen(name)) + 1;
    stream << length;
    stream.writeRawData(name, int(length));
}

QVariant readVariant(QDataStream &stream, int depth);

QVariantList readVariantList(QDataStream &stream, int depth)
{
    QVariantList list;
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QVariant item = readVariant(stream, depth + 1);
        if (stream.status() != QDataStream::Ok)
            break;
        list.append(item);
    }
    return list;
}

QVariant readUserType(QDataStream &stream)
{
    quint32 length = 0;
    stream >> length;
    // The longest name carried is "QueueJobExtended" and its NUL.
    if (length == 0 || length > 64 || !canRead(stream, length)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    QByteArray name(int(length), Qt::Uninitialized);
    stream.readRawData(name.data(), int(length));
    if (name == QByteArrayLiteral("QueueJob\0")) {
        QueueJob job;
        stream >> job;
        return QVariant::fromValue(job);
    }
    if (name == QByteArrayLiteral("QueueJobExtended\0")) {
        QueueJobExtended job;
        stream >> job;
        return QVariant::fromValue(job);
    }
    stream.setStatus(QDataStream::ReadCorruptData);
    return {};
}

QVariant readVariant(QDataStream &stream, int depth)
{
    if (depth > maxVariantDepth) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    quint32 type = 0;
    qint8 isNull = 0;
    stream >> type >> isNull;
    if (stream.status() != QDataStream::Ok)
        return {};
    switch (type) {
    case QMetaType::UnknownType: {
        // Qt 4.8 follows an invalid variant with an empty string.
        readLegacyString(stream);
        return {};
    }
    case QMetaType::Bool: {
        qint8 value = 0;
        stream >> value;
        return stream.status() == QDataStream::Ok ? QVariant(value != 0) : QVariant();
    }
    case QMetaType::Int: {
        qint32 value = 0;
        stream >> value;
        return stream.status() == QDataStream::Ok ? QVariant(int(value)) : QVariant();
    }
    case QMetaType::UInt: {
        quint32 value = 0;
        stream >> value;
        return stream.status() == QDataStream::Ok ? QVariant(uint(value)) : QVariant();
    }
    case QMetaType::QString: {
        QString value = readLegacyString(stream);
        return stream.status() == QDataStream::Ok ? QVariant(value) : QVariant();
    }
    case QMetaType::QStringList: {
        QStringList value = readLegacyStringList(stream);
        return stream.status() == QDataStream::Ok ? QVariant(value) : QVariant();
    }
    case QMetaType::QVariantList: {
        QVariantList value = readVariantList(stream, depth);
        return stream.status() == QDataStream::Ok ? QVariant(value) : QVariant();
    }
    case QMetaType::Double:
    case legacyFloatType: {
        // Qt 4.8 streams write floats in double precision too.
        double value = 0.0;
        stream >> value;
        if (stream.status() != QDataStream::Ok)
            return {};
        return type == legacyFloatType ? QVariant(float(value)) : QVariant(value);
    }
    case QMetaType::QByteArray: {
        quint32 length = 0;
        stream >> length;
        if (stream.status() != QDataStream::Ok || length == 0xffffffffu)
            return stream.status() == QDataStream::Ok ? QVariant(QByteArray()) : QVariant();
        if (!canRead(stream, length))
            return {};
        QByteArray value(qsizetype(length), Qt::Uninitialized);
        if (stream.readRawData(value.data(), int(length)) != int(length)) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return {};
        }
        return QVariant(value);
    }
    case legacyUserType:
        return readUserType(stream);
    default:
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
}

} // namespace

void writeLegacyString(QDataStream &stream, const QString &text)
{
    if (text.isNull()) {
        stream << quint32(0xffffffffu);
        return;
    }
    stream << quint32(text.size() * 2);
    for (const QChar c : text)
        stream << quint16(c.unicode());
}

QString readLegacyString(QDataStream &stream)
{
    quint32 bytes = 0;
    stream >> bytes;
    if (stream.status() != QDataStream::Ok || bytes == 0xffffffffu)
        return {};
    if (bytes & 1u) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    // Only bytes that are there are turned into characters.
    if (!canRead(stream, bytes))
        return {};
    QByteArray raw(qsizetype(bytes), Qt::Uninitialized);
    if (stream.readRawData(raw.data(), int(bytes)) != int(bytes)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return {};
    }
    QString text(qsizetype(bytes / 2), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const uchar *>(raw.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(ushort((in[2 * i] << 8) | in[2 * i + 1]));
    return bytes == 0 ? QString(QLatin1String("")) : text;
}

void writeLegacyStringList(QDataStream &stream, const QStringList &list)
{
    stream << quint32(list.size());
    for (const QString &text : list)
        writeLegacyString(stream, text);
}

QStringList readLegacyStringList(QDataStream &stream)
{
    QStringList list;
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok && !stream.atEnd(); ++i) {
        QString text = readLegacyString(stream);
        if (stream.status() != QDataStream::Ok)
            break;
        list.append(text);
    }
    return list;
}

void writeLegacyVariant(QDataStream &stream, const QVariant &value)
{
    const int type = value.userType();
    if (!value.isValid()) {
        stream << quint32(0) << qint8(1);
        writeLegacyString(stream, QString());
        return;
    }
    if (type == qMetaTypeId<QueueJob>() || type == qMetaTypeId<QueueJobExtended>()) {
        const bool extended = type == qMetaTypeId<QueueJobExtended>();
        stream << legacyUserType << qint8(0);
        writeName(stream, extended ? "QueueJobExtended" : "QueueJob");
        if (extended)
            stream << value.value<QueueJobExtended>();
        else
            stream << value.value<QueueJob>();
        return;
    }
    switch (type) {
    case QMetaType::Bool:
        stream << quint32(type) << qint8(0) << qint8(value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
        stream << quint32(type) << qint8(0) << qint32(value.toInt());
        return;
    case QMetaType::UInt:
        stream << quint32(type) << qint8(0) << quint32(value.toUInt());
        return;
    case QMetaType::QString:
        stream << quint32(type) << qint8(0);
        writeLegacyString(stream, value.toString());
        return;
    case QMetaType::Double:
        stream << quint32(type) << qint8(0) << value.toDouble();
        return;
    case QMetaType::Float:
        stream << legacyFloatType << qint8(0) << double(value.toFloat());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        stream << quint32(type) << qint8(0);
        if (bytes.isNull()) {
            stream << quint32(0xffffffffu);
        } else {
            stream << quint32(bytes.size());
            stream.writeRawData(bytes.constData(), int(bytes.size()));
        }
        return;
    }
    case QMetaType::QStringList:
        stream << quint32(type) << qint8(0);
        writeLegacyStringList(stream, value.toStringList());
        return;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        stream << quint32(type) << qint8(0) << quint32(list.size());
        for (const QVariant &item : list)
            writeLegacyVariant(stream, item);
        return;
    }
    default:
        stream << value;
        return;
    }
}

QVariant readLegacyVariant(QDataStream &stream)
{
    return readVariant(stream, 0);
}

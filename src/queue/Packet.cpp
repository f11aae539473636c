// Packet encodings: the text form with Base64 values, the compressed form, and how each
// packet cuts itself into chunks.
#include "queue/Packet.h"
#include "queue/LegacyStream.h"
#include "queue/QueueCompression.h"

#include <QBuffer>
#include <QDataStream>
#include <QXmlStreamReader>
#include <QtEndian>

#include <atomic>

namespace {

std::atomic<qint64> packetSerials{0};

QByteArray bigEndian32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian64(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray streamedVariant(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    writeLegacyVariant(stream, value);
    return bytes;
}

QVariant variantFromBase64(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    QDataStream stream(*decoded);
    stream.setVersion(QDataStream::Qt_4_8);
    QVariant value = readLegacyVariant(stream);
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

} // namespace

Packet::~Packet() = default;

XMLPacket::XMLPacket(qint32 type)
    : type(type), serial(packetSerials.fetch_add(1))
{
}

QVariant &XMLPacket::operator[](const QString &key)
{
    return values[key];
}

QVariant XMLPacket::value(const QString &key) const
{
    return values.value(key);
}

void XMLPacket::serialize()
{
    if (protocol == 1) {
        QByteArray plain;
        QDataStream stream(&plain, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_8);
        stream << type << quint32(values.size());
        // Qt 4.8 wrote a map from its last key to its first.
        for (auto it = values.constEnd(); it != values.constBegin();) {
            --it;
            writeLegacyString(stream, it.key());
            writeLegacyVariant(stream, it.value());
        }
        data = compressData(plain, -1);
    } else {
        QByteArray text = "<packet type='" + QByteArray::number(type) + "' ";
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            text += it.key().toUtf8() + "='" + streamedVariant(it.value()).toBase64() + "' ";
        text += "/>";
        data = text;
    }
    serialized = true;
}

void XMLPacket::parse()
{
    type = 0;
    values.clear();
    if (protocol == 1)
        parseCompressed();
    else
        parseText();
}

void XMLPacket::parseText()
{
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String("packet"))
            return;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString typeText = attributes.value(QLatin1String("type")).toString();
        if (typeText.isEmpty())
            return;
        const qint32 parsed = typeText.toInt();
        if (parsed == 0)
            return;
        QMap<QString, QVariant> parsedValues;
        for (const QXmlStreamAttribute &attribute : attributes) {
            if (attribute.name() == QLatin1String("type"))
                continue;
            parsedValues.insert(attribute.name().toString(),
                                variantFromBase64(attribute.value().toLatin1()));
        }
        type = parsed;
        values = parsedValues;
        return;
    }
}

void XMLPacket::parseCompressed()
{
    const QByteArray plain = uncompressData(data);
    QDataStream stream(plain);
    stream.setVersion(QDataStream::Qt_4_8);
    qint32 parsed = 0;
    stream >> parsed;
    if (stream.status() != QDataStream::Ok || parsed == 0)
        return;
    quint32 count = 0;
    stream >> count;
    QMap<QString, QVariant> parsedValues;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        const QString key = readLegacyString(stream);
        const QVariant value = readLegacyVariant(stream);
        if (stream.status() == QDataStream::Ok)
            parsedValues.insert(key, value);
    }
    if (stream.status() != QDataStream::Ok)
        return;
    type = parsed;
    values = parsedValues;
}

XMLPacket *XMLPacket::fromData(const QByteArray &bytes, int protocol)
{
    auto *packet = new XMLPacket(0);
    packet->protocol = protocol;
    packet->data = bytes;
    packet->parse();
    return packet;
}

QByteArray XMLPacket::nextChunk(int maxBytes)
{
    if (!serialized)
        serialize();
    QByteArray chunk;
    if (firstChunk) {
        firstChunk = false;
        chunk = bigEndian32(qint32(data.size()));
    }
    const qsizetype room = qMax<qsizetype>(0, maxBytes - chunk.size());
    const qsizetype taken = qMin(room, data.size());
    chunk += data.left(taken);
    data.remove(0, taken);
    return chunk;
}

BinaryPacket::BinaryPacket(qint64 id, const QByteArray &data)
    : data(data), m_id(id)
{
}

QByteArray BinaryPacket::nextChunk(int maxBytes)
{
    if (file) {
        if (!file->isOpen() || !file->isReadable() || file->atEnd())
            return {};
        const qint64 left = file->isSequential() ? file->bytesAvailable() : file->size() - file->pos();
        const qint64 wanted = qMin(left, qint64(maxBytes) - 12);
        if (wanted <= 0)
            return {};
        const QByteArray bytes = file->read(wanted);
        if (bytes.isEmpty())
            return {};
        return bigEndian32(qint32(bytes.size() + 8)) + bigEndian64(m_id) + bytes;
    }
    QByteArray chunk;
    if (firstChunk) {
        firstChunk = false;
        chunk = bigEndian32(qint32(data.size() + 8)) + bigEndian64(m_id);
    } else if (data.isEmpty()) {
        return {};
    }
    const qsizetype room = qMax<qsizetype>(0, maxBytes - chunk.size());
    const qsizetype taken = qMin(room, data.size());
    chunk += data.left(taken);
    data.remove(0, taken);
    return chunk;
}

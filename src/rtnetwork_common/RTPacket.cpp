// State packets use the queue link's Qt 4.8 stream forms and its guarded decompression, so
// a lying size or count in a received payload allocates nothing.
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTWire.h"

#include "queue/LegacyStream.h"
#include "queue/QueueCompression.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <atomic>

namespace {

// Builds the bytes outgoing packets put on the link and turns received state payloads back into
// packets. A state packet goes from its values through serialize() into compressed data and gets
// its length prefix when the first chunk is asked for; a frame packet needs only the prefix. Both
// then give out slices of their framed buffer until none is left. The counter here numbers state
// packets across the whole process.
std::atomic<qint64> stateSerials{0};

QByteArray framedBytes(const QByteArray& payload)
{
    // The length leaves out its own 4 bytes: a payload of 300 bytes starts with 00 00 01 2C and
    // makes 304 bytes in all.
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(qint32(payload.size()), bytes.data());
    return bytes + payload;
}

// With 2500004 framed bytes and a largest of 1048576, successive calls yield 1048576, 1048576 and
// 402852 bytes, then 0. The pointer reaches into the framed buffer, so it holds only while the
// packet lives.
const char* handOut(const QByteArray& framed, qint64* handedOut, qint64 largest, qint64* length)
{
    *length = qMax<qint64>(0, qMin<qint64>(largest, framed.size() - *handedOut));
    const char* chunk = framed.constData() + *handedOut;
    *handedOut += *length;
    return chunk;
}

} // namespace

RTPacket::~RTPacket() = default;

RTStatePacket::RTStatePacket(qint32 type) : type(type), serial(stateSerials.fetch_add(1)) {}

// Data and its serialized flag come along, so a packet compressed before copying is not compressed
// again for each receiver.
RTStatePacket::RTStatePacket(const RTStatePacket& other)
    : RTPacket(), type(other.type), values(other.values), data(other.data), serialized(other.serialized),
      serial(other.serial)
{
}

void RTStatePacket::serialize()
{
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
    serialized = true;
}

void RTStatePacket::parse()
{
    type = 0;
    values.clear();
    const QByteArray plain = uncompressData(data);
    QDataStream stream(plain);
    stream.setVersion(QDataStream::Qt_4_8);
    qint32 parsed = 0;
    stream >> parsed;
    if (stream.status() != QDataStream::Ok || parsed == 0)
        return;
    quint32 count = 0;
    stream >> count;
    // Collected apart and assigned only after the last good read, so a payload that breaks off
    // halfway leaves no partial map. A key that occurs twice keeps its later value.
    QMap<QString, QVariant> read;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        const QString key = readLegacyString(stream);
        const QVariant value = readLegacyVariant(stream);
        if (stream.status() == QDataStream::Ok)
            read.insert(key, value);
    }
    if (stream.status() != QDataStream::Ok)
        return;
    type = parsed;
    values = read;
}

RTStatePacket* RTStatePacket::fromData(const QByteArray& payload)
{
    // The serialized flag stays false, so sending this packet on builds its data anew from the
    // values.
    auto* packet = new RTStatePacket(0);
    packet->data = payload;
    packet->parse();
    return packet;
}

const char* RTStatePacket::nextChunk(qint64 largest, qint64* length)
{
    if (firstChunk) {
        // Values changed after serialize() has run are not sent unless it is called again.
        if (!serialized)
            serialize();
        firstChunk = false;
        framed = framedBytes(data);
        handedOut = 0;
    }
    return handOut(framed, &handedOut, largest, length);
}

RTFramePacket::RTFramePacket(const QByteArray& payload, qint64 id) : payload(payload), packetId(id) {}

const char* RTFramePacket::nextChunk(qint64 largest, qint64* length)
{
    if (firstChunk) {
        firstChunk = false;
        framed = framedBytes(payload);
    }
    return handOut(framed, &handedOut, largest, length);
}

// Outgoing packets of the real-time network link. Each hands out its own framed bytes (a
// 32-bit big-endian length, then the payload) in chunks, straight from its buffer.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

class RTPacket {
public:
    virtual ~RTPacket();
    // The next at most `largest` bytes of the framed packet; *length 0 once all are out.
    virtual const char* nextChunk(qint64 largest, qint64* length) = 0;
    virtual qint64 id() const = 0;
};

// A typed key/value packet: a Qt 4.8 data stream of the type and the map, compressed.
class RTStatePacket : public RTPacket {
public:
    explicit RTStatePacket(qint32 type = 0);
    // A copy for another receiver: same type, values and serial, not yet handed out.
    RTStatePacket(const RTStatePacket& other);
    RTStatePacket& operator=(const RTStatePacket&) = delete;

    QVariant& operator[](const QString& key) { return values[key]; }
    QVariant value(const QString& key) const { return values.value(key); }

    void serialize();
    // Type 0 and no values when the data does not decode.
    void parse();
    // A received payload as a packet (the caller owns it).
    static RTStatePacket* fromData(const QByteArray& payload);

    const char* nextChunk(qint64 largest, qint64* length) override;
    qint64 id() const override { return serial; }

    qint32 type = 0;
    QMap<QString, QVariant> values;
    QByteArray data;
    bool serialized = false;
    bool firstChunk = true;
    qint64 serial = 0;

private:
    QByteArray framed;
    qint64 handedOut = 0;
};

// A frame payload, passed on unchanged.
class RTFramePacket : public RTPacket {
public:
    explicit RTFramePacket(const QByteArray& payload, qint64 id = 0);
    const QByteArray& data() const { return payload; }

    const char* nextChunk(qint64 largest, qint64* length) override;
    qint64 id() const override { return packetId; }

private:
    QByteArray payload;
    QByteArray framed;
    qint64 handedOut = 0;
    bool firstChunk = true;
    qint64 packetId;
};

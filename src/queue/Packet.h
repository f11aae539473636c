// What travels on the queue pipe: typed key/value packets on the state channel and
// identified blobs on the binary channel. A sending socket writes a packet chunk by chunk;
// the bytes of one packet are its 32-bit big-endian length, then its encoding.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

class Packet
{
public:
    virtual ~Packet();
    // The next piece of the framed packet, at most maxBytes long; empty once it is done.
    virtual QByteArray nextChunk(int maxBytes) = 0;
    virtual qint64 id() const = 0;

    // 0 the text form, 1 the compressed form (XMLPacket only).
    int protocol = 0;
};

class XMLPacket : public Packet
{
public:
    explicit XMLPacket(qint32 type);

    QVariant &operator[](const QString &key);
    QVariant value(const QString &key) const;

    void serialize();
    // Leaves type 0 when the data is not a valid packet.
    void parse();
    static XMLPacket *fromData(const QByteArray &bytes, int protocol);

    QByteArray nextChunk(int maxBytes) override;
    qint64 id() const override { return serial; }

    QByteArray data;
    qint32 type = 0;
    QMap<QString, QVariant> values;
    bool serialized = false;
    bool firstChunk = true;
    qint64 serial = 0;

private:
    void parseText();
    void parseCompressed();
};

class BinaryPacket : public Packet
{
public:
    BinaryPacket(qint64 id, const QByteArray &data);

    QByteArray nextChunk(int maxBytes) override;
    qint64 id() const override { return m_id; }

    QByteArray data;
    bool firstChunk = true;
    // When set, its remaining content is sent instead of data, one frame per chunk.
    std::unique_ptr<QIODevice> file;

private:
    qint64 m_id;
};

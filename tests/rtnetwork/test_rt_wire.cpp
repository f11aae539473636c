// The bytes of the real-time network link: record layouts, hellos, state packets in the
// Qt 4.8 stream form, frame headers, and framing that refuses lying lengths.
#include <QtTest>
#include <QDataStream>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"
#include "queue/QueueCompression.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTTcpSocket.h"
#include "rtnetwork_common/RTWire.h"

namespace {

// Serializes the packet, then undoes the compression, so tests can compare the stream bytes
// themselves instead of zlib output. The reference is not const because serialize() fills
// packet.data.
QByteArray plainOf(RTStatePacket& packet)
{
    packet.serialize();
    return uncompressData(packet.data);
}

// Four bytes, most significant first: 3 gives 00 00 00 03 and -1 gives ff ff ff ff.
QByteArray bigEndian(qint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Builds a frame header by hand, independently of rtwire's encoder. The fields take 5 * 4 + 1 + 4
// = 25 bytes. The first one, h, holds the header length without its own four bytes, so an honest
// value is 21; it is written as given, which lets the tests pass false lengths.
QByteArray header(qint32 h, qint32 width, qint32 first, qint32 end, quint32 frames, qint8 type, quint32 id)
{
    QByteArray b = bigEndian(h) + bigEndian(width) + bigEndian(first) + bigEndian(end) + bigEndian(qint32(frames));
    b += char(type);
    b += bigEndian(qint32(id));
    return b;
}

} // namespace

// Qt Test finds the private slots through the moc data. A slot with a partner named with the
// suffix _data runs once for each row the partner adds, and QFETCH reads the columns by name, so
// names and types must agree in both.
class TestRTWire : public QObject {
    Q_OBJECT
private slots:
    void cameraRecordLayout()
    {
        PCameraRecord c;
        c.position[0] = 1.5f;
        c.up[2] = -2.0f;
        c.field_of_view = 30.0f;
        // Four different bytes, so that a swapped byte order shows in the comparison at offset 68.
        c.flags = 0x11223344u;
        c.orthographic = 1;
        c.reserved = 7;
        const QByteArray bytes = rtwire::encodeCamera(c);
        QCOMPARE(bytes.size(), 76);
        // Fixed little-endian places: position x at 0, flags at 68, the bytes from 72.
        QCOMPARE(qFromLittleEndian<float>(bytes.constData()), 1.5f);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 68), 0x11223344u);
        QCOMPARE(quint8(bytes[72]), quint8(1));
        QCOMPARE(quint8(bytes[75]), quint8(7));
        PCameraRecord back;
        // Clears what the constructor set, so that the nonzero fields of c can match in the memcmp
        // only if decodeCamera wrote them.
        std::memset(static_cast<void*>(&back), 0, sizeof back);
        QVERIFY(rtwire::decodeCamera(bytes, &back));
        QCOMPARE(std::memcmp(&back, &c, sizeof c), 0);
        // One byte short of the 76 must be refused, not decoded in part.
        QVERIFY(!rtwire::decodeCamera(bytes.left(75), &back));
    }

    void settingsRecordLayout()
    {
        orvRT_settings s{};
        // Element 3 of a matrix of doubles that opens the record lands at byte 3 * 8 = 24, where
        // the test looks for it.
        s.import_transform.m[3] = 42.25;
        // An arbitrary nonzero address that is not dereferenced here; it only has to differ from
        // the zero expected at offset 128.
        s.hdri_data = reinterpret_cast<char*>(0x1234);
        s.brightness = 1.25f;
        s.ray_bounces = 6;
        s.sepia = 1;
        s.import_flags[5] = 3;
        s.import_flag7 = 9;
        s.item_value.i = 0x0a0b0c0d;
        // The two words after the record go to both encodeSettings and decodeSettings. They bear
        // on how item_value is treated: with this pair it travels as the integer at offset 288,
        // while pointerItemsTravelAsZero passes a pair for which it is a pointer. Both sides must
        // be given the same pair.
        const QByteArray bytes = rtwire::encodeSettings(s, 0x2, 0);
        QCOMPARE(bytes.size(), 296);
        QCOMPARE(qFromLittleEndian<double>(bytes.constData() + 24), 42.25);
        // The pointer travels as zero.
        QCOMPARE(qFromLittleEndian<quint64>(bytes.constData() + 128), quint64(0));
        QCOMPARE(qFromLittleEndian<float>(bytes.constData() + 148), 1.25f);
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 288), 0x0a0b0c0d);
        orvRT_settings back{};
        QVERIFY(rtwire::decodeSettings(bytes, &back, 0x2, 0));
        QCOMPARE(back.import_transform.m[3], 42.25);
        QCOMPARE(back.hdri_data, nullptr);
        QCOMPARE(back.brightness, 1.25f);
        QCOMPARE(back.ray_bounces, 6);
        QCOMPARE(back.sepia, quint8(1));
        QCOMPARE(back.import_flags[5], quint8(3));
        QCOMPARE(back.import_flag7, quint8(9));
        QCOMPARE(back.item_value.i, 0x0a0b0c0d);
        // Twice through gives the same bytes.
        QCOMPARE(rtwire::encodeSettings(back, 0x2, 0), bytes);
        // A record that is too long is refused as well; the size has to be exactly 296.
        QVERIFY(!rtwire::decodeSettings(bytes + "x", &back));
    }

    void pointerItemsTravelAsZero()
    {
        orvRT_settings s{};
        // A real, nonzero address, so the zero found at offset 288 must come from the encoder.
        s.item_value.p = &s;
        const qint32 item = qint32(ORV_RT_SET_ITEM);
        const QByteArray bytes = rtwire::encodeSettings(s, item, ORV_RT_ITEM_TURNTABLE_DATA);
        QCOMPARE(qFromLittleEndian<quint64>(bytes.constData() + 288), quint64(0));
        // A peer that sends one anyway gives no pointer here.
        QByteArray lying = bytes;
        // Overwrites the last eight bytes of the record (288 to 295) as a peer with another
        // encoder might. The decoder has to drop the value itself and may not rely on the sender
        // having zeroed it.
        qToLittleEndian(quint64(0xdeadbeef), lying.data() + 288);
        orvRT_settings back{};
        QVERIFY(rtwire::decodeSettings(lying, &back, item, ORV_RT_ITEM_TURNTABLE_DATA));
        QCOMPARE(back.item_value.p, nullptr);
    }

    void matrixAndWords()
    {
        orvMatrix m;
        // Steps of one half are exact in binary, so the values can be compared bit for bit.
        // Element 5 is 5 * 0.5 - 3.0 = -0.5 and sits at byte 40.
        for (int i = 0; i < 16; ++i)
            m.m[i] = i * 0.5 - 3.0;
        const QByteArray bytes = rtwire::encodeMatrix(m);
        QCOMPARE(bytes.size(), 128);
        QCOMPARE(qFromLittleEndian<double>(bytes.constData() + 8 * 5), -0.5);
        orvMatrix back;
        QVERIFY(rtwire::decodeMatrix(bytes, &back));
        QCOMPARE(std::memcmp(back.m, m.m, sizeof m.m), 0);
        // The explicit length 4 is needed because the literal holds zero bytes, at which a plain C
        // string would end. The value has only the sign bit set, which little-endian order puts in
        // the last byte.
        QCOMPARE(rtwire::encodeWord(qint32(0x80000000u)), QByteArray("\x00\x00\x00\x80", 4));
        qint32 word = 0;
        QVERIFY(rtwire::decodeWord(QByteArray("\x13\x00\x00\x00", 4), &word));
        QCOMPARE(word, 19);
        QVERIFY(!rtwire::decodeWord(QByteArray(3, '\0'), &word));
    }

    void hello_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        rtwire::Hello h;
        h.kind = 1;
        // A negative id shows that the sign survives the 64-bit field, and the token below has two
        // different halves, so swapping them would be noticed.
        h.slaveId = -5;
        h.token = 0x0123456789abcdefull;
        const QByteArray good = rtwire::encodeHello(h);
        QTest::newRow("good") << good << true;
        QTest::newRow("short") << good.left(23) << false;
        QByteArray magic = good;
        magic[3] = 'X';
        QTest::newRow("wrong magic") << magic << false;
    }
    void hello()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        rtwire::Hello h;
        QCOMPARE(rtwire::decodeHello(bytes, &h), valid);
        // For refused hellos only the return value counts; h is not looked at.
        if (!valid)
            return;
        QCOMPARE(bytes.left(4), QByteArray("PRRT"));
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 8), 1);
        // The token is not stored in one piece: its low half is at byte 4, the kind follows at 8,
        // and its high half is at 12. Reading eight bytes from offset 4 would mix the kind into
        // the token.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4), 0x89abcdefu);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 12), 0x01234567u);
        QCOMPARE(h.kind, 1);
        QCOMPARE(h.slaveId, qint64(-5));
        QCOMPARE(h.token, 0x0123456789abcdefull);
        QCOMPARE(rtwire::helloReply(), QByteArray("PRRT\0\0\0\0\0\0\0\0", 12));
    }

    void emptyPacketStillCarriesTypeAndCount()
    {
        RTStatePacket stop(6);
        // Big-endian type 6, then a count of zero: a packet without values is still eight bytes
        // before compression.
        QCOMPARE(plainOf(stop), QByteArray("\x00\x00\x00\x06\x00\x00\x00\x00", 8));
        // Framed: the big-endian length of the compressed payload, then the payload.
        RTStatePacket ack(8);
        qint64 length = 0;
        QByteArray stream;
        // nextChunk reports through length how much it hands out, and zero ends the loop. Asking
        // for 3 bytes at a time splits even the four-byte length prefix, so the position must
        // carry over from one call to the next.
        for (const char* chunk = ack.nextChunk(3, &length); length > 0; chunk = ack.nextChunk(3, &length))
            stream.append(chunk, length);
        // The prefix counts the payload only, hence the 4 taken off for the prefix itself.
        QCOMPARE(qFromBigEndian<qint32>(stream.constData()), qint32(stream.size() - 4));
        std::unique_ptr<RTStatePacket> back(RTStatePacket::fromData(stream.mid(4)));
        QCOMPARE(back->type, 8);
        QVERIFY(back->values.isEmpty());
    }

    void masterPacketsDecodeWithTheirKeys_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariantMap>("values");
        QTest::newRow("load scene") << 1 << QVariantMap{{"filename", QString("scene.bip")}};
        QTest::newRow("set region") << 2 << QVariantMap{{"x_min", 0}, {"x_max", 640}, {"y_min", 0}, {"y_max", 240},
                                                         {"screen_x", 640u}, {"screen_y", 480u}, {"rt_frame_id", 3}};
        QTest::newRow("camera") << 3 << QVariantMap{{"rt_cam", QByteArray(76, 'c')}, {"rt_frame_id", 4u}};
        QTest::newRow("settings") << 4 << QVariantMap{{"settings", QByteArray(296, 's')},
                                                       {"flags", QByteArray("\x02\0\0\0", 4)},
                                                       {"flags2", QByteArray(4, '\0')}};
        QTest::newRow("start") << 5 << QVariantMap{{"rt_frame_id", 9u}};
        QTest::newRow("pause") << 7 << QVariantMap{{"pause", true}};
        QTest::newRow("sync") << 9 << QVariantMap{{"sync_frame", 12u}};
        QTest::newRow("hide") << 15 << QVariantMap{{"obj_id", -7}, {"rt_frame_id", 1u}};
        QTest::newRow("named camera") << 21 << QVariantMap{{"cam_name", QString("Kamera ü")}, {"rt_frame_id", 1u}};
        QTest::newRow("environment transform") << 24 << QVariantMap{{"T", QByteArray(128, 't')}, {"fast", false},
                                                                     {"rt_frame_id", 2u}};
        QTest::newRow("environment image") << 25 << QVariantMap{{"filename", QString("/a/b.hdr")},
                                                                 {"force_reload", true}, {"rt_frame_id", 2u}};
        QTest::newRow("frame rate") << 10 << QVariantMap{{"fps", 12.5}};
        // The same key as in the row above but a float instead of a double; it has to come back as
        // a float.
        QTest::newRow("float value") << 10 << QVariantMap{{"fps", QVariant(2.5f)}};
    }
    void masterPacketsDecodeWithTheirKeys()
    {
        QFETCH(int, type);
        QFETCH(QVariantMap, values);
        RTStatePacket packet(type);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            packet[it.key()] = it.value();
        packet.serialize();
        // fromData takes the compressed payload without the length prefix, which is why
        // packet.data goes in as it is here, while the chunked stream in
        // emptyPacketStillCarriesTypeAndCount is first cut with mid(4). The caller owns the
        // result.
        std::unique_ptr<RTStatePacket> back(RTStatePacket::fromData(packet.data));
        QCOMPARE(back->type, type);
        QCOMPARE(back->values.size(), values.size());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            QVERIFY2(back->values.contains(it.key()), qPrintable(it.key()));
            // QVariant's comparison converts between number types, so an int 640 would equal an
            // unsigned 640. The type is therefore checked on its own.
            QCOMPARE(back->value(it.key()).typeId(), it.value().typeId());
            QCOMPARE(back->value(it.key()), it.value());
        }
    }

    void mapIsWrittenFromItsLastKey()
    {
        RTStatePacket packet(2);
        packet["a"] = 1;
        packet["b"] = 2;
        const QByteArray plain = plainOf(packet);
        // type, count 2, then key "b" (4-byte length 2, UTF-16 'b') before "a".
        QCOMPARE(plain.mid(8, 6), QByteArray("\x00\x00\x00\x02\x00" "b", 6));
    }

    void undecodablePayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        RTStatePacket good(2);
        good["x_min"] = 5;
        good["name"] = QString("abc");
        good.serialize();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three bytes") << QByteArray("\0\0\0", 3);
        // The first four bytes claim 16 uncompressed bytes, matching the 16 bytes of text after
        // them, so it is the zlib data that fails and not the size.
        QTest::newRow("not zlib") << QByteArray("\x00\x00\x00\x10garbagegarbage!!", 20);
        QTest::newRow("truncated stream") << good.data.left(good.data.size() - 3);
        // Only the leading size is replaced, by 0x40000000; the zlib stream after it stays intact.
        QTest::newRow("size claims 1 GB") << QByteArray("\x40\x00\x00\x00", 4) + good.data.mid(4);
        // The rows from here on change the plain stream and compress it again. Decompression then
        // succeeds, and the stream reader has to notice the damage. The type is at byte 0, the
        // count at 4 and the length of the first key at 8.
        QByteArray plain = uncompressData(good.data);
        QByteArray lyingCount = plain;
        qToBigEndian(quint32(0x7fffffff), lyingCount.data() + 4);
        QTest::newRow("map count lies") << compressData(lyingCount, -1);
        QByteArray lyingString = plain;
        qToBigEndian(quint32(0x7ffffff0), lyingString.data() + 8);
        QTest::newRow("key length lies") << compressData(lyingString, -1);
        // Keys are written from the last to the first, so "name" ends the stream and the cut
        // removes the final UTF-16 unit of "abc".
        QTest::newRow("cut value") << compressData(plain.left(plain.size() - 2), -1);
    }
    void undecodablePayloads()
    {
        QFETCH(QByteArray, payload);
        std::unique_ptr<RTStatePacket> packet(RTStatePacket::fromData(payload));
        // Failure is reported as a packet of type 0 without values, not as a null pointer, so
        // callers have to test the type.
        QCOMPARE(packet->type, 0);
        QVERIFY(packet->values.isEmpty());
    }

    void frameHeader_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("pixelOffset");
        // Two rows of two pixels at three bytes each.
        const QByteArray pixels(12, 'p');
        QTest::newRow("plain") << header(21, 2, 0, 2, 5, 0, 3) + pixels << true << 25;
        // A header may be longer than the known fields. Pixels start at h + 4, here 25 + 4 = 29,
        // so the four extra bytes are skipped.
        QTest::newRow("extra header bytes") << header(25, 2, 0, 2, 5, 0, 3) + "xxxx" + pixels << true << 29;
        QTest::newRow("header to the end") << header(21, 2, 0, 2, 5, 0, 3) << true << 25;
        QTest::newRow("header below 21") << header(20, 2, 0, 2, 5, 0, 3) + pixels << false << 0;
        QTest::newRow("negative header") << header(-4, 2, 0, 2, 5, 0, 3) + pixels << false << 0;
        // The payload is 25 + 12 = 37 bytes, but this header would end at 38 + 4 = 42.
        QTest::newRow("header past the end") << header(38, 2, 0, 2, 5, 0, 3) + pixels << false << 0;
        // Adding 4 to this length overflows a signed 32-bit integer, so the bounds check must not
        // be computed that way.
        QTest::newRow("huge header") << header(0x7fffffff, 2, 0, 2, 5, 0, 3) + pixels << false << 0;
        QTest::newRow("too short for the fields") << header(21, 2, 0, 2, 5, 0, 3).left(24) << false << 0;
    }
    void frameHeader()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        QFETCH(int, pixelOffset);
        rtwire::FrameHeader h;
        QCOMPARE(rtwire::decodeFrameHeader(payload, &h), valid);
        if (!valid)
            return;
        QCOMPARE(int(rtwire::framePixelOffset(h)), pixelOffset);
        QCOMPARE(h.width, 2);
        QCOMPARE(h.endRow, 2);
        QCOMPARE(h.frames, 5u);
        QCOMPARE(h.frameId, 3u);
    }

    void framePayloadRoundTrip()
    {
        rtwire::FrameHeader h;
        h.width = 3;
        h.firstRow = 4;
        h.endRow = 5;
        // This count and the frame id below have their top bit set, so they come back unchanged
        // only if treated as unsigned throughout.
        h.frames = 0xfffffff0u;
        h.dataType = 0;
        h.frameId = 0x80000001u;
        // endRow is exclusive: rows 4 to 5 are one row of three pixels, 9 bytes.
        const QByteArray pixels("abcdefghi");
        const QByteArray payload = rtwire::encodeFramePayload(h, pixels.constData(), pixels.size());
        QCOMPARE(payload, header(21, 3, 4, 5, 0xfffffff0u, 0, 0x80000001u) + pixels);
        rtwire::FrameHeader back;
        QVERIFY(rtwire::decodeFrameHeader(payload, &back));
        QCOMPARE(back.frames, h.frames);
        QCOMPARE(back.frameId, h.frameId);
    }

    // A connected pair over loopback: the server side is framed by RTTcpSocket.
    void framingRefusesLyingLengths_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("closes");
        QTest::newRow("small packet") << bigEndian(3) + "abc" << false;
        // Zero is a valid length and still yields a packet, with an empty payload.
        QTest::newRow("empty payload") << bigEndian(0) << false;
        QTest::newRow("negative length") << bigEndian(-1) << true;
        // One byte more than the limit.
        QTest::newRow("above 16 MiB") << bigEndian(16 * 1024 * 1024 + 1) << true;
    }
    void framingRefusesLyingLengths()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(bool, closes);
        RTServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RTTcpSocket* accepted = nullptr;
        connect(&server, &RTServer::newConnection, this, [&](RTTcpSocket* s) { accepted = s; });
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(peer.waitForConnected(5000));
        QTRY_VERIFY(accepted);
        std::unique_ptr<RTTcpSocket> socket(accepted);
        // Switches on the length framing. This and the spies come before the peer writes, so no
        // packet can be handled raw or go unrecorded.
        socket->setRaw(false);
        QSignalSpy packets(socket.get(), &RTTcpSocket::packetAvailable);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        // Two packets back to back, the second after the one under test.
        peer.write(prefix + bigEndian(2) + "zz");
        peer.flush();
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(closed.count() >= 1, 5000);
            // Closing also discards the well-formed "zz" packet behind the bad length; after a
            // false length there is no telling where the next packet starts.
            QCOMPARE(packets.count(), 0);
            // waitForDisconnected returns false on a socket that is already unconnected, so the
            // state is tested first.
            QTRY_VERIFY(peer.state() == QAbstractSocket::UnconnectedState || peer.waitForDisconnected(5000));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(packets.count(), 2, 5000);
            // Without its four length bytes the prefix is the expected payload: "abc" or nothing.
            QCOMPARE(packets.at(0).at(0).toByteArray(), prefix.mid(4));
            QCOMPARE(packets.at(1).at(0).toByteArray(), QByteArray("zz"));
            QCOMPARE(closed.count(), 0);
        }
    }

    // A payload of several chunks arrives whole, and the sender reports the packet sent.
    void largePacketCrossesInChunks()
    {
        RTServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RTTcpSocket* accepted = nullptr;
        connect(&server, &RTServer::newConnection, this, [&](RTTcpSocket* s) { accepted = s; });
        RTTcpSocket sender;
        sender.setRaw(false);
        sender.setHost(QStringLiteral("127.0.0.1"), server.serverPort());
        sender.tryConnect();
        QTRY_VERIFY(accepted);
        std::unique_ptr<RTTcpSocket> receiver(accepted);
        receiver->setRaw(false);
        QSignalSpy packets(receiver.get(), &RTTcpSocket::packetAvailable);
        QSignalSpy sent(&sender, &RTTcpSocket::packetSent);
        // The odd 17 bytes keep the size from being a multiple of a round chunk size, so the last
        // chunk is a partial one. The total stays below the 16 MiB limit.
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7);
        // The 77 is the number that packetSent reports back once the packet has gone out.
        sender.enqueue(new RTFramePacket(big, 77));
        QTRY_COMPARE_WITH_TIMEOUT(packets.count(), 1, 20000);
        QCOMPARE(packets.at(0).at(0).toByteArray(), big);
        QTRY_COMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toLongLong(), 77);
    }
};

// Supplies main() with an application object, whose event loop the socket tests need for their
// signals.
QTEST_MAIN(TestRTWire)
#include "test_rt_wire.moc"

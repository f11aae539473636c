// Packets of the queue pipe: the text and compressed forms against bytes worked out from
// the Qt 4.8 stream format, bad input ending in an invalid packet, chunking and serials.
// Runs without an application object: the job types must stream before one exists.
#include "queue/LegacyStream.h"
#include "queue/Packet.h"
#include "queue/QueueCompression.h"
#include "queue/QueueJob.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QRegularExpression>
#include <QTest>

namespace {

// The version is fixed because a newer Qt would otherwise write its own current format, and the
// expected bytes below would no longer match.
QByteArray streamed(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    writeLegacyVariant(stream, value);
    return bytes;
}

// Bad input shows in the stream's status and not only in the value, so callers that care pass a
// pointer for it. It is read after the value, when the reader has set it.
QVariant unstreamed(const QByteArray &bytes, QDataStream::Status *status = nullptr)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_8);
    QVariant value = readLegacyVariant(stream);
    if (status)
        *status = stream.status();
    return value;
}

// The fields that are set differ from each other, so one that is dropped or swapped in streaming
// shows in a comparison. One texture name isn't plain ASCII, which tests the text encoding as
// well.
QueueJobExtended sampleJob()
{
    QueueJobExtended job;
    job.file = "/scenes/car job.bip";
    job.output = "/out/car.png";
    job.video_output = "";
    job.textures = {"/tex/a.png", "/tex/ü.hdr"};
    job.type = 2 | 4 | 8;
    job.total_frames = 25;
    job.version = "4.3.18";
    job.vrFTPHost = "ftp.example.org";
    job.vrFTPPort = "21";
    job.vrFTPRemoteRoot = "/web";
    job.vrFTPUsername = "me";
    job.vrFTPPassword = "secret";
    job.cluster = "local";
    job.realtime = true;
    return job;
}

} // namespace

// Most tests here compare exact bytes as well as reading them back, because a round trip alone
// would still pass if writer and reader changed in the same way. Packets are handled directly in
// memory, without a pipe or an event loop.
class TestPackets : public QObject
{
    Q_OBJECT
private slots:
    // Job records are streamed under their type name, so the names must be known before any test
    // writes or reads one.
    void initTestCase() { registerQueueJobTypes(); }

    void jobTypesStreamWithoutApplicationObject()
    {
        // Guards the condition this test depends on: with an application object present it would
        // prove nothing about streaming before one exists.
        QVERIFY(!QCoreApplication::instance());
        QVERIFY(QMetaType::fromName("QueueJob").isValid());
        QVERIFY(QMetaType::fromName("QueueJobExtended").isValid());
        // Qt's own variant streaming finds the registered operators.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // Naming QueueJob as the type cuts the sample down to its plain part, which is why the
            // comparison below casts in the same way.
            out << QVariant::fromValue<QueueJob>(sampleJob());
        }
        QDataStream in(bytes);
        QVariant back;
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(back.value<QueueJob>(), static_cast<QueueJob>(sampleJob()));
    }

    void emptyPacketText()
    {
        XMLPacket packet(51);
        packet.serialize();
        QCOMPARE(packet.data, QByteArray("<packet type='51' />"));
        QCOMPARE(packet.data.size(), 20);
        // The second argument selects the form, 0 for text and 1 for compressed. The caller owns
        // the packet that comes back, hence the unique_ptr.
        std::unique_ptr<XMLPacket> back(XMLPacket::fromData(packet.data, 0));
        QCOMPARE(back->type, 51);
        QVERIFY(back->values.isEmpty());
    }

    // The login reply as the queue program sends it, Base64 worked out by hand:
    // int 5 is 00000002 00 00000005, bool true 00000001 00 01.
    void valuesInKeyOrderWithHandMadeBase64()
    {
        // The keys are set in the opposite order to the one expected, so the test shows that the
        // output follows the sorted map. The int takes 4 + 1 + 4 = 9 bytes, so 12 Base64
        // characters, and the bool 6 bytes, so 8; neither needs padding.
        XMLPacket packet(30);
        packet["protocol_version"] = 5;
        packet["has_master"] = true;
        packet.serialize();
        QCOMPARE(packet.data,
                 QByteArray("<packet type='30' has_master='AAAAAQAB' protocol_version='AAAAAgAAAAAF' />"));
        std::unique_ptr<XMLPacket> back(XMLPacket::fromData(packet.data, 0));
        QCOMPARE(back->type, 30);
        QCOMPARE(back->values.keys(), (QStringList{"has_master", "protocol_version"}));
        QCOMPARE(back->value("protocol_version").toInt(), 5);
        QCOMPARE(back->value("has_master").toBool(), true);
        // Asking for a key that isn't there gives an invalid variant and no error.
        QVERIFY(!back->value("missing").isValid());
    }

    // Each row is a type number of 4 bytes, a null flag of 1 byte and then the value. The hex is
    // split into pieces along these borders.
    void variantForms_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("invalid") << QVariant() << QByteArray("00000000" "01" "ffffffff");
        QTest::newRow("bool false") << QVariant(false) << QByteArray("00000001" "00" "00");
        QTest::newRow("int -2") << QVariant(-2) << QByteArray("00000002" "00" "fffffffe");
        QTest::newRow("unsigned 1") << QVariant(1u) << QByteArray("00000003" "00" "00000001");
        // The length counts bytes, not characters: two characters of 2 bytes each give 4.
        QTest::newRow("string") << QVariant(QString("aé"))
                                << QByteArray("0000000a" "00" "00000004" "0061" "00e9");
        // An empty string has length 0, while a null one is written as ffffffff, as the unset
        // strings in the job rows show.
        QTest::newRow("empty string") << QVariant(QString("")) << QByteArray("0000000a" "00" "00000000");
        // The elements of a string list carry no type number or flag of their own, unlike those of
        // the variant list in the next row.
        QTest::newRow("string list") << QVariant(QStringList{"a", ""})
                                     << QByteArray("0000000b" "00" "00000002" "00000002" "0061" "00000000");
        QTest::newRow("variant list")
            << QVariant(QVariantList{1, QString("a"), QVariantList{}})
            << QByteArray("00000009" "00" "00000003" "00000002" "00" "00000001"
                          "0000000a" "00" "00000002" "0061" "00000009" "00" "00000000");
        // The type name is stored with its closing zero, so its length is 8 + 1 = 9. After the
        // file come two null strings, an empty texture list, the type 1 and the frame count 0,
        // then six null strings.
        QueueJob job;
        job.file = "f";
        job.type = 1;
        QTest::newRow("QueueJob")
            << QVariant::fromValue(job)
            << QByteArray("0000007f" "00" "00000009" "51756575654a6f6200" // "QueueJob\0"
                          "00000002" "0066" "ffffffff" "ffffffff" "00000000" "00000001" "00000000"
                          "ffffffff" "ffffffff" "ffffffff" "ffffffff" "ffffffff" "ffffffff");
        // Here the name takes 16 + 1 = 17 bytes, hex 11. The record has the fields of the plain
        // job between its own version number and the two additional fields.
        QueueJobExtended extended;
        extended.cluster = "c";
        extended.realtime = true;
        QTest::newRow("QueueJobExtended")
            << QVariant::fromValue(extended)
            << QByteArray("0000007f" "00" "00000011" "51756575654a6f62457874656e64656400" // "QueueJobExtended\0"
                          "00000000" // record version
                          "ffffffff" "ffffffff" "ffffffff" "00000000" "00000000" "00000000"
                          "ffffffff" "ffffffff" "ffffffff" "ffffffff" "ffffffff" "ffffffff"
                          "01" "00000002" "0063"); // realtime before cluster
    }

    // Takes each row through the writer, the reader, Qt's own reader and finally a text packet, so
    // a fault shows at the step where it arises.
    void variantForms()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, hex);
        QCOMPARE(streamed(value).toHex(), hex);
        QDataStream::Status status;
        const QVariant back = unstreamed(QByteArray::fromHex(hex), &status);
        QCOMPARE(status, QDataStream::Ok);
        // Variants of different number types can compare equal, such as 1 and 1u, so the type is
        // checked separately.
        QCOMPARE(back.userType(), value.userType());
        QCOMPARE(back, value);
        // Qt's own reader of the 4.8 format takes the same bytes for the same value.
        QDataStream qtStream(QByteArray::fromHex(hex));
        // Type numbers differ between stream versions, so Qt's reader has to be told which one
        // these bytes use.
        qtStream.setVersion(QDataStream::Qt_4_8);
        QVariant qtRead;
        qtStream >> qtRead;
        QCOMPARE(qtStream.status(), QDataStream::Ok);
        QCOMPARE(qtRead, value);
        // The whole value travels through a packet unchanged.
        XMLPacket packet(7);
        packet["v"] = value;
        packet.serialize();
        std::unique_ptr<XMLPacket> parsed(XMLPacket::fromData(packet.data, 0));
        QCOMPARE(parsed->value("v"), value);
    }

    void badStreamedValues_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated int") << QByteArray("00000002" "00" "0000");
        // The length promises far more than the 2 bytes that follow.
        QTest::newRow("string longer than the bytes") << QByteArray("0000000a" "00" "7ffffff0" "0061");
        // Characters take 2 bytes each, so a length of 3 can't be a whole string even though 3
        // bytes are present.
        QTest::newRow("odd string length") << QByteArray("0000000a" "00" "00000003" "006100");
        // The first element is complete; only the count is more than the bytes can hold.
        QTest::newRow("list count beyond the bytes") << QByteArray("00000009" "00" "fffffff0" "00000002" "00" "00000001");
        QTest::newRow("unknown user type") << QByteArray("0000007f" "00" "00000004" "466f6f00");
        QTest::newRow("user type name too long") << QByteArray("0000007f" "00" "7fffffff" "51");
        QTest::newRow("unknown type number") << QByteArray("00000040" "00" "00000001");
        QByteArray deep;
        // Each of the 200 pieces opens a list with one element, and that element is the list
        // opened by the next piece.
        for (int i = 0; i < 200; ++i)
            deep += "00000009" "00" "00000001";
        QTest::newRow("nested too deep") << deep;
    }

    // Both results matter: the stream must report the failure, and no half-read value may be
    // handed out.
    void badStreamedValues()
    {
        QFETCH(QByteArray, hex);
        QDataStream::Status status;
        const QVariant value = unstreamed(QByteArray::fromHex(hex), &status);
        QVERIFY(status != QDataStream::Ok);
        QVERIFY(!value.isValid());
    }

    // More lenient than reading a variant: a count that is too high costs nothing that was read
    // before the bytes ran out.
    void stringListStopsAtEndOfStream()
    {
        // Count 1000, two strings present: the list keeps what is there.
        QDataStream stream(QByteArray::fromHex("000003e8" "00000002" "0061" "00000002" "0062"));
        QCOMPARE(readLegacyStringList(stream), (QStringList{"a", "b"}));
    }

    // A packet of type 0 stands for an invalid one, so a payload that gives 0 as its type has to
    // end the same way as one that can't be parsed.
    void invalidPayloads_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("zero length") << QByteArray();
        QTest::newRow("not XML") << QByteArray("\x01\x02 type='5'");
        QTest::newRow("other element") << QByteArray("<pocket type='5' />");
        QTest::newRow("no type") << QByteArray("<packet a='AAAAAQAB' />");
        QTest::newRow("empty type") << QByteArray("<packet type='' />");
        // The value in this row can be decoded, so the test also shows that values are dropped
        // together with a bad type.
        QTest::newRow("zero type") << QByteArray("<packet type='0' a='AAAAAQAB' />");
        QTest::newRow("type not a number") << QByteArray("<packet type='x' />");
    }

    // Bad input still yields a packet object, so callers test its type and not the pointer.
    void invalidPayloads()
    {
        QFETCH(QByteArray, payload);
        std::unique_ptr<XMLPacket> packet(XMLPacket::fromData(payload, 0));
        QCOMPARE(packet->type, 0);
        QVERIFY(packet->values.isEmpty());
    }

    void undecodableValueIsEmptyVariant_data()
    {
        QTest::addColumn<QByteArray>("attribute");
        QTest::newRow("not Base64") << QByteArray("!!!*");
        QTest::newRow("Base64 of a truncated variant") << QByteArray("AAAAAgAA");
        QTest::newRow("empty") << QByteArray("");
    }

    // One bad value must not spoil the packet. Its key stays with an invalid variant, and the
    // attribute after it is still read.
    void undecodableValueIsEmptyVariant()
    {
        QFETCH(QByteArray, attribute);
        std::unique_ptr<XMLPacket> packet(
            XMLPacket::fromData("<packet type='9' bad='" + attribute + "' good='AAAAAQAB' />", 0));
        QCOMPARE(packet->type, 9);
        QVERIFY(packet->values.contains("bad"));
        QVERIFY(!packet->value("bad").isValid());
        QCOMPARE(packet->value("good"), QVariant(true));
    }

    void compressedForm()
    {
        XMLPacket packet(27);
        // Selects the compressed form and has to be set before serialize(), which builds the
        // bytes.
        packet.protocol = 1;
        packet["b"] = 1u;
        packet["a"] = QString("x");
        packet.serialize();
        // Type, count, then the map from its last key to its first, as Qt 4.8 wrote it.
        const QByteArray plain = QByteArray::fromHex("0000001b" "00000002"
                                                     "00000002" "0062" "00000003" "00" "00000001"
                                                     "00000002" "0061" "0000000a" "00" "00000002" "0078");
        // Compared after unpacking, since the compressed bytes themselves may differ between
        // versions of the compression library.
        QCOMPARE(uncompressData(packet.data).toHex(), plain.toHex());
        std::unique_ptr<XMLPacket> back(XMLPacket::fromData(packet.data, 1));
        QCOMPARE(back->type, 27);
        QCOMPARE(back->values, packet.values);
        // Damage ends in an invalid packet.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("qUncompress"));
        // Without its last 3 bytes the data can't be unpacked, so the failure comes from the
        // compression layer, whose warning is expected above.
        std::unique_ptr<XMLPacket> damaged(XMLPacket::fromData(packet.data.left(packet.data.size() - 3), 1));
        QCOMPARE(damaged->type, 0);
        // This data unpacks well but ends too early: 4 bytes of type, 4 of count and 6 for the
        // first key make 14, so the count says 2 and not even the first value is there.
        std::unique_ptr<XMLPacket> lying(XMLPacket::fromData(compressData(plain.left(14), -1), 1));
        QCOMPARE(lying->type, 0);
    }

    void chunksOfAnEncoding()
    {
        XMLPacket packet(1);
        // Filling in the data and marking it as serialized makes nextChunk() use these bytes as
        // they are, so the sizes can be worked out exactly.
        packet.data = QByteArray(40000, 'x');
        packet.serialized = true;
        const QByteArray first = packet.nextChunk(32768);
        // The limit includes the 4-byte length in front, which leaves 32764 bytes of data. The
        // length itself counts only the data: 40000 is hex 9c40.
        QCOMPARE(first.size(), 4 + 32764);
        QCOMPARE(first.left(4).toHex(), QByteArray("00009c40"));
        // What is left is 40000 - 32764 = 7236 bytes, without a second length. After that an empty
        // chunk means that the packet is finished.
        QCOMPARE(packet.nextChunk(32768).size(), 7236);
        QVERIFY(packet.nextChunk(32768).isEmpty());
    }

    // No serialize() call is needed before sending, as nextChunk() does it when it hasn't been
    // done.
    void chunksSerializeFirst()
    {
        XMLPacket packet(51);
        // The size is given because the literal contains zero bytes and would otherwise end at the
        // first one. It is 4 bytes of length plus the 20 of the text, hex 14.
        QCOMPARE(packet.nextChunk(32768), QByteArray("\0\0\0\x14<packet type='51' />", 24));
        QVERIFY(packet.nextChunk(32768).isEmpty());
    }

    // Packets made for sending and packets parsed from data draw from the same counter. The test
    // holds only while no other packet is made between these three.
    void serialsGrowByOne()
    {
        XMLPacket a(1), b(2);
        std::unique_ptr<XMLPacket> c(XMLPacket::fromData("<packet type='3' />", 0));
        QCOMPARE(b.id(), a.id() + 1);
        QCOMPARE(c->id(), b.id() + 1);
    }

    void binaryInMemory()
    {
        // A binary frame starts with 12 bytes: 4 of length and 8 of id. The length counts the id
        // but not itself, so 40000 + 8 = 40008, hex 9c48.
        BinaryPacket packet(0x0102030405060708LL, QByteArray(40000, 'b'));
        const QByteArray first = packet.nextChunk(32768);
        QCOMPARE(first.size(), 32768);
        QCOMPARE(first.left(12).toHex(), QByteArray("00009c48" "0102030405060708"));
        // The first chunk had room for 32768 - 12 = 32756 bytes of data, so 7244 remain, and they
        // follow without another header.
        QCOMPARE(packet.nextChunk(32768), QByteArray(40000 - (32768 - 12), 'b'));
        QVERIFY(packet.nextChunk(32768).isEmpty());

        // Without data there is still one chunk with the header, whose length of 8 covers just the
        // id.
        BinaryPacket empty(5, {});
        QCOMPARE(empty.nextChunk(32768).toHex(), QByteArray("00000008" "0000000000000005"));
        QVERIFY(empty.nextChunk(32768).isEmpty());
    }

    // Unlike data held in memory, a file is cut into frames that each have their own length and
    // id, so the receiver can put them together by the id.
    void binaryFileGoesAsFramesOfOneId()
    {
        QByteArray content(70000, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7);
        BinaryPacket packet(42, {});
        auto *buffer = new QBuffer;
        buffer->setData(content);
        QVERIFY(buffer->open(QIODevice::ReadOnly));
        // The packet takes over the buffer here, so the test doesn't delete it.
        packet.file.reset(buffer);
        QByteArray received;
        QList<int> sizes;
        // The empty chunk after the last frame ends the loop.
        for (QByteArray chunk = packet.nextChunk(32768); !chunk.isEmpty(); chunk = packet.nextChunk(32768)) {
            QDataStream frame(chunk);
            qint32 length = 0;
            qint64 id = 0;
            frame >> length >> id;
            QCOMPARE(length, chunk.size() - 4);
            QCOMPARE(id, qint64(42));
            sizes << chunk.size() - 12;
            received += chunk.mid(12);
        }
        // Each full frame carries 32768 - 12 = 32756 bytes, and the third takes the remaining
        // 70000 - 65512 = 4488.
        QCOMPARE(sizes, (QList<int>{32756, 32756, 70000 - 2 * 32756}));
        QCOMPARE(received, content);
    }

    void queueJobRoundTrip()
    {
        const QueueJobExtended job = sampleJob();
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_8);
            // The cast selects the plain record for the first write. With the two kinds one after
            // the other, a reader that takes too many or too few bytes for the first spoils the
            // second.
            out << static_cast<const QueueJob &>(job) << job;
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_8);
        QueueJob plain;
        QueueJobExtended extended;
        in >> plain >> extended;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        QCOMPARE(plain, static_cast<const QueueJob &>(job));
        QCOMPARE(extended, job);
    }

    // An older record ends after the type, without the frame count and the fields behind it. The
    // reader must accept that and keep the stream's status Ok.
    void olderQueueJobLayout()
    {
        QByteArray five;
        {
            QDataStream out(&five, QIODevice::WriteOnly);
            writeLegacyString(out, "a.bip");
            writeLegacyString(out, "a.png");
            writeLegacyString(out, "");
            writeLegacyStringList(out, {"t.png"});
            out << qint32(1);
        }
        QDataStream in(five);
        QueueJob job;
        // Set to something other than 0 to show that the reader resets the count and doesn't just
        // leave the field alone.
        job.total_frames = 9;
        in >> job;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(job.file, QString("a.bip"));
        QCOMPARE(job.textures, QStringList{"t.png"});
        QCOMPARE(job.type, 1);
        QCOMPARE(job.total_frames, 0);
        QCOMPARE(job.version, QString("0.0.0"));

        // Two such records in a list of variants: the second one's opening ends the first.
        const QByteArray record = QByteArray::fromHex("0000007f" "00" "00000009" "51756575654a6f6200") + five;
        QByteArray list = QByteArray::fromHex("00000009" "00" "00000002") + record + record;
        QDataStream::Status status;
        const QVariantList jobs = unstreamed(list, &status).toList();
        QCOMPARE(status, QDataStream::Ok);
        QCOMPARE(jobs.size(), 2);
        for (const QVariant &v : jobs) {
            QCOMPARE(v.userType(), qMetaTypeId<QueueJob>());
            QCOMPARE(v.value<QueueJob>().file, QString("a.bip"));
            QCOMPARE(v.value<QueueJob>().type, 1);
            // Had the reader gone on past the end of the first record, it would have taken the
            // next type number, hex 7f, as 127 frames.
            QCOMPARE(v.value<QueueJob>().total_frames, 0);
        }
        // The first keeps its defaults; only the one the stream ends after reads "0.0.0".
        QCOMPARE(jobs[0].value<QueueJob>().version, QString());
        QCOMPARE(jobs[1].value<QueueJob>().version, QString("0.0.0"));
    }

    void jobsPacketRoundTrip()
    {
        XMLPacket packet(27);
        // The second job has only default values, so null strings and empty lists are tested next
        // to a filled record in the same list.
        packet["jobs"] = QVariantList{QVariant::fromValue(sampleJob()), QVariant::fromValue(QueueJobExtended())};
        packet["extendedJob"] = true;
        packet.serialize();
        std::unique_ptr<XMLPacket> back(XMLPacket::fromData(packet.data, 0));
        const QVariantList jobs = back->value("jobs").toList();
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs[0].value<QueueJobExtended>(), sampleJob());
        QCOMPARE(jobs[1].value<QueueJobExtended>(), QueueJobExtended());
    }
};

// This main function creates no application object, which jobTypesStreamWithoutApplicationObject()
// requires.
QTEST_APPLESS_MAIN(TestPackets)
#include "test_packets.moc"

// libFuzzer target: any bytes read as a queue-pipe packet (text or compressed form), as a
// queue job record or as one streamed variant end in a value or a clean refusal, never a
// crash, an overread, a huge allocation or a leak. The first byte picks the reader.
#include "queue/LegacyStream.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"

#include <QByteArray>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    registerQueueJobTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_8);
    switch (data[0] % 5) {
    case 0:
    case 1: {
        const int protocol = data[0] % 5;
        std::unique_ptr<XMLPacket> packet(XMLPacket::fromData(bytes, protocol));
        if (packet->type != 0) {
            // What was read must encode and read back as the same packet type.
            packet->serialize();
            std::unique_ptr<XMLPacket> again(XMLPacket::fromData(packet->data, protocol));
            if (again->type != packet->type)
                std::abort();
        }
        break;
    }
    case 2: {
        QueueJob job;
        stream >> job;
        break;
    }
    case 3: {
        QueueJobExtended job;
        stream >> job;
        break;
    }
    case 4:
        (void)readLegacyVariant(stream);
        break;
    }
    return 0;
}

// libFuzzer target: any bytes read as a real-time frame payload from a render slave (header,
// then a band written into a small frame buffer the way the session master does it), as a
// state payload or as one of the records carried in it end in a band, a value or a clean
// refusal: never a write outside the images, an overread or a huge allocation.
#include "rtnetwork_api/FrameBuffer.h"
#include "rtnetwork_common/RTPacket.h"
#include "rtnetwork_common/RTWire.h"

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));
    switch (data[0] % 3) {
    case 0: {
        // The image size comes from the input too, so that bands meet every edge.
        FrameBuffer buffer;
        buffer.setSize(1 + data[1] % 64, 1 + data[2] % 64);
        rtwire::FrameHeader h;
        if (!rtwire::decodeFrameHeader(bytes, &h))
            return 0;
        const qsizetype offset = rtwire::framePixelOffset(h);
        if (offset > bytes.size())
            __builtin_trap();
        buffer.addBand(reinterpret_cast<const unsigned char *>(bytes.constData()) + offset, bytes.size() - offset,
                       h.frames, h.width, h.firstRow, h.endRow);
        break;
    }
    case 1: {
        std::unique_ptr<RTStatePacket> packet(RTStatePacket::fromData(bytes));
        if (packet->type != 0) {
            // What was read encodes and reads back as the same packet.
            packet->serialize();
            std::unique_ptr<RTStatePacket> again(RTStatePacket::fromData(packet->data));
            if (again->type != packet->type || again->values.size() != packet->values.size())
                __builtin_trap();
        }
        break;
    }
    default: {
        PCameraRecord camera;
        rtwire::decodeCamera(bytes, &camera);
        orvRT_settings settings{};
        rtwire::decodeSettings(bytes, &settings, data[1] & 1 ? qint32(ORV_RT_SET_ITEM) : 0, data[2] % 20);
        if (settings.hdri_data)
            __builtin_trap();
        rtwire::Hello hello;
        rtwire::decodeHello(bytes, &hello);
        break;
    }
    }
    return 0;
}

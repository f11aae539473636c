// Record layouts are written field by field at the offsets the 64-bit in-memory records
// have, little-endian, padding and pointers zero: the bytes equal the memory of this
// platform and stay the same on any other.
#include "rtnetwork_common/RTWire.h"

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api.h"

#include <QtEndian>

#include <cstring>
#include <type_traits>

namespace rtwire {

namespace {

// Turns cameras, settings, matrices, words, hellos and frame headers into fixed byte layouts and
// back. put() and get() move elements between memory and little-endian bytes; visitCamera() and
// visitSettings() name the carried fields with offset and count, and run with a Writer to encode
// or a Reader to decode. Records decode only from their exact size, while hellos and frame
// payloads may be longer than their fixed fields. Frame headers are the big-endian exception.
// Encoders start from zeroed bytes, so whatever they do not write travels as zero.
template <typename T>
void put(char* out, std::size_t offset, const T* values, int count)
{
    for (int i = 0; i < count; ++i) {
        using U = std::conditional_t<sizeof(T) == 1, quint8,
                  std::conditional_t<sizeof(T) == 4, quint32, quint64>>;
        U bits;
        // Copying through an integer of the same width keeps the exact bits of a float: 1.0f is
        // 0x3F800000 and goes out as 00 00 80 3F. T must be 1, 4 or 8 bytes wide, since U is 8
        // bytes for every other width.
        std::memcpy(&bits, &values[i], sizeof(T));
        qToLittleEndian(bits, out + offset + std::size_t(i) * sizeof(T));
    }
}

template <typename T>
void get(const char* in, std::size_t offset, T* values, int count)
{
    for (int i = 0; i < count; ++i) {
        using U = std::conditional_t<sizeof(T) == 1, quint8,
                  std::conditional_t<sizeof(T) == 4, quint32, quint64>>;
        // Elements lie back to back: for a 4-byte T at offset 12, element 2 is read from offset
        // 20. The source needs no alignment.
        const U bits = qFromLittleEndian<U>(in + offset + std::size_t(i) * sizeof(T));
        std::memcpy(&values[i], &bits, sizeof(T));
    }
}

// Encode and decode walk the same list, so the two cannot drift apart.
struct Writer {
    char* out;
    template <typename T> void operator()(std::size_t offset, const T* values, int count) const
    {
        put(out, offset, values, count);
    }
};
struct Reader {
    const char* in;
    template <typename T> void operator()(std::size_t offset, T* values, int count) const
    {
        get(in, offset, values, count);
    }
};

// Camera is deduced as const for encoding and as plain for decoding, so one list serves both. A
// field added to the record travels only once it is listed here, and master and slave must then
// change together.
template <typename Camera, typename Visit>
void visitCamera(Camera& c, Visit&& v)
{
    v(offsetof(PCameraRecord, position), c.position, 3);
    v(offsetof(PCameraRecord, direction), c.direction, 3);
    v(offsetof(PCameraRecord, up), c.up, 3);
    v(offsetof(PCameraRecord, target), c.target, 3);
    v(offsetof(PCameraRecord, field_of_view), &c.field_of_view, 1);
    v(offsetof(PCameraRecord, target_distance), &c.target_distance, 1);
    v(offsetof(PCameraRecord, focal_length), &c.focal_length, 1);
    v(offsetof(PCameraRecord, fstop), &c.fstop, 1);
    v(offsetof(PCameraRecord, focus_distance), &c.focus_distance, 1);
    v(offsetof(PCameraRecord, flags), &c.flags, 1);
    v(offsetof(PCameraRecord, orthographic), &c.orthographic, 1);
    v(offsetof(PCameraRecord, depth_of_field), &c.depth_of_field, 1);
    v(offsetof(PCameraRecord, target_set), &c.target_set, 1);
    v(offsetof(PCameraRecord, reserved), &c.reserved, 1);
}

// The pointer (hdri_data) and the count that only goes with a pointer item
// (second_item_value) are not carried; the item value travels as its 8 bytes.
template <typename Settings, typename Visit>
void visitSettings(Settings& s, Visit&& v)
{
    using S = orvRT_settings;
    v(offsetof(S, import_transform), s.import_transform.m, 16);
    v(offsetof(S, import_value1), &s.import_value1, 1);
    v(offsetof(S, width), &s.width, 1);
    v(offsetof(S, height), &s.height, 1);
    v(offsetof(S, brightness), &s.brightness, 1);
    v(offsetof(S, gamma), &s.gamma, 1);
    v(offsetof(S, region_first_row), &s.region_first_row, 1);
    v(offsetof(S, region_end_row), &s.region_end_row, 1);
    v(offsetof(S, region_first_column), &s.region_first_column, 1);
    v(offsetof(S, region_end_column), &s.region_end_column, 1);
    v(offsetof(S, background_colour), s.background_colour, 3);
    v(offsetof(S, shadow_colour), s.shadow_colour, 3);
    v(offsetof(S, ray_bounces), &s.ray_bounces, 1);
    v(offsetof(S, environment_size), &s.environment_size, 1);
    v(offsetof(S, environment_brightness), &s.environment_brightness, 1);
    v(offsetof(S, environment_gamma), &s.environment_gamma, 1);
    v(offsetof(S, environment_height), &s.environment_height, 1);
    v(offsetof(S, ground_size), &s.ground_size, 1);
    v(offsetof(S, shadow_quality), &s.shadow_quality, 1);
    v(offsetof(S, bloom_radius), &s.bloom_radius, 1);
    v(offsetof(S, bloom_intensity), &s.bloom_intensity, 1);
    v(offsetof(S, vignetting_intensity), &s.vignetting_intensity, 1);
    v(offsetof(S, frame_rate), &s.frame_rate, 1);
    v(offsetof(S, import_value3), &s.import_value3, 1);
    v(offsetof(S, import_value4), &s.import_value4, 1);
    // The flag bytes from ground_shadows to import_flags lie without gaps.
    v(offsetof(S, ground_shadows), &s.ground_shadows, int(offsetof(S, import_flags) + 6 - offsetof(S, ground_shadows)));
    v(offsetof(S, import_value5), &s.import_value5, 1);
    v(offsetof(S, import_value6), &s.import_value6, 1);
    v(offsetof(S, import_flag7), &s.import_flag7, 1);
    // Carried through the pointer member as 8 raw bytes, whatever the item holds. This needs
    // 8-byte pointers, as the whole layout does.
    v(offsetof(S, item_value), &s.item_value.p, 1);
}
// The item value is the last field on the wire, at offset 288. A change to the record that moves
// it stops the build instead of shifting the bytes between peers.
static_assert(offsetof(orvRT_settings, item_value) + 8 == settingsSize, "settings wire layout");
// The span is the 19 bytes up to import_flags plus its 6 entries. The visitor copies it as one run
// of single bytes, so a field added inside it must be noticed here.
static_assert(offsetof(orvRT_settings, import_flags) + 6 - offsetof(orvRT_settings, ground_shadows) == 25,
              "flag bytes of orvRT_settings lie together");

} // namespace

// For 1920 x 1080 this is 4 + 21 + 65536 + 6220800 = 6286361 bytes, at three bytes a pixel. The
// factors are widened first, because a 32-bit product would wrap for large images.
qint64 maxFramePayload(quint32 width, quint32 height)
{
    if (width == 0 || height == 0)
        return maxStatePayload;
    return 4 + minFrameHeader + maxExtraFrameHeader + qint64(width) * qint64(height) * 3;
}

// The token is split around the kind: 0x1122334455667788 puts 0x55667788 at offset 4 and
// 0x11223344 at offset 12, each little-endian. The slave id fills the last 8 of the 24 bytes.
QByteArray encodeHello(const Hello& hello)
{
    QByteArray bytes(helloSize, '\0');
    std::memcpy(bytes.data(), magic, 4);
    qToLittleEndian(quint32(hello.token & 0xffffffffu), bytes.data() + 4);
    qToLittleEndian(hello.kind, bytes.data() + 8);
    qToLittleEndian(quint32(hello.token >> 32), bytes.data() + 12);
    qToLittleEndian(hello.slaveId, bytes.data() + 16);
    return bytes;
}

// Looks at the first 24 bytes only and leaves *hello untouched when it returns false. Kind, id and
// token are merely unpacked; judging them is up to the caller.
bool decodeHello(const QByteArray& bytes, Hello* hello)
{
    if (bytes.size() < helloSize || std::memcmp(bytes.constData(), magic, 4) != 0)
        return false;
    const char* p = bytes.constData();
    hello->token = quint64(qFromLittleEndian<quint32>(p + 4)) | (quint64(qFromLittleEndian<quint32>(p + 12)) << 32);
    hello->kind = qFromLittleEndian<qint32>(p + 8);
    hello->slaveId = qFromLittleEndian<qint64>(p + 16);
    return true;
}

// The magic followed by 8 zero bytes. The slave compares all 12, so both ends must build the same
// reply.
QByteArray helloReply()
{
    QByteArray bytes(helloReplySize, '\0');
    std::memcpy(bytes.data(), magic, 4);
    return bytes;
}

QByteArray encodeCamera(const PCameraRecord& camera)
{
    QByteArray bytes(cameraSize, '\0');
    visitCamera(camera, Writer{bytes.data()});
    return bytes;
}

// A wrong size leaves *camera as it was; the same holds for the other record decoders.
bool decodeCamera(const QByteArray& bytes, PCameraRecord* camera)
{
    if (bytes.size() != cameraSize)
        return false;
    visitCamera(*camera, Reader{bytes.constData()});
    return true;
}

// The item matters only under a negative mask; with a mask of 0 or more the answer is false
// whatever the item is.
bool isPointerItem(qint32 mask, qint32 item)
{
    return mask < 0 && (item == ORV_RT_ITEM_TURNTABLE_DATA || item == ORV_RT_ITEM_RENDER_LAYER_NAMES);
}

// The receiver must decode with the same mask and item, or the two ends disagree on whether the
// item value is a pointer.
QByteArray encodeSettings(const orvRT_settings& settings, qint32 mask, qint32 item)
{
    QByteArray bytes(settingsSize, '\0');
    visitSettings(settings, Writer{bytes.data()});
    // The visitor has just written the 8 bytes, so a local address is wiped again before it can
    // leave the process.
    if (isPointerItem(mask, item))
        std::memset(bytes.data() + offsetof(orvRT_settings, item_value), 0, 8);
    return bytes;
}

bool decodeSettings(const QByteArray& bytes, orvRT_settings* settings, qint32 mask, qint32 item)
{
    if (bytes.size() != settingsSize)
        return false;
    visitSettings(*settings, Reader{bytes.constData()});
    // The visitor skips these two, so a record that is decoded into repeatedly would otherwise
    // keep its earlier values.
    settings->hdri_data = nullptr;
    settings->second_item_value = 0;
    // A peer's address means nothing here.
    if (isPointerItem(mask, item))
        settings->item_value.p = nullptr;
    return true;
}

QByteArray encodeMatrix(const orvMatrix& matrix)
{
    QByteArray bytes(matrixSize, '\0');
    // The 16 elements fill the 128 bytes, 8 each, with element i at offset 8 * i.
    put(bytes.data(), 0, matrix.m, 16);
    return bytes;
}

bool decodeMatrix(const QByteArray& bytes, orvMatrix* matrix)
{
    if (bytes.size() != matrixSize)
        return false;
    get(bytes.constData(), 0, matrix->m, 16);
    return true;
}

// A value of 1 becomes 01 00 00 00 and -2 becomes FE FF FF FF.
QByteArray encodeWord(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

bool decodeWord(const QByteArray& bytes, qint32* value)
{
    if (bytes.size() != 4)
        return false;
    *value = qFromLittleEndian<qint32>(bytes.constData());
    return true;
}

// The fields are filled in even when the header length then fails the test, so *h counts only if
// true is returned. The shortest payload accepted has 25 bytes: a header length of 21 and no
// pixels. Width, rows and data type come out as sent.
bool decodeFrameHeader(const QByteArray& payload, FrameHeader* h)
{
    if (payload.size() < 4 + minFrameHeader)
        return false;
    const char* p = payload.constData();
    h->headerLength = qFromBigEndian<qint32>(p);
    h->width = qFromBigEndian<qint32>(p + 4);
    h->firstRow = qFromBigEndian<qint32>(p + 8);
    h->endRow = qFromBigEndian<qint32>(p + 12);
    h->frames = qFromBigEndian<quint32>(p + 16);
    h->dataType = qint8(p[20]);
    // This field follows the single data type byte and so sits at an odd offset; qFromBigEndian()
    // reads from unaligned addresses.
    h->frameId = qFromBigEndian<quint32>(p + 21);
    // The pixels start after the header: it may announce extra bytes, never fewer fields
    // than it carries, and never more than the payload holds.
    return h->headerLength >= minFrameHeader && qint64(h->headerLength) <= qint64(payload.size()) - 4;
}

QByteArray encodeFramePayload(const FrameHeader& h, const char* pixels, qsizetype length)
{
    QByteArray bytes(4 + minFrameHeader + length, '\0');
    char* p = bytes.data();
    // The header length in h is ignored: this writer adds no extra header bytes, so its pixels
    // start at offset 25. A 2 x 1 image in 8-bit RGB has 6 pixel bytes and makes 31 in all.
    qToBigEndian(minFrameHeader, p);
    qToBigEndian(h.width, p + 4);
    qToBigEndian(h.firstRow, p + 8);
    qToBigEndian(h.endRow, p + 12);
    qToBigEndian(h.frames, p + 16);
    p[20] = char(h.dataType);
    qToBigEndian(h.frameId, p + 21);
    // With a length of 0 the pixel pointer is not touched and may be null.
    if (length > 0)
        std::memcpy(p + 4 + minFrameHeader, pixels, std::size_t(length));
    return bytes;
}

} // namespace rtwire

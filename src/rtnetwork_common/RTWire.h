// The bytes of the real-time network link between a session master and its render slaves:
// the hello, the fixed little-endian layouts of the records sent in state packets, and the
// header of a frame payload. Master and slave both use these, so they agree by construction.
#pragma once

#include <QByteArray>
#include <QtGlobal>

struct PCameraRecord;
struct orvRT_settings;
struct orvMatrix;

namespace rtwire {

inline constexpr char magic[4] = {'P', 'R', 'R', 'T'};
inline constexpr int helloSize = 24;
inline constexpr int helloReplySize = 12;
inline constexpr qint32 stateKind = 0;
inline constexpr qint32 frameKind = 1;

inline constexpr int cameraSize = 76;
inline constexpr int settingsSize = 296;
inline constexpr int matrixSize = 128;

// A peer announcing more than this for a state payload is not one of ours.
inline constexpr qint64 maxStatePayload = 16 * 1024 * 1024;
// Header bytes beyond the fields a frame payload must carry that a reader still accepts.
inline constexpr qint64 maxExtraFrameHeader = 64 * 1024;
// The largest frame payload of a width x height image: one band of every row at full
// resolution. Before the size is known no frame can be valid, so the state limit holds.
qint64 maxFramePayload(quint32 width, quint32 height);

struct Hello {
    qint32 kind = 0;
    qint64 slaveId = 0;
    quint64 token = 0;   // low word at offset 4, high word at offset 12
};
QByteArray encodeHello(const Hello& hello);
// False when the bytes are too few or the magic is wrong.
bool decodeHello(const QByteArray& bytes, Hello* hello);
QByteArray helloReply();

QByteArray encodeCamera(const PCameraRecord& camera);
bool decodeCamera(const QByteArray& bytes, PCameraRecord* camera);
// Pointers travel as zero, the item value too when the mask and item make it a pointer;
// a decoded record has null pointers.
QByteArray encodeSettings(const orvRT_settings& settings, qint32 mask = 0, qint32 item = 0);
bool decodeSettings(const QByteArray& bytes, orvRT_settings* settings, qint32 mask = 0, qint32 item = 0);
// True for the single items whose value is a pointer.
bool isPointerItem(qint32 mask, qint32 item);
QByteArray encodeMatrix(const orvMatrix& matrix);
bool decodeMatrix(const QByteArray& bytes, orvMatrix* matrix);
QByteArray encodeWord(qint32 value);
bool decodeWord(const QByteArray& bytes, qint32* value);

// The fixed fields of a frame payload, all big-endian.
struct FrameHeader {
    qint32 headerLength = 21;   // bytes after this field up to the pixels
    qint32 width = 0;
    qint32 firstRow = 0;
    qint32 endRow = 0;          // exclusive
    quint32 frames = 0;
    qint8 dataType = 0;         // 0 8-bit RGB, 1 float
    quint32 frameId = 0;
};
inline constexpr qint32 minFrameHeader = 21;
inline constexpr qint8 rgbData = 0;
inline constexpr qint8 floatData = 1;

// False when the payload cannot hold the fields or its header length points outside it.
bool decodeFrameHeader(const QByteArray& payload, FrameHeader* header);
inline qsizetype framePixelOffset(const FrameHeader& h) { return 4 + qsizetype(h.headerLength); }
QByteArray encodeFramePayload(const FrameHeader& header, const char* pixels, qsizetype length);

} // namespace rtwire

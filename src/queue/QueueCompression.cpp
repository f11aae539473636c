// The compressed form is qCompress's; reading it never believes a claimed size that the
// compressed bytes cannot hold.
#include "queue/QueueCompression.h"

#include <QDebug>

QByteArray compressData(const QByteArray &data, int level)
{
    return qCompress(data, level);
}

QByteArray uncompressData(const QByteArray &data)
{
    if (data.size() < 4)
        return {};
    const quint32 claimed = (quint32(quint8(data[0])) << 24) | (quint32(quint8(data[1])) << 16)
                            | (quint32(quint8(data[2])) << 8) | quint32(quint8(data[3]));
    // Deflate cannot expand more than 1032:1; a larger claim is damage, and believing it
    // would allocate up to 4 GB for a few bytes of input.
    const quint64 bound = quint64(data.size() - 4) * 1032u + 64u;
    if (claimed > bound) {
        qWarning().noquote() << "Compressed data claims an impossible size:" << claimed;
        return {};
    }
    return qUncompress(data);
}

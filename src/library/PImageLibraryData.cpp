#include "library/PImageLibraryData.h"

#include "image_helpers.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QtEndian>

#include <cstring>
#include <limits>

PImageLibraryData::PImageLibraryData(const QString &path, PLibraryFolder *folder)
    : PAbstractLibraryItem(path, folder)
{
}

namespace {

// The pixel components a thumbnail of that size and format holds; -1 for none (sizes from
// a file may be anything).
qint64 componentsOf(int w, int h, int format)
{
    if (w < 1 || h < 1 || qint64(w) * h > std::numeric_limits<qint32>::max())
        return -1;
    switch (format) {
    case FloatRgb:
    case Rgb8:
        return qint64(w) * h * 3;
    case Bgra8:
        return qint64(w) * h * 4;
    default:
        return -1;
    }
}

} // namespace

bool PImageLibraryData::thumbnailComplete() const
{
    const qint64 components = componentsOf(thumbnailSize.width(), thumbnailSize.height(), format);
    if (components < 0)
        return false;
    return (format == FloatRgb ? floatPixels.size() : bytePixels.size()) == components;
}

void PImageLibraryData::makeFloatPreview(float gamma, float exposure) const
{
    const int w = thumbnailSize.width(), h = thumbnailSize.height();
    if (format != FloatRgb || !thumbnailComplete()) {
        if (format == FloatRgb)
            bytePixels.clear();
        return;
    }
    // A table of its own: the shared display table may be set up by another thread meanwhile.
    const PGammaTable table(exposure, gamma);
    const qsizetype count = qsizetype(w) * h;
    bytePixels.resize(count * 3);
    const float *in = floatPixels.constData();
    auto *out = reinterpret_cast<unsigned char *>(bytePixels.data());
    for (qsizetype p = 0; p < count; ++p)
        table.map(in[p * 3], in[p * 3 + 1], in[p * 3 + 2], out + p * 3, out + p * 3 + 1, out + p * 3 + 2);
}

QPixmap PImageLibraryData::bytePixmap() const
{
    const int w = thumbnailSize.width(), h = thumbnailSize.height();
    const bool fourBytes = format == Bgra8;
    // The float preview has the layout of Rgb8.
    if (componentsOf(w, h, fourBytes ? Bgra8 : Rgb8) != bytePixels.size())
        return QPixmap();
    const auto *bits = reinterpret_cast<const uchar *>(bytePixels.constData());
    // B, G, R, A in memory is Qt's ARGB32 on this byte order.
    const QImage image(bits, w, h, qsizetype(w) * (fourBytes ? 4 : 3),
                       fourBytes ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    // mirrored() copies, so the pixmap does not hold on to the buffer.
    return QPixmap::fromImage(image.mirrored(false, true));
}

QPixmap PImageLibraryData::displayThumbnail(float gamma, float exposure)
{
    if (format == FloatRgb)
        makeFloatPreview(gamma, exposure);
    return bytePixmap();
}

QPixmap PImageLibraryData::pixmap() const
{
    if (format == FloatRgb && bytePixels.isEmpty())
        makeFloatPreview(1.0f, 1.0f);
    return bytePixmap();
}

QString PImageLibraryData::toolTip() const
{
    QString tip = path();
    if (imageSize.width() >= 0 && imageSize.height() >= 0)
        tip += "\n" + tr("Size: %1 x %2").arg(imageSize.width()).arg(imageSize.height());
    return tip;
}

void PImageLibraryData::copyFrom(const PImageLibraryData &other)
{
    baseName = other.baseName;
    modified = other.modified;
    fileSize = other.fileSize;
    format = other.format;
    thumbnailSize = other.thumbnailSize;
    imageSize = other.imageSize;
    floatPixels = other.floatPixels;
    bytePixels = other.bytePixels;
    if (!floatPixels.isEmpty() && bytePixels.isEmpty())
        makeFloatPreview(1.0f, 1.0f);
}

void PImageLibraryData::write(QDataStream &stream) const
{
    stream << baseName << path() << qint64(modified.isValid() ? modified.toMSecsSinceEpoch() : 0) << fileSize
           << qint32(thumbnailSize.width()) << qint32(thumbnailSize.height()) << qint32(imageSize.width())
           << qint32(imageSize.height()) << qint32(format);
    if (format == FloatRgb) {
        stream << qint32(floatPixels.size());
        // Each component as a big-endian double, as the stream writes floats at double precision.
        QByteArray raw(floatPixels.size() * 8, Qt::Uninitialized);
        char *out = raw.data();
        for (float value : floatPixels) {
            qToBigEndian(double(value), out);
            out += 8;
        }
        stream.writeRawData(raw.constData(), int(raw.size()));
    } else {
        stream << qint32(bytePixels.size());
        stream.writeRawData(bytePixels.constData(), int(bytePixels.size()));
    }
}

bool PImageLibraryData::read(QDataStream &stream)
{
    QString readName, readPath;
    qint64 milliseconds = 0;
    qint32 size = 0, tw = 0, th = 0, iw = 0, ih = 0, kind = 0, count = 0;
    stream >> readName >> readPath >> milliseconds >> size >> tw >> th >> iw >> ih >> kind >> count;
    if (stream.status() != QDataStream::Ok || count < 0)
        return false;
    const qint64 elementSize = kind == FloatRgb ? 8 : 1;
    // Counts come from the file: never allocate more than the bytes that are left.
    const QIODevice *device = stream.device();
    if (!device || qint64(count) > device->bytesAvailable() / elementSize)
        return false;
    QByteArray raw(qsizetype(count) * elementSize, Qt::Uninitialized);
    if (stream.readRawData(raw.data(), int(raw.size())) != raw.size())
        return false;

    baseName = readName;
    setPath(readPath);
    modified = QDateTime::fromMSecsSinceEpoch(milliseconds);
    fileSize = size;
    thumbnailSize = QSize(tw, th);
    imageSize = QSize(iw, ih);
    format = kind;
    floatPixels.clear();
    bytePixels.clear();
    if (kind == FloatRgb) {
        floatPixels.resize(count);
        const char *in = raw.constData();
        for (qint32 i = 0; i < count; ++i, in += 8)
            floatPixels[i] = float(qFromBigEndian<double>(in));
    } else {
        bytePixels = raw;
    }
    // Pixels that do not fill the thumbnail would be read past their end when shown.
    if (!thumbnailComplete() && (count > 0 || tw != -1 || th != -1)) {
        thumbnailSize = QSize(-1, -1);
        floatPixels.clear();
        bytePixels.clear();
    }
    return true;
}

// One image of an image library: its file, the thumbnail made from it (8-bit or float pixels,
// rows bottom first) and the record of it in the library's cache file.
#pragma once

#include "library/PAbstractLibrary.h"

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QVector>

class QDataStream;

enum ThumbnailFormat { Rgb8 = 0, FloatRgb = 1, Bgra8 = 2 };

class PImageLibraryData : public PAbstractLibraryItem
{
    Q_OBJECT
public:
    PImageLibraryData(const QString &path, PLibraryFolder *folder);

    QPixmap displayThumbnail(float gamma, float exposure) override;
    QPixmap pixmap() const override;
    QString toolTip() const override;
    QString name() const override { return baseName; }
    QString identifier() const override { return path(); }

    // Everything but the path and the folder; the pixels are shared until one side changes.
    void copyFrom(const PImageLibraryData &other);
    // One record of the cache file.
    void write(QDataStream &stream) const;
    // False when the stream ran out or lied; a record whose pixels do not fit its sizes
    // keeps no thumbnail.
    bool read(QDataStream &stream);

    // Whether the thumbnail's pixels are there in the count its size and format call for.
    bool thumbnailComplete() const;

    QString baseName;
    QDateTime modified;
    qint32 fileSize = 0;
    int format = Rgb8; // a ThumbnailFormat; any value for an item that never got a thumbnail
    QVector<float> floatPixels;
    // Rgb8 and Bgra8 pixels, or the 8-bit preview of FloatRgb ones, made when first shown.
    mutable QByteArray bytePixels;
    QSize thumbnailSize{-1, -1};
    QSize imageSize{-1, -1};

private:
    void makeFloatPreview(float gamma, float exposure) const;
    QPixmap bytePixmap() const;
};

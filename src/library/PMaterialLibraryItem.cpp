/*
 * Answers a library view's questions about one material file: its picture, tooltip, name and
 * number. The getters read two shared members, the engine material and the thumbnail image, and
 * return an empty pixmap, an empty string or -1 while the one they need is unset. The image is
 * filled by setThumbnail(), which converts the engine's byte order to Qt's.
 */
#include "library/PMaterialLibraryItem.h"

#include <orv/material.h>

#include <QUrl>

PMaterialLibraryItem::PMaterialLibraryItem(const QString &path, PLibraryFolder *folder)
    : PAbstractLibraryItem(path, folder)
{
}

QPixmap PMaterialLibraryItem::displayThumbnail(float, float)
{
    return pixmap();
}

QPixmap PMaterialLibraryItem::pixmap() const
{
    return thumbnail.isNull() ? QPixmap() : QPixmap::fromImage(thumbnail);
}

QString PMaterialLibraryItem::toolTip() const
{
    // A name is the user's: percent-encoded in the image source (rich text takes attribute
    // values as they stand, and the handler decodes them), HTML-escaped in the text.
    const QString source = QString::fromLatin1(QUrl::toPercentEncoding(name(), " "));
    return QStringLiteral("<center><img src='material:") + source + QStringLiteral("' /><br/><b>") +
           name().toHtmlEscaped() + QStringLiteral("</b><br/></center>");
}

QString PMaterialLibraryItem::name() const
{
    return material && material->name ? QString::fromUtf8(material->name) : QString();
}

QString PMaterialLibraryItem::identifier() const
{
    return material ? QString::number(material->id) : QString();
}

void PMaterialLibraryItem::setThumbnail(const unsigned char *rgba, int width, int height)
{
    // Missing bytes or an empty size drop any earlier picture, so pixmap() goes back to an empty
    // one.
    if (!rgba || width <= 0 || height <= 0) {
        thumbnail = QImage();
        return;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Source rows are packed without padding, so row 2 of a 128 pixel wide image starts at
        // byte 2 * 128 * 4 = 1024; the target row comes from scanLine().
        const unsigned char *p = rgba + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x, p += 4)
            line[x] = qRgba(p[0], p[1], p[2], p[3]);
    }
    thumbnail = image;
    hasThumbnail = true;
}

int PMaterialLibraryItem::materialId() const
{
    return material ? material->id : -1;
}

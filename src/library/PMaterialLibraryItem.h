// One library material file: the engine material it brought into the materials scene, its
// 128 x 128 thumbnail and the thumbnail's PNG bytes as the file stores them.
#pragma once

#include "library/PAbstractLibraryItem.h"

#include <QByteArray>
#include <QImage>

struct orvMaterial;

class PMaterialLibraryItem : public PAbstractLibraryItem
{
    Q_OBJECT
public:
    PMaterialLibraryItem(const QString &path, PLibraryFolder *folder);

    // Material items have no high-dynamic-range data: the values are not used.
    QPixmap displayThumbnail(float gamma, float exposure) override;
    QPixmap pixmap() const override;
    QString toolTip() const override;
    QString name() const override;
    QString identifier() const override;

    // RGBA bytes, row by row from the top.
    void setThumbnail(const unsigned char *rgba, int width, int height);
    int materialId() const;

    orvMaterial *material = nullptr; // lives in the materials scene
    QImage thumbnail;
    // The stored thumbnail without its leading "0"; empty when the file has none usable.
    QByteArray thumbnailBytes;
    // The format version of the file as read (4 holds no file thumbnail and is never rewritten).
    int fileVersion = 0;
};

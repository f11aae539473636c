// Small preview pictures kept in memory under a key (at most 50), for tooltips and lists.
#pragma once

#include <QCache>
#include <QPixmap>
#include <QString>

struct PCachedPixmap
{
    QPixmap pixmap;
    int requestedWidth = 0;
    int requestedHeight = 0;
    int imageWidth = 0;
    int imageHeight = 0;
};

class PPixmapCache
{
public:
    PPixmapCache();

private:
    QCache<QString, PCachedPixmap> cache;
};

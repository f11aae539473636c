// Small preview pictures kept in memory under a key (at most 50, least recently used dropped
// first), for tooltips and lists. Rich text shows them through image paths "PCACHE:<key>".
// Used from the GUI thread and, through rich text laid out elsewhere, from worker threads.
#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QString>

#include <functional>

class PContext;
class PImageFileEngineHandler;
class QUrl;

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
    ~PPixmapCache();
    PPixmapCache(const PPixmapCache &) = delete;
    PPixmapCache &operator=(const PPixmapCache &) = delete;

    // A copy of the cached picture (now the most recently used), or a null pixmap.
    QPixmap pixmap(const QString &key);
    void insertIfAbsent(const QString &key, const QPixmap &pixmap);
    void insert(const QString &key, const QPixmap &pixmap);
    // A thumbnail of an engine image file, fitted (8-bit) or stretched (float, RGBE) to the
    // requested size; cached under the path with the size it was made for.
    bool loadEngineImage(PContext *hub, const QString &path, QPixmap &pixmap, unsigned requestedWidth,
                         unsigned requestedHeight, int &imageWidth, int &imageHeight, bool reload);

    // The picture as an image, for rich text on any thread; null when the key is not cached.
    QImage image(const QString &key);
    // Entries made by loadEngineImage, with their sizes; null when not cached.
    bool entry(const QString &key, PCachedPixmap &out);
    void insertEntry(const QString &key, const PCachedPixmap &entry);

private:
    QMutex mutex;
    QCache<QString, PCachedPixmap> cache;
    PImageFileEngineHandler *handler = nullptr;
};

// Engine image pixels (rows bottom first) to a thumbnail: 8-bit images of 3 or 4 channels are
// fitted into the requested size with a transparent border; float (3 or 4 channels) and RGBE
// images are stretched to it and mapped through the display gamma table set up with exposure
// and gamma. A null pixmap for any other layout.
QPixmap engineImagePreview(const void *pixels, int channels, int pixelType, int width, int height,
                           int requestedWidth, int requestedHeight, float exposure, float gamma);

// The engine's names of shaders, parameters and animation kinds, as the user reads them.
QString apiTranslate(const QString &text);

// Serves "PCACHE:<key>" image paths to Qt's rich text (labels, tool tips, text documents)
// from the cache, through the documents' process-wide resource provider. The last handler
// made answers; destroying it stops the answers from its cache at once.
class PImageFileEngineHandler
{
public:
    explicit PImageFileEngineHandler(PPixmapCache *cache);
    ~PImageFileEngineHandler();
    PImageFileEngineHandler(const PImageFileEngineHandler &) = delete;
    PImageFileEngineHandler &operator=(const PImageFileEngineHandler &) = delete;

    // The picture for a "PCACHE:" name (rich text lower-cases the scheme), or for a
    // "material:" name from the material source, or an invalid value so that Qt loads other
    // names as usual.
    static QVariant resource(const QUrl &name);
    // Who answers "material:<name>" (the material library while it lives); an empty
    // function stops the answers of that owner, and leaves a later owner's in place.
    static void setMaterialSource(const void *owner, std::function<QImage(const QString &name)> source);

private:
    PPixmapCache *cache;
};

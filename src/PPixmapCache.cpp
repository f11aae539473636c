/*
 * Keeps small preview pictures in a QCache and hands them to rich text through QTextDocument's
 * process-wide default resource provider. Pictures arrive ready made, or as thumbnails that
 * loadEngineImage reads with the engine and scales with engineImagePreview. Each cache owns one
 * handler, and the global list of handlers decides whether the provider is set and which cache
 * answers. Two locks are in play: handlersMutex for the list and the material source, and each
 * cache's own mutex for its entries. resource() takes them in that order, so code that holds a
 * cache's mutex must not go on to take handlersMutex.
 */
#include "PPixmapCache.h"

#include "image_helpers.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"

#include <orv/codes.h>
#include <orv/image.h>
#include <orv/message.h>

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QTextDocument>
#include <QUrl>

#include <climits>
#include <vector>

namespace {
// The handlers in the order they were made; the last one answers.
QMutex handlersMutex;
// Not owned: a handler adds itself when made and takes itself out when destroyed.
QList<PImageFileEngineHandler *> handlers;
std::function<QImage(const QString &)> materialSource;
// Only compared with the owner passed in, never followed as a pointer.
const void *materialSourceOwner = nullptr;

// Rich text asks the provider while anyone answers; callers hold handlersMutex.
void updateProvider()
{
    // Run after each change of the list or the source. Either one alone keeps the provider set.
    if (handlers.isEmpty() && !materialSource)
        QTextDocument::setDefaultResourceProvider(QTextDocument::ResourceProvider());
    else
        QTextDocument::setDefaultResourceProvider(&PImageFileEngineHandler::resource);
}

// Entries go in with cost 1, so this counts pictures: the 51st pushes out the least recently used.
constexpr int maximumCost = 50;
} // namespace

PPixmapCache::PPixmapCache() : cache(maximumCost)
{
    // From here on rich text can be answered from this cache, so the handler comes after the cache
    // member is built.
    handler = new PImageFileEngineHandler(this);
}

PPixmapCache::~PPixmapCache()
{
    // Rich text stops asking before the entries go.
    delete handler;
    handler = nullptr;
    // resource() holds handlersMutex through its whole read and the handler's destructor takes the
    // same lock, so no rich text lookup is still inside image() at this point.
    QMutexLocker lock(&mutex);
    cache.clear();
}

QPixmap PPixmapCache::pixmap(const QString &key)
{
    QMutexLocker lock(&mutex);
    // object() also marks the entry as just used, so even a read changes the cache and needs the
    // lock. The pointer is good only while the lock is held, since another insert may delete the
    // entry; the picture is copied out first.
    const PCachedPixmap *found = cache.object(key);
    return found ? found->pixmap : QPixmap();
}

QImage PPixmapCache::image(const QString &key)
{
    // pixmap() takes and releases the mutex itself, which is not recursive, so it must not be held
    // here. The conversion then works on a copy, outside the lock.
    QPixmap copy = pixmap(key);
    return copy.isNull() ? QImage() : copy.toImage();
}

bool PPixmapCache::entry(const QString &key, PCachedPixmap &out)
{
    QMutexLocker lock(&mutex);
    const PCachedPixmap *found = cache.object(key);
    // On a miss out keeps what the caller had in it.
    if (found)
        out = *found;
    return found != nullptr;
}

void PPixmapCache::insertEntry(const QString &key, const PCachedPixmap &entry)
{
    QMutexLocker lock(&mutex);
    // The cache owns the new copy and deletes it when it is dropped or replaced; an entry already
    // under the key is replaced.
    cache.insert(key, new PCachedPixmap(entry), 1);
}

void PPixmapCache::insertIfAbsent(const QString &key, const QPixmap &picture)
{
    QMutexLocker lock(&mutex);
    // Check and insert share one lock, so two threads cannot both find the key missing. contains()
    // does not count as a use of the entry.
    if (cache.contains(key))
        return;
    cache.insert(key, new PCachedPixmap{picture, picture.width(), picture.height(), picture.width(), picture.height()}, 1);
}

void PPixmapCache::insert(const QString &key, const QPixmap &picture)
{
    // With no separate source image, the requested size and the image size are both the picture's
    // own.
    insertEntry(key, PCachedPixmap{picture, picture.width(), picture.height(), picture.width(), picture.height()});
}

bool PPixmapCache::loadEngineImage(PContext *hub, const QString &path, QPixmap &picture, unsigned requestedWidth,
                                   unsigned requestedHeight, int &imageWidth, int &imageHeight, bool reload)
{
    // A value above INT_MAX would turn negative as an int: 4000000000 becomes 2147483647 instead.
    const int width = int(qMin(requestedWidth, unsigned(INT_MAX)));
    const int height = int(qMin(requestedHeight, unsigned(INT_MAX)));
    if (!reload) {
        QMutexLocker lock(&mutex);
        const PCachedPixmap *found = cache.object(path);
        // A path has one entry at a time: a thumbnail made for 100 x 100 does not serve a request
        // for 200 x 200, which loads the file again and replaces it.
        if (found && found->requestedWidth == width && found->requestedHeight == height) {
            picture = found->pixmap;
            imageWidth = found->imageWidth;
            imageHeight = found->imageHeight;
            return true;
        }
    }

    // The lock is released by now, because insertEntry takes it again below. Two threads may
    // therefore load the same file, and the later insert stays.
    orvScene *scene = engineImageScene(hub);
    const QByteArray name = path.toUtf8();
    orvImage *image = scene ? orv_image_load(scene, name.constData(), true) : nullptr;
    if (!image) {
        orv_warning("Cannot open file \"%s\"\n", name.constData());
        // The output arguments and an older entry under this path stay as they were.
        return false;
    }

    // Float and RGBE thumbnails are shown as the real-time view shows the environment.
    float exposure = 1.0f, gamma = 1.0f;
    orvRT_settings settings{};
    orvRT_api *api = hub->renderContext->localApi();
    // When the settings cannot be read, exposure and gamma stay at 1.
    if (api->get_realtime_settings(&settings, int(ORV_RT_SET_ENVIRONMENT_BRIGHTNESS | ORV_RT_SET_ENVIRONMENT_GAMMA), 0)) {
        exposure = settings.environment_brightness;
        gamma = settings.environment_gamma;
    }
    PCachedPixmap made;
    made.pixmap = engineImagePreview(image->pixels, image->channels, image->pixel_type, image->width, image->height,
                                     width, height, exposure, gamma);
    made.requestedWidth = width;
    made.requestedHeight = height;
    made.imageWidth = image->width;
    made.imageHeight = image->height;
    // Freed only now: the preview was made from its pixels, and the sizes were read from its
    // fields.
    orv_image_free(scene, image, false);

    picture = made.pixmap;
    imageWidth = made.imageWidth;
    imageHeight = made.imageHeight;
    insertEntry(path, made);
    return true;
}

QPixmap engineImagePreview(const void *pixels, int channels, int pixelType, int width, int height,
                           int requestedWidth, int requestedHeight, float exposure, float gamma)
{
    // The divisions and buffer sizes below need every size to be at least 1.
    if (!pixels || width < 1 || height < 1 || requestedWidth < 1 || requestedHeight < 1)
        return QPixmap();

    if (pixelType == ORV_PIXEL_BYTES && (channels == 3 || channels == 4)) {
        int fittedWidth = requestedWidth;
        int fittedHeight = requestedHeight;
        // Into 100 x 100, an image of 400 x 200 becomes 100 x 50 and one of 200 x 400 becomes 50 x
        // 100.
        if (height < width)
            fittedHeight = int(double(requestedWidth) * double(height) / double(width));
        else
            fittedWidth = int(double(requestedHeight) * double(width) / double(height));
        // The division can round down to 0: 1000 x 1 into 100 x 100 gives a height of 0.1, raised
        // here to 1.
        fittedWidth = qBound(1, fittedWidth, requestedWidth);
        fittedHeight = qBound(1, fittedHeight, requestedHeight);

        const auto *source = static_cast<const unsigned char *>(pixels);
        // The first factor is widened so that the product is not computed in int.
        std::vector<unsigned char> fitted(std::size_t(fittedWidth) * fittedHeight * channels);
        QImage image(requestedWidth, requestedHeight, QImage::Format_ARGB32);
        bool ok;
        if (channels == 3) {
            resampleRgbImage(source, fitted.data(), width, height, fittedWidth, fittedHeight);
            ok = letterboxRgbToRgba(fitted.data(), image.bits(), fittedWidth, fittedHeight, requestedWidth,
                                    requestedHeight);
        } else {
            resampleRgbaImage(source, fitted.data(), width, height, fittedWidth, fittedHeight);
            ok = letterboxRgbaToRgba(fitted.data(), image.bits(), fittedWidth, fittedHeight, requestedWidth,
                                     requestedHeight);
        }
        // The engine's rows start at the bottom and QImage's at the top, hence the vertical flip.
        return ok ? QPixmap::fromImage(image.mirrored(false, true)) : QPixmap();
    }

    const std::size_t count = std::size_t(requestedWidth) * requestedHeight;
    std::vector<float> rgb(count * 3);
    if (pixelType == ORV_PIXEL_FLOAT && (channels == 3 || channels == 4)) {
        const auto *source = static_cast<const float *>(pixels);
        std::vector<float> three;
        if (channels == 4) {
            three.resize(std::size_t(width) * height * 3);
            // The resampler takes three floats a pixel, so the fourth is dropped: for p = 2,
            // floats 8 to 10 go to 6 to 8.
            for (std::size_t p = 0; p < std::size_t(width) * height; ++p)
                std::copy(source + p * 4, source + p * 4 + 3, three.data() + p * 3);
            source = three.data();
        }
        resampleFloatRgbImage(source, rgb.data(), width, height, requestedWidth, requestedHeight);
    } else if (pixelType == ORV_PIXEL_RGBE) {
        resampleRgbeImage(static_cast<const unsigned char *>(pixels), rgb.data(), width, height, requestedWidth,
                          requestedHeight);
    } else {
        return QPixmap();
    }
    displayGammaTable.setup(exposure, gamma);
    QImage image(requestedWidth, requestedHeight, QImage::Format_RGB888);
    for (int y = 0; y < requestedHeight; ++y) {
        // QImage pads rows to four bytes, so each is found with scanLine(): at width 5 a row holds
        // 15 bytes of colour and takes 16.
        uchar *row = image.scanLine(y);
        const float *in = rgb.data() + std::size_t(y) * requestedWidth * 3;
        for (int x = 0; x < requestedWidth; ++x)
            displayGammaTable.map(in[x * 3], in[x * 3 + 1], in[x * 3 + 2], row + x * 3, row + x * 3 + 1,
                                  row + x * 3 + 2);
    }
    return QPixmap::fromImage(image.mirrored(false, true));
}

QString apiTranslate(const QString &text)
{
    // The text itself is the lookup key in the "API" context; without a translation it comes back
    // unchanged.
    return QCoreApplication::translate("API", text.toUtf8().constData());
}

PImageFileEngineHandler::PImageFileEngineHandler(PPixmapCache *cache) : cache(cache)
{
    QMutexLocker lock(&handlersMutex);
    // The order matters: with handlers A and then B, B answers, and once B is destroyed A answers
    // again.
    handlers.append(this);
    updateProvider();
}

PImageFileEngineHandler::~PImageFileEngineHandler()
{
    QMutexLocker lock(&handlersMutex);
    handlers.removeAll(this);
    updateProvider();
}

void PImageFileEngineHandler::setMaterialSource(const void *owner, std::function<QImage(const QString &)> source)
{
    QMutexLocker lock(&handlersMutex);
    if (!source && owner != materialSourceOwner)
        return;
    materialSource = std::move(source);
    // Emptying the source also forgets its owner.
    materialSourceOwner = materialSource ? owner : nullptr;
    updateProvider();
}

QVariant PImageFileEngineHandler::resource(const QUrl &name)
{
    // Rich text hands the name over as a URL, whose scheme is lower-cased.
    if (name.scheme() == QLatin1String("material")) {
        // Removing the scheme leaves the name alone, and decoding turns "Red%20Paint" into "Red
        // Paint".
        const QString material = QUrl::fromPercentEncoding(name.toString(QUrl::RemoveScheme).toUtf8());
        // Held while the library answers, so it cannot go away under a worker thread.
        QMutexLocker lock(&handlersMutex);
        if (!materialSource)
            return QVariant();
        // Runs under handlersMutex, which is not recursive: the source must not call
        // setMaterialSource, nor make or destroy a handler.
        const QImage image = materialSource(material);
        return image.isNull() ? QVariant() : QVariant(image);
    }
    if (name.scheme().compare(QLatin1String("pcache"), Qt::CaseInsensitive) != 0)
        return QVariant();
    const QString key = name.toString(QUrl::RemoveScheme | QUrl::PrettyDecoded);

    // Held while the cache is read, so a handler cannot go away under a worker thread.
    QMutexLocker lock(&handlersMutex);
    if (handlers.isEmpty())
        return QVariant();
    PPixmapCache *cache = handlers.last()->cache;
    QImage image = cache->image(key);
    // A URL carries forward slashes while a key made from a file path may have the platform's own,
    // so a miss is tried once more in native form.
    if (image.isNull())
        image = cache->image(QDir::toNativeSeparators(key));
    return image.isNull() ? QVariant() : QVariant(image);
}

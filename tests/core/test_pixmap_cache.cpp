// The image cache: least-recently-used eviction at 50 entries, insert and insert-if-absent,
// "PCACHE:" pictures in a label's rich text, concurrent use, and engine-image thumbnails, also
// loaded from files through a running render API.
#include "PPixmapCache.h"
#include "running_api.h"
#include "../common/engine_message_log.h"

#include <orv/codes.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <QtConcurrent>
#include <QtTest>

#include <vector>

// These tests drive the cache from three sides: direct inserts and lookups, Qt's rich text asking
// for "PCACHE:" names through PImageFileEngineHandler, and engine pictures scaled to a thumbnail.
// The cache tests build their own PPixmapCache on the stack, so no entry passes from one to the
// next. The render API is shared instead: the first test or data row that needs it starts it, and
// apiRunning tells the later ones to reuse it. Picture files share one temporary folder, so their
// names must stay distinct between tests.
class TestPixmapCache : public QObject
{
    Q_OBJECT
private slots:
    void holdsFiftyAndEvictsTheOldest();
    void lookupProtects();
    void insertReplacesInsertIfAbsentDoesNot();
    void servedToLabelRichText();
    void unknownKeyAndOrdinaryFiles();
    void handlerGoneWithTheCache();
    void concurrentUse();
    void previewFitsBytes_data();
    void previewFitsBytes();
    void previewStretchesFloats();
    void engineImageFitted_data();
    void engineImageFitted();
    void engineImageCachedPerSize();
    void engineImageThatCannotLoad_data();
    void engineImageThatCannotLoad();

private:
    RunningApi api;
    // Set only from the result of api.start(), so after a failed start the next test that needs
    // the API tries again.
    bool apiRunning = false;
    // Lives as long as the test object; "absent.png" must never be written here, since a test
    // relies on its being missing.
    QTemporaryDir files;
};

static QPixmap filled(int w, int h, QColor colour)
{
    QPixmap pixmap(w, h);
    pixmap.fill(colour);
    return pixmap;
}

void TestPixmapCache::holdsFiftyAndEvictsTheOldest()
{
    PPixmapCache cache;
    for (int i = 0; i < 50; ++i)
        cache.insert(QString::number(i), filled(2, 2, Qt::red));
    // Finding all 50 shows that the limit itself evicts nothing; the 51st insert does. Each hit
    // also renews its entry, so the order stays 0, 1, ... 49.
    for (int i = 0; i < 50; ++i)
        QVERIFY(!cache.pixmap(QString::number(i)).isNull());
    // The lookups above leave "0" as the least recently used.
    cache.insert(QStringLiteral("50"), filled(2, 2, Qt::red));
    QVERIFY(cache.pixmap(QStringLiteral("0")).isNull());
    // "1" was next in line, so its survival shows that one insert over the limit evicts one entry,
    // not a batch.
    QVERIFY(!cache.pixmap(QStringLiteral("1")).isNull());
    QVERIFY(!cache.pixmap(QStringLiteral("50")).isNull());
}

void TestPixmapCache::lookupProtects()
{
    PPixmapCache cache;
    for (int i = 0; i < 50; ++i)
        cache.insert(QString::number(i), filled(2, 2, Qt::red));
    // This hit makes "0" the newest entry and leaves "1" the oldest. Without it the next insert
    // would drop "0".
    QVERIFY(!cache.pixmap(QStringLiteral("0")).isNull());
    cache.insert(QStringLiteral("50"), filled(2, 2, Qt::red));
    QVERIFY(!cache.pixmap(QStringLiteral("0")).isNull());
    QVERIFY(cache.pixmap(QStringLiteral("1")).isNull());
}

void TestPixmapCache::insertReplacesInsertIfAbsentDoesNot()
{
    PPixmapCache cache;
    cache.insertIfAbsent(QStringLiteral("k"), filled(3, 5, Qt::red));
    // The sizes differ on purpose: 3x5 coming back proves that the second call left the first
    // picture in place.
    cache.insertIfAbsent(QStringLiteral("k"), filled(7, 7, Qt::blue));
    QCOMPARE(cache.pixmap(QStringLiteral("k")).size(), QSize(3, 5));
    cache.insert(QStringLiteral("k"), filled(7, 9, Qt::blue));
    PCachedPixmap entry;
    QVERIFY(cache.entry(QStringLiteral("k"), entry));
    QCOMPARE(entry.pixmap.size(), QSize(7, 9));
    // A plain insert knows no request or source image, so the pixmap's own size is recorded for
    // both. Entries made by loadEngineImage can differ here, for example 64x64 requested for a
    // 40x20 image.
    QCOMPARE(QSize(entry.requestedWidth, entry.requestedHeight), QSize(7, 9));
    QCOMPARE(QSize(entry.imageWidth, entry.imageHeight), QSize(7, 9));
}

void TestPixmapCache::servedToLabelRichText()
{
    PPixmapCache cache;
    cache.insert(QStringLiteral("environment_preview"), filled(40, 30, Qt::red));
    cache.insert(QStringLiteral("/home/user/My Car.bip"), filled(12, 8, Qt::blue));

    QLabel label;
    label.setText(QStringLiteral("<img src='PCACHE:environment_preview'/>"));
    // The hint equals the picture's size exactly, so the label found the picture and adds no
    // margin of its own. The grab below relies on that: (20, 15) is the middle of 40x30.
    QCOMPARE(label.sizeHint(), QSize(40, 30));
    label.resize(label.sizeHint());
    const QImage shot = label.grab().toImage();
    QCOMPARE(QColor(shot.pixel(20, 15)), QColor(Qt::red));

    // A file name as the key, as the recent-files tool tips use.
    QLabel named;
    // The key holds slashes, a space and capitals, and has to come through the rich text's
    // resource name unchanged to match the inserted one.
    named.setText(QStringLiteral("<img src='PCACHE:/home/user/My Car.bip'/>"));
    QCOMPARE(named.sizeHint(), QSize(12, 8));
}

void TestPixmapCache::unknownKeyAndOrdinaryFiles()
{
    PPixmapCache cache;
    QVERIFY(!PImageFileEngineHandler::resource(QUrl(QStringLiteral("PCACHE:nothing"))).isValid());
    QLabel missing;
    missing.setText(QStringLiteral("<img src='PCACHE:nothing'/>"));
    // Qt may still reserve room for a picture it cannot find, so the width is only bounded, below
    // the 40 of the picture served in the label test.
    QVERIFY(missing.sizeHint().width() < 40);

    // Names without the prefix still load as files.
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("picture.png"));
    QVERIFY(filled(33, 21, Qt::green).save(file));
    QLabel ordinary;
    ordinary.setText(QStringLiteral("<img src='%1'/>").arg(file));
    QCOMPARE(ordinary.sizeHint(), QSize(33, 21));
}

void TestPixmapCache::handlerGoneWithTheCache()
{
    const QUrl name(QStringLiteral("PCACHE:gone"));
    {
        PPixmapCache cache;
        cache.insert(QStringLiteral("gone"), filled(4, 4, Qt::red));
        // The handler hands out a QImage, not a QPixmap, which is why the variant is read as one.
        QCOMPARE(PImageFileEngineHandler::resource(name).value<QImage>().size(), QSize(4, 4));
    }
    // The lookup is static and outlives the cache, so it must answer with an invalid variant
    // rather than reach into the destroyed object.
    QVERIFY(!PImageFileEngineHandler::resource(name).isValid());
}

void TestPixmapCache::concurrentUse()
{
    PPixmapCache cache;
    const QImage picture = filled(6, 6, Qt::red).toImage();
    // Rich text may be laid out off the GUI thread: readers race writers and evictions.
    QAtomicInt wrong = 0;
    // Even jobs write and odd jobs read, giving four of each.
    const QList<int> jobs{0, 1, 2, 3, 4, 5, 6, 7};
    QtConcurrent::blockingMap(jobs, [&](int job) {
        for (int i = 0; i < 2000; ++i) {
            // 80 keys against 50 places keep evictions going. As 7 and 80 share no factor, each
            // job visits all 80 keys, 25 times in 2000 rounds, and the job number shifts where it
            // starts.
            const QString key = QString::number((i * 7 + job) % 80);
            if (job % 2 == 0) {
                cache.insert(key, QPixmap::fromImage(picture));
            } else {
                const QVariant found = PImageFileEngineHandler::resource(QUrl(QStringLiteral("PCACHE:") + key));
                // A miss is a valid answer, because the key may not be inserted yet or may be
                // evicted already. Only a picture of the wrong size counts as an error.
                if (found.isValid() && found.value<QImage>().size() != QSize(6, 6))
                    wrong.fetchAndAddRelaxed(1);
            }
        }
    });
    // blockingMap returns after all the jobs have ended, so a relaxed read sees the final count.
    QCOMPARE(wrong.loadRelaxed(), 0);
}

void TestPixmapCache::previewFitsBytes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QRect>("opaque");
    // 400x200 scaled by 128/400 gives 128x64, and the 64 rows left over are split into bands of 32
    // above and below. The portrait row is the same with the axes swapped.
    QTest::newRow("landscape rgb") << 400 << 200 << 3 << QRect(0, 32, 128, 64);
    QTest::newRow("portrait rgb") << 200 << 400 << 3 << QRect(32, 0, 64, 128);
    QTest::newRow("landscape rgba") << 400 << 200 << 4 << QRect(0, 32, 128, 64);
}

void TestPixmapCache::previewFitsBytes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(QRect, opaque);
    // Every byte is 200, the fourth channel included, so the RGBA row expects alpha 200 in the
    // middle while RGB input gets a full 255.
    std::vector<unsigned char> pixels(std::size_t(width) * height * channels, 200);
    const QImage image =
        engineImagePreview(pixels.data(), channels, ORV_PIXEL_BYTES, width, height, 128, 128, 1.0f, 2.2f).toImage();
    QCOMPARE(image.size(), QSize(128, 128));
    QCOMPARE(qAlpha(image.pixel(opaque.center())), channels == 3 ? 255 : 200);
    // The filter keeps the smaller weight at the picture's own border: fainter, but there.
    for (QPoint p : {opaque.topLeft(), opaque.bottomRight()})
        QVERIFY(qAlpha(image.pixel(p)) > 0);
    // The bands outside the fitted picture are transparent.
    const QPoint outside = opaque.top() > 0 ? QPoint(64, opaque.top() - 1) : QPoint(opaque.left() - 1, 64);
    QCOMPARE(qAlpha(image.pixel(outside)), 0);
    QCOMPARE(qAlpha(image.pixel(127 - outside.x(), 127 - outside.y())), 0);
}

void TestPixmapCache::previewStretchesFloats()
{
    // A 2:1 float image fills the whole request.
    std::vector<float> pixels(64 * 32 * 3, 1.0f);
    const QImage image = engineImagePreview(pixels.data(), 3, ORV_PIXEL_FLOAT, 64, 32, 128, 128, 1.0f, 1.0f).toImage();
    QCOMPARE(image.size(), QSize(128, 128));
    QCOMPARE(QColor(image.pixel(64, 64)), QColor(Qt::white));
    QCOMPARE(QColor(image.pixel(2, 64)), QColor(Qt::white));
    // Stretched, not letterboxed: the top and bottom rows are lit too.
    QVERIFY(qRed(image.pixel(64, 0)) > 0);
    QVERIFY(qRed(image.pixel(64, 127)) > 0);

    std::vector<unsigned char> bytes(4 * 4 * 2, 0);
    // Two channels, and in the next line pixel type 2, are each refused with a null pixmap rather
    // than a blank one of the requested size.
    QVERIFY(engineImagePreview(bytes.data(), 2, ORV_PIXEL_BYTES, 4, 4, 16, 16, 1.0f, 1.0f).isNull());
    QVERIFY(engineImagePreview(bytes.data(), 3, 2, 4, 4, 16, 16, 1.0f, 1.0f).isNull());
}

// 8-bit files keep their aspect ratio inside the request; a 2:1 HDR file is stretched to it.
void TestPixmapCache::engineImageFitted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QRect>("opaque");
    QTest::newRow("landscape png") << "wide.png" << QSize(400, 200) << QRect(0, 32, 128, 64);
    QTest::newRow("portrait png") << "tall.png" << QSize(200, 400) << QRect(32, 0, 64, 128);
    QTest::newRow("2:1 hdr") << "wide.hdr" << QSize(8, 4) << QRect(0, 0, 128, 128);
}

void TestPixmapCache::engineImageFitted()
{
    QFETCH(QString, name);
    QFETCH(QSize, imageSize);
    QFETCH(QRect, opaque);
    // QtTest can run a single function or row by itself, so each test that needs the API starts it
    // on demand instead of counting on an earlier one.
    if (!apiRunning) {
        apiRunning = api.start();
        QVERIFY2(apiRunning, qPrintable(api.startupErrors.join('\n')));
    }
    const QString path = files.filePath(name);
    if (name.endsWith(".hdr")) {
        // Far brighter than any display: white at every brightness the view can have.
        QVERIFY(writeRadiancePicture(path, 8, 4, rgbePixels(32, 200, 200, 200, 140)));
    } else {
        QImage picture(imageSize, QImage::Format_RGB888);
        picture.fill(QColor(250, 250, 250));
        QVERIFY(picture.save(path));
    }

    PPixmapCache cache;
    QPixmap thumbnail;
    int width = 0, height = 0;
    QVERIFY(cache.loadEngineImage(api.hub, path, thumbnail, 128, 128, width, height, false));
    // The two outputs report the size of the image in the file, not that of the 128x128 thumbnail.
    QCOMPARE(QSize(width, height), imageSize);
    const QImage image = thumbnail.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(128, 128));
    QCOMPARE(qAlpha(image.pixel(opaque.center())), 255);
    QVERIFY(qRed(image.pixel(opaque.center())) > 200);
    // Just inside the fitted picture's edges it is there; outside it, transparent bands.
    for (QPoint inside : {QPoint(opaque.left() + 2, opaque.top() + 2), QPoint(opaque.right() - 2, opaque.bottom() - 2)})
    {
        QCOMPARE(qAlpha(image.pixel(inside)), 255);
        QVERIFY(qRed(image.pixel(inside)) > 0);
    }
    // The HDR row fills all 128x128 and has no bands, so neither branch runs for it.
    if (opaque.height() < 128) {
        QCOMPARE(qAlpha(image.pixel(64, opaque.top() - 1)), 0);
        QCOMPARE(qAlpha(image.pixel(64, opaque.bottom() + 1)), 0);
    } else if (opaque.width() < 128) {
        QCOMPARE(qAlpha(image.pixel(opaque.left() - 1, 64)), 0);
        QCOMPARE(qAlpha(image.pixel(opaque.right() + 1, 64)), 0);
    }
}

void TestPixmapCache::engineImageCachedPerSize()
{
    if (!apiRunning) {
        apiRunning = api.start();
        QVERIFY2(apiRunning, qPrintable(api.startupErrors.join('\n')));
    }
    const QString path = files.filePath("cached.png");
    QImage picture(40, 20, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(path));

    PPixmapCache cache;
    QPixmap first, again;
    int width = 0, height = 0;
    QVERIFY(cache.loadEngineImage(api.hub, path, first, 128, 128, width, height, false));
    // The same size comes from the cache: the very same picture, with the image's size.
    width = height = 0;
    QVERIFY(cache.loadEngineImage(api.hub, path, again, 128, 128, width, height, false));
    // Copies of a QPixmap share their cacheKey and a newly made one gets another, so equal keys
    // prove that nothing was rendered again.
    QCOMPARE(again.cacheKey(), first.cacheKey());
    QCOMPARE(QSize(width, height), QSize(40, 20));

    // Another size is made anew and replaces the entry; reload makes it anew too.
    QPixmap small;
    QVERIFY(cache.loadEngineImage(api.hub, path, small, 64, 64, width, height, false));
    QCOMPARE(small.size(), QSize(64, 64));
    PCachedPixmap entry;
    // The path alone is the key. A request for another size therefore overwrites the entry instead
    // of adding a second one.
    QVERIFY(cache.entry(path, entry));
    QCOMPARE(entry.requestedWidth, 64);
    QCOMPARE(entry.requestedHeight, 64);
    QCOMPARE(QSize(entry.imageWidth, entry.imageHeight), QSize(40, 20));
    QPixmap reloaded;
    // The size matches the entry, so only the last argument, true, forces the new picture; the key
    // comparison below would fail on a cache hit.
    QVERIFY(cache.loadEngineImage(api.hub, path, reloaded, 64, 64, width, height, true));
    QVERIFY(reloaded.cacheKey() != small.cacheKey());
    QCOMPARE(reloaded.size(), QSize(64, 64));
    QCOMPARE(cache.pixmap(path).cacheKey(), reloaded.cacheKey());
}

void TestPixmapCache::engineImageThatCannotLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("withApi");
    // The three rows fail for different reasons: no file, a file whose content is no picture, and
    // a good file with a null hub. All must end in the same message and leave no entry.
    QTest::newRow("missing") << "absent.png" << QByteArray() << true;
    QTest::newRow("not an image") << "sky.hdr" << QByteArray("not an image") << true;
    QTest::newRow("no render API") << "fine.png" << QByteArray() << false;
}

void TestPixmapCache::engineImageThatCannotLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, withApi);
    if (withApi && !apiRunning) {
        apiRunning = api.start();
        QVERIFY2(apiRunning, qPrintable(api.startupErrors.join('\n')));
    }
    const QString path = files.filePath(name);
    // "absent.png" has no content and matches neither branch, so nothing is written for it. In the
    // first branch the QFile closes at the end of the block, which puts the bytes on disk before
    // the load.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else if (name == "fine.png") {
        QImage picture(4, 4, QImage::Format_RGB888);
        picture.fill(Qt::red);
        QVERIFY(picture.save(path));
    }

    // Registered after the API has started, so messages from the start are not collected.
    EngineMessageLog messages;
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&messages);
    PPixmapCache cache;
    QPixmap thumbnail;
    int width = -1, height = -1;
    const bool loaded = cache.loadEngineImage(withApi ? api.hub : nullptr, path, thumbnail, 128, 128, width, height, false);
    // Put back before the checks: a failing QVERIFY returns at once and would leave the engine
    // holding a pointer to the local log.
    orv_register_messages_class(previous);
    QVERIFY(!loaded);
    QVERIFY(thumbnail.isNull());
    QCOMPARE(messages.count(("Cannot open file \"" + path + "\"\n").toStdString()), 1);
    PCachedPixmap entry;
    // A failed load must not leave an entry behind, or a later request could be answered with a
    // null picture.
    QVERIFY(!cache.entry(path, entry));
}

QTEST_MAIN(TestPixmapCache)
#include "test_pixmap_cache.moc"

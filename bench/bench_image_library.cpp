// The image libraries: a second start of a texture library of 1000 images (the cache file read
// by the cache thread and matched with the files found on disk), and thumbnails made from
// 1920 x 1080 JPEG pictures for the backplate box. Medians of several runs.
#include <orv/orvrender.h>

#include "library/PImageLibrary.h"
#include "library/PImageLibraryData.h"
#include "library/PLibraryFolder.h"
#include "bench_common.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times two jobs of PImageLibrary on pictures generated in a temporary folder. The first part
// loads a library of small PNG files once to leave a cache file, then times new library objects
// that load from the same folder and cache. The second part writes large JPEG files and calls
// makeThumbnail on them directly. Each run checks its count of items or thumbnails, and a wrong
// count ends the program with 1 instead of giving a figure.
int repetitions = 5;
constexpr int kItems = 1000;
constexpr int kPictures = 8;
const QString imageFilter = QStringLiteral("*.jpg;*.png");

std::unique_ptr<PImageLibrary> library(const QString &root, const QString &cache, QSize box)
{
    // The folder object is new on each call too, so a timed load gets no folder state from an
    // earlier one.
    return std::make_unique<PImageLibrary>(QList<PLibraryFolder *>{new PLibraryFolder(root, false, false)}, box,
                                           cache, imageFilter);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Quiet quiet;
    orv_register_messages_class(&quiet);
    QTemporaryDir dir;

    // 1000 small textures in ten folders, and the cache file a first start leaves.
    const QString textures = dir.filePath("textures");
    QImage small(32, 32, QImage::Format_RGB32);
    for (int i = 0; i < kItems; ++i) {
        small.fill(QColor::fromHsv(i % 360, 200, 200));
        // Spreads the files evenly, 100 to a folder: number 123 becomes folder3/texture123.png.
        // mkpath also succeeds on a folder that exists, so it can be called for each file.
        const QString folder = QStringLiteral("%1/folder%2").arg(textures).arg(i % 10);
        QDir().mkpath(folder);
        small.save(QStringLiteral("%1/texture%2.png").arg(folder).arg(i));
    }
    const QString cache = dir.filePath("texture_image_cache");
    // The temporary library is destroyed at the end of this statement, before the first timed load
    // uses the same cache path.
    library(textures, cache, QSize(128, 128))->loadLibrary();

    std::vector<double> loads;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        // The time covers construction and loading. The library is destroyed at the end of the
        // pass, after the time was taken.
        auto second = library(textures, cache, QSize(128, 128));
        second->loadLibrary();
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (second->allItems().size() != kItems) {
            std::printf("image library: the cache load found %d items, not %d\n", int(second->allItems().size()),
                        kItems);
            return 1;
        }
    }
    std::printf("image library: cache load of %d items: %.0f ms\n", kItems, median(loads));

    // Pictures with structure in them, so that the JPEG decoder has work to do.
    const QString backplates = dir.filePath("backplates");
    QDir().mkpath(backplates);
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QStringList files;
    for (int i = 0; i < kPictures; ++i) {
        for (int y = 0; y < picture.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            // The mask wraps each channel at 256: with i = 1 and x = 250, red is 290 & 255 = 34.
            // The terms with i make the eight pictures differ, and x ^ y adds fine detail.
            for (int x = 0; x < picture.width(); ++x)
                row[x] = qRgb((x + i * 40) & 255, (y * 3) & 255, ((x ^ y) + i * 17) & 255);
        }
        files << QStringLiteral("%1/plate%2.jpg").arg(backplates).arg(i);
        picture.save(files.last(), "JPG", 90);
    }
    auto plates = library(backplates, dir.filePath("backplate_image_cache"), QSize(170, 128));
    std::vector<double> rates;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        int made = 0;
        for (const QString &file : files) {
            // A new item for each file and run, so no thumbnail held by an earlier item can be
            // reused. The results are summed, and the check below expects each success to add
            // exactly 1.
            PImageLibraryData item(file, nullptr);
            made += plates->makeThumbnail(&item, false);
        }
        if (made != kPictures) {
            std::printf("image library: %d of %d thumbnails made\n", made, kPictures);
            return 1;
        }
        // Nanoseconds become seconds here: 8 thumbnails in 0.2 s are 40 per second.
        rates.push_back(made / (double(timer.nsecsElapsed()) / 1e9));
    }
    std::printf("image library: thumbnails made: %.1f per s\n", median(rates));
    // The handler was registered by address, so it is taken out before the local object goes out
    // of scope.
    orv_register_messages_class(nullptr);
    return 0;
}

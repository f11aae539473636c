// The material library's start-up load: 500 library files, each with its stored thumbnail,
// read by the update worker into the materials scene and their thumbnails decoded, from the
// library's construction until loadLibrary returns. Milliseconds, median of several runs.
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "startup_scene.h"
#include "bench_home.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Times the loading of a folder of material files by PMaterialLibrary. main starts the hub's
// render context, reads one seed material through the general API and writes it out 500 times
// under new names, each with a thumbnail from thumbnailBlock. Every run then builds a new library
// object and loads that folder. Exit code 2 means the preparation failed, and 1 means the last run
// did not list all 500 materials.
constexpr int kFiles = 500;

// Returns the character 0 followed by a complete PNG file. The factors 7 and 13 make the colours
// vary between files: i = 100 gives red 100, green 700 % 256 = 188 and blue 1300 % 256 = 20.
QByteArray thumbnailBlock(int i)
{
    QImage image(PMaterialLibrary::thumbnailSize, PMaterialLibrary::thumbnailSize, QImage::Format_ARGB32);
    image.fill(qRgb(i % 256, (i * 7) % 256, (i * 13) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QByteArray("0") + bytes;
}
} // namespace

int main(int argc, char **argv)
{
    int repetitions = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));

    QTemporaryDir home, programFolder, library;
    // The environment is set before QApplication and the hub are created, so that both start with
    // the private folders.
    use_private_home(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel 4"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    PModalDialogs::setUnattended(true);

    const QString program = programFolder.filePath("prismel");
    QFile(program).open(QIODevice::WriteOnly);
    if (installStartupScene(programFolder.path(), home.filePath("data")) != programFolder.path() ||
        !QDir::setCurrent(programFolder.path()))
        return 2;
    PContext *hub = PContext::instance();
    PRenderContext *rc = hub->renderContext;
    rc->setProgramPath(program);
    rc->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
    // Both APIs must exist: the general one reads and writes the files here, and the materials one
    // belongs to the materials scene that the library loads into.
    if (!rc->initGeneralApi() || !rc->materialsApi)
        return 2;

    // One material written 500 times under different names, each file with its thumbnail.
    const QString seed = home.filePath("seed.mtl");
    QFile seedFile(seed);
    if (!seedFile.open(QIODevice::WriteOnly))
        return 2;
    seedFile.write("//--orv:mat:4--\n#define material \"Seed\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n"
                   "  shader #1\n}\n");
    // Closing flushes the text to disk, which has to happen before the engine opens the same path.
    seedFile.close();
    orvRT_material_file *file = rc->generalApi->read_material_file(seed.toUtf8().constData());
    if (!file || !file->first)
        return 2;
    // The number is padded to three digits, as in Material 007, so the names sort in the order of
    // the numbers.
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray name = QStringLiteral("Material %1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        const QByteArray block = thumbnailBlock(i);
        // The arrays have one entry each, matching the count of 1 passed below. The pointers lead
        // into name and block, which live until the end of this pass, so they are valid throughout
        // the call.
        const char *const names[] = {name.constData()};
        orvMaterial *const materials[] = {file->first->material};
        const QString path = QDir(library.path()).filePath(QString::fromUtf8(name) + ".mtl");
        // One failed write ends the program, so the timed part starts only with the full set of
        // files.
        if (!rc->generalApi->write_material_file(path.toUtf8().constData(), 3, names, materials, 1,
                                                 reinterpret_cast<const unsigned char *>(block.constData()),
                                                 int(block.size())))
            return 2;
    }

    std::vector<double> ms;
    int listed = 0;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        PMaterialLibrary materials({new PLibraryFolder(library.path(), false, false)}, QStringLiteral("*.mtl *.bip"));
        // The update is started first and loadLibrary follows; the time is taken as soon as that
        // returns. Counting the items and stopping the update are left out of it.
        materials.startUpdate();
        materials.loadLibrary();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        listed = int(materials.allItems().size());
        // Stopped before the library goes out of scope at the end of the pass, so the next run
        // starts with no update of this one going on.
        materials.stopUpdate();
    }
    // Sorting puts the median in the middle: with the default five runs it is the third smallest
    // time.
    std::sort(ms.begin(), ms.end());
    std::printf("material library: start-up load of %d files with thumbnails: %.0f ms\n", listed, ms[ms.size() / 2]);
    // The APIs are shut down while the hub still exists, since rc was obtained from it.
    rc->shutdownApi();
    delete hub;
    return listed == kFiles ? 0 : 1;
}

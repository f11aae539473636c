// prismel_librarygen: writes the starter library at build time.
//   prismel_librarygen images <library folder>
//       Textures (seamless) and Backplates
//   prismel_librarygen colours <library folder>
//       Colors: one group file of named colours
//   prismel_librarygen materials <library folder> <start-up scene> <preview environment.hdr>
//       Materials with their thumbnails, read by the textures already in Textures, and the
//       material template in MaterialTemplates
#include "Colors.h"
#include "Images.h"
#include "Materials.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {

constexpr int textureSize = 512;
constexpr int backplateWidth = 1920, backplateHeight = 1080;
// The thumbnail size the material library stores and shows.
constexpr int thumbnailSize = 128;

int usage()
{
    std::fprintf(stderr, "usage: prismel_librarygen images|colours <library folder>\n"
                         "       prismel_librarygen materials <library folder> <start-up scene> <environment.hdr>\n");
    return 2;
}

int fail(const QString &error)
{
    std::fprintf(stderr, "prismel_librarygen: %s\n", qPrintable(error));
    return 1;
}

// What a step writes replaces the folder as a whole: a file the generator no longer makes
// does not linger in the library.
bool freshFolder(const QString &folder, QString &error)
{
    if (!QDir(folder).removeRecursively() || !QDir().mkpath(folder)) {
        error = QStringLiteral("could not make %1").arg(folder);
        return false;
    }
    return true;
}

bool writePictures(const QString &folder, const std::vector<librarygen::Picture> &pictures, QString &error)
{
    if (!freshFolder(folder, error))
        return false;
    for (const librarygen::Picture &picture : pictures) {
        const QString path = QDir(folder).filePath(picture.fileName);
        // JPEG at a quality that shows no blocks in smooth gradients; PNG as compressed as it goes.
        const int quality = path.endsWith(QLatin1String(".jpg")) ? 92 : 0;
        if (!picture.image.save(path, nullptr, quality)) {
            error = QStringLiteral("could not write %1").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString kind = args[0];
    const QString library = QDir(args[1]).absolutePath();
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (kind == QLatin1String("images") && args.size() == 2) {
        if (!writePictures(QDir(library).filePath("Textures"), librarygen::makeTextures(textureSize), error) ||
            !writePictures(QDir(library).filePath("Backplates"),
                           librarygen::makeBackplates(backplateWidth, backplateHeight), error))
            return fail(error);
    } else if (kind == QLatin1String("colours") && args.size() == 2) {
        const QString folder = QDir(library).filePath("Colors");
        if (!freshFolder(folder, error) || !librarygen::writeColorLibrary(folder, error))
            return fail(error);
    } else if (kind == QLatin1String("materials") && args.size() == 4) {
        librarygen::RenderSetup setup;
        setup.startupScene = QDir(args[2]).absolutePath();
        setup.environment = QDir(args[3]).absolutePath();
        setup.textureFolder = QDir(library).filePath("Textures");
        setup.threads = QThread::idealThreadCount();
        setup.supersampling = 2;
        if (!freshFolder(QDir(library).filePath("Materials"), error) ||
            !freshFolder(QDir(library).filePath("MaterialTemplates"), error) ||
            !librarygen::writeMaterials(library, setup, thumbnailSize, error) ||
            !librarygen::writeMaterialTemplate(library, error))
            return fail(error);
    } else {
        return usage();
    }
    std::printf("prismel_librarygen: %s written in %.1f s\n", qPrintable(kind), clock.elapsed() / 1000.0);
    return 0;
}

// The program's entry point: prepares the process, parses the command line, then either
// renders a file without a window or runs the main window.
#include "PApplication.h"
#include "PCommandLineOptions.h"
#include "PModalDialogs.h"
#include "PQuitSignals.h"
#include "main_window.h"
#include "qt_helpers.h"
#include "queue/QueueJob.h"
#include "render/render_command_line.h"
#include "startup_scene.h"

#include <QDir>
#include <QStandardPaths>

#include <orv/file.h>

#include <GL/freeglut.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {
// Below normal: the render threads must not make the desktop sluggish.
void lowerProcessPriority()
{
    constexpr int belowNormal = 5;
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current < belowNormal)
        setpriority(PRIO_PROCESS, 0, belowNormal);
}

// Rendering without a window must work where no display is, e.g. on a render server.
bool rendersWithoutWindow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-render") == 0 || std::strcmp(argv[i], "-server") == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    lowerProcessPriority();
    // With a display, a background render shows its fatal errors on the desktop.
    if (rendersWithoutWindow(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Before the application object: anything it starts may already stream queue jobs.
    registerQueueJobTypes();
    auto application = std::make_unique<PApplication>(argc, argv);
    setLibraryPathToApplicationDir();

    PCommandLineOptions options;
    parseCommandLine(QCoreApplication::arguments(), options);

    if (options.render) {
        const QByteArray program = QString::fromLocal8Bit(argv[0]).toUtf8();
        const QByteArray file = options.file.toUtf8();
        const int result = renderFromCommandLine(program.constData(), file.constData(),
                                                 options.removeAfterRender, options.server, options.threads);
        application.reset();
        return result;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel %1").arg(PRISMEL_VERSION_MAJOR));

    QCoreApplication::processEvents();
    if (!application->fileOpenPath.isEmpty()) {
        options.file = application->fileOpenPath;
        options.noFile = false;
    }

    Q_INIT_RESOURCE(prismel_vr);

    // The engine opens "startup.bip" by name: let it look where the copy was made, which
    // is the user's data folder when the program's folder is read-only.
    const QString startupFolder = installStartupScene(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!startupFolder.isEmpty())
        orv_add_path(QDir::toNativeSeparators(startupFolder).toUtf8().constData());

    // Without a screen nobody can answer a box: messages go to standard error and the log,
    // and questions take their defaults.
    if (!PModalDialogs::displayAvailable())
        PModalDialogs::setUnattended(true);

    auto window = std::make_unique<PMainWindow>(QString::fromLocal8Bit(argv[0]), options);

    // freeglut opens its own connection to the X server; elsewhere (offscreen, Wayland
    // without X) it would end the process, and the overlays' fonts are then unavailable.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        glutInit(&argc, argv);

    // Ended by a signal, the program closes as Exit does and no converter outlives it.
    installQuitSignals(window.get());

    int result = QApplication::exec();
    if (result == 0)
        result = window->commandLineExitCode;
    window.reset();
    application.reset();
    return result;
}

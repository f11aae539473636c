#include "main_window.h"

#include "PContext.h"
#include "PLogContext.h"
#include "PLogWindow.h"
#include "PRenderContext.h"
#include "plugins/PPluginContext.h"
#include "widgets/PEyeDropper.h"
#include "vr/PVRWizard.h"

#include <QFileInfo>
#include <QWidget>

PMainWindow::PMainWindow(const QString &programPath, const PCommandLineOptions &commandLine)
    : QMainWindow(nullptr), hub(PContext::instance()), options(commandLine)
{
    hub->setParent(this);
    hub->mainWindow = this;
    logForwardingEnabled.store(true, std::memory_order_release);
    logWindow = new PLogWindow(hub, this);
    qInstallMessageHandler(logMessageHandler);

    hub->createLibraries();
    PEyeDropper::setGrabScale(hub->screenScale);
    hub->renderContext->setProgramPath(programPath);
    hub->renderContext->setThreads(options.threads);
    hub->renderContext->initGeneralApi();

    hub->verbose = options.verbose;
    hub->noFile = options.noFile;
    if (options.stereo)
        hub->renderContext->toggleStereo();
    // A package is unpacked into a new, unnamed scene.
    const bool namesScene = !options.noFile && !options.file.isEmpty() &&
                            QFileInfo(options.file).suffix().compare("prp", Qt::CaseInsensitive) != 0;
    hub->fileName = namesScene ? options.file : QStringLiteral("untitled.bip");

    hub->pluginContext->loadPlugins();

    setWindowTitle(QStringLiteral("Prismel %1").arg(PRISMEL_VERSION_MAJOR));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, QColor(48, 48, 52));
    central->setPalette(palette);
    setCentralWidget(central);
    resize(1024, 640);
    show();
}

PMainWindow::~PMainWindow()
{
    qInstallMessageHandler(nullptr);
    logForwardingEnabled.store(false, std::memory_order_release);
    // The hub and the log window, Qt children, go with this window.
}

void PMainWindow::vr()
{
    if (!vrWizard)
        vrWizard = new PVRWizard(this, vrRenderTarget, hub);
    vrWizard->restart();
    vrWizard->show();
    vrWizard->activateWindow();
}

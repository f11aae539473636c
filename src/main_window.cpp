/*
 * Runs the main window from start to quit around one shared hub object. The constructor reads the
 * configuration, starts the render API, builds docks, view and actions and begins a load;
 * done_loading_bip and firstFrameInitialization, called by signals of the render context, finish
 * the start. openScene later takes the scene, its model and the API down and builds them again for
 * another file. Closing goes through closeEvent and prepareToQuit, which settles unsaved work
 * before the dialogs and the API go. These steps speak to one another through flags such as
 * quitting, quitPrepared, exitRequested and noFile, so the order in which they are set matters.
 */
#include "main_window.h"
#include "PBlockedCloseFilter.h"
#include "output/orvQt_win.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLoadingProgressDialog.h"
#include "PLogContext.h"
#include "PLogWindow.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PRevisionManager.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "PUpdateRequest.h"
#include "about_dialog.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "import/PImportProgressDialog.h"
#include "import/PImport_parm.h"
#include "import/PQueryServer.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "library/PLibraryWindow.h"
#include "library/PMaterialLibrary.h"
#include "library/PStarterLibrary.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "preferences/PPreferencesDialog.h"
#include "project/PProjectWindow.h"
#include "qt_helpers.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "render/PRenderDialog.h"
#include "render/PRenderQueueTab.h"
#include "render/render_command_line.h"
#include "rtnr/PRealtimeNetworkDialog.h"
#include "splash_window.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineWindow.h"
#include "widgets/PColorDialog.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PEyeDropper.h"
#include "vr/PVRWizard.h"
#include "widgets/PIntegerSliderEdit.h"
#include "material_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QSettings>
#include <QSpacerItem>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <orv/core.h>
#include <orv/file.h>
#include <orv/image.h>
#include <orv/message.h>

#include <unistd.h>

#include <cmath>
#include <utility>
#include <cstdlib>
#include <ctime>

namespace {
// The start-up scene is loaded under the first name and shown under the second: done_loading_bip
// swaps them once the load has ended well. Code that tests for the start-up file by name therefore
// has to know at which side of that swap it runs.
const QString startupSceneName = QStringLiteral("startup.bip");
const QString untitledSceneName = QStringLiteral("untitled.bip");
constexpr int maxRecentFiles = 10;

// The handler lives inside a function, so it is made on first use, and it is returned by reference
// so that setExitHandler can replace it in place. The default ends the process; a replacement may
// return, which is why callers of requestExit return right after it.
std::function<void(int)> &exitHandler()
{
    static std::function<void(int)> handler = [](int code) { std::exit(code); };
    return handler;
}

// Starts a new process with the given argument. Both callers follow it with requestExit, so the
// new process is asked for while this one still runs.
std::function<bool(const QString &)> &restartHandler()
{
    static std::function<bool(const QString &)> handler = [](const QString &argument) {
        return restartDetached(argument);
    };
    return handler;
}

using UpdaterStarter = std::function<bool(const QString &, const QStringList &, const QByteArray &)>;
// Takes the updater's program, its arguments and the bytes for its input. checkForUpdates goes
// through this holder, so a replaced starter gets exactly what the real one would.
UpdaterStarter &updaterStarter()
{
    static UpdaterStarter starter = [](const QString &program, const QStringList &arguments,
                                       const QByteArray &input) { return startUpdater(program, arguments, input); };
    return starter;
}

// Gives the seconds since the epoch for the update check; replaced, it lets the schedule be tried
// out without waiting for real time to pass.
std::function<qint64()> &updateClock()
{
    static std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    return clock;
}

// The "Save changes" and "Quit Prismel?" boxes are widened by a spacer in a new last row.
void widen(QMessageBox &box)
{
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(300, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0,
                      1, grid->columnCount());
}

// Halves go towards the larger number: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
int roundHalfUp(double value)
{
    return int(std::floor(value + 0.5));
}

// Compares the whole string, so a file called startup.bip inside some folder, given with its path,
// does not count as the start-up scene.
bool isStartupScene(const QString &name)
{
    return name == startupSceneName || name == untitledSceneName;
}

// Both tables run in the order project, library, timeline, the same as the arrays in setupDocks
// and the indexes in dockKey and closeEvent; change one and the others must follow. The first
// holds a dock's area number, with 0 for a floating dock, the second whether it was hidden at
// quit.
const char *const dockStateKeys[] = {"ProjectDockState", "LibraryDockState", "TimelineDockState"};
const char *const dockHiddenKeys[] = {"ProjectDockHidden", "LibraryDockHidden", "TimelineDockHidden"};
} // namespace

// ---- seams ---------------------------------------------------------------------------------

bool PMainWindow::mainWindowAlive()
{
    // The flag is atomic because it may be asked from other threads. This load pairs with the
    // release stores in the constructor and the destructor, so a thread that sees true also sees
    // what was written before it.
    return logForwardingEnabled.load(std::memory_order_acquire);
}

// An empty function brings the default back, so a caller can undo its own replacement by passing
// nullptr. The three setters below follow the same rule.
void PMainWindow::setExitHandler(std::function<void(int)> handler)
{
    exitHandler() = handler ? std::move(handler) : [](int code) { std::exit(code); };
}

void PMainWindow::setRestartHandler(std::function<bool(const QString &)> handler)
{
    restartHandler() = handler ? std::move(handler) : [](const QString &argument) { return restartDetached(argument); };
}

void PMainWindow::setUpdaterStarter(UpdaterStarter starter)
{
    updaterStarter() = starter ? std::move(starter)
                               : [](const QString &program, const QStringList &arguments, const QByteArray &input) {
                                     return startUpdater(program, arguments, input);
                                 };
}

void PMainWindow::setClock(std::function<qint64()> secondsSinceEpoch)
{
    updateClock() = secondsSinceEpoch ? std::move(secondsSinceEpoch) : [] { return QDateTime::currentSecsSinceEpoch(); };
}

// The flag is set before the handler runs: when the handler returns instead of ending the process,
// code further up the stack (the constructor after checkFolders, openScene after its load) finds
// exitRequested and stops.
void PMainWindow::requestExit(int code)
{
    exitRequested = true;
    exitHandler()(code);
}

// ---- construction --------------------------------------------------------------------------

PMainWindow::PMainWindow(const QString &programPath, const PCommandLineOptions &commandLine)
    : QMainWindow(nullptr), hub(PContext::instance()), programPath(programPath), options(commandLine)
{
    // From here the hub is a Qt child of the window and is deleted with it. As an early child it
    // would go before the docks and the view made later, which is why the destructor deletes those
    // by hand.
    hub->setParent(this);
    logForwardingEnabled.store(true, std::memory_order_release);

    setWindowTitle(QStringLiteral("Prismel %1").arg(PRISMEL_VERSION_MAJOR));
    const QIcon icon(QStringLiteral(":/res/pr4_128.png"));
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    logWindow = new PLogWindow(hub, this);
    hub->mainWindow = this;

    PConfigurationContext *config = hub->configuration;
    // Queued: the configuration says it while it saves, and the box waits for the event loop.
    connect(
        config, &PConfigurationContext::passwordsCannotBeKept, this,
        [this] {
            PModalDialogs::message(QMessageBox::Information, this, tr("Passwords"),
                                   tr("Passwords cannot be kept on this machine: it offers no credential store. "
                                      "A password you enter is used until Prismel closes and asked for again "
                                      "when a deployment needs it."));
        },
        Qt::QueuedConnection);
    // A style sheet that cannot be opened is passed over without a message and the default look
    // stays.
    if (!config->stylesheet.isEmpty()) {
        QFile sheet(config->stylesheet);
        if (sheet.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }

    // Without a stored geometry of the user's, the start-up scene's view is sized to the screen
    // here, before anything is shown, and the window centred once it has its size.
    firstStartPlacement = !config->configuration_found;
    // The computed size is written into the configuration, not just applied: the resize below uses
    // it, and so does firstFrameInitialization when the program starts without a file.
    if (firstStartPlacement) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QSize view = firstStartViewSize(screen->availableGeometry().size());
            config->default_width = view.width();
            config->default_height = view.height();
        }
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A stored position outside the area spanned by the screens, left by a monitor no longer
        // there for instance, is not applied here; placeWindow later brings the frame onto a
        // screen.
        if (screen->virtualGeometry().contains(config->mainwindow_position))
            move(config->mainwindow_position);
    }
    resize(config->default_width, config->default_height);

    // Installed after the log window has been made, and taken out in the destructor before the
    // parts of the window are deleted.
    qInstallMessageHandler(logMessageHandler);

    // The return matters when the exit handler comes back: nothing below has been built, and the
    // constructor must not go on with a configuration that has no usable resources.
    if (!config->resources_error.isEmpty()) {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Prismel Error"), config->resources_error);
        requestExit(-1);
        return;
    }
    // On a first start this makes the default folders, so it has to run before checkFolders; the
    // other way round the user could be asked for folders that are about to be created.
    prepareResourcesFolder();
    checkFolders();
    if (exitRequested)
        return;
    hub->createLibraries();

    // The path and the thread count are handed over before the API starts. A failed start ends the
    // program with -1, since the rest of the window is built on a running API.
    hub->renderContext->setProgramPath(programPath);
    hub->renderContext->setThreads(options.threads);
    if (!hub->renderContext->initGeneralApi()) {
        requestExit(-1);
        return;
    }
    if (hub->materialLibrary)
        hub->materialLibrary->startUpdate();
    if (options.stereo)
        hub->renderContext->toggleStereo();

    hub->verbose = options.verbose;
    hub->noFile = options.noFile;
    hub->renderContext->setThreads(options.threads);
    // hub->noFile is used up by the first frame, which applies the default resolution and clears
    // it. This member keeps the answer afterwards, until newFile or openScene sets it again.
    noFileGiven = options.noFile;

    initLanguage();
    // The log window builds its controls when it is made.
    hub->pluginContext->loadPlugins();
    if (options.importUriRequested)
        importWithPlugins();

    // A package cannot go through the scene loader. Its path is kept in pendingPackage while the
    // program starts as it does without a file; the first frame opens it with openBundle and
    // clears the path. The suffix test ignores case, so .PRP works too.
    if (QFileInfo(options.file).suffix().compare(QLatin1String("prp"), Qt::CaseInsensitive) == 0) {
        pendingPackage = options.file;
        hub->fileName = untitledSceneName;
    } else {
        hub->fileName = options.file.isEmpty() ? untitledSceneName : options.file;
    }

    // progressDisplay points to whatever shows loading progress: the splash here, the dialog on
    // the stack in openScene later. It is null without a splash, so each user of it tests it
    // first.
    if (options.showSplash)
        progressDisplay = new PSplashWindow(hub);

    // Connected well before start_bip_loader, so that the first frame of the very first scene is
    // not missed.
    connect(hub->renderContext, &PRenderContext::firstFrameRendered, this, &PMainWindow::firstFrameInitialization);

    // The docks are made first because the connections further down, the one to the timeline among
    // them, need the objects.
    setupDocks();
    menuBarSetup();
    shortcutSetup();
    setupToolBar();

    PDoubleSliderEdit::setAdaptiveLayout(config->enable_slider_compression);
    PIntegerSliderEdit::setAdaptiveLayout(config->enable_slider_compression);

    centralView_ = new PCentralWidget(hub, this);
    connect(centralView_, &PCentralWidget::dragLeave, this, &PMainWindow::dragLeave);
    connect(centralView_, &PCentralWidget::dragEnter, this, &PMainWindow::dragEnter);
    connect(centralView_, &PCentralWidget::dragMove, this, &PMainWindow::dragMove);
    connect(centralView_, &PCentralWidget::drop, this, &PMainWindow::drop);
    setCentralWidget(centralView_);

    connect(&progressTimerObject, &QTimer::timeout, this, &PMainWindow::progressTimer);
    connect(hub->renderContext, &PRenderContext::backplateChanged, this, &PMainWindow::updateBackplate);
    // Linux has no desktop widget: the screens themselves report changes.
    auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { desktopResized(0); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    // A screen plugged in later is watched as well. The lambda keeps its own copy of watchScreen,
    // because the local one is gone when the signal comes, and the window as context drops the
    // connection when it is destroyed.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
        watchScreen(screen);
        desktopResized(0);
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { desktopResized(0); });
    connect(hub->renderContext, &PRenderContext::activateWindow, this, &PMainWindow::done_loading_bip);
    connect(hub->renderContext, &PRenderContext::rtApiChanged, this, &PMainWindow::adjustTitle);

    // The methods are passed as text, so the compiler does not notice when one of them is renamed:
    // the name here has to be changed along with the method.
    hub->inputContext->connectAction(PInput::ChangeResolution, this, "changeResolution");
    hub->inputContext->connectAction(PInput::ChangeAspectRatio, this, "changeAspectRatio");
    hub->inputContext->connectAction(PInput::SetLanguage, this, "setLanguage");

    connect(hub, &PContext::openTimelineWindow, timelineWindow, &PTimelineWindow::open);
    connect(hub, &PContext::filenameUpdated, this, &PMainWindow::adjustTitle);

    blockedCloseFilter = std::make_unique<PBlockedCloseFilter>(
        this, [this] { return queueProcessing(); }, [this] { close(); });

    setup_file_filter();
    adjustTitle();
    check_for_updates();
    // The load starts near the end of the constructor because its results come back as signals to
    // this window: done_loading_bip and firstFrameInitialization use the view, the docks, the
    // recent-file actions and the toolbar made above.
    start_bip_loader();
    PEyeDropper::setGrabScale(hub->screenScale);
}

PMainWindow::~PMainWindow()
{
    // A load that ends while we go down (the shutdown below lets queued signals through)
    // must not reach a window half taken apart.
    if (hub->renderContext)
        hub->renderContext->disconnect(this);
    qInstallMessageHandler(nullptr);
    if (hub->materialLibrary)
        hub->materialLibrary->stopUpdate();
    // Stopped before the display it feeds is deleted, so no tick can reach a display that is gone.
    progressTimerObject.stop();
    if (progressDisplay) {
        // A splash or loading dialog still up goes with us, not after the hub.
        if (auto *widget = dynamic_cast<QWidget *>(progressDisplay))
            delete widget;
        progressDisplay = nullptr;
    }
    // From here mainWindowAlive answers false, before the larger parts of the window are taken
    // down.
    logForwardingEnabled.store(false, std::memory_order_release);
    delete realtimeNetworkDialog;
    realtimeNetworkDialog = nullptr;
    // The render dialog writes its turntable settings through the hub as it goes: before the
    // hub, a child made ahead of it, is deleted.
    closeAuxiliaryWindows();
    delete hotkeyHolder; // and the hot-key dialog inside it
    hotkeyHolder = nullptr;
    hotkeyDialog = nullptr;
    // The view and the docks reach into the hub while they go: they go first. The hub,
    // a child made before them, would otherwise be deleted ahead of them.
    delete centralView_;
    centralView_ = nullptr;
    // Each pointer is set to null after its delete. The window object still exists while the rest
    // goes, and events sent meanwhile can reach its methods, which compare or test these pointers.
    delete timelineWindow;
    timelineWindow = nullptr;
    delete projectWindow;
    projectWindow = nullptr;
    delete libraryWindow;
    libraryWindow = nullptr;
    // The manager frees its material copies through the render API: it goes before the API.
    delete hub->materialManager;
    hub->materialManager = nullptr;
    if (hub->renderContext && hub->renderContext->generalApi)
        hub->renderContext->shutdownApi();
    // The pointer is cleared only if it is still this window's, so a window made in the meantime
    // would keep its entry in the hub.
    if (hub->mainWindow == this)
        hub->mainWindow = nullptr;
    // The hub and the log window, Qt children, go with this window.
}

// ---- folders at start ----------------------------------------------------------------------

bool PMainWindow::askForFolder(QWidget *parent, const QString &label, QString &folder)
{
    PModalDialogs::message(QMessageBox::Warning, parent, tr("Invalid folder"),
                           tr("%1 is invalid. Please choose another folder.").arg(label));
    // folder goes in as the place where the chooser opens and comes out as the choice. A cancelled
    // chooser leaves it empty, and that is the false which checkFolders takes as giving up.
    folder = PModalDialogs::getExistingDirectory(parent, tr("Select %1").arg(label), folder);
    return !folder.isEmpty();
}

void PMainWindow::prepareResourcesFolder()
{
    PConfigurationContext *config = hub->configuration;
    // Without a resources folder of its own the program works in the working folder, which is
    // not ours to fill.
    if (config->resources_folder.isEmpty())
        return;
    // The default folders are made on a first start only, so a folder the user removes later is
    // not brought back here. The seeding below runs on every start that has a resources folder,
    // and reports just when it copied something.
    if (!config->configuration_found)
        PStarterLibrary::makeDefaultFolders(config->resources_folder, PConfigurationContext::defaultFolderNames());
    const int copied =
        PStarterLibrary::seed(PStarterLibrary::shippedFolder(config->program_folder), config->resources_folder);
    if (copied > 0)
        qInfo().noquote() << QStringLiteral("%1 files of the starter library copied to \"%2\".")
                                 .arg(copied)
                                 .arg(config->resources_folder);
}

void PMainWindow::checkFolders()
{
    PConfigurationContext *config = hub->configuration;
    // setDefaultFolders answers with the numbers of the folders that need a choice, and each of
    // them is put to the user in turn. The first refusal ends the program, so the remaining ones
    // are not asked about.
    const QList<int> missing = config->setDefaultFolders();
    for (int kind : missing) {
        // For the numbers 0 to 8 exactly one of the two pointers gets set: single for a setting
        // that holds one path, list for a setting that can hold several. Any other number is
        // skipped by the default case, so below the switch one of them is valid.
        QString *single = nullptr;
        QList<LibraryFolderEntry> *list = nullptr;
        QString label;
        switch (kind) {
        case 0: label = tr("Screenshot folder"); single = &config->screenshot; break;
        case 1: label = tr("Backplate folder"); list = &config->backplate_folders; break;
        case 2: label = tr("Texture folder"); list = &config->texture_folders; break;
        case 3: label = tr("Environment folder"); list = &config->environment_folders; break;
        case 4: label = tr("Scene folder"); single = &config->scene; break;
        case 5: label = tr("Material folder"); list = &config->material_folders; break;
        case 6: label = tr("Animation folder"); single = &config->animation; break;
        case 7: label = tr("Color folder"); list = &config->color_folders; break;
        case 8: label = tr("Material template folder"); list = &config->material_template_folders; break;
        default: continue;
        }
        QString folder = single ? *single : defaultFolderOf(*list);
        if (!askForFolder(this, label, folder)) {
            PModalDialogs::message(QMessageBox::Critical, this, tr("Prismel Error"),
                                   tr("Prismel is not set up corrected.\nPlease reinstall."));
            requestExit(-1);
            return;
        }
        if (single) {
            *single = folder;
        } else {
            // The chosen folder replaces the whole list and becomes its one entry; invalid paths
            // are not kept beside it.
            list->clear();
            list->append(LibraryFolderEntry{folder, false, true});
        }
    }
}

// ---- docks ---------------------------------------------------------------------------------

QString PMainWindow::dockKey(const QObject *dock) const
{
    // Docks are told apart by address. Any other object gets an empty key, which storeDockArea
    // takes as nothing to store, so a call without a matching sender writes no setting.
    if (dock == projectWindow)
        return QString::fromLatin1(dockStateKeys[0]);
    if (dock == libraryWindow)
        return QString::fromLatin1(dockStateKeys[1]);
    if (dock == timelineWindow)
        return QString::fromLatin1(dockStateKeys[2]);
    return {};
}

void PMainWindow::storeDockArea(const QObject *dock, int area)
{
    const QString key = dockKey(dock);
    if (key.isEmpty())
        return;
    QSettings().setValue(key, area);
}

// The project and library docks may stand at the sides, the timeline above or below the view.
// NoDockWidgetArea turns docking off and leaves the docks as floating windows.
void PMainWindow::allowDockAreas(bool allow)
{
    projectWindow->setAllowedAreas(allow ? Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea : Qt::NoDockWidgetArea);
    libraryWindow->setAllowedAreas(allow ? Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea : Qt::NoDockWidgetArea);
    timelineWindow->setAllowedAreas(allow ? Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea : Qt::NoDockWidgetArea);
}

void PMainWindow::setupDocks()
{
    // With ForceTabbedDocks, docks that share an area are stacked as tabs instead of standing side
    // by side. The tabifyDockWidget calls below rebuild such stacks, and isDockOnTop reads them.
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::ForceTabbedDocks);
    projectWindow = new PProjectWindow(hub, this);
    libraryWindow = new PLibraryWindow(this);
    timelineWindow = new PTimelineWindow(hub, this);
    // The permitted areas follow the preference before any dock is added, so a dock starts out
    // with the freedom enableDocking would give it.
    allowDockAreas(hub->configuration->enable_window_docking);

    PDockWidget *docks[] = {projectWindow, libraryWindow, timelineWindow};
    // Where each goes while it is floating, so that the layout knows all three.
    const Qt::DockWidgetArea homes[] = {Qt::RightDockWidgetArea, Qt::LeftDockWidgetArea, Qt::BottomDockWidgetArea};

    QSettings settings;
    int areas[3];
    bool hidden[3];
    for (int i = 0; i < 3; ++i) {
        // Two settings describe a dock. Area 0 with the hidden key present and false is a dock
        // that floated open at quit: it goes into docksToReopen and is shown after the main
        // window. Area 2 with hidden true is docked on the right but closed.
        areas[i] = settings.value(QString::fromLatin1(dockStateKeys[i]), 0).toInt();
        // Missing, a dock starts hidden; stored, it says whether the dock was open at quit.
        const QString hiddenKey = QString::fromLatin1(dockHiddenKeys[i]);
        hidden[i] = settings.value(hiddenKey, false).toBool();
        if (!areas[i] && settings.contains(hiddenKey) && !hidden[i])
            docksToReopen << docks[i];
        // A stored number other than the four dock areas is treated as floating, so a damaged
        // setting cannot reach addDockWidget as an area.
        if (areas[i] != Qt::LeftDockWidgetArea && areas[i] != Qt::RightDockWidgetArea &&
            areas[i] != Qt::TopDockWidgetArea && areas[i] != Qt::BottomDockWidgetArea)
            areas[i] = 0;
    }
    for (int i = 0; i < 3; ++i)
        addDockWidget(areas[i] ? Qt::DockWidgetArea(areas[i]) : homes[i], docks[i]);

    // Equal areas mean the two docks shared one. Two floating docks compare equal as well, 0 with
    // 0; the loop below takes those out of the layout again. The second argument of
    // tabifyDockWidget is laid over the first, so the project dock ends up above the library and
    // the library above the timeline.
    if (areas[2] == areas[1])
        tabifyDockWidget(timelineWindow, libraryWindow);
    if (areas[0] == areas[2])
        tabifyDockWidget(timelineWindow, projectWindow);
    if (areas[0] == areas[1])
        tabifyDockWidget(libraryWindow, projectWindow);

    for (int i = 0; i < 3; ++i) {
        if (areas[i]) {
            docks[i]->setFloating(false);
            docks[i]->setVisible(!hidden[i]);
        } else {
            // Hidden before it is made floating: a dock that is visible at that moment would come
            // up as a window of its own while the main window is not shown yet.
            docks[i]->hide();
            docks[i]->setFloating(true);
        }
    }
    // Floating docks come back where they floated last; one that never floated is given its
    // first place when it first shows, by then the window has its own.
    const bool restored[] = {!areas[0] && projectWindow->restoreSettings(),
                             !areas[1] && libraryWindow->restoreGeometry(),
                             timelineWindow->restoreSettings()};
    // The timeline's settings are restored even while it is docked, because its call above has no
    // test of the area; the result counts just for a floating dock. The mark and the event filter
    // set here let eventFilter place the dock when it is first shown.
    for (int i = 0; i < 3; ++i) {
        if (!areas[i] && !restored[i]) {
            docks[i]->setAwaitingPlace(true);
            docks[i]->installEventFilter(this);
        }
    }

    // Connected after the restore: putting the docks in place must not rewrite their keys.
    for (QDockWidget *dock : docks) {
        connect(dock, &QDockWidget::dockLocationChanged, this, &PMainWindow::dockLocationChanged);
        connect(dock, &QDockWidget::topLevelChanged, this, &PMainWindow::dockTopLevelChanged);
    }
    connect(projectWindow, &PProjectWindow::forceDocking, this, &PMainWindow::forceDocking);
    connect(libraryWindow, &PLibraryWindow::forceDocking, this, &PMainWindow::forceDocking);
    connect(timelineWindow, &PTimelineWindow::forceDocking, this, &PMainWindow::forceDocking);
}

bool PMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dock = qobject_cast<PDockWidget *>(watched);
        if (dock && dock->awaitingPlace()) {
            // The filter is taken off at the first show, so the placing happens once and the
            // user's own moves count from then on. A dock that has been docked in the meantime
            // keeps its place in the layout.
            dock->removeEventFilter(this);
            if (dock->isFloating())
                dock->setGeometry(firstFloatingGeometry(dock));
        }
    }
    // The event goes on to the base class and is not swallowed, so the dock still handles its own
    // show.
    return QMainWindow::eventFilter(watched, event);
}

QRect PMainWindow::firstFloatingGeometry(const QDockWidget *dock) const
{
    // The view's part of the window is what lies below the menu bar and the toolbar, wherever
    // the toolbar is.
    QRect area = geometry();
    // Before the view has a size, the window's own geometry stands in for it.
    if (const QWidget *view = centralWidget(); view && !view->size().isEmpty())
        area = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    if (const QScreen *screen = this->screen()) {
        // A part of the view that reaches past the screen is cut off, so the dock opens where it
        // can be seen. If nothing of it is on the screen, the whole usable screen is taken.
        const QRect onScreen = area.intersected(screen->availableGeometry());
        area = onScreen.isEmpty() ? screen->availableGeometry() : onScreen;
    }
    // Floating docks on X11 draw their own title bar, inside this geometry.
    const QSize least = dock->minimumSizeHint().expandedTo(dock->minimumSize());
    if (dock == timelineWindow) {
        // The timeline wants 200 pixels but gets at most a third of the area: with 900 pixels of
        // height it takes 200, with 450 it takes 150. The lower bound is what the dock itself
        // needs, or the area's height if that is less.
        const int height = qBound(qMin(least.height(), area.height()), 200, qMax(area.height() / 3, 1));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: an area with rows 0
        // to 899 and a height of 200 gives a top of 700, and the dock covers rows 700 to 899.
        // right() is treated the same way below.
        return QRect(area.left(), area.bottom() - height + 1, area.width(), height);
    }
    const int preferred = dock == libraryWindow ? PLibraryWindow::defaultWidth : PProjectWindow::defaultWidth;
    // The dock's own minimum can widen the preferred width, and the area limits both.
    const int width = qMin(qMax(preferred, least.width()), area.width());
    if (dock == projectWindow)
        return QRect(area.right() - width + 1, area.top(), width, area.height());
    return QRect(area.left(), area.top(), width, area.height());
}

void PMainWindow::dockLocationChanged(Qt::DockWidgetArea area)
{
    // 1, 2, 4 and 8 are Qt's left, right, top and bottom areas. Anything else is stored as 0,
    // which setupDocks reads as floating. sender() says which dock it was, so this works as a slot
    // and not as a plain call.
    const int value = int(area);
    const bool known = value == 1 || value == 2 || value == 4 || value == 8;
    storeDockArea(sender(), known ? value : 0);
}

void PMainWindow::dockTopLevelChanged(bool)
{
    storeDockArea(sender(), 0);
}

void PMainWindow::forceDocking()
{
    struct Home
    {
        QDockWidget *dock;
        Qt::DockWidgetArea area;
    };
    // The same home areas as in setupDocks; the two tables have to agree, or a dock would come
    // back to a different side than the one it was first given.
    const Home homes[] = {{projectWindow, Qt::RightDockWidgetArea},
                          {timelineWindow, Qt::BottomDockWidgetArea},
                          {libraryWindow, Qt::LeftDockWidgetArea}};
    // Asked for by one of the docks, just that one goes home, whether it floats or not. From any
    // other caller, a menu action for instance, every floating dock is put home and those already
    // docked stay where they are.
    QObject *from = sender();
    for (const Home &home : homes) {
        if (from == home.dock) {
            home.dock->setFloating(false);
            addDockWidget(home.area, home.dock);
            return;
        }
    }
    for (const Home &home : homes) {
        if (home.dock->isFloating()) {
            home.dock->setFloating(false);
            addDockWidget(home.area, home.dock);
        }
    }
}

void PMainWindow::enableDocking()
{
    // A missing action counts as switched off, so this can be called before the menu exists
    // without a null access.
    const bool on = enableDockingAction && enableDockingAction->isChecked();
    hub->configuration->enable_window_docking = on;
    if (dockWindowsAction)
        dockWindowsAction->setEnabled(on);
    if (on) {
        allowDockAreas(true);
        return;
    }
    // The docks are taken out of the layout first and the areas forbidden afterwards. Floating a
    // docked one sends topLevelChanged, which stores area 0, so the next start leaves it floating
    // too.
    for (QDockWidget *dock : {static_cast<QDockWidget *>(projectWindow), static_cast<QDockWidget *>(libraryWindow),
                              static_cast<QDockWidget *>(timelineWindow)})
        dock->setFloating(true);
    allowDockAreas(false);
}

bool PMainWindow::isAnyDockDocked() const
{
    for (const QDockWidget *dock : {static_cast<const QDockWidget *>(projectWindow),
                                    static_cast<const QDockWidget *>(libraryWindow),
                                    static_cast<const QDockWidget *>(timelineWindow)}) {
        // A docked but closed dock takes no room beside the view and does not count.
        // updateBackplate uses the answer to decide whether the resolution is held fixed while the
        // window is sized.
        if (dock && dock->isVisible() && !dock->isFloating())
            return true;
    }
    return false;
}

bool PMainWindow::isDockOnTop(QDockWidget *dock) const
{
    // QMainWindow has no direct question for the front tab, so the tab bar is searched by titles.
    // A dock that shares its place with no other is on top by definition, even if it is closed.
    const QList<QDockWidget *> siblings = tabifiedDockWidgets(dock);
    if (siblings.isEmpty())
        return true;
    QSet<QString> titles{dock->windowTitle()};
    for (const QDockWidget *sibling : siblings)
        titles.insert(sibling->windowTitle());
    for (const QTabBar *bar : findChildren<QTabBar *>()) {
        // An empty bar has no tab that could fail the title test below, so it would pass as the
        // group's bar; it is skipped.
        if (bar->count() == 0)
            continue;
        // findChildren also returns tab bars that belong to widgets inside the docks. A bar is
        // taken for the group's when each of its tabs carries a title from the group, so the dock
        // titles have to differ from one another and from the tabs inside the docks.
        bool all = true;
        for (int i = 0; i < bar->count() && all; ++i)
            all = titles.contains(bar->tabText(i));
        if (all)
            return bar->tabText(bar->currentIndex()) == dock->windowTitle();
    }
    return false;
}

void PMainWindow::disclaimerDialog()
{
    PDisclaimerDialog dialog(this);
    PModalDialogs::exec(dialog);
}

void PMainWindow::preferenceDialog()
{
    PConfigurationContext *config = hub->configuration;
    // Both values are taken before the dialog opens, because the dialog writes into the same
    // configuration object; afterwards the old values could not be compared any more.
    const QString environmentBefore = config->material_hdr_image;
    const bool libraryGammaBefore = config->color_library_gamma_correction;

    PPreferencesDialog dialog(this);
    if (PModalDialogs::exec(dialog) != QDialog::Accepted)
        return;

    if (centralView_)
        centralView_->setBackgroundLevel(config->background_brightness);
    // Reloaded when the path has changed and the file exists; otherwise the environment in use
    // stays.
    if (config->material_hdr_image != environmentBefore && QFileInfo::exists(config->material_hdr_image)) {
        if (orvRT_api *materials = hub->renderContext->materialsApi)
            materials->set_environment_image(config->material_hdr_image.toUtf8().constData(), false);
    }
    PDoubleSliderEdit::setAdaptiveLayout(config->enable_slider_compression);
    PIntegerSliderEdit::setAdaptiveLayout(config->enable_slider_compression);

    if (dialog.restartRequested) {
        // Every page's changes are saved by now; the new process starts from them.
        prepareToQuit(false);
        // The new process is asked for after prepareToQuit has dealt with unsaved work and shut
        // the render API down. prepareToQuit(false) cannot be refused, since the user has agreed
        // to the restart already.
        restartHandler()(QStringLiteral("-first"));
        requestExit(0);
        return;
    }
    if (config->color_library_gamma_correction != libraryGammaBefore && libraryWindow && libraryWindow->isVisible()) {
        // Hiding and showing an open library window makes it set itself up again with the new
        // gamma setting; a closed one gets it the next time it is shown.
        libraryWindow->hide();
        libraryWindow->show();
    }
}

// ---- events, title and filter ----------------------------------------------------------------

bool PMainWindow::event(QEvent *event)
{
    // Switched on as a number, because the window's own event types lie outside the names of
    // QEvent::Type.
    const int type = int(event->type());
    switch (type) {
    case QEvent::FileOpen:
        openScene(static_cast<QFileOpenEvent *>(event)->file());
        break;
    case PMainWindowEvent::ResolutionChanged: {
        // The event carries no size: the API is asked for the current one. Without an API both
        // stay 0, and setResolution raises them to 1.
        int w = 0, h = 0;
        if (orvRT_api *api = hub->renderContext->generalApi)
            api->get_resolution(&w, &h);
        setResolution(w, h, false);
        break;
    }
    case PMainWindowEvent::OpenBIPFile:
        openScene(static_cast<PFileEvent *>(event)->path);
        break;
    case PMainWindowEvent::ImportFile:
        importFile(static_cast<PFileEvent *>(event)->path);
        break;
    case PMainWindowEvent::BundleFile:
        openBundle(static_cast<PFileEvent *>(event)->path);
        break;
    case PMainWindowEvent::EnvironmentFile:
        hub->renderContext->loadEnvironment(static_cast<PFileEvent *>(event)->path, false);
        break;
    default:
        return QMainWindow::event(event);
    }
    // The handled kinds end here and do not reach QMainWindow; everything else has gone to the
    // base class in the default case.
    event->accept();
    return true;
}

void PMainWindow::adjustTitle()
{
    // A title from the configuration replaces the whole text. In that case the scene is not
    // entered into the recent files here either, as that happens while the title is put together.
    QString title = hub->configuration->title;
    if (title.isEmpty()) {
        title = QStringLiteral("Prismel %1.%2 ").arg(PRISMEL_VERSION_MAJOR).arg(PRISMEL_VERSION_MINOR);
        if (!hub->fileName.isEmpty()) {
            title += QStringLiteral(" - ") + QFileInfo(hub->fileName).fileName();
            // Setting the title also moves the scene to the head of the recent files. The name
            // untitled.bip comes through here too; addRecentFile drops it again as long as no such
            // file exists.
            addRecentFile(hub->fileName);
        }
        if (hub->renderContext->networkSessionActive)
            title += QStringLiteral("   (") + tr("Network Realtime Rendering Enabled") + QStringLiteral(")");
    }
    setWindowTitle(title);
    if (hub->queryServer)
        hub->queryServer->setTitle(title);
}

void PMainWindow::setup_file_filter()
{
    // Entries are parted by ";;". In an entry with two pairs of parentheses the last holds the
    // patterns that select files, and what stands before it is the text the user reads. An
    // extension added to one entry has to go into the first one as well, or "All Formats" hides
    // it.
    fileFilter = tr("All Formats") +
                 QStringLiteral(
                     " (*.bip *.prp *.obj *.skp *.3ds *.fbx *.sldprt *.sldasm *.psm *.iges *.igs *.3dm *.stp *.step "
                     "*.asm.* *.prt.* *.asm *.prt *.dwg *.dxf *.par *.model *.dlv *.session *.cgr *.catpart "
                     "*.catproduct *.catdrawing *.ipt *.iam *.wire *.jt *.x_t *.ma *.mb *.dae *.3dxml *.stl *.abc "
                     "*.sat)"
                     ";;ALIAS (*.wire)(*.wire)"
                     ";;AutoCAD (*.dwg, *.dxf)(*.dwg *.dxf)"
                     ";;Catia (*.cgr, *.catpart, *.catproduct, *.catdrawing)(*.cgr *.catpart *.catproduct *.catdrawing)"
                     ";;Inventor Part (*.ipt)(*.ipt)"
                     ";;Inventor Assembly (*.iam)(*.iam)"
                     ";;Prismel (*.bip)(*.bip)"
                     ";;Prismel Package (*.prp)(*.prp)"
                     ";;Maya (*.ma, *.mb)(*.ma *.mb)"
                     ";;Creo Part (*.prt, *.prt.*)(*.prt *.prt.*)"
                     ";;Creo Assembly (*.asm, *.asm.*)(*.asm *.asm.*)"
                     ";;Pro/E Part (*.prt, *.prt.*)(*.prt *.prt.*)"
                     ";;Pro/E Assembly (*.asm, *.asm.*)(*.asm *.asm.*)"
                     ";;Rhino (*.3dm)(*.3dm)"
                     ";;SketchUp (*.skp)(*.skp)"
                     ";;SolidEdge Part (*.par)(*.par)"
                     ";;SolidEdge Assembly (*.asm)(*.asm)"
                     ";;SolidEdge Sheet Metal (*.psm)(*.psm)"
                     ";;SolidWorks Part (*.prt, *.sldprt)(*.prt *.sldprt)"
                     ";;SolidWorks Assembly (*.asm, *.sldasm)(*.asm *.sldasm)"
                     ";;Parasolid (*.x_t)(*.x_t)"
                     ";;Unigraphics NX (*.prt)(*.prt)"
                     ";;JT (*.jt)(*.jt)"
                     ";;3DS (*.3ds)(*.3ds)"
                     ";;FBX (*.fbx)(*.fbx)"
                     ";;IGES (*.igs, *.iges)(*.igs *.iges)"
                     ";;OBJ (*.obj)(*.obj)"
                     ";;STEP AP203/214 (*.stp, *.step)(*.stp *.step)"
                     ";;STL (*.stl)(*.stl)"
                     ";;Collada (*.dae)(*.dae)"
                     ";;3dxml (*.3dxml)(*.3dxml)"
                     ";;Alembic (*.abc)(*.abc)"
                     ";;Acis (*.sat)(*.sat)"
                     ";;All Files (*.*)(*.*)");
}

// ---- closing -----------------------------------------------------------------------------------

bool PMainWindow::sceneUnsaved() const
{
    // Nobody has touched the scene since it was loaded (a quit by signal or by the window
    // manager): what the program did by itself meanwhile is no change.
    if (hub->renderContext->settledUnchanged())
        return false;
    orvRT_api *api = hub->renderContext->generalApi;
    // modified_flag with false as its first argument reads the flag; the calls with true elsewhere
    // clear it. A scene without top nodes does not count as unsaved, whatever the flag says, so an
    // empty scene closes without a question.
    return api && api->modified_flag(false, false) && hub->sceneModel && !hub->sceneModel->topNodes.empty();
}

// True means the caller may go on. With mayCancel, Cancel and a save that failed both give false.
// Without it, Cancel gives true and a failed save asks again, so the user can save elsewhere or
// discard.
bool PMainWindow::offerToSave(bool mayCancel)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Prismel 4"));
    box.setText(tr("Save changes"));
    box.setInformativeText(tr("Do you want to save your changes?"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Save);
    widen(box);
    for (;;) {
        const QMessageBox::StandardButton answer = PModalDialogs::exec(box);
        if (answer == QMessageBox::Discard)
            return true;
        if (answer != QMessageBox::Save)
            return !mayCancel;
        if (saveFile(true))
            return true;
        // A save that did not complete is no reason to drop the changes.
        if (mayCancel)
            return false;
        // Without a user the box answers with its default, Save: a save that fails once would be
        // tried for ever. The loop is left here with the changes unsaved.
        if (PModalDialogs::unattended())
            return true;
    }
}

// False means that the quit was refused, and in that case nothing has been taken down yet. After
// true the render API is gone and the window has to close.
bool PMainWindow::prepareToQuit(bool mayCancel, bool ask)
{
    // With ask false both boxes are left out and unsaved changes go without a question;
    // quitUnattended and a quit by signal with no window to be seen come this way.
    if (!ask) {
    } else if (sceneUnsaved()) {
        if (!offerToSave(mayCancel))
            return false;
    } else if (mayCancel && !quitAfterQueue) {
        // Shown when there is nothing to save. A user who has chosen to quit after the render
        // queue has answered this question already and is not asked twice.
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Prismel 4"));
        box.setText(tr("Quit Prismel?"));
        box.setInformativeText(tr("Are you sure you want to quit Prismel?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
        box.button(QMessageBox::Yes)->setText(tr("Quit"));
        box.setDefaultButton(QMessageBox::Cancel);
        widen(box);
        if (PModalDialogs::exec(box) != QMessageBox::Yes)
            return false;
    }
    // Set before the shutdown: ending the API ends a load that is still running, and the signals
    // this sends reach done_loading_bip and firstFrameInitialization, which return at once when
    // they see the flag.
    hub->quitting = true;
    // The dialogs go while the API is still there, because they may reach into it as they are
    // taken down.
    closeAuxiliaryWindows();
    endRealtimeNetworkSession();
    if (orvRT_api *api = hub->renderContext->generalApi) {
        api->stop_request();
        hub->renderContext->shutdownApi();
    }
    return true;
}

void PMainWindow::quitOnSignal(int signal)
{
    // The method calls itself again through a timer until nothing is left running, so the line is
    // logged at the first pass only.
    if (!signalQuitPending)
        qWarning().noquote() << QStringLiteral("Signal %1: ending the program").arg(signal);
    signalQuitPending = true;
    // The ending import's failure is no news to anyone.
    suppressMessages = true;
    // A running import is told to stop but has not ended when cancel returns; hub->sceneOpening,
    // tested again below, says when it has.
    if (hub->sceneOpening && hub->importManager) {
        hub->importManager->closeLiveLink();
        hub->importManager->cancel();
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *render = qobject_cast<orvQt_win *>(widget))
            render->stopWithoutAsking();
    }
    // The queue stops as well; its running job stays queued.
    if (queueProcessing())
        renderDialog->queueTab->stopProcessing();
    // A box waiting for an answer holds its caller (an import among them) further up the
    // stack: nobody will answer it now.
    const bool dialogsClosed = closeOpenDialogs();
    // They end further up the stack, in their own event loops: the quit comes once they have.
    if (dialogsClosed || hub->sceneOpening || (renderDialog && renderDialog->rendering) || queueProcessing()) {
        // Looks again after 50 milliseconds. Waiting in a loop here would keep the dialogs, the
        // import and the render below this call on the stack from ever returning.
        QTimer::singleShot(50, this, [this, signal] { quitOnSignal(signal); });
        return;
    }
    // An earlier signal's question about unsaved work was answered just now: that quit goes on.
    if (signalQuitAsking)
        return;
    if (!quitPrepared) {
        const QString platform = QGuiApplication::platformName();
        // Whether a user could see a question: a shown, unminimised window on a platform that
        // really draws. Otherwise the quit goes on without asking and the loss of unsaved changes
        // is written to the log.
        const bool seen = isVisible() && !isMinimized() && platform != QLatin1String("offscreen")
                          && platform != QLatin1String("minimal");
        if (!seen && sceneUnsaved())
            qWarning() << "Unsaved changes to the scene are lost: no window to ask in";
        // The box inside prepareToQuit runs an event loop of its own, so a second signal can enter
        // this method while the first still waits there. The flag makes that later call return
        // above and leaves the quit to the first.
        signalQuitAsking = true;
        prepareToQuit(false, seen);
        signalQuitAsking = false;
    }
    // Set before close(), so that closeEvent does not ask or shut down a second time.
    quitPrepared = true;
    close();
    // A window that its first frame has not shown yet closes without ending the event loop.
    if (!isVisible())
        QCoreApplication::quit();
}

// Returns whether anything was closed. The caller has to wait in that case: a closed dialog's
// exec() returns to its own caller only after this call has gone back to the event loop.
bool PMainWindow::closeOpenDialogs()
{
    bool found = false;
    if (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        found = true;
    }
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        // Windows that are not modal hold nobody up and stay. The import's progress dialog is left
        // out because quitOnSignal has cancelled its import; counting it here would not end it any
        // sooner.
        if (!dialog || !dialog->isVisible() || !dialog->isModal() || qobject_cast<PImportProgressDialog *>(dialog))
            continue;
        found = true;
        // A box answers Escape with its own escape button, when it has one.
        if (qobject_cast<QMessageBox *>(dialog)) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &escape);
        }
        // Still open after Escape, or no message box at all: it is ended as rejected, which a
        // caller of exec() sees as a refusal.
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    return found;
}

// Ends a run nobody watches: nothing is asked, unsaved changes are dropped. main returns the code
// stored here when the event loop itself has ended with 0.
void PMainWindow::quitUnattended(int code)
{
    commandLineExitCode = code;
    prepareToQuit(false, false);
    quitPrepared = true;
    close();
    if (!isVisible())
        QCoreApplication::quit();
}

void PMainWindow::closeAuxiliaryWindows()
{
    // Playback is stopped first, so that it does not move the scene while the dialogs are taken
    // down.
    if (hub->timelineContext)
        hub->timelineContext->stopPlayback();
    if (renderDialog && renderDialog->rendering) {
        // The render runs inside the dialog (or the wizard) further up the stack: both stay
        // until it has returned. The next use makes new ones.
        renderDialog->deleteWhenRendered(vrWizard);
    } else {
        // The wizard reaches into the render dialog: it goes first.
        delete vrWizard;
        delete renderDialog;
    }
    // All three are cleared in both cases. After the first branch the dialog and the wizard still
    // exist but delete themselves later, so nothing here may hold on to them.
    vrWizard = nullptr;
    vrRenderTarget = nullptr;
    renderDialog = nullptr;
}

bool PMainWindow::queueProcessing() const
{
    // True also guarantees that the dialog and its queue tab exist; the callers use both without
    // testing them again.
    return renderDialog && renderDialog->queueTab && renderDialog->queueTab->isProcessing();
}

void PMainWindow::askAboutRunningQueue()
{
    // A second close while the question is up is the same question.
    if (queueQuestionOpen)
        return;
    queueQuestionOpen = true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Prismel 4"), tr("The render queue is rendering."),
                    QMessageBox::Yes | QMessageBox::Abort | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Prismel can wait until the queue has finished and quit then, or stop the queue now "
                              "and quit. A stopped job stays in the queue."));
    box.button(QMessageBox::Yes)->setText(tr("Wait"));
    box.button(QMessageBox::Abort)->setText(tr("Stop queue"));
    box.setDefaultButton(QMessageBox::Cancel);
    widen(box);
    const QMessageBox::StandardButton answer = PModalDialogs::exec(box);
    queueQuestionOpen = false;
    // Escape or closing the box counts as Cancel: the queue goes on and so does the program.
    if (answer != QMessageBox::Yes && answer != QMessageBox::Abort)
        return;
    // Set before the queue is looked at or stopped, because queueProcessingFinished reads it when
    // the queue's loop ends and closes the window then. For both "Wait" and "Stop queue" the close
    // comes from there.
    quitAfterQueue = true;
    // The queue may have ended while the question was up.
    if (!queueProcessing()) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    if (answer == QMessageBox::Abort)
        renderDialog->queueTab->stopProcessing();
}

void PMainWindow::queueProcessingFinished()
{
    // The queue's loop is still on the stack: the close comes once it has returned.
    if (quitAfterQueue)
        QTimer::singleShot(0, this, [this] { close(); });
}

void PMainWindow::closeEvent(QCloseEvent *event)
{
    // The queue runs its jobs inside the render dialog further up the stack: neither may go
    // before it has returned.
    if (queueProcessing()) {
        event->ignore();
        askAboutRunningQueue();
        return;
    }
    // A render in this process uses the engine and its dialog until it returns: the window
    // stays, as the render dialog does; the render window's Stop ends the render.
    if (renderDialog && renderDialog->rendering) {
        event->ignore();
        return;
    }
    if (!quitPrepared && !prepareToQuit(true)) {
        // After a refusal the wish to quit behind the queue is void. Left set, it would close the
        // window at the end of a later queue and leave out the question whether to quit.
        quitAfterQueue = false;
        event->ignore();
        return;
    }
    event->accept();
    QSettings settings;
    // Read before the docks are closed further down, since closing hides them and every dock would
    // be stored as hidden. isHidden() asks for the dock's own state, not whether the main window
    // around it is showing.
    settings.setValue(QString::fromLatin1(dockHiddenKeys[1]), libraryWindow->isHidden());
    settings.setValue(QString::fromLatin1(dockHiddenKeys[0]), projectWindow->isHidden());
    settings.setValue(QString::fromLatin1(dockHiddenKeys[2]), timelineWindow->isHidden());
    // The object is asked for first, so a plugin that was never used is not brought to life just
    // to be deactivated.
    for (PPlugin *plugin : hub->pluginContext->pluginsOfType(15, true)) {
        if (plugin->hasObject())
            plugin->instance()->deactivate();
    }
    if (mainToolBar) {
        // The areas are stored as 0 to 3 for left, right, top and bottom. A toolbar in none of
        // them leaves the stored placement as it was.
        switch (toolBarArea(mainToolBar)) {
        case Qt::LeftToolBarArea: hub->configuration->toolbar_placement = 0; break;
        case Qt::RightToolBarArea: hub->configuration->toolbar_placement = 1; break;
        case Qt::TopToolBarArea: hub->configuration->toolbar_placement = 2; break;
        case Qt::BottomToolBarArea: hub->configuration->toolbar_placement = 3; break;
        default: break;
        }
    }
    projectWindow->storeSettings();
    libraryWindow->storeGeometry();
    timelineWindow->close();
    projectWindow->close();
}

void PMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Tracking begins when a scene has been loaded. The moves made while the window is being built
    // would otherwise overwrite the position the user left it at, before placeWindow has used it.
    if (trackWindowPosition)
        hub->configuration->mainwindow_position = pos();
}

// ---- opening scenes ------------------------------------------------------------------------

void PMainWindow::start_bip_loader()
{
    // The file is checked before the load, so that a bad one falls back to the start-up scene and
    // the program still opens. Three of the codes are explained to the user and take the file off
    // the recent list; a code not named here falls back without a message.
    if (hub->fileName != startupSceneName) {
        const int code = orvRT_check_scene_file(hub->fileName.toUtf8().constData());
        if (code == 11 || code == 12 || code == 5) {
            removeRecentFile(hub->fileName);
            // The splash is closed before the box opens, as it could otherwise cover a question
            // that waits for an answer.
            if (progressDisplay) {
                progressDisplay->close();
                progressDisplay = nullptr;
            }
            const QString text = code == 11 ? tr("Unsupported version. You need a newer version of Prismel to open "
                                                 "this file.")
                                 : code == 12 ? tr("This is not a valid BIP file.")
                                              : tr("Cannot open file.");
            PModalDialogs::message(QMessageBox::Warning, this, tr("Prismel"), text);
            hub->fileName = startupSceneName;
        } else if (code == 15) {
            // This kind of file has to be imported, which needs a running scene. The wish is noted
            // in options, the start-up scene is loaded, and firstFrameInitialization does the
            // import. noFile makes that frame use the default resolution.
            options.import2Requested = true;
            options.importFile = hub->fileName;
            hub->fileName = startupSceneName;
            hub->noFile = true;
            hub->pendingSceneName = true;
        } else if (code != 0) {
            hub->fileName = startupSceneName;
        }
    }
    hub->renderContext->loadScene(hub->fileName);
    // Ten times a second progressTimer copies the scene's progress to the display; the first frame
    // stops it, or done_loading_bip if there is no display.
    progressTimerObject.start(100);
}

void PMainWindow::progressTimer()
{
    if (!progressDisplay)
        return;
    // Early in a load there may be no API or no scene yet; the display then keeps what it shows
    // until the next tick.
    orvRT_api *api = hub->renderContext->generalApi;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!scene)
        return;
    progressDisplay->setValue(orv_progress_get(scene));
    // The text "0" stands for no message, so the label keeps its last text instead of showing a
    // zero.
    const char *mode = orv_mode_get(scene);
    if (mode && qstrcmp(mode, "0") != 0)
        progressDisplay->setLabelText(QString::fromUtf8(mode));
}

void PMainWindow::done_loading_bip()
{
    // Quitting shuts the render API down, which ends a load still running: nothing to finish.
    if (hub->quitting)
        return;
    // Anything but 0 is a failed load. For a user's scene the program starts again with the
    // start-up scene as its argument; in both cases this process ends with -1.
    if (hub->renderContext->loadStatus != 0) {
        if (progressDisplay) {
            progressDisplay->close();
            progressDisplay = nullptr;
        }
        // Starting again with the start-up scene would fail the same way, for ever.
        if (isStartupScene(hub->fileName)) {
            PModalDialogs::message(QMessageBox::Critical, this, tr("Prismel Startup Error"),
                                   tr("Could not initialize Prismel.\nThe startup file, startup.bip, is missing or "
                                      "unreadable.\nPlease reinstall Prismel to correct this issue."));
        } else {
            restartHandler()(startupSceneName);
        }
        requestExit(-1);
        return;
    }

    // The pages that show the scene's name may have been built while it was still the
    // start-up file's: they learn the name the title shows.
    if (hub->fileName == startupSceneName)
        hub->setFileName(untitledSceneName);
    freshScene = true;
    adjustTitle();
    // openScene deletes the manager before it loads, so this makes a new one for each scene opened
    // that way, on the API the scene lives in.
    if (!hub->materialManager)
        hub->createMaterialManager(hub->renderContext->generalApi);
    hub->renderContext->resetPerformanceFlags();
    // From here the window's moves are the user's and are stored.
    trackWindowPosition = true;
    placeWindow();

    if (progressDisplay) {
        progressDisplay->setValue(1.0f);
        progressDisplay->setLabelText(tr("Done"));
    } else {
        // With a display the timer runs on until the first frame closes it; without one there is
        // nothing left to update.
        progressTimerObject.stop();
    }
    closeAuxiliaryWindows();
    PConfigurationContext *config = hub->configuration;
    config->recent_files = cleanedRecentFiles(config->recent_files, false);
    refreshRecentActions(config->recent_files);
    setup_file_filter();
    activateWindow();
}

void PMainWindow::placeWindow()
{
    if (hub->fullScreen)
        return;
    const QPoint stored = hub->configuration->mainwindow_position;
    // The stored point lies on no screen when a monitor has gone; the primary screen is used then.
    const QScreen *screen = QGuiApplication::screenAt(stored);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    int x = stored.x();
    int y = stored.y();
    // The right edge is tested before the left, so a frame wider than the screen ends at the left
    // edge. On a screen with columns 0 to 1919, a frame 1000 wide stored at 1200 would reach 2199
    // and is moved to 920. The vertical tests keep the top edge visible in the same way.
    if (x + frame.width() - 1 > area.right())
        x = area.right() - frame.width() + 1;
    if (x < area.left())
        x = area.left();
    if (y + frame.height() - 1 > area.bottom())
        y = area.bottom() - frame.height() + 1;
    if (y < area.top())
        y = area.top();
    moveFrameTo(QPoint(x, y));
    if (isVisible())
        keepTitleBarOnScreen(QPoint(x, y), 50);
}

// The stored position is the frame's, as pos() gives it. Qt takes a move of a window that is
// made but not yet framed for its client area: the frame would end a title bar higher on
// every start. The frame position says which corner is meant.
void PMainWindow::moveFrameTo(QPoint corner)
{
    // Shown, the window's own move knows the frame once the manager has framed it.
    if (QWindow *handle = windowHandle(); handle && !isVisible())
        handle->setFramePosition(corner);
    else
        move(corner);
}

// Until the window manager has framed a shown window, Qt takes a move or a resize for the
// client area's: the frame ends a title bar higher than asked, above the screen's top edge
// at worst, and the position stored from it climbs with every start. Once the frame is known
// it is put where it was asked for, once; a window never framed is looked at for a few seconds.
void PMainWindow::keepTitleBarOnScreen(QPoint corner, int checksLeft)
{
    // One look each 100 milliseconds, so 50 checks span about five seconds. The timer belongs to
    // the window and dies with it. A window that has been hidden, maximised or made full screen
    // ends the checks, as its place is no longer this method's business.
    QTimer::singleShot(100, this, [this, corner, checksLeft] {
        const QWindow *handle = windowHandle();
        if (!handle || !isVisible() || hub->fullScreen || isMaximized())
            return;
        // Margins of zero mean the window manager has not framed the window yet. Once they are
        // known the frame is corrected if it is off and the checks end, so a later move by the
        // user is not undone.
        if (!handle->frameMargins().isNull()) {
            if (frameGeometry().topLeft() != corner)
                move(corner);
            return;
        }
        if (checksLeft > 1)
            keepTitleBarOnScreen(corner, checksLeft - 1);
    });
}

// Two thirds of the screen each way for the whole window, as large as Qt lets a window that
// is fitted to its view grow; the view gets what the menu bar and the toolbar leave of it.
QSize PMainWindow::firstStartViewSize(const QSize &available)
{
    constexpr int bars = 110; // the menu bar and the toolbar below the view, about
    // A usable screen of 1920 by 1080 gives a view 1280 wide and 720 - 110 = 610 high. The lower
    // limit of 1 keeps a tiny or unknown screen from giving an empty size.
    return QSize(qMax(available.width() * 2 / 3, 1), qMax(available.height() * 2 / 3 - bars, 1));
}

void PMainWindow::centreOnScreen()
{
    if (hub->fullScreen)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    // A frame larger than the screen would get a negative offset and lose its title bar; the limit
    // of 0 puts it at the top left instead. A frame 1300 wide on 1920 columns starts at 310.
    const QPoint corner(area.left() + qMax((area.width() - frame.width()) / 2, 0),
                        area.top() + qMax((area.height() - frame.height()) / 2, 0));
    // Stored as well as applied, so that a placeWindow after this, when the load reports its end
    // later than the first frame, keeps the window centred.
    hub->configuration->mainwindow_position = corner;
    moveFrameTo(corner);
    if (isVisible())
        keepTitleBarOnScreen(corner, 50);
}

void PMainWindow::firstFrameInitialization()
{
    // A quit asked for before the first frame: the window must not come up after it.
    if (hub->quitting)
        return;
    hub->restartFrameTimer(5, false);
    // Runs for each scene's first frame, but the window is shown here just the first time; for
    // later scenes it is already visible and keeps its place.
    if (!isVisible()) {
        show();
        // Floating docks open at the last quit come back with the window, not before it.
        for (QDockWidget *dock : std::exchange(docksToReopen, {}))
            dock->show();
        if (progressDisplay) {
            progressDisplay->close();
            progressDisplay = nullptr;
        }
        progressTimerObject.stop();
    }

    orvRT_api *api = hub->renderContext->generalApi;
    PConfigurationContext *config = hub->configuration;
    if (api) {
        orvRT_settings settings{};
        // What the loaded scene says about aspect ratio and lock becomes the hub's, unless the
        // start without a file below replaces it by the configured defaults.
        if (api->get_realtime_settings(&settings, int(ORV_RT_SET_KEEP_ASPECT_RATIO | ORV_RT_SET_DISPLAY), 0)) {
            hub->keepAspectRatio = settings.keep_aspect_ratio != 0;
            hub->lockResolution = settings.lock_resolution != 0;
            PColorDialog::setDisplayGamma(settings.gamma);
        }
    }
    int w = 0, h = 0;
    if (api)
        api->get_resolution(&w, &h);
    // The ratio is height over width throughout: 1920 by 1080 gives 0.5625. Mixing it up with the
    // more usual width over height would turn the sizes in fitResolution round.
    if (w > 0)
        hub->aspectRatio = double(h) / double(w);

    bool changed = false;
    // Without a file the start-up scene's own size does not count: the configured size, ratio and
    // lock are used and passed to the API. noFile is cleared here, so the next scene keeps its own
    // values.
    if (hub->noFile) {
        if (config->default_width >= 1 && config->default_height >= 1) {
            changed = w != config->default_width || h != config->default_height;
            w = config->default_width;
            h = config->default_height;
        }
        hub->noFile = false;
        hub->keepAspectRatio = config->default_keep_aspect_ratio;
        if (hub->keepAspectRatio && w > 0)
            hub->aspectRatio = double(h) / double(w);
        hub->lockResolution = config->default_lock_resolution;
        if (api) {
            orvRT_settings settings{};
            settings.keep_aspect_ratio = hub->keepAspectRatio ? 1 : 0;
            api->set_realtime_settings(&settings, int(ORV_RT_SET_KEEP_ASPECT_RATIO), 0);
            settings.item_value.b = hub->lockResolution ? 1 : 0;
            api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_LOCK_RESOLUTION);
        }
    }
    uint uw = uint(qMax(w, 1)), uh = uint(qMax(h, 1)), uh2 = uh;
    // A locked resolution is kept even if it does not fit the screen; any other is shrunk to what
    // the frame and the bars leave.
    if (!hub->lockResolution && adjust_resolution(uw, uh, uh2, true))
        changed = true;
    w = int(uw);
    h = int(uh2);
    if (changed)
        hub->renderContext->setResolution(w, h);

    const bool lockWas = hub->lockResolution;
    // The lock is held on while the window takes its size, then the earlier value comes back. If
    // the user had no lock, the view's minimum size is lifted too, so the window can be made
    // smaller by hand.
    hub->lockResolution = true;
    setResolution(w, h, false);
    if (!lockWas && centralView_)
        centralView_->setMinimumSize(0, 0);
    hub->lockResolution = lockWas;
    // When loading reported its end first, the window was placed at its old size.
    if (firstStartPlacement) {
        firstStartPlacement = false;
        centreOnScreen();
    } else if (trackWindowPosition) {
        placeWindow();
    }

    bool rebuilt = false;
    const bool importAtStart = options.importRequested || options.import2Requested;
    if (importAtStart) {
        // What the start-up scene's load left is no change of the user's; the import is one,
        // like any other, and must not be cleared with the load's below.
        if (orvRT_api *current = hub->renderContext->generalApi) {
            current->sync();
            current->modified_flag(true, false);
        }
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
        options.importRequested = false;
        options.import2Requested = false;
        PImport_parm &record = *hub->importParameters;
        record.setDefaults();
        record.center = true;
        record.snap_to_ground = true;
        record.size_mode = PImport_parm::Automatic;
        record.keep_parts = false;
        record.unit_scale = 0.0f;
        record.add_to_scene = true;
        record.import_cameras = true;
        record.merge_flag1 = options.merge;
        record.merge_flag2 = true;
        record.reuse_last_placement = false;
        record.use_new_importer = true;
        // The record keeps a bare pointer into these bytes. They are held in a member, not a
        // temporary, so that the pointer stays valid for as long as the record is used.
        importPathUtf8 = options.importFile.toUtf8();
        record.path = importPathUtf8.constData();
        record.placement.make_identity();
        if (!options.materialTemplate.isEmpty() && hub->materialTemplateManager
            && hub->materialTemplateManager->selectTemplate(options.materialTemplate))
            hub->importManager->setUseMaterialTemplate(true);
        const bool imported = import(record);
        // An import from a link falls back to opening or importing the file the usual way.
        commandLineImportFailed = !imported && !options.importUriRequested;
        if (imported)
            rebuilt = true;
        else if (options.importUriRequested) {
            options.importUriRequested = false;
            if (QFileInfo(options.importFile).completeSuffix().compare(QLatin1String("bip"), Qt::CaseInsensitive) == 0)
                openScene(options.importFile);
            else {
                importFile(options.importFile);
                rebuilt = true;
            }
        }
    }
    // An import has already rebuilt the scene's tree, or been answered by openScene or importFile;
    // otherwise it is built here and the listeners are told. The events are let through without
    // user input, so nothing can be clicked in a half-made scene.
    if (!rebuilt && hub->sceneModel) {
        hub->sceneModel->rebuild();
        emit hub->sceneUpdated();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (!pendingPackage.isEmpty()) {
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
        // Copied and cleared before the call: if opening the bundle leads to another first frame,
        // this code must not open the same package again.
        const QString package = pendingPackage;
        pendingPackage.clear();
        openBundle(package);
    }
    // setResolution above has pushed an undo step of its own; the user's history starts empty
    // after it.
    if (hub->undo)
        hub->undo->clear();
    if (orvRT_api *current = hub->renderContext->generalApi; current && !importAtStart) {
        // What the load posted (the new scene's camera among it) may still wait for the render
        // thread: taken after the clear, it would mark the untouched scene changed.
        current->sync();
        current->modified_flag(true, false);
        hub->renderContext->settleView();
    }
    firstFrameInitialized = true;
    if (options.testMode) {
        // Taken out of the options first, so the test runs once even if it brings up a new first
        // frame.
        const int test = options.testMode;
        options.testMode = 0;
        perform_test(test);
    }
    // Nobody sees the window: a failed command-line import leaves nothing more to do.
    if (commandLineImportFailed && PModalDialogs::unattended() && !hub->quitting) {
        qWarning().noquote() << tr("The import of %1 failed: ending the program").arg(options.importFile);
        // Put off until this method has returned, since the quit shuts down the API whose signal
        // is being handled here.
        QTimer::singleShot(0, this, [this] { quitUnattended(1); });
    }
}

void PMainWindow::openScene(const QString &path)
{
    PConfigurationContext *config = hub->configuration;
    config->save();

    if (!path.isEmpty()) {
        // The file is checked before anything is touched: a path that cannot be opened costs a
        // message and leaves the current scene as it is. Code 15 goes to the importer, which the
        // start does for the same code.
        const int code = orvRT_check_scene_file(path.toUtf8().constData());
        if (code == 15) {
            importFile(path);
            return;
        }
        if (code != 0) {
            QString text;
            switch (code) {
            case 4: text = tr("Cannot open ") + path; break;
            case 5: text = tr("Cannot read data from ") + path; break;
            case 11: text = tr("Unsupported version. You need a newer version of Prismel to open ") + path; break;
            case 12: text = path + tr(" is not a valid BIP file."); break;
            default: text = tr("Unknown error opening ") + path; break;
            }
            PModalDialogs::message(QMessageBox::Warning, this, tr("Prismel"), text);
            return;
        }
    }

    endRealtimeNetworkSession();
    // The last point at which the user can turn back. Below it the old scene is taken apart.
    if (sceneUnsaved() && !offerToSave(true))
        return;

    // An empty path, the one for a new scene, is dropped inside and leaves the list as it was.
    addRecentFile(path);
    if (path.isEmpty()) {
        hub->setFileName(untitledSceneName);
        hub->noFile = true;
        config->last_open = config->scene;
    } else {
        hub->setFileName(path);
        config->last_open = QFileInfo(path).absolutePath();
    }
    adjustTitle();

    for (PPlugin *plugin : hub->pluginContext->pluginsOfType(15, true)) {
        if (plugin->pluginFlags() & 8)
            plugin->reload();
    }

    // Everything that points into the old scene lets go of it first: the click mode, the move
    // tool, the selection and the timeline.
    hub->realtimeContext->clearClickMode();
    hub->moveTool->close();
    hub->selection->clear(true);
    hub->inputContext->trigger(PInput::StopRequested);
    timelineWindow->hide();
    hub->timelineContext->clear();

    hub->sceneBusy = true;
    hub->loading = true;
    hub->renderContext->setPaused(false);

    if (hub->renderContext->generalApi) {
        // The order matters here as in the destructor: the manager frees its materials through the
        // API, and the model still refers to the scene, so the API is shut down last.
        delete hub->materialManager;
        hub->materialManager = nullptr;
        // The undo history points into the old nodes: it goes before they do.
        hub->undo->clear();
        delete hub->sceneModel;
        hub->sceneModel = new PSceneModel(hub);
        hub->renderContext->shutdownApi();
        // Without this the new scene's first picture would not count as a first frame, and
        // firstFrameInitialization would not run for it.
        hub->renderContext->resetFirstFrame();
    }

    hub->reloading = true;
    if (!hub->renderContext->initGeneralApi()) {
        hub->loading = false;
        hub->reloading = false;
        hub->sceneBusy = false;
        requestExit(-1);
        return;
    }
    // Set after the API has come up and before the load, which is when the scene's textures and
    // backplates are looked for.
    addDefaultSearchPaths(hub->fileName);

    {
        PLoadingProgressDialog dialog(hub, this);
        progressDisplay = &dialog;
        hub->renderContext->loadScene(hub->fileName);
        // exec() keeps this method waiting in an event loop of its own while the load goes on, so
        // the window stays alive. A load that has ended already must not open the dialog, as
        // nothing would close it.
        if (!dialog.isFinished())
            dialog.exec();
        // The dialog is on the stack and ends with this block; the pointer must not outlive it,
        // since the timer and the destructor use it.
        progressDisplay = nullptr;
    }
    hub->loading = false;
    hub->renderContext->waitForSceneLoader();
    hub->sceneBusy = false;
    // A failed load has gone through done_loading_bip, which asks for the exit; with a handler
    // that returns, the rest would work on a scene that is not there.
    if (exitRequested)
        return;

    hub->sceneModel->setAnimationTime(hub->animationTime);
    if (!isVisible())
        show();
    if (hub->fullScreen)
        showFullScreen();
    noFileGiven = path.isEmpty();
    if (orvRT_api *api = hub->renderContext->generalApi) {
        // Loading marks the scene as changed. The flag is cleared and the view settled, so closing
        // straight away does not ask to save.
        api->modified_flag(true, false);
        hub->renderContext->settleView();
    }
    hub->undo->clear();
    hub->inputContext->trigger(PInput::CloseWelcomeScreen);
    hub->reloading = false;
    config->save();
    qDebug() << "bip loaded:" << path;
}

void PMainWindow::newFile()
{
    noFileGiven = true;
    // An empty path stands for a new scene: openScene loads under the name untitled.bip and skips
    // the file checks.
    openScene(QString());
}

void PMainWindow::openFile()
{
    PConfigurationContext *config = hub->configuration;
    if (config->last_open.isEmpty())
        config->last_open = config->scene;
    const QString chosen = PModalDialogs::getOpenFileName(this, tr("Open file"), config->last_open, fileFilter);
    if (chosen.isEmpty())
        return;
    config->last_open = QFileInfo(chosen).absolutePath();
    // The suffix decides, whatever its case: SCENE.BIP is opened and any other kind is imported.
    if (QFileInfo(chosen).suffix().compare(QLatin1String("bip"), Qt::CaseInsensitive) != 0)
        importFile(chosen);
    else
        openScene(chosen);
}

void PMainWindow::openRecentFile()
{
    // The action's text is the path itself, as refreshRecentActions sets it. Shortening or
    // decorating that text would break the opening here and the preview in recentFileHovered.
    if (auto *action = qobject_cast<QAction *>(sender()))
        openScene(action->text());
}

// ---- search paths and recent files ---------------------------------------------------------

void PMainWindow::addDefaultSearchPaths(const QString &scenePath)
{
    if (scenePath.contains(startupSceneName))
        return;
    // A separate configuration object supplies the default folders, which may differ from those
    // the user has chosen. They are added just for scenes stored under the default resources
    // folder.
    const PConfigurationContext defaults(PRISMEL_VERSION_MAJOR);
    const QString resources = QDir::toNativeSeparators(defaults.resources_folder);
    if (resources.isEmpty() || !QDir::toNativeSeparators(scenePath).contains(resources))
        return;
    addSearchPathTree(defaults.defaultBackplateFolder());
    addSearchPathTree(defaults.defaultEnvironmentFolder());
    addSearchPathTree(defaults.defaultTextureFolder());
}

QStringList PMainWindow::searchPathTree(const QString &folder)
{
    QStringList folders;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return folders;
    // The folder itself comes first, then all folders below it, hidden ones included. An empty or
    // missing folder gives an empty list, so callers need no test.
    folders << folder;
    // Links are not followed: one pointing up the tree would never end.
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}

void PMainWindow::addSearchPathTree(const QString &folder)
{
    for (const QString &path : searchPathTree(folder))
        orv_add_path(path.toUtf8().constData());
}

QStringList PMainWindow::cleanedRecentFiles(const QStringList &files, bool dropMissing)
{
    QStringList cleaned;
    // The order is kept and the first of two equal paths wins, so a prepended path moves to the
    // head: b put before a, b, c gives b, a, c. Paths that are dropped do not count towards the
    // limit of ten.
    for (const QString &file : files) {
        const QString native = QDir::toNativeSeparators(file);
        if (native.isEmpty() || cleaned.contains(native))
            continue;
        if (dropMissing && !QFileInfo::exists(native))
            continue;
        cleaned << native;
        if (cleaned.size() == maxRecentFiles)
            break;
    }
    return cleaned;
}

void PMainWindow::refreshRecentActions(const QStringList &files)
{
    // The number of actions is fixed; those past the end of the list are hidden and emptied, so a
    // stale path cannot be opened from them.
    for (int i = 0; i < recentActions.size(); ++i) {
        QAction *action = recentActions[i];
        action->setVisible(i < files.size());
        action->setText(i < files.size() ? files[i] : QString());
    }
}

void PMainWindow::addRecentFile(const QString &path)
{
    QStringList files = hub->configuration->recent_files;
    files.prepend(path);
    // Missing files are dropped here as well, so the list is cleared of deleted scenes each time
    // one is added.
    hub->configuration->recent_files = cleanedRecentFiles(files, true);
    refreshRecentActions(hub->configuration->recent_files);
}

void PMainWindow::removeRecentFile(const QString &path)
{
    // The list holds paths with native separators, the form cleanedRecentFiles stores, so the path
    // is brought into that form before it is compared.
    const QString native = QDir::toNativeSeparators(path);
    hub->configuration->recent_files.removeAll(native);
    refreshRecentActions(hub->configuration->recent_files);
}

QString PMainWindow::recentPreviewKey(const QString &path)
{
    // Rich text takes an image name as it stands, entities and all: a name of plain letters
    // cannot be misread, whatever the file is called.
    return QStringLiteral("recent-") + QString::fromLatin1(path.toUtf8().toHex());
}

QString PMainWindow::recentFileTooltip(const QString &path, const QDateTime &modified)
{
    // The image name is the key under which recentFileHovered has put the preview into the cache.
    // The file name and the date are escaped, so a name with "<" or "&" in it shows as it is and
    // does not turn into markup.
    return QStringLiteral("<center><br><img src='PCACHE:") + recentPreviewKey(path) + QStringLiteral("'/><br><b>") +
           QFileInfo(path).fileName().toHtmlEscaped() + QStringLiteral("</b><br>") + tr("Last modified") +
           QStringLiteral(": ") + modified.toString(Qt::TextDate).toHtmlEscaped() + QStringLiteral("<br></center>");
}

void PMainWindow::recentFileHovered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString path = action->text();
    // Previews reach the cache when scenes are saved or listed; else the file's own is read.
    QPixmap preview = hub->pixmapCache ? hub->pixmapCache->pixmap(path) : QPixmap();
    if (preview.isNull() && hub->pixmapCache) {
        preview = revisionPreview(path);
        if (!preview.isNull())
            hub->pixmapCache->insertIfAbsent(path, preview);
    }
    if (preview.isNull()) {
        QToolTip::hideText();
        return;
    }
    // Stored a second time under the plain-letter key the tooltip uses; a file a.bip becomes
    // recent-612e626970. The cache exists at this point, since without it the preview would be
    // null and the method would have returned.
    hub->pixmapCache->insertIfAbsent(recentPreviewKey(path), preview);
    const QString text = recentFileTooltip(path, QFileInfo(path).lastModified());
    QWidget *owner = qobject_cast<QWidget *>(action->parent());
    QPoint at = QCursor::pos();
    // Beside the menu's right edge instead of at the pointer, so the tooltip does not cover the
    // entries.
    if (recentMenu)
        at = QPoint(recentMenu->x() + recentMenu->width(), recentMenu->y());
    QToolTip::showText(at, text, owner);
}

// ---- resolution --------------------------------------------------------------------------

bool PMainWindow::fitResolution(int &w, int &h, int usableWidth, int usableHeight, int extraWidth, int extraHeight,
                                double aspect)
{
    const int w0 = w, h0 = h;
    // Width first, then height, with the ratio as height over width. A view of 1600 by 900 on 1366
    // by 768 with extras of 10 and 90 becomes 1356 by 763; that is still too high, so the height
    // drops to 678 and the width to 1205.
    if (usableWidth < extraWidth + w) {
        w = usableWidth - extraWidth;
        h = roundHalfUp(aspect * w);
    }
    if (usableHeight < h + extraHeight) {
        h = usableHeight - extraHeight;
        // A ratio of 0 cannot be divided by: the width stays as it is then.
        w = aspect > 0.0 ? roundHalfUp(h / aspect) : w;
    }
    // A desktop smaller than the frame and bars still leaves a view of one pixel.
    w = qMax(w, 1);
    h = qMax(h, 1);
    return w != w0 || h != h0;
}

bool PMainWindow::adjust_resolution(uint &w, uint &h, uint &h2, bool fit)
{
    int iw = int(w), ih = int(h);
    bool changed = false;
    if (fit) {
        // What the window needs besides the view: the frame as the difference between outer and
        // inner size, then the toolbar and the menu bar while they are shown. The usable screen
        // size comes from desktopResized.
        int extraWidth = frameGeometry().width() - width();
        int extraHeight = frameGeometry().height() - height();
        if (mainToolBar && mainToolBar->isVisible())
            extraHeight += mainToolBar->height();
        if (menuBar()->isVisible())
            extraHeight += menuBar()->height();
        changed = fitResolution(iw, ih, hub->availableWidth, hub->availableHeight, extraWidth, extraHeight,
                                hub->aspectRatio);
    }
    w = uint(iw);
    h = uint(ih);
    // h2 comes out equal to h. Without fit the sizes pass through unchanged and the answer is
    // false.
    h2 = h;
    return changed;
}

void PMainWindow::setResolution(int w, int h, bool fit)
{
    // The old size goes into the undo history before anything changes. push may give back null, in
    // which case no step is recorded.
    if (PUndo_elem *element = hub->undo->push(PUndo::ResolutionChange, -1, nullptr)) {
        element->width = hub->renderContext->width;
        element->height = hub->renderContext->height;
    }
    const bool wasFullScreen = hub->fullScreen;
    const bool wasPresentation = hub->presentationMode;
    const bool lockWas = hub->lockResolution;
    const bool wasMaximized = isMaximized();
    // A maximised or full-screen window has its size from the window manager and would not follow
    // the view. It is shown normal, sized, and given its state back at the end.
    if (wasMaximized) {
        showNormal();
        hub->lockResolution = true;
    }
    if (wasFullScreen) {
        showNormal();
        hub->fullScreen = false;
    } else if (wasPresentation) {
        hub->presentationMode = false;
    }

    uint uw = uint(qMax(w, 1)), uh = uint(qMax(h, 1)), uh2 = uh;
    adjust_resolution(uw, uh, uh2, fit);
    hub->renderContext->resolutionReady = true;

    if (centralView_) {
        // For a moment the view is fixed at the wanted size, so that adjustSize shrinks or grows
        // the window around it. The expanding policy is given back afterwards, or the user could
        // not resize the view by dragging the window's edge.
        centralView_->setMinimumSize(0, 0);
        centralView_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        centralView_->setViewSize(int(uw), int(uh2));
        adjustSize();
        centralView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    if (wasMaximized) {
        const QScreen *screen = QGuiApplication::screenAt(pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        const QSize frame = frameGeometry().size();
        // Maximised again just when the new frame is smaller than the usable screen in both
        // directions.
        if (frame.width() < available.width() && frame.height() < available.height()) {
            showMaximized();
            hub->lockResolution = lockWas;
        }
    }
    if (wasFullScreen) {
        hub->fullScreen = true;
        showFullScreen();
    } else if (wasPresentation) {
        hub->presentationMode = true;
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A window whose corner has ended up outside the area of the screens is brought back to
        // the origin, where it can be reached.
        if (!screen->virtualGeometry().contains(pos()))
            move(0, 0);
    }
}

void PMainWindow::changeResolution(PInput::Action, QSize sz)
{
    setResolution(sz.width(), sz.height(), false);
}

void PMainWindow::changeAspectRatio(PInput::Action)
{
    PRenderContext *render = hub->renderContext;
    // The ratio to keep is taken from the size in use at this moment; the call below then applies
    // the same size again under the new setting.
    if (hub->keepAspectRatio && render->width > 0)
        hub->aspectRatio = double(render->height) / double(render->width);
    setResolution(render->width, render->height, false);
}

bool PMainWindow::backplateResolution(int currentWidth, int currentHeight, int imageWidth, int imageHeight,
                                      int &newWidth, int &newHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return false;
    // The width is kept and the height follows the picture, rounded up; the width is then worked
    // out once more from that height. A view of 1000 by 800 with a picture of 1920 by 1080 gives a
    // height of 563 and a width of 1001.
    newHeight = int(std::ceil(double(currentWidth) * imageHeight / imageWidth));
    newWidth = int(std::ceil(double(newHeight) * imageWidth / imageHeight));
    // Just the height is compared: if the view already has the picture's height, a width off by a
    // pixel from the rounding is no reason to resize.
    return newHeight != currentHeight;
}

void PMainWindow::updateBackplate(const QString &name)
{
    if (!hub->configuration->adjust_aspect_ratio_to_backplate)
        return;
    orvRT_api *api = hub->renderContext->generalApi;
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!scene)
        return;
    const QByteArray utf8 = name.toUtf8();
    // The picture is loaded for its size alone and freed as soon as the two numbers have been
    // copied.
    orvImage *image = orv_image_load(scene, utf8.constData(), true);
    if (!image) {
        orv_warning("Cannot open file \"%s\"\n", name.toLatin1().constData());
        return;
    }
    const int imageWidth = image->width;
    const int imageHeight = image->height;
    orv_image_free(scene, image, false);

    // A maximised or full-screen window keeps its state and size: its view is what the screen
    // gives, and a window shown normal to be sized to the picture is not maximised again in
    // time on X11 (the window manager answers later), so it would stay shrunk.
    if (isMaximized() || isFullScreen() || hub->fullScreen)
        return;
    PRenderContext *render = hub->renderContext;
    int newWidth = 0, newHeight = 0;
    if (!backplateResolution(render->width, render->height, imageWidth, imageHeight, newWidth, newHeight))
        return;
    // A tall picture would grow the window past the screen: the view keeps the picture's
    // aspect within what the screen leaves beside the frame, the bars and the docks.
    if (centralView_) {
        // Everything of the window that is not the view, docks and bars included, so the fitted
        // view and its surroundings together stay within the screen.
        const QSize extra = frameGeometry().size() - centralView_->size();
        fitResolution(newWidth, newHeight, hub->availableWidth, hub->availableHeight, qMax(extra.width(), 0),
                      qMax(extra.height(), 0), double(imageHeight) / imageWidth);
    }
    const bool keepWas = hub->keepAspectRatio;
    const bool lockWas = hub->lockResolution;
    // The picture's ratio has to win over the kept one during this call, so keeping is switched
    // off. The resolution is locked while a dock stands beside the view. Both settings are the
    // user's and are put back afterwards.
    hub->keepAspectRatio = false;
    hub->lockResolution = isAnyDockDocked();
    setResolution(newWidth, newHeight, false);
    hub->keepAspectRatio = keepWas;
    hub->lockResolution = lockWas;
}

void PMainWindow::desktopResized(int)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // These numbers limit every later fit of the view. They follow the primary screen,
        // whichever screen the signal came from; the argument is not used.
        hub->availableWidth = available.width();
        hub->availableHeight = available.height();
        hub->screenWidth = screen->geometry().width();
        hub->screenHeight = screen->geometry().height();
    }
}

// ---- screenshots ---------------------------------------------------------------------------

QString PMainWindow::screenshotPath(const QString &baseName, const QString &folder, const QString &chosen,
                                    int number, bool png, bool stereo, QByteArray &format)
{
    QString path;
    format = png ? "PNG" : "JPG";
    if (chosen.isEmpty()) {
        path = QDir(folder).filePath(baseName) + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    } else {
        // A chosen name ending in jpg or png decides the format itself, against the setting. Any
        // other name gets the number and the configured type: "shot" with number 7 and PNG becomes
        // shot.7.png.
        const QString suffix = QFileInfo(chosen).suffix();
        if (suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0) {
            path = chosen;
            format = "JPG";
        } else if (suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
            path = chosen;
            format = "PNG";
        } else {
            path = QStringLiteral("%1.%2").arg(chosen).arg(number) + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        }
    }
    // A stereo picture is written as JPEG data under .jps: a.png becomes a.jps, and a name already
    // ending in .jps stays. The format is set here last, so it overrides the choice made above.
    if (stereo) {
        const QString tail = path.right(4);
        if (tail.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0 ||
            tail.compare(QLatin1String(".png"), Qt::CaseInsensitive) == 0)
            path = path.left(path.size() - 4) + QStringLiteral(".jps");
        else if (!path.endsWith(QLatin1String(".jps")))
            path += QStringLiteral(".jps");
        format = "JPG";
    }
    return path;
}

void PMainWindow::takeScreenshot()
{
    PConfigurationContext *config = hub->configuration;
    hub->selection->clear(true);
    // Counted up first because the number is part of the file name. The two failures below, in
    // grabbing and in writing, give it back, so the next attempt uses the same number.
    ++config->screenshot_number;
    const QString sceneName = QFileInfo(hub->fileName).fileName();
    // The part of the scene's name before its first dot, then the number: car.v2.bip with number
    // 12 gives car.12.
    const QString baseName = QStringLiteral("%1.%2").arg(sceneName.section(QLatin1Char('.'), 0, 0)).arg(config->screenshot_number);
    const bool png = config->screenshot_format != 0;

    QString chosen;
    if (config->screenshot_prompt_filename) {
        // A name without "jpg" or "png" is numbered and typed by the screenshot format below.
        chosen = PModalDialogs::getSaveFileName(this, tr("Screenshot filename"), config->screenshot,
                                                QStringLiteral("JPEG (*.jpg);;PNG (*.png)"), false);
        if (chosen.isEmpty())
            return;
    }
    QByteArray format;
    const bool stereo = config->stereo_mode_enable && hub->renderContext->stereo;
    const QString path = screenshotPath(baseName, config->screenshot, chosen, config->screenshot_number, png, stereo,
                                        format);

    // The frame first: a failed grab must not leave an empty file behind.
    QByteArray bytes;
    if (!centralView_ || !centralView_->grabFrame(bytes, QSize(), format.constData()) || bytes.isEmpty()) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Prismel"),
                               tr("Could not save screenshot. Try to change the screenshot format to PNG."));
        --config->screenshot_number;
        return;
    }
    QFile file(path);
    // A short write, on a full disk for instance, counts as a failure too, and the partial file is
    // removed so that no broken picture stays behind.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.close();
        file.remove();
        PModalDialogs::message(QMessageBox::Information, this, tr("Prismel"),
                               tr("Screenshot could not be written to disk.\nPlease check the folder %1 for write "
                                  "permissions.")
                                   .arg(config->screenshot));
        --config->screenshot_number;
        return;
    }
    file.close();
    hub->statusText = tr("Saved screenshot to %1").arg(QDir::toNativeSeparators(path));
    // The camera gets the same base name as the picture's default file name, so the two can be
    // matched later. This comes after the file has been written; a failed screenshot leaves no
    // camera.
    if (config->screenshot_save_camera && hub->sceneModel)
        hub->sceneModel->saveViewAsCamera(baseName.toUtf8().constData());
}

// ---- update check --------------------------------------------------------------------------

int PMainWindow::currentUpdateHour(qint64 secondsSinceEpoch)
{
    // Whole hours from a fixed starting point; the division drops the minutes. next_update_check
    // is kept in the same unit, so the two can be compared directly.
    return int((secondsSinceEpoch - 946684800) / 3600);
}

void PMainWindow::check_for_updates()
{
    // Asked by the program itself: runs just when a check is due and the user allows it. The
    // explicit one below is forced past both conditions and marked as not automatic.
    checkForUpdates(hub, false, true);
}

void PMainWindow::check_for_updates_explicit()
{
    checkForUpdates(hub, true, false);
}

void PMainWindow::checkForUpdates(PContext *hub, bool force, bool automatic)
{
    PConfigurationContext *config = hub->configuration;
    const qint64 now = updateClock()();
    const int hour = currentUpdateHour(now);
    if (!force && !(config->next_update_check < hour && config->enable_auto_update))
        return;
    // The next check is due 144 hours, six days, from now plus 0 to 15 hours taken from the low
    // four bits of the clock, which spreads the checks out. Hour 1000 with a remainder of 5 gives
    // 1149. It is set before the updater starts, so a failed check is not repeated at every start.
    config->next_update_check = hour + 144 + int(now & 0xF);

    PUpdateRequest request;
    request.version = 3;
    request.vendor = QStringLiteral("ORVANE");
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // The first interface that is up, running and not the loopback supplies the address,
        // without colons and in lower case. If there is none, the field keeps its initial value.
        if (interface.isValid() && (flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack)) {
            request.hardwareAddress = interface.hardwareAddress().remove(QLatin1Char(':')).toLower();
            break;
        }
    }
    request.userName = userName();
    char host[100] = {};
    // The buffer starts out as zeros and the call is given one byte less than its size, so the
    // name ends in a zero even if it was cut.
    if (gethostname(host, sizeof host - 1) == 0)
        request.hostName = QString::fromLocal8Bit(host);
    int systemVersion = 0;
    const int kind = windowsVersion(systemVersion);
    QString system = osDescription(kind, systemVersion, 32) +
                     QStringLiteral(" %1 cores").arg(QThread::idealThreadCount()) + QStringLiteral(" OGL ");
    // The shared context is preferred; without one the view's own is used if there is a view. With
    // neither, the text simply lists no versions, as can happen when this runs before the view is
    // drawn.
    const QOpenGLContext *gl = QOpenGLContext::globalShareContext();
    if (!gl && hub->mainWindow && hub->mainWindow->centralView() && hub->mainWindow->centralView()->glWidget())
        gl = hub->mainWindow->centralView()->glWidget()->context();
    if (gl) {
        const QPair<int, int> have = gl->format().version();
        const QPair<int, int> versions[] = {{1, 5}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {4, 0}};
        for (const auto &v : versions) {
            // Pairs compare by their first number and then by the second, so a 3.1 context adds
            // 1.5, 2.0, 2.1, 3.0 and 3.1. A newer context than the last entry adds the whole table
            // and nothing more.
            if (have >= v)
                system += QStringLiteral("%1.%2 ").arg(v.first).arg(v.second);
        }
    }
    // The pieces above each end in a space, so one is left over at the end, with or without
    // versions.
    if (system.endsWith(QLatin1Char(' ')))
        system.chop(1);
    request.system = system;
    request.major = PRISMEL_VERSION_MAJOR;
    request.minor = PRISMEL_VERSION_MINOR;
    request.build = 18;
    request.readConfiguration(*config);
    request.extraByte = 0;
    request.automatic = automatic;
    const QMap<QString, QString> pluginTexts = readPluginVersions(QStringLiteral("Prismel 4"), QStringLiteral("Orvane"));
    request.pluginVersions = updatePluginVersions(pluginTexts);
    qDebug() << "Plugins" << pluginTexts;

    const QStringList arguments = updaterArguments(request.toHex(), automatic, *config);
    // The proxy password is passed as input for the updater, ended by a line feed, when proxy
    // authentication is on; otherwise the input is empty.
    const QByteArray input =
        config->enable_proxy_authentication ? config->proxy_password.toUtf8() + '\n' : QByteArray();
    updaterStarter()(updaterPath(config->program_folder), arguments, input);
}

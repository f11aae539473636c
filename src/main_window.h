// The program's one top-level window: brings the interactive program up in a fixed order
// (hub, log, style, geometry, folders, render API, plug-ins, splash, docks, central view),
// opens scenes, sizes itself around the real-time view, takes screenshots, runs the update
// check and takes everything down again on close. Made once by main.
#pragma once

#include "PCommandLineOptions.h"
#include "PInputContext.h"
#include "widgets/PColor.h"

#include <QEvent>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <functional>
#include <memory>

class PAbstractProgressBar;
class PCentralWidget;
class PContext;
class PHotkeyDialog;
class PImport_parm;
class PLibraryWindow;
class PLogWindow;
class PVRRenderTarget;
class PVRWizard;
class PProjectWindow;
class PRealtimeNetworkDialog;
class PRenderDialog;
class PTimelineWindow;
class QAction;
class QDockWidget;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMimeData;
class QShortcut;
class QUrl;
class PNode;
class QToolBar;

// The requests other code posts to the main window.
class PMainWindowEvent : public QEvent
{
public:
    enum EventType {
        ResolutionChanged = 1001,
        OpenBIPFile = 1002,
        ImportFile = 1005,
        BundleFile = 1006,
        EnvironmentFile = 1007,
    };
    explicit PMainWindowEvent(EventType type) : QEvent(QEvent::Type(type)) {}
};

// An event that names one file.
class PFileEvent : public PMainWindowEvent
{
public:
    PFileEvent(EventType type, const QString &path) : PMainWindowEvent(type), path(path) {}
    QString path;
};

class POpenBIPFileEvent : public PFileEvent
{
public:
    explicit POpenBIPFileEvent(const QString &path) : PFileEvent(OpenBIPFile, path) {}
};

class PImportFileEvent : public PFileEvent
{
public:
    explicit PImportFileEvent(const QString &path) : PFileEvent(ImportFile, path) {}
};

class PBundleFileEvent : public PFileEvent
{
public:
    explicit PBundleFileEvent(const QString &path) : PFileEvent(BundleFile, path) {}
};

class PEnvironmentFileEvent : public PFileEvent
{
public:
    explicit PEnvironmentFileEvent(const QString &path) : PFileEvent(EnvironmentFile, path) {}
};

class PMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    PMainWindow(const QString &programPath, const PCommandLineOptions &options);
    ~PMainWindow() override;
    // Where the import and OBJ export choosers start: the folder of the last import, or the
    // home folder.
    QString importFolder() const;

    // Set while a main window exists.
    static bool mainWindowAlive();

    // How the program ends after a fatal start-up or loading failure, how it starts itself
    // again and how the updater is started. Tests record instead of ending the process.
    static void setExitHandler(std::function<void(int code)> handler);
    static void setRestartHandler(std::function<bool(const QString &argument)> handler);
    static void setUpdaterStarter(
        std::function<bool(const QString &program, const QStringList &arguments, const QByteArray &input)> starter);
    // Seconds since 1970 for the update schedule.
    static void setClock(std::function<qint64()> secondsSinceEpoch);

    // ask false: nothing is asked (no window to ask in), unsaved work is not saved.
    bool prepareToQuit(bool mayCancel, bool ask = true);
    // A SIGTERM, SIGINT or SIGHUP: ends an import or render under way as Cancel and Stop do,
    // then closes as Exit does, asking only about unsaved work and only when the window can
    // be seen.
    void quitOnSignal(int signal);
    void closeAuxiliaryWindows();
    void setupDocks();
    void setupToolBar();
    void checkFolders();
    // A resources folder met for the first time gets its default folders; every start adds
    // what the starter library holds and the folder was never given.
    void prepareResourcesFolder();
    bool isAnyDockDocked() const;
    bool isDockOnTop(QDockWidget *dock) const;
    static bool askForFolder(QWidget *parent, const QString &label, QString &folder);

    void openScene(const QString &path);
    void addRecentFile(const QString &path);
    void removeRecentFile(const QString &path);
    void addDefaultSearchPaths(const QString &scenePath);
    static void addSearchPathTree(const QString &folder);
    // The folders addSearchPathTree adds: the folder and every real sub-folder below it.
    static QStringList searchPathTree(const QString &folder);
    // The rich-text tooltip of a recent file and the cache key its preview is shown under.
    static QString recentPreviewKey(const QString &path);
    static QString recentFileTooltip(const QString &path, const QDateTime &modified);
    // The recent list as addRecentFile leaves it: native separators, no duplicates, existing
    // files only, at most ten entries.
    static QStringList cleanedRecentFiles(const QStringList &files, bool dropMissing);

    // Fits w by h into the usable desktop (w, h and the usable size in, extra for frame and
    // bars); the aspect is height / width. True when the size changed.
    static bool fitResolution(int &w, int &h, int usableWidth, int usableHeight, int extraWidth, int extraHeight,
                              double aspect);
    // The size a backplate asks for at the current width; false when the height stays.
    static bool backplateResolution(int currentWidth, int currentHeight, int imageWidth, int imageHeight,
                                    int &newWidth, int &newHeight);
    // The screenshot path for a chosen name (empty: the default one), the stereo rule applied.
    static QString screenshotPath(const QString &baseName, const QString &folder, const QString &chosen,
                                  int number, bool png, bool stereo, QByteArray &format);
    static void checkForUpdates(PContext *hub, bool force, bool automatic);
    // The interface language chosen for a system language when none is configured.
    static QString languageForLocale(QLocale::Language language);
    static int currentUpdateHour(qint64 secondsSinceEpoch);

    // Stand-ins for the import dialog and the import run that tests install; unset, the
    // real dialog and import run.
    struct ImportSteps
    {
        std::function<bool(PImport_parm &parameters)> dialog; // true: the user started the import
        std::function<bool(PImport_parm &parameters)> run;    // true: imported
    };
    static void setImportSteps(ImportSteps steps);
    // Opens the help pages; tests record instead.
    static void setUrlOpener(std::function<bool(const QUrl &url)> opener);
    // Runs one import through the import manager with its progress dialog; false when it did
    // not start or failed. The scene model is rebuilt after every import that started.
    bool import(PImport_parm &parameters);
    // The live link's import into the hub's live-link record.
    bool importLiveLink();
    // True while the scene holds nothing the user loaded or imported.
    bool freshScene = true;
    // While set, imports show no message boxes.
    bool suppressMessages = false;
    // Why the last import that returned false failed, as its box says it (or would).
    QString lastImportError;
    // The program's exit code when its event loop ended without one: a windowless start
    // whose command-line import failed ends with 1.
    int commandLineExitCode = 0;

    // Saves the scene (environment plug-ins' images first); through Save as when it has no
    // name yet. True only when the file was written.
    bool saveFile(bool makeRevision);
    bool saveScene(const QString &path, bool prune, bool makeRevision);
    // The save without the window: revision copy and pruning, the engine's write followed to
    // its end, the preview into the image cache and the plug-ins told. refreshPreview runs
    // first when a revision is made. A failed write keeps the old file and the modified flag,
    // says so in a box and returns false.
    static bool saveSceneFile(PContext *hub, QWidget *parent, const QString &path, bool prune, bool makeRevision,
                              bool notifyPlugins, const std::function<void()> &refreshPreview);
    // Follows the engine while it writes; false when it stopped without finishing (no render
    // thread runs any more).
    static bool showSaveProgress(PContext *hub, QWidget *parent);
    // PNG bytes as the scene's icon ("0" in front, as scene files store it).
    static bool setSceneIcon(PContext *hub, const QByteArray &png);

    // Packages: the scene first, then every image it uses (duplicates dropped), written to a
    // temporary beside the package and renamed over it once complete.
    static void packageFiles(PContext *hub, const QString &sceneFile, QStringList &present, QStringList &missing);
    static bool writePackage(const QString &packagePath, const QStringList &files, QWidget *parent);
    // Extracts a package into targetFolder (keep mode) or, in copy mode, into a new folder
    // below the scenes folder whose files then move to the library folders. The scene file to
    // open, or empty (with a message) when there is none.
    static QString extractPackage(PContext *hub, QWidget *parent, const QString &packagePath, bool copyMode,
                                  const QString &targetFolder);
    static void movePackageFile(PContext *hub, QWidget *parent, const QString &source, const QString &destination,
                                bool &applyToAll, int &choice);

    PAbstractProgressBar *progressDisplay = nullptr;
    QString fileFilter;
    bool noFileGiven = false;
    bool trackWindowPosition = false;
    // Set once the first frame's set-up (resolution, placement, the welcome import) is done.
    bool firstFrameInitialized = false;
    // No geometry of the user's yet: the first window is sized to the screen and centred.
    bool firstStartPlacement = false;
    bool suppressSavePluginEvent = false;
    QString pendingPackage;

    PCentralWidget *centralView() const { return centralView_; }
    PProjectWindow *projectDock() const { return projectWindow; }
    PLibraryWindow *libraryDock() const { return libraryWindow; }
    PTimelineWindow *timelineDock() const { return timelineWindow; }
    QList<QAction *> recentFileActions() const { return recentActions; }
    QToolBar *toolBar() const { return mainToolBar; }
    PRenderDialog *renderDialogIfMade() const { return renderDialog; }
    PVRWizard *vrWizardIfMade() const { return vrWizard; }
    PRealtimeNetworkDialog *realtimeNetworkDialogIfMade() const { return realtimeNetworkDialog; }
    PHotkeyDialog *hotkeyDialogIfMade() const { return hotkeyDialog; }
    QAction *lightSourcesMenuAction() const { return lightSourcesAction; }
    QMenu *fileMenuIfMade() const { return fileMenu; }
    QMenu *modelSetsMenu() const { return modelSetMenu; }
    QAction *currentNextModelSetAction() const { return nextModelSetAction; }
    const QList<QShortcut *> &windowShortcuts() const { return shortcuts; }

    // Menu entries and their duplicate shortcuts: one of each pair is enabled, and the menu bar
    // is shown exactly when the entries are.
    void setMenuActionsEnabled(bool menuShown);
    void insertPluginMenuItems(int menu, int &position, QMenu *target);
    const PCommandLineOptions &commandLine() const { return options; }

signals:
    void reload();

public slots:
    void adjustTitle();
    void setup_file_filter();
    void dockLocationChanged(Qt::DockWidgetArea area);
    void dockTopLevelChanged(bool topLevel);
    void forceDocking();
    void enableDocking();

    void newFile();
    void openFile();
    void openRecentFile();
    void recentFileHovered();
    void start_bip_loader();
    void progressTimer();
    void done_loading_bip();
    void firstFrameInitialization();

    void setResolution(int w, int h, bool fit);
    void setResolution(int w, int h) { setResolution(w, h, false); }
    bool adjust_resolution(uint &w, uint &h, uint &h2, bool fit);
    void changeResolution(PInput::Action action, QSize sz);
    void changeAspectRatio(PInput::Action action);
    void aspectRatioUpdated() {}
    void updateBackplate(const QString &name);
    void takeScreenshot();
    void check_for_updates();
    void check_for_updates_explicit();
    void desktopResized(int screen);

    void aboutDialog();
    void disclaimerDialog();
    void preferenceDialog();

    void menuBarSetup();
    void shortcutSetup();
    void initLanguage();
    void setLanguage(PInput::Action action, const QString &name);
    void importFile(const QString &path);
    void importFile();
    void importWithPlugins();
    // The batch import test ("-test1"): every file of the current folder, "report1.txt".
    int perform_test(int test);
    void saveFile() { saveFile(true); }
    void saveasFile();
    void setIconData();
    void revisionManager();
    void saveBundle();
    void openBundle();
    void openBundle(const QString &path);
    void exportToOBJ();
    void render();
    void createRenderDialog();
    // Opens the turntable wizard on its first page, creating it on first use.
    void vr();
    void realtimeNetworkRendering();
    void hotkeys();
    void stereoscopicSettings();
    void aboutToShowEditMenu();
    void aboutToShowRenderMenu();
    void aboutToShowModelSetMenu();
    void modelSetsAction(QAction *action);
    void nextModelSet();
    void editModelUnit();
    void clearGeometry();
    void addGroundPlane();
    void editLiveLinking(bool checked);
    void editMaterialTemplates();
    void toggleSelectionOutlines();
    void manual();
    void online_manual();
    void quickstart();
    void tutorials();
    void webinars();
    void quicktips();
    void undo();
    void redo();
    void showFullscreen();
    void showPresentationMode();
    void toggleToolbar();
    void toggleSharpShadows();
    void toggleFlattenGround();
    void toggleDetailedIndirectIllumination();
    void showEnvironment();
    void showBackplate();
    void showColorBackground();
    void environmentRotationReset();
    void togglePlayback();
    void toggleLibrary();
    void toggleProject();
    void toggleMaterials();
    void toggleTimeline();
    void editScene();
    void editMaterial();
    void editEnvironment();
    void editCamera();
    void editSettings();
    void nextCamera();
    void showLibraryRenderings();
    void showHeadupDisplay();
    void showCoordinateLegend();
    void showLightSources();
    void showLog();
    void pauseRealtimeRender();
    void togglePerformanceMode();
    void toggle_stereo();
    void loadEnvironment();
    void loadBackplate();
    // Development shortcuts: real-time options one item at a time, reported in the log.
    void enable_motion();
    void toggle_caustics();
    void toggle_interior();
    void increase_indirect_bounces();

    void dragLeave(QDragLeaveEvent *event, const QWidget *view);
    void dragEnter(QDragEnterEvent *event, const QWidget *view);
    void dragMove(QDragMoveEvent *event, const QWidget *view);
    void drop(QDropEvent *event, const QWidget *view);
    void hoverColorMenu(QAction *action);

public:
    bool isAcceptableDrop(const QMimeData *data) const;
    // A colour parameter's name as the colour menu shows it: "diffuse_color" is "Diffuse Color".
    static QString colorParameterTitle(const QString &name);
    // The suffix a dropped file counts by: versioned CAD files (part.prt.3) by their kind.
    static QString dropSuffix(const QString &path);

    int hoverPreviewCount = 0;
    PNode *hoverNode = nullptr;
    PColor dropColor;
    QString dropColorName;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // The "Save changes" prompt; false when the user cancelled (or the save did not complete
    // and cancelling is allowed).
    bool offerToSave(bool mayCancel);
    bool sceneUnsaved() const;
    bool saveSceneAs();
    void saveEnvironmentPluginImages();
    void refreshRecentActions(const QStringList &files);
    void placeWindow();
    static QSize firstStartViewSize(const QSize &available);
    void centreOnScreen();
    void moveFrameTo(QPoint corner);
    QList<QDockWidget *> docksToReopen;
    void keepTitleBarOnScreen(QPoint corner, int checksLeft);
    void requestExit(int code);
    QString dockKey(const QObject *dock) const;
    void storeDockArea(const QObject *dock, int area);
    void allowDockAreas(bool allow);
    // Where a floating dock with no kept geometry first opens: over the view, below the menu
    // bar and the toolbar, on the screen.
    QRect firstFloatingGeometry(const QDockWidget *dock) const;
    void endRealtimeNetworkSession();
    bool queueProcessing() const;
    // A close while the render queue runs: wait for it, stop it, or keep both going.
    void askAboutRunningQueue();
    void queueProcessingFinished();
    static ImportSteps &importSteps();
    bool runImportDialog(PImport_parm &parameters);

    PContext *hub;
    QString programPath;
    PCommandLineOptions options;
    PCentralWidget *centralView_ = nullptr;
    PTimelineWindow *timelineWindow = nullptr;
    PProjectWindow *projectWindow = nullptr;
    PLibraryWindow *libraryWindow = nullptr;
    PLogWindow *logWindow = nullptr;

    PVRWizard *vrWizard = nullptr;
    PRenderDialog *renderDialog = nullptr;
    PRealtimeNetworkDialog *realtimeNetworkDialog = nullptr;
    QWidget *hotkeyHolder = nullptr;
    PHotkeyDialog *hotkeyDialog = nullptr;
    QAction *lightSourcesAction = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *modelSetMenu = nullptr;
    QAction *undoAction = nullptr;
    QAction *liveLinkingAction = nullptr;
    QAction *fullscreenAction = nullptr;
    QAction *presentationAction = nullptr;
    QAction *projectAction = nullptr;
    QAction *headupAction = nullptr;
    QAction *pauseAction = nullptr;
    QAction *screenshotAction = nullptr;
    QAction *renderAction = nullptr;
    QAction *turntableAction = nullptr;
    QAction *animationAction = nullptr;
    QAction *nextModelSetAction = nullptr;
    QAction *showToolbarAction = nullptr;
    QAction *performanceAction = nullptr;
    QAction *selectionOutlinesAction = nullptr;
    QList<QShortcut *> shortcuts;
    // The eleven shortcuts that stand in for menu entries while the menu bar is hidden.
    QList<QPair<QShortcut *, QAction **>> duplicates;
    QDialog *materialTemplateDialog = nullptr;
    void openHelpPage(const QString &path);
    // Where import plug-ins put what they convert: private to this run, kept until it ends.
    std::unique_ptr<QTemporaryDir> pluginImportFolder;
    QByteArray importPathUtf8;
    // The render dialog as the turntable wizard reaches it; null until the dialog exists.
    PVRRenderTarget *vrRenderTarget = nullptr;
    QToolBar *mainToolBar = nullptr;
    QMenu *recentMenu = nullptr;
    QList<QAction *> recentActions;
    QAction *enableDockingAction = nullptr;
    QAction *dockWindowsAction = nullptr;
    QTimer progressTimerObject;
    QTranslator qtTranslator;
    QTranslator appTranslator;
    bool exitRequested = false;
    // Set once the quit has asked what it had to: the close that follows asks nothing.
    bool quitPrepared = false;
    bool signalQuitPending = false;
    // A quit by signal is asking about unsaved work further up the stack.
    bool signalQuitAsking = false;
    // The import the command line asked for failed.
    bool commandLineImportFailed = false;
    // Closes the modal dialogs, message boxes and menus that are open as their Escape
    // would (the import's progress dialog closes itself); true when there were any.
    bool closeOpenDialogs();
    // Ends a start without a visible window once its work is done, with this exit code.
    void quitUnattended(int code);
    // The user chose to quit once the render queue has returned; "Quit Prismel?" was
    // answered by that choice.
    bool quitAfterQueue = false;
    bool queueQuestionOpen = false;
    // The window manager's close, which the queue's window-modal progress would swallow.
    std::unique_ptr<class PBlockedCloseFilter> blockedCloseFilter;
    // The drag and drop of files, textures and colours on the view.
    void undoHoverPreview(bool sync);
    void pushHoverStep();
    void textureDrop(const QString &path, QPoint pixel, QPoint globalPosition);
};

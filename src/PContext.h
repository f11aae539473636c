// The application hub: one instance, made on first use, that owns the controllers every
// subsystem reaches through it (render context, configuration, action bus, log, plug-ins,
// timeline, real-time view, selection, cameras, undo, scene model, import, libraries).
// A Qt child of the main window; lives and is used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class PCameraContext;
class PColorLibrary;
class PColorManagement;
class PConfigurationContext;
class PImageLibrary;
class PImport_parm;
class PInputContext;
class PLogContext;
class PMainWindow;
class PMaterialLibrary;
class PMaterialTemplateManager;
class PMoveTool;
class PPixmapCache;
class PPluginContext;
class PQueryServer;
class PRealtimeContext;
class PRenderContext;
class PSceneModel;
class PSelection;
class PTimelineContext;
class PUndo;
class orvImport_manager;
class orvMaterial_manager;
class orvRT_api;

struct PLanguageEntry
{
    QString key;                // stored in the configuration
    QString englishName;        // shown in the preferences
    QString programTranslation; // in ":/language/"; empty: no translator
    QString qtTranslation;      // in ":/language/"; empty: no translator
    QString nativeName;         // hexadecimal text of the UTF-8 bytes
};

class PContext : public QObject
{
    Q_OBJECT
public:
    // Creates the hub on the first call. While the hub is being constructed this returns
    // null: sub-contexts get the hub as a constructor argument instead.
    static PContext *instance();
    // The hub when one exists, never creating it: for code that also runs without the
    // program around it (the windowless render, engine-side drivers).
    static PContext *existingInstance();
    ~PContext() override;

    // Resets the per-scene state (sceneState, the material ids), then emits newScene().
    void emitNewScene();
    void setFileName(const QString &name);
    void requestTimelineWindow();
    void restartFrameTimer(int intervalMs, bool tickNow);
    void buildLanguageTable();
    void createLibraries();
    void createMaterialManager(orvRT_api *generalApi);

    PRenderContext *renderContext = nullptr;
    PConfigurationContext *configuration = nullptr;
    PInputContext *inputContext = nullptr;
    PTimelineContext *timelineContext = nullptr;
    PRealtimeContext *realtimeContext = nullptr;
    PPluginContext *pluginContext = nullptr;
    PLogContext *logContext = nullptr;
    PSelection *selection = nullptr;
    PCameraContext *cameraContext = nullptr;
    PMoveTool *moveTool = nullptr;
    PImport_parm *importParameters = nullptr;
    PImport_parm *liveLinkParameters = nullptr; // the live link's import record
    PMaterialTemplateManager *materialTemplateManager = nullptr;
    PColorManagement *colorManagement = nullptr;
    PUndo *undo = nullptr;
    PImageLibrary *environmentLibrary = nullptr;
    PImageLibrary *backplateLibrary = nullptr;
    PImageLibrary *textureLibrary = nullptr;
    PImageLibrary *renderingLibrary = nullptr;
    PColorLibrary *colorLibrary = nullptr;
    PMaterialLibrary *materialLibrary = nullptr;
    PPixmapCache *pixmapCache = nullptr;
    PQueryServer *queryServer = nullptr;
    QString fileName;
    bool verbose = true;
    bool noFile = false;
    int sceneState = 0;
    QString environmentFilter;
    QString imageFilter;
    QString renderingFilter;
    QString importFilter;
    orvMaterial_manager *materialManager = nullptr;
    PSceneModel *sceneModel = nullptr;
    orvImport_manager *importManager = nullptr;
    int availableWidth = 0;
    int availableHeight = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    QVector<PLanguageEntry> languages;

    // ---- Shared state of the windows: plain fields that the subsystems read and write as
    // common state. Declared here once; where the subsystems name a field differently, the
    // other names are given beside it.
    PMainWindow *mainWindow = nullptr; // the main window stores itself here

    // Scene and file
    bool pendingSceneName = false;     // adopt-imported-file: the next ".bip" import names the scene
    bool loading = false;
    bool reloading = false;
    bool sceneOpening = false;         // importRunning: a scene is being opened or imported
    bool sceneBusy = false;            // opening a scene, rendering preview frames, ending a
                                       // network session: the view draws nothing
    bool quitting = false;             // set once quitting is confirmed; never cleared
    float animationTime = 0.0f;        // seconds, from the loaded scene's render settings
    int frameCounter = 0;              // frames the view fetched (displayed-frame counter)

    // Resolution and aspect
    bool keepAspectRatio = true;
    bool lockResolution = false;
    bool fixedResolution = false;
    double aspectRatio = 1.0;          // height / width of the real-time image

    // Window modes; at most one of the two is set
    bool fullScreen = false;
    bool presentationMode = false;

    // Display
    float screenScale = 1.0f;          // screen-grab scale for the eye dropper and plug-ins
    bool floatDisplay = false;         // the view presents float frames
    bool showGroundGrid = false;
    bool showPivots = false;
    int guideMode = 0;                 // gridOverlay: 0 none, 1 quarters, 2 thirds, else halves
    bool sceneSelection = false;       // scenePageVisible: the project window's Scene page is shown
    bool selectionDisplayRequested = false; // outlineSelection: highlight the selection
    bool elementPicking = false;       // the element selection dialog is open
    bool turntablePreview = false;     // the turntable wizard's frames page is shown

    // Drags and dialogs
    bool dragInProgress = false;       // the camera context or the move tool drags
    bool dropInProgress = false;       // drag-preview: a dragged item is previewed on the scene
    bool fileDialogOpen = false;       // a modal file dialog is open: drags on the view are refused
    bool environmentDragHover = false;
    bool backplateDragHover = false;

    // Materials
    int selectedMaterial = -1;         // engine material id; cleared by emitNewScene
    int copiedMaterialId = -1;         // "Copy Material"; cleared by emitNewScene: ids are per scene

    // Status line and printing
    QString statusText;
    int statusTextDuration = 4000;     // milliseconds
    int printUnit = 0;                 // 0 inch, 1 centimetre; not saved

signals:
    void sceneUpdated();
    // The scene model is about to delete its nodes: whoever holds one lets go of it now.
    void sceneNodesReleased();
    void newScene();
    void openTimelineWindow();
    void filenameUpdated();

private:
    PContext();
};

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

signals:
    void sceneUpdated();
    void newScene();
    void openTimelineWindow();
    void filenameUpdated();

private:
    PContext();
};

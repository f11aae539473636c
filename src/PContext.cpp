/*
 * Builds, publishes and tears down the process-wide hub that holds the program's subsystems. The
 * first instance() call runs the constructor, which creates the contexts, configuration, import
 * objects and scene model, and hooks the render context's apiShutdown signal so that what depends
 * on the render API ends in time. Two groups arrive later by separate calls: createLibraries()
 * turns the configured folder lists into libraries, and createMaterialManager() waits for a render
 * API. The destructor frees most members in a fixed order, nulling each pointer as it goes, and
 * hands six others to a list that keeps them reachable.
 */
#include "PContext.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "import/PImport_parm.h"
#include "import/PQueryServer.h"
#include "import/orvImport_manager.h"
#include "library/PColorLibrary.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "material_manager.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "plugins/PPluginContext.h"
#include "realtime/PColorManagement.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "timeline/PTimelineContext.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>

#include <new>

namespace {
PContext *theHub = nullptr;

// The members a hub keeps past its own end (receivers may reach them until the process
// ends), held from here so they stay owned by the process rather than lost.
struct KeptMembers {
    // The size must match the list of members in ~PContext(). The pointers are untyped because
    // nothing is ever deleted through them.
    void *members[6];
    KeptMembers *next;
};
KeptMembers *keptPastHubs = nullptr;
bool hubBeingCreated = false;

// Scope guard for the flag: the destructor clears it even when building the hub throws, so a later
// instance() call can try again.
struct HubCreation
{
    HubCreation() { hubBeingCreated = true; }
    ~HubCreation() { hubBeingCreated = false; }
};

// A path that names a plain file counts as missing; a link to a directory counts as a folder.
bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Library roots from configured entries: existing folders only, default entries in front.
QList<PLibraryFolder *> rootFoldersOf(const QList<LibraryFolderEntry> &entries)
{
    // Non-default entries keep their configured order, while several defaults end up reversed,
    // because each is put in front of the last. For example A, B (default), C, D (default) becomes
    // D, B, A, C.
    QList<PLibraryFolder *> folders;
    for (const LibraryFolderEntry &entry : entries) {
        if (!folderExists(entry.path))
            continue;
        auto *folder = new PLibraryFolder(entry.path, entry.readOnly, !entry.isDefault);
        if (entry.isDefault)
            folders.prepend(folder);
        else
            folders.append(folder);
    }
    return folders;
}
} // namespace

// theHub is set only after the constructor has returned. A subsystem that calls this while the hub
// is being built therefore gets null instead of starting a second, endlessly nested hub. After a
// hub has been destroyed, the next call builds a new one.
PContext *PContext::instance()
{
    if (!theHub && !hubBeingCreated) {
        HubCreation creating;
        theHub = new PContext;
    }
    return theHub;
}

// Never creates a hub: the result is null before the first instance() call finishes and again
// after the hub is gone. It suits code that may run during shutdown and must not bring a hub back
// to life.
PContext *PContext::existingInstance()
{
    return theHub;
}

PContext::PContext() : QObject(nullptr)
{
    inputContext = new PInputContext(this);
    logContext = new PLogContext(this);
    configuration = new PConfigurationContext(4);
    renderContext = new PRenderContext(this);
    // The material manager frees its parameter snapshots through the general render API: it
    // goes before the API, whoever shuts the API down. A loaded scene makes a new one.
    connect(renderContext, &PRenderContext::apiShutdown, this, [this] {
        delete materialManager;
        // The destructor deletes this pointer too, and the signal may come more than once; without
        // the reset either would free the manager twice.
        materialManager = nullptr;
    });
    timelineContext = new PTimelineContext(this);
    realtimeContext = new PRealtimeContext(this);
    pluginContext = new PPluginContext(this);

    importParameters = new PImport_parm;
    importParameters->setDefaults();
    // Set after setDefaults(), so the defaults cannot overwrite it.
    importParameters->add_to_scene = true;
    liveLinkParameters = new PImport_parm;

    selection = new PSelection(this);
    cameraContext = new PCameraContext(this);
    moveTool = new PMoveTool(this);

    colorManagement = new PColorManagement;
    // Needs the configuration created above. The UTF-8 buffer is a temporary that lives only until
    // this statement ends, so the pointer is valid just for the duration of the call.
    colorManagement->loadProfile(configuration->icc_color_profile.toUtf8().constData());

    queryServer = new PQueryServer;
    // A preview that renders for a plug-in ends before the engine it renders with.
    QObject::connect(renderContext, &PRenderContext::apiShutdown, queryServer, &PQueryServer::finishPreview);
    importManager = new orvImport_manager(this);

    environmentFilter = QStringLiteral("*.hdr;*.hdz;*.exr;*.dds");
    imageFilter = QStringLiteral(
        "*.jpg;*.jpeg;*.tif;*.tiff;*.dds;*.bmp;*.png;*.gif;*.dds;*.hdr;*.hdz;*.exr;*.tga;*.ppm;");
    renderingFilter = QStringLiteral("*.jpg;*.jpeg;*.tif;*.tiff;*.png;*.exr");
    importFilter = QStringLiteral(
        "*.bip;*.obj;*.skp;*.3ds;*.fbx;*.sldprt;*.sldasm;*.igs;*.iges;*.3dm;*.stp;*.step;*.asm.*;"
        "*.prt.*;*.asm;*.dwg;*.dxf;*.par;*.model;*.dlv;*.session;*.cgr;*.catpart;*.catproduct;"
        "*.catdrawing;*.ipt;*.iam;*.wire;*.psm;*.ma;*.mb;*.jt;*.x_t;*.dae;*.3dxml;*.stl;*.abc;*.sat");

    pixmapCache = new PPixmapCache;
    undo = new PUndo(this);

    fileName = QStringLiteral("startup.bip");
    verbose = true;

    sceneModel = new PSceneModel(this);

    // Without a screen the four size fields are left as they were. QRect::right() and bottom()
    // name the last pixel inside, hence the + 1: left 0 and right 1919 give a width of 1920.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QRect whole = screen->geometry();
        availableWidth = available.right() - available.left() + 1;
        availableHeight = available.bottom() - available.top() + 1;
        screenWidth = whole.right() - whole.left() + 1;
        screenHeight = whole.bottom() - whole.top() + 1;
    }

    buildLanguageTable();
}

// The order matters: the query server stops first, since its preview uses the render engine, and
// the material manager goes before the render context for the reason given in the constructor. If
// deleting the render context emits apiShutdown, the handler finds a null manager and does
// nothing. Until the last lines instance() still returns this hub, so code reached from these
// deletes sees null for members already freed.
PContext::~PContext()
{
    if (queryServer)
        queryServer->stop();
    delete queryServer;
    queryServer = nullptr;
    delete pixmapCache;
    pixmapCache = nullptr;
    delete materialManager;
    materialManager = nullptr;
    delete sceneModel;
    sceneModel = nullptr;
    delete importManager;
    importManager = nullptr;
    delete renderContext;
    renderContext = nullptr;
    delete environmentLibrary;
    environmentLibrary = nullptr;
    delete backplateLibrary;
    backplateLibrary = nullptr;
    delete textureLibrary;
    textureLibrary = nullptr;
    delete renderingLibrary;
    renderingLibrary = nullptr;
    delete colorLibrary;
    colorLibrary = nullptr;
    delete selection;
    selection = nullptr;
    delete materialTemplateManager;
    materialTemplateManager = nullptr;
    delete importParameters;
    importParameters = nullptr;
    delete liveLinkParameters;
    liveLinkParameters = nullptr;
    delete undo;
    undo = nullptr;
    delete colorManagement;
    colorManagement = nullptr;
    delete pluginContext;
    pluginContext = nullptr;
    delete configuration;
    configuration = nullptr;
    delete logContext;
    logContext = nullptr;
    languages.clear();

    // The action bus, timeline, real-time and camera contexts, move tool and material
    // library stay: receivers still hold on to them until the process ends.
    if (auto *kept = new (std::nothrow) KeptMembers{
            {inputContext, timelineContext, realtimeContext, cameraContext, moveTool, materialLibrary},
            keptPastHubs})
        keptPastHubs = kept;
    // Cleared last, and only by the hub that instance() published.
    if (theHub == this)
        theHub = nullptr;
}

// The ids are reset before the signal goes out, so receivers never see a selection or copied
// material from the previous scene; -1 stands for none.
void PContext::emitNewScene()
{
    sceneState = 0;
    // A material id names a material of the scene it was copied from.
    copiedMaterialId = -1;
    selectedMaterial = -1;
    emit newScene();
}

void PContext::setFileName(const QString &name)
{
    fileName = name;
    emit filenameUpdated();
}

void PContext::requestTimelineWindow()
{
    emit openTimelineWindow();
}

void PContext::restartFrameTimer(int intervalMs, bool tickNow)
{
    renderContext->restartFrameTimer(intervalMs, tickNow);
}

// Overwrites the pointer without freeing an earlier manager, so that one must already be gone, as
// it is after apiShutdown. A template manager is optional here: if createLibraries() has not run
// yet, no API is passed on to it.
void PContext::createMaterialManager(orvRT_api *generalApi)
{
    materialManager = new orvMaterial_manager(this, generalApi);
    if (materialTemplateManager)
        materialTemplateManager->renderApi = generalApi;
}

void PContext::buildLanguageTable()
{
    languages = {
        {"chinese", "Chinese", "prismel_cn.qm", "qt_cn.qm", "e4b8ade69687"},
        {"czech", "Czech", "prismel_cz.qm", "qt_cz.qm", "c48c65c5a174696e61"},
        {"english", "English", "", "", ""},
        {"french", "French", "prismel_fr.qm", "qt_fr.qm", "4672616ec3a7616973"},
        {"german", "German", "prismel_de.qm", "qt_de.qm", "44657574736368"},
        {"italian", "Italian", "prismel_it.qm", "qt_it.qm", "4974616c69616e6f"},
        {"japanese", "Japanese", "prismel_jp.qm", "qt_jp.qm", "e697a5e69cace8aa9e"},
        {"korean", "Korean", "prismel_kp.qm", "qt_kp.qm", "ed959ceab5adec96b4"},
        {"polish", "Polish", "prismel_pl.qm", "qt_pl.qm", "506f6c736b69"},
        {"spanish", "Spanish", "prismel_es.qm", "qt_es.qm", "45737061c3b16f6c"},
        {"traditional_chinese", "Traditional Chinese", "prismel_tc.qm", "qt_tc.qm", ""},
    };
}

// Reads the folder lists once, so later changes to the configuration do not reach the libraries
// through this method. It is meant to run once per hub, because the library pointers are
// overwritten without freeing what they held. With no resources folder set, the image caches go
// under the current directory.
void PContext::createLibraries()
{
    const QDir resources(configuration->resources_folder.isEmpty() ? QStringLiteral(".")
                                                                   : configuration->resources_folder);

    environmentLibrary = new PImageLibrary(rootFoldersOf(configuration->environment_folders), QSize(256, 128),
                                           resources.filePath("hdri_image_cache"), environmentFilter);
    backplateLibrary = new PImageLibrary(rootFoldersOf(configuration->backplate_folders), QSize(170, 128),
                                         resources.filePath("backplate_image_cache"), imageFilter);
    textureLibrary = new PImageLibrary(rootFoldersOf(configuration->texture_folders), QSize(128, 128),
                                       resources.filePath("texture_image_cache"), imageFilter);
    // The single root is the screenshot folder, passed on without the existence check that the
    // configured lists go through.
    renderingLibrary = new PImageLibrary({new PLibraryFolder(configuration->screenshot, nullptr)},
                                         QSize(128, 128), resources.filePath("rendering_image_cache"),
                                         renderingFilter);
    materialLibrary = new PMaterialLibrary(rootFoldersOf(configuration->material_folders),
                                           QStringLiteral("*.mtl *.bip"));

    // Each folder once, however often it is configured, and the default if any entry of it is.
    QList<LibraryFolderEntry> colorFolders;
    // The marks are gathered in a pass of their own because a folder may be listed twice with only
    // the later entry marked default. Entries count as the same folder when canonicalFolder()
    // gives the same string for both.
    QSet<QString> colorDefaults, colorSeen;
    for (const LibraryFolderEntry &entry : configuration->color_folders)
        if (entry.isDefault)
            colorDefaults.insert(canonicalFolder(entry.path));
    for (const LibraryFolderEntry &entry : configuration->color_folders) {
        const QString canonical = canonicalFolder(entry.path);
        if (!folderExists(entry.path) || colorSeen.contains(canonical))
            continue;
        colorSeen.insert(canonical);
        // The first existing entry of a folder supplies its path and read-only flag; later
        // duplicates are skipped. Prepending reverses the configured order, so A, B, C arrives as
        // C, B, A.
        colorFolders.prepend(LibraryFolderEntry{entry.path, entry.readOnly, !colorDefaults.contains(canonical)});
    }
    colorLibrary = new PColorLibrary(colorFolders);

    // Same filtering and ordering as rootFoldersOf(), but the result stays a list of plain
    // entries; duplicates are kept.
    QList<LibraryFolderEntry> templateFolders;
    for (const LibraryFolderEntry &entry : configuration->material_template_folders) {
        if (!folderExists(entry.path))
            continue;
        const LibraryFolderEntry record{entry.path, entry.readOnly, entry.isDefault};
        if (entry.isDefault)
            templateFolders.prepend(record);
        else
            templateFolders.append(record);
    }
    materialTemplateManager = new PMaterialTemplateManager(templateFolders);
}

// What the program shares with plug-in libraries: the plug-in object a library's
// "createPlugin" returns, its environment-editing form, and the records plug-ins hand back.
// Plug-ins derive from these classes; the order of every virtual operation is part of the
// binary contract, so new operations go at the end only.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>

class QAction;

// Plug-in kinds; bit values so that callers can ask for several at once.
enum PPluginType : int {
    PPluginTypeGeneric = 1,
    PPluginTypeEnvironment = 2,
    PPluginTypeDataIntegration = 4,
    PPluginTypeCameraInputDevice = 8,
};

enum PPluginCapability : int {
    SettingsDialog = 1,
    EditHdrImage = 2,
    AddHighlight = 4,
    ProgramMenuItem = 8,
    RenderingMenuItem = 16,
    CameraProxy = 32,
    ImportUri = 64,
    PostSceneSave = 128,
    PostPackageSave = 256,
};

enum PPluginFlag : int {
    StartupOnly = 1,
    HasWindow = 4,
    ReloadOnSceneOpen = 8,
};

// The kind numbers of PPluginInterface::setData (host to plug-in) and getData (plug-in to
// host). The pointer's target type is given beside each kind.
namespace PPluginDataKind {
enum : int {
    Language = 2,               // set: QString
    Settings = 3,               // set and get: QByteArray
    SettingsDialogWidget = 5,   // get: QDialog *
    ProgramMenuEntry = 6,       // get: PPluginMenuItem *
    RenderingMenuEntry = 7,     // get: PPluginMenuItem *
    CameraProxyObject = 8,      // get: PPluginCameraProxy *
    UriImporter = 9,            // get: PPluginUriImporter *
    EnvironmentGamma = 256,     // set: float
    EnvironmentBrightness = 257,// set: float
    RealtimeGamma = 258,        // set: float
    RealtimeBrightness = 259,   // set: float
    EnvironmentFile = 260,      // set: QString, native separators
    NewEnvironmentFile = 261,   // set: QString, native separators
    ParentWidget = 265,         // set: QWidget *
    NewHighlight = 0x110,       // set: float[3], a direction
    MoveHighlight = 0x111,      // set: float[3], a direction
    HubValue = 274,             // set: float *
};
}

// Events the host sends through PPluginInterface::pluginEvent. The sender owns the record
// and its data; both are valid only during the call.
class PPluginEvent
{
public:
    enum : int { LibraryItemsChosen = 0, SceneSaved = 1, PackageSaved = 2 };

    PPluginEvent(int type, void *data) : type(type), data(data) {}
    virtual ~PPluginEvent() = default;

    int type;
    // LibraryItemsChosen: QStringList of file paths; SceneSaved: QString;
    // PackageSaved: QStringList {package file, scene file}.
    void *data;
};

// A menu entry a plug-in offers (getData kinds 6 and 7).
class PPluginMenuItem
{
public:
    virtual ~PPluginMenuItem() = default;
    virtual int menu() = 0;        // 1: the main window's File menu
    virtual int anyPosition() = 0; // non-zero: fits at every insertion point
    virtual int position() = 0;    // count of entries already in the menu
    virtual int separators() = 0;  // bit 1: before the item, bit 2: after it
    virtual int actionKind() = 0;
    virtual QAction *action() = 0;
    virtual bool keptByPlugin() = 0; // false: the host deletes the record after use
};

// Imports a model given by a URI (getData kind 9).
class PPluginUriImporter
{
public:
    virtual ~PPluginUriImporter() = default;
    virtual bool import(const QString &uri, const QString &temporaryFolder, QString *importedFile) = 0;
};

class PPluginInterface : public QObject
{
    Q_OBJECT
public:
    explicit PPluginInterface(QObject *parent = nullptr) : QObject(parent) {}

    virtual QString id() = 0;
    virtual QString name() = 0;
    virtual QString description() = 0;
    virtual bool isActive() = 0;
    virtual int type() = 0;
    virtual int capabilities() = 0;
    virtual int flags() = 0;
    virtual void setData(int kind, void *value) = 0;
    virtual void getData(int kind, void *answer) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void autoloadDisabled() = 0;
    virtual void autoloadEnabled() = 0;
    virtual void pluginEvent(PPluginEvent *event) = 0;
    // Never called by the host; they hold their places in the table for plug-ins that use them.
    virtual void reservedOperation1() {}
    virtual void reservedOperation2() {}

signals:
    void windowClosed();
};

// The object of an Environment plug-in: edits the environment image.
class PHDRPluginInterface : public PPluginInterface
{
    Q_OBJECT
public:
    explicit PHDRPluginInterface(QObject *parent = nullptr) : PPluginInterface(parent) {}

    virtual void stopEditing() = 0;
    // True with a non-empty name: the edited image is in that file.
    virtual bool saveImage(QString *fileName) = 0;
    virtual void loadImage(QString fileName) = 0;

signals:
    // width x height RGB float triples; with deleteAfter the host frees data with delete[].
    void onUpdate(int width, int height, float *data, bool deleteAfter);
    void onUpdate(int width, int height, float *data);
    void onFileUpdate(QString file);
    void onUnload();
    void enableHighlightMode();
};

// A camera-input plug-in's handle on the camera (getData kind 8).
class PPluginCameraProxy : public QObject
{
    Q_OBJECT
public:
    explicit PPluginCameraProxy(QObject *parent = nullptr) : QObject(parent) {}

public slots:
    // The host reports every camera change here.
    virtual void absoluteViewChanged(float posX, float posY, float posZ, float dirX, float dirY,
                                     float dirZ, float upX, float upY, float upZ) = 0;

signals:
    void rotationTranslation(float rotX, float rotY, float rotZ, float transX, float transY, float transZ);
    void absoluteView(float posX, float posY, float posZ, float dirX, float dirY, float dirZ,
                      float upX, float upY, float upZ);
    void reset();
};

// The description a library's "info" returns without creating anything. The library owns
// it and returns the same record every time. Strings are Qt string handles, so on this
// 64-bit build each takes sizeof(QString) bytes and the integers follow the three of them.
struct PPluginInfo
{
    QString id;
    QString name;
    QString description;
    qint32 capabilities;
    qint32 type;
    qint32 flags;
};
static_assert(offsetof(PPluginInfo, capabilities) == 3 * sizeof(QString));
static_assert(offsetof(PPluginInfo, flags) == 3 * sizeof(QString) + 8);

// The three plain exports of a plug-in library.
extern "C" {
using PPluginVersionFunction = int (*)();
using PPluginCreateFunction = PPluginInterface *(*)();
using PPluginInfoFunction = PPluginInfo *(*)();
}

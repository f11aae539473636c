// The user interface's owner of the render engine: the general render API and the one for
// material previews, their start-up and shutdown, scene loading through the loader thread,
// the start-up error messages, the network session swap, the real-time setting operations
// with their undo records, and the frame timer that tells the real-time view when to fetch
// a new frame. The hub owns it; everything reaches it as PContext::renderContext.
#pragma once

#include "vr/PVRSettings.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class PBipLoaderThread;
class PContext;
class QTimer;
class TolvoMessages;
class orvRT_api;
class orvRT_local_api;
struct orvRT_init_args;
struct orvRT_render_job;
struct orvRT_settings;

class PRenderContext : public QObject
{
    Q_OBJECT
public:
    explicit PRenderContext(PContext *hub);
    ~PRenderContext() override;

    void setProgramPath(const QString &path);
    QString getProgramPath() const { return programPath; }
    // 0 lets the engine choose.
    void setThreads(int count) { threads = count; }
    int getThreads() const { return threads; }
    // The thread count of every render this process starts: the command line's, else the
    // Preferences'; 0 lets the engine choose.
    int renderThreadCount() const;

    // ---- life cycle
    // Creates and initialises the general render API; false when that failed (loadStatus
    // says why, and no general API is left behind). Real-time rendering begins with the
    // first loadScene.
    bool initGeneralApi();
    // True from a successful initGeneralApi until shutdownApi (also called isInitialized).
    bool apiReady() const { return generalApiReady; }
    bool initMaterialsApi();
    void shutdownApi();
    void reportStartupError(int status);
    void loadScene(const QString &fileName);
    bool waitForSceneLoader();
    const PBipLoaderThread *sceneLoader() const { return loaderThread; }
    bool renderSettings();
    // The local general API, also while a network session has swapped generalApi.
    orvRT_api *localApi();

    // The environments that come with the program (the start-up scene names one).
    static QString shippedEnvironmentFolderOf(const QString &programFolder);

    // Seams for tests and for the windowless tools: how the render API objects are made,
    // how a start-up error is shown and how the process ends after a fatal one.
    void setApiFactory(std::function<orvRT_local_api *()> factory) { apiFactory = std::move(factory); }
    void setStartupErrorHandlers(std::function<void(const QString &title, const QString &text)> show,
                                 std::function<void(int exitCode)> quit);

    // ---- environment and backplate
    bool loadEnvironment(const QString &path, bool reload);
    float environmentBrightness();
    void setEnvironmentBrightness(float value);
    void setEnvironmentVisible(bool visible);
    float environmentRotation();
    void setEnvironmentRotation(float degrees, bool preview, bool announce);
    // Back to 0 degrees as one undo step, announced like any rotation.
    void resetEnvironmentRotation();
    // Inverts the detailed indirect illumination of the real-time render as one undo step.
    void toggleDetailedIndirectIllumination();
    void emitEnvironmentSettingsUpdated();
    bool loadBackplate(const QString &path);
    void setBackplateVisible(bool visible);

    // ---- real-time settings
    void realtimeImageIntensity(float &gamma, float &brightness);
    // Hands the view's display gamma to the colour widgets when it differs from theirs: an
    // import, a camera with its own environment, an undo or a plug-in may change it in the
    // engine without a word to them. Called on every frame tick of a loaded scene.
    void followDisplayGamma();
    void setRealtimeImageIntensity(float gamma, float brightness);
    bool sharpShadows();
    void setSharpShadows(bool on);
    bool flattenGround();
    void setFlattenGround(bool on);
    void setFastUpdates(bool on);
    void setPerformanceMode(bool on);
    void resetPerformanceFlags();
    void toggleStereo();
    void setStereo(bool on, float eyeDistance);
    void setResolution(int width, int height);
    // From now until the user's first key, click, wheel step or drop, whatever reaches the
    // engine is the program's own work (the new scene's camera, its first frames, the placing
    // of its windows and the window manager's late answers to it): at that first input the
    // scene is marked unchanged again. Called when a loaded scene is marked unchanged.
    void settleView();
    bool viewSettling() const { return settling; }
    // While settling: the scene carries no change but the program's own (nothing marked it
    // changed outright, as an import through the live link does).
    bool settledUnchanged() const;
    void setPaused(bool paused);
    void resetFirstFrame();
    void setApiChanged(bool flag) { apiChanged = flag; }
    // Which frames the view consumes. Float frames switch the render layer's 8-bit output
    // off (also for each scene loaded later), byte frames switch it back on.
    void setFloatFrames(bool on);

    // ---- announcements made on behalf of the pages
    void updateDisplay();
    void emitCausticsChanged(bool on);
    void emitRegionRendering(bool enable, const QRect &rect);
    void emitRealtimeRegionChanged(const QRect &rect);
    void emitRayBounceUpdated(int value);
    void emitShadowQualityUpdated(float value);

    // The next tick comes after intervalMs and the back-off starts again from there.
    void restartFrameTimer(int intervalMs, bool tickNow);
    const QTimer *frameTimerObject() const { return frameTimer; }

    orvRT_api *generalApi = nullptr;
    orvRT_api *materialsApi = nullptr;
    orvRT_init_args *initArgs = nullptr;
    orvRT_init_args *materialsInitArgs = nullptr;
    orvRT_render_job *renderJob = nullptr;
    int loadStatus = 0;
    PVRSettings turntableSettings;
    int threads = 0;
    bool reportErrors = true;
    bool rendering = false;
    bool paused = false;
    bool firstFrameSignalled = false;
    bool sceneLoaded = false;
    // The view presents float frames: a loaded scene renders float output only. Written
    // through setFloatFrames.
    bool floatFrames = false;
    bool resolutionReady = false;
    bool stereo = false;
    bool performanceMode = false;
    // What the performance mode swaps in: initially 2 bounces and every option off.
    bool savedGroundShadows = false;
    bool savedGroundReflections = false;
    bool savedSharpShadows = false;
    bool savedDetailedIndirect = false;
    bool savedGroundIndirect = false;
    bool savedFocusedCaustics = false;
    int savedRayBounces = 2;
    int width = 0;
    int height = 0;
    bool apiChanged = false;
    bool fastUpdates = false;
    orvRT_api *savedLocalApi = nullptr;
    orvRT_api *networkApi = nullptr;
    bool savedPaused = false;
    bool networkSessionActive = false;

signals:
    void rtApiChanged();
    void check_for_new_frame(int timer_interval);
    void update_display();
    void activateWindow();
    void backplateChanged(QString name);
    void backplateVisibilityChanged(bool visible);
    void performanceModeChanged(bool on);
    void environmentImageChanged(QString name);
    void environmentImageBrightnessChanged(float val);
    void environmentImageVisibilityChanged(bool visible);
    void environmentRotationUpdated(float val);
    void environmentSettingsUpdated();
    void realtimeImageIntensityChanged(float gamma, float brightness);
    void sharpShadowsChanged(bool val);
    void flattenGroundChanged(bool val);
    void detailedIndirectIlluminationChanged(bool val);
    void causticsChanged(bool val);
    void apiInitialized();
    void apiShutdown();
    void firstFrameRendered();
    void renderPaused();
    void rayBounceUpdated(int value, bool use_in_render_dialog);
    void shadowQualityUpdated(float value);
    void regionRendering(bool enable, QRect rect);
    void realtimeRegionChanged(QRect rect);
    void globalIlluminationChanged(bool enable);

public slots:
    void onNetworkRTSessionStarted(orvRT_api *network_api);
    void onNetworkRTSessionEnded();

private slots:
    void onNewFrameTimeout();
    void bip_loader_finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool settling = false;
    // The engine's count of outright marks and clears when settling began (or the last clear
    // of the program's own); -1 where the engine keeps no count (a network session).
    long long settleMarks = -1;
    long long modifiedMarks() const;
    orvRT_local_api *createApi();
    void destroyGeneralApi();
    // Zero-fills the record and reads what mask and item select; false when the engine
    // could not say (the caller then changes nothing).
    bool readSettings(orvRT_settings &settings, int mask, int item = 0);
    void recordSettings(const orvRT_settings &before, int mask);
    void writeStereo();
    void writeEyeDistance(float distance);
    QString shippedEnvironmentFolder() const;
    QString materialEnvironmentPath();

    PContext *hub;
    TolvoMessages *messageSink = nullptr;
    QTimer *frameTimer = nullptr;
    PBipLoaderThread *loaderThread = nullptr;
    QString programPath;
    QByteArray sceneFileUtf8;
    QByteArray programPathUtf8;
    QByteArray materialsProgramPathUtf8;
    QByteArray versionText;
    // The objects behind generalApi (outside a network session) and materialsApi.
    orvRT_local_api *ownedGeneralApi = nullptr;
    bool generalApiReady = false;
    orvRT_local_api *ownedMaterialsApi = nullptr;
    std::function<orvRT_local_api *()> apiFactory;
    std::function<void(const QString &, const QString &)> showStartupError;
    std::function<void(int)> quitAfterStartupError;
};

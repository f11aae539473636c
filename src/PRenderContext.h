// The user interface's owner of the render engine: the render API objects, their start-up
// and the frame timer that tells the real-time view when to fetch a new frame. The hub owns
// it; everything reaches it as PContext::renderContext.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class PContext;
class QTimer;
class orvRT_api;

class PRenderContext : public QObject
{
    Q_OBJECT
public:
    explicit PRenderContext(PContext *hub);
    ~PRenderContext() override;

    void setProgramPath(const QString &path) { programPath = path; }
    QString getProgramPath() const { return programPath; }
    // 0 lets the engine choose.
    void setThreads(int count) { threads = count; }
    int getThreads() const { return threads; }

    // Creates and starts the general render API; false when that failed (loadStatus says why).
    bool initGeneralApi();

    // The next tick comes after intervalMs and the back-off starts again from there.
    void restartFrameTimer(int intervalMs, bool tickNow);
    void toggleStereo();

    orvRT_api *generalApi = nullptr;
    orvRT_api *materialsApi = nullptr;
    int loadStatus = 0;
    bool reportErrors = true;
    bool rendering = false;
    bool stereo = false;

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

private slots:
    void onNewFrameTimeout();

private:
    PContext *hub;
    QTimer *frameTimer;
    QString programPath;
    int threads = 0;
};

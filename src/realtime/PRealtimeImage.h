// The real-time image: fetches the newest frame of the real-time ray tracer on each tick of
// the frame timer and draws it inside the real-time scene's GL painting, as 8-bit pixels
// through the display colour management or as floats through the frame presenter. Also
// grabs the view for screenshots. Owned by PRealtimeScene; GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPinchGesture>
#include <QPointer>
#include <QSize>

#include "plugins/PPluginInterface.h"

class PContext;
class PFramePresenter;
class PNode;
class PRealtimeContext;
class QByteArray;
class QMimeData;
class QPanGesture;
class QWidget;
class orvRT_api;
class space_navigator_device;

class PRealtimeImage : public QObject
{
    Q_OBJECT
public:
    PRealtimeImage(PContext *hub, QWidget *window);
    ~PRealtimeImage() override;

    void initializeGL();
    void drawFrame();
    void drawByteFrame(const unsigned char *pixels);
    void drawFloatFrame(const float *pixels);
    void setSize(int w, int h);
    // Needs the view's GL context current, after the first paint.
    bool grabFrame(QByteArray &out, QSize size, const char *format);

    // Whether a display colour lookup may be applied: colour management is switched on and a
    // float transform stands behind the table the presenter holds.
    static bool lookupWanted(const PContext *hub);
    // The encoder quality of a grab: a PNG one level below the setting (so the setting's 99
    // does not become the slowest compression).
    static int grabQuality(int setting, const char *format);
    // Float frames need the presenter and a render API that hands them out (a network session
    // does not).
    bool floatPath() const;

    // Input, completed with the navigation, picking and drop handling; each returns whether
    // it took the event.
    bool mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseRelease(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseDoubleClick(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool wheel(int delta, Qt::KeyboardModifiers modifiers);
    bool panGesture(QPanGesture *gesture);
    bool pinchGesture(QPinchGesture *gesture);
    // The pinch from its values: the gesture's state cannot be set from outside Qt.
    bool pinch(QPinchGesture::ChangeFlags flags, qreal rotationAngle, qreal scaleFactor, Qt::GestureState state);
    bool dragEnter(const QMimeData *mime, int x, int y);
    bool dragMove(const QMimeData *mime, int x, int y);
    bool dragLeave();
    bool drop(const QMimeData *mime, int x, int y);

    // The navigation mode a drag with these buttons and modifiers gives: 1 orbit, 2 pan,
    // 3 dolly, 4 focal length, 0 none.
    static int navigationMode(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // Puts the hub's selected material on the part under the pixel, as a copy or linked
    // (linked materials the engine marks as unshareable are copied all the same).
    static bool pasteMaterial(PContext *hub, int x, int y, bool copy);
    space_navigator_device *spaceNavigatorDevice() const { return spaceNavigator; }
    int cameraPluginCount() const { return int(cameraPlugins.size()); }
    // Wires a camera plug-in's proxy both ways: its motions drive the camera, every camera
    // change goes back to it.
    void addCameraProxy(PPluginCameraProxy *proxy);

    bool floatDisplayOn() const { return floatDisplay; }
    bool glIsReady() const { return glReady; }
    const float *heldFloatFrame() const { return floatFrame; }
    const unsigned char *heldByteFrame() const { return byteFrame; }
    const PFramePresenter *framePresenter() const { return presenter; }
    int viewWidth() const { return width; }
    int viewHeight() const { return height; }

signals:
    void box_select(int x1, int y1, int x2, int y2);
    void updateImage();

public slots:
    void check_for_new_frame(int timer_interval);
    void space_navigator_input(double rot_x, double rot_y, double rot_z, double trans_x, double trans_y,
                               double trans_z);
    void space_navigator_fit();
    void onRotationTranslation(float rotX, float rotY, float rotZ, float transX, float transY, float transZ);
    void onAbsoluteView(float posX, float posY, float posZ, float dirX, float dirY, float dirZ, float upX, float upY,
                        float upZ);
    void onCameraUpdated();

private slots:
    // Frames belong to the render API object that handed them out.
    void dropFrames();

private:
    bool frameFitsView(orvRT_api *api) const;
    bool pickNode(int x, int y, PNode *&node) const;
    int clickMode() const;
    void openContextMenu(QPoint point);
    bool navigationAllowed() const;
    void connectCameraPlugins();
    // The drag's format: 1 environment, 2 backplate, 3 library material, 4 project material.
    static int dragKindOf(const QMimeData *mime);
    // The object under the pixel whose material a drop may replace (a part of its own,
    // not an instanced model whose parts differ).
    PNode *materialTargetAt(int x, int y) const;
    void restorePreview();
    void undoPreview();
    bool previewProjectMaterial(int materialId, PNode *node);

    PContext *hub;
    PRealtimeContext *realtimeContext;
    space_navigator_device *spaceNavigator = nullptr;
    int width = 0;
    int height = 0;
    bool pressed = false;
    bool dragged = false;
    bool floatDisplay = false;
    bool glReady = false;
    bool environmentDrag = false;
    int cameraMode = 0;
    int lastX = 0;
    int lastY = 0;
    int pressX = 0;
    int pressY = 0;
    int pressButtons = 0;
    PFramePresenter *presenter = nullptr;
    const float *floatFrame = nullptr;
    const unsigned char *byteFrame = nullptr;
    // The material drag's live preview: the part showing it and that part's material
    // before, -1 outside a material drag.
    int previewObject = -1;
    int previewMaterial = -1;
    // A project material's preview is an undo step; set only when the step was recorded.
    bool previewRecorded = false;
    int dragKind = 0;
    // Plug-ins may unload while the view lives.
    QList<QPointer<PPluginCameraProxy>> cameraPlugins;
};

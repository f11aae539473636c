// The real-time view in the middle of the main window: a graphics view with an OpenGL
// viewport showing the real-time scene, the frame kept centred at the right aspect, the
// brightness and gamma shortcuts, gestures and drops. Made by the main window.
#pragma once

#include <QRect>
#include <QWidget>

class PContext;
class PRealtimeScene;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QGraphicsView;
class QOpenGLWidget;
class QSurfaceFormat;

class PCentralWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PCentralWidget(PContext *hub, QWidget *parent = nullptr);
    ~PCentralWidget() override;

    QSize sizeHint() const override;
    void setViewSize(int w, int h);
    bool grabFrame(QByteArray &out, QSize size, const char *format);
    void setBackgroundLevel(int level);

    // Where the frame goes in a widget of the given size, and the smallest size the widget may
    // take. A fixed resolution (or presentation) keeps the render resolution; else the frame
    // fills the widget, narrowed to the aspect (height / width) when that is locked.
    struct FramePlacement
    {
        QRect frame;
        QSize minimum;
    };
    static FramePlacement placeFrame(QSize widget, bool fixedSize, QSize resolution, bool lockAspect, double aspect);
    // The darkening factor of a background level (QColor::darker), 100 for unknown levels.
    static int backgroundFactor(int level);

    PRealtimeScene *scene() const { return realtimeScene; }
    QGraphicsView *view() const { return graphicsView; }
    // Null when the display has no OpenGL: the view then shows a notice instead of frames.
    QOpenGLWidget *glWidget() const { return openGLWidget; }
    // Whether a GL viewport of this format can draw here; probed once.
    static bool openGLAvailable(const QSurfaceFormat &format);

signals:
    void dragLeave(QDragLeaveEvent *event, const QWidget *view);
    void dragEnter(QDragEnterEvent *event, const QWidget *view);
    void dragMove(QDragMoveEvent *event, const QWidget *view);
    void drop(QDropEvent *event, const QWidget *view);

public slots:
    void envBrightnessLargeUpAction();
    void envBrightnessLargeDownAction();
    void envBrightnessSmallUpAction();
    void envBrightnessSmallDownAction();
    void brightnessLargeUpAction();
    void brightnessLargeDownAction();
    void brightnessSmallUpAction();
    void brightnessSmallDownAction();
    void gammaLargeUpAction();
    void gammaLargeDownAction();
    void gammaSmallUpAction();
    void gammaSmallDownAction();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void scaleEnvironmentBrightness(float factor);
    void scaleImageIntensity(float gammaFactor, float brightnessFactor);
    bool insideView(QPoint widgetPosition) const;

    PContext *hub;
    PRealtimeScene *realtimeScene = nullptr;
    QGraphicsView *graphicsView = nullptr;
    QOpenGLWidget *openGLWidget = nullptr;
};

/*
 * Builds the widget around the real-time picture and routes input to it. The constructor first
 * finds out whether OpenGL can be used, then sets up the graphics view, scene, gestures and
 * shortcuts; openGLWidget stays null when it cannot, which grabFrame tests. A resize goes through
 * placeFrame, whose rectangle sizes both the view and the scene. The shortcut slots end in two
 * helpers that read values from the render context, multiply them and write them back. Gestures go
 * to the scene's image, and drags leave as signals for others to handle.
 */
#include "realtime/PCentralWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeScene.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QGestureEvent>
#include <QGraphicsView>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QGuiApplication>
#include <QShortcut>
#include <QSurfaceFormat>

// The order matters: the GL widget must be the viewport before viewport settings are made, and the
// scene receives the GL widget, which may be null. The hub must not be null; its configuration may
// be.
PCentralWidget::PCentralWidget(PContext *hub, QWidget *parent) : QWidget(parent), hub(hub)
{
    PConfigurationContext *config = hub->configuration;

    // Compatibility profile: the frame path and the overlays draw with the fixed pipeline.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    // Without OpenGL (a platform such as "offscreen", a display without GLX) a GL viewport
    // would crash at its first frame: the view then says so and the window works on.
    if (openGLAvailable(format)) {
        // Created without a parent; setViewport below passes it to the graphics view, which then
        // owns it.
        openGLWidget = new QOpenGLWidget;
        openGLWidget->setFormat(format);
    } else {
        qWarning() << "No OpenGL on this display: the real-time view is not shown";
    }

    // Quad-buffered stereo has no place in a widget that draws into its own framebuffer.
    if (config && config->stereo_mode_enable) {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Prismel"),
                               tr("Cannot enable stereoscopic rendering.\nPlease enable OpenGL quad buffering on "
                                  "your graphics card."));
        // The configuration is shared through the hub, so clearing the flag also tells its other
        // readers that stereo is off.
        config->stereo_mode_enable = false;
    }

    graphicsView = new QGraphicsView(this);
    graphicsView->setFrameShape(QFrame::NoFrame);
    if (openGLWidget)
        graphicsView->setViewport(openGLWidget);
    // Changing the view's transformation must not make it scroll the scene by itself.
    graphicsView->setTransformationAnchor(QGraphicsView::NoAnchor);
    graphicsView->viewport()->setContentsMargins(0, 0, 0, 0);
    // A GL viewport does not support partial updates, so any change repaints all of it.
    graphicsView->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Scroll bars would take space from the viewport, which would then be smaller than the frame
    // computed by placeFrame.
    graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView->setRenderHint(QPainter::Antialiasing);

    realtimeScene = new PRealtimeScene(hub, this, openGLWidget);
    graphicsView->setScene(realtimeScene);

    // Only grabbed gestures arrive as QEvent::Gesture, which event() handles.
    grabGesture(Qt::PanGesture);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::SwipeGesture);
    setBackgroundLevel(config ? config->background_brightness : 0);
    setAcceptDrops(true);

    // Plain arrows change the environment brightness, Alt the image brightness and Shift the
    // gamma. Up and Down take the large steps, Right and Left the small ones.
    const struct
    {
        QKeySequence key;
        void (PCentralWidget::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::Key_Up), &PCentralWidget::envBrightnessLargeUpAction},
        {QKeySequence(Qt::Key_Down), &PCentralWidget::envBrightnessLargeDownAction},
        {QKeySequence(Qt::Key_Right), &PCentralWidget::envBrightnessSmallUpAction},
        {QKeySequence(Qt::Key_Left), &PCentralWidget::envBrightnessSmallDownAction},
        {QKeySequence(Qt::ALT | Qt::Key_Up), &PCentralWidget::brightnessLargeUpAction},
        {QKeySequence(Qt::ALT | Qt::Key_Down), &PCentralWidget::brightnessLargeDownAction},
        {QKeySequence(Qt::ALT | Qt::Key_Right), &PCentralWidget::brightnessSmallUpAction},
        {QKeySequence(Qt::ALT | Qt::Key_Left), &PCentralWidget::brightnessSmallDownAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_Up), &PCentralWidget::gammaLargeUpAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_Down), &PCentralWidget::gammaLargeDownAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_Right), &PCentralWidget::gammaSmallUpAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), &PCentralWidget::gammaSmallDownAction},
    };
    for (const auto &s : shortcuts) {
        auto *shortcut = new QShortcut(s.key, this);
        // Works while the focus is in this widget or a child such as the graphics view, and leaves
        // the arrow keys alone elsewhere in the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }
}

// Tests by making a real context current. The static keeps the first answer for the life of the
// process, so the format passed by a later call no longer matters.
bool PCentralWidget::openGLAvailable(const QSurfaceFormat &format)
{
    static const bool available = [&] {
        // These platforms draw widgets into memory only: a GL viewport has no surface to
        // flush into there, whatever a context says.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")
            || platform == QLatin1String("vnc"))
            return false;
        QOpenGLContext context;
        context.setFormat(format);
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        // The surface takes the format the context really got, which may differ from the one
        // requested, because the two must be compatible.
        surface.setFormat(context.format());
        surface.create();
        // Creating a context is not proof enough; only making it current shows that it works with
        // a surface.
        const bool current = surface.isValid() && context.makeCurrent(&surface);
        if (current)
            context.doneCurrent();
        return current;
    }();
    return available;
}

PCentralWidget::~PCentralWidget()
{
    // The scene's image releases its GL objects while the viewport still exists.
    graphicsView->setScene(nullptr);
    // This has to happen in the destructor's body: the QWidget base destructor, which runs
    // afterwards, deletes the child view together with its viewport.
    delete realtimeScene;
    realtimeScene = nullptr;
}

// The hint follows the view's current size, that is, the frame as last placed, not the whole
// widget.
QSize PCentralWidget::sizeHint() const
{
    return graphicsView->size();
}

// Aspect is height over width. With a locked aspect of 0.5, a 1000x800 widget is too tall (800 >
// 500), so the frame is 1000x500 at (0, 150); a 1000x400 widget is too wide, so the frame is
// 800x400 at (100, 0). A zero or negative aspect counts as unlocked, which also avoids dividing by
// zero.
PCentralWidget::FramePlacement PCentralWidget::placeFrame(QSize widget, bool fixedSize, QSize resolution,
                                                          bool lockAspect, double aspect)
{
    FramePlacement placement;
    QSize frame = widget;
    if (fixedSize) {
        frame = resolution;
        placement.minimum = resolution;
    } else {
        placement.minimum = QSize(0, 0);
        if (lockAspect && aspect > 0.0) {
            const int W = widget.width(), H = widget.height();
            if (H > W * aspect)
                frame.setHeight(int(W * aspect));
            else
                frame.setWidth(int(H / aspect));
        }
    }
    // A fixed frame larger than the widget gets a negative offset and stays centred: 1920x1080 in
    // 800x600 starts at (-560, -240).
    placement.frame = QRect(QPoint(int((widget.width() - frame.width()) * 0.5),
                                   int((widget.height() - frame.height()) * 0.5)),
                            frame);
    return placement;
}

void PCentralWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PRenderContext *render = hub->renderContext;
    // Read before the scene takes its new size, so that the undo element below holds the
    // resolution from before this event.
    const int w0 = render->width, h0 = render->height;
    const FramePlacement placement =
        placeFrame(size(), hub->presentationMode || hub->fixedResolution, QSize(render->width, render->height),
                   hub->keepAspectRatio, hub->aspectRatio);
    // A minimum of (0, 0) lifts the one left by an earlier fixed resolution, so the widget can
    // shrink again.
    setMinimumSize(placement.minimum);
    graphicsView->move(placement.frame.topLeft());
    graphicsView->resize(placement.frame.size());
    realtimeScene->setSize(placement.frame.size());
    // Each resize event pushes its own element when the hub has an undo stack.
    if (hub->undo) {
        PUndo_elem *element = hub->undo->push(PUndo::ResolutionChange, 0, nullptr);
        element->width = w0;
        element->height = h0;
    }
}

// Sets the scene directly because resize() brings no resize event when the widget already has this
// size. When an event does come, resizeEvent sets the scene again, to the placed frame.
void PCentralWidget::setViewSize(int w, int h)
{
    realtimeScene->setSize(QSize(w, h));
    resize(w, h);
}

// Without a GL widget it returns false and leaves out untouched. The context must be current
// before the attribute push and until after the pop, since both act on the current context.
bool PCentralWidget::grabFrame(QByteArray &out, QSize size, const char *format)
{
    if (!openGLWidget)
        return false;
    openGLWidget->makeCurrent();
    // The grab sets its own row alignment; the painter's uploads expect theirs back.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    const bool grabbed = realtimeScene->image()->grabFrame(out, size, format);
    glPopClientAttrib();
    openGLWidget->doneCurrent();
    return grabbed;
}

// A factor above 100 darkens and one below 100 lightens: 200 halves the colour's value, 25
// multiplies it by four. Level 0 falls to the default and changes nothing.
int PCentralWidget::backgroundFactor(int level)
{
    switch (level) {
    case -3: return 25;
    case -2: return 60;
    case -1: return 80;
    case 1: return 200;
    case 2: return 500;
    case 3: return 1000;
    default: return 100;
    }
}

// Starts from a fresh palette, not the widget's present one, so repeated calls do not add up:
// level 1 set twice still gives half the brightness.
void PCentralWidget::setBackgroundLevel(int level)
{
    QPalette shade = QPalette();
    const QColor colour = shade.color(QPalette::Window).darker(backgroundFactor(level));
    shade.setBrush(QPalette::All, QPalette::Window, colour);
    setAutoFillBackground(true);
    setPalette(shade);
}

// Handles one gesture per event, with swipe before pan before pinch. Returning true marks the
// event as handled; swipes are swallowed without any effect.
bool PCentralWidget::event(QEvent *event)
{
    if (event->type() != QEvent::Gesture)
        return QWidget::event(event);
    auto *gestures = static_cast<QGestureEvent *>(event);
    if (gestures->gesture(Qt::SwipeGesture))
        return true;
    if (auto *pan = static_cast<QPanGesture *>(gestures->gesture(Qt::PanGesture)))
        realtimeScene->image()->panGesture(pan);
    else if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture)))
        realtimeScene->image()->pinchGesture(pinch);
    return true;
}

// The view is a child that resizeEvent moves, so the point is converted through global
// coordinates. With the view at (0, 150), the widget point (10, 100) becomes (10, -50) and lies
// outside.
bool PCentralWidget::insideView(QPoint widgetPosition) const
{
    const QPoint inView = graphicsView->mapFromGlobal(mapToGlobal(widgetPosition));
    return graphicsView->rect().contains(inView);
}

// Drags over the bands beside the frame are ignored. The event lives only during this call, so
// slots must be connected directly, not queued.
void PCentralWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (insideView(event->position().toPoint()))
        emit dragEnter(event, graphicsView);
    else
        event->ignore();
}

void PCentralWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (insideView(event->position().toPoint()))
        emit dragMove(event, graphicsView);
    else
        event->ignore();
}

// A leave event carries no position, so it is passed on without the insideView test.
void PCentralWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    emit dragLeave(event, graphicsView);
}

void PCentralWidget::dropEvent(QDropEvent *event)
{
    if (insideView(event->position().toPoint()))
        emit drop(event, graphicsView);
    else
        event->ignore();
}

// Steps multiply the current value, so a brightness of 0 stays 0.
void PCentralWidget::scaleEnvironmentBrightness(float factor)
{
    PRenderContext *render = hub->renderContext;
    render->setEnvironmentBrightness(render->environmentBrightness() * factor);
}

// The setter takes both values together, so both are read first; a factor of 1 keeps the one that
// is not meant to change.
void PCentralWidget::scaleImageIntensity(float gammaFactor, float brightnessFactor)
{
    PRenderContext *render = hub->renderContext;
    float gamma = 1.0f, brightness = 1.0f;
    render->realtimeImageIntensity(gamma, brightness);
    render->setRealtimeImageIntensity(gamma * gammaFactor, brightness * brightnessFactor);
}

// Up and down steps here are not exact inverses: 1.2 times 0.8 is 0.96.
void PCentralWidget::envBrightnessLargeUpAction() { scaleEnvironmentBrightness(1.2f); }
void PCentralWidget::envBrightnessLargeDownAction() { scaleEnvironmentBrightness(0.8f); }
void PCentralWidget::envBrightnessSmallUpAction() { scaleEnvironmentBrightness(1.1f); }
void PCentralWidget::envBrightnessSmallDownAction() { scaleEnvironmentBrightness(0.9f); }
// The large brightness steps do cancel out, as 2.0 times 0.5 is 1.
void PCentralWidget::brightnessLargeUpAction() { scaleImageIntensity(1.0f, 2.0f); }
void PCentralWidget::brightnessLargeDownAction() { scaleImageIntensity(1.0f, 0.5f); }
void PCentralWidget::brightnessSmallUpAction() { scaleImageIntensity(1.0f, 1.1f); }
void PCentralWidget::brightnessSmallDownAction() { scaleImageIntensity(1.0f, 0.9f); }
void PCentralWidget::gammaLargeUpAction() { scaleImageIntensity(1.2f, 1.0f); }
void PCentralWidget::gammaLargeDownAction() { scaleImageIntensity(0.8f, 1.0f); }
void PCentralWidget::gammaSmallUpAction() { scaleImageIntensity(1.1f, 1.0f); }
void PCentralWidget::gammaSmallDownAction() { scaleImageIntensity(0.9f, 1.0f); }

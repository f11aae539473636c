/*
 * With a GL widget, the background pass suspends the painter, lets realtimeImage draw the frame
 * and then overlay draw on top in the same context, and restores the state the painter goes on
 * with; without one it paints a notice instead. The size given to setSize becomes the scene
 * rectangle, from which painting, the bubble and both floating controls take their geometry. The
 * controls' resized signals repeat the placement, the done control stacking above the move control
 * while that is visible. Input that no item accepts is turned into whole scene coordinates and
 * passed on.
 */
#include "realtime/PRealtimeScene.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "realtime/PMoveControl.h"
#include "realtime/PRealtimeContext.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeOverlay.h"
#include "realtime/PWelcomeWidget.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QOpenGLWidget>
#include <QPainter>

// Both controls are created unconditionally, so the placement code uses moveItem and doneItem
// without null checks; welcome stays null when the configuration is missing or does not ask for
// the bubble.
PRealtimeScene::PRealtimeScene(PContext *hub, QWidget *parent, QOpenGLWidget *glWidget)
    : QGraphicsScene(parent), hub(hub), glWidget(glWidget)
{
    setBackgroundBrush(Qt::NoBrush);
    setItemIndexMethod(QGraphicsScene::NoIndex);
    if (glWidget)
        glWidget->setAutoFillBackground(false);

    realtimeImage = new PRealtimeImage(hub, parent);
    overlay = new PRealtimeOverlay(hub);
    overlay->setGlWidget(glWidget);

    if (hub->configuration && hub->configuration->show_welcome_window)
        welcome = addWidget(new PWelcomeWidget(hub));

    auto *moveControl = new PMoveControl(hub);
    auto *doneControl = new PDoneControl(hub);
    if (hub->realtimeContext) {
        hub->realtimeContext->moveControl = moveControl;
        hub->realtimeContext->doneControl = doneControl;
    }
    // The proxy returned by addWidget owns its widget and the scene owns the proxy, so neither
    // control is deleted by hand.
    moveItem = addWidget(moveControl);
    doneItem = addWidget(doneControl);

    connect(moveControl, &PMoveControl::resized, this, &PRealtimeScene::moveControlResized);
    connect(doneControl, &PDoneControl::resized, this, &PRealtimeScene::doneControlResized);
    if (PRenderContext *render = hub->renderContext) {
        connect(render, &PRenderContext::renderPaused, this, [this] { update(); });
        connect(render, &PRenderContext::update_display, this, [this] { update(); });
    }
    // The slot is named by a string here, so renaming closeWelcomeScreen means changing this text
    // too.
    if (hub->inputContext)
        hub->inputContext->connectAction(PInput::CloseWelcomeScreen, this, "closeWelcomeScreen");
    connect(realtimeImage, &PRealtimeImage::box_select, overlay, &PRealtimeOverlay::box_select);
    connect(realtimeImage, &PRealtimeImage::updateImage, this, [this] { update(); });
}

PRealtimeScene::~PRealtimeScene()
{
    // The base class destroys the items, and the controls with them, only after this body, so the
    // shared pointers are cleared first and do not dangle.
    if (hub->realtimeContext) {
        hub->realtimeContext->moveControl = nullptr;
        hub->realtimeContext->doneControl = nullptr;
    }
    // The presenter's GL objects go with the context they were made in.
    if (glWidget && glWidget->context())
        glWidget->makeCurrent();
    delete realtimeImage;
    if (glWidget && glWidget->context())
        glWidget->doneCurrent();
    delete overlay;
}

void PRealtimeScene::closeWelcomeScreen(PInput::Action action)
{
    if (action != PInput::CloseWelcomeScreen || !welcome)
        return;
    // removeItem hands ownership of the proxy back to the caller, which is why it has to be
    // deleted here.
    removeItem(welcome);
    // The bubble's own press is still being delivered: the proxy and its widget go later.
    welcome->deleteLater();
    // A null pointer makes a repeated close return early and lets setSize skip the bubble.
    welcome = nullptr;
}

void PRealtimeScene::setSize(QSize size)
{
    const int w = size.width(), h = size.height();
    // Set before the controls are placed, because both placement methods read sceneRect(). The
    // move control goes first, as the done control sits above it.
    setSceneRect(0, 0, w, h);
    realtimeImage->setSize(w, h);
    overlay->setViewSize(w, h);
    if (welcome)
        welcome->setPos(qRound((w - welcome->size().width()) * 0.5), 100);
    placeMoveControl();
    placeDoneControl();
}

// Moves the item and, the first time for each control, forces a hide and show. placedOnce is the
// caller's flag, movePlaced or donePlaced, so the two controls are tracked separately.
void PRealtimeScene::placeControl(QGraphicsProxyWidget *item, QPointF position, bool &placedOnce)
{
    item->setPos(position);
    if (placedOnce)
        return;
    // Set before the item is shown: should showing it make the control report a new size, the slot
    // comes back here and must return instead of toggling again.
    placedOnce = true;
    // A proxy lays its widget out only once it has been shown.
    const bool visible = item->isVisible();
    item->hide();
    item->show();
    if (!visible)
        item->hide();
}

// Centres the control 2 units above the bottom edge: a 300 x 40 control in a 1000 x 600 scene
// lands at (350, 558). A hidden control is left alone and keeps its first-time layout for a later
// call.
void PRealtimeScene::placeMoveControl()
{
    if (!moveItem->isVisible())
        return;
    const QRectF scene = sceneRect();
    const QSizeF size = moveItem->size();
    placeControl(moveItem, QPointF(qRound((scene.width() - size.width()) * 0.5), scene.height() - size.height() - 2),
                 movePlaced);
}

// Unlike the move control, this one is placed even while hidden. In a 1000 x 600 scene a 200 x 30
// control lands at y 568, or at 528 when a move control 40 high is visible below it.
void PRealtimeScene::placeDoneControl()
{
    const QRectF scene = sceneRect();
    const QSizeF size = doneItem->size();
    const double above = moveItem->isVisible() ? moveItem->size().height() : 0.0;
    placeControl(doneItem,
                 QPointF(qRound((scene.width() - size.width()) * 0.5), scene.height() - size.height() - above - 2),
                 donePlaced);
}

void PRealtimeScene::moveControlResized()
{
    placeMoveControl();
    placeDoneControl();
}

void PRealtimeScene::doneControlResized()
{
    placeDoneControl();
}

void PRealtimeScene::drawBackground(QPainter *painter, const QRectF &)
{
    if (!glWidget) {
        const QRectF scene = sceneRect();
        painter->fillRect(scene, QColor(40, 40, 40));
        painter->setPen(QColor(220, 220, 220));
        // Below the welcome bubble, which sits near the top.
        const QRectF band(scene.left(), scene.top() + scene.height() * 0.7, scene.width(), scene.height() * 0.2);
        painter->drawText(band, Qt::AlignCenter | Qt::TextWordWrap,
                          tr("This display offers no OpenGL: the real-time view cannot be shown here."));
        return;
    }
    // Tells the painter that raw GL calls follow; the matching endNativePainting must be reached
    // before the painter is used again.
    painter->beginNativePainting();
    if (glWidget)
        glWidget->makeCurrent();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Pixel-store state is client state, which glPopAttrib leaves as the frame set it: the
    // painter's glyph cache uploads its glyphs after us and needs the rows aligned as before,
    // or every new glyph comes out sheared.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // GL set-up waits for the first paint, when the context is current, and runs inside the pushed
    // attributes so that its state changes are undone too.
    if (firstPaint) {
        realtimeImage->initializeGL();
        overlay->initGL();
        firstPaint = false;
    }
    realtimeImage->drawFrame();
    const QRectF scene = sceneRect();
    // The overlay draws over the whole scene, whatever viewport drawFrame left behind.
    glViewport(0, 0, int(scene.width()), int(scene.height()));
    overlay->drawGL();
    glPopClientAttrib();
    glPopAttrib();

    // Matrix contents are not covered by glPushAttrib, so they are rebuilt here as top-left based
    // pixel coordinates. The translation applies first, then the flip: with a height of 600, y =
    // 100 becomes -500, then 500 above the bottom.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, scene.width(), 0, scene.height(), -1, 1);
    glScalef(1, -1, 1);
    glTranslatef(0, -float(scene.height()), 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    painter->endNativePainting();
}

void PRealtimeScene::drawForeground(QPainter *painter, const QRectF &)
{
    const QRectF scene = sceneRect();
    overlay->drawPainter(painter, int(scene.width()), int(scene.height()));
}

// The base class offers the press to the items and leaves the event ignored if none takes it. Past
// that point it is accepted even when neither overlay nor image uses it.
void PRealtimeScene::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mousePressEvent(event);
    if (event->isAccepted())
        return;
    const int x = int(event->scenePos().x()), y = int(event->scenePos().y());
    if (!overlay->mousePress(x, y, event->buttons(), event->modifiers()))
        realtimeImage->mousePress(x, y, event->buttons(), event->modifiers());
    event->accept();
}

void PRealtimeScene::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseMoveEvent(event);
    if (event->isAccepted())
        return;
    const int x = int(event->scenePos().x()), y = int(event->scenePos().y());
    if (!overlay->mouseMove(x, y, event->buttons(), event->modifiers()))
        realtimeImage->mouseMove(x, y, event->buttons(), event->modifiers());
    event->accept();
}

// buttons() no longer contains the button just released, so the receivers see only those still
// held down.
void PRealtimeScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseReleaseEvent(event);
    if (event->isAccepted())
        return;
    const int x = int(event->scenePos().x()), y = int(event->scenePos().y());
    if (!overlay->mouseRelease(x, y, event->buttons(), event->modifiers()))
        realtimeImage->mouseRelease(x, y, event->buttons(), event->modifiers());
    event->accept();
}

// The overlay is not asked here: a double click that no item accepts goes straight to the image.
void PRealtimeScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsScene::mouseDoubleClickEvent(event);
    if (event->isAccepted())
        return;
    realtimeImage->mouseDoubleClick(int(event->scenePos().x()), int(event->scenePos().y()), event->buttons(),
                                    event->modifiers());
    event->accept();
}

void PRealtimeScene::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    QGraphicsScene::wheelEvent(event);
    if (event->isAccepted())
        return;
    realtimeImage->wheel(event->delta(), event->modifiers());
    event->accept();
}

// The four drag handlers bypass the base class, so items get no drag events and the image's answer
// alone decides acceptance.
void PRealtimeScene::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(
        realtimeImage->dragEnter(event->mimeData(), int(event->scenePos().x()), int(event->scenePos().y())));
}

void PRealtimeScene::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(
        realtimeImage->dragMove(event->mimeData(), int(event->scenePos().x()), int(event->scenePos().y())));
}

void PRealtimeScene::dragLeaveEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(realtimeImage->dragLeave());
}

void PRealtimeScene::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(realtimeImage->drop(event->mimeData(), int(event->scenePos().x()), int(event->scenePos().y())));
}

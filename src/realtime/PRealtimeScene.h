// The real-time view's graphics scene: its background painting draws the ray-traced frame
// and the GL overlays, its foreground the painter overlays, and its items (the welcome bubble
// and the floating controls) float over the frame. Input goes to the items first, then to the
// overlay, then to the real-time image. Owned by PCentralWidget.
#pragma once

#include "PInputContext.h"

#include <QGraphicsScene>

class PContext;
class PDoneControl;
class PMoveControl;
class PRealtimeImage;
class PRealtimeOverlay;
class PWelcomeWidget;
class QGraphicsProxyWidget;
class QOpenGLWidget;

class PRealtimeScene : public QGraphicsScene
{
    Q_OBJECT
public:
    PRealtimeScene(PContext *hub, QWidget *parent, QOpenGLWidget *glWidget);
    ~PRealtimeScene() override;

    void setSize(QSize size);

    PRealtimeImage *image() const { return realtimeImage; }
    PRealtimeOverlay *realtimeOverlay() const { return overlay; }
    QGraphicsProxyWidget *welcomeItem() const { return welcome; }
    QGraphicsProxyWidget *moveControlItem() const { return moveItem; }
    QGraphicsProxyWidget *doneControlItem() const { return doneItem; }

public slots:
    void closeWelcomeScreen(PInput::Action action);
    void moveControlResized();
    void doneControlResized();

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;

private:
    void placeControl(QGraphicsProxyWidget *item, QPointF position, bool &placedOnce);
    void placeMoveControl();
    void placeDoneControl();

    PContext *hub;
    PRealtimeImage *realtimeImage = nullptr;
    PRealtimeOverlay *overlay = nullptr;
    QGraphicsProxyWidget *welcome = nullptr;
    QGraphicsProxyWidget *moveItem = nullptr;
    QGraphicsProxyWidget *doneItem = nullptr;
    QOpenGLWidget *glWidget = nullptr;
    bool firstPaint = true;
    bool movePlaced = false;
    bool donePlaced = false;
};

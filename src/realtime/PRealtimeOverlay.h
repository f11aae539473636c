// The real-time view's overlays: what is drawn over the frame with OpenGL and with the
// painter, and the mouse input those overlays take. Owned by PRealtimeScene.
#pragma once

#include <QObject>

class PContext;
class QPainter;

class PRealtimeOverlay : public QObject
{
    Q_OBJECT
public:
    explicit PRealtimeOverlay(PContext *hub);

    void initGL();
    void drawGL();
    void drawPainter(QPainter *painter, int width, int height);
    void setViewSize(int w, int h);
    // Each returns whether the overlay took the event.
    bool mousePress(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    bool mouseRelease(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    int viewWidth() const { return width; }
    int viewHeight() const { return height; }

public slots:
    void box_select(int x1, int y1, int x2, int y2);

private:
    PContext *hub;
    int width = 0;
    int height = 0;
};

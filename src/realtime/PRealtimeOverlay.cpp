#include "realtime/PRealtimeOverlay.h"

PRealtimeOverlay::PRealtimeOverlay(PContext *hub) : QObject(nullptr), hub(hub) {}

// Nothing is drawn over the frame and no input is taken until the overlays are built.
void PRealtimeOverlay::initGL() {}
void PRealtimeOverlay::drawGL() {}
void PRealtimeOverlay::drawPainter(QPainter *, int, int) {}

void PRealtimeOverlay::setViewSize(int w, int h)
{
    width = w;
    height = h;
}

bool PRealtimeOverlay::mousePress(int, int, Qt::MouseButtons, Qt::KeyboardModifiers) { return false; }
bool PRealtimeOverlay::mouseMove(int, int, Qt::MouseButtons, Qt::KeyboardModifiers) { return false; }
bool PRealtimeOverlay::mouseRelease(int, int, Qt::MouseButtons, Qt::KeyboardModifiers) { return false; }
void PRealtimeOverlay::box_select(int, int, int, int) {}

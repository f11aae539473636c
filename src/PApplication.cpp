/*
 * Swallows file-open events after keeping their path, leaves other events to Qt, and holds the
 * render layer hooks for the object's lifetime.
 */
#include "PApplication.h"

#include "PRenderLayerHooks.h"

#include <QFileOpenEvent>

PApplication::PApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installRenderLayerHooks();
}

PApplication::~PApplication()
{
    removeRenderLayerHooks();
}

bool PApplication::event(QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        fileOpenPath = static_cast<QFileOpenEvent *>(event)->file();
        return true;
    }
    return QApplication::event(event);
}

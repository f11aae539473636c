// Watches the X connection for WM_DELETE_WINDOW messages to one window; see the header.
#include "PBlockedCloseFilter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
std::uint32_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
                              nullptr);
    const std::uint32_t atom = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}
} // namespace

PBlockedCloseFilter::PBlockedCloseFilter(QWidget *window, std::function<bool()> wanted,
                                         std::function<void()> requested)
    : window(window), wanted(std::move(wanted)), requested(std::move(requested))
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    protocolsAtom = internAtom(connection, "WM_PROTOCOLS");
    deleteWindowAtom = internAtom(connection, "WM_DELETE_WINDOW");
    if (protocolsAtom != XCB_ATOM_NONE && deleteWindowAtom != XCB_ATOM_NONE)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

PBlockedCloseFilter::~PBlockedCloseFilter()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool PBlockedCloseFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !window)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->format != 32 || client->type != protocolsAtom || client->data.data32[0] != deleteWindowAtom)
        return false;
    // Only the window's own frame: a dialog above it closes as it always does.
    const QWindow *handle = window->windowHandle();
    if (!handle || client->window != xcb_window_t(handle->winId()))
        return false;
    // A window nothing blocks gets its close event from Qt as usual.
    if (!QGuiApplication::modalWindow() || !wanted || !wanted())
        return false;
    // Asking happens in the event loop, not inside the connection's dispatch.
    QMetaObject::invokeMethod(window, requested, Qt::QueuedConnection);
    return true;
}

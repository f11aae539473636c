// The window manager's close request for a window that a window-modal dialog blocks: Qt
// drops it before any widget sees it. While the owner wants such requests, this filter takes
// them off the X connection and hands them to the owner instead. Does nothing off X11.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class PBlockedCloseFilter : public QAbstractNativeEventFilter
{
public:
    // wanted is asked at each request; requested runs afterwards from the event loop.
    PBlockedCloseFilter(QWidget *window, std::function<bool()> wanted, std::function<void()> requested);
    ~PBlockedCloseFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> window;
    std::function<bool()> wanted;
    std::function<void()> requested;
    std::uint32_t protocolsAtom = 0;
    std::uint32_t deleteWindowAtom = 0;
};

/*
 * Adds edge snapping, title double clicks and show and hide signals to QDockWidget. Each move
 * posts an event to the dock itself, and event() answers it with snapToScreen() once control is
 * back in the event loop.
 */
#include "PDockWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

PDockWidget::PDockWidget(const QString &title, QWidget *parent) : QDockWidget(title, parent) {}

QPoint PDockWidget::snappedPosition(const QRect &frame, const QRect &screen)
{
    QPoint position = frame.topLeft();
    // QRect::right() would be one pixel less than this edge.
    const int screenRight = screen.x() + screen.width();
    // The left edge is tried first and wins if both are near. On a screen from 0 to 1920, a frame
    // 300 wide at 1615 ends at 1915 and moves to 1620.
    if (std::abs(frame.x() - screen.x()) <= snapDistance)
        position.setX(screen.x());
    else if (std::abs(frame.x() + frame.width() - screenRight) <= snapDistance)
        position.setX(screenRight - frame.width());
    if (std::abs(frame.y() - screen.y()) <= snapDistance)
        position.setY(screen.y());
    return position;
}

bool PDockWidget::event(QEvent *event)
{
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick) {
        const bool wasFloating = isFloating();
        if (features() & QDockWidget::DockWidgetFloatable)
            setFloating(!wasFloating);
        // The state is unchanged if the dock may not float, and listeners are told instead.
        if (isFloating() == wasFloating)
            emit forceDocking();
        // Passing the event on would let QDockWidget toggle the state a second time.
        return true;
    }
    if (event->type() == QEvent::Type(snapEventType)) {
        snapToScreen();
        return true;
    }
    return QDockWidget::event(event);
}

void PDockWidget::moveEvent(QMoveEvent *event)
{
    QDockWidget::moveEvent(event);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(snapEventType)));
}

void PDockWidget::snapToScreen()
{
    if (!isFloating())
        return;
    const QRect frame = frameGeometry();
    QScreen *holder = QGuiApplication::screenAt(frame.center());
    if (!holder)
        holder = screen();
    if (!holder)
        return;
    const QPoint target = snappedPosition(frame, holder->geometry());
    // move() causes another move event and another snap; that one finds the target reached and
    // stops here.
    if (target != frame.topLeft())
        move(target);
}

void PDockWidget::closeEvent(QCloseEvent *event)
{
    // Runs hideEvent(), so closing emits closed() as hiding does.
    hide();
    event->accept();
}

void PDockWidget::showEvent(QShowEvent *event)
{
    // Shown, it has a place: the one the main window gave it on the way, or the layout's.
    placeAwaited = false;
    // Comes after the flag is cleared, so a handler finds awaitingPlace() false.
    emit opened();
    QDockWidget::showEvent(event);
}

void PDockWidget::hideEvent(QHideEvent *event)
{
    emit closed();
    QDockWidget::hideEvent(event);
}

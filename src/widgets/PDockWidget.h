// The base of the program's dock windows: a double click on the title docks or undocks it,
// a floating dock snaps to the edges of its screen, and showing and hiding are reported.
#pragma once

#include <QDockWidget>

class PDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    PDockWidget(const QString &title, QWidget *parent);

    // Where a floating dock with this frame comes to rest on a screen of this geometry: each
    // edge within snapDistance of the screen's edge moves onto it.
    static QPoint snappedPosition(const QRect &frame, const QRect &screen);
    static constexpr int snapDistance = 10;
    // Posted to itself after every move; the snap runs once the move has settled.
    static constexpr int snapEventType = 1000;

    // A dock the main window has no floating place for yet (none was kept): it gets one when it
    // first shows floating, and until then it has no geometry worth keeping.
    bool awaitingPlace() const { return placeAwaited; }
    void setAwaitingPlace(bool awaiting) { placeAwaited = awaiting; }

signals:
    void forceDocking();
    void closed();
    void opened();

protected:
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void snapToScreen();

    bool placeAwaited = false;
};

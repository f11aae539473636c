// The real-time view's controller: click modes and the clicks they turn into. Lives until
// the program ends.
#pragma once

#include <QObject>

class PContext;
class PDoneControl;
class PMoveControl;

// What a click in the real-time view does; 0 is plain navigation. Modes 1 to 7 belong to
// the view's tools; the two highlight picks are the ones the plug-in host answers.
enum RealtimeImageClickMode : int {
    RealtimeClickNone = 0,
    RealtimeClickHighlight = 5,
    RealtimeClickDiffuseHighlight = 6,
};

// One click, or one step of a drag, in the real-time view: the pixel in the rendered image.
struct PRealtimeImageClickData
{
    int x = 0;
    int y = 0;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class PRealtimeContext : public QObject
{
    Q_OBJECT
public:
    explicit PRealtimeContext(PContext *hub);

    void setClickMode(RealtimeImageClickMode mode) { currentClickMode = mode; }
    RealtimeImageClickMode clickMode() const { return currentClickMode; }

    // The view's floating controls, made by the real-time scene; null before it exists.
    PMoveControl *moveControl = nullptr;
    PDoneControl *doneControl = nullptr;

signals:
    // Receivers are called directly: the data lives only during the emission.
    void imageClicked(RealtimeImageClickMode mode, PRealtimeImageClickData &data);

private:
    PContext *hub;
    RealtimeImageClickMode currentClickMode = RealtimeClickNone;
};

// The real-time view's controller: click modes and the clicks they turn into, the material
// requests raised from the view and the box-selection record the view and the overlay share.
// Made by the hub; lives until the program ends. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

class PContext;
class PDoneControl;
class PMoveControl;

// What a click in the real-time view does; 0 is plain navigation. Each mode's requester
// clears it when it has what it asked for.
enum RealtimeImageClickMode : int {
    RealtimeClickNone = 0,
    RealtimeClickLookAt = 1,
    RealtimeClickFocus = 2,
    RealtimeClickLabel = 3,
    RealtimeClickTexture = 4,
    RealtimeClickHighlight = 5,
    RealtimeClickDiffuseHighlight = 6,
    RealtimeClickHelperObject = 7,
};

// One click, or one step of a drag, in the real-time view. Receivers read it only during
// the signal that carries it.
struct PRealtimeImageClickData
{
    int x = 0; // view pixel, origin top left
    int y = 0;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int objectId = -1;   // the part hit, -1 for none
    int materialId = -1; // the material at the hit, -1 for none
    // Kept from the last hit when a click misses.
    float worldPoint[3] = {0.0f, 0.0f, 0.0f};
};

// The view's rubber band: armed by the press, dragging once the mouse moved.
struct PBoxSelect
{
    enum State { None = 0, Armed = 1, Dragging = 2 };
    int state = None;
    int startX = 0, startY = 0, endX = 0, endY = 0;
};

class PRealtimeContext : public QObject
{
    Q_OBJECT
public:
    explicit PRealtimeContext(PContext *hub);

    // Modes 1 to 7 show their prompt over the view; any other value is stored silently.
    void setClickMode(RealtimeImageClickMode mode);
    void clearClickMode();
    RealtimeImageClickMode clickMode() const { return currentClickMode; }
    RealtimeImageClickMode lastClickMode() const { return previousClickMode; }
    // The prompt of a mode, translated; empty for modes without one.
    static QString prompt(int mode);

    // False when no click mode is set: the view then treats the click as a selection click.
    bool imageClick(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // A double click opens the material under the point in the material editor.
    bool imageDoubleClick(QPoint point);
    const PRealtimeImageClickData &clickData() const { return click; }

    void requestEditMaterial(int matId, int objId);
    void requestUpdateEditMaterial(int matId, int objId);
    void requestAddMaterial(const QList<int> &matIdList);

    // The view's floating controls, made by the real-time scene; null before it exists.
    PMoveControl *moveControl = nullptr;
    PDoneControl *doneControl = nullptr;
    PBoxSelect boxSelect;

signals:
    void editMaterial(int matId, int objId);
    void updateEditMaterial(int matId, int objId);
    void addMaterial(QList<int> matIdList);
    // Receivers are called directly: the data lives only during the emission.
    void imageClicked(RealtimeImageClickMode mode, PRealtimeImageClickData &data);

public slots:
    void new_scene();

private:
    PContext *hub;
    RealtimeImageClickMode currentClickMode = RealtimeClickNone;
    RealtimeImageClickMode previousClickMode = RealtimeClickNone;
    PRealtimeImageClickData click;
};

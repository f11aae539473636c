// The action bus: small action numbers mapped to (object, slot name) receivers. Subsystems
// that follow the same notification (time, resolution, log entries, undo ...) register here
// instead of holding pointers to each other. Used on the GUI thread only.
#pragma once

#include "LogEntry.h"

#include <QMultiHash>
#include <QObject>
#include <QSize>
#include <QString>

class PContext;
class PNode;
class PNode_animation;
class PUndo_elem;
class orvShader_edit;

namespace PInput {
enum Action {
    TimelineSelectionChanged = 1,
    CurrentTimeChanged = 2,
    AnimationPropertiesChanged = 3,
    ResolutionChanged = 4,
    TimeScaleChanged = 5,
    TimelineViewChanged = 6,
    TimelineWidthChanged = 7,
    FpsChanged = 8,
    PlayRequested = 9,
    StopRequested = 10,
    PlaybackStarted = 11,
    PlaybackStopped = 12,
    AnimationDeleted = 13,
    AnimationAdded = 14,
    AnimationSelected = 15,
    WorkAreaChanged = 16,
    ShowAnimation = 17,
    DurationChanged = 18,
    SelectObject = 19,
    ShowSelectionInTree = 20,
    MaterialEdited = 21,
    MaterialChanged = 22,
    SceneMaterialsChanged = 23,
    MaterialDeleted = 24,
    CloseWelcomeScreen = 25,
    AnimationRemoved = 26,
    LogEntryAdded = 27,
    LogThresholdChanged = 28,
    LogHistoryTrimmed = 29,
    LogEntriesCleared = 30,
    ShowLogWindow = 31,
    HideLogWindow = 32,
    UndoApplied = 33,
    ChangeResolution = 35,
    ChangeAspectRatio = 36,
    TransformationChanged = 37,
    ShowDone = 39,
    HideDone = 40,
    DoneClosed = 41,
};
}

Q_DECLARE_METATYPE(PInput::Action)
Q_DECLARE_OPAQUE_POINTER(PNode *)
Q_DECLARE_METATYPE(PNode *)
Q_DECLARE_OPAQUE_POINTER(PNode_animation *)
Q_DECLARE_METATYPE(PNode_animation *)
Q_DECLARE_OPAQUE_POINTER(PUndo_elem *)
Q_DECLARE_METATYPE(PUndo_elem *)
Q_DECLARE_OPAQUE_POINTER(orvShader_edit *)
Q_DECLARE_METATYPE(orvShader_edit *)

// One registration. The bus does not own the receiver and does not notice its destruction:
// a receiver disconnects itself before it goes away, or lives until the program ends.
struct PActionReceiver
{
    QObject *receiver = nullptr;
    QString slot;

    bool operator==(const PActionReceiver &other) const
    {
        return receiver == other.receiver && slot == other.slot;
    }
};

class PInputContext : public QObject
{
    Q_OBJECT
public:
    explicit PInputContext(PContext *hub);

    // Registering the same triple twice makes the slot run twice per post.
    void connectAction(int action, QObject *receiver, const char *slot);
    // Removes every registration equal to the triple; returns how many there were.
    int disconnectAction(int action, QObject *receiver, const char *slot);

    void trigger(int action);
    void trigger(int action, int value);
    void trigger(int action, const QString &value);
    void trigger(int action, const QSize &value);
    void trigger(int action, PNode_animation *value);
    void trigger(int action, PNode *value);
    void trigger(int action, PUndo_elem *value);
    void trigger(int action, orvShader_edit *value);
    void trigger(int action, const LogEntry &value);

private:
    template <typename Invoke> void dispatch(int action, Invoke invoke);

    PContext *hub;
    QMultiHash<int, PActionReceiver> receivers;
};

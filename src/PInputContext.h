// The action bus: small action numbers mapped to (object, slot name) receivers. Subsystems
// that follow the same notification (time, resolution, log entries, undo ...) register here
// instead of holding pointers to each other. A receiver that is destroyed drops out of every
// registration by itself. Used on the GUI thread only.
#pragma once

#include "LogEntry.h"

#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

class PContext;
class PNode;
class PNode_animation;
class PUndo_elem;
struct orvRT_param_tree;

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
    SetLanguage = 38,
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
Q_DECLARE_OPAQUE_POINTER(orvRT_param_tree *)
Q_DECLARE_METATYPE(orvRT_param_tree *)

// One registration. The bus does not own the receiver. Dialogs and pages may go away without
// disconnecting: their registrations are removed when they are destroyed, and a receiver
// destroyed during a post (by an earlier slot of the same post) is skipped.
struct PActionReceiver
{
    QObject *receiver = nullptr; // identity only: compared, never called through
    QString slot;
    QPointer<QObject> alive;     // null once the receiver is gone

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
    // How many registrations the action has (tests and diagnostics).
    int receiverCount(int action) const { return int(receivers.count(action)); }

    void trigger(int action);
    void trigger(int action, int value);
    void trigger(int action, const QString &value);
    void trigger(int action, const QSize &value);
    void trigger(int action, PNode_animation *value);
    void trigger(int action, PNode *value);
    void trigger(int action, PUndo_elem *value);
    // MaterialEdited: the material's parameter snapshot.
    void trigger(int action, orvRT_param_tree *value);
    void trigger(int action, const LogEntry &value);

private:
    template <typename Invoke> void dispatch(int action, Invoke invoke);
    void forgetReceiver(QObject *object);

    PContext *hub;
    QMultiHash<int, PActionReceiver> receivers;
    QSet<QObject *> watched; // receivers whose destroyed() is connected
};

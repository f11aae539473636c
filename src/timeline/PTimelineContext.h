// The timeline's model: every animation node of the scene mapped to its timeline item, the
// root folder of the item tree, the current time, frame rate, play range, zoom, time unit and
// selection, and real-time playback. Owned by the hub for the life of the program; announces
// its changes on the action bus and the tree's structure through signals. GUI thread only.
#pragma once

#include "PInputContext.h"
#include "timeline/PPlaybackClock.h"
#include "timeline/PTimeline.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <map>

class PContext;
class PNode_animation;

class PTimelineContext : public QObject
{
    Q_OBJECT
public:
    explicit PTimelineContext(PContext *hub);
    ~PTimelineContext() override;

    // Playback reads this clock; null goes back to the wall clock. Not owned.
    void setClock(PPlaybackClock *clock);

    int timeToFrame(float t) const;
    float frameToTime(int n) const;
    int currentFrame() const { return timeToFrame(currentTime); }
    int playStartFrame() const;
    int playEndFrame() const;
    // The play end, or the end of the root folder while the play end is unset.
    float effectivePlayEnd() const;
    float startTime() const { return 0.0f; }
    float endTime() const;
    float duration() const { return endTime() - startTime(); }

    void setCurrentTime(float t);
    void setCurrentFrame(int n) { setCurrentTime(frameToTime(n)); }
    // A rate that is no number or not above 0 is refused with a warning.
    void setFps(double fps);
    void setSecondsPerPixel(float s);
    void setViewPosition(float t);
    void setPlayStart(float t);
    void setPlayEnd(float t);

    void setSelection(const QList<PTimeline *> &items, bool announce);
    void select(PTimeline *item);
    void clearSelection() { selection.clear(); }

    // Gives the node a bar of its own unless it is removed, internal, already shown, on an
    // inactive camera or a linked copy of an animation already shown; null is ignored.
    void addAnimation(PNode_animation *node);
    void removeAnimation(PNode_animation *node, bool announce);
    void clear();
    void animationChanged(PNode_animation *node);
    int enabledAnimationCount() const;
    PAnimationTimeline *itemOf(PNode_animation *node) const;

    PContext *hub;
    float currentTime = 0.0f;
    float viewPosition = 0.0f;
    float playStart = 0.0f;
    float playEnd = -1.0f; // -1: follow the end of the root folder
    double fps = 30.0;
    std::map<PNode_animation *, PAnimationTimeline *> animations;
    QList<PTimeline *> selection;
    float secondsPerPixel = 0.005f;
    PFolderTimeline *root = nullptr;
    QTimer playTimer;
    bool playing = false;
    bool loop = false;
    qint64 lastTick = 0;
    int unit = 0; // 0 seconds, 1 frames
    int lastEvaluatedFrameCount = 0;

signals:
    void newTimeline(PTimeline *a, PFolderTimeline *parent);
    void moveTimeline(PTimeline *a, PFolderTimeline *parent);
    void removeTimeline(PTimeline *a, PFolderTimeline *parent);
    void timelineChanged(PTimeline *a);
    void timelineUpdated(PTimeline *a);
    void clearTimeline();

public slots:
    void setLoop(bool on) { loop = on; }
    void beginPlayback();
    void stopPlayback();
    void nextFrame();
    void previousFrame();
    void firstFrame();
    void lastFrame();
    void sceneUpdated();
    void onPlaybackAction(PInput::Action action);
    void onPlaybackTimerTimeout();
    void onAnimationDeleted(PInput::Action action, PNode_animation *node);
    void onNewTimeline(PTimeline *a, PFolderTimeline *parent);
    void onRemoveTimeline(PTimeline *a, PFolderTimeline *parent);
    void onMoveTimeline(PTimeline *a, PFolderTimeline *parent);
    void onTimelineChanged(PTimeline *a);

private:
    void trigger(int action);
    void applyTimerInterval();
    bool reachedPlayEnd() const;

    PElapsedClock wallClock;
    PPlaybackClock *clock = &wallClock;
    // The frame counter is read at the first setCurrentTime, not at construction.
    bool frameCountTaken = false;
};

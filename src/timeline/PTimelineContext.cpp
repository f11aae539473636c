/*
 * Keeps the timeline's time, play range, selection and node-to-bar map in step, and plays the
 * scene by moving the current time. Changes of time pass through setCurrentTime(), which clamps
 * the value, hands it to the render job, announces it and evaluates the scene once the frame
 * counter has moved on. Playback is a timer whose time-outs add the milliseconds measured by the
 * clock until reachedPlayEnd() holds. Animations enter through addAnimation() and leave through
 * removeAnimation() or clear(), which also look after the selection and the item tree.
 */
#include "timeline/PTimelineContext.h"

#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"

#include <QDebug>

#include <climits>
#include <cmath>

namespace {
constexpr double kDefaultFps = 30.0;
// Two times closer than this are the same position.
constexpr double kSameTime = 1e-5;

// Turns away infinity and NaN besides zero and negative rates, because frame times and the timer
// interval are both divided by the rate.
bool usableFps(double fps)
{
    return std::isfinite(fps) && fps > 0.0;
}

// Times are floats: a product that misses a whole frame only by the float rounding of the
// time (1/30 s at 30 fps) counts as that frame, not the next.
int framesUpTo(float t, double fps)
{
    return int(std::ceil(float(double(t) * fps)));
}
} // namespace

// With a null hub the context still works as a plain model: nothing is connected and trigger()
// does nothing. The action slots are named by strings, which the compiler does not check, so
// renaming one of them must be followed here.
PTimelineContext::PTimelineContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    root = new PFolderTimeline(tr("Root timeline"), this, nullptr);
    playTimer.setSingleShot(false);
    // Only a placeholder: beginPlayback() calls applyTimerInterval() before it starts the timer.
    playTimer.setInterval(0);
    connect(&playTimer, &QTimer::timeout, this, &PTimelineContext::onPlaybackTimerTimeout);
    if (hub) {
        connect(hub, &PContext::sceneUpdated, this, &PTimelineContext::sceneUpdated);
        if (hub->inputContext) {
            hub->inputContext->connectAction(PInput::PlayRequested, this, "onPlaybackAction");
            hub->inputContext->connectAction(PInput::StopRequested, this, "onPlaybackAction");
            hub->inputContext->connectAction(PInput::AnimationDeleted, this, "onAnimationDeleted");
            hub->inputContext->connectAction(PInput::AnimationRemoved, this, "onAnimationDeleted");
        }
    }
}

PTimelineContext::~PTimelineContext()
{
    delete root;
}

void PTimelineContext::setClock(PPlaybackClock *c)
{
    // lastTick keeps a reading of the previous clock, so change clocks while stopped;
    // beginPlayback() takes a fresh reading.
    clock = c ? c : &wallClock;
}

void PTimelineContext::trigger(int action)
{
    if (hub && hub->inputContext)
        hub->inputContext->trigger(action);
}

// ---- frames and times -----------------------------------------------------------------------

int PTimelineContext::timeToFrame(float t) const
{
    // Rounds to the nearest frame: at 30 fps, 0.25 s gives 7.5 and so frame 8.
    const double x = double(t) * fps;
    if (x >= 0.0)
        return int(x + 0.5);
    // Halves round upward below zero too: -2.5 is frame -2.
    const int c = int(x - 1.0);
    // int() cuts toward zero, so c is first taken below x to make the rest positive. For x = -2.5,
    // c is -3 and the rest is 0.5 + 0.5 = 1, which gives -2.
    return c + int(x - c + 0.5);
}

float PTimelineContext::frameToTime(int n) const
{
    return float(double(float(n)) / fps);
}

float PTimelineContext::effectivePlayEnd() const
{
    // The cast drops the fraction, so a value above -2 and up to -1 counts as unset.
    return int(playEnd) == -1 ? root->end() : playEnd;
}

int PTimelineContext::playStartFrame() const
{
    return framesUpTo(playStart, fps);
}

int PTimelineContext::playEndFrame() const
{
    // A range that ends inside a frame includes that frame: an end of 0.05 s at 30 fps gives 1.5
    // and so 2.
    return framesUpTo(effectivePlayEnd(), fps);
}

float PTimelineContext::endTime() const
{
    return root->end();
}

// ---- current time, rate, view and play range --------------------------------------------------

void PTimelineContext::setCurrentTime(float t)
{
    // The upper clamp comes first so that the lower one has the last word: should the end lie
    // below 0, the time still becomes 0.
    if (t > endTime())
        t = endTime();
    if (!(t >= 0.0f)) // also a time that is no number
        t = 0.0f;
    currentTime = t;
    if (hub && hub->renderContext && hub->renderContext->renderJob)
        hub->renderContext->renderJob->still_time = t;
    trigger(PInput::CurrentTimeChanged);

    if (!hub)
        return;
    // The first call with a hub only notes the counter, so it finds no difference below and does
    // not evaluate the scene.
    if (!frameCountTaken) {
        lastEvaluatedFrameCount = hub->frameCounter;
        frameCountTaken = true;
    }
    // Scrubbing stays cheap: the scene is evaluated again at most once per frame shown.
    if (hub->frameCounter != lastEvaluatedFrameCount) {
        if (hub->sceneModel)
            hub->sceneModel->setAnimationTime(currentTime);
        if (hub->renderContext)
            hub->restartFrameTimer(5, false);
        lastEvaluatedFrameCount = hub->frameCounter;
    }
}

void PTimelineContext::applyTimerInterval()
{
    const double ms = 1000.0 / fps;
    // Cut to whole milliseconds: 30 fps gives 33. Rates above 1000 would give 0 and are held at 1
    // ms; tiny rates are held at INT_MAX, because a larger double does not fit an int.
    playTimer.setInterval(ms >= double(INT_MAX) ? INT_MAX : std::max(1, int(ms)));
}

void PTimelineContext::setFps(double rate)
{
    if (!usableFps(rate)) {
        qWarning().noquote() << QStringLiteral("Frame rate %1 refused: it must be a number above 0").arg(rate);
        return;
    }
    fps = rate;
    // A running timer takes the new interval too. The speed of playback does not depend on it,
    // since the time-outs measure elapsed time.
    applyTimerInterval();
    trigger(PInput::FpsChanged);
}

void PTimelineContext::setSecondsPerPixel(float s)
{
    secondsPerPixel = s;
    trigger(PInput::TimeScaleChanged);
}

void PTimelineContext::setViewPosition(float t)
{
    viewPosition = t;
    trigger(PInput::TimelineViewChanged);
}

void PTimelineContext::setPlayStart(float t)
{
    // Held between 0 and the effective play end. While stopped, the current time is pulled forward
    // to a later start; during playback it is left alone.
    float start = t;
    if (t < 0.0f)
        start = 0.0f;
    else if (t > effectivePlayEnd())
        start = effectivePlayEnd();
    playStart = start;
    if (!playing && start > currentTime)
        setCurrentTime(start);
    trigger(PInput::WorkAreaChanged);
}

void PTimelineContext::setPlayEnd(float t)
{
    // An end beyond the root folder's end is stored as -1, so the range follows later changes of
    // the tree. An end before playStart is ignored and the old one stays, though WorkAreaChanged
    // is still sent.
    if (t > root->end())
        playEnd = -1.0f;
    else if (t >= playStart)
        playEnd = t;
    if (!playing && currentTime > effectivePlayEnd())
        setCurrentTime(effectivePlayEnd());
    trigger(PInput::WorkAreaChanged);
}

// ---- selection ------------------------------------------------------------------------------

void PTimelineContext::setSelection(const QList<PTimeline *> &items, bool announce)
{
    selection = items;
    if (announce)
        trigger(PInput::TimelineSelectionChanged);
    // Not covered by the announce flag: a non-empty list reports its first item's node even when
    // the selection change itself is kept quiet.
    if (!items.isEmpty() && hub && hub->inputContext)
        hub->inputContext->trigger(PInput::AnimationSelected, items.first() ? items.first()->animationNode() : nullptr);
}

void PTimelineContext::select(PTimeline *item)
{
    setSelection(item ? QList<PTimeline *>{item} : QList<PTimeline *>{}, true);
}

// ---- animations -----------------------------------------------------------------------------

PAnimationTimeline *PTimelineContext::itemOf(PNode_animation *node) const
{
    const auto found = animations.find(node);
    return found == animations.end() ? nullptr : found->second;
}

void PTimelineContext::addAnimation(PNode_animation *node)
{
    if (!node || node->del || animations.count(node))
        return;
    // The turntable export's own animations are internal: they never get a bar.
    const QByteArray installer(node->animationInstallerName() ? node->animationInstallerName() : "");
    if (installer == "vr_object" || installer == "vr_camera")
        return;
    const PNode *parent = node->parent;
    // Without a scene model this is null, so animations under a camera are then left out
    // altogether.
    const PNode *activeCamera = hub && hub->sceneModel ? hub->sceneModel->activeCameraNode() : nullptr;
    if (parent && parent->kind == PNode::Camera && parent != activeCamera)
        return;
    // An id of -1 takes no part in the comparison, so several such nodes can each get a bar.
    const int id = node->animationId();
    if (id != -1) {
        for (const auto &[mapped, item] : animations) {
            if (mapped->animationId() == id)
                return; // a linked copy of a bar already shown
        }
    }
    auto *item = new PAnimationTimeline(this, node);
    root->addChild(item);
    // Mapped before the announcement, so that a listener can already find the bar with itemOf().
    animations[node] = item;
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::AnimationAdded, node);
}

void PTimelineContext::removeAnimation(PNode_animation *node, bool announce)
{
    // The selection holds bare pointers to items, so it is emptied before one is deleted. This is
    // done and announced even for a node without a bar.
    select(nullptr);
    if (PAnimationTimeline *item = itemOf(node)) {
        // Detached and unmapped before the delete, so that neither the folder nor the map keeps a
        // pointer to a dead item.
        if (PFolderTimeline *folder = item->parent())
            folder->removeChild(item);
        animations.erase(node);
        delete item;
        // The context hears this action too; by then the node is no longer mapped.
        if (announce && hub && hub->inputContext)
            hub->inputContext->trigger(PInput::AnimationDeleted, node);
    }
    // The tree may have become shorter; a current time past its new end is moved back.
    const float e = root->end();
    if (currentTime > e) {
        setCurrentTime(e);
        setPlayEnd(e);
    }
}

void PTimelineContext::clear()
{
    // Sent while the items still exist, so that views can let go of them. The map and the
    // selection are emptied next, before the tree deletes what they point to.
    emit clearTimeline();
    animations.clear();
    // The selected items go with the tree.
    selection.clear();
    root->deleteChildren();
}

void PTimelineContext::animationChanged(PNode_animation *node)
{
    if (PAnimationTimeline *item = itemOf(node))
        emit timelineChanged(item);
}

int PTimelineContext::enabledAnimationCount() const
{
    int count = 0;
    for (const auto &[node, item] : animations) {
        if (!node->hide)
            ++count;
    }
    return count;
}

// ---- playback -------------------------------------------------------------------------------

bool PTimelineContext::reachedPlayEnd() const
{
    // Times are floats, so a current time that stops a hair short of the end must count as
    // arrived, or playback would need one more time-out.
    const float end = effectivePlayEnd();
    return currentTime > end || std::fabs(double(currentTime) - double(end)) < kSameTime;
}

// Needs a range that reaches past the first frame: at 30 fps, an end of 1/30 s is one frame and
// does not play.
void PTimelineContext::beginPlayback()
{
    // Started once; a second request while playing would announce a second start.
    if (playing || playEndFrame() < 2)
        return;
    if (hub && hub->renderContext && hub->renderContext->paused)
        return;
    if (hub && hub->sceneModel)
        hub->sceneModel->saveActiveCameraAs();
    playing = true;
    // Read at the start so that the first time-out adds only the time since now, not the time
    // spent stopped.
    lastTick = clock->milliseconds();
    applyTimerInterval();
    // From the end, playback begins again at the play start; from elsewhere it goes on from the
    // current time.
    if (reachedPlayEnd())
        setCurrentTime(playStart);
    playTimer.start();
    trigger(PInput::PlaybackStarted);
}

void PTimelineContext::stopPlayback()
{
    if (!playing)
        return;
    playTimer.stop();
    // Cleared before the announcement: a listener that stops playback again while it is
    // being told of the stop must not cause a second one.
    playing = false;
    trigger(PInput::PlaybackStopped);
    if (hub && hub->selection)
        hub->selection->clear(false);
}

void PTimelineContext::onPlaybackTimerTimeout()
{
    // A time-out already queued when playback stopped.
    if (!playing)
        return;
    const qint64 now = clock->milliseconds();
    const qint64 ms = now - lastTick;
    // Adds measured time rather than a fixed step, so late time-outs do not slow the scene: 50 ms
    // since the last tick add 0.05 s.
    setCurrentTime(currentTime + float(double(ms) / 1000.0));
    lastTick += ms;
    if (!reachedPlayEnd())
        return;
    // The jump goes exactly to playStart; time run past the end is dropped, not carried into the
    // next round.
    if (loop)
        setCurrentTime(playStart);
    else
        stopPlayback();
}

void PTimelineContext::nextFrame()
{
    // Rounds to a frame, then steps: 0.34 s at 30 fps is frame 10, so the new time is 11/30 s.
    // setCurrentTime() holds it at the end of the tree.
    setCurrentTime(float(double(float(timeToFrame(currentTime) + 1)) / fps));
    stopPlayback();
}

void PTimelineContext::previousFrame()
{
    // From frame 0 this asks for a negative time, which setCurrentTime() turns into 0.
    setCurrentTime(float(double(float(timeToFrame(currentTime) - 1)) / fps));
    stopPlayback();
}

void PTimelineContext::firstFrame()
{
    stopPlayback();
    setCurrentTime(playStart);
}

void PTimelineContext::lastFrame()
{
    stopPlayback();
    setCurrentTime(effectivePlayEnd());
}

void PTimelineContext::sceneUpdated()
{
    // Without an engine, or if the query fails, the present rate stays. The field is written
    // directly rather than through setFps(), so FpsChanged goes out once, below, in each of these
    // cases.
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (api) {
        orvRT_settings settings{};
        if (api->get_realtime_settings(&settings, int(ORV_RT_SET_FRAME_RATE), 0)) {
            const double rate = settings.frame_rate;
            if (usableFps(rate)) {
                fps = rate;
            } else {
                qWarning().noquote()
                    << QStringLiteral("The scene's frame rate %1 is not usable; playing at %2 frames per second")
                           .arg(rate)
                           .arg(kDefaultFps);
                fps = kDefaultFps;
            }
        }
    }
    applyTimerInterval();
    trigger(PInput::FpsChanged);
    if (hub) {
        // Set before setCurrentTime(), which compares this counter with the one it last evaluated
        // at.
        hub->frameCounter = 1;
        setCurrentTime(hub->animationTime);
    }
}

void PTimelineContext::onPlaybackAction(PInput::Action action)
{
    if (action == PInput::PlayRequested)
        beginPlayback();
    else if (action == PInput::StopRequested && playing)
        stopPlayback();
}

void PTimelineContext::onAnimationDeleted(PInput::Action, PNode_animation *node)
{
    // Serves both AnimationDeleted and AnimationRemoved; for a node that has a bar, either one
    // leads to an AnimationDeleted announcement.
    removeAnimation(node, true);
}

// ---- relays for the items -------------------------------------------------------------------

void PTimelineContext::onNewTimeline(PTimeline *a, PFolderTimeline *parent)
{
    emit newTimeline(a, parent);
}

void PTimelineContext::onRemoveTimeline(PTimeline *a, PFolderTimeline *parent)
{
    emit removeTimeline(a, parent);
    // Emptied folders go too, upwards, but never the root. The folder is detached, not
    // deleted: the timeline tree that made it owns it.
    if (parent && parent->children().isEmpty() && parent->parent())
        parent->parent()->removeChild(parent);
}

void PTimelineContext::onMoveTimeline(PTimeline *a, PFolderTimeline *parent)
{
    emit moveTimeline(a, parent);
}

void PTimelineContext::onTimelineChanged(PTimeline *a)
{
    emit timelineChanged(a);
}

// The timeline context over a real scene: frames and times, the current time with its
// clamp and the render job, the play range, playback stepped by an injected clock, which
// animations get a bar, and removal with the folders it empties.
#include "timeline_fixture.h"

#include "PRenderContext.h"
#include "engine/PCameraRecord.h"
#include "engine/orvRT_render_job.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A clock that moves when a test adds to now, so playback steps have exact lengths whatever the
// machine does. It starts at 1000 rather than 0; the expected times count from the start of
// playback, so the context has to work with differences between readings.
class FakeClock : public PPlaybackClock
{
public:
    qint64 now = 1000;
    qint64 milliseconds() override { return now; }
};

// Absolute tolerance for playback times, which are summed from millisecond steps in float. The
// fuzzy float comparison in QCOMPARE is relative and would accept nothing but an exact 0 where 0
// is expected.
bool near(float a, float b)
{
    return qAbs(a - b) < 1e-5f;
}

} // namespace

// Every action the context posts, with the current time at each time change.
class ActionLog : public QObject
{
    Q_OBJECT
public:
    // Must be set before the log is connected, because onAction() reads through it at a time
    // change.
    PTimelineContext *timeline = nullptr;
    QList<int> actions;
    QList<float> times;
    // Stops playback again while the stop is being announced, as a window might.
    bool stopAgainOnStop = false;
    int count(int action) const { return int(actions.count(action)); }
    void reset()
    {
        actions.clear();
        times.clear();
    }

public slots:
    // The time is read while the announcement is being delivered, so times holds what a listener
    // sees at that moment, not what the context settles on later.
    void onAction(PInput::Action a)
    {
        actions << int(a);
        if (a == PInput::CurrentTimeChanged)
            times << timeline->currentTime;
        // The stop has already been logged above, so if the nested call announced again, the count
        // would become 2 where everyWayToStop() expects 1.
        if (a == PInput::PlaybackStopped && stopAgainOnStop)
            timeline->stopPlayback();
    }
    // Actions that carry an animation need a slot with the second parameter; the node itself is
    // not logged.
    void onAnimation(PInput::Action a, PNode_animation *) { actions << int(a); }
};

class TestTimelineContext : public QObject
{
    Q_OBJECT
    TimelineFixture f;
    // The context and the render context hold plain pointers to clock and job, so
    // cleanupTestCase() takes them back before these members are destroyed.
    FakeClock clock;
    ActionLog log;
    orvRT_render_job job;

    // Read from the fixture at each call, so it is of use only once f.start() has succeeded.
    PTimelineContext *t() const { return f.timeline; }
    // Every bar of the timeline from start to start + duration.
    void layOut(float start, float duration)
    {
        // With all bars in the same place the root ends at start + duration: layOut(0, 1) gives a
        // timeline of exactly 1 s, whatever the scene's own animations last.
        for (const auto &[node, item] : t()->animations) {
            item->setStart(start);
            item->setDuration(duration);
        }
    }
    // Moves the clock first and then calls the timer's handler directly, so a step depends neither
    // on the event loop nor on the real interval of playTimer.
    void tick(qint64 ms)
    {
        clock.now += ms;
        t()->onPlaybackTimerTimeout();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
        log.timeline = t();
        // Connected by action number and slot name. The numbers are split by signature: these
        // actions go to onAction(), the three below carry an animation node and go to
        // onAnimation().
        for (int a : {1, 2, 5, 6, 8, 11, 12, 16})
            f.hub->inputContext->connectAction(a, &log, "onAction");
        for (int a : {13, 14, 15})
            f.hub->inputContext->connectAction(a, &log, "onAnimation");
        t()->setClock(&clock);
        f.hub->renderContext->renderJob = &job;
    }
    void cleanupTestCase()
    {
        // Playback ends while the clock is still in place; clock and job are then detached before
        // the fixture shuts down what points to them.
        t()->stopPlayback();
        t()->setClock(nullptr);
        f.hub->renderContext->renderJob = nullptr;
        f.stop();
    }
    // Qt Test calls this before each test function and again before each data row. Looping rows
    // end while still playing, hence the stop before the scene is reset.
    void init()
    {
        t()->stopPlayback();
        QVERIFY(f.reset());
        t()->setFps(30.0);
        t()->setLoop(false);
        // The play range is written straight into the fields, past the limits and announcements of
        // the setters. A play end of -1 means unset: the range then ends where the root ends.
        t()->playStart = 0.0f;
        t()->playEnd = -1.0f;
        t()->setCurrentTime(0.0f);
        // Last, so that announcements caused by the preparation above do not enter the counts of
        // the test.
        log.reset();
    }

    // A slot ending in _data supplies the rows for the slot of the same name, which runs once per
    // row.
    void framesAndTimes_data();
    void framesAndTimes();
    void rateRefused_data();
    void rateRefused();
    void playsWithTwoFrames_data();
    void playsWithTwoFrames();
    void currentTimeClamps();
    void playRange_data();
    void playRange();
    void playEndFollowsTheRoot();
    void playback_data();
    void playback();
    void startAtTheEndJumpsToTheStart();
    void everyWayToStop_data();
    void everyWayToStop();
    void pausedViewDoesNotPlay();
    void whatGetsABar();
    void removingTheLastAnimation();
    void removedThroughTheBus_data();
    void deletedAndRestored();
    void removedThroughTheBus();
    void emptiedFoldersVanishUpwards();
    void clearEmptiesEverything();
    void oneEvaluationPerShownFrame();
    void sceneUpdatedRestoresRateAndTime();
    void savedCameraKeepsTheMovedView();
};

// Halves round towards positive infinity, as floor(x + 0.5) does: 0.25 s at 10 fps is 2.5 and
// gives 3, -0.25 s is -2.5 and gives -2. std::round would give -3 there. 0.25 is exact in float,
// so these two rows really hit the tie.
void TestTimelineContext::framesAndTimes_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<float>("time");
    QTest::addColumn<int>("frame");
    QTest::newRow("half rounds up") << 10.0 << 0.25f << 3;
    QTest::newRow("negative half rounds up") << 10.0 << -0.25f << -2;
    QTest::newRow("negative rounds to nearest") << 10.0 << -0.35f << -3;
    QTest::newRow("negative beyond the half") << 10.0 << -0.26f << -3;
    QTest::newRow("below the half") << 10.0 << 0.34f << 3;
    QTest::newRow("zero") << 30.0 << 0.0f << 0;
    QTest::newRow("one second") << 30.0 << 1.0f << 30;
}

void TestTimelineContext::framesAndTimes()
{
    QFETCH(double, fps);
    QFETCH(float, time);
    QFETCH(int, frame);
    t()->setFps(fps);
    QCOMPARE(t()->timeToFrame(time), frame);
    // The way back starts from the frame, not from the time, since rounding loses the difference:
    // 0.25 s becomes frame 3, and frame 3 at 10 fps is 0.3 s.
    QCOMPARE(t()->frameToTime(frame), float(double(frame) / fps));
}

void TestTimelineContext::rateRefused_data()
{
    QTest::addColumn<double>("fps");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -25.0;
    // NaN fails every ordered comparison, so a test such as fps <= 0 would let it through;
    // infinity is positive and would pass it too.
    QTest::newRow("no number") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
}

// A refused rate changes nothing: not the rate, not the timer, no announcement.
void TestTimelineContext::rateRefused()
{
    QFETCH(double, fps);
    // A known valid rate to fall back on: 1000 / 25 gives the 40 ms checked here and again after
    // the refusal.
    t()->setFps(25.0);
    QCOMPARE(t()->playTimer.interval(), 40);
    log.reset();
    // Besides keeping the warning out of the output, this makes the test fail if no such warning
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Frame rate .* refused")));
    t()->setFps(fps);
    QCOMPARE(t()->fps, 25.0);
    QCOMPARE(t()->playTimer.interval(), 40);
    QCOMPARE(log.count(PInput::FpsChanged), 0);

    // The interval never drops to 0 ms, which would spin.
    t()->setFps(5000.0);
    // 1000 / 5000 is 0.2 ms, which cut to whole milliseconds would be 0.
    QCOMPARE(t()->playTimer.interval(), 1);
}

// Playback needs at least two frames. At the 30 fps set by init(), 1/30 s ends at frame 1 and is
// refused, 2/30 s ends at frame 2 and plays.
void TestTimelineContext::playsWithTwoFrames_data()
{
    QTest::addColumn<float>("duration");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("plays");
    QTest::newRow("one second") << 1.0f << 30 << true;
    QTest::newRow("one frame") << float(1.0 / 30.0) << 1 << false;
    QTest::newRow("two frames") << float(2.0 / 30.0) << 2 << true;
}

void TestTimelineContext::playsWithTwoFrames()
{
    QFETCH(float, duration);
    QFETCH(int, frames);
    QFETCH(bool, plays);
    layOut(0.0f, duration);
    QCOMPARE(t()->playEndFrame(), frames);
    t()->beginPlayback();
    QCOMPARE(t()->playing, plays);
    QCOMPARE(t()->playTimer.isActive(), plays);
    QCOMPARE(log.count(PInput::PlaybackStarted), plays ? 1 : 0);
    // 1000 / 30 cut to whole milliseconds. The interval comes from the rate, so it holds in the
    // row that does not play as well.
    QCOMPARE(t()->playTimer.interval(), 33);
    t()->beginPlayback(); // a second request announces nothing more
    QCOMPARE(log.count(PInput::PlaybackStarted), plays ? 1 : 0);
}

void TestTimelineContext::currentTimeClamps()
{
    // The bar starts at 1 s, so a duration of 3 s puts its end at 4 s, past the 3 s at which the
    // root ended before.
    f.bar("Door")->setDuration(3.0f); // the root now ends at 4 s
    QCOMPARE(t()->endTime(), 4.0f);
    QCOMPARE(t()->duration(), 4.0f);
    t()->setCurrentTime(99.0f);
    QCOMPARE(t()->currentTime, 4.0f);
    QCOMPARE(job.still_time, 4.0f);
    // A clamped request is announced once, with the time already corrected.
    QCOMPARE(log.count(PInput::CurrentTimeChanged), 1);

    t()->setCurrentTime(-1.0f);
    QCOMPARE(t()->currentTime, 0.0f);
    // NaN would slip through a clamp built on plain comparisons and then spread into every frame
    // computed from the time.
    t()->setCurrentTime(std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(t()->currentTime, 0.0f);

    // Frame steps: before frame 0 is clamped, after it is the next frame.
    t()->previousFrame();
    QCOMPARE(t()->currentTime, 0.0f);
    t()->nextFrame();
    QCOMPARE(t()->currentTime, float(1.0 / 30.0));
    QCOMPARE(t()->currentFrame(), 1);
    // Frame 45 at 30 fps is 1.5 s, inside the 4 s of the root, so nothing is clamped.
    t()->setCurrentFrame(45);
    QCOMPARE(t()->currentTime, 1.5f);
    QCOMPARE(job.still_time, 1.5f);
}

// The root ends at 3 s. Every call announces the play range once.
void TestTimelineContext::playRange_data()
{
    // Columns ending in 0 are the state before the call, the last three the state after it.
    // setStart picks the setter that receives value.
    QTest::addColumn<float>("start0");
    QTest::addColumn<float>("end0");
    QTest::addColumn<float>("current0");
    QTest::addColumn<bool>("setStart");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("end");
    QTest::addColumn<float>("current");
    QTest::newRow("start below zero") << 0.5f << -1.0f << 1.0f << true << -1.0f << 0.0f << -1.0f << 1.0f;
    // 2.5 is cut to the play end of 2, and the current time of 0, now before the start, is moved
    // up to 2.
    QTest::newRow("start beyond the play end") << 0.0f << 2.0f << 0.0f << true << 2.5f << 2.0f << 2.0f << 2.0f;
    // With the play end unset the limit is the root's 3 s; the end stays at -1 instead of being
    // fixed at 3.
    QTest::newRow("start beyond the root end") << 0.0f << -1.0f << 0.0f << true << 5.0f << 3.0f << -1.0f << 3.0f;
    QTest::newRow("start after the current time") << 0.0f << -1.0f << 0.5f << true << 1.0f << 1.0f << -1.0f << 1.0f;
    QTest::newRow("start before the current time") << 0.0f << -1.0f << 2.0f << true << 1.0f << 1.0f << -1.0f << 2.0f;
    // 10 lies past the root's 3 s, so the end becomes unset rather than 3. The current time may
    // lie outside the old range: 2.5 is kept although the end was 2.
    QTest::newRow("end beyond the root end unsets") << 0.0f << 2.0f << 2.5f << false << 10.0f << 0.0f << -1.0f << 2.5f;
    QTest::newRow("end before the current time") << 0.0f << -1.0f << 2.5f << false << 2.0f << 0.0f << 2.0f << 2.0f;
    // An end before the start is not pulled up to the start but unset, so the range runs to the
    // root's end again and 1.5 remains inside it.
    QTest::newRow("end before the start") << 1.0f << -1.0f << 1.5f << false << 0.5f << 1.0f << -1.0f << 1.5f;
    // Equality is still accepted: the range shrinks to the single point 1, and the current time is
    // pulled back from 1.5 to it.
    QTest::newRow("end on the start") << 1.0f << -1.0f << 1.5f << false << 1.0f << 1.0f << 1.0f << 1.0f;
}

void TestTimelineContext::playRange()
{
    QFETCH(float, start0);
    QFETCH(float, end0);
    QFETCH(float, current0);
    QFETCH(bool, setStart);
    QFETCH(float, value);
    QFETCH(float, start);
    QFETCH(float, end);
    QFETCH(float, current);
    // Set directly because the setters would limit the values and might move the current time
    // before the call under test.
    t()->playStart = start0;
    t()->playEnd = end0;
    t()->setCurrentTime(current0);
    log.reset();
    if (setStart)
        t()->setPlayStart(value);
    else
        t()->setPlayEnd(value);
    QCOMPARE(t()->playStart, start);
    QCOMPARE(t()->playEnd, end);
    QCOMPARE(t()->currentTime, current);
    QCOMPARE(log.count(PInput::WorkAreaChanged), 1);
}

// An end set past the root is kept as unset, not as a number. When the root grows from 3 to 5 s
// the effective end therefore goes along, to frame 5 * 30 = 150, while the current time stays put.
void TestTimelineContext::playEndFollowsTheRoot()
{
    t()->setCurrentTime(2.0f);
    t()->setPlayEnd(10.0f);
    QCOMPARE(t()->effectivePlayEnd(), 3.0f);
    f.bar("Door")->setDuration(4.0f); // 1 to 5 s
    QCOMPARE(t()->effectivePlayEnd(), 5.0f);
    QCOMPARE(t()->playEndFrame(), 150);
    QCOMPARE(t()->currentTime, 2.0f);
    t()->setPlayStart(0.5f);
    QCOMPARE(t()->playStartFrame(), 15);
}

// Every bar from 0 to 1 s; steps of the injected clock, with the current time after each
// time change.
void TestTimelineContext::playback_data()
{
    // An entry in steps is milliseconds added before one timer call; times lists the time changes,
    // which need not match the steps in number.
    QTest::addColumn<bool>("loop");
    QTest::addColumn<float>("playEnd");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<float>>("times");
    QTest::addColumn<bool>("playing");
    // The third step would reach 1.2 s and is clamped to the root's end, which stops playback; the
    // fourth finds it stopped and changes no time.
    QTest::newRow("to the root end") << false << -1.0f << QList<int>{400, 400, 400, 400} << QList<float>{0.4f, 0.8f, 1.0f}
                                     << false;
    // The step that crosses the play end is shown where it lands, at 0.8 and not cut to 0.5,
    // because setCurrentTime() clamps to the root. Playback then stops, so the third step adds
    // nothing.
    QTest::newRow("past the play end, shown once")
        << false << 0.5f << QList<int>{400, 400, 400} << QList<float>{0.4f, 0.8f} << false;
    // Landing exactly on the play end already counts as reaching it.
    QTest::newRow("onto the play end") << false << 0.5f << QList<int>{250, 250} << QList<float>{0.25f, 0.5f} << false;
    // Three steps give four times, as the jump back to the start is a time change of its own. The
    // overshoot of 0.3 s past the end is dropped: the last 0.3 comes from the final 300 ms alone.
    QTest::newRow("looping") << true << 0.5f << QList<int>{400, 400, 300} << QList<float>{0.4f, 0.8f, 0.0f, 0.3f}
                             << true;
    QTest::newRow("looping at the root end")
        << true << -1.0f << QList<int>{700, 700, 200} << QList<float>{0.7f, 1.0f, 0.0f, 0.2f} << true;
    // A step of no length still announces the time, and does not end playback.
    QTest::newRow("clock standing still") << false << -1.0f << QList<int>{0, 0} << QList<float>{0.0f, 0.0f} << true;
}

void TestTimelineContext::playback()
{
    QFETCH(bool, loop);
    QFETCH(float, playEnd);
    QFETCH(QList<int>, steps);
    QFETCH(QList<float>, times);
    QFETCH(bool, playing);
    layOut(0.0f, 1.0f);
    t()->setLoop(loop);
    // Rows with -1 pass 10, which is past the 1 s root and so leaves the play end unset. This has
    // to follow layOut(), since the limit is the root's end.
    t()->setPlayEnd(playEnd > 0.0f ? playEnd : 10.0f);
    log.reset();
    t()->beginPlayback();
    QVERIFY(t()->playing);
    for (int ms : steps)
        tick(ms);
    // Comes before the loop because a failing QCOMPARE returns from the test, which keeps the
    // index below within both lists.
    QCOMPARE(log.times.size(), times.size());
    for (int i = 0; i < times.size(); ++i)
        QVERIFY2(near(log.times[i], times[i]), qPrintable(QStringLiteral("step %1: %2").arg(i).arg(log.times[i])));
    QCOMPARE(t()->playing, playing);
    QCOMPARE(t()->playTimer.isActive(), playing);
    QCOMPARE(log.count(PInput::PlaybackStopped), playing ? 0 : 1);
}

// Started at the end, playback would be over at its first step, so it begins from the play start
// instead: 0.2 here, not 0. The render job is given the new time as well.
void TestTimelineContext::startAtTheEndJumpsToTheStart()
{
    layOut(0.0f, 1.0f);
    t()->setPlayStart(0.2f);
    t()->setCurrentTime(1.0f - 5e-6f); // within a hundred-thousandth of the end
    t()->beginPlayback();
    QVERIFY(t()->playing);
    QCOMPARE(t()->currentTime, 0.2f);
    QCOMPARE(job.still_time, 0.2f);

    // Elsewhere in the range playback goes on from where it is.
    t()->stopPlayback();
    t()->setCurrentTime(0.6f);
    t()->beginPlayback();
    QCOMPARE(t()->currentTime, 0.6f);
}

// The frame commands are among the ways to stop: stepping or jumping to a frame ends a running
// playback before or while it moves the time.
void TestTimelineContext::everyWayToStop_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("stopAgain");
    for (const char *way : {"stopPlayback", "action 10", "nextFrame", "previousFrame", "firstFrame", "lastFrame",
                            "play end"})
        QTest::newRow(way) << QString::fromLatin1(way) << false;
    QTest::newRow("stopped again while announced") << QStringLiteral("stopPlayback") << true;
}

void TestTimelineContext::everyWayToStop()
{
    QFETCH(QString, way);
    QFETCH(bool, stopAgain);
    log.stopAgainOnStop = stopAgain;
    // Started through the input context, so the row also covers the path from the posted request
    // to beginPlayback().
    f.hub->inputContext->trigger(PInput::PlayRequested);
    QVERIFY(t()->playing);
    QCOMPARE(log.count(PInput::PlaybackStarted), 1);
    if (way == QLatin1String("stopPlayback"))
        t()->stopPlayback();
    else if (way == QLatin1String("action 10"))
        f.hub->inputContext->trigger(PInput::StopRequested);
    else if (way == QLatin1String("nextFrame"))
        t()->nextFrame();
    else if (way == QLatin1String("previousFrame"))
        t()->previousFrame();
    else if (way == QLatin1String("firstFrame"))
        t()->firstFrame();
    else if (way == QLatin1String("lastFrame"))
        t()->lastFrame();
    else
        tick(60000);
    QVERIFY(!t()->playing);
    QVERIFY(!t()->playTimer.isActive());
    QCOMPARE(log.count(PInput::PlaybackStopped), 1);

    // Stopping what is stopped announces nothing.
    t()->stopPlayback();
    f.hub->inputContext->trigger(PInput::StopRequested);
    // A timer call that arrives after the stop must not announce a second one.
    tick(100);
    log.stopAgainOnStop = false;
    QCOMPARE(log.count(PInput::PlaybackStopped), 1);
}

void TestTimelineContext::pausedViewDoesNotPlay()
{
    f.hub->renderContext->paused = true;
    t()->beginPlayback();
    // Cleared before the checks, since a failing check returns at once and would leave the shared
    // render context paused for later tests.
    f.hub->renderContext->paused = false;
    QVERIFY(!t()->playing);
    QCOMPARE(log.count(PInput::PlaybackStarted), 0);
}

void TestTimelineContext::whatGetsABar()
{
    // The pair's first copy, the active camera's animation and the two others; not the
    // inactive camera's animation nor the second copy.
    QCOMPARE(int(t()->animations.size()), 4);
    QVERIFY(f.bar("Door") && f.bar("Lid") && f.bar("Left") && f.bar("Front"));
    QVERIFY(!f.bar("Right"));
    QVERIFY(f.animation("Back"));
    QVERIFY(!f.bar("Back"));
    QCOMPARE(t()->enabledAnimationCount(), 4);

    // The node exists in the scene, so the missing bar is a choice of the context and not a
    // missing animation.
    QVERIFY(f.animation("Turn"));
    QVERIFY(!f.bar("Turn"));

    // Five refusals in a row: the pair's second copy, the inactive camera's animation, the
    // internal one, one that already has a bar, and null. None may emit the signal, post the
    // action or add a child to the root.
    QSignalSpy added(t(), &PTimelineContext::newTimeline);
    t()->addAnimation(f.animation("Right"));
    t()->addAnimation(f.animation("Back"));
    t()->addAnimation(f.animation("Turn")); // internal to the turntable export
    t()->addAnimation(f.animation("Door"));
    t()->addAnimation(nullptr);
    QCOMPARE(added.count(), 0);
    QCOMPARE(log.count(PInput::AnimationAdded), 0);
    QCOMPARE(int(t()->root->children().size()), 4);

    // Once the copy with the bar is gone, the other copy may have it.
    t()->removeAnimation(f.animation("Left"), false);
    t()->addAnimation(f.animation("Right"));
    QVERIFY(f.bar("Right"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<PTimeline *>(), f.bar("Right"));
    QCOMPARE(added.at(0).at(1).value<PFolderTimeline *>(), t()->root);
    QCOMPARE(log.count(PInput::AnimationAdded), 1);

    // A hidden animation drops out of the enabled count.
    f.animation("Lid")->hide = true;
    QCOMPARE(t()->enabledAnimationCount(), 3);
    f.animation("Lid")->hide = false;
}

void TestTimelineContext::removingTheLastAnimation()
{
    // Placed at the root's end so that the fall to 0 shows once the last bar is gone and the
    // timeline has no length.
    t()->setCurrentTime(3.0f);
    t()->select(f.bar("Door"));
    // The nodes are copied first, because removeAnimation() erases from animations and would
    // invalidate the iterator of a loop over it.
    std::vector<PNode_animation *> shown;
    for (const auto &[node, item] : t()->animations)
        shown.push_back(node);
    log.reset();
    for (PNode_animation *node : shown)
        t()->removeAnimation(node, true);
    QVERIFY(t()->animations.empty());
    QVERIFY(t()->root->children().isEmpty());
    QVERIFY(t()->selection.isEmpty());
    QCOMPARE(t()->currentTime, 0.0f);
    // With no bars left the play end is 0, not the -1 that stands for unset.
    QCOMPARE(t()->playEnd, 0.0f);
    // The context hears its own announcement and finds nothing left to remove.
    QCOMPARE(log.count(PInput::AnimationDeleted), int(shown.size()));
}

void TestTimelineContext::removedThroughTheBus_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("deletions"); // the post itself counts when it is a deletion
    // The log hears the posted deletion and then the one the context announces, which makes 2. In
    // the next row the post is a different action, leaving 1.
    QTest::newRow("deleted") << int(PInput::AnimationDeleted) << 2;
    QTest::newRow("removed") << int(PInput::AnimationRemoved) << 1;
}

// Both actions take the bar away, and the context announces the deletion.
void TestTimelineContext::removedThroughTheBus()
{
    QFETCH(int, action);
    QFETCH(int, deletions);
    QSignalSpy removed(t(), &PTimelineContext::removeTimeline);
    f.hub->inputContext->trigger(action, f.animation("Lid"));
    QVERIFY(!f.bar("Lid"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(log.count(PInput::AnimationDeleted), deletions);
    QVERIFY(f.bar("Door"));
}

// Deleting an animation node in the scene takes its bar away; undoing that brings it back.
void TestTimelineContext::deletedAndRestored()
{
    // The node pointer is kept across the deletion, as undelete() is called on the same node.
    PNode_animation *lid = f.animation("Lid");
    lid->remove(false);
    QVERIFY(!f.bar("Lid"));
    lid->undelete();
    QVERIFY(f.bar("Lid"));
    QCOMPARE(f.bar("Lid")->start(), 0.0f);
}

void TestTimelineContext::emptiedFoldersVanishUpwards()
{
    // Builds root > A > B > Door and root > C > Lid. Taking the door away empties B, which then
    // empties A, while C must survive.
    PFolderTimeline *root = t()->root;
    auto *a = new PFolderTimeline(QStringLiteral("A"), t(), nullptr);
    root->addChild(a);
    auto *b = new PFolderTimeline(QStringLiteral("B"), t(), nullptr);
    a->addChild(b);
    auto *c = new PFolderTimeline(QStringLiteral("C"), t(), nullptr);
    root->addChild(c);
    b->adopt(f.bar("Door"));
    c->adopt(f.bar("Lid"));
    // Kept for comparison with the signal's argument, since the fixture cannot find the bar by
    // name once it is removed.
    PTimeline *door = f.bar("Door");

    QSignalSpy removed(t(), &PTimelineContext::removeTimeline);
    t()->removeAnimation(f.animation("Door"), true);
    // One signal for the bar and one for each emptied folder, from the inside out, with the parent
    // it was taken from as second argument.
    QCOMPARE(removed.count(), 3);
    QCOMPARE(removed.at(0).at(0).value<PTimeline *>(), door);
    QCOMPARE(removed.at(0).at(1).value<PFolderTimeline *>(), b);
    QCOMPARE(removed.at(1).at(0).value<PTimeline *>(), b);
    QCOMPARE(removed.at(2).at(0).value<PTimeline *>(), a);
    QCOMPARE(removed.at(2).at(1).value<PFolderTimeline *>(), root);
    QCOMPARE(root->indexOf(a), -1);
    QVERIFY(root->indexOf(c) >= 0); // still holds the lid

    // The root stays, however empty it becomes.
    removed.clear();
    for (const char *owner : {"Lid", "Left", "Front"})
        t()->removeAnimation(f.animation(owner), false);
    QCOMPARE(root->indexOf(c), -1);
    QVERIFY(root->children().isEmpty());
    QCOMPARE(t()->root, root);
    QVERIFY(!root->parent());

    // The detached folders belong to whoever made them.
    delete a;
    // B was taken out of A before A was removed, so deleting A does not delete B with it.
    delete b;
    delete c;
}

void TestTimelineContext::clearEmptiesEverything()
{
    // Gives clear() a selection to drop; selecting one bar posts two actions, one for the
    // selection and one for the animation.
    t()->select(f.bar("Door"));
    QCOMPARE(log.count(PInput::TimelineSelectionChanged), 1);
    QCOMPARE(log.count(PInput::AnimationSelected), 1);
    QSignalSpy cleared(t(), &PTimelineContext::clearTimeline);
    t()->clear();
    QCOMPARE(cleared.count(), 1);
    QVERIFY(t()->animations.empty());
    QVERIFY(t()->root->children().isEmpty());
    QVERIFY(t()->selection.isEmpty()); // no pointers into the deleted items
    QCOMPARE(t()->endTime(), 0.0f);
}

void TestTimelineContext::oneEvaluationPerShownFrame()
{
    // Opens a new frame, since init() has already set a time and may have used up the evaluation
    // of the current one. The model then takes 0.2, ignores 0.3 and 0.4, and follows again after
    // the next increment.
    ++f.hub->frameCounter;
    t()->setCurrentTime(0.2f);
    QCOMPARE(f.model->animationTime, 0.2f);
    t()->setCurrentTime(0.3f);
    t()->setCurrentTime(0.4f);
    QCOMPARE(f.model->animationTime, 0.2f); // same frame: not evaluated again
    QCOMPARE(job.still_time, 0.4f);          // while the job and listeners follow every call
    QCOMPARE(t()->currentTime, 0.4f);
    QCOMPARE(log.count(PInput::CurrentTimeChanged), 3);
    ++f.hub->frameCounter;
    t()->setCurrentTime(0.5f);
    QCOMPARE(f.model->animationTime, 0.5f);
}

void TestTimelineContext::sceneUpdatedRestoresRateAndTime()
{
    // The API is lent to the render context for the length of the signal, which reads the scene's
    // rate through it: 25 replaces the 30 set by init().
    f.hub->renderContext->generalApi = f.api.get();
    f.hub->animationTime = 1.25f;
    f.hub->frameCounter = 17;
    emit f.hub->sceneUpdated();
    f.hub->renderContext->generalApi = nullptr;
    QCOMPARE(t()->fps, 25.0);
    QCOMPARE(t()->playTimer.interval(), 40);
    QCOMPARE(log.count(PInput::FpsChanged), 1);
    // The counter starts over at 1 instead of going on from 17.
    QCOMPARE(f.hub->frameCounter, 1);
    QCOMPARE(t()->currentTime, 1.25f);
}

// Playback begins by storing the view into the active camera; the camera keeps its name,
// flags and animation.
void TestTimelineContext::savedCameraKeepsTheMovedView()
{
    PNode *front = f.animation("Front")->parent;
    QCOMPARE(f.model->activeCameraNode(), front);
    // A mark that the moved view does not supply, to show that storing the view leaves the
    // camera's own flags alone.
    front->item->camera()->flags |= ORV_CAMERA_LOCKED;
    PCameraRecord view;
    QVERIFY(f.api->get_camera(nullptr, &view));
    view.position[0] = 3.0f;
    view.position[1] = 2.0f;
    view.position[2] = 1.0f;
    // Moves the view, not the camera node; the node receives the position when beginPlayback()
    // stores the view. Three different coordinates would reveal swapped axes.
    QVERIFY(f.api->set_active_camera(&view));
    f.dispatch();
    // A full second, since playback refuses to start with fewer than two frames.
    layOut(0.0f, 1.0f);
    t()->beginPlayback();
    QVERIFY(t()->playing);
    t()->stopPlayback();
    QCOMPARE(QByteArray(front->item->camera()->name), QByteArray("Front"));
    QVERIFY(front->item->camera()->flags & ORV_CAMERA_LOCKED);
    QVERIFY(front->item->camera()->animations);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("moved.bip")));
    QVERIFY(f.model->save(path.constData()));
    f.dispatch();
    front->item->camera()->flags &= ~ORV_CAMERA_LOCKED;
    QVERIFY(QFile::exists(QFile::decodeName(path)));

    // A second engine reads the file back, so the checks below see what was saved and not the
    // state of the live scene.
    orvEngine *engine = orv_init(0);
    orvScene *scene = orv_engine_scene(engine);
    QVERIFY(orv_scene_text_parse(scene, path.constData(), nullptr, orv_scene_api_live(scene)));
    const orvCamera *saved = orv_camera_get(scene, "Front");
    const bool found = saved != nullptr;
    // Copied because saved points into a scene that ends with its engine. The checks follow
    // orv_exit(), so a failing one does not return before the engine is closed.
    const orvCamera copy = found ? *saved : orvCamera();
    orv_exit(engine, 0);
    QVERIFY(found);
    QCOMPARE(copy.position[0], 3.0);
    QCOMPARE(copy.position[1], 2.0);
    QCOMPARE(copy.position[2], 1.0);
    QVERIFY(copy.flags & ORV_CAMERA_LOCKED);
    // Tested for null and not followed, as what it pointed to went with the engine.
    QVERIFY(copy.animations);
}

// The Q_OBJECT classes are defined in this .cpp, so their moc output has to be included below for
// the program to link.
QTEST_MAIN(TestTimelineContext)
#include "test_timeline_context.moc"

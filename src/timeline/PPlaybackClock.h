// The wall clock that playback follows: milliseconds that only grow. Tests hand the timeline
// context a clock of their own to step playback without waiting.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

class PPlaybackClock
{
public:
    virtual ~PPlaybackClock() = default;
    virtual qint64 milliseconds() = 0;
};

class PElapsedClock : public PPlaybackClock
{
public:
    PElapsedClock() { timer.start(); }
    qint64 milliseconds() override { return timer.elapsed(); }

private:
    QElapsedTimer timer;
};

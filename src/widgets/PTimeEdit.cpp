#include "widgets/PTimeEdit.h"

#include <cmath>

namespace {
constexpr double lastMillisecond = 59 * 60 * 1000 + 59 * 1000 + 999; // 59.59.999
}

PTimeEdit::PTimeEdit(const PTime &seconds) : QTimeEdit(nullptr)
{
    setDisplayFormat(QStringLiteral("mm.ss.zzz"));
    setTimeRange(QTime(0, 0), QTime(0, 59, 59, 999));
    setSeconds(seconds, false);
    setCurrentSection(QDateTimeEdit::SecondSection);
    setMaximumWidth(120);
    // A time is reported once it is typed in full: the half-typed times on the way would each
    // move the animation (and an end before the start would be put back under the cursor).
    setKeyboardTracking(false);
    connectTime();
}

PTime PTimeEdit::seconds() const
{
    return PTime(float(time().msecsSinceStartOfDay()) * 0.001f);
}

void PTimeEdit::setSeconds(const PTime &seconds, bool notify)
{
    // Halves round up; a value that is no number shows 0.
    double ms = std::floor(double(seconds.value()) * 1000.0 + 0.5);
    if (!(ms > 0.0))
        ms = 0.0;
    ms = std::min(ms, lastMillisecond);
    if (!notify)
        disconnectTime();
    setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
    if (!notify)
        connectTime();
}

void PTimeEdit::onTimeChanged(QTime time)
{
    emit timeChanged(PTime(float(time.msecsSinceStartOfDay()) * 0.001f));
}

void PTimeEdit::connectTime()
{
    connect(this, &QDateTimeEdit::timeChanged, this, &PTimeEdit::onTimeChanged, Qt::UniqueConnection);
}

void PTimeEdit::disconnectTime()
{
    disconnect(this, &QDateTimeEdit::timeChanged, this, &PTimeEdit::onTimeChanged);
}

// A time field in minutes, seconds and milliseconds ("mm.ss.zzz") that reports seconds as
// PTime. The animation properties edit an animation's start, end and duration with it.
#pragma once

#include "timeline/PTime.h"

#include <QTimeEdit>

class PTimeEdit : public QTimeEdit
{
    Q_OBJECT
public:
    explicit PTimeEdit(const PTime &seconds);

    PTime seconds() const;
    // Negative times show as 0 and times past the last the field can show (59.59.999) as
    // that last time: the field has no hours.
    void setSeconds(const PTime &seconds, bool notify);

signals:
    void timeChanged(PTime seconds);

protected slots:
    void onTimeChanged(QTime time);

private:
    void connectTime();
    void disconnectTime();
};

// A time in seconds with the fixed "hh:mm:ss:mmm" text form that every duration and time
// code of the program is printed in; passed by value, also through Qt signals.
#pragma once

#include <QMetaType>
#include <QString>

class PTime
{
public:
    PTime() = default;
    PTime(float seconds) : seconds(seconds) {}

    float value() const { return seconds; }
    operator float() const { return seconds; }

    QString toString() const;

private:
    float seconds = 0.0f;
};

Q_DECLARE_METATYPE(PTime)

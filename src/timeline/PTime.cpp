#include "timeline/PTime.h"

QString PTime::toString() const
{
    // Each step goes through float where the stored value does, so that times near a
    // boundary print the same digits however they were computed.
    const double s = seconds;
    const int hours = int(s / 3600.0);
    const double rest = s - double(float(hours * 3600));
    const int minutes = int(rest / 60.0);
    const int secs = int(rest - double(float(minutes * 60)));
    const int millis = int((s - double(float(int(seconds)))) * 1000.0);
    const QChar zero(u'0');
    return QStringLiteral("%1:%2:%3:%4")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(secs, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}

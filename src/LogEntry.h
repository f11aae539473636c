// One message of the log: what was said, how serious it is and when. Copied freely; travels
// by value on the action bus under the type name "LogEntry".
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

struct LogEntry
{
    enum Level { Debug = 0, Information = 1, Warning = 2, Critical = 3, Fatal = 4 };

    QString text;
    int level = Debug;
    QDateTime time;
};

Q_DECLARE_METATYPE(LogEntry)

// The real-time view's controller: click modes and the clicks they turn into. Lives until
// the program ends.
#pragma once

#include <QObject>

class PContext;

class PRealtimeContext : public QObject
{
    Q_OBJECT
public:
    explicit PRealtimeContext(PContext *hub);

private:
    PContext *hub;
};

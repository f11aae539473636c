// The timeline's controller: the animations of the scene, the current time and playback.
// Lives until the program ends; follows the play, stop and animation-removal actions.
#pragma once

#include <QObject>

class PContext;

class PTimelineContext : public QObject
{
    Q_OBJECT
public:
    explicit PTimelineContext(PContext *hub);

private:
    PContext *hub;
};

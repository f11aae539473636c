// The move tool of the real-time view: moves, rotates and scales the selected nodes through
// its on-screen control. Lives until the program ends.
#pragma once

#include <QObject>

class PContext;

class PMoveTool : public QObject
{
    Q_OBJECT
public:
    explicit PMoveTool(PContext *hub);

private:
    PContext *hub;
};

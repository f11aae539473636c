// The move tool of the real-time view: moves, rotates and scales the selected nodes through
// its on-screen control. Lives until the program ends.
#pragma once

#include <QObject>

class PContext;

class PMoveTool : public QObject
{
    Q_OBJECT
public:
    enum Mode { Inactive = 0, Translate, Rotate, Scale, Position };

    explicit PMoveTool(PContext *hub);

    // Ends the tool: no mode, no handle, nothing selected. Whatever replaces or rebuilds the
    // nodes it moves calls this first.
    void close();

    int mode = Inactive;
    int handle = 0; // the gizmo part being dragged, 0 for none

private:
    PContext *hub;
};

// The undo stack of scene edits: typed elements, one edit each, grouped into steps.
#pragma once

#include <QObject>

class PContext;

class PUndo : public QObject
{
    Q_OBJECT
public:
    explicit PUndo(PContext *hub);

private:
    PContext *hub;
};

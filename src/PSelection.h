// The current selection of scene nodes, parts and materials.
#pragma once

#include <QObject>

class PContext;

class PSelection : public QObject
{
    Q_OBJECT
public:
    explicit PSelection(PContext *hub);

private:
    PContext *hub;
};

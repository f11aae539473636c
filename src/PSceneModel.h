// The program's mirror of the engine scene: the tree of scene nodes with their engine
// identifiers, flags and transforms.
#pragma once

#include <QObject>

class PContext;

class PSceneModel : public QObject
{
    Q_OBJECT
public:
    explicit PSceneModel(PContext *hub);

private:
    PContext *hub;
};

// The program's mirror of the engine scene: the tree of scene nodes with their engine
// identifiers, flags and transforms.
#pragma once

#include <QObject>

class PContext;
class orvRT_api;

class PSceneModel : public QObject
{
    Q_OBJECT
public:
    explicit PSceneModel(PContext *hub);

    // The render API whose engine scene this model mirrors.
    void setApi(orvRT_api *api) { renderApi = api; }
    orvRT_api *api() const { return renderApi; }
    // Starts over from the engine scene of the current render API; the undo history refers
    // to the old nodes and goes with them.
    void rebuild();

private:
    PContext *hub;
    orvRT_api *renderApi = nullptr;
};

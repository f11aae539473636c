// Texture-map, label and material-copy operations on the engine's materials, with undo.
// Works through the general render API it was made with.
#pragma once

#include <QObject>

class PContext;
class orvRT_api;

class orvMaterial_manager : public QObject
{
    Q_OBJECT
public:
    orvMaterial_manager(PContext *hub, orvRT_api *api);

private:
    PContext *hub;
    orvRT_api *api;
};

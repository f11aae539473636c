#include "PSceneModel.h"

#include "PContext.h"
#include "PUndo.h"

PSceneModel::PSceneModel(PContext *hub) : QObject(nullptr), hub(hub) {}

void PSceneModel::rebuild()
{
    if (hub && hub->undo)
        hub->undo->clear();
}

#include "PSceneModel.h"

PSceneModel::PSceneModel(PContext *hub) : QObject(nullptr), hub(hub) {}

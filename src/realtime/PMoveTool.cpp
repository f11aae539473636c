#include "realtime/PMoveTool.h"

PMoveTool::PMoveTool(PContext *hub) : QObject(nullptr), hub(hub) {}

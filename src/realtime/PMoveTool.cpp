#include "realtime/PMoveTool.h"

#include "PContext.h"
#include "PSelection.h"

PMoveTool::PMoveTool(PContext *hub) : QObject(nullptr), hub(hub) {}

void PMoveTool::close()
{
    mode = Inactive;
    handle = 0;
    if (hub && hub->selection)
        hub->selection->clear(true);
}

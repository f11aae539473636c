#include "realtime/PRealtimeContext.h"

PRealtimeContext::PRealtimeContext(PContext *hub) : QObject(nullptr), hub(hub) {}

#include "PCameraContext.h"

PCameraContext::PCameraContext(PContext *hub) : QObject(nullptr), hub(hub) {}

#include "PUndo.h"

PUndo::PUndo(PContext *hub) : QObject(nullptr), hub(hub) {}

#include "PSelection.h"

PSelection::PSelection(PContext *hub) : QObject(nullptr), hub(hub) {}

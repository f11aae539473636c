#include "import/orvImport_manager.h"

orvImport_manager::orvImport_manager(PContext *hub) : QObject(nullptr), hub(hub) {}

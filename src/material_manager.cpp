#include "material_manager.h"

orvMaterial_manager::orvMaterial_manager(PContext *hub, orvRT_api *api)
    : QObject(nullptr), hub(hub), api(api)
{
}

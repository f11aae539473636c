// Operations of the local render API whose modules are not part of this build yet: the
// hidden-material list. It checks that the engine runs, says that it is not available, and
// returns its neutral result.
#include "engine/orvRT_local_api.h"

#include <orv/orvrender.h>

int orvRT_local_api::get_hidden_material_names(char*** names)
{
    if (names) *names = nullptr;
    (void)names;
    if (initialised("get_hidden_material_names")) not_available("get_hidden_material_names");
    return 0;
}

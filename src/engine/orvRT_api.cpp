// Helpers of the render API's shared records.
#include "engine/orvRT_api.h"

#include <cstdlib>

void orvRT_name_list_clear(orvRT_name_list* list)
{
    if (!list) return;
    for (int i = 0; i < list->count; ++i) std::free(list->names[i]);
    std::free(list->names);
    *list = orvRT_name_list{};
}

// Operations of the local render API whose modules are not part of this build yet: the
// final render (the offline pipeline), material previews (the preview scene) and the
// hidden-material list. Each checks that the engine runs, says that it is not available,
// and returns its neutral result.
#include "engine/orvRT_local_api.h"

#include <orv/orvrender.h>

int orvRT_local_api::render_image(orvRT_render_job* job)
{
    (void)job;
    if (initialised("render_image")) not_available("render_image");
    return 0;
}

int orvRT_local_api::get_hidden_material_names(char*** names)
{
    if (names) *names = nullptr;
    (void)names;
    if (initialised("get_hidden_material_names")) not_available("get_hidden_material_names");
    return 0;
}

void orvRT_local_api::begin_material_preview(int quality)
{
    (void)quality;
    if (initialised("begin_material_preview")) not_available("begin_material_preview");
}

void orvRT_local_api::render_material_preview(orvMaterial* material, int width, int height, unsigned char* rgba)
{
    (void)material; (void)width; (void)height; (void)rgba;
    if (initialised("render_material_preview")) not_available("render_material_preview");
}

void orvRT_local_api::end_material_preview()
{
    if (initialised("end_material_preview")) not_available("end_material_preview");
}




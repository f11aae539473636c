/*
 * Puts an import record back to its starting options; the constructor runs this too, so a value
 * here wins over the member's initialiser.
 */
#include "import/PImport_parm.h"

void PImport_parm::setDefaults()
{
    path = nullptr;
    tessellation = 0.2f;
    up_axis = 1;
    group_by = 0;
    size_mode = Automatic;
    unit_scale = 0.0f;
    new_scene = true;
    center = true;
    snap_to_ground = true;
    reuse_last_placement = false;
    add_to_scene = false;
    retain_materials = false;
    adjust_camera = true;
    adjust_environment = true;
    keep_parts = true;
    separate_by_layer = false;
    use_new_importer = true;
    obj_group_by_objects = true;
    accurate_tessellation = false;
    merge_flag1 = false;
    merge_flag2 = false;
    import_cameras = false;
    open_as_scene = false;
    live_link = false;
    // Tells a polling thread that the import has ended, so reset only a record that no worker is
    // using.
    busy.store(false, std::memory_order_release);
    update_geometry = false;
    compute_normals = false;
}

// The options of one import: which file, how it is converted, where and how large the
// geometry lands and what happens to the scene's materials, camera and environment.
// Filled on the GUI thread, read and partly written back by the import worker.
#pragma once

#include <atomic>

#include <orv/types.h>

struct PImport_parm
{
    enum SizeMode { Automatic = 0, SameScaleAsLastImport = 10, KeepOriginal = 11 };

    PImport_parm() { setDefaults(); }
    PImport_parm(const PImport_parm &) = delete;
    PImport_parm &operator=(const PImport_parm &) = delete;

    // Resets every field but placement to its default.
    void setDefaults();

    orvMatrix placement; // in: the last import's matrix (size mode 10); out: the computed placement
    const char *path = nullptr; // UTF-8, not owned
    float tessellation = 0.2f;
    int up_axis = 1;
    int group_by = 0;
    int size_mode = Automatic;
    float unit_scale = 0.0f;
    bool new_scene = true;
    bool center = true;
    bool snap_to_ground = true;
    bool reuse_last_placement = false;
    bool add_to_scene = false;
    bool retain_materials = false;
    bool adjust_camera = true;
    bool adjust_environment = true;
    bool keep_parts = true;
    bool separate_by_layer = false;
    bool use_new_importer = true;
    bool obj_group_by_objects = true;
    bool accurate_tessellation = false;
    bool merge_flag1 = false;
    bool merge_flag2 = false;
    bool import_cameras = false;
    bool open_as_scene = false;
    bool live_link = false;
    // Written by the worker, polled by the GUI thread after a cancel.
    std::atomic<bool> busy{false};
    bool update_geometry = false;
    bool compute_normals = false;
};

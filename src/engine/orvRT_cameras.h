// The real-time renderer's cameras: the engine camera "active" that is rendered, stored views
// copied into it, their own environments ("view sets"), the depth-of-field lens, and the
// conversion between engine cameras and the camera record. Run by the command dispatcher on
// render thread 0 between frames (save_active_as on the caller's thread under the command lock).
#pragma once

#include <orv/orvrender.h>

#include "engine/PCameraRecord.h"

// Lens defaults of a camera without a lens shader.
constexpr float ORV_RT_DEFAULT_FSTOP = 1.4f;
constexpr float ORV_RT_DEFAULT_FOCUS_DISTANCE = 5.0f;

struct orvRT_cameras {
    // The environment shader of "active", shared by every camera without its own.
    orvShader* environment = nullptr;

    // Resets the current camera's lens shader; returns it (null when there is none).
    static orvShader* reset_lens(orvScene* scene);
    // False for a null name, "active" and a name that names no camera.
    static bool remove_camera(orvScene* scene, const char* name);
    // Keeps an orthographic current camera's window in the image's aspect.
    static void update_aspect(orvScene* scene, int width, int height);
    void set_own_environment(orvScene* scene, const char* name, bool on);
    static void copy_environment(orvRay* ray, orvScene* scene, orvShader* source, orvShader* destination);
    // Gives the lens slot of a camera the record's lens; nothing unless the record is valid.
    static void set_lens(orvScene* scene, orvShader** slot, const orvLens_record& record);
    // The current camera's lens, or the defaults with valid 0.
    static void get_lens(orvScene* scene, orvLens_record* record);
    // Copies the current camera into the named one; true when that camera was created.
    bool save_active_as(orvScene* scene, const char* name);
    void make_active(orvScene* scene, orvCamera* camera);
    // Sets the named camera from the record and makes it active; a missing camera is ignored.
    void apply_named(orvScene* scene, orvRay* ray, const char* name, const PCameraRecord& record,
                     bool copy_environment);
    void apply_active(orvScene* scene, const PCameraRecord& record);
    // At setup: activates "last_active", else the current camera; false when there is none.
    bool restore_last_active(orvScene* scene);
    // Switches to a stored camera; false (with a warning) when it does not exist.
    bool use_camera(orvScene* scene, const char* name);
};

// The lens of a lens shader: the defaults with valid 0 when the shader is null or does not answer.
orvLens_record orvRT_lens_record_of(orvShader* lens);
// Reads the named camera (the current one for a null name) into record; false when it does
// not exist. The target distance is left as it was.
bool orvRT_read_camera(orvScene* scene, const char* name, PCameraRecord* record);

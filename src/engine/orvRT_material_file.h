// Material files (".mtl" of the material library): one or more named shader definition
// trees behind a versioned first line, with a thumbnail for the file (versions 1-3) or one
// per material (4). The render API writes and reads them for the library and for materials
// dropped onto the scene.
#pragma once

#include <orv/orvrender.h>

// One material a file brought into the scene.
struct orvRT_material_entry {
    orvRT_material_entry* next = nullptr;
    orvMaterial* material = nullptr;
    char name[256] = {};
    const unsigned char* icon = nullptr;   // the engine's, as it reports it after the load
    int icon_size = 0;
};

// A loaded material file, in the render API's list of them.
struct orvRT_material_file {
    char* path = nullptr;                  // own copy (orv_string_dup)
    orvRT_material_entry* first = nullptr;
    orvRT_material_file* next = nullptr;
    int version = 0;
};

// Writes count materials (names[i] empty or null: the material's own name); version 0 or
// less writes version 4. False (the old file untouched) when the file could not be written.
bool orvRT_write_material_file(const char* version_text, const char* path, int version, const char* const* names,
                               orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size,
                               orvScene* scene);
// Reads a material file into scene and appends its record to *list; null when the file was
// not read (the scene is then unchanged).
orvRT_material_file* orvRT_read_material_file(orvScene* scene, orvRT_material_file** list, const char* path);
// The version a material file's first bytes carry: 1..4, 0 when they are not a material file
// header, -1 for an unsupported version.
int orvRT_material_file_version(const char* head, int size);
// Frees the records of a list (not the materials, which belong to the scene).
void orvRT_free_material_files(orvRT_material_file* list);

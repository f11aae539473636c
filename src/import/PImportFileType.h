// What an import file is, judged by its extension alone: one flag per format and the
// capabilities the import dialog offers for it. Used by the import manager and the dialog.
#pragma once

struct PImportFileType
{
    bool creo = false, step = false, iges = false, inventor = false, solidworks = false;
    bool rhino = false, sketchup = false, collada = false, alias = false, fbx = false;
    bool jt = false, pdf = false, max3ds = false, dwg = false, dxf = false, obj = false;
    bool xml3d = false, solidedge = false, catia = false, scene = false, parasolid = false;
    bool maya = false, stl = false, alembic = false, acis = false;

    bool tessellated = false;     // "Tessellation Quality"
    bool has_parts = false;       // "Keep Individual Parts"
    bool importer_choice = false; // an older and a newer converter
    bool has_cameras = false;     // "Import Cameras"

    void clear() { *this = PImportFileType{}; }

    // Clears every flag, then sets those of the path's extension; false when the file is
    // of no known format.
    bool classify(const char *path);
};

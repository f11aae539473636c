// Material file writer and reader (see the header).
#include "engine/orvRT_material_file.h"

#include <cstring>
#include <vector>

#include "engine/orvRT_replace_file.h"
#include "engine/orvRT_scene_writer.h"

// Writes materials as a versioned text of shader definitions and reads such a file back into a
// scene. The version decides where thumbnails are stored. Writing goes through a replacement file
// that is committed only at the end. Reading checks the first line, parses with the scene's live
// interface, then adds the parsed materials to the scene and returns a record of them. Two guard
// objects put the scene's icon and the interface's mode back when the reader returns.
int orvRT_material_file_version(const char* head, int size)
{
    const std::size_t magic = std::strlen(ORV_MATERIAL_MAGIC);
    if (!head || size < 16 || std::memcmp(head, ORV_MATERIAL_MAGIC, magic) != 0) return 0;
    static const struct {
        const char* line;
        int version;
    } known[] = {{"//--orv:mat:0--", 1}, {"//--orv:mat:1--", 1}, {"//--orv:mat:2--", 2},
                 {"//--orv:mat:3--", 3}, {"//--orv:mat:4--", 4}};
    // Compares the whole 15-character line, so the digit and the closing dashes must both match.
    // Digits 0 and 1 both read as version 1.
    for (const auto& k : known)
        if (std::memcmp(head, k.line, 15) == 0) return k.version;
    return -1;
}

bool orvRT_write_material_file(const char* version_text, const char* path, int version, const char* const* names,
                               orvMaterial* const* materials, int count, const unsigned char* icon, int icon_size,
                               orvScene* scene)
{
    if (!path || !*path) return false;
    if (version <= 0) version = ORV_MATERIAL_FILE_VERSION;
    orvRT_replace_file file;
    FILE* f = file.open(path);
    orvScene_api* api = f ? orv_scene_api_file(f, false, scene) : nullptr;
    if (!api) {
        orv_warning("Could not open file %s\n", path);
        return false;
    }
    api->print("%s%d--\n", ORV_MATERIAL_MAGIC, version);
    api->print("// Prismel material file - %s\n", version_text ? version_text : "");
    // Up to version 3 one thumbnail precedes all materials; from version 4 the icon argument is
    // ignored and each material carries its own inside its block.
    if (version < 4 && icon && icon_size >= 1) api->icon(icon, icon_size);
    for (int i = 0; i < count; ++i) {
        orvMaterial* m = materials ? materials[i] : nullptr;
        if (!m) {
            orv_critical("Trying to save non existing material?\n");
            // A null entry is reported and left out; the rest of the file is still written.
            continue;
        }
        const char* name = (names && names[i] && names[i][0]) ? names[i] : m->name;
        api->begin_material(name);
        if (version >= 4 && m->icon && m->icon_size > 0) api->icon(m->icon, m->icon_size);
        // Shader definitions are written first and return the numbers that material_shader refers
        // to; 0 means there is nothing to attach.
        int first = m->shader ? orvRT_write_shader(api, scene, m->shader, nullptr) : 0;
        int second = m->second_shader ? orvRT_write_shader(api, scene, m->second_shader, nullptr) : 0;
        if (first) api->material_shader(0, first);
        if (second) api->material_shader(1, second);
        api->end_material();
    }
    // The interface writes to f, so it is finished and freed before the commit. Its result is
    // handed on, so that an incomplete text does not replace the old file.
    bool ok = api->finish() == ORV_OK;
    orv_scene_api_free(api);
    ok = file.commit(ok);
    if (!ok) orv_warning("Could not write file %s\n", path);
    return ok;
}

namespace {

// The parse leaves a file's icon as the scene's icon; the scene keeps its own.
struct Scene_icon_guard {
    orvScene* scene;
    std::vector<unsigned char> saved;
    explicit Scene_icon_guard(orvScene* s) : scene(s)
    {
        int size = 0;
        const unsigned char* icon = orv_icon_get(scene, &size);
        // Copied, because the next line clears the scene's icon. With that icon gone, one found
        // after the parse is the file's.
        if (icon && size > 0) saved.assign(icon, icon + size);
        orv_icon_set(scene, nullptr, 0);
    }
    ~Scene_icon_guard() { orv_icon_set(scene, saved.empty() ? nullptr : saved.data(), static_cast<int>(saved.size())); }
};

// Definition numbers ("shader #2") count from the start of each file, and the scene's builder
// keeps the definitions of what it parsed until it is finished: it is finished before and after
// a material file, or the file's references would name shaders of an earlier text.
struct Section_guard {
    orvScene_api* live;
    ~Section_guard()
    {
        if (!live) return;
        live->set_mode(0, -1);
        live->finish();
    }
};

}  // namespace

orvRT_material_file* orvRT_read_material_file(orvScene* scene, orvRT_material_file** list, const char* path)
{
    orvScene_api* live = scene ? orv_scene_api_live(scene) : nullptr;
    if (!live || !path) return nullptr;
    live->finish();
    live->set_mode(ORV_MODE_MATERIAL_FILE, -1);
    // Created right after the mode change, so each later return leaves material-file mode. Locals
    // are destroyed in reverse order, so the scene's icon is restored before this guard finishes
    // the interface.
    Section_guard section{live};
    orv_extra_materials_clear(scene);

    FILE* f = orv_fopen_path(path, "r");
    if (!f) {
        orv_warning("Cannot open file \"%s\"\n", path);
        return nullptr;
    }
    char head[30] = {};
    int got = static_cast<int>(std::fread(head, 1, sizeof head, f));
    std::fclose(f);
    int version = orvRT_material_file_version(head, got);
    if (version == 0) {
        orv_warning("\"%s\" is not a material file\n", path);
        return nullptr;
    }
    if (version < 0) {
        orv_warning("Unsupported version in material file \"%s\"\n", path);
        return nullptr;
    }

    Scene_icon_guard icon_guard(scene);
    // The render object's read would also make this file the scene's file: parse directly.
    bool parsed = orv_scene_text_parse(scene, path, nullptr, live);
    if (!parsed) {
        orv_critical("Failed reading material file \"%s\n", path);
        orv_stop_request_clear(scene);
        orv_extra_materials_clear(scene);
        return nullptr;
    }
    int file_icon_size = 0;
    const unsigned char* file_icon_data = orv_icon_get(scene, &file_icon_size);
    std::vector<unsigned char> file_icon;
    if (file_icon_data && file_icon_size > 0) file_icon.assign(file_icon_data, file_icon_data + file_icon_size);

    auto* record = new (std::nothrow) orvRT_material_file;
    if (!record) {
        orv_extra_materials_clear(scene);
        return nullptr;
    }
    record->path = orv_string_dup(path);
    record->version = version;

    int count = 0;
    orvMaterial** extra = orv_extra_materials_get(scene, &count);
    // A copy, so the loop does not depend on the engine's array while materials are being added.
    std::vector<orvMaterial*> parsed_materials(extra, extra + (extra ? count : 0));
    // Points at the link to fill next, so entries keep the file's order and a skipped material
    // leaves no gap.
    orvRT_material_entry** entry_tail = &record->first;
    for (orvMaterial* m : parsed_materials) {
        if (!m->shader) {
            orv_critical("Bad material in file \"%s\"", path);
            continue;
        }
        m->flags |= ORV_MATERIAL_FROM_FILE;
        if (orv_material_add(scene, m) != ORV_OK) continue;
        auto* entry = new (std::nothrow) orvRT_material_entry;
        if (!entry) continue;
        entry->material = m;
        // Names longer than 255 characters are cut.
        std::snprintf(entry->name, sizeof entry->name, "%s", m->name ? m->name : "");
        // A thumbnail for the whole file is given to each of its materials; the entry then records
        // the icon the engine reports for that material.
        if (!file_icon.empty()) orv_icon_make(m, file_icon.data(), static_cast<int>(file_icon.size()));
        m->version = version;
        entry->icon = orv_icon_get(m, &entry->icon_size);
        *entry_tail = entry;
        entry_tail = &entry->next;
    }
    orv_extra_materials_clear(scene);
    if (!record->first) {
        orv_warning("Material file \"%s\" holds no material that can be used\n", path);
        orvRT_free_material_files(record);
        return nullptr;
    }
    // With a null list the record is linked nowhere, and the caller has to free it.
    orvRT_material_file** tail = list;
    while (tail && *tail) tail = &(*tail)->next;
    if (tail) *tail = record;
    return record;
}

void orvRT_free_material_files(orvRT_material_file* list)
{
    while (list) {
        // Each link is read before its node is deleted. path came from orv_string_dup and so goes
        // to orv_free; the icons stay with the engine.
        orvRT_material_file* next = list->next;
        for (orvRT_material_entry* e = list->first; e;) {
            orvRT_material_entry* n = e->next;
            delete e;
            e = n;
        }
        orv_free(list->path);
        delete list;
        list = next;
    }
}

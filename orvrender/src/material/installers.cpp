// The installer base's parameter access and the built-in animation installers
// ("translation" ... "vr_camera"): their parameter tables over one parameter block, and the
// animation record operations that use them (defaults, clone, mirror).
#include "scene/scene_db.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Describes animation parameters as rows of type, name and byte offset into one shared parameter
// block, and builds the built-in installers from them. A caller finds an installer by name, sets
// parameters on it by name, and the values gather in the installer until a new animation copies
// them as its starting block. Parameter queries read the rows for built-ins and walk the public
// table for other installers. The animation functions at the end create, free, copy and reverse
// such blocks.
struct Row {
    int type;
    const char* name;
    const char* description;
    std::size_t offset;
};

// The field name serves as both the public parameter name and the offset, so renaming a field of
// orvAnimation_params also renames the parameter that callers look up.
#define R(type, field, help) Row{type, #field, help, offsetof(orvAnimation_params, field)}
const Row k_start = R(ORV_TYPE_FLOAT, start_time, "Start time in seconds");
const Row k_duration = R(ORV_TYPE_FLOAT, duration, "Duration in seconds");
const Row k_ease = R(ORV_TYPE_INT, ease, "Ease in and out");
const Row k_pivot = R(ORV_TYPE_INT, pivot_id, "Pivot item");
const Row k_center = R(ORV_TYPE_INT, center_mode, "Centre mode");

// One class serves all the built-in kinds; they differ only in name, kind number and rows. Every
// kind uses the full orvAnimation_params block, whichever fields its rows expose.
struct Animation_installer final : orvInstaller {
    const char* installer_name;
    int kind;
    std::vector<Row> rows;
    std::vector<orvInstaller_parameter> table;
    orvAnimation_params next{};   // what set_parameter fills for the next animation

    Animation_installer(const char* n, int k, std::vector<Row> r) : installer_name(n), kind(k), rows(std::move(r))
    {
        // The public table repeats the rows in the same order, so an index means the same
        // parameter in both. The closing entry of type 0 is what table walks stop at;
        // parameter_count leaves it out.
        for (const Row& row : rows) table.push_back({row.type, row.name, row.description});
        table.push_back({0, nullptr, nullptr});
        next.degrees = 360.0f;
        next.duration = 1.0f;
        next.axis = 1;
        next.end_angle = 0.0f;
        next.hframes = 0;
        next.vframes = 0;
    }
    int object_size() override { return sizeof(orvAnimation_params); }
    void* construct_object(void*, void* memory) override
    {
        // Copies the pending values without resetting them, so what was set for one animation also
        // applies to the following ones until it is set again.
        if (memory) std::memcpy(memory, &next, sizeof next);
        return memory;
    }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override { return table.data(); }
    int parameter_count() override { return static_cast<int>(rows.size()); }
    bool has_object_specific_data() override { return true; }
    // Writes into the pending block only; animations already created keep their values. A name
    // that this kind has no row for is refused, even when the block has such a field.
    int set_parameter(const char* name, const void* value) override
    {
        if (!name || !value) return ORV_ERR_ARGUMENT;
        for (const Row& row : rows)
            if (std::strcmp(row.name, name) == 0) {
                // A colour is three floats, every other type used in the rows is 4 bytes. The
                // value must therefore point to at least 4 readable bytes, for ORV_TYPE_BOOL as
                // well.
                std::size_t size = row.type == ORV_TYPE_COLOR ? 12 : 4;
                std::memcpy(reinterpret_cast<unsigned char*>(&next) + row.offset, value, size);
                return ORV_OK;
            }
        return ORV_ERR_NOT_FOUND;
    }
};

std::map<std::string, Animation_installer*>& builtins()
{
    // Never destroyed: installers are handed out by pointer and may be used during exit.
    static auto* list = [] {
        auto* m = new std::map<std::string, Animation_installer*>;
        // The three timing rows go last for every kind, so the specific parameters come first:
        // "dolly" has distance at index 0, then start_time, duration and ease at 1 to 3.
        auto add = [&](const char* name, int kind, std::vector<Row> rows) {
            rows.push_back(k_start);
            rows.push_back(k_duration);
            rows.push_back(k_ease);
            (*m)[name] = new Animation_installer(name, kind, std::move(rows));
        };
        Row degrees = R(ORV_TYPE_FLOAT, degrees, "Angle in degrees");
        Row axis = R(ORV_TYPE_INT, axis, "Axis (0 x, 1 y, 2 z)");
        Row world = R(ORV_TYPE_BOOL, world_space, "World space");
        Row pivot_mode = R(ORV_TYPE_INT, pivot_mode, "Pivot mode");
        Row begin = R(ORV_TYPE_FLOAT, begin_angle, "Begin angle");
        Row end = R(ORV_TYPE_FLOAT, end_angle, "End angle");
        Row h = R(ORV_TYPE_INT, hframes, "Horizontal frames");
        Row v = R(ORV_TYPE_INT, vframes, "Vertical frames");
        add("translation", 0, {R(ORV_TYPE_COLOR, translation, "Translation"), world, k_pivot});
        add("rotation", 1, {degrees, axis, k_pivot, pivot_mode, k_center, world});
        add("turntable", 2, {degrees, begin, end, axis, k_center, k_pivot, h, v});
        add("inclination", 3, {degrees, k_center, k_pivot});
        add("orbit", 4, {degrees, axis, k_pivot});
        add("dolly", 5, {R(ORV_TYPE_FLOAT, distance, "Distance")});
        add("vr_object", 6, {degrees, begin, end, h, v, k_center, k_pivot});
        add("vr_camera", 7, {degrees, begin, end, h, v, k_center, k_pivot});
        return m;
    }();
    return *list;
}
#undef R

// Recognises a built-in by comparing pointers, without touching the installer given, so null or an
// installer of another class simply yields null.
Animation_installer* as_builtin(orvInstaller* installer)
{
    for (auto& [name, b] : builtins())
        if (b == installer) return b;
    return nullptr;
}

}  // namespace

// For a built-in the offset is the field's place in orvAnimation_params; for any other installer
// it is computed from the sizes of the entries before it. Each output pointer may be null. An
// index past the end returns false and leaves the outputs as they were.
bool orv_parameter_data(orvInstaller* installer, int i, const char** name, int* type, int* offset, int* size)
{
    if (!installer || i < 0) return false;
    try {
        if (Animation_installer* b = as_builtin(installer)) {
            if (i >= static_cast<int>(b->rows.size())) return false;
            const Row& row = b->rows[i];
            if (name) *name = row.name;
            if (type) *type = row.type;
            if (offset) *offset = static_cast<int>(row.offset);
            if (size) *size = row.type == ORV_TYPE_COLOR ? 12 : 4;
            return true;
        }
        // Installers of the program: walk their table; values are packed in table order.
        const orvInstaller_parameter* table = installer->parameter_table();
        if (!table) return false;
        int at = 0;
        for (int k = 0; table[k].type != 0; ++k) {
            int s = table[k].type == ORV_TYPE_COLOR ? 12 : table[k].type == ORV_TYPE_VECTOR ? 24
                    : (table[k].type == ORV_TYPE_QUAD || table[k].type == ORV_TYPE_INT4) ? 16
                    : table[k].type == ORV_TYPE_MATRIX ? 128 : (table[k].type == ORV_TYPE_TEXT || table[k].type == ORV_TYPE_SHADER) ? 8 : 4;
            // Values of 8, 24 and 128 bytes start on a multiple of 8, the others directly after
            // their predecessor. A float followed by a text gives offsets 0 and 8, since 4 is
            // rounded up to 8; a float followed by another float gives 0 and 4.
            if (s == 8 || s == 24 || s == 128) at = (at + 7) / 8 * 8;
            if (k == i) {
                if (name) *name = table[k].name;
                if (type) *type = table[k].type;
                if (offset) *offset = at;
                if (size) *size = s;
                return true;
            }
            at += s;
        }
    } catch (...) {
        orv_critical("orv_parameter_data failed\n");
    }
    return false;
}

// Walks to the index instead of jumping there, because the table's length is known only by its
// closing entry; an index beyond it gives null.
const char* orv_parameter_help(orvInstaller* installer, int i)
{
    if (!installer || i < 0) return nullptr;
    const orvInstaller_parameter* table = installer->parameter_table();
    for (int k = 0; table && table[k].type != 0; ++k)
        if (k == i) return table[k].description;
    return nullptr;
}

// Installers registered with the scene are searched first, so a registered name hides the built-in
// of the same name for that scene only. Without a scene the built-ins are still found.
orvInstaller* orv_installer_find(orvScene* scene, const char* name)
{
    if (!name) return nullptr;
    if (Scene_db* db = scene ? orv_scene_db(scene) : nullptr) {
        auto it = db->installers.find(name);
        if (it != db->installers.end()) return it->second;
    }
    auto it = builtins().find(name);
    return it == builtins().end() ? nullptr : it->second;
}

// Keeps the bare pointer, so the installer must live as long as the scene may look it up.
// Registering a name again replaces the earlier entry.
int orv_installer_register(orvScene* scene, const char* name, orvInstaller* installer)
{
    Scene_db* db = orv_scene_db(scene);
    if (!db || !name || !installer) return ORV_ERR_ARGUMENT;
    db->installers[name] = installer;
    return ORV_OK;
}

// ---- animation records ----------------------------------------------------------------------

void orv_animation_defaults(orvAnimation* a)
{
    auto* p = static_cast<orvAnimation_params*>(orv_calloc(1, sizeof(orvAnimation_params)));
    a->data = p;
    if (!p) return;
    if (Animation_installer* b = as_builtin(a->installer)) {
        b->construct_object(nullptr, p);
        a->kind = b->kind;
        a->installer_name = b->installer_name;
    }
    // The record carries its own copies of the timing, taken after the block is filled so that
    // they agree with it.
    a->start_time = p->start_time;
    a->duration = p->duration;
}

void orv_animation_free_data(orvAnimation* a)
{
    orv_free(a->data);
    a->data = nullptr;
}

// The new record comes from the scene's database, which may belong to another scene than the
// original's. Text and parameter block are duplicated, so later changes to one record do not reach
// the other, while the installer is shared. The copy starts without an owner.
orvAnimation* orvAnimation::clone(orvScene* scene) const
{
    try {
        Scene_db* db = orv_scene_db(scene);
        if (!db) return nullptr;
        orvAnimation* c = orv_db_new_animation(db, installer_name, name);
        c->installer = installer;
        c->kind = kind;
        c->flags = flags;
        c->start_time = start_time;
        c->duration = duration;
        c->owner = nullptr;
        c->text = text ? orv_string_dup(text) : nullptr;
        if (c->data && data) std::memcpy(c->data, data, sizeof(orvAnimation_params));
        return c;
    } catch (...) {
        orv_critical("Cloning an animation failed\n");
        return nullptr;
    }
}

// Works in place on this record's block and leaves timing, axis and pivot alone. A turn of 90
// degrees with range 0 to 270 becomes -90 with range 270 to 0; mirroring twice restores the
// original.
void orvAnimation::mirror()
{
    auto* p = static_cast<orvAnimation_params*>(data);
    if (!p) return;
    // The same path backwards: opposite motion, swapped turn range.
    for (float& t : p->translation) t = -t;
    p->degrees = -p->degrees;
    p->distance = -p->distance;
    std::swap(p->begin_angle, p->end_angle);
}

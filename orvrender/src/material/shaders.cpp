// Shader objects: a definition plus a parameter block laid out by the definition, with
// sub-shaders, attributes, clone and copy, and typed access to parameters for the
// builder, the writer and the material editor.
#include "material/shader_registry.h"
#include "shaders/shading.h"
#include "scene/scene_db.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Number of numeric elements in a value of this type. 0 stands for texts, shader references and
// arrays, which the callers use to keep them away from the number conversion.
int value_count(int type)
{
    switch (type) {
    case ORV_TYPE_COLOR: case ORV_TYPE_VECTOR: return 3;
    case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 4;
    case ORV_TYPE_MATRIX: return 16;
    case ORV_TYPE_FLOAT: case ORV_TYPE_INT: case ORV_TYPE_BOOL: return 1;
    default: return 0;
    }
}

// Numeric value of type at p, element k.
double read_number(int type, const void* p, int k)
{
    // A double holds both a float and a 32-bit integer exactly, so nothing is lost on this side of
    // a conversion; rounding or clamping happens only in write_number.
    switch (type) {
    case ORV_TYPE_COLOR: case ORV_TYPE_FLOAT: case ORV_TYPE_QUAD: return static_cast<const float*>(p)[k];
    case ORV_TYPE_VECTOR: case ORV_TYPE_MATRIX: return static_cast<const double*>(p)[k];
    case ORV_TYPE_INT: case ORV_TYPE_INT4: return static_cast<const int*>(p)[k];
    case ORV_TYPE_BOOL: return *static_cast<const std::uint8_t*>(p) ? 1.0 : 0.0;
    default: return 0.0;
    }
}

// Counterpart of read_number: converts v to the storage type and writes element k. Together they
// let a value of one numeric type be stored in a parameter of another.
void write_number(int type, void* p, int k, double v)
{
    switch (type) {
    case ORV_TYPE_COLOR: case ORV_TYPE_FLOAT: case ORV_TYPE_QUAD:
        // A vector's doubles may lie beyond the float range: they saturate.
        static_cast<float*>(p)[k] = static_cast<float>(std::clamp(v, -3.4e38, 3.4e38));
        break;
    case ORV_TYPE_VECTOR: case ORV_TYPE_MATRIX: static_cast<double*>(p)[k] = v; break;
    case ORV_TYPE_INT: case ORV_TYPE_INT4:
        // The limits are tested before the cast because converting a double beyond the int range
        // is undefined. 3e9 becomes 2147483647, and a value within range is cut towards zero, so
        // 2.7 becomes 2. The lowest int is written as a difference because 2147483648 does not fit
        // an int.
        static_cast<int*>(p)[k] = v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(v);
        break;
    // Anything other than zero counts as true, so 0.25 is stored as 1 and not cut to 0.
    case ORV_TYPE_BOOL: *static_cast<std::uint8_t*>(p) = v != 0.0; break;
    default: break;
    }
}

// Gives up what a parameter owns and leaves it empty, so that a new value can be put in or the
// shader freed. Numeric parameters own nothing and are left unchanged.
void release_value(orvShader* s, const orvParameter_description& d)
{
    void* p = reinterpret_cast<unsigned char*>(s) + d.offset;
    if (d.type == ORV_TYPE_TEXT) {
        char*& t = *static_cast<char**>(p);
        orv_free(t);
        t = nullptr;
    } else if (d.type == ORV_TYPE_SHADER) {
        orvShader*& r = *static_cast<orvShader**>(p);
        // Drops one reference only; a shader that is also held elsewhere lives on.
        orv_shader_free(r);
        r = nullptr;
    } else if (d.type & ORV_TYPE_ARRAY) {
        auto* a = static_cast<orvArray_value*>(p);
        // The elements have to go before the buffer that holds their pointers. Arrays of plain
        // numbers need no such step.
        if (d.type == ORV_TYPE_SHADER_LIST)
            for (int k = 0; k < a->count; ++k) orv_shader_free(static_cast<orvShader**>(a->buffer)[k]);
        if (d.type == ORV_TYPE_TEXT_ARRAY)
            for (int k = 0; k < a->count; ++k) orv_free(static_cast<char**>(a->buffer)[k]);
        orv_free(a->buffer);
        *a = orvArray_value{};
    }
}

// Bytes per element in an array's buffer. The mask removes the array bit so that the element type
// can be matched; whatever is not listed is stored as a pointer.
std::size_t element_size(int type)
{
    switch (type & ORV_TYPE_MASK) {
    case ORV_TYPE_FLOAT: case ORV_TYPE_INT: return 4;
    case ORV_TYPE_COLOR: return 12;
    case ORV_TYPE_VECTOR: return 24;
    case ORV_TYPE_BOOL: return 1;
    case ORV_TYPE_MATRIX: return 128;
    case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 16;
    default: return sizeof(void*);
    }
}

// Deep copy of parameter d from src into dst (dst's value was released or is empty).
void copy_value(const orvShader* src, orvShader* dst, const orvParameter_description& d)
{
    const void* from = reinterpret_cast<const unsigned char*>(src) + d.offset;
    void* to = reinterpret_cast<unsigned char*>(dst) + d.offset;
    if (d.type == ORV_TYPE_TEXT) {
        const char* t = *static_cast<char* const*>(from);
        *static_cast<char**>(to) = t ? orv_string_dup(t) : nullptr;
    } else if (d.type == ORV_TYPE_SHADER) {
        // The referenced shader is cloned rather than shared, so a later change to the copy does
        // not reach the source.
        orvShader* r = *static_cast<orvShader* const*>(from);
        *static_cast<orvShader**>(to) = r ? orv_shader_clone(r) : nullptr;
    } else if (d.type & ORV_TYPE_ARRAY) {
        const auto* a = static_cast<const orvArray_value*>(from);
        auto* b = static_cast<orvArray_value*>(to);
        *b = orvArray_value{};
        // An empty source leaves the target with the empty array set just above. A failed
        // allocation below has the same result.
        if (a->count <= 0 || !a->buffer) return;
        std::size_t es = element_size(d.type);
        b->buffer = orv_malloc(es * a->count);
        if (!b->buffer) return;
        b->count = b->filled = a->count;
        // Shader and text elements are pointers owned by their array. Copying the bytes alone
        // would make both shaders release the same elements.
        if (d.type == ORV_TYPE_SHADER_LIST) {
            for (int k = 0; k < a->count; ++k) {
                orvShader* e = static_cast<orvShader**>(a->buffer)[k];
                static_cast<orvShader**>(b->buffer)[k] = e ? orv_shader_clone(e) : nullptr;
            }
        } else if (d.type == ORV_TYPE_TEXT_ARRAY) {
            for (int k = 0; k < a->count; ++k) {
                const char* e = static_cast<char**>(a->buffer)[k];
                static_cast<char**>(b->buffer)[k] = e ? orv_string_dup(e) : nullptr;
            }
        } else {
            std::memcpy(b->buffer, a->buffer, es * a->count);
        }
    } else {
        std::memcpy(to, from, d.size);
    }
}

// Fills a block that orv_shader_new has zeroed. Parameters without a usable default keep their
// zeros, which means no reference for a shader slot and no elements for an array.
void apply_defaults(orvShader* s)
{
    const orvShader_definition* def = s->definition;
    for (int i = 0; i < def->parameter_count; ++i) {
        const orvParameter_description& d = def->parameters[i];
        // Null when the definition is not built in. Its numbers and texts then stay zero, while
        // matrices are still set, as they need no text.
        const char* text = orv_builtin_default(def, i);
        void* p = reinterpret_cast<unsigned char*>(s) + d.offset;
        // Handled before the numeric case, because a matrix also has a value count and its empty
        // default text would leave sixteen zeros.
        if (d.type == ORV_TYPE_MATRIX) {
            orvMatrix identity;
            std::memcpy(p, identity.m, sizeof identity.m);
        } else if (d.type == ORV_TYPE_TEXT) {
            *static_cast<char**>(p) = (text && *text) ? orv_string_dup(text) : nullptr;
        } else if (value_count(d.type) > 0 && text) {
            char* end = nullptr;
            const char* c = text;
            // Each pass resumes where strtod stopped: "0.8 0.1 0.1" fills a colour in three
            // passes. When no further number is found the remaining elements keep their zeros.
            for (int k = 0; k < value_count(d.type); ++k) {
                double v = std::strtod(c, &end);
                if (end == c) break;
                write_number(d.type, p, k, v);
                c = end;
            }
        }
    }
}

}  // namespace

orvShader_definition* orv_shader_definition(orvShader* shader)
{
    return shader ? shader->definition : nullptr;
}

// The scene is not used, since the built-in definitions are the same for all scenes. The cast only
// fits the public signature: the object is shared by the shaders made from it, so callers must not
// change it.
orvShader_definition* orv_shader_definition_lookup(orvScene*, const char* name)
{
    return const_cast<orvShader_definition*>(orv_builtin_definition(name));
}

int orv_shader_definition_count(orvScene*)
{
    return orv_builtin_definition_count();
}

orvShader_definition* orv_shader_definition_from_index(orvScene*, int index)
{
    return const_cast<orvShader_definition*>(orv_builtin_definition_at(index));
}

// Allocates the object and its parameter block in one piece and fills in the defaults. The caller
// receives the only reference and gives it back with orv_shader_free. Null comes back for a null
// definition or a failure.
orvShader* orv_shader_new(orvScene*, orvShader_definition* definition)
{
    if (!definition) return nullptr;
    try {
        std::size_t size = offsetof(orvShader, parameters) + static_cast<std::size_t>(std::max(16, definition->block_size));
        // Zeroed memory is required: the sub-shader slots, name and attributes must start out
        // null, and apply_defaults leaves some parameters untouched.
        auto* s = static_cast<orvShader*>(orv_calloc(1, size));
        if (!s) {
            orv_critical("Out of memory creating a \"%s\" shader\n", definition->name);
            return nullptr;
        }
        s->definition = definition;
        s->refcount = 1;
        s->parameter_size = definition->block_size;
        apply_defaults(s);
        return s;
    } catch (...) {
        orv_critical("Creating a \"%s\" shader failed\n", definition->name);
        return nullptr;
    }
}

orvShader* orv_shader_ref(orvShader* shader)
{
    if (shader) ++shader->refcount;
    return shader;
}

// Drops one reference and destroys the shader with the last one. Sub-shaders and referenced
// shaders are released the same way, so a whole tree goes unless parts of it are held elsewhere.
void orv_shader_free(orvShader* s)
{
    if (!s || --s->refcount > 0) return;
    // Comes first, while the parameters and sub-shaders are still in place.
    orv_shader_state_release(s);
    for (int i = 0; i < s->definition->parameter_count; ++i) release_value(s, s->definition->parameters[i]);
    for (orvShader*& sub : s->sub_shaders) {
        orv_shader_free(sub);
        sub = nullptr;
    }
    orv_free(s->name);
    orv_free(s->attributes);
    orv_free(s);
}

// The output pointers are optional; null ones are skipped. When the result is false none of them
// has been written. The offset counts from the start of the shader object.
bool orv_shader_parameter_data(orvShader* shader, int i, const char** name, int* type, int* offset, int* size,
                               bool* subshader)
{
    if (!shader || !shader->definition || i < 0 || i >= shader->definition->parameter_count) return false;
    const orvParameter_description& d = shader->definition->parameters[i];
    if (name) *name = d.name;
    if (type) *type = d.type;
    if (offset) *offset = d.offset;
    if (size) *size = d.size;
    if (subshader) *subshader = d.subshader;
    return true;
}

const char* orv_shader_parameter_help(orvShader* shader, int i)
{
    if (!shader || !shader->definition || i < 0 || i >= shader->definition->parameter_count) return nullptr;
    return shader->definition->parameters[i].help;
}

// An alias has an index of its own that differs from its primary's, although both lead to the same
// address.
int orv_shader_parameter_index(const orvShader* shader, const char* name)
{
    if (!shader || !name) return -1;
    for (int i = 0; i < shader->definition->parameter_count; ++i)
        if (std::strcmp(shader->definition->parameters[i].name, name) == 0) return i;
    return -1;
}

void* orv_shader_parameter_address(orvShader* shader, int i)
{
    if (!shader || i < 0 || i >= shader->definition->parameter_count) return nullptr;
    return reinterpret_cast<unsigned char*>(shader) + shader->definition->parameters[i].offset;
}

// Checks the type before touching the old value in each branch, so a refused call leaves the
// parameter as it was.
int orv_shader_parameter_store(orvShader* shader, int i, int type, const void* value)
{
    void* p = orv_shader_parameter_address(shader, i);
    if (!p) return ORV_ERR_ARGUMENT;
    const orvParameter_description& d = shader->definition->parameters[i];
    if (d.type == ORV_TYPE_TEXT) {
        if (type != ORV_TYPE_TEXT) return ORV_ERR_ARGUMENT;
        release_value(shader, d);
        const char* t = static_cast<const char*>(value);
        *static_cast<char**>(p) = t ? orv_string_dup(t) : nullptr;
        return ORV_OK;
    }
    if (d.type == ORV_TYPE_SHADER) {
        if (type != ORV_TYPE_SHADER) return ORV_ERR_ARGUMENT;
        // The new reference is taken before the old one is dropped. If the same shader is stored
        // again, the reverse order could destroy it in between.
        orvShader* r = orv_shader_ref(const_cast<orvShader*>(static_cast<const orvShader*>(value)));
        release_value(shader, d);
        *static_cast<orvShader**>(p) = r;
        return ORV_OK;
    }
    if (d.type & ORV_TYPE_ARRAY) {
        // Arrays are not converted, so the type must match exactly. On success the buffer belongs
        // to the shader and the caller must not free it.
        if (type != d.type) return ORV_ERR_ARGUMENT;
        release_value(shader, d);
        *static_cast<orvArray_value*>(p) = *static_cast<const orvArray_value*>(value);
        return ORV_OK;
    }
    int n = value_count(d.type), m = value_count(type);
    // Element counts must agree: a vector fits a colour and an integer fits a float, but a single
    // float is refused for a colour.
    if (n == 0 || m == 0 || (n != m && !(n == 1 && m == 1))) return ORV_ERR_ARGUMENT;
    for (int k = 0; k < n; ++k) write_number(d.type, p, k, read_number(type, value, k));
    return ORV_OK;
}

orvShader* orv_shader_parameter_get_subshader(orvShader* shader, int i)
{
    return orv_get_subshader(shader, i);
}

// Returns a borrowed pointer: no reference is added, so a caller that wants to keep the shader
// must take one. There are 100 slots, and slot i belongs to parameter i.
orvShader* orv_get_subshader(orvShader* shader, int i)
{
    if (!shader || i < 0 || i >= 100) return nullptr;
    return shader->sub_shaders[i];
}

// Shares sub instead of cloning it; the caller keeps its own reference. As in the parameter store,
// the reference is added first so that setting the current sub-shader again is harmless. Null
// empties the slot.
int orv_set_sub_shader(orvShader* shader, int i, orvShader* sub)
{
    if (!shader || i < 0 || i >= 100) return ORV_ERR_ARGUMENT;
    orv_shader_ref(sub);
    orv_shader_free(shader->sub_shaders[i]);
    shader->sub_shaders[i] = sub;
    return ORV_OK;
}

int orv_clear_sub_shader(orvShader* shader, int i)
{
    return orv_set_sub_shader(shader, i, nullptr);
}

const char* orv_shader_attributes_get(orvShader* shader)
{
    return shader ? shader->attributes : nullptr;
}

// Keeps a copy of the text. Empty text is stored as null, so the getter returns null for both
// unset and empty attributes.
int orv_shader_attributes_set(orvShader* shader, const char* text)
{
    if (!shader) return ORV_ERR_ARGUMENT;
    orv_free(shader->attributes);
    shader->attributes = (text && *text) ? orv_string_dup(text) : nullptr;
    return ORV_OK;
}

// Makes an independent deep copy with a reference count of one. A sub-shader used in two slots of
// the source becomes two separate clones.
orvShader* orv_shader_clone(orvShader* shader)
{
    if (!shader) return nullptr;
    orvShader* c = orv_shader_new(nullptr, shader->definition);
    if (!c) return nullptr;
    if (orv_shader_copy(shader, c) != ORV_OK) {
        orv_shader_free(c);
        return nullptr;
    }
    return c;
}

// Overwrites target in place, so whoever holds it sees the new contents and its reference count is
// unchanged.
int orv_shader_copy(orvShader* source, orvShader* target)
{
    if (!source || !target || source == target) return ORV_ERR_ARGUMENT;
    // The offsets come from the source's definition and are applied to both objects, so the two
    // must have the same layout.
    if (source->definition != target->definition) return ORV_ERR_ARGUMENT;
    try {
        for (int i = 0; i < source->definition->parameter_count; ++i) {
            const orvParameter_description& d = source->definition->parameters[i];
            release_value(target, d);
            copy_value(source, target, d);
        }
        for (int i = 0; i < 100; ++i) {
            // Cloned before the target's old sub-shader is freed, since that release may take
            // other shaders with it.
            orvShader* sub = source->sub_shaders[i] ? orv_shader_clone(source->sub_shaders[i]) : nullptr;
            orv_shader_free(target->sub_shaders[i]);
            target->sub_shaders[i] = sub;
        }
        orv_free(target->name);
        target->name = source->name ? orv_string_dup(source->name) : nullptr;
        orv_shader_attributes_set(target, source->attributes);
        // The target renders with its new parameters from the next use on.
        orv_shader_state_release(target);
        return ORV_OK;
    } catch (...) {
        orv_critical("Copying a shader failed\n");
        return ORV_ERR_FAILED;
    }
}

// Looks at the shader's own definition only: a composite or bump map with an emissive shader
// inside is not reported as an emitter.
bool orv_shader_is_emitter(const orvShader* shader)
{
    return shader && shader->definition && shader->definition->kind == LIGHT;
}

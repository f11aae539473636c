// The file form of orvScene_api: every builder call becomes scene text, in exactly the
// grammar the parser reads. Numbers are written in their shortest exact form so that
// write → parse → write gives the same bytes.
#include "bip/scene_text.h"

#include <charconv>
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Turns scene-builder calls into indented scene text on a FILE. A writing call assembles its text
// in one shared line buffer: start() lays down the indent, the helpers append words, and flush()
// adds the newline and writes it out. begin_block() and close() track the brace depth and a stack
// of block kinds, which decides how materials and geometry are written. Shader definitions are
// numbered as they close, and later references use those numbers. A list stays in the buffer from
// begin_list() to end_list(), so no call that restarts the line may come between.
struct File_api final : orvScene_api {
    FILE* file;
    // When set, the destructor closes the file; otherwise the handle is left open for whoever
    // opened it.
    bool owns;
    int indent = 0;
    int definitions = 0;       // numbers handed out by close_definition
    // Stays 0 until a definition has been closed. Numbers start at 1, so 0 names no definition.
    int last_definition = 0;
    // Only 'o' and 'l' are looked up, through inside(); the other letters just keep pushes and
    // pops paired.
    std::vector<char> stack;   // 'o' object, 'g' group, 'c' camera, 'd' definition, ...
    std::string line;          // one output line, reused

    File_api(FILE* f, bool own) : file(f), owns(own) {}
    ~File_api() override
    {
        if (owns && file) std::fclose(file);
    }

    // Replaces whatever the buffer held, so a call that gives up before flush() leaves nothing in
    // the file. At indent 2 the line begins with four spaces.
    void start() { line.assign(static_cast<std::size_t>(indent) * 2, ' '); }
    // The buffer keeps its text after the write; the next start() or assign replaces it.
    void flush()
    {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), file);
    }
    // Writes a null string as an empty pair of quotes, so the word count of the line stays the
    // same. Quotes, backslashes and the three control characters below are escaped, which keeps a
    // name with a line break on one text line.
    void quoted(const char* s)
    {
        line.push_back('"');
        for (const char* c = s ? s : ""; *c; ++c) {
            switch (*c) {
            case '"': line += "\\\""; break;
            case '\\': line += "\\\\"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            default: line.push_back(*c);
            }
        }
        line.push_back('"');
    }
    // T must be the value's own type: a float 0.1 comes out as 0.1, while the same value widened
    // to double would need many more digits to be exact. to_chars ignores the locale, so the
    // decimal point is a point everywhere.
    template <typename T>
    void number(T v)
    {
        // The separator goes into the same buffer: one counted append, no iterator range.
        char b[40];
        b[0] = ' ';
        // One byte is taken by the space, leaving 39. The longest shortest-form double has 24
        // characters, so the conversion fits. No terminator is written, hence the counted append.
        const auto r = std::to_chars(b + 1, b + sizeof b, v);
        line.append(b, std::size_t(r.ptr - b));
    }
    // Starts the line only; the kind letter is not used here, because begin_block() records it.
    int open(const char* head, char)
    {
        start();
        line += head;
        return 0;
    }
    // The indent rises after the flush, so the head line stays at the outer depth and the content
    // sits one step deeper.
    int begin_block(char kind)
    {
        line += " {";
        flush();
        ++indent;
        stack.push_back(kind);
        return 0;
    }
    // The indent drops before start(), which lines the brace up with the block's head. The two
    // guards keep the indent from going below zero and the pop off an empty stack.
    int close()
    {
        if (indent > 0) --indent;
        if (!stack.empty()) stack.pop_back();
        start();
        line += "}";
        flush();
        return 0;
    }
    // Searches the whole stack, not just its top, so a material still counts as inside an object
    // when other blocks lie between them.
    bool inside(char kind) const { return std::find(stack.begin(), stack.end(), kind) != stack.end(); }

    // Masks the type first, so an array type gets the word of its element. Null means the type has
    // no text form.
    static const char* type_word(int type)
    {
        switch (type & ORV_TYPE_MASK) {
        case ORV_TYPE_COLOR: return "rgb";
        case ORV_TYPE_FLOAT: return "float";
        case ORV_TYPE_VECTOR: return "vec";
        case ORV_TYPE_INT: return "int";
        case ORV_TYPE_BOOL: return "bool";
        case ORV_TYPE_MATRIX: return "matrix";
        case ORV_TYPE_TEXT: return "text";
        case ORV_TYPE_SHADER: return "ref";
        case ORV_TYPE_QUAD: return "quad";
        case ORV_TYPE_INT4: return "int4";
        default: return nullptr;
        }
    }

    // Appends " word values" for one value of type at value.
    bool value_text(int type, const void* value)
    {
        // An array type finds a word here but matches no case below and returns false; parameter()
        // writes arrays itself. On false the line may already hold the word, so the caller must
        // not flush it.
        const char* w = type_word(type);
        if (!w || !value) return false;
        line.push_back(' ');
        line += w;
        switch (type) {
        // The element type of the memory matters: colours and quads are read as floats, vectors
        // and matrices as doubles.
        case ORV_TYPE_COLOR: for (int k = 0; k < 3; ++k) number(static_cast<const float*>(value)[k]); break;
        case ORV_TYPE_QUAD: for (int k = 0; k < 4; ++k) number(static_cast<const float*>(value)[k]); break;
        case ORV_TYPE_FLOAT: number(*static_cast<const float*>(value)); break;
        case ORV_TYPE_VECTOR: for (int k = 0; k < 3; ++k) number(static_cast<const double*>(value)[k]); break;
        case ORV_TYPE_MATRIX: for (int k = 0; k < 16; ++k) number(static_cast<const double*>(value)[k]); break;
        case ORV_TYPE_INT: number(*static_cast<const int*>(value)); break;
        case ORV_TYPE_INT4: for (int k = 0; k < 4; ++k) number(static_cast<const int*>(value)[k]); break;
        case ORV_TYPE_BOOL: line += *static_cast<const std::uint8_t*>(value) ? " true" : " false"; break;
        case ORV_TYPE_TEXT: line.push_back(' '); quoted(static_cast<const char*>(value)); break;
        // A single shader value is a definition number held in an int, so 3 is written as #3.
        case ORV_TYPE_SHADER: line += " #"; line += std::to_string(*static_cast<const int*>(value)); break;
        default: return false;
        }
        return true;
    }

    // Byte stride through an array buffer. Texts and shader references fall to the default, since
    // their elements are pointer-sized.
    std::size_t element_size(int type)
    {
        switch (type) {
        case ORV_TYPE_INT: case ORV_TYPE_FLOAT: return 4;
        case ORV_TYPE_BOOL: return 1;
        case ORV_TYPE_COLOR: return 12;
        case ORV_TYPE_VECTOR: return 24;
        case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 16;
        case ORV_TYPE_MATRIX: return 128;
        default: return sizeof(void*);
        }
    }

    // ---- the interface --------------------------------------------------------------------------

    int print(const char* format, ...) override
    {
        // Goes straight to the file, past the line buffer: no indent, escaping or newline is
        // added.
        va_list args;
        va_start(args, format);
        int n = std::vfprintf(file, format, args);
        va_end(args);
        return n < 0 ? ORV_ERR_IO : ORV_OK;
    }
    // Only flushes; closing is left to the destructor. The result tells whether the buffered text
    // reached the system.
    int finish() override { return std::fflush(file) == 0 ? ORV_OK : ORV_ERR_IO; }
    int icon(const unsigned char* data, int size) override
    {
        // Column 0 and nothing after the hex: the program's icon readers rely on it.
        static const char hex[] = "0123456789ABCDEF";
        line.assign("icon b");
        for (int k = 0; k < size; ++k) {
            // High half first: byte 0x3F becomes 3F.
            line.push_back(hex[data[k] >> 4]);
            line.push_back(hex[data[k] & 15]);
        }
        flush();
        return ORV_OK;
    }
    int sections(int, int) override { return ORV_OK; }
    int matrix(const orvMatrix& m, int) override
    {
        start();
        line += "matrix";
        // Element order is kept, so the translation comes out as the thirteenth to fifteenth
        // numbers.
        for (double v : m.m) number(v);
        flush();
        return ORV_OK;
    }
    int comment(const char* text) override
    {
        start();
        line += "// ";
        // Stops at the first line break, because the rest would land on a line without the slashes
        // and be read as scene text.
        for (const char* c = text ? text : ""; *c && *c != '\n'; ++c) line.push_back(*c);
        flush();
        return ORV_OK;
    }
    int reference(const char* name, int) override
    {
        start();
        line += "ref ";
        quoted(name);
        flush();
        return ORV_OK;
    }
    int begin_settings() override { open("settings", 's'); return begin_block('s'); }
    int end_settings() override { return close(); }
    int begin_options() override { open("options", 'p'); return begin_block('p'); }
    int end_options() override { return close(); }
    int begin_group(const char* name, int save) override
    {
        start();
        line += "group ";
        quoted(name);
        number(save);
        return begin_block('g');
    }
    int end_group() override { return close(); }
    int begin_light(const char* name) override
    {
        start();
        line += "light ";
        quoted(name);
        return begin_block('l');
    }
    int end_light() override { return close(); }
    int add_output(const char* name, const char* driver, const char* channels) override
    {
        start();
        line += "output ";
        quoted(name);
        line.push_back(' ');
        quoted(driver);
        line.push_back(' ');
        quoted(channels);
        return begin_block('u');
    }
    int close_output() override { return close(); }
    // Written like a named definition with an empty name, and finish_shader() closes it, so it
    // uses up a number too.
    int begin_shader(const char* definition) override { return begin_definition(0, definition, nullptr); }
    int begin_instance() override { return ORV_OK; }
    int end_instance() override { return ORV_OK; }
    int begin_material(const char* name) override
    {
        start();
        line += "#define material ";
        quoted(name);
        // Writes 1 for a material that belongs to an object or light and 0 for one that stands
        // alone.
        number(inside('o') || inside('l') ? 1 : 0);
        return begin_block('m');
    }
    int end_material() override { return close(); }
    // Text has no shader record to hand out, so the result is null even when the block was written
    // properly.
    orvShader* finish_shader() override
    {
        close_definition(1);
        return nullptr;
    }
    int begin_transform() override { return ORV_OK; }
    int end_transform() override { return ORV_OK; }
    int use_pixel_buffer(void*) override { return ORV_OK; }
    int header(int version, const char* version_text) override
    {
        std::fprintf(file, "%s%d---\n// Prismel Scene File - %s\n", ORV_SCENE_MAGIC, version, version_text ? version_text : "");
        // A job file gets a blank line instead of the creation time, so its header does not change
        // with the clock.
        if (version == ORV_JOB_VERSION) {
            std::fputs("\n", file);
        } else {
            std::time_t now = std::time(nullptr);
            char buffer[64] = "";
            std::tm tm{};
            localtime_r(&now, &tm);
            // The format ends in a newline, which is why the line printed below adds none.
            std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y\n", &tm);
            std::fprintf(file, "// Created %s", buffer);
        }
        return ORV_OK;
    }
    int begin_object(const char* name, int flags) override
    {
        start();
        line += "object ";
        quoted(name);
        number(flags);
        return begin_block('o');
    }
    int end_object() override { return close(); }
    // An animation is written as a node with number 0; its own name does not reach the text.
    int begin_animation(const char* installer, const char*) override { return begin_node(installer, 0); }
    orvAnimation* end_animation() override
    {
        end_node();
        return nullptr;
    }
    int begin_job_settings() override { open("job_settings", 'j'); return begin_block('j'); }
    int end_job_settings() override { return close(); }
    int begin_geometry(const char* name, int) override
    {
        start();
        line += "geometry ";
        // Inside an object the geometry's name is left out: the live form gives such geometry the
        // object's name.
        if (name && !inside('o')) {
            quoted(name);
            line.push_back(' ');
        }
        quoted("triangles");
        return begin_block('e');
    }
    int geometry_file(const char* path) override { return parameter("file", ORV_TYPE_TEXT, path); }
    int end_geometry() override { return close(); }
    int trailer() override
    {
        std::fputs("\n// End Prismel\n", file);
        return ORV_OK;
    }
    int begin_camera(const char* name) override
    {
        start();
        line += "camera ";
        quoted(name);
        return begin_block('c');
    }
    int end_camera() override { return close(); }
    orvObject* take_accel() override { return nullptr; }
    int begin_accel(const char*) override { return ORV_OK; }
    int build_accel() override { return ORV_OK; }
    // The value must come from the engine's allocator and may not be used by the caller
    // afterwards.
    int text_attribute(const char* name, char* value) override
    {
        start();
        line += "attribute ";
        quoted(name);
        line.push_back(' ');
        quoted(value);
        flush();
        orv_free(value);   // taken over, as the live form does
        return ORV_OK;
    }
    int end_attribute() override { return ORV_OK; }
    int begin_node(const char* installer, int number_value) override
    {
        start();
        line += "node ";
        quoted(installer);
        number(number_value);
        return begin_block('n');
    }
    int node_parameters(const char*, int) override { return ORV_OK; }
    int end_node() override { return close(); }
    int material_shader(int slot, int definition) override
    {
        start();
        // Slot 0 is the main shader and any other slot is written as the second one: slot 0 with
        // definition 3 gives "shader #3".
        line += slot == 0 ? "shader #" : "shader2 #";
        line += std::to_string(definition);
        flush();
        return ORV_OK;
    }
    int begin_definition(int, const char* definition, const char* name) override
    {
        start();
        line += "#define shader ";
        // A missing name is written as empty quotes, so the shader type stays the second quoted
        // word.
        quoted(name ? name : "");
        line.push_back(' ');
        quoted(definition);
        return begin_block('d');
    }
    // Counts up before returning, so the first definition closed is 1. A definition nested in
    // another closes earlier and gets the lower number, the same numbering the live form uses.
    int close_definition(int) override
    {
        close();
        last_definition = ++definitions;
        return last_definition;
    }
    void* end_pixel_buffer() override
    {
        close_definition(1);
        return nullptr;
    }
    int definition_number() override { return last_definition; }
    int begin_nested() override { return ORV_OK; }
    int end_nested() override { return ORV_OK; }
    int begin_module(const char* module) override
    {
        start();
        line += "module ";
        quoted(module);
        return begin_block('M');
    }
    int end_module() override { return close(); }
    // The mode is only stored; the text written here does not depend on it.
    int set_mode(int bits, int) override
    {
        mode = bits;
        return ORV_OK;
    }
    int end_failed_import(int) override { return ORV_OK; }
    int progress(const char*, float) override { return ORV_OK; }
    int index(int value) override
    {
        start();
        line += "index";
        number(value);
        flush();
        return ORV_OK;
    }
    int flags(int value) override
    {
        start();
        line += "flags";
        number(value);
        flush();
        return ORV_OK;
    }
    // Writes one complete line for a plain value. An array carries its length before the bracket:
    // three floats 1, 2, 3 become float[] 3 [ 1 2 3 ] after the quoted name.
    int parameter(const char* name, int type, const void* value) override
    {
        if (!name || !value) return ORV_ERR_ARGUMENT;
        start();
        quoted(name);
        if (type & ORV_TYPE_ARRAY) {
            int base = type & ORV_TYPE_MASK;
            const auto* a = static_cast<const orvArray_value*>(value);
            const char* w = type_word(base);
            // Returning here leaves a half-built line in the buffer, which the next start()
            // discards.
            if (!w || a->count < 0) return ORV_ERR_ARGUMENT;
            line.push_back(' ');
            line += w;
            line += "[]";
            number(a->count);
            line += " [";
            std::size_t es = element_size(base);
            for (int k = 0; k < a->count; ++k) {
                const char* e = static_cast<const char*>(a->buffer) + es * k;
                if (base == ORV_TYPE_FLOAT) number(*reinterpret_cast<const float*>(e));
                else if (base == ORV_TYPE_INT) number(*reinterpret_cast<const int*>(e));
                else if (base == ORV_TYPE_TEXT) { line.push_back(' '); quoted(*reinterpret_cast<char* const*>(e)); }
                else if (base == ORV_TYPE_SHADER) {
                    line += " #";
                    // Inside an array a shader reference is a definition number stored in a
                    // pointer-sized slot, unlike the int of a single value.
                    line += std::to_string(static_cast<long long>(*reinterpret_cast<const std::intptr_t*>(e)));
                } else {
                    // For a colour, value_text() appends " rgb 1 0 0"; erasing four characters
                    // from the mark, the space and the word, leaves " 1 0 0".
                    std::size_t mark = line.size();
                    value_text(base, e);
                    // Drop the repeated type word inside arrays.
                    line.erase(mark, std::strlen(w) + 1);
                }
                // Long inline meshes: one line per 12 values keeps the text diffable.
                if (k % 12 == 11 && k + 1 < a->count) {
                    // Breaks after elements 12, 24 and so on, but not after the last one: 30
                    // elements take three lines, and exactly 12 stay on one.
                    flush();
                    start();
                    line += "   ";
                }
            }
            line += " ]";
            flush();
            return ORV_OK;
        }
        if (!value_text(type, value)) return ORV_ERR_ARGUMENT;
        flush();
        return ORV_OK;
    }
    int attach(const char* name, int definition) override
    {
        start();
        line += "attach ";
        quoted(name);
        line += " #";
        line += std::to_string(definition);
        flush();
        return ORV_OK;
    }
    // Adds to the line that begin_list() opened and does not flush. Unlike array elements, each
    // item keeps its type word.
    int list_item(int type, const void* value) override
    {
        if (!value_text(type, value)) return ORV_ERR_ARGUMENT;
        return ORV_OK;
    }
    // Leaves the line open on purpose, and end_list() writes it out.
    int begin_list(const char* name) override
    {
        start();
        quoted(name);
        line += " [";
        return ORV_OK;
    }
    int end_list() override
    {
        line += " ]";
        flush();
        return ORV_OK;
    }
};

}  // namespace

// Returns null for a null file. If the writer cannot be allocated, the file has not been taken
// over and stays open.
orvScene_api* orv_scene_api_file(FILE* file, bool owns_file, orvScene*)
{
    if (!file) return nullptr;
    try {
        return new File_api(file, owns_file);
    } catch (...) {
        orv_critical("Cannot create the scene writer\n");
        return nullptr;
    }
}

// Deletes text writers only. A live builder is held by a shared pointer in its scene database, so
// deleting it here would free it twice. A null pointer passes through without effect.
void orv_scene_api_free(orvScene_api* api)
{
    // The live form belongs to its scene.
    if (!orv_builder_takes_arrays(api)) delete api;
}

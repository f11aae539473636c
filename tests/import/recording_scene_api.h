// A scene-description interface that builds nothing: it records every call (its entry number
// and arguments, values copied as the engine would read them) for tests of what drives it.
// Like the engine's live form it takes over array buffers and text attribute values.
#pragma once

#include <orv/codes.h>
#include <orv/memory.h>
#include <orv/scene_api.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// One logged call. Fields that an entry does not use keep their defaults, so a test should read
// the ones its entry fills: progress (67) fills text and fraction, while material_shader (53)
// fills a and b.
struct RecordedCall {
    int entry = -1;
    std::string text;    // the first text argument
    std::string text2;   // the second (a text attribute's value)
    // Tells a null text from an empty one, since both leave text empty. It is also true for
    // entries that pass no text, such as finish (1), because record sees its default null there.
    bool textNull = false;
    // For a parameter or list item this is the full type, array flag included. For header (26) it
    // is the version, although that comes before the text in the call.
    int a = 0;           // the first integer argument (flags, kinds, types, values)
    int b = 0;           // the second
    float fraction = 0;  // progress
    // Raw bytes that may contain zeros, so compare by size and content and not as a C string. It
    // stays empty for a null value or a type of unknown size.
    std::string value;   // a parameter's or list item's value bytes
    int count = 0;       // arrays: count and filled
    int filled = 0;
};

class RecordingSceneApi : public orvScene_api {
public:
    // In the order in which the calls arrived, print (0) and progress (67) included. Tests may
    // read or clear it between calls.
    std::vector<RecordedCall> calls;
    // What definition_number (58) answers.
    int nextDefinition = 7;
    // Runs at each parameter (72) before its value is taken over.
    std::function<void()> onParameter;

    ~RecordingSceneApi() override = default;

    // Entry numbers alone, for comparing a whole sequence at once. Progress reports are in it too;
    // sceneCalls leaves them out.
    std::vector<int> entries() const
    {
        std::vector<int> out;
        for (const RecordedCall &call : calls) out.push_back(call.entry);
        return out;
    }
    // The calls other than progress reports (67).
    std::vector<RecordedCall> sceneCalls() const
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall &call : calls)
            if (call.entry != 67) out.push_back(call);
        return out;
    }

    // Bytes of one value of an element type as the engine reads it.
    static int valueSize(int type)
    {
        switch (type) {
        case ORV_TYPE_INT: case ORV_TYPE_FLOAT: return 4;
        case ORV_TYPE_BOOL: return 1;
        case ORV_TYPE_COLOR: return 12;
        case ORV_TYPE_VECTOR: return 24;
        case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 16;
        case ORV_TYPE_MATRIX: return 128;
        case ORV_TYPE_SHADER: return 4;
        // Zero makes takeValue copy no bytes. Text ends up here as well, as its length is not
        // fixed; takeValue handles a single text before it asks for a size.
        default: return 0;
        }
    }

    int print(const char *format, ...) override
    {
        // The text is formatted before it is logged, so tests compare the final line. vsnprintf
        // cuts at 511 characters plus the terminating zero.
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        return add(0, line);
    }
    int finish() override { return add(1); }
    // The pixels are not kept. The explicit nullptr fills the text slot so that size lands in a.
    int icon(const unsigned char *, int size) override { return add(2, nullptr, size); }
    int sections(int what, int flags) override { return add(3, nullptr, what, flags); }
    int matrix(const orvMatrix &, int flags) override { return add(4, nullptr, flags); }
    int comment(const char *text) override { return add(5, text); }
    int reference(const char *name, int flags) override { return add(6, name, flags); }
    int begin_settings() override { return add(7); }
    int end_settings() override { return add(8); }
    int begin_options() override { return add(9); }
    int end_options() override { return add(10); }
    int begin_group(const char *name, int save) override { return add(11, name, save); }
    int end_group() override { return add(12); }
    int begin_light(const char *name) override { return add(13, name); }
    int end_light() override { return add(14); }
    int add_output(const char *name, const char *, const char *) override { return add(15, name); }
    int close_output() override { return add(16); }
    int begin_shader(const char *definition) override { return add(17, definition); }
    int begin_instance() override { return add(18); }
    int end_instance() override { return add(19); }
    int begin_material(const char *name) override { return add(20, name); }
    int end_material() override { return add(21); }
    // Nothing is built, so the entries that return an object answer null after logging. Code
    // driven by this recorder has to cope with that.
    orvShader *finish_shader() override
    {
        add(22);
        return nullptr;
    }
    int begin_transform() override { return add(23); }
    int end_transform() override { return add(24); }
    int use_pixel_buffer(void *) override { return add(25); }
    int header(int version, const char *text) override { return add(26, text, version); }
    int begin_object(const char *name, int flags) override { return add(27, name, flags); }
    int end_object() override { return add(28); }
    int begin_animation(const char *installer, const char *) override { return add(29, installer); }
    orvAnimation *end_animation() override
    {
        add(30);
        return nullptr;
    }
    int begin_job_settings() override { return add(31); }
    int end_job_settings() override { return add(32); }
    int begin_geometry(const char *name, int kind) override { return add(33, name, kind); }
    int geometry_file(const char *path) override { return add(34, path); }
    int end_geometry() override { return add(35); }
    int trailer() override { return add(36); }
    int begin_camera(const char *name) override { return add(40, name); }
    int end_camera() override { return add(41); }
    orvObject *take_accel() override
    {
        add(42);
        return nullptr;
    }
    int begin_accel(const char *name) override { return add(43, name); }
    int build_accel() override { return add(44); }
    int text_attribute(const char *name, char *value) override
    {
        RecordedCall &call = record(48, name);
        // The copy must come before orv_free, which ends the life of value. The caller gives up
        // the buffer with this call and must neither use nor free it afterwards.
        call.text2 = value ? value : "";
        orv_free(value);
        return 0;
    }
    int end_attribute() override { return add(49); }
    int begin_node(const char *installer, int number) override { return add(50, installer, number); }
    int node_parameters(const char *name, int flags) override { return add(51, name, flags); }
    int end_node() override { return add(52); }
    int material_shader(int slot, int definition) override { return add(53, nullptr, slot, definition); }
    int begin_definition(int kind, const char *definition, const char *) override { return add(55, definition, kind); }
    int close_definition(int flags) override { return add(56, nullptr, flags); }
    void *end_pixel_buffer() override
    {
        add(57);
        return nullptr;
    }
    int definition_number() override
    {
        add(58);
        // The same number comes back until the test changes nextDefinition: two definitions in a
        // row both get 7 by default.
        return nextDefinition;
    }
    int begin_nested() override { return add(59); }
    int end_nested() override { return add(60); }
    int begin_module(const char *module) override { return add(61, module); }
    int end_module() override { return add(62); }
    int set_mode(int bits, int mask) override { return add(65, nullptr, bits, mask); }
    int end_failed_import(int flags) override { return add(66, nullptr, flags); }
    int progress(const char *text, float fraction) override
    {
        // Goes through record and not add, because add passes on integers only and the fraction
        // would be lost.
        record(67, text).fraction = fraction;
        return 0;
    }
    int index(int value) override { return add(70, nullptr, value); }
    int flags(int value) override { return add(71, nullptr, value); }
    int parameter(const char *name, int type, const void *value) override
    {
        // Runs before record, so calls does not yet hold this parameter. It also keeps the
        // reference below valid if the callback itself makes calls that grow the vector.
        if (onParameter) onParameter();
        RecordedCall &call = record(72, name, type);
        takeValue(call, type, value);
        return 0;
    }
    int attach(const char *name, int definition) override { return add(73, name, definition); }
    int list_item(int type, const void *value) override
    {
        // Like the engine: list items are single values, never arrays to take over.
        RecordedCall &call = record(74, nullptr, type);
        // An item with the array flag is logged with its type, but its value is not read and its
        // buffer stays with the caller.
        if (!(type & ORV_TYPE_ARRAY)) takeValue(call, type, value);
        return 0;
    }
    int begin_list(const char *name) override { return add(76, name); }
    int end_list() override { return add(77); }

private:
    // The reference points into calls and holds until the next record, since push_back may move
    // the elements. Fill in extra fields at once and do not keep it.
    RecordedCall &record(int entry, const char *text = nullptr, int a = 0, int b = 0)
    {
        RecordedCall call;
        call.entry = entry;
        call.textNull = !text;
        if (text) call.text = text;
        call.a = a;
        call.b = b;
        calls.push_back(call);
        return calls.back();
    }
    // For entries whose arguments fit into one text and two integers. The answer is 0 in each
    // case, so the recorder does not report a failure to its caller.
    int add(int entry, const char *text = nullptr, int a = 0, int b = 0)
    {
        record(entry, text, a, b);
        return 0;
    }
    // Reads the value as the engine would: whole values of the type, every array element.
    static void takeValue(RecordedCall &call, int type, const void *value)
    {
        // A null value leaves value empty and count and filled at 0; the call itself is already
        // logged.
        if (!value) return;
        if (type & ORV_TYPE_ARRAY) {
            const auto *array = static_cast<const orvArray_value *>(value);
            call.count = array->count;
            call.filled = array->filled;
            // The array flag has to be masked off first, because valueSize compares plain element
            // types.
            const int size = valueSize(type & ORV_TYPE_MASK);
            // Copies count elements, not filled, so the buffer must really hold count of them: 3
            // colours give 12 * 3 = 36 bytes. The test for a positive count comes first because a
            // negative one would turn into a huge size_t.
            if (array->buffer && size > 0 && array->count > 0)
                call.value.assign(static_cast<const char *>(array->buffer), std::size_t(size) * std::size_t(array->count));
            // Only the buffer is taken over. The orvArray_value stays the caller's, with a pointer
            // that must not be used or freed again. This also happens when no bytes were copied,
            // for instance for an element type of size 0.
            orv_free(array->buffer);
            return;
        }
        if (type == ORV_TYPE_TEXT) {
            // Reads up to the terminating zero, so the text must have one.
            call.value = static_cast<const char *>(value);
            return;
        }
        // The bytes are in memory order: a test gets an integer back by copying the 4 bytes into
        // an int.
        if (const int size = valueSize(type)) call.value.assign(static_cast<const char *>(value), std::size_t(size));
    }
};

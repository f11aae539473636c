// One queued change for the real-time renderer: a code, the next command of its list and a
// payload laid out by the code. The render API and the caustics worker post them; render
// thread 0 executes them between two passes (orvRT_renderer::dispatch).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <orv/types.h>

// Command codes. Strings in a payload are private copies that the dispatcher frees.
enum orvRT_command_code : std::int32_t {
    ORV_CMD_SET_ACTIVE_CAMERA = 1,
    ORV_CMD_SET_CAMERA = 2,
    ORV_CMD_USE_CAMERA = 3,
    ORV_CMD_REMOVE_CAMERA = 4,
    ORV_CMD_SET_CAMERA_ENVIRONMENT = 5,
    ORV_CMD_SEPIA = 6,
    ORV_CMD_PARK = 7,
    ORV_CMD_BACKGROUND_RENDER = 8,
    ORV_CMD_QUEUE_RENDER = 9,
    ORV_CMD_SAVE_SCENE = 10,
    ORV_CMD_EXPORT_OBJ = 11,
    ORV_CMD_CLEAR_SCENE = 12,
    ORV_CMD_APPLY_MODULE_PARAMS = 13,
    ORV_CMD_FREE_MODULE_PARAMS = 14,
    ORV_CMD_ASSIGN_MATERIAL = 15,
    ORV_CMD_MARK_MATERIAL = 16,
    ORV_CMD_MARK_MATERIAL_BOTH = 17,
    ORV_CMD_UNMARK_MATERIAL = 18,
    ORV_CMD_UNMARK_MATERIAL_BOTH = 19,
    ORV_CMD_MARK_MATERIALS_BY_NAME = 20,
    ORV_CMD_UNMARK_MATERIALS_BY_NAME = 21,
    ORV_CMD_UNUSED_22 = 22,
    ORV_CMD_APPLY_MATERIAL_SHADER = 23,
    ORV_CMD_FREE_MATERIAL_PARAMS = 24,
    ORV_CMD_FAST_UPDATES = 25,
    ORV_CMD_GROUP_TRANSFORM = 26,
    ORV_CMD_GROUP_TRANSFORM_FAST = 27,
    ORV_CMD_OBJECT_TRANSFORM = 28,
    ORV_CMD_OBJECT_TRANSFORM_FAST = 29,
    ORV_CMD_MULTIPLY_TRANSFORM = 30,
    ORV_CMD_MULTIPLY_TRANSFORM_FAST = 31,
    ORV_CMD_HIDE_OBJECT = 32,
    ORV_CMD_SHOW_OBJECT = 33,
    ORV_CMD_REMOVE_OBJECT = 34,
    ORV_CMD_RESTORE_OBJECT = 35,
    ORV_CMD_SET_OBJECT_VALUE = 36,
    ORV_CMD_SET_BACKPLATE = 37,
    ORV_CMD_HIDE_BACKPLATE = 38,
    ORV_CMD_CLEAR_BACKPLATE = 39,
    ORV_CMD_BACKPLATE_VISIBLE = 40,
    ORV_CMD_ADJUST_BACKPLATE = 41,
    ORV_CMD_SET_ENVIRONMENT_IMAGE = 42,
    ORV_CMD_ENVIRONMENT_TRANSFORM_PREVIEW = 43,
    ORV_CMD_ENVIRONMENT_TRANSFORM = 44,
    ORV_CMD_RESET_ENVIRONMENT_ROTATION = 45,
    ORV_CMD_ENVIRONMENT_BRIGHTNESS = 46,
    ORV_CMD_ENVIRONMENT_SIZE = 47,
    ORV_CMD_ENVIRONMENT_GAMMA = 48,
    ORV_CMD_ENVIRONMENT_VISIBLE = 49,
    ORV_CMD_ENVIRONMENT_HEIGHT = 50,
    ORV_CMD_ENVIRONMENT_FLAG = 51,
    ORV_CMD_RELOAD_ENVIRONMENT = 52,
    ORV_CMD_REFRESH_ENVIRONMENT = 53,
    ORV_CMD_SHADOW_QUALITY = 54,
    ORV_CMD_GROUND_SHADOWS = 55,
    ORV_CMD_FLATTEN_GROUND = 56,
    ORV_CMD_GROUND_REFLECTIONS = 57,
    ORV_CMD_GROUND_SIZE = 58,
    ORV_CMD_SHARP_SHADOWS = 59,
    ORV_CMD_SHADOW_COLOUR = 60,
    ORV_CMD_GROUND_INDIRECT = 61,
    ORV_CMD_BACKGROUND_COLOUR = 62,
    ORV_CMD_ANIMATION_TIME = 63,
    ORV_CMD_ILLUMINATION_MODE = 64,
    ORV_CMD_RESOLUTION = 65,
    ORV_CMD_DETAILED_INDIRECT = 66,
    ORV_CMD_RAY_BOUNCES = 67,
    ORV_CMD_ALPHA = 68,
    ORV_CMD_FLOAT_OUTPUT = 69,
    ORV_CMD_ROW_REGION = 70,
    ORV_CMD_REGION = 71,
    ORV_CMD_UPDATE_SCENE = 72,
    ORV_CMD_PAUSE = 73,
    ORV_CMD_STEREO = 74,
    ORV_CMD_NO_ACCUMULATION = 75,
    ORV_CMD_EYE_SEPARATION = 76,
    ORV_CMD_ACTIVE_THREADS = 77,
    ORV_CMD_SCENE_UNIT = 78,
    ORV_CMD_CALLBACK = 79,
    ORV_CMD_FOCUSED_CAUSTICS = 80,
    ORV_CMD_SWAP_PHOTON_MAPS = 81,
    ORV_CMD_SWAP_PHOTON_MAPS_QUIET = 82,
    ORV_CMD_ACKNOWLEDGE = 83,
    ORV_CMD_MOVE_NODE = 84,
};
constexpr int ORV_CMD_FIRST = 1;
constexpr int ORV_CMD_LAST = 84;

// Payload layouts. Matrices are kept as plain doubles so that every layout stays trivial.
struct orvRT_payload_text {           // 2, 3, 4, 5, 8, 9, 10, 11, 20, 21, 37, 42
    char* text;
    void* record;                     // 2: the camera record (a copy owned by the command)
    std::int32_t flag;                // 2: copy environment; 5: own environment
};
struct orvRT_payload_pointers {       // 1, 13, 14, 15, 16..19, 23, 24, 32..35
    void* first;
    void* second;
};
struct orvRT_payload_values {         // the settings commands
    std::int32_t word[4];
    float real[2];
    std::uint8_t byte;
};
struct orvRT_payload_object_value {   // 36
    orvObject* object;
    std::int32_t key;
    float value;
};
struct orvRT_payload_transform {      // 26..31, 43, 44
    double first[16];                 // the matrix, or the world matrix of 28/29
    double second[16];                // the local matrix of 28/29
    void* target;                     // group or object
};
struct orvRT_payload_callback {       // 79
    int (*function)(void* data);
    void* data;
};
struct orvRT_payload_acknowledge {    // 82, 83
    std::atomic<int>* word;
};
struct orvRT_payload_move {           // 84
    std::int32_t node, parent, sibling;
};

struct orvRT_command {
    static constexpr std::size_t PAYLOAD_BYTES = 2 * sizeof(orvMatrix) + sizeof(void*);

    std::int32_t code;
    orvRT_command* next;
    alignas(8) unsigned char payload[PAYLOAD_BYTES];

    template <class T>
    T& as()
    {
        static_assert(sizeof(T) <= PAYLOAD_BYTES && std::is_trivially_destructible_v<T>);
        return *reinterpret_cast<T*>(payload);
    }
};

// One record from orv_malloc with code 0, next null and a zeroed payload; null when out of
// memory (nothing may be posted then).
orvRT_command* orvRT_command_alloc();
// Frees the record only; owned payload parts are the dispatcher's to free.
void orvRT_command_free(orvRT_command* command);
// A private copy of text for a payload (freed with orv_free); null for null or no memory.
char* orvRT_command_text(const char* text);

// Head and tail of one command list. Appending is O(1).
struct orvRT_command_list {
    orvRT_command* head = nullptr;
    orvRT_command* tail = nullptr;

    bool empty() const { return head == nullptr; }
    void append(orvRT_command* command);
    // Moves every command of other behind this list's tail; other becomes empty.
    void splice(orvRT_command_list& other);
};

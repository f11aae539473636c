// The camera as the user interface and the render API exchange it: a plain value record,
// copied into command records and sent to render slaves as it lies in memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCameraRecord {
    float position[3] = {0.0f, 0.0f, 0.0f};   // eye point, world coordinates
    float direction[3] = {0.0f, 0.0f, -1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float target[3] = {0.0f, 0.0f, 0.0f};     // look-at point, valid when target_set is 1
    float field_of_view = 45.0f;              // full opening angle, degrees
    float target_distance = 0.0f;             // sizes the orthographic window
    float focal_length = 0.0f;                // millimetres on 36 mm film: 18 / tan(fov / 2)
    float fstop = 1.4f;
    float focus_distance = 5.0f;
    std::uint32_t flags = 0;                  // bit 0 locked, bit 4 own environment; others carried
    std::uint8_t orthographic = 0;
    std::uint8_t depth_of_field = 0;
    std::uint8_t target_set = 0;
    std::uint8_t reserved = 0;
};
static_assert(sizeof(PCameraRecord) == 76 && offsetof(PCameraRecord, flags) == 68 &&
              offsetof(PCameraRecord, orthographic) == 72, "PCameraRecord is exchanged as 76 bytes");

constexpr std::uint32_t P_CAMERA_LOCKED = 0x1;
constexpr std::uint32_t P_CAMERA_OWN_ENVIRONMENT = 0x10;

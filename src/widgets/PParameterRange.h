// Slider ranges and hard limits of a shader parameter, read from the "-spin" and "-limits"
// tags of its help text. Shared by the material panel and its group widgets.
#pragma once

#include <cstring>

struct PParameterRange
{
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0;     // read, never used: the sliders pick their own steps
    double hardMinimum = 0.0;
    double hardMaximum = 0.0;
    bool hasLimits = false; // the help holds "-limits"

    // From 0 to 5, step 0.1, limited only by the float range; numbers that do not parse keep
    // these defaults.
    static PParameterRange forFloat(const char *help);
    // From 0 to 256, step 1, limits one above the smallest and the largest 32-bit integer.
    static PParameterRange forInteger(const char *help);
};

// Plain substring search; an absent help text holds no tag.
inline bool helpHas(const char *help, const char *tag)
{
    return help && std::strstr(help, tag);
}

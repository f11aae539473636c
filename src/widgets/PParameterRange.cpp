/*
 * Sets defaults, lets sscanf overwrite them from each tag found in the help text, then copies them
 * into the result. The two tags are independent, and a null help text yields plain defaults.
 */
#include "PParameterRange.h"

#include <cfloat>
#include <cstdio>

PParameterRange PParameterRange::forFloat(const char *help)
{
    PParameterRange r;
    float minimum = 0.0f, maximum = 5.0f, step = 0.1f, hardMinimum = -FLT_MAX, hardMaximum = FLT_MAX;
    // sscanf fills numbers from the left and stops at the first mismatch: "-spin,2,8" gives 2 and
    // 8 and leaves the step at 0.1.
    if (const char *spin = help ? std::strstr(help, "-spin") : nullptr)
        std::sscanf(spin, "-spin,%g,%g,%g-\n", &minimum, &maximum, &step);
    if (const char *limits = help ? std::strstr(help, "-limits") : nullptr) {
        std::sscanf(limits, "-limits,%g,%g-\n", &hardMinimum, &hardMaximum);
        // Records that the tag is there, even if its numbers did not parse.
        r.hasLimits = true;
    }
    r.minimum = minimum;
    r.maximum = maximum;
    r.step = step;
    r.hardMinimum = hardMinimum;
    r.hardMaximum = hardMaximum;
    return r;
}

PParameterRange PParameterRange::forInteger(const char *help)
{
    PParameterRange r;
    int minimum = 0, maximum = 256, step = 1, hardMinimum = -2147483647, hardMaximum = 2147483647;
    // %d stops at a decimal point: "-spin,0,1.5,1" gives a maximum of 1 and keeps the default
    // step.
    if (const char *spin = help ? std::strstr(help, "-spin") : nullptr)
        std::sscanf(spin, "-spin,%d,%d,%d-\n", &minimum, &maximum, &step);
    if (const char *limits = help ? std::strstr(help, "-limits") : nullptr) {
        std::sscanf(limits, "-limits,%d,%d-\n", &hardMinimum, &hardMaximum);
        r.hasLimits = true;
    }
    r.minimum = minimum;
    r.maximum = maximum;
    r.step = step;
    r.hardMinimum = hardMinimum;
    r.hardMaximum = hardMaximum;
    return r;
}

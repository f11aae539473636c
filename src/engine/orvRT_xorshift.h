// The xorshift128 generator of the render threads' pass seeds. Every thread starts from the
// same state, so all of them draw the same seed for a pass and frames repeat run after run.
#pragma once

#include <cstdint>

struct orvRT_xorshift128 {
    std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    std::uint32_t next()
    {
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

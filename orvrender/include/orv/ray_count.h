// How many rays the calling thread has cast that hit something, counted from the thread's
// start. Every hit is shaded, and shading is most of what a sample costs: the difference
// over one sample measures its cost, the same on every run, where a clock would differ from
// run to run.
#pragma once

#include <cstdint>

std::uint64_t orv_ray_hits();

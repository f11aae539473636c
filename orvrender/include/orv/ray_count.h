// How many rays the calling thread has cast into the scene (hits and shadow tests), counted
// from the thread's start. The difference over one sample is what the sample cost, the same
// on every run, where a clock would differ from run to run.
#pragma once

#include <cstdint>

std::uint64_t orv_rays_cast();

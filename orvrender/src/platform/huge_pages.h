// Large read-mostly data (acceleration structures, meshes, environment tables) on 2 MB pages:
// rays read it at random, and with 4 KB pages most of those reads also miss the TLB.
#pragma once

#include <cstddef>

// Asks the system to back the process's large anonymous mappings (at least min_bytes) with
// huge pages, collapsing what is already there. Best effort: nothing happens where the system
// does not offer it. Returns the bytes of the mappings it advised.
std::size_t orv_prefer_huge_pages(std::size_t min_bytes);

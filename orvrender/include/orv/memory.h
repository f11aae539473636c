// Engine memory. orv_malloc and orv_free are the C heap's malloc and free, so texts and
// arrays cross the boundary in either direction; aligned blocks are freed by both frees.
#pragma once

#include <cstddef>
#include <cstdint>

void* orv_malloc(std::uint64_t size);
void* orv_calloc(std::uint64_t count, std::uint64_t size);
void* orv_realloc(void* block, std::uint64_t size);
void orv_free(void* block);
// Alignment hint (4, 16, ...; at least that of malloc); freed by orv_free or orv_free_aligned.
void* orv_malloc2(std::uint64_t size, int alignment);
void* orv_malloc2_aligned(std::uint64_t size, int alignment);
void orv_free_aligned(void* block);
// Bytes currently held through the orv_malloc family (what orv_get_status reports).
std::uint64_t orv_memory_in_use();

// The orv_malloc family: the C heap itself, so blocks cross the boundary both ways.
// The bytes in use are counted through malloc_usable_size, which works for blocks from
// either side.
#include "orv/memory.h"
#include "orv/message.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {
// Wraps the C heap and keeps a running total of the bytes in use. The allocating functions add a
// block's usable size to g_in_use, and orv_free subtracts it before releasing the block, so the
// same measure serves both ways. Sizes above PTRDIFF_MAX are refused, and failures are reported
// through orv_critical and returned as null. The counter is atomic but relaxed: it orders no other
// memory access.
std::atomic<std::int64_t> g_in_use{0};

void count_in(void* block)
{
    if (block) g_in_use.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}
void count_out(void* block)
{
    if (block) g_in_use.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}
bool fits(std::uint64_t size)
{
    return size <= static_cast<std::uint64_t>(PTRDIFF_MAX);
}
}  // namespace

void* orv_malloc(std::uint64_t size)
{
    if (!fits(size)) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
        return nullptr;
    }
    // Zero becomes one byte, so null from here means failure and not an empty request.
    void* block = std::malloc(size ? size : 1);
    if (!block) orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
    count_in(block);
    return block;
}

void* orv_calloc(std::uint64_t count, std::uint64_t size)
{
    // Dividing avoids an overflow in the test itself: for size 2^30 the limit is 2^33 - 1 items,
    // so a count of 2^40 is refused.
    if (size && count > static_cast<std::uint64_t>(PTRDIFF_MAX) / size) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(UINT64_MAX >> 20));
        return nullptr;
    }
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (!block) orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>((count * size) >> 20));
    count_in(block);
    return block;
}

void* orv_realloc(void* block, std::uint64_t size)
{
    if (!fits(size)) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
        return nullptr;
    }
    // Read before realloc, which may free the old block.
    std::int64_t before = block ? static_cast<std::int64_t>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size ? size : 1);
    // The old block is still valid and still counted; the caller keeps it.
    if (!moved) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
        return nullptr;
    }
    // Adds the difference: growing from 24 usable bytes to 104 adds 80, and shrinking subtracts.
    g_in_use.fetch_add(static_cast<std::int64_t>(malloc_usable_size(moved)) - before, std::memory_order_relaxed);
    return moved;
}

void orv_free(void* block)
{
    // Must come before free, since the size cannot be asked of a released block.
    count_out(block);
    std::free(block);
}

void* orv_malloc2(std::uint64_t size, int alignment)
{
    return orv_malloc2_aligned(size, alignment);
}

// Rounds the alignment up by doubling from the pointer size: 24 becomes 32, and zero or less gives
// the pointer size.
void* orv_malloc2_aligned(std::uint64_t size, int alignment)
{
    if (!fits(size)) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
        return nullptr;
    }
    // posix_memalign wants a power of two that is a multiple of sizeof(void*).
    std::size_t align = sizeof(void*);
    while (align < static_cast<std::size_t>(alignment > 0 ? alignment : 1)) align <<= 1;
    void* block = nullptr;
    if (posix_memalign(&block, align, size ? size : 1) != 0) {
        orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(size >> 20));
        return nullptr;
    }
    count_in(block);
    return block;
}

void orv_free_aligned(void* block)
{
    // Blocks from posix_memalign are released by plain free, so both kinds share one path.
    orv_free(block);
}

std::uint64_t orv_memory_in_use()
{
    std::int64_t n = g_in_use.load(std::memory_order_relaxed);
    // The total can drop below zero when orv_free gets blocks that were allocated elsewhere and so
    // not added; that reads as 0.
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

char* orv_string_dup(const char* text)
{
    if (!text) return nullptr;
    std::size_t n = std::strlen(text) + 1;
    // The copy belongs to the caller, who releases it with orv_free.
    char* copy = static_cast<char*>(orv_malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Thread-local slots: each slot names a block size; every thread gets its own zeroed block
// on first use. Slots 0..768 are for fixed users (768: the GI thread state); orv_tls_alloc
// hands out the rest. A slot's generation changes when it is freed, so a stale block of an
// earlier owner is never handed to the next.
#include "orv/codes.h"
#include "orv/memory.h"
#include "orv/message.h"
#include "orv/thread.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

struct Slot {
    std::atomic<int> bytes{0};
    std::atomic<unsigned> generation{0};
};
Slot g_slots[ORV_TLS_MAX_SLOTS];
std::mutex g_slots_mutex;

struct Block {
    void* data = nullptr;
    unsigned generation = 0;
};

struct Thread_blocks {
    Block blocks[ORV_TLS_MAX_SLOTS];
    void release()
    {
        for (Block& b : blocks) {
            std::free(b.data);
            b.data = nullptr;
        }
    }
    ~Thread_blocks() { release(); }
};
thread_local Thread_blocks t_blocks;

}  // namespace

int orv_tls_alloc(int bytes)
{
    if (bytes <= 0) return -1;
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    for (int slot = ORV_TLS_FIXED_SLOTS; slot < ORV_TLS_MAX_SLOTS; ++slot) {
        if (g_slots[slot].bytes.load(std::memory_order_relaxed) == 0) {
            g_slots[slot].bytes.store(bytes, std::memory_order_release);
            return slot;
        }
    }
    orv_error("No free thread-local slot\n");
    return -1;
}

int orv_tls_reserve(int slot, int bytes)
{
    if (slot < 0 || slot >= ORV_TLS_FIXED_SLOTS || bytes <= 0) return ORV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    int current = g_slots[slot].bytes.load(std::memory_order_relaxed);
    if (current != 0 && current != bytes) {
        orv_error("Thread-local slot %d is reserved with another size\n", slot);
        return ORV_ERR_STATE;
    }
    g_slots[slot].bytes.store(bytes, std::memory_order_release);
    return ORV_OK;
}

void* orv_tls_get(int slot)
{
    if (slot < 0 || slot >= ORV_TLS_MAX_SLOTS) return nullptr;
    int bytes = g_slots[slot].bytes.load(std::memory_order_acquire);
    if (bytes <= 0) return nullptr;
    unsigned generation = g_slots[slot].generation.load(std::memory_order_acquire);
    Block& b = t_blocks.blocks[slot];
    if (b.data && b.generation == generation) return b.data;
    std::free(b.data);
    b.data = std::calloc(1, static_cast<std::size_t>(bytes));
    b.generation = generation;
    if (!b.data) orv_critical("Out of memory allocating %lu MB\n", static_cast<unsigned long>(bytes >> 20));
    return b.data;
}

void orv_tls_free(int slot)
{
    if (slot < 0 || slot >= ORV_TLS_MAX_SLOTS) return;
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_slots[slot].generation.fetch_add(1, std::memory_order_acq_rel);
    g_slots[slot].bytes.store(0, std::memory_order_release);
    Block& b = t_blocks.blocks[slot];
    std::free(b.data);
    b.data = nullptr;
}

void orv_tls_thread_exit()
{
    t_blocks.release();
}

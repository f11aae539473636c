// Block allocator for many small records that die together: photon-map octrees, the
// triangle BSP tree. Single allocations are never freed; the whole arena is.
#pragma once

#include <cstddef>
#include <cstdint>

class orvArena {
public:
    // block_size: payload bytes of a normal block; tag: passed to orv_malloc2.
    explicit orvArena(int block_size = 1048576, int tag = 16);
    ~orvArena();
    orvArena(const orvArena&) = delete;
    orvArena& operator=(const orvArena&) = delete;

    // n bytes from the current block (no alignment beyond what the block gives).
    void* alloc(std::size_t n);
    // n bytes at an 8-byte boundary.
    void* alloc_aligned(std::size_t n);
    // Frees every block; the arena can be used again.
    void release();

private:
    bool new_block(std::size_t payload);

    std::int32_t block_size_;
    std::int32_t tag_;
    char* position_ = nullptr;
    char* payload_ = nullptr;
    char* blocks_ = nullptr;     // newest block; each starts with (previous payload, previous block)
    std::size_t remaining_ = 0;
};

// Arena blocks: a two-word header linking to the previous block, then the payload at the
// first multiple of 32 after the header.
#include "engine/orvArena.h"

#include <orv/memory.h>

#include <cstring>

namespace {
constexpr std::size_t kHeader = 48;  // two words plus room to align the payload to 32
}

orvArena::orvArena(int block_size, int tag)
    : block_size_(block_size > 0 ? block_size : 1048576), tag_(tag)
{
}

orvArena::~orvArena()
{
    release();
}

bool orvArena::new_block(std::size_t payload)
{
    auto* block = static_cast<char*>(orv_malloc2(payload + kHeader, tag_));
    if (!block) return false;
    void* link[2] = {payload_, blocks_};
    std::memcpy(block, link, sizeof link);
    auto start = (reinterpret_cast<std::uintptr_t>(block) + sizeof link + 31) & ~std::uintptr_t(31);
    blocks_ = block;
    payload_ = reinterpret_cast<char*>(start);
    position_ = payload_;
    remaining_ = payload + kHeader - (payload_ - block);
    return true;
}

void* orvArena::alloc(std::size_t n)
{
    if (n > remaining_ || !position_) {
        if (!new_block(n + static_cast<std::size_t>(block_size_))) return nullptr;
    }
    void* out = position_;
    position_ += n;
    remaining_ -= n;
    return out;
}

void* orvArena::alloc_aligned(std::size_t n)
{
    if (!position_ || n + 8 > remaining_) {
        if (n >= static_cast<std::size_t>(block_size_)) {
            // A large request gets a block of its own; the current block stays in use.
            char* keep_position = position_;
            char* keep_payload = payload_;
            std::size_t keep_remaining = remaining_;
            if (!new_block(n)) return nullptr;
            void* out = payload_;
            if (keep_position) {
                position_ = keep_position;
                payload_ = keep_payload;
                remaining_ = keep_remaining;
            } else {
                position_ += n;
                remaining_ -= n;
            }
            return out;
        }
        if (!new_block(n + static_cast<std::size_t>(block_size_))) return nullptr;
    }
    std::size_t skip = (8 - (reinterpret_cast<std::uintptr_t>(position_) & 7)) & 7;
    position_ += skip;
    remaining_ -= skip;
    void* out = position_;
    position_ += n;
    remaining_ -= n;
    return out;
}

void orvArena::release()
{
    while (blocks_) {
        void* link[2];
        std::memcpy(link, blocks_, sizeof link);
        orv_free(blocks_);
        blocks_ = static_cast<char*>(link[1]);
    }
    position_ = payload_ = nullptr;
    remaining_ = 0;
}

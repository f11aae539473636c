// Storage shared by the globillum renderer's record octrees (the direct-light cache and the GI
// sample octree): node blocks from an arena, made empty before another thread can see them,
// and records from an arena under the tree's lock.
#pragma once

#include "engine/orvArena.h"

#include <orv/thread.h>

#include <atomic>
#include <new>

template <class Node> Node* orvGI_new_nodes(orvArena* arena, int n)
{
    void* p = arena ? arena->alloc_aligned(n * sizeof(Node)) : nullptr;
    if (!p) return nullptr;
    auto* nodes = static_cast<Node*>(p);
    for (int i = 0; i < n; ++i) {
        Node* k = new (nodes + i) Node;
        k->list.store(nullptr, std::memory_order_relaxed);
        k->tail = nullptr;
        k->children.store(nullptr, std::memory_order_relaxed);
    }
    return nodes;
}

template <class Record> Record* orvGI_new_record(orvLock* lock, orvArena* arena)
{
    if (!lock || !arena) return nullptr;
    orv_lock(lock);
    void* p = arena->alloc_aligned(sizeof(Record));
    orv_unlock(lock);
    return static_cast<Record*>(p);
}

// Huge pages for the process's large anonymous mappings, found in /proc/self/smaps.
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

struct Region {
    std::uintptr_t start = 0, end = 0;
    std::size_t resident = 0;  // bytes
    bool candidate = false;
};

// Only mappings that are mostly resident: a sparse one (a sanitizer's shadow, a thread's
// reserved arena) would grow by a whole huge page at every touch.
std::size_t advise(const Region& r, std::size_t min_bytes)
{
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (!r.candidate || r.end - r.start > (std::uintptr_t(16) << 30) || r.resident * 4 < (r.end - r.start) * 3)
        return 0;
    const std::uintptr_t first = (r.start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = r.end & ~(huge - 1);
    if (last <= first || last - first < min_bytes) return 0;
    void* at = reinterpret_cast<void*>(first);
    const std::size_t bytes = last - first;
    if (madvise(at, bytes, MADV_HUGEPAGE) != 0) return 0;
    madvise(at, bytes, MADV_COLLAPSE);  // may fail (an older kernel, no free huge pages): the hint stays
    return bytes;
}

}  // namespace

std::size_t orv_prefer_huge_pages(std::size_t min_bytes)
{
#if defined(MADV_HUGEPAGE)
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return 0;
    std::size_t advised = 0;
    Region region;
    char line[512];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0, end = 0, offset = 0, inode = 0, kb = 0;
        char perms[8] = {}, device[16] = {};
        int path_at = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &start, &end, perms, &offset, device, &inode, &path_at) >= 6) {
            advised += advise(region, min_bytes);
            region = Region{start, end, 0, false};
            // Private, writable, anonymous: the heap and mmap'd blocks, not files or stacks.
            const char* path = path_at > 0 ? line + path_at : "";
            region.candidate = std::strncmp(perms, "rw-p", 4) == 0 && inode == 0
                && (*path == '\0' || *path == '\n' || std::strncmp(path, "[heap]", 6) == 0);
        } else if (std::sscanf(line, "Rss: %lu kB", &kb) == 1) {
            region.resident = std::size_t(kb) << 10;
        }
    }
    advised += advise(region, min_bytes);
    std::fclose(smaps);
    return advised;
#else
    (void)min_bytes;
    return 0;
#endif
}

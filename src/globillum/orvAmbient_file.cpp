// The ambient file, version 1: "orvA", then blocks of records, each keyed by the frame that
// appended it (0 for a whole cache). Loading picks the base block and the nearest blocks
// below and above the current frame; saving rewrites, truncates or appends by the mode,
// under a lock that keeps every other render process from writing at the same time.
#include "globillum/orvAmbient_cache.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/file.h>
#include <orv/message.h>
#include <orv/options.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int32_t VERSION = 1;
constexpr std::int32_t IDENTIFIER = 0x12345678;
constexpr std::int64_t RECORD = sizeof(orvAmbient_record);

bool readAll(int fd, void* buffer, std::size_t n, std::size_t* got = nullptr)
{
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    if (got) *got = done;
    return done == n;
}

bool readInt(int fd, std::int32_t* v)
{
    unsigned char b[4];
    if (!readAll(fd, b, 4)) return false;
    *v = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24);
    return true;
}

bool writeInt(FILE* out, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return std::fwrite(b, 1, 4, out) == 4;
}

int currentFrame(orvScene* scene)
{
    const int* f = scene ? static_cast<const int*>(orv_info(scene, ORV_INFO_FRAME)) : nullptr;
    return f ? *f : 0;
}

struct Block {
    bool found = false;
    std::int64_t count_position = 0;   // where the block's n lies
    std::int32_t key = 0;
    std::int64_t usable = 0;           // records the file really holds of it
};

}  // namespace

int orvAmbient_file_lock(const char* ambient_path)
{
    if (!ambient_path || !*ambient_path) return -1;
    std::string lock_path;
    try {
        lock_path = std::string(ambient_path) + "l";
    } catch (...) {
        return -1;
    }
    // The lock file stays: removing it while another process waits on its handle would let a
    // third process lock a new file of the same name, and two would write.
    const int fd = orv_open(lock_path.c_str(), O_WRONLY | O_CREAT, 0660);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void orvAmbient_file_unlock(int handle)
{
    if (handle < 0) return;
    ::flock(handle, LOCK_UN);
    ::close(handle);
}

bool orvAmbient_cache::load(orvScene* scene, float v)
{
    const orvOptions* o = options;
    if (!o || o->skip_ambient_load || o->ambient_file_mode == 'c' || !o->ambient_file[0]) return false;
    const char* path = o->ambient_file;
    const int frame = currentFrame(scene);
    const int fd = orv_open(path, O_RDONLY, 0);
    if (fd < 0) {
        orv_warning("Could not open \"%s\" for reading\n", path);
        return false;
    }
    struct stat info {};
    const std::int64_t file_size = ::fstat(fd, &info) == 0 ? std::int64_t(info.st_size) : 0;
    char magic[4];
    std::int32_t version = 0;
    if (!readAll(fd, magic, 4)) {
        orv_warning("Error reading header from \"%s\"\n", path);
        ::close(fd);
        return false;
    }
    if (std::memcmp(magic, "orvA", 4) != 0) {
        orv_warning("\"%s\" is not an ambient file\n", path);
        ::close(fd);
        return false;
    }
    if (!readInt(fd, &version) || version != VERSION) {
        orv_warning("Unsupported version for ambient file \"%s\"\n", path);
        ::close(fd);
        return false;
    }

    Block base, lower, upper;
    for (;;) {
        std::int32_t id;
        if (!readInt(fd, &id)) break;
        if (id != IDENTIFIER) {
            orv_warning("Bad identifier in ambient file!\n");
            break;
        }
        std::int32_t key;
        if (!readInt(fd, &key)) break;
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        if (here < 0) {
            ::close(fd);
            return false;
        }
        std::int32_t n;
        if (!readInt(fd, &n)) break;
        if (n < 0) {
            orv_warning("Something is wrong with the ambient file??\n");
            break;
        }
        // A cut file keeps the whole records of its last block (64-bit: n·188 cannot wrap).
        const std::int64_t left = (file_size - (std::int64_t(here) + 4)) / RECORD;
        const bool cut = std::int64_t(n) > left;
        const Block block{true, here, key, cut ? left : n};
        if (key == 0) {
            if (!base.found) base = block;
        } else if (key < frame) {
            if (!lower.found || std::int64_t(frame) - key < std::int64_t(frame) - lower.key) lower = block;
        } else if (key > frame) {
            if (!upper.found || std::int64_t(key) - frame < std::int64_t(upper.key) - frame) upper = block;
        }
        // A block of the current frame itself is passed over: a frame rendered again does not
        // read back what it appended.
        if (cut) {
            orv_warning("Ambient file \"%s\" is truncated: a block of %d records holds only %lld\n", path, int(n),
                        static_cast<long long>(left));
            break;
        }
        if (::lseek(fd, off_t(std::int64_t(n) * RECORD), SEEK_CUR) < 0) {
            orv_warning("Cannot read the file (probably trying a network transfer)\n");
            loaded = 0;
            ::close(fd);
            return false;
        }
    }

    for (const Block* b : {&base, &lower, &upper}) {
        if (!b->found) continue;
        if (::lseek(fd, off_t(b->count_position + 4), SEEK_SET) < 0) continue;
        for (std::int64_t i = 0; i < b->usable; ++i) {
            orvAmbient_record* r = new_record();
            if (!r) break;
            std::size_t got = 0;
            if (!readAll(fd, r, sizeof *r, &got)) {
                orv_warning("Failed reading ambient file \"%s\" (it is truncated since %d<%d)?\n", path, int(got),
                            int(RECORD));
                break;
            }
            if (minimum_node <= 1.8f * v / r->inverse_radius) {
                r->marker = -1.0f;
                insert(r, v);
            }
        }
    }
    ::close(fd);
    orv_info("Loaded ambient cache from \"%s\"\n", path);
    loaded = 1;
    return true;
}

void orvAmbient_cache::save(orvScene* scene)
{
    const orvOptions* o = options;
    if (!o || !o->ambient_file[0]) return;
    const char mode = o->ambient_file_mode;
    const char* path = o->ambient_file;
    if (mode == 'r' || (mode == 'w' && loaded)) return;
    const int lock = orvAmbient_file_lock(path);
    if (lock < 0) {
        orv_warning("Cannot write to ambient file \"%s\" (already in use)\n", path);
        return;
    }
    const std::int32_t key = mode == 'a' ? currentFrame(scene) : 0;
    // The new file is made beside the old one and renamed over it, so a failed save keeps
    // the old file whole; an append copies the old blocks first.
    orvFile_replace* replace = orv_replace_begin(path);
    FILE* out = orv_replace_stream(replace);
    if (!out) {
        orv_warning("Could not open \"%s\" for writing\n", path);
        orvAmbient_file_unlock(lock);
        return;
    }
    bool ok = true;
    if (mode == 'a') {
        const int old = orv_open(orv_replace_target(replace), O_RDONLY, 0);
        if (old >= 0) {
            char buffer[1 << 16];
            ssize_t n;
            while ((n = ::read(old, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0 && std::fwrite(buffer, 1, std::size_t(n), out) != std::size_t(n)) break;
            if (n != 0) ok = false;
            ::close(old);
        } else if (errno != ENOENT) {
            ok = false;
        }
    }
    long start = ok ? std::ftell(out) : -1;
    ok = ok && start >= 0;
    if (ok && start == 0) {
        ok = std::fwrite("orvA", 1, 4, out) == 4 && writeInt(out, VERSION);
        start = 8;
    }
    std::int32_t written = 0;
    const char head[12] = {};
    ok = ok && std::fwrite(head, 1, 12, out) == 12;
    for (const Log* l = log_head; ok && l; l = l->next)
        for (int i = 0; ok && i < l->count; ++i) {
            const orvAmbient_record* r = l->records[i];
            if (r->marker < 0.0f || (key > 0 && !(r->weight > 0.9f))) continue;
            ok = std::fwrite(r, RECORD, 1, out) == 1;
            ++written;
        }
    ok = ok && std::fseek(out, start, SEEK_SET) == 0 && writeInt(out, IDENTIFIER) && writeInt(out, key) &&
         writeInt(out, written);
    if (!ok) orv_replace_fail(replace, nullptr);
    ok = orv_replace_commit(replace) == ORV_OK;
    orvAmbient_file_unlock(lock);
    if (!ok) {
        orv_warning("Could not write ambient file \"%s\"\n", path);
        return;
    }
    orv_info("Saved ambient cache to \"%s\"\n", path);
}

// The photon-map file "PHOT" version 4: magic, little-endian version, then the global,
// caustics and volume sections, each a big-endian N + 1 followed by N 40-byte records.
#include "globillum/orvPhoton_map.h"

#include <orv/codes.h>
#include <orv/core.h>
#include <orv/file.h>
#include <orv/message.h>
#include <orv/options.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr std::int32_t VERSION = 4;

void putBigEndian(unsigned char* b, std::uint32_t v)
{
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

// Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as an int would not
// fit.
std::uint32_t bigEndian(const unsigned char* b)
{
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

// Bytes from the current position to the end of the file.
std::uint64_t bytesLeft(FILE* file)
{
    // Seeks to the end and back, so the caller's read position is kept. If the position cannot be
    // found the result is 0, and the first section then reads as truncated.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? std::uint64_t(end - here) : 0;
}

// Mode 'c' ignores an existing file, so the photons are emitted again; save can still write in
// that mode.
bool reads(const orvOptions* o) { return o->photon_map_mode != 'c'; }

}  // namespace

// The header is count + 1: 1000 photons give 1001, the bytes 00 00 03 E9. A map of 0 or 1 photons
// gets a header and no records, and read_section takes headers up to 2 as empty to match.
bool orvPhoton_map::write_section(FILE* file) const
{
    const std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    unsigned char header[4];
    putBigEndian(header, n + 1);
    if (std::fwrite(header, 1, 4, file) != 4) {
        orv_warning("Problems writing photon map header\n");
        return false;
    }
    if (n >= 2 && std::fwrite(photons, sizeof(orvPhoton), n, file) != n) {
        orv_warning("Problems writing photon map data\n");
        return false;
    }
    return true;
}

// Replaces this map's photons with one section of the file. remaining holds the bytes not yet used
// up; it is set to 0 when the file turns out too short, so the sections after it fail at their
// first test.
bool orvPhoton_map::read_section(FILE* file, const char* name, const char* path, std::uint64_t* remaining)
{
    unsigned char header[4];
    if (*remaining < 4 || orv_fread(header, 1, 4, file) != 4) {
        orv_warning("Photonmap file \"%s\" is truncated! (Reading %s photons)\n", path, name);
        count = 0;
        *remaining = 0;
        return false;
    }
    *remaining -= 4;
    const std::uint64_t n = std::uint64_t(bigEndian(header)) - 1;   // 0 − 1 wraps: a lie, caught below
    if (bigEndian(header) <= 2) {
        count = 0;
        return true;
    }
    // The records must be in the file: a count beyond what is left is a lie, not a size to
    // allocate.
    if (n > 0x7ffffffe || n * sizeof(orvPhoton) > *remaining) {
        orv_warning("Photonmap file \"%s\" is truncated! (after %s photons)\n", path, name);
        count = 0;
        *remaining = 0;
        if (!photons) reserve(capacity);
        return false;
    }
    orv_vnote("Reading %d %s photons\n", static_cast<int>(n), name);
    // The limit tested above keeps both N and the N + 1 reserved below within int.
    const int N = static_cast<int>(n);
    // The buffer is kept if N leaves 1 to 32 slots free, otherwise it is reserved anew: with a
    // capacity of 1000 it is kept for 968 to 999 photons.
    if (N >= capacity || N < capacity - 32) {
        if (!reserve(N + 1)) {
            orv_warning("Out of memory loading photon map with %d photons (recomputing it)\n", N);
            count = 0;
            return false;
        }
    }
    if (orv_fread(photons, sizeof(orvPhoton), std::size_t(N), file) != std::size_t(N)) {
        orv_warning("Photonmap file \"%s\" is truncated! (after %s photons)\n", path, name);
        count = 0;
        *remaining = 0;
        return false;
    }
    *remaining -= n * sizeof(orvPhoton);
    // A position that is not a finite number cannot be placed in the octree.
    int kept = 0;
    // Moves good records forward within the same array. kept does not exceed i, so no unread
    // record is overwritten and the order stays.
    for (int i = 0; i < N; ++i) {
        const float* x = photons[i].position;
        if (std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2])) photons[kept++] = photons[i];
    }
    if (kept < N)
        orv_warning("Photonmap file \"%s\": dropped %d %s photons whose position is not a number\n", path, N - kept,
                    name);
    count = kept;
    // The file does not tell the lights apart, so everything kept becomes a single committed
    // range.
    committed.clear();
    committed.emplace_back(0, kept);
    return true;
}

bool orvPhoton_maps::save(const orvOptions* o)
{
    const char* path = o->photon_map_file;
    // Mode 'r' does not write at all, and 'w' does not write back maps that came from the file.
    if (!path[0] || o->photon_map_mode == 'r' || (o->photon_map_mode == 'w' && loaded)) return false;
    const int nc = caustics ? caustics->count : 0, ng = global ? global->count : 0, nv = volume ? volume->count : 0;
    // Matches write_section, which writes no record for a single photon: such a file would load as
    // empty.
    if (nc <= 1 && ng <= 1 && nv <= 1) {
        orv_warning("Cannot save empty photon map\n");
        return false;
    }
    // Written beside the target and renamed over it, so a failed save keeps the old file.
    orvFile_replace* replace = orv_replace_begin(path);
    FILE* file = orv_replace_stream(replace);
    if (!file) {
        orv_warning("Could not open photon map file \"%s\"'\n", path);
        return false;
    }
    orv_info("Saving photon map with %d photons to \"%s\"\n", nc + ng + nv, path);
    bool ok = std::fwrite("PHOT", 1, 4, file) == 4;
    const std::int32_t version = VERSION;   // little-endian on every platform we build for
    ok = ok && std::fwrite(&version, 4, 1, file) == 1;
    if (!ok) orv_warning("Problems writing photon map header\n");
    // Takes the place of a null map, so a complete file has all three sections. They carry no
    // names, so their order here must match slots in load; a swap would put photons into the wrong
    // map.
    const orvPhoton_map empty(0, 0, 0.0f, 0);
    for (const orvPhoton_map* m : {global, caustics, volume})
        ok = ok && (m ? m : &empty)->write_section(file);
    if (!ok) orv_replace_fail(replace, nullptr);
    return orv_replace_commit(replace) == ORV_OK;
}

bool orvPhoton_maps::load(const orvOptions* o, const char* path)
{
    loaded = false;
    if (!reads(o) || !path || !path[0]) return false;
    FILE* file = orv_fopen(path, "rb");
    if (!file) {
        orv_warning("Could not open photon map file \"%s\"\n", path);
        return false;
    }
    char magic[4] = {};
    std::int32_t version = 0;
    const bool header = orv_fread(magic, 1, 4, file) == 4;
    if (header && std::memcmp(magic, "phot", 4) == 0) {
        orv_warning("Old style photon map file (recomputing)\n");
        orv_fclose(file);
        return false;
    }
    if (!header || std::memcmp(magic, "PHOT", 4) != 0) {
        orv_warning("%s is not a photon map file (not loaded)\n", path);
        orv_fclose(file);
        return false;
    }
    if (orv_fread(&version, 4, 1, file) != 1 || version != VERSION) {
        orv_warning("Unsupported photon map version (%d) - recomputing\n", version);
        orv_fclose(file);
        return false;
    }
    orv_info("Loading photon map \"%s\"\n", path);
    // Until here a bad header leaves the maps as they were. From here on the old ones are gone,
    // and the result can still be false.
    destroy_maps();
    // Measured after the 8 bytes of magic and version: a file with three empty sections leaves 12
    // here.
    std::uint64_t remaining = bytesLeft(file);
    const float gd = o->search_distance[1], cd = o->search_distance[0], vd = o->search_distance[2];
    struct Slot {
        orvPhoton_map** map;
        int size;
        float distance;
        const char* name;
    } slots[3] = {{&global, o->global_estimate, gd, "global"},
                  {&caustics, o->caustic_estimate, cd, "caustics"},
                  {&volume, o->volume_estimate, vd, "volume"}};
    for (Slot& s : slots) {
        // Starts with a size of 1, as the photon count is not known until read_section has the
        // header. The search distance is passed squared, as in orvPhoton_emit.
        auto* m = new (std::nothrow) orvPhoton_map(1, s.size, s.distance * s.distance, o->estimate_variant);
        if (!m || !m->ok()) {
            orv_error("Out of memory (photonmap)\n");
            delete m;
            destroy_maps();
            orv_fclose(file);
            return false;
        }
        *s.map = m;
        // Once a section is broken the ones after it cannot be found: they read as truncated.
        m->read_section(file, s.name, path, &remaining);
    }
    orv_fclose(file);
    // One map with at least 2 photons is enough: 0 caustics, 5000 global and 0 volume photons
    // count as loaded. Otherwise update goes on to emission.
    if (global->count <= 1 && caustics->count <= 1 && volume->count < 2) return false;
    loaded = true;
    return true;
}

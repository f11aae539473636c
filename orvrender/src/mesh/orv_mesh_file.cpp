// Reader and writer of the "orvT" mesh file: version 2 (header and tagged chunks), the
// older fixed layout (versions 0 and 1) and files of the other byte order. Every count is
// checked against the bytes left in the file before anything is allocated.
#include "orv/mesh_file.h"

#include "orv/codes.h"
#include "orv/file.h"
#include "orv/memory.h"
#include "orv/message.h"
#include "orv/scene.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Loads triangle meshes into an orvMesh_file, checks them, and saves them again.
// orv_mesh_file_load opens a path and passes the stream to orv_mesh_file_read_stream, which picks
// a layout reader by the version byte. It then runs check_indices before drop_non_finite, because
// the latter looks up vertices through the triangle indices. A loaded mesh belongs to the caller,
// who releases it with orv_mesh_file_free; a failed load frees its partial arrays and leaves the
// output alone. orv_mesh_file_read goes one step further and flattens separate normal and texture
// indices into plain per-vertex arrays.
static_assert(std::endian::native == std::endian::little, "the mesh file is little-endian");

namespace {

// Limits names on both sides: the reader ignores entries with an index of 256 or more, and the
// writer drops all names when there are more than 256.
constexpr int kMaxNames = 256;

// Works in place on bit patterns, so it serves floats as well as integers.
void swap32(void* data, std::int64_t count)
{
    auto* p = static_cast<std::uint32_t*>(data);
    for (std::int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
}

void swap16(void* data, std::int64_t count)
{
    auto* p = static_cast<std::uint16_t*>(data);
    for (std::int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap16(p[i]);
}

// Clearing the pointer keeps a replaced chunk from being freed a second time by orv_mesh_file_free
// when its successor fails to load.
template <typename T>
void release(T*& p)
{
    orv_free(p);
    p = nullptr;
}

// Reads from a stream whose length is known, so that no count can ask for more than is there.
struct Reader {
    // Borrowed: the reader does not close it.
    std::FILE* file;
    const char* name;
    // Set once the first 8 bytes are known; from then on int32 and array32 convert what they read,
    // while read delivers raw bytes that the caller converts.
    bool swap = false;
    // Bytes between the current position and the end of the file. read and skip keep it in step
    // with the stream, so moving the stream by other means would make the bounds checks wrong.
    std::int64_t left = 0;

    bool read(void* buffer, std::int64_t bytes)
    {
        // A request beyond the end is refused before the stream moves, so left still matches the
        // position.
        if (bytes < 0 || bytes > left) return false;
        if (bytes == 0) return true;
        std::size_t got = orv_fread(buffer, 1, static_cast<std::size_t>(bytes), file);
        // Counts what arrived, even when the read came up short.
        left -= static_cast<std::int64_t>(got);
        return static_cast<std::int64_t>(got) == bytes;
    }
    bool skip(std::int64_t bytes)
    {
        if (bytes < 0 || bytes > left) return false;
        if (bytes == 0) return true;
        if (std::fseek(file, static_cast<long>(bytes), SEEK_CUR) != 0) return false;
        left -= bytes;
        return true;
    }
    bool int32(std::int32_t& value)
    {
        if (!read(&value, 4)) return false;
        if (swap) swap32(&value, 1);
        return true;
    }
    // An array of count elements of 4 bytes each, converted; null when it is not all there.
    template <typename T>
    T* array32(std::int64_t count, int per_element)
    {
        // per_element is the number of 4-byte values in one element: 10 vertices of 3 floats make
        // 120 bytes.
        std::int64_t bytes = count * per_element * 4;
        if (bytes > left) return nullptr;
        T* data = static_cast<T*>(orv_malloc(static_cast<std::uint64_t>(bytes)));
        if (!data) return nullptr;
        if (!read(data, bytes)) {
            orv_free(data);
            return nullptr;
        }
        // The swap works on single 4-byte values, hence count times per_element and not count. The
        // array returned belongs to the caller.
        if (swap) swap32(data, count * per_element);
        return data;
    }
};

// Materials of one byte each, widened; triangles the chunk does not cover get 0.
std::uint16_t* widen_materials(const std::uint8_t* bytes, std::int64_t have, int triangles)
{
    auto* out = static_cast<std::uint16_t*>(orv_calloc(triangles > 0 ? triangles : 1, 2));
    if (!out) return nullptr;
    // Stops at the shorter of the two, so padding is ignored: a chunk of 8 bytes for 5 triangles
    // uses the first 5.
    for (std::int64_t i = 0; i < have && i < triangles; ++i) out[i] = bytes[i];
    return out;
}

// The tag-8 block: k, k × (index, offset), NUL-terminated texts. One allocation holds the
// table and a copy of the texts.
bool parse_names(const char* name, std::uint8_t* block, std::int64_t size, bool swap,
                 orvMesh_file& mesh)
{
    std::int32_t k = 0;
    // Too short even for the entry count.
    if (size < 4) return false;
    std::memcpy(&k, block, 4);
    if (swap) swap32(&k, 1);
    // The product is taken in 64 bits so that a huge k cannot wrap around and pass. Three entries
    // need at least 4 + 24 = 28 bytes.
    if (k < 0 || 4 + 8 * static_cast<std::int64_t>(k) > size) {
        orv_warning("\"%s\" has a broken material-name block\n", name);
        return false;
    }
    std::int64_t text_start = 4 + 8 * static_cast<std::int64_t>(k);
    std::int64_t text_size = size - text_start;
    // With a NUL as the very last byte, any text that starts inside the block also ends inside it.
    // The strlen calls made when saving rely on this.
    if (text_size > 0 && block[size - 1] != 0) {
        orv_warning("\"%s\" has a material-name block without its final NUL\n", name);
        return false;
    }
    auto* pairs = reinterpret_cast<std::int32_t*>(block + 4);
    // Converted in place, so both passes below see native values.
    if (swap) swap32(pairs, 2 * static_cast<std::int64_t>(k));
    // The first pass only finds the highest usable index, which sizes the table. The second must
    // apply the same filter, or it could write past the table's end.
    int highest = -1;
    for (int i = 0; i < k; ++i) {
        std::int32_t index = pairs[2 * i], offset = pairs[2 * i + 1];
        if (index < 0 || index >= kMaxNames || offset < 0 || offset >= text_size) continue;
        if (index > highest) highest = index;
    }
    // No usable entry is not an error; the mesh simply has no names.
    if (highest < 0) return true;
    // Indices 0 and 4 give a table of 5 pointers, of which 1 to 3 stay null from the zeroed
    // allocation. Readers of the table must expect such gaps.
    std::int64_t table_bytes = (highest + 1) * static_cast<std::int64_t>(sizeof(char*));
    auto* table = static_cast<char**>(orv_calloc(1, table_bytes + text_size));
    if (!table) return false;
    char* texts = reinterpret_cast<char*>(table) + table_bytes;
    // The texts are copied because the caller frees block right after this function returns.
    std::memcpy(texts, block + text_start, text_size);
    for (int i = 0; i < k; ++i) {
        std::int32_t index = pairs[2 * i], offset = pairs[2 * i + 1];
        if (index < 0 || index >= kMaxNames || offset < 0 || offset >= text_size) continue;
        // When an index occurs twice, the later entry wins.
        table[index] = texts + offset;
    }
    // Freeing the table frees the texts as well; a single name must not be freed or replaced by a
    // separately allocated one.
    mesh.material_names = table;
    mesh.material_name_count = highest + 1;
    return true;
}

// Negative indices are tested explicitly because the values are signed. An empty array passes.
bool indices_below(const std::int32_t* indices, std::int64_t count, std::int32_t limit)
{
    for (std::int64_t i = 0; i < count; ++i)
        if (indices[i] < 0 || indices[i] >= limit) return false;
    return true;
}

// Index arrays must point inside what they index; index arrays whose target is missing
// (a chunk dropped as truncated) are dropped too.
bool check_indices(const char* name, orvMesh_file& mesh)
{
    // Each index array holds one entry per triangle corner, so they share this length.
    std::int64_t corners = 3 * static_cast<std::int64_t>(mesh.triangle_count);
    if (mesh.triangles && !indices_below(mesh.triangles, corners, mesh.vertex_count)) {
        orv_warning("\"%s\" has triangles with vertex indices beyond its %d vertices\n", name,
                    mesh.vertex_count);
        return false;
    }
    if (mesh.texture_indices && !mesh.texture_coordinates) {
        orv_warning("\"%s\" has texture indices without texture coordinates (ignored)\n", name);
        // Dropped before the range test below, which would otherwise compare against a count of
        // zero and reject the whole mesh.
        release(mesh.texture_indices);
    }
    if (mesh.texture_indices && !indices_below(mesh.texture_indices, corners, mesh.texture_count)) {
        orv_warning("\"%s\" has texture indices beyond its %d texture coordinates\n", name,
                    mesh.texture_count);
        return false;
    }
    if (mesh.normal_indices && !mesh.normals) {
        orv_warning("\"%s\" has normal indices without normals (ignored)\n", name);
        release(mesh.normal_indices);
    }
    if (mesh.normal_indices && !indices_below(mesh.normal_indices, corners, mesh.normal_count)) {
        orv_warning("\"%s\" has normal indices beyond its %d normals\n", name, mesh.normal_count);
        return false;
    }
    // Without indices of their own, normals go by vertex number, so fewer normals than vertices
    // would be read past their end in orv_mesh_file_read. Surplus normals do no harm.
    if (mesh.normals && !mesh.normal_indices && mesh.normal_count < mesh.vertex_count) {
        orv_warning("\"%s\" has %d normals for %d vertices\n", name, mesh.normal_count,
                    mesh.vertex_count);
        return false;
    }
    return true;
}

bool read_version2(Reader& in, orvMesh_file& mesh)
{
    // The header has 40 bytes, of which the caller has consumed 8. The two counts come first here;
    // the other 24 bytes, where the writer puts the bounding box, are not used.
    unsigned char rest[32];
    if (!in.read(rest, 32)) {
        orv_warning("Failed reading header data from \"%s\"\n", in.name);
        return false;
    }
    std::int32_t counts[2];
    std::memcpy(counts, rest, 8);
    if (in.swap) swap32(counts, 2);
    mesh.vertex_count = counts[0];
    mesh.triangle_count = counts[1];
    if (counts[0] < 0 || counts[1] < 0) {
        orv_warning("\"%s\" has a negative vertex or triangle count\n", in.name);
        return false;
    }
    // Widened to 64 bits so that products such as n * 12 cannot overflow.
    const std::int64_t n = counts[0], t = counts[1];
    // The vertex and triangle chunks must both fit in what is left, so no array sized by
    // these counts can be larger than the file.
    if (n * 12 + t * 12 > in.left) {
        orv_warning("\"%s\" is truncated!?!\n", in.name);
        return false;
    }

    // Chunks may come in any order, and a repeated one replaces the earlier. What must be present
    // is checked after the loop.
    while (in.left > 0) {
        std::int32_t tag = 0, size = 0;
        // A tail too short for a tag and size ends the reading without failing; the check after
        // the loop decides whether enough was loaded.
        if (!in.int32(tag) || !in.int32(size)) {
            orv_warning("\"%s\" is truncated!?!\n", in.name);
            break;
        }
        // An unknown tag fails the load; it is not skipped by its size.
        if (tag < 1 || tag > 13 || tag == 9) {
            orv_warning("Unknown TAG '%d' !?!\n", tag);
            return false;
        }
        if (size < 0) {
            orv_warning("Tag %d of \"%s\" has a negative size\n", tag, in.name);
            return false;
        }
        // Tags of a fixed element count: the size must be exactly that many bytes.
        std::int64_t fixed = -1;
        switch (tag) {
        // Three floats per vertex: with 100 vertices, tag 1 must hold exactly 1200 bytes.
        case 1: case 5: case 6: fixed = n * 12; break;
        case 2: case 11: case 12: fixed = t * 12; break;
        // One 32-bit value per triangle.
        case 10: fixed = t * 4; break;
        default: break;
        }
        if (fixed >= 0 && size != fixed) {
            orv_warning("Tag %d of \"%s\" holds %d bytes where %lld belong\n", tag, in.name, size,
                        static_cast<long long>(fixed));
            return false;
        }
        if (size > in.left) {
            orv_warning("\"%s\" is truncated!?!\n", in.name);
            // A mesh cannot do without vertices or triangles. When another chunk is cut off, the
            // loop ends and the chunks read so far are kept.
            if (tag == 1 || tag == 2) return false;
            break;
        }
        bool ok = true;
        switch (tag) {
        // The old array is released first so that a repeated chunk does not leak it. array32
        // returns null on failure, which turns ok false.
        case 1: release(mesh.vertices); ok = (mesh.vertices = in.array32<float>(n, 3)); break;
        case 2: release(mesh.triangles); ok = (mesh.triangles = in.array32<std::int32_t>(t, 3)); break;
        case 5: release(mesh.motion_vectors); ok = (mesh.motion_vectors = in.array32<float>(n, 3)); break;
        case 6: release(mesh.colours); ok = (mesh.colours = in.array32<float>(n, 3)); break;
        case 10: release(mesh.smoothing_groups); ok = (mesh.smoothing_groups = in.array32<std::int32_t>(t, 1)); break;
        case 11: release(mesh.texture_indices); ok = (mesh.texture_indices = in.array32<std::int32_t>(t, 3)); break;
        case 12: release(mesh.normal_indices); ok = (mesh.normal_indices = in.array32<std::int32_t>(t, 3)); break;
        case 3:
            release(mesh.normals);
            // The count comes from the chunk size because the header has none for normals. A size
            // of 100 gives 8 normals, and the 4 bytes left over are skipped so that the next tag
            // is read from the right place.
            mesh.normal_count = size / 12;
            ok = (mesh.normals = in.array32<float>(mesh.normal_count, 3)) && in.skip(size % 12);
            break;
        case 4:
            release(mesh.texture_coordinates);
            // Two floats per coordinate pair; these are counted separately from the vertices
            // because texture_indices may address them.
            mesh.texture_count = size / 8;
            ok = (mesh.texture_coordinates = in.array32<float>(mesh.texture_count, 2)) &&
                 in.skip(size % 8);
            break;
        case 7:
        case 13:
        case 8: {
            // The whole chunk goes into a temporary buffer, so the stream lands on the next tag
            // however many of its bytes are used.
            auto* bytes = static_cast<std::uint8_t*>(orv_malloc(size ? size : 1));
            ok = bytes && in.read(bytes, size);
            if (ok && tag == 7) {
                release(mesh.materials);
                ok = (mesh.materials = widen_materials(bytes, size, counts[1]));
            } else if (ok && tag == 13) {
                // Tag 13 holds 16-bit materials, where tag 7 has one byte each.
                release(mesh.materials);
                mesh.materials = static_cast<std::uint16_t*>(orv_calloc(t > 0 ? t : 1, 2));
                // The smaller of what the chunk holds and what the mesh needs. For 5 triangles the
                // writer pads to 12 bytes, room for 6 values, and 5 are taken; triangles beyond a
                // short chunk keep the 0 from orv_calloc.
                std::int64_t have = size / 2 < t ? size / 2 : t;
                if (mesh.materials) {
                    std::memcpy(mesh.materials, bytes, have * 2);
                    if (in.swap) swap16(mesh.materials, have);
                }
                ok = mesh.materials;
            } else if (ok) {
                release(mesh.material_names);
                // Reset along with the table, since parse_names may succeed without setting
                // either.
                mesh.material_name_count = 0;
                ok = parse_names(in.name, bytes, size, in.swap, mesh);
                // Returns here and not through the common check, whose message about truncation
                // would give the wrong cause. The buffer has to be freed first.
                if (!ok) {
                    orv_free(bytes);
                    return false;
                }
            }
            orv_free(bytes);
            break;
        }
        }
        if (!ok) {
            orv_warning("\"%s\" is truncated!?!\n", in.name);
            return false;
        }
    }
    // Zero counts need no arrays, so an empty mesh passes. On failure nothing is freed here;
    // orv_mesh_file_read_stream releases whatever was loaded.
    if ((n > 0 && !mesh.vertices) || (t > 0 && !mesh.triangles)) {
        orv_warning("\"%s\" has no %s\n", in.name, (n > 0 && !mesh.vertices) ? "vertices" : "triangles");
        return false;
    }
    return true;
}

// This layout has no tags: vertices, triangles, materials, texture pairs, normals and motion
// vectors follow each other, so the order of the reads below is the format itself. The first three
// are required; when a later one is cut off, only a warning is given. first holds the 8 bytes
// already read, whose last two say whether normals and motion vectors are present.
bool read_fixed(Reader& in, orvMesh_file& mesh, const unsigned char* first)
{
    unsigned char header[40];
    if (!in.read(header, 40)) {
        orv_warning("Failed reading header data from \"%s\"\n", in.name);
        return false;
    }
    std::int32_t zero, counts[3];
    std::memcpy(&zero, header, 4);
    // Offset 28 here is offset 36 in the file, because 8 bytes were read before; the header takes
    // 48 bytes in all.
    std::memcpy(counts, header + 28, 12);
    if (in.swap) {
        swap32(&zero, 1);
        swap32(counts, 3);
    }
    if (zero != 0) orv_warning("Expected zero component in orvT files\n");
    std::int32_t n = counts[0], t = counts[1], p = counts[2];
    if (n < 0 || t < 0) {
        orv_warning("\"%s\" has a negative vertex or triangle count\n", in.name);
        return false;
    }
    if (p > 1) orv_warning("Number of texture pairs beyond 1 is not supported anymore\n");
    orv_note("Reading \"%s\" with %d vertices and %d triangles\n", in.name, n, t);
    mesh.vertex_count = n;
    mesh.triangle_count = t;

    orv_note("Reading %d vertices\n", n);
    if (!(mesh.vertices = in.array32<float>(n, 3))) {
        orv_error("\"%s\" is truncated (reading vertices)\n", in.name);
        return false;
    }
    orv_note("Reading %d triangles\n", t);
    if (!(mesh.triangles = in.array32<std::int32_t>(t, 3))) {
        orv_error("\"%s\" is truncated (reading triangles)\n", in.name);
        return false;
    }
    orv_note("Reading materials\n");
    {
        // These layouts store one byte per triangle, widened afterwards to the 16 bits used in
        // memory.
        auto* bytes = static_cast<std::uint8_t*>(orv_malloc(t ? t : 1));
        bool ok = bytes && in.read(bytes, t);
        if (ok) mesh.materials = widen_materials(bytes, t, t);
        orv_free(bytes);
        if (!ok || !mesh.materials) {
            orv_error("\"%s\" is truncated (reading materials)\n", in.name);
            return false;
        }
    }
    if (p >= 1) {
        if (p > 1)
            orv_warning("File has %d texture pairs. This is no longer supported (only using first)\n", p);
        orv_note("Reading textures\n");
        // All p pairs of each vertex are read although only the first is kept, because the normals
        // start after the last of them.
        float* all = in.array32<float>(static_cast<std::int64_t>(p) * n, 2);
        if (!all) {
            orv_warning("\"%s\" is truncated (reading textures)\n", in.name);
        } else {
            if (p > 1) {
                // Pairs are grouped by vertex, so vertex v starts at float 2 * v * p. With p = 2,
                // vertex 3 moves from floats 12 and 13 to 6 and 7. The source never lies before
                // the destination, so going forwards in place overwrites nothing still needed.
                for (std::int64_t v = 0; v < n; ++v) {
                    all[2 * v] = all[2 * v * p];
                    all[2 * v + 1] = all[2 * v * p + 1];
                }
            }
            mesh.texture_coordinates = all;
            mesh.texture_count = n;
        }
    }
    // Any nonzero value of this byte announces normals, whereas for motion vectors only the lowest
    // bit of the next byte counts.
    if (first[6]) {
        orv_note("Reading %d vertex normals\n", n);
        if (!(mesh.normals = in.array32<float>(n, 3)))
            orv_warning("\"%s\" is truncated (reading normals)\n", in.name);
        else
            mesh.normal_count = n;  // for the checks only: this layout leaves the count unset
    }
    if (first[7] & 1) {
        orv_note("Reading %d motion vectors\n", n);
        if (!(mesh.motion_vectors = in.array32<float>(n, 3)))
            orv_warning("\"%s\" is truncated (reading motion vectors)\n", in.name);
    }
    return true;
}

}  // namespace

// Frees the arrays but not the struct, which belongs to the caller, and resets it to empty so that
// no stale pointer remains.
void orv_mesh_file_free(orvMesh_file* mesh)
{
    if (!mesh) return;
    orv_free(mesh->vertices);
    orv_free(mesh->triangles);
    orv_free(mesh->texture_indices);
    orv_free(mesh->normal_indices);
    orv_free(mesh->materials);
    orv_free(mesh->smoothing_groups);
    orv_free(mesh->normals);
    orv_free(mesh->motion_vectors);
    orv_free(mesh->colours);
    orv_free(mesh->texture_coordinates);
    // The name texts live in this same allocation and go with it.
    orv_free(mesh->material_names);
    *mesh = orvMesh_file{};
}

// A vertex that is NaN or infinite cannot be placed: the triangles that use it are left
// out, with everything kept per triangle. False when no triangle is left.
bool drop_non_finite(const char* name, orvMesh_file& mesh)
{
    // A mesh without vertices or triangles has nothing to drop and is accepted.
    if (!mesh.vertices || !mesh.triangles) return true;
    // Looks the vertex up without a bounds check, so check_indices must have passed first.
    auto finite = [&](std::int32_t v) {
        const float* p = mesh.vertices + 3 * std::int64_t(v);
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    std::int64_t bad_vertices = 0;
    for (std::int32_t v = 0; v < mesh.vertex_count; ++v) bad_vertices += !finite(v);
    // The usual case: nothing is moved and the arrays stay as loaded.
    if (bad_vertices == 0) return true;
    // kept is the write position and t the read position. If triangle 1 of 0 to 3 is bad, 2 moves
    // to 1 and 3 to 2, and kept ends at 3. As kept never exceeds t, no triangle is overwritten
    // before it has been looked at.
    std::int32_t kept = 0;
    for (std::int32_t t = 0; t < mesh.triangle_count; ++t) {
        const std::int32_t* c = mesh.triangles + 3 * std::int64_t(t);
        if (!finite(c[0]) || !finite(c[1]) || !finite(c[2])) continue;
        // Until the first triangle is dropped both positions agree, and memcpy must not be given
        // overlapping ranges.
        if (kept != t) {
            const auto move3 = [&](std::int32_t* a) {
                if (a) std::memcpy(a + 3 * std::int64_t(kept), a + 3 * std::int64_t(t), 12);
            };
            move3(mesh.triangles);
            move3(mesh.texture_indices);
            move3(mesh.normal_indices);
            // Every array with one entry per triangle has to move in step, or materials and groups
            // would shift onto other triangles. A new per-triangle array in the mesh needs a line
            // here too.
            if (mesh.materials) mesh.materials[kept] = mesh.materials[t];
            if (mesh.smoothing_groups) mesh.smoothing_groups[kept] = mesh.smoothing_groups[t];
        }
        ++kept;
    }
    orv_warning("\"%s\" has %lld vertices that are not finite numbers: %d of its %d triangles are left out\n", name,
                static_cast<long long>(bad_vertices), mesh.triangle_count - kept, mesh.triangle_count);
    // The bad vertices themselves stay in the vertex array, because removing them would renumber
    // every index. The count is changed only now, since the warning above reports the old one.
    mesh.triangle_count = kept;
    return kept > 0;
}

// Reads from the current position and needs a seekable stream, which it leaves open. On success
// out is overwritten without freeing what it held; on failure it is not touched.
int orv_mesh_file_read_stream(std::FILE* file, const char* name, orvMesh_file* out)
{
    if (!file || !out) return ORV_ERR_ARGUMENT;
    if (!name) name = "";
    Reader in{file, name};
    // The mesh need not start at the beginning of the stream, so the position is remembered and
    // restored after the length has been measured.
    long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        orv_warning("Failed reading header from \"%s\"\n", name);
        return ORV_ERR_IO;
    }
    long end = std::ftell(file);
    std::fseek(file, start, SEEK_SET);
    in.left = end > start ? end - start : 0;

    // Bytes 0 to 3 are the signature, 4 the byte order and 5 the version; 6 and 7 are flags used
    // by the older layouts. Being single bytes, they can be read before the byte order is known.
    unsigned char first[8];
    if (!in.read(first, 8)) {
        orv_warning("Failed reading header from \"%s\"\n", name);
        orv_warning("Failed loading \"%s\"\n", name);
        return ORV_ERR_IO;
    }
    if (std::memcmp(first, "orvT", 4) != 0) {
        orv_warning("\"%s\" is not a orvT triangle mesh file\n", name);
        orv_warning("Failed loading \"%s\"\n", name);
        return ORV_ERR_FAILED;
    }
    // Nonzero means the other byte order; the writer here stores 0.
    in.swap = first[4] != 0;
    if (in.swap) orv_note("Byte-swapping triangle data in \"%s\"\n", name);

    orvMesh_file mesh;
    bool ok;
    if (first[5] == 2) {
        ok = read_version2(in, mesh);
    } else if (first[5] <= 1) {
        ok = read_fixed(in, mesh, first);
    } else {
        orv_warning("\"%s\" has the unknown mesh-file version %d\n", name, first[5]);
        ok = false;
    }
    // The order matters: indices are verified first, and only then used to look up vertices.
    ok = ok && check_indices(name, mesh) && drop_non_finite(name, mesh);
    // Must come after check_indices, which compares this count with the vertex count.
    // orv_mesh_file_save treats a zero count with normals present as one normal per vertex.
    if (first[5] <= 1) mesh.normal_count = 0;
    if (!ok) {
        // A failed reader may have filled some of the arrays, so they are released here for all
        // failure paths above.
        orv_mesh_file_free(&mesh);
        orv_warning("Failed loading \"%s\"\n", name);
        return ORV_ERR_FAILED;
    }
    *out = mesh;
    return ORV_OK;
}

int orv_mesh_file_load(const char* path, orvMesh_file* out)
{
    if (!path || !out) return ORV_ERR_ARGUMENT;
    orv_note("Reading orvT triangle-mesh \"%s\"\n", path);
    std::FILE* file = orv_fopen(path, "rb");
    if (!file) {
        orv_warning("Failed opening \"%s\" for reading!\n", path);
        orv_warning("Failed loading \"%s\"\n", path);
        return ORV_ERR_NOT_FOUND;
    }
    // The stream reader does not close the file, so it is closed here whatever the status.
    int status = orv_mesh_file_read_stream(file, path, out);
    orv_fclose(file);
    return status;
}

namespace {

struct Writer {
    std::FILE* file;
    // Set by a failed write and never cleared. Later chunks are still attempted, and the result is
    // looked at once, after the last one.
    bool failed = false;

    // size is what the chunk header announces and data_bytes what is taken from memory; zeros fill
    // the gap. The gap may be at most 4 bytes, the length of the zeros array, and data_bytes must
    // not exceed size.
    void chunk(int tag, std::int64_t size, const void* data, std::int64_t data_bytes)
    {
        // The size field in the file is a signed 32-bit number, which bounds a chunk at INT_MAX
        // bytes. An empty chunk is left out.
        if (size <= 0 || size > INT_MAX) {
            orv_warning("Cannot write %d bytes of tag %d\n", size > INT_MAX ? -1 : static_cast<int>(size), tag);
            return;
        }
        std::int32_t head[2] = {tag, static_cast<std::int32_t>(size)};
        if (orv_fwrite(head, 4, 2, file) != 2) {
            orv_warning("Failed writing tag data\n");
            failed = true;
            return;
        }
        static const char zeros[4] = {};
        if (orv_fwrite(data, 1, data_bytes, file) != static_cast<std::size_t>(data_bytes) ||
            (size > data_bytes && orv_fwrite(zeros, 1, size - data_bytes, file) !=
                                      static_cast<std::size_t>(size - data_bytes))) {
            orv_warning("Failed writing %d bytes of data (tag %d)\n", static_cast<int>(size), tag);
            failed = true;
        }
    }
};

}  // namespace

// Requires vertices and triangles; each of the other arrays becomes a chunk only if its pointer is
// set. The mesh is only read and remains the caller's.
int orv_mesh_file_save(const char* path, const orvMesh_file* mesh)
{
    if (!path || !mesh) return ORV_ERR_ARGUMENT;
    orv_note("Writing orvT name \"%s\"\n", path);
    int names = mesh->material_names ? mesh->material_name_count : 0;
    if (names > kMaxNames) {
        orv_warning("Cannot save %d material names (max is 256)\n", names);
        // Too many names do not stop the save; the mesh is written without any.
        names = 0;
    }
    const std::int64_t n = mesh->vertex_count, t = mesh->triangle_count;
    if (!mesh->vertices || n <= 0) {
        orv_warning("Cannot write orvT triangle mesh without vertices\n");
        return ORV_ERR_ARGUMENT;
    }
    if (!mesh->triangles || t <= 0) {
        orv_warning("Cannot write orvT triangle mesh without triangles\n");
        return ORV_ERR_ARGUMENT;
    }
    // Written beside the target and renamed over it, so a failed save keeps the old file.
    orvFile_replace* replace = orv_replace_begin(path);
    std::FILE* file = orv_replace_stream(replace);
    if (!file) {
        orv_warning("Failed opening \"%s\" for writing!\n", path);
        return ORV_ERR_IO;
    }
    // Starts from the first vertex and not from zero, so x values between 5 and 9 give 5 to 9 and
    // not 0 to 9. The check for n <= 0 above makes this access valid.
    float box[6] = {mesh->vertices[0], mesh->vertices[1], mesh->vertices[2],
                    mesh->vertices[0], mesh->vertices[1], mesh->vertices[2]};
    for (std::int64_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            float c = mesh->vertices[3 * i + a];
            if (c < box[a]) box[a] = c;
            if (c > box[3 + a]) box[3 + a] = c;
        }
    }
    // Byte 4 is 0 for native order and byte 5 is the version. Counts go to offset 8 and the box to
    // offset 16, which fills the 40 bytes.
    unsigned char header[40] = {'o', 'r', 'v', 'T', 0, 2, 0, 0};
    std::int32_t counts[2] = {mesh->vertex_count, mesh->triangle_count};
    std::memcpy(header + 8, counts, 8);
    std::memcpy(header + 16, box, 24);
    Writer out{file};
    if (orv_fwrite(header, 1, 40, file) != 40) {
        orv_warning("Failed writing header to \"%s\"\n", path);
        orv_replace_fail(replace, nullptr);
        orv_replace_abandon(replace);
        return ORV_ERR_IO;
    }
    out.chunk(1, n * 12, mesh->vertices, n * 12);
    out.chunk(2, t * 12, mesh->triangles, t * 12);
    // Two bytes per triangle, rounded up to a multiple of 4: 5 triangles have 10 bytes of data in
    // a chunk of 12.
    if (mesh->materials) out.chunk(13, (t * 2 + 3) / 4 * 4, mesh->materials, t * 2);
    if (mesh->normals) {
        std::int64_t count = mesh->normal_count;
        // Meshes read from the older layouts arrive with normals but a count of 0; they have one
        // normal per vertex.
        if (count == 0) {
            orv_warning("Number of normals = 0 (assueming %d)\n", mesh->vertex_count);
            count = n;
        }
        out.chunk(3, count * 12, mesh->normals, count * 12);
    }
    if (mesh->colours) out.chunk(6, n * 12, mesh->colours, n * 12);
    if (mesh->texture_coordinates) {
        std::int64_t bytes = static_cast<std::int64_t>(mesh->texture_count) * 8;
        out.chunk(4, bytes, mesh->texture_coordinates, bytes);
    }
    if (mesh->texture_indices) out.chunk(11, t * 12, mesh->texture_indices, t * 12);
    if (mesh->normal_indices) out.chunk(12, t * 12, mesh->normal_indices, t * 12);
    if (mesh->motion_vectors) out.chunk(5, n * 12, mesh->motion_vectors, n * 12);
    if (mesh->smoothing_groups) out.chunk(10, t * 4, mesh->smoothing_groups, t * 4);

    // The first pass sizes the block. For the names "a", null, "bc" it finds k = 2 and 2 + 3 = 5
    // bytes of text, so the block takes 4 + 16 + 5 = 25 bytes.
    std::int64_t k = 0, text_bytes = 0;
    for (int i = 0; i < names; ++i) {
        if (!mesh->material_names[i]) continue;
        ++k;
        text_bytes += static_cast<std::int64_t>(std::strlen(mesh->material_names[i])) + 1;
    }
    if (k > 0) {
        std::int64_t size = 4 + 8 * k + text_bytes;
        auto* block = static_cast<unsigned char*>(orv_malloc(size));
        if (!block) {
            // Running out of memory here costs only the names; the rest of the mesh is still
            // saved.
            orv_warning("Out of memory allocating material strings!?!\n");
        } else {
            std::int32_t k32 = static_cast<std::int32_t>(k);
            std::memcpy(block, &k32, 4);
            std::int32_t entry = 0, offset = 0;
            unsigned char* texts = block + 4 + 8 * k;
            for (std::int32_t i = 0; i < names; ++i) {
                const char* text = mesh->material_names[i];
                if (!text) continue;
                // Stores the name's original index, while entry counts only the names written. In
                // the example above the pairs are (0, 0) and (2, 2), so the gap at 1 survives a
                // reload.
                std::int32_t pair[2] = {i, offset};
                std::memcpy(block + 4 + 8 * entry++, pair, 8);
                std::size_t length = std::strlen(text) + 1;
                std::memcpy(texts + offset, text, length);
                offset += static_cast<std::int32_t>(length);
            }
            out.chunk(8, size, block, size);
            orv_free(block);
        }
    }
    // A failed write must be passed on before the commit, whose result then decides the status
    // returned.
    if (out.failed) orv_replace_fail(replace, nullptr);
    return orv_replace_commit(replace) == ORV_OK ? ORV_OK : ORV_ERR_IO;
}

int orv_mesh_file_read(const char* path, orvMesh_arrays* out)
{
    if (!path || !out) return ORV_ERR_ARGUMENT;
    orvMesh_file mesh;
    int status = orv_mesh_file_load(path, &mesh);
    if (status != ORV_OK) return status;

    // With separate indices, one vertex may carry a different normal or texture coordinate in each
    // triangle. The output has a single index per corner, so every corner then gets a vertex of
    // its own.
    const bool indexed = mesh.texture_indices || mesh.normal_indices;
    const std::int64_t t = mesh.triangle_count;
    // A cube with 8 vertices and 12 triangles becomes 36 vertices when it is indexed.
    const std::int64_t vertices = indexed ? 3 * t : mesh.vertex_count;
    // Three corners per triangle pass INT_MAX from 715827883 triangles on, and vertex_count is an
    // int.
    if (vertices > INT_MAX) {
        orv_warning("\"%s\" has too many triangle corners\n", path);
        orv_mesh_file_free(&mesh);
        return ORV_ERR_UNSUPPORTED;
    }
    // Without indices of their own, texture coordinates go by vertex number and must cover all
    // vertices. If they do not, they are left out and the mesh still loads.
    const bool uv = mesh.texture_coordinates &&
                    (mesh.texture_indices || mesh.texture_count >= mesh.vertex_count);
    orvMesh_arrays arrays;
    arrays.vertex_count = static_cast<int>(vertices);
    arrays.triangle_count = mesh.triangle_count;
    // At least one element is requested, so that a null result can be taken as running out of
    // memory even for an empty mesh.
    arrays.vertices = static_cast<float*>(orv_malloc((vertices ? vertices : 1) * 12));
    arrays.triangles = static_cast<unsigned*>(orv_malloc((t ? t : 1) * 12));
    arrays.shader_index = static_cast<int*>(orv_calloc(t ? t : 1, sizeof(int)));
    if (mesh.normals) arrays.normals = static_cast<float*>(orv_malloc((vertices ? vertices : 1) * 12));
    if (uv) arrays.uv = static_cast<float*>(orv_malloc((vertices ? vertices : 1) * 8));
    if (!arrays.vertices || !arrays.triangles || !arrays.shader_index ||
        (mesh.normals && !arrays.normals) || (uv && !arrays.uv)) {
        // Both the partial output and the loaded mesh are released, and out has not been written
        // yet.
        orv_free(arrays.vertices);
        orv_free(arrays.triangles);
        orv_free(arrays.shader_index);
        orv_free(arrays.normals);
        orv_free(arrays.uv);
        orv_mesh_file_free(&mesh);
        return ORV_ERR_MEMORY;
    }
    for (std::int64_t i = 0; i < t; ++i)
        arrays.shader_index[i] = mesh.materials ? mesh.materials[i] : 0;
    if (!indexed) {
        std::memcpy(arrays.vertices, mesh.vertices, vertices * 12);
        // The indices change from signed to unsigned by plain copying, which keeps their values
        // because check_indices has refused negative ones.
        std::memcpy(arrays.triangles, mesh.triangles, t * 12);
        if (arrays.normals) std::memcpy(arrays.normals, mesh.normals, vertices * 12);
        if (arrays.uv) std::memcpy(arrays.uv, mesh.texture_coordinates, vertices * 8);
    } else {
        for (std::int64_t c = 0; c < 3 * t; ++c) {
            std::int32_t v = mesh.triangles[c];
            std::memcpy(arrays.vertices + 3 * c, mesh.vertices + 3 * static_cast<std::int64_t>(v), 12);
            // Corners are simply numbered in order, so triangle i uses vertices 3i, 3i + 1 and 3i
            // + 2 and shares none with its neighbours.
            arrays.triangles[c] = static_cast<unsigned>(c);
            if (arrays.normals) {
                // An array without its own indices follows the vertex index; the same holds for
                // the texture coordinates below. No bounds check is needed here because the loader
                // has verified the indices.
                std::int64_t ni = mesh.normal_indices ? mesh.normal_indices[c] : v;
                std::memcpy(arrays.normals + 3 * c, mesh.normals + 3 * ni, 12);
            }
            if (arrays.uv) {
                std::int64_t ti = mesh.texture_indices ? mesh.texture_indices[c] : v;
                std::memcpy(arrays.uv + 2 * c, mesh.texture_coordinates + 2 * ti, 8);
            }
        }
    }
    // The output holds copies only, so the loaded mesh can go; the new arrays pass to the caller.
    orv_mesh_file_free(&mesh);
    *out = arrays;
    return ORV_OK;
}

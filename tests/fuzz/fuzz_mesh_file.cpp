// libFuzzer target: any bytes given to the mesh-file reader end in a clean success or a
// clean failure, never a crash, an overread or a leak.
#include "fuzz_harness.h"

#include <orv/codes.h>
#include <orv/mesh_file.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) return 0;
    orvMesh_file mesh;
    if (orv_mesh_file_read_stream(file, "fuzz", &mesh) == ORV_OK) {
        // Touch every array over the length the record claims.
        volatile float sink = 0;
        for (std::int64_t i = 0; i < 3LL * mesh.vertex_count; ++i) sink = sink + mesh.vertices[i];
        for (std::int64_t i = 0; i < 3LL * mesh.triangle_count; ++i)
            sink = sink + mesh.vertices[3 * mesh.triangles[i]];
        for (std::int64_t i = 0; i < 3LL * mesh.normal_count; ++i) sink = sink + mesh.normals[i];
        for (std::int64_t i = 0; i < 2LL * mesh.texture_count; ++i) sink = sink + mesh.texture_coordinates[i];
        if (mesh.materials)
            for (int i = 0; i < mesh.triangle_count; ++i) sink = sink + mesh.materials[i];
        for (int i = 0; i < mesh.material_name_count; ++i)
            if (mesh.material_names[i])
                for (const char* p = mesh.material_names[i]; *p; ++p) sink = sink + *p;
        orv_mesh_file_free(&mesh);
    }
    std::fclose(file);
    return 0;
}

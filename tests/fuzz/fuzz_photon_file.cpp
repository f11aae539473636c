// libFuzzer target: any bytes read as a photon-map file end in a loaded map or a clean
// refusal, never a crash, an overread, a huge allocation or a leak. Loaded maps are also
// built and searched, since a loaded map is what the octree then trusts.
#include "fuzz_harness.h"
#include "globillum/orvGI_thread_state.h"
#include "globillum/orvPhoton_map.h"

#include <orv/options.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string path;
}  // namespace

// The reader never stores photons; the store path's thread state is the module's.
orvGI_thread_state* orvGI_thread_state_of(orvRay*) { return nullptr; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_engine();
    path = fuzz::temp_path("fuzz_photon_file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_input(path, data, size)) return 0;
    orvOptions o;
    std::memset(&o, 0, sizeof o);
    o.photon_map_mode = 'r';
    o.global_estimate = o.caustic_estimate = o.volume_estimate = 20;
    std::strncpy(o.photon_map_file, path.c_str(), sizeof o.photon_map_file - 1);
    orvPhoton_maps maps(nullptr);
    if (maps.load(&o, o.photon_map_file)) {
        for (orvPhoton_map* m : {maps.global, maps.caustics, maps.volume}) {
            m->build(nullptr, "global");
            float d[21] = {1.0f};
            const orvPhoton* found[21];
            const float at[3] = {0.0f, 0.0f, 0.0f};
            m->locate(20, at, d, found);
        }
    }
    return 0;
}

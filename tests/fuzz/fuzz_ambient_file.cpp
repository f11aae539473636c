// libFuzzer target: any bytes read as an ambient file end in a loaded cache or a clean
// refusal, never a crash, an overread, a huge allocation or a leak. What was loaded is then
// looked up, since the cache trusts what it filed.
#include "fuzz_harness.h"
#include "globillum/orvAmbient_cache.h"
#include "globillum/orvGI_thread_state.h"

#include <orv/core.h>
#include <orv/options.h>
#include <orv/ray.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {
std::string path;
orvOptions options;
}  // namespace

// Nothing here stores photons; the store path's thread state is the module's.
orvGI_thread_state* orvGI_thread_state_of(orvRay*) { return nullptr; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_engine();
    path = fuzz::temp_path("fuzz_ambient_file");
    orv_options_defaults(&options);
    std::strncpy(options.ambient_file, path.c_str(), sizeof options.ambient_file - 1);
    options.ambient_file_mode = 'a';
    options.skip_ambient_load = 0;
    options.uncached_indirect = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_input(path, data, size)) return 0;
    const double origin[3] = {0.0, 0.0, 0.0};
    orvAmbient_cache cache(origin, 1.0, &options);
    cache.load(nullptr, 0.5f);
    orvGI_thread_state st{};
    st.minimum_angle = 0.01f;
    st.spacing_factor = 10.0f;
    orvRay ray;
    std::memset(&ray, 0, sizeof ray);
    ray.hit.distance = 1.0;
    ray.hit.N[2] = ray.hit.G[2] = 1.0;
    for (float& w : ray.weight) w = 1.0f;
    for (int i = 0; i < 8; ++i) {
        for (int a = 0; a < 3; ++a) ray.hit.point[a] = ((i >> a) & 1) ? 0.75 : 0.25;
        ray.level = i % 3;
        float c[3];
        cache.lookup(c, &ray, &st, 0.5f, 1);
    }
    return 0;
}

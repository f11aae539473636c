// libFuzzer target: any bytes given to the IES reader end in a clean success or a clean
// failure with a message, never a crash, an overread or a leak; a profile it accepts
// answers every lookup with a finite, non-negative candela value.
#include "lights/ies.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvIes_profile p;
    std::string error;
    const int rc = orv_ies_parse(reinterpret_cast<const char*>(data), size, "fuzz.ies", &p, &error);
    if (rc != 0) {
        if (error.rfind("fuzz.ies:", 0) != 0) std::abort();
        return 0;
    }
    if (p.candela.size() != p.vertical.size() * p.horizontal.size()) std::abort();
    for (float v = -10.0f; v <= 190.0f; v += 7.5f)
        for (float h = -30.0f; h <= 400.0f; h += 11.0f) {
            const float c = orv_ies_candela(p, v, h);
            if (!(c >= 0.0f) || !(c <= p.max_candela * 1.0001f + 1e-6f)) std::abort();
        }
    return 0;
}

// The process-wide Embree device and its error reporting.
#include "geometry/embree_device.h"

#include <orv/message.h>

#include <mutex>

namespace {

void reportEmbreeError(void*, RTCError code, const char* text)
{
    orv_error("Embree error %d: %s\n", static_cast<int>(code), text ? text : "(no text)");
}

RTCDevice g_device = nullptr;
std::once_flag g_device_once;

}  // namespace

RTCDevice orv_embree_device()
{
    std::call_once(g_device_once, [] {
        // Lives until the process ends: scenes of later engine instances reuse it.
        g_device = rtcNewDevice(nullptr);
        if (!g_device) {
            orv_critical("Cannot create the Embree device (error %d)\n",
                         static_cast<int>(rtcGetDeviceError(nullptr)));
            return;
        }
        rtcSetDeviceErrorFunction(g_device, reportEmbreeError, nullptr);
    });
    return g_device;
}

#include "realtime/PColorManagement.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QDebug>

#include <lcms2.h>

namespace {
// No optimisation, no cache and a forced lookup table keep the float transform exact
// across the whole input range.
constexpr cmsUInt32Number floatTransformFlags = 0x142;
} // namespace

PColorManagement::PColorManagement() : QObject(nullptr) {}

PColorManagement::~PColorManagement()
{
    freeTransforms();
}

void PColorManagement::freeTransforms()
{
    if (byteTransform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(byteTransform));
    if (floatTransform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(floatTransform));
    byteTransform = floatTransform = nullptr;
}

bool PColorManagement::loadProfile(const char *path)
{
    freeTransforms();
    if (!path || !*path)
        return false;

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE display = cmsOpenProfileFromFile(path, "r");
    if (!display) {
        qDebug() << "Failed to load ICC profile: " << path;
        cmsCloseProfile(srgb);
        return false;
    }
    byteTransform = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!byteTransform)
        qDebug() << "Failed to create color profile transform: " << path;
    floatTransform = cmsCreateTransform(srgb, TYPE_RGB_FLT, display, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                        floatTransformFlags);
    if (!floatTransform)
        qDebug() << "Failed to create color profile transform for floating point: " << path;
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    newProfile = true;
    return byteTransform != nullptr;
}

void PColorManagement::transformColor(unsigned char r, unsigned char g, unsigned char b,
                                      unsigned char *outR, unsigned char *outG,
                                      unsigned char *outB) const
{
    const PContext *hub = PContext::existingInstance();
    const bool active = byteTransform && hub && hub->configuration &&
                        hub->configuration->enable_color_management;
    unsigned char in[3] = {r, g, b};
    unsigned char out[3] = {r, g, b};
    if (active)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(byteTransform), in, out, 1);
    *outR = out[0];
    *outG = out[1];
    *outB = out[2];
}

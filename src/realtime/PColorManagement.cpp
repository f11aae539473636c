/*
 * Turns sRGB colours into display colours with Little CMS. loadProfile replaces a pair of
 * transforms: the byte one serves single colours and whole images, and is used only while active()
 * holds; the float one fills the lookup table whatever the configuration says. A pending flag, set
 * by a load and cleared by a complete fill, tells the table's user when to fill it again.
 * profileReport works on temporary transforms and shares none of this state.
 */
#include "realtime/PColorManagement.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QDebug>
#include <QTextStream>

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

// Either handle may be null, since loadProfile creates them independently. Resetting both allows
// repeated calls and makes active() and hasFloatTransform() false.
void PColorManagement::freeTransforms()
{
    if (byteTransform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(byteTransform));
    if (floatTransform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(floatTransform));
    byteTransform = floatTransform = nullptr;
}

// The old transforms go first, so an empty path or an unreadable file leaves correction off
// instead of keeping the previous profile. Those early exits do not touch profilePending.
bool PColorManagement::loadProfile(const char *path)
{
    freeTransforms();
    if (!path || !*path)
        return false;

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE display = cmsOpenProfileFromFile(path, "r");
    if (!display) {
        qDebug().noquote() << QStringLiteral("Failed to load ICC profile: ") + QString::fromUtf8(path);
        cmsCloseProfile(srgb);
        return false;
    }
    byteTransform = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!byteTransform)
        qDebug().noquote() << QStringLiteral("Failed to create color profile transform: ") + QString::fromUtf8(path);
    // May fail while the byte transform succeeds; the result of loadProfile then is still true,
    // and only the lookup table is unavailable.
    floatTransform = cmsCreateTransform(srgb, TYPE_RGB_FLT, display, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                        floatTransformFlags);
    if (!floatTransform)
        qDebug().noquote() << QStringLiteral("Failed to create color profile transform for floating point: ") +
                                   QString::fromUtf8(path);
    // A finished transform no longer needs the profiles it was made from.
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    profilePending = true;
    return byteTransform != nullptr;
}

// Evaluated at each use, so switching the configuration takes effect without loading the profile
// again.
bool PColorManagement::active() const
{
    const PContext *hub = PContext::existingInstance();
    return byteTransform && hub && hub->configuration && hub->configuration->enable_color_management;
}

void PColorManagement::transformColor(unsigned char r, unsigned char g, unsigned char b,
                                      unsigned char *outR, unsigned char *outG,
                                      unsigned char *outB) const
{
    unsigned char in[3] = {r, g, b};
    // Starts as a copy of the input, which is therefore the result when correction is not active.
    unsigned char out[3] = {r, g, b};
    if (active())
        cmsDoTransform(static_cast<cmsHTRANSFORM>(byteTransform), in, out, 1);
    *outR = out[0];
    *outG = out[1];
    *outB = out[2];
}

// Pixels must be three bytes each with no padding between rows, because the image is converted as
// one run of width times height pixels.
const unsigned char *PColorManagement::transformImage(const unsigned char *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || !active())
        return pixels;
    // Widened before multiplying: 50000 x 50000 pixels would overflow an int.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // The buffer grows but never shrinks; 1920x1080 needs 6,220,800 bytes. Growing may move it,
    // which invalidates a pointer returned earlier.
    if (scratch.size() < count * 3)
        scratch.resize(count * 3);
    // Little CMS counts pixels here, not bytes.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(byteTransform), pixels, scratch.data(),
                   cmsUInt32Number(count));
    return scratch.data();
}

// The table must have room for lookupFloats values, 33 x 33 x 33 x 3 = 107811. Red varies fastest,
// then green, then blue.
bool PColorManagement::fillLookupTable(float *table)
{
    if (!floatTransform || !table)
        return false;
    float *entry = table;
    for (int b = 0; b < lookupSize; ++b)
        for (int g = 0; g < lookupSize; ++g)
            for (int r = 0; r < lookupSize; ++r) {
                // The step is 1/32, so index 16 gives 0.5 and index 32 exactly 1.0. It is tied to
                // lookupSize and must change with it.
                const float in[3] = {r * 0.03125f, g * 0.03125f, b * 0.03125f};
                cmsDoTransform(static_cast<cmsHTRANSFORM>(floatTransform), in, entry, 1);
                entry += 3;
            }
    // Cleared only after a complete fill; a refused call leaves the request standing.
    profilePending = false;
    return true;
}

// Tries the byte and float transforms separately and reports on both, so one failure does not hide
// the other's result. An empty path gives an empty text.
QString PColorManagement::profileReport(const char *path) const
{
    QString text;
    if (!path || !*path)
        return text;
    const QString name = QString::fromUtf8(path);
    QTextStream out(&text);
    cmsHPROFILE display = cmsOpenProfileFromFile(path, "r");
    if (!display) {
        out << tr("Could not load color management profile: %1").arg(name) << "\n";
        return text;
    }
    out << tr("Successfully loaded icc profile: %1").arg(name) << "\n\n";
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool failed = false;
    if (cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)) {
        out << tr("Successfully created color profile transform for RGB byte for perceptual intent.") << "\n\n";
        cmsDeleteTransform(t);
    } else {
        out << tr("Failed to create color profile transform for RGB byte for perceptual intent.") << "\n";
        failed = true;
    }
    if (cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_FLT, display, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0)) {
        out << tr("Successfully created color profile transform for RGB float for perceptual intent.") << "\n\n";
        cmsDeleteTransform(t);
    } else {
        out << tr("Failed to create color profile transform for RGB float for perceptual intent.") << "\n";
        failed = true;
    }
    // Added once, even if both transforms failed.
    if (failed)
        out << tr("Note: Only RGB color profiles accepted.");
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    out.flush();
    return text;
}

// Display colour management: converts sRGB colours to the monitor's ICC profile (perceptual
// intent) when a profile is loaded and the configuration switches it on. The hub owns one;
// the real-time view, the render windows and the preferences page use it.
#pragma once

#include <QObject>
#include <QString>

#include <vector>

class PColorManagement : public QObject
{
    Q_OBJECT
public:
    // Entries per axis of the lookup table that the float presenter applies.
    static constexpr int lookupSize = 33;
    static constexpr int lookupFloats = lookupSize * lookupSize * lookupSize * 3;

    PColorManagement();
    ~PColorManagement() override;

    // True when the byte transform exists afterwards. A null or empty path turns correction off.
    bool loadProfile(const char *path);
    void transformColor(unsigned char r, unsigned char g, unsigned char b, unsigned char *outR,
                        unsigned char *outG, unsigned char *outB) const;
    // The image through the byte transform into a buffer reused between calls, or the input
    // itself when correction is not active. Valid until the next call.
    const unsigned char *transformImage(const unsigned char *pixels, int width, int height);
    // Fills lookupFloats floats, entry (r, g, b) at r + 33 g + 33² b; false without a float
    // transform.
    bool fillLookupTable(float *table);
    // A profile was loaded since the table was last filled.
    bool newProfile() const { return profilePending; }
    // Whether a lookup table may be applied: only a loaded float transform stands behind one.
    bool hasFloatTransform() const { return floatTransform != nullptr; }
    bool active() const;
    // What the preferences page shows for a chosen profile; the loaded one is not touched.
    QString profileReport(const char *path) const;

private:
    void freeTransforms();

    void *byteTransform = nullptr;
    void *floatTransform = nullptr;
    std::vector<unsigned char> scratch;
    bool profilePending = true;
};

// Display colour management: converts sRGB colours to the monitor's ICC profile (perceptual
// intent) when a profile is loaded and the configuration switches it on.
#pragma once

#include <QObject>

class PColorManagement : public QObject
{
    Q_OBJECT
public:
    PColorManagement();
    ~PColorManagement() override;

    // True when the byte transform exists afterwards. A null or empty path turns correction off.
    bool loadProfile(const char *path);
    void transformColor(unsigned char r, unsigned char g, unsigned char b, unsigned char *outR,
                        unsigned char *outG, unsigned char *outB) const;

private:
    void freeTransforms();

    void *byteTransform = nullptr;
    void *floatTransform = nullptr;
    bool newProfile = true;
};

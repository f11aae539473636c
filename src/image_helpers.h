// Turning pictures into something Qt can show: quadratic B-spline resamplers per pixel layout,
// letterbox copies into Qt's ARGB32 layout, the display gamma table and the loaders of preview
// pictures (Qt's readers, the icon embedded in scene and material files, engine images).
// Used by the image cache, the image libraries and the preview dialogs.
#pragma once

#include <QPixmap>
#include <QString>

class PContext;
struct orvScene;

// Source (width, height) scaled to destination (width, height); sizes at least 1, the
// destination allocated by the caller. Float RGB destinations; 8-bit ones are clamped to 0..255.
void resampleRgbeImage(const unsigned char *source, float *destination, int sourceWidth, int sourceHeight,
                       int destinationWidth, int destinationHeight);
void resampleFloatRgbImage(const float *source, float *destination, int sourceWidth, int sourceHeight,
                           int destinationWidth, int destinationHeight);
void resampleRgbImage(const unsigned char *source, unsigned char *destination, int sourceWidth,
                      int sourceHeight, int destinationWidth, int destinationHeight);
void resampleRgbaImage(const unsigned char *source, unsigned char *destination, int sourceWidth,
                       int sourceHeight, int destinationWidth, int destinationHeight);

// Centres the source in the destination (Qt's ARGB32 byte order B, G, R, A) with an all-zero
// border. False, writing nothing, when the destination is narrower or lower than the source.
bool letterboxRgbToRgba(const unsigned char *source, unsigned char *destination, int sourceWidth,
                        int sourceHeight, int destinationWidth, int destinationHeight);
bool letterboxRgbaToRgba(const unsigned char *source, unsigned char *destination, int sourceWidth,
                         int sourceHeight, int destinationWidth, int destinationHeight);

// Linear float RGB to display bytes through 512 interpolated entries of 255 · p^(1 / gamma).
class PGammaTable
{
public:
    PGammaTable(float exposure, float gamma);

    // Rebuilds the table only when exposure or gamma changed by 1e-6 or more.
    void setup(float exposure, float gamma);
    void map(float r, float g, float b, unsigned char *outR, unsigned char *outG, unsigned char *outB) const;

    float exposure = 0.0f;
    float gamma = 0.0f;
    float table[512] = {};
    float scale = 0.0f;

private:
    unsigned char mapChannel(float value) const;
};

// Shared by every caller without a lock: set it up right before mapping.
extern PGammaTable displayGammaTable;

// The first buffer row becomes the bottom row of the picture.
QPixmap floatRgbToPixmap(const float *pixels, int width, int height);
// An engine image (rows bottom first) of 32-bit floats (3 or 4 channels) or RGBE; a null pixmap
// for any other kind.
QPixmap engineImageToPixmap(const void *pixels, int channels, int pixelType, int width, int height);
// A null pixmap when nothing could be loaded. High-dynamic-range files load through the
// engine, so they need the hub's running general render API.
QPixmap loadImageFile(const QString &path, PContext *hub);
// The scene of the hub's general render API, which the engine's image loader works in; null
// while no render API runs.
orvScene *engineImageScene(PContext *hub);
// The preview embedded in a scene (".bip") or material (".mtl") file; null when there is none.
QPixmap sceneFileIcon(const QString &path);

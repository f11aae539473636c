// Joins an environment plug-in's float image to the engine without a file: the pixels go
// into an engine image registered under "hdri_internal<n>.hdr", which becomes the
// environment; later images of the same size are rewritten in place. Used by the
// Environment page on the GUI thread.
#pragma once

#include <QString>

class orvRT_api;
struct orvImage;

class PHdrImageBridge
{
public:
    explicit PHdrImageBridge(orvRT_api *api);
    // The image stays registered under its name; only the bridge's own hold on it goes.
    ~PHdrImageBridge();
    PHdrImageBridge(const PHdrImageBridge &) = delete;
    PHdrImageBridge &operator=(const PHdrImageBridge &) = delete;

    // A new engine image of width x height RGB floats (rows top first), named with the first
    // free number from *counter on; 0 on success.
    int setImage(int *counter, const float *pixels, int width, int height);
    // Rewrites the pixels of the image made by setImage while the render threads are paused.
    int updatePixels(const float *pixels);

    int width = 0;
    int height = 0;
    orvRT_api *api;
    orvImage *image = nullptr;
    QString name;

private:
    void copyRows(const float *pixels);
};

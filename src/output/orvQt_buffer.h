// The display record of the Qt output driver: the float copy of the shown image, its 8-bit RGB
// form, the exposure and gamma tone table, and the handle of the window that shows it.
// Plain data allocated zeroed by the driver; used by orvOutput_qt and the render output window.
#pragma once

#include <cstdint>

struct orvScene;
class orvQt_win;
struct orvQt_buffer;

// The driver's view of its window. Only the GUI thread uses it.
// The event of a window that went without its close: nobody is left to wait for.
constexpr int orvQt_event_window_lost = 6;

struct orvQt_handle {
    orvQt_win* window;
    orvQt_buffer* buffer;
    int width;
    int height;
    // The window went without the driver's close (deleted, or hidden by someone else).
    int lost;

    void create_window(orvScene* scene, int w, int h, const char* title, int progress);
    void retitle(const char* title);
    // 1 once the window is lost, else 0.
    int poll(int* stopped, int* save);
    void close_window();
    // Shows a rectangle of the byte image (display coordinates, y down).
    void draw(int x, int y, int w, int h);
};

struct orvQt_buffer {
    float* float_image;         // width × height pixels of c floats, bottom row first
    std::uint8_t* byte_image;   // width × height pixels of R, G, B, bottom row first
    int c;
    int width;
    int height;
    float exposure;
    float gamma;
    float scale;                // exposure × 1023
    float table[1024];
    orvQt_handle handle;
    int channels;               // the output's channel count, which decides grey or colour


    // Allocates and zeroes both images; exposure 1, gamma 2. False when memory ran out.
    bool setup(int w, int h, int channel_count);
    void release();
    void set_tone(float new_exposure, float new_gamma);
    std::uint8_t lookup(float v) const;
    // Tone-maps one pixel by the output's channel count, then through the display transform.
    // With two channels float 2 of the pixel becomes 0.
    void convert(float* pixel, int channel_count, std::uint8_t* rgb) const;
    // Reconverts the float pixels of a rectangle (buffer rows row0 up to row1, exclusive).
    void remap(int x0, int row0, int x1, int row1);
    void clear_float_image();
};

// The display colour transform: the render layer knows no colour management of its own, so
// the program installs its transform at start. Null (the default) leaves colours unchanged.
// Installed before the first render and left alone while renders run.
using orvQt_color_transform = void (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t* out);
void orvQt_set_color_transform(orvQt_color_transform transform);
orvQt_color_transform orvQt_get_color_transform();

// The colour through the installed transform; unchanged when none is installed.
void orvQt_display_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t* out);

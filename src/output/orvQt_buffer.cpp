// Tone table, pixel conversion and remapping of the Qt output driver's display record.

#include "output/orvQt_buffer.h"

#include <orv/memory.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Read by the render threads for every converted pixel; set by the GUI thread.
std::atomic<orvQt_color_transform> color_transform{nullptr};
}

void orvQt_set_color_transform(orvQt_color_transform transform)
{
    // The release store pairs with the acquire loads, so a render thread that sees the new pointer
    // also sees whatever was written before it was installed.
    color_transform.store(transform, std::memory_order_release);
}

orvQt_color_transform orvQt_get_color_transform()
{
    return color_transform.load(std::memory_order_acquire);
}

void orvQt_display_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t* out)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // is installed in between.
    if (const orvQt_color_transform transform = color_transform.load(std::memory_order_acquire)) {
        transform(r, g, b, out);
        return;
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

bool orvQt_buffer::setup(int w, int h, int channel_count)
{
    width = w;
    height = h;
    channels = channel_count;
    // One- and two-channel images still take three floats a pixel, which gives convert room to
    // write the third.
    c = channel_count <= 3 ? 3 : 4;
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    float_image = static_cast<float*>(orv_malloc2(pixels * c * sizeof(float), 4));
    byte_image = static_cast<std::uint8_t*>(orv_malloc2(pixels * 3, 4));
    if (!float_image || !byte_image) {
        release();
        return false;
    }
    std::memset(float_image, 0, pixels * c * sizeof(float));
    std::memset(byte_image, 0, pixels * 3);
    set_tone(1.0f, 2.0f);
    return true;
}

void orvQt_buffer::release()
{
    orv_free(float_image);
    orv_free(byte_image);
    float_image = nullptr;
    byte_image = nullptr;
}

// Changes only the table and scale; the byte image keeps its old tones until remap runs. The gamma
// must not be zero, as it is divided by.
void orvQt_buffer::set_tone(float new_exposure, float new_gamma)
{
    exposure = new_exposure;
    gamma = new_gamma;
    scale = exposure * 1023.0f;
    const float power = 1.0f / gamma;
    for (int i = 0; i < 1024; ++i)
        table[i] = 255.0f * std::pow(static_cast<float>(i) * 0.0009775171f, power);
}

// Interpolates between neighbouring table entries. At exposure 1 and gamma 2, 0.25 gives x =
// 255.75, a blend of about 127.3 and 127.6, which truncates to 127.
std::uint8_t orvQt_buffer::lookup(float v) const
{
    const float x = v * scale;
    // The negated test also catches NaN, before any conversion to int.
    if (!(x >= 0.0f))
        return 0;
    // Keeps i at 1022 or below, so that table[i + 1] stays inside the table; infinity ends here
    // too.
    if (x >= 1023.0f)
        return 255;
    const int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    const float value = table[i] * (1.0f - t) + table[i + 1] * t;
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

void orvQt_buffer::convert(float* pixel, int channel_count, std::uint8_t* rgb) const
{
    std::uint8_t tone[3];
    if (channel_count > 2) {
        tone[0] = lookup(pixel[0]);
        tone[1] = lookup(pixel[1]);
        tone[2] = lookup(pixel[2]);
    } else if (channel_count == 2) {
        tone[0] = lookup(pixel[0]);
        tone[1] = lookup(pixel[1]);
        tone[2] = 0;
        pixel[2] = 0.0f;
    } else {
        tone[0] = tone[1] = tone[2] = lookup(pixel[0]);
    }
    orvQt_display_color(tone[0], tone[1], tone[2], rgb);
}

void orvQt_buffer::remap(int x0, int row0, int x1, int row1)
{
    // Clipped to the image; a rectangle wholly outside leaves the loops nothing to do.
    if (x0 < 0) x0 = 0;
    if (row0 < 0) row0 = 0;
    if (x1 > width) x1 = width;
    if (row1 > height) row1 = height;
    for (int row = row0; row < row1; ++row) {
        // Counts pixels, not floats: at width 100, row 2, x 5 is pixel 205, so float 820 when c is
        // 4, but byte 615.
        const std::uint64_t first = static_cast<std::uint64_t>(row) * width;
        for (int x = x0; x < x1; ++x)
            convert(float_image + (first + x) * c, channels, byte_image + (first + x) * 3);
    }
}

void orvQt_buffer::clear_float_image()
{
    // The byte image is untouched, so the old picture stays on show until pixels are converted
    // again.
    std::memset(float_image, 0,
                static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * c * sizeof(float));
}

// Radiance RGBE writer: shared-exponent pixels, one run-length encoded channel after the
// other in every scanline, as the format's readers expect for widths from 8 to 32767.
#include "Rgbe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hdrgen {
namespace {

// Builds a Radiance picture completely in memory and only then touches the disk. writeRgbe
// converts a row at a time with toRgbe, spreads the result over four planes (red, green, blue,
// exponent) and has appendRunLength pack the planes one after another. Separate planes put equal
// bytes side by side, the exponents above all, which is what gives the packer runs to find.
std::array<uint8_t, 4> toRgbe(const Rgb &c)
{
    const double v = std::max({c.r, c.g, c.b});
    // The negated comparison also catches a maximum that is NaN. Zero, negative and infinite
    // maxima become black here too, so the division by v below is never by zero.
    if (!(v >= 1e-32) || !std::isfinite(v))
        return {0, 0, 0, 0};
    int e = 0;
    // frexp leaves a mantissa in [0.5, 1), so the largest channel lands between 128 and 255 and
    // the others share its scale. For v = 1 the mantissa is 0.5 and e is 1: scale is 128, the
    // brightest byte 128 and the exponent byte 129.
    const double scale = std::frexp(v, &e) * 256.0 / v;
    auto byte = [&](double x) { return uint8_t(std::clamp(x * scale, 0.0, 255.0)); };
    return {byte(c.r), byte(c.g), byte(c.b), uint8_t(e + 128)};
}

// Runs of at least four equal bytes become (128 + count, byte); everything else goes out
// as literal blocks of at most 128 bytes.
void appendRunLength(const uint8_t *data, int n, std::vector<uint8_t> &out)
{
    constexpr int minRun = 4;
    int cur = 0;
    while (cur < n) {
        int runStart = cur;
        int runCount = 0;
        int oldRunCount = 0;
        // Steps over short runs until a long one starts at runStart or the data ends, which leaves
        // runStart at n and runCount at 1. The cap of 127 keeps 128 + count within a byte.
        while (runCount < minRun && runStart < n) {
            runStart += runCount;
            oldRunCount = runCount;
            runCount = 1;
            while (runStart + runCount < n && runCount < 127
                   && data[runStart] == data[runStart + runCount])
                ++runCount;
        }
        // A short run just before the long one is still worth a run code.
        if (oldRunCount > 1 && oldRunCount == runStart - cur) {
            // For 5 5 7 7 7 7 this emits 130 5, and the long run then follows as 132 7.
            out.push_back(uint8_t(128 + oldRunCount));
            out.push_back(data[cur]);
            cur = runStart;
        }
        while (cur < runStart) {
            const int literal = std::min(128, runStart - cur);
            out.push_back(uint8_t(literal));
            out.insert(out.end(), data + cur, data + cur + literal);
            cur += literal;
        }
        if (runCount >= minRun) {
            out.push_back(uint8_t(128 + runCount));
            out.push_back(data[runStart]);
            cur += runCount;
        }
    }
}

} // namespace

bool writeRgbe(const Image &image, const std::string &path, std::string &error)
{
    if (image.width < 8 || image.width > 32767 || image.height <= 0
        || image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        error = "image size not representable with run-length scanlines";
        return false;
    }

    std::vector<uint8_t> bytes;
    const std::string header = "#?RADIANCE\nSOFTWARE=Prismel hdrgen\nFORMAT=32-bit_rle_rgbe\n\n-Y "
                               + std::to_string(image.height) + " +X "
                               + std::to_string(image.width) + "\n";
    bytes.insert(bytes.end(), header.begin(), header.end());

    const int w = image.width;
    std::vector<uint8_t> channels(size_t(w) * 4);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto rgbe = toRgbe(image.pixels[size_t(y) * w + x]);
            for (int c = 0; c < 4; ++c)
                channels[size_t(c) * w + x] = rgbe[c];
        }
        // Scanline marker: 2, 2, then the width with its high byte first, so 1024 gives 2 2 4 0.
        bytes.push_back(2);
        bytes.push_back(2);
        bytes.push_back(uint8_t(w >> 8));
        bytes.push_back(uint8_t(w & 0xff));
        for (int c = 0; c < 4; ++c)
            appendRunLength(channels.data() + size_t(c) * w, w, bytes);
    }

    const std::string temporary = path + ".part";
    FILE *f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace hdrgen

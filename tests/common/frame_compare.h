// Comparing a real-time network frame (8-bit RGB, width x height) with a local render of the
// same view, as the network session tests do.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

inline std::vector<unsigned char> copyFrame(const unsigned char *frame, int width, int height)
{
    return std::vector<unsigned char>(frame, frame + std::size_t(width) * height * 3);
}

// Mean difference of 8 x 8 block averages: the progressive estimates still carry sampling
// noise, which the blocks average out, while a wrong view or a missing band moves whole blocks.
inline double meanDifference(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, int width,
                             int height)
{
    constexpr int block = 8;
    double sum = 0.0;
    int blocks = 0;
    for (int by = 0; by < height / block; ++by)
        for (int bx = 0; bx < width / block; ++bx)
            for (int c = 0; c < 3; ++c) {
                double da = 0.0, db = 0.0;
                for (int y = by * block; y < (by + 1) * block; ++y)
                    for (int x = bx * block; x < (bx + 1) * block; ++x) {
                        const std::size_t i = (std::size_t(y) * width + x) * 3 + c;
                        da += a[i];
                        db += b[i];
                    }
                sum += std::abs(da - db) / (block * block);
                ++blocks;
            }
    return sum / blocks;
}

inline double meanLevel(const std::vector<unsigned char> &a)
{
    double sum = 0.0;
    for (unsigned char v : a)
        sum += v;
    return sum / double(a.size());
}

// Samples spent where the noise is, for the real-time view and for final renders alike: the
// rates that give each pixel of a pass as many samples as its noise and cost ask for, the
// passes after which they are renewed, and how a fractional rate becomes a whole number of
// samples. Every pixel stays the plain mean of its own samples; only how many it gets varies.
#pragma once

#include <cstdint>
#include <vector>

// Every pixel keeps this share of the uniform rate, so one whose rare bright paths its first
// samples missed still converges; none takes more than the most a pass.
inline constexpr float ORV_RT_RATE_FLOOR = 0.25f;
inline constexpr float ORV_RT_RATE_MOST = 8.0f;

// The noise figures of a block of pixels, each array addressed as [y * pitch + x]; colour
// holds the pixel's running mean (red, green, blue) at [y * colour_pitch + x * colour_stride].
struct orvRT_noise_image {
    int width = 0, height = 0;
    const float* colour = nullptr;
    std::int64_t colour_stride = 3, colour_pitch = 0;
    const float* count = nullptr;        // samples taken
    const float* square_mean = nullptr;  // running mean of the squared grey value of the samples
    const float* cost = nullptr;         // mean cost of one sample (any unit; 0: not measured)
    float* rate = nullptr;               // out: the samples a pass gives the pixel
    std::int64_t pitch = 0;
    // True: a pass costs what one sample a pixel costs (the sum of rate x cost is the sum of the
    // costs). False: a pass takes as many samples as one a pixel (the sum of the rates is the
    // number of pixels); the shares are the same either way.
    bool budget_in_cost = true;
    // True: what the most holds back goes to the other pixels, so that a pass spends its whole
    // budget. The final render's passes want that; the view keeps the share the most leaves,
    // as it agrees with the still that way where a speck holds the most (a sun's glint).
    bool spend_held = false;
};

// Renews image.rate: a pixel's share follows its noise over the square root of its cost (both
// averaged over 5 x 5 pixels), which gives the least error for the time, above the floor and
// at most the most. False (the rates untouched) when the figures hold no noise at all.
bool orvRT_sample_rates(const orvRT_noise_image& image, std::vector<float>& scratch);

// Whether the rates are renewed once every pixel has s samples: after 4, 8, 16, 24 and 32,
// then every 16.
inline bool orvRT_renews_rates_after(int s)
{
    return s >= 4 && s % (s < 8 ? 4 : s < 32 ? 8 : 16) == 0;
}

// A number in [0, 1) that depends only on the pixel and the pass: whether a pixel of a
// fractional rate takes its extra sample must not use the ray's random numbers.
inline float orvRT_pixel_unit(int x, int y, std::uint32_t pass_seed)
{
    std::uint32_t v = std::uint32_t(x) * 0x8DA6B343u ^ std::uint32_t(y) * 0xD8163841u ^ pass_seed * 0xCB1AB31Fu;
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return float(v >> 8) * (1.0f / 16777216.0f);
}

// The whole samples a pixel of rate r takes in a pass: r's whole part, and one more with the
// chance of its fraction, so that over the passes it takes r a pass on average.
inline int orvRT_samples_of_rate(float r, int x, int y, std::uint32_t pass_seed)
{
    if (!(r > 0.0f)) return 0;
    int m = int(r);
    if (orvRT_pixel_unit(x, y, pass_seed) < r - float(m)) ++m;
    return m;
}

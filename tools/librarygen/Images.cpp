// Procedural pictures of the starter library. Every pattern is built from lattices whose
// period divides the tile, so a texture repeats without a seam; the backplates carry a
// little hashed grain so that their smooth gradients do not band in 8 bits.
#include "Images.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace librarygen {
namespace {

constexpr double pi = 3.14159265358979323846;

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double unit(std::uint32_t h) { return (h & 0xffffffu) / double(0x1000000); }

int wrap(int i, int period) { return ((i % period) + period) % period; }

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double smoothstep(double a, double b, double v)
{
    const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Value noise on the unit tile with periodX x periodY lattice cells: u and v in [0, 1).
double valueNoise(double u, double v, int periodX, int periodY, std::uint32_t seed)
{
    const double x = u * periodX, y = v * periodY;
    const int i = int(std::floor(x)), j = int(std::floor(y));
    const double fx = fade(x - i), fy = fade(y - j);
    auto at = [&](int a, int b) { return unit(hash(wrap(a, periodX), wrap(b, periodY), seed)); };
    const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
    const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
    return top + (bottom - top) * fy;
}

// Octaves of value noise, each twice the frequency and half the amplitude; 0..1.
double fractal(double u, double v, int periodX, int periodY, int octaves, std::uint32_t seed)
{
    double sum = 0, weight = 0, amplitude = 1;
    for (int k = 0; k < octaves; ++k) {
        sum += amplitude * valueNoise(u, v, periodX << k, periodY << k, seed + k);
        weight += amplitude;
        amplitude *= 0.5;
    }
    return sum / weight;
}

QRgb rgb(double r, double g, double b)
{
    auto byte = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return qRgb(byte(r), byte(g), byte(b));
}

QImage draw(int width, int height, const std::function<QRgb(double u, double v, int x, int y)> &pixel)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixel((x + 0.5) / width, (y + 0.5) / height, x, y);
    }
    return image;
}

QImage brushedMetal(int size)
{
    return draw(size, size, [](double u, double v, int, int) {
        // Scratches run along u: long cells along, thin ones across.
        const double streaks = fractal(u, v, 2, 192, 3, 11);
        const double fine = valueNoise(u, v, 16, 512, 12);
        const double g = 0.66 + 0.16 * (streaks - 0.5) + 0.06 * (fine - 0.5);
        return rgb(g, g, g * 1.01);
    });
}

QImage carbonWeave(int size)
{
    constexpr int tows = 8; // a multiple of the twill's repeat of 4
    return draw(size, size, [](double u, double v, int, int) {
        const double x = u * tows, y = v * tows;
        const int i = int(x), j = int(y);
        const double fx = x - i, fy = y - j;
        // 2 x 2 twill: each tow passes over two and under two, shifted by one per row.
        const bool alongU = (i + j) % 4 < 2;
        const double across = alongU ? fy : fx, along = alongU ? fx : fy;
        // A round bundle: bright along its crown, dark in the gaps between bundles.
        const double crown = std::sin(pi * across);
        const double ends = std::sin(pi * std::clamp(along * 0.9 + 0.05, 0.0, 1.0));
        const double fibres = alongU ? valueNoise(u, v, 32, 1024, 21) : valueNoise(u, v, 1024, 32, 22);
        const double g = 0.035 + 0.22 * std::pow(crown, 1.5) * (0.75 + 0.25 * ends) * (0.8 + 0.4 * fibres);
        return rgb(g, g, g * 1.04);
    });
}

QImage wood(int size)
{
    constexpr int rings = 11;
    return draw(size, size, [](double u, double v, int, int) {
        // Rings cross v; their wobble repeats with the tile, so the count per tile is whole.
        const double warp = 0.55 * (fractal(u, v, 2, 3, 3, 31) - 0.5);
        const double ring = std::fmod(v * rings + warp * 3.0 + 10.0, 1.0);
        const double late = std::pow(smoothstep(0.55, 0.95, ring), 1.5) * (1.0 - smoothstep(0.95, 1.0, ring));
        const double pores = valueNoise(u, v, 8, 384, 32);
        const double shade = 1.0 - 0.25 * late - 0.12 * (pores > 0.78 ? 1.0 : 0.0) + 0.05 * (pores - 0.5);
        return rgb(0.56 * shade, 0.37 * shade, 0.21 * shade);
    });
}

QImage leatherGrain(int size)
{
    constexpr int cells = 24;
    return draw(size, size, [](double u, double v, int, int) {
        const double x = u * cells, y = v * cells;
        const int i = int(x), j = int(y);
        // Distances to the two nearest cell points, the lattice wrapped at the tile's edge.
        double f1 = 9, f2 = 9;
        for (int b = -1; b <= 1; ++b)
            for (int a = -1; a <= 1; ++a) {
                const std::uint32_t h = hash(wrap(i + a, cells), wrap(j + b, cells), 41);
                const double px = i + a + 0.15 + 0.7 * unit(h), py = j + b + 0.15 + 0.7 * unit(h >> 7 ^ h << 11);
                const double d = std::hypot(x - px, y - py);
                if (d < f1)
                    f2 = f1, f1 = d;
                else if (d < f2)
                    f2 = d;
            }
        const double crease = smoothstep(0.0, 0.18, f2 - f1);
        const double pebble = 1.0 - 0.25 * f1;
        const double mottle = fractal(u, v, 6, 6, 3, 42);
        const double shade = (0.45 + 0.55 * crease) * pebble * (0.9 + 0.2 * mottle);
        return rgb(0.42 * shade, 0.24 * shade, 0.13 * shade);
    });
}

QImage knurl(int size)
{
    constexpr int ridges = 16;
    // A height map: diamond pyramids between two sets of grooves at 45 degrees.
    return draw(size, size, [](double u, double v, int, int) {
        auto triangle = [](double t) {
            t -= std::floor(t);
            return 1.0 - std::abs(2.0 * t - 1.0);
        };
        const double h = std::min(triangle(ridges * (u + v)), triangle(ridges * (u - v)));
        const double g = 0.12 + 0.8 * h;
        return rgb(g, g, g);
    });
}

QImage noise(int size)
{
    return draw(size, size, [](double u, double v, int, int) {
        const double g = 0.2 + 0.6 * fractal(u, v, 8, 8, 6, 51);
        return rgb(g, g, g);
    });
}

double grain(int x, int y, std::uint32_t seed) { return (unit(hash(x, y, seed)) - 0.5) / 255.0; }

// sRGB encoding of a linear value, for gradients that look even.
double encode(double c)
{
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

QImage studioSweep(int width, int height)
{
    const double aspect = double(width) / height;
    return draw(width, height, [=](double u, double v, int x, int y) {
        // A paper sweep: the wall darkens upwards, the floor brightens towards the camera,
        // joined by a soft curve; the edges fall off.
        const double horizon = 0.62;
        const double wall = 0.10 + 0.16 * smoothstep(0.0, horizon, v);
        const double floor = 0.26 + 0.20 * smoothstep(horizon, 1.0, v);
        const double k = smoothstep(horizon - 0.12, horizon + 0.12, v);
        const double du = (u - 0.5) * aspect, dv = v - 0.55;
        const double vignette = 1.0 - 0.45 * std::min(1.0, (du * du + dv * dv) / 0.9);
        const double c = (wall * (1 - k) + floor * k) * vignette;
        const double e = encode(c) + grain(x, y, 61);
        return rgb(e, e, e * 1.01);
    });
}

QImage warmGradient(int width, int height)
{
    const double aspect = double(width) / height;
    return draw(width, height, [=](double u, double v, int x, int y) {
        const double du = (u - 0.5) * aspect, dv = v - 0.7;
        const double r = std::sqrt(du * du + dv * dv);
        const double t = 1.0 - smoothstep(0.0, 1.1, r);
        const double r0 = 0.08 + 0.62 * t, g0 = 0.055 + 0.45 * t, b0 = 0.035 + 0.28 * t;
        return rgb(encode(r0) + grain(x, y, 71), encode(g0) + grain(x, y, 72), encode(b0) + grain(x, y, 73));
    });
}

QImage duskHorizon(int width, int height)
{
    return draw(width, height, [=](double u, double v, int x, int y) {
        const double horizon = 0.64;
        double r, g, b;
        if (v < horizon) {
            // Deep blue overhead to a warm glow at the horizon, brightest where the sun went.
            const double t = std::pow(v / horizon, 2.2);
            const double glow = std::exp(-std::pow((u - 0.68) / 0.25, 2)) * t;
            r = 0.02 + 0.55 * t + 0.25 * glow;
            g = 0.035 + 0.25 * t + 0.08 * glow;
            b = 0.12 + 0.06 * t;
            // A few high, thin clouds lit from below.
            const double cloud = smoothstep(0.62, 0.8, fractal(u, v * 3.0, 6, 2, 4, 81)) * (1.0 - t) * 0.6;
            r += 0.25 * cloud, g += 0.12 * cloud, b += 0.08 * cloud;
        } else {
            // A dark, slightly reflective plain.
            const double t = smoothstep(horizon, 1.0, v);
            r = 0.09 - 0.06 * t;
            g = 0.06 - 0.035 * t;
            b = 0.06 - 0.03 * t;
        }
        return rgb(encode(r) + grain(x, y, 82), encode(g) + grain(x, y, 83), encode(b) + grain(x, y, 84));
    });
}

} // namespace

std::vector<Picture> makeTextures(int size)
{
    return {
        {QStringLiteral("Brushed Metal.png"), brushedMetal(size)},
        {QStringLiteral("Carbon Weave.png"), carbonWeave(size)},
        {QStringLiteral("Wood.png"), wood(size)},
        {QStringLiteral("Leather Grain.png"), leatherGrain(size)},
        {QStringLiteral("Knurl.png"), knurl(size)},
        {QStringLiteral("Noise.png"), noise(size)},
    };
}

std::vector<Picture> makeBackplates(int width, int height)
{
    return {
        {QStringLiteral("Studio Sweep.jpg"), studioSweep(width, height)},
        {QStringLiteral("Warm Gradient.jpg"), warmGradient(width, height)},
        {QStringLiteral("Dusk Horizon.jpg"), duskHorizon(width, height)},
    };
}

} // namespace librarygen

// The studios, the clear and the overcast sky and the interior, rendered analytically: no
// textures, no randomness, so the same command always writes the same bytes.
#include "Environments.h"

#include <algorithm>
#include <cmath>

namespace hdrgen {
namespace {

constexpr double pi = 3.14159265358979323846;

// Right-handed axes with y up. The ray, box and sun directions built from it have unit length.
struct Vec
{
    double x, y, z;
};

double dot(const Vec &a, const Vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec &a, const Vec &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The length must not be zero. For the soft boxes this means that none may point straight up or
// down, where the cross product with the vertical vanishes.
Vec normalized(const Vec &v)
{
    const double l = std::sqrt(dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}
double radians(double deg) { return deg * pi / 180.0; }

// theta runs from 0 straight up to pi straight down, and phi turns from +X towards +Z. For theta =
// pi / 2 and phi = 0 the result is (1, 0, 0).
Vec direction(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
}

Vec directionAzEl(double azimuthDeg, double elevationDeg)
{
    return direction(radians(90.0 - elevationDeg), radians(azimuthDeg));
}

// Rises from 0 at a to 1 at b with a flat slope at both ends, and passes 0.5 halfway. a and b must
// differ; reversed steps are written as one minus the result.
double smoothstep(double a, double b, double v)
{
    const double t = std::clamp((v - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// All the images are twice as wide as high and stored row by row from the top, pixel (x, y) at y *
// width + x. An odd width loses its half row: 5 gives a height of 2.
Image blank(int width)
{
    Image image;
    image.width = width;
    image.height = width / 2;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    return image;
}

double luminance(const Rgb &c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// CIE xyY to linear Rec. 709 primaries; colours outside the gamut are clipped at zero.
Rgb fromxyY(double x, double y, double Y)
{
    // x and y are only proportions, so dividing by y and multiplying by Y recovers absolute X and
    // Z. y must not be zero. With x = y = 1/3, X and Z both equal Y.
    const double X = x / y * Y;
    const double Z = (1.0 - x - y) / y * Y;
    return {std::max(0.0, 3.2406 * X - 1.5372 * Y - 0.4986 * Z),
            std::max(0.0, -0.9689 * X + 1.8758 * Y + 0.0415 * Z),
            std::max(0.0, 0.0557 * X - 0.2040 * Y + 1.0570 * Z)};
}

// The Perez sky distribution with coefficients fitted against turbidity.
struct Perez
{
    double A, B, C, D, E;
    // Gives a relative value only, which renderSky divides by the value at the zenith. gamma is
    // the angle to the sun in radians. The floor of 1e-4 keeps the division finite at the horizon.
    double operator()(double cosTheta, double gamma) const
    {
        const double cg = std::cos(gamma);
        return (1.0 + A * std::exp(B / std::max(cosTheta, 1e-4)))
               * (1.0 + C * std::exp(D * gamma) + E * cg * cg);
    }
};

} // namespace

// Bundles the built-in constants into a Studio that points at the box array without copying it.
Image renderStudio(int width)
{
    return renderStudio(width, Studio{studioSoftBoxes.data(), int(studioSoftBoxes.size()), studioWallHorizon,
                                      studioCeiling, studioFloorNadir});
}

Image renderStudio(int width, const Studio &studio)
{
    Image image = blank(width);

    struct Frame
    {
        // One entry per box, computed before the pixel loop. The pointer refers to the caller's
        // array, which must stay alive during the call.
        const SoftBox *box;
        Vec n, right, up;
    };
    std::vector<Frame> frames;
    for (int i = 0; i < studio.boxCount; ++i) {
        const SoftBox &box = studio.boxes[i];
        const Vec n = directionAzEl(box.azimuthDeg, box.elevationDeg);
        // right is horizontal and up completes the frame, so a box stays level whatever its
        // azimuth and elevation.
        const Vec right = normalized(cross(Vec{0, 1, 0}, n));
        frames.push_back({&box, n, right, cross(n, right)});
    }

    for (int y = 0; y < image.height; ++y) {
        // Rows are sampled at their centres, so no sample falls on a pole. For a height of 4 the
        // rows lie at 22.5, 67.5, 112.5 and 157.5 degrees.
        const double theta = pi * (y + 0.5) / image.height;
        const double elevation = pi / 2 - theta;
        // 0 at the horizon and 1 at either pole. At 30 degrees elevation it is 0.5, halfway
        // between the horizon and ceiling values.
        const double t = std::sin(std::abs(elevation));
        // Walls darker towards the ceiling, the floor lighter towards the nadir.
        const double wall = elevation >= 0
                                ? studio.wallHorizon + (studio.ceiling - studio.wallHorizon) * t
                                : studio.wallHorizon + (studio.floorNadir - studio.wallHorizon) * t;
        for (int x = 0; x < image.width; ++x) {
            const Vec d = direction(theta, 2.0 * pi * (x + 0.5) / image.width);
            // Starts with the wall, then lays the boxes over it in array order, so a later box
            // covers an earlier one where they overlap.
            Rgb c{wall, wall, wall};
            for (const Frame &f : frames) {
                const double dn = dot(d, f.n);
                // Directions at 90 degrees or more from the box axis face away from it.
                if (dn <= 0)
                    continue;
                // Angular position on the box face, measured along its two sides.
                const double a = std::atan2(dot(d, f.right), dn) * 180.0 / pi;
                const double b = std::atan2(dot(d, f.up), dn) * 180.0 / pi;
                const SoftBox &box = *f.box;
                // The soft edge is centred on the nominal border. With a half width of 20 and an
                // edge of 4 degrees, cover is full up to 18, half at 20 and zero from 22. edgeDeg
                // must be above zero for the step to be defined.
                const double half = box.edgeDeg / 2;
                const double cover =
                    (1.0 - smoothstep(box.halfWidthDeg - half, box.halfWidthDeg + half, std::abs(a)))
                    * (1.0 - smoothstep(box.halfHeightDeg - half, box.halfHeightDeg + half, std::abs(b)));
                if (cover <= 0)
                    continue;
                // The diffuser is a little brighter in the middle than at its rim.
                const double u = a / box.halfWidthDeg, v = b / box.halfHeightDeg;
                // The face is 1 in the middle, 0.94 at the middle of a side and 0.88 at a corner.
                // The cap stops further darkening out in the soft edge.
                const double face = 1.0 - 0.12 * std::min(1.0, (u * u + v * v) / 2);
                c.r = c.r * (1 - cover) + box.radiance.r * face * cover;
                c.g = c.g * (1 - cover) + box.radiance.g * face * cover;
                c.b = c.b * (1 - cover) + box.radiance.b * face * cover;
            }
            image.pixels[size_t(y) * image.width + x] = c;
        }
    }
    return image;
}

// Works in two passes: the upper half is filled with sky and sun while its illuminance is summed,
// then everything is scaled by that sum and the lower half is filled with the light the ground
// reflects.
Image renderSky(int width)
{
    Image image = blank(width);
    const double T = skyTurbidity;
    const double thetaS = radians(90.0 - sunElevationDeg);
    const Vec sun = directionAzEl(sunAzimuthDeg, sunElevationDeg);

    // Luminance and the two chromaticity values each have their own set of five coefficients, all
    // linear in turbidity.
    const Perez perezY{0.1787 * T - 1.4630, -0.3554 * T + 0.4275, -0.0227 * T + 5.3251,
                       0.1206 * T - 2.5771, -0.0670 * T + 0.3703};
    const Perez perezx{-0.0193 * T - 0.2592, -0.0665 * T + 0.0008, -0.0004 * T + 0.2125,
                       -0.0641 * T - 0.8989, -0.0033 * T + 0.0452};
    const Perez perezy{-0.0167 * T - 0.2608, -0.0950 * T + 0.0092, -0.0079 * T + 0.2102,
                       -0.0441 * T - 1.6537, -0.0109 * T + 0.0529};

    // Zenith luminance (kcd/m^2) and chromaticity for this sun and turbidity.
    const double chi = (4.0 / 9.0 - T / 120.0) * (pi - 2.0 * thetaS);
    const double Yz = (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192;
    const double t1 = thetaS, t2 = t1 * t1, t3 = t2 * t1;
    const double xz = T * T * (0.00166 * t3 - 0.00375 * t2 + 0.00209 * t1)
                      + T * (-0.02903 * t3 + 0.06377 * t2 - 0.03202 * t1 + 0.00394)
                      + (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t1 + 0.25886);
    const double yz = T * T * (0.00275 * t3 - 0.00610 * t2 + 0.00317 * t1)
                      + T * (-0.04214 * t3 + 0.08970 * t2 - 0.04153 * t1 + 0.00516)
                      + (0.15346 * t3 - 0.26756 * t2 + 0.06670 * t1 + 0.26688);
    // At the zenith the cosine is 1 and the angle to the sun equals thetaS. Dividing by these
    // values makes the sky there come out as exactly Yz, xz and yz.
    const double normY = perezY(1.0, thetaS), normx = perezx(1.0, thetaS),
                 normy = perezy(1.0, thetaS);

    // The sun: extraterrestrial luminance dimmed by Rayleigh and aerosol extinction along
    // the air mass, per channel at a representative wavelength.
    const double airMass =
        1.0 / (std::cos(thetaS) + 0.50572 * std::pow(96.07995 - (90.0 - sunElevationDeg), -1.6364));
    const double beta = 0.04608 * T - 0.04586;
    auto transmittance = [&](double micrometres) {
        // The steep negative power takes more from short wavelengths, so a lower sun with its
        // longer path turns redder.
        const double rayleigh = 0.008735 * std::pow(micrometres, -4.08);
        const double aerosol = beta * std::pow(micrometres, -1.3);
        return std::exp(-airMass * (rayleigh + aerosol));
    };
    constexpr double sunLuminance = 2.0e6; // kcd/m^2 outside the atmosphere
    const Rgb sunColour{sunLuminance * transmittance(0.61), sunLuminance * transmittance(0.55),
                        sunLuminance * transmittance(0.465)};
    const double sunRadius = radians(sunAngularRadiusDeg);
    const double pixelAngle = 2.0 * pi / image.width;
    // Three pixels of margin around the disc, so that the costly averaging below runs only near
    // the sun. Cosines fall as angles grow, hence the greater-than test.
    const double cosNearSun = std::cos(sunRadius + 3.0 * pixelAngle);

    const int upperRows = image.height / 2;
    const double dTheta = pi / image.height, dPhi = 2.0 * pi / image.width;
    Rgb irradiance;
    for (int y = 0; y < upperRows; ++y) {
        const double theta = pi * (y + 0.5) / image.height;
        const double cosTheta = std::cos(theta);
        for (int x = 0; x < image.width; ++x) {
            const double phi = 2.0 * pi * (x + 0.5) / image.width;
            const Vec d = direction(theta, phi);
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN.
            const double cosGamma = std::clamp(dot(d, sun), -1.0, 1.0);
            const double gamma = std::acos(cosGamma);
            const double Y = Yz * perezY(cosTheta, gamma) / normY;
            const double cx = xz * perezx(cosTheta, gamma) / normx;
            const double cy = yz * perezy(cosTheta, gamma) / normy;
            Rgb c = fromxyY(cx, cy, Y);

            if (cosGamma > cosNearSun) {
                // The disc spans a few pixels: average it over the pixel, limb darkened.
                constexpr int n = 16;
                double covered = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const Vec s = direction(theta + dTheta * ((j + 0.5) / n - 0.5),
                                                phi + dPhi * ((i + 0.5) / n - 0.5));
                        const double g = std::acos(std::clamp(dot(s, sun), -1.0, 1.0));
                        if (g < sunRadius) {
                            const double r = g / sunRadius;
                            // Weight 1 at the centre of the disc, 0.76 at r = 0.8 and close to 0.4
                            // at the rim. The test above keeps r below 1 and so the root real.
                            covered += 1.0 - 0.6 * (1.0 - std::sqrt(1.0 - r * r));
                        }
                    }
                // Divides by all 256 samples, including those that missed, so a pixel on the rim
                // gets only its share of the sun.
                covered /= n * n;
                c.r += sunColour.r * covered;
                c.g += sunColour.g * covered;
                c.b += sunColour.b * covered;
            }
            image.pixels[size_t(y) * image.width + x] = c;
            // The solid angle of the pixel times the cosine to the vertical. Summed over a sky of
            // constant value 1, these weights come to about pi.
            const double w = cosTheta * std::sin(theta) * dTheta * dPhi;
            irradiance.r += c.r * w;
            irradiance.g += c.g * w;
            irradiance.b += c.b * w;
        }
    }

    // Scale to a horizontal illuminance of pi (a white diffuse floor of luminance 1) and
    // light the ground with what it receives.
    const double k = pi / luminance(irradiance);
    for (int y = 0; y < upperRows; ++y)
        for (int x = 0; x < image.width; ++x) {
            Rgb &c = image.pixels[size_t(y) * image.width + x];
            c = {c.r * k, c.g * k, c.b * k};
        }
    // irradiance itself was not scaled, hence the extra k here. The ground keeps the colour of the
    // incoming light and ends up with a luminance of groundAlbedo.
    const Rgb ground{groundAlbedo * irradiance.r * k / pi, groundAlbedo * irradiance.g * k / pi,
                     groundAlbedo * irradiance.b * k / pi};
    std::fill(image.pixels.begin() + size_t(upperRows) * image.width, image.pixels.end(), ground);
    return image;
}

// The sky depends on the height above the horizon alone, so each row is filled with one colour.
Image renderOvercast(int width)
{
    Image image = blank(width);
    // The horizontal illuminance of the distribution is 7 pi Lz / 9; pi makes a white floor 1.
    const double zenith = 9.0 / 7.0;
    const double tint = luminance(overcastTint);
    const int upperRows = image.height / 2;
    for (int y = 0; y < upperRows; ++y) {
        const double theta = pi * (y + 0.5) / image.height;
        // Runs from 9/7 at the zenith down to about 0.43, a third of that, at the horizon.
        // Dividing by the luminance of the tint lets it set only the hue, and requires a tint that
        // is not black.
        const double L = zenith * (1.0 + 2.0 * std::cos(theta)) / 3.0 / tint;
        std::fill_n(image.pixels.begin() + size_t(y) * image.width, image.width,
                    Rgb{overcastTint.r * L, overcastTint.g * L, overcastTint.b * L});
    }
    const double g = groundAlbedo / tint;
    std::fill(image.pixels.begin() + size_t(upperRows) * image.width, image.pixels.end(),
              Rgb{overcastTint.r * g, overcastTint.g * g, overcastTint.b * g});
    return image;
}

// The camera sits at the origin inside a box-shaped room. Each ray is followed to the first
// surface, which is then shaded by its position.
Image renderInterior(int width)
{
    Image image = blank(width);
    const Interior &room = interior;
    auto scaled = [](const Rgb &c, double k) { return Rgb{c.r * k, c.g * k, c.b * k}; };
    for (int y = 0; y < image.height; ++y) {
        const double theta = pi * (y + 0.5) / image.height;
        for (int x = 0; x < image.width; ++x) {
            const Vec d = direction(theta, 2.0 * pi * (x + 0.5) / image.width);
            // The nearest of the six planes of the room along d.
            double t = 1e30;
            int face = -1; // 0 window wall (+X), 1 other walls, 2 ceiling, 3 floor
            if (d.x > 1e-9 && room.halfX / d.x < t) t = room.halfX / d.x, face = 0;
            if (d.x < -1e-9 && -room.halfX / d.x < t) t = -room.halfX / d.x, face = 1;
            // The absolute value covers both side walls at once, as they lie at equal distances.
            if (std::abs(d.z) > 1e-9 && room.halfZ / std::abs(d.z) < t) t = room.halfZ / std::abs(d.z), face = 1;
            if (d.y > 1e-9 && room.ceilingY / d.y < t) t = room.ceilingY / d.y, face = 2;
            // floorY must be negative, so that dividing by a downward component gives a positive
            // distance.
            if (d.y < -1e-9 && room.floorY / d.y < t) t = room.floorY / d.y, face = 3;
            const Vec p{d.x * t, d.y * t, d.z * t};
            // Daylight falls off away from the window wall.
            const double nearWindow = std::exp(-(room.halfX - p.x) / 2.5);
            Rgb c;
            if (face == 0) {
                // The window with a soft frame edge a few centimetres wide, and one mullion.
                const double edge = 0.04;
                const double inZ = 1.0 - smoothstep(room.windowHalfZ - edge, room.windowHalfZ + edge, std::abs(p.z));
                const double inY = smoothstep(room.windowBottom - edge, room.windowBottom + edge, p.y)
                                   * (1.0 - smoothstep(room.windowTop - edge, room.windowTop + edge, p.y));
                // 0 within 0.03 of the middle and 1 from 0.06 outwards, which leaves a narrow
                // upright bar.
                const double mullion = smoothstep(0.03, 0.06, std::abs(p.z));
                const double w = inZ * inY * mullion;
                // Outside: brighter sky above the middle of the window, a lit ground below.
                const double sky = p.y > 0.3 ? 1.0 : 0.7;
                // The dimmed wall remains where w is 0, so it also colours the frame and the
                // mullion.
                c = scaled(room.wall, 0.6);
                c = Rgb{c.r * (1 - w) + room.window.r * sky * w, c.g * (1 - w) + room.window.g * sky * w,
                        c.b * (1 - w) + room.window.b * sky * w};
            } else if (face == 2) {
                const double e = 0.02;
                double lit = 0;
                // Two panels placed symmetrically at either side of z = 0. Their covers are added,
                // so they must not overlap if lit is to stay at or below 1.
                for (double z : {-room.panelZ, room.panelZ})
                    lit += (1.0 - smoothstep(room.panelHalfX - e, room.panelHalfX + e, std::abs(p.x)))
                           * (1.0 - smoothstep(room.panelHalfZ - e, room.panelHalfZ + e, std::abs(p.z - z)));
                const Rgb base = scaled(room.ceiling, 0.7 + 0.8 * nearWindow);
                c = Rgb{base.r * (1 - lit) + room.panel.r * lit, base.g * (1 - lit) + room.panel.g * lit,
                        base.b * (1 - lit) + room.panel.b * lit};
            } else if (face == 3) {
                // The factor goes from 0.8 far from the window to 2.3 right beside it. The floor
                // reacts to daylight more strongly than the ceiling or the walls.
                c = scaled(room.floor, 0.8 + 1.5 * nearWindow);
            } else {
                c = scaled(room.wall, 0.7 + 1.2 * nearWindow);
            }
            image.pixels[size_t(y) * image.width + x] = c;
        }
    }
    return image;
}

} // namespace hdrgen

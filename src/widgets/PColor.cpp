/*
 * Converts colours between XYZ, RGB, HSV, CMYK and Lab, and stores them as bytes. A PColor holds
 * XYZ with white at a Y of 100, and conversions meet there: HSV and CMYK pass through RGB on the
 * way in and out, while Lab connects to XYZ directly. toRGB() clamps, so a colour outside the sRGB
 * range is cut in RGB, HSV and CMYK but not in Lab. The byte functions share pinColorStream(),
 * which writer and reader must both apply. The display gamma functions return their input
 * unchanged while PColorDialog has gamma correction off.
 */
#include "PColor.h"

#include "PColorDialog.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace {

float clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// The sRGB curve from linear light to stored value: 0.5 becomes about 0.735. Negative input takes
// the straight part, so pow() never gets a negative base.
float companded(float linear)
{
    if (linear > 0.0031308f)
        return 1.055f * std::pow(linear, 0.4166667f) - 0.055f;
    return 12.92f * linear;
}

float linearised(float value)
{
    if (value > 0.04045f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    return value / 12.92f;
}

// The straight part avoids the cube root's steep start near zero. Its offset is 16/116, so zero
// input gives an L of 0 in xyzToLab().
float labForward(float t)
{
    if (t > 0.008856f)
        return std::cbrt(t);
    return 7.787f * t + 0.137931f;
}

float labInverse(float f)
{
    // The cube is tested and not f itself, so the switch happens at the same point as in
    // labForward().
    const float cube = f * f * f;
    if (cube > 0.008856f)
        return cube;
    return (f - 0.137931f) / 7.787f;
}

// Isotemperature lines of Robertson's method: reciprocal temperature (per kelvin), CIE 1960
// u and v of the Planckian locus, slope of the line. The first reciprocal is not 0 so that the
// temperature at that line stays finite.
struct Isotemperature
{
    double rt, u, v, t;
};

const Isotemperature robertsonTable[31] = {
    {2.2250738585072014e-308, 0.18006, 0.26352, -0.24341},
    {10.0e-6, 0.18066, 0.26589, -0.25479},
    {20.0e-6, 0.18133, 0.26846, -0.26876},
    {30.0e-6, 0.18208, 0.27119, -0.28539},
    {40.0e-6, 0.18293, 0.27407, -0.30470},
    {50.0e-6, 0.18388, 0.27709, -0.32675},
    {60.0e-6, 0.18494, 0.28021, -0.35156},
    {70.0e-6, 0.18611, 0.28342, -0.37915},
    {80.0e-6, 0.18740, 0.28668, -0.40955},
    {90.0e-6, 0.18880, 0.28997, -0.44278},
    {100.0e-6, 0.19032, 0.29326, -0.47888},
    {125.0e-6, 0.19462, 0.30141, -0.58204},
    {150.0e-6, 0.19962, 0.30921, -0.70471},
    {175.0e-6, 0.20525, 0.31647, -0.84901},
    {200.0e-6, 0.21142, 0.32312, -1.0182},
    {225.0e-6, 0.21807, 0.32909, -1.2168},
    {250.0e-6, 0.22511, 0.33439, -1.4512},
    {275.0e-6, 0.23247, 0.33904, -1.7298},
    {300.0e-6, 0.24010, 0.34308, -2.0637},
    {325.0e-6, 0.24792, 0.34655, -2.4681},
    {350.0e-6, 0.25591, 0.34951, -2.9641},
    {375.0e-6, 0.26400, 0.35200, -3.5814},
    {400.0e-6, 0.27218, 0.35407, -4.3633},
    {425.0e-6, 0.28039, 0.35577, -5.3762},
    {450.0e-6, 0.28863, 0.35714, -6.7262},
    {475.0e-6, 0.29685, 0.35823, -8.5955},
    {500.0e-6, 0.30505, 0.35907, -11.324},
    {525.0e-6, 0.31320, 0.35968, -15.628},
    {550.0e-6, 0.32129, 0.36011, -23.325},
    {575.0e-6, 0.32931, 0.36038, -40.770},
    {600.0e-6, 0.33724, 0.36051, -116.45},
};

PColor fromXyz(const PXYZ &xyz)
{
    return PColor(xyz.X, xyz.Y, xyz.Z);
}

} // namespace

// Scales linear RGB to 0..100 before the matrix. The Y factors add up to 1, so white (1, 1, 1)
// gets a Y of 100.
PXYZ srgbToXyz(const PRGB &rgb)
{
    const float R = float(linearised(rgb.r) * 100.0);
    const float G = float(linearised(rgb.g) * 100.0);
    const float B = float(linearised(rgb.b) * 100.0);
    PXYZ out;
    out.X = 0.412453f * R + 0.357580f * G + 0.180423f * B;
    out.Y = 0.212671f * R + 0.715160f * G + 0.072169f * B;
    out.Z = 0.019334f * R + 0.119193f * G + 0.950227f * B;
    return out;
}

// The result is not clamped: colours outside the sRGB range give components below 0 or above 1,
// which PColor::toRGB() cuts.
PRGB xyzToSrgb(const PXYZ &xyz)
{
    const float X = xyz.X / 100.0f, Y = xyz.Y / 100.0f, Z = xyz.Z / 100.0f;
    PRGB out;
    out.r = companded(3.240479f * X - 1.537150f * Y - 0.498535f * Z);
    out.g = companded(-0.969256f * X + 1.875992f * Y + 0.041556f * Z);
    out.b = companded(0.055648f * X - 0.204043f * Y + 1.057311f * Z);
    return out;
}

PRGB hsvToRgb(const PHSV &hsv)
{
    const float h = hsv.h, s = hsv.s, v = hsv.v;
    if (std::fabs(s) < 0.0001f)
        return PRGB{v, v, v};
    // Hue is split into sectors of 60 degrees and the position within one. For h 90, s 1, v 1, x
    // is 1.5, so sector 1 with f 0.5 gives q 0.5 and p 0, and the result is (0.5, 1, 0).
    const float x = h / 60.0f;
    const float sector = std::floor(x);
    const float f = x - sector;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (int(sector)) {
    case 0: return PRGB{v, t, p};
    case 1: return PRGB{q, v, p};
    case 2: return PRGB{p, v, t};
    case 3: return PRGB{p, q, v};
    case 4: return PRGB{t, p, v};
    default: return PRGB{v, p, q};
    }
}

PRGB cmykToRgb(const PCMYK &cmyk)
{
    // Black takes its share first and each ink covers part of the rest: c 0.5 with k 0.5 covers
    // 0.75 and leaves red at 0.25. With k at 1 the result is black whatever the inks are.
    const float k = cmyk.k;
    return PRGB{1.0f - (cmyk.c * (1.0f - k) + k), 1.0f - (cmyk.m * (1.0f - k) + k),
                1.0f - (cmyk.y * (1.0f - k) + k)};
}

PXYZ labToXyz(const PLab &lab)
{
    const float fy = (lab.L + 16.0f) / 116.0f;
    const float fx = lab.a / 500.0f + fy;
    const float fz = fy - lab.b / 200.0f;
    // The factors are the white point, so L 100 with a and b at 0 returns exactly that white.
    // xyzToLab() must divide by the same numbers.
    return PXYZ{labInverse(fx) * 95.047f, labInverse(fy) * 100.0f, labInverse(fz) * 108.883f};
}

PLab xyzToLab(const PXYZ &xyz)
{
    const float gx = labForward(xyz.X / 95.047f);
    const float gy = labForward(xyz.Y / 100.0f);
    const float gz = labForward(xyz.Z / 108.883f);
    return PLab{116.0f * gy - 16.0f, 500.0f * (gx - gy), 200.0f * (gy - gz)};
}

PColor PColor::fromRGB(float r, float g, float b)
{
    return fromXyz(srgbToXyz(PRGB{r, g, b}));
}

PColor PColor::fromHSV(float h, float s, float v)
{
    return fromXyz(srgbToXyz(hsvToRgb(PHSV{h, s, v})));
}

PColor PColor::fromCMYK(float c, float m, float y, float k)
{
    return fromXyz(srgbToXyz(cmykToRgb(PCMYK{c, m, y, k})));
}

PColor PColor::fromLab(float L, float a, float b)
{
    return fromXyz(labToXyz(PLab{L, a, b}));
}

PColor PColor::fromQColor(const QColor &colour)
{
    return fromRGB(float(colour.redF()), float(colour.greenF()), float(colour.blueF()));
}

PRGB PColor::toRGB() const
{
    const PRGB raw = xyzToSrgb(PXYZ{x, y, z});
    return PRGB{clamp01(raw.r), clamp01(raw.g), clamp01(raw.b)};
}

PHSV PColor::toHSV() const
{
    const PRGB rgb = toRGB();
    const float max = std::max({rgb.r, rgb.g, rgb.b});
    const float min = std::min({rgb.r, rgb.g, rgb.b});
    PHSV out;
    out.v = max;
    // Greys have no hue, so h and s keep their initial values. This also keeps both divisions
    // below away from zero, black included.
    if (std::fabs(max - min) < 0.0001f)
        return out;
    const float d = max - min;
    out.s = d / max;
    float sector;
    if (std::fabs(rgb.r - max) < 0.0001f)
        sector = (rgb.g - rgb.b) / d;
    else if (std::fabs(rgb.g - max) < 0.0001f)
        sector = (rgb.b - rgb.r) / d + 2.0f;
    else
        sector = (rgb.r - rgb.g) / d + 4.0f;
    // Red as the largest component can give a negative sector: (1, 0, 0.5) gives -0.5, so -30
    // degrees, which wraps to 330.
    out.h = sector * 60.0f;
    if (out.h < 0.0f)
        out.h += 360.0f;
    return out;
}

PCMYK PColor::toCMYK() const
{
    const PRGB rgb = toRGB();
    const float c = 1.0f - rgb.r, m = 1.0f - rgb.g, y = 1.0f - rgb.b;
    PCMYK out;
    out.k = std::min({c, m, y});
    // For black the divisor 1 - k would be zero. Otherwise (0.5, 0.25, 0) gives k 0.5 and inks 0,
    // 0.5 and 1.
    if (std::fabs(out.k - 1.0f) < 0.0001f)
        return out;
    out.c = (c - out.k) / (1.0f - out.k);
    out.m = (m - out.k) / (1.0f - out.k);
    out.y = (y - out.k) / (1.0f - out.k);
    return out;
}

PLab PColor::toLab() const
{
    return xyzToLab(PXYZ{x, y, z});
}

QColor PColor::toQColor() const
{
    const PRGB rgb = toRGB();
    return QColor::fromRgbF(rgb.r, rgb.g, rgb.b, 1.0f);
}

float PColor::deltaE(const PColor &other) const
{
    // Plain straight-line distance in Lab, taken from the unclamped colours.
    const PLab a = toLab(), b = other.toLab();
    const float dL = a.L - b.L, da = a.a - b.a, db = a.b - b.b;
    return std::sqrt(dL * dL + da * da + db * db);
}

bool PColor::operator==(const PColor &other) const
{
    // Compares with a tolerance, so two colours that each equal a third need not equal each other.
    return std::fabs(x - other.x) < 0.0001f && std::fabs(y - other.y) < 0.0001f
        && std::fabs(z - other.z) < 0.0001f;
}

bool PColor::operator!=(const PColor &other) const
{
    return std::fabs(x - other.x) > 0.0001f || std::fabs(y - other.y) > 0.0001f
        || std::fabs(z - other.z) > 0.0001f;
}

void colorTemperatureFromXYZ(const PColor &colour, float &kelvin)
{
    // Zero stays as the answer when no temperature is found: for black, for a denominator that is
    // not positive, and for a colour that lies between no two lines of the table.
    kelvin = 0.0f;
    const float X = colour.x, Y = colour.y, Z = colour.z;
    if (X < 1e-20f && Y < 1e-20f && Z < 1e-20f)
        return;
    // Negative components can make the denominator vanish or turn; such a colour has no
    // chromaticity on the locus, and a NaN must not reach the panels.
    const double denominator = double(X) + 15.0 * double(Y) + 3.0 * double(Z);
    // Written as a negation so that NaN is turned away too.
    if (!(denominator > 0.0))
        return;
    const float us = float(4.0 * X / denominator);
    const float vs = float(6.0 * Y / denominator);
    float previous = 0.0f;
    for (int i = 0; i < 31; ++i) {
        const Isotemperature &row = robertsonTable[i];
        const float d = float((vs - row.v) - (us - row.u) * row.t);
        // d tells on which side of the line the colour lies, so a change of sign means it sits
        // between this line and the one before. The first line has no predecessor to compare with.
        if (i > 0 && ((d < 0.0f && previous >= 0.0f) || (d >= 0.0f && previous < 0.0f))) {
            const Isotemperature &before = robertsonTable[i - 1];
            // Dividing by the length that belongs to the slope turns both values into true
            // distances, so they can be weighed against each other. Their signs differ, so p lies
            // in 0..1. Halfway between 150e-6 and 175e-6 the reciprocal is 162.5e-6, or about 6154
            // K.
            const double di = d / std::sqrt(1.0 + row.t * row.t);
            const double dp = previous / std::sqrt(1.0 + before.t * before.t);
            const double p = dp / (dp - di);
            kelvin = float(1.0 / (before.rt + p * (row.rt - before.rt)));
            return;
        }
        previous = d;
    }
}

void pinColorStream(QDataStream &stream)
{
    // Without fixed settings the layout would follow the Qt version in use. Double precision makes
    // each float take 8 bytes, so a colour is 4 + 3 * 8 = 28 bytes; changing any of this makes
    // stored colours unreadable.
    stream.setVersion(QDataStream::Qt_4_8);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

QDataStream &operator<<(QDataStream &stream, const PColor &colour)
{
    stream << qint32(1) << colour.x << colour.y << colour.z;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, PColor &colour)
{
    qint32 version = 0;
    stream >> version;
    // The leading number is the format version written by operator<<. Any other value, or a stream
    // too short to hold one, leaves the colour untouched.
    if (version != 1)
        return stream;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    stream >> x >> y >> z;
    // A payload cut inside the components leaves the colour as it was.
    if (stream.status() == QDataStream::Ok) {
        colour.x = x;
        colour.y = y;
        colour.z = z;
    }
    return stream;
}

QByteArray colorPayload(const PColor &colour, const QString &name)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    pinColorStream(stream);
    stream << colour << name;
    return bytes;
}

bool readColorPayload(const QByteArray &payload, PColor &colour, QString &name)
{
    // Both outputs are reset first, so a failed read leaves no values from an earlier call.
    colour = PColor();
    name.clear();
    QDataStream stream(payload);
    pinColorStream(stream);
    stream >> colour;
    if (stream.status() != QDataStream::Ok)
        return false;
    QString read;
    stream >> read;
    // The name is optional: bytes from colorBytes() end after the colour and still give true, with
    // an empty name.
    if (stream.status() == QDataStream::Ok)
        name = read;
    return true;
}

QByteArray colorBytes(const PColor &colour)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    pinColorStream(stream);
    stream << colour;
    return bytes;
}

PColor colorFromBytes(const QByteArray &bytes)
{
    // Bytes too short for a colour give back this default one, with no sign of failure.
    PColor colour;
    QDataStream stream(bytes);
    pinColorStream(stream);
    stream >> colour;
    return colour;
}

namespace {

PColor gammaOf(const PColor &colour, float exponent)
{
    if (!PColorDialog::gammaCorrection())
        return colour;
    // toRGB() keeps the components in 0..1, so pow() gets no negative base.
    const PRGB rgb = colour.toRGB();
    return PColor::fromRGB(std::pow(rgb.r, exponent), std::pow(rgb.g, exponent), std::pow(rgb.b, exponent));
}

QColor gammaOf(const QColor &colour, float exponent)
{
    if (!PColorDialog::gammaCorrection())
        return colour;
    return QColor::fromRgbF(std::pow(float(colour.redF()), exponent), std::pow(float(colour.greenF()), exponent),
                            std::pow(float(colour.blueF()), exponent), 1.0f);
}

} // namespace

PColor applyDisplayGamma(const PColor &colour)
{
    return gammaOf(colour, PColorDialog::inverseDisplayGamma());
}

QColor applyDisplayGamma(const QColor &colour)
{
    return gammaOf(colour, PColorDialog::inverseDisplayGamma());
}

PColor removeDisplayGamma(const PColor &colour)
{
    return gammaOf(colour, PColorDialog::displayGamma());
}

QColor removeDisplayGamma(const QColor &colour)
{
    return gammaOf(colour, PColorDialog::displayGamma());
}

int applyDisplayGammaByte(int byte)
{
    if (!PColorDialog::gammaCorrection())
        return byte;
    // The cast cuts and does not round: with an exponent of 1/2.2, 128 gives 186.4 and so 186.
    return int(std::pow(byte / 255.0f, PColorDialog::inverseDisplayGamma()) * 255.0f);
}

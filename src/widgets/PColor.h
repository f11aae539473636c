// The colour type of the user interface: CIE XYZ with white at Y = 100, converted to and from
// sRGB, HSV, CMYK, L*a*b*, QColor and a correlated colour temperature. Every swatch, colour
// dialog, colour panel, colour drag payload and colour library entry holds its colour as one.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

class QByteArray;
class QDataStream;

struct PRGB
{
    float r = 0.0f, g = 0.0f, b = 0.0f; // companded sRGB, 0..1
};

struct PHSV
{
    float h = 0.0f, s = 0.0f, v = 0.0f; // degrees 0..360, 0..1, 0..1
};

struct PCMYK
{
    float c = 0.0f, m = 0.0f, y = 0.0f, k = 0.0f;
};

struct PLab
{
    float L = 0.0f, a = 0.0f, b = 0.0f;
};

struct PXYZ
{
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
};

class PColor
{
public:
    PColor() = default;
    PColor(float X, float Y, float Z) : x(X), y(Y), z(Z) {}

    static PColor fromRGB(float r, float g, float b);
    static PColor fromHSV(float h, float s, float v);
    static PColor fromCMYK(float c, float m, float y, float k);
    static PColor fromLab(float L, float a, float b);
    static PColor fromQColor(const QColor &colour);

    PRGB toRGB() const; // clamped to 0..1
    PHSV toHSV() const;
    PCMYK toCMYK() const;
    PLab toLab() const;
    QColor toQColor() const;

    float deltaE(const PColor &other) const;

    // Within 0.0001 on every component; at exactly 0.0001 neither holds.
    bool operator==(const PColor &other) const;
    bool operator!=(const PColor &other) const;

    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Q_DECLARE_METATYPE(PColor)

// Correlated colour temperature in kelvin (Robertson), 0 when the colour has none.
void colorTemperatureFromXYZ(const PColor &colour, float &kelvin);

PXYZ srgbToXyz(const PRGB &rgb);
PRGB xyzToSrgb(const PXYZ &xyz); // not clamped
PRGB hsvToRgb(const PHSV &hsv);
PRGB cmykToRgb(const PCMYK &cmyk);
PXYZ labToXyz(const PLab &lab);
PLab xyzToLab(const PXYZ &xyz);

// Version 1, then X, Y, Z with the stream's float operator; another version is skipped.
QDataStream &operator<<(QDataStream &stream, const PColor &colour);
QDataStream &operator>>(QDataStream &stream, PColor &colour);

// The stream every colour payload and the swatch store use: Qt 4.8's defaults (big-endian,
// components as 8-byte doubles), whatever Qt this program is built against.
void pinColorStream(QDataStream &stream);

// "prismel/pcolor": a colour followed by its name. A short payload leaves black and an
// empty name where it ends; false when not even the colour could be read.
QByteArray colorPayload(const PColor &colour, const QString &name);
bool readColorPayload(const QByteArray &payload, PColor &colour, QString &name);
// One colour in the stream form, as "PColorSwatchLibrary-internal" carries it.
QByteArray colorBytes(const PColor &colour);
PColor colorFromBytes(const QByteArray &bytes);

// What to put on screen for a colour, and the inverse for pixels read back from it.
PColor applyDisplayGamma(const PColor &colour);
QColor applyDisplayGamma(const QColor &colour);
PColor removeDisplayGamma(const PColor &colour);
QColor removeDisplayGamma(const QColor &colour);
// Gradient images: one 8-bit channel through the inverse display gamma when it is on.
int applyDisplayGammaByte(int byte);

// The colour type: conversions against the values colour science gives, equality, colour
// temperature, the stream bytes of the colour payloads and the display gamma.
#include "widgets/PColor.h"
#include "widgets/PColorDialog.h"

#include "orv/colour.h"

#include <QDataStream>
#include <QTest>

#include <cmath>

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// test of the same name. Column names and types there must match the QFETCH calls, or the test
// aborts at run time. The checks work on literal values; only the display gamma settings outlive a
// test.
class TestColor : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, even when a check failed and returned
    // early. The gamma settings are static in PColorDialog, so without this reset the 2.2 set by
    // displayGamma() would leak into whatever runs next.
    void cleanup()
    {
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(1.0f);
    }

    void rgbToXyz_data()
    {
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("g");
        QTest::addColumn<float>("b");
        QTest::addColumn<float>("X");
        QTest::addColumn<float>("Y");
        QTest::addColumn<float>("Z");
        // D65 white of sRGB, and the primaries' columns of the sRGB matrix.
        QTest::newRow("white") << 1.0f << 1.0f << 1.0f << 95.05f << 100.0f << 108.88f;
        QTest::newRow("black") << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
        // A full primary selects one matrix column, scaled by 100. The three primaries therefore
        // add up to the white row: for Y, 21.26 + 71.52 + 7.22 = 100.
        QTest::newRow("red") << 1.0f << 0.0f << 0.0f << 41.24f << 21.26f << 1.93f;
        QTest::newRow("green") << 0.0f << 1.0f << 0.0f << 35.76f << 71.52f << 11.92f;
        QTest::newRow("blue") << 0.0f << 0.0f << 1.0f << 18.04f << 7.22f << 95.02f;
        // 0.04045 is on the linear side: 0.04045 / 12.92 of each column.
        QTest::newRow("threshold grey") << 0.04045f << 0.04045f << 0.04045f << 0.2976f << 0.3131f << 0.3408f;
    }
    void rgbToXyz()
    {
        QFETCH(float, r);
        QFETCH(float, g);
        QFETCH(float, b);
        QFETCH(float, X);
        QFETCH(float, Y);
        QFETCH(float, Z);
        const PColor c = PColor::fromRGB(r, g, b);
        // The expected values are rounded to two or four decimals, so the tolerance must stay
        // above 0.005. The actual value is printed because QVERIFY2 alone would only report a
        // failed condition.
        QVERIFY2(std::fabs(c.x - X) < 0.01f, qPrintable(QString::number(c.x)));
        QVERIFY2(std::fabs(c.y - Y) < 0.01f, qPrintable(QString::number(c.y)));
        QVERIFY2(std::fabs(c.z - Z) < 0.01f, qPrintable(QString::number(c.z)));
        // The way back is held to 1e-4, tight enough to catch forward and inverse matrices or
        // curves that do not match.
        const PRGB back = c.toRGB();
        QVERIFY(std::fabs(back.r - r) < 1e-4f && std::fabs(back.g - g) < 1e-4f && std::fabs(back.b - b) < 1e-4f);
    }

    void linearBranchAtThreshold()
    {
        // The power branch would give ((0.04045 + 0.055) / 1.055)^2.4 = 0.0031308; the linear
        // one 0.0031308 as well, but only to 5 digits: compare against the division itself.
        const PXYZ xyz = srgbToXyz(PRGB{0.04045f, 0.0f, 0.0f});
        // With green and blue at zero, Y is red's share alone: 0.04045 / 12.92 * 100 = 0.31308,
        // times 0.212671 gives about 0.0666. QCOMPARE on floats is relative, about one part in
        // 100000, so it is much stricter here than the 0.01 used in rgbToXyz().
        QCOMPARE(xyz.Y, 0.212671f * float(0.04045f / 12.92f * 100.0));
    }

    // Clamping belongs to toRGB(), not to the constructor or to xyzToSrgb(). For this colour the
    // linear red is about -3.5 and the linear blue about 2.9, so both ends of the range are
    // exercised.
    void outOfGamutIsKept()
    {
        const PColor c(-5.0f, 120.0f, 300.0f);
        QCOMPARE(c.x, -5.0f);
        const PRGB raw = xyzToSrgb(PXYZ{c.x, c.y, c.z});
        QVERIFY(raw.r < 0.0f && raw.b > 1.0f);
        const PRGB clamped = c.toRGB();
        QCOMPARE(clamped.r, 0.0f);
        QCOMPARE(clamped.b, 1.0f);
    }

    void lab()
    {
        const PLab white = PColor::fromRGB(1, 1, 1).toLab();
        QVERIFY(std::fabs(white.L - 100.0f) < 0.01f);
        QVERIFY(std::fabs(white.a) < 0.05f && std::fabs(white.b) < 0.05f);
        // sRGB red is L* 53.24, a* 80.09, b* 67.20 (D65).
        const PLab red = PColor::fromRGB(1, 0, 0).toLab();
        QVERIFY(std::fabs(red.L - 53.24f) < 0.05f);
        QVERIFY(std::fabs(red.a - 80.09f) < 0.1f);
        QVERIFY(std::fabs(red.b - 67.20f) < 0.1f);
        // The return trip is judged by deltaE because small errors from several conversions add
        // up; 0.01 is far below a visible difference.
        const PColor back = PColor::fromLab(red.L, red.a, red.b);
        QVERIFY(back.deltaE(PColor::fromRGB(1, 0, 0)) < 0.01f);
        // Below the cube threshold: L* 5 is Y = 5 / 903.3 (the linear part of the curve).
        QVERIFY(std::fabs(PColor::fromLab(5, 0, 0).y - 100.0f * 5.0f / 903.3f) < 0.001f);
        // Black and white are 100 apart.
        QVERIFY(std::fabs(PColor().deltaE(PColor::fromRGB(1, 1, 1)) - 100.0f) < 0.01f);
    }

    void hsv_data()
    {
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("s");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("g");
        QTest::addColumn<float>("b");
        QTest::newRow("red") << 0.0f << 1.0f << 1.0f << 1.0f << 0.0f << 0.0f;
        QTest::newRow("yellow") << 60.0f << 1.0f << 1.0f << 1.0f << 1.0f << 0.0f;
        QTest::newRow("cyan") << 180.0f << 1.0f << 1.0f << 0.0f << 1.0f << 1.0f;
        // Hue 270 lies halfway between blue (240) and magenta (300), so red has risen to half.
        QTest::newRow("violet") << 270.0f << 1.0f << 1.0f << 0.5f << 0.0f << 1.0f;
        // The smallest channel is v * (1 - s) = 0.8 * 0.5 = 0.4. Hue 330 is halfway from magenta
        // to red, so blue has fallen halfway from 0.8 to 0.4, which is 0.6.
        QTest::newRow("rose") << 330.0f << 0.5f << 0.8f << 0.8f << 0.4f << 0.6f;
        QTest::newRow("grey whatever the hue") << 217.0f << 0.0f << 0.4f << 0.4f << 0.4f << 0.4f;
    }
    void hsv()
    {
        QFETCH(float, h);
        QFETCH(float, s);
        QFETCH(float, v);
        QFETCH(float, r);
        QFETCH(float, g);
        QFETCH(float, b);
        // hsvToRgb() is checked directly, hence 1e-5; the reverse goes through the XYZ values of a
        // PColor and gets a looser limit.
        const PRGB rgb = hsvToRgb(PHSV{h, s, v});
        QVERIFY(std::fabs(rgb.r - r) < 1e-5f && std::fabs(rgb.g - g) < 1e-5f && std::fabs(rgb.b - b) < 1e-5f);
        const PHSV back = PColor::fromRGB(r, g, b).toHSV();
        QVERIFY(std::fabs(back.v - v) < 1e-4f);
        // Grey has no hue, so the 217 of the input cannot come back. Comparing with 0 leaves
        // QCOMPARE no slack, so toHSV() must return exact zeros even if the trip through XYZ
        // leaves the channels slightly unequal.
        if (s == 0.0f) {
            QCOMPARE(back.h, 0.0f);
            QCOMPARE(back.s, 0.0f);
        } else {
            // Hues are angles: 359.99 is red as much as 0.
            const float turn = std::fmod(std::fabs(back.h - h), 360.0f);
            // For 359.99 against 0 the turn is 359.99 and the other way round is 0.01, so the
            // shorter arc passes.
            QVERIFY2(std::min(turn, 360.0f - turn) < 0.05f, qPrintable(QString::number(back.h)));
            QVERIFY(std::fabs(back.s - s) < 1e-4f);
        }
    }

    void cmyk()
    {
        // The usual formula divides by 1 - k, which is 0 for black; the inks must come out as 0,
        // not as NaN.
        const PCMYK black = PColor().toCMYK();
        QCOMPARE(black.c, 0.0f);
        QCOMPARE(black.m, 0.0f);
        QCOMPARE(black.y, 0.0f);
        QCOMPARE(black.k, 1.0f);
        // k is 1 - max = 0, so the inks are the plain complements: 0, 0.5 and 1.
        const PCMYK orange = PColor::fromRGB(1.0f, 0.5f, 0.0f).toCMYK();
        QVERIFY(std::fabs(orange.c) < 1e-4f && std::fabs(orange.m - 0.5f) < 1e-4f);
        QVERIFY(std::fabs(orange.y - 1.0f) < 1e-4f && std::fabs(orange.k) < 1e-4f);
        // Each channel is (1 - ink) * (1 - k): red 0.5 * 0.5 = 0.25, green 1 * 0.5 = 0.5.
        const PRGB rgb = cmykToRgb(PCMYK{0.5f, 0.0f, 0.0f, 0.5f});
        QVERIFY(std::fabs(rgb.r - 0.25f) < 1e-6f && std::fabs(rgb.g - 0.5f) < 1e-6f);
    }

    void qcolorRoundTripClamps()
    {
        const PColor red = PColor::fromQColor(QColor(255, 0, 0));
        QCOMPARE(red.toQColor(), QColor(255, 0, 0));
        const QColor clamped = PColor(-5.0f, 120.0f, 300.0f).toQColor();
        QCOMPARE(clamped.alpha(), 255);
        QCOMPARE(clamped.red(), 0);
        QCOMPARE(clamped.blue(), 255);
    }

    // Equality has a tolerance per component: a difference of 0.00005 counts as equal, 0.0002 does
    // not. Both operators are tried on both sides of it so that they stay exact opposites.
    void equality()
    {
        const PColor a(10.0f, 20.0f, 30.0f);
        QVERIFY(a == PColor(10.00005f, 20.0f, 30.0f));
        QVERIFY(!(a != PColor(10.00005f, 20.0f, 30.0f)));
        QVERIFY(a != PColor(10.0f, 20.0f, 30.0002f));
        QVERIFY(!(a == PColor(10.0f, 20.0f, 30.0002f)));
    }

    void temperature_data()
    {
        QTest::addColumn<PColor>("colour");
        QTest::addColumn<float>("kelvin");
        QTest::addColumn<float>("tolerance");
        QTest::newRow("sRGB white is D65") << PColor::fromRGB(1, 1, 1) << 6504.0f << 50.0f;
        // Illuminant A (2856 K) at x 0.44757, y 0.40745; D50 (5003 K) at 0.34567, 0.35850.
        QTest::newRow("illuminant A") << PColor(100 * 0.44757f / 0.40745f, 100, 100 * (1 - 0.44757f - 0.40745f) / 0.40745f)
                                      << 2856.0f << 15.0f;
        // X and Z follow from the chromaticity at Y = 100: X = 100 * x / y = 96.42 and Z = 100 *
        // (1 - x - y) / y = 82.52.
        QTest::newRow("D50") << PColor(100 * 0.34567f / 0.35850f, 100, 100 * (1 - 0.34567f - 0.35850f) / 0.35850f)
                             << 5003.0f << 15.0f;
        // A result of 0 means that the colour has no temperature. The zero tolerance in these rows
        // demands exactly that value.
        QTest::newRow("black") << PColor() << 0.0f << 0.0f;
        QTest::newRow("negative components") << PColor(-10.0f, 1.0f, -20.0f) << 0.0f << 0.0f;
        // The chromaticity formula divides by X + 15Y + 3Z, here -15 + 15 + 0 = 0.
        QTest::newRow("zero denominator") << PColor(-15.0f, 1.0f, 0.0f) << 0.0f << 0.0f;
        // sRGB red lies beyond the last isotemperature line (1667 K).
        QTest::newRow("pure red, beyond the table") << PColor::fromRGB(1, 0, 0) << 0.0f << 0.0f;
    }
    void temperature()
    {
        QFETCH(PColor, colour);
        QFETCH(float, kelvin);
        QFETCH(float, tolerance);
        // Starts at a value no row expects, so a call that returns without writing t fails even
        // where 0 is expected.
        float t = -1.0f;
        colorTemperatureFromXYZ(colour, t);
        QVERIFY2(std::isfinite(t) && std::fabs(t - kelvin) <= tolerance, qPrintable(QString::number(t)));
    }

    void temperatureFollowsTheEngineLocus()
    {
        // The Kelvin panel builds colours from the engine's black body and reads them back.
        for (float kelvin : {3000.0f, 4500.0f, 6500.0f, 9000.0f}) {
            float xy[3];
            orv_temperature_to_xyz(kelvin, xy);
            float t = 0.0f;
            // Only the first two elements are used, as chromaticity x and y. Y is 50 here rather
            // than 100, so the result must not depend on brightness. The limit below is 1 %, or 30
            // K at 3000 K.
            colorTemperatureFromXYZ(PColor(50 * xy[0] / xy[1], 50, 50 * (1 - xy[0] - xy[1]) / xy[1]), t);
            QVERIFY2(std::fabs(t - kelvin) < kelvin * 0.01f, qPrintable(QString("%1 -> %2").arg(kelvin).arg(t)));
        }
    }

    void streamBytes()
    {
        const PColor red = PColor::fromRGB(1, 0, 0);
        const QByteArray bytes = colorBytes(red);
        // A 4-byte version followed by three 8-byte doubles.
        QCOMPARE(bytes.size(), 28);
        QCOMPARE(bytes.left(4), QByteArray::fromHex("00000001"));
        // Big-endian doubles of the float components.
        QDataStream check(bytes.mid(4));
        check.setByteOrder(QDataStream::BigEndian);
        double x = 0;
        check >> x;
        QCOMPARE(x, double(red.x));
        QVERIFY(colorFromBytes(bytes) == red);
        // Operator == has a tolerance, so writing the colour again and comparing bytes is the
        // stricter check.
        QCOMPARE(colorBytes(colorFromBytes(bytes)), bytes);
    }

    void otherVersionLeavesTheColour()
    {
        QByteArray bytes = colorBytes(PColor::fromRGB(1, 0, 0));
        // The version is big-endian, so its last byte turns 1 into 2.
        bytes[3] = 2;
        PColor colour(1.0f, 2.0f, 3.0f);
        QDataStream stream(bytes);
        pinColorStream(stream);
        stream >> colour;
        QVERIFY(colour == PColor(1.0f, 2.0f, 3.0f));
        // Nothing beyond the version was read.
        QCOMPARE(stream.device()->pos(), 4);
    }

    void payload_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<PColor>("colour");
        QTest::addColumn<QString>("name");
        const PColor red = PColor::fromRGB(1, 0, 0);
        const QByteArray named = colorPayload(red, QStringLiteral("Red"));
        QTest::newRow("named") << named << red << QStringLiteral("Red");
        QTest::newRow("null name") << colorBytes(red) + QByteArray::fromHex("ffffffff") << red << QString();
        // The length still announces 6 bytes but 5 remain. The colour was already complete and is
        // kept; only the name is dropped.
        QTest::newRow("name cut") << named.left(named.size() - 1) << red << QString();
        // 20 bytes hold the version and two of the three components. The result is black, not a
        // colour with two components filled in.
        QTest::newRow("colour cut") << named.left(20) << PColor() << QString();
        QTest::newRow("empty") << QByteArray() << PColor() << QString();
        QByteArray version2 = named;
        version2[3] = 2;
        // The name is then read from the component bytes: a length far beyond the payload,
        // so no name; black stays.
        QTest::newRow("version 2") << version2 << PColor() << QString();
    }
    void payload()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(PColor, colour);
        QFETCH(QString, name);
        // Both outputs start with values no row expects, which shows that readColorPayload()
        // overwrites them even for empty input. Operator >> behaves differently and leaves its
        // target alone on an unknown version.
        PColor readColour(5, 5, 5);
        QString readName = QStringLiteral("old");
        readColorPayload(bytes, readColour, readName);
        QVERIFY(readColour == colour);
        // QString comparison treats null and empty as equal, so this does not tell the two apart.
        QCOMPARE(readName, name);
    }

    void payloadBytes()
    {
        const QByteArray bytes = colorPayload(PColor::fromRGB(1, 0, 0), QStringLiteral("Red"));
        QCOMPARE(bytes.size(), 28 + 4 + 6);
        // The length counts bytes, not characters: three UTF-16 units make 6. A null name is
        // written as the marker ffffffff with nothing after it.
        QCOMPARE(bytes.mid(28), QByteArray::fromHex("00000006005200650064"));
        QCOMPARE(colorPayload(PColor(), QString()).mid(28), QByteArray::fromHex("ffffffff"));
    }

    void displayGamma()
    {
        PColorDialog::setDisplayGamma(2.2f);
        const PColor grey = PColor::fromRGB(0.5f, 0.5f, 0.5f);
        // 0.5 ^ (1 / 2.2) = 0.7297, so a gamma above 1 brightens the mid-tones.
        const PRGB shown = applyDisplayGamma(grey).toRGB();
        QVERIFY2(std::fabs(shown.r - 0.7297f) < 0.001f, qPrintable(QString::number(shown.r)));
        QVERIFY(std::fabs(shown.g - shown.r) < 1e-5f);
        QVERIFY(removeDisplayGamma(applyDisplayGamma(grey)) == grey);

        const QColor q = applyDisplayGamma(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.25f));
        QVERIFY(std::fabs(q.redF() - 0.7297f) < 0.001f);
        // The corrected QColor is opaque; the alpha of 0.25 passed in is not carried over.
        QCOMPARE(q.alpha(), 255);
        QVERIFY(std::fabs(removeDisplayGamma(QColor::fromRgbF(0.7297f, 0, 0)).redF() - 0.5) < 0.001);
        // The byte version truncates: 128 / 255 = 0.502 becomes 0.731, times 255 is 186.4, giving
        // 186.
        QCOMPARE(applyDisplayGammaByte(128), int(std::pow(128 / 255.0, 1 / 2.2) * 255));

        // The gamma is still 2.2, so the switch alone must disable both directions. Colours then
        // pass through unchanged, including the alpha of 4 in the next check.
        PColorDialog::setGammaCorrection(false);
        QVERIFY(applyDisplayGamma(grey) == grey);
        QCOMPARE(applyDisplayGamma(QColor(1, 2, 3, 4)), QColor(1, 2, 3, 4));
        QCOMPARE(removeDisplayGamma(QColor(1, 2, 3)), QColor(1, 2, 3));
        QCOMPARE(applyDisplayGammaByte(128), 128);
    }
};

// No application object is created, so the functions under test must work without one. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestColor)
#include "test_color.moc"

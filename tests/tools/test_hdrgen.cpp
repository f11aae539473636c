// The generated HDR environments: file format, the light where it was put, physically
// consistent sky and ground, the studio lightings, the overcast sky and the interior, and
// output that does not change from run to run.
#include "hdrgen/Environments.h"

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

struct Decoded
{
    int width = 0, height = 0;
    std::vector<float> rgb;
    hdrgen::Rgb at(int x, int y) const
    {
        x = ((x % width) + width) % width;
        const size_t i = (size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // The pixel that looks in this direction.
    hdrgen::Rgb atAzEl(double azimuthDeg, double elevationDeg) const
    {
        const double u = std::fmod(azimuthDeg / 360.0 + 1.0, 1.0);
        const int x = int(std::floor(u * width));
        const int y = std::clamp(int(std::floor((90.0 - elevationDeg) / 180.0 * height)), 0, height - 1);
        return at(x, y);
    }
};

Decoded decode(const QString &path)
{
    Decoded d;
    auto in = OIIO::ImageInput::open(QFile::encodeName(path).toStdString());
    if (!in)
        return d;
    const OIIO::ImageSpec &layout = in->spec();
    if (layout.nchannels != 3)
        return d;
    d.rgb.resize(size_t(layout.width) * layout.height * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, d.rgb.data()))
        return {};
    d.width = layout.width;
    d.height = layout.height;
    return d;
}

double luminance(const hdrgen::Rgb &c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

QString environment(const char *name) { return QDir(PRISMEL_ENVIRONMENT_DIR).filePath(name); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int runGenerator(const QStringList &args, QByteArray *errors = nullptr)
{
    QProcess p;
    p.start(PRISMEL_HDRGEN, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode();
}

// The pixel of a rendered image that looks in this direction.
hdrgen::Rgb at(const hdrgen::Image &image, double azimuthDeg, double elevationDeg)
{
    const double u = std::fmod(azimuthDeg / 360.0 + 1.0, 1.0);
    const int x = std::clamp(int(std::floor(u * image.width)), 0, image.width - 1);
    const int y = std::clamp(int(std::floor((90.0 - elevationDeg) / 180.0 * image.height)), 0, image.height - 1);
    return image.pixels[size_t(y) * image.width + x];
}

// Irradiance on a surface with normal n: the cosine-weighted integral of the image over n's
// hemisphere.
hdrgen::Rgb irradiance(const hdrgen::Image &image, const std::array<double, 3> &n)
{
    hdrgen::Rgb e;
    const double dTheta = pi / image.height, dPhi = 2.0 * pi / image.width;
    for (int y = 0; y < image.height; ++y) {
        const double theta = pi * (y + 0.5) / image.height;
        for (int x = 0; x < image.width; ++x) {
            const double phi = 2.0 * pi * (x + 0.5) / image.width;
            const double c = n[0] * std::sin(theta) * std::cos(phi) + n[1] * std::cos(theta) +
                             n[2] * std::sin(theta) * std::sin(phi);
            if (c <= 0)
                continue;
            const double w = c * std::sin(theta) * dTheta * dPhi;
            const hdrgen::Rgb &p = image.pixels[size_t(y) * image.width + x];
            e.r += p.r * w;
            e.g += p.g * w;
            e.b += p.b * w;
        }
    }
    return e;
}

} // namespace

class TestHdrgen : public QObject
{
    Q_OBJECT

private slots:
    void fileFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::newRow("materials") << "Materials 2k.hdr" << 2048;
        QTest::newRow("studio") << "Studio 2k.hdr" << 2048;
        QTest::newRow("sky") << "Sky 2k.hdr" << 2048;
        QTest::newRow("studio small") << "Studio 256.hdr" << 256;
    }
    void fileFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        const int height = width / 2;
        const QByteArray bytes = readAll(environment(name.toUtf8()));
        QVERIFY2(!bytes.isEmpty(), qPrintable(environment(name.toUtf8())));
        QVERIFY(bytes.startsWith("#?RADIANCE\n"));
        const QByteArray resolution = "\n-Y " + QByteArray::number(height) + " +X "
                                      + QByteArray::number(width) + "\n";
        const qsizetype headerEnd = bytes.indexOf("\n\n");
        QVERIFY(headerEnd > 0);
        QVERIFY(bytes.left(headerEnd + 1).contains("\nFORMAT=32-bit_rle_rgbe\n"));
        QCOMPARE(bytes.mid(headerEnd + 1, resolution.size()), resolution);
        // Every scanline starts with the run-length marker and its width.
        const qsizetype data = headerEnd + 1 + resolution.size();
        QCOMPARE(bytes.mid(data, 4), QByteArray("\x02\x02", 2) + char(width >> 8) + char(width & 0xff));
        QVERIFY(bytes.size() - data < qsizetype(width) * height * 4);

        const Decoded image = decode(environment(name.toUtf8()));
        QCOMPARE(image.width, width);
        QCOMPARE(image.height, height);
        for (float v : image.rgb)
            QVERIFY(std::isfinite(v) && v >= 0.0f);
    }

    void studioSoftBoxesOutshineWalls()
    {
        const Decoded image = decode(environment("Studio 2k.hdr"));
        QVERIFY(image.width > 0);
        // Just above the horizon: below it the light floor rises steeply.
        const hdrgen::Rgb wall = image.atAzEl(225.0, 1.0);
        const double wallAt1 = hdrgen::studioWallHorizon +
                               (hdrgen::studioCeiling - hdrgen::studioWallHorizon) * std::sin(M_PI / 180.0);
        QVERIFY2(std::abs(wall.g - wallAt1) < 0.02 * wallAt1, qPrintable(QString::number(wall.g)));
        QVERIFY(wall.r == wall.g && wall.g == wall.b);
        const hdrgen::Rgb floor = image.at(0, image.height - 1);
        QVERIFY(std::abs(floor.g - hdrgen::studioFloorNadir) < 0.02 * hdrgen::studioFloorNadir);
        QVERIFY(floor.g > wall.g);   // a light floor under dark walls

        for (const hdrgen::SoftBox &box : hdrgen::studioSoftBoxes) {
            const hdrgen::Rgb centre = image.atAzEl(box.azimuthDeg, box.elevationDeg);
            QVERIFY2(std::abs(centre.g - box.radiance.g) < 0.02 * box.radiance.g, box.name);
            QVERIFY2(centre.g > 50.0 * wall.g, box.name);
        }

        // The key light's edge fades over several pixels instead of stepping: walking out
        // along its equator, values only fall, with a few between face and wall.
        const hdrgen::SoftBox &key = hdrgen::studioSoftBoxes[0];
        const int y = int((90.0 - key.elevationDeg) / 180.0 * image.height);
        const int x0 = int(key.azimuthDeg / 360.0 * image.width);
        int between = 0;
        double previous = image.at(x0, y).g;
        const double face = previous;
        for (int x = x0 + 1; x < x0 + image.width / 8; ++x) {
            const double v = image.at(x, y).g;
            QVERIFY(v <= previous * 1.01);
            if (v < 0.9 * face && v > 2.0 * hdrgen::studioWallHorizon)
                ++between;
            previous = v;
        }
        QVERIFY(previous < 2.0 * hdrgen::studioWallHorizon);
        QVERIFY2(between >= 4, qPrintable(QString::number(between)));
    }

    void skyHasSunWhereItWasPut()
    {
        const Decoded image = decode(environment("Sky 2k.hdr"));
        QVERIFY(image.width > 0);
        int bx = 0, by = 0;
        double brightest = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (luminance(image.at(x, y)) > brightest) {
                    brightest = luminance(image.at(x, y));
                    bx = x;
                    by = y;
                }
        const double sx = hdrgen::sunAzimuthDeg / 360.0 * image.width;
        const double sy = (90.0 - hdrgen::sunElevationDeg) / 180.0 * image.height;
        QVERIFY2(std::abs(bx + 0.5 - sx) <= 1.5 && std::abs(by + 0.5 - sy) <= 1.5,
                 qPrintable(QString("brightest at %1,%2, sun at %3,%4").arg(bx).arg(by).arg(sx).arg(sy)));
        // The sun is a region, not one hot pixel, and far brighter than any sky.
        const hdrgen::Rgb zenith = image.at(0, 0);
        QVERIFY(luminance(image.at(bx + 1, by)) > 1000.0 * luminance(zenith)
                || luminance(image.at(bx - 1, by)) > 1000.0 * luminance(zenith));
        // A clear sky is blue overhead.
        QVERIFY(zenith.b > zenith.r);
    }

    void skyAndGroundAreConsistent()
    {
        // The sky is scaled so that a white horizontal surface has luminance 1, and the
        // ground is such a surface of the given albedo.
        const Decoded image = decode(environment("Sky 2k.hdr"));
        QVERIFY(image.width > 0);
        const double dTheta = pi / image.height, dPhi = 2.0 * pi / image.width;
        hdrgen::Rgb e;
        for (int y = 0; y < image.height / 2; ++y) {
            const double theta = (y + 0.5) * dTheta;
            const double w = std::cos(theta) * std::sin(theta) * dTheta * dPhi;
            for (int x = 0; x < image.width; ++x) {
                const hdrgen::Rgb c = image.at(x, y);
                e.r += c.r * w;
                e.g += c.g * w;
                e.b += c.b * w;
            }
        }
        QVERIFY2(std::abs(luminance(e) / pi - 1.0) < 0.01, qPrintable(QString::number(luminance(e))));
        for (int y : {image.height / 2, image.height * 3 / 4, image.height - 1}) {
            const hdrgen::Rgb ground = image.at(y, y);
            QVERIFY(std::abs(ground.r - hdrgen::groundAlbedo * e.r / pi) < 0.01 * ground.r);
            QVERIFY(std::abs(ground.g - hdrgen::groundAlbedo * e.g / pi) < 0.01 * ground.g);
            QVERIFY(std::abs(ground.b - hdrgen::groundAlbedo * e.b / pi) < 0.01 * ground.b);
        }
        // Just above the horizon the sky is brighter than the ground below it.
        QVERIFY(luminance(image.at(0, image.height / 2 - 1)) > luminance(image.at(0, image.height / 2)));
    }

    void studioLightings_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("soft light") << 0;
        QTest::newRow("low key") << 1;
        QTest::newRow("material previews") << 2;
    }

    // Every box shines where it was put with its radiance, and a white diffuse surface facing
    // up (E / pi of the upper hemisphere) is lit well but does not clip.
    void studioLightings()
    {
        QFETCH(int, which);
        const hdrgen::Studio &studio = which == 0   ? hdrgen::softStudio
                                       : which == 1 ? hdrgen::lowKeyStudio
                                                    : hdrgen::previewStudio;
        const hdrgen::Image image = hdrgen::renderStudio(512, studio);
        QCOMPARE(image.width, 512);
        for (int i = 0; i < studio.boxCount; ++i) {
            const hdrgen::SoftBox &box = studio.boxes[i];
            const hdrgen::Rgb centre = at(image, box.azimuthDeg, box.elevationDeg);
            QVERIFY2(std::abs(centre.g - box.radiance.g) < 0.02 * box.radiance.g, box.name);
        }
        const double reflected = luminance(irradiance(image, {0, 1, 0})) / pi;
        QVERIFY2(reflected > 0.6 && reflected < 0.9, qPrintable(QString::number(reflected)));
        const hdrgen::Rgb floor = image.pixels.back();
        QVERIFY(std::abs(floor.g - studio.floorNadir) < 0.02 * studio.floorNadir);
    }

    // The CIE overcast sky: three times as bright at the zenith as at the horizon, the same
    // in every azimuth, scaled to a horizontal illuminance of pi; the ground reflects it.
    void overcastFollowsTheStandardSky()
    {
        const hdrgen::Image image = hdrgen::renderOvercast(512);
        const hdrgen::Rgb zenith = image.pixels.front();
        const hdrgen::Rgb horizon = image.pixels[size_t(image.height / 2 - 1) * image.width];
        QVERIFY2(std::abs(luminance(zenith) / luminance(horizon) - 3.0) < 0.05,
                 qPrintable(QString::number(luminance(zenith) / luminance(horizon))));
        QCOMPARE(image.pixels[size_t(image.width) * 10 + 7].g, image.pixels[size_t(image.width) * 10 + 300].g);
        const hdrgen::Rgb e = irradiance(image, {0, 1, 0});
        QVERIFY2(std::abs(luminance(e) / pi - 1.0) < 0.01, qPrintable(QString::number(luminance(e))));
        QVERIFY(zenith.b > zenith.r); // a cool daylight
        QVERIFY(std::abs(luminance(image.pixels.back()) - hdrgen::groundAlbedo) < 0.01 * hdrgen::groundAlbedo);
    }

    // The window and the ceiling panels shine where the room puts them; the wall facing the
    // window is lit less than the walls beside it.
    void interiorHasItsWindowAndLights()
    {
        const hdrgen::Image image = hdrgen::renderInterior(1024);
        const hdrgen::Interior &room = hdrgen::interior;
        // Through the window, off its mullion: the point (halfX, 0.4, 1.2) of the window wall.
        const double windowAz = std::atan2(1.2, room.halfX) * 180.0 / pi;
        const double windowEl = std::atan2(0.4, std::hypot(room.halfX, 1.2)) * 180.0 / pi;
        const hdrgen::Rgb window = at(image, windowAz, windowEl);
        QVERIFY2(std::abs(window.g - room.window.g) < 0.02 * room.window.g, qPrintable(QString::number(window.g)));
        // The middle of a ceiling panel, (0, ceilingY, panelZ).
        const hdrgen::Rgb panel = at(image, 90.0, std::atan2(room.ceilingY, room.panelZ) * 180.0 / pi);
        QVERIFY2(std::abs(panel.g - room.panel.g) < 0.02 * room.panel.g, qPrintable(QString::number(panel.g)));
        const hdrgen::Rgb far = at(image, 180.0, 10.0), side = at(image, 60.0, 10.0);
        QVERIFY(luminance(far) < luminance(side));
        QVERIFY(luminance(window) > 10.0 * luminance(side));
        // Lit from the side: a surface facing the window receives more than one facing away.
        QVERIFY(luminance(irradiance(image, {1, 0, 0})) > 2.0 * luminance(irradiance(image, {-1, 0, 0})));
    }

    void outputIsDeterministic()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath("a.hdr"), b = dir.filePath("b.hdr");
        QCOMPARE(runGenerator({"studio", "256", a}), 0);
        QCOMPARE(runGenerator({"studio", "256", b}), 0);
        QCOMPARE(readAll(a), readAll(b));
        QCOMPARE(readAll(a), readAll(environment("Studio 256.hdr")));
        QCOMPARE(runGenerator({"sky", "256", a}), 0);
        QCOMPARE(runGenerator({"sky", "256", b}), 0);
        QVERIFY(!readAll(a).isEmpty());
        QCOMPARE(readAll(a), readAll(b));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no output") << QStringList{"studio", "256"};
        QTest::newRow("unknown kind") << QStringList{"cube", "256", "@/out.hdr"};
        QTest::newRow("width not a number") << QStringList{"sky", "12abc", "@/out.hdr"};
        QTest::newRow("width not a multiple of 4") << QStringList{"sky", "250", "@/out.hdr"};
        QTest::newRow("width too small") << QStringList{"sky", "4", "@/out.hdr"};
        QTest::newRow("missing folder") << QStringList{"studio", "16", "@/none/out.hdr"};
    }
    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        args.replaceInStrings("@", dir.path());
        QByteArray errors;
        const int code = runGenerator(args, &errors);
        QVERIFY(code > 0);
        QVERIFY(!errors.isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHdrgen)
#include "test_hdrgen.moc"

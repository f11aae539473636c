// The generated HDR environments: file format, the light where it was put, physically
// consistent sky and ground, and output that does not change from run to run.
#include "hdrgen/Environments.h"

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

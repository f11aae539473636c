// What a scene material's thumbnail shows, checked against the light that reaches the preview
// sphere: a sky of radiance 1 over the upper hemisphere with a small bright cap at the zenith
// and black below, written by the test. A diffuse sphere must show albedo / pi times the
// irradiance at each normal through the real-time view's display curve, top side up; a glossy
// one the cap's white highlight above its red body.
#include "../scenemodel/scene_fixture.h"

#include "PRenderContext.h"
#include "project/PProjectMaterialModel.h"

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <orv/material.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int skyWidth = 128, skyHeight = 64;
constexpr int capRows = 2;          // the rows at the top that hold the cap
constexpr float capRadiance = 80.0f;

// Radiance of the sky texel in row y (row 0 looks straight up).
float skyRadiance(int y)
{
    if (y < capRows)
        return capRadiance;
    return y < skyHeight / 2 ? 1.0f : 0.0f;
}

// A flat Radiance RGBE file of the sky, rows top first.
bool writeSky(const QString &path)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", skyHeight, skyWidth);
    for (int y = 0; y < skyHeight; ++y) {
        const float v = skyRadiance(y);
        unsigned char rgbe[4] = {0, 0, 0, 0};
        if (v > 0.0f) {
            int e = 0;
            const float m = std::frexp(v, &e) * 256.0f;
            rgbe[0] = rgbe[1] = rgbe[2] = static_cast<unsigned char>(m);
            rgbe[3] = static_cast<unsigned char>(e + 128);
        }
        for (int x = 0; x < skyWidth; ++x)
            std::fwrite(rgbe, 1, 4, f);
    }
    return std::fclose(f) == 0;
}

// Irradiance of the sky on a surface with normal n, summed over its texels.
double irradiance(const double n[3])
{
    double e = 0.0;
    for (int y = 0; y < skyHeight; ++y) {
        const double t0 = M_PI * y / skyHeight, t1 = M_PI * (y + 1) / skyHeight;
        const double theta = 0.5 * (t0 + t1);
        const double solidAngle = (std::cos(t0) - std::cos(t1)) * 2.0 * M_PI / skyWidth;
        for (int x = 0; x < skyWidth; ++x) {
            const double phi = 2.0 * M_PI * (x + 0.5) / skyWidth;
            const double d[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            const double c = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
            if (c > 0.0)
                e += skyRadiance(y) * c * solidAngle;
        }
    }
    return e;
}

// The normal of the unit preview sphere seen through pixel (px, py) of a 128 × 128 thumbnail
// from the preview camera at (0, 0, -10) with a field of view of 13 degrees; false off the
// sphere. Only its height matters here: the sky is the same all around.
bool sphereNormal(double px, double py, double n[3])
{
    const double s = std::tan(6.5 * M_PI / 180.0);
    const double u = (px + 0.5 - 64.0) / 64.0 * s, v = (64.0 - py - 0.5) / 64.0 * s;
    double d[3] = {u, v, 1.0};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double &c : d)
        c /= l;
    const double o[3] = {0.0, 0.0, -10.0};
    const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
    const double disc = b * b - (100.0 - 1.0);
    if (disc < 0.0)
        return false;
    const double t = -b - std::sqrt(disc);
    for (int k = 0; k < 3; ++k)
        n[k] = o[k] + t * d[k];
    return true;
}

// Mean of one channel over a square of pixels.
double blockMean(const QImage &image, int cx, int cy, int half, int channel)
{
    double sum = 0.0;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += channel == 0 ? c.red() : channel == 1 ? c.green() : c.blue();
            ++n;
        }
    return sum / n;
}

} // namespace

class TestMaterialThumbnails : public QObject
{
    Q_OBJECT

    QTemporaryDir skyFolder;
    SceneFixture f;
    float brightness = 1.0f, gamma = 1.0f;

    int materialId(const char *name) const
    {
        orvMaterial *m = orv_material_find(f.scene(), name, ORV_MATERIALS_ALL);
        return m ? m->id : -1;
    }

    // The thumbnail the scene material model renders for that material.
    QImage thumbnail(const char *name)
    {
        const int id = materialId(name);
        if (id < 0)
            return {};
        PProjectMaterialModel model(f.hub);
        if (model.thumbnail(id))
            return {};
        if (!QTest::qWaitFor([&] { return !model.isRendering(); }, 60000 * PRISMEL_TEST_TIME_SCALE))
            return {};
        QPixmap *px = model.thumbnail(id);
        return px ? px->toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    }

    // The byte the real-time view shows for a linear radiance.
    double displayed(double radiance) const
    {
        const double v = std::pow(std::max(0.0, radiance * brightness), 1.0 / gamma) * 255.0;
        return std::min(v, 255.0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(skyFolder.isValid());
        QVERIFY(writeSky(skyFolder.filePath(QStringLiteral("thumbnail sky.hdr"))));
        orv_add_path(QFile::encodeName(skyFolder.path()).constData());
        QVERIFY(f.start("../project/thumbnail_light.bip"));
        QVERIFY(!f.log.containsPart("could not be loaded"));
        f.hub->renderContext->generalApi = f.api.get();
        orvRT_renderer *r = f.api->realtime_renderer();
        QVERIFY(r);
        brightness = r->brightness;
        gamma = r->gamma;
    }

    void cleanupTestCase()
    {
        f.hub->renderContext->generalApi = nullptr;
        f.stop();
    }

    void diffuse_sphere_shows_the_light_at_each_normal_data()
    {
        QTest::addColumn<QByteArray>("material");
        QTest::addColumn<double>("albedo");
        QTest::addColumn<int>("y");
        // Rows of the thumbnail's middle column: facing the sky, sideways, facing the ground.
        QTest::newRow("white, upper side") << QByteArray("White diffuse") << 0.8 << 38;
        QTest::newRow("white, middle") << QByteArray("White diffuse") << 0.8 << 64;
        QTest::newRow("white, lower side") << QByteArray("White diffuse") << 0.8 << 96;
        QTest::newRow("black, upper side") << QByteArray("Black diffuse") << 0.02 << 38;
        QTest::newRow("black, middle") << QByteArray("Black diffuse") << 0.02 << 64;
    }

    void diffuse_sphere_shows_the_light_at_each_normal()
    {
        QFETCH(QByteArray, material);
        QFETCH(double, albedo);
        QFETCH(int, y);
        const QImage image = thumbnail(material.constData());
        QCOMPARE(image.size(), QSize(128, 128));
        double n[3];
        QVERIFY(sphereNormal(64, y, n));
        const double expected = displayed(albedo / M_PI * irradiance(n));
        const int half = 4;
        for (int c = 0; c < 3; ++c) {
            const double seen = blockMean(image, 64, y, half, c);
            // Four samples a pixel leave some noise; 81 pixels average most of it away.
            QVERIFY2(std::abs(seen - expected) <= 0.08 * expected + 4.0,
                     qPrintable(QStringLiteral("channel %1: %2, light gives %3 (normal height %4)")
                                    .arg(c).arg(seen).arg(expected).arg(n[1])));
        }
        QCOMPARE(image.pixelColor(64, y).alpha(), 255);
        QCOMPARE(image.pixelColor(2, 2).alpha(), 0);
    }

    // One ray a pixel through a sky with a bright cap leaves speckle, not a shaded ball.
    void diffuse_sphere_is_smooth()
    {
        const QImage image = thumbnail("White diffuse");
        QCOMPARE(image.size(), QSize(128, 128));
        double sum = 0.0, squares = 0.0;
        int n = 0;
        for (int y = 56; y <= 72; ++y)
            for (int x = 56; x <= 72; ++x) {
                const double v = image.pixelColor(x, y).green();
                sum += v, squares += v * v, ++n;
            }
        const double mean = sum / n, spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
        QVERIFY2(spread < mean / 6.0, qPrintable(QStringLiteral("mean %1, spread %2").arg(mean).arg(spread)));
    }

    void glossy_sphere_shows_a_white_highlight_above_its_body()
    {
        const QImage image = thumbnail("Red gloss");
        QCOMPARE(image.size(), QSize(128, 128));
        // The brightest spot on the sphere, by the darkest channel of 3 × 3 means.
        int bestX = -1, bestY = -1;
        double best = -1.0;
        for (int y = 10; y < 118; ++y)
            for (int x = 10; x < 118; ++x) {
                double n[3];
                if (!sphereNormal(x, y, n) || n[2] > -0.2)
                    continue;
                const double least = std::min({blockMean(image, x, y, 1, 0), blockMean(image, x, y, 1, 1),
                                                blockMean(image, x, y, 1, 2)});
                if (least > best)
                    best = least, bestX = x, bestY = y;
            }
        // The cap mirrored by the coat: white, where the normal halves the way to the camera
        // and the way up.
        QVERIFY2(best >= 200.0, qPrintable(QStringLiteral("brightest %1 at %2,%3").arg(best).arg(bestX).arg(bestY)));
        double n[3];
        QVERIFY(sphereNormal(bestX, bestY, n));
        QVERIFY2(n[1] > 0.5 && n[1] < 0.85, qPrintable(QStringLiteral("highlight at normal height %1").arg(n[1])));
        // The body below it is red: the base colour lit by the sky, its green nearly nothing.
        const double bodyRed = blockMean(image, 64, 80, 4, 0), bodyGreen = blockMean(image, 64, 80, 4, 1);
        QVERIFY2(bodyRed > 3.0 * bodyGreen && bodyRed > 60.0 && bodyGreen < best / 3.0,
                 qPrintable(QStringLiteral("body %1/%2").arg(bodyRed).arg(bodyGreen)));
    }
};

QTEST_MAIN(TestMaterialThumbnails)
#include "test_material_thumbnails.moc"

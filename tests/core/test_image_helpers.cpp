// Resampling by the separable quadratic B-spline, letterbox copies, the display gamma table
// and the loaders of preview pictures (Qt readers, icons embedded in scene files, engine pixels,
// HDR files through a running render API).
#include "image_helpers.h"
#include "running_api.h"

#include <orv/codes.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

class TestImageHelpers : public QObject
{
    Q_OBJECT
private slots:
    void floatRow_data();
    void floatRow();
    void equalSizeHalvesAtTheBorder();
    void bytesClampedAt255();
    void rgbaKeepsChannelOrder();
    void rgbeDecoded();
    void letterboxCentres();
    void letterboxRefusesSmallerDestination();
    void gammaSetup();
    void gammaMap_data();
    void gammaMap();
    void floatPixmapIsMirrored();
    void enginePixels();
    void sceneIcon_data();
    void sceneIcon();
    void loadImageFile_data();
    void loadImageFile();
    void hdrThroughTheEngine();

private:
    QTemporaryDir temp;
};

// Rows repeat the same values, so an interior row (whose vertical weights sum to exactly one)
// shows the horizontal filter alone.
void TestImageHelpers::floatRow_data()
{
    QTest::addColumn<QVector<float>>("row");
    QTest::addColumn<int>("destinationWidth");
    QTest::addColumn<QVector<float>>("expected");
    QTest::newRow("doubling 1 0") << QVector<float>{1, 0} << 4 << QVector<float>{0.6875f, 0.28125f, 0.03125f, 0.0f};
    QTest::newRow("halving six ones") << QVector<float>(6, 1.0f) << 3 << QVector<float>{0.9375f, 1.0f, 0.6875f};
}

void TestImageHelpers::floatRow()
{
    QFETCH(QVector<float>, row);
    QFETCH(int, destinationWidth);
    QFETCH(QVector<float>, expected);
    const int width = int(row.size());
    const int height = 3;
    std::vector<float> source;
    for (int y = 0; y < height; ++y)
        for (float v : row)
            source.insert(source.end(), {v, v, v});
    std::vector<float> destination(std::size_t(destinationWidth) * height * 3, -1.0f);
    resampleFloatRgbImage(source.data(), destination.data(), width, height, destinationWidth, height);
    for (int x = 0; x < destinationWidth; ++x)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(destination[(std::size_t(1) * destinationWidth + x) * 3 + c], expected[x]);
}

void TestImageHelpers::equalSizeHalvesAtTheBorder()
{
    // 3 × 2, one channel value per pixel (all channels equal).
    const float values[2][3] = {{8, 4, 2}, {16, 32, 64}};
    std::vector<float> source;
    for (const auto &row : values)
        for (float v : row)
            source.insert(source.end(), {v, v, v});
    std::vector<float> destination(3 * 2 * 3);
    resampleFloatRgbImage(source.data(), destination.data(), 3, 2, 3, 2);
    const auto at = [&](int x, int y) { return destination[(std::size_t(y) * 3 + x) * 3]; };
    // Horizontally: half pixel j plus half pixel j + 1; the last column half the last pixel.
    // Vertically the same: row 0 mixes rows 0 and 1, row 1 (the last) halves row 1.
    QCOMPARE(at(0, 0), 0.5f * (0.5f * 8 + 0.5f * 4) + 0.5f * (0.5f * 16 + 0.5f * 32));
    QCOMPARE(at(2, 0), 0.5f * (0.5f * 2) + 0.5f * (0.5f * 64));
    QCOMPARE(at(1, 1), 0.5f * (0.5f * 32 + 0.5f * 64));
    QCOMPARE(at(2, 1), 0.25f * 64); // the last corner: a quarter
}

void TestImageHelpers::bytesClampedAt255()
{
    // 7 → 5 columns: the weights of column 2 sum to about 1.02, so white would exceed 255.
    std::vector<unsigned char> source(7 * 3 * 3, 255);
    std::vector<unsigned char> destination(5 * 3 * 3, 0);
    resampleRgbImage(source.data(), destination.data(), 7, 3, 5, 3);
    const unsigned char *middle = &destination[(1 * 5 + 2) * 3];
    QCOMPARE(int(middle[0]), 255);
    QCOMPARE(int(middle[1]), 255);
    QCOMPARE(int(middle[2]), 255);
    // A neighbour with a sum below one is truncated, not rounded: 255 · 0.984 = 250.9.
    QCOMPARE(int(destination[(1 * 5 + 1) * 3]), 250);
}

void TestImageHelpers::rgbaKeepsChannelOrder()
{
    std::vector<unsigned char> source;
    for (int p = 0; p < 9; ++p)
        source.insert(source.end(), {10, 20, 200, 255});
    std::vector<unsigned char> destination(9 * 4, 0);
    resampleRgbaImage(source.data(), destination.data(), 3, 3, 3, 3);
    // Pixel 0 of an equal-size copy mixes pixels 0 and 1 by halves in both axes: unchanged.
    const unsigned char *first = destination.data();
    QCOMPARE(int(first[0]), 10);
    QCOMPARE(int(first[1]), 20);
    QCOMPARE(int(first[2]), 200);
    QCOMPARE(int(first[3]), 255);
}

void TestImageHelpers::rgbeDecoded()
{
    // 3 × 3 of one pixel; the centre of an equal-size copy is that pixel exactly.
    std::vector<unsigned char> source;
    for (int p = 0; p < 9; ++p)
        source.insert(source.end(), {128, 64, 0, 129});
    std::vector<float> destination(9 * 3);
    resampleRgbeImage(source.data(), destination.data(), 3, 3, 3, 3);
    QCOMPARE(destination[4 * 3 + 0], 128.5f / 128.0f);
    QCOMPARE(destination[4 * 3 + 1], 64.5f / 128.0f);
    QCOMPARE(destination[4 * 3 + 2], 0.5f / 128.0f);

    // Exponent 0 is black whatever the mantissas.
    for (int p = 0; p < 9; ++p)
        source[std::size_t(p) * 4 + 3] = 0;
    resampleRgbeImage(source.data(), destination.data(), 3, 3, 3, 3);
    QCOMPARE(destination[4 * 3 + 0], 0.0f);
}

void TestImageHelpers::letterboxCentres()
{
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const unsigned char rgba[] = {1, 2, 3, 40, 4, 5, 6, 50, 7, 8, 9, 60, 10, 11, 12, 70};
    for (bool withAlpha : {false, true}) {
        std::vector<unsigned char> destination(4 * 3 * 4, 0xAB);
        const bool ok = withAlpha ? letterboxRgbaToRgba(rgba, destination.data(), 2, 2, 4, 3)
                                  : letterboxRgbToRgba(rgb, destination.data(), 2, 2, 4, 3);
        QVERIFY(ok);
        const auto pixel = [&](int x, int y) {
            const unsigned char *p = &destination[(std::size_t(y) * 4 + x) * 4];
            return QVector<int>{p[0], p[1], p[2], p[3]};
        };
        const QVector<int> zero{0, 0, 0, 0};
        // top 0, left 1: B, G, R, A
        QCOMPARE(pixel(1, 0), (QVector<int>{3, 2, 1, withAlpha ? 40 : 255}));
        QCOMPARE(pixel(2, 0), (QVector<int>{6, 5, 4, withAlpha ? 50 : 255}));
        QCOMPARE(pixel(1, 1), (QVector<int>{9, 8, 7, withAlpha ? 60 : 255}));
        QCOMPARE(pixel(2, 1), (QVector<int>{12, 11, 10, withAlpha ? 70 : 255}));
        for (int y = 0; y < 3; ++y) {
            QCOMPARE(pixel(0, y), zero);
            QCOMPARE(pixel(3, y), zero);
        }
        QCOMPARE(pixel(1, 2), zero);
        QCOMPARE(pixel(2, 2), zero);
    }
}

void TestImageHelpers::letterboxRefusesSmallerDestination()
{
    const unsigned char rgb[2 * 2 * 3] = {};
    std::vector<unsigned char> destination(1 * 4 * 4, 0xAB);
    QVERIFY(!letterboxRgbToRgba(rgb, destination.data(), 2, 2, 1, 4));
    QVERIFY(!letterboxRgbaToRgba(rgb, destination.data(), 2, 2, 4, 1));
    for (unsigned char b : destination)
        QCOMPARE(int(b), 0xAB);
}

void TestImageHelpers::gammaSetup()
{
    PGammaTable table(1.0f, 1.5f);
    QCOMPARE(table.scale, 511.0f);
    QCOMPARE(table.table[511], 255.0f);
    QCOMPARE(table.table[0], 0.0f);
    const float middle = table.table[256];
    QCOMPARE(middle, 255.0f * std::pow(256.0f * (1.0f / 511.0f), 1.0f / 1.5f));

    // A change below 1e-6 rebuilds nothing.
    table.setup(1.0000005f, 1.5f);
    QCOMPARE(table.exposure, 1.0f);

    table.setup(0.0f, 2.2f);
    QCOMPARE(table.exposure, 1e-5f);
    QCOMPARE(table.gamma, 2.2f);
    QCOMPARE(table.scale, 1e-5f * 511.0f);
    QVERIFY(table.table[256] != middle);

    // The shared instance starts at exposure 1 and gamma 1.5.
    QCOMPARE(displayGammaTable.exposure, 1.0f);
    QCOMPARE(displayGammaTable.gamma, 1.5f);
}

void TestImageHelpers::gammaMap_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("half, between entries 255 and 256") << 0.5f << 127;
    QTest::newRow("negative") << -1.0f << 0;
    QTest::newRow("zero") << 0.0f << 0;
    QTest::newRow("one") << 1.0f << 255;
    QTest::newRow("above one") << 7.0f << 255;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 255;
    QTest::newRow("small, interpolated") << 0.01f << 2; // position 5.11: 255 · 5.11 / 511 = 2.55
}

void TestImageHelpers::gammaMap()
{
    QFETCH(float, value);
    QFETCH(int, expected);
    PGammaTable table(1.0f, 1.0f);
    unsigned char r = 1, g = 1, b = 1;
    table.map(value, 0.0f, 2.0f, &r, &g, &b);
    QCOMPARE(int(r), expected);
    QCOMPARE(int(g), 0);
    QCOMPARE(int(b), 255);
}

void TestImageHelpers::floatPixmapIsMirrored()
{
    const float pixels[] = {1, 0, 0, 0, 0, 1}; // 1 × 2: red first, blue second
    const QImage image = floatRgbToPixmap(pixels, 1, 2).toImage();
    QCOMPARE(image.size(), QSize(1, 2));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(0, 1)), QColor(255, 0, 0));
    QCOMPARE(displayGammaTable.gamma, 1.0f);
}

void TestImageHelpers::enginePixels()
{
    // Four float channels: the fourth is dropped.
    const float rgba[] = {0, 1, 0, 0.25f, 0, 0, 0, 1};
    QImage image = engineImageToPixmap(rgba, 4, ORV_PIXEL_FLOAT, 1, 2).toImage();
    QCOMPARE(QColor(image.pixel(0, 1)), QColor(0, 255, 0));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(0, 0, 0));

    // RGBE (128, 0, 0) at exponent 136 decodes to red 128.5 and greens and blues of 0.5.
    std::vector<unsigned char> rgbe;
    for (int p = 0; p < 9; ++p)
        rgbe.insert(rgbe.end(), {128, 0, 0, 136});
    image = engineImageToPixmap(rgbe.data(), 4, ORV_PIXEL_RGBE, 3, 3).toImage();
    QCOMPARE(image.size(), QSize(3, 3));
    QCOMPARE(QColor(image.pixel(1, 1)), QColor(255, 127, 127));

    const unsigned char bytes[12] = {};
    QVERIFY(engineImageToPixmap(bytes, 3, ORV_PIXEL_BYTES, 2, 2).isNull());
    QVERIFY(engineImageToPixmap(rgba, 2, ORV_PIXEL_FLOAT, 1, 2).isNull());
}

void TestImageHelpers::sceneIcon_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("found");
    QTest::newRow("icon after the header") << "icon_scene.bip" << true;
    QTest::newRow("hex cut in the middle") << "broken_icon.bip" << false;
    QTest::newRow("after the first ten lines") << "late_icon.bip" << false;
    QTest::newRow("no such file") << "missing.bip" << false;
}

void TestImageHelpers::sceneIcon()
{
    QFETCH(QString, file);
    QFETCH(bool, found);
    const QPixmap icon = sceneFileIcon(QStringLiteral(PRISMEL_TEST_DATA "/images/") + file);
    QCOMPARE(!icon.isNull(), found);
    if (!found)
        return;
    const QImage image = icon.toImage();
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(1, 0)), QColor(0, 255, 0));
    QCOMPARE(QColor(image.pixel(0, 1)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(1, 1)), QColor(255, 255, 255));
}

void TestImageHelpers::loadImageFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");

    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    QFile iconScene(QStringLiteral(PRISMEL_TEST_DATA "/images/icon_scene.bip"));
    iconScene.open(QIODevice::ReadOnly);

    QTest::newRow("JPG in capitals") << "photo.JPG" << jpeg << QSize(3, 2);
    QTest::newRow("scene with icon") << "car.bip" << iconScene.readAll() << QSize(2, 2);
    QTest::newRow("scene without icon") << "plain.bip" << QByteArray("//---orvane:tvo:6---\n") << QSize();
    QTest::newRow("unreadable hdr") << "sky.hdr" << QByteArray("not an image") << QSize();
    QTest::newRow("unknown ending") << "notes.txt" << jpeg << QSize();
    QTest::newRow("broken png") << "broken.png" << QByteArray("\x89PNG\r\n") << QSize();
}

void TestImageHelpers::loadImageFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    const QString path = temp.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const QPixmap pixmap = ::loadImageFile(path, nullptr);
    QCOMPARE(pixmap.isNull(), !size.isValid());
    if (size.isValid())
        QCOMPARE(pixmap.size(), size);
    QVERIFY(::loadImageFile(temp.filePath(QStringLiteral("absent.png")), nullptr).isNull());
}

void TestImageHelpers::hdrThroughTheEngine()
{
    RunningApi api;
    QVERIFY2(api.start(), qPrintable(api.startupErrors.join('\n')));
    // Top row: red 1, red 1, grey 0.5, grey 0.5; bottom row: blue 1 (file rows top first).
    const QByteArray pixels = rgbePixels(2, 128, 0, 0, 129) + rgbePixels(2, 128, 128, 128, 128) +
                              rgbePixels(4, 0, 0, 128, 129);
    const QString path = temp.filePath(QStringLiteral("Small Sky.HDR"));
    QVERIFY(writeRadiancePicture(path, 4, 2, pixels));

    const QImage image = ::loadImageFile(path, api.hub).toImage();
    QCOMPARE(image.size(), QSize(4, 2));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(1, 0)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(0, 1)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(3, 1)), QColor(0, 0, 255));
    // Linear at exposure 1 and gamma 1: half of 255, give or take the RGBE rounding.
    for (int c : {qRed(image.pixel(2, 0)), qGreen(image.pixel(3, 0)), qBlue(image.pixel(2, 0))})
        QVERIFY2(c >= 127 && c <= 128, qPrintable(QString::number(c)));

    // A damaged file, and no render API at all, give nothing.
    const QString damaged = temp.filePath(QStringLiteral("damaged.exr"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("v/1\x01 not really");
    file.close();
    QVERIFY(::loadImageFile(damaged, api.hub).isNull());
    QVERIFY(::loadImageFile(path, nullptr).isNull());
}

QTEST_MAIN(TestImageHelpers)
#include "test_image_helpers.moc"

// Images and their files: every format round-trips a small generated image with rows in the
// engine's order, PNG and TIFF rewrite to the same bytes, damaged or lying files fail
// cleanly, and bilinear lookups wrap or clamp as asked.
#include <QtTest>

#include "image/image_io.h"

#include <orv/codes.h>

#include <zlib.h>

#include <cmath>
#include <memory>

namespace {

// Lets a unique_ptr free an image through the library's own destroy function, so an early return
// from a failing QVERIFY or QCOMPARE does not leak it.
struct ImageDeleter {
    void operator()(orvImage* i) const { orv_image_destroy(i); }
};
using ImagePtr = std::unique_ptr<orvImage, ImageDeleter>;

// A smooth colour ramp with a distinct bottom-left corner, so flips and channel swaps show.
QByteArray withoutTimeStamps(const QByteArray& bytes)
{
    // The digits that match are replaced by as many zeros, so the length stays the same. Latin-1
    // maps each byte to one character and back, which lets binary data pass through the QString
    // unchanged.
    static const QRegularExpression stamp(QStringLiteral("\\d{4}:\\d{2}:\\d{2} \\d{2}:\\d{2}:\\d{2}"));
    QString text = QString::fromLatin1(bytes);
    text.replace(stamp, QStringLiteral("0000:00:00 00:00:00"));
    return text.toLatin1();
}

ImagePtr pattern(int w, int h, int channels, int type)
{
    ImagePtr img(orv_image_create(w, h, channels, type));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                float v = c == 0 ? float(x) / (w - 1) : c == 1 ? float(y) / (h - 1) : c == 2 ? 0.25f : 0.5f + 0.5f * x / w;
                if (x == 0 && y == 0 && c == 2) v = 1.0f;
                if (type == ORV_PIXEL_FLOAT) {
                    // Alpha is left out of the scaling and stays within 0 to 1. Blue becomes
                    // 0.425, and 1.7 in the marked corner.
                    if (c < 3) v *= 1.7f;  // beyond 1: HDR formats must keep it
                    static_cast<float*>(img->pixels)[(y * w + x) * channels + c] = v;
                } else {
                    // For byte images v stays within 0 to 1, so the rounded product fits 0 to 255;
                    // for example 0.25 becomes 64.
                    static_cast<unsigned char*>(img->pixels)[(y * w + x) * channels + c] =
                        static_cast<unsigned char>(std::lround(v * 255));
                }
            }
    return img;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a caller that
// needs content has to check the size.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The QFile closes when it leaves scope, so the bytes are flushed before the caller passes the
// path to the image reader.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// One temporary folder serves the whole run and is removed with the object. Files written by the
// round-trip rows stay there, and the damage tests take their sources from them by name.
class TestImage : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void formats_round_trip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");        // of the image written
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("loadedType");
        QTest::addColumn<int>("loadedChannels");
        QTest::addColumn<double>("tolerance");  // largest error allowed (relative for floats)
        QTest::addColumn<bool>("sameBytes");    // write → read → write gives the same file

        QTest::newRow("png rgba") << "a.png" << ORV_PIXEL_BYTES << 4 << 0 << ORV_PIXEL_BYTES << 4 << 0.0 << true;
        // Rounding to 8 bits is off by at most 0.5 / 255, so 0.6 / 255 leaves a little room for
        // float error.
        QTest::newRow("png from float") << "b.png" << ORV_PIXEL_FLOAT << 3 << 0 << ORV_PIXEL_BYTES << 3 << 0.6 / 255 << true;
        // A byte k widens exactly to 16 bits as k * 257, since 255 * 257 = 65535, so only float
        // rounding is left to tolerate.
        QTest::newRow("png 16 bit") << "c.png" << ORV_PIXEL_BYTES << 3 << 16 << ORV_PIXEL_FLOAT << 3 << 1e-6 << true;
        QTest::newRow("jpeg") << "d.jpg" << ORV_PIXEL_BYTES << 3 << 0 << ORV_PIXEL_BYTES << 3 << 0.03 << false;  // chroma subsampling
        QTest::newRow("jpeg drops alpha") << "e.jpeg" << ORV_PIXEL_BYTES << 4 << 0 << ORV_PIXEL_BYTES << 3 << 0.03 << false;  // chroma subsampling
        QTest::newRow("tiff 8 bit") << "f.tif" << ORV_PIXEL_BYTES << 3 << 8 << ORV_PIXEL_BYTES << 3 << 0.0 << true;
        QTest::newRow("tiff float rgba") << "g.tiff" << ORV_PIXEL_FLOAT << 4 << 32 << ORV_PIXEL_FLOAT << 4 << 0.0 << true;
        QTest::newRow("exr float") << "h.exr" << ORV_PIXEL_FLOAT << 3 << 32 << ORV_PIXEL_FLOAT << 3 << 0.0 << false;
        // A half float has 11 significant bits, so its relative rounding error is at most 2^-11,
        // about 0.0005.
        QTest::newRow("exr half") << "i.exr" << ORV_PIXEL_FLOAT << 4 << 16 << ORV_PIXEL_FLOAT << 4 << 1e-3 << false;
        // RGBE shares one exponent per pixel, so a small channel beside a large one has coarse
        // steps. At x = 1, y = 6 green is 1.7 and the step is 1/128; red 0.1417 is 18.13 steps,
        // and keeping 18 of them is about 0.7 % off.
        QTest::newRow("hdr rgbe") << "j.hdr" << ORV_PIXEL_FLOAT << 3 << 0 << ORV_PIXEL_FLOAT << 3 << 0.01 << false;
    }
    void formats_round_trip()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, loadedType);
        QFETCH(int, loadedChannels);
        QFETCH(double, tolerance);
        QFETCH(bool, sameBytes);

        // Unequal sides expose swapped dimensions, and 13 * 3 = 39 bytes per row is no multiple of
        // four, so mistakes with row padding would show too.
        const int w = 13, h = 7;
        ImagePtr src = pattern(w, h, channels, type);
        const QByteArray path = file(name).toUtf8();
        QCOMPARE(orv_image_save(src.get(), path.constData(), bits), ORV_OK);
        // A successful save must leave no partly written file beside the target.
        QCOMPARE(QDir(m_dir.path()).entryList({name + ".part*"}, QDir::Files).size(), 0);

        orvImage* raw = nullptr;
        QCOMPARE(orv_image_read_file(path.constData(), &raw), ORV_OK);
        // The reader hands over ownership through the raw pointer, so it is wrapped before the
        // first check that could return early.
        ImagePtr back(raw);
        QCOMPARE(back->width, w);
        QCOMPARE(back->height, h);
        QCOMPARE(back->channels, loadedChannels);
        QCOMPARE(back->pixel_type, loadedType);
        QCOMPARE(QByteArray(back->name), path);

        // JPEG is lossy: judge it by the mean error, the rest by the worst.
        const bool lossy = name.endsWith(".jpg") || name.endsWith(".jpeg");
        double worst = 0.0, total = 0.0;
        int count = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float a[4], b[4];
                orv_image_texel(src.get(), x, y, a);
                orv_image_texel(back.get(), x, y, b);
                // Only channels present on both sides are compared; for the JPEG written from four
                // channels that leaves red, green and blue.
                for (int c = 0; c < std::min(channels, loadedChannels); ++c) {
                    double err = std::fabs(a[c] - b[c]);
                    // Float to float is judged relative to the source value. The floor of 0.001
                    // keeps the zeros at the start of the ramps from dividing by zero.
                    if (type == ORV_PIXEL_FLOAT && loadedType == ORV_PIXEL_FLOAT) err /= std::max(1e-3f, std::fabs(a[c]));
                    // Byte formats cannot hold values above 1, so the source is clamped first: 1.7
                    // is expected back as 1.0.
                    if (type == ORV_PIXEL_FLOAT && loadedType == ORV_PIXEL_BYTES) err = std::fabs(std::min(a[c], 1.0f) - b[c]);
                    worst = std::max(worst, err);
                    total += err;
                    ++count;
                }
            }
        if (lossy) worst = total / count;
        // The extra 1e-7 keeps rows with a tolerance of zero from failing on float rounding in the
        // texel lookup.
        QVERIFY2(worst <= tolerance + 1e-7, qPrintable(QString("error %1").arg(worst)));
        // The marked corner is the bottom-left one: rows were not flipped on the way.
        float corner[4];
        orv_image_texel(back.get(), 0, 0, corner);
        // Blue is at least 1.0 in this corner and at most 0.425 elsewhere, so 0.9 tells them
        // apart. JPEG is left out because its compression can smear a single bright texel into its
        // neighbours.
        if (!lossy) QVERIFY(corner[2] > 0.9f);

        if (sameBytes) {
            const QByteArray again = file("again-" + name).toUtf8();
            // The second save starts from the loaded image, not from the source, so it also shows
            // that loading kept what the writer needs. The prefix in the name preserves the first
            // file for the comparison.
            QCOMPARE(orv_image_save(back.get(), again.constData(), bits), ORV_OK);
            // TIFF files carry the time they were written: two saves a second apart differ there.
            QCOMPARE(withoutTimeStamps(readAll(again)), withoutTimeStamps(readAll(path)));
        }
    }

    void damaged_files_fail_cleanly_data()
    {
        QTest::addColumn<QString>("source");  // a good file to damage
        QTest::addColumn<QString>("damage");
        QTest::newRow("png cut in half") << "a.png" << "half";
        QTest::newRow("png header only") << "a.png" << "header";
        QTest::newRow("jpeg cut in half") << "d.jpg" << "half";
        QTest::newRow("exr cut in half") << "h.exr" << "half";
        QTest::newRow("tiff cut in half") << "g.tiff" << "half";
        QTest::newRow("hdr cut in half") << "j.hdr" << "half";
        QTest::newRow("png scrambled body") << "a.png" << "scramble";
        QTest::newRow("png claiming 1e5 x 1e5") << "a.png" << "huge";
        QTest::newRow("empty file") << "a.png" << "empty";
        QTest::newRow("text named png") << "a.png" << "text";
    }
    void damaged_files_fail_cleanly()
    {
        QFETCH(QString, source);
        QFETCH(QString, damage);
        // The round-trip rows wrote the sources; make them again if run alone.
        if (!QFile::exists(file(source))) {
            ImagePtr img = pattern(13, 7, source.endsWith("png") ? 4 : 3,
                                   source.endsWith("jpg") || source.endsWith("png") ? ORV_PIXEL_BYTES : ORV_PIXEL_FLOAT);
            QCOMPARE(orv_image_save(img.get(), file(source).toUtf8().constData(),
                                    source.endsWith("tiff") || source.endsWith("exr") ? 32 : 0), ORV_OK);
        }
        QByteArray bytes = readAll(file(source));
        // The edits below use fixed offsets up to byte 40, so the source must be longer than that.
        // This also catches a source that could not be read.
        QVERIFY(bytes.size() > 64);
        if (damage == "half") {
            bytes.truncate(bytes.size() / 2);
        } else if (damage == "header") {
            // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13 and
            // checksum 4.
            bytes.truncate(33);  // signature and IHDR, no image data
        } else if (damage == "scramble") {
            // The signature, the IHDR and the closing 12-byte IEND chunk stay intact, so the
            // damage lies between them. The XOR changes each byte it touches.
            for (int i = 40; i < bytes.size() - 12; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
        } else if (damage == "huge") {
            // A valid IHDR (correct CRC) that declares 100000 × 100000 pixels.
            const unsigned int side = 100000;
            // Width is at offset 16 and height at 20, both big-endian; 100000 is written as 00 01
            // 86 a0.
            for (int off : {16, 20})
                for (int k = 0; k < 4; ++k) bytes[off + k] = char((side >> (24 - 8 * k)) & 0xff);
            // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12,
            // and is stored at offset 29. With a stale one the file could be refused for its
            // checksum before the size is looked at.
            const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.constData() + 12), 17);
            for (int k = 0; k < 4; ++k) bytes[29 + k] = char((crc >> (24 - 8 * k)) & 0xff);
        } else if (damage == "empty") {
            bytes.clear();
        } else {
            bytes = "this is not an image, only a few words of text\n";
        }
        // Naming the file after the row keeps the damaged copies apart and the good source intact
        // for later rows, while the suffix of the source format is kept.
        const QString target = file("damaged-" + QString(QTest::currentDataTag()).replace(' ', '_') + "." +
                                    QFileInfo(source).suffix());
        writeAll(target, bytes);
        // The pointer starts as a junk value that is not null, so the last check passes only if
        // the reader itself clears it on failure.
        orvImage* out = reinterpret_cast<orvImage*>(8);
        const int rc = orv_image_read_file(target.toUtf8().constData(), &out);
        QVERIFY2(rc != ORV_OK, qPrintable(QString("rc %1").arg(rc)));
        QVERIFY(out == nullptr);
    }

    void missing_file_is_not_found()
    {
        orvImage* out = nullptr;
        // A missing file has an error code of its own, whereas the damaged ones above may return
        // any code but success.
        QCOMPARE(orv_image_read_file(file("nothing-here.png").toUtf8().constData(), &out), ORV_ERR_NOT_FOUND);
        QVERIFY(!out);
    }

    void save_refuses_what_it_cannot_write()
    {
        ImagePtr img(orv_image_create_rgb_float(4, 4));
        // The suffix picks the format, and an unknown one is refused. JPEG has no 32-bit form, and
        // that refusal must come without creating the file.
        QCOMPARE(orv_image_save(img.get(), file("x.bmpx").toUtf8().constData(), 0), ORV_ERR_UNSUPPORTED);
        QCOMPARE(orv_image_save(img.get(), file("x.jpg").toUtf8().constData(), 32), ORV_ERR_UNSUPPORTED);
        QVERIFY(orv_image_save(img.get(), file("no/such/folder/x.png").toUtf8().constData(), 0) != ORV_OK);
        QVERIFY(!QFile::exists(file("x.jpg")));
        // A failed save leaves the old file untouched.
        const QByteArray keep = file("keep.png").toUtf8();
        QCOMPARE(orv_image_save(img.get(), keep.constData(), 0), ORV_OK);
        const QByteArray before = readAll(keep);
        // The path already holds a good PNG, so the refusal has to happen without truncating or
        // replacing it.
        QCOMPARE(orv_image_save(img.get(), keep.constData(), 32), ORV_ERR_UNSUPPORTED);
        QCOMPARE(readAll(keep), before);
        QVERIFY(orv_image_create(0, 4, 3, ORV_PIXEL_FLOAT) == nullptr);
        QVERIFY(orv_image_create(4, 4, 2, ORV_PIXEL_FLOAT) == nullptr);
        // 2^20 * 2^20 is 2^40 pixels, or 12 TiB at 12 bytes each. In 32-bit arithmetic the pixel
        // count would wrap to 0 and look harmless.
        QVERIFY(orv_image_create(1 << 20, 1 << 20, 3, ORV_PIXEL_FLOAT) == nullptr);
    }

    void float_image_is_created_empty()
    {
        ImagePtr img(orv_image_create_rgb_float(5, 3));
        QVERIFY(img);
        QCOMPARE(img->channels, 3);
        QCOMPARE(img->pixel_type, ORV_PIXEL_FLOAT);
        QCOMPARE(img->pixel_buffer(), img->pixels);
        const float* p = static_cast<const float*>(img->pixels);
        // 5 * 3 texels with 3 channels make 45 floats, and each must start at zero.
        for (int i = 0; i < 5 * 3 * 3; ++i) QCOMPARE(p[i], 0.0f);
        QCOMPARE(img->changed(ORV_IMAGE_PIXELS_CHANGED), ORV_OK);
    }

    void bilinear_lookup_data()
    {
        QTest::addColumn<float>("u");
        QTest::addColumn<float>("v");
        QTest::addColumn<int>("wrap");
        QTest::addColumn<float>("red");
        // 2 × 2 red values: bottom row 0, 1; top row 2, 3.
        QTest::newRow("bottom-left centre") << 0.25f << 0.25f << int(ORV_WRAP_REPEAT) << 0.0f;
        QTest::newRow("top-right centre") << 0.75f << 0.75f << int(ORV_WRAP_REPEAT) << 3.0f;
        // Texel centres lie at 0.25 and 0.75, so the middle weighs the four texels equally: (0 + 1
        // + 2 + 3) / 4 = 1.5.
        QTest::newRow("middle") << 0.5f << 0.5f << int(ORV_WRAP_REPEAT) << 1.5f;
        // u = 0 lies halfway between column 0 and the column to its left. Repeating takes column 1
        // there, giving (1 + 0) / 2 = 0.5; clamping takes column 0 again and gives 0.
        QTest::newRow("left edge repeats") << 0.0f << 0.25f << int(ORV_WRAP_REPEAT) << 0.5f;
        QTest::newRow("left edge clamps") << 0.0f << 0.25f << int(ORV_WRAP_CLAMP) << 0.0f;
        QTest::newRow("far right clamps") << 1e6f << 0.25f << int(ORV_WRAP_CLAMP) << 1.0f;
        // 4096.75 is exact in a float, so dropping the whole turns leaves exactly 0.75, the centre
        // of the right column. In the next row -0.25 wraps to the same place.
        QTest::newRow("far away repeats") << 4096.75f << 0.25f << int(ORV_WRAP_REPEAT) << 1.0f;
        QTest::newRow("negative repeats") << -0.25f << 0.75f << int(ORV_WRAP_REPEAT) << 3.0f;
    }
    void bilinear_lookup()
    {
        QFETCH(float, u);
        QFETCH(float, v);
        QFETCH(int, wrap);
        QFETCH(float, red);
        ImagePtr img(orv_image_create_rgb_float(2, 2));
        float* p = static_cast<float*>(img->pixels);
        // Rows are stored bottom first, so index i is y * 2 + x and its red value is i. Green and
        // blue keep the zeros they were created with.
        for (int i = 0; i < 4; ++i) p[i * 3] = float(i);
        float out[4];
        orv_image_lookup_bilinear(img.get(), u, v, wrap, wrap, out);
        QVERIFY2(std::fabs(out[0] - red) < 1e-4f, qPrintable(QString::number(out[0])));
        // The image has three channels, so the lookup has to supply an opaque alpha.
        QCOMPARE(out[3], 1.0f);
    }
};

QTEST_APPLESS_MAIN(TestImage)
#include "test_image.moc"

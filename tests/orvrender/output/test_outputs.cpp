// The output stage and the engine's file drivers: every driver writes a file of the image's
// size holding exactly the constant (and a marked pixel) it was fed through blocks; an EXR
// with several channel types holds them as layers; pass files, tiles to files, bloom,
// stopped renders, frames of an animation, bad paths, driver parameters and the pass
// pixel buffer.
#include <QtTest>

#include "engine_fixture.h"
#include "output/bloom.h"
#include "output/channels.h"
#include "output/output_stage.h"

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

// Holds one image read back from disk, interleaved by pixel, with row 0 first as the reader
// delivers it. Both accessors index without a bounds check, and bytes stays empty for float files,
// so byteAt is only valid when byteFile is true.
struct FileImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::string> names;
    std::vector<float> floats;          // as stored for float files, bytes / 255 otherwise
    std::vector<unsigned char> bytes;   // 8-bit files only
    bool byteFile = false;
    // With 37 × 3 channels per row, channel 1 of pixel (5, 2) sits at (2 * 37 + 5) * 3 + 1 = 238.
    // The cast to size_t comes first so the product is not computed in int.
    float at(int x, int y, int c) const { return floats[(std::size_t(y) * width + x) * channels + c]; }
    int byteAt(int x, int y, int c) const { return bytes[(std::size_t(y) * width + x) * channels + c]; }
};

bool readFile(const QString& path, FileImage* out)
{
    // Straight alpha as stored: no premultiplying on the way in.
    OIIO::ImageSpec config;
    // Without this hint a colour of 0.25 stored beside an alpha of 0.6 would come back as 0.15,
    // and the comparisons with the fed values would fail for files with straight alpha.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.toStdString(), &config);
    if (!in) return false;
    const OIIO::ImageSpec& s = in->spec();
    out->width = s.width;
    out->height = s.height;
    out->channels = s.nchannels;
    out->names = s.channelnames;
    // Only 8-bit files take the integer path; a file of another sample type is converted to float
    // by the reader.
    out->byteFile = s.format == OIIO::TypeDesc::UINT8;
    const std::size_t n = std::size_t(s.width) * s.height * s.nchannels;
    out->floats.resize(n);
    bool ok;
    // The raw bytes are kept so tests can compare whole levels; the floats are derived from them,
    // which lets at() serve both kinds of file.
    if (out->byteFile) {
        out->bytes.resize(n);
        ok = in->read_image(0, 0, 0, s.nchannels, OIIO::TypeDesc::UINT8, out->bytes.data());
        for (std::size_t i = 0; i < n; ++i) out->floats[i] = out->bytes[i] / 255.0f;
    } else {
        ok = in->read_image(0, 0, 0, s.nchannels, OIIO::TypeDesc::FLOAT, out->floats.data());
    }
    in->close();
    return ok;
}

// Puts the scene into a known state before outputs are initialised. The options are changed in
// place through the pointer, and each region entry becomes -1; with that setting the tests expect
// files of the full w × h.
void setImage(orvScene* scene, int w, int h, float gamma = 1.0f)
{
    orvOptions* o = orv_options_get(scene);
    o->width = w;
    o->height = h;
    o->gamma = gamma;
    o->block_size = 16;
    for (int& r : o->region) r = -1;
}

// Feeds the whole image in 8 × 8 blocks (the last ones cut), every sample from fill(x, y, out).
template <class F>
void feed(orvScene* scene, F&& fill)
{
    // The stride depends on the channels all outputs ask for together, so callers run
    // orv_output_init first and feed reads the settled value once. The fill callback has to write
    // that many floats per pixel.
    const orvOptions* o = orv_options_get(scene);
    const int stride = o->sample_stride;
    for (int by = 0; by < o->height; by += 8)
        for (int bx = 0; bx < o->width; bx += 8) {
            // A 37 × 23 image ends in blocks 5 wide (37 - 32) and 7 high (23 - 16), so the partial
            // blocks at the right and bottom edges are exercised too.
            const int w = std::min(8, o->width - bx), h = std::min(8, o->height - by);
            orvImage_block* b = orv_image_block_alloc(w, h, stride);
            // A failing QTest macro returns from feed alone: the failure is recorded, but the
            // calling test goes on with its next line.
            QVERIFY(b);
            // The start of the samples must be a multiple of 64 bytes, for cut blocks as well as
            // full ones.
            QCOMPARE(reinterpret_cast<std::uintptr_t>(b->samples) % 64, std::uintptr_t(0));
            b->x = bx;
            b->y = by;
            // Rows are packed by the block's own width, not by 8: in a block 5 wide with stride 3,
            // pixel (2, 1) starts at float (1 * 5 + 2) * 3 = 21.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) fill(bx + x, by + y, b->samples + (std::size_t(y) * w + x) * stride);
            QCOMPARE(orv_output_block(scene, b), 0);
            // The block still belongs to the caller after it was handed over, so a driver has to
            // be finished with the samples or have its own copy by the time orv_output_block
            // returns.
            orv_image_block_free(b);
        }
}

// Lists plain files only, so a subfolder made by a test does not show up in the result.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

}  // namespace

// All tests and data rows share one temporary folder, removed together with the object. Files of
// earlier tests are still there when later ones run, so each row needs a name of its own; a reused
// name could let an old file pass for a new one.
class TestOutputs : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Rows pair a driver with the channels asked for and the channels and sample type the file
    // must end up with. The two differ for JPEG, which drops the alpha of rgba.
    void fileDriverWritesTheImage_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("file");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<int>("fileChannels");
        QTest::addColumn<bool>("floatFile");
        QTest::newRow("jpeg") << "jpeg" << "rgb" << "a.jpg" << 1.0f << 3 << false;
        QTest::newRow("jpeg of rgba keeps the colour") << "jpeg" << "rgba" << "b.jpg" << 1.0f << 3 << false;
        QTest::newRow("tiff8") << "tiff8" << "rgb" << "c.tif" << 1.0f << 3 << false;
        QTest::newRow("tiff8 rgba, gamma 2.2") << "tiff8" << "rgba" << "d.tif" << 2.2f << 4 << false;
        // Gamma 2.2 is set here on purpose: a float file has to hold the linear values regardless.
        QTest::newRow("tiff 32-bit") << "tiff" << "rgb" << "e.tif" << 2.2f << 3 << true;
        QTest::newRow("tiff 32-bit rgba") << "tiff" << "rgba" << "f.tif" << 1.0f << 4 << true;
        QTest::newRow("exr") << "exr" << "rgb" << "g.exr" << 1.0f << 3 << true;
        QTest::newRow("exr rgba") << "exr" << "rgba" << "h.exr" << 1.0f << 4 << true;
        QTest::newRow("png") << "png" << "rgb" << "i.png" << 1.0f << 3 << false;
        QTest::newRow("png rgba, gamma 2.2") << "png" << "rgba" << "j.png" << 2.2f << 4 << false;
        // The file must appear under exactly the name "k": the format comes from the driver's
        // name, and no extension is appended.
        QTest::newRow("png name without its extension") << "png" << "rgb" << "k" << 1.0f << 3 << false;
    }
    void fileDriverWritesTheImage()
    {
        QFETCH(QString, driver);
        QFETCH(QString, channels);
        QFETCH(QString, file);
        QFETCH(float, gamma);
        QFETCH(int, fileChannels);
        QFETCH(bool, floatFile);
        EngineScene e;
        // Neither 37 nor 23 is a multiple of the 8-pixel feed blocks, and they differ, so swapped
        // dimensions or lost edge blocks would be noticed.
        setImage(e.scene, 37, 23, gamma);
        const QString target = path(file);
        // The order matters throughout these tests: outputs are added, then initialised, fed,
        // saved and closed, and the file is read back only after that.
        QCOMPARE(orv_output_add(e.scene, target.toUtf8().constData(), driver.toLatin1().constData(),
                                channels.toLatin1().constData()), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        const bool jpeg = driver == "jpeg";
        // JPEG is lossy: a flat grey without a marker survives it to within one level.
        const float base[4] = {jpeg ? 0.5f : 0.25f, 0.5f, jpeg ? 0.5f : 0.75f, 0.6f};
        // The marker has different red, green and blue values, so swapped channels show. Its place
        // is off centre: an image flipped vertically would have it in row 20 instead of 2.
        const float mark[4] = {1.0f, 0.0f, 0.125f, 1.0f};
        const int mx = 5, my = 2;  // y counts down from the top row
        feed(e.scene, [&](int x, int y, float* s) {
            const float* v = (!jpeg && x == mx && y == my) ? mark : base;
            // Both arrays hold four values, so this fill only suits outputs that need at most rgb
            // and alpha.
            for (int c = 0; c < orv_options_get(e.scene)->sample_stride; ++c) s[c] = v[c];
        });
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QCOMPARE(orv_output_exit(e.scene), 0);

        FileImage img;
        QVERIFY2(readFile(target, &img), qPrintable(target));
        QCOMPARE(img.width, 37);
        QCOMPARE(img.height, 23);
        QCOMPARE(img.channels, fileChannels);
        QCOMPARE(img.byteFile, !floatFile);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                for (int c = 0; c < fileChannels; ++c) {
                    const float v = (!jpeg && x == mx && y == my) ? mark[c] : base[c];
                    if (floatFile) {
                        // QCOMPARE on floats allows a tiny relative difference, so this is a check
                        // to about five digits rather than bit for bit.
                        QCOMPARE(img.at(x, y, c), v);  // floats are written as they are
                    } else {
                        // At gamma 2.2 a value of 0.25 becomes about 0.5325 and is stored as 136,
                        // while at gamma 1 it is 63.75, rounded to 64. An alpha of 0.6 is 153 in
                        // both cases.
                        const float g = c < 3 ? std::pow(v, 1.0f / gamma) : v;  // alpha is never gamma'd
                        const int want = int(std::lround(g * 255.0f));
                        const int got = img.byteAt(x, y, c);
                        if (jpeg) QVERIFY2(std::abs(got - want) <= 1, qPrintable(QString("%1 vs %2").arg(got).arg(want)));
                        else QCOMPARE(got, want);
                    }
                }
        // Files with ".part-" in their name must be gone once the output is closed. The whole
        // shared folder is searched, so leftovers of earlier rows would be caught here as well.
        QCOMPARE(filesIn(m_dir.path()).filter(".part-").size(), 0);
    }

    // Four outputs with different channel sets share one sample layout, and each must pick its own
    // slice from the same blocks: one file takes everything, the others a single pass.
    void exrHoldsPassesAsLayers()
    {
        EngineScene e;
        setImage(e.scene, 20, 10, 2.2f);
        const QString layered = path("layers.exr"), depth = path("pass_depth.exr"),
                      normals = path("pass_normals.exr"), clown = path("pass_clown.png");
        QCOMPARE(orv_output_add(e.scene, layered.toUtf8().constData(), "exr", "rgba+z+n+f1-3"), 0);
        QCOMPARE(orv_output_add(e.scene, depth.toUtf8().constData(), "exr", "z"), 0);
        QCOMPARE(orv_output_add(e.scene, normals.toUtf8().constData(), "exr", "n"), 0);
        QCOMPARE(orv_output_add(e.scene, clown.toUtf8().constData(), "png", "f1-3"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        // What the samplers are told: rgb, alpha, depth, normal, three pixel-buffer channels.
        const orvOptions* o = orv_options_get(e.scene);
        // 3 for rgb, 1 alpha, 1 depth, 3 normal and 3 pixel-buffer channels make 11. Depth, normal
        // and f1-3 are asked for twice but take up room only once.
        QCOMPARE(o->sample_stride, 11);
        QCOMPARE(o->channel_count, 11);
        QCOMPARE(o->floats_per_pixel, 11);
        QCOMPARE(o->channel_layout, ORV_CHANNELS_ALPHA | ORV_CHANNELS_DEPTH | ORV_CHANNELS_NORMAL);
        QCOMPARE(o->output_mask, 1 | 2 | 4 | 8 | 256);
        const float sample[11] = {0.1f, 0.2f, 0.3f, 0.4f, 12.5f, 0.0f, 0.6f, 0.8f, 0.2f, 0.6f, 1.0f};
        // The copy writes all 11 floats of a pixel, which is why the stride is checked beforehand:
        // a failed check ends the test before a smaller block could be overrun.
        feed(e.scene, [&](int x, int, float* s) {
            std::memcpy(s, sample, sizeof sample);
            s[4] = 12.5f + x;  // depth grows to the right
        });
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);

        FileImage img;
        QVERIFY(readFile(layered, &img));
        const std::vector<std::string> names = {"R", "G", "B", "A", "Z", "N.X", "N.Y", "N.Z",
                                                "f1-3.R", "f1-3.G", "f1-3.B"};
        QCOMPARE(img.channels, 11);
        std::vector<std::string> got = img.names;
        // The names are checked as a set, since the order of channels in the file is not what
        // matters here.
        for (const std::string& n : names) QVERIFY2(std::find(got.begin(), got.end(), n) != got.end(), n.c_str());
        for (int c = 0; c < 11; ++c) {
            // Looks up where the file's channel belongs in names, which runs in the order of
            // sample. N.Y is index 6, so 0.6 is expected. The checks above guarantee a hit: 11
            // channels and all 11 different names present.
            const auto at = std::find(names.begin(), names.end(), got[c]) - names.begin();
            // Index 4 is the depth, the one value that changes with x: at x = 7 it is 12.5 + 7 =
            // 19.5.
            const float want = at == 4 ? 12.5f + 7 : sample[at];
            QCOMPARE(img.at(7, 3, c), want);
        }
        FileImage z;
        QVERIFY(readFile(depth, &z));
        QCOMPARE(z.channels, 1);
        QCOMPARE(z.names.front(), std::string("Z"));
        // The bottom right pixel lies in a block cut on both sides (4 × 2), and its depth is 31.5.
        QCOMPARE(z.at(19, 9, 0), 12.5f + 19);
        FileImage n;
        QVERIFY(readFile(normals, &n));
        QCOMPARE(n.channels, 3);
        QCOMPARE(n.at(0, 0, 1), 0.6f);
        QCOMPARE(n.at(0, 0, 2), 0.8f);
        // Object colours are identities: no gamma on them, whatever the image's gamma.
        FileImage k;
        QVERIFY(readFile(clown, &k));
        QCOMPARE(k.channels, 3);
        // 0.2, 0.6 and 1.0 times 255 give 51, 153 and 255. With gamma 2.2 applied, the first would
        // have been 123.
        QCOMPARE(k.byteAt(3, 3, 0), 51);
        QCOMPARE(k.byteAt(3, 3, 1), 153);
        QCOMPARE(k.byteAt(3, 3, 2), 255);
    }

    // Runs the threaded route: eight workers fetch tiles, fill them and hand them back, while this
    // thread collects the results into the outputs.
    void tilesReachTheFiles()
    {
        EngineScene e;
        setImage(e.scene, 100, 60);
        const QString file = path("tiles.exr");
        QCOMPARE(orv_output_add(e.scene, file.toUtf8().constData(), "exr", "rgb+z"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_image_tiles_init(e.scene, 0, false, 0, 0), 0);
        const int floats = orv_options_get(e.scene)->floats_per_pixel;
        // rgb plus depth; the worker body writes exactly these four floats per pixel.
        QCOMPARE(floats, 4);
        // The arguments live on this stack frame and the workers hold pointers into them, so the
        // threads have to be joined before the function returns.
        struct Arg { orvScene* scene; int index; int floats; } args[8];
        std::uint64_t handles[8];
        // The lambda captures nothing, as it must convert to a plain function pointer; everything
        // a worker needs comes in through Arg.
        auto body = [](void* p) -> int {
            auto* a = static_cast<Arg*>(p);
            orv_scene_thread_init(a->scene, a->index);
            // A null tile means there is no more work and ends the worker.
            while (orvImage_tile* t = orv_image_tiles_get(a->scene)) {
                // The fetched tile only describes the work. The result goes into a new element
                // with the header followed by the pixels: for 16 × 16 pixels of 4 floats that is
                // 4096 bytes after the header.
                auto* el = static_cast<orvImage_tile*>(
                    orv_malloc2(ORV_TILE_HEADER_SIZE + sizeof(float) * t->w * t->h * a->floats, 4));
                // Copying the header carries the tile's position and size over; without them the
                // result could not be placed in the image.
                std::memcpy(el, t, ORV_TILE_HEADER_SIZE);
                el->thread = a->index;
                for (int y = 0; y < t->h; ++y)
                    for (int x = 0; x < t->w; ++x) {
                        float* s = el->pixels() + (y * t->w + x) * a->floats;
                        s[0] = 0.5f; s[1] = 0.25f; s[2] = 0.125f;
                        // Each pixel gets a different number, so a misplaced tile cannot go
                        // unnoticed. The largest, 99 + 59000 = 59099, is still exact in a float.
                        s[3] = float(t->x + x) + 1000.0f * float(t->y + y);  // depth names the pixel
                    }
                // The element is handed over here, and the worker neither touches nor frees it
                // afterwards.
                orv_image_tiles_put(a->scene, el);
            }
            orv_scene_thread_exit(a->scene, a->index);
            return 0;
        };
        for (int i = 0; i < 8; ++i) {
            args[i] = {e.scene, i, floats};
            orv_scene_thread_init(e.scene, i);
            QCOMPARE(orv_thread_start(body, &args[i], &handles[i], 0), 0);
            orv_scene_thread_exit(e.scene, i);
        }
        // Collecting runs while the workers are still producing. They are joined next, and only
        // then are the tiles torn down, because a running worker still uses them.
        QCOMPARE(orv_image_tiles_collect(e.scene), 0);
        for (auto h : handles) orv_thread_join(h);
        orv_image_tiles_exit(e.scene);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);
        FileImage img;
        QVERIFY(readFile(file, &img));
        QCOMPARE(img.width, 100);
        QCOMPARE(img.height, 60);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x) {
                QCOMPARE(img.at(x, y, 0), 0.5f);
                QCOMPARE(img.at(x, y, 3), float(x) + 1000.0f * float(y));
            }
    }

    // Targets are relative to a fresh folder that holds a file "plain" and a subfolder "folder";
    // each row makes opening the image impossible in a different way.
    void badPathFailsWithoutFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << "nowhere/x.png";
        QTest::newRow("folder is a file") << "plain/x.png";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("no name") << "";
    }
    void badPathFailsWithoutFile()
    {
        QFETCH(QString, target);
        // A folder of its own, not the shared one, so the listing at the end can be compared
        // exactly.
        QTemporaryDir dir;
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        MessageRecorder messages;
        EngineScene e;
        setImage(e.scene, 8, 8);
        // For the empty target the null string still turns into a valid empty C string, so the
        // engine gets "" and not a null pointer.
        const QString full = target.isEmpty() ? QString() : dir.filePath(target);
        QCOMPARE(orv_output_add(e.scene, full.toUtf8().constData(), "png", "rgb"), 0);
        // Adding the output succeeds even with a bad path; the failure surfaces only at
        // initialisation.
        QVERIFY(orv_output_init(e.scene) != 0);
        // Blocks are still accepted after the failed start, as feed expects 0 for each of them.
        feed(e.scene, [](int, int, float* s) { s[0] = s[1] = s[2] = 0.5f; });
        // A file that never opened is no saved image.
        QVERIFY(orv_output_save_images(e.scene) != 0);
        orv_output_exit(e.scene);
        QVERIFY(!messages.errors.empty());
        // The error has to name the full path. Without a path, some error is all that can be asked
        // for.
        if (!full.isEmpty()) {
            QVERIFY(messages.anyError(full.toStdString()));
            // Tests for a file rather than mere existence, because in the row with the folder as
            // target that path does exist.
            QVERIFY(!QFileInfo(full).isFile());
        }
        QCOMPARE(filesIn(dir.path()), QStringList{"plain"});
    }

    // The path is good at initialisation and vanishes after all blocks are in, so the failure can
    // only be reported by the save itself, which must not recreate the folder's file.
    void folderGoneBeforeSaving()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        MessageRecorder messages;
        EngineScene e;
        setImage(e.scene, 8, 8);
        const QString file = dir.filePath("sub/late.tif");
        QCOMPARE(orv_output_add(e.scene, file.toUtf8().constData(), "tiff", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        feed(e.scene, [](int, int, float* s) { s[0] = s[1] = s[2] = 0.5f; });
        QVERIFY(QDir(dir.filePath("sub")).removeRecursively());
        QVERIFY(orv_output_save_images(e.scene) != 0);
        QVERIFY(messages.anyError(file.toStdString()));
        QVERIFY(!QFileInfo::exists(file));
        orv_output_exit(e.scene);
    }

    void stoppedRenderSavesOnlyOnRequest_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("stop") << false;
        QTest::newRow("save and stop") << true;
    }
    void stoppedRenderSavesOnlyOnRequest()
    {
        QFETCH(bool, save);
        EngineScene e;
        setImage(e.scene, 8, 8);
        const QString file = path(save ? "saved.png" : "dropped.png");
        QCOMPARE(orv_output_add(e.scene, file.toUtf8().constData(), "png", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        feed(e.scene, [](int, int, float* s) { s[0] = s[1] = s[2] = 0.5f; });
        // Both requests come after the blocks and before the save. A stop alone makes the save
        // write nothing yet return 0; the save request on top brings the file back.
        orv_stop_request(e.scene);
        if (save) orv_save_request(e.scene);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QCOMPARE(QFileInfo::exists(file), save);
        orv_output_exit(e.scene);
    }

    // Three rows isolate the two effects: bloom on a flat image, bloom on a single point, and
    // vignetting on a flat image.
    void bloom_data()
    {
        QTest::addColumn<int>("pattern");  // 0 constant, 1 one bright pixel
        QTest::addColumn<float>("vignetting");
        QTest::newRow("constant stays constant") << 0 << 0.0f;
        QTest::newRow("a bright pixel glows, energy kept") << 1 << 0.0f;
        QTest::newRow("vignette darkens the corners only") << 0 << 0.5f;
    }
    void bloom()
    {
        QFETCH(int, pattern);
        QFETCH(float, vignetting);
        EngineScene e;
        setImage(e.scene, 41, 31);
        // Pattern and vignetting go into the name, so the rows write different files.
        const QString file = path(QString("bloom%1_%2.exr").arg(pattern).arg(vignetting));
        // The bloom output comes before the file so the file receives the processed image.
        // orv_output_set_parameter names no output, so the parameters are set while bloom is the
        // latest one added.
        QCOMPARE(orv_output_add(e.scene, "", "orv_bloom", "rgb"), 0);
        const float radius = 4.0f, intensity = 0.5f;
        QCOMPARE(orv_output_set_parameter(e.scene, "radius", ORV_TYPE_FLOAT, &radius), 0);
        QCOMPARE(orv_output_set_parameter(e.scene, "intensity", ORV_TYPE_FLOAT, &intensity), 0);
        QCOMPARE(orv_output_set_parameter(e.scene, "vignetting_intensity", ORV_TYPE_FLOAT, &vignetting), 0);
        QCOMPARE(orv_output_add(e.scene, file.toUtf8().constData(), "exr", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        feed(e.scene, [&](int x, int y, float* s) {
            // (20, 15) is the exact centre of 41 × 31, at least 15 pixels from each border, so a
            // glow of radius 4 is not cut off.
            const float v = pattern == 0 ? 0.4f : (x == 20 && y == 15 ? 100.0f : 0.0f);
            s[0] = s[1] = s[2] = v;
        });
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);
        FileImage img;
        QVERIFY(readFile(file, &img));
        if (pattern == 0 && vignetting == 0.0f) {
            // Covers border pixels too: where part of the blur reaches past the image, the result
            // must still be 0.4 and not darker.
            for (float v : img.floats) QVERIFY(std::fabs(v - 0.4f) < 1e-5f);
        } else if (pattern == 1) {
            // Summed in double so that rounding over 1271 pixels stays far below the tolerance.
            double sum = 0.0;
            for (int y = 0; y < 31; ++y)
                for (int x = 0; x < 41; ++x) sum += img.at(x, y, 0);
            QVERIFY2(std::fabs(sum - 100.0) < 1e-3, qPrintable(QString::number(sum)));
            // Energy moves from the centre to its neighbours, and the two probes, 2 pixels to the
            // right and 2 up, show that it spreads along both axes. The corner is 25 pixels away
            // and must stay at zero.
            QVERIFY(img.at(20, 15, 0) < 100.0f);
            QVERIFY(img.at(22, 15, 0) > 0.0f);
            QVERIFY(img.at(20, 13, 0) > 0.0f);
            QCOMPARE(img.at(0, 0, 0), 0.0f);
        } else {
            // The centre keeps its 0.4, while two opposite corners must lose more than a quarter
            // of it.
            QVERIFY(std::fabs(img.at(20, 15, 0) - 0.4f) < 1e-3f);
            QVERIFY(img.at(0, 0, 0) < 0.3f);
            QVERIFY(img.at(40, 30, 0) < 0.3f);
        }
    }

    // Outputs are added once and serve several frames: the same drivers are closed and opened
    // again, with the frame number filled in anew each time.
    void framesOfAnAnimation()
    {
        EngineScene e;
        RecordingInstaller display;
        orv_register_output(e.scene, "recorder", &display);
        setImage(e.scene, 8, 8);
        orvOptions* o = orv_options_get(e.scene);
        o->animation_in_progress = 1;
        o->frame = 3;
        // %d stands for the frame number, in file names as in window titles, giving frame3.png and
        // frame4.png.
        QCOMPARE(orv_output_add(e.scene, path("frame%d.png").toUtf8().constData(), "png", "rgb"), 0);
        QCOMPARE(orv_output_add(e.scene, "car (Animation frame %d / 4)", "recorder", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        for (int frame = 3; frame <= 4; ++frame) {
            // orv_output_init already opens the first frame; orv_output_begin is for each later
            // one, after the frame number has been changed. That makes two opens for two frames.
            if (frame > 3) {
                o->frame = frame;
                QCOMPARE(orv_output_begin(e.scene), 0);
            }
            QCOMPARE(display.last->title, QString("car (Animation frame %1 / 4)").arg(frame).toStdString());
            feed(e.scene, [&](int, int, float* s) { s[0] = s[1] = s[2] = frame / 8.0f; });
            QCOMPARE(orv_output_save_images(e.scene), 0);
            QCOMPARE(orv_output_end(e.scene), 0);
        }
        QCOMPARE(display.last->opens, 2);
        QCOMPARE(display.last->closes, 2);
        orv_output_exit(e.scene);
        // Ending a frame keeps the outputs for the next; orv_output_exit is what empties the list.
        QCOMPARE(orv_output_count(e.scene), 0);
        for (int frame = 3; frame <= 4; ++frame) {
            FileImage img;
            QVERIFY(readFile(path(QString("frame%1.png").arg(frame)), &img));
            // Frame 3 holds 0.375, stored as 95.625 rounded to 96, and frame 4 holds 0.5, stored
            // as 127.5 rounded to 128. Frames mixed up or overwritten would show.
            QCOMPARE(img.byteAt(1, 1, 0), int(std::lround(frame / 8.0f * 255)));
        }
    }

    // Three recording drivers ask for different channels, and each must learn where its own begin
    // within the shared sample.
    void channelLayoutReachesTheDrivers()
    {
        EngineScene e;
        RecordingInstaller a, b, c;
        orv_register_output(e.scene, "a", &a);
        orv_register_output(nullptr, "b-everywhere", &b);  // for every scene
        orv_register_output(e.scene, "c", &c);
        QVERIFY(orv_find_output(e.scene, "b-everywhere") == &b);
        QVERIFY(orv_find_output(e.scene, "png") != nullptr);
        QVERIFY(orv_find_output(e.scene, "qtgui") == nullptr);
        setImage(e.scene, 16, 16);
        QCOMPARE(orv_output_add(e.scene, "colour", "a", "rgb"), 0);
        QCOMPARE(orv_output_add(e.scene, "depth", "b-everywhere", "z"), 0);
        QCOMPARE(orv_output_add(e.scene, "layer", "c", "f4-7"), 0);
        // f4-7 alone still reserves f1 to f3, because the pixel buffer is laid out from f1. That
        // gives 3 + 1 + 7 = 11 floats, with f4 at offset 4 + 3 = 7.
        QCOMPARE(orv_output_init(e.scene), 0);
        // rgb, depth, then pixel-buffer channels f1..f7.
        QCOMPARE(orv_options_get(e.scene)->sample_stride, 11);
        QCOMPARE(a.last->offset, 0);
        QCOMPARE(a.last->count, 3);
        QCOMPARE(b.last->offset, 3);
        QCOMPARE(b.last->count, 1);
        QCOMPARE(c.last->offset, 4 + 3);
        QCOMPARE(c.last->count, 4);
        // Blocks outside the image or with too few floats never reach a driver.
        MessageRecorder messages;
        orvImage_block* blk = orv_image_block_alloc(8, 8, 11);
        // An 8-wide block at x = 12 would end at 20, beyond the 16 pixels of the image, and is
        // refused.
        blk->x = 12;
        QVERIFY(orv_output_block(e.scene, blk) != 0);
        blk->x = 0;
        // Back inside the image, but 4 floats per pixel are fewer than the 11 the drivers read;
        // the true stride is restored before the block is shown.
        blk->stride = 4;
        QVERIFY(orv_output_block(e.scene, blk) != 0);
        blk->stride = 11;
        QCOMPARE(orv_show_block(e.scene, blk), 0);
        QCOMPARE(a.last->replaced[0], 1);
        QCOMPARE(a.last->replaced[8], 0);
        orv_image_block_free(blk);
        orv_output_exit(e.scene);
    }

    // Values go from a name and a type into the fields of the driver. The driver exists as soon as
    // it is added, so this works without initialising the outputs.
    void parametersLandInTableOrder()
    {
        MessageRecorder messages;
        EngineScene e;
        RecordingInstaller installer;
        orv_register_output(e.scene, "recorder", &installer);
        QCOMPARE(orv_output_add(e.scene, "w", "recorder", "rgb"), 0);
        const bool yes = true;
        const int seven = 7;
        const float amount = 2.5f;
        QCOMPARE(orv_output_set_parameter(e.scene, "flag", ORV_TYPE_BOOL, &yes), 0);
        QCOMPARE(orv_output_set_parameter(e.scene, "number", ORV_TYPE_INT, &seven), 0);
        QCOMPARE(orv_output_set_parameter(e.scene, "amount", ORV_TYPE_FLOAT, &amount), 0);
        // Text is passed as the character pointer itself, the other types as a pointer to the
        // value.
        QCOMPARE(orv_output_set_parameter(e.scene, "text", ORV_TYPE_TEXT, "hello"), 0);
        RecordingDriver* d = installer.last;
        QCOMPARE(d->flag, 1);
        QCOMPARE(d->number, 7);
        QCOMPARE(d->amount, 2.5f);
        QCOMPARE(QByteArray(d->text), QByteArray("hello"));
        // An unknown name and a known name with the wrong type give different errors, and each
        // leaves one warning, which makes the two counted below.
        QCOMPARE(orv_output_set_parameter(e.scene, "missing", ORV_TYPE_INT, &seven), ORV_ERR_NOT_FOUND);
        QCOMPARE(orv_output_set_parameter(e.scene, "amount", ORV_TYPE_TEXT, "x"), ORV_ERR_ARGUMENT);
        QCOMPARE(messages.warnings.size(), std::size_t(2));
    }

    // Each row must be refused when the output is added, with the error telling an unknown driver
    // from a channel list that cannot be used.
    void unknownDriversAndChannels_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<int>("result");
        QTest::newRow("no such driver") << "nosuch" << "rgb" << ORV_ERR_NOT_FOUND;
        QTest::newRow("no such channels") << "png" << "xyz" << ORV_ERR_ARGUMENT;
        QTest::newRow("backwards range") << "png" << "f3-1" << ORV_ERR_ARGUMENT;
        QTest::newRow("layers outside exr") << "png" << "rgb+z" << ORV_ERR_ARGUMENT;
        QTest::newRow("trailing plus") << "exr" << "rgb+" << ORV_ERR_ARGUMENT;
    }
    void unknownDriversAndChannels()
    {
        QFETCH(QString, driver);
        QFETCH(QString, channels);
        QFETCH(int, result);
        MessageRecorder messages;
        EngineScene e;
        QCOMPARE(orv_output_add(e.scene, "x", driver.toLatin1().constData(), channels.toLatin1().constData()), result);
        // A refused output leaves nothing behind in the list.
        QCOMPARE(orv_output_count(e.scene), 0);
    }

    void jobOutputsThroughTheBuilder()
    {
        MessageRecorder messages;
        EngineScene e;
        setImage(e.scene, 12, 10);
        const std::string file = path("job.tif").toStdString();
        const std::string text =
            "output \"" + file + "\" \"tiff\" \"rgb\" { }\n"
            "output \"" + file + "\" \"orv_bloom\" \"rgb\" { \"radius\" float 6 \"intensity\" float 0.25 }\n"
            "output \"caption\" \"qtgui-missing\" \"rgb\" { \"animation_mode\" bool true }\n"
            "output \"bad\" \"png\" \"rgb+z\" { }\n";
        // Missing drivers and bad channel types are reported; the scene still loads.
        QVERIFY(orv_scene_text_parse_buffer(e.scene, "job.bip", text.data(), text.size(), orv_scene_api_live(e.scene)));
        // Of the four outputs in the text, the TIFF file and the bloom remain; the unknown driver
        // and the layered PNG are left out.
        QCOMPARE(orv_output_count(e.scene), 2);
        // Only file drivers name image files; the output shader on the same path does not.
        QCOMPARE(QByteArray(orv_output_file(e.scene, 0)), QByteArray(file.c_str()));
        QVERIFY(!orv_output_file(e.scene, 1));
        QVERIFY(!orv_output_file(e.scene, -1));
        const orvOutput_stage* stage = orv_output_stage(e.scene);
        // The cast relies on outputs keeping the order of the text, with bloom second.
        const auto* bloom = static_cast<const orvBloom_driver*>(stage->outputs[1]->driver);
        QCOMPARE(bloom->radius, 6.0f);
        QCOMPARE(bloom->intensity, 0.25f);
        QVERIFY(messages.anyError("Output \"bad\""));
        // What the pipeline does live: a missing driver answers nonzero and its block is
        // never closed; the next output still lands in the output list.
        orvScene_api* api = orv_scene_api_live(e.scene);
        QVERIFY(api->add_output("window", "qtgui-missing", "rgb") != 0);
        QCOMPARE(api->add_output(path("live.png").toUtf8().constData(), "png", "rgba"), 0);
        QCOMPARE(api->close_output(), 0);
        QCOMPARE(orv_output_count(e.scene), 3);
        // The index counts file outputs only: live.png is third in the list of outputs, after the
        // bloom, but the second image file.
        QCOMPARE(QByteArray(orv_output_file(e.scene, 1)), path("live.png").toUtf8());
        QCOMPARE(orv_output_init(e.scene), 0);
        // Four floats can be written because live.png asks for rgba; the rgb outputs alone would
        // need three.
        feed(e.scene, [](int, int, float* s) { s[0] = s[1] = s[2] = 0.5f; s[3] = 1.0f; });
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QVERIFY(QFileInfo::exists(QString::fromStdString(file)));
        QVERIFY(QFileInfo::exists(path("live.png")));
    }

    void textureDriverFillsTheImageDatabase_data()
    {
        QTest::addColumn<bool>("temporary");
        QTest::newRow("kept") << false;
        QTest::newRow("temporary") << true;
    }
    void textureDriverFillsTheImageDatabase()
    {
        QFETCH(bool, temporary);
        EngineScene e;
        setImage(e.scene, 6, 4);
        // The name is that of an image in the scene's database, not a path on disk.
        QCOMPARE(orv_output_add(e.scene, ORV_IMAGE_SPHERE_RGB, "texture", "rgba"), 0);
        QCOMPARE(orv_output_set_parameter(e.scene, "temporary", ORV_TYPE_BOOL, &temporary), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        feed(e.scene, [](int x, int y, float* s) { s[0] = x / 10.0f; s[1] = y / 10.0f; s[2] = 0.5f; s[3] = 0.75f; });
        // Found by name once the sampler is done, without saving anything.
        orvImage* img = orv_image_load(e.scene, ORV_IMAGE_SPHERE_RGB, true);
        QVERIFY(img);
        QCOMPARE(img->pixel_type, ORV_PIXEL_FLOAT);
        QCOMPARE(img->channels, 4);
        QCOMPARE(img->width, 6);
        QCOMPARE(img->height, 4);
        const float* p = static_cast<const float*>(img->pixels);
        // Pixel (5, 0) of the top row sits in the last row of the image (bottom row first).
        const float* top = p + (std::size_t(3) * 6 + 5) * 4;
        QCOMPARE(top[0], 0.5f);
        QCOMPARE(top[1], 0.0f);
        QCOMPARE(top[3], 0.75f);
        // The first stored pixel belongs to the bottom row, y = 3, hence a green of 0.3.
        QCOMPARE(p[1], 0.3f);
        // Gives back the image obtained from the load above before the outputs close, so the
        // lookup after that depends only on the temporary flag.
        orv_image_free(e.scene, img, false);
        orv_output_exit(e.scene);
        QCOMPARE(orv_image_find(e.scene, ORV_IMAGE_SPHERE_RGB) != nullptr, !temporary);
    }

    void passBuffer()
    {
        orvPass_buffer buffer;
        std::string why;
        // The clown pass takes three channels and each layer four. The empty entry is a layer
        // without channels: its first channel is recorded as 0, which cannot be mistaken for a
        // real one as numbering starts at f1.
        QVERIFY(orv_pass_buffer_setup(&buffer, "f1-3", {"f4-7", "", "f8-11"}, &why));
        QCOMPARE(buffer.clown_first, 1);
        QCOMPARE(buffer.layer_first, (std::vector<int>{4, 0, 8}));
        QCOMPARE(buffer.channels, 11);
        float out[11];
        const float colour[3] = {0.2f, 0.4f, 0.6f};
        // Channel fN lands in out[N - 1]. Object 5 puts its clown colour in out[0..2]; layer 2
        // starts at f8, so its colour goes to out[7..9] with a 1 in out[10], and the other layer's
        // out[3..6] are cleared.
        orv_pass_buffer_fill(buffer, 5, 2, colour, out);
        float clown[3];
        orv_clown_colour(5, clown);
        QCOMPARE(out[0], clown[0]);
        QCOMPARE(out[2], clown[2]);
        for (int i = 3; i < 7; ++i) QCOMPARE(out[i], 0.0f);
        QCOMPARE(out[7], 0.2f);
        QCOMPARE(out[10], 1.0f);
        orv_pass_buffer_fill(buffer, -1, 0, colour, out);  // nothing hit
        for (float v : out) QCOMPARE(v, 0.0f);
        // Ranges of the wrong length are refused: four channels for the clown colour, then three
        // for a layer.
        QVERIFY(!orv_pass_buffer_setup(&buffer, "f1-4", {}, &why));
        QVERIFY(!orv_pass_buffer_setup(&buffer, "f1-3", {"f4-6"}, &why));
        // Clown colours stay apart through an 8-bit file.
        std::vector<std::array<int, 3>> seen;
        // Colours are compared after rounding to 8-bit levels, as a file would store them, so two
        // that differ only in small fractions count as equal. The failure message gives the first
        // id that repeats an earlier colour.
        for (int id = 0; id < 300; ++id) {
            float c[3];
            orv_clown_colour(id, c);
            std::array<int, 3> q{int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
            QVERIFY2(std::find(seen.begin(), seen.end(), q) == seen.end(), qPrintable(QString::number(id)));
            seen.push_back(q);
        }
    }
};

// Runs the tests without creating an application object, so nothing in this class may depend on
// one or on its event loop.
QTEST_APPLESS_MAIN(TestOutputs)
#include "test_outputs.moc"

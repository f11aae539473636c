// The engine's own render loop: a job with file outputs rendered through orv_render_frame
// with the progressive base sampler writes every file at the requested size, pixel-exact
// on a constant-colour quad under a uniform environment, with the passes the job asked
// for in the EXR; several samples blend only at the quad's edges; a stop ends every
// thread within the tile it is in.
#include <QtTest>

#include <orv/orvrender.h>

#include "output/channels.h"
#include "rays/render_state.h"
#include "tiles/tile_queue.h"

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr float QUAD[3] = {0.2f, 0.4f, 0.6f};
constexpr float SKY = 0.25f;

struct FileImage {
    int width = 0, height = 0, channels = 0;
    std::vector<std::string> names;
    std::vector<float> floats;
    std::vector<unsigned char> bytes;
    bool byteFile = false;
    float at(int x, int y, int c) const { return floats[(std::size_t(y) * width + x) * channels + c]; }
    int byteAt(int x, int y, int c) const { return bytes[(std::size_t(y) * width + x) * channels + c]; }
    int channel(const std::string& name) const
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return int(i);
        return -1;
    }
};

bool readFile(const QString& path, FileImage* out)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.toStdString(), &config);
    if (!in) return false;
    const OIIO::ImageSpec& s = in->spec();
    out->width = s.width;
    out->height = s.height;
    out->channels = s.nchannels;
    out->names = s.channelnames;
    out->byteFile = s.format == OIIO::TypeDesc::UINT8;
    const std::size_t n = std::size_t(s.width) * s.height * s.nchannels;
    out->floats.resize(n);
    bool ok;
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

// A quad of half size `half` at z = 0 facing a camera at z = 5, in a uniform sky; with
// `clown` the camera's pixel buffer asks for the clown pass.
std::string sceneText(bool clown, double half = 1.0, bool layers = false)
{
    char quad[512];
    std::snprintf(quad, sizeof quad,
                  "geometry \"triangles\" {\n\"vertices\" float[] 12 [ %g %g 0 %g %g 0 %g %g 0 %g %g 0 ]\n"
                  "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n",
                  -half, -half, half, -half, half, half, -half, half);
    std::string text = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n\"size\" float 0\n"
                       "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
    int next = 2;
    if (clown) {
        text += std::string("#define shader \"\" \"pixel_buffer\" {\n\"clown\" bool true\n") +
                (layers ? "\"render_layers\" bool true\n" : "") + "}\n";
        ++next;
    }
    text += "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
            "\"fov\" float 30\n\"reflection map\" ref #1\n";
    if (clown) text += "\"pixel\" ref #2\n";
    text += "}\n";
    char colour[64];
    std::snprintf(colour, sizeof colour, "%g %g %g", QUAD[0], QUAD[1], QUAD[2]);
    text += std::string("object \"flat\" 0 {\n") + quad + "#define material \"flat material\" 1 {\n"
            "#define shader \"\" \"orv_constant\" { \"color\" rgb " + colour + " }\nshader #" +
            std::to_string(next) + "\n}\n}\n";
    return text;
}

struct Engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    ~Engine()
    {
        orv_output_exit(scene);
        orv_exit(engine, 0);
    }
    bool load(const std::string& text, int width, int height, int samples)
    {
        orvImage* sky = orv_image_create_rgb_float(16, 8);
        float* p = static_cast<float*>(sky->pixels);
        for (int i = 0; i < 16 * 8 * 3; ++i) p[i] = SKY;
        orv_image_db_add(scene, "sky.hdr", sky);
        orv_image_free(scene, sky, false);
        const std::string full = "//---orvane:tvo:6---\n" + text;
        if (!orv_scene_text_parse_buffer(scene, "test.bip", full.data(), full.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = width;
        o->height = height;
        o->samples = samples;
        o->gamma = 1.0f;
        o->block_size = 16;
        for (int& r : o->region) r = -1;
        orv_options_update(scene, o);
        if (!render->setup() || !render->initialise()) return false;
        // The engine's own sampler with the engine's illumination, as a job without the
        // program's renderers would run.
        return orv_add_renderer(scene, "engine", nullptr, orv_image_sampler_new(scene)) == ORV_OK &&
               orv_use_renderer(scene, "engine");
    }
    // An output of the job, as the scene's builder adds it.
    int addOutput(const char* name, const char* driver, const char* channels)
    {
        orvScene_api* api = orv_scene_api_live(scene);
        const int rc = api->add_output(name, driver, channels);
        api->close_output();
        return rc;
    }
    // The quad's corners on the image: the expected covered rectangle.
    void quadRect(double half, double* x0, double* y0, double* x1, double* y1)
    {
        double a[2], b[2];
        const double lo[3] = {-half, half, 0.0}, hi[3] = {half, -half, 0.0};
        orv_pixel_location(scene, lo, a);
        orv_pixel_location(scene, hi, b);
        *x0 = a[0];
        *y0 = a[1];
        *x1 = b[0];
        *y1 = b[1];
    }
};

// Signals a stop from the collecting thread at the first finished tile, noting how many
// tiles the render threads had claimed by then.
struct StopDriver : orvOutput_driver {
    orvScene* scene = nullptr;
    int blocks = 0;
    int claimedAtStop = -1;
    bool open(orvScene* s, int, int, float, const char*, int, int) override
    {
        scene = s;
        return true;
    }
    void close(orvScene*) override {}
    void put_block(orvImage_block*) override
    {
        if (blocks++ == 0) {
            claimedAtStop = scene->tile_queue->next.load();
            orv_stop_request(scene);
        }
    }
    void put_coarse_block(orvImage_block*) override {}
    int check_input(orvOutput_event*) override { return 0; }
    void replace_block(orvImage_block*) override {}
};

struct StopInstaller : orvInstaller {
    StopDriver* last = nullptr;
    int object_size() override { return sizeof(StopDriver); }
    void* construct_object(void*, void* memory) override { return memory ? (last = new (memory) StopDriver) : nullptr; }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override
    {
        static const orvInstaller_parameter table[] = {{ORV_TYPE_NONE, "", ""}};
        return table;
    }
    int parameter_count() override { return 0; }
};

}  // namespace

class TestRenderLoop : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(name); }

private slots:
    void jobWritesEveryFileThroughTheEngine()
    {
        Engine e;
        const int W = 45, H = 31;
        QVERIFY(e.load(sceneText(true, 0.6), W, H, 1));
        const QString jpg = path("job.jpg"), png = path("job.png"), tif = path("job.tif"), exr = path("job.exr");
        QCOMPARE(e.addOutput(jpg.toUtf8().constData(), "jpeg", "rgb"), 0);
        QCOMPARE(e.addOutput(png.toUtf8().constData(), "png", "rgba"), 0);
        QCOMPARE(e.addOutput(tif.toUtf8().constData(), "tiff", "rgb"), 0);
        QCOMPARE(e.addOutput(exr.toUtf8().constData(), "exr", "rgba+z+n+f1-3"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_render_frame(e.scene), 0);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QCOMPARE(orv_output_exit(e.scene), 0);
        QVERIFY(orv_options_get(e.scene)->image_done);

        double x0, y0, x1, y1;
        e.quadRect(0.6, &x0, &y0, &x1, &y1);
        QVERIFY(x0 > 2 && x1 < W - 2 && y0 > 2 && y1 < H - 2);   // sky on every side
        auto covered = [&](int x, int y) { return x + 0.5 > x0 && x + 0.5 < x1 && y + 0.5 > y0 && y + 0.5 < y1; };
        float clown[3];
        orvMaterial* m = orv_material_find(e.scene, "flat material", ORV_MATERIALS_ALL);
        QVERIFY(m);
        orv_clown_colour(m->id, clown);

        FileImage img;
        QVERIFY(readFile(exr, &img));
        QCOMPARE(img.width, W);
        QCOMPARE(img.height, H);
        const char* names[] = {"R", "G", "B", "A", "Z", "N.X", "N.Y", "N.Z", "f1-3.R", "f1-3.G", "f1-3.B"};
        int at[11];
        for (int i = 0; i < 11; ++i) {
            at[i] = img.channel(names[i]);
            QVERIFY2(at[i] >= 0, names[i]);
        }
        int quadPixels = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = covered(x, y);
                quadPixels += in;
                for (int c = 0; c < 3; ++c) QCOMPARE(img.at(x, y, at[c]), in ? QUAD[c] : SKY);
                QCOMPARE(img.at(x, y, at[3]), in ? 1.0f : 0.0f);
                if (in) {
                    // Depth along the ray: 5 on the axis, a little more off it.
                    const float z = img.at(x, y, at[4]);
                    QVERIFY2(z >= 5.0f - 1e-4f && z < 5.3f, qPrintable(QString::number(z)));
                    QCOMPARE(img.at(x, y, at[5]), 0.0f);
                    QCOMPARE(img.at(x, y, at[6]), 0.0f);
                    QCOMPARE(img.at(x, y, at[7]), 1.0f);
                } else {
                    for (int c = 4; c < 8; ++c) QCOMPARE(img.at(x, y, at[c]), 0.0f);
                }
                for (int c = 0; c < 3; ++c) QCOMPARE(img.at(x, y, at[8 + c]), in ? clown[c] : 0.0f);
            }
        QVERIFY(quadPixels > 100);
        QVERIFY(std::fabs(img.at(W / 2, H / 2, at[4]) - 5.0f) < 0.01f);

        FileImage t;
        QVERIFY(readFile(tif, &t));
        QCOMPARE(t.width, W);
        QCOMPARE(t.height, H);
        QCOMPARE(t.channels, 3);
        QVERIFY(!t.byteFile);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) QCOMPARE(t.at(x, y, c), covered(x, y) ? QUAD[c] : SKY);

        FileImage p;
        QVERIFY(readFile(png, &p));
        QCOMPARE(p.width, W);
        QCOMPARE(p.height, H);
        QCOMPARE(p.channels, 4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = covered(x, y);
                for (int c = 0; c < 3; ++c) QCOMPARE(p.byteAt(x, y, c), int(std::lround((in ? QUAD[c] : SKY) * 255.0f)));
                QCOMPARE(p.byteAt(x, y, 3), in ? 255 : 0);
            }

        // JPEG is lossy: flat areas away from the edges within two levels.
        FileImage j;
        QVERIFY(readFile(jpg, &j));
        QCOMPARE(j.width, W);
        QCOMPARE(j.height, H);
        QCOMPARE(j.channels, 3);
        const int cx = W / 2, cy = H / 2;
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::abs(j.byteAt(cx, cy, c) - int(std::lround(QUAD[c] * 255.0f))) <= 2);
            QVERIFY(std::abs(j.byteAt(0, 0, c) - int(std::lround(SKY * 255.0f))) <= 2);
        }
    }

    // A backplate shows with its own pixel values in every file: the output encodes light
    // with its gamma, so an 8-bit backplate's display values are decoded with that gamma
    // first (and a float one is light already). With "adjust backplate" off the renderer
    // hands the display gamma and brightness to the environment (731, 732), and the pixels
    // still come out as they are, whatever that gamma.
    void backplateKeepsItsPixelsInEveryFile_data()
    {
        QTest::addColumn<bool>("floatImage");
        QTest::addColumn<float>("gamma");       // of the output
        QTest::addColumn<bool>("compensated");  // 731 and 732 sent, as with adjust backplate off
        QTest::addColumn<QVector<int>>("rgb");   // the backplate's display value
        QTest::newRow("8-bit, adjusted") << false << 2.2f << false << QVector<int>{155, 134, 107};
        QTest::newRow("8-bit dark, adjusted") << false << 2.2f << false << QVector<int>{12, 5, 30};
        QTest::newRow("8-bit, not adjusted") << false << 2.2f << true << QVector<int>{155, 134, 107};
        QTest::newRow("8-bit, not adjusted, gamma 1.8") << false << 1.8f << true << QVector<int>{155, 134, 107};
        QTest::newRow("float, adjusted") << true << 2.2f << false << QVector<int>{155, 134, 107};
        QTest::newRow("float, not adjusted, gamma 1.8") << true << 1.8f << true << QVector<int>{200, 16, 46};
    }
    void backplateKeepsItsPixelsInEveryFile()
    {
        QFETCH(bool, floatImage);
        QFETCH(float, gamma);
        QFETCH(bool, compensated);
        QFETCH(QVector<int>, rgb);
        const QString plate = path(floatImage ? "plate.exr" : "plate.png");
        {
            const int w = 8, h = 6;
            OIIO::ImageSpec format(w, h, 3, floatImage ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
            std::vector<float> light(std::size_t(w) * h * 3);
            std::vector<unsigned char> bytes(light.size());
            for (std::size_t i = 0; i < light.size(); ++i) {
                bytes[i] = static_cast<unsigned char>(rgb[int(i % 3)]);
                light[i] = std::pow(rgb[int(i % 3)] / 255.0f, 2.2f);   // its display value at gamma 2.2
            }
            auto out = OIIO::ImageOutput::create(plate.toStdString());
            QVERIFY(out && out->open(plate.toStdString(), format));
            QVERIFY(floatImage ? out->write_image(OIIO::TypeDesc::FLOAT, light.data())
                               : out->write_image(OIIO::TypeDesc::UINT8, bytes.data()));
            out->close();
        }
        Engine e;
        const int W = 24, H = 16;
        const std::string scene = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n"
                                  "\"size\" float 0\n\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n"
                                  "\"backplate\" text \"" + plate.toStdString() + "\"\n\"backplate_visible\" bool true\n}\n"
                                  "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n"
                                  "\"up\" vec 0 1 0\n\"fov\" float 30\n\"reflection map\" ref #1\n}\n";
        QVERIFY(e.load(scene, W, H, 1));
        orvOptions* o = orv_options_get(e.scene);
        o->gamma = gamma;
        orv_options_update(e.scene, o);
        if (compensated) {
            orvCamera* camera = orv_camera_get(e.scene);
            QVERIFY(camera && camera->environment);
            float brightness = 1.0f;
            QVERIFY(orv_call_info_shader(nullptr, camera->environment, ORV_ENV_GAMMA, &gamma));
            QVERIFY(orv_call_info_shader(nullptr, camera->environment, ORV_ENV_BRIGHTNESS, &brightness));
        }
        const QString png = path("plate-out.png"), jpg = path("plate-out.jpg"), exr = path("plate-out.exr");
        QCOMPARE(e.addOutput(png.toUtf8().constData(), "png", "rgb"), 0);
        QCOMPARE(e.addOutput(jpg.toUtf8().constData(), "jpeg", "rgb"), 0);
        QCOMPARE(e.addOutput(exr.toUtf8().constData(), "exr", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_render_frame(e.scene), 0);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QCOMPARE(orv_output_exit(e.scene), 0);

        FileImage p, j, x;
        QVERIFY(readFile(png, &p) && readFile(jpg, &j) && readFile(exr, &x));
        QCOMPARE(p.width, W);
        for (int y = 0; y < H; y += 5)
            for (int px = 0; px < W; px += 7)
                for (int c = 0; c < 3; ++c) {
                    const QString at = QString("(%1, %2) channel %3: ").arg(px).arg(y).arg(c);
                    QVERIFY2(std::abs(p.byteAt(px, y, c) - rgb[c]) <= 1, qPrintable(at + QString::number(p.byteAt(px, y, c))));
                    QVERIFY2(std::abs(j.byteAt(px, y, c) - rgb[c]) <= 1, qPrintable(at + QString::number(j.byteAt(px, y, c))));
                    // The EXR holds the light that the output's gamma encodes into the pixel.
                    const float encoded = std::pow(std::max(x.at(px, y, c), 0.0f), 1.0f / gamma) * 255.0f;
                    QVERIFY2(std::fabs(encoded - rgb[c]) <= 1.0f, qPrintable(at + QString::number(encoded)));
                }
    }

    // A colour patch under white light shows its swatch: a library colour is a display value,
    // the material gets its linear value (the display value raised to the display gamma), and
    // a white diffuse-lit patch of it in an environment of radiance 1 is that value in the
    // EXR and the swatch's bytes in the PNG.
    void colourPatchUnderWhiteLightShowsItsSwatch_data()
    {
        QTest::addColumn<QVector<int>>("swatch");
        QTest::newRow("Signal Red") << QVector<int>{200, 16, 46};
        QTest::newRow("Navy") << QVector<int>{27, 42, 74};
        QTest::newRow("Racing Green") << QVector<int>{15, 77, 50};
    }
    void colourPatchUnderWhiteLightShowsItsSwatch()
    {
        QFETCH(QVector<int>, swatch);
        float linear[3];
        for (int c = 0; c < 3; ++c) linear[c] = std::pow(swatch[c] / 255.0f, 2.2f);
        char colour[96];
        std::snprintf(colour, sizeof colour, "%.7g %.7g %.7g", linear[0], linear[1], linear[2]);
        std::string text = sceneText(false, 2.0);
        const std::string constant = "\"orv_constant\" { \"color\" rgb ";
        const std::size_t at = text.find(constant);
        QVERIFY(at != std::string::npos);
        text.replace(at, text.find('}', at) + 1 - at, std::string("\"orv_diffuse\" { \"diffuse\" rgb ") + colour + " }");
        // The sky of radiance SKY brought to white light of radiance 1.
        const std::size_t size = text.find("\"size\" float 0\n");
        QVERIFY(size != std::string::npos);
        text.insert(size, "\"brightness\" float " + std::to_string(1.0 / SKY) + "\n");
        Engine e;
        QVERIFY(e.load(text, 8, 8, 16));
        orvOptions* o = orv_options_get(e.scene);
        o->gamma = 2.2f;
        orv_options_update(e.scene, o);
        const QString png = path("patch.png"), exr = path("patch.exr");
        QCOMPARE(e.addOutput(png.toUtf8().constData(), "png", "rgb"), 0);
        QCOMPARE(e.addOutput(exr.toUtf8().constData(), "exr", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_render_frame(e.scene), 0);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        QCOMPARE(orv_output_exit(e.scene), 0);
        FileImage p, x;
        QVERIFY(readFile(png, &p) && readFile(exr, &x));
        // The engine's own illumination of the patch runs 1 to 2 % below the light (the
        // program's renderers meet it within 0.2 %, see the furnaces): 3 % and 3 levels.
        for (int c = 0; c < 3; ++c) {
            QVERIFY2(std::fabs(x.at(4, 4, c) - linear[c]) < 0.03f * linear[c] + 1e-4f,
                     qPrintable(QString("channel %1: %2 for %3").arg(c).arg(x.at(4, 4, c)).arg(linear[c])));
            QVERIFY2(std::abs(p.byteAt(4, 4, c) - swatch[c]) <= 3, qPrintable(QString::number(p.byteAt(4, 4, c))));
        }
    }

    // With several samples a pixel is their (filter-weighted) mean: exact inside the quad
    // and in the sky, fractional coverage only along the quad's border, where colour and
    // alpha mix in the same share.
    void samplesBlendOnlyAtEdges_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("box") << "box";
        QTest::newRow("gauss") << "gauss";
        QTest::newRow("mitchell") << "mitchell";
    }
    void samplesBlendOnlyAtEdges()
    {
        QFETCH(QString, filter);
        Engine e;
        const int W = 40, H = 40;
        QVERIFY(e.load(sceneText(false, 0.9), W, H, 16));
        orvOptions* o = orv_options_get(e.scene);
        std::snprintf(o->filter, sizeof o->filter, "%s", filter.toLatin1().constData());
        o->filter_width = 1.5f;
        const QString exr = path("blend.exr");
        QCOMPARE(e.addOutput(exr.toUtf8().constData(), "exr", "rgba"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_render_frame(e.scene), 0);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);
        double x0, y0, x1, y1;
        e.quadRect(0.9, &x0, &y0, &x1, &y1);
        FileImage img;
        QVERIFY(readFile(exr, &img));
        int partial = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x > x0 && x + 1 < x1 && y > y0 && y + 1 < y1;
                const bool outside = x + 1 < x0 || x > x1 || y + 1 < y0 || y > y1;
                const float a = img.at(x, y, 3);
                if (inside || outside) {
                    QCOMPARE(a, inside ? 1.0f : 0.0f);
                    for (int c = 0; c < 3; ++c)
                        QVERIFY(std::fabs(img.at(x, y, c) - (inside ? QUAD[c] : SKY)) < 1e-6f);
                } else {
                    QVERIFY(a >= 0.0f && a <= 1.0f);
                    // The colour mixes the two in the share of the coverage.
                    const float want = a * QUAD[1] + (1.0f - a) * SKY;
                    QVERIFY(std::fabs(img.at(x, y, 1) - want) < 1e-5f);
                    partial += a > 0.0f && a < 1.0f;
                }
            }
        QVERIFY(partial > 20);
    }

    // The first finished tile requests a stop: no thread takes another tile after it, the
    // frame reports the stop, and the stopped image is not saved.
    void stopEndsTheLoopWithinOneTile()
    {
        Engine e;
        QVERIFY(e.load(sceneText(false, 3.0), 256, 256, 16));
        orvOptions* o = orv_options_get(e.scene);
        o->block_size = 8;
        StopInstaller installer;
        QCOMPARE(orv_register_output(e.scene, "stopper", &installer), 0);
        const QString png = path("stopped.png");
        QCOMPARE(e.addOutput("window", "stopper", "rgb"), 0);
        QCOMPARE(e.addOutput(png.toUtf8().constData(), "png", "rgb"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QVERIFY(orv_render_frame(e.scene) != 0);
        QVERIFY(installer.last);
        const int claimedAtStop = installer.last->claimedAtStop;
        const orvRender_loop_stats s = orv_scene_render(e.scene)->loop_stats;
        QCOMPARE(s.tiles, 32 * 32);
        QVERIFY(claimedAtStop > 0);
        // A thread may be between the stop check and its claim when the stop comes: one
        // more tile each at most.
        QVERIFY2(s.claimed <= claimedAtStop + s.threads,
                 qPrintable(QString("%1 claimed, %2 at the stop, %3 threads").arg(s.claimed).arg(claimedAtStop).arg(s.threads)));
        QVERIFY(s.claimed < s.tiles);
        QVERIFY(s.delivered + s.abandoned <= s.claimed);
        QVERIFY(s.stopped);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);
        QVERIFY(!QFile::exists(png));
        orv_stop_request_clear(e.scene);
    }

    // The render-layer channels follow the clown pass: the layer's objects in the pixel's
    // colour with alpha 1, everything else 0; the pixel buffer is read once per frame.
    void renderLayerPassShowsItsObjects()
    {
        Engine e;
        const int W = 30, H = 20;
        QVERIFY(e.load(sceneText(true, 0.5, true), W, H, 1));
        orvObject* flat = nullptr;
        for (int id = 0; id < 100 && !flat; ++id)
            if (orvObject* o = orv_object_from_id(e.scene, id))
                if (o->name && std::string(o->name) == "flat") flat = o;
        QVERIFY(flat);
        QCOMPARE(orv_object_render_layer_set(e.scene, flat->id, 3), 0);
        const QString exr = path("layers.exr");
        QCOMPARE(e.addOutput(exr.toUtf8().constData(), "exr", "rgb+f1-7"), 0);
        QCOMPARE(orv_output_init(e.scene), 0);
        QCOMPARE(orv_scene_render(e.scene)->pass_buffer.channels, 7);
        QCOMPARE(orv_render_frame(e.scene), 0);
        QCOMPARE(orv_output_save_images(e.scene), 0);
        orv_output_exit(e.scene);
        FileImage img;
        QVERIFY(readFile(exr, &img));
        QCOMPARE(img.channels, 10);
        int in = 0, out = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool hit = img.at(x, y, 0) == QUAD[0];
                // Channels 4..7 of the buffer: colour and alpha of layer 3.
                for (int c = 0; c < 3; ++c) QCOMPARE(img.at(x, y, 3 + 3 + c), hit ? QUAD[c] : 0.0f);
                QCOMPARE(img.at(x, y, 3 + 6), hit ? 1.0f : 0.0f);
                (hit ? in : out)++;
            }
        QVERIFY(in > 10 && out > 10);
    }

    // A ray starts in the medium it is given; a density that is none is refused.
    void initMediumSetsTheRayMedium()
    {
        Engine e;
        QVERIFY(e.load(sceneText(false), 8, 8, 1));
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        orvMaterial* m = orv_material_find(e.scene, "flat material", ORV_MATERIALS_ALL);
        QCOMPARE(orv_init_medium(ray, m, 1.0f), 0);
        QCOMPARE(ray->volume, static_cast<void*>(m));
        QCOMPARE(orv_init_medium(ray, nullptr, 1.0f), 0);
        QVERIFY(!ray->volume);
        QVERIFY(orv_init_medium(ray, m, -1.0f) != 0);
        QVERIFY(orv_init_medium(ray, m, NAN) != 0);
        QVERIFY(!ray->volume);
        QVERIFY(orv_init_medium(nullptr, m, 1.0f) != 0);
        orv_ray_free(ray);
    }

    void frameWithoutCameraFails()
    {
        Engine e;
        orvOptions* o = orv_options_get(e.scene);
        o->width = 8;
        o->height = 8;
        QCOMPARE(orv_add_renderer(e.scene, "engine", nullptr, orv_image_sampler_new(e.scene)), 0);
        QVERIFY(orv_use_renderer(e.scene, "engine"));
        QVERIFY(orv_render_frame(e.scene) < 0);
    }
};

QTEST_GUILESS_MAIN(TestRenderLoop)
#include "test_render_loop.moc"

// The globillum renderer against an uncached path-traced reference of the same closed box:
// a Cornell-like room (red and green side walls, a block on the floor) lit by a uniform sky
// through an opening in its ceiling. The renderer converges to the reference within a stated
// RMSE with the ambient cache on and off and with a global photon map on and off.
#include <QtTest>

#include "globillum/orvGlobillum.h"
#include "globillum/orvPhoton_map.h"
#include "globillum/orvPoint_octree.h"
#include "message_log.h"
#include "output/output_stage.h"

#include <orv/orvrender.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Mesh {
    std::string v, t;
    int nv = 0;
    // A quad from corner p along edges a and b, facing a × b.
    void quad(const double* p, const double* a, const double* b)
    {
        for (int k = 0; k < 4; ++k) {
            const double s = (k == 1 || k == 2) ? 1.0 : 0.0, u = (k >= 2) ? 1.0 : 0.0;
            for (int i = 0; i < 3; ++i) v += std::to_string(p[i] + s * a[i] + u * b[i]) + " ";
        }
        t += std::to_string(nv) + " " + std::to_string(nv + 1) + " " + std::to_string(nv + 2) + " " +
             std::to_string(nv) + " " + std::to_string(nv + 2) + " " + std::to_string(nv + 3) + " ";
        nv += 4;
    }
    std::string object(const std::string& name, int id, const char* colour) const
    {
        const int triangles = nv / 2;
        return "object \"" + name + "\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(3 * nv) +
               " [ " + v + "]\n\"triangles\" int[] " + std::to_string(3 * triangles) + " [ " + t + "]\n}\n" +
               "#define material \"" + name + " material\" 1 {\n#define shader \"\" \"orv_diffuse\" {\n\"diffuse\" rgb " +
               colour + "\n}\nshader #" + std::to_string(id) + "\n}\n}\n";
    }
};

// The room [-1, 1]³ with a square opening of half-width h in its ceiling.
std::string roomScene(double h)
{
    Mesh white, red, green, block;
    const double floor_p[3] = {-1, -1, -1}, x2[3] = {2, 0, 0}, z2[3] = {0, 0, 2};
    white.quad(floor_p, z2, x2);   // floor, facing up
    const double back_p[3] = {-1, -1, -1}, y2[3] = {0, 2, 0};
    white.quad(back_p, x2, y2);    // back wall
    const double front_p[3] = {-1, -1, 1};
    white.quad(front_p, y2, x2);   // front wall behind the camera
    // The ceiling around the opening: four strips.
    const double c1[3] = {-1, 1, -1}, e1[3] = {2, 0, 0}, f1[3] = {0, 0, 1 - h};
    white.quad(c1, e1, f1);
    const double c2[3] = {-1, 1, h}, f2[3] = {0, 0, 1 - h};
    white.quad(c2, e1, f2);
    const double c3[3] = {-1, 1, -h}, e3[3] = {1 - h, 0, 0}, f3[3] = {0, 0, 2 * h};
    white.quad(c3, e3, f3);
    const double c4[3] = {h, 1, -h};
    white.quad(c4, e3, f3);
    const double left_p[3] = {-1, -1, -1};
    red.quad(left_p, y2, z2);
    const double right_p[3] = {1, -1, -1};
    green.quad(right_p, z2, y2);
    // A block on the floor.
    const double b0[3] = {-0.5, -1, -0.6}, bx[3] = {0.6, 0, 0}, by[3] = {0, 0.8, 0}, bz[3] = {0, 0, 0.6};
    const double b1[3] = {-0.5, -0.2, -0.6}, b2[3] = {-0.5, -1, 0.0}, b3[3] = {0.1, -1, -0.6};
    block.quad(b1, bz, bx);
    block.quad(b2, bx, by);
    block.quad(b0, by, bx);
    block.quad(b0, bz, by);
    block.quad(b3, by, bz);
    return "//---orvane:tvo:6---\n"
           "#define shader \"Sky\" \"orv_environment\" {\n\"image\" text \"sky.hdr\"\n\"size\" float 0\n"
           "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
           "camera \"active\" {\n\"position\" vec 0 0 0.95\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
           "\"fov\" float 70\n\"reflection map\" ref #1\n}\n" +
           white.object("white", 2, "0.6 0.6 0.6") + red.object("red", 3, "0.6 0.08 0.08") +
           green.object("green", 4, "0.08 0.6 0.08") + block.object("block", 5, "0.6 0.6 0.6");
}

// A sky bright within 40° of the zenith and dim elsewhere, so the environment's importance
// sampling aims through the opening.
void addSky(orvScene* scene)
{
    const int w = 64, h = 64;
    orvImage* image = orv_image_create_rgb_float(w, h);
    auto* p = static_cast<float*>(image->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The image's first row looks down.
            const double theta = M_PI * (1.0 - (y + 0.5) / h);
            const float L = theta < 40.0 * M_PI / 180.0 ? 3.0f : 0.05f;
            float* px = p + 3 * (std::size_t(y) * w + x);
            px[0] = L;
            px[1] = L;
            px[2] = 0.9f * L;
        }
    orv_image_db_add(scene, "sky.hdr", image);
    orv_image_free(scene, image, false);
}

struct Room {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    int width = 40, height = 32;
    ~Room() { orv_exit(engine, 0); }

    bool load()
    {
        addSky(scene);
        const std::string text = roomScene(0.55);
        if (!orv_scene_text_parse_buffer(scene, "room.bip", text.data(), text.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = width;
        o->height = height;
        orv_options_update(scene, o);
        if (!render->setup() || !render->initialise()) return false;
        orvIllum_api* path_tracer = orv_get_illum_api(scene);
        orv_install_globillum(scene);
        orvImage_sampler* bsm = orv_find_image_sampler(scene, "bsm");
        return bsm && orv_add_renderer(scene, "reference", path_tracer, bsm) == 0;
    }

    std::vector<float> frame(const char* renderer, int subpixels)
    {
        if (!orv_use_renderer(scene, renderer)) return {};
        orvOptions* o = orv_options_get(scene);
        o->thread_count = 6;
        o->subpixels = subpixels;
        o->filter_margin = 0;
        o->sample_spacing = 1.0f / float(subpixels);   // every subpixel sampled
        o->output_mask = 1;
        o->floats_per_pixel = 3;
        o->block_size = 16;
        o->preview_samples = 0;
        o->motion_blur = 0;
        std::strcpy(o->filter, "box");
        o->filter_width = 1.0f;
        // The same number of bounces for both: five diffuse bounces after the camera's hit.
        o->trace_level[0] = 5;
        o->trace_level[1] = 5;
        o->max_depth = 16;
        o->max_diffuse_bounces = 16;
        for (float& c : o->ambient_color) c = 0.0f;
        o->global_illumination = 1;
        o->caustics = 0;
        orvOutput_stage* stage = orv_output_stage(scene);
        stage->width = width;
        stage->height = height;
        stage->layout = orvSample_layout{};
        stage->initialised = true;
        stage->frame.assign(std::size_t(width) * height * 3, -1.0f);
        orv_render_frame(scene);
        return stage->frame;
    }
};

double rmse(const std::vector<float>& a, const std::vector<float>& b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(s / double(a.size()));
}

double mean(const std::vector<float>& a)
{
    double m = 0.0;
    for (float v : a) m += v;
    return m / double(a.size());
}

// Albedo of the room's materials by name (as roomScene gives them).
void albedoOf(const orvMaterial* m, float* out)
{
    const char* n = m && m->name ? m->name : "";
    const float white[3] = {0.6f, 0.6f, 0.6f}, red[3] = {0.6f, 0.08f, 0.08f}, green[3] = {0.08f, 0.6f, 0.08f};
    const float* c = std::strncmp(n, "red", 3) == 0 ? red : std::strncmp(n, "green", 5) == 0 ? green : white;
    std::memcpy(out, c, 3 * sizeof(float));
}

// A global photon map of the room, traced here from the sky through the opening (the engine
// build has no photon tracer for environment light): photons are stored from their second
// surface on, as the renderer's store_photon keeps them, and written as a "PHOT" file.
bool writeRoomPhotons(orvScene* scene, const char* path, int emitted)
{
    const double h = 0.55, area = 4.0 * h * h;
    const double cap = std::sin(40.0 * M_PI / 180.0) * std::sin(40.0 * M_PI / 180.0);
    const double capFlux = 3.0 * M_PI * cap, restFlux = 0.05 * M_PI * (1.0 - cap);
    const double tint[3] = {1.0, 1.0, 0.9};
    std::vector<orvPhoton> stored;
    orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
    orvRandom rng;
    rng.seed(12345);
    for (int i = 0; i < emitted; ++i) {
        const bool inCap = rng.next() < capFlux / (capFlux + restFlux);
        const double s2 = inCap ? rng.next() * cap : cap + rng.next() * (1.0 - cap);
        const double phi = 2.0 * M_PI * rng.next(), st = std::sqrt(s2), ct = std::sqrt(1.0 - s2);
        double origin[3] = {(2.0 * rng.next() - 1.0) * h, 0.999, (2.0 * rng.next() - 1.0) * h};
        double dir[3] = {st * std::cos(phi), -ct, st * std::sin(phi)};
        float power[3];
        for (int a = 0; a < 3; ++a) power[a] = float((capFlux + restFlux) * area * tint[a] / emitted);
        for (int bounce = 0; bounce < 8; ++bounce) {
            std::memcpy(ray->origin, origin, sizeof origin);
            std::memcpy(ray->direction, dir, sizeof dir);
            ray->min_distance = 0.0;
            ray->max_distance = 1e30;
            ray->hit.distance = -1.0;
            if (!ray->intersect()) break;
            double G[3] = {ray->hit.G[0], ray->hit.G[1], ray->hit.G[2]};
            if (G[0] * dir[0] + G[1] * dir[1] + G[2] * dir[2] > 0.0)
                for (double& g : G) g = -g;
            if (bounce > 0) {
                orvPhoton p{};
                for (int a = 0; a < 3; ++a) {
                    p.position[a] = float(ray->hit.point[a]);
                    p.power[a] = power[a];
                }
                p.kind = 3;
                orvPhoton_pack(dir, p.direction);
                orvPhoton_pack(G, p.normal);
                p.projection = float(1.0 / (std::fabs(G[0] * dir[0] + G[1] * dir[1] + G[2] * dir[2]) + 0.1));
                p.inverse_distance = float(1.0 / std::max(ray->hit.distance, 1e-6));
                stored.push_back(p);
            }
            float albedo[3];
            albedoOf(ray->hit.material, albedo);
            const float survive = (albedo[0] + albedo[1] + albedo[2]) / 3.0f;
            if (rng.next() >= survive) break;
            for (int a = 0; a < 3; ++a) power[a] *= albedo[a] / survive;
            // A cosine-distributed bounce about the side the photon arrived from.
            double t1[3], t2[3];
            const double sgn = G[2] >= 0.0 ? 1.0 : -1.0, aa = -1.0 / (sgn + G[2]), bb = G[0] * G[1] * aa;
            t1[0] = 1.0 + sgn * G[0] * G[0] * aa, t1[1] = sgn * bb, t1[2] = -sgn * G[0];
            t2[0] = bb, t2[1] = sgn + G[1] * G[1] * aa, t2[2] = -G[1];
            const double r2 = rng.next(), ph = 2.0 * M_PI * rng.next(), r = std::sqrt(r2), z = std::sqrt(1.0 - r2);
            for (int a = 0; a < 3; ++a) {
                dir[a] = r * std::cos(ph) * t1[a] + r * std::sin(ph) * t2[a] + z * G[a];
                origin[a] = ray->hit.point[a] + 1e-4 * G[a];
            }
        }
    }
    orv_ray_free(ray);
    orvOptions* o = orv_options_get(scene);
    orvPhoton_maps maps(scene);
    maps.global = new orvPhoton_map(int(stored.size()), o->global_estimate, 0.0f, 0);
    if (!maps.global->ok()) return false;
    std::memcpy(maps.global->slot(0), stored.data(), stored.size() * sizeof(orvPhoton));
    maps.global->commit(0, int(stored.size()), 1.0f);
    std::strcpy(o->photon_map_file, path);
    o->photon_map_mode = 'c';
    const bool ok = maps.save(o);
    o->photon_map_mode = 'r';
    return ok;
}

struct Run {
    double seconds = 0.0;
    double error = 0.0;
    double bias = 0.0;   // relative difference of the means
};

}  // namespace

class TestGlobillumConvergence : public QObject {
    Q_OBJECT
private slots:
    void convergesToPathTracedReference()
    {
        Message_log log;
        Room room;
        QVERIFY(room.load());
        orvOptions* o = orv_options_get(room.scene);
        // Refinement resamples the cells whose first rays disagree; under the noisy sky
        // light of this room that pulls records low (see the note on the issue), so the
        // records here take their rays evenly.
        orvGlobillum_options_record()->refinement = 0;
        auto render = [&](const char* renderer, int h, std::vector<float>* out = nullptr) {
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<float> img = room.frame(renderer, h);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (out) *out = img;
            return std::make_pair(img, s);
        };
        std::vector<float> ref;
        const double refSeconds = render("reference", 64, &ref).second;
        const double refMean = mean(ref);
        qInfo("reference: path traced, 4096 samples per pixel, %.2f s, mean %.4f", refSeconds, refMean);
        QVERIFY(refMean > 0.01);

        const QTemporaryDir dir;
        const QByteArray photons = dir.filePath("room.phot").toUtf8();
        const auto p0 = std::chrono::steady_clock::now();
        QVERIFY(writeRoomPhotons(room.scene, photons.constData(), 600000));
        qInfo("photons traced in %.2f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count());
        auto measure = [&](bool cache, bool maps, int h) {
            o->uncached_indirect = cache ? 0 : 1;
            o->photon_maps = maps ? 1 : 0;
            const auto [img, s] = render("globillum", h);
            Run r;
            r.seconds = s;
            r.error = rmse(img, ref);
            r.bias = (mean(img) - refMean) / refMean;
            qInfo("globillum, ambient cache %s, photon maps %s, %2d samples per pixel: %.2f s, RMSE %.4f (%.1f %% of "
                  "the mean), mean off by %+.1f %%",
                  cache ? "on " : "off", maps ? "on " : "off", h * h, r.seconds, r.error, 100.0 * r.error / refMean,
                  100.0 * r.bias);
            return r;
        };
        // Every combination converges: the RMSE falls with more samples and stays within
        // 25 % of the mean brightness at 144 samples per pixel (the reference's own noise is
        // about 10 %), the mean within 5 %.
        for (bool maps : {false, true})
            for (bool cache : {true, false}) {
                const Run coarse = measure(cache, maps, 3);
                const Run fine = measure(cache, maps, 12);
                QVERIFY2(fine.error < coarse.error, qPrintable(QString("%1 not below %2").arg(fine.error).arg(coarse.error)));
                QVERIFY2(fine.error < 0.25 * refMean, qPrintable(QString::number(fine.error / refMean)));
                QVERIFY2(std::fabs(fine.bias) < 0.05, qPrintable(QString::number(fine.bias)));
            }
        QVERIFY(!log.contains("Disabling photon mapping"));

        // The cache's speed-up: the uncached renderer's time to reach the cached one's RMSE
        // (within 2 %: both are mostly the noise of the sky light at the camera's hits).
        const Run cached = measure(true, false, 6);
        double uncachedSeconds = 0.0;
        int h = 3;
        for (; h <= 10; ++h) {
            const Run u = measure(false, false, h);
            uncachedSeconds = u.seconds;
            if (u.error <= 1.02 * cached.error) break;
        }
        QVERIFY(h <= 10);
        qInfo("equal RMSE %.4f: cached %.2f s at 36 samples per pixel, uncached %.2f s at %d; speed-up %.1f x",
              cached.error, cached.seconds, uncachedSeconds, h * h, uncachedSeconds / cached.seconds);
        o->photon_maps = 0;
        o->uncached_indirect = 0;
        o->photon_map_file[0] = 0;
    }
};

QTEST_GUILESS_MAIN(TestGlobillumConvergence)
#include "test_globillum_convergence.moc"

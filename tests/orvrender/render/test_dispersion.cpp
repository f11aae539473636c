// Dispersion seen through a wedge of glass: a thin white stripe far behind the wedge comes
// out in colours, red and blue apart by the angle Snell's law gives for the index curve
// that the index and Abbe number define. Checked for rays from the eye and for rays one
// bounce deep (a wedge seen in a mirror), and without dispersion for a zero Abbe number.
#include <QtTest>

#include <orv/orvrender.h>

#include "shaders/shading.h"
#include "shading/bsdf/spectral.h"

#include <cmath>
#include <string>

namespace {

constexpr double kApex = 20.0 * M_PI / 180.0;   // angle between the wedge's faces
constexpr double kNd = 1.5;
constexpr double kStripeDistance = 1000.0;
constexpr double kStripeWidth = 0.1 * M_PI / 180.0;   // as seen from the wedge

// n(λ) = a + b / λ², fitted to n_d at 587.56 nm and V = (n_d − 1) / (n_F − n_C).
double cauchy_index(double nd, double abbe, double lambda)
{
    if (abbe <= 0.0) return nd;
    const double b = (nd - 1.0) / (abbe * (1.0 / (486.13 * 486.13) - 1.0 / (656.27 * 656.27)));
    return nd - b / (587.56 * 587.56) + b / (lambda * lambda);
}

// Direction (angle from −z towards +x) of a ray leaving the wedge when it arrives at angle
// i: refracted at the front face (normal +z), then at the back face tilted by the apex.
double leaving_angle(double i, double n)
{
    const double r = std::asin(std::sin(i) / n);
    return std::asin(std::min(1.0, n * std::sin(kApex + r))) - kApex;
}

// The arrival angle whose ray leaves towards the stripe's centre.
double arrival_for(double target, double n)
{
    double lo = -0.3, hi = 0.3;
    for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        (leaving_angle(mid, n) < target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

void face(const double* a, const double* b, const double* c, const double* d, std::string& v, std::string& n,
                 std::string& t, int& count)
{
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    double nn[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
    for (const double* p : {a, b, c, d})
        for (int k = 0; k < 3; ++k) {
            v += std::to_string(p[k]) + " ";
            n += std::to_string(nn[k] / len) + " ";
        }
    const int o = count;
    for (int k : {0, 1, 2, 0, 2, 3}) t += std::to_string(o + k) + " ";
    count += 4;
}

// A closed wedge: the front face at z = −1 facing the eye at the origin, the back face at
// z = −1.5 − x tan(apex); every face wound to face outwards, with its own normals.
std::string wedge_geometry()
{
    const double ta = std::tan(kApex);
    auto zb = [ta](double x) { return -1.5 - x * ta; };
    const double f[4][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    const double k[4][3] = {{-1, -1, zb(-1)}, {1, -1, zb(1)}, {1, 1, zb(1)}, {-1, 1, zb(-1)}};
    std::string v, n, t;
    int count = 0;
    face(f[0], f[1], f[2], f[3], v, n, t, count);   // front, +z
    face(k[1], k[0], k[3], k[2], v, n, t, count);   // back
    face(f[3], f[2], k[2], k[3], v, n, t, count);   // top, +y
    face(f[0], k[0], k[1], f[1], v, n, t, count);   // bottom, −y
    face(f[1], k[1], k[2], f[2], v, n, t, count);   // right, +x
    face(f[0], f[3], k[3], k[0], v, n, t, count);   // left, −x
    return "geometry \"triangles\" {\n\"vertices\" float[] " + std::to_string(3 * count) + " [ " + v + "]\n" +
           "\"normals\" float[] " + std::to_string(3 * count) + " [ " + n + "]\n\"triangles\" int[] " +
           std::to_string(6 * count / 4) + " [ " + t + "]\n}\n";
}

// A vertical white stripe far behind the wedge, centred on the direction the wedge's
// d-line light leaves in.
std::string stripe_geometry(double centre_angle)
{
    const double z = -kStripeDistance, x = (kStripeDistance - 1.5) * std::tan(centre_angle);
    const double half = 0.5 * kStripeDistance * kStripeWidth;
    char text[512];
    std::snprintf(text, sizeof text,
                  "geometry \"triangles\" {\n\"vertices\" float[] 12 [ %.6f -50 %.3f %.6f -50 %.3f %.6f 50 %.3f %.6f 50 %.3f ]\n"
                  "\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n",
                  x - half, z, x + half, z, x + half, z, x - half, z);
    return text;
}

void add_black_image(orvScene* scene, const char* name)
{
    orvImage* image = orv_image_create_rgb_float(16, 8);
    float* p = static_cast<float*>(image->pixels);
    for (int i = 0; i < 16 * 8 * 3; ++i) p[i] = 0.0f;
    orv_image_db_add(scene, name, image);
    orv_image_free(scene, image, false);
}

struct Engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();
    ~Engine() { orv_exit(engine, 0); }
    bool load(const std::string& text)
    {
        const std::string full = "//---orvane:tvo:6---\n" + text;
        if (!orv_scene_text_parse_buffer(scene, "wedge.bip", full.data(), full.size(), orv_scene_api_live(scene)))
            return false;
        orvOptions* o = orv_options_get(scene);
        o->width = 16;
        o->height = 16;
        o->trace_level[0] = 8;
        orv_options_update(scene, o);
        return render->setup() && render->initialise();
    }
};

}  // namespace

class TestDispersion : public QObject {
    Q_OBJECT
private slots:
    void wedge_separates_red_and_blue_data()
    {
        QTest::addColumn<double>("abbe");
        QTest::addColumn<int>("parentLevel");   // -1: the wedge is what the eye sees first
        QTest::newRow("from the eye") << 20.0 << -1;
        QTest::newRow("one bounce deep") << 20.0 << 0;
        QTest::newRow("Abbe 35, from the eye") << 35.0 << -1;
        QTest::newRow("no dispersion") << 0.0 << -1;
    }
    void wedge_separates_red_and_blue()
    {
        QFETCH(double, abbe);
        QFETCH(int, parentLevel);
        const double centre = leaving_angle(0.0, kNd);
        Engine e;
        add_black_image(e.scene, "black.hdr");
        const std::string glass = "\"orv_glass\" { \"ior\" float " + std::to_string(kNd) + " \"abbe_number\" float " +
                                  std::to_string(abbe) + " \"dispersion_samples\" int 8 }";
        const std::string text =
            "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"black.hdr\"\n\"size\" float 0\n"
            "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n"
            "camera \"active\" {\n\"position\" vec 0 0 0\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
            "\"fov\" float 30\n\"reflection map\" ref #1\n}\n"
            "object \"wedge\" 0 {\n" + wedge_geometry() + "#define material \"glass\" 1 {\n#define shader \"\" " + glass +
            "\nshader #2\n}\n}\n"
            "object \"stripe\" 0 {\n" + stripe_geometry(centre) +
            "#define material \"white\" 1 {\n#define shader \"\" \"orv_constant\" { \"color\" rgb 1 1 1 }\nshader #3\n}\n}\n";
        QVERIFY(e.load(text));

        // What Snell's law gives: each wavelength's image of the stripe sits at the arrival
        // angle whose ray leaves towards the stripe, weighted by the channel's share of that
        // wavelength and by the image's width (the stripe's width over dψ/di).
        double expected[3] = {0, 0, 0}, weights[3] = {0, 0, 0}, lowest = 1.0, highest = -1.0;
        for (int b = 0; b < ORV_SPECTRAL_BINS; ++b) {
            const double n = cauchy_index(kNd, abbe, orv_spectral_bin_lambda(b));
            const double i = arrival_for(centre, n);
            const double gain = (leaving_angle(i + 1e-5, n) - leaving_angle(i - 1e-5, n)) / 2e-5;
            lowest = std::min(lowest, i), highest = std::max(highest, i);
            const orvV3& rgb = orv_spectral_bin_rgb(b);
            for (int c = 0; c < 3; ++c) {
                expected[c] += rgb[c] / gain * i;
                weights[c] += rgb[c] / gain;
            }
        }
        for (int c = 0; c < 3; ++c) expected[c] /= weights[c];

        // Sweep the arrival angle across every image, sampling each angle many times.
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        QVERIFY(ray);
        const double margin = 2.0 * kStripeWidth, step = kStripeWidth / 10.0;
        double moment[3] = {0, 0, 0}, mass[3] = {0, 0, 0};
        int seed = 1;
        for (double i = lowest - margin; i <= highest + margin; i += step) {
            const double dir[3] = {std::sin(i), 0.0, -std::cos(i)};
            for (int s = 0; s < 32; ++s) {
                ray->level = parentLevel;
                ray->kind = ORV_RAY_PRIMARY;
                ray->flags = 0;
                ray->hit.point[0] = ray->hit.point[1] = ray->hit.point[2] = 0.0;
                ray->hit.G[0] = ray->hit.G[1] = 0.0, ray->hit.G[2] = -1.0;
                ray->hit.distance = 0.0;
                ray->thread->random.seed(seed++);
                float c[3];
                QVERIFY(orv_trace_radiance(ray, dir, c));
                for (int k = 0; k < 3; ++k) {
                    moment[k] += i * c[k];
                    mass[k] += c[k];
                }
            }
        }
        orv_ray_free(ray);
        QVERIFY2(mass[0] > 0.0 && mass[2] > 0.0, "the stripe is not seen through the wedge");
        const double red = moment[0] / mass[0], blue = moment[2] / mass[2];
        const double want = expected[0] - expected[2];
        const double deg = 180.0 / M_PI;
        const QString report = QString("red at %1°, blue at %2°: apart %3°, Snell gives %4°")
                                   .arg(red * deg).arg(blue * deg).arg((red - blue) * deg).arg(want * deg);
        qInfo("%s", qPrintable(report));
        if (abbe <= 0.0) {
            QVERIFY2(std::fabs(red - blue) < 0.1 * kStripeWidth, qPrintable(report));
        } else {
            // Blue is bent more, so its image lies at the smaller arrival angle.
            QVERIFY2(want > 2.0 * kStripeWidth, qPrintable(report));
            QVERIFY2(std::fabs((red - blue) - want) < 0.08 * want, qPrintable(report));
        }
    }
};

QTEST_GUILESS_MAIN(TestDispersion)
#include "test_dispersion.moc"

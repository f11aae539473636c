// The material-library kernels against physics, one table of models for every test: no
// model gives out more light than it receives and none returns NaN or negative weights
// (white furnace over the whole sphere, light from either side), the reflecting ones are
// reciprocal, sampling agrees with evaluation (the sampled estimate of the reflected
// radiance equals uniform sampling of eval, and directions follow the pdf), and the
// closed forms: Snell and R + T = 1 at a smooth interface, a film of zero thickness is the
// bare interface, the spectral weights make white, the Cauchy fit meets n_d and V_d.
#include <QtTest>

#include "shading/bsdf/anisotropic.h"
#include "shading/bsdf/dielectric.h"
#include "shading/bsdf/paint.h"
#include "shading/bsdf/sheen.h"
#include "shading/bsdf/spectral.h"
#include "shading/bsdf/thin_film.h"
#include "shading/bsdf/thin_glass.h"
#include "shading/bsdf/toon.h"
#include "shading/bsdf/translucent.h"

#include <functional>
#include <random>

namespace {

struct Model {
    std::function<orvV3(const orvV3&, const orvV3&)> eval;
    std::function<float(const orvV3&, const orvV3&)> pdf;
    std::function<bool(const orvV3&, const float*, orvBsdf_sample&)> sample;
    bool transmits = false;  // light also leaves on the other side
    bool deltaOnly = false;  // nothing but delta lobes: eval and pdf are 0
    float expect = -1.0f;    // known total (-1: only the bound)
    bool narrow = false;     // a lobe far narrower than the chi-square grid resolves
};

template <class M>
Model wrap(const M& m, bool transmits, bool deltaOnly = false, float expect = -1.0f, bool narrow = false)
{
    Model out;
    out.eval = [m](const orvV3& o, const orvV3& i) { return orv_bsdf_eval(m, o, i); };
    out.pdf = [m](const orvV3& o, const orvV3& i) { return orv_bsdf_pdf(m, o, i); };
    out.sample = [m](const orvV3& o, const float* u, orvBsdf_sample& s) { return orv_bsdf_sample(m, o, u, s); };
    out.transmits = transmits;
    out.deltaOnly = deltaOnly;
    out.expect = expect;
    out.narrow = narrow;
    return out;
}

float alpha(float roughness) { return orv_ggx_alpha_from_roughness(roughness); }

orvDielectric glass(float roughness, float ior)
{
    orvDielectric d;
    d.alpha = alpha(roughness);
    d.eta = ior;
    return d;
}

orvAnisotropic aniso(float rx, float ry, float ior = -1.0f, orvV3 diffuse = orvV3(0.5f))
{
    orvAnisotropic m;
    m.diffuse = diffuse;
    m.specular.tint = orvV3(0.6f);
    m.specular.ax = alpha(rx);
    m.specular.ay = alpha(ry);
    m.specular.ior = ior;
    return m;
}

orvVelvet velvet(float roughness, float backscatter, orvV3 diffuse = orvV3(0.4f, 0.1f, 0.1f), orvV3 sheen = orvV3(1.0f))
{
    orvVelvet v;
    v.diffuse = diffuse;
    v.sheen = sheen;
    v.alpha = roughness;
    v.backscatter = backscatter;
    return v;
}

orvTranslucent translucent(orvV3 r, orvV3 t, float coat, float roughness = 0.3f, float ior = 1.5f)
{
    orvTranslucent m;
    m.reflect = r;
    m.transmit = t;
    m.coat.tint = orvV3(coat);
    m.coat.alpha = alpha(roughness);
    m.coat.ior = ior;
    return m;
}

orvPaint paint(orvV3 colour, float roughness, float ior)
{
    orvPaint p;
    p.base.albedo = colour;
    p.coat.alpha = alpha(roughness);
    p.coat.ior = ior;
    return p;
}

// A paint that goes from bright blue-white face-on to dark at the flop (coefficients as the
// colour tweaker would fit them).
orvCurve_paint_coated curvePaint(float roughness, float ior)
{
    orvCurve_paint_coated p;
    p.base.a = orvV3(60.0f, 62.0f, 80.0f);
    p.base.b = orvV3(6.0f, 6.5f, 5.0f);
    p.base.c = orvV3(4.0f, 4.2f, 8.0f);
    p.coat.alpha = alpha(roughness);
    p.coat.ior = ior;
    return p;
}

Model model(const QString& name)
{
    const orvV3 white(1.0f);
    // Rough dielectrics: R + T <= 1; smooth ones reflect and refract exactly everything.
    if (name == "glass rough 0.3") return wrap(glass(0.3f, 1.5f), true);
    if (name == "glass rough 1") return wrap(glass(1.0f, 1.5f), true);
    if (name == "glass rough 0.5 ior 3") return wrap(glass(0.5f, 3.0f), true);
    if (name == "glass rough 0.5 ior 1") return wrap(glass(0.5f, 1.0f), true, true, 1.0f);
    if (name == "glass smooth") return wrap(glass(0.0f, 1.5f), true, true, 1.0f);
    if (name == "glass smooth ior 3") return wrap(glass(0.0f, 3.0f), true, true, 1.0f);
    if (name == "glass dispersed 420 nm") {
        return wrap(orv_dielectric_at_wavelength(glass(0.4f, 1.0f), orv_cauchy_from_abbe(1.7f, 20.0f), 1.0f, 420.0f), true);
    }
    if (name == "window glass clear") return wrap(orvThin_glass{white, 1.5f}, true, true, 1.0f);
    if (name == "window glass green") return wrap(orvThin_glass{{0.6f, 0.9f, 0.7f}, 1.5f}, true, true);
    if (name == "window glass ior 3") return wrap(orvThin_glass{white, 3.0f}, true, true, 1.0f);
    if (name == "window glass ior 1") return wrap(orvThin_glass{white, 1.0f}, true, true, 1.0f);
    if (name == "thin film 450 nm") return wrap(orvThin_film{1.33f, 450.0f, 1.0f}, true, true, 1.0f);
    if (name == "thin film 0 nm") return wrap(orvThin_film{1.33f, 0.0f, 1.0f}, true, true, 1.0f);
    if (name == "thin film on glass") return wrap(orvThin_film{1.38f, 300.0f, 1.5f}, true, true, 1.0f);
    if (name == "thin film ior 1") return wrap(orvThin_film{1.0f, 500.0f, 1.0f}, true, true, 1.0f);
    if (name == "thin film ior 3") return wrap(orvThin_film{3.0f, 800.0f, 1.0f}, true, true, 1.0f);
    if (name == "anisotropic 0.2 x 0.7") return wrap(aniso(0.2f, 0.7f), false);
    if (name == "anisotropic 0 x 1") return wrap(aniso(0.0f, 1.0f), false, false, -1.0f, true);
    if (name == "anisotropic 1 x 1 ior 3") return wrap(aniso(1.0f, 1.0f, 3.0f, white), false);
    if (name == "anisotropic ior 1") return wrap(aniso(0.3f, 0.8f, 1.0f, white), false, false, 1.0f);
    if (name == "anisotropic mirror") return wrap(aniso(0.0f, 0.0f, 1.5f, white), false);
    if (name == "anisotropic white ior 1.5") return wrap(aniso(0.3f, 0.6f, 1.5f, white), false);
    if (name == "velvet") return wrap(velvet(0.3f, 0.0f), false);
    if (name == "velvet rough 0 backscatter 1") return wrap(velvet(0.0f, 1.0f), false);
    if (name == "velvet rough 1") return wrap(velvet(1.0f, 0.5f), false);
    // A white base takes exactly what the sheen leaves.
    if (name == "velvet white") return wrap(velvet(0.5f, 0.3f, white, white), false, false, 1.0f);
    if (name == "translucent") return wrap(translucent({0.5f, 0.4f, 0.3f}, {0.3f, 0.3f, 0.2f}, 0.0f), true);
    if (name == "translucent coated") return wrap(translucent({0.6f, 0.6f, 0.6f}, {0.4f, 0.4f, 0.4f}, 1.0f), true);
    if (name == "translucent too bright") return wrap(translucent(white, white, 0.0f), true, false, 1.0f);
    if (name == "translucent smooth coat ior 3") {
        return wrap(translucent({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f, 0.0f, 3.0f), true);
    }
    if (name == "translucent coat ior 1") return wrap(translucent(white, orvV3(0.0f), 1.0f, 0.5f, 1.0f), true, false, 1.0f);
    if (name == "translucent rough 1") return wrap(translucent({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f, 1.0f), true);
    if (name == "paint") return wrap(paint({0.7f, 0.05f, 0.05f}, 0.3f, 1.5f), false);
    if (name == "paint white rough 1 ior 3") return wrap(paint(white, 1.0f, 3.0f), false);
    if (name == "paint ior 1") return wrap(paint(white, 0.5f, 1.0f), false, false, 1.0f);
    if (name == "paint smooth") return wrap(paint(white, 0.0f, 1.5f), false);
    if (name == "multi-angle paint") return wrap(curvePaint(0.2f, 1.5f), false);
    if (name == "multi-angle paint rough 1 ior 1") return wrap(curvePaint(1.0f, 1.0f), false);
    if (name == "multi-angle paint smooth ior 3") return wrap(curvePaint(0.0f, 3.0f), false);
    if (name == "metallic paint") {
        return wrap(orv_metallic_paint({0.1f, 0.2f, 0.6f}, {0.9f, 0.9f, 0.95f}, 0.4f, 0.3f, 0.5f, 0.3f, 1.5f), false);
    }
    if (name == "metallic paint full flakes rough 1") {
        return wrap(orv_metallic_paint(white, white, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f), false);
    }
    if (name == "metallic paint mirror flakes") {
        return wrap(orv_metallic_paint(white, white, 0.7f, 0.0f, 0.0f, 0.0f, 1.0f), false);
    }
    return {};
}

const char* kModels[] = {
    "glass rough 0.3", "glass rough 1", "glass rough 0.5 ior 3", "glass rough 0.5 ior 1", "glass smooth",
    "glass smooth ior 3", "glass dispersed 420 nm", "window glass clear", "window glass green",
    "window glass ior 3", "window glass ior 1", "thin film 450 nm", "thin film 0 nm", "thin film on glass",
    "thin film ior 1", "thin film ior 3", "anisotropic 0.2 x 0.7", "anisotropic 0 x 1",
    "anisotropic 1 x 1 ior 3", "anisotropic ior 1", "anisotropic mirror", "anisotropic white ior 1.5", "velvet", "velvet rough 0 backscatter 1",
    "velvet rough 1", "velvet white", "translucent", "translucent coated", "translucent too bright",
    "translucent smooth coat ior 3", "translucent coat ior 1", "translucent rough 1", "paint",
    "paint white rough 1 ior 3", "paint ior 1", "paint smooth", "multi-angle paint",
    "multi-angle paint rough 1 ior 1", "multi-angle paint smooth ior 3", "metallic paint",
    "metallic paint full flakes rough 1", "metallic paint mirror flakes"};

orvV3 fromAngle(float degrees, float phi = 0.0f)
{
    const float t = degrees * ORV_PI / 180.0f;
    return {std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
}

// Directions the tests look from: above the surface, and below it for the models that
// let light through.
std::vector<float> viewAngles(const Model& m)
{
    std::vector<float> a{0.0f, 30.0f, 60.0f, 80.0f, 88.0f};
    if (m.transmits) a.insert(a.end(), {100.0f, 135.0f, 170.0f});
    return a;
}

orvV3 uniformSphere(float u1, float u2)
{
    const float z = 1.0f - 2.0f * u1, r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * ORV_PI * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace

class TestMaterials : public QObject {
    Q_OBJECT

    void modelRows(bool (*keep)(const Model&))
    {
        QTest::addColumn<QString>("name");
        for (const char* n : kModels)
            if (keep(model(n))) QTest::newRow(n) << QString(n);
    }

private slots:
    void every_model_is_known()
    {
        for (const char* n : kModels) QVERIFY2(model(n).sample, n);
    }

    void white_furnace_never_gains_energy_data() { modelRows([](const Model&) { return true; }); }
    void white_furnace_never_gains_energy()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        // Delta-only sheets have two fixed weights: a few thousand draws show their mean.
        const int n = m.deltaOnly ? 5000 : 50000;
        for (float angle : viewAngles(m)) {
            const orvV3 wo = fromAngle(angle, 0.3f);
            double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i) {
                const float u[3] = {uni(rng), uni(rng), uni(rng)};
                orvBsdf_sample s;
                if (!m.sample(wo, u, s)) continue;
                for (int c = 0; c < 3; ++c) {
                    // The message is built only on failure: this loop runs millions of times.
                    if (!(std::isfinite(s.weight[c]) && s.weight[c] >= 0.0f))
                        QFAIL(qPrintable(QString("%1 at %2°: weight %3").arg(name).arg(angle).arg(s.weight[c])));
                    sum[c] += s.weight[c];
                    sq[c] += double(s.weight[c]) * s.weight[c];
                }
                if (!m.transmits && !(s.wi.z > 0.0f)) QFAIL("a reflecting model sent light below the surface");
            }
            for (int c = 0; c < 3; ++c) {
                const double mean = sum[c] / n;
                const double err = std::sqrt(std::max(0.0, sq[c] / n - mean * mean) / n);
                QVERIFY2(mean <= 1.0 + 4 * err + 3e-3,
                         qPrintable(QString("%1 at %2°: albedo %3").arg(name).arg(angle).arg(mean)));
                if (m.expect > 0 && angle != 88.0f) {
                    QVERIFY2(std::fabs(mean - m.expect) < 0.015 + 4 * err,
                             qPrintable(QString("%1 at %2°: albedo %3, expected %4")
                                            .arg(name).arg(angle).arg(mean).arg(m.expect)));
                }
            }
        }
    }

    // Every model but the delta-only sheets has a smooth part whose value must not depend
    // on which way the light runs; the translucent sheet's transmission is reciprocal too.
    void reflection_is_reciprocal_data()
    {
        modelRows([](const Model& m) { return !m.deltaOnly; });
    }
    void reflection_is_reciprocal()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        // The rough dielectric's refraction is not reciprocal (radiance is compressed going
        // in); its reflection is.
        const bool refracts = name.startsWith("glass");
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int compared = 0;
        for (int i = 0; i < 3000; ++i) {
            const orvV3 a = uniformSphere(uni(rng), uni(rng)), b = uniformSphere(uni(rng), uni(rng));
            if (std::fabs(a.z) < 1e-2f || std::fabs(b.z) < 1e-2f) continue;
            if ((!m.transmits || refracts) && a.z * b.z < 0.0f) continue;
            if (!m.transmits && (a.z < 0.0f || b.z < 0.0f)) continue;
            const orvV3 ab = m.eval(a, b), ba = m.eval(b, a);
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(ab[c] - ba[c]) <= 2e-4f * std::max(1.0f, std::fabs(ab[c]))))
                    QFAIL(qPrintable(QString("%1: f(a,b) %2 vs f(b,a) %3").arg(name).arg(ab[c]).arg(ba[c])));
            ++compared;
        }
        QVERIFY(compared > 500);
    }

    // Under a uniform environment of radiance 1 the reflected radiance is ∫ f |cos| dω. The
    // model's own sampler and uniform sampling of eval over the sphere must agree; the
    // sample's f and pdf must be eval's and pdf's.
    void sampling_agrees_with_evaluation_data() { modelRows([](const Model& m) { return !m.deltaOnly; }); }
    void sampling_agrees_with_evaluation()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int n = 100000;
        for (float angle : viewAngles(m)) {
            if (angle == 0.0f || angle == 88.0f) continue;
            const orvV3 wo = fromAngle(angle, 0.9f);
            double a = 0, aa = 0, b = 0, bb = 0;
            for (int i = 0; i < n; ++i) {
                const float u[3] = {uni(rng), uni(rng), uni(rng)};
                orvBsdf_sample s;
                if (m.sample(wo, u, s) && !s.delta) {
                    const float p = m.pdf(wo, s.wi);
                    if (!(std::fabs(s.pdf - p) <= 1e-3f * std::max(1.0f, p)))
                        QFAIL(qPrintable(QString("%1: sample pdf %2, pdf %3").arg(name).arg(s.pdf).arg(p)));
                    const orvV3 f = m.eval(wo, s.wi);
                    QVERIFY(std::fabs(s.f.y - f.y) <= 1e-3f * std::max(1.0f, f.y));
                    a += s.weight.y;
                    aa += double(s.weight.y) * s.weight.y;
                }
                const orvV3 wi = uniformSphere(uni(rng), uni(rng));
                const double v = m.eval(wo, wi).y * std::fabs(wi.z) * 4.0 * M_PI;
                b += v;
                bb += v * v;
            }
            a /= n;
            b /= n;
            const double ea = std::sqrt(std::max(0.0, aa / n - a * a) / n);
            const double eb = std::sqrt(std::max(0.0, bb / n - b * b) / n);
            const double tol = 5.0 * std::sqrt(ea * ea + eb * eb) + 4e-3;
            QVERIFY2(std::fabs(a - b) < tol, qPrintable(QString("%1 at %2°: sampled %3, uniform %4 (tolerance %5)")
                                                            .arg(name).arg(angle).arg(a).arg(b).arg(tol)));
        }
    }

    // Sampled directions land in each cell of a (cos θ, φ) histogram over the sphere as often
    // as the pdf integrated over the cell says (Pearson's chi-square).
    void sampled_directions_follow_the_pdf_data() { modelRows([](const Model& m) { return !m.deltaOnly && !m.narrow; }); }
    void sampled_directions_follow_the_pdf()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        const int nt = 24, np = 24, n = 150000;
        for (float angle : {25.0f, 70.0f, 140.0f}) {
            if (angle > 90.0f && !m.transmits) continue;
            const orvV3 wo = fromAngle(angle, 0.7f);
            std::vector<double> observed(nt * np, 0.0), expected(nt * np, 0.0);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> uni(0.0f, 1.0f);
            double deltaShare = 0;
            for (int i = 0; i < n; ++i) {
                const float u[3] = {uni(rng), uni(rng), uni(rng)};
                orvBsdf_sample s;
                if (!m.sample(wo, u, s)) continue;
                if (s.delta) { deltaShare += 1; continue; }
                const int ti = std::clamp(int((s.wi.z + 1.0f) * 0.5f * nt), 0, nt - 1);
                float phi = std::atan2(s.wi.y, s.wi.x);
                if (phi < 0) phi += 2 * ORV_PI;
                const int pi = std::min(np - 1, int(phi / (2 * ORV_PI) * np));
                observed[ti * np + pi] += 1;
            }
            // Fine enough for the narrow lobes: a coarser rule mis-states the peak cells.
            const int sub = 16;
            for (int ti = 0; ti < nt; ++ti)
                for (int pi = 0; pi < np; ++pi) {
                    double acc = 0.0;
                    for (int x = 0; x < sub; ++x)
                        for (int y = 0; y < sub; ++y) {
                            const float ct = -1.0f + 2.0f * (ti + (x + 0.5f) / sub) / nt;
                            const float phi = 2 * ORV_PI * (pi + (y + 0.5f) / sub) / np;
                            const float st = std::sqrt(std::max(0.0f, 1 - ct * ct));
                            acc += m.pdf(wo, {st * std::cos(phi), st * std::sin(phi), ct});
                        }
                    expected[ti * np + pi] = acc / (sub * sub) * (2.0 / nt) * (2 * M_PI / np) * n;
                }
            double chi2 = 0.0, poolObs = 0.0, poolExp = 0.0;
            int dof = 0;
            for (int c = 0; c < nt * np; ++c) {
                if (expected[c] < 20.0) {
                    poolObs += observed[c];
                    poolExp += expected[c];
                    continue;
                }
                const double d = observed[c] - expected[c];
                chi2 += d * d / expected[c];
                ++dof;
            }
            if (poolExp >= 20.0) {
                chi2 += (poolObs - poolExp) * (poolObs - poolExp) / poolExp;
                ++dof;
            }
            if (dof < 10) continue;  // a nearly delta lobe: the furnace and estimator tests cover it
            const double limit = dof + 5.0 * std::sqrt(2.0 * dof);
            QVERIFY2(chi2 < limit, qPrintable(QString("%1 at %2°: chi2 %3 over %4 cells (limit %5)")
                                                  .arg(name).arg(angle).arg(chi2).arg(dof).arg(limit)));
        }
    }

    // A smooth interface reflects the Fresnel share and refracts the rest, by Snell's law.
    void smooth_dielectric_obeys_snell_and_fresnel_data()
    {
        QTest::addColumn<float>("ior");
        QTest::addColumn<float>("angle");
        QTest::newRow("glass 0°") << 1.5f << 0.0f;
        QTest::newRow("glass 45°") << 1.5f << 45.0f;
        QTest::newRow("glass 80°") << 1.5f << 80.0f;
        QTest::newRow("ior 3, 60°") << 3.0f << 60.0f;
        QTest::newRow("from inside 30°") << 1.5f << 150.0f;
        QTest::newRow("from inside, total reflection") << 1.5f << 130.0f;
    }
    void smooth_dielectric_obeys_snell_and_fresnel()
    {
        QFETCH(float, ior);
        QFETCH(float, angle);
        const orvDielectric m = glass(0.0f, ior);
        const orvV3 wo = fromAngle(angle, 0.4f);
        const float etaI = wo.z > 0 ? 1.0f : ior, etaT = wo.z > 0 ? ior : 1.0f;
        const float fresnel = orv_fresnel_dielectric(wo.z, ior);
        const int n = 20000;
        int reflected = 0;
        for (int i = 0; i < n; ++i) {
            const float u[3] = {(i + 0.5f) / n, 0.5f, 0.5f};
            orvBsdf_sample s;
            QVERIFY(orv_bsdf_sample(m, wo, u, s));
            QVERIFY(s.delta);
            // Each branch weighs 1: R + T = 1 exactly.
            QCOMPARE(s.weight.x, 1.0f);
            QVERIFY(std::fabs(orv_length(s.wi) - 1.0f) < 1e-5f);
            if (s.wi.z * wo.z > 0) {
                ++reflected;
                QVERIFY(orv_length(s.wi - orvV3(-wo.x, -wo.y, wo.z)) < 1e-5f);
            } else {
                // Snell: n_i sin θ_i = n_t sin θ_t, in the plane of incidence, on the far side.
                const float sinI = std::sqrt(wo.x * wo.x + wo.y * wo.y), sinT = std::sqrt(s.wi.x * s.wi.x + s.wi.y * s.wi.y);
                QVERIFY2(std::fabs(etaI * sinI - etaT * sinT) < 1e-5f, qPrintable(QString("%1 vs %2").arg(etaI * sinI).arg(etaT * sinT)));
                QVERIFY(std::fabs(wo.x * s.wi.y - wo.y * s.wi.x) < 1e-5f);
                QVERIFY(wo.x * s.wi.x + wo.y * s.wi.y <= 0.0f);
            }
        }
        QVERIFY2(std::fabs(float(reflected) / n - fresnel) < 1e-3f,
                 qPrintable(QString("reflected %1, Fresnel %2").arg(float(reflected) / n).arg(fresnel)));
        // Straight in at normal incidence, straight on.
        orvV3 t;
        QVERIFY(orv_refract(orvV3(0, 0, 1), orvV3(0, 0, 1), 1.5f, t));
        QVERIFY(orv_length(t - orvV3(0, 0, -1)) < 1e-6f);
    }

    void absorption_follows_beer_lambert()
    {
        const orvV3 colour(0.5f, 0.8f, 1.0f);
        const float density = 2.0f;
        const orvV3 sigma = orv_absorption_coefficient(colour, density);
        // The colour is what survives a path of 1 / density; twice that, its square.
        const orvV3 t1 = orv_beer_lambert(sigma, 1.0f / density), t2 = orv_beer_lambert(sigma, 2.0f / density);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(std::fabs(t1[c] - colour[c]) < 1e-5f);
            QVERIFY(std::fabs(t2[c] - colour[c] * colour[c]) < 1e-5f);
        }
        QCOMPARE(orv_beer_lambert(sigma, 0.0f).x, 1.0f);
        QCOMPARE(orv_beer_lambert(orv_absorption_coefficient(colour, 0.0f), 10.0f).x, 1.0f);
        // A black colour still gives a finite coefficient and a finite, tiny transmission.
        const orvV3 black = orv_beer_lambert(orv_absorption_coefficient(orvV3(0.0f), 1.0f), 1.0f);
        QVERIFY(std::isfinite(black.x) && black.x >= 0.0f && black.x < 1e-5f);
    }

    void cauchy_fit_meets_its_index_and_abbe_number_data()
    {
        QTest::addColumn<float>("nd");
        QTest::addColumn<float>("abbe");
        QTest::newRow("crown glass") << 1.5168f << 64.17f;
        QTest::newRow("flint glass") << 1.62f << 36.4f;
        QTest::newRow("diamond") << 2.417f << 55.3f;
        QTest::newRow("strong dispersion") << 1.8f << 15.0f;
    }
    void cauchy_fit_meets_its_index_and_abbe_number()
    {
        QFETCH(float, nd);
        QFETCH(float, abbe);
        const orvCauchy c = orv_cauchy_from_abbe(nd, abbe);
        QVERIFY(std::fabs(orv_cauchy_ior(c, ORV_LAMBDA_D) - nd) < 1e-5f);
        const float nf = orv_cauchy_ior(c, ORV_LAMBDA_F), nc = orv_cauchy_ior(c, ORV_LAMBDA_C);
        QVERIFY2(std::fabs((nd - 1.0f) / (nf - nc) - abbe) < 1e-2f * abbe, qPrintable(QString::number((nd - 1) / (nf - nc))));
        // Blue bends more than red.
        QVERIFY(orv_cauchy_ior(c, 400.0f) > orv_cauchy_ior(c, 700.0f));
        // Through the interface at one wavelength, blue leaves at a steeper angle than red.
        const orvV3 wo = fromAngle(60.0f);
        orvV3 blue, red;
        QVERIFY(orv_refract(wo, orvV3(0, 0, 1), orv_dielectric_at_wavelength(orvDielectric{}, c, 1.0f, 450.0f).eta, blue));
        QVERIFY(orv_refract(wo, orvV3(0, 0, 1), orv_dielectric_at_wavelength(orvDielectric{}, c, 1.0f, 650.0f).eta, red));
        QVERIFY(-blue.z > -red.z);
        // No Abbe number: no dispersion.
        const orvCauchy flat = orv_cauchy_from_abbe(nd, 0.0f);
        QCOMPARE(orv_cauchy_ior(flat, 400.0f), nd);
    }

    void spectral_weights_make_white()
    {
        // The bins sum to white, so a flat spectrum is neutral.
        orvV3 sum(0.0f);
        for (int i = 0; i < ORV_SPECTRAL_BINS; ++i) sum += orv_spectral_bin_rgb(i);
        for (int c = 0; c < 3; ++c) QVERIFY(std::fabs(sum[c] - 1.0f) < 1e-5f);
        // Sampled wavelengths weighted by rgb / pdf average to white too.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        double acc[3] = {0, 0, 0};
        const int n = 400000;
        for (int i = 0; i < n; ++i) {
            float pdf = 0.0f;
            const float l = orv_wavelength_sample(uni(rng), &pdf);
            QVERIFY(l >= ORV_LAMBDA_MIN && l < ORV_LAMBDA_MAX && pdf > 0.0f);
            QVERIFY(std::fabs(pdf - orv_wavelength_pdf(l)) < 1e-6f);
            const orvV3 w = orv_wavelength_rgb(l) / pdf;
            for (int c = 0; c < 3; ++c) acc[c] += w[c];
        }
        for (int c = 0; c < 3; ++c) QVERIFY2(std::fabs(acc[c] / n - 1.0) < 0.01, qPrintable(QString::number(acc[c] / n)));
        // Four hero wavelengths a quarter of the range apart, their weights averaging to white.
        double hero[3] = {0, 0, 0};
        const int heroes = 100000;
        for (int i = 0; i < heroes; ++i) {
            float l[ORV_HERO_WAVELENGTHS];
            orvV3 w[ORV_HERO_WAVELENGTHS];
            orv_wavelength_hero(uni(rng), l, w);
            for (int j = 1; j < ORV_HERO_WAVELENGTHS; ++j) {
                const float gap = std::fmod(l[j] - l[0] + 400.0f, 400.0f);
                QVERIFY(std::fabs(gap - 100.0f * j) < 1e-2f);
            }
            for (int j = 0; j < ORV_HERO_WAVELENGTHS; ++j)
                for (int c = 0; c < 3; ++c) hero[c] += w[j][c];
        }
        for (int c = 0; c < 3; ++c) QVERIFY2(std::fabs(hero[c] / heroes - 1.0) < 0.01, qPrintable(QString::number(hero[c] / heroes)));
        // Green light is green, red light red.
        const orvV3 g = orv_wavelength_rgb(530.0f), r = orv_wavelength_rgb(640.0f), b = orv_wavelength_rgb(450.0f);
        QVERIFY(g.y > g.x && g.y > g.z);
        QVERIFY(r.x > r.y && r.x > r.z);
        QVERIFY(b.z > b.x && b.z > b.y);
        QCOMPARE(orv_wavelength_rgb(300.0f).x, 0.0f);
    }

    void thin_film_of_zero_thickness_is_the_bare_interface_data()
    {
        QTest::addColumn<float>("film");
        QTest::addColumn<float>("substrate");
        QTest::newRow("coating on glass") << 1.38f << 1.5f;
        QTest::newRow("film denser than substrate") << 2.2f << 1.5f;
        QTest::newRow("soap bubble") << 1.33f << 1.0f;
        QTest::newRow("ior 3 substrate") << 1.5f << 3.0f;
    }
    void thin_film_of_zero_thickness_is_the_bare_interface()
    {
        QFETCH(float, film);
        QFETCH(float, substrate);
        for (float c : {1.0f, 0.8f, 0.5f, 0.2f, 0.05f}) {
            for (float l : {400.0f, 550.0f, 700.0f}) {
                const float r = orv_fresnel_airy(c, l, film, 0.0f, substrate);
                QVERIFY2(std::fabs(r - orv_fresnel_dielectric(c, substrate)) < 1e-5f,
                         qPrintable(QString("cos %1: %2 vs %3").arg(c).arg(r).arg(orv_fresnel_dielectric(c, substrate))));
            }
            const orvV3 rgb = orv_thin_film_reflectance(c, film, 0.0f, substrate);
            for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(rgb[k] - orv_fresnel_dielectric(c, substrate)) < 1e-4f);
        }
        // Over a metal the bare interface is the conductor's Fresnel.
        const float n = 0.27f, k = 2.78f;
        QVERIFY(std::fabs(orv_fresnel_airy(0.6f, 550.0f, film, 0.0f, {n, k}) - orv_fresnel_conductor1(0.6f, n, k)) < 1e-4f);
    }

    void thin_film_interferes()
    {
        // A quarter-wave coating of index sqrt(n_glass) cancels reflection at its wavelength.
        const float ng = 1.5f, nf = std::sqrt(ng), l = 550.0f;
        QVERIFY(orv_fresnel_airy(1.0f, l, nf, l / (4 * nf), ng) < 1e-6f);
        // ... and a half-wave one is invisible.
        QVERIFY(std::fabs(orv_fresnel_airy(1.0f, l, nf, l / (2 * nf), ng) - orv_fresnel_dielectric(1.0f, ng)) < 1e-5f);
        // A free film's colour changes with thickness: the channels differ, and not the same way.
        const orvV3 a = orv_thin_film_reflectance(1.0f, 1.33f, 300.0f, 1.0f);
        const orvV3 b = orv_thin_film_reflectance(1.0f, 1.33f, 400.0f, 1.0f);
        QVERIFY(orv_max_component(a) - std::min(a.x, std::min(a.y, a.z)) > 0.02f);
        QVERIFY(orv_length(a - b) > 0.02f);
        // Peak of a film between two equal media: 4 r² / (1 + r²)² at r = (n - 1)/(n + 1).
        const float r = (1.33f - 1) / (1.33f + 1), peak = 4 * r * r / ((1 + r * r) * (1 + r * r));
        float best = 0.0f;
        for (float t = 0.0f; t < 300.0f; t += 0.25f) best = std::max(best, orv_fresnel_airy(1.0f, 550.0f, 1.33f, t, 1.0f));
        QVERIFY(std::fabs(best - peak) < 1e-4f);
    }

    void window_glass_sums_its_inner_reflections()
    {
        // Clear glass: R = 2F / (1 + F), T = (1 − F) / (1 + F) at every angle.
        for (float angle : {0.0f, 40.0f, 75.0f}) {
            const float c = std::cos(angle * ORV_PI / 180.0f), f = orv_fresnel_dielectric(c, 1.5f);
            const orvSheet_rt rt = orv_thin_glass_rt(orvThin_glass{orvV3(1.0f), 1.5f}, c);
            QVERIFY(std::fabs(rt.r.x - 2 * f / (1 + f)) < 1e-5f);
            QVERIFY(std::fabs(rt.t.x - (1 - f) / (1 + f)) < 1e-5f);
        }
        // Absorbing glass passes less at a slant (the path is longer) and the light goes
        // straight through: no offset, no bend.
        const orvThin_glass green{{0.5f, 0.9f, 0.5f}, 1.5f};
        QVERIFY(orv_thin_glass_rt(green, 0.5f).t.x < orv_thin_glass_rt(green, 1.0f).t.x);
        const orvV3 wo = fromAngle(50.0f, 1.0f);
        const float u[3] = {0.999f, 0.5f, 0.5f};
        orvBsdf_sample s;
        QVERIFY(orv_bsdf_sample(green, wo, u, s));
        QVERIFY(orv_length(s.wi + wo) < 1e-6f);
    }

    void anisotropic_lobe_with_equal_alphas_is_the_isotropic_coat()
    {
        orvAniso_lobe a;
        a.ax = a.ay = 0.3f;
        a.ior = 1.5f;
        orvCoat c;
        c.alpha = 0.3f;
        c.ior = 1.5f;
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            const orvV3 wo = orv_sample_cosine_hemisphere(uni(rng), uni(rng)), wi = orv_sample_cosine_hemisphere(uni(rng), uni(rng));
            const float fa = orv_bsdf_eval(a, wo, wi).x, fc = orv_bsdf_eval(c, wo, wi).x;
            QVERIFY(std::fabs(fa - fc) <= 1e-4f * std::max(1.0f, fc));
            QVERIFY(std::fabs(orv_bsdf_pdf(a, wo, wi) - orv_bsdf_pdf(c, wo, wi)) <= 1e-4f * std::max(1.0f, fc));
        }
        // Stretched along x, the highlight spreads along x: a mirror direction tilted along
        // x keeps more of the lobe than the same tilt along y.
        a.ax = 0.6f;
        a.ay = 0.05f;
        const orvV3 wo = fromAngle(30.0f, 0.0f);
        const orvV3 mirror(-wo.x, -wo.y, wo.z);
        const orvV3 alongX = orv_normalize(mirror + orvV3(0.2f, 0, 0)), alongY = orv_normalize(mirror + orvV3(0, 0.2f, 0));
        QVERIFY(orv_bsdf_eval(a, wo, alongX).x > 10 * orv_bsdf_eval(a, wo, alongY).x);
        // The frame turned by 90° swaps tangent and bitangent.
        const orvFrame f = orv_frame_rotated(orvFrame::from_normal(orvV3(0, 0, 1)), ORV_PI / 2);
        const orvFrame g = orvFrame::from_normal(orvV3(0, 0, 1));
        QVERIFY(orv_length(f.t - g.b) < 1e-6f);
    }

    void paint_curve_follows_the_aspecular_angle()
    {
        // The curve's white is RGB white.
        const orvV3 w = orv_paint_xyz_to_rgb({ORV_PAINT_WHITE_X, ORV_PAINT_WHITE_Y, ORV_PAINT_WHITE_Z});
        for (int c = 0; c < 3; ++c) QVERIFY(std::fabs(w[c] - 1.0f) < 1e-5f);
        const orvV3 a(10, 20, 30), b(5, 6, 7), cc(1, 2, 3);
        const orvV3 v = orv_paint_curve(a, b, cc, 0.24119f);
        QVERIFY(std::fabs(v.y - (20 * std::exp(-6 * 0.24119f) + 2)) < 1e-4f);
        // x is 0 in the mirror direction, grows away from it, and is the same both ways.
        const orvV3 wo = fromAngle(40.0f, 0.0f), mirror(-wo.x, -wo.y, wo.z);
        QVERIFY(orv_paint_aspecular_x(wo, mirror) < 1e-3f);
        const orvV3 wi = fromAngle(20.0f, 2.0f);
        QVERIFY(std::fabs(orv_paint_aspecular_x(wo, wi) - orv_paint_aspecular_x(wi, wo)) < 1e-6f);
        // Near the mirror the test paint is brighter than at the flop.
        const orvCurve_paint_coated p = curvePaint(0.2f, 1.5f);
        QVERIFY(orv_luminance(orv_curve_paint_colour(p.base, 0.07409f)) > orv_luminance(orv_curve_paint_colour(p.base, 0.55956f)));
    }

    void toon_bands_and_contours_data()
    {
        QTest::addColumn<float>("cosL");
        QTest::addColumn<float>("cosV");
        QTest::addColumn<float>("level");  // -1: contour
        QTest::newRow("lit face-on") << 1.0f << 1.0f << 1.0f;
        QTest::newRow("middle band") << 0.5f << 0.9f << 0.5f;
        QTest::newRow("just below the top band") << 0.65f << 0.9f << 0.5f;
        QTest::newRow("unlit") << -0.3f << 0.9f << 0.0f;
        QTest::newRow("silhouette") << 1.0f << 0.1f << -1.0f;
        QTest::newRow("outside the contour angle") << 1.0f << 0.3f << 1.0f;
    }
    void toon_bands_and_contours()
    {
        QFETCH(float, cosL);
        QFETCH(float, cosV);
        QFETCH(float, level);
        const orvV3 colour(0.8f, 0.4f, 0.2f), contour(0.0f, 0.0f, 1.0f);
        // Three bands, contour within 15° of the silhouette, no light in the dark band.
        const orvV3 c = orv_toon_shade(colour, contour, cosL, cosV, 3, 15.0f, 0.0f);
        if (level < 0) {
            QCOMPARE(c.z, 1.0f);
            QCOMPARE(c.x, 0.0f);
        } else {
            QVERIFY(std::fabs(c.x - colour.x * level) < 1e-6f);
        }
    }
};

QTEST_APPLESS_MAIN(TestMaterials)
#include "test_materials.moc"

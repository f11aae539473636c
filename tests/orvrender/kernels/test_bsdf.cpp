// BSDF kernels against physics: no model reflects more than it receives (sampled white
// furnace), every model is reciprocal, the sampled directions follow the stated pdf
// (chi-square over a sphere histogram), and the Fresnel forms meet their closed values.
#include <QtTest>

#include "shading/bsdf/bsdf.h"
#include "shading/bsdf/coat_albedo.h"
#include "shading/bsdf/coat_albedo_tables.h"
#include "shading/bsdf/paint.h"

#include <functional>
#include <random>

namespace {

// One model behind a uniform face, so one table drives every test.
struct Model {
    std::function<orvV3(const orvV3&, const orvV3&)> eval;
    std::function<float(const orvV3&, const orvV3&)> pdf;
    std::function<bool(const orvV3&, const float*, orvBsdf_sample&)> sample;
    bool smooth = false;     // has a delta lobe: eval/pdf see only the rest
    float expect = -1.0f;    // known white-furnace albedo (-1: only the bound)
};

template <class M>
Model wrap(const M& m, bool smooth = false, float expect = -1.0f)
{
    Model out;
    out.eval = [m](const orvV3& o, const orvV3& i) { return orv_bsdf_eval(m, o, i); };
    out.pdf = [m](const orvV3& o, const orvV3& i) { return orv_bsdf_pdf(m, o, i); };
    out.sample = [m](const orvV3& o, const float* u, orvBsdf_sample& s) { return orv_bsdf_sample(m, o, u, s); };
    out.smooth = smooth;
    out.expect = expect;
    return out;
}

orvConductor metal(float roughness)
{
    orvConductor m;
    m.alpha = orv_ggx_alpha_from_roughness(roughness);
    m.f0 = orvV3(1.0f);
    return m;
}

orvPlastic plastic(float roughness, const orvV3& base, float ior = 1.5f)
{
    orvPlastic p;
    p.diffuse = base;
    p.coat.alpha = orv_ggx_alpha_from_roughness(roughness);
    p.coat.ior = ior;
    return p;
}

Model model(const QString& name)
{
    const orvV3 white(1.0f);
    if (name == "lambert") return wrap(orvLambert{white}, false, 1.0f);
    // A white metal keeps all the light: what scatters more than once between the
    // microfacets comes back through the compensation lobe.
    if (name == "metal rough 0.2") return wrap(metal(0.2f), false, 1.0f);
    if (name == "metal rough 0.3") return wrap(metal(0.3f), false, 1.0f);
    if (name == "metal rough 0.5") return wrap(metal(0.5f), false, 1.0f);
    if (name == "metal rough 0.8") return wrap(metal(0.8f), false, 1.0f);
    if (name == "metal rough 1.0") return wrap(metal(1.0f), false, 1.0f);
    if (name == "metal mirror") return wrap(metal(0.0f), true, 1.0f);
    if (name == "gold edge tint") {
        return wrap(orv_conductor_edge_tint({1.0f, 0.78f, 0.34f}, {1.0f, 0.9f, 0.6f},
                                            orv_ggx_alpha_from_roughness(0.5f)));
    }
    if (name == "coat no fresnel") {
        orvCoat c;
        c.alpha = 0.25f;
        c.ior = 0.0f;
        return wrap(c);
    }
    // A white plastic keeps exactly what its coat does not reflect: total ≈ 1.
    if (name == "plastic rough 0.4") return wrap(plastic(0.4f, white), false, 1.0f);
    if (name == "plastic rough 0.9 ior 2.5") return wrap(plastic(0.9f, white, 2.5f), false, 1.0f);
    if (name == "plastic smooth") return wrap(plastic(0.0f, white), true, 1.0f);
    if (name == "plastic red") return wrap(plastic(0.5f, {0.8f, 0.1f, 0.1f}));
    if (name == "clear coat over metal") {
        orvCoated<orvConductor> m;
        m.coat.alpha = orv_ggx_alpha_from_roughness(0.2f);
        m.base = metal(0.5f);
        return wrap(m);
    }
    if (name == "clear coat over mirror") {
        orvCoated<orvConductor> m;
        m.coat.alpha = orv_ggx_alpha_from_roughness(0.3f);
        m.base = metal(0.0f);
        return wrap(m, true);
    }
    if (name == "clear coat over plastic") {
        orvCoated<orvPlastic> m;
        m.coat.alpha = 0.0f;
        m.amount = 0.7f;
        m.base = plastic(0.6f, white);
        return wrap(m, true);
    }
    // A clear coat over a white pigment keeps all the light at every coat roughness: what the
    // coat turns back down reaches the pigment again.
    if (name.startsWith("paint white rough ")) {
        const float r = name.mid(18).toFloat();
        orvPaint p;
        p.base.albedo = white;
        p.coat.alpha = orv_ggx_alpha_from_roughness(r);
        p.coat.ior = 1.5f;
        return wrap(p, r == 0.0f, 1.0f);
    }
    if (name.startsWith("paint white half coat rough ")) {
        orvPaint p;
        p.base.albedo = white;
        p.amount = 0.5f;
        p.coat.alpha = orv_ggx_alpha_from_roughness(name.mid(28).toFloat());
        p.coat.ior = 1.5f;
        return wrap(p, false, 1.0f);
    }
    if (name == "multi-angle paint white") {
        orvCurve_paint_coated p;
        p.base.a = orvV3(0.0f);
        p.base.c = orvV3(ORV_PAINT_WHITE_X, ORV_PAINT_WHITE_Y, ORV_PAINT_WHITE_Z);
        p.coat.alpha = orv_ggx_alpha_from_roughness(0.4f);
        p.coat.ior = 1.5f;
        return wrap(p, false, 1.0f);
    }
    return {};
}

const char* kModels[] = {"lambert", "metal rough 0.2", "metal rough 0.3", "metal rough 0.5", "metal rough 0.8",
                         "metal rough 1.0", "metal mirror",
                         "gold edge tint", "coat no fresnel", "plastic rough 0.4",
                         "plastic rough 0.9 ior 2.5", "plastic smooth", "plastic red",
                         "clear coat over metal", "clear coat over mirror", "clear coat over plastic",
                         "paint white rough 0", "paint white rough 0.25",
                         "paint white rough 0.5", "paint white rough 0.75", "paint white rough 1",
                         "paint white half coat rough 0.6", "multi-angle paint white"};

orvV3 fromAngle(float degrees, float phi = 0.0f)
{
    const float t = degrees * ORV_PI / 180.0f;
    return {std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
}

}  // namespace

class TestBsdf : public QObject {
    Q_OBJECT

    void modelRows(bool withSmooth)
    {
        QTest::addColumn<QString>("name");
        for (const char* n : kModels) {
            if (!withSmooth && model(n).smooth) continue;
            QTest::newRow(n) << QString(n);
        }
    }

private slots:
    // The coat tables are computed at build time: what the engine reads at every grid node
    // is what the builder gives (a stale or mis-sized table shows here), and a smooth coat
    // reflects what the Fresnel equations say at normal incidence.
    void coat_tables_match_their_builder()
    {
        using namespace orv_coat_tables;
        double worst = 0.0;
        for (int s = 0; s < kIorSlots; ++s) {
            const float ior = s < kIor ? kIorMin + (kIorMax - kIorMin) * s / (kIor - 1) : -1.0f;
            for (int a = 0; a < kAlpha; a += 3)
                for (int m = 1; m < kMu; m += 5) {
                    const float alpha = float(a) / (kAlpha - 1), mu = float(m) / (kMu - 1);
                    const double built = albedo(mu, alpha, ior), read = orv_coat_albedo(mu, alpha, ior);
                    worst = std::max(worst, std::fabs(built - read));
                }
        }
        QVERIFY2(worst < 1e-5, qPrintable(QString::number(worst)));
        for (float ior : {1.5f, 2.0f, 3.0f}) {
            const double r = (ior - 1.0) / (ior + 1.0);
            QVERIFY2(std::fabs(orv_coat_albedo(1.0f, 0.0f, ior) - r * r) < 1e-5,
                     qPrintable(QString("ior %1: %2").arg(ior).arg(orv_coat_albedo(1.0f, 0.0f, ior))));
        }
        QCOMPARE(orv_coat_albedo(0.5f, 0.0f, -1.0f), 1.0f);
    }

    void white_furnace_never_gains_energy_data() { modelRows(true); }
    void white_furnace_never_gains_energy()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int n = 200000;
        for (float angle : {0.0f, 30.0f, 60.0f, 80.0f, 88.0f}) {
            const orvV3 wo = fromAngle(angle, 0.3f);
            double sum[3] = {0, 0, 0}, sq = 0.0;
            for (int i = 0; i < n; ++i) {
                const float u[3] = {uni(rng), uni(rng), uni(rng)};
                orvBsdf_sample s;
                if (!m.sample(wo, u, s)) continue;
                QVERIFY2(std::isfinite(s.weight.x) && s.weight.x >= 0.0f, "weight not finite");
                for (int c = 0; c < 3; ++c) sum[c] += s.weight[c];
                sq += double(s.weight.y) * s.weight.y;
            }
            const double err = std::sqrt(std::max(0.0, sq / n - (sum[1] / n) * (sum[1] / n)) / n);
            for (int c = 0; c < 3; ++c) {
                const double albedo = sum[c] / n;
                QVERIFY2(albedo <= 1.0 + 4 * err + 2e-3,
                         qPrintable(QString("%1 at %2°: albedo %3").arg(name).arg(angle).arg(albedo)));
                // Known totals: the white base makes up exactly what the coat leaves. The
                // tables are interpolated, so allow 1.5 %.
                if (m.expect > 0 && angle < 85.0f) {
                    QVERIFY2(std::fabs(albedo - m.expect) < 0.015 + 4 * err,
                             qPrintable(QString("%1 at %2°: albedo %3, expected %4")
                                            .arg(name).arg(angle).arg(albedo).arg(m.expect)));
                }
            }
        }
    }

    void bsdfs_are_reciprocal_data() { modelRows(true); }
    void bsdfs_are_reciprocal()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int compared = 0;
        for (int i = 0; i < 2000; ++i) {
            const orvV3 a = orv_sample_cosine_hemisphere(uni(rng), uni(rng));
            const orvV3 b = orv_sample_cosine_hemisphere(uni(rng), uni(rng));
            if (a.z < 1e-3f || b.z < 1e-3f) continue;
            const orvV3 ab = m.eval(a, b), ba = m.eval(b, a);
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::fabs(ab[c] - ba[c]) <= 1e-4f * std::max(1.0f, std::fabs(ab[c])),
                         qPrintable(QString("f(a,b) %1 vs f(b,a) %2").arg(ab[c]).arg(ba[c])));
            ++compared;
        }
        QVERIFY(compared > 1500);
    }

    // Sampled directions land in each cell of a (cos θ, φ) histogram as often as the pdf
    // integrated over the cell says; the sample's own f and pdf equal eval and pdf.
    void sampled_directions_follow_the_pdf_data() { modelRows(false); }
    void sampled_directions_follow_the_pdf()
    {
        QFETCH(QString, name);
        const Model m = model(name);
        const int nt = 16, np = 32, n = 400000;
        for (float angle : {20.0f, 65.0f}) {
            const orvV3 wo = fromAngle(angle, 0.7f);
            std::vector<double> observed(nt * np, 0.0), expected(nt * np, 0.0);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> uni(0.0f, 1.0f);
            for (int i = 0; i < n; ++i) {
                const float u[3] = {uni(rng), uni(rng), uni(rng)};
                orvBsdf_sample s;
                if (!m.sample(wo, u, s)) continue;
                const float p = m.pdf(wo, s.wi);
                QVERIFY(std::fabs(s.pdf - p) <= 1e-3f * std::max(1.0f, p));
                const orvV3 f = m.eval(wo, s.wi);
                QVERIFY(std::fabs(s.f.y - f.y) <= 1e-3f * std::max(1.0f, f.y));
                const int ti = std::min(nt - 1, int(s.wi.z * nt));
                float phi = std::atan2(s.wi.y, s.wi.x);
                if (phi < 0) phi += 2 * ORV_PI;
                const int pi = std::min(np - 1, int(phi / (2 * ORV_PI) * np));
                observed[ti * np + pi] += 1;
            }
            // Integrate the pdf over each cell (dω = d cos θ dφ) with a fine midpoint rule.
            const int sub = 8;
            for (int ti = 0; ti < nt; ++ti)
                for (int pi = 0; pi < np; ++pi) {
                    double acc = 0.0;
                    for (int a = 0; a < sub; ++a)
                        for (int b = 0; b < sub; ++b) {
                            const float ct = (ti + (a + 0.5f) / sub) / nt;
                            const float phi = 2 * ORV_PI * (pi + (b + 0.5f) / sub) / np;
                            const float st = std::sqrt(std::max(0.0f, 1 - ct * ct));
                            acc += m.pdf(wo, {st * std::cos(phi), st * std::sin(phi), ct});
                        }
                    expected[ti * np + pi] = acc / (sub * sub) * (1.0 / nt) * (2 * M_PI / np) * n;
                }
            // Pearson's statistic over cells with enough expectation; the rest pooled.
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
            QVERIFY(dof > 20);
            // About five standard deviations above the mean of the chi-square distribution.
            const double limit = dof + 5.0 * std::sqrt(2.0 * dof);
            QVERIFY2(chi2 < limit, qPrintable(QString("%1 at %2°: chi2 %3 over %4 cells (limit %5)")
                                                  .arg(name).arg(angle).arg(chi2).arg(dof).arg(limit)));
        }
    }

    void fresnel_meets_closed_forms()
    {
        // Normal incidence: ((n - 1) / (n + 1))².
        QVERIFY(std::fabs(orv_fresnel_dielectric(1.0f, 1.5f) - 0.04f) < 1e-6f);
        // Total internal reflection from inside glass beyond the critical angle (41.8°).
        QCOMPARE(orv_fresnel_dielectric(-std::cos(45.0f * ORV_PI / 180), 1.5f), 1.0f);
        QVERIFY(orv_fresnel_dielectric(-std::cos(40.0f * ORV_PI / 180), 1.5f) < 1.0f);
        QVERIFY(std::fabs(orv_fresnel_dielectric(1e-6f, 1.5f) - 1.0f) < 1e-3f);
        // A conductor without absorption is a dielectric.
        for (float c : {1.0f, 0.7f, 0.3f, 0.05f})
            QVERIFY(std::fabs(orv_fresnel_conductor1(c, 1.7f, 0.0f) - orv_fresnel_dielectric(c, 1.7f)) < 1e-5f);
        // Conductor at normal incidence: ((n-1)² + k²) / ((n+1)² + k²).
        const float n = 0.27f, k = 2.78f;
        QVERIFY(std::fabs(orv_fresnel_conductor1(1.0f, n, k) -
                          ((n - 1) * (n - 1) + k * k) / ((n + 1) * (n + 1) + k * k)) < 1e-5f);
        // The edge-tint mapping reproduces its reflectivity at normal incidence.
        orvV3 eta, kk;
        const orvV3 r(0.95f, 0.64f, 0.54f), g(0.99f, 0.8f, 0.3f);
        orv_conductor_from_edge_tint(r, g, eta, kk);
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::fabs(orv_fresnel_conductor1(1.0f, eta[c], kk[c]) - r[c]) < 1e-3f);
        // Schlick: f0 at normal incidence, 1 at grazing.
        QVERIFY(std::fabs(orv_fresnel_schlick(orvV3(0.3f), 1.0f).x - 0.3f) < 1e-6f);
        QVERIFY(std::fabs(orv_fresnel_schlick(orvV3(0.3f), 0.0f).x - 1.0f) < 1e-6f);
    }

    void ggx_distribution_is_normalised()
    {
        // ∫ D(h) cos θ_h dω = 1 and ∫ D_wo(h) dω = 1 for the visible normals.
        for (float alpha : {0.05f, 0.3f, 1.0f}) {
            const int nt = 4000, np = 64;
            const orvV3 wo = fromAngle(60.0f);
            double sumD = 0.0, sumV = 0.0;
            // cos θ = 1 − s² puts the points where a narrow peak needs them.
            for (int i = 0; i < nt; ++i) {
                const double sv = (i + 0.5) / nt, ct = 1 - sv * sv, st = std::sqrt(1 - ct * ct);
                const double jac = 2 * sv;
                for (int j = 0; j < np; ++j) {
                    const double phi = 2 * M_PI * (j + 0.5) / np;
                    const orvV3 h(float(st * std::cos(phi)), float(st * std::sin(phi)), float(ct));
                    const double d = orv_ggx_d(h, alpha);
                    sumD += d * ct * jac;
                    sumV += orv_ggx_g1(wo, alpha) * std::max(0.0f, orv_dot(wo, h)) * d / wo.z * jac;
                }
            }
            const double cell = (1.0 / nt) * (2 * M_PI / np);
            QVERIFY2(std::fabs(sumD * cell - 1.0) < 2e-3, qPrintable(QString::number(sumD * cell)));
            QVERIFY2(std::fabs(sumV * cell - 1.0) < 2e-3, qPrintable(QString::number(sumV * cell)));
        }
    }
};

QTEST_APPLESS_MAIN(TestBsdf)
#include "test_bsdf.moc"

// Every material shader of the library through the one evaluation interface the renderer
// uses (orv_surface_eval / _sample / _albedo over the cooked shader state), each with its
// default parameters and with extreme ones: no material gives out more light than it gets
// and none gives NaN or negative weights (white furnace), the reflecting ones are
// reciprocal, and sampling agrees with evaluation under a uniform environment.
#include <QtTest>

#include <orv/orvrender.h>

#include "material/shader_registry.h"
#include "shaders/shading.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

// The layering shaders hold other materials and are not surfaces of their own.
bool is_surface_material(const orvShader_definition* d)
{
    if (d->kind == LIGHT) return std::strcmp(d->name, "orv_emissive") == 0;
    return d->kind == MATERIAL && std::strcmp(d->name, "orv_composite") != 0 && std::strcmp(d->name, "orv_bumpmap") != 0;
}

struct Shader_deleter {
    void operator()(orvShader* s) const
    {
        orv_shader_state_release(s);
        orv_shader_free(s);
    }
};
using Shader = std::unique_ptr<orvShader, Shader_deleter>;

void set_number(orvShader* s, const char* name, float value)
{
    int type = 0;
    void* v = orv_shader_value(s, name, &type);
    if (!v) return;
    if (type == ORV_TYPE_FLOAT) *static_cast<float*>(v) = value;
    else if (type == ORV_TYPE_INT) *static_cast<int*>(v) = int(value);
    else if (type == ORV_TYPE_BOOL) *static_cast<std::uint8_t*>(v) = value != 0.0f;
    else if (type == ORV_TYPE_COLOR) for (int k = 0; k < 3; ++k) static_cast<float*>(v)[k] = value;
}

bool has(orvShader* s, const char* name) { return orv_shader_value(s, name) != nullptr; }

// A shader of the definition with a variant of its parameters applied.
Shader make(const QString& definition, const QString& variant)
{
    const orvShader_definition* d = orv_builtin_definition(definition.toUtf8().constData());
    if (!d) return nullptr;
    Shader s(orv_shader_new(nullptr, const_cast<orvShader_definition*>(d)));
    if (!s) return nullptr;
    if (variant.startsWith("roughness")) {
        const float r = variant.endsWith('0') ? 0.0f : 1.0f;
        for (const char* name : {"roughness", "roughness_x", "roughness_y", "metal_roughness", "roughness_transmission"})
            set_number(s.get(), name, r);
        set_number(s.get(), "glossy", 1.0f);
    } else if (variant.startsWith("ior")) {
        set_number(s.get(), "ior", variant.endsWith('1') ? 1.0f : 3.0f);
        // Everything that lets light through shows its interface best when white.
        for (const char* name : {"specular_transmission", "transmission", "diffuse_transmission"})
            if (std::strcmp(d->name, "orv_translucent") != 0) set_number(s.get(), name, 1.0f);
        set_number(s.get(), "glossy", 1.0f);
        set_number(s.get(), "roughness", 0.4f);
    } else if (variant == "white") {
        for (const char* name : {"diffuse", "color", "base", "specular", "metal", "sheen", "color1", "color2",
                                 "transmission", "specular_color", "texture_color", "base_color", "wire_color"})
            set_number(s.get(), name, 1.0f);
        set_number(s.get(), "specularity", 1.0f);
        set_number(s.get(), "metal_coverage", 1.0f);
        // Glossy, and wide enough for uniform sampling to find the lobe.
        set_number(s.get(), "glossy", 1.0f);
        set_number(s.get(), "roughness", 0.3f);
    } else if (variant == "see-through") {
        set_number(s.get(), "alpha", 0.3f);
        set_number(s.get(), "specular_transmission", 0.4f);
        set_number(s.get(), "diffuse_transmission", 0.4f);
        set_number(s.get(), "base_transmission", 0.6f);
        set_number(s.get(), "translucency", 1.0f);
    }
    return s;
}

void material_rows(bool (*keep)(const orvShader_state*))
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("variant");
    for (int i = 0; i < orv_builtin_definition_count(); ++i) {
        const orvShader_definition* d = orv_builtin_definition_at(i);
        if (!is_surface_material(d)) continue;
        for (const char* variant : {"default", "roughness 0", "roughness 1", "ior 1", "ior 3", "white", "see-through"}) {
            Shader s = make(d->name, variant);
            if (!s) continue;
            if (QString(variant).startsWith("roughness") && !has(s.get(), "roughness_x") &&
                !has(s.get(), "metal_roughness") && orv_shader_value_index(s.get(), "roughness") < 0)
                continue;
            if (QString(variant).startsWith("ior") && !has(s.get(), "ior")) continue;
            if (!keep(orv_shader_state(nullptr, s.get()))) continue;
            QTest::addRow("%s %s", d->name, variant) << QString(d->name) << QString(variant);
        }
    }
}

struct V {
    float x, y, z;
};

V from_angle(float degrees, float phi)
{
    const float t = degrees * float(M_PI) / 180.0f;
    return {std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
}

V uniform_sphere(float u1, float u2)
{
    const float z = 1.0f - 2.0f * u1, r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 2.0f * float(M_PI) * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

// A tilted normal, so that no model gets away with assuming z is up.
const float kNormal[3] = {0.0f, 0.6f, 0.8f};

// Directions in the frame of kNormal: z along it.
V to_world(const V& l)
{
    const float t[3] = {1.0f, 0.0f, 0.0f}, b[3] = {0.0f, 0.8f, -0.6f};
    return {l.x * t[0] + l.y * b[0] + l.z * kNormal[0], l.x * t[1] + l.y * b[1] + l.z * kNormal[1],
            l.x * t[2] + l.y * b[2] + l.z * kNormal[2]};
}

bool scatters_smoothly(const orvShader_state* st)
{
    for (float a : {10.0f, 40.0f, 70.0f})
        for (float b : {0.0f, 25.0f, 50.0f, 75.0f}) {
            const V wa = to_world(from_angle(a, 0.0f)), wb = to_world(from_angle(b, 2.5f));
            const float va[3] = {wa.x, wa.y, wa.z}, vb[3] = {wb.x, wb.y, wb.z};
            float f[3], p;
            orv_surface_eval(st, kNormal, va, vb, f, &p);
            if (f[0] + f[1] + f[2] > 0.0f) return true;
        }
    return false;
}

float cos_n(const float* w) { return w[0] * kNormal[0] + w[1] * kNormal[1] + w[2] * kNormal[2]; }

}  // namespace

class TestMaterialLibrary : public QObject {
    Q_OBJECT

private slots:
    // A material type without a model would render grey: every one has its own.
    void every_material_has_a_model_data()
    {
        material_rows([](const orvShader_state*) { return true; });
    }
    void every_material_has_a_model()
    {
        QFETCH(QString, definition);
        QFETCH(QString, variant);
        Shader s = make(definition, variant);
        QVERIFY(s);
        QVERIFY(orv_shader_state(nullptr, s.get())->model != ORV_MODEL_UNKNOWN);
    }

    void white_furnace_never_gains_energy_data()
    {
        material_rows([](const orvShader_state*) { return true; });
    }
    void white_furnace_never_gains_energy()
    {
        QFETCH(QString, definition);
        QFETCH(QString, variant);
        Shader s = make(definition, variant);
        const orvShader_state* st = orv_shader_state(nullptr, s.get());
        const int lobes = orv_surface_lobes(st);
        std::vector<float> angles{0.0f, 30.0f, 60.0f, 85.0f};
        if (lobes & ORV_LOBE_TRANSMIT) angles.insert(angles.end(), {120.0f, 170.0f});
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int n = (lobes & ORV_LOBE_DELTA_ONLY) ? 4000 : 20000;
        double largest = 0.0;
        for (float angle : angles) {
            const V w = to_world(from_angle(angle, 0.4f));
            const float wo[3] = {w.x, w.y, w.z};
            double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
            for (int i = 0; i < n; ++i) {
                float wi[3], weight[3], pdf;
                bool delta;
                if (!orv_surface_sample(st, kNormal, wo, uni(rng), uni(rng), uni(rng), wi, weight, &pdf, &delta)) continue;
                for (int c = 0; c < 3; ++c) {
                    if (!(std::isfinite(weight[c]) && weight[c] >= 0.0f))
                        QFAIL(qPrintable(QString("%1° weight %2").arg(angle).arg(weight[c])));
                    sum[c] += weight[c];
                    sq[c] += double(weight[c]) * weight[c];
                }
                if (!(lobes & ORV_LOBE_TRANSMIT) && cos_n(wi) * cos_n(wo) < 0.0f) QFAIL("a reflecting material sent light through");
            }
            for (int c = 0; c < 3; ++c) {
                const double mean = sum[c] / n, err = std::sqrt(std::max(0.0, sq[c] / n - mean * mean) / n);
                largest = std::max(largest, mean);
                // The coat's albedo is tabulated: the layered models are within 2% of exact
                // at grazing angles.
                QVERIFY2(mean <= 1.0 + 4.0 * err + 0.02, qPrintable(QString("%1°: albedo %2").arg(angle).arg(mean)));
            }
            // The stratified albedo of the interface says the same.
            float albedo[3];
            orv_surface_albedo(st, kNormal, wo, 4096, albedo);
            for (float a : albedo) QVERIFY2(std::isfinite(a) && a >= 0.0f && a <= 1.02f, qPrintable(QString("%1°: %2").arg(angle).arg(a)));
        }
        // The lossless "white" variants keep most of the light (a dropped sample would not).
        if (variant == "white" && lobes != 0 && definition != "tessan_paint" && definition != "orv_ground")
            QVERIFY2(largest > 0.5, qPrintable(QString::number(largest)));
    }

    void reflection_is_reciprocal_data()
    {
        // Only models with a smooth part: a mirror or a black coat compares nothing.
        material_rows([](const orvShader_state* st) {
            const int l = orv_surface_lobes(st);
            return (l & ORV_LOBE_REFLECT) && !(l & ORV_LOBE_TRANSMIT) && !(l & ORV_LOBE_DELTA_ONLY) && scatters_smoothly(st);
        });
    }
    void reflection_is_reciprocal()
    {
        QFETCH(QString, definition);
        QFETCH(QString, variant);
        Shader s = make(definition, variant);
        const orvShader_state* st = orv_shader_state(nullptr, s.get());
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int compared = 0, nonzero = 0;
        for (int i = 0; i < 2000; ++i) {
            V a = uniform_sphere(uni(rng), uni(rng)), b = uniform_sphere(uni(rng), uni(rng));
            a.z = std::fabs(a.z), b.z = std::fabs(b.z);
            if (a.z < 0.02f || b.z < 0.02f) continue;
            const V wa = to_world(a), wb = to_world(b);
            const float va[3] = {wa.x, wa.y, wa.z}, vb[3] = {wb.x, wb.y, wb.z};
            float fab[3], fba[3], p;
            orv_surface_eval(st, kNormal, va, vb, fab, &p);
            orv_surface_eval(st, kNormal, vb, va, fba, &p);
            for (int c = 0; c < 3; ++c) {
                // eval gives f·|cos wi|: divide it out to compare the BSDF itself.
                const float x = fab[c] / b.z, y = fba[c] / a.z;
                if (!(std::fabs(x - y) <= 3e-4f * std::max(1.0f, std::fabs(x))))
                    QFAIL(qPrintable(QString("f(a,b) %1 vs f(b,a) %2").arg(x).arg(y)));
                if (x > 0.0f) ++nonzero;
            }
            ++compared;
        }
        QVERIFY(compared > 500);
        QVERIFY(nonzero > 0);
    }

    // Under a uniform environment of radiance 1 the reflected radiance is ∫ f |cos| dω:
    // the material's sampler and uniform sampling of eval over the sphere agree, and a
    // sample's pdf is eval's.
    void sampling_agrees_with_evaluation_data()
    {
        material_rows([](const orvShader_state* st) {
            const int l = orv_surface_lobes(st);
            return l != 0 && !(l & ORV_LOBE_DELTA_ONLY);
        });
    }
    void sampling_agrees_with_evaluation()
    {
        QFETCH(QString, definition);
        QFETCH(QString, variant);
        Shader s = make(definition, variant);
        const orvShader_state* st = orv_shader_state(nullptr, s.get());
        const bool through = orv_surface_lobes(st) & ORV_LOBE_TRANSMIT;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        const int n = 60000;
        for (float angle : {35.0f, 70.0f, 140.0f}) {
            if (angle > 90.0f && !through) continue;
            const V w = to_world(from_angle(angle, 0.9f));
            const float wo[3] = {w.x, w.y, w.z};
            double a = 0, aa = 0, b = 0, bb = 0;
            for (int i = 0; i < n; ++i) {
                float wi[3], weight[3], pdf;
                bool delta;
                if (orv_surface_sample(st, kNormal, wo, uni(rng), uni(rng), uni(rng), wi, weight, &pdf, &delta) && !delta) {
                    float f[3], p;
                    orv_surface_eval(st, kNormal, wo, wi, f, &p);
                    // Narrow coat lobes amplify the float rounding of the frame's round trip
                    // (sampled in the local frame, evaluated from world directions): 3%,
                    // growing with the pdf; a wrong pdf is off by far more.
                    if (!(std::fabs(pdf - p) <= (3e-2f + 1e-4f * p) * std::max(1.0f, p)))
                        QFAIL(qPrintable(QString("sample pdf %1, pdf %2").arg(pdf).arg(p)));
                    a += weight[1];
                    aa += double(weight[1]) * weight[1];
                }
                const V u = uniform_sphere(uni(rng), uni(rng));
                const float wu[3] = {u.x, u.y, u.z};
                float f[3], p;
                orv_surface_eval(st, kNormal, wo, wu, f, &p);
                const double v = f[1] * 4.0 * M_PI;
                b += v;
                bb += v * v;
            }
            a /= n;
            b /= n;
            const double ea = std::sqrt(std::max(0.0, aa / n - a * a) / n), eb = std::sqrt(std::max(0.0, bb / n - b * b) / n);
            const double tol = 5.0 * std::sqrt(ea * ea + eb * eb) + 5e-3;
            QVERIFY2(std::fabs(a - b) < tol,
                     qPrintable(QString("%1°: sampled %2, uniform %3 (tolerance %4)").arg(angle).arg(a).arg(b).arg(tol)));
        }
    }

    // The anisotropic tangent turned by 90° swaps the two roughnesses.
    void anisotropic_angle_turns_the_tangent()
    {
        Shader a = make("orv_anisotropic", "default"), b = make("orv_anisotropic", "default");
        set_number(a.get(), "roughness_x", 0.2f);
        set_number(a.get(), "roughness_y", 0.6f);
        set_number(b.get(), "roughness_x", 0.6f);
        set_number(b.get(), "roughness_y", 0.2f);
        set_number(b.get(), "angle", 90.0f);
        const orvShader_state* sa = orv_shader_state(nullptr, a.get());
        const orvShader_state* sb = orv_shader_state(nullptr, b.get());
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        int differs = 0;
        for (int i = 0; i < 200; ++i) {
            V o = uniform_sphere(uni(rng), uni(rng)), w = uniform_sphere(uni(rng), uni(rng));
            o.z = std::fabs(o.z) + 0.05f, w.z = std::fabs(w.z) + 0.05f;
            const V wo = to_world(o), wi = to_world(w);
            const float vo[3] = {wo.x, wo.y, wo.z}, vi[3] = {wi.x, wi.y, wi.z};
            float fa[3], fb[3], pa, pb;
            orv_surface_eval(sa, kNormal, vo, vi, fa, &pa);
            orv_surface_eval(sb, kNormal, vo, vi, fb, &pb);
            QVERIFY2(std::fabs(fa[1] - fb[1]) <= 1e-3f * std::max(1.0f, fa[1]), qPrintable(QString("%1 vs %2").arg(fa[1]).arg(fb[1])));
            QVERIFY(std::fabs(pa - pb) <= 1e-3f * std::max(1.0f, pa));
        }
        // Without the turn the lobe is another one.
        set_number(b.get(), "angle", 0.0f);
        orv_shader_state_release(b.get());
        const orvShader_state* unturned = orv_shader_state(nullptr, b.get());
        for (int i = 0; i < 200 && !differs; ++i) {
            const V wo = to_world(from_angle(40.0f, 0.0f)), wi = to_world(from_angle(40.0f + 0.5f * i, float(M_PI) * 0.3f));
            const float vo[3] = {wo.x, wo.y, wo.z}, vi[3] = {wi.x, wi.y, wi.z};
            float fa[3], fb[3], p;
            orv_surface_eval(sa, kNormal, vo, vi, fa, &p);
            orv_surface_eval(unturned, kNormal, vo, vi, fb, &p);
            if (std::fabs(fa[1] - fb[1]) > 0.05f * std::max(fa[1], fb[1])) ++differs;
        }
        QVERIFY(differs > 0);
    }

    // The light module reads an emitter's radiance from the cooked state; the emitter
    // itself scatters nothing.
    void emitters_keep_their_radiance_readable()
    {
        Shader s = make("orv_emissive", "default");
        set_number(s.get(), "intensity", 3.0f);
        float* colour = static_cast<float*>(orv_shader_value(s.get(), "color"));
        QVERIFY(colour);
        colour[0] = 1.0f, colour[1] = 0.5f, colour[2] = 0.25f;
        const orvShader_state* st = orv_shader_state(nullptr, s.get());
        QCOMPARE(st->model, int(ORV_MODEL_EMISSIVE));
        QCOMPARE(st->emission[0], 3.0f);
        QCOMPARE(st->emission[1], 1.5f);
        QCOMPARE(st->emission[2], 0.75f);
        QCOMPARE(orv_surface_lobes(st), 0);
    }
};

QTEST_APPLESS_MAIN(TestMaterialLibrary)
#include "test_material_library.moc"

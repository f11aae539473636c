// Texture shaders: every projection puts known points at known texture coordinates, and a
// texture placed at a picked point is centred there; the procedurals are the same for the
// same point, stay between their two colours and are not flat; trilinear filtering averages
// what a pixel covers; a composite shows its labels and opacity map over its root; normal
// and bump maps bend the normal the way their texels say, and a bump layer changes the
// light a surface gets by the cosine of the bent normal.
#include <QtTest>

#include <orv/orvrender.h>

#include "image/image_io.h"
#include "shaders/procedural.h"
#include "shaders/shading.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

// A point or direction of the data tables.
struct V3 {
    // The defaults make V3{} the origin. The members are public and there is no constructor, so a
    // row can write V3{1, 0, 0}; the parenthesised V3(…) used below needs C++20.
    float x = 0, y = 0, z = 0;
    // An index other than 0 or 1 gives z, so callers keep k within 0..2.
    float operator[](int k) const { return k == 0 ? x : k == 1 ? y : z; }
};
// QtTest stores table cells as QVariant, so addColumn<V3> and QFETCH need the type registered. The
// macro must stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(V3)

namespace {

// Owns one renderer for the length of a test. The three members initialise in declaration order
// and each uses the one before it, so their order must stay. Pass it by reference, since the
// destructor calls orv_exit on the handle.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvRender* render = orv_get_render(engine);
    orvScene* scene = render->scene();

    Engine()
    {
        // The scene texts name this image, so it is put in the database here, before a test can
        // call load. Tests that need further images add them between construction and load in the
        // same way.
        orvImage* image = orv_image_create_rgb_float(8, 4);
        orv_image_db_add(scene, "black.hdr", image);
        orv_image_free(scene, image, false);
    }
    ~Engine() { orv_exit(engine, 0); }
    bool load(const std::string& text)
    {
        // The format header is prepended here, so the texts built by the tests must not carry one
        // themselves.
        const std::string full = "//---orvane:tvo:6---\n" + text;
        if (!orv_scene_text_parse_buffer(scene, "test.bip", full.data(), full.size(), orv_scene_api_live(scene)))
            return false;
        // The picture is square, which makes the field of view the same across and up. The size is
        // set before setup and initialise run.
        orvOptions* o = orv_options_get(scene);
        o->width = o->height = 64;
        orv_options_update(scene, o);
        // Initialise runs only if setup succeeded; a failure of either, like a parse failure
        // above, reaches the test as false.
        return render->setup() && render->initialise();
    }
    // The result of the search is dereferenced at once, so the name must be that of a material in
    // the loaded text.
    orvShader* material_shader(const char* name) { return orv_material_find(scene, name, ORV_MATERIALS_ALL)->shader; }
    // Colour a camera ray sees at the point (x, y) of the z = 0 plane.
    bool colour_at(double x, double y, float* c)
    {
        orvRay* ray = orv_get_primary_ray(scene, 0, ORV_RAY_PRIMARY);
        const double p[3] = {x, y, 0.0};
        double pixel[2];
        // The point is first projected to a pixel and the ray is then traced through it. If the
        // projection fails, && skips the trace, so the unset pixel is not read and c keeps what
        // the caller put there.
        const bool ok = orv_pixel_location(scene, p, pixel) && ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0);
        // The result is held in ok so that the ray is freed on success and on failure alike.
        orv_ray_free(ray);
        return ok;
    }
};

// Shaders are referred to by number in order of definition. This text must come first, because the
// camera refers to it as #1 and the object texts count on from #2.
const char* environment = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"black.hdr\"\n\"size\" float 0\n"
                          "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
// From 5 units away a field of 30° shows about 5 · tan 15° = 1.34 units to either side of the
// centre, so the whole card from -1 to 1 is in view.
const char* camera = "camera \"active\" {\n\"position\" vec 0 0 5\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
                     "\"fov\" float 30\n\"reflection map\" ref #1\n}\n";

// A 2 × 2 card in the z = 0 plane with mesh coordinates 0..1 across it, its colour mapped
// by the texture shader given (shader #2), under a flat material (#3).
std::string card(const std::string& texture, const char* material = "\"orv_constant\" {\n\"color\" rgb 0 0 0\n")
{
    // Mesh coordinates follow position as ((x + 1) / 2, (y + 1) / 2), so (0.2, 0.1) has (0.6,
    // 0.55). The texture text must be a complete shader ending in a line break, while the material
    // text is left without its closing brace: the attach line and the brace are added here. The
    // attached texture is what the tests pick up as sub_shaders[0].
    return "object \"card\" 0 {\ngeometry \"triangles\" {\n"
           "\"vertices\" float[] 12 [ -1 -1 0 1 -1 0 1 1 0 -1 1 0 ]\n"
           "\"uv\" float[] 8 [ 0 0 1 0 1 1 0 1 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n"
           "#define material \"card\" 1 {\n#define shader \"\" " + texture + "#define shader \"\" " + material +
           "attach \"color\" #2\n}\nshader #3\n}\n}\n";
}

// A ray that has hit point p with normal n and mesh coordinates uv on no object (so object
// space is world space).
void fake_hit(orvRay* ray, const V3& p, const V3& n, QPointF uv = {})
{
    // Distance, origin and direction agree with each other for a unit normal: the ray starts one
    // unit out along n and runs back along -n, so it reaches p at distance 1.
    ray->hit.distance = 1.0;
    for (int k = 0; k < 3; ++k) {
        ray->hit.point[k] = p[k];
        // Shading and geometric normal are the same, so a projection that picks its side or axis
        // by the normal gets one answer from either.
        ray->hit.N[k] = ray->hit.G[k] = n[k];
        ray->origin[k] = p[k] + n[k];
        ray->direction[k] = -n[k];
    }
    ray->hit.uv[0] = float(uv.x()), ray->hit.uv[1] = float(uv.y());
    ray->hit.object = nullptr;
    // No triangle belongs to this hit, so it suits lookups that work from point, normal and uv.
    // Tests that need the directions of u and v on a surface intersect the card instead.
    ray->hit.triangle = -1;
}

bool write_float(orvShader* s, const char* name, float v)
{
    // The value is reached as untyped memory, so the name must belong to a float parameter. An
    // unknown name gives false, which callers check with QVERIFY. Writing here does not by itself
    // refresh a state already built from the old value.
    float* p = static_cast<float*>(orv_shader_value(s, name));
    if (!p) return false;
    *p = v;
    return true;
}

}  // namespace

// QtTest runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, running the body once per row. The bodies build their own Engine, so no scene or option
// carries over from row to row.
class TestTextures : public QObject {
    Q_OBJECT

private slots:
    void projections_map_known_points_data()
    {
        // The cells of a row must follow these columns in number, order and type, and the body
        // fetches them by these names. Where "has" is false no coordinates are compared, so such
        // rows leave uv empty.
        QTest::addColumn<QString>("params");
        QTest::addColumn<V3>("point");
        QTest::addColumn<V3>("normal");
        QTest::addColumn<QPointF>("mesh");
        QTest::addColumn<bool>("has");
        QTest::addColumn<QPointF>("uv");
        // Three different coordinates, so that a swapped or mirrored axis shows in the result:
        // planar x, for one, takes u from z and v from y and gives (0.7, 0.2).
        const V3 p(0.3f, 0.2f, 0.7f);
        QTest::newRow("0 planar x") << "\"project\" int 0" << p << V3{1, 0, 0} << QPointF() << true << QPointF(0.7, 0.2);
        QTest::newRow("1 planar y") << "\"project\" int 1" << p << V3{0, 1, 0} << QPointF() << true << QPointF(0.3, 0.7);
        QTest::newRow("2 planar z") << "\"project\" int 2" << p << V3{0, 0, 1} << QPointF() << true << QPointF(0.3, 0.2);
        // The normal points away from the projection and two_sided is off, so the lookup must
        // decline rather than return coordinates.
        QTest::newRow("2 one-sided, back") << "\"project\" int 2 \"two_sided\" bool false" << p << V3{0, 0, -1}
                                           << QPointF() << false << QPointF();
        // The scale is the size of a tile, so it divides: 0.3 / 0.5 = 0.6 and 0.2 / 0.5 = 0.4.
        QTest::newRow("2 tile of 0.5") << "\"project\" int 2 \"scale_u\" float 0.5 \"scale_v\" float 0.5" << p
                                       << V3{0, 0, 1} << QPointF() << true << QPointF(0.6, 0.4);
        // A negative scale mirrors the axis, and the coordinate is reported unwrapped: 0.3 / -1 =
        // -0.3.
        QTest::newRow("2 flipped") << "\"project\" int 2 \"scale_u\" float -1" << p << V3{0, 0, 1} << QPointF()
                                   << true << QPointF(-0.3, 0.2);
        // A quarter turn takes (u, v) to (-v, u), so (0.3, 0.2) becomes (-0.2, 0.3).
        QTest::newRow("2 turned 90°") << "\"project\" int 2 \"angle\" float 90" << p << V3{0, 0, 1} << QPointF()
                                      << true << QPointF(-0.2, 0.3);
        // The shifts are not part of the coordinates a planar projection reports, so the result
        // equals that of the plain planar z row. The placement test below relies on this.
        QTest::newRow("2 shifted") << "\"project\" int 2 \"shift_u\" float 0.1 \"shift_v\" float -0.3" << p
                                   << V3{0, 0, 1} << QPointF() << true << QPointF(0.3, 0.2);
        // The translation stands in the last row of the matrix and is added before projecting: 0.3
        // + 0.5 = 0.8 and 0.2 + 0.5 = 0.7.
        QTest::newRow("2 object to uv") << "\"project\" int 2 \"transform_obj_to_uv\" matrix 1 0 0 0 0 1 0 0 0 0 1 0 0.5 0.5 0 1"
                                        << p << V3{0, 0, 1} << QPointF() << true << QPointF(0.8, 0.7);
        QTest::newRow("3 uv") << "\"project\" int 3" << p << V3{0, 0, 1} << QPointF(0.25, 0.6) << true << QPointF(0.25, 0.6);
        // Mesh coordinates are scaled about the centre 0.5, not about 0 as in the planar rows:
        // (0.25 - 0.5) / 0.5 + 0.5 = 0 and (0.6 - 0.5) / 0.5 + 0.5 = 0.7.
        QTest::newRow("3 uv tile of 0.5") << "\"project\" int 3 \"scale_u\" float 0.5 \"scale_v\" float 0.5" << p
                                          << V3{0, 0, 1} << QPointF(0.25, 0.6) << true << QPointF(0.0, 0.7);
        // The box picks its face by the normal. On top v runs along -z, hence -0.7 where planar y
        // gives +0.7; the -x side and the front agree with planar x and planar z.
        QTest::newRow("4 box, top") << "\"project\" int 4" << p << V3{0, 1, 0} << QPointF() << true << QPointF(0.3, -0.7);
        QTest::newRow("4 box, side -x") << "\"project\" int 4" << p << V3{-1, 0, 0} << QPointF() << true << QPointF(0.7, 0.2);
        QTest::newRow("4 box, front") << "\"project\" int 4" << p << V3{0, 0, 1} << QPointF() << true << QPointF(0.3, 0.2);
        // The points lie at distances 2, 1 and 3 from the origin, as only the direction counts.
        // Straight ahead on +z is u = 0.5 and a quarter turn to +x adds 0.25. At the pole the turn
        // is undefined, and u is expected to fall back to 0.5.
        QTest::newRow("5 spherical, front") << "\"project\" int 5" << V3{0, 0, 2} << V3{0, 0, 1} << QPointF()
                                            << true << QPointF(0.5, 0.5);
        QTest::newRow("5 spherical, +x") << "\"project\" int 5" << V3{1, 0, 0} << V3{1, 0, 0} << QPointF()
                                         << true << QPointF(0.75, 0.5);
        QTest::newRow("5 spherical, pole") << "\"project\" int 5" << V3{0, 3, 0} << V3{0, 1, 0} << QPointF()
                                           << true << QPointF(0.5, 1.0);
        // Here the quarter turn to +x gives 0.25, as the angle counts from 0 at the front, not
        // from 0.5 as on the sphere. The height y = 0.4 passes through as v.
        QTest::newRow("6 cylindrical") << "\"project\" int 6" << V3{1, 0.4f, 0} << V3{1, 0, 0} << QPointF()
                                       << true << QPointF(0.25, 0.4);
        // The origin lies on the camera's axis, so it projects to the middle of the picture.
        QTest::newRow("7 camera, centre") << "\"project\" int 7" << V3{0, 0, 0} << V3{0, 0, 1} << QPointF()
                                          << true << QPointF(0.5, 0.5);
        QTest::newRow("8 placed, at the pick") << "\"project\" int 8" << V3{0, 0.5f, 0.5f} << V3{1, 0, 0}
                                               << QPointF() << true << QPointF(0.5, 0.5);
        // One unit along y from the row above, over a tile of 2, moves u by 0.5 from the centre:
        // 0.5 + 1 / 2 = 1.0. The scale thus leaves the picked point where it was.
        QTest::newRow("8 placed, tile of 2") << "\"project\" int 8 \"scale_u\" float 2 \"scale_v\" float 2"
                                             << V3{0, 1.5f, 0.5f} << V3{1, 0, 0} << QPointF() << true
                                             << QPointF(1.0, 0.5);
        // The point is 0.8 off the placement plane along x, more than the depth of 0.5, so there
        // is no texture there.
        QTest::newRow("8 placed, beyond its depth") << "\"project\" int 8 \"texture_depth\" float 0.5"
                                                    << V3{0.8f, 0.5f, 0.5f} << V3{1, 0, 0} << QPointF()
                                                    << false << QPointF();
        // A matcap looks up the normal as the camera sees it, at 0.5 + 0.5 · n across and up:
        // facing gives the centre, right gives u = 1, up gives v = 1 and left gives u = 0.
        // Projections 10 and 11 use the same mapping.
        QTest::newRow("9 matcap, facing") << "\"project\" int 9" << p << V3{0, 0, 1} << QPointF() << true << QPointF(0.5, 0.5);
        QTest::newRow("9 matcap, right") << "\"project\" int 9" << p << V3{1, 0, 0} << QPointF() << true << QPointF(1.0, 0.5);
        QTest::newRow("10 matcap + vcol, up") << "\"project\" int 10" << p << V3{0, 1, 0} << QPointF() << true
                                              << QPointF(0.5, 1.0);
        QTest::newRow("11 matcap * tex, left") << "\"project\" int 11" << p << V3{-1, 0, 0} << QPointF() << true
                                               << QPointF(0.0, 0.5);
    }
    void projections_map_known_points()
    {
        QFETCH(QString, params);
        QFETCH(V3, point);
        QFETCH(V3, normal);
        QFETCH(QPointF, mesh);
        QFETCH(bool, has);
        QFETCH(QPointF, uv);
        Engine e;
        QVERIFY(e.load(std::string(environment) + camera + card("\"texture_rgb\" { " + params.toStdString() + " }\n")));
        orvShader* texture = e.material_shader("card")->sub_shaders[0];
        QVERIFY(texture);
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        fake_hit(ray, point, normal, mesh);
        // The values lie outside the expected results, so a shader that claims an answer without
        // writing one fails the comparison.
        float got[2] = {-9, -9};
        const bool answered = orv_call_info_shader(ray, texture, ORV_SI_TEXTURE_UV, got) != 0;
        // The ray is freed before the checks because a failing QCOMPARE or QVERIFY2 returns from
        // the function at once.
        orv_ray_free(ray);
        QCOMPARE(answered, has);
        if (has)
            QVERIFY2(std::fabs(got[0] - uv.x()) < 1e-4 && std::fabs(got[1] - uv.y()) < 1e-4,
                     qPrintable(QString("(%1, %2)").arg(got[0]).arg(got[1])));
    }

    // The placement of the material editor: shift := value − 0.5 (around a cylinder the
    // value is added to the shift) puts the texture's centre at the picked point.
    void placing_at_a_pick_centres_the_texture_data()
    {
        QTest::addColumn<int>("projection");
        QTest::newRow("planar x") << 0;
        QTest::newRow("planar z") << 2;
        QTest::newRow("uv") << 3;
        QTest::newRow("box") << 4;
        QTest::newRow("cylindrical") << 6;
    }
    void placing_at_a_pick_centres_the_texture()
    {
        QFETCH(int, projection);
        Engine e;
        // Unequal scales, a rotation and shifts that are already set show that the placement does
        // not depend on starting from default parameters.
        const std::string params = "\"project\" int " + std::to_string(projection) +
                                   " \"scale_u\" float 0.7 \"scale_v\" float 1.3 \"angle\" float 20 \"shift_u\" float -0.5 \"shift_v\" float 0.2";
        QVERIFY(e.load(std::string(environment) + camera + card("\"texture_rgb\" { " + params + " }\n")));
        orvShader* texture = e.material_shader("card")->sub_shaders[0];
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        fake_hit(ray, V3{0.9f, -0.35f, 0.6f}, V3{0, 0, 1}, QPointF(0.8, 0.3));
        float uv[2];
        QVERIFY(orv_call_info_shader(ray, texture, ORV_SI_TEXTURE_UV, uv));
        // The old shift is copied out first, since the next line overwrites it and the cylindrical
        // case needs it.
        const float shift_u = *static_cast<float*>(orv_shader_value(texture, "shift_u"));
        // For most rows the reported u leaves the shift out: a reported 0.8 gives a shift of 0.3,
        // and the lookup lands on 0.8 - 0.3 = 0.5. Around the cylinder the old shift is already
        // taken off: with a shift of -0.5 and a reported 0.6, the new shift is -0.4 and the next
        // report is 0.5.
        QVERIFY(write_float(texture, "shift_u", projection == 6 ? shift_u + uv[0] - 0.5f : uv[0] - 0.5f));
        QVERIFY(write_float(texture, "shift_v", uv[1] - 0.5f));
        // This must stand between the writes and the next fetch of the state, so that the state
        // used below is built from the new shifts.
        orv_call_exit_shader(e.scene, texture);
        // The lookup lands on the image's centre: coordinates minus the shifts.
        const orvShader_state* st = orv_shader_state(e.scene, texture);
        QVERIFY(orv_texture_coordinates(st, ray, uv));
        // The cylinder's u already contains its shift, so nothing is subtracted there; v is
        // treated alike for all projections.
        const float u = uv[0] - (projection == 6 ? 0.0f : st->texture.shift[0]), v = uv[1] - st->texture.shift[1];
        orv_ray_free(ray);
        QVERIFY2(std::fabs(u - 0.5f) < 1e-4f && std::fabs(v - 0.5f) < 1e-4f, qPrintable(QString("(%1, %2)").arg(u).arg(v)));
    }

    void procedurals_are_deterministic_and_bounded_data()
    {
        // Name and kind of a row must mean the same pattern: the body samples the function
        // directly by kind, then goes through the shader by name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("wood") << "orv_wood" << int(ORV_PROCEDURAL_WOOD);
        QTest::newRow("granite") << "orv_granite" << int(ORV_PROCEDURAL_GRANITE);
        QTest::newRow("marble") << "orv_marble" << int(ORV_PROCEDURAL_MARBLE);
        QTest::newRow("noise") << "orv_noise" << int(ORV_PROCEDURAL_NOISE);
        QTest::newRow("fractal noise") << "orv_fractal_noise" << int(ORV_PROCEDURAL_FRACTAL);
        QTest::newRow("leather") << "orv_leather_tex" << int(ORV_PROCEDURAL_LEATHER);
    }
    void procedurals_are_deterministic_and_bounded()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        // The pattern itself: the same value for the same point, in [0, 1], and varying.
        std::mt19937 rng(7);
        // The fixed seed makes the points repeat from run to run, so a failure can be reproduced.
        // The range covers negative coordinates too.
        std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
        double sum = 0.0, sum2 = 0.0;
        const int n = 4000;
        for (int i = 0; i < n; ++i) {
            const orvV3 p(coord(rng), coord(rng), coord(rng));
            const float a = orv_procedural(kind, p, 4), b = orv_procedural(kind, p, 4);
            QCOMPARE(a, b);
            QVERIFY2(a >= 0.0f && a <= 1.0f, qPrintable(QString::number(a)));
            sum += a, sum2 += double(a) * a;
        }
        // Mean of the squares less the square of the mean. A constant pattern gives 0; the bound
        // of 1e-3 asks for a standard deviation above about 0.03.
        const double variance = sum2 / n - (sum / n) * (sum / n);
        QVERIFY2(variance > 1e-3, qPrintable(QString("variance %1").arg(variance)));
        // Through the shader: colours between color1 and color2, the same on two engines.
        float seen[2][3];
        // The random points differ between the two rounds because rng runs on, so they serve only
        // the bounds. The comparison between engines uses the one fixed point looked up at the end
        // of each round.
        for (int round = 0; round < 2; ++round) {
            Engine e;
            const std::string texture = "\"" + name.toStdString() +
                                        "\" { \"color1\" rgb 0.9 0.2 0.1 \"color2\" rgb 0.1 0.6 0.3 \"scale\" float 0.5 }\n";
            QVERIFY(e.load(std::string(environment) + camera + card(texture)));
            orvShader* shader = e.material_shader("card")->sub_shaders[0];
            orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
            for (int i = 0; i < 200; ++i) {
                fake_hit(ray, V3(coord(rng), coord(rng), coord(rng)), V3{0, 0, 1});
                float rgb[3], alpha = 0.0f;
                QVERIFY(orv_texture_lookup(orv_shader_state(e.scene, shader), ray, rgb, &alpha));
                QCOMPARE(alpha, 1.0f);
                // Bounds are taken channel by channel from the two colours: red falls from 0.9 to
                // 0.1 while green and blue rise, so neither colour is the lower one throughout.
                const float lo[3] = {0.1f, 0.2f, 0.1f}, hi[3] = {0.9f, 0.6f, 0.3f};
                for (int k = 0; k < 3; ++k) QVERIFY(rgb[k] >= lo[k] - 1e-5f && rgb[k] <= hi[k] + 1e-5f);
            }
            fake_hit(ray, V3{1.25f, -3.5f, 0.75f}, V3{0, 0, 1});
            float alpha;
            QVERIFY(orv_texture_lookup(orv_shader_state(e.scene, shader), ray, seen[round], &alpha));
            orv_ray_free(ray);
        }
        // QCOMPARE on floats allows a small relative difference, so this asks for equal colours up
        // to rounding.
        for (int k = 0; k < 3; ++k) QCOMPARE(seen[0][k], seen[1][k]);
    }

    // A checker of single black and white texels seen from far away: bilinear lookups
    // (filter 3) land on one texel or the other, trilinear ones (filter 4) give the mean.
    void trilinear_filtering_averages_what_a_pixel_covers_data()
    {
        QTest::addColumn<int>("filter");
        QTest::newRow("bilinear") << 3;
        QTest::newRow("trilinear") << 4;
    }
    void trilinear_filtering_averages_what_a_pixel_covers()
    {
        QFETCH(int, filter);
        Engine e;
        // 128 texels over 2 units make 64 per unit. From 40 units away the 64 pixels span about
        // 21.4 units, so a pixel covers some 21 texels each way, far more than a bilinear lookup
        // blends.
        orvImage* checker = orv_image_create_rgb_float(128, 128);
        float* px = static_cast<float*>(checker->pixels);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int k = 0; k < 3; ++k) px[3 * (y * 128 + x) + k] = float((x + y) % 2);
        orv_image_db_add(e.scene, "fine", checker);
        orv_image_free(e.scene, checker, false);
        const char* far = "camera \"active\" {\n\"position\" vec 0 0 40\n\"direction\" vec 0 0 -1\n\"up\" vec 0 1 0\n"
                          "\"fov\" float 30\n\"reflection map\" ref #1\n}\n";
        QVERIFY(e.load(std::string(environment) + far + card("\"texture_rgb\" { \"texture\" text \"fine\" \"project\" int 3 }\n")));
        // The filter is set once load has finished and before the first trace, leaving scene and
        // image alike for both rows.
        orv_options_get(e.scene)->texture_filter = filter;
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        float lowest = 1.0f, highest = 0.0f;
        for (int i = 0; i < 25; ++i) {
            // The points run diagonally from (-0.8, 0.7) to (0.76, -0.5), which keeps them on the
            // card even after the offset of part of a pixel added below.
            const double p[3] = {-0.8 + 0.065 * i, 0.7 - 0.05 * i, 0.0};
            double pixel[2];
            QVERIFY(orv_pixel_location(e.scene, p, pixel));
            float c[3];
            QVERIFY(ray->trace_primary(c, pixel[0] + 0.13, pixel[1] + 0.37, 0.0, 0.0));
            // The two start at opposite ends of the range, so the first sample sets both.
            lowest = std::min(lowest, c[0]), highest = std::max(highest, c[0]);
        }
        orv_ray_free(ray);
        // Black and white average to 0.5, so trilinear results must stay near it. Bilinear lookups
        // may still blend neighbours, so only a spread above 0.3 is asked for, not pure 0 and 1.
        if (filter == 4)
            QVERIFY2(lowest > 0.4f && highest < 0.6f, qPrintable(QString("%1 .. %2").arg(lowest).arg(highest)));
        else
            QVERIFY2(highest - lowest > 0.3f, qPrintable(QString("%1 .. %2").arg(lowest).arg(highest)));
    }

    // A composite over a red root: a label whose image covers the card's left half (alpha
    // 1 there, 0 on the right) shows its blue there and leaves the root alone elsewhere; as
    // an opacity map the same image lets the white environment through on the right.
    void composite_lays_labels_and_opacity_over_its_root_data()
    {
        QTest::addColumn<bool>("opacity");
        QTest::newRow("label") << false;
        QTest::newRow("opacity map") << true;
    }
    void composite_lays_labels_and_opacity_over_its_root()
    {
        QFETCH(bool, opacity);
        Engine e;
        // With 1 in all channels, a ray that passes through the card comes back as exactly white,
        // which neither the red root nor the blue label can produce.
        orvImage* white = orv_image_create_rgb_float(8, 4);
        float* w = static_cast<float*>(white->pixels);
        for (int i = 0; i < 8 * 4 * 3; ++i) w[i] = 1.0f;
        orv_image_db_add(e.scene, "white.hdr", white);
        orv_image_free(e.scene, white, false);
        orvImage* half = orv_image_create(4, 4, 4, ORV_PIXEL_FLOAT);
        float* px = static_cast<float*>(half->pixels);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                float* t = px + 4 * (y * 4 + x);
                // The colour is blue in all texels and only alpha differs, so a result on the
                // right that turns blue would mean alpha was ignored.
                t[0] = 0.0f, t[1] = 0.0f, t[2] = 1.0f, t[3] = x < 2 ? 1.0f : 0.0f;
            }
        orv_image_db_add(e.scene, "half", half);
        orv_image_free(e.scene, half, false);
        const std::string env = "#define shader \"Env\" \"orv_environment\" {\n\"image\" text \"white.hdr\"\n\"size\" float 0\n"
                                "\"flatten_ground\" bool false\n\"ground_shadows\" bool false\n}\n";
        // Counting on from the environment: #2 is the red root, #3 the image, #4 the label using
        // it and #5 the composite. The list puts the label before the root. The object is spelled
        // out because card() builds only one material with one texture on its colour.
        const std::string card_object =
            "object \"card\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 12 [ -1 -1 0 1 -1 0 1 1 0 -1 1 0 ]\n"
            "\"uv\" float[] 8 [ 0 0 1 0 1 1 0 1 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n#define material \"card\" 1 {\n"
            "#define shader \"\" \"orv_constant\" { \"color\" rgb 0.8 0 0 }\n"
            "#define shader \"\" \"texture_rgba\" { \"texture\" text \"half\" \"project\" int 3 \"wrap\" bool false }\n"
            "#define shader \"\" \"orv_advanced\" { \"diffuse\" rgb 0 0 0 \"use_diffuse_map_alpha\" bool true "
            "\"opacity_mode\" int 1\nattach \"diffuse\" #3\n}\n"
            "#define shader \"\" \"orv_composite\" { \"shaders\" ref[] 2 [ #4 #2 ] \"opacity_map\" bool " +
            std::string(opacity ? "true" : "false") + " }\nshader #5\n}\n}\n";
        QVERIFY(e.load(env + camera + card_object));
        float l[3], r[3];
        // x = -0.5 has u = 0.25, between texel columns 0 and 1, which both have alpha 1; x = 0.5
        // has u = 0.75, between columns 2 and 3, which both have 0. Blending neighbours therefore
        // does not change the alpha.
        QVERIFY(e.colour_at(-0.5, 0.0, l) && e.colour_at(0.5, 0.0, r));
        if (opacity) {
            // Covered: the root; clear: the environment behind.
            for (int k = 0; k < 3; ++k) QVERIFY2(std::fabs(l[k] - (k == 0 ? 0.8f : 0.0f)) < 1e-3f, qPrintable(QString::number(l[k])));
            for (int k = 0; k < 3; ++k) QVERIFY2(std::fabs(r[k] - 1.0f) < 1e-3f, qPrintable(QString::number(r[k])));
        } else {
            // The label is a diffuse surface lit by the environment, so its exact brightness is
            // not assumed: blue must be clearly present and over four times the red. The root is
            // constant and can be checked exactly.
            QVERIFY2(l[2] > 0.2f && l[2] > 4.0f * l[0], qPrintable(QString("%1 %2 %3").arg(l[0]).arg(l[1]).arg(l[2])));
            for (int k = 0; k < 3; ++k) QVERIFY2(std::fabs(r[k] - (k == 0 ? 0.8f : 0.0f)) < 1e-3f, qPrintable(QString::number(r[k])));
        }
    }

    // A normal map's texel (0.8, 0.5, 0.9) means (0.6, 0, 0.8) along (u, v, normal); the
    // card's u runs along +x and v along +y.
    void normal_map_turns_the_normal_to_its_texel()
    {
        Engine e;
        orvImage* map = orv_image_create_rgb_float(4, 4);
        float* px = static_cast<float*>(map->pixels);
        // A texel t decodes as 2t - 1: 0.8 gives 0.6, 0.5 gives 0 and 0.9 gives 0.8, already of
        // unit length. The same texel throughout means filtering and position cannot alter the
        // result.
        for (int i = 0; i < 16; ++i) px[3 * i] = 0.8f, px[3 * i + 1] = 0.5f, px[3 * i + 2] = 0.9f;
        orv_image_db_add(e.scene, "tilted", map);
        orv_image_free(e.scene, map, false);
        QVERIFY(e.load(std::string(environment) + camera +
                       card("\"texture_normalmap_normal\" { \"texture\" text \"tilted\" \"project\" int 3 }\n")));
        orvShader* texture = e.material_shader("card")->sub_shaders[0];
        orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
        double pixel[2];
        // Off the diagonal y = x, the edge shared by the card's two triangles, so the hit belongs
        // clearly to one of them.
        const double centre[3] = {0.2, 0.1, 0.0};
        QVERIFY(orv_pixel_location(e.scene, centre, pixel));
        // A real intersection is used instead of fake_hit because the texel is given along the
        // surface's u and v, which come from the triangle that was hit.
        QVERIFY(ray->intersect_primary(pixel[0], pixel[1], 0.0, 0.0));
        double n[3];
        QVERIFY(orv_texture_normal(orv_shader_state(e.scene, texture), ray, ray->hit.N, n));
        orv_ray_free(ray);
        QVERIFY2(std::fabs(n[0] - 0.6) < 1e-3 && std::fabs(n[1]) < 1e-3 && std::fabs(n[2] - 0.8) < 1e-3,
                 qPrintable(QString("(%1, %2, %3)").arg(n[0]).arg(n[1]).arg(n[2])));
    }

    // A height ramp rising along u (0 → 1 over the card's 2 units) tilts the normal away from
    // the rise by the amplitude; under a point light straight above, the bumped card
    // receives cos of that tilt of what the flat card receives.
    void bump_map_tilts_the_normal_and_the_light_data()
    {
        QTest::addColumn<float>("bump");
        QTest::newRow("flat") << 0.0f;
        QTest::newRow("gentle") << 10.0f;
        QTest::newRow("steep") << 100.0f;
    }
    void bump_map_tilts_the_normal_and_the_light()
    {
        QFETCH(float, bump);
        // Heights are taken at texel centres, from 0.5 / 256 to 255.5 / 256, so the slope is 1 per
        // unit of u. Both rows are equal, so there is no slope along v.
        auto ramp = [](orvScene* scene) {
            orvImage* image = orv_image_create_rgb_float(256, 2);
            float* px = static_cast<float*>(image->pixels);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int k = 0; k < 3; ++k) px[3 * (y * 256 + x) + k] = (x + 0.5f) / 256.0f;
            orv_image_db_add(scene, "ramp", image);
            orv_image_free(scene, image, false);
        };
        const std::string bump_texture = "\"texture_bumpmap_normal\" { \"texture\" text \"ramp\" \"project\" int 3 "
                                         "\"wrap\" bool false \"bump_scale\" float " + std::to_string(bump) + " }\n";
        // A triangle about 0.02 across around (0, 3, 0), straight above the measured point. Its
        // shader is #5 when the floor defines three shaders before it.
        const std::string light = "object \"bulb\" 0 {\ngeometry \"triangles\" {\n\"vertices\" float[] 9 [ -0.01 2.99 -0.01 "
                                  "0.01 2.99 -0.01 0 3.01 0.01 ]\n\"triangles\" int[] 3 [ 0 1 2 ]\n}\n#define material \"bulb\" 1 {\n"
                                  "#define shader \"\" \"orv_point_light\" { \"power\" float 100 }\nshader #5\n}\n}\n";
        // A floor card facing up (y), its u along +x.
        auto scene_text = [&](bool bumped) {
            std::string floor = "object \"floor\" 0 {\ngeometry \"triangles\" {\n"
                                "\"vertices\" float[] 12 [ -1 0 1 1 0 1 1 0 -1 -1 0 -1 ]\n"
                                "\"uv\" float[] 8 [ 0 0 1 0 1 1 0 1 ]\n\"triangles\" int[] 6 [ 0 1 2 0 2 3 ]\n}\n"
                                "#define material \"floor\" 1 {\n";
            // The bumped floor defines the height texture #2, the diffuse shader #3 and the layer
            // #4 that joins them. The plain floor has just its diffuse shader #2, the same white
            // one, so the layer is the only difference in the surface.
            if (bumped)
                floor += "#define shader \"\" " + bump_texture + "#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\n"
                         "#define shader \"\" \"orv_bumpmap\" { \"bumpmap\" ref #2 \"shader\" ref #3 }\nshader #4\n}\n}\n";
            else
                floor += "#define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 1 1 1 }\nshader #2\n}\n}\n";
            const std::string cam = "camera \"active\" {\n\"position\" vec 0 5 0\n\"direction\" vec 0 -1 0\n\"up\" vec 0 0 -1\n"
                                    "\"fov\" float 40\n\"reflection map\" ref #1\n}\n";
            // With the plain floor the light is the third shader, not the fifth, so its reference
            // is rewritten in a copy of the text. Adding a shader to either floor means changing
            // these numbers.
            return std::string(environment) + cam + floor + (bumped ? light : std::string(light).replace(light.find("#5"), 2, "#3"));
        };
        Engine flat, bumped;
        // Only the bumped text names the ramp, so only that engine needs it, and it must be there
        // before load.
        ramp(bumped.scene);
        QVERIFY(flat.load(scene_text(false)));
        QVERIFY(bumped.load(scene_text(true)));
        // Gives the red channel seen at the floor's centre, or -1 if the point has no pixel. With
        // a normal requested, the pixel is intersected again after the trace and the layer's bump
        // texture is asked for the bent normal at that hit.
        auto seen = [](Engine& e, double* normal) {
            orvRay* ray = orv_get_primary_ray(e.scene, 0, ORV_RAY_PRIMARY);
            const double p[3] = {0.0, 0.0, 0.0};
            double pixel[2];
            float c[3] = {-1, -1, -1};
            if (orv_pixel_location(e.scene, p, pixel) && ray->trace_primary(c, pixel[0], pixel[1], 0.0, 0.0) && normal) {
                ray->intersect_primary(pixel[0], pixel[1], 0.0, 0.0);
                orvShader* layer = ray->hit.material->shader;
                const orvShader_state* st = orv_shader_state(e.scene, layer);
                orv_texture_normal(orv_shader_state(e.scene, st->bump), ray, ray->hit.N, normal);
            }
            orv_ray_free(ray);
            return double(c[0]);
        };
        // Starts as the floor's own normal. For bump 0 no lookup is made and it stays (0, 1, 0),
        // which is what the formula below gives for a slope of 0.
        double n[3] = {0, 1, 0};
        const double lit_flat = seen(flat, nullptr), lit_bumped = seen(bumped, bump > 0.0f ? n : nullptr);
        // Rules out the -1 of a failed trace and a zero divisor in the ratio below.
        QVERIFY(lit_flat > 0.0);
        // Height rises 0.5 per unit along +x; the normal leans to −x by the amplitude.
        const double slope = bump * 0.01 * 0.5;
        // The vector (-slope, 1, 0) brought to unit length. A bump of 100 gives a slope of 0.5 and
        // about (-0.447, 0.894, 0); a bump of 10 gives 0.05 and a y of about 0.9988.
        const double expected[3] = {-slope / std::sqrt(1 + slope * slope), 1 / std::sqrt(1 + slope * slope), 0.0};
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(n[k] - expected[k]) < 2e-3, qPrintable(QString("n[%1] = %2").arg(k).arg(n[k])));
        // Dividing by the flat result cancels light power, distance and surface colour. The light
        // is straight above, so the remaining cosine is the normal's y, about 0.894 for the steep
        // row.
        QVERIFY2(std::fabs(lit_bumped / lit_flat - expected[1]) < 2e-3,
                 qPrintable(QString("%1 vs %2").arg(lit_bumped / lit_flat).arg(expected[1])));
    }
};

// Supplies a main with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTextures)
#include "test_textures.moc"

// Imported materials keep their own shaders: each converter's file, imported into the
// start-up scene (whose environment and ground shaders the engine already holds), comes in
// with its colours and textures, and the saved scene brings the same back.
#include <QtTest>

#include <cmath>
#include <functional>

#include "../scenemodel/scene_fixture.h"
#include "PRenderContext.h"
#include "converter_fixtures.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplate.h"

using Fixture = std::function<QString(const QString &)>;
// Lets a fixture function be a column of the test table and be fetched again by QFETCH.
Q_DECLARE_METATYPE(Fixture)

namespace {

// The diffuse value is compared per channel; textured says whether a texture_rgb shader must feed
// the diffuse parameter.
struct Expected {
    float diffuse[3];
    bool textured;
};
using Colours = QMap<QString, Expected>;

// A material named as the file names it, or with the " #n" the import adds to keep names
// unique in the scene.
QString baseName(const char *name)
{
    // Only a number at the very end goes: "Red #2" becomes "Red", while the 3DS name "Red_1" stays
    // whole.
    static const QRegularExpression numbered(QStringLiteral(" #\\d+$"));
    return QString::fromUtf8(name).remove(numbered);
}

// What one material of a part is made of, as the renderer will see it.
QString describe(const orvMaterial *m, const Expected &want)
{
    // The answer is empty when the material matches and otherwise names the first difference
    // found, so the order of the checks decides what a failure reports.
    orvShader *s = m->shader;
    if (!s)
        return QStringLiteral("%1: no shader").arg(QString::fromUtf8(m->name));
    const QString type = QString::fromUtf8(s->definition->name);
    // The diffuse lookup below makes sense only for this shader; any other type means the material
    // was bound to something else in the scene.
    if (type != QLatin1String("orv_plastic"))
        return QStringLiteral("%1: shader %2").arg(QString::fromUtf8(m->name), type);
    const char *name = nullptr;
    int kind = 0, offset = 0, size = 0;
    bool sub = false;
    // The index i also identifies the parameter for the sub-shader lookup below; the loop ends
    // when the engine has no parameter i.
    for (int i = 0; orv_shader_parameter_data(s, i, &name, &kind, &offset, &size, &sub); ++i) {
        if (std::strcmp(name, "diffuse") != 0)
            continue;
        float rgb[3];
        // The offset counts bytes from the start of the shader itself, so the value is copied
        // straight out of its memory.
        std::memcpy(rgb, reinterpret_cast<const unsigned char *>(s) + offset, sizeof rgb);
        // The tolerance absorbs rounding through text and float: for 0.8, a value of 0.80005
        // passes and 0.8002 does not.
        for (int k = 0; k < 3; ++k)
            if (std::abs(rgb[k] - want.diffuse[k]) > 1e-4f)
                return QStringLiteral("%1: diffuse %2 %3 %4").arg(QString::fromUtf8(m->name)).arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
        // Only a texture_rgb shader counts as a texture; a missing map and a map of another type
        // are treated alike.
        orvShader *map = orv_shader_parameter_get_subshader(s, i);
        const bool textured = map && QLatin1String(map->definition->name) == QLatin1String("texture_rgb");
        if (textured != want.textured)
            return QStringLiteral("%1: texture %2").arg(QString::fromUtf8(m->name), map ? QString::fromUtf8(map->definition->name) : "none");
        return {};
    }
    return QStringLiteral("%1: no diffuse").arg(QString::fromUtf8(m->name));
}

// Every part's materials below g that the file named; returns the faults and fills seen.
void checkParts(orvGroup *g, const Colours &colours, QStringList &faults, QSet<QString> &seen)
{
    // A null group simply adds nothing to seen, which the callers notice by comparing its size
    // with the table's.
    for (orvGroup_item *i = g ? g->items : nullptr; i; i = i->next) {
        if (orvGroup *child = i->group()) {
            checkParts(child, colours, faults, seen);
        } else if (orvObject *o = i->object()) {
            for (int m = 0; m < o->material_count; ++m) {
                const QString name = baseName(o->materials[m]->name);
                // Materials the table doesn't list, such as those the scene already had, are
                // passed over.
                if (!colours.contains(name))
                    continue;
                seen.insert(name);
                const QString fault = describe(o->materials[m], colours.value(name));
                if (!fault.isEmpty())
                    faults << QString::fromUtf8(o->name) + QStringLiteral(" / ") + fault;
            }
        }
    }
}

} // namespace

// All rows share one running scene, one import manager and one temporary directory, so what a row
// imports is still there for the next unless that row starts a new scene.
class TestConverterMaterials : public QObject
{
    Q_OBJECT

    SceneFixture fx;
    orvImport_manager *manager = nullptr;
    QTemporaryDir work;
    // Holds the hub's own pointer while the fixture's api stands in for it; cleanupTestCase puts
    // it back.
    orvRT_api *savedApi = nullptr;
    int folders = 0;

    // The fixtures use fixed file names such as cube.obj and red.png, so each call gets its own
    // folder. "case 1" has a space in it, which the paths then carry through the import.
    QString freshFolder()
    {
        const QString folder = work.filePath(QStringLiteral("case %1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // The scene the program starts with: its shaders are defined before any import.
        QVERIFY(fx.start("../../../res/startup.bip"));
        savedApi = fx.hub->renderContext->generalApi;
        fx.hub->renderContext->generalApi = fx.api.get();
        manager = new orvImport_manager(fx.hub);
        manager->setProgramFolder(QStringLiteral(PRISMEL_BINARY_DIR "/bin"));
    }

    void cleanupTestCase()
    {
        // The manager was made with the hub, so it goes first, before the api is put back and the
        // fixture stops.
        delete manager;
        fx.hub->renderContext->generalApi = savedApi;
        fx.stop();
    }

    void keepsColours_data()
    {
        QTest::addColumn<Fixture>("file");
        QTest::addColumn<Colours>("colours");
        QTest::addColumn<bool>("addToScene");
        QTest::addColumn<bool>("retainMaterials");
        QTest::addColumn<bool>("keepParts");
        // The same numbers as the Kd lines cubeObj writes, so a change there has to be made here
        // too.
        const Expected red{{0.8f, 0.1f, 0.1f}, true}, blue{{0.1f, 0.2f, 0.8f}, false};
        const Colours cube{{"Red", red}, {"Blue", blue}};
        const Colours numbered{{"Red_1", red}, {"Blue_2", blue}}; // the 3DS exporter numbers its names
        // A Collada diffuse is a colour or a texture: the red one is its texture alone.
        const Colours textureOnly{{"Red", {{1.0f, 1.0f, 1.0f}, true}}, {"Blue", blue}};
        // The box has one coloured face and five plain ones, hence a material named after the red
        // and a grey default.
        const Colours box{{"Color FF0000", {{1.0f, 0.0f, 0.0f}, false}}, {"Default", {{0.8f, 0.8f, 0.8f}, false}}};
        const Fixture obj = fixtures::cubeObj;
        const Fixture max3ds = [](const QString &f) { return fixtures::exported(f, "3ds", "3ds"); };
        // "fbxa" is Assimp's id for the ASCII form of FBX; the file still ends in .fbx.
        const Fixture fbx = [](const QString &f) { return fixtures::exported(f, "fbxa", "fbx"); };
        const Fixture collada = [](const QString &f) { return fixtures::exported(f, "collada", "dae"); };
        const Fixture step = fixtures::stepBox;
        struct Mode {
            const char *name;
            bool add, retain, keep;
        };
        // Three chosen combinations of the flags, not all eight. "new scene" comes first so that
        // the added rows of a format build on that format's own import. The reload check walks the
        // whole scene, where a Collada Red (white) beside an OBJ Red (0.8, 0.1, 0.1) would fail.
        const Mode modes[] = {{"new scene", false, false, true},
                              {"added", true, false, false},
                              {"added, materials retained", true, true, true}};
        const struct {
            const char *name;
            Fixture file;
            Colours colours;
        } formats[] = {{"obj", obj, cube}, {"3ds", max3ds, numbered}, {"fbx", fbx, cube},
                       {"collada", collada, textureOnly}, {"step", step, box}};
        // Five formats by three modes give fifteen rows, named like "obj, added".
        for (const auto &f : formats)
            for (const Mode &m : modes)
                QTest::addRow("%s, %s", f.name, m.name) << f.file << f.colours << m.add << m.retain << m.keep;
    }

    // Read back through the engine: every part's material is the file's plastic with its own
    // diffuse colour (and texture), never one of the scene's other shaders; the saved scene
    // loads with the same.
    void keepsColours()
    {
        QFETCH(Fixture, file);
        QFETCH(Colours, colours);
        QFETCH(bool, addToScene);
        QFETCH(bool, retainMaterials);
        QFETCH(bool, keepParts);
        const QString input = file(freshFolder());
        QVERIFY(!input.isEmpty());
        // The parameters hold only a pointer to this text, so it must stay alive until the import
        // is over.
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        p.add_to_scene = addToScene;
        p.new_scene = !addToScene;
        p.retain_materials = retainMaterials;
        p.keep_parts = keepParts;
        QVERIFY(manager->startImport(p));
        // The import goes on after startImport returns. qWaitFor keeps handling events while it
        // polls busy, for up to two minutes.
        QVERIFY(QTest::qWaitFor([&] { return !p.busy.load(); }, 120000));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));

        QStringList faults;
        QSet<QString> seen;
        checkParts(orv_scene_hierarchy_last_import(fx.scene()), colours, faults, seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Without this count an import that brought no known material would pass, as there would
        // be no faults to report.
        QCOMPARE(seen.size(), colours.size());

        const QString saved = QFileInfo(input).absolutePath() + QStringLiteral("/saved.bip");
        const QByteArray savedPath = QFile::encodeName(saved);
        fx.api->save_scene(savedPath.constData());
        // The file is looked for only after dispatch() has run.
        fx.dispatch();
        QVERIFY(QFileInfo::exists(saved));
        // QVERIFY and QCOMPARE leave the function on failure, so the destructor is what shuts the
        // second engine down on every way out.
        struct Engine {
            orvEngine *e = orv_init(0);
            ~Engine() { orv_exit(e, 0); }
        } reloaded;
        QVERIFY(reloaded.e);
        orvScene *scene = orv_engine_scene(reloaded.e);
        orvScene_api *builder = orv_scene_api_live(scene);
        // Parsed into a separate engine, so the materials must come from the saved file and not
        // from the scene still open in the fixture.
        QVERIFY(orv_scene_text_parse(scene, savedPath.constData(), nullptr, builder));
        QCOMPARE(builder->finish(), 0);
        // Names left from the first pass would satisfy the second count by themselves.
        faults.clear();
        seen.clear();
        checkParts(orv_scene_hierarchy_get(scene), colours, faults, seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(seen.size(), colours.size());
    }

    void templateFromTheImport_data()
    {
        QTest::addColumn<bool>("addToScene");
        QTest::newRow("new scene") << false;
        QTest::newRow("added") << true;
    }

    // The OBJ's two materials, read by the real converter: a template made from the scene
    // afterwards has a rule for each of them, by material name and by the parts wearing them.
    void templateFromTheImport()
    {
        QFETCH(bool, addToScene);
        orvRT_mapping_lists &lists = fx.api->realtime_renderer()->mappings;
        // Emptied and made anew, so that no mappings are left over from an earlier row.
        lists.free_mapping_lists();
        lists.create_mapping_lists();
        const QString input = fixtures::cubeObj(freshFolder());
        QVERIFY(!input.isEmpty());
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        p.add_to_scene = addToScene;
        p.new_scene = !addToScene;
        QVERIFY(manager->startImport(p));
        QVERIFY(QTest::qWaitFor([&] { return !p.busy.load(); }, 120000));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));

        PMaterialTemplate byMaterial;
        // Two rules, one each for Red and Blue, also when the cube is added to a scene that
        // already holds one.
        QCOMPARE(byMaterial.addRulesFromScene(fx.api.get(), PMaterialTemplateRule::SourceMaterial), 2);
        QSet<QString> targets;
        for (const PMaterialTemplateRule &rule : byMaterial.rules) {
            QVERIFY2(orv_material_find(fx.scene(), rule.dst.toUtf8().constData(), ORV_MATERIALS_ALL),
                     qPrintable(rule.dst));
            // A rule's source is the file's bare name and its target the scene's name, which may
            // carry a number: "Red #2" goes with "Red".
            QCOMPARE(baseName(rule.dst.toUtf8().constData()), rule.src);
            targets << rule.dst;
        }
        // The order is by name, not by file: the OBJ uses Red first.
        QCOMPARE(byMaterial.rules[0].src, QStringLiteral("Blue"));
        QCOMPARE(byMaterial.rules[1].src, QStringLiteral("Red"));

        // The model has to take in the import before applyToAll collects its pairs of material and
        // part, in that order.
        fx.model->rebuild();
        std::set<std::pair<QString, QString>> parts;
        fx.model->applyToAll(parts);
        PMaterialTemplate byPart;
        byPart.addRulesFromScene(fx.api.get(), PMaterialTemplateRule::SourcePart, parts);
        QSet<QString> worn;
        for (const PMaterialTemplateRule &rule : byPart.rules) {
            QVERIFY2(parts.count({rule.dst, rule.src}), qPrintable(rule.src + " > " + rule.dst));
            worn << rule.dst;
        }
        // Equality works both ways: each imported material is worn by some part with a rule, and
        // no part rule points at any other material.
        QCOMPARE(worn, targets);
    }
};

QTEST_MAIN(TestConverterMaterials)
#include "test_converter_materials.moc"

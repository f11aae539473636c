// Imports through the import manager over the real engine, with the stand-in converter
// placed under the converters' names in a program folder of the test's own.
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <functional>
#include <future>
#include <signal.h>
#include <thread>

#include "../scenemodel/scene_fixture.h"
#include "PConfigurationContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplate.h"

namespace {

// A box between the two corners as converter output (the engine's scene text).
QByteArray boxScene(const double lo[3], const double hi[3])
{
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, so vertex 5 (binary 101) sits at hi x,
    // lo y, hi z. The triangle indices below count on this order. QByteArray::number writes six
    // significant digits by default, so corners that need more would arrive rounded.
    QByteArray vertices;
    for (int i = 0; i < 8; ++i) {
        vertices += QByteArray::number((i & 1) ? hi[0] : lo[0]) + ' ' + QByteArray::number((i & 2) ? hi[1] : lo[1]) + ' '
                    + QByteArray::number((i & 4) ? hi[2] : lo[2]) + ' ';
    }
    return "//---orvane:tvo:6---\n//---import:tvo:1\n"
           "group \"Part\" 1 {\n  object \"Box\" 0 {\n    geometry \"triangles\" {\n"
           "      \"vertices\" float[] 24 [ "
           + vertices
           + "]\n"
             "      \"triangles\" int[] 36 [ 0 1 3 0 3 2 4 6 7 4 7 5 0 4 5 0 5 1 2 3 7 2 7 6 0 2 6 0 6 4 1 5 7 1 7 3 ]\n"
             "    }\n  }\n}\n";
}

// Its first coordinate is written as a plain 0, which the number rows of
// longTokensInConverterOutput search for.
QByteArray unitBox()
{
    // Equal sides hide a swapped axis, so the tests that measure a result call boxScene with
    // unequal sides instead.
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    return boxScene(lo, hi);
}

// One triangle per material name, each material with a shader of its own.
QByteArray materialScene(const QList<QByteArray> &materials)
{
    // Names go into the quoted strings unescaped, so a name must not hold a double quote. The
    // object is called after its material with " part" added: "Red" is worn by "Red part", and
    // tests look for both names.
    QByteArray text = "//---orvane:tvo:6---\n//---import:tvo:1\ngroup \"Part\" 1 {\n";
    // Counts through the whole text and not per object: the first material refers to shader #1,
    // the second to shader #2. Starting again at 1 for each object would write the same reference
    // into every material.
    int definition = 0;
    for (const QByteArray &name : materials) {
        text += "  object \"" + name + " part\" 0 {\n    geometry \"triangles\" {\n"
                "      \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 1 ]\n      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n"
                "    #define material \"" + name + "\" 1 {\n"
                "      #define shader \"\" \"orv_metal\" {\n        \"color\" rgb 0.5 0.5 0.5\n      }\n"
                "      shader #" + QByteArray::number(++definition) + "\n    }\n  }\n";
    }
    return text + "}\n";
}

} // namespace

// One engine, one manager and one temporary folder serve all tests. Qt Test runs the slots in the
// order they are declared, and the scene is not reset in between, so a test finds whatever the one
// before left. Tests that depend on the content therefore import their own model first or use a
// fresh name.
class TestImportManager : public QObject
{
    Q_OBJECT

    SceneFixture fx;
    // Built in initTestCase on the fixture's hub and deleted before the fixture stops. Its program
    // folder carries over from test to test, so each test that runs a converter sets the folder
    // itself.
    orvImport_manager *manager = nullptr;
    QTemporaryDir work;
    // The render context's own engine pointer, kept while the fixture's engine takes its place and
    // put back before the fixture stops.
    orvRT_api *savedApi = nullptr;

    // A program folder holding the stand-in converter under each of the names.
    QString programFolder(const QStringList &names)
    {
        // Each call gets a folder of its own (program1, program2 and so on). A converter linked
        // for an earlier row can then not be found by a row that expects it to be missing, and
        // QFile::link, which refuses an existing target, never meets one.
        static int n = 0;
        const QString folder = work.filePath(QStringLiteral("program%1").arg(++n));
        for (const QString &name : names) {
            const QString target = folder + QLatin1Char('/') + name;
            // A name may carry a subfolder, as "64bit/orvane_geometry_alias" does, and the link
            // fails unless that folder exists.
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::link(QStringLiteral(TEST_CONVERTER), target))
                return {};
        }
        // With an empty list the loop makes nothing. This still gives the tests for missing
        // converters a real, empty folder.
        QDir().mkpath(folder);
        return folder;
    }

    // Returns the full path of the written file, or an empty string if it cannot be opened. The
    // same name may be used again: the content is replaced and the traces of the earlier run are
    // removed.
    QString inputFile(const QString &name, const QByteArray &content)
    {
        // The blank in the folder name puts a blank into every input path, so each import that
        // runs a converter also tests that the path stays one argument.
        const QString folder = work.filePath(QStringLiteral("in folder"));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        // Rows share names such as m.obj. An old .argv would let a test check the arguments of an
        // earlier run, and an old .pid would end the wait for the converter at once and name a
        // process of the past.
        QFile::remove(path + QStringLiteral(".argv"));
        QFile::remove(path + QStringLiteral(".pid"));
        return path;
    }

    // Reads the arguments recorded beside the input, the program's own path first. The list is
    // empty if the file is missing, which means that no converter got as far as writing it.
    static QStringList echoedArguments(const QString &input)
    {
        QFile f(input + QStringLiteral(".argv"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QByteArray all = f.readAll();
        // Each argument ends with a zero byte, the last one too. Without the chop, "a\0b\0" would
        // split into a, b and an empty third entry.
        all.chop(1);
        QStringList out;
        for (const QByteArray &a : all.split('\0'))
            out << QString::fromUtf8(a);
        return out;
    }

    // Turns off the two adjust flags and leaves the record's other defaults alone, so the expected
    // values in the tests rest on those defaults wherever a test sets nothing.
    static void quiet(PImport_parm &p)
    {
        p.adjust_camera = false;
        p.adjust_environment = false;
    }

    // Starts the import and waits for the worker to let go of the engine.
    bool runImport(PImport_parm &p)
    {
        // True means only that the import ran to its end, not that it succeeded; callers ask
        // errorText for that. False means that it was refused at the start or was still busy after
        // 60 seconds. Callers keep the byte array behind p.path alive across the call, because
        // constData() points into it.
        if (!manager->startImport(p))
            return false;
        // qWaitFor keeps processing events while it polls, so work queued for this thread can run
        // during the import. A plain sleep would hold such work up.
        return QTest::qWaitFor([&] { return !p.busy.load(); }, 60000);
    }

    // The engine is handed back after every import: not busy and its scene lock free.
    void verifyEngineReleased()
    {
        // A failed check marks the running test as failed but returns only from this helper, so
        // the tests call it as their last step.
        QVERIFY(!fx.api->is_busy());
        orvRT_api *api = fx.api.get();
        // The lock is tried on another thread. On this one, a lock still held by the same thread
        // could go unnoticed if it can be taken twice, or could stop the test for good if it
        // cannot.
        auto taken = std::async(std::launch::async, [api] {
            api->lock_scene();
            api->unlock_scene();
        });
        QVERIFY2(taken.wait_for(std::chrono::seconds(30)) == std::future_status::ready, "scene lock still held");
    }

    orvGroup *lastImport() { return orv_scene_hierarchy_last_import(fx.scene()); }

private slots:
    // The engine pointer is swapped after the fixture has started, because the hub comes from it,
    // and before the manager is built on that hub. The manager then finds the fixture's engine in
    // the render context from the start.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(fx.start("tree.bip"));
        savedApi = fx.hub->renderContext->generalApi;
        fx.hub->renderContext->generalApi = fx.api.get();
        manager = new orvImport_manager(fx.hub);
    }

    // Runs the setup backwards: the manager goes while its hub still exists, then the saved
    // pointer returns to the render context, and only then does the fixture stop.
    void cleanupTestCase()
    {
        delete manager;
        fx.hub->renderContext->generalApi = savedApi;
        fx.stop();
    }

    // The extra column holds what follows the four fixed arguments. A last entry of "T" or "F" is
    // a marker that the test replaces with a texture folder, since that path is known only at run
    // time. The variant column matters to the OBJ rows only.
    void converterArguments_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QStringList>("extra");
        // The two OBJ rows set opposite flags: variant 0 computes normals and neither groups by
        // objects nor keeps parts, which gives 0 1 0. Variant 1 turns all three round and gives 1
        // 0 1.
        QTest::newRow("obj by materials") << "m.obj" << "orvane_geometry_obj" << 0 << QStringList{"0", "1", "0"};
        QTest::newRow("obj by objects") << "m.obj" << "orvane_geometry_obj" << 1 << QStringList{"1", "0", "1"};
        QTest::newRow("alias") << "car.wire" << "64bit/orvane_geometry_alias" << 0
                               << QStringList{"0.200000", "2", "1", "0", "0"};
        // Both this row and the STEP row run orvane_geometry with tessellation 0.5 and accurate
        // tessellation on, but only the Creo file is expected to pass the second on as "1". The
        // file's suffix decides, not the program.
        QTest::newRow("creo") << "part.prt" << "orvane_geometry" << 0 << QStringList{"0.500000", "1"};
        QTest::newRow("step") << "part.stp" << "orvane_geometry" << 0 << QStringList{"0.500000"};
        QTest::newRow("sketchup") << "house.skp" << "orvane_geometry_sketchup" << 0 << QStringList{"0.200000", "T"};
        // The folder for the textures inside the file.
        QTest::newRow("fbx") << "chair.fbx" << "orvane_geometry_fbx" << 0 << QStringList{"0.200000", "F"};
    }

    // Every argument arrives whole, blanks and double quotes in the path included.
    void converterArguments()
    {
        // The import runs with the settings its format cares about, then the arguments the
        // converter recorded are compared with the full expected list. An argument that is
        // missing, added, split or out of order fails the row.
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(int, variant);
        QFETCH(QStringList, extra);
        const QString folder = programFolder({program});
        QVERIFY(!folder.isEmpty());
        manager->setProgramFolder(folder);
        // The format's own name comes last, so the suffix still selects the converter: m.obj
        // becomes a "quoted" name m.obj.
        const QString input = inputFile(QStringLiteral("a \"quoted\" name ") + file, unitBox());
        const QByteArray path = input.toUtf8();

        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        // Only the fields a row tests are set. The Alias, SketchUp and FBX rows leave the
        // tessellation alone, so their 0.200000 is the record's default written with six decimals.
        if (file.endsWith(QLatin1String(".obj"))) {
            p.obj_group_by_objects = variant == 1;
            p.compute_normals = variant == 0;
            p.keep_parts = variant == 1;
        } else if (file.endsWith(QLatin1String(".wire"))) {
            p.group_by = 2;
            p.accurate_tessellation = true;
            p.keep_parts = false;
        } else if (file.endsWith(QLatin1String(".prt")) || file.endsWith(QLatin1String(".stp"))) {
            p.tessellation = 0.5f;
            p.accurate_tessellation = true;
        }
        // The texture folder is named after the whole input file, suffix included, so it ends in a
        // "quoted" name house.skp. This branch expects the platform's separators, while the FBX
        // branch below joins with a forward slash.
        if (extra.last() == QLatin1String("T")) {
            extra.last() = QDir::toNativeSeparators(fx.hub->configuration->defaultTextureFolder()) + QDir::separator()
                           + QFileInfo(input).fileName();
        } else if (extra.last() == QLatin1String("F")) {
            // Without a texture folder of the user's, the program's own data folder has one.
            QString textures = fx.hub->configuration->defaultTextureFolder();
            if (textures.isEmpty())
                textures = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Textures");
            extra.last() = textures + QLatin1Char('/') + QFileInfo(input).fileName();
        }
        QVERIFY(runImport(p));
        QString error;
        // errorText returns true when the last import left an error and puts its text into the
        // argument, so success is the negated call. The text then serves as the message if the
        // check fails.
        QVERIFY2(!manager->errorText(error), qPrintable(error));

        // The doubled backslash in the source makes two characters, a backslash and the letter n,
        // and not a line break. The converter has to receive them just so.
        QStringList expected{folder + QLatin1Char('/') + program, QStringLiteral("-OrvaneBIP *\\n"), input,
                             QStringLiteral("-")};
        expected += extra;
        QCOMPARE(echoedArguments(input), expected);
        QVERIFY(lastImport());
        verifyEngineReleased();
    }

    // Both rows use the same file name, model.ASM, so nothing but the first bytes of the content
    // can lead to the different programs.
    void compoundAssemblyGoesToSolidEdge_data()
    {
        QTest::addColumn<bool>("compound");
        QTest::addColumn<QString>("program");
        QTest::newRow("compound document") << true << "orvane_geometry_se";
        QTest::newRow("Creo assembly") << false << "orvane_geometry";
    }

    void compoundAssemblyGoesToSolidEdge()
    {
        QFETCH(bool, compound);
        QFETCH(QString, program);
        // Both programs are present in each row. A wrong choice therefore starts the wrong
        // converter and shows in the recorded arguments, instead of ending as a missing program.
        const QString folder = programFolder({"orvane_geometry", "orvane_geometry_se"});
        manager->setProgramFolder(folder);
        const QByteArray head = compound ? QByteArray("\xD0\xCF\x11\xE0", 4) : QByteArray("ISO");
        // The suffix is in capitals, so the row also needs the format to be recognised whatever
        // the case of its letters. The content is no scene, which is why the test checks the
        // program that was started and not what the import brought.
        const QString input = inputFile(QStringLiteral("model.ASM"), head);
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        manager->setUseOldImporter(true);
        QVERIFY(runImport(p));
        // The switch belongs to the manager that all tests share, so it is turned off again before
        // the checks on the arguments, which could leave the test early.
        manager->setUseOldImporter(false);
        const QStringList args = echoedArguments(input);
        QVERIFY(!args.isEmpty());
        QCOMPARE(args.first(), folder + QLatin1Char('/') + program);
        verifyEngineReleased();
    }

    void pdfIsRefused()
    {
        // Clears what earlier tests logged, so the count of one below belongs to this call alone.
        fx.log.texts.clear();
        PImport_parm p;
        p.path = "drawing.pdf";
        // Neither file of this test is ever created. The import is refused in startImport itself,
        // with no worker to wait for, so busy must still be false straight afterwards.
        QVERIFY(!manager->startImport(p));
        QVERIFY(!p.busy);
        QVERIFY(fx.log.count("Old importer is not available\n") == 1);
        // startImport needs a record it can refer to, and a temporary would not do. The lambda
        // supplies a static one within a single expression.
        QVERIFY(!manager->startImport(*[] { static PImport_parm q; q.path = "notes.docx"; return &q; }()));
        QVERIFY(!fx.api->is_busy());
    }

    // The begins column is compared with startsWith, and every text starts with an empty string.
    // Rows that leave it empty therefore test the contains column only.
    void failures_data()
    {
        QTest::addColumn<QStringList>("converters");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("begins");
        QTest::addColumn<QString>("contains");
        const QString reinstall = QStringLiteral("Please reinstall Prismel or contact ");
        const QString aliasHint = QStringLiteral("Make sure Alias is installed");
        QTest::newRow("missing converter") << QStringList{} << "m.obj" << unitBox()
                                           << "Cannot start importer (orvane_geometry_obj) (error code -1)\n" << reinstall;
        // The 64 bit folder is used when its converter exists, as the alias row of
        // converterArguments shows. With neither present, the message names the 32 bit path.
        QTest::newRow("missing Alias converters")
            << QStringList{} << "car.wire" << unitBox()
            << "Cannot start importer (32bit/orvane_geometry_alias) (error code -1)\n" << aliasHint;
        // The #converter line in front of the scene steers the test converter: here it ends with
        // exit code 128. The scene behind it is good, so the error comes from the exit code and
        // not from the content.
        QTest::newRow("exit 128") << QStringList{"orvane_geometry_obj"} << "m.obj"
                                  << QByteArray("#converter exit 128\n") + unitBox() << "Could not start importer"
                                  << "Could not start importer";
        // A process hands back only the low eight bits of its exit status, so -1 reaches the
        // parent as 255. That is why a row called -1 steers with 255.
        QTest::newRow("exit -1") << QStringList{"orvane_geometry_stl"} << "m.stl"
                                 << QByteArray("#converter exit 255\n") + unitBox() << "Could not start importer"
                                 << "Could not start importer";
        QTest::newRow("empty output") << QStringList{"orvane_geometry_obj"} << "m.obj" << QByteArray("#converter\n")
                                      << "" << " does not contain 3d geometry.\nYou may need to export polygonal data";
        QTest::newRow("empty Rhino output")
            << QStringList{"orvane_geometry_rhino"} << "m.3dm" << QByteArray("#converter\n") << ""
            << " does not contain 3d geometry.\nInside Rhino, please select View/Shaded";
        // The expected text speaks of the Maya installation and not of a converter, so this row
        // needs a machine on which none of the named versions can be found.
        QTest::newRow("Maya not located") << QStringList{} << "m.mb" << unitBox()
                                          << "The Maya installation for version 2011, 2012 or 2013 could not be located."
                                          << "Please install/reinstall Maya.";
    }

    void failures()
    {
        QFETCH(QStringList, converters);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, begins);
        QFETCH(QString, contains);
        // An empty list still gives a valid folder without programs, which is how the rows with
        // missing converters come about.
        manager->setProgramFolder(programFolder(converters));
        const QString input = inputFile(file, content);
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        // The wait succeeds in failing rows too, since it asks only whether the worker has
        // finished. The failure itself is read from errorText below.
        QVERIFY(runImport(p));
        QString error;
        QVERIFY(manager->errorText(error));
        QVERIFY2(error.startsWith(begins) && error.contains(contains), qPrintable(error));
        // A failed import must not read as a cancelled one, or callers could not tell a broken
        // file from the user's own wish to stop.
        QVERIFY(!manager->cancelled());
        verifyEngineReleased();
    }

    // The steering texts carry no line end; the test adds it before the scene. Each entry of says
    // must occur somewhere in the error, so a row can ask for the general message and the
    // converter's own words together.
    void failedImportLeavesTheScene_data()
    {
        QTest::addColumn<QByteArray>("steering");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<bool>("newGeometry");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<bool>("cancel");
        const QByteArray reason = "OBJ: Invalid face index.";
        const QStringList refused{"Could not start importer", reason};
        const QStringList crashed{"Could not start importer", "crashed", "reading face 7"};
        const QStringList cancelled{"Import cancelled"};
        QTest::newRow("refused with a reason") << QByteArray("#converter exit 128 say " + reason) << refused << false
                                               << false << false;
        QTest::newRow("refused without a word")
            << QByteArray("#converter exit 128") << QStringList{"Could not start importer", "ended with exit code 128"}
            << false << false << false;
        // Here the whole scene has arrived before the converter reports its failure. The exit code
        // has to win over complete output, so even finished geometry is taken back.
        QTest::newRow("failed after all its output")
            << QByteArray("#converter exit 1 say Cannot write the converted scene")
            << QStringList{"Could not start importer", "Cannot write the converted scene"} << false << false << false;
        QTest::newRow("crashed half way") << QByteArray("#converter crash say reading face 7") << crashed << false
                                          << false << false;
        QTest::newRow("found no geometry")
            << QByteArray("#converter exit 3 say the file holds no faces to import")
            << QStringList{" does not contain 3d geometry.", "the file holds no faces to import"} << false << false
            << false;
        // The pause holds the converter back in the middle of its output, so the row ends through
        // cancel() and not because the import came to its end.
        QTest::newRow("cancelled half way") << QByteArray("#converter pause 120000") << cancelled << false << false
                                            << true;
        // The modes that replace the scene: it goes only once the import has arrived whole.
        QTest::newRow("new geometry: refused") << QByteArray("#converter exit 128 say " + reason) << refused << true
                                               << false << false;
        QTest::newRow("new geometry, materials retained: refused")
            << QByteArray("#converter exit 128 say " + reason) << refused << true << true << false;
        QTest::newRow("new geometry: crashed half way") << QByteArray("#converter crash say reading face 7") << crashed
                                                        << true << false << false;
        QTest::newRow("new geometry: found no geometry")
            << QByteArray("#converter exit 3 say the file holds no faces to import")
            << QStringList{" does not contain 3d geometry."} << true << false << false;
        QTest::newRow("new geometry: cancelled half way") << QByteArray("#converter pause 120000") << cancelled
                                                          << true << false << true;
    }

    // In a scene with geometry, materials and cameras, a failed or cancelled import takes
    // back all it had brought (and, replacing the scene, brings back all it had cleared:
    // the very same records), names the converter's reason and hands the engine back.
    void failedImportLeavesTheScene()
    {
        // Runs in four steps: import a model that must survive, write the scene down as text, run
        // the failing or cancelled import, and write the scene down again. The two texts must be
        // equal.
        QFETCH(QByteArray, steering);
        QFETCH(QStringList, says);
        QFETCH(bool, newGeometry);
        QFETCH(bool, retain);
        QFETCH(bool, cancel);
        manager->setProgramFolder(programFolder({"orvane_geometry_obj"}));
        {
            // Earlier imports replaced the scene: a model with materials of its own first.
            const QString kept = inputFile(QStringLiteral("kept.obj"), materialScene({"Glaze", "Lacquer"}));
            const QByteArray keptPath = kept.toUtf8();
            PImport_parm first;
            quiet(first);
            first.path = keptPath.constData();
            first.add_to_scene = true;
            first.new_scene = false;
            QVERIFY(runImport(first));
            QString error;
            QVERIFY2(!manager->errorText(error), qPrintable(error));
        }
        // Lists the tree with its materials per object, then the scene's materials, the cameras,
        // the last import and the scene scale. Groups, objects and materials appear with their
        // addresses, so a scene rebuilt with the same names and sizes would still differ. Cameras
        // are compared by name and order only.
        const auto state = [this] {
            QStringList s;
            orvScene *scene = fx.scene();
            const auto at = [](const void *record) { return QString::number(quintptr(record), 16); };
            // A std::function because the walk calls itself for child groups, and a lambda held in
            // auto cannot refer to its own name. It captures itself by reference, so it must not
            // outlive this call.
            std::function<void(orvGroup *, const QString &)> walk = [&](orvGroup *g, const QString &indent) {
                for (orvGroup_item *i = g->items; i; i = i->next) {
                    if (orvGroup *child = i->group()) {
                        s << indent + QStringLiteral("group %1 %2").arg(QString::fromUtf8(child->name), at(child));
                        walk(child, indent + QStringLiteral("  "));
                    } else if (orvObject *o = i->object()) {
                        QString line = indent + QStringLiteral("object %1 %2 %3 triangles")
                                                    .arg(QString::fromUtf8(o->name), at(o))
                                                    .arg(o->triangle_count());
                        for (int m = 0; m < o->material_count; ++m)
                            line += QLatin1Char(' ') + QString::fromUtf8(o->materials[m]->name);
                        s << line;
                    } else {
                        s << indent + QStringLiteral("item %1 %2").arg(i->type).arg(at(i));
                    }
                }
            };
            orvGroup *root = orv_scene_hierarchy_get(scene);
            s << QStringLiteral("root ") + at(root);
            walk(root, QStringLiteral("  "));
            for (int m = 0; m < orv_number_of_materials(scene); ++m) {
                orvMaterial *material = orv_material_from_index(scene, m);
                s << QStringLiteral("material %1 %2").arg(QString::fromUtf8(material->name), at(material));
            }
            for (orvCamera *c = orv_camera_get(scene); c; c = c->next)
                s << QStringLiteral("camera ") + QString::fromUtf8(c->name);
            s << QStringLiteral("last import ") + at(orv_scene_hierarchy_last_import(scene));
            // The line is left out when the scene has no render or no options, so the snapshot can
            // be taken either way. A render that appeared during a failed import would add the
            // line and show as a difference.
            if (orvRender *render = orv_get_scene_render(scene); render && render->options())
                s << QStringLiteral("scene scale %1").arg(render->options()->scene_scale);
            return s;
        };
        const QStringList before = state();
        // Makes sure there is something to lose, since two empty snapshots would also be equal.
        // The test asks for at least one match because each row adds the model again, so later
        // rows hold several.
        QVERIFY2(before.filter(QStringLiteral("object Glaze part")).size() >= 1, qPrintable(before.join('\n')));
        QVERIFY(!before.filter(QStringLiteral("material Lacquer")).isEmpty());

        QByteArray text = materialScene({"Steel", "Rubber"});
        // The first "group" in the text is the outer one, so the camera lands between the header
        // and the geometry. With import_cameras on, the import has a camera to take back as well
        // as objects and materials.
        text.insert(text.indexOf("group"), "camera \"Shot\" {\n  \"position\" vec 0 0 5\n}\n");
        const QString input = inputFile(QStringLiteral("half.obj"), steering + '\n' + text);
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        // The two flags are set as opposites: one adds to the scene and the other replaces it. In
        // the replacing rows the old content must come back, and not merely stay where it was.
        p.add_to_scene = !newGeometry;
        p.new_scene = newGeometry;
        p.retain_materials = retain;
        p.import_cameras = true;
        if (cancel) {
            // runImport would wait for the end, so the cancelling rows start the import directly
            // and do their own waiting.
            QVERIFY(manager->startImport(p));
            // Cancelled once the first half of the scene is on its way.
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(input + QStringLiteral(".pid")).size() > 0; }, 60000));
            // The call only asks for the end. The worker still has to stop the converter and put
            // the scene back, so the snapshot is taken after busy has dropped.
            manager->cancel();
            QVERIFY(QTest::qWaitFor([&] { return !p.busy.load(); }, 60000));
        } else {
            QVERIFY(runImport(p));
        }
        QString error;
        QVERIFY(manager->errorText(error));
        for (const QString &part : says)
            QVERIFY2(error.contains(part), qPrintable(error));
        // The flag must agree with the way the import ended: true in the cancelled rows and false
        // in the refused, crashed and empty ones.
        QCOMPARE(manager->cancelled(), cancel);
        QCOMPARE(state(), before);
        verifyEngineReleased();
    }

    // The second row's converter ignores SIGTERM, so a polite request alone would leave it
    // running. The import has to end it by a signal that cannot be ignored.
    void cancelDuringConversion_data()
    {
        QTest::addColumn<QByteArray>("steering");
        QTest::newRow("ends on SIGTERM") << QByteArray("#converter pause 120000\n");
        QTest::newRow("ignores SIGTERM") << QByteArray("#converter pause 120000 ignore-term\n");
    }

    // The converter is ended, nothing of it stays, and the import reads as cancelled.
    void cancelDuringConversion()
    {
        // The process number the converter writes beside its input serves twice: its arrival shows
        // that the conversion is under way, and afterwards it tells which process must be gone.
        QFETCH(QByteArray, steering);
        manager->setProgramFolder(programFolder({"orvane_geometry_obj"}));
        const QString input = inputFile(QStringLiteral("slow.obj"), steering + unitBox());
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        QVERIFY(manager->startImport(p));
        QFile pidFile(input + QStringLiteral(".pid"));
        // The size is checked as well as the existence, because a file can be there before its
        // content has been written.
        QVERIFY(QTest::qWaitFor([&] { return pidFile.exists() && pidFile.size() > 0; }, 60000));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLong());
        // Unreadable text turns into 0, and kill() takes 0 and negative numbers as process groups.
        // The check keeps the call below to a single process.
        QVERIFY(pid > 0);
        manager->cancel();
        QVERIFY(QTest::qWaitFor([&] { return !p.busy.load(); }, 60000));
        QVERIFY(manager->cancelled());
        QString error;
        QVERIFY(manager->errorText(error));
        QCOMPARE(error, QStringLiteral("Import cancelled"));
        // Signal 0 sends nothing and only asks whether the process exists. A child that has ended
        // but has not been waited for still counts as existing, so ESRCH also shows that the
        // converter was collected. errno is cleared first so that an old value cannot pass for the
        // answer.
        errno = 0;
        QVERIFY2(kill(pid, 0) == -1 && errno == ESRCH, "the converter is still there");
        verifyEngineReleased();
    }

    // Up axis 1 leaves the box upright; up axis 2 turns (x, y, z) into (x, z, -y). The result is
    // then centred in x and z and set on height 0.
    void placement_data()
    {
        QTest::addColumn<QVector<double>>("box"); // lo xyz, hi xyz
        QTest::addColumn<int>("sizeMode");
        QTest::addColumn<int>("upAxis");
        QTest::addColumn<QVector<double>>("expected");
        const int automatic = PImport_parm::Automatic, keep = PImport_parm::KeepOriginal;
        // The sides are 100, 20 and 10. The automatic size brings the longest to 6, a factor of
        // 0.06, which gives 6, 1.2 and 0.6: x from -3 to 3, height from 0 to 1.2, z from -0.3 to
        // 0.3.
        QTest::newRow("standard size") << QVector<double>{50, 50, 50, 150, 70, 60} << automatic << 1
                                       << QVector<double>{-3, 0, -0.3, 3, 1.2, 0.3};
        // The original size stays, so only the turn shows: depth 10 becomes the height, and height
        // 20 becomes the depth, centred as -10 to 10.
        QTest::newRow("keep original, Z up") << QVector<double>{0, 0, 0, 100, 20, 10} << keep << 2
                                             << QVector<double>{-50, 0, -10, 50, 10, 10};
        // The sides 10, 60 and 2 are scaled by 0.1. After the turn the 2 is the height, 0.2, and
        // the 60 is the depth, from -3 to 3.
        QTest::newRow("standard size, Z up") << QVector<double>{0, 0, 0, 10, 60, 2} << automatic << 2
                                             << QVector<double>{-0.5, 0, -3, 0.5, 0.2, 3};
        // One side is 0. The factor still comes from the longest side, 12, which gives 0.5, and
        // the flat side stays at height 0.
        QTest::newRow("flat geometry") << QVector<double>{0, 5, 0, 12, 5, 3} << automatic << 1
                                       << QVector<double>{-3, 0, -0.75, 3, 0, 0.75};
        // With all sides 0 there is no length to divide by. The point must simply land at the
        // origin, without a factor that is infinite or not a number.
        QTest::newRow("a point") << QVector<double>{7, 7, 7, 7, 7, 7} << automatic << 1
                                 << QVector<double>{0, 0, 0, 0, 0, 0};
    }

    void placement()
    {
        QFETCH(QVector<double>, box);
        QFETCH(int, sizeMode);
        QFETCH(int, upAxis);
        QFETCH(QVector<double>, expected);
        manager->setProgramFolder(programFolder({"orvane_geometry_stl"}));
        // The six numbers lie in one vector, the low corner first, so the high corner starts three
        // further on.
        const QString input = inputFile(QStringLiteral("part.stl"), boxScene(box.data(), box.data() + 3));
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        p.size_mode = sizeMode;
        p.up_axis = upAxis;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        // The import writes the matrix it used back into the record. The check comes before the
        // bounds, so a division by a zero side shows here by its cause.
        for (double v : p.placement.m)
            QVERIFY(std::isfinite(v));
        orvGroup *g = lastImport();
        QVERIFY(g);
        // The engine's own world bounds of the placed group.
        orv_scene_hierarchy_update_locations(fx.scene());
        // These point into the group, so they are read after the locations have been brought up to
        // date; before that the boxes could still be those from before the placement.
        const double *lo = g->bbox_min, *hi = g->bbox_max;
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(std::fabs(lo[k] - expected[k]) < 1e-4 && std::fabs(hi[k] - expected[3 + k]) < 1e-4,
                     qPrintable(QStringLiteral("axis %1: %2 .. %3").arg(k).arg(lo[k]).arg(hi[k])));
        }
    }
    // The box measures 100 by 20 by 10 and the stored scale is 0.5. With Z up the height is 10 *
    // 0.5 = 5 and the depth 20 * 0.5 = 10. With Y up the height is 10 and the depth 5, so the old
    // turn must not be carried over with the scale.
    void sameScaleAsLastImport_data()
    {
        QTest::addColumn<int>("upAxis");
        QTest::addColumn<QVector<double>>("expected");
        // The last import came with Z up at half size.
        QTest::newRow("Z up again: no extra turn") << 2 << QVector<double>{-25, 0, -5, 25, 5, 5};
        QTest::newRow("Y up now: the Z turn undone") << 1 << QVector<double>{-25, 0, -2.5, 25, 10, 2.5};
    }

    void sameScaleAsLastImport()
    {
        QFETCH(int, upAxis);
        QFETCH(QVector<double>, expected);
        manager->setProgramFolder(programFolder({"orvane_geometry_stl"}));
        // This import is there so that the scene has a last one. Its own transform does not
        // matter, as the next step replaces the stored one.
        const QByteArray first = inputFile(QStringLiteral("first.stl"), unitBox()).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = first.constData();
        QVERIFY(runImport(p));
        // Puts a known transform in the engine's settings: the turn that belongs to Z up, and half
        // size. The scale is the same on all axes, so the order of the two calls does not change
        // the result.
        orvRT_settings last{};
        last.import_transform.rotate_deg(-90, 0, 0);
        last.import_transform.scale(0.5, 0.5, 0.5);
        QVERIFY(fx.api->set_realtime_settings(&last, int(ORV_RT_SET_IMPORT_TRANSFORM), 0));

        const double lo[3] = {0, 0, 0}, hi[3] = {100, 20, 10};
        const QByteArray second = inputFile(QStringLiteral("second.stl"), boxScene(lo, hi)).toUtf8();
        PImport_parm q;
        quiet(q);
        q.path = second.constData();
        q.size_mode = PImport_parm::SameScaleAsLastImport;
        q.up_axis = upAxis;
        QVERIFY(runImport(q));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        // The import works out a size from the stored transform but must leave the chosen mode in
        // the record as it was.
        QCOMPARE(q.size_mode, int(PImport_parm::SameScaleAsLastImport));
        orvGroup *g = lastImport();
        QVERIFY(g);
        orv_scene_hierarchy_update_locations(fx.scene());
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(std::fabs(g->bbox_min[k] - expected[k]) < 1e-4 && std::fabs(g->bbox_max[k] - expected[3 + k]) < 1e-4,
                     qPrintable(QStringLiteral("axis %1: %2 .. %3").arg(k).arg(g->bbox_min[k]).arg(g->bbox_max[k])));
        }
    }

    // The width is 1000 * unitScale * sceneUnit: 1000 * 0.001 * 1 = 1 in the first row and 1000 *
    // 1 * 1000 = 1000000 in the last. A unitScale of 0 means that the file names no unit, and the
    // 1000 stays as it is.
    void addingKeepsTheSceneUnit_data()
    {
        QTest::addColumn<float>("sceneUnit");
        QTest::addColumn<float>("unitScale");
        QTest::addColumn<double>("width");
        QTest::newRow("millimetres into metres") << 1.0f << 0.001f << 1.0;
        QTest::newRow("no unit into millimetres") << 1000.0f << 0.0f << 1000.0;
        QTest::newRow("metres into millimetres") << 1000.0f << 1.0f << 1000000.0;
    }

    void addingKeepsTheSceneUnit()
    {
        QFETCH(float, sceneUnit);
        QFETCH(float, unitScale);
        QFETCH(double, width);
        manager->setProgramFolder(programFolder({"orvane_geometry_stl"}));
        orvRT_settings unit{};
        unit.item_value.f = sceneUnit;
        // Sets the unit through the quiet item and reads it back below through the plain one, so
        // the final comparison sees the value the scene really holds.
        QVERIFY(fx.api->set_realtime_settings(&unit, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE_QUIET));
        const double lo[3] = {0, 0, 0}, hi[3] = {1000, 1, 1};
        const QByteArray path = inputFile(QStringLiteral("added.stl"), boxScene(lo, hi)).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        p.add_to_scene = true;
        p.new_scene = false;
        p.unit_scale = unitScale;
        // Original size, no centring and no grounding leave the unit conversion as the one thing
        // that can change the width.
        p.size_mode = PImport_parm::KeepOriginal;
        p.center = p.snap_to_ground = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        orvGroup *g = lastImport();
        QVERIFY(g);
        orv_scene_hierarchy_update_locations(fx.scene());
        const double got = g->bbox_max[0] - g->bbox_min[0];
        // The tolerance grows with the expected width, which runs from 1 to 1000000; a fixed one
        // would be too strict at one end or too loose at the other.
        QVERIFY2(std::fabs(got - width) < 1e-6 * width, qPrintable(QString::number(got)));
        orvRT_settings after{};
        QVERIFY(fx.api->get_realtime_settings(&after, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE));
        QCOMPARE(after.item_value.f, sceneUnit);
    }

    // Converter output arrives through a pipe and is read through a window of 1 MiB: tokens of
    // 3 MB (a number, an object name, a comment) are read, a number too large is refused with
    // the line it stands on, and the engine is handed back either way.
    void longTokensInConverterOutput_data()
    {
        // Each row swaps one piece of the unit box's text for a token about three times as long as
        // the window, so the token cannot fit into it whole.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("error");   // empty: the box arrives
        const int n = 3000000;
        // Three million zeros after the point still make 0, so the box keeps its shape. In the
        // next row the zeros follow a 1 without a point, which is far beyond the range of a
        // double.
        QTest::newRow("number") << QByteArray("float[] 24 [ 0 ") << "float[] 24 [ 0." + QByteArray(n, '0') + ' ' << "";
        QTest::newRow("number out of range") << QByteArray("float[] 24 [ 0 ") << "float[] 24 [ 1" + QByteArray(n, '0') + ' '
                                             << ":6: number out of range";
        QTest::newRow("object name") << QByteArray("object \"Box\"") << "object \"" + QByteArray(n, 'B') + '"' << "";
        QTest::newRow("comment") << QByteArray("group ") << "// " + QByteArray(n, '-') + "\ngroup " << "";
    }
    void longTokensInConverterOutput()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, error);
        manager->setProgramFolder(programFolder({"orvane_geometry_obj"}));
        QByteArray text = unitBox();
        // If the wording of boxScene changed, indexOf would return -1 and no long token would take
        // its proper place. This check stops the test first.
        QVERIFY(text.contains(from));
        // Replaces the first occurrence only, so one token is long and the rest of the scene stays
        // as it was.
        text.replace(text.indexOf(from), from.size(), to);
        const QByteArray path = inputFile(QStringLiteral("long.obj"), text).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        QVERIFY(runImport(p));
        QString said;
        const bool failed = manager->errorText(said);
        if (error.isEmpty()) {
            QVERIFY2(!failed, qPrintable(said));
            orvGroup *g = lastImport();
            orvObject *box = nullptr;
            // Goes down level by level, always into the first child group, until a level holds an
            // object. Without a child group g becomes null, which ends the loop and leaves box
            // null for the check below.
            while (g && !box) {
                orvGroup *child = nullptr;
                for (orvGroup_item *i = g->items; i; i = i->next) {
                    if (orvObject *o = i->object())
                        box = o;
                    else if (!child)
                        child = i->group();
                }
                g = child;
            }
            QVERIFY(box);
            // The 36 indices make 12 triangles. A reader that lost its place after the long token
            // would not come out at this number.
            QCOMPARE(box->triangle_count(), 12);
            // Only the row with the long name has three B in a row in its replacement. The
            // beginning of the name is compared, so the test does not fix how much of it the
            // engine keeps.
            if (to.contains("BBB"))
                QVERIFY(QByteArray(box->name).startsWith("BBBBBBBB"));
        } else {
            // The dialog says nothing came; the engine's error says why, with the line.
            QVERIFY(failed);
            const QString why = QString::fromUtf8(orv_error_get(fx.scene()));
            // The message is cut to 400 characters for the test log, in case it quotes the long
            // token.
            QVERIFY2(why.contains(error), qPrintable(why.left(400)));
        }
        verifyEngineReleased();
    }

    void importedMaterialGetsAFreeName()
    {
        // The first file brings "Steel" and "Steel #1". The "Steel" of the second file finds both
        // taken and must become "Steel #2", neither overwriting nor joining an existing material.
        manager->setProgramFolder(programFolder({"orvane_geometry_stl"}));
        const QByteArray first = inputFile(QStringLiteral("first.stl"), materialScene({"Steel", "Steel #1"})).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = first.constData();
        QVERIFY(runImport(p));
        QVERIFY(orv_material_find(fx.scene(), "Steel", ORV_MATERIALS_ALL));
        QVERIFY(orv_material_find(fx.scene(), "Steel #1", ORV_MATERIALS_ALL));
        // Shows that the name is free beforehand, so finding it later proves that the second
        // import made it.
        QVERIFY(!orv_material_find(fx.scene(), "Steel #2", ORV_MATERIALS_ALL));

        const QByteArray second = inputFile(QStringLiteral("second.stl"), materialScene({"Steel"})).toUtf8();
        PImport_parm q;
        quiet(q);
        q.path = second.constData();
        q.add_to_scene = true;
        q.new_scene = false;
        QVERIFY(runImport(q));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        QVERIFY(orv_material_find(fx.scene(), "Steel #2", ORV_MATERIALS_ALL));
        QByteArray next;
        // With #2 now taken as well, the function returns the next free number, 3, and writes the
        // whole name into its last argument.
        QCOMPARE(orvImport_manager::uniqueMaterialName(fx.scene(), "Steel", next), 3);
        QCOMPARE(next, QByteArray("Steel #3"));
    }
    // The file's material names and the scene materials they became stay with the scene, so a
    // template made from it holds a rule for each material, or for each part that wears one.
    void importKeepsItsMaterialMapping()
    {
        // The mappings stay with the engine from one import to the next. They are emptied and
        // created anew here, so that the count of two below holds this file's materials alone.
        orvRT_mapping_lists &lists = fx.api->realtime_renderer()->mappings;
        lists.free_mapping_lists();
        lists.create_mapping_lists();
        manager->setProgramFolder(programFolder({"orvane_geometry_obj"}));
        const QByteArray file = inputFile(QStringLiteral("two.obj"), materialScene({"Red", "Blue"})).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = file.constData();
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));

        // Writes a rule as source>target:flag. The flag is 2 for a rule by material and 1 for a
        // rule by part, so "Red>Red:2" and "Red part>Red:1" tell the two kinds apart.
        auto rulesOf = [](const PMaterialTemplate &t) {
            QStringList out;
            for (const PMaterialTemplateRule &r : t.rules)
                out << r.src + '>' + r.dst + ':' + QString::number(r.flag);
            return out;
        };
        PMaterialTemplate byMaterial;
        QCOMPARE(byMaterial.addRulesFromScene(fx.api.get(), PMaterialTemplateRule::SourceMaterial), 2);
        // The file names Red before Blue, yet the rules are expected with Blue first: they come
        // out in order of their names and not of the file.
        QCOMPARE(rulesOf(byMaterial), QStringList({"Blue>Blue:2", "Red>Red:2"}));

        // The model still shows the scene from before the import, so it is rebuilt before the
        // parts are collected from it.
        fx.model->rebuild();
        std::set<std::pair<QString, QString>> parts;
        fx.model->applyToAll(parts);
        PMaterialTemplate byPart;
        byPart.addRulesFromScene(fx.api.get(), PMaterialTemplateRule::SourcePart, parts);
        QCOMPARE(rulesOf(byPart), QStringList({"Blue part>Blue:1", "Red part>Red:1"}));

        // Added to a scene that has a "Red" already, the file's "Red" becomes "Red #1".
        const QByteArray more = inputFile(QStringLiteral("more.obj"), materialScene({"Red"})).toUtf8();
        PImport_parm q;
        quiet(q);
        q.path = more.constData();
        q.add_to_scene = true;
        q.new_scene = false;
        QVERIFY(runImport(q));
        PMaterialTemplate again;
        again.addRulesFromScene(fx.api.get(), PMaterialTemplateRule::SourceMaterial);
        // Looks for single rules instead of the whole list. The rule for Blue must still be there,
        // which shows that an added file extends the mapping and does not replace it.
        QVERIFY2(rulesOf(again).contains("Red>Red #1:2"), qPrintable(rulesOf(again).join(' ')));
        QVERIFY(rulesOf(again).contains("Blue>Blue:2"));
    }

    // Each kind of broken file has its own sentence, and the whole text is compared, so a general
    // message would not pass.
    void sceneFileProbe_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error"); // %1 is the path
        QTest::newRow("missing") << "/nonexistent/none.bip" << "Cannot open %1";
        QTest::newRow("too short") << "probe_short.bip" << "Cannot read data from %1";
        QTest::newRow("newer version") << "probe_v7.bip"
                                       << "Unsupported BIP version in file %1. You need a newer version of Prismel.";
        QTest::newRow("not a scene") << "probe_other.bip" << "%1 is not a valid BIP file";
    }

    // A scene file that cannot be loaded says why and leaves the engine released.
    void sceneFileProbe()
    {
        // An absolute path is used as it stands, and the other names are looked up in the test
        // data folder. No program folder is set, since a .bip file is read without a converter.
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString path = file.startsWith(QLatin1Char('/')) ? file : QStringLiteral(PRISMEL_TEST_DATA "/scene/") + file;
        const QByteArray utf8 = path.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = utf8.constData();
        QVERIFY(runImport(p));
        QString text;
        QVERIFY(manager->errorText(text));
        QCOMPARE(text, error.arg(path));
        verifyEngineReleased();
    }
    // A converter-written scene file brings back how it wants to be imported: size, up axis,
    // centring and merge flags into the record, image size and gamma for the window, and
    // the current view saved under the record's camera name.
    void storedImportRecordIsRestored()
    {
        // Three different sides, so a wrong turn or a mixed-up axis cannot give the expected
        // bounds by chance.
        const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
        QByteArray text = boxScene(lo, hi);
        // The header line is put back in front of the module. The record therefore stands before
        // the geometry, where the header's place in the text is unchanged.
        text.replace("//---import:tvo:1\n",
                     "//---import:tvo:1\n"
                     "module \"orvrtopt.so\" {\n"
                     "  \"import_record\" bool true\n  \"import_merge_flag1\" bool true\n"
                     "  \"import_merge_flag2\" bool false\n  \"import_up_axis\" int 2\n"
                     "  \"import_original_size\" bool true\n  \"import_center\" bool false\n"
                     "  \"import_snap_to_ground\" bool false\n  \"import_camera\" text \"Record view\"\n"
                     "  \"import_width\" int 1920\n  \"import_height\" int 1080\n  \"import_gamma\" float 2.2\n"
                     "}\n");
        const QString input = inputFile(QStringLiteral("recorded.bip"), text);
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        // The view must not exist yet, or finding it after the import would prove nothing.
        QVERIFY(!orv_camera_get(fx.scene(), "Record view"));
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));

        // These values differ from the record's defaults (automatic size, up axis 1, centring on),
        // so they can only have come from the file.
        QCOMPARE(p.size_mode, int(PImport_parm::KeepOriginal));
        QCOMPARE(p.up_axis, 2);
        QVERIFY(!p.center);
        QVERIFY(!p.snap_to_ground);
        QVERIFY(p.merge_flag1);
        QVERIFY(!p.merge_flag2);
        // The image values and the camera name are read from the manager and not from the import
        // record, as they are meant for the window.
        QCOMPARE(manager->storedImageWidth(), 1920);
        QCOMPARE(manager->storedImageHeight(), 1080);
        QCOMPARE(manager->storedImageGamma(), 2.2f);
        QCOMPARE(manager->storedCameraName(), QByteArray("Record view"));
        QVERIFY(orv_camera_get(fx.scene(), "Record view"));
        // Z up at its own size, neither centred nor grounded: (-90, 0, 0) turns depth 3
        // into height 3 and height 2 into depth -2 … 0.
        double min[3] = {1e20, 1e20, 1e20}, max[3] = {-1e20, -1e20, -1e20};
        // The bounds start inside out, the minimum at 1e20 and the maximum at -1e20, so the first
        // point already replaces both. If the group were empty they would stay that way and fail
        // the comparison.
        orvImport_manager::boundsOf(lastImport(), orvMatrix(), min, max, true, false);
        const double wantMin[3] = {0, 0, -2}, wantMax[3] = {1, 3, 0};
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(std::abs(min[k] - wantMin[k]) < 1e-6, qPrintable(QString::number(min[k])));
            QVERIFY2(std::abs(max[k] - wantMax[k]) < 1e-6, qPrintable(QString::number(max[k])));
        }
        // The record gives no frame rate, so the scene keeps one.
        orvRT_settings rate{};
        QVERIFY(fx.api->get_realtime_settings(&rate, int(ORV_RT_SET_FRAME_RATE), 0));
        QVERIFY(rate.frame_rate > 0.0f);

        // Added to that scene, a plain scene file brings no record: the scene's own, from
        // the import before, is not taken for the new file's.
        const QString plain = inputFile(QStringLiteral("plain.bip"), unitBox());
        const QByteArray plainPath = plain.toUtf8();
        PImport_parm q;
        quiet(q);
        q.path = plainPath.constData();
        q.add_to_scene = true;
        q.new_scene = false;
        QVERIFY(runImport(q));
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        // The record of the file before must not reach this import: the second record keeps its
        // defaults, and the manager falls back to -1 and an empty name, its values for nothing
        // stored.
        QCOMPARE(q.size_mode, int(PImport_parm::Automatic));
        QCOMPARE(q.up_axis, 1);
        QVERIFY(q.center);
        QCOMPARE(manager->storedImageWidth(), -1);
        QVERIFY(manager->storedCameraName().isEmpty());
        verifyEngineReleased();
    }

    // Every row starts with flag 1 on and flag 2 off. Only the STEP row expects just that pair
    // back, so in each other row the import must have changed at least one flag.
    void mergeFlagsFollowTheFormat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("keepParts");
        QTest::addColumn<bool>("flag1");
        QTest::addColumn<bool>("flag2");
        QTest::newRow("parts kept") << "m.obj" << true << false << false;
        // The OBJ converter joins each part's pieces itself; a merge would join the parts.
        QTest::newRow("obj parts never merged") << "m.obj" << false << false << false;
        QTest::newRow("fbx merged") << "m.fbx" << false << true << true;
        QTest::newRow("alias merged") << "m.wire" << false << false << true;
        QTest::newRow("step as given") << "m.stp" << false << true << false;
    }

    void mergeFlagsFollowTheFormat()
    {
        QFETCH(QString, file);
        QFETCH(bool, keepParts);
        QFETCH(bool, flag1);
        QFETCH(bool, flag2);
        // The converters for all rows are linked at once, so the same setup serves every format
        // and the suffix alone makes the difference.
        manager->setProgramFolder(
            programFolder({"orvane_geometry", "orvane_geometry_obj", "orvane_geometry_fbx", "64bit/orvane_geometry_alias"}));
        const QByteArray path = inputFile(file, unitBox()).toUtf8();
        PImport_parm p;
        quiet(p);
        p.path = path.constData();
        p.keep_parts = keepParts;
        p.merge_flag1 = true; // what a format without its own rule keeps
        p.merge_flag2 = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        // The flags are read from the record after the import, because the import writes the
        // values it settled on back into it.
        QCOMPARE(p.merge_flag1, flag1);
        QCOMPARE(p.merge_flag2, flag2);
    }
};

// QTEST_MAIN creates the application object whose event loop the waits rely on. The generated moc
// text has to be included after it because the class with Q_OBJECT is defined in this source and
// not in a header.
QTEST_MAIN(TestImportManager)
#include "test_import_manager.moc"

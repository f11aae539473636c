// Our converter programs, each run as a separate process: the scene text they write, read
// back through the engine, and whole imports through the import manager.
#include <QtTest>

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <functional>

#include "../scenemodel/scene_fixture.h"
#include "PRenderContext.h"
#include "converter_fixtures.h"
#include "converter_run.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"

using Fixture = std::function<QString(const QString &)>;
Q_DECLARE_METATYPE(Fixture)

struct Box {
    // Two opposite corners in scene units after the import has placed the model, indexed x, y, z,
    // with y as the height. importsEndToEnd compares each of the six numbers with the bounds it
    // measures.
    double min[3], max[3];
};
// Box travels as a test data column, and Qt Test keeps column values by meta-type, so the type is
// declared to the meta-type system before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Box)

namespace {

// Turns the format name of a data row into the function that writes a sample model into a folder
// and returns its path. An unknown name gives an empty std::function, and the callers call the
// result at once, which would throw std::bad_function_call; a new format in addRows() therefore
// needs its own branch here.
Fixture fixture(const QString &name)
{
    if (name == "obj") return fixtures::cubeObj;
    if (name == "stl ascii") return fixtures::stlAscii;
    if (name == "stl binary") return fixtures::stlBinary;
    if (name == "3ds") return [](const QString &f) { return fixtures::exported(f, "3ds", "3ds"); };
    // The exporter's name and the file extension are separate arguments. FBX takes "fbxa" here
    // because the plain "fbx" exporter writes the binary form, which the converter refuses;
    // binaryFbxIsRefusedWithAdvice() relies on that difference.
    if (name == "fbx") return [](const QString &f) { return fixtures::exported(f, "fbxa", "fbx"); };
    if (name == "collada") return [](const QString &f) { return fixtures::exported(f, "collada", "dae"); };
    if (name == "step") return fixtures::stepBox;
    if (name == "iges") return fixtures::igesFace;
    return {};
}

} // namespace

// One engine fixture, one import manager and one temporary folder serve the whole run. The tests
// work at two levels: runConverter() starts a converter directly and parseSceneText() examines the
// text it wrote, while runImport() goes through the manager and the result is read from the scene
// of fx. Imports share that scene, so a test takes its own result from the last import group and
// works in a folder from freshFolder().
class TestConverters : public QObject
{
    Q_OBJECT

    SceneFixture fx;
    orvImport_manager *manager = nullptr;
    QTemporaryDir work;
    // The render context's own api pointer, kept while fx.api stands in its place and put back in
    // cleanupTestCase() before the fixture stops.
    orvRT_api *savedApi = nullptr;
    int folders = 0;

    // Makes a new folder for each call by counting up: "case 1", "case 2" and so on. Tests write
    // files of the same name, such as converted.bip, so sharing a folder would let one row find
    // another's files. The space in the name also takes the programs and the import through paths
    // with spaces.
    QString freshFolder()
    {
        const QString folder = work.filePath(QStringLiteral("case %1").arg(++folders));
        QDir().mkpath(folder);
        return folder;
    }

    // Starts an import and waits for its busy flag to drop. qWaitFor keeps the event loop running
    // meanwhile, and gives up after 120000 ms. True means that the import ended, not that it
    // succeeded: badInput() gets true here and then reads the failure from errorText(). The record
    // p and the string its path points to must stay alive until the flag drops.
    bool runImport(PImport_parm &p)
    {
        if (!manager->startImport(p))
            return false;
        return QTest::qWaitFor([&] { return !p.busy.load(); }, 120000);
    }

    // Walks the linked list of items and goes down into subgroups, adding up the triangles of the
    // objects it meets. A null group counts as 0, so a missing import shows up as a wrong count
    // instead of a crash. Items that are neither group nor object add nothing.
    static int triangleCount(orvGroup *g)
    {
        int n = 0;
        for (orvGroup_item *i = g ? g->items : nullptr; i; i = i->next) {
            if (orvGroup *c = i->group())
                n += triangleCount(c);
            else if (orvObject *o = i->object())
                n += o->triangle_count();
        }
        return n;
    }

    // The table shared by writesSceneText() and importsEndToEnd(). Each fetches the columns it
    // needs: the first looks at the material and texture columns of the text, the second at the
    // fitted bounds. A row added here runs in both, so its fixture must work for a direct
    // conversion and for a full import.
    void addRows()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("triangles");
        QTest::addColumn<QStringList>("materials");
        // Whether the written text must name red.png as a texture. It is compared in both
        // directions, so a texture that turns up in an STL, STEP or IGES row is a failure too.
        QTest::addColumn<bool>("textured");
        QTest::addColumn<QString>("red");       // the file's red material: the top of the cube or box
        // For the cube it is 4 of 12, since Red covers the Top object and also part of Body, as
        // the grouping by materials in objGrouping_data() shows. For the STEP box it is 2, one
        // rectangular side.
        QTest::addColumn<int>("redTriangles");
        QTest::addColumn<Box>("fitted");
        // The cube is 1 x 1 x 1: the 4 units of height decide its size. The box is
        // 10 x 20 x 30: height and depth both give 0.2. The face is flat: width decides.
        const Box cube{{-2, 0, -2}, {2, 4, 2}};
        // The smallest ratio between the 6 x 4 x 6 space and the model sets the scale: 6/10 = 0.6,
        // 4/20 = 0.2 and 6/30 = 0.2. At 0.2 the box becomes 2 x 4 x 6, with x and z centred on 0
        // and y starting at 0.
        const Box box{{-1, 0, -3}, {1, 4, 3}};
        // The face fills the 6 units of width and comes out 3 high, below the limit of 4. Its
        // depth is zero, so z has no ratio to give, and both z bounds stay 0.
        const Box face{{-3, 0, 0}, {3, 3, 0}};
        const QStringList redBlue{"Blue", "Red"};
        QTest::newRow("obj") << "obj" << "orvane_geometry_obj" << 12 << redBlue << true << "Red" << 4 << cube;
        // STL rows expect no named materials. The empty red name also makes writesSceneText() skip
        // the count of triangles per material.
        QTest::newRow("stl ascii") << "stl ascii"
            << "orvane_geometry_stl" << 12 << QStringList() << false << QString() << 0 << cube;
        QTest::newRow("stl binary") << "stl binary"
            << "orvane_geometry_stl" << 12 << QStringList() << false << QString() << 0 << cube;
        // The 3DS exporter numbers the names it writes.
        QTest::newRow("3ds") << "3ds"
            << "orvane_geometry_3ds" << 12 << QStringList{"Blue_2", "Red_1"} << true << "Red_1" << 4 << cube;
        QTest::newRow("fbx") << "fbx" << "orvane_geometry_fbx" << 12 << redBlue << true << "Red" << 4 << cube;
        QTest::newRow("collada") << "collada"
            << "orvane_geometry_collada" << 12 << redBlue << true << "Red" << 4 << cube;
        QTest::newRow("step") << "step"
            << "orvane_geometry" << 12 << QStringList{"Color FF0000", "Default"} << false << "Color FF0000" << 2 << box;
        QTest::newRow("iges") << "iges" << "orvane_geometry" << 2 << QStringList() << false << QString() << 0 << face;
    }

private slots:
    // The order matters. The fixture has to run before its hub can be used, the old api pointer is
    // saved before it is overwritten, and the manager is built on the hub last, when the render
    // context already points at the fixture's api.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(fx.start("tree.bip"));
        savedApi = fx.hub->renderContext->generalApi;
        fx.hub->renderContext->generalApi = fx.api.get();
        manager = new orvImport_manager(fx.hub);
        // Points the manager at the programs in the build tree, so that whole imports run the
        // converters of this build.
        manager->setProgramFolder(QStringLiteral(PRISMEL_BINARY_DIR "/bin"));
    }

    // Undoes initTestCase() backwards: the manager goes first, while the hub it was built on still
    // exists, then the render context gets its own api back, and the fixture stops last.
    void cleanupTestCase()
    {
        delete manager;
        fx.hub->renderContext->generalApi = savedApi;
        fx.stop();
    }

    void writesSceneText_data() { addRows(); }

    // The output is an import file the engine reads, the same on standard output as in a
    // file and the same on every run.
    void writesSceneText()
    {
        QFETCH(QString, format);
        QFETCH(QString, program);
        QFETCH(int, triangles);
        QFETCH(QStringList, materials);
        QFETCH(bool, textured);
        const QString input = fixture(format)(freshFolder());
        QVERIFY(!input.isEmpty());
        const QString output = QFileInfo(input).absolutePath() + QStringLiteral("/converted.bip");
        const QByteArray name = program.toLatin1();
        // The converters read this fourth argument differently. orvane_geometry takes it as the
        // mesh quality, as stepQualityRefines() shows, while orvane_geometry_obj takes it as the
        // switch between grouping by objects and by materials, as objGrouping() shows.
        const ConverterRun toFile = runConverter(name, input, output, QStringLiteral("0.200000"));
        QVERIFY2(toFile.finished && !toFile.crashed && toFile.exitCode == 0, toFile.err.constData());
        QCOMPARE(orvRT_check_scene_file(QFile::encodeName(output).constData()), 15);
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();

        // Each run reads the same input file on purpose: the scene text names the texture by its
        // full path, so a copy in another folder would give other bytes. Both outputs are compared
        // with the file byte for byte, which catches anything that changes from run to run, such
        // as a time or an unstable order.
        const ConverterRun first = runConverter(name, input, QStringLiteral("-"), QStringLiteral("0.200000"));
        const ConverterRun second = runConverter(name, input, QStringLiteral("-"), QStringLiteral("0.200000"));
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, text);
        QCOMPARE(second.out, text);

        const ParsedScene scene = parseSceneText(text);
        QVERIFY(scene.parsed);
        QVERIFY(scene.importRecord);
        QCOMPARE(scene.triangles, triangles);
        for (const QString &m : materials)
            QVERIFY2(scene.materials.contains(m), qPrintable(scene.materials.join(QLatin1Char(','))));
        QFETCH(QString, red);
        QFETCH(int, redTriangles);
        if (!red.isEmpty())
            QCOMPARE(scene.trianglesOf.value(red), redTriangles);
        // Accepts any folder before red.png, since the temporary path differs on each run. The
        // match is case-sensitive and the dot is escaped.
        static const QRegularExpression map(QStringLiteral("\"texture\" text \"[^\"]*red\\.png\""));
        QCOMPARE(map.match(QString::fromUtf8(text)).hasMatch(), textured);
    }

    // Textures named as files made on Windows name them: found in any case, through
    // backslashes and past the folders of the machine that made the model; one not found is
    // named with the material that wanted it.
    void findsTextures_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("name");  // as the model names its texture
        QTest::addColumn<QString>("where");    // where the texture is, from the model's folder; empty: nowhere
        QTest::newRow("3ds upper-case 8.3 name") << "3ds" << QByteArray("RED.PNG") << "red.png";
        QTest::newRow("obj absolute Windows path")
            << "obj" << QByteArray("C:\\Users\\maker\\Models\\Textures\\red.png") << "textures/Red.png";
        QTest::newRow("obj relative with backslashes") << "obj" << QByteArray(".\\Maps\\RED.png") << "maps/red.png";
        QTest::newRow("collada rooted above the model")
            << "collada" << QByteArray("\\..\\Shared\\Red.png") << "../shared/red.png";
        // The body of the test compares the current row's tag with this exact text to decide
        // whether to place the decoy RED.PNG. Renaming the row here alone would drop the decoy
        // without any failure. The row needs a file system that keeps red.png and RED.PNG apart,
        // because QFile::copy does not overwrite an existing file.
        QTest::newRow("exact name wins over one of another case") << "3ds" << QByteArray("red.png") << "red.png";
        QTest::newRow("not found") << "3ds" << QByteArray("MISSING.PNG") << "";
    }
    void findsTextures()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, name);
        QFETCH(QString, where);
        const QString folder = freshFolder();
        // The model sits one level below the row's folder, so that a texture at
        // "../shared/red.png" still lands inside that folder and cannot meet one from another row.
        const QString model = folder + QStringLiteral("/model");
        QVERIFY(QDir().mkpath(model));
        QString input;
        // An OBJ model names its texture in the separate cube.mtl, so the name is edited there.
        // For 3DS and Collada the name is handed to the exporter, which writes it into the model
        // itself.
        if (format == QLatin1String("obj")) {
            input = fixtures::cubeObj(model);
            QFile mtl(model + QStringLiteral("/cube.mtl"));
            QVERIFY(mtl.open(QIODevice::ReadWrite));
            const QByteArray text = mtl.readAll().replace("map_Kd red.png", "map_Kd " + name);
            // After readAll() the position is at the end of the file. resize(0) empties the file
            // and brings the position back to 0, so the new text starts at the first byte.
            QVERIFY(mtl.resize(0) && mtl.write(text) == text.size());
        } else {
            input = fixtures::exportedWithTexture(model, format == QLatin1String("3ds") ? "3ds" : "collada",
                                                  format == QLatin1String("3ds") ? "3ds" : "dae", name);
        }
        QVERIFY(!input.isEmpty());
        const QString red = model + QStringLiteral("/red.png");
        // cleanPath folds the ".." away, giving a plain path for the comparison with red and for
        // the rename. For the Collada row, "model/../shared/red.png" becomes "shared/red.png"
        // beside the model folder.
        const QString texture = where.isEmpty() ? QString() : QDir::cleanPath(model + QLatin1Char('/') + where);
        // The fixture has left red.png beside the model. It is removed when the texture must not
        // be found, moved when the row wants it elsewhere, and left alone when the row's place is
        // "red.png". The checks on remove and rename also prove that the fixture did write it.
        if (texture.isEmpty()) {
            QVERIFY(QFile::remove(red));
        } else if (texture != red) {
            QVERIFY(QDir().mkpath(QFileInfo(texture).absolutePath()));
            QVERIFY(QFile::rename(red, texture));
        }
        // A decoy of another case beside the model: the exact name is taken first.
        if (QTest::currentDataTag() == QByteArray("exact name wins over one of another case"))
            QVERIFY(QFile::copy(red, model + QStringLiteral("/RED.PNG")));

        const QString program = QStringLiteral("orvane_geometry_") + (format == QLatin1String("collada") ? QStringLiteral("collada") : format);
        const ConverterRun run = runConverter(program.toLatin1().constData(), input, QStringLiteral("-"),
                                              QStringLiteral("0"), {QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        QVERIFY(parseSceneText(run.out).parsed);
        // The captured string is made of plain characters or of a backslash with the character
        // after it, so an escaped quote does not end the match early. The scene text doubles
        // backslashes, and the replace below turns each pair back into one before the comparison.
        static const QRegularExpression map(QStringLiteral("\"texture\" text \"((?:[^\"\\\\]|\\\\.)*)\""));
        const QRegularExpressionMatch named = map.match(QString::fromUtf8(run.out));
        QVERIFY2(named.hasMatch(), run.out.left(2000).constData());
        const QString written = named.captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (!texture.isEmpty()) {
            // The path must be absolute, with links resolved and spelled as on disk: for a model
            // that names "RED.PNG" the expected ending is "red.png". canonicalFilePath() is empty
            // for a missing file, but the texture is known to exist at this point.
            QCOMPARE(written, QFileInfo(texture).canonicalFilePath());
            QVERIFY2(!run.err.contains("Texture"), run.err.constData());
        } else {
            // Left as the file names it, and named in what the import logs.
            QCOMPARE(written, QString::fromUtf8(name));
            QVERIFY2(run.err.contains("Texture \"MISSING.PNG\" of material \"Red") && run.err.contains("not found"),
                     run.err.constData());
        }
    }

    // A texture inside an FBX file is written into the folder the import names, under a name
    // of its own, and the material points at it; another file's texture of the same name gets
    // a file of its own, and importing the first file again takes the same file.
    void writesEmbeddedTextures()
    {
        const QString folder = freshFolder();
        // The test does not create this folder; it passes the path as an extra argument and the
        // converter makes it when it writes the first texture. Both FBX files use the same folder,
        // which is what makes their equal texture names collide.
        const QString textures = folder + QStringLiteral("/textures/cube.fbx");
        // Converts one file and returns the texture path that its material names, or an empty
        // string when the run fails, the text does not parse or no texture is named. QVERIFY
        // returns without a value, so it cannot stand in a lambda that returns a string; the
        // details go to qWarning and the callers check the result.
        auto convert = [&](const QString &input) {
            const ConverterRun run = runConverter("orvane_geometry_fbx", input, QStringLiteral("-"),
                                                  QStringLiteral("0.200000"), {textures});
            static const QRegularExpression map(QStringLiteral("\"texture\" text \"([^\"]*)\""));
            const QRegularExpressionMatch named = map.match(QString::fromUtf8(run.out));
            if (run.exitCode != 0 || !named.hasMatch())
                qWarning().noquote() << input << run.exitCode << run.err;
            return run.exitCode == 0 && parseSceneText(run.out).parsed && named.hasMatch() ? named.captured(1) : QString();
        };
        // Separate folders let the two models have the same texture name, and differ in the
        // embedded picture alone.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/red")));
        const QString redInput = fixtures::exportedWithTexture(folder + QStringLiteral("/red"), "fbxa", "fbx",
                                                               "C:\\maker\\paper.png", true);
        QVERIFY(!redInput.isEmpty());
        // Only the file itself holds the texture now.
        QVERIFY(QFile::remove(folder + QStringLiteral("/red/red.png")));
        const QString redTexture = convert(redInput);
        QVERIFY2(redTexture.startsWith(textures + QLatin1Char('/')), qPrintable(redTexture));
        QImage image(redTexture);
        // A picture that cannot be loaded gives a null QImage of size 0 x 0, so this line also
        // catches a file that is missing or damaged.
        QCOMPARE(image.size(), QSize(4, 4));
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));

        // The same size as the red picture, but another colour, encoded as PNG in memory. The
        // fixture embeds these bytes in place of its default picture.
        QImage blue(4, 4, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QByteArray bluePng;
        QBuffer buffer(&bluePng);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && blue.save(&buffer, "PNG"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/blue")));
        const QString blueInput = fixtures::exportedWithTexture(folder + QStringLiteral("/blue"), "fbxa", "fbx",
                                                                "C:\\maker\\paper.png", true, bluePng);
        const QString blueTexture = convert(blueInput);
        QVERIFY(!blueTexture.isEmpty() && blueTexture != redTexture);
        QCOMPARE(QImage(blueTexture).pixelColor(1, 1), QColor(Qt::blue));
        // The red file is read from disk again after the second conversion, to show that the blue
        // texture did not overwrite it.
        QCOMPARE(QImage(redTexture).pixelColor(1, 1), QColor(Qt::red));

        QCOMPARE(convert(redInput), redTexture);
        // Three conversions leave two files: the repeated one found its texture already there and
        // wrote no second copy.
        QCOMPARE(QDir(textures).entryList(QDir::Files).size(), 2);
    }

    void importsEndToEnd_data() { addRows(); }

    // Converted, streamed into the scene, merged and placed: the model fits 6 x 4 x 6,
    // centred and standing on the ground.
    void importsEndToEnd()
    {
        QFETCH(QString, format);
        QFETCH(int, triangles);
        QFETCH(QStringList, materials);
        QFETCH(Box, fitted);
        const QString input = fixture(format)(freshFolder());
        QVERIFY(!input.isEmpty());
        // p.path is a bare pointer into this array, so the array needs a name and must outlive the
        // import. A temporary from toUtf8() would be gone at the end of the assignment.
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        orvGroup *group = orv_scene_hierarchy_last_import(fx.scene());
        QVERIFY(group);
        QCOMPARE(triangleCount(group), triangles);
        // The bounds start inside out, so the first point replaces both ends. If the group held no
        // geometry, they would stay at 1e20 and -1e20 and fail the comparisons below.
        double min[3] = {1e20, 1e20, 1e20}, max[3] = {-1e20, -1e20, -1e20};
        orvImport_manager::boundsOf(group, orvMatrix(), min, max, true, false);
        for (int k = 0; k < 3; ++k) {
            const QString at = QStringLiteral("axis %1: %2 … %3").arg(k).arg(min[k]).arg(max[k]);
            QVERIFY2(std::abs(min[k] - fitted.min[k]) < 1e-3, qPrintable(at));
            QVERIFY2(std::abs(max[k] - fitted.max[k]) < 1e-3, qPrintable(at));
        }
        for (const QString &m : materials)
            QVERIFY2(orv_material_find(fx.scene(), m.toUtf8().constData(), ORV_MATERIALS_ALL), qPrintable(m));
        QVERIFY(!fx.api->is_busy());
    }

    // A converter's file opened later as a scene file brings back how it was converted.
    void convertedFileImportsAsSceneFile()
    {
        const QString input = fixtures::cubeObj(freshFolder());
        const QString converted = QFileInfo(input).absolutePath() + QStringLiteral("/converted.bip");
        const ConverterRun r = runConverter("orvane_geometry_obj", input, converted, QStringLiteral("1"),
                                            {QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray path = converted.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        // Set to a value other than the one expected afterwards. The check for 1 after the import
        // can then pass only if the import took the axis from the file's own record.
        p.up_axis = 2;
        QVERIFY(!p.merge_flag1 && !p.merge_flag2);
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        // The converter joined the pieces of each part itself: the file asks for no merge. It
        // was converted Y up.
        QVERIFY(!p.merge_flag1 && !p.merge_flag2);
        QCOMPARE(p.up_axis, 1);
        // The enumerator is cast because p.size_mode is compared as an int, and QCOMPARE wants
        // both sides of one type.
        QCOMPARE(p.size_mode, int(PImport_parm::Automatic));
        orvGroup *group = orv_scene_hierarchy_last_import(fx.scene());
        QCOMPARE(triangleCount(group), 12);
        double min[3] = {1e20, 1e20, 1e20}, max[3] = {-1e20, -1e20, -1e20};
        orvImport_manager::boundsOf(group, orvMatrix(), min, max, true, false);
        // The cube is 1 unit high and the automatic size makes it 4, standing on the ground: y
        // runs from 0 to 4, as in the direct import of the same model.
        QVERIFY(std::abs(max[1] - 4.0) < 1e-3 && std::abs(min[1]) < 1e-3);
    }

    // groups and objects run in parallel: objects[i] lists the objects inside groups[i], in the
    // order of the file. parts lists the objects that stand outside groups. In the row for
    // materials with kept parts, Body appears under both Red and Blue, because its faces are split
    // between the two.
    void objGrouping_data()
    {
        QTest::addColumn<bool>("byObjects");
        QTest::addColumn<bool>("keepParts");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QList<QStringList>>("objects");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("objects, parts kept") << true << true << QStringList{"Top", "Body"}
                                             << QList<QStringList>{{"Top"}, {"Body"}} << QStringList{};
        QTest::newRow("materials, parts kept") << false << true << QStringList{"Red", "Blue"}
                                               << QList<QStringList>{{"Top", "Body"}, {"Body"}} << QStringList{};
        // Without kept parts every "o" is one part of the model, whatever the grouping: Body's
        // two materials stay one part.
        QTest::newRow("objects, parts not kept") << true << false << QStringList{} << QList<QStringList>{}
                                                 << QStringList{"Top", "Body"};
        QTest::newRow("materials, parts not kept") << false << false << QStringList{} << QList<QStringList>{}
                                                   << QStringList{"Top", "Body"};
    }

    void objGrouping()
    {
        QFETCH(bool, byObjects);
        QFETCH(bool, keepParts);
        QFETCH(QStringList, groups);
        QFETCH(QList<QStringList>, objects);
        QFETCH(QStringList, parts);
        const QString input = fixtures::cubeObj(freshFolder());
        // The fourth argument chooses objects (1) or materials (0) for the grouping. The extra
        // arguments are the computing of normals, off here, and the keeping of parts.
        const ConverterRun r = runConverter("orvane_geometry_obj", input, QStringLiteral("-"),
                                            QLatin1String(byObjects ? "1" : "0"),
                                            {QStringLiteral("0"), QLatin1String(keepParts ? "1" : "0")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const ParsedScene scene = parseSceneText(r.out);
        QVERIFY(scene.parsed);
        QCOMPARE(scene.groups, groups);
        QCOMPARE(scene.groupObjects, objects);
        QCOMPARE(scene.fileObjects, parts);
        QCOMPARE(scene.triangles, 12);
    }

    void objGroupsNamedAfterObjects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("groups");
        // Six shared positions, used by the face lines of the rows through OBJ's indices, which
        // count from 1. The block ends with a newline, so each row can append its "o", "g" and "f"
        // lines directly.
        const QByteArray corners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 0\nv 1 0 1\n";
        // Leg1 and Leg2 both contain a group called legs. Naming by "g" lines would merge them or
        // repeat a name; the expected groups keep the two objects apart.
        QTest::newRow("o and g lines") << corners + "o Seat\ng seat\nf 1 2 3\no Leg1\ng legs\nf 1 3 4\n"
                                                    "o Leg2\ng legs\nf 2 5 6\n"
                                       << QStringList{"Seat", "Leg1", "Leg2"};
        QTest::newRow("two groups in one object") << corners + "o Chair\ng seat\nf 1 2 3\ng legs\nf 1 3 4\n"
                                                  << QStringList{"Chair"};
        // With no "o" line there is no object name to take, so the "g" names serve as group names
        // even when grouping by objects.
        QTest::newRow("g lines only") << corners + "g seat\nf 1 2 3\ng legs\nf 1 3 4\n"
                                      << QStringList{"seat", "legs"};
    }

    // Grouped by objects, the groups carry the names of the "o" lines, whatever the "g"
    // lines inside them say.
    void objGroupsNamedAfterObjects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, groups);
        const QString input = freshFolder() + QStringLiteral("/chair.obj");
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        // QFile buffers its writes. Without closing the file first, the converter, a separate
        // process, could read an empty or shortened model.
        f.close();
        for (const char *keep : {"0", "1"}) {
            const ConverterRun r = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                                {QStringLiteral("0"), QLatin1String(keep)});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            const ParsedScene scene = parseSceneText(r.out);
            QVERIFY(scene.parsed);
            // Without kept parts there are no groups, only the parts themselves.
            QCOMPARE(scene.groups, *keep == '1' ? groups : QStringList{});
            // Each face here has three corners, so the number of face lines is the number of
            // triangles: 3 for the first row, 2 for the other two. The count holds with and
            // without kept parts.
            QCOMPARE(scene.triangles, text.count("\nf ") + 0);
        }
    }

    // The cube file has no normals: they are there, of unit length, only when asked for.
    void objComputeNormals()
    {
        const QString input = fixtures::cubeObj(freshFolder());
        // The two runs differ in the first extra argument alone, the request for normals, so any
        // difference in the result comes from it.
        const ConverterRun plain = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                                {QStringLiteral("0"), QStringLiteral("1")});
        const ConverterRun computed = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                                   {QStringLiteral("1"), QStringLiteral("1")});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(computed.exitCode, 0);
        const ParsedScene without = parseSceneText(plain.out);
        const ParsedScene with = parseSceneText(computed.out);
        QVERIFY(without.parsed && with.parsed);
        QVERIFY(!without.normals);
        QVERIFY(with.normals);
        QVERIFY2(with.worstNormalError < 1e-5, qPrintable(QString::number(with.worstNormalError)));
        // The cube's faces meet at 90 degrees, beyond the crease angle: each corner keeps its
        // face's normal, and the faces stay flat.
        QVERIFY2(with.widestNormalAngle < 0.01, qPrintable(QString::number(with.widestNormalAngle)));
    }

    // A coarse sphere (facets 45 degrees apart) imported without normals is smoothed when the
    // import asks for normals: its vertex normals part from the facets.
    void objComputedNormalsSmoothWithinTheCrease()
    {
        QByteArray obj;
        // 4 bands of 45 degrees from pole to pole and 8 sectors of 45 degrees around. That gives 5
        // rows of 8 points, 40 in all, with the 8 points of each pole row falling together.
        const int rings = 4, segments = 8;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const double theta = M_PI * i / rings, phi = 2.0 * M_PI * j / segments;
                obj += QByteArray("v ") + QByteArray::number(std::sin(theta) * std::cos(phi)) + ' ' +
                       QByteArray::number(std::cos(theta)) + ' ' + QByteArray::number(std::sin(theta) * std::sin(phi)) + '\n';
            }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                // Corner numbers of one patch, counted from 1 as OBJ does. The modulo closes the
                // ring: for i = 1 and j = 7, a is 16 and b is 9, not 17, while c is 24 and d is 17
                // in the next row.
                const int a = i * segments + j + 1, b = i * segments + (j + 1) % segments + 1;
                const int c = a + segments, d = b + segments;
                obj += "f " + QByteArray::number(a) + ' ' + QByteArray::number(b) + ' ' + QByteArray::number(d) + ' ' +
                       QByteArray::number(c) + '\n';
            }
        const QString input = freshFolder() + QStringLiteral("/ball.obj");
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(obj) == obj.size());
        f.close();
        const ConverterRun r = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                            {QStringLiteral("1"), QStringLiteral("1")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const ParsedScene scene = parseSceneText(r.out);
        QVERIFY(scene.parsed && scene.normals);
        // With flat shading the angle between a vertex normal and its facet would be near 0, as in
        // objComputeNormals(). More than 10 degrees shows that the normals were averaged across
        // neighbouring facets.
        QVERIFY2(scene.widestNormalAngle > 10.0, qPrintable(QString::number(scene.widestNormalAngle)));
    }

    // The readers give every corner its own vertex: corners that agree in position, normal
    // and uv are one vertex again, and corners that differ in any of them stay apart.
    void cornersWeldIntoVertices_data()
    {
        QTest::addColumn<QByteArray>("obj");
        // The distinct corners left from the 6 of two triangles. In the "uv differ" row, corner
        // 3/3 occurs twice and becomes one vertex, while 1/1 and 1/5 share a position but not a
        // uv, so 5 remain. In the signed zero row, corners 2 and 3 are shared and the two zeros
        // are not, which gives 4.
        QTest::addColumn<int>("vertices");
        // Two triangles on one edge, positions only: 4 vertices of 6 corners.
        const QByteArray quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
        QTest::newRow("shared positions") << quad + "f 1 2 3\nf 1 3 4\n" << 4;
        // The same positions named twice in the file still weld.
        QTest::newRow("repeated positions") << quad + "v 0 0 0\nv 1 1 0\nf 1 2 3\nf 5 6 4\n" << 4;
        // One normal each side of the edge: the edge's corners stay apart.
        QTest::newRow("normals differ") << quad + "vn 0 0 1\nvn 0 0.6 0.8\nf 1//1 2//1 3//1\nf 1//2 3//2 4//2\n" << 6;
        // Seamed uv along the edge.
        QTest::newRow("uv differ") << quad + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
                                             "f 1/1 2/2 3/3\nf 1/5 3/3 4/4\n" << 5;
        // Minus zero is another bit pattern: compared bit for bit, it is another vertex.
        QTest::newRow("signed zero") << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nv -0 0 0\nf 1 2 3\nf 4 3 2\n") << 4;
    }
    void cornersWeldIntoVertices()
    {
        QFETCH(QByteArray, obj);
        QFETCH(int, vertices);
        const QString folder = freshFolder();
        const QString input = folder + QStringLiteral("/weld.obj");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(obj);
        file.close();
        // Computed normals are switched off, so corners differ solely by what the file itself
        // gives them.
        const ConverterRun run = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                              {QStringLiteral("0"), QStringLiteral("1")});
        QCOMPARE(run.exitCode, 0);
        const ParsedScene scene = parseSceneText(run.out);
        QVERIFY(scene.parsed);
        QCOMPARE(scene.triangles, 2);
        QCOMPARE(scene.vertices, vertices);
    }

    // Finer quality, more triangles, all the way from the coarsest to the finest.
    void stepQualityRefines()
    {
        const QString input = fixtures::stepCylinder(freshFolder());
        QVERIFY(!input.isEmpty());
        int previous = 0;
        // A smaller number means a finer mesh, so the list has to run downwards. Each step must
        // give strictly more triangles than the one before, and the first must give at least one,
        // since previous starts at 0.
        for (const char *q : {"1.000000", "0.500000", "0.200000", "0.050000", "0.010000", "0.001000"}) {
            const ConverterRun r = runConverter("orvane_geometry", input, QStringLiteral("-"), QLatin1String(q));
            QVERIFY2(r.exitCode == 0, r.err.constData());
            const ParsedScene scene = parseSceneText(r.out);
            QVERIFY(scene.parsed);
            QVERIFY2(scene.triangles > previous, qPrintable(QStringLiteral("quality %1: %2 after %3")
                                                                .arg(QLatin1String(q)).arg(scene.triangles).arg(previous)));
            previous = scene.triangles;
        }
    }

    // A file's camera arrives where the file puts it, looking the way it looks.
    void camerasAreWritten()
    {
        const QString input = fixtures::colladaWithCamera(freshFolder());
        QVERIFY(!input.isEmpty());
        const ConverterRun r = runConverter("orvane_geometry_collada", input, QStringLiteral("-"), QStringLiteral("0.200000"));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // An engine of its own, so that the parsed camera does not end up in the scene of fx. The
        // destructor matters because a failing QVERIFY returns from the test at once and would
        // skip an orv_exit() call at the end.
        struct Engine {
            orvEngine *e = orv_init(0);
            ~Engine() { orv_exit(e, 0); }
        } engine;
        QVERIFY(engine.e);
        orvScene *scene = orv_engine_scene(engine.e);
        orvScene_api *api = orv_scene_api_live(scene);
        QVERIFY(orv_scene_text_parse_buffer(scene, "camera.bip", r.out.constData(), std::size_t(r.out.size()), api));
        const orvCamera *shot = orv_camera_get(scene, "Shot");
        QVERIFY(shot);
        double position[3], direction[3], up[3];
        shot->get_position_direction_up(position, direction, up);
        // Rows in the order position, direction, up, matching got below. The camera stands at (0,
        // 1, 10), looks along negative x and has y as up.
        const double want[3][3] = {{0, 1, 10}, {-1, 0, 0}, {0, 1, 0}};
        const double *got[3] = {position, direction, up};
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::abs(got[v][k] - want[v][k]) < 1e-4,
                         qPrintable(QStringLiteral("vector %1: %2 %3 %4").arg(v).arg(got[v][0]).arg(got[v][1]).arg(got[v][2])));
        // The field holds half of the opening angle, so 30 stands for a view 60 degrees wide.
        QVERIFY(std::abs(shot->half_angle[0] - 30.0) < 1e-3);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("importError");
        // The first 300 bytes of a good binary STL. The format has 84 bytes of header and count,
        // then 50 for each triangle, so 216 bytes remain: 4 whole triangles and a piece of a
        // fifth, while the count still announces the full cube. If the fixture could not be read,
        // cut stays empty and badInput() stops at its check of the content.
        QByteArray cut;
        {
            QTemporaryDir d;
            QFile f(fixtures::stlBinary(d.path()));
            if (f.open(QIODevice::ReadOnly))
                cut = f.readAll().left(300);
        }
        QTest::newRow("truncated binary STL") << "cut.stl" << cut << "orvane_geometry_stl" << "Could not start importer";
        QTest::newRow("Creo part") << "part.prt" << QByteArray("#UGC:2 PART") << "orvane_geometry"
                                   << "Could not start importer";
        QTest::newRow("not an FBX") << "notes.fbx" << QByteArray("just some words\n") << "orvane_geometry_fbx"
                                    << "Could not start importer";
        // The empty program name makes badInput() skip the direct run and test the import alone.
        // The expected text breaks off in mid-sentence because it is compared with the beginning
        // of the message.
        QTest::newRow("Rhino: no converter of ours")
            << "model.3dm" << QByteArray("3D Geometry File Format") << QString()
            << "Cannot start importer (orvane_geometry_rhino) (error code -1)\nPlease reinstall Prismel or contact ";
    }

    // A file the converter cannot read ends it with 128 and the reason; the import shows
    // its error and hands the engine back.
    void badInput()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, program);
        QFETCH(QString, importError);
        QVERIFY(!content.isEmpty());
        const QString input = freshFolder() + QLatin1Char('/') + file;
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        if (!program.isEmpty()) {
            const ConverterRun r = runConverter(program.toLatin1().constData(), input, QStringLiteral("-"),
                                                QStringLiteral("0.200000"));
            QVERIFY(r.finished && !r.crashed);
            QCOMPARE(r.exitCode, 128);
            // The error must name the file. The path is compared in the encoding used for file
            // names, since standard error is captured as raw bytes.
            QVERIFY2(r.err.contains(QFile::encodeName(input)), r.err.constData());
        }
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY(manager->errorText(error));
        QVERIFY2(error.startsWith(importError), qPrintable(error));
        QVERIFY(!fx.api->is_busy());
    }

    void refusesWithAReason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("content");
        QByteArray random(4096, '\0');
        // A fixed seed gives the same bytes on each run, so a failing row can be repeated.
        QRandomGenerator noise(93);
        for (char &c : random)
            c = char(noise.bounded(256));
        const QByteArray zeros(4096, '\0');
        // Extension and converter are paired by hand because they do not map one to one: stp and
        // igs share orvane_geometry, and dxf goes to orvane_geometry_dwg. Each entry makes two
        // rows, one of zeros and one of noise.
        const struct {
            const char *extension, *program;
        } formats[] = {{"obj", "orvane_geometry_obj"}, {"stl", "orvane_geometry_stl"},
                       {"3ds", "orvane_geometry_3ds"}, {"fbx", "orvane_geometry_fbx"},
                       {"dae", "orvane_geometry_collada"}, {"dxf", "orvane_geometry_dwg"},
                       {"stp", "orvane_geometry"}, {"igs", "orvane_geometry"}};
        for (const auto &f : formats) {
            QTest::addRow("%s, zero bytes", f.extension)
                << QStringLiteral("zeros.") + QLatin1String(f.extension) << QString::fromLatin1(f.program) << zeros;
            QTest::addRow("%s, random bytes", f.extension)
                << QStringLiteral("noise.") + QLatin1String(f.extension) << QString::fromLatin1(f.program) << random;
        }
    }

    // A file that is no model of its format never converts to an empty scene in silence:
    // the converter says why, on standard error, and ends with a failure.
    void refusesWithAReason()
    {
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QByteArray, content);
        const QString input = freshFolder() + QLatin1Char('/') + file;
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        const ConverterRun r = runConverter(program.toLatin1().constData(), input, QStringLiteral("-"),
                                            QStringLiteral("0.200000"), {QStringLiteral("0"), QStringLiteral("0")});
        QVERIFY(r.finished && !r.crashed);
        QVERIFY2(r.exitCode == 128 || r.exitCode == 3, qPrintable(QString::number(r.exitCode)));
        QVERIFY2(r.err.contains(QFile::encodeName(input)), r.err.constData());
    }

    // Ear clipping a face of a million corners would take hours; it converts in time
    // proportional to its size, into all of its triangles.
    void largeFaceConverts()
    {
        const QString input = freshFolder() + QStringLiteral("/disc.obj");
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The last "f" is left without a newline; the loop supplies the corners as " 1 2 3 4 1 2
        // ..." and the newline follows them. The face has a million corners, but they keep
        // returning to the same four positions.
        f.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf");
        QByteArray corners;
        // Each corner takes two bytes, a space and a digit, so a million corners fill exactly this
        // many.
        corners.reserve(2000000);
        for (int i = 0; i < 1000000; ++i) {
            corners += ' ';
            corners += char('1' + i % 4);
        }
        f.write(corners + '\n');
        f.close();
        const ConverterRun r = runConverter("orvane_geometry_obj", input, QStringLiteral("-"), QStringLiteral("1"),
                                            {QStringLiteral("0"), QStringLiteral("1")});
        QVERIFY2(r.finished, "the converter did not finish");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const ParsedScene scene = parseSceneText(r.out);
        QVERIFY(scene.parsed);
        // Splitting a face of n corners gives n - 2 triangles, here 1000000 - 2. The exact count
        // also shows that triangles with repeated positions are kept.
        QCOMPARE(scene.triangles, 999998);
    }

    // The reader library cannot read back its own binary FBX export: such a file is refused
    // with the formats to export instead.
    void binaryFbxIsRefusedWithAdvice()
    {
        const QString input = fixtures::exported(freshFolder(), "fbx", "fbx");
        QVERIFY(!input.isEmpty());
        QFile f(input);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The marker is 18 characters long. Checking it first makes sure that the refusal below
        // concerns a binary file; an ASCII export would convert, as the fbx row of addRows() does.
        QVERIFY(f.read(18) == "Kaydara FBX Binary");
        f.close();
        const ConverterRun r = runConverter("orvane_geometry_fbx", input, QStringLiteral("-"), QStringLiteral("0.200000"));
        QVERIFY(r.finished && !r.crashed);
        QCOMPARE(r.exitCode, 128);
        QVERIFY2(r.err.contains("export the model as ASCII FBX, OBJ or Collada"), r.err.constData());
    }

    // A drawing exchange file goes through our drawing converter; a DWG drawing, which no
    // reader here knows, is refused with the way round it.
    void drawings()
    {
        const QString folder = freshFolder();
        const QString dxf = folder + QStringLiteral("/plate.dxf");
        QFile f(dxf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // DXF is a sequence of line pairs, a group code and then its value. Codes 10, 20 and 30
        // are x, y and z of the first corner, and 11 to 13 with their partners give the others.
        // The result is one 2 x 1 rectangle, which imports as 2 triangles.
        f.write("0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n2.0\n21\n0.0\n31\n0.0\n"
                "12\n2.0\n22\n1.0\n32\n0.0\n13\n0.0\n23\n1.0\n33\n0.0\n0\nENDSEC\n0\nEOF\n");
        f.close();
        const QByteArray dxfPath = dxf.toUtf8();
        PImport_parm p;
        p.path = dxfPath.constData();
        p.adjust_camera = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY2(!manager->errorText(error), qPrintable(error));
        QCOMPARE(triangleCount(orv_scene_hierarchy_last_import(fx.scene())), 2);

        const QString dwg = folder + QStringLiteral("/plan.dwg");
        QFile g(dwg);
        QVERIFY(g.open(QIODevice::WriteOnly) && g.write("AC1032\0\0\0") > 0);
        g.close();
        const QByteArray dwgPath = dwg.toUtf8();
        // The record is used for a second import, so it goes back to its defaults first. The path
        // and the camera setting come after this call, because it would reset them.
        p.setDefaults();
        p.path = dwgPath.constData();
        p.adjust_camera = false;
        QVERIFY(runImport(p));
        QVERIFY(manager->errorText(error));
        QVERIFY2(error.startsWith(QStringLiteral("Could not start importer")) && error.contains(QStringLiteral("save the drawing as DXF")),
                 qPrintable(error));
    }

    // A file without faces converts to nothing, and the import says so.
    void objWithoutFaces()
    {
        const QString input = fixtures::objWithoutFaces(freshFolder());
        const QByteArray path = input.toUtf8();
        PImport_parm p;
        p.path = path.constData();
        p.adjust_camera = false;
        QVERIFY(runImport(p));
        QString error;
        QVERIFY(manager->errorText(error));
        // The sentence is searched for inside the message and not at its start, since its leading
        // space shows that other words come before it.
        QVERIFY2(error.contains(QStringLiteral(" does not contain 3d geometry.\nYou may need to export polygonal data")),
                 qPrintable(error));
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so the moc output is included after it;
// without that its meta-object would be missing at link time.
QTEST_MAIN(TestConverters)
#include "test_converters.moc"

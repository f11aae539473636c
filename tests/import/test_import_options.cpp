// The import options record and the classification of import files by extension.
#include <QtTest>

#include <cstring>

#include "import/PImportFileType.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"

namespace {

// Joins the names of the set flags with single spaces in the order of the table below, not in the
// order classify() sets them. A row of classify_data() has to follow that order: "iges tessellated
// has_parts" passes, "iges has_parts tessellated" would not. A record with nothing set gives an
// empty text.
QString setFlags(const PImportFileType &t)
{
    struct Named
    {
        const char *name;
        // A pointer to a bool member lets one loop read the whole record. A flag without a row in
        // this table is invisible to classify(), so a new flag needs a row here too.
        bool PImportFileType::*flag;
    };
    using T = PImportFileType;
    static const Named all[] = {
        {"creo", &T::creo},           {"step", &T::step},
        {"iges", &T::iges},           {"inventor", &T::inventor},
        {"solidworks", &T::solidworks}, {"rhino", &T::rhino},
        {"sketchup", &T::sketchup},   {"collada", &T::collada},
        {"alias", &T::alias},         {"fbx", &T::fbx},
        {"jt", &T::jt},               {"pdf", &T::pdf},
        {"max3ds", &T::max3ds},       {"dwg", &T::dwg},
        {"dxf", &T::dxf},             {"obj", &T::obj},
        {"xml3d", &T::xml3d},         {"solidedge", &T::solidedge},
        {"catia", &T::catia},         {"scene", &T::scene},
        {"parasolid", &T::parasolid}, {"maya", &T::maya},
        {"stl", &T::stl},             {"alembic", &T::alembic},
        {"acis", &T::acis},           {"tessellated", &T::tessellated},
        {"has_parts", &T::has_parts}, {"importer_choice", &T::importer_choice},
        {"has_cameras", &T::has_cameras},
    };
    QStringList out;
    for (const Named &n : all) {
        if (t.*n.flag)
            out << QString::fromLatin1(n.name);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestImportOptions : public QObject
{
    Q_OBJECT
private slots:
    void defaultsLeavePlacementAndResetEverythingElse()
    {
        PImport_parm p;
        orvMatrix previous;
        // The matrix is scaled and moved so that a placement overwritten by a default one would no
        // longer equal it.
        previous.scale(2, 3, 4);
        previous.translate(1, 2, 3);
        p.placement = previous;
        static const char path[] = "x.obj";
        p.path = path;
        // From path down to busy, each member gets a value other than the one checked after
        // setDefaults(). A member that the call leaves out keeps its old value and fails its
        // check, as tessellation would with 0.9 against 0.2.
        p.tessellation = 0.9f;
        p.up_axis = 2;
        p.group_by = 1;
        p.size_mode = PImport_parm::KeepOriginal;
        p.unit_scale = 0.001f;
        p.new_scene = p.center = p.snap_to_ground = false;
        p.reuse_last_placement = p.add_to_scene = p.retain_materials = true;
        p.adjust_camera = p.adjust_environment = p.keep_parts = false;
        p.separate_by_layer = true;
        p.use_new_importer = p.obj_group_by_objects = false;
        p.accurate_tessellation = p.merge_flag1 = p.merge_flag2 = p.import_cameras = true;
        p.open_as_scene = p.live_link = p.update_geometry = p.compute_normals = true;
        p.busy = true;

        p.setDefaults();

        QVERIFY(p.placement == previous);
        QCOMPARE(p.path, nullptr);
        QCOMPARE(p.tessellation, 0.2f);
        QCOMPARE(p.up_axis, 1);
        QCOMPARE(p.group_by, 0);
        QCOMPARE(p.size_mode, int(PImport_parm::Automatic));
        QCOMPARE(p.unit_scale, 0.0f);
        QVERIFY(p.new_scene && p.center && p.snap_to_ground);
        QVERIFY(!p.reuse_last_placement && !p.add_to_scene && !p.retain_materials);
        QVERIFY(p.adjust_camera && p.adjust_environment && p.keep_parts);
        QVERIFY(!p.separate_by_layer);
        QVERIFY(p.use_new_importer && p.obj_group_by_objects);
        QVERIFY(!p.accurate_tessellation && !p.merge_flag1 && !p.merge_flag2 && !p.import_cameras);
        QVERIFY(!p.open_as_scene && !p.live_link && !p.busy && !p.update_geometry && !p.compute_normals);
    }

    void classify_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("classified");
        QTest::addColumn<QString>("flags");
        // A trailing number is passed over and the extension before it decides, whatever its case.
        // With a number, ".asm.12" is Creo alone; "model.ASM" further down has none, so it sets
        // both creo and solidedge and adds importer_choice.
        QTest::newRow("numbered Creo part") << "/m/part.PRT.3" << true << "creo tessellated";
        QTest::newRow("numbered assembly") << "a.asm.12" << true << "creo tessellated";
        // A trailing number is not enough by itself: the "txt" before it is still unknown.
        QTest::newRow("numbered text") << "part.txt.3" << false << "";
        QTest::newRow("pdf is classified") << "drawing.pdf" << true << "pdf";
        QTest::newRow("upper-case IGES") << "X.IGES" << true << "iges tessellated has_parts";
        QTest::newRow(".max reads as Maya") << "scene.max" << true << "maya tessellated";
        QTest::newRow("asm is Creo or Solid Edge") << "model.ASM" << true << "creo solidedge tessellated importer_choice";
        QTest::newRow("scene file") << "s.bip" << true << "scene has_cameras";
        // The dot in the folder name must not count; only the file name's extension does.
        QTest::newRow("obj") << "dir.v2/m.obj" << true << "obj has_parts";
        QTest::newRow("stl before nothing") << "m.stl" << true << "stl";
        QTest::newRow("CATIA product") << "car.CATProduct" << true << "catia tessellated";
        QTest::newRow("last dot decides") << "m.obj.bak" << false << "";
        QTest::newRow("no extension") << "/folder/model" << false << "";
        QTest::newRow("unknown") << "notes.docx" << false << "";
    }

    void classify()
    {
        QFETCH(QString, path);
        QFETCH(bool, classified);
        QFETCH(QString, flags);
        PImportFileType t;
        // classify() has to clear the record before it sets anything. For "drawing.pdf" a leftover
        // obj would read "pdf obj" instead of "pdf", and the unknown names expect an empty text
        // although classify() returns false for them.
        t.obj = true; // left over from an earlier file
        QCOMPARE(t.classify(path.toUtf8().constData()), classified);
        QCOMPARE(setFlags(t), flags);
    }

    void compoundFileSignature_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("compound");
        // The length is passed because the fifth byte is zero; without it QByteArray would stop
        // there and the file would hold four bytes.
        QTest::newRow("signature") << QByteArray("\xD0\xCF\x11\xE0\x00\x01", 6) << true;
        QTest::newRow("exactly the signature") << QByteArray("\xD0\xCF\x11\xE0", 4) << true;
        QTest::newRow("text") << QByteArray("ISO-10303") << false;
        // Three matching bytes are too few: a short read must give false, not a match on the part
        // that was read.
        QTest::newRow("too short") << QByteArray("\xD0\xCF\x11", 3) << false;
    }

    void compoundFileSignature()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, compound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("model.asm"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing writes out the buffered bytes; before that, isCompoundFile() could find an empty
        // file under this path.
        f.close();
        QCOMPARE(orvImport_manager::isCompoundFile(QFile::encodeName(path).constData()), compound);
    }

    void missingFileIsNoCompoundFile()
    {
        // A file that cannot be opened counts as not compound, so the caller gets false and no
        // separate error.
        QVERIFY(!orvImport_manager::isCompoundFile("/nonexistent/model.asm"));
    }

    void environmentSizeFollowsTheGeometry_data()
    {
        QTest::addColumn<double>("reach");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("ground");
        // In the first three rows the ground is half the size, as 5 to 10. The last row breaks
        // that pattern with 110 to 230, so one output cannot be computed as half of the other.
        QTest::newRow("small part") << 0.35 << 10.0 << 5.0;
        QTest::newRow("tiny part") << 0.005 << 0.1 << 0.05;
        QTest::newRow("between 1 and 10") << 5.0 << 100.0 << 50.0;
        QTest::newRow("large part") << 23.7 << 230.0 << 110.0;
    }

    void environmentSizeFollowsTheGeometry()
    {
        QFETCH(double, reach);
        QFETCH(double, size);
        QFETCH(double, ground);
        // No row expects -1, so an output that environmentSizes() leaves unset fails the
        // comparison.
        double s = -1, g = -1;
        orvImport_manager::environmentSizes(reach, s, g);
        QVERIFY2(std::fabs(s - size) < 1e-9 && std::fabs(g - ground) < 1e-9,
                 qPrintable(QStringLiteral("%1 / %2").arg(s).arg(g)));
    }
};

// Runs without a GUI application, so no display is needed. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImportOptions)
#include "test_import_options.moc"

// The windowless render of a scene whose render output is a turntable export: the program
// runs as a process of its own and leaves a finished export behind.
#include "../render/command_line_fixture.h"
#include "vr/PVRSettings.h"

#include <QRegularExpression>

class TestVRCommandLine : public CommandLineFixture
{
    Q_OBJECT

    QByteArray turntableScene(const PVRSettings &turntable, const QByteArray &extra = {})
    {
        return startupSceneWith("  \"render_width\" int 32\n  \"render_height\" int 24\n"
                                "  \"render_samples\" int 2\n  \"render_output_type\" int 0\n"
                                "  \"render_standalone\" bool true\n" + extra +
                                "  \"vr_data\" text \"" + turntable.xmlDocument().toHex() + "\"\n");
    }

private slots:
    void initTestCase() { QVERIFY(prepareHome()); }

    void gridTurntableWritesTheExport()
    {
        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = 1;
        turntable.name = "Spin";
        turntable.folder = home.filePath("exports");
        turntable.hFrames = 4;
        turntable.vFrames = 2;
        turntable.width = 32;
        turntable.height = 24;
        const QString scene = home.filePath("spin.bip");
        writeFile(scene, turntableScene(turntable));
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY2(result.code == 0, result.err.constData());

        const QString exportFolder = turntable.folder + "/Spin";
        const QByteArray page = readFile(exportFolder + "/Spin.html");
        QVERIFY(page.contains("new prismelVR("));
        QVERIFY(!page.contains("%^"));
        QStringList frames = QDir(exportFolder + "/Spin").entryList(QDir::Files, QDir::Name);
        QCOMPARE(frames, QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg", "1_0.jpg", "1_1.jpg", "1_2.jpg",
                                      "1_3.jpg"}));
        QCOMPARE(imageSize(exportFolder + "/Spin/1_3.jpg"), QSize(32, 24));
        QVERIFY(QFile::exists(exportFolder + "/Spin/files/PrismelVR.js"));
        QVERIFY(QFile::exists(exportFolder + "/instructions.html"));
        // The rendered frames were temporary.
        QCOMPARE(QDir(turntable.folder).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    }

    void animationTurntableCopiesItsFrames()
    {
        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = 6;
        turntable.name = "Anim";
        turntable.folder = home.filePath("anim exports");
        turntable.hFrames = 5;
        turntable.vFrames = 1;
        turntable.width = 32;
        turntable.height = 24;
        const QString scene = home.filePath("anim.bip");
        writeFile(scene, turntableScene(turntable, "  \"animation_begin_time\" float 0\n"
                                                   "  \"animation_end_time\" float 1\n  \"fps\" float 5\n"));
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY2(result.code == 0, result.err.constData());
        const QString frames = turntable.folder + "/Anim/Anim";
        QCOMPARE(QDir(frames).entryList({"*.jpg"}, QDir::Files, QDir::Name),
                 QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg", "0_4.jpg"}));
        const QByteArray page = readFile(turntable.folder + "/Anim/Anim.html");
        QVERIFY(page.contains("new prismelVR("));
        QCOMPARE(QDir(turntable.folder).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    }

    void unusableNameFails_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("grid") << 1;
        QTest::newRow("animation") << 6;
    }
    void unusableNameFails()
    {
        QFETCH(int, type);
        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = type;
        turntable.name = "../escape";
        turntable.folder = home.filePath("bad");
        const QString scene = home.filePath("bad.bip");
        writeFile(scene, turntableScene(turntable));
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY(result.code != 0);
        QVERIFY2(result.err.contains("turntable"), result.err.constData());
        QVERIFY(!QFileInfo::exists(home.filePath("escape")));
    }
};

QTEST_GUILESS_MAIN(TestVRCommandLine)
#include "test_vr_command_line.moc"

// The windowless render of a scene whose render output is a turntable export: the program
// runs as a process of its own and leaves a finished export behind.
#include "../render/command_line_fixture.h"
#include "ftp_test_server.h"
#include "vr/PVRSettings.h"

#include <QDirIterator>
#include <QImage>

#include <QRegularExpression>

#include <cmath>

// Runs the program with "-render" on scene files that carry turntable settings, then judges the
// exit code, the output and the files left on disk. Most tests fill a PVRSettings, turn it into
// scene text with turntableScene(), write that into the test's home folder and start the process
// through the fixture's run(). The FTP test adds an FtpTestServer in this process as the target of
// the upload, and the turning test compares frames with meanDifference(). Each test exports to a
// folder of its own under the shared home, so their results do not mix.
class TestVRCommandLine : public CommandLineFixture
{
    Q_OBJECT

    // Mean of the channels' absolute differences over 4 x 4 blocks, 0 to 1: the blocks
    // average the render noise away, a model that moved stays.
    static double meanDifference(const QImage &a, const QImage &b)
    {
        // -1 marks pictures that cannot be compared, such as a frame that did not load; it lies
        // outside the range of real results.
        if (a.isNull() || a.size() != b.size())
            return -1.0;
        const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
        double sum = 0.0;
        int blocks = 0;
        // Only whole blocks count, so a rest of up to 3 pixels at the right and bottom is left
        // out. A picture of 48 x 36 gives 12 x 9 = 108 blocks.
        for (int by = 0; by + 4 <= x.height(); by += 4)
            for (int bx = 0; bx + 4 <= x.width(); bx += 4) {
                // The differences are summed with their sign, so noise that goes both ways within
                // a block cancels out; the absolute value is taken only afterwards.
                double d[3] = {0, 0, 0};
                for (int j = by; j < by + 4; ++j)
                    for (int i = bx; i < bx + 4; ++i) {
                        const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
                        d[0] += qRed(p) - qRed(q);
                        d[1] += qGreen(p) - qGreen(q);
                        d[2] += qBlue(p) - qBlue(q);
                    }
                // Divides by 3 channels, 16 pixels and the largest value. If each pixel differs by
                // 51 in each channel, every d is 816 and the block counts 2448 / 12240 = 0.2.
                sum += (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2])) / (3 * 16 * 255.0);
                ++blocks;
            }
        return blocks ? sum / blocks : -1.0;
    }

    // The settings are XML full of quotes and line breaks; as hex digits they fit into one quoted
    // value of the scene text. Small pictures and two samples keep the renders short. Entries in
    // extra need their own indentation and line end.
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
        // Files are named row first, then column: 2 vertical steps of 4 horizontal ones give 8
        // frames. Comparing the whole list also catches frames too many.
        QCOMPARE(frames, QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg", "1_0.jpg", "1_1.jpg", "1_2.jpg",
                                      "1_3.jpg"}));
        QCOMPARE(imageSize(exportFolder + "/Spin/1_3.jpg"), QSize(32, 24));
        QVERIFY(QFile::exists(exportFolder + "/Spin/files/PrismelVR.js"));
        QVERIFY(QFile::exists(exportFolder + "/instructions.html"));
        // The rendered frames were temporary.
        QCOMPARE(QDir(turntable.folder).entryList({"_temp_PrismelVR_*"}, QDir::Dirs), QStringList());
    }

    // A scene saved with its turntable settings on holds none of the turntable's own animation:
    // the model still goes round, so the half-turn frame is another picture than the first,
    // far beyond the difference between two renders of one view.
    void turntableWithoutItsAnimationTurns()
    {
        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = 1;
        turntable.name = "Round";
        turntable.folder = home.filePath("round exports");
        turntable.hFrames = 4;
        turntable.vFrames = 1;
        turntable.width = 48;
        turntable.height = 36;
        const QString scene = home.filePath("round.bip");
        const QByteArray text = turntableScene(turntable);
        // Makes sure of the test's premise: if the scene text already held these entries, the test
        // would no longer show that the model turns without them.
        QVERIFY(!text.contains("vr_object") && !text.contains("vr_camera"));
        writeFile(scene, text);
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY2(result.code == 0, result.err.constData());
        const QString frames = turntable.folder + "/Round/Round/";
        QCOMPARE(QDir(frames).entryList({"*.jpg"}, QDir::Files, QDir::Name),
                 QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg"}));
        const double turned = meanDifference(QImage(frames + "0_0.jpg"), QImage(frames + "0_2.jpg"));
        // The same view rendered once more: what noise and compression alone make of it.
        const QString still = home.filePath("round still");
        // One frame with equal begin and end angles gives the view of frame 0_0 again, at the same
        // size and with the same other settings.
        PVRSettings once = turntable;
        once.name = "Once";
        once.folder = still;
        once.hFrames = 1;
        once.uAngleEnd = once.uAngleBegin;
        // The scene file is reused, but the first export stays for comparison because the second
        // goes to another folder.
        writeFile(scene, turntableScene(once));
        const Run again = run({"-render", scene}, {}, 300000);
        QVERIFY2(again.code == 0, again.err.constData());
        const double noise = meanDifference(QImage(frames + "0_0.jpg"), QImage(still + "/Once/Once/0_0.jpg"));
        // Both limits are needed. With noise 0.004 the turn has to exceed 0.016; with noise near 0
        // the floor of 0.01 decides, so a tiny change does not pass. A turned value of -1 from an
        // unreadable frame fails as well.
        QVERIFY2(turned > 4 * noise && turned > 0.01, qPrintable(QString("turned %1, noise %2").arg(turned).arg(noise)));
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
        // One second at 5 frames per second gives 5 frames, which matches hFrames.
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

    // With FTP settings in the scene and no confirmation asked for, the export is published
    // on the server; the process still ends with 0, and its password shows nowhere.
    void turntableIsDeployedByFtp()
    {
        // Declared before the server, so it is destroyed after it: the server's thread has ended
        // by the time the folder is removed.
        QTemporaryDir serverRoot;
        QVERIFY(serverRoot.isValid());
        FtpTestServer server(serverRoot.path());
        QVERIFY(server.start());
        // Has to be written before the run, since it is the process that reads it. It switches the
        // confirmation off and asks for the tag that is checked below.
        writeFile(home.filePath("resources/prismel4.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prismel_configuration version=\"4.0.0\">\n"
                  "<misc><ftpConfirm>false</ftpConfirm><ftpGenTag>true</ftpGenTag></misc>\n"
                  "</prismel_configuration>\n");

        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = 1;
        turntable.name = "Deployed";
        turntable.folder = home.filePath("ftp exports");
        turntable.hFrames = 3;
        turntable.vFrames = 1;
        turntable.width = 32;
        turntable.height = 24;
        turntable.ftpHost = "127.0.0.1";
        // Known only after start() has succeeded.
        turntable.ftpPort = server.port();
        turntable.ftpUsername = server.options.user;
        turntable.ftpRemoteRoot = "/";
        // A scene written before passwords went to the credential store carries it in clear.
        QByteArray document = turntable.xmlDocument();
        // The replacement below would silently do nothing if the empty attribute were written
        // differently, so its form is checked first.
        QVERIFY(document.contains("ftpPassword=\"\""));
        document.replace("ftpPassword=\"\"", "ftpPassword=\"" + server.options.password.toUtf8() + "\"");
        const QString scene = home.filePath("deployed.bip");
        // The text is put together here because turntableScene() takes the settings themselves and
        // could not carry the altered document.
        writeFile(scene, startupSceneWith("  \"render_width\" int 32\n  \"render_height\" int 24\n"
                                          "  \"render_samples\" int 2\n  \"render_output_type\" int 0\n"
                                          "  \"render_standalone\" bool true\n"
                                          "  \"vr_data\" text \"" + document.toHex() + "\"\n"));
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY2(result.code == 0, result.err.constData());

        const QString local = turntable.folder + "/Deployed";
        QVERIFY(QFileInfo::exists(local + "/Deployed.html"));
        int files = 0;
        QDirIterator walk(local, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            // Compares contents from the local side: each exported file must be on the server
            // under the same relative path, byte for byte.
            QCOMPARE(readFile(serverRoot.filePath("Deployed/" + QDir(local).relativeFilePath(path))), readFile(path));
            ++files;
        }
        // Keeps the loop from passing over an almost empty export: three frames, the page and the
        // viewer script already make 5.
        QVERIFY(files >= 5);
        // Unattended, the tag box is written out instead of shown.
        QVERIFY2(result.err.contains("<iframe src=\"http://127.0.0.1/Deployed/Deployed.html\" width=\"100%\" "
                                     "height=\"24px\""),
                 result.err.constData());
        // The upload has gone through by now, so the process did use the password. It must not
        // turn up in either output stream, in the log or in the configuration file.
        const QByteArray password = server.options.password.toUtf8();
        QVERIFY(!result.err.contains(password));
        QVERIFY(!result.out.contains(password));
        QVERIFY(!readFile(logPath()).contains(password));
        QVERIFY(!readFile(home.filePath("resources/prismel4.xml")).contains(password));
    }

    void unusableNameFails_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("grid") << 1;
        QTest::newRow("animation") << 6;
    }
    // Runs for both kinds of turntable, and each has to refuse the name.
    void unusableNameFails()
    {
        QFETCH(int, type);
        PVRSettings turntable;
        turntable.vr_enabled = true;
        turntable.vrType = type;
        // Joined to the folder "bad", this name would lead to "escape" directly under home, which
        // is the path checked at the end.
        turntable.name = "../escape";
        turntable.folder = home.filePath("bad");
        const QString scene = home.filePath("bad.bip");
        writeFile(scene, turntableScene(turntable));
        const Run result = run({"-render", scene}, {}, 300000);
        QVERIFY(result.code != 0);
        // A non-zero code could have other causes; the message ties the failure to the turntable.
        QVERIFY2(result.err.contains("turntable"), result.err.constData());
        QVERIFY(!QFileInfo::exists(home.filePath("escape")));
    }
};

QTEST_GUILESS_MAIN(TestVRCommandLine)
#include "test_vr_command_line.moc"

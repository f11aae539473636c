// Turntable export: the render jobs and their folders, the written web export (frames by row
// and column, page parameters, viewer files), the animation turntable and the iBooks bundle.
#include "PModalDialogs.h"
#include "engine/orvRT_render_job.h"
#include "vr/PVRHtmlSettings.h"
#include "vr/PVRIBooksWidget.h"
#include "vr/PVRSettings.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {
// Frame n of a rendered turntable: a flat grey of level 5 n, so that each one can be told apart.
QColor frameColour(int n)
{
    return QColor(5 * n % 256, 5 * n % 256, 5 * n % 256);
}
void writeFrames(const QString &folder, int count, const char *extension = "jpg")
{
    QDir().mkpath(folder);
    for (int n = 0; n < count; ++n) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(frameColour(n));
        QVERIFY(image.save(QStringLiteral("%1/%2.%3").arg(folder).arg(n).arg(extension), nullptr, 100));
    }
}
// The level of a written frame (JPEG keeps a flat grey within a few levels).
int greyOf(const QString &file)
{
    const QImage image(file);
    return image.isNull() ? -1 : qGray(image.pixel(4, 4));
}
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The 23 arguments of the viewer call in a written page.
QStringList viewerArguments(const QByteArray &page)
{
    const QRegularExpression call(QStringLiteral("new prismelVR\\((.*?)\\);"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = call.match(QString::fromUtf8(page));
    if (!m.hasMatch())
        return {};
    QStringList args = m.captured(1).split(QLatin1Char(','));
    for (QString &a : args)
        a = a.trimmed();
    return args;
}
enum Argument { NameOfDiv = 0, FolderName = 1, Colour = 4, UWrap = 7, VWrap = 8, USens = 9, VSens = 10,
                UStart = 11, VStart = 12, MinZoom = 13, MaxZoom = 14, Damping = 15, Extension = 19,
                LoadingIcon = 21 };
} // namespace

class TestVRExport : public QObject
{
    Q_OBJECT
    QTemporaryDir work;

    PVRSettings turntable(const QString &name = QStringLiteral("Car")) const
    {
        PVRSettings s;
        s.name = name;
        s.folder = work.path() + QStringLiteral("/out");
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        PModalDialogs::setUnattended(true); // no browser, no questions
    }
    void cleanup()
    {
        PModalDialogs::setScript({});
        PModalDialogs::setUnattended(true);
    }

    // ---- render jobs

    void fillRenderJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("18 x 9") << "Car" << 800 << true;
        QTest::newRow("width 0") << "Car" << 0 << false;
        QTest::newRow("empty name") << "" << 800 << false;
        QTest::newRow("parent folder") << "../x" << 800 << false;
        QTest::newRow("slash") << "a/b" << 800 << false;
        QTest::newRow("backslash") << "a\\b" << 800 << false;
        QTest::newRow("dot first") << ".." << 800 << false;
    }
    void fillRenderJob()
    {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(bool, accepted);
        PVRSettings s = turntable(name);
        s.width = width;
        orvRT_render_job job;
        job.output_file = "still.jpg";
        job.frame_count = 3;
        if (!accepted && !name.isEmpty() && width > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be used as a file name"));
        QCOMPARE(s.fillRenderJob(job, QString::fromUtf8("/tmp/\xc3\xa9/_temp_PrismelVR_0")), accepted);
        if (!accepted) {
            QCOMPARE(job.frame_count, 3); // unchanged
            QCOMPARE(job.output_file, std::string("still.jpg"));
            return;
        }
        QCOMPARE(job.frame_count, 162);
        QCOMPARE(job.first_frame, 0);
        QCOMPARE(job.last_frame, 161);
        QCOMPARE(job.output_folder, std::string("/tmp/\xc3\xa9/_temp_PrismelVR_0"));
        QVERIFY(job.output_file.empty() && job.job_file.empty());
        QCOMPARE(job.width, 800);
        QCOMPARE(job.height, 450);
        QVERIFY(job.animation && job.save_frames && !job.create_video);
        QCOMPARE(job.frame_pattern, std::string("%d.jpg"));
    }

    void jobForTheQueueKeepsItsFiles()
    {
        const PVRSettings s = turntable();
        orvRT_render_job job;
        job.image_format = Png;
        job.output_file = "x.png";
        QVERIFY(s.fillRenderJob(job));
        QVERIFY(job.output_folder.empty());
        QCOMPARE(job.output_file, std::string("x.png"));
        QCOMPARE(job.frame_pattern, std::string("%d.png"));
    }

    void animationJob()
    {
        PVRSettings s = turntable();
        s.imageExtension = "png";
        orvRT_render_job job;
        job.start_time = 1.0f;
        job.end_time = 5.0f;
        job.fps = 25.0f;
        job.image_format = Png;
        QVERIFY(s.fillAnimationRenderJob(job));
        QCOMPARE(job.frame_count, 100);
        QCOMPARE(s.imageExtension, "jpg");
        QCOMPARE(job.image_format, int(Jpeg));
        QVERIFY(job.create_video && !job.save_frames && job.animation);
        QCOMPARE(job.frame_pattern, std::string("%d.jpg"));
        const QString frames = QString::fromLatin1(job.output_folder.c_str());
        QVERIFY(QFileInfo(frames).isDir());
        QVERIFY(frames != QDir::tempPath() + "/frames"); // a private folder, not a shared name
    }

    void tempFolderTakesTheNextFreeNumber()
    {
        PVRSettings s = turntable();
        s.folder = work.path() + "/temps";
        QDir().mkpath(s.folder + "/_temp_PrismelVR_0");
        QDir().mkpath(s.folder + "/_temp_PrismelVR_1");
        QString path;
        QVERIFY(s.makeTempFolder(&path));
        QCOMPARE(path, s.folder + "/_temp_PrismelVR_2");
        QVERIFY(QFileInfo(path).isDir());
        for (int n = 3; n < 100; ++n)
            QDir().mkpath(s.folder + QString("/_temp_PrismelVR_%1").arg(n));
        path.clear();
        QVERIFY(!s.makeTempFolder(&path));
        QVERIFY(path.isEmpty());
    }

    void removeWebOutput()
    {
        PVRSettings s = turntable("Old");
        s.folder = work.path() + "/remove";
        const QString exportFolder = s.folder + "/Old";
        // A missing export changes nothing.
        QDir().mkpath(s.folder);
        QFile(s.folder + "/keep.txt").open(QIODevice::WriteOnly);
        s.removeWebOutput();
        QVERIFY(QFile::exists(s.folder + "/keep.txt"));

        QDir().mkpath(exportFolder + "/Old/files");
        for (const char *f : {"/Old.html", "/instructions.html", "/Old/0_0.jpg", "/Old/files/PrismelVR.js"})
            QFile(exportFolder + QLatin1String(f)).open(QIODevice::WriteOnly);
        s.removeWebOutput();
        QVERIFY(!QFile::exists(exportFolder + "/Old.html"));
        QVERIFY(!QFileInfo::exists(exportFolder + "/Old"));
        QVERIFY(QFile::exists(exportFolder + "/instructions.html"));

        // A name from the scene that leaves the folder is refused: nothing above is deleted.
        QDir().mkpath(work.path() + "/victim");
        QFile(work.path() + "/victim/data.txt").open(QIODevice::WriteOnly);
        QFile(s.folder + "/victim.html").open(QIODevice::WriteOnly);
        s.name = "../victim";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be used as a file name"));
        s.removeWebOutput();
        QVERIFY(QFile::exists(work.path() + "/victim/data.txt"));
    }

    // ---- the web export

    void writeWebOutput()
    {
        PVRSettings s = turntable();
        const QString frames = work.path() + "/frames18x9";
        writeFrames(frames, 162);
        s.backgroundColor[0] = 0.0f; // blue, green, red
        s.backgroundColor[1] = 0.5f;
        s.backgroundColor[2] = 1.0f;
        s.zoomOutEnabled = true;
        s.zoomIn = 500; // not enabled: no zoom in
        bool widget = true;
        s.writeWebOutput(frames, false, 30.0f, 0.0f, &widget, false, false);
        QVERIFY(!widget);

        const QString exportFolder = s.folder + "/Car";
        QCOMPARE(greyOf(exportFolder + "/Car/2_1.jpg"), greyOf(frames + "/37.jpg"));
        QCOMPARE(greyOf(exportFolder + "/Car/0_0.jpg"), greyOf(frames + "/0.jpg"));
        QCOMPARE(greyOf(exportFolder + "/Car/8_17.jpg"), greyOf(frames + "/161.jpg"));
        QCOMPARE(QDir(exportFolder + "/Car").entryList(QDir::Files).size(), 162);

        const QByteArray page = readAll(exportFolder + "/Car.html");
        QVERIFY(!page.isEmpty());
        QVERIFY(!page.contains("%^"));
        QVERIFY(page.contains("Car/files/PrismelVR.js"));
        QVERIFY(page.contains("id=\"PrismelVR\""));
        const QStringList args = viewerArguments(page);
        QCOMPARE(args.size(), 23);
        QCOMPARE(args[Colour], "\"#FF7F00\"");
        QCOMPARE(args[UWrap], "true");
        QCOMPARE(args[VWrap], "false");
        QCOMPARE(args[USens], "-0.050000");
        QCOMPARE(args[VSens], "0.050000");
        QCOMPARE(args[Damping], "0.960000");
        QCOMPARE(args[UStart], "9");
        QCOMPARE(args[VStart], "5"); // 90 / 20 = 4.5 rounds up
        QCOMPARE(args[MinZoom], "0.200000");
        QCOMPARE(args[MaxZoom], "1.000000");
        QCOMPARE(args[Extension], "\"jpg\"");
        QCOMPARE(args[LoadingIcon], "\"\"");

        for (const char *file : {"PrismelVR.js", "GoFixedSizeIcon.png", "GoFullScreenIcon.png", "play_arrow.png",
                                 "pr_logo.png"})
            QVERIFY2(QFileInfo(exportFolder + "/Car/files/" + file).size() > 0, file);
        QVERIFY(!QImage(exportFolder + "/Car/files/pr_logo.png").isNull());
        const QByteArray instructions = readAll(exportFolder + "/instructions.html");
        QVERIFY(instructions.contains("src=\"Car.html\" width=\"800\" height=\"450\""));
        QVERIFY(!instructions.contains("%^"));
    }

    void startView_data()
    {
        QTest::addColumn<int>("hFrames");
        QTest::addColumn<float>("uBegin");
        QTest::addColumn<float>("uEnd");
        QTest::addColumn<float>("azimuth");
        QTest::addColumn<float>("inclination");
        QTest::addColumn<bool>("last");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("azimuth 30") << 18 << -180.0f << 180.0f << 30.0f << 0.0f << false << 9 << 5;
        QTest::newRow("one column") << 1 << -180.0f << 180.0f << 77.0f << -90.0f << false << 0 << 0;
        QTest::newRow("start at the last") << 18 << -180.0f << 180.0f << 30.0f << 0.0f << true << 17 << 8;
        // Outside the range the computed index would name no frame.
        QTest::newRow("below the range") << 18 << 100.0f << 460.0f << 300.0f << 0.0f << false << 0 << 5;
        QTest::newRow("above the range") << 18 << -180.0f << 180.0f << -400.0f << 500.0f << false << 17 << 8;
    }
    void startView()
    {
        QFETCH(int, hFrames);
        QFETCH(float, uBegin);
        QFETCH(float, uEnd);
        QFETCH(float, azimuth);
        QFETCH(float, inclination);
        QFETCH(bool, last);
        QFETCH(int, column);
        QFETCH(int, row);
        PVRSettings s = turntable("View");
        s.folder = work.path() + "/views/" + QTest::currentDataTag();
        s.hFrames = hFrames;
        s.uAngleBegin = uBegin;
        s.uAngleEnd = uEnd;
        s.writeWebOutput(work.path() + "/no frames", false, azimuth, inclination, nullptr, last, last);
        const QStringList args = viewerArguments(readAll(s.folder + "/View/View.html"));
        QCOMPARE(args.size(), 23);
        QCOMPARE(args[UStart].toInt(), column);
        QCOMPARE(args[VStart].toInt(), row);
        QCOMPARE(args[UWrap], qFuzzyCompare(uEnd - uBegin, 360.0f) ? "true" : "false");
    }

    void animationTurntableWrapsByItsLoop()
    {
        PVRSettings s = turntable("Loop");
        s.vrType = 6;
        s.animLoop = false;
        s.vAngleBegin = 0.0f;
        s.vAngleEnd = 360.0f;
        s.writeWebOutput(work.path() + "/no frames", false, 0.0f, 0.0f, nullptr, false, false);
        const QStringList args = viewerArguments(readAll(s.folder + "/Loop/Loop.html"));
        QCOMPARE(args.size(), 23);
        QCOMPARE(args[UWrap], "false");
        QCOMPARE(args[VWrap], "true");
    }

    void frameQuality_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("savedWith");
        QTest::newRow("jpeg 80") << "jpg" << 80 << 80;
        QTest::newRow("jpeg 30") << "jpg" << 30 << 30;
        QTest::newRow("png 80") << "png" << 80 << 79;
        QTest::newRow("png 0") << "png" << 0 << 0;
    }
    void frameQuality()
    {
        QFETCH(QString, extension);
        QFETCH(int, quality);
        QFETCH(int, savedWith);
        const QString frames = work.path() + "/quality/" + QTest::currentDataTag();
        QDir().mkpath(frames);
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
        QVERIFY(image.save(frames + "/0." + extension, nullptr, 100));
        PVRHtmlSettings page;
        page.framesFolder = frames;
        page.outputFolder = frames + "/out";
        page.pageName = page.folderName = "Q";
        page.imageExtension = extension;
        page.uCount = 4;
        page.setQuality(quality);
        page.writePage();
        // The published frame is the frame encoded once at the expected quality.
        QImage decoded(frames + "/0." + extension);
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        decoded.save(&buffer, extension.toLatin1().constData(), savedWith);
        QCOMPARE(readAll(frames + "/out/Q/Q/0_0." + extension), expected);
    }

    void hostileDivNameStaysInItsString()
    {
        PVRSettings s = turntable("Hostile");
        s.name_of_div = QStringLiteral("a\"b</script><script>alert(1)</script>");
        s.loadingIcon = work.path() + "/x\"y.png";
        s.writeWebOutput(work.path() + "/no frames", false, 0.0f, 0.0f, nullptr, false, false);
        const QByteArray page = readAll(s.folder + "/Hostile/Hostile.html");
        // Two script elements, both closed once: the name opens or closes none.
        QCOMPARE(page.count("<script"), 2);
        QCOMPARE(page.count("</script>"), 2);
        const QStringList args = viewerArguments(page);
        QCOMPARE(args.size(), 23);
        QVERIFY(args[NameOfDiv].startsWith('"') && args[NameOfDiv].endsWith('"'));
        QCOMPARE(args[NameOfDiv].count('"'), 2);
        QCOMPARE(args[LoadingIcon].count('"'), 2);
        QVERIFY(page.contains("id=\"a&quot;b&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""));
    }

    void loadingIconIsPublishedOnlyAsAPicture()
    {
        PVRSettings s = turntable("Icon");
        const QString icons = work.path() + "/icons";
        QDir().mkpath(icons);
        QImage logo(16, 16, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        QVERIFY(logo.save(icons + "/logo.png"));
        s.loadingIcon = icons + "/logo.png";
        s.writeWebOutput(work.path() + "/no frames", false, 0.0f, 0.0f, nullptr, false, false);
        QCOMPARE(QImage(s.folder + "/Icon/Icon/files/logo.png").pixelColor(3, 3), QColor(Qt::red));
        QCOMPARE(viewerArguments(readAll(s.folder + "/Icon/Icon.html"))[LoadingIcon], "\"logo.png\"");

        // A scene naming any other file as its icon does not publish that file.
        QFile secret(icons + "/id_rsa.png");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("-----BEGIN PRIVATE KEY-----\n");
        secret.close();
        s.name = "Secret";
        s.loadingIcon = secret.fileName();
        s.writeWebOutput(work.path() + "/no frames", false, 0.0f, 0.0f, nullptr, false, false);
        QVERIFY(!QFile::exists(s.folder + "/Secret/Secret/files/id_rsa.png"));
        // A missing icon: its name in the page, no file.
        s.name = "Missing";
        s.loadingIcon = "/nowhere/gone.png";
        s.writeWebOutput(work.path() + "/no frames", false, 0.0f, 0.0f, nullptr, false, false);
        QVERIFY(!QFile::exists(s.folder + "/Missing/Missing/files/gone.png"));
        QCOMPARE(viewerArguments(readAll(s.folder + "/Missing/Missing.html"))[LoadingIcon], "\"gone.png\"");
    }

    void withoutTemplateOnlyFrames()
    {
        const QString frames = work.path() + "/notemplate";
        writeFrames(frames, 2);
        PVRHtmlSettings page;
        page.framesFolder = frames;
        page.outputFolder = frames + "/out";
        page.pageName = page.folderName = "T";
        page.imageExtension = "jpg";
        page.uCount = 2;
        page.templatePath = ":/no/such/template.html";
        page.writePage();
        QVERIFY(QFile::exists(frames + "/out/T/T/0_1.jpg"));
        QVERIFY(!QFile::exists(frames + "/out/T/T.html"));
        QVERIFY(!QFileInfo::exists(frames + "/out/T/T/files"));
        QVERIFY(!QFile::exists(frames + "/out/T/instructions.html"));
    }

    // ---- animation turntable

    void copyFrames()
    {
        PVRSettings s = turntable("Anim");
        s.hFrames = 36;
        s.vFrames = 1;
        s.vrType = 6;
        const QString frames = work.path() + "/anim frames";
        writeFrames(frames, 36);
        bool widget = true;
        QVERIFY(s.copyFrames(frames, &widget));
        QVERIFY(!widget);
        const QString out = s.folder + "/Anim/Anim";
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 36);
        QVERIFY(qAbs(greyOf(out + "/0_35.jpg") - qGray(frameColour(0).rgb())) <= 3);
        QVERIFY(qAbs(greyOf(out + "/0_0.jpg") - qGray(frameColour(35).rgb())) <= 3);
        QVERIFY(qAbs(greyOf(out + "/0_20.jpg") - qGray(frameColour(15).rgb())) <= 3);
        const QStringList args = viewerArguments(readAll(s.folder + "/Anim/Anim.html"));
        QCOMPARE(args.size(), 23);
        QCOMPARE(args[UStart], "35");
        QCOMPARE(args[VStart], "0");
        QVERIFY(!QFileInfo::exists(frames)); // the animation's frames are gone
    }

    // A work area later in the animation: its frames are numbered from its first frame.
    void copyFramesOfAWorkArea()
    {
        PVRSettings s = turntable("Late");
        s.hFrames = 3;
        s.vFrames = 1;
        s.vrType = 6;
        const QString frames = work.path() + "/late frames";
        QDir().mkpath(frames);
        for (int n = 30; n < 33; ++n) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(frameColour(n - 30));
            QVERIFY(image.save(QStringLiteral("%1/%2.jpg").arg(frames).arg(n), nullptr, 100));
        }
        QVERIFY(s.copyFrames(frames, nullptr));
        const QString out = s.folder + "/Late/Late";
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg"}));
        QVERIFY(qAbs(greyOf(out + "/0_2.jpg") - qGray(frameColour(0).rgb())) <= 3);
        QVERIFY(qAbs(greyOf(out + "/0_0.jpg") - qGray(frameColour(2).rgb())) <= 3);
    }

    // An export that cannot be written leaves the rendered frames where they are.
    void copyFramesKeepsTheFramesWhenTheExportFails()
    {
        PVRSettings s = turntable("Stuck");
        s.hFrames = 4;
        s.vFrames = 1;
        s.vrType = 6;
        QVERIFY(QDir().mkpath(s.folder));
        QFile blocker(s.folder + "/Stuck");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString frames = work.path() + "/kept frames";
        writeFrames(frames, 4);
        QVERIFY(!s.copyFrames(frames, nullptr));
        QCOMPARE(QDir(frames).entryList(QDir::Files).size(), 4);
        QFile::remove(s.folder + "/Stuck");
    }

    // ---- iBooks bundle

    void bundleIdentifier_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("blanks and digits") << "My  Car 2014" << "My-Car-";
        QTest::newRow("single pass") << "A - B" << "A--B";
        QTest::newRow("digits only") << "2014" << "PrismelVRIBookWidget";
        QTest::newRow("accents dropped") << QString::fromUtf8("Caf\xc3\xa9 Noir") << "Caf-Noir";
    }
    void bundleIdentifier()
    {
        QFETCH(QString, name);
        QFETCH(QString, identifier);
        QCOMPARE(PVRIBooksWidgetWriter::cleanIdentifier(name), identifier);
    }

    void bundle()
    {
        PVRSettings s = turntable(QStringLiteral("A & B <2>"));
        s.folder = work.path() + "/bundle";
        s.imageExtension = "png";
        s.iBooksWidget = true;
        s.viewport_width = 640;
        const QString frames = work.path() + "/bundle frames";
        writeFrames(frames, 4, "png");
        bool widget = false;
        s.writeWebOutput(frames, false, 0.0f, 0.0f, &widget, false, false);
        QVERIFY(widget);
        const QString bundle = s.folder + "/A & B <2>.wdgt";
        // PNG frames: the preview is the first frame found, byte for byte.
        const QString first = PVRIBooksWidgetWriter(s).findFirstImage(s.folder + "/A & B <2>");
        QVERIFY(!first.isEmpty());
        QCOMPARE(readAll(bundle + "/Default.png"), readAll(first));
        QVERIFY(QFile::exists(bundle + "/A & B <2>.html"));
        QVERIFY(QFile::exists(bundle + "/A & B <2>/files/PrismelVR.js"));

        // The property list stays well-formed with the user's name in it.
        QXmlStreamReader plist(readAll(bundle + "/Info.plist"));
        QStringList strings;
        while (!plist.atEnd())
            if (plist.readNext() == QXmlStreamReader::StartElement &&
                (plist.name() == QLatin1String("string") || plist.name() == QLatin1String("integer")))
                strings << plist.readElementText();
        QVERIFY2(!plist.hasError(), qPrintable(plist.errorString()));
        QCOMPARE(strings.value(1), "A & B <2>");
        QVERIFY(strings.value(2).endsWith(".A--B-"));
        QCOMPARE(strings.value(5), "1.0");
        QCOMPARE(strings.value(6), "A & B <2>.html");
        QCOMPARE(strings.value(7), "450");
        QCOMPARE(strings.value(8), "640");

        // Asked to replace it, the user says No: the old bundle stays as it was.
        QFile marker(bundle + "/mine.txt");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        PModalDialogs::setUnattended(false);
        QString asked;
        PModalDialogs::setScript([&asked](const PModalDialogs::Request &r) {
            asked = r.title;
            PModalDialogs::Answer a;
            a.button = QMessageBox::No;
            return a;
        });
        QVERIFY(!PVRIBooksWidgetWriter(s).write());
        QCOMPARE(asked, "Replace iBooks Widget");
        QVERIFY(QFile::exists(bundle + "/mine.txt"));
        // Yes replaces it.
        PModalDialogs::setScript([](const PModalDialogs::Request &) {
            PModalDialogs::Answer a;
            a.button = QMessageBox::Yes;
            return a;
        });
        QVERIFY(PVRIBooksWidgetWriter(s).write());
        QVERIFY(!QFile::exists(bundle + "/mine.txt"));
    }

    void bundleWithoutExport()
    {
        PVRSettings s = turntable("Nothing");
        s.folder = work.path() + "/empty";
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Input is not present at"));
        QVERIFY(!PVRIBooksWidgetWriter(s).write());
        QVERIFY(!QFileInfo::exists(s.folder + "/Nothing.wdgt"));
    }

    void noticeDialog()
    {
        PVRSettings s = turntable();
        PVRIBooksWidgetDialog dialog(s);
        QCOMPARE(dialog.windowTitle(), "iBooks Widget Usage");
        const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.front()->text().startsWith("The iBooks widget has been created. Find it here:\n" +
                                                  s.folder + "/Car.wdgt\n\nTo use it, open iBooks Author"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Kept beside the test program for a look.
        QVERIFY(dialog.grab().save(QCoreApplication::applicationDirPath() + "/vr-ibooks-notice.png"));
        auto *box = dialog.findChild<QCheckBox *>("dontShow");
        QVERIFY(box);
        box->setChecked(true);
        QVERIFY(!s.iBooksShowDialog);
        box->setChecked(false);
        QVERIFY(s.iBooksShowDialog);
    }
};

QTEST_MAIN(TestVRExport)
#include "test_vr_export.moc"

// The render dialog without an engine: numbered output names, extensions and job-file names,
// the job prepared at creation, validation with its questions answered by a script, the
// action button's text, closing while rendering, and an environment plug-in told to stop
// editing before a render.
#include "../core/user_folders.h"
#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "preferences/PDarkListWidget.h"
#include "render/PRenderDialog.h"
#include "render/PRenderImageWidget.h"
#include "render/PRenderMainTab.h"
#include "timeline/PTimelineContext.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// Each test function, and each data row, runs between its own init() and cleanup(). The dialog is
// made by the tests and not by init(), because creating it already takes an output number and
// fills the job from the hub's state, which some tests change first. Message boxes never open: the
// script set in init() records them in asked and replies from answers.
class TestRenderDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void numberedName_data();
    void numberedName();
    void numberedOutputNameAdvancesTheCounter();
    void formatExtension_data();
    void formatExtension();
    void jobFileNamesNeverCollide_data();
    void jobFileNamesNeverCollide();
    void preparesTheJob();
    void existingOutputAsks_data();
    void existingOutputAsks();
    void outputFolderThatIsAFile();
    void threadsFollowTheRenderMode_data();
    void threadsFollowTheRenderMode();
    void environmentPluginStopsEditing();
    void buttonTextFollowsTheRenderMode_data();
    void buttonTextFollowsTheRenderMode();
    void closingWhileRenderingIsIgnored();
    void failedRenderKeepsTheName();
    void failedHandOffKeepsTheOldImage();
    void resetNameReachesTheNextRender();
    void animationWithoutAnimationsStaysOnStill();
    void geometryIsKept();
    void darkListPaintsADarkerWindowColour();

private:
    std::unique_ptr<PRenderDialog> makeDialog();
    // Read from the hub at each call and not kept, since the hub is a new one for each test. The
    // tests use it after makeDialog(), when the job has been prepared.
    orvRT_render_job *job() const { return hub->renderContext->renderJob; }
    QString nameEditText() const
    {
        return dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->text();
    }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    std::unique_ptr<PRenderDialog> dialog;
    // Requests in the order they came. Its size also proves that no further question was asked.
    QList<PModalDialogs::Request> asked;
    // Replies still to be given, used from the front. Once it is empty each question gets its own
    // default button, so a test has to queue a reply only where the default is not wanted.
    QList<QMessageBox::StandardButton> answers;
};

void TestRenderDialog::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    // A stand-in that holds no lock: a failed render still takes and releases one.
    const QString bin = home->filePath("bin");
    QDir().mkpath(bin);
    QFile standIn(bin + "/systemd-inhibit");
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    // The script reads its input until that is closed and then ends, so it lives as long as the
    // process that started it keeps the pipe open.
    standIn.write("#!/bin/sh\ncat > /dev/null\n");
    standIn.close();
    standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

    hub = PContext::instance();
    hub->configuration->screenshot = home->filePath("renderings");
    hub->configuration->scene = home->filePath("scenes");
    // The dialog adds one when it is created, which is why the names below start at "bottle.3".
    hub->configuration->screenshot_number = 2;
    hub->configuration->cores_to_use = 3;
    hub->fileName = home->filePath("scenes/bottle.bip");
    asked.clear();
    answers.clear();
    // Has to be in place before a dialog exists, as an unanswered modal box would block the test.
    // The function captures this and is therefore removed again in cleanup().
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        return answer;
    });
}

// The dialog goes first because it uses the hub and the script; the hub goes before the temporary
// folder that its paths point into.
void TestRenderDialog::cleanup()
{
    dialog.reset();
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

// Shows the dialog without waiting for the window system. Tests that depend on a window really
// being on the screen wait for that themselves.
std::unique_ptr<PRenderDialog> TestRenderDialog::makeDialog()
{
    auto made = std::make_unique<PRenderDialog>();
    made->show();
    return made;
}

// The rows fix how a name is built: the folder, the suffix and an earlier number are dropped, then
// the new number and the suffix of the format are added. "bottle.3.jpg" with number 4 so becomes
// "bottle.4.jpg" and not "bottle.3.4.jpg".
void TestRenderDialog::numberedName_data()
{
    QTest::addColumn<QString>("outputFile");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("scene file") << "bottle.bip" << int(Jpeg) << 3 << "bottle.3.jpg";
    QTest::newRow("earlier number dropped") << "bottle.3.jpg" << int(Jpeg) << 4 << "bottle.4.jpg";
    QTest::newRow("folder dropped") << "/data/scenes/bottle.bip" << int(Jpeg) << 3 << "bottle.3.jpg";
    QTest::newRow("tiff") << "bottle.bip" << int(Tiff) << 12 << "bottle.12.tif";
    QTest::newRow("tiff 32") << "bottle.bip" << int(Tiff32) << 1 << "bottle.1.tif";
    QTest::newRow("exr") << "bottle.bip" << int(Exr) << 1 << "bottle.1.exr";
    QTest::newRow("png") << "bottle.bip" << int(Png) << 1 << "bottle.1.png";
    // A code that belongs to no format falls back to the JPEG suffix instead of leaving the name
    // without one.
    QTest::newRow("unused code 4 is jpeg") << "bottle.bip" << 4 << 1 << "bottle.1.jpg";
    QTest::newRow("no leading zeros") << "bottle" << int(Jpeg) << 7 << "bottle.7.jpg";
}

void TestRenderDialog::numberedName()
{
    QFETCH(QString, outputFile);
    QFETCH(int, format);
    QFETCH(int, number);
    QTEST(PRenderDialog::numberedName(outputFile, format, number), "expected");
}

void TestRenderDialog::numberedOutputNameAdvancesTheCounter()
{
    dialog = makeDialog();
    // Creating the dialog took number 3 for the first render.
    QCOMPARE(hub->configuration->screenshot_number, 3);
    QCOMPARE(QString::fromStdString(job()->output_file), QStringLiteral("bottle.3.jpg"));
    // With false the name is built from the present counter, which stays at 3, so asking again
    // gives the same name. With true the counter goes up first and the name carries the new
    // number, 4.
    QCOMPARE(dialog->numberedOutputName(false), QStringLiteral("bottle.3.jpg"));
    QCOMPARE(hub->configuration->screenshot_number, 3);
    QCOMPARE(dialog->numberedOutputName(true), QStringLiteral("bottle.4.jpg"));
    QCOMPARE(hub->configuration->screenshot_number, 4);
}

// A suffix is added only when the name does not contain it yet, wherever it stands and in whatever
// case. The suffix of another format is not exchanged: "bottle.jpg" saved as PNG becomes
// "bottle.jpg.png".
void TestRenderDialog::formatExtension_data()
{
    QTest::addColumn<QString>("outputFile");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("appended") << "bottle" << int(Png) << "bottle.png";
    QTest::newRow("any case counts") << "Bottle.PNG" << int(Png) << "Bottle.PNG";
    QTest::newRow("anywhere counts") << "bottle.png.old" << int(Png) << "bottle.png.old";
    QTest::newRow("another format's") << "bottle.jpg" << int(Png) << "bottle.jpg.png";
    QTest::newRow("tiff 32") << "bottle" << int(Tiff32) << "bottle.tif";
}

void TestRenderDialog::formatExtension()
{
    QFETCH(QString, outputFile);
    QFETCH(int, format);
    QTEST(PRenderDialog::withFormatExtension(outputFile, format), "expected");
}

// A name is taken when a file has it or when the queue's list mentions it. The free name comes
// from a counter that starts at 2 and goes in front of ".ext": with the plain name and "_2" taken,
// the result ends in "_3.ext".
void TestRenderDialog::jobFileNamesNeverCollide_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << QStringList() << "car.3.jpg.ext";
    QTest::newRow("file exists") << QStringList{"car.3.jpg.ext"} << QStringList() << "car.3.jpg_2.ext";
    QTest::newRow("two exist") << QStringList{"car.3.jpg.ext", "car.3.jpg_2.ext"} << QStringList()
                               << "car.3.jpg_3.ext";
    QTest::newRow("queued entry") << QStringList() << QStringList{"car.3.jpg.ext"} << "car.3.jpg_2.ext";
    QTest::newRow("other names") << QStringList{"car.4.jpg.ext"} << QStringList{"van.3.jpg.ext"}
                                 << "car.3.jpg.ext";
}

void TestRenderDialog::jobFileNamesNeverCollide()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, queued);
    const QString folder = home->filePath("scenes");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &name : existing) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The list of queued jobs lies in the same folder. It is written for each row and is simply
    // empty where nothing is queued.
    QFile list(folder + "/q.ext");
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (const QString &name : queued)
        list.write("name: " + QFile::encodeName(folder + "/" + name) + "\n");
    // Closing writes out what QFile still buffers; before that freeJobFilePath() could miss the
    // queued names.
    list.close();
    QFETCH(QString, expected);
    QCOMPARE(PRenderDialog::freeJobFilePath(folder, "car.3.jpg"), folder + "/" + expected);
}

void TestRenderDialog::preparesTheJob()
{
    // Set before the dialog is made, because the region is worked out from the size of the view at
    // creation.
    hub->renderContext->width = 640;
    hub->renderContext->height = 480;
    dialog = makeDialog();
    const orvRT_render_job &j = *job();
    QCOMPARE(QString::fromStdString(j.output_folder), home->filePath("renderings"));
    // The pattern keeps "%d" for the frame number and leaves out the render counter, unlike the
    // still image's "bottle.3.jpg".
    QCOMPARE(QString::fromStdString(j.frame_pattern), QStringLiteral("bottle.%d.jpg"));
    // The output size does not follow the view, which is 640 x 480 here; only the region below
    // does.
    QCOMPARE(j.width, 800);
    QCOMPARE(j.height, 600);
    QCOMPARE(j.frame_count, 10);
    QCOMPARE(j.first_frame, 0);
    QCOMPARE(j.last_frame, 9);
    QCOMPARE(j.start_time, hub->timelineContext->startTime());
    QCOMPARE(j.end_time, hub->timelineContext->endTime());
    // The region leaves 20 pixels free on each side of the view: 640 - 20 = 620 on the right and
    // 480 - 20 = 460 at the bottom.
    QCOMPARE(j.region_left, 20);
    QCOMPARE(j.region_top, 20);
    QCOMPARE(j.region_right, 620);
    QCOMPARE(j.region_bottom, 460);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Render options"));
    QVERIFY(dialog->windowFlags() & Qt::Tool);
    QCOMPARE(nameEditText(), QStringLiteral("bottle.3.jpg"));
}

void TestRenderDialog::existingOutputAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("valid");
    QTest::newRow("no") << int(QMessageBox::No) << false;
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
}

void TestRenderDialog::existingOutputAsks()
{
    QFETCH(int, answer);
    dialog = makeDialog();
    QVERIFY(QDir().mkpath(home->filePath("renderings")));
    const QString existing = home->filePath("renderings/bottle.3.jpg");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the last render");
    file.close();
    // Remains of an earlier hand-off. The checks further down show that validateJob() clears all
    // three, and as they run for both rows, a refused overwrite clears them too.
    job()->job_file = "left over.ext";
    job()->settings_only = true;
    job()->master_idle = true;
    answers << QMessageBox::StandardButton(answer);

    QTEST(dialog->validateJob(), "valid");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].icon, QMessageBox::Warning);
    QCOMPARE(asked[0].title, QStringLiteral("Overwrite"));
    QCOMPARE(asked[0].text, existing + " already exists.\nDo you want you to overwrite?");
    QVERIFY(asked[0].buttons == (QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    // The path is set even when the answer was No, so a filled outputPath does not mean that the
    // job passed.
    QCOMPARE(dialog->outputPath, existing);
    QVERIFY(job()->job_file.empty());
    QVERIFY(!job()->settings_only);
    QVERIFY(!job()->master_idle);

    // Render now stops at the same question: nothing is rendered and the name stays.
    answers << QMessageBox::No;
    // A second reply is queued because renderNow() validates again and asks again. After the
    // refusal the name and the counter stay at 3, so the next try offers the same name.
    QVERIFY(!dialog->renderNow());
    QCOMPARE(QString::fromStdString(job()->output_file), QStringLiteral("bottle.3.jpg"));
    QCOMPARE(hub->configuration->screenshot_number, 3);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the last render"));
}

void TestRenderDialog::outputFolderThatIsAFile()
{
    dialog = makeDialog();
    // A plain file takes the place of the output folder, so the folder can be neither used nor
    // created. The file is made after the dialog, and the failure is reported by validateJob().
    QFile blocker(home->filePath("renderings"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!dialog->validateJob());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].icon, QMessageBox::Critical);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel"));
    QCOMPARE(asked[0].text, "Cannot create output folder " + home->filePath("renderings"));
}

void TestRenderDialog::threadsFollowTheRenderMode_data()
{
    // The Preferences' count is 3; a count from the command line ("-T") holds for every
    // render this process starts. Network slaves choose their own.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("commandLine");
    QTest::addColumn<int>("threads");
    QTest::newRow("default") << 0 << 0 << 3;
    QTest::newRow("background") << 1 << 0 << 3;
    QTest::newRow("queue") << 2 << 0 << 3;
    // Sending to the network writes 0, whatever the Preferences or the command line say.
    QTest::newRow("send to network") << 3 << 0 << 0;
    QTest::newRow("default, -T 2") << 0 << 2 << 2;
    QTest::newRow("background, -T 2") << 1 << 2 << 2;
    QTest::newRow("queue, -T 5") << 2 << 5 << 5;
    QTest::newRow("send to network, -T 2") << 3 << 2 << 0;
}

void TestRenderDialog::threadsFollowTheRenderMode()
{
    QFETCH(int, mode);
    QFETCH(int, commandLine);
    // 0 stands for no count given on the command line; those rows then fall back to the 3 that
    // init() put into the configuration.
    hub->renderContext->setThreads(commandLine);
    dialog = makeDialog();
    dialog->mainTab->setRenderMode(mode);
    // A value no row expects, so the comparison proves that validateJob() wrote the count, also
    // where that count is 0.
    job()->threads = 99;
    QVERIFY(dialog->validateJob());
    QTEST(job()->threads, "threads");
}

void TestRenderDialog::environmentPluginStopsEditing()
{
    // The user's own plug-in folder, below the data folder.
    const QString folder64 = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    QVERIFY(QDir().mkpath(folder64));
    // The plug-in must lie in the folder before loadPlugins() looks there. PRISMEL_RENDER_PLUGIN
    // is the path of the built fixture and has to be defined by the build.
    QVERIFY(QFile::copy(PRISMEL_RENDER_PLUGIN, folder64 + "/environment_fixture.so"));
    hub->pluginContext->loadPlugins();
    PPlugin *plugin = hub->pluginContext->findPlugin("fixture.environment", PPluginContext::ById);
    QVERIFY(plugin);
    dialog = makeDialog();

    // Loaded but never started: not told.
    QVERIFY(dialog->validateJob());
    // The object is fetched after the first validation on purpose: that call had to meet a plug-in
    // that was loaded but not started. The counter is a property of the fixture's object and can
    // be read only from here on.
    PPluginInterface *object = plugin->instance();
    QVERIFY(object);
    QCOMPARE(object->property("stopEditingCalls").toInt(), 0);

    QVERIFY(plugin->isActive());
    QVERIFY(dialog->validateJob());
    QCOMPARE(object->property("stopEditingCalls").toInt(), 1);

    // The object itself says it is no longer active.
    object->deactivate();
    QVERIFY(dialog->validateJob());
    // Still 1: the third validation did not call the deactivated object, otherwise the counter
    // would be 2.
    QCOMPARE(object->property("stopEditingCalls").toInt(), 1);
}

void TestRenderDialog::buttonTextFollowsTheRenderMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << 0 << "Render";
    QTest::newRow("background") << 1 << "Render in background";
    QTest::newRow("queue") << 2 << "Add to queue";
    QTest::newRow("send to network") << 3 << "Send to network";
}

void TestRenderDialog::buttonTextFollowsTheRenderMode()
{
    QFETCH(int, mode);
    dialog = makeDialog();
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("actionButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Render"));
    // The mode is set by code here and by a click further down, as both ways have to update the
    // button.
    dialog->mainTab->setRenderMode(mode);
    QTEST(button->text(), "text");
    QCOMPARE(dialog->mainTab->renderMode(), mode);
    // Back to the first mode through its radio button, as the user would.
    dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode0"))->click();
    QCOMPARE(button->text(), QStringLiteral("Render"));
    QCOMPARE(dialog->mainTab->renderMode(), 0);
}

void TestRenderDialog::closingWhileRenderingIsIgnored()
{
    dialog = makeDialog();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Puts the dialog into its rendering state without starting a render. While that lasts it is
    // disabled and modal to its window, and it refuses to close.
    dialog->renderingAction(true);
    QVERIFY(dialog->rendering);
    QVERIFY(!dialog->isEnabled());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // close() returns false when the dialog ignores the close event, so the window has to be still
    // visible afterwards.
    QVERIFY(!dialog->close());
    QVERIFY(dialog->isVisible());

    // Undoes the lock completely; a dialog that stayed disabled or modal after a render could not
    // be used again.
    dialog->renderingAction(false);
    QVERIFY(dialog->isEnabled());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
}

void TestRenderDialog::failedRenderKeepsTheName()
{
    // Without an engine the render fails after validation.
    dialog = makeDialog();
    // No file is in the way, so validation asks nothing and the failure comes from the render
    // itself. The counter moves on only after a successful render, which keeps 3 free for the next
    // try.
    QVERIFY(!dialog->renderNow());
    QVERIFY(!dialog->rendering);
    QVERIFY(dialog->isEnabled());
    QCOMPARE(QString::fromStdString(job()->output_file), QStringLiteral("bottle.3.jpg"));
    QCOMPARE(nameEditText(), QStringLiteral("bottle.3.jpg"));
    QCOMPARE(hub->configuration->screenshot_number, 3);
    for (const LogEntry &entry : hub->logContext->entries())
        QVERIFY(!entry.text.startsWith("Saved render to"));
}

void TestRenderDialog::failedHandOffKeepsTheOldImage()
{
    // Without an engine nothing takes the job: the image the user agreed to replace stays.
    dialog = makeDialog();
    QVERIFY(QDir().mkpath(home->filePath("renderings")));
    QFile file(home->filePath("renderings/bottle.3.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the last render");
    // The text has to reach the disk before the time is set, since a later write would give the
    // file a new modification time. The file also has to be open still for setFileTime().
    QVERIFY(file.flush());
    // From an earlier session, well before this hand-off.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    answers << QMessageBox::Yes;
    dialog->renderInBackground();
    // The one request is the overwrite question, answered with Yes. Agreeing to it must not cost
    // the old image as long as nothing has taken the job.
    QCOMPARE(asked.size(), 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the last render"));
}

void TestRenderDialog::resetNameReachesTheNextRender()
{
    dialog = makeDialog();
    hub->fileName = home->filePath("scenes/flask.bip");
    dialog->resetOutputName();
    // The dialog used number 3 when it was created, so the reset takes 4, together with the name
    // of the scene that is open now.
    QCOMPARE(QString::fromStdString(job()->output_file), QStringLiteral("flask.4.jpg"));
    // The next render takes the name the page shows.
    QVERIFY(dialog->validateJob());
    QCOMPARE(dialog->outputPath, home->filePath("renderings/flask.4.jpg"));
}

void TestRenderDialog::animationWithoutAnimationsStaysOnStill()
{
    dialog = makeDialog();
    // Makes sure the scene really has nothing to animate; otherwise the question expected below
    // would have no reason to appear.
    QCOMPARE(hub->timelineContext->enabledAnimationCount(), 0);
    dialog->mainTab->renderModeClicked(1);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Animation"));
    QVERIFY(asked[0].text.startsWith("There are no animations present in the scene."));
    // Both buttons are checked because the click must be taken back completely: the still choice
    // is marked again and its page is the one shown.
    QVERIFY(dialog->findChild<QAbstractButton *>(QStringLiteral("stillButton"))->isChecked());
    QVERIFY(!dialog->findChild<QAbstractButton *>(QStringLiteral("animationButton"))->isChecked());
    QVERIFY(dialog->mainTab->imagePage()->isVisible());
}

void TestRenderDialog::geometryIsKept()
{
    dialog = makeDialog();
    dialog->setGeometry(40, 50, 700, 420);
    // The size the dialog really took is kept for the comparison, as its layout may not allow
    // exactly 700 x 420. The position is not compared, because a window manager may place the
    // window elsewhere.
    const QSize size = dialog->size();
    // The first dialog has to be gone before the second one is made: its geometry is in the
    // settings by then, and the new dialog reads it from there.
    dialog.reset();
    QVERIFY(!QSettings().value("PRenderDialog.geometry").toByteArray().isEmpty());
    dialog = makeDialog();
    QCOMPARE(dialog->size(), size);
}

void TestRenderDialog::darkListPaintsADarkerWindowColour()
{
    PDarkListWidget list;
    QPalette palette = list.palette();
    // Window and Base get clearly different colours, so the pixel tells which of them the list
    // paints with. darker(120) divides the brightness by 1.2, which turns 200, 100, 50 into about
    // 167, 83, 42.
    palette.setColor(QPalette::Window, QColor(200, 100, 50));
    palette.setColor(QPalette::Base, Qt::white);
    list.setPalette(palette);
    list.addItem("Output");
    // Tall enough for a single item to leave the lower part empty, where the pixel at y = 180 is
    // read.
    list.resize(120, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The viewport is grabbed and not the whole list, so the coordinates do not depend on the
    // width of the frame.
    const QImage image = list.viewport()->grab().toImage();
    // Below the only item the background shows.
    QCOMPARE(image.pixelColor(60, 180).rgb(), QColor(200, 100, 50).darker(120).rgb());
}

QTEST_MAIN(TestRenderDialog)
#include "test_render_dialog.moc"

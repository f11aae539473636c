// Movies from the render dialog on the real engine: ten small frames of a scene with one
// rotation, rendered in this process and encoded by the installed encoder, by one that
// fails and by one that ends well but writes nothing. Checked on the files left behind,
// on what the user is told and on the names offered next. Runs on the X server, so the
// picture of the Animation page shows what a user sees.
#include "../common/screenshot.h"
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "command_line_fixture.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderAnimationWidget.h"
#include "render/PRenderDialog.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderQueueTab.h"
#include "render/PRenderQueueEntry.h"
#include "PLogContext.h"
#include "LogEntry.h"
#include "render/PRenderQualityTab.h"
#include "render/video_encoding.h"
#include "startup_scene.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRSettings.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// The start-up scene with its box turning a quarter in the first second.
QByteArray rotatingScene()
{
    const QByteArray scene = startupSceneWith({});
    const QByteArray boxEnd = "      shader #3\n    }\n  }\n  object \"Sphere\"";
    const int at = scene.indexOf(boxEnd);
    if (at < 0)
        return {};
    QByteArray turned = scene;
    turned.insert(at + boxEnd.indexOf("  }\n  object"),
                  "    node \"rotation\" -1 {\n      \"degrees\" float 90\n      \"start_time\" float 0\n"
                  "      \"duration\" float 1\n    }\n");
    return turned;
}

void writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

class TestRenderDialogMovie : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void movieFromTheFrames_data();
    void movieFromTheFrames();
    void queuedJobsNameWhatTheyRender();
    void turntableOfTheAnimation();

private:
    // The animation page's own controls: the still page has edits of the same names.
    template <typename T> T *child(const char *name) const
    {
        T *found = dialog->mainTab->animationPage()->findChild<T *>(QLatin1String(name));
        if (!found)
            found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    void typeInto(const char *name, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(name);
        edit->setText(text);
        emit edit->editingFinished();
    }
    orvRT_render_job *job() const { return hub->renderContext->renderJob; }

    // A row that takes longer has hung: its windows are closed so that it fails instead.
    int rowTimeLeftMs() const { return std::max(0, int(90000 * PRISMEL_TEST_TIME_SCALE - rowClock.elapsed())); }

    // A movie's render window closes by itself once its last frame is saved: the video is
    // made then. One still open when the row runs out of time is closed here, and counted.
    void closeRenderWindowOnceSaved()
    {
        if (rowTimeLeftMs() > 0)
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->inherits("orvQt_win") && window->isVisible()) {
                window->close();
                ++windowsLeftOpen;
            }
    }

    QTemporaryDir home;
    QTemporaryDir programFolder;
    QString lastFrame;
    int windowsLeftOpen = 0;
    QElapsedTimer rowClock;
    QTimer windowCloser;
    QString previousFolder = QDir::currentPath();
    QByteArray previousPath = qgetenv("PATH");
    PContext *hub = nullptr;
    std::unique_ptr<PRenderDialog> dialog;
    QList<PModalDialogs::Request> asked;
    QList<QMessageBox::StandardButton> answers;
};

void TestRenderDialogMovie::initTestCase()
{
    rowClock.start();
    isolateUserFolders(home);
    // The machine's idle lock is not taken by a test: a stand-in reads its input and ends.
    QVERIFY(QDir().mkpath(home.filePath("bin")));
    writeScript(home.filePath("bin/systemd-inhibit"), "cat > /dev/null\n");
    const QByteArray scene = rotatingScene();
    QVERIFY(!scene.isEmpty());
    writeFile(programFolder.filePath("startup.bip"), scene);
    QCOMPARE(installStartupScene(programFolder.path(), home.filePath("data")), programFolder.path());
    QVERIFY(QDir::setCurrent(programFolder.path()));

    hub = PContext::instance();
    hub->configuration->screenshot = home.filePath("renderings");
    hub->configuration->animation = home.filePath("animations");
    hub->configuration->scene = home.filePath("scenes");
    hub->configuration->screenshot_number = 0;
    PRenderContext *rc = hub->renderContext;
    rc->setStartupErrorHandlers([](const QString &title, const QString &text) { qWarning() << title << text; },
                                [](int) {});
    QVERIFY(rc->initGeneralApi());
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(60000));
    QCOMPARE(rc->loadStatus, 0);
    // The tree brings the box's rotation to the timeline, which then lasts a second.
    hub->sceneModel->rebuild();
    QCOMPARE(hub->timelineContext->enabledAnimationCount(), 1);

    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        // The encoder's own dialog runs: it starts the encoder and waits for its end.
        answer.execute = request.kind == PModalDialogs::Dialog;
        if (answer.execute)
            QTimer::singleShot(rowTimeLeftMs(), request.dialog, &QDialog::reject);
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        if (answer.button == QMessageBox::NoButton)
            answer.button = QMessageBox::Ok;
        return answer;
    });
    connect(&windowCloser, &QTimer::timeout, this, &TestRenderDialogMovie::closeRenderWindowOnceSaved);
    windowCloser.start(100);

    dialog = std::make_unique<PRenderDialog>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    child<QAbstractButton>("animationButton")->click();
    QVERIFY(dialog->mainTab->animationPage()->isVisible());
    // Ten small frames of one sample each.
    typeInto("widthEdit", "48");
    QCOMPARE(job()->width, 48);
    QVERIFY(job()->height > 0 && job()->height <= 480);
    child<QAbstractButton>("frameRangeButton")->click();
    typeInto("firstFrameEdit", "0");
    typeInto("lastFrameEdit", "9");
    for (QAbstractButton *button : dialog->qualityTab->findChildren<QAbstractButton *>())
        if (button->text() == "Maximum samples")
            button->click();
    PIntegerEdit *samples = dialog->qualityTab->findChild<PIntegerSliderEdit *>("samplesPerFrame")->edit();
    samples->setText(QStringLiteral("1"));
    emit samples->editingFinished();
    child<QGroupBox>("videoGroup")->setChecked(true);
    emit child<QGroupBox>("videoGroup")->clicked(true);
    QComboBox *formats = child<QComboBox>("videoFormatList");
    const int mp4 = formats->findData(2);
    QVERIFY(mp4 >= 0);
    formats->setCurrentIndex(mp4);
    emit formats->activated(mp4);
    QVERIFY(saveScreenshot(dialog.get(), "render_dialog_animation").endsWith(".png"));
}

void TestRenderDialogMovie::init()
{
    qputenv("PATH", QFile::encodeName(home.filePath("bin")) + ":" + previousPath);
    asked.clear();
    answers.clear();
    lastFrame.clear();
    windowsLeftOpen = 0;
    rowClock.start();
}

void TestRenderDialogMovie::cleanupTestCase()
{
    windowCloser.stop();
    dialog.reset();
    PModalDialogs::setScript({});
    qputenv("PATH", previousPath);
    if (hub) {
        if (hub->renderContext->generalApi)
            hub->renderContext->shutdownApi();
        delete hub;
    }
    QDir::setCurrent(previousFolder);
}

void TestRenderDialogMovie::movieFromTheFrames_data()
{
    QTest::addColumn<QByteArray>("encoder"); // a stand-in's script; empty for the installed one
    QTest::addColumn<bool>("saveFrames");
    QTest::addColumn<bool>("encoded");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("framesBelow"); // the frames folder within the video's folder
    QTest::addColumn<bool>("userFile");       // a file of the user's own lies among the frames
    // The frames folder goes with the frames once nothing else is left in it.
    QTest::newRow("video, frames dropped") << QByteArray() << false << true << QString() << "frames" << false;
    QTest::newRow("video and frames") << QByteArray() << true << true << QString() << "frames" << true;
    // Dropping the frames must not take the video, nor the user's file beside them.
    QTest::newRow("frames beside the video") << QByteArray() << false << true << QString() << "" << true;
    QTest::newRow("encoder exits 1") << QByteArray("exit 1\n") << false << false
                                     << "Could not create the animation video file! Error code 1" << "frames" << true;
    // Accepted by its exit code, yet nothing to show for it.
    QTest::newRow("encoder writes nothing") << QByteArray("exit 0\n") << false << false
                                            << "The video encoder wrote no video to %1." << "frames" << true;
}

void TestRenderDialogMovie::movieFromTheFrames()
{
    QFETCH(QByteArray, encoder);
    QFETCH(bool, saveFrames);
    QFETCH(bool, encoded);
    QFETCH(QString, failure);
    QFETCH(QString, framesBelow);
    QFETCH(bool, userFile);
    if (encoder.isEmpty() && (QStandardPaths::findExecutable("ffmpeg").isEmpty() ||
                              QStandardPaths::findExecutable("ffprobe").isEmpty()))
        QSKIP("ffmpeg and ffprobe are installed by scripts/install-deps");
    QTemporaryDir standIn;
    // The encoder's copies of the frames go to a folder of this row's own.
    QTemporaryDir temporary;
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    auto restoreTemporary = qScopeGuard([previousTemporary] {
        if (previousTemporary.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTemporary);
    });
    if (!encoder.isEmpty()) {
        writeScript(standIn.filePath("ffmpeg"), encoder);
        qputenv("PATH", QFile::encodeName(standIn.path()) + ":" + qgetenv("PATH"));
    }

    // A folder the user made takes the frames.
    const QString videoFolder = home.filePath("movies/" + QString(QTest::currentDataTag()).replace(' ', '_'));
    const QString framesFolder = framesBelow.isEmpty() ? videoFolder : videoFolder + "/" + framesBelow;
    QVERIFY(QDir().mkpath(framesFolder));
    if (userFile)
        writeFile(framesFolder + "/notes.txt", "mine");
    typeInto("videoFolderEdit", videoFolder);
    typeInto("framesFolderEdit", framesFolder);
    child<QGroupBox>("framesGroup")->setChecked(saveFrames);
    emit child<QGroupBox>("framesGroup")->clicked(saveFrames);
    QCOMPARE(job()->save_frames, saveFrames);
    QVERIFY(job()->create_video);

    const QString videoName = child<QLineEdit>("videoNameEdit")->text();
    QVERIFY(videoName.endsWith(".mp4"));
    const QString video = videoFolder + "/" + videoName;
    const int numberBefore = hub->configuration->screenshot_number;
    lastFrame = QDir(framesFolder).filePath(frameFileName(child<QLineEdit>("framesNameEdit")->text(), 9));
    // The frames folder exists already: the dialog asks before rendering into it.
    answers << QMessageBox::Yes;

    const bool rendered = dialog->renderNow();

    // Nobody had to close the render window before the video could be made.
    QCOMPARE(windowsLeftOpen, 0);
    QCOMPARE(rendered, encoded);
    // The page counts the frames of the chosen range, 0 to 9, also once shown again.
    QCOMPARE(child<QLabel>("framesLabel")->text(), QStringLiteral("10"));
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked[0].title, QStringLiteral("Overwrite"));
    QVERIFY2(asked[0].text.contains(QFileInfo(framesFolder).absoluteFilePath()), qPrintable(asked[0].text));
    // The ten frames were written, whatever became of them afterwards.
    QVERIFY(QFileInfo::exists(lastFrame) || (encoded && !saveFrames));
    if (userFile)
        QCOMPARE(readFile(framesFolder + "/notes.txt"), QByteArray("mine"));
    QCOMPARE(QFileInfo::exists(framesFolder), userFile || saveFrames || !encoded);
    if (QFileInfo::exists(lastFrame))
        QCOMPARE(QImage(lastFrame).width(), 48);
    QStringList frames;
    for (const QString &frame : jobFrameFiles(*job()))
        if (QFileInfo::exists(frame))
            frames << frame;
    QStringList critical;
    for (const PModalDialogs::Request &request : asked)
        if (request.icon == QMessageBox::Critical)
            critical << request.text;
    if (encoded) {
        QCOMPARE(probeFrameCount(video), 10);
        QCOMPARE(frames.size(), saveFrames ? 10 : 0);
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join('\n')));
        QCOMPARE(asked.last().text, "Saved movie to " + QDir::toNativeSeparators(videoFolder));
        // The next render gets the next number.
        QCOMPARE(hub->configuration->screenshot_number, numberBefore + 1);
        QVERIFY(child<QLineEdit>("videoNameEdit")->text() != videoName);
    } else {
        QCOMPARE(frames.size(), 10);
        QCOMPARE(critical.size(), 1);
        if (failure.contains("%1"))
            failure = failure.arg(QDir::toNativeSeparators(QFileInfo(video).absoluteFilePath()));
        QCOMPARE(critical[0], failure);
        QVERIFY(!QFileInfo(video).size());
        QCOMPARE(hub->configuration->screenshot_number, numberBefore);
        QCOMPARE(child<QLineEdit>("videoNameEdit")->text(), videoName);
    }
    // The numbered copies made for the encoder are gone.
    QVERIFY(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Jobs added to the queue are named after their output file, and the queue's log names what
// each rendered: a still added from the Queue page right after the Animation page was shown,
// then the movie.
void TestRenderDialogMovie::queuedJobsNameWhatTheyRender()
{
    auto *pages = dialog->findChild<QListWidget *>();
    QVERIFY(pages);
    auto restore = qScopeGuard([this, pages] {
        PRenderQueueTab::setJobProgram({});
        pages->setCurrentRow(0);
        child<QAbstractButton>("renderMode0")->click();
        child<QAbstractButton>("animationButton")->click();
    });
    hub->logContext->setHistoryThreshold(1000000);
    child<QAbstractButton>("renderMode2")->click();
    // The Animation page, shown, writes the video's name into the job.
    child<QAbstractButton>("stillButton")->click();
    child<QAbstractButton>("animationButton")->click();
    child<QAbstractButton>("stillButton")->click();
    const QList<QListWidgetItem *> queueRow = pages->findItems("Queue", Qt::MatchExactly);
    QCOMPARE(queueRow.size(), 1);
    pages->setCurrentItem(queueRow[0]);
    QTRY_VERIFY(dialog->queueTab->isVisible());
    QVERIFY(!dialog->mainTab->isVisible());
    emit dialog->queueTab->addJob();
    QCOMPARE(dialog->queueTab->entries().size(), 1);
    const PRenderQueueEntry *still = dialog->queueTab->entries().last();
    QCOMPARE(still->type, int(Image));
    QVERIFY2(still->output.endsWith(".jpg") && !still->output.contains(".mp4"), qPrintable(still->output));
    QCOMPARE(QFileInfo(still->file).fileName(), QFileInfo(still->output).fileName() + ".ext");
    const QString stillOutput = still->output;

    // The movie: its job file takes the video's name, its result is the video.
    pages->setCurrentRow(0);
    child<QAbstractButton>("animationButton")->click();
    const QString videoFolder = home.filePath("movies/queued");
    typeInto("videoFolderEdit", videoFolder);
    typeInto("framesFolderEdit", videoFolder + "/frames");
    QVERIFY(job()->create_video);
    const QString video = videoFolder + "/" + child<QLineEdit>("videoNameEdit")->text();
    QVERIFY(video.endsWith(".mp4"));
    QVERIFY(dialog->addToQueue());
    QCOMPARE(dialog->queueTab->entries().size(), 2);
    const PRenderQueueEntry *movie = dialog->queueTab->entries().last();
    QCOMPARE(movie->type, int(Animation));
    QCOMPARE(QFileInfo(movie->file).fileName(), QFileInfo(video).fileName() + ".ext");
    QCOMPARE(movie->output, video);

    // Each job's log line names its result; a stand-in child renders nothing and ends well.
    writeScript(home.filePath("bin/queue-child"), "exit 0\n");
    PRenderQueueTab::setJobProgram(home.filePath("bin/queue-child"));
    const int logged = int(hub->logContext->entries().size());
    dialog->queueTab->processAction();
    QStringList lines;
    for (const LogEntry &entry : hub->logContext->entries().mid(logged))
        if (entry.text.startsWith("Queue result saved to: "))
            lines << entry.text.mid(23);
    QCOMPARE(lines, QStringList({stillOutput, video}));
    QVERIFY(asked.isEmpty());
}

// The PrismelVR output made of the animation's frames: five frames over the one-second
// rotation become one row of the export; the frames rendered for it go.
void TestRenderDialogMovie::turntableOfTheAnimation()
{
    const double fps = hub->timelineContext->fps;
    auto restore = qScopeGuard([this, fps] {
        hub->timelineContext->setFps(fps);
        child<QAbstractButton>("stillButton")->click();
    });
    child<QAbstractButton>("turntableButton")->click();
    child<QAbstractButton>("renderMode0")->click();
    const QString exports = home.filePath("exports");
    QVERIFY(QDir().mkpath(exports));
    for (const auto &[name, text] : {std::pair<const char *, QString>{"vrFolderEdit", exports},
                                     std::pair<const char *, QString>{"vrWidthEdit", QStringLiteral("32")}})
        typeInto(name, text);
    QLineEdit *nameEdit = child<QLineEdit>("vrNameEdit");
    nameEdit->setText(QStringLiteral("Turn"));
    emit nameEdit->textEdited(nameEdit->text());
    auto *frames = child<QCheckBox>("animationFramesCheck");
    QVERIFY(frames->isEnabled());
    frames->setChecked(true);
    PIntegerEdit *count = child<PIntegerSliderEdit>("hFramesRow")->edit();
    count->setText(QStringLiteral("5"));
    emit count->editingFinished();
    PVRSettings &turntable = hub->renderContext->turntableSettings;
    QCOMPARE(turntable.vrType, 6);
    QCOMPARE(turntable.hFrames, 5);
    QCOMPARE(hub->timelineContext->fps, 5.0);

    // A temporary folder of this test's own shows what the export leaves behind.
    const QString temp = home.filePath("tmp");
    QVERIFY(QDir().mkpath(temp));
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    auto restoreTemp = qScopeGuard([previousTemp] { qputenv("TMPDIR", previousTemp); });
    QVERIFY(dialog->renderNow());
    QVERIFY2(asked.isEmpty(), asked.isEmpty() ? "" : qPrintable(asked[0].title + ": " + asked[0].text));
    const QString page = exports + "/Turn/Turn.html";
    QVERIFY(QFileInfo::exists(page));
    QCOMPARE(QDir(exports + "/Turn/Turn").entryList(QDir::Files, QDir::Name),
             QStringList({"0_0.jpg", "0_1.jpg", "0_2.jpg", "0_3.jpg", "0_4.jpg"}));
    QCOMPARE(QImage(exports + "/Turn/Turn/0_4.jpg").width(), 32);
    // The frames were the export's own, in a folder of their own: gone once it was written.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The frames went there on a copy of the job: the user's job keeps its own folder.
    QVERIFY(job()->output_folder.find("prismel-frames-") == std::string::npos);
    QVERIFY(!job()->animation);
}

QTEST_MAIN(TestRenderDialogMovie)
#include "test_render_dialog_movie.moc"

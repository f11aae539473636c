// The render dialog's animation output without an engine: the Output page offering and
// withdrawing the animation page as the timeline gains and loses animations, and the checks
// made before the frames are rendered, with the questions answered by a script.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderAnimationWidget.h"
#include "render/PRenderDialog.h"
#include "render/PRenderImageWidget.h"
#include "render/PRenderMainTab.h"
#include "timeline/PTimelineContext.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {
// Replaces the whole text of the named edit the way a user would: select all, type over it, then
// Return to commit. A failed QVERIFY here returns from this helper only; the calling test runs on
// and has to notice by its own comparisons.
void typeInto(QWidget *page, const char *name, const QString &text)
{
    auto *edit = page->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}
// A missing edit gives an empty string, so a comparison with a non-empty expected text fails
// instead of dereferencing null.
QString textOf(QWidget *page, const char *name)
{
    auto *edit = page->findChild<QLineEdit *>(QLatin1String(name));
    return edit ? edit->text() : QString();
}
} // namespace

// Each test starts on a fresh context from init() and builds the dialog itself, so it can first
// put the context or the job into the state the dialog should open with. Questions never wait for
// a user: the script records them in asked and takes its replies from answers.
class TestRenderDialogAnimation : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void animationJobOpensOnTheAnimationPage();
    void losingTheLastAnimationFallsBackSilently();
    void refusedOutputs_data();
    void refusedOutputs();
    void framesOnlyFillsTheJob();
    void existingFramesFolderAsks();
    void stillAndAnimationPagesShowTheJobsSize();

private:
    void makeDialog();
    QAbstractButton *button(const char *name) const
    {
        return dialog->findChild<QAbstractButton *>(QLatin1String(name));
    }
    // Read from the render context on each call rather than kept, so a test sees the current job
    // even after the pointer there has been replaced.
    orvRT_render_job *job() const { return hub->renderContext->renderJob; }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    // Stands for an animation of the scene: the Output page only counts the enabled ones.
    std::unique_ptr<PNode_animation> animation;
    std::unique_ptr<PRenderDialog> dialog;
    // Requests in the order they were made. Tests compare the size before indexing, and QCOMPARE
    // leaves the test when it fails, so asked[0] is not reached on an empty list.
    QList<PModalDialogs::Request> asked;
    // Replies used up from the front, one per question; with none left, the request's own default
    // button is the answer.
    QList<QMessageBox::StandardButton> answers;
};

void TestRenderDialogAnimation::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->screenshot = home->filePath("renderings");
    hub->configuration->animation = home->filePath("animations");
    hub->configuration->scene = home->filePath("scenes");
    hub->configuration->screenshot_number = 2;
    hub->fileName = home->filePath("scenes/bottle.bip");
    animation = std::make_unique<PNode_animation>();
    // The raw pointer is the key and the object stays owned by this fixture. One entry is enough
    // for the dialog to offer the animation page.
    hub->timelineContext->animations[animation.get()] = nullptr;
    asked.clear();
    answers.clear();
    // The script captures this and writes to the members, so cleanup() replaces it with an empty
    // one.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        PModalDialogs::Answer answer;
        answer.button = answers.isEmpty() ? request.defaultButton : answers.takeFirst();
        return answer;
    });
}

void TestRenderDialogAnimation::cleanup()
{
    // The dialog goes first, while the context it works on still exists. The context follows, and
    // only then the animation and the temporary folder that its settings refer to.
    dialog.reset();
    PModalDialogs::setScript({});
    // The map holds a pointer to an object it does not own, so it is emptied before the context is
    // deleted.
    if (hub)
        hub->timelineContext->animations.clear();
    delete hub;
    hub = nullptr;
    animation.reset();
    home.reset();
}

void TestRenderDialogAnimation::makeDialog()
{
    dialog = std::make_unique<PRenderDialog>();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestRenderDialogAnimation::animationJobOpensOnTheAnimationPage()
{
    hub->renderContext->renderSettings();
    // The job may still be null after renderSettings(); the test then supplies one with a size,
    // because the flag below has to be set before the dialog is built.
    if (!job()) {
        hub->renderContext->renderJob = new orvRT_render_job;
        job()->width = 800;
        job()->height = 600;
    }
    job()->animation = true;
    makeDialog();
    QVERIFY(button("animationButton")->isChecked());
    QVERIFY(dialog->mainTab->animationPage()->isVisible());
    QVERIFY(!dialog->mainTab->imagePage()->isVisible());
    QVERIFY(asked.isEmpty());
    QVERIFY(job()->animation);

    // Switching pages also writes the choice back: the click alone must clear the job's flag.
    button("stillButton")->click();
    QVERIFY(dialog->mainTab->imagePage()->isVisible());
    QVERIFY(!job()->animation);
}

void TestRenderDialogAnimation::losingTheLastAnimationFallsBackSilently()
{
    makeDialog();
    button("animationButton")->click();
    QVERIFY(asked.isEmpty());
    QVERIFY(dialog->mainTab->animationPage()->isVisible());
    QVERIFY(job()->animation);

    // The map is emptied before the event is sent, so whoever handles it already finds no
    // animation left. The node itself is still alive in the fixture, which keeps the pointer
    // passed along valid.
    hub->timelineContext->animations.clear();
    hub->inputContext->trigger(PInput::AnimationDeleted, animation.get());
    QVERIFY(asked.isEmpty());
    QVERIFY(button("stillButton")->isChecked());
    QVERIFY(dialog->mainTab->imagePage()->isVisible());
    QVERIFY(!job()->animation);
}

void TestRenderDialogAnimation::refusedOutputs_data()
{
    // Column names and types must match the QFETCH calls in refusedOutputs(); the formats are cast
    // to int for that reason.
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("frames");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("message");
    QTest::newRow("video of tiff 32 frames")
        << true << true << int(Tiff32) << "You cannot use EXR or TIFF 32 for the frames when encoding a movie!";
    // Frames are not kept in this row, yet the format is still refused, since the movie is encoded
    // from them.
    QTest::newRow("video of exr frames")
        << true << false << int(Exr) << "You cannot use EXR or TIFF 32 for the frames when encoding a movie!";
    // Jpeg is not one of the refused formats, so only the missing outputs can cause this message.
    QTest::newRow("neither video nor frames")
        << false << false << int(Jpeg) << "You have to choose to encode video, create frames or both!";
}

void TestRenderDialogAnimation::refusedOutputs()
{
    QFETCH(bool, video);
    QFETCH(bool, frames);
    QFETCH(int, format);
    QFETCH(QString, message);
    makeDialog();
    button("animationButton")->click();
    // Set on the job directly, after the page switch, so the checks are exercised without going
    // through the page's controls.
    job()->create_video = video;
    job()->save_frames = frames;
    job()->image_format = format;
    QVERIFY(!dialog->validateJob());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].icon, QMessageBox::Critical);
    QCOMPARE(asked[0].title, QStringLiteral("Prismel 4"));
    QCOMPARE(asked[0].text, message);
    // Refused before anything is rendered: the render mode never started.
    QVERIFY(!dialog->renderNow());
    QVERIFY(!dialog->rendering);
    QCOMPARE(hub->configuration->screenshot_number, 3);
}

void TestRenderDialogAnimation::framesOnlyFillsTheJob()
{
    makeDialog();
    button("animationButton")->click();
    PRenderAnimationWidget *page = dialog->mainTab->animationPage();
    job()->save_frames = true;
    job()->image_format = Png;
    // validateJob() does more than check: on success the names and folders of the page are in the
    // job and the frames folder exists on disk, although nothing has been rendered.
    QVERIFY(dialog->validateJob());
    QVERIFY(asked.isEmpty());
    QCOMPARE(QString::fromStdString(job()->frame_pattern), page->framePattern());
    QVERIFY(page->framePattern().endsWith(".png"));
    QCOMPARE(QString::fromStdString(job()->output_folder), page->framesFolder());
    QVERIFY(QFileInfo(page->framesFolder()).isDir());
    QCOMPARE(QString::fromStdString(job()->video_file), page->videoFolder() + "/" + page->videoName());
    QCOMPARE(job()->video_format, page->videoFormat());
    // The job's output name stays the video's, without the frames' extension behind it.
    QCOMPARE(QString::fromStdString(job()->output_file), page->videoName());
}

void TestRenderDialogAnimation::existingFramesFolderAsks()
{
    makeDialog();
    button("animationButton")->click();
    PRenderAnimationWidget *page = dialog->mainTab->animationPage();
    job()->create_video = true;
    // The folder's existence alone raises the question; it is empty here.
    QVERIFY(QDir().mkpath(page->framesFolder()));
    // Declining must make validateJob() fail, which stops the render before it starts.
    answers << QMessageBox::No;
    QVERIFY(!dialog->validateJob());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Overwrite"));
    QCOMPARE(asked[0].text, QStringLiteral("%1 already exists.\nDo you want you to overwrite?")
                                .arg(QFileInfo(page->framesFolder()).absoluteFilePath()));

    // An existing video is named instead of the folder.
    QFile video(page->videoFolder() + "/" + page->videoName());
    // Opening for writing creates the file; a video of zero bytes already counts as existing.
    QVERIFY(video.open(QIODevice::WriteOnly));
    video.close();
    // Forgets the first question, so the size below counts only those of the second call.
    asked.clear();
    answers << QMessageBox::Yes;
    QVERIFY(dialog->validateJob());
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].text.startsWith(video.fileName() + " already exists."));
}

// Provides main() with an application object and runs the private slots. The moc output is
// included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestRenderDialogAnimation)
#include "test_render_dialog_animation.moc"

// The two pages edit one job: a size set on the animation page is the size the still page
// shows next, both numbers, and the other way round.
void TestRenderDialogAnimation::stillAndAnimationPagesShowTheJobsSize()
{
    // A 16:9 size, set before the dialog is built so that it opens with it. Only widths are typed
    // below and the heights must follow: 1280 * 900 / 1600 = 720, 320 gives 180 and 640 gives 360.
    hub->renderContext->width = 1600;
    hub->renderContext->height = 900;
    makeDialog();
    QWidget *still = dialog->mainTab->imagePage();
    QWidget *movie = dialog->mainTab->animationPage();
    typeInto(still, "widthEdit", QStringLiteral("1280"));
    QCOMPARE(textOf(still, "heightEdit"), QStringLiteral("720"));

    button("animationButton")->click();
    QVERIFY(movie->isVisible());
    typeInto(movie, "widthEdit", QStringLiteral("320"));
    QCOMPARE(job()->width, 320);
    QCOMPARE(job()->height, 180);

    button("stillButton")->click();
    QVERIFY(still->isVisible());
    QCOMPARE(textOf(still, "widthEdit"), QStringLiteral("320"));
    QCOMPARE(textOf(still, "heightEdit"), QStringLiteral("180"));
    // Now the other direction: the still page changes the size and the animation page has to show
    // it when it returns.
    typeInto(still, "widthEdit", QStringLiteral("640"));

    button("animationButton")->click();
    QCOMPARE(textOf(movie, "widthEdit"), QStringLiteral("640"));
    QCOMPARE(textOf(movie, "heightEdit"), QStringLiteral("360"));
    QCOMPARE(job()->width, 640);
    QCOMPARE(job()->height, 360);
}

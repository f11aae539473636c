// The animation output group: the time range against a 10-second timeline at 30 fps, the
// frame-range corrections, the names the video and frame formats give, the alpha control,
// the folder the frames go to and the size that follows the real-time view. Edits go
// through the widgets the user types into; the job record is the render context's own.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderAnimationWidget.h"
#include "timeline/PTime.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// A timeline item of a fixed span: the root folder ends where it ends.
struct FixedSpan : PTimeline
{
    // The span covers the seconds between from and to, and init() hangs it under the root with
    // addChild(). As the timeline ends where this item ends, a test makes the whole timeline
    // longer by moving the end of the span.
    FixedSpan(PTimelineContext *c, float from, float to) : PTimeline(AnimationKind, c, c->root)
    {
        setStart(from);
        setEnd(to);
    }
    QString name() const override { return QStringLiteral("span"); }
    void setName(const QString &) override {}
    QList<PTimeline *> children() const override { return {}; }
    void collectAnimations(QList<PTimeline *> &) override {}
    // Keeps the start and moves the end: a span that starts at 2 and is given a duration of 3 ends
    // at 5.
    void setDuration(float d) override { setEnd(start() + d); }
    bool isFixed() const override { return true; }
    bool isMovable() const override { return false; }
    QColor color() const override { return Qt::gray; }
};
} // namespace

// Qt Test calls init() before and cleanup() after each test function, and does so for each data
// row of framePattern(), so a test starts with a new job, span and home folder. The widget is not
// built in init(): a test first sets the job or the timeline as it needs them and then calls
// makeWidget(), because the widget takes its first state from them.
class TestRenderAnimationWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entireDurationAndWorkArea();
    void durationChangeTakesTheWholeTimeline();
    void frameRangeIsCorrected();
    void fpsChangeRecountsTheFrames();
    void frameRangeCountHolds();
    void videoFormatNamesTheVideo();
    void framePattern_data();
    void framePattern();
    void jpegDisablesAlphaButKeepsTheFlag();
    void folderEditsWriteTheFramesFolder();
    void outputFlagsFollowTheGroups();
    void sizeFollowsTheView();
    void namesAdvanceAfterARender();

private:
    void makeWidget();
    // Finds a control by its object name, so renaming one in the widget breaks the tests at run
    // time and not at compile time. A missing control ends the whole program through qFatal(),
    // which is why callers use the result without a null check.
    template <typename T> T *child(const char *name) const
    {
        T *found = widget->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // Selecting the old text first makes the first key replace it. Return then finishes the edit,
    // but only when the line edit's validator accepts the text; for rejected text
    // editingFinished() is not emitted and the job keeps its value, which sizeFollowsTheView()
    // relies on.
    void type(const char *name, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Looks the entry up by the format code stored as its data, so the order of the list does not
    // matter. setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
    // user, so the signal is sent by hand. A failed QVERIFY leaves this helper only; the calling
    // test goes on.
    void choose(const char *list, int code)
    {
        QComboBox *box = child<QComboBox>(list);
        const int index = box->findData(code);
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    // The same record that the hub's render context points to. Tests write it before makeWidget()
    // to set a starting state and read it afterwards to see what the widget stored.
    orvRT_render_job *job = nullptr;
    // Owned here, while the timeline's root is given a plain pointer to it; cleanup() has to take
    // it out of the root before it is destroyed.
    std::unique_ptr<FixedSpan> span;
    std::unique_ptr<PRenderAnimationWidget> widget;
};

// The user folders are redirected before the hub is fetched, so that the hub already starts with
// the temporary ones. The values set here are the base of the numbers expected below: a counter of
// 7 gives "scene.7", and 10 seconds at 30 fps give 300 frames.
void TestRenderAnimationWidget::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->screenshot_number = 7;
    hub->configuration->animation = home->filePath(QStringLiteral("Animations"));
    job = new orvRT_render_job;
    job->width = 1920;
    job->height = 1080;
    job->output_file = "scene";
    job->frame_pattern = "frame.%d.jpg";
    hub->renderContext->renderJob = job;
    hub->renderContext->width = 1920;
    hub->renderContext->height = 1080;
    PTimelineContext *timeline = hub->timelineContext;
    timeline->fps = 30.0;
    span = std::make_unique<FixedSpan>(timeline, 0.0f, 10.0f);
    timeline->root->addChild(span.get());
}

// The order matters: the widget goes first because it works on the hub and the job, then the span
// leaves the root and is destroyed, then the hub goes, and the temporary folder is removed last.
// The test of hub covers an init() that stopped before the hub was set.
void TestRenderAnimationWidget::cleanup()
{
    widget.reset();
    if (hub && hub->timelineContext)
        hub->timelineContext->root->removeChild(span.get());
    span.reset();
    delete hub;
    hub = nullptr;
    home.reset();
}

// The widget must really be shown, since frameRangeIsCorrected() and entireDurationAndWorkArea()
// ask for the visibility of its edits, and isVisible() is false for a child of a hidden parent.
void TestRenderAnimationWidget::makeWidget()
{
    widget = std::make_unique<PRenderAnimationWidget>();
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
}

void TestRenderAnimationWidget::entireDurationAndWorkArea()
{
    makeWidget();
    // Creating and showing the widget is enough to fill the job: 10 s x 30 fps = 300 frames,
    // numbered 0 to 299.
    QCOMPARE(job->start_time, 0.0f);
    QCOMPARE(job->end_time, 10.0f);
    QCOMPARE(job->frame_count, 300);
    QCOMPARE(job->last_frame, 299);
    QVERIFY(job->animation);
    QCOMPARE(label("framesLabel"), QStringLiteral("300"));

    // Choosing the whole timeline again takes int(end x fps) as the last frame.
    child<QAbstractButton>("entireButton")->click();
    QCOMPARE(job->last_frame, 300);
    // The label counts duration x fps and not last - first + 1, which would give 301 here.
    QCOMPARE(label("framesLabel"), QStringLiteral("300"));

    hub->timelineContext->playStart = 2.0f;
    // A negative end of the work area stands for the end of the timeline. The area is then 2 to 10
    // s: 8 s x 30 fps = 240 frames, from frame 2 x 30 = 60 to frame 10 x 30 = 300.
    hub->timelineContext->playEnd = -1.0f;
    child<QAbstractButton>("workAreaButton")->click();
    QCOMPARE(label("framesLabel"), QStringLiteral("240"));
    QCOMPARE(label("durationLabel"), PTime(8.0f).toString());
    QCOMPARE(job->first_frame, 60);
    QCOMPARE(job->last_frame, 300);
    // The job's time range stays the whole timeline.
    QCOMPARE(job->frame_count, 300);
    QVERIFY(!child<QLineEdit>("firstFrameEdit")->isVisible());

    // A new work area on the bus is taken in the chosen mode.
    hub->timelineContext->playEnd = 4.0f;
    hub->inputContext->trigger(PInput::WorkAreaChanged);
    // From 2 to 4 s there are 2 x 30 = 60 frames, and the last one is 4 x 30 = 120. Writing
    // playEnd alone tells nobody; the widget recounts on the event.
    QCOMPARE(label("framesLabel"), QStringLiteral("60"));
    QCOMPARE(job->last_frame, 120);
}

void TestRenderAnimationWidget::durationChangeTakesTheWholeTimeline()
{
    makeWidget();
    hub->timelineContext->playStart = 2.0f;
    child<QAbstractButton>("workAreaButton")->click();
    // Makes sure the range does not start at 0 yet, so that the 0 expected after the new duration
    // proves a reset.
    QCOMPARE(job->first_frame, 60);

    span->setEnd(12.0f);
    hub->inputContext->trigger(PInput::DurationChanged);
    QCOMPARE(job->end_time, 12.0f);
    QCOMPARE(job->frame_count, 360);
    QCOMPARE(job->first_frame, 0);
    // 12 s x 30 fps = 360. The last frame follows the int(end x fps) rule here too, so it equals
    // the frame count instead of being one below it.
    QCOMPARE(job->last_frame, 360);
    QCOMPARE(label("framesLabel"), QStringLiteral("360"));
    // Only the range goes back to the whole timeline; the chosen mode stays on the work area.
    QVERIFY(child<QAbstractButton>("workAreaButton")->isChecked());
}

void TestRenderAnimationWidget::frameRangeIsCorrected()
{
    makeWidget();
    child<QAbstractButton>("frameRangeButton")->click();
    QVERIFY(child<QLineEdit>("firstFrameEdit")->isVisible());
    QVERIFY(child<QLineEdit>("lastFrameEdit")->isVisible());

    // The last frame is lowered first so that the next entry, 50, lies behind it. The first frame
    // is then pulled back to 20, and a range of 20 to 20 counts as one frame, as both ends belong
    // to it.
    type("lastFrameEdit", QStringLiteral("20"));
    QCOMPARE(job->last_frame, 20);
    type("firstFrameEdit", QStringLiteral("50"));
    QCOMPARE(job->first_frame, 20);
    QCOMPARE(text("firstFrameEdit"), QStringLiteral("20"));
    QCOMPARE(label("framesLabel"), QStringLiteral("1"));

    // The upper limit is frame_count - 1 = 299. With the first frame still at 20 the range holds
    // 299 - 20 + 1 = 280 frames, which last 280 / 30 = 9.33 s.
    type("lastFrameEdit", QStringLiteral("1000"));
    QCOMPARE(job->last_frame, 299);
    QCOMPARE(text("lastFrameEdit"), QStringLiteral("299"));
    QCOMPARE(label("framesLabel"), QStringLiteral("280"));
    QCOMPARE(label("durationLabel"), PTime(280.0f / 30.0f).toString());

    type("firstFrameEdit", QStringLiteral("-5"));
    QCOMPARE(job->first_frame, 0);
    // The last frame cannot fall below the first one, which the entry before has just set to 0.
    type("lastFrameEdit", QStringLiteral("-3"));
    QCOMPARE(job->last_frame, 0);
}

void TestRenderAnimationWidget::fpsChangeRecountsTheFrames()
{
    makeWidget();
    hub->timelineContext->fps = 25.0;
    hub->inputContext->trigger(PInput::FpsChanged);
    // 10 s x 25 fps = 250 frames. The last frame is one below the count, as at creation, and not
    // int(end x fps) as after a change of duration.
    QCOMPARE(job->frame_count, 250);
    QCOMPARE(job->last_frame, 249);
    QCOMPARE(label("framesLabel"), QStringLiteral("250"));
}

// A render hides and shows the dialog again, and a new frame rate arrives on the bus: the
// label still counts the frames of the chosen range.
void TestRenderAnimationWidget::frameRangeCountHolds()
{
    makeWidget();
    child<QAbstractButton>("frameRangeButton")->click();
    type("firstFrameEdit", QStringLiteral("0"));
    type("lastFrameEdit", QStringLiteral("19"));
    QCOMPARE(label("framesLabel"), QStringLiteral("20"));
    // Showing the widget again must not replace the typed range with that of the whole timeline.
    widget->hide();
    widget->show();
    QCOMPARE(label("framesLabel"), QStringLiteral("20"));
    QCOMPARE(job->first_frame, 0);
    QCOMPARE(job->last_frame, 19);
    hub->timelineContext->fps = 10.0;
    hub->inputContext->trigger(PInput::FpsChanged);
    QCOMPARE(label("framesLabel"), QStringLiteral("20"));
    // The timeline shrinks to 10 s x 10 fps = 100 frames, but the range 0 to 19 still fits, so the
    // label keeps its 20.
    QCOMPARE(job->frame_count, 100);
}

void TestRenderAnimationWidget::videoFormatNamesTheVideo()
{
    makeWidget();
    // The name is made of the job's "scene", the counter 7 from init() and the suffix of the
    // format selected at the start.
    QCOMPARE(text("videoNameEdit"), QStringLiteral("scene.7.avi"));
    choose("videoFormatList", Mov);
    QCOMPARE(text("videoNameEdit"), QStringLiteral("scene.7.mov"));
    QCOMPARE(widget->videoFormat(), int(Mov));
    choose("videoFormatList", Mp4);
    QCOMPARE(text("videoNameEdit"), QStringLiteral("scene.7.mp4"));
    choose("videoFormatList", Flv);
    QCOMPARE(widget->videoName(), QStringLiteral("scene.7.flv"));
    // Not written into the job until the names are committed.
    QCOMPARE(job->output_file, std::string("scene.7.avi"));
    widget->commitNames();
    QCOMPARE(job->output_file, std::string("scene.7.flv"));
}

// Each row gives the name typed, the format chosen afterwards and the name that results. A known
// image suffix is exchanged, an unknown one stays in front of the new suffix, and a name without a
// frame number gets ".%d" before the suffix.
void TestRenderAnimationWidget::framePattern_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("jpg to exr") << "frame.%d.jpg" << int(Exr) << "frame.%d.exr";
    QTest::newRow("jpg to png") << "frame.%d.jpg" << int(Png) << "frame.%d.png";
    QTest::newRow("no number") << "shot" << int(Jpeg) << "shot.%d.jpg";
    QTest::newRow("padded number kept") << "render.%04d.exr" << int(Exr) << "render.%04d.exr";
    QTest::newRow("tiff 32") << "a.%d.png" << int(Tiff32) << "a.%d.tif";
    QTest::newRow("other suffix kept") << "a.%d.bmp" << int(Png) << "a.%d.bmp.png";
    QTest::newRow("width without zero is no number") << "a.%5d" << int(Jpeg) << "a.%d.jpg";
}

void TestRenderAnimationWidget::framePattern()
{
    QFETCH(QString, typed);
    QFETCH(int, format);
    QFETCH(QString, pattern);
    makeWidget();
    // The name edit's validator is the widget kit's; the text is set as a paste would.
    QLineEdit *name = child<QLineEdit>("framesNameEdit");
    name->setText(typed);
    emit name->editingFinished();
    // Finishing the edit stores the text as it was typed; the suffix and the frame number are put
    // right when a format is chosen.
    QCOMPARE(job->frame_pattern, typed.toStdString());
    choose("framesFormatList", format);
    QCOMPARE(job->image_format, format);
    QCOMPARE(text("framesNameEdit"), pattern);
    QCOMPARE(widget->framePattern(), pattern);
}

void TestRenderAnimationWidget::jpegDisablesAlphaButKeepsTheFlag()
{
    // Set before the widget exists, because the check box takes its first state from the job.
    job->image_format = Png;
    job->alpha = true;
    makeWidget();
    QCheckBox *alpha = child<QCheckBox>("alphaCheck");
    QVERIFY(alpha->isEnabled());
    QVERIFY(alpha->isChecked());
    choose("framesFormatList", Jpeg);
    QVERIFY(!alpha->isEnabled());
    QVERIFY(!alpha->isChecked());
    QVERIFY(job->alpha);
    choose("framesFormatList", Exr);
    QVERIFY(alpha->isEnabled());
    // Going back to a format with alpha enables the box but leaves it unchecked, although the
    // job's flag is still set. The first click therefore checks it, and it takes the second click
    // to clear the flag.
    alpha->click();
    QVERIFY(alpha->isChecked());
    QVERIFY(job->alpha);
    alpha->click();
    QVERIFY(!job->alpha);
}

void TestRenderAnimationWidget::folderEditsWriteTheFramesFolder()
{
    makeWidget();
    const QString animations = QDir::toNativeSeparators(hub->configuration->animation + QStringLiteral("/scene"));
    QCOMPARE(text("videoFolderEdit"), animations);
    QCOMPARE(text("framesFolderEdit"), animations + QStringLiteral("/frames"));
    QCOMPARE(job->output_folder, (animations + QStringLiteral("/frames")).toStdString());

    QLineEdit *frames = child<QLineEdit>("framesFolderEdit");
    frames->setText(home->filePath(QStringLiteral("elsewhere")));
    QLineEdit *video = child<QLineEdit>("videoFolderEdit");
    video->setText(home->filePath(QStringLiteral("videos")));
    // setText() does not emit textEdited(), so the job has not heard of either new folder until
    // this signal. It comes from the video edit, yet what the job receives is the text of the
    // frames edit; the video folder is read through videoFolder().
    emit video->textEdited(video->text());
    QCOMPARE(job->output_folder, home->filePath(QStringLiteral("elsewhere")).toStdString());
    QCOMPARE(widget->videoFolder(), home->filePath(QStringLiteral("videos")));
}

void TestRenderAnimationWidget::outputFlagsFollowTheGroups()
{
    job->create_video = true;
    makeWidget();
    QGroupBox *video = child<QGroupBox>("videoGroup");
    QGroupBox *frames = child<QGroupBox>("framesGroup");
    QVERIFY(video->isChecked());
    QVERIFY(!frames->isChecked());
    // A checkable group box toggles on a click of its title's check box.
    video->setChecked(false);
    // setChecked() emits no clicked(), the signal that stands for the user's click, so it is sent
    // by hand for both groups.
    emit video->clicked(false);
    frames->setChecked(true);
    emit frames->clicked(true);
    QVERIFY(!job->create_video);
    QVERIFY(job->save_frames);
}

void TestRenderAnimationWidget::sizeFollowsTheView()
{
    makeWidget();
    QSignalSpy refreshed(widget.get(), &PRenderAnimationWidget::refreshRegion);
    hub->renderContext->width = 1600;
    hub->renderContext->height = 800;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    // The job keeps its width and takes the ratio of the view: 1920 x 800 / 1600 = 960.
    QCOMPARE(job->height, 960);
    QCOMPARE(text("heightEdit"), QStringLiteral("960"));
    QCOMPARE(refreshed.count(), 1);

    type("heightEdit", QStringLiteral("501"));
    // A typed height changes the width by the same 2:1 ratio: 501 x 2 = 1002.
    QCOMPARE(job->width, 1002);
    QCOMPARE(job->height, 501);

    // A view without height keeps the ratio.
    hub->renderContext->height = 0;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    QCOMPARE(job->height, 501);

    type("widthEdit", QStringLiteral("0"));
    // Out of the validator's range: the edit does not finish and the job keeps its size.
    QCOMPARE(job->width, 1002);
}

void TestRenderAnimationWidget::namesAdvanceAfterARender()
{
    makeWidget();
    // With Mp4 chosen, the ".jpg" of the job's next name shows that the suffix of the video comes
    // from the list and not from output_file.
    choose("videoFormatList", Mp4);
    job->output_file = "scene.8.jpg";
    hub->configuration->screenshot_number = 8;
    widget->updateNames();
    QCOMPARE(text("videoNameEdit"), QStringLiteral("scene.8.mp4"));
    // The folder takes the numbered name without its suffix, "scene.8"; at creation, when the
    // job's name was plain "scene", it had no number.
    const QString folder =
        QDir::toNativeSeparators(QDir(hub->configuration->animation).filePath(QStringLiteral("scene.8")));
    QCOMPARE(text("videoFolderEdit"), folder);
    QCOMPARE(text("framesFolderEdit"), folder + QStringLiteral("/frames"));
}

QTEST_MAIN(TestRenderAnimationWidget)
#include "test_render_animation_widget.moc"

// The turntable output group of the render dialog, offscreen and without an engine: the angle
// repairs, the increment labels, the size locked to the view, the quality scale of PNG, the
// renumbered name, the loading icon, the iBooks viewport, the frames of an animation, the FTP
// fields with their validator and colours, and the quality preview's window. Edits go through
// the controls a user types into; the settings record is the render context's own.
#include "../core/user_folders.h"
#include "../vr/ftp_test_server.h"
#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PQualityPreviewWindow.h"
#include "render/PRenderMainTab.h"
#include "render/PRenderVRWidget.h"
#include "timeline/PTime.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRFtpDialog.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
// A timeline item of a fixed span: the root folder ends where it ends.
struct FixedSpan : PTimeline
{
    // The parent given to the base is the root folder, but the constructor does not register the
    // span as a child. addSpan() does that with an explicit addChild().
    FixedSpan(PTimelineContext *c, float from, float to) : PTimeline(AnimationKind, c, c->root)
    {
        setStart(from);
        setEnd(to);
    }
    QString name() const override { return QStringLiteral("span"); }
    void setName(const QString &) override {}
    QList<PTimeline *> children() const override { return {}; }
    void collectAnimations(QList<PTimeline *> &) override {}
    // The start stays put and the end moves: a span that starts at 1 s and is given a duration of
    // 3 s ends at 4 s.
    void setDuration(float d) override { setEnd(start() + d); }
    bool isFixed() const override { return true; }
    bool isMovable() const override { return false; }
    QColor color() const override { return Qt::gray; }
};

// The three style sheets are compared as whole strings with QLineEdit::styleSheet(), so they must
// match the widget's own text character for character, spaces included.
const QString red = QStringLiteral("QLineEdit { background: #DF0101; }");
const QString yellow = QStringLiteral("QLineEdit { background: #F3F781; }");
const QString plain = QStringLiteral("QLineEdit { }");
} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of its _data()
// table, so no row sees the settings, the script or the widget of another. Tests put their values
// into the settings first and then call makeWidget(), because several of them check what the page
// does while it loads.
class TestRenderVRWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void anglePairsAreRepaired_data();
    void anglePairsAreRepaired();
    void incrementLabels_data();
    void incrementLabels();
    void sizeKeepsTheViewsAspect();
    void pngQualityUsesTenSteps();
    void nameIsRenumbered_data();
    void nameIsRenumbered();
    void nameFollowsTheSceneNotTheLastOutput();
    void loadingIcon();
    void iBooksTakesTheViewport();
    void animationFramesFollowTheTimeline();
    void animationFramesNeedAnAnimation();
    void emptyWorkAreaKeepsTheFrameRate();
    void turntableOutputClearsTheRegion();
    void hiddenPageNeverChoosesTheTurntable();

    void hostStates_data();
    void hostStates();
    void anonymousLoginNeedsNoCredentials();
    void remoteRootIsRequired();
    void embeddingWarnsAndUncheckingClears();
    void uncheckingTheGroupResetsThePreferences();
    void sceneSettingsOpenTheGroupSilently();
    void preferencesFillTheGroup();
    void testConnectivity();
    void passwordsStayOutOfFiles();

    void previewSizes();
    void previewShowsTheCompressedPicture();
    void previewWindowSize_data();
    void previewWindowSize();
    void previewOfAnUnreadableFile();

private:
    void makeWidget();
    // Looks through the whole widget tree for an object of type T with this name. A missing child
    // ends the whole run through qFatal(), so callers can use the result without a null check. It
    // needs makeWidget() to have run.
    template <typename T> T *child(const char *name) const
    {
        T *found = widget->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // setText() alone emits neither editingFinished() nor textEdited(), so the signal is sent by
    // hand to stand for the user leaving the field.
    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        emit edit->editingFinished();
    }
    void typeAngle(const char *row, float value)
    {
        // QString::number() drops trailing zeros, so 100.0f is typed as "100" and -95.0f as "-95".
        typeInto(child<PDoubleSliderEdit>(row)->edit(), QString::number(double(value)));
    }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }
    // A reference into the render context, so a write here is seen by the page and a write by the
    // page is seen here. It is good only between init() and cleanup(), while the hub exists.
    PVRSettings &vr() const { return hub->renderContext->turntableSettings; }
    // The unique_ptr of the test owns the span and the root gets the bare pointer. A test that
    // frees the span must therefore take it out of the root first, as cleanup() does.
    void addSpan(float seconds)
    {
        span = std::make_unique<FixedSpan>(hub->timelineContext, 0.0f, seconds);
        hub->timelineContext->root->addChild(span.get());
    }
    // The FTP group filled with a complete set that a user typed.
    void fillFtp(bool anonymous)
    {
        // Unchecking this group box disables what is inside it, so the group is checked before its
        // fields are filled. The credentials come last, which means the set is complete only after
        // the final edit.
        child<QGroupBox>("ftpGroup")->setChecked(true);
        typeInto(child<QLineEdit>("ftpHostEdit"), "ftp.example.com");
        child<QSpinBox>("ftpPortBox")->setValue(2121);
        typeInto(child<QLineEdit>("ftpRemoteRootEdit"), "/www");
        if (anonymous) {
            child<QCheckBox>("ftpAnonymousCheck")->setChecked(true);
        } else {
            typeInto(child<QLineEdit>("ftpUserEdit"), "alice");
            typeInto(child<QLineEdit>("ftpPasswordEdit"), "s3cret-word");
        }
    }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    orvRT_render_job *job = nullptr;
    std::unique_ptr<FixedSpan> span;
    std::unique_ptr<PRenderVRWidget> widget;
    // Every request that reaches the script of init() is logged in "asked". Answers queued in
    // "answers" are used up in order before the default answer applies, so a test that expects no
    // question checks that "asked" is empty.
    QList<PModalDialogs::Request> asked;
    QList<PModalDialogs::Answer> answers;
};

void TestRenderVRWidget::init()
{
    home = std::make_unique<QTemporaryDir>();
    // The folders are redirected before the hub is fetched, so that paths looked up while the hub
    // is set up already lie in the temporary directory.
    isolateUserFolders(*home);
    hub = PContext::instance();
    // This counter is the number that the turntable names end in, hence the "car_VR.13" expected
    // further down.
    hub->configuration->screenshot_number = 13;
    hub->configuration->animation = home->filePath(QStringLiteral("Animations"));
    hub->configuration->resetFtpSettings();
    job = new orvRT_render_job;
    job->width = 1920;
    job->height = 1080;
    // The number 12 differs from the counter's 13 on purpose of the checks: a name built from the
    // job's output file instead of the scene and the counter would show it.
    job->output_file = "car.12.jpg";
    hub->fileName = home->filePath(QStringLiteral("car.bip"));
    hub->renderContext->renderJob = job;
    // 1600 by 900 is 16:9, the ratio that the size test works with. The job has the same ratio at
    // another size.
    hub->renderContext->width = 1600;
    hub->renderContext->height = 900;
    vr().reset();
    hub->timelineContext->fps = 30.0;
    asked.clear();
    answers.clear();
    // Replaces the real modal dialogs, which would otherwise block a run without a user. With no
    // queued answer the request's default button is returned, or Ok when it names none, and
    // accepted stays false, so a file dialog counts as cancelled.
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request;
        if (!answers.isEmpty())
            return answers.takeFirst();
        PModalDialogs::Answer answer;
        answer.button = request.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : request.defaultButton;
        answer.accepted = false;
        return answer;
    });
}

void TestRenderVRWidget::cleanup()
{
    // The order matters. The widget goes first, while the contexts it works on still exist, then
    // the span leaves the root, and the hub is deleted after both. The temporary directory goes
    // last because the configuration and scene paths point into it.
    widget.reset();
    // Null when the test added no span, or when it already removed and freed the span itself.
    if (span)
        hub->timelineContext->root->removeChild(span.get());
    span.reset();
    // The script captured "this" and, in the connectivity test, a local variable, so it must not
    // stay installed after the test.
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

void TestRenderVRWidget::makeWidget()
{
    // The page reads its settings while it is built, so values meant to be loaded must be set
    // before this call.
    widget = std::make_unique<PRenderVRWidget>();
    widget->show();
    // The wait is needed because later checks use isVisible(), which is false for children of a
    // window that is not shown. A failing QVERIFY here returns from this helper only; the calling
    // test goes on, already marked as failed.
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
}

void TestRenderVRWidget::anglePairsAreRepaired_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<float>("otherValue");
    QTest::addColumn<float>("typed");
    QTest::addColumn<float>("begin");
    QTest::addColumn<float>("end");
    // The row typed into; the other end of the pair starts at otherValue.
    QTest::newRow("horizontal begin past end") << QByteArray("uAngleBeginRow") << 50.0f << 100.0f << 100.0f << 101.0f;
    // The typed end of the pair wins and the other one gives way by one degree: an end of 20 under
    // a begin of 50 moves the begin to 19.
    QTest::newRow("horizontal end before begin") << QByteArray("uAngleEndRow") << 50.0f << 20.0f << 19.0f << 20.0f;
    // A value over the limit is cut so that both ends still fit one degree apart. 280 would put
    // the begin past 270, so the end takes 270 and the begin 269.
    QTest::newRow("vertical begin beyond 270") << QByteArray("vAngleBeginRow") << 90.0f << 280.0f << 269.0f << 270.0f;
    // The same rule at the lower limit: -95 becomes -90, and the begin at -80, now above it,
    // cannot go below -90, so the pair settles at -90 and -89.
    QTest::newRow("vertical end below -90") << QByteArray("vAngleEndRow") << -80.0f << -95.0f << -90.0f << -89.0f;
    // The counter-case: 10 lies below 90 and within the limits, so neither end may change.
    QTest::newRow("vertical in order") << QByteArray("vAngleBeginRow") << 90.0f << 10.0f << 10.0f << 90.0f;
}

void TestRenderVRWidget::anglePairsAreRepaired()
{
    QFETCH(QByteArray, row);
    QFETCH(float, otherValue);
    QFETCH(float, typed);
    QFETCH(float, begin);
    QFETCH(float, end);
    // The row's object name carries both choices: its first letter picks the horizontal or
    // vertical pair, and "Begin" in it tells which end is typed.
    const bool horizontal = row.startsWith('u');
    const bool typingBegin = row.contains("Begin");
    // References, not copies, because the values are compared after the page has repaired them in
    // the settings.
    float &b = horizontal ? vr().uAngleBegin : vr().vAngleBegin;
    float &e = horizontal ? vr().uAngleEnd : vr().vAngleEnd;
    (typingBegin ? e : b) = otherValue;
    makeWidget();
    typeAngle(row.constData(), typed);
    QCOMPARE(b, begin);
    QCOMPARE(e, end);
    // Both controls show the repaired pair.
    const QByteArray prefix = horizontal ? "uAngle" : "vAngle";
    // The control that was not typed into is checked as well; repairing the settings without
    // refreshing it would leave a stale number on screen.
    QCOMPARE(child<PDoubleSliderEdit>(prefix + "BeginRow")->edit()->text().toFloat(), begin);
    QCOMPARE(child<PDoubleSliderEdit>(prefix + "EndRow")->edit()->text().toFloat(), end);
}

void TestRenderVRWidget::incrementLabels_data()
{
    QTest::addColumn<float>("begin");
    QTest::addColumn<float>("end");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QString>("shown");
    // On a closed circle the last frame must not repeat the first, so the span is divided by the
    // frame count: 360 / 18 = 20.0.
    QTest::newRow("full circle") << -180.0f << 180.0f << 18 << true << "20.0";
    // On an open arc both ends get a frame, so there is one step fewer than frames: 90 / (10 - 1)
    // = 10.0.
    QTest::newRow("quarter") << 0.0f << 90.0f << 10 << true << "10.0";
    // The full vertical range is divided like the full circle: 180 / 9 = 20.0. Dividing by 8 steps
    // would give 22.5.
    QTest::newRow("full half circle") << -90.0f << 90.0f << 9 << false << "20.0";
    // Short of the full range the open rule applies again: 160 / (9 - 1) = 20.0. The same label as
    // the row above therefore comes from the other formula.
    QTest::newRow("less than half") << -80.0f << 80.0f << 9 << false << "20.0";
    // With one frame the open rule would divide by zero and there is no step to show, so the label
    // is N/A even for a full circle.
    QTest::newRow("one frame") << -180.0f << 180.0f << 1 << true << "N/A";
    QTest::newRow("one vertical frame") << -90.0f << 90.0f << 1 << false << "N/A";
}

void TestRenderVRWidget::incrementLabels()
{
    QFETCH(float, begin);
    QFETCH(float, end);
    QFETCH(int, frames);
    QFETCH(bool, horizontal);
    QFETCH(QString, shown);
    if (horizontal) {
        vr().uAngleBegin = begin;
        vr().uAngleEnd = end;
        vr().hFrames = frames;
    } else {
        vr().vAngleBegin = begin;
        vr().vAngleEnd = end;
        vr().vFrames = frames;
    }
    makeWidget();
    QCOMPARE(label(horizontal ? "hIncrementLabel" : "vIncrementLabel"), shown);
    // The total is the product of both directions, because each vertical position gets a full set
    // of horizontal frames.
    QCOMPARE(label("imagesLabel"), QString::number(vr().hFrames * vr().vFrames));
    // One frame in a direction makes its angles meaningless.
    QCOMPARE(child<QWidget>(horizontal ? "uAngleBeginRow" : "vAngleBeginRow")->isEnabled(), frames > 1);
}

void TestRenderVRWidget::sizeKeepsTheViewsAspect()
{
    makeWidget();
    // The stored size was brought to the view's 16:9 when the page was built.
    QCOMPARE(vr().height, qRound(vr().width * 9.0 / 16.0));
    // The edited side leads and the other follows the 16:9 view: 800 * 9 / 16 = 450, and below
    // 1080 * 16 / 9 = 1920.
    typeInto(child<QLineEdit>("vrWidthEdit"), "800");
    QCOMPARE(vr().width, 800);
    QCOMPARE(vr().height, 450);
    QCOMPARE(child<QLineEdit>("vrHeightEdit")->text(), QStringLiteral("450"));
    typeInto(child<QLineEdit>("vrHeightEdit"), "1080");
    QCOMPARE(vr().width, 1920);
    QCOMPARE(child<QLineEdit>("vrWidthEdit")->text(), QStringLiteral("1920"));

    // A new view ratio keeps the width and takes the ratio.
    hub->renderContext->width = 1000;
    hub->renderContext->height = 1000;
    // The event is sent after both fields are set, so the page computes with the finished 1:1
    // ratio and not with 1000 by 900.
    hub->inputContext->trigger(PInput::ResolutionChanged);
    QCOMPARE(vr().width, 1920);
    QCOMPARE(vr().height, 1920);
    // The job must follow the new ratio too, not only the turntable settings; otherwise the two
    // sizes would disagree.
    QCOMPARE(job->height, job->width);
}

// The slider has 100 steps for JPEG and 10 for PNG. Switching formats rescales what is shown but
// leaves the stored quality alone; only a change through the slider or the edit writes it.
void TestRenderVRWidget::pngQualityUsesTenSteps()
{
    vr().quality = 85;
    job->image_format = Jpeg;
    makeWidget();
    auto *slider = child<QSlider>("qualitySlider");
    auto *edit = child<QLineEdit>("qualityEdit");
    auto *formats = child<QComboBox>("vrFormatList");
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), 85);
    QVERIFY(!child<QCheckBox>("vrAlphaCheck")->isVisible());

    formats->setCurrentIndex(1);
    QCOMPARE(slider->maximum(), 10);
    // 85 becomes step 8 because the division by ten drops the remainder, and the edit shows 8 * 10
    // = 80.
    QCOMPARE(slider->value(), 8);
    QCOMPARE(edit->text(), QStringLiteral("80"));
    // Had the switch written the rounded value back, merely looking at PNG would have turned 85
    // into 80.
    QCOMPARE(vr().quality, 85);
    QCOMPARE(job->image_format, int(Png));
    QVERIFY(job->alpha);
    QVERIFY(child<QCheckBox>("vrAlphaCheck")->isVisible());

    formats->setCurrentIndex(0);
    QCOMPARE(slider->maximum(), 100);
    // Going back takes the slider from step 8 to 80, not to the stored 85, which still has not
    // been touched.
    QCOMPARE(slider->value(), 80);
    QCOMPARE(vr().quality, 85);
    QVERIFY(!job->alpha);

    // The slider and the edit write the quality, each on its own scale.
    slider->setValue(60);
    QCOMPARE(vr().quality, 60);
    QCOMPARE(edit->text(), QStringLiteral("60"));
    formats->setCurrentIndex(1);
    slider->setValue(3);
    // The stored quality stays on the 0 to 100 scale in both formats, so step 3 of PNG is written
    // as 30.
    QCOMPARE(vr().quality, 30);
    QCOMPARE(edit->text(), QStringLiteral("30"));
    typeInto(edit, "72");
    // 72 is no whole step, so it falls to step 7, and this time the stored value is 70 because the
    // user made the edit.
    QCOMPARE(slider->value(), 7);
    QCOMPARE(vr().quality, 70);
}

// After a render or a queued job the job's output file is that job's numbered name; the
// turntable is still named after the scene.
void TestRenderVRWidget::nameFollowsTheSceneNotTheLastOutput()
{
    // The scene name has two dots. The expected "bottle" shows that it is cut at the first one, so
    // "v2" does not end up in the turntable's name.
    hub->fileName = home->filePath(QStringLiteral("bottle.v2.bip"));
    job->output_file = "queued-b.7.jpg";
    makeWidget();
    QCOMPARE(child<QLineEdit>("vrNameEdit")->text(), QStringLiteral("bottle_VR.13"));
    QCOMPARE(vr().name, QStringLiteral("bottle_VR.13"));
}

void TestRenderVRWidget::nameIsRenumbered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("renumbered");
    // Digits after the last dot count as the number and are replaced by the counter: 12 becomes
    // 13.
    QTest::newRow("number") << "car_VR.12" << "car_VR.13";
    // Nothing follows the dot, so there is no number to replace and none is added.
    QTest::newRow("dot last") << "car_VR." << "car_VR.";
    QTest::newRow("no number") << "car" << "car";
    // Without a dot a name made up of digits is taken as the number itself, so the whole of it is
    // replaced.
    QTest::newRow("digits only") << "2024" << "13";
}

void TestRenderVRWidget::nameIsRenumbered()
{
    QFETCH(QString, name);
    QFETCH(QString, renumbered);
    makeWidget();
    // The first name comes from the scene's name and the render counter.
    QCOMPARE(child<QLineEdit>("vrNameEdit")->text(), QStringLiteral("car_VR.13"));
    auto *edit = child<QLineEdit>("vrNameEdit");
    edit->setText(name);
    // The name is stored on textEdited(), which setText() does not emit. Without this line the
    // settings would keep the first name.
    emit edit->textEdited(name);
    QCOMPARE(vr().name, name);
    // Takes the number from the configuration's counter, still 13 from init(), and must update the
    // settings and the field together.
    widget->updateName();
    QCOMPARE(vr().name, renumbered);
    QCOMPARE(edit->text(), renumbered);
}

void TestRenderVRWidget::loadingIcon()
{
    const QString picture = home->filePath("icon.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QVERIFY(image.save(picture));
    // The suffix says PNG but the content is plain text, so the file is refused only if its
    // content is read.
    const QString text = home->filePath("notes.png");
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture, whatever its name says\n");
    notes.close();
    vr().loadingIcon = picture;
    makeWidget();
    QCOMPARE(vr().loadingIcon, picture);
    // isHidden() looks at the label's own flag, while isVisible() would also be false when a
    // section around it is closed.
    QVERIFY(!child<QLabel>("iconPreview")->isHidden());

    child<QAbstractButton>("iconResetButton")->click();
    QCOMPARE(label("iconPathLabel"), QStringLiteral("Default loading icon"));
    QCOMPARE(vr().loadingIcon, QStringLiteral(":/res/VR/pr_logo.png"));

    // A file that is no picture never becomes the icon, whatever the scene or the user names.
    PModalDialogs::Answer chosen;
    // The queued answer carries the path that the file dialog would have returned.
    chosen.text = text;
    answers << chosen;
    // Counted before the click, so that the check below proves the refusal added an entry of its
    // own.
    const int warnings = hub->logContext->entries().size();
    child<QAbstractButton>("iconBrowseButton")->click();
    QCOMPARE(asked.last().kind, PModalDialogs::OpenFile);
    QCOMPARE(asked.last().title, QStringLiteral("Select loading icon"));
    QCOMPARE(vr().loadingIcon, QStringLiteral(":/res/VR/pr_logo.png"));
    QCOMPARE(label("iconPathLabel"), QStringLiteral("Default loading icon"));
    QVERIFY(hub->logContext->entries().size() > warnings);
    QCOMPARE(hub->logContext->entries().last().level, int(LogEntry::Warning));

    // The second way in: a path that comes with the scene's settings instead of the dialog must
    // fall back to the default icon too.
    vr().loadingIcon = text;
    widget->updateFromSettings();
    QCOMPARE(vr().loadingIcon, QStringLiteral(":/res/VR/pr_logo.png"));
}

void TestRenderVRWidget::iBooksTakesTheViewport()
{
    makeWidget();
    child<QComboBox>("iBooksList")->setCurrentIndex(1);
    // Choosing the device before the widget is on changes nothing.
    QCOMPARE(vr().viewport_width, 800);
    child<QCheckBox>("iBooksCheck")->setChecked(true);
    QVERIFY(vr().iBooksWidget);
    // The list entry picks the viewport: index 1 stands for 1024 by 768 and index 0 for 2048 by
    // 1536.
    QCOMPARE(vr().viewport_width, 1024);
    QCOMPARE(vr().viewport_height, 768);
    child<QComboBox>("iBooksList")->setCurrentIndex(0);
    QCOMPARE(vr().viewport_width, 2048);
    QCOMPARE(vr().viewport_height, 1536);
    child<QCheckBox>("iBooksCheck")->setChecked(false);
    QVERIFY(!vr().iBooksWidget);
    // Switching the option off keeps the last viewport; the 800 from before is not brought back.
    QCOMPARE(vr().viewport_width, 2048);
    QCOMPARE(vr().viewport_height, 1536);
}

void TestRenderVRWidget::animationFramesFollowTheTimeline()
{
    // The span is there before the page is built, so the option is already enabled at loading. A
    // later test covers a span that arrives afterwards.
    addSpan(4.0f);
    makeWidget();
    auto *frames = child<QCheckBox>("animationFramesCheck");
    QVERIFY(frames->isEnabled());
    QVERIFY(frames->toolTip().isEmpty());
    frames->setChecked(true);
    QCOMPARE(vr().vrType, 6);
    // 4 s at 30 frames per second make 120 frames. They take up the horizontal count, and the
    // vertical one drops to 1, so the total stays 120.
    QCOMPARE(vr().hFrames, 120);
    QCOMPARE(vr().vFrames, 1);
    QCOMPARE(job->first_frame, 0);
    // The last frame is the first plus the count, 0 + 120, and not 119.
    QCOMPARE(job->last_frame, 120);
    QCOMPARE(job->frame_count, 120);
    // The timeline drives the frames, yet the job must not be flagged as an ordinary animation.
    QVERIFY(!job->animation);
    QCOMPARE(label("imagesLabel"), QStringLiteral("120"));
    QCOMPARE(label("hIncrementLabel"), QStringLiteral("N/A"));
    QCOMPARE(label("vIncrementLabel"), QStringLiteral("N/A"));
    QCOMPARE(label("fpsLabel"), QStringLiteral("30"));
    QCOMPARE(label("vrDurationLabel"), PTime(4.0f).toString());
    QVERIFY(child<QLabel>("fpsLabel")->isVisible());
    QVERIFY(child<QWidget>("vrEntireButton")->isVisible());
    QVERIFY(!child<QWidget>("vFramesRow")->isEnabled());

    // Fewer frames over the same time make a slower animation, for the job and the timeline.
    typeInto(child<PIntegerSliderEdit>("hFramesRow")->edit(), "60");
    QCOMPARE(vr().hFrames, 60);
    // The duration is fixed, so the rate gives way: 60 frames / 4 s = 15.
    QCOMPARE(job->fps, 15.0f);
    QCOMPARE(hub->timelineContext->fps, 15.0);
    QCOMPARE(label("fpsLabel"), QStringLiteral("15"));
    QCOMPARE(job->last_frame, 60);

    frames->setChecked(false);
    QCOMPARE(vr().vrType, 0);
    QVERIFY(child<QWidget>("vFramesRow")->isEnabled());
    QVERIFY(!child<QLabel>("fpsLabel")->isVisible());
}

void TestRenderVRWidget::animationFramesNeedAnAnimation()
{
    // A stored choice that no longer has an animation behind it: loading must set the type back to
    // 0, not just show the box unchecked.
    vr().vrType = 6;
    makeWidget();
    auto *frames = child<QCheckBox>("animationFramesCheck");
    QVERIFY(!frames->isEnabled());
    QVERIFY(!frames->isChecked());
    QCOMPARE(frames->toolTip(), QStringLiteral("Create an animation to use this option."));
    QCOMPARE(vr().vrType, 0);

    addSpan(2.0f);
    // Adding the child and announcing it are two steps here. The page reacts to the signal, so it
    // comes after the root already holds the span.
    emit hub->timelineContext->newTimeline(span.get(), hub->timelineContext->root);
    QVERIFY(frames->isEnabled());
    frames->setChecked(true);
    QCOMPARE(vr().vrType, 6);
    // The last animation goes while the option is on.
    hub->timelineContext->root->removeChild(span.get());
    emit hub->timelineContext->removeTimeline(span.get(), hub->timelineContext->root);
    span.reset();
    QVERIFY(!frames->isChecked());
    QVERIFY(!frames->isEnabled());
    QCOMPARE(vr().vrType, 0);
}

void TestRenderVRWidget::emptyWorkAreaKeepsTheFrameRate()
{
    addSpan(4.0f);
    vr().animTimeRange = 1;
    // Start and end are equal, so the work area lasts 0 s and a frame count divided by it gives no
    // rate.
    hub->timelineContext->playStart = 2.0f;
    hub->timelineContext->playEnd = 2.0f;
    makeWidget();
    child<QCheckBox>("animationFramesCheck")->setChecked(true);
    QVERIFY(child<QAbstractButton>("vrWorkAreaButton")->isChecked());
    // Set to differ from the timeline's 30, so that the checks below can tell "left alone" from
    // "copied from the timeline".
    job->fps = 24.0f;
    typeInto(child<PIntegerSliderEdit>("hFramesRow")->edit(), "10");
    QCOMPARE(job->fps, 24.0f);
    QCOMPARE(hub->timelineContext->fps, 30.0);
    QCOMPARE(label("fpsLabel"), QStringLiteral("N/A"));

    // A range the widget never sets counts as the whole timeline.
    vr().animTimeRange = 7;
    child<QAbstractButton>("vrEntireButton")->setChecked(false);
    // 40 frames over the whole 4 s give 10. Had the range been read as the work area, the rate
    // would have stayed at 24.
    typeInto(child<PIntegerSliderEdit>("hFramesRow")->edit(), "40");
    QCOMPARE(job->fps, 10.0f);
}

void TestRenderVRWidget::turntableOutputClearsTheRegion()
{
    job->region_enabled = true;
    // A local tab brings its own turntable page, so child() and "widget" are not used here. Being
    // local, the tab is destroyed at the end of the test, before cleanup() deletes the hub.
    PRenderMainTab tab;
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // The spy starts after the tab is shown, so the single signal counted below belongs to the
    // click.
    QSignalSpy refresh(&tab, &PRenderMainTab::refreshRegion);
    tab.findChild<QAbstractButton *>(QStringLiteral("turntableButton"))->click();
    QVERIFY(!job->region_enabled);
    QCOMPARE(refresh.size(), 1);
    QVERIFY(vr().vr_enabled);
    QVERIFY(tab.turntablePage()->isVisible());
    // The visible page names the job.
    vr().name = QStringLiteral("Spin");
    // The name goes to the job only on this call; changing the settings does not rename it by
    // itself.
    tab.applyOutputName();
    QCOMPARE(QString::fromStdString(job->output_file), QStringLiteral("Spin"));
    tab.findChild<QAbstractButton *>(QStringLiteral("stillButton"))->click();
    QVERIFY(!vr().vr_enabled);
}

// The page's frames option follows the timeline also while another output is chosen; the
// still rendered next must stay a still.
void TestRenderVRWidget::hiddenPageNeverChoosesTheTurntable()
{
    addSpan(4.0f);
    PRenderMainTab tab;
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.findChild<QAbstractButton *>(QStringLiteral("turntableButton"))->click();
    auto *frames = tab.findChild<QCheckBox *>(QStringLiteral("animationFramesCheck"));
    // Polls while events are processed, since the option may become enabled some time after the
    // click returns.
    QTRY_VERIFY(frames->isEnabled());
    frames->setChecked(true);
    QCOMPARE(vr().vrType, 6);
    tab.findChild<QAbstractButton *>(QStringLiteral("stillButton"))->click();
    QVERIFY(!vr().vr_enabled);
    // Taking the animation away makes the hidden page uncheck its option and reset the type. That
    // handling must stop there: setting vr_enabled along the way would turn the chosen still into
    // a turntable.
    hub->timelineContext->root->removeChild(span.get());
    emit hub->timelineContext->removeTimeline(span.get(), hub->timelineContext->root);
    span.reset();
    QVERIFY(!frames->isChecked());
    QCOMPARE(vr().vrType, 0);
    QVERIFY(!vr().vr_enabled);
}

// ---- FTP ------------------------------------------------------------------------------------

void TestRenderVRWidget::hostStates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("colour");
    QTest::newRow("empty") << "" << int(QValidator::Intermediate) << red;
    QTest::newRow("name") << "ftp.example.com" << int(QValidator::Acceptable) << plain;
    // Intermediate, not Invalid: the text is wrong as it stands but more typing could mend it, so
    // the keys are accepted and the field only turns yellow.
    QTest::newRow("label with a digit first") << "ftp.1example" << int(QValidator::Intermediate) << yellow;
    QTest::newRow("label ending in a hyphen") << "ftp-" << int(QValidator::Intermediate) << yellow;
    QTest::newRow("IPv4") << "192.168.10.1" << int(QValidator::Acceptable) << plain;
    QTest::newRow("IPv6 pasted whole") << "fe80::1" << int(QValidator::Acceptable) << plain;
    // No colour is given for the invalid rows because hostStates() returns before it compares one.
    QTest::newRow("underscore") << "ftp_host" << int(QValidator::Invalid) << QString();
    QTest::newRow("space") << "ftp host" << int(QValidator::Invalid) << QString();
    QTest::newRow("lone colon") << ":" << int(QValidator::Invalid) << QString();
}

void TestRenderVRWidget::hostStates()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(QString, colour);
    HostValidator validator;
    // validate() takes both arguments by non-const reference and may change them, so it works on a
    // copy and the fetched text stays as the reference.
    QString input = text;
    int position = int(input.size());
    QCOMPARE(int(validator.validate(input, position)), state);

    makeWidget();
    // The section is expanded and the group checked before the keys are sent, because a disabled
    // field takes no input.
    child<PExpandableWidget>("vrAdvanced")->setExpanded(true);
    child<QGroupBox>("ftpGroup")->setChecked(true);
    auto *host = child<QLineEdit>("ftpHostEdit");
    host->setFocus();
    host->clear();
    // For the "empty" row this types nothing, and the red colour comes from the single key further
    // down.
    QTest::keyClicks(host, text);
    if (state == QValidator::Invalid) {
        // The keystroke that makes it invalid is refused.
        QVERIFY(host->text() != text);
        return;
    }
    if (text.contains(':')) {
        // Typed key by key an address with colons is refused at its first colon; pasted whole
        // it stands.
        QVERIFY(host->text() != text);
        host->setText(text);
    } else {
        QCOMPARE(host->text(), text);
    }
    // The colour follows at the next key release.
    QTest::keyClick(host, Qt::Key_End);
    QCOMPARE(host->styleSheet(), colour);
}

void TestRenderVRWidget::anonymousLoginNeedsNoCredentials()
{
    makeWidget();
    child<PExpandableWidget>("vrAdvanced")->setExpanded(true);
    fillFtp(false);
    QVERIFY(widget->ftpFieldsValid());
    auto *user = child<QLineEdit>("ftpUserEdit");
    auto *password = child<QLineEdit>("ftpPasswordEdit");
    // Checked after the credentials were typed, so the test shows that they are cleared and the
    // fields disabled, not just ignored.
    child<QCheckBox>("ftpAnonymousCheck")->setChecked(true);
    QVERIFY(widget->ftpFieldsValid());
    QVERIFY(!user->isEnabled() && !password->isEnabled());
    QVERIFY(user->text().isEmpty() && password->text().isEmpty());
    QCOMPARE(user->styleSheet(), plain);
    QCOMPARE(password->styleSheet(), plain);
    // An anonymous login is stored with an empty user name and password.
    QCOMPARE(hub->configuration->ftpHost, QStringLiteral("ftp.example.com"));
    QCOMPARE(hub->configuration->ftpPort, quint16(2121));
    QCOMPARE(hub->configuration->ftpRemoteRoot, QStringLiteral("/www"));
    QVERIFY(hub->configuration->ftpUsername.isEmpty());
    QVERIFY(hub->configuration->ftpPassword.isEmpty());

    // Without it both credentials are needed.
    child<QCheckBox>("ftpAnonymousCheck")->setChecked(false);
    QVERIFY(!widget->ftpFieldsValid());
    typeInto(user, "bob");
    QVERIFY(!widget->ftpFieldsValid());
    typeInto(password, "pw");
    QVERIFY(widget->ftpFieldsValid());
}

void TestRenderVRWidget::remoteRootIsRequired()
{
    makeWidget();
    fillFtp(false);
    typeInto(child<QLineEdit>("ftpRemoteRootEdit"), "");
    QVERIFY(!widget->ftpFieldsValid());
    // Incomplete fields are neither stored nor tested.
    QCOMPARE(hub->configuration->ftpRemoteRoot, QStringLiteral("/www"));
    // The click ends in one message and no connectivity dialog, which is why exactly one request
    // is logged.
    child<QAbstractButton>("ftpTestButton")->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Invalid settings"));
    QCOMPARE(asked[0].text, QStringLiteral("Fill out a correct host, username and password and try again."));
    // An unchecked group is never valid.
    typeInto(child<QLineEdit>("ftpRemoteRootEdit"), "/");
    QVERIFY(widget->ftpFieldsValid());
    child<QGroupBox>("ftpGroup")->setChecked(false);
    QVERIFY(!widget->ftpFieldsValid());
}

void TestRenderVRWidget::embeddingWarnsAndUncheckingClears()
{
    makeWidget();
    fillFtp(false);
    QVERIFY(asked.isEmpty());
    // Without embedding the scene carries no FTP settings.
    QVERIFY(vr().ftpHost.isEmpty());
    auto *embed = child<QCheckBox>("ftpEmbedCheck");
    embed->setChecked(true);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Embedding settings"));
    QVERIFY(asked[0].text.startsWith("Embedding FTP settings into the BIP file will also save username and password"));
    QCOMPARE(vr().ftpHost, QStringLiteral("ftp.example.com"));
    QCOMPARE(vr().ftpPort, quint16(2121));
    QCOMPARE(vr().ftpRemoteRoot, QStringLiteral("/www"));
    QCOMPARE(vr().ftpUsername, QStringLiteral("alice"));
    QCOMPARE(vr().ftpPassword, QStringLiteral("s3cret-word"));
    // Unchecking asks nothing: the log holds one request before it and two after the box is
    // checked again, so each checking warns anew.
    embed->setChecked(false);
    QVERIFY(vr().ftpHost.isEmpty());
    QVERIFY(vr().ftpPassword.isEmpty());
    // The cleared port is 21, the standard FTP port, and not 0.
    QCOMPARE(vr().ftpPort, quint16(21));
    embed->setChecked(true);
    QCOMPARE(asked.size(), 2);
}

void TestRenderVRWidget::uncheckingTheGroupResetsThePreferences()
{
    makeWidget();
    fillFtp(false);
    child<QCheckBox>("ftpEmbedCheck")->setChecked(true);
    // Moved away from its default, so that the return to true below shows a real reset.
    child<QCheckBox>("ftpConfirmCheck")->setChecked(false);
    QCOMPARE(hub->configuration->ftpUsername, QStringLiteral("alice"));
    QVERIFY(!hub->configuration->ftpConfirm);
    child<QGroupBox>("ftpGroup")->setChecked(false);
    PConfigurationContext *c = hub->configuration;
    QVERIFY(c->ftpHost.isEmpty() && c->ftpUsername.isEmpty() && c->ftpPassword.isEmpty());
    QCOMPARE(c->ftpPort, quint16(21));
    QCOMPARE(c->ftpRemoteRoot, QStringLiteral("/"));
    QVERIFY(c->ftpConfirm && c->ftpGenTag);
    QVERIFY(child<QLineEdit>("ftpHostEdit")->text().isEmpty());
    QCOMPARE(child<QSpinBox>("ftpPortBox")->value(), 21);
    QCOMPARE(child<QLineEdit>("ftpRemoteRootEdit")->text(), QStringLiteral("/"));
    QVERIFY(child<QCheckBox>("ftpConfirmCheck")->isChecked());
    QVERIFY(!child<QCheckBox>("ftpEmbedCheck")->isChecked());
    // And the scene's copy goes with the embedding.
    QVERIFY(vr().ftpHost.isEmpty());
}

void TestRenderVRWidget::sceneSettingsOpenTheGroupSilently()
{
    vr().ftpHost = QStringLiteral("10.0.0.7");
    vr().ftpPort = 2100;
    vr().ftpRemoteRoot = QStringLiteral("/vr");
    vr().ftpUsername = QStringLiteral("carol");
    vr().ftpPassword = QStringLiteral("pw7");
    // Set along with the FTP values so that the loading of several options at once is covered;
    // none of them may raise a question.
    vr().iBooksWidget = true;
    // A competing host in the preferences. The scene's own settings win in the fields, and this
    // value must survive the loading.
    hub->configuration->ftpHost = QStringLiteral("prefs.example.com");
    makeWidget();
    QVERIFY(child<QCheckBox>("iBooksCheck")->isChecked());
    QVERIFY(asked.isEmpty());
    QVERIFY(child<QGroupBox>("ftpGroup")->isChecked());
    // Loading checks the embed box, the same change that warns when a user makes it, but here the
    // warning must not appear.
    QVERIFY(child<QCheckBox>("ftpEmbedCheck")->isChecked());
    QCOMPARE(child<QLineEdit>("ftpHostEdit")->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(child<QSpinBox>("ftpPortBox")->value(), 2100);
    QCOMPARE(child<QLineEdit>("ftpUserEdit")->text(), QStringLiteral("carol"));
    QCOMPARE(child<QLineEdit>("ftpPasswordEdit")->text(), QStringLiteral("pw7"));
    // The scene keeps them: the fields were complete when the page stored its settings.
    QCOMPARE(vr().ftpHost, QStringLiteral("10.0.0.7"));
    QCOMPARE(vr().ftpPassword, QStringLiteral("pw7"));
    // Loading stored nothing in the preferences.
    QCOMPARE(hub->configuration->ftpHost, QStringLiteral("prefs.example.com"));
}

void TestRenderVRWidget::preferencesFillTheGroup()
{
    hub->configuration->ftpHost = QStringLiteral("prefs.example.com");
    hub->configuration->ftpPort = 990;
    hub->configuration->ftpRemoteRoot = QStringLiteral("/pub");
    // True is the default, so false shows that the flag is really read from the preferences.
    hub->configuration->ftpGenTag = false;
    makeWidget();
    QVERIFY(asked.isEmpty());
    QVERIFY(child<QGroupBox>("ftpGroup")->isChecked());
    QVERIFY(!child<QCheckBox>("ftpEmbedCheck")->isChecked());
    QCOMPARE(child<QLineEdit>("ftpHostEdit")->text(), QStringLiteral("prefs.example.com"));
    QCOMPARE(child<QSpinBox>("ftpPortBox")->value(), 990);
    QCOMPARE(child<QLineEdit>("ftpRemoteRootEdit")->text(), QStringLiteral("/pub"));
    // The preferences hold no user name and no password, which the page reads as an anonymous
    // login.
    QVERIFY(child<QCheckBox>("ftpAnonymousCheck")->isChecked());
    QVERIFY(!child<QCheckBox>("ftpGenTagCheck")->isChecked());
    QVERIFY(vr().ftpHost.isEmpty());
}

void TestRenderVRWidget::testConnectivity()
{
    // Declared before the server, so the directory is still there when the server is destroyed.
    QTemporaryDir serverRoot;
    FtpTestServer server(serverRoot.path());
    QVERIFY(server.start());
    makeWidget();
    child<QGroupBox>("ftpGroup")->setChecked(true);
    typeInto(child<QLineEdit>("ftpHostEdit"), "127.0.0.1");
    // The port is asked from the running server, so start() has to come first.
    child<QSpinBox>("ftpPortBox")->setValue(server.port());
    typeInto(child<QLineEdit>("ftpUserEdit"), server.options.user);
    typeInto(child<QLineEdit>("ftpPasswordEdit"), server.options.password);
    QVERIFY(widget->ftpFieldsValid());
    // What the test runs on is what is shown, even when the preferences hold something else.
    hub->configuration->ftpHost = QStringLiteral("elsewhere.example.com");
    hub->configuration->ftpPassword.clear();
    QString status;
    // Replaces the script of init(), because this test needs the dialog to run for real instead of
    // being answered at once.
    PModalDialogs::setScript([this, &status](const PModalDialogs::Request &request) -> PModalDialogs::Answer {
        asked << request;
        PModalDialogs::Answer answer;
        if (auto *dialog = qobject_cast<PVRFtpDialog *>(request.dialog)) {
            // The script stands in for the modal call, so it shows the dialog itself and lets
            // qWaitFor() process events until a result text appears. The limit is 30 s times the
            // scale for slow machines.
            dialog->show();
            // A test that never ends shows as an empty status below.
            if (QTest::qWaitFor([dialog] { return dialog->statusText().startsWith("Settings are"); },
                                30000 * PRISMEL_TEST_TIME_SCALE))
                status = dialog->statusText();
            answer.number = QDialog::Accepted;
        }
        return answer;
    });
    child<QAbstractButton>("ftpTestButton")->click();
    QCOMPARE(hub->configuration->ftpHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(hub->configuration->ftpPassword, server.options.password);
    // One request means that the fields passed the check; an "Invalid settings" message would have
    // been logged here instead.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, PModalDialogs::Dialog);
    QCOMPARE(status, QStringLiteral("Settings are valid and working!"));
}

void TestRenderVRWidget::passwordsStayOutOfFiles()
{
    makeWidget();
    fillFtp(false);
    child<QCheckBox>("ftpEmbedCheck")->setChecked(true);
    // Both copies in memory hold the password first. Without these checks its absence from the
    // files would prove nothing.
    QCOMPARE(vr().ftpPassword, QStringLiteral("s3cret-word"));
    QCOMPARE(hub->configuration->ftpPassword, QStringLiteral("s3cret-word"));
    const QByteArray scene = vr().xmlDocument();
    // The host is looked for as well, so that an empty document cannot pass the check on the
    // password.
    QVERIFY(scene.contains("ftpHost=\"ftp.example.com\""));
    QVERIFY(!scene.contains("s3cret-word"));
    QVERIFY(hub->configuration->save());
    QFile saved(hub->configuration->configuration_file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray configuration = saved.readAll();
    QVERIFY(configuration.contains("ftp.example.com"));
    QVERIFY(!configuration.contains("s3cret-word"));
}

// ---- quality preview window -----------------------------------------------------------------

void TestRenderVRWidget::previewSizes()
{
    // The slider gets the address of this variable, so it is declared first and outlives the
    // slider.
    int quality = 80;
    PQualityPreviewSlider slider(nullptr, &quality);
    // 153600 / 1024 = 150.00 KB for one file. For 162 files it is 24883200 bytes, and divided by
    // 1048576 that gives 23.73 MB.
    slider.showSizes(153600, 18 * 9);
    QCOMPARE(slider.sizeLabel()->text(), QStringLiteral("Compressed single file size: 150.00 KB\n"
                                                        "Estimated output size for all files: 23.73 MB"));
    // Counted in 64 bits: 3 GiB of frames do not wrap.
    slider.showSizes(3 * 1024 * 1024, 1024);
    QVERIFY(slider.sizeLabel()->text().endsWith("3.00 GB"));
}

void TestRenderVRWidget::previewShowsTheCompressedPicture()
{
    // Noise: every quality step shows in the size and the picture.
    QImage noise(64, 48, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so the sizes compared below do not vary.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    const QString path = home->filePath("preview.jpg");
    QVERIFY(noise.save(path, "JPEG", 100));
    // Read back from the file, since JPEG has already altered the noise. This is the picture the
    // window starts from and the right one to compare with.
    const QImage source(path);
    PQualityPreviewWindow window(nullptr, path, 50, 10);
    PQualityPreviewSlider *tool = window.sliderWindow();
    QVERIFY(tool->isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Image Quality Preview"));
    QCOMPARE(tool->windowTitle(), QStringLiteral("Quality"));
    QCOMPARE(tool->slider()->value(), 50);
    auto bytesShown = [tool] {
        // Keeps only the first line, the size of a single file, and leaves out the estimate for
        // all files.
        return tool->sizeLabel()->text().section('\n', 0, 0);
    };
    // Moves from the initial 50 to both ends of the range. Each setValue() must have refreshed the
    // quality, the size and the picture by the time it returns.
    tool->slider()->setValue(0);
    QCOMPARE(window.quality(), 0);
    const QString atZero = bytesShown();
    const QImage zero = window.compressedImage();
    tool->slider()->setValue(100);
    QCOMPARE(window.quality(), 100);
    QVERIFY(bytesShown() != atZero);
    const QImage hundred = window.compressedImage();
    QCOMPARE(zero.size(), source.size());
    // The dialog shows the decoded result, not the source: at 0 the noise is gone.
    QVERIFY(zero != source);
    QVERIFY(zero != hundred);
    QCOMPARE(tool->findChild<QLabel *>("previewQualityLabel")->text(), QStringLiteral("100"));
}

void TestRenderVRWidget::previewWindowSize_data()
{
    QTest::addColumn<int>("widthFactor");
    QTest::addColumn<int>("heightFactor");
    QTest::newRow("larger both ways") << 4 << 4;
    // A height factor of 0 stands for a fixed height of 50 pixels, so that only the width exceeds
    // the screen.
    QTest::newRow("larger only in width") << 3 << 0;
}

void TestRenderVRWidget::previewWindowSize()
{
    QFETCH(int, widthFactor);
    QFETCH(int, heightFactor);
    const QSize room = QGuiApplication::primaryScreen()->availableSize();
    // The sizes follow the screen of the machine, so the test holds on any of them. The 3 extra
    // pixels keep the size from being an exact multiple.
    const QSize size(room.width() * widthFactor + 3, heightFactor ? room.height() * heightFactor + 3 : 50);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = home->filePath("big.png");
    QVERIFY(image.save(path));
    PQualityPreviewWindow window(nullptr, path, 80, 1);
    QSize expected = size;
    // Halving goes on only while both sides are too large. With a room of 800 by 600, 3203 by 2403
    // becomes 1601 by 1201 and then 800 by 600, where it stops. A picture too large in width alone
    // keeps its size.
    while (expected.width() > room.width() && expected.height() > room.height())
        expected = QSize(expected.width() / 2, expected.height() / 2);
    // Guards the expectation itself: the wide row must not have been halved, and the other must
    // have come down to the screen in at least one direction.
    if (heightFactor == 0)
        QCOMPARE(expected, size);
    else
        QVERIFY(expected.width() <= room.width() || expected.height() <= room.height());
    QCOMPARE(window.size(), expected);
}

void TestRenderVRWidget::previewOfAnUnreadableFile()
{
    const QString path = home->filePath("broken.jpg");
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("JFIF but not really");
    broken.close();
    // The window has to be built even though the picture cannot be decoded, with a null image and
    // no size text.
    PQualityPreviewWindow window(nullptr, path, 80, 4);
    QVERIFY(window.compressedImage().isNull());
    QVERIFY(window.sliderWindow()->sizeLabel()->text().isEmpty());
    // Moving the slider starts a new compression, which must cope with the null picture too.
    window.sliderWindow()->slider()->setValue(10);
    QVERIFY(window.compressedImage().isNull());
}

// Supplies main() with an application object. The include after it brings in the moc output,
// needed here because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRenderVRWidget)
#include "test_render_vr_widget.moc"

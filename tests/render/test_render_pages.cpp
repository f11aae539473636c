// The render dialog's Quality, Region and Passes pages offscreen on a job without an engine:
// the quality modes and the time boxes, the real-time followers, the pass flags, the region
// between view and output pixels, and the quality mode applied when the dialog validates.
#include "../core/user_folders.h"
#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderDialog.h"
#include "render/PRenderPassesTab.h"
#include "render/PRenderQualityTab.h"
#include "render/PRenderRegionTab.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
// Finds radio buttons and check boxes alike by their exact visible text and gives null if none has
// it. Callers use the result directly, so a text passed here has to match the page's label.
QAbstractButton *buttonNamed(QWidget *page, const QString &text)
{
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Returns the values in the order of the names, so that a whole time can be compared with one
// list, such as {0, 0, 12, 500} for 12.5 s.
QList<int> boxValues(QWidget *page, const QStringList &names)
{
    QList<int> values;
    for (const QString &name : names)
        values << page->findChild<QSpinBox *>(name)->value();
    return values;
}

const QStringList perFrame = {"frameHours", "frameMinutes", "frameSeconds", "frameMilliseconds"};
const QStringList total = {"totalHours", "totalMinutes", "totalSeconds"};
} // namespace

// Each test prepares the job in the hub, builds a page or the dialog and then acts through the
// controls, through signals that stand for the view, or by changing the hub and triggering an
// action. The Quality and Passes pages read the job when they are shown, so a change made directly
// in the record needs a hide and a show to become visible. Pages and dialog are local to the test
// and are gone before cleanup() deletes the hub they work with.
class TestRenderPages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void maximumTimeFromNoLimitTakesOneSecond();
    void totalAndPerFrameRewriteEachOther();
    void totalWithoutFramesIsIgnored();
    void rayBouncesFollowTheView_data();
    void rayBouncesFollowTheView();
    void shadowQualityOnlyRises_data();
    void shadowQualityOnlyRises();
    void modeIsDerivedFromTheJobOnShow();
    void showWhileRenderingChangesNothing();
    void effectControlsFollowTheEffects();
    void advancedIntegersStopAtTheSliderMinimum();

    void passFlagsFollowTheBoxes();
    void passFlagsAreReadOnEveryShow();

    void regionBetweenViewAndOutput();
    void draggedRegionIsNotSentBack();
    void shrinkingViewPullsTheRegionIn();
    void switchingOffSendsFalse();
    void hiddenDialogSendsFalse();
    void noViewSizeKeepsTheCorners();

    void validationAppliesTheQualityMode_data();
    void validationAppliesTheQualityMode();
    void dialogShowsTheRegionOnlyWhileOpen();

private:
    orvRT_render_job *job() const { return hub->renderContext->renderJob; }
    std::unique_ptr<PRenderQualityTab> makeQuality();
    void typeInto(QWidget *page, const QString &name, int value);

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    // The quality page receives the address of this flag and looks at it later, so the flag must
    // outlive the page.
    bool rendering = false;
};

void TestRenderPages::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->screenshot = home->filePath("renderings");
    hub->configuration->scene = home->filePath("scenes");
    hub->fileName = home->filePath("scenes/bottle.bip");
    delete hub->renderContext->renderJob;
    hub->renderContext->renderJob = new orvRT_render_job;
    job()->width = 1600;
    job()->height = 900;
    // The output is twice the view's size, 1600 / 800 = 900 / 450 = 2, which is the factor between
    // view and output pixels in the region tests.
    hub->renderContext->width = 800;
    hub->renderContext->height = 450;
    rendering = false;
    // Answers a modal dialog with its default button, so no test waits for a user.
    PModalDialogs::setScript([](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        answer.button = request.defaultButton;
        return answer;
    });
}

void TestRenderPages::cleanup()
{
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

std::unique_ptr<PRenderQualityTab> TestRenderPages::makeQuality()
{
    // show() makes the page read the job, so a test sets the job's starting fields before calling
    // this.
    auto tab = std::make_unique<PRenderQualityTab>(&rendering);
    tab->show();
    return tab;
}

// A spin box edited the way keyboard tracking off reports it: the value lands when done.
void TestRenderPages::typeInto(QWidget *page, const QString &name, int value)
{
    page->findChild<QSpinBox *>(name)->setValue(value);
}

// ---- quality --------------------------------------------------------------------------------

void TestRenderPages::maximumTimeFromNoLimitTakesOneSecond()
{
    auto tab = makeQuality();
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 0, 0}));
    // The click finds a max_time of 0 and puts 1 second in its place, in the job and in the boxes.
    buttonNamed(tab.get(), "Maximum time")->click();
    // The modes are numbered 0 for Maximum time, 1 for Maximum samples and 2 for Advanced control.
    QCOMPARE(tab->mode(), 0);
    QVERIFY(tab->isMaximumTime());
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 1, 0}));
    QCOMPARE(job()->max_time, 1.0f);
    QVERIFY(job()->progressive);
    QVERIFY(tab->findChild<QSpinBox *>("frameSeconds")->isVisible());
    QVERIFY(!tab->findChild<QWidget *>("samplesPerFrame")->isVisible());
}

void TestRenderPages::totalAndPerFrameRewriteEachOther()
{
    job()->animation = true;
    job()->frame_count = 300;
    job()->progressive = true;
    job()->max_time = 1.0f;
    auto tab = makeQuality();
    QVERIFY(tab->isMaximumTime());
    QVERIFY(tab->findChild<QSpinBox *>("totalHours")->isVisible());
    // 300 frames of 1 s are 300 s, shown as 5 minutes.
    QCOMPARE(boxValues(tab.get(), total), QList<int>({0, 5, 0}));

    typeInto(tab.get(), "totalMinutes", 0);
    // The total is divided among the frames: 3600 s / 300 = 12 s each.
    typeInto(tab.get(), "totalHours", 1);
    QCOMPARE(job()->max_time, 12.0f);
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 12, 0}));
    QCOMPARE(boxValues(tab.get(), total), QList<int>({1, 0, 0}));

    // The other way round, 12.5 s * 300 = 3750 s, which is 1 h 2 min 30 s.
    typeInto(tab.get(), "frameMilliseconds", 500);
    QCOMPARE(job()->max_time, 12.5f);
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 12, 500}));
    QCOMPARE(boxValues(tab.get(), total), QList<int>({1, 2, 30}));

    // The box being edited keeps what was typed; only the other group is rewritten.
    typeInto(tab.get(), "frameMinutes", 90);
    // The 90 minutes are not carried over into 1 h 30 min in the edited group, yet the job counts
    // them in full.
    QCOMPARE(tab->findChild<QSpinBox *>("frameMinutes")->value(), 90);
    QCOMPARE(job()->max_time, 90 * 60 + 12.5f);
    // 300 frames of 5412.5 s are 1 623 750 s.
    QCOMPARE(boxValues(tab.get(), total), QList<int>({451, 2, 30}));
}

void TestRenderPages::totalWithoutFramesIsIgnored()
{
    job()->animation = true;
    job()->frame_count = 0;
    job()->progressive = true;
    job()->max_time = 3.0f;
    auto tab = makeQuality();
    // With 0 frames the total can't be divided, so the edit must leave both max_time and the
    // per-frame boxes at 3 s.
    typeInto(tab.get(), "totalHours", 2);
    QCOMPARE(job()->max_time, 3.0f);
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 3, 0}));
}

void TestRenderPages::rayBouncesFollowTheView_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("useInRenderDialog");
    QTest::addColumn<int>("expected");
    // The job starts at 6 bounces. The view can raise that number freely, but lowers it only when
    // useInRenderDialog is set.
    QTest::newRow("lower ignored") << 4 << false << 6;
    QTest::newRow("lower taken when asked") << 4 << true << 4;
    QTest::newRow("higher taken") << 9 << false << 9;
}

void TestRenderPages::rayBouncesFollowTheView()
{
    QFETCH(int, value);
    QFETCH(bool, useInRenderDialog);
    QFETCH(int, expected);
    auto tab = makeQuality();
    QCOMPARE(job()->ray_bounces, 6);
    emit hub->renderContext->rayBounceUpdated(value, useInRenderDialog);
    QCOMPARE(job()->ray_bounces, expected);
    QCOMPARE(tab->findChild<PIntegerSliderEdit *>("rayBounces")->edit()->text(), QString::number(expected));
}

void TestRenderPages::shadowQualityOnlyRises_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    // Unlike the ray bounces, there is no flag here that lets a lower value through.
    QTest::newRow("lower ignored") << 0.5f << 1.0f;
    QTest::newRow("equal ignored") << 1.0f << 1.0f;
    QTest::newRow("higher taken") << 2.5f << 2.5f;
}

void TestRenderPages::shadowQualityOnlyRises()
{
    QFETCH(float, value);
    QFETCH(float, expected);
    auto tab = makeQuality();
    emit hub->renderContext->shadowQualityUpdated(value);
    QCOMPARE(job()->shadow_quality, expected);
    QCOMPARE(tab->findChild<PDoubleSliderEdit *>("shadow")->edit()->text().toFloat(), expected);
}

void TestRenderPages::modeIsDerivedFromTheJobOnShow()
{
    // A new job opens in Advanced control.
    auto tab = makeQuality();
    // The mode on show is worked out from two job fields: not progressive gives 2, progressive
    // with a time limit gives 0, and progressive with max_time 0 gives 1.
    QCOMPARE(tab->mode(), 2);
    QVERIFY(!job()->progressive);
    QVERIFY(tab->findChild<QWidget *>("rayBounces")->isVisible());

    job()->progressive = true;
    job()->max_time = 4.0f;
    tab->hide();
    tab->show();
    QCOMPARE(tab->mode(), 0);
    QCOMPARE(boxValues(tab.get(), perFrame), QList<int>({0, 0, 4, 0}));

    buttonNamed(tab.get(), "Maximum samples")->click();
    // Clearing max_time is what makes the next show arrive at mode 1; a leftover 4 s would lead
    // back to mode 0.
    QCOMPARE(job()->max_time, 0.0f);
    QVERIFY(job()->progressive);
    tab->hide();
    tab->show();
    QCOMPARE(tab->mode(), 1);
    QVERIFY(tab->findChild<QWidget *>("samplesPerFrame")->isVisible());
    QVERIFY(!tab->findChild<QSpinBox *>("frameSeconds")->isVisible());

    buttonNamed(tab.get(), "Advanced control")->click();
    QVERIFY(!job()->progressive);
    tab->hide();
    tab->show();
    QCOMPARE(tab->mode(), 2);
}

void TestRenderPages::showWhileRenderingChangesNothing()
{
    auto tab = makeQuality();
    QCOMPARE(tab->mode(), 2);
    // While this is set, a show must neither load the job nor write to it: the mode stays 2 and
    // the bounces stay at 6, although the record now says progressive, 3 s and 11.
    rendering = true;
    job()->progressive = true;
    job()->max_time = 3.0f;
    job()->ray_bounces = 11;
    tab->hide();
    tab->show();
    QCOMPARE(tab->mode(), 2);
    QCOMPARE(job()->max_time, 3.0f);
    QCOMPARE(tab->findChild<PIntegerSliderEdit *>("rayBounces")->edit()->text(), QStringLiteral("6"));
    rendering = false;
    tab->hide();
    tab->show();
    QCOMPARE(tab->mode(), 0);
    QCOMPARE(tab->findChild<PIntegerSliderEdit *>("rayBounces")->edit()->text(), QStringLiteral("11"));
}

void TestRenderPages::effectControlsFollowTheEffects()
{
    auto tab = makeQuality();
    auto *gi = tab->findChild<QWidget *>("globalIllumination");
    auto *caustics = tab->findChild<QWidget *>("caustics");
    auto *dof = tab->findChild<QWidget *>("dof");
    // Without an engine no effect is on in the view.
    QVERIFY(!gi->isEnabled());
    QVERIFY(!caustics->isEnabled());
    // Compared with the camera's own state rather than a fixed value, because depth of field is
    // switched in the camera context.
    QCOMPARE(dof->isEnabled(), hub->cameraContext->dofEnabled());

    // On comes first since global illumination and caustics start disabled; the step back to off
    // then shows that the signals work both ways.
    for (bool on : {true, false}) {
        emit hub->renderContext->globalIlluminationChanged(on);
        QCOMPARE(gi->isEnabled(), on);
        emit hub->renderContext->causticsChanged(on);
        QCOMPARE(caustics->isEnabled(), on);
        emit hub->cameraContext->enableDOF(on);
        QCOMPARE(dof->isEnabled(), on);
    }
}

void TestRenderPages::advancedIntegersStopAtTheSliderMinimum()
{
    auto tab = makeQuality();
    PIntegerEdit *edit = tab->findChild<PIntegerSliderEdit *>("rayBounces")->edit();
    // setText() does not emit editingFinished(), so the signal is sent by hand; the page must then
    // raise -5 to the minimum of 0.
    edit->setText(QStringLiteral("-5"));
    emit edit->editingFinished();
    QCOMPARE(job()->ray_bounces, 0);
}

// ---- passes ---------------------------------------------------------------------------------

void TestRenderPages::passFlagsFollowTheBoxes()
{
    PRenderPassesTab tab;
    tab.show();
    buttonNamed(&tab, "Clown pass")->click();
    buttonNamed(&tab, "Render layers")->click();
    QVERIFY(job()->clown_pass);
    QVERIFY(job()->render_layers);
    QVERIFY(!job()->depth_pass);
    QVERIFY(!job()->normal_pass);
    buttonNamed(&tab, "Clown pass")->click();
    QVERIFY(!job()->clown_pass);
    QVERIFY(job()->render_layers);
}

void TestRenderPages::passFlagsAreReadOnEveryShow()
{
    job()->normal_pass = true;
    PRenderPassesTab tab;
    tab.show();
    QVERIFY(buttonNamed(&tab, "Geometric normal pass")->isChecked());
    QVERIFY(!buttonNamed(&tab, "Depth pass")->isChecked());
    tab.hide();
    // Another scene loads its own job flags.
    *job() = orvRT_render_job{};
    // The reset assigns into the same record, so the hub's pointer stays the same. normal_pass is
    // false again, and the next show has to untick its box as well as tick this one.
    job()->depth_pass = true;
    tab.show();
    QVERIFY(buttonNamed(&tab, "Depth pass")->isChecked());
    QVERIFY(!buttonNamed(&tab, "Geometric normal pass")->isChecked());
}

// ---- region ---------------------------------------------------------------------------------

namespace {
// The region page as the dialog holds it: its parent decides whether the view sees it.
struct RegionPage {
    // Declared before tab, since members are initialised in this order and tab needs its parent.
    // As a Qt child, tab is deleted by the parent.
    QWidget parent;
    PRenderRegionTab *tab = new PRenderRegionTab(&parent);
    PIntegerEdit *edit(const char *name) const { return tab->findChild<PIntegerEdit *>(QLatin1String(name)); }
    void type(const char *name, int value) const
    {
        PIntegerEdit *field = edit(name);
        field->setText(QString::number(value));
        emit field->editingFinished();
    }
};

// The job's region as edges in output pixels. Right and bottom lie one past the last pixel, so
// right minus left is the width.
QList<int> corners(const orvRT_render_job *j)
{
    return {j->region_left, j->region_top, j->region_right, j->region_bottom};
}
} // namespace

void TestRenderPages::regionBetweenViewAndOutput()
{
    job()->region_enabled = true;
    job()->region_left = 0;
    job()->region_top = 0;
    job()->region_right = 400;
    job()->region_bottom = 200;
    RegionPage page;
    page.parent.show();
    QCOMPARE(page.tab->region(), QRect(0, 0, 200, 100));
    QSignalSpy sent(hub->renderContext, &PRenderContext::regionRendering);
    page.type("regionLeft", 10);
    page.type("regionTop", 20);
    page.type("regionWidth", 100);
    page.type("regionHeight", 50);
    // Edges are position plus size, times 2: right is (10 + 100) * 2 = 220 and bottom is (20 + 50)
    // * 2 = 140. Each of the four edits was sent once.
    QCOMPARE(corners(job()), QList<int>({20, 40, 220, 140}));
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.last().at(0).toBool(), true);
    // A QRect built from two points includes both, so 10 to 109 is a width of 100.
    QCOMPARE(sent.last().at(1).toRect(), QRect(QPoint(10, 20), QPoint(109, 69)));
}

void TestRenderPages::draggedRegionIsNotSentBack()
{
    RegionPage page;
    page.parent.show();
    QSignalSpy sent(hub->renderContext, &PRenderContext::regionRendering);
    emit hub->renderContext->realtimeRegionChanged(QRect(QPoint(0, 0), QPoint(99, 49)));
    QCOMPARE(page.tab->region(), QRect(0, 0, 100, 50));
    QCOMPARE(page.edit("regionWidth")->text(), QStringLiteral("100"));
    QCOMPARE(page.edit("regionHeight")->text(), QStringLiteral("50"));
    QCOMPARE(corners(job()), QList<int>({0, 0, 200, 100}));
    // The region came from the view; sending it back would answer the view's own drag with another
    // change.
    QCOMPARE(sent.size(), 0);
}

void TestRenderPages::shrinkingViewPullsTheRegionIn()
{
    job()->region_enabled = true;
    RegionPage page;
    page.parent.show();
    page.tab->setRegion(350, 20, 100, 50);
    // At a width of 400 the region from 350 to 450 sticks out by 50, so its width is cut to 50
    // while its position stays.
    hub->renderContext->width = 400;
    hub->renderContext->height = 225;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    QCOMPARE(page.tab->region(), QRect(350, 20, 50, 50));
    QCOMPARE(page.edit("regionWidth")->text(), QStringLiteral("50"));
    // sx is now 4: the corners follow the new scale.
    QCOMPARE(corners(job()), QList<int>({1400, 80, 1600, 280}));
}

void TestRenderPages::switchingOffSendsFalse()
{
    job()->region_enabled = true;
    RegionPage page;
    page.parent.show();
    page.tab->setRegion(10, 20, 100, 50);
    // Kept to show that switching off does not erase the stored region.
    const QList<int> before = corners(job());
    QSignalSpy sent(hub->renderContext, &PRenderContext::regionRendering);
    auto *box = page.tab->findChild<QCheckBox *>();
    QVERIFY(box->isChecked());
    box->click();
    QVERIFY(!job()->region_enabled);
    QVERIFY(!page.tab->findChild<QGroupBox *>()->isEnabled());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.last().at(0).toBool(), false);
    QCOMPARE(sent.last().at(1).toRect(), QRect(10, 20, 100, 50));
    QCOMPARE(corners(job()), before);
}

void TestRenderPages::hiddenDialogSendsFalse()
{
    job()->region_enabled = true;
    RegionPage page;
    QSignalSpy sent(hub->renderContext, &PRenderContext::regionRendering);
    // The parent is never shown, so the page is not visible and each of the three steps sends
    // false although the region is enabled. The edit still reaches the job, as 30 * 2 = 60.
    page.type("regionLeft", 30);
    hub->inputContext->trigger(PInput::ResolutionChanged);
    page.tab->enableRegionRendering(true);
    QCOMPARE(sent.size(), 3);
    for (const QList<QVariant> &call : sent)
        QCOMPARE(call.at(0).toBool(), false);
    QCOMPARE(job()->region_left, 60);
}

void TestRenderPages::noViewSizeKeepsTheCorners()
{
    job()->region_left = 20;
    job()->region_top = 40;
    job()->region_right = 220;
    job()->region_bottom = 140;
    RegionPage page;
    // A view size of 0 gives no scale between view and output, so neither the typed nor the
    // dragged value may touch the stored corners.
    hub->renderContext->width = 0;
    hub->renderContext->height = 0;
    page.type("regionLeft", 33);
    emit hub->renderContext->realtimeRegionChanged(QRect(5, 5, 50, 50));
    QCOMPARE(corners(job()), QList<int>({20, 40, 220, 140}));
}

// ---- the dialog -----------------------------------------------------------------------------

void TestRenderPages::validationAppliesTheQualityMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<float>("maxTime");
    QTest::addColumn<float>("expectedTime");
    QTest::addColumn<int>("expectedMaxSamples");
    QTest::addColumn<int>("expectedSamples");
    QTest::newRow("maximum time, no limit") << "Maximum time" << 0.0f << 1.0f << 0 << 16;
    QTest::newRow("maximum time kept") << "Maximum time" << 7.5f << 7.5f << 0 << 16;
    // The typed count of 48 goes into both max_samples and samples, and the time limit is dropped.
    QTest::newRow("maximum samples") << "Maximum samples" << 7.5f << 0.0f << 48 << 48;
    QTest::newRow("advanced unchanged") << "Advanced control" << 0.0f << 0.0f << 5 << 16;
}

void TestRenderPages::validationAppliesTheQualityMode()
{
    QFETCH(QString, mode);
    QFETCH(float, maxTime);
    // Not 0, so that the rows show whether validation clears the value in Maximum time and leaves
    // it in Advanced control.
    job()->max_samples = 5;
    PRenderDialog dialog;
    dialog.show();
    buttonNamed(dialog.qualityTab, mode)->click();
    if (mode == "Maximum samples") {
        PIntegerEdit *count = dialog.qualityTab->findChild<PIntegerSliderEdit *>("samplesPerFrame")->edit();
        count->setText(QStringLiteral("48"));
        emit count->editingFinished();
    }
    if (mode == "Maximum time" && maxTime > 0.0f) {
        dialog.qualityTab->findChild<QSpinBox *>("frameSeconds")->setValue(7);
        dialog.qualityTab->findChild<QSpinBox *>("frameMilliseconds")->setValue(500);
    } else if (mode == "Maximum time") {
        // A limited job whose limit was never set, as a stored scene can bring it.
        job()->max_time = 0.0f;
    }
    // The click on Maximum time already stored 1 s, so the first row writes the 0 afterwards to
    // make validateJob() itself supply the limit.
    QVERIFY(dialog.validateJob());
    QTEST(job()->max_time, "expectedTime");
    QTEST(job()->max_samples, "expectedMaxSamples");
    QTEST(job()->samples, "expectedSamples");
}

void TestRenderPages::dialogShowsTheRegionOnlyWhileOpen()
{
    job()->region_enabled = true;
    job()->region_left = 20;
    job()->region_top = 40;
    job()->region_right = 220;
    job()->region_bottom = 140;
    PRenderDialog dialog;
    QSignalSpy sent(hub->renderContext, &PRenderContext::regionRendering);
    dialog.show();
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().at(0).toBool(), true);
    QCOMPARE(sent.last().at(1).toRect(), QRect(10, 20, 100, 50));
    // Showing may send more than once, so the count is taken here, and hiding must add exactly one
    // message to it.
    const qsizetype shown = sent.size();
    dialog.hide();
    QCOMPARE(sent.size(), shown + 1);
    QCOMPARE(sent.last().at(0).toBool(), false);
}

QTEST_MAIN(TestRenderPages)
#include "test_render_pages.moc"

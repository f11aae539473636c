// The turntable wizard on the real engine and the start-up scene, with a render dialog that
// records what it is asked: the page order per type, the start page's presets, the rotation
// centre's framing and tree, the camera and frames pages with the stepped preview, the output
// and animation pages, rendering from the wizard, and pictures of two pages.
#include "../common/screenshot.h"
#include "../scene_camera/scene_fixture.h"

#include "PCameraContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_render_job.h"
#include "timeline/PTimeline.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRRenderTarget.h"
#include "vr/PVRRotationCenterWidget.h"
#include "vr/PVRSettings.h"
#include "vr/PVRWizard.h"
#include "vr/PVRWizardOutputPages.h"
#include "vr/PVRWizardViewPages.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PPathEdits.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QScopeGuard>
#include <QTreeWidget>

#include <cmath>
#include <memory>

namespace {
// Stands in for the render dialog and renders nothing. Each call is noted by name, and the tests
// search or count the names.
struct FakeRenderDialog : PVRRenderTarget
{
    QStringList calls;
    // What renderVRNow() reports back. Set to false it lets a test see how the wizard deals with a
    // failed rendering; init() sets it to true again.
    bool renderSucceeds = true;
    bool renderVRNow() override
    {
        calls << QStringLiteral("renderVRNow");
        return renderSucceeds;
    }
    void showVROutput() override { calls << QStringLiteral("showVROutput"); }
    void refreshVROutput() override { calls << QStringLiteral("refreshVROutput"); }
};

// A stretch of the timeline standing in for an animation of the scene.
struct FixedSpan : PTimeline
{
    // Takes start and end in seconds. The tests still add the span to the root themselves and
    // remove it again before it goes out of scope, since it lives on their stack.
    FixedSpan(PTimelineContext *c, float from, float to) : PTimeline(AnimationKind, c, c->root)
    {
        setStart(from);
        setEnd(to);
    }
    QString name() const override { return QStringLiteral("span"); }
    void setName(const QString &) override {}
    QList<PTimeline *> children() const override { return {}; }
    void collectAnimations(QList<PTimeline *> &) override {}
    // A new duration moves the end and leaves the start where it is.
    void setDuration(float d) override { setEnd(start() + d); }
    bool isFixed() const override { return true; }
    bool isMovable() const override { return false; }
    QColor color() const override { return Qt::gray; }
};

// Looks along -z from (0, 3, 20), with y up. Inside TestVRWizard the plain name camera means the
// member function, not this text.
const char *const camera = "camera \"active\" {\n  \"position\" vec 0 3 20\n  \"direction\" vec 0 0 -1\n"
                           "  \"up\" vec 0 1 0\n}\n";

// A box of side 2 centred at (6, 1, -4), and a second model of two boxes.
QByteArray offOriginScene()
{
    // Writes one cube as text; h is half its side. Vertices 0 to 3 go round the face at cz - h, 4
    // to 7 round the one at cz + h. For the first box, vertex 0 is (5, 0, -5) and vertex 6 is (7,
    // 2, -3). The counts in the text follow: 8 x 3 = 24 coordinates and 12 triangles x 3 = 36
    // indices.
    auto box = [](const char *name, double cx, double cy, double cz, double h) {
        QByteArray v;
        for (int i = 0; i < 8; ++i) {
            const double x = cx + ((i == 1 || i == 2 || i == 5 || i == 6) ? h : -h);
            const double y = cy + ((i == 2 || i == 3 || i == 6 || i == 7) ? h : -h);
            const double z = cz + (i >= 4 ? h : -h);
            v += QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(z) + ' ';
        }
        return QByteArray("  object \"") + name + "\" 0 {\n    geometry \"triangles\" {\n"
               "      \"vertices\" float[] 24 [ " + v + "]\n"
               "      \"triangles\" int[] 36 [ 0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 3 6 2 3 7 6 0 4 7 0 7 3 1 2 6 1 6 5 ]\n"
               "    }\n  }\n";
    };
    // Left and Right touch at (6, 1) in x and y and lie inside the bounds of Box, so the box of
    // the whole scene stays (5, 0, -5) to (7, 2, -3). The rotation centre tests count on that.
    return QByteArray("//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n") + camera + "group \"Cube\" 1 {\n" +
           box("Box", 6, 1, -4, 1) + "}\n" + "group \"Pair\" 1 {\n" + box("Left", 5.5, 0.5, -4, 0.5) +
           box("Right", 6.5, 1.5, -4, 0.5) + "}\n";
}

// Header and camera without geometry, so there is no scene box to frame.
QByteArray emptyScene()
{
    return QByteArray("//---orvane:tvo:6---\n// Prismel Scene File - 4.0\n") + camera;
}

// The tolerance is absolute. Tests of a distance pass a thousandth of that distance to get a
// relative one. A NaN on either side gives false.
bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }
} // namespace

// Engine, context and wizard are made once and shared by all tests; init() and cleanup() bring
// back the settings, the message script, the camera lock and the image size. Scene, camera
// position and timeline carry over, so a test that depends on a scene loads it first, and one that
// changes the timeline restores it.
class TestVRWizard : public QObject
{
    Q_OBJECT

    SceneFixture fixture;
    // Declared before the wizard, which holds a pointer to it, so it is destroyed after the
    // wizard.
    FakeRenderDialog dialog;
    std::unique_ptr<PVRWizard> wizard;
    PContext *hub = nullptr;

    // The record in the render context, not a copy: tests prepare it here and read from it what
    // the wizard has written.
    PVRSettings &settings() { return hub->renderContext->turntableSettings; }
    PCameraContext *camera() { return hub->cameraContext; }
    // The index is the place in the stack of pages, not the order of visits: type 6 goes 0, 2, 5,
    // 4. The cast gives null if the page has another class, so index and class have to match in
    // the accessors below.
    template <class Page> Page *page(int index)
    {
        return qobject_cast<Page *>(wizard->pages()->widget(index));
    }
    PVRWizardStartPage *startPage() { return page<PVRWizardStartPage>(0); }
    PVRRotationCenterWidget *center() { return page<PVRWizardModelWidget>(1)->centerWidget(); }
    PVRWizardFramesPage *framesPage() { return page<PVRWizardFramesPage>(3); }
    PVRWizardRenderPage *renderPage() { return page<PVRWizardRenderPage>(4); }
    PVRWizardAnimationPage *animationPage() { return page<PVRWizardAnimationPage>(5); }

    // A fresh engine with the scene, as opening a scene file makes one.
    bool loadFile(const QString &path)
    {
        // A running engine is shut down first, so nothing of the previous scene reaches the next
        // test.
        if (fixture.rc->generalApi)
            fixture.rc->shutdownApi();
        if (!fixture.rc->initGeneralApi() || !fixture.load(path) || fixture.rc->loadStatus != 0)
            return false;
        // The node tree is built anew from the loaded scene. Tests look up their PNode pointers
        // after loading for this reason.
        hub->sceneModel->rebuild();
        // Back to 16:9, the shape that the expected distances and resolutions are computed from. A
        // test that wants another shape sets it after loading.
        fixture.rc->width = 1600;
        fixture.rc->height = 900;
        return true;
    }
    bool load(const QByteArray &scene)
    {
        // Gives each scene a file name of its own: scene1.bip, scene2.bip and so on.
        static int n = 0;
        return loadFile(fixture.write(QStringLiteral("scene%1.bip").arg(++n), scene));
    }
    bool loadStartup() { return loadFile(QStringLiteral("untitled.bip")); }

    // Opens the wizard as the main window does, with the type chosen on the start page.
    void open(int type)
    {
        // Restarts before showing, so the wizard begins at page 0 with the state of the present
        // record. Type 0 clicks nothing and leaves the choice to the vrType already stored.
        wizard->restart();
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard.get()));
        // A real click, because it is the click that writes the type and its presets into the
        // settings.
        if (type)
            startPage()->typeButtons()->button(type)->click();
    }
    void answerEveryQuestion(QMessageBox::StandardButton button)
    {
        // The button is captured by value: the script goes on being called after this function has
        // returned.
        PModalDialogs::setScript([button](const PModalDialogs::Request &) {
            PModalDialogs::Answer a;
            a.button = button;
            return a;
        });
    }

private slots:
    // The order matters: the fixture prepares its folders, the context provides the render
    // context, a scene is loaded, and the wizard comes last because it works on all of them.
    void initTestCase()
    {
        QVERIFY(fixture.prepare());
        hub = PContext::instance();
        fixture.hub = hub;
        fixture.rc = hub->renderContext;
        fixture.rc->setProgramPath(fixture.programPath);
        // Both handlers do nothing, so a start-up error shows up as a failed check on the next
        // line.
        fixture.rc->setStartupErrorHandlers([](const QString &, const QString &) {}, [](int) {});
        QVERIFY(loadStartup());
        fixture.rc->setResolution(1600, 900);
        fixture.rc->width = 1600;
        fixture.rc->height = 900;
        // Without a parent widget the unique_ptr is the sole owner.
        wizard = std::make_unique<PVRWizard>(nullptr, &dialog, hub);
    }

    void cleanupTestCase()
    {
        // The wizard goes first, as it uses the context and the engine that the fixture stops.
        wizard.reset();
        fixture.stop();
    }

    void init()
    {
        settings().reset();
        // reset() leaves 0 here. Mode 1, Environment, is a valid choice without a picked node, so
        // the tests can move past the rotation centre page.
        settings().vrCenterType = 1;
        dialog.calls.clear();
        dialog.renderSucceeds = true;
        // Yes keeps a question from holding up the page change. Tests about the questions install
        // a script of their own afterwards.
        answerEveryQuestion(QMessageBox::Yes);
    }

    // Runs after a failed test too, so what is put back here does not have to be restored at the
    // end of each test.
    void cleanup()
    {
        wizard->hide();
        // Several scripts hold references to variables of the test that has just ended, so the
        // script is removed before the next one starts.
        PModalDialogs::setScript({});
        camera()->setLocked(false);
        fixture.rc->width = 1600;
        fixture.rc->height = 900;
    }

    // Types 1 to 5 share one path. Type 6 leaves out the rotation centre (1) and the frames page
    // (3) and inserts the animation page (5); if the camera itself is animated, the camera page
    // (2) drops out as well.
    void pageOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("animatedCamera");
        QTest::addColumn<QList<int>>("pages");
        for (int t = 1; t <= 5; ++t)
            QTest::addRow("type %d", t) << t << false << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("animation, still camera") << 6 << false << QList<int>{0, 2, 5, 4};
        QTest::newRow("animation, animated camera") << 6 << true << QList<int>{0, 5, 4};
    }

    void pageOrder()
    {
        QFETCH(int, type);
        QFETCH(bool, animatedCamera);
        QFETCH(QList<int>, pages);
        // Type 6 can be chosen only while the timeline has an animation. The span is there for the
        // other types too, where it must not change the path.
        FixedSpan span(hub->timelineContext, 0.0f, 4.0f);
        hub->timelineContext->root->addChild(&span);
        PNode *active = hub->sceneModel->activeCameraNode();
        QVERIFY(active);
        // A child node makes the camera animated, as its animation node would.
        PNode standIn;
        if (animatedCamera)
            active->children.push_back(&standIn);
        // Declared after span and standIn and therefore run before they are destroyed, also when a
        // check fails. The scene tree and the timeline are not left with pointers to them.
        const auto restore = qScopeGuard([&] {
            if (animatedCamera)
                active->children.pop_back();
            hub->timelineContext->root->removeChild(&span);
        });

        open(type);
        QList<int> forward{wizard->currentPage()};
        // The longest path has five pages; the limit of ten ends the loop if next() stops making
        // progress.
        while (wizard->currentPage() != 4 && forward.size() < 10) {
            wizard->next();
            forward << wizard->currentPage();
        }
        QCOMPARE(forward, pages);
        QCOMPARE(wizard->nextButton()->text(), QStringLiteral("Render Now"));
        QVERIFY(wizard->renderOptionsButton()->isVisible());
        QList<int> backward{wizard->currentPage()};
        while (wizard->currentPage() != 0 && backward.size() < 10) {
            wizard->back();
            backward << wizard->currentPage();
        }
        // Collected from page 4 to page 0, so it is turned round before it is compared with the
        // same list.
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, pages);
        QVERIFY(!wizard->backButton()->isVisible());
        QVERIFY(wizard->nextButton()->isEnabled());
    }

    // First a record that asks for type 6 without an animation: the button is disabled, explains
    // itself and is not checked, and Next is blocked. Then the same record with a span on the
    // timeline.
    void animationChoiceNeedsAnAnimation()
    {
        settings().vrType = 6;
        open(0);
        QAbstractButton *animation = startPage()->typeButtons()->button(6);
        QVERIFY(!animation->isEnabled());
        QCOMPARE(animation->toolTip(), QStringLiteral("Create an animation to use this option."));
        // -1 means that no button is checked: the stored type 6 is not shown as chosen while it
        // cannot be used.
        QCOMPARE(startPage()->typeButtons()->checkedId(), -1);
        QVERIFY(!wizard->nextButton()->isEnabled());

        // Hidden and opened again because the start page looks at the timeline when the wizard
        // opens.
        wizard->hide();
        FixedSpan span(hub->timelineContext, 0.0f, 2.0f);
        hub->timelineContext->root->addChild(&span);
        const auto unhook = qScopeGuard([&] { hub->timelineContext->root->removeChild(&span); });
        open(0);
        QVERIFY(animation->isEnabled());
        QVERIFY(animation->toolTip().isEmpty());
        QVERIFY(animation->isChecked());
        QVERIFY(wizard->nextButton()->isEnabled());
    }

    // Just the vertical values depend on the type. The horizontal ones are the same in each row
    // and are checked in the test itself.
    void typePresets_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("vFrames");
        QTest::addColumn<float>("vBegin");
        QTest::addColumn<float>("vEnd");
        QTest::newRow("Turntable") << 1 << 1 << 0.0f << 0.0f;
        QTest::newRow("Spherical") << 2 << 9 << -80.0f << 80.0f;
        QTest::newRow("Hemispherical") << 3 << 5 << 0.0f << 80.0f;
        QTest::newRow("Tumble") << 4 << 9 << 0.0f << 360.0f;
        QTest::newRow("Custom") << 5 << 9 << -80.0f << 80.0f;
    }

    void typePresets()
    {
        QFETCH(int, type);
        QFETCH(int, vFrames);
        QFETCH(float, vBegin);
        QFETCH(float, vEnd);
        // Values that no preset contains, so the checks below prove that the click has replaced
        // them.
        settings().hFrames = 3;
        settings().uAngleBegin = 10;
        settings().uAngleEnd = 20;
        open(type);
        const PVRSettings &s = settings();
        QCOMPARE(s.vrType, type);
        QCOMPARE(s.hFrames, 18);
        QCOMPARE(s.uAngleBegin, -180.0f);
        QCOMPARE(s.uAngleEnd, 180.0f);
        QCOMPARE(s.vFrames, vFrames);
        QCOMPARE(s.vAngleBegin, vBegin);
        QCOMPARE(s.vAngleEnd, vEnd);
        // One preview picture at a time: the label of the chosen type is visible and the other
        // four are not.
        for (int t = 1; t <= 5; ++t)
            QCOMPARE(startPage()->previewLabel(t)->isVisible(), t == type);
        // The preview steps through its pictures.
        QTRY_VERIFY(startPage()->previewLabel(type)->pixmap().cacheKey() != 0 &&
                    !startPage()->previewLabel(type)->pixmap().isNull());
    }

    // The second click applies the complete preset of type 2. The vertical range goes from one
    // frame at 0 to nine from -80 to 80, and hFrames, edited to 24 in between, returns to 18 over
    // the full turn.
    void sphericalAfterTurntableReplacesOnlyTheVerticalPreset()
    {
        open(1);
        settings().hFrames = 24;
        startPage()->typeButtons()->button(2)->click();
        QCOMPARE(settings().vFrames, 9);
        QCOMPARE(settings().vAngleBegin, -80.0f);
        QCOMPARE(settings().vAngleEnd, 80.0f);
        QCOMPARE(settings().hFrames, 18);
        QCOMPARE(settings().uAngleBegin, -180.0f);
        QCOMPARE(settings().uAngleEnd, 180.0f);
    }

    // Escape must not close the window and Return must not act as Next: the wizard stays visible
    // on page 1, and the render dialog hears nothing.
    void keysNeverCloseTheWizard()
    {
        open(1);
        wizard->next();
        QTest::keyClick(wizard.get(), Qt::Key_Escape);
        QTest::keyClick(wizard.get(), Qt::Key_Return);
        QVERIFY(wizard->isVisible());
        QCOMPARE(wizard->currentPage(), 1);
        QVERIFY(dialog.calls.isEmpty());
    }

    void renderOptionsHandsOverToTheRenderDialog()
    {
        // A name other than the default, to show that handing over puts PrismelVR back.
        settings().name_of_div = QStringLiteral("custom_div");
        open(1);
        for (int i = 0; i < 4; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 4);
        // Locked here so that the last check shows the wizard releasing the camera on its way out.
        camera()->setLocked(true);
        QTest::mouseClick(wizard->renderOptionsButton(), Qt::LeftButton);
        QCOMPARE(settings().name_of_div, QStringLiteral("PrismelVR"));
        QVERIFY(!wizard->isVisible());
        QVERIFY(dialog.calls.contains(QStringLiteral("showVROutput")));
        QVERIFY(dialog.calls.contains(QStringLiteral("refreshVROutput")));
        QVERIFY(!camera()->isLocked());
    }

    // ---- rotation centre

    void environmentAndObjectFrameTheScene_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("targetX");
        QTest::addColumn<double>("targetZ");
        // The expected target is the scene's own centre, (6, 1, -4). The first row keeps its
        // height of 1 but moves x and z to 0.
        QTest::newRow("Environment: the vertical axis through the origin") << 1 << 0.0 << 0.0;
        QTest::newRow("Object: the scene's own centre") << 2 << 6.0 << -4.0;
    }

    void environmentAndObjectFrameTheScene()
    {
        QFETCH(int, mode);
        QFETCH(double, targetX);
        QFETCH(double, targetZ);
        QVERIFY(load(offOriginScene()));
        // Connected before the click, since complete is sent while the click is being handled.
        QSignalSpy complete(center(), &PVRRotationCenterWidget::complete);
        center()->modeButtons()->button(mode)->click();
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(0).toBool(), true);
        // Scene box (5, 0, -5) … (7, 2, -3): the target is the box's mid height over the
        // chosen axis, the distance fits the box's diagonal into the view.
        const orvVector t = camera()->target();
        QVERIFY2(near(t.x, targetX, 1e-4) && near(t.y, 1.0, 1e-4) && near(t.z, targetZ, 1e-4),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(t.x).arg(t.y).arg(t.z)));
        // The box has sides of 2, so its diagonal is the root of 4 + 4 + 4 = 12, about 3.46, and
        // half of it about 1.73. Times 16/9 for the image shape that is about 3.08, divided by the
        // tangent of half the field of view.
        const double half = std::sqrt(12.0) / 2.0;
        const double tanHalf = std::tan(0.5 * camera()->fov() * M_PI / 180.0);
        QVERIFY(near(camera()->distance(), half * (16.0 / 9.0) / tanHalf, 1e-3 * camera()->distance()));
        // Framing by mode picks no node, so no display of a selection is asked for.
        // customPickFramesTheNode() expects the opposite.
        QVERIFY(!hub->selectionDisplayRequested);
    }

    // The factor is width / height but at least 1: 1600 / 800 gives 2, while 600 / 1200 would give
    // 0.5 and becomes 1. A height of 0 counts as 1 too, so there is no division by zero.
    void distanceFollowsTheImageShape_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("factor"); // distance = (d/2)·factor/t
        QTest::newRow("wide") << 1600 << 800 << 2.0;
        QTest::newRow("tall") << 600 << 1200 << 1.0;
        QTest::newRow("square") << 500 << 500 << 1.0;
        QTest::newRow("no height yet") << 800 << 0 << 1.0;
    }

    void distanceFollowsTheImageShape()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, factor);
        QVERIFY(load(offOriginScene()));
        // Set after load(), which puts 1600 x 900 back.
        fixture.rc->width = width;
        fixture.rc->height = height;
        // Sides 3, 4 and 0 make a diagonal of 5, hence the 2.5 below. For the wide image the
        // distance is 2.5 x 2 = 5, divided by the tangent. The target has to be the middle of this
        // box, (1.5, 2, 0).
        center()->frameBox({0, 0, 0}, {3, 4, 0}, false);
        const double tanHalf = std::tan(0.5 * camera()->fov() * M_PI / 180.0);
        QVERIFY(std::isfinite(camera()->distance()));
        QVERIFY(near(camera()->distance(), 2.5 * factor / tanHalf, 1e-3 * camera()->distance()));
        const orvVector t = camera()->target();
        QVERIFY(near(t.x, 1.5, 1e-4) && near(t.y, 2.0, 1e-4) && near(t.z, 0.0, 1e-4));
    }

    // With nothing to frame, modes 1 and 2 still report a valid choice exactly once, and the
    // camera keeps its position and distance.
    void emptySceneLeavesTheCameraAlone()
    {
        QVERIFY(load(emptyScene()));
        center()->populateModelTree(-1);
        const orvVector before = camera()->position();
        const float distance = camera()->distance();
        for (int mode : {1, 2}) {
            QSignalSpy complete(center(), &PVRRotationCenterWidget::complete);
            // Called directly and not through a click, so the result does not depend on which
            // button happens to be checked.
            center()->buttonClicked(mode);
            QCOMPARE(complete.count(), 1);
            QVERIFY(complete.at(0).at(0).toBool());
        }
        // Compared without the wide tolerance of the framing tests, since the distance must not be
        // recomputed at all.
        QCOMPARE(camera()->distance(), distance);
        QVERIFY((camera()->position() - before).length() < 1e-6);
        // At most the "Models" row itself: nothing of the scene to pick.
        QTreeWidget *tree = center()->modelTree();
        QVERIFY(tree->topLevelItemCount() <= 1);
        QVERIFY(tree->topLevelItemCount() == 0 || tree->topLevelItem(0)->childCount() == 0);
    }

    // A hidden node gets no row, but its shown children do: with Pair hidden, Left and Right move
    // up to stand directly below Models. The second half checks that a rebuild finds the picked
    // node again by its identifier.
    void treeListsShownNodesAndRestoresThePick()
    {
        QVERIFY(load(offOriginScene()));
        PNode *root = hub->sceneModel->topNodes.front();
        PNode *pair = root->findByName(QStringLiteral("Pair"));
        PNode *right = root->findByName(QStringLiteral("Right"));
        QVERIFY(pair && right);
        pair->shown = false;
        center()->populateModelTree(-1);
        QTreeWidget *tree = center()->modelTree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *models = tree->topLevelItem(0);
        QCOMPARE(models->text(0), QStringLiteral("Models"));
        QStringList listed;
        for (int i = 0; i < models->childCount(); ++i)
            listed << models->child(i)->text(0);
        QVERIFY2(!listed.contains(QStringLiteral("Pair")), qPrintable(listed.join(',')));
        QVERIFY2(listed.contains(QStringLiteral("Left")) && listed.contains(QStringLiteral("Right")),
                 qPrintable(listed.join(',')));
        pair->shown = true;

        // A rebuild with the identifier of the picked node selects it again.
        const int id = center()->engineId(right);
        // -1 stands for no pick, so a real node needs a positive identifier for the rebuild to
        // find it.
        QVERIFY(id > 0);
        center()->populateModelTree(id);
        QCOMPARE(center()->pickedNode(), right);
        QVERIFY(tree->currentItem() && tree->currentItem()->isSelected());
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Right"));
        QVERIFY(hub->selection->contains(right));
        // The restored pick is the whole selection; nothing from earlier remains next to it.
        QCOMPARE(hub->selection->selected().size(), 1);
    }

    // Mode 3 starts without a node, so Next is blocked. Picking Right enables it, stores the
    // node's identifier in the record and moves the camera target to the centre of that box.
    void customPickFramesTheNode()
    {
        QVERIFY(load(offOriginScene()));
        settings().vrCenterType = 3;
        settings().centerNodeId = -1;
        // The scene changed: the page rebuilds its tree with the record's node.
        emit hub->sceneUpdated();
        open(1);
        wizard->next();
        QCOMPARE(wizard->currentPage(), 1);
        // Custom without a pick: no valid choice.
        QVERIFY(center()->modelTree()->isVisible());
        QVERIFY(!wizard->nextButton()->isEnabled());

        PNode *right = hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Right"));
        QTreeWidgetItem *item = nullptr;
        // Walks the whole tree, not just the rows below Models, because with Pair shown its boxes
        // may sit a level deeper.
        for (QTreeWidgetItemIterator it(center()->modelTree()); *it; ++it)
            if ((*it)->text(0) == QLatin1String("Right"))
                item = *it;
        QVERIFY(item);
        // Making the row current is enough to count as a pick; no click is needed.
        center()->modelTree()->setCurrentItem(item);
        QVERIFY(wizard->nextButton()->isEnabled());
        QCOMPARE(settings().centerNodeId, center()->engineId(right));
        // A picked node has its selection displayed, unlike the framing by mode.
        QVERIFY(hub->selectionDisplayRequested);
        const orvVector t = camera()->target();
        QVERIFY(near(t.x, 6.5, 1e-4) && near(t.y, 1.5, 1e-4) && near(t.z, -4.0, 1e-4));
    }

    // ---- camera and frames

    void angleSteps_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<float>("begin");
        QTest::addColumn<float>("end");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("anglesEnabled");
        // On a full turn the last position would repeat the first, so the range is divided by the
        // number of frames: 360 / 18 = 20.
        QTest::newRow("full turn") << 18 << -180.0f << 180.0f << "20.0" << true;
        // On a part of a turn both ends are pictures of their own, so there is one step fewer than
        // frames: 180 / (19 - 1) = 10.
        QTest::newRow("half turn") << 19 << -90.0f << 90.0f << "10.0" << true;
        // A single frame has no step, and its angles cannot be edited.
        QTest::newRow("one frame") << 1 << -180.0f << 180.0f << "N/A" << false;
    }

    void angleSteps()
    {
        QFETCH(int, frames);
        QFETCH(float, begin);
        QFETCH(float, end);
        QFETCH(QString, step);
        QFETCH(bool, anglesEnabled);
        QVERIFY(loadStartup());
        open(5);
        // Set after open(), because choosing the type overwrites the angles with its preset.
        settings().uAngleBegin = begin;
        settings().uAngleEnd = end;
        for (int i = 0; i < 3; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 3);
        PIntegerEdit *edit = framesPage()->horizontalFramesEdit()->edit();
        edit->setText(QString::number(frames));
        // setText() does not send editingFinished, so it is sent by hand, as it would be when the
        // user leaves the field. The other edit tests do the same.
        emit edit->editingFinished();
        QCOMPARE(settings().hFrames, frames);
        QCOMPARE(framesPage()->horizontalStepText(), step);
        // The preset of type 5 has 9 vertical frames, which makes 18 x 9 = 162 images for the full
        // turn.
        QCOMPARE(framesPage()->imageCountText(), QString::number(frames * 9));
        QCOMPARE(framesPage()->angleEdit(0)->isEnabled(), anglesEnabled);
        QCOMPARE(framesPage()->angleEdit(1)->isEnabled(), anglesEnabled);
        QVERIFY(framesPage()->angleGroup()->isVisible());
    }

    // Begin has to stay at least one degree below end. If end already sits at its limit, begin
    // gives way; otherwise end is pushed on.
    void beginTypedPastTheEnd()
    {
        QVERIFY(loadStartup());
        open(5);
        for (int i = 0; i < 3; ++i)
            wizard->next();
        PDoubleEdit *begin = framesPage()->angleEdit(0)->edit();
        begin->setText(QStringLiteral("190"));
        emit begin->editingFinished();
        QCOMPARE(settings().uAngleEnd, 180.0f);
        // 190 is past the limit of 180. End cannot move further, so begin stops one degree before
        // it, at 179.
        QCOMPARE(settings().uAngleBegin, 179.0f);
        QCOMPARE(begin->text(), QStringLiteral("179"));

        // A begin above the end but under the limit pushes the end one degree on.
        settings().uAngleEnd = 10.0f;
        // The record was changed behind the control's back, so the control is told to take the
        // value over before begin is edited.
        framesPage()->angleEdit(1)->updateValue();
        begin->setText(QStringLiteral("40"));
        emit begin->editingFinished();
        QCOMPARE(settings().uAngleEnd, 41.0f);
        QCOMPARE(framesPage()->angleEdit(1)->edit()->text(), QStringLiteral("41"));
    }

    // A turntable has a single row of pictures, at the height of the camera. Leaving the camera
    // page copies its inclination into both ends of the vertical range, which the preset had set
    // to 0.
    void turntableTakesTheCameraInclination()
    {
        QVERIFY(loadStartup());
        camera()->setInclination(23.0f);
        open(1);
        wizard->next();
        wizard->next();
        QCOMPARE(wizard->currentPage(), 2);
        int asked = 0;
        PModalDialogs::setScript([&asked](const PModalDialogs::Request &) {
            ++asked;
            PModalDialogs::Answer a;
            // Were a question to come, No would also hold the wizard on its page, so both checks
            // at the end would notice it.
            a.button = QMessageBox::No;
            return a;
        });
        wizard->next();
        // Compared with what the camera reports and not with 23, as the value may have been
        // rounded on its way through the camera.
        QCOMPARE(settings().vAngleBegin, camera()->inclination());
        QCOMPARE(settings().vAngleEnd, camera()->inclination());
        QCOMPARE(wizard->currentPage(), 3);
        QVERIFY(!framesPage()->verticalFramesEdit()->isVisible());
        QVERIFY(!framesPage()->angleGroup()->isVisible());
        wizard->next();
        // Begin and end equal the inclination, so the camera is inside the range and the question
        // of inclinationOutsideTheRangeAsks() does not come up.
        QCOMPARE(asked, 0);
        QCOMPARE(wizard->currentPage(), 4);
    }

    void inclinationOutsideTheRangeAsks()
    {
        QVERIFY(loadStartup());
        // Outside the range of 0 to 80 that type 3 brings along.
        camera()->setInclination(-30.0f);
        open(3); // vertical range 0 … 80
        for (int i = 0; i < 3; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 3);
        QStringList asked;
        PModalDialogs::setScript([&asked](const PModalDialogs::Request &r) {
            asked << r.title + "|" + r.text;
            PModalDialogs::Answer a;
            a.button = QMessageBox::No;
            return a;
        });
        wizard->next();
        QCOMPARE(asked, QStringList{QStringLiteral("Prismel 4|The Inclination angle of the camera is not part of the "
                                                   "chosen Vertical Angle interval.")});
        QCOMPARE(wizard->currentPage(), 3);
        // After No the user is still on the frames page, so its preview has to be running.
        QVERIFY(framesPage()->previewRunning());
        answerEveryQuestion(QMessageBox::Yes);
        wizard->next();
        QCOMPARE(wizard->currentPage(), 4);
    }

    // Next leaves the camera locked for the render page, while Back and Cancel leave it free.
    void steppedPreviewRestoresTheCamera_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::addColumn<bool>("locked");
        QTest::newRow("Back") << "back" << false;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Next") << "next" << true;
    }

    // The frames page moves the camera to show the steps. Whichever way the page is left, the
    // camera returns to where it stood when the preview began, even if the user has turned it
    // since.
    void steppedPreviewRestoresTheCamera()
    {
        QFETCH(QString, leave);
        QFETCH(bool, locked);
        QVERIFY(loadStartup());
        camera()->setAzimuth(10.0f);
        camera()->setInclination(20.0f);
        open(2);
        for (int i = 0; i < 3; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 3);
        QVERIFY(hub->turntablePreview);
        const orvVector before = camera()->position();
        // The user turns the camera during the preview.
        camera()->setAzimuth(70.0f);
        // Makes sure that the camera really moved. Otherwise the check after leaving would pass
        // without a restore.
        QVERIFY((camera()->position() - before).length() > 1e-3);
        if (leave == "back")
            wizard->back();
        else if (leave == "cancel")
            wizard->cancel();
        else
            wizard->next();
        QVERIFY2((camera()->position() - before).length() < 1e-3, qPrintable(leave));
        QCOMPARE(camera()->isLocked(), locked);
        QCOMPARE(hub->turntablePreview, false);
        QVERIFY(!framesPage()->previewRunning());
    }

    // A distance typed on the camera page sets cameraSettingsChanged. Going back to the rotation
    // centre page would otherwise frame the scene again and lose the 12.5.
    void distanceSliderMarksTheCameraPlaced()
    {
        QVERIFY(loadStartup());
        open(1);
        wizard->next();
        wizard->next();
        auto *cameraPage = page<PVRWizardCameraPage>(2);
        PDoubleEdit *distance = cameraPage->distanceEdit()->edit();
        distance->setText(QStringLiteral("12.5"));
        emit distance->editingFinished();
        QVERIFY(near(camera()->distance(), 12.5, 1e-3));
        QVERIFY(settings().cameraSettingsChanged);
        // Back on the rotation-centre page the placed camera is not framed again.
        wizard->back();
        QCOMPARE(wizard->currentPage(), 1);
        QVERIFY(near(camera()->distance(), 12.5, 1e-3));
    }

    // ---- output and animation

    void resolutionPresets()
    {
        open(1);
        for (int i = 0; i < 4; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 4);
        QStringList texts;
        for (const auto &p : renderPage()->resolutionPresets())
            texts << p.action->text();
        // The widths are given and the heights follow from the 1600 x 900 of the render context:
        // 1920 x 9 / 16 = 1080.
        QCOMPARE(texts, (QStringList{"1920 x 1080", "1600 x 900", "1280 x 720", "1024 x 576", "800 x 450",
                                     "640 x 360"}));
        renderPage()->presetButtonSelected(renderPage()->resolutionPresets().at(2).action);
        QCOMPARE(settings().width, 1280);
        QCOMPARE(settings().height, 720);

        QLineEdit *width = renderPage()->widthEdit();
        width->setText(QStringLiteral("1000"));
        emit width->editingFinished();
        QCOMPARE(settings().width, 1000);
        // 1000 x 9 / 16 = 562.5, rounded up to 563.
        QCOMPARE(settings().height, 563);
        QCOMPARE(renderPage()->heightEdit()->text(), QStringLiteral("563"));
        QLineEdit *height = renderPage()->heightEdit();
        height->setText(QStringLiteral("450"));
        emit height->editingFinished();
        // The other way round, the height leads: 450 x 16 / 9 = 800.
        QCOMPARE(settings().width, 800);
    }

    // With 0 x 0 there is no ratio to compute, so 1 is used. Each preset becomes square, and a
    // width of 640 gives a height of 640.
    void zeroSidedResolutionKeepsSizesFinite()
    {
        fixture.rc->width = 0;
        fixture.rc->height = 0;
        // The page takes the image size over in this call, so it has to follow the two
        // assignments.
        renderPage()->update_resolution();
        QCOMPARE(renderPage()->aspectRatio(), 1.0);
        for (const auto &p : renderPage()->resolutionPresets())
            QCOMPARE(p.height, p.width);
        QLineEdit *width = renderPage()->widthEdit();
        width->setText(QStringLiteral("640"));
        emit width->editingFinished();
        QCOMPARE(settings().height, 640);
    }

    void loadingIconReset()
    {
        settings().loadingIcon = QStringLiteral("/no/such/icon.png");
        // An empty path hides the preview but leaves the path in the record as it is.
        renderPage()->setLoadingIcon(QString());
        QCOMPARE(settings().loadingIcon, QStringLiteral("/no/such/icon.png"));
        // isHidden() asks about the widget's own state. isVisible() would be false here in any
        // case, as the wizard is not shown.
        QVERIFY(renderPage()->iconPreview()->isHidden());
        QTest::mouseClick(renderPage()->resetIconButton(), Qt::LeftButton);
        QCOMPARE(renderPage()->iconPathLabel()->text(), QStringLiteral("Default loading icon"));
        QCOMPARE(settings().loadingIcon, QStringLiteral(":/res/VR/pr_logo.png"));
        QVERIFY(!renderPage()->iconPreview()->isHidden());
    }

    void animationRange_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<float>("playStart");
        QTest::addColumn<float>("playEnd");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("firstFrame");
        QTest::addColumn<int>("lastFrame");
        // 4 seconds at 25 frames per second are 100 frames. The play range of 1 to 3 is ignored
        // for range 0.
        QTest::newRow("entire duration") << 0 << 1.0f << 3.0f << 100 << 0 << 100;
        // 2 seconds make 50 frames, starting at 1 x 25 = 25 and ending at 3 x 25 = 75.
        QTest::newRow("work area") << 1 << 1.0f << 3.0f << 50 << 25 << 75;
        // A playEnd of -1 means up to the end of the animation, here 4 seconds, so the frames run
        // from 50 to 100.
        QTest::newRow("work area to the end") << 1 << 2.0f << -1.0f << 50 << 50 << 100;
    }

    // Calls the page directly, without walking through the wizard, and checks what reaches the
    // settings, the timeline and the render job.
    void animationRange()
    {
        QFETCH(int, range);
        QFETCH(float, playStart);
        QFETCH(float, playEnd);
        QFETCH(int, frames);
        QFETCH(int, firstFrame);
        QFETCH(int, lastFrame);
        PTimelineContext *timeline = hub->timelineContext;
        FixedSpan span(timeline, 0.0f, 4.0f);
        timeline->root->addChild(&span);
        // The span lives on this function's stack, so it is taken off the timeline even when a
        // check fails.
        const auto unhook = qScopeGuard([&] { timeline->root->removeChild(&span); });
        timeline->setFps(25.0);
        timeline->playStart = playStart;
        timeline->playEnd = playEnd;
        orvRT_render_job *job = fixture.rc->renderJob;
        QVERIFY(job);

        animationPage()->onTimeRangeClicked(range);
        QCOMPARE(settings().hFrames, frames);
        QCOMPARE(settings().vFrames, 1);
        QCOMPARE(settings().animTimeRange, range);
        QCOMPARE(animationPage()->frameRateText(), QStringLiteral("25"));
        QCOMPARE(job->fps, 25.0f);
        // Start, end and frame count describe the whole animation for both ranges. Just
        // first_frame and last_frame mark off the part to render.
        QCOMPARE(job->start_time, 0.0f);
        QCOMPARE(job->end_time, 4.0f);
        QCOMPARE(job->frame_count, 100);
        QCOMPARE(job->first_frame, firstFrame);
        QCOMPARE(job->last_frame, lastFrame);

        // Half the frames over the same time: half the rate.
        PIntegerEdit *edit = animationPage()->framesEdit()->edit();
        edit->setText(QString::number(frames / 2));
        emit edit->editingFinished();
        QCOMPARE(animationPage()->frameRateText(), QStringLiteral("12.5"));
        QCOMPARE(job->fps, 12.5f);
        QCOMPARE(timeline->fps, 12.5);
        // The frame numbers scale with the rate. For the work area 3 x 12.5 = 37.5 becomes 37,
        // which the integer division 75 / 2 gives as well.
        QCOMPARE(job->last_frame, lastFrame / 2);
        // The timeline is shared with the other tests and cleanup() does not touch it, so range
        // and rate are put back here.
        timeline->playStart = 0.0f;
        timeline->playEnd = -1.0f;
        timeline->setFps(30.0);
    }

    // Two ways to end up without a rate: a work area of no length, and no frames over a valid
    // range. Both show N/A, block Next and leave the rates of the job and the timeline alone.
    void emptyRangeHasNoRate()
    {
        PTimelineContext *timeline = hub->timelineContext;
        FixedSpan span(timeline, 0.0f, 4.0f);
        timeline->root->addChild(&span);
        const auto unhook = qScopeGuard([&] { timeline->root->removeChild(&span); });
        timeline->setFps(25.0);
        orvRT_render_job *job = fixture.rc->renderJob;
        // Differs from the 25 of the timeline, so an unwanted write to the job would be seen.
        job->fps = 24.0f;
        // Enabled beforehand, so the later check proves that the empty range is what disables it.
        wizard->setNextEnabled(true);
        // A work area of no length.
        timeline->playStart = 2.0f;
        timeline->playEnd = 2.0f;
        animationPage()->onTimeRangeClicked(1);
        QCOMPARE(animationPage()->frameRateText(), QStringLiteral("N/A"));
        QCOMPARE(job->fps, 24.0f);
        QCOMPARE(timeline->fps, 25.0);
        QVERIFY(!wizard->nextButton()->isEnabled());
        // Besides the disabled button, the page itself refuses to be left.
        QVERIFY(!animationPage()->onNext());

        // Frames typed down to 0 over a valid range.
        animationPage()->onTimeRangeClicked(0);
        QVERIFY(wizard->nextButton()->isEnabled());
        PIntegerEdit *edit = animationPage()->framesEdit()->edit();
        edit->setText(QStringLiteral("0"));
        emit edit->editingFinished();
        QCOMPARE(animationPage()->frameRateText(), QStringLiteral("N/A"));
        // The 25 comes from the valid range chosen just before; typing 0 must not replace it.
        QCOMPARE(job->fps, 25.0f);
        QVERIFY(!wizard->nextButton()->isEnabled());
        timeline->playStart = 0.0f;
        timeline->playEnd = -1.0f;
        timeline->setFps(30.0);
    }

    // ---- rendering from the wizard

    void renderNow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("pageAfterFailure");
        // The -1 is a filler: the page is compared only after a failure.
        QTest::newRow("turntable rendered") << 1 << true << -1;
        QTest::newRow("turntable failed") << 1 << false << 4;
        // After a failure an animation returns to its own page 5, while a turntable stays on the
        // render page 4.
        QTest::newRow("animation failed") << 6 << false << 5;
    }

    // First tries to render without a usable name, which has to stop at a warning, then with one,
    // which has to reach the render dialog once.
    void renderNow()
    {
        QFETCH(int, type);
        QFETCH(bool, succeeds);
        QFETCH(int, pageAfterFailure);
        QVERIFY(loadStartup());
        FixedSpan span(hub->timelineContext, 0.0f, 4.0f);
        hub->timelineContext->root->addChild(&span);
        const auto unhook = qScopeGuard([&] { hub->timelineContext->root->removeChild(&span); });
        dialog.renderSucceeds = succeeds;
        open(type);
        // Works for both kinds of path. A question about the inclination on the way gets the Yes
        // that init() installed.
        while (wizard->currentPage() != 4)
            wizard->next();

        QStringList warnings;
        // Replaces the script only now, so just the messages of the render step are collected.
        PModalDialogs::setScript([&warnings](const PModalDialogs::Request &r) {
            warnings << r.title + "|" + r.text;
            return PModalDialogs::Answer{};
        });
        // Spaces and tabs alone count as no name.
        settings().name = QStringLiteral("  \t ");
        wizard->next();
        QCOMPARE(warnings, QStringList{QStringLiteral("PrismelVR Wizard|Please specify a name.")});
        QVERIFY(!dialog.calls.contains(QStringLiteral("renderVRNow")));
        QCOMPARE(wizard->currentPage(), 4);
        QVERIFY(wizard->isVisible());

        settings().name = QStringLiteral("Shoe");
        wizard->next();
        // One call in total, so the attempt without a name has not left one behind.
        QCOMPARE(dialog.calls.count(QStringLiteral("renderVRNow")), 1);
        // Set whether or not the rendering succeeds.
        QVERIFY(settings().vr_enabled);
        QVERIFY(!camera()->isLocked());
        // The wizard closes after a successful rendering and stays open after a failed one, so the
        // user can try again.
        QCOMPARE(wizard->isVisible(), !succeeds);
        if (!succeeds)
            QCOMPARE(wizard->currentPage(), pageAfterFailure);
    }

    void screenshots()
    {
        QVERIFY(loadStartup());
        // A fixed size, so the pictures do not depend on what the layout or the window system
        // would choose.
        wizard->resize(560, 760);
        open(2);
        // The preview picture appears some time after the page, so the test waits for it before
        // taking the screenshot.
        QTRY_VERIFY(!startPage()->previewLabel(2)->pixmap().isNull());
        QVERIFY(!saveScreenshot(wizard.get(), QStringLiteral("vr_wizard_start")).isEmpty());
        for (int i = 0; i < 3; ++i)
            wizard->next();
        QCOMPARE(wizard->currentPage(), 3);
        // The page's layout runs on posted events: let it settle before the picture.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!saveScreenshot(wizard.get(), QStringLiteral("vr_wizard_frames")).isEmpty());
    }
};

// The wizard consists of widgets, so this test needs the full application object and a platform to
// show windows on.
QTEST_MAIN(TestVRWizard)
#include "test_vr_wizard.moc"

// The properties tab under the scene tree and its "Position" page, over a small scene of
// models, parts, a light, an empty group and cameras: which pages a selection shows and which
// stays current, the transformation fields, their undo steps, and the buttons.
#include "properties_fixture.h"

#include "../common/screenshot.h"

#include "PInputContext.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"
#include "project/PModelProperties.h"
#include "project/PObjectProperties.h"
#include "project/PProjectMaterialModel.h"
#include "project/PProjectMaterialView.h"
#include "project/PPropertiesTab.h"
#include "project/PTransformationProperties.h"
#include "realtime/PMoveTool.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace {
// The titles come in tab order, so comparing the list with an expected one checks the order of the
// pages as well as which are there.
QStringList tabTitles(QTabWidget *tabs)
{
    QStringList titles;
    for (int k = 0; k < tabs->count(); ++k)
        titles << tabs->tabText(k);
    return titles;
}

QString currentTitle(QTabWidget *tabs)
{
    return tabs->tabText(tabs->currentIndex());
}

// The parts of a node's transformation as the model splits them. The factor along an axis is scale
// times uniform: a scale of (1, 2, 4) with uniform 2 stretches the node by (2, 4, 8).
struct Transform {
    orvVector scale, rotation, translation;
    float uniform = 0;
};

// Reads the node through the model and not through the page, so a test can tell a wrong field from
// a wrong node.
Transform transformOf(PSceneModel *model, PNode *node)
{
    Transform t;
    model->nodeTransformParts(node, t.scale, t.rotation, t.translation, t.uniform);
    return t;
}

// The tolerance is absolute. Many expected values here are 0, where the relative comparison
// QCOMPARE makes for doubles would refuse even a tiny rounding error.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

bool near(const orvVector &v, double x, double y, double z)
{
    return near(v.x, x) && near(v.y, y) && near(v.z, z);
}
} // namespace

// Every test gets its own engine, scene, material model and tab from init(), so edits and undo
// steps of one test can't reach the next. A test hands nodes to the tab with setNodes(), works the
// fields or buttons of a page, and then compares three places: the page, the node as the model
// reports it, and the size of the undo stack. The stack is taken to be empty at the start, which
// is why many tests compare its size with plain numbers.
class TestPropertiesTab : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pageSets_data();
    void pageSets();
    void currentTabFollowsSelection();
    void showingRefillsPages();

    void fieldsShowNodeTransform();
    void editsOfOneKindUndoInOneStep();
    void editsOfTwoNodesUndoSeparately();
    void undoOfAnotherNodeLeavesPage();
    void zeroScaleIsRefused();
    void twoNodesSnapTogether();
    void centreKeepsHeight();
    void noGeometryMovesNothing_data();
    void noGeometryMovesNothing();
    void moveToolWaitsWhileRenderingIsPaused();
    void pictures();

private:
    // A name that finds nothing is left out of the result, so callers compare the sizes of the two
    // lists to notice it.
    QList<PNode *> resolve(const QStringList &names);

    // The order of these members matters: the tab is built on the material model and the model on
    // the fixture's hub. Destruction runs from the last to the first, the same order that
    // cleanup() uses.
    std::unique_ptr<PropertiesFixture> f;
    std::unique_ptr<PProjectMaterialModel> materials;
    std::unique_ptr<PPropertiesTab> tab;
};

void TestPropertiesTab::init()
{
    f = std::make_unique<PropertiesFixture>();
    QVERIFY(f->start());
    // The tests use these nodes without a null check of their own, so a scene that lacks one stops
    // here and not in the middle of a test.
    QVERIFY(f->node("Seat") && f->node("Top") && f->node("Spare") && f->node("Bulb") && f->camera("Front"));
    materials = std::make_unique<PProjectMaterialModel>(f->hub);
    tab = std::make_unique<PPropertiesTab>(materials.get());
}

void TestPropertiesTab::cleanup()
{
    // The move tool keeps a pointer to the node it works on, so it is closed while that node still
    // exists. The checks on f and hub cover an init() that stopped early.
    if (f && f->hub)
        f->hub->moveTool->close();
    // From the user to the used: the tab goes before the material model it was given, and both go
    // before the engine and hub below them stop.
    tab.reset();
    materials.reset();
    if (f)
        f->stop();
    f.reset();
}

// "anim:<part>" is a new animation on the part, "camera:<name>" a camera node, anything else a
// node of the tree.
QList<PNode *> TestPropertiesTab::resolve(const QStringList &names)
{
    QList<PNode *> nodes;
    for (const QString &name : names) {
        PNode *n = nullptr;
        if (name.startsWith(QLatin1String("anim:"))) {
            // mid(5) cuts off "anim:", so "anim:Seat" looks up "Seat". Each call adds another
            // animation to that part, so resolving the same name twice gives two different nodes.
            PNode *owner = f->node(name.mid(5).toUtf8().constData());
            n = owner ? owner->createAnimation("rotation", "rotation", false, true) : nullptr;
        } else if (name.startsWith(QLatin1String("camera:"))) {
            n = f->camera(name.mid(7).toUtf8().constData());
        } else {
            n = f->node(name.toUtf8().constData());
        }
        if (n)
            nodes << n;
    }
    return nodes;
}

void TestPropertiesTab::pageSets_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QStringList>("tabs");
    // Only a lone animation or a lone camera has a first page of its own. Every other selection
    // that isn't empty gets this set, even two cameras or an animation together with a part.
    // "Materials" closes all four sets.
    const QStringList objectSet{"Properties", "Position", "Materials"};
    QTest::newRow("nothing") << QStringList{} << QStringList{"Scene", "Materials"};
    QTest::newRow("one animation") << QStringList{"anim:Seat"} << QStringList{"Animation", "Materials"};
    QTest::newRow("one camera") << QStringList{"camera:Front"} << QStringList{"Camera", "Materials"};
    QTest::newRow("one part") << QStringList{"Seat"} << objectSet;
    QTest::newRow("one group") << QStringList{"Chair"} << objectSet;
    QTest::newRow("one light") << QStringList{"Bulb"} << objectSet;
    QTest::newRow("animation with a part") << QStringList{"anim:Seat", "Top"} << objectSet;
    QTest::newRow("two cameras") << QStringList{"camera:Front", "camera:Side"} << objectSet;
    QTest::newRow("two parts") << QStringList{"Seat", "Top"} << objectSet;
}

void TestPropertiesTab::pageSets()
{
    QFETCH(QStringList, selection);
    QFETCH(QStringList, tabs);
    // Resolved once, outside the loop: an "anim:" name makes a new node at each call, and the
    // comparison with tab->nodes() at the end needs the very nodes that were passed in.
    const QList<PNode *> nodes = resolve(selection);
    QCOMPARE(nodes.size(), selection.size());
    // From every other set, so that each set is also reached from each of the others.
    const QList<QList<PNode *>> before{{}, {f->camera("Front")}, {f->node("Top")}};
    for (const QList<PNode *> &start : before) {
        // Three starting points are used: no node, one camera and one part. The set left behind by
        // the first selection must not show in the titles after the second.
        tab->setNodes(start);
        tab->setNodes(nodes);
        QCOMPARE(tabTitles(tab->tabWidget()), tabs);
        // Only the current page is held to anything here: for the k that is current its widget
        // must not be hidden, while for any other k the second half is true and the page may be
        // either.
        for (int k = 0; k < tabs.size(); ++k)
            QVERIFY(!tab->tabWidget()->widget(k)->isHidden() || tab->tabWidget()->currentIndex() != k);
    }
    QCOMPARE(tab->nodes(), nodes);
    if (tabs.front() == QLatin1String("Animation"))
        QCOMPARE(tab->animationProperties()->animationNode(), nodes.front());
}

// The rule under test: a page that is also in the new set stays current, and a page that drops out
// gives way to the first one. Emptying the selection is the exception, as the last step shows.
void TestPropertiesTab::currentTabFollowsSelection()
{
    QTabWidget *tabs = tab->tabWidget();
    QCOMPARE(currentTitle(tabs), QStringLiteral("Scene"));

    tab->setNodes({f->node("Seat")});
    QCOMPARE(currentTitle(tabs), QStringLiteral("Properties"));
    // "Position" belongs to the object set, so it survives the change from Seat to Top. The camera
    // set has no such page, and the tab falls back to index 0.
    tabs->setCurrentWidget(tab->transformationProperties());
    tab->setNodes({f->node("Top")});
    QCOMPARE(currentTitle(tabs), QStringLiteral("Position"));
    QCOMPARE(tab->transformationProperties()->currentNode(), f->node("Top"));
    tab->setNodes({f->camera("Side")});
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(currentTitle(tabs), QStringLiteral("Camera"));

    tab->setNodes({f->node("Seat")});
    // "Materials" is the last page of the set, so count() - 1 reaches it whatever stands before
    // it. It must stay current through two parts and then a lone camera.
    tabs->setCurrentIndex(tabs->count() - 1);
    QCOMPARE(currentTitle(tabs), QStringLiteral("Materials"));
    tab->setNodes({f->node("Top"), f->node("Seat")});
    QCOMPARE(currentTitle(tabs), QStringLiteral("Materials"));
    tab->setNodes({f->camera("Front")});
    QCOMPARE(currentTitle(tabs), QStringLiteral("Materials"));
    // "Materials" is in this set too, yet the tab doesn't stay there: with nothing selected it
    // turns to the scene's page.
    tab->setNodes({});
    QCOMPARE(currentTitle(tabs), QStringLiteral("Scene"));
}

void TestPropertiesTab::showingRefillsPages()
{
    tab->setNodes({});
    QLineEdit *name = tab->modelProperties()->nameEdit();
    f->hub->fileName = QStringLiteral("/scenes/first.bip");
    // The same empty selection is passed a second time, and the page still reads the hub again.
    // The field shows the file's name without its directory.
    tab->setNodes({});
    QCOMPARE(name->text(), QStringLiteral("first.bip"));
    // Changed while the tab is hidden; showing it reads the scene again.
    f->hub->fileName = QStringLiteral("/scenes/second.bip");
    // Setting fileName tells nobody, so the field still holds the first name. Without this check
    // the next one could pass even if show() did nothing.
    QCOMPARE(name->text(), QStringLiteral("first.bip"));
    tab->show();
    QCOMPARE(name->text(), QStringLiteral("second.bip"));
    tab->hide();

    tab->setNodes({f->node("Seat")});
    // The same for an object page: the node is renamed after setNodes() while the tab is hidden,
    // and show() has to fetch the new name.
    f->node("Seat")->setName(QStringLiteral("Bench"));
    tab->show();
    QCOMPARE(tab->objectProperties()->nameEdit()->text(), QStringLiteral("Bench"));
    tab->hide();
}

void TestPropertiesTab::fieldsShowNodeTransform()
{
    PNode *seat = f->node("Seat");
    const double rotation[3] = {10, 20, 30};
    // The scale goes in as (2, 4, 8) with a uniform factor of 1. The page shows it split another
    // way, as (1, 2, 4) with a uniform factor of 2; the products along the axes are the same.
    QVERIFY(f->model->setNodeTransform(seat, orvVector(2, 4, 8), rotation, orvVector(1, 2, 3), 1.0f));
    tab->setNodes({seat});
    PTransformationProperties *page = tab->transformationProperties();
    QVERIFY(page->isEnabled());
    const double scale[3] = {1, 2, 4}, translation[3] = {1, 2, 3};
    for (int axis = 0; axis < 3; ++axis) {
        QCOMPARE(page->scaleField(axis)->value(), scale[axis]);
        QCOMPARE(page->translationField(axis)->value(), translation[axis]);
        // The angles are allowed a thousandth of difference, while the scales and translations
        // next to them go through QCOMPARE, which is much stricter.
        QVERIFY2(std::fabs(page->rotationField(axis)->value() - rotation[axis]) < 1e-3,
                 qPrintable(QString::number(page->rotationField(axis)->value())));
        QVERIFY(page->scaleField(axis)->isEnabled());
    }
    QCOMPARE(page->uniformScaleControl()->edit()->text().toDouble(), 2.0);
    // Showing is no edit.
    QCOMPARE(f->hub->undo->size(), 0);

    // Two nodes: the fields keep what they showed and take no edits.
    tab->setNodes({seat, f->node("Top")});
    QVERIFY(page->isEnabled());
    // With two nodes there is no current one, so the single fields are locked. The snap button
    // stays enabled because it can act on several nodes at once.
    QCOMPARE(page->currentNode(), nullptr);
    for (int axis = 0; axis < 3; ++axis) {
        QCOMPARE(page->scaleField(axis)->value(), scale[axis]);
        QVERIFY(!page->scaleField(axis)->isEnabled());
    }
    QVERIFY(!page->uniformScaleControl()->isEnabled());
    QVERIFY(page->snapToGroundButton()->isEnabled());

    // The list goes straight to the page here, not through the tab. With no node the whole page is
    // disabled, whereas with two nodes only fields and the uniform scale were.
    tab->transformationProperties()->setNodes({});
    QVERIFY(!page->isEnabled());
}

void TestPropertiesTab::editsOfOneKindUndoInOneStep()
{
    PNode *seat = f->node("Seat");
    tab->setNodes({seat});
    PTransformationProperties *page = tab->transformationProperties();
    const Transform before = transformOf(f->model, seat);

    // Four edits on two axes, but all of them translations of the same node, so they become a
    // single undo step. The step remembers the values from before the first edit, not those from
    // before the last.
    page->translationField(1)->setValue(1.5);
    page->translationField(1)->setValue(2.5);
    page->translationField(1)->setValue(3.5);
    page->translationField(0)->setValue(-4);
    // The fields set absolute values. The sums with the old translation hold because Seat starts
    // at zero: x becomes -4, and y becomes 3.5, the last of its three values.
    QVERIFY(near(transformOf(f->model, seat).translation, before.translation.x - 4, before.translation.y + 3.5,
                 before.translation.z));
    QCOMPARE(f->hub->undo->size(), 1);
    // A rotation is another kind of edit, so it can't join the translations and opens a second
    // step.
    page->rotationField(2)->setValue(45);
    QCOMPARE(f->hub->undo->size(), 2);
    QVERIFY(near(transformOf(f->model, seat).rotation.z, 45));

    // The rotation first, on its own; the translations stay.
    f->hub->undo->undo();
    QCOMPARE(page->rotationField(2)->value(), 0.0);
    QCOMPARE(page->translationField(1)->value(), 3.5);
    QVERIFY(near(transformOf(f->model, seat).rotation.z, 0));
    // Then all four translations at once, back to the values before the first.
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), 0);
    QCOMPARE(page->translationField(0)->value(), before.translation.x);
    QCOMPARE(page->translationField(1)->value(), before.translation.y);
    QVERIFY(near(transformOf(f->model, seat).translation, before.translation.x, before.translation.y,
                 before.translation.z));

    // The uniform scale is a scale edit: it merges with the scale fields.
    page->scaleField(0)->setValue(2);
    // setText() alone doesn't finish an edit, so the call after it ends the edit by hand. The
    // uniform factor then becomes 3 while the scale fields stay at (2, 1, 1), which makes the node
    // 6, 3 and 3 times its size along the axes.
    page->uniformScaleControl()->edit()->setText(QStringLiteral("3"));
    page->uniformScaleControl()->edit()->myEditingFinished();
    QCOMPARE(f->hub->undo->size(), 1);
    const Transform scaled = transformOf(f->model, seat);
    QVERIFY(near(scaled.scale, 2, 1, 1));
    QCOMPARE(scaled.uniform, 3.0f);
    // One undo takes back both edits, the x scale of 2 and the uniform factor of 3.
    f->hub->undo->undo();
    QVERIFY(near(transformOf(f->model, seat).scale, 1, 1, 1));
    QCOMPARE(transformOf(f->model, seat).uniform, 1.0f);
}

// Both edits are translations along x with no other edit between them, so only the change of node
// keeps them apart. Merged into one step, the first undo would move both parts.
void TestPropertiesTab::editsOfTwoNodesUndoSeparately()
{
    PNode *seat = f->node("Seat"), *top = f->node("Top");
    PTransformationProperties *page = tab->transformationProperties();
    tab->setNodes({seat});
    page->translationField(0)->setValue(1);
    tab->setNodes({top});
    page->translationField(0)->setValue(2);
    QCOMPARE(f->hub->undo->size(), 2);

    f->hub->undo->undo();
    QVERIFY(near(transformOf(f->model, top).translation.x, 0));
    QVERIFY(near(transformOf(f->model, seat).translation.x, 1));
    f->hub->undo->undo();
    QVERIFY(near(transformOf(f->model, seat).translation.x, 0));
}

void TestPropertiesTab::undoOfAnotherNodeLeavesPage()
{
    PNode *seat = f->node("Seat"), *top = f->node("Top");
    PTransformationProperties *page = tab->transformationProperties();
    tab->setNodes({seat});
    page->translationField(2)->setValue(7);
    tab->setNodes({top});
    page->translationField(2)->setValue(0.25);
    // Shown differently from the node, to see whether the page reads the node again.
    {
        // With signals blocked, setValue() changes what the field shows but edits nothing. The 9
        // fits neither node, so it can only disappear if the page reads the node again.
        const QSignalBlocker quiet(page->translationField(2));
        page->translationField(2)->setValue(9);
    }
    // The current node's own undo shows its values again.
    f->hub->undo->undo();
    QCOMPARE(page->translationField(2)->value(), 0.0);
    {
        const QSignalBlocker quiet(page->translationField(2));
        page->translationField(2)->setValue(9);
    }
    // Another node's leaves the page as it is.
    f->hub->undo->undo();
    // This undo takes Seat's z from 7 back to 0 while Top is on the page. Had the page read its
    // node again, the field would show Top's 0 and not the planted 9.
    QVERIFY(near(transformOf(f->model, seat).translation.z, 0));
    QCOMPARE(page->translationField(2)->value(), 9.0);
}

void TestPropertiesTab::zeroScaleIsRefused()
{
    PNode *seat = f->node("Seat");
    tab->setNodes({seat});
    PTransformationProperties *page = tab->transformationProperties();
    // A scale of zero would flatten the part. The edit is refused as a whole: the field returns to
    // 1, the node keeps its scale and no undo step appears.
    page->scaleField(1)->setValue(0);
    QCOMPARE(page->scaleField(1)->value(), 1.0);
    QCOMPARE(f->hub->undo->size(), 0);
    QVERIFY(near(transformOf(f->model, seat).scale, 1, 1, 1));
    QCOMPARE(transformOf(f->model, seat).uniform, 1.0f);
    // The next edit starts from the held values, not from a flattened node.
    page->scaleField(1)->setValue(2);
    QVERIFY(near(transformOf(f->model, seat).scale, 1, 2, 1));
    f->hub->undo->undo();
    QVERIFY(near(transformOf(f->model, seat).scale, 1, 1, 1));
}

void TestPropertiesTab::twoNodesSnapTogether()
{
    // The seat's lowest point is at 1, the table top's at 2.
    PNode *seat = f->node("Seat"), *top = f->node("Top");
    tab->setNodes({seat, top});
    PTransformationProperties *page = tab->transformationProperties();
    // Both parts move by one common amount, taken from the lowest point of the two: min(1, 2) = 1,
    // so each goes down by 1. Top ends with its lowest point at 1 and keeps its height above the
    // seat.
    page->snapToGroundButton()->click();
    QVERIFY(near(transformOf(f->model, seat).translation, 0, -1, 0));
    QVERIFY(near(transformOf(f->model, top).translation, 0, -1, 0));
    // Two nodes were moved, but by one click, so one undo brings both back and empties the stack.
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), 0);
    QVERIFY(near(transformOf(f->model, seat).translation, 0, 0, 0));
    QVERIFY(near(transformOf(f->model, top).translation, 0, 0, 0));

    // The current node follows a snap on its own.
    tab->setNodes({top});
    // Alone, Top has its own lowest point at 2 to go by and moves by -2.
    page->snapToGroundButton()->click();
    QCOMPARE(page->translationField(1)->value(), -2.0);
    // The reset is an undo step of its own; undoing it returns to the snapped -2 and not to the
    // state before the snap.
    page->resetButton()->click();
    QCOMPARE(page->translationField(1)->value(), 0.0);
    f->hub->undo->undo();
    QCOMPARE(page->translationField(1)->value(), -2.0);
}

void TestPropertiesTab::centreKeepsHeight()
{
    // The top spans x 3 to 5 and z 0 to 2.
    PNode *top = f->node("Top");
    tab->setNodes({top});
    // The middle of the span goes to zero along x and z: (3 + 5) / 2 = 4 gives -4, and (0 + 2) / 2
    // = 1 gives -1. The height, y, isn't touched.
    tab->transformationProperties()->centerButton()->click();
    QVERIFY(near(transformOf(f->model, top).translation, -4, 0, -1));
}

// None of these selections contains a part with geometry, so there is no extent from which a
// lowest point or a middle could be worked out.
void TestPropertiesTab::noGeometryMovesNothing_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::newRow("empty group") << QStringList{"Spare"};
    QTest::newRow("light") << QStringList{"Bulb"};
    QTest::newRow("light and empty group") << QStringList{"Bulb", "Spare"};
}

void TestPropertiesTab::noGeometryMovesNothing()
{
    QFETCH(QStringList, selection);
    const QList<PNode *> nodes = resolve(selection);
    QCOMPARE(nodes.size(), selection.size());
    tab->setNodes(nodes);
    PTransformationProperties *page = tab->transformationProperties();
    // The move tool's button is disabled for such a selection. The other two are clicked all the
    // same, and the clicks must change neither the node nor the undo stack.
    QVERIFY(!page->moveToolButton()->isEnabled());
    const Transform before = transformOf(f->model, nodes.front());
    page->snapToGroundButton()->click();
    page->centerButton()->click();
    QCOMPARE(f->hub->undo->size(), 0);
    const Transform after = transformOf(f->model, nodes.front());
    QVERIFY(near(after.translation, before.translation.x, before.translation.y, before.translation.z));

    // One part among them is enough.
    tab->setNodes(nodes + QList<PNode *>{f->node("Top")});
    QVERIFY(page->moveToolButton()->isEnabled());
}

void TestPropertiesTab::moveToolWaitsWhileRenderingIsPaused()
{
    PNode *seat = f->node("Seat");
    f->hub->selection->select(seat, false);
    tab->setNodes({seat});
    PTransformationProperties *page = tab->transformationProperties();
    QVERIFY(page->moveToolButton()->isEnabled());
    // While rendering is paused a click must leave the tool inactive. The same click after the
    // pause opens it, which shows that the pause was what held it back.
    f->hub->renderContext->paused = true;
    page->moveToolButton()->click();
    QCOMPARE(f->hub->moveTool->mode, int(PMoveTool::Inactive));
    f->hub->renderContext->paused = false;
    page->moveToolButton()->click();
    QCOMPARE(f->hub->moveTool->mode, int(PMoveTool::Translate));
    QCOMPARE(f->hub->moveTool->node, seat);

    // The open tool's handles follow a snap of the page.
    page->snapToGroundButton()->click();
    // The snap lowers Seat by 1 while the tool is open. The tool keeps a matrix of its own, so it
    // has to take over the node's new world matrix; otherwise its handles would stay at the old
    // height.
    orvMatrix world, local;
    f->model->nodeMatrices(seat, world, local);
    QVERIFY(near(transformOf(f->model, seat).translation.y, -1));
    for (int k = 0; k < 16; ++k)
        QCOMPARE(f->hub->moveTool->baseMatrix.m[k], world.m[k]);
}

// The two object pages with a part of the start-up scene selected, for the eye.
void TestPropertiesTab::pictures()
{
    // init() has already started the small scene, so everything is taken down in the order of
    // cleanup() and built again over the other scene. cleanup() later ends this second set like
    // any other.
    tab.reset();
    materials.reset();
    f->stop();
    f = std::make_unique<PropertiesFixture>();
    QVERIFY(f->start("../../../res/startup.bip"));
    PNode *sphere = f->node("Sphere");
    QVERIFY(sphere);
    const double rotation[3] = {0, 30, 0};
    QVERIFY(f->model->setNodeTransform(sphere, orvVector(1, 1, 1), rotation, orvVector(0.5, 0, -0.25), 1.5f));
    materials = std::make_unique<PProjectMaterialModel>(f->hub);
    tab = std::make_unique<PPropertiesTab>(materials.get());
    tab->setNodes({sphere});
    tab->resize(380, 460);
    tab->show();
    // The window must be on the screen before the visibility checks and the pictures below mean
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    QTabWidget *tabs = tab->tabWidget();
    QCOMPARE(currentTitle(tabs), QStringLiteral("Properties"));
    QCOMPARE(tab->objectProperties()->nameEdit()->text(), QStringLiteral("Sphere"));
    // Only the current page is drawn.
    QVERIFY(tab->objectProperties()->isVisible());
    QVERIFY(!tab->transformationProperties()->isVisible());
    QVERIFY(!tab->materialView()->isVisible());
    const QImage properties = tab->grab().toImage();
    QVERIFY(!saveScreenshot(tab.get(), QStringLiteral("properties_tab_properties")).isEmpty());
    tabs->setCurrentWidget(tab->transformationProperties());
    QCOMPARE(tab->transformationProperties()->translationField(0)->value(), 0.5);
    QCOMPARE(tab->transformationProperties()->rotationField(1)->value(), 30.0);
    const QImage position = tab->grab().toImage();
    QVERIFY(!saveScreenshot(tab.get(), QStringLiteral("properties_tab_position")).isEmpty());
    // The two pictures must differ, so a tab that changes its page without drawing the new one is
    // noticed.
    QVERIFY(properties != position);
    tab->hide();
}

QTEST_MAIN(TestPropertiesTab)
#include "test_properties_tab.moc"

// The "Properties" page over a small scene of models, parts of two materials, a light and an
// empty group: what a selection shows, renaming with undo, linking and unlinking materials,
// render layers (also on a scene whose parts carry layer numbers without names) and model
// sets, and the rounded-edge values that reach the engine.
#include "properties_fixture.h"

#include "PInputContext.h"
#include "PUndo.h"
#include "project/PObjectProperties.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"

#include <orv/codes.h>
#include <orv/material.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {
// Takes the render-layer names when it is told to, as an engine busy with a frame would.
class LateLayerNamesApi : public orvRT_local_api
{
public:
    // Holds back just the request that sets the render-layer names; the rest goes straight to the
    // base engine. A held request still returns true, so the caller takes it as accepted although
    // the engine has not changed yet.
    bool set_realtime_settings(const orvRT_settings *s, int mask, int item) override
    {
        // A null s is passed on to the base class, so the lines below may read it freely. Once
        // release() has cleared holding, name requests take this path too.
        if (!holding || !s || !(std::uint32_t(mask) & ORV_RT_SET_ITEM) || item != ORV_RT_ITEM_RENDER_LAYER_NAMES)
            return orvRT_local_api::set_realtime_settings(s, mask, item);
        // The names are copied as bytes, since the caller's arrays need not outlive the call. A
        // later request replaces the one before it, and a null name array leaves an empty list.
        pending.clear();
        auto **names = static_cast<char **>(s->item_value.p);
        for (int k = 0; names && k < s->second_item_value; ++k)
            pending.push_back(QByteArray(names[k]));
        // Counts requests, not names, so a test can tell whether the page asked more than once
        // while the engine had not answered.
        ++held;
        return true;
    }

    // Hands the held names to the engine as if it had just become free: rebuilds a settings struct
    // that points into the copied bytes and sends it with the same item and mask bit that marked
    // the request.
    void release()
    {
        holding = false;
        std::vector<char *> pointers;
        for (QByteArray &b : pending)
            pointers.push_back(b.data());
        orvRT_settings s{};
        s.item_value.p = pointers.data();
        s.second_item_value = int(pointers.size());
        // The qualified call reaches the base engine directly and cannot end up in the override
        // above.
        orvRT_local_api::set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES);
        // Swapping vectors moves no elements, so the addresses just handed over stay valid. They
        // then live as long as this object, which matters if the engine keeps the pointers instead
        // of copying the text.
        kept.swap(pending);
        keptPointers.swap(pointers);
    }

    bool holding = true;
    int held = 0;
    std::vector<QByteArray> pending, kept;
    std::vector<char *> keptPointers;
};

QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int k = 0; k < combo->count(); ++k)
        texts << combo->itemText(k);
    return texts;
}

// Picks an entry as the user does.
void choose(QComboBox *combo, const QString &text)
{
    // The match is on the whole text and its case. If the entry is missing, QVERIFY2 records the
    // failure but returns from this helper alone; the calling test goes on with the old choice.
    const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(at >= 0, qPrintable(text));
    // Setting the index from code does not send the activated signals, which Qt keeps for a user's
    // pick, so both are emitted by hand afterwards.
    combo->setCurrentIndex(at);
    emit combo->activated(at);
    // Uses the caller's text rather than the entry at the index: a slot of the first signal may
    // already have refilled the list, as happens when an assignment drops unused layers.
    emit combo->textActivated(text);
}

// The names the page is expected to make up for numbered layers without names: "Layer 0" to "Layer
// 9". The count is ten whether the highest number in use is 3 or 5.
QStringList tenLayers()
{
    QStringList names;
    for (int k = 0; k < 10; ++k)
        names << QStringLiteral("Layer %1").arg(k);
    return names;
}
} // namespace

// Each test runs on a freshly loaded scene with its own page, so changes to nodes, names and undo
// steps do not carry over from one test to the next.
class TestObjectProperties : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void whatOneNodeShows_data();
    void whatOneNodeShows();
    void severalNodes_data();
    void severalNodes();
    void renameOneNode();
    void renameSeveralNodes();
    void linkThreePartsOfTwoMaterials();
    void unlinkGivesEachPartACopy();
    void editMaterialAsksTheMaterialPage();

    void layerNamesMadeForNumberedLayers();
    void layerNamesMadeOnceWhenTheEngineTakesThemLate();
    void noLayerNamesWithoutLayers();
    void assignedLayerUndoesPerNode();
    void addLayerAsksAgainForAnExistingName();
    void removeFromLayerKeepsEntriesTrue();
    void renameLayerAsksAgainForATakenName();
    void modelSets();

    void roundedEdgesReachTheEngine();

private:
    PObjectProperties *page() const { return properties.get(); }
    std::vector<int> layers(const QStringList &parts) const;

    // Declared before the page, so that the page, which is built on the fixture's hub, is also
    // destroyed first if cleanup() has not run.
    std::unique_ptr<PropertiesFixture> f;
    std::unique_ptr<PObjectProperties> properties;
};

// Qt Test calls this before each test function, and before each row of a data-driven one.
void TestObjectProperties::init()
{
    f = std::make_unique<PropertiesFixture>();
    // The engine must be chosen before the scene starts, so the choice goes by the name of the
    // running test. The string has to equal the slot's name: that test casts the engine to
    // LateLayerNamesApi without a check.
    const QString name = QString::fromLatin1(QTest::currentTestFunction());
    QVERIFY(f->start("../project/properties.bip",
                     name == QLatin1String("layerNamesMadeOnceWhenTheEngineTakesThemLate")
                         ? std::make_unique<LateLayerNamesApi>()
                         : nullptr));
    // The tests dereference these nodes without a check of their own, so a scene that lacks one
    // stops here instead of crashing later.
    QVERIFY(f->node("Seat") && f->node("Front leg") && f->node("Back leg") && f->node("Top") && f->node("Chair"));
    properties = std::make_unique<PObjectProperties>(f->hub);
}

void TestObjectProperties::cleanup()
{
    // The page goes before the hub it was made with. The check on f covers an init() that ended
    // before the fixture existed.
    properties.reset();
    if (f)
        f->stop();
    f.reset();
}

// Reads the layer numbers from the engine, not from the nodes, in the order of the given names. A
// number is an index into the model's layer names, and -1 means no layer: with {"Back", "Front"},
// a part on "Front" gives 1.
std::vector<int> TestObjectProperties::layers(const QStringList &parts) const
{
    std::vector<int> out;
    for (const QString &p : parts)
        out.push_back(orv_object_render_layer_get(f->scene(), f->node(p.toUtf8().constData())->objid));
    return out;
}

void TestObjectProperties::whatOneNodeShows_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("source"); // empty: no source-file line
    QTest::addColumn<bool>("roundedEdges");
    QTest::addColumn<bool>("modelSet");
    QTest::addColumn<QString>("material"); // empty: no material row
    QTest::newRow("imported model") << "Chair" << "Group" << "Source file: chair.obj" << false << true << "";
    QTest::newRow("model") << "Table" << "Group" << "" << false << true << "";
    QTest::newRow("part") << "Seat" << "Object" << "" << true << false << "Oak";
    // A light by itself still shows the rounded-edge box, but not when it is selected together
    // with a part; see the last row of severalNodes_data().
    QTest::newRow("light") << "Bulb" << "Object" << "" << true << false << "";
}

void TestObjectProperties::whatOneNodeShows()
{
    QFETCH(QString, node);
    QFETCH(QString, title);
    QFETCH(QString, source);
    QFETCH(bool, roundedEdges);
    QFETCH(bool, modelSet);
    QFETCH(QString, material);
    // After a selection that shows everything else, so that nothing is left over from it.
    page()->setNodes({f->node("Chair")});
    page()->setNodes({f->node("Seat")});
    page()->setNodes({f->node(node.toUtf8().constData())});
    QCOMPARE(page()->objectBox()->title(), title);
    QCOMPARE(page()->nameEdit()->text(), node);
    // isHidden() tells what was hidden explicitly, whether or not the page is on screen.
    // isVisible() would be false for children of a page that is not shown.
    QVERIFY(!page()->nameEdit()->isHidden());
    QCOMPARE(!page()->sourceFileLabel()->isHidden(), !source.isEmpty());
    if (!source.isEmpty()) {
        QCOMPARE(page()->sourceFileLabel()->text(), source);
        // The label carries the file name alone, the tooltip the full path.
        QCOMPARE(page()->sourceFileLabel()->toolTip(), QStringLiteral("/imports/furniture/chair.obj"));
    }
    QCOMPARE(!page()->roundedEdgesBox()->isHidden(), roundedEdges);
    QCOMPARE(!page()->modelSetBox()->isHidden(), modelSet);
    QCOMPARE(!page()->materialNameLabel()->isHidden(), !material.isEmpty());
    QCOMPARE(!page()->editMaterialButton()->isHidden(), !material.isEmpty());
    if (!material.isEmpty())
        QCOMPARE(page()->materialNameLabel()->text(), material);
    // A single node leaves nothing to link. Unlinking is offered even for the light, which shows
    // no material row.
    QVERIFY(page()->linkMaterialsButton()->isHidden());
    QVERIFY(!page()->unlinkMaterialsButton()->isHidden());
}

void TestObjectProperties::severalNodes_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<bool>("nameShown");
    QTest::addColumn<bool>("roundedEdges");
    QTest::addColumn<bool>("modelSet");
    QTest::addColumn<bool>("link"); // the materials differ
    QTest::newRow("two parts, one material") << QStringList{"Front leg", "Stand"} << true << true << false << false;
    // Both nodes are parts, so name and rounded edges stay; the differing materials alone bring up
    // the link button.
    QTest::newRow("two parts, two materials") << QStringList{"Seat", "Front leg"} << true << true << false << true;
    QTest::newRow("two models") << QStringList{"Chair", "Table"} << true << false << true << false;
    QTest::newRow("part and light") << QStringList{"Seat", "Bulb"} << false << false << false << true;
}

void TestObjectProperties::severalNodes()
{
    QFETCH(QStringList, nodes);
    QFETCH(bool, nameShown);
    QFETCH(bool, roundedEdges);
    QFETCH(bool, modelSet);
    QFETCH(bool, link);
    QList<PNode *> list;
    for (const QString &n : nodes)
        list << f->node(n.toUtf8().constData());
    // The chair shows a source-file line and the title "Group", so the checks below would notice
    // either one being left over.
    page()->setNodes({f->node("Chair")});
    page()->setNodes(list);
    QCOMPARE(page()->objectBox()->title(), QStringLiteral("Objects"));
    QVERIFY(page()->sourceFileLabel()->isHidden());
    QCOMPARE(!page()->nameEdit()->isHidden(), nameShown);
    // The field is there but empty, because the names in these rows differ.
    if (nameShown)
        QCOMPARE(page()->nameEdit()->text(), QString());
    QCOMPARE(!page()->roundedEdgesBox()->isHidden(), roundedEdges);
    QCOMPARE(!page()->modelSetBox()->isHidden(), modelSet);
    QCOMPARE(!page()->linkMaterialsButton()->isHidden(), link);
    // Linking goes to the material of the first node in the selection, so the order of the list
    // matters: for "Seat" and "Front leg" the tooltip names Oak.
    if (link)
        QCOMPARE(page()->linkMaterialsButton()->toolTip(),
                 QStringLiteral("Link objects with material: %1").arg(QString::fromUtf8(list.front()->materialName())));
}

void TestObjectProperties::renameOneNode()
{
    PNode *seat = f->node("Seat");
    page()->setNodes({seat});
    QLineEdit *edit = page()->nameEdit();

    // One empty answer closes the message box that the blank name brings up.
    f->answer({PModalDialogs::Answer{}});
    edit->setText(QStringLiteral("   "));
    emit edit->editingFinished();
    QCOMPARE(f->asked.size(), 1);
    QCOMPARE(f->asked.front().title, QStringLiteral("Name"));
    QCOMPARE(f->asked.front().text, QStringLiteral("Please specify a valid name for the object."));
    QCOMPARE(edit->text(), QStringLiteral("Seat"));
    QCOMPARE(f->hub->undo->size(), 0);

    // Without its outer blanks this is the present name, so no undo step may appear.
    edit->setText(QStringLiteral(" Seat "));
    emit edit->editingFinished();
    QCOMPARE(f->hub->undo->size(), 0);

    // Outer blanks go and each run of blanks or tabs inside becomes one space, so "  Wide \t seat
    // " turns into "Wide seat".
    edit->setText(QStringLiteral("  Wide \t seat "));
    emit edit->editingFinished();
    QCOMPARE(seat->name, QStringLiteral("Wide seat"));
    QCOMPARE(QString::fromUtf8(f->node("Wide seat")->engineObject()->name), QStringLiteral("Wide seat"));
    edit->setText(QStringLiteral("Bench"));
    emit edit->editingFinished();
    QCOMPARE(seat->name, QStringLiteral("Bench"));
    // Two renames of one node in a row are one step.
    QCOMPARE(f->hub->undo->size(), 1);
    // The merged step leads back to the name before the first rename, past "Wide seat".
    f->hub->undo->undo();
    QCOMPARE(seat->name, QStringLiteral("Seat"));
    // Still the one message from the blank name: the valid edits asked nothing.
    QCOMPARE(f->asked.size(), 1);
}

void TestObjectProperties::renameSeveralNodes()
{
    PNode *front = f->node("Front leg"), *back = f->node("Back leg");
    // Set on the node directly, which leaves no undo step; the size checked further down is still
    // 0.
    back->setName(QStringLiteral("Front leg"));
    page()->setNodes({front, back});
    QCOMPARE(page()->nameEdit()->text(), QStringLiteral("Front leg"));
    back->setName(QStringLiteral("Back leg"));
    page()->setNodes({front, back});
    QLineEdit *edit = page()->nameEdit();
    QCOMPARE(edit->text(), QString());
    // With several nodes an empty field stands for differing names. Leaving it empty must
    // therefore neither bring up the message a single node gets nor rename anything.
    f->answer({});
    emit edit->editingFinished();
    QCOMPARE(f->hub->undo->size(), 0);
    QVERIFY(f->asked.isEmpty());
    QCOMPARE(back->name, QStringLiteral("Back leg"));

    edit->setText(QStringLiteral("Leg"));
    emit edit->editingFinished();
    QCOMPARE(front->name, QStringLiteral("Leg"));
    QCOMPARE(back->name, QStringLiteral("Leg"));
    // Both nodes were renamed in one step, so one undo restores each to its own former name.
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), 0);
    QCOMPARE(front->name, QStringLiteral("Front leg"));
    QCOMPARE(back->name, QStringLiteral("Back leg"));
}

void TestObjectProperties::linkThreePartsOfTwoMaterials()
{
    PNode *seat = f->node("Seat"), *front = f->node("Front leg"), *back = f->node("Back leg");
    // Taken before linking overwrites them. The legs' ids are kept apart, so that undo is checked
    // for each part.
    const int oak = seat->mat_id, frontSteel = front->mat_id, backSteel = back->mat_id;
    QVERIFY(oak >= 0 && frontSteel >= 0 && backSteel >= 0 && oak != frontSteel);
    page()->setNodes({seat, front, back});
    QVERIFY(!page()->linkMaterialsButton()->isHidden());
    QVERIFY(page()->materialNameLabel()->isHidden());
    page()->linkMaterialsButton()->click();
    // The engine's objects are read below, so the pending changes have to be dispatched first.
    // After the undo the node ids are likewise checked before the dispatch and the engine after
    // it.
    f->dispatch();
    for (PNode *n : {seat, front, back}) {
        QCOMPARE(n->mat_id, oak);
        QCOMPARE(orv_object_from_id(f->scene(), n->objid)->materials[0]->id, oak);
    }
    QVERIFY(page()->linkMaterialsButton()->isHidden());
    QVERIFY(!page()->materialNameLabel()->isHidden());
    QCOMPARE(page()->materialNameLabel()->text(), QStringLiteral("Oak"));
    // The model shows the common material now.
    QCOMPARE(f->node("Chair")->mat_id, oak);

    // One undo takes back the link for all three parts.
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), 0);
    QCOMPARE(seat->mat_id, oak);
    QCOMPARE(front->mat_id, frontSteel);
    QCOMPARE(back->mat_id, backSteel);
    f->dispatch();
    QCOMPARE(orv_object_from_id(f->scene(), front->objid)->materials[0]->id, frontSteel);
}

void TestObjectProperties::unlinkGivesEachPartACopy()
{
    PNode *seat = f->node("Seat"), *top = f->node("Top");
    const int seatOak = seat->mat_id, topOak = top->mat_id;
    PNode *front = f->node("Front leg");
    const int steel = front->mat_id;
    // The model is selected, not its parts: unlinking works on the parts below it.
    page()->setNodes({f->node("Chair")});
    page()->unlinkMaterialsButton()->click();
    f->dispatch();
    const int seatCopy = seat->mat_id, frontCopy = front->mat_id;
    // The copy must be a new material, neither the seat's old one nor the one on "Top", which lies
    // outside the chair and keeps its own.
    QVERIFY(seatCopy >= 0 && seatCopy != seatOak && seatCopy != topOak);
    QVERIFY(frontCopy >= 0 && frontCopy != steel && frontCopy != seatCopy);
    QCOMPARE(top->mat_id, topOak);
    QCOMPARE(orv_object_from_id(f->scene(), seat->objid)->materials[0]->id, seatCopy);
    QVERIFY(QString::fromUtf8(seat->materialName()) != QStringLiteral("Oak"));
    // The parts no longer share a material, so the model has none to show and reports -1.
    QCOMPARE(f->node("Chair")->mat_id, -1);

    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), 0);
    QCOMPARE(seat->mat_id, seatOak);
    QCOMPARE(front->mat_id, steel);
}

void TestObjectProperties::editMaterialAsksTheMaterialPage()
{
    QSignalSpy edit(f->hub->realtimeContext, &PRealtimeContext::editMaterial);
    PNode *seat = f->node("Seat");
    page()->setNodes({seat});
    page()->editMaterialButton()->click();
    QCOMPARE(edit.size(), 1);
    // The signal carries the material id first, then the object id.
    QCOMPARE(edit.front().at(0).toInt(), seat->mat_id);
    QCOMPARE(edit.front().at(1).toInt(), seat->objid);
    page()->setNodes({f->node("Bulb")});
    // The button is hidden for a light, so the method is called directly. Without a material it
    // sends nothing, and the count stays at 1.
    page()->editMaterial();
    QCOMPARE(edit.size(), 1);
}

void TestObjectProperties::layerNamesMadeForNumberedLayers()
{
    f->model->setRenderLayerNames({});
    f->node("Seat")->setRenderLayer(2);
    f->node("Top")->setRenderLayer(5);
    f->hub->undo->clear();
    // Selecting a node is what makes the page create the missing names.
    page()->setNodes({f->node("Seat")});
    QCOMPARE(f->model->renderLayerNames(), tenLayers());
    QCOMPARE(comboTexts(page()->renderLayerCombo()), QStringList{"None"} + tenLayers());
    // The names start at number 0 and "None" stands before them, so layer 2 is the fourth entry.
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("Layer 2"));

    // Layers that no part uses go at the next assignment; the others move down.
    choose(page()->renderLayerCombo(), QStringLiteral("Layer 5"));
    // "Seat" moves from 2 to 5 and joins "Top", so the nine other names go. "Layer 5" becomes
    // index 0, and both parts are renumbered from 5 to 0.
    QCOMPARE(f->model->renderLayerNames(), QStringList{"Layer 5"});
    QCOMPARE(layers({"Seat", "Top"}), (std::vector<int>{0, 0}));
    QCOMPARE(comboTexts(page()->renderLayerCombo()), (QStringList{"None", "Layer 5"}));
    // The entry's data is the layer number, not its position: "Layer 5" is the second entry but
    // holds 0.
    QCOMPARE(page()->renderLayerCombo()->currentData().toInt(), 0);
}

void TestObjectProperties::layerNamesMadeOnceWhenTheEngineTakesThemLate()
{
    // The cast holds because init() picks this engine for the test by name.
    auto *late = static_cast<LateLayerNamesApi *>(f->api.get());
    f->node("Seat")->setRenderLayer(3);
    page()->setNodes({f->node("Seat")});
    // The engine has not taken the names yet, but the page has asked once and already lists them.
    // A second request while filling the list would make this 2.
    QCOMPARE(late->held, 1);
    QCOMPARE(comboTexts(page()->renderLayerCombo()), QStringList{"None"} + tenLayers());
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("Layer 3"));
    late->release();
    QCOMPARE(f->model->renderLayerNames(), tenLayers());
}

void TestObjectProperties::noLayerNamesWithoutLayers()
{
    f->model->setRenderLayerNames({});
    page()->setNodes({f->node("Seat"), f->node("Top")});
    // Showing parts without a layer number must not create names.
    QCOMPARE(f->model->renderLayerNames(), QStringList());
    QCOMPARE(comboTexts(page()->renderLayerCombo()), QStringList{"None"});
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("None"));
}

void TestObjectProperties::assignedLayerUndoesPerNode()
{
    f->model->setRenderLayerNames({"Back", "Front"});
    // Keeps "Back" in use. Otherwise the assignment below would drop it as an unused layer and
    // "Front" would move down from 1 to 0.
    f->node("Shade")->setRenderLayer(0);
    // Clears what the setup may have left, so that the undo calls below take back the assignment
    // alone.
    f->hub->undo->clear();
    const QStringList parts{"Seat", "Top", "Stand"};
    page()->setNodes({f->node("Seat"), f->node("Top"), f->node("Stand")});
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("None"));
    choose(page()->renderLayerCombo(), QStringLiteral("Front"));
    QCOMPARE(layers(parts), (std::vector<int>{1, 1, 1}));
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("Front"));
    f->hub->undo->undo();
    // Each node has its own step and the last one assigned goes first: "Stand" is back on no layer
    // while the other two stay on 1. Two more calls undo those.
    QCOMPARE(layers(parts), (std::vector<int>{1, 1, -1}));
    f->hub->undo->undo();
    f->hub->undo->undo();
    QCOMPARE(layers(parts), (std::vector<int>{-1, -1, -1}));

    // Parts on different layers show "-", which assigns nothing.
    f->node("Top")->setRenderLayer(0);
    page()->setNodes({f->node("Seat"), f->node("Top")});
    QCOMPARE(page()->renderLayerCombo()->itemText(0), QStringLiteral("-"));
    QCOMPARE(page()->renderLayerCombo()->currentIndex(), 0);
    choose(page()->renderLayerCombo(), QStringLiteral("-"));
    QCOMPARE(layers({"Seat", "Top"}), (std::vector<int>{-1, 0}));
    // So does a model whose parts differ; a light, which has no part, is on none.
    page()->setNodes({f->node("Table")});
    // "Top" belongs to this model and is on layer 0, while another of its parts is not.
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("-"));
    page()->setNodes({f->node("Bulb")});
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("None"));
}

void TestObjectProperties::addLayerAsksAgainForAnExistingName()
{
    f->model->setRenderLayerNames({"Back"});
    f->node("Shade")->setRenderLayer(0);
    page()->setNodes({f->node("Seat"), f->node("Top")});
    // Answers in the order they are used: a name that is taken, the closing of the message about
    // it, then a free name.
    f->answer({f->text("Back"), PModalDialogs::Answer{}, f->text("Glass")});
    page()->addLayer();
    QCOMPARE(f->asked.size(), 3);
    QCOMPARE(f->asked[0].title, QStringLiteral("Add Render Layer"));
    QCOMPARE(f->asked[0].text, QStringLiteral("Render Layer Name"));
    QCOMPARE(f->asked[1].kind, PModalDialogs::Message);
    QCOMPARE(f->asked[1].title, QStringLiteral("Render Layer"));
    QCOMPARE(f->asked[1].text, QStringLiteral("Render layer Back already exists. Please choose another name."));
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"Back", "Glass"}));
    // The new layer is added at the end as number 1 and is given to both selected parts at once.
    QCOMPARE(layers({"Seat", "Top", "Shade"}), (std::vector<int>{1, 1, 0}));
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("Glass"));

    // Blanks only end the question without a word; cancelling too.
    f->answer({f->text("   ")});
    page()->addLayer();
    // Giving new answers starts the record afresh, so 1 means the question alone, with no message
    // after it.
    QCOMPARE(f->asked.size(), 1);
    f->answer({f->cancel()});
    page()->addLayer();
    QCOMPARE(f->asked.size(), 1);
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"Back", "Glass"}));
}

void TestObjectProperties::removeFromLayerKeepsEntriesTrue()
{
    f->model->setRenderLayerNames({"A", "B", "C"});
    f->node("Seat")->setRenderLayer(0);
    f->node("Top")->setRenderLayer(1);
    f->node("Shade")->setRenderLayer(2);
    page()->setNodes({f->node("Top")});
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("B"));
    page()->removeFromLayer();
    // "Top" was the last part on "B", so the name goes. "C" moves from 2 to 1 and the number on
    // "Shade" moves with it, which keeps that part on its layer.
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"A", "C"}));
    QCOMPARE(layers({"Seat", "Top", "Shade"}), (std::vector<int>{0, -1, 1}));
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("None"));
    // Every entry still names its own layer: "C" is the second now.
    choose(page()->renderLayerCombo(), QStringLiteral("C"));
    // Choosing "C" has to assign its new number 1. An entry still holding the old 2 would point
    // past the end of the two names.
    QCOMPARE(layers({"Seat", "Top", "Shade"}), (std::vector<int>{0, 1, 1}));
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"A", "C"}));

    // Nothing to remove from.
    page()->setNodes({f->node("Stand")});
    page()->removeFromLayer();
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"A", "C"}));
}

void TestObjectProperties::renameLayerAsksAgainForATakenName()
{
    f->model->setRenderLayerNames({"A", "B"});
    f->node("Seat")->setRenderLayer(0);
    f->node("Top")->setRenderLayer(1);
    page()->setNodes({f->node("Top")});
    // "A" belongs to another layer and "B" is the layer's own present name; both lead to the
    // question being asked again until "Glass" is given.
    f->answer({f->text("A"), f->text("B"), f->text("Glass")});
    page()->renameLayer();
    QCOMPARE(f->asked.size(), 3);
    // Unlike adding a layer, a refused name brings no message in between: all three requests are
    // text questions, and each offers the present name, not the refused one.
    for (const PModalDialogs::Request &r : f->asked) {
        QCOMPARE(r.kind, PModalDialogs::Text);
        QCOMPARE(r.title, QStringLiteral("Rename Render Layer"));
        QCOMPARE(r.value, QStringLiteral("B"));
    }
    QCOMPARE(f->model->renderLayerNames(), (QStringList{"A", "Glass"}));
    QCOMPARE(page()->renderLayerCombo()->currentText(), QStringLiteral("Glass"));

    page()->setNodes({f->node("Stand")});
    f->answer({f->text("X")});
    page()->renameLayer();
    // A part on no layer has nothing to rename, so the waiting answer is not used.
    QVERIFY(f->asked.isEmpty());
}

void TestObjectProperties::modelSets()
{
    PNode *chair = f->node("Chair"), *table = f->node("Table"), *lamp = f->node("Lamp");
    QVERIFY(lamp);
    page()->setNodes({chair});
    QComboBox *combo = page()->modelSetCombo();
    QCOMPARE(comboTexts(combo), (QStringList{"None", "Set A", "Set B"}));
    QCOMPARE(combo->currentText(), QStringLiteral("Set A"));
    page()->setNodes({lamp});
    QCOMPARE(combo->currentText(), QStringLiteral("None"));

    page()->setNodes({chair, table});
    // The two models are not in the same set, so a blank entry leads the list. It goes once a
    // choice gives them a common value.
    QCOMPARE(comboTexts(combo), (QStringList{"", "None", "Set A", "Set B"}));
    QCOMPARE(combo->currentIndex(), 0);
    choose(combo, QStringLiteral("None"));
    QCOMPARE(chair->modelSetName(), nullptr);
    QCOMPARE(table->modelSetName(), nullptr);
    QCOMPARE(comboTexts(combo), (QStringList{"None", "Set A", "Set B"}));

    // Blanks are cleaned up as for object names, giving "Set C".
    f->answer({f->text("  Set \t C ")});
    page()->addModelSet();
    QCOMPARE(f->asked.front().title, QStringLiteral("Add Model Set"));
    QCOMPARE(QString::fromUtf8(chair->modelSetName()), QStringLiteral("Set C"));
    QCOMPARE(QString::fromUtf8(table->modelSetName()), QStringLiteral("Set C"));
    QCOMPARE(combo->currentText(), QStringLiteral("Set C"));

    // Renaming changes the selected models only.
    page()->setNodes({lamp});
    // Puts the lamp into the chair's set, so that the rename below can show that another member
    // keeps the old name.
    choose(combo, QStringLiteral("Set C"));
    page()->setNodes({chair});
    f->answer({f->text("Dining")});
    page()->renameModelSet();
    QCOMPARE(f->asked.front().value, QStringLiteral("Set C"));
    QCOMPARE(QString::fromUtf8(chair->modelSetName()), QStringLiteral("Dining"));
    QCOMPARE(QString::fromUtf8(lamp->modelSetName()), QStringLiteral("Set C"));
    page()->removeModelSet();
    QCOMPARE(chair->modelSetName(), nullptr);
    QCOMPARE(combo->currentText(), QStringLiteral("None"));
}

void TestObjectProperties::roundedEdgesReachTheEngine()
{
    PNode *seat = f->node("Seat"), *top = f->node("Top");
    page()->setNodes({seat, top});
    QCOMPARE(page()->radius(), 0.0f);
    QCOMPARE(page()->minEdgeAngle(), 30.0f);
    PDoubleEdit *radius = page()->radiusControl()->edit();
    radius->setText(QStringLiteral("0.25"));
    // Setting the text alone does not finish an edit, so this call stands for the user leaving the
    // field.
    radius->myEditingFinished();
    PDoubleEdit *angle = page()->minEdgeAngleControl()->edit();
    angle->setText(QStringLiteral("60"));
    angle->myEditingFinished();
    f->dispatch();
    for (PNode *n : {seat, top}) {
        // Starting from -1 makes a value the engine did not fill in stand out in the comparisons.
        float r = -1, a = -1;
        QVERIFY(f->api->get_object_values(n->objid, &r, &a));
        QCOMPARE(r, 0.25f);
        QCOMPARE(a, 60.0f);
    }
    // Rounded-edge changes leave no undo step.
    QCOMPARE(f->hub->undo->size(), 0);

    // What the engine holds is shown, within the controls' limits.
    f->api->set_object_value(top->objid, ORV_OBJECT_VALUE_MIN_EDGE_ANGLE, 10.0f);
    f->dispatch();
    page()->setNodes({top});
    // The engine holds 10 for "Top", which is below the control's lowest angle, so 30 is shown.
    // The radius is untouched, and "Seat" keeps its 60.
    QCOMPARE(page()->minEdgeAngle(), 30.0f);
    QCOMPARE(page()->radius(), 0.25f);
    page()->setNodes({seat});
    QCOMPARE(page()->minEdgeAngle(), 60.0f);
    QCOMPARE(page()->radius(), 0.25f);
}

// Provides main() with the application object that the page's widgets need.
QTEST_MAIN(TestObjectProperties)
#include "test_object_properties.moc"

// The Scene page's context menus and commands over the engine-loaded scene: menu contents
// per selection, visibility and delete with their undo steps, material paste, link and
// drops, animation adding, and groups with the add-to-group dialog.
#include "scene_page_fixture.h"

#include "../common/library_material.h"

#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "engine/orvRT_api.h"
#include "material_manager.h"
#include "project/PAddToGroupDialog.h"
#include "widgets/PColor.h"

#include <orv/material.h>

#include <QAction>
#include <QComboBox>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

namespace {

// "Text", "-" for a separator, "Sub/Text" inside a submenu, " (off)" when disabled.
QStringList flatten(const QMenu *menu, const QString &prefix = {})
{
    // Each submenu gives its title with ">" and then its entries under the title as prefix, so a
    // Material menu becomes "Material>", "Material/Edit material" and so on. A disabled state is
    // marked on plain entries only, not on submenu titles. The strings are copies, so the list may
    // outlive the menu.
    QStringList out;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            out << prefix + QStringLiteral("-");
        } else if (a->menu()) {
            out << prefix + a->text() + QLatin1Char('>');
            out += flatten(a->menu(), prefix + a->text() + QLatin1Char('/'));
        } else {
            out << prefix + a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
    }
    return out;
}

QAction *findAction(const QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QByteArray idPayload(const QString &text)
{
    // QDataStream writes a string as a four-byte length followed by UTF-16 data, so "4000" takes
    // 12 bytes. The stream version is pinned so that the bytes don't depend on the default of the
    // Qt in use.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    return bytes;
}

} // namespace

// Records input actions in the order they arrive. Connected through onValue, entry i of one list
// belongs to entry i of the other; onAction fills only the first list. Tests connect it by slot
// name and keep it on the stack, so they disconnect it before it goes out of scope.
class ActionLog : public QObject
{
    Q_OBJECT
public:
    QList<int> actions;
    QList<int> values;
public slots:
    void onAction(PInput::Action a) { actions << int(a); }
    void onValue(PInput::Action a, int v)
    {
        actions << int(a);
        values << v;
    }
};

// Drives the page's commands on a fixture that is rebuilt for each test and each data row, so no
// test sees the undo stack or tree of another. Most tests select rows by path, call a page method
// directly, and then compare node state, tree rows and undo size.
class TestScenePageCommands : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScenePageFixture> f;

    void select(const QStringList &paths)
    {
        // Starting from an empty selection makes the result depend on the given paths alone.
        // "Models" and "Cameras" name the two fixed top rows and are taken from the page; other
        // paths go through the fixture's lookup.
        f->tree()->clearSelection();
        for (const QString &p : paths) {
            if (p == QLatin1String("Models"))
                f->page->modelsRow()->setSelected(true);
            else if (p == QLatin1String("Cameras"))
                f->page->camerasRow()->setSelected(true);
            else
                f->row(p)->setSelected(true);
        }
        // An empty list just clears the selection; the guard also keeps front() from being called
        // on an empty list.
        if (!paths.isEmpty()) {
            QTreeWidgetItem *first = paths.front() == QLatin1String("Models") ? f->page->modelsRow()
                                     : paths.front() == QLatin1String("Cameras")
                                         ? static_cast<QTreeWidgetItem *>(f->page->camerasRow())
                                         : f->row(paths.front());
            // The first path becomes the current row, which matters to commands that favour one
            // row of several. NoUpdate leaves the selection alone; the default behaviour could
            // reduce a multiple selection to this row.
            f->tree()->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
        }
    }
    QStringList menuFor(const QStringList &paths)
    {
        // The menu is built from the tree's selected rows, so the selection has to be in place
        // first. The caller owns the returned menu, and a null menu is reported as an empty list.
        select(paths);
        std::unique_ptr<QMenu> menu(f->page->buildPopupMenu(f->tree()->selectedRows()));
        return menu ? flatten(menu.get()) : QStringList{};
    }
    orvScene *scene() const { return f->api->get_scene(); }

private slots:
    void init()
    {
        // The add-to-group dialog keeps its size in the settings between runs. Without this
        // removal, dialogTreeAndNewGroup would find the 400 by 500 size left by an earlier run
        // instead of the 350 by 700 default it expects.
        QSettings().remove(QStringLiteral("PAddToGroupDialog.geometry"));
        f = std::make_unique<ScenePageFixture>();
        QVERIFY(f->start());
        // These are the defaults the menu tables count on: no experimental entries, and no copied
        // material, which is why "Paste material" is expected as "(off)" there. A test that needs
        // other values sets them itself.
        f->hub->configuration->experimental = false;
        f->hub->copiedMaterialId = -1;
        QVERIFY(f->page->modelsRow());
    }
    void cleanup()
    {
        // Tests that need a material manager create it from the fixture's api, so it has to go
        // before the fixture is stopped. Deleting null is harmless for the tests that made none,
        // and clearing the pointer keeps the hub from holding a dead object during the stop.
        delete f->hub->materialManager;
        f->hub->materialManager = nullptr;
        f->stop();
        f.reset();
    }

    void menus_data();
    void menus();
    void pasteOffers_data();
    void pasteOffers();
    void hideIsOneStepUnhideIsOnePerNode();
    void deleteQuestion_data();
    void deleteQuestion();
    void deleteFreeCameraRemovesNothing();
    void linkAndUnlinkMaterials();
    void pasteAnimationOnParts();
    void pasteMaterial();
    void pasteMaterialAfterSceneChange();
    void libraryDropClonesOnce();
    void forgedInProjectDropRefused();
    void colourDropOnGroup();
    void changeMaterialType();
    void addAnimation_data();
    void addAnimation();
    void unlinkAnimationThroughMenu();
    void duplicateRebuildsAndResumes();
    void addNewCameraSkipsTakenName();
    void addSubGroup();
    void addToGroupMovesOnlyTheGroup();
    void dialogTreeAndNewGroup();
};

void TestScenePageCommands::menus_data()
{
    // The expected lists are compared whole, so order, separators and disabled marks all count. A
    // new or moved menu entry means changing each row here whose selection shows it.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("experimental");
    QTest::addColumn<QStringList>("entries");
    const QStringList collapse{"Collapse All", "Collapse", "Expand"};
    QTest::newRow("Cameras row") << QStringList{"Cameras"} << false
                                 << (QStringList{"Add camera", "-"} + collapse);
    QTest::newRow("Models row") << QStringList{"Models"} << false
                                << (QStringList{"Add Turntable", "Add Translation", "Add Rotation", "-"} + collapse +
                                    QStringList{"-", "Add Sub-Group"});
    // Differs from the row before only by "PrismelVR Object", which pins down what the
    // experimental switch adds to this menu.
    QTest::newRow("Models row, experimental")
        << QStringList{"Models"} << true
        << (QStringList{"Add Turntable", "Add Translation", "Add Rotation", "PrismelVR Object", "-"} + collapse +
            QStringList{"-", "Add Sub-Group"});
    QTest::newRow("animation row") << QStringList{"Body/rotation"} << false
                                   << QStringList{"Copy animation", "Delete", "Hide", "Unhide"};
    // Body/translation shares its link id with Wheels/translation, and that is what brings in
    // "Unlink animation"; the unlinked Body/rotation above doesn't get it.
    QTest::newRow("linked animation row") << QStringList{"Body/translation"} << false
                                          << QStringList{"Copy animation", "Unlink animation", "Delete", "Hide",
                                                         "Unhide"};
    // The three separators in a row are real actions in the menu. They are listed because flatten
    // reads the action list and not what QMenu draws, which by default collapses neighbouring
    // separators.
    QTest::newRow("inactive camera")
        << QStringList{"Cameras/Front"} << true
        << QStringList{"Set as active camera", "-", "Add Orbit", "Add Inclination", "Add Zoom", "Add Translation",
                       "PrismelVR Camera", "-", "-", "-", "Delete"};
    // With a single row there is nothing to link to, so "Link material" is off. The part is not
    // directly under Models, and its Animation submenu has no turntable entry.
    QTest::newRow("part under a group")
        << QStringList{"Body/A"} << false
        << (QStringList{"Animation>", "Animation/Add Translation", "Animation/Add Rotation", "Material>",
                        "Material/Edit material", "Material/Copy material", "Material/Paste material (off)",
                        "Material/Link material (off)", "Material/Unlink material", "Material/Change material type", "Visibility>",
                        "Visibility/Show all parts", "Visibility/Show only", "Visibility/Hide", "Visibility/Unhide",
                        "-", "Move", "-", "Duplicate", "-", "Look At", "-", "Delete", "-"} +
            collapse + QStringList{"-", "Add to Group"});
    // A group has no single material, so edit, copy and paste are absent while link, unlink and
    // type change remain. Unlike a part it also offers "Add Sub-Group".
    QTest::newRow("group under Models")
        << QStringList{"Wheels"} << false
        << (QStringList{"Animation>", "Animation/Add Turntable", "Animation/Add Translation",
                        "Animation/Add Rotation", "Material>", "Material/Link material (off)",
                        "Material/Unlink material", "Material/Change material type", "Visibility>", "Visibility/Show all parts",
                        "Visibility/Show only", "Visibility/Hide", "Visibility/Unhide", "-", "Move", "-", "Duplicate",
                        "-", "Look At", "-", "Delete", "-"} +
            collapse + QStringList{"-", "Add to Group", "Add Sub-Group"});
    // The hidden state of the last selected row decides the Hide entry: Body/A is still visible,
    // yet "Hide" is off because Body/B is hidden. Two rows also enable "Link material" and drop
    // the Animation submenu and "Look At".
    QTest::newRow("two parts, one hidden last")
        << QStringList{"Body/A", "Body/B"} << false
        << (QStringList{"Material>", "Material/Link material", "Material/Unlink material", "Material/Change material type", "Visibility>",
                        "Visibility/Show all parts", "Visibility/Show only", "Visibility/Hide (off)",
                        "Visibility/Unhide", "-", "Move", "-", "Duplicate", "-", "Delete", "-"} +
            collapse + QStringList{"-", "Add to Group"});
    // A camera in the selection takes away "Duplicate" and "Add to Group", while the separator
    // that would precede the latter stays at the end of the list.
    QTest::newRow("a part and a camera")
        << QStringList{"Body/A", "Cameras/Front"} << false
        << (QStringList{"Material>", "Material/Link material", "Material/Unlink material", "Material/Change material type", "Visibility>",
                        "Visibility/Show all parts", "Visibility/Show only", "Visibility/Hide",
                        "Visibility/Unhide", "-", "Move", "-", "Delete", "-"} +
            collapse + QStringList{"-"});
}

void TestScenePageCommands::menus()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, experimental);
    QFETCH(QStringList, entries);
    f->hub->configuration->experimental = experimental;
    // The hidden part has to be set up before the menu is built. The match is on the row's name,
    // so renaming that data row without changing this string would leave Body/B visible and the
    // comparison would fail.
    if (QTest::currentDataTag() == QLatin1String("two parts, one hidden last")) {
        f->row("Body/B")->setCheckState(0, Qt::Unchecked);
        // Unchecking the row may reach the node only later through the event loop, so the check
        // keeps processing events until the node is hidden or the timeout is reached.
        QTRY_VERIFY(f->nodeOf("Body/B")->hide);
    }
    QCOMPARE(menuFor(rows), entries);
}

// Which rows offer pasting the clipboard animation, by its kind.
void TestScenePageCommands::pasteOffers_data()
{
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("offered");
    QTest::newRow("orbit on a camera") << "Cameras/Front/orbit" << "Cameras/Front" << true;
    QTest::newRow("orbit on a part") << "Cameras/Front/orbit" << "Body/A" << false;
    QTest::newRow("translation on a camera") << "Body/translation" << "Cameras/Front" << true;
    QTest::newRow("translation on a part") << "Body/translation" << "Body/A" << true;
    QTest::newRow("rotation on a group") << "Body/rotation" << "Wheels" << true;
    QTest::newRow("rotation on a camera") << "Body/rotation" << "Cameras/Front" << false;
    // A turntable is offered only on a node directly under Models: Body qualifies and Body/A, one
    // level deeper, does not.
    QTest::newRow("turntable under Models") << "Wheels/turntable" << "Body" << true;
    QTest::newRow("turntable deeper") << "Wheels/turntable" << "Body/A" << false;
}

void TestScenePageCommands::pasteOffers()
{
    QFETCH(QString, copied);
    QFETCH(QString, target);
    QFETCH(bool, offered);
    // The copy must succeed first; otherwise the rows that expect no offer would pass for the
    // wrong reason.
    QVERIFY(f->model->copyAnimationToClipboard(f->nodeOf(copied)));
    // Cameras carry their animation entries at the top level of the menu, other nodes in the
    // Animation submenu. The match is on the full string, so a disabled entry ending in " (off)"
    // counts as not offered.
    QCOMPARE(menuFor({target}).contains(target.startsWith("Cameras") ? "Paste animation" : "Animation/Paste animation"),
             offered);
}

void TestScenePageCommands::hideIsOneStepUnhideIsOnePerNode()
{
    // Hiding and unhiding differ in how undo takes them back, although both add one element per
    // node. size() counts elements, not steps: after hiding two parts it is up by 2, and a single
    // undo() brings it back to where it started.
    PNode *a = f->nodeOf("Body/A"), *b = f->nodeOf("Body/B");
    const int before = f->hub->undo->size();
    select({"Body/A", "Body/B"});
    f->page->hideAction();
    QVERIFY(a->hide && b->hide);
    QCOMPARE(f->hub->undo->size(), before + 2);
    // Hiding empties the selection, so the rows have to be selected again before the unhide part.
    QVERIFY(f->hub->selection->selected().isEmpty());
    f->hub->undo->undo();
    QVERIFY(!a->hide && !b->hide);
    QCOMPARE(f->hub->undo->size(), before);

    a->hideNode();
    b->hideNode();
    // Read after the direct hides, so that whatever they recorded is not counted as part of the
    // unhide.
    const int hidden = f->hub->undo->size();
    select({"Body/A", "Body/B"});
    f->page->unhideAction();
    QVERIFY(!a->hide && !b->hide);
    QCOMPARE(f->hub->undo->size(), hidden + 2);
    // One undo takes back one node's show, not both.
    f->hub->undo->undo();
    // The sum is 1 when exactly one of the two is hidden again, whichever it is; the order of the
    // undo elements is left open.
    QCOMPARE(int(a->hide) + int(b->hide), 1);
}

void TestScenePageCommands::deleteQuestion_data()
{
    // The title names the kind when one animation or one camera is selected and becomes general
    // for a mixed selection.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("title");
    QTest::newRow("an animation") << QStringList{"Body/rotation"} << "Delete Animation?";
    QTest::newRow("a camera") << QStringList{"Cameras/Front"} << "Delete Camera?";
    QTest::newRow("a part and an animation") << QStringList{"Body/A", "Body/rotation"} << "Delete selected";
    QTest::newRow("a part and a camera") << QStringList{"Body/A", "Cameras/Front"} << "Delete selected";
}

// Answered No: the question is asked and nothing goes.
void TestScenePageCommands::deleteQuestion()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, title);
    f->answer(QMessageBox::Ok, false, QMessageBox::No);
    select(rows);
    const int before = f->hub->undo->size();
    f->page->deleteAction();
    // Comparing with a list of one title also checks that the question is asked once, not once per
    // selected row.
    QCOMPARE(f->questions, QStringList{title});
    for (const QString &r : rows)
        QVERIFY(!f->nodeOf(r)->del);
    QCOMPARE(f->hub->undo->size(), before);
}

// Even when the answer is Yes the free camera stays. The command still runs to its end: the
// general question is asked and one materials-changed action goes out, but nothing is marked
// deleted and no undo element is added.
void TestScenePageCommands::deleteFreeCameraRemovesNothing()
{
    ActionLog log;
    f->hub->inputContext->connectAction(PInput::SceneMaterialsChanged, &log, "onAction");
    f->answer(QMessageBox::Yes);
    PNode *free = f->nodeOf("Cameras/Free Camera");
    select({"Cameras/Free Camera"});
    const int before = f->hub->undo->size();
    f->page->deleteAction();
    QCOMPARE(f->questions, QStringList{"Delete selected"});
    QVERIFY(!free->del);
    QCOMPARE(f->hub->undo->size(), before);
    QCOMPARE(log.actions, QList<int>{PInput::SceneMaterialsChanged});
    f->hub->inputContext->disconnectAction(PInput::SceneMaterialsChanged, &log, "onAction");
}

void TestScenePageCommands::pasteMaterial()
{
    ActionLog log;
    f->hub->inputContext->connectAction(PInput::SceneMaterialsChanged, &log, "onAction");
    // Copying stores the material id of the part, not the material itself. The paste therefore has
    // to look the id up again, which is what the stale id further down relies on.
    select({"Body/A"});
    f->page->copyAction();
    const int copied = f->nodeOf("Body/A")->mat_id;
    QCOMPARE(f->hub->copiedMaterialId, copied);
    const int materialsBefore = orv_number_of_materials(scene());

    // The targets lie in different groups, so the paste can't depend on the parts sharing a
    // parent.
    const QStringList parts{"Body/B", "Body/C", "Wheels/Front Wheel/Rim"};
    QList<int> old;
    for (const QString &p : parts)
        old << f->nodeOf(p)->mat_id;
    select(parts);
    f->page->pasteAction();
    // The paste makes one copy and gives it to all the targets: three parts add one material, not
    // three. The parts share the new id, which differs from the copied one, so later edits to the
    // copy leave Body/A alone.
    QCOMPARE(orv_number_of_materials(scene()), materialsBefore + 1);
    const int clone = f->nodeOf("Body/B")->mat_id;
    QVERIFY(clone >= 0 && clone != copied);
    for (const QString &p : parts)
        QCOMPARE(f->nodeOf(p)->mat_id, clone);
    // One notification for the whole paste, however many parts were changed.
    QCOMPARE(log.actions, QList<int>{PInput::SceneMaterialsChanged});
    f->hub->undo->undo();
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(f->nodeOf(parts.at(i))->mat_id, old.at(i));

    // A copied id that names no material any more changes nothing.
    f->hub->copiedMaterialId = 4000;
    // The three parts are still selected here, so the paste has targets and only the unknown id
    // can stop it.
    const int undoBefore = f->hub->undo->size();
    f->page->pasteAction();
    for (int i = 0; i < parts.size(); ++i)
        QCOMPARE(f->nodeOf(parts.at(i))->mat_id, old.at(i));
    QCOMPARE(f->hub->undo->size(), undoBefore);
    f->hub->inputContext->disconnectAction(PInput::SceneMaterialsChanged, &log, "onAction");
}

void TestScenePageCommands::linkAndUnlinkMaterials()
{
    PNode *a = f->nodeOf("Body/A"), *b = f->nodeOf("Body/B"), *c = f->nodeOf("Body/C");
    const int red = a->mat_id, blue = b->mat_id, steel = c->mat_id;
    // If the parts shared a material from the start, linking would change nothing and the checks
    // below would prove nothing.
    QVERIFY(red != blue && blue != steel);
    select({"Body/A", "Body/B", "Body/C"});
    // Body/A is first in the selection and also the current row; its material is the one the
    // others take over. A single undo gives both parts their own ids back.
    f->page->linkMaterialAction();
    QCOMPARE(b->mat_id, red);
    QCOMPARE(c->mat_id, red);
    f->hub->undo->undo();
    QCOMPARE(b->mat_id, blue);
    QCOMPARE(c->mat_id, steel);

    // Unlinking gives each part a material of its own, none shared any more.
    select({"Body/A", "Body/B", "Body/C"});
    f->page->linkMaterialAction();
    select({"Body/B", "Body/C"});
    // Only Body/B and Body/C are unlinked. Each must leave the shared id and also differ from the
    // other, while Body/A, which was not selected, keeps it.
    f->page->unlinkMaterialAction();
    QVERIFY(b->mat_id >= 0 && c->mat_id >= 0);
    QVERIFY(b->mat_id != red && c->mat_id != red && b->mat_id != c->mat_id);
    QCOMPARE(a->mat_id, red);
}

void TestScenePageCommands::pasteAnimationOnParts()
{
    PNode *rotation = f->nodeOf("Body/rotation");
    QVERIFY(f->model->copyAnimationToClipboard(rotation));
    PNode *b = f->nodeOf("Body/B"), *c = f->nodeOf("Body/C");
    // The child counts show that each part gets exactly one new child; the new animation is then
    // expected at the end of the list, where back() finds it.
    const size_t bChildren = b->children.size(), cChildren = c->children.size();
    select({"Body/B", "Body/C"});
    const int before = f->hub->undo->size();
    f->page->pasteLinkedAnimation();
    QCOMPARE(b->children.size(), bChildren + 1);
    QCOMPARE(c->children.size(), cChildren + 1);
    PNode *onB = b->children.back(), *onC = c->children.back();
    QVERIFY(onB->kind == PNode::Animation && onC->kind == PNode::Animation);
    // Linked: both copies share one link id.
    QVERIFY(onB->animationId() != -1);
    QCOMPARE(onB->animationId(), onC->animationId());
    // The pasted animation has its row under the part's existing row and is selected, so the tree
    // has been brought up to date along with the nodes.
    QVERIFY(onB->treeItem && onB->treeItem->parent() == b->treeItem && onB->treeItem->isSelected());
    QVERIFY(f->hub->undo->size() > before);
}

void TestScenePageCommands::pasteMaterialAfterSceneChange()
{
    select({"Body/A"});
    f->page->copyAction();
    // Makes sure something was copied; otherwise the entry would be off anyway.
    QVERIFY(f->hub->copiedMaterialId >= 0);
    // A material id has meaning only within its own scene, so the new-scene signal has to void the
    // copied one. The menu then looks as it does with nothing copied.
    f->hub->emitNewScene();
    QVERIFY(menuFor({"Body/A"}).contains("Material/Paste material (off)"));
}

void TestScenePageCommands::libraryDropClonesOnce()
{
    // The library's own scene, which numbers its materials apart from the loaded one.
    orvRT_local_api library;
    // The encoded name is held in a variable so that its bytes outlive the init call that uses the
    // arguments built from it.
    const QByteArray file = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/../project/scenepage.bip"));
    orvRT_init_args args = f->folders.initArgs(file);
    QCOMPARE(library.init(&args, nullptr), ORV_RT_OK);
    QCOMPARE(library.parse_scene(nullptr), ORV_RT_OK);
    QCOMPARE(library.setup(true), ORV_RT_OK);
    // The render context only borrows the library pointer. A failing check returns from the test
    // early, so the reset sits in a destructor; being declared after the library, it runs before
    // the library is destroyed.
    struct Detach {
        PRenderContext *rc;
        ~Detach() { rc->materialsApi = nullptr; }
    } detach{f->hub->renderContext};
    f->hub->renderContext->materialsApi = &library;
    QTemporaryDir files;
    const float blue[3] = {0.25f, 0.5f, 0.875f};
    const LibraryMaterial source = addLibraryMaterial(&library, f->api.get(), files.path(), "Library blue", blue);
    QVERIFY(source.sceneCopy >= 0);

    // Counted after the source material's own copy was added to the scene, so the rise by one
    // below comes from the drop alone.
    const int before = orv_number_of_materials(scene());
    const QStringList parts{"Body/B", "Body/C", "Body/X"};
    select(parts);
    QMimeData data;
    data.setData("prismel/material-data", libraryPayload(source.libraryId));
    const int undoBefore = f->hub->undo->size();
    // The drop lands on Body/B only, but that row is part of the selection, so all three selected
    // parts receive the material.
    QVERIFY(f->drop(&data, f->centreOf(f->row("Body/B"))));
    QCOMPARE(orv_number_of_materials(scene()), before + 1);
    const int clone = f->nodeOf("Body/B")->mat_id;
    // The drop must make a fresh clone and not hand out the scene copy that already exists; the
    // next check confirms that it carries the library's name and colour.
    QVERIFY(clone != source.sceneCopy && clone >= 0);
    QVERIFY(isLibraryCopy(orv_material_get(scene(), clone), QStringLiteral("Library blue"), blue));
    for (const QString &p : parts)
        QCOMPARE(f->nodeOf(p)->mat_id, clone);
    QVERIFY(f->hub->undo->size() > undoBefore);
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), undoBefore);
}

void TestScenePageCommands::forgedInProjectDropRefused()
{
    const int old = f->nodeOf("Body/B")->mat_id;
    const int real = f->nodeOf("Body/C")->mat_id;
    select({"Body/B"});
    QMimeData forged;
    // Well formed but naming no material in the scene, so the refusal has to come from looking up
    // the id, not from reading the payload.
    forged.setData("prismel/inproject-material-data", idPayload(QStringLiteral("4000")));
    QVERIFY(!f->drop(&forged, f->centreOf(f->row("Body/B"))));
    QCOMPARE(f->nodeOf("Body/B")->mat_id, old);
    QMimeData garbage;
    // Two bytes are too short even for the length in front of a streamed string, so reading the
    // payload fails before there is any id.
    garbage.setData("prismel/inproject-material-data", QByteArray("\xff\xff", 2));
    QVERIFY(!f->drop(&garbage, f->centreOf(f->row("Body/B"))));
    QCOMPARE(f->nodeOf("Body/B")->mat_id, old);

    QMimeData good;
    // The same row and format with an existing id is accepted, which shows that the refusals above
    // are due to the payloads.
    good.setData("prismel/inproject-material-data", idPayload(QString::number(real)));
    QVERIFY(f->drop(&good, f->centreOf(f->row("Body/B"))));
    QCOMPARE(f->nodeOf("Body/B")->mat_id, real);
}

void TestScenePageCommands::colourDropOnGroup()
{
    f->hub->createMaterialManager(f->api.get());
    QVERIFY(f->hub->materialManager);
    // A set holds each id once, however many parts share the material. The undo count below is
    // measured against it: a group with five parts and three materials would add 3 elements.
    std::set<int> materials;
    f->nodeOf("Body")->collectMaterials(materials);
    QVERIFY(materials.size() >= 2);
    QByteArray payload;
    {
        // The receiver reads in the order written here: first the colour, then its name. The block
        // ends the stream before the payload is handed on.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << PColor::fromRGB(0.0f, 1.0f, 0.0f) << QStringLiteral("Green");
    }
    QMimeData data;
    data.setData("prismel/pcolor", payload);
    // With nothing selected the drop has to act on the row under the pointer, here the whole
    // group.
    f->tree()->clearSelection();
    const int undoBefore = f->hub->undo->size();
    QVERIFY(f->hover(&data, f->centreOf(f->row("Body"))));
    QVERIFY(f->drop(&data, f->centreOf(f->row("Body"))));
    // One material-change element per distinct material, all in one undo step.
    QCOMPARE(f->hub->undo->size(), undoBefore + int(materials.size()));
    QVERIFY(f->hub->undo->top()->group >= 0);
    QCOMPARE(f->hub->undo->top()->type, 10);
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), undoBefore);
}

void TestScenePageCommands::changeMaterialType()
{
    f->hub->createMaterialManager(f->api.get());
    QVERIFY(f->hub->materialManager);
    ActionLog log;
    f->hub->inputContext->connectAction(PInput::MaterialChanged, &log, "onValue");
    QSignalSpy refreshed(f->page.get(), &PScenePage::refreshMaterialEdit);
    int separators = 0, enabledSeparators = 0;
    // Stands in for the user: picks the new type in the dialog's combo box and accepts. Requests
    // of other kinds get the default answer. The dialog runs inside changeGroupShader, so the
    // script has to be set before that call.
    PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
        PModalDialogs::Answer a;
        if (r.kind != PModalDialogs::Dialog)
            return a;
        auto *combo = r.dialog->findChild<QComboBox *>();
        auto *entries = qobject_cast<QStandardItemModel *>(combo->model());
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemData(i).toString().isEmpty()) {
                // Separator entries are recognised by their empty item data. They must be disabled
                // so that no one can choose a type that doesn't exist; the counts are checked
                // after the command returns.
                ++separators;
                enabledSeparators += entries->item(i)->isEnabled() ? 1 : 0;
            }
        combo->setCurrentIndex(combo->findData(QStringLiteral("orv_velvet")));
        a.number = QDialog::Accepted;
        return a;
    });
    std::set<int> expected;
    f->nodeOf("Body")->collectMaterials(expected);
    QVERIFY(expected.size() >= 3);
    select({"Body"});
    f->page->changeGroupShader();
    QVERIFY(separators > 0);
    QCOMPARE(enabledSeparators, 0);
    // No render thread runs here: the queued changes are applied by hand.
    f->dispatch();
    for (int id : expected) {
        orvMaterial *m = orv_material_get(scene(), id);
        QVERIFY(m && m->shader && m->shader->definition);
        QCOMPARE(QByteArray(m->shader->definition->name), QByteArray("orv_velvet"));
    }
    // std::set iterates in rising order, so this list also fixes the order of the notifications:
    // ids 7, 2 and 5 must be reported as 2, 5, 7.
    QList<int> ascending(expected.begin(), expected.end());
    QCOMPARE(log.values, ascending);
    // The edit view is refreshed once with the complete set, not once per material.
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.front().front().value<std::set<int>>(), expected);
    f->hub->inputContext->disconnectAction(PInput::MaterialChanged, &log, "onValue");
}

void TestScenePageCommands::addAnimation_data()
{
    // The slot is called by name, the installer is what the node reports about itself, and the
    // pattern gives the visible name. The last two can differ: a zoom is installed as "dolly" but
    // named "zoom".
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("turntable") << "Body" << "add_turntable" << "turntable" << "turntable %1";
    QTest::newRow("translation") << "Body/A" << "add_translation" << "translation" << "translation %1";
    QTest::newRow("rotation") << "Body/A" << "add_rotation" << "rotation" << "rotation %1";
    QTest::newRow("orbit") << "Cameras/Front" << "add_camera_orbit" << "orbit" << "orbit %1";
    QTest::newRow("zoom") << "Cameras/Front" << "add_camera_zoom" << "dolly" << "zoom %1";
}

void TestScenePageCommands::addAnimation()
{
    QFETCH(QString, row);
    QFETCH(QString, slot);
    QFETCH(QString, installer);
    QFETCH(QString, pattern);
    PSceneModel *m = f->model;
    // The expected number must be read before the add, which moves the counters on. The three
    // counted kinds use the counter plus one, so a translation count of 2 gives "translation 3";
    // the others use the common animation count as it stands.
    const QByteArray kind = installer.toLatin1();
    // The counters as the scene model keeps them before the add.
    const int number = kind == "turntable"     ? m->turntableCount + 1
                       : kind == "translation" ? m->translationCount + 1
                       : kind == "rotation"    ? m->rotationCount + 1
                                               : m->animationNodeCount;
    PNode *node = f->nodeOf(row);
    const size_t children = node->children.size();
    select({row});
    // Returns false when the page has no slot of that name, so a renamed slot fails here and not
    // in a later check.
    QVERIFY(QMetaObject::invokeMethod(f->page.get(), slot.toLatin1().constData()));
    QCOMPARE(node->children.size(), children + 1);
    PNode *added = nullptr;
    for (PNode *c : node->children)
        if (c->kind == PNode::Animation && c->name == pattern.arg(number))
            added = c;
    QVERIFY2(added, qPrintable(pattern.arg(number)));
    QCOMPARE(QByteArray(added->animationInstallerName()), kind);
    // The selection moves from the target row to the new animation, ready for the next command.
    QVERIFY(added->treeItem && added->treeItem->isSelected());
    QVERIFY(!f->row(row)->isSelected());

    // A light carries no animation.
    PNode *lamp = f->nodeOf("Wheels/Lamp");
    const size_t lampChildren = lamp->children.size();
    select({"Wheels/Lamp"});
    f->page->add_translation();
    QCOMPARE(lamp->children.size(), lampChildren);
}

// The menu is opened on the row by a context-menu event and answered with its first entry.
void TestScenePageCommands::unlinkAnimationThroughMenu()
{
    PNode *body = f->nodeOf("Body/translation"), *wheels = f->nodeOf("Wheels/translation");
    QVERIFY(body->animationId() != -1);
    QCOMPARE(body->animationId(), wheels->animationId());
    const int counter = f->model->translationCount;
    QStringList offered;
    // Records the entries and dismisses the menu without choosing one, so the unlinking further
    // down comes from the direct call.
    PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
        PModalDialogs::Answer a;
        if (r.kind == PModalDialogs::Menu) {
            offered = r.choices;
            a.accepted = false;
        }
        return a;
    });
    // With nothing selected, the right click itself has to bring its row into play; the direct
    // call below relies on that too.
    f->tree()->clearSelection();
    const QPoint at = f->centreOf(f->row("Body/translation"));
    // The event takes the position twice: in viewport coordinates to find the row, and in screen
    // coordinates for placing the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, f->tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(f->tree()->viewport(), &event);
    QCOMPARE(offered, (QStringList{"Copy animation", "Unlink animation", "Delete", "Hide", "Unhide"}));
    f->page->unlinkAnimation();
    QCOMPARE(body->animationId(), -1);
    // The freed animation takes the counter's value without a space and the counter then moves on:
    // at 3 it becomes "translation3" and the counter 4. Added animations differ, with a space and
    // the counter plus one.
    QCOMPARE(body->name, QStringLiteral("translation%1").arg(counter));
    QCOMPARE(f->row("Body")->child(0)->text(0), body->name);
    QCOMPARE(f->model->translationCount, counter + 1);
    // The only other member is left alone in its group: it is freed too, keeping its name.
    QCOMPARE(wheels->animationId(), -1);
    QCOMPARE(wheels->name, QStringLiteral("translation"));
}

void TestScenePageCommands::duplicateRebuildsAndResumes()
{
    const int models = f->page->modelsRow()->childCount();
    // Paused on purpose: the command has to leave rendering running even if it was paused before.
    f->hub->renderContext->setPaused(true);
    select({"Body"});
    f->page->clone_object_action();
    QCOMPARE(f->page->modelsRow()->childCount(), models + 1);
    QVERIFY(!f->hub->renderContext->paused);
    QVERIFY(f->tree()->selectedRows().isEmpty());
    // Every row stands for a live node of the rebuilt tree.
    QCOMPARE(f->row("Body")->node(), f->nodeOf("Body"));
    QCOMPARE(f->nodeOf("Body")->treeItem, f->row("Body"));
}

void TestScenePageCommands::addNewCameraSkipsTakenName()
{
    // The name is built from the list size plus one. With 3 cameras the first add gives "Camera
    // 4"; that camera is then renamed "Camera 5", which is just what the next add would choose, so
    // it adds nothing and the count stays at 4.
    const size_t cameras = f->model->cameraNodes.size();
    const QString next = QStringLiteral("Camera %1").arg(cameras + 1);
    f->page->addNewCamera();
    QCOMPARE(f->model->cameraNodes.size(), cameras + 1);
    QCOMPARE(f->model->activeCameraNode()->name, next);
    // The list now has cameras + 1 entries; a camera named with the number after that
    // exists already, so nothing changes.
    const QString taken = QStringLiteral("Camera %1").arg(cameras + 2);
    f->model->activeCameraNode()->setName(taken);
    f->page->addNewCamera();
    QCOMPARE(f->model->cameraNodes.size(), cameras + 1);
}

void TestScenePageCommands::addSubGroup()
{
    PNode *body = f->nodeOf("Body");
    const size_t children = body->children.size();
    // Captured by reference, so one script serves both attempts and the reply is changed between
    // them.
    QString answer;
    PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
        PModalDialogs::Answer a;
        if (r.kind == PModalDialogs::Text)
            a.text = answer;
        return a;
    });
    select({"Body"});
    // A name of spaces only counts as no name, so no group is made.
    answer = QStringLiteral("   ");
    f->page->addNewGroup();
    QCOMPARE(body->children.size(), children);
    answer = QStringLiteral("Trim");
    f->page->addNewGroup();
    QCOMPARE(body->children.size(), children + 1);
    PNode *trim = body->findByName("Trim");
    QVERIFY(trim && trim->kind == PNode::Group && trim->parent == body);
    QVERIFY(trim->treeItem && trim->treeItem->parent() == f->row("Body"));
    // The new group replaces the old selection entirely; Body is no longer selected.
    QCOMPARE(f->tree()->selectedRows(), QList<PSceneTreeWidgetItem *>{trim->treeItem});
    QCOMPARE(f->hub->undo->topType(), int(PUndo::NewGroup));
    // Two rows: no group.
    select({"Body", "Wheels"});
    // The scripted reply is still the valid name "Trim", so it is the selection of two rows that
    // prevents a group here.
    f->page->addNewGroup();
    QCOMPARE(body->children.size(), children + 1);
}

void TestScenePageCommands::addToGroupMovesOnlyTheGroup()
{
    // The selection holds a group and a part inside it. Only the outermost one may move: moving
    // both would pull the rim out of its wheel and place it next to it in Body.
    PNode *wheel = f->nodeOf("Wheels/Front Wheel"), *rim = f->nodeOf("Wheels/Front Wheel/Rim");
    PNode *body = f->nodeOf("Body");
    PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
        PModalDialogs::Answer a;
        if (auto *dialog = qobject_cast<PAddToGroupDialog *>(r.dialog)) {
            QTreeWidget *t = dialog->groupTree();
            // value(0) gives null when the dialog doesn't list the group, so the script goes on
            // and the parent check below reports the failure.
            QTreeWidgetItem *bodyEntry = t->findItems("Body", Qt::MatchExactly | Qt::MatchRecursive).value(0);
            if (bodyEntry) {
                t->clearSelection();
                bodyEntry->setSelected(true);
            }
            a.number = QDialog::Accepted;
        }
        return a;
    });
    select({"Wheels/Front Wheel", "Wheels/Front Wheel/Rim"});
    const int before = f->hub->undo->size();
    f->page->addToGroup();
    QCOMPARE(wheel->parent, body);
    QCOMPARE(rim->parent, wheel);
    // One element covers the move, where two would mean the rim had been moved as well.
    QCOMPARE(f->hub->undo->size(), before + 1);
    QCOMPARE(f->hub->undo->top()->type, int(PUndo::ReorganizeTree));
    QCOMPARE(wheel->treeItem->parent(), f->row("Body"));
    QVERIFY(!rim->treeItem->isSelected());
    f->hub->undo->undo();
    QCOMPARE(wheel->parent, f->nodeOf("Wheels"));
}

void TestScenePageCommands::dialogTreeAndNewGroup()
{
    PNode *wheels = f->nodeOf("Wheels");
    QStringList entries;
    QSize firstSize;
    {
        // The block ends the dialog's life before the second one is opened, because the size set
        // at its end has to be picked up from the settings by the next dialog.
        PAddToGroupDialog dialog(f->page.get(), {wheels});
        firstSize = dialog.size();
        // Held in a std::function because the lambda calls itself. It collects full paths such as
        // "Models/Body", starting at the dialog's only examined top entry.
        std::function<void(QTreeWidgetItem *, QString)> walk = [&](QTreeWidgetItem *i, QString prefix) {
            entries << prefix + i->text(0);
            for (int c = 0; c < i->childCount(); ++c)
                walk(i->child(c), prefix + i->text(0) + '/');
        };
        walk(dialog.groupTree()->topLevelItem(0), {});
        QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
        // Without a chosen group there is neither a target for the move nor a parent for a new
        // group, so both buttons must go off.
        dialog.groupTree()->clearSelection();
        QVERIFY(!dialog.newGroupButton()->isEnabled());
        QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());

        // A new group under Models stays after Cancel.
        dialog.groupTree()->topLevelItem(0)->setSelected(true);
        PModalDialogs::setScript([](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            if (r.kind == PModalDialogs::Text) {
                a.text = QStringLiteral("Fresh");
                a.accepted = true;
            }
            return a;
        });
        dialog.newGroupButton()->click();
        // The scripted reply is meant for this one click, so it is removed straight away.
        PModalDialogs::setScript({});
        QCOMPARE(dialog.groupTree()->selectedItems().value(0)->text(0), QStringLiteral("Fresh"));
        // This is the row in the page's scene tree, not the dialog's own entry, which is why its
        // parent can be compared with the page's Models row.
        QTreeWidgetItem *chosen = dialog.selectedGroupItem();
        QVERIFY(chosen);
        QCOMPARE(chosen->parent(), f->page->modelsRow());
        dialog.resize(400, 500);
    }
    // The moved group and its sub-group are left out; the folded "Spare/Inner" chain is not
    // shown, so its groups do not appear either.
    QVERIFY(entries.contains("Models/Body"));
    QVERIFY(!entries.join(',').contains("Wheels"));
    QVERIFY(!entries.join(',').contains("Front Wheel"));
    QCOMPARE(firstSize, QSize(350, 700));
    // The dialog was never accepted and is gone by now, yet the group it made is part of the
    // scene.
    QVERIFY(f->root()->findByName("Fresh"));
    PAddToGroupDialog again(f->page.get(), {});
    QCOMPARE(again.size(), QSize(400, 500));

    // A group kept out of the scene tree is not offered; the groups inside it take its place.
    wheels->shown = false;
    PAddToGroupDialog lifted(f->page.get(), {f->nodeOf("Body")});
    QTreeWidgetItem *top = lifted.groupTree()->topLevelItem(0);
    QStringList topEntries;
    for (int i = 0; i < top->childCount(); ++i)
        topEntries << top->child(i)->text(0);
    // Wheels is missing because it is not shown and Body because it is the node being moved. Front
    // Wheel moves up one level and stands directly under the top entry.
    QVERIFY2(topEntries.contains("Front Wheel") && !topEntries.contains("Wheels") && !topEntries.contains("Body"),
             qPrintable(topEntries.join(',')));
    wheels->shown = true;
}

// Supplies main() with the application object that widgets need and runs the private slots. The
// generated moc source is included after it because the Q_OBJECT classes are defined in a source
// file and not in a header.
QTEST_MAIN(TestScenePageCommands)
#include "test_scene_page_commands.moc"

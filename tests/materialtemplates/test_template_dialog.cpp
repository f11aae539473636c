// The material template editor on a loaded scene with the real engine: templates made from
// the scene, the rules tree's rows, edits, drops and moves, the template list's delete and
// rename, and applying a template to the scene or to a chosen node.
#include "../common/library_material.h"
#include "../common/screenshot.h"
#include "../library/library_fixture.h"
#include "../scene_camera/scene_fixture.h"

#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_material_file.h"
#include "engine/orvRT_renderer.h"
#include "library/PMaterialLibrary.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateDialog.h"
#include "materialtemplates/PMaterialTemplateList.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "materialtemplates/PMaterialTemplateTreeWidget.h"
#include "materialtemplates/PSceneSelectionDialog.h"
#include "project/PSceneTreeWidgetItem.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Rule = PMaterialTemplateRule;
// The ceiling for the waits that poll a condition. They end as soon as the condition holds, so a
// large value costs time only when a test fails, and the scale factor stretches it for slow
// builds.
const int waitMs = 30000 * PRISMEL_TEST_TIME_SCALE;

// The rules go into the XML as they are, so a caller must pass complete mapping elements with
// their quotes and escapes already right. The default mapping is 1 for templates matched by part
// and 2 for templates matched by material.
QByteArray ruleFile(const QByteArray &rules, int defaultMapping = 2)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mappings default_mapping=\"" +
           QByteArray::number(defaultMapping) + "\">" + rules + "</mappings>\n";
}

// One string per rule as source, target and flag, so a mismatch prints readably: a rule from Body
// to Paint by material gives "Body>Paint:2", and a catch-all without a target gives "*>:2". The
// order is kept, because rule order is part of what the tests check.
QStringList rulesOf(const PMaterialTemplate &t)
{
    QStringList out;
    for (const Rule &r : t.rules)
        out << r.src + '>' + r.dst + ':' + QString::number(r.flag);
    return out;
}

// Reads what the user sees, not the rule data: the catch-all shows as "Default" here but as "*" in
// rulesOf, and the flag has no column. Comparing both lists catches a tree that has drifted from
// its template.
QStringList rowsOf(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + '>' + tree->topLevelItem(i)->text(1);
    return out;
}

// The rule file as it is on disk now.
QStringList savedRules(const QString &path)
{
    // Loads into a new object, so the result can't come from the manager's copy in memory. A file
    // that fails to load gives one odd entry that matches no expected list, so the comparison
    // fails with a clear text.
    PMaterialTemplate t;
    return t.load(path) ? rulesOf(t) : QStringList{"unreadable"};
}

// The drag data of a material: its number written as a string, not as an integer. The stream
// version is pinned because the bytes must not change with the Qt release the test is built with.
QByteArray materialPayload(int id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << QString::number(id);
    return bytes;
}

// The drag data of scene rows: bare 64-bit values one after another with no count in front. A
// reader must go on until the bytes run out, which is why a test can cut a value off in the
// middle.
QByteArray nodePayload(const QList<qint64> &values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    for (qint64 v : values)
        out << v;
    return bytes;
}

// Walks the rows below the item in pre-order and leaves the item itself out. A text is added for
// each row but a kind only for rows that carry a node, so the two lists differ in length as soon
// as one row has none.
void collectTexts(const QTreeWidgetItem *item, QStringList &texts, QList<int> &kinds)
{
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem *child = item->child(i);
        texts << child->text(0);
        if (const PNode *node = child->data(0, Qt::UserRole).value<PNode *>())
            kinds << node->iconKind();
        collectTexts(child, texts, kinds);
    }
}

// Counts how often an action arrives. It has to be a QObject with a real slot because the input
// context connects to it by the slot's name, given as a string.
class ActionCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void onAction(PInput::Action) { ++count; }
};

// Every box is answered as the test says and recorded; a dialog is handed to `dialog`.
struct Answers {
    // The boxes in the order they came up, each as "title|text". Tests clear it between steps to
    // look at one step alone.
    QStringList asked;
    // The wanted answer to a question. A test may change it between two calls, since the script
    // reads it anew for each box.
    QMessageBox::StandardButton button = QMessageBox::Yes;
    // Called with the live dialog in place of running it, and returns its result code. Left unset,
    // a dialog counts as rejected.
    std::function<int(QDialog *)> dialog;

    Answers()
    {
        // The script keeps a pointer to this object, so an Answers must stay where it was built
        // and must outlive the dialogs that ask. Tests therefore declare it before the dialog.
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            asked << r.title + '|' + r.text;
            // The chosen button is given only if the box offers it. With No chosen, a yes/no
            // question gets No, while a plain notice without a No button gets Ok, so one setting
            // serves a confirmation and the notice that follows it.
            a.button = r.kind == PModalDialogs::Message && (r.buttons & button) ? button : QMessageBox::Ok;
            if (r.kind == PModalDialogs::Dialog)
                a.number = dialog ? dialog(r.dialog) : QDialog::Rejected;
            // Menus are closed without a choice, so none can block the test.
            if (r.kind == PModalDialogs::Menu)
                a.accepted = false;
            return a;
        });
    }
    // Takes the script out again before the captured pointer dies.
    ~Answers() { PModalDialogs::setScript({}); }
};

} // namespace

// The scene, the engine and the material library are loaded once and shared by the tests, while
// the templates folder, the manager, the undo stack and the mappings are renewed before each one.
// A test that changes the scene itself must put it back, as applying() does through undo.
class TestTemplateDialog : public QObject
{
    Q_OBJECT
    SceneFixture fixture;
    // Lives as long as the whole run and holds the seed files and the library; the folder for
    // templates is the separate one below.
    QTemporaryDir seeds;
    std::unique_ptr<QTemporaryDir> dir;
    // Owned here and only lent to the hub, so the hub's pointer has to be cleared before this is
    // deleted.
    PMaterialLibrary *library = nullptr;

    PContext *hub() const { return fixture.hub; }
    PMaterialTemplateManager *manager() const { return fixture.hub->materialTemplateManager; }
    PSceneModel *model() const { return fixture.hub->sceneModel; }
    // Searches by name under the first top node and may return a group or model as well as a part.
    // It gives null for an empty scene; use part() where the engine object itself is meant.
    PNode *node(const char *name) const
    {
        return model()->topNodes.empty() ? nullptr : model()->topNodes.front()->findByName(QString::fromUtf8(name));
    }
    // The first part (engine object) of that name in pre-order: a group may carry a part's name.
    PNode *part(const QString &name) const
    {
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<PNode *(PNode *)> find = [&](PNode *n) -> PNode * {
            if (n->kind == PNode::Object && n->name == name)
                return n;
            for (PNode *c : n->children)
                if (PNode *found = find(c))
                    return found;
            return nullptr;
        };
        return model()->topNodes.empty() ? nullptr : find(model()->topNodes.front());
    }
    QStringList materialsOf(const QStringList &parts) const
    {
        // A missing part yields a text instead of a null access, so a wrong name shows up in the
        // comparison.
        QStringList out;
        for (const QString &p : parts)
            out << (part(p) ? QString::fromUtf8(part(p)->materialName()) : QStringLiteral("no part"));
        return out;
    }
    QString root() const { return dir->filePath("templates"); }
    // Writes the folder and the rule file of the same name, as in Car/Car.pmt. A manager that
    // exists already doesn't learn of it, so rescan() must follow. A failed QVERIFY in here leaves
    // this helper only, not the calling test.
    void makeTemplate(const QString &name, const QByteArray &rules, int defaultMapping = 2)
    {
        QVERIFY(QDir().mkpath(root() + '/' + name));
        QVERIFY(writeBytes(root() + '/' + name + '/' + name + ".pmt", ruleFile(rules, defaultMapping)));
    }
    // A fresh manager over the templates folder as it is now.
    void rescan()
    {
        // The old manager takes its templates with it, so pointers from it are dead afterwards.
        // Call this before building a dialog; the engine interface must be handed over again
        // because it is stored in the object being replaced.
        delete fixture.hub->materialTemplateManager;
        fixture.hub->materialTemplateManager = new PMaterialTemplateManager({{root(), false, true}});
        fixture.hub->materialTemplateManager->renderApi = fixture.rc->generalApi;
    }
    // Replaces the renderer's mapping lists with the given source and target pairs, in that order.
    // The order matters: where two sources share a target, the first one counts for a template by
    // material. An empty list just wipes what an earlier test set.
    void setMappings(const QList<std::pair<const char *, const char *>> &pairs)
    {
        auto *local = dynamic_cast<orvRT_local_api *>(fixture.rc->localApi());
        QVERIFY(local && local->realtime_renderer());
        orvRT_mapping_lists &lists = local->realtime_renderer()->mappings;
        // The lists are freed and created anew, so nothing from an earlier call stays in front of
        // the new pairs.
        lists.free_mapping_lists();
        lists.create_mapping_lists();
        for (const auto &[source, target] : pairs)
            QVERIFY(lists.add_mapping(source, target));
    }
    bool writeLibraryMaterial(const QString &folder, const QString &name);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void automaticTemplates_data();
    void automaticTemplates();
    void newTemplateNames();
    void creationFailureWarns_data();
    void creationFailureWarns();
    void selectingRepairsTheCatchAll();
    void rulesTreeRows();
    void deletingRows();
    void movingRows();
    void materialDrops_data();
    void materialDrops();
    void editingSources();
    void destinationCompleter();
    void returnCommitsTheEditedName();
    void sceneNodeDrops_data();
    void sceneNodeDrops();
    void staleNodeValuesAddNothing();
    void templateListDelete();
    void templateListRename();
    void applying_data();
    void applying();
    void selectionDialogListsModelsGroupsParts();
    void failedSaveIsLogged();
    void geometryIsKept();
    void pictures();
};

// Writes a small material source, has the engine read it and then write it out again, so the
// library gets a file in the engine's own form. Each step that fails returns false, and nothing
// reaches the folder unless the seed could be read.
bool TestTemplateDialog::writeLibraryMaterial(const QString &folder, const QString &name)
{
    const QString seed = seeds.filePath(name + "-seed.mtl");
    const QByteArray text = "//--orv:mat:4--\n#define material \"" + name.toUtf8() +
                            "\" 0 {\n  #define shader \"\" \"orv_metal\" {\n  }\n  shader #1\n}\n";
    if (!writeBytes(seed, text))
        return false;
    orvRT_api *general = fixture.rc->generalApi;
    orvRT_material_file *file = general->read_material_file(seed.toUtf8().constData());
    if (!file || !file->first)
        return false;
    // Must stay a named variable: the array below keeps a bare pointer into its bytes, which a
    // temporary would have freed before the write.
    const QByteArray utf8 = name.toUtf8();
    const char *const names[] = {utf8.constData()};
    orvMaterial *const list[] = {file->first->material};
    return general->write_material_file((folder + '/' + name + ".mtl").toUtf8().constData(), 3, names, list, 1,
                                        nullptr, 0);
}

void TestTemplateDialog::initTestCase()
{
    // The engine has to run before the scene loads, and the model is rebuilt after the load so
    // that its nodes match the scene. The named nodes are checked at once, since later tests use
    // them without a null check.
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    // Two models (Studio and Single) with parts of Chrome, Steel and Paint, a light, an
    // instance, cameras and animations.
    QVERIFY(fixture.load(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel/tree.bip")));
    QCOMPARE(fixture.rc->loadStatus, 0);
    model()->rebuild();
    QVERIFY(node("Bolt") && node("Cube") && node("Knob"));

    const QString materials = seeds.filePath("library");
    QVERIFY(QDir().mkpath(materials));
    // The names differ in case and share words on purpose: "red carbon" holds "car" inside a
    // longer word, and "Red" has no "car" at all. The completer test depends on exactly these
    // three.
    for (const char *name : {"Car Paint Red", "red carbon", "Red"})
        QVERIFY(writeLibraryMaterial(materials, QString::fromLatin1(name)));
    library = new PMaterialLibrary({new PLibraryFolder(materials, false, false)}, "*.mtl");
    library->startUpdate();
    library->loadLibrary();
    // The folder scan finishes later, so counting the items right after the start could see too
    // few.
    QTRY_VERIFY_WITH_TIMEOUT(library->updateFinished(), waitMs);
    QCOMPARE(library->allItems().size(), 3);
    fixture.hub->materialLibrary = library;
}

void TestTemplateDialog::cleanupTestCase()
{
    // The hub lets go of the library before it is deleted, and both the library and the manager go
    // while the engine is still up; stopping the fixture comes last.
    fixture.hub->materialLibrary = nullptr;
    delete library;
    delete fixture.hub->materialTemplateManager;
    fixture.hub->materialTemplateManager = nullptr;
    fixture.stop();
}

// The templates folder must exist before the manager scans it. The undo stack is emptied so that a
// later size of 0 after one undo proves a single step, and the mappings are cleared because they
// live in the renderer across tests.
void TestTemplateDialog::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(root()));
    rescan();
    fixture.hub->undo->clear();
    setMappings({});
}

void TestTemplateDialog::cleanup()
{
    // Covers a test that ended early. The selection goes too, because choosing a row in the
    // selection dialog selects the node in the shared scene.
    PModalDialogs::setScript({});
    fixture.hub->selection->clear(false);
}

// The kinds are the same numbers as a template's default mapping: 1 by part, 2 by material.
void TestTemplateDialog::automaticTemplates_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("by part") << 1;
    QTest::newRow("by material") << 2;
}

// Builds a template from the renderer's current mappings and checks the same rules in memory, on
// disk and in the tree. By material, each mapping becomes one rule; by part, each part that
// carries a mapped target becomes a rule under its own name.
void TestTemplateDialog::automaticTemplates()
{
    QFETCH(int, kind);
    // Given with Zinc first, while the rules are expected with Brass first, so the test also shows
    // that the rules are ordered by source and not by the order of the mappings.
    setMappings({{"Zinc", "Steel"}, {"Brass", "Chrome"}});
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    kind == 1 ? dialog.addAutomaticTemplatePart() : dialog.addAutomaticTemplateMaterial();
    PMaterialTemplate *t = manager()->current;
    QVERIFY(t);
    QCOMPARE(t->name(), QStringLiteral("Template 1"));
    QCOMPARE(t->defaultMapping, kind);

    QStringList expected;
    if (kind == 2) {
        expected = {"Brass>Chrome:2", "Zinc>Steel:2"};
    } else {
        // Every part carrying a target is named by its own name.
        std::set<std::pair<QString, QString>> parts;
        // Fills in pairs of material and part. The set drops duplicates, so two parts with the
        // same name and material give one rule.
        model()->applyToAll(parts);
        for (const auto &[material, part] : parts)
            if (material == "Chrome" || material == "Steel")
                expected << part + '>' + material + ":1";
        // The set is ordered by material first, which puts Knob with Chrome ahead of Bolt with
        // Steel. The rules are ordered by their source, so the list is sorted again to bring Bolt
        // in front.
        expected.sort();
        QVERIFY(expected.contains("Knob>Chrome:1") && expected.contains("Bolt>Steel:1"));
    }
    // Added after the sort, since "*" sorts before letters and the catch-all must stay last.
    expected << "*>:" + QString::number(kind);
    QCOMPARE(rulesOf(*t), expected);
    QCOMPARE(savedRules(t->path), expected);
    QCOMPARE(dialog.templateList()->count(), 1);
    QCOMPARE(dialog.nameLabel()->text(), QStringLiteral("Template 1"));
    QCOMPARE(dialog.sourceTypeLabel()->text(), kind == 2 ? QStringLiteral("Source Type:  Material")
                                                         : QStringLiteral("Source Type:  Part"));
    QVERIFY(dialog.applyButton()->isEnabled());
    QCOMPARE(dialog.rulesTree()->topLevelItemCount(), int(expected.size()));
    QCOMPARE(dialog.rulesTree()->topLevelItem(int(expected.size()) - 1)->text(0), QStringLiteral("Default"));
}

// Three templates exist and one is called Template 4. The proposed name is Template 5: the free
// Template 1 isn't used, and the taken number is passed over.
void TestTemplateDialog::newTemplateNames()
{
    makeTemplate("Template 4", "");
    makeTemplate("A", "");
    makeTemplate("B", "");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    QCOMPARE(dialog.uniqueTemplateName(), QStringLiteral("Template 5"));
    // Creating a template also makes it current and selects its row, and the next proposal moves
    // on to Template 6 because the list now holds the new one.
    PMaterialTemplate *t = dialog.newTemplate(1);
    QVERIFY(t);
    QCOMPARE(t->name(), QStringLiteral("Template 5"));
    QCOMPARE(manager()->current, t);
    QCOMPARE(dialog.templateList()->currentItem()->text(), QStringLiteral("Template 5"));
    QCOMPARE(dialog.uniqueTemplateName(), QStringLiteral("Template 6"));
    QVERIFY(answers.asked.isEmpty());
}

// Two ways to fail, told apart by the message: a root that can't be written names its path, and a
// manager without a root asks for a folder to be set up.
void TestTemplateDialog::creationFailureWarns_data()
{
    QTest::addColumn<bool>("withRoot");
    QTest::newRow("unwritable root") << true;
    QTest::newRow("no root") << false;
}

void TestTemplateDialog::creationFailureWarns()
{
    QFETCH(bool, withRoot);
    if (withRoot) {
        // Some systems or accounts can write regardless of the permissions; the case is skipped
        // there, as the creation would succeed.
        if (!makeUnwritable(root()))
            QSKIP("This system cannot make an unwritable folder.");
    } else {
        delete fixture.hub->materialTemplateManager;
        fixture.hub->materialTemplateManager = new PMaterialTemplateManager({});
    }
    // The configured folders are set aside so that the outcome depends on this test's manager
    // alone. They and the folder's permissions are put back before the first check, because a
    // failing QVERIFY returns at once and would leave both changed for the next tests.
    const QList<LibraryFolderEntry> configured = hub()->configuration->material_template_folders;
    hub()->configuration->material_template_folders.clear();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplate *t = dialog.newTemplate(2);
    if (withRoot)
        makeWritable(root());
    hub()->configuration->material_template_folders = configured;
    QVERIFY(!t);
    QCOMPARE(answers.asked,
             QStringList{withRoot ? "Failed|Failed to create Template 1 material template.\nPlease check write "
                                    "permissions to " + root() + "."
                                  : QStringLiteral("Failed|Failed to create Template 1 material template.\nPlease "
                                                   "setup the folder to material templates.")});
    // The failed template leaves no row behind.
    QCOMPARE(dialog.templateList()->count(), 0);
}

// Checks that showing a template puts its catch-all in order and saves it. A misplaced one moves
// to the end and keeps its target Steel; a missing one is added without a target and with the
// template's default mapping as its flag.
void TestTemplateDialog::selectingRepairsTheCatchAll()
{
    // A hand-edited list: a catch-all in the middle, another rule after it.
    makeTemplate("Car", "<mapping src=\"*\" dst=\"Steel\" flag=\"2\"/><mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/>");
    makeTemplate("Empty", "");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    const QString car = root() + "/Car/Car.pmt";
    // Nothing has been edited yet. Opening the dialog selects the first template, and that alone
    // has rewritten the file.
    QCOMPARE(savedRules(car), (QStringList{"Body>Paint:2", "*>Steel:2"}));
    QCOMPARE(rowsOf(dialog.rulesTree()), (QStringList{"Body>Paint", "Default>Steel"}));

    // Selecting a row makes its template current and runs the same repair on it, here adding the
    // catch-all to an empty rule list.
    dialog.templateList()->setCurrentRow(1);
    QCOMPARE(manager()->current->name(), QStringLiteral("Empty"));
    QCOMPARE(savedRules(root() + "/Empty/Empty.pmt"), QStringList{"*>:2"});
    QCOMPARE(rowsOf(dialog.rulesTree()), QStringList{"Default>"});
}

// Covers where a new rule goes and how the Default row differs from the others: bold, not
// draggable, and with an editable target but a fixed source.
void TestTemplateDialog::rulesTreeRows()
{
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"*\" dst=\"Steel\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    // The new rule goes in front of the catch-all, becomes the current row and is saved right away
    // with its placeholder texts. Its flag 2 is the template's default mapping.
    dialog.addItem();
    QCOMPARE(rowsOf(tree), (QStringList{"Body>Paint", "Original Material>New Material", "Default>Steel"}));
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), (QStringList{"Body>Paint:2", "Original Material>New Material:2", "*>Steel:2"}));

    QTreeWidgetItem *last = tree->topLevelItem(2);
    QVERIFY(PMaterialTemplateTreeWidget::isDefaultRow(last));
    QVERIFY(!(last->flags() & Qt::ItemIsDragEnabled));
    QVERIFY(tree->topLevelItem(0)->flags() & Qt::ItemIsDragEnabled);
    QVERIFY(last->font(0).bold() && last->font(1).bold());
    QAbstractItemDelegate *delegate = tree->itemDelegate();
    QStyleOptionViewItem option;
    const QModelIndex defaultSource = tree->model()->index(2, 0);
    // No editor for the Default row's source: changing that text would leave the template without
    // its catch-all.
    QVERIFY(!delegate->createEditor(tree->viewport(), option, defaultSource));
    // The editor is a child of the viewport, but the unique_ptr is declared after the dialog and
    // so deletes it first. The viewport then no longer lists it, and it isn't deleted twice.
    std::unique_ptr<QWidget> destinationEditor(delegate->createEditor(tree->viewport(), option, tree->model()->index(2, 1)));
    QVERIFY(destinationEditor);
}

// Rows go only after a Yes. An ordinary rule disappears, while the catch-all can't be removed and
// merely loses its target.
void TestTemplateDialog::deletingRows()
{
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"Trim\" dst=\"Chrome\" flag=\"2\"/>"
                        "<mapping src=\"*\" dst=\"Steel\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();

    answers.button = QMessageBox::No;
    tree->topLevelItem(0)->setSelected(true);
    dialog.deleteItem();
    QCOMPARE(rowsOf(tree).size(), 3);

    answers.button = QMessageBox::Yes;
    // The refused deletion left row 0 selected, so the selection is built up again from nothing.
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    // Row 2 is Default. Deleting it together with Body leaves "Trim>Chrome" and "Default>": Steel
    // is gone but the row stays, in the tree and in the file.
    tree->topLevelItem(2)->setSelected(true);
    dialog.deleteItem();
    QCOMPARE(answers.asked.last(), QStringLiteral("Delete|Delete the selected items?"));
    QCOMPARE(rowsOf(tree), (QStringList{"Trim>Chrome", "Default>"}));
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), (QStringList{"Trim>Chrome:2", "*>:2"}));
    // The row that moved up into the deleted one's place is selected, so deleting can go on from
    // there.
    QVERIFY(tree->topLevelItem(0)->isSelected());
}

// The three rules carry the flags 1, 2 and 3, so a move that took the texts along but not the
// flags would show.
void TestTemplateDialog::movingRows()
{
    makeTemplate("Car", "<mapping src=\"A\" dst=\"1\" flag=\"1\"/><mapping src=\"B\" dst=\"2\" flag=\"2\"/>"
                        "<mapping src=\"C\" dst=\"3\" flag=\"3\"/><mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    // Row positions exist only once the tree has been laid out, and dropLinePosition() below needs
    // them to turn a point into a row.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    QSignalSpy moved(tree, &PMaterialTemplateTreeWidget::updateItems);
    // These pointers are used again after the move, which works because the tree shifts its items
    // instead of building new ones.
    QTreeWidgetItem *a = tree->topLevelItem(0), *c = tree->topLevelItem(2);

    // Onto itself, or onto no row: nothing moves.
    tree->moveItems({a, c}, 2);
    tree->moveItems({a}, -1);
    tree->moveItems({a}, tree->dropLinePosition(QPoint(5, tree->viewport()->height() - 2)));
    QCOMPARE(moved.count(), 0);
    QCOMPARE(rowsOf(tree), (QStringList{"A>1", "B>2", "C>3", "Default>"}));

    // A and C before the catch-all's row keep their flags.
    tree->moveItems({c, a}, 1);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(rowsOf(tree), (QStringList{"C>3", "A>1", "B>2", "Default>"}));
    // The moved rows are the selection afterwards and B is not, so a further move would take the
    // same rows.
    QVERIFY(a->isSelected() && c->isSelected() && !tree->topLevelItem(2)->isSelected());
    QCOMPARE(rulesOf(*manager()->current), (QStringList{"C>3:3", "A>1:1", "B>2:2", "*>:2"}));
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), rulesOf(*manager()->current));
}

void TestTemplateDialog::materialDrops_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("material");
    QTest::addColumn<QStringList>("rules");
    // Library materials whose numbers in the library's scene name other materials of the
    // loaded scene.
    QTest::newRow("library material on Default") << "prismel/material-data" << 1 << "Satin one"
                                                 << QStringList{"Body>Paint:2", "*>Satin one:2"};
    QTest::newRow("library material on a row") << "prismel/material-data" << 0 << "Satin two"
                                               << QStringList{"Body>Satin two:2", "*>:2"};
    QTest::newRow("scene material on a row") << "prismel/inproject-material-data" << 0 << "Steel"
                                             << QStringList{"Body>Steel:2", "*>:2"};
}

// Drops a material on a row and expects its name as that row's target, both in memory and on disk.
// The same number can mean different materials in the library's scene and in the loaded one, so
// the drag format decides where the number is looked up.
void TestTemplateDialog::materialDrops()
{
    QFETCH(QString, format);
    QFETCH(int, row);
    QFETCH(QString, material);
    QFETCH(QStringList, rules);
    // For the scene format this is the number of Bolt's own material, Steel.
    int dropped = node("Bolt")->mat_id;
    if (format == QLatin1String("prismel/material-data")) {
        const float satin[3] = {0.5f, 0.25f, 0.125f};
        const LibraryMaterial library = addLibraryMaterial(fixture.rc->materialsApi, fixture.rc->generalApi,
                                                           seeds.path(), material, satin);
        QVERIFY(library.sceneCopy >= 0);
        // The number from the library's scene is what goes into the drag, not that of the copy in
        // the loaded scene.
        dropped = library.libraryId;
    }
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    // The centre of the laid-out row, which is why the dialog must be on screen first.
    const QPoint at = tree->visualItemRect(tree->topLevelItem(row)).center();

    // An id that names no material changes nothing.
    QMimeData unknown;
    unknown.setData(format, materialPayload(999999));
    QVERIFY(!tree->dropMaterial(&unknown, at));
    QCOMPARE(rulesOf(*manager()->current), (QStringList{"Body>Paint:2", "*>:2"}));

    // Entering, moving over the row (which selects it) and dropping, as a drag does.
    QMimeData data;
    data.setData(format, materialPayload(dropped));
    // The events are sent straight to the viewport, which is where an item view gets its drag
    // events. A real drag would run its own event loop and need a mouse.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *>{tree->topLevelItem(row)});
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that an accepted event afterwards can only be the tree's doing.
    drop.setAccepted(false);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(rulesOf(*manager()->current), rules);
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), rules);
    QCOMPARE(tree->topLevelItem(row)->text(1), material);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *>{tree->topLevelItem(row)});
    // The folder now carries the dropped material.
    QVERIFY(QFileInfo::exists(root() + "/Car/" + material + ".mtl"));
}

// Drives the delegate directly, without opening an editor in the view. One line edit serves for
// all the edits, because setModelData() takes the text from the editor and the target from the
// index it is given.
void TestTemplateDialog::editingSources()
{
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"Trim\" dst=\"Chrome\" flag=\"2\"/>"
                        "<mapping src=\"*\" dst=\"Steel\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    QAbstractItemDelegate *delegate = tree->itemDelegate();
    QStyleOptionViewItem option;

    // A blank-only text changes nothing; inner blanks are simplified.
    const QModelIndex trimSource = tree->model()->index(1, 0);
    std::unique_ptr<QWidget> editor(delegate->createEditor(tree->viewport(), option, trimSource));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit);
    delegate->setEditorData(edit, trimSource);
    QCOMPARE(edit->text(), QStringLiteral("Trim"));
    edit->setText("   ");
    delegate->setModelData(edit, tree->model(), trimSource);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Trim"));
    // Outer blanks go and inner runs shrink to one, so the stored name is "Door trim", and the
    // file is saved with it at once.
    edit->setText("  Door   trim ");
    delegate->setModelData(edit, tree->model(), trimSource);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Door trim"));
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), (QStringList{"Body>Paint:2", "Door trim>Chrome:2", "*>Steel:2"}));

    // "*" as a source: that row becomes the catch-all and the rows are rebuilt.
    QSignalSpy refreshed(tree, &PMaterialTemplateTreeWidget::refreshItems);
    const QModelIndex bodySource = tree->model()->index(0, 0);
    // Body turns into the catch-all and keeps its target Paint, which replaces the old Default
    // with Steel. Three rows become two: "Door trim>Chrome" and "Default>Paint".
    edit->setText("*");
    delegate->setModelData(edit, tree->model(), bodySource);
    // Waits for the signal, as the rebuild may come only once control is back in the event loop.
    // The rows must not be read before it.
    QTRY_COMPARE_WITH_TIMEOUT(refreshed.count(), 1, waitMs);
    QCOMPARE(rowsOf(tree), (QStringList{"Door trim>Chrome", "Default>Paint"}));
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), (QStringList{"Door trim>Chrome:2", "*>Paint:2"}));
}

// The names on offer come from the shared library. What is typed is split into words, and a name
// is offered if it contains all of them, in any order and any case.
void TestTemplateDialog::destinationCompleter()
{
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    auto *delegate = qobject_cast<PMaterialTemplateTreeWidgetDelegate *>(tree->itemDelegate());
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    std::unique_ptr<QWidget> editor(delegate->createEditor(tree->viewport(), option, tree->model()->index(0, 1)));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit && edit->completer());
    QCOMPARE(delegate->materialNames, (QStringList{"Car Paint Red", "Red", "red carbon"}));
    auto *offered = qobject_cast<QStringListModel *>(edit->completer()->model());
    QVERIFY(offered);
    // "Car Paint Red" has both words in reverse order, "red carbon" has "car" as the start of a
    // longer word, and "Red" drops out because it has no "car".
    QTest::keyClicks(edit, "red car");
    QCOMPARE(offered->stringList(), (QStringList{"Car Paint Red", "red carbon"}));
    edit->clear();
    // A letter typed and taken back leaves the field empty through real key strokes, and the whole
    // list is on offer again.
    QTest::keyClicks(edit, "R");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(offered->stringList(), delegate->materialNames);
}

// Return in a rule's editor commits the typed name; it must not press the dialog's Apply
// button, whose menu took the key and lost the text.
void TestTemplateDialog::returnCommitsTheEditedName()
{
    makeTemplate("Car", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    dialog.show();
    // The window has to be active, not just visible, or the keys would not go the way they do for
    // a user.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();
    QTreeWidgetItem *body = tree->topLevelItem(0);
    QVERIFY(body);
    // A menu that opens is closed again at once and remembered.
    bool menuShown = false;
    QTimer menuCloser;
    // The timer also fires inside a menu's own event loop, so a menu that opens by mistake is
    // closed and noted instead of hanging the test.
    connect(&menuCloser, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(top) && top->isVisible()) {
                menuShown = true;
                top->close();
            }
    });
    menuCloser.start(20);
    // The target is edited first and the source second. The same item is used for both, so an
    // ordinary edit must not rebuild the rows.
    for (int column : {1, 0}) {
        tree->editItem(body, column);
        QLineEdit *edit = nullptr;
        // The view creates its editor as a child of the viewport, which is the way to get at it
        // from outside.
        QTRY_VERIFY_WITH_TIMEOUT((edit = tree->viewport()->findChild<QLineEdit *>()), waitMs);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, column == 1 ? "BluePaint" : "Hood");
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(body->text(column), QString(column == 1 ? "BluePaint" : "Hood"), waitMs);
        // A finished editor may be deleted a little later. Without this wait, the next round could
        // find the old line edit and type into it.
        QTRY_VERIFY_WITH_TIMEOUT(!tree->viewport()->findChild<QLineEdit *>(), waitMs);
    }
    QVERIFY(!menuShown);
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), (QStringList{"Hood>BluePaint:2", "*>:2"}));
}

// By part, Bolt has no mapping and gets no target, while Knob is itself a source and takes Chrome.
// By material, Bolt's Steel is no mapping's target and stays as a source without one, and Knob's
// Chrome goes back to Brass, the first mapping with that target.
void TestTemplateDialog::sceneNodeDrops_data()
{
    QTest::addColumn<int>("defaultMapping");
    QTest::addColumn<QStringList>("rules");
    // Studio's Bolt (Steel) and Knob (Chrome). The mapping names "Knob" as its second source,
    // and "Chrome" first as the target of "Brass".
    QTest::newRow("by part") << 1 << QStringList{"Bolt>:1", "Knob>Chrome:1", "*>:1"};
    QTest::newRow("by material") << 2 << QStringList{"Brass>Chrome:2", "Steel>:2", "*>:2"};
}

// Drops one part and one group on the rules tree. The group stands for the parts below it, so Knob
// gets its rule without having been dragged itself.
void TestTemplateDialog::sceneNodeDrops()
{
    QFETCH(int, defaultMapping);
    QFETCH(QStringList, rules);
    setMappings({{"Brass", "Chrome"}, {"Knob", "Chrome"}});
    makeTemplate("Car", "", defaultMapping);
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateTreeWidget *tree = dialog.rulesTree();

    // Rows as the scene page builds them: the drag names the Bolt row and the group above Knob.
    QTreeWidget sceneTree;
    QHash<PNode *, PSceneTreeWidgetItem *> rows;
    // Builds a row for each node and remembers it, since the drag data holds the identities of
    // rows and not of nodes.
    std::function<void(PNode *, QTreeWidgetItem *)> add = [&](PNode *n, QTreeWidgetItem *parent) {
        auto *row = new PSceneTreeWidgetItem(n);
        parent ? parent->addChild(row) : sceneTree.addTopLevelItem(row);
        rows.insert(n, row);
        for (PNode *c : n->children)
            add(c, row);
    };
    add(model()->topNodes.front(), nullptr);
    PNode *knobParent = node("Knob")->parent;
    QVERIFY(knobParent && rows.contains(node("Bolt")) && rows.contains(knobParent));
    QMimeData data;
    // Bolt comes first in the drag, yet by material its Steel rule ends up after Brass: the rules
    // are ordered by source name and not by the order of the drag.
    data.setData("DRAG_NODE_MOVE", nodePayload({rows[node("Bolt")]->identity(), rows[knobParent]->identity()}));

    // A drag from no widget of this program is not taken.
    QVERIFY(!tree->dropSceneNodes(&data, nullptr));
    QCOMPARE(rulesOf(*manager()->current), QStringList{"*>:" + QString::number(defaultMapping)});

    // The spy starts after the refused drop and expects one refresh for the whole drag, not one
    // per rule.
    QSignalSpy refreshed(tree, &PMaterialTemplateTreeWidget::refreshItems);
    QVERIFY(tree->dropSceneNodes(&data, &sceneTree));
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(rulesOf(*manager()->current), rules);
    QCOMPARE(savedRules(root() + "/Car/Car.pmt"), rules);
    QCOMPARE(tree->topLevelItemCount(), int(rules.size()));
}

// The drag data is just numbers, which may no longer stand for a row. They have to be checked
// against the rows that exist and never be used as they come.
void TestTemplateDialog::staleNodeValuesAddNothing()
{
    makeTemplate("Car", "", 1);
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    auto *gone = new PSceneTreeWidgetItem(node("Bolt"));
    // Read while the row is still alive; after the delete the number matches no row any more.
    const qint64 stale = gone->identity();
    delete gone;
    QTreeWidget sceneTree;
    QMimeData data;
    // A row deleted since, a made-up number, and bytes cut off in the middle of a value.
    QByteArray payload = nodePayload({stale, 0x7fff12345678LL, -1});
    // Three whole values and three bytes more make 27 bytes, so the last read comes up short.
    payload.append("\x01\x02\x03", 3);
    data.setData("DRAG_NODE_MOVE", payload);
    // The drop still counts as taken because it comes from a widget of this program, but it adds
    // no rule and the catch-all stays alone.
    QVERIFY(dialog.rulesTree()->dropSceneNodes(&data, &sceneTree));
    QCOMPARE(rulesOf(*manager()->current), QStringList{"*>:1"});
}

// A template that holds nothing but an empty catch-all is deleted without a question, one with
// real rules needs a Yes, and a read-only one is refused even then.
void TestTemplateDialog::templateListDelete()
{
    makeTemplate("Empty", "<mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    makeTemplate("Full", "<mapping src=\"Body\" dst=\"Paint\" flag=\"2\"/><mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    Answers answers;
    rescan();
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateList *list = dialog.templateList();
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Empty"));

    list->deleteEntry();
    QVERIFY(answers.asked.isEmpty());
    // The whole folder goes, not just the rule file, and the selection moves on to the template
    // that is left.
    QVERIFY(!QFileInfo::exists(root() + "/Empty"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Full"));

    answers.button = QMessageBox::No;
    list->deleteEntry();
    QCOMPARE(answers.asked, QStringList{"Delete|Are you sure you want to delete Full"});
    QVERIFY(QFileInfo::exists(root() + "/Full/Full.pmt"));

    // A read-only template: confirmed, then refused.
    delete fixture.hub->materialTemplateManager;
    fixture.hub->materialTemplateManager = new PMaterialTemplateManager({{root(), true, true}});
    dialog.populateTemplateList();
    // A read-only template can't be renamed in place either.
    QCOMPARE(list->currentItem()->flags() & Qt::ItemIsEditable, Qt::ItemFlags());
    answers.asked.clear();
    answers.button = QMessageBox::Yes;
    list->deleteEntry();
    // The confirmation comes first and the refusal second, and the files and the row are still
    // there afterwards.
    QCOMPARE(answers.asked, (QStringList{"Delete|Are you sure you want to delete Full",
                                         "Delete|Cannot delete read only material template."}));
    QVERIFY(QFileInfo::exists(root() + "/Full/Full.pmt"));
    QCOMPARE(list->count(), 1);
}

// Renames through the list's delegate. The row's text may change only once the rename on disk has
// worked, so that the list and the folder keep the same name.
void TestTemplateDialog::templateListRename()
{
    makeTemplate("Car", "");
    // A bare folder without a rule file. The manager has no template of that name, but the name is
    // taken on disk all the same.
    QVERIFY(QDir().mkpath(root() + "/Taken"));
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    PMaterialTemplateList *list = dialog.templateList();
    QAbstractItemDelegate *delegate = list->itemDelegate();
    QStyleOptionViewItem option;
    const QModelIndex index = list->model()->index(0, 0);
    QVERIFY(list->item(0)->flags() & Qt::ItemIsEditable);
    std::unique_ptr<QWidget> editor(delegate->createEditor(list->viewport(), option, index));
    auto *edit = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(edit);

    // The rename fails on the existing folder: a message names both names, and the row and the
    // template remain "Car".
    edit->setText("Taken");
    delegate->setModelData(edit, list->model(), index);
    QCOMPARE(answers.asked, QStringList{"Material Template Rename|Failed to rename material template from Car to Taken."});
    QCOMPARE(list->item(0)->text(), QStringLiteral("Car"));
    QCOMPARE(manager()->current->name(), QStringLiteral("Car"));

    answers.asked.clear();
    // The blanks around the name are cut off, and both the folder and the rule file inside it take
    // the new name.
    edit->setText(" Coupe ");
    delegate->setModelData(edit, list->model(), index);
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(list->item(0)->text(), QStringLiteral("Coupe"));
    QVERIFY(QFileInfo::exists(root() + "/Coupe/Coupe.pmt"));
}

void TestTemplateDialog::applying_data()
{
    QTest::addColumn<QString>("chosen"); // empty: to the scene; "-": nothing chosen
    QTest::addColumn<QStringList>("changed");
    // The template names Bolt and Cube. On the whole scene both change, and under the model Single
    // only Cube does. Knob is caught by the rule without a target and keeps its material.
    QTest::newRow("to the scene") << QString() << QStringList{"Bolt", "Cube"};
    QTest::newRow("to a chosen model") << "Single" << QStringList{"Cube"};
    // No row is called "-", so the dialog is accepted with nothing selected, which must change
    // nothing and send no signal.
    QTest::newRow("nothing chosen") << "-" << QStringList{};
}

// Applies one template to the scene or to a chosen node, and checks which parts changed, how often
// the change was announced and that a single undo restores it all.
void TestTemplateDialog::applying()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, changed);
    makeTemplate("Car", "<mapping src=\"Bolt\" dst=\"Paint\" flag=\"1\"/><mapping src=\"Cube\" dst=\"Chrome\" flag=\"1\"/>"
                        "<mapping src=\"*\" dst=\"\" flag=\"1\"/>",
                 1);
    rescan();
    Answers answers;
    // Stands in for the user in the selection dialog: selects the rows with the chosen name at any
    // depth and accepts. A dialog of another type is rejected.
    answers.dialog = [&](QDialog *d) {
        auto *selection = qobject_cast<PSceneSelectionDialog *>(d);
        if (!selection)
            return int(QDialog::Rejected);
        for (QTreeWidgetItem *item : selection->tree()->findItems(chosen, Qt::MatchExactly | Qt::MatchRecursive))
            item->setSelected(true);
        return int(QDialog::Accepted);
    };
    PMaterialTemplateDialog dialog(nullptr);
    ActionCounter counter;
    // Connected by slot name to a local object, so it must be disconnected again with the same
    // three values before the test ends.
    hub()->inputContext->connectAction(PInput::SceneMaterialsChanged, &counter, "onAction");
    const QStringList parts{"Bolt", "Cube", "Knob"};
    const QStringList before = materialsOf(parts);
    QCOMPARE(before, (QStringList{"Steel", "Paint", "Chrome"}));

    chosen.isEmpty() ? dialog.applyScene() : dialog.applySelected();

    const QStringList after = materialsOf(parts);
    // Checks both directions: a listed part must have changed, and a part not listed must still
    // have its old material.
    for (int i = 0; i < parts.size(); ++i)
        QVERIFY2((after[i] != before[i]) == changed.contains(parts[i]), qPrintable(parts[i] + ": " + after[i]));
    // One announcement for the whole application however many parts changed, and none if nothing
    // did.
    QCOMPARE(counter.count, changed.isEmpty() ? 0 : 1);
    if (!changed.isEmpty()) {
        // One undo step takes the whole application back.
        hub()->undo->undo();
        QCOMPARE(hub()->undo->size(), 0);
        QCOMPARE(materialsOf(parts), before);
    }
    hub()->inputContext->disconnectAction(PInput::SceneMaterialsChanged, &counter, "onAction");
}

// The dialog offers only nodes that a template can be applied to, and it is tied to the scene:
// choosing a row selects the node, and showing or hiding the dialog switches the highlight.
void TestTemplateDialog::selectionDialogListsModelsGroupsParts()
{
    // Reset first, so that the value found after showing can only come from this dialog.
    hub()->selectionDisplayRequested = false;
    PSceneSelectionDialog dialog(hub(), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Apply Template to Selection"));
    QCOMPARE(dialog.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *models = dialog.tree()->topLevelItem(0);
    QCOMPARE(models->text(0), QStringLiteral("Models"));
    QVERIFY(models->isExpanded());
    QStringList texts;
    QList<int> kinds;
    collectTexts(models, texts, kinds);
    QVERIFY2(texts.contains("Studio") && texts.contains("Single") && texts.contains("Bolt") && texts.contains("Cube"),
             qPrintable(texts.join(',')));
    // No light, instance, camera or animation.
    for (const char *absent : {"Lamp", "Copy", "active", "Helper", "translation"})
        QVERIFY2(!texts.contains(absent), absent);
    // Equal sizes mean that each listed row carries a node, so no row can be chosen that leads
    // nowhere.
    QCOMPARE(kinds.size(), texts.size());
    for (int kind : kinds)
        QVERIFY(kind == 7 || kind == 1 || kind == 2);

    // Choosing selects the node in the scene; the highlight is on while the dialog shows.
    dialog.show();
    QVERIFY(hub()->selectionDisplayRequested);
    QTreeWidgetItem *bolt = nullptr;
    // A group may have the same name as the part, so the row is picked by the node it holds and
    // not by its text.
    for (QTreeWidgetItem *item : dialog.tree()->findItems("Bolt", Qt::MatchExactly | Qt::MatchRecursive))
        if (item->data(0, Qt::UserRole).value<PNode *>() == part("Bolt"))
            bolt = item;
    QVERIFY(bolt);
    bolt->setSelected(true);
    QCOMPARE(hub()->selection->selected(), QList<PNode *>{part("Bolt")});
    QCOMPARE(dialog.selectedNode(), part("Bolt"));
    dialog.hide();
    QVERIFY(!hub()->selectionDisplayRequested);
}

// An edit that can't be saved must leave a warning with the file's path, and the change must
// survive in memory.
void TestTemplateDialog::failedSaveIsLogged()
{
    makeTemplate("Car", "<mapping src=\"*\" dst=\"\" flag=\"2\"/>");
    rescan();
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    // The folder goes away behind the editor's back: the edit cannot be saved.
    PMaterialTemplate *t = manager()->current;
    QVERIFY(QDir(root() + "/Car").removeRecursively());
    // Has to be set up before the edit. It fails the test if the warning doesn't come, and the
    // path is escaped because its dots would otherwise match any character.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not save the material template .*" +
                                                          QRegularExpression::escape(t->path)));
    dialog.addItem();
    // The catch-all and the new rule: the failed save didn't take the edit back.
    QCOMPARE(t->rules.size(), std::size_t(2));
}

// The size outlives the dialog through the settings. An entry from an earlier run would hide the
// default size, so it is removed first.
void TestTemplateDialog::geometryIsKept()
{
    QSettings().remove("PMaterialTemplateDialog.geometry");
    Answers answers;
    {
        // The block ends the dialog's life before the settings are read; the size it had at the
        // end, 640 by 420, is what the next dialog opens with.
        PMaterialTemplateDialog dialog(nullptr);
        QCOMPARE(dialog.size(), QSize(500, 300));
        QCOMPARE(dialog.minimumWidth(), 500);
        dialog.resize(640, 420);
    }
    QVERIFY(QSettings().contains("PMaterialTemplateDialog.geometry"));
    PMaterialTemplateDialog again(nullptr);
    QCOMPARE(again.size(), QSize(640, 420));
}

// Takes a picture of each dialog with typical content. The rules include a wildcard source,
// library and scene materials as targets and one rule without a target.
void TestTemplateDialog::pictures()
{
    makeTemplate("Car", "<mapping src=\"Body*\" dst=\"Car Paint Red\" flag=\"2\"/>"
                        "<mapping src=\"Chrome\" dst=\"Steel\" flag=\"2\"/><mapping src=\"Rubber\" dst=\"red carbon\" flag=\"2\"/>"
                        "<mapping src=\"Glass\" dst=\"\" flag=\"2\"/><mapping src=\"*\" dst=\"Paint\" flag=\"2\"/>");
    makeTemplate("Bike", "");
    rescan();
    // Set before the dialog is built, which opens on the manager's current template. The row count
    // of 5 below confirms it, as Bike has no rules of its own.
    manager()->current = manager()->findTemplate("Car");
    Answers answers;
    PMaterialTemplateDialog dialog(nullptr);
    dialog.resize(700, 360);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.rulesTree()->topLevelItemCount(), 5);
    QVERIFY(!saveScreenshot(&dialog, "material_template_dialog").isEmpty());

    PSceneSelectionDialog selection(hub(), nullptr);
    selection.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selection));
    // Searches recursively, so nested rows are opened too and the picture shows the tree below its
    // first level.
    for (QTreeWidgetItem *item : selection.tree()->findItems("", Qt::MatchContains | Qt::MatchRecursive))
        item->setExpanded(true);
    QVERIFY(!saveScreenshot(&selection, "scene_selection_dialog").isEmpty());
    selection.hide();
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the classes with Q_OBJECT are defined in a source file and not in a header.
QTEST_MAIN(TestTemplateDialog)
#include "test_template_dialog.moc"

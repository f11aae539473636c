// The timeline tree over a real scene: rows and folders, folder ids and the folder entries
// kept in the animation nodes (also through a save and a reload), check boxes, the folder
// commands with their questions answered by a script, the context menu, the header time,
// the row order and dropping rows.
#include "timeline_fixture.h"

#include "PModalDialogs.h"
#include "project/PScenePage.h"
#include "timeline/PTimelineTree.h"

#include <orv/scene.h>

#include <QDrag>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The longest wait in milliseconds for work the tree does later, such as sorting its rows. The
// waiting macros return as soon as their condition holds, so a passing test seldom uses much of
// it.
constexpr int kWait = 10000 * PRISMEL_TEST_TIME_SCALE;

// Gives -1 for null, for an item without an animation node, such as a folder, and for a node
// without an engine record. A missing bar then shows up as a wrong number and not as a crash.
int orderOf(PTimeline *item)
{
    const orvAnimation *a = item && item->animationNode() ? item->animationNode()->engineAnimation() : nullptr;
    return a ? a->order : -1;
}

// Writes the engine record directly and tells nobody. A caller has to follow it with
// onTimelineChanged() or a reset before the rows can reflect the new number.
void setOrder(PTimeline *item, int order)
{
    if (orvAnimation *a = item && item->animationNode() ? item->animationNode()->engineAnimation() : nullptr)
        a->order = order;
}

// Gives an empty string for a null node as well as for a node without a text.
QString textOf(PNode *node)
{
    const char *t = node ? node->animationText() : nullptr;
    return t ? QString::fromUtf8(t) : QString();
}

} // namespace

// What the script was asked, and what it answers next.
struct Script {
    QList<PModalDialogs::Request> asked;
    QStringList texts;              // answers to text inputs, in turn
    int dialogResult = QDialog::Accepted;
    QMessageBox::StandardButton button = QMessageBox::Yes;
    int menuChoice = -1;            // index of the menu action to choose; -1 none

    // The script keeps a pointer to this object, so it must be removed before the object goes.
    // cleanupTestCase() does that.
    void install()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            asked << r;
            PModalDialogs::Answer a;
            switch (r.kind) {
            case PModalDialogs::Text:
                // With no text left the input counts as cancelled, so a command that asks once
                // more than the test expects does not get an invented name.
                a.accepted = !texts.isEmpty();
                a.text = a.accepted ? texts.takeFirst() : QString();
                break;
            case PModalDialogs::Dialog:
                a.number = dialogResult;
                break;
            case PModalDialogs::Menu:
                a.accepted = menuChoice >= 0;
                a.number = menuChoice;
                break;
            default:
                // Everything else is a message box and gets the one button set for the test.
                a.button = button;
                break;
            }
            return a;
        });
    }
    // Counts one kind of request, since a single command can ask for a name and show a message as
    // well.
    int count(PModalDialogs::Kind kind) const
    {
        return int(std::count_if(asked.begin(), asked.end(), [kind](const auto &r) { return r.kind == kind; }));
    }
};

// The drag handlers as the drag manager calls them: events sent to the viewport by hand do
// not reach them without a drag in progress.
class DropTarget : public PTimelineTree
{
public:
    using PTimelineTree::PTimelineTree;
    using PTimelineTree::dragMoveEvent;
    using PTimelineTree::dropEvent;
};

class ShowLog : public QObject
{
    Q_OBJECT
public:
    QList<PNode_animation *> shown;
public slots:
    void onShow(PInput::Action, PNode_animation *node) { shown << node; }
};

class TestTimelineTree : public QObject
{
    Q_OBJECT
    TimelineFixture f;
    DropTarget *tree = nullptr;
    PScenePage *scenePage = nullptr;
    Script script;
    // The order numbers the bars got when the scene was first loaded, sorted upwards. They are
    // taken before any test changes the records.
    QList<int> firstNumbers;

    PTimelineContext *t() const { return f.timeline; }
    QTreeWidgetItem *row(const char *owner) const { return tree->rowOf(f.bar(owner)); }

    void select(const QList<PTimeline *> &items) { t()->setSelection(items, true); }

    // A folder made by the Add folder command from the current selection.
    PFolderTimeline *addFolder(const QString &name)
    {
        // Replaces any answer left over from earlier. The selected items move into the new folder;
        // with nothing selected the folder stays empty. The result is null when no folder of that
        // name exists at the top level afterwards.
        script.texts = {name};
        tree->addToFolder();
        return tree->folder(name);
    }

    // Rows in the order the tree shows them, top to bottom.
    QStringList shownOrder(QTreeWidgetItem *parent = nullptr) const
    {
        QStringList names;
        // Lists a single level: the top-level rows, or the direct children of the given row. Rows
        // inside folders are left out.
        const int n = parent ? parent->childCount() : tree->topLevelItemCount();
        for (int k = 0; k < n; ++k)
            names << (parent ? parent->child(k) : tree->topLevelItem(k))->text(0);
        return names;
    }

    // Gives the tree a fixed size and lays it out at once. Without that, the row rectangles that
    // inRow() builds its points from would not be ready, and rows in closed folders would have
    // none. init() hides the tree again.
    void layOut()
    {
        tree->resize(700, 400);
        tree->setColumnWidth(0, 200);
        tree->show();
        tree->expandAll();
        tree->doItemsLayout();
    }

    // Sends a drag move and a drop at the point of the viewport; true when the drop was taken.
    bool dropAt(const QPoint &p, bool *moveAccepted = nullptr)
    {
        // Stays empty: the tree takes what is being moved from the timeline selection, so a test
        // has to call select() first.
        QMimeData data;
        QDragMoveEvent move(p, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        tree->dragMoveEvent(&move);
        if (moveAccepted)
            *moveAccepted = move.isAccepted();
        // As in a real drag, no drop follows a refused move.
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(p), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        tree->dropEvent(&drop);
        return drop.isAccepted();
    }

    // The point y pixels below the top of the row, in its name column.
    QPoint inRow(QTreeWidgetItem *r, int y) const
    {
        // The point depends on where the row is now. Tests that change the order have to wait for
        // the sorting before they ask for it.
        const QRect rect = tree->visualItemRect(r);
        return QPoint(rect.left() + 30, rect.top() + y);
    }

private slots:
    void initTestCase()
    {
        // Made before the scene, as the timeline window makes it: every row comes by signal.
        QVERIFY(PContext::instance()->timelineContext);
        tree = new DropTarget(PContext::instance()->timelineContext);
        // Reads the next number without using it up: the first bar of the scene still gets 100000,
        // as newestAnimationsFirst() checks.
        const int before = PTimelineTree::nextOrderNumber();
        QVERIFY(f.start());
        // The first rows of a program run: numbered from 100000, one after the other.
        QCOMPARE(before, 100000);
        for (const auto &[node, item] : f.timeline->animations)
            firstNumbers << orderOf(item);
        // The map need not hold the bars in the order they were made, so the numbers are sorted
        // before they are checked for gaps.
        std::sort(firstNumbers.begin(), firstNumbers.end());
        scenePage = new PScenePage(nullptr);
        script.install();
    }

    void cleanupTestCase()
    {
        // Removed first, because the installed function points into this test object.
        PModalDialogs::setScript({});
        delete scenePage;
        delete tree;
        f.stop();
    }

    void init()
    {
        script.asked.clear();
        script.texts.clear();
        script.dialogResult = QDialog::Accepted;
        script.button = QMessageBox::Yes;
        script.menuChoice = -1;
        // Differs from the 30 fps of the other timeline tests; the "Frame 30" row of headerTime()
        // depends on it.
        t()->setFps(25);
        // Each test starts with no folders: the entries live in the records, across rebuilds.
        for (const char *owner : {"Door", "Lid", "Left", "Right", "Front", "Back"})
            f.animation(owner)->setAnimationText(QString());
        // Has to come after the entries are cleared. The reset builds the folders again from the
        // texts in the animation nodes, so old entries would bring old folders back.
        QVERIFY(f.reset());
        t()->clearSelection();
        // An empty undo list lets a test compare its size before and after a command.
        f.hub->undo->clear();
        tree->hide();
    }

    void newestAnimationsFirst()
    {
        // Door, Lid, Left and Front have bars. Right and Back have animations but no bar of their
        // own.
        QCOMPARE(firstNumbers.size(), 4);
        for (int k = 0; k < firstNumbers.size(); ++k)
            QCOMPARE(firstNumbers.at(k), 100000 + k);
        // Higher numbers above: Front's bar came last.
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(0)->text(0), f.bar("Front")->name(), kWait);
        // Starts above every possible number, so the first row always passes. After that each
        // number has to be strictly lower, which also rules out duplicates.
        int previous = INT_MAX;
        for (int k = 0; k < tree->topLevelItemCount(); ++k) {
            const int n = orderOf(tree->timelineOfRow(tree->topLevelItem(k)));
            QVERIFY2(n < previous, qPrintable(QStringLiteral("row %1").arg(k)));
            previous = n;
        }
    }

    void folderIdsAndLoadedEntries()
    {
        // No folder was made before in this run (the tests run in this order).
        const int first = tree->nextId();
        // Like nextOrderNumber(), nextId() only reads: the folder made next gets this very id.
        QCOMPARE(first, 100000);
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        QVERIFY(doors);
        QCOMPARE(doors->id(), first);
        QCOMPARE(doors->parent(), t()->root);
        // A folder row sorts above the animations of its level whatever their numbers.
        setOrder(f.bar("Lid"), 999999);
        // setOrder() sent no signal, so the tree has to be told before it can sort again. The wait
        // below is there because it does so later.
        tree->onTimelineChanged(f.bar("Lid"));
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(0), tree->rowOf(doors), kWait);

        // A scene whose node names a folder id above every id handed out.
        f.animation("Door")->setAnimationText(QStringLiteral("Hinges|%1").arg(first + 40));
        // Two entries with the same path lead to the same folder, whatever their ids say.
        f.animation("Lid")->setAnimationText(QStringLiteral("Hinges|bad"));
        QVERIFY(f.reset());
        PFolderTimeline *hinges = tree->folder(QStringLiteral("Hinges"));
        QVERIFY(hinges);
        QCOMPARE(f.bar("Door")->parent(), hinges);
        QCOMPARE(f.bar("Lid")->parent(), hinges);
        // The unreadable id came last and got the next one after the loaded id.
        QCOMPARE(hinges->id(), first + 41);
        // Door's entry named 100040, so the counter went past it. The unreadable entry took 100041
        // and left 100042 as the next id.
        QCOMPARE(tree->nextId(), first + 42);
        // The new id is also written back, so Lid's node no longer holds the unreadable entry.
        QCOMPARE(textOf(f.animation("Lid")), QStringLiteral("Hinges|%1").arg(first + 41));
    }

    void addFolderAndSubFolder()
    {
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        QVERIFY(doors);
        QCOMPARE(f.bar("Door")->parent(), doors);
        // An entry is the folder's full path, a bar and the folder's id.
        QCOMPARE(textOf(f.animation("Door")), QStringLiteral("Doors|%1").arg(doors->id()));
        QCOMPARE(row("Door")->parent(), tree->rowOf(doors));
        // The command clears the selection, so a test that wants to go on with the folder has to
        // select it.
        QVERIFY(t()->selection.isEmpty());

        select({doors});
        script.texts = {QStringLiteral("Left")};
        tree->addSubFolder();
        PFolderTimeline *left = tree->folder(QStringLiteral("Doors/Left"));
        QVERIFY(left);
        QCOMPARE(left->parent(), doors);
        QCOMPARE(tree->rowOf(left)->parent(), tree->rowOf(doors));
        QCOMPARE(tree->rowOf(left)->text(0), QStringLiteral("Left"));
        // The folder was not moved into its own sub-folder.
        QCOMPARE(doors->parent(), t()->root);
        // A reference into the list of requests. It may dangle once another request is appended,
        // so it is used only before the next command.
        const auto &request = script.asked.first();
        QCOMPARE(request.title, QStringLiteral("Create or add to folder"));
        QCOMPARE(request.text, QStringLiteral("Input folder name:"));
        QCOMPARE(request.value, QStringLiteral("Folder"));

        // Linked copies carry the same entry.
        select({f.bar("Left")});
        script.texts = {QStringLiteral("Left")};
        tree->addSubFolder(); // beside the animation: a top-level folder Left
        // Right has no bar, so its animation is reached as the first child of its node.
        QCOMPARE(textOf(f.node("Right")->children.front()), textOf(f.animation("Left")));
        // The path starts at the top level. An entry beginning with "Doors/Left|" would mean that
        // the animation had landed in the other folder called Left.
        QVERIFY(textOf(f.animation("Left")).startsWith(QStringLiteral("Left|")));
    }

    void folderNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "Doors" << int(QMessageBox::Yes) << "Doors";
        // The bar separates name and id in an entry and the slash separates the parts of a path,
        // so neither can be part of a name. The backslash goes as well. Yes accepts what is left:
        // "Doors".
        QTest::newRow("accepted") << "Do|o/r\\s" << int(QMessageBox::Yes) << "Doors";
        QTest::newRow("declined") << "Do|ors" << int(QMessageBox::No) << "";
    }

    void folderNamesAreCleaned()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QString, folder);
        script.button = QMessageBox::StandardButton(answer);
        select({f.bar("Door")});
        script.texts = {typed};
        tree->addToFolder();
        QCOMPARE(tree->folderPaths(), folder.isEmpty() ? QStringList() : QStringList{folder});
        // Door leaves the root exactly when a folder was made. Declining the cleaned name must not
        // move anything.
        QCOMPARE(f.bar("Door")->parent() == t()->root, folder.isEmpty());
        // A message comes up only when cleaning changes the typed name. "Doors" equals its cleaned
        // form and asks nothing.
        QCOMPARE(script.count(PModalDialogs::Message), typed == folder ? 0 : 1);
    }

    void renameRewritesEveryEntryInside()
    {
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        select({doors});
        script.texts = {QStringLiteral("Left")};
        tree->addSubFolder();
        PFolderTimeline *left = tree->folder(QStringLiteral("Doors/Left"));
        // Moving a bar by adopt() alone is enough to have its entry rewritten, as the next check
        // shows.
        left->adopt(f.bar("Lid"));
        QCOMPARE(textOf(f.animation("Lid")), QStringLiteral("Doors/Left|%1").arg(left->id()));

        select({doors});
        script.texts = {QStringLiteral("Gates")};
        tree->renameFolder();
        // The folder objects stay the same and only the paths change, so pointers held to them
        // remain valid through a rename.
        QCOMPARE(tree->folder(QStringLiteral("Gates")), doors);
        QCOMPARE(tree->folder(QStringLiteral("Gates/Left")), left);
        QVERIFY(!tree->folder(QStringLiteral("Doors")));
        QVERIFY(!tree->folder(QStringLiteral("Doors/Left")));
        // The ids stay as they were. Only the path part of each entry changes, and it does so at
        // every depth: Lid sits two levels down.
        QCOMPARE(textOf(f.animation("Door")), QStringLiteral("Gates|%1").arg(doors->id()));
        QCOMPARE(textOf(f.animation("Lid")), QStringLiteral("Gates/Left|%1").arg(left->id()));
        QCOMPARE(tree->rowOf(doors)->text(0), QStringLiteral("Gates"));
        QCOMPARE(script.asked.last().title, QStringLiteral("Rename folder"));
        QCOMPARE(script.asked.last().value, QStringLiteral("Doors"));
    }

    void checkBoxesShowAndHide()
    {
        PFolderTimeline *empty = addFolder(QStringLiteral("Empty"));
        // A folder with nothing in it counts as fully shown.
        QCOMPARE(tree->rowOf(empty)->checkState(0), Qt::Checked);

        select({f.bar("Door"), f.bar("Lid")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        QTreeWidgetItem *folderRow = tree->rowOf(doors);
        QCOMPARE(folderRow->checkState(0), Qt::Checked);

        // Clicking a box in the view changes its state first and reports the click afterwards. The
        // two calls keep that order, because the tree acts on the click by reading the state.
        row("Lid")->setCheckState(0, Qt::Unchecked);
        tree->onItemClicked(row("Lid"), 0);
        QVERIFY(f.animation("Lid")->hide);
        // One of the two animations is hidden and the other is shown, so the folder box is neither
        // on nor off.
        QCOMPARE(folderRow->checkState(0), Qt::PartiallyChecked);

        // A click on the name of a partly checked folder shows everything in it.
        tree->onItemClicked(folderRow, 0);
        QVERIFY(!f.animation("Lid")->hide);
        QVERIFY(!f.animation("Door")->hide);
        QCOMPARE(row("Lid")->checkState(0), Qt::Checked);
        QCOMPARE(folderRow->checkState(0), Qt::Checked);

        // Unchecking a linked animation hides its copy too.
        row("Left")->setCheckState(0, Qt::Unchecked);
        tree->onItemClicked(row("Left"), 0);
        QVERIFY(f.animation("Left")->hide);
        QVERIFY(f.animation("Right")->hide);
        // Checked again, which tests the way back and leaves the pair shown for the tests that
        // follow.
        row("Left")->setCheckState(0, Qt::Checked);
        tree->onItemClicked(row("Left"), 0);
        QVERIFY(!f.animation("Right")->hide);
    }

    void copiesNameTheirFolder_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<QString>("word");
        QTest::newRow("duplicate") << false << "duplicate";
        QTest::newRow("mirror") << true << "mirror";
    }

    void copiesNameTheirFolder()
    {
        QFETCH(bool, mirror);
        QFETCH(QString, word);
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        // Compared later to show that each copy adds one bar and each undo takes one away.
        const size_t bars = t()->animations.size();
        const auto copyAgain = [&] {
            // Selected anew for each copy, since the command works on the current selection.
            select({doors});
            if (mirror)
                tree->mirrorAnimations();
            else
                tree->duplicateAnimations();
        };
        copyAgain();
        PFolderTimeline *copy = tree->folder(QStringLiteral("Doors ") + word);
        QVERIFY(copy);
        QCOMPARE(copy->children().size(), 1);
        PTimeline *copied = copy->children().first();
        // The copy must have a node of its own; a second bar for Door's node would not be a copy.
        QVERIFY(copied->animationNode() != f.animation("Door"));
        QCOMPARE(copied->end() - copied->start(), f.bar("Door")->end() - f.bar("Door")->start());
        QCOMPARE(t()->animations.size(), bars + 1);
        // The copied animation must name the new folder and its id. A plain copy of the node's
        // text would still say "Doors" and put it back into the source folder on the next rebuild.
        QCOMPARE(textOf(copied->animationNode()), QStringLiteral("Doors %1|%2").arg(word).arg(copy->id()));
        // The source keeps its own.
        QCOMPARE(doors->children(), QList<PTimeline *>{f.bar("Door")});

        copyAgain();
        // "Doors duplicate" is taken by the first copy, so the next one gets a number, starting at
        // 2.
        QVERIFY(tree->folder(QStringLiteral("Doors %1 2").arg(word)));

        // Undo takes each copy back in one step.
        f.hub->undo->undo();
        // Two copies made bars + 2. The first undo leaves bars + 1 and the second leaves the
        // starting count.
        QCOMPARE(t()->animations.size(), bars + 1);
        f.hub->undo->undo();
        QCOMPARE(t()->animations.size(), bars);
    }

    void deleteFolderAsksOnceAndUndoesInOneStep()
    {
        select({f.bar("Door"), f.bar("Lid"), f.bar("Front")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        QCOMPARE(doors->children().size(), 3);
        // The delete may record several entries, so the size is only required to grow. A single
        // undo() then has to bring it back to exactly this value.
        const int undoBefore = f.hub->undo->size();
        select({doors});
        tree->deleteAnimations();
        // One question for the folder, not one for each of its three animations.
        QCOMPARE(script.count(PModalDialogs::Dialog), 1);
        QCOMPARE(script.asked.last().title, QStringLiteral("Delete"));
        // Deleting marks the nodes and takes away their bars and the folder. The nodes are still
        // there to be looked at, which is what lets undo bring them back.
        QVERIFY(f.animation("Door")->del);
        QVERIFY(f.animation("Lid")->del);
        QVERIFY(f.animation("Front")->del);
        QVERIFY(!f.bar("Door") && !f.bar("Lid") && !f.bar("Front"));
        QVERIFY(!tree->folder(QStringLiteral("Doors")));
        QVERIFY(f.hub->undo->size() > undoBefore);

        f.hub->undo->undo();
        QCOMPARE(f.hub->undo->size(), undoBefore);
        for (const char *owner : {"Door", "Lid", "Front"}) {
            QVERIFY2(!f.animation(owner)->del, owner);
            // Undo has to restore visibility together with the deletion mark, or the animations
            // would come back unchecked.
            QVERIFY2(!f.animation(owner)->hide, owner);
            QVERIFY2(f.bar(owner), owner);
            QCOMPARE(tree->rowOf(f.bar(owner))->checkState(0), Qt::Checked);
        }
        // The folder is looked up again by its path, because the pointer from before the delete
        // need not be valid any more.
        PFolderTimeline *back = tree->folder(QStringLiteral("Doors"));
        QVERIFY(back);
        QCOMPARE(back->children().size(), 3);
    }

    void declinedDeleteKeepsEverything()
    {
        // The delete question is a dialog and not a message box, so it is the dialog result that
        // says no.
        script.dialogResult = QDialog::Rejected;
        select({f.bar("Door")});
        tree->deleteAnimations();
        QCOMPARE(script.count(PModalDialogs::Dialog), 1);
        QVERIFY(f.bar("Door"));
        QVERIFY(!f.animation("Door")->del);
    }

    void contextMenu_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("onRow");
        QTest::addColumn<QStringList>("commands");
        // The empty text stands for the separator between the two groups of commands.
        const QStringList copies{"", "Duplicate", "Mirror"};
        QTest::newRow("one folder") << "folder" << true
                                    << QStringList{"Delete", "Rename", "Add to folder", "Add sub-folder"} + copies;
        QTest::newRow("animations") << "animations" << true << QStringList{"Delete", "Add to folder"} + copies;
        QTest::newRow("no row") << "none" << false << QStringList{"Add folder"};
        // An empty list means that no menu may open at all. A folder selected together with
        // something inside it offers no command.
        QTest::newRow("folder and its child") << "folder and child" << true << QStringList{};
    }

    void contextMenu()
    {
        QFETCH(QString, selection);
        QFETCH(bool, onRow);
        QFETCH(QStringList, commands);
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        layOut();
        QList<PTimeline *> items;
        if (selection == "folder")
            items = {doors};
        else if (selection == "animations")
            items = {f.bar("Lid"), f.bar("Front")};
        else if (selection == "folder and child")
            items = {doors, f.bar("Door")};
        // Forgets the name request made by addFolder(), so that only what the mouse press causes
        // is counted.
        script.asked.clear();
        // Pressing on no row clears the selection first; on a row the press keeps it.
        QTreeWidgetItem *target = onRow ? tree->rowOf(items.first()) : nullptr;
        // For the case without a row, the point lies 5 pixels above the lower edge of the view,
        // well below the few rows there are.
        const QPoint p = target ? inRow(target, 10) : QPoint(30, tree->viewport()->height() - 5);
        // The selection is set just before the press, since addFolder() has cleared it.
        select(items);
        QMouseEvent press(QEvent::MouseButtonPress, p, tree->viewport()->mapToGlobal(p), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, tree->viewport()->mapToGlobal(p), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        // Both halves of the click are sent, so the test does not depend on which of them opens
        // the menu.
        QCoreApplication::sendEvent(tree->viewport(), &release);
        if (commands.isEmpty()) {
            QCOMPARE(script.count(PModalDialogs::Menu), 0);
            return;
        }
        QCOMPARE(script.count(PModalDialogs::Menu), 1);
        QCOMPARE(script.asked.last().choices, commands);
    }

    void headerTime_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("time");
        QTest::addColumn<QString>("label");
        QTest::newRow("start") << 0 << 0.0f << "00:00:000";
        // The label reads minutes, seconds and milliseconds: 75.5 s is 1 minute, 15 seconds and
        // 500 milliseconds.
        QTest::newRow("75.5 s") << 0 << 75.5f << "01:15:500";
        // At the 25 fps set in init(), 1.2 s is frame 30.
        QTest::newRow("frames") << 1 << 1.2f << "Frame 30";
    }

    void headerTime()
    {
        QFETCH(int, unit);
        QFETCH(float, time);
        QFETCH(QString, label);
        // Makes the timeline long enough for 75.5 s to lie within it.
        f.animation("Door")->setAnimationDuration(100);
        t()->unit = unit;
        t()->setCurrentTime(time);
        // Put back before the check, because a failing QCOMPARE leaves the function at once and
        // the next test would start in frames. The header keeps the text it got from
        // setCurrentTime().
        t()->unit = 0;
        QCOMPARE(tree->headerItem()->text(0), label);
    }

    // The moved row takes the number next to the drop row's, and the rows beyond it are numbered
    // on from there. In the upper half, Front gets 10 + 1 = 11, Lid moves from 11 to 12 and Door
    // from 20 to 13. The drop row keeps its number.
    void dropRenumbersNeighbours_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QList<int>>("numbers"); // Door, Lid, Left, Front afterwards
        // Before: Door 20, Lid 11, Left 10 (the drop row), Front 5.
        QTest::newRow("upper half") << "Front" << true << QList<int>{13, 12, 10, 11};
        // Door lands below Left and takes 10 - 1 = 9. Front follows it with 8, although its old 5
        // would not have clashed. Lid and Left are above the gap and keep 11 and 10.
        QTest::newRow("lower half") << "Door" << false << QList<int>{9, 11, 10, 8};
    }

    void dropRenumbersNeighbours()
    {
        QFETCH(QString, moved);
        QFETCH(bool, upper);
        QFETCH(QList<int>, numbers);
        const char *owners[] = {"Door", "Lid", "Left", "Front"};
        const int before[] = {20, 11, 10, 5};
        for (int k = 0; k < 4; ++k) {
            setOrder(f.bar(owners[k]), before[k]);
            tree->onTimelineChanged(f.bar(owners[k]));
        }
        // Also shows that the order comes from the records alone, since no row survives the reset.
        QVERIFY(f.reset()); // rows made again from the numbers in the records
        layOut();
        // The drop point is taken from Left's row, so the rows must have reached their places
        // before it is worked out.
        QTRY_COMPARE_WITH_TIMEOUT(shownOrder(), (QStringList{f.bar("Door")->name(), f.bar("Lid")->name(),
                                                             f.bar("Left")->name(), f.bar("Front")->name()}),
                                  kWait);
        select({f.bar(moved.toUtf8().constData())});
        // 3 pixels down is in the upper half of the row and 17 is in the lower half.
        QVERIFY(dropAt(inRow(row("Left"), upper ? 3 : 17)));
        for (int k = 0; k < 4; ++k)
            QCOMPARE(orderOf(f.bar(owners[k])), numbers.at(k));
        // The moved row lands exactly beside the drop row.
        QStringList expected;
        // The expected order is derived from the expected numbers, highest first. The numbers of a
        // row are all different, so each one finds exactly one bar.
        QList<int> sorted = numbers;
        std::sort(sorted.begin(), sorted.end(), std::greater<int>());
        for (int n : sorted)
            for (int k = 0; k < 4; ++k)
                if (numbers.at(k) == n)
                    expected << f.bar(owners[k])->name();
        QTRY_COMPARE_WITH_TIMEOUT(shownOrder(), expected, kWait);
    }

    void renumberingStaysPositive()
    {
        setOrder(f.bar("Door"), 2);
        setOrder(f.bar("Lid"), 1);
        setOrder(f.bar("Left"), 50);
        setOrder(f.bar("Front"), 40);
        QVERIFY(f.reset());
        layOut();
        // Lid has the lowest number and has to be the last of the four rows before its position is
        // used for the drop.
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(3), row("Lid"), kWait);
        // Below the lowest row: the moved one would get 0.
        select({f.bar("Left")});
        QVERIFY(dropAt(inRow(row("Lid"), 17)));
        // Lid has 1, so Left cannot simply take the number below it. The test leaves open which
        // numbers come out and asks only that they are positive and keep the order. A missing bar
        // would give -1 and fail too.
        for (const char *owner : {"Door", "Lid", "Left", "Front"})
            QVERIFY2(orderOf(f.bar(owner)) >= 1, owner);
        QTRY_COMPARE_WITH_TIMEOUT(shownOrder(), (QStringList{f.bar("Front")->name(), f.bar("Door")->name(),
                                                             f.bar("Lid")->name(), f.bar("Left")->name()}),
                                  kWait);
    }

    void dropIntoAndBesideFolders_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("indicator");
        // An animation goes into the folder wherever it is dropped on the row, even near the upper
        // edge. For a folder, only the middle of the row means "into"; the edges mean "beside".
        QTest::newRow("animation, top of the row") << "animation" << 2 << "Doors" << true;
        QTest::newRow("folder, middle") << "folder" << 10 << "Doors" << false;
        QTest::newRow("folder, upper edge") << "folder" << 4 << "" << true;
        QTest::newRow("folder, lower edge") << "folder" << 16 << "" << true;
    }

    void dropIntoAndBesideFolders()
    {
        QFETCH(QString, dragged);
        QFETCH(int, y);
        QFETCH(QString, parent);
        QFETCH(bool, indicator);
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        select({f.bar("Lid")});
        PFolderTimeline *hinges = addFolder(QStringLiteral("Hinges"));
        layOut();
        // The cast gives both branches the same type, which the conditional operator needs for a
        // folder and a bar.
        PTimeline *item = dragged == "folder" ? static_cast<PTimeline *>(hinges) : f.bar("Front");
        select({item});
        QTreeWidgetItem *target = tree->rowOf(doors);
        const QPoint p = inRow(target, y);
        QMimeData data;
        QDragMoveEvent move(p, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        tree->dragMoveEvent(&move);
        QVERIFY(move.isAccepted());
        // The line is not drawn for a folder dropped into another, where there is no place between
        // rows to point at.
        QCOMPARE(tree->dropIndicatorShown(), indicator);
        // QRect::bottom() is the last pixel inside the row, so the line below the row is at
        // bottom() + 1.
        if (indicator)
            QCOMPARE(tree->dropIndicatorPosition(),
                     QPoint(20, y < 10 ? tree->visualItemRect(target).top() : tree->visualItemRect(target).bottom() + 1));
        // Sends a move of its own before the drop, at the same point, so the outcome matches the
        // move checked above.
        QVERIFY(dropAt(p));
        QCOMPARE(item->parent(), parent.isEmpty() ? t()->root : tree->folder(parent));
        QVERIFY(!tree->dropIndicatorShown());
        if (dragged == "folder" && parent.isEmpty()) {
            // Folders are ordered by id as animations are by number. Dropped above Doors, Hinges
            // takes the id one higher; dropped below, the id one lower.
            QCOMPARE(hinges->id(), doors->id() + (y < 10 ? 1 : -1));
        }
        if (dragged == "folder" && !parent.isEmpty()) {
            // Moving a folder into another changes its path, so the entry of the animation inside
            // it has to follow, while the id stays its own.
            QCOMPARE(tree->folder(QStringLiteral("Doors/Hinges")), hinges);
            QCOMPARE(textOf(f.animation("Lid")), QStringLiteral("Doors/Hinges|%1").arg(hinges->id()));
        }
    }

    void refusedDrops_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::newRow("folder onto its sub-folder") << "folder";
        // Folders and animations cannot be dragged together, because a drop means different things
        // for each.
        QTest::newRow("folders and animations") << "mixed";
    }

    void refusedDrops()
    {
        QFETCH(QString, selection);
        select({f.bar("Door")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        select({doors});
        script.texts = {QStringLiteral("Left")};
        tree->addSubFolder();
        PFolderTimeline *left = tree->folder(QStringLiteral("Doors/Left"));
        layOut();
        select(selection == "folder" ? QList<PTimeline *>{doors} : QList<PTimeline *>{doors, f.bar("Lid")});
        // Starts as true, so the check below fails if the handler does not refuse the move.
        bool accepted = true;
        QVERIFY(!dropAt(inRow(tree->rowOf(left), 10), &accepted));
        QVERIFY(!accepted);
        QVERIFY(!tree->dropIndicatorShown());
        // Nothing may have moved, neither the dragged items nor the folder they were dropped on.
        QCOMPARE(doors->parent(), t()->root);
        QCOMPARE(left->parent(), doors);
        QCOMPARE(f.bar("Lid")->parent(), t()->root);
    }

    void onePixelStartsADrag()
    {
        layOut();
        QTreeWidgetItem *r = row("Door");
        const QPoint p = inRow(r, 10);
        QMouseEvent press(QEvent::MouseButtonPress, p, tree->viewport()->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &press);
        // The press alone selects the bar, so the drag that follows has something to carry.
        QCOMPARE(t()->selection, QList<PTimeline *>{f.bar("Door")});
        // Where the platform runs the drag in a loop of its own, end it from inside.
        bool during = false;
        QTimer::singleShot(0, tree, [&] {
            if (tree->findChild<QDrag *>()) {
                during = true;
                QDrag::cancel();
            }
        });
        // One pixel is far below the distance Qt normally waits for before it starts a drag.
        const QPoint q = p + QPoint(1, 0);
        QMouseEvent move(QEvent::MouseMove, q, tree->viewport()->mapToGlobal(q), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        // Either the timer found the drag while it was running in its own loop, or the call
        // returned at once and the drag object is still a child of the tree.
        QVERIFY(during || tree->findChild<QDrag *>());
        // Ends the press, so the view is not left waiting for a button that is never let go.
        QMouseEvent release(QEvent::MouseButtonRelease, q, tree->viewport()->mapToGlobal(q), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &release);
    }

    void foldersAndNumbersSurviveSaveAndReload()
    {
        select({f.bar("Door"), f.bar("Left")});
        PFolderTimeline *doors = addFolder(QStringLiteral("Doors"));
        select({doors});
        script.texts = {QStringLiteral("Inner")};
        tree->addSubFolder();
        PFolderTimeline *inner = tree->folder(QStringLiteral("Doors/Inner"));
        inner->adopt(f.bar("Lid"));
        // Numbers and ids are copied out now, because the bars and folders they come from do not
        // outlive the stop below.
        const int doorNumber = orderOf(f.bar("Door"));
        const int lidNumber = orderOf(f.bar("Lid"));
        const int doorsId = doors->id();
        const int innerId = inner->id();

        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.bip");
        f.api->save_scene(QFile::encodeName(saved).constData());
        f.dispatch();
        // The file is not certain to be there when save_scene() returns, so the test waits until
        // it has some content.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saved).size() > 0, kWait);

        f.stop();
        // start() takes a path relative to the scene model test data, so the path of the temporary
        // file is expressed from there.
        const QByteArray relative =
            QFile::encodeName(QDir(QStringLiteral(PRISMEL_TEST_DATA "/scenemodel")).relativeFilePath(saved));
        // The fixture's own start(), which takes no path, hides the one of its base class, so the
        // base has to be named to load another file.
        QVERIFY(f.SceneFixture::start(relative.constData()));
        QVERIFY(f.bar("Door") && f.bar("Lid") && f.bar("Left"));
        // The tree was not made anew: it has to rebuild its folders from the entries in the loaded
        // file.
        PFolderTimeline *doorsAgain = tree->folder(QStringLiteral("Doors"));
        PFolderTimeline *innerAgain = tree->folder(QStringLiteral("Doors/Inner"));
        QVERIFY(doorsAgain && innerAgain);
        QCOMPARE(doorsAgain->id(), doorsId);
        QCOMPARE(innerAgain->id(), innerId);
        QCOMPARE(innerAgain->parent(), doorsAgain);
        QCOMPARE(f.bar("Door")->parent(), doorsAgain);
        QCOMPARE(f.bar("Left")->parent(), doorsAgain);
        QCOMPARE(f.bar("Lid")->parent(), innerAgain);
        // The bars keep the saved numbers. Fresh ones would come from a counter that has moved on
        // since, and the order of the rows would be lost.
        QCOMPARE(orderOf(f.bar("Door")), doorNumber);
        QCOMPARE(orderOf(f.bar("Lid")), lidNumber);
        // The linked copy was saved with the same entry.
        QCOMPARE(textOf(f.animation("Right")), textOf(f.animation("Left")));

        // Back to the fixture's own scene for whatever runs next.
        f.stop();
        QVERIFY(f.start());
    }
};

QTEST_MAIN(TestTimelineTree)
#include "test_timeline_tree.moc"

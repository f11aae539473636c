// The undo stack: which pushes merge, the cap, groups, and the scratch element that a
// refused push hands out.
#include "PNode.h"
#include "PUndo.h"
#include "engine/orvRT_param_tree.h"
#include "../common/engine_message_log.h"

#include <QtTest>

namespace {
// Nodes outside any scene model: undoing their edits touches only the nodes themselves.
PNode nodes[2];
// Fixed addresses let data rows hold the nodes as plain pointers and let results be compared by
// identity.
PNode *const nodeA = &nodes[0];
PNode *const nodeB = &nodes[1];
} // namespace
// QTest data columns store their values in a QVariant, so the pointer type is declared as a
// metatype for addColumn and QFETCH.
Q_DECLARE_METATYPE(PNode *)

class TestUndo : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test fills a table from the slot with the _data suffix, then runs the slot without it
    // once per row. The slots with no such partner run once.
    void merging_data();
    void merging();
    void emptyUndoLeavesStackUsable();
    void groupsUndoTogether();
    void capDropsOldest();
    void namesOfTypes();
    void nodeEditsMerge_data();
    void nodeEditsMerge();
    void translationsOfTwoNodesUndoApart();
    void groupedDeletesUndoInOneStep();
    void nestedGroupsShareAnId();
    void frozenGroupKeepsItsId();
    void scratchReleasesWhatCallersLeaveInIt();
    void unknownTypesOnlyWarn_data();
    void unknownTypesOnlyWarn();
};

// Each row describes two consecutive pushes and the stack size expected after them: 1 when the
// second merges into the first, 2 when both are recorded.
void TestUndo::merging_data()
{
    QTest::addColumn<int>("firstType");
    QTest::addColumn<int>("firstMask");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<int>("secondMask");
    QTest::addColumn<int>("size");
    QTest::newRow("settings, same mask") << 2 << 0x200 << 2 << 0x200 << 1;
    // The type alone does not decide a merge for settings: 0x200 followed by 0x2000 gives two
    // elements, while the row above repeats 0x200 and gives one.
    QTest::newRow("settings, other mask") << 2 << 0x200 << 2 << 0x2000 << 2;
    QTest::newRow("environment never") << 3 << -1 << 3 << -1 << 2;
    QTest::newRow("backplate never") << 4 << -1 << 4 << -1 << 2;
    QTest::newRow("rotation") << 21 << -1 << 21 << -1 << 1;
    QTest::newRow("rotation after settings") << 2 << 0x80 << 21 << -1 << 2;
}

// Marks the elements from the two pushes with different rotations, so the value found on top tells
// which push was recorded.
void TestUndo::merging()
{
    QFETCH(int, firstType);
    QFETCH(int, firstMask);
    QFETCH(int, secondType);
    QFETCH(int, secondMask);
    QFETCH(int, size);
    PUndo undo(nullptr);
    undo.push(firstType, firstMask, nullptr)->rotation = 1.0f;
    // Even when this push merges, the returned pointer can be written to; it then refers to the
    // scratch element and not to one on the stack.
    PUndo_elem *second = undo.push(secondType, secondMask, nullptr);
    second->rotation = 2.0f;
    // A merged push must leave the recorded element alone.
    second->path = qstrdup("scratch");
    QCOMPARE(undo.size(), size);
    if (size == 1)
        QCOMPARE(undo.top()->rotation, 1.0f);
    // After a merge the first type is still on top. In the last row, type 2 followed by type 21
    // leaves two elements with 21 on top.
    QCOMPARE(undo.topType(), size == 1 ? firstType : secondType);
}

void TestUndo::emptyUndoLeavesStackUsable()
{
    PUndo undo(nullptr);
    QCOMPARE(undo.topType(), 0);
    QVERIFY(undo.topText().isEmpty());
    // Undoing with nothing recorded must change nothing, so the push that follows has to bring the
    // size to exactly 1.
    undo.undo();
    undo.push(2, 0x2, nullptr);
    QCOMPARE(undo.size(), 1);
    QCOMPARE(undo.topText(), QStringLiteral("Settings change"));
}

void TestUndo::groupsUndoTogether()
{
    PUndo undo(nullptr);
    undo.push(3, -1, nullptr); // outside any group
    undo.beginGroup();
    undo.beginGroup();
    undo.push(3, -1, nullptr);
    // endGroup returns the depth still open. Here it falls from 2 to 1, so the next push still
    // belongs to the same group.
    QCOMPARE(undo.endGroup(), 1);
    undo.push(4, -1, nullptr);
    QCOMPARE(undo.endGroup(), 0);
    QCOMPARE(undo.size(), 3);
    // One undo takes both grouped elements, from 3 down to 1; the element pushed before the group
    // needs an undo of its own.
    undo.undo();
    QCOMPARE(undo.size(), 1);
    undo.undo();
    QCOMPARE(undo.size(), 0);
}

void TestUndo::capDropsOldest()
{
    PUndo undo(nullptr);
    undo.push(3, -1, nullptr)->path = qstrdup("oldest");
    // Type 4 does not merge with itself, so each pass adds an element: the first push plus
    // maxElements more gives maxElements + 1.
    for (int i = 0; i < PUndo::maxElements; ++i)
        undo.push(4, -1, nullptr)->path = qstrdup("x");
    QCOMPARE(undo.size(), PUndo::maxElements + 1);
    // The stack is already full, so this push must displace an element: the size stays the same
    // while the new type appears on top.
    undo.push(21, -1, nullptr);
    QCOMPARE(undo.size(), PUndo::maxElements + 1);
    QCOMPARE(undo.topType(), 21);
    undo.clear();
    QCOMPARE(undo.size(), 0);
}

void TestUndo::namesOfTypes()
{
    QCOMPARE(PUndo::typeName(21), QStringLiteral("Environment transformation"));
    QCOMPARE(PUndo::typeName(0), QStringLiteral("Unknown"));
    QCOMPARE(PUndo::typeName(33), QStringLiteral("Unknown"));
}

// The first push is for nodeA in each row; the column "second" gives the node of the second push.
void TestUndo::nodeEditsMerge_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<PNode *>("second");
    QTest::addColumn<int>("size");
    QTest::newRow("rename A twice") << int(PUndo::Rename) << nodeA << 1;
    QTest::newRow("rename A then B") << int(PUndo::Rename) << nodeB << 2;
    QTest::newRow("rotate A twice") << int(PUndo::Rotate) << nodeA << 1;
    QTest::newRow("rotate A then B") << int(PUndo::Rotate) << nodeB << 2;
    QTest::newRow("translate A then B") << int(PUndo::Translate) << nodeB << 2;
    QTest::newRow("scale A then B") << int(PUndo::Scale) << nodeB << 2;
    // Deletes stay separate even for the same node, unlike renames and rotations.
    QTest::newRow("delete A twice") << int(PUndo::NodeDelete) << nodeA << 2;
    // The second push names nodeB and still merges, so for this type and the next two a different
    // node does not keep the edits apart.
    QTest::newRow("camera twice") << int(PUndo::CameraChange) << nodeB << 1;
    QTest::newRow("depth of field twice") << int(PUndo::DepthOfField) << nodeB << 1;
    QTest::newRow("resolution twice") << int(PUndo::ResolutionChange) << nodeB << 1;
    QTest::newRow("reorganize twice") << int(PUndo::ReorganizeTree) << nodeA << 2;
}

void TestUndo::nodeEditsMerge()
{
    QFETCH(int, type);
    QFETCH(PNode *, second);
    QFETCH(int, size);
    PUndo undo(nullptr);
    undo.push(type, -1, nodeA)->name = qstrdup("first");
    undo.push(type, -1, second)->name = qstrdup("second");
    QCOMPARE(undo.size(), size);
    // The name shows which push was recorded: after a merge the top still reads "first", because
    // "second" went into the scratch element.
    QCOMPARE(QByteArray(undo.top()->name), size == 1 ? QByteArray("first") : QByteArray("second"));
}

void TestUndo::translationsOfTwoNodesUndoApart()
{
    PUndo undo(nullptr);
    PUndo_elem *a = undo.push(PUndo::Translate, -1, nodeA);
    a->node = nodeA;
    a->translate[0] = 1.0;
    PUndo_elem *b = undo.push(PUndo::Translate, -1, nodeB);
    b->node = nodeB;
    b->translate[0] = 2.0;
    QCOMPARE(undo.size(), 2);
    QCOMPARE(undo.top()->node, nodeB);
    QCOMPARE(undo.top()->translate[0], 2.0);
    // Only the edit of nodeB is undone; the element below must keep both its node and its
    // translation of 1.0.
    undo.undo();
    QCOMPARE(undo.size(), 1);
    QCOMPARE(undo.top()->node, nodeA);
    QCOMPARE(undo.top()->translate[0], 1.0);
}

void TestUndo::groupedDeletesUndoInOneStep()
{
    PUndo undo(nullptr);
    undo.push(PUndo::NodeHide, -1, nullptr); // an ungrouped edit below the group
    undo.beginGroup();
    for (int i = 0; i < 3; ++i)
        undo.push(PUndo::NodeDelete, -1, nullptr);
    undo.endGroup();
    QCOMPARE(undo.size(), 4);
    // Each ignoreMessage call accounts for one warning and must come before it is emitted. Three
    // deletes are undone, hence three calls; an expected warning that never arrives fails the
    // test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Node delete"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Node delete"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Node delete"));
    undo.undo();
    QCOMPARE(undo.size(), 1);
    QCOMPARE(undo.topType(), int(PUndo::NodeHide));
    // The lock must be released once the whole group has been undone.
    QVERIFY(!undo.isLocked());
}

void TestUndo::nestedGroupsShareAnId()
{
    PUndo undo(nullptr);
    QCOMPARE(undo.beginGroup(), 1);
    const int outer = undo.groupId();
    undo.push(PUndo::NodeDelete, -1, nullptr);
    QCOMPARE(undo.beginGroup(), 2);
    undo.push(PUndo::NodeHide, -1, nullptr);
    QCOMPARE(undo.endGroup(), 1);
    undo.push(PUndo::NodeShow, -1, nullptr);
    QCOMPARE(undo.endGroup(), 0);
    // Only the outermost endGroup resets the id to -1, which also marks elements pushed outside a
    // group.
    QCOMPARE(undo.groupId(), -1);
    QVERIFY(outer > 0);
    undo.beginGroup();
    const int next = undo.groupId();
    undo.push(PUndo::NodeDelete, -1, nullptr);
    undo.endGroup();
    // A group opened later needs a fresh id, or its elements could not be told from those of the
    // earlier group.
    QVERIFY(next != outer);
    undo.push(PUndo::NodeDelete, -1, nullptr);
    QCOMPARE(undo.top()->group, -1);
}

void TestUndo::frozenGroupKeepsItsId()
{
    PUndo undo(nullptr);
    undo.beginGroup();
    const int id = undo.groupId();
    undo.groupFreeze = true;
    // While frozen, begin and end only count.
    QCOMPARE(undo.endGroup(), 0);
    QCOMPARE(undo.groupId(), id);
    QCOMPARE(undo.beginGroup(), 1);
    QCOMPARE(undo.groupId(), id);
    // Unfreezing before the last endGroup lets the depth reaching 0 close the group again, so the
    // id becomes -1.
    undo.groupFreeze = false;
    QCOMPARE(undo.endGroup(), 0);
    QCOMPARE(undo.groupId(), -1);
}

void TestUndo::scratchReleasesWhatCallersLeaveInIt()
{
    // Run under the sanitizer preset, a leak here is a failure.
    PUndo undo(nullptr);
    undo.push(PUndo::Rename, -1, nodeA)->name = qstrdup("kept");
    // Same type and node as the recorded rename, so this push merges and the three allocations
    // below land in the scratch element.
    PUndo_elem *merged = undo.push(PUndo::Rename, -1, nodeA);
    merged->name = qstrdup("merged");
    merged->material = new orvRT_param_tree;
    merged->snapshot = new orvRT_param_list;
    QCOMPARE(undo.size(), 1);
    QCOMPARE(QByteArray(undo.top()->name), QByteArray("kept"));
    PUndo_elem *next = undo.push(PUndo::Rename, -1, nodeA);
    // The next refused push must hand out an emptied scratch element, with nothing left from the
    // previous caller.
    QVERIFY(!next->name && !next->material && !next->snapshot);
    next->name = qstrdup("left in the scratch element at the end");
    // These two types differ from the rename and from each other, so both are recorded: 1 + 2 = 3
    // elements, whose material and snapshot the stack has to release.
    undo.push(PUndo::MaterialChange, -1, nullptr)->material = new orvRT_param_tree;
    undo.push(PUndo::AnimationParameters, -1, nullptr)->snapshot = new orvRT_param_list;
    QCOMPARE(undo.size(), 3);
    undo.clear();
    QCOMPARE(undo.size(), 0);
}

void TestUndo::unknownTypesOnlyWarn_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("reserved 11") << 11;
    QTest::newRow("reserved 13") << 13;
    QTest::newRow("zero") << 0;
    QTest::newRow("33") << 33;
    QTest::newRow("negative") << -4;
}

void TestUndo::unknownTypesOnlyWarn()
{
    QFETCH(int, type);
    EngineMessageLog log;
    // The engine is given a pointer to a local object, so it is detached again below while the log
    // still exists.
    orv_register_messages_class(&log);
    PUndo undo(nullptr);
    undo.push(type, -1, nullptr);
    QCOMPARE(undo.size(), 1);
    undo.undo();
    orv_register_messages_class(nullptr);
    // An unknown type is still recorded and removed like others; its undo adds one message and
    // leaves the stack unlocked.
    QCOMPARE(undo.size(), 0);
    QVERIFY(!undo.isLocked());
    QCOMPARE(log.count("Unknown undo type?\n"), 1);
}

// Generates main(), which creates the application object and runs the slots. The .moc include is
// needed because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestUndo)
#include "test_undo.moc"

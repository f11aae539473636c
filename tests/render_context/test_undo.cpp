// The undo stack: which pushes merge, the cap, groups, and the scratch element that a
// refused push hands out.
#include "PUndo.h"

#include <QtTest>

class TestUndo : public QObject
{
    Q_OBJECT
private slots:
    void merging_data();
    void merging();
    void emptyUndoLeavesStackUsable();
    void groupsUndoTogether();
    void capDropsOldest();
    void namesOfTypes();
};

void TestUndo::merging_data()
{
    QTest::addColumn<int>("firstType");
    QTest::addColumn<int>("firstMask");
    QTest::addColumn<int>("secondType");
    QTest::addColumn<int>("secondMask");
    QTest::addColumn<int>("size");
    QTest::newRow("settings, same mask") << 2 << 0x200 << 2 << 0x200 << 1;
    QTest::newRow("settings, other mask") << 2 << 0x200 << 2 << 0x2000 << 2;
    QTest::newRow("environment never") << 3 << -1 << 3 << -1 << 2;
    QTest::newRow("backplate never") << 4 << -1 << 4 << -1 << 2;
    QTest::newRow("rotation") << 21 << -1 << 21 << -1 << 1;
    QTest::newRow("rotation after settings") << 2 << 0x80 << 21 << -1 << 2;
}

void TestUndo::merging()
{
    QFETCH(int, firstType);
    QFETCH(int, firstMask);
    QFETCH(int, secondType);
    QFETCH(int, secondMask);
    QFETCH(int, size);
    PUndo undo(nullptr);
    undo.push(firstType, firstMask, nullptr)->rotation = 1.0f;
    PUndo_elem *second = undo.push(secondType, secondMask, nullptr);
    second->rotation = 2.0f;
    // A merged push must leave the recorded element alone.
    second->path = qstrdup("scratch");
    QCOMPARE(undo.size(), size);
    if (size == 1)
        QCOMPARE(undo.top()->rotation, 1.0f);
    QCOMPARE(undo.topType(), size == 1 ? firstType : secondType);
}

void TestUndo::emptyUndoLeavesStackUsable()
{
    PUndo undo(nullptr);
    QCOMPARE(undo.topType(), 0);
    QVERIFY(undo.topText().isEmpty());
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
    QCOMPARE(undo.endGroup(), 1);
    undo.push(4, -1, nullptr);
    QCOMPARE(undo.endGroup(), 0);
    QCOMPARE(undo.size(), 3);
    undo.undo();
    QCOMPARE(undo.size(), 1);
    undo.undo();
    QCOMPARE(undo.size(), 0);
}

void TestUndo::capDropsOldest()
{
    PUndo undo(nullptr);
    undo.push(3, -1, nullptr)->path = qstrdup("oldest");
    for (int i = 0; i < PUndo::maxElements; ++i)
        undo.push(4, -1, nullptr)->path = qstrdup("x");
    QCOMPARE(undo.size(), PUndo::maxElements + 1);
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

QTEST_MAIN(TestUndo)
#include "test_undo.moc"

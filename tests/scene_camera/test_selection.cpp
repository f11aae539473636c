// The selection: order, duplicates, the last entry filling a removed place, and which
// changes are announced.
#include "PSelection.h"

#include "PNode.h"

#include <QtTest>

#include <utility>

namespace {
// Plain nodes outside any scene model: the selection keeps them and marks their flag.
PNode nodes[4];
PNode *node(int i)
{
    return &nodes[i];
}

// Both lambdas capture this, so a Recorder must stay where it was built while the selection can
// still emit. Tests create it at the point from which signals count: whatever the selection did
// before that is not in selected or clears.
struct Recorder
{
    QList<std::pair<PNode *, bool>> selected;
    int clears = 0;
    explicit Recorder(PSelection &s)
    {
        QObject::connect(&s, &PSelection::nodeSelected, [this](PNode *n, bool on) { selected.append({n, on}); });
        QObject::connect(&s, &PSelection::nodesClear, [this] { ++clears; });
    }
};
} // namespace

class TestSelection : public QObject
{
    Q_OBJECT
private slots:
    void selectTwiceAddsOnce();
    void toggleMovesLastIntoThePlace();
    void toggleAddsWhatIsNotSelected();
    void clearAnnounces_data();
    void clearAnnounces();
    void assignIsSilent();
    void nullNodesIgnored();
};

void TestSelection::selectTwiceAddsOnce()
{
    PSelection s(nullptr);
    Recorder r(s);
    QVERIFY(!s.hasSelection());
    s.select(node(0), true);
    QVERIFY(s.hasSelection());
    s.select(node(0), true);
    QCOMPARE(s.selected(), QList<PNode *>{node(0)});
    QCOMPARE(r.selected.size(), 1);
    QCOMPARE(r.selected[0], std::make_pair(node(0), true));
    // The second argument governs only the signal. With false, node 1 still joins the list while
    // the recorder stays at one entry.
    s.select(node(1), false);
    QCOMPARE(r.selected.size(), 1);
    QCOMPARE(s.selected(), (QList<PNode *>{node(0), node(1)}));
}

void TestSelection::toggleMovesLastIntoThePlace()
{
    PSelection s(nullptr);
    for (int i = 0; i < 3; ++i)
        s.select(node(i), false);
    Recorder r(s);
    // From [0, 1, 2], removing node 0 lets the last entry, node 2, drop into index 0, which gives
    // [2, 1]. Code that walks the list cannot rely on selection order after a toggle.
    s.toggle(node(0), true);
    QCOMPARE(s.selected(), (QList<PNode *>{node(2), node(1)}));
    QCOMPARE(r.selected.size(), 1);
    QCOMPARE(r.selected[0], std::make_pair(node(0), false));
    // Each node's own flag follows the list.
    QVERIFY(!node(0)->selected && node(1)->selected && node(2)->selected);
    s.toggle(node(1), true); // the last one: nothing to move
    QCOMPARE(s.selected(), QList<PNode *>{node(2)});
    s.clear(false);
    QVERIFY(!node(1)->selected && !node(2)->selected);
}

void TestSelection::toggleAddsWhatIsNotSelected()
{
    PSelection s(nullptr);
    Recorder r(s);
    s.toggle(node(3), true);
    QCOMPARE(s.selected(), QList<PNode *>{node(3)});
    QCOMPARE(r.selected[0], std::make_pair(node(3), true));
    // Toggling a selected node with false removes it without a signal, so the single entry is the
    // earlier addition.
    s.toggle(node(3), false);
    QVERIFY(!s.hasSelection());
    QCOMPARE(r.selected.size(), 1);
}

void TestSelection::clearAnnounces_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("notify");
    QTest::newRow("empty, notified") << 0 << true;
    QTest::newRow("empty, quiet") << 0 << false;
    QTest::newRow("two, notified") << 2 << true;
    QTest::newRow("two, quiet") << 2 << false;
}

void TestSelection::clearAnnounces()
{
    QFETCH(int, count);
    QFETCH(bool, notify);
    PSelection s(nullptr);
    for (int i = 0; i < count; ++i)
        s.select(node(i), false);
    Recorder r(s);
    s.clear(notify);
    QVERIFY(!s.hasSelection());
    QCOMPARE(r.clears, notify ? 1 : 0);
    // A notified clear of two nodes gives two nodeSelected signals with false and one nodesClear.
    // On an empty selection nodesClear still comes once, with no per-node signal.
    QCOMPARE(r.selected.size(), notify ? count : 0);
    for (int i = 0; i < r.selected.size(); ++i)
        QCOMPARE(r.selected[i], std::make_pair(node(i), false)); // in list order
}

void TestSelection::assignIsSilent()
{
    PSelection s(nullptr);
    s.select(node(0), false);
    s.select(node(1), false);
    Recorder r(s);
    // assign replaces the whole list: nodes 0 and 1 drop out and node 3 goes in, and neither
    // signal reports it.
    s.assign({node(3)});
    QCOMPARE(s.selected(), QList<PNode *>{node(3)});
    QVERIFY(r.selected.isEmpty());
    QCOMPARE(r.clears, 0);
    QVERIFY(s.hasSelection());
}

void TestSelection::nullNodesIgnored()
{
    PSelection s(nullptr);
    Recorder r(s);
    // Both calls ask for a signal, so the empty recorder shows that a null node is dropped before
    // anything is announced.
    s.select(nullptr, true);
    s.toggle(nullptr, true);
    QVERIFY(!s.hasSelection());
    QVERIFY(r.selected.isEmpty());
}

QTEST_MAIN(TestSelection)
#include "test_selection.moc"

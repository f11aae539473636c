// Material-mapping lists: replacements recorded as pairs, chains collapsed, undone
// replacements removed, names compared byte for byte.
#include <QtTest>

#include "engine/orvRT_mapping_list.h"

#include <set>
#include <utility>

using Pairs = std::set<std::pair<QByteArray, QByteArray>>;
// Needed to pass the set through a test data column. The macro specialises a template of Qt, so it
// has to stand at global scope, and the alias with it.
Q_DECLARE_METATYPE(Pairs)

namespace {
// A set ignores the order of the pairs, which removals change. It also hides duplicates, so
// chains() compares the count as well.
Pairs pairs_of(const orvRT_mapping_lists& m)
{
    Pairs p;
    for (int i = 0; i < m.sources.count; ++i) p.emplace(m.sources.names[i], m.targets.names[i]);
    return p;
}
}  // namespace

// Each case has its own lists. Sources and targets are parallel: entry i of one belongs to entry i
// of the other.
class TestMappingList : public QObject {
    Q_OBJECT
private slots:
    // Each row: assignments "source>target" in order, then the pairs left.
    void chains_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<Pairs>("expected");
        QTest::newRow("one replacement") << QStringList{"M1>M2"} << Pairs{{"M1", "M2"}};
        QTest::newRow("undone") << QStringList{"M1>M2", "M2>M1"} << Pairs{};
        QTest::newRow("chain collapses") << QStringList{"M1>M2", "M2>M3"} << Pairs{{"M1", "M3"}};
        QTest::newRow("same twice") << QStringList{"M1>M2", "M1>M2"} << Pairs{{"M1", "M2"}};
        QTest::newRow("same twice, apart") << QStringList{"M1>M2", "M4>M5", "M1>M2"}
                                           << Pairs{{"M1", "M2"}, {"M4", "M5"}};
        // Only the first pair that ends in M2 is redirected by M2>M3, so M1 moves on to M3 while
        // M4 stays at M2.
        QTest::newRow("only first retargeted") << QStringList{"M1>M2", "M4>M2", "M2>M3"}
                                               << Pairs{{"M1", "M3"}, {"M4", "M2"}};
        QTest::newRow("case differs") << QStringList{"M1>M2", "m2>M1"} << Pairs{{"M1", "M2"}, {"m2", "M1"}};
        QTest::newRow("case differs in chain") << QStringList{"M1>M2", "m2>M3"} << Pairs{{"M1", "M2"}, {"m2", "M3"}};
        // The pair starting at A goes to B, then C, then D. The last step would make it A>A, so it
        // is removed.
        QTest::newRow("long chain back to start") << QStringList{"A>B", "B>C", "C>D", "D>A"} << Pairs{};
        QTest::newRow("undo after removal re-adds") << QStringList{"M1>M2", "M2>M1", "M1>M2"} << Pairs{{"M1", "M2"}};
        // Two chains collapsing onto one pair keep it once.
        QTest::newRow("collapsed duplicate") << QStringList{"M1>M2", "M1>M3", "M2>M3"} << Pairs{{"M1", "M3"}};
    }
    void chains()
    {
        QFETCH(QStringList, assignments);
        QFETCH(Pairs, expected);
        orvRT_mapping_lists m;
        m.create_mapping_lists();
        for (const QString& a : assignments) {
            QStringList st = a.split('>');
            // True is also expected when the call records no new pair, as for a repeat or an undo.
            QVERIFY(m.add_mapping(st[0].toUtf8().constData(), st[1].toUtf8().constData()));
        }
        QCOMPARE(m.sources.count, m.targets.count);
        QCOMPARE(pairs_of(m), expected);
        QCOMPARE(m.count(), int(expected.size()));
    }

    // Removing a pair moves the last one into its place; the others stay paired.
    void removal_keeps_pairs_together()
    {
        orvRT_mapping_lists m;
        m.create_mapping_lists();
        for (int i = 0; i < 20; ++i)
            m.add_mapping(QByteArray("S" + QByteArray::number(i)).constData(), QByteArray("T" + QByteArray::number(i)).constData());
        // Turns S3>T3 into S3>S3, which is dropped, and the next line does the same for number 0.
        // Of 20 pairs 18 remain.
        m.add_mapping("T3", "S3");
        m.add_mapping("T0", "S0");
        QCOMPARE(m.count(), 18);
        // Partners carry the same number, so with the first letter cut off both names must be
        // equal. A removal that moved only one of the lists would show here.
        for (int i = 0; i < m.count(); ++i)
            QCOMPARE(QByteArray(m.targets.names[i]).mid(1), QByteArray(m.sources.names[i]).mid(1));
        Pairs p = pairs_of(m);
        QVERIFY(!p.count({"S3", "T3"}) && !p.count({"S0", "T0"}) && p.count({"S19", "T19"}));
    }

    void copies_and_frees()
    {
        orvRT_mapping_lists m;
        m.create_mapping_lists();
        m.add_mapping("Red", "Blue");
        m.add_mapping("Steel", "Chrome");
        orvRT_name_list s, t;
        // The copies have texts of their own, so the caller has to clear them, and doing so leaves
        // the original lists intact for the free that follows.
        QVERIFY(m.copy_to(&s, &t));
        QCOMPARE(s.count, 2);
        QCOMPARE(t.count, 2);
        QVERIFY(s.names[0] != m.sources.names[0]);
        QCOMPARE(QByteArray(s.names[1]), QByteArray("Steel"));
        QCOMPARE(QByteArray(t.names[0]), QByteArray("Blue"));
        orvRT_name_list_clear(&s);
        orvRT_name_list_clear(&t);
        m.free_mapping_lists();
        QCOMPARE(m.count(), 0);
        QVERIFY(!m.sources.names && !m.targets.names);
        // The last pair offered is forgotten too: offering it again records it.
        m.add_mapping("Steel", "Chrome");
        QCOMPARE(m.count(), 1);
        // A missing name records nothing.
        QVERIFY(m.add_mapping(nullptr, "X"));
        QCOMPARE(m.count(), 1);
    }
};

QTEST_APPLESS_MAIN(TestMappingList)
#include "test_mapping_list.moc"

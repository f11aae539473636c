// Time codes and easing curves.
#include "timeline/PEase.h"
#include "timeline/PTime.h"

#include <QtTest>

// Checks how a number of seconds is written as hours, minutes, seconds and milliseconds, and how
// four easing curves map a progress t to a value. The _data slots supply rows, which the slots of
// the same name fetch by column name. Each check builds its own PTime or PEase, so no state passes
// from one row to the next.
class TestTimeEase : public QObject
{
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void easeValue_data();
    void easeValue();
    void easeInOutIsContinuous();
};

void TestTimeEase::timeText_data()
{
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0f << "00:00:00:000";
    QTest::newRow("one of each") << 3661.5f << "01:01:01:500";
    // 12 * 3600 + 34 * 60 + 56 = 45296, so each field gets a different number and swapped fields
    // would show.
    QTest::newRow("every field") << 45296.25f << "12:34:56:250";
    QTest::newRow("hours beyond two digits") << 360000.0f << "100:00:00:000";
    // Rounding would give 2.000 s here and carry into the seconds field.
    QTest::newRow("milliseconds truncated") << 1.9996f << "00:00:01:999";
    QTest::newRow("just under an hour") << 3599.5f << "00:59:59:500";
    QTest::newRow("one millisecond") << 0.001f << "00:00:00:001";
}

void TestTimeEase::timeText()
{
    QFETCH(float, seconds);
    QFETCH(QString, text);
    QCOMPARE(PTime(seconds).toString(), text);
}

void TestTimeEase::easeValue_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    // The position in these arrays is the kind passed to PEase, so their order must follow its
    // numbering.
    const char *names[] = {"linear", "ease in", "ease out", "ease in/out"};
    const double half[] = {0.5, 0.25, 0.75, 0.5};
    // The numbers follow t, t², 1 - (1 - t)² and, for the last curve, 2t² in the first half: 2 *
    // 0.0625 = 0.125.
    const double quarter[] = {0.25, 0.0625, 0.4375, 0.125};
    const double threeQuarters[] = {0.75, 0.5625, 0.9375, 0.875};
    for (int kind = 0; kind < 4; ++kind) {
        QTest::addRow("%s at 0.5", names[kind]) << kind << 0.5 << half[kind];
        QTest::addRow("%s at 0.25", names[kind]) << kind << 0.25 << quarter[kind];
        QTest::addRow("%s at 0.75", names[kind]) << kind << 0.75 << threeQuarters[kind];
        QTest::addRow("%s before the start", names[kind]) << kind << -0.1 << 0.0;
        QTest::addRow("%s after the end", names[kind]) << kind << 1.2 << 1.0;
        QTest::addRow("%s at 1", names[kind]) << kind << 1.0 << 1.0;
    }
    // Kinds outside 0 to 3 give 0 and do not fall back to linear, which would give 0.5.
    QTest::newRow("unknown kind") << 4 << 0.5 << 0.0;
    QTest::newRow("negative kind") << -1 << 0.5 << 0.0;
}

void TestTimeEase::easeValue()
{
    QFETCH(int, kind);
    QFETCH(double, t);
    QFETCH(double, expected);
    QCOMPARE(PEase(kind).value(t), expected);
}

void TestTimeEase::easeInOutIsContinuous()
{
    const PEase ease(PEase::EaseInOut);
    // The curve's slope at the middle is 2, so a step of 1e-9 changes the value by about 2e-9. A
    // jump between the two halves would exceed the 1e-8 allowed.
    QVERIFY(qAbs(ease.value(0.5 - 1e-9) - ease.value(0.5)) < 1e-8);
    QVERIFY(qAbs(ease.value(0.5 + 1e-9) - ease.value(0.5)) < 1e-8);
}

QTEST_GUILESS_MAIN(TestTimeEase)
#include "test_time_ease.moc"

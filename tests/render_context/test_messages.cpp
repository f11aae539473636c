// The engine message sink: which of the engine's ten message kinds become log entries, at
// which level, and what an entry carries.
#include "LogEntry.h"
#include "TolvoMessages.h"

#include <QtTest>

#include <memory>

// Runs the sink as the engine would and checks the heap entries that newLogEntry hands out. The
// data rows pick one of the ten message methods each; the last test calls post directly and
// watches its level filter. The receiving lambdas delete the entry, so ownership passes with the
// signal.
class TestMessages : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void emptyTextStillMakesAnEntry();
};

void TestMessages::positions_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("level");
    // Index 0 is position 1, so the kept kinds are 3, 6 and 7: important, error and critical.
    // Position 8, fatal, makes no entry.
    const bool kept[10] = {false, false, true, false, false, true, true, false, false, false};
    // The third kind carries the render timings.
    for (int i = 0; i < 10; ++i)
        QTest::newRow(qPrintable(QString::number(i + 1)))
            << i + 1 << kept[i] << int(i == 2 ? LogEntry::Information : LogEntry::Critical);
}

void TestMessages::positions()
{
    QFETCH(int, position);
    QFETCH(bool, kept);
    QFETCH(int, level);
    TolvoMessages sink;
    QList<LogEntry> received;
    connect(&sink, &TolvoMessages::newLogEntry, this, [&](LogEntry *e) {
        // Copied before the delete, because the checks below read it after the signal has
        // returned.
        received << *e;
        delete e;
    });
    // Calling through the base reference goes by virtual dispatch to the sink's overrides.
    orvMessages &engineSide = sink;
    const char *text = "Cannot open \"car.bip\"\n";
    const QDateTime before = QDateTime::currentDateTime();
    switch (position) {
    case 1: engineSide.vnote(text); break;
    case 2: engineSide.note(text); break;
    case 3: engineSide.important(text); break;
    case 4: engineSide.info(text); break;
    case 5: engineSide.warning(text); break;
    case 6: engineSide.error(text); break;
    case 7: engineSide.critical(text); break;
    case 8: engineSide.fatal(text); break;
    case 9: engineSide.debug(text); break;
    case 10: engineSide.progress(text); break;
    }
    QCOMPARE(received.size(), kept ? 1 : 0);
    if (kept) {
        QCOMPARE(received[0].text, QString::fromLatin1(text));
        QCOMPARE(received[0].level, level);
        QVERIFY(received[0].time >= before);
    }
}

void TestMessages::emptyTextStillMakesAnEntry()
{
    TolvoMessages sink;
    int entries = 0;
    connect(&sink, &TolvoMessages::newLogEntry, this, [&](LogEntry *e) {
        // A Debug entry that got through would give 101, not 1.
        entries += e->text.isEmpty() ? 1 : 100;
        delete e;
    });
    sink.post("", LogEntry::Critical);
    sink.post("below", LogEntry::Debug);
    QCOMPARE(entries, 1);
}

QTEST_MAIN(TestMessages)
#include "test_messages.moc"

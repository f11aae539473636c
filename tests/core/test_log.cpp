// The log file (size rule, banner, line format), the bounded history, the settings and the
// Qt message handler.
#include "PContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "user_folders.h"

#include <QSettings>
#include <QThread>
#include <QtTest>

class ActionSpy : public QObject
{
    Q_OBJECT
public:
    QList<int> actions;
public slots:
    void onAction(PInput::Action a) { actions << int(a); }
    void onEntry(PInput::Action a, LogEntry) { actions << int(a); }
};

class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void bannerAndLines();
    void separatorBeforeSecondRun();
    void sizeLimit_data();
    void sizeLimit();
    void history();
    void settingsNormalised();
    void showLogWindow_data();
    void showLogWindow();
    void messageHandler();
    void messagesFromOtherThreads();

private:
    QByteArray readLog() const;
    QTemporaryDir home;
    PContext *hub = nullptr;
    ActionSpy spy;
};

void TestLog::initTestCase()
{
    isolateUserFolders(home);
    hub = PContext::instance();
    QVERIFY(hub);
    // Each test makes its own log over the file state it prepared.
    delete hub->logContext;
    hub->logContext = nullptr;
    for (int action : {28, 29, 30, 31})
        hub->inputContext->connectAction(action, &spy, "onAction");
    hub->inputContext->connectAction(27, &spy, "onEntry");
}

void TestLog::cleanupTestCase()
{
    for (int action : {28, 29, 30, 31})
        hub->inputContext->disconnectAction(action, &spy, "onAction");
    hub->inputContext->disconnectAction(27, &spy, "onEntry");
    delete hub;
}

void TestLog::init()
{
    QFile::remove(PLogContext::logFilePath());
    QSettings().clear();
    spy.actions.clear();
}

QByteArray TestLog::readLog() const
{
    QFile file(PLogContext::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestLog::bannerAndLines()
{
    QVERIFY(PLogContext::logFilePath().startsWith(home.path()));
    {
        PLogContext log(hub);
        const QDateTime now = QDateTime::currentDateTime();
        log.addEntry({"debug text", 0, now});
        log.addEntry({"information", 1, now});
        log.addEntry({"engine message\n", 2, now});
        log.addEntry({"", 3, now});   // dropped
        log.addEntry({"\n", 3, now}); // dropped
        log.addEntry({"critical", 3, now});
        log.addEntry({"fatal", 4, now});
        log.addEntry({"odd level", 9, now});
        log.log("QGLShader::link: failed", 2, now); // dropped
        QCOMPARE(log.entries().size(), 6);
        // Critical entries reach the disk at once, before any flush or close.
        QVERIFY(readLog().contains("[F] fatal\n"));
    }
    const QList<QByteArray> lines = readLog().split('\n');
    QRegularExpression banner("^========== Prismel 4\\.3\\.18 at \\w+ \\w+ +\\d+ [\\d:]+ \\d+ ==========$");
    QVERIFY2(banner.match(QString::fromUtf8(lines.value(0))).hasMatch(), lines.value(0).constData());
    QCOMPARE(lines.mid(1), (QList<QByteArray>{"[D] debug text", "[I] information", "[W] engine message", "",
                                              "[C] critical", "[F] fatal", " odd level", ""}));
}

void TestLog::separatorBeforeSecondRun()
{
    { PLogContext first(hub); first.addEntry({"one", 1, {}}); }
    { PLogContext second(hub); }
    const QByteArray text = readLog();
    const int second = text.indexOf("==========", text.indexOf("[I] one"));
    QVERIFY(second > 0);
    QCOMPARE(text.mid(second - 4, 4), QByteArray("\n\n\n\n")); // line end of "one", then three
}

void TestLog::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("exactly 1 MiB stays") << qint64(1048576) << true;
    QTest::newRow("one byte more is deleted") << qint64(1048577) << false;
    QTest::newRow("1.2 MiB is deleted") << qint64(1258291) << false;
}

void TestLog::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, kept);
    QDir().mkpath(QFileInfo(PLogContext::logFilePath()).absolutePath());
    {
        QFile old(PLogContext::logFilePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(size, 'x'));
    }
    { PLogContext log(hub); }
    const QByteArray text = readLog();
    if (kept) {
        QVERIFY(text.startsWith(QByteArray(size, 'x') + "\n\n\n=========="));
    } else {
        QVERIFY(text.startsWith("========== Prismel"));
        QVERIFY(text.size() < 200);
    }
}

void TestLog::history()
{
    PLogContext log(hub);
    auto texts = [&log] {
        QStringList out;
        for (const LogEntry &e : log.entries())
            out << e.text;
        return out;
    };
    log.setHistoryThreshold(3);
    log.addEntry({"e1", 1, {}});
    QCOMPARE(texts(), QStringList{"e1"});
    for (const char *t : {"e2", "e3", "e4"})
        log.addEntry({t, 1, {}});
    QCOMPARE(texts(), (QStringList{"e2", "e3", "e4"}));

    spy.actions.clear();
    log.setHistoryThreshold(5);
    QCOMPARE(spy.actions, QList<int>{PInput::LogHistoryTrimmed});
    log.addEntry({"e5", 1, {}});
    QCOMPARE(texts(), (QStringList{"e2", "e3", "e4", "e5"}));

    spy.actions.clear();
    log.setHistoryThreshold(5);
    QVERIFY(spy.actions.isEmpty());

    log.setHistoryThreshold(2);
    QCOMPARE(spy.actions, QList<int>{PInput::LogEntriesCleared});
    QCOMPARE(texts(), (QStringList{"e4", "e5"}));

    // The default bound.
    log.setHistoryThreshold(0);
    for (int i = 0; i < 250; ++i)
        log.addEntry({QString::number(i), 1, {}});
    QCOMPARE(log.entries().size(), 200);
    QCOMPARE(log.entries().first().text, QStringLiteral("50"));
    QCOMPARE(log.entries().last().text, QStringLiteral("249"));
}

void TestLog::settingsNormalised()
{
    QSettings settings;
    settings.setValue("PLogContext.historyThreshold", 7);
    settings.setValue("PLogContext.showCritical", true);
    PLogContext log(hub);
    QCOMPARE(log.historyThreshold(), quint64(7));
    QVERIFY(log.showCritical());
    QCOMPARE(log.threshold(), 1); // absent: 0, raised to 1

    spy.actions.clear();
    log.setThreshold(0);
    QCOMPARE(log.threshold(), 1);
    QCOMPARE(settings.value("PLogContext.threshold").toInt(), 1);
    QCOMPARE(spy.actions, QList<int>{PInput::LogThresholdChanged});

    log.setHistoryThreshold(0);
    QCOMPARE(log.historyThreshold(), quint64(200));
    QCOMPARE(settings.value("PLogContext.historyThreshold").toULongLong(), 200ull);
    log.setShowCritical(false);
    QCOMPARE(settings.value("PLogContext.showCritical").toBool(), false);
}

void TestLog::showLogWindow_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("showCritical");
    QTest::addColumn<QList<int>>("expected");
    const QList<int> added{PInput::LogEntryAdded};
    const QList<int> shown{PInput::LogEntryAdded, PInput::ShowLogWindow};
    QTest::newRow("warning") << 2 << true << added;
    QTest::newRow("critical, not shown") << 3 << false << added;
    QTest::newRow("critical, shown") << 3 << true << shown;
    QTest::newRow("fatal always") << 4 << false << shown;
}

void TestLog::showLogWindow()
{
    QFETCH(int, level);
    QFETCH(bool, showCritical);
    PLogContext log(hub);
    log.setShowCritical(showCritical);
    spy.actions.clear();
    log.addEntry({"message", level, {}});
    QTEST(spy.actions, "expected");
}

void TestLog::messageHandler()
{
    PLogContext log(hub);
    hub->logContext = &log;
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);

    logForwardingEnabled = false;
    qWarning("not forwarded");
    logForwardingEnabled = true;
    qDebug("debug is never logged");
    qWarning("forwarded warning");
    qCritical("forwarded critical");
    logForwardingEnabled = false;

    qInstallMessageHandler(previous);
    hub->logContext = nullptr;

    const QList<LogEntry> entries = log.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].text, QStringLiteral("forwarded warning"));
    QCOMPARE(entries[0].level, 2);
    QCOMPARE(entries[1].level, 3);
}

void TestLog::messagesFromOtherThreads()
{
    PLogContext log(hub);
    hub->logContext = &log;
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    logForwardingEnabled = true;

    QThread *worker = QThread::create([] { qWarning("from a worker"); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // Handed over, not written from the worker: it arrives with the GUI thread's events.
    QVERIFY(log.entries().isEmpty());
    QTRY_COMPARE(log.entries().size(), 1);
    QCOMPARE(log.entries().first().text, QStringLiteral("from a worker"));

    logForwardingEnabled = false;
    qInstallMessageHandler(previous);
    hub->logContext = nullptr;
}

QTEST_MAIN(TestLog)
#include "test_log.moc"

// The log window: row colours per level, refills on threshold and history changes, copying
// the selection or the visible rows, the saved file, the critical switch and the geometry.
#include "PContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PLogWindow.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "main_window.h"
#include "user_folders.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QtTest>

class TestLogWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void rowColours_data();
    void rowColours();
    void thresholdRefill();
    void historyLimit();
    void copyVisibleRows_data();
    void copyVisibleRows();
    void copySelection();
    void copyEmptyLeavesClipboard();
    void saveWritesHeaderAndRows();
    void criticalSwitch();
    void geometryRestored();
    void mainWindowCreatesIt();

private:
    void add(const QString &text, int level);
    QListWidget *rows() const { return window->findChild<QListWidget *>(); }
    QTemporaryDir home;
    PContext *hub = nullptr;
    PLogWindow *window = nullptr;
};

void TestLogWindow::initTestCase()
{
    isolateUserFolders(home);
    hub = PContext::instance();
    QVERIFY(hub);
}

void TestLogWindow::cleanupTestCase()
{
    delete hub;
}

void TestLogWindow::init()
{
    QSettings().clear();
    // A fresh log: empty history, threshold Information, limit 200.
    delete hub->logContext;
    hub->logContext = new PLogContext(hub);
    window = new PLogWindow(hub, nullptr);
    PModalDialogs::setScript({});
    PMainWindow::setUpdaterStarter({});
}

void TestLogWindow::cleanup()
{
    delete window;
    window = nullptr;
}

void TestLogWindow::add(const QString &text, int level)
{
    hub->logContext->addEntry(LogEntry{text, level, QDateTime(QDate(2024, 5, 6), QTime(13, 4, 5))});
}

void TestLogWindow::rowColours_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("information") << 1 << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("warning") << 2 << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("critical") << 3 << QColor(Qt::red) << QColor(Qt::black);
    QTest::newRow("fatal") << 4 << QColor(Qt::black) << QColor(Qt::red);
}

void TestLogWindow::rowColours()
{
    QFETCH(int, level);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    add(QStringLiteral("a message"), level);
    QCOMPARE(rows()->count(), 1);
    QListWidgetItem *item = rows()->item(0);
    QCOMPARE(item->text(), QStringLiteral("(13:04:05) a message"));
    QCOMPARE(item->background().color(), background);
    QCOMPARE(item->foreground().color(), text);
    QCOMPARE(item->sizeHint(), QSize(15, 15));
}

void TestLogWindow::thresholdRefill()
{
    hub->logContext->setThreshold(LogEntry::Warning);
    add(QStringLiteral("info"), LogEntry::Information);
    add(QStringLiteral("warn"), LogEntry::Warning);
    QCOMPARE(rows()->count(), 1);
    QCOMPARE(rows()->item(0)->text(), QStringLiteral("(13:04:05) warn"));

    hub->logContext->setThreshold(LogEntry::Information);
    QCOMPARE(rows()->count(), 2);
    QCOMPARE(rows()->item(0)->text(), QStringLiteral("(13:04:05) info"));
    QCOMPARE(rows()->item(1)->text(), QStringLiteral("(13:04:05) warn"));
    // The colours come back with the refill.
    QCOMPARE(rows()->item(1)->background().color(), QColor(Qt::yellow));
}

void TestLogWindow::historyLimit()
{
    for (int i = 0; i < 200; ++i)
        add(QString::number(i), LogEntry::Information);
    QCOMPARE(rows()->count(), 200);
    add(QStringLiteral("200"), LogEntry::Information);
    QCOMPARE(rows()->count(), 200);
    QCOMPARE(rows()->item(0)->text(), QStringLiteral("(13:04:05) 1"));
    QCOMPARE(rows()->item(199)->text(), QStringLiteral("(13:04:05) 200"));

    // A lower limit empties the window until something new arrives.
    hub->logContext->setHistoryThreshold(50);
    QCOMPARE(rows()->count(), 0);
    QCOMPARE(hub->logContext->entries().size(), 50);
    add(QStringLiteral("next"), LogEntry::Information);
    QCOMPARE(rows()->count(), 1);
    // A higher limit refills from the history.
    hub->logContext->setHistoryThreshold(300);
    QCOMPARE(rows()->count(), 50);
}

void TestLogWindow::copyVisibleRows_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("first");
    QTest::newRow("more than fit") << 25 << 15;
    QTest::newRow("fewer than fit") << 4 << 0;
}

void TestLogWindow::copyVisibleRows()
{
    QFETCH(int, entries);
    QFETCH(int, first);
    for (int i = 0; i < entries; ++i)
        add(QStringLiteral("line %1").arg(i), LogEntry::Information);
    rows()->resize(200, 150);
    window->onCopy(false);
    QString expected;
    for (int i = first; i < entries; ++i)
        expected += QStringLiteral("(13:04:05) line %1\n").arg(i);
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestLogWindow::copySelection()
{
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("line %1").arg(i), LogEntry::Warning);
    rows()->item(1)->setSelected(true);
    rows()->item(3)->setSelected(true);
    window->onCopy(false);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("(13:04:05) line 1\n(13:04:05) line 3\n"));
}

void TestLogWindow::copyEmptyLeavesClipboard()
{
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    window->onCopy(false);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
}

void TestLogWindow::saveWritesHeaderAndRows()
{
    hub->logContext->setThreshold(LogEntry::Warning);
    add(QStringLiteral("hidden"), LogEntry::Information);
    add(QStringLiteral("first"), LogEntry::Warning);
    add(QStringLiteral("second"), LogEntry::Critical);

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    const QString target = documents + QStringLiteral("/saved.txt");
    bool answered = false;
    // The save dialog is modal: answer it from the event loop it runs. Its folder model loads
    // in the background and may still change the name field, so keep answering until it closes.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name || !dialog->isVisible())
            return;
        answered = dialog->windowTitle() == QLatin1String("Save log to file") &&
                   dialog->directory().absolutePath() == QDir(documents).absolutePath();
        name->setText(QStringLiteral("saved.txt"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start(20);
    window->onSave(false);
    answer.stop();
    QVERIFY(answered);

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // five lines, each ended by a line feed
    QVERIFY2(lines[0].startsWith("Prismel 4.3.18 Log File - "), lines[0].constData());
    QVERIFY(lines[0].size() > int(strlen("Prismel 4.3.18 Log File - ")));
    QVERIFY2(lines[1].startsWith(" OS: Linux"), lines[1].constData());
    QCOMPARE(lines[2], QByteArray(50, '='));
    QCOMPARE(lines[3], QByteArray("(13:04:05) first"));
    QCOMPARE(lines[4], QByteArray("(13:04:05) second"));
    QCOMPARE(lines[5], QByteArray());
    QVERIFY(!file.readAll().contains('\r'));
}

void TestLogWindow::criticalSwitch()
{
    auto *box = window->findChild<QCheckBox *>();
    QVERIFY(box);
    QVERIFY(!box->isChecked());
    box->setChecked(true);
    QVERIFY(hub->logContext->showCritical());
    QCOMPARE(QSettings().value("PLogContext.showCritical").toBool(), true);

    QVERIFY(!window->isVisible());
    add(QStringLiteral("bad"), LogEntry::Critical);
    QVERIFY(window->isVisible());
    hub->inputContext->trigger(PInput::HideLogWindow);
    QVERIFY(!window->isVisible());

    box->setChecked(false);
    QCOMPARE(QSettings().value("PLogContext.showCritical").toBool(), false);
    add(QStringLiteral("bad again"), LogEntry::Critical);
    QVERIFY(!window->isVisible());
    // A fatal message opens the window whatever the switch says.
    add(QStringLiteral("worse"), LogEntry::Fatal);
    QVERIFY(window->isVisible());
}

void TestLogWindow::geometryRestored()
{
    QCOMPARE(window->size(), QSize(310, 700));
    window->resize(420, 515);
    delete window; // writes the geometry
    QVERIFY(QSettings().contains("PLogWindow.geometry"));
    window = new PLogWindow(hub, nullptr);
    QCOMPARE(window->size(), QSize(420, 515));
}

void TestLogWindow::mainWindowCreatesIt()
{
    delete window;
    window = nullptr;
    // Nothing to ask at start, and no updater started from here.
    makeStandardFolders(home);
    PModalDialogs::setScript([](const PModalDialogs::Request &) { return PModalDialogs::Answer{}; });
    PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });
    // The start-up scene is not beside this test: its failed load must not end the process.
    PContext::instance()->renderContext->setStartupErrorHandlers([](const QString &, const QString &) {},
                                                                 [](int) {});
    PCommandLineOptions options;
    options.showSplash = false;
    auto *mainWindow = new PMainWindow(QStringLiteral("/opt/prismel/prismel"), options);
    PContext *owned = PContext::instance();
    auto *logWindow = mainWindow->findChild<PLogWindow *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(logWindow);
    QVERIFY(!logWindow->isVisible());
    owned->inputContext->trigger(PInput::ShowLogWindow);
    QVERIFY(logWindow->isVisible());
    // The hub goes first, the log window after it: neither may touch the other then.
    delete mainWindow;
    hub = PContext::instance();
    QVERIFY(hub);
    window = new PLogWindow(hub, nullptr);
    PModalDialogs::setScript({});
    PMainWindow::setUpdaterStarter({});
}

QTEST_MAIN(TestLogWindow)
#include "test_log_window.moc"

// Tool bars, the bus-driven tool button, the progress dialog, path edits with their
// validators and the search field's clear button.
#include "../core/user_folders.h"

#include "PContext.h"
#include "PInputContext.h"
#include "widgets/PPathEdits.h"
#include "widgets/PProgressDialog.h"
#include "widgets/PSearchLineEdit.h"
#include "widgets/PToolBar.h"
#include "widgets/PToolButton.h"

#include <QAction>
#include <QCompleter>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Stands in for a listener on the action bus and keeps what it hears in arrival order, so a test
// can check both which actions a button posts and how often. The actions are stored as plain ints,
// which lets whole lists be compared in one step.
class PostRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> posted;

public slots:
    void onAction(PInput::Action action) { posted << int(action); }
};

// Qt Test runs the private slots in the order they are declared, with initTestCase first. The
// tests share the context's bus, so each one has to leave it without connections to objects of its
// own.
class TestToolWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playButtonFollowsPlayback();
    void destroyedButtonHearsNothing();
    void fileValidator_data();
    void fileValidator();
    void dirValidator_data();
    void dirValidator();
    void refusedCharactersCannotBeTyped();
    void choosingACompletionFinishesTheEdit();
    void searchFieldClearButton();
    void progressDialogBars();
    void toolBarStretchPushesToTheEnd();

private:
    // A member rather than a local, because the directory is deleted with its QTemporaryDir and
    // must last through the whole run.
    QTemporaryDir home;
    // Borrowed from the context and not deleted here.
    PInputContext *bus = nullptr;
};

void TestToolWidgets::initTestCase()
{
    // The folders are redirected before this test first asks for the context, so the context is
    // not requested while the real user folders are in effect. A failed check here makes Qt Test
    // skip all the test functions.
    isolateUserFolders(home);
    QVERIFY(PContext::instance());
    bus = PContext::instance()->inputContext;
    QVERIFY(bus);
}

void TestToolWidgets::playButtonFollowsPlayback()
{
    PostRecorder recorder;
    // The slot is named by a string, so the compiler does not notice when PostRecorder::onAction
    // is renamed.
    bus->connectAction(PInput::PlayRequested, &recorder, "onAction");
    bus->connectAction(PInput::StopRequested, &recorder, "onAction");
    const QIcon play(QStringLiteral(":ui/timeline/play.png"));
    const QIcon pause(QStringLiteral(":ui/timeline/pause.png"));
    QVERIFY(!play.isNull());
    QVERIFY(!pause.isNull());
    // Each group of four holds the action that selects a state, the action a click then posts, the
    // icon and the tool tip. PlaybackStopped thus selects "Play", whose click posts PlayRequested.
    PToolButton button(PContext::instance(), PInput::PlaybackStopped, PInput::PlayRequested, play,
                       QStringLiteral("Play"), PInput::PlaybackStarted, PInput::StopRequested, pause,
                       QStringLiteral("Pause"));
    QCOMPARE(button.toolTip(), QStringLiteral("Play"));
    button.click();
    QCOMPARE(recorder.posted, QList<int>{PInput::PlayRequested});

    bus->trigger(PInput::PlaybackStarted);
    QCOMPARE(button.toolTip(), QStringLiteral("Pause"));
    // The click only posts its request. The tool tip is still "Pause" further down and changes
    // once PlaybackStopped arrives.
    button.click();
    QCOMPARE(recorder.posted.last(), int(PInput::StopRequested));

    // Other actions leave the state alone.
    bus->trigger(PInput::ResolutionChanged);
    QCOMPARE(button.toolTip(), QStringLiteral("Pause"));

    bus->trigger(PInput::PlaybackStopped);
    QCOMPARE(button.toolTip(), QStringLiteral("Play"));
    button.click();
    // Three clicks gave exactly three posts, so neither the state changes nor ResolutionChanged
    // made the button post anything.
    QCOMPARE(recorder.posted, (QList<int>{PInput::PlayRequested, PInput::StopRequested, PInput::PlayRequested}));
    // The recorder lives on the stack while the bus outlives this test, so the connections are
    // removed before it goes out of scope.
    bus->disconnectAction(PInput::PlayRequested, &recorder, "onAction");
    bus->disconnectAction(PInput::StopRequested, &recorder, "onAction");
}

void TestToolWidgets::destroyedButtonHearsNothing()
{
    // Counts are taken as a baseline because other receivers may already be connected. The button
    // must add one to each and take it away again when deleted.
    const int started = bus->receiverCount(PInput::PlaybackStarted);
    const int stopped = bus->receiverCount(PInput::PlaybackStopped);
    auto *button = new PToolButton(PContext::instance(), PInput::PlaybackStopped, PInput::PlayRequested, QIcon(),
                                   QStringLiteral("Play"), PInput::PlaybackStarted, PInput::StopRequested, QIcon(),
                                   QStringLiteral("Pause"));
    QCOMPARE(bus->receiverCount(PInput::PlaybackStarted), started + 1);
    QCOMPARE(bus->receiverCount(PInput::PlaybackStopped), stopped + 1);
    delete button;
    QCOMPARE(bus->receiverCount(PInput::PlaybackStarted), started);
    QCOMPARE(bus->receiverCount(PInput::PlaybackStopped), stopped);
    // Under the address sanitizer a post to the freed button would fail here.
    bus->trigger(PInput::PlaybackStarted);
    bus->trigger(PInput::PlaybackStopped);
}

void TestToolWidgets::fileValidator_data()
{
    // QFETCH looks the columns up by these names and types, so both functions must change
    // together.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("plain name") << "scene 2 (final).bip" << true;
    // The text doubles as the row name, so a failure shows which character was let through. Each
    // entry holds a single refused character between two letters.
    for (const char *bad : {"a/b", "a\\b", "a?b", "a*b", "a\"b", "a|b", "a:b", "a<b", "a>b"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << false;
}

void TestToolWidgets::fileValidator()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    FileValidator validator;
    // validate takes the position by reference and so needs a variable. Intermediate fails the
    // comparison in either case.
    int pos = int(text.size());
    QCOMPARE(validator.validate(text, pos), acceptable ? QValidator::Acceptable : QValidator::Invalid);
}

void TestToolWidgets::dirValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("absolute path") << "/home/user/scenes" << true;
    QTest::newRow("relative path") << "renders/2026 final" << true;
    // Both slashes pass here although the file validator refuses them, whereas a colon is refused
    // even after a drive letter.
    QTest::newRow("backslash is a name character") << "odd\\name" << true;
    QTest::newRow("trailing colon") << "temp:" << false;
    QTest::newRow("drive letter") << "D:/temp" << false;
    for (const char *bad : {"a?b", "a*b", "a\"b", "a|b", "a<b", "a>b"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << false;
}

void TestToolWidgets::dirValidator()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    DirValidator validator;
    int pos = int(text.size());
    QCOMPARE(validator.validate(text, pos), acceptable ? QValidator::Acceptable : QValidator::Invalid);
}

void TestToolWidgets::refusedCharactersCannotBeTyped()
{
    PFileEdit file(QStringLiteral("x"));
    QCOMPARE(file.text(), QStringLiteral("x"));
    file.clear();
    // QLineEdit drops a key whose result the validator calls Invalid, so of the five keys only a,
    // b and c remain.
    QTest::keyClicks(&file, QStringLiteral("a:b/c"));
    QCOMPARE(file.text(), QStringLiteral("abc"));

    PDirEdit folder;
    QVERIFY(folder.text().isEmpty());
    QVERIFY(folder.completer());
    QTest::keyClicks(&folder, QStringLiteral("/tmp/a*b"));
    QCOMPARE(folder.text(), QStringLiteral("/tmp/ab"));
}

void TestToolWidgets::choosingACompletionFinishesTheEdit()
{
    PDirEdit folder(QStringLiteral("/tmp"));
    QSignalSpy finished(&folder, &QLineEdit::editingFinished);
    // Emitting the signal directly avoids opening the popup. The spy must count one, so a choice
    // that finished the edit twice would fail too.
    emit folder.completer()->activated(QStringLiteral("/tmp"));
    QCOMPARE(finished.count(), 1);
}

void TestToolWidgets::searchFieldClearButton()
{
    PSearchLineEdit search(nullptr);
    search.resize(200, search.sizeHint().height());
    search.show();
    QToolButton *clear = search.clearButton();
    QVERIFY(!clear->icon().isNull());
    // isVisibleTo reports whether the button itself is hidden relative to the field, independent
    // of the window being on screen.
    QVERIFY(!clear->isVisibleTo(&search));
    QTest::keyClicks(&search, QStringLiteral("w"));
    QVERIFY(clear->isVisibleTo(&search));
    // Inside the right end of the field.
    QVERIFY(clear->geometry().right() <= search.rect().right());
    QVERIFY(clear->geometry().left() > search.width() / 2);
    QTest::mouseClick(clear, Qt::LeftButton);
    QVERIFY(search.text().isEmpty());
    QVERIFY(!clear->isVisibleTo(&search));
}

void TestToolWidgets::progressDialogBars()
{
    PProgressDialog dialog(QStringLiteral("Packing scene"), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Prismel 4"));
    QVERIFY(dialog.windowFlags() & Qt::Tool);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(dialog.label()->text(), QStringLiteral("Packing scene"));
    dialog.show();
    QVERIFY(!dialog.secondBar()->isVisible());
    // QProgressBar ignores values outside its range, so the range goes first. The two bars get
    // different numbers, which would expose calls that reach the wrong bar.
    dialog.setRange(0, 10);
    dialog.setValue(4);
    dialog.setRange2(0, 3);
    dialog.setValue2(2);
    QCOMPARE(dialog.firstBar()->value(), 4);
    QCOMPARE(dialog.firstBar()->maximum(), 10);
    QCOMPARE(dialog.secondBar()->value(), 2);
    QCOMPARE(dialog.secondBar()->maximum(), 3);
    dialog.setSecondBarVisible(true);
    QVERIFY(dialog.secondBar()->isVisible());
}

void TestToolWidgets::toolBarStretchPushesToTheEnd()
{
    PToolBar bar(true);
    QCOMPARE(bar.styleSheet(), QStringLiteral("QToolBar { border: 0px; }"));
    QAction *first = bar.addAction(QStringLiteral("First"));
    bar.addStretch();
    QAction *last = bar.addAction(QStringLiteral("Last"));
    bar.resize(500, 30);
    bar.show();
    // Without the stretch both buttons would sit side by side at the left of the 500 pixel bar.
    QVERIFY(bar.widgetForAction(first)->geometry().left() < 100);
    QVERIFY(bar.widgetForAction(last)->geometry().right() > 400);
    QVERIFY(PToolBar(false).styleSheet().isEmpty());
}

QTEST_MAIN(TestToolWidgets)
#include "test_tool_widgets.moc"

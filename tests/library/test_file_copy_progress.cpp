// The copy progress dialog: conflicts settled by scripted answers, chunked copies, Cancel,
// failures listed after the copy, and the old file kept whenever a copy does not complete.
#include "library_fixture.h"

#include "../common/screenshot.h"
#include "PImageCompareDialog.h"
#include "PModalDialogs.h"
#include "library/PFileCopyProgress.h"

#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Drives the real copy dialog over files in temporary folders, with scripted answers in place of a
// user, and checks the folders, the progress values and the boxes shown. A test fills a Run with
// answers and an optional progress hook, calls install(), builds the dialog and starts it through
// Run::exec(). The order matters: the hook is connected in exec(), and the script must be in place
// before the first question. Results are then read from Run::requests, from the dialog and from
// the disk, hidden files included. init() and cleanup() drop the script, because it points into a
// Run that lives on the test's stack.
class TestFileCopyProgress : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void emptyListClosesAtOnce();
    void conflicts_data();
    void conflicts();
    void copiesInChunks();
    void cancelDuringSecondOfFour();
    void failuresListedAfterCopy();
    void overwriteRefusedKeepsOldFile();
    void largeFileCountsInKiB();
};

namespace {

// Plays the user for one dialog. The script and the progress connection both capture this, so a
// Run must stay where it is, uncopied, from install() until the dialog has finished.
struct Run
{
    // Requests in the order they were made. Tests read kind, icon, title and text from them later;
    // the dialog pointer is used only while its question is being answered.
    QList<PModalDialogs::Request> requests;
    // Answers to the conflict dialog in order: "O" overwrite, "S" skip, "R" rename, with "*"
    // for "Do this for all items"; then the names typed into the rename box ("!" cancels it).
    QStringList choices;
    QStringList names;
    // Called with the dialog, its bar and the new value on a value change. It may stay empty, but
    // must be set before exec(), which looks at it once.
    std::function<void(PFileCopyProgress &, QProgressBar *, int)> onValue;

    // Both answer lists are consumed from the front. A leftover entry therefore means that a
    // question the test counted on was not asked.
    void install()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            requests << request;
            PModalDialogs::Answer answer;
            if (request.kind == PModalDialogs::Dialog) {
                auto *compare = qobject_cast<PImageCompareDialog *>(request.dialog);
                // An unplanned conflict is answered with Skip, so the existing file stays and the
                // test ends with a wrong count instead of waiting for input.
                const QString choice = choices.isEmpty() ? QStringLiteral("S") : choices.takeFirst();
                // The first letter alone decides: "O" and "O*" both overwrite, and whatever begins
                // with neither O nor R skips.
                answer.number = choice.startsWith('O')   ? PImageCompareDialog::Overwrite
                                : choice.startsWith('R') ? PImageCompareDialog::Rename
                                                         : PImageCompareDialog::Skip;
                // The tick for the remaining items is set on the dialog itself, as a user would
                // do, because the answer carries just the button. The cast gives null for another
                // kind of dialog, which then gets the number alone.
                if (compare)
                    compare->applyToAll = choice.endsWith('*');
            } else if (request.kind == PModalDialogs::Text) {
                // With the names used up the rename box is cancelled, so asking again after a
                // taken name cannot go on endlessly.
                const QString name = names.isEmpty() ? QStringLiteral("!") : names.takeFirst();
                answer.accepted = name != QLatin1String("!");
                answer.text = name;
            }
            // A plain message falls through both branches and gets the default answer; it is
            // recorded all the same.
            return answer;
        });
    }

    int count(PModalDialogs::Kind kind) const
    {
        int n = 0;
        for (const PModalDialogs::Request &r : requests)
            n += r.kind == kind;
        return n;
    }

    // The hook is connected before the dialog runs, so the first value, 0, is seen too. The dialog
    // is the context object, which ends the connection together with it. valueChanged fires on a
    // change, so a value set twice in a row is reported once.
    int exec(PFileCopyProgress &dialog)
    {
        QProgressBar *bar = dialog.findChild<QProgressBar *>();
        if (onValue && bar)
            QObject::connect(bar, &QProgressBar::valueChanged, &dialog,
                             [this, &dialog, bar](int value) { onValue(dialog, bar, value); });
        dialog.setWindowTitle(QStringLiteral("Import images"));
        return dialog.exec();
    }
};

// The entries of a folder, hidden ones (a half-written temporary file) included.
QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The tests compare with literal lists, so the order must not depend on the folder or the
    // locale.
    names.sort();
    return names;
}

// Fills size bytes with a run that repeats after 251. As 251 is prime, a chunk that is lost,
// doubled or swapped shows up unless it is displaced by a multiple of 251. With seed 'a' (97),
// byte 0 is 97, byte 200 is 297 cut to 41, and byte 251 is 97 again.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

} // namespace

void TestFileCopyProgress::init()
{
    PModalDialogs::setScript({});
}

void TestFileCopyProgress::cleanup()
{
    // The script still refers to the Run of the test that has just ended; this runs after a failed
    // test as well.
    PModalDialogs::setScript({});
}

void TestFileCopyProgress::emptyListClosesAtOnce()
{
    // No answer is prepared: a dialog that stayed open on an empty list would hang here instead of
    // returning.
    Run run;
    run.install();
    PFileCopyProgress dialog({}, nullptr);
    QCOMPARE(run.exec(dialog), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(run.requests.isEmpty());
}

void TestFileCopyProgress::conflicts_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("names");
    // Counts conflict dialogs; the rename boxes in between are not included.
    QTest::addColumn<int>("questions");
    // What the two destinations a.dat and b.dat (both present, old) and the extra files hold
    // afterwards: "new" or "old".
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("overwrite for all") << QStringList{"O*"} << QStringList{} << 1
                                       << QStringList{"a.dat=new", "b.dat=new", "taken.dat=old"};
    QTest::newRow("skip for all") << QStringList{"S*"} << QStringList{} << 1
                                  << QStringList{"a.dat=old", "b.dat=old", "taken.dat=old"};
    QTest::newRow("overwrite then skip") << QStringList{"O", "S"} << QStringList{} << 2
                                         << QStringList{"a.dat=new", "b.dat=old", "taken.dat=old"};
    // a.dat is renamed to taken.dat, which exists, so the second question comes up for the same
    // file. fresh.dat is free and receives the copy. The third question is for b.dat, which is
    // skipped.
    QTest::newRow("rename onto existing asks again")
        << QStringList{"R", "R", "S"} << QStringList{"taken.dat", "fresh.dat"} << 3
        << QStringList{"a.dat=old", "b.dat=old", "fresh.dat=new", "taken.dat=old"};
    // The star on a rename has no effect, as one name cannot serve two files: b.dat asks again and
    // takes the "O".
    QTest::newRow("rename is not carried over") << QStringList{"R*", "O"} << QStringList{"fresh.dat"} << 2
                                                << QStringList{"a.dat=old", "b.dat=new", "fresh.dat=new", "taken.dat=old"};
    // The blank name skips a.dat without a second question about it, which leaves the "S" for
    // b.dat.
    QTest::newRow("blank name skips") << QStringList{"R", "S"} << QStringList{"   "} << 2
                                      << QStringList{"a.dat=old", "b.dat=old", "taken.dat=old"};
    QTest::newRow("cancelled rename skips") << QStringList{"R", "S"} << QStringList{"!"} << 2
                                            << QStringList{"a.dat=old", "b.dat=old", "taken.dat=old"};
}

void TestFileCopyProgress::conflicts()
{
    QFETCH(QStringList, choices);
    QFETCH(QStringList, names);
    QFETCH(int, questions);
    QFETCH(QStringList, expected);

    QTemporaryDir from, to;
    QList<QPair<QString, QString>> copies;
    for (const char *name : {"a.dat", "b.dat"}) {
        QVERIFY(writeBytes(from.filePath(name), "new"));
        QVERIFY(writeBytes(to.filePath(name), "old"));
        copies.append({from.filePath(name), to.filePath(name)});
    }
    QVERIFY(writeBytes(to.filePath("taken.dat"), "old"));

    Run run;
    run.choices = choices;
    run.names = names;
    run.install();
    PFileCopyProgress dialog(copies, nullptr);
    run.exec(dialog);

    QCOMPARE(run.count(PModalDialogs::Dialog), questions);
    QCOMPARE(run.count(PModalDialogs::Message), 0);
    // Together with the count this pins the dialogue down: extra questions raise the count,
    // missing ones leave answers behind.
    QCOMPARE(run.choices, QStringList{});
    QStringList found;
    for (const QString &name : entriesOf(to.path()))
        found << name + "=" + QString::fromLatin1(readBytes(to.filePath(name)));
    QCOMPARE(found, expected);
}

void TestFileCopyProgress::copiesInChunks()
{
    QTemporaryDir dir;
    // Two full chunks and a short one, so the last step must add 1000 and not a whole chunk. The
    // bar then shows four values, 0 included.
    const int size = 2 * PFileCopyProgress::chunkSize + 1000;
    const QByteArray bytes = pattern(size, 'a');
    QVERIFY(writeBytes(dir.filePath("big.dat"), bytes));
    QDir().mkdir(dir.filePath("library"));

    QWidget parent;
    parent.resize(900, 700);
    parent.move(100, 50);
    Run run;
    QList<int> values;
    int maximum = 0;
    QString label;
    run.onValue = [&](PFileCopyProgress &dialog, QProgressBar *bar, int value) {
        values << value;
        maximum = bar->maximum();
        label = dialog.labelText();
    };
    run.install();
    PFileCopyProgress dialog({{dir.filePath("big.dat"), dir.filePath("library/big.dat")}}, &parent);
    QCOMPARE(run.exec(dialog), int(QDialog::Accepted));

    QCOMPARE(values, (QList<int>{0, PFileCopyProgress::chunkSize, 2 * PFileCopyProgress::chunkSize, size}));
    QCOMPARE(maximum, size);
    QCOMPARE(dialog.value(), size);
    QCOMPARE(label, QStringLiteral("Importing 1 out of 1 files\nbig.dat to %1").arg(dir.filePath("library")));
    QCOMPARE(readBytes(dir.filePath("library/big.dat")), bytes);
    // Also shows that no temporary file stays beside the finished copy.
    QCOMPARE(entriesOf(dir.filePath("library")), QStringList{"big.dat"});
    QVERIFY(run.requests.isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

void TestFileCopyProgress::cancelDuringSecondOfFour()
{
    QTemporaryDir from, to;
    // Three chunks per file: cancelling at two leaves a file that is well begun but incomplete.
    const int size = 3 * PFileCopyProgress::chunkSize;
    QList<QPair<QString, QString>> copies;
    for (int i = 1; i <= 4; ++i) {
        const QString name = QStringLiteral("file%1.dat").arg(i);
        QVERIFY(writeBytes(from.filePath(name), pattern(size, char('a' + i))));
        copies.append({from.filePath(name), to.filePath(name)});
    }
    // The second and third destinations hold older files; the fourth does not exist.
    QVERIFY(writeBytes(to.filePath("file2.dat"), "old two"));
    QVERIFY(writeBytes(to.filePath("file3.dat"), "old three"));

    Run run;
    // One answer is enough, since file1.dat has no conflict and file2.dat is the first to ask.
    run.choices = QStringList{"O"};
    bool pictured = false;
    run.onValue = [&](PFileCopyProgress &dialog, QProgressBar *, int value) {
        // The bar starts over for a new file, so the value alone would already match in file 1;
        // the label picks the second.
        if (dialog.labelText().startsWith(QLatin1String("Importing 2 out of 4")) && value >= 2 * PFileCopyProgress::chunkSize) {
            if (!pictured) {
                pictured = true;
                QVERIFY(!saveScreenshot(&dialog, QStringLiteral("file_copy_progress")).isEmpty());
            }
            dialog.cancel();
        }
    };
    run.install();
    PFileCopyProgress dialog(copies, nullptr);
    QCOMPARE(run.exec(dialog), int(QDialog::Rejected));

    QVERIFY(pictured);
    QCOMPARE(readBytes(to.filePath("file1.dat")), pattern(size, 'b'));
    // Overwrite was agreed to, yet the old content must survive because the new copy did not
    // complete.
    QCOMPARE(readBytes(to.filePath("file2.dat")), QByteArray("old two"));
    QCOMPARE(readBytes(to.filePath("file3.dat")), QByteArray("old three"));
    // Neither file4.dat nor a partial temporary file may appear.
    QCOMPARE(entriesOf(to.path()), (QStringList{"file1.dat", "file2.dat", "file3.dat"}));
    // Only file 2 asked; file 3's conflict was never reached.
    QCOMPARE(run.count(PModalDialogs::Dialog), 1);
    QCOMPARE(run.count(PModalDialogs::Message), 0);
}

// Three different failures come first: a missing source, a folder as source and a target folder
// without write permission. The good file is last, so its arrival shows that the copy went on
// after them.
void TestFileCopyProgress::failuresListedAfterCopy()
{
    QTemporaryDir from, to;
    QDir().mkdir(to.filePath("locked"));
    QDir().mkdir(from.filePath("folder.dat"));
    QVERIFY(writeBytes(from.filePath("good.dat"), "good"));
    QVERIFY(writeBytes(from.filePath("blocked.dat"), "blocked"));
    UnwritableGuard locked(to.filePath("locked"));
    if (!locked.made)
        QSKIP("this system cannot make a folder unwritable");

    const QList<QPair<QString, QString>> copies{
        {from.filePath("missing.dat"), to.filePath("missing.dat")},
        {from.filePath("folder.dat"), to.filePath("folder.dat")},
        {from.filePath("blocked.dat"), to.filePath("locked/blocked.dat")},
        {from.filePath("good.dat"), to.filePath("good.dat")},
    };
    Run run;
    run.install();
    PFileCopyProgress dialog(copies, nullptr);
    run.exec(dialog);

    QCOMPARE(readBytes(to.filePath("good.dat")), QByteArray("good"));
    QCOMPARE(entriesOf(to.path()), QStringList{"good.dat"});
    QCOMPARE(entriesOf(to.filePath("locked")), QStringList{});
    // Source paths, in the order of the copy list.
    QCOMPARE(dialog.failedFiles(), (QStringList{from.filePath("missing.dat"), from.filePath("folder.dat"),
                                                from.filePath("blocked.dat")}));
    // One box, after the dialog closed, naming every file that stayed behind.
    QCOMPARE(run.requests.size(), 1);
    const PModalDialogs::Request &box = run.requests.first();
    QCOMPARE(box.kind, PModalDialogs::Message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    for (const char *name : {"missing.dat", "folder.dat", "blocked.dat"})
        QVERIFY2(box.text.contains(from.filePath(name)), qPrintable(box.text));
    QVERIFY(!box.text.contains(QLatin1String("good.dat")));
}

void TestFileCopyProgress::overwriteRefusedKeepsOldFile()
{
    QTemporaryDir from, to;
    QDir().mkdir(to.filePath("locked"));
    QVERIFY(writeBytes(from.filePath("a.dat"), "new"));
    // The old file has to be written before the guard takes the folder's write permission away.
    QVERIFY(writeBytes(to.filePath("locked/a.dat"), "old"));
    UnwritableGuard locked(to.filePath("locked"));
    if (!locked.made)
        QSKIP("this system cannot make a folder unwritable");

    Run run;
    run.choices = QStringList{"O"};
    run.install();
    PFileCopyProgress dialog({{from.filePath("a.dat"), to.filePath("locked/a.dat")}}, nullptr);
    run.exec(dialog);

    QCOMPARE(readBytes(to.filePath("locked/a.dat")), QByteArray("old"));
    // The conflict dialog and then the refusal, which has its own box; so the file is not listed
    // among the failures as well.
    QCOMPARE(run.requests.size(), 2);
    const PModalDialogs::Request &box = run.requests.last();
    QCOMPARE(box.title, QStringLiteral("Overwrite"));
    QCOMPARE(box.text,
             QStringLiteral("Could not overwrite %1.\nPlease check permissions.").arg(to.filePath("locked/a.dat")));
    QVERIFY(dialog.failedFiles().isEmpty());
}

void TestFileCopyProgress::largeFileCountsInKiB()
{
    QTemporaryDir dir;
    // Sparse: three gibibytes on paper, nothing on the disk.
    const qint64 size = 3LL << 30;
    {
        QFile f(dir.filePath("huge.dat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!f.resize(size))
            QSKIP("no sparse file of 3 GiB here");
    }
    Run run;
    int maximum = 0;
    QList<int> values;
    run.onValue = [&](PFileCopyProgress &dialog, QProgressBar *bar, int value) {
        maximum = bar->maximum();
        values << value;
        // Stops after the first chunk, so the three gibibytes are not really copied.
        if (value > 0)
            dialog.cancel();
    };
    run.install();
    PFileCopyProgress dialog({{dir.filePath("huge.dat"), dir.filePath("copy.dat")}}, nullptr);
    QCOMPARE(run.exec(dialog), int(QDialog::Rejected));

    QCOMPARE(maximum, int(size / 1024));
    QCOMPARE(values, (QList<int>{0, PFileCopyProgress::chunkSize / 1024}));
    QCOMPARE(entriesOf(dir.path()), QStringList{"huge.dat"});
}

// The dialog is a widget, so the test needs the full QApplication this macro creates.
QTEST_MAIN(TestFileCopyProgress)
#include "test_file_copy_progress.moc"

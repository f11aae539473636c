// The one way to ask the user: a script answers for the user in tests, and an unattended
// process takes default answers and writes its messages to the log file instead.
#include "LogEntry.h"
#include "PLogContext.h"
#include "PModalDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Checks the two ways PModalDialogs can be answered without a user, a script callback and
// unattended mode, and then how its file dialogs treat name filters and extensions. Most scripted
// tests append each request to the shared `asked` list and return an answer, so a test reads back
// both what was asked and what the caller got. Script and unattended mode are process-wide
// settings: a test sets them itself, and cleanup() clears both before the next one. The file
// dialog tests at the end set neither and work on real QFileDialog widgets.
class TestModalDialogs : public QObject
{
    Q_OBJECT
    QList<PModalDialogs::Request> asked;
    // Read by the script of scriptAnswersEveryKind() at each call, since the lambda captures
    // `this`; changing a field between two calls changes the next answer without installing a new
    // script.
    PModalDialogs::Answer reply;

    // Gives the same empty array for a log file that is absent and for one with nothing in it, so
    // an emptiness check also passes when no log was ever created.
    QByteArray logFile()
    {
        QFile file(PLogContext::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Runs once before the first init(), so that paths taken from QStandardPaths already lead to
    // Qt's test locations rather than the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        // Requests keep raw pointers to dialogs and menus that lived on an earlier test's stack.
        // Clearing drops them and makes asked[0] the first request of the current test; init()
        // runs before each data row too.
        asked.clear();
        reply = {};
        QFile::remove(PLogContext::logFilePath());
    }
    // Qt Test calls this also after a failed check has left the test function early. A script left
    // installed could be called later with references to locals that are gone, as the menu test's
    // lambda captures by reference.
    void cleanup()
    {
        PModalDialogs::setScript({});
        PModalDialogs::setUnattended(false);
    }

    void scriptAnswersEveryKind()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request;
            return reply;
        });
        QVERIFY(PModalDialogs::scripted());

        // No differs from the default button Yes, so the result can only come from the script.
        reply.button = QMessageBox::No;
        QCOMPARE(PModalDialogs::message(QMessageBox::Question, nullptr, "Title", "Really?",
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
                 QMessageBox::No);
        QCOMPARE(asked.last().kind, PModalDialogs::Message);
        QCOMPARE(asked.last().icon, QMessageBox::Question);
        QCOMPARE(asked.last().title, "Title");
        QCOMPARE(asked.last().text, "Really?");
        QCOMPARE(asked.last().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(asked.last().defaultButton, QMessageBox::Yes);

        reply = {};
        // For the three file questions the answer's text is the path, and it comes back as given;
        // nothing has to exist there.
        reply.text = "/tmp/chosen.txt";
        QCOMPARE(PModalDialogs::getSaveFileName(nullptr, "Save log to file", "/docs", "Log file (*.txt)"),
                 "/tmp/chosen.txt");
        QCOMPARE(asked.last().kind, PModalDialogs::SaveFile);
        QCOMPARE(asked.last().value, "/docs");
        // The filter string arrives as a single entry of `choices`, while getItem() below puts one
        // entry there for each item.
        QCOMPARE(asked.last().choices, QStringList{"Log file (*.txt)"});
        QCOMPARE(PModalDialogs::getOpenFileName(nullptr, "Open"), "/tmp/chosen.txt");
        QCOMPARE(asked.last().kind, PModalDialogs::OpenFile);
        QCOMPARE(PModalDialogs::getExistingDirectory(nullptr, "Folder"), "/tmp/chosen.txt");
        QCOMPARE(asked.last().kind, PModalDialogs::Directory);

        bool ok = false;
        reply.text = "typed";
        QCOMPARE(PModalDialogs::getText(nullptr, "Name", "New name:", "old", &ok), "typed");
        QVERIFY(ok);
        QCOMPARE(asked.last().value, "old");
        // Outside the allowed range 1 to 100: the scripted number is clamped like a user's input
        // would be, so 500 comes back as 100.
        reply.number = 500;
        QCOMPARE(PModalDialogs::getInt(nullptr, "Count", "How many?", 5, 1, 100, &ok), 100);
        // The item is found by its text. `number` is still 500 here and the current index 0 would
        // give "a", so "b" shows that neither of them decides.
        reply.text = "b";
        QCOMPARE(PModalDialogs::getItem(nullptr, "Pick", "Which?", {"a", "b"}, 0, &ok), "b");
        QCOMPARE(asked.last().choices, (QStringList{"a", "b"}));

        // From here on the user cancels. The old text and number stay in the reply but must be
        // ignored: getText() gives an empty string, and getInt() gives back its start value 5, not
        // the clamped 100.
        reply.accepted = false;
        QCOMPARE(PModalDialogs::getText(nullptr, "Name", "New name:", "old", &ok), QString());
        QVERIFY(!ok);
        QCOMPARE(PModalDialogs::getInt(nullptr, "Count", "How many?", 5, 1, 100, &ok), 5);
        QVERIFY(PModalDialogs::getSaveFileName(nullptr, "Save").isEmpty());
        // One request for each call above: one message, three file questions, three inputs, then
        // the three cancelled ones.
        QCOMPARE(asked.size(), 10);
        // Scripted, nothing reaches the log.
        QVERIFY(logFile().isEmpty());
    }

    void scriptedBoxWithOwnButtonTexts()
    {
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request;
            PModalDialogs::Answer answer;
            // Names a button by its label instead of its standard value. exec() has to map the
            // label back to the standard button that carries it, here Save; the default is No, so
            // falling back to it would fail the comparison.
            answer.text = "Save and stop";
            return answer;
        });
        QMessageBox box(QMessageBox::Warning, "Warning", "Stop rendering now?",
                        QMessageBox::Save | QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Save)->setText("Save and stop");
        box.button(QMessageBox::Yes)->setText("Stop");
        box.setDefaultButton(QMessageBox::No);
        QCOMPARE(PModalDialogs::exec(box), QMessageBox::Save);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].choices.contains("Save and stop"));
        QCOMPARE(asked[0].defaultButton, QMessageBox::No);
    }

    void scriptedDialogRunsOnlyWhenAsked()
    {
        QDialog dialog;
        dialog.setWindowTitle("Some dialog");
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked << request;
            PModalDialogs::Answer answer;
            // With `execute` left at its default the dialog is not run, and the number becomes
            // exec()'s result. 7 is neither Accepted (1) nor Rejected (0), so it cannot be
            // mistaken for a dialog's own result.
            answer.number = 7;
            return answer;
        });
        QCOMPARE(PModalDialogs::exec(dialog), 7);
        QCOMPARE(asked[0].kind, PModalDialogs::Dialog);
        QCOMPARE(asked[0].dialog, &dialog);
        QCOMPARE(asked[0].title, "Some dialog");

        PModalDialogs::setScript([](const PModalDialogs::Request &) {
            PModalDialogs::Answer answer;
            // Asks for the dialog to run for real, in its own event loop.
            answer.execute = true;
            return answer;
        });
        // Has to be queued before exec(), which blocks until the dialog closes. The timer fires
        // once the dialog's loop is running, and accept() then ends that loop.
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QCOMPARE(PModalDialogs::exec(dialog), int(QDialog::Accepted));
    }

    // The menu has two actions, so 0 and 1 are the valid numbers; `chosen` is the expected index,
    // with -1 for no action. The "closed" row pairs a valid number with a refusal, and the refusal
    // wins.
    void scriptedMenuChoosesByIndex_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("chosen");
        QTest::newRow("second") << true << 1 << 1;
        QTest::newRow("closed") << false << 1 << -1;
        QTest::newRow("past the end") << true << 2 << -1;
        QTest::newRow("negative") << true << -1 << -1;
    }
    void scriptedMenuChoosesByIndex()
    {
        QFETCH(bool, accepted);
        QFETCH(int, number);
        QFETCH(int, chosen);
        QMenu menu("Color");
        const QList<QAction *> actions{menu.addAction("Diffuse"), menu.addAction("Specular")};
        PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
            asked << request;
            PModalDialogs::Answer answer;
            answer.accepted = accepted;
            answer.number = number;
            return answer;
        });
        // The sign is tested first because QList::at(-1) would be out of range; a negative
        // `chosen` expects a null action.
        QCOMPARE(PModalDialogs::exec(menu, QPoint(10, 10)), chosen < 0 ? nullptr : actions.at(chosen));
        QCOMPARE(asked[0].kind, PModalDialogs::Menu);
        QCOMPARE(asked[0].menu, &menu);
        QCOMPARE(asked[0].title, "Color");
        QCOMPARE(asked[0].choices, (QStringList{"Diffuse", "Specular"}));
    }

    // A menu has no default answer to take, so even a single entry is not chosen, and exec()
    // returns at once instead of waiting for a click.
    void unattendedMenuChoosesNothing()
    {
        PModalDialogs::setUnattended(true);
        QMenu menu("Color");
        menu.addAction("Diffuse");
        QCOMPARE(PModalDialogs::exec(menu, QPoint(0, 0)), nullptr);
    }

    // Button values travel as plain ints and are cast back at the call. The rows cover a lone Ok,
    // a named default, and no default at all, where Save | Cancel yields Save.
    void unattendedTakesDefaultsAndLogs_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
        QTest::newRow("default") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
                                 << int(QMessageBox::No);
        QTest::newRow("first button") << int(QMessageBox::Save | QMessageBox::Cancel) << int(QMessageBox::NoButton)
                                      << int(QMessageBox::Save);
    }
    void unattendedTakesDefaultsAndLogs()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        PModalDialogs::setUnattended(true);
        QCOMPARE(int(PModalDialogs::message(QMessageBox::Warning, nullptr, "Failed to create folder", "No room",
                                            QMessageBox::StandardButtons(buttons),
                                            QMessageBox::StandardButton(defaultButton))),
                 answer);
        // A line is the severity letter in brackets, the title, a colon and the text. It is read
        // right after message() returns, so the entry must have reached the file by then.
        QVERIFY2(logFile().contains("[W] Failed to create folder: No room\n"), logFile().constData());
    }

    void unattendedQuestionsAreCancelled()
    {
        PModalDialogs::setUnattended(true);
        // Starts as true, and is set to true again before getInt(), so that each call has to write
        // false itself to pass.
        bool ok = true;
        QVERIFY(PModalDialogs::getSaveFileName(nullptr, "Save").isEmpty());
        QVERIFY(PModalDialogs::getExistingDirectory(nullptr, "Folder").isEmpty());
        QVERIFY(PModalDialogs::getText(nullptr, "Name", "New name:", "old", &ok).isEmpty());
        QVERIFY(!ok);
        ok = true;
        QCOMPARE(PModalDialogs::getInt(nullptr, "Count", "How many?", 5, 1, 100, &ok), 5);
        QVERIFY(!ok);
        PModalDialogs::message(QMessageBox::Critical, nullptr, "Prismel", "Broken");
        QVERIFY(logFile().contains("[C] Prismel: Broken\n"));
    }

    // `filter` is the program's form, `shown` the form a dialog gets, and `listed` the matching
    // files of the test folder in sorted order. A single ";" becomes a blank and a trailing one
    // vanishes, but ";;" must survive because Qt separates whole filters with it.
    void fileDialogFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("program list") << "*.hdr;*.hdz;*.exr;*.dds" << "*.hdr *.hdz *.exr *.dds"
                                      << QStringList{"sky.exr", "studio.hdr"};
        QTest::newRow("trailing separator") << "*.txt;*.hdr;" << "*.txt *.hdr" << QStringList{"notes.txt", "studio.hdr"};
        QTest::newRow("named, two filters") << "Environments (*.hdr;*.exr);;All files (*)"
                                            << "Environments (*.hdr *.exr);;All files (*)"
                                            << QStringList{"sky.exr", "studio.hdr"};
        QTest::newRow("already blanks") << "Files (*.txt *.exr)" << "Files (*.txt *.exr)"
                                        << QStringList{"notes.txt", "sky.exr"};
    }

    // The program's filter lists are ";"-separated; a file dialog given them as they are lists
    // no file at all, so every file dialog gets them as blank-separated patterns.
    void fileDialogFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        QFETCH(QStringList, listed);
        QCOMPARE(PModalDialogs::nameFilter(filter), shown);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const char *name : {"studio.hdr", "sky.exr", "notes.txt"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
        // The QFileSystemModel looked up below is a child of Qt's own dialog; a native one would
        // offer no model to inspect.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(PModalDialogs::nameFilter(filter));
        auto *model = dialog.findChild<QFileSystemModel *>();
        QVERIFY(model);
        const auto shownFiles = [&] {
            QStringList names;
            const QModelIndex root = model->index(folder.path());
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, 0, root);
                // A file system model can keep names that fail the filter as disabled rows instead
                // of hiding them, so only enabled rows count. Folders are skipped, as name filters
                // are meant for files.
                if (!model->isDir(index) && (model->flags(index) & Qt::ItemIsEnabled))
                    names << index.data().toString();
            }
            names.sort();
            return names;
        };
        // The model reads the folder in the background, so its rows arrive after the dialog is
        // built and the list is polled for up to ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(shownFiles(), listed, 10000);
    }

    void saveDialogAddsTheFiltersExtension_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("chosenFilter"); // -1: the first, as the dialog opens
        QTest::addColumn<QString>("suggested"); // a file name given with the folder
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("addSuffix");
        QTest::addColumn<QString>("saved");
        QTest::newRow("scene") << "BIP files (*.bip)" << -1 << "" << "walk" << true << "walk.bip";
        QTest::newRow("already has it") << "BIP files (*.bip)" << -1 << "" << "walk.bip" << true << "walk.bip";
        // The extension comes from the chosen filter's first pattern: entry 1 is JPEG with
        // "*.jpg;*.jpeg", so "shot" becomes "shot.jpg".
        QTest::newRow("second filter chosen") << "PNG (*.png);;JPEG (*.jpg;*.jpeg)" << 1 << "" << "shot" << true
                                              << "shot.jpg";
        QTest::newRow("any file") << "All files (*)" << -1 << "" << "notes" << true << "notes";
        // Nothing is typed in this row, so the name edit keeps what the dialog was opened with.
        QTest::newRow("suggested name kept") << "BIP files (*.bip)" << -1 << "proposal.bip" << "" << true
                                             << "proposal.bip";
        // The screenshot dialog numbers a name without an extension itself.
        QTest::newRow("caller names it") << "JPEG (*.jpg);;PNG (*.png)" << -1 << "" << "shot" << false << "shot";
    }

    // Qt's own save dialog keeps a name typed without an extension as it is; the platforms'
    // dialogs add the chosen filter's, and a scene saved as "walk" would be missing from the
    // open dialog's "*.bip" list.
    void saveDialogAddsTheFiltersExtension()
    {
        QFETCH(QString, filter);
        QFETCH(int, chosenFilter);
        QFETCH(QString, suggested);
        QFETCH(QString, typed);
        QFETCH(bool, addSuffix);
        QFETCH(QString, saved);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Keeps later ticks from answering again while the queued accept is still pending, and
        // shows at the end that a dialog really appeared.
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        // getSaveFileName() blocks in the dialog's event loop, so the answer has to come from a
        // timer that fires inside that loop and finds the dialog as the active modal widget.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            if (chosenFilter >= 0) {
                auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                QVERIFY(types);
                // What a click on the list's entry sends.
                types->setCurrentIndex(chosenFilter);
                // setCurrentIndex() alone does not send the activated signals, which Qt keeps for
                // a user's choice, so they are emitted by hand.
                emit types->activated(chosenFilter);
                emit types->textActivated(types->currentText());
            }
            if (!typed.isEmpty()) {
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                name->setText(typed);
            }
            // QFileDialog::accept() is protected, hence the call by name. Queuing it lets this
            // slot return before the dialog closes.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        poll.start();
        // Without a suggested name the dialog starts in the folder itself. The folder is new and
        // empty, so no question about overwriting a file comes up.
        const QString start = suggested.isEmpty() ? folder.path() : folder.filePath(suggested);
        const QString chosen = PModalDialogs::getSaveFileName(nullptr, QStringLiteral("Save"), start, filter, addSuffix);
        poll.stop();
        QVERIFY(answered);
        QCOMPARE(QFileInfo(chosen).fileName(), saved);
        QCOMPARE(QFileInfo(chosen).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    }
};

// Creates the QApplication that the widgets here need before running the tests.
QTEST_MAIN(TestModalDialogs)
#include "test_modal_dialogs.moc"

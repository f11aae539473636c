// A SIGTERM while a converter runs: the main window ends the import as Cancel does, the
// converter (one that ignores SIGTERM) is gone, and the window closes as Exit closes it,
// asking nothing of a scene without changes; a model imported with -import at start is such a
// change, and the signal asks to save it.
#include "main_window_run.h"

#include "PNode.h"
#include "PQuitSignals.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"

#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <cerrno>

class TestQuitOnSignal : public QObject
{
    Q_OBJECT

    MainWindowRun run;
    QTemporaryDir work;

private slots:
    // Asked to end while the start-up scene still loads: the window that the first frame would
    // show must stay closed, or the program would live on after the signal.
    void signalDuringStartUpKeepsTheWindowClosed()
    {
        MainWindowRun early;
        QVERIFY(early.prepare());
        PMainWindow *window = early.start();
        PContext *hub = early.hub();
        window->quitOnSignal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(hub->quitting, int(60000 * PRISMEL_TEST_TIME_SCALE));
        QTRY_VERIFY_WITH_TIMEOUT(!hub->sceneOpening, int(60000 * PRISMEL_TEST_TIME_SCALE));
        QCoreApplication::processEvents();
        QVERIFY(!window->isVisible());
        QVERIFY(!window->firstFrameInitialized);
    }

    // -import at start changes the scene as an import from the menu does: the start-up
    // scene's own clearing of the modified flag must not take that back.
    void signalAfterStartupImportAsksToSave()
    {
        MainWindowRun start;
        QVERIFY(start.prepare());
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString programs = files.filePath(QStringLiteral("programs"));
        QVERIFY(QDir().mkpath(programs));
        QVERIFY(QFile::link(QStringLiteral(TEST_CONVERTER), programs + QStringLiteral("/orvane_geometry_stl")));
        const QString input = writeFile(
            files, QStringLiteral("part.stl"),
            "//---orvane:tvo:6---\n//---import:tvo:1\ngroup \"Part\" 1 {\n  object \"Imported box\" 0 {\n"
            "    geometry \"triangles\" {\n"
            "      \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n  }\n}\n");
        QVERIFY(!input.isEmpty());
        start.answer = [](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            reply.execute = request.dialog != nullptr;
            if (request.text == QLatin1String("Save changes"))
                reply.button = QMessageBox::Discard;
            return reply;
        };
        PContext *hub = start.hub();
        hub->importManager->setProgramFolder(programs);
        PCommandLineOptions options;
        options.showSplash = false;
        options.importRequested = true;
        options.importFile = input;
        PMainWindow *window = start.start(options);
        QVERIFY(start.waitUntilShown());
        QVERIFY2(!start.askedFor(QStringLiteral("Import Error")), qPrintable(start.asked.join('\n')));
        QVERIFY(!hub->sceneModel->topNodes.empty());
        QVERIFY(hub->sceneModel->topNodes.front()->findByName(QStringLiteral("Imported box")));
        QVERIFY(hub->renderContext->generalApi->modified_flag(false, false));

        start.asked.clear();
        window->quitOnSignal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(hub->quitting, int(60000 * PRISMEL_TEST_TIME_SCALE));
        // Where a window can ask, it asks; without one the log says what is lost.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QVERIFY2(start.askedFor(QStringLiteral("Save changes")), qPrintable(start.asked.join('\n')));
    }

    // A real box is open, an import's error box or a question of its own: the signal closes it
    // as its Escape would, and the program ends.
    void signalClosesAnOpenBox_data()
    {
        QTest::addColumn<bool>("duringImport");
        QTest::newRow("import error box") << true;
        QTest::newRow("question outside an import") << false;
    }
    void signalClosesAnOpenBox()
    {
        QFETCH(bool, duringImport);
        MainWindowRun boxed;
        QVERIFY(boxed.prepare());
        PMainWindow *window = boxed.start();
        QVERIFY(boxed.waitUntilShown());
        PContext *hub = boxed.hub();
        // Nobody scripts the answer: the boxes are the real ones.
        PModalDialogs::setScript({});
        QString shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !shown.isEmpty() || !box->isVisible())
                return;
            shown = box->text();
            window->quitOnSignal(SIGTERM);
        });
        poll.start(20);
        if (duringImport) {
            const QString input = writeFile(work, QStringLiteral("scan.xyz"), "not a model\n");
            const QByteArray path = input.toUtf8();
            PImport_parm parameters;
            parameters.setDefaults();
            parameters.path = path.constData();
            parameters.placement.make_identity();
            QVERIFY(!window->import(parameters));
            QCOMPARE(shown, QStringLiteral("Unknown file format"));
        } else {
            const QMessageBox::StandardButton answer = PModalDialogs::message(
                QMessageBox::Question, window, QStringLiteral("Prismel"), QStringLiteral("Go on?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            QCOMPARE(shown, QStringLiteral("Go on?"));
            // As Escape answers it.
            QCOMPARE(answer, QMessageBox::No);
        }
        poll.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), int(5000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY(hub->quitting);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void signalDuringImportEndsConverterAndCloses()
    {
        QVERIFY(work.isValid());
        QVERIFY(run.prepare());
        PMainWindow *window = run.start();
        QVERIFY(run.waitUntilShown());
        QVERIFY(installQuitSignals(window));

        const QString programs = work.filePath(QStringLiteral("programs"));
        QVERIFY(QDir().mkpath(programs));
        QVERIFY(QFile::link(QStringLiteral(TEST_CONVERTER), programs + QStringLiteral("/orvane_geometry_stl")));
        PContext *hub = run.hub();
        hub->importManager->setProgramFolder(programs);
        const QString input = writeFile(work, QStringLiteral("part.stl"),
                                        "#converter ignore-term pause 600000\n//---orvane:tvo:6---\n"
                                        "group \"Part\" 1 {\n}\n");
        QVERIFY(!input.isEmpty());
        const QByteArray path = input.toUtf8();

        run.answer = [](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            reply.execute = request.dialog != nullptr;
            return reply;
        };
        // Once the converter is half way, the signal comes, as from a shutdown.
        qint64 converter = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QFile pid(input + QStringLiteral(".pid"));
            if (converter || !pid.open(QIODevice::ReadOnly))
                return;
            converter = pid.readAll().trimmed().toLongLong();
            if (converter > 0)
                ::kill(::getpid(), SIGTERM);
        });
        poll.start(20);

        PImport_parm parameters;
        parameters.setDefaults();
        parameters.path = path.constData();
        parameters.placement.make_identity();
        parameters.adjust_camera = parameters.adjust_environment = false;
        const bool imported = window->import(parameters);
        poll.stop();
        QVERIFY(!imported);
        QVERIFY(converter > 0);
        // The quit follows the import's end.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), int(60000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY(hub->quitting);
        // No box: not the import's failure, not "Quit Prismel?".
        QVERIFY2(!run.askedFor(QStringLiteral("Import Error")) && !run.askedFor(QStringLiteral("Quit Prismel?")),
                 qPrintable(run.asked.join('\n')));
        // The converter that ignored SIGTERM was ended and reaped: no such process.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(converter), 0) != 0 && errno == ESRCH, int(30000 * PRISMEL_TEST_TIME_SCALE));
    }

};

QTEST_MAIN(TestQuitOnSignal)
#include "test_quit_on_signal.moc"

// Closing the main window while the local render queue runs: the window manager's close
// request reaches the window although the queue's progress blocks it, and the window asks
// whether to wait for the queue, stop it or go on. The job runs in a stand-in child that
// ends when the test opens its gate, so nothing here depends on how long a render takes.
#include "main_window_run.h"

#include "render/PRenderDialog.h"
#include "render/PRenderQueueEntry.h"
#include "render/PRenderQueueTab.h"

#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
// What a window manager sends when the user clicks a window's close button.
bool sendWindowManagerClose(xcb_window_t window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    const bool sent = xcb_flush(connection) > 0;
    xcb_disconnect(connection);
    return sent;
}
} // namespace

class TestCloseDuringQueue : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { PRenderQueueTab::setJobProgram({}); }

    void closeAsksAboutTheRunningQueue_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("jobStaysQueued");
        QTest::newRow("wait") << int(QMessageBox::Yes) << true << false;
        QTest::newRow("stop") << int(QMessageBox::Abort) << true << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }

    void closeAsksAboutTheRunningQueue()
    {
        QFETCH(int, button);
        QFETCH(bool, closes);
        QFETCH(bool, jobStaysQueued);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the window manager's close request is an X11 message");

        MainWindowRun run;
        QVERIFY(run.prepare());
        PMainWindow *window = run.start();
        QVERIFY(run.waitUntilShown());
        PContext *hub = run.hub();
        const QString scenes = run.home.filePath(QStringLiteral("queue"));
        QVERIFY(QDir().mkpath(scenes));
        hub->configuration->scene = scenes;

        // The child waits for the gate (at most a minute), as a render waits for its end.
        const QString gate = run.home.filePath(QStringLiteral("gate"));
        const QString child = writeFile(run.home, QStringLiteral("job-child"),
                                        "#!/bin/sh\ni=0\nwhile [ ! -e \"" + gate.toUtf8() +
                                            "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\nexit 0\n");
        QVERIFY(QFile::setPermissions(child, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PRenderQueueTab::setJobProgram(child);
        const QString jobFile = QDir(scenes).filePath(QStringLiteral("bottle.jpg.ext"));
        QVERIFY(!writeFile(run.home, QStringLiteral("queue/bottle.jpg.ext"), "a job\n").isEmpty());
        auto *entry = new PRenderQueueEntry(jobFile);
        entry->output = run.home.filePath(QStringLiteral("bottle.jpg"));
        entry->total_frames = 1;
        QVERIFY(!writeFile(run.home, QStringLiteral("queue/q.xml"), queueFileXml({entry})).isEmpty());
        delete entry;

        window->render();
        PRenderDialog *dialog = window->renderDialogIfMade();
        QVERIFY(dialog);
        PRenderQueueTab *queue = dialog->queueTab;

        QStringList questions;
        run.answer = [&](const PModalDialogs::Request &request) {
            questions << request.text;
            PModalDialogs::Answer reply;
            reply.button = request.text == QLatin1String("The render queue is rendering.")
                               ? QMessageBox::StandardButton(button)
                               : request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                                : QMessageBox::Ok;
            reply.accepted = request.kind == PModalDialogs::Message;
            return reply;
        };
        // Once the queue's progress blocks the window, the user clicks its close button (again,
        // should a click go unanswered); once the question was answered, the job may end.
        bool closeSent = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (questions.isEmpty() && queue->isProcessing() && !queue->findChildren<QProgressDialog *>().isEmpty() &&
                QGuiApplication::modalWindow()) {
                closeSent = sendWindowManagerClose(xcb_window_t(window->windowHandle()->winId()));
                QVERIFY(closeSent);
            }
            if (!questions.isEmpty() && !QFileInfo::exists(gate))
                writeFile(run.home, QStringLiteral("gate"), "open\n");
        });
        user.start(20);
        // The close must not wait for the minute the child gives the gate.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [&] { writeFile(run.home, QStringLiteral("gate"), "open\n"); });
        giveUp.start(int(30000 * PRISMEL_TEST_TIME_SCALE));
        queue->processAction();
        user.stop();

        QVERIFY(closeSent);
        QVERIFY2(giveUp.isActive(), "the close request was never asked about");
        QCOMPARE(questions.count(QStringLiteral("The render queue is rendering.")), 1);
        QCOMPARE(queue->isProcessing(), false);
        QStringList queued;
        for (const PRenderQueueEntry *left : queue->entries())
            queued << left->file;
        QCOMPARE(queued, jobStaysQueued ? QStringList{jobFile} : QStringList{});
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), int(30000 * PRISMEL_TEST_TIME_SCALE));
            QVERIFY(hub->quitting);
            // The answer was the quit: "Quit Prismel?" is not asked again.
            QVERIFY2(!run.askedFor(QStringLiteral("Quit Prismel?")), qPrintable(run.asked.join('\n')));
        } else {
            // Whatever the queue's end posted has run.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QVERIFY(window->isVisible());
            QVERIFY(!hub->quitting);
        }
    }
};

QTEST_MAIN(TestCloseDuringQueue)
#include "test_close_during_queue.moc"

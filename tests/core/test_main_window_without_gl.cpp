// The main window on a platform without OpenGL (offscreen): it starts and shows itself, its
// view says that it cannot show the real-time image instead of crashing at the first frame,
// and the rest of the window goes on working.
#include "main_window_run.h"

#include "realtime/PCentralWidget.h"

#include <QGraphicsView>
#include <QImage>

class TestMainWindowWithoutGl : public QObject
{
    Q_OBJECT

    MainWindowRun run;

private slots:
    void viewSaysSoAndWindowWorks()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(run.prepare());
        PMainWindow *window = run.start();
        QVERIFY2(run.waitUntilShown(), qPrintable(run.startupErrors.join('\n')));
        PCentralWidget *view = window->centralView();
        QVERIFY(view);
        QVERIFY(!view->glWidget());
        // Frames go on being asked for; none may reach a GL surface.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        view->resize(640, 400);
        const QImage shot = view->view()->viewport()->grab().toImage();
        QVERIFY(!shot.isNull());
        // The notice: light text on the dark background, in the band below the welcome bubble.
        int light = 0, dark = 0;
        for (int y = shot.height() * 7 / 10; y < shot.height() * 9 / 10; ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const int grey = qGray(shot.pixel(x, y));
                light += grey > 150;
                dark += grey < 60;
            }
        QVERIFY2(light > 50 && dark > light, qPrintable(QStringLiteral("%1 light, %2 dark").arg(light).arg(dark)));
        // Screenshots of the view have no frame to read: a refusal, not a crash.
        QByteArray png;
        QVERIFY(!view->grabFrame(png, QSize(64, 64), "png"));
        QVERIFY(run.startupErrors.isEmpty());
        // And the window closes as Exit closes it.
        run.answer = [](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            reply.button = request.text == QLatin1String("Save changes") ? QMessageBox::Discard
                           : request.text.contains(QStringLiteral("Quit Prismel?")) ? QMessageBox::Yes
                                                                                   : request.defaultButton;
            return reply;
        };
        QVERIFY2(window->close(), qPrintable(run.asked.join(QLatin1Char(10))));
        QVERIFY(!window->isVisible());
    }
};

QTEST_MAIN(TestMainWindowWithoutGl)
#include "test_main_window_without_gl.moc"

// The render output window on a real X screen with OpenGL: a large render is shown
// down-sampled, the picture on screen is the image, and arrow keys change what is shown.

#include "output_fixture.h"

#include <orv/codes.h>

#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// The quadrant colours of the test image, at half intensity so that exposure can double them.
std::vector<float> quadrant(int x, int y)
{
    if (y < 1000)
        return x < 1500 ? std::vector<float>{0.5f, 0.0f, 0.0f} : std::vector<float>{0.0f, 0.5f, 0.0f};
    return x < 1500 ? std::vector<float>{0.0f, 0.0f, 0.5f} : std::vector<float>{0.5f, 0.5f, 0.5f};
}

QRgb onScreen(const QImage& shot, QWidget* view, QPoint inView)
{
    const QPoint at = view->mapTo(view->window(), inView) * shot.devicePixelRatio();
    return shot.pixel(at);
}
} // namespace

class TestOutputWindow : public QObject
{
    Q_OBJECT
private slots:
    void largeRenderIsShownDownSampled();
    void lostWindowEndsTheWait_data();
    void lostWindowEndsTheWait();
};

void TestOutputWindow::largeRenderIsShownDownSampled()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (screen.width() < 1500 || screen.height() < 1050)
        QSKIP("needs a screen of at least 1500 x 1050 (scripts/test starts one of 1600 x 1200)");

    TestEngine engine(3);
    Driver driver;
    QVERIFY(driver->open(engine.scene, 3000, 2000, 1.0f, "studio", 0, 3));
    orvQt_buffer* buffer = driver->display;
    orvQt_win* window = buffer->handle.window;
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QString("\"studio\" [3000 x 2000] shown at [1500 x 1000]"));
    QCOMPARE(buffer->width, 1500);
    QCOMPARE(buffer->height, 1000);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* gl = qobject_cast<orvQt_gl*>(window->view);
    QVERIFY2(gl, "the view draws with OpenGL on an X screen");

    for (int y = 0; y < 2000; y += 500)
        for (int x = 0; x < 3000; x += 500) {
            TestBlock tile(x, y, 500, 500, quadrant(x, y));
            driver->put_block(tile.get());
        }
    orvOutput_event event{0, 0};
    QCOMPARE(driver->check_input(&event), 0);

    const QImage frame = gl->grabFramebuffer();
    QCOMPARE(frame.size(), QSize(1500, 1000));
    QCOMPARE(frame.pixel(100, 100), qRgb(127, 0, 0));
    QCOMPARE(frame.pixel(1400, 100), qRgb(0, 127, 0));
    QCOMPARE(frame.pixel(100, 900), qRgb(0, 0, 127));
    QCOMPARE(frame.pixel(1400, 900), qRgb(127, 127, 127));

    // What the X server shows in the window, as a user would see it.
    QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    shot.save(QStringLiteral(PRISMEL_BINARY_DIR "/tests/output_window.png"));
    QCOMPARE(onScreen(shot, window->view, {100, 100}), qRgb(127, 0, 0));
    QCOMPARE(onScreen(shot, window->view, {1400, 900}), qRgb(127, 127, 127));
    QCOMPARE(window->button->text(), QString("Stop"));

    // Shift with Right doubles the gamma: 255 × 0.5^(1/2) = 180.3; Right then doubles the
    // exposure. The next poll shows each.
    QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
    driver->check_input(&event);
    QCOMPARE(buffer->gamma, 2.0f);
    QVERIFY(qAbs(qRed(gl->grabFramebuffer().pixel(100, 100)) - 180) <= 1);
    shot = window->screen()->grabWindow(window->winId()).toImage();
    shot.save(QStringLiteral(PRISMEL_BINARY_DIR "/tests/output_window_gamma.png"));
    QVERIFY(qAbs(qRed(onScreen(shot, window->view, {100, 100})) - 180) <= 1);
    QTest::keyClick(window, Qt::Key_Right);
    driver->check_input(&event);
    QCOMPARE(buffer->exposure, 2.0f);
    QCOMPARE(gl->grabFramebuffer().pixel(100, 100), qRgb(255, 0, 0));

    orv_rendering_done(engine.scene, true);
    driver->check_input(&event);
    QCOMPARE(window->button->text(), QString("Close"));
    window->button->click();
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, ORV_EVENT_STOP);
    driver->close(engine.scene);
}

void TestOutputWindow::lostWindowEndsTheWait_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("deleted") << true;
    QTest::newRow("hidden") << false;
}

// A render window that goes without its close path: the wait for it after the render ends
// at the next poll, and it is no stop of the render.
void TestOutputWindow::lostWindowEndsTheWait()
{
    QFETCH(bool, deleted);
    TestEngine engine(3);
    Driver driver;
    QVERIFY(driver->open(engine.scene, 200, 100, 1.0f, "lost", 0, 3));
    orvQt_win* window = driver->display->handle.window;
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    orvOutput_event event{ORV_EVENT_NONE, 0};
    QCOMPARE(driver->check_input(&event), 0);
    if (deleted)
        delete window;
    else
        window->hide();
    event = {ORV_EVENT_NONE, 0};
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, orvQt_event_window_lost);
    orv_rendering_done(engine.scene, true);
    QCOMPARE(driver->check_input(&event), 1);
    QCOMPARE(event.type, orvQt_event_window_lost);
    driver->close(engine.scene);
    QVERIFY(!deleted || driver->display == nullptr);
}

QTEST_MAIN(TestOutputWindow)
#include "test_output_window.moc"

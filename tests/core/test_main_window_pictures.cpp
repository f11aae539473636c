// The main window on the X server as a user first sees it: the splash while the start-up
// scene loads, the scene's first frame in the view, and the about box over the window.
// Leaves pictures of the three in the build's screenshots folder.
#include "PContext.h"
#include "PRenderContext.h"
#include "about_dialog.h"
#include "main_window.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeOverlay.h"
#include "realtime/PRealtimeScene.h"
#include "splash_window.h"

#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QGraphicsView>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <algorithm>

class TestMainWindowPictures : public QObject
{
    Q_OBJECT

private slots:
    void firstFrameReachesView();
    void screenshotConfirmationReadsAsItsText();
};

// Dark and light both: the start-up scene has a dark backdrop and a light object.
static bool showsPicture(const QImage &image)
{
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const int grey = qGray(image.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    return high - low > 100;
}

void TestMainWindowPictures::firstFrameReachesView()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QPointer<PSplashWindow> splash = dynamic_cast<PSplashWindow *>(window->progressDisplay);
    QVERIFY(splash);
    QVERIFY(QTest::qWaitForWindowExposed(splash));
    splash->setLabelText(QStringLiteral("Loading startup.bip"));
    splash->setValue(0.6f);
    QVERIFY(!saveScreenshot(splash, QStringLiteral("main_window_splash")).isEmpty());

    QVERIFY(run.waitUntilShown());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    PContext *hub = PContext::existingInstance();
    const QString title = window->windowTitle();
    QVERIFY(title.startsWith(QLatin1String("Prismel 4.3")));
    QVERIFY(title.contains(QLatin1String("startup.bip")));

    // The view fetches the scene's frames and shows the scene, not a blank.
    QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter > 0, 60000 * PRISMEL_TEST_TIME_SCALE);
    QImage frame;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QByteArray png;
            if (!window->centralView()->grabFrame(png, QSize(-1, -1), "PNG"))
                return false;
            frame = QImage::fromData(png, "PNG");
            return !frame.isNull() && showsPicture(frame);
        }(),
        60000 * PRISMEL_TEST_TIME_SCALE);
    QCOMPARE(frame.size(), QSize(hub->renderContext->width, hub->renderContext->height));
    // A widget grab leaves GL content out: the window's picture is what the X server shows,
    // taken once the view's frame has reached the screen. The splash stays up a moment after
    // the load and lies over the window, where its own picture would pass for the scene's.
    QTRY_VERIFY_WITH_TIMEOUT(!splash || !splash->isVisible(), 20000 * PRISMEL_TEST_TIME_SCALE);
    QImage onScreen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onScreen = window->screen()->grabWindow(window->winId()).toImage();
            const QRect view(window->centralView()->mapTo(window, QPoint(0, 0)), window->centralView()->size());
            // The lower half: the welcome bubble above would pass for a picture on a black view.
            const QRect lower(view.left(), view.center().y(), view.width(), view.height() / 2);
            return !onScreen.isNull() && showsPicture(onScreen.copy(lower));
        }(),
        20000);
    QVERIFY(QDir().mkpath(screenshotFolder()));
    QVERIFY(onScreen.save(QDir(screenshotFolder()).filePath("main_window_startup_scene.png"), "PNG"));

    PAboutDialog about(window, hub);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(!saveScreenshot(&about, QStringLiteral("main_window_about")).isEmpty());
}

// The text pixels of a picture, row by row: the popup's dark glyphs on its light box.
static QVector<bool> textMask(const QImage &image)
{
    QVector<bool> mask(qsizetype(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mask[qsizetype(y) * image.width() + x] = qGray(image.pixel(x, y)) < 90;
    return mask;
}

// After Screenshot the confirmation in the view's corner shows its text once, glyph for glyph
// as the overlay's painter draws it into an image: not sheared, not drawn over itself.
void TestMainWindowPictures::screenshotConfirmationReadsAsItsText()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PMainWindow *window = run.start();
    QVERIFY(run.waitUntilShown());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    PContext *hub = PContext::existingInstance();
    QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter > 0, 60000 * PRISMEL_TEST_TIME_SCALE);
    PConfigurationContext *config = hub->configuration;
    config->screenshot = run.home.filePath(QStringLiteral("shots"));
    QVERIFY(QDir().mkpath(config->screenshot));
    config->screenshot_prompt_filename = false;
    config->screenshot_save_camera = false;
    PRealtimeOverlay *overlay = window->centralView()->scene()->realtimeOverlay();
    // The popup stays until this test has read it.
    overlay->setPopupScheduler([](int) {});
    // The view's picture on the screen first: the popup is read against it.
    QWidget *viewport = window->centralView()->view()->viewport();
    const QRect lower(viewport->mapTo(window, QPoint(0, viewport->height() / 2)),
                      QSize(viewport->width(), viewport->height() / 2));
    QTRY_VERIFY_WITH_TIMEOUT(showsPicture(window->screen()->grabWindow(window->winId()).toImage().copy(lower)),
                             60000 * PRISMEL_TEST_TIME_SCALE);

    window->takeScreenshot();
    const QString text = hub->statusText;
    QVERIFY(text.startsWith(QLatin1String("Saved screenshot to ")));

    const int width = viewport->width(), height = viewport->height();
    QImage reference(width, height, QImage::Format_ARGB32_Premultiplied);
    reference.fill(QColor(100, 100, 100));
    {
        QPainter painter(&reference);
        painter.setFont(viewport->font());
        overlay->drawPainter(&painter, width, height);
    }
    QFont font = viewport->font();
    font.setPointSize(10);
    const QFontMetrics metrics(font);
    // The box without its frame line, which lies over the view's own picture.
    const QRect box = PRealtimeOverlay::popupBox(metrics.horizontalAdvance(text), metrics.height(), width, height)
                          .adjusted(2, 2, -2, -2);
    const QVector<bool> expected = textMask(reference.copy(box));
    const int glyphPixels = int(expected.count(true));
    QVERIFY2(glyphPixels > 100, qPrintable(QString::number(glyphPixels)));

    // What the X server shows: the popup's text, once it has reached the screen. Antialiased
    // edges may land a pixel either way; a sheared or doubled text differs in most glyphs.
    const QRect onWindow = box.translated(viewport->mapTo(window, QPoint(0, 0)));
    int differing = -1;
    const auto readsCleanly = [&] {
        viewport->update();
        const QVector<bool> shown = textMask(window->screen()->grabWindow(window->winId()).toImage().copy(onWindow));
        if (shown.size() != expected.size())
            return false;
        differing = 0;
        for (qsizetype i = 0; i < shown.size(); ++i)
            differing += shown[i] != expected[i] ? 1 : 0;
        return differing * 4 < glyphPixels;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(readsCleanly(),
                              qPrintable(QStringLiteral("%1 of %2 glyph pixels differ").arg(differing).arg(glyphPixels)),
                              20000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(QDir().mkpath(screenshotFolder()));
    QVERIFY(window->screen()->grabWindow(window->winId()).save(
        QDir(screenshotFolder()).filePath(QStringLiteral("main_window_screenshot_confirmation.png")), "PNG"));
    hub->statusText.clear();
}

QTEST_MAIN(TestMainWindowPictures)
#include "test_main_window_pictures.moc"

// The screenshot helper of the tests, and the picture of the main window as it stands.
#include "../common/screenshot.h"
#include "PCommandLineOptions.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "main_window.h"
#include "user_folders.h"

#include <QFile>
#include <QPalette>
#include <QtTest>

namespace {
QWidget *filledWidget(const QColor &colour)
{
    auto *widget = new QWidget;
    widget->setFixedSize(40, 30);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}
} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writesAndReplaces();
    void badNames_data();
    void badNames();
    void mainWindow();

private:
    QTemporaryDir home;
};

void TestScreenshots::initTestCase()
{
    QVERIFY(home.isValid());
    isolateUserFolders(home);
}

void TestScreenshots::writesAndReplaces()
{
    std::unique_ptr<QWidget> red(filledWidget(Qt::red));
    const QString path = saveScreenshot(red.get(), "screenshot_probe");
    QCOMPARE(path, screenshotFolder() + "/screenshot_probe.png");
    QImage first(path);
    QCOMPARE(first.size(), QSize(40, 30) * red->devicePixelRatio());
    QCOMPARE(first.pixelColor(5, 5), QColor(Qt::red));

    // The next run's picture replaces it under the same name.
    std::unique_ptr<QWidget> blue(filledWidget(Qt::blue));
    QCOMPARE(saveScreenshot(blue.get(), "screenshot_probe"), path);
    QCOMPARE(QImage(path).pixelColor(5, 5), QColor(Qt::blue));
    QVERIFY(QFile::remove(path));
}

void TestScreenshots::badNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("folder") << "sub/window";
    QTest::newRow("parent") << "..";
    QTest::newRow("up and out") << "../../window";
    QTest::newRow("hidden") << ".window";
}

// Only plain names: a picture never lands outside its folder.
void TestScreenshots::badNames()
{
    QFETCH(QString, name);
    std::unique_ptr<QWidget> widget(filledWidget(Qt::green));
    const QStringList before = QDir(screenshotFolder()).entryList(QDir::Files);
    QVERIFY(saveScreenshot(widget.get(), name).isEmpty());
    QCOMPARE(QDir(screenshotFolder()).entryList(QDir::Files), before);
    QVERIFY(saveScreenshot(nullptr, "nothing").isEmpty());
}

void TestScreenshots::mainWindow()
{
    // A start-up error must not open a box that nobody closes.
    PContext::instance()->renderContext->setStartupErrorHandlers([](const QString &, const QString &) {},
                                                                 [](int) {});
    PCommandLineOptions options;
    auto *window = new PMainWindow(QStringLiteral("/opt/prismel/prismel"), options);
    QVERIFY(window->isVisible());
    const QString path = saveScreenshot(window, "main_window");
    QVERIFY(!path.isEmpty());
    const QImage picture(path);
    QCOMPARE(picture.size(), window->size() * window->devicePixelRatio());
    // The central area is drawn, not left transparent.
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    QCOMPARE(centre.alpha(), 255);
    delete window;
}

QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"

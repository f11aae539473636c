// The screenshot helper of the tests. The main window's own pictures come from its tests on
// the X server, where its real-time view can draw.
#include "../common/screenshot.h"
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

QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"

// A written turntable page opened in a real browser (headless Chromium): the viewer starts,
// loads its frames and shows the start frame on the page's background.
#include "PModalDialogs.h"
#include "vr/PVRHtmlSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Frame n of a 4 x 2 grid: a flat colour of its own.
QColor frameColour(int n)
{
    static const QColor colours[] = {Qt::black, Qt::blue, Qt::cyan, Qt::magenta,
                                     Qt::yellow, Qt::gray, Qt::green, Qt::white};
    return colours[n % 8];
}
bool near(QColor a, QColor b)
{
    // The allowance of 12 per channel takes up rounding and small colour shifts in the browser,
    // and is far smaller than the distance between the frame colours.
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
}
} // namespace

// Each data row builds its own frames, writes a page from them, lets Chromium save a screenshot
// and then checks two pixels of it: one inside the viewer, one on the page around it.
class TestVRBrowser : public QObject
{
    Q_OBJECT
    QTemporaryDir work;
    QString browser;

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        PModalDialogs::setUnattended(true);
        browser = QStandardPaths::findExecutable("chromium");
        // A skip in initTestCase skips all the tests of the class, so a machine without the
        // browser does not report a failure.
        if (browser.isEmpty())
            QSKIP("chromium is installed by scripts/install-deps");
    }

    void pageShowsTheStartFrame_data()
    {
        QTest::addColumn<QString>("divName");
        QTest::newRow("plain") << "PrismelVR";
        // Put into the page as it stands, this name would end a quoted string and then the script
        // element, and the viewer would not start.
        QTest::newRow("quote and script end") << "a\"b</script><b>c";
    }
    void pageShowsTheStartFrame()
    {
        QFETCH(QString, divName);
        // The row's name serves as folder name, so the rows do not share files and the second one
        // also tries a path with spaces.
        const QString root = work.filePath(QTest::currentDataTag());
        const QString frames = root + "/frames";
        QDir().mkpath(frames);
        for (int n = 0; n < 8; ++n) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(frameColour(n));
            QVERIFY(image.save(QString("%1/%2.png").arg(frames).arg(n)));
        }
        PVRHtmlSettings page;
        page.framesFolder = frames;
        page.outputFolder = root + "/out";
        page.pageName = page.folderName = "Spin";
        page.nameOfDiv = divName;
        page.imageExtension = "png";
        page.imageWidth = 64;
        page.imageHeight = 48;
        page.uCount = 4;
        page.vCount = 2;
        // Frames run along a row first: 1 * 4 + 2 = 6. Both indices differ from 0, so a viewer
        // that ignored them would show black.
        page.uStartIndex = 2;
        page.vStartIndex = 1; // frame 6, green
        page.backgroundColor[0] = 1.0f;
        page.backgroundColor[1] = 0.5f;
        page.backgroundColor[2] = 0.0f;
        page.windowResizable = false;
        page.showLoading = false;
        page.writePage();
        const QString html = root + "/out/Spin/Spin.html";
        QVERIFY(QFile::exists(html));

        const QString shot = root + "/shot.png";
        QProcess chromium;
        // The page is opened from disk, so it needs leave to read other local files. The virtual
        // time budget gives its timers and loading 10 seconds of page time before the screenshot.
        // The window is larger than the 64 x 48 viewer so that some background shows.
        chromium.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                 "--allow-file-access-from-files", "--window-size=200,150",
                                 "--virtual-time-budget=10000", "--screenshot=" + shot,
                                 QUrl::fromLocalFile(html).toString()});
        QVERIFY(chromium.waitForFinished(120000));
        // A browser that failed leaves no screenshot, so the image loads as null and the browser's
        // own messages are shown.
        const QImage image(shot);
        QVERIFY2(!image.isNull(), chromium.readAllStandardError().constData());
        // The viewer sits at the page's corner at the frames' size; the page around it.
        QVERIFY2(near(image.pixelColor(32, 24), Qt::green), qPrintable(image.pixelColor(32, 24).name()));
        // A channel of 0.5 falls between 127 and 128, and near() accepts both.
        QVERIFY2(near(image.pixelColor(150, 120), QColor(255, 127, 0)),
                 qPrintable(image.pixelColor(150, 120).name()));
        // Kept beside the test program for a look.
        QVERIFY(image.save(QCoreApplication::applicationDirPath() +
                           QString("/vr-browser-%1.png").arg(QTest::currentDataTag()).replace(' ', '_')));
    }
};

// QImage needs no GUI application, so the test itself runs without a display.
QTEST_GUILESS_MAIN(TestVRBrowser)
#include "test_vr_browser.moc"

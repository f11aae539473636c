// Colour picking on a real X server: the eye dropper over a window of known colours at the
// desktop's corner, and pictures of the colour dialog with each spectrum view and of the CSV
// colour import.
#include "../common/screenshot.h"
#include "color_test_settings.h"

#include "library/PColorImportDialog.h"
#include "widgets/PColorDialog.h"
#include "widgets/PEyeDropper.h"
#include "widgets/PSpectrumDisplay.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMouseEvent>
#include <QTableWidget>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Two red columns at the left edge, blue elsewhere, a green square from (20, 20) to (39, 39).
class KnownColours : public QWidget
{
public:
    KnownColours() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 255));
        painter.fillRect(QRect(0, 0, 2, height()), QColor(255, 0, 0));
        painter.fillRect(QRect(20, 20, 20, 20), QColor(0, 255, 0));
    }
};

} // namespace

class TestColorOnScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir settingsFolder;
    KnownColours *colours = nullptr;

    // Runs inside the dropper's modal loop once it is up. Whatever the action finds, the
    // dropper is closed afterwards, so a failure never leaves the test waiting in the loop.
    bool dropperFound = false;
    void whenDropperRuns(std::function<void(PEyeDropper *)> action)
    {
        dropperFound = false;
        QTimer::singleShot(0, this, [this, action] {
            auto *dropper = qobject_cast<PEyeDropper *>(QApplication::activeModalWidget());
            dropperFound = dropper != nullptr;
            if (dropper)
                action(dropper);
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
    }

private slots:
    void initTestCase()
    {
        isolateColorSettings(settingsFolder, "test_color_on_screen");
        PColorDialog::setGammaCorrection(false);
        if (!PEyeDropper::grabAvailable())
            QSKIP("this platform gives no picture of the screen");
        colours = new KnownColours;
        colours->setGeometry(0, 0, 80, 80);
        colours->show();
        QVERIFY(QTest::qWaitForWindowExposed(colours));
    }
    // The known colours are on screen again: after a dropper closes, the area it covered is
    // drawn anew only once the window gets to it, and a grab before that sees the dropper.
    void init()
    {
        if (!colours)
            return;
        colours->update();
        for (QPoint p : {QPoint(30, 30), QPoint(0, 0), QPoint(60, 60)}) {
            QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0),
                         p == QPoint(30, 30) ? QColor(0, 255, 0) : p == QPoint(0, 0) ? QColor(255, 0, 0) : QColor(0, 0, 255));
        }
    }
    void cleanupTestCase() { delete colours; }

    void samples_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<bool>("mean");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("plain") << QPoint(30, 30) << false << QColor(0, 255, 0);
        QTest::newRow("plain at the corner") << QPoint(0, 0) << false << QColor(255, 0, 0);
        QTest::newRow("mean inside") << QPoint(30, 30) << true << QColor(0, 255, 0);
        // Block from (0, 0): two red columns of three and one blue.
        QTest::newRow("mean at the corner") << QPoint(0, 0) << true << QColor(170, 0, 85);
        // Block from (1, 9): one red column, two blue.
        QTest::newRow("mean across the edge") << QPoint(2, 10) << true << QColor(85, 0, 170);
        // Block over the green square's corner at (20, 20): four of nine green.
        QTest::newRow("mean at the square's corner") << QPoint(20, 20) << true << QColor(0, 113, 141);
    }
    void samples()
    {
        QFETCH(QPoint, position);
        QFETCH(bool, mean);
        QFETCH(QColor, colour);
        PEyeDropper dropper;
        QCOMPARE(dropper.sample(position, mean), colour);
    }

    void grabScaleDoublesTheCoordinates()
    {
        PEyeDropper::setGrabScale(2.0f);
        PEyeDropper dropper;
        PEyeDropper::setGrabScale(1.0f);
        // Desktop (15, 15) is grab pixel (30, 30).
        QCOMPARE(dropper.sample(QPoint(15, 15), false), QColor(0, 255, 0));
    }

    void followsThePointer()
    {
        QCursor::setPos(30, 30);
        QTRY_COMPARE(QCursor::pos(), QPoint(30, 30));
        PEyeDropper dropper;
        QSignalSpy spy(&dropper, &PEyeDropper::colorSelected);
        QVERIFY(spy.wait(5000 * PRISMEL_TEST_TIME_SCALE));
        QCOMPARE(spy.last().at(0).value<PColor>().toQColor().rgb(), qRgb(0, 255, 0));
        QCOMPARE(dropper.pos(), QPoint(30 - 50, 30 - 50));
        // The pointer has not moved: no more samples.
        const int count = int(spy.count());
        QTest::qWait(200);
        QCOMPARE(spy.count(), count);
        QCursor::setPos(60, 60);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() > count, 5000 * PRISMEL_TEST_TIME_SCALE);
        QCOMPARE(spy.last().at(0).value<PColor>().toQColor().rgb(), qRgb(0, 0, 255));
    }

    void escapeRestoresWithoutASignal()
    {
        const PColor before = PColor::fromRGB(0.25f, 0.5f, 0.75f);
        PColorDialog dialog(before);
        dialog.move(200, 100); // clear of the known colours
        dialog.show();
        QVERIFY(dialog.eyeDropperButton()->isEnabled());
        QCursor::setPos(30, 30);
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        bool sawGreen = false;
        whenDropperRuns([&](PEyeDropper *dropper) {
            // Wait for the dropper to report the green under the pointer, then give up.
            sawGreen = QTest::qWaitFor([&] { return dialog.currentColor().toQColor().rgb() == qRgb(0, 255, 0); },
                                       5000 * PRISMEL_TEST_TIME_SCALE);
            QTest::keyClick(dropper, Qt::Key_Escape);
        });
        dialog.eyeDropperButton()->click();
        QVERIFY(dropperFound);
        QVERIFY(sawGreen);
        QCOMPARE(spy.count(), 0);
        QVERIFY(dialog.currentColor() == before);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!QApplication::overrideCursor());
    }

    void clickPicksOnce()
    {
        PColorDialog dialog(PColor::fromRGB(0.25f, 0.5f, 0.75f));
        dialog.move(200, 100);
        dialog.show();
        QCursor::setPos(5, 5);
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        whenDropperRuns([](PEyeDropper *dropper) {
            // Wherever the window system has put the dropper by now, the press is at the
            // desktop's (25, 35), inside the green square.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 50), QPointF(25, 35), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dropper, &press);
        });
        dialog.eyeDropperButton()->click();
        QVERIFY(dropperFound);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<PColor>().toQColor().rgb(), qRgb(0, 255, 0));
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        QCOMPARE(dialog.currentColor().toQColor().rgb(), qRgb(0, 255, 0));
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("spectrum");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("name");
        QTest::newRow("square") << 0 << 0 << "color_dialog_square_rgb";
        QTest::newRow("triangle") << 1 << 2 << "color_dialog_triangle_hsv";
        QTest::newRow("kelvin") << 0 << 5 << "color_dialog_square_kelvin";
        QTest::newRow("lab") << 1 << 4 << "color_dialog_triangle_lab";
    }
    void screenshots()
    {
        QFETCH(int, spectrum);
        QFETCH(int, model);
        QFETCH(QString, name);
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(1.0f);
        PColorDialog dialog(PColor::fromRGB(0.85f, 0.35f, 0.1f), nullptr, true, false, true);
        dialog.move(200, 100);
        emit dialog.spectrumCombo()->activated(spectrum);
        dialog.spectrumCombo()->setCurrentIndex(spectrum);
        dialog.modelCombo()->setCurrentIndex(model);
        emit dialog.modelCombo()->activated(model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setColor(PColor::fromRGB(0.2f, 0.55f, 0.8f));
        auto *square = qobject_cast<PRGBSpectrumDisplay *>(dialog.spectrumStack()->widget(0));
        QTRY_VERIFY(!square->spectrum()->regenerationPending());
        const QString path = saveScreenshot(&dialog, name);
        QVERIFY(!path.isEmpty());
        QVERIFY(!QImage(path).isNull());
        PColorDialog::setGammaCorrection(false);
    }

    void importDialogScreenshot()
    {
        QTemporaryDir dir;
        QFile csv(dir.filePath(QStringLiteral("paints.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Name;Red;Green;Blue\n");
        const char *names[] = {"Signal red", "Traffic yellow", "Moss green", "Sky blue", "Deep   sea  blue",
                               "Pure white", "Jet black", "Pastel orange", "Heather violet", "Oyster white",
                               "Not shown"};
        for (int i = 0; i < 11; ++i)
            csv.write(QStringLiteral("%1;%2;%3;%4\n").arg(names[i]).arg((i * 97) % 256).arg((i * 53 + 40) % 256)
                          .arg((i * 151 + 90) % 256).toLatin1());
        csv.close();
        PColorImportDialog dialog(csv.fileName());
        dialog.resize(460, 520);
        dialog.move(200, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.preview()->rowCount(), 10);
        QCOMPARE(dialog.preview()->item(4, 1)->text(), QStringLiteral("Deep sea blue"));
        const QString path = saveScreenshot(&dialog, QStringLiteral("color_import_dialog"));
        QVERIFY(!path.isEmpty());
    }
};

QTEST_MAIN(TestColorOnScreen)
#include "test_color_on_screen.moc"

// The colour swatch and the colour dialog: the signals a page sees when colours are dropped,
// picked and cancelled, the dialog's synchronised pages, its viewer and its stored state.
#include "color_test_settings.h"

#include "widgets/PColorDialog.h"
#include "widgets/PColorInput.h"
#include "widgets/PColorSlider.h"
#include "widgets/PColorSwatchLibrary.h"
#include "widgets/PColorTriangle.h"
#include "widgets/PColorViewer.h"
#include "widgets/PColorWidget.h"
#include "widgets/PSpectrumDisplay.h"

#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

// Drops data on a widget the way a drag from another widget ends: enter, then drop.
bool dropOn(QWidget *target, QMimeData *data, QPoint position)
{
    QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Qt creates drag and drop events ignored, so acceptance is the widget's own doing. A widget
    // that refuses the enter gets no drop, as in a real drag, and false covers a refusal at either
    // stage.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(position), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// 8-bit channels: colours through XYZ come back within a step of their 16-bit channels.
QRgb rgb8(const QVariant &colour)
{
    return colour.value<QColor>().rgb();
}

// The data has no parent, so the caller owns it and must keep it alive until the drop is over; the
// tests hold it in a unique_ptr.
QMimeData *libraryColour(const PColor &colour, const QString &name)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("prismel/pcolor"), colorPayload(colour, name));
    return data;
}

} // namespace

class TestColorDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir settingsFolder;

private slots:
    // Qt Test calls this before each test and again before each data row. Stored state must not
    // pass from one test to the next: settingsAreStored, for one, expects its first dialog to come
    // up in the default size.
    void init()
    {
        isolateColorSettings(settingsFolder, "test_color_dialog");
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(1.0f);
    }

    // Swatch.

    void dropNamedLibraryColour()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        QSignalSpy one(&swatch, qOverload<const QColor &>(&PColorWidget::colorUpdated));
        QSignalSpy two(&swatch, qOverload<const QColor &, const QString &>(&PColorWidget::colorUpdated));
        std::unique_ptr<QMimeData> data(libraryColour(PColor::fromRGB(1, 0, 0), QStringLiteral("Red")));
        QVERIFY(dropOn(&swatch, data.get(), QPoint(10, 10)));

        QCOMPARE(one.count(), 1);
        QCOMPARE(rgb8(one.at(0).at(0)), qRgb(255, 0, 0));
        // One drop sends the two-argument signal twice, first with an empty name and then with the
        // library's, while the one-argument signal comes once. A listener that takes the last
        // signal ends up with the name.
        QCOMPARE(two.count(), 2);
        QCOMPARE(two.at(0).at(1).toString(), QString());
        QCOMPARE(two.at(1).at(1).toString(), QStringLiteral("Red"));
        QCOMPARE(rgb8(two.at(1).at(0)), qRgb(255, 0, 0));
        QCOMPARE(swatch.toolTip(), QStringLiteral("Red"));
        QVERIFY(swatch.color() == PColor::fromRGB(1, 0, 0));
    }

    void dropClampsToSrgb()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        // X, Y and Z on a scale where white has Y 100. The sRGB matrix makes a linear red of about
        // -3.5 and a linear blue of about 2.9 of them, so red lies below the range and blue above
        // it.
        const PColor outside(-5.0f, 120.0f, 300.0f);
        std::unique_ptr<QMimeData> data(libraryColour(outside, QStringLiteral("Too blue")));
        QVERIFY(dropOn(&swatch, data.get(), QPoint(10, 10)));
        // The swatch keeps what is left after a trip through QColor. The next check makes sure
        // that the trip changed the colour, or this comparison would prove nothing.
        QVERIFY(swatch.color() == PColor::fromQColor(outside.toQColor()));
        QVERIFY(swatch.color() != outside);
        const PRGB rgb = swatch.color().toRGB();
        QVERIFY(rgb.r >= 0.0f && rgb.b <= 1.0f);
    }

    void dropOfOtherDataIsRefused()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        QSignalSpy one(&swatch, qOverload<const QColor &>(&PColorWidget::colorUpdated));
        QMimeData text;
        // The text is a valid colour name, yet a drop that offers just text is refused and sends
        // no signal.
        text.setText(QStringLiteral("red"));
        QVERIFY(!dropOn(&swatch, &text, QPoint(10, 10)));
        QCOMPARE(one.count(), 0);
        QMimeData colour;
        colour.setColorData(QColor(0, 0, 255));
        QVERIFY(dropOn(&swatch, &colour, QPoint(10, 10)));
        QCOMPARE(one.count(), 1);
        QCOMPARE(swatch.color().toQColor().rgb(), qRgb(0, 0, 255));
    }

    void cancelRestoresColourAndName()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        std::unique_ptr<QMimeData> data(libraryColour(PColor::fromRGB(1, 0, 0), QStringLiteral("Red")));
        // The drop comes first so that there is a name to restore as well as a colour.
        QVERIFY(dropOn(&swatch, data.get(), QPoint(10, 10)));
        swatch.show();
        QTest::mouseClick(&swatch, Qt::LeftButton);
        QVERIFY(swatch.dialog());
        QVERIFY(swatch.dialog()->isVisible());

        QSignalSpy two(&swatch, qOverload<const QColor &, const QString &>(&PColorWidget::colorUpdated));
        swatch.dialog()->setColor(PColor::fromRGB(0, 0, 1));
        // A change in the dialog reaches the page as one two-argument signal, unlike a drop. The
        // name belonged to the old colour, so the tooltip is emptied.
        QCOMPARE(two.count(), 1);
        QCOMPARE(rgb8(two.last().at(0)), qRgb(0, 0, 255));
        QCOMPARE(swatch.toolTip(), QString());

        swatch.dialog()->reject();
        // Cancelling sends one more signal with the old colour and the old name together, so a
        // page that followed the blue gets back to where it was.
        QCOMPARE(two.count(), 2);
        QCOMPARE(rgb8(two.last().at(0)), qRgb(255, 0, 0));
        QCOMPARE(two.last().at(1).toString(), QStringLiteral("Red"));
        QCOMPARE(swatch.toolTip(), QStringLiteral("Red"));
        QVERIFY(swatch.color() == PColor::fromRGB(1, 0, 0));
        QVERIFY(!swatch.dialog()->isVisible());
    }

    void clicksThatOpenNoDialog_data()
    {
        QTest::addColumn<bool>("pixmap");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("left") << false << Qt::LeftButton << true;
        QTest::newRow("right") << false << Qt::RightButton << false;
        // With a picture set, even the left button leaves the swatch without a dialog.
        QTest::newRow("left in pixmap mode") << true << Qt::LeftButton << false;
    }
    void clicksThatOpenNoDialog()
    {
        QFETCH(bool, pixmap);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, opens);
        PColorWidget swatch(QSize(64, 24), Qt::white);
        if (pixmap) {
            QPixmap picture(8, 8);
            picture.fill(Qt::green);
            swatch.setPixmap(picture);
            QVERIFY(swatch.pixmapMode());
        }
        swatch.show();
        QTest::mouseClick(&swatch, button);
        QCOMPARE(bool(swatch.dialog()), opens);
    }

    void hidingClosesTheDialog()
    {
        QWidget page;
        auto *swatch = new PColorWidget(QSize(64, 24), Qt::white);
        // The page owns the swatch from here on and deletes it. The swatch joins before the page
        // is shown, so it becomes visible with the page and can be clicked.
        swatch->setParent(&page);
        page.show();
        QTest::mouseClick(swatch, Qt::LeftButton);
        // A QPointer turns null when its object is destroyed, so the checks below ask for
        // deletion; a dialog that was merely hidden would fail them.
        QPointer<PColorDialog> dialog = swatch->dialog();
        QVERIFY(dialog);
        // A second click replaces the dialog.
        QTest::mouseClick(swatch, Qt::LeftButton);
        QVERIFY(!dialog);
        dialog = swatch->dialog();
        page.hide();
        QVERIFY(!dialog);
    }

    void setColorWhileOpenIsSilent()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        swatch.show();
        QTest::mouseClick(&swatch, Qt::LeftButton);
        QVERIFY(swatch.dialog());
        QSignalSpy fromDialog(swatch.dialog(), &PColorDialog::colorChanged);
        QSignalSpy fromSwatch(&swatch, qOverload<const QColor &>(&PColorWidget::colorUpdated));
        // The open dialog follows the swatch, but neither side signals: the page made the change
        // itself, and an answer from the dialog could come back to it as a new choice.
        swatch.setColor(QColor(0, 128, 0));
        QVERIFY(swatch.dialog()->currentColor() == PColor::fromQColor(QColor(0, 128, 0)));
        QCOMPARE(fromDialog.count(), 0);
        QCOMPARE(fromSwatch.count(), 0);
    }

    void kelvinAndSaveButtonReachTheDialog()
    {
        PColorWidget swatch(QSize(64, 24), Qt::white);
        // Both flags are set before the click, since the click is what creates the dialog.
        swatch.kelvinMode = true;
        swatch.saveToLibraryButton = true;
        swatch.show();
        QTest::mouseClick(&swatch, Qt::LeftButton);
        QVERIFY(swatch.dialog());
        QCOMPARE(swatch.dialog()->modelCombo()->currentText(), QStringLiteral("Kelvin"));
        QVERIFY(swatch.dialog()->saveButton());
        QSignalSpy saved(&swatch, &PColorWidget::saveColorToLibrary);
        // The dialog's button comes out as the swatch's own signal. Nothing was picked, so it
        // carries the white the swatch started with.
        swatch.dialog()->saveButton()->click();
        QCOMPARE(saved.count(), 1);
        QVERIFY(saved.at(0).at(0).value<PColor>() == PColor::fromQColor(Qt::white));
    }

    // Dialog.

    void cancelEmitsTheInitialColourOnce()
    {
        const PColor initial = PColor::fromRGB(0.2f, 0.4f, 0.6f);
        PColorDialog dialog(initial, nullptr, true, false, false);
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        dialog.show();
        dialog.setColor(PColor::fromRGB(1, 0, 0));
        QCOMPARE(spy.count(), 1);
        // Escape ends in QDialog's reject(). The dialog then sends the colour it was built with,
        // and the second argument is true, where ordinary changes carry false.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(spy.count(), 2);
        QVERIFY(spy.last().at(0).value<PColor>() == initial);
        QCOMPARE(spy.last().at(1).toBool(), true);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void panelChangeEmitsOncePerColour()
    {
        PColorDialog dialog(PColor::fromRGB(0, 0, 0));
        dialog.modelStack()->setCurrentIndex(0);
        dialog.show();
        auto *rgb = qobject_cast<PRGBColorInput *>(dialog.modelStack()->widget(0));
        QVERIFY(rgb);
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        rgb->rows().at(0)->slider()->setValue(200);
        QCOMPARE(spy.count(), 1);
        QVERIFY(std::fabs(spy.at(0).at(0).value<PColor>().toRGB().r - 200 / 255.0f) < 1e-4f);
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        // Setting the colour the dialog already has sends nothing, so a listener that writes the
        // received colour back starts no loop.
        dialog.setColor(dialog.currentColor());
        QCOMPARE(spy.count(), 1);

        // Every other page follows; the viewer shows the new colour.
        auto *triangle = qobject_cast<PColorTriangle *>(dialog.spectrumStack()->widget(1));
        QCOMPARE(triangle->currentColor().red(), 200);
        QVERIFY(dialog.viewer()->newColor() == dialog.currentColor());
        auto *hsv = qobject_cast<PHSVColorInput *>(dialog.modelStack()->widget(2));
        QVERIFY(hsv->color() == dialog.currentColor());
    }

    void setColorNoSignalKeepsOutOfGamut()
    {
        PColorDialog dialog(PColor::fromRGB(0.5f, 0.5f, 0.5f));
        dialog.modelStack()->setCurrentIndex(0);
        dialog.show();
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        const PColor outside(-5.0f, 120.0f, 300.0f);
        dialog.setColorNoSignal(outside);
        QCOMPARE(spy.count(), 0);
        // The dialog keeps the XYZ values untouched, where a swatch would clamp a dropped colour
        // to sRGB.
        QVERIFY(dialog.currentColor() == outside);
        QCOMPARE(dialog.currentColor().x, -5.0f);
        auto *rgb = qobject_cast<PRGBColorInput *>(dialog.modelStack()->widget(0));
        // The rows can only show the nearest ends: the red below 0 stands at 0 and the blue above
        // 1 at 255. The panel holds the clamped colour, so its colour and the dialog's differ
        // here.
        QCOMPARE(rgb->rows().at(0)->slider()->value(), 0);
        QCOMPARE(rgb->rows().at(2)->slider()->value(), 255);
        QVERIFY(rgb->color() == PColor::fromQColor(outside.toQColor()));
    }

    void kelvinModeLeavesTheStoredModel()
    {
        QSettings().setValue(QStringLiteral("colordialog/slider"), 2);
        {
            // The fourth argument asks for Kelvin mode. The block destroys the dialog before the
            // settings are read, so a store on closing would be caught as well.
            PColorDialog dialog(PColor::fromRGB(1, 1, 1), nullptr, true, true, false);
            QCOMPARE(dialog.modelCombo()->currentText(), QStringLiteral("Kelvin"));
            QCOMPARE(dialog.modelStack()->currentIndex(), 5);
            QVERIFY(qobject_cast<PTemperatureColorInput *>(dialog.modelStack()->currentWidget()));
        }
        // Had the Kelvin dialog written its own index 5 over the stored 2, the plain dialog below
        // would not open on HSV.
        QCOMPARE(QSettings().value(QStringLiteral("colordialog/slider")).toInt(), 2);
        PColorDialog plain(PColor::fromRGB(1, 1, 1));
        QCOMPARE(plain.modelCombo()->currentText(), QStringLiteral("HSV"));
        QCOMPARE(plain.modelStack()->currentIndex(), 2);
    }

    void storedIndicesOutsideTheCombos_data()
    {
        QTest::addColumn<int>("spectrum");
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("spectrumShown");
        QTest::addColumn<int>("sliderShown");
        QTest::newRow("within") << 1 << 4 << 1 << 4;
        // 6 is one past Kelvin's index 5, the nearest value that has to fall back to 0.
        QTest::newRow("beyond") << 7 << 6 << 0 << 0;
        // -1 is also what a combo box reports when nothing is selected, so it must not pass as a
        // usable index.
        QTest::newRow("negative") << -1 << -3 << 0 << 0;
    }
    void storedIndicesOutsideTheCombos()
    {
        QFETCH(int, spectrum);
        QFETCH(int, slider);
        QFETCH(int, spectrumShown);
        QFETCH(int, sliderShown);
        QSettings().setValue(QStringLiteral("colordialog/spectrum"), spectrum);
        QSettings().setValue(QStringLiteral("colordialog/slider"), slider);
        PColorDialog dialog(PColor::fromRGB(1, 0, 0));
        // Combo and stack are separate widgets, and one that fell back alone would name another
        // page than the one shown.
        QCOMPARE(dialog.spectrumCombo()->currentIndex(), spectrumShown);
        QCOMPARE(dialog.spectrumStack()->currentIndex(), spectrumShown);
        QCOMPARE(dialog.modelCombo()->currentIndex(), sliderShown);
        QCOMPARE(dialog.modelStack()->currentIndex(), sliderShown);
    }

    void settingsAreStored()
    {
        {
            PColorDialog dialog(PColor::fromRGB(1, 0, 0));
            QCOMPARE(dialog.size(), QSize(206, 490));
            dialog.resize(300, 600);
            // Qt keeps activated() for choices by the user and setCurrentIndex() does not emit it,
            // so the signal is sent by hand. That does not move the combo's own index, which is
            // why the stacks are checked.
            emit dialog.modelCombo()->activated(3);
            emit dialog.spectrumCombo()->activated(1);
            QCOMPARE(dialog.modelStack()->currentIndex(), 3);
            QCOMPARE(dialog.spectrumStack()->currentIndex(), 1);
        }
        // Read once the dialog is gone, so it makes no difference whether a value is stored on
        // each choice or at the end.
        QCOMPARE(QSettings().value(QStringLiteral("colordialog/slider")).toInt(), 3);
        QCOMPARE(QSettings().value(QStringLiteral("colordialog/spectrum")).toInt(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("colordialog/size")).toSize(), QSize(300, 600));
        QSettings().setValue(QStringLiteral("colordialog/size"), QSize(20, 20));
        PColorDialog small(PColor::fromRGB(1, 0, 0));
        QCOMPARE(small.size(), QSize(206, 490));
    }

    void viewerRightFifthReturnsToTheInitialColour()
    {
        const PColor initial = PColor::fromRGB(0, 0, 1);
        PColorDialog dialog(initial);
        dialog.show();
        dialog.setColor(PColor::fromRGB(1, 1, 0));
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        PColorViewer *viewer = dialog.viewer();
        const int w = viewer->width();
        // The right part must be wide enough for the click at 0.8 w plus 2. For w = 50 that click
        // lands at 42, inside the last 10 pixels, and the click in the middle at 25.
        QVERIFY(w >= 50);
        // The left part picks nothing.
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(w / 2, viewer->height() / 2));
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(int(0.8 * w) + 2, viewer->height() / 2));
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).value<PColor>() == initial);
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        QVERIFY(dialog.currentColor() == initial);
    }

    void doubleClicksPickAndClose()
    {
        PColorDialog dialog(PColor::fromRGB(0, 0, 1));
        dialog.show();
        dialog.setColor(PColor::fromRGB(1, 1, 0));
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        PColorViewer *viewer = dialog.viewer();
        // A simulated double click contains ordinary presses too, and the first may already pick
        // the colour. The number of signals is therefore left open and just the last one is
        // checked.
        QTest::mouseDClick(viewer, Qt::LeftButton, {}, QPoint(viewer->width() - 3, viewer->height() / 2));
        QVERIFY(spy.count() >= 1);
        QVERIFY(spy.last().at(0).value<PColor>() == PColor::fromRGB(0, 0, 1));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void okEmitsNothing()
    {
        PColorDialog dialog(PColor::fromRGB(0, 0, 1));
        dialog.show();
        QSignalSpy spy(&dialog, &PColorDialog::colorChanged);
        // Changes are sent when they happen, so accepting has nothing left to tell; a page must
        // keep the last colour it received.
        dialog.accept();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestColorDialog)
#include "test_color_dialog.moc"

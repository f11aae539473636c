// The colour-model panels and their rows: what typing and sliding make of a colour, ranges,
// locales, the L*a*b* range warning and the panels that stay current only when shown.
#include "PModalDialogs.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorInput.h"
#include "widgets/PColorSlider.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Replaces the whole text by simulated key presses, so validators and handling of single keys take
// part. Return is what commits the value.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

PColor lastColour(const QSignalSpy &spy)
{
    return spy.last().at(0).value<PColor>();
}

} // namespace

class TestColorPanels : public QObject
{
    Q_OBJECT
    QList<PModalDialogs::Request> asked;

private slots:
    void init()
    {
        asked.clear();
        QLocale::setDefault(QLocale::c());
        PColorDialog::setGammaCorrection(false);
        // Warnings go to this script, which notes the request and returns a default answer, so no
        // modal dialog holds up the run.
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            asked.append(request);
            return PModalDialogs::Answer{};
        });
    }
    // Runs after a failed test too, so the German locale does not leak into the next one. The
    // script captures this object and is taken out here.
    void cleanup()
    {
        PModalDialogs::setScript({});
        QLocale::setDefault(QLocale::c());
        PColorDialog::setGammaCorrection(true);
    }

    void redBeyondItsRange()
    {
        PRGBColorInput panel(PColor::fromRGB(0, 0, 0));
        panel.show();
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        PColorSliderEdit *red = panel.rows().at(0);
        typeInto(red->edit(), QStringLiteral("300"));
        QCOMPARE(red->edit()->text(), QStringLiteral("255"));
        QCOMPARE(red->slider()->value(), 255);
        // The digits on the way to 300 may send signals of their own, so the count is left open
        // and the last colour is checked.
        QVERIFY(spy.count() >= 1);
        QVERIFY(std::fabs(lastColour(spy).toRGB().r - 1.0f) < 1e-5f);
        QVERIFY(std::fabs(lastColour(spy).toRGB().g) < 1e-5f);
    }

    void validatorClamps_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fixed");
        QTest::newRow("above") << 255.0 << "300" << "255";
        QTest::newRow("below") << 100.0 << "-4" << "0";
        QTest::newRow("within") << 100.0 << "12" << "12";
        QTest::newRow("kelvin") << 100000.0 << "250000" << "100000";
    }
    void validatorClamps()
    {
        QFETCH(double, top);
        QFETCH(QString, typed);
        QFETCH(QString, fixed);
        // fixup() changes the text in place. With no decimals the result is a plain integer
        // without group separators, as when 250000 becomes 100000.
        PDoubleValidator validator(0.0, top, 0);
        QString text = typed;
        validator.fixup(text);
        QCOMPARE(text, fixed);
    }

    void hueOfAGreyKeepsTheRows()
    {
        const PColor grey = PColor::fromRGB(0.5f, 0.5f, 0.5f);
        PHSVColorInput panel(grey);
        panel.show();
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        // A grey has no hue, so the colour stays practically the same. Reading the rows back from
        // it would throw the 120 away; the panel keeps what was entered and still signals once.
        panel.rows().at(0)->slider()->setValue(120);
        QCOMPARE(spy.count(), 1);
        QVERIFY(lastColour(spy).deltaE(grey) < 0.5f);
        QCOMPARE(panel.rows().at(0)->slider()->value(), 120);
        QCOMPARE(panel.rows().at(0)->edit()->text(), QStringLiteral("120"));
        QCOMPARE(panel.rows().at(1)->slider()->value(), 0);
        QCOMPARE(panel.rows().at(2)->slider()->value(), 50);

        // With saturation the rows follow the colour again.
        panel.rows().at(1)->slider()->setValue(100);
        QCOMPARE(spy.count(), 2);
        const PHSV hsv = lastColour(spy).toHSV();
        QVERIFY(std::fabs(hsv.h - 120.0f) < 0.5f && std::fabs(hsv.s - 1.0f) < 0.01f);
        QCOMPARE(panel.rows().at(0)->slider()->value(), 120);
    }

    void fourInksAreKept()
    {
        PCMYKColorInput panel(PColor::fromRGB(1, 1, 1));
        panel.show();
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        // After the third ink the colour is a grey of 0.5, which would read back as 50 % black and
        // no colour inks. The rows must keep what was typed while the colour is built from them.
        for (int i = 0; i < 4; ++i)
            typeInto(panel.rows().at(i)->edit(), QStringLiteral("50"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(panel.rows().at(i)->slider()->value(), 50);
        // The colour is what 50 % of each ink makes: a grey of 0.25.
        const PRGB rgb = lastColour(spy).toRGB();
        QVERIFY(std::fabs(rgb.r - 0.25f) < 1e-4f && std::fabs(rgb.g - 0.25f) < 1e-4f && std::fabs(rgb.b - 0.25f) < 1e-4f);
        // That grey alone would read back as no colour inks and 75 % black.
        QCOMPARE(nearestInt(lastColour(spy).toCMYK().k * 100), 75);
    }

    void greyRow()
    {
        PGrayColorInput panel(PColor::fromRGB(1, 0, 0));
        panel.show();
        // Pure red starts the row at 100, so the channels are not weighted by brightness; its
        // luminance would give about 21.
        QCOMPARE(panel.rows().at(0)->slider()->value(), 100);
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        panel.rows().at(0)->slider()->setValue(40);
        const PRGB rgb = lastColour(spy).toRGB();
        QVERIFY(std::fabs(rgb.r - 0.4f) < 1e-4f && std::fabs(rgb.b - 0.4f) < 1e-4f);
    }

    void labInADecimalCommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        PCIELABColorInput panel(PColor::fromRGB(0, 0, 0));
        panel.show();
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        panel.slider(0)->setValue(50);
        // The slider's whole number appears with two decimals and the locale's comma. The panel
        // has to read that text by the same locale, or its own 50,00 could count as invalid and
        // raise the warning.
        QCOMPARE(panel.edit(0)->text(), QStringLiteral("50,00"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(std::fabs(lastColour(spy).toLab().L - 50.0f) < 0.01f);
        QVERIFY(asked.isEmpty());
    }

    void labOutOfRangeWarnsAndClamps()
    {
        PCIELABColorInput panel(PColor::fromRGB(0, 0, 0));
        panel.show();
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        typeInto(panel.edit(0), QStringLiteral("150"));
        // One warning for the whole entry: neither the digits typed on the way nor the corrected
        // text may ask again.
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).title, QStringLiteral("Out of Range"));
        QCOMPARE(asked.at(0).text, QStringLiteral("Value is out of range. Valid range is 0-100"));
        QCOMPARE(panel.edit(0)->text(), QStringLiteral("100.00"));
        QVERIFY(spy.count() >= 1);
        QVERIFY(std::fabs(lastColour(spy).toLab().L - 100.0f) < 0.01f);
        QCOMPARE(panel.slider(0)->value(), 100);

        asked.clear();
        typeInto(panel.edit(1), QStringLiteral("-300"));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).text, QStringLiteral("Value is out of range. Valid range is -128-128"));
        // With L* still at 100, an a* of -128 lies far outside sRGB, so the signal must carry the
        // colour unclamped.
        QVERIFY(std::fabs(lastColour(spy).toLab().a + 128.0f) < 0.1f);
    }

    void labGradientsSpanTheirRange()
    {
        const PColor grey = PColor::fromLab(50, 0, 0);
        PColorSlider a(grey, PLabA);
        QCOMPARE(a.minimum(), -128);
        QCOMPARE(a.maximum(), 128);
        const QImage gradient = a.gradient().toImage();
        // The slider has 257 positions from -128 to 128 but the gradient 256 entries, so entry 255
        // stands for -128 + 255 = 127, and the expected colour is built from that.
        QCOMPARE(gradient.width(), 256);
        // First entry a* = -128 (green side), last +127 (magenta side).
        const QColor first = gradient.pixelColor(0, 0), last = gradient.pixelColor(255, 0);
        QVERIFY(first.green() > first.red());
        QVERIFY(last.red() > last.green());
        const PColor expected = PColor::fromLab(50, 127, 0);
        QCOMPARE(last.red(), int(expected.toRGB().r * 255));
        QCOMPARE(PColorSlider(grey, PLabL).gradient().width(), 100);
        QCOMPARE(PColorSlider(grey, PHue).gradient().width(), 360);
        QCOMPARE(PColorSlider(grey, PRed).gradient().width(), 256);
        QCOMPARE(PColorSlider(grey, PTemperature).gradient().width(), 100);
    }

    void gradientWithDisplayGamma()
    {
        PColorDialog::setGammaCorrection(true);
        PColorDialog::setDisplayGamma(2.2f);
        const QImage gradient = PColorSlider(PColor(), PGrey).gradient().toImage();
        // 128 / 255 is about 0.502; raised to 1 / 2.2 it is about 0.731, and times 255 this is cut
        // to 186. White stays at 255, as 1 to any power is 1.
        QCOMPARE(gradient.pixelColor(128, 0).red(), int(std::pow(128 / 255.0f, 1 / 2.2f) * 255));
        QCOMPARE(gradient.pixelColor(255, 0).red(), 255);
        PColorDialog::setDisplayGamma(1.0f);
    }

    void kelvinBeyondItsRange()
    {
        PTemperatureColorInput panel(PColor::fromRGB(1, 1, 1));
        panel.show();
        PColorSliderEdit *row = panel.rows().at(0);
        QVERIFY(std::abs(row->slider()->value() - 6504) < 50);
        QSignalSpy spy(&panel, &PColorInput::colorChanged);
        typeInto(row->edit(), QStringLiteral("12000"));
        QCOMPARE(row->slider()->value(), 9500);
        QCOMPARE(row->edit()->text(), QStringLiteral("9500"));
        QVERIFY(spy.count() >= 1);
        float kelvin = 0;
        colorTemperatureFromXYZ(lastColour(spy), kelvin);
        // The way from Kelvin to XYZ and back is not exact, so 1 % of 9500 is allowed. Brightness
        // is not taken from the white the panel began with: the colour has Y 50.
        QVERIFY2(std::fabs(kelvin - 9500.0f) < 95.0f, qPrintable(QString::number(kelvin)));
        QCOMPARE(lastColour(spy).y, 50.0f);
    }

    void kelvinOfBlack()
    {
        PTemperatureColorInput panel(PColor{});
        panel.show();
        // Black has no temperature: the edit shows 0 while the slider stands at 2500, so the two
        // do not agree here.
        QCOMPARE(panel.rows().at(0)->edit()->text(), QStringLiteral("0"));
        QCOMPARE(panel.rows().at(0)->slider()->value(), 2500);
    }

    void hiddenPanelCatchesUpWhenShown()
    {
        PRGBColorInput panel(PColor::fromRGB(0, 0, 0));
        panel.show();
        panel.hide();
        panel.setColor(PColor::fromRGB(1, 0, 0));
        // The rows of a hidden panel keep their old values until show() brings them up to date, so
        // they cannot be used to read its colour.
        QCOMPARE(panel.rows().at(0)->slider()->value(), 0);
        panel.show();
        QCOMPARE(panel.rows().at(0)->slider()->value(), 255);
        QCOMPARE(panel.rows().at(0)->edit()->text(), QStringLiteral("255"));
    }

    void sliderMouse()
    {
        PColorSlider slider(PColor(), PRed);
        // At 256 pixels wide one pixel is one step, so x = 128 gives 128, and x = 400, beyond the
        // right edge, stops at 255.
        slider.resize(256, 20);
        slider.show();
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(128, 10));
        QCOMPARE(slider.value(), 128);
        QTest::mouseMove(&slider, QPoint(400, 10));
        QCOMPARE(slider.value(), 255);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(400, 10));
    }

    void returnStaysInTheEdit()
    {
        PColorLineEdit edit;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Ignored beforehand, so acceptance can only come from the edit. A Return left ignored
        // would travel on to the parent, where a dialog presses its default button.
        press.ignore();
        QCoreApplication::sendEvent(&edit, &press);
        QVERIFY(press.isAccepted());
    }
};

QTEST_MAIN(TestColorPanels)
#include "test_color_panels.moc"

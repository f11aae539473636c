// The timeline settings dialog: how the frame-rate text reads, what OK takes and refuses
// (with the questions it asks), and the preview settings and unit it stores.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineSettings.h"

#include "../core/user_folders.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

// The tests share one PContext, so what a dialog stores outlives the test that stored it. Message
// boxes are answered by the script installed in initTestCase().
class TestTimelineSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readsFrameRate_data();
    void readsFrameRate();
    void acceptTakesOrRefusesRate_data();
    void acceptTakesOrRefusesRate();
    void storesPreviewSettingsAndUnit();
    void showsCurrentSettings();

private:
    QTemporaryDir home;
    PContext *hub = nullptr;
    // One "title|text" entry for each box shown since the last cleanup().
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

void TestTimelineSettings::initTestCase()
{
    // Comes before PContext::instance(), so the hub is first asked for with the temporary home in
    // place.
    isolateUserFolders(home);
    // The field validates in the default locale; the texts below are written for this one.
    QLocale::setDefault(QLocale::c());
    hub = PContext::instance();
    QVERIFY(hub && hub->timelineContext);
    PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        PModalDialogs::Answer reply;
        // The chosen answer is given only if the box offers that button; otherwise the reply is
        // Ok. A box without Yes and No can therefore be dismissed whatever a test has set.
        reply.button = request.buttons.testFlag(answer) ? answer : QMessageBox::Ok;
        return reply;
    });
}

// Puts back the rate and the unit but not the preview settings. A test that relies on those sets
// them itself or restores them at its end.
void TestTimelineSettings::cleanup()
{
    asked.clear();
    hub->timelineContext->setFps(30.0);
    hub->timelineContext->unit = 0;
}

void TestTimelineSettings::readsFrameRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<double>("rate");
    const QLocale c = QLocale::c();
    QTest::newRow("whole") << "25" << c << 25.0;
    // The number at the front counts and the label after it is dropped.
    QTest::newRow("with a label") << "25 - PAL" << c << 25.0;
    QTest::newRow("decimals") << "29.97" << c << 29.97;
    // Text without a number reads as 0, which accept() then refuses with the same box as a typed
    // 0.
    QTest::newRow("not a number") << "abc" << c << 0.0;
    QTest::newRow("empty") << "" << c << 0.0;
    // Read in the field's locale, a decimal comma is the number the user typed.
    QTest::newRow("decimal comma") << "29,97" << QLocale(QLocale::German) << 29.97;
}

void TestTimelineSettings::readsFrameRate()
{
    QFETCH(QString, text);
    QFETCH(QLocale, locale);
    QFETCH(double, rate);
    QCOMPARE(PTimelineSettings::readFrameRate(text, locale), rate);
}

void TestTimelineSettings::acceptTakesOrRefusesRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QString>("question"); // the box asked, empty for none
    const QString high = "FPS|You have chosen a FPS higher than 60.\nAre you sure you want to continue?";
    const QString refused = "FPS|Please enter a frame rate above 0.";
    QTest::newRow("75, No") << "75" << int(QMessageBox::No) << false << 30.0 << high;
    QTest::newRow("75, Yes") << "75" << int(QMessageBox::Yes) << true << 75.0 << high;
    // The question is for rates above 60, so 60 itself passes unasked. The answer is No here so
    // that a box shown by mistake would also block the dialog.
    QTest::newRow("60") << "60" << int(QMessageBox::No) << true << 60.0 << QString();
    QTest::newRow("labelled 25") << "25 - PAL" << int(QMessageBox::No) << true << 25.0 << QString();
    // The answer is Yes, yet the rate is refused: unlike the question about high rates, this one
    // cannot be talked past.
    QTest::newRow("0") << "0" << int(QMessageBox::Yes) << false << 30.0 << refused;
    QTest::newRow("abc") << "abc" << int(QMessageBox::Yes) << false << 30.0 << refused;
}

void TestTimelineSettings::acceptTakesOrRefusesRate()
{
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(bool, accepted);
    QFETCH(double, fps);
    QFETCH(QString, question);
    // The local variable fetched from the row hides the member that the script reads, hence
    // this->.
    this->answer = QMessageBox::StandardButton(answer);
    const float previewTime = hub->configuration->max_preview_time;

    PTimelineSettings dialog(hub, nullptr);
    dialog.fpsBox()->setEditText(text);
    // Differs from the stored time on purpose, so that a look at the configuration afterwards
    // tells whether anything was written.
    dialog.secondsBox()->setValue(previewTime + 1.0);
    // Needed for the visibility check: a dialog that was never shown is invisible whether it
    // accepted or not.
    dialog.show();
    dialog.accept();
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(hub->timelineContext->fps, fps);
    // Nothing is stored when the dialog stays open.
    QCOMPARE(hub->configuration->max_preview_time == previewTime, !accepted);
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
    // cleanup() leaves this setting alone, so the next row would otherwise start from a time one
    // second longer.
    hub->configuration->max_preview_time = previewTime;
}

void TestTimelineSettings::storesPreviewSettingsAndUnit()
{
    PTimelineSettings dialog(hub, nullptr);
    dialog.fpsBox()->setEditText("24");
    // Button 0 limits the preview by seconds and button 1 by samples. Only the field of the chosen
    // mode can be edited.
    dialog.modeButtons()->button(0)->click();
    QVERIFY(dialog.secondsBox()->isEnabled());
    QVERIFY(!dialog.samplesBox()->isEnabled());
    dialog.secondsBox()->setValue(4.5);
    dialog.samplesBox()->setValue(16);
    dialog.unitBox()->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(hub->configuration->max_preview_mode, 0);
    QCOMPARE(hub->configuration->max_preview_time, 4.5f);
    // The sample count is stored even though its field was disabled in this mode.
    QCOMPARE(hub->configuration->max_preview_frames, 16);
    QCOMPARE(hub->timelineContext->fps, 24.0);
    QCOMPARE(hub->timelineContext->unit, 1);
    QVERIFY(asked.isEmpty());

    // A second dialog covers the other mode, starting from what the first one stored.
    PTimelineSettings again(hub, nullptr);
    again.modeButtons()->button(1)->click();
    QVERIFY(!again.secondsBox()->isEnabled());
    QVERIFY(again.samplesBox()->isEnabled());
    again.accept();
    QCOMPARE(hub->configuration->max_preview_mode, 1);
}

void TestTimelineSettings::showsCurrentSettings()
{
    hub->timelineContext->setFps(12.5);
    hub->timelineContext->unit = 1;
    hub->configuration->max_preview_mode = 1;
    hub->configuration->max_preview_frames = 20;
    // The dialog reads the settings while it is being built, so they have to be in place before
    // this line. It is never shown here.
    PTimelineSettings dialog(hub, nullptr);
    QCOMPARE(dialog.fpsBox()->currentText(), QStringLiteral("12.5"));
    QCOMPARE(dialog.unitBox()->currentText(), QStringLiteral("Frames"));
    QCOMPARE(dialog.samplesBox()->value(), 20);
    QVERIFY(dialog.samplesBox()->isEnabled());
    QVERIFY(!dialog.secondsBox()->isEnabled());
    QVERIFY(dialog.modeButtons()->button(1)->isChecked());
}

QTEST_MAIN(TestTimelineSettings)
#include "test_timeline_settings.moc"

// Bound value widgets: what they write into the caller's field, what they show, and when
// they emit. Refreshes never emit; one movement by the user writes and emits once.
#include "widgets/PCheckBox.h"
#include "widgets/PComboBox.h"
#include "widgets/PDialWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSlider.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QDial>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {
// Replaces the field's text as the user would and presses Enter.
void typeAndEnter(QLineEdit *edit, const QString &text)
{
    // Selecting everything first lets the one delete empty the field, whatever it held and
    // wherever the cursor stood. The characters then arrive as key events, so the edit sees them
    // as the user's input, which a setText call would not imitate.
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A wheel notch over the widget; returns whether the widget kept the event.
bool sendWheel(QWidget *widget, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF at = QPointF(-1, -1))
{
    // A negative x stands for "no position given" and picks the centre, so a 400 wide widget is
    // hit at x 200.
    if (at.x() < 0)
        at = QPointF(widget->width() / 2.0, widget->height() / 2.0);
    // The angle delta counts eighths of a degree, so the 120 used by the callers is one usual
    // notch of 15 degrees, and the minus sign turns it down. The pixel delta stays empty, as with
    // a plain mouse wheel.
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Delivery is synchronous, so the accepted flag can be read from the stack object straight
    // afterwards. The widgets passed in here have no parent that could take an ignored event
    // instead, so the flag tells what the widget itself did.
    QCoreApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}
} // namespace

// QtTest finds these private slots by name through the meta-object and runs each test once per row
// of its _data partner, where it has one. Most tests follow one pattern: bind a widget to a local
// variable, act as the user or as the caller, then compare variable, display and signal count. The
// variable is declared before the widget, so it is destroyed after it and the widget's pointer
// stays valid. The tests share no members; the static layout switches of the two row classes are
// the state that outlives a test row.
class TestBoundWidgets : public QObject
{
    Q_OBJECT
private slots:
    void checkBoxWritesOnClickOnly();
    void doubleEditShows_data();
    void doubleEditShows();
    void doubleEditPrecisionFollowsTypedDecimals();
    void doubleEditCountsDecimalsAfterADigit_data();
    void doubleEditCountsDecimalsAfterADigit();
    void doubleEditTyping_data();
    void doubleEditTyping();
    void doubleEditRetypedTextWritesNothing();
    void adaptiveRange_data();
    void adaptiveRange();
    void doubleRowEmitsOncePerUserChange();
    void doubleRowWheelTurnsTheSliderOverTheFieldOnly();
    void doubleRowLabel();
    void dialTurn_data();
    void dialTurn();
    void dialSetValue_data();
    void dialSetValue();
    void dialTakesTypedArithmetic();
    void integerEdit_data();
    void integerEdit();
    void doubleSliderPosition_data();
    void doubleSliderPosition();
    void slidersRefreshQuietlyAndEmitOncePerMove();
    void slidersAndComboLeaveTheWheelToThePage();
    void slidersDrawTheirOwnHandle();
    void integerRowTellsTheCallerBeforeTheOtherPart();
    void integerRowRangeChangesTheSliderOnly();
    void rowLayoutFollowsWidth_data();
    void rowLayoutFollowsWidth();
    void spinBoxText_data();
    void spinBoxText();
};

// Separates the three directions a check box can take: a click writes and emits, a refresh reads
// the field, a reset writes the field.
void TestBoundWidgets::checkBoxWritesOnClickOnly()
{
    bool field = false;
    PCheckBox box(QStringLiteral("Shadows"), &field);
    QSignalSpy updated(&box, &PCheckBox::valueUpdated);
    QVERIFY(!box.isChecked());

    box.click();
    QVERIFY(field);
    QCOMPARE(updated.count(), 1);

    // A change from elsewhere is shown without being written back or announced.
    field = false;
    box.updateValue();
    QVERIFY(!box.isChecked());
    QCOMPARE(updated.count(), 1);

    // The reset value is the field at construction; resetting neither shows nor emits.
    field = true;
    box.resetValue();
    QVERIFY(!field);
    field = true;
    // Showing true before the reset makes the two sides differ afterwards: the field goes back to
    // false while the box stays checked until the next refresh.
    box.updateValue();
    box.resetValue();
    QVERIFY(!field);
    QVERIFY(box.isChecked());
    QCOMPARE(updated.count(), 1);
}

void TestBoundWidgets::doubleEditShows_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.5") << 2.5f << 3 << "2.5";
    QTest::newRow("whole number") << 3.0f << 3 << "3";
    // Three decimals of -0.0001 are -0.000, and dropping the zeros would leave "-0", so the sign
    // has to go as well.
    QTest::newRow("rounds to zero, no minus") << -0.0001f << 3 << "0";
    QTest::newRow("rounded to the precision") << 1.23456f << 3 << "1.235";
    QTest::newRow("negative") << -12.25f << 3 << "-12.25";
    QTest::newRow("no group separator") << 12345.5f << 3 << "12345.5";
    // Zeros may be dropped after a decimal point but not from a whole number, or 10 would be shown
    // as 1.
    QTest::newRow("no decimals keeps the zeros") << 10.0f << 0 << "10";
    QTest::newRow("four decimals") << 0.5f << 4 << "0.5";
}

// Checks formatting through the refresh path, with limits wide enough that no row is clamped.
void TestBoundWidgets::doubleEditShows()
{
    QFETCH(float, value);
    QFETCH(int, precision);
    QFETCH(QString, text);
    float field = 0.0f;
    PDoubleEdit edit(nullptr, -1e6, 1e6, &field);
    QCOMPARE(edit.width(), 70);
    QCOMPARE(edit.text(), QStringLiteral("0"));
    edit.setPrecision(precision);
    // The spy starts after the precision is set, so it counts signals of the refresh alone.
    QSignalSpy updated(&edit, &PDoubleEdit::valueUpdated);
    field = value;
    edit.updateValue();
    QCOMPARE(edit.text(), text);
    QCOMPARE(updated.count(), 0);
    // Rounding concerns the text: 1.23456 is shown as 1.235 while the field keeps its full value.
    QCOMPARE(field, value);
}

// Typed decimals decide how many decimals later refreshes show. The sequence types five, four and
// one decimals against a default of 3, because each falls under a different case.
void TestBoundWidgets::doubleEditPrecisionFollowsTypedDecimals()
{
    float field = 0.0f;
    PDoubleEdit edit(nullptr, -100.0, 100.0, &field);
    QCOMPARE(edit.precision(), 3);
    // Assigns the field and refreshes without typing, so asking for the text does not itself
    // change the precision being examined.
    auto shownFor = [&](float value) {
        field = value;
        edit.updateValue();
        return edit.text();
    };

    typeAndEnter(&edit, QStringLiteral("2.12345"));
    QCOMPARE(field, 2.12345f);
    QCOMPARE(edit.text(), QStringLiteral("2.12345"));
    QCOMPARE(edit.precision(), 5);
    QCOMPARE(shownFor(1.234567f), QStringLiteral("1.23457"));

    // Four decimals lie between the default 3 and the current 5, and the precision stays at 5
    // instead of following down to 4.
    typeAndEnter(&edit, QStringLiteral("7.1234"));
    QCOMPARE(edit.precision(), 5);
    QCOMPARE(shownFor(1.234567f), QStringLiteral("1.23457"));

    // Fewer decimals than the default return to the default.
    typeAndEnter(&edit, QStringLiteral("7.5"));
    QCOMPARE(field, 7.5f);
    QCOMPARE(edit.precision(), 3);
    QCOMPARE(shownFor(1.234567f), QStringLiteral("1.235"));
}

void TestBoundWidgets::doubleEditCountsDecimalsAfterADigit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("precision");
    QTest::addColumn<float>("field");
    QTest::newRow("one decimal") << "2.5" << 1 << 2.5f;
    // A point counts when a digit stands before it, so ".5" writes 0.5 and yet leaves the
    // precision at 0.
    QTest::newRow("point first counts none") << ".5" << 0 << 0.5f;
    QTest::newRow("no point") << "3" << 0 << 3.0f;
}

void TestBoundWidgets::doubleEditCountsDecimalsAfterADigit()
{
    QFETCH(QString, typed);
    QFETCH(int, precision);
    QFETCH(float, field);
    // The start value differs from the typed ones, so a match proves that the field was written.
    float value = 9.0f;
    PDoubleEdit edit(nullptr, -100.0, 100.0, &value);
    // With the default of 3 in force, counts of 0 and 1 would both end as 3, as 7.5 did in the
    // test before. Lowering it to 0 makes the count itself visible.
    edit.setPrecision(0);
    typeAndEnter(&edit, typed);
    QCOMPARE(edit.precision(), precision);
    QCOMPARE(value, field);
}

void TestBoundWidgets::doubleEditTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<float>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("emits");
    // Limits 0 to 10, starting at 1.
    QTest::newRow("inside, left as typed") << "4.50" << 4.5f << "4.50" << 1;
    // The result replaces the expression in the display, whereas a plain number inside the limits
    // keeps its typed form, such as 4.50 with its last zero.
    QTest::newRow("expression") << "2*3" << 6.0f << "6" << 1;
    // Input that gives no number leaves the field at 1 and emits nothing, and the text stays so
    // that the user can correct it.
    QTest::newRow("expression that does not evaluate") << "2*(" << 1.0f << "2*(" << 0;
    QTest::newRow("not a number") << "abc" << 1.0f << "abc" << 0;
    QTest::newRow("above the maximum") << "25" << 10.0f << "10" << 1;
    // Limits apply to the result and not to the operands: 4*4 gives 16, which is held to 10
    // although each 4 is inside.
    QTest::newRow("expression above the maximum") << "4*4" << 10.0f << "10" << 1;
    QTest::newRow("below the minimum") << "-3" << 0.0f << "0" << 1;
}

void TestBoundWidgets::doubleEditTyping()
{
    QFETCH(QString, typed);
    QFETCH(float, field);
    QFETCH(QString, shown);
    QFETCH(int, emits);
    float value = 1.0f;
    PDoubleEdit edit(nullptr, 0.0, 10.0, &value);
    QSignalSpy updated(&edit, &PDoubleEdit::valueUpdated);
    typeAndEnter(&edit, typed);
    QCOMPARE(value, field);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(updated.count(), emits);
    // An accepted entry moves the cursor to the start. For rejected text the position is left open
    // here.
    if (emits)
        QCOMPARE(edit.cursorPosition(), 0);
}

// Confirming counts as a change when the text differs from the one shown, not when the number
// differs from the field. The field is moved to 9 behind the widget's back to tell the two apart.
void TestBoundWidgets::doubleEditRetypedTextWritesNothing()
{
    float value = 1.5f;
    PDoubleEdit edit(nullptr, 0.0, 10.0, &value);
    QSignalSpy updated(&edit, &PDoubleEdit::valueUpdated);
    // Changed elsewhere and not yet shown: confirming the old text must not overwrite it.
    value = 9.0f;
    typeAndEnter(&edit, QStringLiteral("1.5"));
    QCOMPARE(value, 9.0f);
    QCOMPARE(updated.count(), 0);

    // The reset value is the field at construction, 1.5, and not the 9 assigned later.
    edit.resetValue();
    QCOMPARE(value, 1.5f);
    QCOMPARE(edit.text(), QStringLiteral("1.5"));
}

// The growing rows fit twice the value rounded up to one leading digit, then held between the base
// end 1 and the hard maximum: 37 gives 74 and so 80, 6 gives 12 and so 20, 0.3 stays at 1, and
// 6000 gives 12000 and so 10000. The centred rows fit a half width of the value's magnitude, at
// least 1: -5 gives -10 to 0.
void TestBoundWidgets::adaptiveRange_data()
{
    QTest::addColumn<bool>("grow");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    // Grow: base range 0 to 1, hard limits 0 to 10000. Centred: hard limits -1000 to 1000.
    QTest::newRow("grow 37") << true << 37.0f << 0.0 << 80.0;
    QTest::newRow("grow 4") << true << 4.0f << 0.0 << 8.0;
    QTest::newRow("grow 0.3") << true << 0.3f << 0.0 << 1.0;
    QTest::newRow("grow 6") << true << 6.0f << 0.0 << 20.0;
    QTest::newRow("grow 4000") << true << 4000.0f << 0.0 << 8000.0;
    QTest::newRow("grow held to the hard maximum") << true << 6000.0f << 0.0 << 10000.0;
    QTest::newRow("centred -5") << false << -5.0f << -10.0 << 0.0;
    QTest::newRow("centred 0") << false << 0.0f << -1.0 << 1.0;
    QTest::newRow("centred 0.0004") << false << 0.0004f << -0.9996 << 1.0004;
    QTest::newRow("centred near the hard maximum") << false << 900.0f << 0.0 << 1000.0;
    // The hard limits act differently at the two ends. For 900 the span 0 to 1800 loses its right
    // part and ends at 1000. For -900 the left end is held at -1000 and the right end is 800,
    // which keeps the width of 1800.
    QTest::newRow("centred near the hard minimum") << false << -900.0f << -1000.0 << 800.0;
}

// Runs each value through two fresh rows, one refreshed and one typed into, because both paths
// must arrive at the same slider ends. A second row is needed since the first has already left its
// base range.
void TestBoundWidgets::adaptiveRange()
{
    QFETCH(bool, grow);
    QFETCH(float, value);
    QFETCH(double, left);
    QFETCH(double, right);
    float field = 0.0f;
    const float hardMin = grow ? 0.0f : -1000.0f;
    const float hardMax = grow ? 10000.0f : 1000.0f;
    PDoubleSliderEdit row(QStringLiteral("Intensity"), grow ? 0.0 : -1.0, 1.0, &field, hardMin, hardMax, nullptr);
    row.setAdaptiveRange(true, grow);
    QSignalSpy updated(&row, &PDoubleSliderEdit::valueUpdated);

    // From a refresh by the caller ...
    field = value;
    row.updateValue();
    // The ends are compared with an absolute tolerance. QCOMPARE on doubles is relative, so a tiny
    // float error against an expected 0 would fail, and 0.0004f is not exact as a double.
    QVERIFY2(qAbs(row.slider()->leftValue() - left) < 1e-5, qPrintable(QString::number(row.slider()->leftValue())));
    QVERIFY2(qAbs(row.slider()->rightValue() - right) < 1e-5, qPrintable(QString::number(row.slider()->rightValue())));
    QCOMPARE(updated.count(), 0);

    // ... and from typing, starting from the base range.
    float typedField = 0.0f;
    PDoubleSliderEdit typedRow(QStringLiteral("Intensity"), grow ? 0.0 : -1.0, 1.0, &typedField, hardMin, hardMax,
                               nullptr);
    typedRow.setAdaptiveRange(true, grow);
    // Six significant digits are enough for each of these values to come back as the same float,
    // so the field can be compared exactly below.
    typeAndEnter(typedRow.edit(), QString::number(double(value), 'g', 6));
    QCOMPARE(typedField, value);
    QVERIFY(qAbs(typedRow.slider()->leftValue() - left) < 1e-5);
    QVERIFY(qAbs(typedRow.slider()->rightValue() - right) < 1e-5);
}

// Follows one row through slider, text field and caller changes with a running signal count, so a
// stray or doubled signal at any step shifts the later counts too.
void TestBoundWidgets::doubleRowEmitsOncePerUserChange()
{
    float field = 0.25f;
    PDoubleSliderEdit row(QStringLiteral("Gloss"), 0.0, 1.0, &field, 0.0f, 1.0f, nullptr);
    QSignalSpy updated(&row, &PDoubleSliderEdit::valueUpdated);
    QSignalSpy released(&row, &PDoubleSliderEdit::sliderReleased);
    // A handler that echoes the value back must not undo the change being announced.
    connect(&row, &PDoubleSliderEdit::valueUpdated, this, [&] { row.updateValue(0.9f); });

    // The field 0.25 sits at position 250 of 1000, so one single step gives 251 and writes 0.251.
    // triggerAction takes the same route as a key press on the slider.
    row.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(field, 0.251f);
    QCOMPARE(row.edit()->text(), QStringLiteral("0.251"));
    // The slider's own signal is emitted by hand to check that the row passes it on.
    emit row.slider()->sliderReleased();
    QCOMPARE(released.count(), 1);

    typeAndEnter(row.edit(), QStringLiteral("0.75"));
    QCOMPARE(updated.count(), 2);
    // The handler has just called updateValue(0.9f) from within the signal, and the typed 0.75
    // still stands.
    QCOMPARE(field, 0.75f);
    QCOMPARE(row.slider()->value(), 750);

    // Refreshes from the caller show the field and emit nothing.
    for (int i = 0; i < 3; ++i) {
        field = 0.5f;
        row.updateValue();
    }
    QCOMPARE(row.slider()->value(), 500);
    QCOMPARE(row.edit()->text(), QStringLiteral("0.5"));
    // The form with an argument writes the field as well as showing it. No signal is being
    // announced at this moment, so unlike the echo in the handler it takes effect.
    row.updateValue(0.125f);
    QCOMPARE(field, 0.125f);
    QCOMPARE(row.edit()->text(), QStringLiteral("0.125"));
    QCOMPARE(updated.count(), 2);

    // One more movement still emits once: refreshing added no connections.
    row.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(updated.count(), 3);

    row.resetValue();
    QCOMPARE(field, 0.25f);
}

void TestBoundWidgets::doubleRowWheelTurnsTheSliderOverTheFieldOnly()
{
    float field = 0.5f;
    PDoubleSliderEdit row(QStringLiteral("Gloss"), 0.0, 1.0, &field, 0.0f, 1.0f, nullptr);
    // One fixed row puts slider and text field side by side, and showing the row gives them the
    // geometry that the wheel positions below are taken from.
    row.setLayoutMode(true, true);
    row.resize(400, row.sizeHint().height());
    row.show();
    QSignalSpy updated(&row, &PDoubleSliderEdit::valueUpdated);

    // The event goes to the row itself, which decides by position. Over the slider it ignores the
    // event, so a page around it could scroll.
    QVERIFY(!sendWheel(&row, -120, Qt::NoModifier, row.slider()->geometry().center()));
    QCOMPARE(field, 0.5f);
    QCOMPARE(updated.count(), 0);

    sendWheel(&row, -120, Qt::NoModifier, row.edit()->geometry().center());
    // The direction is pinned but not the step size, so the wheel step can change without breaking
    // this.
    QVERIFY(field < 0.5f);
    QCOMPARE(updated.count(), 1);
    // Below 1, three significant digits without trailing zeros read the same as the field's
    // default of three decimals.
    QCOMPARE(row.edit()->text(), QString::number(double(field), 'g', 3));
}

// A row built from a text makes its own label, which can be renamed. A row built from a caller's
// control leaves that control's text alone.
void TestBoundWidgets::doubleRowLabel()
{
    float field = 0.0f;
    PDoubleSliderEdit row(QStringLiteral("Gloss"), 0.0, 1.0, &field, 0.0f, 1.0f, nullptr);
    row.setLabelText(QStringLiteral("Roughness"));
    QVERIFY(row.findChild<QLabel *>());
    QCOMPARE(row.findChild<QLabel *>()->text(), QStringLiteral("Roughness"));

    auto *control = new QCheckBox(QStringLiteral("Map"));
    PDoubleSliderEdit custom(control, 0.0, 1.0, &field, 0.0f, 1.0f, nullptr);
    custom.setLabelText(QStringLiteral("ignored"));
    QCOMPARE(control->text(), QStringLiteral("Map"));
    // The row has become the control's parent, so Qt deletes the control with it and the caller
    // must not.
    QCOMPARE(control->parentWidget(), &custom);
}

// The inner dial knows 0 to 359 while the value counts whole turns, so a jump is read as the
// shorter way round. From 350 to 10 the difference is -340, which is taken as +20 and gives 370.
// From 200 to 10 it is -190, taken as +170, again 370.
void TestBoundWidgets::dialTurn_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("negatives");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("value");
    QTest::newRow("past 360 keeps counting") << 350.0 << false << 10 << 370.0;
    QTest::newRow("on from a second turn") << 370.0 << false << 20 << 380.0;
    // A jump of exactly 180 does not count as forward, so the value stays at 0 although the dial
    // stands at 180.
    QTest::newRow("exactly half a turn") << 0.0 << false << 180 << 0.0;
    QTest::newRow("forward within half a turn") << 100.0 << false << 200 << 200.0;
    // The step from 10 to 350 is -20 and leads to -10. Without negatives it is held at 0, and with
    // them the next row keeps -10.
    QTest::newRow("back past 0 without negatives") << 10.0 << false << 350 << 0.0;
    QTest::newRow("back past 0 with negatives") << 10.0 << true << 350 << -10.0;
    QTest::newRow("further below 0") << -10.0 << true << 340 << -20.0;
    QTest::newRow("the short way past 360") << 200.0 << false << 10 << 370.0;
    // 12.5 is shown at position 12, so 13 is one degree further. That makes 13.5, which is rounded
    // to 14.
    QTest::newRow("half degrees round up") << 12.5 << false << 13 << 14.0;
}

void TestBoundWidgets::dialTurn()
{
    QFETCH(double, start);
    QFETCH(bool, negatives);
    QFETCH(int, position);
    QFETCH(double, value);
    PDialWidget dial(QSize(50, 50), true);
    // Negatives must be allowed before the start value is set, or a start of -10 would be refused
    // and become 0.
    dial.setAllowNegative(negatives);
    dial.setValue(start);
    QSignalSpy changed(&dial, &PDialWidget::valueChanged);
    // Moving the inner dial stands for the user's turn, since the widget learns of both through
    // the dial's signal.
    dial.dial()->setValue(position);
    QCOMPARE(dial.value(), value);
    // The dial is not pulled back when the value is held: in the row ending at 0 it still stands
    // at 350.
    QCOMPARE(dial.dial()->value(), position);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), value);
    QCOMPARE(dial.edit()->text(), QString::asprintf("%g", value));
}

void TestBoundWidgets::dialSetValue_data()
{
    QTest::addColumn<bool>("negatives");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative refused") << false << -30.0 << 0.0 << 0 << "0";
    // The position is the value brought into one turn: -30 becomes 330, and 725.5 less two turns
    // is 5.5, shown at 5.
    QTest::newRow("negative allowed") << true << -30.0 << -30.0 << 330 << "-30";
    QTest::newRow("two turns") << false << 725.5 << 725.5 << 5 << "725.5";
    // Only the text is shortened; the value keeps all its digits.
    QTest::newRow("six significant digits") << false << 1.23456789 << 1.23456789 << 1 << "1.23457";
}

void TestBoundWidgets::dialSetValue()
{
    QFETCH(bool, negatives);
    QFETCH(double, set);
    QFETCH(double, value);
    QFETCH(int, position);
    QFETCH(QString, text);
    PDialWidget dial(QSize(50, 50), false);
    QCOMPARE(dial.edit()->text(), QStringLiteral("0"));
    dial.setAllowNegative(negatives);
    QSignalSpy changed(&dial, &PDialWidget::valueChanged);
    dial.setValue(set);
    QCOMPARE(dial.value(), value);
    QCOMPARE(dial.dial()->value(), position);
    QCOMPARE(dial.edit()->text(), text);
    // Unlike the refreshes of the bound widgets, setValue emits, even for the refused -30 where
    // the value stays 0.
    QCOMPARE(changed.count(), 1);
}

void TestBoundWidgets::dialTakesTypedArithmetic()
{
    PDialWidget dial(QSize(50, 50), false);
    QSignalSpy released(&dial, &PDialWidget::sliderReleased);
    typeAndEnter(dial.edit(), QStringLiteral("2*45"));
    QCOMPARE(dial.value(), 90.0);
    QCOMPARE(dial.dial()->value(), 90);
    QCOMPARE(dial.edit()->text(), QStringLiteral("90"));
    // A typed value also ends with the release signal, so a caller that waits for the end of a
    // drag hears about typing too. The entry below that does not evaluate sends none.
    QCOMPARE(released.count(), 1);

    typeAndEnter(dial.edit(), QStringLiteral("2*("));
    QCOMPARE(dial.value(), 90.0);
    QCOMPARE(released.count(), 1);
}

void TestBoundWidgets::integerEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("emits");
    // Range 0 to 100, starting at 5.
    QTest::newRow("inside") << "42" << 42 << "42" << 1;
    QTest::newRow("above the maximum") << "500" << 100 << "100" << 1;
    QTest::newRow("below the minimum") << "-3" << 0 << "0" << 1;
    // Entering the text already shown is no change, so nothing is emitted.
    QTest::newRow("the text shown") << "5" << 5 << "5" << 0;
}

void TestBoundWidgets::integerEdit()
{
    QFETCH(QString, typed);
    QFETCH(int, field);
    QFETCH(QString, shown);
    QFETCH(int, emits);
    int value = 5;
    PIntegerEdit edit(nullptr, 0, 100, &value);
    QCOMPARE(edit.width(), 70);
    QSignalSpy updated(&edit, &PIntegerEdit::valueUpdated);
    value = 5;
    typeAndEnter(&edit, typed);
    QCOMPARE(value, field);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(updated.count(), emits);
}

// The position is the value's share of the span in thousandths: 0.5 of 2 gives 250, and 1 of 3
// gives 333.3, shown at 333. With a left end of -1 the value 0 lies halfway, at 500.
void TestBoundWidgets::doubleSliderPosition_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("position");
    QTest::newRow("a quarter") << 0.0 << 2.0 << 0.5f << 250;
    QTest::newRow("truncated, not rounded") << 0.0 << 3.0 << 1.0f << 333;
    QTest::newRow("negative left end") << -1.0 << 1.0 << 0.0f << 500;
    QTest::newRow("beyond the right end") << -1.0 << 1.0 << 1.5f << 1000;
    // A thousandfold of 1e30 does not fit an int, and converting it would be undefined in C++, so
    // the share has to be held to the ends before the conversion.
    QTest::newRow("far beyond the left end") << 0.0 << 1.0 << -1e30f << 0;
    QTest::newRow("far beyond the right end") << 0.0 << 1.0 << 1e30f << 1000;
    // Equal ends leave a span of 0 to divide by, which must be caught; the slider then stands at
    // 0.
    QTest::newRow("equal ends") << 2.0 << 2.0 << 7.0f << 0;
}

void TestBoundWidgets::doubleSliderPosition()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(float, value);
    QFETCH(int, position);
    float field = value;
    PDoubleSlider slider(nullptr, left, right, &field);
    QCOMPARE(slider.minimum(), 0);
    QCOMPARE(slider.maximum(), 1000);
    QCOMPARE(slider.value(), position);
    // Showing a value outside the range must not clamp the caller's field.
    QCOMPARE(field, value);
}

void TestBoundWidgets::slidersRefreshQuietlyAndEmitOncePerMove()
{
    float ratio = 0.5f;
    PDoubleSlider doubleSlider(nullptr, 0.0, 2.0, &ratio);
    QSignalSpy doubleUpdated(&doubleSlider, &PDoubleSlider::valueUpdated);
    int count = 3;
    PIntegerSlider integerSlider(nullptr, 0, 10, &count);
    QSignalSpy integerUpdated(&integerSlider, &PIntegerSlider::valueUpdated);

    // Right after construction a movement writes and emits once.
    doubleSlider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(doubleUpdated.count(), 1);
    // 0.5 of 2 is position 250, so one step gives 251 and the field becomes 0.502. The expected
    // value is computed in double and narrowed, because the field is a float.
    QCOMPARE(ratio, float(2.0 * 251 / 1000.0));
    integerSlider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(integerUpdated.count(), 1);
    QCOMPARE(count, 4);

    // Refreshing several times must neither write nor emit, nor add connections.
    for (int i = 0; i < 3; ++i) {
        ratio = 1.0f;
        doubleSlider.updateValue();
        count = 7;
        integerSlider.updateValue();
    }
    QCOMPARE(doubleSlider.value(), 500);
    QCOMPARE(integerSlider.value(), 7);
    QCOMPARE(doubleUpdated.count(), 1);
    QCOMPARE(integerUpdated.count(), 1);

    doubleSlider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // If each of the three refreshes had connected the slider again, this single step would emit
    // several times.
    QCOMPARE(doubleUpdated.count(), 2);
    QCOMPARE(ratio, float(2.0 * 501 / 1000.0));
    integerSlider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(integerUpdated.count(), 2);
    QCOMPARE(count, 8);

    // Reset restores the field at construction and shows nothing until refreshed.
    doubleSlider.resetValue();
    QCOMPARE(ratio, 0.5f);
    // The field is back at 0.5, which would be position 250, but the slider keeps 501 from the
    // last step.
    QCOMPARE(doubleSlider.value(), 501);
    integerSlider.resetValue();
    QCOMPARE(count, 3);
}

// A value widget on a scrolling page must ignore the wheel, or scrolling past it would change a
// setting unnoticed.
void TestBoundWidgets::slidersAndComboLeaveTheWheelToThePage()
{
    float ratio = 0.5f;
    PDoubleSlider doubleSlider(nullptr, 0.0, 1.0, &ratio);
    int count = 3;
    PIntegerSlider integerSlider(nullptr, 0, 10, &count);
    PComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The middle entry leaves room in both directions, so a wheel that was handled would show as a
    // changed index.
    combo.setCurrentIndex(1);

    QVERIFY(!sendWheel(&doubleSlider, -120));
    QVERIFY(!sendWheel(&integerSlider, -120));
    QVERIFY(!sendWheel(&combo, -120));
    QCOMPARE(ratio, 0.5f);
    QCOMPARE(count, 3);
    QCOMPARE(combo.currentIndex(), 1);
}

void TestBoundWidgets::slidersDrawTheirOwnHandle()
{
    float ratio = 0.5f;
    PDoubleSlider ours(nullptr, 0.0, 1.0, &ratio);
    QSlider plain(Qt::Horizontal);
    // Range, position and size match the bound slider, so a difference between the two images
    // comes from how they are drawn.
    plain.setRange(0, 1000);
    plain.setValue(500);
    // The cast gives both list entries the same type; without it the braced list could not be
    // deduced.
    for (QSlider *slider : {static_cast<QSlider *>(&ours), &plain}) {
        slider->resize(200, 24);
        slider->show();
    }
    QVERIFY(ours.grab().toImage() != plain.grab().toImage());
}

void TestBoundWidgets::integerRowTellsTheCallerBeforeTheOtherPart()
{
    int bounces = 2;
    PIntegerSliderEdit row(QStringLiteral("Bounces"), 0, 10, &bounces, 0, 100);
    QStringList seen;
    connect(&row, &PIntegerSliderEdit::valueUpdated, this, [&] {
        // Records field, slider and text at the moment of the signal, which shows the order inside
        // the row; checks made afterwards would see both parts already up to date.
        seen << QStringLiteral("%1 %2 %3").arg(bounces).arg(row.slider()->value()).arg(row.edit()->text());
    });

    row.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The slider moved from 2 to 3 and the field follows, while the text still reads 2. For typing
    // it is the other way round: field and text are at 50 and the slider is still at 3.
    QCOMPARE(seen, QStringList{"3 3 2"});
    QCOMPARE(row.edit()->text(), QStringLiteral("3"));

    // The field may go beyond the slider's range; the slider shows its end.
    typeAndEnter(row.edit(), QStringLiteral("50"));
    QCOMPARE(seen.last(), QStringLiteral("50 3 50"));
    QCOMPARE(row.slider()->value(), 10);
    QCOMPARE(bounces, 50);
    QCOMPARE(seen.size(), 2);

    bounces = 4;
    row.updateValue();
    QCOMPARE(row.slider()->value(), 4);
    QCOMPARE(row.edit()->text(), QStringLiteral("4"));
    QCOMPARE(seen.size(), 2);
}

void TestBoundWidgets::integerRowRangeChangesTheSliderOnly()
{
    int samples = 8;
    PIntegerSliderEdit row(QStringLiteral("Samples"), 0, 10, &samples, 0, 100);
    QSignalSpy updated(&row, &PIntegerSliderEdit::valueUpdated);

    // A narrower slider shows its end but must not write the clamped position.
    row.setRange(0, 5);
    // Lowering the maximum makes Qt move the slider from 8 to 5 by itself. The row has to keep
    // that move from reaching the field.
    QCOMPARE(row.slider()->maximum(), 5);
    QCOMPARE(row.slider()->value(), 5);
    QCOMPARE(samples, 8);
    QCOMPARE(updated.count(), 0);

    // 90 is beyond the slider's end but inside the limit of 100 given at construction, which
    // setRange leaves in force for typing.
    typeAndEnter(row.edit(), QStringLiteral("90"));
    QCOMPARE(samples, 90);
}

// One row is expected when the class switch is on and the layout is not fixed; the other
// combinations stay in two rows even at 300.
void TestBoundWidgets::rowLayoutFollowsWidth_data()
{
    QTest::addColumn<bool>("floating");
    QTest::addColumn<bool>("classSwitch");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("oneRowAt300");
    for (bool floating : {true, false}) {
        const char *kind = floating ? "float" : "int";
        QTest::addRow("%s, switch on", kind) << floating << true << false << true;
        QTest::addRow("%s, switch on, fixed", kind) << floating << true << true << false;
        QTest::addRow("%s, switch off", kind) << floating << false << false << false;
    }
}

void TestBoundWidgets::rowLayoutFollowsWidth()
{
    QFETCH(bool, floating);
    QFETCH(bool, classSwitch);
    QFETCH(bool, fixed);
    QFETCH(bool, oneRowAt300);
    // Each class has its own switch: the other one stays off.
    if (floating)
        PDoubleSliderEdit::setAdaptiveLayout(classSwitch);
    else
        PIntegerSliderEdit::setAdaptiveLayout(classSwitch);
    int count = 1;
    float amount = 1.0f;
    QWidget page;
    QWidget *row = nullptr;
    // The two row classes are used through these two functions, so the checks below are written
    // once for both.
    std::function<bool()> oneRow;
    std::function<void(bool, bool)> setLayoutMode;
    if (floating) {
        auto *r = new PDoubleSliderEdit(QStringLiteral("Depth"), 0.0, 10.0, &amount, 0.0f, 10.0f, new QLabel("m"));
        oneRow = [r] { return r->isOneRow(); };
        setLayoutMode = [r](bool one, bool f) { r->setLayoutMode(one, f); };
        row = r;
    } else {
        auto *r = new PIntegerSliderEdit(QStringLiteral("Depth"), 0, 10, &count, 0, 10);
        oneRow = [r] { return r->isOneRow(); };
        setLayoutMode = [r](bool one, bool f) { r->setLayoutMode(one, f); };
        row = r;
    }
    // The page has no layout, so the row keeps exactly the widths set below.
    row->setParent(&page);
    if (fixed)
        setLayoutMode(false, true);
    page.resize(600, 100);
    page.show();
    QVERIFY(!oneRow());

    // 299 and 300 lie on either side of the switching width. Going back to 299 shows that the row
    // returns at the same width.
    row->resize(299, row->height());
    QVERIFY(!oneRow());
    row->resize(300, row->height());
    QCOMPARE(oneRow(), oneRowAt300);
    row->resize(299, row->height());
    QVERIFY(!oneRow());
    // The switches are static and would carry over into later tests, so both are turned off again.
    PDoubleSliderEdit::setAdaptiveLayout(false);
    PIntegerSliderEdit::setAdaptiveLayout(false);

    // All parts survive rebuilds inside the row.
    setLayoutMode(true, true);
    QVERIFY(oneRow());
    setLayoutMode(false, true);
    QVERIFY(!oneRow());
    for (QWidget *part : row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(part->isVisible());
    // The float row has a label, slider, text field and the unit label "m"; the integer row has no
    // unit. The search covers direct children, since the parts may have children of their own.
    QCOMPARE(row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), floating ? 4 : 3);
}

void TestBoundWidgets::spinBoxText_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one decimal") << 4 << 1.5 << "1.5";
    QTest::newRow("whole") << 4 << 2.0 << "2";
    QTest::newRow("ten keeps its zero") << 4 << 10.0 << "10";
    QTest::newRow("four decimals") << 4 << 0.1234 << "0.1234";
    // The spin box keeps the minus sign on a rounded zero, where the text field drops it, so the
    // two formatters cannot simply be swapped.
    QTest::newRow("negative zero stays") << 4 << -0.00001 << "-0";
    QTest::newRow("no group separator") << 4 << 12345.5 << "12345.5";
    QTest::newRow("no decimals keeps the zeros") << 0 << 100.0 << "100";
}

void TestBoundWidgets::spinBoxText()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);
    PDoubleSpinBox box;
    QCOMPARE(box.decimals(), 4);
    box.setRange(-100000, 100000);
    box.setDecimals(decimals);
    // textFromValue formats without setting the box's value, so each row checks the text alone.
    QCOMPARE(box.textFromValue(value), text);
}

int main(int argc, char **argv)
{
    // A system locale with group separators, which the number widgets must leave out.
    qputenv("LC_ALL", "en_US.UTF-8");
    // The variable has to be set before the application starts, because Qt takes the system locale
    // from the environment. A widget that used it for numbers would show 12,345.5 and fail the
    // rows without a separator.
    QApplication app(argc, argv);
    TestBoundWidgets test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_bound_widgets.moc"

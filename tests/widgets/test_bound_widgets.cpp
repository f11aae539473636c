// Bound value widgets: what they write into the caller's field, what they show, and when
// they emit. Refreshes never emit; one movement by the user writes and emits once.
#include "widgets/PCheckBox.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSpinBox.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSlider.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Replaces the field's text as the user would and presses Enter.
void typeAndEnter(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A wheel notch over the widget; returns whether the widget kept the event.
bool sendWheel(QWidget *widget, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}
} // namespace

class TestBoundWidgets : public QObject
{
    Q_OBJECT
private slots:
    void checkBoxWritesOnClickOnly();
    void integerEdit_data();
    void integerEdit();
    void doubleSliderPosition_data();
    void doubleSliderPosition();
    void slidersRefreshQuietlyAndEmitOncePerMove();
    void slidersAndComboLeaveTheWheelToThePage();
    void integerRowTellsTheCallerBeforeTheOtherPart();
    void integerRowRangeChangesTheSliderOnly();
    void integerRowLayoutFollowsWidth_data();
    void integerRowLayoutFollowsWidth();
    void spinBoxText_data();
    void spinBoxText();
};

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
    box.updateValue();
    box.resetValue();
    QVERIFY(!field);
    QVERIFY(box.isChecked());
    QCOMPARE(updated.count(), 1);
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
    QTest::newRow("far beyond the left end") << 0.0 << 1.0 << -1e30f << 0;
    QTest::newRow("far beyond the right end") << 0.0 << 1.0 << 1e30f << 1000;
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
    QCOMPARE(doubleUpdated.count(), 2);
    QCOMPARE(ratio, float(2.0 * 501 / 1000.0));
    integerSlider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(integerUpdated.count(), 2);
    QCOMPARE(count, 8);

    // Reset restores the field at construction and shows nothing until refreshed.
    doubleSlider.resetValue();
    QCOMPARE(ratio, 0.5f);
    QCOMPARE(doubleSlider.value(), 501);
    integerSlider.resetValue();
    QCOMPARE(count, 3);
}

void TestBoundWidgets::slidersAndComboLeaveTheWheelToThePage()
{
    float ratio = 0.5f;
    PDoubleSlider doubleSlider(nullptr, 0.0, 1.0, &ratio);
    int count = 3;
    PIntegerSlider integerSlider(nullptr, 0, 10, &count);
    PComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo.setCurrentIndex(1);

    QVERIFY(!sendWheel(&doubleSlider, -120));
    QVERIFY(!sendWheel(&integerSlider, -120));
    QVERIFY(!sendWheel(&combo, -120));
    QCOMPARE(ratio, 0.5f);
    QCOMPARE(count, 3);
    QCOMPARE(combo.currentIndex(), 1);
}

void TestBoundWidgets::integerRowTellsTheCallerBeforeTheOtherPart()
{
    int bounces = 2;
    PIntegerSliderEdit row(QStringLiteral("Bounces"), 0, 10, &bounces, 0, 100);
    QStringList seen;
    connect(&row, &PIntegerSliderEdit::valueUpdated, this, [&] {
        seen << QStringLiteral("%1 %2 %3").arg(bounces).arg(row.slider()->value()).arg(row.edit()->text());
    });

    row.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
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
    QCOMPARE(row.slider()->maximum(), 5);
    QCOMPARE(row.slider()->value(), 5);
    QCOMPARE(samples, 8);
    QCOMPARE(updated.count(), 0);

    typeAndEnter(row.edit(), QStringLiteral("90"));
    QCOMPARE(samples, 90);
}

void TestBoundWidgets::integerRowLayoutFollowsWidth_data()
{
    QTest::addColumn<bool>("classSwitch");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("oneRowAt300");
    QTest::newRow("switch on") << true << false << true;
    QTest::newRow("switch on, fixed") << true << true << false;
    QTest::newRow("switch off") << false << false << false;
}

void TestBoundWidgets::integerRowLayoutFollowsWidth()
{
    QFETCH(bool, classSwitch);
    QFETCH(bool, fixed);
    QFETCH(bool, oneRowAt300);
    PIntegerSliderEdit::setAdaptiveLayout(classSwitch);
    int value = 1;
    QWidget page;
    auto *row = new PIntegerSliderEdit(QStringLiteral("Depth"), 0, 10, &value, 0, 10);
    row->setParent(&page);
    if (fixed)
        row->setLayoutMode(false, true);
    page.resize(600, 100);
    page.show();
    QVERIFY(!row->isOneRow());

    row->resize(299, row->height());
    QVERIFY(!row->isOneRow());
    row->resize(300, row->height());
    QCOMPARE(row->isOneRow(), oneRowAt300);
    row->resize(299, row->height());
    QVERIFY(!row->isOneRow());
    PIntegerSliderEdit::setAdaptiveLayout(false);

    // All parts survive a rebuild inside the row.
    row->setLayoutMode(true, true);
    QVERIFY(row->isOneRow());
    QCOMPARE(row->slider()->parentWidget(), row);
    QCOMPARE(row->edit()->parentWidget(), row);
}

void TestBoundWidgets::spinBoxText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one decimal") << 1.5 << "1.5";
    QTest::newRow("whole") << 2.0 << "2";
    QTest::newRow("ten keeps its zero") << 10.0 << "10";
    QTest::newRow("four decimals") << 0.1234 << "0.1234";
    QTest::newRow("negative zero stays") << -0.00001 << "-0";
    QTest::newRow("no group separator") << 12345.5 << "12345.5";
}

void TestBoundWidgets::spinBoxText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    PDoubleSpinBox box;
    box.setRange(-100000, 100000);
    QCOMPARE(box.decimals(), 4);
    QCOMPARE(box.textFromValue(value), text);
}

int main(int argc, char **argv)
{
    // A system locale with group separators, which the number widgets must leave out.
    qputenv("LC_ALL", "en_US.UTF-8");
    QApplication app(argc, argv);
    TestBoundWidgets test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_bound_widgets.moc"

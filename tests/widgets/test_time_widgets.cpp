// The time field and the ease chooser: the text a time shows, which changes report a time
// and which do not, the ease items, the choice signal, and where the ease preview draws its
// picture along a row.
#include "widgets/PEaseChooser.h"
#include "widgets/PTimeEdit.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {
// The first and last columns that are not the background colour, or (-1, -1).
QPair<int, int> paintedColumns(const QImage &image, QRgb background)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() - 1; ++y) // the last row holds the separator line
            if (image.pixel(x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}
} // namespace

class TestTimeWidgets : public QObject
{
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void notifyOnlyWhenAsked();
    void typedTimeReportsOnce();
    void easeItems();
    void setEaseEmitsOnChange();
    void userChoiceReportsKind();
    void previewRestsAtItsEnds_data();
    void previewRestsAtItsEnds();
    void easeInStartsSlowly();
    void previewTimerRestartsOnHighlight();

private:
    // The selected row of that kind drawn at phase t into a 200 x 32 image.
    QImage paintRow(PEaseChooser &chooser, int kind, double t, bool selected);
};

void TestTimeWidgets::timeText_data()
{
    QTest::addColumn<float>("seconds");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("shown");
    QTest::newRow("seconds") << 1.5f << "00.01.500" << 1.5f;
    QTest::newRow("minutes") << 61.25f << "01.01.250" << 61.25f;
    QTest::newRow("zero") << 0.0f << "00.00.000" << 0.0f;
    QTest::newRow("half a millisecond rounds up") << 0.0005f << "00.00.001" << 0.001f;
    QTest::newRow("negative shows zero") << -1.0f << "00.00.000" << 0.0f;
    QTest::newRow("last time shown") << 3599.999f << "59.59.999" << 3599.999f;
    QTest::newRow("an hour or more stops at the last") << 3600.5f << "59.59.999" << 3599.999f;
    QTest::newRow("no number") << std::numeric_limits<float>::quiet_NaN() << "00.00.000" << 0.0f;
}

void TestTimeWidgets::timeText()
{
    QFETCH(float, seconds);
    QFETCH(QString, text);
    QFETCH(float, shown);
    PTimeEdit built(seconds);
    QCOMPARE(built.text(), text);
    QCOMPARE(built.seconds().value(), shown);
    // Setting shows the same as building does.
    PTimeEdit edit(7.0f);
    edit.setSeconds(seconds, false);
    QCOMPARE(edit.text(), text);
    QCOMPARE(edit.currentSection(), QDateTimeEdit::SecondSection);
}

void TestTimeWidgets::notifyOnlyWhenAsked()
{
    PTimeEdit edit(1.0f);
    QSignalSpy spy(&edit, &PTimeEdit::timeChanged);
    edit.setSeconds(2.0f, false);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(edit.seconds().value(), 2.0f);
    edit.setSeconds(3.25f, true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<PTime>().value(), 3.25f);
    // The same time again changes nothing and says nothing.
    edit.setSeconds(3.25f, true);
    QCOMPARE(spy.count(), 1);
    // Leaving out the report once does not lose it for the next change.
    edit.setSeconds(4.0f, false);
    edit.setSeconds(5.0f, true);
    QCOMPARE(spy.count(), 2);
}

void TestTimeWidgets::typedTimeReportsOnce()
{
    PTimeEdit edit(0.0f);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QSignalSpy spy(&edit, &PTimeEdit::timeChanged);
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("00.02.000"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.text(), QStringLiteral("00.02.000"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<PTime>().value(), 2.0f);
}

void TestTimeWidgets::easeItems()
{
    PEaseChooser chooser;
    const QStringList texts{"Linear", "Ease In", "Ease Out", "Ease In/Out"};
    QCOMPARE(chooser.count(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(chooser.itemText(i), texts[i]);
        QCOMPARE(chooser.itemData(i, Qt::UserRole).toInt(), i);
    }
    QCOMPARE(chooser.currentIndex(), 0);
    QCOMPARE(chooser.view()->itemDelegate(), chooser.previewDelegate());
    QCOMPARE(chooser.previewDelegate()->sizeHint(QStyleOptionViewItem(), chooser.model()->index(1, 0)),
             QSize(200, 32));
}

void TestTimeWidgets::setEaseEmitsOnChange()
{
    PEaseChooser chooser;
    QSignalSpy spy(&chooser, &PEaseChooser::easeChanged);
    chooser.setEase(2);
    QCOMPARE(chooser.currentText(), QStringLiteral("Ease Out"));
    QCOMPARE(chooser.previewDelegate()->kind, 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<PEase::Kind>(), PEase::EaseOut);
    chooser.setEase(2);
    QCOMPARE(spy.count(), 1);
}

void TestTimeWidgets::userChoiceReportsKind()
{
    PEaseChooser chooser;
    QSignalSpy spy(&chooser, &PEaseChooser::easeChanged);
    chooser.setCurrentIndex(3);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<PEase::Kind>(), PEase::EaseInOut);
    QCOMPARE(chooser.previewDelegate()->kind, 3);
}

QImage TestTimeWidgets::paintRow(PEaseChooser &chooser, int kind, double t, bool selected)
{
    QImage image(200, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    // No highlight wash: only the picture differs from the background.
    option.palette.setBrush(QPalette::Highlight, Qt::white);
    chooser.previewDelegate()->t = t;
    QPainter painter(&image);
    painter.setPen(Qt::white);
    chooser.previewDelegate()->paint(&painter, option, chooser.model()->index(kind, 0));
    return image;
}

void TestTimeWidgets::previewRestsAtItsEnds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("t");
    QTest::addColumn<bool>("atRight");
    for (int kind = 0; kind < 4; ++kind) {
        QTest::addRow("kind %d before the start", kind) << kind << -0.1 << false;
        QTest::addRow("kind %d after the end", kind) << kind << 1.1 << true;
    }
}

void TestTimeWidgets::previewRestsAtItsEnds()
{
    QFETCH(int, kind);
    QFETCH(double, t);
    QFETCH(bool, atRight);
    PEaseChooser chooser;
    const QPixmap picture(QStringLiteral(":ui/widgets/translate_ease.png"));
    QVERIFY(!picture.isNull());
    const QPair<int, int> columns = paintedColumns(paintRow(chooser, kind, t, true), qRgb(255, 255, 255));
    QVERIFY(columns.first >= 0);
    if (atRight) {
        QVERIFY2(columns.second >= 200 - 2, qPrintable(QString::number(columns.second)));
        QVERIFY(columns.first >= 200 - picture.width());
    } else {
        QVERIFY2(columns.first <= 1, qPrintable(QString::number(columns.first)));
        QVERIFY(columns.second < picture.width());
    }
}

void TestTimeWidgets::easeInStartsSlowly()
{
    PEaseChooser chooser;
    const QPixmap picture(QStringLiteral(":ui/widgets/translate_ease.png"));
    const int travel = 200 - picture.width();
    const QRgb white = qRgb(255, 255, 255);
    const int rest = paintedColumns(paintRow(chooser, 1, 0.0, true), white).first;
    // A quarter of the time covers a sixteenth of the way, three quarters over half of it.
    const int quarter = paintedColumns(paintRow(chooser, 1, 0.25, true), white).first - rest;
    const int threeQuarters = paintedColumns(paintRow(chooser, 1, 0.75, true), white).first - rest;
    QVERIFY2(std::abs(quarter - travel / 16) <= 1, qPrintable(QString::number(quarter)));
    QVERIFY2(std::abs(threeQuarters - travel * 9 / 16) <= 1, qPrintable(QString::number(threeQuarters)));
    // Linear at a quarter is a quarter of the way.
    const int linear = paintedColumns(paintRow(chooser, 0, 0.25, true), white).first - rest;
    QVERIFY2(std::abs(linear - travel / 4) <= 1, qPrintable(QString::number(linear)));
    // A row that is neither selected nor the chosen kind shows its text, not the picture.
    chooser.setEase(0);
    const QImage other = paintRow(chooser, 2, 1.1, false);
    QVERIFY(paintedColumns(other, white).second < 200 - picture.width());
}

void TestTimeWidgets::previewTimerRestartsOnHighlight()
{
    PEaseChooser chooser;
    PEaseChooserItemDelegate *preview = chooser.previewDelegate();
    preview->t = 0.5;
    emit chooser.highlighted(2);
    QVERIFY(std::abs(preview->t - (-0.2 + 0.012)) < 1e-9);
    // The phase moves on by itself and comes round again.
    preview->t = 1.195;
    QTRY_VERIFY_WITH_TIMEOUT(preview->t < 0.0, 10000 * PRISMEL_TEST_TIME_SCALE);
}

QTEST_MAIN(TestTimeWidgets)
#include "test_time_widgets.moc"

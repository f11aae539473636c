/*
 * Keeps one angle in degrees and shows it both as text and as a dial position. Typed text replaces
 * the angle through setValue(), while a dial movement adds a signed step to it in
 * onValueChanged(), which is how whole turns add up. Both then write the result back to the two
 * children and emit valueChanged.
 */
#include "PDialWidget.h"

#include "timeline/PValidator.h"

#include <QBoxLayout>
#include <QDial>
#include <QLineEdit>

#include <cmath>

namespace {
// The dial position of a value: its whole degrees within one turn.
int turnPosition(double degrees)
{
    // 725 gives 5, and -30.5 is cut to -30 and gives 330. An infinite or NaN angle ends as NaN
    // here and becomes 0 below, as converting it to int is undefined.
    double c = std::fmod(std::trunc(degrees), 360.0);
    if (c < 0.0)
        c += 360.0;
    return std::isfinite(c) ? int(c) : 0;
}
} // namespace

PDialWidget::PDialWidget(const QSize &dialSize, bool vertical) : QWidget(nullptr)
{
    dialWidget = new QDial(this);
    dialWidget->setFixedSize(dialSize);
    dialWidget->setNotchesVisible(true);
    dialWidget->setSingleStep(15);
    dialWidget->setPageStep(45);
    dialWidget->setRange(0, 360);
    dialWidget->setWrapping(true);
    connect(dialWidget, &QDial::valueChanged, this, &PDialWidget::onValueChanged);
    connect(dialWidget, &QDial::sliderReleased, this, &PDialWidget::sliderReleased);

    editWidget = new QLineEdit(this);
    editWidget->setValidator(new PValidator(editWidget));
    editWidget->setAlignment(Qt::AlignCenter);
    editWidget->setText(QStringLiteral("0"));
    editWidget->setFixedWidth(60);
    connect(editWidget, &QLineEdit::editingFinished, this, &PDialWidget::onEditingFinished);

    auto *layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->addWidget(editWidget, 0, Qt::AlignCenter);
    layout->addWidget(dialWidget, 0, Qt::AlignCenter);
}

void PDialWidget::setAllowNegative(bool allow)
{
    allowNegative = allow;
}

void PDialWidget::showPosition(int position)
{
    // QDial emits valueChanged from within setValue(); left connected, the program's own change
    // would come back as a turn by the user.
    disconnect(dialWidget, &QDial::valueChanged, this, &PDialWidget::onValueChanged);
    dialWidget->setValue(position);
    connect(dialWidget, &QDial::valueChanged, this, &PDialWidget::onValueChanged, Qt::UniqueConnection);
}

void PDialWidget::showText()
{
    editWidget->setText(QString::asprintf("%g", degrees));
}

void PDialWidget::setValue(double v)
{
    degrees = v;
    // Written as a negated comparison so that NaN becomes 0 too.
    if (!allowNegative && !(degrees > 0.0))
        degrees = 0.0;
    showPosition(turnPosition(degrees));
    showText();
    emit valueChanged(degrees);
}

void PDialWidget::onValueChanged(int p)
{
    const int c = turnPosition(degrees);
    // The shorter way round from the old position; exactly half a turn is no turn at all.
    int d = 0;
    // From 350 to 10 the second branch gives 10 - 350 + 360 = 20 forwards; from 10 to 350 the last
    // gives -20.
    if (c <= p && p < c + 180)
        d = p - c;
    else if (p < c - 180)
        d = p - c + 360;
    else if (c - 180 < p && p < c)
        d = p - c;
    else if (p > c + 180)
        d = p - c - 360;
    // The old angle is rounded to whole degrees first: 350.4 with a step of 20 becomes 370, while
    // the dial stands at 10.
    degrees = std::floor(degrees + 0.5) + d;
    if (!allowNegative && !(degrees > 0.0))
        degrees = 0.0;
    // 360 and 0 are the same mark on the wrapping dial; 360 is shown as 0.
    showPosition(p % 360);
    showText();
    emit valueChanged(degrees);
}

void PDialWidget::onEditingFinished()
{
    bool ok = false;
    double typed = QLocale::c().toDouble(editWidget->text().trimmed(), &ok);
    if (!ok)
        typed = 0.0;
    setValue(typed);
    dialWidget->setEnabled(true);
    // Typing ends like a drag, so listeners that wait for the release also hear of typed angles.
    emit sliderReleased();
}

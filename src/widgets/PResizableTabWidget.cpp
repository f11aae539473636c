/*
 * Widens the tabs by one shared margin until they nearly fill the widget. On each resize the
 * widget measures the tab texts, lets fittingTabMargin choose the margin, and hands margin, font
 * and total width to its tab bar, whose size hint adds the margin to the text width.
 */
#include "PResizableTabWidget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace {
constexpr int baseMargin = 8;
constexpr int widestMargin = 24;
} // namespace

PResizableTabBar::PResizableTabBar(QWidget *parent) : QTabBar(parent)
{
    setExpanding(true);
    setElideMode(Qt::ElideNone);
    setUsesScrollButtons(false);
}

QSize PResizableTabBar::tabSizeHint(int index) const
{
    return QSize(fontMetrics().boundingRect(tabText(index)).width() + tabMargin, 26);
}

void PResizableTabBar::paintEvent(QPaintEvent *event)
{
    QStylePainter painter(this);
    painter.fillRect(event->rect(), painter.background());
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.setFont(font());
        painter.drawText(tabRect(i), Qt::AlignCenter | Qt::TextDontClip, tabText(i));
    }
}

PResizableTabWidget::PResizableTabWidget() : QTabWidget(nullptr)
{
    bar = new PResizableTabBar(this);
    setTabBar(bar);
    basePointSize = bar->font().pointSize();
}

int PResizableTabWidget::fittingTabMargin(const QList<int> &textWidths, int width, int *sum)
{
    int total = 0;
    for (int w : textWidths)
        total += w + baseMargin;
    const int grow = 2 * int(textWidths.size());
    int margin = baseMargin;
    // Each step adds two pixels per tab while the total stays below width. Texts of 40 and 60
    // start at 48 + 68 = 116; in a width of 125 the total grows to 120 and 124, and the margin
    // ends at 12. Without tabs, grow is 0 and the loop does not run.
    while (grow > 0 && total < width && total + grow < width) {
        total += grow;
        margin += 2;
        if (margin >= widestMargin)
            break;
    }
    if (sum)
        *sum = total;
    return margin;
}

void PResizableTabWidget::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    QFont font = bar->font();
    // The size comes from the one stored at construction, so repeated resizes do not shrink the
    // font further. A font set in pixels reports -1 and keeps its size.
    if (basePointSize > 1)
        font.setPointSize(basePointSize - 1);
    const QFontMetrics metrics(font);
    QList<int> widths;
    for (int i = 0; i < bar->count(); ++i)
        widths << metrics.boundingRect(bar->tabText(i)).width();
    int sum = 0;
    const int margin = fittingTabMargin(widths, width(), &sum);
    bar->setTabMargin(margin);
    bar->setFont(font);
    bar->resize(sum, bar->height());
}

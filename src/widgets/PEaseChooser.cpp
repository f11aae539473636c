/*
 * Offers the ease kinds in a combo box and animates them in its list. A timer advances the phase
 * that the delegate holds and repaints the list, and the delegate turns that phase into a picture
 * position through PEase. Highlighting a row restarts the phase; choosing one updates the
 * delegate's kind and emits easeChanged.
 */
#include "widgets/PEaseChooser.h"

#include <QAbstractItemView>
#include <QPainter>

PEaseChooserItemDelegate::PEaseChooserItemDelegate(QObject *parent)
    : QItemDelegate(parent), picture(QStringLiteral(":ui/widgets/translate_ease.png"))
{
}

QSize PEaseChooserItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, 32);
}

int PEaseChooserItemDelegate::pictureOffset(int itemKind, int rowWidth) const
{
    // The travel leaves room for the picture: a 32 wide picture in a 200 wide row moves over 168
    // pixels, so an eased value of 0.5 puts it at 84.
    const int travel = rowWidth - picture.width();
    return int(PEase(itemKind).value(t) * travel);
}

void PEaseChooserItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const int itemKind = index.data(Qt::UserRole).toInt();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected || itemKind == kind) {
        painter->drawPixmap(r.topLeft() + QPoint(pictureOffset(itemKind, r.width()), 0), picture);
        if (selected) {
            const QPalette::ColorGroup group = option.state & QStyle::State_Enabled
                                                   ? (option.state & QStyle::State_Active ? QPalette::Active
                                                                                          : QPalette::Inactive)
                                                   : QPalette::Disabled;
            painter->setOpacity(0.2);
            painter->fillRect(r, option.palette.brush(group, QPalette::Highlight));
            // The view paints its rows with the same painter, so the opacity must be back at 1
            // before the line below and the next row.
            painter->setOpacity(1.0);
        }
    } else {
        QItemDelegate::paint(painter, option, index);
    }
    painter->drawLine(r.bottomLeft(), r.bottomRight());
}

PEaseChooser::PEaseChooser() : QComboBox(nullptr), delegate(new PEaseChooserItemDelegate(this))
{
    addItem(tr("Linear"), int(PEase::Linear));
    addItem(tr("Ease In"), int(PEase::EaseIn));
    addItem(tr("Ease Out"), int(PEase::EaseOut));
    addItem(tr("Ease In/Out"), int(PEase::EaseInOut));
    setItemDelegate(delegate);
    // The preview runs all the time, so an opened list shows it moving at once.
    timer.setInterval(25);
    connect(&timer, &QTimer::timeout, this, &PEaseChooser::onTimeout);
    timer.start();
    connect(this, &QComboBox::highlighted, this, &PEaseChooser::onChanged);
    connect(this, &QComboBox::currentIndexChanged, this, &PEaseChooser::onSelected);
}

void PEaseChooser::setEase(int kind)
{
    // The kind doubles as the row index, so the items must be added in the order of the enum
    // values. A changed index also runs onSelected and so emits easeChanged.
    setCurrentIndex(kind);
    delegate->kind = kind;
}

void PEaseChooser::onTimeout()
{
    // From -0.2 to 1.2 takes about 117 ticks of 25 ms, nearly three seconds a run.
    delegate->t += 0.012;
    if (delegate->t > 1.2)
        delegate->t = -0.2;
    if (QAbstractItemView *v = view())
        v->viewport()->update();
}

void PEaseChooser::onChanged()
{
    delegate->t = -0.2;
    onTimeout();
}

void PEaseChooser::onSelected(int index)
{
    if (index < 0)
        return;
    const int kind = itemData(index, Qt::UserRole).toInt();
    delegate->kind = kind;
    emit easeChanged(PEase::Kind(kind));
}

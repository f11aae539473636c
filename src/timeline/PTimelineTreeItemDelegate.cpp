/*
 * Paints each cell through Qt's own delegate, then adds a light line along its bottom edge.
 */
#include "timeline/PTimelineTreeItemDelegate.h"

#include <QPainter>
#include <QTreeWidget>

PTimelineTreeItemDelegate::PTimelineTreeItemDelegate(QTreeWidget *tree) : QStyledItemDelegate(tree), tree(tree)
{
}

void PTimelineTreeItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QRect r = tree ? tree->visualRect(index) : option.rect;
    painter->save();
    painter->setPen(QColor(QStringLiteral("#F0F0F0")));
    // From x = 0, not r.left(), so that the line also runs under a nested row's indentation.
    painter->drawLine(0, r.bottom(), r.right(), r.bottom());
    painter->restore();
}

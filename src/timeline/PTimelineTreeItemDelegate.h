// Draws the timeline tree's cells as Qt does, with a light grid line under each row.
#pragma once

#include <QStyledItemDelegate>

class QTreeWidget;

class PTimelineTreeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PTimelineTreeItemDelegate(QTreeWidget *tree);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QTreeWidget *tree;
};

// The base of the icon lists of materials, colours and library items: icon and list modes,
// zooming by Ctrl with the wheel or keys, and dragging one or several items under a
// composite drag picture. Subclasses say what a drag carries (selectionData).
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class PIconListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The parent is the list; its view mode picks the drawing.
    explicit PIconListItemDelegate(QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool listMode() const;
};

class PIconListWidget : public QListWidget
{
    Q_OBJECT
public:
    PIconListWidget(QWidget *parent, const QString &singleMimeType, const QString &multiMimeType);
    // The signal resize(int) would hide the widget's own.
    using QWidget::resize;

    void setListMode();
    void setIconMode();

    // Where the icons of a drag of count items (two or more) land on the 128 x 128 drag
    // picture, in drawing order: the first, those between, the last.
    static QVector<QRect> dragIconPlacement(int count);
    // The drag picture of these icons (the first one's icon alone for a single item).
    static QPixmap dragPicture(const QList<QIcon> &icons);

    bool wasDragged() const { return dragged; }

    // What a drag of these items carries: selectionData under the several-items type when
    // there is one and more than one item goes, else under the one-item type.
    QMimeData *dragData(const QList<QListWidgetItem *> &items);

signals:
    void resize(int delta);
    void copyItem(QListWidgetItem *item);
    void doubleClickItem(QListWidgetItem *item);

protected:
    // The payload of a drag of these items.
    virtual QByteArray selectionData(const QList<QListWidgetItem *> &items) = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QString singleMimeType;
    QString multiMimeType;
    bool dragged = false;
};

/*
 * Shows named icons as a grid or a list and drags them out as MIME data. The delegate asks its
 * parent view for the mode whenever it measures or paints, so a mode switch needs no new delegate.
 * For a drag, startDrag gathers the items, packs them through dragData, builds the picture and
 * blocks until the drop; then it sets a flag that holds back mouse moves until the next left
 * press. Zooming by wheel or keys only emits resize, and the receiver has to change the icon size.
 */
#include "PIconListWidget.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {
constexpr int pictureSize = 128;
// The stack fills the picture exactly: 100 plus the spread of 28 is 128 across, and 14 above and
// below the 100 make 128 down.
constexpr int stackedIconSize = 100;
constexpr int stackTop = 14;
constexpr int stackWidth = 28;
// Must not exceed stackWidth, or the whole-number step between icons would become 0.
constexpr int mostBetween = 24;
} // namespace

PIconListItemDelegate::PIconListItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

bool PIconListItemDelegate::listMode() const
{
    const auto *view = qobject_cast<const QListView *>(parent());
    // The parent must be the list view itself; with another parent the delegate falls back to the
    // icon layout.
    return view && view->viewMode() == QListView::ListMode;
}

QSize PIconListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!listMode())
        return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect text = opt.fontMetrics.boundingRect(opt.text);
    // The width follows the full text: a 32 wide icon and a 60 wide name give 100. The painted
    // parts use 4 of the extra 8, and the rest is slack on the right.
    return QSize(opt.decorationSize.width() + text.width() + 8,
                 qMax(opt.decorationSize.height() + 2, text.height() + 2));
}

void PIconListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    // Only selected or hovered rows get a background panel; the others show the view's own.
    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    const QRect r = opt.rect;
    const QSize deco = opt.decorationSize;
    painter->save();
    if (opt.state & QStyle::State_Selected)
        painter->setPen(opt.palette.color(QPalette::HighlightedText));
    else
        painter->setPen(opt.palette.color(QPalette::Text));
    if (!listMode()) {
        const int line = opt.fontMetrics.height();
        const QString text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.width());
        painter->drawText(QRect(r.left(), r.bottom() - line + 1, r.width(), line), Qt::AlignHCenter | Qt::AlignBottom,
                          text);
        // The icon is centred in what the name's line leaves: in a row 100 high with a line of 16,
        // a 64 high icon starts 10 below the top.
        const QRect above(r.left(), r.top(), r.width(), r.height() - line);
        const QRect iconRect(above.left() + (above.width() - deco.width()) / 2,
                             above.top() + (above.height() - deco.height()) / 2, deco.width(), deco.height());
        opt.icon.paint(painter, iconRect);
    } else {
        const QRect iconRect(r.left() + 2, r.top() + (r.height() - deco.height()) / 2, deco.width(), deco.height());
        opt.icon.paint(painter, iconRect);
        const QRect textRect(r.left() + deco.width() + 4, r.top(), r.width() - deco.width() - 4, r.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, opt.text);
    }
    // Gives the pen back, as the view uses the same painter for the next item.
    painter->restore();
}

PIconListWidget::PIconListWidget(QWidget *parent, const QString &singleMimeType, const QString &multiMimeType)
    : QListWidget(parent), singleMimeType(singleMimeType), multiMimeType(multiMimeType)
{
    setItemDelegate(new PIconListItemDelegate(this));
    setViewMode(QListView::IconMode);
    // Lets the view measure one item and use that size for the rest, which suits the grid but not
    // the list, where the width depends on the name.
    setUniformItemSizes(true);
    setSelectionRectVisible(false);
    setFlow(QListView::LeftToRight);
    setMovement(QListView::Snap);
    setWrapping(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideRight);
    setResizeMode(QListView::Adjust);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(true);
    sortItems(Qt::AscendingOrder);
}

void PIconListWidget::setListMode()
{
    // Returns early when the list is already in list mode, so repeated calls do not lay the items
    // out again.
    if (viewMode() != QListView::IconMode)
        return;
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setTextElideMode(Qt::ElideNone);
    setUniformItemSizes(false);
}

void PIconListWidget::setIconMode()
{
    if (viewMode() == QListView::IconMode)
        return;
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setTextElideMode(Qt::ElideRight);
    setUniformItemSizes(true);
}

void PIconListWidget::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // Checked before the list mode, so Ctrl zooms in both modes.
    if (event->modifiers() & Qt::ControlModifier) {
        emit resize(delta);
        event->accept();
        return;
    }
    // In list mode the wheel moves sideways, one step an event whatever the size of the delta,
    // since long names are not elided there.
    if (viewMode() == QListView::ListMode && viewport()->rect().contains(event->position().toPoint())) {
        horizontalScrollBar()->triggerAction(delta > 0 ? QAbstractSlider::SliderSingleStepSub
                                                       : QAbstractSlider::SliderSingleStepAdd);
        event->accept();
        return;
    }
    QListWidget::wheelEvent(event);
}

void PIconListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Plus) {
            // 120 is the angle delta of one ordinary wheel notch, so a key press zooms as far as a
            // notch and receivers need no separate case.
            emit resize(120);
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            emit resize(-120);
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void PIconListWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (QListWidgetItem *hit = itemAt(event->position().toPoint())) {
        // The base class is not called on a hit, so the view's own double-click signals and
        // editing do not start for items.
        emit doubleClickItem(hit);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void PIconListWidget::mousePressEvent(QMouseEvent *event)
{
    QListWidgetItem *hit = itemAt(event->position().toPoint());
    if (dragged && event->button() == Qt::LeftButton) {
        // The view may still think the finished drag is going on.
        clearSelection();
        if (hit)
            hit->setSelected(true);
        // Cleared before the press is passed on, so the moves that follow can select or start a
        // drag again.
        dragged = false;
        setState(QAbstractItemView::NoState);
        QListWidget::mousePressEvent(event);
        return;
    }
    // Shift alone on an item that is already selected asks for a copy. The press ends here, so the
    // base class cannot extend the selection or prepare a drag with it.
    if (hit && hit->isSelected() && event->modifiers() == Qt::ShiftModifier && event->button() == Qt::LeftButton) {
        emit copyItem(hit);
        clearSelection();
        hit->setSelected(true);
        return;
    }
    QListWidget::mousePressEvent(event);
}

void PIconListWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (dragged)
        return;
    QListWidget::mouseMoveEvent(event);
}

QVector<QRect> PIconListWidget::dragIconPlacement(int count)
{
    QVector<QRect> placement;
    if (count < 2)
        return placement;
    placement << QRect(0, stackTop, stackedIconSize, stackedIconSize);
    // With 5 items this is 4 and the step 7, so the icons stand at 0, 7, 14, 21 and 28. With 2 the
    // loop adds nothing, leaving 0 and 28. With 100 the limit gives 24 and a step of 1: 0 to 23,
    // then 28, 25 icons in all.
    const int between = qMin(count - 1, mostBetween);
    const int step = stackWidth / between;
    for (int i = 1; i < between; ++i)
        placement << QRect(i * step, stackTop, stackedIconSize, stackedIconSize);
    placement << QRect(stackWidth, stackTop, stackedIconSize, stackedIconSize);
    return placement;
}

QPixmap PIconListWidget::dragPicture(const QList<QIcon> &icons)
{
    if (icons.isEmpty())
        return QPixmap();
    if (icons.size() == 1)
        return icons.first().pixmap(pictureSize, pictureSize);
    QPixmap picture(pictureSize, pictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const QVector<QRect> placement = dragIconPlacement(int(icons.size()));
    // The icons between the first and the last stand for the rest, however many there are.
    for (int i = 0; i < placement.size(); ++i) {
        // The last place takes the last icon, even when icons before it were left out. There are
        // never more places than icons, so at(i) stays in range. Later icons cover earlier ones,
        // which leaves the last one fully visible.
        const QIcon &icon = i + 1 == placement.size() ? icons.last() : icons.at(i);
        painter.drawPixmap(placement.at(i).topLeft(), icon.pixmap(stackedIconSize, stackedIconSize));
    }
    return picture;
}

QMimeData *PIconListWidget::dragData(const QList<QListWidgetItem *> &items)
{
    auto *mime = new QMimeData;
    // Without a type for several items, they too go out under the single type, so its reader must
    // cope with more than one.
    const bool several = items.size() > 1 && !multiMimeType.isEmpty();
    mime->setData(several ? multiMimeType : singleMimeType, selectionData(items));
    return mime;
}

void PIconListWidget::startDrag(Qt::DropActions)
{
    QList<QListWidgetItem *> items = selectedItems();
    // A drag can start with nothing selected; the current item then stands in.
    if (items.isEmpty() && currentItem())
        items << currentItem();
    if (items.isEmpty())
        return;

    QMimeData *mime = dragData(items);
    QList<QIcon> icons;
    for (QListWidgetItem *item : items)
        icons << item->icon();

    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt deletes the drag itself, so neither is deleted
    // here.
    drag->setMimeData(mime);
    drag->setPixmap(dragPicture(icons));
    drag->setHotSpot(QPoint(0, 0));
    drag->exec(Qt::CopyAction);
    // exec returns only when the drag has ended, dropped or cancelled, so the flag marks a
    // finished drag, not a running one.
    dragged = true;
}

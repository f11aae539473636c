/*
 * Draws library colours as swatches with names, and lets the user zoom, drag them out and drop
 * colours in. Each entry keeps its colour as a plain pointer in the user role, which the delegate,
 * the menu and the drag code read back. The icon size governs the layout: at its smallest value
 * the grid of swatches turns into a compact text list. The widget does not change the library
 * itself; menu choices and drops leave as signals. A finished drag sets a flag that holds back
 * mouse moves until the next left press.
 */
#include "library/PColorListWidget.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "library/PColorLibraryGroup.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QWidgetAction>

namespace {
// Besides being the lower limit of the zoom, this size is the one that switches to list mode.
constexpr int smallestSize = 32;
constexpr int largestSize = 128;
} // namespace

void PColorItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter is shared with the other cells, so pen and render hints must be restored at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Drawn first, so the highlight lies behind the name and the swatch.
    if (opt.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    auto *colour = static_cast<PColorLibraryItem *>(index.data(Qt::UserRole).value<void *>());
    // An entry without a colour is painted black rather than skipped.
    const QColor fill = colour ? colour->color().toQColor() : QColor(Qt::black);
    const QString name = index.data(Qt::DisplayRole).toString();
    const auto *list = qobject_cast<const QListView *>(widget);
    const bool listMode = list && list->viewMode() == QListView::ListMode;
    const QRect cell = option.rect;
    painter->setPen(opt.palette.color(QPalette::Text));
    if (!listMode) {
        const QFontMetrics metrics(painter->font());
        const QString elided = metrics.elidedText(name, Qt::ElideRight, cell.width());
        painter->drawText(cell, Qt::AlignHCenter | Qt::AlignBottom, elided);
        // Leaves room below for the name. In a cell of 64 by 64 with a font 15 high, the margins
        // are 5 at each side, 4 above and 17 below, which gives a swatch of 54 by 43.
        const QRect swatch = cell.adjusted(5, 4, -5, -(metrics.height() + 2));
        painter->fillRect(swatch, fill);
        painter->setPen(Qt::black);
        painter->drawRect(swatch);
    } else {
        // The text starts 19 pixels in, just past the swatch, which covers the pixels from 2 to
        // 18.
        painter->drawText(cell.adjusted(19, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        const QRect swatch(QPoint(cell.left() + 2, cell.top() + 2), QPoint(cell.left() + 18, cell.bottom() - 2));
        painter->fillRect(swatch, fill);
    }
    painter->restore();
}

QSize PColorItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *list = qobject_cast<const QListView *>(option.widget);
    // In icon mode the whole cell, name included, is as large as the icon size, so changing that
    // size is enough to zoom.
    if (list && list->viewMode() == QListView::IconMode)
        return list->iconSize();
    const QRect text = option.fontMetrics.boundingRect(index.data(Qt::DisplayRole).toString());
    // The extra 24 pixels cover the 19 before the text and leave 5 after it.
    return QSize(text.width() + 24, text.height() + 2);
}

PColorListWidget::PColorListWidget(PConfigurationContext *configuration) : config(configuration)
{
    if (!config) {
        if (PContext *hub = PContext::existingInstance())
            config = hub->configuration;
    }
    setViewMode(QListView::IconMode);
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
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new PColorItemDelegate(this));
    setSortingEnabled(true);
    sortItems(Qt::AscendingOrder);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    const int size = config ? config->color_icon_size : 64;
    setIconSize(QSize(size, size));
    // Comes last, because for a small size it replaces several of the icon mode settings made
    // above.
    setListMode(size <= smallestSize);
}

PColorLibraryItem *PColorListWidget::colorOf(const QListWidgetItem *entry)
{
    return entry ? static_cast<PColorLibraryItem *>(entry->data(Qt::UserRole).value<void *>()) : nullptr;
}

// The colour must not be null, as its name is read at once. The list owns the new entry, but the
// entry does not own the colour: whoever removes a colour must also remove its entry.
QListWidgetItem *PColorListWidget::addEntry(PColorLibraryItem *colour)
{
    auto *entry = new QListWidgetItem(colour->name());
    // Set before the entry joins the list, so it is never painted without its colour.
    entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(colour)));
    entry->setToolTip(colour->toolTip());
    addItem(entry);
    return entry;
}

void PColorListWidget::setListMode(bool on)
{
    if (on) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWordWrap(false);
        setTextElideMode(Qt::ElideNone);
        setUniformItemSizes(false);
    } else {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWordWrap(true);
        setTextElideMode(Qt::ElideRight);
        setUniformItemSizes(true);
    }
}

// The one place where slider, wheel and keys meet. It records the size in the configuration,
// resizes the icons and changes the mode when needed: 32 gives the list, 33 and up the swatches.
void PColorListWidget::sliderValue(int size)
{
    if (config)
        config->color_icon_size = size;
    setIconSize(QSize(size, size));
    const bool wantList = size == smallestSize;
    // Setting the layout again at each step would be wasted work, so it happens only when the
    // limit is crossed.
    if (wantList != inListMode())
        setListMode(wantList);
}

bool PColorListWidget::gammaCorrected() const
{
    // Without a configuration the option's default holds, and it is on.
    return config ? config->color_library_gamma_correction : true;
}

// Builds a new row at each call, without a parent, so the caller has to take ownership.
QWidget *PColorListWidget::zoomWidget()
{
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    auto *small = new QLabel();
    small->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_small.png")));
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("ColorSizeSlider"));
    slider->setRange(smallestSize, largestSize);
    // Set before the signal is connected; merely opening the menu therefore does not run
    // sliderValue.
    slider->setValue(iconSize().height());
    auto *big = new QLabel();
    big->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_big.png")));
    layout->addWidget(small);
    layout->addWidget(slider);
    layout->addWidget(big);
    connect(slider, &QSlider::valueChanged, this, &PColorListWidget::sliderValue);
    return row;
}

void PColorListWidget::mousePressEvent(QMouseEvent *event)
{
    // The first left press after a drag starts afresh: the dragged selection is dropped, the entry
    // under the cursor selected and the dragging state from startDrag ended. The base class then
    // handles the press as usual.
    if (afterDrag && event->button() == Qt::LeftButton) {
        clearSelection();
        if (QListWidgetItem *entry = itemAt(event->position().toPoint()))
            entry->setSelected(true);
        afterDrag = false;
        setState(NoState);
    }
    QListWidget::mousePressEvent(event);
}

void PColorListWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Moves that arrive after a drag, before a new press, could otherwise start another drag or
    // extend the selection.
    if (afterDrag)
        return;
    QListWidget::mouseMoveEvent(event);
}

void PColorListWidget::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual wheel step of 120 gives 7, so 64 becomes 71, and 125 is held at 128.
        const int delta = event->angleDelta().y() / 16;
        sliderValue(std::clamp(iconSize().height() + delta, smallestSize, largestSize));
        event->accept();
        return;
    }
    // In list mode the entries run top to bottom and wrap into columns, so the list grows sideways
    // and the wheel has to move the horizontal bar.
    if (inListMode() && rect().contains(event->position().toPoint())) {
        QScrollBar *bar = horizontalScrollBar();
        if (event->angleDelta().y() <= 0)
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        event->accept();
        return;
    }
    QListWidget::wheelEvent(event);
}

void PColorListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Plus) {
            // Keys zoom in steps of 8 within the same limits, so from 40 one step down gives 32
            // and with it list mode.
            sliderValue(std::clamp(iconSize().height() + 8, smallestSize, largestSize));
            return;
        }
        if (event->key() == Qt::Key_Minus) {
            sliderValue(std::clamp(iconSize().height() - 8, smallestSize, largestSize));
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

// Zoom is offered in every case. Renaming and editing need exactly one entry, removing at least
// one, and a read-only group leaves nothing but the zoom. The menu is the parent of the actions,
// which go away with it.
QList<QAction *> PColorListWidget::menuActions(const QList<QListWidgetItem *> &entries, QMenu *menu)
{
    QList<QAction *> actions;
    auto *zoom = new QWidgetAction(menu);
    zoom->setDefaultWidget(zoomWidget());
    actions << zoom;
    const PColorLibraryItem *first = entries.isEmpty() ? nullptr : colorOf(entries.first());
    // With no entries this is false, so Add Color is still offered on empty space.
    const bool readOnly = first && first->group() && first->group()->readOnly;
    if (readOnly)
        return actions;
    QListWidgetItem *one = entries.isEmpty() ? nullptr : entries.first();
    if (entries.size() == 1) {
        auto *rename = new QAction(tr("Rename"), menu);
        connect(rename, &QAction::triggered, this, [this, one] { emit renameItem(one); });
        auto *edit = new QAction(tr("Edit Color"), menu);
        connect(edit, &QAction::triggered, this, [this, one] { emit editItem(one); });
        actions << rename << edit;
    }
    if (!entries.isEmpty()) {
        auto *remove = new QAction(tr("Remove"), menu);
        // The lambda keeps its own copy of the list, which does not shrink while the receiver
        // deletes entries and the selection changes.
        connect(remove, &QAction::triggered, this, [this, entries] { emit removeItems(entries); });
        actions << remove;
    }
    auto *add = new QAction(tr("Add Color"), menu);
    connect(add, &QAction::triggered, this, &PColorListWidget::addColor);
    actions << add;
    return actions;
}

void PColorListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QList<QListWidgetItem *> entries = selectedItems();
    // Without a selection the entry under the cursor is used, so a right click there still offers
    // its actions.
    if (entries.isEmpty()) {
        if (QListWidgetItem *under = itemAt(event->pos()))
            entries << under;
    }
    QMenu menu(this);
    menu.addActions(menuActions(entries, &menu));
    if (QAction *chosen = PModalDialogs::exec(menu, event->globalPos()))
        chosen->trigger();
}

// Offers up to two formats: a single entry as a colour value with its name, and the entries
// outside locked groups as identities. A lone colour can thus carry both.
QMimeData *PColorListWidget::mimeData(const QList<QListWidgetItem *> &entries) const
{
    if (entries.isEmpty())
        return nullptr;
    auto *data = new QMimeData();
    if (entries.size() == 1) {
        if (const PColorLibraryItem *colour = colorOf(entries.first())) {
            PColor value = colour->color();
            // Works on a copy, so taking the gamma off for the receiver leaves the library colour
            // untouched.
            if (gammaCorrected())
                value = removeDisplayGamma(value);
            data->setData(QString::fromLatin1(PColorMime::single), colorPayload(value, entries.first()->text()));
        }
    }
    QByteArray identities;
    QDataStream stream(&identities, QIODevice::WriteOnly);
    pinColorStream(stream);
    bool any = false;
    for (const QListWidgetItem *entry : entries) {
        PColorLibraryItem *colour = colorOf(entry);
        if (!colour || (colour->group() && colour->group()->locked))
            continue;
        // The address itself is the identity. It has meaning only inside this process and as long
        // as the colour exists.
        stream << qint64(reinterpret_cast<quintptr>(colour));
        any = true;
    }
    // Without this test a drag of locked colours would announce the format with nothing in it.
    if (any)
        data->setData(QString::fromLatin1(PColorMime::multiple), identities);
    return data;
}

// One colour gives a plain swatch; several are drawn as overlapping cards, each over the one
// before. The cards are 80 wide and the last starts at 19, so it ends within the 100 pixels of the
// image.
QPixmap PColorListWidget::dragImage(const QList<QListWidgetItem *> &entries) const
{
    const int n = int(entries.size());
    if (n == 1) {
        const PColorLibraryItem *colour = colorOf(entries.first());
        return colour ? colour->swatch(QSize(100, 100)) : QPixmap();
    }
    QPixmap image(100, 100);
    image.fill(Qt::transparent);
    if (n < 2)
        return image;
    QPainter painter(&image);
    auto draw = [&](int index, int x) {
        if (const PColorLibraryItem *colour = colorOf(entries.at(index)))
            painter.drawPixmap(x, 0, colour->swatch(QSize(80, 100)));
    };
    draw(0, 0);
    // For five entries k is 4 and the step 5: the first card lies at 0, the next three at 5, 10
    // and 15, the last at 19. The early return for fewer than two entries keeps k from being zero.
    const int k = std::min(n - 1, 24);
    const int step = 20 / k;
    for (int i = 1; i < k; ++i)
        draw(i, i * step);
    draw(n - 1, 19);
    return image;
}

void PColorListWidget::startDrag(Qt::DropActions)
{
    const QList<QListWidgetItem *> entries = selectedItems();
    QMimeData *data = mimeData(entries);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragImage(entries));
    drag->setHotSpot(QPoint(0, 0));
    setState(DraggingState);
    // Only copying is allowed, so the dragged entries stay in the list whatever the target does.
    // The call returns when the drag is over, and only then may the flag be set.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    afterDrag = true;
}

void PColorListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Identities stand for colours that are in the library already, so dropping them here would
    // only duplicate them.
    if (data->hasFormat(QString::fromLatin1(PColorMime::multiple))) {
        event->ignore();
        return;
    }
    if (data->hasFormat(QString::fromLatin1(PColorMime::single)) || data->hasColor())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PColorListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // The kind of data was checked on entry, so each position within the list will do.
    event->acceptProposedAction();
}

void PColorListWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void PColorListWidget::dropEvent(QDropEvent *event)
{
    if (dropPayload(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Separates the decision about the data from the event. It returns true only when dropColor was
// emitted. The format with identities is tested first because such a drag may carry a single
// colour as well.
bool PColorListWidget::dropPayload(const QMimeData *data)
{
    if (!data || data->hasFormat(QString::fromLatin1(PColorMime::multiple)))
        return false;
    if (data->hasFormat(QString::fromLatin1(PColorMime::single))) {
        PColor colour;
        QString name;
        if (!readColorPayload(data->data(QString::fromLatin1(PColorMime::single)), colour, name))
            return false;
        // The name in the payload is read but not sent on; the receiver gets the colour alone.
        emit dropColor(colour);
        return true;
    }
    if (data->hasColor()) {
        emit dropColor(PColor::fromQColor(qvariant_cast<QColor>(data->colorData())));
        return true;
    }
    return false;
}

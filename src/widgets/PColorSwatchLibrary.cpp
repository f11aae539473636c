/*
 * Keeps a fixed grid of colours that is loaded from the settings on construction and saved on each
 * drop and on destruction. Mouse handling separates a click, which emits the cell's colour on
 * release, from a drag, which carries that colour away as MIME data. While a colour is dragged
 * over the grid it is written into the cell below, with the real colour held in m_previewColor
 * until the drag moves on, leaves or drops. m_previewCell points into m_cells, so that vector must
 * not be resized while a preview is showing.
 */
#include "PColorSwatchLibrary.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

namespace {
const char swatchesKey[] = "colordialog/swatches";
const char internalFormat[] = "PColorSwatchLibrary-internal";
const char libraryFormat[] = "prismel/pcolor";
} // namespace

PColorSwatchLibrary::PColorSwatchLibrary()
{
    // The white fill comes before loading, because loadSwatches overwrites existing cells and
    // returns early when nothing usable is stored.
    m_cells.fill(PColor::fromQColor(Qt::white), rows * columns);
    setMinimumWidth(rows * 20 + 2);
    setAcceptDrops(true);
    loadSwatches();
}

PColorSwatchLibrary::~PColorSwatchLibrary()
{
    saveSwatches();
}

void PColorSwatchLibrary::loadSwatches()
{
    const QByteArray stored = QSettings().value(QLatin1String(swatchesKey)).toByteArray();
    if (stored.isEmpty())
        return;
    QDataStream stream(stored);
    pinColorStream(stream);
    qint32 count = 0;
    stream >> count;
    // A grid stored with another number of cells is ignored as a whole, so changing rows or
    // columns starts again from white.
    if (stream.status() != QDataStream::Ok || count != rows * columns)
        return;
    for (PColor &cell : m_cells) {
        float x = 0, y = 0, z = 0;
        stream >> x >> y >> z;
        // A cell cut short stays white, as do all after it.
        if (stream.status() != QDataStream::Ok)
            break;
        cell = PColor(x, y, z);
    }
}

void PColorSwatchLibrary::saveSwatches() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Must mirror loadSwatches: the same pinColorStream call before any data, then the count, then
    // x, y and z for each cell, row by row.
    pinColorStream(stream);
    stream << qint32(rows * columns);
    for (const PColor &cell : m_cells)
        stream << cell.x << cell.y << cell.z;
    QSettings().setValue(QLatin1String(swatchesKey), bytes);
}

void PColorSwatchLibrary::layoutCells()
{
    const int w = width(), h = height();
    // At least one pixel, since cellAt divides by these sizes.
    m_cellWidth = std::max(1, (w - 1) / columns);
    m_cellHeight = std::max(1, (h - 1) / rows);
    // Cells are square, so the tighter direction decides and the grid is centred in the rest. At
    // 302 by 102 the sizes are 30 and 20, so cells are 20 and the left offset is (301 - 200) / 2 =
    // 50.
    m_cellWidth = m_cellHeight = std::min(m_cellWidth, m_cellHeight);
    m_xOffset = ((w - 1) - columns * m_cellWidth) / 2;
    m_yOffset = ((h - 1) - rows * m_cellHeight) / 2;
}

void PColorSwatchLibrary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

QRect PColorSwatchLibrary::cellRect(int row, int column) const
{
    const int cell = m_cellWidth;
    const QPoint topLeft(m_xOffset + column * cell + 2, m_yOffset + row * cell + 2);
    // The closing grid line is drawn one pixel further out, so the last column and row are one
    // pixel larger. With cells of 20, an inner cell spans offsets 2 to 18 and the paint extends it
    // to 19, just before the line at 20.
    const int right = column == columns - 1 ? cell - 3 : cell - 4;
    const int bottom = row == rows - 1 ? cell - 3 : cell - 4;
    return QRect(topLeft, topLeft + QPoint(right, bottom));
}

void PColorSwatchLibrary::paintEvent(QPaintEvent *)
{
    layoutCells();
    QPainter painter(this);
    const int size = m_cellWidth;
    painter.setPen(Qt::gray);
    for (int k = 0; k <= columns; ++k) {
        const int x = m_xOffset + k * size + (k == columns ? 1 : 0);
        painter.drawLine(x, m_yOffset, x, m_yOffset + rows * size);
    }
    for (int k = 0; k <= rows; ++k) {
        const int y = m_yOffset + k * size + (k == rows ? 1 : 0);
        painter.drawLine(m_xOffset, y, m_xOffset + columns * size, y);
    }
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const QRect r = cellRect(i, j);
            painter.fillRect(QRect(r.topLeft(), r.bottomRight() + QPoint(1, 1)),
                             applyDisplayGamma(cell(i, j).toQColor()));
        }
    }
}

QPoint PColorSwatchLibrary::cellAt(QPoint p) const
{
    const int column = std::clamp((p.x() - m_xOffset) / m_cellWidth, 0, columns - 1);
    const int row = std::clamp((p.y() - m_yOffset) / m_cellHeight, 0, rows - 1);
    // The point holds the row in x and the column in y; cellRef and the calls to cell() rely on
    // this order.
    return QPoint(row, column);
}

void PColorSwatchLibrary::mousePressEvent(QMouseEvent *event)
{
    // The button of this press: a right click after a left one must not pick.
    m_pressedButtons = event->button();
    m_dragStarted = false;
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->position().toPoint();
}

void PColorSwatchLibrary::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The pick waits for the release because a press may still turn into a drag. The cell under
    // the release counts, not the one under the press.
    if ((m_pressedButtons & Qt::LeftButton) && rect().contains(position) && !m_dragStarted) {
        const QPoint c = cellAt(position);
        emit colorChanged(cell(c.x(), c.y()));
        event->accept();
    } else {
        event->ignore();
    }
}

void PColorSwatchLibrary::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        event->ignore();
        return;
    }
    // Set before exec, which does not return until the drag is over, so that a release belonging
    // to this drag picks nothing.
    m_dragStarted = true;
    // The colour comes from the cell that was pressed, as the pointer may already be over a
    // neighbour.
    const QPoint c = cellAt(m_pressPosition);
    const PColor colour = cell(c.x(), c.y());
    auto *data = new QMimeData;
    data->setData(QLatin1String(internalFormat), colorBytes(colour));
    QPixmap image(64, 32);
    image.fill(applyDisplayGamma(colour.toQColor()));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    // The result is not used, so the source cell keeps its colour although the action is a move.
    drag->exec(Qt::MoveAction);
}

void PColorSwatchLibrary::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint c = cellAt(event->position().toPoint());
    emit doubleClick(cell(c.x(), c.y()));
    event->accept();
}

// Tries the general colour format first, so it wins when the data carries several. On false,
// colour is left untouched. dragEnterEvent tests for the same three formats and has to be kept in
// step.
bool PColorSwatchLibrary::readDragged(const QMimeData *data, PColor &colour)
{
    if (data->hasColor()) {
        colour = PColor::fromQColor(qvariant_cast<QColor>(data->colorData()));
        return true;
    }
    if (data->hasFormat(QLatin1String(libraryFormat))) {
        colour = colorFromBytes(data->data(QLatin1String(libraryFormat)));
        return true;
    }
    if (data->hasFormat(QLatin1String(internalFormat))) {
        colour = colorFromBytes(data->data(QLatin1String(internalFormat)));
        return true;
    }
    return false;
}

void PColorSwatchLibrary::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasColor() || data->hasFormat(QLatin1String(libraryFormat))
        || data->hasFormat(QLatin1String(internalFormat)))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Leaves m_previewCell set; the callers then point it at another cell or clear it.
void PColorSwatchLibrary::restorePreview()
{
    if (m_previewCell)
        *m_previewCell = m_previewColor;
}

void PColorSwatchLibrary::dragMoveEvent(QDragMoveEvent *event)
{
    PColor colour;
    const QPoint position = event->position().toPoint();
    if (rect().contains(position) && readDragged(event->mimeData(), colour)) {
        // The old preview is undone before the new cell is read. On a second move within a white
        // cell, m_previewColor would otherwise save the dragged colour and the white would be
        // lost.
        restorePreview();
        m_previewCell = &cellRef(cellAt(position));
        m_previewColor = *m_previewCell;
        *m_previewCell = colour;
        update();
        event->accept();
        return;
    }
    if (m_previewCell) {
        restorePreview();
        m_previewCell = nullptr;
        update();
    }
    event->ignore();
}

void PColorSwatchLibrary::dragLeaveEvent(QDragLeaveEvent *event)
{
    restorePreview();
    m_previewCell = nullptr;
    update();
    event->accept();
}

void PColorSwatchLibrary::dropEvent(QDropEvent *event)
{
    // A drop normally lands on the cell its last move previewed; without one, on the cell below.
    PColor colour;
    if (!m_previewCell && readDragged(event->mimeData(), colour))
        cellRef(cellAt(event->position().toPoint())) = colour;
    // Forgetting the pointer is what commits the drop: the cell already holds the dragged colour,
    // and restorePreview can no longer take it back.
    m_previewCell = nullptr;
    event->accept();
    saveSwatches();
}

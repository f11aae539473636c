// The grid of saved colours at the foot of the colour dialog. Colours are dragged onto it and
// picked from it with a click; the grid is kept in the settings, shared by every dialog.
#pragma once

#include "PColor.h"

#include <QPoint>
#include <QVector>
#include <QWidget>

class QMimeData;

class PColorSwatchLibrary : public QWidget
{
    Q_OBJECT
public:
    PColorSwatchLibrary();
    ~PColorSwatchLibrary() override;

    static constexpr int rows = 5;
    static constexpr int columns = 10;

    // Cells of 20 pixels: enough to aim at, small enough to leave the spectrum its room.
    QSize sizeHint() const override { return QSize(columns * 20 + 2, rows * 20 + 2); }
    QSize minimumSizeHint() const override { return QSize(rows * 20 + 2, rows * 10 + 2); }

    PColor cell(int row, int column) const { return m_cells[row * columns + column]; }
    // The cell under a point; points beside the grid give the nearest edge cell.
    QPoint cellAt(QPoint position) const;
    // The grid's geometry as the last paint laid it out (computed now when not yet painted).
    QRect cellRect(int row, int column) const;

signals:
    void colorChanged(const PColor &colour);
    void doubleClick(const PColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void loadSwatches();
    void saveSwatches() const;
    void layoutCells();
    void restorePreview();
    PColor &cellRef(QPoint rowColumn) { return m_cells[rowColumn.x() * columns + rowColumn.y()]; }
    static bool readDragged(const QMimeData *data, PColor &colour);

    int m_cellWidth = 1, m_cellHeight = 1;
    int m_xOffset = 0, m_yOffset = 0;
    QVector<PColor> m_cells;
    PColor *m_previewCell = nullptr;
    PColor m_previewColor;
    bool m_dragStarted = false;
    QPoint m_pressPosition;
    Qt::MouseButtons m_pressedButtons;
};

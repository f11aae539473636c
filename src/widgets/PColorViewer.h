// The dialog's two-part colour field: the new colour on the left four fifths, the colour the
// dialog opened with on the right fifth. Either part can be dragged; the right part brings the
// first colour back.
#pragma once

#include "PColor.h"

#include <QPoint>
#include <QWidget>

class PColorViewer : public QWidget
{
    Q_OBJECT
public:
    PColorViewer(const PColor &colour, QWidget *parent = nullptr);

    PColor oldColor() const { return m_oldColor; }
    PColor newColor() const { return m_newColor; }

signals:
    void colorSelected(const PColor &colour);
    void doubleClick(const PColor &colour);

public slots:
    void setColor(const PColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool inLeftPart(int x) const;
    bool inRightPart(int x) const;

    PColor m_oldColor;
    PColor m_newColor;
    bool m_dragStarted = false;
    QPoint m_pressPosition;
    Qt::MouseButtons m_pressedButtons;
};

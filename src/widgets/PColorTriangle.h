// The hue ring around a triangle of the pure hue, black and white: the second spectrum view
// of the colour dialog. It works in the 8-bit HSV of QColor.
#pragma once

#include "PSpectrumDisplay.h"

#include <QColor>
#include <QImage>
#include <QPointF>

// Declares a square widget, a ring with a triangle inside it, whose picks are kept in m_color,
// m_hue and m_selector; the public getters only read that state. drawTriangle is static and gets
// the image, corners and colours as arguments, so it can be called without a widget.
class PColorTriangle : public PSpectrumDisplay
{
    Q_OBJECT
public:
    explicit PColorTriangle(const PColor &colour, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(100, 100); }
    // Goes together with heightForWidth(): a layout asks for that height only where this returns
    // true, and the two then keep the widget as high as it is wide.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    // Fills the triangle, each pixel the linear blend of the corner colours (channels 0..255).
    static void drawTriangle(QImage &image, QPointF p1, QColor c1, QPointF p2, QColor c2, QPointF p3, QColor c3);

    QColor currentColor() const { return m_color; }
    int hue() const { return m_hue; }
    QPointF selector() const { return m_selector; }
    QPointF huePoint() const { return m_pa; }
    QPointF blackPoint() const { return m_pb; }
    QPointF whitePoint() const { return m_pc; }
    QPointF centre() const;
    int outerRadius() const { return m_outerRadius; }
    // Integer division makes the ring a fifth of the outer radius, rounded down: 52 gives 52 - 10
    // = 42. Below a radius of 5 both radii are equal.
    int innerRadius() const { return m_outerRadius - m_outerRadius / 5; }
    int markerPenWidth() const { return m_penWidth; }

public slots:
    void setColor(const PColor &colour) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void makeBackground();
    // Hides QWidget::updateGeometry(), so a call without an argument does not compile inside this
    // class unless it is qualified.
    void updateGeometry(double angle);
    double angleOfHue(int hue) const;
    void applyHsv(int hue, int saturation, int value);
    QPointF pointFromColor(const QColor &colour) const;
    QColor colorFromPoint(QPointF point) const;
    QPointF movePointToTriangle(QPointF point) const;
    void pickHue(QPointF position, bool emitAlways);
    void pickInTriangle(QPointF position, bool keepHue);

    QImage m_background;
    double m_a = 0.0, m_b = 0.0, m_c = 0.0;
    QPointF m_pa, m_pb, m_pc, m_pd;
    QColor m_color;
    // Held apart from m_color because a grey QColor reports hue -1, so no hue could be read back
    // from it.
    int m_hue = 0;
    bool m_backgroundDirty = true;
    int m_penWidth = 0;
    int m_markerSize = 0;
    int m_outerRadius = 0;
    QPointF m_selector;
    int m_selectionMode = 0;
};

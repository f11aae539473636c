// The spectrum views of the colour dialog: the base the dialog drives, and the
// saturation-value square beside its hue bar. The hue ring with triangle is PColorTriangle.
#pragma once

#include "PColor.h"

#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QWidget>

class PSpectrumDisplay : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void colorChanged(const PColor &colour);

public slots:
    // PRGBSpectrumDisplay does not echo a colour set here as colorChanged.
    virtual void setColor(const PColor &colour) = 0;
};

// Saturation across, value upwards, at one hue.
class PRGBSpectrum : public QWidget
{
    Q_OBJECT
public:
    explicit PRGBSpectrum(const PColor &colour, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(200, 200); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    static QImage makeSquare(float hue);
    float hue() const { return m_hue; }
    PColor color() const { return m_color; }
    const QPixmap &square() const { return m_square; }
    // True while the image still shows an earlier hue than the one last requested.
    bool regenerationPending() const { return m_timer.isActive(); }

signals:
    // Both values lie in 0 to 1. The square does not change its own colour on a click; its owner
    // answers with setColor.
    void colorChanged(float saturation, float value);

public slots:
    void setColor(const PColor &colour);
    void setHue(float hue);

protected slots:
    // Takes no argument and so hides QObject::timerEvent(QTimerEvent *) instead of overriding it;
    // it runs through the connection to m_timer.
    void timerEvent();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pick(QPoint position);

    PColor m_color;
    // The hue of the square, kept apart from m_color because a grey has none and a drag must not
    // alter it.
    float m_hue;
    QPixmap m_square;
    QTimer m_timer;
};

// Vertical, hue 0 at the bottom.
class PHueSlider : public QSlider
{
    Q_OBJECT
public:
    explicit PHueSlider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int valueAt(int y) const;

    // Built at the first paint, one row per degree; m_scaled is its copy at the widget's size,
    // remade after a resize.
    QPixmap m_bar;
    QPixmap m_scaled;
    // Set by a left press inside the bar, so that a move without such a press leaves the hue
    // alone.
    bool m_dragging = false;
};

// Joins the two controls: neither knows the other, and the colour they make together is put
// together here.
class PRGBSpectrumDisplay : public PSpectrumDisplay
{
    Q_OBJECT
public:
    explicit PRGBSpectrumDisplay(const PColor &colour, QWidget *parent = nullptr);

    PRGBSpectrum *spectrum() const { return m_spectrum; }
    PHueSlider *hueSlider() const { return m_hueSlider; }
    PColor color() const { return m_color; }

public slots:
    void setColor(const PColor &colour) override;

protected slots:
    void hueChanged(int hue);
    void colorChanged(float saturation, float value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    PColor m_color;
    PRGBSpectrum *m_spectrum;
    PHueSlider *m_hueSlider;
};

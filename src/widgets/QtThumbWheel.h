// A slider drawn as a knurled wheel seen edge-on: a drag across it turns the wheel (its
// visible half-turn projected onto the widget, scaled by the transmission ratio), the value
// may wrap around at the ends, and the cogs roll with the value. The environment rotation
// uses one.
#pragma once

#include <QAbstractSlider>
#include <memory>

class QtThumbWheel : public QAbstractSlider
{
    Q_OBJECT
    Q_PROPERTY(double transmissionRatio READ transmissionRatio WRITE setTransmissionRatio)
    Q_PROPERTY(bool wrapsAround READ wrapsAround WRITE setWrapsAround)
    Q_PROPERTY(int cogCount READ cogCount WRITE setCogCount)
    Q_PROPERTY(bool limitedDrag READ isLimitedDrag WRITE setLimitedDrag)
public:
    QtThumbWheel(int minValue, int maxValue, int pageStep, int value, Qt::Orientation orientation,
                 QWidget *parent = nullptr);
    ~QtThumbWheel() override;

    // Counts of 0 or less are ignored.
    void setCogCount(int count);
    int cogCount() const;
    // Degrees of wheel turn per degree of value turn: 2 halves the change per drag.
    virtual void setTransmissionRatio(double ratio);
    double transmissionRatio() const;
    void setWrapsAround(bool on);
    bool wrapsAround() const;
    void setLimitedDrag(bool on);
    bool isLimitedDrag() const;

    QSize sizeHint() const override;

    // The value a pointer at this position along the wheel stands for.
    int positionToValue(const QPoint &position) const;
    // Sets the value, running on past the ends when the wheel wraps, else held to the range.
    void setValueWrapped(int value);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
